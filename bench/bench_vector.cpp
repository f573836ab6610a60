// Vector sprites per frame: 300 draws a frame of one vector sprite of 2 000 triangles (200 squares, each two fill
// triangles and four anti-aliasing fringe quads), cached as the runner caches them, headless, against SDL2's
// renderer at full strength (BenchSDLPeer, batched) drawing the same triangles with the same colours through
// SDL_RenderGeometry, one call a sprite, in the same process. One frame of each is read back and compared first;
// each timed frame ends with a one-pixel read-back on both sides. The ratio is that of the medians (engine / SDL2).
#include "BenchRatios.h"
#include "BenchRenderer.h"
#include "BenchSDLPeer.h"
#include "BenchStartup.h"

#include "assets/Assets_Startup.h"
#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "assets/TextureLoadManager.h"
#include "assets/VectorSprite.h"
#include "assets/VectorSpriteCache.h"
#include "datafile/VectorShapes.h"
#include "render/GR_DrawState.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kDraws = 300;
constexpr int kSide = 20;    // squares per row: 10 rows of 20
constexpr int kSquares = 200;
constexpr float kCell = 4;   // pixels between square corners
constexpr float kSquare = 2; // square side in pixels
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

uint32_t ColourOf(int square)
{
    return 0xFF000000u | uint32_t((square * 37) & 0xFF) | uint32_t((square * 91) & 0xFF) << 8 |
           uint32_t((255 - square) & 0xFF) << 16;
}

struct Square {
    float x, y;
    uint32_t colour;
};

std::vector<Square> Squares()
{
    std::vector<Square> squares;
    for (int i = 0; i < kSquares; ++i)
        squares.push_back({float(i % kSide) * kCell + 1, float(i / kSide) * kCell + 1, ColourOf(i)});
    return squares;
}

// Where each draw puts the sprite: whole pixels, so that both renderers cover the same pixels.
std::vector<std::pair<float, float>> Places()
{
    std::vector<std::pair<float, float>> places;
    for (int i = 0; i < kDraws; ++i)
        places.emplace_back(float((i * 83) % (kWidth - 90)), float((i * 47) % (kHeight - 50)));
    return places;
}

// The SVG block: one style group, a solid fill per square, each square a subshape with its fringe.
std::vector<uint8_t> Block()
{
    datafile::SVGShapes block;
    datafile::VectorShapeDef shape;
    shape.right = kSide * kCell;
    shape.bottom = kSquares / kSide * kCell;
    datafile::VectorGroup group;
    for (const Square& s : Squares()) {
        datafile::VectorFill fill;
        fill.colour = s.colour;
        datafile::VectorSubshape sub;
        sub.fillStyle = int32_t(group.fills.size());
        group.fills.push_back(fill);
        sub.fillVertices = {s.x, s.y, s.x + kSquare, s.y, s.x + kSquare, s.y + kSquare, s.x, s.y + kSquare};
        sub.fillTriangles = {0, 1, 2, 0, 2, 3};
        sub.fillFringeEdges = {0, 1, 1, 2, 2, 3, 3, 0};
        sub.fillFringeVectors = {-1, -1, 1, -1, 1, 1, -1, 1};
        group.subshapes.push_back(sub);
    }
    shape.groups = {group};
    block.shapes = {shape};
    return datafile::WriteVectorShapes(block, 3);
}

// --- The engine's vector sprite

class Engine {
public:
    Engine()
    {
        TextureLoadManager_Create();
        m_ready = BenchRenderer_Start(kWidth, kHeight);
        if (!m_ready)
            return;
        GR_GetDrawState().svgAA = true;
        GR_GetDrawState().svgAALevel = 1;
        m_sprite = Sprite_Data(Sprite_Create("spr_vector"));
        const std::vector<uint8_t> bytes = Block();
        VectorLoadError error;
        m_ready = m_sprite->LoadSVG(bytes.data(), bytes.size(), 0, 0, 3, &error);
        m_sprite->kind = SPRITE_SVG;
    }

    ~Engine()
    {
        Sprite_FreeAll();
        VectorSpriteCache_Reset();
        GR_FreeWhiteTexture();
    }

    bool Ready() const { return m_ready; }

    void Draw(const std::vector<std::pair<float, float>>& places)
    {
        Start_Frame();
        GR_Clear(0xFF000000u, 1, 0, kClearColour);
        for (const auto& [x, y] : places)
            m_sprite->Draw(0, x, y, 1, 1, 0, 0xFFFFFF, 1);
    }

private:
    bool m_ready = false;
    CSprite* m_sprite = nullptr;
};

// --- SDL2's renderer: the same triangles, inner corners in the square's colour and outer ones transparent

class SDLSide {
public:
    SDLSide() : m_peer(kWidth, kHeight)
    {
        static constexpr int kQuads[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
        static constexpr float kOut[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const Square& s : Squares()) {
            const SDL_Color inner{Uint8(s.colour), Uint8(s.colour >> 8), Uint8(s.colour >> 16), 255};
            const SDL_Color outer{inner.r, inner.g, inner.b, 0};
            const float corners[4][2] = {{s.x, s.y}, {s.x + kSquare, s.y}, {s.x + kSquare, s.y + kSquare},
                                         {s.x, s.y + kSquare}};
            auto vertex = [&](int corner, bool out) {
                const float dx = out ? kOut[corner][0] : 0, dy = out ? kOut[corner][1] : 0;
                m_shape.push_back({{corners[corner][0] + dx, corners[corner][1] + dy}, out ? outer : inner, {0, 0}});
            };
            for (const auto& edge : kQuads) {
                vertex(edge[0], false);
                vertex(edge[1], false);
                vertex(edge[0], true);
                vertex(edge[0], true);
                vertex(edge[1], false);
                vertex(edge[1], true);
            }
            for (int corner : {0, 1, 2, 0, 2, 3})
                vertex(corner, false);
        }
        m_placed = m_shape;
        SDL_SetRenderDrawBlendMode(m_peer.Renderer(), SDL_BLENDMODE_BLEND);
    }

    const std::string& Error() const { return m_peer.Error(); }
    BenchSDLPeer& Peer() { return m_peer; }

    void Draw(const std::vector<std::pair<float, float>>& places)
    {
        m_peer.ClearBlack();
        for (const auto& [x, y] : places) {
            for (size_t i = 0; i < m_shape.size(); ++i) {
                m_placed[i].position.x = m_shape[i].position.x + x;
                m_placed[i].position.y = m_shape[i].position.y + y;
            }
            SDL_RenderGeometry(m_peer.Renderer(), nullptr, m_placed.data(), int(m_placed.size()), nullptr, 0);
        }
    }

private:
    BenchSDLPeer m_peer;
    std::vector<SDL_Vertex> m_shape, m_placed;
};

bool SameFrames()
{
    const auto places = Places();
    return Bench_SameFrames<Engine, SDLSide>(kWidth, kHeight, 2, [&](auto& side) { side.Draw(places); });
}

void BM_EngineVectors(benchmark::State& state)
{
    const auto places = Places();
    Bench_EngineFrames<Engine>(state, [&](Engine& engine) { engine.Draw(places); });
}

void BM_SDLGeometry(benchmark::State& state)
{
    const auto places = Places();
    Bench_PeerFrames<SDLSide>(state, [&](SDLSide& sdl) { sdl.Draw(places); });
}

BENCHMARK(BM_EngineVectors)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_SDLGeometry)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return Bench_DrawingMain(argc, argv, "bench_vector", SameFrames, "the two renderers drew different frames",
                             {{"300 cached vector sprites of 2000 triangles a frame / SDL2 RenderGeometry",
                               "BM_EngineVectors/process_time/real_time", "BM_SDLGeometry/process_time/real_time"}});
}
