/*
 * Runs tables of operand pairs through the compound operators and through RValue_Compare, checking
 * both the value left behind and the script error raised. A row is written in V literals; Make
 * turns them into live RValues, the operation runs inside ScriptErrorOf or ExpectResultAndError,
 * and Describe turns an operator's result into text for comparison with the row. Separate tests
 * hold %= to fmod bit for bit, check that two-operand forms leave their operands alone, and
 * compare arrays that nest or hold themselves. Strings are reference counted, so a value that may
 * hold one is released with RValue_Free after use.
 */
#include "core/RValue_Compare.h"
#include "core/RValue_Operators.h"
#include "core/RefArray.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "support/RaisedErrors.h"
#include "support/RemainderEdges.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A value as a table row writes it.
struct V {
    // Decides which of the other fields Make reads: real for number and bool, integer for int32,
    // int64 and ptr, text for string. The remaining kinds take no payload from the row.
    uint32_t kind;
    double real;
    int64_t integer;
    const char* text;
};

V N(double d) { return {VALUE_NUMBER, d, 0, nullptr}; }
V I32(int32_t n) { return {VALUE_INT32, 0, n, nullptr}; }
V I64(int64_t n) { return {VALUE_INT64, 0, n, nullptr}; }
V B(bool b) { return {VALUE_BOOL, b ? 1.0 : 0.0, 0, nullptr}; }
V S(const char* t) { return {VALUE_STRING, 0, 0, t}; }
const V U{VALUE_UNDEFINED, 0, 0, nullptr};
const V NullPtr{VALUE_PTR, 0, 0, nullptr};
const V Unset{VALUE_UNSET, 0, 0, nullptr};
// The text "<null>" is a marker that Make replaces with nullptr, so this row value is a string
// without text, as opposed to S(""), which has an empty one.
const V NullString{VALUE_STRING, 0, 0, "<null>"};

// Overwrites v without releasing what it held, so a v that still owns a string must go through
// RValue_Free first.
void Make(RValue* v, const V& written)
{
    // Number and bool are complete once the kind is set, because their payload is this real:
    // B(true) ends up with val 1.0. The branches below replace the payload for the other kinds.
    RValue_InitReal(v, written.real);
    v->kind = written.kind;
    if (written.kind == VALUE_INT32) {
        // Clears the whole 64-bit payload first, since the 32-bit write alone would leave bits of
        // the double in the other half.
        v->v64 = 0;
        v->v32 = int32_t(written.integer);
    } else if (written.kind == VALUE_INT64 || written.kind == VALUE_PTR) {
        v->v64 = written.integer;
    } else if (written.kind == VALUE_STRING) {
        RValue_InitString(v, std::string(written.text) == "<null>" ? nullptr : written.text);
    } else if (written.kind != VALUE_NUMBER && written.kind != VALUE_BOOL) {
        v->v64 = 0;
    }
}

// The value as text that names its kind, so that a table compares kind and value at once.
std::string Describe(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_NUMBER:
        // NaN gets a fixed word, so that its sign cannot change the text and two NaNs compare
        // equal here. Other reals get six decimals from std::to_string, so smaller differences do
        // not show; the fmod test compares bits instead.
        return "number " + (std::isnan(v.val) ? std::string("nan") : std::to_string(v.val));
    case VALUE_INT32:
        return "int32 " + std::to_string(v.v32);
    case VALUE_INT64:
        return "int64 " + std::to_string(v.v64);
    case VALUE_STRING:
        // A string without record or text and an empty string both come out as string "", so a row
        // cannot tell the two apart through this text.
        return std::string("string \"") + (v.str && v.str->text ? v.str->text : "") + "\"";
    case VALUE_BOOL:
        return "bool " + std::to_string(v.val);
    default:
        // The remaining kinds are compared by kind number alone; undefined gives "kind 5".
        return "kind " + std::to_string(v.Kind());
    }
}

// Sends the written value through Make and the other overload, so that the expected and the actual
// side are formatted by the same code. The temporary is freed because it may hold a string.
std::string Describe(const V& written)
{
    RValue v;
    Make(&v, written);
    std::string text = Describe(v);
    RValue_Free(&v);
    return text;
}

enum Op { ADD, SUB, MUL, DIV, MOD, INC, DEC, ADD_INT, ADD_DOUBLE };

// Changes left in place. INC and DEC ignore right, which is why their rows put U there.
void Apply(RValue& left, Op op, const RValue& right)
{
    switch (op) {
    case ADD: left += right; break;
    case SUB: left -= right; break;
    case MUL: left *= right; break;
    case DIV: left /= right; break;
    case MOD: left %= right; break;
    case INC: ++left; break;
    case DEC: --left; break;
    // The cast selects the operator for a plain int. This case and the next read right.val
    // directly without looking at the kind, so their rows must give the right side as N.
    case ADD_INT: left += int(right.val); break;
    case ADD_DOUBLE: left += right.val; break;
    }
}

struct OperatorCase {
    V left;
    Op op;
    V right;
    V result; // the left afterwards (also after a reported error)
    // Empty when the row expects no error.
    const char* error;
};

// Shared by the rows that add 1 to undefined, as an RValue, a plain int or a plain double. The
// plain int is also reported as type=0, the number kind.
const char kBadAdd[] = "invalid type for += lhs=undefined (type=5), rhs=1 (type=0)";

// Integer results wrap and keep their kind: INT_MAX + 1 gives INT_MIN as int32, and 65536 * 65536
// is 2^32, whose low 32 bits are 0. A real on the right turns an integer left into a number, as in
// 5 + 0.5 = 5.5. For a string on the right, * repeats it: 3 gives "ababab", while 0 and -2 give an
// empty string.
TEST(RValueOperators, EveryOperatorAndKindPairGivesItsResultOrItsError)
{
    // An error can still leave the left changed. "5" - "x" leaves number 5, because the left was
    // already converted when the right failed, and int32 7 / int64 0 leaves int64 7, because the
    // left was already widened when the zero was found. By contrast, int32 7 / int32 0 leaves
    // int32 7.
    const OperatorCase cases[] = {
        // + and the kinds it keeps
        {N(1), ADD, S("2"), N(3), ""},
        {S("a"), ADD, N(1), S("a"), "unable to add a number to string"},
        {S("a"), ADD, S("bc"), S("abc"), ""},
        {NullString, ADD, S("x"), S("x"), ""},
        {I32(5), ADD, I64(7), I64(12), ""},
        {I32(5), ADD, N(0.5), N(5.5), ""},
        {I32(INT_MAX), ADD, I32(1), I32(INT_MIN), ""},
        {I32(5), ADD, B(true), I32(6), ""},
        {I64(INT64_MAX), ADD, I32(1), I64(INT64_MIN), ""},
        {I64(2), ADD, N(0.5), N(2.5), ""},
        {B(true), ADD, N(1), N(2), ""},
        {U, ADD, N(1), U, kBadAdd},
        // -
        {S("5"), SUB, N(2), N(3), ""},
        {S("5"), SUB, S("x"), N(5), "unable to convert string \"x\" to number"},
        {S("x"), SUB, N(1), S("x"), "unable to convert string \"x\" to number"},
        {I32(INT_MIN), SUB, I32(1), I32(INT_MAX), ""},
        {I64(10), SUB, I32(3), I64(7), ""},
        // * and the string repeat
        {N(3), MUL, S("ab"), S("ababab"), ""},
        {N(0), MUL, S("ab"), S(""), ""},
        {I32(-2), MUL, S("ab"), S(""), ""},
        {S("ab"), MUL, N(2), S("ab"), "invalid type for *= lhs=ab (type=1), rhs=2 (type=0)"},
        {I32(65536), MUL, I32(65536), I32(0), ""},
        {I32(3), MUL, I64(4), I64(12), ""},
        {I32(3), MUL, N(0.5), N(1.5), ""},
        {I64(3), MUL, I32(4), I64(12), ""},
        {I64(3), MUL, N(0.5), N(1.5), ""},
        // / with the integer edges that trap on x86-64
        {I32(-6), DIV, I64(4), I64(-1), ""},
        {I32(7), DIV, I32(2), I32(3), ""},
        {I32(INT_MIN), DIV, I32(-1), I32(INT_MIN), ""},
        {I64(INT64_MIN), DIV, I64(-1), I64(INT64_MIN), ""},
        {I64(INT64_MIN), DIV, I32(-1), I64(INT64_MIN), ""},
        {I32(7), DIV, I32(0), I32(7), "divide by zero"},
        {I32(7), DIV, I64(0), I64(7), "divide by zero"},
        {I64(7), DIV, I32(0), I64(7), "divide by zero"},
        {I32(7), DIV, N(2), N(3.5), ""},
        {N(1), DIV, N(0), N(kInf), ""},
        {S("9"), DIV, N(2), N(4.5), ""},
        {N(4), DIV, NullPtr, N(4), "invalid type for /= lhs=4 (type=0), rhs=null (type=3)"},
        {I64(4), DIV, NullPtr, I64(4), "invalid type for /= lhs=4 (type=10), rhs=null (type=3)"},
        {U, DIV, N(1), U, "invalid type for /= lhs=undefined (type=5), rhs=1 (type=0)"},
        // %
        {I32(7), MOD, I32(3), I32(1), ""},
        {I32(-7), MOD, I32(3), I32(-1), ""},
        {I32(INT_MIN), MOD, I32(-1), I32(0), ""},
        {I64(INT64_MIN), MOD, I64(-1), I64(0), ""},
        {I32(7), MOD, I64(4), I64(3), ""},
        {I32(7), MOD, I32(0), I32(7), "unable to mod by 0"},
        {I64(7), MOD, I64(0), I64(7), "unable to mod by 0"},
        {N(7.5), MOD, N(2), N(1.5), ""},
        {N(7.5), MOD, N(0), N(7.5), "unable to mod by 0"},
        {N(7.5), MOD, N(kNaN), N(7.5), "unable to mod by 0"},
        {I32(7), MOD, N(2.5), N(2), ""},
        {S("7"), MOD, N(4), N(3), ""},
        {I32(7), MOD, NullPtr, I32(7), "invalid type for %= lhs=7 (type=7), rhs=null (type=3)"},
        // ++ and --
        {S("4"), INC, U, N(5), ""},
        {I32(INT_MAX), INC, U, I32(INT_MIN), ""},
        {I64(0), DEC, U, I64(-1), ""},
        {B(true), DEC, U, N(0), ""},
        {U, INC, U, U, "invalid type for ++ lhs=undefined (type=5), rhs=undefined (type=5)"},
        // += with a plain int or double
        {S("a"), ADD_INT, N(1), S("a"), "unable to add a number to string"},
        {I32(1), ADD_INT, N(2), I32(3), ""},
        {B(true), ADD_INT, N(2), N(3), ""},
        {U, ADD_INT, N(1), U, kBadAdd},
        {I32(1), ADD_DOUBLE, N(0.5), N(1.5), ""},
        {I64(1), ADD_DOUBLE, N(2), N(3), ""},
        {S("a"), ADD_DOUBLE, N(1), S("a"), "unable to add a number to string"},
        {U, ADD_DOUBLE, N(1), U, kBadAdd},
    };
    for (const OperatorCase& c : cases) {
        // Names the failing row, as the assertions below are shared by the whole table. The
        // operator appears as its enum number, for example 0 for ADD and 3 for DIV.
        SCOPED_TRACE(Describe(c.left) + " op " + std::to_string(c.op) + " " + Describe(c.right));
        RValue left;
        RValue right;
        Make(&left, c.left);
        Make(&right, c.right);
        // The lambda holds left by reference, so its state after a raised error can still be
        // inspected below.
        std::string error = ScriptErrorOf([&] { Apply(left, c.op, right); });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Describe(left), Describe(c.result));
        RValue_Free(&left);
        RValue_Free(&right);
    }
}

// %= with a real on either side leaves fmod of the two as reals, bit for bit, over the edges (the dividend's sign,
// -0, whole numbers up to 2^53 and past them, NaN, the infinities); a divisor of 0 or NaN is refused and leaves the
// left a real. Whole numbers also come as int32 or int64 beside the real.
TEST(RValueOperators, ModWithARealLeavesFmodsResultBitForBit)
{
    // Each pair has at least one real. Two integers are left out because they take the integer
    // remainder and stay integers, as int32 7 % 3 = int32 1 in the table above.
    const uint32_t kinds[][2] = {{VALUE_NUMBER, VALUE_NUMBER}, {VALUE_INT32, VALUE_NUMBER},
                                 {VALUE_NUMBER, VALUE_INT32},  {VALUE_INT64, VALUE_NUMBER},
                                 {VALUE_NUMBER, VALUE_INT64}};
    // Call this after fits has accepted the value: casting NaN, an infinity or an out-of-range
    // double to an integer is undefined in C++.
    auto make = [](double d, uint32_t kind) {
        return kind == VALUE_INT32 ? I32(int32_t(d)) : kind == VALUE_INT64 ? I64(int64_t(d)) : N(d);
    };
    auto fits = [](double d, uint32_t kind) {
        return kind == VALUE_NUMBER || (kind == VALUE_INT32 ? WholeInt32(d) : WholeInt64(d));
    };
    std::vector<std::string> parted;
    for (double a : RemainderEdges()) {
        for (double b : RemainderEdges()) {
            for (const auto& kind : kinds) {
                // Skips pairs that an integer kind cannot represent, before make casts them.
                if (!fits(a, kind[0]) || !fits(b, kind[1]))
                    continue;
                RValue left, right;
                Make(&left, make(a, kind[0]));
                Make(&right, make(b, kind[1]));
                // Read before %= overwrites the left, and from the RValues rather than from a and
                // b, so that the expectation starts from the operands as the operator receives
                // them.
                const double x = RValue_ToReal(&left), y = RValue_ToReal(&right);
                // The comparison with 0 covers -0 as well. NaN needs its own test because it is
                // unequal to everything.
                const bool refused = y == 0 || std::isnan(y);
                const std::string error = ScriptErrorOf([&] { left %= right; });
                // Bits are compared because == would accept 0 for -0 and would reject NaN against
                // NaN. A refused divisor must still leave the left as a number holding x, even
                // when it began as an integer.
                const bool same = left.Kind() == VALUE_NUMBER &&
                                  (refused ? error == "unable to mod by 0" && SameBits(left.val, x)
                                           : error.empty() && SameBits(left.val, std::fmod(x, y)));
                if (!same) {
                    char text[160];
                    // Seventeen significant digits are enough to tell any two different doubles
                    // apart, so the message identifies the exact edge.
                    std::snprintf(text, sizeof text, "%.17g (kind %u) %%= %.17g (kind %u): %s %s", a, kind[0], b,
                                  kind[1], Describe(left).c_str(), error.c_str());
                    parted.push_back(text);
                }
                RValue_Free(&left);
                RValue_Free(&right);
            }
        }
    }
    // Mismatches are gathered and compared once, so a single failure lists all differing pairs.
    EXPECT_EQ(parted, std::vector<std::string>{});
}

TEST(RValueOperators, TwoOperandFormsLeaveTheirOperandsAlone)
{
    RValue word;
    RValue_InitString(&word, "ab");
    // Using the same value on both sides also shows that building the sum does not change the
    // string while it is still being read.
    RValue twice = word + word;
    EXPECT_EQ(Describe(twice), "string \"abab\"");
    EXPECT_EQ(Describe(word), "string \"ab\"");
    // The sum has its own record, and no reference taken while making it is left on the operand.
    EXPECT_EQ(word.str->refCount, 1);

    RValue five;
    Make(&five, I32(5));
    EXPECT_EQ(Describe(five + 2), "int32 7");
    EXPECT_EQ(Describe(five - 2.5), "number 2.500000");
    EXPECT_EQ(Describe(five * 3), "int32 15");
    // With the plain number on the left the result is a number even for whole operands: 10 - five
    // is number 5, whereas five + 2 above stays int32 7.
    EXPECT_EQ(Describe(10 - five), "number 5.000000");
    EXPECT_EQ(Describe(1 + five), "number 6.000000");
    EXPECT_EQ(Describe(10.0 / five), "number 2.000000");
    EXPECT_EQ(Describe(five), "int32 5");
    EXPECT_EQ(ScriptErrorOf([&] { RValue r = word + 1; RValue_Free(&r); }), "unable to add a number to string");
    EXPECT_EQ(word.str->refCount, 1) << "the copy made for the failed sum is released";
    RValue_Free(&twice);
    RValue_Free(&word);
}

TEST(RValueOperators, ConversionsReadNumbersDirectlyAndOtherKindsThroughTheConverters)
{
    RValue v;
    Make(&v, N(2.75));
    EXPECT_EQ(double(v), 2.75);
    // The conversion to int cuts toward zero, so 2.75 gives 2.
    EXPECT_EQ(int(v), 2);
    EXPECT_TRUE(bool(v));
    Make(&v, S("12"));
    EXPECT_EQ(double(v), 12);
    EXPECT_EQ(int64_t(v), 12);
    RValue_Free(&v);
    Make(&v, U);
    EXPECT_EQ(ScriptErrorOf([&] { (void)int(v); }), "I32 argument is undefined");
}

// --- comparison

struct CompareCase {
    V left;
    V right;
    // 0 means equal, -1 less, 1 greater or merely different, and -2 not comparable, as for
    // undefined against a number.
    int32_t equality;
    int32_t ordering;
    // Expected in ordering mode. Equality mode expects no error unless the left is unset.
    const char* orderingError;
};

TEST(RValueCompare, EveryKindPairGivesItsResultInBothModes)
{
    // 0.1 + 0.2 misses 0.3 by far less than the tolerance and counts as equal, while 1 and 1.00002
    // do not. 16777217 is 2^24 + 1, which a 32-bit float rounds to 16777216, and that row expects
    // 0. NaN on the left gives -2 against a number but 1 against int32 or int64.
    const CompareCase cases[] = {
        {N(0.1 + 0.2), N(0.3), 0, 0, ""},
        {N(1), N(1.00002), -1, -1, ""},
        {N(kNaN), N(kNaN), -2, -2, ""},
        {N(kNaN), N(1), -2, -2, ""},
        {N(kInf), N(kInf), 0, 0, ""},
        {N(-kInf), N(kInf), -1, -1, ""},
        {B(true), N(1), 0, 0, ""},
        {I32(16777217), N(16777216.0), 0, 0, ""},
        {N(2), I32(3), -1, -1, ""},
        {N(kNaN), I32(3), 1, 1, ""},
        {I64(5), N(5.000001), 0, 0, ""},
        {N(kNaN), I64(3), 1, 1, ""},
        {I32(INT_MAX), I32(-1), 1, 1, ""},
        {I64(INT64_MIN), I64(1), -1, -1, ""},
        {I32(5), I64(7), -1, -1, ""},
        {B(true), I32(1), 0, 0, ""},
        {B(false), I64(1), -1, -1, ""},
        {S("10"), N(9), 1, 1, ""},
        {N(9), S("10"), -1, -1, ""},
        {S("abc"), N(9), 1, 1, "unable to convert string \"abc\" to float"},
        {N(9), S("abc"), 1, 1, "unable to convert string \"abc\" to float"},
        {S("7"), I32(7), 0, 0, ""},
        {I64(8), S("7"), 1, 1, ""},
        {S("x"), I32(7), 1, 1, "unable to convert string \"x\" to int64"},
        {S("true"), B(true), 0, 0, ""},
        {S("0"), B(true), -1, -1, ""},
        {S("x"), B(true), 1, 1, "unable to convert string \"x\" to bool"},
        {S("a"), S("a"), 0, 0, ""},
        {S(""), S("a"), -1, -1, ""},
        {S("\xc3\xa9"), S("z"), 1, 1, ""},
        {NullString, S(""), 0, 0, ""},
        {NullString, NullString, 0, 0, ""},
        {NullString, S("a"), 1, 1, ""},
        {S("a"), NullString, 1, 1, ""},
        {U, U, 0, 0, ""},
        {U, N(0), -2, -2, ""},
        {I32(0), U, -2, -2, ""},
        {S("a"), U, 1, 1, ""},
        {N(1), NullPtr, -1, -1, ""},
        {NullPtr, N(1), 1, 1, ""},
        {NullPtr, NullPtr, 0, 0, ""},
        {Unset, N(1), 0, 0, "Cannot compare unset variables"},
        {Unset, S("a"), 1, 1, ""},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(Describe(c.left) + " vs " + Describe(c.right));
        RValue left;
        RValue right;
        Make(&left, c.left);
        Make(&right, c.right);
        // An unset left is reported in both modes, whereas a failed string conversion such as
        // "abc" against 9 is reported in ordering mode and simply counts as different in equality
        // mode.
        bool unsetError = c.left.kind == VALUE_UNSET && std::string(c.orderingError).size() > 0;
        ExpectResultAndError([&] { return RValue_Compare(&left, &right, g_MathEpsilon, COMPARE_EQUALITY); },
                             c.equality, unsetError ? c.orderingError : "");
        // Runs on the same two values as the equality call, so the row also relies on a comparison
        // leaving its operands unchanged.
        ExpectResultAndError([&] { return RValue_Compare(&left, &right, g_MathEpsilon, COMPARE_ORDERING); },
                             c.ordering, c.orderingError);
        RValue_Free(&left);
        RValue_Free(&right);
    }
}

TEST(RValueCompare, OrderingOperatorsAreFalseForValuesThatAreNotComparable)
{
    RValue nan;
    RValue undefined;
    Make(&nan, N(kNaN));
    Make(&undefined, U);
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(nan != nan);
    // Both < and >= are false for NaN, so one cannot be written as the negation of the other.
    EXPECT_FALSE(nan < 1);
    EXPECT_FALSE(nan >= 1);
    EXPECT_FALSE(undefined == 0);
    // The comparison result here is -2, which is negative; an operator that only tested for a
    // result below 0 would wrongly answer true.
    EXPECT_FALSE(undefined < 0);
    EXPECT_FALSE(undefined > 0.5);
    EXPECT_TRUE(undefined == undefined);
    RValue one;
    Make(&one, I32(1));
    EXPECT_TRUE(one == 1);
    EXPECT_TRUE(one <= 1);
    EXPECT_TRUE(0.5 <= one);
    EXPECT_TRUE(one > 0.5);
}

class ArrayCompare : public testing::Test {
protected:
    // Returns the record so that calls can be chained, and overwrites value without releasing what
    // it held.
    RefArray* NewArray(RValue* value)
    {
        RValue_InitUnset(value);
        value->kind = VALUE_ARRAY;
        value->arr = Array_Create();
        return value->arr;
    }
    void Append(RefArray* array, double d)
    {
        RValue v;
        RValue_InitReal(&v, d);
        array->Append(&v);
    }
};

TEST_F(ArrayCompare, EqualContentsAreEqualForArrayCompareButNotForEquality)
{
    RValue a;
    RValue b;
    Append(NewArray(&a), 1);
    Append(NewArray(&b), 1);
    RValue innerA;
    RValue innerB;
    Append(NewArray(&innerA), 2);
    Append(NewArray(&innerB), 2);
    // The appended element shares innerA's record instead of copying its contents. The changes
    // made through innerB below depend on that to reach b. Both arrays now read [1, [2]].
    a.arr->Append(&innerA);
    b.arr->Append(&innerB);
    EXPECT_EQ(Array_Compare(a.arr, b.arr), 0);
    // RValue_Compare goes by the record, not the contents: two separate arrays differ, and the
    // next line finds an array equal to itself.
    EXPECT_EQ(RValue_Compare(&a, &b, g_MathEpsilon, COMPARE_EQUALITY), 1);
    EXPECT_EQ(RValue_Compare(&a, &a, g_MathEpsilon, COMPARE_EQUALITY), 0);
    EXPECT_EQ(ScriptErrorOf([&] { EXPECT_FALSE(a < innerA.arr->items[0]); }), "Illegal array use");
    Append(innerB.arr, 3);
    EXPECT_NE(Array_Compare(a.arr, b.arr), 0);
    // Cuts the inner array from [2, 3] back to one element, so that the next check fails on the
    // value 2.5 against 2 and not on the length.
    innerB.arr->length = 1;
    innerB.arr->items[0].val = 2.5;
    EXPECT_NE(Array_Compare(a.arr, b.arr), 0);
}

TEST_F(ArrayCompare, ArraysThatHoldThemselvesEndTheComparison)
{
    RValue a;
    RValue b;
    // The single element refers back to the array itself, so a comparison that simply followed
    // elements would never end.
    NewArray(&a)->Append(&a);
    NewArray(&b)->Append(&b);
    EXPECT_EQ(Array_Compare(a.arr, b.arr), 0);
    // The arrays now differ after the element that holds itself. Stopping the recursion must
    // therefore count that pair as equal and go on to the next elements, 1 against 2.
    Append(a.arr, 1);
    Append(b.arr, 2);
    EXPECT_NE(Array_Compare(a.arr, b.arr), 0);
}

TEST_F(ArrayCompare, AnArrayWithoutRecordEqualsUndefined)
{
    RValue empty;
    RValue_InitUnset(&empty);
    // The kind says array although no record is attached.
    empty.kind = VALUE_ARRAY;
    RValue undefined;
    Make(&undefined, U);
    EXPECT_EQ(RValue_Compare(&empty, &undefined, g_MathEpsilon, COMPARE_EQUALITY), 0);
    EXPECT_EQ(RValue_Compare(&undefined, &empty, g_MathEpsilon, COMPARE_ORDERING), 0);
    RValue full;
    NewArray(&full);
    // An array with a record but no elements is still different from undefined.
    EXPECT_EQ(RValue_Compare(&full, &undefined, g_MathEpsilon, COMPARE_EQUALITY), 1);
}

} // namespace
