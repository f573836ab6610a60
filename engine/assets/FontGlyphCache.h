// The glyph cache of a font-file font: one rgba8 texture page that the font owns, cut into a grid of equal cells,
// into which FreeType renders a glyph the first time it is drawn. The cells form a list from the most to the least
// recently used; when all are taken, the least recently used one is given to the new glyph (its old owner is
// cached again when next drawn).
//
// A cell at (x, y) owns the texels from (x - padX, y - padY), cellWidth + 2 padX wide and cellHeight + 2 padY high;
// the glyph image starts at the cell's top-left. A glyph's texels are white with the coverage (or, for SDF
// rendering, the distance field) in alpha; free texels are 0x00FFFFFF. Cells are sized by the largest glyph seen:
// a glyph that does not fit grows both sides and empties the whole cache.
//
// The vertex batch may still hold quads that sample a cell: a cell last used in the current frame is only taken
// after a flush, and emptying the cache flushes first. The frame number is the vertex batch's.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct FontGlyph;
struct GPUTexture;
struct FT_FaceRec_;

struct FontCacheSlot {
    FontCacheSlot* next;     // towards the tail (less recently used)
    FontCacheSlot* previous; // towards the head
    FontGlyph* owner;        // null when free
    uint32_t x, y;           // the cell's top-left texel
    uint32_t lastUsedFrame;
};

struct FontGlyphCache {
    FontCacheSlot* head = nullptr;
    FontCacheSlot* tail = nullptr;
    GPUTexture* texture = nullptr; // the page's texture record, with its CPU copy
    FT_FaceRec_* face = nullptr;
    int32_t page = -1;
    int32_t slotCount = 0;
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t padX = 2, padY = 2;
    uint8_t renderSDF = 0;
    int32_t spread = 0;
    std::vector<FontCacheSlot> slots; // storage of the list's nodes

    // Renders the glyph into the least recently used cell (growing the cells first when it does not fit) and
    // returns the cell; null when the glyph could not be rendered while the cache has no cells yet.
    FontCacheSlot* AddGlyph(FontGlyph* glyph, uint32_t frame, bool antialiased);
    // Every cell emptied (their owners are cached again when drawn) and the grid rebuilt for the cell size.
    void ResetSlots();
    // Forgets the page and every cell (the font's destruction).
    void Release();

private:
    void MoveToHead(FontCacheSlot* slot);
};

// The current frame number as the cache counts frames.
uint32_t FontCache_FrameNumber();
// The side of a new cache page: from `start` (font_texture_page_size; 1024 when not positive), halved while the page
// would hold more than four estimated cells for each character (characters + 1 of them).
int32_t FontCache_PageSide(int32_t start, int32_t cellWidth, int32_t cellHeight, int64_t characters);
