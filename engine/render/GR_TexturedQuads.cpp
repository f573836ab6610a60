/*
 * Turns images on texture pages into four-cornered quads and writes their vertices into the batch.
 * Draws by page id ask for the page with GR_Page_Fetch before reading its record; draws by entry
 * read the record straight away. Corners are placed, scaled and rotated here, then paired with
 * texture coordinates and four corner colours. A second path, begun with GR_WorldQuadRun_Begin and
 * fed by GR_Texture_DrawTPEUnder, takes the corners through a matrix itself, culls the quad and
 * keeps record and colours from one quad to the next. A quad that is culled, clipped away or given
 * no batch room answers true, not false.
 */
#include "render/GR_TexturedQuads.h"

#include "render/GPU_Builtins.h"
#include "render/GR_Batch.h"
#include "render/GR_CullRect.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_DrawState.h"
#include "render/GR_TexturePage.h"
#include "render/StateManagerM.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Read by GR_Texture_DrawTiledTPE alone; while it is null the camera counts as not 3D.
GR_CameraIs3DQuery g_cameraIs3D = nullptr;

// Angles in radians smaller than this are drawn unrotated, which spares the sine and cosine and
// keeps the corners exactly on x and y plus their offsets.
constexpr float kWhole = 0.001f;

struct UV {
    float u0, v0, u1, v1;
};

// Local offsets of a quad about (x, y): rotated unless the angle is below the threshold.
void PlaceCorners(QuadCorner out[4], float x, float y, float left, float top, float right, float bottom, float angle,
                  float threshold)
{
    // Clockwise from the top left. The texture coordinates and corner colours are paired with the
    // corners by this index, so the order must stay the same everywhere.
    const QuadCorner local[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i)
            out[i] = {x + local[i].x, y + local[i].y};
        return;
    }
    // With y growing downwards a positive angle turns counter-clockwise on screen: at a quarter
    // turn the local corner (10, 0) lands at (x, y - 10).
    const float c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 4; ++i)
        out[i] = {x + local[i].x * c + local[i].y * s, y - local[i].x * s + local[i].y * c};
}

bool Quad(GPUTexture* texture, const QuadCorner corners[4], const UV& uv, const uint32_t colours[4])
{
    return GR_Texture_DrawQuadRaw(texture, corners, uv.u0, uv.v0, uv.u1, uv.v1, colours);
}

// Writes the correction into the entry itself, so later draws of the same entry see a size of 1 as
// well.
void FixCrop(TexturePageEntry* entry)
{
    if (entry->cropWidth == 0)
        entry->cropWidth = 1;
    if (entry->cropHeight == 0)
        entry->cropHeight = 1;
}

UV EntryArea(const TexturePageEntry* entry, const GR_PageRecord* record)
{
    // Page pixels times the size of one texel: an entry at x 64 and 32 wide on a 256-wide texture
    // spans u from 0.25 to 0.375. The sums are made in integers, so two 16-bit fields cannot
    // overflow.
    return {float(entry->x) * record->texelWidth, float(entry->y) * record->texelHeight,
            float(entry->x + entry->width) * record->texelWidth, float(entry->y + entry->height) * record->texelHeight};
}

// Four corner colours with the alpha byte, corner ids carried when the switch is on.
void GeneralColours(uint32_t out[4], const uint32_t colours[4], uint32_t alphaByte)
{
    for (int i = 0; i < 4; ++i)
        out[i] = (alphaByte << 24) | (colours[i] & 0xFFFFFF);
    // The id takes the lowest bit of the first and third colour bytes: neither for corner 0, bit 0
    // for corner 1, bit 16 for corner 2, both for corner 3. White at corner 0 becomes 0xFEFFFE, a
    // change of one step in two channels; the alpha byte is left alone.
    if (GR_GetDrawState().cornerIds) {
        out[0] &= ~0x10001u;
        out[1] = (out[1] & ~0x10000u) | 1;
        out[2] = (out[2] & ~1u) | 0x10000;
        out[3] |= 0x10001;
    }
}

uint32_t TruncatedAlphaByte(float alpha)
{
    // The fraction is dropped, so an alpha of 0.5 gives 127. GR_Texture_DrawGeneralTPE rounds
    // instead and gets 128 from the same alpha.
    return uint32_t(std::clamp(int32_t(alpha * 255.0f), 0, 255));
}

// A quad's corners in world space.
struct WorldPoint {
    float x, y, z;
};
struct WorldQuad {
    WorldPoint topLeft, topRight, bottomRight, bottomLeft;
};

// Corners under any affine matrix, and whether the quad can show (no view: it can). Each product of a corner's
// x or y with the matrix is shared by two corners; the sums keep the bake's order.
bool GeneralQuadShows(WorldQuad* q, const GR_ViewProjection* view, float z, QuadCorner from, QuadCorner to, float x,
                      float y, const Matrix4& world, float radius)
{
    const float* m = world.m;
    struct Axis {
        float left, right, top, bottom, z, move;
    };
    // A point is a row times the matrix: output axis c is x * m[c] + y * m[4 + c] + z * m[8 + c] +
    // m[12 + c]. Each Axis holds these terms for both x and both y values, and the four corners
    // are then put together by additions alone.
    auto axis = [&](int c) {
        return Axis{from.x * m[c], to.x * m[c], from.y * m[4 + c], to.y * m[4 + c], z * m[8 + c], m[12 + c]};
    };
    const Axis ax = axis(0), ay = axis(1), az = axis(2);
    // The brackets matter: float addition rounds after every step, so another grouping could give
    // positions that differ in the last bit from vertices baked elsewhere for the same corner.
    auto at = [](const Axis& a, bool right, bool bottom) {
        return ((right ? a.right : a.left) + (bottom ? a.bottom : a.top) + a.z) + a.move;
    };
    auto point = [&](bool right, bool bottom) {
        return WorldPoint{at(ax, right, bottom), at(ay, right, bottom), at(az, right, bottom)};
    };
    *q = {point(false, false), point(true, false), point(true, true), point(false, true)};
    // The corners are written before this test because the caller emits them whenever the answer
    // is true, with a view or without.
    if (!view)
        return true;
    // A rounded sum grows with each term, so the corner of the smaller (larger) terms is the lowest (highest).
    auto low = [&](const Axis& a) { return at(a, a.right < a.left, a.bottom < a.top); };
    // Picks the term pair instead of comparing four finished corners. With corner x values 0 and
    // 10 and a factor of -2 the right term is -20 and the left one zero, so the lowest x is found
    // on the right side.
    auto high = [&](const Axis& a) { return at(a, a.right >= a.left, a.bottom >= a.top); };
    return GR_IsQuadVisibleIn(*view, low(ax), low(ay), high(ax), high(ay), x, y, z, radius, world);
}

uint32_t BitsBesidesSign(float value)
{
    // Shifting out the sign bit makes 0.0 and -0.0 both give 0, while every other value, NaN
    // included, leaves some bit set. Results can therefore be or-ed together and tested against
    // zero once.
    return std::bit_cast<uint32_t>(value) << 1;
}

// A matrix of the plane that leaves depth alone: no position reads z (zeros of either sign), and z passes through.
bool LeavesDepth(const float* m)
{
    // Elements 2, 6 and 14 would bring x, y or a shift into the depth; 8 and 9 would bring depth
    // into x and y. A matrix that moves z by 5 fails on element 14 and takes the general path. The
    // fourth column is not looked at, so the matrix must be affine.
    return (BitsBesidesSign(m[2]) | BitsBesidesSign(m[6]) | BitsBesidesSign(m[8]) | BitsBesidesSign(m[9]) |
            BitsBesidesSign(m[14])) == 0 &&
           m[10] == 1;
}

// The box a quad's corners take.
struct Bounds {
    float left, top, right, bottom;
};

float Lower(float a, float b)
{
    // The first value is kept on a tie and when either one is NaN; Higher does the same.
    return b < a ? b : a;
}

float Higher(float a, float b)
{
    return a < b ? b : a;
}

// A matrix whose x reads x alone and whose y reads y alone (zeros of either sign).
bool Unturned(const float* m)
{
    // Scaling, mirroring and moving still pass. A mirrored matrix swaps left and right, so callers
    // cannot assume that the first corner is the smaller one.
    return (BitsBesidesSign(m[1]) | BitsBesidesSign(m[4])) == 0;
}

// Corners under a turned matrix that leaves depth alone, and their box: the general sums without their zero terms
// (the same values but for the sign of a zero).
WorldQuad TurnedPlaneQuad(QuadCorner from, QuadCorner to, const float* m, float z, Bounds* box)
{
    // Eight products serve all four corners, since each edge's x or y is shared by two of them.
    // Depth goes through untouched, which is correct only once LeavesDepth has accepted the
    // matrix.
    const float leftX = from.x * m[0], rightX = to.x * m[0], topX = from.y * m[4], bottomX = to.y * m[4];
    const float leftY = from.x * m[1], rightY = to.x * m[1], topY = from.y * m[5], bottomY = to.y * m[5];
    auto point = [&](float x, float y, float xOfY, float yOfY) {
        return WorldPoint{(x + y) + m[12], (xOfY + yOfY) + m[13], z};
    };
    const WorldQuad q{point(leftX, topX, leftY, topY), point(rightX, topX, rightY, topY),
                      point(rightX, bottomX, rightY, bottomY), point(leftX, bottomX, leftY, bottomY)};
    *box = {Lower(Lower(q.topLeft.x, q.topRight.x), Lower(q.bottomRight.x, q.bottomLeft.x)),
            Lower(Lower(q.topLeft.y, q.topRight.y), Lower(q.bottomRight.y, q.bottomLeft.y)),
            Higher(Higher(q.topLeft.x, q.topRight.x), Higher(q.bottomRight.x, q.bottomLeft.x)),
            Higher(Higher(q.topLeft.y, q.topRight.y), Higher(q.bottomRight.y, q.bottomLeft.y))};
    return q;
}

// GR_IsQuadVisibleIn for a quad under a matrix that leaves depth alone: every point has the run's depth.
inline bool PlaneQuadShows(const GR_WorldQuadRun& run, const GR_ViewProjection& view, const Bounds& box, float x,
                           float y, const Matrix4& world, float radius)
{
    // Without a box the view offers no plain limits to compare with, and the sphere decides alone.
    if (!view.box)
        return GR_IsSphereVisibleUnder(x, y, run.z, radius, world);
    // The comparisons are strict, so a quad that just touches an edge of the view is still drawn.
    if (box.right < view.low[0] || box.left > view.high[0] || box.bottom < view.low[1] || box.top > view.high[1])
        return false;
    // The box says nothing about depth. When the run's depth was found to lie between the near and
    // far planes the quad shows; otherwise the sphere test has the last word.
    return run.depthShows || GR_IsSphereVisibleUnder(x, y, run.z, radius, world);
}

// The page's record, kept by the run: nothing between its quads changes the page table.
const GR_PageRecord* RunRecord(GR_WorldQuadRun& run, int32_t page)
{
    // Only a record that was found is kept; a page without one is asked for again at its next
    // quad. The kept pointer ties the run to a page table that does not change, so a run must end
    // before pages are added or removed.
    if (page != run.page || !run.record) {
        run.page = page;
        run.record = GR_Page_Record(page);
    }
    return run.record;
}

// The corner colours, kept by the run for the colour and alpha they were made for.
const uint32_t* RunColours(GR_WorldQuadRun& run, uint32_t colour, float alpha)
{
    // Alpha is compared by its bits, so a NaN matches itself and does not force new colours for
    // every quad. The run keeps the pointer and not the four values, so what it points at has to
    // stay unchanged while it is in use.
    const uint32_t alphaBits = std::bit_cast<uint32_t>(alpha);
    if (!run.colours || colour != run.colour || alphaBits != run.alphaBits) {
        run.colours = GR_Quad_CornerColours(colour, alpha);
        run.colour = colour;
        run.alphaBits = alphaBits;
    }
    return run.colours;
}

// Inlined into both callers: the corners stay in registers.
[[gnu::always_inline]] inline bool EmitQuad(GR_WorldQuadRun& run, TexturePageEntry* entry, const WorldQuad& q,
                                            uint32_t colour, float alpha)
{
    // The record comes before the allocation, so a page without one leaves no unwritten vertices
    // in the batch.
    const GR_PageRecord* record = RunRecord(run, entry->page);
    if (!record)
        return false;
    const uint32_t* colours = RunColours(run, colour, alpha);
    // These corners have already been through the world matrix, hence the separate allocation
    // call; GR_Texture_DrawQuadRaw hands over corners as they were placed and uses GR_Batch_Alloc.
    auto* v = static_cast<VertexTCP*>(GR_Batch_AllocInWorld(kBatchQuads, record->texture, kFormatTCP, 4));
    if (!v)
        return true;
    const UV uv = EntryArea(entry, record);
    auto vertex = [](float u, float t, uint32_t c, const WorldPoint& p) { return VertexTCP{u, t, c, p.x, p.y, p.z}; };
    v[0] = vertex(uv.u0, uv.v0, colours[0], q.topLeft);
    v[1] = vertex(uv.u1, uv.v0, colours[1], q.topRight);
    v[2] = vertex(uv.u1, uv.v1, colours[2], q.bottomRight);
    v[3] = vertex(uv.u0, uv.v1, colours[3], q.bottomLeft);
    return true;
}

// A quad's corners before the matrix (top-left and bottom-right), and its cull sphere's centre and radius under the
// view that culls it (none: not culled).
struct QuadPlacement {
    QuadCorner from, to;
    float x, y, radius;
    const GR_ViewProjection* view;
};

// A quad under a turned matrix, or one that reads or moves depth: out of line, away from the unturned plane's path.
[[gnu::noinline]] bool DrawTurnedOrDeep(GR_WorldQuadRun& run, TexturePageEntry* entry, const QuadPlacement& p,
                                        uint32_t colour, float alpha, const Matrix4& world)
{
    WorldQuad q;
    bool shows;
    // The plane version also yields the corners' box for the cheaper cull. A matrix that tilts or
    // shifts depth gives the corners depths of their own, so the run's single depth answer no
    // longer holds.
    if (LeavesDepth(world.m)) {
        Bounds box;
        q = TurnedPlaneQuad(p.from, p.to, world.m, run.z, &box);
        shows = !p.view || PlaneQuadShows(run, *p.view, box, p.x, p.y, world, p.radius);
    } else {
        shows = GeneralQuadShows(&q, p.view, run.z, p.from, p.to, p.x, p.y, world, p.radius);
    }
    // A culled quad counts as handled, and its page is not even looked up; false can only come
    // from a page without a record.
    return !shows || EmitQuad(run, entry, q, colour, alpha);
}

} // namespace

// The texture coordinates are used as given, already divided by the texture's size, and all four
// corners take the current draw depth. The answer is true even when the batch gives no room, so
// callers that pass it on report false only for failures they found themselves.
bool GR_Texture_DrawQuadRaw(GPUTexture* texture, const QuadCorner corners[4], float u0, float v0, float u1, float v1,
                            const uint32_t colours[4])
{
    auto* v = static_cast<VertexTCP*>(GR_Batch_Alloc(kBatchQuads, texture, kFormatTCP, 4));
    if (!v)
        return true;
    const float z = GR_GetDrawDepth();
    v[0] = VertexTCP{u0, v0, colours[0], corners[0].x, corners[0].y, z};
    v[1] = VertexTCP{u1, v0, colours[1], corners[1].x, corners[1].y, z};
    v[2] = VertexTCP{u1, v1, colours[2], corners[2].x, corners[2].y, z};
    v[3] = VertexTCP{u0, v1, colours[3], corners[3].x, corners[3].y, z};
    return true;
}

bool GR_Texture_Draw(int32_t page, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                     float angle, uint32_t colour, float alpha)
{
    if (!GR_Page_Fetch(page))
        return false;
    GR_PageRecord* record = GR_Page_Record(page);
    if (!record)
        return false;
    // A page with a zero side is given a size of 8 by 8, written into the record for good. With
    // 0.125 per texel the coordinates below then run from 0 to 8 * 0.125 = 1, the whole texture.
    if (record->width == 0 || record->height == 0) {
        record->width = record->height = 8;
        record->texelWidth = record->texelHeight = 0.125f;
        record->textureWidth = record->textureHeight = 8;
    }
    // The origin is given in unscaled page pixels. A 32-wide page with origin 16 and scale 2 runs
    // from -32 to 32 around x, and these offsets are rotated about (x, y), so the origin is also
    // the pivot.
    const float left = -xScale * xOrigin, top = -yScale * yOrigin;
    const float right = left + float(record->width) * xScale, bottom = top + float(record->height) * yScale;
    QuadCorner corners[4];
    PlaceCorners(corners, x, y, left, top, right, bottom, angle, kWhole);
    // The far coordinate is below 1 when the page is smaller than its texture: 100 pixels on a
    // 128-wide texture end at 0.78125.
    const UV uv{0, 0, float(record->width) * record->texelWidth, float(record->height) * record->texelHeight};
    return Quad(record->texture, corners, uv, GR_Quad_CornerColours(colour, alpha));
}

bool GR_Texture_DrawTPE(TexturePageEntry* entry, float xOrigin, float yOrigin, float x, float y, float xScale,
                        float yScale, float angle, uint32_t colour, float alpha)
{
    const GR_PageRecord* record = entry ? GR_Page_Record(entry->page) : nullptr;
    if (!record)
        return false;
    FixCrop(entry);
    // The origin counts from the full frame's corner and the image starts at its offset in it:
    // offset 4, origin 16 and scale 2 put the left edge at -24, and a crop width of 20 puts the
    // right one at 16.
    const float left = (float(entry->xOffset) - xOrigin) * xScale, top = (float(entry->yOffset) - yOrigin) * yScale;
    const float right = left + float(entry->cropWidth) * xScale, bottom = top + float(entry->cropHeight) * yScale;
    QuadCorner corners[4];
    PlaceCorners(corners, x, y, left, top, right, bottom, angle, kWhole);
    return Quad(record->texture, corners, EntryArea(entry, record), GR_Quad_CornerColours(colour, alpha));
}

GR_WorldQuadRun GR_WorldQuadRun_Begin()
{
    // Draw depth, view and the culling switch are read once here and hold for the whole run. After
    // a change to one of them a new run has to be begun.
    GR_WorldQuadRun run{GR_Batch_TakesWorldVerticesNow(kFormatTCP), nullptr, GR_GetDrawDepth(), false};
    // A run without a view never culls, whatever radius its quads bring.
    if (GR_SpriteCullOff())
        return run;
    const GR_ViewProjection& view = GR_CurrentViewProjection();
    run.view = &view;
    const float* near = view.planes[4];
    const float* far = view.planes[5];
    // The two planes are tested with z and their constant alone, which is done only for a view
    // with a box. All quads that leave depth alone share run.z, so one answer serves them all.
    run.depthShows = view.box && near[2] * run.z + near[3] >= 0 && far[2] * run.z + far[3] >= 0;
    return run;
}

bool GR_Texture_DrawTPEUnder(GR_WorldQuadRun& run, TexturePageEntry* entry, float xOrigin, float yOrigin, float x,
                             float y, uint32_t colour, float alpha, const Matrix4& world, float cullRadius)
{
    if (!entry)
        return false;
    FixCrop(entry);
    // The corners as PlaceCorners gives them unrotated, then through the matrix as the batch bakes a vertex.
    const float left = float(entry->xOffset) - xOrigin, top = float(entry->yOffset) - yOrigin;
    // Grouped as in PlaceCorners, offsets first and x or y added last, so the rounding matches
    // that of the ordinary draw.
    const QuadCorner from{x + left, y + top};
    const QuadCorner to{x + (left + float(entry->cropWidth)), y + (top + float(entry->cropHeight))};
    // A negative radius asks for no culling of this quad, even when the run has a view.
    const GR_ViewProjection* view = cullRadius >= 0 ? run.view : nullptr;
    const float* m = world.m;
    if (!LeavesDepth(m) || !Unturned(m)) [[unlikely]]
        return DrawTurnedOrDeep(run, entry, {from, to, x, y, cullRadius, view}, colour, alpha, world);
    // Unturned in the plane: x read from x alone, y from y alone (the general sums less their zero terms: the same
    // values but for the sign of a zero).
    const float x0 = from.x * m[0] + m[12], x1 = to.x * m[0] + m[12];
    const float y0 = from.y * m[5] + m[13], y1 = to.y * m[5] + m[13];
    // The corners are sorted because a negative scale reverses them: with m[0] = -1, corners at 10
    // and 20 become -10 and -20, and the unsorted pair would make a box whose left lies right of
    // its right.
    if (view && !PlaneQuadShows(run, *view, {Lower(x0, x1), Lower(y0, y1), Higher(x0, x1), Higher(y0, y1)}, x, y, world,
                                cullRadius))
        return true;
    const float z = run.z;
    return EmitQuad(run, entry, {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, colour, alpha);
}

bool GR_Texture_DrawPart(int32_t page, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, uint32_t colour, float alpha)
{
    const GR_PageRecord* record = GR_Page_Fetch(page) ? GR_Page_Record(page) : nullptr;
    if (!record)
        return false;
    QuadCorner corners[4];
    PlaceCorners(corners, x, y, 0, 0, width * xScale, height * yScale, 0, kWhole);
    // The part is not clipped to the page, so a part that reaches past the edge gets coordinates
    // past the page's own area.
    const UV uv{left * record->texelWidth, top * record->texelHeight, (left + width) * record->texelWidth,
                (top + height) * record->texelHeight};
    return Quad(record->texture, corners, uv, GR_Quad_CornerColours(colour, alpha));
}

bool GR_Texture_DrawPartTPE(const TexturePageEntry* entry, float left, float top, float width, float height, float x,
                            float y, float xScale, float yScale, uint32_t colour, float alpha)
{
    const GR_PageRecord* record = entry ? GR_Page_Record(entry->page) : nullptr;
    if (!record)
        return false;
    // The part is given in full-frame pixels, but only the cropped image exists on the page.
    // Cutting the part's left or top moves the drawn corner by the same scaled amount: offset 10,
    // left 4, width 20 and scale 2 cut 6 pixels, move x by 12 and leave a width of 14.
    float lx = left - float(entry->xOffset), ly = top - float(entry->yOffset);
    if (left < float(entry->xOffset)) {
        const float d = float(entry->xOffset) - left;
        x += d * xScale;
        width -= d;
        lx = 0;
    }
    if (top < float(entry->yOffset)) {
        const float d = float(entry->yOffset) - top;
        y += d * yScale;
        height -= d;
        ly = 0;
    }
    width = std::min(width, float(entry->cropWidth) - lx);
    height = std::min(height, float(entry->cropHeight) - ly);
    // A part that lies wholly in the trimmed border draws nothing and succeeds. An entry with a
    // zero crop size also leaves here, before the divisions below.
    if (width <= 0 || height <= 0)
        return true;
    // Page pixels per frame pixel, for an entry stored at another size than it is shown: 32 page
    // pixels for a crop width of 64 give 0.5, so a cut of 8 frame pixels moves the source by 4.
    const float rw = float(entry->width) / float(entry->cropWidth), rh = float(entry->height) / float(entry->cropHeight);
    QuadCorner corners[4];
    PlaceCorners(corners, x, y, 0, 0, width * xScale, height * yScale, 0, kWhole);
    const float u0 = float(entry->x) + lx * rw, v0 = float(entry->y) + ly * rh;
    const UV uv{u0 * record->texelWidth, v0 * record->texelHeight, (u0 + width * rw) * record->texelWidth,
                (v0 + height * rh) * record->texelHeight};
    return Quad(record->texture, corners, uv, GR_Quad_CornerColours(colour, alpha));
}

bool GR_Texture_DrawGeneral(int32_t page, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, const uint32_t colours[4], float alpha)
{
    const GR_PageRecord* record = GR_Page_Fetch(page) ? GR_Page_Record(page) : nullptr;
    if (!record)
        return false;
    uint32_t corners4[4];
    GeneralColours(corners4, colours, TruncatedAlphaByte(alpha));
    QuadCorner corners[4];
    // The threshold is ten times finer than kWhole: an angle of 0.0005 is turned here, while
    // GR_Texture_Draw would leave it straight.
    PlaceCorners(corners, x, y, 0, 0, width * xScale, height * yScale, angle, 0.0001f);
    const UV uv{left * record->texelWidth, top * record->texelHeight, (left + width) * record->texelWidth,
                (top + height) * record->texelHeight};
    return Quad(record->texture, corners, uv, corners4);
}

bool GR_Texture_DrawGeneralTPE(const TexturePageEntry* entry, float left, float top, float width, float height,
                               float x, float y, float xScale, float yScale, float angle, const uint32_t colours[4],
                               float alpha)
{
    const GR_PageRecord* record = entry ? GR_Page_Record(entry->page) : nullptr;
    if (!record)
        return false;
    uint32_t corners4[4];
    GeneralColours(corners4, colours, uint32_t(std::nearbyint(std::clamp(alpha * 255.0f, 0.0f, 255.0f))));
    // The part turns about its own top-left corner, so cutting an edge has to move (x, y) along
    // the turned axes. With both scales 1, a quarter turn and 6 pixels cut from the left, x stays
    // and y falls by 6.
    const float s = std::sin(angle), c = std::cos(angle);
    float lx = left - float(entry->xOffset), ly = top - float(entry->yOffset);
    if (left < float(entry->xOffset)) {
        const float d = float(entry->xOffset) - left;
        x += d * c * xScale;
        y -= d * s * yScale;
        width -= d;
        lx = 0;
    }
    if (top < float(entry->yOffset)) {
        const float d = float(entry->yOffset) - top;
        x += d * s * xScale;
        y += d * c * yScale;
        height -= d;
        ly = 0;
    }
    width = std::min(width, float(entry->cropWidth) - lx);
    height = std::min(height, float(entry->cropHeight) - ly);
    if (width <= 0 || height <= 0)
        return true;
    QuadCorner corners[4];
    PlaceCorners(corners, x, y, 0, 0, width * xScale, height * yScale, angle, 0.0001f);
    const float u0 = float(entry->x) + lx, v0 = float(entry->y) + ly;
    const UV uv{u0 * record->texelWidth, v0 * record->texelHeight, (u0 + width) * record->texelWidth,
                (v0 + height) * record->texelHeight};
    return Quad(record->texture, corners, uv, corners4);
}

bool GR_Texture_DrawPosTPE(const TexturePageEntry* entry, const QuadCorner corners[4], uint32_t colour, float alpha)
{
    const GR_PageRecord* record = entry ? GR_Page_Record(entry->page) : nullptr;
    if (!record)
        return false;
    // The caller's corners are taken as they are, in the order top left, top right, bottom right,
    // bottom left. Offsets and crop size play no part: the whole stored area is stretched over
    // them.
    return Quad(record->texture, corners, EntryArea(entry, record), GR_Quad_CornerColours(colour, alpha));
}

bool GR_Texture_DrawSimple(int32_t page, float x, float y)
{
    const GR_PageRecord* record = GR_Page_Fetch(page) ? GR_Page_Record(page) : nullptr;
    if (!record)
        return false;
    QuadCorner corners[4];
    PlaceCorners(corners, x, y, 0, 0, float(record->width), float(record->height), 0, kWhole);
    const UV uv{0, 0, float(record->width) * record->texelWidth, float(record->height) * record->texelHeight};
    return Quad(record->texture, corners, uv, GR_Quad_CornerColours(0xFFFFFF, GR_Draw_GetAlpha()));
}

bool GR_Texture_DrawSimpleTPE(TexturePageEntry* entry, float x, float y)
{
    const GR_PageRecord* record = entry ? GR_Page_Record(entry->page) : nullptr;
    if (!record)
        return false;
    FixCrop(entry);
    QuadCorner corners[4];
    // With neither scale nor angle the frame offset can simply be added to the position.
    PlaceCorners(corners, x + float(entry->xOffset), y + float(entry->yOffset), 0, 0, float(entry->cropWidth),
                 float(entry->cropHeight), 0, kWhole);
    return Quad(record->texture, corners, EntryArea(entry, record),
                GR_Quad_CornerColours(0xFFFFFF, GR_Draw_GetAlpha()));
}

bool GR_Texture_DrawTiled(int32_t page, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                          bool across, bool down, const TileRegion& region, uint32_t colour, float alpha)
{
    const GR_PageRecord* record = GR_Page_Fetch(page) ? GR_Page_Record(page) : nullptr;
    if (!record)
        return false;
    const float width = float(record->width), height = float(record->height);
    // The step is cut to whole pixels while the quads keep their full size: a width of 10 at scale
    // 1.25 steps by 12 and draws 12.5, so neighbours overlap by half a pixel.
    const int32_t tw = int32_t(width * xScale), th = int32_t(height * yScale);
    // Besides refusing mirrored or vanishing tiles, this keeps zero out of the remainders and lets
    // the loops below advance.
    if (tw <= 0 || th <= 0)
        return false;
    const float ox = -xScale * xOrigin, oy = -yScale * yOrigin;
    const uint32_t* colours = GR_Quad_CornerColours(colour, alpha);
    // Copied because the tiles are written across many batch allocations; the loop then does not
    // depend on what the returned pointer shows later.
    const uint32_t c[4] = {colours[0], colours[1], colours[2], colours[3]};
    const float z = GR_GetDrawDepth();
    int32_t column = int32_t(std::lrint(x));
    if (across) {
        // Brings the start to 0 or up to one tile left of it, then steps up to the tile that
        // reaches the region's left edge. With x 70, a step of 32 and an edge at 100: the
        // remainder 6 becomes -26, then 6, 38 and 70, whose tile ends at 102.
        column %= tw;
        if (column > 0)
            column -= tw;
        while (region.left > float(column + tw))
            column += tw;
    }
    while (region.left + region.width > float(column)) {
        // Each column starts again from y, since the inner loop has used up the previous row
        // value.
        int32_t row = int32_t(std::lrint(y));
        if (down) {
            row %= th;
            if (row > 0)
                row -= th;
            while (region.top > float(row + th))
                row += th;
        }
        while (region.top + region.height > float(row)) {
            auto* v = static_cast<VertexTCP*>(GR_Batch_Alloc(kPrimTriangleFan, record->texture, kFormatTCP, 4));
            const float x0 = float(column) + ox, y0 = float(row) + oy;
            const float x1 = x0 + width * xScale, y1 = y0 + height * yScale;
            const float u1 = width * record->texelWidth, v1 = height * record->texelHeight;
            // A refused allocation skips this tile only; the loops go on to the next.
            if (v) {
                v[0] = {0, 0, c[0], x0, y0, z};
                v[1] = {u1, 0, c[1], x1, y0, z};
                v[2] = {u1, v1, c[2], x1, y1, z};
                v[3] = {0, v1, c[3], x0, y1, z};
            }
            if (!down)
                break;
            row += th;
        }
        if (!across)
            break;
        column += tw;
    }
    return true;
}

bool GR_Texture_DrawTiledTPE(TexturePageEntry* entry, float xOrigin, float yOrigin, float x, float y, float xScale,
                             float yScale, bool across, bool down, const TileRegion&, uint32_t colour, float alpha)
{
    if (!entry)
        return false;
    // Too small a scale draws nothing and counts as done; it would otherwise shrink the frame size
    // that is divided by below.
    if (std::fabs(xScale) < 0.0001f || std::fabs(yScale) < 0.0001f)
        return true;
    const GR_PageRecord* record = GR_Page_Record(entry->page);
    if (!record)
        return false;
    // The tiling covers the cull rectangle, which is not used for a 3D camera; there, and when
    // neither direction repeats, one copy is drawn.
    if ((g_cameraIs3D && g_cameraIs3D()) || (!across && !down))
        return GR_Texture_DrawTPE(entry, xOrigin, yOrigin, x, y, xScale, yScale, 0, colour, alpha);
    const GR_CullRectangle& cull = GR_GetCullRect();
    const float g = float(entry->originalWidth) * std::fabs(xScale), f = float(entry->originalHeight) * std::fabs(yScale);
    float span = g, sx = x, spanY = f, sy = y;
    if (across) {
        // The start lies less than two frames left of the rectangle, hence the 2 extra frames. For
        // a rectangle from 0 to 320 and a frame of 64, (320 + 63) / 64 + 2 is cut to 7 columns
        // further down; x 100 starts at 36 - 64 = -28, and 7 columns reach 420.
        span = ((cull.right - cull.left + (g - 1.0f)) / g + 2.0f) * g;
        sx = std::fmod(x - cull.left, g) + cull.left - g;
    }
    if (down) {
        spanY = ((f - 1.0f + (cull.bottom - cull.top)) / f + 2.0f) * f;
        sy = std::fmod(y - cull.top, f) + cull.top - f;
    }
    // In a direction that does not repeat, span equals one frame and the division gives exactly
    // one.
    const int32_t columns = int32_t(span / g), rows = int32_t(spanY / f);
    if (rows < 1 || columns < 1)
        return true;
    const float w = float(entry->cropWidth) * xScale, h = float(entry->cropHeight) * yScale;
    const uint32_t* colours = GR_Quad_CornerColours(colour, alpha);
    const uint32_t c[4] = {colours[0], colours[1], colours[2], colours[3]};
    const UV uv = EntryArea(entry, record);
    const float z = GR_GetDrawDepth();
    int64_t left = int64_t(rows) * columns * 6;
    int64_t written = 0;
    VertexTCP* v = nullptr;
    int32_t room = 0;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t k = 0; k < columns; ++k) {
            if (room == 0) {
                // A block takes what is still to be written, capped at the batch's limit and cut
                // to whole tiles of 6 vertices: a limit of 1000 gives 996. Blocks run on across
                // row ends, so room is carried from one row to the next.
                int32_t n = int32_t(std::min<int64_t>(left - written, GR_Batch_MaxVertices()));
                if (n > 6)
                    n = n / 6 * 6;
                v = static_cast<VertexTCP*>(GR_Batch_Alloc(kPrimTriangleList, record->texture, kFormatTCP, n));
                // Unlike GR_Texture_DrawTiled, a refused block ends the whole draw; the tiles
                // already written stay.
                if (!v)
                    return true;
                room = n;
            }
            const float tx = sx + float(entry->xOffset) * std::fabs(xScale) + float(k) * float(entry->originalWidth) * std::fabs(xScale);
            const float ty = sy + float(entry->yOffset) * std::fabs(yScale) + float(r) * float(entry->originalHeight) * std::fabs(yScale);
            const VertexTCP tl{uv.u0, uv.v0, c[0], tx, ty, z}, tr{uv.u1, uv.v0, c[1], tx + w, ty, z},
                br{uv.u1, uv.v1, c[2], tx + w, ty + h, z}, bl{uv.u0, uv.v1, c[3], tx, ty + h, z};
            // Two triangles that share the diagonal from top left to bottom right.
            const VertexTCP six[6] = {tl, tr, br, tl, br, bl};
            std::copy(six, six + 6, v);
            v += 6;
            room -= 6;
            written += 6;
        }
    }
    return true;
}

void GR_SetCameraIs3DQuery(GR_CameraIs3DQuery query)
{
    g_cameraIs3D = query;
}

void GR_D3D_CopyRegion(GPUTexture* source, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height, int32_t x,
                       int32_t y)
{
    // The size test also keeps the divisions below from zero.
    if (!source || source->width <= 0 || source->height <= 0)
        return;
    // Source texels become coordinates and the target keeps the same width and height, so the copy
    // is one to one. It is an ordinary batched quad in opaque white at the current draw depth, and
    // the source area is not clipped to the texture.
    const float tw = 1.0f / float(source->width), th = 1.0f / float(source->height);
    const QuadCorner corners[4] = {{float(x), float(y)},
                                   {float(x + width), float(y)},
                                   {float(x + width), float(y + height)},
                                   {float(x), float(y + height)}};
    const uint32_t white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    GR_Texture_DrawQuadRaw(source, corners, float(sourceX) * tw, float(sourceY) * th, float(sourceX + width) * tw,
                           float(sourceY + height) * th, white);
}
