// Tilemaps (kind 5): a grid of 32-bit tile data words over a tile set, drawn a visible range at a time. A word holds
// the tile index in bits 0-18 (0: empty, never drawn), mirror (bit 28), flip (29) and rotate (30, a quarter turn
// clockwise after mirror and flip); before it is drawn or tested it is ANDed with the tilemap's data_mask and the
// global mask. An animated tile shows the frame-table entry of its index at the tilemap's frame.
//
// Cells of a room definition may still be in the data file's run-length form; the built-ins that read cells
// expand them into an owned array first (Tilemap_OwnCells). Main thread only.
#pragma once

#include "render/GR_CullRect.h"
#include "rooms/CLayerElement.h"

#include <cstdint>

class CBackground;

constexpr uint32_t TILE_INDEX_MASK = 0x7FFFF;
constexpr uint32_t TILE_MIRROR = 0x10000000;
constexpr uint32_t TILE_FLIP = 0x20000000;
constexpr uint32_t TILE_ROTATE = 0x40000000;

// Cells still in the data file image expanded into a new owned array (a no-op for owned cells or none).
void Tilemap_OwnCells(CLayerTilemapElement* tilemap);
// New sizes (each at least 1); the old cells keep their top-left place, new cells are empty. Nothing when unchanged;
// false, and nothing, when the new size would hold more than TILEMAP_MAX_CELLS cells.
bool Tilemap_Resize(CLayerTilemapElement* tilemap, int32_t width, int32_t height);
// The tilemap at its layer's offset plus its position and the current draw depth (with a layer), or at (x, y) and
// the depth (without): the cells that meet the culling rectangle unless sprite culling is off, in white.
void Tilemap_Draw(const GR_CullRectangle& rect, const CLayer* layer, const CLayerTilemapElement* tilemap, float x,
                  float y, float depth);
// One tile data word (ANDed with the global mask) at the frame (its remainder by the frames per tile) at (x, y), in
// the draw colour and alpha.
void Tilemap_DrawTile(const CBackground* tileset, uint32_t data, int32_t frame, float x, float y, float depth);
