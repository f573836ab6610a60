// Shapes per second: 10 000 filled rectangles and 1 000 filled circles per frame through GR_Draw_Rectangle and
// GR_Draw_Circle, headless, against SDL2's own OpenGL renderer (SDL_RenderFillRects, and SDL_RenderGeometry with
// the circle's own triangles) on SDL's off-screen video driver, in the same process. One frame of each is read
// back and compared pixel for pixel before timing; the ratio is that of the medians (engine / SDL2).
#include "BenchMedianCounter.h"
#include "BenchStartup.h"

#include "assets/TexturePages.h"
#include "core/MemoryManager.h"
#include "render/FramePacing.h"
#include "render/GR_D3D.h"
#include "render/GR_DrawState.h"
#include "render/GR_Primitives.h"
#include "render/SharedRunnerBlock.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kRects = 10000;
constexpr int kCircles = 1000;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

struct Shape {
    int x, y, size;
    uint8_t r, g, b;
};

struct Scene {
    std::vector<Shape> rects, circles;
};

Scene MakeScene()
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x(0, kWidth - 40), y(0, kHeight - 40), size(4, 32), channel(1, 255);
    Scene scene;
    for (int i = 0; i < kRects; ++i)
        scene.rects.push_back({x(random), y(random), size(random), uint8_t(channel(random)), uint8_t(channel(random)),
                               uint8_t(channel(random))});
    for (int i = 0; i < kCircles; ++i)
        scene.circles.push_back({x(random) + 20, y(random) + 20, size(random) / 2 + 2, uint8_t(channel(random)),
                                 uint8_t(channel(random)), uint8_t(channel(random))});
    return scene;
}

// --- The renderer

class Engine {
public:
    Engine()
    {
        SharedRunnerBlock_Reset();
        g_SharedRunnerBlock.canvasWidth = kWidth;
        g_SharedRunnerBlock.canvasHeight = kHeight;
        TexturePages_InstallHooks();
        m_ready = GR_D3D_Init(nullptr, kWidth, kHeight, 0);
        g_FramePacing.timingMethod = 0;
        g_Sync = false;
        GR_DrawState_Reset();
        // Pixel offsets off: rectangles then cover [x, x + w) as SDL2's do.
        GR_GetDrawState().offsetX = GR_GetDrawState().offsetY = 0;
    }

    ~Engine() { GR_FreeWhiteTexture(); }

    bool Ready() const { return m_ready; }

    void Draw(const Scene& scene)
    {
        Start_Frame();
        GR_Draw_Clear(0xFF000000u);
        for (const Shape& rect : scene.rects) {
            GR_Draw_SetColour(uint32_t(rect.r) | uint32_t(rect.g) << 8 | uint32_t(rect.b) << 16);
            GR_Draw_Rectangle(float(rect.x), float(rect.y), float(rect.x + rect.size) - 0.01f,
                              float(rect.y + rect.size) - 0.01f, false);
        }
        for (const Shape& circle : scene.circles) {
            GR_Draw_SetColour(uint32_t(circle.r) | uint32_t(circle.g) << 8 | uint32_t(circle.b) << 16);
            GR_Draw_Circle(float(circle.x), float(circle.y), float(circle.size), false);
        }
    }

    void Frame(const Scene& scene)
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
};

// --- SDL2's OpenGL renderer

class SDLSide {
public:
    SDLSide()
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            m_error = SDL_GetError();
            return;
        }
        m_window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        m_renderer = m_window ? SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
        SDL_RendererInfo info{};
        if (!m_renderer || SDL_GetRendererInfo(m_renderer, &info) != 0 || std::strcmp(info.name, "opengl") != 0)
            m_error = std::string("no SDL OpenGL renderer: ") + SDL_GetError();
        // The circles' points from the same tables the renderer draws with.
        GR_DrawState_Reset();
        m_precision = GR_GetDrawState().precision;
        for (int k = 0; k <= m_precision; ++k) {
            m_cos.push_back(GR_GetDrawState().cosTable[k]);
            m_sin.push_back(GR_GetDrawState().sinTable[k]);
        }
    }

    ~SDLSide()
    {
        if (m_renderer)
            SDL_DestroyRenderer(m_renderer);
        if (m_window)
            SDL_DestroyWindow(m_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    const std::string& Error() const { return m_error; }

    void Draw(const Scene& scene)
    {
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
        for (const Shape& rect : scene.rects) {
            SDL_SetRenderDrawColor(m_renderer, rect.r, rect.g, rect.b, 255);
            const SDL_Rect area{rect.x, rect.y, rect.size, rect.size};
            SDL_RenderFillRects(m_renderer, &area, 1);
        }
        std::vector<SDL_Vertex> vertices;
        for (const Shape& circle : scene.circles) {
            const SDL_Color colour{circle.r, circle.g, circle.b, 255};
            const float cx = float(circle.x), cy = float(circle.y), r = float(circle.size);
            vertices.clear();
            for (int k = 0; k < m_precision; ++k) {
                vertices.push_back({{cx, cy}, colour, {0, 0}});
                vertices.push_back({{cx + r * m_cos[size_t(k)], cy + r * m_sin[size_t(k)]}, colour, {0, 0}});
                vertices.push_back({{cx + r * m_cos[size_t(k) + 1], cy + r * m_sin[size_t(k) + 1]}, colour, {0, 0}});
            }
            SDL_RenderGeometry(m_renderer, nullptr, vertices.data(), int(vertices.size()), nullptr, 0);
        }
    }

    void Frame(const Scene& scene)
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
    int m_precision = 0;
    std::vector<float> m_cos, m_sin;
};

// Red, green and blue must agree everywhere.
bool SameFrames()
{
    const Scene scene = MakeScene();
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
        if ((engine[i] & 0xFFFFFF) != (sdl[i] & 0xFFFFFF) && differing++ == 0)
            std::fprintf(stderr, "frames differ at %zu, %zu: engine 0x%08x, SDL2 0x%08x\n", i % kWidth, i / kWidth,
                         engine[i], sdl[i]);
    }
    return engine.size() == sdl.size() && differing == 0;
}

void BM_EngineShapes(benchmark::State& state)
{
    Engine engine;
    if (!engine.Ready()) {
        state.SkipWithError("the renderer did not start");
        return;
    }
    const Scene scene = MakeScene();
    for (auto _ : state)
        engine.Frame(scene);
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SDLShapes(benchmark::State& state)
{
    SDLSide sdl;
    if (!sdl.Error().empty()) {
        state.SkipWithError(sdl.Error().c_str());
        return;
    }
    const Scene scene = MakeScene();
    for (auto _ : state)
        sdl.Frame(scene);
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_EngineShapes)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_SDLShapes)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    if (!SameFrames()) {
        std::fprintf(stderr, "bench_draw: the two renderers drew different frames\n");
        return 1;
    }
    BenchMedianCounterReporter reporter("frames_per_second", "BM_EngineShapes");
    Bench_RunInterleaved(argc, argv, reporter);
    if (reporter.m_ours > 0.0 && reporter.m_peer > 0.0) {
        std::printf("10000 rectangles and 1000 circles a frame, medians: renderer %.1f frames/s, SDL2 %.1f frames/s\n",
                    reporter.m_ours, reporter.m_peer);
        std::printf("ratio %.2f\n", reporter.m_ours / reporter.m_peer);
    }
    return 0;
}
