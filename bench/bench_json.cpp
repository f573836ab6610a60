// JSON through its built-ins, as scripts use them, against json-c's own calls on a 1 MiB document of game-like
// records (an array of objects with positions, names, flags and a small array each, as a save or a level file
// holds): json_parse against json_tokener_parse_ex, and json_stringify of the parsed value against
// json_object_to_json_string_ext of json-c's tree (its numbers printed from their values, as ours are). Before any timing both sides' results are checked equal (as
// JSON: member order aside). The table shows MB/s per side (bytes_per_second); a table of time ratios (ours /
// peer, below 1 means ours is faster) follows.
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "data/Json_Value.h"
#include "script/Code_Function.h"

#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

constexpr size_t kDocumentBytes = 1 << 20;

BuiltinHandler Handler(const char* name)
{
    int32_t id = -1;
    return Function_Find(name, &id) ? Function_GetRow(id)->handler : nullptr;
}

// The built-in's result for one argument, lent bitwise as compiled code lends it; the caller releases it.
RValue Call(BuiltinHandler handler, const RValue& argument)
{
    RValue result;
    RValue_InitUnset(&result);
    result.kind = VALUE_UNDEFINED;
    RValue lent;
    lent.v64 = argument.v64;
    lent.flags = argument.flags;
    lent.kind = argument.kind;
    handler(result, nullptr, nullptr, 1, &lent);
    return result;
}

// Records as a game keeps them, printed by json-c until the text holds 1 MiB.
std::string GameLikeDocument()
{
    static const char* const kNames[] = {"obj_player", "obj_zombie", "obj_ghost", "obj_door", "obj_light_point",
                                         "obj_wall",   "obj_pickup_shells", "obj_trigger", "obj_boss"};
    std::mt19937 random(20);
    std::uniform_real_distribution<double> position(0.0, 2048.0);
    json_object* records = json_object_new_array();
    std::string text;
    for (int id = 100000; text.size() < kDocumentBytes; ++id) {
        json_object* record = json_object_new_object();
        json_object_object_add(record, "x", json_object_new_double(position(random)));
        json_object_object_add(record, "y", json_object_new_double(position(random)));
        json_object_object_add(record, "id", json_object_new_double(id + 0.5));
        json_object_object_add(record, "name", json_object_new_string(kNames[random() % std::size(kNames)]));
        json_object_object_add(record, "visible", json_object_new_boolean(random() & 1));
        json_object* path = json_object_new_array();
        for (int i = 0; i < 4; ++i)
            json_object_array_add(path, json_object_new_double(position(random)));
        json_object_object_add(record, "path", path);
        json_object_array_add(records, record);
        if (id % 256 == 0)
            text = json_object_to_json_string_ext(records, 0);
    }
    text = json_object_to_json_string_ext(records, 0);
    json_object_put(records);
    return text;
}

// json-c keeps the text of every number it parsed and prints it back as it was; the tree's numbers print from
// their values here, as ours do.
void ForgetNumberTexts(json_object* tree)
{
    switch (json_object_get_type(tree)) {
    case json_type_double:
        json_object_set_serializer(tree, nullptr, nullptr, nullptr);
        break;
    case json_type_array:
        for (size_t i = 0; i < json_object_array_length(tree); ++i)
            ForgetNumberTexts(json_object_array_get_idx(tree, i));
        break;
    case json_type_object: {
        json_object_object_foreach(tree, name, member)
        {
            (void)name;
            ForgetNumberTexts(member);
        }
        break;
    }
    default:
        break;
    }
}

bool SameJson(const char* a, const char* b)
{
    json_object* left = json_tokener_parse(a);
    json_object* right = json_tokener_parse(b);
    const bool same = left && right && json_object_equal(left, right);
    json_object_put(left);
    json_object_put(right);
    return same;
}

bool CheckSides(BuiltinHandler parse, BuiltinHandler stringify, const std::string& document, const RValue& parsed)
{
    RValue text = Call(stringify, parsed);
    json_object* tree = json_tokener_parse(document.c_str());
    const bool same = text.Kind() == VALUE_STRING && tree &&
                      SameJson(text.str->text, json_object_to_json_string_ext(tree, 0)) &&
                      SameJson(text.str->text, document.c_str());
    json_object_put(tree);
    RValue_Free(&text);
    if (!same)
        std::fprintf(stderr, "json_parse and json_stringify do not give json-c's document back\n");
    return same;
}

void Register(BuiltinHandler parse, BuiltinHandler stringify, const std::string& document, const RValue& input,
              const RValue& parsed)
{
    auto bytes = [&document](benchmark::State& s) {
        s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(document.size()));
    };
    benchmark::RegisterBenchmark("parse/json_parse", [parse, &input, bytes](benchmark::State& s) {
        for (auto _ : s) {
            RValue value = Call(parse, input);
            RValue_Free(&value);
            s.PauseTiming();
            GC_Collect();
            s.ResumeTiming();
        }
        bytes(s);
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("parse/json_tokener_parse_ex", [&document, bytes](benchmark::State& s) {
        for (auto _ : s) {
            json_tokener* tokenizer = json_tokener_new_ex(JSON_MAX_DEPTH);
            json_object* tree = json_tokener_parse_ex(tokenizer, document.c_str(), int(document.size()));
            benchmark::DoNotOptimize(tree);
            json_object_put(tree);
            json_tokener_free(tokenizer);
        }
        bytes(s);
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("stringify/json_stringify", [stringify, &parsed, bytes](benchmark::State& s) {
        for (auto _ : s) {
            RValue text = Call(stringify, parsed);
            RValue_Free(&text);
        }
        bytes(s);
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("stringify/json_object_to_json_string_ext", [&document, bytes](benchmark::State& s) {
        json_object* tree = json_tokener_parse(document.c_str());
        ForgetNumberTexts(tree);
        for (auto _ : s) {
            std::string text = json_object_to_json_string_ext(tree, 0);
            benchmark::DoNotOptimize(text);
        }
        json_object_put(tree);
        bytes(s);
    })->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    Bench_MakeGlobalObject();
    Json_RegisterBuiltins();
    if (!Bench_InitComparing(argc, argv))
        return 1;
    const BuiltinHandler parse = Handler("json_parse");
    const BuiltinHandler stringify = Handler("json_stringify");
    static const std::string document = GameLikeDocument();
    static RValue input;
    RValue_InitString(&input, document.c_str());
    static RValue parsed = Call(parse, input);
    if (parsed.Kind() != VALUE_ARRAY)
        return 1;
    GC_KeepAlive(parsed.arr->holder);
    if (!CheckSides(parse, stringify, document, parsed))
        return 1;
    Register(parse, stringify, document, input, parsed);
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios({
        {"parse ratio: json_parse / json_tokener_parse_ex", "parse/json_parse/real_time",
         "parse/json_tokener_parse_ex/real_time"},
        {"stringify ratio: json_stringify / json_object_to_json_string_ext", "stringify/json_stringify/real_time",
         "stringify/json_object_to_json_string_ext/real_time"},
    });
    benchmark::Shutdown();
    return 0;
}
