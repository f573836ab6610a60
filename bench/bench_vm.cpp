// Bytecode programs in the interpreter against the same algorithms in Lua 5.4, embedded. The first rows are the
// interpreter's own measures: fib(27) through script calls, a sum over a 100 000-element array made by the
// program, 50 times, a string grown by 20 000 appends, and a counted loop adding its counter to a total, 10^4 and
// 10^6 times. The rows after them are script code of ordinary shape, as the game's compiler emits it (for loops
// tested at the top, `var` locals, arguments by argument scope, struct fields through the stack scope, method
// values called by callv, arrays by index): fib(27) keeping two locals, the first fib with two locals declared
// and never used, tak(22, 16, 8), 10^6 calls of a script and of a method value, nested loops of products and of
// products mod 7, a while loop of real arithmetic, arrays written by index, built and summed, a sieve, 1000
// structs moved 1000 times, and a string hashed by string_byte_at.
// The programs are assembled (tools/datafile) into code blocks and scripts of a game without compiled code and
// run with VM_Exec, each run followed by a collector step as every frame of a game ends (the run's garbage is freed
// within the time, as Lua's collector frees its own inside its calls); Lua runs in one state opened once, each run a
// call of its function. Before any timing both
// sides' results are checked equal and printed as "<program> = <result>"; the ratio table (interpreter / Lua,
// medians of 7 interleaved runs) closes the output.
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "datafile/Assembler.h"
#include "script/Array_Builtins.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Function_Internals.h"
#include "script/Function_Math.h"
#include "script/Script_Main.h"
#include "script/Type_Builtins.h"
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

// --- script code of ordinary shape

// An integer constant as the compiler pushes it: the short form when it fits 16 bits.
std::string Int(long long n)
{
    return (n >= -32768 && n <= 32767 ? "pushi " : "push.i ") + std::to_string(n) + "\n";
}

// for (var counter = from; counter <comparison> limit; counter++) body, as the compiler lays it out: the test at
// the top, a branch out, the body, the step and a branch back. limit is the code that pushes the bound: an
// integer constant or a variable, which the comparison's type follows.
std::string For(const std::string& counter, const std::string& from, const char* comparison,
                const std::string& limit, const std::string& body)
{
    static int loops = 0;
    const std::string label = counter + std::to_string(++loops);
    const std::string test = label + "_test", end = label + "_end";
    const char* set = limit.rfind("push.v", 0) == 0 ? "set.v.v " : "set.i.v ";
    return from + "pop.v.i local." + counter + "\n" + test + ":\npush.v local." + counter + "\n" + limit + set +
           comparison + "\nbf " + end + "\n" + body + "push.v local." + counter +
           "\npushi 1\nadd.i.v\npop.v.v local." + counter + "\nb " + test + "\n" + end + ":\n";
}

std::string ForBelow(const std::string& counter, long long limit, const std::string& body)
{
    return For(counter, Int(0), "lt", Int(limit), body);
}

// function fib_locals(n) { if (n < 2) return n; var a = fib_locals(n - 1); var b = fib_locals(n - 2);
//                          return a + b; }
const char kFibLocals[] = R"(
    push.v argscope.#0
    pushi 2
    set.i.v lt
    bf recurse
    push.v argscope.#0
    ret.v
recurse:
    push.v argscope.#0
    pushi 1
    sub.i.v
    call.i fib_locals 1
    pop.v.v local.a
    push.v argscope.#0
    pushi 2
    sub.i.v
    call.i fib_locals 1
    pop.v.v local.b
    push.v local.a
    push.v local.b
    add.v.v
    ret.v
)";

// function tak(x, y, z) { if (y < x) return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y));
//                         return z; }
// Arguments are pushed last first, each call's arguments evaluated before it.
const char kTak[] = R"(
    push.v argscope.#1
    push.v argscope.#0
    set.v.v lt
    bf done
    push.v argscope.#1
    push.v argscope.#0
    push.v argscope.#2
    pushi 1
    sub.i.v
    call.i tak 3
    push.v argscope.#0
    push.v argscope.#2
    push.v argscope.#1
    pushi 1
    sub.i.v
    call.i tak 3
    push.v argscope.#2
    push.v argscope.#1
    push.v argscope.#0
    pushi 1
    sub.i.v
    call.i tak 3
    call.i tak 3
    ret.v
done:
    push.v argscope.#2
    ret.v
)";

// function add(a, b) { return a + b; }, also the body of the method value adder.
const char kAdd[] = "push.v argscope.#0\npush.v argscope.#1\nadd.v.v\nret.v";

// var total = 0; for (var i = 0; i < 1000000; i++) total = add(total, i); return total;
std::string ScriptCalls()
{
    return Int(0) + "pop.v.i local.total\n" +
           ForBelow("i", 1000000, "push.v local.i\npush.v local.total\ncall.i add 2\npop.v.v local.total\n") +
           "push.v local.total\nret.v\n";
}

// self.adder = method(self, adder); var total = 0;
// for (var i = 0; i < 1000000; i++) total = self.adder(total, i); return total;
std::string MethodCalls(int32_t adderId)
{
    return "push.i " + std::to_string(adderId) +
           "\nconv.i.v\ncall.i @@This@@ 0\ncall.i method 2\npop.v.v self.adder\n" + Int(0) +
           "pop.v.i local.total\n" +
           ForBelow("i", 1000000,
                    "push.v local.i\npush.v local.total\ncall.i @@This@@ 0\npush.v self.adder\ncall.v 2\n"
                    "pop.v.v local.total\n") +
           "push.v local.total\nret.v\n";
}

// var acc = 0; for (var i = 0; i < 1000; i++) for (var j = 0; j < 1000; j++) acc += <term>; return acc;
std::string NestedLoops(const std::string& term)
{
    return Int(0) + "pop.v.i local.acc\n" +
           ForBelow("i", 1000, ForBelow("j", 1000, "push.v local.acc\n" + term + "add.v.v\npop.v.v local.acc\n")) +
           "push.v local.acc\nret.v\n";
}

const char kProduct[] = "push.v local.i\npush.v local.j\nmul.v.v\n";

// var x = 1; var n = 0; while (n < 1000000) { x = x * 0.5 + n * 0.25; n += 1; } return x;
const char kWhileReal[] = R"(
    pushi 1
    pop.v.i local.x
    pushi 0
    pop.v.i local.n
top:
    push.v local.n
    push.i 1000000
    set.i.v lt
    bf end
    push.v local.x
    push.d 0.5
    mul.d.v
    push.v local.n
    push.d 0.25
    mul.d.v
    add.v.v
    pop.v.v local.x
    push.v local.n
    pushi 1
    add.i.v
    pop.v.v local.n
    b top
end:
    push.v local.x
    ret.v
)";

// var arr = []; for (var i = 0; i < n; i++) arr[i] = i;
std::string BuildByIndex(long long n)
{
    return "call.i @@NewTSLArray@@ 0\npop.v.v local.arr\n" +
           ForBelow("i", n, "push.v local.i\npush.v local.i\nconv.v.i\npop.v.v local.arr[]\n");
}

// ... return array_length(arr);
std::string WriteByIndex(long long n)
{
    return BuildByIndex(n) + "push.v local.arr\ncall.i array_length 1\nret.v\n";
}

// ... var total = 0; repeat three times: for (var i = 0; i < n; i++) total += arr[i]; return total;
std::string BuildAndSum(long long n)
{
    return BuildByIndex(n) + Int(0) + "pop.v.i local.total\n" +
           ForBelow("round", 3,
                    ForBelow("k", n, "push.v local.total\npush.v local.k\nconv.v.i\npush.v local.arr[]\nadd.v.v\n"
                                     "pop.v.v local.total\n")) +
           "push.v local.total\nret.v\n";
}

// var flags = []; for (var fill = 0; fill <= n; fill++) flags[fill] = true;
// for (var i = 2; i * i <= n; i++) if (flags[i]) for (var j = i * i; j <= n; j += i) flags[j] = false;
// var count = 0; for (var i = 2; i <= n; i++) if (flags[i]) count++; return count;
std::string Sieve(long long n)
{
    const std::string bound = Int(n);
    const std::string mark = "push.v local.i\npush.v local.i\nmul.v.v\npop.v.v local.j\nmark_test:\npush.v local.j\n" +
                             bound + "set.i.v le\nbf mark_end\npush.b 0\nconv.b.v\npush.v local.j\nconv.v.i\n"
                                     "pop.v.v local.flags[]\npush.v local.j\npush.v local.i\nadd.v.v\n"
                                     "pop.v.v local.j\nb mark_test\nmark_end:\n";
    std::string sieve = "push.v local.i\nconv.v.i\npush.v local.flags[]\nconv.v.b\nbf unmarked\n" + mark +
                        "unmarked:\n";
    std::string counting = "push.v local.i\nconv.v.i\npush.v local.flags[]\nconv.v.b\nbf composite\n"
                           "push.v local.count\npushi 1\nadd.i.v\npop.v.v local.count\ncomposite:\n";
    // i * i <= n: the square is the bound's left side.
    std::string square = "sieve_test:\npush.v local.i\npush.v local.i\nmul.v.v\n" + bound +
                         "set.i.v le\nbf sieve_end\n" + sieve +
                         "push.v local.i\npushi 1\nadd.i.v\npop.v.v local.i\nb sieve_test\nsieve_end:\n";
    const std::string fill = "push.b 1\nconv.b.v\npush.v local.fill\nconv.v.i\npop.v.v local.flags[]\n";
    return "call.i @@NewTSLArray@@ 0\npop.v.v local.flags\n" + For("fill", Int(0), "le", bound, fill) +
           Int(2) + "pop.v.i local.i\n" + square + Int(0) + "pop.v.i local.count\n" +
           For("i", Int(2), "le", bound, counting) + "push.v local.count\nret.v\n";
}

// var parts = []; for (var k = 0; k < 1000; k++) parts[k] = {x: k, y: 0, vx: 1, vy: 0.5};
// for (var r = 0; r < 1000; r++) for (var k = 0; k < 1000; k++) { var p = parts[k]; p.x += p.vx; p.y += p.vy; }
// var total = 0; for (var k = 0; k < 1000; k++) total += parts[k].x + parts[k].y; return total;
std::string Structs()
{
    // The literal's names and values, pushed last first: "x" is argument 0, k argument 1.
    const std::string literal = "push.d 0.5\nconv.d.v\npush.s \"vy\"\nconv.s.v\npushi 1\nconv.i.v\npush.s \"vx\"\n"
                                "conv.s.v\npushi 0\nconv.i.v\npush.s \"y\"\nconv.s.v\npush.v local.k\npush.s \"x\"\n"
                                "conv.s.v\ncall.i @@NewObject@@ 8\npush.v local.k\nconv.v.i\npop.v.v local.parts[]\n";
    auto update = [](const std::string& field, const std::string& speed) {
        return "push.v local.p\npush.v stack." + field + "\npush.v local.p\npush.v stack." + speed +
               "\nadd.v.v\npush.v local.p\npop.v.v stack." + field + "\n";
    };
    const std::string move = "push.v local.k\nconv.v.i\npush.v local.parts[]\npop.v.v local.p\n" + update("x", "vx") +
                             update("y", "vy");
    const std::string add = "push.v local.total\npush.v local.k\nconv.v.i\npush.v local.parts[]\npush.v stack.x\n"
                            "push.v local.k\nconv.v.i\npush.v local.parts[]\npush.v stack.y\nadd.v.v\nadd.v.v\n"
                            "pop.v.v local.total\n";
    return "call.i @@NewTSLArray@@ 0\npop.v.v local.parts\n" + ForBelow("k", 1000, literal) +
           ForBelow("r", 1000, ForBelow("k", 1000, move)) + Int(0) + "pop.v.i local.total\n" +
           ForBelow("k", 1000, add) + "push.v local.total\nret.v\n";
}

// var s = string_repeat("The quick brown fox jumps over the lazy dog. ", 20); var len = string_length(s);
// var h = 0; for (var r = 0; r < 1000; r++) for (var i = 1; i <= len; i++)
//     h = (h * 31 + string_byte_at(s, i)) mod 1000003;
// return h;
std::string StringHash()
{
    const std::string step = "push.v local.h\npushi 31\nmul.i.v\npush.v local.i\npush.v local.s\n"
                             "call.i string_byte_at 2\nadd.v.v\npush.i 1000003\nmod.i.v\npop.v.v local.h\n";
    return "pushi 20\nconv.i.v\npush.s \"The quick brown fox jumps over the lazy dog. \"\nconv.s.v\n"
           "call.i string_repeat 2\npop.v.v local.s\npush.v local.s\ncall.i string_length 1\npop.v.v local.len\n" +
           Int(0) + "pop.v.i local.h\n" +
           ForBelow("r", 1000, For("i", Int(1), "le", "push.v local.len\n", step)) + "push.v local.h\nret.v\n";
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

local function fib_locals(n)
    if n < 2 then return n end
    local a = fib_locals(n - 1)
    local b = fib_locals(n - 2)
    return a + b
end
function run_fib_locals() return fib_locals(27) end
local function fib_unused(n)
    local a, b
    if n < 2 then return n end
    return fib_unused(n - 1) + fib_unused(n - 2)
end
function run_fib_unused() return fib_unused(27) end
local function tak(x, y, z)
    if y < x then return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) end
    return z
end
function run_tak() return tak(22, 16, 8) end
local function add(a, b) return a + b end
function run_script_calls()
    local total = 0
    for i = 0, 999999 do total = add(total, i) end
    return total
end
function run_method_calls()
    local self = {}
    self.adder = function(a, b) return a + b end
    local total = 0
    for i = 0, 999999 do total = self.adder(total, i) end
    return total
end
function run_products()
    local acc = 0
    for i = 0, 999 do for j = 0, 999 do acc = acc + i * j end end
    return acc
end
function run_products_mod()
    local acc = 0
    for i = 0, 999 do for j = 0, 999 do acc = acc + (i * j) % 7 end end
    return acc
end
function run_while_real()
    local x = 1
    local n = 0
    while n < 1000000 do
        x = x * 0.5 + n * 0.25
        n = n + 1
    end
    return x
end
local function build(n)
    local arr = {}
    for i = 0, n - 1 do arr[i + 1] = i end
    return arr
end
function run_write_1m() return #build(1000000) end
function run_write_2m() return #build(2000000) end
function run_build_sum()
    local arr = build(1000000)
    local total = 0
    for round = 1, 3 do for k = 1, 1000000 do total = total + arr[k] end end
    return total
end
function run_sieve()
    local n = 1000000
    local flags = {}
    for i = 0, n do flags[i + 1] = true end
    local i = 2
    while i * i <= n do
        if flags[i + 1] then
            for j = i * i, n, i do flags[j + 1] = false end
        end
        i = i + 1
    end
    local count = 0
    for k = 2, n do if flags[k + 1] then count = count + 1 end end
    return count
end
function run_structs()
    local parts = {}
    for k = 0, 999 do parts[k + 1] = {x = k, y = 0, vx = 1, vy = 0.5} end
    for r = 1, 1000 do
        for k = 1, 1000 do
            local p = parts[k]
            p.x = p.x + p.vx
            p.y = p.y + p.vy
        end
    end
    local total = 0
    for k = 1, 1000 do total = total + (parts[k].x + parts[k].y) end
    return total
end
function run_string_hash()
    local byte = string.byte
    local s = string.rep("The quick brown fox jumps over the lazy dog. ", 20)
    local len = #s
    local h = 0
    for r = 1, 1000 do
        for i = 1, len do h = (h * 31 + byte(s, i)) % 1000003 end
    end
    return h
end
)";

// The game's code: blocks from assembled listings and the scripts they call (script i has the id 100000 + i).
struct Programs {
    std::deque<std::vector<uint32_t>> words;
    std::deque<std::string> strings;
    std::vector<CodeEntry> entries;
    std::deque<std::string> names;
    std::vector<std::string> scripts;

    int32_t Add(const char* name, const std::string& listing, int32_t locals, int32_t argc = 0)
    {
        std::string error;
        datafile::AsmLookups lookups{[this](const std::string& n) { return FunctionId(n); },
                                     [](const std::string& n) { return Variable_FindOrAddSlot(n.c_str()); },
                                     [this](const std::string& text) { return String(text); }};
        words.push_back(datafile::Assemble(listing, lookups, &error));
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", name, error.c_str());
            std::exit(1);
        }
        names.push_back(name);
        entries.push_back(CodeEntry{names.back().c_str(), reinterpret_cast<const uint8_t*>(words.back().data()),
                                    int32_t(4 * words.back().size()), locals, uint16_t(argc), 0});
        Code_SetEntries(entries.data(), int32_t(entries.size()));
        return int32_t(entries.size() - 1);
    }

    int32_t FunctionId(const std::string& name) const
    {
        for (size_t i = 0; i < scripts.size(); ++i) {
            if (scripts[i] == name)
                return FUNCTION_ID_SCRIPT + int32_t(i);
        }
        int32_t id = -1;
        Function_Find(name.c_str(), &id);
        return id;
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

// A script of the game: its listing, its locals and its arguments.
struct Script {
    const char* name;
    const char* listing;
    int32_t locals;
    int32_t argc;
};

const Script kScripts[] = {
    {"fib", kFib, 0, 1},     {"fib_locals", kFibLocals, 2, 1}, {"fib_unused", kFib, 2, 1},
    {"tak", kTak, 0, 3},     {"add", kAdd, 0, 2},              {"adder", kAdd, 0, 2},
};

CCode* Block(int32_t codeIndex)
{
    return Code_GetBlock(Code_CreateBlock(codeIndex));
}

double RunBlock(CCode* code, ZZObjectBase* self)
{
    RValue result;
    RValue_InitUndefined(&result);
    VM_Exec(code, self, self, &result, nullptr, 0, nullptr);
    double answer = result.Kind() == VALUE_STRING ? double(result.str->Length()) : RValue_ToReal(&result);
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

void RegisterBuiltins()
{
    Function_RegisterInternals();
    Type_RegisterBuiltins();
    Array_RegisterBuiltins();
    Function_Math_Register();
}

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    Bench_MakeGlobalObject();
    GC_SetThreadRequested(false);
    Variable_InitTables(0, 64);
    VM_Init();
    RegisterBuiltins();
    if (!Bench_InitComparing(argc, argv))
        return 1;

    Programs programs;
    std::vector<const char*> scriptNames;
    for (const Script& script : kScripts)
        programs.scripts.push_back(script.name);
    std::vector<int32_t> scriptCodes;
    for (const Script& script : kScripts) {
        scriptNames.push_back(script.name);
        scriptCodes.push_back(programs.Add(script.name, script.listing, script.locals, script.argc));
    }
    Script_Load(int32_t(scriptNames.size()), scriptNames.data(), scriptCodes.data());
    Script_PrepareAll();
    ZZObjectBase* self = ZZObjectBase_Alloc(4);
    GC_KeepAlive(self);
    auto block = [&](const char* name, const std::string& listing, int32_t locals) {
        return Block(programs.Add(name, listing, locals));
    };
    struct Program {
        const char* name;
        CCode* code;
        const char* lua;
    } const cases[] = {
        {"fib(27)", block("fib_main", kFibMain, 0), "run_fib"},
        {"array sum", block("array_sum", ArraySum(), 4), "run_array_sum"},
        {"string appends", block("appends", Appends(), 2), "run_appends"},
        {"counted loop 10^4", block("loop_small", CountedLoop(10000), 2), "run_loop_small"},
        {"counted loop 10^6", block("loop_large", CountedLoop(1000000), 2), "run_loop_large"},
        {"fib(27) keeping two locals", block("fib_locals_main", "pushi 27\nconv.i.v\ncall.i fib_locals 1\nret.v", 0),
         "run_fib_locals"},
        {"fib(27) with two unused locals",
         block("fib_unused_main", "push.d 27\nconv.d.v\ncall.i fib_unused 1\nret.v", 0), "run_fib_unused"},
        {"tak(22, 16, 8)",
         block("tak_main", "pushi 8\nconv.i.v\npushi 16\nconv.i.v\npushi 22\nconv.i.v\ncall.i tak 3\nret.v", 0),
         "run_tak"},
        {"10^6 script calls", block("script_calls", ScriptCalls(), 2), "run_script_calls"},
        {"10^6 method calls", block("method_calls", MethodCalls(programs.FunctionId("adder")), 2),
         "run_method_calls"},
        {"nested loops acc += i * j", block("products", NestedLoops(kProduct), 3), "run_products"},
        {"nested loops acc += (i * j) mod 7",
         block("products_mod", NestedLoops(std::string(kProduct) + "pushi 7\nmod.i.v\n"), 3), "run_products_mod"},
        {"while x = x * 0.5 + n * 0.25", block("while_real", kWhileReal, 2), "run_while_real"},
        {"array written by index 10^6", block("write_1m", WriteByIndex(1000000), 2), "run_write_1m"},
        {"array written by index 2x10^6", block("write_2m", WriteByIndex(2000000), 2), "run_write_2m"},
        {"array built by index, summed 3x", block("build_sum", BuildAndSum(1000000), 5), "run_build_sum"},
        {"sieve of 10^6 flags", block("sieve", Sieve(1000000), 5), "run_sieve"},
        {"1000 structs moved 1000 times", block("structs", Structs(), 5), "run_structs"},
        {"string hashed by string_byte_at", block("string_hash", StringHash(), 5), "run_string_hash"},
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
            for (auto _ : state) {
                benchmark::DoNotOptimize(RunBlock(p.code, self));
                // A collector step, as every frame of a game ends with: the run's garbage is freed within the time,
                // as Lua's collector frees its own inside its calls.
                GC_CollectGenerations(-1);
            }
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
