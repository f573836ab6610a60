// The debugger's views: the serialisers that turn the runner's live state into the bytes of replies (one value,
// the variables of a struct, the fixed view of an instance, locals, globals, the bytecode call stack, windows of
// data-structure contents) and the setter of one data-structure element. Layouts are the protocol's
// (Debug_Packets.h); objects and arrays appear as tokens (script/Debug_Tokens.h). Nothing here raises a script
// error: missing items get the protocol's fixed words. Main thread.
#pragma once

#include "debug/Debug_Packets.h"

#include <cstdint>

class CInstance;
class ZZObjectBase;
struct RValue;
struct VMContext;

// u32 the whole kind word, then by kind: f64 (number, bool), text (string), u64 (array token, ptr, int64, ref),
// u64 token + s32 object kind (object), s32 (int32), nothing for the rest.
void Debug_WriteValue(const RValue& value, DebugWriter& out);
// u32 count, then {text name, value} for the object and each prototype of its chain (instances' shared prototype
// and methods skipped); accessor properties show their getter's result.
void Debug_WriteObjectVariables(ZZObjectBase* object, DebugWriter& out);
void Debug_WriteInstance(DebugWriter& out, CInstance* instance);
// Self or other of running code: u32 the instance id, or u32 0xFFFFFFFF and the object's value (unset for none).
void Debug_WriteSelfOrOther(ZZObjectBase* object, DebugWriter& out);
// u32 count, then {s32 slot id, value}; u32 0 without locals or when not wanted.
void Debug_WriteLocals(ZZObjectBase* locals, bool wanted, DebugWriter& out);
void Debug_WriteGlobals(bool wanted, DebugWriter& out);
// The call stack from the innermost context outward, at most kDebugCallsPerContext calls per context, each frame
// record checked to lie inside its context's stack block; u32 0xFFFFFFFF when not wanted.
constexpr int32_t kDebugCallsPerContext = 100;
void Debug_WriteCallStack(DebugWriter& out, VMContext* innermost, bool wanted);

// Data-structure kinds on the wire.
enum DebugDsKind : int32_t { DEBUG_DS_LIST = 0, DEBUG_DS_MAP, DEBUG_DS_STACK, DEBUG_DS_QUEUE, DEBUG_DS_PRIORITY,
                             DEBUG_DS_GRID, DEBUG_DS_KIND_COUNT };
// A window of at most 50 elements (a grid: whole columns, all of them only up to 400 cells) from start; a missing
// structure writes u32 0xFFFFFFFF.
void Debug_WriteDsWindow(int32_t kind, int32_t id, int32_t start, DebugWriter& out);
// Replaces one element (a map entry's value, a priority entry's value, a grid cell at (index, row)); false for a
// missing structure or an index outside it.
bool Debug_SetDsElement(int32_t kind, int32_t id, int32_t index, int32_t row, const RValue& value);

// The first variable id the game-data reply did not name: ids below it go by id (an index for globals), the rest
// by name. Set by the game-data reply; a debugger's disconnection puts it back to 100000 (nothing named), since a
// debugger that connects next knows no names until it asks for the game data.
void Debug_SetNamedVariableLimit(int32_t limit);
