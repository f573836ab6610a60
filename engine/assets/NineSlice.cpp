/*
 * Draws a sprite as a grid of three by three cells whose borders keep their size while the centre
 * fills the rest, and gives scripts the objects that hold the settings. Draw chooses between two
 * paths. When all five modes are stretch, it writes 54 vertices straight to the batch. Otherwise
 * BuildTiledGeometry has TiledBuilder clip and repeat the cells into a cache on the object, and
 * DrawTiledGeometry places, colours and submits that cache. The script setters for borders and
 * modes call MarkStale, because the cached triangles depend on both.
 */
#include "assets/NineSlice.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Property.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "render/GPU_Builtins.h"
#include "render/GR_Batch.h"
#include "render/GR_TexturePage.h"
#include "script/Builtin_Args.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr int32_t kModeCount = 5;
// Nine cells of two triangles each, at three vertices a triangle.
constexpr int32_t kStretchedVertices = 54;
// Being a multiple of three, it also keeps a split between two requests from cutting a triangle.
constexpr int32_t kRunVertices = 16383; // 5461 triangles: the batch takes at most 16384 vertices a request

ZZObjectBase* g_prototype = nullptr;

// --- what a frame draws from

struct FrameSource {
    GPUTexture* texture;
    float ox, oy;   // where the content sits in the frame
    float cw, ch;   // the content's size in frame pixels
    float px, py;   // its place on the page
    // A crop 100 frame pixels wide that takes up 50 texels on the page gives 2.
    float kx, ky;   // frame pixels per page texel
    float texW, texH;
};

// Fills the source from a texture page entry when the sprite has frames, or else from a page that
// holds the whole frame. False means there is nothing to draw from, and out may then be partly
// filled.
bool SourceOf(const CSprite* sprite, int32_t frame, FrameSource* out)
{
    GR_PageRecord* record = nullptr;
    if (sprite->frames) {
        const TexturePageEntry* entry = sprite->FrameEntry(frame);
        record = entry ? GR_Page_Record(entry->page) : nullptr;
        if (!record)
            return false;
        *out = FrameSource{record->texture,
                           float(entry->xOffset),
                           float(entry->yOffset),
                           float(entry->cropWidth),
                           float(entry->cropHeight),
                           float(entry->x),
                           float(entry->y),
                           entry->width ? float(entry->cropWidth) / float(entry->width) : 1.0f,
                           entry->height ? float(entry->cropHeight) / float(entry->height) : 1.0f,
                           0,
                           0};
    } else {
        record = GR_Page_Record(sprite->FramePage(frame));
        if (!record)
            return false;
        *out = FrameSource{record->texture, 0, 0, float(sprite->width), float(sprite->height), 0, 0, 1, 1, 0, 0};
    }
    // Both branches leave the texture size at 0, so it must be set here before the test below,
    // which keeps the later divisions by texW and texH from dividing by 0.
    out->texW = float(record->textureWidth);
    out->texH = float(record->textureHeight);
    return out->texture != nullptr && out->texW > 0 && out->texH > 0;
}

// --- the grid

struct Split {
    float near, far; // the border patches' source sizes as drawn
    float scale;     // of the centre
};

// A target narrower than the near border shows only its first pixels; narrower than both borders, the near border
// and the first pixels of the far one; wider, both borders and the centre scaled to the rest. A centre without
// source pixels scales by 0.
Split SplitAxis(float nearBorder, float farBorder, float target, float centre)
{
    if (nearBorder > target)
        return {target, 0, 0};
    // With borders of 10 and 10, a target of 6 gives {6, 0, 0} and a target of 15 gives {10, 5,
    // 0}.
    if (nearBorder + farBorder > target)
        return {nearBorder, target - nearBorder, 0};
    // With the same borders and a centre of 30, a target of 100 leaves 80 to fill, a scale of
    // about 2.67.
    return {nearBorder, farBorder, centre > 0 ? (target - nearBorder - farBorder) / centre : 0};
}

// One direction of the grid, worked out on positive lengths. The sign is kept apart and multiplied
// in once the target coordinates are final.
struct Axis {
    float sign, size;  // of the target
    float scale;       // of the centre
    float s[4];        // source grid
    float d[4];        // target grid (unsigned)
};

// The target grid of a source grid: the borders keep their size, the centre is scaled.
void TargetGrid(const float s[4], float scale, float d[4])
{
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[1] + (s[2] - s[1]) * scale;
    d[3] = d[2] + (s[3] - s[2]);
}

// Cuts the image into near border, centre and far border. For an image of 50 with borders of 10
// and a target of 15, the source grid is 0, 10, 40, 45 and the target grid 0, 10, 10, 15: the
// centre vanishes and half the far border shows.
Axis MakeAxis(float target, float nearBorder, float farBorder, float imageSize)
{
    Axis a;
    a.sign = target < 0 ? -1.0f : 1.0f;
    a.size = std::fabs(target);
    const float centre = imageSize - nearBorder - farBorder;
    const Split split = SplitAxis(nearBorder, farBorder, a.size, centre);
    a.scale = split.scale;
    a.s[0] = 0;
    a.s[1] = split.near;
    a.s[2] = split.near + centre;
    a.s[3] = a.s[2] + split.far;
    TargetGrid(a.s, a.scale, a.d);
    return a;
}

// Every grid line outside the frame's content moved onto its edge.
void ClampToContent(float s[4], float offset, float size, float imageSize)
{
    for (int i = 0; i < 4; ++i) {
        if (offset > 0 && s[i] < offset)
            s[i] = offset;
        if (offset + size < imageSize && s[i] > offset + size)
            s[i] = offset + size;
    }
}

// Puts alpha, clamped to 0 to 255, in the top byte in place of whatever the colour held there.
uint32_t ColourWord(uint32_t colour, float alpha)
{
    const int32_t n = std::clamp(Sprite_ToInt(alpha * 255.0), 0, 255);
    return (uint32_t(n) << 24) | (colour & 0xFFFFFF);
}

// Moves by (x, y), less the origin; or, rotated, takes the origin off, rotates and moves.
struct Placement {
    float x, y, mx, my;
    bool rotated;
    float c, s;

    // The angle is in degrees. At 0 the cosine and sine keep their identity values and Apply
    // leaves the rotation out.
    Placement(float px, float py, float originX, float originY, float angle)
        : x(px), y(py), mx(originX), my(originY), rotated(angle != 0), c(1), s(0)
    {
        if (rotated) {
            const float radians = angle * 3.1415927f / 180.0f;
            c = std::cos(radians);
            s = std::sin(radians);
        }
    }
    void Apply(float lx, float ly, float* ox, float* oy) const
    {
        lx -= mx;
        ly -= my;
        if (rotated) {
            // The new x waits in rx because the next line still needs the old one. At 90 degrees
            // (10, 0) becomes (0, -10), which is counterclockwise with y growing downwards.
            const float rx = lx * c + ly * s;
            ly = -lx * s + ly * c;
            lx = rx;
        }
        *ox = x + lx;
        *oy = y + ly;
    }
};

// The two triangles of a cell from its corners; mirrored on one axis only, the order keeps the screen winding.
template <typename Corner>
void CellTriangles(bool sameSigns, const Corner& tl, const Corner& tr, const Corner& bl, const Corner& br,
                   Corner out[6])
{
    // Negative signs on both axes make a half turn, which keeps the winding, so the reversed order
    // is needed just when the signs differ.
    if (sameSigns) {
        out[0] = tl, out[1] = tr, out[2] = bl, out[3] = bl, out[4] = tr, out[5] = br;
    } else {
        out[0] = bl, out[1] = tr, out[2] = tl, out[3] = br, out[4] = tr, out[5] = bl;
    }
}

// A cached vertex before placement. Colour, depth, position and angle are added at draw time, so
// changing them needs no rebuild.
struct CacheCorner {
    float x, y, u, v;
};

// --- the tiled cells

struct Cell {
    int32_t mode;
    // The a and p values run across, the b and q values down. Source values are in frame pixels,
    // and target values are unsigned.
    float a0, a1, b0, b1; // source
    float p0, p1, q0, q1; // target
};

// Turns cells into triangles in the owner's cache. It clips in unsigned target space and applies
// the two signs as the last step, in Quad. It appends without clearing, so the caller resets the
// vertex count first.
class TiledBuilder {
public:
    TiledBuilder(CNineSliceData* owner, const FrameSource& source, float sx, float sy)
        : m_owner(owner), m_src(source), m_sx(sx), m_sy(sy)
    {
    }

    void Add(Cell c)
    {
        if (c.mode == NINESLICE_HIDE)
            return;
        // Empty source spans have to leave here, since Stretch divides by them and TileCount by
        // the tile size. Cells that end before the content begins go too; those past its far edge
        // are dropped later.
        if (c.a0 >= c.a1 || c.b0 >= c.b1 || m_src.ox > c.a1 || c.b1 < m_src.oy)
            return;
        if (c.mode == NINESLICE_STRETCH)
            Stretch(c);
        else
            Tile(c);
    }

private:
    // Turns a distance in frame pixels from the content's edge into a texture coordinate. With px
    // 100, kx 2 and a texture 1000 wide, 20 gives 220 / 2000 = 0.11, which is texel 110.
    float U(float a) const { return (m_src.kx * m_src.px + a) / (m_src.texW * m_src.kx); }
    float V(float b) const { return (m_src.ky * m_src.py + b) / (m_src.texH * m_src.ky); }

    void Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1)
    {
        const CacheCorner tl{x0 * m_sx, y0 * m_sy, u0, v0}, tr{x1 * m_sx, y0 * m_sy, u1, v0},
            bl{x0 * m_sx, y1 * m_sy, u0, v1}, br{x1 * m_sx, y1 * m_sy, u1, v1};
        CacheCorner six[6];
        // The signs are exactly 1 or -1, so comparing them as floats is exact.
        CellTriangles(m_sx == m_sy, tl, tr, bl, br, six);
        for (const CacheCorner& corner : six)
            m_owner->AppendVertex(corner.x, corner.y, corner.u, corner.v);
    }

    // The source clipped to the content rectangle, the target shrunk in proportion.
    void Stretch(Cell c)
    {
        const FrameSource& s = m_src;
        if (s.ox > c.a0) {
            // A cell 0 to 10 drawn over 0 to 20 with content from 4 moves its target start to 8.
            // The target must change before a0 does, because the ratio uses the old source start.
            c.p0 += (s.ox - c.a0) / (c.a1 - c.a0) * (c.p1 - c.p0);
            if (c.p1 <= c.p0)
                return;
            c.a0 = s.ox;
        }
        if (c.b0 < s.oy) {
            c.q0 += (s.oy - c.b0) / (c.b1 - c.b0) * (c.q1 - c.q0);
            if (c.q1 <= c.q0)
                return;
            c.b0 = s.oy;
        }
        // From here on the source is measured from the content's corner, as U and V expect.
        c.a0 -= s.ox;
        if (c.a0 > s.cw)
            return;
        c.b0 -= s.oy;
        if (c.b0 > s.ch)
            return;
        c.a1 -= s.ox;
        if (c.a1 > s.cw) {
            // The far end is cut by the same proportion, measured from the start as already
            // clipped. The source end is set last because the ratio needs its old value.
            c.p1 = (s.cw - c.a0) / (c.a1 - c.a0) * (c.p1 - c.p0) + c.p0;
            if (c.p0 >= c.p1)
                return;
            c.a1 = s.cw;
        }
        c.b1 -= s.oy;
        if (c.b1 > s.ch) {
            c.q1 = (s.ch - c.b0) / (c.b1 - c.b0) * (c.q1 - c.q0) + c.q0;
            if (c.q0 >= c.q1)
                return;
            c.b1 = s.ch;
        }
        Quad(c.p0, c.q0, c.p1, c.q1, U(c.a0), V(c.b0), U(c.a1), V(c.b1));
    }

    // Rounds up so that a cut last tile counts: a span of 80 with tiles of 30 gives 3. The cap
    // applies before the conversion, so a huge quotient cannot overflow, and a NaN or an empty
    // span gives 0.
    static int32_t TileCount(float span, float tile)
    {
        const double n = std::ceil(double(span) / double(tile));
        return n >= 1 ? int32_t(std::min(n, double(kNineSliceMaxTiles))) : 0;
    }

    void Tile(Cell c)
    {
        const FrameSource& s = m_src;
        // The full tile size is taken before any clipping, because it stays the distance from one
        // tile to the next. A mode other than repeat or mirror keeps a single copy.
        const float tw = c.a1 - c.a0, th = c.b1 - c.b0;
        int32_t nx = 1, ny = 1;
        if (c.mode == NINESLICE_REPEAT || c.mode == NINESLICE_MIRROR) {
            nx = TileCount(c.p1 - c.p0, tw);
            ny = TileCount(c.q1 - c.q0, th);
            // The limit holds for the whole cell: the columns stay and the rows are cut to fit.
            // The product is taken in 64 bits so that it cannot overflow.
            if (int64_t(nx) * ny > kNineSliceMaxTiles)
                ny = std::max(1, kNineSliceMaxTiles / std::max(nx, 1));
        }
        // The visible part of one tile, in tile coordinates.
        float g0 = 0, h0 = 0;
        // Unlike Stretch, this moves no target edge. The missing margin is remembered as g0 and h0
        // and reappears as a gap in every tile.
        if (c.a0 < s.ox) {
            g0 = s.ox - c.a0;
            if (tw <= g0)
                return;
            c.a0 = s.ox;
        }
        if (c.b0 < s.oy) {
            h0 = s.oy - c.b0;
            if (th <= h0)
                return;
            c.b0 = s.oy;
        }
        c.a1 -= s.ox;
        c.b0 -= s.oy;
        c.b1 -= s.oy;
        c.a0 -= s.ox;
        if (c.a0 > s.cw || c.b0 > s.ch)
            return;
        float g1 = tw, h1 = th;
        if (c.a1 > s.cw) {
            // When the content ends 20 pixels into a tile of 30 that has no near margin, g1 is 20
            // and the last 10 pixels of each tile stay empty.
            g1 = (s.cw - c.a0) / (c.a1 - c.a0) * (tw - g0) + g0;
            if (g0 >= g1)
                return;
            c.a1 = s.cw;
        }
        if (c.b1 > s.ch) {
            h1 = (s.ch - c.b0) / (c.b1 - c.b0) * (th - h0) + h0;
            if (h0 >= h1)
                return;
            c.b1 = s.ch;
        }
        const bool mirror = c.mode == NINESLICE_MIRROR;
        for (int32_t j = 0; j < ny; ++j) {
            // Odd rows swap the texture ends and reflect the visible part within the tile: in a
            // tile of 30, the part 4 to 30 becomes 0 to 26.
            const bool flipRow = mirror && (j & 1);
            const float vb0 = flipRow ? c.b1 : c.b0, vb1 = flipRow ? c.b0 : c.b1;
            const float k0 = flipRow ? th - h1 : h0, k1 = flipRow ? th - h0 : h1;
            const float y0 = c.q0 + float(j) * th + k0;
            float y1 = c.q0 + float(j) * th + k1;
            if (y0 > c.q1)
                continue;
            float vEnd = vb1;
            // The row that crosses the target's end is cut, and its texture with it: from 60 to 90
            // with the end at 80, two thirds of the way from vb0 to vb1. Since y0 is at most q1
            // here, the divisor is positive.
            if (c.q1 < y1) {
                vEnd = (c.q1 - y0) / (y1 - y0) * (vb1 - vb0) + vb0;
                y1 = c.q1;
            }
            for (int32_t k = 0; k < nx; ++k) {
                // Columns flip independently of rows, so a tile odd in both directions is mirrored
                // both ways.
                const bool flipColumn = mirror && (k & 1);
                const float ua0 = flipColumn ? c.a1 : c.a0, ua1 = flipColumn ? c.a0 : c.a1;
                const float l0 = flipColumn ? tw - g1 : g0, l1 = flipColumn ? tw - g0 : g1;
                const float x0 = c.p0 + float(k) * tw + l0;
                if (x0 > c.p1)
                    continue;
                float x1 = c.p0 + float(k) * tw + l1;
                float uEnd = ua1;
                if (c.p1 < x1) {
                    uEnd = (c.p1 - x0) / (x1 - x0) * (ua1 - ua0) + ua0;
                    x1 = c.p1;
                }
                Quad(x0, y0, x1, y1, U(ua0), V(vb0), U(uEnd), V(vEnd));
            }
        }
    }

    CNineSliceData* m_owner;
    FrameSource m_src;
    float m_sx, m_sy;
};

// The mode of the cell at column c, row r: corners stretch.
int32_t CellMode(const int32_t modes[5], int32_t c, int32_t r)
{
    // Indices into the mode array by row and column: 0 left, 1 top, 2 right, 3 bottom and 4
    // centre, with -1 for the corners.
    static const int8_t kGroup[3][3] = {{-1, 1, -1}, {0, 4, 2}, {-1, 3, -1}};
    const int8_t group = kGroup[r][c];
    if (group < 0)
        return NINESLICE_STRETCH;
    const int32_t mode = modes[group];
    // A mode stored out of range through an index draws as a single copy.
    return mode >= NINESLICE_STRETCH && mode <= NINESLICE_HIDE ? mode : NINESLICE_BLANK;
}

// --- script properties: self is the nine-slice object; args[0] is the element index (reads) or the value and
// args[1] the element index (writes).

CNineSliceData* Self(ZZObjectBase* self)
{
    // The kind is tested before the cast. For any other object the accessors return the result
    // untouched.
    return self && self->m_kind == OBJECT_KIND_NINESLICE ? static_cast<CNineSliceData*>(self) : nullptr;
}

int32_t IndexOf(int argc, RValue** args, int position)
{
    // A call without an index argument counts as one for the whole value.
    return argc > position ? RValue_ToInt32(args[position]) : INDEX_WHOLE_VALUE;
}

bool RefusesIndex(int32_t index)
{
    if (index == INDEX_WHOLE_VALUE)
        return false;
    Runtime_Error("trying to index a property which is not an array");
    return true;
}

bool ModeIndexOutOfRange(int32_t index)
{
    // The unsigned comparison refuses negative indices too, since they turn into very large
    // numbers. Callers deal with the whole-value index first.
    if (uint32_t(index) <= 4)
        return false;
    Runtime_Error("trying to access index %d from an array with %d elements", index, kModeCount);
    return true;
}

template <int32_t CNineSliceData::*Border>
RValue* GetBorder(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    CNineSliceData* n = Self(self);
    if (n && !RefusesIndex(IndexOf(argc, args, 0)))
        RValue_InitReal(result, double(n->*Border));
    return result;
}

// One template serves the four borders, each instance bound to its member. The borders shape the
// grid, so a change has to invalidate the cached triangles.
template <int32_t CNineSliceData::*Border>
RValue* SetBorder(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    CNineSliceData* n = Self(self);
    if (n && !RefusesIndex(IndexOf(argc, args, 1))) {
        n->*Border = RValue_ToInt32(args[0]);
        n->MarkStale();
    }
    return result;
}

RValue* GetEnabled(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    CNineSliceData* n = Self(self);
    if (n && !RefusesIndex(IndexOf(argc, args, 0)))
        RValue_InitReal(result, n->enabled ? 1.0 : 0.0);
    return result;
}

RValue* SetEnabled(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    CNineSliceData* n = Self(self);
    // No MarkStale is needed here, because the geometry does not depend on this flag.
    if (n && !RefusesIndex(IndexOf(argc, args, 1)))
        n->enabled = RValue_ToBool(args[0]);
    return result;
}

RValue* GetTileMode(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    CNineSliceData* n = Self(self);
    if (!n)
        return result;
    const int32_t index = IndexOf(argc, args, 0);
    if (index == INDEX_WHOLE_VALUE) {
        const int32_t* m = n->tilemode;
        // The script receives the five values in a new array, so changing an element of it does
        // not reach the object.
        Array_FromReals(result, kModeCount, double(m[0]), double(m[1]), double(m[2]), double(m[3]), double(m[4]));
    } else if (!ModeIndexOutOfRange(index)) {
        RValue_InitReal(result, double(n->tilemode[index]));
    }
    return result;
}

// Replaces all five modes from an array. A value that is no array is ignored without a message, a
// short array changes nothing, and elements after the fifth are not read.
void SetTileModes(CNineSliceData* n, const RValue* value)
{
    if (value->Kind() != VALUE_ARRAY || !value->arr)
        return;
    const RefArray* array = value->arr;
    if (array->length > 0 && !array->items) {
        Runtime_Error("Invalid array passed to tilemode property");
        return;
    }
    if (array->length < kModeCount) {
        Runtime_Error("Array passed to tilemode property is too small - should have %d elements", kModeCount);
        return;
    }
    for (int32_t i = 0; i < kModeCount; ++i) {
        int32_t mode = RValue_ToInt32(&array->items[i]);
        // The unsigned comparison catches negative modes as well. One bad element becomes stretch
        // while the others are still taken.
        if (uint32_t(mode) > NINESLICE_HIDE) {
            g_DebugConsole.Output(
                "Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n", mode);
            mode = NINESLICE_STRETCH;
        }
        n->tilemode[i] = mode;
        n->MarkStale();
    }
}

RValue* SetTileMode(ZZObjectBase* self, ZZObjectBase*, RValue* result, int argc, RValue** args)
{
    CNineSliceData* n = Self(self);
    if (!n)
        return result;
    const int32_t index = IndexOf(argc, args, 1);
    if (index == INDEX_WHOLE_VALUE) {
        SetTileModes(n, args[0]);
    } else if (!ModeIndexOutOfRange(index)) {
        // An indexed write keeps the number as given and reads it back the same; CellMode decides
        // how it draws.
        n->tilemode[index] = RValue_ToInt32(args[0]);
        n->MarkStale();
    }
    return result;
}

const BuiltinClassProperty kProperties[] = {
    {"left", GetBorder<&CNineSliceData::left>, SetBorder<&CNineSliceData::left>},
    {"top", GetBorder<&CNineSliceData::top>, SetBorder<&CNineSliceData::top>},
    {"right", GetBorder<&CNineSliceData::right>, SetBorder<&CNineSliceData::right>},
    {"bottom", GetBorder<&CNineSliceData::bottom>, SetBorder<&CNineSliceData::bottom>},
    {"enabled", GetEnabled, SetEnabled},
    {"tilemode", GetTileMode, SetTileMode},
};

// --- built-ins

void F_NineSliceCreate(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // The new object belongs to no sprite until a script passes it to sprite_set_nineslice.
    RValue_InitObject(&result, new CNineSliceData());
}

// The sprite of argument 0, or null after "Sprite id %d not found\n".
CSprite* FoundSprite(RValue* args)
{
    const int32_t index = Sprite_ArgIndex(args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (!sprite)
        g_DebugConsole.Output("Sprite id %d not found\n", index);
    return sprite;
}

void F_SpriteGetNineSlice(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // Each early return below leaves -1 as the answer.
    RValue_InitReal(&result, -1);
    if (argc != 1) {
        Runtime_Error("Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
        return;
    }
    CSprite* sprite = FoundSprite(args);
    if (!sprite)
        return;
    // A sprite without a nine-slice gets one on the first request, so the script can edit the
    // returned object in place.
    if (!sprite->nineSlice)
        sprite->SetNineSlice(new CNineSliceData());
    RValue_InitObject(&result, sprite->nineSlice);
}

void F_SpriteSetNineSlice(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // The result stays -1 on success as well, so it does not tell a script whether the call
    // worked.
    RValue_InitReal(&result, -1);
    if (argc != 2) {
        Runtime_Error("Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
        return;
    }
    CSprite* sprite = FoundSprite(args);
    if (!sprite)
        return;
    if (args[1].Kind() != VALUE_OBJECT) {
        // The number -1 takes the nine-slice off the sprite; other values that are no object are
        // reported and change nothing.
        if (ZZGI32(args, 1) == -1)
            sprite->SetNineSlice(nullptr);
        else
            g_DebugConsole.Output(
                "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
        return;
    }
    // The kind test is what makes the cast below valid, and a null object has to be ruled out
    // before its kind is read.
    if (args[1].obj && args[1].obj->m_kind == OBJECT_KIND_NINESLICE)
        sprite->SetNineSlice(static_cast<CNineSliceData*>(args[1].obj));
    else
        g_DebugConsole.Output(
            "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
}

const BuiltinFunction kRows[] = {
    {"sprite_get_nineslice", F_SpriteGetNineSlice, 1},
    {"sprite_set_nineslice", F_SpriteSetNineSlice, 2},
    {"sprite_nineslice_create", F_NineSliceCreate, 0},
};

} // namespace

CNineSliceData::CNineSliceData() : ZZObjectBase(0, VALUE_UNSET)
{
    // This sets the kind that Self and sprite_set_nineslice check before they cast.
    Register(OBJECT_KIND_NINESLICE);
    SetupBuiltinClass(&g_prototype, "NineSlice", "NineSlicePrototype", kProperties, int(std::size(kProperties)));
}

CNineSliceData::~CNineSliceData()
{
    MemoryManager::Free(cache.positions);
    MemoryManager::Free(cache.texcoords);
}

// The base class cleans up first, since the object no longer exists after the delete. It must
// therefore come from new, and the caller may not touch it afterwards.
void CNineSliceData::Free(bool)
{
    ZZObjectBase::Free(false);
    delete this;
}

void CNineSliceData::FreeOnGCThread(bool, GCHandOver* handOver)
{
    ZZObjectBase::FreeOnGCThread(false, handOver);
    delete this;
}

// Copies the settings but not the cached triangles, which this object rebuilds at its next tiled
// draw.
void CNineSliceData::CopySettings(const CNineSliceData& other)
{
    left = other.left;
    top = other.top;
    right = other.right;
    bottom = other.bottom;
    enabled = other.enabled;
    std::copy(std::begin(other.tilemode), std::end(other.tilemode), tilemode);
    MarkStale();
}

void CNineSliceData::AppendVertex(float x, float y, float u, float v)
{
    // Both arrays grow together by doubling: 1, 2, 4 and so on. The capacity changes after both
    // have grown, so if the second fails it still describes the smaller array.
    if (cache.count >= cache.capacity) {
        const int32_t grown = cache.capacity ? cache.capacity * 2 : 1;
        auto* positions = static_cast<float*>(
            MemoryManager::ReAlloc(cache.positions, sizeof(float) * 2 * size_t(grown), __FILE__, __LINE__, false));
        if (!positions)
            return;
        // Stored at once, because the old block may be gone after a successful reallocation even
        // if the next one fails.
        cache.positions = positions;
        auto* texcoords = static_cast<float*>(
            MemoryManager::ReAlloc(cache.texcoords, sizeof(float) * 2 * size_t(grown), __FILE__, __LINE__, false));
        if (!texcoords)
            return;
        cache.texcoords = texcoords;
        cache.capacity = grown;
    }
    cache.positions[2 * cache.count] = x;
    cache.positions[2 * cache.count + 1] = y;
    cache.texcoords[2 * cache.count] = u;
    cache.texcoords[2 * cache.count + 1] = v;
    ++cache.count;
}

void CNineSliceData::Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha,
                          int32_t frame, const CSprite* sprite, bool ignoreOrigin)
{
    // The width and height are divisors further on and the frame count is one just below, so zeros
    // have to be turned away here.
    if (!sprite || sprite->kind != SPRITE_BITMAP || sprite->numFrames <= 0 || sprite->width <= 0 ||
        sprite->height <= 0)
        return;
    // The remainder keeps the sign of the frame: with 4 frames, -1 stays -1 and the addition makes
    // it 3.
    frame %= sprite->numFrames;
    if (frame < 0)
        frame += sprite->numFrames;
    bool tiled = false;
    // A single mode other than stretch sends all nine cells through the cached path.
    for (int32_t mode : tilemode)
        tiled = tiled || mode != NINESLICE_STRETCH;
    if (tiled) {
        // The key holds what shapes the triangles. Position, angle, colour, alpha and the origin
        // choice are missing from it because they apply at draw time.
        if (cache.stale || cache.width != width || cache.height != height || cache.frame != frame ||
            cache.spriteIndex != sprite->index)
            BuildTiledGeometry(width, height, frame, sprite);
        DrawTiledGeometry(x, y, angle, colour, alpha, sprite, ignoreOrigin);
        return;
    }
    FrameSource src;
    if (!SourceOf(sprite, frame, &src))
        return;
    const float imageW = float(sprite->width), imageH = float(sprite->height);
    Axis h = MakeAxis(width, float(left), float(right), imageW);
    Axis v = MakeAxis(height, float(top), float(bottom), imageH);
    // Clamping comes before the target grid and the texture coordinates are computed, so that both
    // follow the same lines.
    ClampToContent(h.s, src.ox, src.cw, imageW);
    ClampToContent(v.s, src.oy, src.ch, imageH);
    // The target grid follows the clamped source grid.
    float X[4], Y[4], u[4], w[4];
    TargetGrid(h.s, h.scale, X);
    TargetGrid(v.s, v.scale, Y);
    for (int i = 0; i < 4; ++i) {
        u[i] = (src.px * src.kx + (h.s[i] - src.ox)) / (src.texW * src.kx);
        w[i] = (src.py * src.ky + (v.s[i] - src.oy)) / (src.texH * src.ky);
        X[i] *= h.sign;
        Y[i] *= v.sign;
    }
    // The origin scales with the drawn size: an offset of 25 in a sprite 50 wide drawn at 200
    // becomes 100. The sign turns it to the mirrored side along with the vertices.
    const float mx = ignoreOrigin ? 0 : h.size / imageW * float(sprite->xoffset) * h.sign;
    const float my = ignoreOrigin ? 0 : v.size / imageH * float(sprite->yoffset) * v.sign;
    const Placement place(x, y, mx, my, angle);
    const uint32_t word = ColourWord(colour, alpha);
    auto* out = static_cast<VertexTCP*>(GR_Batch_Alloc(kPrimTriangleList, src.texture, kFormatTCP, kStretchedVertices));
    if (!out)
        return;
    const float z = GR_GetDrawDepth();
    auto corner = [&](int c, int r) {
        VertexTCP vertex{u[c], w[r], word, 0, 0, z};
        place.Apply(X[c], Y[r], &vertex.x, &vertex.y);
        return vertex;
    };
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Empty cells are written too, as triangles without area, so that all 54 requested
            // vertices are filled.
            CellTriangles(h.sign == v.sign, corner(c, r), corner(c + 1, r), corner(c, r + 1), corner(c + 1, r + 1),
                          out);
            out += 6;
        }
    }
}

void CNineSliceData::BuildTiledGeometry(float width, float height, int32_t frame, const CSprite* sprite)
{
    cache.frame = frame;
    cache.width = width;
    cache.height = height;
    cache.spriteIndex = sprite->index;
    // Resetting the count lets AppendVertex overwrite the old vertices while the arrays and their
    // capacity stay for reuse.
    cache.count = 0;
    cache.stale = false;
    FrameSource src;
    if (!SourceOf(sprite, frame, &src))
        return;
    const float imageW = float(sprite->width), imageH = float(sprite->height);
    const Axis h = MakeAxis(width, float(left), float(right), imageW);
    const Axis v = MakeAxis(height, float(top), float(bottom), imageH);
    // The origin is cached even if this draw ignores it, because a later draw with the same key
    // may want it.
    cache.originX = h.size / imageW * float(sprite->xoffset) * h.sign;
    cache.originY = v.size / imageH * float(sprite->yoffset) * v.sign;
    TiledBuilder builder(this, src, h.sign, v.sign);
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c)
            builder.Add(Cell{CellMode(tilemode, c, r), h.s[c], h.s[c + 1], v.s[r], v.s[r + 1], h.d[c], h.d[c + 1],
                             v.d[r], v.d[r + 1]});
    }
}

void CNineSliceData::DrawTiledGeometry(float x, float y, float angle, uint32_t colour, float alpha,
                                       const CSprite* sprite, bool ignoreOrigin)
{
    FrameSource src;
    // The source is looked up again for its texture, which the cache does not hold; the texture
    // coordinates are already final.
    if (cache.count == 0 || !SourceOf(sprite, cache.frame, &src))
        return;
    const uint32_t word = ColourWord(colour, alpha);
    const float z = GR_GetDrawDepth();
    // A NaN angle takes the rotating path, as any angle other than 0 does.
    const Placement place(x, y, ignoreOrigin ? 0 : cache.originX, ignoreOrigin ? 0 : cache.originY,
                          angle == 0 ? 0.0f : angle);
    // Sends the cache in runs that fit a request: 40002 vertices go out as 16383, 16383 and 7236.
    for (int32_t first = 0; first < cache.count; first += kRunVertices) {
        const int32_t n = std::min(kRunVertices, cache.count - first);
        auto* out = static_cast<VertexTCP*>(GR_Batch_Alloc(kPrimTriangleList, src.texture, kFormatTCP, n));
        if (!out)
            return;
        for (int32_t i = 0; i < n; ++i) {
            // Positions and texture coordinates lie in pairs, so vertex i of this run starts at
            // twice its index in the whole cache.
            const int32_t at = 2 * (first + i);
            out[i] = VertexTCP{cache.texcoords[at], cache.texcoords[at + 1], word, 0, 0, z};
            place.Apply(cache.positions[at], cache.positions[at + 1], &out[i].x, &out[i].y);
        }
    }
}

const BuiltinFunction* NineSlice_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    // The table is static, so the pointer stays valid for the life of the program.
    return kRows;
}
