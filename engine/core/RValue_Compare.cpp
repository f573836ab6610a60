/*
 * Compares two values by sorting each into a small class and jumping through a square table to the
 * comparer for that pair. The comparers read the payloads straight from the operands, bring both
 * sides to a common form (double, float, integer or parsed text) and reduce the outcome to a sign
 * or the not-comparable code. Whole arrays take a second path, a recursive walk over the elements
 * that calls back into the single-value comparison for everything but nested arrays. That walk
 * carries a list of the record pairs in progress, so cyclic arrays terminate.
 */
#include "core/RValue_Compare.h"

#include "core/Math_Util.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

double g_MathEpsilon = 0.00001;

namespace {

// The kinds as the comparison tells them apart.
enum KindClass {
    // The order of these classes is the row and column order of kPairs; a class added or moved
    // here needs the same change in both directions of the table.
    K_NUMBER,
    K_BOOL,
    K_INT32,
    K_INT64,
    K_REF,
    K_STRING,
    K_ARRAY,
    K_PTR,
    K_OBJECT,
    K_UNDEFINED,
    K_UNSET,
    K_OTHER,
    K_CLASS_COUNT
};

// Kinds without a class of their own (null, vectors, accessor, iterator) become K_OTHER, whose row
// and column hold only Unordered.
KindClass ClassOf(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_NUMBER:
        return K_NUMBER;
    case VALUE_BOOL:
        return K_BOOL;
    case VALUE_INT32:
        return K_INT32;
    case VALUE_INT64:
        return K_INT64;
    case VALUE_REF:
        return K_REF;
    case VALUE_STRING:
        return K_STRING;
    case VALUE_ARRAY:
        return K_ARRAY;
    case VALUE_PTR:
        return K_PTR;
    case VALUE_OBJECT:
        return K_OBJECT;
    case VALUE_UNDEFINED:
        return K_UNDEFINED;
    case VALUE_UNSET:
        return K_UNSET;
    default:
        return K_OTHER;
    }
}

// Holds references, so it must not outlive the two values; it is built for one table call.
struct Operands {
    const RValue& left;
    const RValue& right;
    double epsilon;
    CompareMode mode;
};

// The bound is inclusive: a difference of exactly epsilon is equal. A NaN fails both tests and
// comes out as 1, so a caller that wants it not comparable must test for it first, as
// CompareDoubles does.
int32_t Sign(double d, double epsilon)
{
    if (std::fabs(d) <= epsilon)
        return 0;
    return d < 0 ? -1 : 1;
}

int32_t CompareDoubles(double left, double right, double epsilon)
{
    double d = left - right;
    // Infinity minus infinity is NaN, so equal infinities would be reported as not comparable
    // without this step. Opposite infinities subtract to an infinity and are ordered by Sign.
    if (std::isnan(d) && std::isinf(left) && std::isinf(right) && std::signbit(left) == std::signbit(right))
        d = 0;
    if (std::isnan(d))
        return COMPARE_NOT_COMPARABLE;
    return Sign(d, epsilon);
}

// Any kind but number is read through v32, which suits an int32 and gives the index of a ref.
float AsFloat(const RValue& v)
{
    return v.Kind() == VALUE_NUMBER ? float(v.val) : float(v.v32);
}

// An int64 beyond 2^53 may be rounded here, so neighbouring large values can equal the same
// number.
double AsDouble(const RValue& v)
{
    return v.Kind() == VALUE_INT64 ? double(v.v64) : v.val;
}

// An integer operand: its value and whether it takes part at 32 bits (int32, ref index, bool).
struct Integer {
    int64_t value;
    bool narrow;
};

// The default branch reads only the low half of the payload, so a ref loses its type here and
// takes part by index alone.
Integer IntegerOf(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_INT64:
        return {v.v64, false};
    case VALUE_BOOL:
        return {Math_TruncateToInt64(v.val), true};
    default:
        return {v.v32, true};
    }
}

int32_t Order(int64_t left, int64_t right)
{
    return left < right ? -1 : left > right ? 1 : 0;
}

// Integers are ordered by value; two 32-bit operands compare their low 32 bits.
int32_t CompareIntegers(Integer left, Integer right)
{
    // With one 64-bit side the narrow one keeps its sign: int32 -1 against int64 4294967295
    // compares as -1 < 4294967295 and gives -1.
    if (left.narrow && right.narrow)
        return Order(int32_t(uint32_t(uint64_t(left.value))), int32_t(uint32_t(uint64_t(right.value))));
    return Order(left.value, right.value);
}

// --- the comparers of the pair table

int32_t RealReal(const Operands& o)
{
    return CompareDoubles(o.left.val, o.right.val, o.epsilon);
}

// Single precision: an int32 16777217 equals the number 16777216.
int32_t RealSingle(const Operands& o)
{
    float d = AsFloat(o.left) - AsFloat(o.right);
    return Sign(double(d), o.epsilon);
}

int32_t RealInt64(const Operands& o)
{
    return Sign(AsDouble(o.left) - AsDouble(o.right), o.epsilon);
}

int32_t Integers(const Operands& o)
{
    // The type sits in the high half of the payload, so two refs are ordered by type first and
    // equal indices of different types stay different.
    if (o.left.Kind() == VALUE_REF && o.right.Kind() == VALUE_REF)
        return Order(o.left.v64, o.right.v64);
    return CompareIntegers(IntegerOf(o.left), IntegerOf(o.right));
}

const char* TextOf(const RValue& v)
{
    return v.str && v.str->text ? v.str->text : nullptr;
}

int32_t Strings(const Operands& o)
{
    const char* left = TextOf(o.left);
    const char* right = TextOf(o.right);
    if (!left || !right) {
        const char* present = left ? left : right;
        return present && present[0] ? 1 : 0;
    }
    int c = std::strcmp(left, right); // compares as unsigned bytes
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// A string against a number-like value: the string's side is parsed as the other side asks; a text that does not
// parse makes the values different and, in ordering mode, is reported.
struct StringSide {
    const RValue& string;
    const RValue& other;
    bool stringOnLeft;
};

StringSide SidesOf(const Operands& o)
{
    bool left = o.left.Kind() == VALUE_STRING;
    return {left ? o.left : o.right, left ? o.right : o.left, left};
}

// The 1 is returned as it is, without InOrder, so a failed parse gives the same answer whichever
// side the string is on.
int32_t ConversionFailed(const Operands& o, const char* text, const char* target)
{
    if (o.mode == COMPARE_ORDERING)
        Runtime_Error("unable to convert string \"%s\" to %s", text, target);
    return 1;
}

// The string comparers work with the string first; this turns the result round when it was on the
// right. For 5 against "7", 7 against 5 gives 1, which becomes -1. The not-comparable code has to
// pass unchanged, as negating it would give 2.
int32_t InOrder(const StringSide& s, int32_t stringFirst)
{
    return s.stringOnLeft ? stringFirst : (stringFirst == COMPARE_NOT_COMPARABLE ? stringFirst : -stringFirst);
}

int32_t StringNumber(const Operands& o)
{
    StringSide s = SidesOf(o);
    const char* text = TextOf(s.string) ? TextOf(s.string) : "";
    double parsed = 0;
    if (!String_ParseReal(text, &parsed))
        return ConversionFailed(o, text, "float");
    return InOrder(s, CompareDoubles(parsed, s.other.val, o.epsilon));
}

int32_t StringInteger(const Operands& o)
{
    StringSide s = SidesOf(o);
    const char* text = TextOf(s.string) ? TextOf(s.string) : "";
    int64_t parsed = 0;
    if (!String_ParseInt64(text, &parsed))
        return ConversionFailed(o, text, "int64");
    Integer other = IntegerOf(s.other);
    // The parsed number takes the width of the other side: a parsed 4294967297 against int32 1 is
    // cut to its low 32 bits, 1, and is equal, while against int64 1 it is greater.
    return InOrder(s, CompareIntegers({parsed, other.narrow}, other));
}

int32_t StringBool(const Operands& o)
{
    StringSide s = SidesOf(o);
    const char* text = TextOf(s.string) ? TextOf(s.string) : "";
    bool parsed = false;
    if (!String_ParseBool(text, &parsed))
        return ConversionFailed(o, text, "bool");
    return InOrder(s, CompareIntegers({parsed ? 1 : 0, true}, IntegerOf(s.other)));
}

// Identity only, the elements are not looked at; two values without a record count as different.
int32_t Arrays(const Operands& o)
{
    return o.left.arr && o.left.arr == o.right.arr ? 0 : 1;
}

int32_t ArrayUndefined(const Operands& o)
{
    const RValue& array = o.left.Kind() == VALUE_ARRAY ? o.left : o.right;
    return array.arr ? 1 : 0;
}

int32_t ArrayScalar(const Operands& o)
{
    if (o.mode == COMPARE_ORDERING)
        Runtime_Error("Illegal array use");
    return 1;
}

// Serves objects as well as ptr values, since both payloads share the union's storage.
int32_t Addresses(const Operands& o)
{
    auto left = reinterpret_cast<uintptr_t>(o.left.ptr);
    auto right = reinterpret_cast<uintptr_t>(o.right.ptr);
    return left == right ? 0 : left < right ? 1 : -1;
}

int32_t Same(const Operands&)
{
    return 0;
}

int32_t NotComparable(const Operands&)
{
    return COMPARE_NOT_COMPARABLE;
}

int32_t Unset(const Operands&)
{
    Runtime_Error("Cannot compare unset variables");
    return 0;
}

// Only the number kind gives -1 on the left; an int32 or bool there gives 1 like the rest.
int32_t Unordered(const Operands& o)
{
    return o.left.Kind() == VALUE_NUMBER ? -1 : 1;
}

using Comparer = int32_t (*)(const Operands&);

// Short names keep the table square: rows are the left kind, columns the right kind.
constexpr Comparer RR = RealReal, RS = RealSingle, RL = RealInt64, II = Integers, SS = Strings, SN = StringNumber,
                   SI = StringInteger, SB = StringBool, AA = Arrays, AU = ArrayUndefined, AX = ArrayScalar,
                   PP = Addresses, EQ = Same, NC = NotComparable, UN = Unset, OO = Unordered;

// The table is symmetric, so a comparer can meet its two kinds in either order and has to find out
// which side is which. Number against int32 and int32 against number both reach RealSingle.
const Comparer kPairs[K_CLASS_COUNT][K_CLASS_COUNT] = {
    //          number bool int32 int64 ref string array ptr object undef unset other
    /* number */ {RR, RR, RS, RL, RS, SN, AX, OO, OO, NC, UN, OO},
    /* bool   */ {RR, RR, II, II, II, SB, AX, OO, OO, NC, UN, OO},
    /* int32  */ {RS, II, II, II, II, SI, AX, OO, OO, NC, UN, OO},
    /* int64  */ {RL, II, II, II, II, SI, AX, OO, OO, NC, UN, OO},
    /* ref    */ {RS, II, II, II, II, SI, AX, OO, OO, NC, UN, OO},
    /* string */ {SN, SB, SI, SI, SI, SS, OO, OO, OO, OO, OO, OO},
    /* array  */ {AX, AX, AX, AX, AX, OO, AA, OO, AX, AU, UN, OO},
    /* ptr    */ {OO, OO, OO, OO, OO, OO, OO, PP, OO, OO, OO, OO},
    /* object */ {OO, OO, OO, OO, OO, OO, AX, OO, PP, NC, UN, OO},
    /* undef  */ {NC, NC, NC, NC, NC, OO, AU, OO, NC, EQ, OO, OO},
    /* unset  */ {UN, UN, UN, UN, UN, OO, UN, OO, UN, OO, UN, OO},
    /* other  */ {OO, OO, OO, OO, OO, OO, OO, OO, OO, OO, OO, OO},
};

// Pairs of records being compared further up, so that arrays holding themselves end the walk.
using RecordPairs = std::vector<std::pair<const RefArray*, const RefArray*>>;

bool Comparing(const RecordPairs& pairs, const RefArray* left, const RefArray* right)
{
    for (const auto& p : pairs) {
        if (p.first == left && p.second == right)
            return true;
    }
    return false;
}

int32_t LengthOf(const RefArray* array)
{
    return array ? array->length : 0;
}

// The result is the right side measured against the left and is not limited to -1, 0 and 1:
// lengths 2 and 5 give 3. The elements are passed in swapped order to match, so [1] against [2]
// gives 1. The walk stops at the first difference.
int32_t CompareRecords(const RefArray* left, const RefArray* right, RecordPairs& comparing)
{
    int32_t r = LengthOf(right) - LengthOf(left);
    if (r != 0 || !left || !right || left == right || Comparing(comparing, left, right))
        return r;
    // Only pairs still in progress are listed. Meeting one again returns 0, leaving the verdict to
    // the remaining elements; the pop below lets the same pair be compared afresh when it recurs
    // as a sibling.
    comparing.emplace_back(left, right);
    for (int32_t i = 0; r == 0 && i < left->length; ++i) {
        const RValue& a = left->items[i];
        const RValue& b = right->items[i];
        // Nested arrays must recurse here, because RValue_Compare would only test whether they are
        // the same record.
        if (a.Kind() == VALUE_ARRAY && b.Kind() == VALUE_ARRAY)
            r = CompareRecords(a.arr, b.arr, comparing);
        else
            r = RValue_Compare(&b, &a, g_MathEpsilon, COMPARE_EQUALITY);
    }
    comparing.pop_back();
    return r;
}

} // namespace

// Both pointers are dereferenced at once and must not be null. The epsilon matters only to pairs
// that involve a number, or two bools; integer pairs ignore it.
int32_t RValue_Compare(const RValue* left, const RValue* right, double epsilon, CompareMode mode)
{
    Operands o{*left, *right, epsilon, mode};
    return kPairs[ClassOf(*left)][ClassOf(*right)](o);
}

int32_t Array_Compare(const RefArray* left, const RefArray* right)
{
    RecordPairs comparing;
    return CompareRecords(left, right, comparing);
}
