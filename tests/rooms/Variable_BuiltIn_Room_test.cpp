/*
 * Reads and writes the room and view variables by name, through the same rows scripts use, and
 * compares the results with the room's own fields. The fixture registers the room rows and creates
 * one instance, but sets no current room; a test that needs one does so itself. The cases cover
 * the answers without a room, rounding, view indexes out of range and refused speeds.
 */
#include "rooms/Variable_BuiltIn_Room.h"

#include "core/GC.h"
#include "objects/CInstance.h"
#include "objects/Instance_Lists.h"
#include "rooms/CRoom.h"
#include "support/BuiltInRowsTest.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

namespace {

// The current room's rows, with one active instance that the room holds while a test puts it there.
class RoomRows : public BuiltInRowsTest {
protected:
    void SetUp() override
    {
        Variable_BuiltIn_Init({}, {g_RoomVariableRows});
        m_instance = new CInstance(0, 0, 100050, 0, false);
        m_instance->m_Instflags |= INSTANCE_CREATE_DONE;
    }
    void TearDown() override
    {
        // The room may never have received the instance, or a test may have deleted it already, so
        // it is deleted here only while the room holds it.
        if (m_room.m_Active.Holds(m_instance))
            m_room.DeleteInstance(m_instance, true);
        Room_SetCurrent(nullptr);
        BuiltInRowsTest::TearDown();
    }

    CInstance* m_instance = nullptr;
    CRoom m_room{"rm_rows"};
};

TEST_F(RoomRows, RoomVariablesWithoutARoom)
{
    EXPECT_EQ(Get("room_width"), -1);
    EXPECT_EQ(Get("view_camera", 0), 0);
    EXPECT_EQ(Get("view_xview", 0), -1);
    EXPECT_EQ(Get("instance_id", 0), -4);
    EXPECT_EQ(Get("instance_count"), 0);
    EXPECT_EQ(GetText("room_caption"), "");
    // The write reports success but changes nothing, as the next read shows.
    EXPECT_TRUE(Set("room_width", 50));
    EXPECT_EQ(Get("room_width"), -1);
}

TEST_F(RoomRows, RoomAndViewVariablesOfTheCurrentRoom)
{
    Room_SetCurrent(&m_room);
    m_room.AddInstance(m_instance);
    Set("room_width", 640.5);
    EXPECT_EQ(Get("room_width"), 640) << "halves to even";
    Set("view_xview", 32, 9);
    EXPECT_EQ(m_room.m_views[0].xview, 32) << "index 9 writes view 0";
    EXPECT_EQ(Get("view_xview", -1), 32) << "index -1 reads view 0";
    // Halfway between 99 and 100 the even neighbour is 100, just as 640.5 gave 640.
    Set("view_wport", 99.5, 3);
    EXPECT_EQ(Get("view_wport", 3), 100);
    SetText("room_caption", "Harbor");
    EXPECT_EQ(GetText("room_caption"), "Harbor");
    EXPECT_EQ(Get("instance_count"), 1);
    EXPECT_EQ(Get("instance_id", 0), 100050);
    EXPECT_EQ(Get("instance_id", 1), -4);
    m_room.DeleteInstance(m_instance, true);
}

TEST_F(RoomRows, RoomSpeedRefusesRatesThatRoundToZero)
{
    // Static, so the two lambdas can use it without capturing.
    static double rate;
    rate = 60;
    BuiltinVariableSources sources{};
    sources.frameRate = [] { return rate; };
    sources.setFrameRate = [](double r) { rate = r; };
    Variable_BuiltIn_SetSources(sources);
    // 0.4 is above zero but rounds to 0, so it is refused too, and the rate stays at 60.
    for (double refused : {0.0, 0.4, -3.0})
        EXPECT_EQ(ScriptErrorOf([&] { Set("room_speed", refused); }), "Trying to set the room speed to a value <= 0.");
    EXPECT_EQ(Get("room_speed"), 60);
    Set("room_speed", 30.5);
    EXPECT_EQ(Get("room_speed"), 30.5) << "the target rate takes the value unrounded";
    Variable_BuiltIn_SetSources(BuiltinVariableSources{});
    EXPECT_EQ(Get("room_speed"), 30) << "without a frame timer";
}

} // namespace
