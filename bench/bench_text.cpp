// Glyphs per frame: 10 000 Latin and Cyrillic glyphs a frame drawn by draw_text's drawer (GR_Text_Draw, 200 lines of
// 50, the 40 rows of the frame written over five times a little apart) with a font_add font (DejaVu Sans at 24
// pixels, its glyph cache warm), headless, against SDL2_ttf on the same file and size as a game uses it: each line
// rendered once by TTF_RenderUTF8_Blended and kept as a texture, the textures drawn by SDL2's renderer at full
// strength (BenchSDLPeer, batched) at the same places, in the same process. Before timing, the engine must lay
// every line out to the width that SDL2_ttf's glyph metrics and kerning give it, and both sides must draw the same
// amount of ink (within 2%). Each timed frame ends with a
// one-pixel read-back on both sides, so that both count finished frames. The ratio is that of the medians
// (engine / SDL2_ttf).
#include "BenchRatios.h"
#include "BenchRenderer.h"
#include "BenchSDLPeer.h"
#include "BenchStartup.h"

#include "assets/Font_Main.h"
#include "assets/GR_Text.h"
#include "core/UTF8.h"
#include "render/GR_Primitives.h"

#include <SDL_ttf.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 40;
constexpr int kPasses = 5;
constexpr int kLines = kRows * kPasses;
constexpr int kGlyphsPerLine = 50;
constexpr int kWidth = 1024;
constexpr int kHeight = 1200;
constexpr int kLineStep = 29;
constexpr int kPassStepX = 37;
constexpr int kPassStepY = 5;
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kPoints = 18; // 24 pixels at 96 dots per inch

// The lines: Latin and Cyrillic letters, no spaces, so that every character is a drawn glyph; each line its own.
std::vector<std::string> MakeLines()
{
    const char* alphabet = "TheQuickBrownFoxJumpsOverTheLazyDog"
                           "ПриветМирЁжикВСъешьЖеЩёЭтихМягкихФранцузскихБулок";
    std::u32string letters;
    for (const char* c = alphabet; *c;)
        letters += char32_t(UTF8_ReadChar(&c));
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i) {
        std::string line;
        for (int k = 0; k < kGlyphsPerLine; ++k) {
            char bytes[4];
            line.append(bytes, size_t(UTF8_EncodeChar(bytes, uint32_t(letters[size_t(i * 7 + k) % letters.size()]))));
        }
        lines.push_back(line);
    }
    return lines;
}

// Where line i starts: row i mod 40 of pass i / 40.
int LineX(int i)
{
    return (i / kRows) * kPassStepX;
}

int LineY(int i)
{
    return (i % kRows) * kLineStep + (i / kRows) * kPassStepY;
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
    Engine() : m_lines(MakeLines())
    {
        m_ready = BenchRenderer_Start(kWidth, kHeight);
        Font_InitFreeType();
        m_font = Font_AddFile("DejaVuSans", float(kPoints), false, false, 0, 0xFFFF);
        m_ready = m_ready && m_font >= 0;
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
        for (int i = 0; i < kLines; ++i)
            GR_Text_Draw(float(LineX(i)), float(LineY(i)), m_lines[size_t(i)].c_str(), -1, -1);
    }

    int32_t Width(size_t line) { return GR_Text_Width(m_lines[line].c_str(), -1, -1, 0); }

private:
    bool m_ready = false;
    int32_t m_font = -1;
    std::vector<std::string> m_lines;
};

// --- SDL2_ttf lines, cached as textures, through SDL2's renderer

class SDLSide {
public:
    SDLSide() : m_peer(kWidth, kHeight)
    {
        if (!m_peer.Error().empty())
            return;
        if (TTF_Init() != 0) {
            m_error = std::string("SDL2_ttf did not start: ") + TTF_GetError();
            return;
        }
        m_ttf = true;
        m_font = TTF_OpenFontDPI(kFontFile, kPoints, 96, 96);
        if (!m_font) {
            m_error = std::string("SDL2_ttf cannot open the font: ") + TTF_GetError();
            return;
        }
        TTF_SetFontKerning(m_font, 1);
        for (const std::string& text : MakeLines()) {
            Line line;
            SDL_Surface* surface = TTF_RenderUTF8_Blended(m_font, text.c_str(), SDL_Color{255, 255, 255, 255});
            if (!surface) {
                m_error = std::string("SDL2_ttf cannot render a line: ") + TTF_GetError();
                return;
            }
            line.texture = SDL_CreateTextureFromSurface(m_peer.Renderer(), surface);
            line.width = surface->w;
            line.height = surface->h;
            SDL_FreeSurface(surface);
            line.advance = Advance(text);
            m_lines.push_back(line);
        }
    }

    ~SDLSide()
    {
        if (m_font)
            TTF_CloseFont(m_font);
        if (m_ttf)
            TTF_Quit();
    }

    const std::string& Error() const { return m_peer.Error().empty() ? m_error : m_peer.Error(); }
    BenchSDLPeer& Peer() { return m_peer; }

    void Draw()
    {
        m_peer.ClearBlack();
        for (int i = 0; i < kLines; ++i) {
            const Line& line = m_lines[size_t(i)];
            const SDL_Rect area{LineX(i), LineY(i), line.width, line.height};
            SDL_RenderCopy(m_peer.Renderer(), line.texture, nullptr, &area);
        }
    }

    int32_t Width(size_t line) const { return m_lines[line].advance; }

private:
    // The width SDL2_ttf's glyph metrics and kerning give the line (its rendering shapes the line on its own).
    int Advance(const std::string& text) const
    {
        int pen = 0;
        uint32_t previous = 0;
        for (const char* c = text.c_str(); *c;) {
            const uint32_t glyph = UTF8_ReadChar(&c);
            int minX, maxX, minY, maxY, advance = 0;
            TTF_GlyphMetrics32(m_font, glyph, &minX, &maxX, &minY, &maxY, &advance);
            if (previous)
                pen += TTF_GetFontKerningSizeGlyphs32(m_font, previous, glyph);
            pen += advance;
            previous = glyph;
        }
        return pen;
    }

    struct Line {
        SDL_Texture* texture = nullptr;
        int width = 0, height = 0, advance = 0;
    };

    BenchSDLPeer m_peer;
    std::string m_error;
    bool m_ttf = false;
    TTF_Font* m_font = nullptr;
    std::vector<Line> m_lines;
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
        engine = BenchRenderer_Read(kWidth, kHeight);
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
        sdl = side.Peer().Read(kWidth, kHeight);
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
    engine.Draw(); // the glyph cache warm
    End_Frame(true);
    for (auto _ : state) {
        engine.Draw();
        End_Frame(true);
        benchmark::DoNotOptimize(BenchRenderer_Read(1, 1));
    }
}

void BM_SDLText(benchmark::State& state)
{
    SDLSide sdl;
    if (!sdl.Error().empty()) {
        state.SkipWithError(sdl.Error().c_str());
        return;
    }
    for (auto _ : state) {
        sdl.Draw();
        SDL_RenderPresent(sdl.Peer().Renderer());
        benchmark::DoNotOptimize(sdl.Peer().Read(1, 1));
    }
}

BENCHMARK(BM_EngineText)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_SDLText)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return Bench_DrawingMain(argc, argv, "bench_text", SameText, "the two sides drew different text",
                             {{"10000 glyphs a frame / SDL2_ttf cached lines, SDL2 batched",
                               "BM_EngineText/process_time/real_time", "BM_SDLText/process_time/real_time"}});
}
