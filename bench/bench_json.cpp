// JSON through its built-ins, as scripts use them, against json-c's own calls on documents of game-like records
// (an array of objects with positions, names, flags and a small array each, as a save or a level file holds) of
// 1, 4, 16 and 32 MiB: json_parse, with the collection of its result, against json_tokener_parse_ex and
// json_object_put; the parse alone on both sides (each result freed outside the timing); json_stringify of the
// parsed value against json_object_to_json_string_ext of json-c's tree (its numbers printed from their values,
// as ours are).
//
// Every run works through at least 8 MiB of text per iteration (eight documents of 1 MiB, two of 4 MiB, one of
// 16 or 32 MiB), so that short documents are timed as long as large ones; the growth rows divide each side's time
// per byte at a size by its time per byte at 1 MiB. Before any timing both sides' results are checked equal (as
// JSON: member order aside). Runs are repeated 7 times, interleaved; the table shows MB/s per side
// (bytes_per_second) and the pages faulted in a MiB, and a table of time ratios (ours / peer, medians; below 1
// means ours is faster) follows.
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "data/Json_Value.h"
#include "script/Code_Function.h"

#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr size_t kMiB = 1 << 20;
const size_t kDocumentSizes[] = {kMiB, 4 * kMiB, 16 * kMiB, 32 * kMiB};
constexpr size_t kLeastBytesPerRun = 8 * kMiB;

// The documents of a run: enough to make the least bytes of a run.
size_t RoundsOf(size_t documentBytes)
{
    return documentBytes >= kLeastBytesPerRun ? 1 : (kLeastBytesPerRun + documentBytes - 1) / documentBytes;
}

BuiltinHandler Handler(const char* name)
{
    int32_t id = -1;
    return Function_Find(name, &id) ? Function_GetRow(id)->handler : nullptr;
}

// The built-in's result for one argument, lent bitwise as compiled code lends it; the caller releases it.
RValue Call(BuiltinHandler handler, const RValue& argument)
{
    RValue result;
    RValue_InitUndefined(&result);
    RValue lent;
    lent.v64 = argument.v64;
    lent.flags = argument.flags;
    lent.kind = argument.kind;
    handler(result, nullptr, nullptr, 1, &lent);
    return result;
}

// Records as a game keeps them, printed by json-c, until the text holds the size.
std::string GameLikeDocument(size_t bytes)
{
    static const char* const kNames[] = {"obj_player", "obj_zombie", "obj_ghost", "obj_door", "obj_light_point",
                                         "obj_wall",   "obj_pickup_shells", "obj_trigger", "obj_boss"};
    std::mt19937 random(20);
    std::uniform_real_distribution<double> position(0.0, 2048.0);
    json_object* records = json_object_new_array();
    size_t length = 2;
    for (int id = 100000; length < bytes; ++id) {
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
        length += std::strlen(json_object_to_json_string_ext(record, 0)) + 1;
    }
    std::string text = json_object_to_json_string_ext(records, 0);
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

// One document: its text, the text as a script string, the built-in's parse of it (kept alive) and json-c's
// tree of it.
struct Document {
    std::string text;
    RValue input;
    RValue parsed;
    json_object* tree;
};

bool CheckSides(BuiltinHandler stringify, const Document& d)
{
    RValue text = Call(stringify, d.parsed);
    const bool same = text.Kind() == VALUE_STRING && d.tree &&
                      SameJson(text.str->text, json_object_to_json_string_ext(d.tree, 0)) &&
                      SameJson(text.str->text, d.text.c_str());
    RValue_Free(&text);
    if (!same)
        std::fprintf(stderr, "json_parse and json_stringify do not give json-c's document back\n");
    return same;
}

// A document's size in whole MiB (its text is a record longer than that at most).
std::string SizeName(size_t bytes)
{
    return std::to_string(bytes / kMiB) + "MiB";
}

std::string Label(const char* op, const char* side, size_t bytes)
{
    return std::string(op) + "/" + side + "/" + SizeName(bytes);
}

std::string Run(const char* op, const char* side, size_t bytes)
{
    return Label(op, side, bytes) + "/real_time";
}

// The pages this process has faulted in so far: a side whose memory is fresh on every call pays the system for
// each page, which the faults_a_MiB column shows.
long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// body(state) does one document's work; it may pause the timing around what is not timed.
template <typename Body>
void Register(const char* op, const char* side, const Document& d, Body body)
{
    const size_t rounds = RoundsOf(d.text.size());
    const auto bytes = int64_t(rounds * d.text.size());
    benchmark::RegisterBenchmark(Label(op, side, d.text.size()).c_str(), [body, rounds, bytes](benchmark::State& s) {
        const long faults = MinorFaults();
        for (auto _ : s) {
            for (size_t r = 0; r < rounds; ++r)
                body(s);
        }
        s.SetBytesProcessed(int64_t(s.iterations()) * bytes);
        s.counters["faults_a_MiB"] = double(MinorFaults() - faults) * double(kMiB) / double(s.iterations() * bytes);
    })->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The parse's result is released and collected (a collection of the youngest generation, where it was made), as
// json-c's tree is freed: inside the timing in the "parse" runs, outside it in the "parse_alone" runs.
void FreeParsed(RValue* value)
{
    RValue_Free(value);
    GC_CollectGenerations(0);
}

json_object* ParsePeer(const Document& d)
{
    json_tokener* tokenizer = json_tokener_new_ex(JSON_MAX_DEPTH);
    json_object* tree = json_tokener_parse_ex(tokenizer, d.text.c_str(), int(d.text.size()));
    json_tokener_free(tokenizer);
    benchmark::DoNotOptimize(tree);
    return tree;
}

void RegisterDocument(BuiltinHandler parse, BuiltinHandler stringify, const Document& d)
{
    Register("parse", "json_parse", d, [parse, &d](benchmark::State&) {
        RValue value = Call(parse, d.input);
        FreeParsed(&value);
    });
    Register("parse", "json_tokener_parse_ex", d, [&d](benchmark::State&) { json_object_put(ParsePeer(d)); });
    Register("parse_alone", "json_parse", d, [parse, &d](benchmark::State& s) {
        RValue value = Call(parse, d.input);
        s.PauseTiming();
        FreeParsed(&value);
        s.ResumeTiming();
    });
    Register("parse_alone", "json_tokener_parse_ex", d, [&d](benchmark::State& s) {
        json_object* tree = ParsePeer(d);
        s.PauseTiming();
        json_object_put(tree);
        s.ResumeTiming();
    });
    Register("stringify", "json_stringify", d, [stringify, &d](benchmark::State&) {
        RValue text = Call(stringify, d.parsed);
        RValue_Free(&text);
    });
    Register("stringify", "json_object_to_json_string_ext", d,
             [&d](benchmark::State&) { benchmark::DoNotOptimize(json_object_to_json_string_ext(d.tree, 0)); });
}

struct Op {
    const char* op;
    const char* ours;
    const char* peer;
};
const Op kOps[] = {{"parse", "json_parse", "json_tokener_parse_ex"},
                   {"parse_alone", "json_parse", "json_tokener_parse_ex"},
                   {"stringify", "json_stringify", "json_object_to_json_string_ext"}};

std::vector<BenchRatioReporter::Pair> RatioPairs()
{
    std::vector<BenchRatioReporter::Pair> pairs;
    for (const Op& op : kOps) {
        for (size_t bytes : kDocumentSizes) {
            pairs.push_back({std::string(op.op) + " ratio, " + SizeName(bytes) + ": " + op.ours + " / " + op.peer,
                             Run(op.op, op.ours, bytes), Run(op.op, op.peer, bytes)});
        }
    }
    return pairs;
}

// Each side's time per byte at every larger size over its time per byte at the smallest.
void PrintGrowth(const BenchRatioReporter& reporter)
{
    const size_t smallest = kDocumentSizes[0];
    const double smallestBytes = double(RoundsOf(smallest) * smallest);
    for (const Op& op : kOps) {
        for (const char* side : {op.ours, op.peer}) {
            const BenchTimes base = reporter.TimesOf(Run(op.op, side, smallest)) * (1 / smallestBytes);
            for (size_t bytes : kDocumentSizes) {
                if (bytes == smallest)
                    continue;
                const BenchTimes perByte =
                    reporter.TimesOf(Run(op.op, side, bytes)) * (1 / double(RoundsOf(bytes) * bytes));
                Bench_PrintRatio(std::string(op.op) + " " + side + " per byte, growth " + SizeName(bytes) + " / " +
                                     SizeName(smallest),
                                 perByte / base);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    Bench_MakeGlobalObject();
    GC_SetThreadRequested(false);
    Json_RegisterBuiltins();
    std::vector<char*> arguments = Bench_ComparingArguments(argc, argv);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    const BuiltinHandler parse = Handler("json_parse");
    const BuiltinHandler stringify = Handler("json_stringify");
    static std::vector<Document> documents(std::size(kDocumentSizes));
    for (size_t i = 0; i < documents.size(); ++i) {
        Document& d = documents[i];
        d.text = GameLikeDocument(kDocumentSizes[i]);
        RValue_InitString(&d.input, d.text.c_str());
        d.parsed = Call(parse, d.input);
        if (d.parsed.Kind() != VALUE_ARRAY)
            return 1;
        GC_KeepAlive(d.parsed.arr->holder);
        d.tree = json_tokener_parse(d.text.c_str());
        ForgetNumberTexts(d.tree);
        if (!CheckSides(stringify, d))
            return 1;
    }
    // The kept documents move to the oldest generation, out of the way of the young collections timed below.
    for (int i = 0; i < 5; ++i)
        GC_CollectFull();
    for (const Document& d : documents)
        RegisterDocument(parse, stringify, d);
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(RatioPairs());
    PrintGrowth(reporter);
    benchmark::Shutdown();
    return 0;
}
