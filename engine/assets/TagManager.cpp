/*
 * Keeps the tags of assets: loads them from the game data, changes and queries them at run time,
 * and offers this to scripts as built-in functions. Each distinct tag text has one canonical
 * pointer, and the lists of the assets store these pointers, so tags are compared by address.
 * Texts from outside therefore pass through ResolveTags before they are looked up in a list. A
 * built-in reads its asset and text arguments, calls the matching TagManager function and turns
 * the answer into a script value. All of it works on the one g_state, which Tags_Load fills and
 * Tags_FreeAll empties.
 */
#include "assets/TagManager.h"

#include "assets/Function_Resource.h"
#include "core/Console.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "script/Builtin_Args.h"
#include "script/Script_Main.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace TagManager {

// Replaces, in place and in order, the texts by their canonical pointers and answers how many there are; an unknown
// text is dropped, unless create is set and it is not empty (then a copy becomes its canonical text).
int32_t ResolveTags(const char** texts, int32_t count, bool create);
// True when at least one tag was added (a negative index adds nothing, but an asset's list is made before its
// tags are resolved).
bool AddTags(int32_t index, int32_t type, const char** texts, int32_t count);
// True when at least one tag was taken off; the remaining tags may change their order.
bool RemoveTags(int32_t index, int32_t type, const char** texts, int32_t count);
// True when the asset has a list (which is emptied).
bool ClearTags(int32_t index, int32_t type);
// The live list, not a copy, or null for a negative index or an asset that never got a list. Its
// items may move when tags are added later, and it is gone after Tags_FreeAll.
const AssetTagList* GetTags(int32_t index, int32_t type);
// all: every tag given is present (a text no asset ever had makes it false); otherwise at least one is.
bool HasTags(int32_t index, int32_t type, const char** texts, int32_t count, bool all);
// The names of the assets (that still exist) carrying any of the tags, in the map's order.
std::vector<const char*> GetAssetNames(const char** texts, int32_t count);
// {type, index} of the assets of the type (-1: any) carrying any of the tags; a script is reported by the index
// its name is found under (100000 + its script index).
std::vector<std::pair<int32_t, int32_t>> GetAssetIds(const char** texts, int32_t typeFilter, int32_t count);

} // namespace TagManager

namespace {

constexpr uint32_t kTagsVersion = 1;

// The two maps only borrow what they point to. Run-time texts are owned by copies and the lists by
// lists, while texts from the game data lie in the file image and are not freed here.
struct TagState {
    // Canonical texts by text; key and value are the same pointer.
    CHashMap<const char*, const char*> tags{8};
    // Lists by the packed type and index that KeyOf builds.
    CHashMap<int32_t, AssetTagList*> assets{8};
    std::vector<char*> copies; // texts first met at run time
    std::vector<std::unique_ptr<AssetTagList>> lists;
};

TagState g_state;

// Packs the type into the top 8 bits and the index into the low 24: type 3 with index 5 gives
// 0x03000005. An index of -1 would be masked to 0xFFFFFF and look like a real one, so callers turn
// negative indexes away first.
int32_t KeyOf(int32_t index, int32_t type)
{
    return int32_t((uint32_t(type) << 24) | (uint32_t(index) & 0xFFFFFF));
}

AssetTagList* ListOf(int32_t index, int32_t type)
{
    AssetTagList** list = g_state.assets.Find(KeyOf(index, type));
    return list ? *list : nullptr;
}

// Registers the list with its owner and in the map before it is filled, so Tags_FreeAll can
// release it even if loading stops halfway. A capacity of 0 leaves items null until AddTags makes
// room.
AssetTagList* NewList(int32_t key, int32_t count, int32_t capacity)
{
    g_state.lists.push_back(std::make_unique<AssetTagList>());
    AssetTagList* list = g_state.lists.back().get();
    list->count = count;
    list->capacity = capacity;
    list->items = capacity > 0 ? static_cast<const char**>(MemoryManager::Alloc(
                                     sizeof(const char*) * uint64_t(capacity), __FILE__, __LINE__, true))
                               : nullptr;
    g_state.assets.Insert(key, list);
    return list;
}

// Compares pointers, not characters, so the tag has to be a canonical text from ResolveTags.
bool Holds(const AssetTagList* list, const char* tag)
{
    return std::find(list->items, list->items + list->count, tag) != list->items + list->count;
}

// --- reading the chunk

bool TextAt(const GameDataChunk& c, uint64_t at, const char** text)
{
    // The position counts from the start of the file image, not of the chunk. The 4 bytes of the
    // field are checked before they are read.
    if (at + 4 > GameData_ImageSize()) {
        GameData_LoadError(c, at, "a tag text position in the file, the file ends at %u", GameData_ImageSize());
        return false;
    }
    const uint32_t offset = GameData_U32(GameData_Image() + at);
    // The field only holds another file position, so the text it leads to needs its own check.
    if (!GameData_StringIsValid(offset)) {
        GameData_LoadError(c, at, "a tag text in the file, found position %u", offset);
        return false;
    }
    *text = reinterpret_cast<const char*>(GameData_Image() + offset);
    return true;
}

bool RequireInFile(const GameDataChunk& c, uint64_t at, uint64_t bytes, const char* what)
{
    // Both values are 64 bits wide, so a huge count read from the file cannot wrap the sum around
    // and pass.
    if (at + bytes <= GameData_ImageSize())
        return true;
    GameData_LoadError(c, at, "%s, the file ends at %u", what, GameData_ImageSize());
    return false;
}

// A record is a key, packed as KeyOf does it, a count, and then that many text positions. With 3
// tags it takes 8 + 12 = 20 bytes.
bool ReadRecord(const GameDataChunk& c, uint32_t at)
{
    if (!RequireInFile(c, at, 8, "an asset tag record of 8 bytes"))
        return false;
    const int32_t key = int32_t(GameData_U32(GameData_Image() + at));
    const uint32_t count = GameData_U32(GameData_Image() + at + 4);
    // Checked before the list is allocated, so a count larger than the file can hold does not
    // cause a huge allocation.
    if (!RequireInFile(c, uint64_t(at) + 8, 4 * uint64_t(count), "the tag positions of an asset"))
        return false;
    // The room is reserved for the full count, but the list starts at 0 and grows with each text
    // read, so a failure partway leaves only filled entries counted.
    AssetTagList* list = NewList(key, 0, int32_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        const char* text = nullptr;
        if (!TextAt(c, uint64_t(at) + 8 + 4 * uint64_t(i), &text))
            return false;
        // The record names tags of the list by their place; the canonical text of equal text is the same tag.
        const char** canonical = g_state.tags.Find(text);
        list->items[list->count++] = canonical ? *canonical : text;
    }
    return true;
}

// --- the asset and tag arguments of the built-ins

struct AssetArgs {
    // An index of -1 means that no such asset was found. The TagManager functions answer it with
    // false or null.
    int32_t index = -1;
    int32_t type = -1;
};

// Counts and reads the asset argument and the optional type argument; false after a reported error.
bool ReadAsset(const char* builtin, int argc, RValue* args, int minArgs, int typeAt, AssetArgs* out)
{
    // typeAt is the place of the optional type argument, so it also sets the upper limit. With
    // minArgs 2 and typeAt 2, a call may have 2 or 3 arguments.
    if (argc < minArgs || argc > typeAt + 1) {
        Runtime_Error("%s() - wrong number of arguments", builtin);
        return false;
    }
    const bool hasType = argc > typeAt;
    const uint32_t kind = args[0].Kind();
    // A plain number does not say which type of asset it counts in, while a name or a reference
    // does. Only the number therefore needs the type argument.
    if (kind != VALUE_STRING && kind != VALUE_REF) {
        if (!hasType) {
            Runtime_Error("%s() - asset type argument is required for numeric asset indexes", builtin);
            return false;
        }
        out->index = ZZGI32(args, 0);
        out->type = ZZGI32(args, typeAt);
        return true;
    }
    int32_t type = -1;
    const int32_t index =
        kind == VALUE_STRING ? Asset_FindByName(ZZGS(args, 0), &type) : Asset_IndexFromRef(&args[0], &type);
    // An unknown asset is not an error: out keeps its -1 values and the built-in goes on to answer
    // false or an empty array.
    if (index < 0)
        return true;
    // The type is already known from the name or reference here, so a given one serves only as a
    // cross-check, and a mismatch stops the call.
    if (hasType) {
        const int32_t given = ZZGI32(args, typeAt);
        if (given != type) {
            const char* name = Asset_GetName(index, type);
            Runtime_Error("%s() - asset '%s' is a %s, but optional asset type argument specified a %s", builtin,
                          name ? name : "", Asset_GetTypeName(type), Asset_GetTypeName(given));
            return false;
        }
    }
    out->index = index;
    out->type = type;
    return true;
}

// A string gives one text; an array the texts of its string elements. Anything else prints why and gives nothing.
bool Arg_GetStringList(RValue* args, int position, const char* builtin, std::vector<const char*>* texts)
{
    // position counts from 1, as it appears in the messages, hence the subtraction. The collected
    // texts still belong to the arguments and must not be used after them.
    const RValue& value = args[position - 1];
    if (value.Kind() == VALUE_STRING) {
        texts->push_back(value.str && value.str->text ? value.str->text : "");
        return true;
    }
    if (value.Kind() != VALUE_ARRAY) {
        g_DebugConsole.Output("%s: parameter %d should be string or array of strings\n", builtin, position);
        return false;
    }
    const RefArray* array = value.arr;
    if (!array || (array->length > 0 && !array->items)) {
        g_DebugConsole.Output("%s: array parameter %d invalid\n", builtin, position);
        return false;
    }
    // Elements that are not strings are skipped without a message: an array of "a", 5 and "b"
    // gives two texts.
    for (int32_t i = 0; i < array->length; ++i) {
        const RValue& item = array->items[i];
        if (item.Kind() == VALUE_STRING)
            texts->push_back(item.str && item.str->text ? item.str->text : "");
    }
    return true;
}

using TagOperation = bool (*)(int32_t index, int32_t type, const char** texts, int32_t count);

// Shared course of the built-ins that take an asset, a tag list and an optional type. builtin
// names the function in runtime errors, while listName is used in the console messages about the
// tag list, and the two can differ.
void TagCall(RValue& result, int argc, RValue* args, const char* builtin, const char* listName, TagOperation operation)
{
    // Set first, so that each early return below leaves 0 as the answer.
    RValue_InitReal(&result, 0);
    AssetArgs asset;
    if (!ReadAsset(builtin, argc, args, 2, 2, &asset))
        return;
    std::vector<const char*> texts;
    if (!Arg_GetStringList(args, 2, listName, &texts))
        return;
    RValue_InitReal(&result, operation(asset.index, asset.type, texts.data(), int32_t(texts.size())) ? 1 : 0);
}

// Fixes the all flag of HasTags so that the function fits the TagOperation signature.
bool HasAll(int32_t index, int32_t type, const char** texts, int32_t count)
{
    return TagManager::HasTags(index, type, texts, count, true);
}

bool HasAny(int32_t index, int32_t type, const char** texts, int32_t count)
{
    return TagManager::HasTags(index, type, texts, count, false);
}

void F_AssetAddTags(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    TagCall(result, argc, args, "asset_add_tags", "asset_add_tags", TagManager::AddTags);
}

void F_AssetRemoveTags(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    TagCall(result, argc, args, "asset_remove_tags", "asset_remove_tags", TagManager::RemoveTags);
}

void F_AssetHasTags(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    TagCall(result, argc, args, "asset_has_tags", "asset_has_tag", HasAll);
}

void F_AssetHasAnyTag(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    TagCall(result, argc, args, "asset_has_any_tag", "asset_has_tag", HasAny);
}

void F_AssetClearTags(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    RValue_InitReal(&result, 0);
    AssetArgs asset;
    if (ReadAsset("asset_clear_tags", argc, args, 1, 1, &asset))
        RValue_InitReal(&result, TagManager::ClearTags(asset.index, asset.type) ? 1 : 0);
}

// The result is made an array before the loop, so no texts give an empty array and not an unset
// value.
void StringArray(RValue& result, const std::vector<const char*>& texts)
{
    Array_FromReals(&result, 0);
    for (const char* text : texts) {
        RValue element;
        RValue_InitString(&element, text);
        Array_AppendValue(&result, &element);
        RValue_Free(&element);
    }
}

void F_AssetGetTags(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    AssetArgs asset;
    if (!ReadAsset("asset_get_tags", argc, args, 1, 1, &asset))
        return;
    // An unknown asset and one without a list both end as an empty array.
    const AssetTagList* list = TagManager::GetTags(asset.index, asset.type);
    StringArray(result, list ? std::vector<const char*>(list->items, list->items + list->count)
                             : std::vector<const char*>());
}

void F_TagGetAssets(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc != 1) {
        Runtime_Error("tag_get_assets() - wrong number of arguments");
        return;
    }
    std::vector<const char*> texts;
    // The answer is not needed: after an unsuitable argument texts stays empty, no asset matches,
    // and the script gets an empty array.
    Arg_GetStringList(args, 1, "tag_get_assets", &texts);
    StringArray(result, TagManager::GetAssetNames(texts.data(), int32_t(texts.size())));
}

void F_TagGetAssetIds(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc != 2) {
        Runtime_Error("tag_get_asset_ids() - wrong number of arguments");
        return;
    }
    std::vector<const char*> texts;
    Arg_GetStringList(args, 1, "tag_get_asset_ids", &texts);
    // A filter of -1 lets assets of any type through.
    const int32_t filter = ZZGI32(args, 1);
    Array_FromReals(&result, 0);
    for (const auto& [type, index] : TagManager::GetAssetIds(texts.data(), filter, int32_t(texts.size()))) {
        RValue element;
        // Puts the element into a defined state before the reference is written into it.
        RValue_InitUnset(&element);
        Asset_SetRefResult(&element, type, index);
        Array_AppendValue(&result, &element);
    }
}

// The number in each row equals the fewest arguments its function accepts; the optional asset type
// is not counted.
const BuiltinFunction kRows[] = {
    {"tag_get_asset_ids", F_TagGetAssetIds, 2}, {"tag_get_assets", F_TagGetAssets, 1},
    {"asset_get_tags", F_AssetGetTags, 1},      {"asset_add_tags", F_AssetAddTags, 2},
    {"asset_remove_tags", F_AssetRemoveTags, 2}, {"asset_has_tags", F_AssetHasTags, 2},
    {"asset_has_any_tag", F_AssetHasAnyTag, 2}, {"asset_clear_tags", F_AssetClearTags, 1},
};

} // namespace

// Writes back into the array being read, which works because resolved never gets ahead of i. If
// "x" is unknown and create is off, "a", "x", "b" becomes the canonical "a", "b" and the answer is
// 2. Entries from the answer onward are leftovers that callers must not use.
int32_t TagManager::ResolveTags(const char** texts, int32_t count, bool create)
{
    int32_t resolved = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char** canonical = g_state.tags.Find(texts[i]);
        if (canonical) {
            texts[resolved++] = *canonical;
        } else if (create && texts[i] && texts[i][0] != 0) {
            // The caller's text may not last, so a copy is kept. It serves as both key and value
            // and must live as long as the map and the lists point to it, which is until
            // Tags_FreeAll.
            char* copy = MemoryManager::StrDup(texts[i]);
            g_state.copies.push_back(copy);
            g_state.tags.Insert(copy, copy);
            texts[resolved++] = copy;
        }
    }
    return resolved;
}

bool TagManager::AddTags(int32_t index, int32_t type, const char** texts, int32_t count)
{
    if (index < 0)
        return false;
    AssetTagList* list = ListOf(index, type);
    if (!list)
        list = NewList(KeyOf(index, type), 0, 0);
    const int32_t resolved = ResolveTags(texts, count, true);
    // Room is made for the case that all the resolved tags are new, so the loop below can write
    // without further checks. A full list of 3 that gets 2 tags grows to 5; if one of them was
    // already there, it ends with 4 used.
    if (list->capacity < list->count + resolved) {
        const int32_t capacity = list->count + resolved;
        list->items = static_cast<const char**>(
            MemoryManager::ReAlloc(list->items, sizeof(const char*) * uint64_t(capacity), __FILE__, __LINE__, false));
        list->capacity = capacity;
    }
    const int32_t before = list->count;
    for (int32_t i = 0; i < resolved; ++i) {
        // The list is searched as it grows, so a tag given twice in one call is still added once.
        if (!Holds(list, texts[i]))
            list->items[list->count++] = texts[i];
    }
    return list->count > before;
}

bool TagManager::RemoveTags(int32_t index, int32_t type, const char** texts, int32_t count)
{
    AssetTagList* list = index < 0 ? nullptr : ListOf(index, type);
    if (!list)
        return false;
    // Resolved without create: removing a tag should not bring a new text into the map.
    const int32_t resolved = ResolveTags(texts, count, false);
    bool removed = false;
    for (int32_t i = 0; i < resolved; ++i) {
        // The found entry is overwritten by the last one and the list shortened, which avoids
        // moving the rest: taking "a" from "a", "b", "c" leaves "c", "b".
        const char** at = std::find(list->items, list->items + list->count, texts[i]);
        if (at == list->items + list->count)
            continue;
        *at = list->items[--list->count];
        removed = true;
    }
    return removed;
}

bool TagManager::ClearTags(int32_t index, int32_t type)
{
    AssetTagList* list = index < 0 ? nullptr : ListOf(index, type);
    if (!list)
        return false;
    // Only the count is reset. The items keep their memory for later additions, and the asset
    // keeps its list, so clearing it again still answers true.
    list->count = 0;
    return true;
}

const AssetTagList* TagManager::GetTags(int32_t index, int32_t type)
{
    return index < 0 ? nullptr : ListOf(index, type);
}

bool TagManager::HasTags(int32_t index, int32_t type, const char** texts, int32_t count, bool all)
{
    const AssetTagList* list = index < 0 ? nullptr : ListOf(index, type);
    if (!list)
        return false;
    const int32_t resolved = ResolveTags(texts, count, false);
    // Fewer resolved texts than given means that at least one is no known tag, so the asset cannot
    // carry all of them.
    if (all && resolved < count)
        return false;
    for (int32_t i = 0; i < resolved; ++i) {
        const bool present = Holds(list, texts[i]);
        if (all && !present)
            return false;
        if (!all && present)
            return true;
    }
    // Getting here means that nothing was missing when all were asked for, or nothing was found
    // when one was enough. For an empty tag list on an asset with a list, this gives true for all
    // and false for any.
    return all;
}

std::vector<const char*> TagManager::GetAssetNames(const char** texts, int32_t count)
{
    std::vector<const char*> names;
    const int32_t resolved = ResolveTags(texts, count, false);
    // None of the texts is a known tag, so walking the assets could not find a match.
    if (resolved == 0)
        return names;
    for (auto [key, list] : g_state.assets) {
        bool carries = false;
        for (int32_t i = 0; i < resolved && !carries; ++i)
            carries = Holds(list, texts[i]);
        if (!carries)
            continue;
        // Undoes KeyOf: 0x03000005 gives index 5 and type 3. The shift is done unsigned so that a
        // type of 128 or more does not come out negative. Assets without a name are left out.
        if (const char* name = Asset_GetName(key & 0xFFFFFF, int32_t(uint32_t(key) >> 24)))
            names.push_back(name);
    }
    return names;
}

std::vector<std::pair<int32_t, int32_t>> TagManager::GetAssetIds(const char** texts, int32_t typeFilter, int32_t count)
{
    std::vector<std::pair<int32_t, int32_t>> ids;
    const int32_t resolved = ResolveTags(texts, count, false);
    if (resolved == 0)
        return ids;
    for (auto [key, list] : g_state.assets) {
        const int32_t type = int32_t(uint32_t(key) >> 24);
        int32_t index = key & 0xFFFFFF;
        // The type is tested before the tags, which spares the search in lists that would be
        // filtered out anyway.
        if (typeFilter != -1 && type != typeFilter)
            continue;
        bool carries = false;
        for (int32_t i = 0; i < resolved && !carries; ++i)
            carries = Holds(list, texts[i]);
        if (!carries)
            continue;
        // The key holds the script index, but callers expect the index that a lookup by name
        // gives. The type found by that lookup is not used; the pair keeps the one from the key.
        if (type == ASSET_SCRIPT) {
            int32_t found = -1;
            index = Asset_FindByName(Script_GetName(index), &found);
        }
        ids.emplace_back(type, index);
    }
    return ids;
}

// Reads the version, the tag count and text positions, then the asset count and record positions.
// On failure it returns at once, and what was read so far stays until the next Tags_FreeAll.
bool Tags_Load(const GameDataChunk& c)
{
    // Loading replaces earlier tags, including those added at run time.
    Tags_FreeAll();
    if (!GameData_Require(c, 8, "the tags version and count"))
        return false;
    const uint32_t version = GameData_U32(c.body);
    if (version != kTagsVersion) {
        g_ReleaseConsole.Output("unknown TAGS_VERSION:%d expected:%d\n", int32_t(version), int32_t(kTagsVersion));
        // An unknown version is reported but does not fail the load; the game simply starts
        // without tags.
        return true;
    }
    const uint32_t tags = GameData_U32(c.body + 4);
    // The last 4 bytes are the asset count, which is read after the tags. With 3 tags, 8 + 12 + 4
    // = 24 bytes are needed and the count lies at 20.
    if (!GameData_Require(c, 8 + 4 * uint64_t(tags) + 4, "the tag positions and the asset count"))
        return false;
    for (uint32_t i = 0; i < tags; ++i) {
        const char* text = nullptr;
        if (!TextAt(c, c.offset + 8 + 4 * uint64_t(i), &text))
            return false;
        // The tags have to be in the map before any record is read, because ReadRecord looks up
        // its canonical pointers there.
        g_state.tags.Insert(text, text);
    }
    const uint64_t assetsAt = 8 + 4 * uint64_t(tags);
    const uint32_t assets = GameData_U32(c.body + assetsAt);
    if (!GameData_Require(c, assetsAt + 4 + 4 * uint64_t(assets), "the asset record positions"))
        return false;
    for (uint32_t i = 0; i < assets; ++i) {
        const uint64_t field = assetsAt + 4 + 4 * uint64_t(i);
        const uint32_t at = GameData_U32(c.body + field);
        // The record position is checked first, and ReadRecord runs only if that check passes.
        if (!GameData_MeetRecord(c, at, c.offset + field, "an asset tag record") || !ReadRecord(c, at))
            return false;
    }
    return true;
}

// The maps go first, while the texts and lists they point to still exist. The items are then freed
// through the list objects, so this has to happen before lists is cleared.
void Tags_FreeAll()
{
    g_state.tags.Clear();
    g_state.assets.Clear();
    for (const auto& list : g_state.lists)
        MemoryManager::Free(list->items);
    g_state.lists.clear();
    for (char* copy : g_state.copies)
        MemoryManager::Free(copy);
    g_state.copies.clear();
}

// The rows are a static table, so the caller must not free them.
const BuiltinFunction* Tag_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
