// The data structures through their built-ins, as scripts use them, against the standard containers doing the same
// work at 10^3 and 10^6 entries: map insert, find and delete (string keys) against std::unordered_map, list add
// and find against std::vector. Before any timing each pair's results are checked equal; a table of time ratios
// (ours / peer, below 1 means ours is faster) follows the runs. A ds_map keeps the bucket count it was made with
// (256 unless the script asks for more), so at 10^6 entries the map runs are also made with 2^20 buckets, as a
// script that expects that many entries would make it.
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "core/RValue.h"
#include "core/RValue_Local.h"
#include "data/DS_Ids.h"
#include "data/Function_Data_Structures.h"
#include "script/Code_Function.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const int32_t kSizes[] = {1000, 1000000};
// The list finds of one iteration, spread evenly over the list.
constexpr int32_t kListFinds = 100;
constexpr double kPrecision = 1e-08;

// A built-in called as compiled code calls it: its row found once, the arguments lent bitwise.
class Builtin {
public:
    explicit Builtin(const char* name)
    {
        int32_t id = -1;
        if (Function_Find(name, &id))
            m_handler = Function_GetRow(id)->handler;
    }
    bool Found() const { return m_handler != nullptr; }

    // The result, which the caller releases.
    RValue Call(std::initializer_list<RValue> args) const
    {
        RValue result;
        RValue_InitUnset(&result);
        result.kind = VALUE_UNDEFINED;
        m_handler(result, nullptr, nullptr, int(args.size()), const_cast<RValue*>(args.begin()));
        return result;
    }

private:
    BuiltinHandler m_handler = nullptr;
};

RValue Number(double d)
{
    RValue v;
    RValue_InitReal(&v, d);
    return v;
}

RValue Lent(const RValue& value)
{
    RValue v;
    v.v64 = value.v64;
    v.flags = value.flags;
    v.kind = value.kind;
    return v;
}

// The keys of a size: "key0", "key1", ... as texts and as script strings.
struct Keys {
    std::vector<std::string> texts;
    std::vector<RValue> values;

    explicit Keys(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i) {
            texts.push_back("key" + std::to_string(i));
            RValue v;
            RValue_InitString(&v, texts.back().c_str());
            values.push_back(Lent(v));
        }
    }
    ~Keys()
    {
        for (RValue& v : values)
            RValue_Free(&v);
    }
};

struct Builtins {
    Builtin mapCreate{"ds_map_create"}, mapDestroy{"ds_map_destroy"}, mapAdd{"ds_map_add"},
        mapFind{"ds_map_find_value"}, mapDelete{"ds_map_delete"}, mapSize{"ds_map_size"};
    Builtin listCreate{"ds_list_create"}, listDestroy{"ds_list_destroy"}, listAdd{"ds_list_add"},
        listFind{"ds_list_find_index"}, listSize{"ds_list_size"};
};

// --- our side

RValue MakeMap(const Builtins& ds, int32_t buckets)
{
    return buckets > 0 ? ds.mapCreate.Call({Number(buckets)}) : ds.mapCreate.Call({});
}

void FillMap(const Builtins& ds, const RValue& map, const Keys& keys)
{
    for (size_t i = 0; i < keys.values.size(); ++i)
        ds.mapAdd.Call({Lent(map), Lent(keys.values[i]), Number(double(i))});
}

double FindAll(const Builtins& ds, const RValue& map, const Keys& keys)
{
    double sum = 0;
    for (const RValue& key : keys.values) {
        RValue found = ds.mapFind.Call({Lent(map), Lent(key)});
        sum += found.val;
    }
    return sum;
}

void DeleteAll(const Builtins& ds, const RValue& map, const Keys& keys)
{
    for (const RValue& key : keys.values)
        ds.mapDelete.Call({Lent(map), Lent(key)});
}

RValue MakeList(const Builtins& ds, int32_t n)
{
    RValue list = ds.listCreate.Call({});
    for (int32_t i = 0; i < n; ++i)
        ds.listAdd.Call({Lent(list), Number(i)});
    return list;
}

double ListFinds(const Builtins& ds, const RValue& list, int32_t n)
{
    double sum = 0;
    for (int32_t f = 0; f < kListFinds; ++f)
        sum += ds.listFind.Call({Lent(list), Number(double(int64_t(f) * n / kListFinds))}).val;
    return sum;
}

// --- the peers

using PeerMap = std::unordered_map<std::string, double>;

void FillPeer(PeerMap& map, const Keys& keys)
{
    for (size_t i = 0; i < keys.texts.size(); ++i)
        map.emplace(keys.texts[i], double(i));
}

double FindAllPeer(const PeerMap& map, const Keys& keys)
{
    double sum = 0;
    for (const std::string& key : keys.texts) {
        auto found = map.find(key);
        sum += found == map.end() ? 0 : found->second;
    }
    return sum;
}

std::vector<double> MakePeerList(int32_t n)
{
    std::vector<double> list;
    for (int32_t i = 0; i < n; ++i)
        list.push_back(i);
    return list;
}

// The same search as ds_list_find_index over numbers: the first element within the precision.
double ListFindsPeer(const std::vector<double>& list, int32_t n)
{
    double sum = 0;
    for (int32_t f = 0; f < kListFinds; ++f) {
        double wanted = double(int64_t(f) * n / kListFinds);
        auto at = std::find_if(list.begin(), list.end(), [wanted](double v) { return std::fabs(v - wanted) <= kPrecision; });
        sum += at == list.end() ? -1 : double(at - list.begin());
    }
    return sum;
}

// --- cases

struct Case {
    const char* op;
    const char* peerName;
};
const Case kCases[] = {
    {"map_insert", "std::unordered_map"},      {"map_find", "std::unordered_map"},
    {"map_delete", "std::unordered_map"},      {"map_insert_2^20_buckets", "std::unordered_map"},
    {"map_find_2^20_buckets", "std::unordered_map"}, {"map_delete_2^20_buckets", "std::unordered_map"},
    {"list_add", "std::vector"},               {"list_find", "std::vector"},
};

std::string Label(const char* op, const char* side, int32_t n)
{
    return std::string(op) + "/" + side + "/" + std::to_string(n);
}

// The map cases with a bucket count run at 10^6 entries only: at 10^3 the default table already fits.
bool Runs(const Case& c, int32_t n)
{
    return n > 1000 || std::string(c.op).find("buckets") == std::string::npos;
}

int32_t Buckets(const Case& c)
{
    return std::string(c.op).find("buckets") == std::string::npos ? 0 : 1 << 20;
}

std::vector<BenchRatioReporter::Pair> RatioPairs()
{
    std::vector<BenchRatioReporter::Pair> pairs;
    for (const Case& c : kCases) {
        for (int32_t n : kSizes) {
            if (Runs(c, n))
                pairs.push_back({Label(c.op, "ours", n) + " / " + c.peerName, Label(c.op, "ours", n) + "/real_time",
                                 Label(c.op, c.peerName, n) + "/real_time"});
        }
    }
    return pairs;
}

// Both sides must agree before either is timed.
bool CheckSides(const Builtins& ds, const Keys& keys, int32_t buckets)
{
    int32_t n = int32_t(keys.values.size());
    RValue map = MakeMap(ds, buckets);
    FillMap(ds, map, keys);
    PeerMap peer;
    FillPeer(peer, keys);
    bool same = ds.mapSize.Call({Lent(map)}).val == double(peer.size()) &&
                FindAll(ds, map, keys) == FindAllPeer(peer, keys);
    DeleteAll(ds, map, keys);
    same = same && ds.mapSize.Call({Lent(map)}).val == 0;
    ds.mapDestroy.Call({Lent(map)});
    RValue list = MakeList(ds, n);
    std::vector<double> peerList = MakePeerList(n);
    same = same && ds.listSize.Call({Lent(list)}).val == double(peerList.size()) &&
           ListFinds(ds, list, n) == ListFindsPeer(peerList, n);
    ds.listDestroy.Call({Lent(list)});
    return same;
}

void RegisterMapCases(const Builtins& ds, const Keys& keys, int32_t n)
{
    for (const Case& c : kCases) {
        if (!Runs(c, n) || std::string(c.op).rfind("map_", 0) != 0)
            continue;
        int32_t buckets = Buckets(c);
        std::string op = c.op;
        if (op.rfind("map_insert", 0) == 0) {
            benchmark::RegisterBenchmark(Label(c.op, "ours", n).c_str(), [&ds, &keys, buckets](benchmark::State& s) {
                for (auto _ : s) {
                    RValue map = MakeMap(ds, buckets);
                    FillMap(ds, map, keys);
                    ds.mapDestroy.Call({Lent(map)});
                }
            })->UseRealTime()->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(Label(c.op, c.peerName, n).c_str(), [&keys](benchmark::State& s) {
                for (auto _ : s) {
                    PeerMap map;
                    FillPeer(map, keys);
                    benchmark::DoNotOptimize(map.size());
                }
            })->UseRealTime()->Unit(benchmark::kMillisecond);
        } else if (op.rfind("map_find", 0) == 0) {
            benchmark::RegisterBenchmark(Label(c.op, "ours", n).c_str(), [&ds, &keys, buckets](benchmark::State& s) {
                RValue map = MakeMap(ds, buckets);
                FillMap(ds, map, keys);
                for (auto _ : s)
                    benchmark::DoNotOptimize(FindAll(ds, map, keys));
                ds.mapDestroy.Call({Lent(map)});
            })->UseRealTime()->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(Label(c.op, c.peerName, n).c_str(), [&keys](benchmark::State& s) {
                PeerMap map;
                FillPeer(map, keys);
                for (auto _ : s)
                    benchmark::DoNotOptimize(FindAllPeer(map, keys));
            })->UseRealTime()->Unit(benchmark::kMillisecond);
        } else {
            benchmark::RegisterBenchmark(Label(c.op, "ours", n).c_str(), [&ds, &keys, buckets](benchmark::State& s) {
                for (auto _ : s) {
                    s.PauseTiming();
                    RValue map = MakeMap(ds, buckets);
                    FillMap(ds, map, keys);
                    s.ResumeTiming();
                    DeleteAll(ds, map, keys);
                    s.PauseTiming();
                    ds.mapDestroy.Call({Lent(map)});
                    s.ResumeTiming();
                }
            })->UseRealTime()->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(Label(c.op, c.peerName, n).c_str(), [&keys](benchmark::State& s) {
                for (auto _ : s) {
                    s.PauseTiming();
                    PeerMap map;
                    FillPeer(map, keys);
                    s.ResumeTiming();
                    for (const std::string& key : keys.texts)
                        map.erase(key);
                    s.PauseTiming();
                    map = PeerMap();
                    s.ResumeTiming();
                }
            })->UseRealTime()->Unit(benchmark::kMillisecond);
        }
    }
}

void RegisterListCases(const Builtins& ds, int32_t n)
{
    benchmark::RegisterBenchmark(Label("list_add", "ours", n).c_str(), [&ds, n](benchmark::State& s) {
        for (auto _ : s) {
            RValue list = MakeList(ds, n);
            ds.listDestroy.Call({Lent(list)});
        }
    })->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(Label("list_add", "std::vector", n).c_str(), [n](benchmark::State& s) {
        for (auto _ : s)
            benchmark::DoNotOptimize(MakePeerList(n).size());
    })->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(Label("list_find", "ours", n).c_str(), [&ds, n](benchmark::State& s) {
        RValue list = MakeList(ds, n);
        for (auto _ : s)
            benchmark::DoNotOptimize(ListFinds(ds, list, n));
        ds.listDestroy.Call({Lent(list)});
    })->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(Label("list_find", "std::vector", n).c_str(), [n](benchmark::State& s) {
        std::vector<double> list = MakePeerList(n);
        for (auto _ : s)
            benchmark::DoNotOptimize(ListFindsPeer(list, n));
    })->UseRealTime()->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    Bench_MakeGlobalObject();
    GC_SetThreadRequested(false);
    DS_RegisterBuiltins();
    if (!Bench_InitComparing(argc, argv))
        return 1;
    static const Builtins ds;
    std::map<int32_t, Keys*> keys;
    for (int32_t n : kSizes) {
        keys[n] = new Keys(n);
        for (int32_t buckets : {0, 1 << 20}) {
            if (!CheckSides(ds, *keys[n], buckets)) {
                std::fprintf(stderr, "the data structures and the standard containers differ at %d entries\n", n);
                return 1;
            }
        }
    }
    for (int32_t n : kSizes) {
        RegisterMapCases(ds, *keys[n], n);
        RegisterListCases(ds, n);
    }
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(RatioPairs());
    benchmark::Shutdown();
    for (auto& [n, k] : keys)
        delete k;
    return 0;
}
