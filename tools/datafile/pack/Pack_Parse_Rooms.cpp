// rooms/NN_name.toml: one room, its plan of 16-pixel cells and its layers.
#include "Pack_Parse.h"

#include <filesystem>

namespace datafile::pack {

namespace {

// ParseLayer casts the number that Word yields for one of these words straight to LayerKind, so
// the order here has to follow the order of that enum.
const std::vector<std::string> kLayerKinds = {"background", "tiles", "instances", "assets"};

// Empty lines vanish, so the result holds only rows with cells in them: "ab\r\n\ncd" gives "ab"
// and "cd". An empty text gives no rows.
std::vector<std::string> SplitPlan(const std::string& text)
{
    std::vector<std::string> rows;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        // A last row without a newline runs to the end of the text. begin then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos)
            end = text.size();
        std::string row = text.substr(begin, end - begin);
        // With Windows line ends the '\r' would otherwise count as a cell and make the row one too
        // wide for CheckPlan.
        if (!row.empty() && row.back() == '\r')
            row.pop_back();
        if (!row.empty())
            rows.push_back(row);
        begin = end + 1;
    }
    return rows;
}

void ParseInstance(TableReader& r, InstanceSource& instance)
{
    instance.where = r.Here();
    r.Ref("obj", instance.object, TableReader::Required);
    r.Number("x", instance.x, TableReader::Required);
    r.Number("y", instance.y, TableReader::Required);
    r.Number("angle", instance.angle);
    r.NumberArray("scale", instance.scale);
    r.Colour("colour", instance.colour);
    // A written alpha replaces the top byte of the colour, so it has to be read after "colour".
    // Adding 0.5 rounds to the nearest step: alpha 0.5 gives 127.5 + 0.5 = 128, and alpha 1 gives
    // 255.5, cut to 255, which still fits the byte.
    if (r.Number("alpha", instance.alpha, TableReader::Optional, 0, 1))
        instance.colour = (instance.colour & 0xFFFFFF) | uint32_t(instance.alpha * 255.0 + 0.5) << 24;
    r.Int("image_index", instance.imageIndex, TableReader::Optional, 0, 1 << 20);
    r.Number("image_speed", instance.imageSpeed);
    // One SymbolRef serves both keys and is copied only after a successful read, so a missing
    // "create" does not pick up the symbol of "pre_create".
    SymbolRef symbol;
    if (r.Symbol("pre_create", symbol))
        instance.preCreate = symbol;
    if (r.Symbol("create", symbol))
        instance.create = symbol;
}

// The keys shared by all layers come first, because the kind they set decides which further keys
// are read. A layer fills only the fields of its own kind, and ResolveRooms counts on the other
// lists being empty.
void ParseLayer(TableReader& r, LayerSource& layer, const std::map<std::string, uint32_t>& palette)
{
    layer.where = r.Here();
    r.Text("name", layer.name, TableReader::Required);
    // From here on errors carry the layer's name. The readers for instances, sprites and particles
    // build their context from this one, so it must be set before the switch.
    r.SetContext(r.Context() + " \"" + layer.name + "\"");
    int32_t kind = 0;
    // If Word returns false, the layer keeps the kind it was constructed with, and the switch
    // reads the keys of that kind.
    if (r.Word("kind", kind, kLayerKinds, TableReader::Required))
        layer.kind = LayerKind(kind);
    r.Int("depth", layer.depth, TableReader::Required);
    r.Bool("visible", layer.visible);
    switch (layer.kind) {
    case LayerKind::Background: {
        layer.hasColour = r.Colour("colour", layer.colour);
        r.Ref("sprite", layer.sprite);
        std::vector<int32_t> tile;
        // The bounds 2, 2 ask for exactly two numbers, which the two subscripts need. Nonzero
        // means true: [1, 0] gives {true, false}.
        if (r.Ints("tile", tile, 2, 2))
            layer.tile = {tile[0] != 0, tile[1] != 0};
        r.Bool("stretch", layer.stretch);
        break;
    }
    case LayerKind::Tiles:
        r.Ref("tileset", layer.tileset, TableReader::Required);
        if (const toml::table* legend = r.SubTable("legend", TableReader::Required)) {
            layer.legendWhere = Pack_WhereOf(*legend);
            for (const auto& [key, node] : *legend) {
                const auto tile = node.value_exact<std::string>();
                // The size is counted in bytes, so a character that takes several bytes in UTF-8
                // is refused. That fits PlanCells, which compares the plan one char at a time. A
                // bad entry is reported and skipped, and the others are still read.
                if (key.str().size() != 1 || !tile) {
                    r.Error(Pack_WhereOf(key.source()), "each legend entry maps one plan character to a tile name");
                    continue;
                }
                layer.legend[key.str()[0]] = *tile;
            }
        }
        break;
    case LayerKind::Instances:
        for (const toml::table* table : r.Tables("instances")) {
            TableReader i(r.Report(), *table, r.Context() + " instance", &palette);
            InstanceSource instance;
            ParseInstance(i, instance);
            layer.instances.push_back(instance);
        }
        break;
    case LayerKind::Assets:
        for (const toml::table* table : r.Tables("sprites")) {
            TableReader s(r.Report(), *table, r.Context() + " sprite", &palette);
            AssetSpriteSource sprite;
            sprite.where = s.Here();
            s.Ref("sprite", sprite.sprite, TableReader::Required);
            s.Number("x", sprite.x, TableReader::Required);
            s.Number("y", sprite.y, TableReader::Required);
            s.Number("angle", sprite.angle);
            s.NumberArray("scale", sprite.scale);
            s.Colour("colour", sprite.colour);
            layer.sprites.push_back(sprite);
        }
        for (const toml::table* table : r.Tables("particles")) {
            // Unlike the sprite reader above, this one needs no palette, since no colour is read
            // from the table.
            TableReader p(r.Report(), *table, r.Context() + " particle system");
            AssetParticleSource particles;
            particles.where = p.Here();
            p.Ref("system", particles.system, TableReader::Required);
            p.Number("x", particles.x, TableReader::Required);
            p.Number("y", particles.y, TableReader::Required);
            layer.particles.push_back(particles);
        }
        // These are still bare names; ResolveRooms turns them into indices.
        layer.sequences = Pack_ReadNameRefs(r, "sequences");
        break;
    }
}

} // namespace

// Adds one room to out.rooms per call, or none if the file does not load. The game settings and
// the palette in out must be filled before, because the room takes its defaults and colours from
// them. Errors in single keys do not stop the room from being added, so later checks can still
// report on it.
void Pack_ParseRoom(Diagnostics& diagnostics, const std::string& path, Sources& out)
{
    const std::unique_ptr<toml::table> root = Pack_LoadToml(diagnostics, path);
    if (!root)
        return;
    RoomSource room;
    room.file = path;
    // The game's values go in first so that the "speed" and "persistent" keys further down can
    // override them.
    room.speed = out.game.roomSpeed;
    room.persistent = out.game.roomPersistent;
    room.views = out.game.views;
    TableReader reader(diagnostics, *root, "room", &out.palette);
    room.where = reader.Here();
    reader.Int("index", room.index, TableReader::Required, 0, 1 << 16);
    reader.Text("name", room.name, TableReader::Required);
    reader.SetContext("room " + room.name);
    const std::string file = std::filesystem::path(path).filename().string();
    // Indices below 10 get a leading zero: index 3 and name "hall" make "03_hall.toml", index 12
    // makes "12_hall.toml".
    const std::string expected = (room.index < 10 ? "0" : "") + std::to_string(room.index) + "_" + room.name + ".toml";
    if (file != expected)
        reader.Error(reader.Here(), "the file of room " + std::to_string(room.index) + " (" + room.name +
                                        ") is named \"" + expected + "\"");
    if (reader.IntArray("size", room.size, TableReader::Required) && (room.size[0] < 1 || room.size[1] < 1))
        reader.Error(reader.At("size"), "a room is at least 1 x 1 pixels");
    reader.Int("speed", room.speed, TableReader::Optional, 1, 1000);
    reader.Bool("persistent", room.persistent);
    std::string plan;
    if (reader.Text("plan", plan)) {
        // A room without a plan keeps an empty list, which CheckPlan accepts and ResolveRooms
        // reports only for tile layers.
        room.plan = SplitPlan(plan);
        room.planWhere = reader.At("plan");
    }
    for (const toml::table* table : reader.Tables("layer")) {
        TableReader layer(diagnostics, *table, "room " + room.name + " layer", &out.palette);
        LayerSource source;
        ParseLayer(layer, source, out.palette);
        room.layers.push_back(std::move(source));
    }
    reader.Finish();
    out.rooms.push_back(std::move(room));
}

} // namespace datafile::pack
