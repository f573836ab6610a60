// The compiled game's tables as text: the script table's rows (code entry n = row n) and the game's string
// constants, from the same X-macro lists the game is built from (game/link/ScriptTable.inc, Strings.inc). The
// packer keeps number and text only; it links no game code.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace datafile::pack {

struct ScriptRow {
    int32_t row;
    std::string symbol;
};

struct GameString {
    int32_t number;
    std::string function;
    std::string text;
};

const std::vector<ScriptRow>& Pack_ScriptRows();
// The row of a symbol, -1 when none.
int32_t Pack_FindRow(std::string_view symbol);
const std::vector<GameString>& Pack_GameStrings();

// Symbol kinds by prefix.
enum class SymbolKind { GlobalScript, Script, RoomCode, ObjectEvent, Other };
SymbolKind Pack_SymbolKind(std::string_view symbol);

// "tsl_Object_<object>_<Event>_<subtype or object>": the object and the event key; false for another form.
bool Pack_SplitObjectSymbol(std::string_view symbol, std::string* object, std::string* eventKey);
// "tsl_RoomCC_<room>_<n>_<PreCreate or Create>": the room, n and whether it is pre-create code.
bool Pack_SplitRoomCodeSymbol(std::string_view symbol, std::string* room, int32_t* n, bool* preCreate);

} // namespace datafile::pack
