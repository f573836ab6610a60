// Bytecode programs in the interpreter against the same algorithms in Lua 5.4, embedded: fib(27) through script
// calls, a sum over a 100 000-element array made by the program, 50 times, a string grown by 20 000 appends, and a
// counted loop adding its counter to a total, 10^4 and 10^6 times.
// The programs are assembled (tools/datafile) into code blocks and scripts of a game without compiled code and
// run with VM_Exec; Lua runs in one state opened once, each run a call of its function. Before any timing both
// sides' results are checked equal and printed as "<program> = <result>"; the ratio table (interpreter / Lua,
// medians of 7 interleaved runs) closes the output.
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "datafile/Assembler.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Script_Main.h"
#include "script/VM_Exec.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace {

constexpr const char* kFib = datafile::kFibonacciListing;

const char kFibMain[] = "push.d 27\nconv.d.v\ncall.i fib 1\nret.v";

// counter += 1; while (counter < limit) go back to the label.
std::string CountUp(const char* counter, int limit, const char* label)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "push.v local.%s\npushi 1\nadd.i.v\npop.v.v local.%s\npush.v local.%s\npush.i %d\nset.i.v lt\nbt %s\n",
                  counter, counter, counter, limit, label);
    return text;
}

std::string ArraySum()
{
    return std::string(R"(
    pushi 0
    pop.v.i local.i
build:
    push.v local.i
    push.v local.i
    conv.v.i
    pop.v.v local.arr[]
)") + CountUp("i", 100000, "build") + R"(
    pushi 0
    pop.v.i local.round
    push.d 0
    pop.v.d local.total
rounds:
    pushi 0
    pop.v.i local.i
sum:
    push.v local.total
    push.v local.i
    conv.v.i
    push.v local.arr[]
    add.v.v
    pop.v.v local.total
)" + CountUp("i", 100000, "sum") + CountUp("round", 50, "rounds") + R"(
    push.v local.total
    ret.v
)";
}

std::string Appends()
{
    return std::string(R"(
    push.s ""
    conv.s.v
    pop.v.v local.s
    pushi 0
    pop.v.i local.i
again:
    push.v local.s
    push.s "x"
    add.s.v
    pop.v.v local.s
)") + CountUp("i", 20000, "again") + R"(
    push.v local.s
    ret.v
)";
}

// var total = 0; for (var i = 0; i < limit; i++) total += i; return total;
std::string CountedLoop(int limit)
{
    char text[640];
    std::snprintf(text, sizeof text, R"(
    push.d 0
    pop.v.d local.total
    pushi 0
    pop.v.i local.i
    b test
loop:
    push.v local.total
    push.v local.i
    add.v.v
    pop.v.v local.total
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
test:
    push.v local.i
    push.i %d
    set.i.v lt
    bt loop
    push.v local.total
    ret.v
)",
                  limit);
    return text;
}

const char kLua[] = R"(
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
function run_fib() return fib(27) end
function run_array_sum()
    local arr = {}
    for i = 0, 99999 do arr[i + 1] = i end
    local total = 0
    for round = 1, 50 do
        for i = 1, 100000 do total = total + arr[i] end
    end
    return total
end
local function counted_loop(limit)
    local total = 0
    for i = 0, limit - 1 do total = total + i end
    return total
end
function run_loop_small() return counted_loop(10000) end
function run_loop_large() return counted_loop(1000000) end
function run_appends()
    local s = ""
    for i = 1, 20000 do s = s .. "x" end
    return #s
end
)";

// The game's code: blocks from assembled listings, the one script fib.
struct Programs {
    std::deque<std::vector<uint32_t>> words;
    std::deque<std::string> strings;
    std::vector<CodeEntry> entries;
    std::deque<std::string> names;

    int32_t Add(const char* name, const std::string& listing)
    {
        std::string error;
        datafile::AsmLookups lookups{[](const std::string& n) { return n == "fib" ? FUNCTION_ID_SCRIPT : -1; },
                                     [](const std::string& n) { return Variable_FindOrAddSlot(n.c_str()); },
                                     [this](const std::string& text) { return String(text); }};
        words.push_back(datafile::Assemble(listing, lookups, &error));
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", name, error.c_str());
            std::exit(1);
        }
        names.push_back(name);
        // fib keeps its one argument and has no locals; the programs keep their counters in locals.
        bool fib = names.back() == "fib";
        entries.push_back(CodeEntry{names.back().c_str(), reinterpret_cast<const uint8_t*>(words.back().data()),
                                    int32_t(4 * words.back().size()), fib ? 0 : 8, uint16_t(fib ? 1 : 0), 0});
        Code_SetEntries(entries.data(), int32_t(entries.size()));
        return int32_t(entries.size() - 1);
    }

    uint32_t String(const std::string& text)
    {
        strings.push_back(text);
        s_strings = &strings;
        VM_SetStringTable(uint32_t(strings.size()), [](uint32_t i) { return (*s_strings)[i].c_str(); });
        return uint32_t(strings.size() - 1);
    }

    static inline std::deque<std::string>* s_strings = nullptr;
};

CCode* Block(int32_t codeIndex)
{
    return Code_GetBlock(Code_CreateBlock(codeIndex));
}

double RunBlock(CCode* code, ZZObjectBase* self, std::string* text = nullptr)
{
    RValue result;
    RValue_InitUnset(&result);
    result.kind = VALUE_UNDEFINED;
    VM_Exec(code, self, self, &result, nullptr, 0, nullptr);
    double answer = result.Kind() == VALUE_STRING ? double(result.str->Length()) : result.val;
    if (text && result.Kind() == VALUE_STRING)
        *text = result.str->text;
    RValue_Free(&result);
    return answer;
}

double RunLua(lua_State* lua, const char* function)
{
    lua_getglobal(lua, function);
    lua_call(lua, 0, 1);
    double answer = lua_tonumber(lua, -1);
    lua_pop(lua, 1);
    return answer;
}

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    Bench_MakeGlobalObject();
    GC_SetThreadRequested(false);
    Variable_InitTables(0, 64);
    VM_Init();
    if (!Bench_InitComparing(argc, argv))
        return 1;

    Programs programs;
    int32_t fib = programs.Add("fib", kFib);
    const char* scriptNames[] = {"fib"};
    Script_Load(1, scriptNames, &fib);
    Script_PrepareAll();
    ZZObjectBase* self = ZZObjectBase_Alloc(4);
    GC_KeepAlive(self);
    struct Program {
        const char* name;
        CCode* code;
        const char* lua;
    } const cases[] = {
        {"fib(27)", Block(programs.Add("fib_main", kFibMain)), "run_fib"},
        {"array sum", Block(programs.Add("array_sum", ArraySum())), "run_array_sum"},
        {"string appends", Block(programs.Add("appends", Appends())), "run_appends"},
        {"counted loop 10^4", Block(programs.Add("loop_small", CountedLoop(10000))), "run_loop_small"},
        {"counted loop 10^6", Block(programs.Add("loop_large", CountedLoop(1000000))), "run_loop_large"},
    };

    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_dostring(lua, kLua) != LUA_OK) {
        std::fprintf(stderr, "lua: %s\n", lua_tostring(lua, -1));
        return 1;
    }
    // Both sides must give the same result before either is timed.
    for (const Program& p : cases) {
        double ours = RunBlock(p.code, self);
        double peer = RunLua(lua, p.lua);
        if (ours != peer) {
            std::fprintf(stderr, "%s: the interpreter gives %.17g, Lua %.17g\n", p.name, ours, peer);
            return 1;
        }
        std::printf("%s = %.17g\n", p.name, ours);
    }

    std::vector<BenchRatioReporter::Pair> pairs;
    for (const Program& p : cases) {
        std::string ours = std::string(p.name) + "/interpreter";
        std::string peer = std::string(p.name) + "/lua";
        benchmark::RegisterBenchmark(ours.c_str(), [&p, self](benchmark::State& state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(RunBlock(p.code, self));
        })->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(peer.c_str(), [&p, lua](benchmark::State& state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(RunLua(lua, p.lua));
        })->UseRealTime()->Unit(benchmark::kMillisecond);
        pairs.push_back({std::string(p.name) + " interpreter / lua", ours + "/real_time", peer + "/real_time"});
    }
    Bench_RunAndCompare(pairs);
    lua_close(lua);
    return 0;
}
