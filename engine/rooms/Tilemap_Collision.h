// Tilemaps as collision targets: the point, rectangle, ellipse, line and instance tests of a tilemap element, the
// collision queries and place tests reach them through CollisionTilemapHooks.
//
// A test looks the element up by id in the layers' target room (Layer_GetTargetRoom); it is false unless the
// element is a tilemap with a layer and cells. The tile set must exist, else "<test>() - could not find tileset for
// this map" is raised (the rectangle and ellipse tests both name Tilemap_CollisionRect) and the test is false. The
// collision image is the tilemap's collision mask sprite, else the tile set's sprite; it must exist and have frames,
// and its frame 0 mask is read. The map lies at its position plus its layer's offsets.
//
// A cell counts when its word, ANDed with the tilemap's mask and the global tile mask, holds a tile index other than
// 0 and below the tile set's tile count whose frame-table entry at the tilemap's (truncated) animation frame is not 0.
// That entry f is the tile's place in the collision image: row f / tiles per row, column f % tiles per row, with
// tiles per row = image width / (tile width + horizontal spacing). A tile set whose tiles have no size, or a
// collision image narrower than one tile, holds nothing.
//
// Only the cells under the shape's bounding rectangle are visited (a shape ending exactly on a cell's near edge takes
// that cell); the precise tests run only for a precise collision image (kind 1) and only when asked, else a counting
// cell under the rectangle is a hit. A hit adds the tilemap's reference (0x100000C, the element id) to the list when
// one is given and makes the test true. Main thread only.
#pragma once

#include "assets/Tile_Precise.h"
#include "objects/Collision_Hooks.h"

#include <cstdint>

class CBackground;
class CDS_List;
class CInstance;

// The tile at (row, column) of the collision image, as a cell word shows it: mirror (bit 28) swaps its left and
// right, flip (bit 29) its top and bottom, rotate (bit 30) then turns its corners by one (the cell's left-top shows
// the tile's former left-bottom).
TileQuad Tile_SourceQuad(int32_t row, int32_t column, int32_t tileWidth, int32_t tileHeight, uint32_t word,
                         const CBackground& tileset);

// The map's right and bottom edges are outside it, its left and top edges inside. In a precise image the point is
// mapped into its tile, rounded to whole pixels (halves to even) and held within the tile.
bool Tilemap_PointPlace(float x, float y, int32_t tilemap, CDS_List* list);
bool Tilemap_CollisionRect(float x1, float y1, float x2, float y2, int32_t tilemap, CDS_List* list, bool precise);
// The ellipse inscribed in the rectangle: a pixel centre of a counting cell inside it.
bool Tilemap_CollisionEllipse(float x1, float y1, float x2, float y2, int32_t tilemap, CDS_List* list, bool precise);
bool Tilemap_CollisionLine(float x1, float y1, float x2, float y2, int32_t tilemap, CDS_List* list, bool precise);
// The instance's shape placed at (x, y) (its box made current first); the instance needs a collision sprite with
// frames. Precise when asked and either image is precise (CSprite::PreciseInstanceTile), else the overlap of the box
// and the cell must hold a pixel centre. The instance's position and box are put back on every exit, the tile-set
// error's included (before the error is raised).
bool Tilemap_InstancePlace(CInstance* instance, float x, float y, int32_t tilemap, CDS_List* list, bool precise);

// The tests as the collisions reach them, with the tilemap's own position for ordering lists.
CollisionTilemapHooks Tilemap_CollisionHooks();
