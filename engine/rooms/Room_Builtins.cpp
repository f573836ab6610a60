/*
 * Gives scripts their room functions: some store a request for the next room, the others read and
 * change room definitions. A change of room passes through Room_RequestChange, which refuses it
 * while the game is being left and otherwise stores it for the shell; moving past either end of
 * the order stores -400 instead. The definition functions turn argument 0 into a table index,
 * fetch the room with Room_GetAsset and cope with null, because an index in range may name an
 * empty slot. The two row tables at the end are what the script system gets.
 */
#include "rooms/Room_Builtins.h"

#include "core/Console.h"
#include "core/Debug_MessageQueueHook.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "core/RefArray.h"
#include "objects/Instance_Hooks.h"
#include "rooms/CCameraManager.h"
#include "rooms/CRoom.h"
#include "rooms/Room_Assets.h"
#include "rooms/Room_Info.h"
#include "script/Builtin_Args.h"
#include "script/Variable_BuiltIn_Rows.h"
#include "script/Variable_RunState.h"

#include <iterator>

namespace {

void Room_RequestPrevious();
void Room_RequestNext();

constexpr int32_t kRefRoom = 0x1000003;
// Requests below 0 are commands, so they cannot clash with a room index, which is 0 or more.
constexpr int32_t kEndGame = -100;
constexpr int32_t kRestart = -200;
constexpr int32_t kChangeGame = -400;

int32_t RoomArgument(RValue* args)
{
    // The bound counts empty slots too, so an index that passes may still name a missing room and
    // callers must handle that.
    return Arg_GetRef(args, 0, kRefRoom, Room_GetAssetCount(), nullptr, false, false);
}

// The end of the order raises its error; when the error lets the call go on the game is left.
void RequestPastTheEnd(const char* message)
{
    Runtime_Error("%s", message);
    // Stored directly: Room_RequestChange would look up -400 as a room and report it as
    // unexisting.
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
    // A restart is a change to the room that is already current, so it is refused in the same
    // cases as room_goto.
    Room_RequestChange(g_VariableRunState.currentRoom);
}

// --- definitions

// A room argument read without its range error (room_exists, room_get_name).
int32_t AnyRoomArgument(RValue* args)
{
    return Arg_GetRef(args, 0, kRefRoom, Room_GetAssetCount(), nullptr, true, false);
}

// The view of a definition: null for a missing room or a view outside 0..7 (negative ones read as unsigned).
CView* ViewArgument(RValue* args)
{
    CRoom* room = Room_GetAsset(RoomArgument(args));
    uint32_t view = uint32_t(ZZGI32(args, 1));
    return room && view < uint32_t(ROOM_VIEW_COUNT) ? &room->m_views[view] : nullptr;
}

void F_RoomExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    BuiltinResult_Number(&result, Room_Exists(AnyRoomArgument(args)) ? 1 : 0);
}

void F_RoomGetName(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    BuiltinResult_String(&result, Room_GetName(AnyRoomArgument(args)));
}

void F_RoomAdd(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    BuiltinResult_Ref(&result, "room", Room_Add());
}

void F_RoomDuplicate(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    int32_t source = RoomArgument(args);
    int32_t copy = Room_Exists(source) ? Room_Duplicate(source) : -1;
    // The copy's view cameras live as long as the definition, not as long as a room visit.
    if (CRoom* room = Room_GetAsset(copy)) {
        for (const CView& view : room->m_views) {
            // CopyFrom leaves -1 in a view whose camera could not be cloned, so there may be no
            // camera to change.
            if (CCamera* camera = view.cameraId != -1 ? g_CameraManager.GetCamera(view.cameraId) : nullptr)
                camera->roomView = 0;
        }
    }
    BuiltinResult_Ref(&result, "room", copy);
}

void F_RoomAssign(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    int32_t target = RoomArgument(args);
    int32_t source = Arg_GetRef(args, 1, kRefRoom, Room_GetAssetCount(), nullptr, false, false);
    // An empty slot passes the range checks of both arguments and is caught only here.
    if (!Room_Assign(target, source))
        Runtime_Error("Error assigning a room.");
}

void F_RoomGetCamera(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CView* view = ViewArgument(args);
    BuiltinResult_Number(&result, view ? view->cameraId : -1);
}

void F_RoomSetCamera(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (CView* view = ViewArgument(args))
        view->cameraId = ZZGI32(args, 2);
}

void F_RoomGetViewport(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const CView* view = ViewArgument(args);
    const CView none{};
    const CView& v = view ? *view : none;
    // The array has five elements in either case, so a script can index it without testing first.
    Array_FromReals(&result, 5, double(v.visible), double(v.xport), double(v.yport), double(v.wport), double(v.hport));
}

void F_RoomSetViewport(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CView* view = ViewArgument(args);
    if (!view)
        return;
    // Arguments 2 to 6 follow the order of the array from room_get_viewport: visible, x, y, width,
    // height.
    view->visible = ZZGB(args, 2) ? 1 : 0;
    view->xport = ZZGI32(args, 3);
    view->yport = ZZGI32(args, 4);
    view->wport = ZZGI32(args, 5);
    view->hport = ZZGI32(args, 6);
}

// room_set_width and its family: a field of the definition from argument 1.
template <typename Set>
void SetOnDefinition(RValue* args, Set set)
{
    // The setter reads argument 1 only when it runs, so a missing room leaves that argument
    // unread. A running copy made earlier keeps its value, since CRoom::CopyFrom took it by value.
    if (CRoom* room = Room_GetAsset(RoomArgument(args)))
        set(*room);
}

void F_RoomSetWidth(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    SetOnDefinition(args, [args](CRoom& room) { room.m_width = ZZGI32(args, 1); });
}

void F_RoomSetHeight(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    SetOnDefinition(args, [args](CRoom& room) { room.m_height = ZZGI32(args, 1); });
}

void F_RoomSetPersistent(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    SetOnDefinition(args, [args](CRoom& room) { room.m_persistent = ZZGB(args, 1) ? 1 : 0; });
}

void F_RoomSetViewEnabled(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    SetOnDefinition(args, [args](CRoom& room) { room.m_viewsEnabled = ZZGB(args, 1) ? 1 : 0; });
}

void F_RoomInstanceAdd(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    CRoom* room = Room_GetAsset(RoomArgument(args));
    // AddInstanceRecord cuts x and y to whole numbers, 10.7 to 10, and returns the id the instance
    // will carry once a room is built from the record.
    int32_t id = room ? room->AddInstanceRecord(ZZGF(args, 1), ZZGF(args, 2), ZZGI32(args, 3)) : -1;
    BuiltinResult_Ref(&result, "instance", id);
}

void F_RoomInstanceClear(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Uses SetOnDefinition just for the lookup and the null test; there is no value to read.
    SetOnDefinition(args, [](CRoom& room) { room.ClearInstanceRecords(); });
}

// The number in a row is its argument count and has to cover the highest index the function reads:
// room_set_viewport reads up to argument 6 and states 7.
const BuiltinFunction kDefinitionRows[] = {
    {"room_exists", F_RoomExists, 1},
    {"room_get_name", F_RoomGetName, 1},
    {"room_add", F_RoomAdd, 0},
    {"room_duplicate", F_RoomDuplicate, 1},
    {"room_assign", F_RoomAssign, 2},
    {"room_get_camera", F_RoomGetCamera, 2},
    {"room_set_camera", F_RoomSetCamera, 3},
    {"room_get_viewport", F_RoomGetViewport, 2},
    {"room_set_viewport", F_RoomSetViewport, 7},
    {"room_set_width", F_RoomSetWidth, 2},
    {"room_set_height", F_RoomSetHeight, 2},
    {"room_set_persistent", F_RoomSetPersistent, 2},
    {"room_set_view_enabled", F_RoomSetViewEnabled, 2},
    {"room_instance_add", F_RoomInstanceAdd, 4},
    {"room_instance_clear", F_RoomInstanceClear, 1},
    {"room_get_info", F_RoomGetInfo, 1},
};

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
    // Only the two leaving requests block a change. A pending restart or another room is replaced,
    // so of several room_goto calls in one frame the last one counts.
    if (pending == kChangeGame || pending == kEndGame) {
        g_DebugConsole.Output("Unable to change room when exiting the game\n");
        return;
    }
    g_VariableRunState.transitionKind = 0;
    // Stored before the existence test, so the request already holds the missing room while the
    // error is raised; -400 replaces it only if Runtime_Error returns.
    Instance_SetNextRoomRequest(room);
    if (Room_Exists(room))
        return;
    Runtime_Error("Unexisting room number: %d", room);
    Instance_SetNextRoomRequest(kChangeGame);
}

namespace {

void Room_RequestNext()
{
    int32_t current = g_VariableRunState.currentRoom;
    // Tested first because Room_Next gives -1 for the last room, which would be reported as an
    // unexisting room. A current room that is not in the order passes this test and does get that
    // report, with the number -1.
    if (current == Room_GetLast())
        RequestPastTheEnd("Moving to next room after the last room.");
    else
        Room_RequestChange(Room_Next(current));
}

// The room after (before) the current one in the room order; in the last (first) room "Moving to next room after the
// last room." ("Moving to previous room before the first room.") is raised and the request becomes -400.
void Room_RequestPrevious()
{
    int32_t current = g_VariableRunState.currentRoom;
    // In an order of one room that room is both first and last, so moving either way ends in the
    // error.
    if (current == Room_GetFirst())
        RequestPastTheEnd("Moving to previous room before the first room.");
    else
        Room_RequestChange(Room_Previous(current));
}

} // namespace

void Run_RequestGameRestart()
{
    // A command and no room index, so the existence test of Room_RequestChange does not apply to
    // it.
    Instance_SetNextRoomRequest(kRestart);
    Debug_QueueMessage(2, "Game restarted");
}

const BuiltinFunction* Room_GameRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}

const BuiltinFunction* Room_ResourceRows(size_t* count)
{
    *count = std::size(kDefinitionRows);
    return kDefinitionRows;
}
