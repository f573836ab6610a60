// The ds_map_* built-ins. Each holds "DsMutex" for its whole work: other threads make maps.
#include "script/Builtin_Args.h"
#include "core/RefArray.h"
#include "data/CDS_List.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "data/DsMap_Secure.h"
#include "data/Function_Data_Structures.h"
#include "script/Script_Error.h"

namespace {

inline __attribute__((always_inline)) CDS_Map* MapArg(RValue* args)
{
    return DS_ArgGet(args, 0, g_DsTables.maps, REFTYPE_DS_MAP);
}

// The value argument with the nested mark of its kind in place of the high bits.
RValue Marked(const RValue* value, uint32_t mark)
{
    RValue marked;
    RValue_Copy(&marked, value);
    marked.kind = (marked.kind & 0x0FFFFFFFu) | mark;
    return marked;
}

// ds_map_add and its nested forms: 1 when stored, 0 when the key was present.
void AddResult(RValue& result, CDS_Map* map, RValue* args, const RValue* value)
{
    DS_ResultNumber(result, map->Add(&args[1], value) ? 1 : 0);
}

void F_MapCreate(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    int32_t buckets = argc == 1 ? ZZGI32(args, 0) : CDS_Map::kDefaultBuckets;
    DsMutexScope lock;
    DS_InitRef(&result, REFTYPE_DS_MAP, DsMap_AllocSlot(new CDS_Map(buckets)));
}

// Checks the range only; a free id warns.
void F_MapDestroy(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DsMutexScope lock;
    const DsIdTable<CDS_Map>& table = g_DsTables.maps;
    int32_t id = Arg_GetRef(args, 0, REFTYPE_DS_MAP, table.count, nullptr, false, false);
    if (id < 0 || id >= table.count)
        return;
    if (!table.Holds(id)) {
        Runtime_Warning("ds_map_destroy::Attempting to destroy a dsmap that is already null at index %d\n", id);
        return;
    }
    DsMap_Destroy(id);
}

void F_MapClear(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args))
        map->Clear();
}

void F_MapCopy(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DsMutexScope lock;
    CDS_Map* destination = MapArg(args);
    CDS_Map* source = destination ? DS_ArgGet(args, 1, g_DsTables.maps, REFTYPE_DS_MAP) : nullptr;
    if (source)
        destination->Copy(source);
}

void F_MapSize(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args))
        DS_ResultNumber(result, map->Size());
}

void F_MapEmpty(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args))
        DS_ResultNumber(result, map->Size() == 0 ? 1 : 0);
}

void F_MapAdd(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DsMutexScope lock;
    CDS_Map* map = MapArg(args);
    if (!map) {
        Runtime_Error("Data structure with index %d, does not exist", Arg_RefIndex(args, 0, REFTYPE_DS_MAP, true));
        return;
    }
    AddResult(result, map, args, &args[2]);
}

void F_MapSet(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args))
        map->Set(&args[1], &args[2], nullptr);
}

void F_MapSetPre(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args)) {
        RValue_Copy(&result, &args[2]);
        map->Set(&args[1], &args[2], nullptr);
    }
}

void F_MapSetPost(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args))
        map->Set(&args[1], &args[2], &result);
}

// ds_map_add_list, ds_map_add_map: the nested structure's id is checked against its table; a map may hold itself.
template <typename T, DsIdTable<T> DsTables::*Table, int32_t RefCode, uint32_t Mark>
void F_MapAddNested(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DsMutexScope lock;
    CDS_Map* map = MapArg(args);
    if (!map || !DS_ArgGet(args, 2, g_DsTables.*Table, RefCode))
        return;
    RValue marked = Marked(&args[2], Mark);
    AddResult(result, map, args, &marked);
    RValue_Free(&marked);
}

void F_MapReplace(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args))
        DS_ResultNumber(result, map->Replace(&args[1], &args[2]) ? 1 : 0);
}

void F_MapReplaceList(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DsMutexScope lock;
    CDS_Map* map = MapArg(args);
    if (!map)
        return;
    if (!g_DsTables.lists.Get(ZZGI32(args, 2))) {
        Runtime_Error("Invalid list index for value");
        return;
    }
    RValue marked = Marked(&args[2], DS_MARK_LIST);
    DS_ResultNumber(result, map->Replace(&args[1], &marked) ? 1 : 0);
    RValue_Free(&marked);
}

void F_MapReplaceMap(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DsMutexScope lock;
    CDS_Map* map = MapArg(args);
    if (!map)
        return;
    CDS_Map* nested = g_DsTables.maps.Get(ZZGI32(args, 2));
    if (nested == map) {
        Runtime_Error("Unable to use same map for replace");
        return;
    }
    if (!nested) {
        Runtime_Error("Invalid map index for value");
        return;
    }
    RValue marked = Marked(&args[2], DS_MARK_MAP);
    DS_ResultNumber(result, map->Replace(&args[1], &marked) ? 1 : 0);
    RValue_Free(&marked);
}

void F_MapDelete(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args))
        map->Delete(&args[1]);
}

void F_MapExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args))
        DS_ResultNumber(result, map->Find(&args[1]) ? 1 : 0);
}

// ds_map_keys_to_array, ds_map_values_to_array: appended to a given array, or a new one.
template <bool Keys>
void F_MapToArray(RValue& result, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    DsMutexScope lock;
    Arg_Leading<1> leading(argc, args);
    CDS_Map* map = MapArg(leading.Values());
    if (!map)
        return;
    int32_t start = 0;
    if (argc > 1) {
        if (args[1].Kind() != VALUE_ARRAY) {
            Runtime_Error("expected array got %s\n", RValue_KindName(&args[1]));
            return;
        }
        RValue_Copy(&result, &args[1]);
        start = result.arr ? result.arr->length : 0;
    } else {
        RValue_InitUnset(&result);
        result.kind = VALUE_ARRAY;
        result.arr = Array_Create();
    }
    int32_t count = map->Size();
    // Sized once: the write of the last element grows the array (copying it first when it is shared).
    if (count > 0)
        RValue_SetToSlot(&result, map->Value(map->FindLast()), self, start + count - 1);
    int32_t index = start;
    for (const CDS_Map::Node* node = map->FindFirst(); node; node = map->Next(node)) {
        if (!Keys) {
            RValue_SetToSlot(&result, map->Value(node), self, index++);
            continue;
        }
        RValue key;
        CDS_Map::CopyKey(node, &key);
        RValue_SetToSlot(&result, &key, self, index++);
        RValue_Free(&key);
    }
}

__attribute__((noinline)) void MapFindValue(RValue& result, RValue* args)
{
    DsMutexScope lock;
    CDS_Map* map = MapArg(args);
    if (const CDS_Map::Node* node = map ? map->Find(&args[1]) : nullptr)
        DS_ResultStored(result, map->Value(node));
}

// The map of a reference to a live map id, else null (nothing reported, no reserved map built).
inline __attribute__((always_inline)) CDS_Map* LiveMapArg(const RValue* args)
{
    const RValue& arg = args[0];
    const DsIdTable<CDS_Map>& table = g_DsTables.maps;
    if (arg.Kind() != VALUE_REF || int32_t(uint64_t(arg.v64) >> 32) != REFTYPE_DS_MAP ||
        uint32_t(arg.v32) >= uint32_t(table.count))
        return nullptr;
    CDS_Map* map = table.slots[arg.v32];
    return map != DsMap_UnbuiltMark() ? map : nullptr;
}

// The answer from the key's value, inside the brief entry: a copy of the value, its string counted once more and
// the high bits of its kind cleared, joined in registers and stored once; an array or an object, whose copy passes
// the collector's barrier, takes the general path.
inline __attribute__((always_inline)) void AnswerQuick(RValue& result, RValue* args, const RValue* value)
{
    using Words = uint64_t __attribute__((vector_size(16)));
    Words copy;
    std::memcpy(&copy, value, sizeof copy);
    // One test lets in the kinds that take more than the copy: the kind's low six bits pick the bit, so a few
    // other kinds come in too, and go on to the copy.
    constexpr uint64_t kMore = 1ull << VALUE_STRING | 1ull << VALUE_ARRAY | 1ull << VALUE_OBJECT;
    if ((kMore >> (value->kind & 63)) & 1) [[unlikely]] {
        const uint32_t kind = value->Kind();
        if (kind == VALUE_ARRAY || kind == VALUE_OBJECT) {
            g_DsMutex.LeaveBrief();
            return MapFindValue(result, args);
        }
        if (kind == VALUE_STRING && value->str)
            RefString_AddRef(value->str);
    }
    copy &= Words{~uint64_t(0), ~(uint64_t(DS_HIGH_KIND_BITS) << 32)};
    std::memcpy(static_cast<void*>(&result), &copy, sizeof copy);
    g_DsMutex.LeaveBrief();
}

// The end of a look-up inside the brief entry that FindInline settled or left unsettled (the general path then).
inline __attribute__((always_inline)) void AnswerFavoured(RValue& result, RValue* args, const CDS_Map* map,
                                                          const CDS_Map::Node* node)
{
    if (node == CDS_Map::Unsettled()) [[unlikely]] {
        g_DsMutex.LeaveBrief();
        return MapFindValue(result, args);
    }
    if (!node) {
        g_DsMutex.LeaveBrief();
        return;
    }
    AnswerQuick(result, args, map->Value(node));
}

// What the quick path leaves: another key, a map that places texts by their hash or reads a shape's nodes.
__attribute__((noinline)) void MapFindValueFavoured(RValue& result, RValue* args, const CDS_Map* map)
{
    AnswerFavoured(result, args, map, map ? map->FindInline(&args[1]) : CDS_Map::Unsettled());
}

// The probe past the home node, out of the quick path so that it keeps no registers for it. Its arguments all go
// in registers: the words' head, which would be a seventh, is made again from the key.
__attribute__((noinline)) void WalkOnFavoured(RValue& result, RValue* args, const CDS_Map* map,
                                              const CDS_Map::Node* home, uint64_t word0, uint64_t word1)
{
    const CDS_Map::TextWords words = CDS_Map::WordsOf(word0, word1, uint32_t(args[1].str->Length()));
    const CDS_Map::Node* node = map->WalkOn(home, words);
    if (node)
        return AnswerQuick(result, args, &node->value);
    if (CDS_Map::Missed(words) == CDS_Map::Unsettled()) [[unlikely]] {
        g_DsMutex.LeaveBrief();
        return MapFindValue(result, args);
    }
    g_DsMutex.LeaveBrief();
}

// The call a game makes most: on the main thread alone, with a live map that finds a short text key by its words
// and the key at its home, it makes no call (and so keeps no registers); anything else leaves it at once. Nothing
// it reaches before it leaves the brief entry takes the lock.
void F_MapFindValue(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (!Thread_IsMainThread() || !g_DsMutex.TryEnterBrief())
        return MapFindValue(result, args);
    const CDS_Map* map = LiveMapArg(args);
    CDS_Map::TextWords words;
    if (!map || !map->WordsSettle(&args[1], &words)) [[unlikely]]
        return MapFindValueFavoured(result, args, map);
    const CDS_Map::Node* node = map->WordsHome(words);
    if (!CDS_Map::HoldsWords(node, words)) [[unlikely]]
        return WalkOnFavoured(result, args, map, node, words.word0, words.word1);
    AnswerQuick(result, args, &node->value);
}

template <uint32_t Mark>
void F_MapIsMarked(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DsMutexScope lock;
    CDS_Map* map = MapArg(args);
    if (const CDS_Map::Node* node = map ? map->Find(&args[1]) : nullptr)
        DS_ResultBool(result, (map->Value(node)->kind & Mark) != 0);
}

// The find built-ins that answer a key: the node's key, or undefined.
using KeyWalk = CDS_Map::Node* (*)(const CDS_Map* map, const RValue* key);

template <KeyWalk Walk>
void F_MapFindKey(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    DsMutexScope lock;
    Arg_Leading<2> leading(argc, args);
    CDS_Map* map = MapArg(leading.Values());
    if (const CDS_Map::Node* node = map ? Walk(map, &leading.Values()[1]) : nullptr)
    {
        CDS_Map::CopyKey(node, &result);
        result.kind &= ~DS_HIGH_KIND_BITS;
    }
}

CDS_Map::Node* First(const CDS_Map* map, const RValue*)
{
    return map->FindFirst();
}

CDS_Map::Node* Last(const CDS_Map* map, const RValue*)
{
    return map->FindLast();
}

CDS_Map::Node* After(const CDS_Map* map, const RValue* key)
{
    return map->FindNext(key);
}

CDS_Map::Node* Before(const CDS_Map* map, const RValue* key)
{
    return map->FindPrevious(key);
}

void F_MapWrite(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args))
        DS_ResultText(result, map->WriteText());
}

// A third argument is read and has no effect: maps have no legacy form.
void F_MapRead(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    DsMutexScope lock;
    CDS_Map* map = MapArg(args);
    if (!map)
        return;
    const char* text = ZZGS(args, 1);
    if (argc > 2)
        ZZGI32(args, 2);
    map->ReadText(text);
}

const BuiltinFunction kRows[] = {
    {"ds_map_create", F_MapCreate, 0},
    {"ds_map_destroy", F_MapDestroy, 1},
    {"ds_map_clear", F_MapClear, 1},
    {"ds_map_copy", F_MapCopy, 2},
    {"ds_map_size", F_MapSize, 1},
    {"ds_map_empty", F_MapEmpty, 1},
    {"ds_map_add", F_MapAdd, 3},
    {"ds_map_set", F_MapSet, 3},
    {"ds_map_set_pre", F_MapSetPre, 3},
    {"ds_map_set_post", F_MapSetPost, 3},
    {"ds_map_add_list", F_MapAddNested<CDS_List, &DsTables::lists, REFTYPE_DS_LIST, DS_MARK_LIST>, 3},
    {"ds_map_add_map", F_MapAddNested<CDS_Map, &DsTables::maps, REFTYPE_DS_MAP, DS_MARK_MAP>, 3},
    {"ds_map_replace", F_MapReplace, 3},
    {"ds_map_replace_list", F_MapReplaceList, 3},
    {"ds_map_replace_map", F_MapReplaceMap, 3},
    {"ds_map_delete", F_MapDelete, 2},
    {"ds_map_exists", F_MapExists, 2},
    {"ds_map_keys_to_array", F_MapToArray<true>, -1},
    {"ds_map_values_to_array", F_MapToArray<false>, -1},
    {"ds_map_find_value", F_MapFindValue, 2},
    {"ds_map_is_map", F_MapIsMarked<DS_MARK_MAP>, 2},
    {"ds_map_is_list", F_MapIsMarked<DS_MARK_LIST>, 2},
    {"ds_map_find_previous", F_MapFindKey<Before>, 2},
    {"ds_map_find_next", F_MapFindKey<After>, 2},
    {"ds_map_find_first", F_MapFindKey<First>, 1},
    {"ds_map_find_last", F_MapFindKey<Last>, 1},
    {"ds_map_write", F_MapWrite, 1},
    {"ds_map_read", F_MapRead, 2},
    {"ds_map_secure_save", F_DsMapSecureSave, 2},
    {"ds_map_secure_load", F_DsMapSecureLoad, 1},
    {"ds_map_secure_load_buffer", F_DsMapSecureLoadBuffer, 1},
    {"ds_map_secure_save_buffer", F_DsMapSecureSaveBuffer, 2},
};

} // namespace

void DsMap_RegisterBuiltins()
{
    DS_AddRows(kRows);
}
