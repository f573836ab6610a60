// Glyphs per second: 2 000 Latin and Cyrillic glyphs a frame drawn by draw_text's drawer (GR_Text_Draw, 40 lines of
// 50) with a font_add font (DejaVu Sans at 24 pixels, its glyph cache warm), headless, against SDL2_ttf on the same
// file and size: each glyph made once by TTF_RenderGlyph32_Blended into a texture, then drawn by SDL2's OpenGL
// renderer (SDL's off-screen video driver) at the pen that SDL2_ttf's advances and kerning give, in the same process.
// Before timing, both sides must lay every line out to the same width and draw the same amount of ink (within 2%).
// The ratio is that of the medians (engine / SDL2_ttf).
#include "BenchMedianCounter.h"
#include "BenchStartup.h"

#include "assets/CFontTQ.h"
#include "assets/Font_Main.h"
#include "assets/GR_Text.h"
#include "assets/TexturePages.h"
#include "core/UTF8.h"
#include "render/FramePacing.h"
#include "render/GR_D3D.h"
#include "render/GR_DrawState.h"
#include "render/GR_Primitives.h"
#include "render/SharedRunnerBlock.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kLines = 40;
constexpr int kGlyphsPerLine = 50;
constexpr int kWidth = 1024;
constexpr int kHeight = 1200;
constexpr int kLineStep = 29;
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kPoints = 18; // 24 pixels at 96 dots per inch

// The lines: Latin and Cyrillic letters, no spaces, so that every character is a drawn glyph.
std::vector<std::u32string> MakeLines()
{
    const char* alphabet = "TheQuickBrownFoxJumpsOverTheLazyDog"
                           "ПриветМирЁжикВСъешьЖеЩёЭтихМягкихФранцузскихБулок";
    std::u32string letters;
    for (const char* c = alphabet; *c;)
        letters += char32_t(UTF8_ReadChar(&c));
    std::vector<std::u32string> lines;
    for (int i = 0; i < kLines; ++i) {
        std::u32string line;
        for (int k = 0; k < kGlyphsPerLine; ++k)
            line += letters[size_t(i * 7 + k) % letters.size()];
        lines.push_back(line);
    }
    return lines;
}

std::string Utf8(const std::u32string& line)
{
    std::string text;
    for (char32_t c : line) {
        char bytes[4];
        text.append(bytes, size_t(UTF8_EncodeChar(bytes, uint32_t(c))));
    }
    return text;
}

int64_t Ink(const std::vector<uint32_t>& pixels)
{
    int64_t ink = 0;
    for (uint32_t p : pixels)
        ink += p & 0xFF;
    return ink;
}

// --- The engine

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
        Font_InitFreeType();
        m_font = Font_AddFile("DejaVuSans", float(kPoints), false, false, 0, 0xFFFF);
        m_ready = m_ready && m_font >= 0;
        for (const std::u32string& line : MakeLines())
            m_lines.push_back(Utf8(line));
    }

    ~Engine()
    {
        Font_FreeAll();
        GR_Text_Shutdown();
        GR_FreeWhiteTexture();
    }

    bool Ready() const { return m_ready; }

    void Draw()
    {
        Start_Frame();
        GR_Draw_Clear(0xFF000000u);
        GR_Draw_SetColour(0xFFFFFF);
        GR_Text_SetFont(m_font);
        for (size_t i = 0; i < m_lines.size(); ++i)
            GR_Text_Draw(0, float(int(i) * kLineStep), m_lines[i].c_str(), -1, -1);
    }

    void Frame()
    {
        Draw();
        End_Frame(true);
    }

    int32_t Width(size_t line) { return GR_Text_Width(m_lines[line].c_str(), -1, -1, 0); }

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
    int32_t m_font = -1;
    std::vector<std::string> m_lines;
};

// --- SDL2_ttf through SDL2's OpenGL renderer

class SDLSide {
public:
    SDLSide()
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 || TTF_Init() != 0) {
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
        m_font = TTF_OpenFontDPI(kFontFile, kPoints, 96, 96);
        if (!m_font) {
            m_error = std::string("SDL2_ttf cannot open the font: ") + TTF_GetError();
            return;
        }
        TTF_SetFontKerning(m_font, 1);
        m_lines = MakeLines();
        for (const std::u32string& line : m_lines) {
            for (char32_t c : line)
                MakeGlyph(uint32_t(c));
        }
    }

    ~SDLSide()
    {
        for (auto& [c, glyph] : m_glyphs)
            SDL_DestroyTexture(glyph.texture);
        if (m_font)
            TTF_CloseFont(m_font);
        if (m_renderer)
            SDL_DestroyRenderer(m_renderer);
        if (m_window)
            SDL_DestroyWindow(m_window);
        TTF_Quit();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    const std::string& Error() const { return m_error; }

    void Draw()
    {
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
        for (size_t i = 0; i < m_lines.size(); ++i) {
            int pen = 0;
            uint32_t previous = 0;
            for (char32_t c : m_lines[i]) {
                const Glyph& glyph = m_glyphs[uint32_t(c)];
                if (previous)
                    pen += TTF_GetFontKerningSizeGlyphs32(m_font, previous, uint32_t(c));
                const SDL_Rect area{pen, int(i) * kLineStep, glyph.width, glyph.height};
                SDL_RenderCopy(m_renderer, glyph.texture, nullptr, &area);
                pen += glyph.advance;
                previous = uint32_t(c);
            }
        }
    }

    void Frame()
    {
        Draw();
        SDL_RenderPresent(m_renderer);
    }

    int32_t Width(size_t line)
    {
        int pen = 0;
        uint32_t previous = 0;
        for (char32_t c : m_lines[line]) {
            if (previous)
                pen += TTF_GetFontKerningSizeGlyphs32(m_font, previous, uint32_t(c));
            pen += m_glyphs[uint32_t(c)].advance;
            previous = uint32_t(c);
        }
        return pen;
    }

    std::vector<uint32_t> Read()
    {
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        SDL_Rect area{0, 0, kWidth, kHeight};
        SDL_RenderReadPixels(m_renderer, &area, SDL_PIXELFORMAT_ABGR8888, pixels.data(), kWidth * 4);
        return pixels;
    }

private:
    struct Glyph {
        SDL_Texture* texture = nullptr;
        int width = 0, height = 0, advance = 0;
    };

    void MakeGlyph(uint32_t c)
    {
        if (m_glyphs.count(c))
            return;
        Glyph glyph;
        SDL_Surface* surface = TTF_RenderGlyph32_Blended(m_font, c, SDL_Color{255, 255, 255, 255});
        if (surface) {
            glyph.texture = SDL_CreateTextureFromSurface(m_renderer, surface);
            glyph.width = surface->w;
            glyph.height = surface->h;
            SDL_FreeSurface(surface);
        }
        int minX, maxX, minY, maxY;
        TTF_GlyphMetrics32(m_font, c, &minX, &maxX, &minY, &maxY, &glyph.advance);
        m_glyphs[c] = glyph;
    }

    std::string m_error;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    TTF_Font* m_font = nullptr;
    std::vector<std::u32string> m_lines;
    std::map<uint32_t, Glyph> m_glyphs;
};

// Every line as wide on both sides, and the same ink within 2%.
bool SameText()
{
    std::vector<int32_t> engineWidths, sdlWidths;
    std::vector<uint32_t> engine, sdl;
    {
        Engine side;
        if (!side.Ready()) {
            std::fprintf(stderr, "bench_text: the renderer or the font did not start\n");
            return false;
        }
        side.Draw();
        engine = side.Read();
        for (size_t i = 0; i < kLines; ++i)
            engineWidths.push_back(side.Width(i));
    }
    {
        SDLSide side;
        if (!side.Error().empty()) {
            std::fprintf(stderr, "%s\n", side.Error().c_str());
            return false;
        }
        side.Draw();
        sdl = side.Read();
        for (size_t i = 0; i < kLines; ++i)
            sdlWidths.push_back(side.Width(i));
    }
    for (size_t i = 0; i < kLines; ++i) {
        if (engineWidths[i] != sdlWidths[i]) {
            std::fprintf(stderr, "line %zu: engine %d pixels wide, SDL2_ttf %d\n", i, engineWidths[i], sdlWidths[i]);
            return false;
        }
    }
    const double engineInk = double(Ink(engine)), sdlInk = double(Ink(sdl));
    if (sdlInk <= 0 || std::fabs(engineInk - sdlInk) > 0.02 * sdlInk) {
        std::fprintf(stderr, "ink: engine %.0f, SDL2_ttf %.0f\n", engineInk, sdlInk);
        return false;
    }
    return true;
}

void BM_EngineText(benchmark::State& state)
{
    Engine engine;
    if (!engine.Ready()) {
        state.SkipWithError("the renderer or the font did not start");
        return;
    }
    engine.Frame(); // the glyph cache warm
    for (auto _ : state)
        engine.Frame();
    state.counters["glyphs_per_second"] =
        benchmark::Counter(double(state.iterations()) * kLines * kGlyphsPerLine, benchmark::Counter::kIsRate);
}

void BM_SDLText(benchmark::State& state)
{
    SDLSide sdl;
    if (!sdl.Error().empty()) {
        state.SkipWithError(sdl.Error().c_str());
        return;
    }
    for (auto _ : state)
        sdl.Frame();
    state.counters["glyphs_per_second"] =
        benchmark::Counter(double(state.iterations()) * kLines * kGlyphsPerLine, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_EngineText)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_SDLText)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    if (!SameText()) {
        std::fprintf(stderr, "bench_text: the two sides drew different text\n");
        return 1;
    }
    BenchMedianCounterReporter reporter("glyphs_per_second", "BM_EngineText");
    Bench_RunInterleaved(argc, argv, reporter);
    if (reporter.m_ours > 0.0 && reporter.m_peer > 0.0) {
        std::printf("2000 glyphs a frame, medians: engine %.0f glyphs/s, SDL2_ttf %.0f glyphs/s\n", reporter.m_ours,
                    reporter.m_peer);
        std::printf("ratio %.2f\n", reporter.m_ours / reporter.m_peer);
    }
    return 0;
}
