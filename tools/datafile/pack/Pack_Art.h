// The packer's pictures: every sprite frame and tile painted (or read from a PNG strip), the sprites' bounding boxes
// and collision masks from the final alpha, the tile sets' images with extruded borders, and the texture pages
// that hold them all. Painting runs on a few threads; results land in index order, so the bytes never depend on
// the schedule.
#pragma once

#include "Pack_Diagnostics.h"
#include "Pack_Model.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace datafile::pack {

struct ArtImage {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels; // rows top to bottom, red in the low byte
};

struct SpriteArt {
    std::vector<ArtImage> frames;
    std::array<int32_t, 4> bbox{0, 0, 0, 0}; // left, top, right, bottom (inclusive)
    int32_t bboxMode = 0;
    int32_t collisionKind = 0;
    uint32_t maskCount = 0;
    std::vector<uint8_t> masks;
};

struct TilesetArt {
    ArtImage image;
    int32_t columns = 0;
};

// Painter names and their parameters, tile names against their painters, PNG files: before anything is painted.
void Pack_CheckPainters(Diagnostics& diagnostics, const Sources& sources);

// Paints one frame of a sprite.
ArtImage Pack_PaintSpriteFrame(const Sources& sources, const SpriteSource& sprite, int32_t frame);
// Box, mask kind and masks of a sprite from its frames.
void Pack_SpriteMasks(const SpriteSource& sprite, SpriteArt& art);

// Per tile of the tile set, whether its collision shape (the collision sprite's mask for the frame of the tile's
// index, placed with its origin on the cell's top-left corner) covers its whole cell. Tile 0, never tested, covers
// nothing. Empty when the collision sprite cannot be painted (no painter, an unreadable picture).
std::vector<bool> Pack_TilesCoveringTheirCell(const Sources& sources, const TilesetSource& tileset);

// Every sprite and tile set, in index order (empty slots stay empty).
void Pack_PaintArt(const Sources& sources, int32_t threads, std::vector<SpriteArt>& sprites,
                   std::vector<TilesetArt>& tilesets);

// Runs work(0 .. count - 1) on up to `threads` threads.
void Pack_Parallel(size_t count, int32_t threads, const std::function<void(size_t)>& work);

// --- texture pages

struct PagePlacement {
    int32_t page = 0, x = 0, y = 0;
};

struct PagePacking {
    std::vector<PagePlacement> placements; // one per image, in the order given
    std::vector<ArtImage> pages;
};

// Shelf packing, tallest first, with `padding` clear pixels between images; every image must fit a page.
PagePacking Pack_Pages(const std::vector<const ArtImage*>& images, int32_t pageSize, int32_t padding);

} // namespace datafile::pack
