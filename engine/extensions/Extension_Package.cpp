/*
 * Turns the package chunk into owned objects and answers name, id and option queries from them.
 * Extension_Load fills a local list and only a complete one replaces g_state.packages, while the
 * old objects move to g_state.retired. After a load the function lookups of the script module are
 * pointed at the two find functions here. The built-ins turn a package name into an index with
 * Extension_FindPackage; an unknown name travels on as -1, which PackageAt answers with null and
 * the queries with undefined.
 */
#include "extensions/Extension_Package.h"

#include "core/Base64.h"
#include "core/GameData_Chunk.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Random.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Code_Method.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

// Declared ahead of their bodies because kRows names them as template arguments before the second
// unnamed namespace defines them.
void Extension_GetOptions(int32_t package, RValue* out);
void Extension_GetOptionNames(int32_t package, RValue* out);
void Extension_GetOptionCount(int32_t package, RValue* out);

struct PackageState {
    // The index is the position in the chunk's list. A zero offset there leaves a null slot, so a
    // walk over this vector has to test each pointer.
    std::vector<std::unique_ptr<CExtensionPackage>> packages;
    // Packages of an earlier game file: method values may still hold their functions' names.
    std::vector<std::unique_ptr<CExtensionPackage>> retired;
};

PackageState g_state;

void Retire()
{
    // Only the owning pointers move, the objects stay at their addresses; a name handed out by
    // Extension_Function_GetName therefore stays readable after the next load.
    for (auto& package : g_state.packages)
        g_state.retired.push_back(std::move(package));
    g_state.packages.clear();
}

// Reads the chunk's records in place; every read is checked against the chunk first.
struct ChunkWalk {
    GameDataReader reader;

    // A u32 count at body offset `at` followed by that many u32 words inside the chunk.
    bool List(uint32_t at, const char* what, uint32_t* count) const
    {
        if (!reader.Holds(at, 4, what))
            return false;
        *count = reader.U32(at);
        // The product is taken in 64 bits: a count of 0x40000001 would wrap to 4 bytes in 32 bits
        // and pass the check with over a billion words to follow.
        return reader.Holds(at + 4, uint64_t(*count) * 4, what);
    }
    // The record the absolute offset stored at `refAt` names, `bytes` long, as a body offset.
    bool Record(uint32_t refAt, uint64_t bytes, const char* what, uint32_t* out) const
    {
        return reader.Refers(refAt, bytes, what, out);
    }
    bool Text(uint32_t at, std::string* out) const
    {
        const char* text = nullptr;
        if (!GameData_ReadString(reader.chunk, at, &text))
            return false;
        *out = text ? text : "";
        return true;
    }
};

// The caller has checked the 24 bytes at `at`: name, id, call type, result kind, symbol, argument
// count, one word each. The argument kinds follow that record and are covered by the List call.
bool ReadFunction(const ChunkWalk& walk, uint32_t at, CExtensionFunction* function)
{
    if (!walk.Text(at, &function->name) || !walk.Text(at + 16, &function->symbol))
        return false;
    function->id = walk.reader.I32(at + 4);
    function->callType = walk.reader.I32(at + 8);
    function->resultKind = walk.reader.I32(at + 12);
    uint32_t count = 0;
    if (!walk.List(at + 20, "the argument kinds of an extension function", &count))
        return false;
    // The stored count is kept even above kExtensionMaxArgs, while the loop below keeps only the
    // first 16 kinds. A count of 20 gives argCount 20 and 16 kinds, so code that walks argKinds
    // needs its own bound.
    function->argCount = int32_t(count);
    for (uint32_t l = 0; l < count && l < uint32_t(kExtensionMaxArgs); ++l)
        function->argKinds[l] = walk.reader.I32(at + 24 + 4 * l);
    return true;
}

// The 20 checked bytes hold the file name, the final function, the init function, the kind and the
// function count, with the final function ahead of the init one. The offsets of the functions
// start at 20.
bool ReadFile(const ChunkWalk& walk, uint32_t at, CExtensionFile* file)
{
    if (!walk.Text(at, &file->fileName) || !walk.Text(at + 4, &file->finalFunction) ||
        !walk.Text(at + 8, &file->initFunction))
        return false;
    file->kind = walk.reader.I32(at + 12);
    uint32_t count = 0;
    if (!walk.List(at + 16, "the function list of an extension file", &count))
        return false;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t record = 0;
        // Unlike in ReadList, an offset of 0 is not taken as a default object here; it goes to
        // Record like any other.
        if (!walk.Record(at + 20 + 4 * k, 24, "an extension function record", &record))
            return false;
        file->functions.push_back(std::make_unique<CExtensionFunction>());
        if (!ReadFunction(walk, record, file->functions.back().get()))
            return false;
    }
    return true;
}

bool ReadOption(const ChunkWalk& walk, uint32_t at, CExtensionOption* option)
{
    // The kind is stored as read. One outside ExtensionOptionKind does not fail the load;
    // Extension_GetOptionValue leaves such an option undefined.
    option->kind = walk.reader.I32(at + 8);
    return walk.Text(at, &option->name) && walk.Text(at + 4, &option->value);
}

// A list of records at the absolute offset stored at `refAt`: u32 count, then the records' offsets (0: a default
// object). Each object is made before its record is read, so a zero offset leaves the defaults.
template <typename T, typename Read>
bool ReadList(const ChunkWalk& walk, uint32_t refAt, uint32_t recordBytes, const char* what,
              std::vector<std::unique_ptr<T>>* out, Read read)
{
    uint32_t list = 0, count = 0;
    // Two steps: Record follows refAt and checks just the count word of the list, then List checks
    // the offsets behind it. The unchecked-looking U32 in the loop relies on the second step.
    if (!walk.Record(refAt, 4, what, &list) || !walk.List(list, what, &count))
        return false;
    for (uint32_t j = 0; j < count; ++j) {
        out->push_back(std::make_unique<T>());
        if (walk.reader.U32(list + 4 + 4 * j) == 0)
            continue;
        uint32_t record = 0;
        if (!walk.Record(list + 4 + 4 * j, recordBytes, what, &record) || !read(walk, record, out->back().get()))
            return false;
    }
    return true;
}

bool ReadPackage(const ChunkWalk& walk, uint32_t at, CExtensionPackage* package)
{
    // The record is six words: four texts, then the references to the file list and the option
    // list. The chain stops at the first failure and leaves the package half filled, which is
    // harmless because Extension_Load then drops its whole local list.
    return walk.Text(at, &package->keyName) && walk.Text(at + 4, &package->name) &&
           walk.Text(at + 8, &package->version) && walk.Text(at + 12, &package->extraText) &&
           ReadList(walk, at + 16, 20, "an extension file record", &package->files, ReadFile) &&
           ReadList(walk, at + 20, 12, "an extension option record", &package->options, ReadOption);
}

// Null stands both for an index out of range and for an empty slot, so callers need a single test.
const CExtensionPackage* PackageAt(int32_t index)
{
    if (index < 0 || size_t(index) >= g_state.packages.size())
        return nullptr;
    return g_state.packages[size_t(index)].get();
}

void SetUndefined(RValue* out)
{
    // Releases what out held, so out must be an initialised value on entry. The queries call this
    // first, and each early return then leaves undefined as the answer.
    RValue_Free(out);
    out->kind = VALUE_UNDEFINED;
    out->v64 = 0;
}

// The option's value decoded, always terminated; false when the package or the option is unknown.
bool DecodeOption(int32_t package, const char* name, int32_t* kind, std::string* text)
{
    const CExtensionPackage* p = PackageAt(package);
    if (!p || !name)
        return false;
    // The first option of that name wins; later ones with the same name are not reached.
    for (const auto& option : p->options) {
        if (option->name != name)
            continue;
        // Four base64 characters give three bytes, and the 4 zero bytes on top end the text: 8
        // characters decode to at most 6 bytes in a buffer of 10. The text is taken as a C string,
        // so it stops at the first zero byte.
        std::vector<uint8_t> bytes(option->value.size() * 3 / 4 + 4, 0);
        Base64_Decode(option->value.c_str(), int32_t(bytes.size()), bytes.data(), true);
        *kind = option->kind;
        *text = reinterpret_cast<const char*>(bytes.data());
        return true;
    }
    return false;
}

// --- built-ins: each checks its own count and names the package by its first argument

void F_ExtensionExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc != 1) {
        Runtime_Error("extension_exists() - requires one argument to be passed in");
        return;
    }
    RValue_InitReal(&result, Extension_FindPackage(ZZGS(args, 0)) >= 0 ? 1.0 : 0.0);
}

// A string literal cannot be a template argument, but the address of a named constant can; that is
// why the messages are the constants below and Message is dereferenced when used.
template <const char* const* Message, void (*Query)(int32_t, RValue*)>
void F_PackageQuery(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc != 1) {
        Runtime_Error("%s", *Message);
        return;
    }
    Query(Extension_FindPackage(ZZGS(args, 0)), &result);
}

void F_ExtensionGetOptionValue(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc != 2) {
        Runtime_Error("extension_get_option_value() - requires two arguments to be passed in");
        return;
    }
    // The package text is used up before the second ZZGS call, so the two converted texts are
    // never needed at once.
    int32_t package = Extension_FindPackage(ZZGS(args, 0));
    Extension_GetOptionValue(package, ZZGS(args, 1), &result);
}

const char* const kVersionCount = "extension_get_version() - requires one argument to be passed in";
const char* const kOptionsCount = "extension_get_options() - requires one argument to be passed in";
const char* const kOptionCountCount = "extension_get_option_count() - requires one argument to be passed in";
const char* const kOptionNamesCount = "extension_get_option_names() - requires one argument to be passed in";

const BuiltinFunction kRows[] = {
    {"extension_exists", F_ExtensionExists, 1},
    {"extension_get_version", F_PackageQuery<&kVersionCount, Extension_GetVersion>, 1},
    {"extension_get_options", F_PackageQuery<&kOptionsCount, Extension_GetOptions>, 1},
    {"extension_get_option_count", F_PackageQuery<&kOptionCountCount, Extension_GetOptionCount>, 1},
    {"extension_get_option_names", F_PackageQuery<&kOptionNamesCount, Extension_GetOptionNames>, 1},
    {"extension_get_option_value", F_ExtensionGetOptionValue, 2},
};

} // namespace

// The remainder runs from 0 to 998: a draw of 1998 gives "temp0". ReadPackage overwrites the key,
// yet the draw still advances the game's generator, so making more or fewer packages shifts the
// random numbers drawn later.
CExtensionPackage::CExtensionPackage() : keyName("temp" + std::to_string(Random_Next() % 999)) {}

bool Extension_Load(const GameDataChunk& chunk)
{
    ChunkWalk walk{GameDataReader{chunk}};
    uint32_t count = 0;
    std::vector<std::unique_ptr<CExtensionPackage>> packages;
    if (!walk.List(0, "the extension package list", &count))
        return false;
    // Sized up front so that an empty slot keeps its place: with offsets A, 0, B the last package
    // has index 2. List has already bounded the count by the chunk's size.
    packages.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (walk.reader.U32(4 + 4 * i) == 0)
            continue;
        uint32_t record = 0;
        if (!walk.Record(4 + 4 * i, 24, "an extension package record", &record))
            return false;
        packages[i] = std::make_unique<CExtensionPackage>();
        if (!ReadPackage(walk, record, packages[i].get()))
            return false;
    }
    // Must come before the assignment, which would otherwise destroy the old packages along with
    // names still in use.
    Retire();
    g_state.packages = std::move(packages);
    Function_SetExtensionLookup(Extension_Function_Find);
    Function_SetExtensionNameLookup(Extension_Function_GetName);
    return true;
}

// This is the live list, not a copy: a load or Extension_ClearPackages changes it under a caller
// that is still walking it.
const std::vector<std::unique_ptr<CExtensionPackage>>& Extension_Packages()
{
    return g_state.packages;
}

void Extension_ClearPackages()
{
    // The lookups stay registered with the script module; on the emptied list they answer -1 and
    // null.
    Retire();
}

int32_t Extension_FindPackage(const char* name)
{
    if (!name)
        return -1;
    for (size_t i = 0; i < g_state.packages.size(); ++i) {
        // The comparison is exact, including case.
        if (g_state.packages[i] && g_state.packages[i]->name == name)
            return int32_t(i);
    }
    return -1;
}

int32_t Extension_Function_Find(const char* text)
{
    if (!text)
        return -1;
    for (const auto& package : g_state.packages) {
        if (!package)
            continue;
        for (const auto& file : package->files) {
            for (const auto& function : file->functions) {
                // Symbol and name count equally, function by function. An early function whose
                // name matches beats a later one whose symbol matches.
                if (function->symbol == text || function->name == text)
                    return function->id;
            }
        }
    }
    return -1;
}

// In each package only the first function with the id counts. If its name is empty, the empty text
// is remembered and the next package asked: id 7 unnamed in package 0 and called "go" in package 1
// gives "go"; without the second package the answer is "", not null.
const char* Extension_Function_GetName(int32_t id)
{
    const char* found = nullptr;
    for (const auto& package : g_state.packages) {
        if (!package)
            continue;
        const CExtensionFunction* first = nullptr;
        for (const auto& file : package->files) {
            for (const auto& function : file->functions) {
                if (!first && function->id == id)
                    first = function.get();
            }
        }
        if (!first)
            continue;
        found = first->name.c_str();
        if (!first->name.empty())
            return found;
    }
    return found;
}

void Extension_GetVersion(int32_t package, RValue* out)
{
    SetUndefined(out);
    if (const CExtensionPackage* p = PackageAt(package))
        RValue_SetString(out, p->version.c_str());
}

namespace {

void Extension_GetOptionCount(int32_t package, RValue* out)
{
    SetUndefined(out);
    if (const CExtensionPackage* p = PackageAt(package))
        RValue_InitReal(out, double(p->options.size()));
}

void Extension_GetOptionNames(int32_t package, RValue* out)
{
    SetUndefined(out);
    const CExtensionPackage* p = PackageAt(package);
    if (!p)
        return;
    RefArray* array = Array_Create();
    // SetUndefined has released the old value, so writing the fields directly drops no reference.
    out->kind = VALUE_ARRAY;
    out->flags = 0;
    out->arr = array;
    for (const auto& option : p->options) {
        RValue name;
        RValue_InitString(&name, option->name.c_str());
        array->Append(&name);
        RValue_Free(&name);
    }
}

void Extension_GetOptions(int32_t package, RValue* out)
{
    SetUndefined(out);
    const CExtensionPackage* p = PackageAt(package);
    if (!p)
        return;
    ZZObjectBase* options = ZZObjectBase_Alloc(int32_t(p->options.size()));
    Struct_InitObject(options);
    RValue_InitObject(out, options);
    for (const auto& option : p->options) {
        RValue value;
        // Extension_GetOptionValue releases its out value before writing, so this one must start
        // with nothing to release.
        value.kind = VALUE_UNDEFINED;
        value.v64 = 0;
        // The value is looked up by name, not taken from the loop's option; two options named
        // alike would both get the first one's value.
        Extension_GetOptionValue(package, option->name.c_str(), &value);
        options->AddValue(option->name.c_str(), &value, 0);
        RValue_Free(&value);
    }
}

} // namespace

void Extension_GetOptionValue(int32_t package, const char* option, RValue* out)
{
    SetUndefined(out);
    int32_t kind = 0;
    std::string text;
    if (!DecodeOption(package, option, &kind, &text))
        return;
    // Only the exact text "True" is true; "true" and "1" give false. A number is read as far as
    // strtod gets, so "12.5px" gives 12.5 and a text without a number 0. Any other kind keeps the
    // undefined set above.
    if (kind == kOptionBool)
        RValue_InitBool(out, text == "True");
    else if (kind == kOptionNumber)
        RValue_InitReal(out, std::strtod(text.c_str(), nullptr));
    else if (kind == kOptionText)
        RValue_SetString(out, text.c_str());
}

void Extension_RegisterPackageBuiltins()
{
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}
