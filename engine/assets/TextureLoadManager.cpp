/*
 * Loads texture pages, groups and images through requests that move through numbered states. On
 * first use an asynchronous request takes one step and joins its list, and
 * TextureLoadManager::Update then steps the lists until each request reaches its end state and is
 * deleted; a synchronous one runs to its end inside the call and is deleted by its maker. Workers
 * read files and decode images, then report by request id, storing their result and the next state
 * under the manager's lock, while textures are made in the steps. A finished page request
 * recomputes its group's flags, and group requests wait on those flags.
 */
#include "assets/TextureLoadManager.h"

#include "assets/Assets_Startup.h"
#include "assets/ImageLoadRequest.h"
#include "assets/Image_DecodeJob.h"
#include "assets/Image_Formats.h"
#include "assets/TextureGroups.h"
#include "assets/TexturePages.h"
#include "core/Console.h"
#include "core/JobManager.h"
#include "data/Buffer_Manager.h"
#include "data/LoadSave.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D_Texture.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// The mark put into a page row's failed field; TextureGroup_UpdateState tests it for nonzero.
constexpr uint32_t kAllBits = 0xFFFFFFFFu;
// PathOfPage writes up to this many bytes, so the buffer it is given must be at least this large.
// A longer path is cut short by snprintf.
constexpr int kPathBytes = 260;
constexpr int kLongPathBytes = 4096;
// How long the end of a game waits for workers still holding requests.
constexpr auto kWorkerGrace = std::chrono::seconds(10);

// Worker callbacks carry a request id and no manager, and reach it through this pointer.
TextureLoadManager* g_manager = nullptr;

// A prefetch from the bundle normally runs START, FIND, READING, DECODE, DECODING, CREATE_DECODED,
// LOADED, END; a plain load goes from READING to CREATE. In READING and DECODING a worker has the
// request's work, and a step does nothing. LOADED, CANCELLED and the three last values are
// outcomes, which Finish turns into END.
enum PageState : int32_t {
    PAGE_START = 0,
    PAGE_FIND = 1,
    PAGE_READING = 2,
    PAGE_DECODE = 3,
    PAGE_DECODING = 4,
    PAGE_CREATE = 5,
    PAGE_CREATE_DECODED = 6,
    PAGE_PREFETCH = 7,
    PAGE_LOADED = 8,
    PAGE_CANCELLED = 9,
    PAGE_END = 10,
    PAGE_NO_ROW = 11,
    PAGE_NO_DATA = 12,
    PAGE_UNDECODABLE = 13,
};

// START makes the page requests and WAIT watches the group's flags. LOADED, CANCELLED, GONE and
// FAILED are outcomes held for one step, which decides the answer before END.
enum GroupState : int32_t {
    GROUP_START = 0,
    GROUP_WAIT = 1,
    GROUP_LOADED = 2,
    GROUP_CANCELLED = 3,
    GROUP_END = 4,
    GROUP_GONE = 5,
    GROUP_FAILED = 6,
};

// After INT32_MAX the ids go on from 0, so they stay out of the negative range, where -1 means no
// request. The counter is a plain integer: call this with the manager's lock held.
int32_t NextId(int32_t* counter)
{
    const int32_t id = *counter;
    *counter = id == INT32_MAX ? 0 : id + 1;
    return id;
}

// --- the three lists

template <typename T>
void Append(T*& head, T*& tail, int32_t& count, T* item)
{
    // New requests go to the tail, so Update steps the oldest first. The item must not be in a
    // list already, since its links are overwritten.
    item->previous = tail;
    item->next = nullptr;
    (tail ? tail->next : head) = item;
    tail = item;
    ++count;
}

// Takes the item out without deleting it; that is left to the caller. The links are cleared, so a
// loop that unlinks while it walks has to save the next item beforehand.
template <typename T>
void Unlink(T*& head, T*& tail, int32_t& count, T* item)
{
    (item->previous ? item->previous->next : head) = item->next;
    (item->next ? item->next->previous : tail) = item->previous;
    item->next = item->previous = nullptr;
    --count;
}

// Holds the lock to the end of the block, early returns included. Scopes nest on one thread, as
// when OnPageFileRead calls FindPageRequest, so the mutex must allow its holder to take it again.
class LockScope {
public:
    explicit LockScope(Mutex& lock) : m_lock(lock) { m_lock.Lock(); }
    ~LockScope() { m_lock.Unlock(); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    Mutex& m_lock;
};

// --- work on the workers

struct FileRead {
    // The job owns this record and the path. It names the request by id, since the request may be
    // gone when the read ends.
    char* path;
    int32_t requestId;
};

void ReadFileJob(void* record)
{
    auto* read = static_cast<FileRead*>(record);
    uint32_t size = 0;
    uint8_t* data = LoadSave_ReadFile(read->path, &size);
    // OnPageFileRead takes the data over and stores or frees it, so it must not be freed here as
    // well. A failed read is reported too, or the request would stay in PAGE_READING.
    if (g_manager)
        g_manager->OnPageFileRead(data, size, read->requestId);
    else
        MemoryManager::Free(data);
    MemoryManager::Free(read->path);
    delete read;
}

// The bundle's file of that name, read on a worker; false when the read cannot be queued.
bool ReadBundleFileAsync(const char* name, int32_t requestId)
{
    char path[kLongPathBytes];
    JobManager* jobs = JobManager_Get();
    if (!jobs || LoadSave_BundlePath(path, sizeof path, name) != 0 || !path[0])
        return false;
    // The path is copied because the local array is gone by the time the worker runs.
    auto* read = new FileRead{MemoryManager::StrDup(path), requestId};
    if (jobs->AddJob(ReadFileJob, nullptr, read, -1, nullptr, 0, false) >= 0)
        return true;
    // The job was not taken, so ReadFileJob will not run to free these.
    MemoryManager::Free(read->path);
    delete read;
    return false;
}

// Called when a decode ends, with null pixels when it failed. The pixels pass to the manager, or
// are freed when there is none.
void PageDecoded(uint8_t* pixels, int32_t width, int32_t height, int64_t requestId, bool)
{
    if (g_manager)
        g_manager->OnPageDecoded(pixels, width, height, int32_t(requestId));
    else
        MemoryManager::Free(pixels);
}

// --- page request steps

using DecodeQueue = bool (*)(const uint8_t* data, uint32_t length, ImageDecodeCompletion completion, int64_t user,
                             int32_t taskToken, bool scale);

struct DecodeRow {
    ImageKind kind;
    TextureDecodeKind decode;
    DecodeQueue queue;
};

// StepDecode takes the first row of the image's kind. A null queue means there is no worker
// decode: the texture is made straight from the encoded data, as it also is for a kind without a
// row.
const DecodeRow kDecoders[] = {
    {IMAGE_PNG, DECODE_PNG, PNG_DecodeAsync},
    {IMAGE_QOI, DECODE_QOI, QOI_DecodeAsync},
    {IMAGE_GIF, DECODE_GIF, GIF_DecodeAsync},
    {IMAGE_JPEG, DECODE_JPEG, JPEG_DecodeAsync},
    {IMAGE_ASTC, DECODE_ASTC, nullptr},
};

// Compares with the row noted at PAGE_START, so a page whose row was replaced under the same id
// counts as gone. Steps look the row up again each time because it can change between them.
TexturePage* RowOf(const TexturePageRequest* request)
{
    TexturePage* row = GR_Texture_GetRow(request->pageId);
    return row && row == request->row ? row : nullptr;
}

// The same test by which TextureGroup_UpdateState decides whether a page is loaded.
bool HasOwnTexture(const TexturePage* row)
{
    return row->texture && !row->borrowed;
}

void FreeData(TexturePageRequest* request)
{
    // The pointer is taken out of the request before it is freed, so the destructor cannot free it
    // a second time.
    MemoryManager::Free(request->data.exchange(nullptr));
    request->dataLength = 0;
}

void FreePixels(TexturePageRequest* request)
{
    MemoryManager::Free(request->pixels.exchange(nullptr));
}

// The checks the creating states share; the next state, or -1 to go on.
int32_t CommonChecks(TexturePageRequest* request, bool freePixels)
{
    // A cancelled request is settled first, before its row is looked at, and gives up its memory
    // at once.
    if (request->cancelled) {
        FreeData(request);
        FreePixels(request);
        return PAGE_CANCELLED;
    }
    const TexturePage* row = RowOf(request);
    // The data is left in place here; the request's destructor frees it.
    if (!row)
        return PAGE_NO_ROW;
    // Something else gave the page a texture while this request was waiting, so the data is no
    // longer needed. Without decoded pixels, a prefetch still goes on to give that texture its GPU
    // memory.
    if (HasOwnTexture(row)) {
        FreeData(request);
        if (freePixels) {
            FreePixels(request);
            return PAGE_LOADED;
        }
        return request->prefetch ? PAGE_PREFETCH : PAGE_LOADED;
    }
    if (!request->data.load() || request->dataLength.load() == 0)
        return PAGE_NO_DATA;
    return -1;
}

// A record of the request's encoded data attached to its row; false (the data freed) when the data is of no kind
// a texture can be made from.
bool CreateRecord(TexturePageRequest* request)
{
    // Call this after CommonChecks: it relies on the data being there and on the row still
    // belonging to the request.
    uint8_t* data = request->data.load();
    const uint32_t length = request->dataLength.load();
    if (Texture_DebugLevel() > 0)
        g_DebugConsole.Output("Loaded texture - %s - %d(%08x)\n", request->fileName ? request->fileName : "",
                              int32_t(length), length);
    GR_PageInfo info{};
    GPUTexture* texture = GR_D3D_CreateTextureFromImage(data, length, &info, false);
    if (!texture) {
        FreeData(request);
        return false;
    }
    request->data = nullptr; // the record owns it now
    GR_Texture_Attach(RowOf(request), request->pageId, texture, info.width, info.height);
    return true;
}

int32_t StepDecode(TexturePageRequest* request)
{
    const int32_t checked = CommonChecks(request, false);
    if (checked >= 0)
        return checked;
    // The kind is judged from the bytes, not from the file's extension.
    const ImageKind kind = Image_KindOf(request->data.load(), request->dataLength.load());
    for (const DecodeRow& row : kDecoders) {
        if (row.kind != kind)
            continue;
        request->decodeKind = row.decode;
        // Leaves the decoding to the texture's creation.
        if (!row.queue)
            return PAGE_CREATE;
        // The state is set before the job may complete: the completion waits for the lock this step holds.
        request->state = PAGE_DECODING;
        // The worker reads the request's own data, which must stay in place until PageDecoded
        // reports. If the job is refused, PAGE_CREATE replaces the state set above and the load
        // goes on without a worker.
        if (row.queue(request->data.load(), request->dataLength.load(), PageDecoded, request->id, -1, true))
            return PAGE_DECODING;
        return PAGE_CREATE;
    }
    return PAGE_CREATE;
}

// Makes the record from the encoded data. A plain load is finished then, while a prefetch takes
// one more step to get its GPU memory.
int32_t StepCreate(TexturePageRequest* request)
{
    const int32_t checked = CommonChecks(request, false);
    if (checked >= 0)
        return checked;
    if (!CreateRecord(request))
        return PAGE_NO_DATA;
    return request->prefetch ? PAGE_PREFETCH : PAGE_LOADED;
}

// Needs both forms of the image: the texture record keeps the encoded data, and the decoded pixels
// fill its GPU memory. That is why the data is kept through the decode, and why PAGE_PREFETCH is
// skipped afterwards.
int32_t StepCreateDecoded(TexturePageRequest* request)
{
    const int32_t checked = CommonChecks(request, true);
    if (checked >= 0)
        return checked;
    if (!CreateRecord(request)) {
        FreePixels(request);
        return PAGE_NO_DATA;
    }
    const TexturePage* row = RowOf(request);
    // Taken out of the request so that the free below is the only one.
    uint8_t* pixels = request->pixels.exchange(nullptr);
    GR_D3D_PrefetchTextureWithPixels(row->texture, pixels, request->width.load(), request->height.load());
    MemoryManager::Free(pixels);
    return PAGE_LOADED;
}

int32_t StepPrefetch(TexturePageRequest* request)
{
    if (request->cancelled)
        return PAGE_CANCELLED;
    // If the row has gone there is nothing to prefetch. The state still becomes PAGE_LOADED, but
    // Finish then answers false because it finds no row.
    if (const TexturePage* row = RowOf(request); row && HasOwnTexture(row))
        GR_D3D_PrefetchTexture(row->texture);
    return PAGE_LOADED;
}

// The end of a request: its group's state follows its page; a page that could not be had is marked failed.
bool Finish(TexturePageRequest* request)
{
    const int32_t state = request->state.load();
    TexturePage* row = RowOf(request);
    // Must come before the group update, which reads this mark. A cancelled page is not marked, as
    // its image was not found wanting.
    if (row && (state == PAGE_NO_DATA || state == PAGE_UNDECODABLE))
        row->failed = kAllBits;
    // A page outside any group has a negative group, which TextureGroup_UpdateState ignores.
    if (row)
        TextureGroup_UpdateState(row->group);
    request->state = PAGE_END;
    // A cancelled request counts as a success as long as the page's row is still there.
    return row && (state == PAGE_LOADED || state == PAGE_CANCELLED);
}

// --- finding a page's image

// The path of a page's file, or false when an added group's page is given as a buffer (copied into data).
bool PathOfPage(const TexturePage* row, int32_t pageId, char* path, TexturePageRequest* request)
{
    const TextureGroup* group = TextureGroup_Get(row->group);
    if (group && group->type == TEXTUREGROUP_ADDED) {
        // The page's place in textures is also its place in fileNames and buffers. If the page is
        // not listed, i ends at the size of textures.
        size_t i = 0;
        while (i < group->textures.size() && group->textures[i] != pageId)
            ++i;
        if (i < group->fileNames.size() && !group->fileNames[i].empty()) {
            std::snprintf(path, kPathBytes, "%s", group->fileNames[i].c_str());
            return true;
        }
        // The file name was missing or empty, so the image is looked for in the buffer at the same
        // place.
        const IBuffer* buffer = i < group->buffers.size() ? Buffer_Get(group->buffers[i]) : nullptr;
        if (buffer && buffer->m_size > 0) {
            // A copy, because the request frees its data or hands it to the texture, while the
            // buffer stays with its owner and may change or go before the request is done.
            auto* copy = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(buffer->m_size), __FILE__, __LINE__, false));
            if (copy) {
                std::memcpy(copy, buffer->m_data, size_t(buffer->m_size));
                request->data = copy;
                request->dataLength = uint32_t(buffer->m_size);
            }
        }
        // Also reached when there is no usable buffer; the request's data is then still empty, and
        // FindImage reports the failure.
        return false;
    }
    // Directory "ui", name "menu", index 2 and extension ".png" give "ui/menu_2.png", or
    // "menu_2.png" without a directory. A page without a group is found by its data file index: 7
    // gives "texture_7.zztex".
    if (group && !group->directory.empty())
        std::snprintf(path, kPathBytes, "%s/%s_%u%s", group->directory.c_str(), group->name.c_str(), row->indexInGroup,
                      group->extension.c_str());
    else if (group)
        std::snprintf(path, kPathBytes, "%s_%u%s", group->name.c_str(), row->indexInGroup, group->extension.c_str());
    else
        std::snprintf(path, kPathBytes, "texture_%d.zztex", row->dataFileIndex);
    return true;
}

} // namespace

// Frees whatever the request still holds. Data handed to a texture must have been set to null
// before, as CreateRecord does.
TexturePageRequest::~TexturePageRequest()
{
    MemoryManager::Free(fileName);
    MemoryManager::Free(data.load());
    MemoryManager::Free(pixels.load());
}

// The request is in no list yet: StepRequest links it on its first asynchronous step, after which
// Update deletes it. For a synchronous load the caller deletes it.
TexturePageRequest* TextureLoadManager::NewPageRequest(int32_t pageId, bool prefetch)
{
    auto* request = new TexturePageRequest();
    LockScope hold(lock);
    request->id = NextId(&m_nextPageId);
    request->pageId = pageId;
    request->prefetch = prefetch;
    return request;
}

// Ownership goes as for page requests: to the list after an asynchronous ProcessGroupRequest,
// otherwise it stays with the caller.
TextureGroupRequest* TextureLoadManager::NewGroupRequest(int32_t groupId, bool prefetch)
{
    LockScope hold(lock);
    return new TextureGroupRequest{NextId(&m_nextGroupId), groupId, prefetch};
}

// Gets the encoded image, or starts a read for it, and sets the next state. False means no image
// could be had, which PageStep turns into PAGE_NO_DATA.
bool TextureLoadManager::FindImage(TexturePageRequest* request, bool async)
{
    const TexturePage* row = RowOf(request);
    char path[kPathBytes] = {};
    if (PathOfPage(row, request->pageId, path, request)) {
        request->fileName = MemoryManager::StrDup(path);
        uint8_t* data = nullptr;
        uint32_t length = 0;
        // A file in the save area takes the place of the bundle's file of the same name. It is
        // read here and now, even for an asynchronous request.
        if (GetSavePrePend()[0] && LoadSave_SaveFileExists(path)) {
            data = LoadSave_ReadSaveFile(path, &length);
        } else if (async) {
            if (!ReadBundleFileAsync(path, request->id))
                return false;
            // Setting this after the job is queued is sound because the caller holds the lock:
            // OnPageFileRead has to wait for it and so cannot have its state overwritten.
            request->state = PAGE_READING;
            return true;
        } else {
            data = LoadSave_ReadBundleFile(path, &length);
        }
        request->data = data;
        request->dataLength = length;
    }
    // Data copied from a buffer by PathOfPage meets the same test as data read from a file.
    if (!request->data.load() || request->dataLength.load() == 0) {
        FreeData(request);
        return false;
    }
    // A synchronous prefetch skips the worker decode and goes through PAGE_CREATE to
    // PAGE_PREFETCH, so it has no worker to wait for.
    request->state = async && request->prefetch ? PAGE_DECODE : PAGE_CREATE;
    return true;
}

// Makes one move from state to state; the caller holds the lock. The answer is true until the
// outcome is known, and Finish then gives the real one.
bool TextureLoadManager::PageStep(TexturePageRequest* request, bool async)
{
    switch (request->state.load()) {
    case PAGE_START:
        // Notes the row that RowOf compares with in later steps.
        request->row = GR_Texture_GetRow(request->pageId);
        request->state = request->row ? PAGE_FIND : PAGE_NO_ROW;
        return true;
    case PAGE_FIND: {
        const TexturePage* row = RowOf(request);
        // The order decides between cases that hold together: a cancelled request ends as
        // cancelled even if its page already has a texture, and an existing texture saves looking
        // for the file.
        if (request->cancelled)
            request->state = PAGE_CANCELLED;
        else if (!row)
            request->state = PAGE_NO_ROW;
        else if (HasOwnTexture(row))
            request->state = request->prefetch ? PAGE_PREFETCH : PAGE_LOADED;
        else if (!FindImage(request, async))
            request->state = PAGE_NO_DATA;
        return true;
    }
    case PAGE_DECODE:
        request->state = StepDecode(request);
        return true;
    case PAGE_CREATE:
        request->state = StepCreate(request);
        return true;
    case PAGE_CREATE_DECODED:
        request->state = StepCreateDecoded(request);
        return true;
    case PAGE_PREFETCH:
        request->state = StepPrefetch(request);
        return true;
    case PAGE_LOADED:
    case PAGE_CANCELLED:
    case PAGE_NO_ROW:
    case PAGE_NO_DATA:
    case PAGE_UNDECODABLE:
        return Finish(request);
    default: // waiting for a worker, or at its end
        return true;
    }
}

bool TextureLoadManager::StepRequest(TexturePageRequest* request, bool asynchronous)
{
    LockScope hold(lock);
    if (asynchronous) {
        // Read before the step, which leaves PAGE_START. This way a request is linked once,
        // however often it is stepped.
        const bool first = request->state.load() == PAGE_START;
        const bool answer = PageStep(request, true);
        if (first)
            Append(m_pageHead, m_pageTail, m_pageCount, request);
        return answer;
    }
    bool answer = true;
    // Ends because the synchronous path does not enter PAGE_READING or PAGE_DECODING, where a step
    // changes nothing and this loop would spin with the lock held.
    while (request->state.load() != PAGE_END)
        answer = PageStep(request, false);
    return answer;
}

// Makes one move of a group request under the lock held by the caller. False comes from the steps
// that close a group that is gone or has failed.
bool TextureLoadManager::GroupStep(TextureGroupRequest* request, bool asynchronous)
{
    const TextureGroup* group = TextureGroup_Get(request->groupId);
    switch (request->state) {
    case GROUP_START:
        if (!group) {
            request->state = GROUP_GONE;
            return true;
        }
        // Walks a copy, so the loop does not depend on the group's own list staying unchanged
        // while the pages are stepped.
        for (int32_t page : std::vector<int32_t>(group->textures)) {
            if (!GR_Texture_GetRow(page))
                continue;
            TexturePageRequest* pageRequest = NewPageRequest(page, request->prefetch);
            // Synchronously the page is finished on return and deleted below. Asynchronously it
            // has joined the page list, which owns it from now on.
            StepRequest(pageRequest, asynchronous);
            if (!asynchronous)
                delete pageRequest;
        }
        request->state = GROUP_WAIT;
        return true;
    case GROUP_WAIT:
        // A group without pages has no page request to recompute its state.
        TextureGroup_UpdateState(request->groupId);
        // The order is the priority: a cancelled request ends as cancelled even if its group has
        // just loaded, and one failed page ends the wait without the others.
        if (request->cancelled)
            request->state = GROUP_CANCELLED;
        else if (!group)
            request->state = GROUP_GONE;
        else if (group->failed)
            request->state = GROUP_FAILED;
        else if (group->loaded && (!request->prefetch || group->fetched))
            request->state = GROUP_LOADED;
        return true;
    case GROUP_LOADED:
    case GROUP_CANCELLED:
        request->state = GROUP_END;
        return true;
    case GROUP_GONE:
    case GROUP_FAILED:
        request->state = GROUP_END;
        return false;
    default:
        return true;
    }
}

bool TextureLoadManager::ProcessGroupRequest(TextureGroupRequest* request, bool asynchronous)
{
    LockScope hold(lock);
    if (asynchronous) {
        const bool first = request->state == GROUP_START;
        const bool answer = GroupStep(request, true);
        if (first)
            Append(m_groupHead, m_groupTail, m_groupCount, request);
        return answer;
    }
    bool answer = true;
    // A group that loads takes three turns: START to WAIT, WAIT to LOADED, LOADED to END. The
    // pages are finished during the first.
    while (request->state != GROUP_END) {
        const int32_t before = request->state;
        answer = GroupStep(request, false);
        // Run at once, a group that can neither load nor fail (its pages have no GPU memory to make) ends here.
        if (request->state == before) {
            request->state = GROUP_END;
            answer = false;
        }
    }
    return answer;
}

void TextureLoadManager::ProcessRequest(ImageLoadRequest* request, bool)
{
    LockScope hold(lock);
    // Noted before Step, which may change the state. A request that ends in its first step is
    // still linked, and Update removes it.
    const bool first = request->state.load() == IMAGELOAD_QUEUED;
    request->Step();
    if (first)
        Append(m_imageHead, m_imageTail, m_imageCount, request);
}

// Pages go before groups, so a group sees the flags its pages have just set. The lock is released
// between the lists, which lets waiting workers deliver.
void TextureLoadManager::Update()
{
    {
        LockScope hold(lock);
        // The next request is saved first because this one may be deleted in the loop.
        for (TexturePageRequest *request = m_pageHead, *next; request; request = next) {
            next = request->next;
            PageStep(request, true);
            if (request->state.load() == PAGE_END)
                DropPageRequest(request);
        }
    }
    {
        LockScope hold(lock);
        for (ImageLoadRequest *request = m_imageHead, *next; request; request = next) {
            next = request->next;
            request->Step();
            if (request->state.load() == IMAGELOAD_END) {
                Unlink(m_imageHead, m_imageTail, m_imageCount, request);
                delete request;
            }
        }
    }
    LockScope hold(lock);
    for (TextureGroupRequest *request = m_groupHead, *next; request; request = next) {
        next = request->next;
        // Page requests made by this step have already taken their first step and go on at the
        // next Update.
        GroupStep(request, true);
        if (request->state == GROUP_END) {
            Unlink(m_groupHead, m_groupTail, m_groupCount, request);
            delete request;
        }
    }
}

void TextureLoadManager::DropPageRequest(TexturePageRequest* request)
{
    Unlink(m_pageHead, m_pageTail, m_pageCount, request);
    delete request;
}

// The pointer is good only while the caller itself holds the lock, since Update may delete the
// request once it is free.
TexturePageRequest* TextureLoadManager::FindPageRequest(int32_t id)
{
    LockScope hold(lock);
    for (TexturePageRequest* request = m_pageHead; request; request = request->next) {
        if (request->id == id)
            return request;
    }
    return nullptr;
}

ImageLoadRequest* TextureLoadManager::FindRequest(int32_t id)
{
    LockScope hold(lock);
    for (ImageLoadRequest* request = m_imageHead; request; request = request->next) {
        if (request->id == id)
            return request;
    }
    return nullptr;
}

int32_t TextureLoadManager::FindGroupRequest(int32_t groupId, bool prefetch)
{
    LockScope hold(lock);
    for (TextureGroupRequest* request = m_groupHead; request; request = request->next) {
        // Asked for a prefetch, a plain load does not count: with only a plain request queued the
        // answer is -1, and LoadGroup starts a second one that prefetches.
        if (request->groupId == groupId && (!prefetch || request->prefetch))
            return request->id;
    }
    return -1;
}

bool TextureLoadManager::HasPrefetchingPageRequest(int32_t pageId)
{
    LockScope hold(lock);
    for (TexturePageRequest* request = m_pageHead; request; request = request->next) {
        if (request->pageId == pageId && request->prefetch)
            return true;
    }
    return false;
}

// Only marks the requests; they stay in their lists until a later step sees the mark, because a
// worker may still be using a page's data.
void TextureLoadManager::CancelGroupRequests(int32_t groupId, bool withPages)
{
    LockScope hold(lock);
    for (TextureGroupRequest* request = m_groupHead; request; request = request->next) {
        if (request->groupId == groupId)
            request->cancelled = true;
    }
    // The group must still be in the table for its pages to be found, so call this before its row
    // is cleared.
    const TextureGroup* group = TextureGroup_Get(groupId);
    if (!withPages || !group)
        return;
    for (TexturePageRequest* request = m_pageHead; request; request = request->next) {
        for (int32_t page : group->textures) {
            if (request->pageId == page)
                request->cancelled = true;
        }
    }
}

// With withGroup the requests of the page's group are cancelled too, but those of the group's
// other pages go on.
void TextureLoadManager::CancelPageRequests(int32_t pageId, bool withGroup)
{
    LockScope hold(lock);
    for (TexturePageRequest* request = m_pageHead; request; request = request->next) {
        if (request->pageId == pageId)
            request->cancelled = true;
    }
    const TexturePage* row = GR_Texture_GetRow(pageId);
    if (!withGroup || !row || row->group < 0)
        return;
    for (TextureGroupRequest* request = m_groupHead; request; request = request->next) {
        if (request->groupId == row->group)
            request->cancelled = true;
    }
}

void TextureLoadManager::CancelSpriteLoads(int32_t sprite)
{
    LockScope hold(lock);
    for (ImageLoadRequest* request = m_imageHead; request; request = request->next) {
        // Marks the request and leaves it in the list; Update goes on stepping it to its end.
        if (request->sprite == sprite)
            request->spriteGone = true;
    }
}

// Runs on a worker and takes over the data. It just stores the result and the next state; the
// texture is made in a later step.
void TextureLoadManager::OnPageFileRead(uint8_t* data, uint32_t length, int32_t requestId)
{
    LockScope hold(lock);
    TexturePageRequest* request = FindPageRequest(requestId);
    // The request may have been dropped while the file was read, and then the data has no other
    // owner. A failed or empty read moves a living request to PAGE_NO_DATA, and Finish marks the
    // page as failed.
    if (!request || !data || length == 0) {
        MemoryManager::Free(data);
        if (request)
            request->state = PAGE_NO_DATA;
        return;
    }
    request->data = data;
    request->dataLength = length;
    request->state = request->prefetch ? PAGE_DECODE : PAGE_CREATE;
}

// The counterpart of OnPageFileRead for decodes: the pixels are kept for StepCreateDecoded, or
// freed when the request is gone.
void TextureLoadManager::OnPageDecoded(uint8_t* pixels, int32_t width, int32_t height, int32_t requestId)
{
    LockScope hold(lock);
    TexturePageRequest* request = FindPageRequest(requestId);
    if (!request) {
        MemoryManager::Free(pixels);
        return;
    }
    if (!pixels) {
        // Finish marks the page as failed for this state; the encoded data goes with the request.
        request->state = PAGE_UNDECODABLE;
        return;
    }
    request->pixels = pixels;
    request->width = width;
    request->height = height;
    request->state = PAGE_CREATE_DECODED;
}

// True means the group is already as wanted or, asynchronously, that a request was started, not
// that the load is done. False with a known group can mean that a fitting request is already under
// way.
bool TextureLoadManager::LoadGroup(int32_t groupId, bool prefetch, bool asynchronous)
{
    const TextureGroup* group = TextureGroup_Get(groupId);
    if (!group) {
        g_DebugConsole.Output("TextureLoadManager::LoadGroup(): Texture group with index %d not found\n", groupId);
        return false;
    }
    if (group->type == TEXTUREGROUP_DEFAULT) {
        g_DebugConsole.Output("TextureLoadManager::LoadGroup(): Only dynamic groups can be loaded with "
                              "texturegroup_load() - \"%s\" is of type Default\n",
                              group->name.c_str());
        return true;
    }
    if (group->loaded && (!prefetch || group->fetched))
        return true;
    if (FindGroupRequest(groupId, prefetch) >= 0)
        return false;
    TextureGroupRequest* request = NewGroupRequest(groupId, prefetch);
    const bool answer = ProcessGroupRequest(request, asynchronous);
    if (asynchronous)
        return answer;
    delete request;
    // The group is looked up afresh and judged by its flags, so the answer tells what was reached
    // and not how the last step ended.
    group = TextureGroup_Get(groupId);
    return group && group->loaded && (!prefetch || group->fetched);
}

bool TextureLoadManager::UnloadGroup(int32_t groupId)
{
    const TextureGroup* group = TextureGroup_Get(groupId);
    if (!group) {
        g_DebugConsole.Output("TextureLoadManager::UnloadGroup(): Texture group with index %d not found\n", groupId);
        return false;
    }
    if (group->type == TEXTUREGROUP_DEFAULT) {
        g_DebugConsole.Output("TextureLoadManager::UnloadGroup(): Texture group %s is in WAD and can't be unloaded\n",
                              group->name.c_str());
        return false;
    }
    // Comes first, so that a request still under way does not give a page its texture back after
    // the unload.
    CancelGroupRequests(groupId, true);
    GR_Batch_Flush();
    for (int32_t page : group->textures) {
        if (GR_Texture_GetRow(page))
            GR_Texture_Unload(page);
    }
    // Clears loaded and fetched now that the pages are gone, so that a later LoadGroup does not
    // take the group as loaded.
    TextureGroup_UpdateState(groupId);
    return true;
}

void TextureLoadManager::FreeAll()
{
    // Workers may still hold a request's data (a read or a decode under way): they are waited for.
    const auto deadline = std::chrono::steady_clock::now() + kWorkerGrace;
    // Looks again about every millisecond, releasing the lock in between; workers need it to
    // report and so to take their requests out of the held states.
    for (;;) {
        bool held = false;
        {
            LockScope hold(lock);
            for (TexturePageRequest* request = m_pageHead; request && !held; request = request->next)
                held = request->state.load() == PAGE_READING || request->state.load() == PAGE_DECODING;
        }
        if (!held || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    LockScope hold(lock);
    while (TexturePageRequest* request = m_pageHead) {
        const bool held = request->state.load() == PAGE_READING || request->state.load() == PAGE_DECODING;
        // Unlinked even when it is not deleted, so a late report finds no request by its id and
        // frees what it brought.
        Unlink(m_pageHead, m_pageTail, m_pageCount, request);
        // A worker past the grace still reads the request's data: the request is left to it.
        if (!held)
            delete request;
    }
    while (ImageLoadRequest* request = m_imageHead) {
        Unlink(m_imageHead, m_imageTail, m_imageCount, request);
        delete request;
    }
    while (TextureGroupRequest* request = m_groupHead) {
        Unlink(m_groupHead, m_groupTail, m_groupCount, request);
        delete request;
    }
}

// Null until TextureLoadManager_Create has run, so callers have to test it.
TextureLoadManager* TextureLoadManager_Get()
{
    return g_manager;
}

// A second call keeps the existing manager with its lists and counters.
void TextureLoadManager_Create()
{
    if (!g_manager)
        g_manager = new TextureLoadManager();
}

void TextureLoadManager_Update()
{
    if (g_manager)
        g_manager->Update();
}
