// Sequences played and drawn: a game of 500 sequence elements, each playing a looping sequence of four graphic tracks
// (2 000 animated 8 x 8 sprites), started headless in this process and stepped and drawn frame after frame (the
// heads advanced, the tracks evaluated, the elements drawn by their layer, the frame presented and a pixel read back
// so that it is finished). Its peer is SDL2's renderer at full strength (BenchSDLGeometryPeer, batched) drawing the
// same 2 000 quads from the same texture, each frame's quads filled into one vertex array and drawn in one
// SDL_RenderGeometry call, presented and a pixel read back.
// The engine's frame passes through two window-sized textures before the window: the room is drawn into the
// application surface (the game has it on), that is put on the frame texture, and the frame texture is copied to
// the back buffer at the present; the runner must make both copies. The peer's first pair makes them too, as an SDL2
// game with a game surface of its own does: its quads drawn into a target texture, that copied onto a second, and
// that onto the back buffer, each copy plain (no blending). The second pair, for reference, draws the quads straight
// into SDL2's back buffer. One frame of each side is read back and compared in red, green and blue (within a
// tolerance of 2) before timing; the lines end in "ratio R" (engine / SDL2, of the medians).
#include "BenchGame.h"
#include "BenchRatios.h"
#include "BenchRenderer.h"
#include "BenchSDLPeer.h"
#include "BenchStartup.h"
#include "SequenceDrawGame.h"

#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "sequences/Sequence_Manager.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kSquare = 8, kFrames = 4, kTracks = 4;
constexpr int kColumns = 25, kRows = 20, kElements = kColumns * kRows;
constexpr int kSpacing = 24;
// 15 frames per second at 60 steps: a quarter frame a step; the loop lasts 16 frames.
constexpr float kSpeed = 15, kLength = 16;
// Track k draws at this offset within its element.
constexpr int kOffsets[kTracks][2] = {{0, 0}, {kSquare, 0}, {0, kSquare}, {kSquare, kSquare}};

int ElementX(int e)
{
    return 8 + (e % kColumns) * kSpacing;
}

int ElementY(int e)
{
    return 8 + (e / kColumns) * kSpacing;
}

std::vector<uint32_t> PagePixels()
{
    std::vector<uint32_t> pixels(size_t(kFrames * kSquare * kSquare));
    for (int y = 0; y < kSquare; ++y) {
        for (int x = 0; x < kFrames * kSquare; ++x)
            pixels[size_t(y * kFrames * kSquare + x)] = seqdraw::kFrameColours[x / kSquare];
    }
    return pixels;
}

// Sprites 2 to 5 of the drawing tests' game: sprite 2 + k shows page frames k, k + 1, ... (one per game frame); the
// sequence's track k draws it at its offset.
std::vector<uint8_t> GameFile()
{
    seqdraw::Game game;
    game.width = kWidth;
    game.height = kHeight;
    std::vector<datafile::SequenceTrackRecord> tracks;
    for (int k = 0; k < kTracks; ++k) {
        std::vector<uint32_t> frames;
        for (int f = 0; f < kFrames; ++f)
            frames.push_back(uint32_t((k + f) % kFrames));
        game.extraSprites.push_back(seqdraw::FramesSprite("spr_" + std::to_string(k), 1, frames));
        tracks.push_back(seqdraw::Graphic(2 + k, kLength,
                                          {seqdraw::Position(float(kOffsets[k][0]), float(kOffsets[k][1]))}));
    }
    datafile::SequenceRecord sequence = seqdraw::Sequence("seq_quads", tracks, kSpeed, kLength);
    sequence.loopmode = 1;
    game.sequences = {sequence};
    for (int e = 0; e < kElements; ++e)
        game.placed.push_back(seqdraw::Placed(0, ElementX(e), ElementY(e)));
    return seqdraw::Build(game);
}

// --- the engine

class Engine {
public:
    Engine() : m_game("bench_sequence_draw", GameFile()) {}

    bool Ready() const { return m_game.Ready(); }
    void Frame() { m_game.Frame(); }
    // The frame's step and draw; the frame is ended by the caller.
    void StepAndDraw() { m_game.StepAndDraw(); }

    // The head every element's sequence stands on (they all started together).
    float Head() const
    {
        CRoom* room = Room_GetCurrent();
        if (!room || room->m_sequenceElementIds.size() != size_t(kElements))
            return -1;
        auto* element = static_cast<CLayerSequenceElement*>(Layer_GetElement(room, room->m_sequenceElementIds[0]));
        const CSequenceInstance* instance = CSequenceManager::GetInstanceFromID(element->seq_instance_id);
        return instance ? instance->m_headPosition : -1;
    }

    std::vector<uint32_t> Read() { return BenchRenderer_Read(kWidth, kHeight); }

private:
    BenchGame m_game;
};

// --- SDL2's OpenGL renderer

class SDLSide {
public:
    SDLSide()
        : m_sdl(kWidth, kHeight, PagePixels(), kFrames * kSquare, kSquare),
          m_indices(BenchSDLPeer::QuadIndices(kElements * kTracks)), m_vertices(size_t(kElements * kTracks * 4))
    {
    }

    // With throughFrame, the quads go into the game surface and reach the back buffer through the frame texture.
    explicit SDLSide(bool throughFrame) : SDLSide()
    {
        if (!throughFrame || !Error().empty())
            return;
        SDL_Renderer* renderer = m_sdl.Peer().Renderer();
        for (SDL_Texture*& target : m_targets) {
            target =
                SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, kWidth, kHeight);
            if (!target) {
                m_error = std::string("no target texture: ") + SDL_GetError();
                return;
            }
            SDL_SetTextureBlendMode(target, SDL_BLENDMODE_NONE);
        }
    }

    const std::string& Error() const { return m_error.empty() ? m_sdl.Error() : m_error; }

    // Every element's four quads at the head: track k shows page frame (k + frame) mod 4.
    void Draw(float head)
    {
        const int frame = int(std::trunc(head)) % kFrames;
        const SDL_Color white{255, 255, 255, 255};
        SDL_Vertex* v = m_vertices.data();
        for (int e = 0; e < kElements; ++e) {
            for (int k = 0; k < kTracks; ++k) {
                const float x = float(ElementX(e) + kOffsets[k][0]), y = float(ElementY(e) + kOffsets[k][1]);
                const float u0 = float((k + frame) % kFrames) / kFrames, u1 = u0 + 1.0f / kFrames;
                *v++ = {{x, y}, white, {u0, 0}};
                *v++ = {{x + kSquare, y}, white, {u1, 0}};
                *v++ = {{x + kSquare, y + kSquare}, white, {u1, 1}};
                *v++ = {{x, y + kSquare}, white, {u0, 1}};
            }
        }
        SDL_Renderer* renderer = m_sdl.Peer().Renderer();
        if (m_targets[0])
            SDL_SetRenderTarget(renderer, m_targets[0]);
        m_sdl.Draw(m_vertices, m_indices);
        if (!m_targets[0])
            return;
        SDL_SetRenderTarget(renderer, m_targets[1]);
        SDL_RenderCopy(renderer, m_targets[0], nullptr, nullptr);
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_RenderCopy(renderer, m_targets[1], nullptr, nullptr);
    }

    // The heads advance as the engine's do.
    void Next()
    {
        m_head = std::fmod(m_head + kSpeed / 60.0f, kLength);
        Draw(m_head);
    }

    std::vector<uint32_t> Read() { return m_sdl.Peer().Read(kWidth, kHeight); }
    BenchSDLPeer& Peer() { return m_sdl.Peer(); }

private:
    BenchSDLGeometryPeer m_sdl;
    std::string m_error;
    SDL_Texture* m_targets[2] = {}; // the game surface and the frame texture; the renderer's, freed with it
    std::vector<int> m_indices;
    std::vector<SDL_Vertex> m_vertices;
    float m_head = 0;
};

// A few frames on, both sides show the same quads in the same frames.
bool SameFrames()
{
    std::vector<uint32_t> ours;
    float head = -1;
    {
        Engine engine;
        if (!engine.Ready()) {
            std::fprintf(stderr, "the game did not start\n");
            return false;
        }
        for (int i = 0; i < 7; ++i)
            engine.Frame();
        head = engine.Head();
        ours = engine.Read();
    }
    if (head < 1) {
        std::fprintf(stderr, "the sequences did not play (head %g)\n", head);
        return false;
    }
    for (bool throughFrame : {true, false}) {
        SDLSide sdl(throughFrame);
        if (!sdl.Error().empty()) {
            std::fprintf(stderr, "%s\n", sdl.Error().c_str());
            return false;
        }
        sdl.Draw(head);
        if (Bench_DifferingPixels(ours, sdl.Read(), kWidth, 2) != 0)
            return false;
    }
    return true;
}

void BM_EngineSequences(benchmark::State& state)
{
    Bench_EngineFrames<Engine>(state, [](Engine& engine) { engine.StepAndDraw(); }, "the game did not start");
    state.counters["sprites"] = double(kElements * kTracks);
}

void BM_SDLQuads(benchmark::State& state)
{
    Bench_PeerFrames<SDLSide>(state, [](SDLSide& sdl) { sdl.Next(); });
    state.counters["sprites"] = double(kElements * kTracks);
}

struct SDLFrameSide : SDLSide {
    SDLFrameSide() : SDLSide(true) {}
};

void BM_SDLQuadsThroughFrame(benchmark::State& state)
{
    Bench_PeerFrames<SDLFrameSide>(state, [](SDLSide& sdl) { sdl.Next(); });
    state.counters["sprites"] = double(kElements * kTracks);
}

BENCHMARK(BM_EngineSequences)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_SDLQuadsThroughFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_SDLQuads)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return Bench_DrawingMain(
        argc, argv, "bench_sequence_draw", SameFrames, "the engine and SDL2 disagree",
        {{"500 sequences of 4 graphic tracks played and drawn a frame / SDL2 batched, through two target textures",
          "BM_EngineSequences/min_time:1.000/process_time/real_time",
          "BM_SDLQuadsThroughFrame/min_time:1.000/process_time/real_time"},
         {"500 sequences of 4 graphic tracks played and drawn a frame / SDL2 batched, straight to its back buffer",
          "BM_EngineSequences/min_time:1.000/process_time/real_time",
          "BM_SDLQuads/min_time:1.000/process_time/real_time"}});
}
