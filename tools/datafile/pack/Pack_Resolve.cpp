// References between the sources and the shapes that must agree: names to indices, parent chains, sprite frames,
// origins and boxes, tile sets and plans, particle systems and sequences.
#include "Pack_Checks.h"
#include "datafile/Chunk_SEQN.h"

#include <set>

namespace datafile::pack {

// Looks up a name and stores its index in the reference. The result is true only if the index is
// usable: an unknown name and an empty slot are both reported and leave a negative index. Later
// code relies on this when it tests index < 0 before using the index as a subscript.
bool Pack_ResolveRef(Diagnostics& diagnostics, NameRef& ref, const NameIndex& index, const std::string& role,
                     const std::string& kind)
{
    ref.index = index.Find(ref.name);
    if (ref.index < 0) {
        diagnostics.Error(ref.where, role + " \"" + ref.name + "\" is not " + kind +
                                         Pack_DidYouMean(ref.name, index.names));
        return false;
    }
    // The empty list may be shorter than the list of names; a slot beyond its end counts as
    // filled.
    if (size_t(ref.index) < index.empty.size() && index.empty[size_t(ref.index)]) {
        diagnostics.Error(ref.where, role + " \"" + ref.name + "\" names an empty slot");
        // Find did succeed here, so the index must be taken back, or later code would use the
        // empty slot as a real entry.
        ref.index = -1;
        return false;
    }
    return true;
}

namespace {

// Name lookups for one run of Pack_Resolve. The indices they give are used as positions in the
// vectors of Sources, so those vectors must not be reordered once references are resolved.
struct Indexes {
    NameIndex objects, sprites, tilesets, rooms, emitters, systems, sequences;
};

// An empty reference is accepted and its index left untouched; a name that is given must resolve.
bool ResolveOptional(Diagnostics& d, NameRef& ref, const NameIndex& index, const std::string& role,
                     const std::string& kind)
{
    return ref.Empty() || Pack_ResolveRef(d, ref, index, role, kind);
}

// Works in two passes. A parent chain can lead through objects that stand later in the list, so
// every parent must be resolved before the first chain is walked.
void ResolveObjects(Diagnostics& d, Sources& s, const Indexes& x)
{
    for (ObjectSource& object : s.objects) {
        if (object.empty)
            continue;
        ResolveOptional(d, object.parent, x.objects, object.name + " parent", "an object");
        ResolveOptional(d, object.sprite, x.sprites, object.name + " sprite", "a sprite");
        ResolveOptional(d, object.mask, x.sprites, object.name + " mask", "a sprite");
        for (ObjectEventSource& event : object.events) {
            // For this event type the subtype is the index of the other object, which is known
            // only now. If the name does not resolve, the subtype stays as it was.
            if (event.type == 4 && Pack_ResolveRef(d, event.collisionObject, x.objects,
                                                   object.name + " collision event object", "an object"))
                event.subtype = event.collisionObject.index;
        }
    }
    // A parent chain that comes back to an object it passed loops for ever in every inherited lookup.
    for (const ObjectSource& object : s.objects) {
        // Starting with the object itself catches chains that return to it. If object 0 has parent
        // 1 and object 1 has parent 0, the walk from 0 adds 1, then fails to add 0 and reports the
        // cycle. Objects that merely lead into a cycle are reported too.
        std::set<int32_t> seen{object.index};
        // A negative index ends the chain, whether there is no parent or its name failed to
        // resolve.
        for (int32_t parent = object.parent.index; parent >= 0; parent = s.objects[size_t(parent)].parent.index) {
            if (!seen.insert(parent).second) {
                d.Error(object.parent.where, object.name + ": its parent chain comes back to " +
                                                 s.objects[size_t(parent)].name + " (a cycle)");
                break;
            }
        }
    }
}

void CheckSprites(Diagnostics& d, Sources& s)
{
    for (SpriteSource& sprite : s.sprites) {
        if (sprite.empty)
            continue;
        const auto [w, h] = sprite.size;
        // The origin may lie on the far edge: for a sprite 32 pixels wide, 0 to 32 are all
        // accepted.
        if (sprite.origin[0] < 0 || sprite.origin[0] > w || sprite.origin[1] < 0 || sprite.origin[1] > h)
            d.Error(sprite.where, "sprite " + sprite.name + ": origin (" + std::to_string(sprite.origin[0]) + ", " +
                                      std::to_string(sprite.origin[1]) + ") lies outside its " + std::to_string(w) +
                                      " x " + std::to_string(h) + " pixels");
        if (sprite.bbox == BBoxKind::Manual) {
            const auto [l, t, r, b] = sprite.manualBox;
            // The box names its last pixels, not the edge after them, so at a width of 32 the
            // right side may be at most 31. Equal left and right are allowed and make a box one
            // pixel wide.
            if (l < 0 || t < 0 || r >= w || b >= h || l > r || t > b)
                d.Error(sprite.where, "sprite " + sprite.name + ": bbox [" + std::to_string(l) + ", " +
                                          std::to_string(t) + ", " + std::to_string(r) + ", " + std::to_string(b) +
                                          "] lies outside its pixels or is turned round");
        }
    }
}

void ResolveTilesets(Diagnostics& d, Sources& s, const Indexes& x)
{
    for (TilesetSource& tileset : s.tilesets) {
        if (tileset.empty || tileset.collisionSprite.Empty())
            continue;
        // The index is a subscript two lines down, so a failed lookup has to skip the tile set.
        if (!Pack_ResolveRef(d, tileset.collisionSprite, x.sprites, tileset.name + " collision_sprite", "a sprite"))
            continue;
        const SpriteSource& sprite = s.sprites[size_t(tileset.collisionSprite.index)];
        // An empty tile set slot never gets here, and a wrong frame count does not hide a wrong
        // size: both checks run.
        if (sprite.frames != int32_t(tileset.tiles.size()))
            d.Error(tileset.collisionSprite.where,
                    "tileset " + tileset.name + ": collision sprite " + sprite.name + " has " +
                        std::to_string(sprite.frames) + " frames for " + std::to_string(tileset.tiles.size()) +
                        " tiles (one frame per tile)");
        if (sprite.size[0] != tileset.tile[0] || sprite.size[1] != tileset.tile[1])
            d.Error(tileset.collisionSprite.where, "tileset " + tileset.name + ": collision sprite " + sprite.name +
                                                       " is not the tile's size");
    }
}

// The tile cells of a tile layer from the room's plan and the layer's legend.
void PlanCells(Diagnostics& d, const Sources& s, const RoomSource& room, LayerSource& layer)
{
    // ResolveRooms calls this only after the tile set has resolved; the test keeps the subscript
    // below valid for any other caller.
    if (layer.tileset.index < 0)
        return;
    const TilesetSource& tileset = s.tilesets[size_t(layer.tileset.index)];
    std::map<char, uint32_t> tiles;
    for (const auto& [character, name] : layer.legend) {
        uint32_t tile = 0;
        // The loop does its work in the header: it stops at the tile with this name, or at the
        // size of the list if there is none.
        for (; tile < tileset.tiles.size() && tileset.tiles[tile] != name; ++tile) {
        }
        if (tile == tileset.tiles.size()) {
            d.Error(layer.legendWhere, "room " + room.name + " layer \"" + layer.name + "\": tile \"" + name +
                                           "\" is not a tile of " + tileset.name +
                                           Pack_DidYouMean(name, tileset.tiles));
            continue;
        }
        tiles[character] = tile;
        // A legend character that the plan lacks is an error, but not the reverse. The plan
        // belongs to the whole room, so it may hold characters that only another layer's legend
        // explains.
        bool used = false;
        for (const std::string& row : room.plan)
            used = used || row.find(character) != std::string::npos;
        if (!used)
            d.Error(layer.legendWhere, "room " + room.name + " layer \"" + layer.name + "\": legend character '" +
                                           std::string(1, character) + "' is not in the plan");
    }
    const int32_t columns = room.size[0] / tileset.tile[0], rows = room.size[1] / tileset.tile[1];
    // Cells lie row by row and start as tile 0. A room of 320 x 240 with 16-pixel tiles has 20
    // columns and 15 rows, so the cell at x 3, y 2 is number 2 * 20 + 3 = 43.
    layer.cells.assign(size_t(columns) * size_t(rows), 0);
    // CheckPlan reports a plan of the wrong shape but does not stop the run, so both loops are
    // bounded by the plan as well as by the room. Cells the plan does not reach stay 0.
    for (int32_t y = 0; y < rows && y < int32_t(room.plan.size()); ++y) {
        for (int32_t x = 0; x < columns && x < int32_t(room.plan[size_t(y)].size()); ++x) {
            const auto found = tiles.find(room.plan[size_t(y)][size_t(x)]);
            // A character without a usable legend entry leaves the cell at tile 0.
            if (found != tiles.end())
                layer.cells[size_t(y) * size_t(columns) + size_t(x)] = found->second;
        }
    }
}

// Compares the plan's rows and columns with the room's size in pixels. A room without a plan
// passes here; if it has a tile layer, ResolveRooms reports that.
void CheckPlan(Diagnostics& d, const RoomSource& room)
{
    if (room.plan.empty())
        return;
    const std::string where = "room " + room.name + ": ";
    // Returns at once, because the division below would drop the remainder and the counts in the
    // later messages would mean nothing. A width of 100 fails, since 100 = 6 * 16 + 4.
    if (room.size[0] % 16 != 0 || room.size[1] % 16 != 0) {
        d.Error(room.planWhere, where + "a room with a plan is a whole number of 16-pixel cells");
        return;
    }
    // 320 x 240 pixels make 20 columns and 15 rows.
    const size_t columns = size_t(room.size[0] / 16), rows = size_t(room.size[1] / 16);
    if (room.plan.size() != rows)
        d.Error(room.planWhere, where + "the plan has " + std::to_string(room.plan.size()) + " rows; " +
                                    std::to_string(room.size[1]) + " pixels make " + std::to_string(rows));
    for (size_t y = 0; y < room.plan.size(); ++y) {
        if (room.plan[y].size() != columns) {
            Where at = room.planWhere;
            at.line += int32_t(y) + 1;
            at.column = 1;
            d.Error(at, where + "plan row " + std::to_string(y) + " has " + std::to_string(room.plan[y].size()) +
                            " cells; " + std::to_string(room.size[0]) + " pixels make " + std::to_string(columns));
        }
    }
}

// The loops over instances, sprites, particles and sequences run for every layer whatever its
// kind, since ParseLayer fills only the lists that belong to the kind and the others are empty.
void ResolveRooms(Diagnostics& d, Sources& s, const Indexes& x)
{
    for (RoomSource& room : s.rooms) {
        CheckPlan(d, room);
        // The set is new for each room, so two rooms may share a layer name. Within one room names
        // must differ, as Pack_ApplyDev finds its target layer by name.
        std::set<std::string> layerNames;
        for (LayerSource& layer : room.layers) {
            const std::string owner = "room " + room.name + " layer \"" + layer.name + "\"";
            if (!layerNames.insert(layer.name).second)
                d.Error(layer.where, owner + " is named twice");
            ResolveOptional(d, layer.sprite, x.sprites, owner + " sprite", "a sprite");
            if (layer.kind == LayerKind::Tiles) {
                // PlanCells needs both a plan and a resolved tile set, so it comes last in this
                // chain. Without a plan the tile set's name is not looked up at all.
                if (room.plan.empty())
                    d.Error(layer.where, owner + ": a tile layer needs the room's plan");
                else if (Pack_ResolveRef(d, layer.tileset, x.tilesets, owner + " tileset", "a tile set"))
                    PlanCells(d, s, room, layer);
            }
            for (InstanceSource& instance : layer.instances)
                Pack_ResolveRef(d, instance.object, x.objects, "instance object", "an object");
            for (AssetSpriteSource& sprite : layer.sprites)
                Pack_ResolveRef(d, sprite.sprite, x.sprites, owner + " sprite", "a sprite");
            for (AssetParticleSource& particles : layer.particles)
                Pack_ResolveRef(d, particles.system, x.systems, owner + " particle system", "a particle system");
            for (NameRef& sequence : layer.sequences)
                Pack_ResolveRef(d, sequence, x.sequences, owner + " sequence", "a sequence");
        }
    }
}

// Resolves the references that belong to the whole game. Pack_ApplyDev later depends on the
// indices set here for the added objects and the lighting owners.
void ResolveGame(Diagnostics& d, Sources& s, const Indexes& x)
{
    std::set<std::string> seen;
    for (NameRef& room : s.game.roomOrder) {
        Pack_ResolveRef(d, room, x.rooms, "room order entry", "a room");
        // Duplicates are found by name, not by index, so an unknown room listed twice gets this
        // message as well.
        if (!seen.insert(room.name).second)
            d.Error(room.where, "room \"" + room.name + "\" is twice in the room order");
    }
    ResolveOptional(d, s.game.devFirstRoom, x.rooms, "dev first_room", "a room");
    for (DevAddition& addition : s.game.devAdd)
        Pack_ResolveRef(d, addition.object, x.objects, "dev addition object", "an object");
    for (NameRef& owner : s.game.devLighting)
        Pack_ResolveRef(d, owner, x.objects, "dev lighting owner", "an object");
    for (ViewSource& view : s.game.views)
        ResolveOptional(d, view.follow, x.objects, "view follow", "an object");
}

// Particle types name their death and step types by emitter index.
void CheckParticleType(Diagnostics& d, const EmitterSource& emitter, size_t emitterCount)
{
    const ParticleTypeSource& p = emitter.particle;
    // Negative types pass, and only too large ones are reported: with 5 emitters 4 is accepted and
    // 5 is not. The check runs for an existing emitter, so emitterCount is at least 1 and
    // emitterCount - 1 can't wrap round.
    const auto check = [&](int32_t type, const char* what) {
        if (type >= int32_t(emitterCount))
            d.Error(p.where, "emitter " + emitter.name + ": " + what + " " + std::to_string(type) +
                                 " is not an emitter's particle type (0 to " + std::to_string(emitterCount - 1) + ")");
    };
    check(p.deathType, "death type");
    check(p.stepType, "step type");
}

// A parameter track names a parameter the file can carry, and its keys hold that parameter's kind of value.
void CheckParameterTrack(Diagnostics& d, const SequenceSource& sequence, const SequenceParamTrack& param)
{
    const SequenceParameterKind* kind = SequenceParameter_ByName(param.param);
    if (!kind) {
        d.Error(param.where, "sequence " + sequence.name + ": \"" + param.param + "\" is not a parameter" +
                                 Pack_DidYouMean(param.param, SequenceParameter_Names()));
        // Without a known parameter there is no kind of value to hold the keys against.
        return;
    }
    for (const SequenceParamKey& key : param.keys) {
        // Both sides are flags that say whether a value is a colour, so this catches a number
        // where a colour belongs and the other way round.
        if (key.colour != kind->colour)
            d.Error(key.where, "sequence " + sequence.name + ": \"" + param.param + "\" takes " +
                                   (kind->colour ? "colours \"#RRGGBBAA\"" : "numbers"));
    }
}

// Emitters, systems and sequences each skip their empty slots, so the checks on content apply only
// to entries in use.
void ResolveEffects(Diagnostics& d, Sources& s, const Indexes& x)
{
    for (EmitterSource& emitter : s.emitters) {
        if (emitter.empty)
            continue;
        ResolveOptional(d, emitter.particle.sprite, x.sprites, emitter.name + " particle sprite", "a sprite");
        // The count takes in empty slots as well, because particle types are numbered by the
        // emitter's position in the list.
        CheckParticleType(d, emitter, s.emitters.size());
    }
    for (SystemSource& system : s.systems) {
        if (system.empty)
            continue;
        if (system.emitters.empty())
            d.Error(system.where, "particle system " + system.name + " has no emitters");
        for (NameRef& emitter : system.emitters)
            Pack_ResolveRef(d, emitter, x.emitters, system.name + " emitter", "an emitter");
    }
    for (SequenceSource& sequence : s.sequences) {
        if (sequence.empty)
            continue;
        for (SequenceTrackSource& track : sequence.tracks) {
            Pack_ResolveRef(d, track.sprite, x.sprites, sequence.name + " track \"" + track.name + "\" sprite",
                            "a sprite");
            for (const auto& [start, length] : track.keys) {
                // A key covers a stretch of frames and may end exactly at the sequence's end. In
                // 30 frames [10, 20] fits, since 10 + 20 = 30, while [11, 20] reaches 31 and is
                // reported.
                if (start < 0 || start + length > sequence.length)
                    d.Error(track.where, "sequence " + sequence.name + " track \"" + track.name + "\": key [" +
                                             std::to_string(start) + ", " + std::to_string(length) +
                                             "] lies outside its " + std::to_string(sequence.length) + " frames");
            }
            for (const SequenceParamTrack& param : track.params) {
                CheckParameterTrack(d, sequence, param);
                for (const SequenceParamKey& key : param.keys) {
                    // A parameter key sits on a single frame, so here the length itself is already
                    // outside: with 30 frames the last valid one is 29.
                    if (key.frame < 0 || key.frame >= sequence.length)
                        d.Error(key.where, "sequence " + sequence.name + ": key at frame " +
                                               std::to_string(key.frame) + " lies outside its " +
                                               std::to_string(sequence.length) + " frames");
                }
            }
        }
    }
}

// The objects requires.toml names.
void ResolveRequires(Diagnostics& d, Sources& s, const Indexes& x)
{
    RequiresSource& req = s.contract;
    // The entries are bound by reference so that the indices are stored in the contract itself;
    // with plain auto they would go into a copy and be lost.
    for (auto& [child, parent] : req.parents) {
        Pack_ResolveRef(d, child, x.objects, "required parent's child", "an object");
        Pack_ResolveRef(d, parent, x.objects, "required parent", "an object");
    }
    for (auto& [object, flags] : req.flags)
        Pack_ResolveRef(d, object, x.objects, "required flags' object", "an object");
    for (auto& [symbol, object] : req.roomCode)
        Pack_ResolveRef(d, object, x.objects, "required room code object", "an object");
    for (ContractRule& rule : req.rules) {
        // Pointers are used because a braced list of vectors would copy them and the resolved
        // indices would be lost. A further list of objects added to ContractRule must be named
        // here, or its references stay unresolved.
        for (std::vector<NameRef>* list :
             {&rule.ifObject, &rule.exclude, &rule.when, &rule.needs, &rule.needsAny, &rule.after, &rule.before,
              &rule.exits}) {
            for (NameRef& ref : *list)
                Pack_ResolveRef(d, ref, x.objects, "rule object", "an object");
        }
        // Here each object is paired with a count, so these entries can't join the lists above.
        for (auto& [object, count] : rule.counts)
            Pack_ResolveRef(d, object, x.objects, "rule count object", "an object");
    }
}

} // namespace

// Turns names into indices throughout the sources and checks the shapes that depend on them. All
// the lookups are built first, since references cross between kinds. An error does not end the
// run: each pass goes on and skips only what it can't use. Pack_InFamily and Pack_ApplyDev read
// the resulting indices, so this has to run before them.
void Pack_Resolve(Diagnostics& diagnostics, Sources& sources)
{
    Indexes x;
    x.objects = NameIndex::Of(sources.objects);
    x.sprites = NameIndex::Of(sources.sprites);
    x.tilesets = NameIndex::Of(sources.tilesets);
    x.rooms = NameIndex::Of(sources.rooms);
    x.emitters = NameIndex::Of(sources.emitters);
    x.systems = NameIndex::Of(sources.systems);
    x.sequences = NameIndex::Of(sources.sequences);
    ResolveGame(diagnostics, sources, x);
    ResolveObjects(diagnostics, sources, x);
    CheckSprites(diagnostics, sources);
    ResolveTilesets(diagnostics, sources, x);
    ResolveRooms(diagnostics, sources, x);
    ResolveEffects(diagnostics, sources, x);
    ResolveRequires(diagnostics, sources, x);
}

// Tells whether the object is the family's head or descends from it, by walking up the parents. An
// object counts as its own family, and a negative index belongs to none.
bool Pack_InFamily(const Sources& sources, int32_t object, int32_t family)
{
    // A chain without a cycle has no more steps than there are objects, so the guard cuts off
    // nothing real. It matters for a cycle, which ResolveObjects reports but leaves in place.
    for (int32_t guard = 0; object >= 0 && guard <= int32_t(sources.objects.size()); ++guard) {
        if (object == family)
            return true;
        object = sources.objects[size_t(object)].parent.index;
    }
    return false;
}

// Puts the dev additions into the rooms as ordinary instances. Pack_AssignInstanceIds has to come
// after this if the added instances are to get ids as well.
void Pack_ApplyDev(Diagnostics& diagnostics, Sources& sources)
{
    for (RoomSource& room : sources.rooms) {
        // Worked out from the room's instances before anything is added, so an added object can't
        // make a room count as lit. One instance from the family of a lighting owner is enough.
        bool lit = false;
        for (const LayerSource& layer : room.layers) {
            for (const InstanceSource& instance : layer.instances) {
                // An owner whose name did not resolve has a negative index and lights nothing.
                for (const NameRef& owner : sources.game.devLighting)
                    lit = lit || (owner.index >= 0 && Pack_InFamily(sources, instance.object.index, owner.index));
            }
        }
        for (const DevAddition& addition : sources.game.devAdd) {
            // Only the word "lit" restricts an addition; with another value it goes into every
            // room.
            if (addition.rooms == "lit" && !lit)
                continue;
            LayerSource* target = nullptr;
            for (LayerSource& layer : room.layers)
                target = layer.name == addition.layer && layer.kind == LayerKind::Instances ? &layer : target;
            if (!target) {
                diagnostics.Error(addition.where, "dev addition: room " + room.name + " has no instance layer \"" +
                                                      addition.layer + "\"");
                continue;
            }
            InstanceSource instance;
            // The reference is copied with the index Pack_Resolve gave it, which this instance
            // needs because it never passes through ResolveRooms.
            instance.object = addition.object;
            instance.x = addition.x;
            instance.y = addition.y;
            instance.where = addition.where;
            instance.devAdded = true;
            // target stays valid through this, since only the layer's own instance list grows, not
            // room.layers.
            target->instances.push_back(instance);
        }
    }
}

// Numbers the instances through all rooms in the order of rooms, layers and instances, so an
// instance put in early shifts the ids of those after it. A second call numbers them afresh.
int32_t Pack_AssignInstanceIds(Sources& sources)
{
    int32_t id = 100000;
    for (RoomSource& room : sources.rooms) {
        for (LayerSource& layer : room.layers) {
            // The count goes up before it is stored, so the first id is 100001.
            for (InstanceSource& instance : layer.instances)
                instance.id = ++id;
        }
    }
    // This is the last id given out: 100003 after three instances, and 100000 if there are none.
    return id;
}

} // namespace datafile::pack
