// The peer of the benchmarks that draw: SDL2's renderer as a game gets it. SDL chooses the render driver (the
// program names none), batching is on, and the window is a hidden one of SDL's off-screen video driver, so that no
// display is needed. This is the one place a benchmark sets SDL hints: a peer set up anywhere else could lose its
// batching to a hint, as SDL turns batching off for a program that names a render driver and does not ask for it.
#pragma once

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class BenchSDLPeer {
public:
    BenchSDLPeer(int width, int height)
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            m_error = std::string("SDL's video did not start: ") + SDL_GetError();
            return;
        }
        m_started = true;
        m_window = SDL_CreateWindow("bench", 0, 0, width, height, SDL_WINDOW_HIDDEN);
        m_renderer = m_window ? SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
        if (!m_renderer || SDL_GetRendererInfo(m_renderer, &m_info) != 0)
            m_error = std::string("no SDL renderer: ") + SDL_GetError();
    }

    // The renderer takes its textures with it.
    ~BenchSDLPeer()
    {
        if (m_renderer)
            SDL_DestroyRenderer(m_renderer);
        if (m_window)
            SDL_DestroyWindow(m_window);
        if (m_started)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    BenchSDLPeer(const BenchSDLPeer&) = delete;
    BenchSDLPeer& operator=(const BenchSDLPeer&) = delete;

    // Empty when the renderer is ready.
    const std::string& Error() const { return m_error; }
    SDL_Renderer* Renderer() const { return m_renderer; }
    const char* DriverName() const { return m_info.name ? m_info.name : "none"; }

    // A blended texture of RGBA texels (red in the low byte), sampled as the scale mode says.
    SDL_Texture* Texture(const uint32_t* texels, int width, int height, SDL_ScaleMode scale = SDL_ScaleModeNearest)
    {
        SDL_Texture* texture =
            SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, width, height);
        if (!texture)
            return nullptr;
        SDL_UpdateTexture(texture, nullptr, texels, width * 4);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(texture, scale);
        return texture;
    }

    // The indices of quads of four vertices each (corners 0-1-2 and 2-3-0), for SDL_RenderGeometry.
    static std::vector<int> QuadIndices(int quads)
    {
        std::vector<int> indices;
        indices.reserve(size_t(quads) * 6);
        for (int q = 0; q < quads; ++q) {
            for (int corner : {0, 1, 2, 2, 3, 0})
                indices.push_back(4 * q + corner);
        }
        return indices;
    }

    void ClearBlack()
    {
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
    }

    // The top-left width x height pixels as drawn so far (red in the low byte), read before any present: the
    // off-screen driver keeps the back buffer as it was drawn. Empty when the read fails.
    std::vector<uint32_t> Read(int width, int height)
    {
        std::vector<uint32_t> pixels(size_t(width) * size_t(height));
        SDL_RenderSetViewport(m_renderer, nullptr);
        const SDL_Rect area{0, 0, width, height};
        if (SDL_RenderReadPixels(m_renderer, &area, SDL_PIXELFORMAT_ABGR8888, pixels.data(), width * 4) != 0)
            pixels.clear();
        return pixels;
    }

private:
    std::string m_error;
    bool m_started = false;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_RendererInfo m_info{};
};

// The peer of the benchmarks that draw a frame's triangles from one texture: BenchSDLPeer with that texture made,
// each frame's vertices (one per corner, or indexed) drawn in one SDL_RenderGeometry call over black.
class BenchSDLGeometryPeer {
public:
    BenchSDLGeometryPeer(int width, int height, const std::vector<uint32_t>& texels, int textureWidth,
                         int textureHeight)
        : m_peer(width, height)
    {
        if (!m_peer.Error().empty())
            return;
        m_texture = m_peer.Texture(texels.data(), textureWidth, textureHeight);
        if (!m_texture)
            m_error = std::string("no page texture: ") + SDL_GetError();
    }

    // Empty when the renderer and the texture are ready.
    const std::string& Error() const { return m_peer.Error().empty() ? m_error : m_peer.Error(); }
    BenchSDLPeer& Peer() { return m_peer; }

    // Without indices, every three vertices are a triangle.
    void Draw(const std::vector<SDL_Vertex>& vertices, const std::vector<int>& indices = {})
    {
        m_peer.ClearBlack();
        SDL_RenderGeometry(m_peer.Renderer(), m_texture, vertices.data(), int(vertices.size()),
                           indices.empty() ? nullptr : indices.data(), int(indices.size()));
    }

private:
    BenchSDLPeer m_peer;
    std::string m_error;
    SDL_Texture* m_texture = nullptr; // the renderer's, freed with it
};

// Times the peer's frames as Bench_EngineFrames times the engine's: drawn, presented, a pixel read back.
template <typename Peer, typename Draw>
void Bench_PeerFrames(benchmark::State& state, const Draw& draw)
{
    Peer sdl;
    if (!sdl.Error().empty()) {
        state.SkipWithError(sdl.Error().c_str());
        return;
    }
    for (auto _ : state) {
        draw(sdl);
        SDL_RenderPresent(sdl.Peer().Renderer());
        benchmark::DoNotOptimize(sdl.Peer().Read(1, 1));
    }
}
