// The texture load manager: every load of a missing page, a group, or an image of sprite_add_ext is a request, a
// small state machine run at once on the main thread (synchronous) or queued and advanced one state per frame by
// Update (asynchronous), with file reads and image decoding moved to job workers.
//
// Page requests read the page's image (a group file "%s/%s_%d%s" or "%s_%d%s", an added group's file or buffer, or
// "texture_%d.zztex" for a page of no group; the save area before the program's folder), decode it on a worker
// when prefetching, and attach a GPU texture record to the row on the main thread. Group requests run the page
// requests of their pages and end when the group is loaded (and fetched, with prefetch), or failed. Image requests
// (ImageLoadRequest.h) are stepped here too.
//
// Threads: the request lists, states and counts are guarded by "TextureLoadMutex" (recursive). Workers take it
// only to find a request by id and store their results (data, pixels, sizes) and the next state, with atomic
// stores; they never touch rows, groups or textures. Everything else is the main thread's. A completion whose
// request is gone frees what it carries.
#pragma once

#include "core/MemoryManager.h"

#include <atomic>
#include <cstdint>

struct TexturePage;
class ImageLoadRequest;

// Decode kinds of a page request.
enum TextureDecodeKind : int32_t {
    DECODE_NONE = -1,
    DECODE_PNG = 1,
    DECODE_QOI = 2,
    DECODE_GIF = 3,
    DECODE_JPEG = 4,
    DECODE_ASTC = 5,
};

struct TextureGroupRequest {
    int32_t id;
    int32_t groupId;
    bool prefetch;     // also create the GPU memory of every page
    int32_t state = 0; // 0 .. 6
    bool cancelled = false;
    TextureGroupRequest* next = nullptr;
    TextureGroupRequest* previous = nullptr;
};

struct TexturePageRequest {
    int32_t id;
    int32_t pageId;
    bool prefetch;
    char* fileName = nullptr; // owned copy of the path read
    std::atomic<uint8_t*> data{nullptr};
    std::atomic<uint32_t> dataLength{0};
    std::atomic<uint8_t*> pixels{nullptr};
    std::atomic<int32_t> width{0}, height{0};
    int32_t decodeKind = DECODE_NONE;
    std::atomic<int32_t> state{0}; // 0 .. 13
    bool cancelled = false;
    TexturePage* row = nullptr;
    TexturePageRequest* next = nullptr;
    TexturePageRequest* previous = nullptr;

    ~TexturePageRequest();
};

class TextureLoadManager {
public:
    TextureLoadManager() = default;
    TextureLoadManager(const TextureLoadManager&) = delete;
    TextureLoadManager& operator=(const TextureLoadManager&) = delete;

    // --- groups
    // True when the group is usable (loaded, and fetched with prefetch) or its load was queued.
    bool LoadGroup(int32_t groupId, bool prefetch, bool async);
    // True when the group's pages were released.
    bool UnloadGroup(int32_t groupId);

    // Once per frame on the main thread, after the step and before the draw: one state of every queued request.
    void Update();

    // --- requests
    TexturePageRequest* NewPageRequest(int32_t pageId, bool prefetch);
    TextureGroupRequest* NewGroupRequest(int32_t groupId, bool prefetch);
    // Runs a request: one state with async (the first one queues it), to its end state without (it is never
    // queued, never waits on a worker, and its creator frees it). The page request answers true when it ended
    // with the page loaded or cancelled (its first step's answer when asynchronous); the group request false
    // when it ended in failure.
    bool StepRequest(TexturePageRequest* request, bool async);
    bool ProcessGroupRequest(TextureGroupRequest* request, bool async);
    void ProcessRequest(ImageLoadRequest* request, bool async);
    // Under the lock: the queued request of that id, or null.
    TexturePageRequest* FindPageRequest(int32_t id);
    ImageLoadRequest* FindRequest(int32_t id);
    // The first queued group request for the group (with its prefetch flag set, when asked): its id, or -1.
    int32_t FindGroupRequest(int32_t groupId, bool prefetch);
    // Whether a queued page request for the page has its prefetch flag set.
    bool HasPrefetchingPageRequest(int32_t pageId);
    void CancelGroupRequests(int32_t groupId, bool withPages);
    void CancelPageRequests(int32_t pageId, bool withGroup);
    // Every queued image request for the sprite learns that the sprite is gone.
    void CancelSpriteLoads(int32_t sprite);

    // --- completions (job workers)
    void OnPageFileRead(uint8_t* data, uint32_t length, int32_t requestId);
    void OnPageDecoded(uint8_t* pixels, int32_t width, int32_t height, int32_t requestId);

    // The game ends: every request dropped once no worker still holds one.
    void FreeAll();

    int32_t PageRequestCount() const { return m_pageCount; }
    int32_t GroupRequestCount() const { return m_groupCount; }
    int32_t ImageRequestCount() const { return m_imageCount; }

    bool autoload = true;     // implicit mode: pages drawn while missing are loaded
    bool async = true;        // loads run a state per frame
    int32_t defaultSprite = -1;
    Mutex lock{"TextureLoadMutex"};

private:
    // One state of a page request (the table of states in the .cpp).
    bool PageStep(TexturePageRequest* request, bool async);
    bool GroupStep(TextureGroupRequest* request, bool async);
    bool FindImage(TexturePageRequest* request, bool async);
    void DropPageRequest(TexturePageRequest* request);

    TexturePageRequest* m_pageHead = nullptr;
    TexturePageRequest* m_pageTail = nullptr;
    int32_t m_pageCount = 0;
    ImageLoadRequest* m_imageHead = nullptr;
    ImageLoadRequest* m_imageTail = nullptr;
    int32_t m_imageCount = 0;
    TextureGroupRequest* m_groupHead = nullptr;
    TextureGroupRequest* m_groupTail = nullptr;
    int32_t m_groupCount = 0;
    int32_t m_nextPageId = 0;
    int32_t m_nextGroupId = 0;
};

// The one manager, made at start-up after the job system (TextureLoadManager_Create); null before.
TextureLoadManager* TextureLoadManager_Get();
void TextureLoadManager_Create();
