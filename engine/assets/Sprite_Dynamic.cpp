/*
 * Creates sprites at run time from files, data URLs and downloads, and replaces, duplicates and
 * assigns them or changes their alpha. Sprite_Add and Sprite_Replace load a local image at once;
 * for a web address they start a download whose completion fills the slot. Sprite_AddExt queues an
 * ImageLoadRequest instead, which callbacks take through reading, decoding and cutting into frames
 * until Sprite_FinishImageLoad builds the sprite from it. Those callbacks carry the request's id
 * rather than its address and look it up under the manager's lock, because the request may have
 * gone in the meantime.
 */
#include "assets/Sprite_Dynamic.h"
#include "assets/Sprite_Instances.h"

#include "assets/CSprite.h"
#include "assets/Graphics_Bitmap32.h"
#include "assets/ImageLoadRequest.h"
#include "assets/Image_DecodeJob.h"
#include "assets/Image_Formats.h"
#include "assets/Sprite_Skeleton.h"
#include "assets/Sprite_Table.h"
#include "assets/TBitmap.h"
#include "assets/TextureLoadManager.h"
#include "assets/TexturePages.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"
#include "data/CDS_Map.h"
#include "data/LoadSave.h"
#include "net/HTTP_Request.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_Primitives.h"
#include "render/GR_Surface.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

namespace {

void Sprite_AddExtFileLoaded(uint8_t* data, uint32_t size, int32_t requestId);
int32_t Sprite_AddExtDownloadComplete(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapId);
void Sprite_AddExtDecoded(uint8_t* pixels, int32_t width, int32_t height, int32_t requestId);
void Sprite_AddExtDecode(ImageLoadRequest* request);

constexpr int kPathBytes = 1024;
constexpr int32_t kCircleSize = 64;

// These go out as "status" in the image event; "http_status" is a separate entry, so an answer
// with a body can have status 0 and http_status 404.
enum ImageStatus : int32_t {
    STATUS_OK = 0,
    STATUS_NO_DATA = -1,
    STATUS_NOT_FOUND = -3,
    STATUS_NOT_STARTED = -4,
};

bool IsDownload(const char* name)
{
    return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0;
}

bool IsDataUrl(const char* name)
{
    return std::strncmp(name, "data:", 5) == 0;
}

// Where a name is found: the save area first, then the program's folder.
enum class Found { Nowhere, SaveArea, Program };

Found Resolve(const char* name, char path[kPathBytes])
{
    // A file in the save area hides one of the same name in the program's folder. The path is
    // written only when the name is found.
    if (LoadSave_SaveFileExists(name)) {
        LoadSave_SavePath(path, kPathBytes, name);
        return Found::SaveArea;
    }
    if (LoadSave_FileExists(name)) {
        LoadSave_BundlePath(path, kPathBytes, name);
        return Found::Program;
    }
    return Found::Nowhere;
}

bool IsVectorFile(const char* path)
{
    // The last dot decides and case does not matter, so "a.ZZS" counts; a name without a dot does
    // not.
    const char* dot = std::strrchr(path, '.');
    return dot && strcasecmp(dot, ".zzs") == 0;
}

void PostImageEvent(const char* name, int32_t sprite, int32_t status)
{
    // Each entry is a key, a number and a string, with a null string for the numeric ones. No HTTP
    // answer is involved here, so http_status is 0.
    Async_PostMapEvent(DsMap_CreateFromPairs(4, "filename", 0.0, name, "id", double(sprite), nullptr, "http_status",
                                             0.0, nullptr, "status", double(status), nullptr),
                       ASYNC_IMAGE_LOADED);
}

// Packs the three switches into one word that travels with the download;
// Sprite_AddDownloadComplete takes them apart again.
uint32_t DownloadFlags(bool precise, bool removeBackground, bool smooth)
{
    return (precise ? uint32_t(SPRITEADD_PRECISE) : 0u) | (removeBackground ? uint32_t(SPRITEADD_REMOVE_BACKGROUND) : 0u) |
           (smooth ? uint32_t(SPRITEADD_SMOOTH) : 0u);
}

void StartDownload(const char* url, int32_t sprite, int32_t frames, int32_t xOrigin, int32_t yOrigin, uint32_t flags)
{
    HTTP_SetErrorMessages(true);
    // The SpriteAddDownload belongs to the HTTP request from here on, and
    // Sprite_AddDownloadCleanup deletes it. It names the sprite by index, which is looked up again
    // when the answer arrives.
    HTTP_Get(url, Sprite_AddDownloadComplete, Sprite_AddDownloadCleanup,
             new SpriteAddDownload{sprite, frames, xOrigin, yOrigin, flags}, HTTP_GetConnectTimeout());
}

// The request's id; the data a decoder reads is its own copy, so that nothing it reads can go away meanwhile.
struct DecodeJob {
    // The job and its copy have one owner at a time: Decoded frees them once a decode has started,
    // and Sprite_AddExtDecode does so when the start fails.
    int32_t requestId;
    uint8_t* copy;
};

void Decoded(uint8_t* pixels, int32_t width, int32_t height, int64_t user, bool)
{
    // The job is held until the end of the function because its request id is still needed after
    // the copy is freed. The pixels pass on to Sprite_AddExtDecoded, which frees them or gives
    // them to the request.
    std::unique_ptr<DecodeJob> job(reinterpret_cast<DecodeJob*>(user));
    MemoryManager::Free(job->copy);
    Sprite_AddExtDecoded(pixels, width, height, job->requestId);
}

using DecodeStart = bool (*)(const uint8_t*, uint32_t, ImageDecodeCompletion, int64_t, int32_t, bool);

// Ties an image kind to the function that starts its decode and to the message printed when that
// start is refused.
struct Decoder {
    ImageKind kind;
    DecodeStart start;
    const char* failure;
};

const Decoder kDecoders[] = {
    {IMAGE_GIF, GIF_DecodeAsync, "sprite_add_ext() - couldn't decompress GIF\n"},
    {IMAGE_PNG, PNG_DecodeAsync, "sprite_add_ext() - couldn't decompress PNG\n"},
    {IMAGE_QOI, QOI_DecodeAsync, "sprite_add_ext() - couldn't decompress QIOF\n"},
    {IMAGE_JPEG, JPEG_DecodeAsync, "sprite_add_ext() - couldn't decompress JPEG\n"},
};

// The frames of a decoded strip: each cut to its opaque pixels.
struct CutStrip {
    // Allocated by Cut and owned by whoever receives the strip: the request takes it, or it is
    // freed when the request has gone. The bounds are relative to a cell, not to the strip.
    TexturePageEntry* entries;
    float bounds[4]; // left, right, top, bottom
};

CutStrip Cut(const uint8_t* pixels, int32_t width, int32_t height, int32_t frames)
{
    // The caller must have made sure that frames is positive and the cell at least one pixel wide.
    // The division drops a remainder: 130 pixels in 4 frames give cells of 32, and the last 2
    // columns belong to no frame.
    const int32_t cell = width / frames;
    CutStrip cut{static_cast<TexturePageEntry*>(
                     MemoryManager::Alloc(sizeof(TexturePageEntry) * uint64_t(frames), __FILE__, __LINE__, true)),
                 {0, 0, 0, 0}};
    bool any = false;
    for (int32_t i = 0; i < frames; ++i) {
        int32_t minX = INT32_MAX, maxX = -1, minY = INT32_MAX, maxY = -1;
        for (int32_t y = 0; y < height; ++y) {
            // Pixels are four bytes with the alpha in the fourth. The row pointer starts at this
            // frame's cell, so x runs inside the cell while px below counts along the whole strip.
            const uint8_t* row = pixels + (size_t(y) * size_t(width) + size_t(i) * size_t(cell)) * 4;
            for (int32_t x = 0; x < cell; ++x) {
                if (row[size_t(x) * 4 + 3] == 0)
                    continue;
                const int32_t px = i * cell + x;
                minX = std::min(minX, px), maxX = std::max(maxX, px);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
        }
        TexturePageEntry& entry = cut.entries[i];
        entry.originalWidth = int16_t(cell);
        entry.originalHeight = int16_t(height);
        // The page is not known yet; Sprite_FinishImageLoad puts the real number in when it copies
        // the entry.
        entry.page = -1;
        if (maxX < 0) {
            // Nothing visible: a 1 x 1 entry at the cell's corner.
            entry.x = int16_t(i * cell);
            entry.width = entry.height = entry.cropWidth = entry.cropHeight = 1;
            continue;
        }
        // Positions count along the strip and offsets within the cell. In frame 1 of 32 pixel
        // cells, opaque columns 37 to 46 give x = 37, width 10 and xOffset 5.
        entry.x = int16_t(minX);
        entry.y = int16_t(minY);
        entry.width = entry.cropWidth = int16_t(maxX - minX + 1);
        entry.height = entry.cropHeight = int16_t(maxY - minY + 1);
        entry.xOffset = int16_t(minX - i * cell);
        entry.yOffset = int16_t(minY);
        const float box[4] = {float(minX - i * cell), float(maxX - i * cell), float(minY), float(maxY)};
        // The first visible frame sets the bounds outright, because a minimum taken against the
        // initial 0 would hold left and top at 0. Empty frames leave the loop earlier and do not
        // count; a strip with nothing visible keeps bounds of 0.
        if (!any) {
            std::copy(box, box + 4, cut.bounds);
            any = true;
        }
        cut.bounds[0] = std::min(cut.bounds[0], box[0]);
        cut.bounds[1] = std::max(cut.bounds[1], box[1]);
        cut.bounds[2] = std::min(cut.bounds[2], box[2]);
        cut.bounds[3] = std::max(cut.bounds[3], box[3]);
    }
    return cut;
}

// The request-id holder of a sprite_add_ext download.
void FreeHolder(HTTP_REQ_CONTEXT* context)
{
    // Only the integer is deleted; the request it names belongs to the texture load manager.
    delete static_cast<int32_t*>(context->m_pUserData);
    context->m_pUserData = nullptr;
}

void FileRead(uint8_t* data, uint32_t size, void* user)
{
    // The user pointer is the request id itself, cast to a pointer, so there is nothing to free.
    Sprite_AddExtFileLoaded(data, size, int32_t(intptr_t(user)));
}

// A TBitmap of 32-bit pixels (the exchange form the frame builders take); null when it cannot be held.
TBitmap* BitmapOfPixels(const uint8_t* pixels, int32_t width, int32_t height)
{
    // The loader is destroyed on return, while the bitmap stays with the caller, which has to
    // delete it.
    std::unique_ptr<BitmapLoader> loader(BitmapLoader::Create(pixels, width, height));
    return loader ? loader->GetFrame(0) : nullptr;
}

// A request that carries skeleton data: its atlas pages get their textures, and the data becomes the sprite's.
bool FinishSkeleton(ImageLoadRequest* request, CSprite* sprite)
{
    // Without the hook, or when the hook fails, the function leaves before Clear, and the sprite
    // keeps what it had.
    const auto finish = Sprite_SkeletonHooks().finishRequest;
    CSkeletonSprite* skeleton = nullptr;
    if (!finish || !finish(request, &skeleton))
        return false;
    // The name is kept aside and put back after Clear, together with the index, so the slot keeps
    // its identity under the new content.
    const char* name = sprite->name;
    sprite->Clear();
    sprite->name = name;
    sprite->index = request->sprite;
    Sprite_InstallSkeleton(sprite, skeleton);
    Sprite_InvalidateInstanceBBoxes(request->sprite);
    return true;
}

} // namespace

int32_t Sprite_Add(const char* name, int32_t frames, bool precise, bool removeBackground, bool smooth,
                   int32_t xOrigin, int32_t yOrigin)
{
    if (!name)
        return -1;
    // The slot is taken before the name is checked, so each failure below must give it up again
    // before returning -1.
    const int32_t index = Sprite_AppendSlot();
    // A download returns its index at once, before any image exists; Sprite_AddDownloadComplete
    // loads the image into that sprite later.
    if (IsDownload(name)) {
        StartDownload(name, index, frames, xOrigin, yOrigin, DownloadFlags(precise, removeBackground, smooth));
        Sprite_EnterName(index);
        return index;
    }
    char path[kPathBytes] = "";
    // A data URL carries its image in the name itself, so there is no file to look for.
    if (!IsDataUrl(name) && Resolve(name, path) == Found::Nowhere) {
        Sprite_GiveUpSlot(index);
        return -1;
    }
    CSprite* sprite = Sprite_Data(index);
    // The resolved path serves only to tell the file type; both loaders are given the name as the
    // caller wrote it.
    const bool loaded = IsVectorFile(path) ? sprite->LoadSWFFile(name, xOrigin, yOrigin)
                                           : sprite->LoadFromFile(name, frames, precise, removeBackground, smooth,
                                                                  xOrigin, yOrigin, !removeBackground);
    if (!loaded) {
        Sprite_GiveUpSlot(index);
        return -1;
    }
    Sprite_EnterName(index);
    return index;
}

int32_t Sprite_AddExt(const char* name, int32_t frames, int32_t xOrigin, int32_t yOrigin, bool prefetch)
{
    TextureLoadManager* manager = TextureLoadManager_Get();
    if (!name || !manager)
        return -1;
    const int32_t index = Sprite_AppendSlot();
    // A frame count of zero or less is taken as one, which keeps the later division of the strip's
    // width valid.
    const int32_t count = frames > 0 ? frames : 1;
    if (IsDownload(name)) {
        auto* request = new ImageLoadRequest(name, index, count, xOrigin, yOrigin, prefetch);
        // The download gets the id in an integer of its own, so it holds no pointer to the
        // request. It is made before the manager receives the request, and FreeHolder deletes it.
        auto* holder = new int32_t(request->id);
        manager->ProcessRequest(request, true);
        HTTP_SetErrorMessages(true);
        HTTP_Get(name, Sprite_AddExtDownloadComplete, FreeHolder, holder, HTTP_GetConnectTimeout());
        Sprite_EnterName(index);
        return index;
    }
    char path[kPathBytes] = "";
    const Found found = Resolve(name, path);
    if (found == Found::Nowhere) {
        // The event carries -1 as its id, matching the return value, since the slot is given up
        // right after.
        PostImageEvent(name, -1, STATUS_NOT_FOUND);
        Sprite_GiveUpSlot(index);
        return -1;
    }
    if (IsVectorFile(path)) {
        // Vector sprite files load at once, without an event.
        if (!Sprite_Data(index)->LoadSWFFile(name, xOrigin, yOrigin)) {
            Sprite_GiveUpSlot(index);
            return -1;
        }
        Sprite_EnterName(index);
        return index;
    }
    auto* request = new ImageLoadRequest(name, index, count, xOrigin, yOrigin, prefetch);
    // The id is copied before the manager takes the request, so the rest of the function reaches
    // it by id and not through the pointer.
    const int32_t id = request->id;
    manager->ProcessRequest(request, true);
    bool started = true;
    const auto loadSkeleton = Sprite_SkeletonHooks().loadFromFile;
    // A skeleton file goes to its own loader when one is installed; without one it is read like
    // any other file.
    if (Sprite_IsSkeletonFile(name) && loadSkeleton) {
        started = loadSkeleton(name, id) != nullptr;
    } else if (found == Found::SaveArea) {
        // A save area file is read here and now. A failed read still counts as started:
        // Sprite_AddExtFileLoaded marks the request IMAGELOAD_READ_FAILED and this function
        // returns the index.
        uint32_t size = 0;
        uint8_t* data = LoadSave_ReadSaveFile(name, &size);
        Sprite_AddExtFileLoaded(data, size, id);
    } else {
        // A program file is read in the background, and FileRead receives the id back through the
        // user pointer.
        started = LoadSave_ReadBundleFileAsync(name, FileRead, reinterpret_cast<void*>(intptr_t(id)));
    }
    if (!started) {
        // The request ends without an event of its own.
        if (ImageLoadRequest* queued = manager->FindRequest(id))
            queued->state = IMAGELOAD_END;
        PostImageEvent(name, -1, STATUS_NOT_STARTED);
        Sprite_GiveUpSlot(index);
        return -1;
    }
    Sprite_EnterName(index);
    return index;
}

bool Sprite_Replace(int32_t index, const char* name, int32_t frames, bool precise, bool removeBackground, bool smooth,
                    int32_t xOrigin, int32_t yOrigin)
{
    // Only an existing slot can be replaced; a new one is never added here.
    if (index < 0 || index >= Sprite_Count() || !name)
        return false;
    if (IsDownload(name)) {
        // A replacement from the web returns false although the download has begun, since nothing
        // is loaded yet. The sprite changes when the answer arrives.
        Sprite_FillSlot(index);
        StartDownload(name, index, frames, xOrigin, yOrigin, DownloadFlags(precise, removeBackground, smooth));
        return false;
    }
    char path[kPathBytes] = "";
    if (!IsDataUrl(name) && Resolve(name, path) == Found::Nowhere)
        return false;
    CSprite* sprite = Sprite_FillSlot(index);
    const bool loaded =
        sprite->LoadFromFile(name, frames, precise, removeBackground, smooth, xOrigin, yOrigin, !removeBackground);
    Sprite_FillSlot(index);
    Sprite_EnterName(index);
    // Collision boxes worked out from the old image no longer fit, so the instances using this
    // sprite must have theirs made anew. This is done whether or not the load succeeded.
    Sprite_InvalidateInstanceBBoxes(index);
    return loaded;
}

int32_t Sprite_Duplicate(int32_t index)
{
    const CSprite* source = Sprite_Data(index);
    if (!source)
        return -1;
    const int32_t copyIndex = Sprite_Create(nullptr);
    CSprite* copy = Sprite_Data(copyIndex);
    copy->CopyFrom(source);
    // A source without CPU bitmaps leaves the copy on shared pages. Its frames are read back so
    // that the copy gets textures of its own and can be changed without touching the source.
    if (!copy->HasBitmaps() && copy->numFrames > 0) {
        // The old entries are saved by value because they are replaced below, and their sizes are
        // needed afterwards. A null frame saves a blank entry, so that the positions still match.
        std::vector<TexturePageEntry> saved;
        for (int32_t i = 0; i < copy->framesLength; ++i)
            saved.push_back(copy->frames[i] ? *copy->frames[i] : TexturePageEntry{});
        if (copy->GenerateBitmaps()) {
            // The order matters: the old entries go first, then the textures are made from the
            // bitmaps, and last the entries are built for those textures.
            copy->FreeOwnedEntries();
            copy->CreateTextures();
            copy->BuildOwnedEntries();
            for (int32_t i = 0; i < copy->framesLength && size_t(i) < saved.size(); ++i) {
                // An image stored smaller than it is drawn keeps its drawn size: 128 pixels stored
                // in 64 give a factor of 2. The factor comes from the widths, is applied to both
                // axes and is at least 1; a zero width takes 1.
                const int32_t scale = saved[i].width ? std::max(saved[i].cropWidth / saved[i].width, 1) : 1;
                TexturePageEntry* entry = copy->frames[i];
                entry->cropWidth = int16_t(entry->cropWidth * scale);
                entry->cropHeight = int16_t(entry->cropHeight * scale);
                entry->originalWidth = entry->cropWidth;
                entry->originalHeight = entry->cropHeight;
            }
        } else {
            // Not every frame could be read back: the copy keeps sharing the source's pages.
            for (int32_t i = 0; i < copy->bitmapCount; ++i)
                delete copy->bitmaps[i];
            // The array, its pointer and the count are cleared together, so no later loop over
            // bitmapCount reaches the deleted bitmaps.
            MemoryManager::Free(copy->bitmaps);
            copy->bitmaps = nullptr;
            copy->bitmapCount = 0;
        }
    }
    // Set after CopyFrom, so that the copy ends up with its own index and name whatever was
    // copied.
    copy->index = copyIndex;
    copy->name = Sprite_GetName(copyIndex);
    return copyIndex;
}

bool Sprite_Assign(int32_t destination, int32_t source)
{
    const CSprite* from = Sprite_Data(source);
    if (!from || destination < 0 || destination >= Sprite_Count())
        return false;
    // Assigning a sprite to itself ends here, before the slot would be filled from its own
    // content.
    if (destination == source)
        return true;
    Sprite_FillSlot(destination)->CopyFrom(from);
    Sprite_FillSlot(destination);
    return true;
}

void Sprite_SetAlphaFromSprite(CSprite* destination, const CSprite* source)
{
    if (source->numFrames <= 0)
        return;
    // Entries that a sprite does not own may be shared with others, so the work is refused unless
    // the sprite has its own, as a duplicate has.
    if (destination->frames && !destination->ownsEntries) {
        Runtime_Error("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
        return;
    }
    if (source->frames && !source->ownsEntries) {
        Runtime_Error("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
        return;
    }
    // CPU copies made by read-back where a sprite keeps none (an image load of sprite_add_ext).
    if (!destination->HasBitmaps() && !destination->GenerateBitmaps()) {
        Runtime_Error("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
        return;
    }
    // Keeps the frames read back from the source alive until the function ends, as the lambda
    // hands out plain pointers into it. The vector may grow, because it moves the owners and not
    // the bitmaps.
    std::vector<std::unique_ptr<CBitmap32>> readBack;
    auto sourceFrame = [&](int32_t i) -> const CBitmap32* {
        if (source->HasBitmaps())
            return i < source->bitmapCount ? source->bitmaps[i] : nullptr;
        readBack.emplace_back(source->GenerateBitmapDataForFrame(i));
        return readBack.back().get();
    };
    for (int32_t i = 0; i < destination->bitmapCount; ++i) {
        // The source's frames repeat when it has fewer: five destination frames over two source
        // frames use 0, 1, 0, 1, 0. The early return on numFrames keeps the remainder from
        // dividing by zero.
        const CBitmap32* alpha = sourceFrame(i % source->numFrames);
        if (destination->bitmaps[i] && alpha)
            destination->bitmaps[i]->SetAlphaFrom(alpha);
    }
    // Only the CPU bitmaps have changed so far; the textures and then the entries are made again
    // to show the new alpha.
    destination->CreateTextures();
    destination->BuildOwnedEntries();
}

int32_t Sprite_CreateDefaultCircle(int32_t index)
{
    const int32_t surface = GR_Surface_Create(kCircleSize, kCircleSize, -1, kFormatRGBA8);
    // A surface that was created but cannot be made the target is freed before leaving. Only these
    // two failures return -1; later ones leave the sprite as it was and return the index.
    if (surface < 0 || !GR_Surface_SetTarget(0, surface, -1)) {
        if (surface >= 0)
            GR_Surface_Free(surface, true);
        return -1;
    }
    // Centre and radius are both 32, so the circle just touches the edges of the 64 by 64 surface.
    GR_Draw_Circle(kCircleSize / 2.0f, kCircleSize / 2.0f, kCircleSize / 2.0f, false);
    uint8_t* pixels = GR_Surface_Screenshot_Part(surface, 0, 0, kCircleSize, kCircleSize);
    std::unique_ptr<TBitmap> bitmap(pixels ? BitmapOfPixels(pixels, kCircleSize, kCircleSize) : nullptr);
    MemoryManager::Free(pixels);
    if (CSprite* sprite = Sprite_Data(index); sprite && bitmap)
        sprite->ReplaceFromBitmap(bitmap.get(), true, true, true, true, 0, 0, false);
    // The surface is still the render target, so the target is reset before the surface is freed.
    GR_Surface_ResetTarget();
    GR_Surface_Free(surface, true);
    return index;
}

// --- downloads

int32_t Sprite_AddDownloadComplete(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapId)
{
    const auto* download = static_cast<const SpriteAddDownload*>(userData);
    // The status depends on the data length alone. The event map is built before any check, so a
    // failed download is reported as well.
    const int32_t status = context->m_dataLength > 0 ? STATUS_OK : STATUS_NO_DATA;
    *mapId = DsMap_CreateFromPairs(4, "filename", 0.0, context->m_pName ? context->m_pName : "", "id",
                                   double(download->sprite), nullptr, "http_status", double(context->m_httpStatus),
                                   nullptr, "status", double(status), nullptr);
    CSprite* sprite = Sprite_Data(download->sprite);
    // A sprite deleted while the download ran has no record, and the data is then dropped with the
    // event still sent.
    if (context->m_httpStatus != 200 || context->m_dataLength <= 0 || !sprite)
        return ASYNC_IMAGE_LOADED;
    const uint32_t flags = download->flags;
    const bool removeBackground = (flags & SPRITEADD_REMOVE_BACKGROUND) != 0;
    if (!sprite->LoadFromImageData(context->m_pData, uint32_t(context->m_dataLength), download->frames,
                                   (flags & SPRITEADD_PRECISE) != 0, removeBackground, (flags & SPRITEADD_SMOOTH) != 0,
                                   download->xorigin, download->yorigin, !removeBackground))
        g_DebugConsole.Output("Failed to decode data in Sprite_Add %s\n", context->m_pName ? context->m_pName : "");
    Sprite_FillSlot(download->sprite);
    Sprite_InvalidateInstanceBBoxes(download->sprite);
    return ASYNC_IMAGE_LOADED;
}

void Sprite_AddDownloadCleanup(HTTP_REQ_CONTEXT* context)
{
    // Clearing the pointer after the delete keeps the context from holding a freed address.
    delete static_cast<SpriteAddDownload*>(context->m_pUserData);
    context->m_pUserData = nullptr;
}

SpriteAddDownload* Sprite_CreateDownloadRequest(int32_t* index, int32_t xOrigin, int32_t yOrigin, int32_t frames,
                                                uint32_t flags)
{
    *index = Sprite_Create(nullptr);
    // The caller owns the returned object. It is the user data that Sprite_AddDownloadComplete
    // reads and Sprite_AddDownloadCleanup deletes, and the new sprite's index is both stored in it
    // and handed back.
    return new SpriteAddDownload{*index, frames, xOrigin, yOrigin, flags};
}

namespace {

int32_t Sprite_AddExtDownloadComplete(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapId)
{
    *mapId = -1;
    // Neither a map nor an event comes from this completion: both results are -1, and the outcome
    // is left in the request's state.
    TextureLoadManager* manager = TextureLoadManager_Get();
    if (!manager)
        return -1;
    Mutex& lock = manager->lock;
    // The lock is held from the lookup until the last change, so the request cannot be removed in
    // between by code that takes the same lock.
    lock.Lock();
    ImageLoadRequest* request = manager->FindRequest(*static_cast<const int32_t*>(userData));
    if (request) {
        request->httpStatus = context->m_httpStatus;
        if (context->m_httpStatus != 200 || context->m_dataLength <= 0 || !Sprite_Exists(request->sprite)) {
            request->state = IMAGELOAD_READ_FAILED;
        } else {
            // The bytes are copied because the request needs a block of its own that it can pass
            // on later, while the received data stays with the HTTP context.
            auto* data = static_cast<uint8_t*>(
                MemoryManager::Alloc(uint64_t(context->m_dataLength), __FILE__, __LINE__, false));
            std::memcpy(data, context->m_pData, size_t(context->m_dataLength));
            request->data = data;
            request->dataLength = uint32_t(context->m_dataLength);
            Sprite_AddExtDecode(request);
        }
    }
    lock.Unlock();
    return -1;
}

} // namespace

// --- image loads

namespace {

// File bytes (a memory manager block the request takes) for the request of that id; freed when it is gone.
void Sprite_AddExtFileLoaded(uint8_t* data, uint32_t size, int32_t requestId)
{
    TextureLoadManager* manager = TextureLoadManager_Get();
    if (!manager) {
        MemoryManager::Free(data);
        return;
    }
    // The lock also covers Sprite_AddExtDecode, which writes the request's state and relies on its
    // caller to hold it.
    manager->lock.Lock();
    ImageLoadRequest* request = manager->FindRequest(requestId);
    if (!request) {
        MemoryManager::Free(data);
    } else if (!data || size == 0) {
        MemoryManager::Free(data);
        request->state = IMAGELOAD_READ_FAILED;
    } else {
        request->data = data;
        request->dataLength = size;
        Sprite_AddExtDecode(request);
    }
    manager->lock.Unlock();
}

// Chooses the decoder by the data's first bytes and starts it; undecodable data ends the request with state 14.
void Sprite_AddExtDecode(ImageLoadRequest* request)
{
    const uint8_t* data = request->data.load();
    const uint32_t length = request->dataLength.load();
    // The contents decide and not the file's extension, so a PNG named .jpg is decoded as a PNG.
    const ImageKind kind = Image_KindOf(data, length);
    for (const Decoder& decoder : kDecoders) {
        if (decoder.kind != kind)
            continue;
        // The decoder works on a copy, because the request's own block is handed to the texture
        // page by Sprite_FinishImageLoad and may be gone while the decode still runs.
        auto* copy = static_cast<uint8_t*>(MemoryManager::Alloc(length, __FILE__, __LINE__, false));
        std::memcpy(copy, data, length);
        auto* job = new DecodeJob{request->id, copy};
        // Once the start succeeds, Decoded frees the copy and the job; when it returns false they
        // must be freed here.
        if (!decoder.start(copy, length, Decoded, reinterpret_cast<int64_t>(job), -1, false)) {
            g_DebugConsole.Output("%s", decoder.failure);
            MemoryManager::Free(copy);
            delete job;
            request->state = IMAGELOAD_UNDECODABLE;
        }
        // At most one decoder is tried: when the matching one refuses, the request has already
        // been marked.
        return;
    }
    request->state = IMAGELOAD_UNDECODABLE;
}

// The decoder's completion: the strip cut into frames trimmed to their opaque pixels (a frame without any keeps a
// 1 x 1 entry at its cell's corner), then the request decoded (state 6).
void Sprite_AddExtDecoded(uint8_t* pixels, int32_t width, int32_t height, int32_t requestId)
{
    TextureLoadManager* manager = TextureLoadManager_Get();
    int32_t frames = 0;
    if (manager) {
        manager->lock.Lock();
        ImageLoadRequest* request = manager->FindRequest(requestId);
        if (request && !pixels)
            request->state = IMAGELOAD_UNDECODABLE;
        // Zero stands for no request or no pixels, while a request's count is raised to at least
        // 1. Only this number is taken out of the lock.
        frames = request && pixels ? std::max(request->frameCount, 1) : 0;
        manager->lock.Unlock();
    }
    // A strip narrower than its frame count cannot be cut: 3 pixels for 4 frames give cells of
    // width 0, and the request ends as undecodable. Frames above zero also mean that the manager
    // exists.
    if (frames == 0 || width / frames <= 0) {
        if (frames > 0) {
            manager->lock.Lock();
            if (ImageLoadRequest* request = manager->FindRequest(requestId))
                request->state = IMAGELOAD_UNDECODABLE;
            manager->lock.Unlock();
        }
        MemoryManager::Free(pixels);
        return;
    }
    // The frames are cut without the lock; the request may have gone meanwhile.
    CutStrip cut = Cut(pixels, width, height, frames);
    manager->lock.Lock();
    // Looked up again, because the pointer found before the cut may no longer be valid.
    ImageLoadRequest* request = manager->FindRequest(requestId);
    if (request) {
        request->frames = cut.entries;
        std::copy(cut.bounds, cut.bounds + 4, request->bounds);
        // The decoded pixels are kept only for a prefetch, which uploads them later. Otherwise
        // they are freed, and the texture page decodes the encoded image when it is needed.
        if (request->prefetch) {
            request->pixels = pixels;
        } else {
            MemoryManager::Free(pixels);
        }
        request->width = width;
        request->height = height;
        // The state is set last, once the fields that Sprite_FinishImageLoad reads are filled in.
        request->state = IMAGELOAD_DECODED;
    } else {
        // With the request gone nobody else owns the two blocks, so both are freed here.
        MemoryManager::Free(pixels);
        MemoryManager::Free(cut.entries);
    }
    manager->lock.Unlock();
}

} // namespace

bool Sprite_FinishImageLoad(ImageLoadRequest* request)
{
    CSprite* sprite = Sprite_Data(request->sprite);
    if (sprite && request->skeleton)
        return FinishSkeleton(request, sprite);
    uint8_t* data = request->data.load();
    // A request that lacks its encoded bytes or its cut frames is turned down before Clear, so the
    // sprite keeps its content.
    if (!sprite || !data || !request->frames)
        return false;
    const char* name = sprite->name;
    sprite->Clear();
    sprite->name = name;
    sprite->index = request->sprite;
    sprite->transparent = 0;
    sprite->smooth = 0;
    sprite->numFrames = std::max(request->frameCount, 1);
    // The same division as in Cut, so the sprite's width is that of one cell.
    sprite->width = request->width / sprite->numFrames;
    sprite->height = request->height;
    sprite->bboxMode = BBOX_AUTOMATIC;
    sprite->preload = 1;
    sprite->collisionKind = COLLISION_RECTANGLE;
    sprite->xoffset = request->xOrigin;
    sprite->yoffset = request->yOrigin;
    // The page takes the encoded image over; it is decoded when first used.
    const int32_t page = GR_Texture_CreateFromImage(data, request->dataLength.load());
    if (page < 0)
        return false;
    // Cleared only after the page has been made, because the block then belongs to the page. When
    // that fails, the request still holds it.
    request->data = nullptr;
    sprite->textures = static_cast<int32_t*>(MemoryManager::Alloc(sizeof(int32_t), __FILE__, __LINE__, false));
    sprite->textures[0] = page;
    sprite->textureCount = 1;
    // The exchange takes the pixels out of the request in one step, so this function is their one
    // owner and frees them after the upload.
    uint8_t* pixels = request->pixels.exchange(nullptr);
    if (request->prefetch && pixels) {
        if (TexturePage* row = GR_Texture_GetRow(page); row && row->texture)
            GR_D3D_PrefetchTextureWithPixels(row->texture, pixels, request->width, request->height);
    }
    MemoryManager::Free(pixels);
    sprite->frames = static_cast<TexturePageEntry**>(MemoryManager::Alloc(
        sizeof(TexturePageEntry*) * uint64_t(sprite->numFrames), __FILE__, __LINE__, false));
    for (int32_t i = 0; i < sprite->numFrames; ++i) {
        // Each frame gets a block of its own, copied from the request's array, with the real page
        // in place of the -1 that Cut left.
        auto* entry = static_cast<TexturePageEntry*>(
            MemoryManager::Alloc(sizeof(TexturePageEntry), __FILE__, __LINE__, false));
        *entry = request->frames[i];
        entry->page = int16_t(page);
        GR_TPE_Register(entry);
        sprite->frames[i] = entry;
    }
    // The entries have been copied, so the array goes; the cleared pointer also makes a second
    // call for this request return false.
    MemoryManager::Free(request->frames);
    request->frames = nullptr;
    sprite->framesLength = sprite->ownedEntryCount = sprite->numFrames;
    // Marks the entries as the sprite's own, which Sprite_SetAlphaFromSprite requires of a sprite
    // with frames.
    sprite->ownsEntries = 1;
    sprite->ComputeCullRadius();
    // The bounds are stored as left, right, top, bottom, and the box takes left, top, right,
    // bottom: 5, 14, 2, 20 becomes 5, 2, 14, 20.
    sprite->bbox = {request->bounds[0], request->bounds[2], request->bounds[1], request->bounds[3]};
    Sprite_InvalidateInstanceBBoxes(request->sprite);
    return true;
}
