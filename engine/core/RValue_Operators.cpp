/*
 * Carries out the script operators on values by sorting the left operand into one of five classes.
 * Addition, subtraction and multiplication use that class to pick a handler from a table and pass
 * it the operator's arithmetic functions; division, remainder and stepping branch on it directly.
 * These change the left value in place, and the two-operand forms run them on a copy, so both give
 * the same kinds and errors. Comparisons go through RValue_Compare, whose result is then tested
 * for its sign or for zero.
 */
#include "core/RValue_Operators.h"

#include "core/Math_Util.h"
#include "core/MemoryManager.h"
#include "core/RValue_Compare.h"
#include "core/Runtime_Error.h"
#include "core/StringBuilder.h"
#include "core/ZZObjectBase.h"

#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

const char kAddToString[] = "unable to add a number to string";

// --- integer arithmetic that wraps instead of overflowing

int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t Sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
// Signed overflow is undefined in C++, so the work is done unsigned: 65536 * 65536 gives 0.
int32_t Mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
int64_t Add64(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
int64_t Sub64(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
int64_t Mul64(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
double AddReal(double a, double b) { return a + b; }
double SubReal(double a, double b) { return a - b; }
double MulReal(double a, double b) { return a * b; }

// x86-64 traps on the smallest integer divided by -1: the quotient is its wrapped negation, the remainder 0.
template <typename T>
T Quotient(T a, T b)
{
    // Negating through the unsigned type covers the smallest value: 0 - 0x80000000 is 0x80000000
    // again, so -2147483648 / -1 gives -2147483648. Other quotients truncate toward zero: -7 / 2
    // is -3.
    return b == -1 ? T(0 - std::make_unsigned_t<T>(a)) : a / b;
}

// The caller must rule out b = 0 first, as IntegerRemainder does. The result takes the sign of a:
// -7 % 3 is -1.
template <typename T>
T Remainder(T a, T b)
{
    return b == -1 ? 0 : a % b;
}

// One operator as the handlers need it: its name for error texts and the same operation on three
// types. The handler picks the function from the operand kinds, so one handler serves both += and
// -=.
struct ArithmeticOps {
    const char* name;
    int32_t (*op32)(int32_t, int32_t);
    int64_t (*op64)(int64_t, int64_t);
    double (*real)(double, double);
};

const ArithmeticOps kAdd{"+=", Add32, Add64, AddReal};
const ArithmeticOps kSub{"-=", Sub32, Sub64, SubReal};
const ArithmeticOps kMul{"*=", Mul32, Mul64, MulReal};

// --- changing a value's kind in place (the flags word, a variable's attributes, is kept)

void SetReal(RValue& v, double d)
{
    // The old payload is released while the kind still tells what it is. The number arrives by
    // value, so a caller may compute it from the very value being replaced.
    RValue_Free(&v);
    v.val = d;
    v.kind = VALUE_NUMBER;
}

void SetInt64(RValue& v, int64_t n)
{
    RValue_Free(&v);
    v.v64 = n;
    v.kind = VALUE_INT64;
}

double RightAsNumber(const RValue& right)
{
    return right.Kind() == VALUE_NUMBER ? right.val : RValue_ToReal(&right);
}

// The left value as a number: a string is converted first (a failed conversion leaves it a string).
void MakeNumber(RValue& left)
{
    if (left.Kind() != VALUE_NUMBER)
        SetReal(left, RValue_ToReal(&left));
}

std::string ValueText(const RValue* value)
{
    StringBuilder text;
    text.AppendValue(value);
    return text.Text();
}

// Reports "invalid type for <op> lhs=<text> (type=<kind>), rhs=<text> (type=<kind>)".
void RValue_BadTypesError(const char* op, const RValue* left, const RValue* right)
{
    std::string leftText = ValueText(left);
    std::string rightText = ValueText(right);
    Runtime_Error("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op, leftText.c_str(),
                  int(left->Kind()), rightText.c_str(), int(right->Kind()));
}

// The += of two strings: a new record holding the left text, then the right text, replaces the left's record.
void RValue_AppendString(RValue* value, const RValue* right)
{
    // A string value may lack its record or its text; both read as empty.
    const char* leftText = value->str && value->str->text ? value->str->text : "";
    const char* rightText = right->str && right->str->text ? right->str->text : "";
    size_t leftLength = std::strlen(leftText);
    size_t rightLength = std::strlen(rightText);
    auto* record = static_cast<RefString*>(MemoryManager::Alloc(sizeof(RefString), __FILE__, __LINE__, true));
    if (!record)
        return;
    RefString_InitSized(record, int32_t(leftLength + rightLength));
    if (record->text) {
        std::memcpy(record->text, leftText, leftLength);
        // The right's terminator is copied too: "ab" += "cd" copies 2 bytes, then 3 at offset 2.
        std::memcpy(record->text + leftLength, rightText, rightLength + 1);
    }
    // The old record goes only after both texts are copied, because left and right may be the same
    // value, as in s += s. The left was a string already, so its kind needs no change.
    RValue_FreePayload(value);
    value->str = record;
}

// The left kinds the operators tell apart; bool goes with number.
enum LeftClass { LEFT_STRING, LEFT_INT32, LEFT_INT64, LEFT_REAL, LEFT_OTHER, LEFT_CLASS_COUNT };

// A kind without a case of its own, such as an array, a ptr or undefined, becomes LEFT_OTHER,
// which the arithmetic operators refuse.
LeftClass ClassOf(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_STRING:
        return LEFT_STRING;
    case VALUE_INT32:
        return LEFT_INT32;
    case VALUE_INT64:
        return LEFT_INT64;
    case VALUE_NUMBER:
    case VALUE_BOOL:
        return LEFT_REAL;
    default:
        return LEFT_OTHER;
    }
}

// --- + - *

void RealArithmetic(RValue& left, const RValue& right, const ArithmeticOps& ops)
{
    MakeNumber(left);
    left.val = ops.real(left.val, RightAsNumber(right));
}

// The right's kind decides the result: int32 5 plus number 0.5 becomes number 5.5, and plus int64
// 1 becomes int64 6. Any other right is read as int32 and the left stays int32, so 2147483647 plus
// int32 1 wraps to -2147483648.
void AdditiveInt32(RValue& left, const RValue& right, const ArithmeticOps& ops)
{
    switch (right.Kind()) {
    case VALUE_NUMBER:
        SetReal(left, ops.real(left.v32, right.val));
        break;
    case VALUE_INT64:
        SetInt64(left, ops.op64(left.v32, right.v64));
        break;
    default:
        left.v32 = ops.op32(left.v32, RValue_ToInt32(&right));
        break;
    }
}

// A double holds every integer exactly only up to 2^53, so int64 9007199254740993 plus the number
// 0 becomes 9007199254740992.
void AdditiveInt64(RValue& left, const RValue& right, const ArithmeticOps& ops)
{
    if (right.Kind() == VALUE_NUMBER)
        SetReal(left, ops.real(double(left.v64), right.val));
    else
        left.v64 = ops.op64(left.v64, RValue_ToInt64(&right));
}

// The fallback differs from addition: an int32 left plus a bool stays int32, but times a bool it
// becomes a number.
void MultiplyInt32(RValue& left, const RValue& right, const ArithmeticOps& ops)
{
    switch (right.Kind()) {
    case VALUE_INT32:
        left.v32 = ops.op32(left.v32, right.v32);
        break;
    case VALUE_INT64:
        SetInt64(left, ops.op64(left.v32, right.v64));
        break;
    default:
        SetReal(left, ops.real(left.v32, RightAsNumber(right)));
        break;
    }
}

void MultiplyInt64(RValue& left, const RValue& right, const ArithmeticOps& ops)
{
    uint32_t kind = right.Kind();
    // The choice between v32 and v64 has the type int64_t, so an int32 right is sign-extended
    // before the multiplication.
    if (kind == VALUE_INT32 || kind == VALUE_INT64)
        left.v64 = ops.op64(left.v64, kind == VALUE_INT32 ? right.v32 : right.v64);
    else
        SetReal(left, ops.real(double(left.v64), RightAsNumber(right)));
}

// Nothing is converted here: "5" += 1 reports an error, while "5" -= 1 gives the number 4 through
// SubtractFromString.
void AddToString(RValue& left, const RValue& right, const ArithmeticOps&)
{
    if (right.Kind() == VALUE_STRING)
        RValue_AppendString(&left, &right);
    else
        Runtime_Error(kAddToString);
}

void SubtractFromString(RValue& left, const RValue& right, const ArithmeticOps& ops)
{
    RealArithmetic(left, right, ops);
}

void Refuse(RValue& left, const RValue& right, const ArithmeticOps& ops)
{
    RValue_BadTypesError(ops.name, &left, &right);
}

using Arithmetic = void (*)(RValue& left, const RValue& right, const ArithmeticOps& ops);

// Indexed by LeftClass.
const Arithmetic kAddTable[LEFT_CLASS_COUNT] = {AddToString, AdditiveInt32, AdditiveInt64, RealArithmetic, Refuse};
const Arithmetic kSubTable[LEFT_CLASS_COUNT] = {SubtractFromString, AdditiveInt32, AdditiveInt64, RealArithmetic,
                                                Refuse};
// A string left is refused; repetition has its count on the left, and operator*= handles it before
// the lookup.
const Arithmetic kMulTable[LEFT_CLASS_COUNT] = {Refuse, MultiplyInt32, MultiplyInt64, RealArithmetic, Refuse};

bool IsNumericKindWord(uint32_t kindWord)
{
    return kindWord == VALUE_NUMBER || kindWord == VALUE_INT32 || kindWord == VALUE_INT64 || kindWord == VALUE_BOOL;
}

// n copies of the right's text, or the empty text for n <= 0.
void RepeatString(RValue& left, int32_t n, const RValue& right)
{
    const char* text = right.str && right.str->text ? right.str->text : "";
    size_t length = std::strlen(text);
    StringBuilder repeated;
    // An empty text ends the loop at once, so a huge count costs nothing.
    for (int32_t i = 0; i < n && length > 0; ++i)
        repeated.Append(text);
    RValue_SetString(&left, repeated.Text());
}

// --- / %

void DivideByZero()
{
    Runtime_Error("divide by zero");
}

void ModByZero()
{
    Runtime_Error("unable to mod by 0");
}

template <typename T>
void IntegerDivide(T& left, T divisor)
{
    // Zero is tested first because the integer division itself would trap. When Runtime_Error
    // returns, the number in left is untouched.
    if (divisor == 0)
        DivideByZero();
    else
        left = Quotient(left, divisor);
}

template <typename T>
void IntegerRemainder(T& left, T divisor)
{
    if (divisor == 0)
        ModByZero();
    else
        left = Remainder(left, divisor);
}

void RealRemainder(RValue& left, double divisor)
{
    // NaN does not compare equal to 0, so it needs a test of its own.
    if (divisor == 0 || std::isnan(divisor))
        ModByZero();
    else
        left.val = Math_RealRemainder(left.val, divisor);
}

bool IsInteger(const RValue& v)
{
    return v.Kind() == VALUE_INT32 || v.Kind() == VALUE_INT64;
}

// Only for int32 and int64 values: whatever is not int32 is read as v64 unchecked, so callers test
// IsInteger or the class first.
int64_t IntegerOf(const RValue& v)
{
    return v.Kind() == VALUE_INT32 ? v.v32 : v.v64;
}

void Divide(RValue& left, const RValue& right)
{
    switch (ClassOf(left)) {
    case LEFT_STRING:
        // A string left gives a number: "7" / 2 is 3.5, while int32 7 / int32 2 is 3.
        MakeNumber(left);
        left.val /= RightAsNumber(right);
        return;
    case LEFT_INT32:
        if (right.Kind() == VALUE_INT32) {
            IntegerDivide(left.v32, right.v32);
            return;
        }
        if (right.Kind() == VALUE_INT64) {
            // Widening the left first lets both sides divide as int64, and the result stays int64
            // even if it would fit 32 bits.
            SetInt64(left, left.v32);
            IntegerDivide(left.v64, right.v64);
            return;
        }
        // Floating division reports no error for zero: int32 1 divided by the number 0.0 gives
        // infinity.
        SetReal(left, double(left.v32) / RightAsNumber(right));
        return;
    case LEFT_INT64:
        // The break leads to the bad types report after the switch; the cases that finish return
        // instead.
        if (right.Kind() == VALUE_PTR)
            break;
        if (IsInteger(right))
            IntegerDivide(left.v64, IntegerOf(right));
        else
            SetReal(left, double(left.v64) / RightAsNumber(right));
        return;
    case LEFT_REAL:
        if (right.Kind() == VALUE_PTR)
            break;
        MakeNumber(left);
        left.val /= RightAsNumber(right);
        return;
    default:
        break;
    }
    RValue_BadTypesError("/=", &left, &right);
}

// Narrows the cases in order: refused kinds, int32 by int32, other integer pairs as int64, the
// rest as floating point. For int32 7, the divisor int32 4 gives int32 3, int64 4 gives int64 3,
// and number 2.5 gives number 2.
void Modulo(RValue& left, const RValue& right)
{
    LeftClass leftClass = ClassOf(left);
    if (leftClass == LEFT_OTHER || (leftClass != LEFT_STRING && right.Kind() == VALUE_PTR)) {
        RValue_BadTypesError("%=", &left, &right);
        return;
    }
    if (leftClass == LEFT_INT32 && right.Kind() == VALUE_INT32) {
        IntegerRemainder(left.v32, right.v32);
        return;
    }
    if (leftClass == LEFT_INT32 && right.Kind() == VALUE_INT64)
        SetInt64(left, left.v32);
    // Kind() is read afresh because an int32 left may just have been widened to int64, while
    // leftClass still says LEFT_INT32.
    if (left.Kind() == VALUE_INT64 && IsInteger(right)) {
        IntegerRemainder(left.v64, IntegerOf(right));
        return;
    }
    // From here on the left is a number, even if RealRemainder then reports a zero divisor and
    // returns.
    if (IsInteger(left))
        SetReal(left, double(IntegerOf(left)));
    else
        MakeNumber(left);
    RealRemainder(left, RightAsNumber(right));
}

// --- ++ --

void Step(RValue& value, int delta, const char* op)
{
    switch (ClassOf(value)) {
    case LEFT_INT32:
        value.v32 = Add32(value.v32, delta);
        break;
    case LEFT_INT64:
        value.v64 = Add64(value.v64, delta);
        break;
    case LEFT_STRING:
    case LEFT_REAL:
        // Unlike +=, stepping converts a string: "5" stepped up becomes the number 6.
        MakeNumber(value);
        value.val += delta;
        break;
    default:
        RValue_BadTypesError(op, &value, &value);
        break;
    }
}

// The result holds no reference, so callers drop it without a release.
RValue TemporaryNumber(double d)
{
    RValue v;
    RValue_InitReal(&v, d);
    return v;
}

RValue TemporaryInt32(int32_t n)
{
    RValue v;
    RValue_InitReal(&v, 0);
    v.v32 = n;
    v.kind = VALUE_INT32;
    return v;
}

// A copy of the left value with the operation applied; the copy is released when the operation raises.
template <typename Apply>
RValue CopyThen(const RValue& left, Apply apply)
{
    RValue result;
    RValue_Copy(&result, &left);
    try {
        // If the error report returns instead of throwing, the copy goes back as the operator left
        // it. Either way the caller owns the result and must release it.
        apply(result);
    } catch (...) {
        RValue_Free(&result);
        throw;
    }
    return result;
}

int32_t CompareOrdered(const RValue& left, const RValue& right)
{
    return RValue_Compare(&left, &right, g_MathEpsilon, COMPARE_ORDERING);
}

// The not-comparable result is a plain int32_t that a sign test could accept, so it is sorted out
// first. All four ordering operators are then false, which means !(a < b) does not imply a >= b.
bool Ordered(int32_t result, bool (*test)(int32_t))
{
    return result != COMPARE_NOT_COMPARABLE && test(result);
}

bool Below(int32_t r) { return r < 0; }
bool AtMost(int32_t r) { return r <= 0; }
bool Above(int32_t r) { return r > 0; }
bool AtLeast(int32_t r) { return r >= 0; }

} // namespace

// --- compound operators

RValue& RValue::operator+=(const RValue& right)
{
    kAddTable[ClassOf(*this)](*this, right, kAdd);
    return *this;
}

RValue& RValue::operator-=(const RValue& right)
{
    kSubTable[ClassOf(*this)](*this, right, kSub);
    return *this;
}

RValue& RValue::operator*=(const RValue& right)
{
    // Three times "ab" gives "ababab". This test must precede the table, whose handlers would read
    // the string as a number. The count is taken before the left is overwritten.
    if (IsNumericKindWord(kind) && right.Kind() == VALUE_STRING) {
        RepeatString(*this, RValue_ToInt32(this), right);
        return *this;
    }
    kMulTable[ClassOf(*this)](*this, right, kMul);
    return *this;
}

RValue& RValue::operator/=(const RValue& right)
{
    Divide(*this, right);
    return *this;
}

RValue& RValue::operator%=(const RValue& right)
{
    Modulo(*this, right);
    return *this;
}

RValue& RValue::operator++()
{
    Step(*this, 1, "++");
    return *this;
}

RValue& RValue::operator--()
{
    Step(*this, -1, "--");
    return *this;
}

// An integer left stays an integer; every other left takes the int as it takes a double.
RValue& RValue::operator+=(int right)
{
    switch (ClassOf(*this)) {
    case LEFT_INT32:
        v32 = Add32(v32, right);
        return *this;
    case LEFT_INT64:
        v64 = Add64(v64, right);
        return *this;
    default:
        // The cast selects the double overload; a plain int would call this function again.
        return *this += double(right);
    }
}

// Gives what adding a number value gives without building that value, except for the bad types
// report, which needs a right operand to print.
RValue& RValue::operator+=(double right)
{
    switch (ClassOf(*this)) {
    case LEFT_STRING:
        Runtime_Error(kAddToString);
        break;
    case LEFT_INT32:
    case LEFT_INT64:
        SetReal(*this, double(IntegerOf(*this)) + right);
        break;
    case LEFT_REAL:
        MakeNumber(*this);
        val += right;
        break;
    default: {
        RValue number = TemporaryNumber(right);
        RValue_BadTypesError("+=", this, &number);
        break;
    }
    }
    return *this;
}

// --- two-operand forms

RValue RValue_Add(const RValue& left, const RValue& right)
{
    return CopyThen(left, [&](RValue& v) { v += right; });
}

RValue RValue_Subtract(const RValue& left, const RValue& right)
{
    return CopyThen(left, [&](RValue& v) { v -= right; });
}

RValue RValue_Multiply(const RValue& left, const RValue& right)
{
    return CopyThen(left, [&](RValue& v) { v *= right; });
}

RValue RValue::operator/(const RValue& right) const
{
    return CopyThen(*this, [&](RValue& v) { v /= right; });
}

RValue RValue::operator%(const RValue& right) const
{
    return CopyThen(*this, [&](RValue& v) { v %= right; });
}

// The int goes in as an int32 value, so integer lefts keep their kind: int32 5 + 1 is int32 6,
// while int32 5 + 1.0 is the number 6.
RValue RValue::operator+(int right) const
{
    return *this + TemporaryInt32(right);
}

RValue RValue::operator-(int right) const
{
    return *this - TemporaryInt32(right);
}

RValue RValue::operator*(int right) const
{
    return *this * TemporaryInt32(right);
}

RValue RValue::operator+(double right) const
{
    return CopyThen(*this, [&](RValue& v) { v += right; });
}

RValue RValue::operator-(double right) const
{
    return *this - TemporaryNumber(right);
}

RValue RValue::operator*(double right) const
{
    return *this * TemporaryNumber(right);
}

RValue RValue::operator/(double right) const
{
    return *this / TemporaryNumber(right);
}

// The int becomes a number here, not an int32, so 1 + int32 5 gives the number 6.
RValue operator+(int left, const RValue& right)
{
    return TemporaryNumber(left) + right;
}

RValue operator-(int left, const RValue& right)
{
    return TemporaryNumber(left) - right;
}

RValue operator*(double left, const RValue& right)
{
    return TemporaryNumber(left) * right;
}

RValue operator/(double left, const RValue& right)
{
    return TemporaryNumber(left) / right;
}

// --- comparisons

bool RValue::operator==(const RValue& right) const
{
    // The result 0 alone counts as equal. operator!= is the exact negation, so one of the two
    // holds for every pair, unlike the orderings.
    return RValue_Compare(this, &right, g_MathEpsilon, COMPARE_EQUALITY) == 0;
}

bool RValue::operator!=(const RValue& right) const
{
    return !(*this == right);
}

bool RValue::operator==(int right) const
{
    return *this == TemporaryNumber(right);
}

bool RValue::operator!=(int right) const
{
    return !(*this == right);
}

bool RValue::operator<(const RValue& right) const { return Ordered(CompareOrdered(*this, right), Below); }
bool RValue::operator<=(const RValue& right) const { return Ordered(CompareOrdered(*this, right), AtMost); }
bool RValue::operator>(const RValue& right) const { return Ordered(CompareOrdered(*this, right), Above); }
bool RValue::operator>=(const RValue& right) const { return Ordered(CompareOrdered(*this, right), AtLeast); }
// The int is compared as a number; a double holds every int32 exactly, so nothing is lost.
bool RValue::operator<(int right) const { return *this < TemporaryNumber(right); }
bool RValue::operator<=(int right) const { return *this <= TemporaryNumber(right); }
bool RValue::operator>(int right) const { return *this > TemporaryNumber(right); }
bool RValue::operator>=(int right) const { return *this >= TemporaryNumber(right); }
bool RValue::operator<(double right) const { return *this < TemporaryNumber(right); }
bool RValue::operator>(double right) const { return *this > TemporaryNumber(right); }

bool operator<=(double left, const RValue& right)
{
    return TemporaryNumber(left) <= right;
}

// --- conversions

RValue::operator double() const
{
    return Kind() == VALUE_NUMBER ? val : RValue_ToReal(this);
}

RValue::operator int() const
{
    return RValue_ToInt32(this);
}

RValue::operator int64_t() const
{
    return RValue_ToInt64(this);
}

RValue::operator bool() const
{
    return RValue_ToBool(this);
}

// --- access
