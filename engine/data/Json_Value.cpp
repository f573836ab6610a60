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
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Code_Method.h"
#include "script/Ref_Validity.h"

#include <json-c/json.h>

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_set>
#include <vector>

namespace {

constexpr int32_t kStaticLinkId = 99999;
constexpr int32_t kInstanceRef = 0x4000001;
constexpr int32_t kNoInstance = -4;
constexpr uint32_t kMemberAttributes = ATTR_ENUMERABLE | ATTR_CONFIGURABLE | ATTR_WRITABLE;

struct JsonState {
    const RValue* filter = nullptr;  // json_stringify's
    const RValue* reviver = nullptr; // json_parse's
    bool specialsOff = false;
    bool strictEnd = true;
    std::string lastError;
    std::unordered_set<const void*> visited;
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
    RValue args[2];
    RValue_InitString(&args[0], key ? key : "");
    RValue_Copy(&args[1], value);
    RValue* pointers[2] = {&args[0], &args[1]};
    RValue_InitUnset(answer);
    answer->kind = VALUE_UNDEFINED;
    ZZObjectBase* global = GC_GetGlobalObject();
    Method_CallValue(global, global, answer, 2, callback, pointers);
    RValue_Free(&args[0]);
    RValue_Free(&args[1]);
}

json_object* Text(const char* text)
{
    return json_object_new_string(text);
}

json_object* RealTree(double number)
{
    if (std::isnan(number))
        return Text("@@nan$$");
    if (std::isinf(number))
        return Text(number > 0 ? "@@infinity$$" : "@@-infinity$$");
    return json_object_new_double(number);
}

json_object* Int64Tree(int64_t number)
{
    if (number >= -2147483647 && number <= 2147483646)
        return json_object_new_int64(number);
    const double asDouble = double(number);
    if (asDouble >= -9223372036854775808.0 && asDouble < 9223372036854775808.0 && int64_t(asDouble) == number)
        return json_object_new_double(asDouble);
    char text[40];
    std::snprintf(text, sizeof text, "@i64@%" PRIx64 "$i64$", uint64_t(number));
    return Text(text);
}

json_object* RefTree(const RValue* value)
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
    return Text(text.c_str());
}

json_object* Convert(const char* key, int32_t index, const RValue* value);

json_object* ArrayTree(RefArray* array)
{
    VisitScope visit(array);
    if (!array || !visit.Entered())
        return nullptr;
    json_object* tree = json_object_new_array();
    for (int32_t i = 0; i < array->length; ++i)
        json_object_array_add(tree, Convert(nullptr, i, &array->items[i]));
    return tree;
}

// The id a marked value holds.
int32_t NestedId(const RValue* value)
{
    return value->Kind() == VALUE_NUMBER ? int32_t(value->val) : value->v32;
}

json_object* NestedTree(const RValue* value)
{
    const int32_t id = NestedId(value);
    if (value->kind & DS_MARK_MAP) {
        const CDS_Map* map = DsMap_Get(id);
        VisitScope visit(map);
        return map && visit.Entered() ? Json_MapToTree(map) : nullptr;
    }
    const CDS_List* list = g_DsTables.lists.Get(id);
    VisitScope visit(list);
    if (!list || !visit.Entered())
        return nullptr;
    json_object* tree = json_object_new_array();
    for (int32_t i = 0; i < list->Size(); ++i)
        json_object_array_add(tree, Convert(nullptr, i, list->GetValue(i)));
    return tree;
}

json_object* ValueTree(const RValue* value)
{
    if (value->kind & (DS_MARK_MAP | DS_MARK_LIST))
        return NestedTree(value);
    switch (value->Kind()) {
    case VALUE_NUMBER:
        return RealTree(value->val);
    case VALUE_STRING:
        return Text(value->str && value->str->text ? value->str->text : "");
    case VALUE_ARRAY:
        return ArrayTree(value->arr);
    case VALUE_PTR: {
        if (!value->ptr)
            return nullptr;
        char text[32];
        std::snprintf(text, sizeof text, "%p", value->ptr);
        return Text(text);
    }
    case VALUE_OBJECT: {
        VisitScope visit(value->obj);
        return value->obj && visit.Entered() ? Json_FromStruct(value->obj) : nullptr;
    }
    case VALUE_INT32:
        return json_object_new_int(value->v32);
    case VALUE_INT64:
        return Int64Tree(value->v64);
    case VALUE_BOOL:
        return json_object_new_boolean(value->val != 0);
    case VALUE_REF:
        return RefTree(value);
    default:
        return nullptr;
    }
}

// The filter's answer in place of the value (an element's key is its index), then the tree; "DsMutex" is held.
json_object* Convert(const char* key, int32_t index, const RValue* value)
{
    if (!IsCallable(g_json.filter))
        return ValueTree(value);
    const std::string indexKey = key ? std::string() : std::to_string(index);
    RValue filtered;
    CallBack(g_json.filter, key ? key : indexKey.c_str(), value, &filtered);
    json_object* tree = ValueTree(&filtered);
    RValue_Free(&filtered);
    return tree;
}

bool IsMethod(const RValue* cell)
{
    return cell->Kind() == VALUE_OBJECT && cell->obj && cell->obj->m_kind == OBJECT_KIND_METHOD;
}

void InitUndefined(RValue* value)
{
    RValue_InitUnset(value);
    value->kind = VALUE_UNDEFINED;
}

void InitRef(RValue* value, int32_t code, int32_t index)
{
    RValue_InitUnset(value);
    value->kind = VALUE_REF;
    value->v64 = int64_t(uint64_t(uint32_t(code)) << 32 | uint32_t(index));
}

void StructFromTree(json_object* tree, RValue* result)
{
    ZZObjectBase* object = ZZObjectBase_Alloc(0);
    Struct_InitObject(object);
    object->m_pClassName = "___struct___";
    RValue_InitObject(result, object);
    GCRootScope root(object);
    json_object_object_foreach(tree, name, member)
    {
        RValue value;
        InitUndefined(&value);
        Json_ToValue(name, member, &value);
        object->AddValue(name, &value, kMemberAttributes);
        RValue_Free(&value);
    }
}

void ArrayFromTree(json_object* tree, RValue* result)
{
    RValue_InitUnset(result);
    result->kind = VALUE_ARRAY;
    result->arr = Array_Create();
    for (size_t i = json_object_array_length(tree); i-- > 0;) {
        const std::string key = std::to_string(i);
        RValue element;
        InitUndefined(&element);
        Json_ToValue(key.c_str(), json_object_array_get_idx(tree, i), &element);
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

// The whole text parsed by a tokenizer of the engine's depth, with the strict-end rule.
json_object* ParseStrict(const char* text, bool* failed)
{
    json_tokener* tokenizer = json_tokener_new_ex(JSON_MAX_DEPTH);
    json_object* tree = json_tokener_parse_ex(tokenizer, text, -1);
    const json_tokener_error error = json_tokener_get_error(tokenizer);
    *failed = false;
    if (tree) {
        size_t end = json_tokener_get_parse_end(tokenizer);
        while (text[end] && std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        if (g_json.strictEnd && text[end]) {
            g_json.lastError = "extra characters at the end of JSON";
            json_object_put(tree);
            tree = nullptr;
            *failed = true;
        }
    } else if (error != json_tokener_success) {
        g_json.lastError = json_tokener_error_desc(error);
        *failed = true;
    }
    json_tokener_free(tokenizer);
    return tree;
}

// --- the built-ins

void F_Stringify(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc < 1) {
        Runtime_Error("json_stringify expects a parameter");
        return;
    }
    const bool pretty = argc > 1 && ZZGB(args, 1);
    json_object* tree = nullptr;
    {
        CallbackScope scope(argc > 2 ? &args[2] : nullptr, g_json.reviver, g_json.specialsOff);
        tree = Json_FromValue(nullptr, &args[0]);
    }
    RValue_SetString(&result, tree ? json_object_to_json_string_ext(tree, pretty ? JSON_C_TO_STRING_PRETTY : 0)
                                   : "null");
    json_object_put(tree);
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
    const char* text = args[0].str ? args[0].str->text : nullptr;
    if (!text)
        return;
    bool failed = false;
    json_object* tree = ParseStrict(text, &failed);
    if (failed) {
        Runtime_Error("JSON parse error : %s", g_json.lastError.c_str());
        return;
    }
    if (tree) {
        // The tree goes also when a reviver's script error unwinds the conversion.
        std::unique_ptr<json_object, int (*)(json_object*)> owned(tree, json_object_put);
        Json_ToValue("", tree, &result);
    }
}

const BuiltinFunction kRows[] = {
    {"json_stringify", F_Stringify, -1},
    {"json_parse", F_Parse, 1},
};

} // namespace

json_object* Json_FromValue(const char* key, const RValue* value)
{
    DsMutexScope lock;
    return Convert(key ? key : "", -1, value);
}

json_object* Json_FromStruct(ZZObjectBase* object)
{
    DsMutexScope lock;
    json_object* tree = json_object_new_object();
    for (ZZObjectBase* owner = object; owner; owner = owner->m_pPrototype) {
        // The ids are taken before any getter runs: a getter may add variables.
        std::vector<int32_t> ids;
        if (owner->m_pVariables) {
            for (auto [id, cell] : *owner->m_pVariables)
                ids.push_back(id);
        }
        for (int32_t id : ids) {
            RValue* cell = owner->FindOwnVarSlot(id);
            if (!cell || cell->Kind() == VALUE_UNSET || id == kStaticLinkId || IsMethod(cell))
                continue;
            const char* name = Variable_GetName(id);
            if (json_object_object_get_ex(tree, name, nullptr))
                continue;
            RValue value;
            InitUndefined(&value);
            RValue_GetSlotValue(&value, cell, object, INDEX_WHOLE_VALUE);
            json_object_object_add(tree, name, Convert(name, -1, &value));
            RValue_Free(&value);
        }
    }
    return tree;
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

bool Json_Parse(const char* text, RValue* result)
{
    RValue_Free(result);
    InitUndefined(result);
    if (!text)
        return true;
    bool failed = false;
    json_object* tree = ParseStrict(text, &failed);
    if (tree) {
        std::unique_ptr<json_object, int (*)(json_object*)> owned(tree, json_object_put);
        Json_ToValue("", tree, result);
    }
    return !failed;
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
    return g_json.visited.insert(container).second;
}

void Json_LeaveVisited(const void* container)
{
    g_json.visited.erase(container);
}

void Json_RegisterBuiltins()
{
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}
