// Filter and effect definitions: what a layer effect is called, whether it is a filter (a shader pass) or an effect
// (a script struct), and its parameters with their defaults. They come from the data file's FEDS chunk as JSON
// texts, or on demand from a "<name>_info" global (EffectsManager.h).
//
// FEDS (little-endian, absolute offsets): u32 not read, u32 N, N u32 record offsets; a record is two u32 offsets,
// the registry name's text (0: none) and the JSON definition's text. Texts are data-file strings (a u32 length, then
// the NUL-terminated text). Every offset and text is checked; a bad one, or a definition that is no JSON, fails
// the load with an error naming the chunk.
//
// Definition keys (all optional): "name", "displayname", "type" ("filter" or "effect", exactly), "scriptname"
// (effects; a filter's script is its shader "<name>_shader"), "parameters": objects with "name", "displayname",
// "convertValueToTimeModulated", "type" ("float", "int", "bool", "sampler"), "elements", "arraysize",
// "defaults"/"default", "min", "max", "options" (samplers: words "repeat" and "filter" split at "|").
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GameDataChunk;

enum EffectKind : int32_t { EFFECT_KIND_NONE = 0, EFFECT_KIND_FILTER = 1, EFFECT_KIND_EFFECT = 2 };
enum EffectParamType : int32_t {
    EFFECT_TYPE_UNKNOWN = 0,
    EFFECT_TYPE_FLOAT = 1,
    EFFECT_TYPE_INT = 2,
    EFFECT_TYPE_BOOL = 3,
    EFFECT_TYPE_SAMPLER = 4,
};

// One value list of a parameter: elements x max(array size, 1) numbers (floats narrowed to f32, ints to i32,
// bools to 0 or 1) or, for a sampler, sprite names. Absent when the definition gave none.
struct EffectValues {
    bool present = false;
    std::vector<double> numbers;
    std::vector<std::string> texts;
};

struct EffectParameter {
    std::string name; // also the host member, uniform or sampler it feeds
    std::string displayName;
    float timeModulation = 0;
    int32_t type = EFFECT_TYPE_UNKNOWN;
    int32_t elements = 0;
    int32_t arraySize = 0; // 0: not an array
    EffectValues defaults;
    EffectValues min, max; // float and int parameters only
    bool repeat = false;
    bool filter = false;

    // elements x max(array size, 1), never negative.
    int32_t Count() const;
};

struct EffectInfo {
    std::string name;
    std::string displayName;
    std::string scriptName; // effects: the constructor script; filters: the shader
    int32_t kind = EFFECT_KIND_NONE;
    std::vector<EffectParameter> parameters;
};

// Fills the info from a definition text. False (the info untouched) when the text is no JSON, with json-c's reason
// in error. A parameter entry that is not an object prints "Malformed parameter in filter/effect <name>" on the debug
// console and is skipped; anything but an object at the top reads nothing.
bool EffectInfo_Parse(EffectInfo* info, const char* text, std::string* error);

// The chunk walk's reader of FEDS: every definition registered with EffectsManager_AddInfo.
bool Effects_Load(const GameDataChunk& chunk);
