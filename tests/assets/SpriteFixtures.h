// Sprite fixtures: data files of texture pages, sprites and tags written with tools/datafile and read by the
// chunk readers in the walk's order; the headless renderer with the sprite tables empty; the vertices a draw left in
// the batch; images as pixel words.
#pragma once

#include "TextureFixtures.h"

#include "assets/CSprite.h"
#include "assets/Function_Resource.h"
#include "assets/Sprite_Table.h"
#include "assets/TagManager.h"
#include "datafile/Chunk_SPRT.h"
#include "datafile/Chunk_TAGS.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "support/RenderFrame.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

// A data file of texture pages (TPAG, TXTR), sprites whose frames name TPAG slots, and tags.
struct SpriteDataFile {
    std::vector<datafile::PageEntry> entries;
    std::vector<datafile::TextureRecord> records;
    std::vector<std::optional<datafile::SpriteEntry>> sprites; // frames hold TPAG slot + 1 (0: no entry)
    std::vector<std::string> tags;
    std::vector<datafile::AssetTags> tagged;
    uint32_t tagsVersion = 1;
    bool withTags = false;

    std::vector<uint8_t> Write() const
    {
        datafile::Writer w;
        const std::vector<uint32_t> at = datafile::WriteTPAG(w, entries);
        datafile::WriteTXTR(w, records);
        std::vector<std::optional<datafile::SpriteEntry>> placed = sprites;
        for (auto& sprite : placed) {
            if (!sprite)
                continue;
            for (uint32_t& frame : sprite->frames)
                frame = frame ? at[frame - 1] : 0;
        }
        datafile::WriteSPRT(w, placed);
        if (withTags)
            datafile::WriteTAGS(w, tags, tagged, tagsVersion);
        datafile::WriteSTRG(w);
        return w.Finish();
    }
};

// A plain sprite entry of that size whose frames are the TPAG slots given (1-based; 0 for none).
inline datafile::SpriteEntry PlainSprite(const char* name, int32_t width, int32_t height,
                                         std::vector<uint32_t> frames)
{
    datafile::SpriteEntry s;
    s.name = name;
    s.width = width;
    s.height = height;
    s.bboxRight = width - 1;
    s.bboxBottom = height - 1;
    s.frames = std::move(frames);
    return s;
}

// The texture chunks, then SPRT and TAGS, through their readers; false as soon as one fails.
inline bool ReadSpriteChunks(std::vector<uint8_t>& file)
{
    if (!ReadTextureChunks(file))
        return false;
    const GameDataChunk sprites = FindChunk(file, "SPRT");
    if (sprites.body && !Sprite_Load(sprites))
        return false;
    const GameDataChunk tags = FindChunk(file, "TAGS");
    return !tags.body || Tags_Load(tags);
}

// The headless renderer at 64 x 64 with the texture and sprite tables empty; emptied again at the end.
class SpriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.Started());
        Reset();
    }
    void TearDown() override
    {
        GR_Batch_Flush();
        Reset();
    }

    static void Reset()
    {
        Sprite_FreeAll();
        ResetTextures();
        Sprite_InstallHooks();
        Asset_InstallHooks();
        // The page table was emptied: the white page that untextured drawing samples is made again, as the device's
        // start makes it.
        const uint32_t white = 0xFFFFFFFF;
        g_Display.whitePage = GR_Texture_Create(1, 1, &white, sizeof white, 6, 0);
        g_Display.whiteTexture = GR_Texture_GetRow(g_Display.whitePage)->texture;
    }

    // The vertices the draw since the last flush left in the batch, in the batch's format.
    template <typename Vertex>
    static std::vector<Vertex> Pending(int32_t* type = nullptr)
    {
        int32_t pendingType = -1;
        uint32_t format = 0;
        GPUTexture* texture = nullptr;
        const auto* vertices = static_cast<const Vertex*>(GR_Batch_PendingVertices(&pendingType, &format, &texture));
        if (type)
            *type = pendingType;
        return vertices ? std::vector<Vertex>(vertices, vertices + GR_Batch_PendingCount()) : std::vector<Vertex>();
    }

    RenderSession m_session{RenderSession::Device::Headless, 64, 64};
    // The data file a test reads: the tables point into it until the test has ended.
    std::vector<uint8_t> m_file;
};

// A strip of frames side by side, each a square of its own colour on transparent black with a border of `inset`.
inline std::vector<uint32_t> ColouredFrames(int frameWidth, int height, const std::vector<uint32_t>& colours,
                                            int inset = 0)
{
    const int width = frameWidth * int(colours.size());
    std::vector<uint32_t> pixels(size_t(width) * height, 0);
    for (size_t f = 0; f < colours.size(); ++f) {
        for (int y = inset; y < height - inset; ++y) {
            for (int x = inset; x < frameWidth - inset; ++x)
                pixels[size_t(y) * width + f * frameWidth + x] = colours[f];
        }
    }
    return pixels;
}
