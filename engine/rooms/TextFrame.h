// Text frames: a text laid out in a frame whose top-left corner is the origin of the current world matrix, drawn
// with a font, colour and alpha of its own, and clipped to the frame by the stencil when it wraps and overflows the
// frame by more than 2 pixels. Text elements (Layer_Text.h) and the text tracks of sequences draw through here.
//
// The clip marks the frame in the stencil with a quad drawn without colour, draws the text where the stencil holds
// the mark, and unmarks the frame with the same quad; it changes nine render states (RenderStateBlock order) and
// sets them back when it closes. The states current when the outermost clip opened are kept in the saved-state
// block; each open clip pushes a block of its own onto the clip stack. A clip closes however the draw ends, an error
// raised inside it included, so the stack is empty between draws.
// Main thread only, inside the frame's drawing; the font, draw colour and alpha are the renderer's process-wide
// ones, set for the draw and put back after it.
#pragma once

#include <cstdint>

struct FontEffectParams;

// An entry of a RenderStateBlock that sets nothing.
constexpr uint32_t kRenderStateUnset = 0xCAFEBABE;

// Nine render-state values in a fixed order: stencilref, stencilenable, stencilfunc, stencilpass, colorwriteenable,
// zwriteenable, alphatestenable, alphatestref, alphatestfunc.
struct RenderStateBlock {
    enum Entry : int32_t {
        kStencilRef,
        kStencilEnable,
        kStencilFunc,
        kStencilPass,
        kColourWriteEnable,
        kZWriteEnable,
        kAlphaTestEnable,
        kAlphaTestRef,
        kAlphaTestFunc,
        kEntryCount,
    };
    // The render state of each entry.
    static const uint32_t kStates[kEntryCount];

    uint32_t values[kEntryCount] = {kRenderStateUnset, kRenderStateUnset, kRenderStateUnset,
                                    kRenderStateUnset, kRenderStateUnset, kRenderStateUnset,
                                    kRenderStateUnset, kRenderStateUnset, kRenderStateUnset};

    // Sets the render state of every entry that is not unset, in entry order.
    void Apply() const;
};

// The frame clip for as long as it lives: opened when made, closed when it goes, whatever ends its scope.
class TextFrameClip {
public:
    TextFrameClip(float frameWidth, float frameHeight);
    ~TextFrameClip();
    TextFrameClip(const TextFrameClip&) = delete;
    TextFrameClip& operator=(const TextFrameClip&) = delete;

private:
    float m_width;
    float m_height;
};

// The blocks of the open clips (0 between draws).
int32_t TextFrame_ClipDepth();

// The text laid out in a frame of trunc(frameWidth) x trunc(frameHeight) with the alignment word (bits 0-7
// horizontal, 8-15 vertical), wrapped at the frame width when wrap is set (wrapMode 1 also breaks words), and drawn
// at the world origin in the font (-1 or a missing font: the built-in one), colour and alpha. The effect settings
// (null: the font's own) and the flag go to the glyph drawing. The font, draw colour and alpha in use before are in
// use after, however the draw ends.
void TextFrame_Draw(const char* text, int32_t font, uint32_t colour, float alpha, float frameWidth, float frameHeight,
                    uint32_t align, bool wrap, int32_t wrapMode, float charSpacing, float lineSpacing,
                    float paragraphSpacing, const FontEffectParams* effects, bool flag);
