// Skeletons drawn as triangles in the vertex batch. The skeleton is posed at the origin (CSkeletonInstance.h); each
// vertex is turned by the draw's angle and moved to its position here. Every index of an attachment's triangle list
// gets its own vertex, so one attachment is one batch reservation on its atlas page's texture.
//
// Blending: with the skeleton blend modes switched on, each slot sets the source and destination factors of its
// blend mode (premultiplied pages take the premultiplied column); otherwise the blend override, only while the game
// keeps the default blend, switches to premultiplied factors for premultiplied pages. Both put the game's blend back
// afterwards. A current shader with the uniform "tq_SpineTintBlackColour" gets the slots' dark colours, sent only
// when they change (flushing the batch first, whose vertices still need the old value). Main thread.
#include "skeleton/CSkeletonSprite.h"

#include "core/MemoryManager.h"
#include "objects/CInstance.h"
#include "objects/Instance_Hooks.h"
#include "render/GPU_Builtins.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/GR_DrawState.h"
#include "render/GR_Primitives.h"
#include "render/GR_TexturePage.h"
#include "render/RenderStateManager.h"
#include "render/Shader.h"
#include "skeleton/CSkeletonInstance.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

float* Skeleton_GetVertexScratch(int32_t pairs);

constexpr float kPi = 3.1415927f;
constexpr uint32_t kBlendKinds[4] = {kRS_SrcBlend, kRS_DestBlend, kRS_SrcBlendAlpha, kRS_DestBlendAlpha};
constexpr uint32_t kOne = 2, kInvSrcColour = 4, kSrcAlpha = 5, kInvSrcAlpha = 6, kDestColour = 9;
constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 2, 3, 0};
constexpr const char* kTintBlackUniform = "tq_SpineTintBlackColour";

struct BlendFactors {
    uint32_t source, destination;
};

// Per slot blend mode: not premultiplied, premultiplied.
constexpr BlendFactors kBlendTable[4][2] = {
    {{kSrcAlpha, kInvSrcAlpha}, {kOne, kInvSrcAlpha}},         // normal
    {{kSrcAlpha, kOne}, {kOne, kOne}},                         // additive
    {{kDestColour, kInvSrcAlpha}, {kDestColour, kInvSrcAlpha}}, // multiply
    {{kOne, kInvSrcColour}, {kOne, kInvSrcColour}},            // screen
};

BlendFactors BlendOf(spBlendMode mode, bool premultiplied)
{
    if (mode < 0 || mode > SP_BLEND_MODE_SCREEN)
        return {kSrcAlpha, kInvSrcAlpha};
    return kBlendTable[mode][premultiplied ? 1 : 0];
}

void SetBlend(BlendFactors factors)
{
    RenderStateManager::SetRenderState(kRS_SrcBlend, factors.source);
    RenderStateManager::SetRenderState(kRS_SrcBlendAlpha, factors.source);
    RenderStateManager::SetRenderState(kRS_DestBlend, factors.destination);
    RenderStateManager::SetRenderState(kRS_DestBlendAlpha, factors.destination);
}

struct Scratch {
    float* pairs = nullptr;
    int32_t capacity = 0;
};

Scratch g_scratch;

// The shader last seen, its tint-black uniform (-1: none) and the values last sent to it.
struct TintBlack {
    Shader* shader = nullptr;
    int32_t uniform = -1;
    float sent[4] = {};
};

TintBlack g_tint;

// Colour and page of a drawable attachment; white, not premultiplied and no page for any other kind.
struct Look {
    spColor colour;
    const spAtlasPage* page = nullptr;
};

Look LookOf(const spAttachment* attachment)
{
    if (attachment->type == SP_ATTACHMENT_REGION) {
        const auto* region = static_cast<const spRegionAttachment*>(attachment);
        return {region->color, region->region ? region->region->page : nullptr};
    }
    if (attachment->type == SP_ATTACHMENT_MESH) {
        const auto* mesh = static_cast<const spMeshAttachment*>(attachment);
        return {mesh->color, mesh->region ? mesh->region->page : nullptr};
    }
    return {};
}

uint32_t Byte(float value)
{
    return uint32_t(int32_t(value * 255.0f)) & 0xFF;
}

// The texture of the page's texture page, null when it has none or cannot be drawn now.
GPUTexture* PageTexture(const spAtlasPage* page)
{
    const auto* texture = page ? static_cast<const SkeletonPageTexture*>(page->rendererObject) : nullptr;
    const int32_t id = texture ? texture->PageId() : -1;
    if (id < 0 || !GR_Page_Fetch(id))
        return nullptr;
    const GR_PageRecord* record = GR_Page_Record(id);
    return record ? record->texture : nullptr;
}

// The last page looked up and its texture: the slots of a skeleton mostly share one page, and a page fetched once
// stays drawable for the rest of the skeleton's draw.
struct PageLookup {
    const spAtlasPage* page = nullptr;
    GPUTexture* texture = nullptr;

    GPUTexture* Of(const spAtlasPage* wanted)
    {
        if (wanted != page || !texture) {
            page = wanted;
            texture = PageTexture(wanted);
        }
        return texture;
    }
};

// One attachment's triangles in the skeleton's space.
struct Geometry {
    const float* vertices = nullptr;
    int32_t vertexCount = 0; // pairs
    const float* uvs = nullptr;
    const uint16_t* triangles = nullptr;
    int32_t indexCount = 0;
};

Geometry GeometryOf(spSlot* slot)
{
    Geometry g;
    spAttachment* attachment = slot->attachment;
    if (attachment->type == SP_ATTACHMENT_REGION) {
        auto* region = static_cast<spRegionAttachment*>(attachment);
        float* out = Skeleton_GetVertexScratch(4);
        spRegionAttachment_computeWorldVertices(region, slot->bone, out, 0, 2);
        g = {out, 4, region->uvs, kQuadIndices, 6};
    } else if (attachment->type == SP_ATTACHMENT_MESH) {
        auto* mesh = static_cast<spMeshAttachment*>(attachment);
        const int32_t length = mesh->worldVerticesLength;
        if (length <= 0 || mesh->uvs.size() < size_t(length))
            return g;
        float* out = Skeleton_GetVertexScratch(length);
        spVertexAttachment_computeWorldVertices(mesh, slot, 0, length, out, 0, 2);
        g = {out, length / 2, mesh->uvs.data(), mesh->triangles.data(), int32_t(mesh->triangles.size())};
    }
    return g;
}

// The tint-black uniform of the current shader, sent when the shader or a value changed.
void SendTintBlack(const spSlot* slot, const float tint[3], float alpha, bool force)
{
    if (!g_tint.shader || g_tint.uniform < 0)
        return;
    const spColor dark = slot->hasDarkColor ? slot->darkColor : spColor{0, 0, 0, 1};
    const float values[4] = {dark.r * tint[0], dark.g * tint[1], dark.b * tint[2], alpha};
    if (!force && std::memcmp(values, g_tint.sent, sizeof values) == 0)
        return;
    GR_Batch_Flush();
    std::memcpy(g_tint.sent, values, sizeof values);
    Shader_SetUniformFArray(g_tint.uniform, 4, values);
}

// Every index its own vertex, turned by (c, s) and moved to (x, y).
void EmitTriangles(const Geometry& g, GPUTexture* texture, uint32_t colour, float c, float s, float x, float y)
{
    const int32_t most = std::max(3, GR_Batch_MaxVertices() / 3 * 3);
    const float z = GR_GetDrawDepth();
    for (int32_t first = 0; first < g.indexCount; first += most) {
        const int32_t n = std::min(most, g.indexCount - first);
        auto* v = static_cast<VertexTCP*>(GR_Batch_Alloc(kPrimTriangleList, texture, kFormatTCP, n));
        if (!v)
            return;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t index = g.triangles[first + k];
            if (index >= g.vertexCount) {
                v[k] = {0, 0, 0, x, y, z}; // an index past the vertices collapses onto the origin
                continue;
            }
            const float wx = g.vertices[index * 2], wy = g.vertices[index * 2 + 1];
            v[k] = {g.uvs[index * 2], g.uvs[index * 2 + 1], colour, c * wx - s * wy + x, s * wx + c * wy + y, z};
        }
    }
}

// The named animation (none: the first) unless it already plays on track 0; true when track 0's animation changed.
bool PlayAnimation(CSkeletonInstance& instance, const char* name)
{
    const spAnimation* before = instance.CurrentAnimation();
    if (!name || std::strcmp(name, instance.GetTrackAnimationName(0)) != 0)
        instance.SetAnimation(name, true, nullptr);
    return instance.CurrentAnimation() != before;
}

// The world-vertex scratch of the draws: at least that many x, y pairs, 128-byte aligned, grown (never shrunk) to a
// power of two. Main thread.
float* Skeleton_GetVertexScratch(int32_t pairs)
{
    if (pairs <= g_scratch.capacity)
        return g_scratch.pairs;
    const int32_t capacity = int32_t(std::bit_ceil(uint32_t(std::max(pairs, 1))));
    MemoryManager::Free(g_scratch.pairs);
    g_scratch.pairs = static_cast<float*>(
        MemoryManager::AllocAligned(uint64_t(capacity) * 2 * sizeof(float), 128, __FILE__, __LINE__));
    g_scratch.capacity = g_scratch.pairs ? capacity : 0;
    return g_scratch.pairs;
}

// One line of a bounds outline in the current draw colour.
void Skeleton_DrawOutlineLine(float x1, float y1, float x2, float y2)
{
    if (!Shader_Current()) {
        GR_Draw_Line(x1, y1, x2, y2);
        return;
    }
    auto* v = static_cast<VertexTCP*>(GR_Batch_Alloc(kPrimLineList, g_Display.whiteTexture, kFormatTCP, 2));
    if (!v)
        return;
    const uint32_t colour = GR_Draw_WithAlpha(GR_Draw_GetColour());
    const float z = GR_GetDrawDepth();
    v[0] = {0, 0, colour, x1, y1, z};
    v[1] = {0, 0, colour, x2, y2, z};
}

} // namespace

void CSkeletonSprite::DrawSkeleton(spSkeleton* skeleton, float x, float y, uint32_t colour, float alpha, float angle)
{
    if (!m_pagesMapped)
        MapPagesIntoSheets();
    const GR_DrawState& draw = GR_GetDrawState();
    const bool modes = draw.skeletonBlendModes, override = draw.skeletonBlendOverride;
    uint32_t saved[4] = {};
    if (modes || override) {
        for (int i = 0; i < 4; ++i)
            saved[i] = RenderStateManager::GetRenderState(kBlendKinds[i]);
    }
    const bool defaultBlend = saved[0] == kSrcAlpha && saved[1] == kInvSrcAlpha && saved[2] == kSrcAlpha &&
                              saved[3] == kInvSrcAlpha;
    const bool overriding = modes || (override && defaultBlend);
    const float tint[3] = {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                           float((colour >> 16) & 0xFF) / 255.0f};
    bool forceTint = false;
    if (Shader_Current() != g_tint.shader) {
        g_tint.shader = Shader_Current();
        g_tint.uniform = g_tint.shader ? Shader_FindUniform(g_tint.shader, kTintBlackUniform) : -1;
        forceTint = true;
    }
    const float theta = -angle * kPi / 180.0f;
    const float c = std::cos(theta), s = std::sin(theta);
    bool lastPremultiplied = false;
    PageLookup pages;
    for (spSlot* slot : skeleton->drawOrder) {
        spAttachment* attachment = slot->attachment;
        if (!attachment) {
            if (clipper)
                spSkeletonClipping_clipEnd(clipper, slot);
            continue;
        }
        const Look look = LookOf(attachment);
        const bool premultiplied = look.page && look.page->pma;
        float r = skeleton->color.r * slot->color.r * look.colour.r * tint[0];
        float g = skeleton->color.g * slot->color.g * look.colour.g * tint[1];
        float b = skeleton->color.b * slot->color.b * look.colour.b * tint[2];
        const float a = skeleton->color.a * slot->color.a * look.colour.a * alpha;
        bool multiply = false;
        if (modes) {
            SetBlend(BlendOf(slot->data->blendMode, premultiplied));
            multiply = premultiplied;
        } else if (overriding) {
            if (premultiplied != lastPremultiplied) {
                SetBlend({premultiplied ? kOne : kSrcAlpha, kInvSrcAlpha});
                lastPremultiplied = premultiplied;
            }
            multiply = premultiplied;
        }
        if (multiply) {
            r *= a;
            g *= a;
            b *= a;
        }
        const uint32_t word = Byte(r) | Byte(g) << 8 | Byte(b) << 16 | Byte(a) << 24;
        SendTintBlack(slot, tint, alpha, forceTint);
        forceTint = false;
        if (attachment->type == SP_ATTACHMENT_CLIPPING) {
            if (!clipper)
                clipper = spSkeletonClipping_create();
            spSkeletonClipping_clipStart(clipper, slot, static_cast<spClippingAttachment*>(attachment));
            continue;
        }
        Geometry geometry = GeometryOf(slot);
        if (geometry.indexCount > 0 && clipper && spSkeletonClipping_isClipping(clipper)) {
            spSkeletonClipping_clipTriangles(clipper, geometry.vertices, geometry.vertexCount * 2, geometry.triangles,
                                             geometry.indexCount, geometry.uvs, 2);
            geometry = {clipper->clippedVertices.data(), int32_t(clipper->clippedVertices.size() / 2),
                        clipper->clippedUVs.data(), clipper->clippedTriangles.data(),
                        int32_t(clipper->clippedTriangles.size())};
        }
        GPUTexture* texture = geometry.vertexCount > 0 ? pages.Of(look.page) : nullptr;
        if (texture)
            EmitTriangles(geometry, texture, word, c, s, x, y);
        if (clipper)
            spSkeletonClipping_clipEnd(clipper, slot);
    }
    if (clipper)
        spSkeletonClipping_clipEnd2(clipper);
    if (overriding && (modes || (lastPremultiplied && override))) {
        for (int i = 0; i < 4; ++i)
            RenderStateManager::SetRenderState(kBlendKinds[i], saved[i]);
    }
}

void CSkeletonSprite::Draw(float image, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                           float alpha, const CSprite* sprite)
{
    CInstance* owner = Skeleton_EventOwner();
    CSkeletonInstance* own = owner ? owner->GetSkeletonInstance() : nullptr;
    if (!own) {
        DrawWithNames(nullptr, nullptr, image, x, y, xScale, yScale, angle, colour, alpha, nullptr, sprite);
        return;
    }
    spBone_setYDown(true);
    if (!own->Skeleton())
        return;
    own->Update(image, xScale, yScale, angle, owner, sprite);
    DrawSkeleton(own->Skeleton(), x, y, colour, alpha, angle);
    if (own->m_drawCollision)
        DrawBoundsOutline(own->RotatedBounds(), x, y);
}

void CSkeletonSprite::DrawWithNames(const char* animation, const char* skin, float image, float x, float y,
                                    float xScale, float yScale, float angle, uint32_t colour, float alpha,
                                    CInstance* instance, const CSprite* sprite)
{
    spBone_setYDown(true);
    std::unique_ptr<CSkeletonInstance> temporary;
    CSkeletonInstance* skeleton = instance ? instance->GetSkeletonInstance() : nullptr;
    if (!skeleton) {
        temporary = std::make_unique<CSkeletonInstance>(this);
        skeleton = temporary.get();
    }
    if (!skeleton->Skeleton())
        return;
    const bool changed = PlayAnimation(*skeleton, animation);
    skeleton->SetSkin(skin);
    if (changed)
        skeleton->m_dirty = true;
    skeleton->Update(image, xScale, yScale, angle, nullptr, sprite);
    DrawSkeleton(skeleton->Skeleton(), x, y, colour, alpha, angle);
}

void CSkeletonSprite::DrawTime(const char* animation, const char* skin, float time, float x, float y, float xScale,
                               float yScale, float angle, uint32_t colour, float alpha)
{
    spBone_setYDown(true);
    CSkeletonInstance temporary(this);
    if (!temporary.Skeleton())
        return;
    temporary.SetAnimation(animation, true, nullptr);
    temporary.SetSkin(skin);
    // time x game speed to the nearest whole frame; without an animation to measure, the setup pose (frame 0).
    const spAnimation* current = temporary.CurrentAnimation();
    float frame = 0;
    if (current && current->duration > 0) {
        const float frames = current->duration * float(Instance_GameSpeed());
        frame = std::floor(time / current->duration * frames + 0.5f);
    }
    temporary.Update(frame, xScale, yScale, angle, nullptr, nullptr);
    DrawSkeleton(temporary.Skeleton(), x, y, colour, alpha, angle);
}

void CSkeletonSprite::DrawInstanceCopy(const CSkeletonInstance* source, const char* animation, const char* skin,
                                       float image, float x, float y, float xScale, float yScale, float angle,
                                       uint32_t colour, float alpha)
{
    spBone_setYDown(true);
    CSkeletonInstance copy(nullptr);
    copy.CopyFrom(source);
    if (!copy.Skeleton())
        return;
    copy.SetAnimation(animation, true, nullptr);
    copy.SetSkin(skin);
    copy.Update(image, xScale, yScale, angle, nullptr, nullptr);
    // Skins are not searched: a slot the source shows something in takes only a custom attachment of that name.
    for (const spSlot* slot : source->Skeleton()->slots)
        copy.SetSlotAttachment(slot->data->name.c_str(), slot->attachment ? slot->attachment->name.c_str() : nullptr,
                               true);
    DrawSkeleton(copy.Skeleton(), x, y, colour, alpha, angle);
}

void CSkeletonSprite::DrawCollision(const char* animation, float image, float x, float y, float xScale, float yScale,
                                    float angle, const CSprite* sprite)
{
    spBone_setYDown(true);
    CSkeletonInstance temporary(this);
    if (!temporary.Skeleton())
        return;
    temporary.SetAnimation(animation, true, nullptr);
    temporary.Update(image, xScale, yScale, angle, nullptr, sprite);
    DrawBoundsOutline(temporary.RotatedBounds(), x, y);
}

void CSkeletonSprite::DrawBoundsOutline(const spSkeletonBounds* bounds, float x, float y)
{
    if (!bounds)
        return;
    const float left = x + bounds->minX, top = y + bounds->minY, right = x + bounds->maxX, bottom = y + bounds->maxY;
    Skeleton_DrawOutlineLine(left, top, left, bottom);
    Skeleton_DrawOutlineLine(left, bottom, right, bottom);
    Skeleton_DrawOutlineLine(right, bottom, right, top);
    Skeleton_DrawOutlineLine(right, top, left, top);
    for (const spPolygon& polygon : bounds->polygons) {
        const KitVector<float>& v = polygon.vertices;
        const size_t n = v.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            Skeleton_DrawOutlineLine(x + v[i * 2], y + v[i * 2 + 1], x + v[j * 2], y + v[j * 2 + 1]);
        }
    }
}
