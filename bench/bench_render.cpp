// Sprites per frame: 10 000 textured 16 x 16 sprites per frame through the renderer's vertex batch and its frame
// (GR_Batch_Alloc per sprite, End_Frame presenting), headless, against SDL2's renderer at full strength (BenchSDLPeer:
// SDL_RenderCopy per sprite, batched), in the same process. Before timing, one frame of each is read back and
// compared pixel for pixel. Each timed frame ends with a one-pixel read-back on both sides, so that both count
// finished frames. Repetitions of the two run interleaved, and the ratio is that of their medians (engine / SDL2).
#include "BenchRatios.h"
#include "BenchRenderer.h"
#include "BenchSDLPeer.h"
#include "BenchStartup.h"

#include "render/GR_Batch.h"
#include "render/GR_D3D_Texture.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSprites = 10000;
constexpr int kSpriteSize = 16;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

struct Sprite {
    int x, y;
};

std::vector<Sprite> MakeSprites()
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> x(0, kWidth - kSpriteSize);
    std::uniform_int_distribution<int> y(0, kHeight - kSpriteSize);
    std::vector<Sprite> sprites(kSprites);
    for (Sprite& sprite : sprites)
        sprite = {x(random), y(random)};
    return sprites;
}

// An opaque pattern, so that both blends give the texel itself.
std::vector<uint32_t> MakeTexels()
{
    std::vector<uint32_t> texels(kSpriteSize * kSpriteSize);
    for (int y = 0; y < kSpriteSize; ++y) {
        for (int x = 0; x < kSpriteSize; ++x)
            texels[y * kSpriteSize + x] = 0xFF000000u | uint32_t(x * 16) | uint32_t(y * 16) << 8 | 0x800000u;
    }
    return texels;
}

// --- The renderer

class Engine {
public:
    Engine()
    {
        m_ready = BenchRenderer_Start(kWidth, kHeight);
        std::vector<uint32_t> texels = MakeTexels();
        m_texture = GR_D3D_CreateTextureFromPixels(texels.data(), uint32_t(texels.size() * 4), kSpriteSize,
                                                   kSpriteSize, nullptr, kFormatRGBA8, 0);
    }

    ~Engine()
    {
        GR_D3D_FreeTexture(m_texture);
        GR_FreeWhiteTexture();
    }

    bool Ready() const { return m_ready && m_texture; }

    void Draw(const std::vector<Sprite>& sprites)
    {
        Start_Frame();
        GR_Clear(0xFF000000u, 1.0f, 0, kClearColour);
        for (const Sprite& sprite : sprites) {
            auto* v = static_cast<VertexTCP*>(GR_Batch_Alloc(kPrimTriangleList, m_texture, kFormatTCP, 6));
            float x0 = float(sprite.x), y0 = float(sprite.y);
            float x1 = x0 + kSpriteSize, y1 = y0 + kSpriteSize;
            v[0] = {0, 0, 0xFFFFFFFF, x0, y0, 0};
            v[1] = {1, 0, 0xFFFFFFFF, x1, y0, 0};
            v[2] = {0, 1, 0xFFFFFFFF, x0, y1, 0};
            v[3] = v[2];
            v[4] = v[1];
            v[5] = {1, 1, 0xFFFFFFFF, x1, y1, 0};
        }
    }

private:
    bool m_ready = false;
    GPUTexture* m_texture = nullptr;
};

// --- SDL2's renderer

class SDLSide {
public:
    SDLSide() : m_peer(kWidth, kHeight)
    {
        if (m_peer.Error().empty()) {
            std::vector<uint32_t> texels = MakeTexels();
            m_texture = m_peer.Texture(texels.data(), kSpriteSize, kSpriteSize);
        }
    }

    const std::string& Error() const { return m_peer.Error(); }
    BenchSDLPeer& Peer() { return m_peer; }

    void Draw(const std::vector<Sprite>& sprites)
    {
        m_peer.ClearBlack();
        for (const Sprite& sprite : sprites) {
            SDL_Rect rect{sprite.x, sprite.y, kSpriteSize, kSpriteSize};
            SDL_RenderCopy(m_peer.Renderer(), m_texture, nullptr, &rect);
        }
    }

private:
    BenchSDLPeer m_peer;
    SDL_Texture* m_texture = nullptr;
};

// Both draw the same frame before either is timed; red, green and blue must agree everywhere.
bool SameFrames()
{
    const std::vector<Sprite> sprites = MakeSprites();
    return Bench_SameFrames<Engine, SDLSide>(kWidth, kHeight, 0, [&](auto& side) { side.Draw(sprites); });
}

void BM_EngineSprites(benchmark::State& state)
{
    Engine engine;
    if (!engine.Ready()) {
        state.SkipWithError("the renderer did not start");
        return;
    }
    const std::vector<Sprite> sprites = MakeSprites();
    for (auto _ : state) {
        engine.Draw(sprites);
        End_Frame(true);
        benchmark::DoNotOptimize(BenchRenderer_Read(1, 1));
    }
    state.counters["sprites_per_second"] =
        benchmark::Counter(double(state.iterations()) * kSprites, benchmark::Counter::kIsRate);
}

void BM_SDLSprites(benchmark::State& state)
{
    SDLSide sdl;
    if (!sdl.Error().empty()) {
        state.SkipWithError(sdl.Error().c_str());
        return;
    }
    const std::vector<Sprite> sprites = MakeSprites();
    for (auto _ : state) {
        sdl.Draw(sprites);
        SDL_RenderPresent(sdl.Peer().Renderer());
        benchmark::DoNotOptimize(sdl.Peer().Read(1, 1));
    }
    state.counters["sprites_per_second"] =
        benchmark::Counter(double(state.iterations()) * kSprites, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_EngineSprites)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_SDLSprites)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return Bench_DrawingMain(argc, argv, "bench_render", SameFrames, "the two renderers drew different frames",
                             {{"10000 sprites a frame / SDL2 batched", "BM_EngineSprites/process_time/real_time",
                               "BM_SDLSprites/process_time/real_time"}});
}
