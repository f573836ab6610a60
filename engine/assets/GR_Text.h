// Text drawing and measuring with the current font: the text state (font, alignments), the splitting of a text into
// lines (at CR, LF and CR LF, and at word boundaries when a wrap width is given), the four drawers of draw_text and
// its relatives, the measuring of string_width and string_height, the frame layout of layer, UI and sequence text
// (paragraphs wrapped into a frame with character, line and paragraph spacing, alignment and justification), and
// the drop-shadow pass of fonts with SDF effects. Glyphs are drawn by the font (CFontTQ.h), one line at a time.
//
// Text is UTF-8, decoded once per draw or measurement into one buffer of 32-bit code points; lines are cut in that
// buffer with zeros and refer to it. White space (Text_IsSpace): 0, 9-13, 32, 0x85, 0x1680, 0x180E, 0x2000-0x2006,
// 0x2008-0x200D, 0x2028, 0x2029, 0x205F and 0x3000.
//
// The current font is a font index; -1, or an index whose font does not exist, draws with the built-in default
// font, made on first use and kept until GR_Text_Shutdown. Alignments other than 1 and 2 act as 0.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CFontTQ;
struct FontEffectParams;

// --- State
void GR_Text_SetFont(int32_t font);
// 0 left (top), 1 centre (middle), 2 right (bottom).
void GR_Text_SetHAlign(int32_t align);
void GR_Text_SetVAlign(int32_t align);
int32_t GR_Text_GetFont();
int32_t GR_Text_GetHAlign();
int32_t GR_Text_GetVAlign();
// The font drawing and measuring use from now on: the current font, else the built-in default font.
CFontTQ* GR_Text_EnsureFont();
// GR_Text_Reset, and the built-in default font destroyed (made again when next needed).
void GR_Text_Shutdown();

// --- Lines
struct TStringLine {
    uint32_t start;          // of the line's zero-terminated text in the list's buffer
    float xOffset, yOffset;  // the frame layout's place of the line
    float gap;               // the justification gap between words
    float width;
    bool paragraphEnd;
    int32_t words;
};

struct TStringList {
    std::vector<uint32_t> buffer;
    std::vector<TStringLine> lines;

    void Clear();
    int32_t Count() const { return int32_t(lines.size()); }
    const uint32_t* Text(const TStringLine& line) const { return buffer.data() + line.start; }
};

// The lines of a text; a negative width does not wrap. A wrap width too small for the first character of a line
// prints "string \"%s\" with width %d - unable to fit\ncallstack - %s\n" and ends the splitting there.
void GR_Text_SplitLines(const char* text, int32_t width, TStringList* list);

// --- Measuring (separation -1: the font's line height)
int32_t GR_Text_Width(const char* text, int32_t separation, int32_t width, float charSpacing);
int32_t GR_Text_Height(const char* text, int32_t separation, int32_t width);

// --- The draw_text drawers: the text split (and wrapped at width unless negative), lines separation apart,
// aligned about (x, y) by the current alignments, with the draw colour and alpha, or the gradient c1 (top-left),
// c2 (top-right), c3 (bottom-right), c4 (bottom-left) of each line at the alpha; transformed: scaled and rotated by
// angle degrees about (x, y).
void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width);
void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xScale,
                             float yScale, float angle);
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width,
                                   float xScale, float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                   uint32_t c4, float alpha);

// --- Frames
// Lays the text out with the active font: paragraphs at CR and LF; framed, words wrap at the frame width (with
// breakWords 1 a word wider than the frame is cut into frame-wide pieces); alignment: bits 0-7 horizontal (0 left,
// 1 centre, 2 right, 3 justified), bits 8-15 vertical (0 top, 1 middle, 2 bottom; framed only). Each line gets its
// place, width and word count; the widest line's width and the total height go to the outputs that are given.
void GR_Text_LayoutLines(const char* text, TStringList* list, int32_t frameWidth, int32_t frameHeight, int32_t align,
                         bool framed, int32_t breakWords, float charSpacing, float lineSpacing, float paragraphSpacing,
                         float* widest, float* total);
// The size of a text laid out unframed in a font (text elements, UI text, sequence text); the current font stays.
void GR_Text_MeasureBox(const char* text, int32_t font, float charSpacing, float lineSpacing, float paragraphSpacing,
                        float* width, float* height);
// The same in a frame of the given width (UI-layer text).
void GR_Text_MeasureFrame(const char* text, int32_t font, int32_t frameWidth, bool framed, int32_t breakWords,
                          float charSpacing, float lineSpacing, float paragraphSpacing, float* width, float* height);
// Draws laid-out lines at (x, y) plus each line's place with the active font, the draw colour and alpha, the
// character spacing and each line's justification gap; the effect settings (null: the font's own) decide the
// drop-shadow pass; ascenderAlign places lines by the font's ascender.
void GR_Text_DrawWithEffects(float x, float y, const TStringList* list, float charSpacing,
                             const FontEffectParams* effects, bool ascenderAlign);
