// The Variable_* family: the global variables (script/Variable_Global.h) in saved games.
//
// Saved-game form (every number an s32):
//   the registry's global variable count; the scope table's length n and its n bytes;
//   the number of globals, then per global in the order of the global object's map: its id and its value in the
//   binary form of values (RValue_Buffer.h) - the value a read gives, so an accessor's getter runs and an unset
//   global named like a built-in function is written as the method value a read makes.
// Main thread only.
#pragma once

class IBuffer;

void Variable_Global_Save(IBuffer* buffer);
// Reads the saved form back. A different global variable count reports "Save game format has changed" and
// changes nothing; a different number of globals is reported after the scope table was replaced, as is a value
// no writer makes. Objects and accessors come back without their object, so a global that holds one keeps its
// current value. True when the globals were read.
bool Variable_Global_Load(IBuffer* buffer);
