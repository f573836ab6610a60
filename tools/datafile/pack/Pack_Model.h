// The game's sources as datafile-build reads them: one struct per asset kind, references still by name, every
// value with the place it was written, so that later checks can point at it. The parsers (Pack_Parse_*.cpp) fill
// it; the resolver gives every reference its index; the checks and the writers read it.
#pragma once

#include "Pack_Diagnostics.h"
#include "datafile/gen/audio/Synth.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace datafile::pack {

// A reference by name and where it was written; index is filled by the resolver (-1: none or unresolved).
struct NameRef {
    std::string name;
    Where where;
    int32_t index = -1;

    bool Empty() const { return name.empty(); }
};

// A compiled function named by its symbol; row is the script table row it resolves to (-1: none).
struct SymbolRef {
    std::string symbol;
    Where where;
    int32_t row = -1;
};

// What every asset entry carries.
struct AssetHead {
    int32_t index = 0;
    std::string name;
    bool empty = false;
    Where where;
};

// A painter or synthesiser parameter: a number, a text (a colour, a palette name or a word), or a list of numbers.
struct ParamValue {
    enum class Kind { Number, Text, Bool, Numbers };
    Kind kind = Kind::Number;
    double number = 0;
    std::string text;
    std::vector<double> numbers;
    Where where;
};
using Params = std::map<std::string, ParamValue>;

// --- game.toml

struct DevAddition {
    NameRef object;
    std::string layer;
    int32_t x = 0, y = 0;
    std::string rooms; // "lit": every room with a lighting owner
    Where where;
};

struct ViewSource {
    bool visible = true;
    std::array<int32_t, 4> view{0, 0, 540, 360};
    std::array<int32_t, 4> port{0, 0, 540, 360};
    NameRef follow;
};

struct GameSource {
    std::string name, displayName;
    int32_t format = 17;
    int32_t gameSpeed = 60;
    std::array<int32_t, 2> window{1080, 720};
    uint32_t headerFlags = 2;
    int32_t texturePage = 2048;
    std::vector<NameRef> roomOrder;
    std::vector<int32_t> optionFlags;
    Where optionsWhere;
    int32_t roomSpeed = 60;
    bool roomPersistent = false;
    uint32_t roomColour = 0xFF000000;
    std::vector<ViewSource> views;
    NameRef devFirstRoom;
    std::vector<DevAddition> devAdd;
    std::vector<NameRef> devLighting; // the lighting owners that make a room "lit"
    Where where;
};

// --- objects.toml

struct ObjectEventSource {
    std::string key; // "Create_0", "Collision_obj_player", ...
    int32_t type = 0, subtype = 0;
    NameRef collisionObject; // Collision_<object>
    bool none = false;       // "none": an event without code
    SymbolRef symbol;
    Where where;
};

struct ObjectSource : AssetHead {
    NameRef parent, sprite, mask;
    bool visible = true, persistent = false, solid = false;
    int32_t depth = 0;
    std::vector<ObjectEventSource> events;
};

// --- sprites.toml

enum class MaskKind { Rect, Ellipse, Diamond, Precise, PrecisePerFrame };
enum class BBoxKind { Auto, Full, Manual };

struct SpriteSource : AssetHead {
    std::array<int32_t, 2> size{1, 1};
    std::array<int32_t, 2> origin{0, 0};
    int32_t frames = 1;
    double fps = 0;
    MaskKind mask = MaskKind::Rect;
    BBoxKind bbox = BBoxKind::Auto;
    std::array<int32_t, 4> manualBox{0, 0, 0, 0};
    std::string gen; // painter
    Where genWhere;
    std::string png; // or a strip of frames
    Params params;
};

// --- tilesets.toml

struct TilesetSource : AssetHead {
    std::array<int32_t, 2> tile{16, 16};
    int32_t border = 2;
    std::vector<std::string> tiles;
    std::string gen;
    Where genWhere;
    NameRef collisionSprite;
    Params params;
};

// --- fonts.toml

struct FontSource : AssetHead {
    std::string file;
    Where fileWhere;
    int32_t size = 16;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    bool coverStrings = false;
};

// --- shaders.toml

struct ShaderSource : AssetHead {
    std::string vertexPath, fragmentPath;
    Where vertexWhere, fragmentWhere;
    std::string vertex, fragment; // the texts, once read
    std::vector<std::string> attributes;
};

// --- sounds.toml

struct VoiceSource {
    gen::SynthVoice voice;
    Where where;
};

struct TrackSource {
    std::string instrument;
    std::string steps;
    Where where, stepsWhere;
};

struct SoundSource : AssetHead {
    bool music = false;
    double gain = 1;
    double length = 1;
    std::vector<VoiceSource> voices;
    // Music from the step sequencer.
    double bpm = 0;
    int32_t bars = 0;
    std::map<std::string, VoiceSource> instruments;
    std::vector<TrackSource> tracks;
};

// --- particles.toml

struct ParticleTypeSource {
    std::string shape = "pixel";
    NameRef sprite;
    std::array<double, 4> size{1, 1, 0, 0}, speed{0, 0, 0, 0}, direction{0, 0, 0, 0}, angle{0, 0, 0, 0};
    std::array<double, 2> life{100, 100};
    std::array<double, 2> gravity{0, 270}; // amount, direction
    std::vector<uint32_t> colours;
    std::vector<double> alphas;
    bool additive = false;
    int32_t deathType = -1, deathNumber = 0, stepType = -1, stepNumber = 0;
    Where where;
};

struct EmitterSource : AssetHead {
    bool burst = false;
    double number = 1;
    std::string shape = "rectangle"; // region: rectangle ellipse diamond line
    std::array<double, 2> centre{0, 0}, size{0, 0};
    std::string distribution = "linear"; // linear gaussian invgaussian
    ParticleTypeSource particle;
};

struct SystemSource : AssetHead {
    std::vector<NameRef> emitters;
};

// --- sequences.toml

struct SequenceParamKey {
    int32_t frame = 0;
    bool colour = false;
    uint32_t colourValue = 0;
    double value = 0;
    Where where;
};

struct SequenceParamTrack {
    std::string param;
    std::vector<SequenceParamKey> keys;
    Where where;
};

struct SequenceTrackSource {
    std::string type, name;
    NameRef sprite;
    std::vector<std::array<int32_t, 2>> keys; // start frame, length
    std::vector<SequenceParamTrack> params;
    Where where;
};

struct SequenceSource : AssetHead {
    int32_t length = 60;
    double speed = 60;
    std::string loop = "once"; // once loop pingpong
    std::vector<SequenceTrackSource> tracks;
};

// --- paths.toml

struct PathSource : AssetHead {
    bool smooth = false, closed = false;
    int32_t precision = 4;
    std::vector<std::array<double, 3>> points;
};

// --- scripts.toml

struct ScriptsSource {
    std::vector<SymbolRef> globalScripts;
    std::vector<SymbolRef> namedConstructors;
};

// --- rooms/NN_name.toml

struct InstanceSource {
    NameRef object;
    double x = 0, y = 0;
    double angle = 0;
    std::array<double, 2> scale{1, 1};
    uint32_t colour = 0xFFFFFFFF;
    double alpha = 1;
    int32_t imageIndex = 0;
    double imageSpeed = 1;
    std::optional<SymbolRef> preCreate, create;
    Where where;
    int32_t id = 0;           // given by the packer
    bool devAdded = false;    // put there by --dev
};

struct AssetSpriteSource {
    NameRef sprite;
    double x = 0, y = 0, angle = 0;
    std::array<double, 2> scale{1, 1};
    uint32_t colour = 0xFFFFFFFF;
    Where where;
};

struct AssetParticleSource {
    NameRef system;
    double x = 0, y = 0;
    Where where;
};

enum class LayerKind { Background, Tiles, Instances, Assets };

struct LayerSource {
    std::string name;
    LayerKind kind = LayerKind::Instances;
    int32_t depth = 0;
    bool visible = true;
    Where where;
    // background
    uint32_t colour = 0xFF000000;
    bool hasColour = false;
    NameRef sprite;
    std::array<bool, 2> tile{false, false};
    bool stretch = false;
    // tiles
    NameRef tileset;
    std::map<char, std::string> legend;
    Where legendWhere;
    std::vector<uint32_t> cells; // filled by the resolver from the plan
    // instances
    std::vector<InstanceSource> instances;
    // assets
    std::vector<AssetSpriteSource> sprites;
    std::vector<AssetParticleSource> particles;
    std::vector<NameRef> sequences;
};

struct RoomSource : AssetHead {
    std::array<int32_t, 2> size{0, 0};
    int32_t speed = 60;
    bool persistent = false;
    std::vector<std::string> plan;
    Where planWhere;
    std::vector<ViewSource> views;
    std::vector<LayerSource> layers;
    std::string file;
};

// --- requires.toml

struct SpriteRequirement {
    int32_t index = 0;
    int32_t minFrames = 0;
    std::optional<std::array<int32_t, 2>> size, origin;
    std::string name;
    Where where;
};

struct RequiredIndices {
    std::vector<int32_t> indices;
    Where where;
};

struct ShaderRequirement {
    int32_t index = 0;
    std::vector<std::string> uniforms, samplers;
    Where where;
};

struct LayerRequirement {
    std::string name;
    std::optional<LayerKind> kind;
    int32_t cell = 0;    // tile size the layer's tile set must have (0: any)
    bool covers = false; // the tile layer spans the whole room
};

struct ContractRule {
    std::vector<NameRef> ifObject;  // families that trigger the rule
    std::vector<NameRef> exclude;   // families left out of the trigger
    std::vector<NameRef> when;      // the rule applies only in rooms holding one of these families
    std::vector<NameRef> needs;     // each of these families has an instance in the room
    std::vector<NameRef> needsAny;  // ... at least one of these families has one
    std::vector<NameRef> after;     // ... created before the first trigger instance
    std::vector<NameRef> before;    // every trigger instance is created before the first of each of these
    std::vector<std::pair<NameRef, int32_t>> counts; // exact number of instances of each object (not family)
    std::vector<LayerRequirement> layers;
    bool exactlyOne = false;        // exactly one trigger instance
    bool preCreate = false;         // every trigger instance carries pre-create code
    bool never = false;             // never placed
    bool devOnly = false;           // placed only with --dev
    std::string onTilesLayer;       // every trigger instance's box lies on these tiles of that layer
    std::vector<std::string> onTiles;
    std::string enclosedLayer;      // from every trigger instance, the open cells of this tile layer reach the
    std::vector<NameRef> exits;     // room's edge only under an instance of these families
    bool warning = false;
    std::string why;                // shown after the message
    Where where;
};

struct RequiresSource {
    std::vector<SpriteRequirement> sprites;
    RequiredIndices soundsNamed, soundsLoop, fonts, sequences, particleSystems;
    int32_t roomCount = 0;
    Where roomsWhere;
    std::vector<std::pair<NameRef, NameRef>> parents;
    std::vector<std::pair<NameRef, std::string>> flags;
    std::vector<std::pair<SymbolRef, NameRef>> roomCode;
    std::vector<ShaderRequirement> shaders;
    std::vector<ContractRule> rules;
    Where where;
};

// --- everything

struct Sources {
    std::string folder;
    GameSource game;
    std::map<std::string, uint32_t> palette;
    std::vector<ObjectSource> objects;
    std::vector<SpriteSource> sprites;
    std::vector<TilesetSource> tilesets;
    std::vector<FontSource> fonts;
    std::vector<ShaderSource> shaders;
    std::vector<SoundSource> sounds;
    std::vector<EmitterSource> emitters;
    std::vector<SystemSource> systems;
    std::vector<SequenceSource> sequences;
    std::vector<PathSource> paths;
    ScriptsSource scripts;
    std::vector<RoomSource> rooms;
    RequiresSource contract;
};

} // namespace datafile::pack
