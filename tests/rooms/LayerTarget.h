// Layers drawn headless into a 64 x 64 surface and read back, with solid-coloured sprites to draw: the fixture of the
// element drawing tests (backgrounds, sprites, tilemaps, tiles).
#pragma once

#include "DrawGame.h"

#include "assets/Assets_Startup.h"
#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "core/MemoryManager.h"
#include "render/GR_DrawState.h"
#include "render/GR_Primitives.h"
#include "render/GR_Surface.h"
#include "rooms/Layer_Builtins.h"
#include "support/RenderFrame.h"

#include <functional>
#include <vector>

constexpr int32_t kTargetSize = 64;
constexpr GR_CullRectangle kTargetView{0, 0, kTargetSize, kTargetSize};

// The pixels of the target, rows top to bottom.
struct TargetPixels {
    std::vector<uint32_t> texels;
    uint32_t At(int32_t x, int32_t y) const { return texels[size_t(y * kTargetSize + x)]; }
    uint32_t Rgb(int32_t x, int32_t y) const { return At(x, y) & 0xFFFFFF; }
};

class LayerTargetTest : public DrawGameTest {
protected:
    void SetUp() override
    {
        DrawGameTest::SetUp();
        ASSERT_TRUE(m_session.Started());
        GR_DrawState_Reset();
        Start_Frame();
        Load({});
        Layer_RegisterBuiltins();
    }
    void TearDown() override
    {
        if (m_surface >= 0)
            GR_Surface_Free(m_surface, true);
        DrawGameTest::TearDown();
        Sprite_FreeAll();
        GR_DrawState_Reset();
    }

    // A sprite of frames side by side, each w x h of one colour (ColourWords), origin (ox, oy).
    static int32_t SolidSprite(const char* name, int32_t w, int32_t h, std::vector<uint32_t> colours, int32_t ox = 0,
                               int32_t oy = 0)
    {
        const auto frames = int32_t(colours.size());
        std::vector<uint32_t> pixels(size_t(w * frames * h));
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w * frames; ++x)
                pixels[size_t(y * w * frames + x)] = colours[size_t(x / w)];
        }
        const int32_t sprite = Sprite_Create(name);
        Sprite_Data(sprite)->LoadFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), w * frames, h, frames,
                                            false, false, false, ox, oy, false);
        return sprite;
    }

    // The room's layers drawn into a target cleared to black, after `prepare` once the target is bound.
    TargetPixels DrawLayers(const std::function<void()>& prepare = {})
    {
        if (m_surface < 0)
            m_surface = GR_Surface_Create(kTargetSize, kTargetSize, -1, 6);
        EXPECT_TRUE(GR_Surface_SetTarget(0, m_surface, -1));
        GR_Draw_ClearExt(0xFF000000, 1, 0, kClearColour);
        if (prepare)
            prepare();
        Layer_DrawAll(kTargetView, LAYER_SPACE_ROOM);
        GR_Batch_Flush();
        GR_Surface_ResetTarget();
        auto* texels = reinterpret_cast<uint32_t*>(GR_D3D_ReadPixels(
            GR_Texture_GetRow(GR_Surface_GetTexture(m_surface))->texture, 0, 0, kTargetSize, kTargetSize));
        TargetPixels read{std::vector<uint32_t>(texels, texels + kTargetSize * kTargetSize)};
        MemoryManager::Free(texels);
        return read;
    }

    static double Number(const RValue& value) { return RValue_ToReal(&value); }

    RenderSession m_session{RenderSession::Device::Headless, kTargetSize, kTargetSize};
    int32_t m_surface = -1;
};
