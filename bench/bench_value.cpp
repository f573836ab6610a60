// Dynamic values: copying, assigning and releasing reference kinds, and the number and text conversions, each beside
// Lua 5.4 doing the same through its C API on values of its stack, as a program embedding Lua does: a copy is
// lua_pushvalue, a release lua_pop (Lua's collector reclaims later what is dropped), an assignment lua_copy, a
// conversion lua_tonumberx, lua_tointegerx or lua_tolstring, and a text Lua's own string.format and table.concat.
// An array copied on write (b = a; b[0] = x from other code) is beside a Lua function making the copy in its quickest
// form. Arrays are counted and copied on write, as the game's options have them. Lua's whole numbers are integers, as
// its literals are. Before timing, each pair's results are checked equal (the text of every value and of every
// conversion, a copy being the same reference as its source on both sides, the elements of a copy written).
// Three cases have no Lua peer and run alone: hexadecimal text with underscores (Lua refuses it), a float truncated
// to an integer (Lua converts only exact floats) and a struct's text (Lua has no text for a table, nor an order for
// its members). The ratio table closes the output: ours / Lua, medians of 7 interleaved runs.
#include "BenchRatios.h"
#include "BenchStartup.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <string>

namespace {

lua_State* g_lua = nullptr;

// The text of a value as the engine writes it.
std::string TextOf(const RValue* value)
{
    char* start = nullptr;
    int capacity = 0;
    char* write = start;
    RValue_AppendText(&write, &start, &capacity, value);
    std::string text = start ? start : "";
    MemoryManager::Free(start);
    return text;
}

// --- the values: the engine's and Lua's alike

const char kStringText[] = "a script string of moderate length";

void MakeString(RValue* v)
{
    RValue_InitString(v, kStringText);
}

void MakeArray(RValue* v)
{
    Array_FromReals(v, 4, 1.0, 2.0, 3.0, 4.0);
}

void MakeStruct(RValue* v)
{
    ZZObjectBase* s = ZZObjectBase_Alloc(2);
    Struct_InitObject(s);
    s->AddReal("x", 1.5, 7);
    s->AddString("name", "pickup", 7);
    RValue_InitObject(v, s);
}

void PushString(lua_State* lua)
{
    lua_pushstring(lua, kStringText);
}

void PushArray(lua_State* lua)
{
    lua_createtable(lua, 4, 0);
    for (lua_Integer i = 1; i <= 4; ++i) {
        lua_pushinteger(lua, i);
        lua_rawseti(lua, -2, i);
    }
}

void PushStruct(lua_State* lua)
{
    lua_createtable(lua, 0, 2);
    lua_pushnumber(lua, 1.5);
    lua_setfield(lua, -2, "x");
    lua_pushstring(lua, "pickup");
    lua_setfield(lua, -2, "name");
}

// Lua's texts in the engine's forms, by Lua's own library: whole numbers as integers, fractions with two decimals,
// arrays joined by table.concat. The struct's text is for the checks only.
const char kLuaTexts[] = R"(
function fraction_text(x) return string.format("%.2f", x) end
function array_text(t) return "[ " .. table.concat(t, ",") .. " ]" end
function value_text(v)
    if type(v) == "string" then return v end
    if v.name then return string.format('{ x : %.2f, name : "%s" }', v.x, v.name) end
    return array_text(v)
end
local unpack = table.unpack
function copy_and_write(a, x)
    local b = {unpack(a)}
    b[1] = x
    return b
end
)";

std::string LuaText(const char* function, int index)
{
    index = lua_absindex(g_lua, index);
    lua_getglobal(g_lua, function);
    lua_pushvalue(g_lua, index);
    lua_call(g_lua, 1, 1);
    std::string text = lua_tostring(g_lua, -1);
    lua_pop(g_lua, 1);
    return text;
}

// --- copies, assignments and releases

template <void (*Make)(RValue*)>
void BM_CopyRelease(benchmark::State& state)
{
    RValue source;
    Make(&source);
    RValue copy;
    for (auto _ : state) {
        RValue_Copy(&copy, &source);
        benchmark::DoNotOptimize(copy.ptr);
        RValue_Free(&copy);
    }
    RValue_Free(&source);
}

template <void (*Push)(lua_State*)>
void BM_LuaCopyRelease(benchmark::State& state)
{
    Push(g_lua);
    const int source = lua_gettop(g_lua);
    for (auto _ : state) {
        lua_pushvalue(g_lua, source);
        lua_pop(g_lua, 1);
    }
    lua_settop(g_lua, source - 1);
}

// Each assignment releases what the target held before it takes the source.
template <void (*Make)(RValue*)>
void BM_Assign(benchmark::State& state)
{
    RValue a;
    RValue b;
    Make(&a);
    Make(&b);
    RValue target;
    RValue_InitReal(&target, 0);
    bool flip = false;
    for (auto _ : state) {
        target = flip ? a : b;
        flip = !flip;
        benchmark::DoNotOptimize(target.ptr);
    }
    RValue_Free(&target);
    RValue_Free(&a);
    RValue_Free(&b);
}

template <void (*Push)(lua_State*)>
void BM_LuaAssign(benchmark::State& state)
{
    const int a = lua_gettop(g_lua) + 1;
    Push(g_lua);
    Push(g_lua);
    lua_pushnumber(g_lua, 0);
    const int b = a + 1, target = a + 2;
    bool flip = false;
    for (auto _ : state) {
        lua_copy(g_lua, flip ? a : b, target);
        flip = !flip;
    }
    lua_settop(g_lua, a - 1);
}

void BM_MakeAndReleaseString(benchmark::State& state)
{
    RValue v;
    for (auto _ : state) {
        RValue_InitString(&v, "made and released");
        RValue_Free(&v);
    }
}

void BM_LuaMakeAndReleaseString(benchmark::State& state)
{
    for (auto _ : state) {
        lua_pushstring(g_lua, "made and released");
        lua_pop(g_lua, 1);
    }
}

// --- copy-on-write: an array that other code made, assigned to a variable of this code and then written by it, is
// copied before the write (b = a; b[0] = x). Lua's tables are shared references: a program that wants the copy makes
// it, and its quickest form is a table constructor over table.unpack (sized once; a copy element by element through
// the C API took half as long again). The copies dropped are collected as they are made, each side's collector
// taking the whole cost in the timing: ours by a complete collection every kCollectEvery copies, Lua's by its own
// incremental collector inside its allocations.

constexpr int32_t kCopiedLength = 32;
constexpr int64_t kCollectEvery = 256;
constexpr int64_t kMakerCode = 1, kWriterCode = 2; // owner ids of the code that made the array and the code that writes
constexpr int32_t kWritten = -1;

void NumberElement(RValue* v, int32_t i)
{
    RValue_InitReal(v, i * 3);
}

void StringElement(RValue* v, int32_t i)
{
    RValue_InitString(v, ("item " + std::to_string(i)).c_str());
}

void LuaNumberElement(lua_State* lua, int32_t i)
{
    lua_pushinteger(lua, i * 3);
}

void LuaStringElement(lua_State* lua, int32_t i)
{
    lua_pushstring(lua, ("item " + std::to_string(i)).c_str());
}

// The array as the maker's script builds it, by index; a game's variable keeps it alive.
template <void (*Element)(RValue*, int32_t)>
void MakeShared(RValue* source)
{
    const int64_t running = Array_GetCurrentOwner();
    Array_SetCurrentOwner(kMakerCode);
    RValue_InitReal(source, 0);
    for (int32_t i = 0; i < kCopiedLength; ++i) {
        RValue element;
        Element(&element, i);
        RValue_SetToSlot(source, &element, nullptr, i);
        RValue_Free(&element);
    }
    GC_KeepAlive(source->arr->holder);
    Array_SetCurrentOwner(running);
}

void DropShared(RValue* source)
{
    ObjectContainer_Remove(source->arr->holder);
    RValue_Free(source);
}

template <void (*Element)(lua_State*, int32_t)>
void PushShared(lua_State* lua)
{
    lua_createtable(lua, kCopiedLength, 0);
    for (int32_t i = 0; i < kCopiedLength; ++i) {
        Element(lua, i);
        lua_rawseti(lua, -2, i + 1);
    }
}

// b = a; b[0] = kWritten, in the writer's code. The caller releases the copy.
void CopyAndWrite(RValue* copy, const RValue* source)
{
    RValue written;
    RValue_InitReal(&written, kWritten);
    RValue_Copy(copy, source);
    RValue_SetToSlot(copy, &written, nullptr, 0);
}

// The same in Lua, by the function copy_and_write at index function: the copy is left on the stack.
void LuaCopyAndWrite(lua_State* lua, int function, int source)
{
    lua_pushvalue(lua, function);
    lua_pushvalue(lua, source);
    lua_pushinteger(lua, kWritten);
    lua_call(lua, 2, 1);
}

template <void (*Element)(RValue*, int32_t)>
void BM_CopyOnWrite(benchmark::State& state)
{
    RValue source;
    MakeShared<Element>(&source);
    Array_SetCurrentOwner(kWriterCode);
    RValue copy;
    int64_t made = 0;
    for (auto _ : state) {
        CopyAndWrite(&copy, &source);
        benchmark::DoNotOptimize(copy.arr);
        RValue_Free(&copy);
        if (++made % kCollectEvery == 0)
            GC_CollectFull();
    }
    DropShared(&source);
    GC_CollectFull();
}

template <void (*Element)(lua_State*, int32_t)>
void BM_LuaCopyOnWrite(benchmark::State& state)
{
    lua_getglobal(g_lua, "copy_and_write");
    const int function = lua_gettop(g_lua), source = function + 1;
    PushShared<Element>(g_lua);
    for (auto _ : state) {
        LuaCopyAndWrite(g_lua, function, source);
        lua_pop(g_lua, 1);
    }
    lua_settop(g_lua, function - 1);
}

// --- conversions

constexpr char kRealText[] = "12345.625";
constexpr char kHexText[] = "0xFFFFFFFF";

// A number parsed from the same text each time.
template <typename Number, Number (*Convert)(const RValue*)>
void BM_Parse(benchmark::State& state, const char* text)
{
    RValue v;
    RValue_InitString(&v, text);
    for (auto _ : state)
        benchmark::DoNotOptimize(Convert(&v));
    RValue_Free(&v);
}

template <typename Number, Number (*Convert)(lua_State*, int, int*)>
void BM_LuaParse(benchmark::State& state, const char* text)
{
    lua_pushstring(g_lua, text);
    int converted = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Convert(g_lua, -1, &converted));
    lua_pop(g_lua, 1);
}

void BM_RealToInt32(benchmark::State& state)
{
    RValue v;
    RValue_InitReal(&v, -123456.75);
    for (auto _ : state)
        benchmark::DoNotOptimize(RValue_ToInt32(&v));
}

template <void (*Make)(RValue*)>
void BM_Text(benchmark::State& state)
{
    RValue v;
    Make(&v);
    char* start = nullptr;
    int capacity = 0;
    for (auto _ : state) {
        char* write = start;
        RValue_AppendText(&write, &start, &capacity, &v);
        benchmark::DoNotOptimize(start);
    }
    MemoryManager::Free(start);
    RValue_Free(&v);
}

constexpr double kInteger = 1234567;
constexpr double kFraction = 3.5;

void MakeInteger(RValue* v)
{
    RValue_InitReal(v, kInteger);
}

void MakeFraction(RValue* v)
{
    RValue_InitReal(v, kFraction);
}

// lua_tolstring turns the number in its slot into a string, so each text starts from a fresh number.
void BM_LuaIntegerText(benchmark::State& state)
{
    size_t length = 0;
    for (auto _ : state) {
        lua_pushinteger(g_lua, lua_Integer(kInteger));
        benchmark::DoNotOptimize(lua_tolstring(g_lua, -1, &length));
        lua_pop(g_lua, 1);
    }
}

// string.format called from C with its arguments, as the interpreter calls it for a script.
void BM_LuaFractionText(benchmark::State& state)
{
    lua_getglobal(g_lua, "string");
    lua_getfield(g_lua, -1, "format");
    const int format = lua_gettop(g_lua);
    lua_pushstring(g_lua, "%.2f");
    lua_pushnumber(g_lua, kFraction);
    for (auto _ : state) {
        lua_pushvalue(g_lua, format);
        lua_pushvalue(g_lua, format + 1);
        lua_pushvalue(g_lua, format + 2);
        lua_call(g_lua, 2, 1);
        benchmark::DoNotOptimize(lua_tostring(g_lua, -1));
        lua_pop(g_lua, 1);
    }
    lua_settop(g_lua, format - 2);
}

// The brackets around table.concat's text joined by lua_concat, as the interpreter joins "[ " .. t .. " ]".
void BM_LuaArrayText(benchmark::State& state)
{
    lua_getglobal(g_lua, "table");
    lua_getfield(g_lua, -1, "concat");
    const int concat = lua_gettop(g_lua);
    PushArray(g_lua);
    lua_pushstring(g_lua, ",");
    lua_pushstring(g_lua, "[ ");
    lua_pushstring(g_lua, " ]");
    const int array = concat + 1, separator = concat + 2, open = concat + 3, close = concat + 4;
    for (auto _ : state) {
        lua_pushvalue(g_lua, open);
        lua_pushvalue(g_lua, concat);
        lua_pushvalue(g_lua, array);
        lua_pushvalue(g_lua, separator);
        lua_call(g_lua, 2, 1);
        lua_pushvalue(g_lua, close);
        lua_concat(g_lua, 3);
        benchmark::DoNotOptimize(lua_tostring(g_lua, -1));
        lua_pop(g_lua, 1);
    }
    lua_settop(g_lua, concat - 2);
}

BENCHMARK(BM_CopyRelease<MakeString>)->Name("CopyRelease/string");
BENCHMARK(BM_LuaCopyRelease<PushString>)->Name("CopyRelease/string/lua");
BENCHMARK(BM_CopyRelease<MakeArray>)->Name("CopyRelease/array");
BENCHMARK(BM_LuaCopyRelease<PushArray>)->Name("CopyRelease/array/lua");
BENCHMARK(BM_CopyRelease<MakeStruct>)->Name("CopyRelease/struct");
BENCHMARK(BM_LuaCopyRelease<PushStruct>)->Name("CopyRelease/struct/lua");
BENCHMARK(BM_Assign<MakeString>)->Name("Assign/string");
BENCHMARK(BM_LuaAssign<PushString>)->Name("Assign/string/lua");
BENCHMARK(BM_Assign<MakeArray>)->Name("Assign/array");
BENCHMARK(BM_LuaAssign<PushArray>)->Name("Assign/array/lua");
BENCHMARK(BM_Assign<MakeStruct>)->Name("Assign/struct");
BENCHMARK(BM_LuaAssign<PushStruct>)->Name("Assign/struct/lua");
BENCHMARK(BM_CopyOnWrite<NumberElement>)->Name("CopyOnWrite/numbers32");
BENCHMARK(BM_LuaCopyOnWrite<LuaNumberElement>)->Name("CopyOnWrite/numbers32/lua");
BENCHMARK(BM_CopyOnWrite<StringElement>)->Name("CopyOnWrite/strings32");
BENCHMARK(BM_LuaCopyOnWrite<LuaStringElement>)->Name("CopyOnWrite/strings32/lua");
BENCHMARK(BM_MakeAndReleaseString)->Name("MakeRelease/string");
BENCHMARK(BM_LuaMakeAndReleaseString)->Name("MakeRelease/string/lua");
constexpr auto BM_ParseReal = BM_Parse<double, RValue_ToReal>;
constexpr auto BM_ParseInt64 = BM_Parse<int64_t, RValue_ToInt64>;
constexpr auto BM_LuaParseReal = BM_LuaParse<lua_Number, lua_tonumberx>;
constexpr auto BM_LuaParseInteger = BM_LuaParse<lua_Integer, lua_tointegerx>;
BENCHMARK_CAPTURE(BM_ParseReal, real, kRealText)->Name("StringToReal");
BENCHMARK_CAPTURE(BM_LuaParseReal, real, kRealText)->Name("StringToReal/lua");
BENCHMARK_CAPTURE(BM_ParseInt64, underscores, "0xFFFF_FFFF")->Name("StringToInt64/underscores");
BENCHMARK_CAPTURE(BM_ParseInt64, hex, kHexText)->Name("StringToInt64/hex");
BENCHMARK_CAPTURE(BM_LuaParseInteger, hex, kHexText)->Name("StringToInt64/hex/lua");
BENCHMARK(BM_RealToInt32)->Name("RealToInt32");
BENCHMARK(BM_Text<MakeInteger>)->Name("Text/integer");
BENCHMARK(BM_LuaIntegerText)->Name("Text/integer/lua");
BENCHMARK(BM_Text<MakeFraction>)->Name("Text/fraction");
BENCHMARK(BM_LuaFractionText)->Name("Text/fraction/lua");
BENCHMARK(BM_Text<MakeArray>)->Name("Text/array4");
BENCHMARK(BM_LuaArrayText)->Name("Text/array4/lua");
BENCHMARK(BM_Text<MakeStruct>)->Name("Text/struct2");

// --- the checks

// A copy of each kind: the same text on both sides, and the same reference as its source on each.
bool SameCopies()
{
    struct Kind {
        const char* name;
        void (*make)(RValue*);
        void (*push)(lua_State*);
    } const kinds[] = {{"string", MakeString, PushString}, {"array", MakeArray, PushArray},
                       {"struct", MakeStruct, PushStruct}};
    bool same = true;
    for (const Kind& kind : kinds) {
        RValue source, copy;
        kind.make(&source);
        RValue_Copy(&copy, &source);
        kind.push(g_lua);
        lua_pushvalue(g_lua, -1);
        const std::string ours = TextOf(&copy), lua = LuaText("value_text", -1);
        if (ours != lua || copy.ptr != source.ptr || !lua_rawequal(g_lua, -1, -2)) {
            std::fprintf(stderr, "bench_value: a copied %s: the engine's %s, Lua's %s\n", kind.name, ours.c_str(),
                         lua.c_str());
            same = false;
        }
        lua_pop(g_lua, 2);
        RValue_Free(&copy);
        RValue_Free(&source);
    }
    return same;
}

// The texts of an array's elements, ours and Lua's (a table at index).
std::string ElementTexts(const RValue* array)
{
    std::string texts;
    for (int32_t i = 0; i < array->arr->length; ++i)
        texts += TextOf(&array->arr->items[i]) + "|";
    return texts;
}

std::string LuaElementTexts(int index)
{
    std::string texts;
    const lua_Integer length = luaL_len(g_lua, index);
    for (lua_Integer i = 1; i <= length; ++i) {
        lua_rawgeti(g_lua, index, i);
        texts += std::string(lua_tostring(g_lua, -1)) + "|";
        lua_pop(g_lua, 1);
    }
    return texts;
}

// A write after the assignment: the same elements in both copies, the written one changed, the source untouched
// (ours copied: a new record).
template <void (*Element)(RValue*, int32_t), void (*LuaElement)(lua_State*, int32_t)>
bool SameCopyOnWrite(const char* kind)
{
    RValue source, copy;
    MakeShared<Element>(&source);
    const std::string before = ElementTexts(&source);
    const int64_t running = Array_GetCurrentOwner();
    Array_SetCurrentOwner(kWriterCode);
    CopyAndWrite(&copy, &source);
    Array_SetCurrentOwner(running);
    lua_getglobal(g_lua, "copy_and_write");
    PushShared<LuaElement>(g_lua);
    LuaCopyAndWrite(g_lua, lua_gettop(g_lua) - 1, lua_gettop(g_lua));
    const std::string ours = ElementTexts(&copy), lua = LuaElementTexts(-1);
    const bool same = ours == lua && ElementTexts(&source) == before && LuaElementTexts(-2) == before &&
                      copy.arr != source.arr && ours != before;
    if (!same)
        std::fprintf(stderr, "bench_value: %s written after a copy: the engine's %s, Lua's %s\n", kind, ours.c_str(),
                     lua.c_str());
    lua_pop(g_lua, 3);
    RValue_Free(&copy);
    DropShared(&source);
    return same;
}

// Each conversion gives the same number or text on both sides.
bool SameConversions()
{
    RValue v;
    RValue_InitString(&v, kRealText);
    lua_pushstring(g_lua, kRealText);
    const bool real = RValue_ToReal(&v) == lua_tonumber(g_lua, -1);
    RValue_Free(&v);
    RValue_InitString(&v, kHexText);
    lua_pushstring(g_lua, kHexText);
    const bool hex = RValue_ToInt64(&v) == lua_tointeger(g_lua, -1);
    RValue_Free(&v);
    RValue_InitString(&v, "made and released");
    lua_pushstring(g_lua, "made and released");
    const bool made = TextOf(&v) == lua_tostring(g_lua, -1);
    RValue_Free(&v);
    lua_pop(g_lua, 3);

    RValue integer, fraction, array;
    MakeInteger(&integer);
    MakeFraction(&fraction);
    MakeArray(&array);
    lua_pushinteger(g_lua, lua_Integer(kInteger));
    lua_pushnumber(g_lua, kFraction);
    PushArray(g_lua);
    const bool texts = TextOf(&integer) == lua_tostring(g_lua, -3) &&
                       TextOf(&fraction) == LuaText("fraction_text", -2) &&
                       TextOf(&array) == LuaText("array_text", -1);
    lua_pop(g_lua, 3);
    RValue_Free(&array);
    const char* failed = !real ? "a real from text" : !hex ? "an int64 from hexadecimal text"
                       : !made ? "a string made" : !texts ? "a number's or an array's text" : nullptr;
    if (failed)
        std::fprintf(stderr, "bench_value: the engine and Lua differ on %s\n", failed);
    return !failed;
}

} // namespace

int main(int argc, char** argv)
{
    Bench_StartProcess();
    Bench_MakeGlobalObject();
    // Arrays are counted and copied on write, as the game's options have them.
    Array_SetRefCounting(true);
    if (!Bench_InitComparing(argc, argv))
        return 1;
    g_lua = luaL_newstate();
    luaL_openlibs(g_lua);
    if (luaL_dostring(g_lua, kLuaTexts) != LUA_OK) {
        std::fprintf(stderr, "bench_value: Lua: %s\n", lua_tostring(g_lua, -1));
        return 1;
    }
    if (!SameCopies() || !SameCopyOnWrite<NumberElement, LuaNumberElement>("numbers") ||
        !SameCopyOnWrite<StringElement, LuaStringElement>("strings") || !SameConversions())
        return 1;
    std::vector<BenchRatioReporter::Pair> pairs;
    for (const char* name : {"CopyRelease/string", "CopyRelease/array", "CopyRelease/struct", "Assign/string",
                             "Assign/array", "Assign/struct", "CopyOnWrite/numbers32", "CopyOnWrite/strings32",
                             "MakeRelease/string", "StringToReal",
                             "StringToInt64/hex", "Text/integer", "Text/fraction", "Text/array4"})
        pairs.push_back({std::string(name) + " ours / lua", name, std::string(name) + "/lua"});
    Bench_RunAndCompare(pairs);
    lua_close(g_lua);
    return 0;
}
