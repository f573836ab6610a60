// The asynchronous request queue: how work that finishes outside the frame reaches the game.
//
// A producer on any thread makes an HTTP_REQ_CONTEXT (or a struct derived from it), which links itself into the
// queue under "HttpMutex". Once per frame the main thread runs Async_ProcessRequests: every queued context's poll
// callback runs, a context in progress (status 3) sends an HTTP progress event, and a finished one (status 7) is
// taken out and becomes one asynchronous event: its process callback builds the result map, the map is
// published as `async_load` while the Other event of the returned subtype runs, and then it is destroyed; the
// clean-up callback runs and the context is deleted. After each delivery the walk starts again at the head,
// since callbacks and events may change the queue.
//
// The queue reaches what lies above the data layer through hooks: HTTP reaping (networking), the debug overlay's
// queued script calls, and the delivery of an event to the room's sequences and to the instances (objects). A
// hook left null does nothing.
//
// Threads: producers on any thread; every change of the queue and of a context's status happens under
// "HttpMutex" (recursive: event code run by the poll may queue a request again). Header and result maps are made
// under "DsMutex" (lock order: "HttpMutex", then "DsMutex"). Events run on the main thread only, and the poll
// holds "HttpMutex" while they run.
#pragma once

#include "script/Event_Numbers.h"

#include <cstdint>

// The queue delivers the subtypes of AsyncEventType (script/Event_Numbers.h). 65 and 76 to 79 are never delivered by
// it (the rollback session and live-wallpaper mode raise theirs directly; sequences use 76 for their messages).

// A context's status. Producers use further values of their own while they work.
enum AsyncRequestStatus : int32_t {
    ASYNC_STATUS_PENDING = 1,
    ASYNC_STATUS_IN_PROGRESS = 3, // an HTTP progress event every frame
    ASYNC_STATUS_FINISHED = 7,    // delivered and removed by the next poll
};

class CDS_Map;
struct HTTP_REQ_CONTEXT;
// Builds the result map (its id through mapId, -1 none) and answers the event subtype (below 60: no event).
using AsyncProcessCallback = int32_t (*)(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapId);
// Releases the producer's resources after the delivery.
using AsyncCleanupCallback = void (*)(HTTP_REQ_CONTEXT* context);
// Runs every poll while the context is queued (the producer's work or its progress).
using AsyncPollCallback = void (*)(HTTP_REQ_CONTEXT* context);

struct HTTP_REQ_CONTEXT {
    // Under "HttpMutex": a data buffer of bufferSize bytes of 0xFF (none for 0), status pending, queued, the next
    // id, HTTP status 200, content length -1, a copy of the name (null allowed) and a new header map (its id
    // taken now, the map made when the id is first looked up); linked at the head, or at the tail with append.
    HTTP_REQ_CONTEXT(const char* name, int32_t bufferSize, AsyncProcessCallback process, AsyncCleanupCallback cleanup,
                     void* userData, bool append);
    // Under "HttpMutex": frees the buffer and the name and destroys the header map. It does not unlink. A posted
    // event's context has let go of everything by its delivery, so it takes no lock.
    virtual ~HTTP_REQ_CONTEXT()
    {
        if (m_pData || m_pName || m_headerMap >= 0)
            ReleaseHeld();
    }
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    // Parses response header text into the header map: lines split at CR and LF; a line holding ": " adds the
    // text before it as key and the text after it as string value. Without a header map prints "Unable to find
    // ResponseHeaders map\n".
    void SetResponseHeaders(const char* text);

private:
    void ReleaseHeld();

protected:
    // For a run of posts whose caller holds "HttpMutex" and then "DsMutex" and sets the context up itself: no
    // buffer and no name.
    struct LocksHeld {};
    explicit HTTP_REQ_CONTEXT(LocksHeld) {}

public:
    HTTP_REQ_CONTEXT* m_pNext = nullptr;
    uint8_t* m_pData = nullptr;
    void* m_pUserData = nullptr;
    char* m_pName = nullptr;
    AsyncProcessCallback m_process = nullptr;
    AsyncCleanupCallback m_cleanup = nullptr;
    AsyncPollCallback m_poll = nullptr;
    uint8_t m_queued = 0;   // the poll looks only at queued contexts; HTTP counts its running requests by it
    int32_t m_status = 0;
    int32_t m_id = 0;
    int32_t m_complete = 0;   // HTTP: the transfer has ended
    int32_t m_httpStatus = 0; // the response status, or a dialog's answer status
    int32_t m_headerMap = -1; // -1 after destruction
    int32_t m_bufferSize = 0;
    int32_t m_dataLength = 0;    // bytes held in the data buffer (downloaded so far)
    int32_t m_contentLength = 0; // -1 until known
};

// --- "HttpMutex" (made on first use, by whichever thread comes first)
void HttpMutex_Lock();
void HttpMutex_Unlock();
class HttpMutexScope {
public:
    HttpMutexScope() { HttpMutex_Lock(); }
    ~HttpMutexScope() { HttpMutex_Unlock(); }
    HttpMutexScope(const HttpMutexScope&) = delete;
    HttpMutexScope& operator=(const HttpMutexScope&) = delete;
};

// --- posting a result from any thread: delivered by the next poll, after what was queued before
// Queues the event of the subtype with the map as `async_load`.
void Async_PostMapEvent(int32_t mapId, int32_t subtype);
// The same; the buffer is deleted (Buffer_Delete) after the event.
void Async_PostBufferEvent(int32_t mapId, int32_t bufferId, int32_t subtype);

// A run of events of one subtype, each with the map made for it and a buffer (-1 none, else deleted after its
// event), queued in order under one taking of the locks: the maps' ids, the contexts' ids and their header maps' ids
// are those the same events posted one at a time would take.
void Async_PostBufferEvents(CDS_Map* const* maps, const int32_t* bufferIds, int32_t count, int32_t subtype);

// --- the main thread
// Once per frame, in the step after the outside-room events.
void Async_ProcessRequests();
// Raises one asynchronous event (the subtypes never delivered by the queue are ignored): the room's sequences
// first, then the instances.
void Async_PerformEvent(int32_t subtype);
// `async_load`: the result map of the event being raised, -1 otherwise.
int32_t Async_GetLoadMap();
// The id the next request will take (under "HttpMutex").
int32_t Async_NextRequestId();
// The counter itself, for native extensions that number requests of their own (they take "HttpMutex" around it).
int32_t* Async_RequestIdCounter();
// The end of a game, once producers stopped: every queued context is released with its clean-up, unsent, and
// `async_load` reads -1.
void Async_FreeAll();

// --- what lies above
struct AsyncHooks {
    void (*reapHttp)();                     // finished HTTP request threads, before the lock is taken
    void (*runOverlayCalls)();              // the debug overlay's queued script calls, under the lock
    void (*sequenceEvent)(int32_t subtype); // the room's sequences
    void (*instanceEvent)(int32_t subtype); // the pass stamp advances; the instances with the event run it
};
void Async_SetHooks(const AsyncHooks& hooks);
