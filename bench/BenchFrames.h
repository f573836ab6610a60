// What the benchmarks that draw against SDL2 share: the engine's renderer started headless on a canvas, its frame read
// back, SDL2's own OpenGL renderer on SDL's off-screen video driver with its frame read back, and the comparison of the
// two frames in red, green and blue (alpha is blended differently by the two and not compared).
#pragma once

#include "assets/TexturePages.h"
#include "core/MemoryManager.h"
#include "render/FramePacing.h"
#include "render/GR_D3D.h"
#include "render/SharedRunnerBlock.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The renderer on a canvas of the size, presenting at once (the benchmarks measure drawing, not frame pacing).
inline bool Bench_StartRenderer(int width, int height)
{
    SharedRunnerBlock_Reset();
    g_SharedRunnerBlock.canvasWidth = width;
    g_SharedRunnerBlock.canvasHeight = height;
    TexturePages_InstallHooks();
    const bool ready = GR_D3D_Init(nullptr, width, height, 0);
    g_FramePacing.timingMethod = 0;
    g_Sync = false;
    return ready;
}

// The engine's frame as 32-bit pixels, empty when it cannot be read.
inline std::vector<uint32_t> Bench_ReadFrame(int width, int height)
{
    uint32_t format = 0;
    uint8_t* bytes = GR_ReadFrameRect(0, 0, width, height, &format);
    std::vector<uint32_t> pixels;
    if (bytes) {
        pixels.resize(size_t(width) * size_t(height));
        std::memcpy(pixels.data(), bytes, pixels.size() * 4);
        MemoryManager::Free(bytes);
    }
    return pixels;
}

// SDL2's OpenGL renderer on a hidden off-screen window; Error() says why it did not start.
class BenchSDLRenderer {
public:
    BenchSDLRenderer(int width, int height) : m_width(width), m_height(height)
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            m_error = SDL_GetError();
            return;
        }
        m_window = SDL_CreateWindow("bench", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        m_renderer = m_window ? SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
        SDL_RendererInfo info{};
        if (!m_renderer || SDL_GetRendererInfo(m_renderer, &info) != 0 || std::strcmp(info.name, "opengl") != 0)
            m_error = std::string("no SDL OpenGL renderer: ") + SDL_GetError();
    }

    ~BenchSDLRenderer()
    {
        if (m_renderer)
            SDL_DestroyRenderer(m_renderer);
        if (m_window)
            SDL_DestroyWindow(m_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    BenchSDLRenderer(const BenchSDLRenderer&) = delete;
    BenchSDLRenderer& operator=(const BenchSDLRenderer&) = delete;

    const std::string& Error() const { return m_error; }
    SDL_Renderer* Renderer() const { return m_renderer; }

    std::vector<uint32_t> Read()
    {
        std::vector<uint32_t> pixels(size_t(m_width) * size_t(m_height));
        SDL_Rect area{0, 0, m_width, m_height};
        SDL_RenderReadPixels(m_renderer, &area, SDL_PIXELFORMAT_ABGR8888, pixels.data(), m_width * 4);
        return pixels;
    }

private:
    int m_width, m_height;
    std::string m_error;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
};

// Whether the two frames agree in red, green and blue everywhere; the first difference and the count are printed.
inline bool Bench_SameRGB(const std::vector<uint32_t>& engine, const std::vector<uint32_t>& sdl, int width)
{
    size_t differing = 0;
    for (size_t i = 0; i < engine.size() && i < sdl.size(); ++i) {
        if ((engine[i] & 0xFFFFFF) != (sdl[i] & 0xFFFFFF) && differing++ == 0)
            std::fprintf(stderr, "frames differ at %zu, %zu: engine 0x%08x, SDL2 0x%08x\n", i % size_t(width),
                         i / size_t(width), engine[i], sdl[i]);
    }
    if (differing)
        std::fprintf(stderr, "%zu pixels differ\n", differing);
    return !engine.empty() && engine.size() == sdl.size() && differing == 0;
}
