/*
 * Passes page calls on to the hooks the page table's owner installs; with a hook unset they answer
 * false, null, 0 or -1, and an unload does nothing. Beside that it keeps the set of live entry
 * addresses that GR_TPE_Register and GR_TPE_Unregister maintain. GR_Texture_ResolveValue uses
 * both: a script's number is tried as a page id first, then as an entry's address.
 */
#include "render/GR_TexturePage.h"

#include "render/GR_D3D.h"

#include <unordered_set>

namespace {

std::unordered_set<const void*> g_liveEntries;

} // namespace

bool GR_Page_Fetch(int32_t page)
{
    const GR_TexturePageHooks& hooks = GR_GetTexturePageHooks();
    return hooks.fetch && hooks.fetch(page);
}

GR_PageRecord* GR_Page_Record(int32_t page)
{
    const GR_TexturePageHooks& hooks = GR_GetTexturePageHooks();
    return hooks.record ? hooks.record(page) : nullptr;
}

int32_t GR_Page_Count()
{
    const GR_TexturePageHooks& hooks = GR_GetTexturePageHooks();
    return hooks.count ? hooks.count() : 0;
}

int32_t GR_Page_CreateEmpty(int32_t width, int32_t height, bool renderTarget, uint32_t format)
{
    const GR_TexturePageHooks& hooks = GR_GetTexturePageHooks();
    return hooks.createEmpty ? hooks.createEmpty(width, height, renderTarget, format) : -1;
}

void GR_Page_Unload(int32_t page)
{
    const GR_TexturePageHooks& hooks = GR_GetTexturePageHooks();
    if (hooks.unload)
        hooks.unload(page);
}

void GR_TPE_Register(const TexturePageEntry* entry)
{
    g_liveEntries.insert(entry);
}

void GR_TPE_Unregister(const TexturePageEntry* entry)
{
    g_liveEntries.erase(entry);
}

const TexturePageEntry* GR_TPE_Find(const void* value)
{
    return g_liveEntries.count(value) ? static_cast<const TexturePageEntry*>(value) : nullptr;
}

int32_t GR_Texture_ResolveValue(int64_t value, const TexturePageEntry** entry)
{
    *entry = nullptr;
    const int32_t page = int32_t(value);
    // The round trip through 32 bits rejects wide values: 0x100000003 narrows to 3, differs, and
    // is not taken for page 3.
    if (int64_t(page) == value && GR_Page_Fetch(page))
        return page;
    // The address is only compared with the set until it is found there, so an unknown number is
    // never read through.
    const TexturePageEntry* found = GR_TPE_Find(reinterpret_cast<const void*>(value));
    if (!found)
        return -1;
    *entry = found;
    return found->page;
}
