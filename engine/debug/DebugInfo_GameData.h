// The remote debugger's two symbol replies, appended to a reply: the game's data (code blocks, objects and their
// events, scripts, built-ins and variable names, creation codes, timelines) and the debug-information file as it
// was loaded. Each starts {u32 0xBE11C0DE, u32 its whole length}; the game's data follows with the command word 2
// and its sections, each opened by a u32 tag. Texts are text fields; a name that is missing is "<null>". Code
// blocks are named on the wire by the tokens of script/Debug_Tokens.h (0 for a compiled block). Main thread only.
#pragma once

#include <cstdint>

class DebugWriter;

constexpr uint32_t kGameDataVersion = 22;

// Command 2. Logs "%d code buffers added (%d)" on the debug console after the code section. The first variable id it
// did not name (100000 + the name table's count) becomes the views' limit (Debug_SetNamedVariableLimit).
void Debug_SendGameData(DebugWriter& reply);
// Command 21: the file's bytes, or u32 0 when none was loaded. Logs "Debug_SendZZDebug: packet size %d".
void Debug_SendZZDebug(DebugWriter& reply);
