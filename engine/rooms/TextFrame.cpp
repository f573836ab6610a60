#include "rooms/TextFrame.h"

#include "assets/GR_Text.h"
#include "render/GPU_Builtins.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/GR_DrawState.h"
#include "render/RenderStateManager.h"

#include <deque>
#include <optional>

const uint32_t RenderStateBlock::kStates[kEntryCount] = {
    kRS_StencilRef,        kRS_StencilEnable,   kRS_StencilFunc, kRS_StencilPass, kRS_ColourWriteEnable,
    kRS_ZWriteEnable,      kRS_AlphaTestEnable, kRS_AlphaRef,    kRS_AlphaFunc,
};

void RenderStateBlock::Apply() const
{
    for (int32_t i = 0; i < kEntryCount; ++i) {
        if (values[i] != kRenderStateUnset)
            RenderStateManager::SetRenderState(kStates[i], values[i]);
    }
}

namespace {

using Block = RenderStateBlock;

// Comparison functions and stencil operations as the render states number them.
constexpr uint32_t kCmpEqual = 3, kCmpLessEqual = 4, kCmpGreater = 5;
constexpr uint32_t kOpZero = 2, kOpReplace = 3, kOpIncrementWrap = 7;

struct ClipState {
    std::deque<Block> stack;
    Block saved; // the nine states as they were when the outermost clip opened
};

ClipState& Clips()
{
    static ClipState state;
    return state;
}

void Set(Block::Entry entry, uint32_t value)
{
    RenderStateManager::SetRenderState(Block::kStates[entry], value);
}

uint32_t Saved(Block::Entry entry)
{
    return Clips().saved.values[entry];
}

// The alpha test that lets the frame quad through: on, passing alpha above 0. Only when the game had it off.
void PassOpaqueAlpha()
{
    if (Saved(Block::kAlphaTestEnable) != 0)
        return;
    Set(Block::kAlphaTestEnable, 1);
    Set(Block::kAlphaTestRef, 0);
    Set(Block::kAlphaTestFunc, kCmpGreater);
}

// The frame's quad into the stencil, drawn at once: its corners one pixel beyond the frame's size, so a frame of
// -1 x -1 has no area.
void DrawFrameQuad(float width, float height)
{
    const float z = GR_GetDrawDepth();
    const float right = width + 1, bottom = height + 1;
    auto* v = static_cast<VertexPC*>(GR_Batch_Alloc(kPrimTriangleStrip, g_Display.whiteTexture, kFormatPC, 4));
    v[0] = {0, 0, z, 0xFFFFFFFF};
    v[1] = {0, bottom, z, 0xFFFFFFFF};
    v[2] = {right, 0, z, 0xFFFFFFFF};
    v[3] = {right, bottom, z, 0xFFFFFFFF};
    GR_Batch_Flush();
}

// The font, draw colour and alpha of the text for as long as it lives; those before it afterwards.
class TextStyleScope {
public:
    TextStyleScope(int32_t font, uint32_t colour, float alpha)
        : m_font(GR_Text_GetFont()), m_colour(GR_GetDrawState().colour), m_alpha(GR_GetDrawState().alpha)
    {
        GR_Text_SetFont(font);
        GR_Draw_SetColour(colour);
        GR_Draw_SetAlpha(alpha);
    }
    ~TextStyleScope()
    {
        GR_Text_SetFont(m_font);
        GR_GetDrawState().colour = m_colour;
        GR_GetDrawState().alpha = m_alpha;
    }
    TextStyleScope(const TextStyleScope&) = delete;
    TextStyleScope& operator=(const TextStyleScope&) = delete;

private:
    int32_t m_font;
    uint32_t m_colour;
    int32_t m_alpha;
};

} // namespace

TextFrameClip::TextFrameClip(float frameWidth, float frameHeight) : m_width(frameWidth), m_height(frameHeight)
{
    ClipState& clips = Clips();
    const auto open = uint32_t(clips.stack.size());
    if (open == 0) {
        for (int32_t i = 0; i < Block::kEntryCount; ++i)
            clips.saved.values[i] = RenderStateManager::GetRenderState(Block::kStates[i]);
        Set(Block::kStencilEnable, 1);
    }
    Block mark;
    mark.values[Block::kStencilRef] = open + 1;
    mark.values[Block::kStencilFunc] = kCmpGreater;
    mark.values[Block::kStencilPass] = kOpReplace;
    mark.values[Block::kColourWriteEnable] = 0;
    mark.values[Block::kZWriteEnable] = 0;
    mark.Apply();
    clips.stack.push_back(mark);
    PassOpaqueAlpha();
    DrawFrameQuad(m_width, m_height);

    // The text: drawn where the mark stands, raising the stencil where it draws. Nested clips keep colour and depth
    // writes off and draw only where every enclosing frame marked.
    const bool outermost = clips.stack.size() < 2;
    Set(Block::kStencilPass, kOpIncrementWrap);
    Set(Block::kStencilFunc, outermost ? kCmpLessEqual : kCmpEqual);
    Set(Block::kColourWriteEnable, outermost ? Saved(Block::kColourWriteEnable) : 0);
    Set(Block::kZWriteEnable, outermost ? Saved(Block::kZWriteEnable) : 0);
    if (Saved(Block::kAlphaTestEnable) == 0) {
        Set(Block::kAlphaTestEnable, 0);
        Set(Block::kAlphaTestRef, Saved(Block::kAlphaTestRef));
        Set(Block::kAlphaTestFunc, Saved(Block::kAlphaTestFunc));
    }
}

TextFrameClip::~TextFrameClip()
{
    ClipState& clips = Clips();
    PassOpaqueAlpha();
    // Unmarks the frame pixels the text left at the mark.
    Set(Block::kStencilPass, kOpZero);
    Set(Block::kStencilFunc, kCmpEqual);
    Set(Block::kColourWriteEnable, 0);
    Set(Block::kZWriteEnable, 0);
    DrawFrameQuad(m_width, m_height);
    // The first block comes off, not the last: with one clip open at a time they are the same.
    const Block first = clips.stack.front();
    clips.stack.pop_front();
    first.Apply();
    if (clips.stack.empty())
        clips.saved.Apply();
}

int32_t TextFrame_ClipDepth()
{
    return int32_t(Clips().stack.size());
}

void TextFrame_Draw(const char* text, int32_t font, uint32_t colour, float alpha, float frameWidth, float frameHeight,
                    uint32_t align, bool wrap, int32_t wrapMode, float charSpacing, float lineSpacing,
                    float paragraphSpacing, const FontEffectParams* effects, bool flag)
{
    TextStyleScope style(font, colour, alpha);
    GR_Text_EnsureFont();
    TStringList lines;
    float width = 0, height = 0;
    GR_Text_LayoutLines(text, &lines, int32_t(frameWidth), int32_t(frameHeight), int32_t(align), wrap, wrapMode,
                        charSpacing, lineSpacing, paragraphSpacing, &width, &height);
    std::optional<TextFrameClip> clip;
    if (wrap && (width > frameWidth + 2 || height > frameHeight + 2))
        clip.emplace(frameWidth, frameHeight);
    GR_Text_DrawWithEffects(0, 0, &lines, charSpacing, effects, flag);
}
