#include "data/Json_DataStructure.h"

#include "core/MemoryManager.h"
#include "data/CDS_List.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "data/Json_Value.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"

#include <json-c/json.h>

#include <memory>
#include <string>

namespace {

using TreeOwner = std::unique_ptr<json_object, int (*)(json_object*)>;

TreeOwner Owned(json_object* tree)
{
    return TreeOwner(tree, json_object_put);
}

// A member's name: a string key's text, any other key's text form.
std::string KeyName(const RValue* key)
{
    if (key->Kind() == VALUE_STRING)
        return key->str && key->str->text ? key->str->text : "";
    char* start = nullptr;
    char* write = nullptr;
    int capacity = 0;
    RValue_AppendText(&write, &start, &capacity, key);
    std::string name = start ? start : "";
    MemoryManager::Free(start);
    return name;
}

// A member or element as a structure stores it: nested objects and arrays become marked ids.
void StoredValue(json_object* tree, RValue* value)
{
    switch (json_object_get_type(tree)) {
    case json_type_object:
        RValue_InitReal(value, Json_ToDsMap(tree));
        value->kind |= DS_MARK_MAP;
        break;
    case json_type_array:
        RValue_InitReal(value, Json_ToDsList(tree));
        value->kind |= DS_MARK_LIST;
        break;
    default:
        Json_ScalarToValue(tree, true, value);
        break;
    }
}

// The map's tree with the map itself counted as visited, so that a map nested in itself prints as null.
TreeOwner TopTree(const CDS_Map* map)
{
    const bool entered = Json_EnterVisited(map);
    TreeOwner tree = Owned(Json_MapToTree(map));
    if (entered)
        Json_LeaveVisited(map);
    return tree;
}

void ResultMapRef(RValue& result, int32_t id)
{
    RValue_Free(&result);
    DS_InitRef(&result, REFTYPE_DS_MAP, id);
}

void F_Encode(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    RValue_SetString(&result, "");
    if (argc < 1)
        return;
    const int32_t id = ZZGI32(args, 0);
    const bool pretty = argc > 1 && ZZGB(args, 1);
    DsMutexScope lock;
    const CDS_Map* map = DsMap_Get(id);
    if (!map)
        return;
    TreeOwner tree = TopTree(map);
    RValue_SetString(&result, json_object_to_json_string_ext(tree.get(), pretty ? JSON_C_TO_STRING_PRETTY : 0));
}

// JSON that is no object goes under "default"; text that is no JSON (or null) goes there as a string, and a
// value that is no string as its number.
void F_Decode(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const bool isText = args[0].Kind() == VALUE_STRING && args[0].str && args[0].str->text;
    json_object* tree = isText ? json_tokener_parse(args[0].str->text) : nullptr;
    if (!tree || json_object_get_type(tree) != json_type_object) {
        json_object* wrapped = json_object_new_object();
        json_object* inner = tree ? tree
                             : isText ? json_object_new_string(args[0].str->text)
                                      : json_object_new_double(ZZGR(args, 0));
        json_object_object_add(wrapped, "default", inner);
        tree = wrapped;
    }
    TreeOwner owned = Owned(tree);
    ResultMapRef(result, Json_ToDsMap(tree));
}

const BuiltinFunction kRows[] = {
    {"json_encode", F_Encode, -1},
    {"json_decode", F_Decode, 1},
};

} // namespace

json_object* Json_MapToTree(const CDS_Map* map)
{
    json_object* tree = json_object_new_object();
    for (const CDS_Map::Node* node = map->FindFirst(); node; node = map->Next(node)) {
        const std::string name = KeyName(&node->key);
        json_object_object_add(tree, name.c_str(), Json_FromValue(name.c_str(), &node->value));
    }
    return tree;
}

int32_t Json_ToDsMap(json_object* tree)
{
    DsMutexScope lock;
    auto* map = new CDS_Map();
    Json_FillDsMap(tree, map);
    return DsMap_AllocSlot(map);
}

int32_t Json_ToDsList(json_object* tree)
{
    DsMutexScope lock;
    auto* list = new CDS_List();
    Json_FillDsList(tree, list);
    return DsList_AllocSlot(list);
}

void Json_FillDsMap(json_object* tree, CDS_Map* map)
{
    json_object_object_foreach(tree, name, member)
    {
        RValue key;
        RValue_InitString(&key, name);
        RValue value;
        StoredValue(member, &value);
        map->Add(&key, &value);
        RValue_Free(&key);
        RValue_Free(&value);
    }
}

void Json_FillDsList(json_object* tree, CDS_List* list)
{
    for (size_t i = 0; i < json_object_array_length(tree); ++i) {
        RValue value;
        StoredValue(json_object_array_get_idx(tree, i), &value);
        list->Add(&value);
        RValue_Free(&value);
    }
}

int32_t Json_DecodeToDsMap(const char* text, int32_t mapId)
{
    json_object* tree = text ? json_tokener_parse(text) : nullptr;
    if (!tree)
        return -1;
    TreeOwner owned = Owned(tree);
    if (json_object_get_type(tree) != json_type_object)
        return -1;
    DsMutexScope lock;
    if (mapId < 0)
        return Json_ToDsMap(tree);
    if (CDS_Map* map = DsMap_Get(mapId))
        Json_FillDsMap(tree, map);
    return -1;
}

void Json_EncodeDsMap(int32_t mapId, char** text)
{
    DsMutexScope lock;
    const CDS_Map* map = DsMap_Get(mapId);
    if (!map)
        return;
    TreeOwner tree = TopTree(map);
    MemoryManager::Free(*text);
    *text = MemoryManager::StrDup(json_object_to_json_string(tree.get()));
}

void JsonDs_RegisterBuiltins()
{
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}
