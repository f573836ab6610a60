// The remote debugger's two symbol replies, built into a reply buffer at its position (a grow buffer): the game's
// data (code blocks, objects and their events, scripts, built-ins and variable names, creation codes, timelines)
// and the debug-information file as it was loaded. Each starts {u32 0xBE11C0DE, u32 its whole length}; the game's
// data follows with the command word 2 and its sections, each opened by a u32 tag. Texts are text fields; a name
// that is missing is "<null>". Code blocks are named on the wire by the tokens the debugger's registry hands out
// (0 for none). Main thread only.
#pragma once

#include <cstdint>

class CCode;
class IBuffer;

constexpr uint32_t kDebugReplyMagic = 0xBE11C0DE;
constexpr uint32_t kGameDataVersion = 22;

// The token of a code block (its bytecode), as the debugger's registry issues it.
using DebugCodeToken = uint64_t (*)(const CCode* code);

// Command 2. Logs "%d code buffers added (%d)" on the debug console after the code section.
void Debug_SendGameData(IBuffer* reply, DebugCodeToken token);
// The first variable id the last game-data reply did not name (100000 + the name table's count).
int32_t Debug_GameDataVariableLimit();
// Command 21: the file's bytes, or u32 0 when none was loaded. Logs "Debug_SendZZDebug: packet size %d".
void Debug_SendZZDebug(IBuffer* reply);
