// Sprite frames built from images: sprites added or changed at run time keep CPU copies of their frames (bitmaps),
// one texture page per frame (textures) and an entry of their own per frame (ownsEntries). Every loader starts with
// Clear and ends by recomputing the bounding box and the default masks.
//
// Images: PNG, GIF (its first image), JPEG and DDS, recognised by their first bytes; files are read from the save
// area before the program's folder; "data:" names carry the image as base64 after their first comma. A strip is
// cut into frames of width / frames pixels (the columns past the last whole frame are dropped). With keep
// background (the loaders' callers pass it as not remove background) an image keeps its own alpha; otherwise it
// is made opaque and its bottom-left colour removed, the edges softened with smooth.
//
// DDS images are handed to the GPU as they are: such a sprite has one frame, no CPU copy, and a box of the whole
// image (its pixels are never read back). ASTC images have no GPU format here and are refused.
#include "assets/CSprite.h"

#include "assets/DDS_Header.h"
#include "assets/GIF_Read.h"
#include "assets/Graphics_Bitmap32.h"
#include "assets/Image_Formats.h"
#include "assets/JPEG_Main.h"
#include "assets/NineSlice.h"
#include "assets/PNG_Decode.h"
#include "assets/Sprite_Skeleton.h"
#include "assets/TBitmap.h"
#include "assets/TexturePages.h"
#include "core/Base64.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"
#include "data/LoadSave.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_Surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Passed by LoadDDS, whose blocks go to the GPU in the file's own format; CopyTexturePage passes 0
// instead.
constexpr uint32_t kRawPixels = 0x80;

// A count of zero or less still allocates one element, so a sprite with no frames gets an array
// pointer that isn't null; the separate length field says how many slots count.
template <typename T>
T* AllocArray(int64_t count)
{
    return static_cast<T*>(MemoryManager::Alloc(sizeof(T) * uint64_t(std::max<int64_t>(count, 1)), __FILE__,
                                                __LINE__, true));
}

// The block may move, so the caller must store the result over its old pointer. Slots past the old
// count have to be filled by the caller before they are read.
template <typename T>
T* GrowArray(T* items, int64_t count)
{
    return static_cast<T*>(
        MemoryManager::ReAlloc(items, sizeof(T) * uint64_t(std::max<int64_t>(count, 1)), __FILE__, __LINE__, false));
}

// An entry the sprite owns, registered as a script texture value.
TexturePageEntry* NewEntry(const TexturePageEntry& fields)
{
    // The sprite that stores the entry owns it. The fields are copied by value, so the argument
    // can be a temporary such as the result of WholeFrame.
    auto* entry = static_cast<TexturePageEntry*>(
        MemoryManager::Alloc(sizeof(TexturePageEntry), __FILE__, __LINE__, false));
    *entry = fields;
    GR_TPE_Register(entry);
    return entry;
}

// An entry for a page that holds exactly one untrimmed frame: offsets are 0, and the page
// rectangle, the crop and the original size are the same. Sizes and page number are stored in 16
// bits, so they must not go above 32767.
TexturePageEntry WholeFrame(int32_t width, int32_t height, int32_t page)
{
    const auto w = int16_t(width), h = int16_t(height);
    return TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, int16_t(page)};
}

// The page a copied entry names: the copy's own copy of the source's page, else the page it named.
int16_t MappedPage(int16_t page, const CSprite* source, const int32_t* copies)
{
    // With source pages {7, 9} and copies {20, -1}, an entry on page 7 moves to 20, and one on
    // page 9 gets -1 because its page could not be copied.
    for (int32_t j = 0; j < source->textureCount; ++j) {
        if (source->textures[j] == page)
            return int16_t(copies[j]);
    }
    // A page missing from the source's own list, such as 12 in that case, stays as it is, so both
    // sprites then name the same page.
    return page;
}

// Copies of every page of the source (-1 for one that cannot be read).
int32_t* CopyPages(const CSprite* source)
{
    // The result lines up index by index with source->textures, which MappedPage relies on. The
    // caller takes over the array: CopyFrom keeps it as its textures, while Merge appends the
    // numbers to its own list and frees it.
    int32_t* copies = AllocArray<int32_t>(source->textureCount);
    for (int32_t j = 0; j < source->textureCount; ++j)
        copies[j] = source->textures[j] >= 0 ? CSprite::CopyTexturePage(source->textures[j]) : -1;
    return copies;
}

// Every refill keeps the sprite's name and index.
void ClearKeepingName(CSprite* sprite)
{
    // Name and index are read before Clear and put back after it, so a refilled sprite can still
    // be found under the same name and slot.
    const char* name = sprite->name;
    const int32_t index = sprite->index;
    sprite->Clear();
    sprite->name = name;
    sprite->index = index;
}

// The bytes a "data:" name or a file holds; null when there are none.
uint8_t* ReadImageBytes(const char* name, uint32_t* length)
{
    // The caller owns the returned bytes and frees them with MemoryManager::Free, as LoadFromFile
    // does.
    if (std::strncmp(name, "data:", 5) == 0) {
        // The text between "data:" and the comma is not looked at; the image kind is decided later
        // from the decoded bytes. A name without a comma holds no image.
        const char* comma = std::strchr(name, ',');
        if (!comma)
            return nullptr;
        const int32_t size = Base64_DecodedLength(comma + 1);
        if (size <= 0)
            return nullptr;
        // One byte more than the decoded length is allocated, and the same size + 1 is given to
        // the decoder as its limit, so the two must change together. The length reported is what
        // the decoder returned, not the estimate.
        auto* bytes = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(size) + 1, __FILE__, __LINE__, true));
        *length = uint32_t(Base64_Decode(comma + 1, size + 1, bytes, false));
        return bytes;
    }
    if (LoadSave_SaveFileExists(name))
        return LoadSave_ReadSaveFile(name, length);
    if (LoadSave_FileExists(name))
        return LoadSave_ReadBundleFile(name, length);
    return nullptr;
}

// A ".json" name is a skeleton: its ".atlas" and ".json" files read now. False (nothing kept) when they do not
// load, and the name is then tried as an image.
bool LoadSkeleton(CSprite* sprite, const char* name)
{
    // The skeleton loader is reached through a hook that may be unset; a ".json" name then goes
    // down the image path.
    const SpriteSkeletonHooks& hooks = Sprite_SkeletonHooks();
    if (!Sprite_IsSkeletonFile(name) || !hooks.loadFromFile)
        return false;
    CSkeletonSprite* skeleton = hooks.loadFromFile(name, -1);
    if (!skeleton)
        return false;
    // The sprite is cleared after the skeleton has loaded, so a failed load leaves the old
    // contents for the image attempt or for the caller.
    ClearKeepingName(sprite);
    Sprite_InstallSkeleton(sprite, skeleton);
    return true;
}

} // namespace

// Sets fields without freeing what the sprite held before, so the sprite should be cleared first,
// as LoadSkeleton does. The sprite keeps the skeleton pointer it is given.
void Sprite_InstallSkeleton(CSprite* sprite, CSkeletonSprite* skeleton)
{
    sprite->skeleton = skeleton;
    sprite->numFrames = kSkeletonFrames;
    sprite->kind = SPRITE_SKELETON;
    SpriteRect box{0, 0, 0, 0};
    // The bounds hook is optional and may fail; width and height then keep the values they had on
    // entry.
    const auto bounds = Sprite_SkeletonHooks().setupBounds;
    if (bounds && bounds(skeleton, &box)) {
        sprite->width = Sprite_ToInt(box.right - box.left + 0.5f);
        sprite->height = Sprite_ToInt(box.bottom - box.top + 0.5f);
    }
    // The box mode and the size are in place before ComputeBoundingBox runs, because the box of a
    // full-image sprite follows from them.
    sprite->bboxMode = BBOX_FULL_IMAGE;
    sprite->collisionKind = COLLISION_RECTANGLE;
    sprite->ComputeBoundingBox();
}

bool CSprite::LoadFromFile(const char* fileName, int32_t frameCount, bool precise, bool removeBackground,
                           bool smoothEdges, int32_t xOrigin, int32_t yOrigin, bool keepBackground)
{
    // Tried before any bytes are read, since a skeleton comes from two files rather than one block
    // of image data.
    if (LoadSkeleton(this, fileName))
        return true;
    uint32_t length = 0;
    uint8_t* bytes = fileName ? ReadImageBytes(fileName, &length) : nullptr;
    if (!bytes)
        return false;
    const bool loaded = LoadFromImageData(bytes, length, frameCount, precise, removeBackground, smoothEdges, xOrigin,
                                          yOrigin, keepBackground);
    // The file bytes can go whether or not the load worked: the decoders return pixel buffers of
    // their own, and LoadDDS copies the blocks it needs.
    MemoryManager::Free(bytes);
    return loaded;
}

// The data is decoded before the sprite is touched, so an unknown kind or a failed decode returns
// false with the old frames still in place. Each decoder returns a new pixel buffer, which
// LoadFromDecoded takes over.
bool CSprite::LoadFromImageData(const uint8_t* data, uint32_t length, int32_t frameCount, bool precise,
                                bool removeBackground, bool smoothEdges, int32_t xOrigin, int32_t yOrigin,
                                bool keepBackground)
{
    int32_t w = 0, h = 0;
    uint8_t* pixels = nullptr;
    switch (Image_KindOf(data, length)) {
    case IMAGE_GIF:
        pixels = ReadGIF(data, length, &w, &h, false);
        break;
    case IMAGE_PNG:
        pixels = PNG_Decode(data, length, &w, &h, false);
        break;
    case IMAGE_JPEG:
        pixels = JPEG_Decode(data, length, &w, &h);
        break;
    case IMAGE_DDS:
        // The frame count and the background and smoothing settings are not passed on: a DDS image
        // stays one frame with its pixels unchanged.
        return LoadDDS(data, length, precise, xOrigin, yOrigin);
    case IMAGE_ASTC:
        g_DebugConsole.Output("CSprite::LoadFromImageData :: ASTC images have no texture format here\n");
        return false;
    default:
        return false;
    }
    if (!pixels)
        return false;
    LoadFromDecoded(pixels, w, h, frameCount, precise, removeBackground, smoothEdges, xOrigin, yOrigin,
                    keepBackground);
    return true;
}

bool CSprite::LoadFromPixels(const uint8_t* pixels, int32_t pixelWidth, int32_t pixelHeight, int32_t frameCount,
                             bool precise, bool removeBackground, bool smoothEdges, int32_t xOrigin, int32_t yOrigin,
                             bool keepBackground)
{
    // Computed in 64 bits, where even the two largest int32 sizes times 4 still fit, and negative
    // sizes count as 0. The limit is INT32_MAX bytes: a 23170 x 23170 image needs 2147395600 and
    // is copied, while 23171 x 23171 needs 2147580964 and is not.
    const uint64_t bytes = uint64_t(std::max(pixelWidth, 0)) * uint64_t(std::max(pixelHeight, 0)) * 4;
    auto* copy = pixels && bytes > 0 && bytes <= uint64_t(INT32_MAX)
                     ? static_cast<uint8_t*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, false))
                     : nullptr;
    // The caller keeps its own pixels. A copy is needed because LoadFromDecoded gives its buffer
    // away to the strip.
    if (copy)
        std::memcpy(copy, pixels, bytes);
    return LoadFromDecoded(copy, pixelWidth, pixelHeight, frameCount, precise, removeBackground, smoothEdges, xOrigin,
                           yOrigin, keepBackground);
}

// Takes over the pixel buffer: it passes to the strip bitmap, so callers must not free or reuse it
// afterwards.
bool CSprite::LoadFromDecoded(uint8_t* pixels, int32_t pixelWidth, int32_t pixelHeight, int32_t frameCount,
                              bool precise, bool removeBackground, bool smoothEdges, int32_t xOrigin, int32_t yOrigin,
                              bool keepBackground)
{
    // With keep background the image keeps its own alpha, and nothing is removed or softened.
    auto* strip = new CBitmap32(reinterpret_cast<uint32_t*>(pixels), pixelWidth, pixelHeight,
                                !keepBackground && removeBackground, !keepBackground && smoothEdges, keepBackground);
    // The flags go in as they were asked for, even when keep background switched them off for the
    // strip's pixels; LoadStrip records them in the sprite's transparent and smooth fields. It
    // also clears the sprite, so the settings below have to come after it.
    LoadStrip(strip, removeBackground, smoothEdges, frameCount);
    bboxMode = BBOX_AUTOMATIC;
    preload = 1;
    collisionKind = precise ? COLLISION_PRECISE : COLLISION_RECTANGLE;
    xoffset = xOrigin;
    yoffset = yOrigin;
    // The order matters: the entries record the page numbers that CreateTextures has just stored,
    // and the box and masks are worked out last from the finished frames.
    CreateTextures();
    BuildOwnedEntries();
    ComputeBoundingBox();
    GenerateDefaultMasks();
    return true;
}

bool CSprite::LoadDDS(const uint8_t* data, uint32_t length, bool precise, int32_t xOrigin, int32_t yOrigin)
{
    DDS_Info info;
    // The header check and the copy of the blocks both come before the clear, so a damaged file
    // leaves the sprite as it was.
    if (!DDS_ReadHeader(data, length, &info))
        return false;
    uint32_t copied = 0;
    uint8_t* blocks = DDS_CopyData(data, length, &copied);
    if (!blocks)
        return false;
    ClearKeepingName(this);
    numFrames = 1;
    textureFormat = int32_t(info.format);
    width = info.width;
    height = info.height;
    collisionKind = precise ? COLLISION_PRECISE : COLLISION_RECTANGLE;
    xoffset = xOrigin;
    yoffset = yOrigin;
    bboxMode = BBOX_AUTOMATIC;
    preload = 1;
    textures = AllocArray<int32_t>(1);
    textureCount = 1;
    textures[0] = GR_Texture_Create(width, height, blocks, copied, info.format, kRawPixels);
    DDS_FreeData(blocks);
    // A negative number means that no texture was made, so there is nothing to preload.
    if (textures[0] >= 0)
        GR_Texture_Preload(textures[0]);
    frames = AllocArray<TexturePageEntry*>(1);
    frames[0] = NewEntry(WholeFrame(width, height, textures[0]));
    framesLength = ownedEntryCount = 1;
    ownsEntries = 1;
    // The box edges are inclusive pixel positions: a 64 x 32 image gives 0, 0, 63, 31. It is
    // written directly because there are no CPU pixels to scan, so ComputeBoundingBox is not
    // called and the cull radius gets its own call.
    bbox = {0, 0, float(width) - 1, float(height) - 1};
    ComputeCullRadius();
    return true;
}

// Takes ownership of the strip, which is either deleted or becomes the one frame of the sprite.
// The caller still has to make the textures, entries, box and masks.
void CSprite::LoadStrip(CBitmap32* strip, bool removeBackground, bool smoothEdges, int32_t frameCount)
{
    const bool valid = strip && strip->IsValid();
    ClearKeepingName(this);
    transparent = removeBackground;
    smooth = smoothEdges;
    // Frames narrower than a pixel are none: a strip has at most as many frames as it is wide.
    numFrames = std::clamp(frameCount, 1, std::max(valid ? strip->GetWidth() : 1, 1));
    if (!valid) {
        g_DebugConsole.Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        // With no frames, the CreateTextures and BuildOwnedEntries calls that follow in
        // LoadFromDecoded loop over nothing.
        numFrames = 0;
        delete strip;
        return;
    }
    // Integer division: a strip 100 pixels wide with 3 frames gives frames of 33 pixels, and
    // column 99 belongs to none. The clamp above keeps the divisor between 1 and the strip's
    // width, so the result is at least 1.
    width = strip->GetWidth() / numFrames;
    height = strip->GetHeight();
    bitmaps = AllocArray<CBitmap32*>(numFrames);
    bitmapCount = numFrames;
    // One frame covers the whole strip, so the strip itself is kept instead of a copy, and the
    // return skips the delete below.
    if (numFrames == 1) {
        bitmaps[0] = strip;
        return;
    }
    for (int32_t i = 0; i < numFrames; ++i)
        bitmaps[i] = new CBitmap32(strip, i * width, 0, width, height);
    delete strip;
}

// Makes the sprite a single frame of the image's size. The image is read while the frame is built
// and is neither kept nor deleted here, so it stays the caller's.
void CSprite::ReplaceFromBitmap(TBitmap* image, bool precise, bool removeBackground, bool smoothEdges,
                                bool preloadPages, int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    ClearKeepingName(this);
    numFrames = 1;
    width = image->GetWidth();
    height = image->GetHeight();
    bboxMode = BBOX_AUTOMATIC;
    transparent = removeBackground;
    smooth = smoothEdges;
    preload = preloadPages;
    collisionKind = precise ? COLLISION_PRECISE : COLLISION_RECTANGLE;
    xoffset = xOrigin;
    yoffset = yOrigin;
    bitmaps = AllocArray<CBitmap32*>(1);
    bitmaps[0] = new CBitmap32(image, removeBackground, smoothEdges, keepAlpha);
    bitmapCount = 1;
    // Same order as in LoadFromDecoded, since the entry needs the number of the page made for it.
    CreateTextures();
    BuildOwnedEntries();
    ComputeBoundingBox();
    GenerateDefaultMasks();
}

// Appends one frame. The first frame sets the sprite's size, and later ones are resized to it: a
// 64 x 16 image added to a 32 x 32 sprite becomes 32 x 32.
void CSprite::AddFrameFromBitmap(TBitmap* image, bool removeBackground, bool smoothEdges, bool keepAlpha)
{
    if (numFrames == 0) {
        width = image->GetWidth();
        height = image->GetHeight();
    }
    ++numFrames;
    bitmaps = GrowArray(bitmaps, numFrames);
    CBitmap32* added = new CBitmap32(image, removeBackground, smoothEdges, keepAlpha);
    bitmaps[numFrames - 1] = added;
    // The old entries are dropped here and BuildOwnedEntries makes a full new set below, once the
    // new page is known.
    FreeOwnedEntries();
    bitmapCount = numFrames;
    // Has to come before the texture is made from the bitmap, otherwise the page would have the
    // image's size instead of the sprite's.
    added->Resize(width, height);
    textures = GrowArray(textures, numFrames);
    // Slots gained by growing the array are set to -1, the mark for no page, including those of
    // earlier frames that had no texture.
    for (int32_t i = textureCount; i < numFrames; ++i)
        textures[i] = -1;
    textureCount = numFrames;
    // Uploads the new frame alone and leaves the existing pages in use, where CreateTextures would
    // release and rebuild the whole set.
    textures[numFrames - 1] = GR_Texture_CreateFromBitmap32(added);
    if (preload && textures[numFrames - 1] >= 0)
        GR_Texture_Preload(textures[numFrames - 1]);
    BuildOwnedEntries();
    // In automatic mode the box just grows to include the new frame's visible pixels, without
    // scanning older frames again: edges 4 to 20 joined with 2 to 18 give 2 to 20. The other modes
    // recompute it.
    if (bboxMode != BBOX_AUTOMATIC) {
        ComputeBoundingBox();
    } else {
        SpriteRect opaque;
        added->GetOpaqueBounds(&opaque.left, &opaque.top, &opaque.right, &opaque.bottom);
        bbox = {std::min(bbox.left, opaque.left), std::min(bbox.top, opaque.top), std::max(bbox.right, opaque.right),
                std::max(bbox.bottom, opaque.bottom)};
    }
    GenerateDefaultMasks();
}

// Copies bitmap sprites; for other kinds it returns with this sprite unchanged. The source must be
// a different sprite, because this one is cleared before the source is read.
void CSprite::CopyFrom(const CSprite* source)
{
    if (source->kind != SPRITE_BITMAP)
        return;
    ClearKeepingName(this);
    width = source->width;
    height = source->height;
    bbox = source->bbox;
    transparent = source->transparent;
    smooth = source->smooth;
    preload = source->preload;
    bboxMode = source->bboxMode;
    collisionKind = source->collisionKind;
    xoffset = source->xoffset;
    yoffset = source->yoffset;
    numFrames = source->numFrames;
    cullRadius = source->cullRadius;
    // The CPU copies are duplicated pixel for pixel, and a missing one stays null so that frame
    // numbers still match.
    if (source->HasBitmaps()) {
        bitmaps = AllocArray<CBitmap32*>(source->bitmapCount);
        bitmapCount = source->bitmapCount;
        for (int32_t i = 0; i < bitmapCount; ++i)
            bitmaps[i] = source->bitmaps[i] ? new CBitmap32(*source->bitmaps[i]) : nullptr;
    }
    // Three cases follow: shared entries are borrowed, a sprite with its own entries but no CPU
    // copies gets its pages copied on the GPU side, and a sprite with CPU copies gets new pages
    // from the bitmaps duplicated above.
    if (source->frames && !source->ownsEntries) {
        // A data-file sprite's entries are shared: the copy holds pointers to them and makes no pages.
        frames = AllocArray<TexturePageEntry*>(source->framesLength);
        framesLength = source->framesLength;
        std::copy(source->frames, source->frames + framesLength, frames);
    } else if (!source->HasBitmaps()) {
        // The array from CopyPages becomes this sprite's texture list, so it is not freed here.
        textures = CopyPages(source);
        textureCount = source->textureCount;
        frames = AllocArray<TexturePageEntry*>(source->ownedEntryCount);
        framesLength = ownedEntryCount = source->ownedEntryCount;
        for (int32_t i = 0; i < ownedEntryCount; ++i) {
            TexturePageEntry fields = *source->frames[i];
            // Points the copied entry at the duplicate page: if the source's page 7 was copied to
            // 20, the new entry names 20. Without this the copy would go on drawing from the
            // source's page.
            fields.page = MappedPage(fields.page, source, textures);
            frames[i] = NewEntry(fields);
        }
        ownsEntries = 1;
    } else {
        CreateTextures();
        BuildOwnedEntries();
    }
    // The masks are made anew for the copy, whereas the bounding box was taken over from the
    // source as it stood.
    GenerateDefaultMasks();
    // The nine-slice settings go into a new object, so the two sprites do not share one.
    if (source->nineSlice) {
        auto* copy = new CNineSliceData();
        copy->CopySettings(*source->nineSlice);
        SetNineSlice(copy);
    }
}

// Appends the source's frames, fitted to this sprite's size; an empty destination takes the
// source's size first. With CPU copies the new frames join the bitmaps and the pages are rebuilt
// from them; without, pages and entries are copied directly.
void CSprite::Merge(const CSprite* source)
{
    if (numFrames == 0) {
        width = source->width;
        height = source->height;
    }
    if (fromDataFile) {
        Runtime_Error("sprite_merge() requires the destination sprite to have been either duplicated or loaded "
                      "dynamically");
        return;
    }
    const int32_t added = source->numFrames;
    if (HasBitmaps()) {
        bitmaps = GrowArray(bitmaps, int64_t(bitmapCount) + added);
        // A source frame without a CPU copy is read back from its page. If that fails too, a null
        // still takes the slot, so later frames keep their numbers.
        for (int32_t j = 0; j < added; ++j) {
            CBitmap32* bitmap = j < source->bitmapCount && source->bitmaps[j] ? new CBitmap32(*source->bitmaps[j])
                                                                              : source->GenerateBitmapDataForFrame(j);
            if (bitmap && (bitmap->GetWidth() != width || bitmap->GetHeight() != height))
                bitmap->Resize(width, height);
            bitmaps[bitmapCount++] = bitmap;
        }
        numFrames += added;
        // The pages of the old frames are released and made again along with the new ones, so page
        // numbers taken before the merge no longer hold.
        CreateTextures();
        BuildOwnedEntries();
        ComputeBoundingBox();
        GenerateDefaultMasks();
        return;
    }
    // A source 32 pixels wide merged into a sprite 64 wide gives sx = 2. A source size of 0 gives
    // a scale of 1 and avoids the division.
    const float sx = source->width ? float(width) / float(source->width) : 1.0f;
    const float sy = source->height ? float(height) / float(source->height) : 1.0f;
    // The destination's own entries become its own first, so that every entry it holds is one it frees.
    if (frames && !ownsEntries) {
        // Borrowed pointers are replaced by registered copies, and empty slots by a 1 x 1 entry
        // without a page. Without this step the sprite would later free entries that belong to the
        // data file.
        for (int32_t i = 0; i < framesLength; ++i)
            frames[i] = frames[i] ? NewEntry(*frames[i]) : NewEntry(WholeFrame(1, 1, -1));
        ownedEntryCount = framesLength;
        ownsEntries = 1;
    }
    int32_t* copies = CopyPages(source);
    textures = GrowArray(textures, int64_t(textureCount) + source->textureCount);
    std::copy(copies, copies + source->textureCount, textures + textureCount);
    textureCount += source->textureCount;
    // A source without entries of its own (a data-file sprite) lends copies of its entries.
    const int32_t entries = source->frames ? source->framesLength : 0;
    frames = GrowArray(frames, int64_t(framesLength) + entries);
    for (int32_t i = 0; i < entries; ++i) {
        TexturePageEntry fields = source->frames[i] ? *source->frames[i] : WholeFrame(1, 1, -1);
        // The drawn size and offset are scaled, but the rectangle on the page is not, so the same
        // pixels are stretched. At sx = 2 a crop 30 wide with offset 1 becomes 60 with offset 2;
        // fractions are cut off.
        fields.cropWidth = int16_t(float(fields.cropWidth) * sx);
        fields.xOffset = int16_t(float(fields.xOffset) * sx);
        fields.cropHeight = int16_t(float(fields.cropHeight) * sy);
        fields.yOffset = int16_t(float(fields.yOffset) * sy);
        fields.page = MappedPage(fields.page, source, copies);
        frames[framesLength++] = NewEntry(fields);
    }
    ownedEntryCount = framesLength;
    ownsEntries = 1;
    // Just the array of numbers is freed; the pages themselves now belong to this sprite through
    // textures.
    MemoryManager::Free(copies);
    numFrames += added;
    // The source's box is scaled like its frames before the two are joined: a right edge of 31 at
    // sx = 2 counts as 62.
    bbox = {std::min(bbox.left, source->bbox.left * sx), std::min(bbox.top, source->bbox.top * sy),
            std::max(bbox.right, source->bbox.right * sx), std::max(bbox.bottom, source->bbox.bottom * sy)};
    GenerateDefaultMasks();
}

// Replaces the CPU copies with pixels read back from the pages. The old copies are deleted first,
// so changes made to them that never reached a page are lost.
bool CSprite::GenerateBitmaps()
{
    if (kind != SPRITE_BITMAP)
        return false;
    for (int32_t i = 0; i < bitmapCount; ++i)
        delete bitmaps[i];
    MemoryManager::Free(bitmaps);
    bitmaps = AllocArray<CBitmap32*>(numFrames);
    // Counts up as frames succeed, so after a failure it covers exactly the valid bitmaps: if
    // frame 2 of 4 cannot be read, the result is false and bitmapCount is 2.
    bitmapCount = 0;
    for (int32_t i = 0; i < numFrames; ++i) {
        CBitmap32* bitmap = GenerateBitmapDataForFrame(i);
        if (!bitmap)
            return false;
        bitmaps[bitmapCount++] = bitmap;
    }
    return true;
}

// Rebuilds a full frame from its page, putting back the empty margin that trimming took away. The
// caller owns the bitmap; null means that the frame has no readable page or that its sizes were
// refused.
CBitmap32* CSprite::GenerateBitmapDataForFrame(int32_t frame) const
{
    if (kind != SPRITE_BITMAP || frame < 0 || frame >= numFrames)
        return nullptr;
    const int32_t page = FramePage(frame);
    GPUTexture* texture = page >= 0 ? GR_Texture_GetGPU(page) : nullptr;
    if (!texture)
        return nullptr;
    // The copying below treats a pixel as one 32-bit value, so a page in another format, as a DDS
    // sprite may have, is refused with an error.
    if (texture->format != kFormatRGBA8) {
        Runtime_Error("GenerateBitmapDataForFrame() - can't use texture with format %s, must be %s",
                      GR_Surface_FormatName(texture->format), GR_Surface_FormatName(kFormatRGBA8));
        return nullptr;
    }
    // A frame without an entry is taken to fill its whole page.
    const TexturePageEntry* entry = FrameEntry(frame);
    const TexturePageEntry area = entry ? *entry : WholeFrame(texture->width, texture->height, page);
    // Rules out a division by zero below and an empty read.
    if (area.width <= 0 || area.height <= 0 || area.cropWidth <= 0 || area.cropHeight <= 0)
        return nullptr;
    // The ratio of the drawn size to the size stored on the page: 1 for a page at full size, and 2
    // when a crop of 100 is stored in 50 pixels.
    const float fx = float(area.cropWidth) / float(area.width), fy = float(area.cropHeight) / float(area.height);
    // With that ratio of 2, an original width of 60 gives a result 120 wide. It is never narrower
    // than the crop, which keeps the upper limit of the offset clamps below at 0 or more.
    const int32_t resultW = std::max(Sprite_ToInt(float(area.originalWidth) * fx), int32_t(area.cropWidth));
    const int32_t resultH = std::max(Sprite_ToInt(float(area.originalHeight) * fy), int32_t(area.cropHeight));
    if (!Image_SizeAllowed("GenerateBitmapDataForFrame", resultW, resultH))
        return nullptr;
    auto* read = reinterpret_cast<uint32_t*>(GR_D3D_ReadPixels(texture, area.x, area.y, area.width, area.height));
    if (!read)
        return nullptr;
    auto* bitmap = new CBitmap32(resultW, resultH, 0);
    if (!bitmap->IsValid()) {
        delete bitmap;
        MemoryManager::Free(read);
        return nullptr;
    }
    uint32_t* out = bitmap->GetPixelBlock().pixels;
    // The margin around the crop is never written below, so it has to be zeroed to come out
    // transparent.
    std::memset(out, 0, size_t(resultW) * size_t(resultH) * 4);
    // The clamp keeps the crop inside the bitmap: in a result 120 wide with a crop of 100, a
    // scaled offset of 30 is held to 20, so the copy cannot run past the end of a row.
    const int32_t ox = std::clamp(Sprite_ToInt(float(area.xOffset) * fx), 0, resultW - area.cropWidth);
    const int32_t oy = std::clamp(Sprite_ToInt(float(area.yOffset) * fy), 0, resultH - area.cropHeight);
    // Stored at full size, so rows are copied whole; the two row widths differ, hence one copy per
    // row.
    if (area.cropWidth == area.width && area.cropHeight == area.height) {
        for (int32_t row = 0; row < area.height; ++row)
            std::memcpy(out + size_t(oy + row) * size_t(resultW) + size_t(ox), read + size_t(row) * size_t(area.width),
                        size_t(area.width) * 4);
    } else {
        // A page holding a reduced copy: nearest samples, held within the rectangle read.
        float sourceY = std::fmod(float(area.yOffset) * fy, 1.0f);
        // Steps through the stored rows by 1 / fy: starting at 0 with fy = 2 the positions are 0,
        // 0.5, 1, 1.5, which read rows 0, 0, 1, 1.
        for (int32_t row = 0; row < area.cropHeight; ++row, sourceY += 1.0f / fy) {
            // The starting fraction and rounding in the repeated additions can carry the position
            // past the last stored row; the clamp then repeats that row instead of reading beyond
            // the buffer.
            const int32_t sy = std::clamp(int32_t(sourceY), 0, area.height - 1);
            float sourceX = std::fmod(float(area.xOffset) * fx, 1.0f);
            for (int32_t column = 0; column < area.cropWidth; ++column, sourceX += 1.0f / fx) {
                const int32_t sx = std::clamp(int32_t(sourceX), 0, area.width - 1);
                out[size_t(oy + row) * size_t(resultW) + size_t(ox + column)] =
                    read[size_t(sy) * size_t(area.width) + size_t(sx)];
            }
        }
    }
    MemoryManager::Free(read);
    return bitmap;
}

// Works from the CPU copies and does not read the page back, so a sprite without them gives null
// until GenerateBitmaps has run.
TBitmap* CSprite::FrameToTBitmap(int32_t frame) const
{
    if (kind != SPRITE_BITMAP || !HasBitmaps() || frame < 0 || frame >= numFrames || frame >= bitmapCount ||
        !bitmaps[frame])
        return nullptr;
    return bitmaps[frame]->ToTBitmap();
}

// Replaces the sprite's pages with one per frame, uploaded from the CPU copies. Old page numbers
// become invalid, so BuildOwnedEntries has to follow.
void CSprite::CreateTextures()
{
    ReleaseTextures();
    // Frames with borrowed entries draw from the pages those entries name and need none of their
    // own.
    if (frames && !ownsEntries)
        return;
    textures = GrowArray(textures, numFrames);
    textureCount = numFrames;
    for (int32_t i = 0; i < numFrames; ++i) {
        // A frame beyond the CPU copies keeps its slot with -1, so the index into textures stays
        // the frame number.
        textures[i] = i < bitmapCount ? GR_Texture_CreateFromBitmap32(bitmaps[i]) : -1;
        if (preload && textures[i] >= 0)
            GR_Texture_Preload(textures[i]);
    }
}

// Makes one whole-page entry per CPU copy, so it must run after CreateTextures, whose page numbers
// it stores. Borrowed entries are left alone.
void CSprite::BuildOwnedEntries()
{
    if (frames && !ownsEntries)
        return;
    FreeOwnedEntries();
    frames = AllocArray<TexturePageEntry*>(bitmapCount);
    for (int32_t i = 0; i < bitmapCount; ++i) {
        const CBitmap32* bitmap = bitmaps[i];
        const int32_t page = i < textureCount ? textures[i] : -1;
        // A frame without a bitmap still gets an entry of the sprite's size, so frames has no null
        // slots.
        frames[i] = NewEntry(WholeFrame(bitmap ? bitmap->GetWidth() : width, bitmap ? bitmap->GetHeight() : height,
                                        page));
    }
    framesLength = ownedEntryCount = bitmapCount;
    ownsEntries = 1;
}

// Duplicates a page by reading it back and uploading it again in the same format. The new page
// belongs to the caller; -1 means there was no texture or it could not be read.
int32_t CSprite::CopyTexturePage(int32_t page)
{
    GPUTexture* texture = GR_Texture_GetGPU(page);
    if (!texture)
        return -1;
    uint8_t* pixels = GR_D3D_ReadPixels(texture, 0, 0, texture->width, texture->height);
    if (!pixels)
        return -1;
    // The size depends on the format: 256 x 128 at 4 bytes per pixel is 131072 bytes.
    const uint64_t bytes =
        uint64_t(texture->width) * uint64_t(texture->height) * GR_SurfaceFormat_BytesPerPixel(texture->format);
    const int32_t copy =
        GR_Texture_Create(texture->width, texture->height, pixels, uint32_t(bytes), texture->format, 0);
    MemoryManager::Free(pixels);
    return copy;
}
