// Sprites per frame: 10 000 scaled, rotated, blended CSprite::Draw calls a frame from four sprites on four pages,
// headless, against SDL2's renderer at full strength (BenchSDLPeer, batched) drawing the same images with
// SDL_RenderCopyEx (colour and alpha modulation, blending), in the same process. One frame of each is read back and
// compared first; each timed frame ends with a one-pixel read-back on both sides, so that both count finished
// frames. The ratio is that of the medians (engine / SDL2).
#include "BenchRatios.h"
#include "BenchRenderer.h"
#include "BenchSDLPeer.h"
#include "BenchStartup.h"

#include "assets/Assets_Startup.h"
#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "assets/TextureLoadManager.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kDraws = 10000;
constexpr int kImages = 4;
constexpr int kSize = 32;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// Four opaque images with a pattern each, their origin at the centre.
std::vector<uint32_t> Image(int which)
{
    std::vector<uint32_t> pixels(kSize * kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const uint32_t r = uint32_t((x * 8 + which * 60) & 0xFF), g = uint32_t((y * 8) & 0xFF);
            const uint32_t b = uint32_t(((x ^ y) * 16 + which * 40) & 0xFF);
            pixels[size_t(y) * kSize + size_t(x)] = 0xFF000000u | b << 16 | g << 8 | r;
        }
    }
    return pixels;
}

struct Draw {
    int image;
    float x, y, scale, angle;
    uint8_t r, g, b;
    float alpha;
};

// Whole-numbered positions and right angles, so that both renderers cover the same pixels exactly.
std::vector<Draw> MakeScene()
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> image(0, kImages - 1), x(32, kWidth - 32), y(32, kHeight - 32), scale(1, 2),
        turn(0, 3), channel(64, 255), alpha(4, 8);
    std::vector<Draw> scene;
    for (int i = 0; i < kDraws; ++i)
        scene.push_back({image(random), float(x(random)), float(y(random)), float(scale(random)),
                         float(turn(random) * 90), uint8_t(channel(random)), uint8_t(channel(random)),
                         uint8_t(channel(random)), float(alpha(random)) / 8.0f});
    return scene;
}

// --- The engine's sprites

class Engine {
public:
    Engine()
    {
        TextureLoadManager_Create();
        m_ready = BenchRenderer_Start(kWidth, kHeight);
        for (int i = 0; i < kImages && m_ready; ++i) {
            CSprite* sprite = Sprite_Data(Sprite_Create(nullptr));
            const std::vector<uint32_t> pixels = Image(i);
            sprite->LoadFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), kSize, kSize, 1, false, false,
                                   false, kSize / 2, kSize / 2, true);
            m_sprites.push_back(sprite);
        }
    }

    ~Engine()
    {
        Sprite_FreeAll();
        GR_FreeWhiteTexture();
    }

    bool Ready() const { return m_ready; }

    void Draw(const std::vector<::Draw>& scene)
    {
        Start_Frame();
        GR_Clear(0xFF000000u, 1, 0, kClearColour);
        for (const ::Draw& d : scene)
            m_sprites[size_t(d.image)]->Draw(0, d.x, d.y, d.scale, d.scale, d.angle,
                                             uint32_t(d.r) | uint32_t(d.g) << 8 | uint32_t(d.b) << 16, d.alpha);
    }

private:
    bool m_ready = false;
    std::vector<CSprite*> m_sprites;
};

// --- SDL2's renderer

class SDLSide {
public:
    SDLSide() : m_peer(kWidth, kHeight)
    {
        for (int i = 0; i < kImages && m_peer.Error().empty(); ++i) {
            const std::vector<uint32_t> pixels = Image(i);
            m_textures.push_back(m_peer.Texture(pixels.data(), kSize, kSize));
        }
    }

    const std::string& Error() const { return m_peer.Error(); }
    BenchSDLPeer& Peer() { return m_peer; }

    void Draw(const std::vector<::Draw>& scene)
    {
        m_peer.ClearBlack();
        for (const ::Draw& d : scene) {
            SDL_Texture* texture = m_textures[size_t(d.image)];
            SDL_SetTextureColorMod(texture, d.r, d.g, d.b);
            SDL_SetTextureAlphaMod(texture, uint8_t(int(d.alpha * 255.0f)));
            const float half = float(kSize) / 2 * d.scale;
            const SDL_FRect area{d.x - half, d.y - half, kSize * d.scale, kSize * d.scale};
            const SDL_FPoint centre{half, half};
            // The engine turns anticlockwise on screen, SDL2 clockwise.
            SDL_RenderCopyExF(m_peer.Renderer(), texture, nullptr, &area, -double(d.angle), &centre, SDL_FLIP_NONE);
        }
    }

private:
    BenchSDLPeer m_peer;
    std::vector<SDL_Texture*> m_textures;
};

// Red, green and blue within one step of rounding everywhere (the two blend in their own arithmetic).
bool SameFrames()
{
    const std::vector<::Draw> scene = MakeScene();
    return Bench_SameFrames<Engine, SDLSide>(kWidth, kHeight, 1, [&](auto& side) { side.Draw(scene); });
}

void BM_EngineSprites(benchmark::State& state)
{
    const std::vector<::Draw> scene = MakeScene();
    Bench_EngineFrames<Engine>(state, [&](Engine& engine) { engine.Draw(scene); });
}

void BM_SDLSprites(benchmark::State& state)
{
    const std::vector<::Draw> scene = MakeScene();
    Bench_PeerFrames<SDLSide>(state, [&](SDLSide& sdl) { sdl.Draw(scene); });
}

BENCHMARK(BM_EngineSprites)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_SDLSprites)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return Bench_DrawingMain(argc, argv, "bench_sprite", SameFrames, "the two renderers drew different frames",
                             {{"10000 scaled, turned, blended sprites a frame / SDL2 batched",
                               "BM_EngineSprites/process_time/real_time", "BM_SDLSprites/process_time/real_time"}});
}
