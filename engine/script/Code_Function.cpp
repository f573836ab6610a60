/*
 * Keeps the built-ins in one growing array of rows, with a hash map from name to row index beside
 * it. Registration fills both, lookups turn a name into an id, and calls go straight to the row by
 * its index. An index therefore stays good until Function_Free, while a row's address may change
 * when the table grows. Release mode swaps handlers inside the same rows, so a call has no mode to
 * test.
 */
#include "script/Code_Function.h"

#include "core/Call_Arguments.h"
#include "core/Console.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "core/Method_Call.h"
#include "core/RValue.h"
#include "script/Script_Error.h"

#include <cstring>

BuiltinFunction* g_FunctionRows = nullptr;
int32_t g_FunctionCount = 0;
const BuiltinFunction* g_FunctionCurrentRow = nullptr;

namespace {

// Growth after the first allocation is by this fixed step: 3072 rows, then 3572, then 4072.
constexpr int32_t kRowGrowth = 500;
// The runner registers some 2800 built-ins: the table and the name map are made at once at a size that holds them,
// rather than grown and copied on the way.
constexpr int32_t kRowsAtFirst = 3072;

int32_t g_capacity = 0;
// Maps to indices rather than row pointers, since a reallocation may move the rows.
CHashMap<const char*, int32_t> g_nameMap(8);

std::vector<BuiltinFunction>* g_capture = nullptr;

FunctionNameLookup g_scriptLookup = nullptr;
FunctionNameLookup g_extensionLookup = nullptr;

// Remembered so that a fast form handed over while the checks are off takes effect at once.
bool g_checks = true;
bool g_releaseModeLocked = false;

// The built-ins that have a fast form, and the two handlers of each once the fast form is known.
struct ReleaseForm {
    const char* name;
    BuiltinHandler validating;
    BuiltinHandler fast;
};

// A name missing from this list cannot get a fast form. The two spellings vertex_colour and
// vertex_color are separate entries, so each needs its own Function_AddFastForm call.
ReleaseForm g_releaseForms[] = {
    {"ds_grid_set", nullptr, nullptr},     {"ds_grid_get", nullptr, nullptr},
    {"vertex_position", nullptr, nullptr}, {"vertex_position_3d", nullptr, nullptr},
    {"vertex_colour", nullptr, nullptr},   {"vertex_color", nullptr, nullptr},
    {"vertex_argb", nullptr, nullptr},     {"vertex_texcoord", nullptr, nullptr},
    {"vertex_normal", nullptr, nullptr},   {"vertex_float1", nullptr, nullptr},
    {"vertex_float2", nullptr, nullptr},   {"vertex_float3", nullptr, nullptr},
    {"vertex_float4", nullptr, nullptr},   {"vertex_ubyte4", nullptr, nullptr},
    {"vertex_submit", nullptr, nullptr},   {"vertex_submit_ext", nullptr, nullptr},
    {"vertex_freeze", nullptr, nullptr},
};

BuiltinFunction* FindRow(const char* name)
{
    int32_t* index = g_nameMap.Find(name);
    return index ? &g_FunctionRows[*index] : nullptr;
}

} // namespace

void F_TslReleaseMode(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    if (g_releaseModeLocked)
        return;
    // The sense turns round here: an argument of 1 is not below 0.5, so the checks go off, and 0
    // puts them back on.
    Function_SetReleaseMode(RValue_ToReal(&args[0]) < 0.5);
}

void Function_Add(const char* name, BuiltinHandler handler, int32_t argc, int flag)
{
    // A captured row gets no index and no entry in the name map, and a repeated name is not
    // reported here; that happens when the row is added again after the capture has ended.
    if (g_capture) {
        g_capture->push_back(BuiltinFunction{name, handler, argc});
        return;
    }
    if (g_FunctionCount >= g_capacity) {
        int32_t grown = g_capacity ? g_capacity + kRowGrowth : kRowsAtFirst;
        g_nameMap.Reserve(grown);
        void* rows = MemoryManager::ReAlloc(g_FunctionRows, sizeof(BuiltinFunction) * uint64_t(grown), __FILE__, __LINE__,
                                            false);
        // The table pointer and the capacity change only on success, so a failed growth drops the
        // new row and leaves the count as it was; the next registration tries to grow again.
        if (!rows)
            return;
        g_FunctionRows = static_cast<BuiltinFunction*>(rows);
        g_capacity = grown;
    }
    int32_t index = g_FunctionCount++;
    g_FunctionRows[index] = BuiltinFunction{name, handler, argc};
    // For a repeated name the older row stays in the table, so an id resolved earlier still calls
    // the older handler while later lookups get the new row.
    bool twice = g_nameMap.Insert(name, index);
    // Reported once the row is in place: the report may throw.
    if (twice)
        Runtime_Error("Function_Add being called twice for the same function name %s", name);
}

void Function_CaptureRows(std::vector<BuiltinFunction>* rows)
{
    g_capture = rows;
}

bool Function_Find(const char* name, int32_t* id)
{
    *id = -1;
    if (!name || !name[0])
        return false;
    // Index 0 is a valid script, so a miss has to be negative; a lookup not yet installed counts
    // as a miss. Script 7 gives 100007, and extension function 7 gives 500007 below.
    if (int32_t script = g_scriptLookup ? g_scriptLookup(name) : -1; script >= 0) {
        *id = FUNCTION_ID_SCRIPT + script;
        return true;
    }
    if (int32_t extension = g_extensionLookup ? g_extensionLookup(name) : -1; extension >= 0) {
        *id = FUNCTION_ID_EXTENSION + extension;
        return true;
    }
    if (int32_t* row = g_nameMap.Find(name)) {
        *id = *row;
        return true;
    }
    return false;
}

int32_t Function_FindBuiltinRow(const char* name)
{
    const int32_t* row = name ? g_nameMap.Find(name) : nullptr;
    return row ? *row : -1;
}

void Function_Get(int32_t index, const char** name, BuiltinHandler* handler, int32_t* argc)
{
    if (index < 0 || index >= g_FunctionCount)
        return;
    *name = g_FunctionRows[index].name;
    *handler = g_FunctionRows[index].handler;
    *argc = g_FunctionRows[index].argc;
}

int32_t Function_Count()
{
    return g_FunctionCount;
}

// The row keeps its index, so code that resolved the id earlier runs the new handler from its next
// call on.
void Function_Replace(const char* name, BuiltinHandler handler)
{
    if (BuiltinFunction* row = FindRow(name))
        row->handler = handler;
}

void Function_Free()
{
    MemoryManager::Free(g_FunctionRows);
    g_FunctionRows = nullptr;
    g_FunctionCount = 0;
    g_capacity = 0;
    g_nameMap.Clear();
    // The saved handlers go with the rows, and the checks go back on because the next registration
    // installs validating handlers. The script and extension lookups and the release mode lock are
    // kept.
    for (ReleaseForm& form : g_releaseForms)
        form.validating = form.fast = nullptr;
    g_checks = true;
}

void Function_RegisterAll(const BuiltinGroup* groups, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const BuiltinGroup& group = groups[i];
        g_DebugConsole.Output("%s", group.label);
        for (BuiltinRegistrar registrar : group.registrars) {
            // A null entry is skipped and does not end the group, so registrars after a gap still
            // run.
            if (registrar)
                registrar();
        }
    }
    g_DebugConsole.Output("Fini\n");
}

namespace {

// The call of a row on bitwise copies of the arguments, which Source(i) gives.
template <typename Source>
RValue* CallRow(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, int32_t index, Source source)
{
    // Done before any test, so that the early returns below leave undefined. It also comes before
    // the arguments are copied, so the result must not be one of them.
    RValue_SetUndefined(result);
    // Extension ids lie beyond the row count and must be told apart before the range test. With
    // 2800 rows, 500003 goes to extension function 3, while the script id 100003 calls nothing.
    const bool extension = index >= FUNCTION_ID_EXTENSION;
    if (index < 0 || (index >= g_FunctionCount && !extension))
        return result;
    // The callee borrows the values: bitwise copies, no references taken.
    CCallStorage<RValue> copies(argc);
    int n = copies.Count();
    if (n < argc)
        return result; // out of memory, reported
    for (int i = 0; i < n; ++i)
        std::memcpy(static_cast<void*>(&copies.Items()[i]), source(i), sizeof(RValue));
    if (extension) {
        Method_CallExtension(self, other, index - FUNCTION_ID_EXTENSION, n, copies.Items(), result);
        return result;
    }
    // Restores the caller's row however the handler leaves.
    struct RowScope {
        // A handler may call another built-in, so the outer row is put back rather than null;
        // otherwise the outer handler's later errors would lack its name.
        const BuiltinFunction* saved;
        ~RowScope() { g_FunctionCurrentRow = saved; }
    } scope{g_FunctionCurrentRow};
    g_FunctionCurrentRow = &g_FunctionRows[index];
    g_FunctionCurrentRow->handler(*result, self, other, n, copies.Items());
    return result;
}

} // namespace

RValue* Function_CallByIndex(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, int32_t index,
                             RValue** args)
{
    return CallRow(self, other, result, argc, index, [args](int i) { return args[i]; });
}

RValue* Function_CallByIndexValues(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, int32_t index,
                                   const RValue* values)
{
    return CallRow(self, other, result, argc, index, [values](int i) { return &values[i]; });
}

const char* Function_GetName(const BuiltinFunction* row)
{
    return row && row->name ? row->name : "Unknown Function";
}

void Function_SetScriptLookup(FunctionNameLookup lookup)
{
    g_scriptLookup = lookup;
}

void Function_SetExtensionLookup(FunctionNameLookup lookup)
{
    g_extensionLookup = lookup;
}

// Saves the row's present handler as the validating one, so the built-in must be registered first;
// without a row the call does nothing.
void Function_AddFastForm(const char* name, BuiltinHandler fast)
{
    BuiltinFunction* row = FindRow(name);
    if (!row)
        return;
    for (ReleaseForm& form : g_releaseForms) {
        if (std::strcmp(form.name, name) == 0) {
            form.validating = row->handler;
            form.fast = fast;
            if (!g_checks)
                row->handler = fast;
        }
    }
}

// Binds tsl_release_mode alone: a direct call of Function_SetReleaseMode still switches the
// handlers.
void Function_SetReleaseModeLocked(bool locked)
{
    g_releaseModeLocked = locked;
}

void Function_SetReleaseMode(bool checks)
{
    g_checks = checks;
    for (const ReleaseForm& form : g_releaseForms) {
        // Without a fast form the saved validating handler is null as well, and writing it would
        // wipe out the row's registered handler.
        if (form.fast)
            Function_Replace(form.name, checks ? form.validating : form.fast);
    }
}

bool Function_ReleaseChecks()
{
    return g_checks;
}
