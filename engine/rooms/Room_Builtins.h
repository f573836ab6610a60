// Room changes are requests: room_goto and its family only store the requested next room, which the shell carries out
// at the end of the frame. While the game is being left (-100 end, -400 change of game) further requests are refused
// with a console line. The request itself lives in the shell's run state, reached through the instances' run hooks.
// Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>

// Refused while -100 or -400 is pending ("Unable to change room when exiting the game\n" on the debug console);
// otherwise the transition kind becomes 0 and the room is requested. A room that does not exist raises "Unexisting
// room number: <room>" and, when the error lets the call go on, the request becomes -400.
void Room_RequestChange(int32_t room);
// game_restart's request: -200.
void Run_RequestGameRestart();

// room_goto, room_goto_previous, room_goto_next, room_previous, room_next and room_restart: rows of the game group.
const BuiltinFunction* Room_GameRows(size_t* count);
// The rows of the resource group over room definitions (never running copies): room_exists, room_get_name, room_add,
// room_duplicate, room_assign, room_get_camera, room_set_camera, room_get_viewport, room_set_viewport,
// room_set_width, room_set_height, room_set_persistent, room_set_view_enabled, room_instance_add,
// room_instance_clear, and room_get_info (Room_Info.h). A room argument outside the table raises "%s argument %d
// invalid reference to (%s) - requested %d max is %d" (room_exists and room_get_name take any number); a missing room
// or a view outside 0..7 makes them do nothing or give -1, five zeros or the reference to -1.
// room_set_background_colo(u)r are the platform stubs' rows.
const BuiltinFunction* Room_ResourceRows(size_t* count);
