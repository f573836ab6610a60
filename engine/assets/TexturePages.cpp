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

} // namespace

int32_t GR_Texture_Create(int32_t width, int32_t height, const void* pixels, uint32_t byteLength, uint32_t format,
                          uint32_t flags)
{
    if (width <= 0 || height <= 0)
        return -1;
    GR_PageInfo info{};
    GPUTexture* texture = GR_D3D_CreateTextureFromPixels(pixels, byteLength, width, height, &info, format, flags);
    int32_t id = FreeRow();
    texture->pageId = id;
    g_pages[size_t(id)] = {texture,
                           int16_t(width),
                           int16_t(height),
                           1.0f / float(texture->width),
                           1.0f / float(texture->height),
                           int16_t(texture->width),
                           int16_t(texture->height),
                           -1,
                           -1,
                           true};
    return id;
}

TexturePage* GR_Texture_Get(int32_t id)
{
    if (id < 0 || size_t(id) >= g_pages.size() || !g_pages[size_t(id)].inUse)
        return nullptr;
    return &g_pages[size_t(id)];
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
    GR_SetTexturePageHooks(hooks);
}
