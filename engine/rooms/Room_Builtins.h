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
// The room after (before) the current one in the room order; in the last (first) room "Moving to next room after the
// last room." ("Moving to previous room before the first room.") is raised and the request becomes -400.
void Room_RequestNext();
void Room_RequestPrevious();
// game_restart's request: -200.
void Run_RequestGameRestart();

// room_goto, room_goto_previous, room_goto_next, room_previous, room_next and room_restart: rows of the game group.
const BuiltinFunction* Room_GameRows(size_t* count);
