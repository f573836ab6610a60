// The engine's side of the benchmarks that draw against SDL2: the renderer started headless as the runner starts
// it, with the frame pacing off (a benchmark measures drawing, not waiting for the next frame), and the frame read
// back for the comparison with the peer's.
#pragma once

#include "BenchRatios.h"
#include "BenchStartup.h"
#include "render/GR_DrawState.h"
#include "support/RenderFrame.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// False when the device did not start.
inline bool BenchRenderer_Start(int width, int height)
{
    SharedRunnerBlock_Reset();
    g_SharedRunnerBlock.canvasWidth = width;
    g_SharedRunnerBlock.canvasHeight = height;
    TexturePages_InstallHooks();
    const bool ready = GR_D3D_Init(nullptr, width, height, 0);
    g_FramePacing.timingMethod = 0;
    g_Sync = false;
    GR_DrawState_Reset();
    return ready;
}

// The top-left width x height pixels of the frame (red in the low byte); empty when the read fails.
inline std::vector<uint32_t> BenchRenderer_Read(int width, int height)
{
    return ReadFrame(0, 0, width, height);
}

// The pixels of two frames of the given width whose red, green or blue differ by more than the tolerance; the
// first is named on stderr. Frames of different sizes (a failed read) differ everywhere.
inline size_t Bench_DifferingPixels(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& peer,
                                    int width, int tolerance)
{
    if (ours.size() != peer.size() || ours.empty()) {
        std::fprintf(stderr, "frames of %zu and %zu pixels\n", ours.size(), peer.size());
        return ours.size() + peer.size() + 1;
    }
    size_t differing = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        bool close = true;
        for (int shift = 0; shift < 24; shift += 8)
            close = close && std::abs(int((ours[i] >> shift) & 0xFF) - int((peer[i] >> shift) & 0xFF)) <= tolerance;
        if (!close && differing++ == 0)
            std::fprintf(stderr, "frames differ at %zu, %zu: engine 0x%08x, SDL2 0x%08x\n", i % size_t(width),
                         i / size_t(width), ours[i], peer[i]);
    }
    if (differing)
        std::fprintf(stderr, "%zu pixels differ\n", differing);
    return differing;
}

// Both sides draw one frame before either is timed, and the two are read back whole: Engine and Peer are a
// benchmark's two sides (Ready(); Error() and Peer()), each made afresh and drawn by draw(side). True when red,
// green and blue agree everywhere within the tolerance; a side that does not start says why on stderr.
template <typename Engine, typename Peer, typename Draw>
bool Bench_SameFrames(int width, int height, int tolerance, const Draw& draw)
{
    std::vector<uint32_t> ours, theirs;
    {
        Engine side;
        if (!side.Ready()) {
            std::fprintf(stderr, "the renderer did not start\n");
            return false;
        }
        draw(side);
        ours = BenchRenderer_Read(width, height);
    }
    {
        Peer side;
        if (!side.Error().empty()) {
            std::fprintf(stderr, "%s\n", side.Error().c_str());
            return false;
        }
        draw(side);
        theirs = side.Peer().Read(width, height);
    }
    return Bench_DifferingPixels(ours, theirs, width, tolerance) == 0;
}

// Times the engine's frames: a side made afresh, drawn by draw(side) each iteration, the frame ended and a pixel
// read back so that the frame is finished. A side that is not ready skips with notReady.
template <typename Engine, typename Draw>
void Bench_EngineFrames(benchmark::State& state, const Draw& draw, const char* notReady = "the renderer did not start")
{
    Engine engine;
    if (!engine.Ready()) {
        state.SkipWithError(notReady);
        return;
    }
    for (auto _ : state) {
        draw(engine);
        End_Frame(true);
        benchmark::DoNotOptimize(BenchRenderer_Read(1, 1));
    }
}

// The main of a drawing benchmark: the process and the comparison set up, then both sides checked to agree before
// anything is timed (else "<program>: <disagreement>" on stderr and 1), then the pairs timed and their ratios printed.
inline int Bench_DrawingMain(int argc, char** argv, const char* program, bool (*agree)(), const char* disagreement,
                             const std::vector<BenchRatioReporter::Pair>& pairs)
{
    Bench_StartProcess();
    if (!Bench_InitComparing(argc, argv))
        return 1;
    if (!agree()) {
        std::fprintf(stderr, "%s: %s\n", program, disagreement);
        return 1;
    }
    Bench_RunAndCompare(pairs);
    return 0;
}
