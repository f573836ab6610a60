// The built-in function registry.
//
// Every function that scripts can call and that the runner implements is a row {name, handler, argument count};
// the row index is the function's id, which compiled code and bytecode call by (resolved once at load, never
// searched at run time). Each subsystem registers its built-ins from a registrar of its own, beside its code;
// Function_RegisterAll runs the registrars in the groups' fixed order once per game start, and Function_Free
// empties the table at shutdown.
// Registration and lookups run on the main thread; nothing is locked.
#pragma once

#include "core/Function_Types.h"

#include <cstdint>
#include <vector>

class ZZObjectBase;
struct RValue;

struct BuiltinFunction {
    const char* name; // not copied: names are constants that live for the whole process
    BuiltinHandler handler;
    int32_t argc; // -1: any number
};

// Callable ids: below 100000 a built-in row, 100000 + n the script with index n, 500000 + n extension function n.
constexpr int32_t FUNCTION_ID_SCRIPT = 100000;
constexpr int32_t FUNCTION_ID_EXTENSION = 500000;

// Appends a row; a name registered before raises "Function_Add being called twice for the same function name %s"
// and then maps to the new row. The flag is not stored.
void Function_Add(const char* name, BuiltinHandler handler, int32_t argc, int flag);
// Resolves a callable name to an id: scripts first, then extension functions, then built-ins, so a script or
// extension function that bears a built-in's name shadows it. False, with -1, for an unknown, null or empty name.
bool Function_Find(const char* name, int32_t* id);
// The row of a built-in of that name (the last one registered under it), -1 for none; scripts and extension
// functions are not looked at.
int32_t Function_FindBuiltinRow(const char* name);
// The fields of a row; an index outside the table leaves the outputs unchanged.
void Function_Get(int32_t index, const char** name, BuiltinHandler* handler, int32_t* argc);
int32_t Function_Count();
// Replaces the handler of a registered name; an unknown name changes nothing.
void Function_Replace(const char* name, BuiltinHandler handler);
// Frees the rows and empties the name map (shutdown; the next game start registers again).
void Function_Free();
// One group of the registration order: its label and the registrars of the subsystems that join it. The runner's
// groups, in their fixed order, are the shell's (shell/Runner_Builtins.h).
using BuiltinRegistrar = void (*)();
struct BuiltinGroup {
    const char* label;
    BuiltinRegistrar registrars[12]; // null entries are unused
};
// Runs the groups' registrars in order, printing each group's label on the debug console, then "Fini".
void Function_RegisterAll(const BuiltinGroup* groups, int32_t count);
// While a list is given, Function_Add appends its rows there and leaves the table alone: a group whose order one
// table fixes collects its subsystems' rows so (Builtin_Order.h). Null ends the capture.
void Function_CaptureRows(std::vector<BuiltinFunction>* rows);

// Compiled code's call of a built-in by row: the arguments are copied bitwise into a contiguous array (the
// handler borrows them), the result is released and set to undefined, and the row is the current one while its
// handler runs. A row outside the table calls nothing; an extension function's id (500000 + n) calls it. Returns
// the result.
RValue* Function_CallByIndex(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, int32_t index,
                             RValue** args);
// The same call with the arguments as contiguous values (still copied bitwise for the handler).
RValue* Function_CallByIndexValues(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, int32_t index,
                                   const RValue* values);
// The table of rows and the row whose handler runs: read inline by every built-in call.
extern BuiltinFunction* g_FunctionRows;
extern int32_t g_FunctionCount;
extern const BuiltinFunction* g_FunctionCurrentRow;
// The row whose handler runs (the argument readers name it in their errors); null outside a call.
inline const BuiltinFunction* Function_CurrentRow()
{
    return g_FunctionCurrentRow;
}
// The row with that index, or null; callers that run a handler by other means set it current around the call.
inline const BuiltinFunction* Function_GetRow(int32_t index)
{
    return index >= 0 && index < g_FunctionCount ? &g_FunctionRows[index] : nullptr;
}
inline void Function_SetCurrentRow(const BuiltinFunction* row)
{
    g_FunctionCurrentRow = row;
}
// The row's name; "Unknown Function" for no row.
const char* Function_GetName(const BuiltinFunction* row);

// The script table and the extension packages answer for their own names (index, or negative when unknown);
// each installs its lookup when it is made.
using FunctionNameLookup = int32_t (*)(const char* name);
void Function_SetScriptLookup(FunctionNameLookup lookup);
void Function_SetExtensionLookup(FunctionNameLookup lookup);

// --- release mode: a fixed set of built-ins (the grid get and set and the vertex writers) has a fast form that
// skips per-call validation.
// The owner of such a built-in hands its fast form over after registering the validating one.
void Function_AddFastForm(const char* name, BuiltinHandler fast);
// Checks on: the validating handlers (as at start); off: the fast forms.
void Function_SetReleaseMode(bool checks);
// tsl_release_mode(on), registered by the platform group: a true argument turns the checks off; live-wallpaper
// mode keeps them.
void F_TslReleaseMode(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args);
// Live-wallpaper mode ("-wallpaper", handed over at start-up): tsl_release_mode leaves the checks on.
void Function_SetReleaseModeLocked(bool locked);
bool Function_ReleaseChecks();
