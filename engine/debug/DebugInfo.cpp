/*
 * Checks a debug-information image and answers lookups in it without copying: the lists kept in
 * g_debug point into the image itself. DebugInfo_Load finds and reads the file; DebugInfo_Read
 * parses it into a local state and installs that only when every check passed, so the lookups see
 * either an accepted file or none. A code block reaches its record through two lists, block to
 * entry to record offset, while texts are reached through a word of the file that holds the text's
 * offset.
 */
#include "debug/DebugInfo.h"

#include "core/Console.h"
#include "core/GameData_Chunk.h"
#include "core/MemoryManager.h"
#include "data/LoadSave.h"

#include <cstring>
#include <string>

namespace {

constexpr const char* kDebugExtension = ".zzdebug";

// A u32 list kept in place.
struct WordList {
    uint32_t count;
    // Points into the image, so it is valid only until DebugInfo_Free.
    const uint8_t* words;
};

struct DebugInfoState {
    uint8_t* image;
    uint32_t size;
    WordList entries; // DBGI: entry number of each code block
    WordList offsets; // DBGI: record offset of each entry
    WordList scripts; // SCPT
    WordList instances; // INST
};

DebugInfoState g_debug;

uint32_t WordAt(const WordList& list, uint32_t index)
{
    // An index past the list reads as 0, the file's value for none.
    return index < list.count ? GameData_U32(list.words + 4 * uint64_t(index)) : 0;
}

// count u32 words from body offset at: false (reported) when they run past the chunk.
bool ReadWords(const GameDataChunk& c, uint32_t at, uint32_t count, const char* what, WordList* list)
{
    // The sum is taken in 64 bits: in 32 bits a count of 0x40000000 would make 4 * count wrap to 0
    // and pass.
    if (!GameData_Require(c, at + 4 * uint64_t(count), what))
        return false;
    *list = WordList{count, c.body + at};
    return true;
}

bool ReadMap(const GameDataChunk& c, DebugInfoState& state)
{
    if (!GameData_Require(c, 4, "a u32 count of code blocks") ||
        !ReadWords(c, 4, GameData_U32(c.body), "an entry number per code block", &state.entries))
        return false;
    // With 3 code blocks the entry numbers fill body bytes 4 to 15, so at is 16 and the record
    // offsets start at 20.
    uint32_t at = 4 + 4 * state.entries.count;
    if (!GameData_Require(c, uint64_t(at) + 4, "a u32 count of entries") ||
        !ReadWords(c, at + 4, GameData_U32(c.body + at), "a record offset per entry", &state.offsets))
        return false;
    // An offset of 0 passes and later means no record. Only the record's start is checked here;
    // its length is checked when a line table is asked for.
    for (uint32_t e = 0; e < state.offsets.count; ++e) {
        uint32_t record = WordAt(state.offsets, e);
        if (record >= state.size) {
            GameData_LoadError(c, uint64_t(c.offset) + at + 4 + 4 * uint64_t(e),
                               "the record of entry %u inside the file of %u bytes, found offset %u", e, state.size,
                               record);
            return false;
        }
    }
    return true;
}

bool ReadScripts(const GameDataChunk& c, DebugInfoState& state)
{
    // The first word is not used as a count: the list's length follows from the chunk, so a body
    // of 16 bytes gives 3 words. The check comes first, as length - 4 would wrap on a shorter
    // body.
    return GameData_Require(c, 4, "a u32 before the list") &&
           ReadWords(c, 4, (c.length - 4) / 4, "the list", &state.scripts);
}

bool ReadInstances(const GameDataChunk& c, DebugInfoState& state)
{
    return GameData_Require(c, 4, "a u32 count") &&
           ReadWords(c, 4, GameData_U32(c.body), "the list its count gives", &state.instances);
}

using DebugChunkReader = bool (*)(const GameDataChunk& c, DebugInfoState& state);

struct DebugChunk {
    uint32_t tag;
    DebugChunkReader read;
};

const DebugChunk kDebugChunks[] = {
    {GameData_Tag("DBGI"), ReadMap},
    {GameData_Tag("SCPT"), ReadScripts},
    {GameData_Tag("INST"), ReadInstances},
};

bool ReadChunks(DebugInfoState& state)
{
    // The callback returns nothing that could end the walk, so after the first refused chunk the
    // rest are only logged. An empty chunk leaves its list empty.
    bool ok = true;
    bool whole = GameData_WalkContainer(state.image, state.size, [&](const GameDataChunk& c) {
        g_DebugConsole.Output("Process Chunk: %s   %d\n", GameDataTagText(c.tag).text, int32_t(c.length));
        if (c.length == 0 || !ok)
            return;
        for (const DebugChunk& chunk : kDebugChunks) {
            if (chunk.tag == c.tag && !chunk.read(c, state))
                ok = false;
        }
    });
    return whole && ok;
}

bool SizeMatches(const DebugInfoState& state)
{
    // Must come before the read at offset 4, and keeps size - 8 in the message below from
    // wrapping.
    if (state.size < 8) {
        GameData_PlaceError("the container", 0, "8 bytes of \"FORM\" and length, the file has %u", state.size);
        return false;
    }
    uint32_t stored = GameData_U32(state.image + 4);
    // A file of 108 bytes must store 100. The sum is 64-bit, so a stored length near 0xFFFFFFFF
    // cannot wrap into a match.
    if (uint64_t(stored) + 8 == state.size)
        return true;
    GameData_PlaceError("the container", 4, "a length of %u (the file's size less 8), found %u", state.size - 8,
                        stored);
    return false;
}

// "<name up to its last '.'>.zzdebug"; empty for a name without '.'.
std::string DebugFileName(const char* gameFile)
{
    // Only the last extension is replaced: "game.data.win" gives "game.data.zzdebug".
    const char* dot = std::strrchr(gameFile, '.');
    return dot ? std::string(gameFile, size_t(dot - gameFile)) + kDebugExtension : std::string();
}

} // namespace

void DebugInfo_Load(const char* gameFile)
{
    DebugInfo_Free();
    std::string name = DebugFileName(gameFile ? gameFile : "");
    // Having no such file is normal and not reported.
    if (name.empty() || !LoadSave_FileExists(name.c_str()))
        return;
    uint32_t size = 0;
    uint8_t* image = LoadSave_ReadBundleFile(name.c_str(), &size);
    // DebugInfo_Read owns the image from here and has freed it if it refuses, so nothing is freed
    // on the way out.
    if (image && DebugInfo_Read(image, size))
        return;
    g_DiagnosticsConsole.Output("The debug-information file %s cannot be read; the game runs without it\n",
                                name.c_str());
}

bool DebugInfo_Read(uint8_t* image, uint32_t size)
{
    // The old file goes first, so a refused image leaves none loaded rather than the previous one.
    DebugInfo_Free();
    DebugInfoState state{};
    state.image = image;
    state.size = size;
    if (!image || !SizeMatches(state) || !ReadChunks(state)) {
        MemoryManager::Free(image);
        return false;
    }
    g_debug = state;
    return true;
}

void DebugInfo_Free()
{
    // The lists are cleared together with the image, since they point into it.
    MemoryManager::Free(g_debug.image);
    g_debug = DebugInfoState{};
}

bool DebugInfo_IsLoaded()
{
    return g_debug.image != nullptr;
}

const uint8_t* DebugInfo_Image()
{
    return g_debug.image;
}

uint32_t DebugInfo_Size()
{
    return g_debug.size;
}

uint32_t DebugInfo_RecordOffset(int32_t codeIndex)
{
    // Checked apart from WordAt, whose 0 for a block out of range would be taken for entry 0, a
    // real entry.
    if (codeIndex < 0 || uint32_t(codeIndex) >= g_debug.entries.count)
        return 0;
    uint32_t entry = WordAt(g_debug.entries, uint32_t(codeIndex));
    return WordAt(g_debug.offsets, entry);
}

uint32_t DebugInfo_ScriptCount()
{
    return g_debug.scripts.count;
}

const uint8_t* DebugInfo_Scripts()
{
    return g_debug.scripts.words;
}

uint32_t DebugInfo_InstanceCount()
{
    return g_debug.instances.count;
}

const uint8_t* DebugInfo_Instances()
{
    return g_debug.instances.words;
}

namespace {

// The u32 at a position of the file, or 0 when it does not fit.
uint32_t FileWord(uint32_t at)
{
    return uint64_t(at) + 4 <= g_debug.size ? GameData_U32(g_debug.image + at) : 0;
}

// A NUL-terminated text at a position of the file, or null.
const char* FileText(uint32_t at)
{
    // Position 0 stands for no text. The search for the NUL makes sure that a reader of the text
    // stops inside the file.
    if (at == 0 || at >= g_debug.size || !std::memchr(g_debug.image + at, 0, g_debug.size - at))
        return nullptr;
    return reinterpret_cast<const char*>(g_debug.image + at);
}

} // namespace

const uint32_t* DebugInfo_LineTableFor(int32_t codeIndex, int32_t* wordCount)
{
    *wordCount = 0;
    if (!g_debug.image || codeIndex < 0)
        return nullptr;
    uint32_t record = DebugInfo_RecordOffset(codeIndex);
    // A record is a u32 word count and then the words: at offset 100 with a count of 6 it needs
    // the bytes up to 128. An odd count is refused, as the words come in pairs.
    uint32_t count = record ? FileWord(record) : 0;
    // The words must lie inside the file, and be read as whole aligned words.
    if (!record || record % 4 != 0 || uint64_t(record) + 4 + 4 * uint64_t(count) > g_debug.size || count % 2 != 0)
        return nullptr;
    *wordCount = int32_t(count);
    return reinterpret_cast<const uint32_t*>(g_debug.image + record + 4);
}

const char* DebugInfo_SourceFor(int32_t codeIndex)
{
    if (!g_debug.image || codeIndex < 0)
        return nullptr;
    // The list is indexed by the code block itself, not by its entry number. Its word is the
    // position of another word, which holds the text's position.
    uint32_t holder = WordAt(g_debug.scripts, uint32_t(codeIndex));
    return holder ? FileText(FileWord(holder)) : nullptr;
}

bool DebugInfo_CodeLines(int32_t codeIndex, const uint32_t** words, int32_t* wordCount, const char** source)
{
    *words = DebugInfo_LineTableFor(codeIndex, wordCount);
    *source = DebugInfo_SourceFor(codeIndex);
    return *words || *source;
}

const char* DebugInfo_InstanceText(uint32_t k)
{
    uint32_t holder = WordAt(g_debug.instances, k);
    return holder ? FileText(FileWord(holder)) : nullptr;
}
