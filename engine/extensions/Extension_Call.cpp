#include "extensions/Extension_Call.h"

#include "core/Console.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "data/Async_Requests.h"
#include "data/CDS_Map.h"
#include "extensions/Extension_Library.h"
#include "platform/os/DynamicLibrary.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

constexpr int32_t kMaxArgs = 16;
constexpr int32_t kMaxMixedArgs = 4;

bool g_callsOff = false;

// --- the native signatures: every argument a double or a text pointer in its own position, the result one of the
// two; one shim per shape, made from templates.

using Shim = void (*)(void* entry, const double* numbers, const char* const* texts, RValue* result);
using NativeCall = void (*)(const DLL_RFunction& record, RValue* args, RValue* result);

template <size_t I, unsigned TextMask>
using ArgType = std::conditional_t<((TextMask >> I) & 1u) != 0, const char*, double>;

// The arguments converted into a number and a text array.
struct Converted {
    const double* numbers;
    const char* const* texts;

    template <size_t I, unsigned TextMask>
    ArgType<I, TextMask> At() const
    {
        if constexpr (((TextMask >> I) & 1u) != 0)
            return texts[I];
        else
            return numbers[I];
    }
};

// Arguments that are all plain numbers, read in place.
struct PlainNumbers {
    const RValue* args;

    template <size_t I, unsigned TextMask>
    double At() const
    {
        static_assert(TextMask == 0);
        return args[I].val;
    }
};

// The result holds nothing to release when the call starts, and is written whole once the library returns.
template <unsigned TextMask, bool TextResult, typename Source, size_t... I>
OS_CALLS_LIBRARY void Invoke(void* entry, const Source& source, RValue* result, std::index_sequence<I...>)
{
    if constexpr (TextResult) {
        using Fn = const char* (*)(ArgType<I, TextMask>...);
        const char* text = reinterpret_cast<Fn>(entry)(source.template At<I, TextMask>()...);
        // The library keeps its text; a null one leaves the string value without text, read as "".
        if (text) {
            RValue_InitString(result, text);
        } else {
            result->v64 = 0;
            result->flags = 0;
            result->kind = VALUE_STRING;
        }
    } else {
        using Fn = double (*)(ArgType<I, TextMask>...);
        RValue_InitReal(result, reinterpret_cast<Fn>(entry)(source.template At<I, TextMask>()...));
    }
}

template <size_t N, unsigned TextMask, bool TextResult>
void ShimOf(void* entry, const double* numbers, const char* const* texts, RValue* result)
{
    Invoke<TextMask, TextResult>(entry, Converted{numbers, texts}, result, std::make_index_sequence<N>{});
}

template <size_t N, bool TextResult, unsigned... Masks>
constexpr std::array<Shim, 16> MaskTable(std::integer_sequence<unsigned, Masks...>)
{
    return {&ShimOf<N, Masks, TextResult>...};
}

template <bool TextResult>
constexpr std::array<std::array<Shim, 16>, kMaxMixedArgs + 1> MixedTable()
{
    return {MaskTable<0, TextResult>(std::make_integer_sequence<unsigned, 1>{}),
            MaskTable<1, TextResult>(std::make_integer_sequence<unsigned, 2>{}),
            MaskTable<2, TextResult>(std::make_integer_sequence<unsigned, 4>{}),
            MaskTable<3, TextResult>(std::make_integer_sequence<unsigned, 8>{}),
            MaskTable<4, TextResult>(std::make_integer_sequence<unsigned, 16>{})};
}

// 62 shapes of up to 4 mixed arguments, by result, count and text mask.
const std::array<std::array<Shim, 16>, kMaxMixedArgs + 1> kMixed[2] = {MixedTable<false>(), MixedTable<true>()};

template <bool TextResult, size_t... N>
constexpr std::array<Shim, kMaxArgs + 1> NumberTable(std::index_sequence<N...>)
{
    return {&ShimOf<N, 0, TextResult>...};
}

// 24 shapes of 5 to 16 numbers, by result and count (the lower counts are the mixed table's all-number shapes).
const std::array<Shim, kMaxArgs + 1> kNumbers[2] = {NumberTable<false>(std::make_index_sequence<kMaxArgs + 1>{}),
                                                    NumberTable<true>(std::make_index_sequence<kMaxArgs + 1>{})};

// --- arguments

bool IsNumberLike(uint32_t kind)
{
    return kind == VALUE_NUMBER || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL ||
           kind == VALUE_REF;
}

const char* TextOf(const RValue& value)
{
    if (value.Kind() == VALUE_PTR)
        return static_cast<const char*>(value.ptr);
    if (value.Kind() == VALUE_STRING)
        return value.str ? value.str->text : nullptr;
    return nullptr;
}

int32_t ArgumentBytes(int32_t argCount, const int32_t* argIsText)
{
    int32_t bytes = 0;
    for (int32_t i = 0; i < argCount; ++i)
        bytes += argIsText && i < kMaxArgs && argIsText[i] ? 4 : 8;
    return bytes;
}

std::string TextFlags(int32_t argCount, const int32_t* argIsText)
{
    std::string flags;
    for (int32_t i = 0; i < argCount && i < kMaxArgs; ++i)
        flags += (i ? ", " : "") + std::to_string(argIsText[i]);
    return flags;
}

// The limits of plain and decorated functions; false after the console line.
bool WithinLimits(const char* symbol, int32_t argCount, const int32_t* argIsText)
{
    if (argCount > kMaxArgs) {
        g_DebugConsole.Output("ERROR :: Extension function %s has too many parameters (limit 16) - has %d\n", symbol,
                              argCount);
        return false;
    }
    bool anyText = false;
    for (int32_t i = 0; argIsText && i < argCount; ++i)
        anyText = anyText || argIsText[i];
    if (argCount > kMaxMixedArgs && anyText) {
        g_DebugConsole.Output("ERROR :: Extension function %s has more than 4 parameters and they are not all "
                              "numbers\n", symbol);
        return false;
    }
    return true;
}

using RegisterCallbacksEntry = void (*)(void*, void*, void*, void*);

OS_CALLS_LIBRARY void CallRegisterCallbacks(void* entry)
{
    reinterpret_cast<RegisterCallbacksEntry>(entry)(reinterpret_cast<void*>(&Async_PostMapEvent),
                                                    reinterpret_cast<void*>(&DsMap_CreateFromPairs),
                                                    reinterpret_cast<void*>(&DsMap_AddReal),
                                                    reinterpret_cast<void*>(&DsMap_AddString));
}

// A number argument as ZZGR reads it; the common plain number without the reader's dispatch.
double NumberOf(RValue* args, int i)
{
    return args[i].Kind() == VALUE_NUMBER ? args[i].val : ZZGR(args, i);
}

// The record's arguments converted, then its shim. Only the slots of its arguments are filled; the shim reads no
// others. Kept out of line, so that a call of plain numbers does not pay for the arrays' frame.
[[gnu::noinline]] void CallConverted(const DLL_RFunction& record, RValue* args, RValue* result)
{
    double numbers[kMaxArgs];
    const char* texts[kMaxArgs];
    for (int32_t i = 0; i < record.argCount; ++i) {
        numbers[i] = IsNumberLike(args[i].Kind()) ? NumberOf(args, i) : 0.0;
        texts[i] = TextOf(args[i]);
    }
    record.shim(record.entry, numbers, texts, result);
}

template <size_t... I>
bool AllPlainNumbers(const RValue* args, std::index_sequence<I...>)
{
    return ((args[I].Kind() == VALUE_NUMBER) && ...);
}

// A shape of N numbers: plain numbers are read where they lie, any other kind is converted.
template <size_t N, bool TextResult>
void CallNumbers(const DLL_RFunction& record, RValue* args, RValue* result)
{
    if (!AllPlainNumbers(args, std::make_index_sequence<N>{})) {
        CallConverted(record, args, result);
        return;
    }
    Invoke<0, TextResult>(record.entry, PlainNumbers{args}, result, std::make_index_sequence<N>{});
}

template <bool TextResult, size_t... N>
constexpr std::array<NativeCall, kMaxArgs + 1> NumberCallTable(std::index_sequence<N...>)
{
    return {&CallNumbers<N, TextResult>...};
}

// The calls of the all-number shapes of 0 to 16 arguments, by result.
const std::array<NativeCall, kMaxArgs + 1> kNumberCalls[2] = {
    NumberCallTable<false>(std::make_index_sequence<kMaxArgs + 1>{}),
    NumberCallTable<true>(std::make_index_sequence<kMaxArgs + 1>{})};

// The shim and the call of a record's shape, both null for a handler, which takes the script values themselves, and
// past the limit of 16, where the record is never called natively.
void ChooseCalls(DLL_RFunction& record)
{
    record.shim = nullptr;
    record.call = nullptr;
    const int32_t argc = record.argCount;
    if (record.form == kFormHandler || argc < 0 || argc > kMaxArgs)
        return;
    unsigned mask = 0;
    for (int32_t i = 0; i < argc; ++i)
        mask |= record.argIsText[i] ? 1u << i : 0u;
    const bool text = record.returnsText != 0;
    // Beyond 4 arguments every one travels as a number.
    record.shim = argc <= kMaxMixedArgs ? kMixed[text][size_t(argc)][mask] : kNumbers[text][size_t(argc)];
    record.call = mask == 0 ? kNumberCalls[text][size_t(argc)] : &CallConverted;
}

// Plain and decorated calls.
void CallNative(const DLL_RFunction& record, RValue* args, RValue* result)
{
    if (!g_callsOff && record.call)
        record.call(record, args, result);
}

// The record of the common external_call: the index a plain number naming a live plain or decorated function with
// as many arguments as given, and a result that holds no reference to release. Null for any other call, which takes
// the whole road; where both serve a call, they do the same.
const DLL_RFunction* DirectRecord(const RValue& result, int argc, const RValue* args)
{
    if (argc < 1 || g_callsOff || Extension_WallpaperMode() || args[0].Kind() != VALUE_NUMBER ||
        RValue_IsReferenceKind(result.kind))
        return nullptr;
    const auto& records = Extension_Records();
    const double index = args[0].val;
    if (!(index >= 0 && index < double(int64_t(records.size()))))
        return nullptr;
    const DLL_RFunction* record = records[size_t(int64_t(index))].get();
    return record->library && record->call && record->argCount == argc - 1 ? record : nullptr;
}

// Extension_CallRecord, inlined into external_call: the call is the built-in's whole work.
OS_CALLS_LIBRARY inline void CallRecord(ZZObjectBase* self, ZZObjectBase* other, int32_t index, int argc, RValue* args,
                                        RValue* result)
{
    RValue_Free(result);
    RValue_InitReal(result, 0.0);
    auto& records = Extension_Records();
    if (index < 0 || size_t(index) >= records.size() || !records[size_t(index)]->library)
        return;
    const DLL_RFunction& record = *records[size_t(index)];
    if (record.form == kFormHandler) {
        reinterpret_cast<BuiltinHandler>(record.entry)(*result, self, other, argc, args);
        return;
    }
    if (argc != record.argCount || argc > kMaxArgs)
        return;
    CallNative(record, args, result);
}

// The index argument as ZZGI32 reads it; a whole number in range without the reader's dispatch.
int32_t IndexOf(RValue* args)
{
    const RValue& value = args[0];
    if (value.Kind() == VALUE_NUMBER && value.val > -2147483648.0 && value.val < 2147483648.0)
        return int32_t(value.val);
    return ZZGI32(args, 0);
}

// --- built-ins

const char kLiveWallpaper[] = "Error :: %s invalid in a Live Wallpaper\n";

void F_ExternalDefine(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (Extension_WallpaperMode()) {
        Runtime_Error(kLiveWallpaper, "external_define");
        return;
    }
    RValue_InitReal(&result, -1.0);
    if (argc < 5 || argc != ZZGI32(args, 4) + 5) {
        Runtime_Error("Wrong number of arguments to external_define()");
        return;
    }
    const int32_t n = argc - 5;
    if (n > kMaxArgs) {
        Runtime_Error("DLL functions can have at most 16 arguments");
        return;
    }
    int32_t flags[kMaxArgs] = {};
    bool anyText = false;
    for (int32_t i = 0; i < n; ++i) {
        int32_t kind = ZZGI32(args, 5 + i);
        flags[i] = kind == 1;
        anyText = anyText || kind != 0;
    }
    if (n > kMaxMixedArgs && anyText) {
        Runtime_Error("DLL functions with more than 4 arguments cannot have string arguments");
        return;
    }
    const char* library = ZZGS(args, 0);
    const char* symbol = ZZGS(args, 1);
    int32_t index = Extension_DefineExternal(library, symbol, ZZGI32(args, 2), n, flags, ZZGI32(args, 3) == 1);
    RValue_InitReal(&result, double(index));
    if (index == -1)
        Runtime_Error("Error defining an external function.");
}

// external_call's whole road: its errors, a handler, converted arguments. Out of line, so that the common call
// saves no registers on its way to the library.
[[gnu::noinline]] void ExternalCallWhole(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc,
                                         RValue* args)
{
    if (Extension_WallpaperMode()) {
        Runtime_Error(kLiveWallpaper, "external_call");
        return;
    }
    if (argc < 1) {
        Runtime_Error("external_call() - requires the index of an external function");
        return;
    }
    int32_t index = IndexOf(args);
    if (index < 0) {
        RValue_InitReal(&result, -1.0);
        return;
    }
    CallRecord(self, other, index, argc - 1, args + 1, &result);
}

void F_ExternalCall(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    const DLL_RFunction* record = DirectRecord(result, argc, args);
    if (!record) {
        ExternalCallWhole(result, self, other, argc, args);
        return;
    }
    record->call(*record, args + 1, &result);
}

void F_ExternalFree(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (Extension_WallpaperMode()) {
        Runtime_Error(kLiveWallpaper, "external_free");
        return;
    }
    if (const char* name = ZZGS(args, 0))
        Extension_FreeLibraryByName(name);
}

const BuiltinFunction kRows[] = {
    {"external_define", F_ExternalDefine, -1},
    {"external_call", F_ExternalCall, -1},
    {"external_free", F_ExternalFree, 1},
};

} // namespace

void Extension_SetCallsOff(bool off)
{
    g_callsOff = off;
}

void* Extension_LookupSymbol(OSLibrary* library, const char* symbol, int32_t* form, int32_t argCount,
                             const int32_t* argIsText)
{
    if (void* entry = OS_FindSymbol(library, symbol)) {
        *form = kFormPlain;
        return entry;
    }
    char name[512];
    std::snprintf(name, sizeof name, "_%s@%d", symbol, ArgumentBytes(argCount, argIsText));
    if (void* entry = OS_FindSymbol(library, name)) {
        *form = kFormDecorated;
        return entry;
    }
    std::snprintf(name, sizeof name, "ZZHandler_%s", symbol);
    if (void* entry = OS_FindSymbol(library, name)) {
        *form = kFormHandler;
        return entry;
    }
    return nullptr;
}

int32_t Extension_Resolve_Function(OSLibrary* library, const std::string& path, const char* symbol, int32_t formHint,
                                   int32_t argCount, const int32_t* argIsText, bool returnsText)
{
    if (!library || !symbol)
        return -1;
    auto& records = Extension_Records();
    int32_t index = -1;
    for (size_t i = 0; i < records.size() && index < 0; ++i) {
        if (records[i]->path == path && records[i]->symbol == symbol)
            index = int32_t(i);
    }
    if (index < 0) {
        int32_t form = formHint;
        void* entry = Extension_LookupSymbol(library, symbol, &form, argCount, argIsText);
        bool handler = entry ? form == kFormHandler : formHint == kFormHandler;
        if (!handler && !WithinLimits(symbol, argCount, argIsText))
            return -1;
        if (!entry) {
            if (argIsText)
                g_ReleaseConsole.Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n",
                                        symbol, path.c_str(), TextFlags(argCount, argIsText).c_str());
            return -1;
        }
        auto record = std::make_unique<DLL_RFunction>();
        record->path = path;
        record->library = library;
        record->symbol = symbol;
        record->entry = entry;
        record->form = form;
        records.push_back(std::move(record));
        index = int32_t(records.size() - 1);
    }
    DLL_RFunction& record = *records[size_t(index)];
    record.argCount = argCount;
    for (int32_t i = 0; i < kMaxArgs; ++i)
        record.argIsText[i] = argIsText && i < argCount ? argIsText[i] : 0;
    record.returnsText = returnsText;
    ChooseCalls(record);
    if (std::strstr(symbol, "RegisterCallbacks"))
        CallRegisterCallbacks(record.entry);
    return index;
}

int32_t Extension_DefineExternal(const char* library, const char* symbol, int32_t callType, int32_t argCount,
                                 const int32_t* argIsText, bool returnsText)
{
    std::string path;
    OSLibrary* handle = Extension_Load_DLL(library, &path);
    return Extension_Resolve_Function(handle, path, symbol, callType, argCount, argIsText, returnsText);
}

OS_CALLS_LIBRARY void Extension_CallRecord(ZZObjectBase* self, ZZObjectBase* other, int32_t index, int argc,
                                           RValue* args, RValue* result)
{
    CallRecord(self, other, index, argc, args, result);
}

void Extension_RegisterCallBuiltins()
{
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}
