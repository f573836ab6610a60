/*
 * Assembles the game's data file in memory, chunk by chunk, from the parsed sources and the packed
 * art and sound. Pack_LayOutPages must run first, because it collects the pictures and gives each
 * a place on a texture page; Pack_WriteDataFile then encodes the pages and calls the chunk writers
 * in file order. Sprites, tile sets and fonts store positions of texture page entries, so those
 * entries are written before them and found again through EntryIndex. Assets refer to each other
 * by index, which is why an empty source normally becomes an empty slot instead of being dropped.
 * Pack_ChunkSizes goes the other way and lists the chunks of a finished file.
 */
#include "Pack_Write.h"

#include "Pack_CodeTable.h"
#include "datafile/Chunk_ACRV.h"
#include "datafile/Chunk_Audio.h"
#include "datafile/Chunk_BGND.h"
#include "datafile/Chunk_CODE.h"
#include "datafile/Chunk_FONT.h"
#include "datafile/Chunk_FUNC.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_GLOB.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_OPTN.h"
#include "datafile/Chunk_PATH.h"
#include "datafile/Chunk_PSEM.h"
#include "datafile/Chunk_PSYS.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_SCPT.h"
#include "datafile/Chunk_SEQN.h"
#include "datafile/Chunk_SHDR.h"
#include "datafile/Chunk_SPRT.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Chunk_TGIN.h"
#include "datafile/Chunk_TMLN.h"
#include "datafile/Chunk_TPAG.h"
#include "datafile/Chunk_TXTR.h"
#include "datafile/Chunk_UILR.h"
#include "datafile/Chunk_VARI.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace datafile::pack {

namespace {

// The game's variable name tables: 439 names of its own in both; the compiled game binds them by its link record.
constexpr uint32_t kGameVariableCount = 439;
// Rooms are written with exactly this many views, padded with default ones where the source has
// fewer.
constexpr int32_t kRoomViewCount = 8;
constexpr int32_t kSoundKindEffect = 103; // in memory, decoded once
constexpr int32_t kSoundKindMusic = 102;  // in memory, decoded while playing
// Combined with a script's code row to mark a constructor: row 5 becomes 0x80000005. Row numbers
// therefore have to leave the top bit free.
constexpr uint32_t kConstructorBit = 0x80000000u;

// Where each picture's texture page entry lies, in the order of PackedAssets::images.
struct EntryIndex {
    // Filled from the result of WriteTPAG, after the other three lists; it must be set before
    // sprites, tile sets or fonts are written.
    std::vector<uint32_t> positions;
    std::vector<size_t> spriteFirst; // per sprite, its first frame's image
    std::vector<size_t> tileset;     // per tile set
    std::vector<size_t> font;        // per font
};

// Counts pictures in the same order and with the same skips as Pack_LayOutPages; if the two ever
// differ, assets would show each other's pictures. Sprites with 3, 0 and 2 frames get the first
// images 0, 3 and 3, and the first tile set with pixels then gets 5.
EntryIndex IndexImages(const PackedAssets& a)
{
    EntryIndex index;
    size_t next = 0;
    for (const SpriteArt& sprite : a.sprites) {
        index.spriteFirst.push_back(next);
        next += sprite.frames.size();
    }
    for (const TilesetArt& tileset : a.tilesets) {
        // A number is stored even for a tile set without pixels, to keep the list parallel to the
        // tile sets. That number belongs to the next picture, so it may only be used where the
        // image has pixels. Fonts follow the same rule.
        index.tileset.push_back(next);
        next += tileset.image.pixels.empty() ? 0 : 1;
    }
    for (const ArtImage& font : a.fontImages) {
        index.font.push_back(next);
        next += font.pixels.empty() ? 0 : 1;
    }
    return index;
}

// Writes the two chunks that describe the game as a whole. The room order holds room indices in
// the order given by the caller, and the last instance id is passed through as it is.
void WriteHeader(Writer& w, const Sources& s, const std::vector<int32_t>& roomOrder, int32_t lastInstanceId)
{
    Gen8 header;
    header.version = uint8_t(s.game.format);
    header.name = s.game.name;
    header.configName = "Default";
    header.lastInstanceId = uint32_t(lastInstanceId);
    header.projectName = s.game.name;
    header.windowWidth = s.game.window[0];
    header.windowHeight = s.game.window[1];
    header.flags = s.game.headerFlags;
    header.displayName = s.game.displayName;
    for (int32_t room : roomOrder)
        header.roomOrder.push_back(uint32_t(room));
    header.gameSpeed = float(s.game.gameSpeed);
    WriteGEN8(w, header);
    Options options;
    // The source lists bit numbers, not a mask: 1 and 4 give 2 + 16 = 18. The one is widened to 64
    // bits before the shift so that bits 32 to 63 work too.
    for (int32_t bit : s.game.optionFlags)
        options.flags |= uint64_t(1) << bit;
    WriteOPTN(w, options);
}

// Writes one slot per sound and the single audio group that they all belong to. Empty sounds keep
// their slot but take no data block, so a sound, an empty one and another sound get the data
// indices 0, none and 1. SoundBlocks has to skip the same entries for these indices to hold.
void WriteSounds(Writer& w, const Sources& s)
{
    std::vector<std::optional<SoundEntry>> slots;
    int32_t blocks = 0;
    for (const SoundSource& sound : s.sounds) {
        if (sound.empty) {
            slots.emplace_back();
            continue;
        }
        SoundEntry entry;
        entry.name = sound.name;
        entry.kind = sound.music ? kSoundKindMusic : kSoundKindEffect;
        entry.gain = float(sound.gain);
        entry.group = 0;
        entry.dataIndex = blocks++;
        // Sounds without tracks carry their length directly. For the others it follows from the
        // score at four beats to a bar: 8 bars at 120 beats per minute last 8 * 4 * 60 / 120 = 16
        // seconds. The tempo must not be zero there.
        entry.duration = sound.tracks.empty() ? float(sound.length) : float(sound.bars * 4 * 60.0 / sound.bpm);
        slots.push_back(entry);
    }
    WriteSOND(w, slots);
    WriteAGRP(w, {AudioGroupEntry{"audiogroup_default", ""}});
}

// Returns the data in the order in which WriteSounds hands out data indices. The packed sounds run
// parallel to the sources, with an element for empty ones as well, so both are read with the same
// i.
std::vector<std::vector<uint8_t>> SoundBlocks(const Sources& s, const PackedAssets& a)
{
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t i = 0; i < s.sounds.size(); ++i) {
        if (!s.sounds[i].empty)
            blocks.push_back(a.sounds[i]);
    }
    return blocks;
}

// Combines the source, which gives name, size, origin and speed, with the art at the same index,
// which gives frames, bounding box and collision masks. The page entries must already have been
// written, as each frame is stored as the position of its entry.
void WriteSprites(Writer& w, const Sources& s, const PackedAssets& a, const EntryIndex& entries)
{
    std::vector<std::optional<SpriteEntry>> slots;
    for (size_t i = 0; i < s.sprites.size(); ++i) {
        const SpriteSource& source = s.sprites[i];
        if (source.empty) {
            slots.emplace_back();
            continue;
        }
        const SpriteArt& art = a.sprites[i];
        SpriteEntry e;
        e.name = source.name;
        e.width = source.size[0];
        e.height = source.size[1];
        e.bboxLeft = art.bbox[0];
        e.bboxTop = art.bbox[1];
        e.bboxRight = art.bbox[2];
        e.bboxBottom = art.bbox[3];
        e.bboxMode = art.bboxMode;
        e.collisionKind = art.collisionKind;
        e.xOrigin = source.origin[0];
        e.yOrigin = source.origin[1];
        e.form = SpriteEntry::Form::Extended;
        e.version = 1;
        e.kind = 0;
        e.playbackSpeed = float(source.fps);
        e.playbackSpeedType = 0;
        // Frames of a sprite lie next to each other in the image order: if its first image is 3,
        // frame 1 uses the position of image 4.
        for (size_t f = 0; f < art.frames.size(); ++f)
            e.frames.push_back(entries.positions[entries.spriteFirst[i] + f]);
        e.maskCount = art.maskCount;
        e.masks = art.masks;
        slots.push_back(std::move(e));
    }
    WriteSPRT(w, slots);
}

void WriteTilesets(Writer& w, const Sources& s, const PackedAssets& a, const EntryIndex& entries)
{
    std::vector<std::optional<BackgroundRecord>> slots;
    for (size_t i = 0; i < s.tilesets.size(); ++i) {
        const TilesetSource& source = s.tilesets[i];
        if (source.empty) {
            slots.emplace_back();
            continue;
        }
        BackgroundRecord r;
        r.name = source.name;
        // Only tile sets that are not empty get here, and each needs an image with pixels, since
        // otherwise the index would lead to another picture's entry.
        r.pageEntry = entries.positions[entries.tileset[i]];
        r.tileWidth = uint32_t(source.tile[0]);
        r.tileHeight = uint32_t(source.tile[1]);
        r.borderX = r.borderY = uint32_t(source.border);
        r.columns = uint32_t(a.tilesets[i].columns);
        // With one frame per tile, the frame list below has exactly one element for each tile.
        r.framesPerTile = 1;
        r.tileCount = uint32_t(source.tiles.size());
        r.sprite = source.collisionSprite.index;
        // Tile t shows image tile t; tile 0 is the empty tile.
        for (uint32_t t = 0; t < r.tileCount; ++t)
            r.frames.push_back(t);
        slots.push_back(std::move(r));
    }
    WriteBGND(w, slots);
}

// Keeps one slot for each row of the script table, so that a script's slot number matches its
// place in that table; rows of another kind leave their slot empty. The global scripts follow as a
// plain list of code rows in source order.
void WriteScripts(Writer& w, const Sources& s)
{
    std::set<int32_t> constructors;
    // Constructors are gathered by row number, so the loop below can test each row without
    // comparing names.
    for (const SymbolRef& ref : s.scripts.namedConstructors)
        constructors.insert(ref.row);
    std::vector<std::optional<ScriptEntry>> slots;
    for (const ScriptRow& row : Pack_ScriptRows()) {
        if (Pack_SymbolKind(row.symbol) != SymbolKind::Script) {
            slots.emplace_back();
            continue;
        }
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Anonymous structs are recognised by their symbol alone and need no entry in the
        // sources.
        const bool anonymousStruct = row.symbol.rfind("tsl_Script____struct___", 0) == 0;
        const bool constructor = anonymousStruct || constructors.count(row.row);
        // The low bits hold the row of the script's code and the top bit holds the constructor
        // mark.
        slots.push_back(ScriptEntry{row.symbol, uint32_t(row.row) | (constructor ? kConstructorBit : 0)});
    }
    WriteSCPT(w, slots);
    std::vector<uint32_t> global;
    for (const SymbolRef& ref : s.scripts.globalScripts)
        global.push_back(uint32_t(ref.row));
    WriteGLOB(w, global);
}

// Shader texts are passed on as they stand in the sources, with the same type for all of them;
// empty shaders keep their slot.
void WriteShaders(Writer& w, const Sources& s)
{
    std::vector<std::optional<ShaderEntry>> slots;
    for (const ShaderSource& source : s.shaders) {
        if (source.empty) {
            slots.emplace_back();
            continue;
        }
        ShaderEntry e;
        e.name = source.name;
        e.type = kShaderTypeGLSL;
        e.vertex = source.vertex;
        e.fragment = source.fragment;
        e.attributes = source.attributes;
        slots.push_back(std::move(e));
    }
    WriteSHDR(w, slots);
}

void WriteFonts(Writer& w, const Sources& s, const PackedAssets& a, const EntryIndex& entries)
{
    std::vector<std::optional<FontRecord>> slots;
    for (size_t i = 0; i < s.fonts.size(); ++i) {
        if (s.fonts[i].empty) {
            slots.emplace_back();
            continue;
        }
        // The glyph data comes from the raster at the same index, and the record is tied to its
        // picture by the position of the page entry. Like the sprites, fonts therefore depend on
        // the entries having been written.
        FontRecord record = gen::FontRecordOf(a.fonts[i], s.fonts[i].name, float(s.fonts[i].size),
                                              entries.positions[entries.font[i]]);
        // Set after the record is built, so it holds for every font whatever the raster says.
        record.bold = true;
        slots.push_back(std::move(record));
    }
    WriteFONT(w, slots, uint8_t(s.game.format));
}

// Sprite, parent and mask are written as indices, so the references must have been resolved
// before. An event marked as having no code is stored with -1 instead of a code row.
void WriteObjects(Writer& w, const Sources& s)
{
    std::vector<std::optional<ObjectRecord>> slots;
    for (const ObjectSource& source : s.objects) {
        if (source.empty) {
            slots.emplace_back();
            continue;
        }
        ObjectRecord o;
        o.name = source.name;
        o.sprite = source.sprite.index;
        o.visible = source.visible;
        o.solid = source.solid;
        o.depth = source.depth;
        o.persistent = source.persistent;
        o.parent = source.parent.index;
        o.mask = source.mask.index;
        for (const ObjectEventSource& event : source.events)
            o.events.push_back({event.type, event.subtype, event.none ? -1 : event.symbol.row});
        // Events are ordered by type and then by subtype, whatever their order in the source:
        // (3,1), (0,0), (3,0) becomes (0,0), (3,0), (3,1). The stable sort keeps source order
        // between events that share both numbers.
        std::stable_sort(o.events.begin(), o.events.end(), [](const ObjectEvent& x, const ObjectEvent& y) {
            return x.type != y.type ? x.type < y.type : x.subtype < y.subtype;
        });
        slots.push_back(std::move(o));
    }
    WriteOBJT(w, uint8_t(s.game.format), slots);
}

// Both source rectangles are given as x, y, width and height: the first is the part of the room
// that is seen, the second is where it lands on screen.
RoomView ViewOf(const ViewSource& source)
{
    RoomView view;
    view.enabled = source.visible;
    view.viewX = source.view[0], view.viewY = source.view[1];
    view.viewWidth = source.view[2], view.viewHeight = source.view[3];
    view.portX = source.port[0], view.portY = source.port[1];
    view.portWidth = source.port[2], view.portHeight = source.port[3];
    view.object = source.follow.index;
    return view;
}

// Builds one layer record, filling only the part that belongs to the layer's kind. The element
// counter is passed by reference and runs on through all layers and rooms, so no two graphics get
// the same generated name.
RoomLayerRecord LayerOf(const Sources& s, const RoomSource& room, const LayerSource& layer, int32_t id,
                        int32_t& elementId)
{
    RoomLayerRecord r;
    r.name = layer.name;
    r.id = id;
    r.depth = layer.depth;
    r.visible = layer.visible;
    switch (layer.kind) {
    case LayerKind::Background:
        r.type = ROOM_LAYER_BACKGROUND;
        r.background.visible = layer.visible;
        r.background.sprite = layer.sprite.index;
        r.background.htiled = layer.tile[0];
        r.background.vtiled = layer.tile[1];
        r.background.stretch = layer.stretch;
        // The colour tints a background's sprite: the rooms' default is a clear colour, for layers without one.
        r.background.colour = layer.hasColour           ? layer.colour
                              : layer.sprite.index >= 0 ? 0xFFFFFFFF
                                                        : s.game.roomColour;
        break;
    case LayerKind::Tiles: {
        r.type = ROOM_LAYER_TILEMAP;
        // The tile set reference must be resolved and must not point at an empty slot, as its tile
        // size divides the room size below.
        const TilesetSource& tileset = s.tilesets[size_t(layer.tileset.index)];
        r.tilemap.tileset = layer.tileset.index;
        // The size is counted in whole cells: a room 330 wide with tiles of 16 gets 20 columns,
        // and the remaining 10 pixels are not covered. The cell list has to be laid out for the
        // same width and height.
        r.tilemap.width = room.size[0] / tileset.tile[0];
        r.tilemap.height = room.size[1] / tileset.tile[1];
        r.tilemap.cells = TilemapCells_Encode(layer.cells);
        break;
    }
    case LayerKind::Instances:
        r.type = ROOM_LAYER_INSTANCES;
        // The layer holds only the ids; the full instance records go into the room's own list in
        // WriteRooms, and the two are matched by id.
        for (const InstanceSource& instance : layer.instances)
            r.instances.push_back(instance.id);
        break;
    case LayerKind::Assets: {
        r.type = ROOM_LAYER_ASSETS;
        std::vector<SpriteRecordData> sprites;
        for (const AssetSpriteSource& sprite : layer.sprites) {
            SpriteRecordData d;
            // The counter is raised before use, so the first graphic of the file is graphic_1.
            d.name = "graphic_" + std::to_string(++elementId);
            d.sprite = sprite.sprite.index;
            // Positions are rounded to the nearest whole pixel with halves going away from zero:
            // 10.5 gives 11 and -10.5 gives -11. A plain cast would cut towards zero instead.
            d.x = int32_t(std::lround(sprite.x));
            d.y = int32_t(std::lround(sprite.y));
            d.xscale = float(sprite.scale[0]);
            d.yscale = float(sprite.scale[1]);
            d.colour = sprite.colour;
            d.angle = float(sprite.angle);
            sprites.push_back(d);
        }
        r.assets.sprites = std::move(sprites);
        break;
    }
    }
    return r;
}

// Writes each room with its views, instances and layers. Layer ids start at 1 and are not reset
// between rooms, so they are unique in the whole file, not just within one room.
void WriteRooms(Writer& w, const Sources& s)
{
    std::vector<std::optional<RoomRecord>> slots;
    int32_t layerId = 0, elementId = 0;
    for (const RoomSource& source : s.rooms) {
        RoomRecord room;
        room.name = source.name;
        room.width = source.size[0];
        room.height = source.size[1];
        room.speed = source.speed;
        room.persistent = source.persistent;
        room.viewsEnabled = true;
        // Views beyond the eighth in the source are not written.
        for (int32_t v = 0; v < kRoomViewCount; ++v)
            room.views.push_back(size_t(v) < source.views.size() ? ViewOf(source.views[size_t(v)]) : RoomView{});
        for (const LayerSource& layer : source.layers) {
            // Instances are taken layer by layer, and the creation order repeats exactly that
            // sequence. Moving a layer in the source therefore also changes when its instances are
            // created.
            for (const InstanceSource& instance : layer.instances) {
                RoomInstance placed;
                placed.x = int32_t(std::lround(instance.x));
                placed.y = int32_t(std::lround(instance.y));
                placed.object = instance.object.index;
                placed.id = instance.id;
                // Creation code is optional; -1 stands for an instance without it, as row 0 is a
                // valid row.
                placed.creationCode = instance.create ? instance.create->row : -1;
                placed.preCreateCode = instance.preCreate ? instance.preCreate->row : -1;
                placed.xscale = float(instance.scale[0]);
                placed.yscale = float(instance.scale[1]);
                placed.imageSpeed = float(instance.imageSpeed);
                placed.imageIndex = instance.imageIndex;
                placed.colour = instance.colour;
                placed.angle = float(instance.angle);
                room.instances.push_back(placed);
                room.creationOrder.push_back(instance.id);
            }
            room.layers.push_back(LayerOf(s, source, layer, ++layerId, elementId));
        }
        slots.push_back(std::move(room));
    }
    WriteROOM(w, slots);
}

// Three values over a particle's life from the one to three given: one holds all life, two are the ends with their
// mean between.
std::array<double, 3> OverLife(const std::vector<double>& given, double none)
{
    // Opacities 1 and 0 become 1, 0.5 and 0. An empty list takes the caller's default for all
    // three, and values after the third are ignored.
    switch (given.size()) {
    case 0: return {none, none, none};
    case 1: return {given[0], given[0], given[0]};
    case 2: return {given[0], (given[0] + given[1]) / 2, given[1]};
    default: return {given[0], given[1], given[2]};
    }
}

// The particle's three colour words, alpha in the top byte; white and opaque where the source gives none.
std::array<uint32_t, 3> LifeColours(const ParticleTypeSource& p)
{
    std::array<uint32_t, 3> words{};
    // Works on one channel at a time, from red in the lowest byte to alpha in the highest, and
    // merges each into the three words. Colours and alphas are spread separately, so a source may
    // give two colours and only one alpha.
    for (int c = 0; c < 4; ++c) {
        std::vector<double> given;
        if (c < 3) {
            // Only the three low bytes are read, so an alpha written as part of a colour has no
            // effect; the separate alpha list decides it.
            for (uint32_t colour : p.colours)
                given.push_back(double((colour >> (8 * c)) & 0xFF));
        } else {
            // Alphas run from 0 to 1 in the source and are scaled to a byte: 0.5 gives 127.5,
            // which is rounded to 128 below.
            for (double alpha : p.alphas)
                given.push_back(alpha * 255);
        }
        const std::array<double, 3> values = OverLife(given, 255);
        // Clamping keeps each value within its eight bits; a larger one would spill into the next
        // channel when shifted.
        for (size_t i = 0; i < 3; ++i)
            words[i] |= uint32_t(std::lround(std::clamp(values[i], 0.0, 255.0))) << (8 * c);
    }
    return words;
}

// Translates one emitter together with the particle type it carries. The shape, region and
// distribution words become numbers through their position in the three lists, so those lists must
// not be reordered or have words inserted in the middle.
ParticleEmitterEntry EmitterEntry(const EmitterSource& e)
{
    static const std::vector<std::string> kRegions = {"rectangle", "ellipse", "diamond", "line"};
    static const std::vector<std::string> kDistributions = {"linear", "gaussian", "invgaussian"};
    static const std::vector<std::string> kShapes = {"pixel",  "disk",  "square", "line",      "star",
                                                     "circle", "ring",  "sphere", "flare",     "spark",
                                                     "explosion", "cloud", "smoke", "snow"};
    // "ellipse" gives 1 in the region list. A word that is not in the list gives the list's size,
    // one past the last valid number, so the words must have been checked before they get here.
    const auto position = [](const std::vector<std::string>& names, const std::string& name) {
        return int32_t(std::find(names.begin(), names.end(), name) - names.begin());
    };
    const ParticleTypeSource& p = e.particle;
    ParticleEmitterEntry entry;
    entry.name = e.name;
    entry.mode = e.burst ? 1 : 0;
    entry.number = float(e.number);
    entry.distribution = position(kDistributions, e.distribution);
    entry.regionShape = position(kRegions, e.shape);
    entry.centreX = float(e.centre[0]);
    entry.centreY = float(e.centre[1]);
    entry.width = float(e.size[0]);
    entry.height = float(e.size[1]);
    // An empty reference is written as -1, whatever its index field holds. The built-in shape is
    // written in both cases.
    entry.sprite = p.sprite.Empty() ? -1 : p.sprite.index;
    entry.shape = position(kShapes, p.shape);
    const std::array<uint32_t, 3> colours = LifeColours(p);
    std::copy(colours.begin(), colours.end(), entry.colours);
    entry.additive = p.additive;
    entry.lifeMin = float(p.life[0]);
    entry.lifeMax = float(p.life[1]);
    // The source has one size for both axes, so X and Y always get the same four values.
    entry.sizeXMin = entry.sizeYMin = float(p.size[0]);
    entry.sizeXMax = entry.sizeYMax = float(p.size[1]);
    entry.sizeXIncr = entry.sizeYIncr = float(p.size[2]);
    entry.sizeXWiggle = entry.sizeYWiggle = float(p.size[3]);
    // Each row of pointers matches the source array at the same place in the list below, and its
    // columns follow the source order of minimum, maximum, increase and wiggle. Changing the order
    // of one list without the other would swap speed, direction and angle.
    float* ranges[][4] = {{&entry.speedMin, &entry.speedMax, &entry.speedIncr, &entry.speedWiggle},
                          {&entry.directionMin, &entry.directionMax, &entry.directionIncr, &entry.directionWiggle},
                          {&entry.angleMin, &entry.angleMax, &entry.angleIncr, &entry.angleWiggle}};
    const std::array<double, 4>* sources[] = {&p.speed, &p.direction, &p.angle};
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < 4; ++i)
            *ranges[r][i] = float((*sources[r])[size_t(i)]);
    }
    entry.gravityAmount = float(p.gravity[0]);
    entry.gravityDirection = float(p.gravity[1]);
    // A type of -1 spawns nothing: type 0 with a count of 0.
    entry.deathType = std::max(p.deathType, 0);
    entry.deathNumber = p.deathType < 0 ? 0 : p.deathNumber;
    entry.stepType = std::max(p.stepType, 0);
    entry.stepNumber = p.stepType < 0 ? 0 : p.stepNumber;
    return entry;
}

// Emitters come before the systems, which name them by slot index. Empty emitters keep their slot
// for that reason.
void WriteParticles(Writer& w, const Sources& s)
{
    std::vector<std::optional<ParticleEmitterEntry>> emitters;
    // The entry is wrapped in an optional so that both branches of the conditional have a common
    // type.
    for (const EmitterSource& e : s.emitters)
        emitters.push_back(e.empty ? std::nullopt : std::optional(EmitterEntry(e)));
    WritePSEM(w, emitters);
    std::vector<std::optional<ParticleSystemEntry>> systems;
    for (const SystemSource& system : s.systems) {
        if (system.empty) {
            systems.emplace_back();
            continue;
        }
        ParticleSystemEntry entry;
        entry.name = system.name;
        for (const NameRef& emitter : system.emitters)
            entry.emitters.push_back(emitter.index);
        systems.push_back(entry);
    }
    WritePSYS(w, systems);
}

// A graphic track's parameter track: linear between its keys, each key one frame long.
SequenceTrackRecord ParameterTrack(const SequenceParamTrack& param)
{
    // The parameter name must be a known one, because the result is used without a further test.
    // It supplies the id, the number of channels and whether the value is a colour.
    const SequenceParameterKind* kind = SequenceParameter_ByName(param.param);
    SequenceTrackRecord track;
    track.type = kind->colour ? 4 : 3;
    track.name = param.param;
    track.subType = kind->id;
    track.interpolation = 1;
    for (const SequenceParamKey& key : param.keys) {
        SequenceKeyframeRecord frame;
        frame.frame = float(key.frame);
        // The source gives one value per key, and it is repeated in every channel: a kind with two
        // channels and the value 1.5 gets 1.5 in channels 0 and 1. The colour is filled in
        // alongside the number for each kind.
        for (int32_t c = 0; c < kind->channels; ++c) {
            SequenceKeyRecord channel;
            channel.channel = c;
            channel.colour = key.colourValue;
            channel.value = float(key.value);
            frame.channels.push_back(channel);
        }
        track.keyframes.push_back(frame);
    }
    return track;
}

// Builds a sequence in which each source track shows one sprite over a list of time spans. The
// loop word becomes 0, 1 or 2 by its place in the list, so that order is fixed.
SequenceRecord SequenceEntry(const SequenceSource& source)
{
    static const std::vector<std::string> kLoops = {"once", "loop", "pingpong"};
    SequenceRecord sequence;
    sequence.name = source.name;
    sequence.loopmode = int32_t(std::find(kLoops.begin(), kLoops.end(), source.loop) - kLoops.begin());
    sequence.playbackSpeed = float(source.speed);
    sequence.length = float(source.length);
    for (const SequenceTrackSource& t : source.tracks) {
        SequenceTrackRecord track;
        track.type = 1;
        track.name = t.name;
        // Each pair is a start and a length in frames, so (10, 5) shows the sprite from frame 10
        // for 5 frames. All keys of a track use the same sprite.
        for (const auto& [start, length] : t.keys) {
            SequenceKeyframeRecord key;
            key.frame = float(start);
            key.length = float(length);
            SequenceKeyRecord channel;
            channel.index = t.sprite.index;
            key.channels.push_back(channel);
            track.keyframes.push_back(key);
        }
        // Parameters hang below the graphic track they belong to, not beside it in the sequence.
        for (const SequenceParamTrack& param : t.params)
            track.subTracks.push_back(ParameterTrack(param));
        sequence.tracks.push_back(track);
    }
    return sequence;
}

void WriteSequences(Writer& w, const Sources& s)
{
    std::vector<std::optional<SequenceRecord>> sequences;
    for (const SequenceSource& sequence : s.sequences)
        sequences.push_back(sequence.empty ? std::nullopt : std::optional(SequenceEntry(sequence)));
    WriteSEQN(w, sequences);
    // The game's curves live in its sequences' tracks: the curve chunk is written empty.
    WriteACRV(w, {});
}

// The paths of paths.toml; the game has no timelines, so their chunk is written empty.
void WriteMotion(Writer& w, const Sources& s)
{
    std::vector<std::optional<PathRecord>> paths;
    for (const PathSource& source : s.paths) {
        if (source.empty) {
            paths.emplace_back();
            continue;
        }
        PathRecord path;
        path.name = source.name;
        path.smooth = source.smooth;
        path.closed = source.closed;
        path.precision = uint32_t(source.precision);
        // Each point is an x, a y and a speed, kept in source order, since that order is the
        // course of the path.
        for (const auto& [x, y, speed] : source.points)
            path.points.push_back({float(x), float(y), float(speed)});
        paths.push_back(path);
    }
    WritePATH(w, paths);
    WriteTMLN(w, {});
}

// Writes one code block for each row of the script table, in table order, carrying only the
// symbol's name. Scripts, object events and instance creation code store row numbers from the same
// table, so the order here must stay the same as there.
void WriteCode(Writer& w)
{
    std::vector<CodeBlock> blocks;
    for (const ScriptRow& row : Pack_ScriptRows())
        blocks.push_back(CodeBlock{row.symbol, {}, 0, 0, 0});
    WriteCODE(w, blocks);
    WriteVARI(w, Variables{kGameVariableCount, kGameVariableCount, 0, {}, false});
    WriteFUNC(w, {});
}

std::vector<TextureRecord> EncodePages(const PackedAssets& a, int32_t threads)
{
    // The list gets its full size before the work starts, so each call writes only its own element
    // and needs no lock. The result is in page order, however the pages are shared out between
    // threads.
    std::vector<TextureRecord> records(a.pages.pages.size());
    Pack_Parallel(records.size(), threads, [&](size_t i) {
        const ArtImage& page = a.pages.pages[i];
        records[i].width = uint32_t(page.width);
        records[i].height = uint32_t(page.height);
        records[i].indexInGroup = uint32_t(i);
        records[i].image = gen::EncodePng(page.pixels, page.width, page.height);
    });
    return records;
}

// Puts everything into one group: all pages, numbered from 0, and the indices of the sprites,
// fonts and tile sets. Empty sources are left out here instead of keeping a slot, because the
// lists hold indices and not positions.
void WriteTextureGroup(Writer& w, const Sources& s, size_t pages)
{
    TextureGroupRecord group;
    group.name = "Default";
    for (size_t i = 0; i < pages; ++i)
        group.textures.push_back(uint32_t(i));
    for (const SpriteSource& sprite : s.sprites) {
        if (!sprite.empty)
            group.sprites.push_back(uint32_t(sprite.index));
    }
    for (const FontSource& font : s.fonts) {
        if (!font.empty)
            group.fonts.push_back(uint32_t(font.index));
    }
    for (const TilesetSource& tileset : s.tilesets) {
        if (!tileset.empty)
            group.tilesets.push_back(uint32_t(tileset.index));
    }
    WriteTGIN(w, {group});
}

} // namespace

// Collects sprite frames first, then tile sets, then fonts, and places them on pages. The
// collected pointers refer into the same PackedAssets, so its art must not be added to, replaced
// or removed until the file has been written.
void Pack_LayOutPages(PackedAssets& a, int32_t pageSize)
{
    // The font images are completed before a pointer to any of them is taken, because growing the
    // vector may move its elements. Clearing both lists allows the layout to be run again.
    a.fontImages.clear();
    for (const gen::FontRaster& raster : a.fonts)
        a.fontImages.push_back({raster.width, raster.height, raster.pixels});
    a.images.clear();
    for (const SpriteArt& sprite : a.sprites) {
        for (const ArtImage& frame : sprite.frames)
            a.images.push_back(&frame);
    }
    for (const TilesetArt& tileset : a.tilesets) {
        // Pictures without pixels take no place on a page, and IndexImages leaves them out of its
        // count in the same way.
        if (!tileset.image.pixels.empty())
            a.images.push_back(&tileset.image);
    }
    for (const ArtImage& font : a.fontImages) {
        if (!font.pixels.empty())
            a.images.push_back(&font);
    }
    a.pages = Pack_Pages(a.images, pageSize, 2);
}

// The layout must have been made for the same assets, with one placement per image. The order of
// the calls is the order of the chunks in the file, and some of them need results from earlier
// ones.
std::vector<uint8_t> Pack_WriteDataFile(const Sources& s, const PackedAssets& a, const std::vector<int32_t>& roomOrder,
                                        int32_t lastInstanceId, int32_t threads)
{
    std::vector<TextureRecord> pages = EncodePages(a, threads);
    Writer w;
    WriteHeader(w, s, roomOrder, lastInstanceId);
    WriteSounds(w, s);
    std::vector<PageEntry> entries;
    for (size_t i = 0; i < a.images.size(); ++i) {
        // The entry covers the whole picture and is then moved to its place on the page. Sizes and
        // coordinates are stored in 16 bits with a sign, so none of them may exceed 32767.
        PageEntry entry = WholeImageEntry(int16_t(a.images[i]->width), int16_t(a.images[i]->height),
                                          int16_t(a.pages.placements[i].page));
        entry.x = int16_t(a.pages.placements[i].x);
        entry.y = int16_t(a.pages.placements[i].y);
        entries.push_back(entry);
    }
    EntryIndex index = IndexImages(a);
    // The entries are written in image order and the positions come back in that order, which is
    // what makes the image numbers in the index usable from here on.
    index.positions = WriteTPAG(w, entries);
    WriteSprites(w, s, a, index);
    WriteTilesets(w, s, a, index);
    WriteScripts(w, s);
    WriteShaders(w, s);
    WriteFonts(w, s, a, index);
    WriteParticles(w, s);
    WriteSequences(w, s);
    WriteMotion(w, s);
    WriteObjects(w, s);
    WriteRooms(w, s);
    // The game has no UI layers: their chunk is written empty.
    WriteUILR(w, {});
    WriteTextureGroup(w, s, pages.size());
    WriteCode(w);
    // Only the writer is passed, so the strings have to be known to it by now; chunks that contain
    // names belong above this call.
    WriteSTRG(w);
    WriteTXTR(w, pages);
    WriteAUDO(w, SoundBlocks(s, a));
    return w.Finish();
}

// Starts after the 8 bytes that hold the file's own name and length. Each chunk has a name of 4
// bytes and a length of 4 bytes that does not count this header: a chunk at 8 with length 100 is
// followed by one at 116. A file too short for a chunk header gives an empty list.
std::vector<std::pair<std::string, uint32_t>> Pack_ChunkSizes(const std::vector<uint8_t>& file)
{
    std::vector<std::pair<std::string, uint32_t>> chunks;
    for (size_t at = 8; at + 8 <= file.size();) {
        const uint32_t length = ReadU32(file, at + 4);
        chunks.emplace_back(std::string(reinterpret_cast<const char*>(file.data() + at), 4), length);
        at += 8 + size_t(length);
    }
    return chunks;
}

} // namespace datafile::pack
