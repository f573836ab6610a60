// The instances as the runner starts them: the object chunk read by the chunk walk, the event lists built when the game
// starts, asynchronous results delivered to instances, and the game-end code ending the game.
#include "ShellFixtures.h"

#include "data/Async_Requests.h"
#include "data/CDS_Map.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_TQEN.h"
#include "objects/CInstance.h"
#include "objects/GameEnd.h"
#include "objects/Instance_Create.h"
#include "rooms/CRoom.h"
#include "support/EngineHarness.h"
#include "support/FakeGame.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> GameWithObjects()
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.lastInstanceId = 200000;
    datafile::WriteGEN8(w, header);
    datafile::ObjectRecord listener;
    listener.name = "obj_listener";
    listener.events = {datafile::ObjectEvent{7, ASYNC_HTTP, fake::ROW_CREATE}};
    datafile::WriteOBJT(w, header.version, {listener});
    datafile::WriteTQEN(w, {fake::ROW_GLOBAL_SECOND});
    datafile::WriteSTRG(w);
    return w.Finish();
}

TEST(StartupInstances, AsynchronousResultsReachInstancesAndTheGameEndCodeEndsTheGame)
{
    fake::ResetLink();
    EngineHarness engine(fake::LinkCompiledGame);
    ASSERT_TRUE(engine.Start(GameWithObjects())) << engine.Log();
    EXPECT_NE(engine.Log().find("Done ObjectLists\n"), std::string::npos);
    CRoom room("rm_listening");
    Room_SetCurrent(&room);
    CInstance* listener = Instance_CreateDepth(0, 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->m_id, 200001) << "ids follow the header's counter";
    fake::g_seen = fake::Seen{};
    Async_PostMapEvent(DsMap_CreateFromPairs(0), ASYNC_HTTP);
    Async_ProcessRequests();
    EXPECT_EQ(fake::g_seen.self, listener);

    Run_GameEndScripts();
    EXPECT_EQ(fake::g_globalRuns.second, 1);
    EXPECT_EQ(g_RunState.nextRoom.load(), kNextRoomEndGame);
    room.DeleteInstance(listener, true);
    Room_SetCurrent(nullptr);
}

} // namespace
