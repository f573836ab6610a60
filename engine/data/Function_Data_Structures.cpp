/*
 * Registers the data-structure built-ins and holds the handlers that belong to no single kind.
 * Registration adds two rows, lets each kind add its own, and ends with the grid conversion, which
 * goes through a function pointer installed from outside. Two helpers serve the kinds' handlers.
 */
#include "data/Function_Data_Structures.h"

#include "script/Builtin_Args.h"
#include "core/MemoryManager.h"
#include "data/DS_Ids.h"

#include <cmath>

namespace {

DsGridToMpGrid g_mpGridConversion = nullptr;

// The reference code of each DsType (0 for none).
constexpr int32_t kRefTypeOfKind[] = {
    0, REFTYPE_DS_MAP, REFTYPE_DS_LIST, REFTYPE_DS_STACK, REFTYPE_DS_QUEUE, REFTYPE_DS_GRID, REFTYPE_DS_PRIORITY,
};

// ds_set_precision(precision): the absolute value becomes the data-structure precision.
void F_DsSetPrecision(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    g_DsPrecision = std::fabs(ZZGR(args, 0));
}

// ds_exists(id, type): a reference must be of the type's kind; an undefined id is no structure.
void F_DsExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // Set first, so the early return for an undefined id already carries false.
    DS_ResultBool(result, false);
    if (args[0].Kind() == VALUE_UNDEFINED)
        return;
    DsMutexScope lock;
    int32_t type = ZZGI32(args, 1);
    // The range test keeps an arbitrary script number from indexing outside the table; such a type
    // gives 0, which no reference is accepted for.
    int32_t refType = type >= DS_TYPE_MAP && type <= DS_TYPE_PRIORITY ? kRefTypeOfKind[type] : 0;
    if (args[0].Kind() == VALUE_REF) {
        // A reference keeps its type code in the upper 32 bits and its index in the lower 32, so a
        // list reference asked about as a map fails before any table is looked at.
        bool sameKind = refType != 0 && int32_t(uint64_t(args[0].v64) >> 32) == refType;
        DS_ResultBool(result, sameKind && DS_Exists(args[0].v32, type));
        return;
    }
    DS_ResultBool(result, DS_Exists(ZZGI32(args, 0), type));
}

// ds_grid_to_mp_grid(grid, mp grid [, callable]).
void F_DsGridToMpGrid(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<2> leading(argc, args);
    int32_t grid = int32_t(ZZGR(leading.Values(), 0));
    int32_t mpGrid = int32_t(ZZGR(leading.Values(), 1));
    if (g_mpGridConversion)
        g_mpGridConversion(grid, mpGrid, argc > 2 ? &args[2] : nullptr);
}

} // namespace

void DS_RegisterBuiltins()
{
    Function_Add("ds_set_precision", F_DsSetPrecision, 1, 0);
    Function_Add("ds_exists", F_DsExists, 2, 0);
    DsStack_RegisterBuiltins();
    DsQueue_RegisterBuiltins();
    DsList_RegisterBuiltins();
    DsMap_RegisterBuiltins();
    DsPriority_RegisterBuiltins();
    DsGrid_RegisterBuiltins();
    Function_Add("ds_grid_to_mp_grid", F_DsGridToMpGrid, -1, 0);
}

void DS_SetMpGridConversion(DsGridToMpGrid convert)
{
    g_mpGridConversion = convert;
}

void DS_ResultText(RValue& result, char* text)
{
    RValue_InitString(&result, text ? text : "");
    // Freed only after the result is built from it; the caller must not use the text again.
    MemoryManager::Free(text);
}

bool DS_LegacyArgument(int argc, RValue* args)
{
    // The count is tested first, so args[2] is read only when it was passed.
    return argc > 2 && ZZGI32(args, 2) > 0;
}
