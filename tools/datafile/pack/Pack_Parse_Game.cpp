// The folder walk, and the game-wide files: palette.toml, game.toml, scripts.toml.
#include "Pack_Parse.h"

#include <algorithm>
#include <filesystem>

namespace datafile::pack {

namespace {

// Lists the names, without the folder, of the entries directly in "rooms"; subfolders are not
// searched. The extension must match exactly, so "a.TOML" is passed over.
std::vector<std::string> RoomFiles(Diagnostics& diagnostics, const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    const std::filesystem::path rooms = std::filesystem::path(folder) / "rooms";
    // With the error_code argument a folder that cannot be opened does not throw. The loop then
    // runs zero times, the error is reported after it and the list comes back empty.
    for (const auto& entry : std::filesystem::directory_iterator(rooms, error)) {
        if (entry.path().extension() == ".toml")
            files.push_back(entry.path().filename().string());
    }
    if (error)
        diagnostics.Error({rooms.string(), 0, 0}, "cannot list the rooms: " + error.message());
    // Directory order is unspecified, so sorting gives the same reading and message order on each
    // run. It is text order: "room10.toml" comes before "room2.toml".
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// Reads the list twice: Texts checks it and yields the strings, then the raw array supplies the
// position of each element. An empty result can mean an absent key, a failed read or an empty
// list, so a caller that cares has to test for it, as ParseRule does.
std::vector<NameRef> Pack_ReadNameRefs(TableReader& reader, std::string_view key, TableReader::Need need)
{
    std::vector<NameRef> refs;
    std::vector<std::string> names;
    if (!reader.Texts(key, names, need))
        return refs;
    // Dereferences without a test, which relies on Texts returning true only when the key holds an
    // array.
    const toml::array* array = reader.Table().get(key)->as_array();
    // Name and node are matched by index, so Texts has to keep one string for each element, in
    // order.
    for (size_t i = 0; i < names.size(); ++i)
        refs.push_back({names[i], Pack_WhereOf(*array->get(i)), -1});
    return refs;
}

void Pack_ParseSources(Diagnostics& diagnostics, const std::string& folder, Sources& out)
{
    // Must come before the loaders run, because Pack_ParseShaders reads this field to find the
    // shader files.
    out.folder = folder;
    const auto file = [&](const char* name) { return folder + "/" + name; };
    // The palette first: every other file may name its colours.
    Pack_ParsePalette(diagnostics, file("palette.toml"), out);
    Pack_ParseGame(diagnostics, file("game.toml"), out);
    Pack_ParseObjects(diagnostics, file("objects.toml"), out);
    Pack_ParseSprites(diagnostics, file("sprites.toml"), out);
    Pack_ParseTilesets(diagnostics, file("tilesets.toml"), out);
    Pack_ParseFonts(diagnostics, file("fonts.toml"), out);
    Pack_ParseShaders(diagnostics, file("shaders.toml"), out);
    Pack_ParseSounds(diagnostics, file("sounds.toml"), out);
    Pack_ParseParticles(diagnostics, file("particles.toml"), out);
    Pack_ParseSequences(diagnostics, file("sequences.toml"), out);
    Pack_ParsePaths(diagnostics, file("paths.toml"), out);
    Pack_ParseScripts(diagnostics, file("scripts.toml"), out);
    bool everyRoomRead = true;
    for (const std::string& room : RoomFiles(diagnostics, folder)) {
        // Pack_ParseRoom returns nothing, so success is judged by whether the list grew. One room
        // that adds nothing turns the flag false for good.
        const size_t before = out.rooms.size();
        Pack_ParseRoom(diagnostics, folder + "/rooms/" + room, out);
        everyRoomRead &= out.rooms.size() > before;
    }
    // Files arrive in name order, so they are put in index order before the check. A stable sort
    // keeps rooms with equal indices in name order, which makes the messages repeatable.
    std::stable_sort(out.rooms.begin(), out.rooms.end(),
                     [](const RoomSource& a, const RoomSource& b) { return a.index < b.index; });
    // A room file that could not be read leaves a gap already reported: its followers are not at fault.
    for (size_t i = 0; everyRoomRead && i < out.rooms.size(); ++i) {
        // After sorting, room i must have index i. Indices 0, 1, 3 fail at position 2, which
        // expects 2; indices 0, 1, 1, 2 fail at positions 2 and 3, because a repeat shifts what
        // follows it.
        if (out.rooms[i].index != int32_t(i))
            diagnostics.Error(out.rooms[i].where, "room index " + std::to_string(out.rooms[i].index) +
                                                      " leaves a gap or repeats (expected " + std::to_string(i) + ")");
    }
    Pack_ParseRequires(diagnostics, file("requires.toml"), out);
}

void Pack_ParsePalette(Diagnostics& diagnostics, const std::string& path, Sources& out)
{
    const std::unique_ptr<toml::table> root = Pack_LoadToml(diagnostics, path);
    if (!root)
        return;
    for (const auto& [key, node] : *root) {
        const auto text = node.value_exact<std::string>();
        // The null palette means that an entry cannot be defined by naming another entry.
        const std::optional<uint32_t> colour = text ? Pack_ParseColour(*text, nullptr) : std::nullopt;
        if (!colour) {
            diagnostics.Error(Pack_WhereOf(node), "palette colour \"" + std::string(key.str()) +
                                                      "\" must be \"#RRGGBB\" or \"#RRGGBBAA\"");
            continue;
        }
        // Reached only by colours that parsed; a bad entry is reported above and its name is not
        // added.
        out.palette[std::string(key.str())] = *colour;
    }
}

namespace {

// Views are appended in file order, so the position of a table decides the position of its view. A
// view is appended even when one of its arrays could not be read, which keeps the later ones in
// place.
void ReadViews(TableReader& reader, std::vector<ViewSource>& out)
{
    for (const toml::table* table : reader.Tables("views")) {
        TableReader view(reader.Report(), *table, reader.Context() + " view");
        ViewSource source;
        view.Bool("visible", source.visible);
        view.IntArray("view", source.view, TableReader::Required);
        view.IntArray("port", source.port, TableReader::Required);
        view.Ref("follow", source.follow);
        out.push_back(source);
    }
}

} // namespace

void Pack_ParseGame(Diagnostics& diagnostics, const std::string& path, Sources& out)
{
    const std::unique_ptr<toml::table> root = Pack_LoadToml(diagnostics, path);
    if (!root)
        return;
    GameSource& game = out.game;
    TableReader reader(diagnostics, *root, "game", &out.palette);
    game.where = reader.Here();
    reader.Text("name", game.name, TableReader::Required);
    reader.Text("display_name", game.displayName, TableReader::Required);
    reader.Int("format", game.format, TableReader::Optional, 15, 17);
    reader.Int("game_speed", game.gameSpeed, TableReader::Optional, 1, 1000);
    reader.IntArray("window", game.window, TableReader::Required);
    // The flags are unsigned but are read through a signed integer, so the range stops at
    // INT32_MAX and the top bit cannot be set from the file. The field is written back only after
    // a successful read.
    int32_t flags = int32_t(game.headerFlags);
    if (reader.Int("header_flags", flags, TableReader::Optional, 0, INT32_MAX))
        game.headerFlags = uint32_t(flags);
    reader.Int("texture_page", game.texturePage, TableReader::Optional, 256, 16384);
    game.roomOrder = Pack_ReadNameRefs(reader, "room_order", TableReader::Required);
    if (const toml::table* options = reader.SubTable("options")) {
        TableReader optionReader(diagnostics, *options, "options");
        game.optionsWhere = optionReader.Here();
        optionReader.Ints("flags", game.optionFlags, 0, 64);
        // The entries are bit numbers and not a mask: [0, 5] names bits 0 and 5, which together
        // make the mask 33. A number outside 0 to 63 is reported but stays in the list.
        for (int32_t bit : game.optionFlags) {
            if (bit < 0 || bit > 63)
                optionReader.Error(optionReader.At("flags"), "option flag " + std::to_string(bit) +
                                                                 " is not a bit of the 64-bit flags word");
        }
    }
    // This table is required, while options and dev may be left out, in which case their fields
    // keep their initial values.
    if (const toml::table* defaults = reader.SubTable("room_defaults", TableReader::Required)) {
        TableReader room(diagnostics, *defaults, "room_defaults", &out.palette);
        room.Int("speed", game.roomSpeed, TableReader::Optional, 1, 1000);
        room.Bool("persistent", game.roomPersistent);
        room.Colour("colour", game.roomColour);
        ReadViews(room, game.views);
    }
    if (const toml::table* dev = reader.SubTable("dev")) {
        TableReader devReader(diagnostics, *dev, "dev");
        devReader.Ref("first_room", game.devFirstRoom);
        game.devLighting = Pack_ReadNameRefs(devReader, "lighting");
        for (const toml::table* table : devReader.Tables("add")) {
            TableReader add(diagnostics, *table, "dev add");
            DevAddition addition;
            addition.where = add.Here();
            add.Ref("object", addition.object, TableReader::Required);
            add.Text("layer", addition.layer, TableReader::Required);
            add.Int("x", addition.x);
            add.Int("y", addition.y);
            int32_t which = 0;
            // Position 0 is "lit", so the comparison below depends on the order of these two
            // words. If the word is missing or unknown, the field keeps its initial value.
            if (add.Word("rooms", which, {"lit", "all"}, TableReader::Required))
                addition.rooms = which == 0 ? "lit" : "all";
            game.devAdd.push_back(addition);
        }
    }
}

void Pack_ParseScripts(Diagnostics& diagnostics, const std::string& path, Sources& out)
{
    const std::unique_ptr<toml::table> root = Pack_LoadToml(diagnostics, path);
    if (!root)
        return;
    TableReader reader(diagnostics, *root, "scripts");
    // Copies name references into symbol references, keeping the position so that a later message
    // can still point at the list element. Both lists are required, though either may fail without
    // stopping the other.
    const auto symbols = [&](std::string_view key, std::vector<SymbolRef>& list) {
        for (const NameRef& ref : Pack_ReadNameRefs(reader, key, TableReader::Required))
            list.push_back({ref.name, ref.where, -1});
    };
    symbols("global_scripts", out.scripts.globalScripts);
    symbols("named_constructors", out.scripts.namedConstructors);
}

} // namespace datafile::pack
