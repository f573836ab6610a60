/*
 * Builds lines, rectangles, curves, triangles and script-made primitives as vertices written
 * straight into space requested from the batch. Plain shapes ask for the white texture, while a
 * script-made primitive gathers its vertices in a static buffer between begin and end and may use
 * a texture page. Colours given by callers receive the draw alpha, and the stored draw colour
 * already has it. When the batch gives no space, that piece is left out. Clears flush the batch
 * first, and the last functions turn a texel into a script value.
 */
#include "render/GR_Primitives.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "data/Half.h"
#include "render/GPU_Builtins.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/GR_DrawState.h"
#include "render/GR_TexturePage.h"
#include "render/Colour.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Colour words as they are.
void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre,
                             uint32_t edge, bool outline);

// Declared ahead because the public circle and ellipse functions stand before its body.
void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);

constexpr int32_t kMaxUserVertices = 1001;

// The primitive being built, one at a time. A null entry means texture coordinates are stored as
// given; the page size is filled in only together with an entry. A page of -1 means no texture.
struct UserPrimitive {
    int32_t kind = 0;
    int32_t page = -1;
    const TexturePageEntry* entry = nullptr;
    float pageWidth = 0.0f, pageHeight = 0.0f;
    int32_t count = 0;
    VertexTCP vertices[kMaxUserVertices];
};

UserPrimitive g_primitive;

GR_DrawState& State()
{
    return GR_GetDrawState();
}

// The cast relies on the format code matching the vertex struct, so the two must change together.
// Callers test the result for null before writing.
VertexPC* AllocPC(int32_t type, int32_t n)
{
    return static_cast<VertexPC*>(GR_Batch_Alloc(type, g_Display.whiteTexture, kFormatPC, n));
}

VertexTCP* AllocTCP(int32_t type, int32_t n)
{
    return static_cast<VertexTCP*>(GR_Batch_Alloc(type, g_Display.whiteTexture, kFormatTCP, n));
}

VertexPC PC(float x, float y, uint32_t colour)
{
    return {x, y, GR_GetDrawDepth(), colour};
}

// Shapes without a texture leave u and v at zero. The draw depth is read for each vertex as it is
// made.
VertexTCP TCP(float x, float y, uint32_t colour, float u = 0.0f, float v = 0.0f)
{
    return {u, v, colour, x, y, GR_GetDrawDepth()};
}

// True for 3.0 and false for 3.5; rectangles use it to find edges lying exactly on a whole
// coordinate.
bool IsWhole(float value)
{
    return float(int32_t(std::floor(value))) == value;
}

struct Point {
    float x, y;
};

// The p + 5 points of a rounded rectangle: four arcs of p/4 + 1 points, then the first point again.
std::vector<Point> RoundRectPoints(float cx, float cy, float dx, float dy, float rx, float ry)
{
    const GR_DrawState& s = State();
    const int32_t p = s.precision, q = p / 4;
    // The arcs go round by quarter turns: towards larger x and y, smaller x and larger y, smaller
    // x and y, then larger x and smaller y.
    const float signX[4] = {1, -1, -1, 1}, signY[4] = {1, 1, -1, -1};
    std::vector<Point> points;
    points.reserve(size_t(p) + 5);
    for (int32_t arc = 0; arc < 4; ++arc) {
        // Both ends are included, so the angle between two arcs is used twice, once about each
        // corner centre; the line joining those two points is the straight side. Precision 24
        // gives 4 x 7 points and the closing one, 29. The halving below makes rx and ry full
        // corner widths, not radii.
        for (int32_t k = arc * q; k <= (arc + 1) * q; ++k)
            points.push_back({cx + signX[arc] * dx + rx * s.cosTable[k] / 2, cy + signY[arc] * dy + ry * s.sinTable[k] / 2});
    }
    points.push_back(points.front());
    return points;
}

// Copies the bytes because a texel need not be aligned for T. The index counts values of T, not
// bytes.
template <typename T>
T Texel(const void* texel, int index = 0)
{
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(texel) + index * sizeof(T), sizeof(T));
    return value;
}

// Spreads 0..15 over 0..255, so 15 becomes 255; the limit keeps the result within one byte.
uint32_t WidenNibble(uint32_t c)
{
    return std::min<uint32_t>(uint32_t(float(c) / 15.0f * 255.0f), 255);
}

// Vertices past the 1001st are dropped; texture coordinates map into an entry's area on its page.
void AddUserVertex(float x, float y, float u, float v, uint32_t colour, bool mapUV)
{
    if (g_primitive.count >= kMaxUserVertices)
        return;
    if (const TexturePageEntry* entry = g_primitive.entry; entry && mapUV) {
        // With a crop width of 32 at x 64 on a page 256 wide, u 0.5 becomes (16 + 64) / 256 =
        // 0.3125.
        u = (float(entry->cropWidth) * u + float(entry->x)) / g_primitive.pageWidth;
        v = (float(entry->cropHeight) * v + float(entry->y)) / g_primitive.pageHeight;
    }
    g_primitive.vertices[g_primitive.count++] = {u, v, colour, x, y, GR_GetDrawDepth()};
}

void Clear(uint32_t colour, float depth, int32_t stencil, uint32_t flags)
{
    // Primitives still queued were drawn before the clear and must reach the target first;
    // otherwise they would appear on top of it.
    GR_Batch_Flush();
    GR_Clear(colour, depth, uint8_t(stencil), flags);
}

} // namespace

void GR_Draw_Line(float x1, float y1, float x2, float y2)
{
    GR_Draw_LineGradient(x1, y1, x2, y2, State().colour, State().colour);
}

void GR_Draw_LineGradient(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2)
{
    const GR_DrawState& s = State();
    VertexPC* v = AllocPC(kPrimLineList, 2);
    if (!v)
        return;
    v[0] = PC(x1 + s.offsetX, y1 + s.offsetY, GR_Draw_WithAlpha(colour1));
    v[1] = PC(x2 + s.offsetX, y2 + s.offsetY, GR_Draw_WithAlpha(colour2));
}

// Takes count pairs of x and y; fewer than two points draw nothing. If a request fails, the pieces
// already written stay.
void GR_Draw_LineStrip(const float* xy, int32_t count)
{
    const GR_DrawState& s = State();
    const uint32_t colour = GR_Draw_WithAlpha(s.colour);
    // A strip longer than one request goes in pieces that share their end vertex.
    const int32_t most = std::max(2, GR_Batch_MaxVertices());
    // With 250 points and 100 a request, the pieces start at 0, 99 and 198 and hold 100, 100 and
    // 52 vertices.
    for (int32_t first = 0; first + 1 < count; first += most - 1) {
        const int32_t n = std::min(most, count - first);
        VertexPC* v = AllocPC(kPrimLineStrip, n);
        if (!v)
            return;
        for (int32_t i = 0; i < n; ++i)
            v[i] = PC(xy[2 * (first + i)] + s.offsetX, xy[2 * (first + i) + 1] + s.offsetY, colour);
    }
}

void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width)
{
    GR_Draw_LineWidthGradient(x1, y1, x2, y2, width, State().colour, State().colour);
}

// Draws the line as a rectangle of two triangles, with each end in its own colour.
void GR_Draw_LineWidthGradient(float x1, float y1, float x2, float y2, float width, uint32_t colour1,
                               uint32_t colour2)
{
    const float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // A line without length has no direction, and the division below would be by zero.
    if (length == 0.0f)
        return;
    const GR_DrawState& s = State();
    // (a, b) is the line's direction scaled to half the width, so (-b, a) is the step to one side.
    // From (0, 0) to (10, 0) with width 4, a is 2 and b is 0, which puts the corners 2 above and 2
    // below.
    const float h = width * 0.5f, a = (x2 - x1) * h / length, b = (y2 - y1) * h / length;
    const float X1 = x1 + s.offsetX, Y1 = y1 + s.offsetY, X2 = x2 + s.offsetX, Y2 = y2 + s.offsetY;
    const uint32_t c1 = GR_Draw_WithAlpha(colour1), c2 = GR_Draw_WithAlpha(colour2);
    VertexPC* v = AllocPC(kPrimTriangleList, 6);
    if (!v)
        return;
    v[0] = PC(X1 - b, Y1 + a, c1);
    v[1] = PC(X2 - b, Y2 + a, c2);
    v[2] = PC(X2 + b, Y2 - a, c2);
    v[3] = PC(X2 + b, Y2 - a, c2);
    v[4] = PC(X1 + b, Y1 - a, c1);
    v[5] = PC(X1 - b, Y1 + a, c1);
}

void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline)
{
    const uint32_t c = State().colour;
    GR_Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, outline);
}

// The colours belong to the sorted corners top-left, top-right, bottom-right and bottom-left,
// whichever way round the two points were given.
void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, bool outline)
{
    const GR_DrawState& s = State();
    // The offset goes to the second point alone, before sorting, which makes that point inclusive:
    // 0 to 9 with offset 1 covers 0 to 10, ten pixels.
    const float X2 = x2 + s.offsetX, Y2 = y2 + s.offsetY;
    const float left = std::min(x1, X2), top = std::min(y1, Y2);
    float right = std::max(x1, X2), bottom = std::max(y1, Y2);
    // An edge exactly on a whole coordinate is moved slightly outwards, 10 to 10.01 with offset 1.
    // With the offsets turned off nothing is added.
    if (IsWhole(right))
        right += s.offsetX * 0.01f;
    if (IsWhole(bottom))
        bottom += s.offsetY * 0.01f;
    c1 = GR_Draw_WithAlpha(c1);
    c2 = GR_Draw_WithAlpha(c2);
    c3 = GR_Draw_WithAlpha(c3);
    c4 = GR_Draw_WithAlpha(c4);
    const VertexTCP tl = TCP(left, top, c1), tr = TCP(right, top, c2), br = TCP(right, bottom, c3),
                    bl = TCP(left, bottom, c4);
    if (!outline) {
        VertexTCP* v = AllocTCP(kBatchQuads, 4);
        if (!v)
            return;
        v[0] = tl;
        v[1] = tr;
        v[2] = br;
        v[3] = bl;
        return;
    }
    // The fifth vertex repeats the first to close the outline.
    if (VertexTCP* v = AllocTCP(kPrimLineStrip, 5)) {
        const VertexTCP strip[5] = {tl, tr, br, bl, tl};
        std::copy(strip, strip + 5, v);
    }
    // The corner pixels are always lit.
    if (VertexTCP* v = AllocTCP(kPrimPointList, 4)) {
        const VertexTCP corners[4] = {tl, tr, br, bl};
        std::copy(corners, corners + 4, v);
    }
}

// Sorts and nudges the edges here, but leaves the offsets to the shared function, which moves the
// whole shape by them. The draw colour is passed on unchanged.
void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline)
{
    const uint32_t c = State().colour;
    const GR_DrawState& s = State();
    float right = std::max(x1, x2), bottom = std::max(y1, y2);
    if (IsWhole(right))
        right += s.offsetX * 0.01f;
    if (IsWhole(bottom))
        bottom += s.offsetY * 0.01f;
    GR_Draw_RoundRectColour(std::min(x1, x2), std::min(y1, y2), right, bottom, rx, ry, c, c, outline);
}

// Differs from the plain version in its colours: both are given by the caller, so the draw alpha
// is put into them here.
void GR_Draw_RoundRectGradient(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre,
                               uint32_t edge, bool outline)
{
    const GR_DrawState& s = State();
    float right = std::max(x1, x2), bottom = std::max(y1, y2);
    if (IsWhole(right))
        right += s.offsetX * 0.01f;
    if (IsWhole(bottom))
        bottom += s.offsetY * 0.01f;
    GR_Draw_RoundRectColour(std::min(x1, x2), std::min(y1, y2), right, bottom, rx, ry, GR_Draw_WithAlpha(centre),
                            GR_Draw_WithAlpha(edge), outline);
}

namespace {

void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre,
                             uint32_t edge, bool outline)
{
    const GR_DrawState& s = State();
    const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
    // Both sides receive the offset, so the shape moves without growing, unlike the plain
    // rectangle.
    const float cx = ((x1 + s.offsetX) + (x2 + s.offsetX)) / 2, cy = ((y1 + s.offsetY) + (y2 + s.offsetY)) / 2;
    // A corner can be no wider than the shape. For width 100 and rx 20 the arc centres lie 40 from
    // the middle and the arcs reach 10 further, to the edge at 50.
    const float rxc = std::min(w, rx), ryc = std::min(h, ry);
    const std::vector<Point> points = RoundRectPoints(cx, cy, w / 2 - rxc / 2, h / 2 - ryc / 2, rxc, ryc);
    const int32_t n = int32_t(points.size());
    if (outline) {
        VertexTCP* v = AllocTCP(kPrimLineStrip, n);
        for (int32_t i = 0; v && i < n; ++i)
            v[i] = TCP(points[size_t(i)].x, points[size_t(i)].y, edge);
        return;
    }
    // One triangle from the centre to each pair of neighbouring points. Precision 24 has 29
    // points, so 28 triangles and 84 vertices.
    VertexTCP* v = AllocTCP(kPrimTriangleList, 3 * (n - 1));
    for (int32_t i = 0; v && i + 1 < n; ++i) {
        v[3 * i] = TCP(cx, cy, centre);
        v[3 * i + 1] = TCP(points[size_t(i)].x, points[size_t(i)].y, edge);
        v[3 * i + 2] = TCP(points[size_t(i) + 1].x, points[size_t(i) + 1].y, edge);
    }
}

} // namespace

// A circle is an ellipse whose box reaches one radius to each side of the centre.
void GR_Draw_Circle(float x, float y, float radius, bool outline)
{
    GR_Draw_EllipseColour(x - radius, y - radius, x + radius, y + radius, State().colour, State().colour, outline);
}

void GR_Draw_CircleGradient(float x, float y, float radius, uint32_t centre, uint32_t edge, bool outline)
{
    GR_Draw_EllipseColour(x - radius, y - radius, x + radius, y + radius, GR_Draw_WithAlpha(centre),
                          GR_Draw_WithAlpha(edge), outline);
}

void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline)
{
    GR_Draw_EllipseColour(x1, y1, x2, y2, State().colour, State().colour, outline);
}

void GR_Draw_EllipseGradient(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    GR_Draw_EllipseColour(x1, y1, x2, y2, GR_Draw_WithAlpha(centre), GR_Draw_WithAlpha(edge), outline);
}

namespace {

// Colour words as they are.
void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    // The corners may come in any order, since the centre is their mean and the radii are absolute
    // half distances.
    const GR_DrawState& s = State();
    const float cx = ((x1 + s.offsetX) + (x2 + s.offsetX)) / 2, cy = ((y1 + s.offsetY) + (y2 + s.offsetY)) / 2;
    const float rx = std::fabs((x1 + s.offsetX) - (x2 + s.offsetX)) / 2;
    const float ry = std::fabs((y1 + s.offsetY) - (y2 + s.offsetY)) / 2;
    const int32_t p = s.precision;
    if (outline) {
        // The table's last entry is the full turn, so p + 1 points close the outline.
        VertexPC* v = AllocPC(kPrimLineStrip, p + 1);
        for (int32_t k = 0; v && k <= p; ++k)
            v[k] = PC(cx + rx * s.cosTable[k], cy + ry * s.sinTable[k], edge);
        return;
    }
    // Separate triangles about the centre, 72 vertices at precision 24. Reading entry k + 1 stays
    // inside the table because it holds p + 1 entries.
    VertexPC* v = AllocPC(kPrimTriangleList, 3 * p);
    for (int32_t k = 0; v && k < p; ++k) {
        v[3 * k] = PC(cx, cy, centre);
        v[3 * k + 1] = PC(cx + rx * s.cosTable[k], cy + ry * s.sinTable[k], edge);
        v[3 * k + 2] = PC(cx + rx * s.cosTable[k + 1], cy + ry * s.sinTable[k + 1], edge);
    }
}

// Colour words as they are, one a corner; an outline closes on the first corner.
void DrawTriangleColours(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline)
{
    // All three corners move by the offsets, so the size is kept.
    const GR_DrawState& s = State();
    const VertexTCP a = TCP(x1 + s.offsetX, y1 + s.offsetY, c1), b = TCP(x2 + s.offsetX, y2 + s.offsetY, c2),
                    d = TCP(x3 + s.offsetX, y3 + s.offsetY, c3);
    if (outline) {
        if (VertexTCP* v = AllocTCP(kPrimLineStrip, 4)) {
            const VertexTCP strip[4] = {a, b, d, a};
            std::copy(strip, strip + 4, v);
        }
        return;
    }
    if (VertexTCP* v = AllocTCP(kPrimTriangleList, 3)) {
        const VertexTCP list[3] = {a, b, d};
        std::copy(list, list + 3, v);
    }
}

} // namespace

void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline)
{
    const uint32_t c = State().colour;
    DrawTriangleColours(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void GR_Draw_TriangleGradient(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                              uint32_t c3, bool outline)
{
    DrawTriangleColours(x1, y1, x2, y2, x3, y3, GR_Draw_WithAlpha(c1), GR_Draw_WithAlpha(c2), GR_Draw_WithAlpha(c3),
                        outline);
}

// Draws a shaft over the full length and a filled head whose tip is the end point.
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size)
{
    const float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // Without a length the head has no direction and the division below would be by zero.
    if (length == 0.0f)
        return;
    const GR_DrawState& s = State();
    // The head is never longer than the arrow itself.
    const float head = std::min(length, size);
    // The head's vector along the arrow; a third of it, turned sideways, gives each half of the
    // base. From (0, 0) to (30, 0) with size 12 the base lies at x 18, 4 to each side, before the
    // offsets.
    const float hx = (x2 - x1) * head / length, hy = (y2 - y1) * head / length;
    const float ox = s.offsetX, oy = s.offsetY;
    if (VertexPC* v = AllocPC(kPrimLineList, 2)) {
        v[0] = PC(x1 + ox, y1 + oy, s.colour);
        v[1] = PC(x2 + ox, y2 + oy, s.colour);
    }
    // Requested apart from the shaft because its type and vertex format differ; either can be left
    // out without the other.
    if (VertexTCP* v = AllocTCP(kPrimTriangleList, 3)) {
        v[0] = TCP(x2 - hx - hy / 3 + ox, y2 - hy + hx / 3 + oy, s.colour);
        v[1] = TCP(x2 + ox, y2 + oy, s.colour);
        v[2] = TCP(x2 - hx + hy / 3 + ox, y2 - hy - hx / 3 + oy, s.colour);
    }
}

// Raised, the half at the top left is light and the other dark; pressed, they change places. The
// two triangles share the diagonal from top right to bottom left.
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up)
{
    uint32_t light = 0xFFFFFF, dark = 0x808080;
    if (!up)
        std::swap(light, dark);
    GR_Draw_TriangleGradient(x1, y1, x2, y1, x1, y2, light, light, light, false);
    GR_Draw_TriangleGradient(x1, y2, x2, y1, x2, y2, dark, dark, dark, false);
    const uint32_t c = State().colour;
    // Drawn last so that it covers the middle and leaves a rim of the two triangles showing.
    GR_Draw_RectangleColour(x1 + 2, y1 + 2, x2 - 2, y2 - 2, c, c, c, c, false);
}

// Draws the background first and the filled part over it, each with its own border when asked for.
// An amount of 0 leaves just the background.
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minimum,
                       uint32_t middle, uint32_t maximum, int32_t direction, bool showBack, bool showBorder)
{
    if (showBack) {
        GR_Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, false);
        if (showBorder)
            GR_Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    const float a = std::clamp(amount, 0.0f, 100.0f);
    if (a == 0.0f)
        return;
    const float f = a / 100.0f;
    // The direction picks the edge that stays fixed: the right for 1, the top for 2, the bottom
    // for 3, otherwise the left. From x 0 to 200, an amount of 25 ends the bar at 50 when the left
    // is fixed.
    switch (direction) {
    case 1:
        x1 = x2 - (x2 - x1) * f;
        break;
    case 2:
        y2 = y1 + (y2 - y1) * f;
        break;
    case 3:
        y1 = y2 - (y2 - y1) * f;
        break;
    default:
        x2 = x1 + (x2 - x1) * f;
        break;
    }
    // Two blends meet at 50: an amount of 25 mixes minimum and middle with factor 0.5, and 75
    // mixes middle and maximum with factor 0.5.
    const uint32_t bar = a > 50.0f ? Colour_Merge(middle, maximum, (a - 50.0f) / 50.0f)
                                   : Colour_Merge(minimum, middle, a / 50.0f);
    GR_Draw_RectangleColour(x1, y1, x2, y2, bar, bar, bar, bar, false);
    if (showBorder)
        GR_Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

void GR_Draw_Point(float x, float y)
{
    GR_Draw_PointColour(x, y, State().colour);
}

void GR_Draw_PointColour(float x, float y, uint32_t colour)
{
    const GR_DrawState& s = State();
    if (VertexPC* v = AllocPC(kPrimPointList, 1))
        v[0] = PC(x + s.offsetX, y + s.offsetY, GR_Draw_WithAlpha(colour));
}

// Starts a new primitive and drops vertices gathered before. It must come before the vertices,
// because their texture coordinates are mapped with the entry and page size set here.
void GR_Primitive_Begin(int32_t kind, int64_t texture)
{
    g_primitive.kind = kind;
    g_primitive.count = 0;
    g_primitive.entry = nullptr;
    g_primitive.page = int32_t(texture);
    // The value is tried as a page number first; a page found this way needs no entry, so
    // coordinates span the whole page.
    if (GR_Page_Fetch(g_primitive.page))
        return;
    if (texture == -1) {
        g_primitive.page = -1;
        return;
    }
    // A value that is neither a page nor a live entry is refused (entries are registered, never trusted raw).
    const TexturePageEntry* entry = uint64_t(texture) > 16384 ? GR_TPE_Find(reinterpret_cast<const void*>(texture))
                                                             : nullptr;
    const GR_PageRecord* record = entry ? GR_Page_Record(entry->page) : nullptr;
    if (!record) {
        Runtime_Error("Illegal texture supplied.");
        return;
    }
    g_primitive.entry = entry;
    g_primitive.page = entry->page;
    // Kept for mapping each vertex from the entry's area to page coordinates.
    g_primitive.pageWidth = float(record->width);
    g_primitive.pageHeight = float(record->height);
}

// Takes the draw colour of this moment, so a later colour change affects only the vertices that
// follow.
void GR_Primitive_Vertex(float x, float y)
{
    AddUserVertex(x, y, 0.0f, 0.0f, State().colour, false);
}

// The alpha given here replaces the draw alpha for this vertex.
void GR_Primitive_VertexColour(float x, float y, uint32_t colour, float alpha)
{
    AddUserVertex(x, y, 0.0f, 0.0f, Colour_MakeARGB(colour, Colour_FloatToByte(alpha)), false);
}

void GR_Primitive_VertexTexture(float x, float y, float u, float v)
{
    AddUserVertex(x, y, u, v, State().colour, true);
}

void GR_Primitive_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha)
{
    AddUserVertex(x, y, u, v, Colour_MakeARGB(colour, Colour_FloatToByte(alpha)), true);
}

int32_t GR_Primitive_Count()
{
    return g_primitive.count;
}

// Sends the gathered vertices to the batch in one request. They and their count stay until the
// next begin.
void GR_Primitive_End()
{
    const int32_t kind = g_primitive.kind, n = g_primitive.count;
    // Also guards the lookup below, which has entries for kinds 0 to 6.
    if (kind < 1 || kind > 6)
        return;
    // Whole primitives that n vertices make, by kind: kind 4 needs three each, so two vertices
    // give 0 and nothing is sent. Kinds 3, 5 and 6 go below zero for an empty buffer, hence the
    // test for zero or less.
    const int32_t primitives[7] = {0, n, n / 2, n - 1, n / 3, n - 2, n - 2};
    if (primitives[kind] <= 0)
        return;
    const GR_PageRecord* record = g_primitive.page >= 0 ? GR_Page_Record(g_primitive.page) : nullptr;
    auto* v = static_cast<VertexTCP*>(GR_Batch_Alloc(kind, record ? record->texture : nullptr, kFormatTCP, n));
    if (v)
        std::copy(g_primitive.vertices, g_primitive.vertices + n, v);
}

// The colour is passed with its own top byte; the draw alpha plays no part.
void GR_Draw_Clear(uint32_t colour)
{
    Clear(colour, 1.0f, 0, kClearColour | kClearDepth | kClearStencil);
}

void GR_Draw_ClearAlpha(uint32_t colour, float alpha)
{
    // The alpha byte is ORed in, so the colour must arrive with its top byte clear. Alpha 0.5 adds
    // 0x7F000000.
    Clear((uint32_t(Colour_FloatToByte(alpha)) << 24) | colour, 1.0f, 0,
          kClearColour | kClearDepth | kClearStencil);
}

void GR_Draw_ClearDepth(float depth)
{
    // Passes the depth flag alone, leaving colour and stencil out of the clear.
    Clear(0, depth, 0, kClearDepth);
}

void GR_Draw_ClearStencil(int32_t stencil)
{
    Clear(0, 0.0f, stencil, kClearStencil);
}

void GR_Draw_ClearExt(uint32_t colour, float depth, int32_t stencil, uint32_t flags)
{
    Clear(colour, depth, stencil, flags);
}

// Returns 1 when converted, 0 without a texel and -1 for a format it does not take. The result is
// set to 0 first, so it holds a value in each case.
int32_t GR_PixelToValue(RValue* result, const void* texel, uint32_t format)
{
    RValue_InitReal(result, 0.0);
    if (!texel)
        return 0;
    switch (format) {
    case 6:
        // A double holds every 32-bit word exactly.
        RValue_InitReal(result, double(Texel<uint32_t>(texel)));
        return 1;
    case 11: {
        // Red lies in bits 8-11, green in 4-7, blue in 0-3 and alpha in 12-15. They are widened
        // and reordered into a colour word with red lowest: 0xFF00 becomes 0xFF0000FF.
        const uint32_t t = Texel<uint16_t>(texel);
        const uint32_t word = WidenNibble((t >> 8) & 15) | WidenNibble((t >> 4) & 15) << 8 |
                              WidenNibble(t & 15) << 16 | WidenNibble((t >> 12) & 15) << 24;
        RValue_InitReal(result, double(word));
        return 1;
    }
    case 12:
        RValue_InitReal(result, double(Texel<uint8_t>(texel)));
        return 1;
    case 13:
        RValue_InitReal(result, double(Texel<uint16_t>(texel)));
        return 1;
    case 9:
        // Float formats give an array of four numbers, since their values need not fit a colour
        // word; the channels a format lacks are 0.
        Array_FromReals(result, 4, double(Half_ToFloat(Texel<uint16_t>(texel))), 0.0, 0.0, 0.0);
        return 1;
    case 10:
        Array_FromReals(result, 4, double(Texel<float>(texel)), 0.0, 0.0, 0.0);
        return 1;
    case 14:
        Array_FromReals(result, 4, double(Half_ToFloat(Texel<uint16_t>(texel, 0))),
                        double(Half_ToFloat(Texel<uint16_t>(texel, 1))), double(Half_ToFloat(Texel<uint16_t>(texel, 2))),
                        double(Half_ToFloat(Texel<uint16_t>(texel, 3))));
        return 1;
    case 15:
        Array_FromReals(result, 4, double(Texel<float>(texel, 0)), double(Texel<float>(texel, 1)),
                        double(Texel<float>(texel, 2)), double(Texel<float>(texel, 3)));
        return 1;
    default:
        return -1;
    }
}

bool GR_ReadFramePixel(float x, float y, RValue* result)
{
    RValue_InitReal(result, 0.0);
    uint32_t format = 0;
    // Coordinates go to the nearest whole pixel; in the default rounding mode halves go to the
    // even one, so 2.5 reads pixel 2 and 3.5 pixel 4.
    uint8_t* texel = GR_ReadFrameRect(int32_t(std::rint(x)), int32_t(std::rint(y)), 1, 1, &format);
    if (!texel)
        return false;
    // The return code is not passed on: a pixel in a format without a conversion gives 0 and still
    // counts as read.
    GR_PixelToValue(result, texel, format);
    // The block belongs to this function once read, and the value no longer needs it.
    MemoryManager::Free(texel);
    return true;
}
