#include "rooms/Room_Builtins.h"

#include "core/Console.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "objects/Instance_Hooks.h"
#include "rooms/Room_Assets.h"
#include "script/Builtin_Args.h"
#include "script/Variable_BuiltIn_Rows.h"
#include "script/Variable_RunState.h"

#include <iterator>

namespace {

constexpr int32_t kRefRoom = 0x1000003;
constexpr int32_t kEndGame = -100;
constexpr int32_t kRestart = -200;
constexpr int32_t kChangeGame = -400;

int32_t RoomArgument(RValue* args)
{
    return Arg_GetRef(args, 0, kRefRoom, Room_GetAssetCount(), nullptr, false, false);
}

// The end of the order raises its error; when the error lets the call go on the game is left.
void RequestPastTheEnd(const char* message)
{
    Runtime_Error("%s", message);
    Instance_SetNextRoomRequest(kChangeGame);
}

void F_RoomGoto(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Room_RequestChange(RoomArgument(args));
}

void F_RoomGotoPrevious(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Room_RequestPrevious();
}

void F_RoomGotoNext(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Room_RequestNext();
}

void F_RoomPrevious(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    BuiltinResult_Ref(&result, "room", Room_Previous(RoomArgument(args)));
}

void F_RoomNext(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    BuiltinResult_Ref(&result, "room", Room_Next(RoomArgument(args)));
}

void F_RoomRestart(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Room_RequestChange(g_VariableRunState.currentRoom);
}

const BuiltinFunction kRows[] = {
    {"room_goto", F_RoomGoto, 1},
    {"room_goto_previous", F_RoomGotoPrevious, 0},
    {"room_goto_next", F_RoomGotoNext, 0},
    {"room_previous", F_RoomPrevious, 1},
    {"room_next", F_RoomNext, 1},
    {"room_restart", F_RoomRestart, 0},
};

} // namespace

void Room_RequestChange(int32_t room)
{
    int32_t pending = Instance_NextRoomRequest();
    if (pending == kChangeGame || pending == kEndGame) {
        g_DebugConsole.Output("Unable to change room when exiting the game\n");
        return;
    }
    g_VariableRunState.transitionKind = 0;
    Instance_SetNextRoomRequest(room);
    if (Room_Exists(room))
        return;
    Runtime_Error("Unexisting room number: %d", room);
    Instance_SetNextRoomRequest(kChangeGame);
}

void Room_RequestNext()
{
    int32_t current = g_VariableRunState.currentRoom;
    if (current == Room_GetLast())
        RequestPastTheEnd("Moving to next room after the last room.");
    else
        Room_RequestChange(Room_Next(current));
}

void Room_RequestPrevious()
{
    int32_t current = g_VariableRunState.currentRoom;
    if (current == Room_GetFirst())
        RequestPastTheEnd("Moving to previous room before the first room.");
    else
        Room_RequestChange(Room_Previous(current));
}

void Run_RequestGameRestart()
{
    Instance_SetNextRoomRequest(kRestart);
}

const BuiltinFunction* Room_GameRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
