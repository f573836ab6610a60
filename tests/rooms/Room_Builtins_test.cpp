// The room-change requests: the last request of a step wins, a missing room or the end of the order is an error that
// leaves the game when errors go on, and nothing is asked while the game is being left.
#include "rooms/Room_Builtins.h"

#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_STRG.h"
#include "objects/Instance_Hooks.h"
#include "rooms/Room_Assets.h"
#include "rooms/Room_Startup.h"
#include "script/Variable_RunState.h"
#include "support/ChunkFixture.h"
#include "support/ConsoleCapture.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// The pending request, written by one hook and read by the other. The hooks are lambdas without
// captures, so it lives outside the fixture, and SetUp puts it back to -1.
int32_t g_request = -1;

class RoomRequests : public testing::Test {
protected:
    void SetUp() override
    {
        datafile::Writer w;
        // Four slots with number 2 left empty give the tests both a missing room inside the range
        // and, from 4 upwards, numbers outside it.
        std::vector<std::optional<datafile::RoomRecord>> rooms(4);
        for (int i : {0, 1, 3}) {
            rooms[size_t(i)] = datafile::RoomRecord{};
            rooms[size_t(i)]->name = "rm_" + std::to_string(i);
        }
        datafile::WriteROOM(w, rooms);
        datafile::WriteSTRG(w);
        m_file = w.Finish();
        ASSERT_TRUE(Room_Load(ChunkOf(m_file, "ROOM"), 17));
        static const uint32_t order[] = {0, 1, 3};
        Room_LoadOrder(reinterpret_cast<const uint8_t*>(order), 3);
        InstanceRunHooks hooks{};
        hooks.nextRoom = [] { return g_request; };
        hooks.setNextRoom = [](int32_t room) { g_request = room; };
        Instance_SetRunHooks(hooks);
        g_request = -1;
        g_VariableRunState.currentRoom = 0;
    }

    void TearDown() override
    {
        Instance_SetRunHooks(InstanceRunHooks{});
        Room_FreeAll();
        GameData_SetImage(nullptr, 0);
        g_VariableRunState.currentRoom = -1;
    }

    // The row's handler with number arguments; its result's payload in `result`, its error in `error`.
    void Call(const char* name, std::vector<double> numbers = {})
    {
        size_t count = 0;
        const BuiltinFunction* rows = Room_GameRows(&count);
        const BuiltinFunction* row = nullptr;
        for (size_t i = 0; i < count; ++i)
            row = std::strcmp(rows[i].name, name) == 0 ? &rows[i] : row;
        // A failed assertion leaves only this helper, not the test that called it, so `error` and
        // `result` would keep the values of the call before.
        ASSERT_NE(row, nullptr) << name;
        std::vector<RValue> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i)
            RValue_InitReal(&args[i], numbers[i]);
        RValue value;
        RValue_InitUndefined(&value);
        Function_SetCurrentRow(row);
        // The handler's error comes back as text, so the line that clears the current row is
        // reached after a failure as well.
        error = ScriptErrorOf([&] { row->handler(value, nullptr, nullptr, int(args.size()), args.data()); });
        Function_SetCurrentRow(nullptr);
        // Only a reference counts as an answer. -999 marks anything else and cannot be confused
        // with -1, which is the answer at the ends of the order.
        result = value.Kind() == VALUE_REF ? value.v32 : -999;
    }

    std::vector<uint8_t> m_file;
    std::string error;
    int32_t result = -999;
};

TEST_F(RoomRequests, TheLastRequestWinsAndNextAndPreviousAnswerTheOrder)
{
    Call("room_goto", {1});
    Call("room_goto", {3});
    EXPECT_EQ(g_request, 3);
    Call("room_next", {1});
    EXPECT_EQ(result, 3);
    Call("room_next", {3});
    EXPECT_EQ(result, -1) << "the last room";
    Call("room_previous", {1});
    EXPECT_EQ(result, 0);
    // Next and restart both start from the current room, not from the pending request: with 3
    // already asked for, a restart still asks for 1.
    g_VariableRunState.currentRoom = 1;
    Call("room_goto_next");
    EXPECT_EQ(g_request, 3);
    Call("room_restart");
    EXPECT_EQ(g_request, 1);
}

TEST_F(RoomRequests, AMissingRoomOrTheEndOfTheOrderIsAnErrorThatLeavesTheGameWhenErrorsGoOn)
{
    // Number 2 is within the four slots but empty, while 9 is past them, and each has its own
    // message.
    Call("room_goto", {2});
    EXPECT_EQ(error, "Unexisting room number: 2");
    Call("room_goto", {9});
    EXPECT_EQ(error, "room_goto argument 1 invalid reference to (room) - requested 9 max is 4");
    g_VariableRunState.currentRoom = 3;
    Call("room_goto_next");
    EXPECT_EQ(error, "Moving to next room after the last room.");
    g_VariableRunState.currentRoom = 0;
    Call("room_goto_previous");
    EXPECT_EQ(error, "Moving to previous room before the first room.");
    // With errors suppressed the handler carries on after reporting and asks for -400. The former
    // setting is put back and the pending error cleared, so neither reaches the next test.
    bool suppressed = Error_SetSuppressed(true);
    Call("room_goto", {2});
    Error_SetSuppressed(suppressed);
    Error_ClearPending();
    EXPECT_EQ(g_request, -400);
}

TEST_F(RoomRequests, NothingIsAskedWhileTheGameIsBeingLeft)
{
    for (int32_t leaving : {-100, -400}) {
        g_request = leaving;
        ConsoleCapture log;
        Console_SetDebugOutputLog(nullptr);
        // Room 1 exists, so the refusal can only come from the pending value, which has to stay as
        // it was.
        Call("room_goto", {1});
        Console_Reset();
        EXPECT_EQ(g_request, leaving);
        EXPECT_NE(log.Text().find("Unable to change room when exiting the game\n"), std::string::npos);
    }
}

} // namespace
