// The ds_* built-ins: thin handlers over the structure classes, registered in the "DS.." group in their fixed
// order: ds_set_precision, ds_exists, then the stack, queue, list, map, priority-queue and grid built-ins, and
// last ds_grid_to_mp_grid. Every structure argument is checked against its table (a reference of the kind, or a
// plain id); after the report of a bad one the built-in does nothing more. Main thread only; the map built-ins,
// list creation and list clearing hold "DsMutex".
#pragma once

#include "core/RValue.h"
#include "data/DS_Ids.h"
#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Registers the group (the "DS.." registrar).
void DS_RegisterBuiltins();

// ds_grid_to_mp_grid hands its arguments to the motion-planning grids, which install the conversion: the ds grid
// id, the motion-planning grid id and the optional callable (null when not given). Until one is installed the
// built-in does nothing.
using DsGridToMpGrid = void (*)(int32_t dsGrid, int32_t mpGrid, RValue* callable);
void DS_SetMpGridConversion(DsGridToMpGrid convert);

// --- what the handlers of every kind share
// Each kind's rows, in registration order.
void DsStack_RegisterBuiltins();
void DsQueue_RegisterBuiltins();
void DsList_RegisterBuiltins();
void DsMap_RegisterBuiltins();
void DsPriority_RegisterBuiltins();
void DsGrid_RegisterBuiltins();

template <size_t N>
void DS_AddRows(const BuiltinFunction (&rows)[N])
{
    for (const BuiltinFunction& row : rows)
        Function_Add(row.name, row.handler, row.argc, 0);
}

// Results (the result is undefined on entry).
inline void DS_ResultNumber(RValue& result, double number)
{
    RValue_InitReal(&result, number);
}
inline void DS_ResultBool(RValue& result, bool truth)
{
    RValue_InitBool(&result, truth);
}
// A string of the text (the empty string for null); the text is freed.
void DS_ResultText(RValue& result, char* text);
// A copy of a stored value with bits 24-31 of its kind word cleared (the nested marks stay in the structure).
inline void DS_ResultStored(RValue& result, const RValue* stored)
{
    if (RValue_IsReferenceKind(stored->kind))
        RValue_Copy(&result, stored);
    else
        std::memcpy(static_cast<void*>(&result), stored, sizeof(RValue));
    result.kind &= ~DS_HIGH_KIND_BITS;
}
// The optional legacy flag of the read built-ins: a third argument read as an integer above 0.
bool DS_LegacyArgument(int argc, RValue* args);
