// The asynchronous load of a skeleton for sprite_add_ext: the two texts are read (the save area's at once, the
// program folder's by read jobs), parsed once both have counted down (state 2, or 12 and 13), the atlas page images
// read (state 3, then 4 with prefetch, else 6), decoded (state 5, then 6), and finally turned into texture pages on
// the main thread (CreatePageTextures).
//
// Every job and completion finds its request by id under "TextureLoadMutex" and stops, or frees what it carries, when
// the request has gone; a job that has to wait queues itself again rather than block a worker. The parse itself runs
// on the main thread's worker: the kit's atlas hooks and error texts are the main thread's, as for every other load.
#include "skeleton/CSkeletonSprite.h"

#include "assets/Image_DecodeJob.h"
#include "assets/Image_Formats.h"
#include "assets/TextureLoadManager.h"
#include "assets/TexturePages.h"
#include "core/Console.h"
#include "core/JobManager.h"
#include "core/MemoryManager.h"
#include "data/LoadSave.h"
#include "kit/SkeletonKit.h"
#include "render/GR_D3D_Texture.h"
#include "skeleton/Skeleton_Load.h"

#include <cstring>

namespace {

// Holds the manager's lock for its own lifetime, so every early return unlocks. The manager must
// not be null, which FoundRequest checks before it makes one; a copy would unlock twice, hence
// none is allowed.
class ManagerLock {
public:
    explicit ManagerLock(TextureLoadManager* manager) : m_manager(manager) { m_manager->lock.Lock(); }
    ~ManagerLock() { m_manager->lock.Unlock(); }
    ManagerLock(const ManagerLock&) = delete;
    ManagerLock& operator=(const ManagerLock&) = delete;

private:
    TextureLoadManager* m_manager;
};

// The request of the id, with the manager's lock held for as long as this lives.
class FoundRequest {
public:
    // Members are initialised in the order they are declared, so the lock is taken before
    // FindRequest runs. Moving m_request above m_lock would search the requests unlocked.
    explicit FoundRequest(int32_t id)
        : m_manager(TextureLoadManager_Get()), m_lock(m_manager ? new ManagerLock(m_manager) : nullptr),
          m_request(m_manager ? m_manager->FindRequest(id) : nullptr)
    {
    }
    ~FoundRequest() { delete m_lock; }
    FoundRequest(const FoundRequest&) = delete;
    FoundRequest& operator=(const FoundRequest&) = delete;

    // Null when there is no manager or the id is no longer known. The pointer may be used only
    // while this object lives, since the lock goes with it.
    ImageLoadRequest* Get() const { return m_request; }
    SkeletonLoad* Load() const { return m_request ? SkeletonLoad_Of(m_request) : nullptr; }

private:
    TextureLoadManager* m_manager;
    ManagerLock* m_lock;
    ImageLoadRequest* m_request;
};

// The id itself travels in the pointer, not an address, so a queued job owns nothing that would
// need freeing if its request goes away. IdOf reverses it.
void* IdValue(int32_t id)
{
    return reinterpret_cast<void*>(intptr_t(id));
}

int32_t IdOf(void* value)
{
    return int32_t(intptr_t(value));
}

// A page's completion carries the request id and the page index in one value.
int64_t PageValue(int32_t id, size_t page)
{
    // Id 3 and page 2 give 0x0000000300000002: shifting right by 32 returns the 3, the low 32 bits
    // return the 2. The unsigned casts keep either half from spilling into the other.
    return int64_t((uint64_t(uint32_t(id)) << 32) | uint32_t(page));
}

// False when there is no job manager or AddJob returns a negative number. Callers must then set a
// failure state themselves, as no later job would move the request on.
bool QueueJob(JobCallback job, int32_t id, bool mainThread, const int32_t* dependency = nullptr)
{
    JobManager* jobs = JobManager_Get();
    return jobs && jobs->AddJob(job, nullptr, IdValue(id), -1, dependency, dependency ? 1 : 0, mainThread) >= 0;
}

// Serves as a template argument of Skeleton_TextLoaded, so each text has its own completion and
// the user value needs to carry only the id.
enum class Text { Atlas, Json };

// Keeps a text that arrived (when it has bytes) and counts the read down.
void StoreText(ImageLoadRequest* request, Text text, uint8_t* data, uint32_t length)
{
    // Called with the manager's lock held. Takes ownership of the data in either case: it ends up
    // in the load or is freed here.
    SkeletonLoad* load = SkeletonLoad_Of(request);
    if (load && data && length > 0) {
        uint8_t*& slot = text == Text::Atlas ? load->atlasText : load->jsonText;
        MemoryManager::Free(slot);
        slot = data;
        (text == Text::Atlas ? load->atlasLength : load->jsonLength) = length;
    } else {
        MemoryManager::Free(data);
    }
    // Counts down for a failed read too, otherwise Skeleton_ParseJob would requeue itself for
    // ever. The missing text shows later as a null slot in Skeleton_ParseNow.
    request->pending.fetch_sub(1);
}

template <Text T>
void Skeleton_TextLoaded(uint8_t* data, uint32_t length, void* user)
{
    FoundRequest found(IdOf(user));
    if (found.Get())
        StoreText(found.Get(), T, data, length);
    else
        MemoryManager::Free(data);
}

void Skeleton_ParseNow(void* user);

// Waits on a worker for both reads, then hands the parse to the main thread.
void Skeleton_ParseJob(void* user)
{
    const int32_t id = IdOf(user);
    FoundRequest found(id);
    if (!found.Get())
        return;
    // The count starts at 2, one for each text. Returning releases the lock, which the completions
    // need before they can count down.
    if (found.Get()->pending.load() > 0) {
        if (!QueueJob(Skeleton_ParseJob, id, false))
            found.Get()->state = IMAGELOAD_READ_FAILED;
        return;
    }
    if (!QueueJob(Skeleton_ParseNow, id, true))
        found.Get()->state = IMAGELOAD_READ_FAILED;
}

void Skeleton_ParseNow(void* user)
{
    FoundRequest found(IdOf(user));
    ImageLoadRequest* request = found.Get();
    SkeletonLoad* load = found.Load();
    if (!request)
        return;
    // Both reads have ended by now, so a null text means that its file was missing, empty or
    // unreadable.
    if (!load || !load->atlasText || !load->jsonText) {
        // With both texts missing the message names the .atlas. With stem "spine/hero" and only
        // the atlas present it reads: no "spine/hero.json" file.
        if (load)
            Skeleton_SetLastError(("no \"" + load->stem + (load->atlasText ? ".json" : ".atlas") + "\" file").c_str());
        request->state = IMAGELOAD_READ_FAILED;
        return;
    }
    if (!load->sprite) {
        request->state = IMAGELOAD_NO_DATA;
        return;
    }
    // The load goes along with the texts; CreatePageTextures later insists that the atlas's
    // rendererObject is this same load.
    const bool parsed = load->sprite->ParseTexts(reinterpret_cast<const char*>(load->jsonText), load->jsonLength,
                                                 reinterpret_cast<const char*>(load->atlasText), load->atlasLength,
                                                 load->folder.c_str(), load->stem.c_str(), load);
    if (!parsed)
        g_DebugConsole.Output("Error: %s\n", Skeleton_LastError());
    request->state = parsed ? IMAGELOAD_READ_ATLAS : IMAGELOAD_READ_FAILED;
}

void StorePage(ImageLoadRequest* request, size_t page, uint8_t* data, uint32_t length)
{
    // Follows the same ownership rule as StoreText. The page index comes back from a completion,
    // so it is checked against the pages the load has now.
    SkeletonLoad* load = SkeletonLoad_Of(request);
    if (load && page < load->pages.size() && data && length > 0) {
        MemoryManager::Free(load->pages[page].data);
        load->pages[page].data = data;
        load->pages[page].length = length;
    } else {
        MemoryManager::Free(data);
    }
    request->pending.fetch_sub(1);
}

void Skeleton_PageImageLoaded(uint8_t* data, uint32_t length, void* user)
{
    // Undoes PageValue. The id sits in the upper half, so the user pointer has to be 64 bits wide
    // to carry it.
    const auto value = int64_t(intptr_t(user));
    FoundRequest found(int32_t(value >> 32));
    if (found.Get())
        StorePage(found.Get(), size_t(uint32_t(value)), data, length);
    else
        MemoryManager::Free(data);
}

void Skeleton_PageImagesWaitJob(void* user)
{
    const int32_t id = IdOf(user);
    FoundRequest found(id);
    ImageLoadRequest* request = found.Get();
    if (!request)
        return;
    if (request->pending.load() > 0) {
        if (!QueueJob(Skeleton_PageImagesWaitJob, id, false))
            request->state = IMAGELOAD_READ_FAILED;
        return;
    }
    // Only a prefetch needs pixels; otherwise the encoded bytes are enough for CreatePageTextures
    // and the decode is skipped. A page that failed to read does not fail the request here: it
    // just has no data.
    request->state = request->prefetch ? IMAGELOAD_DECODE_ATLAS : IMAGELOAD_DECODED;
}

// The decode reads its own copy of the page's bytes, so that a request gone meanwhile takes nothing from under it.
struct PageDecode {
    // The request id and page index as packed by PageValue.
    int64_t page;
    // Owned by this record: freed by the completion, or by StartDecode when the decode does not
    // start.
    uint8_t* copy;
};

void Skeleton_PageImageDecoded(uint8_t* pixels, int32_t width, int32_t height, int64_t user, bool)
{
    // The record and its copy are released before the request is looked up, so they go even if the
    // request has gone. The page value is taken out first because the record is deleted.
    auto* decode = reinterpret_cast<PageDecode*>(user);
    const int64_t value = decode->page;
    MemoryManager::Free(decode->copy);
    delete decode;
    FoundRequest found(int32_t(value >> 32));
    SkeletonLoad* load = found.Load();
    const size_t page = size_t(uint32_t(value));
    // Null pixels mean the decode gave nothing; the slot then stays as it was, and its texture can
    // still be made from the encoded data.
    if (!load || page >= load->pages.size() || !pixels) {
        MemoryManager::Free(pixels);
        return;
    }
    SkeletonLoadPage& slot = load->pages[page];
    MemoryManager::Free(slot.pixels);
    slot.pixels = pixels;
    slot.width = width;
    slot.height = height;
}

// Needs no pending count: it is queued with the decodes' task token as its dependency. It reports
// the request as decoded even when some pages ended without pixels.
void Skeleton_PageImagesDecodedJob(void* user)
{
    FoundRequest found(IdOf(user));
    if (found.Get())
        found.Get()->state = IMAGELOAD_DECODED;
}

using DecodeStart = bool (*)(const uint8_t*, uint32_t, ImageDecodeCompletion, int64_t, int32_t, bool);

struct PageDecoder {
    ImageKind kind;
    DecodeStart start;
};

const PageDecoder kPageDecoders[] = {
    {IMAGE_GIF, GIF_DecodeAsync},
    {IMAGE_PNG, PNG_DecodeAsync},
    {IMAGE_QOI, QOI_DecodeAsync},
    {IMAGE_JPEG, JPEG_DecodeAsync},
};

// An image kind outside the table starts nothing. Such a page keeps its encoded data and merely
// goes without prefetched pixels.
void StartDecode(const SkeletonLoadPage& page, int64_t value, int32_t token)
{
    const ImageKind kind = Image_KindOf(page.data, page.length);
    for (const PageDecoder& decoder : kPageDecoders) {
        if (decoder.kind != kind)
            continue;
        auto* copy = static_cast<uint8_t*>(MemoryManager::Alloc(page.length, __FILE__, __LINE__, false));
        std::memcpy(copy, page.data, page.length);
        auto* decode = new PageDecode{value, copy};
        // On false the completion is not expected to run, so the copy and the record are freed
        // here; on true they belong to the completion.
        if (!decoder.start(copy, page.length, Skeleton_PageImageDecoded, reinterpret_cast<int64_t>(decode), token,
                           true)) {
            MemoryManager::Free(copy);
            delete decode;
        }
        return;
    }
}

} // namespace

// Frees whatever has not been handed over. Page data taken by a texture was set to null in
// CreatePageTextures, so it is not freed twice.
SkeletonLoad::~SkeletonLoad()
{
    MemoryManager::Free(atlasText);
    MemoryManager::Free(jsonText);
    for (SkeletonLoadPage& page : pages) {
        MemoryManager::Free(page.data);
        MemoryManager::Free(page.pixels);
    }
    // The load owns the sprite for as long as this pointer is set; whoever keeps the sprite must
    // clear it before the load is deleted.
    delete sprite;
}

// False only when the request is not found, in which case the sprite is not attached to any load.
// Later failures, even of queueing the parse, still return true and show in the request's state.
bool CSkeletonSprite::ReadFilesAsync(const char* baseName, const char* folder, int32_t requestId)
{
    FoundRequest found(requestId);
    ImageLoadRequest* request = found.Get();
    if (!request)
        return false;
    auto* load = new SkeletonLoad();
    load->sprite = this;
    load->folder = folder;
    // Joined without a separator, so the folder must end in its own: "spine/" and "hero" give
    // "spine/hero", and the files become "spine/hero.atlas" and "spine/hero.json".
    load->stem = std::string(folder) + baseName;
    delete SkeletonLoad_Of(request);
    request->skeleton = load;
    // Set before the first read starts, because StoreText below may count down at once. With both
    // texts in the save area it is already 0 when the parse job is queued.
    request->pending = 2;
    const std::string& stem = load->stem;
    const struct {
        const char* extension;
        Text text;
        LoadSaveReadCallback loaded;
    } files[] = {{".atlas", Text::Atlas, Skeleton_TextLoaded<Text::Atlas>},
                 {".json", Text::Json, Skeleton_TextLoaded<Text::Json>}};
    for (const auto& file : files) {
        const std::string name = stem + file.extension;
        uint32_t length = 0;
        // A file in the save area wins over one of the same name in the program folder. A file
        // found in neither, or a read that cannot start, is counted down with no data.
        if (LoadSave_SaveFileExists(name.c_str()))
            StoreText(request, file.text, LoadSave_ReadSaveFile(name.c_str(), &length), length);
        else if (!LoadSave_FileExists(name.c_str()) ||
                 !LoadSave_ReadBundleFileAsync(name.c_str(), file.loaded, IdValue(requestId)))
            StoreText(request, file.text, nullptr, 0);
    }
    if (!QueueJob(Skeleton_ParseJob, requestId, false))
        request->state = IMAGELOAD_READ_FAILED;
    return true;
}

bool CSkeletonSprite::CreatePageTextures(ImageLoadRequest* request)
{
    SkeletonLoad* load = SkeletonLoad_Of(request);
    // The atlas must still be tied to this load. The tie is cut at the end, so a second call
    // returns false instead of making the textures again.
    if (!load || !atlas || atlas->rendererObject != load)
        return false;
    for (SkeletonLoadPage& page : load->pages) {
        if (!page.page || !page.data)
            continue;
        // The texture page takes the encoded image over.
        const int32_t id = GR_Texture_CreateFromImage(page.data, page.length);
        // On failure the page keeps its data, which the load's destructor frees; the other pages
        // carry on.
        if (id < 0)
            continue;
        // Ownership has passed to the texture page, so the load must forget the pointer or its
        // destructor would free it again.
        page.data = nullptr;
        page.page->rendererObject = new SkeletonPageTexture{nullptr, id, false};
        if (request->prefetch && page.pixels) {
            if (TexturePage* row = GR_Texture_GetRow(id); row && row->texture)
                GR_D3D_PrefetchTextureWithPixels(row->texture, page.pixels, page.width, page.height);
        }
    }
    // The atlas must not keep pointing at the load, which can be deleted on its own. True is
    // returned even if some pages got no texture.
    atlas->rendererObject = nullptr;
    return true;
}

void Skeleton_ReadAtlasPages(ImageLoadRequest* request)
{
    SkeletonLoad* load = SkeletonLoad_Of(request);
    if (!load || load->pages.empty()) {
        request->state = IMAGELOAD_NO_DATA;
        return;
    }
    // Set to the full page count before any read, since pages from the save area and missing ones
    // count down inside the loop.
    request->pending = int32_t(load->pages.size());
    for (size_t i = 0; i < load->pages.size(); ++i) {
        const std::string path = load->pages[i].path;
        uint32_t length = 0;
        const int64_t value = PageValue(request->id, i);
        // The save area comes first, as for the texts. Unlike them, a page whose read job cannot
        // start is read on the spot, at the cost of blocking this thread.
        if (LoadSave_SaveFileExists(path.c_str()))
            StorePage(request, i, LoadSave_ReadSaveFile(path.c_str(), &length), length);
        else if (!LoadSave_FileExists(path.c_str()))
            StorePage(request, i, nullptr, 0);
        else if (!LoadSave_ReadBundleFileAsync(path.c_str(), Skeleton_PageImageLoaded,
                                               reinterpret_cast<void*>(intptr_t(value))))
            StorePage(request, i, LoadSave_ReadBundleFile(path.c_str(), &length), length);
    }
    // Set before the wait job is queued, so that the state the job writes is not overwritten by
    // this one.
    request->state = IMAGELOAD_READING_ATLAS;
    if (!QueueJob(Skeleton_PageImagesWaitJob, request->id, false))
        request->state = IMAGELOAD_READ_FAILED;
}

void Skeleton_DecodeAtlasPages(ImageLoadRequest* request)
{
    SkeletonLoad* load = SkeletonLoad_Of(request);
    JobManager* jobs = JobManager_Get();
    if (!load || load->pages.empty() || !jobs) {
        request->state = IMAGELOAD_NO_DATA;
        return;
    }
    // One token is shared by all the page decodes; the job queued below depends on it and so marks
    // the request as decoded after them.
    const int32_t token = jobs->NewTaskToken();
    for (size_t i = 0; i < load->pages.size(); ++i) {
        if (load->pages[i].data)
            StartDecode(load->pages[i], PageValue(request->id, i), token);
    }
    jobs->ReleaseTaskToken(token);
    request->state = IMAGELOAD_DECODING_ATLAS;
    if (!QueueJob(Skeleton_PageImagesDecodedJob, request->id, false, &token))
        request->state = IMAGELOAD_UNDECODABLE;
}

void Skeleton_FreeLoad(ImageLoadRequest* request, bool)
{
    // Also deletes the sprite if the load still holds it. The pointer is cleared so that the
    // request is not left with a dangling load.
    delete SkeletonLoad_Of(request);
    request->skeleton = nullptr;
}
