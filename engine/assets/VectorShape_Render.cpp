/*
 * Turns vector shapes into triangle lists, either straight into the render batch or into a byte
 * block for the vector sprite cache. VectorShape_Render offers the call to the cache first and
 * falls back to the immediate path. Both paths go through DrawShape, which walks style groups and
 * subshapes; DrawSubshape places points, works out colours and hands a Part to the writers, which
 * put vertices into a Sink. The immediate path transforms points by the call's matrix, while the
 * cached build leaves them in shape coordinates. Points and colours pass through one shared set of
 * work tables, so a part must be written before the next one is prepared.
 */
#include "assets/VectorShape_Render.h"

#include "assets/CSprite.h"
#include "assets/TexturePages.h"
#include "assets/VectorSprite.h"
#include "assets/VectorSpriteCache.h"
#include "core/Console.h"
#include "render/GPU_Builtins.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D_Texture.h"
#include "render/RenderStateManager.h"

#include <algorithm>
#include <cstring>

namespace {

// Requests are cut at whole primitives: 2730 edges of 6 vertices make 16380, and 5461 triangles
// make 16383, both within 16384.
constexpr int32_t kFringeEdgesPerRequest = 2730; // 16384 / 6
constexpr int32_t kTrianglesPerRequest = 5461;   // 16384 / 3
constexpr uint32_t kAddressWrap = 0, kAddressClamp = 1;
constexpr const char* kTooManyVerts = "SWF/Vector subshape has too many verts!!";
constexpr const char* kTooManyAAVerts = "SWF/Vector subshape has too many aa verts!!";

// Transformed points and computed colours, reused by every call (the immediate path allocates nothing).
struct WorkTables {
    VectorPoint fill[kVectorMaxVertices];
    VectorPoint fillOuter[kVectorMaxVertices];
    VectorPoint line[kVectorMaxVertices];
    VectorPoint lineOuter[kVectorMaxVertices];
    uint32_t colours[kVectorMaxVertices];
    uint32_t fringeColours[kVectorMaxVertices];
};

WorkTables& Tables()
{
    // Allocated on first use and kept from then on. There is one set for all calls, so a draw must
    // not start another while its tables are still being read.
    static WorkTables* tables = new WorkTables();
    return *tables;
}

uint8_t ClampByte(int64_t value)
{
    // Takes a signed 64-bit value so that a negative sum from the add terms reaches 0 instead of
    // wrapping round.
    return uint8_t(std::clamp<int64_t>(value, 0, 255));
}

// The colour transform of a stored colour; its fringe colour is the same with alpha 0.
uint32_t Transform(uint32_t stored, const uint32_t m[4], const int32_t add[4])
{
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const uint32_t byte = (stored >> (8 * c)) & 0xFF;
        // Scaled first, then shifted, then clamped: byte 200 with multiplier 128 and add 20 gives
        // 200 * 128 / 256 + 20 = 120. Multiplier 256 leaves the byte as it is.
        out |= uint32_t(ClampByte(int64_t((byte * m[c]) / 256) + add[c])) << (8 * c);
    }
    return out;
}

// A textured fill's one colour: the multipliers themselves plus the add terms.
uint32_t TexturedColour(const uint32_t m[4], const int32_t add[4])
{
    // No stored colour takes part, as the texture supplies it. The neutral multiplier 256 clamps
    // to 255, full strength for the channel.
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
        out |= uint32_t(ClampByte(int64_t(m[c]) + add[c])) << (8 * c);
    return out;
}

VectorPoint Apply(const Matrix4& m, VectorPoint p)
{
    // Elements 12 and 13 hold the translation. Only x and y are worked out; depth comes from the
    // Sink.
    return {m.m[0] * p.x + m.m[4] * p.y + m.m[12], m.m[1] * p.x + m.m[5] * p.y + m.m[13]};
}

// The fringe vector through the 2 x 2 part of M scaled by w.
VectorPoint ApplyFringe(const Matrix4& m, float w, VectorPoint v)
{
    // The translation is left out because the vector is a direction, not a place; adding it would
    // shift the fringe away from its edge.
    return {w * (m.m[0] * v.x + m.m[4] * v.y), w * (m.m[1] * v.x + m.m[5] * v.y)};
}




// Where vertices go: batch requests, or one scratch block of the cached build.
class Sink {
public:
    // Batch mode: with m_scratch null, each Begin asks the batch for a new block under this format
    // and texture.
    Sink(uint32_t format, GPUTexture* texture, float z) : m_format(format), m_texture(texture), m_z(z) {}
    // Scratch mode: capacity counts vertices, not bytes, and the vector stays the caller's.
    explicit Sink(std::vector<uint8_t>* scratch, uint32_t format, float z, uint32_t capacity)
        : m_format(format), m_z(z), m_scratch(scratch), m_capacity(capacity)
    {
    }

    // Room for n more vertices; false when none can be had (the rest of the part is dropped).
    bool Begin(int32_t n)
    {
        if (m_scratch) {
            // All or nothing: a request that would pass the capacity writes none of its vertices,
            // though a smaller one later may still fit.
            if (m_written + uint32_t(n) > m_capacity)
                return false;
            m_scratch->resize(size_t(m_written + uint32_t(n)) * Stride());
            // Taken anew after every resize, because growing the vector can move its storage and
            // leave the old pointer dangling.
            m_at = m_scratch->data() + size_t(m_written) * Stride();
            m_written += uint32_t(n);
            return true;
        }
        m_at = static_cast<uint8_t*>(GR_Batch_Alloc(kPrimTriangleList, m_texture, m_format, n));
        return m_at != nullptr;
    }
    void Put(VectorPoint p, uint32_t colour, float u, float v)
    {
        // Put checks no bounds, so it may be called at most n times after a Begin(n) that
        // succeeded. The colour-only layout drops u and v.
        if (m_format == kFormatPC) {
            const VertexPC vertex{p.x, p.y, m_z, colour};
            std::memcpy(m_at, &vertex, sizeof vertex);
            m_at += sizeof vertex;
        } else {
            const VertexTCP vertex{u, v, colour, p.x, p.y, m_z};
            std::memcpy(m_at, &vertex, sizeof vertex);
            m_at += sizeof vertex;
        }
    }
    // The format constant itself serves as the vertex size in bytes, so it must equal the size of
    // the struct that Put copies and steps over.
    uint32_t Stride() const { return m_format == kFormatPC ? kFormatPC : kFormatTCP; }

private:
    uint32_t m_format;
    GPUTexture* m_texture = nullptr;
    float m_z;
    uint8_t* m_at = nullptr;
    std::vector<uint8_t>* m_scratch = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_written = 0;
};

// One part (fill or line) ready to be written: its points, outer points and colours, and for textured fills the
// shape points, vectors and texture-coordinate matrix.
struct Part {
    // The pointers are borrowed from the work tables or the subshape, so a Part is good only until
    // the next one is prepared. The outer pointer stays null without a fringe.
    const VectorPoint* inner;
    const VectorPoint* outer;
    const uint32_t* colours; // null: `colour` for every vertex
    const uint32_t* fringeColours;
    uint32_t colour, fringeColour;
    const Matrix4* uvMatrix; // null: the call's fixed (u, v)
    const VectorPoint* shapePoints;
    const VectorPoint* vectors;
    float w;
    float u, v;
};

void PutVertex(Sink& sink, const Part& part, uint16_t i, bool outer)
{
    const uint32_t colour = outer ? (part.fringeColours ? part.fringeColours[i] : part.fringeColour)
                                  : (part.colours ? part.colours[i] : part.colour);
    float u = part.u, v = part.v;
    // An outer vertex looks up the texture at its own displaced shape point, so the picture
    // carries on through the fringe instead of being stretched across it. This uses shape
    // coordinates, not the placed points.
    if (part.uvMatrix) {
        VectorPoint p = part.shapePoints[i];
        if (outer) {
            p.x += part.w * part.vectors[i].x;
            p.y += part.w * part.vectors[i].y;
        }
        const VectorPoint uv = Apply(*part.uvMatrix, p);
        u = uv.x;
        v = uv.y;
    }
    sink.Put(outer ? part.outer[i] : part.inner[i], colour, u, v);
}

int32_t WriteFringe(Sink& sink, const Part& part, const std::vector<uint16_t>& edges)
{
    const int32_t count = int32_t(edges.size() / 2);
    for (int32_t first = 0; first < count; first += kFringeEdgesPerRequest) {
        const int32_t n = std::min(kFringeEdgesPerRequest, count - first);
        // Returns the triangles written so far. With 3000 edges the requests are 2730 and 270; if
        // the second fails, the answer is 5460 instead of 6000.
        if (!sink.Begin(n * 6))
            return first * 2;
        for (int32_t e = first; e < first + n; ++e) {
            const uint16_t i0 = edges[size_t(e) * 2], i1 = edges[size_t(e) * 2 + 1];
            // Each edge becomes a quad of two triangles sharing the diagonal from inner i1 to
            // outer i0. The inner side has the part's colour and the outer side alpha 0, so the
            // edge fades out.
            PutVertex(sink, part, i0, false);
            PutVertex(sink, part, i1, false);
            PutVertex(sink, part, i0, true);
            PutVertex(sink, part, i0, true);
            PutVertex(sink, part, i1, false);
            PutVertex(sink, part, i1, true);
        }
    }
    return count * 2;
}

int32_t WriteTriangles(Sink& sink, const Part& part, const std::vector<uint16_t>& indices)
{
    // Indices left over after the last whole triple are ignored.
    const int32_t count = int32_t(indices.size() / 3);
    for (int32_t first = 0; first < count; first += kTrianglesPerRequest) {
        const int32_t n = std::min(kTrianglesPerRequest, count - first);
        if (!sink.Begin(n * 3))
            return first;
        for (size_t k = size_t(first) * 3; k < size_t(first + n) * 3; ++k)
            PutVertex(sink, part, indices[k], false);
    }
    return count;
}

// How one call places points: through M into the tables (immediate), or left in shape coordinates (cached).
struct Placement {
    bool transform;
    const VectorRenderCall* call;
    // Worked out once per call by PlacementOf and used for every colour of the shape.
    uint32_t m[4]; // colour-transform multipliers
};

// The points of a part through M into a table.
const VectorPoint* PlacePoints(const Matrix4& m, const std::vector<VectorPoint>& points, VectorPoint* table,
                               size_t count)
{
    // The count must not exceed the points or the table; callers pass the smaller of the two.
    for (size_t i = 0; i < count; ++i)
        table[i] = Apply(m, points[i]);
    return table;
}

// Outer points: the placed point plus the fringe vector (through F when placed, times w in shape coordinates).
void PlaceOuter(const Placement& at, const VectorPoint* placed, const std::vector<VectorPoint>& points,
                const std::vector<VectorPoint>& vectors, VectorPoint* table, size_t count)
{
    const VectorRenderCall& call = *at.call;
    for (size_t i = 0; i < count; ++i) {
        // The placed points are read only in this branch. In the cached build the width is added
        // in shape units, and any later transform of the vertices scales the fringe along with the
        // shape.
        if (at.transform) {
            const VectorPoint d = ApplyFringe(call.m, call.fringeWidth, vectors[i]);
            table[i] = {placed[i].x + d.x, placed[i].y + d.y};
        } else {
            table[i] = {points[i].x + call.fringeWidth * vectors[i].x, points[i].y + call.fringeWidth * vectors[i].y};
        }
    }
}

// The colours of a fill on the colour path: one for all, or one per vertex (vertices past the stored colours
// get transparent black).
void FillColours(const Placement& at, const VectorFillStyle& style, const VectorSubshape& sub, Part& part,
                 WorkTables& t)
{
    const VectorRenderCall& call = *at.call;
    if (style.type == VECTOR_FILL_SOLID) {
        part.colour = Transform(style.colour, at.m, call.add);
        // Clears the top byte, which is alpha, and keeps the colour, so the fringe fades without a
        // dark rim.
        part.fringeColour = part.colour & 0x00FFFFFF;
        return;
    }
    const size_t n = std::min<size_t>(sub.fillVertices.size(), kVectorMaxVertices);
    for (size_t i = 0; i < n; ++i) {
        // A vertex without a stored colour still goes through Transform, so it ends up as the
        // clamped add terms and is transparent black only when those are not above 0.
        const uint32_t stored = i < sub.vertexColours.size() ? sub.vertexColours[i] : 0;
        t.colours[i] = Transform(stored, at.m, call.add);
        t.fringeColours[i] = t.colours[i] & 0x00FFFFFF;
    }
    part.colours = t.colours;
    part.fringeColours = t.fringeColours;
}

// A page entry of the sprite and its page; false when either is missing.
bool EntryPage(const CSprite* sprite, int32_t index, const TexturePageEntry** entry, const TexturePage** page)
{
    *entry = sprite && index >= 0 ? sprite->FrameEntry(index) : nullptr;
    *page = *entry ? GR_Texture_Get((*entry)->page, false, false, false, false) : nullptr;
    // The size check matters because TexturedSource divides by the page's width and height.
    return *page && (*page)->width > 0 && (*page)->height > 0;
}

// NoFill skips just this fill and the subshape's line is still drawn. EndGroup also drops that
// line and the subshapes after it in the group.
enum class Textured { Drawn, NoFill, EndGroup };

// Texture, texture-coordinate matrix and addressing of a textured fill.
Textured TexturedSource(const VectorRenderCall& call, const VectorFillStyle& style, GPUTexture** texture,
                        Matrix4* uv)
{
    // Gradients keep clamping; only a bitmap fill can switch to wrapping, further down.
    uint32_t address = kAddressClamp;
    if (style.type == VECTOR_FILL_GRADIENT) {
        if (style.entryIndex < 0) {
            if (!style.texture)
                return Textured::NoFill;
            *texture = style.texture;
            *uv = Matrix_Product(style.matrix, call.gradient);
        } else {
            const TexturePageEntry* e;
            const TexturePage* p;
            if (!EntryPage(call.sprite, style.entryIndex, &e, &p))
                return Textured::EndGroup;
            const float pw = float(p->width), ph = float(p->height);
            *texture = p->texture;
            // Gradient coordinates 0 to 1 are squeezed into the entry's part of the page. The size
            // less 1 keeps 1 on the last texel: an entry 256 wide at x 128 covers 128 to 383.
            const Matrix4 placed = Matrix_Product(style.matrix, call.gradient);
            *uv = Matrix_Product(
                Matrix_Product(placed, Matrix_Scaling2D(float(e->width - 1) / pw, float(e->height - 1) / ph)),
                Matrix_Translation2D(float(e->x) / pw, float(e->y) / ph));
        }
    } else {
        const CSprite* sprite = call.sprite;
        if (style.bitmapItem < 0 || !sprite || style.bitmapItem >= sprite->swfItemCount ||
            sprite->swfItems[style.bitmapItem].type != SWF_ITEM_BITMAP)
            return Textured::NoFill;
        const SWFDictionaryItem& bitmap = sprite->swfItems[style.bitmapItem];
        if (bitmap.entryIndex >= 0) {
            const TexturePageEntry* e;
            const TexturePage* p;
            if (!EntryPage(sprite, bitmap.entryIndex, &e, &p))
                return Textured::EndGroup;
            if (e->width == 0 || e->height == 0 || e->originalWidth == 0 || e->originalHeight == 0)
                return Textured::NoFill;
            const float pw = float(p->width), ph = float(p->height);
            *texture = p->texture;
            // The style matrix yields pixels of the original bitmap, which may be larger than its
            // entry, so the entry's position is first put into those pixels. For a 128 wide
            // original stored 64 wide at x 128, pixel 32 becomes (32 + 256) * 64 / 128 = 144 on
            // the page, which is 128 + 16.
            const Matrix4 shifted = Matrix_Product(
                style.matrix, Matrix_Translation2D(float(e->x) * e->originalWidth / e->width,
                                                   float(e->y) * e->originalHeight / e->height));
            *uv = Matrix_Product(shifted, Matrix_Scaling2D(float(e->width) / (float(e->originalWidth) * pw),
                                                           float(e->height) / (float(e->originalHeight) * ph)));
        } else {
            if (!bitmap.texture || bitmap.texture->width <= 0 || bitmap.texture->height <= 0)
                return Textured::NoFill;
            *texture = bitmap.texture;
            *uv = Matrix_Product(style.matrix, Matrix_Scaling2D(1.0f / float(bitmap.texture->width),
                                                                1.0f / float(bitmap.texture->height)));
        }
        // The lowest bit of the kind picks clamping; without it the coordinates wrap and the
        // bitmap repeats.
        address = (style.fillKind & 1) ? kAddressClamp : kAddressWrap;
    }
    // Reached only when there is something to draw, so the other two results leave the sampler as
    // it was. It comes before the caller asks for any vertices of this fill.
    RenderStateManager::SetSamplerState(0, kSS_AddressU, address);
    RenderStateManager::SetSamplerState(0, kSS_AddressV, address);
    return Textured::Drawn;
}

struct SubshapeResult {
    int32_t triangles = 0;
    bool endGroup = false;
};

// One subshape: its fill part, then its line part.
SubshapeResult DrawSubshape(const Placement& at, const VectorStyleGroup& group, const VectorSubshape& sub,
                            Sink* untextured, WorkTables* t)
{
    const VectorRenderCall& call = *at.call;
    SubshapeResult result;
    const bool immediate = at.transform;
    // The fringe needs both the call's wish and stored vectors; a subshape without vectors gets
    // hard edges.
    const bool fillFringe = call.fringe && !sub.fillFringeVectors.empty();
    if (sub.fillStyle >= 0 && sub.FillTriangleCount() != 0) {
        // Only the immediate path copies fill points into a table, so only it needs this limit.
        // Returning here leaves out the subshape's line as well.
        if (immediate && sub.fillVertices.size() > kVectorMaxVertices) {
            g_DebugConsole.Output("%s", kTooManyVerts);
            return result;
        }
        // Checked on both paths, since outer points go into a table even for a cached build.
        if (fillFringe && sub.fillFringeVectors.size() > kVectorMaxVertices) {
            g_DebugConsole.Output("%s", kTooManyAAVerts);
            return result;
        }
        // A style index past the group's list gives null, like VECTOR_FILL_NONE: no fill, but the
        // line below is still considered.
        const VectorFillStyle* style =
            size_t(sub.fillStyle) < group.fillStyles.size() ? &group.fillStyles[size_t(sub.fillStyle)] : nullptr;
        if (style && style->type == VECTOR_FILL_NONE)
            style = nullptr;
        // A cached build holds no more than the table size of one subshape's fill either.
        const size_t n = std::min<size_t>(sub.fillVertices.size(), kVectorMaxVertices);
        Part part{};
        part.inner = immediate ? PlacePoints(call.m, sub.fillVertices, t->fill, n) : sub.fillVertices.data();
        if (fillFringe) {
            PlaceOuter(at, part.inner, sub.fillVertices, sub.fillFringeVectors, t->fillOuter,
                       std::min(n, sub.fillFringeVectors.size()));
            part.outer = t->fillOuter;
        }
        part.u = call.u;
        part.v = call.v;
        // A gradient with colours per vertex needs no texture and shares the sink with solid fills
        // and lines. A gradient without them goes on to the textured branch.
        const bool colourPath = style && (style->type == VECTOR_FILL_SOLID ||
                                          (style->type == VECTOR_FILL_GRADIENT && !sub.vertexColours.empty()));
        if (colourPath) {
            FillColours(at, *style, sub, part, *t);
            if (fillFringe)
                result.triangles += WriteFringe(*untextured, part, sub.fillFringeEdges);
            // Fringe and inside are requested apart, so a fringe that got no room does not stop
            // the triangles from being tried.
            result.triangles += WriteTriangles(*untextured, part, sub.fillTriangles);
        } else if (style && immediate) {
            GPUTexture* texture = nullptr;
            Matrix4 uv;
            const Textured source = TexturedSource(call, *style, &texture, &uv);
            if (source == Textured::EndGroup) {
                result.endGroup = true;
                return result;
            }
            if (source == Textured::Drawn) {
                part.colour = TexturedColour(at.m, call.add);
                part.fringeColour = part.colour & 0x00FFFFFF;
                part.uvMatrix = &uv;
                part.shapePoints = sub.fillVertices.data();
                part.vectors = sub.fillFringeVectors.data();
                part.w = call.fringeWidth;
                // A sink of its own, because each textured fill brings its texture and needs
                // texture coordinates whatever layout the call uses. The part points at the local
                // uv, so writing must finish within this block.
                Sink sink(kFormatTCP, texture, GR_GetDrawDepth());
                if (fillFringe)
                    result.triangles += WriteFringe(sink, part, sub.fillFringeEdges);
                result.triangles += WriteTriangles(sink, part, sub.fillTriangles);
            }
        }
    }
    // Lines have one plain colour each, and a style index outside the group's colours draws
    // nothing.
    if (sub.lineStyle >= 0 && sub.LineTriangleCount() != 0 && size_t(sub.lineStyle) < group.lineColours.size()) {
        const size_t n = std::min<size_t>(sub.lineVertices.size(), kVectorMaxVertices);
        const bool lineFringe = call.fringe && !sub.lineFringeVectors.empty();
        Part part{};
        part.inner = immediate ? PlacePoints(call.m, sub.lineVertices, t->line, n) : sub.lineVertices.data();
        if (lineFringe) {
            // Limited by the placed points, the stored vectors and the table, whichever is
            // smallest.
            PlaceOuter(at, part.inner, sub.lineVertices, sub.lineFringeVectors, t->lineOuter,
                       std::min<size_t>({n, sub.lineFringeVectors.size(), kVectorMaxVertices}));
            part.outer = t->lineOuter;
        }
        part.colour = Transform(group.lineColours[size_t(sub.lineStyle)], at.m, call.add);
        part.fringeColour = part.colour & 0x00FFFFFF;
        part.u = call.u;
        part.v = call.v;
        if (lineFringe)
            result.triangles += WriteFringe(*untextured, part, sub.lineFringeEdges);
        result.triangles += WriteTriangles(*untextured, part, sub.lineTriangles);
    }
    return result;
}

int32_t DrawShape(const Placement& at, Sink& untextured)
{
    int32_t triangles = 0;
    WorkTables& t = Tables();
    for (const VectorStyleGroup& group : at.call->shape->groups) {
        for (const VectorSubshape& sub : group.subshapes) {
            const SubshapeResult r = DrawSubshape(at, group, sub, &untextured, &t);
            triangles += r.triangles;
            // Leaves only the current group; the next group starts afresh.
            if (r.endGroup)
                break;
        }
    }
    return triangles;
}

Placement PlacementOf(const VectorRenderCall& call, bool transform)
{
    // Keeps a pointer to the call, which must outlive the placement.
    Placement at{transform, &call, {}};
    VectorColour_Multipliers(call.colour, call.multiply, at.m);
    return at;
}

} // namespace

void VectorColour_Multipliers(uint32_t colour, const int32_t multiply[4], uint32_t out[4])
{
    for (int c = 0; c < 4; ++c)
        out[c] = (((colour >> (8 * c)) & 0xFF) + 1) * uint32_t(multiply[c]) / 256;
}

int32_t VectorShape_RenderImmediate(const VectorRenderCall& call)
{
    // Reads the shape without a check, so it must not be null; VectorShape_Render makes sure of
    // that before calling.
    const Placement at = PlacementOf(call, true);
    Sink untextured(call.textured ? kFormatTCP : kFormatPC, call.textured ? call.texture : nullptr,
                    GR_GetDrawDepth());
    return DrawShape(at, untextured);
}

int32_t VectorShape_Render(const VectorRenderCall& call)
{
    if (!call.shape)
        return 0;
    int32_t drawn = 0;
    // When the cache answers true it has dealt with the call and set the count; drawing again
    // would double the shape.
    if (VectorSpriteCache_Draw(call, &drawn))
        return drawn;
    return VectorShape_RenderImmediate(call);
}

void VectorShape_BuildVertices(const VectorRenderCall& call, uint32_t vertexCount, std::vector<uint8_t>* out)
{
    // Old contents are discarded, and the block grows only as parts are written, so it can end up
    // shorter than vertexCount vertices.
    out->clear();
    const Placement at = PlacementOf(call, false);
    // Colours, depth and the call's fixed u and v are written into the vertices, so a block
    // matches only calls that agree on them; the call's matrix is not applied to the positions.
    Sink scratch(out, call.textured ? kFormatTCP : kFormatPC, GR_GetDrawDepth(), vertexCount);
    DrawShape(at, scratch);
}
