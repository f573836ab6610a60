// requires.toml against the sources: the assets the code names by index, object parents and flags, which instance
// carries which room code, the uniforms the code looks up in the shaders, and the room rules (what a room must hold
// when it holds certain objects, and in which creation order).
#include "Pack_Checks.h"
#include "Pack_CodeTable.h"

#include <algorithm>
#include <set>

namespace datafile::pack {

namespace {

// Adds a plain s for any count but 1, zero included: "0 frames", "1 frame", "2 frames".
std::string Plural(int32_t n, const char* word)
{
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Gives null for a negative index, an index past the end and a slot marked empty, so callers treat
// the three alike. The sign is tested before the cast to size_t, which would turn -1 into a huge
// number. The result points into the vector and is valid as long as the vector is unchanged.
template <class T>
const T* AssetAt(const std::vector<T>& assets, int32_t index)
{
    return index >= 0 && size_t(index) < assets.size() && !assets[size_t(index)].empty ? &assets[size_t(index)]
                                                                                       : nullptr;
}

template <class T>
void RequirePresent(Diagnostics& d, const std::vector<T>& assets, const RequiredIndices& required, const char* kind)
{
    // All errors of one list carry the list's own place, since the indices are plain numbers
    // without a position.
    for (int32_t index : required.indices) {
        if (!AssetAt(assets, index))
            d.Error(required.where, std::string(kind) + " " + std::to_string(index) +
                                        " is missing or empty; the code uses it");
    }
}

void CheckSprites(Diagnostics& d, const Sources& s)
{
    for (const SpriteRequirement& req : s.contract.sprites) {
        const SpriteSource* sprite = AssetAt(s.sprites, req.index);
        const std::string head = "sprite " + std::to_string(req.index);
        if (!sprite) {
            d.Error(req.where, head + " is missing or empty; the code uses it");
            continue;
        }
        const std::string named = head + " (" + sprite->name + ")";
        // An empty name, a minFrames of 0 and an unset size or origin mean that the contract
        // demands nothing there. The four tests are independent, so one sprite can give several
        // errors.
        if (!req.name.empty() && req.name != sprite->name)
            d.Error(req.where, named + " should be " + req.name);
        if (req.minFrames > 0 && sprite->frames < req.minFrames)
            d.Error(req.where, named + " has " + Plural(sprite->frames, "frame") + "; the code needs at least " +
                                   std::to_string(req.minFrames));
        if (req.size && *req.size != sprite->size)
            d.Error(req.where, named + " is " + std::to_string(sprite->size[0]) + " x " +
                                   std::to_string(sprite->size[1]) + "; the code needs " +
                                   std::to_string((*req.size)[0]) + " x " + std::to_string((*req.size)[1]));
        if (req.origin && *req.origin != sprite->origin)
            d.Error(req.where, named + " has its origin at (" + std::to_string(sprite->origin[0]) + ", " +
                                   std::to_string(sprite->origin[1]) + "); the code needs (" +
                                   std::to_string((*req.origin)[0]) + ", " + std::to_string((*req.origin)[1]) + ")");
    }
}

void CheckAssets(Diagnostics& d, const Sources& s)
{
    CheckSprites(d, s);
    const RequiresSource& req = s.contract;
    RequirePresent(d, s.sounds, req.soundsNamed, "sound");
    // A looped sound must both exist and be marked as music. The two failures get separate
    // messages, and the name can be shown only when the sound exists.
    for (int32_t index : req.soundsLoop.indices) {
        const SoundSource* sound = AssetAt(s.sounds, index);
        if (sound && !sound->music)
            d.Error(req.soundsLoop.where, "sound " + std::to_string(index) + " (" + sound->name +
                                              ") is looped by the code: it must be music (a seamless loop)");
        else if (!sound)
            d.Error(req.soundsLoop.where, "sound " + std::to_string(index) + " is missing or empty; the code loops it");
    }
    // A roomCount of 3 asks for rooms 0, 1 and 2; a count of 0 asks for nothing.
    for (int32_t i = 0; i < req.roomCount; ++i) {
        if (!AssetAt(s.rooms, i))
            d.Error(req.roomsWhere, "room " + std::to_string(i) + " is missing; the code goes to rooms 0 to " +
                                        std::to_string(req.roomCount - 1));
    }
    RequirePresent(d, s.fonts, req.fonts, "font");
    RequirePresent(d, s.sequences, req.sequences, "sequence");
    RequirePresent(d, s.systems, req.particleSystems, "particle system");
}

void CheckObjects(Diagnostics& d, const Sources& s)
{
    for (const auto& [child, parent] : s.contract.parents) {
        // Names with a negative index are passed over. Any other index is used directly below, so
        // it must already be valid for s.objects.
        if (child.index < 0 || parent.index < 0)
            continue;
        const ObjectSource& object = s.objects[size_t(child.index)];
        // Compares the direct parent; an object that reaches the needed parent through another one
        // is reported.
        if (object.parent.index != parent.index)
            d.Error(object.where, object.name + " has parent \"" + object.parent.name + "\"; the code needs " +
                                      parent.name);
    }
    for (const auto& [ref, flags] : s.contract.flags) {
        if (ref.index < 0)
            continue;
        const ObjectSource& object = s.objects[size_t(ref.index)];
        // A letter that is absent is a demand too: "P" means persistent and invisible, and an
        // empty string means neither persistent nor visible.
        const bool wantP = flags.find('P') != std::string::npos, wantV = flags.find('V') != std::string::npos;
        if (object.persistent != wantP || object.visible != wantV)
            d.Error(object.where, object.name + " must be " + (wantV ? "visible" : "invisible") + " and " +
                                      (wantP ? "persistent" : "not persistent"));
    }
}

// Works in two steps: it first maps each bound row to the instance that carries it, then looks up
// the contract's room code in that map. Both sides use rows stored by Bind, so
// Pack_CheckCodeBinding has to run earlier.
void CheckRoomCodeOwners(Diagnostics& d, const Sources& s)
{
    std::map<int32_t, const InstanceSource*> carriers;
    for (const RoomSource& room : s.rooms) {
        for (const LayerSource& layer : room.layers) {
            for (const InstanceSource& instance : layer.instances) {
                for (const std::optional<SymbolRef>* slot : {&instance.preCreate, &instance.create}) {
                    // If a row is placed twice, the later instance replaces the earlier one here;
                    // BindRoomCode has its own error for the repeat.
                    if (*slot && (*slot)->row >= 0)
                        carriers[(*slot)->row] = &instance;
                }
            }
        }
    }
    for (const auto& [symbol, object] : s.contract.roomCode) {
        if (symbol.row < 0 || object.index < 0)
            continue;
        const auto found = carriers.find(symbol.row);
        // The object must match exactly, so a child of the required object does not pass. Code
        // that no instance carries is left to BindRoomCode, which reports it.
        if (found != carriers.end() && found->second->object.index != object.index)
            d.Error(found->second->where, "\"" + symbol.symbol + "\" is written for " + object.name + ", placed on " +
                                              found->second->object.name);
    }
}

// The uniform and sampler names a GLSL text declares: members of uniform blocks, and sampler uniforms.
void DeclaredNames(const std::string& glsl, std::set<std::string>& uniforms, std::set<std::string>& samplers)
{
    // Comments are removed first so that a declaration in a comment does not count. A line comment
    // keeps its newline and a block comment becomes one space, so the words on either side do not
    // run together.
    std::string text;
    for (size_t i = 0; i < glsl.size(); ++i) {
        if (glsl.compare(i, 2, "//") == 0) {
            while (i < glsl.size() && glsl[i] != '\n')
                ++i;
        } else if (glsl.compare(i, 2, "/*") == 0) {
            const size_t end = glsl.find("*/", i + 2);
            // end + 1 is the closing slash, and the loop's own increment steps past it. An
            // unclosed comment swallows the rest of the text.
            i = end == std::string::npos ? glsl.size() : end + 1;
            text += ' ';
            continue;
        }
        if (i < glsl.size())
            text += glsl[i];
    }
    // Splits the text into words of letters, digits and underscores, and single characters for all
    // else but white space. "float w[4];" becomes float, w, [, 4, ], and ;.
    std::vector<std::string> tokens;
    std::string token;
    for (char c : text) {
        const bool word = std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        if (word) {
            token += c;
            continue;
        }
        if (!token.empty())
            tokens.push_back(token);
        token.clear();
        if (!std::isspace(static_cast<unsigned char>(c)))
            tokens.emplace_back(1, c);
    }
    // The bound keeps tokens[i + 2] inside the list: a declaration needs two more tokens after the
    // keyword.
    for (size_t i = 0; i + 2 < tokens.size(); ++i) {
        if (tokens[i] != "uniform")
            continue;
        if (tokens[i + 2] == "{") {
            // A block: "type name [ n ] ;" members until "}".
            std::string previous;
            for (size_t k = i + 3; k < tokens.size() && tokens[k] != "}"; ++k) {
                // The name is the last word before a ";", "[" or ",". In "vec4 tint; float w[4];"
                // the first ";" yields tint and the "[" yields w.
                if ((tokens[k] == ";" || tokens[k] == "[" || tokens[k] == ",") && !previous.empty())
                    uniforms.insert(previous);
                // Skips the array size so that it is not taken for a name. With previous cleared,
                // the ";" after "]" adds nothing.
                if (tokens[k] == "[") {
                    while (k < tokens.size() && tokens[k] != "]")
                        ++k;
                    previous.clear();
                    continue;
                }
                previous = tokens[k] == ";" || tokens[k] == "," ? std::string() : tokens[k];
            }
        } else if (tokens[i + 1].rfind("sampler", 0) == 0) {
            samplers.insert(tokens[i + 2]);
        }
    }
}

void CheckShaders(Diagnostics& d, const Sources& s)
{
    for (const ShaderRequirement& req : s.contract.shaders) {
        const ShaderSource* shader = AssetAt(s.shaders, req.index);
        if (!shader) {
            d.Error(req.where, "shader " + std::to_string(req.index) + " is missing or empty; the code uses it");
            continue;
        }
        // Both stages add to the same sets, so a name declared in either one satisfies the
        // contract. A missing name is reported at the fragment source, whichever stage was meant
        // to hold it.
        std::set<std::string> uniforms, samplers;
        DeclaredNames(shader->vertex, uniforms, samplers);
        DeclaredNames(shader->fragment, uniforms, samplers);
        for (const std::string& name : req.uniforms) {
            if (!uniforms.count(name))
                d.Error(shader->fragmentWhere, "shader " + std::to_string(req.index) + " (" + shader->name +
                                                   ") declares no uniform \"" + name +
                                                   "\": the code's shader_get_uniform would answer -1");
        }
        for (const std::string& name : req.samplers) {
            if (!samplers.count(name))
                d.Error(shader->fragmentWhere, "shader " + std::to_string(req.index) + " (" + shader->name +
                                                   ") declares no sampler \"" + name +
                                                   "\": the code's shader_get_sampler_index would answer -1");
        }
    }
}

// --- room rules

struct Placed {
    const LayerSource* layer;
    const InstanceSource* instance;
};

// Flattens a room into one list, layer by layer and in listing order within a layer. The position
// in this list is what the before and after rules compare. The entries point into the room, which
// must outlive them.
std::vector<Placed> CreationOrder(const RoomSource& room)
{
    std::vector<Placed> placed;
    for (const LayerSource& layer : room.layers) {
        for (const InstanceSource& instance : layer.instances)
            placed.push_back({&layer, &instance});
    }
    return placed;
}

bool InAny(const Sources& s, int32_t object, const std::vector<NameRef>& families)
{
    // Families with an unresolved name are skipped, and an empty list matches nothing.
    return std::any_of(families.begin(), families.end(),
                       [&](const NameRef& f) { return f.index >= 0 && Pack_InFamily(s, object, f.index); });
}

// Gives the creation position of the first instance in the family, or -1 when the room holds none.
int32_t FirstOf(const Sources& s, const std::vector<Placed>& placed, int32_t family)
{
    for (size_t i = 0; i < placed.size(); ++i) {
        if (Pack_InFamily(s, placed[i].instance->object.index, family))
            return int32_t(i);
    }
    return -1;
}

// The cells of a tile layer under an instance's sprite box.
bool OnTiles(const Sources& s, const RoomSource& room, const InstanceSource& instance, const ContractRule& rule)
{
    const LayerSource* layer = nullptr;
    // Both the name and the kind have to match; among several such layers the last one is used.
    for (const LayerSource& l : room.layers)
        layer = l.name == rule.onTilesLayer && l.kind == LayerKind::Tiles ? &l : layer;
    if (!layer || layer->tileset.index < 0 || layer->cells.empty())
        return false;
    const TilesetSource& tileset = s.tilesets[size_t(layer->tileset.index)];
    PixelBox box{};
    // An instance for which no sprite box can be had counts as standing on the tiles, so the rule
    // reports nothing for it.
    if (!Pack_InstanceSpriteBox(s, instance, box))
        return true;
    const auto [left, top, right, bottom] = box;
    const int32_t columns = room.size[0] / tileset.tile[0], rows = room.size[1] / tileset.tile[1];
    // Walks the cells that the box touches, with the right and bottom edges exclusive. With
    // 16-pixel tiles, a box from 20 to 52 covers columns 1 to 3, while one ending at 48 stops at
    // column 2.
    for (int32_t y = int32_t(top) / tileset.tile[1]; y * tileset.tile[1] < bottom; ++y) {
        for (int32_t x = int32_t(left) / tileset.tile[0]; x * tileset.tile[0] < right; ++x) {
            // The cell must be inside the room before it is used, because the cells are one flat
            // list, row after row, and a column past the end would read from the next row.
            if (x < 0 || y < 0 || x >= columns || y >= rows)
                return false;
            const std::string& tile = tileset.tiles[layer->cells[size_t(y) * size_t(columns) + size_t(x)]];
            if (std::find(rule.onTiles.begin(), rule.onTiles.end(), tile) == rule.onTiles.end())
                return false;
        }
    }
    return true;
}

void CheckLayers(const Sources& s, const RoomSource& room, const ContractRule& rule,
                 const std::string& head, const Where& at, const auto& report)
{
    for (const LayerRequirement& need : rule.layers) {
        const LayerSource* layer = nullptr;
        for (const LayerSource& l : room.layers)
            layer = l.name == need.name ? &l : layer;
        // A requirement without a kind accepts any layer of that name. When the layer is missing
        // or of the wrong kind, the later tests are skipped, as they need the layer.
        if (!layer || (need.kind && layer->kind != *need.kind)) {
            report(at, head + " needs a layer \"" + need.name + "\"" +
                           (need.kind == LayerKind::Tiles       ? " of tiles"
                            : need.kind == LayerKind::Instances ? " of instances"
                                                                : ""));
            continue;
        }
        if (need.cell > 0 && layer->tileset.index >= 0) {
            const TilesetSource& tileset = s.tilesets[size_t(layer->tileset.index)];
            if (tileset.tile[0] != need.cell || tileset.tile[1] != need.cell)
                report(layer->where, head + " needs layer \"" + need.name + "\" in " + std::to_string(need.cell) +
                                         " x " + std::to_string(need.cell) + " cells");
        }
        // The layer covers the room when both room sides are whole multiples of the cell. A room
        // of 320 x 180 with 16-pixel cells fails, since 180 leaves a remainder of 4.
        if (need.covers && need.cell > 0 && (room.size[0] % need.cell != 0 || room.size[1] % need.cell != 0))
            report(layer->where, head + " needs layer \"" + need.name + "\" to cover the whole room");
    }
}

void CheckEnclosed(const Sources& s, const RoomSource& room, const ContractRule& rule, const InstanceSource& instance,
                   const auto& report)
{
    const LayerSource* layer = nullptr;
    for (const LayerSource& l : room.layers)
        layer = l.name == rule.enclosedLayer && l.kind == LayerKind::Tiles ? &l : layer;
    // Without the layer there is nothing to test and nothing is reported; a rule that wants the
    // layer to exist has to list it in its layers as well.
    if (!layer)
        return;
    const std::vector<std::array<int32_t, 2>> open = Pack_OpenEdgeCells(s, room, *layer, instance.x, instance.y,
                                                                        rule.exits);
    if (open.empty())
        return;
    Where at = room.planWhere;
    at.line += open[0][1] + 1;
    at.column = open[0][0] + 1;
    std::string exits;
    for (const NameRef& exit : rule.exits)
        exits += (exits.empty() ? "" : " or ") + exit.name;
    // The first cell is named and the others are counted: four open cells give "and 3 more edge
    // cells".
    const std::string more = open.size() > 1 ? " and " + Plural(int32_t(open.size() - 1), "more edge cell") : "";
    report(at, "room " + room.name + ": " + instance.object.name + " walks out of the room at cell (" +
                   std::to_string(open[0][0]) + ", " + std::to_string(open[0][1]) + ")" + more +
                   ": close the edge with tiles of \"" + rule.enclosedLayer + "\" or cover it with " + exits);
}

// Applies one rule to one room. The instances that match ifObject and not exclude are the
// triggers; without any, the rule says nothing about the room. Triggers are kept as creation
// positions in ascending order, so front and back are the first and last one created.
void ApplyRule(Diagnostics& d, const Sources& s, const RoomSource& room, const std::vector<Placed>& placed,
               const ContractRule& rule, bool dev)
{
    // A rule with a when list applies only in rooms that hold at least one instance of those
    // families.
    if (!rule.when.empty() && std::none_of(placed.begin(), placed.end(), [&](const Placed& p) {
            return InAny(s, p.instance->object.index, rule.when);
        }))
        return;
    std::vector<size_t> triggers;
    for (size_t i = 0; i < placed.size(); ++i) {
        const int32_t object = placed[i].instance->object.index;
        if (InAny(s, object, rule.ifObject) && !InAny(s, object, rule.exclude))
            triggers.push_back(i);
    }
    if (triggers.empty())
        return;
    const std::string why = rule.why.empty() ? std::string() : " (" + rule.why + ")";
    // The single exit for this rule's findings: it chooses warning or error and appends the
    // reason, also for the helpers that receive it as a parameter.
    const auto report = [&](const Where& where, const std::string& text) {
        if (rule.warning)
            d.Warning(where, text + why);
        else
            d.Error(where, text + why);
    };
    const InstanceSource& first = *placed[triggers.front()].instance;
    const std::string head = "room " + room.name + ": " + first.object.name;
    for (size_t i : triggers) {
        const InstanceSource& instance = *placed[i].instance;
        if (rule.never)
            report(instance.where, "room " + room.name + ": " + instance.object.name +
                                       " is made by the code and is never placed");
        // Instances marked devAdded are let through even when dev is off.
        if (rule.devOnly && !dev && !instance.devAdded)
            report(instance.where, "room " + room.name + ": " + instance.object.name + " is placed only with --dev");
        if (rule.preCreate && !instance.preCreate)
            report(instance.where, "room " + room.name + ": " + instance.object.name + " needs pre_create code");
        if (!rule.onTilesLayer.empty() && !OnTiles(s, room, instance, rule))
            report(instance.where, "room " + room.name + ": " + instance.object.name + " at (" +
                                       std::to_string(int32_t(instance.x)) + ", " + std::to_string(int32_t(instance.y)) +
                                       ") does not stand on the tiles of \"" + rule.onTilesLayer + "\"");
        if (!rule.enclosedLayer.empty())
            CheckEnclosed(s, room, rule, instance, report);
    }
    // Since no triggers means an early return, a count other than 1 is at least 2 here, so
    // triggers[1] exists and is the first surplus instance.
    if (rule.exactlyOne && triggers.size() != 1)
        report(placed[triggers[1]].instance->where, "room " + room.name + " holds " +
                                                        std::to_string(triggers.size()) + " of " +
                                                        rule.ifObject.front().name + "'s kind; exactly one belongs there");
    for (const NameRef& need : rule.needs) {
        if (need.index >= 0 && FirstOf(s, placed, need.index) < 0)
            report(first.where, head + " needs " + need.name + " in its room");
    }
    // An unresolved name counts as met, so it does not cause a second error here. One member of
    // any listed family is enough.
    if (!rule.needsAny.empty() && std::none_of(rule.needsAny.begin(), rule.needsAny.end(), [&](const NameRef& need) {
            return need.index < 0 || FirstOf(s, placed, need.index) >= 0;
        })) {
        std::string names;
        for (const NameRef& need : rule.needsAny)
            names += (names.empty() ? "" : " or ") + need.name;
        report(first.where, head + " needs " + names + " in its room");
    }
    // The first trigger must not come before the first needed instance. With triggers at 3 and 7
    // and the needed object at 5, 5 > 3 is reported. An absent object is no error here; needs
    // covers that.
    for (const NameRef& need : rule.after) {
        const int32_t at = need.index >= 0 ? FirstOf(s, placed, need.index) : -1;
        if (at >= 0 && size_t(at) > triggers.front())
            report(first.where, head + " is created before " + need.name + "; it must come after");
    }
    // The mirror case looks at the last trigger: with triggers at 3 and 7 and the other object at
    // 5, 7 > 5 is reported, at the late trigger's own place.
    for (const NameRef& need : rule.before) {
        const int32_t at = need.index >= 0 ? FirstOf(s, placed, need.index) : -1;
        if (at >= 0 && triggers.back() > size_t(at))
            report(placed[triggers.back()].instance->where, "room " + room.name + ": " +
                                                                placed[triggers.back()].instance->object.name +
                                                                " is created after " + need.name +
                                                                "; it must come before");
    }
    // Counts the exact object, unlike the family tests above, so children do not add to the
    // number. A count of 0 forbids the object in rooms where the rule applies.
    for (const auto& [object, count] : rule.counts) {
        const int32_t have = int32_t(std::count_if(placed.begin(), placed.end(), [&, &object = object](const Placed& p) {
            return p.instance->object.index == object.index;
        }));
        if (object.index >= 0 && have != count)
            report(first.where, "room " + room.name + " holds " + std::to_string(have) + " " + object.name + "; " +
                                    std::to_string(count) + " belong there");
    }
    CheckLayers(s, room, rule, head, first.where, report);
}

// Persistent objects live on from room to room: placed anywhere but once in the first room, they multiply.
void CheckPersistent(Diagnostics& d, const Sources& s)
{
    // With an empty room order this stays empty, and persistent instances in any named room are
    // then reported.
    const std::string firstRoom = s.game.roomOrder.empty() ? std::string() : s.game.roomOrder.front().name;
    std::map<int32_t, int32_t> counts;
    for (const RoomSource& room : s.rooms) {
        for (const Placed& p : CreationOrder(room)) {
            const int32_t object = p.instance->object.index;
            if (object < 0 || !s.objects[size_t(object)].persistent)
                continue;
            if (room.name != firstRoom)
                d.Error(p.instance->where, "room " + room.name + ": persistent " + p.instance->object.name +
                                               " is placed only in the first room (" + firstRoom + ")");
            else if (++counts[object] > 1)
                d.Error(p.instance->where, "room " + room.name + ": persistent " + p.instance->object.name +
                                               " is placed more than once");
        }
    }
}

void CheckRooms(Diagnostics& d, const Sources& s, bool dev)
{
    for (const RoomSource& room : s.rooms) {
        const std::vector<Placed> placed = CreationOrder(room);
        for (const ContractRule& rule : s.contract.rules)
            ApplyRule(d, s, room, placed, rule, dev);
        for (const Placed& p : placed) {
            const InstanceSource& i = *p.instance;
            // Tests the instance's position and not its sprite box. The edges belong to the room:
            // in a room 320 wide, x = 320 passes and x = 321 gives the warning.
            if (i.x < 0 || i.y < 0 || i.x > room.size[0] || i.y > room.size[1])
                d.Warning(i.where, "room " + room.name + ": " + i.object.name + " at (" + std::to_string(int32_t(i.x)) +
                                       ", " + std::to_string(int32_t(i.y)) + ") lies outside the room");
        }
        if (room.views.empty() || !room.views.front().visible)
            d.Error(room.where, "room " + room.name + ": view 0 must be visible (the code reads view_camera[0])");
    }
    CheckPersistent(d, s);
}

} // namespace

// The checks only read the sources and add diagnostics, so a failure in one does not stop the
// next. Object names must already be resolved to indices and symbols to rows. The dev flag matters
// solely to rules marked devOnly.
void Pack_CheckContract(Diagnostics& diagnostics, const Sources& sources, bool dev)
{
    CheckAssets(diagnostics, sources);
    CheckObjects(diagnostics, sources);
    CheckRoomCodeOwners(diagnostics, sources);
    CheckShaders(diagnostics, sources);
    CheckRooms(diagnostics, sources, dev);
}

} // namespace datafile::pack
