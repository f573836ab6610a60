#include "skeleton/CSkeletonSprite.h"

#include "assets/CSprite.h"
#include "assets/Image_Formats.h"
#include "assets/TexturePages.h"
#include "core/Console.h"
#include "core/GameData_Chunk.h"
#include "core/GameData_Scramble.h"
#include "core/MemoryManager.h"
#include "data/LoadSave.h"
#include "kit/SkeletonKit.h"
#include "skeleton/Skeleton_Load.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The pages a data-file block gives its atlas, consumed in order by _spAtlasPage_createTexture; a count of 0 means
// that the pages come from image files.
struct SkeletonPageList {
    struct Page {
        int32_t width, height;
        TexturePageEntry* entry;
    };
    std::vector<Page> pages;
    size_t next = 0;
};

struct SkeletonSpriteState {
    SkeletonPageList pageList;
    // Set while a skeleton sprite disposes its atlas: only then do page textures go with their pages.
    bool releasePageTextures = false;
    // A page name that would leave the folder was met while an atlas was made.
    std::string refusedPage;
    std::string lastError;
};

SkeletonSpriteState g_state;

// Reads a file of the sandbox: the save area's when it is there, else the program folder's; null when neither.
uint8_t* ReadSandboxFile(const char* name, uint32_t* length)
{
    *length = 0;
    if (LoadSave_SaveFileExists(name))
        return LoadSave_ReadSaveFile(name, length);
    if (LoadSave_FileExists(name))
        return LoadSave_ReadBundleFile(name, length);
    return nullptr;
}

// A page name of the atlas text names a file inside the folder: not absolute, no ".." part.
bool PageNameStaysInside(const char* name)
{
    if (name[0] == '/' || name[0] == '\\' || std::strchr(name, ':'))
        return false;
    const char* part = name;
    while (true) {
        const size_t length = std::strcspn(part, "/\\");
        if (length == 2 && part[0] == '.' && part[1] == '.')
            return false;
        if (part[length] == '\0')
            return true;
        part += length + 1;
    }
}

SkeletonPageTexture* NewPageTexture(TexturePageEntry* entry, int32_t id)
{
    return new SkeletonPageTexture{entry, id, false};
}

// A page of an image file: decoded by its first bytes into a texture page of the decoded size.
void CreateFileTexture(spAtlasPage* page, const char* path)
{
    uint32_t length = 0;
    std::unique_ptr<uint8_t, void (*)(void*)> file(ReadSandboxFile(path, &length), MemoryManager::Free);
    if (!file)
        return;
    ImagePixels image = Image_Decode(file.get(), length, false, false);
    if (!image.pixels)
        return;
    // The texture takes the decoded size: the atlas text's size could overrun the pixels.
    const uint64_t bytes = uint64_t(image.width) * uint64_t(image.height) * 4;
    const int32_t id = image.format == kImageFormatRGBA8
                           ? GR_Texture_Create(image.width, image.height, image.pixels, uint32_t(bytes),
                                               kImageFormatRGBA8, 0)
                           : -1;
    if (id >= 0) {
        page->rendererObject = NewPageTexture(nullptr, id);
        page->width = image.width;
        page->height = image.height;
    }
    Image_FreePixels(&image);
}

// A page of a data-file block: the list's next entry, the last one again once the list is used up.
void CreateListTexture(spAtlasPage* page)
{
    SkeletonPageList& list = g_state.pageList;
    const SkeletonPageList::Page& entry = list.pages[list.next];
    page->rendererObject = NewPageTexture(entry.entry, -1);
    page->width = entry.width;
    page->height = entry.height;
    if (list.next + 1 < list.pages.size())
        ++list.next;
}

// Where an atlas page lies on its texture page: a coordinate u over the page is u0 + u * du on the sheet.
struct SheetPlace {
    const spAtlasPage* page;
    float u0, du, v0, dv;
};

// False for a page that is the whole of its texture page, or has no entry: its coordinates stand.
bool PlaceOnSheet(const spAtlasPage* page, SheetPlace* place)
{
    const auto* texture = static_cast<const SkeletonPageTexture*>(page->rendererObject);
    const TexturePageEntry* entry = texture ? texture->entry : nullptr;
    const TexturePage* row = entry ? GR_Texture_GetRow(entry->page) : nullptr;
    if (!row || (entry->x == 0 && entry->y == 0 && entry->width == row->width && entry->height == row->height))
        return false;
    *place = {page, float(entry->x) * row->texelWidth, float(entry->width) * row->texelWidth,
              float(entry->y) * row->texelHeight, float(entry->height) * row->texelHeight};
    return true;
}

// Region and mesh attachments copy their region's coordinates when they are made: they take them again.
void RecutAttachments(const spSkeletonData* data)
{
    for (const spSkin* skin : data->skins) {
        for (const spSkinEntry& entry : spSkin_getAttachments(skin)) {
            spAttachment* attachment = entry.attachment;
            if (attachment->type == SP_ATTACHMENT_REGION) {
                auto* region = static_cast<spRegionAttachment*>(attachment);
                spRegionAttachment_setRegion(region, region->region);
            } else if (attachment->type == SP_ATTACHMENT_MESH) {
                spMeshAttachment_updateUVs(static_cast<spMeshAttachment*>(attachment));
            }
        }
    }
}

// Copies the block's texts and descrambles each; null when they cannot be held.
char* DescrambledTexts(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength)
{
    const uint64_t total = uint64_t(jsonLength) + atlasLength;
    auto* copy = static_cast<char*>(MemoryManager::Alloc(total + 1, __FILE__, __LINE__, false));
    if (!copy)
        return nullptr;
    std::memcpy(copy, texts, total);
    copy[total] = '\0';
    GameData_Descramble(reinterpret_cast<uint8_t*>(copy), jsonLength);
    GameData_Descramble(reinterpret_cast<uint8_t*>(copy) + jsonLength, atlasLength);
    return copy;
}

// The path split: scanned from its end, the first "." before any separator ends the base name, the first separator
// ends the folder (kept with the separator). Without a separator the folder is empty.
void SplitPath(const char* path, std::string* folder, std::string* baseName)
{
    const size_t length = std::strlen(path);
    size_t end = length;
    size_t start = 0;
    for (size_t i = length; i-- > 0;) {
        if (path[i] == '/' || path[i] == '\\') {
            start = i + 1;
            break;
        }
        if (path[i] == '.' && end == length)
            end = i;
    }
    folder->assign(path, start);
    baseName->assign(path + start, end - start);
}

} // namespace

// --- the kit's page hooks

void _spAtlasPage_createTexture(spAtlasPage* page, const char* path)
{
    const bool fromFile = page->atlas->rendererObject || g_state.pageList.pages.empty();
    if (fromFile && !PageNameStaysInside(page->name.c_str())) {
        if (g_state.refusedPage.empty())
            g_state.refusedPage = page->name.c_str();
        return;
    }
    if (auto* load = static_cast<SkeletonLoad*>(page->atlas->rendererObject)) {
        SkeletonLoadPage recorded;
        recorded.path = path;
        recorded.page = page;
        load->pages.push_back(std::move(recorded));
        return;
    }
    if (g_state.pageList.pages.empty())
        CreateFileTexture(page, path);
    else
        CreateListTexture(page);
}

void _spAtlasPage_disposeTexture(spAtlasPage* page)
{
    if (!g_state.releasePageTextures)
        return;
    auto* texture = static_cast<SkeletonPageTexture*>(page->rendererObject);
    if (texture && texture->id != -1 && !texture->borrowed)
        GR_Texture_Unload(texture->id);
    delete texture;
    page->rendererObject = nullptr;
}

const char* Skeleton_LastError()
{
    return g_state.lastError.c_str();
}

void Skeleton_SetLastError(const char* text)
{
    g_state.lastError = text ? text : "";
}

// --- loading

bool CSkeletonSprite::LoadFromFile(const char* path, int32_t requestId)
{
    Free();
    std::string folder, baseName;
    SplitPath(path ? path : "", &folder, &baseName);
    g_state.pageList.pages.clear();
    if (requestId >= 0)
        return ReadFilesAsync(baseName.c_str(), folder.c_str(), requestId);
    ReadFiles(baseName.c_str(), folder.c_str());
    return true;
}

bool CSkeletonSprite::ReadFiles(const char* baseName, const char* folder)
{
    const std::string stem = std::string(folder) + baseName;
    uint32_t atlasLength = 0, jsonLength = 0;
    std::unique_ptr<uint8_t, void (*)(void*)> atlasText(ReadSandboxFile((stem + ".atlas").c_str(), &atlasLength),
                                                         MemoryManager::Free);
    std::unique_ptr<uint8_t, void (*)(void*)> jsonText(ReadSandboxFile((stem + ".json").c_str(), &jsonLength),
                                                       MemoryManager::Free);
    if (!atlasText || !jsonText) {
        Skeleton_SetLastError(("no \"" + stem + (atlasText ? ".json" : ".atlas") + "\" file").c_str());
        return false;
    }
    if (!ParseTexts(reinterpret_cast<const char*>(jsonText.get()), jsonLength,
                    reinterpret_cast<const char*>(atlasText.get()), atlasLength, folder, stem.c_str(), nullptr)) {
        g_DebugConsole.Output("Error: %s\n", Skeleton_LastError());
        return false;
    }
    if (!atlas->regions.empty()) {
        const spAtlasRegion* region = atlas->regions.front();
        g_DebugConsole.Output("First region name: %s, x: %d, y: %d\n", region->name.c_str(), region->x, region->y);
    }
    const spAtlasPage* first = atlas->pages.front();
    g_DebugConsole.Output("First page name: %s, size: %d, %d\n", first->name.c_str(), first->width, first->height);
    g_DebugConsole.Output("Default skin name: %s\n", data->defaultSkin ? data->defaultSkin->name.c_str() : "");
    return true;
}

bool CSkeletonSprite::ParseTexts(const char* jsonText, size_t jsonLength, const char* atlasText, size_t atlasLength,
                                 const char* folder, const char* stem, void* rendererObject)
{
    // A fault names the file it lies in; a data file's block has its two texts.
    const std::string atlasSource = stem ? std::string(stem) + ".atlas" : "atlas";
    const std::string jsonSource = stem ? std::string(stem) + ".json" : "skeleton";
    g_state.refusedPage.clear();
    atlas = spAtlas_create(atlasText, int(std::min<size_t>(atlasLength, INT32_MAX)), folder, rendererObject);
    if (!atlas) {
        Skeleton_SetLastError((atlasSource + ": " + spAtlas_getError()).c_str());
        return false;
    }
    if (!g_state.refusedPage.empty()) {
        Skeleton_SetLastError(
            (atlasSource + ": atlas page \"" + g_state.refusedPage + "\" lies outside the skeleton's folder").c_str());
        Free();
        return false;
    }
    json = spSkeletonJson_create(atlas);
    data = json ? spSkeletonJson_readSkeletonDataLength(json, jsonText, jsonLength) : nullptr;
    if (!data) {
        Skeleton_SetLastError((jsonSource + ": " + (json ? json->error.c_str() : "out of memory")).c_str());
        Free();
        return false;
    }
    return true;
}

bool CSkeletonSprite::ParseBlock(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength)
{
    g_state.pageList.next = 0;
    char* copy = DescrambledTexts(texts, jsonLength, atlasLength);
    const bool parsed = copy && ParseTexts(copy, jsonLength, copy + jsonLength, atlasLength, "", nullptr, nullptr);
    MemoryManager::Free(copy);
    g_state.pageList.pages.clear();
    return parsed;
}

void CSkeletonSprite::LoadFromData(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength,
                                   uint32_t pageWidth, uint32_t pageHeight)
{
    Free();
    g_state.pageList.pages.assign(1, SkeletonPageList::Page{int32_t(pageWidth), int32_t(pageHeight), nullptr});
    ParseBlock(texts, jsonLength, atlasLength);
}

void CSkeletonSprite::LoadFromDataPaged(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength,
                                        uint32_t pageCount, const uint8_t* records, const CSprite* sprite)
{
    Free();
    const int32_t entries = sprite ? sprite->framesLength : 0;
    if (int64_t(pageCount) > entries) {
        Skeleton_SetLastError(("the block has " + std::to_string(pageCount) + " atlas page records for " +
                               std::to_string(entries) + " page entries")
                                  .c_str());
        return;
    }
    g_state.pageList.pages.clear();
    for (uint32_t i = 0; i < pageCount; ++i) {
        const uint8_t* record = records + 12 * size_t(i);
        g_state.pageList.pages.push_back(
            {int32_t(GameData_U32(record)), int32_t(GameData_U32(record + 4)), sprite->frames[i]});
    }
    ParseBlock(texts, jsonLength, atlasLength);
}

void CSkeletonSprite::MapPagesIntoSheets()
{
    m_pagesMapped = true;
    if (!atlas || !data)
        return;
    std::vector<SheetPlace> places;
    for (const spAtlasPage* page : atlas->pages) {
        SheetPlace place;
        if (PlaceOnSheet(page, &place))
            places.push_back(place);
    }
    if (places.empty())
        return;
    for (spAtlasRegion* region : atlas->regions) {
        for (const SheetPlace& p : places) {
            if (region->page != p.page)
                continue;
            region->u = p.u0 + region->u * p.du, region->u2 = p.u0 + region->u2 * p.du;
            region->v = p.v0 + region->v * p.dv, region->v2 = p.v0 + region->v2 * p.dv;
        }
    }
    RecutAttachments(data);
}

void CSkeletonSprite::Free()
{
    m_pagesMapped = false;
    spSkeletonData_dispose(data);
    spSkeletonJson_dispose(json);
    spSkeletonClipping_dispose(clipper);
    g_state.releasePageTextures = true;
    spAtlas_dispose(atlas);
    g_state.releasePageTextures = false;
    data = nullptr;
    json = nullptr;
    clipper = nullptr;
    atlas = nullptr;
    premultiplied = false;
}

// --- queries

int32_t CSkeletonSprite::GetAtlasPageCount() const
{
    return atlas ? int32_t(atlas->pages.size()) : 0;
}

int32_t CSkeletonSprite::GetAtlasPageTexture(int32_t page) const
{
    const int32_t count = GetAtlasPageCount();
    if (count == 0)
        return -1;
    const int32_t index = page <= 0 || page >= count ? 0 : page;
    const auto* texture = static_cast<const SkeletonPageTexture*>(atlas->pages[size_t(index)]->rendererObject);
    return texture ? texture->PageId() : -1;
}

std::vector<std::string> CSkeletonSprite::GetSkinAttachments(const char* slotName) const
{
    std::vector<std::string> names;
    const int32_t slot = data ? spSkeletonData_findSlotIndex(data, slotName) : -1;
    if (slot < 0)
        return names;
    for (const spSkin* skin : data->skins) {
        for (const spSkinEntry& entry : spSkin_getAttachments(skin)) {
            if (entry.slotIndex == slot)
                names.emplace_back(entry.name.c_str());
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}
