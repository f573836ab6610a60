/*
 * Drives the typed argument readers from inside a registered built-in, because their error texts
 * carry the name of the running one. The fixture registers "f" with a handler that runs g_body.
 * AsBuiltin stores a reader there, calls "f" with two arguments and returns either the reader's
 * answer or the raised error as text, so one string comparison covers both outcomes. The readers
 * mostly look at index 1, the second argument. A table covers the scalar readers, and the later
 * tests cover suppressed errors, arrays, structs, methods, refs, the instance context and hashes.
 */
#include "core/RefArray.h"
#include "core/ScriptRef.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "support/FakeInstances.h"
#include "support/ScriptErrors.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs the body as the handler of the built-in "f", so that the readers name it.
std::function<void(RValue*)> g_body;

// Leaves result alone, so what a reader answers has to travel through a variable captured by
// g_body.
void RunBody(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    g_body(args);
}

// Each test starts from an emptied function table in which "f" is the first row, so the index 0
// passed to Function_CallByIndex means "f".
class ArgumentReaders : public testing::Test {
protected:
    void SetUp() override
    {
        Function_Free();
        Function_Add("f", RunBody, -1, 0);
    }
    void TearDown() override { Function_Free(); }

    // Calls "f" with the two arguments and gives what the body answered as text, or the error it raised.
    template <typename Read>
    std::string AsBuiltin(RValue* first, RValue* second, Read read)
    {
        std::string answer;
        // The lambda refers to locals of this call, so g_body has to be set again before "f" is
        // next called. If read raises, the assignment is skipped and answer stays empty.
        g_body = [&](RValue* args) { answer = read(args); };
        RValue result;
        // Function_CallByIndex releases what result held before, so result needs a defined state
        // first.
        RValue_InitUnset(&result);
        RValue* args[] = {first, second};
        std::string error = ScriptErrorOf([&] { Function_CallByIndex(nullptr, nullptr, &result, 2, 0, args); });
        return error.empty() ? answer : "error: " + error;
    }
};

RValue Real(double d)
{
    RValue v;
    RValue_InitReal(&v, d);
    return v;
}

// The caller owns the string and gives it back with RValue_Free.
RValue Text(const char* text)
{
    RValue v;
    RValue_InitString(&v, text);
    return v;
}

// The kind is written last because RValue_InitReal sets its own. With the default payload of 0, a
// string or array kind has no record behind it, which is how the table makes its "string without
// record".
RValue OfKind(uint32_t kind, int64_t payload = 0)
{
    RValue v;
    RValue_InitReal(&v, 0);
    v.v64 = payload;
    v.kind = kind;
    return v;
}

RValue Int32(int32_t n)
{
    RValue v = OfKind(VALUE_INT32);
    v.v32 = n;
    return v;
}

// Changes just the kind and keeps the payload a double, so a bool can hold NaN, which ZZGB reads
// as true.
RValue Bool(double payload)
{
    RValue v = Real(payload);
    v.kind = VALUE_BOOL;
    return v;
}

ZZObjectBase* NewStruct()
{
    ZZObjectBase* s = ZZObjectBase_Alloc(1);
    Struct_InitObject(s);
    return s;
}

// NaN is handled apart because its printf spelling differs between platforms. Ten significant
// digits print 12.5 as "12.5" and 100004 as "100004", with no trailing zeros or exponent.
std::string Num(double d)
{
    if (std::isnan(d))
        return "nan";
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", d);
    return text;
}

using Reader = std::string (*)(RValue* args);

// These wrappers give readers of different result types one signature, so the table can hold them
// as plain function pointers.
std::string ReadR(RValue* a) { return Num(ZZGR(a, 1)); }
std::string ReadF(RValue* a) { return Num(ZZGF(a, 1)); }
std::string ReadI32(RValue* a) { return std::to_string(ZZGI32(a, 1)); }
std::string ReadU32(RValue* a) { return std::to_string(ZZGU32(a, 1)); }
std::string ReadI64(RValue* a) { return std::to_string(Arg_GetInt64(a, 1)); }
std::string ReadB(RValue* a) { return ZZGB(a, 1) ? "true" : "false"; }
// The pointer goes through intptr_t and so prints as a signed number: a fallback with all bits set
// reads "-1".
std::string ReadPtr(RValue* a) { return std::to_string(reinterpret_cast<intptr_t>(Arg_GetPtr(a, 1))); }
std::string ReadPtrStrict(RValue* a) { return std::to_string(reinterpret_cast<intptr_t>(Arg_GetPtrStrict(a, 1))); }
// The text is copied into the returned string while the built-in still runs, so the answer does
// not depend on how long the reader's own text lives.
std::string ReadS(RValue* a) { return ZZGS(a, 1); }

struct ReaderCase {
    const char* name;
    Reader read;
    // A function and not a value, so that strings, instances and structs are made when the test
    // reaches the row, not during static initialisation.
    RValue (*make)();
    const char* answer; // the value, or "error: " and the text
};

// The number readers differ in what they take. ZZGR refuses "-3" and a leading space, yet answers
// NaN without an error for "12abc"; ZZGF reads "-3" and gives an instance as its id. For ZZGI32,
// 3e9 becomes 3000000000 - 4294967296 = -1294967296, and -2147483649 has the low bits 0x7FFFFFFF,
// so 2147483647. 1e300 answers -1, the low half of the largest int64. For ZZGB the limit lies
// above 0.5: 0.5 is false and 0.6 true.
const ReaderCase kCases[] = {
    {"ZZGR text 12.5", ReadR, [] { return Text("12.5"); }, "12.5"},
    {"ZZGR text -3", ReadR, [] { return Text("-3"); },
     "error: f argument 2 incorrect type (string) expecting a Number (ZZGR)"},
    {"ZZGR text with space", ReadR, [] { return Text(" 12"); },
     "error: f argument 2 incorrect type (string) expecting a Number (ZZGR)"},
    {"ZZGR hexadecimal", ReadR, [] { return Text("0x1F "); }, "31"},
    {"ZZGR trailing letters", ReadR, [] { return Text("12abc"); }, "nan"},
    {"ZZGR int32", ReadR, [] { return Int32(-7); }, "-7"},
    {"ZZGR instance", ReadR, [] { return Object(NewFakeInstance(100003)); },
     "error: f argument 2 incorrect type (struct) expecting a Number (ZZGR)"},
    {"ZZGR ptr", ReadR, [] { return OfKind(VALUE_PTR, 8); },
     "error: f argument 2 incorrect type (ptr) expecting a Number (ZZGR)"},
    {"ZZGF text -3", ReadF, [] { return Text("-3"); }, "-3"},
    {"ZZGF instance", ReadF, [] { return Object(NewFakeInstance(100004)); }, "100004"},
    {"ZZGF undefined", ReadF, [] { return OfKind(VALUE_UNDEFINED); },
     "error: f argument 2 incorrect type (undefined) expecting a Number (ZZGF)"},
    {"ZZGI32 2.9", ReadI32, [] { return Real(2.9); }, "2"},
    {"ZZGI32 -2.9", ReadI32, [] { return Real(-2.9); }, "-2"},
    // Past the int32 range a number truncates as an int64 and keeps its low 32 bits.
    {"ZZGI32 just below 2^31", ReadI32, [] { return Real(2147483647.9); }, "2147483647"},
    {"ZZGI32 2^31", ReadI32, [] { return Real(2147483648.0); }, "-2147483648"},
    {"ZZGI32 3e9", ReadI32, [] { return Real(3e9); }, "-1294967296"},
    {"ZZGI32 just above -2^31 - 1", ReadI32, [] { return Real(-2147483648.9); }, "-2147483648"},
    {"ZZGI32 -2^31 - 1", ReadI32, [] { return Real(-2147483649.0); }, "2147483647"},
    {"ZZGI32 1e300", ReadI32, [] { return Real(1e300); }, "-1"},
    {"ZZGI32 NaN", ReadI32, [] { return Real(std::nan("")); }, "0"},
    {"ZZGI32 instance", ReadI32, [] { return Object(NewFakeInstance(100005)); }, "100005"},
    {"ZZGI32 struct", ReadI32, [] { return Object(NewStruct()); },
     "error: f argument 2 incorrect type (struct) expecting a Number (ZZGI32)"},
    {"ZZGI32 int64", ReadI32, [] { return OfKind(VALUE_INT64, 0x100000005); }, "5"},
    {"ZZGI32 text", ReadI32, [] { return Text("0x10"); }, "16"},
    {"ZZGU32 -1", ReadU32, [] { return Real(-1); }, "4294967295"},
    {"ZZGU32 array", ReadU32, [] { return OfKind(VALUE_ARRAY); },
     "error: f argument 2 incorrect type (array) expecting a Number (ZZGU32)"},
    {"Arg_GetInt64 wide hexadecimal", ReadI64, [] { return Text("0x100000000"); }, "4294967296"},
    {"Arg_GetInt64 ref", ReadI64, [] { return OfKind(VALUE_REF, (int64_t(REFTYPE_INSTANCE) << 32) | 0xFFFFFFFF); },
     "-1"},
    {"Arg_GetInt64 null", ReadI64, [] { return OfKind(VALUE_NULL); },
     "error: f argument 2 incorrect type (null) expecting a Number"},
    {"ZZGB text true", ReadB, [] { return Text("true"); },
     "error: f argument 2 incorrect type (string) expecting a Boolean (ZZGB)"},
    {"ZZGB 0.6", ReadB, [] { return Real(0.6); }, "true"},
    {"ZZGB 0.5", ReadB, [] { return Real(0.5); }, "false"},
    {"ZZGB bool NaN", ReadB, [] { return Bool(kNaN); }, "true"},
    {"ZZGB undefined", ReadB, [] { return OfKind(VALUE_UNDEFINED); }, "false"},
    {"ZZGB int32 0", ReadB, [] { return Int32(0); }, "false"},
    {"Arg_GetPtr number", ReadPtr, [] { return Real(4096.7); }, "4096"},
    {"Arg_GetPtr bool", ReadPtr, [] { return Bool(1); },
     "error: f argument 2 incorrect type (bool) expecting a Number or Pointer"},
    {"Arg_GetPtrStrict number", ReadPtrStrict, [] { return Real(4096); },
     "error: f argument 2 incorrect type (number) expecting a Pointer"},
    {"Arg_GetPtrStrict ptr", ReadPtrStrict, [] { return OfKind(VALUE_PTR, 4096); }, "4096"},
    {"ZZGS number", ReadS, [] { return Real(3); }, "3"},
    {"ZZGS undefined", ReadS, [] { return OfKind(VALUE_UNDEFINED); }, "undefined"},
    {"ZZGS string without record", ReadS, [] { return OfKind(VALUE_STRING); }, ""},
    {"ZZGS vec3", ReadS, [] { return OfKind(VALUE_VEC3); },
     "error: f argument 2 incorrect type (vec3) expecting a String (ZZGS)"},
};

TEST_F(ArgumentReaders, EveryReaderAndKindGivesItsValueOrItsErrorText)
{
    // The first argument is 0 throughout, so a reader that took index 0 by mistake shows up in the
    // rows with another answer.
    RValue first = Real(0);
    for (const ReaderCase& c : kCases) {
        SCOPED_TRACE(c.name);
        RValue second = c.make();
        EXPECT_EQ(AsBuiltin(&first, &second, c.read), c.answer);
        // make handed the value over to this loop, so strings are released here before the next
        // row.
        RValue_Free(&second);
    }
}

// With errors suppressed the reader comes back after reporting, so the value it falls back to can
// be seen. AsBuiltin would not do here, as it gives the error text in place of the answer.
TEST_F(ArgumentReaders, AReportedErrorGivesTheFallback)
{
    RValue first = Real(0);
    // The text must be one that each of these readers reports. One such as "12abc" would not do,
    // since ZZGR turns it into NaN without an error.
    RValue text = Text("word");
    const struct {
        Reader read;
        // The two pointer readers differ: Arg_GetPtr falls back to -1 and Arg_GetPtrStrict to 0.
        const char* fallback;
    } cases[] = {{ReadR, "0"}, {ReadI64, "0"}, {ReadB, "false"}, {ReadPtr, "-1"}, {ReadPtrStrict, "0"}};
    for (const auto& c : cases) {
        std::string answer;
        g_body = [&](RValue* args) { answer = c.read(args); };
        RValue result;
        RValue_InitUnset(&result);
        RValue* args[] = {&first, &text};
        EXPECT_TRUE(RaisesWhileSuppressed([&] { Function_CallByIndex(nullptr, nullptr, &result, 2, 0, args); }));
        EXPECT_EQ(answer, c.fallback);
    }
    RValue_Free(&text);
}

// Calls the reader directly, so no row is current to supply a name. Index 0 is printed as argument
// 1.
TEST_F(ArgumentReaders, OutsideABuiltinTheMessagesNameAnUnknownFunction)
{
    RValue args[] = {Text("x")};
    EXPECT_EQ(ScriptErrorOf([&] { ZZGR(args, 0); }),
              "Unknown Function argument 1 incorrect type (string) expecting a Number (ZZGR)");
    RValue_Free(&args[0]);
}

// The numbering in the texts is not uniform. The array and method readers print the index as
// given, so index 1 is "argument 1", while the struct reader adds one and says "argument 2".
TEST_F(ArgumentReaders, ArrayStructAndMethodReadersPrintTheirOwnTexts)
{
    RValue number = Real(1);
    RValue frozen;
    RValue_InitUnset(&frozen);
    frozen.kind = VALUE_ARRAY;
    frozen.arr = Array_Create();
    // The flag matters just for a reader that asks to write: the same array is refused with
    // writing true and accepted with false.
    frozen.arr->flags |= ARRAY_IMMUTABLE;
    RValue instance = Object(NewFakeInstance(100006));
    RValue word = Text("w");
    // The inner lambda copies writing, because the outer parameter is gone by the time "f" runs
    // it.
    auto arrayFor = [](bool writing) {
        return [writing](RValue* a) { return std::to_string(Arg_GetArray(a, 1, writing) != nullptr); };
    };
    EXPECT_EQ(AsBuiltin(&number, &number, arrayFor(false)), "error: f :: argument 1 is not an array");
    EXPECT_EQ(AsBuiltin(&number, &frozen, arrayFor(true)), "error: f :: argument 1 cannot be an immutable array");
    EXPECT_EQ(AsBuiltin(&number, &frozen, arrayFor(false)), "1");
    auto structOf = [](RValue* a) { return std::to_string(Arg_GetStruct(a, 1) != nullptr); };
    EXPECT_EQ(AsBuiltin(&number, &instance, structOf), "error: f argument 2 cannot be an instance");
    EXPECT_EQ(AsBuiltin(&number, &number, structOf),
              "error: f argument 2 incorrect type (number) needs to be a struct");
    auto methodOf = [](RValue* a) {
        RValue* method = Arg_GetMethod(a, 1, nullptr, nullptr);
        return method ? std::string(RValue_KindName(method)) : "none";
    };
    // 0 is the id of "f" itself, so the reader can turn this number into a method value. The text
    // "w" names nothing callable and is refused.
    RValue builtinId = Real(0);
    EXPECT_EQ(AsBuiltin(&number, &builtinId, methodOf), "method");
    EXPECT_EQ(AsBuiltin(&number, &word, methodOf), "error: f :: argument 1 is neither a method or a function");
    RValue_Free(&word);
}

TEST_F(ArgumentReaders, RefReadersCheckTheTypeAndTheRange)
{
    RValue first = Real(0);
    // A ref keeps its type in the high 32 bits and its index in the low 32: type 0x8000001 with
    // index 5 gives 0x0800000100000005. The cast to uint32_t keeps a negative index from spreading
    // its sign bits over the type.
    auto ref = [](int32_t type, int32_t index) { return OfKind(VALUE_REF, (int64_t(type) << 32) | uint32_t(index)); };
    RValue buffer5 = ref(0x8000001, 5);
    RValue sprite = ref(0x1000001, 2);
    RValue undefined = OfKind(VALUE_UNDEFINED);
    RValue number = Real(3);
    // With quiet set, a ref of the wrong type answers -1 and raises nothing. A plain number
    // carries no type to check, so 3 passes as index 3.
    auto refIndex = [](bool quiet) {
        return [quiet](RValue* a) { return std::to_string(Arg_RefIndex(a, 1, 0x8000001, quiet)); };
    };
    EXPECT_EQ(AsBuiltin(&first, &buffer5, refIndex(false)), "5");
    EXPECT_EQ(AsBuiltin(&first, &number, refIndex(false)), "3");
    EXPECT_EQ(AsBuiltin(&first, &sprite, refIndex(false)),
              "error: f argument 2 incorrect type (sprite) expecting a buffer");
    EXPECT_EQ(AsBuiltin(&first, &undefined, refIndex(false)),
              "error: f argument 2 incorrect type (undefined) expecting a buffer");
    EXPECT_EQ(AsBuiltin(&first, &sprite, refIndex(true)), "-1");

    // The limit is exclusive: with 5 as the maximum the last valid index is 4, and buffer 5 is
    // refused.
    auto getRef = [](RValue* a) { return std::to_string(Arg_GetRef(a, 1, 0x8000001, 5, nullptr, false, false)); };
    EXPECT_EQ(AsBuiltin(&first, &buffer5, getRef),
              "error: f argument 2 invalid reference to (buffer) - requested 5 max is 5");
    std::string index;
    // Set by hand and not through AsBuiltin, so that the returned index is kept although an error
    // is reported.
    g_body = [&](RValue* a) { index = getRef(a); };
    RValue result;
    RValue_InitUnset(&result);
    RValue* args[] = {&first, &buffer5};
    EXPECT_TRUE(RaisesWhileSuppressed([&] { Function_CallByIndex(nullptr, nullptr, &result, 2, 0, args); }));
    EXPECT_EQ(index, "5") << "the index comes back even when refused";

    // Index 1 lies below the maximum of 3 but its slot is null, so it is refused with the same
    // text as an index out of range. The address of first merely serves as a non-null entry.
    void* table[] = {&first, nullptr, &first};
    auto inTable = [&](RValue* a) { return std::to_string(Arg_GetRef(a, 1, 0x8000001, 3, table, false, false)); };
    RValue missing = ref(0x8000001, 1);
    EXPECT_EQ(AsBuiltin(&first, &missing, inTable),
              "error: f argument 2 invalid reference to (buffer) - requested 1 max is 3");
    // Here a predicate decides in place of a maximum, so the message names no limit. 5 % 2 is 1,
    // which makes index 5 invalid.
    auto checked = [](RValue* a) {
        return std::to_string(
            Arg_GetRefChecked(a, 1, 0x8000001, [](int32_t i) { return i % 2 == 0; }, false, false));
    };
    EXPECT_EQ(AsBuiltin(&first, &buffer5, checked), "error: f argument 2 invalid reference to (buffer) - requested 5");
}

TEST_F(ArgumentReaders, InstanceContextAndHashes)
{
    RValue first = Real(0);
    // A struct is an object but not an instance, so it does not count as an instance context.
    g_body = [](RValue*) { Builtin_RequireInstanceSelf(NewStruct()); };
    RValue result;
    RValue_InitUnset(&result);
    RValue* args[] = {&first};
    EXPECT_EQ(ScriptErrorOf([&] { Function_CallByIndex(nullptr, nullptr, &result, 1, 0, args); }),
              "f() must be called in an instance context");
    EXPECT_TRUE(Builtin_RequireInstanceSelf(NewFakeInstance(100007)));

    RValue v = Real(3.7);
    EXPECT_EQ(RValue_Hash32(&v), 3u);
    // Just the kind changes and the payload is still 3.7, so the hash of 1 comes from the kind. As
    // a number the same payload was truncated to 3.
    v.kind = VALUE_UNDEFINED;
    EXPECT_EQ(RValue_Hash32(&v), 1u);
    RValue empty = OfKind(VALUE_STRING);
    EXPECT_EQ(RValue_Hash32(&empty), 0u);
    RValue_InitUnset(&v);
    EXPECT_EQ(ScriptErrorOf([&] { RValue_Hash32(&v); }), "HASH argument is unset");
}

} // namespace
