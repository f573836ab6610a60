// The overlay's renderer against Dear ImGui's own OpenGL 3 renderer (libimgui's ImGui_ImplOpenGL3_RenderDrawData)
// on one headless context: one frame's draw data of the FPS, Log and Memory windows, drawn by each side and
// finished on the GPU per iteration. Both sides' frames are read back and compared first; the peer draws into a
// framebuffer of its own, its font atlas in a GL texture it made itself from the same atlas pixels.
#include "BenchRatios.h"
#include "BenchRenderer.h"
#include "BenchStartup.h"

#include "core/Console.h"
#include "debug/DebugOverlay.h"
#include "debug/DebugOverlay_Backend.h"
#include "debug/DebugOverlay_State.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"

#include <epoxy/gl.h>
#include <imgui.h>

#include <backends/imgui_impl_opengl3.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kTolerance = 8;
// Edges of glyphs and lines may round to the neighbouring pixel between two rasterisers.
constexpr double kMostDifferingShare = 0.01;

struct OverlayFrame {
    ImDrawData ours;                  // the overlay's frame as the library rendered it
    ImDrawData peer;                  // the same lists with the peer's font texture
    std::vector<ImDrawList*> peerLists;
    GLuint framebuffer = 0, colour = 0;
    GPUTexture* ourFont = nullptr;
    GLuint peerFont = 0;
};
OverlayFrame g_frame;

void OverlayFrames(int n)
{
    for (int i = 0; i < n; ++i) {
        Start_Frame();
        GR_EndScene();
    }
}

// The overlay shown with its FPS, Log and Memory windows, some lines in the log, and its last frame kept.
bool PrepareOurs()
{
    if (!BenchRenderer_Start(kWidth, kHeight))
        return false;
    DebugOverlay_InstallRendererHooks();
    g_DebugOverlayFlags = kDebugOverlayOpenBit | kDebugWindowFPS | kDebugWindowLog | kDebugWindowMemory;
    OverlayFrames(2);
    for (int i = 0; i < 60; ++i)
        g_ReleaseConsole.Output("line %d of the log, as the runner prints its start-up and loader steps\n", i);
    OverlayFrames(8);
    // The frame's draw data stays the library's until its next new frame, which no longer comes.
    GR_SetOverlayHooks({});
    g_frame.ours = *ImGui::GetDrawData();
    g_frame.ourFont = static_cast<GPUTexture*>(ImGui::GetIO().Fonts->TexID);
    return g_frame.ours.Valid && g_frame.ours.TotalVtxCount > 0;
}

bool PreparePeer()
{
    // The peer keeps its state in the renderer backend's slot, which the overlay's renderer never reads.
    ImGuiIO& io = ImGui::GetIO();
    io.BackendRendererUserData = nullptr;
    if (!ImGui_ImplOpenGL3_Init("#version 330") || !ImGui_ImplOpenGL3_CreateDeviceObjects())
        return false;
    g_frame.peerFont = GLuint(reinterpret_cast<intptr_t>(io.Fonts->TexID));
    io.Fonts->SetTexID(g_frame.ourFont);
    for (int i = 0; i < g_frame.ours.CmdListsCount; ++i) {
        ImDrawList* copy = g_frame.ours.CmdLists[i]->CloneOutput();
        for (ImDrawCmd& cmd : copy->CmdBuffer) {
            if (cmd.TextureId == g_frame.ourFont)
                cmd.TextureId = reinterpret_cast<ImTextureID>(intptr_t(g_frame.peerFont));
        }
        g_frame.peerLists.push_back(copy);
    }
    g_frame.peer = g_frame.ours;
    g_frame.peer.CmdLists = g_frame.peerLists.data();
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glGenTextures(1, &g_frame.colour);
    glBindTexture(GL_TEXTURE_2D, g_frame.colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &g_frame.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, g_frame.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g_frame.colour, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    return complete;
}

void DrawOurs()
{
    GR_BeginScene();
    DebugOverlay_RenderDrawData(&g_frame.ours);
    GR_EndScene();
    glFinish();
}

void DrawPeer()
{
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, g_frame.framebuffer);
    ImGui_ImplOpenGL3_RenderDrawData(&g_frame.peer);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    glFinish();
}

// Rows top to bottom; the peer's framebuffer is read bottom row first.
std::vector<uint32_t> ReadPeer(bool flip)
{
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_frame.framebuffer);
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    if (!flip)
        return pixels;
    std::vector<uint32_t> rows(pixels.size());
    for (int y = 0; y < kHeight; ++y)
        std::copy_n(&pixels[size_t(kHeight - 1 - y) * kWidth], kWidth, &rows[size_t(y) * kWidth]);
    return rows;
}

size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    size_t differing = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            if (std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)) > kTolerance) {
                ++differing;
                break;
            }
        }
    }
    return a.size() == b.size() ? differing : a.size() + b.size();
}

bool SameFrames()
{
    GR_BeginScene();
    GR_Clear(0xFF000000, 1.0f, 0, kClearColour);
    GR_EndScene();
    DrawOurs();
    const std::vector<uint32_t> ours = BenchRenderer_Read(kWidth, kHeight);
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, g_frame.framebuffer);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    DrawPeer();
    // The peer follows the context's clip origin only from GL 4.5 on: either orientation may come back.
    const size_t straight = Differing(ours, ReadPeer(false)), flipped = Differing(ours, ReadPeer(true));
    const size_t differing = std::min(straight, flipped);
    std::fprintf(stderr, "bench_overlay: %zu of %zu pixels differ (%d vertices)\n", differing, ours.size(),
                 g_frame.ours.TotalVtxCount);
    return double(differing) <= kMostDifferingShare * double(ours.size());
}

void BM_OverlayRenderDrawData(benchmark::State& state)
{
    for (auto _ : state)
        DrawOurs();
}

void BM_ImGuiOpenGL3RenderDrawData(benchmark::State& state)
{
    for (auto _ : state)
        DrawPeer();
}

BENCHMARK(BM_OverlayRenderDrawData)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ImGuiOpenGL3RenderDrawData)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    if (!Bench_InitComparing(argc, argv))
        return 1;
    if (!PrepareOurs() || !PreparePeer()) {
        std::fprintf(stderr, "bench_overlay: the overlay or the peer renderer did not start\n");
        return 1;
    }
    if (!SameFrames()) {
        std::fprintf(stderr, "bench_overlay: the two renderers drew different frames\n");
        return 1;
    }
    Bench_RunAndCompare({{"FPS, Log and Memory windows' draw data / ImGui_ImplOpenGL3_RenderDrawData",
                          "BM_OverlayRenderDrawData/process_time/real_time",
                          "BM_ImGuiOpenGL3RenderDrawData/process_time/real_time"}});
    return 0;
}
