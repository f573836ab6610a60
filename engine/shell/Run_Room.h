// Room changes, room start and end, and the game built-ins that end, restart, change, save and load the game.
//
// The game moves between rooms only at the end of a frame: scripts write a code into the requested next room (-1
// none, -100 end the game, -200 restart, -400 change the game, 0 or more a room) and the tick's Run_HandleRoomChange
// carries it out. A room's end runs Room End (and, when the game ends, Game End) on every active instance and collects
// the instances that travel on (persistent ones, and those on UI layers); a room's start builds its running copy
// (unless a persistent copy is kept), puts the travelling instances in, runs each new instance's PreCreate, pre-create
// code, Create and creation code in the room's creation order, then Game Start (at the start of the game), the room's
// creation code and Room Start.
//
// Events raised on every instance are not raised while a room change is pending: the room end clears the request
// around its events (a change asked for there is lost), and a change asked for in a Create skips Game Start and Room
// Start. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CInstance;

// True when the main loop must stop (the end of the game, a change of game).
bool Run_HandleRoomChange();
void Room_Switch(int32_t room);
void Room_End(bool gameEnding);
void Room_Start(int32_t room, bool gameStart);

// A saved game's load around its rooms, raising no event. Leaving: the current room's instances on UI layers are
// taken out to travel on (the saved game holds the others, persistent ones included). Entering: the room of the
// index becomes current as a kept room entered again - its active instances in their objects' lists and the id
// table, the cameras' view slots, the window size, the pending layers, the travelling instances put in and every
// instance put on its layer.
void Room_LeaveForLoad();
void Room_EnterLoaded(int32_t index);

// The instances travelling between rooms (filled at a room end, emptied at the next room start; at a game start, those
// kept over a restart).
std::vector<CInstance*>& Run_PersistentInstances();

// game_end as compiled code calls it: the exit code (when given), the game-end code (once), the end of the game
// requested, "###game_end###%d\n".
void Compiled_GameEnd(int argc, RValue** args);

// game_end, game_restart, game_load, game_save, game_save_buffer, game_load_buffer, game_change: rows of the game
// group.
const BuiltinFunction* Run_GameRows(size_t* count);
