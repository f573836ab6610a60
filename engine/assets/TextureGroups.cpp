/*
 * Keeps the table of texture groups: fills it from the data file, hands out and takes back rows
 * for groups added at run time, and works out how far a group is loaded. A load builds its rows
 * aside and swaps them in once they have all been read; the texture lists then go from record
 * indexes to page ids, and the pages learn their group. The loaded, fetched and failed flags are
 * derived from the page rows by TextureGroup_UpdateState, so code that changes a page has to call
 * it. Pointers to groups point into the table and stop being valid when it grows or is emptied.
 */
#include "assets/TextureGroups.h"

#include "assets/TextureLoadManager.h"
#include "assets/TexturePages.h"
#include "core/Console.h"
#include "data/Buffer_Manager.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D_Texture.h"

#include <strings.h>

namespace {

constexpr uint32_t kHighestVersion = 1;
constexpr uint32_t kRecordBytes = 32;
constexpr int32_t kGrowth = 5;
constexpr char kEnginePrefix[] = "__ZZ__";

// The free ids work as a stack whose top is rowsInUse: taking an id reads that position and moves
// up, deleting moves down and writes the id there. Positions below rowsInUse are spent and their
// contents mean nothing. Both vectors keep the same length.
struct GroupTable {
    std::vector<TextureGroup> rows;
    std::vector<int32_t> freeIds; // ids at positions from rowsInUse on are free
    int32_t rowsInUse = 0;
};

GroupTable g_groups;

// Unread (a version too new) and Malformed are kept apart because the two public loaders answer
// differently for them.
enum class ChunkRead { Read, Unread, Malformed };

// A list: u32 n and n u32 items, inside the file.
bool ReadList(const GameDataChunk& c, uint32_t recordAt, uint32_t field, std::vector<int32_t>* items)
{
    const uint32_t at = GameData_U32(GameData_Image() + recordAt + field);
    const uint64_t size = GameData_ImageSize();
    // The first test makes sure the count itself can be read before the second uses it. The sums
    // are 64-bit so that a huge position or count cannot wrap round: a list at 1000 with 3 items
    // needs a file of at least 1016 bytes.
    if (uint64_t(at) + 4 > size || uint64_t(at) + 4 + 4 * uint64_t(GameData_U32(GameData_Image() + at)) > size) {
        GameData_LoadError(c, recordAt + field, "a list of a u32 count and its u32 items inside the file, found %u",
                           at);
        return false;
    }
    if (!GameData_MeetRecord(c, at, recordAt + field, "a list"))
        return false;
    const uint8_t* list = GameData_Image() + at;
    items->resize(GameData_U32(list));
    for (size_t i = 0; i < items->size(); ++i)
        (*items)[i] = int32_t(GameData_U32(list + 4 + 4 * i));
    return true;
}

// A string reference at a position of the file: 0 is none (an empty text).
bool ReadText(const GameDataChunk& c, uint32_t recordAt, uint32_t field, std::string* text)
{
    const uint32_t reference = GameData_U32(GameData_Image() + recordAt + field);
    if (reference != 0 && !GameData_StringIsValid(reference)) {
        GameData_LoadError(c, recordAt + field, "a string inside the file, found %u", reference);
        return false;
    }
    *text = reference ? reinterpret_cast<const char*>(GameData_Image() + reference) : "";
    return true;
}

// The record whose position lies at `slot` of the chunk.
bool ReadRecord(const GameDataChunk& c, uint32_t slot, TextureGroup* group)
{
    const uint32_t at = GameData_U32(GameData_Image() + slot);
    if (uint64_t(at) + kRecordBytes > GameData_ImageSize()) {
        GameData_LoadError(c, slot, "a group record of 32 bytes inside the file, found it at %u", at);
        return false;
    }
    if (!GameData_MeetRecord(c, at, slot, "a group record"))
        return false;
    // Offsets of the four list positions in the record, in the same order as the targets below; a
    // change to one array needs the same change in the other.
    const uint32_t lists[4] = {16, 20, 24, 28};
    std::vector<int32_t>* targets[4] = {&group->textures, &group->sprites, &group->fonts, &group->tilesets};
    if (!ReadText(c, at, 0, &group->name) || !ReadText(c, at, 4, &group->directory) ||
        !ReadText(c, at, 8, &group->extension))
        return false;
    for (int i = 0; i < 4; ++i) {
        if (!ReadList(c, at, lists[i], targets[i]))
            return false;
    }
    group->type = GameData_U32(GameData_Image() + at + 12);
    // Without this TextureGroup_Get and the searches would pass the row over as free.
    group->inUse = true;
    group->loaded = group->type == TEXTUREGROUP_DEFAULT;
    return true;
}

// Reads the whole chunk into a local vector first, so a malformed chunk or an unread version
// leaves the present table as it was.
ChunkRead Read(const GameDataChunk& c)
{
    if (!GameData_Require(c, 8, "a u32 version and a u32 count"))
        return ChunkRead::Malformed;
    if (GameData_U32(c.body) > kHighestVersion)
        return ChunkRead::Unread;
    const uint32_t count = GameData_U32(c.body + 4);
    // The count is checked against the chunk before it sizes the vector; the 64-bit product keeps
    // a large count from wrapping to a small size.
    if (!GameData_Require(c, 8 + 4 * uint64_t(count), "the group positions its count gives"))
        return ChunkRead::Malformed;
    std::vector<TextureGroup> rows(count);
    for (uint32_t i = 0; i < count; ++i) {
        // ReadRecord wants a position in the file, hence c.offset here and not c.body.
        if (!ReadRecord(c, c.offset + 8 + 4 * i, &rows[i]))
            return ChunkRead::Malformed;
    }
    TextureGroups_FreeAll();
    g_groups.rows = std::move(rows);
    g_groups.rowsInUse = int32_t(count);
    // The ids go in although all are taken, to keep freeIds as long as rows. With 3 groups,
    // rowsInUse is 3 and equals the row count, so the next TextureGroup_Alloc grows the table and
    // takes id 3.
    for (uint32_t i = 0; i < count; ++i)
        g_groups.freeIds.push_back(int32_t(i));
    // When the texture records are not read yet, the lists keep record indexes until
    // TextureGroups_RemapPages is called.
    if (TexturePages_RecordsRead()) {
        TextureGroups_RemapPages();
        TextureGroups_AssignPages();
    }
    return ChunkRead::Read;
}

bool IsEngineGroup(const TextureGroup& group)
{
    // The sizeof counts the closing zero, so 1 is taken off to compare the 6 visible characters.
    // Case matters, and a shorter name does not match.
    return group.name.compare(0, sizeof kEnginePrefix - 1, kEnginePrefix) == 0;
}

// Adds rows with their own indexes as free ids: 3 rows become 8, with ids 3 to 7 free. The resize
// may move the rows, so group pointers taken earlier must be fetched again.
void Grow()
{
    const int32_t first = int32_t(g_groups.rows.size());
    g_groups.rows.resize(g_groups.rows.size() + kGrowth);
    g_groups.freeIds.resize(g_groups.rows.size());
    for (int32_t i = 0; i < kGrowth; ++i)
        g_groups.freeIds[size_t(first + i)] = first + i;
}

// The added group's buffers are given back: a buffer held by nothing else may be deleted by its script.
void ReleaseBuffers(TextureGroup* group)
{
    // Takes one use off per entry, so a buffer listed twice loses two. The entry becomes -1, the
    // mark for a texture without a buffer.
    for (int32_t& id : group->buffers) {
        if (IBuffer* buffer = Buffer_Get(id)) {
            if (--buffer->m_inUseCount < 0)
                g_DebugConsole.Output("Decrementing buffer ref count to less than zero\n");
        }
        id = -1;
    }
}

void RestoreAssets(const TextureGroup& group)
{
    // Pairs each asset list with its hook; a kind whose hook is not set is skipped. The hooks run
    // while the group's lists are being walked, so they must not change those lists.
    const std::pair<const std::vector<int32_t>*, void (*)(int32_t)> lists[3] = {
        {&group.sprites, Texture_SpriteHooks().restore},
        {&group.fonts, Texture_FontHooks().restore},
        {&group.tilesets, Texture_TilesetHooks().restore}};
    for (const auto& [items, restore] : lists) {
        for (int32_t index : *items) {
            if (restore)
                restore(index);
        }
    }
}

} // namespace

bool TextureGroups_Load(const GameDataChunk& chunk)
{
    return Read(chunk) == ChunkRead::Read;
}

bool TextureGroups_ReadChunk(const GameDataChunk& chunk)
{
    return Read(chunk) != ChunkRead::Malformed;
}

// Run this once per load, and before TextureGroups_AssignPages, which needs page ids. An entry
// does not show whether it is still a record index, so a second run would map small page ids
// again.
void TextureGroups_RemapPages()
{
    const int32_t records = TexturePages_RecordCount();
    for (TextureGroup& group : g_groups.rows) {
        for (int32_t& texture : group.textures) {
            if (texture >= 0 && texture < records)
                texture = TexturePages_PageOfRecord(texture);
        }
    }
}

// Rows are visited by rising id, so a page listed in two groups ends up with the higher one, while
// TextureGroup_FindByPage answers the lower.
void TextureGroups_AssignPages()
{
    for (size_t id = 0; id < g_groups.rows.size(); ++id) {
        const TextureGroup& group = g_groups.rows[id];
        if (!group.inUse)
            continue;
        for (int32_t page : group.textures) {
            if (TexturePage* row = GR_Texture_GetRow(page)) {
                row->group = int32_t(id);
                row->engineGroup = IsEngineGroup(group);
            }
        }
    }
}

void TextureGroups_FreeAll()
{
    g_groups = GroupTable{};
}

int32_t TextureGroup_Count()
{
    return int32_t(g_groups.rows.size());
}

TextureGroup* TextureGroup_Get(int32_t id)
{
    if (id < 0 || size_t(id) >= g_groups.rows.size() || !g_groups.rows[size_t(id)].inUse)
        return nullptr;
    return &g_groups.rows[size_t(id)];
}

TextureGroup* TextureGroup_FindByName(const char* name, int32_t* id)
{
    // A null name ends the loop before its first turn, giving the same answer as a name that is
    // not found.
    for (size_t i = 0; name && i < g_groups.rows.size(); ++i) {
        TextureGroup& group = g_groups.rows[i];
        if (group.inUse && strcasecmp(group.name.c_str(), name) == 0) {
            if (id)
                *id = int32_t(i);
            return &group;
        }
    }
    return nullptr;
}

TextureGroup* TextureGroup_FindByPage(int32_t page)
{
    for (TextureGroup& group : g_groups.rows) {
        if (!group.inUse)
            continue;
        for (int32_t texture : group.textures) {
            if (texture == page)
                return &group;
        }
    }
    return nullptr;
}

// Starts from fully loaded and takes flags away page by page, so a group without pages comes out
// loaded and fetched. With two pages that have their own textures, one of them lacking GPU memory,
// the group is loaded but not fetched.
void TextureGroup_UpdateState(int32_t id)
{
    TextureGroup* group = TextureGroup_Get(id);
    if (!group)
        return;
    group->loaded = group->fetched = true;
    group->failed = false;
    for (int32_t page : group->textures) {
        const TexturePage* row = GR_Texture_GetRow(page);
        // Tested before the return below, so that a failed page without a texture still marks the
        // group as failed.
        if (row && row->failed)
            group->failed = true;
        // A borrowed texture belongs to something else, so the page counts as not loaded.
        if (!row || !row->texture || row->borrowed) {
            group->loaded = group->fetched = false;
            return;
        }
        if (!(row->texture->flags & kTexGPUMemory))
            group->fetched = false;
    }
}

int32_t TextureGroup_GetStatus(int32_t id)
{
    const TextureGroup* group = TextureGroup_Get(id);
    if (!group)
        return -1;
    if (group->fetched)
        return 3;
    TextureLoadManager* manager = TextureLoadManager_Get();
    bool queued = false;
    if (manager) {
        // FindGroupRequest takes this lock again, so the mutex must be one its holder can take
        // more than once.
        manager->lock.Lock();
        queued = manager->FindGroupRequest(id, false) >= 0;
        manager->lock.Unlock();
    }
    // Loaded wins over queued: a loaded group with a prefetch under way answers 2, not 1.
    if (group->loaded)
        return 2;
    return queued ? 1 : 0;
}

// The row comes back with type 0; the caller must set TEXTUREGROUP_ADDED or TextureGroup_Delete
// will refuse it. The pointer holds until the table next grows.
TextureGroup* TextureGroup_Alloc(int32_t* id)
{
    if (g_groups.rowsInUse == int32_t(g_groups.rows.size()))
        Grow();
    int32_t taken = g_groups.freeIds[size_t(g_groups.rowsInUse)];
    if (g_groups.rows[size_t(taken)].inUse) {
        g_DebugConsole.Output("Trying to reuse texture group ID %d which is still in use!\n", taken);
        // The row in use stays: the first row that is free serves instead.
        taken = 0;
        while (size_t(taken) < g_groups.rows.size() && g_groups.rows[size_t(taken)].inUse)
            ++taken;
        if (size_t(taken) == g_groups.rows.size()) {
            Grow();
            // Grow added its rows at the end, so the first new one lies kGrowth before the new
            // size.
            taken = int32_t(g_groups.rows.size()) - kGrowth;
        }
        g_groups.freeIds[size_t(g_groups.rowsInUse)] = taken;
    }
    ++g_groups.rowsInUse;
    TextureGroup& group = g_groups.rows[size_t(taken)];
    group = TextureGroup{};
    group.inUse = true;
    *id = taken;
    return &group;
}

// The order matters: requests are cancelled before the pages are unloaded, so that none of them
// makes a texture again, and the asset lists are used before the row is cleared.
bool TextureGroup_Delete(int32_t id)
{
    TextureGroup* group = TextureGroup_Get(id);
    if (!group || group->type != TEXTUREGROUP_ADDED)
        return false;
    if (TextureLoadManager* manager = TextureLoadManager_Get())
        manager->CancelGroupRequests(id, true);
    // Sends out drawing already batched, which may use the pages, before they are unloaded.
    GR_Batch_Flush();
    for (int32_t page : group->textures) {
        if (GR_Texture_GetRow(page))
            GR_Texture_Unload(page);
    }
    ReleaseBuffers(group);
    group->fileNames.clear();
    TextureGroup_UpdateState(id);
    TextureLoadManager* manager = TextureLoadManager_Get();
    if (manager)
        manager->lock.Lock();
    // Puts the id on top of the free ids, so the next TextureGroup_Alloc takes it again.
    --g_groups.rowsInUse;
    g_groups.freeIds[size_t(g_groups.rowsInUse)] = id;
    RestoreAssets(*group);
    *group = TextureGroup{};
    if (manager)
        manager->lock.Unlock();
    return true;
}
