// The skeleton data of a skeletal sprite: the kit's skeleton data read from a skeleton JSON text and an atlas text,
// and the atlas, whose pages are texture pages of the engine. A kind-2 sprite owns one; every skeleton instance
// (CSkeletonInstance.h) is built from it.
//
// Where the texts come from:
//   - the data file's skeleton block (LoadFromData, LoadFromDataPaged): the texts are copied and descrambled
//     (core/GameData_Scramble.h), never written in the file's image; the atlas pages take the sizes of the block's
//     page words or records and the texture page entries of the sprite's frames, page i the entry of frame i (a page
//     past the records reuses the last one). Those textures belong to the data file: freeing the sprite leaves them.
//     An entry may be only part of its texture page (a sheet packed with other images): the kit's coordinates run
//     over the atlas page, so before the first draw the regions of such a page, and the attachments cut from them,
//     are moved into the entry's rectangle of the sheet. It cannot be done while loading: the texture pages are read
//     after the sprites.
//   - a ".json" file and the ".atlas" file of the same name beside it (LoadFromFile), read now or through an image
//     load request of sprite_add_ext (CSkeletonSprite_Async.cpp). Each file is read from the save area when it is
//     there, else from the program's folder. Page images are read the same way, named by the atlas text relative to
//     the folder of the ".json" file; a page name that is absolute or climbs out with ".." fails the load. Those
//     textures are the sprite's own and are unloaded with it.
//
// A load that fails keeps nothing (IsLoaded false) and leaves the kit's error in Skeleton_LastError. Main thread,
// except the asynchronous load's jobs and completions, which find their request by id under the texture load
// manager's lock.
#pragma once

#include "render/GR_TexturePage.h"

#include <cstdint>
#include <string>
#include <vector>

class CDS_List;
class CInstance;
class CSkeletonInstance;
class CSprite;
class ImageLoadRequest;
struct spAtlas;
struct spAtlasPage;
struct spSkeleton;
struct spSkeletonBounds;
struct spSkeletonClipping;
struct spSkeletonData;
struct spSkeletonJson;
struct spSlot;
struct spSlotData;

// The kit's renderer object of one atlas page.
struct SkeletonPageTexture {
    TexturePageEntry* entry = nullptr; // a data-file page: the frame's entry
    int32_t id = -1;                   // a page made from an image file
    bool borrowed = false;             // the page does not own the texture page
    // The entry's page when there is an entry, else the own id.
    int32_t PageId() const { return entry ? entry->page : id; }
};

class CSkeletonSprite {
public:
    CSkeletonSprite() = default;
    ~CSkeletonSprite() { Free(); }
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

    // The ".json" path split into folder and base name, its two files read now (negative request id) or through the
    // queued image request of that id. The caller checks IsLoaded now, or when the request completes; false when
    // the request is not there.
    bool LoadFromFile(const char* path, int32_t requestId);
    bool ReadFiles(const char* baseName, const char* folder);
    // False when no request has that id.
    bool ReadFilesAsync(const char* baseName, const char* folder, int32_t requestId);
    // Both texts at hand: the atlas (its pages getting their textures, or recorded on the load given as renderer
    // object), the reader and the skeleton data. False, with nothing kept and the fault in Skeleton_LastError, named
    // by its file (the stem's ".atlas" or ".json"; "atlas" or "skeleton" without a stem, for a data file's block).
    bool ParseTexts(const char* jsonText, size_t jsonLength, const char* atlasText, size_t atlasLength,
                    const char* folder, const char* stem, void* rendererObject);
    // A data-file block: one page of the given size (versions 0 and 1), or one page per record, paired with the
    // sprite's frame entries (versions 2 and 3; more records than entries loads nothing).
    void LoadFromData(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength, uint32_t pageWidth,
                      uint32_t pageHeight);
    void LoadFromDataPaged(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength, uint32_t pageCount,
                           const uint8_t* pageRecords, const CSprite* sprite);
    bool IsLoaded() const { return json && data && atlas; }
    // Disposes everything; the page textures the sprite owns are unloaded.
    void Free();

    int32_t GetAtlasPageCount() const;
    // The page's texture page id; an index of 0 or less, or at or past the count, gives the first page's; -1 without
    // an atlas, a page or a page record.
    int32_t GetAtlasPageTexture(int32_t page) const;
    // The asynchronous load's last step: every page recorded on the request gets a texture page from its image
    // (uploaded at once from its decoded pixels with prefetch). False unless the atlas is this request's.
    bool CreatePageTextures(ImageLoadRequest* request);
    // The names of every attachment that any skin holds for the slot, each once, in byte order.
    std::vector<std::string> GetSkinAttachments(const char* slotName) const;

    // --- drawing (CSkeletonSprite_Draw.cpp). Colours are words (red in the low byte); angles degrees, turning
    // counter-clockwise on the y-down screen; the skeleton is posed at the origin and moved to (x, y) here.
    // A posed skeleton's attachments as triangles in the batch, slot by slot in draw order, with the slots' blend
    // modes (switch on) or the premultiplied override (only over the default blend), the tint and clipping.
    void DrawSkeleton(spSkeleton* skeleton, float x, float y, uint32_t colour, float alpha, float angle);
    // The sprite draw: the event owner's own skeleton posed at the image (raising its Other 58), else a temporary.
    void Draw(float image, float x, float y, float xScale, float yScale, float angle, uint32_t colour, float alpha,
              const CSprite* sprite);
    // Posed by names (none: the first animation, the default skin), on the instance's skeleton when it has one.
    void DrawWithNames(const char* animation, const char* skin, float image, float x, float y, float xScale,
                       float yScale, float angle, uint32_t colour, float alpha, CInstance* instance,
                       const CSprite* sprite);
    // Posed at the whole game frame nearest the time; a skeleton without animations draws its setup pose.
    void DrawTime(const char* animation, const char* skin, float time, float x, float y, float xScale, float yScale,
                  float angle, uint32_t colour, float alpha);
    // A copy of another skeleton posed by names at the image; its slots empty where the source's are, and show the
    // copy's custom attachment of the name the source's slot shows.
    void DrawInstanceCopy(const CSkeletonInstance* source, const char* animation, const char* skin, float image,
                          float x, float y, float xScale, float yScale, float angle, uint32_t colour, float alpha);
    // The bounding boxes' outline of a temporary skeleton, in the current draw colour.
    void DrawCollision(const char* animation, float image, float x, float y, float xScale, float yScale, float angle,
                       const CSprite* sprite);
    static void DrawBoundsOutline(const spSkeletonBounds* bounds, float x, float y);

    // --- slots under a point (CSkeletonInstance_Bounds.cpp)
    // The names of the slots whose attachment holds the point (relative to the instance), topmost first, into the
    // list; the instance's own skeleton when it has one, else a temporary.
    void CollectBounds(CInstance* instance, const char* animation, const char* skin, float image, float xScale,
                       float yScale, float angle, float x, float y, CDS_List* list);

    // --- lists of the data, in data order (CSkeletonSprite_Lists.cpp): names as strings, or per slot the id of a
    // new map {"name", "bone", "attachment" of the setup pose or "(none)"}.
    void ListAnimations(CDS_List* list) const;
    void ListSkins(CDS_List* list) const;
    void ListBones(CDS_List* list) const;
    void ListSlots(CDS_List* list) const;
    void ListSlotData(CDS_List* list) const;

    spSkeletonJson* json = nullptr;
    spSkeletonData* data = nullptr;
    spAtlas* atlas = nullptr;
    spSkeletonClipping* clipper = nullptr; // made by the first draw that clips
    bool premultiplied = false;            // never set: the atlas pages carry their own flag

private:
    // A block's texts, descrambled in a copy, read with the page list filled for them (emptied after).
    bool ParseBlock(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength);
    // The texture coordinates of pages that are part of a sheet moved into their part; once per load.
    void MapPagesIntoSheets();

    bool m_pagesMapped = false;
};

// --- what the kit and the sprites call (installed by Skeleton_Startup)
// The kit's page texture hooks: a texture for a new page, and its release while a skeleton sprite is freed.
void _spAtlasPage_createTexture(spAtlasPage* page, const char* path);
void _spAtlasPage_disposeTexture(spAtlasPage* page);

// Appends the id of a new map {"name", "bone", "attachment"} of the slot (attachment none: "(none)").
void Skeleton_AppendSlotMap(CDS_List* list, const spSlotData* slot, const char* attachment);
// The last error of a skeleton load (a kit error, or the sprite reader's report).
const char* Skeleton_LastError();
void Skeleton_SetLastError(const char* text);
