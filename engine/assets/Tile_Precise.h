// Tiles as collision shapes: the quadrilaterals that place a tile cell in the room and its tile in the tile set's
// collision image, the mapping of a room point from one to the other, and the precise tests of a shape against the
// collision image's mask within one cell. A sample lands in the image through the mapping and must lie within the
// source quad's extent; the mask is read there at scale 1 without flooring (CSprite::MaskPointSet), a missing mask
// counting as set. The tilemaps that find the cells are the rooms' (rooms/Tilemap_Collision.h). Main thread only.
#pragma once

#include <cstdint>

class CSprite;

struct TileCorner {
    float x, y;
};

// Corners in the order left-top, right-top, right-bottom, left-bottom of the cell they stand for.
struct TileQuad {
    TileCorner c[4];
};

// The cell quad of a cell at (left, top) of that size.
TileQuad Tile_CellQuad(float left, float top, float width, float height);
// A room point of the cell in the collision image: the cell's left-top corner goes to the source's corner 0, its
// top edge along the source's edge from corner 0 to 1, its left edge along the edge from corner 0 to 3.
TileCorner Tile_MapPoint(const TileQuad& cell, const TileQuad& source, float px, float py);

// Pixel centres of the cell within the rectangle (x1 <= x2, y1 <= y2), from floor(max(x1, cell left)) + 0.5 while
// below ceil(min(x2, cell right)), and the same down.
bool Tile_PreciseRectangle(const CSprite& sprite, const uint8_t* mask, const TileQuad& cell, const TileQuad& source,
                           float x1, float y1, float x2, float y2);
// The same grid, only the centres inside the ellipse inscribed in the rectangle.
bool Tile_PreciseEllipse(const CSprite& sprite, const uint8_t* mask, const TileQuad& cell, const TileQuad& source,
                         float x1, float y1, float x2, float y2);
// Samples along the line's longer axis in steps of 1 within the cell (x1 <= x2); a line of length 0 is one sample at
// its end. A sample may lie on the far edges of the source's extent: a coordinate whose whole part reaches the far
// edge is taken one pixel in.
bool Tile_PreciseLine(const CSprite& sprite, const uint8_t* mask, const TileQuad& cell, const TileQuad& source,
                      float x1, float y1, float x2, float y2);
