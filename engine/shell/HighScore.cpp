/*
 * Holds the ten best scores in one global table, serves them to scripts and converts them to and
 * from the bytes of the score file. The script built-ins go through HighScore_EnsureLoaded before
 * they touch the table, except the clear, which marks it as loaded itself. The exported functions
 * do not load anything on their own. HighScore_Add sets the dirty flag, and HighScore_Save writes
 * only when it is set.
 */
#include "shell/HighScore.h"

#include "assets/GR_Text.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "data/LoadSave.h"
#include "script/Builtin_Args.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

void HighScore_EnsureLoaded();
void HighScore_Clear();

constexpr const char* kFileName = "hiscore.dat";
constexpr const char* kDefaultName = "<nobody>";
constexpr uint8_t kTag[4] = {'H', 'I', 'S', 'C'};
constexpr uint8_t kNamePad = 0xF0;
constexpr size_t kHeaderBytes = 8;

// The place owns its name, but copying a Place copies only the pointer. Code that moves places
// must end with one owner for each string, as HighScore_Add does.
struct Place {
    char* name = nullptr; // MemoryManager; null: none
    int32_t value = 0;
};

// loaded means that the one attempt to read the file is over, not that a file was found.
struct HighScoreState {
    Place places[kHighScorePlaces];
    bool dirty = false;
    bool loaded = false;
};

HighScoreState g_table;

// The old string is freed before the new one is copied, so name must not point into the place's
// own string.
void SetName(Place* place, const char* name)
{
    MemoryManager::Free(place->name);
    place->name = MemoryManager::StrDup(name);
}

// Every place the default name and 0.
void FillDefaults()
{
    for (Place& place : g_table.places) {
        SetName(&place, kDefaultName);
        place.value = 0;
    }
}

Place* PlaceAt(int32_t place)
{
    return place >= 1 && place <= kHighScorePlaces ? &g_table.places[place - 1] : nullptr;
}

// Rounds up to a multiple of four: 5 gives 8, 8 stays 8, 0 stays 0. ReadEntry limits the length
// first, so the sum cannot wrap there.
uint32_t PaddedLength(uint32_t n)
{
    return (n + 3) & ~3u;
}

// The lowest byte goes first whatever the byte order of the machine.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

// A reader that never goes past the end of the bytes it was given.
struct BoundedReader {
    // at never passes size, so size - at cannot wrap; comparing at + n with size could overflow
    // for a huge n. A failed read leaves at where it was.
    const uint8_t* bytes;
    size_t size;
    size_t at = 0;

    bool U32(uint32_t* value)
    {
        if (size - at < 4)
            return false;
        *value = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                 uint32_t(bytes[at + 3]) << 24;
        at += 4;
        return true;
    }
    bool Skip(size_t n)
    {
        if (size - at < n)
            return false;
        at += n;
        return true;
    }
};

// One entry into the place; false, the place untouched, when the entry is refused.
bool ReadEntry(BoundedReader& in, Place* place)
{
    uint32_t length = 0;
    if (!in.U32(&length) || length > kHighScoreMaxName)
        return false;
    const size_t nameAt = in.at;
    uint32_t value = 0;
    if (!in.Skip(PaddedLength(length)) || !in.U32(&value))
        return false;
    // Both the name bytes and the value are known to be present by now, so the old name can be
    // given up. The string is built by length because the file's bytes have no terminator; a zero
    // byte inside the name cuts it short there.
    MemoryManager::Free(place->name);
    place->name = length == 0 ? nullptr : MemoryManager::StrDup(std::string(
                                                  reinterpret_cast<const char*>(in.bytes + nameAt), length).c_str());
    place->value = int32_t(value);
    return true;
}

// --- the built-ins

void F_HighscoreClear(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // Marking the table as loaded keeps the next built-in from reading the old file over the
    // cleared places.
    g_table.loaded = true;
    HighScore_Clear();
}

void F_HighscoreAdd(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Loading has to come before the add: a later load would overwrite the new entry and reset the
    // dirty flag.
    HighScore_EnsureLoaded();
    HighScore_Add(ZZGS(args, 0), ZZGI32(args, 1));
}

void F_HighscoreValue(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    HighScore_EnsureLoaded();
    RValue_InitReal(&result, HighScore_GetValue(ZZGI32(args, 0)));
}

void F_HighscoreName(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    HighScore_EnsureLoaded();
    const char* name = HighScore_GetName(ZZGI32(args, 0));
    RValue_SetString(&result, name ? name : "");
}

// Ten rows of (y2 - y1) / 10 from y1: the name at x1, the value ending at x2, in the current font and alignment.
void F_DrawHighscore(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    HighScore_EnsureLoaded();
    const int32_t x1 = ZZGI32(args, 0), y1 = ZZGI32(args, 1), x2 = ZZGI32(args, 2), y2 = ZZGI32(args, 3);
    // Whole-number division: a height of 205 gives rows of 20 and leaves 5 unused at the bottom.
    const int32_t rowHeight = (y2 - y1) / kHighScorePlaces;
    int32_t y = y1;
    for (int32_t place = 1; place <= kHighScorePlaces; ++place, y += rowHeight) {
        const char* name = HighScore_GetName(place);
        GR_Text_Draw(float(x1), float(y), name ? name : "", -1, -1);
        // The longest value, -2147483648, takes 11 characters and the terminator.
        char value[16];
        std::snprintf(value, sizeof value, "%d", HighScore_GetValue(place));
        GR_Text_Draw(float(x2 - GR_Text_Width(value, -1, -1, 0)), float(y), value, -1, -1);
    }
}

const BuiltinFunction kRows[] = {
    {"highscore_clear", F_HighscoreClear, 0},
    {"highscore_add", F_HighscoreAdd, 2},
    {"highscore_value", F_HighscoreValue, 1},
    {"highscore_name", F_HighscoreName, 1},
    {"draw_highscore", F_DrawHighscore, 4},
};

} // namespace

// Changes not yet saved are dropped, and the next built-in reads the file again.
void HighScore_Reset()
{
    FillDefaults();
    g_table.dirty = false;
    g_table.loaded = false;
}

namespace {

// Every place the default name and 0. Does not mark the table dirty.
void HighScore_Clear()
{
    FillDefaults();
}

} // namespace

bool HighScore_Add(const char* name, int32_t value)
{
    // Equal values are passed over, so with 100, 50, 50, 0 a new 50 lands at index 3, behind the
    // older ones.
    int32_t at = 0;
    while (at < kHighScorePlaces && g_table.places[at].value >= value)
        ++at;
    if (at == kHighScorePlaces)
        return false;
    Place* places = g_table.places;
    // The last name is freed before the shift overwrites its pointer. After the shift, the string
    // still seen at places[at] belongs to the place below, so it is replaced without being freed;
    // SetName would release it under its new owner.
    MemoryManager::Free(places[kHighScorePlaces - 1].name);
    for (int32_t i = kHighScorePlaces - 1; i > at; --i)
        places[i] = places[i - 1];
    places[at].name = MemoryManager::StrDup(name ? name : "");
    places[at].value = value;
    g_table.dirty = true;
    return true;
}

const char* HighScore_GetName(int32_t place)
{
    const Place* found = PlaceAt(place);
    return found ? found->name : nullptr;
}

int32_t HighScore_GetValue(int32_t place)
{
    const Place* found = PlaceAt(place);
    return found ? found->value : 0;
}

bool HighScore_IsDirty()
{
    return g_table.dirty;
}

std::vector<uint8_t> HighScore_Encode()
{
    std::vector<uint8_t> out(std::begin(kTag), std::end(kTag));
    // Holds the place of the total length, which is known only at the end and is patched in at
    // bytes 4 to 7.
    PutU32(out, 0);
    for (const Place& place : g_table.places) {
        // A three-letter name makes an entry of 12 bytes: 4 for the length, 3 for the name, 1 of
        // padding, 4 for the value. An empty name is written like a missing one and comes back as
        // null.
        const uint32_t length = place.name ? uint32_t(std::strlen(place.name)) : 0;
        PutU32(out, length);
        out.insert(out.end(), place.name, place.name + length);
        out.insert(out.end(), PaddedLength(length) - length, kNamePad);
        PutU32(out, uint32_t(place.value));
    }
    const uint32_t total = uint32_t(out.size());
    for (int i = 0; i < 4; ++i)
        out[4 + i] = uint8_t(total >> (8 * i));
    return out;
}

// Entries go straight into the live table, so a file that breaks off at the fourth entry replaces
// three places and returns 3. The reads are bounded by size, not by the stored length. The size
// test stands before memcmp so that a short file is not read past its end.
int32_t HighScore_Decode(const uint8_t* bytes, size_t size)
{
    BoundedReader in{bytes, size};
    uint32_t stored = 0;
    if (!bytes || size < kHeaderBytes || std::memcmp(bytes, kTag, 4) != 0 || !in.Skip(4) || !in.U32(&stored) ||
        size < stored)
        return -1;
    int32_t read = 0;
    while (read < kHighScorePlaces && ReadEntry(in, &g_table.places[read]))
        ++read;
    return read;
}

namespace {

// Reads "hiscore.dat" from the save area when it exists; the table is clean afterwards.
void HighScore_Load()
{
    uint32_t size = 0;
    // Without a file the table keeps what it holds. The count of places read is not used: a partly
    // read table is kept as it is.
    if (uint8_t* bytes = LoadSave_ReadSaveFile(kFileName, &size)) {
        HighScore_Decode(bytes, size);
        MemoryManager::Free(bytes);
    }
    g_table.dirty = false;
}

// The first-use load of the built-ins: HighScore_Load once, until the next reset.
void HighScore_EnsureLoaded()
{
    if (g_table.loaded)
        return;
    // Set before the load whatever its outcome, so a missing or refused file is not looked for on
    // every call.
    g_table.loaded = true;
    HighScore_Load();
}

} // namespace

void HighScore_Save()
{
    if (!g_table.dirty)
        return;
    const std::vector<uint8_t> bytes = HighScore_Encode();
    LoadSave_WriteSaveFile(kFileName, bytes.data(), uint32_t(bytes.size()));
    g_table.dirty = false;
}

const BuiltinFunction* HighScore_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
