/*
 * Builds the script table, looks scripts up in it and runs them. Loading fills two vectors in
 * step, the scripts and their names, where a position is the script's index; the two hash maps are
 * derived from them and are emptied with them. Preparation comes after loading and before running,
 * because it binds each script to its code and then runs the global blocks. A call from a built-in
 * is first turned into an index, then goes through RunTarget, which calls a built-in handler
 * itself and passes a script on to Script_ExecuteArgs and Script_Execute.
 */
#include "script/Script_Main.h"

#include "core/Call_Arguments.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/GameData_Chunk.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/ScriptRef.h"
#include "core/ZZObjectBase.h"
#include "script/Builtin_Args.h"
#include "script/Code_Arguments.h"
#include "script/Code_Constructor.h"
#include "script/Code_StackTrace.h"
#include "script/Script_Error.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr char kScriptPrefix[] = "tsl_Script_";
// The array's size counts the closing zero: 12 bytes, so the prefix length is 11.
constexpr size_t kScriptPrefixLength = sizeof kScriptPrefix - 1;
constexpr int kNameBytes = 1024;
constexpr uint32_t kEntryBytes = 8;
const char kMissingFunc[] = "Missing Func";
const char kNoSuchScript[] = "Trying to execute non-existing script.";

// Kept apart from the vectors' size because a loaded table may hold no scripts and still counts as
// a table for Script_Init.
bool g_haveTable = false;
// Owned; null marks an empty slot, so each walk over it has to test the pointer.
std::vector<CScript*> g_scripts;
std::vector<char*> g_names; // owned copies, one per entry
// Holds present scripts only: the placeholder text of an empty slot is not entered.
CHashMap<const char*, int32_t> g_nameMap(8);
// Lookups by function, misses included; emptied with the table, whose scripts they point at.
CHashMap<const void*, CScript*> g_byFunction(8);
// Owned, and kept after the blocks have run until Script_Free; emptying the table does not touch
// them.
std::vector<CCode*> g_globalBlocks;
bool (*g_gameEndRequested)() = nullptr;
void (*g_debuggerWait)() = nullptr;

void DeleteScriptsAndNames()
{
    for (CScript* script : g_scripts)
        delete script;
    for (char* name : g_names)
        MemoryManager::Free(name);
    g_scripts.clear();
    g_names.clear();
    g_nameMap.Clear();
    g_byFunction.Clear();
    g_haveTable = false;
}

// The sum is made in 64 bits: in 32 bits, position 0xFFFFFFFC plus 8 would wrap to 4 and pass.
// With offset 1000 and length 100, the last accepted position is 1092.
bool EntryInChunk(const GameDataChunk& c, uint32_t position)
{
    return position >= c.offset && uint64_t(position) + kEntryBytes <= uint64_t(c.offset) + c.length;
}

bool GameEndRequested()
{
    return g_gameEndRequested && g_gameEndRequested();
}

void RunGlobalScripts(uint32_t count, const uint8_t* indices)
{
    ZZObjectBase* global = GC_GetGlobalObject();
    // The query is asked before each block, so a block that requests the end still finishes and
    // the next one does not start.
    for (uint32_t i = 0; i < count && !GameEndRequested(); ++i) {
        auto* block = new CCode(int32_t(GameData_U32(indices + 4 * i)));
        // Stored before it runs, so Script_Free still finds the block when an exception leaves the
        // loop.
        g_globalBlocks.push_back(block);
        RValue result;
        RValue_InitUndefined(&result);
        Code_ExecuteChecked(global, global, block, &result);
        RValue_Free(&result);
    }
}

// --- running

class CurrentRowScope {
public:
    // Built-ins can run other built-ins, so the caller's row is put back on leaving, by return or
    // by exception.
    explicit CurrentRowScope(const BuiltinFunction* row) : m_saved(Function_CurrentRow()) { Function_SetCurrentRow(row); }
    ~CurrentRowScope() { Function_SetCurrentRow(m_saved); }
    CurrentRowScope(const CurrentRowScope&) = delete;
    CurrentRowScope& operator=(const CurrentRowScope&) = delete;

private:
    const BuiltinFunction* m_saved;
};

// A value released however the scope is left.
struct Temporary {
    // Starts undefined so that the destructor has a valid value to release even when the call
    // wrote nothing.
    Temporary()
    {
        RValue_InitUndefined(&value);
    }
    ~Temporary() { RValue_Free(&value); }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    RValue value;
};

bool RunCompiled(const CScript* script, ZZObjectBase* self, ZZObjectBase* other, int32_t argc, RValue* result,
                 RValue* args)
{
    // Bytecode goes first. No arguments are passed here; they come from the CodeArgumentsScope
    // that Script_Execute opened around this call.
    if (script->m_pCode)
        return Code_Execute(self, other, script->m_pCode, result);
    // A script without a row and a row without a function both end here, before result is touched.
    if (!script->m_pCompiledEntry || !script->m_pCompiledEntry->function)
        return false;
    // Compiled functions take an array of pointers, while the caller has contiguous values.
    CArgumentPointers pointers(argc, args);
    reinterpret_cast<TSLFunction>(script->m_pCompiledEntry->function)(self, other, result, pointers.Count(),
                                                                      pointers.Pointers());
    return true;
}

bool RunBuiltin(const BuiltinFunction* row, ZZObjectBase* self, ZZObjectBase* other, int32_t argc, RValue* result,
                RValue* args)
{
    CurrentRowScope current(row);
    ScriptFrameScope frame(row->name);
    frame.SetLine(-1);
    row->handler(*result, self, other, argc, args);
    return true;
}

bool HoldsMethod(const RValue* value)
{
    // An object value may hold a null pointer, so that is tested before IsMethod is called.
    return value->Kind() == VALUE_OBJECT && value->obj && value->obj->IsMethod();
}

// The function index of a method: the highest script whose compiled function it calls, else the highest built-in
// row whose handler it holds; -1 when neither.
int32_t MethodFunctionIndex(const CScriptRef* method)
{
    if (method->m_compiled) {
        for (int32_t i = Script_Count() - 1; i >= 0; --i) {
            const CScript* script = g_scripts[size_t(i)];
            const TSLScriptTableEntry* entry = script ? script->m_pCompiledEntry : nullptr;
            if (entry && reinterpret_cast<TSLFunction>(entry->function) == method->m_compiled)
                return FUNCTION_ID_SCRIPT + i;
        }
    }
    // Also reached when a compiled function matched no script. The null test keeps a method
    // without a built-in from matching a row without a handler.
    for (int32_t row = Function_Count() - 1; row >= 0; --row) {
        if (method->m_builtin && Function_GetRow(row)->handler == method->m_builtin)
            return row;
    }
    return -1;
}

// What script_execute's first argument names: a method's function index, else a script reference.
int32_t TargetIndex(int argc, RValue* args)
{
    // The -1 makes RunTarget raise the non-existing script error.
    if (argc < 1)
        return -1;
    if (HoldsMethod(&args[0]))
        return MethodFunctionIndex(static_cast<const CScriptRef*>(args[0].obj));
    return Arg_RefIndex(args, 0, REFTYPE_SCRIPT, false);
}

// Runs what script_execute names with the arguments after the target.
void RunTarget(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int32_t index, int32_t argc, RValue* args)
{
    if (index < 0) {
        Runtime_Error(kNoSuchScript);
        return;
    }
    // Indices below the row count are built-ins; those from there up to 99999 are plain script
    // indices. With 2000 rows, 1999 runs a built-in, while 2005 means script 2005 and becomes id
    // 102005. A script whose index is below the row count is reached only through its id.
    if (index >= FUNCTION_ID_SCRIPT || index >= Function_Count()) {
        if (!Script_IsValid(index)) {
            Runtime_Error(kNoSuchScript);
            return;
        }
        // The script writes to its own value, so result keeps its old content if the call throws.
        // A present script with nothing to run leaves undefined.
        Temporary called;
        ScriptArgs block{argc, args};
        int32_t id = index >= FUNCTION_ID_SCRIPT ? index : FUNCTION_ID_SCRIPT + index;
        Script_ExecuteArgs(id, self, other, argc, &called.value, &block);
        result = called.value;
        return;
    }
    // The handler is called directly, so unlike RunBuiltin this adds no stack-trace frame, and the
    // running call's arguments stay those of the caller.
    CurrentRowScope current(Function_GetRow(index));
    Function_GetRow(index)->handler(result, self, other, argc, args);
}

void SetNumber(RValue& result, double number)
{
    RValue_Free(&result);
    RValue_InitReal(&result, number);
}

} // namespace

// --- the table

void Script_Init()
{
    if (!g_haveTable)
        return;
    g_ReleaseConsole.Output("Script_Init called with Script_Main_number %d\n", Script_Count());
    DeleteScriptsAndNames();
}

// Checks the whole chunk into local vectors first and replaces the table only at the end, so a
// load error leaves the previous table in place.
bool Script_Load(const GameDataChunk& c)
{
    if (!GameData_Require(c, 4, "a u32 count of scripts"))
        return false;
    uint32_t count = GameData_U32(c.body);
    // Checked before the vectors are sized by count. The product is 64-bit: a count of 0x40000000
    // would otherwise give 0 and pass.
    if (!GameData_Require(c, 4 + 4 * uint64_t(count), "a u32 position per script"))
        return false;
    std::vector<const char*> names(count);
    std::vector<int32_t> codeIndices(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t position = GameData_U32(c.body + 4 + 4 * i);
        // The name stays null, which makes an empty slot; later scripts keep their indices.
        if (position == 0)
            continue;
        if (!EntryInChunk(c, position)) {
            GameData_LoadError(c, uint64_t(c.offset) + 4 + 4 * uint64_t(i),
                               "the position of script %u's 8-byte entry inside the chunk, found %u", i, position);
            return false;
        }
        // Turns the position into an offset within the chunk's body. With chunk offset 1000 and
        // position 1040, the name is read at body + 40 and the code index at body + 44.
        uint32_t at = position - c.offset;
        if (!GameData_ReadString(c, at, &names[i]))
            return false;
        if (!names[i]) {
            GameData_LoadError(c, position, "the name of script %u", i);
            return false;
        }
        codeIndices[i] = int32_t(GameData_U32(c.body + at + 4));
    }
    Script_Load(int32_t(count), names.data(), codeIndices.data());
    return true;
}

void Script_Load(int32_t count, const char* const* names, const int32_t* codeIndices)
{
    Script_Init();
    g_haveTable = true;
    for (int32_t i = 0; i < count; ++i) {
        CScript* script = names[i] ? new CScript(names[i], codeIndices[i]) : nullptr;
        // Both vectors grow on every pass, empty slots included, otherwise the indices of scripts
        // and names would drift apart.
        char* copy = MemoryManager::StrDup(names[i] ? names[i] : kMissingFunc);
        if (script) {
            script->m_index = i;
            g_nameMap.Insert(copy, i);
        }
        g_scripts.push_back(script);
        g_names.push_back(copy);
    }
    Function_SetScriptLookup(Script_FindByCodeName);
}

void Script_PrepareAll()
{
    for (CScript* script : g_scripts) {
        if (script)
            script->Prepare();
    }
}

bool Script_Prepare(uint32_t globalScriptCount, const uint8_t* globalScripts)
{
    JS_MakeFunctionPrototype();
    // All scripts are bound before the first global block runs, since a block may call any of
    // them, whatever its index.
    Script_PrepareAll();
    if (g_debuggerWait)
        g_debuggerWait();
    RunGlobalScripts(globalScriptCount, globalScripts);
    return true;
}

void Script_Free()
{
    // Printed first because the counts are gone once the vectors are cleared.
    g_ReleaseConsole.Output("Script_Free called with %d and global %d\n", Script_Count(),
                            int32_t(g_globalBlocks.size()));
    DeleteScriptsAndNames();
    for (CCode* block : g_globalBlocks)
        delete block;
    g_globalBlocks.clear();
    // Takes back the lookup that Script_Load installed, so names are no longer resolved through
    // the emptied table.
    Function_SetScriptLookup(nullptr);
}

void Script_SetGameEndQuery(bool (*requested)())
{
    g_gameEndRequested = requested;
}

void Script_SetDebuggerWait(void (*wait)())
{
    g_debuggerWait = wait;
}

// --- lookups

int32_t Script_Count()
{
    return int32_t(g_scripts.size());
}

CScript* Script_GetByIndex(int32_t index)
{
    return index >= 0 && index < Script_Count() ? g_scripts[size_t(index)] : nullptr;
}

bool Script_IsValid(int32_t indexOrId)
{
    // 3 and 100003 both mean index 3; a negative value stays negative and fails the range test.
    int32_t index = indexOrId >= FUNCTION_ID_SCRIPT ? indexOrId - FUNCTION_ID_SCRIPT : indexOrId;
    return Script_GetByIndex(index) != nullptr;
}

int32_t Script_FindByCodeName(const char* name)
{
    int32_t* index = name ? g_nameMap.Find(name) : nullptr;
    return index ? *index : -1;
}

// The name must not be null, as it is formatted and compared directly. For "jump", both
// "tsl_Script_jump" and "jump" match; if they sit at 2 and 9, the result is 100009.
int32_t Script_FindByName(const char* name)
{
    char prefixed[kNameBytes];
    std::snprintf(prefixed, sizeof prefixed, "%s%s", kScriptPrefix, name);
    for (int32_t i = Script_Count() - 1; i >= 0; --i) {
        // Passing over empty slots keeps "Missing Func" from being found as a script.
        const char* stored = g_scripts[size_t(i)] ? g_names[size_t(i)] : nullptr;
        if (stored && (std::strcmp(stored, prefixed) == 0 || std::strcmp(stored, name) == 0))
            return FUNCTION_ID_SCRIPT + i;
    }
    return -1;
}

const char* Script_GetName(int32_t indexOrId)
{
    if (!Script_IsValid(indexOrId))
        return "<undefined>";
    int32_t index = indexOrId >= FUNCTION_ID_SCRIPT ? indexOrId - FUNCTION_ID_SCRIPT : indexOrId;
    const char* name = g_names[size_t(index)];
    // Points into the table's own copy, 11 characters in when the prefix is cut off, so it is
    // valid only until the table is emptied.
    return std::strncmp(name, kScriptPrefix, kScriptPrefixLength) == 0 ? name + kScriptPrefixLength : name;
}

CScript* Script_FindByFunction(TSLFunction function)
{
    const void* key = reinterpret_cast<const void*>(function);
    // A null pointer from Find means never asked; a pointer to null is a remembered miss.
    if (CScript** cached = g_byFunction.Find(key))
        return *cached;
    CScript* found = nullptr;
    // Walks upwards, so the lowest script wins, whereas MethodFunctionIndex takes the highest: if
    // scripts 3 and 7 share a function, this gives script 3 and the other 100007.
    for (CScript* script : g_scripts) {
        const TSLScriptTableEntry* entry = script ? script->m_pCompiledEntry : nullptr;
        if (entry && reinterpret_cast<TSLFunction>(entry->function) == function) {
            found = script;
            break;
        }
    }
    // A miss stays until the table is emptied, so a script bound afterwards is not found for a
    // function already asked about. Ask only after Script_PrepareAll.
    g_byFunction.Insert(key, found);
    return found;
}

void Script_ListIds(std::vector<int32_t>& ids)
{
    // Empty slots get an id too, which Script_IsValid then denies.
    for (int32_t i = 0; i < Script_Count(); ++i)
        ids.push_back(FUNCTION_ID_SCRIPT + i);
}


// --- running

bool Script_Execute(int32_t id, ZZObjectBase* self, ZZObjectBase* other, int32_t argc, RValue* result, RValue* args)
{
    // Null arguments or a negative count become zero arguments, for scripts and built-ins alike.
    int32_t n = args && argc > 0 ? argc : 0;
    CodeArgumentsScope arguments(n, args);
    if (id >= FUNCTION_ID_SCRIPT) {
        const CScript* script = Script_GetByIndex(id - FUNCTION_ID_SCRIPT);
        return script && RunCompiled(script, self, other, n, result, args);
    }
    const BuiltinFunction* row = Function_GetRow(id);
    return row && RunBuiltin(row, self, other, n, result, args);
}

bool Script_ExecuteArgs(int32_t id, ZZObjectBase* self, ZZObjectBase* other, int32_t argc, RValue* result,
                        const ScriptArgs* args)
{
    // The smaller count wins: 5 asked for from a block of 3 passes 3.
    int32_t n = args ? (argc < args->count ? argc : args->count) : 0;
    return Script_Execute(id, self, other, n, result, args ? args->values : nullptr);
}

CScript* Script_FindByCodeIndex(int32_t codeIndex)
{
    for (int32_t i = 0; i < Script_Count(); ++i) {
        CScript* script = Script_GetByIndex(i);
        // The top bit of the wanted index is ignored: 0x80000005 finds the block with index 5.
        if (script && script->m_pCode && script->m_pCode->m_codeIndex == (codeIndex & 0x7FFFFFFF))
            return script;
    }
    return nullptr;
}

// --- built-ins

void F_ScriptExecute(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    int32_t index = TargetIndex(argc, args);
    PendingNewScope pending;
    // Skips the target itself. Without arguments the count is 0 and the pointer null, and the
    // index is already -1.
    RunTarget(result, self, other, index, argc > 0 ? argc - 1 : 0, argc > 0 ? args + 1 : nullptr);
}

void F_ScriptExecuteExt(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    // Anything but an array counts as zero elements here; its error is raised further down, so an
    // offset of 1 with a non-array reports the range error first.
    const RefArray* array = argc >= 2 && args[1].Kind() == VALUE_ARRAY ? args[1].arr : nullptr;
    const RValue* values = array && array->items ? array->items : nullptr;
    int32_t count = values ? array->length : 0;
    if (argc >= 3) {
        int32_t offset = ZZGI32(args, 2);
        // An offset equal to the length is allowed and passes nothing.
        if (offset < 0 || offset > count) {
            Runtime_Error("array base offset %d is out of range 0..%d", offset, count);
            return;
        }
        count -= offset;
        if (values)
            values += offset;
    }
    if (argc >= 4) {
        int32_t limit = ZZGI32(args, 3);
        // The limit can only shorten. Of 5 elements with offset 2, 3 remain: a limit of 10 keeps
        // 3, a limit of 2 passes elements 2 and 3, and a negative limit passes none.
        if (limit < count)
            count = limit > 0 ? limit : 0;
    }
    if (argc >= 2 && args[1].Kind() != VALUE_ARRAY) {
        Runtime_Error("script_execute_ext : argument 2 is not an array");
        return;
    }
    PendingNewScope pending;
    int32_t index = TargetIndex(argc, args);
    CArgumentCopies copies(count, values);
    RunTarget(result, self, other, index, copies.Count(), copies.Values());
}

void F_ScriptExists(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    // A plain index below 100000 is tested as a script index, not as a built-in row.
    SetNumber(result, Script_IsValid(Arg_RefIndex(args, 0, REFTYPE_SCRIPT, true)) ? 1 : 0);
}

void F_ScriptGetName(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    if (HoldsMethod(&args[0])) {
        auto* method = static_cast<CScriptRef*>(args[0].obj);
        // The name is looked up on first need and stored in the method, so later calls skip the
        // search.
        if (!method->m_pName && method->m_compiled) {
            if (const CScript* script = Script_FindByFunction(method->m_compiled))
                method->m_pName = script->m_pName;
        }
        // Without a name, result is left as it came in.
        if (method->m_pName)
            RValue_SetString(&result, method->m_pName);
        return;
    }
    int32_t index = Arg_RefIndex(args, 0, REFTYPE_SCRIPT, true);
    const BuiltinFunction* row = Function_GetRow(index);
    // The order of the tests matters: negative values go first, then built-in rows, and only ids
    // from 100000 reach Script_GetName. A number between the last row and 100000 is "<unknown>",
    // although RunTarget would try it as a script index.
    const char* name = index < 0                    ? "<undefined>"
                       : row                        ? row->name
                       : index < FUNCTION_ID_SCRIPT ? "<unknown>"
                                                    : Script_GetName(index);
    RValue_SetString(&result, name);
}

const BuiltinFunction* Script_BuiltinRows(size_t* count)
{
    // Static, so the returned pointer stays valid. The handlers with count 1 read their first
    // argument without looking at argc; those with -1 work from argc.
    static const BuiltinFunction kRows[] = {
        {"script_exists", F_ScriptExists, 1},
        {"script_get_name", F_ScriptGetName, 1},
        {"script_execute", F_ScriptExecute, -1},
        {"script_execute_ext", F_ScriptExecuteExt, -1},
    };
    *count = std::size(kRows);
    return kRows;
}
