// objects.toml, sprites.toml, tilesets.toml, fonts.toml, shaders.toml and paths.toml.
#include "Pack_Parse.h"
#include "datafile/Chunk_SHDR.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace datafile::pack {

namespace {

// Event keys: the event part of a symbol, <Event>_<subtype>, and the event type each names.
struct EventKind {
    // Compared whole and case-sensitively with the text before the first underscore of a key, so a
    // prefix that itself held an underscore could not match.
    const char* prefix;
    int32_t type;
    int32_t maxSubtype; // -1: the subtype is an object name (collision)
};

// The type numbers have holes (5, 10, 11 and 13 are absent), so the type is stored in the row and
// must not be derived from the row's position. ParseObject also builds its example keys from these
// rows, so a new row reaches the hints as well.
const EventKind kEventKinds[] = {
    {"Create", 0, 0},   {"Destroy", 1, 0}, {"Alarm", 2, 11}, {"Step", 3, 2},     {"Collision", 4, -1},
    {"Mouse", 6, 255},  {"Other", 7, 255}, {"Draw", 8, 255}, {"KeyPress", 9, 255}, {"CleanUp", 12, 0},
    {"PreCreate", 14, 0},
};

// Splits the key at its first underscore and looks the left part up in kEventKinds. "Alarm_11"
// gives type 2 and subtype 11; "Alarm_12" fails because that row stops at 11. A false return may
// come after out.type or other fields were written, so the caller must drop the event.
bool ParseEventKey(const std::string& key, ObjectEventSource& out)
{
    const size_t cut = key.find('_');
    if (cut == std::string::npos)
        return false;
    // Cutting at the first underscore lets object names hold underscores: "Collision_obj_wall"
    // splits into "Collision" and "obj_wall".
    const std::string prefix = key.substr(0, cut), rest = key.substr(cut + 1);
    for (const EventKind& kind : kEventKinds) {
        if (prefix != kind.prefix)
            continue;
        out.type = kind.type;
        // For a collision the rest is kept as a name; whether such an object exists is not tested
        // here.
        if (kind.maxSubtype < 0) {
            out.collisionObject.name = rest;
            return !rest.empty();
        }
        // At most three characters, all digits, so std::stoi sees no more than 999 and cannot
        // throw. Signs, spaces and an empty subtype are refused here too.
        if (rest.empty() || rest.size() > 3 || rest.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out.subtype = std::stoi(rest);
        return out.subtype <= kind.maxSubtype;
    }
    return false;
}

// A bad event is reported and skipped while the loop goes on, so one run can show several mistakes
// in the same object. toml++ keeps a table sorted by key, so object.events comes out in text
// order, with Alarm_10 before Alarm_2, and not in file order.
void ParseObject(TableReader& reader, ObjectSource& object)
{
    reader.Ref("parent", object.parent);
    reader.Ref("sprite", object.sprite);
    reader.Ref("mask", object.mask);
    reader.Bool("visible", object.visible);
    reader.Bool("persistent", object.persistent);
    reader.Bool("solid", object.solid);
    reader.Int("depth", object.depth);
    const toml::table* events = reader.SubTable("events");
    if (!events)
        return;
    for (const auto& [key, node] : *events) {
        ObjectEventSource event;
        event.key = std::string(key.str());
        // The position of the key, because the key is what may be wrong here; faults in the value
        // are reported at the value's own position further down.
        event.where = Pack_WhereOf(key.source());
        if (!ParseEventKey(event.key, event)) {
            std::vector<std::string> examples;
            for (const EventKind& kind : kEventKinds)
                examples.push_back(std::string(kind.prefix) + (kind.maxSubtype < 0 ? "_obj_player" : "_0"));
            reader.Error(event.where, "\"" + event.key + "\" is not an event key" +
                                          Pack_DidYouMean(event.key, examples));
            continue;
        }
        event.collisionObject.where = event.where;
        const auto symbol = node.value_exact<std::string>();
        // value_exact converts nothing, so a number or a boolean is refused and not turned into
        // text.
        if (!symbol) {
            reader.Error(Pack_WhereOf(node), "event \"" + event.key + "\" must name a symbol or \"none\"");
            continue;
        }
        // "none" sets the flag and leaves the symbol's name empty, so code that uses the event has
        // to look at the flag before the name.
        event.none = *symbol == "none";
        event.symbol = {event.none ? std::string() : *symbol, Pack_WhereOf(node), -1};
        object.events.push_back(event);
    }
}

void ParseSprite(TableReader& reader, SpriteSource& sprite)
{
    // The comparison runs only after the array was read, so it does not judge numbers that did not
    // come from the file.
    if (reader.IntArray("size", sprite.size, TableReader::Required) && (sprite.size[0] < 1 || sprite.size[1] < 1))
        reader.Error(reader.At("size"), "sprite size must be at least 1 x 1");
    reader.IntArray("origin", sprite.origin);
    reader.Int("frames", sprite.frames, TableReader::Optional, 1, 1024);
    reader.Number("fps", sprite.fps, TableReader::Optional, 0, 1000);
    int32_t mask = 0;
    // Word yields the position in the list and the cast turns it straight into a MaskKind, so the
    // words must stay in the order of the enumerators. If no word is read, the mask the sprite
    // started with stays.
    if (reader.Word("mask", mask, {"rect", "ellipse", "diamond", "precise", "precise_per_frame"}))
        sprite.mask = MaskKind(mask);
    // The key takes two forms, an array of numbers or a word. Has must come first, because get
    // returns null for an absent key.
    if (reader.Has("bbox") && reader.Table().get("bbox")->is_array()) {
        // The kind changes only once the numbers are in, so Manual is not set without a box that
        // was read.
        if (reader.IntArray("bbox", sprite.manualBox))
            sprite.bbox = BBoxKind::Manual;
    } else {
        int32_t bbox = 0;
        if (reader.Word("bbox", bbox, {"auto", "full"}))
            sprite.bbox = BBoxKind(bbox);
    }
    reader.Text("gen", sprite.gen);
    sprite.genWhere = reader.At("gen");
    reader.Text("png", sprite.png);
    // The two tests agree both when neither key is given and when both are, so one comparison
    // catches both mistakes.
    if (sprite.gen.empty() == sprite.png.empty())
        reader.Error(reader.Here(), "a sprite names either a painter (gen) or a picture (png)");
    reader.ParamTable("params", sprite.params);
}

void ParseTileset(TableReader& reader, TilesetSource& tileset)
{
    if (reader.IntArray("tile", tileset.tile, TableReader::Required) && (tileset.tile[0] < 1 || tileset.tile[1] < 1))
        reader.Error(reader.At("tile"), "tile size must be at least 1 x 1");
    reader.Int("border", tileset.border, TableReader::Optional, 0, 16);
    reader.Texts("tiles", tileset.tiles, TableReader::Required);
    reader.Text("gen", tileset.gen, TableReader::Required);
    tileset.genWhere = reader.At("gen");
    reader.Ref("collision_sprite", tileset.collisionSprite);
    reader.ParamTable("params", tileset.params);
}

void ParseFont(TableReader& reader, FontSource& font)
{
    reader.Text("file", font.file, TableReader::Required);
    font.fileWhere = reader.At("file");
    reader.Int("size", font.size, TableReader::Required, 1, 256);
    if (const toml::array* ranges = reader.Array("ranges", TableReader::Required)) {
        for (const toml::node& node : *ranges) {
            const auto range = Pack_IntPair(node);
            // The bounds are checked before the casts. [32, 126] passes, [126, 32] fails because
            // it ends before it starts, and [0, 31] fails because 0 is below the first allowed
            // code point. A bad pair is skipped and the good ones are kept.
            if (!range || (*range)[0] < 1 || (*range)[1] < (*range)[0] || (*range)[1] > 0xFFFF) {
                reader.Error(Pack_WhereOf(node), "each range is [first, last] code points from 1 to 65535");
                continue;
            }
            font.ranges.emplace_back(uint32_t((*range)[0]), uint32_t((*range)[1]));
        }
    }
    int32_t cover = 0;
    if (reader.Word("cover", cover, {"none", "strings"}))
        font.coverStrings = cover == 1;
}

// The text of a GLSL file beside the sources; empty after reporting a missing file or a wrong first line.
std::string ReadShaderText(TableReader& reader, const std::string& folder, const std::string& file, const Where& where)
{
    // Binary mode keeps the line endings as they are stored, also on platforms that would
    // translate them.
    std::ifstream in(folder + "/" + file, std::ios::binary);
    if (!in) {
        reader.Error(where, "shader file \"" + file + "\" is missing");
        return {};
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test. A blank line or a comment ahead of the directive fails it, and so does an empty
    // file.
    if (body.rfind("#version 330 core", 0) != 0) {
        reader.Error(where, "shader file \"" + file + "\" does not start with \"#version 330 core\"");
        return {};
    }
    return body;
}

void ParsePath(TableReader& reader, PathSource& path)
{
    reader.Bool("smooth", path.smooth);
    reader.Bool("closed", path.closed);
    reader.Int("precision", path.precision, TableReader::Optional, 1, 8);
    const toml::array* points = reader.Array("points");
    if (!points)
        return;
    for (const toml::node& node : *points) {
        const toml::array* point = node.as_array();
        std::array<double, 3> values{};
        bool good = point && point->size() == 3;
        for (size_t i = 0; good && i < 3; ++i) {
            const toml::node* element = point->get(i);
            // Integers and floats are separate TOML types and value_exact does not convert, so
            // both are tried. [10, 20.5, 100] is stored as 10.0, 20.5 and 100.0.
            if (const auto integer = element->value_exact<int64_t>())
                values[i] = double(*integer);
            else if (const auto number = element->value_exact<double>())
                values[i] = *number;
            else
                good = false;
        }
        if (!good)
            reader.Error(Pack_WhereOf(node), "each path point is [x, y, speed]");
        else
            path.points.push_back(values);
    }
}

} // namespace

void Pack_ParseObjects(Diagnostics& diagnostics, const std::string& path, Sources& out)
{
    // This pointer owns the table the reader works on, so it has to live until the list has been
    // parsed. The other loaders follow the same pattern.
    const std::unique_ptr<toml::table> root = Pack_LoadToml(diagnostics, path);
    if (!root)
        return;
    TableReader reader(diagnostics, *root, "");
    Pack_ParseAssetList<ObjectSource>(reader, "object", "object", out.objects, ParseObject);
}

void Pack_ParseSprites(Diagnostics& diagnostics, const std::string& path, Sources& out)
{
    const std::unique_ptr<toml::table> root = Pack_LoadToml(diagnostics, path);
    if (!root)
        return;
    TableReader reader(diagnostics, *root, "");
    // The palette goes along for colours named in a sprite, so Pack_ParsePalette has to run before
    // this.
    Pack_ParseAssetList<SpriteSource>(reader, "sprite", "sprite", out.sprites, ParseSprite, &out.palette);
}

void Pack_ParseTilesets(Diagnostics& diagnostics, const std::string& path, Sources& out)
{
    const std::unique_ptr<toml::table> root = Pack_LoadToml(diagnostics, path);
    if (!root)
        return;
    TableReader reader(diagnostics, *root, "");
    Pack_ParseAssetList<TilesetSource>(reader, "tileset", "tileset", out.tilesets, ParseTileset, &out.palette);
}

void Pack_ParseFonts(Diagnostics& diagnostics, const std::string& path, Sources& out)
{
    const std::unique_ptr<toml::table> root = Pack_LoadToml(diagnostics, path);
    if (!root)
        return;
    TableReader reader(diagnostics, *root, "");
    Pack_ParseAssetList<FontSource>(reader, "font", "font", out.fonts, ParseFont);
}

void Pack_ParseShaders(Diagnostics& diagnostics, const std::string& path, Sources& out)
{
    const std::unique_ptr<toml::table> root = Pack_LoadToml(diagnostics, path);
    if (!root)
        return;
    TableReader reader(diagnostics, *root, "");
    // Shader files are looked up in out.folder and not beside path, so the caller must have set it
    // already; Pack_ParseSources does that first.
    const std::string folder = out.folder;
    Pack_ParseAssetList<ShaderSource>(reader, "shader", "shader", out.shaders, [&](TableReader& r, ShaderSource& s) {
        if (r.Text("vertex", s.vertexPath, TableReader::Required)) {
            s.vertexWhere = r.At("vertex");
            s.vertex = ReadShaderText(r, folder, s.vertexPath, s.vertexWhere);
        }
        if (r.Text("fragment", s.fragmentPath, TableReader::Required)) {
            s.fragmentWhere = r.At("fragment");
            s.fragment = ReadShaderText(r, folder, s.fragmentPath, s.fragmentWhere);
        }
        if (!r.Texts("attributes", s.attributes, TableReader::Required))
            return;
        // The runner reads attribute names as semantics: only the names the GL layer's shaders use.
        const std::vector<std::string> known = {kShaderAttributePosition, kShaderAttributeColour,
                                                kShaderAttributeTexCoord, kShaderAttributeNormal};
        // The first read stored the bare names; this one pairs them with their positions, so the
        // error points at the wrong element and not at the whole array. An unknown name is
        // reported but stays in s.attributes.
        for (const NameRef& attribute : Pack_ReadNameRefs(r, "attributes")) {
            if (std::find(known.begin(), known.end(), attribute.name) == known.end())
                r.Error(attribute.where, "attribute \"" + attribute.name + "\" is not a vertex input of the runner" +
                                             Pack_DidYouMean(attribute.name, known));
        }
    });
}

void Pack_ParsePaths(Diagnostics& diagnostics, const std::string& path, Sources& out)
{
    const std::unique_ptr<toml::table> root = Pack_LoadToml(diagnostics, path);
    if (!root)
        return;
    TableReader reader(diagnostics, *root, "");
    Pack_ParseAssetList<PathSource>(reader, "path", "path", out.paths, ParsePath);
}

} // namespace datafile::pack
