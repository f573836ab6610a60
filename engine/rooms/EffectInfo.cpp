/*
 * Turns JSON definitions of filters and effects into EffectInfo records and registers them.
 * Effects_Load checks the offsets in the chunk and passes each text to EffectInfo_Parse, which
 * reads the head and then the parameters one by one. Missing or mistyped keys become empty or zero
 * instead of failing the load. JSON nodes are borrowed from a tree that lives only during the
 * parse, so whatever is kept is copied out.
 */
#include "rooms/EffectInfo.h"

#include "core/Console.h"
#include "core/GameData_Chunk.h"
#include "data/Json_Value.h"
#include "rooms/EffectsManager.h"

#include <json-c/json.h>

#include <cmath>
#include <string_view>

namespace {

// Null stands for a missing key and for a JSON null alike. The node found is borrowed and must not
// be released.
json_object* Member(json_object* object, const char* key)
{
    json_object* found = nullptr;
    return json_object_object_get_ex(object, key, &found) ? found : nullptr;
}

// A number as scripts read it: numbers and booleans; anything else 0.
double Number(json_object* value)
{
    // A null node has the null type and ends in the default, so a missing key reads as 0. So does
    // a number in quotes.
    switch (json_object_get_type(value)) {
    case json_type_double:
    case json_type_int:
        return json_object_get_double(value);
    case json_type_boolean:
        return json_object_get_boolean(value) ? 1 : 0;
    default:
        return 0;
    }
}

// The 32-bit integer of a number, truncated; values beyond 64 bits and NaN give 0 rather than undefined behaviour.
int32_t Int32(double number)
{
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return 0;
    // Goes through 64 bits and keeps the low 32, so large values wrap: 3000000000 becomes
    // -1294967296, and -1.5 becomes -1.
    return int32_t(uint32_t(uint64_t(int64_t(number))));
}

std::string Text(json_object* value)
{
    // The type is checked first because json-c would otherwise return the JSON text of a number or
    // object as a string.
    const char* text = json_object_get_type(value) == json_type_string ? json_object_get_string(value) : nullptr;
    return text ? text : "";
}

struct TypeName {
    const char* name;
    int32_t type;
};
const TypeName kTypes[] = {
    {"float", EFFECT_TYPE_FLOAT},
    {"int", EFFECT_TYPE_INT},
    {"bool", EFFECT_TYPE_BOOL},
    {"sampler", EFFECT_TYPE_SAMPLER},
};

// The match is exact, including case: "Float" gives the unknown type, for which ReadValues reads
// nothing.
int32_t TypeOf(json_object* value)
{
    const std::string name = Text(value);
    for (const TypeName& row : kTypes) {
        if (name == row.name)
            return row.type;
    }
    return EFFECT_TYPE_UNKNOWN;
}

// One item narrowed as the parameter's type stores it.
double Narrow(int32_t type, double number)
{
    switch (type) {
    case EFFECT_TYPE_FLOAT:
        return double(float(number));
    case EFFECT_TYPE_INT:
        return double(Int32(number));
    default:
        // Booleans are truncated before the test, so 2 gives 1 but 0.5 gives 0.
        return Int32(number) != 0 ? 1 : 0;
    }
}

// A value list under the first key holding an array, else a scalar under the first key holding one when the
// parameter is a single item. Items beyond the parameter's count are ignored; missing ones stay zero.
EffectValues ReadValues(json_object* object, const EffectParameter& p, const char* first, const char* second)
{
    EffectValues values;
    const int32_t count = p.Count();
    if (p.type == EFFECT_TYPE_UNKNOWN || count == 0)
        return values;
    json_object* array = nullptr;
    json_object* scalar = nullptr;
    // For arrays the first key wins, for scalars the second, and an array beats a scalar. With
    // "defaults": 1 and "default": 2 the value is 2.
    for (const char* key : {first, second}) {
        json_object* found = Member(object, key);
        if (!array && json_object_is_type(found, json_type_array))
            array = found;
    }
    for (const char* key : {second, first}) {
        json_object* found = Member(object, key);
        if (!scalar && found && !json_object_is_type(found, json_type_array))
            scalar = found;
    }
    // An array size of 1 also means one item, but then a bare scalar is not accepted.
    const bool single = p.elements == 1 && p.arraySize == 0;
    if (!array && !(scalar && single))
        return values;
    values.present = true;
    auto item = [&](int32_t i) -> json_object* {
        if (!array)
            return i == 0 ? scalar : nullptr;
        return size_t(i) < json_object_array_length(array) ? json_object_array_get_idx(array, size_t(i)) : nullptr;
    };
    // Always fills exactly count entries: three elements with [1, 2] give 1, 2, 0. Samplers fill
    // texts, the other types numbers.
    for (int32_t i = 0; i < count; ++i) {
        json_object* v = item(i);
        if (p.type == EFFECT_TYPE_SAMPLER)
            values.texts.push_back(v ? Text(v) : "");
        else
            values.numbers.push_back(v ? Narrow(p.type, Number(v)) : 0);
    }
    return values;
}

void ReadOptions(EffectParameter* p, json_object* object)
{
    const std::string options = Text(Member(object, "options"));
    // A view into options, which must outlive the loop.
    std::string_view rest = options;
    while (true) {
        const size_t bar = rest.find('|');
        const std::string_view word = rest.substr(0, bar);
        // Flags are only ever switched on, and words are not trimmed: "repeat|filter" sets both,
        // "repeat | filter" neither.
        p->repeat = p->repeat || word == "repeat";
        p->filter = p->filter || word == "filter";
        if (bar == std::string_view::npos)
            break;
        rest.remove_prefix(bar + 1);
    }
}

EffectParameter ReadParameter(json_object* object)
{
    EffectParameter p;
    p.name = Text(Member(object, "name"));
    p.displayName = Text(Member(object, "displayname"));
    p.timeModulation = float(Number(Member(object, "convertValueToTimeModulated")));
    p.type = TypeOf(Member(object, "type"));
    p.elements = Int32(Number(Member(object, "elements")));
    p.arraySize = Int32(Number(Member(object, "arraysize")));
    // Type, elements and array size must be read before this, as ReadValues takes the count and
    // the narrowing from them.
    p.defaults = ReadValues(object, p, "defaults", "default");
    if (p.type == EFFECT_TYPE_FLOAT || p.type == EFFECT_TYPE_INT) {
        p.min = ReadValues(object, p, "min", "min");
        p.max = ReadValues(object, p, "max", "max");
    }
    if (p.type == EFFECT_TYPE_SAMPLER)
        ReadOptions(&p, object);
    return p;
}

// Definitions hold at most this many values per parameter: a definition text is small, and a count from the text
// must not make the reader allocate without bound.
constexpr int32_t kMaxParameterValues = 1 << 16;

} // namespace

int32_t EffectParameter::Count() const
{
    // Multiplied in 64 bits, since 70000 x 70000 would overflow 32; that product is then capped at
    // 65536. An array size of 0 or below counts as 1.
    const int64_t items = int64_t(elements) * (arraySize > 1 ? arraySize : 1);
    return items <= 0 ? 0 : items > kMaxParameterValues ? kMaxParameterValues : int32_t(items);
}

bool EffectInfo_Parse(EffectInfo* info, const char* text, std::string* error)
{
    JsonTree tree = Json_Own(nullptr);
    if (!Json_ParseTree(text ? text : "", true, &tree, error))
        return false;
    json_object* root = tree.get();
    // Counts as success, so Effects_Load still registers the empty info.
    if (!json_object_is_type(root, json_type_object))
        return true;
    info->name = Text(Member(root, "name"));
    info->displayName = Text(Member(root, "displayname"));
    const std::string type = Text(Member(root, "type"));
    info->kind = type == "filter" ? EFFECT_KIND_FILTER : type == "effect" ? EFFECT_KIND_EFFECT : EFFECT_KIND_NONE;
    // Only the exact type "effect" reads "scriptname". Any other type, even an unknown one, gets
    // the shader name: "blur" gives "blur_shader".
    info->scriptName =
        info->kind == EFFECT_KIND_EFFECT ? Text(Member(root, "scriptname")) : info->name + "_shader";
    json_object* parameters = Member(root, "parameters");
    if (!json_object_is_type(parameters, json_type_array))
        return true;
    const size_t count = json_object_array_length(parameters);
    for (size_t i = 0; i < count; ++i) {
        json_object* entry = json_object_array_get_idx(parameters, i);
        if (!json_object_is_type(entry, json_type_object)) {
            g_DebugConsole.Output("Malformed parameter in filter/effect %s\n", info->name.c_str());
            continue;
        }
        info->parameters.push_back(ReadParameter(entry));
    }
    return true;
}

bool Effects_Load(const GameDataChunk& chunk)
{
    GameDataReader r{chunk};
    if (!r.Holds(0, 8, "the definition count"))
        return false;
    const uint32_t count = r.U32(4);
    // The size is computed in 64 bits; in 32 bits a count of 0x40000000 times 4 would wrap to 0
    // and pass.
    if (!r.Holds(8, uint64_t(count) * 4, "the definition offsets"))
        return false;
    const uint8_t* image = GameData_Image();
    const uint64_t imageSize = GameData_ImageSize();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = 8 + i * 4;
        const uint32_t record = r.U32(at);
        // Record offsets count from the start of the image, not of the chunk, and both of the
        // record's words must fit.
        if (uint64_t(record) + 8 > imageSize) {
            GameData_LoadError(chunk, at, "a definition record inside the file (offset %u)", record);
            return false;
        }
        const uint32_t nameAt = GameData_U32(image + record), textAt = GameData_U32(image + record + 4);
        // A name offset of 0 is allowed and registers under an empty name; the definition text is
        // required.
        if ((nameAt && !GameData_StringIsValid(nameAt)) || !GameData_StringIsValid(textAt)) {
            GameData_LoadError(chunk, at, "the texts of definition %u inside the file (%u, %u)", i, nameAt, textAt);
            return false;
        }
        if (!GameData_MeetRecord(chunk, record, at, "a definition record") ||
            !GameData_MeetRecord(chunk, textAt, record + 4, "a definition text"))
            return false;
        auto info = std::make_shared<EffectInfo>();
        std::string error;
        if (!EffectInfo_Parse(info.get(), reinterpret_cast<const char*>(image + textAt), &error)) {
            GameData_LoadError(chunk, at, "definition %u as JSON (%s)", i, error.c_str());
            return false;
        }
        // Registered one at a time, so definitions before a bad one stay registered when the load
        // fails.
        g_EffectsManager.AddInfo(nameAt ? reinterpret_cast<const char*>(image + nameAt) : "", std::move(info));
    }
    return true;
}
