#include "data/Async_Requests.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/Buffer_Manager.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int32_t kFirstDelivered = ASYNC_IMAGE_LOADED;
constexpr int32_t kLastDelivered = ASYNC_AUDIO_PLAYBACK_ENDED;

struct AsyncQueue {
    HTTP_REQ_CONTEXT* head = nullptr;
    HTTP_REQ_CONTEXT* tail = nullptr; // appending stays constant-time however many events wait
    int32_t nextId = 0;
    int32_t asyncLoad = -1;
    AsyncHooks hooks{};
};

AsyncQueue g_queue;

Mutex& HttpMutex()
{
    static Mutex lock("HttpMutex");
    return lock;
}

// One bit a subtype from kFirstDelivered to kLastDelivered: all but 65 and the four raised directly, 76 to 79.
constexpr uint32_t kDeliveredSubtypes = ((1u << (kLastDelivered - kFirstDelivered + 1)) - 1) &
                                        ~(1u << (65 - kFirstDelivered)) &
                                        ~(0xFu << (OTHER_BROADCAST_MESSAGE - kFirstDelivered));

bool IsDeliveredSubtype(int32_t subtype)
{
    const uint32_t bit = uint32_t(subtype) - uint32_t(kFirstDelivered);
    return bit <= uint32_t(kLastDelivered - kFirstDelivered) && (kDeliveredSubtypes >> bit & 1u);
}

// A delivered subtype's event reaches the room's sequences, then the instances.
inline void PerformEvent(int32_t subtype)
{
    if (!IsDeliveredSubtype(subtype))
        return;
    if (g_queue.hooks.sequenceEvent)
        g_queue.hooks.sequenceEvent(subtype);
    if (g_queue.hooks.instanceEvent)
        g_queue.hooks.instanceEvent(subtype);
}

void Unlink(HTTP_REQ_CONTEXT* context)
{
    HTTP_REQ_CONTEXT* previous = nullptr;
    HTTP_REQ_CONTEXT** link = &g_queue.head;
    while (*link && *link != context) {
        previous = *link;
        link = &(*link)->m_pNext;
    }
    if (*link) {
        *link = context->m_pNext;
        if (g_queue.tail == context)
            g_queue.tail = previous;
    }
    context->m_pNext = nullptr;
}

// Links the context at the head, or at the tail with append; "HttpMutex" is held.
void Link(HTTP_REQ_CONTEXT* context, bool append)
{
    if (append && g_queue.tail) {
        g_queue.tail->m_pNext = context;
        g_queue.tail = context;
    } else {
        context->m_pNext = g_queue.head;
        g_queue.head = context;
        if (!g_queue.tail)
            g_queue.tail = context;
    }
}

int32_t PostedProcess(HTTP_REQ_CONTEXT* context, void*, int32_t* mapId);

// A map published as `async_load` while its event runs; destroyed afterwards, also when a script error unwinds. A
// posted event's header map, which nothing reads after the event, goes with it under the same lock.
class PublishedMap {
public:
    explicit PublishedMap(HTTP_REQ_CONTEXT* headerOf = nullptr) : m_headerOf(headerOf) { g_queue.asyncLoad = -1; }
    ~PublishedMap()
    {
        if (m_headerOf && m_headerOf->m_headerMap >= 0) {
            DestroyDsMapAndReserved(g_queue.asyncLoad, m_headerOf->m_headerMap);
            m_headerOf->m_headerMap = -1;
        } else if (g_queue.asyncLoad >= 0) {
            DestroyDsMap(g_queue.asyncLoad, false);
        }
        g_queue.asyncLoad = -1;
    }
    PublishedMap(const PublishedMap&) = delete;
    PublishedMap& operator=(const PublishedMap&) = delete;

private:
    HTTP_REQ_CONTEXT* m_headerOf;
};

void SendProgress(HTTP_REQ_CONTEXT* context)
{
    PublishedMap published;
    g_queue.asyncLoad = DsMap_CreateFromPairs(5, "id", double(context->m_id), nullptr, "status", 1.0, nullptr, "url",
                                              0.0, context->m_pName, "contentLength",
                                              double(context->m_contentLength), nullptr, "sizeDownloaded",
                                              double(context->m_dataLength), nullptr);
    Async_PerformEvent(ASYNC_HTTP);
}

// The context is out of the queue; it is cleaned up and deleted also when a script error unwinds its event.
void Deliver(HTTP_REQ_CONTEXT* context)
{
    struct Release {
        HTTP_REQ_CONTEXT* context;
        ~Release()
        {
            if (context->m_cleanup)
                context->m_cleanup(context);
            delete context;
        }
    } release{context};
    PublishedMap published(context->m_process == PostedProcess ? context : nullptr);
    if (!context->m_process)
        return;
    int32_t subtype = context->m_process(context, context->m_pUserData, &g_queue.asyncLoad);
    if (subtype >= kFirstDelivered)
        Async_PerformEvent(subtype);
}

// --- events posted by the helpers

void PostedCleanup(HTTP_REQ_CONTEXT* context);

// A posted event's context with its record. A busy connection posts an event a message, so their blocks are kept
// for the next posts on a list of their own, which "HttpMutex" guards: every post, delivery and release holds it.
struct PostedContext final : HTTP_REQ_CONTEXT {
    using HTTP_REQ_CONTEXT::LocksHeld;
    PostedContext(int32_t map, int32_t buffer, int32_t type)
        : HTTP_REQ_CONTEXT(nullptr, 0, PostedProcess, PostedCleanup, nullptr, true), mapId(map), bufferId(buffer),
          subtype(type)
    {
    }
    // What the general constructor sets, finished at once, with the header map's id claimed by the caller;
    // "HttpMutex" and "DsMutex" are held.
    PostedContext(LocksHeld held, int32_t map, int32_t headerMap, int32_t buffer, int32_t type)
        : HTTP_REQ_CONTEXT(held), mapId(map), bufferId(buffer), subtype(type)
    {
        m_process = PostedProcess;
        m_cleanup = PostedCleanup;
        m_contentLength = -1;
        m_status = ASYNC_STATUS_FINISHED;
        m_queued = 1;
        Link(this, true);
        m_id = g_queue.nextId++;
        m_httpStatus = 200;
        m_headerMap = headerMap;
    }
    static void* operator new(size_t size);
    static void operator delete(void* block);

    int32_t mapId;
    int32_t bufferId; // -1 none
    int32_t subtype;
    // The map's block when it was posted with it, only ever fetched into the cache ahead of the delivery (a
    // prefetch of a block gone since does no harm).
    const CDS_Map* mapBlock = nullptr;
};

struct KeptBlocks {
    static constexpr int32_t kMost = 1024;
    void* head = nullptr; // linked through each block's first word
    int32_t count = 0;
};
KeptBlocks g_keptContexts;

void* PostedContext::operator new(size_t size)
{
    if (void* block = g_keptContexts.head) {
        g_keptContexts.head = *static_cast<void**>(block);
        --g_keptContexts.count;
        return block;
    }
    return ::operator new(size);
}

void PostedContext::operator delete(void* block)
{
    if (g_keptContexts.count == KeptBlocks::kMost) {
        ::operator delete(block);
        return;
    }
    *static_cast<void**>(block) = g_keptContexts.head;
    g_keptContexts.head = block;
    ++g_keptContexts.count;
}

int32_t PostedProcess(HTTP_REQ_CONTEXT* context, void*, int32_t* mapId)
{
    auto* posted = static_cast<PostedContext*>(context);
    *mapId = posted->mapId;
    return posted->subtype;
}

void PostedCleanup(HTTP_REQ_CONTEXT* context)
{
    auto* posted = static_cast<PostedContext*>(context);
    if (posted->bufferId >= 0)
        Buffer_Delete(posted->bufferId);
}

// A posted event straight from its record, without the general callbacks: its map as `async_load`, then the
// maps, the buffer and the block let go in the general order, also when a script error unwinds the event.
void DeliverPosted(PostedContext* posted)
{
    struct Release {
        PostedContext* posted;
        ~Release()
        {
            if (posted->bufferId >= 0)
                Buffer_Delete(posted->bufferId);
            delete posted;
        }
    } release{posted};
    PublishedMap published(posted);
    g_queue.asyncLoad = posted->mapId;
    PerformEvent(posted->subtype);
}

void Post(int32_t mapId, int32_t bufferId, int32_t subtype)
{
    HttpMutexScope lock;
    auto* context = new PostedContext(mapId, bufferId, subtype);
    context->m_status = ASYNC_STATUS_FINISHED;
}

} // namespace

// --- HTTP_REQ_CONTEXT

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* name, int32_t bufferSize, AsyncProcessCallback process,
                                   AsyncCleanupCallback cleanup, void* userData, bool append)
{
    HttpMutexScope lock;
    if (bufferSize > 0) {
        m_pData = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(bufferSize), __FILE__, __LINE__, false));
        if (m_pData)
            std::memset(m_pData, 0xFF, size_t(bufferSize));
    }
    m_bufferSize = bufferSize;
    m_contentLength = -1;
    m_status = ASYNC_STATUS_PENDING;
    m_queued = 1;
    Link(this, append);
    m_pUserData = userData;
    m_process = process;
    m_cleanup = cleanup;
    m_pName = name ? MemoryManager::StrDup(name) : nullptr;
    m_id = g_queue.nextId++;
    m_httpStatus = 200;
    m_headerMap = DsMap_Reserve();
}

void HTTP_REQ_CONTEXT::ReleaseHeld()
{
    HttpMutexScope lock;
    MemoryManager::Free(m_pData);
    m_pData = nullptr;
    MemoryManager::Free(m_pName);
    m_pName = nullptr;
    if (m_headerMap >= 0) {
        DsMap_Destroy(m_headerMap);
        m_headerMap = -1;
    }
}

void HTTP_REQ_CONTEXT::SetResponseHeaders(const char* text)
{
    if (m_headerMap < 0 || !DsMap_Get(m_headerMap)) {
        g_ReleaseConsole.Output("Unable to find ResponseHeaders map\n");
        return;
    }
    std::string_view rest(text ? text : "");
    while (!rest.empty()) {
        size_t end = rest.find_first_of("\r\n");
        std::string_view line = rest.substr(0, end);
        size_t separator = line.find(": ");
        if (separator != std::string_view::npos) {
            std::string key(line.substr(0, separator));
            std::string value(line.substr(separator + 2));
            DsMap_AddString(m_headerMap, key.c_str(), value.c_str());
        }
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
}

// --- "HttpMutex"

void HttpMutex_Lock()
{
    HttpMutex().Lock();
}

void HttpMutex_Unlock()
{
    HttpMutex().Unlock();
}

// --- posting

void Async_PostMapEvent(int32_t mapId, int32_t subtype)
{
    Post(mapId, -1, subtype);
}

void Async_PostBufferEvent(int32_t mapId, int32_t bufferId, int32_t subtype)
{
    Post(mapId, bufferId, subtype);
}

void Async_PostBufferEvents(CDS_Map* const* maps, const int32_t* bufferIds, int32_t count, int32_t subtype)
{
    HttpMutexScope lock;
    DsMutexScope dsLock;
    DsIdTable<CDS_Map>& table = g_DsTables.maps;
    // Each event takes two map ids in turn, its own and its header's: usually a run of free ids taken at once.
    if (int32_t id = table.ClaimRun(2 * int64_t(count)); id >= 0) {
        for (int32_t i = 0; i < count; ++i, id += 2) {
            table.slots[id] = maps[i];
            table.slots[id + 1] = DsMap_UnbuiltMark();
            auto* posted = new PostedContext(PostedContext::LocksHeld{}, id, id + 1, bufferIds[i], subtype);
            posted->mapBlock = maps[i];
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t mapId = table.Claim(maps[i]);
        if (mapId < 0)
            delete maps[i];
        const int32_t headerMap = table.Claim(DsMap_UnbuiltMark());
        new PostedContext(PostedContext::LocksHeld{}, mapId, headerMap, bufferIds[i], subtype);
    }
}

// --- the poll

void Async_ProcessRequests()
{
    if (g_queue.hooks.reapHttp)
        g_queue.hooks.reapHttp();
    HttpMutexScope lock;
    if (g_queue.hooks.runOverlayCalls)
        g_queue.hooks.runOverlayCalls();
    HTTP_REQ_CONTEXT* context = g_queue.head;
    while (context) {
        // A posted event is finished from its posting and never polled: the usual head of the queue goes at once.
        if (context->m_process == PostedProcess && context == g_queue.head) {
            g_queue.head = context->m_pNext;
            if (!g_queue.head)
                g_queue.tail = nullptr;
            context->m_pNext = nullptr;
            DeliverPosted(static_cast<PostedContext*>(context));
            context = g_queue.head;
            continue;
        }
        if (context->m_queued) {
            if (context->m_poll)
                context->m_poll(context);
            if (context->m_status == ASYNC_STATUS_IN_PROGRESS && context->m_process) {
                SendProgress(context);
            } else if (context->m_status == ASYNC_STATUS_FINISHED) {
                Unlink(context);
                Deliver(context);
                context = g_queue.head;
                continue;
            }
        }
        context = context->m_pNext;
    }
}

void Async_PerformEvent(int32_t subtype)
{
    PerformEvent(subtype);
}

int32_t Async_GetLoadMap()
{
    return g_queue.asyncLoad;
}

int32_t Async_NextRequestId()
{
    HttpMutexScope lock;
    return g_queue.nextId;
}

int32_t* Async_RequestIdCounter()
{
    return &g_queue.nextId;
}

void Async_FreeAll()
{
    HttpMutexScope lock;
    while (HTTP_REQ_CONTEXT* context = g_queue.head) {
        g_queue.head = context->m_pNext;
        context->m_pNext = nullptr;
        if (context->m_cleanup)
            context->m_cleanup(context);
        delete context;
    }
    g_queue.tail = nullptr;
    g_queue.asyncLoad = -1;
}

void Async_SetHooks(const AsyncHooks& hooks)
{
    g_queue.hooks = hooks;
}

