/*
 * Expands the two X-macro lists into constant arrays and serves them as vectors, together with a
 * lookup from symbol to row and functions that take symbols apart by their text. The vectors and
 * the index are built on first use and kept, and the index is filled from the row vector. A
 * symbol's kind is decided by its prefix alone, while the two split functions also demand a
 * well-formed remainder and return false without it.
 */
#include "Pack_CodeTable.h"

#include <cstring>

namespace datafile::pack {

namespace {

// The macro drops its third argument, so the functions named in the list need no declaration here.
const ScriptRow kRows[] = {
#define TSL_ROW(n, symbol, function) {n, symbol},
#include "link/ScriptTable.inc"
#undef TSL_ROW
};

const GameString kStrings[] = {
#define TSL_STRING(n, function, text) {n, function, text},
#include "link/Strings.inc"
#undef TSL_STRING
};

// The event parts a symbol's object name is followed by.
const char* const kEventParts[] = {"_Create_",  "_Destroy_", "_Alarm_",    "_Step_",     "_Collision_", "_Mouse_",
                                   "_Other_",   "_Draw_",    "_KeyPress_", "_CleanUp_",  "_PreCreate_", "_Keyboard_",
                                   "_KeyRelease_"};

} // namespace

const std::vector<ScriptRow>& Pack_ScriptRows()
{
    static const std::vector<ScriptRow> rows(std::begin(kRows), std::end(kRows));
    return rows;
}

int32_t Pack_FindRow(std::string_view symbol)
{
    // The transparent comparator std::less<> lets find take a string_view without building a
    // string. If a symbol occurs twice, emplace keeps its first row.
    static const std::map<std::string, int32_t, std::less<>> index = [] {
        std::map<std::string, int32_t, std::less<>> map;
        for (const ScriptRow& row : Pack_ScriptRows())
            map.emplace(row.symbol, row.row);
        return map;
    }();
    const auto found = index.find(symbol);
    return found == index.end() ? -1 : found->second;
}

const std::vector<GameString>& Pack_GameStrings()
{
    static const std::vector<GameString> strings(std::begin(kStrings), std::end(kStrings));
    return strings;
}

SymbolKind Pack_SymbolKind(std::string_view symbol)
{
    // rfind with position 0 tests the start of the symbol and nothing else. No prefix here begins
    // another, so the order of the tests does not matter.
    if (symbol.rfind("tsl_GlobalScript_", 0) == 0)
        return SymbolKind::GlobalScript;
    if (symbol.rfind("tsl_Script_", 0) == 0)
        return SymbolKind::Script;
    if (symbol.rfind("tsl_RoomCC_", 0) == 0)
        return SymbolKind::RoomCode;
    if (symbol.rfind("tsl_Object_", 0) == 0)
        return SymbolKind::ObjectEvent;
    return SymbolKind::Other;
}

bool Pack_SplitObjectSymbol(std::string_view symbol, std::string* object, std::string* eventKey)
{
    constexpr std::string_view prefix = "tsl_Object_";
    if (symbol.rfind(prefix, 0) != 0)
        return false;
    const std::string_view rest = symbol.substr(prefix.size());
    // The earliest event part wins, since a collision key ends in another object's name that may
    // hold such a part too. "tsl_Object_oBox_Collision_oMy_Step_x" has parts at 4 and later, so it
    // gives "oBox" and "Collision_oMy_Step_x". A part at 0 would mean an empty object name and is
    // ignored.
    size_t best = std::string_view::npos;
    for (const char* part : kEventParts) {
        const size_t at = rest.find(part);
        if (at != std::string_view::npos && at > 0 && (best == std::string_view::npos || at < best))
            best = at;
    }
    if (best == std::string_view::npos)
        return false;
    *object = std::string(rest.substr(0, best));
    *eventKey = std::string(rest.substr(best + 1));
    return true;
}

bool Pack_SplitRoomCodeSymbol(std::string_view symbol, std::string* room, int32_t* n, bool* preCreate)
{
    constexpr std::string_view prefix = "tsl_RoomCC_";
    if (symbol.rfind(prefix, 0) != 0)
        return false;
    // Cuts from the right because a room name may itself contain underscores:
    // "rm_hall_12_PreCreate" gives PreCreate, then 12, then "rm_hall".
    std::string_view rest = symbol.substr(prefix.size());
    const size_t kindAt = rest.rfind('_');
    if (kindAt == std::string_view::npos)
        return false;
    const std::string_view kind = rest.substr(kindAt + 1);
    if (kind != "PreCreate" && kind != "Create")
        return false;
    *preCreate = kind == "PreCreate";
    rest = rest.substr(0, kindAt);
    const size_t numberAt = rest.rfind('_');
    if (numberAt == std::string_view::npos || numberAt == 0 || numberAt + 1 >= rest.size())
        return false;
    const std::string_view digits = rest.substr(numberAt + 1);
    // At most six digits keep the value at 999999 or below, so stoi cannot overflow; the test
    // above has ruled out an empty number.
    if (digits.find_first_not_of("0123456789") != std::string_view::npos || digits.size() > 6)
        return false;
    *n = std::stoi(std::string(digits));
    *room = std::string(rest.substr(0, numberAt));
    return true;
}

} // namespace datafile::pack
