// The texture page table in its least form: pages made at run time from pixels, each one GPU texture and its
// bookkeeping row; a page id is its row index, and a freed row is taken again by the next page (the first free
// row wins). The data file's pages, texture groups, loading on demand and the fallback image join it with the
// images issue. Main thread only.
#pragma once

#include "render/GR_TexturePage.h"

#include <cstdint>

struct GPUTexture;

// The renderer draws with the record's first part (texture, sizes, texel sizes).
struct TexturePage : GR_PageRecord {
    int32_t dataFileIndex;              // -1 for a page made at run time
    int32_t group;                      // -1: none
    bool inUse;
};

// A new page holding the pixels (format code, Part of the GPU texture formats); -1 when nothing could be made.
int32_t GR_Texture_Create(int32_t width, int32_t height, const void* pixels, uint32_t byteLength, uint32_t format,
                          uint32_t flags);
// A new page without pixels: a render target (marked to be cleared when first bound) or a depth page; -1 when
// nothing could be made.
int32_t GR_Texture_CreateEmpty(int32_t width, int32_t height, bool renderTarget, uint32_t format);
// The row of a page in use; null otherwise.
TexturePage* GR_Texture_Get(int32_t id);
// Whether the page can be drawn now.
bool GR_Texture_Fetch(int32_t id);
GPUTexture* GR_Texture_GetGPU(int32_t id);
// Makes the page's texture resident now.
void GR_Texture_Preload(int32_t id);
// Frees the page and its texture; ids outside the table are ignored.
void GR_Texture_Unload(int32_t id);
// Frees every row and empties the table.
void GR_Texture_ResetTable();
// Releases the GPU memory of every texture, or with all = false of those not marked to be kept.
void GR_Texture_ReleaseAll(bool all);
int32_t GR_Texture_Count();

// Hands the renderer the page calls its device start-up needs (the renderer lies below the pages).
void TexturePages_InstallHooks();
