// Writes the fuzzers' seed corpora into the folders given: well-formed data files, one at least for every chunk kind
// the loader reads (each beside a header and the strings), and a debug-information file; then small files of every
// kind fuzz_readers reads, each behind the byte that picks its reader; then the vector shapes, the sound files of
// fuzz_audio and the HTTP answers of fuzz_http, each behind its picking byte too. A chunk reader added to the loader,
// or a reader added to one of these targets, adds its seed here.
#include "assets/ImageFixtures.h"
#include "assets/TrueTypeFixture.h"
#include "data/ZipFixture.h"
#include "datafile/Chunk_ACRV.h"
#include "datafile/Chunk_CODE.h"
#include "datafile/Chunk_EXTN.h"
#include "datafile/Chunk_FEDS.h"
#include "datafile/Chunk_FONT.h"
#include "datafile/Chunk_FUNC.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_GLOB.h"
#include "datafile/Chunk_LANG.h"
#include "datafile/Chunk_OBJT.h"
#include "datafile/Chunk_OPTN.h"
#include "datafile/Chunk_PSEM.h"
#include "datafile/Chunk_PSYS.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_SCPT.h"
#include "datafile/Chunk_SEQN.h"
#include "datafile/Chunk_SHDR.h"
#include "datafile/Chunk_SPRT.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Chunk_TAGS.h"
#include "datafile/Chunk_TPAG.h"
#include "datafile/Chunk_TQEN.h"
#include "datafile/Chunk_UILR.h"
#include "datafile/Chunk_VARI.h"
#include "datafile/DebugInfoFile.h"
#include "datafile/OggEncoder.h"
#include "datafile/QOI_Encode.h"
#include "datafile/WavWriter.h"
#include "datafile/VectorShapes.h"
#include "datafile/Writer.h"

#include <zlib.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using datafile::Gen8;
using datafile::Writer;

std::vector<uint8_t> HeaderFile(uint8_t version, std::vector<uint32_t> rooms)
{
    Writer w;
    Gen8 h;
    h.version = version;
    h.name = "Seed";
    h.configName = "Default";
    h.projectName = "Seed";
    h.displayName = "Seed Game";
    h.roomOrder = std::move(rooms);
    datafile::WriteGEN8(w, h);
    datafile::WriteSTRG(w);
    return w.Finish();
}

// The older header tags carry the version-7 layout: the room order at 0x2C.
std::vector<uint8_t> OlderHeaderFile(const char* tag)
{
    Writer w;
    w.BeginChunk(tag);
    w.U8(0);
    w.U8(7);
    w.Zeros(0x2C - 2);
    w.U32(1);
    w.U32(0);
    w.EndChunk();
    datafile::WriteSTRG(w);
    return w.Finish();
}

// A header (of the version), what the chunk kind writes, then the strings.
std::vector<uint8_t> WithHeader(uint8_t version, const std::function<void(Writer&)>& chunks)
{
    Writer w;
    Gen8 h;
    h.version = version;
    h.projectName = "Seed";
    datafile::WriteGEN8(w, h);
    chunks(w);
    datafile::WriteSTRG(w);
    return w.Finish();
}

void CountedList(Writer& w, const char* tag, const std::vector<uint32_t>& entries)
{
    w.BeginChunk(tag);
    w.U32(uint32_t(entries.size()));
    for (uint32_t entry : entries)
        w.U32(entry);
    w.EndChunk();
}

// Code words whose chains the variable and function rows run through: hp at words 1, 5 and 3, the linked global
// score_total at word 7; sqrt after a push-ref at word 9 and again at word 11.
void CodeAndTables(Writer& w)
{
    w.BeginChunk("CODE");
    uint32_t code = w.Position();
    for (uint32_t word : {0u, 0xA0000010u, 0u, 0xF8000123u, 0u, 0x4FFFFFF8u, 0u, 0x10000000u, 0x0000FFF5u, 8u, 0u,
                          0x77777777u})
        w.U32(word);
    w.EndChunk();
    datafile::Variables v;
    v.globalCount = 1;
    v.instanceCount = 1;
    v.localsCount = 1;
    v.rows = {{"hp", -1, 0, 3, code}, {"score_total", -5, 0, 1, code + 24}};
    datafile::WriteVARI(w, v);
    datafile::WriteFUNC(w, {{"sqrt", 2, code + 36}});
}

void OlderCodeAndTables(Writer& w)
{
    w.BeginChunk("CODE");
    uint32_t code = w.Position();
    for (uint32_t word : {0u, 0xE0000004u, 0u, 0u})
        w.U32(word);
    w.EndChunk();
    datafile::Variables v;
    v.olderLayout = true;
    v.rows = {{"legacy", -1, -1, 1, code}};
    datafile::WriteVARI(w, v);
    w.BeginChunk("FUNC");
    w.StringRef("sqrt");
    w.U32(1);
    w.U32(code + 8);
    w.EndChunk();
}

// Older code blocks whose instructions the walk renumbers: compares, operands of 8 and 4 bytes.
void OlderCodeBlocks(Writer& w)
{
    datafile::WriteCODE(w, {{"first", {0x13000000, 0x41000000, 0x13000000, 0x13000000, 0x5F020000, 7}},
                            {"second", {0x14001234, 0x97000000}}},
                        true);
}

void OptionsAndLanguages(Writer& w)
{
    datafile::Options options;
    options.flags = 0x1F00000210;
    options.constants = {{"@@SleepMargin", "4"}, {"@@DrawColour", "0xFF00FF00"}, {"@@VersionMajor", "1"},
                         {"difficulty", "hard"}};
    datafile::WriteOPTN(w, options);
    datafile::WriteLANG(w, datafile::MakeLanguages({"greeting", "farewell"},
                                                   {{"English", "GB", {"Hello", "Bye"}}, {"Deutsch", "DE", {"Hallo", "Tschuess"}}}));
}

void Scripts(Writer& w)
{
    datafile::WriteSCPT(w, {datafile::ScriptEntry{"tsl_Script_approach", 1}, std::nullopt,
                            datafile::ScriptEntry{"tsl_Script_missing", 0x80000005}});
    datafile::WriteGLOB(w, {2, 0});
}

void Shaders(Writer& w)
{
    datafile::ShaderEntry entry;
    entry.name = "sh_seed";
    entry.vertex = "void main() {}";
    entry.fragment = "void main() {}";
    entry.attributes = {datafile::kShaderAttributePosition, datafile::kShaderAttributeColour};
    entry.extended = true;
    datafile::WriteSHDR(w, {entry, std::nullopt});
}

// A font with kerning beside an empty slot, in the record layout of the header's version.
void Fonts(Writer& w, uint8_t version)
{
    datafile::FontRecord font;
    font.name = "fnt_seed";
    font.faceName = "Seed";
    font.size = -12;
    font.rangeWord = datafile::FontRangeWord(32, 1, 2);
    font.last = 0x25AF;
    font.glyphs = {{32, 0, 0, 0, 0, 4, 0, 0, {}}, {65, 1, 1, 5, 7, 6, 0, 2, {{86, -1}}},
                   {86, 7, 1, 5, 7, 6, 0, 2, {{65, -1}, {86, 2}}}, {0x25AF, 13, 1, 5, 7, 6, 0, 0, {}}};
    datafile::WriteFONT(w, {std::nullopt, font}, version);
}

// Objects of every record layout: a parent with events, a child with a collision event against it, a hole.
template <uint8_t Version>
void Objects(Writer& w)
{
    datafile::ObjectRecord parent;
    parent.name = "obj_parent";
    parent.physics.uses = true;
    parent.physics.vertices = {{0, 0}, {8, 0}, {8, 8}};
    parent.events = {{0, 0, 1}, {2, 3, -1}, {7, 62, 2}};
    datafile::ObjectRecord child;
    child.name = "obj_child";
    child.parent = 0;
    child.events = {{4, 0, 3}};
    datafile::WriteOBJT(w, Version, {parent, std::nullopt, child});
    datafile::WriteTQEN(w, {1, 2});
}

// A layer of every type: a background, the placed instance's, assets of the five kinds, a tilemap and an effect
// layer with colour, number and texture properties.
std::vector<datafile::RoomLayerRecord> SeedLayers(int32_t instance)
{
    using namespace datafile;
    RoomLayerRecord background;
    background.id = 1;
    background.name = "Background";
    background.type = ROOM_LAYER_BACKGROUND;
    background.effectType = "_filter_tint";
    background.properties = {{1, "tint", std::string("#FF0000FF")}, {0, "strength", std::string("0.5")}};
    RoomLayerRecord instances;
    instances.id = 2;
    instances.name = "Instances";
    instances.type = ROOM_LAYER_INSTANCES;
    instances.instances = {instance};
    RoomLayerRecord assets;
    assets.id = 3;
    assets.name = "Assets";
    assets.assets.tiles = std::vector{TileRecordData{}};
    assets.assets.sprites = std::vector{SpriteRecordData{}};
    assets.assets.sequences = std::vector{SequenceRecordData{}};
    assets.assets.particles = std::vector{ParticleRecordData{}};
    TextRecordData text;
    text.text = "seed";
    assets.assets.texts = std::vector{text};
    RoomLayerRecord tiles;
    tiles.id = 4;
    tiles.name = "Tiles";
    tiles.type = ROOM_LAYER_TILEMAP;
    tiles.tilemap = {0, 4, 2, TilemapCells_Encode({1, 1, 1, 2, 3, 4, 4, 4})};
    RoomLayerRecord effect;
    effect.id = 5;
    effect.type = ROOM_LAYER_EFFECT;
    effect.effectType = "_effect_glow";
    effect.properties = {{2, "texture", std::string("glow.png")}};
    return {background, instances, assets, tiles, effect};
}

// Rooms of the record versions: views, placed instances with code, a creation order, layers, a missing room.
template <int16_t Version>
void Rooms(Writer& w)
{
    datafile::ObjectRecord object;
    object.name = "obj_seed";
    datafile::WriteOBJT(w, 17, {object});
    datafile::RoomRecord room;
    room.name = "rm_seed";
    room.caption = "Seed";
    room.version = Version;
    room.creationCode = 1;
    room.viewsEnabled = true;
    room.views = {datafile::RoomView{}, datafile::RoomView{}};
    datafile::RoomInstance placed;
    placed.creationCode = 2;
    room.instances = {placed};
    room.creationOrder = {placed.id};
    room.physicsWorld = true;
    if (Version >= 2)
        room.layers = SeedLayers(placed.id);
    datafile::WriteROOM(w, {room, std::nullopt});
}

void Lists(Writer& w)
{
    CountedList(w, "GLOB", {2, 3, 4});
    w.BeginChunk("FEAT");
    w.U32(2);
    w.StringRef("feature");
    w.U32(0);
    w.EndChunk();
}

void Others(Writer& w)
{
    w.BeginChunk("TPAG");
    w.U32(1);
    w.Zeros(22);
    w.EndChunk();
    w.BeginChunk("NINE");
    w.U32(0);
    w.EndChunk();
    w.BeginChunk("DAFL");
    w.EndChunk();
    w.BeginChunk("STAT");
    w.U32(0);
    w.EndChunk();
}

// Animation curves of the three kinds, and a sequence holding a track of every type with keys, tags, own and
// embedded curves, sub-tracks, message and moment events.
void Sequences(Writer& w)
{
    datafile::CurveChannelRecord channel;
    channel.name = "x";
    channel.points = {{0, 0, 0, 0, 0.2f, 0.5f}, {0.5f, 2}, {1, 1, -0.2f, 0}};
    datafile::CurveRecord curve;
    curve.name = "curve";
    for (int32_t type : {0, 1, 2}) {
        channel.type = type;
        curve.channels.push_back(channel);
    }
    datafile::WriteACRV(w, {curve, std::nullopt});
    datafile::SequenceRecord s;
    s.name = "seq";
    s.loopmode = 1;
    datafile::SequenceKeyRecord key;
    key.index = 0;
    key.text = "text";
    datafile::SequenceKeyRecord curved = key;
    curved.curve = curve;
    for (int32_t type : {1, 2, 3, 4, 5, 6, 7, 13, 14, 17, 18, 19}) {
        datafile::SequenceTrackRecord track;
        track.type = type;
        track.name = "track";
        track.tags = {{0, 1}, {1}, {2}, {7}};
        track.keyframes = {{0, 2, false, false, {key}}, {4, 1, true, true, {curved, key}}};
        s.tracks.push_back(track);
    }
    datafile::SequenceTrackRecord group;
    group.type = 11;
    group.ownCurves = {curve, std::nullopt};
    group.subTracks = s.tracks;
    s.tracks.push_back(group);
    datafile::SequenceEventKeyframe message;
    message.frame = 59.9999f;
    message.messages = {{0, {"hello", ""}}};
    s.messageKeyframes = {message};
    datafile::SequenceEventKeyframe moment;
    moment.moments = {{0, "tsl_Script_approach"}, {1, "", 0}};
    s.momentKeyframes = {moment};
    s.functions = {{3, "tsl_Script_approach"}, {-1, "sqrt"}};
    datafile::WriteSEQN(w, {s, std::nullopt});
}

// A vector shape of every fill kind (solid, linear and radial gradients with and without vertex colours, a bitmap
// fill), a line with its fringe, and squares whose fill is fringed.
datafile::VectorShapeDef SeedShape()
{
    datafile::VectorSubshape square;
    square.fillStyle = 0;
    square.lineStyle = 0;
    square.fillVertices = {0, 0, 8, 0, 8, 8, 0, 8};
    square.vertexColours = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    square.indexPairs = {0, 1};
    square.fillTriangles = {0, 1, 2, 0, 2, 3};
    square.lineVertices = {0, 0, 8, 0, 8, 1};
    square.lineTriangles = {0, 1, 2};
    square.fillFringeEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    square.fillFringeVectors = {-1, -1, 1, -1, 1, 1, -1, 1};
    square.lineFringeEdges = {0, 1};
    square.lineFringeVectors = {0, -1, 0, -1, 0, 1};
    datafile::VectorGroup group;
    datafile::VectorFill solid, linear, radial, bitmap;
    linear.type = radial.type = 2;
    radial.gradientKind = 1;
    linear.ramp = radial.ramp = {{0, 0xFF0000FF}, {128, 0x80FFFFFF}, {255, 0xFFFF0000}};
    bitmap.type = 3;
    bitmap.bitmapId = 5;
    bitmap.bitmapFillKind = 1;
    group.fills = {solid, linear, radial, bitmap};
    group.lineColours = {0xFF00FF00};
    for (int32_t fill = 0; fill < 4; ++fill) {
        group.subshapes.push_back(square);
        group.subshapes.back().fillStyle = fill;
    }
    group.subshapes.back().vertexColours.clear();
    datafile::VectorShapeDef shape;
    shape.right = shape.bottom = 8;
    shape.groups = {group};
    return shape;
}

// An SWF block: a bitmap item, the shape, and two frames of which one has a clip layer; masks when asked.
std::vector<uint8_t> SeedSWF(uint32_t version, bool versionWord, bool masks)
{
    datafile::SWFShapes block;
    block.version = version;
    block.versionWord = versionWord;
    datafile::VectorItem bitmap;
    bitmap.type = 2;
    bitmap.id = 5;
    bitmap.bitmapKind = version >= 8 ? 0 : 5;
    bitmap.width = bitmap.height = 2;
    bitmap.strings[0] = {0, 1, 0, 0, 1, 0, 0, 0};
    bitmap.strings[2] = {0, 0, 255, 255, 255, 0, 0, 255};
    datafile::VectorItem shape;
    shape.id = 6;
    shape.shape = SeedShape();
    block.items = {bitmap, shape};
    block.bounds = {0, 160, 0, 160};
    datafile::VectorPlacement clip, inside;
    clip.item = inside.item = 1;
    clip.clipDepth = 3;
    inside.depth = 2;
    inside.multiply = {128, 256, 256, 200};
    inside.add = {10, -10, 0, 0};
    block.frames = {{{0, 160, 0, 160}, {clip, inside}}, {{0, 160, 0, 160}, {inside}}};
    if (masks) {
        block.maskWidth = block.maskHeight = 8;
        block.masks = {{0x87, 0x07, 0xBF}};
    }
    return datafile::WriteVectorShapes(block);
}

std::vector<uint8_t> SeedSVG(uint32_t version)
{
    datafile::SVGShapes block;
    block.frameShapes = {0, 1, 0};
    block.shapes = {SeedShape(), SeedShape()};
    block.shapes[1].groups[0].fills[1].entryIndex = 0;
    return datafile::WriteVectorShapes(block, version);
}

// Sprites of every entry form on two page entries (a plain one with masks, one with its count after, an extended one
// with a nine-slice block, a skeleton), and their tags.
void SpritesAndTags(Writer& w)
{
    const std::vector<uint32_t> at = datafile::WriteTPAG(w, {datafile::WholeImageEntry(4, 4, 0),
                                                              datafile::WholeImageEntry(4, 4, 0)});
    datafile::SpriteEntry plain;
    plain.name = "spr_plain";
    plain.width = plain.height = 4;
    plain.bboxRight = plain.bboxBottom = 3;
    plain.frames = {at[0], at[1]};
    plain.maskCount = 2;
    plain.masks.assign(8, 0xF0);
    datafile::SpriteEntry after = plain;
    after.name = "spr_after";
    after.form = datafile::SpriteEntry::Form::CountAfter;
    after.maskCount = 1;
    after.masks.assign(4, 0x60);
    datafile::SpriteEntry extended = plain;
    extended.name = "spr_nine";
    extended.form = datafile::SpriteEntry::Form::Extended;
    extended.version = 3;
    extended.nineSlice = std::array<int32_t, 10>{1, 1, 1, 1, 1, 0, 1, 2, 3, 4};
    datafile::SpriteEntry skeleton = extended;
    skeleton.name = "spr_bones";
    skeleton.kind = 2;
    skeleton.skeleton.json = "{}";
    skeleton.skeleton.atlas = "atlas";
    datafile::SpriteEntry swf = extended;
    swf.name = "spr_swf";
    swf.kind = 1;
    swf.vectorVersion = 8;
    swf.vectorData = SeedSWF(8, true, true);
    datafile::SpriteEntry svg = extended;
    svg.name = "spr_svg";
    svg.kind = 3;
    svg.vectorVersion = 4;
    svg.vectorData = SeedSVG(4);
    datafile::WriteSPRT(w, {plain, std::nullopt, after, extended, skeleton, swf, svg});
    datafile::WriteTAGS(w, {"hero", "door"}, {{1, 0, {"hero"}}, {1, 3, {"door", "hero"}}});
}

// Emitters of both modes (one with a delay in seconds, one drawing a sprite with spawns) beside an empty slot, and
// systems listing them, one with an index past the emitters.
void Particles(Writer& w)
{
    datafile::ParticleEmitterEntry burst;
    burst.name = "burst";
    burst.regionShape = 1;
    burst.distribution = 1;
    burst.width = burst.height = 16;
    burst.colours[1] = 0x80FF0000;
    datafile::ParticleEmitterEntry stream = burst;
    stream.name.reset();
    stream.mode = 0;
    stream.delayMin = 0.5f;
    stream.delayMax = 1;
    stream.delayUnit = 0;
    stream.sprite = 0;
    stream.deathNumber = -2;
    stream.stepType = 1;
    stream.stepNumber = 1;
    datafile::WritePSEM(w, {burst, std::nullopt, stream});
    datafile::ParticleSystemEntry system;
    system.name = "ps_seed";
    system.emitters = {0, 1, 2};
    datafile::ParticleSystemEntry far = system;
    far.name.reset();
    far.globalSpace = true;
    far.emitters = {2, 7};
    datafile::WritePSYS(w, {system, std::nullopt, far});
}

// UI layers: a GUI layer with a named row panel of a sprite, a sequence, a text and an instance (with code indices),
// a view layer, a layer of kind 0, an empty slot and a node of no kind.
void UILayers(Writer& w)
{
    datafile::UILRPanel row;
    row.name = "row";
    row.width = {100, 2};
    row.height = {40, 1};
    row.minWidth = {10, 3};
    row.margin[0] = {0, 3};
    row.clipContent = true;
    row.container.flexDirection = 2;
    row.container.padding[1] = {5, 2};
    datafile::UILRGraphic sprite;
    sprite.name = "icon";
    sprite.flex.stretchWidth = sprite.flex.keepAspect = sprite.flex.tileHorizontal = true;
    datafile::UILRGraphic sequence = sprite;
    sequence.flex.anchor = 9;
    datafile::UILRText text;
    text.text = "seed";
    text.wrap = true;
    text.frameWidth = 30;
    text.flex.stretchHeight = true;
    datafile::UILRInstance instance;
    instance.creationCode = 0;
    instance.preCreateCode = 1;
    instance.flex.anchor = 8;
    datafile::UILRNode unknown;
    unknown.type = 2;
    datafile::UILRLayer gui;
    gui.name = "gui";
    gui.children = {datafile::UILR_Panel(row, {datafile::UILR_Sprite(sprite), datafile::UILR_Sequence(sequence),
                                               datafile::UILR_Text(text), datafile::UILR_Instance(instance)}),
                    unknown};
    datafile::UILRLayer view = gui;
    view.name = "view";
    view.kind = 2;
    view.visible = false;
    datafile::UILRLayer none;
    none.name = "none";
    none.kind = 0;
    datafile::WriteUILR(w, {gui, std::nullopt, view, none});
}

// Filter and effect definitions: every parameter type and the ways its values are given, a malformed entry, a
// record without a name and a text that is no object.
void Effects(Writer& w)
{
    datafile::WriteFEDS(w, {{"_filter_wave", R"({"name": "wave", "displayname": "Wave", "type": "filter",
        "parameters": [
        {"name": "speed", "type": "float", "elements": 1, "default": 0.5, "min": 0, "max": 2,
         "convertValueToTimeModulated": 2.0},
        7,
        {"name": "offsets", "type": "int", "elements": 2, "arraysize": 2, "defaults": [1, 2, 3], "min": [0, 0],
         "max": [9, 9]},
        {"name": "on", "type": "bool", "elements": 1, "defaults": [true]},
        {"name": "noise", "type": "sampler", "elements": 1, "default": "spr_noise", "options": "repeat|filter"},
        {"name": "colour", "type": "vec3", "elements": 3, "defaults": [1, 1, 1]}]})"},
                            {"effect_rain", R"({"name": "rain", "type": "effect", "scriptname": "Rain"})"},
                            {std::nullopt, "[1, 2]"}});
}

// Extension packages: an empty slot, a default file and option, a function of more than 16 argument kinds and
// options of every kind.
void Extensions(Writer& w)
{
    datafile::ExtensionFileEntry file;
    file.fileName = "ext.so";
    file.initFunction = "start";
    datafile::ExtensionFunctionEntry function;
    function.name = "f";
    function.symbol = "f";
    function.argKinds = std::vector<uint32_t>(18, 1);
    file.functions = {function};
    datafile::ExtensionPackageEntry package;
    package.name = "P";
    package.files = {file, std::nullopt};
    package.options = {datafile::ExtensionOptionEntry{"b", "True", 0}, datafile::ExtensionOptionEntry{"n", "12x", 1},
                       datafile::ExtensionOptionEntry{"t", "text", 2}, std::nullopt};
    datafile::WriteEXTN(w, {std::nullopt, package});
}

std::vector<uint8_t> DebugFile()
{
    Writer w;
    datafile::WriteDBGI(w, {{1, 0, 5}, {8, 0}});
    datafile::WriteDebugSCPT(w, 0, {3, 4});
    datafile::WriteINST(w, {100001, 100002});
    return w.Finish();
}

// --- fuzz_readers' files, behind their reader's byte (the order of its reader table)

enum Reader : uint8_t {
    READ_IMAGE, READ_FONT, READ_CSV, READ_INI, READ_DS, READ_JSON, READ_ZIP, READ_WAV, READ_OGG,
    READ_RECORDING, READ_COMPRESSED, READ_BASE64, READ_SECURE_MAP
};

struct ReaderSeed {
    const char* name;
    Reader reader;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> TextBytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> RawImage(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels)
{
    Writer w;
    for (char c : std::string("RAW "))
        w.U8(uint8_t(c));
    w.U32(width);
    w.U32(height);
    w.U32(0);
    for (uint32_t pixel : pixels)
        w.U32(pixel);
    return w.Finish();
}

std::vector<ReaderSeed> ImageSeeds()
{
    const std::vector<uint32_t> pattern = Pattern(4, 4);
    PngSpec grey;
    grey.width = grey.height = 4;
    grey.colourType = PNG_COLOR_TYPE_GRAY;
    grey.samples.assign(16, 0x80);
    PngSpec palette;
    palette.width = palette.height = 2;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.samples = {0, 1, 1, 0};
    palette.palette = {{255, 0, 0}, {0, 0, 255}};
    palette.transparency = {0x80};
    GifSpec gif;
    gif.width = gif.height = 2;
    gif.indexes = {0, 1, 1, 0};
    gif.colours = {{255, 0, 0}, {0, 255, 0}};
    gif.transparent = 1;
    GifSpec interlaced = gif;
    interlaced.interlaced = true;
    std::vector<uint8_t> samples(8 * 8 * 3);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint8_t(i * 7);
    return {
        {"rgba.png", READ_IMAGE, MakePngRGBA(4, 4, pattern)},
        {"grey.png", READ_IMAGE, MakePng(grey)},
        {"palette.png", READ_IMAGE, MakePng(palette)},
        {"image.gif", READ_IMAGE, MakeGif(gif)},
        {"interlaced.gif", READ_IMAGE, MakeGif(interlaced)},
        {"image.jpg", READ_IMAGE, MakeJpeg(8, 8, 3, samples)},
        {"progressive.jpg", READ_IMAGE, MakeJpeg(8, 8, 3, samples, true)},
        {"image.fioq", READ_IMAGE, datafile::EncodeFioq(pattern.data(), 4, 4)},
        {"image.2zoq", READ_IMAGE, datafile::EncodeZoq(pattern.data(), 4, 4)},
        {"dxt5.dds", READ_IMAGE, MakeDds(0x35545844, 4, 4, 4, 1, 0, 16)},
        {"dx10.dds", READ_IMAGE, MakeDds(0x30315844, 4, 8, 8, 2, 98, 80)},
        {"image.raw", READ_IMAGE, RawImage(4, 4, pattern)},
    };
}

// The text readers' files: CSV, ini, the structures' texts (the byte before each picks the kind, an odd one the
// legacy form) and JSON.
std::vector<ReaderSeed> TextSeeds()
{
    return {
        {"grid.csv", READ_CSV, TextBytes("\xEF\xBB\xBF" "a,b,\"c,\"\"d\"\"\"\r\n1,2\n\n3,4,5,6")},
        {"options.ini", READ_INI, TextBytes("; top\n[a]\nb=\"quoted # kept\"\nc = 2 # note\n[s]\nkey='v'\nlone\n")},
        {"map.ds", READ_DS, TextBytes(std::string(1, 0) + "930100000100000001000000010000006100000000000000000000F03F")},
        {"legacy.ds", READ_DS, TextBytes(std::string(1, 1) + "930100000100000001000000010000006100000000000000000000F03F")},
        {"list.ds", READ_DS, TextBytes(std::string(1, 2) + "2F0100000100000000000000000000000000F03F")},
        {"grid.ds", READ_DS, TextBytes(std::string(1, 4) + "5B02000002000000010000000000000000000000000000000000"
                                                         "0000000000000000F03F")},
        {"stack.ds", READ_DS, TextBytes(std::string(1, 6) + "670000000100000000000000000000000000F03F")},
        {"queue.ds", READ_DS, TextBytes(std::string(1, 8) + "CB0000000100000000000000000000000000F03F")},
        {"priority.ds", READ_DS, TextBytes(std::string(1, 10) + "F70100000100000000000000000000000000F03F"
                                                               "000000000000000000000040")},
        {"value.json", READ_JSON,
         TextBytes("{\"a\":[1,2.5e3,\"x\\u00e9\",true,null,{\"b\":\"@i64@ff$i64$\"}],\"c\":\"@@nan$$\",\"d\":{}}")},
    };
}

std::vector<ReaderSeed> FileSeeds()
{
    TrueTypeSpec font;
    font.groups = {{32, 126, 1}, {0x25AF, 0x25AF, 1}};
    font.pairs = {{1, 1, -50}};
    std::vector<int16_t> wave(2 * 400);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = int16_t((i % 40) * 800 - 16000);
    return {
        {"face.ttf", READ_FONT, MakeTrueType(font)},
        {"archive.zip", READ_ZIP,
         MakeArchive({{"a.txt", "alpha"}, {"sub/", ""}, {"sub/b.txt", "beta beta beta"}, {"../up.txt", "x"}})},
        {"mono.wav", READ_WAV, datafile::Wav_Pcm16(wave.data(), wave.size(), 1, 22050)},
        {"stereo.wav", READ_WAV, datafile::Wav_Pcm16(wave.data(), wave.size() / 2, 2, 44100)},
        {"sound.ogg", READ_OGG, datafile::Ogg_EncodeVorbis(wave.data(), wave.size(), 1, 22050, 0.0f)},
    };
}

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& bytes)
{
    uLongf length = compressBound(uLong(bytes.size()));
    std::vector<uint8_t> out(length);
    compress2(out.data(), &length, bytes.data(), uLong(bytes.size()), Z_DEFAULT_COMPRESSION);
    out.resize(length);
    return out;
}

// An input recording before compression: the header (version, the generator's seed, index and 16 words, 0, the
// frame count, the flags, no text), then two frames of device 0's mouse and the keyboard, each typing one character.
std::vector<uint8_t> Recording()
{
    constexpr uint32_t kButtons = 5, kKeys = 256;
    std::vector<uint8_t> out;
    auto words = [&out](std::initializer_list<uint32_t> values) {
        for (uint32_t value : values) {
            for (int b = 0; b < 4; ++b)
                out.push_back(uint8_t(value >> (8 * b)));
        }
    };
    auto zeros = [&out](size_t count) { out.insert(out.end(), count, 0); };
    words({20833, 7, 3});
    zeros(4 * 16 + 4);
    words({2, 1 | 4}); // frames; the mouse of device 0 and the keyboard
    out.push_back(4);  // no text
    out.push_back(0);
    for (uint32_t frame = 0; frame < 2; ++frame) {
        words({10 * frame, 20, 0, 1});
        for (uint32_t b = 0; b < 3 * kButtons; ++b)
            words({b == 0 ? 1u : 0u});
        zeros(8);                  // the wheel
        words({65, 65, 97, 1, 97}); // the keys, the last character, one typed character
        for (uint32_t k = 0; k < 3 * kKeys; ++k)
            words({k == 3 * 65 ? 1u : 0u});
        zeros(12);
    }
    zeros(16); // a playback ends with fewer bytes than this left
    return out;
}

// The readers of what a game is handed: recordings (even first byte: compressed by the reader; odd: the file as it
// is), compressed files, base64 texts (the first byte the offset in a small buffer) and secure maps (even first
// byte: behind this machine's tag).
std::vector<ReaderSeed> StreamSeeds()
{
    auto behind = [](uint8_t first, std::vector<uint8_t> bytes) {
        bytes.insert(bytes.begin(), first);
        return bytes;
    };
    const std::vector<uint8_t> recording = Recording();
    const std::string map = "eyJhIjoxLCJiIjpbMiwieCJdLCJjIjp7ImQiOnRydWV9fQ=="; // {"a":1,"b":[2,"x"],"c":{"d":true}}
    return {
        {"recording.rec", READ_RECORDING, behind(0, recording)},
        {"compressed.rec", READ_RECORDING, behind(1, Deflated(recording))},
        {"text.z", READ_COMPRESSED, Deflated(TextBytes(std::string(200, 'z') + "the end"))},
        {"text.b64", READ_BASE64, behind(3, TextBytes("SGVsbG8sIGJhc2U2NCB3b3JsZCE="))},
        {"map.secure", READ_SECURE_MAP, behind(0, TextBytes(map))},
    };
}

bool Save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace


// A seed behind the byte that picks what its target does with it.
struct PickedSeed {
    const char* name;
    uint8_t pick;
    std::vector<uint8_t> bytes;
};

bool WritePicked(const std::string& folder, const std::vector<PickedSeed>& seeds)
{
    for (const PickedSeed& seed : seeds) {
        std::vector<uint8_t> bytes{seed.pick};
        bytes.insert(bytes.end(), seed.bytes.begin(), seed.bytes.end());
        if (!Save(folder + "/" + seed.name, bytes))
            return false;
    }
    return true;
}

// Each behind the byte that picks its kind (even SWF, odd SVG of version byte / 2).
bool WriteVectorSeeds(const std::string& folder)
{
    return WritePicked(folder, {
                                   {"swf4", 0, SeedSWF(4, false, false)},
                                   {"swf5", 0, SeedSWF(5, true, true)},
                                   {"swf6", 0, SeedSWF(6, true, false)},
                                   {"swf8", 0, SeedSWF(8, true, true)},
                                   {"svg3", 7, SeedSVG(3)},
                                   {"svg4", 9, SeedSVG(4)},
                               });
}

// fuzz_audio's sound files, behind its reader's byte: 0 a streamed WAV, 1 a streamed Ogg Vorbis, 2 the sounds of an
// audio group file.
bool WriteAudioSeeds(const std::string& folder)
{
    std::vector<int16_t> wave(2 * 400);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = int16_t((i % 40) * 800 - 16000);
    const std::vector<uint8_t> mono = datafile::Wav_Pcm16(wave.data(), wave.size(), 1, 22050);
    const std::vector<uint8_t> ogg = datafile::Ogg_EncodeVorbis(wave.data(), wave.size() / 2, 2, 44100, 0.0f);
    return WritePicked(folder, {
                                   {"stream_mono.wav", 0, mono},
                                   {"stream_stereo.wav", 0, datafile::Wav_Pcm16(wave.data(), wave.size() / 2, 2, 48000)},
                                   {"stream.ogg", 1, ogg},
                                   {"group.wav", 2, mono},
                                   {"group.ogg", 2, ogg},
                               });
}

// fuzz_http's answers, behind its client's byte: even http_get, odd the WebSocket client ("@ACCEPT@" is the accept
// key of the request's own key).
bool WriteHttpSeeds(const std::string& folder)
{
    const std::string upgraded = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Accept: @ACCEPT@\r\n\r\n";
    const std::string frames = std::string("\x82\x05hello\x01\x03one\x89\x02hi\x80\x03two", 18);
    return WritePicked(
        folder, {
                    {"length", 0,
                     TextBytes("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nX-Twice: a\r\n"
                               "X-Twice: b\r\n\r\nhello")},
                    {"chunked", 0,
                     TextBytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nSet-Cookie: k=v; Path=/\r\n\r\n"
                               "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nTrailer: t\r\n\r\n")},
                    {"until_close", 0, TextBytes("HTTP/1.0 404 Not Found\r\nServer: x\r\n\r\na body to the end")},
                    {"folded", 0, TextBytes("HTTP/1.1 200 OK\r\nX-Folded: one\r\n two\r\nContent-Length: 0\r\n\r\n")},
                    {"redirect", 0,
                     TextBytes("HTTP/1.1 302 Found\r\nLocation: http://elsewhere.example/next\r\nContent-Length: 0"
                               "\r\n\r\n")},
                    {"upgrade", 1, TextBytes(upgraded + frames)},
                    {"refused", 1, TextBytes("HTTP/1.1 403 Forbidden\r\nContent-Length: 11\r\n\r\nnot allowed")},
                });
}

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 6) {
        std::fprintf(stderr, "usage: fuzz_seeds <data-file folder> <readers folder> [<vector folder> <audio folder> "
                             "<http folder>]\n");
        return 2;
    }
    std::string folder = argv[1];
    struct Seed {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Seed seeds[] = {
        {"v7.win", HeaderFile(7, {0, 1})},
        {"v11.win", HeaderFile(11, {2})},
        {"v14.win", HeaderFile(14, {0, 1, 2})},
        {"v17.win", HeaderFile(17, {})},
        {"gen7.win", OlderHeaderFile("GEN7")},
        {"genl.win", OlderHeaderFile("GENL")},
        {"code.win", WithHeader(17, CodeAndTables)},
        {"oldcode.win", WithHeader(14, OlderCodeAndTables)},
        {"oldblocks.win", WithHeader(14, OlderCodeBlocks)},
        {"options.win", WithHeader(17, OptionsAndLanguages)},
        {"scripts.win", WithHeader(17, Scripts)},
        {"shaders.win", WithHeader(17, Shaders)},
        {"fonts.win", WithHeader(17, [](Writer& w) { Fonts(w, 17); })},
        {"oldfonts.win", WithHeader(16, [](Writer& w) { Fonts(w, 16); })},
        {"extensions.win", WithHeader(17, Extensions)},
        {"lists.win", WithHeader(17, Lists)},
        {"others.win", WithHeader(17, Others)},
        {"objects5.win", WithHeader(5, Objects<5>)},
        {"objects8.win", WithHeader(8, Objects<8>)},
        {"objects17.win", WithHeader(17, Objects<17>)},
        {"sprites.win", WithHeader(17, SpritesAndTags)},
        {"sequences.win", WithHeader(17, Sequences)},
        {"rooms1.win", WithHeader(17, Rooms<1>)},
        {"rooms4.win", WithHeader(5, Rooms<4>)},
        {"particles.win", WithHeader(17, Particles)},
        {"effects.win", WithHeader(17, Effects)},
        {"uilayers.win", WithHeader(17, UILayers)},
        {"debug.zzdebug", DebugFile()},
    };
    for (const Seed& seed : seeds) {
        if (!Save(folder + "/" + seed.name, seed.bytes))
            return 1;
    }
    const std::string readers = argv[2];
    for (const auto& group : {ImageSeeds(), TextSeeds(), FileSeeds(), StreamSeeds()}) {
        for (const ReaderSeed& seed : group) {
            std::vector<uint8_t> bytes{seed.reader};
            bytes.insert(bytes.end(), seed.bytes.begin(), seed.bytes.end());
            if (!Save(readers + "/" + seed.name, bytes))
                return 1;
        }
    }
    if (argc == 6 && !(WriteVectorSeeds(argv[3]) && WriteAudioSeeds(argv[4]) && WriteHttpSeeds(argv[5])))
        return 1;
    return 0;
}
