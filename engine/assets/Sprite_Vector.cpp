// Vector sprite data: reading the SWF and SVG blocks into the sprite's own records, the textures of gradient fills
// and bitmap items, the run-length collision masks, and freeing it all. Layout and checks in VectorSprite.h.
#include "assets/CSprite.h"

#include "assets/GIF_Read.h"
#include "assets/Image_Formats.h"
#include "assets/JPEG_Main.h"
#include "assets/PNG_Decode.h"
#include "assets/TexturePages.h"
#include "assets/VectorSprite.h"
#include "assets/VectorSpriteCache.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/LoadSave.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Declared ahead because ReadShape and FreeItems call these two before their definitions, which
// come in the second unnamed namespace, after VectorGradient_Sample.
void VectorShape_Free(VectorShape& shape);
void VectorShape_CountVertices(VectorShape& shape);

// Twenty file units make a pixel, so a stored 11000 becomes 550. The bounds of the timeline, its
// frames and their placements are scaled; a shape's bounds and the matrices are kept as stored.
constexpr float kTwipsToPixels = 0.05f;
// The top bit of the SWF header word says that a version word follows; the low 31 bits are the
// byte length of the JPEG tables. 0x80000010 means a version word, then 16 bytes of tables.
constexpr uint32_t kVersionFlag = 0x80000000u;
constexpr uint32_t kPixelFormatRGBA = 6;
// One texel for each ramp position from 0 to 255, so x serves directly as the position to sample.
constexpr int32_t kLinearSide = 256;
constexpr int32_t kRadialSide = 64;
// The centre texel and also the radius at which the ramp ends: texel 62 in the centre row is 31
// away and gives position 255.
constexpr float kRadialCentre = 31.0f;
constexpr uint32_t kSubshapeWords = 13;
// Used to check a placement count before allocating: four words of ids and depths take 16 bytes,
// eight colour words 32 and the matrix 36, which leaves 16 for the bounds.
constexpr uint32_t kPlacementBytes = 100;
// Masks are bits over the bounding box; a box this large cannot come from a real sprite and would only spend memory.
constexpr uint64_t kLargestMaskBytes = 32u << 20;
// The limit for the masks of one sprite together; eight masks of the largest size reach it.
constexpr uint64_t kLargestMasksBytes = 256u << 20;

// A cursor over the block that refuses, once, the first field or array that does not fit; reads after a refusal
// give 0 and move nothing, so loops bounded by checked counts end quickly.
class BlockReader {
public:
    // The block is borrowed, not copied, so it must outlive the reader and the pointers that Take
    // hands out. The error may be null; a refusal then shows only in Ok().
    BlockReader(const uint8_t* data, uint64_t size, VectorLoadError* error) : m_data(data), m_size(size), m_error(error)
    {
    }

    bool Ok() const { return !m_failed; }
    uint64_t Position() const { return m_pos; }
    // Cannot wrap below zero: the position moves only in Take, and only after Need has found the
    // bytes there.
    uint64_t Left() const { return m_size - m_pos; }

    void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // The first refusal is the one reported. Later ones usually follow from it, and writing
        // them would replace the offset and text that point at the real cause.
        if (m_failed)
            return;
        m_failed = true;
        if (!m_error)
            return;
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        // Take moves the cursor only after its check, so for a field that does not fit this is
        // where the field starts. For a bad index it is the position after the arrays already
        // read.
        m_error->offset = m_pos;
        m_error->expected = text;
    }

    // count elements of the size fit in what is left (the product cannot wrap: both are below 2^32).
    bool Need(uint64_t count, uint64_t elementBytes, const char* what)
    {
        // After a refusal even a count of 0 is turned down, so a caller that returns on false also
        // stops on an earlier failure.
        if (m_failed)
            return false;
        if (count * elementBytes <= Left())
            return true;
        Fail("%s: %llu of %llu bytes, %llu left", what, static_cast<unsigned long long>(count),
             static_cast<unsigned long long>(elementBytes), static_cast<unsigned long long>(Left()));
        return false;
    }

    // Gives a pointer into the block itself, or null after a refusal. A request for 0 bytes
    // succeeds with a pointer that is not null, so callers that need null for an empty string test
    // the length themselves.
    const uint8_t* Take(uint64_t bytes, const char* what)
    {
        if (!Need(bytes, 1, what))
            return nullptr;
        const uint8_t* at = m_data + m_pos;
        m_pos += bytes;
        return at;
    }

    uint32_t U32(const char* what)
    {
        const uint8_t* at = Take(4, what);
        if (!at)
            return 0;
        uint32_t value;
        // Copied rather than read through a cast pointer, because nothing promises that the
        // block's address is a multiple of 4.
        std::memcpy(&value, at, 4);
        return value;
    }
    int32_t I32(const char* what) { return int32_t(U32(what)); }
    float F32(const char* what)
    {
        const uint32_t bits = U32(what);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    // Aligns relative to the start of the block, not to the memory address: at position 10 it
    // skips 2 bytes, at 12 none. The padding must be present even at the end of the block, or the
    // load is refused.
    void SkipPadding() { Take((4 - m_pos % 4) % 4, "padding to a whole word"); }

private:
    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_pos = 0;
    bool m_failed = false;
    VectorLoadError* m_error;
};

// What reading one block needs beyond the cursor.
struct BlockContext {
    uint32_t version;    // F of the SWF kind; SVG reads every optional field
    // Also keeps gradient styles from making a texture and bitmap styles from looking for an item.
    bool svg;
    // 0 when the sprite has no page entries; EntryIndexOrNone then turns any index into -1.
    int32_t entryCount;  // the sprite's page entries
};

// The stored (a, b, tx, c, d, ty) and three unread words, as a row-vector matrix.
Matrix4 ReadMatrix(BlockReader& r)
{
    float stored[9];
    for (float& f : stored)
        f = r.F32("a matrix of 9 floats");
    Matrix4 m{};
    // A point (x, y) maps to x' = a*x + b*y + tx and y' = c*x + d*y + ty, so the stored rows
    // become columns here and the translation lands in elements 12 and 13. The last three floats
    // are read only to move the cursor past them.
    m.m[0] = stored[0];
    m.m[4] = stored[1];
    m.m[12] = stored[2];
    m.m[1] = stored[3];
    m.m[5] = stored[4];
    m.m[13] = stored[5];
    m.m[10] = 1;
    m.m[15] = 1;
    return m;
}

// The gradient's own texture: a 256 x 1 ramp (linear) or a 64 x 64 disc (radial); other kinds have none.
void MakeGradientTexture(VectorFillStyle& style)
{
    // Needs the whole ramp in the style, since the pixels are sampled from it here. The page
    // belongs to the style and is given back by FreeShapeTextures.
    int32_t width, height;
    if (style.gradientKind == 0) {
        width = kLinearSide;
        height = 1;
    } else if (style.gradientKind == 1) {
        width = height = kRadialSide;
    } else {
        return;
    }
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int32_t position = x;
            if (style.gradientKind == 1) {
                const float dx = float(x) - kRadialCentre, dy = float(y) - kRadialCentre;
                // The centre gives 0 and a distance of 31 gives 255. The corner texel (0, 0) comes
                // to about 360, which VectorGradient_Sample clamps to 255, so the last colour
                // fills the corners.
                position = int32_t(std::sqrt(dx * dx + dy * dy) / kRadialCentre * 255.0f);
            }
            pixels[size_t(y) * size_t(width) + size_t(x)] = VectorGradient_Sample(style, position);
        }
    }
    style.texturePage = GR_Texture_Create(width, height, pixels.data(), uint32_t(pixels.size() * 4),
                                          kPixelFormatRGBA, 0);
    // A negative index means no texture was made; the style then keeps its null texture and the
    // load goes on.
    if (style.texturePage >= 0) {
        const TexturePage* page = GR_Texture_Get(style.texturePage, false, true, true, false);
        style.texture = page ? page->texture : nullptr;
    }
}

int32_t EntryIndexOrNone(int32_t index, const BlockContext& ctx)
{
    // An index outside the sprite's entries does not fail the load; it becomes -1, the same value
    // as a style without an entry.
    return index >= 0 && index < ctx.entryCount ? index : -1;
}

void ReadFillStyle(BlockReader& r, VectorFillStyle& style, const BlockContext& ctx,
                   const std::vector<SWFDictionaryItem>* items)
{
    const uint32_t type = r.U32("a fill style type");
    switch (type) {
    case VECTOR_FILL_SOLID:
        style.type = VECTOR_FILL_SOLID;
        style.colour = r.U32("a solid fill colour");
        return;
    case VECTOR_FILL_GRADIENT: {
        style.type = VECTOR_FILL_GRADIENT;
        style.gradientKind = r.I32("a gradient kind");
        const bool hasEntry = ctx.svg || ctx.version >= 8;
        // Before version 8 the block has no such word. Reading one anyway would shift the matrix
        // and everything after it by four bytes.
        style.entryIndex = hasEntry ? EntryIndexOrNone(r.I32("a gradient page-entry index"), ctx) : -1;
        style.matrix = ReadMatrix(r);
        const uint32_t points = r.U32("a ramp point count");
        // Checked before the resize, so a bad count cannot ask for more points than the block can
        // hold. A point is two words, its ratio and its colour.
        if (!r.Need(points, 8, "the ramp points"))
            return;
        style.ramp.resize(points);
        for (VectorRampPoint& point : style.ramp) {
            point.ratio = r.I32("a ramp ratio");
            point.colour = r.U32("a ramp colour");
        }
        // Skipped after a refusal, because the ramp may then hold zeros in place of the points
        // that were not read.
        if (!ctx.svg && r.Ok())
            MakeGradientTexture(style);
        return;
    }
    case VECTOR_FILL_BITMAP:
        style.type = VECTOR_FILL_BITMAP;
        style.fillKind = r.I32("a bitmap fill kind");
        style.bitmapId = r.U32("a bitmap id");
        style.matrix = ReadMatrix(r);
        // Only an earlier item can be the bitmap: the dictionary is read in order.
        if (items && !ctx.svg) {
            for (size_t i = 0; i < items->size(); ++i) {
                if ((*items)[i].type == SWF_ITEM_BITMAP && (*items)[i].id == style.bitmapId) {
                    // An index rather than a pointer, because the items are later moved into the
                    // sprite's own array, where their order stays the same. With duplicate ids the
                    // earliest item wins.
                    style.bitmapItem = int32_t(i);
                    break;
                }
            }
        }
        return;
    // An unknown type takes only its own word from the block and leaves the style as constructed;
    // the load is not refused for it.
    default:
        return;
    }
}

template <typename T>
bool ReadPoints(BlockReader& r, std::vector<T>& out, uint32_t count, const char* what)
{
    // Allocates without a check of its own: the caller must already have found the points to fit
    // with Need.
    out.resize(count);
    for (T& point : out) {
        point.x = r.F32(what);
        point.y = r.F32(what);
    }
    return r.Ok();
}

void ReadIndices(BlockReader& r, std::vector<uint16_t>& out, uint64_t count, const char* what)
{
    // An index fills a whole word in the block but is kept in 16 bits, which is why the size check
    // in ReadSubshape counts words. The count must have passed that check before this allocates.
    out.resize(size_t(count));
    for (uint16_t& index : out)
        index = uint16_t(r.U32(what) & 0xFFFF);
}

// Every index below the count of what it names.
bool IndicesBelow(BlockReader& r, const std::vector<uint16_t>& indices, size_t count, const char* what)
{
    // An empty list passes whatever the count is; with a count of 0 the first index present is
    // refused.
    for (uint16_t index : indices) {
        if (index >= count) {
            r.Fail("%s below %zu, found %u", what, count, unsigned(index));
            return false;
        }
    }
    return true;
}

// Reads three words, then six to ten counts, then the arrays in the order of those counts. The
// version alone decides how many counts there are, so a wrong version misreads everything that
// follows.
void ReadSubshape(BlockReader& r, VectorSubshape& sub, const BlockContext& ctx)
{
    sub.reserved = r.U32("a subshape's reserved word");
    sub.fillStyle = r.I32("a subshape's fill style");
    sub.lineStyle = r.I32("a subshape's line style");
    uint32_t counts[10] = {};
    for (int i = 0; i < 6; ++i)
        counts[i] = r.U32("a subshape count");
    const bool fillFringe = ctx.svg || ctx.version >= 5, lineFringe = ctx.svg || ctx.version >= 6;
    if (fillFringe) {
        counts[6] = r.U32("a fill fringe edge count");
        counts[7] = r.U32("a fill fringe vector count");
    }
    if (lineFringe) {
        counts[8] = r.U32("a line fringe edge count");
        counts[9] = r.U32("a line fringe vector count");
    }
    // Words per element, in the order of the counts. A square with 4 fill vertices, 4 colours and
    // 2 triangles, and nothing else, needs 4*2 + 4*1 + 2*3 = 18 words, or 72 bytes.
    static constexpr uint32_t kWords[10] = {2, 1, 2, 3, 2, 3, 2, 2, 2, 2};
    // The words add up to 21 per unit of count, so even ten counts near 2^32 stay far below the
    // 64-bit limit. One check then covers the ten arrays before the first of them is allocated.
    uint64_t words = 0;
    for (int i = 0; i < 10; ++i)
        words += uint64_t(counts[i]) * kWords[i];
    if (!r.Need(words, 4, "the arrays of a subshape"))
        return;
    ReadPoints(r, sub.fillVertices, counts[0], "a fill vertex");
    sub.vertexColours.resize(counts[1]);
    for (uint32_t& colour : sub.vertexColours)
        colour = r.U32("a vertex colour");
    ReadIndices(r, sub.indexPairs, uint64_t(counts[2]) * 2, "an index pair");
    ReadIndices(r, sub.fillTriangles, uint64_t(counts[3]) * 3, "a fill triangle index");
    ReadPoints(r, sub.lineVertices, counts[4], "a line vertex");
    ReadIndices(r, sub.lineTriangles, uint64_t(counts[5]) * 3, "a line triangle index");
    ReadIndices(r, sub.fillFringeEdges, uint64_t(counts[6]) * 2, "a fill fringe edge index");
    ReadPoints(r, sub.fillFringeVectors, counts[7], "a fill fringe vector");
    ReadIndices(r, sub.lineFringeEdges, uint64_t(counts[8]) * 2, "a line fringe edge index");
    ReadPoints(r, sub.lineFringeVectors, counts[9], "a line fringe vector");
    // Fringe quads read the outer point of each edge end too, so an edge is also checked against the vectors.
    auto outerCount = [](const std::vector<VectorPoint>& points, const std::vector<VectorPoint>& vectors) {
        // With no vectors only the points limit an edge. With 10 points and 6 vectors an edge
        // index must be below 6, since both lists are read with the same index.
        return vectors.empty() ? points.size() : std::min(points.size(), vectors.size());
    };
    const size_t fillOuter = outerCount(sub.fillVertices, sub.fillFringeVectors);
    const size_t lineOuter = outerCount(sub.lineVertices, sub.lineFringeVectors);
    // The chain stops at the first list with a bad index. Its result is not needed, because the
    // reader keeps the refusal and the loops above this call test Ok().
    IndicesBelow(r, sub.fillTriangles, sub.fillVertices.size(), "a fill triangle index") &&
        IndicesBelow(r, sub.lineTriangles, sub.lineVertices.size(), "a line triangle index") &&
        IndicesBelow(r, sub.fillFringeEdges, fillOuter, "a fill fringe edge index") &&
        IndicesBelow(r, sub.lineFringeEdges, lineOuter, "a line fringe edge index");
}

void ReadGroup(BlockReader& r, VectorStyleGroup& group, const BlockContext& ctx,
               const std::vector<SWFDictionaryItem>* items)
{
    const uint32_t fills = r.U32("a fill style count");
    const uint32_t lines = r.U32("a line style count");
    const uint32_t subshapes = r.U32("a subshape count");
    // Four bytes is the least a style can take, its type word alone. This only bounds the
    // allocation; the reads of the style check the rest.
    if (!r.Need(fills, 4, "the fill styles"))
        return;
    group.fillStyles.resize(fills);
    for (VectorFillStyle& style : group.fillStyles) {
        // Without this test a refusal would still walk the remaining styles, reading zeros into
        // them.
        if (!r.Ok())
            return;
        ReadFillStyle(r, style, ctx, items);
    }
    if (!r.Need(lines, 4, "the line colours"))
        return;
    group.lineColours.resize(lines);
    for (uint32_t& colour : group.lineColours)
        colour = r.U32("a line colour");
    // The least a subshape can take is 36 bytes: three words and six counts. The 16 bytes taken
    // off are the four fringe counts, which versions below 5 do not store.
    if (!r.Need(subshapes, kSubshapeWords * 4 - 16, "the subshapes"))
        return;
    group.subshapes.resize(subshapes);
    for (VectorSubshape& sub : group.subshapes) {
        if (!r.Ok())
            return;
        ReadSubshape(r, sub, ctx);
    }
}

// Bounds, then the style groups.
void ReadShape(BlockReader& r, VectorShape& shape, const BlockContext& ctx,
               const std::vector<SWFDictionaryItem>* items)
{
    // The file order is left, right, top, bottom, while SpriteRect is filled as left, top, right,
    // bottom; keep this in mind when copying between them.
    shape.left = r.F32("a shape's bounds");
    shape.right = r.F32("a shape's bounds");
    shape.top = r.F32("a shape's bounds");
    shape.bottom = r.F32("a shape's bounds");
    const uint32_t groups = r.U32("a style group count");
    // A group with no styles and no subshapes is still three counts, or 12 bytes.
    if (!r.Need(groups, 12, "the style groups"))
        return;
    shape.groups.resize(groups);
    for (VectorStyleGroup& group : shape.groups) {
        if (!r.Ok())
            return;
        ReadGroup(r, group, ctx, items);
    }
    VectorShape_CountVertices(shape);
}

struct MaskBlock {
    // Points into the block, so these are good only until the caller frees it; DecodeVectorMasks
    // expands them into the sprite's own memory before that. The lengths run in step with this
    // list.
    std::vector<const uint8_t*> data;
    std::vector<uint32_t> lengths;
    int32_t width = 0, height = 0;
};

void ReadMasks(BlockReader& r, MaskBlock& masks, uint32_t count)
{
    // An empty mask still has its length word, so 4 bytes per mask bounds the count.
    if (!r.Need(count, 4, "the masks"))
        return;
    for (uint32_t i = 0; i < count && r.Ok(); ++i) {
        const uint32_t n = r.U32("a mask length");
        const uint8_t* bytes = r.Take(n, "a mask's run-length data");
        r.SkipPadding();
        // After a refusal this may add a null, but the load then fails before the masks are used.
        masks.data.push_back(bytes);
        masks.lengths.push_back(n);
    }
}

void ReadPlacement(BlockReader& r, SWFPlacement& p)
{
    p.id = r.I32("a placement id");
    p.item = r.I32("a placement item");
    p.depth = r.I32("a placement depth");
    p.clipDepth = r.I32("a placement clip depth");
    // Stored blue, green, red, alpha; kept red, green, blue, alpha.
    static constexpr int kOrder[4] = {2, 1, 0, 3};
    int32_t stored[8];
    for (int32_t& word : stored)
        word = r.I32("a placement colour transform");
    for (int i = 0; i < 4; ++i) {
        // The first four stored words multiply and the last four add, so red comes from words 2
        // and 6 and blue from words 0 and 4.
        p.multiply[i] = stored[kOrder[i]];
        p.add[i] = stored[4 + kOrder[i]];
    }
    for (float& b : p.bounds)
        b = r.F32("a placement's bounds") * kTwipsToPixels;
    p.matrix = ReadMatrix(r);
}

std::unique_ptr<SWFTimeline> ReadTimeline(BlockReader& r, MaskBlock& masks)
{
    auto timeline = std::make_unique<SWFTimeline>();
    timeline->reserved = r.U32("the timeline's reserved word");
    const uint32_t frames = r.U32("the frame count");
    timeline->left = r.F32("the timeline bounds") * kTwipsToPixels;
    timeline->right = r.F32("the timeline bounds") * kTwipsToPixels;
    timeline->top = r.F32("the timeline bounds") * kTwipsToPixels;
    timeline->bottom = r.F32("the timeline bounds") * kTwipsToPixels;
    // The mask count and size stand before the frames but the masks themselves after them, so the
    // count is held until the frames have been read.
    const uint32_t maskCount = r.U32("the mask count");
    masks.width = r.I32("the mask width");
    masks.height = r.I32("the mask height");
    // A frame without placements is 20 bytes: its placement count and four bounds. On a refusal
    // the timeline comes back partly filled, so the caller must test Ok() before using it.
    if (!r.Need(frames, 20, "the frames"))
        return timeline;
    timeline->frames.resize(frames);
    for (SWFFrame& frame : timeline->frames) {
        const uint32_t placements = r.U32("a placement count");
        frame.left = r.F32("a frame's bounds") * kTwipsToPixels;
        frame.right = r.F32("a frame's bounds") * kTwipsToPixels;
        frame.top = r.F32("a frame's bounds") * kTwipsToPixels;
        frame.bottom = r.F32("a frame's bounds") * kTwipsToPixels;
        if (!r.Need(placements, kPlacementBytes, "the placements of a frame"))
            return timeline;
        frame.placements.resize(placements);
        for (SWFPlacement& p : frame.placements)
            ReadPlacement(r, p);
    }
    ReadMasks(r, masks, maskCount);
    return timeline;
}

// Masks beyond any real sprite's box are refused before they are allocated.
bool MasksFit(BlockReader& r, const CSprite& sprite, size_t count)
{
    // Other collision kinds get no masks from DecodeVectorMasks, so their size does not matter
    // here.
    if (count == 0 || sprite.collisionKind != COLLISION_PRECISE)
        return true;
    const int64_t rows = sprite.MaskRows(), rowBytes = sprite.MaskRowBytes();
    // A box with no rows or no bytes counts as 0 and passes; DecodeVectorMasks then makes no masks
    // for it.
    const uint64_t one = rows > 0 && rowBytes > 0 ? uint64_t(rows) * uint64_t(rowBytes) : 0;
    // The size of one mask is tested first. It is then at most 2^25, and its product with the
    // count cannot wrap 64 bits.
    if (one <= kLargestMaskBytes && one * count <= kLargestMasksBytes)
        return true;
    r.Fail("masks of at most %llu bytes, found %zu of %lld x %lld bytes",
           static_cast<unsigned long long>(kLargestMaskBytes), count, static_cast<long long>(rows),
           static_cast<long long>(rowBytes));
    return false;
}

// A sprite from a file (not the data file) takes its settings and origin from the load.
void TakeFileDefaults(CSprite& sprite, int32_t xOrigin, int32_t yOrigin)
{
    // Must run before the cull radius is worked out, since that is measured from the origin set
    // here.
    if (sprite.fromDataFile)
        return;
    sprite.bboxMode = BBOX_AUTOMATIC;
    sprite.preload = 1;
    sprite.xoffset = xOrigin;
    sprite.yoffset = yOrigin;
}

// Masks in the block give the sprite its size and (from a file) precise collisions; false without masks (a sprite
// from a file then collides by its box).
bool TakeMasks(CSprite& sprite, const MaskBlock& masks)
{
    if (masks.data.empty()) {
        if (!sprite.fromDataFile)
            sprite.collisionKind = COLLISION_RECTANGLE;
        return false;
    }
    sprite.width = masks.width;
    sprite.height = masks.height;
    if (!sprite.fromDataFile)
        sprite.collisionKind = COLLISION_PRECISE;
    // The order matters: DecodeVectorMasks sizes the masks from the sprite as it stands and makes
    // none unless the collision kind is already precise. It may still fall back to the box, so
    // true here means that the size was taken, not that masks exist.
    sprite.DecodeVectorMasks(masks.data.data(), masks.lengths.data(), int32_t(masks.data.size()));
    return true;
}

// The radius around the origin that reaches the farthest corner. A box from (0, 0) to (30, 40)
// gives 50 with the origin at (0, 0) and 25 with it at (15, 20). With roundUp, a 10 by 10 box
// measured from a corner gives 15 rather than 14.14.
int32_t LargestCornerDistance(const SpriteRect& box, float x, float y, bool roundUp)
{
    const float xs[2] = {box.left, box.right}, ys[2] = {box.top, box.bottom};
    float largest = 0;
    for (float cx : xs) {
        for (float cy : ys)
            largest = std::max(largest, std::sqrt((cx - x) * (cx - x) + (cy - y) * (cy - y)));
    }
    return Sprite_ToInt(roundUp ? std::ceil(double(largest)) : double(largest));
}

// Kind 2's alpha plane: inflated into at most one byte per pixel.
void ApplyAlphaPlane(uint8_t* pixels, int64_t pixelCount, const uint8_t* data, uint32_t length)
{
    if (!data || length == 0 || pixelCount <= 0)
        return;
    std::vector<uint8_t> alpha(static_cast<size_t>(pixelCount));
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return;
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = length;
    z.next_out = alpha.data();
    z.avail_out = uint32_t(alpha.size());
    // The output is limited to one byte per pixel, so a stream that holds more stops at the end of
    // the buffer. That counts as usable below, as does one that ends early.
    const int status = inflate(&z, Z_FINISH);
    const size_t produced = alpha.size() - z.avail_out;
    inflateEnd(&z);
    if (status != Z_STREAM_END && status != Z_BUF_ERROR && status != Z_OK)
        return;
    // Only the bytes inflated are applied; pixels beyond them keep the alpha the decoder gave. A
    // corrupt stream changes nothing, because the statuses above return first.
    for (size_t k = 0; k < produced; ++k)
        pixels[k * 4 + 3] = alpha[k];
}

// The decoded image of a bitmap kind, as rgba8 pixels the caller frees with the freer given.
struct BitmapImage {
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    // The decoders allocate in different ways, so the matching freer travels with the pixels. It
    // is called only when there are pixels.
    void (*free)(uint8_t*) = nullptr;
};

void FreeOwnPixels(uint8_t* pixels)
{
    MemoryManager::Free(pixels);
}

BitmapImage DecodeJpeg(const uint8_t* data, uint32_t length, const uint8_t* tables, uint32_t tablesLength)
{
    BitmapImage image;
    image.free = JPEG_FreeImage;
    if (!tables || tablesLength == 0) {
        image.pixels = data ? JPEG_Decode(data, length, &image.width, &image.height) : nullptr;
        return image;
    }
    // The decoder takes one run of bytes, so the shared tables are copied in front of the image's
    // own data.
    std::vector<uint8_t> joined(tables, tables + tablesLength);
    if (data)
        joined.insert(joined.end(), data, data + length);
    image.pixels = JPEG_Decode(joined.data(), uint32_t(joined.size()), &image.width, &image.height);
    return image;
}

// Palette (kinds 5, 8) and direct (6, 7, 9) images: bytes swapped from (b, g, r, a) order; what the data does not
// hold stays 0.
BitmapImage DecodeRaw(uint32_t kind, int32_t width, int32_t height, const uint8_t* const strings[3],
                      const uint32_t lengths[3])
{
    BitmapImage image;
    if (!Image_SizeAllowed("LoadSWFBitmap", width, height))
        return image;
    image.pixels = Image_AllocPixels("LoadSWFBitmap", width, height, 4, true);
    if (!image.pixels)
        return image;
    image.width = width;
    image.height = height;
    image.free = FreeOwnPixels;
    const uint64_t pixelCount = uint64_t(width) * uint64_t(height);
    if (kind == 5 || kind == 8) {
        // Index rows are padded to a multiple of 4 bytes. For a width of 5 a row takes 8, so the
        // index of pixel (2, 1) is at byte 10.
        const uint64_t rowBytes = (uint64_t(width) + 3) & ~uint64_t(3);
        const uint64_t paletteSize = lengths[2] / 4;
        for (uint64_t y = 0; y < uint64_t(height); ++y) {
            for (uint64_t x = 0; x < uint64_t(width); ++x) {
                const uint64_t at = y * rowBytes + x;
                if (!strings[0] || at >= lengths[0])
                    continue;
                const uint8_t index = strings[0][at];
                // Four bytes make a palette colour, so a palette string of 40 bytes holds 10 and
                // an index of 10 or more leaves its pixel at 0.
                if (!strings[2] || index >= paletteSize)
                    continue;
                const uint8_t* p = strings[2] + size_t(index) * 4;
                uint8_t* out = image.pixels + (y * uint64_t(width) + x) * 4;
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
                out[3] = p[3];
            }
        }
        return image;
    }
    // Direct pixels have no row padding, so one run covers the image; it ends at the shorter of
    // the data and the pixel count.
    const uint64_t count = std::min<uint64_t>(strings[0] ? lengths[0] / 4 : 0, pixelCount);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* b = strings[0] + i * 4;
        uint8_t* out = image.pixels + i * 4;
        out[0] = b[2];
        out[1] = b[1];
        out[2] = b[0];
        out[3] = b[3];
    }
    return image;
}

void FreeShapeTextures(VectorShape& shape)
{
    for (VectorStyleGroup& group : shape.groups) {
        for (VectorFillStyle& style : group.fillStyles) {
            // Only gradient styles own their page. A bitmap style draws with its item's texture,
            // which FreeItems unloads. Resetting the index to -1 keeps a second call from
            // unloading the page twice.
            if (style.type == VECTOR_FILL_GRADIENT && style.texturePage >= 0)
                GR_Texture_Unload(style.texturePage);
            style.texturePage = -1;
            style.texture = nullptr;
        }
    }
}

// Releases what the items hold but not the array, which stays with the caller: a vector when a
// load fails, swfItems when the sprite lets go of its data.
void FreeItems(SWFDictionaryItem* items, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        SWFDictionaryItem& item = items[i];
        VectorShape_Free(item.shape);
        if (item.type == SWF_ITEM_BITMAP && item.texturePage >= 0)
            GR_Texture_Unload(item.texturePage);
    }
}

} // namespace

// Blends between the two ramp points around the position, channel by channel. With points at 0 and
// 100 and position 25, f is 25*256/100 = 64; a channel going from 0 to 200 gives 0 + 200*64/256 =
// 50. Expects the ratios in ascending order.
uint32_t VectorGradient_Sample(const VectorFillStyle& style, int32_t position)
{
    const auto& ramp = style.ramp;
    if (ramp.empty())
        return 0;
    const int32_t p = std::clamp(position, 0, 255);
    if (p < ramp[0].ratio)
        return ramp[0].colour;
    // Starts at 1 so that there is a point before it to blend from. A ramp of one point leaves the
    // search at once and gives that point's colour.
    size_t k = 1;
    while (k < ramp.size() && ramp[k].ratio < p)
        ++k;
    if (k >= ramp.size())
        return ramp.back().colour;
    const VectorRampPoint& a = ramp[k - 1];
    const VectorRampPoint& b = ramp[k];
    // Ratios come from the file and may be any 32-bit value, so their difference needs 64 bits.
    // Two points with the same ratio give a span of 0, and the first one's colour is taken.
    const int64_t span = int64_t(b.ratio) - int64_t(a.ratio);
    const int64_t f = span == 0 ? 0 : ((int64_t(p) - a.ratio) * 256) / span;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int64_t ab = (a.colour >> shift) & 0xFF, bb = (b.colour >> shift) & 0xFF;
        // The two parts are rounded down separately, so halfway between 255 and 255 gives 127 +
        // 127 = 254. At the ratio of the second point f is 256 and its colour comes out exactly.
        const int64_t byte = (ab * (256 - f)) / 256 + (bb * f) / 256;
        out |= uint32_t(byte & 0xFF) << shift;
    }
    return out;
}

namespace {

// Sets vertexCount, vertexCountAA and needsTexture.
void VectorShape_CountVertices(VectorShape& shape)
{
    uint64_t triangles = 0, edges = 0;
    shape.needsTexture = 0;
    for (const VectorStyleGroup& group : shape.groups) {
        for (const VectorSubshape& sub : group.subshapes) {
            // A style index outside the group's list is not an error; the fill is just not
            // counted.
            const bool fill = sub.fillStyle >= 0 && size_t(sub.fillStyle) < group.fillStyles.size() &&
                              group.fillStyles[size_t(sub.fillStyle)].type != VECTOR_FILL_NONE &&
                              sub.FillTriangleCount() != 0;
            if (fill) {
                triangles += sub.FillTriangleCount();
                // A fringe edge becomes a quad of two triangles, so this sum holds triangles
                // despite its name. Two fill triangles with four fringe edges give 6 vertices
                // plain and 6 + 3*8 = 30 antialiased.
                edges += 2 * uint64_t(sub.FillFringeEdgeCount());
                const int32_t type = group.fillStyles[size_t(sub.fillStyle)].type;
                // A gradient that comes with vertex colours is drawn from those and needs no
                // texture.
                if ((type == VECTOR_FILL_GRADIENT && sub.vertexColours.empty()) || type == VECTOR_FILL_BITMAP)
                    shape.needsTexture = 1;
            }
            if (sub.lineStyle >= 0 && sub.LineTriangleCount() != 0) {
                triangles += sub.LineTriangleCount();
                edges += 2 * uint64_t(sub.LineFringeEdgeCount());
            }
        }
    }
    // Summed in 64 bits and held at the 32-bit limit, so a huge shape cannot wrap round to a small
    // count.
    shape.vertexCount = uint32_t(std::min<uint64_t>(3 * triangles, UINT32_MAX));
    shape.vertexCountAA = uint32_t(std::min<uint64_t>(3 * triangles + 3 * edges, UINT32_MAX));
}

// Frees the textures a shape's gradient styles made and its cache entries.
void VectorShape_Free(VectorShape& shape)
{
    FreeShapeTextures(shape);
    // The cache knows a shape by its address, so this has to happen before the array holding the
    // shape is deleted and the address can be used again.
    VectorShape_DropCache(&shape);
    shape.groups.clear();
}

} // namespace

bool CSprite::LoadSWF(const uint8_t* block, uint64_t length, int32_t xOrigin, int32_t yOrigin,
                      VectorLoadError* error)
{
    if (!block)
        return false;
    BlockReader r(block, length, error);
    const uint32_t header = r.U32("the header word");
    // Without the flag the block counts as version 4: no fringe data (5 and 6) and no page-entry
    // indices (8) are read.
    const uint32_t version = header & kVersionFlag ? r.U32("the format version") : 4;
    const uint32_t tablesLength = header & ~kVersionFlag;
    const uint8_t* tables = tablesLength ? r.Take(tablesLength, "the JPEG tables") : nullptr;
    r.SkipPadding();
    const BlockContext ctx{version, false, frames ? framesLength : 0};

    // What the block holds is gathered in locals first. A refused block thus leaves the sprite's
    // earlier data as it was.
    auto items = std::make_unique<std::vector<SWFDictionaryItem>>();
    const uint32_t itemCount = r.U32("the item count");
    // An item of an unknown type is only its type and id, 8 bytes. Such items are kept in the list
    // too, so that the indices match the file.
    if (r.Need(itemCount, 8, "the items"))
        items->reserve(itemCount);
    for (uint32_t i = 0; i < itemCount && r.Ok(); ++i) {
        SWFDictionaryItem item;
        const int32_t type = r.I32("an item type");
        item.id = r.U32("an item id");
        if (type == SWF_ITEM_SHAPE) {
            item.type = SWF_ITEM_SHAPE;
            // The list holds the items before this one, which is how a fill style finds its
            // bitmap.
            ReadShape(r, item.shape, ctx, items.get());
        } else if (type == SWF_ITEM_BITMAP) {
            item.type = SWF_ITEM_BITMAP;
            const uint32_t bitmapKind = r.U32("a bitmap kind");
            const int32_t itemWidth = r.I32("a bitmap width");
            const int32_t itemHeight = r.I32("a bitmap height");
            // From version 8 the pixels come from a page entry. Older blocks carry three strings
            // back to back, which are decoded here into a texture of the item's own.
            if (version >= 8) {
                item.entryIndex = EntryIndexOrNone(r.I32("a bitmap page-entry index"), ctx);
            } else {
                uint32_t lengths[3];
                for (uint32_t& n : lengths)
                    n = r.U32("a bitmap string length");
                // Added in 64 bits: three lengths near 2^32 would otherwise wrap to a small total
                // and pass the check.
                const uint64_t total = uint64_t(lengths[0]) + lengths[1] + lengths[2];
                const uint8_t* bytes = r.Take(total, "the bitmap strings");
                r.SkipPadding();
                if (r.Ok()) {
                    // An empty string is passed as null, which is what the decoders test for.
                    const uint8_t* strings[3] = {lengths[0] ? bytes : nullptr,
                                                 lengths[1] ? bytes + lengths[0] : nullptr,
                                                 lengths[2] ? bytes + lengths[0] + lengths[1] : nullptr};
                    LoadSWFBitmap(item, bitmapKind, itemWidth, itemHeight, strings, lengths, tables, tablesLength);
                }
            }
        }
        // Added even after a refusal, because the item may already own textures that FreeItems has
        // to unload.
        items->push_back(std::move(item));
    }
    MaskBlock masks;
    std::unique_ptr<SWFTimeline> timeline = r.Ok() ? ReadTimeline(r, masks) : nullptr;
    if (!r.Ok() || !MasksFit(r, *this, masks.data.size())) {
        FreeItems(items->data(), items->size());
        return false;
    }

    // From here on nothing is refused, so the old data can go. It must go before the new array
    // takes its pointer.
    FreeSWFData();
    swfItemCount = int32_t(items->size());
    swfItems = new SWFDictionaryItem[items->size()];
    std::move(items->begin(), items->end(), swfItems);
    swfTimeline = timeline.release();

    // The box has to be in place before TakeMasks, since the size of the masks depends on it.
    if (!fromDataFile)
        bbox = {swfTimeline->left, swfTimeline->top, swfTimeline->right, swfTimeline->bottom};
    TakeFileDefaults(*this, xOrigin, yOrigin);
    if (!TakeMasks(*this, masks)) {
        width = Sprite_ToInt(double(swfTimeline->right));
        height = Sprite_ToInt(double(swfTimeline->bottom));
    }
    numFrames = int32_t(std::min<size_t>(swfTimeline->frames.size(), INT32_MAX));
    transparent = 1;
    cullRadius = LargestCornerDistance(bbox, float(xoffset), float(yoffset), false);
    return true;
}

bool CSprite::LoadSVG(const uint8_t* block, uint64_t length, int32_t xOrigin, int32_t yOrigin, uint32_t version,
                      VectorLoadError* error)
{
    if (!block)
        return false;
    BlockReader r(block, length, error);
    // The flag, not the version given here, makes the optional fields be read; the version
    // argument decides only whether there is a frame table.
    const BlockContext ctx{8, true, frames ? framesLength : 0};
    // Before version 4 there is one frame and it shows shape 0.
    std::vector<int32_t> frameShapes{0};
    uint32_t shapeCount = 1;
    if (version >= 4) {
        const uint32_t frameCount = r.U32("the frame count");
        if (r.Need(frameCount, 4, "the frame table")) {
            frameShapes.assign(frameCount, 0);
            for (int32_t& shape : frameShapes)
                shape = r.I32("a frame's shape");
        }
        shapeCount = r.U32("the shape count");
    }
    auto shapes = std::make_unique<std::vector<VectorShape>>();
    // The least a shape takes is 24 bytes: the unread word, four bounds and a group count. On a
    // refusal the list stays empty and the loop below does nothing.
    if (r.Need(shapeCount, 24, "the shapes"))
        shapes->resize(shapeCount);
    for (VectorShape& shape : *shapes) {
        if (!r.Ok())
            break;
        r.U32("a shape's unread word");
        ReadShape(r, shape, ctx, nullptr);
    }
    MaskBlock masks;
    const uint32_t maskCount = r.U32("the mask count");
    masks.width = r.I32("the mask width");
    masks.height = r.I32("the mask height");
    ReadMasks(r, masks, maskCount);
    if (!r.Ok() || !MasksFit(r, *this, masks.data.size())) {
        for (VectorShape& shape : *shapes)
            VectorShape_Free(shape);
        return false;
    }

    FreeSVGData();
    svgShapeCount = int32_t(shapes->size());
    svgShapes = new VectorShape[shapes->size()];
    std::move(shapes->begin(), shapes->end(), svgShapes);
    svgFrameCount = int32_t(frameShapes.size());
    svgFrameShape = new int32_t[frameShapes.size()];
    std::copy(frameShapes.begin(), frameShapes.end(), svgFrameShape);
    numFrames = svgFrameCount;

    if (!fromDataFile && svgShapeCount > 0) {
        // The smallest box around the shapes, so that one box serves whichever shape a frame
        // shows.
        SpriteRect box{svgShapes[0].left, svgShapes[0].top, svgShapes[0].right, svgShapes[0].bottom};
        for (int32_t i = 1; i < svgShapeCount; ++i) {
            box.left = std::min(box.left, svgShapes[i].left);
            box.top = std::min(box.top, svgShapes[i].top);
            box.right = std::max(box.right, svgShapes[i].right);
            box.bottom = std::max(box.bottom, svgShapes[i].bottom);
        }
        bbox = box;
    }
    TakeFileDefaults(*this, xOrigin, yOrigin);
    if (!TakeMasks(*this, masks) && svgShapeCount > 0) {
        // Starts at the lowest value so that the first shape's size replaces it, even a negative
        // one; the test for at least one shape above keeps this value from staying.
        width = height = INT32_MIN;
        for (int32_t i = 0; i < svgShapeCount; ++i) {
            width = std::max(width, Sprite_ToInt(double(svgShapes[i].right - svgShapes[i].left)));
            height = std::max(height, Sprite_ToInt(double(svgShapes[i].bottom - svgShapes[i].top)));
        }
    }
    transparent = 1;
    cullRadius = 0;
    for (int32_t i = 0; i < svgShapeCount; ++i) {
        const VectorShape& s = svgShapes[i];
        // Taken over the single shapes and not the joined box, and rounded up so that no corner
        // falls outside the radius.
        cullRadius = std::max(cullRadius, LargestCornerDistance({s.left, s.top, s.right, s.bottom}, float(xoffset),
                                                                float(yoffset), true));
    }
    return true;
}

bool CSprite::LoadSWFFile(const char* fileName, int32_t xOrigin, int32_t yOrigin)
{
    uint32_t size = 0;
    uint8_t* bytes = nullptr;
    // The save area is looked at first, so a file there hides one of the same name in the bundle.
    if (LoadSave_SaveFileExists(fileName))
        bytes = LoadSave_ReadSaveFile(fileName, &size);
    else if (LoadSave_FileExists(fileName))
        bytes = LoadSave_ReadBundleFile(fileName, &size);
    if (!bytes)
        return false;
    VectorLoadError error;
    const bool loaded = LoadSWF(bytes, size, xOrigin, yOrigin, &error);
    // The bytes can go whether or not the load succeeded: records are copied, masks expanded and
    // bitmaps decoded by now, and nothing in the sprite points into them.
    MemoryManager::Free(bytes);
    if (!loaded) {
        g_DebugConsole.Output("Vector sprite file %s refused at offset %llu: expected %s\n", fileName,
                              static_cast<unsigned long long>(error.offset), error.expected.c_str());
        return false;
    }
    // Set only after success, so a refused file leaves the sprite's kind as it was.
    kind = SPRITE_SWF;
    return true;
}

void CSprite::LoadSWFBitmap(SWFDictionaryItem& item, uint32_t bitmapKind, int32_t itemWidth, int32_t itemHeight,
                            const uint8_t* const strings[3], const uint32_t lengths[3], const uint8_t* jpegTables,
                            uint32_t tablesLength)
{
    // A bitmap that cannot be decoded does not fail the load; its item just stays without a
    // texture.
    BitmapImage image;
    switch (bitmapKind) {
    case 0:
        image = DecodeJpeg(strings[0], lengths[0], jpegTables, tablesLength);
        break;
    case 1:
    case 2:
        // These kinds are decoded from their own data alone, without the block's shared tables.
        image = DecodeJpeg(strings[0], lengths[0], nullptr, 0);
        if (bitmapKind == 2 && image.pixels)
            ApplyAlphaPlane(image.pixels, int64_t(image.width) * image.height, strings[1], lengths[1]);
        break;
    case 3:
        if (strings[0])
            image = {PNG_Decode(strings[0], lengths[0], &image.width, &image.height, false), image.width,
                     image.height, PNG_DecodeFree};
        break;
    case 4:
        if (strings[0])
            image = {ReadGIF(strings[0], lengths[0], &image.width, &image.height, false), image.width, image.height,
                     GIF_FreeImage};
        break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        // Only these kinds use the width and height stored with the item; the others take their
        // size from the decoded picture.
        image = DecodeRaw(bitmapKind, itemWidth, itemHeight, strings, lengths);
        break;
    default:
        return;
    }
    if (!image.pixels)
        return;
    item.texturePage = GR_Texture_Create(image.width, image.height, image.pixels,
                                         uint32_t(uint64_t(image.width) * uint64_t(image.height) * 4),
                                         kPixelFormatRGBA, 0);
    if (item.texturePage >= 0) {
        const TexturePage* page = GR_Texture_Get(item.texturePage, false, true, true, false);
        item.texture = page ? page->texture : nullptr;
        item.width = image.width;
        item.height = image.height;
    }
    // Freed whether or not the texture was made, with the freer that came with the pixels.
    image.free(image.pixels);
}

void CSprite::DecodeVectorMasks(const uint8_t* const* data, const uint32_t* lengths, int32_t count)
{
    // Only masks made here earlier are freed. Masks used in place from the data file are not the
    // sprite's to free.
    if (ownsMasks)
        FreeGeneratedMasks();
    if (collisionKind != COLLISION_PRECISE || count <= 0)
        return;
    const int32_t rows = MaskRows(), rowBytes = MaskRowBytes();
    if (rows <= 0 || rowBytes <= 0)
        return;
    const uint64_t bytes = uint64_t(rows) * uint64_t(rowBytes);
    // A file sprite's box comes from its timeline after the block was read, so the sizes are weighed here too.
    if (bytes > kLargestMaskBytes || bytes * uint64_t(count) > kLargestMasksBytes) {
        g_DebugConsole.Output("Vector sprite masks of %d x %d bytes are too large: the sprite collides by its box\n",
                              rows, rowBytes);
        collisionKind = COLLISION_RECTANGLE;
        return;
    }
    masks = static_cast<SpriteMask*>(MemoryManager::Alloc(sizeof(SpriteMask) * uint64_t(count), __FILE__, __LINE__,
                                                          true));
    maskCount = count;
    for (int32_t m = 0; m < count; ++m) {
        uint8_t* bits = static_cast<uint8_t*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, true));
        masks[m] = {int32_t(bytes), bits};
        const uint64_t totalBits = bytes * 8;
        uint64_t bit = 0;
        // Missing or short data leaves the rest of the mask clear. Bits are only ever set below,
        // so the new memory has to start at zero.
        for (uint32_t i = 0; data[m] && i < lengths[m] && bit < totalBits; ++i) {
            const bool set = data[m][i] & 0x80;
            // The top bit is the value and the low seven the run length less one: 0x83 sets 4 bits
            // and 0x05 passes over 6. A run may go on from one row into the next, and the last one
            // is cut at the end of the mask.
            const uint64_t run = std::min<uint64_t>((data[m][i] & 0x7F) + 1, totalBits - bit);
            if (set) {
                for (uint64_t k = bit; k < bit + run; ++k)
                    bits[k / 8] |= uint8_t(0x80 >> (k % 8));
            }
            bit += run;
        }
    }
    // Tells the next decode, and whoever frees the sprite, that these masks are its own memory.
    ownsMasks = 1;
}

void CSprite::FreeSWFData()
{
    if (swfItems) {
        // Textures and cache entries have to be released while the items still exist; deleting the
        // array alone would leave them behind.
        FreeItems(swfItems, size_t(swfItemCount));
        delete[] swfItems;
    }
    swfItems = nullptr;
    swfItemCount = 0;
    delete swfTimeline;
    swfTimeline = nullptr;
}

void CSprite::FreeSVGData()
{
    // Tolerates a sprite that never had shapes, and a second call, because the pointer is tested
    // here and reset with the counts below.
    for (int32_t i = 0; svgShapes && i < svgShapeCount; ++i)
        VectorShape_Free(svgShapes[i]);
    delete[] svgShapes;
    delete[] svgFrameShape;
    svgShapes = nullptr;
    svgShapeCount = 0;
    svgFrameShape = nullptr;
    svgFrameCount = 0;
}
