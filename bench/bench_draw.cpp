// Shapes per frame: 10 000 filled rectangles and 1 000 filled circles per frame through GR_Draw_Rectangle and
// GR_Draw_Circle, headless, against SDL2's renderer at full strength (BenchSDLPeer: SDL_RenderFillRects, and
// SDL_RenderGeometry with the circle's own triangles, batched), in the same process. One frame of each is read back
// and compared pixel for pixel before timing; each timed frame ends with a one-pixel read-back on both sides, so
// that both count finished frames. The ratio is that of the medians (engine / SDL2).
#include "BenchRatios.h"
#include "BenchRenderer.h"
#include "BenchSDLPeer.h"
#include "BenchStartup.h"

#include "render/GR_Primitives.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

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
        m_ready = BenchRenderer_Start(kWidth, kHeight);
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

private:
    bool m_ready = false;
};

// --- SDL2's renderer

class SDLSide {
public:
    SDLSide() : m_peer(kWidth, kHeight)
    {
        // The circles' points from the same tables the renderer draws with.
        GR_DrawState_Reset();
        m_precision = GR_GetDrawState().precision;
        for (int k = 0; k <= m_precision; ++k) {
            m_cos.push_back(GR_GetDrawState().cosTable[k]);
            m_sin.push_back(GR_GetDrawState().sinTable[k]);
        }
    }

    const std::string& Error() const { return m_peer.Error(); }
    BenchSDLPeer& Peer() { return m_peer; }

    void Draw(const Scene& scene)
    {
        SDL_Renderer* renderer = m_peer.Renderer();
        m_peer.ClearBlack();
        for (const Shape& rect : scene.rects) {
            SDL_SetRenderDrawColor(renderer, rect.r, rect.g, rect.b, 255);
            const SDL_Rect area{rect.x, rect.y, rect.size, rect.size};
            SDL_RenderFillRects(renderer, &area, 1);
        }
        for (const Shape& circle : scene.circles) {
            const SDL_Color colour{circle.r, circle.g, circle.b, 255};
            const float cx = float(circle.x), cy = float(circle.y), r = float(circle.size);
            m_vertices.clear();
            for (int k = 0; k < m_precision; ++k) {
                m_vertices.push_back({{cx, cy}, colour, {0, 0}});
                m_vertices.push_back({{cx + r * m_cos[size_t(k)], cy + r * m_sin[size_t(k)]}, colour, {0, 0}});
                m_vertices.push_back({{cx + r * m_cos[size_t(k) + 1], cy + r * m_sin[size_t(k) + 1]}, colour, {0, 0}});
            }
            SDL_RenderGeometry(renderer, nullptr, m_vertices.data(), int(m_vertices.size()), nullptr, 0);
        }
    }

private:
    BenchSDLPeer m_peer;
    int m_precision = 0;
    std::vector<float> m_cos, m_sin;
    std::vector<SDL_Vertex> m_vertices;
};

// Red, green and blue must agree everywhere.
bool SameFrames()
{
    const Scene scene = MakeScene();
    return Bench_SameFrames<Engine, SDLSide>(kWidth, kHeight, 0, [&](auto& side) { side.Draw(scene); });
}

void BM_EngineShapes(benchmark::State& state)
{
    const Scene scene = MakeScene();
    Bench_EngineFrames<Engine>(state, [&](Engine& engine) { engine.Draw(scene); });
}

void BM_SDLShapes(benchmark::State& state)
{
    const Scene scene = MakeScene();
    Bench_PeerFrames<SDLSide>(state, [&](SDLSide& sdl) { sdl.Draw(scene); });
}

BENCHMARK(BM_EngineShapes)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_SDLShapes)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return Bench_DrawingMain(argc, argv, "bench_draw", SameFrames, "the two renderers drew different frames",
                             {{"10000 rectangles and 1000 circles a frame / SDL2 batched",
                               "BM_EngineShapes/process_time/real_time", "BM_SDLShapes/process_time/real_time"}});
}
