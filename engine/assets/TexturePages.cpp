#include "assets/TexturePages.h"

#include "render/GR_D3D.h"
#include "render/GR_D3D_Texture.h"

#include <vector>

namespace {

std::vector<TexturePage> g_pages;

int32_t FreeRow()
{
    for (size_t id = 0; id < g_pages.size(); ++id) {
        if (!g_pages[id].inUse)
            return int32_t(id);
    }
    g_pages.push_back({});
    return int32_t(g_pages.size() - 1);
}

int32_t AddRow(GPUTexture* texture, int32_t width, int32_t height)
{
    int32_t id = FreeRow();
    texture->pageId = id;
    TexturePage& page = g_pages[size_t(id)];
    page = {};
    page.texture = texture;
    page.width = int16_t(width);
    page.height = int16_t(height);
    page.texelWidth = 1.0f / float(texture->width);
    page.texelHeight = 1.0f / float(texture->height);
    page.textureWidth = int16_t(texture->width);
    page.textureHeight = int16_t(texture->height);
    page.dataFileIndex = -1;
    page.group = -1;
    page.inUse = true;
    return id;
}

GR_PageRecord* PageRecord(int32_t id)
{
    return GR_Texture_Get(id);
}

} // namespace

int32_t GR_Texture_Create(int32_t width, int32_t height, const void* pixels, uint32_t byteLength, uint32_t format,
                          uint32_t flags)
{
    if (width <= 0 || height <= 0)
        return -1;
    GR_PageInfo info{};
    GPUTexture* texture = GR_D3D_CreateTextureFromPixels(pixels, byteLength, width, height, &info, format, flags);
    return AddRow(texture, width, height);
}

int32_t GR_Texture_CreateEmpty(int32_t width, int32_t height, bool renderTarget, uint32_t format)
{
    if (width <= 0 || height <= 0)
        return -1;
    GPUTexture* texture = GR_D3D_CreateTexture(width, height, 0, renderTarget ? kCreateRenderTarget : kCreateDepth,
                                               format);
    if (renderTarget)
        texture->flags |= kTexNeedsClear;
    return AddRow(texture, width, height);
}

TexturePage* GR_Texture_Get(int32_t id)
{
    if (id < 0 || size_t(id) >= g_pages.size() || !g_pages[size_t(id)].inUse)
        return nullptr;
    return &g_pages[size_t(id)];
}

bool GR_Texture_Fetch(int32_t id)
{
    return GR_Texture_Get(id) != nullptr;
}

GPUTexture* GR_Texture_GetGPU(int32_t id)
{
    TexturePage* page = GR_Texture_Get(id);
    return page ? page->texture : nullptr;
}

void GR_Texture_Preload(int32_t id)
{
    GR_D3D_PrefetchTexture(GR_Texture_GetGPU(id));
}

void GR_Texture_Unload(int32_t id)
{
    TexturePage* page = GR_Texture_Get(id);
    if (!page)
        return;
    GR_D3D_FreeTexture(page->texture);
    *page = {};
}

void GR_Texture_ResetTable()
{
    for (size_t id = 0; id < g_pages.size(); ++id)
        GR_Texture_Unload(int32_t(id));
    g_pages.clear();
}

void GR_Texture_ReleaseAll(bool all)
{
    GR_D3D_ReleaseAllTextures(all);
}

int32_t GR_Texture_Count()
{
    return int32_t(g_pages.size());
}

void TexturePages_InstallHooks()
{
    GR_TexturePageHooks hooks;
    hooks.resetTable = GR_Texture_ResetTable;
    hooks.create = GR_Texture_Create;
    hooks.get = GR_Texture_GetGPU;
    hooks.unload = GR_Texture_Unload;
    hooks.fetch = GR_Texture_Fetch;
    hooks.record = PageRecord;
    hooks.count = GR_Texture_Count;
    hooks.createEmpty = GR_Texture_CreateEmpty;
    GR_SetTexturePageHooks(hooks);
}
