#include "extensions/Extension_Startup.h"

#include "core/GC.h"
#include "core/Method_Call.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "extensions/Extension_Call.h"
#include "extensions/Extension_Library.h"
#include "extensions/Extension_RunnerInterface.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "platform/os/DynamicLibrary.h"
#include "script/Code_Function.h"
#include "script/Script_Main.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace {

enum CallKind : int32_t { kNoLibrary = -1, kNative = 0, kUncallable = 5 };
constexpr int32_t kUncallableFileKind = 5;

// Per extension id: the record its native function resolved to and how it may be called. Keyed by id, not indexed:
// the ids come from the data file, and one id near 2^31 must not size a table.
struct Binding {
    int32_t record = -1;
    int32_t kind = kNoLibrary;
};

std::unordered_map<int32_t, Binding> g_bindings;

const Binding* NativeBinding(int32_t id)
{
    auto found = g_bindings.find(id);
    return found != g_bindings.end() && found->second.kind == kNative ? &found->second : nullptr;
}

bool Skipped(const std::unique_ptr<CExtensionPackage>& package)
{
    return !package || package->keyName == "ZavokGames";
}

// A native library: an extension after the last "." that does not begin with "tsl".
bool IsLibraryFile(const std::string& fileName)
{
    size_t dot = fileName.find_last_of('.');
    return dot != std::string::npos && fileName.compare(dot + 1, 3, "tsl") != 0;
}

// The library's initialisation entry: the plain C name first, then the decorated names of its three result kinds.
const char* const kInitialiseNames[] = {
    "ZZExtensionInitialise",
    "?ZZExtensionInitialise@@YAXPEBUZZRunnerInterface@@_K@Z",
    "?ZZExtensionInitialise@@YA_NPEBUZZRunnerInterface@@_K@Z",
    "?ZZExtensionInitialise@@YANPEBUZZRunnerInterface@@_K@Z",
};

// Hands the runner interface to the library's initialisation entry, when it has one. The table lives for the call
// only; whatever the entry answers is ignored (all three result kinds come back in registers).
OS_CALLS_LIBRARY void InitialiseLibrary(OSLibrary* library, const std::string& path)
{
    for (const char* name : kInitialiseNames) {
        const int32_t index = Extension_Resolve_Function(library, path, name, 0, 0, nullptr, false);
        if (index < 0)
            continue;
        ZZRunnerInterface table;
        Extension_FillRunnerInterface(&table);
        using InitialiseEntry = void (*)(const ZZRunnerInterface*, uint64_t);
        reinterpret_cast<InitialiseEntry>(Extension_Records()[size_t(index)]->entry)(&table, sizeof table);
        return;
    }
}

void LoadFile(const CExtensionFile& file)
{
    std::string path;
    OSLibrary* library = Extension_Load_DLL(file.fileName.c_str(), &path);
    for (const auto& function : file.functions) {
        int32_t flags[kExtensionMaxArgs] = {};
        for (int32_t l = 0; l < kExtensionMaxArgs; ++l)
            flags[l] = function->argKinds[l] == kExtensionKindText;
        if (function->id < 0)
            continue;
        Binding& binding = g_bindings[function->id];
        binding.record =
            Extension_Resolve_Function(library, path, function->symbol.c_str(), function->callType == 12 ? 0 : 1,
                                       function->argCount, flags, function->resultKind == kExtensionKindText);
        binding.kind = file.kind == kUncallableFileKind ? kUncallable : kNative;
    }
    InitialiseLibrary(library, path);
}

// The function of the package whose symbol or name is the text, files and functions in order.
const CExtensionFunction* FindInPackage(const CExtensionPackage& package, const std::string& text)
{
    for (const auto& file : package.files) {
        for (const auto& function : file->functions) {
            if (function->symbol == text || function->name == text)
                return function.get();
        }
    }
    return nullptr;
}

// One start or end function: the game's script "tsl_Script_" + name, else the package's native function of that
// symbol or name. False after the script error when neither exists.
bool RunFunction(const CExtensionPackage& package, const std::string& name, const char* missing, RValue* result)
{
    // A temporary instance of the internal object, rooted for the call and left to the collector afterwards.
    ZZObjectBase* instance = new CInstance(0, 0, 0, Object_InternalIndex(), false);
    GCRootScope root(instance);
    int32_t script = Script_FindByCodeName(("tsl_Script_" + name).c_str());
    if (script >= 0) {
        Script_Execute(script < FUNCTION_ID_SCRIPT ? script + FUNCTION_ID_SCRIPT : script, instance, instance, 0,
                       result, nullptr);
        return true;
    }
    const CExtensionFunction* function = FindInPackage(package, name);
    if (!function) {
        Runtime_Error(missing, name.c_str());
        return false;
    }
    const int32_t id = function->id;
    if (const Binding* binding = NativeBinding(id))
        Extension_CallRecord(instance, instance, binding->record, 0, nullptr, result);
    return true;
}

bool RunAll(std::string CExtensionFile::*which, const char* missing)
{
    RValue result;
    RValue_InitReal(&result, 0.0);
    bool ok = true;
    for (const auto& package : Extension_Packages()) {
        if (!package)
            continue;
        for (const auto& file : package->files) {
            const std::string& name = (*file).*which;
            if (ok && !name.empty())
                ok = RunFunction(*package, name, missing, &result);
        }
    }
    RValue_Free(&result);
    return ok;
}

} // namespace

void Extension_Load_DLLs()
{
    Method_SetExtensionCall(Extension_Function_Call);
    g_bindings.clear();
    for (const auto& package : Extension_Packages()) {
        if (Skipped(package))
            continue;
        for (const auto& file : package->files) {
            if (IsLibraryFile(file->fileName))
                LoadFile(*file);
        }
    }
}

bool Extension_Function_Call(ZZObjectBase* self, ZZObjectBase* other, int32_t index, int argc, RValue* args,
                             RValue* result)
{
    const Binding* binding = NativeBinding(index);
    if (!binding)
        return false;
    Extension_CallRecord(self, other, binding->record, argc, args, result);
    return true;
}

bool Extension_Initialize()
{
    return RunAll(&CExtensionFile::initFunction, "Could not locate initialization function %s");
}

bool Extension_Finalize()
{
    return RunAll(&CExtensionFile::finalFunction, "Could not locate finalization function %s");
}
