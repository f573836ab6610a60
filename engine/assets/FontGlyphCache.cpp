/*
 * Keeps rendered glyphs in the cells of one texture page, reusing the cell that has gone unused
 * longest. AddGlyph renders through FreeType, rebuilds the grid when the image outgrows the cells,
 * takes the list's tail, writes the CPU copy and uploads the changed rectangle. A glyph learns of
 * its place, or of losing it, through its own x and y, where -1 means not cached.
 */
#include "assets/FontGlyphCache.h"

#include "assets/CFontTQ.h"
#include "core/Console.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/GR_D3D_Texture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kFreeTexel = 0x00FFFFFF;

int32_t RoundUp(FT_Pos v)
{
    return int32_t((v + 63) >> 6);
}

// The coverage of pixel c of a bitmap row, by the bitmap's pixel mode: 1 bit from the most significant bit of each
// byte, 2 and 4 bits scaled so that full coverage is 255, and one byte for grey and the sub-pixel modes.
uint8_t Coverage(const uint8_t* row, uint8_t mode, int32_t c)
{
    switch (mode) {
    case FT_PIXEL_MODE_MONO:
        // Pixel 10 is in byte 1, at bit 7 - 2 = 5.
        return (row[c >> 3] >> (7 - (c & 7))) & 1 ? 255 : 0;
    case FT_PIXEL_MODE_GRAY2:
        return uint8_t(((row[c >> 2] >> (6 - 2 * (c & 3))) & 3) * 85);
    case FT_PIXEL_MODE_GRAY4:
        return uint8_t(((row[c >> 1] >> (c & 1 ? 0 : 4)) & 15) * 17);
    default:
        return row[c];
    }
}

struct Region {
    int32_t x, y, width, height;
};

// Rows are a full texture width apart. Nothing is checked here, so the region must already lie
// within the texture, as AddGlyph makes sure.
void Fill(GPUTexture* texture, const Region& r)
{
    for (int32_t row = r.y; row < r.y + r.height; ++row) {
        auto* texel = reinterpret_cast<uint32_t*>(texture->cpuCopy) + int64_t(row) * texture->width + r.x;
        std::fill(texel, texel + r.width, kFreeTexel);
    }
}

} // namespace

uint32_t FontCache_FrameNumber()
{
    return DebugOverlay_FrameNumber();
}

int32_t FontCache_PageSide(int32_t start, int32_t cellWidth, int32_t cellHeight, int64_t characters)
{
    int64_t side = start > 0 ? start : 1024;
    // At least 1, so that empty metrics do not cause a division by zero.
    const int64_t cell = std::max<int64_t>(int64_t(cellWidth) * cellHeight, 1);
    // With a start of 1024, cells of 20 by 24 and 95 characters the limit is 384: 1024 holds 2184
    // cells, 512 holds 546, and 256 holds 136, so 256 is returned. Each halving quarters the
    // count.
    while (side * side / cell > 4 * (characters + 1))
        side /= 2;
    return int32_t(side);
}

void FontGlyphCache::MoveToHead(FontCacheSlot* slot)
{
    if (slot == head)
        return;
    // Any node but the head has a previous one, so only the next needs a test. The slot must
    // already be in the list.
    slot->previous->next = slot->next;
    if (slot->next)
        slot->next->previous = slot->previous;
    else
        tail = slot->previous;
    slot->previous = nullptr;
    slot->next = head;
    head->previous = slot;
    head = slot;
}

void FontGlyphCache::ResetSlots()
{
    // Pending quads may sample cells that are about to change.
    GR_Batch_Flush();
    // The owners are told before the nodes go, as the nodes are the only record here of who held a
    // cell. Pointers to old slots are invalid from here on.
    for (FontCacheSlot& slot : slots) {
        if (slot.owner)
            slot.owner->x = slot.owner->y = -1;
    }
    slots.clear();
    head = tail = nullptr;
    slotCount = 0;
    if (cellWidth <= 0 || cellHeight <= 0)
        return;
    const int32_t stepX = cellWidth + 2 * padX, stepY = cellHeight + 2 * padY;
    // At least one cell even when the page is smaller than it; AddGlyph's bounds check then
    // refuses to draw there.
    slotCount = std::max(1, (textureHeight / stepY) * (textureWidth / stepX));
    // Sized once before linking: the list points into this vector, so growing it later would break
    // every link.
    slots.resize(size_t(slotCount));
    uint32_t x = uint32_t(padX), y = uint32_t(padY);
    for (int32_t i = 0; i < slotCount; ++i) {
        FontCacheSlot& slot = slots[size_t(i)];
        slot = FontCacheSlot{nullptr, tail, nullptr, x, y, 0};
        if (tail)
            tail->next = &slot;
        else
            head = &slot;
        tail = &slot;
        x += uint32_t(stepX);
        // On a page 64 wide with cells of 12 and padding 2, x runs 2, 18, 34, 50; the next, 66, is
        // past 64 - 2 - 12 = 50 and starts a new row.
        if (int64_t(textureWidth) - padX - cellWidth < int64_t(x)) {
            x = uint32_t(padX);
            y += uint32_t(stepY);
        }
    }
}

// Only forgets: neither the page nor its texture is freed here, and owners keep their last
// positions.
void FontGlyphCache::Release()
{
    page = -1;
    texture = nullptr;
    slots.clear();
    slotCount = 0;
    head = tail = nullptr;
}

FontCacheSlot* FontGlyphCache::AddGlyph(FontGlyph* glyph, uint32_t frame, bool antialiased)
{
    bool rendered = false;
    if (face && FT_Load_Char(face, glyph->character, FT_LOAD_DEFAULT) == 0) {
        rendered = FT_Render_Glyph(face->glyph, antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0;
        // Comes second because it works on the bitmap the first call left in the glyph slot.
        if (rendered && renderSDF)
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_SDF);
    }
    const FT_GlyphSlot shape = face ? face->glyph : nullptr;
    const FT_Pos ascender = face ? face->size->metrics.ascender : 0;
    if (rendered) {
        // The image starts this many rows below the ascender line, so the cell must hold those
        // empty rows too.
        const int32_t top = std::max(0, RoundUp(ascender - shape->metrics.horiBearingY));
        const int32_t width = int32_t(shape->bitmap.width), height = top + int32_t(shape->bitmap.rows);
        if (cellWidth < width || cellHeight < height) {
            cellWidth = std::max(cellWidth, width);
            cellHeight = std::max(cellHeight, height);
            ResetSlots();
        }
    }
    // Read only after a possible reset, which replaces every node. It is null when no glyph with a
    // visible size has been seen yet.
    FontCacheSlot* slot = tail;
    if (!slot)
        return nullptr;
    MoveToHead(slot);
    if (slot->owner) {
        // The owner may still be in the pending batch when it was drawn in this frame.
        if (slot->lastUsedFrame == frame)
            GR_Batch_Flush();
        slot->owner->x = slot->owner->y = -1;
    }
    slot->owner = glyph;
    glyph->x = int16_t(slot->x);
    glyph->y = int16_t(slot->y);
    const Region region{int32_t(slot->x) - padX, int32_t(slot->y) - padY, cellWidth + 2 * padX,
                        cellHeight + 2 * padY};
    if (!texture || !texture->cpuCopy || region.x < 0 || region.y < 0 || region.x + region.width > textureWidth ||
        region.y + region.height > textureHeight) {
        g_DebugConsole.Output("ERROR: Font cache too small for font glyph - cache size is %dx%d, glyph bounds are "
                              "%d,%d to %d,%d\n",
                              textureWidth, textureHeight, region.x, region.y, region.x + region.width,
                              region.y + region.height);
        // The cell stays with the glyph, but -1 records that no image was placed.
        glyph->x = glyph->y = -1;
        return slot;
    }
    // Clears the padding as well, so nothing of a larger former owner remains around the new
    // image.
    Fill(texture, region);
    if (rendered) {
        const FT_Bitmap& bitmap = shape->bitmap;
        glyph->w = int16_t(bitmap.width);
        glyph->shift = int16_t(RoundUp(shape->advance.x));
        glyph->offset = int16_t(RoundUp(shape->metrics.horiBearingX));
        // A glyph that rises above the ascender line gives a negative top: with an ascender of 20
        // and a bearing of 23 it is -3, which goes to yoffset while the image starts at row 0.
        int32_t top = RoundUp(ascender - shape->metrics.horiBearingY);
        if (top < 0) {
            glyph->yoffset = int16_t(top);
            top = 0;
        }
        glyph->h = int16_t(top + int32_t(bitmap.rows));
        const int32_t rows = std::min(int32_t(bitmap.rows), cellHeight - top);
        auto* texels = reinterpret_cast<uint32_t*>(texture->cpuCopy);
        for (int32_t r = 0; r < rows; ++r) {
            // Rows are pitch bytes apart, which can differ from the width because of row padding
            // and packed pixels.
            const uint8_t* source = bitmap.buffer + int64_t(r) * bitmap.pitch;
            uint32_t* target = texels + int64_t(slot->y + uint32_t(top + r)) * texture->width + slot->x;
            for (int32_t c = 0; c < int32_t(bitmap.width); ++c)
                target[c] = kFreeTexel | uint32_t(Coverage(source, bitmap.pixel_mode, c)) << 24;
        }
    }
    GR_D3D_UpdateTextureRect(texture, region.x, region.y, region.width, region.height);
    return slot;
}
