// The Variable_* family: script execution's rows of the built-in variable table, and the conversions the getters
// and setters of every subsystem's rows share. Family rules: numbers are doubles; a setter reads its value as a
// real; "rounded" is to the nearest with halves to even; "as bool" rounds and is true from 1; "as non-zero" rounds
// a single-precision copy and is true when not 0; an array index outside a variable's elements uses element 0.
#pragma once

#include "core/RValue.h"
#include "core/Variable_BuiltIn.h"

#include <cmath>
#include <cstdint>

// Script execution's global variables in their registration order, in two runs: the current room's run
// (instance_count to view_camera, rooms/Variable_BuiltIn_Room.h) comes between them.
extern const BuiltinVariableRows g_GlobalVariableRowsBeforeRoom;
extern const BuiltinVariableRows g_GlobalVariableRowsAfterRoom;

// The working directory, captured once per game from the data file's path when the loader has settled it (later
// calls keep the first): the path up to its last slash (else backslash), or empty; the capture is logged on the
// debug console.
void Variable_InitProgramDirectory(const char* dataFilePath);
// The end of a pass: the captured working directory is forgotten, so that the next game captures its own.
void Variable_ForgetProgramDirectory();

inline void BuiltinResult_Number(RValue* result, double number)
{
    RValue_Free(result);
    RValue_InitReal(result, number);
}

inline void BuiltinResult_Undefined(RValue* result)
{
    RValue_SetUndefined(result);
}

// A ref of the named type ("sprite", "room", ...) to index.
inline void BuiltinResult_Ref(RValue* result, const char* type, int32_t index)
{
    RValue_Free(result);
    RValue_InitUnset(result);
    result->v64 = int64_t((uint64_t(uint32_t(RefType_FromName(type))) << 32) | uint32_t(index));
    result->kind = VALUE_REF;
}

inline void BuiltinResult_String(RValue* result, const char* text)
{
    RValue_SetString(result, text ? text : "");
}

// Saturated to the int32 range; NaN gives 0.
inline int32_t Builtin_Rounded(const RValue* value)
{
    double rounded = std::nearbyint(RValue_ToReal(value));
    if (std::isnan(rounded))
        return 0;
    return rounded <= INT32_MIN ? INT32_MIN : (rounded >= INT32_MAX ? INT32_MAX : int32_t(rounded));
}

inline bool Builtin_AsBool(const RValue* value)
{
    return std::nearbyint(RValue_ToReal(value)) > 0.5;
}

inline bool Builtin_AsNonZero(const RValue* value)
{
    return std::nearbyint(float(RValue_ToReal(value))) != 0.0f;
}

inline uint32_t Builtin_ClampIndex(int32_t index, uint32_t elements)
{
    return uint32_t(index) < elements ? uint32_t(index) : 0;
}
