// Every lit room of the packed game runs its lighting: owners, lights, walls and fog zones through their events,
// with the game's shaders, and no script error.
#include "GameWorld.h"

#include <string>

namespace {

TEST(GameLitRooms, EachLitRoomDrawsWithoutAnInvalidShaderOrAScriptError)
{
    EngineHarness engine(LinkCompiledGame);
    ASSERT_TRUE(engine.Start(PackedGame())) << engine.Log();
    for (int32_t room : {0, 1, 2, 5, 6, 7, 8, 9}) {
        g_RunState.nextRoom = room;
        ASSERT_EQ(EngineHarness::StepFrames(30), 30) << "room " << room << "\n" << engine.Log();
        ZZObjectBase* global = GC_GetGlobalObject();
        ASSERT_NE(Tsl_ObjectOf(*global->GetVarSlot(Tsl_Id(vars::lighting))), nullptr) << "room " << room;
    }
    EXPECT_EQ(engine.Log().find("Invalid shader"), std::string::npos) << engine.Log();
    EXPECT_EQ(engine.Log().find("ERROR"), std::string::npos) << engine.Log();
}

} // namespace
