// The Variable_* family: the global variables (script/Variable_Global.h) in saved games.
//
// Saved-game form (every number an s32):
//   the registry's global variable count; the scope table's length n and its n bytes;
//   the number of globals, then per global in the order of the global object's map: its id and its value in the
//   binary form of values (RValue_Buffer.h) - the value a read gives, so an accessor's getter runs and an unset
//   global named like a built-in function is written as the method value a read makes.
// Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>
#include <utility>
#include <vector>

class IBuffer;

void Variable_Global_Save(IBuffer* buffer);

// The saved form read and not yet applied: the scope table and the values by id. Objects and accessors come back
// without their object, so they are left out and a global that holds one keeps its current value.
struct SavedGlobals {
    SavedGlobals() = default;
    ~SavedGlobals();
    SavedGlobals(const SavedGlobals&) = delete;
    SavedGlobals& operator=(const SavedGlobals&) = delete;

    uint8_t* scope = nullptr; // MemoryManager; owned until applied
    int32_t scopeLength = 0;
    bool countDiffers = false; // the form holds another number of globals than the global object
    bool foreignId = false;    // an entry names an id the global object does not hold
    std::vector<std::pair<int32_t, RValue>> values;
};
// Reads the whole form, changing nothing. False when the global variable count differs from the registry's, and
// for a form no writer makes (a count past the bytes left, a malformed value).
bool Variable_Global_ReadSaved(IBuffer* buffer, SavedGlobals* saved);
// The scope table replaced and the values written, except into the global that holds the collector's keep-alive
// container; saved is emptied.
void Variable_Global_ApplySaved(SavedGlobals* saved);
// ReadSaved and ApplySaved: a form ReadSaved refuses reports "Save game format has changed" and changes nothing;
// a different number of globals is reported after the form was applied. True when the globals were read.
bool Variable_Global_Load(IBuffer* buffer);
