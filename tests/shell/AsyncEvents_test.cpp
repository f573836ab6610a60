// The runner's side of asynchronous work: the job system started once per process, `async_load` answered by the
// request queue, and the queue released at the end of a game.
#include "ShellFixtures.h"

#include "core/JobManager.h"
#include "core/Variable_BuiltIn.h"
#include "data/Async_Requests.h"
#include "data/CDS_Map.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int32_t> g_seen;

void RecordAsyncLoad(int32_t)
{
    g_seen.push_back(Variable_Sources().asyncLoad());
}

TEST(AsyncEvents, TheJobSystemStartsOnceForTheProcess)
{
    JobManager* first = nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        EngineHarness engine;
        ASSERT_TRUE(engine.Start(HeaderFile(datafile::Gen8{}))) << engine.Log();
        ASSERT_NE(JobManager_Get(), nullptr);
        EXPECT_GE(JobManager_Get()->WorkerCount(), 1);
        if (pass == 0)
            first = JobManager_Get();
        EXPECT_EQ(JobManager_Get(), first);
    }
}

TEST(AsyncEvents, AsyncLoadReadsTheEventsMapAndTheGameEndReleasesTheQueue)
{
    g_seen.clear();
    {
        EngineHarness engine;
        ASSERT_TRUE(engine.Start(HeaderFile(datafile::Gen8{}))) << engine.Log();
        // In place of the instances' delivery, which the start installed.
        AsyncHooks hooks{};
        hooks.instanceEvent = RecordAsyncLoad;
        Async_SetHooks(hooks);
        ASSERT_NE(Variable_Sources().asyncLoad, nullptr);
        // Start-up posts the audio system's status (event 75) first.
        Async_ProcessRequests();
        g_seen.clear();
        int32_t map = DsMap_CreateFromPairs(0);
        Async_PostMapEvent(map, ASYNC_SAVE_LOAD);
        EXPECT_EQ(Variable_Sources().asyncLoad(), -1);
        Async_ProcessRequests();
        EXPECT_EQ(g_seen, (std::vector<int32_t>{map}));
        EXPECT_EQ(Variable_Sources().asyncLoad(), -1);

        Async_PostMapEvent(DsMap_CreateFromPairs(0), ASYNC_SAVE_LOAD);
    }
    Async_ProcessRequests();
    EXPECT_EQ(g_seen.size(), 1u) << "the event queued by the ended game never arrives";
    Async_SetHooks(AsyncHooks{});
}

} // namespace
