/*
 * Drives the asynchronous request queue poll by poll and checks which events reach the hooks, in
 * what order, and what the queue lets go of afterwards. A test queues contexts through TestRequest
 * or posts ready maps, and Async_ProcessRequests then delivers what is finished. The hooks copy
 * the map's text during the event, because the map is destroyed once its event is over. Queue and
 * hooks are global, so both fixtures empty the queue before they clear the hooks. The second
 * fixture runs script calls inside an event to look at header maps.
 */
#include "AsyncEvents.h"
#include "DsTest.h"
#include "data/Async_Requests.h"
#include "data/Buffer_Manager.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the delivery hooks saw: the hook ('s' sequences, 'i' instances), the subtype, `async_load` and its map.
struct Delivery {
    char hook;
    int32_t subtype;
    int32_t asyncLoad;
    std::string map;
    // Compares the hook and the map id as well as the text, so a list of deliveries also pins down
    // which hook came first.
    bool operator==(const Delivery&) const = default;
};

// A context of the test's own: counts its clean-ups, answers the subtype it was given with a map of its name.
struct TestRequest {
    int32_t subtype;
    // Counted per request, not per context: four contexts made from one request bring it to 4.
    int cleanups = 0;

    // Runs when the queue delivers a finished context. The map made here passes to the queue,
    // which destroys it after the event. In a pair the text decides the kind: with a string the
    // entry is that string, with nullptr it is the number.
    static int32_t Process(HTTP_REQ_CONTEXT* context, void* user, int32_t* mapId)
    {
        *mapId = DsMap_CreateFromPairs(1, "name", 0.0, context->m_pName);
        return static_cast<TestRequest*>(user)->subtype;
    }
    static void Cleanup(HTTP_REQ_CONTEXT* context) { ++static_cast<TestRequest*>(context->m_pUserData)->cleanups; }

    HTTP_REQ_CONTEXT* Make(const char* name, bool append)
    {
        // The constructor itself puts the context in the queue, at the head or, with append, at
        // the end, and the queue deletes it after delivery. The returned pointer must not be used
        // after that poll.
        return new HTTP_REQ_CONTEXT(name, 0, Process, Cleanup, this, append);
    }
};

class AsyncQueueTest : public testing::Test {
protected:
    static inline std::vector<Delivery> s_delivered;
    // A plain function pointer, so what a test assigns cannot capture; tests that need state in it
    // keep that in static variables.
    static inline void (*s_duringEvent)(int32_t subtype) = nullptr;

    void SetUp() override
    {
        s_delivered.clear();
        s_duringEvent = nullptr;
        AsyncHooks hooks{};
        hooks.sequenceEvent = [](int32_t subtype) { Record('s', subtype); };
        hooks.instanceEvent = [](int32_t subtype) {
            // Recorded before the test's own callback runs, so an event posted from inside that
            // callback is listed after this one.
            Record('i', subtype);
            if (s_duringEvent)
                s_duringEvent(subtype);
        };
        Async_SetHooks(hooks);
    }
    void TearDown() override
    {
        // The queue goes first: contexts left in it still hold buffers and maps, which the calls
        // below free wholesale.
        Async_FreeAll();
        Async_SetHooks(AsyncHooks{});
        Buffer_FreeAll();
        DS_FreeAll();
    }

    static void Record(char hook, int32_t subtype)
    {
        // Without a map the id is -1 and the text stays empty, which gives entries such as "60:".
        int32_t map = Async_GetLoadMap();
        s_delivered.push_back({hook, subtype, map, map >= 0 ? MapText(map) : ""});
    }
    // A request that outlives the test's body: the queue's end in TearDown still cleans up the contexts left in it.
    TestRequest& NewRequest(int32_t subtype) { return m_requests.emplace_back(TestRequest{subtype}); }

    // The instance deliveries only, as "subtype:map".
    static std::vector<std::string> InstanceEvents()
    {
        std::vector<std::string> events;
        for (const Delivery& d : s_delivered) {
            if (d.hook == 'i')
                events.push_back(std::to_string(d.subtype) + ":" + d.map);
        }
        return events;
    }

private:
    // A deque keeps its elements in place as it grows. Contexts hold the address of their
    // TestRequest, which a growing vector would move.
    std::deque<TestRequest> m_requests;
};

void Finish(HTTP_REQ_CONTEXT* context)
{
    // The status is shared with the queue, so it changes under the lock. Nothing is delivered
    // here; that waits for the next poll.
    HttpMutexScope lock;
    context->m_status = ASYNC_STATUS_FINISHED;
}

TEST_F(AsyncQueueTest, TwoMapsPostedFromAWorkerComeInOrderAtTheNextPollAsAsyncLoadDuringTheirEventOnly)
{
    int32_t first = -1;
    int32_t second = -1;
    std::thread worker([&] {
        first = DsMap_CreateFromPairs(1, "n", 1.0, nullptr);
        Async_PostMapEvent(first, ASYNC_SAVE_LOAD);
        second = DsMap_CreateFromPairs(1, "n", 2.0, nullptr);
        Async_PostMapEvent(second, ASYNC_NETWORKING);
    });
    // After the join both posts are complete and the two ids can be read here. The list is still
    // empty, so posting alone runs no hook on the worker's thread.
    worker.join();
    EXPECT_TRUE(s_delivered.empty());
    Async_ProcessRequests();
    // Each event goes to the sequences first and then to the instances, both seeing the same map
    // id.
    EXPECT_EQ(s_delivered, (std::vector<Delivery>{{'s', 72, first, "n=1"},
                                                  {'i', 72, first, "n=1"},
                                                  {'s', 68, second, "n=2"},
                                                  {'i', 68, second, "n=2"}}));
    EXPECT_EQ(Async_GetLoadMap(), -1);
    EXPECT_EQ(DsMap_Get(first), nullptr);
    EXPECT_EQ(DsMap_Get(second), nullptr);
    Async_ProcessRequests();
    EXPECT_EQ(s_delivered.size(), 4u) << "each is delivered once";
}

TEST_F(AsyncQueueTest, ContextsAtTheHeadComeNewestFirstAppendedOnesInOrder)
{
    // "a" and then "b" go in at the head, which leaves b, a; "c" and "d" join at the end, so the
    // walk meets b, a, c, d.
    TestRequest& request = NewRequest(ASYNC_HTTP);
    for (const char* name : {"a", "b"})
        Finish(request.Make(name, false));
    for (const char* name : {"c", "d"})
        Finish(request.Make(name, true));
    Async_ProcessRequests();
    EXPECT_EQ(InstanceEvents(), (std::vector<std::string>{"62:name=b", "62:name=a", "62:name=c", "62:name=d"}));
    EXPECT_EQ(request.cleanups, 4);
}

TEST_F(AsyncQueueTest, AContextInProgressSendsAProgressMapEveryPoll)
{
    TestRequest& request = NewRequest(ASYNC_HTTP);
    HTTP_REQ_CONTEXT* context = request.Make("http://example.com/file", false);
    // Kept now because the context is gone by the time the last check asks for this map.
    int32_t headers = context->m_headerMap;
    EXPECT_NE(DsMap_Get(headers), nullptr);
    {
        // The three fields change under one lock, so a poll cannot see the new status with old
        // lengths.
        HttpMutexScope lock;
        context->m_status = ASYNC_STATUS_IN_PROGRESS;
        context->m_contentLength = 100;
        context->m_dataLength = 40;
    }
    Async_ProcessRequests();
    Async_ProcessRequests();
    // The queue builds this map itself: there is no "name" entry, so Process was not asked. The id
    // is read while the context still lives.
    std::string progress = "62:contentLength=100,id=" + std::to_string(context->m_id) +
                           ",sizeDownloaded=40,status=1,url=http://example.com/file";
    EXPECT_EQ(InstanceEvents(), (std::vector<std::string>{progress, progress}));
    EXPECT_EQ(Async_GetLoadMap(), -1);

    Finish(context);
    Async_ProcessRequests();
    EXPECT_EQ(InstanceEvents().back(), "62:name=http://example.com/file");
    // The two progress polls ran no clean-up; it comes once, with the finished delivery.
    EXPECT_EQ(request.cleanups, 1);
    EXPECT_EQ(DsMap_Get(headers), nullptr) << "the header map goes with the context";
}

TEST_F(AsyncQueueTest, SubtypesTheQueueNeverDeliversAreDroppedAndCleanedUp)
{
    // A new request for each subtype keeps its count at 1; the context is still processed and
    // cleaned up, only the hooks are passed over.
    for (int32_t subtype : {59, 65, 76, 77, 78, 79, 81}) {
        TestRequest& request = NewRequest(subtype);
        Finish(request.Make("dropped", true));
        Async_ProcessRequests();
        EXPECT_TRUE(s_delivered.empty()) << subtype;
        EXPECT_EQ(request.cleanups, 1) << subtype;
        EXPECT_EQ(Async_GetLoadMap(), -1);
    }
    // These numbers, next to the dropped ones, do reach the hooks. They are performed directly
    // with no context behind them, so there is no map to show.
    for (int32_t subtype : {60, 64, 66, 75, 80})
        Async_PerformEvent(subtype);
    EXPECT_EQ(InstanceEvents(), (std::vector<std::string>{"60:", "64:", "66:", "75:", "80:"}));
}

TEST_F(AsyncQueueTest, AProcessAnswerBelowSixtyRaisesNoEventButItsMapIsDestroyed)
{
    TestRequest& request = NewRequest(12);
    HTTP_REQ_CONTEXT* context = request.Make("quiet", true);
    Finish(context);
    // Making and destroying an empty map reveals the next free id, the one Process's map will take
    // during the poll. The test is never handed that map, so this is how it can look for it.
    int32_t next = DsMap_CreateFromPairs(0);
    DsMap_Destroy(next);
    Async_ProcessRequests();
    EXPECT_TRUE(s_delivered.empty());
    EXPECT_EQ(DsMap_Get(next), nullptr) << "the process callback's map took that id and was destroyed";
    EXPECT_EQ(request.cleanups, 1);
}

TEST_F(AsyncQueueTest, ABufferEventDeletesItsBufferAfterTheEvent)
{
    // Static because the hook callback cannot capture. Statics outlive one run of the test, hence
    // the clear below.
    static int32_t s_buffer;
    static std::vector<bool> s_livingDuringEvent;
    s_livingDuringEvent.clear();
    s_buffer = Buffer_Create(8, BUFFER_GROW, 1);
    const int32_t kept = Buffer_Create(8, BUFFER_GROW, 1);
    s_duringEvent = [](int32_t) { s_livingDuringEvent.push_back(Buffer_Get(s_buffer) != nullptr); };
    int32_t map = DsMap_CreateFromPairs(1, "size", 8.0, nullptr);
    Async_PostBufferEvent(map, s_buffer, ASYNC_AUDIO_RECORDING);
    // This second event gives the callback a look just after the first one: the buffer is alive in
    // its own event and gone by the next, hence true, then false.
    Async_PostMapEvent(DsMap_CreateFromPairs(0), ASYNC_NETWORKING);
    Async_ProcessRequests();
    EXPECT_EQ(s_livingDuringEvent, (std::vector<bool>{true, false}));
    EXPECT_EQ(Buffer_Get(s_buffer), nullptr);
    EXPECT_NE(Buffer_Get(kept), nullptr) << "a map event deletes no buffer";
}

// Behind a request still at work the walk reaches posted events away from the head: each comes in order and lets go
// of its map, its header map and its buffer as at the head.
TEST_F(AsyncQueueTest, EventsPostedBehindAPendingRequestComeInOrderAndLetGoOfAllTheyHeld)
{
    TestRequest& request = NewRequest(ASYNC_HTTP);
    // At the head and never finished before the first poll, so the walk has to step past it to
    // reach the posted events.
    HTTP_REQ_CONTEXT* pending = request.Make("pending", false);
    // The first of the four map ids the two posts will take, two for their results and two for
    // their header maps.
    const int32_t firstFree = DsMap_CreateFromPairs(0);
    DsMap_Destroy(firstFree);
    const int32_t buffer = Buffer_Create(8, BUFFER_GROW, 1);
    Async_PostBufferEvent(DsMap_CreateFromPairs(1, "n", 1.0, nullptr), buffer, ASYNC_NETWORKING);
    Async_PostMapEvent(DsMap_CreateFromPairs(1, "n", 2.0, nullptr), ASYNC_SAVE_LOAD);
    Async_ProcessRequests();
    EXPECT_EQ(InstanceEvents(), (std::vector<std::string>{"68:n=1", "72:n=2"}));
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
    EXPECT_EQ(DsMap_CreateFromPairs(0), firstFree) << "the events' maps and header maps are all free again";
    Finish(pending);
    Async_ProcessRequests();
    EXPECT_EQ(InstanceEvents().back(), "62:name=pending") << "the request stays queued at the head";
    EXPECT_EQ(request.cleanups, 1);
}

// The event's code posts again while the poll holds "HttpMutex": the lock is taken again on the same thread and
// the new event comes in the same poll, after the one that posted it.
TEST_F(AsyncQueueTest, AMapPostedInsideAnEventComesInTheSamePollAfterIt)
{
    s_duringEvent = [](int32_t subtype) {
        // The check also ends the chain: the new event has another subtype and posts nothing.
        // Posting at every event would keep the same poll going for ever.
        if (subtype == ASYNC_SAVE_LOAD)
            Async_PostMapEvent(DsMap_CreateFromPairs(1, "from", 0.0, "event"), ASYNC_DIALOG);
    };
    Async_PostMapEvent(DsMap_CreateFromPairs(1, "from", 0.0, "worker"), ASYNC_SAVE_LOAD);
    Async_ProcessRequests();
    EXPECT_EQ(InstanceEvents(), (std::vector<std::string>{"72:from=worker", "63:from=event"}));
}

// The poll callback is a producer's work: it runs every poll while the context is queued, and a context it
// finishes is delivered in the same poll.
TEST_F(AsyncQueueTest, ThePollCallbackRunsEveryPollAndMayFinishItsContext)
{
    TestRequest& request = NewRequest(ASYNC_SAVE_LOAD);
    HTTP_REQ_CONTEXT* context = request.Make("work", true);
    static int polls = 0;
    polls = 0;
    context->m_poll = [](HTTP_REQ_CONTEXT* c) {
        // The first poll leaves the context pending and raises nothing; the second finishes it,
        // and its event comes before that poll returns.
        if (++polls == 2)
            c->m_status = ASYNC_STATUS_FINISHED;
    };
    Async_ProcessRequests();
    EXPECT_TRUE(s_delivered.empty());
    Async_ProcessRequests();
    EXPECT_EQ(InstanceEvents(), (std::vector<std::string>{"72:name=work"}));
    EXPECT_EQ(polls, 2);
}

TEST_F(AsyncQueueTest, ResponseHeadersFillTheHeaderMap)
{
    TestRequest& request = NewRequest(ASYNC_HTTP);
    HTTP_REQ_CONTEXT* context = request.Make("headers", true);
    // The separator is a colon followed by a space, and the first one splits the line: "C:3" and
    // the line without a colon are left out, while "D: x: y" gives the value "x: y".
    context->SetResponseHeaders("A: 1\r\nB: two\r\nno separator\nC:3\nD: x: y");
    EXPECT_EQ(MapText(context->m_headerMap), "A=1,B=two,D=x: y");

    ConsoleCapture console;
    // A script could destroy the header map while the request is under way; the headers are then
    // reported on the console and dropped.
    DsMap_Destroy(context->m_headerMap);
    context->SetResponseHeaders("E: 5");
    EXPECT_EQ(console.Text(), "Unable to find ResponseHeaders map\n");
}

TEST_F(AsyncQueueTest, ANewContextHoldsItsBufferOfFFAndTheNextId)
{
    TestRequest& request = NewRequest(ASYNC_HTTP);
    // A size of 4 gives a data buffer, filled with 0xFF, while the size 0 that Make passes leaves
    // m_pData null.
    HTTP_REQ_CONTEXT* first = new HTTP_REQ_CONTEXT(nullptr, 4, nullptr, nullptr, &request, true);
    HTTP_REQ_CONTEXT* second = request.Make(nullptr, true);
    EXPECT_EQ(second->m_id, first->m_id + 1);
    EXPECT_EQ(std::vector<uint8_t>(first->m_pData, first->m_pData + 4), std::vector<uint8_t>(4, 0xFF));
    EXPECT_EQ(second->m_pData, nullptr);
    EXPECT_EQ(first->m_status, ASYNC_STATUS_PENDING);
    EXPECT_EQ(first->m_httpStatus, 200);
    EXPECT_EQ(first->m_contentLength, -1);
    EXPECT_EQ(first->m_queued, 1);
    // Without a process callback a finished context raises nothing and goes.
    Finish(first);
    Async_ProcessRequests();
    EXPECT_TRUE(s_delivered.empty());
}

// Mended: the end of a game releases every queued context, each with its clean-up, and `async_load` reads -1
// (otherwise a context left queued would outlive its game).
TEST_F(AsyncQueueTest, GameEndReleasesTheWholeQueueWithCleanUps_Mended)
{
    TestRequest& request = NewRequest(ASYNC_HTTP);
    request.Make("pending", true);
    Finish(request.Make("finished", true));
    int32_t map = DsMap_CreateFromPairs(0);
    const int32_t buffer = Buffer_Create(4, BUFFER_FIXED, 1);
    Async_PostBufferEvent(map, buffer, ASYNC_AUDIO_RECORDING);
    Async_FreeAll();
    // The pending and the finished context are both cleaned up, which makes 2. The posted event is
    // never raised, yet its buffer is deleted.
    EXPECT_EQ(request.cleanups, 2);
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
    Async_ProcessRequests();
    EXPECT_TRUE(s_delivered.empty());
    EXPECT_EQ(Async_GetLoadMap(), -1);
}

// A posted event's header map as a script meets it: its id is taken when the event is posted, it is an empty map
// like any other once a script reaches it, and it goes with its event.
class AsyncHeaderMapTest : public DsTest {
protected:
    void SetUp() override
    {
        DsTest::SetUp();
        // The hook cannot capture, so it finds the running test through this pointer.
        s_test = this;
        AsyncHooks hooks{};
        hooks.instanceEvent = [](int32_t) {
            if (s_test->m_duringEvent)
                s_test->m_duringEvent();
            // Cleared after the first event, so the callback runs once even when one poll delivers
            // several events; a null here later shows that it ran.
            s_test->m_duringEvent = nullptr;
        };
        Async_SetHooks(hooks);
    }
    void TearDown() override
    {
        Async_FreeAll();
        Async_SetHooks(AsyncHooks{});
        DsTest::TearDown();
    }

    const RValue* MapRef(int32_t id)
    {
        // A reference holds its type in the upper 32 bits and the id in the lower ones. Going
        // through uint32_t keeps a negative id from spreading its sign into the type half.
        return Kind(VALUE_REF, int64_t(uint64_t(uint32_t(REFTYPE_DS_MAP)) << 32 | uint32_t(id)));
    }
    double Exists(int32_t id) { return Number("ds_exists", {Num(id), Num(DS_TYPE_MAP)}); }

    static inline AsyncHeaderMapTest* s_test = nullptr;
    std::function<void()> m_duringEvent;
};

TEST_F(AsyncHeaderMapTest, AScriptReachingAPostedEventsHeaderMapIdSeesAnEmptyMapThatGoesWithTheEvent)
{
    EXPECT_EQ(Id(*Make("ds_map_create")), 0);
    Async_PostMapEvent(DsMap_CreateFromPairs(1, "n", 1.0, nullptr), ASYNC_NETWORKING); // result 1, header map 2
    Async_PostMapEvent(DsMap_CreateFromPairs(1, "n", 2.0, nullptr), ASYNC_NETWORKING); // result 3, header map 4
    EXPECT_EQ(Id(*Make("ds_map_create")), 5) << "the header maps' ids are taken";
    EXPECT_EQ(Exists(2), 1);
    EXPECT_EQ(Exists(4), 1);

    // Runs during the first event, while result map 3 and header map 4 still belong to the event
    // waiting behind it.
    m_duringEvent = [this] {
        EXPECT_EQ(Number("ds_map_size", {MapRef(2)}), 0);
        EXPECT_EQ(Call("ds_map_find_first", {MapRef(2)}).Kind(), VALUE_UNDEFINED);
        EXPECT_EQ(Number("ds_map_add", {MapRef(2), Str("k"), Num(7)}), 1);
        EXPECT_EQ(Number("ds_map_find_value", {MapRef(2), Str("k")}), 7);
        EXPECT_EQ(Number("ds_map_size", {MapRef(2)}), 1);
        EXPECT_EQ(Number("ds_map_exists", {MapRef(4), Str("k")}), 0) << "the other event's map is its own";
        // The second event's header map is destroyed before that event is delivered; its delivery
        // afterwards has to cope with an id that is already free.
        Call("ds_map_destroy", {MapRef(4)});
        EXPECT_EQ(error, "");
        EXPECT_EQ(Exists(4), 0);
    };
    Async_ProcessRequests();
    EXPECT_EQ(m_duringEvent, nullptr) << "the event ran";
    EXPECT_EQ(Exists(2), 0);
    EXPECT_EQ(Exists(4), 0);
    // The script's own maps 0 and 5 still live, so new ones fill the gap from its lowest id: 1,
    // then 2.
    EXPECT_EQ(Id(*Make("ds_map_create")), 1) << "every id the events took is free again";
    EXPECT_EQ(Id(*Make("ds_map_create")), 2);
}

} // namespace
