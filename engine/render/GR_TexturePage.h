// What the renderer reads of the graphic assets' texture pages: the part of a page record it draws with, the
// texture page entry (a cropped image on a page), and the registry of live entries through which script values
// that carry an entry are checked before use. The page table itself belongs to the graphic assets, which stand on
// the renderer: they install the page calls (GR_TexturePageHooks in GR_D3D.h) and register every entry they make.
// Main thread only.
#pragma once

#include <cstdint>

struct GPUTexture;

// A cropped image on a page, laid out as the data file stores it (11 signed 16-bit fields).
struct TexturePageEntry {
    int16_t x, y, width, height;          // the area on the page
    int16_t xOffset, yOffset;             // where the cropped image sits in the full frame
    int16_t cropWidth, cropHeight;        // the cropped image's size in frame pixels
    int16_t originalWidth, originalHeight; // the full frame
    int16_t page;
};

// The drawn part of a page's row: the page table's records begin with it.
struct GR_PageRecord {
    GPUTexture* texture;
    int16_t width, height;              // the size the page was made with
    float texelWidth, texelHeight;      // 1 / width and 1 / height of the texture
    int16_t textureWidth, textureHeight; // the GPU texture's size
};

// Through the installed page calls: whether the page can be drawn now (its load queued when not resident), its
// record (null without one), and the number of pages.
bool GR_Page_Fetch(int32_t page);
GR_PageRecord* GR_Page_Record(int32_t page);
int32_t GR_Page_Count();
// A new page without pixels: a render target of the format, or (not a target) a depth page; negative on failure.
// A render target starts with the needs-clear mark.
int32_t GR_Page_CreateEmpty(int32_t width, int32_t height, bool renderTarget, uint32_t format);
void GR_Page_Unload(int32_t page);

// Entries handed to scripts as pointer values are looked up here; an unknown value names no entry.
void GR_TPE_Register(const TexturePageEntry* entry);
void GR_TPE_Unregister(const TexturePageEntry* entry);
const TexturePageEntry* GR_TPE_Find(const void* value);

// A texture value of a script: a page id that can be drawn now, else a live entry's page. The page, or -1 when
// the value names neither.
int32_t GR_Texture_ResolveValue(int64_t value, const TexturePageEntry** entry);
