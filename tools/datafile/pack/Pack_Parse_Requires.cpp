// requires.toml: the compiled game's side of the contract, in checkable form.
#include "Pack_Parse.h"

#include <functional>

namespace datafile::pack {

namespace {

// Fills one rule from its table and tests only its form; the names are stored with their positions
// and not looked up. After an error it reads on, so the remaining keys of the same rule are
// checked as well.
void ParseRule(TableReader& r, ContractRule& rule)
{
    rule.where = r.Here();
    rule.ifObject = Pack_ReadNameRefs(r, "if_object");
    // An absent key, an unreadable list and an empty list all end here, since each leaves ifObject
    // empty.
    if (rule.ifObject.empty())
        r.Error(r.Here(), "a rule names the objects it is about (if_object)");
    rule.exclude = Pack_ReadNameRefs(r, "exclude");
    rule.when = Pack_ReadNameRefs(r, "when");
    rule.needs = Pack_ReadNameRefs(r, "needs");
    rule.needsAny = Pack_ReadNameRefs(r, "needs_any");
    rule.after = Pack_ReadNameRefs(r, "after");
    rule.before = Pack_ReadNameRefs(r, "before");
    if (const toml::table* counts = r.SubTable("counts")) {
        for (const auto& [name, node] : *counts) {
            const auto n = node.value_exact<int64_t>();
            // Zero is a valid count. A negative number, a text or a float such as 1.0 is reported
            // and that one entry skipped.
            if (!n || *n < 0) {
                r.Error(Pack_WhereOf(node), "each count is a whole number of instances");
                continue;
            }
            // The name takes the position of the key, while the error above uses that of the
            // value, so a message can point at whichever half is wrong.
            rule.counts.push_back({{std::string(name.str()), Pack_WhereOf(name.source()), -1}, int32_t(*n)});
        }
    }
    for (const toml::table* table : r.Tables("layers")) {
        TableReader l(r.Report(), *table, "rule layer");
        LayerRequirement layer;
        l.Text("name", layer.name, TableReader::Required);
        int32_t kind = 0;
        // The position of the word is cast to LayerKind, so this list must follow the order of the
        // enumerators. Without a word the layer keeps its initial kind.
        if (l.Word("kind", kind, {"background", "tiles", "instances", "assets"}))
            layer.kind = LayerKind(kind);
        l.Int("cell", layer.cell, TableReader::Optional, 0, 1024);
        l.Bool("covers", layer.covers);
        rule.layers.push_back(layer);
    }
    r.Bool("exactly_one", rule.exactlyOne);
    r.Bool("pre_create", rule.preCreate);
    r.Bool("never", rule.never);
    r.Bool("dev_only", rule.devOnly);
    if (const toml::table* tiles = r.SubTable("on_tiles")) {
        TableReader t(r.Report(), *tiles, "rule on_tiles");
        t.Text("layer", rule.onTilesLayer, TableReader::Required);
        t.Texts("tiles", rule.onTiles, TableReader::Required);
    }
    // The layer and the exits belong to the nested table, so both are read through its own reader
    // and not through the rule's.
    if (const toml::table* enclosed = r.SubTable("enclosed")) {
        TableReader e(r.Report(), *enclosed, "rule enclosed");
        e.Text("layer", rule.enclosedLayer, TableReader::Required);
        rule.exits = Pack_ReadNameRefs(e, "exits");
    }
    int32_t severity = 0;
    // Position 1 is "warning"; a rule without this key keeps its initial severity.
    if (r.Word("severity", severity, {"error", "warning"}))
        rule.warning = severity == 1;
    r.Text("why", rule.why);
}

} // namespace

// Turns the file into out.contract and compares nothing with the assets read earlier. Sprites,
// rules and shaders become lists of records, and the three name-to-text tables share one helper.
void Pack_ParseRequires(Diagnostics& diagnostics, const std::string& path, Sources& out)
{
    const std::unique_ptr<toml::table> root = Pack_LoadToml(diagnostics, path);
    if (!root)
        return;
    RequiresSource& req = out.contract;
    TableReader reader(diagnostics, *root, "requires");
    req.where = reader.Here();
    for (const toml::table* table : reader.Tables("sprites")) {
        TableReader s(diagnostics, *table, "required sprite");
        SpriteRequirement sprite;
        sprite.where = s.Here();
        s.Int("index", sprite.index, TableReader::Required, 0, 1 << 20);
        s.Text("name", sprite.name);
        s.Int("min_frames", sprite.minFrames, TableReader::Optional, 1, 1024);
        // One buffer serves both size and origin. It is copied out only when the read just before
        // it succeeded, so a sprite without an origin does not inherit its size as one.
        std::array<int32_t, 2> pair{};
        if (s.IntArray("size", pair))
            sprite.size = pair;
        if (s.IntArray("origin", pair))
            sprite.origin = pair;
        req.sprites.push_back(sprite);
    }
    if (const toml::table* sounds = reader.SubTable("sounds")) {
        TableReader s(diagnostics, *sounds, "required sounds");
        Pack_ReadIndexList(s, "named", req.soundsNamed);
        Pack_ReadIndexList(s, "loop", req.soundsLoop);
    }
    if (const toml::table* rooms = reader.SubTable("rooms")) {
        TableReader r(diagnostics, *rooms, "required rooms");
        r.Int("count", req.roomCount, TableReader::Required, 0, 1 << 16);
        // Keeps the position of the count, so that a mismatch found later can be reported at this
        // line of the file.
        req.roomsWhere = r.At("count");
    }
    Pack_ReadIndexList(reader, "fonts", req.fonts);
    Pack_ReadIndexList(reader, "sequences", req.sequences);
    Pack_ReadIndexList(reader, "particle_systems", req.particleSystems);
    using AddPair = std::function<void(const std::string&, const Where&, const std::string&, const Where&)>;
    // Walks a table of name = "text" entries and hands each name and text, with their positions,
    // to the callback. An absent table adds nothing, and a value that is not a string is reported
    // and skipped. toml++ iterates by key, so the entries arrive in text order.
    const auto pairs = [&](std::string_view key, const AddPair& add) {
        const toml::table* table = reader.SubTable(key);
        if (!table)
            return;
        for (const auto& [name, node] : *table) {
            const auto value = node.value_exact<std::string>();
            if (!value) {
                diagnostics.Error(Pack_WhereOf(node), "requires." + std::string(key) + " maps names to texts");
                continue;
            }
            add(std::string(name.str()), Pack_WhereOf(name.source()), *value, Pack_WhereOf(node));
        }
    };
    // The key is the child and the value its parent, so obj_a = "obj_b" records obj_b as the
    // parent of obj_a. A child can therefore have just one.
    pairs("parents", [&](const std::string& child, const Where& at, const std::string& parent, const Where& pat) {
        req.parents.push_back({{child, at, -1}, {parent, pat, -1}});
    });
    // The flags are kept as the text in the file; they are not split or checked here, and the
    // position of the value is dropped.
    pairs("flags", [&](const std::string& object, const Where& at, const std::string& flags, const Where&) {
        req.flags.push_back({{object, at, -1}, flags});
    });
    pairs("room_code", [&](const std::string& symbol, const Where& at, const std::string& object, const Where& oat) {
        req.roomCode.push_back({{symbol, at, -1}, {object, oat, -1}});
    });
    if (const toml::table* shaders = reader.SubTable("shaders")) {
        for (const auto& [key, node] : *shaders) {
            ShaderRequirement shader;
            shader.where = Pack_WhereOf(key.source());
            const std::string text(key.str());
            // TOML keys are text even when they look like numbers, so the index has to be checked
            // by hand. Only digits are accepted, which shuts out signs and names, and the value
            // must be a table before as_table is dereferenced below.
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || !node.is_table()) {
                diagnostics.Error(shader.where, "requires.shaders maps shader indices to {uniforms, samplers}");
                continue;
            }
            shader.index = std::stoi(text);
            TableReader s(diagnostics, *node.as_table(), "required shader " + text);
            s.Texts("uniforms", shader.uniforms);
            s.Texts("samplers", shader.samplers);
            req.shaders.push_back(shader);
        }
    }
    // Rules are appended in file order, including those for which ParseRule reported an error.
    for (const toml::table* table : reader.Tables("rule")) {
        TableReader r(diagnostics, *table, "rule");
        ContractRule rule;
        ParseRule(r, rule);
        req.rules.push_back(std::move(rule));
    }
}

} // namespace datafile::pack
