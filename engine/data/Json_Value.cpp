#include "data/Json_Value.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/Property.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "data/CDS_List.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "data/Json_DataStructure.h"
#include "data/Json_Reader.h"
#include "data/Json_Writer.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Code_Method.h"
#include "script/Ref_Validity.h"

#include <json-c/json.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

void Json_DecodeRef(RValue* result, const char* text);

constexpr int32_t kStaticLinkId = 99999;
constexpr int32_t kInstanceRef = 0x4000001;
constexpr int32_t kNoInstance = -4;
constexpr uint32_t kMemberAttributes = ATTR_ENUMERABLE | ATTR_CONFIGURABLE | ATTR_WRITABLE;

// A variable of a struct being written: its id and its cell when the struct's variables were taken.
struct MemberCell {
    int32_t id;
    RValue* cell;
};

struct JsonState {
    const RValue* filter = nullptr;  // json_stringify's
    const RValue* reviver = nullptr; // json_parse's
    bool specialsOff = false;
    bool strictEnd = true;
    std::string lastError;
    // The containers being converted, innermost last.
    std::vector<const void*> visited;
    // Script code run by the conversion so far (filter calls, getters): a struct's cells taken before are trusted
    // while it stays the same, as only script code can change the struct.
    uint64_t scriptRuns = 0;
    // The variables of the structs being written, innermost last.
    std::vector<MemberCell> members;
    // The names the structs being written have written, innermost last.
    std::vector<const char*> names;
};

JsonState g_json;

// The callbacks and the specials flag of one call; the previous ones come back when it ends, so a callback may
// convert again.
class CallbackScope {
public:
    CallbackScope(const RValue* filter, const RValue* reviver, bool specialsOff)
        : m_filter(g_json.filter), m_reviver(g_json.reviver), m_specialsOff(g_json.specialsOff)
    {
        g_json.filter = filter;
        g_json.reviver = reviver;
        g_json.specialsOff = specialsOff;
    }
    ~CallbackScope()
    {
        g_json.filter = m_filter;
        g_json.reviver = m_reviver;
        g_json.specialsOff = m_specialsOff;
    }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    const RValue* m_filter;
    const RValue* m_reviver;
    bool m_specialsOff;
};

class VisitScope {
public:
    explicit VisitScope(const void* container) : m_container(container), m_entered(Json_EnterVisited(container)) {}
    ~VisitScope()
    {
        if (m_entered)
            Json_LeaveVisited(m_container);
    }
    VisitScope(const VisitScope&) = delete;
    VisitScope& operator=(const VisitScope&) = delete;
    bool Entered() const { return m_entered; }

private:
    const void* m_container;
    bool m_entered;
};

bool IsCallable(const RValue* value)
{
    return value && value->Kind() != VALUE_UNDEFINED && RValue_IsCallable(value);
}

// The callback's answer for (key, a copy of the value), with the global object as self.
void CallBack(const RValue* callback, const char* key, const RValue* value, RValue* answer)
{
    ++g_json.scriptRuns;
    RValue args[2];
    RValue_InitString(&args[0], key ? key : "");
    RValue_Copy(&args[1], value);
    RValue* pointers[2] = {&args[0], &args[1]};
    RValue_InitUndefined(answer);
    ZZObjectBase* global = GC_GetGlobalObject();
    Method_CallValue(global, global, answer, 2, callback, pointers);
    RValue_Free(&args[0]);
    RValue_Free(&args[1]);
}

// --- values to text

void WriteReal(JsonWriter& writer, double number)
{
    if (std::isnan(number))
        writer.String("@@nan$$");
    else if (std::isinf(number))
        writer.String(number > 0 ? "@@infinity$$" : "@@-infinity$$");
    else
        writer.Double(number);
}

void WriteInt64(JsonWriter& writer, int64_t number)
{
    if (number >= -2147483647 && number <= 2147483646) {
        writer.Int(number);
        return;
    }
    const double asDouble = double(number);
    if (asDouble >= -9223372036854775808.0 && asDouble < 9223372036854775808.0 && int64_t(asDouble) == number) {
        writer.Double(asDouble);
        return;
    }
    char text[40];
    std::snprintf(text, sizeof text, "@i64@%" PRIx64 "$i64$", uint64_t(number));
    writer.String(text);
}

void WriteRef(JsonWriter& writer, const RValue* value)
{
    const int32_t code = int32_t(uint64_t(value->v64) >> 32);
    const int32_t index = value->v32;
    std::string text = std::string("@ref ") + RefType_GetName(code);
    switch (uint32_t(code) >> 24) {
    case 0x01: {
        const char* name = Ref_GetAssetName(code & 0xFFFFFF, index);
        text += std::string("(") + (name ? name : "-1") + ")";
        break;
    }
    case 0x02:
    case 0x04:
    case 0x08:
        text += "(" + std::to_string(index) + ")";
        break;
    default:
        break;
    }
    writer.String(text.c_str());
}

void WriteValue(JsonWriter& writer, const char* key, int32_t index, const RValue* value);

void WriteArray(JsonWriter& writer, RefArray* array)
{
    VisitScope visit(array);
    if (!array || !visit.Entered()) {
        writer.Null();
        return;
    }
    writer.BeginArray();
    for (int32_t i = 0; i < array->length; ++i)
        WriteValue(writer, nullptr, i, &array->items[i]);
    writer.EndArray();
}

// The id a marked value holds.
int32_t NestedId(const RValue* value)
{
    return value->Kind() == VALUE_NUMBER ? int32_t(value->val) : value->v32;
}

void WriteNested(JsonWriter& writer, const RValue* value)
{
    const int32_t id = NestedId(value);
    if (value->kind & DS_MARK_MAP) {
        const CDS_Map* map = DsMap_Get(id);
        VisitScope visit(map);
        if (map && visit.Entered())
            Json_WriteMap(writer, map);
        else
            writer.Null();
        return;
    }
    const CDS_List* list = g_DsTables.lists.Get(id);
    VisitScope visit(list);
    if (!list || !visit.Entered()) {
        writer.Null();
        return;
    }
    writer.BeginArray();
    for (int32_t i = 0; i < list->Size(); ++i) {
        RValue held;
        WriteValue(writer, nullptr, i, list->ValueAt(i, &held));
    }
    writer.EndArray();
}

void WriteStruct(JsonWriter& writer, ZZObjectBase* object);

// The value itself, after any filter.
void WriteTree(JsonWriter& writer, const RValue* value)
{
    if (value->kind & (DS_MARK_MAP | DS_MARK_LIST)) {
        WriteNested(writer, value);
        return;
    }
    switch (value->Kind()) {
    case VALUE_NUMBER:
        WriteReal(writer, value->val);
        break;
    case VALUE_STRING:
        writer.String(value->str && value->str->text ? value->str->text : "");
        break;
    case VALUE_ARRAY:
        WriteArray(writer, value->arr);
        break;
    case VALUE_PTR: {
        if (!value->ptr) {
            writer.Null();
            break;
        }
        char text[32];
        std::snprintf(text, sizeof text, "%p", value->ptr);
        writer.String(text);
        break;
    }
    case VALUE_OBJECT: {
        VisitScope visit(value->obj);
        if (value->obj && visit.Entered())
            WriteStruct(writer, value->obj);
        else
            writer.Null();
        break;
    }
    case VALUE_INT32:
        writer.Int(value->v32);
        break;
    case VALUE_INT64:
        WriteInt64(writer, value->v64);
        break;
    case VALUE_BOOL:
        writer.Bool(value->val != 0);
        break;
    case VALUE_REF:
        WriteRef(writer, value);
        break;
    default:
        writer.Null();
        break;
    }
}

// The filter's answer in place of the value (an element's key is its index), then the value; "DsMutex" is held.
void WriteValue(JsonWriter& writer, const char* key, int32_t index, const RValue* value)
{
    if (!IsCallable(g_json.filter)) {
        WriteTree(writer, value);
        return;
    }
    char indexKey[16];
    if (!key) {
        *std::to_chars(indexKey, indexKey + sizeof indexKey - 1, index).ptr = '\0';
        key = indexKey;
    }
    RValue filtered;
    CallBack(g_json.filter, key, value, &filtered);
    WriteTree(writer, &filtered);
    RValue_Free(&filtered);
}

bool IsMethod(const RValue* cell)
{
    return cell->Kind() == VALUE_OBJECT && cell->obj && cell->obj->m_kind == OBJECT_KIND_METHOD;
}

void InitUndefined(RValue* value)
{
    RValue_InitUndefined(value);
}

// The kinds whose text takes no script code and no container: a variable holding one is written from its cell.
bool WritesAlone(const RValue* cell)
{
    constexpr uint32_t kAlone = 1u << VALUE_NUMBER | 1u << VALUE_STRING | 1u << VALUE_PTR | 1u << VALUE_UNDEFINED |
                                1u << VALUE_INT32 | 1u << VALUE_INT64 | 1u << VALUE_BOOL | 1u << VALUE_REF;
    return cell->kind <= VALUE_REF && (kAlone & (1u << cell->kind)) != 0;
}

// A variable's value: its cell as it is when nothing can run meanwhile, else a copy through any getter (so that a
// script run by the conversion cannot free what is being written).
void WriteMember(JsonWriter& writer, const char* name, RValue* cell, ZZObjectBase* object)
{
    if (WritesAlone(cell) && !IsCallable(g_json.filter)) {
        WriteTree(writer, cell);
        return;
    }
    if (cell->Kind() == VALUE_OBJECT)
        ++g_json.scriptRuns; // a getter may run
    RValue value;
    InitUndefined(&value);
    RValue_GetSlotValue(&value, cell, object, INDEX_WHOLE_VALUE);
    struct Release {
        RValue* value;
        ~Release() { RValue_Free(value); }
    } release{&value};
    WriteValue(writer, name, -1, &value);
}

// The names a struct's text has so far, on the stack the structs being written share: a later variable of the
// same name (a prototype's) is left out.
class WrittenNames {
public:
    WrittenNames() : m_begin(g_json.names.size()) {}
    ~WrittenNames() { g_json.names.resize(m_begin); }
    WrittenNames(const WrittenNames&) = delete;
    WrittenNames& operator=(const WrittenNames&) = delete;

    // False when the name was written already. Only a prototype's variable may repeat one: an object's own
    // variables have names of their own.
    bool Add(const char* name, bool ownVariable)
    {
        for (size_t i = m_begin; !ownVariable && i < g_json.names.size(); ++i) {
            const char* written = g_json.names[i];
            if (written == name || std::strcmp(written, name) == 0)
                return false;
        }
        g_json.names.push_back(name);
        return true;
    }

private:
    size_t m_begin;
};

// The variables of one object, taken in slot order onto the shared stack and given back when done.
class MembersScope {
public:
    explicit MembersScope(ZZObjectBase* owner) : m_begin(g_json.members.size())
    {
        if (owner->m_pVariables) {
            for (auto [id, cell] : *owner->m_pVariables)
                g_json.members.push_back(MemberCell{id, cell});
        }
        m_end = g_json.members.size();
    }
    ~MembersScope() { g_json.members.resize(m_begin); }
    MembersScope(const MembersScope&) = delete;
    MembersScope& operator=(const MembersScope&) = delete;

    size_t m_begin;
    size_t m_end;
};

// The struct's variables, then its prototypes' that are set, are no methods and are not yet named; getters run.
void WriteStruct(JsonWriter& writer, ZZObjectBase* object)
{
    writer.BeginObject();
    WrittenNames written;
    for (ZZObjectBase* owner = object; owner; owner = owner->m_pPrototype) {
        // The cells are taken before any getter or filter runs: script code may add or remove variables, and
        // then the cells are looked up again by id.
        MembersScope members(owner);
        const uint64_t runs = g_json.scriptRuns;
        for (size_t i = members.m_begin; i < members.m_end; ++i) {
            const int32_t id = g_json.members[i].id;
            RValue* cell = g_json.scriptRuns == runs ? g_json.members[i].cell : owner->FindOwnVarSlot(id);
            if (!cell || cell->Kind() == VALUE_UNSET || id == kStaticLinkId || IsMethod(cell))
                continue;
            const char* name = Variable_GetName(id);
            if (!written.Add(name, owner == object))
                continue;
            writer.Key(name);
            WriteMember(writer, name, cell, object);
        }
    }
    writer.EndObject();
}

void InitRef(RValue* value, int32_t code, int32_t index)
{
    RValue_InitUnset(value);
    value->kind = VALUE_REF;
    value->v64 = int64_t(uint64_t(uint32_t(code)) << 32 | uint32_t(index));
}

// The member ids of the parse in progress (each parse has its own; null outside a parse).
JsonMemberIds* g_memberIds = nullptr;

class MemberIdsScope {
public:
    MemberIdsScope() : m_outer(g_memberIds) { g_memberIds = &m_ids; }
    ~MemberIdsScope() { g_memberIds = m_outer; }
    MemberIdsScope(const MemberIdsScope&) = delete;
    MemberIdsScope& operator=(const MemberIdsScope&) = delete;

    JsonMemberIds* Ids() { return &m_ids; }

private:
    JsonMemberIds m_ids;
    JsonMemberIds* m_outer;
};

void StructFromTree(json_object* tree, RValue* result)
{
    ZZObjectBase* object = ZZObjectBase_Alloc(0);
    Struct_InitObject(object);
    object->m_pClassName = "___struct___";
    RValue_InitObject(result, object);
    GCRootScope root(object);
    size_t place = 0;
    json_object_object_foreach(tree, name, member)
    {
        RValue value;
        InitUndefined(&value);
        Json_ToValue(name, member, &value);
        const int32_t id = g_memberIds ? g_memberIds->Find(place++, name) : Variable_FindOrAddSlot(name);
        if (id >= 0)
            object->AddValueById(id, &value, kMemberAttributes);
        RValue_Free(&value);
    }
}

void ArrayFromTree(json_object* tree, RValue* result)
{
    RValue_InitUnset(result);
    result->kind = VALUE_ARRAY;
    result->arr = Array_Create();
    // The reviver alone reads an element's key, its index.
    const bool keyed = IsCallable(g_json.reviver);
    char key[24] = "";
    for (size_t i = json_object_array_length(tree); i-- > 0;) {
        if (keyed)
            *std::to_chars(key, key + sizeof key - 1, i).ptr = '\0';
        RValue element;
        InitUndefined(&element);
        Json_ToValue(key, json_object_array_get_idx(tree, i), &element);
        Array_SetElement(result, &element, nullptr, int32_t(i));
        RValue_Free(&element);
    }
}

// The tree's value before any reviver.
void TreeToValue(json_object* tree, RValue* result)
{
    switch (json_object_get_type(tree)) {
    case json_type_object:
        StructFromTree(tree, result);
        break;
    case json_type_array:
        ArrayFromTree(tree, result);
        break;
    default:
        Json_ScalarToValue(tree, false, result);
        break;
    }
}

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// "@i64@<hex>$i64$" into out; false for any other text.
bool DecodeInt64(const char* text, int64_t* out)
{
    const size_t length = std::strlen(text);
    if (length <= 10 || std::strcmp(text + length - 5, "$i64$") != 0)
        return false;
    uint64_t bits = 0;
    size_t i = 5;
    for (; i < length - 5 && std::isxdigit(static_cast<unsigned char>(text[i])); ++i)
        bits = bits << 4 | uint64_t(std::isdigit(static_cast<unsigned char>(text[i])) ? text[i] - '0'
                                                                                     : (text[i] | 0x20) - 'a' + 10);
    if (i != length - 5 || i - 5 > 16)
        return false;
    *out = int64_t(bits);
    return true;
}

// The text read straight into values when no reviver waits on them and the reader takes it.
bool ReadDirect(const char* text, RValue* result)
{
    if (IsCallable(g_json.reviver))
        return false;
    MemberIdsScope ids;
    return JsonReader_Read(text, !g_json.specialsOff, ids.Ids(), result);
}

// --- the built-ins

void F_Stringify(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc < 1) {
        Runtime_Error("json_stringify expects a parameter");
        return;
    }
    JsonWriter writer(argc > 1 && ZZGB(args, 1) ? JsonLayout::Pretty : JsonLayout::Plain);
    {
        CallbackScope scope(argc > 2 ? &args[2] : nullptr, g_json.reviver, g_json.specialsOff);
        Json_WriteValue(writer, nullptr, &args[0]);
    }
    writer.TakeString(&result);
}

void F_Parse(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (args[0].Kind() != VALUE_STRING) {
        Runtime_Error("json_parse : expects a string argument");
        return;
    }
    const RValue* reviver = argc > 1 && args[1].Kind() != VALUE_UNDEFINED ? &args[1] : nullptr;
    const bool specialsOff = argc > 2 && ZZGB(args, 2);
    CallbackScope scope(g_json.filter, reviver, specialsOff);
    InitUndefined(&result);
    if (!Json_Parse(args[0].str ? args[0].str->text : nullptr, &result))
        Runtime_Error("JSON parse error : %s", g_json.lastError.c_str());
}

const BuiltinFunction kRows[] = {
    {"json_stringify", F_Stringify, -1},
    {"json_parse", F_Parse, 1},
};

} // namespace

void Json_WriteValue(JsonWriter& writer, const char* key, const RValue* value)
{
    DsMutexScope lock;
    WriteValue(writer, key ? key : "", -1, value);
}

void Json_ToValue(const char* key, json_object* tree, RValue* result)
{
    RValue_Free(result);
    InitUndefined(result);
    TreeToValue(tree, result);
    if (IsCallable(g_json.reviver)) {
        RValue revived;
        CallBack(g_json.reviver, key, result, &revived);
        RValue_Free(result);
        RValue_Copy(result, &revived);
        RValue_Free(&revived);
    }
}

void Json_ScalarToValue(json_object* tree, bool intoStructure, RValue* result)
{
    switch (json_object_get_type(tree)) {
    case json_type_boolean:
        if (intoStructure)
            RValue_InitReal(result, json_object_get_boolean(tree) ? 1 : 0);
        else
            RValue_InitBool(result, json_object_get_boolean(tree) ? 1 : 0);
        break;
    case json_type_double:
        RValue_InitReal(result, json_object_get_double(tree));
        break;
    case json_type_int: {
        const int64_t number = json_object_get_int64(tree);
        if (number >= -2147483647 && number <= 2147483647)
            RValue_InitReal(result, double(number));
        else
            RValue_InitInt64(result, number);
        break;
    }
    case json_type_string:
        Json_StringToValue(json_object_get_string(tree), intoStructure || !g_json.specialsOff, result);
        break;
    default:
        InitUndefined(result);
        break;
    }
}

void Json_StringToValue(const char* text, bool specials, RValue* result)
{
    int64_t number = 0;
    const struct {
        const char* text;
        double value;
    } kReals[] = {
        {"@@nan$$", std::numeric_limits<double>::quiet_NaN()},
        {"@@infinity$$", std::numeric_limits<double>::infinity()},
        {"@@-infinity$$", -std::numeric_limits<double>::infinity()},
    };
    if (specials && text && text[0] == '@') {
        if (StartsWith(text, "@ref ")) {
            Json_DecodeRef(result, text);
            return;
        }
        if (StartsWith(text, "@i64@") && DecodeInt64(text, &number)) {
            RValue_InitInt64(result, number);
            return;
        }
        for (const auto& real : kReals) {
            if (std::strcmp(text, real.text) == 0) {
                RValue_InitReal(result, real.value);
                return;
            }
        }
    }
    RValue_InitString(result, text ? text : "");
}

namespace {

// An "@ref type(reference)" text: a reference of that type, its index -1 (an instance: -4) when nothing of that
// name or index lives; undefined for a text without "(" or an unknown type.
void Json_DecodeRef(RValue* result, const char* text)
{
    InitUndefined(result);
    const char* open = std::strchr(text, '(');
    if (!open || !StartsWith(text, "@ref "))
        return;
    const std::string typeName(text + 5, size_t(open - text - 5));
    const char* close = std::strchr(open + 1, ')');
    const std::string reference(open + 1, close ? size_t(close - open - 1) : std::strlen(open + 1));
    const int32_t code = RefType_FromName(typeName.c_str());
    switch (uint32_t(code) >> 24) {
    case 0x01: {
        const int32_t index = Ref_FindAssetByName(reference.c_str());
        const char* found = index >= 0 ? Ref_GetAssetName(code & 0xFFFFFF, index) : nullptr;
        const bool same = found && reference == found && Ref_IsValid(code, index);
        InitRef(result, code, same ? index : -1);
        break;
    }
    case 0x02:
    case 0x04:
    case 0x08: {
        const int32_t index = std::atoi(reference.c_str());
        InitRef(result, code, Ref_IsValid(code, index) ? index : code == kInstanceRef ? kNoInstance : -1);
        break;
    }
    default:
        break;
    }
}

} // namespace

bool Json_Parse(const char* text, RValue* result)
{
    RValue_Free(result);
    InitUndefined(result);
    if (!text || ReadDirect(text, result))
        return true;
    JsonTree tree = Json_Own(nullptr);
    if (!Json_ParseTree(text, g_json.strictEnd, &tree, &g_json.lastError))
        return false;
    if (tree) {
        MemberIdsScope ids;
        Json_ToValue("", tree.get(), result);
    }
    return true;
}

JsonTree Json_Own(json_object* tree)
{
    return JsonTree(tree, json_object_put);
}

bool Json_ParseTree(const char* text, bool strictEnd, JsonTree* tree, std::string* error)
{
    tree->reset();
    json_tokener* tokenizer = json_tokener_new_ex(JSON_MAX_DEPTH);
    if (!tokenizer) {
        *error = "out of memory";
        return false;
    }
    JsonTree parsed = Json_Own(json_tokener_parse_ex(tokenizer, text, -1));
    const json_tokener_error status = json_tokener_get_error(tokenizer);
    // The tokenizer may count the closing NUL as parsed (after a comment that runs to the end).
    size_t end = std::min(json_tokener_get_parse_end(tokenizer), std::strlen(text));
    json_tokener_free(tokenizer);
    if (status != json_tokener_success) {
        *error = json_tokener_error_desc(status);
        return false;
    }
    while (text[end] && std::isspace(static_cast<unsigned char>(text[end])))
        ++end;
    if (parsed && strictEnd && text[end]) {
        *error = "extra characters at the end of JSON";
        return false;
    }
    *tree = std::move(parsed);
    return true;
}

uint64_t Json_ScriptRuns()
{
    return g_json.scriptRuns;
}

const std::string& Json_LastError()
{
    return g_json.lastError;
}

void Json_SetStrictEnd(bool strict)
{
    g_json.strictEnd = strict;
}

bool Json_EnterVisited(const void* container)
{
    if (std::find(g_json.visited.begin(), g_json.visited.end(), container) != g_json.visited.end())
        return false;
    g_json.visited.push_back(container);
    return true;
}

void Json_LeaveVisited(const void* container)
{
    auto at = std::find(g_json.visited.rbegin(), g_json.visited.rend(), container);
    if (at != g_json.visited.rend())
        g_json.visited.erase(std::next(at).base());
}

void Json_RegisterBuiltins()
{
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}

bool Json_ParseTextOrRaise(const char* text, RValue* out)
{
    json_tokener* tokenizer = json_tokener_new_ex(JSON_MAX_DEPTH);
    if (!tokenizer) {
        Runtime_Error("json parsing error - %s", "out of memory");
        return false;
    }
    json_object* tree = json_tokener_parse_ex(tokenizer, text, -1);
    json_tokener_error error = json_tokener_get_error(tokenizer);
    json_tokener_free(tokenizer);
    if (!tree && error != json_tokener_success) {
        Runtime_Error("json parsing error - %s", json_tokener_error_desc(error));
        return false;
    }
    Json_ToValue(nullptr, tree, out);
    json_object_put(tree);
    return true;
}
