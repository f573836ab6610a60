/*
 * Answers whether a point, rectangle, ellipse, line or instance touches a tile of a tilemap. A
 * test first has SetUp gather the map, tile set, collision image and masks into a TileTest, then
 * turns the shape's extent into spans of columns and rows. The area, line and instance tests pass
 * the counting cells in those spans to a per-cell test until one hits, while the point test looks
 * at a single cell. Precise tests pair the cell's rectangle in the room with its tile's corners in
 * the collision image. A hit adds one tilemap reference to the caller's list, if there is one.
 */
#include "rooms/Tilemap_Collision.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "data/CDS_List.h"
#include "objects/CInstance.h"
#include "objects/Collision_Queries.h"
#include "objects/Instance_Collision.h"
#include "objects/Instance_Place.h"
#include "rooms/CBackground.h"
#include "rooms/CLayer.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Room_Assets.h"
#include "rooms/Tilemap.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// What every test of one tilemap needs, once the common set-up has passed.
struct TileTest {
    // The pointers are borrowed and the struct is filled for a single test; it is valid only after
    // SetUp returned SETUP_READY.
    const CLayerTilemapElement* map;
    const CBackground* tileset;
    const CSprite* image;      // the collision image
    const uint8_t* mask;       // its frame 0 mask
    bool preciseImage;
    float ox, oy;              // the map's left-top in the room
    float tw, th;
    // At least 1 after the set-up, so entries can be divided by it. An image 128 wide with
    // 16-pixel tiles holds 8 in a row, or 7 with a separator of 2 (128 / 18).
    int32_t tilesPerRow;
    uint32_t wordMask;         // the tilemap's mask and the global one
    int32_t frame;             // the animation frame, -1 when the frame table has none
};

// A missing tile set is kept apart from the other failures because the caller raises that error
// itself: the instance test has to put its instance back first.
enum SetupResult { SETUP_READY, SETUP_NOTHING, SETUP_NO_TILESET };

SetupResult SetUp(int32_t id, TileTest* t)
{
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = nullptr;
    CLayerElement* element = room ? Layer_GetElement(room, id, &layer) : nullptr;
    if (LayerElement_Kind(element) != ELEMENT_TILEMAP || !layer)
        return SETUP_NOTHING;
    auto* map = static_cast<CLayerTilemapElement*>(element);
    // CellAt indexes the array by row and column, so run-length cells must be expanded before the
    // test begins.
    Tilemap_OwnCells(map);
    if (!map->tiles)
        return SETUP_NOTHING;
    const CBackground* tileset = Background_Get(map->tileset_index);
    if (!tileset)
        return SETUP_NO_TILESET;
    const CSprite* image = Sprite_Data(map->colmask >= 0 ? map->colmask : tileset->sprite_index);
    if (!image || image->numFrames <= 0)
        return SETUP_NOTHING;
    // Tiles without a size, or an image narrower than a tile, hold nothing (and would divide by zero).
    const int64_t stride = int64_t(tileset->tile_width) + tileset->tile_horizontal_separator;
    if (tileset->tile_width <= 0 || tileset->tile_height <= 0 || stride <= 0 || image->width / stride <= 0)
        return SETUP_NOTHING;
    const int32_t frame = int32_t(map->frame);
    // An unusable frame becomes -1, which makes CellAt treat every cell of the map as empty.
    const bool frameUsable = tileset->frames && frame >= 0 && frame < tileset->frame_count;
    *t = TileTest{map,
                  tileset,
                  image,
                  image->GetMask(0),
                  image->collisionKind == COLLISION_PRECISE,
                  map->x + layer->xoffset,
                  map->y + layer->yoffset,
                  float(tileset->tile_width),
                  float(tileset->tile_height),
                  int32_t(image->width / stride),
                  map->data_mask & Layer_GetGlobalTileMask(),
                  frameUsable ? frame : -1};
    return SETUP_READY;
}

void RaiseNoTileset(const char* test)
{
    Runtime_Error("%s() - could not find tileset for this map", test);
}

// The set-up of the shape tests: the tile-set error raised at once.
bool Ready(int32_t id, const char* test, TileTest* t)
{
    const SetupResult result = SetUp(id, t);
    if (result == SETUP_NO_TILESET)
        RaiseNoTileset(test);
    return result == SETUP_READY;
}

// A cell of the map that counts: its masked word and its tile's place in the collision image.
struct TileCell {
    uint32_t word;
    uint32_t entry; // 0: the cell does not count
};

TileCell CellAt(const TileTest& t, int32_t column, int32_t row)
{
    const uint32_t word = t.map->tiles[size_t(row) * size_t(t.map->width) + size_t(column)] & t.wordMask;
    const uint32_t index = word & TILE_INDEX_MASK;
    // An index past the tile set is an empty cell, as the drawing takes it.
    if (index == 0 || index >= uint32_t(t.tileset->tile_count) || t.frame < 0)
        return TileCell{word, 0};
    // An animated tile whose frame-table entry is 0 at this frame does not count either, since 0
    // is the mark for an empty cell.
    return TileCell{word, t.tileset->FrameEntry(index, t.frame)};
}

TileQuad CellQuadOf(const TileTest& t, int32_t column, int32_t row)
{
    return Tile_CellQuad(t.ox + float(column) * t.tw, t.oy + float(row) * t.th, t.tw, t.th);
}

TileQuad SourceOf(const TileTest& t, const TileCell& cell)
{
    // The entry numbers the tiles row by row: with 8 tiles in a row, entry 11 is row 1, column 3.
    return Tile_SourceQuad(int32_t(cell.entry / uint32_t(t.tilesPerRow)), int32_t(cell.entry % uint32_t(t.tilesPerRow)),
                           t.tileset->tile_width, t.tileset->tile_height, cell.word, *t.tileset);
}

// Cells from trunc(max(low, 0)) while their index is at most high, within the map (in cell units).
struct CellSpan {
    int32_t first, last;
};

CellSpan SpanBetween(double low, double high, int32_t cells)
{
    // The range checks come before the conversions, so a huge value never reaches the cast to
    // int32_t. With 10 cells, -0.4 to 2.7 gives cells 0 to 2, while a low of 12 gives first 10 and
    // last 9, an empty span. A map of 0 cells gives last -1, so its loop does not run.
    const int32_t first = low > 0 ? (low < cells ? int32_t(low) : cells) : 0;
    const int32_t last = high >= cells - 1 ? cells - 1 : (high >= 0 ? int32_t(high) : -1);
    return CellSpan{first, last};
}

// The cells under the extent [low, high] of a shape on one axis.
CellSpan SpanUnder(float low, float high, float origin, float size, int32_t cells)
{
    // For a map at 10 with tiles 16 wide, a shape from 30 to 70 covers 1.25 to 3.75 in cell units,
    // so columns 1 to 3.
    return SpanBetween((double(low) - origin) / size, (double(high) - origin) / size, cells);
}

// Columns outer, rows inner: each counting cell to the test, until one hits.
template <typename Test>
bool AnyCell(const TileTest& t, const CellSpan& columns, const CellSpan& rows, Test test)
{
    for (int32_t column = columns.first; column <= columns.last; ++column) {
        for (int32_t row = rows.first; row <= rows.last; ++row) {
            const TileCell cell = CellAt(t, column, row);
            // The entry is tested first, so the per-cell tests never see an empty cell and no
            // rectangle is built for one.
            if (cell.entry != 0 && test(cell, CellQuadOf(t, column, row)))
                return true;
        }
    }
    return false;
}

bool Hit(int32_t id, CDS_List* list)
{
    if (list) {
        RValue reference;
        RValue_InitUnset(&reference);
        // The reference kind goes in the upper 32 bits and the id in the lower. The id passes
        // through uint32_t first, because a negative one would otherwise extend its sign over the
        // kind.
        reference.v64 = int64_t(uint64_t(uint32_t(COLLISION_REF_TILEMAP)) << 32 | uint32_t(id));
        reference.kind = VALUE_REF;
        list->Add(&reference);
    }
    return true;
}

// The cell lies apart from the rectangle [minX, maxX] by [minY, maxY].
bool Apart(const TileQuad& cell, float minX, float minY, float maxX, float maxY)
{
    // A cell's right and bottom edges are not part of it: a cell from 0 to 16 is apart from a
    // rectangle starting at 16, but not from one ending at 0.
    return cell.c[2].x <= minX || cell.c[0].x > maxX || cell.c[2].y <= minY || cell.c[0].y > maxY;
}

// The rectangle and ellipse tests.
bool AreaTest(float x1, float y1, float x2, float y2, int32_t id, CDS_List* list, bool precise, bool ellipse)
{
    TileTest t;
    if (!Ready(id, "Tilemap_CollisionRect", &t))
        return false;
    // The corners may come in any order; the spans and cell tests need the smaller value first.
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
    const CellSpan columns = SpanUnder(minX, maxX, t.ox, t.tw, t.map->width);
    const CellSpan rows = SpanUnder(minY, maxY, t.oy, t.th, t.map->height);
    const bool hit = AnyCell(t, columns, rows, [&](const TileCell& cell, const TileQuad& quad) {
        // For a plain rectangle the spans already are the test, so the first counting cell in them
        // is a hit. An ellipse still has to be tried against the cell.
        if (!precise || !t.preciseImage)
            return !ellipse || CSprite::EllipseCellTest(quad, minX, minY, maxX, maxY);
        if (Apart(quad, minX, minY, maxX, maxY))
            return false;
        const TileQuad source = SourceOf(t, cell);
        return ellipse ? Tile_PreciseEllipse(*t.image, t.mask, quad, source, minX, minY, maxX, maxY)
                       : Tile_PreciseRectangle(*t.image, t.mask, quad, source, minX, minY, maxX, maxY);
    });
    return hit && Hit(id, list);
}

// Float mode's rule for boxes: their overlap must hold a pixel centre.
bool SharePixelCentre(float lowA, float highA, float lowB, float highB)
{
    // An overlap from 9.2 to 10 gives floors 9 and 10, which differ, so the centre at 9.5 is
    // shared; from 9.6 to 10 both give 10 and nothing is. The comparison is only for inequality,
    // so the boxes must already overlap, which the cell spans see to.
    return std::floor(std::max(lowA, lowB) + 0.49999f) != std::floor(std::min(highA, highB) + 0.5f);
}

bool PositionOf(int32_t id, float* x, float* y)
{
    CRoom* room = Layer_GetTargetRoom();
    CLayerElement* element = room ? Layer_GetElement(room, id) : nullptr;
    // On failure x and y are left untouched. On success they are the map's own position, without
    // the layer's offset that the tests add.
    if (LayerElement_Kind(element) != ELEMENT_TILEMAP)
        return false;
    const auto* map = static_cast<const CLayerTilemapElement*>(element);
    *x = map->x;
    *y = map->y;
    return true;
}

} // namespace

TileQuad Tile_SourceQuad(int32_t row, int32_t column, int32_t tileWidth, int32_t tileHeight, uint32_t word,
                         const CBackground& tileset)
{
    // Each tile starts one tile width plus one separator after the last: with 16-pixel tiles and a
    // separator of 2, column 3 runs from 54 to 70. The products are formed in 64 bits so that they
    // cannot overflow before the conversion.
    float x0 = float(int64_t(column) * (int64_t(tileWidth) + tileset.tile_horizontal_separator));
    float x1 = x0 + float(tileWidth);
    const float y0 = float(int64_t(row) * (int64_t(tileHeight) + tileset.tile_vertical_separator));
    const float y1 = y0 + float(tileHeight);
    if (word & TILE_MIRROR)
        std::swap(x0, x1);
    // The corners go clockwise from the cell's top left, and each holds the image point shown
    // there. Mirror, flip and rotation therefore only rearrange the points.
    TileQuad q{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
    if (word & TILE_FLIP)
        q = TileQuad{{q.c[3], q.c[2], q.c[1], q.c[0]}};
    // The cell's top left now shows the tile's bottom left, which is a quarter turn clockwise. It
    // must come after mirror and flip, as it turns their result.
    if (word & TILE_ROTATE)
        q = TileQuad{{q.c[3], q.c[0], q.c[1], q.c[2]}};
    return q;
}

bool Tilemap_PointPlace(float x, float y, int32_t id, CDS_List* list)
{
    TileTest t;
    if (!Ready(id, "Tilemap_PointPlace", &t))
        return false;
    const float u = (x - t.ox) / t.tw, v = (y - t.oy) / t.th;
    // Written as a negated test so that a NaN coordinate also returns here and is never converted
    // to int32_t. With u and v not negative, the conversions below round down to the cell.
    if (!(u >= 0 && v >= 0 && u < float(t.map->width) && v < float(t.map->height)))
        return false;
    const auto column = int32_t(u), row = int32_t(v);
    const TileCell cell = CellAt(t, column, row);
    if (cell.entry == 0)
        return false;
    if (t.preciseImage) {
        // The room point is carried through the cell's corners to the same place in the turned or
        // mirrored tile.
        const TileCorner p = Tile_MapPoint(CellQuadOf(t, column, row), SourceOf(t, cell), x, y);
        // Held within the tile's own rectangle in the image.
        const TileQuad own = Tile_SourceQuad(int32_t(cell.entry / uint32_t(t.tilesPerRow)),
                                             int32_t(cell.entry % uint32_t(t.tilesPerRow)), t.tileset->tile_width,
                                             t.tileset->tile_height, 0, *t.tileset);
        // Rounding can step onto the neighbouring tile: in a 16-pixel tile at column 0, 15.6
        // becomes 16 and is held at 15. The rectangle is taken with word 0 because a mirrored one
        // would have its left and right swapped, giving the clamp a reversed range.
        const float sx = std::clamp(std::rint(p.x), own.c[0].x, own.c[1].x - 1);
        const float sy = std::clamp(std::rint(p.y), own.c[0].y, own.c[3].y - 1);
        if (!t.image->MaskPointSet(sx, sy, t.mask, 1, 1, false))
            return false;
    }
    return Hit(id, list);
}

bool Tilemap_CollisionRect(float x1, float y1, float x2, float y2, int32_t id, CDS_List* list, bool precise)
{
    return AreaTest(x1, y1, x2, y2, id, list, precise, false);
}

bool Tilemap_CollisionEllipse(float x1, float y1, float x2, float y2, int32_t id, CDS_List* list, bool precise)
{
    return AreaTest(x1, y1, x2, y2, id, list, precise, true);
}

bool Tilemap_CollisionLine(float x1, float y1, float x2, float y2, int32_t id, CDS_List* list, bool precise)
{
    TileTest t;
    if (!Ready(id, "Tilemap_CollisionLine", &t))
        return false;
    // Both ends are swapped together so the line stays the same while x1 becomes the smaller; the
    // clipping below relies on that order. The y values may still run either way, hence minY and
    // maxY.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    const CellSpan columns = SpanUnder(x1, x2, t.ox, t.tw, t.map->width);
    const CellSpan rows = SpanUnder(minY, maxY, t.oy, t.th, t.map->height);
    const bool hit = AnyCell(t, columns, rows, [&](const TileCell& cell, const TileQuad& quad) {
        if (!precise || !t.preciseImage)
            return CSprite::LineCellTest(quad, x1, y1, x2, y2);
        // Passing this also guarantees that the clipped start below does not lie beyond the
        // clipped end.
        if (Apart(quad, x1, minY, x2, maxY))
            return false;
        float sx = x1, sy = y1, ex = x2, ey = y2;
        // A vertical line has no slope to divide by and needs no clipping to columns, so it keeps
        // its full length.
        if (x1 != x2) {
            // Clipped to the cell's columns.
            const float slope = (y2 - y1) / (x2 - x1);
            // A line from (0, 0) to (100, 50) clipped to a cell from 32 to 48 runs from y 16 to
            // 24. If that cell starts at y 32, both ends lie above it and the cell is skipped
            // without reading the mask.
            sx = std::max(x1, quad.c[0].x);
            sy = y1 + (sx - x1) * slope;
            ex = std::min(x2, quad.c[2].x);
            ey = sy + (ex - sx) * slope;
            const float top = quad.c[0].y, bottom = quad.c[2].y;
            if ((sy < top && ey < top) || (sy >= bottom && ey >= bottom))
                return false;
        }
        return Tile_PreciseLine(*t.image, t.mask, quad, SourceOf(t, cell), sx, sy, ex, ey);
    });
    return hit && Hit(id, list);
}

bool Tilemap_InstancePlace(CInstance* instance, float x, float y, int32_t id, CDS_List* list, bool precise)
{
    instance->EnsureBoundingBox(true);
    // From here on the instance is treated as standing at (x, y), so its box and position must be
    // read after this line.
    InstancePlacement placed(instance, x, y);
    const CSprite* own = Sprite_Data(Collision_SpriteIndex(instance));
    if (!own || own->numFrames <= 0)
        return false;
    TileTest t;
    const SetupResult setup = SetUp(id, &t);
    if (setup == SETUP_NO_TILESET) {
        // The instance is put back before the error is raised, so the report does not run while it
        // still stands at the tested position.
        placed.Restore();
        RaiseNoTileset("Tilemap_InstancePlace");
        return false;
    }
    if (setup != SETUP_READY)
        return false;
    const float* box = instance->i_bbox;
    const float mapRight = t.ox + t.tw * float(t.map->width), mapBottom = t.oy + t.th * float(t.map->height);
    // The box is cut to the map's extent before conversion to cells. A box wholly to the left
    // gives a negative high and one wholly to the right a low past the last column, and both make
    // an empty span.
    const CellSpan columns = SpanBetween((double(std::max(box[0], t.ox)) - t.ox) / t.tw,
                                         (double(std::min(box[2], mapRight)) - t.ox) / t.tw, t.map->width);
    const CellSpan rows = SpanBetween((double(std::max(box[1], t.oy)) - t.oy) / t.th,
                                      (double(std::min(box[3], mapBottom)) - t.oy) / t.th, t.map->height);
    // One precise side is enough: a precise instance is tested by pixels even against an image
    // that is not precise, and the other way round.
    const bool preciseTest = precise && (t.preciseImage || own->collisionKind == COLLISION_PRECISE);
    const SpritePlacement placement{Collision_FrameOf(instance), box,
                                    instance->i_x,               instance->i_y,
                                    instance->i_imagescalex,     instance->i_imagescaley,
                                    instance->i_imageangle};
    const bool hit = AnyCell(t, columns, rows, [&](const TileCell& cell, const TileQuad& quad) {
        if (preciseTest)
            return own->PreciseInstanceTile(placement, quad, SourceOf(t, cell), *t.image, t.mask);
        // The pixel-centre rule has to hold on both axes, so a box that only grazes a cell's edge
        // does not hit it.
        return SharePixelCentre(box[0], box[2], quad.c[0].x, quad.c[2].x) &&
               SharePixelCentre(box[1], box[3], quad.c[0].y, quad.c[2].y);
    });
    return hit && Hit(id, list);
}

CollisionTilemapHooks Tilemap_CollisionHooks()
{
    // The hooks are filled by position, so their order must match the members of
    // CollisionTilemapHooks.
    return CollisionTilemapHooks{Tilemap_PointPlace,        Tilemap_CollisionRect, Tilemap_CollisionEllipse,
                                 Tilemap_CollisionLine,     Tilemap_InstancePlace, PositionOf};
}
