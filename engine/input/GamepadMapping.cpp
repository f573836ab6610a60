/*
 * Turns rows of SDL's controller text into GamepadMapping objects, keeps the shared ones in one
 * linked list, and evaluates a mapping against a device's raw axes, buttons and hats. Files,
 * tables and single lines all go through GamepadMapping_ParseRow, and AddParsed then links the
 * database rows in. The built-in rows wait as a function pointer in g_database until a look-up,
 * GamepadMapping_First or GamepadMapping_Count runs ParseWaitingTable. Evaluation reads just the
 * mapping and the arrays passed in, so it works the same for shared rows and for a pad's own.
 */
#include "input/GamepadMapping.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/LoadSave.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>
#include <strings.h>

namespace {

// Indexed by GamepadMappingInput, so the order must follow the enum exactly: entry 17 is "+leftx"
// because GMI_LEFTX_POSITIVE is 17. A name left out at the end would be a null pointer, which
// InputOf would hand to strlen.
const char* const kInputNames[GMI_COUNT] = {
    "a",       "b",      "x",       "y",       "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger",
    "guide",   "start",  "leftstick", "rightstick", "dpup",      "dpdown",        "dpleft",      "dpright",
    "leftx",   "+leftx", "-leftx",  "lefty",   "+lefty",       "-lefty",        "rightx",      "+rightx",
    "-rightx", "righty", "+righty", "-righty", "back",         "misc1",         "misc2",       "misc3",
    "misc4",   "paddle1", "paddle2", "paddle3", "paddle4",     "touchpad",      "misc5",       "misc6",
};

struct PlatformName {
    const char* name;
    int32_t platform;
};
// Read in both directions: PlatformOf goes from name to number when a row is parsed, PlatformText
// from number to name when it is written.
const PlatformName kPlatforms[] = {
    {"Windows", kGamepadPlatformWindows},
    {"Mac OS X", kGamepadPlatformMac},
    {"linux", kGamepadPlatformLinux},
    {"android", kGamepadPlatformAndroid},
};

// The count covers rows already parsed, so it is complete only after ParseWaitingTable. tableIn
// stays true once the rows are parsed, while waitingTable goes back to null.
struct DatabaseState {
    GamepadMapping* head = nullptr;
    int32_t count = 0;
    bool tableIn = false;                                  // the built-in rows, parsed or waiting
    std::vector<std::string> (*waitingTable)() = nullptr; // set while they wait to be parsed
};
DatabaseState g_database;

bool SameText(std::string_view a, const char* b)
{
    // The sizes are compared first because a view has no terminator and strncasecmp alone would
    // accept a prefix: "lefty" against "left" must fail.
    return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

int32_t PlatformOf(std::string_view name)
{
    for (const PlatformName& row : kPlatforms) {
        if (SameText(name, row.name))
            return row.platform;
    }
    return kGamepadPlatformWindows;
}

const char* PlatformText(int32_t platform)
{
    for (const PlatformName& row : kPlatforms) {
        if (row.platform == platform)
            return row.name;
    }
    return "Windows";
}

int32_t InputOf(std::string_view key)
{
    for (int32_t input = 0; input < GMI_COUNT; ++input) {
        if (SameText(key, kInputNames[input]))
            return input;
    }
    return -1;
}

// A decimal number at the start of the text; false when there is no digit or the number does not fit 32 bits.
bool ReadIndex(std::string_view text, int32_t* out)
{
    int64_t value = 0;
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + (text[digits] - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is:
        // 2147483647 passes, 2147483648 is refused. The output is not written on failure.
        if (value > INT32_MAX)
            return false;
        ++digits;
    }
    // Text after the digits is ignored, which lets "0.4" give hat index 0 and "2~" give axis index
    // 2.
    if (digits == 0)
        return false;
    *out = int32_t(value);
    return true;
}

// One "key:value" field's value into its entry. The reads past the kind letter stay inside the value: a value too
// short for its kind, or with an index past 32 bits, is reported and leaves the entry's kind and index as they
// were.
void ParseValue(GamepadMappingEntry& entry, std::string_view value)
{
    // Kept with its sign so that the message shows the value as it was written.
    const std::string_view whole = value;
    uint32_t flags = 0;
    // Needs a value that is not empty; GamepadMapping_ParseRow skips empty ones before the call.
    if (value[0] == '+')
        flags = kGamepadMappingPositive;
    else if (value[0] == '-')
        flags = kGamepadMappingNegative;
    if (flags)
        value.remove_prefix(1);
    const char letter = value.empty() ? '\0' : value[0];
    int32_t index = -1;
    int32_t mask = -1;
    // The start is capped at the size because substr throws when it begins past the end, as it
    // would for a lone "+" once its sign is removed.
    bool read = ReadIndex(value.substr(std::min<size_t>(1, value.size())), &index);
    // "h0.4" gives index 0 and mask 4. The size test comes first, so the reads at position 2 and
    // from position 3 stay inside the value; "h0." is too short and is refused.
    if (read && letter == 'h')
        read = value.size() > 3 && value[2] == '.' && ReadIndex(value.substr(3), &mask);
    entry.flags = flags;
    if (!read || (letter != 'a' && letter != 'b' && letter != 'h')) {
        g_ReleaseConsole.Output("Unable to parse gamepad mapping value - %.*s", int(whole.size()), whole.data());
        return;
    }
    entry.index = index;
    if (letter == 'a') {
        entry.kind = GMK_AXIS;
        // Added to the sign flag rather than replacing it: "+a2~" ends with flags 1 | 4 = 5.
        if (value.size() > 2 && value[2] == '~')
            entry.flags |= kGamepadMappingInverted;
    } else if (letter == 'b') {
        entry.kind = GMK_BUTTON;
    } else {
        entry.kind = GMK_HAT;
        entry.hatMask = mask;
    }
}

// The field up to the next comma (the last field runs to the end); the text moves past it.
std::string_view NextField(std::string_view& text)
{
    // Without a comma the position is npos, and substr then takes all that is left. Two commas in
    // a row give an empty field.
    size_t comma = text.find(',');
    std::string_view field = text.substr(0, comma);
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
    return field;
}

// The list owns the row from here on. The row must not be linked already, since its next pointer
// is overwritten; GamepadMapping_Add checks that for rows from outside.
void AddParsed(GamepadMapping* mapping)
{
    mapping->inDatabase = true;
    mapping->next = g_database.head;
    g_database.head = mapping;
    ++g_database.count;
}

// One line or table row into the database; a row that fails is reported on the debug console.
bool AddRowText(std::string_view row)
{
    // Copied because a line cut out of a larger text has no terminator, and the parser takes a C
    // string. The mapping holds its own strings, so the copy can go when this returns.
    std::string text(row);
    GamepadMapping* mapping = GamepadMapping_ParseRow(text.c_str());
    if (!mapping) {
        g_DebugConsole.Output("Unable to parse mapping string - %s\n", text.c_str());
        return false;
    }
    AddParsed(mapping);
    return true;
}

// The stick outputs sum their positive half, their negative half and the full axis.
bool IsStick(int32_t input)
{
    return input == GMI_LEFTX || input == GMI_LEFTY || input == GMI_RIGHTX || input == GMI_RIGHTY;
}

bool IsNegativeHalf(int32_t input)
{
    return input == GMI_LEFTX_NEGATIVE || input == GMI_LEFTY_NEGATIVE || input == GMI_RIGHTX_NEGATIVE ||
           input == GMI_RIGHTY_NEGATIVE;
}

// Borrowed pointers to the caller's arrays, bundled for one evaluation; each count bounds the
// index that an entry may use.
struct Source {
    const float* axes;
    int32_t axisCount;
    const float* buttons;
    int32_t buttonCount;
    const int32_t* hats;
    int32_t hatCount;
};

// The level 0..1 of one entry for its output; false when the source is missing or its value does not count.
bool EntryLevel(const GamepadMappingEntry& entry, int32_t input, const Source& s, float* level)
{
    // A negative half runs from -1 at level 0 to 0 at level 1, so buttons and hats are turned
    // round for it: a pressed button gives level 0, which becomes -1, and a released one gives
    // level 1, which becomes 0.
    const bool negativeHalf = IsNegativeHalf(input);
    switch (entry.kind) {
    case GMK_AXIS: {
        // The index comes from the row's text and may name an axis this device does not have; the
        // output then gets nothing from the entry.
        if (entry.index < 0 || entry.index >= s.axisCount)
            return false;
        float v = s.axes[entry.index];
        // Flipped before the half is tested, so a sign in the row selects a half of the inverted
        // axis.
        if (entry.flags & kGamepadMappingInverted)
            v = -v;
        const bool counts = (entry.flags & kGamepadMappingPositive)   ? v >= 0.0f
                            : (entry.flags & kGamepadMappingNegative) ? v <= 0.0f
                                                                      : v >= -1.0f && v <= 1.0f;
        *level = (v + 1.0f) * 0.5f;
        return counts;
    }
    case GMK_BUTTON:
        if (entry.index < 0 || entry.index >= s.buttonCount)
            return false;
        *level = negativeHalf ? 1.0f - s.buttons[entry.index] : s.buttons[entry.index];
        return true;
    case GMK_HAT: {
        if (entry.index < 0 || entry.index >= s.hatCount)
            return false;
        // Any shared bit is enough: hat value 6 with mask 4 gives 4, so it counts as pressed.
        // Comparing with negativeHalf swaps the two levels for a negative half.
        const bool shares = (s.hats[entry.index] & entry.hatMask) != 0;
        *level = shares != negativeHalf ? 1.0f : 0.0f;
        return true;
    }
    default:
        // GMK_NONE would also end here and print on each evaluation, so the caller filters out
        // unset entries first.
        g_DebugConsole.Output("Unhandled pEntry->type (%d) in getMappedPadValueForMappingInput()\n", entry.kind);
        return false;
    }
}

void Mark(const GamepadMapping* mapping, int32_t kind, uint8_t* flags, int32_t length)
{
    // Cleared before the null test, so a missing mapping leaves all flags at 0. A negative length
    // is taken as 0.
    std::fill(flags, flags + std::max(length, 0), uint8_t(0));
    if (!mapping)
        return;
    for (const GamepadMappingEntry& entry : mapping->entries) {
        if (entry.kind == kind && entry.index >= 0 && entry.index < length)
            flags[entry.index] = 1;
    }
}

// The waiting built-in rows parsed in table order and hung below every row added since: they stay the oldest.
void ParseWaitingTable()
{
    if (!g_database.waitingTable)
        return;
    // The pointer is cleared before the rows are fetched, so the table is parsed once, even if
    // this is entered again meanwhile.
    const std::vector<std::string> rows = std::exchange(g_database.waitingTable, nullptr)();
    // The newer rows are set aside so that AddRowText builds the table on an empty list. The count
    // is not touched here, as those rows still belong to the database.
    GamepadMapping* newer = std::exchange(g_database.head, nullptr);
    for (const std::string& row : rows)
        AddRowText(row);
    // Walks to the last next pointer of the newer rows, or to the local head itself when there are
    // none, and hangs the table there. With N added earlier and table rows R1, R2, the list
    // becomes N, R2, R1.
    GamepadMapping** end = &newer;
    while (*end)
        end = &(*end)->next;
    *end = g_database.head;
    g_database.head = newer;
}

GamepadMapping* FindByText(const std::string& digits)
{
    // Runs from the newest row, so the first match is the one that wins. A row whose GUID text is
    // not 32 characters long can never match.
    for (GamepadMapping* row = g_database.head; row; row = row->next) {
        if (row->platform == kGamepadPlatformLinux && SameText(row->guid, digits.c_str()))
            return row;
    }
    return nullptr;
}

} // namespace

const char* GamepadMapping_InputName(int32_t input)
{
    return input >= 0 && input < GMI_COUNT ? kInputNames[input] : nullptr;
}

// The result can be parsed again by GamepadMapping_ParseRow. A hat on the up direction comes out
// as "dpup:h0.1," and an inverted axis as "lefty:a1~,".
std::string GamepadMapping::ToString() const
{
    std::string text = guid + "," + name + ",platform:" + PlatformText(platform) + ",";
    for (int32_t input = 0; input < GMI_COUNT; ++input) {
        const GamepadMappingEntry& e = entries[input];
        if (e.kind == GMK_NONE)
            continue;
        text += kInputNames[input];
        text += ':';
        if (e.flags & kGamepadMappingPositive)
            text += '+';
        else if (e.flags & kGamepadMappingNegative)
            text += '-';
        text += e.kind == GMK_AXIS ? 'a' : e.kind == GMK_BUTTON ? 'b' : 'h';
        text += std::to_string(e.index);
        if (e.kind == GMK_HAT)
            text += "." + std::to_string(e.hatMask);
        if (e.flags & kGamepadMappingInverted)
            text += '~';
        text += ',';
    }
    return text;
}

GamepadMapping* GamepadMapping_ParseRow(const char* text)
{
    if (!text)
        return nullptr;
    std::string_view rest(text);
    // Both the GUID and the name must end in a comma: "guid,name" is refused, while "guid,name,"
    // gives a mapping with no entries set.
    size_t first = rest.find(',');
    if (first == std::string_view::npos || rest.find(',', first + 1) == std::string_view::npos)
        return nullptr;
    // Owned by the caller until it is added to the database or released with GamepadMapping_Free.
    GamepadMapping* mapping = new GamepadMapping;
    mapping->guid = NextField(rest);
    mapping->name = NextField(rest);
    while (!rest.empty()) {
        std::string_view field = NextField(rest);
        size_t colon = field.find(':');
        // A field without a colon, an empty one included, ends the row; what was read before it is
        // kept.
        if (colon == std::string_view::npos)
            break;
        std::string_view key = field.substr(0, colon);
        std::string_view value = field.substr(colon + 1);
        if (SameText(key, "platform")) {
            mapping->platform = PlatformOf(value);
            continue;
        }
        int32_t input = InputOf(key);
        // Unknown keys are passed over so that the rest of the row still counts. When a key
        // appears twice, the later readable value replaces the earlier one.
        if (value.empty() || input < 0)
            continue;
        ParseValue(mapping->entries[input], value);
    }
    return mapping;
}

void GamepadMapping_Free(GamepadMapping* mapping)
{
    if (mapping && !mapping->inDatabase)
        delete mapping;
}

void GamepadMapping_Add(GamepadMapping* mapping)
{
    // Adding a linked row again would overwrite its next pointer; for the head row that would make
    // it point to itself, and every walk of the list would go on for ever.
    if (mapping && !mapping->inDatabase)
        AddParsed(mapping);
}

int32_t GamepadMapping_ParseText(const char* text, size_t length)
{
    if (!text)
        return 0;
    int32_t added = 0;
    std::string_view rest(text, length);
    while (!rest.empty()) {
        // Either character ends a line, so CR LF yields an extra empty line, which the next test
        // skips.
        size_t end = rest.find_first_of("\r\n");
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty() || line[0] == '#')
            continue;
        added += AddRowText(line) ? 1 : 0;
    }
    return added;
}

int32_t GamepadMapping_ParseTable(const char* const* rows)
{
    int32_t added = 0;
    // Each row goes in at the head, so the last row of the table is found before the earlier ones.
    for (; rows && *rows; ++rows)
        added += AddRowText(*rows) ? 1 : 0;
    return added;
}

int32_t GamepadMapping_LoadFile(const char* fileName)
{
    uint32_t size = 0;
    uint8_t* bytes = nullptr;
    // A game without a save area (no project name) only has its program's folder: asking the save area would be
    // refused aloud, and a missing file prints nothing.
    if (*GetSavePrePend() && LoadSave_SaveFileExists(fileName))
        bytes = LoadSave_ReadSaveFile(fileName, &size);
    else if (LoadSave_FileExists(fileName))
        bytes = LoadSave_ReadBundleFile(fileName, &size);
    if (!bytes)
        return 0;
    // The parsed rows hold copies of their text, so the buffer can be released straight after.
    int32_t added = GamepadMapping_ParseText(reinterpret_cast<const char*>(bytes), size);
    MemoryManager::Free(bytes);
    return added;
}

std::string GamepadMapping_GUIDText(const uint8_t guid[16])
{
    static const char kHex[] = "0123456789abcdef";
    std::string digits(32, '0');
    for (int i = 0; i < 16; ++i) {
        // High half first: byte 0x1f becomes "1f", in the same order as the bytes.
        digits[2 * i] = kHex[guid[i] >> 4];
        digits[2 * i + 1] = kHex[guid[i] & 15];
    }
    return digits;
}

GamepadMapping* GamepadMapping_FindByGUID(const uint8_t guid[16])
{
    ParseWaitingTable();
    uint8_t key[16];
    // A copy, because the two retries blank bytes in it. They build on each other: the last try
    // has both fields at zero. An exact match is therefore preferred even to a newer row that
    // leaves the checksum out.
    std::memcpy(key, guid, sizeof key);
    if (GamepadMapping* row = FindByText(GamepadMapping_GUIDText(key)))
        return row;
    key[2] = key[3] = 0; // SDL's checksum of the product name
    if (GamepadMapping* row = FindByText(GamepadMapping_GUIDText(key)))
        return row;
    key[12] = key[13] = 0; // the product version
    return FindByText(GamepadMapping_GUIDText(key));
}

void GamepadMapping_AddTableWhenRead(std::vector<std::string> (*rows)())
{
    // Still true after the rows have been parsed, so a repeated call does not add the table twice;
    // GamepadMapping_FreeAll makes it possible again.
    if (g_database.tableIn)
        return;
    g_database.tableIn = true;
    g_database.waitingTable = rows;
}

GamepadMapping* GamepadMapping_First()
{
    ParseWaitingTable();
    return g_database.head;
}

int32_t GamepadMapping_Count()
{
    ParseWaitingTable();
    return g_database.count;
}

void GamepadMapping_FreeAll()
{
    // The head moves on before the row is deleted, since next lives inside it. Every pointer to a
    // database row is invalid afterwards, and a table still waiting is dropped without being
    // parsed.
    while (GamepadMapping* row = g_database.head) {
        g_database.head = row->next;
        delete row;
    }
    g_database.count = 0;
    g_database.tableIn = false;
    g_database.waitingTable = nullptr;
}

float getMappedPadValueForMappingInput(const GamepadMapping* mapping, int32_t input, const float* axes,
                                       int32_t axisCount, const float* buttons, int32_t buttonCount,
                                       const int32_t* hats, int32_t hatCount)
{
    if (!mapping || input < 0 || input >= GMI_COUNT)
        return 0.0f;
    const Source source{axes, axisCount, buttons, buttonCount, hats, hatCount};
    const bool stick = IsStick(input);
    // Relies on the enum placing each stick's positive and negative half right after it: GMI_LEFTX
    // is 16, so 17, 18 and 16 are read. Other outputs read their own entry, and -1 marks an unused
    // place.
    const int32_t used[3] = {stick ? input + 1 : input, stick ? input + 2 : -1, stick ? input : -1};
    float sum = 0.0f;
    for (int32_t output : used) {
        if (output < 0)
            continue;
        // The level is stretched over the output's own range. For "leftx:a0" at 0.5 the level is
        // 0.75, and -1 + 2 * 0.75 gives 0.5 again; a trigger on an axis at -1 gives 0.
        const float lo = IsStick(output) || IsNegativeHalf(output) ? -1.0f : 0.0f;
        const float hi = IsNegativeHalf(output) ? 0.0f : 1.0f;
        float level = 0.0f;
        if (mapping->entries[output].kind != GMK_NONE && EntryLevel(mapping->entries[output], output, source, &level))
            sum += lo + (hi - lo) * level;
    }
    // Several sources can exceed the range: a pressed button on "+leftx" with the full axis at 0.5
    // sums to 1.5 and is cut to 1. Buttons on both halves pressed together cancel to 0.
    return std::min(std::max(sum, stick ? -1.0f : 0.0f), 1.0f);
}

void GamepadMapping_MarkButtons(const GamepadMapping* mapping, uint8_t* flags, int32_t length)
{
    Mark(mapping, GMK_BUTTON, flags, length);
}

void GamepadMapping_MarkAxes(const GamepadMapping* mapping, uint8_t* flags, int32_t length)
{
    Mark(mapping, GMK_AXIS, flags, length);
}
