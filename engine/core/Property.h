// Property accessors: the engine's own accessor objects (object kind 4, class "Property", no prototype) whose own
// variables 0, 1 and 2 hold, as ptr values, the owner data (an object used as self), the getter and the setter.
// A variable holding one reads through its getter; getters and setters are compiled-script functions that
// receive the element index when reading, the value and the element index when writing. Main thread only.
#pragma once

#include "core/Function_Types.h"

#include <cstdint>

class ZZObjectBase;
struct RValue;

// The element index that means the whole variable.
constexpr int32_t INDEX_WHOLE_VALUE = INT32_MIN;

ZZObjectBase* Property_Create(ZZObjectBase* ownerData, TSLFunction getter, TSLFunction setter);
// Reads a variable's cell into out with assignment rules; a cell holding a property accessor gives what its
// getter returns instead (self: the owner data, else the given self). Errors: "Unable to get property",
// "Dynamically bound property called with NULL self"; a getter is never run for a built-in prototype.
void RValue_GetSlotValue(RValue* out, RValue* slot, ZZObjectBase* self, int32_t index);
// Assigns the value into a variable's cell; a cell holding a property accessor calls its setter with the value
// and the element index (INDEX_WHOLE_VALUE for the whole variable) instead. Errors: "Unable to set property", "Dynamically bound property called with NULL self".
void RValue_SetSlotValue(RValue* slot, const RValue* value, ZZObjectBase* self, int32_t index);
