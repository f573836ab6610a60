// Sprites with collision masks drawn by hand: rows of '#' (set) and '.' (clear) over the whole image, the box the
// whole image, the origin at the top-left corner. The mask bytes belong to the test and must outlive the sprite.
#pragma once

#include "assets/CSprite.h"

#include <cstdint>
#include <string>
#include <vector>

// The mask's bytes in the sprites' layout: a row of (width + 7) / 8 bytes per image row, the leftmost pixel in the
// high bit.
inline std::vector<uint8_t> MaskFromRows(const std::vector<std::string>& rows)
{
    const size_t rowBytes = (rows.front().size() + 7) / 8;
    std::vector<uint8_t> bytes(rowBytes * rows.size(), 0);
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) {
            if (rows[y][x] == '#')
                bytes[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
    return bytes;
}

// The sprite takes the rows' size, `frames` frames sharing the mask (null: a sprite without masks) and the collision
// kind.
inline void ShapeSprite(CSprite* sprite, const std::vector<std::string>& rows, const std::vector<uint8_t>* mask,
                        int32_t collisionKind, int32_t frames = 1)
{
    sprite->width = int32_t(rows.front().size());
    sprite->height = int32_t(rows.size());
    sprite->bbox = SpriteRect{0, 0, float(sprite->width - 1), float(sprite->height - 1)};
    sprite->xoffset = sprite->yoffset = 0;
    sprite->numFrames = frames;
    sprite->collisionKind = collisionKind;
    sprite->dataMasks = mask ? mask->data() : nullptr;
    sprite->dataMaskCount = mask ? 1 : 0;
    sprite->maskPerFrame = 0;
}

// A tile set's collision image: three 16 x 16 tiles side by side, blank, solid, and a triangle set on and below its
// diagonal (tile pixel (x, y) set when x <= y).
inline std::vector<std::string> TileStripRows()
{
    std::vector<std::string> rows;
    for (int y = 0; y < 16; ++y) {
        std::string row(16, '.');
        row += std::string(16, '#');
        for (int x = 0; x < 16; ++x)
            row += x <= y ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}
