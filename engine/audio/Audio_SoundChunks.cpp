/*
 * Reads the sound, audio group and sample chunks of the loaded data file and, at run time,
 * separate group files, and passes their contents to the audio library. Each chunk reader checks
 * its whole list before its first library call, so a malformed chunk leaves no half-filled table.
 * A group file goes from Audio_GroupLoad, which reads and checks it, through the g_pending list to
 * Audio_ProcessGroupFiles, which hands over the blocks and then the image. Names and sample blocks
 * are passed as pointers into an image, so an image may be freed only once nothing refers to it.
 */
#include "audio/Audio_SoundChunks.h"

#include "audio/Audio_Interface.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/LoadSave.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The last field ReadSoundEntry takes starts at byte 36 and is 4 bytes wide, so 40 covers every
// read of an entry.
constexpr uint32_t kSoundEntryBytes = 40;
constexpr uint32_t kGroupEntryBytes = 8;
// The kind given to a list slot whose offset is 0.
constexpr int32_t kPlaceholderKind = 104;
// The one kind whose entry has its file name read and a path built from it.
constexpr int32_t kStreamedFileKind = 100;
// Five u32 fields; the list of block offsets follows directly behind them.
constexpr uint32_t kGroupFileHeader = 20; // "FORM", length, "AUDO", chunk length, block count

// A group file read and not yet handed to the library.
struct PendingGroupFile {
    PendingGroupFile* next;
    char* path;
    // Owned by the record until ZZAL_GroupLoad accepts it, then set to null so that FreePending
    // does not free what the library holds.
    uint8_t* image;
    int32_t group;
};

// Singly linked, newest first, and used without a lock because the audio code runs on the main
// thread only.
PendingGroupFile* g_pending = nullptr;

// The offsets list of a counted chunk: its count and the list, required whole.
bool CountedList(const GameDataChunk& chunk, uint32_t* count, const uint8_t** list)
{
    if (!GameData_Require(chunk, 4, "a u32 count"))
        return false;
    *count = GameData_U32(chunk.body);
    // Computed in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and pass as an
    // empty list.
    if (!GameData_Require(chunk, 4 + uint64_t(*count) * 4, "the count's u32 offsets"))
        return false;
    *list = chunk.body + 4;
    return true;
}

// An entry of size bytes at an absolute offset of the image.
bool EntryInImage(const GameDataChunk& chunk, uint32_t index, uint32_t offset, uint32_t size)
{
    // The 64-bit sum keeps an offset near the top from wrapping: 0xFFFFFFF0 + 40 would become 24
    // in 32 bits and look valid.
    if (uint64_t(offset) + size <= GameData_ImageSize())
        return true;
    GameData_LoadError(chunk, offset, "entry %u of %u bytes inside the file (%u bytes)", index, size,
                       GameData_ImageSize());
    return false;
}

// The text of a string reference stored at an absolute offset: null for 0.
bool StringAt(const GameDataChunk& chunk, uint32_t at, const char** text)
{
    // The four bytes at this position are read unchecked, so callers run EntryInImage on the
    // surrounding entry first.
    uint32_t offset = GameData_U32(GameData_Image() + at);
    if (offset == 0) {
        *text = nullptr;
        return true;
    }
    if (!GameData_StringIsValid(offset)) {
        GameData_LoadError(chunk, at, "a string offset inside the file, found %u", offset);
        return false;
    }
    *text = reinterpret_cast<const char*>(GameData_Image() + offset);
    return true;
}

// One parsed sound, held back until the whole chunk has passed. Its strings point into the data
// file image, and fileName is set for streamed files only.
struct SoundEntry {
    ZZAL_SoundDescription description;
    const char* fileName;
};

bool ReadSoundEntry(const GameDataChunk& chunk, uint32_t index, uint32_t offset, SoundEntry* entry)
{
    // An empty slot still yields a description, so every list index leads to one ZZAL_AudioCreate
    // call and the order of the calls matches the list.
    if (offset == 0) {
        entry->description = {"unused", nullptr, kPlaceholderKind, 1.0f, -1, -1, -1.0f};
        entry->fileName = nullptr;
        return true;
    }
    if (!EntryInImage(chunk, index, offset, kSoundEntryBytes))
        return false;
    const uint8_t* p = GameData_Image() + offset;
    ZZAL_SoundDescription& d = entry->description;
    // The fields are read by fixed position; bytes 8, 16 and 24 of the entry are passed over.
    d.kind = int32_t(GameData_U32(p + 4));
    d.gain = GameData_F32(p + 20);
    d.groupId = int32_t(GameData_U32(p + 28));
    d.groupIndex = int32_t(GameData_U32(p + 32));
    d.duration = GameData_F32(p + 36);
    d.filePath = nullptr;
    entry->fileName = nullptr;
    if (!StringAt(chunk, offset, &d.name))
        return false;
    // An entry without a name is registered with an empty string instead of null.
    if (!d.name)
        d.name = "";
    // For other kinds the field at byte 12 is not looked at, so its content cannot fail the load.
    return d.kind != kStreamedFileKind || StringAt(chunk, offset + 12, &entry->fileName);
}

// The blocks of an AUDO list (offsets from base) lie inside size bytes.
bool BlocksInside(const uint8_t* base, uint64_t size, const uint8_t* list, uint32_t count, uint32_t* bad)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = GameData_U32(list + 4 * i);
        if (offset == 0)
            continue;
        // The first half proves that the length itself can be read before the second half reads
        // it. With size 100, a block at 90 may hold 6 bytes (90 + 4 + 6 = 100) but not 7.
        if (uint64_t(offset) + 4 > size || uint64_t(offset) + 4 + GameData_U32(base + offset) > size) {
            *bad = offset;
            return false;
        }
    }
    return true;
}

void HandBlocks(int32_t group, const uint8_t* base, const uint8_t* list, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = GameData_U32(list + 4 * i);
        // The pointer handed over is that of the block's length field, not of its first sample
        // byte. An offset of 0 clears the index with null.
        Audio_CheckResult(ZZAL_AudioSetGroupData(group, int32_t(i), offset ? base + offset : nullptr));
    }
}

void FreePending(PendingGroupFile* record)
{
    MemoryManager::Free(record->image);
    MemoryManager::Free(record->path);
    MemoryManager::Free(record);
}

const char* StateText(uint32_t state)
{
    // The empty text only fills index 0, which the range test below excludes.
    static const char* const kTexts[] = {"", "currently loading", "already loaded", "currently unloading"};
    return state >= 1 && state <= 3 ? kTexts[state] : "in an unknown state";
}

} // namespace

bool Sound_LoadChunk(const GameDataChunk& chunk)
{
    if (Audio_IsOff())
        return true;
    uint32_t count;
    const uint8_t* list;
    if (!CountedList(chunk, &count, &list))
        return false;
    std::vector<SoundEntry> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!ReadSoundEntry(chunk, i, GameData_U32(list + 4 * i), &entries[i]))
            return false;
    }
    for (SoundEntry& entry : entries) {
        char path[1024] = {};
        if (entry.description.kind == kStreamedFileKind) {
            // A streamed entry without a file name keeps the empty path, not null.
            if (entry.fileName)
                LoadSave_BundlePath(path, sizeof path, entry.fileName);
            entry.description.filePath = path;
        }
        int32_t id = -1;
        Audio_CheckResult(ZZAL_AudioCreate(&entry.description, &id));
    }
    return true;
}

bool AudioGroup_LoadChunk(const GameDataChunk& chunk)
{
    if (Audio_IsOff())
        return true;
    uint32_t count;
    const uint8_t* list;
    if (!CountedList(chunk, &count, &list))
        return false;
    // Two texts per group, the name at 2 * i and the file at 2 * i + 1, so group 3 uses 6 and 7.
    // Those of an empty slot stay null.
    std::vector<const char*> texts(size_t(count) * 2, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = GameData_U32(list + 4 * i);
        if (offset == 0)
            continue;
        if (!EntryInImage(chunk, i, offset, kGroupEntryBytes) || !StringAt(chunk, offset, &texts[2 * i]) ||
            !StringAt(chunk, offset + 4, &texts[2 * i + 1]))
            return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        bool present = GameData_U32(list + 4 * i) != 0;
        const char* name = present ? texts[2 * i] : "unused";
        const char* file = present ? texts[2 * i + 1] : "unused.dat";
        int32_t id = -1;
        Audio_CheckResult(ZZAL_GroupCreate(name ? name : "", file ? file : "", &id));
    }
    return true;
}

bool AudioData_LoadChunk(const GameDataChunk& chunk)
{
    if (Audio_IsOff())
        return true;
    uint32_t count;
    const uint8_t* list;
    if (!CountedList(chunk, &count, &list))
        return false;
    uint32_t bad = 0;
    if (!BlocksInside(GameData_Image(), GameData_ImageSize(), list, count, &bad)) {
        GameData_LoadError(chunk, bad, "a u32 length and that many bytes inside the file (%u bytes)",
                           GameData_ImageSize());
        return false;
    }
    // Unlike a group file, group 0 needs no ZZAL_GroupLoad call here; its blocks stay inside the
    // data file's image.
    HandBlocks(0, GameData_Image(), list, count);
    return true;
}

bool Audio_GroupFileIsValid(const uint8_t* image, uint32_t size)
{
    // The size test comes first because the tag and the two fields after it lie within those 20
    // bytes.
    if (size < kGroupFileHeader || std::memcmp(image + 8, "AUDO", 4) != 0 || GameData_U32(image + 12) == 0)
        return false;
    uint32_t count = GameData_U32(image + 16);
    uint32_t bad = 0;
    return kGroupFileHeader + uint64_t(count) * 4 <= size &&
           BlocksInside(image, size, image + kGroupFileHeader, count, &bad);
}

bool Audio_GroupLoad(int32_t group)
{
    if (!Audio_Guard(__func__))
        return false;
    int32_t groups = 0;
    Audio_CheckResult(ZZAL_GroupGetCount(&groups));
    if (group <= 0 || group >= groups)
        return false;
    uint32_t state = 0;
    if (Audio_CheckResult(ZZAL_GroupGetState(group, &state)) != ZZAL_OK)
        return false;
    if (state != 0) {
        const char* name = "";
        if (Audio_CheckResult(ZZAL_GroupGetName(group, &name)) != ZZAL_OK)
            name = "";
        g_DebugConsole.Output("audio_group_load() -> Group '%s' is %s\n", name, StateText(state));
        return false;
    }
    const char* path = "";
    Audio_CheckResult(ZZAL_GroupGetPath(group, &path));
    uint32_t size = 0;
    uint8_t* image = LoadSave_ReadBundleFile(path, &size);
    if (!image) {
        std::printf("Failed to load %s\n", path);
        return false;
    }
    if (!Audio_GroupFileIsValid(image, size)) {
        // Both numbers come from the file's header, at bytes 8 and 12, and print as 0 where the
        // file ends before them.
        std::printf("Format error loading %s, id=%08x, size=%08x\n", path, size >= 12 ? GameData_U32(image + 8) : 0,
                    size >= 16 ? GameData_U32(image + 12) : 0);
        MemoryManager::Free(image);
        return false;
    }
    auto* record = static_cast<PendingGroupFile*>(MemoryManager::Alloc(sizeof(PendingGroupFile), __FILE__, __LINE__,
                                                                        true));
    size_t pathBytes = std::strlen(path) + 1;
    record->path = static_cast<char*>(MemoryManager::Alloc(pathBytes, __FILE__, __LINE__, false));
    std::memcpy(record->path, path, pathBytes);
    record->image = image;
    record->group = group;
    record->next = g_pending;
    g_pending = record;
    // The list is drained here, so the outcome can be read from the group's state straight away.
    Audio_ProcessGroupFiles();
    uint32_t after = 0;
    // Audio_ProcessGroupFiles returns nothing, so success shows as a state that has left 0.
    return Audio_CheckResult(ZZAL_GroupGetState(group, &after)) == ZZAL_OK && after != 0;
}

void Audio_ProcessGroupFiles()
{
    while (PendingGroupFile* record = g_pending) {
        // Unlinked before any library call, so the list never holds a record that is being worked
        // on.
        g_pending = record->next;
        const uint8_t* list = record->image + kGroupFileHeader;
        // Read without a check, since only files that passed Audio_GroupFileIsValid are put on the
        // list.
        uint32_t count = GameData_U32(record->image + 16);
        HandBlocks(record->group, record->image, list, count);
        if (Audio_CheckResult(ZZAL_GroupLoad(record->group, record->image)) == ZZAL_OK) {
            // The library owns the image now and hands it back when the group unloads.
            record->image = nullptr;
        } else {
            // Nothing may keep pointing into an image that is freed here.
            for (uint32_t i = 0; i < count; ++i)
                ZZAL_AudioSetGroupData(record->group, int32_t(i), nullptr);
        }
        FreePending(record);
    }
}

void Audio_FreeGroupFiles()
{
    // Makes no library call, as none of these images has been handed over yet.
    while (PendingGroupFile* record = g_pending) {
        g_pending = record->next;
        FreePending(record);
    }
}
