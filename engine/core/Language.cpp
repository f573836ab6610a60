/*
 * Reads the language chunk into tables of string pointers and answers lookups by index.
 * Language_LoadChunk drops the old tables, checks the counts against the chunk's length and fills
 * a local set, which replaces the shared one only when every string was found. The lookups check
 * their indices and give null outside the tables.
 */
#include "core/Language.h"

#include "core/GameData_Chunk.h"

#include <cstddef>
#include <vector>

namespace {

// The entry names start after three 32-bit words: one that is not read and the two counts.
constexpr uint32_t kEntriesAt = 12;

struct LanguageRecord {
    const char* name;
    const char* region;
    std::vector<const char*> texts;
};

struct LanguageTables {
    std::vector<const char*> entryNames;
    std::vector<LanguageRecord> languages;
    int32_t current = -1;
};

LanguageTables g_languages;

bool ReadRecord(const GameDataChunk& c, uint32_t at, uint32_t entries, LanguageRecord* record)
{
    if (!GameData_ReadString(c, at, &record->name) || !GameData_ReadString(c, at + 4, &record->region))
        return false;
    record->texts.resize(entries);
    for (uint32_t e = 0; e < entries; ++e) {
        if (!GameData_ReadString(c, at + 8 + 4 * e, &record->texts[e]))
            return false;
    }
    return true;
}

bool ReadTables(const GameDataChunk& c, uint32_t languages, uint32_t entries, LanguageTables* tables)
{
    // Computed in 64 bits so that large counts cannot wrap. With 3 entries a record takes 8 + 12 =
    // 20 bytes and the records start at 12 + 12 = 24.
    uint64_t recordBytes = 8 + 4 * uint64_t(entries);
    uint64_t recordsAt = kEntriesAt + 4 * uint64_t(entries);
    if (!GameData_Require(c, recordsAt, "the entry names its count gives"))
        return false;
    // Dividing the room avoids an overflowing product, and the check above keeps the subtraction
    // from going below 0. A 64-byte chunk with 3 entries has room for (64 - 24) / 20 = 2 records.
    // This also bounds the resize below.
    if (languages > (c.length - recordsAt) / recordBytes) {
        GameData_LoadError(c, uint64_t(c.offset) + 4, "%u language records of %llu bytes after the entry names, "
                           "room for %llu", languages, static_cast<unsigned long long>(recordBytes),
                           static_cast<unsigned long long>((c.length - recordsAt) / recordBytes));
        return false;
    }
    tables->entryNames.resize(entries);
    for (uint32_t e = 0; e < entries; ++e) {
        if (!GameData_ReadString(c, kEntriesAt + 4 * e, &tables->entryNames[e]))
            return false;
    }
    tables->languages.resize(languages);
    for (uint32_t l = 0; l < languages; ++l) {
        if (!ReadRecord(c, uint32_t(recordsAt + recordBytes * l), entries, &tables->languages[l]))
            return false;
    }
    tables->current = 0;
    return true;
}

} // namespace

bool Language_LoadChunk(const GameDataChunk& c)
{
    Language_Free();
    if (!GameData_Require(c, kEntriesAt, "the language and entry counts"))
        return false;
    int32_t languages = int32_t(GameData_U32(c.body + 4));
    int32_t entries = int32_t(GameData_U32(c.body + 8));
    // Read as signed, so a stored 0xFFFFFFFF is -1 and means no languages, which is not an error.
    if (languages <= 0 || entries <= 0)
        return true;
    LanguageTables tables;
    if (!ReadTables(c, uint32_t(languages), uint32_t(entries), &tables))
        return false;
    g_languages = std::move(tables);
    return true;
}

void Language_Free()
{
    g_languages = LanguageTables{};
}

int32_t Language_Count()
{
    return int32_t(g_languages.languages.size());
}

int32_t Language_EntryCount()
{
    return int32_t(g_languages.entryNames.size());
}

int32_t Language_Current()
{
    return g_languages.current;
}

const char* Language_EntryName(int32_t entry)
{
    return entry >= 0 && entry < Language_EntryCount() ? g_languages.entryNames[size_t(entry)] : nullptr;
}

const char* Language_Name(int32_t language)
{
    return language >= 0 && language < Language_Count() ? g_languages.languages[size_t(language)].name : nullptr;
}

const char* Language_Region(int32_t language)
{
    return language >= 0 && language < Language_Count() ? g_languages.languages[size_t(language)].region : nullptr;
}

const char* Language_Text(int32_t language, int32_t entry)
{
    if (language < 0 || language >= Language_Count() || entry < 0 || entry >= Language_EntryCount())
        return nullptr;
    // ReadRecord sizes each record's texts to the entry count, so the one check above covers every
    // language.
    return g_languages.languages[size_t(language)].texts[size_t(entry)];
}
