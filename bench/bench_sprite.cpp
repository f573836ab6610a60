// Sprites per second: 10 000 scaled, rotated, blended CSprite::Draw calls a frame from four sprites on four pages,
// headless, against SDL2's own OpenGL renderer drawing the same images with SDL_RenderCopyEx (colour and alpha
// modulation, blending) on SDL's off-screen video driver, in the same process. One frame of each is read back and
// compared first; the last line is the ratio of the medians (engine / SDL2).
#include "BenchMedianCounter.h"
#include "BenchStartup.h"

#include "assets/Assets_Startup.h"
#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "assets/TextureLoadManager.h"
#include "assets/TexturePages.h"
#include "core/MemoryManager.h"
#include "render/FramePacing.h"
#include "render/GR_D3D.h"
#include "render/GR_DrawState.h"
#include "render/SharedRunnerBlock.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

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
        SharedRunnerBlock_Reset();
        g_SharedRunnerBlock.canvasWidth = kWidth;
        g_SharedRunnerBlock.canvasHeight = kHeight;
        TexturePages_InstallHooks();
        TextureLoadManager_Create();
        m_ready = GR_D3D_Init(nullptr, kWidth, kHeight, 0);
        g_FramePacing.timingMethod = 0;
        g_Sync = false;
        GR_DrawState_Reset();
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

    void Frame(const std::vector<::Draw>& scene)
    {
        Draw(scene);
        End_Frame(true);
    }

    std::vector<uint32_t> Read()
    {
        uint32_t format = 0;
        uint8_t* bytes = GR_ReadFrameRect(0, 0, kWidth, kHeight, &format);
        std::vector<uint32_t> pixels;
        if (bytes) {
            pixels.resize(size_t(kWidth) * kHeight);
            std::memcpy(pixels.data(), bytes, pixels.size() * 4);
            MemoryManager::Free(bytes);
        }
        return pixels;
    }

private:
    bool m_ready = false;
    std::vector<CSprite*> m_sprites;
};

// --- SDL2's OpenGL renderer

class SDLSide {
public:
    SDLSide()
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            m_error = SDL_GetError();
            return;
        }
        m_window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        m_renderer = m_window ? SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
        SDL_RendererInfo info{};
        if (!m_renderer || SDL_GetRendererInfo(m_renderer, &info) != 0 || std::strcmp(info.name, "opengl") != 0) {
            m_error = std::string("no SDL OpenGL renderer: ") + SDL_GetError();
            return;
        }
        for (int i = 0; i < kImages; ++i) {
            const std::vector<uint32_t> pixels = Image(i);
            SDL_Texture* texture =
                SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, kSize, kSize);
            SDL_UpdateTexture(texture, nullptr, pixels.data(), kSize * 4);
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
            m_textures.push_back(texture);
        }
    }

    ~SDLSide()
    {
        for (SDL_Texture* texture : m_textures)
            SDL_DestroyTexture(texture);
        if (m_renderer)
            SDL_DestroyRenderer(m_renderer);
        if (m_window)
            SDL_DestroyWindow(m_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    const std::string& Error() const { return m_error; }

    void Draw(const std::vector<::Draw>& scene)
    {
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
        for (const ::Draw& d : scene) {
            SDL_Texture* texture = m_textures[size_t(d.image)];
            SDL_SetTextureColorMod(texture, d.r, d.g, d.b);
            SDL_SetTextureAlphaMod(texture, uint8_t(int(d.alpha * 255.0f)));
            const float half = float(kSize) / 2 * d.scale;
            const SDL_FRect area{d.x - half, d.y - half, kSize * d.scale, kSize * d.scale};
            const SDL_FPoint centre{half, half};
            // The engine turns anticlockwise on screen, SDL2 clockwise.
            SDL_RenderCopyExF(m_renderer, texture, nullptr, &area, -double(d.angle), &centre, SDL_FLIP_NONE);
        }
    }

    void Frame(const std::vector<::Draw>& scene)
    {
        Draw(scene);
        SDL_RenderPresent(m_renderer);
    }

    std::vector<uint32_t> Read()
    {
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        SDL_Rect area{0, 0, kWidth, kHeight};
        SDL_RenderReadPixels(m_renderer, &area, SDL_PIXELFORMAT_ABGR8888, pixels.data(), kWidth * 4);
        return pixels;
    }

private:
    std::string m_error;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    std::vector<SDL_Texture*> m_textures;
};

// Red, green and blue within one step of rounding everywhere (the two blend in their own arithmetic).
bool SameFrames()
{
    const std::vector<::Draw> scene = MakeScene();
    std::vector<uint32_t> engine, sdl;
    {
        Engine side;
        if (!side.Ready())
            return false;
        side.Draw(scene);
        engine = side.Read();
    }
    {
        SDLSide side;
        if (!side.Error().empty()) {
            std::fprintf(stderr, "%s\n", side.Error().c_str());
            return false;
        }
        side.Draw(scene);
        sdl = side.Read();
    }
    size_t differing = 0;
    for (size_t i = 0; i < engine.size() && i < sdl.size(); ++i) {
        bool close = true;
        for (int shift = 0; shift < 24; shift += 8)
            close = close && std::abs(int((engine[i] >> shift) & 0xFF) - int((sdl[i] >> shift) & 0xFF)) <= 1;
        if (!close && differing++ == 0)
            std::fprintf(stderr, "frames differ at %zu, %zu: engine 0x%08x, SDL2 0x%08x\n", i % kWidth, i / kWidth,
                         engine[i], sdl[i]);
    }
    if (differing)
        std::fprintf(stderr, "%zu pixels differ\n", differing);
    return !engine.empty() && engine.size() == sdl.size() && differing == 0;
}

void BM_EngineSprites(benchmark::State& state)
{
    Engine engine;
    if (!engine.Ready()) {
        state.SkipWithError("the renderer did not start");
        return;
    }
    const std::vector<::Draw> scene = MakeScene();
    for (auto _ : state)
        engine.Frame(scene);
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SDLSprites(benchmark::State& state)
{
    SDLSide sdl;
    if (!sdl.Error().empty()) {
        state.SkipWithError(sdl.Error().c_str());
        return;
    }
    const std::vector<::Draw> scene = MakeScene();
    for (auto _ : state)
        sdl.Frame(scene);
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_EngineSprites)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_SDLSprites)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    if (!SameFrames()) {
        std::fprintf(stderr, "bench_sprite: the two renderers drew different frames\n");
        return 1;
    }
    BenchMedianCounterReporter reporter("frames_per_second", "BM_EngineSprites");
    Bench_RunInterleaved(argc, argv, reporter);
    if (reporter.m_ours > 0.0 && reporter.m_peer > 0.0) {
        std::printf("10000 scaled, rotated, blended sprites a frame from four pages, medians: engine %.1f frames/s, "
                    "SDL2 %.1f frames/s\n",
                    reporter.m_ours, reporter.m_peer);
        std::printf("ratio %.2f\n", reporter.m_ours / reporter.m_peer);
    }
    return 0;
}
