// Vector sprite drawing: an SWF-kind frame is a display list whose clip layers mask the placements above them
// through the stencil buffer (incremented while a clip is drawn, decremented when it ends, drawn where it equals the
// clip level); an SVG-kind frame is one shape. Each shape goes to VectorShape_Render with a fringe width that
// spans the anti-aliasing level in screen pixels along the shape's more magnified axis. The sampler addressing and
// stencil, colour-write and depth-write states are saved around the whole sprite and restored after it.
#include "assets/CSprite.h"

#include "assets/TexturePages.h"
#include "assets/VectorShape_Render.h"
#include "assets/VectorSprite.h"
#include "render/GPU_Builtins.h"
#include "render/GR_D3D.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_DrawState.h"
#include "render/RenderStateManager.h"
#include "render/Shader.h"
#include "render/StateManagerM.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One twip is a twentieth of a pixel, so 200 shape units become 10 pixels.
constexpr float kPixelsToTwips = 0.05f;
// With the half added in GradientSpace, a coordinate from -16384 to 16384 maps to 0 to 1: 16384 /
// 32768 + 0.5 = 1.
constexpr float kGradientScale = 1.0f / 32768.0f;
// Direct3D 11 comparison and stencil-operation numbers, as the render-state manager takes them.
constexpr uint32_t kCompareEqual = 3, kCompareAlways = 8;
constexpr uint32_t kStencilKeep = 1, kStencilIncrement = 7, kStencilDecrement = 8;

// The states a vector sprite changes, saved before and restored after it.
class SavedStates {
public:
    // Building the object takes the snapshot, so it has to exist before the first state change of
    // a draw. Both draw functions create it after their early returns, and a draw that is refused
    // touches no state.
    SavedStates()
    {
        for (size_t i = 0; i < std::size(kSampler); ++i)
            m_sampler[i] = RenderStateManager::GetSamplerState(0, kSampler[i]);
        for (size_t i = 0; i < std::size(kRender); ++i)
            m_render[i] = RenderStateManager::GetRenderState(kRender[i]);
    }
    // Restoring in the destructor covers each way out of the drawing scope, including the stencil
    // states left by the last clip.
    ~SavedStates()
    {
        for (size_t i = 0; i < std::size(kSampler); ++i)
            RenderStateManager::SetSamplerState(0, kSampler[i], m_sampler[i]);
        for (size_t i = 0; i < std::size(kRender); ++i)
            RenderStateManager::SetRenderState(kRender[i], m_render[i]);
    }
    // A copy would restore the same snapshot a second time, at the end of its own life, over
    // states set since then.
    SavedStates(const SavedStates&) = delete;
    SavedStates& operator=(const SavedStates&) = delete;

    // The indices 4 and 5 are positions in kRender; reordering that array means changing these two
    // as well.
    uint32_t ColourWrite() const { return m_render[4]; }
    uint32_t DepthWrite() const { return m_render[5]; }

private:
    static constexpr uint32_t kSampler[2] = {kSS_AddressU, kSS_AddressV};
    static constexpr uint32_t kRender[6] = {kRS_StencilRef,  kRS_StencilEnable,      kRS_StencilFunc,
                                            kRS_StencilPass, kRS_ColourWriteEnable, kRS_ZWriteEnable};
    uint32_t m_sampler[2];
    uint32_t m_render[6];
};

uint32_t ColourWord(uint32_t colour, float alpha)
{
    // An alpha of 0.5 gives 127.5 and is cut to 127, so white becomes 0x7FFFFFFF. NaN is caught
    // apart, because clamp would pass it through and its conversion to an integer is undefined.
    const float scaled = alpha * 255.0f;
    const int32_t byte = std::isnan(scaled) ? 0 : int32_t(std::clamp(scaled, 0.0f, 255.0f));
    return (colour & 0xFFFFFF) | (uint32_t(byte) << 24);
}




// translate(-origin), scale, rotate, translate(x, y), with the unit factor (twips or pixels) on origin and scale.
Matrix4 DrawMatrix(float unit, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                   float angle)
{
    Matrix4 rotation;
    Matrix_BuildRotationZ(&rotation, angle);
    // The origin is divided by the unit because the scale multiplies by it again: an origin of 10
    // pixels at 0.05 moves the shape by -200 twips, which scales back to -10 pixels. The origin
    // thus lands at 0, 0 before the rotation and ends up exactly at x, y.
    const Matrix4 placed = Matrix_Product(Matrix_Translation2D(-xOrigin / unit, -yOrigin / unit),
                                          Matrix_Scaling2D(xScale * unit, yScale * unit));
    return Matrix_Product(Matrix_Product(placed, rotation), Matrix_Translation2D(x, y));
}

Matrix4 GradientSpace()
{
    return Matrix_Product(Matrix_Scaling2D(kGradientScale, kGradientScale), Matrix_Translation2D(0.5f, 0.5f));
}

// The fringe width in shape units that spans `level` screen pixels along the more magnified axis.
float FringeWidth(const Matrix4& m, float level)
{
    // The shape's matrix is followed through world, view and projection, and three probe points,
    // the origin and one unit along each axis, show how long a shape unit is on screen.
    Matrix4 world, view, projection;
    GR_Matrix_Get(kMatrixWorld, &world);
    GR_Matrix_Get(kMatrixView, &view);
    GR_Matrix_Get(kMatrixProjection, &projection);
    const Matrix4 p = Matrix_Product(Matrix_Product(Matrix_Product(m, world), view), projection);
    // The probes sit at the current draw depth, which changes their screen distance when the
    // projection divides by a w that depends on z.
    const float z = GR_GetDrawDepth();
    const float width = float(g_Display.viewport[2]), height = float(g_Display.viewport[3]);
    auto project = [&](float x, float y, float* sx, float* sy) {
        // A row vector times the matrix, with the translation in elements 12 to 15. The division
        // by w falls back to 1 when w is zero.
        const float px = x * p.m[0] + y * p.m[4] + z * p.m[8] + p.m[12];
        const float py = x * p.m[1] + y * p.m[5] + z * p.m[9] + p.m[13];
        const float pw = x * p.m[3] + y * p.m[7] + z * p.m[11] + p.m[15];
        const float inv = pw != 0 ? 1.0f / pw : 1.0f;
        *sx = px * inv * width;
        *sy = py * inv * height;
    };
    float ox, oy, ax, ay, bx, by;
    project(0, 0, &ox, &oy);
    project(1, 0, &ax, &ay);
    project(0, 1, &bx, &by);
    const float lx = std::hypot(ax - ox, ay - oy), ly = std::hypot(bx - ox, by - oy);
    // Clip space spans two units across the viewport, while project multiplies by the full width
    // and height, so half the length is in pixels. On an 800 pixel wide viewport a step of 0.0025
    // gives 2, halved to 1 pixel.
    const float r = 0.5f * std::max(lx, ly);
    // At 4 pixels per shape unit and a level of 2 the fringe is 0.5 units. A shape collapsed to
    // nothing has r = 0 and takes the level itself, which avoids the division by zero.
    return (r > 0 ? 1.0f / r : 1.0f) * level;
}

// The texture of untextured parts: the sprite's first page entry, else the white page.
struct PlainTexture {
    GPUTexture* texture = nullptr;
    float u = 0, v = 0;
    bool textured = false;
};

PlainTexture UntexturedSource(const CSprite& sprite)
{
    PlainTexture out;
    // Frame 0 is asked for whatever frame is being drawn. Without an entry, or without a loaded
    // page, the white texture is used at u = v = 0.
    const TexturePageEntry* entry = sprite.FrameEntry(0);
    if (!entry) {
        out.texture = g_Display.whiteTexture;
        return out;
    }
    const TexturePage* page = GR_Texture_Get(entry->page, false, false, false, false);
    if (!page || !page->texture) {
        out.texture = g_Display.whiteTexture;
        return out;
    }
    out.texture = page->texture;
    // The coordinates are those of the entry's top left corner on its page: x = 64 on a 256 wide
    // texture gives 0.25. The tests on the size guard the division.
    out.u = page->texture->width > 0 ? float(entry->x) / float(page->texture->width) : 0;
    out.v = page->texture->height > 0 ? float(entry->y) / float(page->texture->height) : 0;
    // The part counts as textured only while a shader is current; the texture and coordinates are
    // handed over either way.
    out.textured = Shader_Current() != nullptr;
    return out;
}

// A render call of the shape placed by m, with the fringe at the anti-aliasing level when on; no colour transform.
VectorRenderCall RenderCall(const CSprite& sprite, const VectorShape& shape, const Matrix4& m,
                            const Matrix4& gradient, uint32_t colour, bool fringe, float level)
{
    // The colour transform is not set here; DrawSWFObject and DrawSVGShape each fill it in before
    // they render. The call holds pointers to the sprite and shape, which must outlive it.
    VectorRenderCall call{};
    call.sprite = &sprite;
    call.shape = &shape;
    call.m = m;
    call.fringe = fringe;
    // The projection work is skipped when no fringe is asked for, and the width is then a plain 1.
    call.fringeWidth = fringe ? FringeWidth(m, level) : 1.0f;
    const PlainTexture plain = UntexturedSource(sprite);
    call.textured = plain.textured;
    call.texture = plain.texture;
    call.u = plain.u;
    call.v = plain.v;
    call.gradient = gradient;
    call.colour = colour;
    return call;
}

int32_t Wrap(int32_t frame, int32_t count)
{
    // The remainder keeps the sign of the frame: -1 of 4 frames gives -1 and becomes 3. The count
    // must not be zero, which DrawSWF ensures by leaving on an empty timeline.
    int32_t wrapped = frame % count;
    return wrapped < 0 ? wrapped + count : wrapped;
}

} // namespace

void CSprite::DrawSWFObject(const SWFPlacement& placement, const Matrix4& s, const Matrix4& gradient,
                            uint32_t colour, bool fringe) const
{
    // Id 0, an item number outside the table and an item that is not a shape draw nothing, so a
    // placement may carry any of them.
    if (placement.id == 0 || placement.item < 0 || placement.item >= swfItemCount ||
        swfItems[placement.item].type != SWF_ITEM_SHAPE)
        return;
    // The placement's own matrix applies first, in twips, and then the sprite's matrix s, which
    // all placements of the frame share.
    VectorRenderCall call = RenderCall(*this, swfItems[placement.item].shape, Matrix_Product(placement.matrix, s),
                                       gradient, colour, fringe, GR_GetDrawState().swfAALevel);
    std::copy(std::begin(placement.multiply), std::end(placement.multiply), call.multiply);
    std::copy(std::begin(placement.add), std::end(placement.add), call.add);
    VectorShape_Render(call);
}

void CSprite::DrawSWF(int32_t frame, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                      float angle, uint32_t colour, float alpha) const
{
    if (!swfItems || !swfTimeline || swfTimeline->frames.empty())
        return;
    SavedStates saved;
    const uint32_t word = ColourWord(colour, alpha);
    // Frames wrap around in both directions, where DrawSVG draws nothing for a frame outside its
    // range.
    const SWFFrame& shown = swfTimeline->frames[size_t(Wrap(frame, int32_t(swfTimeline->frames.size())))];
    const Matrix4 s = DrawMatrix(kPixelsToTwips, xOrigin, yOrigin, x, y, xScale, yScale, angle);
    const Matrix4 g = GradientSpace();
    const bool antiAlias = GR_GetDrawState().swfAA;
    // The open clip layers, pointing into the frame's placement list, which does not change during
    // the loop. The variable level always equals their number, since each push and erase moves it
    // by one.
    std::vector<const SWFPlacement*> clips;
    int32_t level = 0;
    // A clip is drawn again without a fringe, just as it was first drawn, so that the decrement
    // covers the same pixels as the increment did.
    auto drawClipAgain = [&](const SWFPlacement* clip) { DrawSWFObject(*clip, s, g, word, false); };
    auto restoreWrites = [&] {
        RenderStateManager::SetRenderState(kRS_ColourWriteEnable, saved.ColourWrite());
        RenderStateManager::SetRenderState(kRS_ZWriteEnable, saved.DepthWrite());
    };
    // The clip shape must change the stencil alone: the comparison lets each pixel pass, and the
    // colour and depth writes are off until restoreWrites.
    auto stencilOnly = [](uint32_t pass) {
        RenderStateManager::SetRenderState(kRS_StencilFunc, kCompareAlways);
        RenderStateManager::SetRenderState(kRS_StencilPass, pass);
        RenderStateManager::SetRenderState(kRS_ColourWriteEnable, 0);
        RenderStateManager::SetRenderState(kRS_ZWriteEnable, 0);
    };
    for (const SWFPlacement& p : shown.placements) {
        // Clips that end below this placement are closed first. A clip with clipDepth 3 still
        // masks depth 3 and is closed when depth 4 arrives. Each open clip is tested, since they
        // need not end in the order they began.
        for (auto it = clips.begin(); it != clips.end();) {
            if ((*it)->clipDepth >= p.depth) {
                ++it;
                continue;
            }
            stencilOnly(kStencilDecrement);
            drawClipAgain(*it);
            // The level is lowered only after this block, so the reference is level - 1, the count
            // of clips still open. With one clip open it becomes 0.
            RenderStateManager::SetRenderState(kRS_StencilRef, uint32_t(level - 1));
            RenderStateManager::SetRenderState(kRS_StencilFunc, kCompareEqual);
            RenderStateManager::SetRenderState(kRS_StencilPass, kStencilKeep);
            restoreWrites();
            --level;
            it = clips.erase(it);
        }
        const bool clipLayer = p.clipDepth > 0;
        if (clipLayer) {
            // A pixel inside each of the open clips has been counted once by each, so it holds the
            // level. With two clips open, a pixel inside just one of them holds 1 and fails the
            // comparison with 2.
            clips.push_back(&p);
            ++level;
            RenderStateManager::SetRenderState(kRS_StencilEnable, 1);
            stencilOnly(kStencilIncrement);
        }
        // With no clip open the test is switched off and the placement is drawn unmasked.
        if (level == 0)
            RenderStateManager::SetRenderState(kRS_StencilEnable, 0);
        DrawSWFObject(p, s, g, word, antiAlias && !clipLayer);
        if (clipLayer) {
            // The clip is in the stencil now, so the states turn from counting to testing for the
            // placements that follow.
            RenderStateManager::SetRenderState(kRS_StencilRef, uint32_t(level));
            RenderStateManager::SetRenderState(kRS_StencilFunc, kCompareEqual);
            RenderStateManager::SetRenderState(kRS_StencilPass, kStencilKeep);
            restoreWrites();
        }
    }
    // Clips still open at the end of the list are taken out again, so that the stencil returns to
    // the counts it had before the sprite. The states themselves go back when saved is destroyed.
    if (!clips.empty()) {
        stencilOnly(kStencilDecrement);
        for (const SWFPlacement* clip : clips)
            drawClipAgain(clip);
    }
}

int32_t CSprite::DrawSVGShape(const VectorShape& shape, const Matrix4& s, const Matrix4& gradient, uint32_t colour,
                              bool fringe) const
{
    // An SVG shape has no placement, so s alone positions it, and the fringe uses the SVG level
    // rather than the SWF one.
    VectorRenderCall call = RenderCall(*this, shape, s, gradient, colour, fringe, GR_GetDrawState().svgAALevel);
    std::fill(std::begin(call.multiply), std::end(call.multiply), 256);
    return VectorShape_Render(call);
}

void CSprite::DrawSVG(int32_t frame, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                      float angle, uint32_t colour, float alpha) const
{
    if (!svgShapes || !svgFrameShape || frame < 0 || frame >= svgFrameCount)
        return;
    // Frames refer to shapes by number, so several may show the same shape; a number outside the
    // table draws nothing.
    const int32_t shape = svgFrameShape[frame];
    if (shape < 0 || shape >= svgShapeCount)
        return;
    SavedStates saved;
    // The unit is 1 because these shapes are already in pixels, so the origin is used as it is.
    const Matrix4 s = DrawMatrix(1.0f, xOrigin, yOrigin, x, y, xScale, yScale, angle);
    DrawSVGShape(svgShapes[shape], s, GradientSpace(), ColourWord(colour, alpha), GR_GetDrawState().svgAA);
}

void CSprite::DrawVector(int32_t frame, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                         float angle, uint32_t colour, float alpha) const
{
    // A sprite of any other kind draws nothing here.
    if (kind == SPRITE_SWF)
        DrawSWF(frame, xOrigin, yOrigin, x, y, xScale, yScale, angle, colour, alpha);
    else if (kind == SPRITE_SVG)
        DrawSVG(frame, xOrigin, yOrigin, x, y, xScale, yScale, angle, colour, alpha);
}
