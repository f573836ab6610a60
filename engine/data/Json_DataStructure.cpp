#include "data/Json_DataStructure.h"

#include "core/MemoryManager.h"
#include "data/CDS_List.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "data/Json_Reader.h"
#include "data/Json_Value.h"
#include "data/Json_Writer.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"

#include <json-c/json.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

int32_t Json_ToDsMap(json_object* tree);
int32_t Json_ToDsList(json_object* tree);
void Json_FillDsMap(json_object* tree, CDS_Map* map);
void Json_FillDsList(json_object* tree, CDS_List* list);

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

// Each entry of the map in iteration order, handed to visit, which writes its value and so may run script code (a
// filter, a getter) that changes the map. After such a run the walk finds its place again: the entry after the
// one it was at, or when that one is gone, the entry that followed it before the run; it ends when neither is
// left, or the map is.
template <typename Visit>
void WalkWhileWriting(const CDS_Map* map, Visit visit)
{
    for (const CDS_Map::Node* node = map->FindFirst(); node;) {
        const CDS_Map::KeyHold key(node);
        const CDS_Map::Node* next = map->Next(node);
        std::optional<CDS_Map::KeyHold> nextKey;
        if (next)
            nextKey.emplace(next);
        const uint64_t runs = Json_ScriptRuns();
        visit(node);
        if (Json_ScriptRuns() != runs) {
            if (!DsMap_IsLive(map))
                return;
            const CDS_Map::Node* at = map->Find(key.Get());
            next = at ? map->Next(at) : next ? map->Find(nextKey->Get()) : nullptr;
        }
        node = next;
    }
}

// The map's text with the map itself counted as visited, so that a map nested in itself prints as null.
void WriteTop(JsonWriter& writer, const CDS_Map* map)
{
    const bool entered = Json_EnterVisited(map);
    struct Leave {
        const CDS_Map* map;
        bool entered;
        ~Leave()
        {
            if (entered)
                Json_LeaveVisited(map);
        }
    } leave{map, entered};
    Json_WriteMap(writer, map);
}

// Whether two of the map's members have one name.
bool HasRepeatedName(const CDS_Map* map)
{
    std::unordered_set<std::string> names;
    for (const CDS_Map::Node* node = map->FindFirst(); node; node = map->Next(node)) {
        if (!names.insert(KeyName(CDS_Map::KeyHold(node).Get())).second)
            return true;
    }
    return false;
}

// A name met again keeps the place of its first member and takes the value of its last, as in a json-c object;
// every value is still converted in the map's order (the filter sees each one).
void WriteRepeatedNames(JsonWriter& writer, const CDS_Map* map)
{
    struct Member {
        std::string name;
        std::unique_ptr<JsonWriter> text;
    };
    std::vector<Member> members;
    std::unordered_map<std::string, size_t> places;
    WalkWhileWriting(map, [&](const CDS_Map::Node* node) {
        std::string name = KeyName(CDS_Map::KeyHold(node).Get());
        auto text = std::make_unique<JsonWriter>(writer.Layout(), writer.Depth() + 1);
        Json_WriteValue(*text, name.c_str(), map->Value(node));
        auto [place, added] = places.emplace(name, members.size());
        if (added)
            members.push_back(Member{std::move(name), std::move(text)});
        else
            members[place->second].text = std::move(text);
    });
    writer.BeginObject();
    for (const Member& member : members) {
        writer.Key(member.name.c_str());
        writer.RawValue(member.text->Data(), member.text->Size());
    }
    writer.EndObject();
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
    JsonWriter writer(pretty ? JsonLayout::Pretty : JsonLayout::Plain);
    WriteTop(writer, map);
    writer.TakeString(&result);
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
    const JsonTree owned = Json_Own(tree);
    ResultMapRef(result, Json_ToDsMap(tree));
}

const BuiltinFunction kRows[] = {
    {"json_encode", F_Encode, -1},
    {"json_decode", F_Decode, 1},
};

} // namespace

void Json_WriteMap(JsonWriter& writer, const CDS_Map* map)
{
    if (HasRepeatedName(map)) {
        WriteRepeatedNames(writer, map);
        return;
    }
    writer.BeginObject();
    WalkWhileWriting(map, [&writer, map](const CDS_Map::Node* node) {
        const std::string name = KeyName(CDS_Map::KeyHold(node).Get());
        writer.Key(name.c_str());
        Json_WriteValue(writer, name.c_str(), map->Value(node));
    });
    writer.EndObject();
}

namespace {

// A new map or list filled from the tree; its id.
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

// Json_DecodeToDsMap through json-c's tree.
int32_t DecodeByTree(const char* text, int32_t mapId)
{
    json_object* tree = text ? json_tokener_parse(text) : nullptr;
    if (!tree)
        return -1;
    const JsonTree owned = Json_Own(tree);
    if (json_object_get_type(tree) != json_type_object)
        return -1;
    DsMutexScope lock;
    if (mapId < 0)
        return Json_ToDsMap(tree);
    if (CDS_Map* map = DsMap_Get(mapId))
        Json_FillDsMap(tree, map);
    return -1;
}

} // namespace

int32_t Json_DecodeToDsMap(const char* text, int32_t mapId)
{
    if (text && mapId < 0) {
        DsMutexScope lock;
        const int32_t id = JsonReader_ReadDsMap(text);
        if (id != kJsonDeclined)
            return id;
    }
    return DecodeByTree(text, mapId);
}

int32_t Json_DecodeOwnTextToDsMap(char* text)
{
    {
        DsMutexScope lock;
        const int32_t id = JsonReader_ReadDsMapGivingBack(text);
        if (id != kJsonDeclined)
            return id;
    }
    return DecodeByTree(text, -1);
}

void Json_EncodeDsMap(int32_t mapId, char** text)
{
    DsMutexScope lock;
    const CDS_Map* map = DsMap_Get(mapId);
    if (!map)
        return;
    JsonWriter writer(JsonLayout::Spaced);
    WriteTop(writer, map);
    MemoryManager::Free(*text);
    *text = static_cast<char*>(MemoryManager::Alloc(writer.Size() + 1, __FILE__, __LINE__, false));
    std::memcpy(*text, writer.Data(), writer.Size());
    (*text)[writer.Size()] = '\0';
}

void JsonDs_RegisterBuiltins()
{
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}
