/*
 * Breaks text into lines and draws or measures them in the current font. There are two separate
 * paths: GR_Text_SplitLines cuts the decoded text in place for the plain draw and size calls,
 * while GR_Text_LayoutLines builds lines with offsets, widths and gaps, which
 * GR_Text_DrawWithEffects draws later. Both fill a TStringList whose lines are start indexes into
 * one shared buffer of zero-terminated code points. The font and alignments sit in g_text, and
 * GR_Text_EnsureFont must supply the font for each operation, since a font can vanish between
 * calls. Several functions keep a static line list, so they are neither reentrant nor thread-safe.
 */
#include "assets/GR_Text.h"

#include "assets/CFontTQ.h"
#include "assets/CSprite.h"
#include "assets/Font_Main.h"
#include "assets/Font_SDF.h"
#include "core/Console.h"
#include "core/UTF8.h"
#include "render/GR_DrawState.h"
#include "script/Code_StackTrace.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Declared early because Splitter needs it; the definition stands further down in the same unnamed
// namespace.
bool Text_IsSpace(uint32_t c);

constexpr uint32_t kCR = 13, kLF = 10, kSpace = 32;
// Stands for "no wrapping": a negative width is turned into it, and a caller passing exactly this
// width gets no wrapping either.
constexpr int32_t kNoWrap = 10000000;
constexpr int32_t kUnbounded = 0x7FFFFFFF;
constexpr float kPi = 3.1415927f;

// A font of -1 means the built-in default, which is made on first need and owned here. active is
// the font GR_Text_EnsureFont returned last and is not owned.
struct TextState {
    int32_t font = -1;
    int32_t hAlign = 0;
    int32_t vAlign = 0;
    CFontTQ* defaultFont = nullptr;
    CFontTQ* active = nullptr;
};

TextState g_text;

int32_t Alignment(int32_t value)
{
    // Anything but 1 (middle) and 2 (right or bottom) falls back to 0, so the drawing code need
    // not expect other values.
    return value == 1 || value == 2 ? value : 0;
}

bool IsBreak(uint32_t c)
{
    return c == kCR || c == kLF;
}

// The text decoded into the list's buffer: n code points, room for `room` in all, and a terminating 0.
uint32_t Decode(const char* text, std::vector<uint32_t>* buffer, bool doubled)
{
    const auto n = uint32_t(UTF8_Length(text));
    // The zero fill supplies the terminator after the last code point, which the scanning loops
    // rely on to stop.
    buffer->assign(size_t(doubled ? 2 * n : n) + 1, 0);
    for (uint32_t i = 0; i < n; ++i)
        (*buffer)[i] = UTF8_ReadChar(&text);
    return n;
}

std::string CallstackText()
{
    std::string text;
    for (const std::string& frame : ScriptStackFrame_Texts())
        text += frame + "\n";
    return text;
}

// --- Splitting (one line at a time; `start` and `p` index the buffer)

struct Splitter {
    TStringList* list;
    CFontTQ* font;
    int32_t width;
    bool wrap;
    uint32_t n;
    uint32_t lastBreak = 0; // the break (CR or LF) that ended the line before; 0 for another end

    // Index n is valid and holds the terminating 0.
    uint32_t& At(uint32_t i) { return list->buffer[i]; }

    // Only the start is kept; the line ends at the 0 that EndAt writes into the shared buffer.
    void AddLine(uint32_t start) { list->lines.push_back({start, 0, 0, 0, 0, false, 0}); }

    // Ends the line from start at p (its code point becomes 0, after spaces before it were cut when asked); the
    // next line starts after it.
    void EndAt(uint32_t start, uint32_t p, bool cutSpaces)
    {
        // Has to be read before the code point is overwritten with 0 below.
        lastBreak = IsBreak(At(p)) ? At(p) : 0;
        uint32_t end = p;
        // For "ab  cd" broken at index 3, end moves back to 2, so the line reads "ab". The start
        // bound keeps a line of nothing but spaces from reaching into the line before.
        while (cutSpaces && end > start && Text_IsSpace(At(end - 1)))
            --end;
        At(end) = 0;
        At(p) = 0;
        AddLine(start);
    }

    // Passes what fits; sum receives the passed width in the font's units.
    uint32_t Pass(uint32_t p, int64_t* sum)
    {
        // Without wrapping only a break or the end of the text stops the line, and sum is left
        // untouched.
        if (!wrap) {
            while (At(p) && !IsBreak(At(p)))
                ++p;
            return p;
        }
        // Spaces at the head of the line are passed in a loop of their own, and previous is reset
        // after it, so the first word is not kerned against a space. -1 means no glyph before.
        int32_t previous = -1;
        while (At(p) == kSpace && *sum < width) {
            *sum += font->GetKernedShift(previous, kSpace);
            previous = int32_t(kSpace);
            ++p;
        }
        previous = -1;
        // The width is tested before a code point is added, so the last one passed may stick out.
        // At 10 units a glyph and width 25, three are passed with sum 30, and WrappedEnd takes the
        // third back.
        while (At(p) && !IsBreak(At(p)) && *sum < width) {
            *sum += font->GetKernedShift(previous, At(p));
            previous = int32_t(At(p));
            ++p;
        }
        return p;
    }

    // Where a wrapped line breaks before p: at the last space after start, else after the word at p.
    uint32_t WordBreak(uint32_t start, uint32_t p)
    {
        // Looks from p - 1 down to start + 1. The start itself is left out, because a break there
        // would give an empty line.
        for (uint32_t k = p; k-- > start + 1;) {
            if (Text_IsSpace(At(k)))
                return k;
        }
        // With no space to break at, the word stays whole and the line runs wider than asked. The
        // loop ends at the latest at the terminator, because Text_IsSpace counts 0 as a space.
        while (!Text_IsSpace(At(p)))
            ++p;
        return p;
    }

    // False when splitting stops (nothing fits).
    bool WrappedEnd(const char* text, uint32_t* start, uint32_t p, int64_t sum)
    {
        // Cannot step before start: sum exceeds the width only after at least one code point was
        // passed.
        if (sum > width)
            --p;
        const bool atBreak = IsBreak(At(p));
        // Not even the first code point fits. Going on would never advance, so splitting stops and
        // the rest of the text is dropped; lines already found stay in the list.
        if (!atBreak && p == *start) {
            g_ReleaseConsole.Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text, width,
                                    CallstackText().c_str());
            return false;
        }
        // At p == n the rest of the text fits, and on a space the line can end right there;
        // otherwise p stands inside a word and has to move to its edge.
        if (!atBreak && p < n && !Text_IsSpace(At(p)))
            p = WordBreak(*start, p);
        // Spaces before a wrap are cut, those before a CR or LF are kept. The code point at p is
        // used up in both cases.
        EndAt(*start, p, !atBreak);
        *start = p + 1;
        return true;
    }

    void Run(const char* text)
    {
        uint32_t start = 0;
        // A break at the very end adds no empty line: "a LF" gives one line, because start has
        // then reached n.
        while (start < n) {
            int64_t sum = 0;
            const uint32_t p = Pass(start, &sum);
            // A CR LF or LF CR pair is one break: an empty line at a break of the other kind is none.
            if (p == start && IsBreak(At(p)) && lastBreak != 0 && lastBreak != At(p)) {
                // lastBreak is left as it is, so the next pair still works: "a CR LF CR LF b"
                // gives "a", one empty line and "b".
                ++start;
                continue;
            }
            if (!wrap) {
                EndAt(start, p, false);
                start = p + 1;
            } else if (!WrappedEnd(text, &start, p, sum)) {
                return;
            }
        }
    }
};

int32_t Step(const CFontTQ* font, int32_t separation)
{
    // A negative separation asks for the font's own line height; 0 is taken literally and puts the
    // lines on top of each other.
    return separation < 0 ? font->LineHeight() : separation;
}

int32_t HAlignOffset(CFontTQ* font, const uint32_t* line)
{
    // The offset is in whole pixels, and halving drops the fraction towards zero: a width of 15
    // gives -7.
    switch (g_text.hAlign) {
    case 1:
        return font->TextWidth(line, 0.0f) / -2;
    case 2:
        return -font->TextWidth(line, 0.0f);
    default:
        return 0;
    }
}

// Runs the passes of one text: the drop-shadow pass first when the font asks for one, then the main pass, each
// bracketed by the SDF shader state of an SDF font. draw(shadow) draws the lines of a pass.
template <typename Pass>
void RunPasses(CFontTQ* font, const FontEffectParams* effects, Pass draw)
{
    const bool shadow = Font_EffectsActive(font, effects);
    // Pass 0 is the shadow and pass 1 the text, so the text lands on top; without active effects
    // the loop starts at 1.
    for (int pass = shadow ? 0 : 1; pass < 2; ++pass) {
        if (font->IsSDF())
            Font_SDF_BeginDraw(font, pass == 0, effects);
        draw(pass == 0);
        if (font->IsSDF())
            Font_SDF_EndDraw();
    }
}

const FontEffectParams& EffectsOf(const CFontTQ* font, const FontEffectParams* effects)
{
    // Null selects the font's own effects. The result is a reference, so the font or the caller's
    // struct must outlive its use.
    return effects ? *effects : font->effects;
}

void DrawLines(float x, float y, const char* text, int32_t separation, int32_t width, bool gradient, uint32_t c1,
               uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    static TStringList lines;
    CFontTQ* font = GR_Text_EnsureFont();
    GR_Text_SplitLines(text, width, &lines);
    const int32_t n = lines.Count();
    const int32_t height = font->LineHeight(), step = Step(font, separation);
    // Gradient text is aligned by n whole steps, plain text by one line height plus n - 1 steps.
    // With height 20, step 24 and 3 lines, middle alignment moves a gradient up by 36 and plain
    // text by 10 + 24 = 34.
    if (gradient) {
        if (g_text.vAlign == 1)
            y -= float(step * n / 2);
        else if (g_text.vAlign == 2)
            y -= float(step * n);
    } else if (g_text.vAlign == 1) {
        // Both halves are taken as integers before the conversion, so the shift is a whole number
        // of pixels.
        y -= float(height / 2);
        y -= float(step * (n - 1) / 2);
    } else if (g_text.vAlign == 2) {
        y -= float(height);
        y -= float(step * (n - 1));
    }
    const uint32_t colour = GR_Draw_GetColour();
    const float drawAlpha = GR_Draw_GetAlpha();
    RunPasses(font, nullptr, [&](bool shadow) {
        const float dx = shadow ? font->effects.dropShadowOffsetX : 0.0f;
        const float dy = shadow ? font->effects.dropShadowOffsetY : 0.0f;
        float lineY = y;
        for (const TStringLine& line : lines.lines) {
            const uint32_t* chars = lines.Text(line);
            // An empty line draws nothing but still moves lineY on by a step.
            if (*chars) {
                const float lineX = x + float(HAlignOffset(font, chars)) + dx;
                if (gradient)
                    font->DrawColour(lineX, lineY + dy, chars, c1, c2, c3, c4, alpha);
                else
                    font->Draw(lineX, lineY + dy, chars, colour, drawAlpha);
            }
            lineY += float(step);
        }
    });
}

void DrawLinesTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xScale,
                          float yScale, float angle, bool gradient, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, float alpha)
{
    static TStringList lines;
    CFontTQ* font = GR_Text_EnsureFont();
    GR_Text_SplitLines(text, width, &lines);
    const auto n = float(lines.Count());
    const float a = angle * kPi / 180.0f, s = std::sin(a), c = std::cos(a);
    const auto step = float(Step(font, separation));
    // One step down the rotated block. At 90 degrees with a step of 20 and scale 1 this is (20,
    // 0): the text runs up the screen and each further line stands to the right of the one before.
    const float stepX = s * yScale * step, stepY = c * yScale * step;
    // The block counts as n full steps high, and x and y move back along the same downward
    // direction the lines advance in.
    if (g_text.vAlign == 1) {
        x -= n * s * yScale * step * 0.5f;
        y -= n * c * yScale * step * 0.5f;
    } else if (g_text.vAlign == 2) {
        x -= n * s * yScale * step;
        y -= n * c * yScale * step;
    }
    // The glyph scale includes the font's own scale; the alignment below multiplies TextWidth by
    // xScale alone.
    const float sx = xScale * font->scaleX, sy = yScale * font->scaleY;
    const uint32_t colour = GR_Draw_GetColour();
    const float drawAlpha = GR_Draw_GetAlpha();
    RunPasses(font, nullptr, [&](bool shadow) {
        const float dx = shadow ? sx * font->effects.dropShadowOffsetX : 0.0f;
        const float dy = shadow ? sy * font->effects.dropShadowOffsetY : 0.0f;
        // The shadow offset turns with the text: dx runs along the writing direction (c, -s) and
        // dy along the line direction (s, c).
        const float startX = x + dx * c + dy * s, startY = y - dx * s + dy * c;
        for (int32_t i = 0; i < lines.Count(); ++i) {
            const uint32_t* chars = lines.Text(lines.lines[size_t(i)]);
            const float lineWidth = float(font->TextWidth(chars, 0.0f));
            // A shift along the writing direction, kept as a fraction, unlike the whole pixels of
            // HAlignOffset.
            const float o = g_text.hAlign == 1   ? -lineWidth * xScale * 0.5f
                            : g_text.hAlign == 2 ? -lineWidth * xScale
                                                 : 0.0f;
            const float lineX = startX + float(i) * stepX + o * c, lineY = startY + float(i) * stepY - o * s;
            if (gradient)
                font->DrawTransformedColour(lineX, lineY, chars, sx, sy, angle, c1, c2, c3, c4, alpha);
            else
                font->DrawTransformed(lineX, lineY, chars, sx, sy, angle, colour, drawAlpha);
        }
    });
}

// --- Frame layout

struct Paragraph {
    uint32_t start, length; // in the decoded text
};

std::vector<Paragraph> Paragraphs(std::vector<uint32_t>& text, uint32_t n)
{
    std::vector<Paragraph> paragraphs;
    uint32_t start = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (!IsBreak(text[i]))
            continue;
        // Kept before i may move on to the second half of a CR LF pair, so the length leaves out
        // both break characters. For "a CR LF b" the paragraphs are {0, 1} and {3, 1}.
        const uint32_t end = i;
        if (i + 1 < n && IsBreak(text[i + 1]) && text[i + 1] != text[i])
            text[++i] = 0;
        // The 0 matters to Unframed, which measures from the paragraph's start without passing a
        // length.
        text[end] = 0;
        paragraphs.push_back({start, end - start});
        start = i + 1;
    }
    // Text after the last break forms a paragraph; a break at the very end does not open another
    // one.
    if (start < n)
        paragraphs.push_back({start, n - start});
    return paragraphs;
}

// Working state for one text. y is the top of the next line and runs on from paragraph to
// paragraph; text is a reference, so the decoded vector must outlive the layout.
struct Layout {
    TStringList* list;
    CFontTQ* font;
    const std::vector<uint32_t>& text; // the decoded text
    int32_t frameWidth;
    int32_t breakWords;
    // space is the advance of a space with charSpacing already in it.
    float charSpacing, lineStep, space;
    float y = 0.0f;
    float widest = 0.0f;

    // A line of the given code points (written into the list's buffer with a terminating 0).
    void AddLine(const std::vector<uint32_t>& chars, float width, int32_t words)
    {
        // An index and not a pointer, because the buffer may move as later lines are appended.
        const auto start = uint32_t(list->buffer.size());
        list->buffer.insert(list->buffer.end(), chars.begin(), chars.end());
        list->buffer.push_back(0);
        list->lines.push_back({start, 0.0f, y, 0.0f, width, false, words});
        widest = std::max(widest, width);
    }

    float Measure(const std::vector<uint32_t>& chars)
    {
        return font->TextWidthSpaced(chars.data(), int32_t(chars.size()), charSpacing);
    }

    void Unframed(const Paragraph& paragraph)
    {
        const float width = float(font->TextWidth(text.data() + paragraph.start, charSpacing));
        // The word count of 0 keeps justification away from unframed lines. An empty paragraph
        // still gives an empty line here, unlike in Framed.
        AddLine(std::vector<uint32_t>(text.begin() + paragraph.start, text.begin() + paragraph.start +
                                      paragraph.length), width, 0);
        y += lineStep;
    }

    // Pieces of a word wider than the frame: every piece but the last becomes a line; the last is returned.
    std::vector<uint32_t> CutWord(const uint32_t* word, uint32_t length, float* lastWidth)
    {
        std::vector<uint32_t> piece;
        int64_t pieceWidth = 0;
        int32_t previous = -1;
        for (uint32_t i = 0; i < length; ++i) {
            // A script's spacing or scale can be anything, NaN included: the shift saturates.
            const int64_t add =
                Sprite_ToInt(double(float(font->GetKernedShift(previous, word[i])) * font->scaleX + charSpacing));
            // The test for an empty piece guarantees progress: a glyph wider than the frame gets a
            // piece of its own instead of being retried forever. With frame width 25 and shifts of
            // 10, "abcde" gives the lines "ab" and "cd" and returns "e" with width 10.
            if (!piece.empty() && pieceWidth + add > frameWidth) {
                AddLine(piece, float(pieceWidth), 1);
                y += lineStep;
                piece.clear();
                pieceWidth = 0;
                previous = -1;
                // Repeats the same code point as the first of the next piece, now without kerning.
                // i is at least 1 here, since the piece was not empty.
                i -= 1;
                continue;
            }
            piece.push_back(word[i]);
            pieceWidth += add;
            previous = int32_t(word[i]);
        }
        *lastWidth = float(pieceWidth);
        return piece;
    }

    void Framed(const Paragraph& paragraph)
    {
        const uint32_t* p = text.data() + paragraph.start;
        const uint32_t* end = p + paragraph.length;
        // Leading spaces are dropped, so an indent made of spaces does not show in framed text.
        while (p < end && *p == kSpace)
            ++p;
        // A blank paragraph takes up the height of a line but adds none to the list.
        if (p == end) {
            y += lineStep;
            return;
        }
        std::vector<uint32_t> open;
        float openWidth = 0.0f;
        int32_t words = 0;
        while (p < end) {
            const uint32_t* word = p;
            while (p < end && *p != kSpace)
                ++p;
            const auto length = uint32_t(p - word);
            const float wordWidth = font->TextWidthSpaced(word, int32_t(length), charSpacing);
            if (openWidth + wordWidth + (words >= 1 ? space - charSpacing : 0.0f) <= float(frameWidth)) {
                if (words >= 1) {
                    open.push_back(kSpace);
                    openWidth += space;
                }
                open.insert(open.end(), word, p);
                openWidth += wordWidth;
                // From here on words stays at least 1, so the branches below that look at it know
                // there is an open line to finish first.
                ++words;
            } else if (wordWidth <= float(frameWidth) || breakWords != 1) {
                // The word goes to a new line whole, either because it fits there or because
                // cutting is off, in which case it may stick out of the frame.
                if (words >= 1) {
                    AddLine(open, openWidth, words);
                    y += lineStep;
                    open.assign(word, p);
                    openWidth = wordWidth;
                    words = 1;
                } else {
                    // Reached only with no line open, so the word alone is too wide for the frame;
                    // it becomes a finished line and nothing stays open.
                    AddLine(std::vector<uint32_t>(word, p), wordWidth, 1);
                    y += lineStep;
                }
            } else {
                if (words >= 1) {
                    AddLine(open, openWidth, words);
                    y += lineStep;
                }
                // The word's last piece stays open, so following words can join it on the same
                // line.
                open = CutWord(word, length, &openWidth);
                words = 1;
            }
            // A run of spaces after the word closes up to one.
            if (p < end && *p == kSpace) {
                while (p < end && *p == kSpace)
                    ++p;
                // Trailing spaces at the paragraph's end leave one space on the last line. Between
                // words nothing is added here, as the next word brings its own space.
                if (p == end && !open.empty())
                    open.push_back(kSpace);
            }
        }
        if (!open.empty()) {
            // Measured anew because openWidth does not include a trailing space added above.
            AddLine(open, Measure(open), words);
            y += lineStep;
        }
    }
};

void Align(TStringList* list, int32_t align, bool framed, float frameWidth, float frameHeight, float widest,
           float total)
{
    if (framed) {
        // The low byte of align is horizontal and the next one vertical: 0x0201 means centred at
        // the bottom. A text taller than the frame gets a negative shift and sticks out at the
        // top.
        const int32_t vertical = (align >> 8) & 0xFF;
        const float d = vertical == 1 ? (frameHeight - total) * 0.5f : vertical == 2 ? frameHeight - total : 0.0f;
        if (d != 0.0f) {
            for (TStringLine& line : list->lines)
                line.yOffset += d;
        }
    }
    // Without a frame the lines align against the widest of them, and the vertical part is
    // ignored.
    const float reference = framed ? frameWidth : widest;
    for (TStringLine& line : list->lines) {
        switch (align & 0xFF) {
        case 1:
            line.xOffset = (reference - line.width) * 0.5f;
            break;
        case 2:
            line.xOffset = reference - line.width;
            break;
        case 3:
            // Justifies by sharing the free width among the gaps: 300 - 270 over 4 words gives 10
            // for each of 3 gaps. A paragraph's last line stays at the left, and the test for more
            // than one word avoids a division by zero.
            if (!line.paragraphEnd && line.words > 1)
                line.gap = (reference - line.width) / float(line.words - 1);
            break;
        default:
            break;
        }
    }
}

void Measure(const char* text, int32_t fontIndex, int32_t frameWidth, bool framed, int32_t breakWords,
             float charSpacing, float lineSpacing, float paragraphSpacing, float* width, float* height)
{
    static TStringList lines;
    // The font argument is made current for the measurement only. Restoring through
    // GR_Text_SetFont also turns a saved font that no longer exists into -1.
    const int32_t saved = g_text.font;
    GR_Text_SetFont(fontIndex);
    GR_Text_EnsureFont();
    GR_Text_LayoutLines(text, &lines, frameWidth, kUnbounded, 0, framed, breakWords, charSpacing, lineSpacing,
                        paragraphSpacing, width, height);
    lines.Clear();
    GR_Text_SetFont(saved);
}

} // namespace

// --- State

void GR_Text_SetFont(int32_t font)
{
    // An index without a font selects the default, so GR_Text_GetFont then returns -1 and not the
    // index asked for.
    if (Font_Exists(font)) {
        g_text.font = font;
        return;
    }
    if (!g_text.defaultFont)
        g_text.defaultFont = new CFontTQ(g_BuiltinFontData);
    g_text.font = -1;
}

void GR_Text_SetHAlign(int32_t align)
{
    g_text.hAlign = Alignment(align);
}

void GR_Text_SetVAlign(int32_t align)
{
    g_text.vAlign = Alignment(align);
}

int32_t GR_Text_GetFont()
{
    return g_text.font;
}

int32_t GR_Text_GetHAlign()
{
    return g_text.hAlign;
}

int32_t GR_Text_GetVAlign()
{
    return g_text.vAlign;
}

CFontTQ* GR_Text_EnsureFont()
{
    // Checked on each call, as the font may have been deleted or replaced since GR_Text_SetFont.
    // The pointer returned is meant for the current operation and should not be stored.
    if (Font_Exists(g_text.font)) {
        g_text.active = Font_Data(g_text.font);
        return g_text.active;
    }
    if (!g_text.defaultFont)
        g_text.defaultFont = new CFontTQ(g_BuiltinFontData);
    g_text.active = g_text.defaultFont;
    return g_text.active;
}

namespace {

// The start state: no font, left and top, the default draw colour, opaque (the end of a game).
void GR_Text_Reset()
{
    g_text.font = -1;
    g_text.hAlign = g_text.vAlign = 0;
    g_text.active = nullptr;
    GR_Draw_SetColour(GR_GetDrawState().defaultColour);
    GR_Draw_SetAlpha(1.0f);
}

} // namespace

void GR_Text_Shutdown()
{
    // The default font is made again on next need, since the pointer goes back to null. The reset
    // must follow, because active may still point at the deleted font.
    delete g_text.defaultFont;
    g_text.defaultFont = nullptr;
    GR_Text_Reset();
}

namespace {

bool Text_IsSpace(uint32_t c)
{
    // 0 counts as a space so that WordBreak stops at the terminator.
    if (c == 0 || (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0x1680 || c == 0x180E)
        return true;
    // 0x2007, like 0xA0, is a no-break space and is left out, so a line does not wrap there.
    if ((c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200D))
        return true;
    return c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000;
}

} // namespace

void TStringList::Clear()
{
    buffer.clear();
    lines.clear();
}

void GR_Text_SplitLines(const char* text, int32_t width, TStringList* list)
{
    list->Clear();
    // Null and empty text both leave an empty list, so callers then see a count of 0.
    if (!text)
        return;
    const uint32_t n = Decode(text, &list->buffer, false);
    if (n == 0)
        return;
    if (width < 0)
        width = kNoWrap;
    Splitter splitter{list, GR_Text_EnsureFont(), width, width != kNoWrap, n};
    splitter.Run(text);
}

// The unnamed parameter has no influence: the line step does not change how wide a line is.
int32_t GR_Text_Width(const char* text, int32_t, int32_t width, float charSpacing)
{
    static TStringList lines;
    CFontTQ* font = GR_Text_EnsureFont();
    GR_Text_SplitLines(text, width, &lines);
    int32_t widest = 0;
    for (const TStringLine& line : lines.lines)
        widest = std::max(widest, font->TextWidth(lines.Text(line), charSpacing));
    return widest;
}

int32_t GR_Text_Height(const char* text, int32_t separation, int32_t width)
{
    static TStringList lines;
    CFontTQ* font = GR_Text_EnsureFont();
    GR_Text_SplitLines(text, width, &lines);
    const int32_t n = lines.Count();
    // The last line counts with its full height, not a step: 3 lines of height 20 with separation
    // 24 give 20 + 48 = 68.
    return n == 0 ? 0 : font->LineHeight() + Step(font, separation) * (n - 1);
}

void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width)
{
    // With gradient false the colours and alpha passed here are not used; the draw state supplies
    // them.
    DrawLines(x, y, text, separation, width, false, 0, 0, 0, 0, 0.0f);
}

void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    DrawLines(x, y, text, separation, width, true, c1, c2, c3, c4, alpha);
}

void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xScale,
                             float yScale, float angle)
{
    DrawLinesTransformed(x, y, text, separation, width, xScale, yScale, angle, false, 0, 0, 0, 0, 0.0f);
}

void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width,
                                   float xScale, float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                   uint32_t c4, float alpha)
{
    DrawLinesTransformed(x, y, text, separation, width, xScale, yScale, angle, true, c1, c2, c3, c4, alpha);
}

void GR_Text_LayoutLines(const char* text, TStringList* list, int32_t frameWidth, int32_t frameHeight, int32_t align,
                         bool framed, int32_t breakWords, float charSpacing, float lineSpacing, float paragraphSpacing,
                         float* widest, float* total)
{
    list->Clear();
    CFontTQ* font = GR_Text_EnsureFont();
    std::vector<uint32_t> decoded;
    const uint32_t n = text ? Decode(text, &decoded, false) : 0;
    const std::vector<Paragraph> paragraphs = Paragraphs(decoded, n);
    const float lineStep = float(font->lineHeight) + lineSpacing;
    Layout layout{list, font, decoded, frameWidth, breakWords, charSpacing, lineStep,
                  float(font->GetGlyphShift(kSpace)) * font->scaleX + charSpacing};
    for (const Paragraph& paragraph : paragraphs) {
        const size_t before = list->lines.size();
        if (framed)
            layout.Framed(paragraph);
        else
            layout.Unframed(paragraph);
        if (framed) {
            // A blank paragraph adds no line, and back() on a list that is still empty would be
            // undefined.
            if (list->lines.size() > before)
                list->lines.back().paragraphEnd = true;
            layout.y += paragraphSpacing;
        }
    }
    // Unframed text counts as one paragraph: just its last line is marked, and the spacing is
    // added once so that the subtraction below cancels it.
    if (!framed && !list->lines.empty()) {
        list->lines.back().paragraphEnd = true;
        layout.y += paragraphSpacing;
    }
    // Takes off the spacing after the last line. Two framed one-line paragraphs with line height
    // 20, line spacing 2 and paragraph spacing 10 end at y = 64, and 64 - 2 - 10 = 52 is the
    // height.
    const float height = layout.y - lineSpacing - paragraphSpacing;
    Align(list, align, framed, float(frameWidth), float(frameHeight), layout.widest, height);
    if (widest)
        *widest = layout.widest;
    if (total)
        *total = height;
}

void GR_Text_MeasureBox(const char* text, int32_t font, float charSpacing, float lineSpacing, float paragraphSpacing,
                        float* width, float* height)
{
    // Unframed layout does not look at the frame width, so the unbounded value is just a filler.
    Measure(text, font, kUnbounded, false, 0, charSpacing, lineSpacing, paragraphSpacing, width, height);
}

void GR_Text_MeasureFrame(const char* text, int32_t font, int32_t frameWidth, bool framed, int32_t breakWords,
                          float charSpacing, float lineSpacing, float paragraphSpacing, float* width, float* height)
{
    Measure(text, font, frameWidth, framed, breakWords, charSpacing, lineSpacing, paragraphSpacing, width, height);
}

void GR_Text_DrawWithEffects(float x, float y, const TStringList* list, float charSpacing,
                             const FontEffectParams* effects, bool ascenderAlign)
{
    if (!list)
        return;
    // The list does not record its font: the one current now must be the one it was laid out with,
    // or the stored offsets and gaps will not fit the glyphs.
    CFontTQ* font = GR_Text_EnsureFont();
    const uint32_t colour = GR_Draw_GetColour();
    const float alpha = GR_Draw_GetAlpha();
    RunPasses(font, effects, [&](bool shadow) {
        const FontEffectParams& p = EffectsOf(font, effects);
        // The offset is added to finished positions, so the shadow follows each line's alignment
        // unchanged.
        const float dx = shadow ? p.dropShadowOffsetX : 0.0f, dy = shadow ? p.dropShadowOffsetY : 0.0f;
        for (const TStringLine& line : list->lines) {
            const uint32_t* chars = list->Text(line);
            if (*chars)
                font->DrawWithEffects(x + line.xOffset + dx, y + line.yOffset + dy, chars, colour, alpha,
                                      charSpacing, line.gap, ascenderAlign);
        }
    });
}
