/*
 * Numeric built-ins for scripts, plus the direct entry points that compiled code calls. Each
 * handler reads its arguments with the ZZG* and Arg_* readers, computes, and writes the result;
 * most one-argument functions are plain double functions wrapped by F_Unary. A table at the end
 * pairs the handlers with their script names, and Function_Math_Register walks it. Handlers and
 * entry points share the same workers (Extreme, Choose, RandomBelow), so a change to a worker
 * shows in both. The shared state is g_MathEpsilon, which widens the domains of sqrt, arcsin and
 * arccos, and the random generator with its seed lock.
 */
#include "script/Function_Math.h"

#include "core/RValue.h"
#include "core/RValue_Compare.h"
#include "core/Random.h"
#include "core/StringBuilder.h"
#include "core/Timing.h"
#include "core/UTF8.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Function_String.h"
#include "script/Ref_Validity.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Declared ahead because F_RandomRange calls it before its definition, which sits in the second
// unnamed namespace below. It is local to this source, unlike the other Math_ functions.
double Math_RandomRange(double a, double b);

constexpr double kPi = 3.141592653589793;
constexpr float kPiF = 3.1415927f;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Beyond this magnitude every double is whole, and the 64-bit conversion of round cannot hold it.
constexpr double kInt64Limit = 9223372036854775808.0;
// An absolute distance, not scaled by the length: for direction 90 the float cosine is about
// -4.4e-8, so length 1 snaps to zero, while length 10000 gives about -4.4e-4 and stays.
constexpr float kLengthDirSnap = 1e-4f;
constexpr int32_t kNoInstance = -4;

// --- rounding, powers and logarithms

double Round(double x)
{
    // NaN, the infinities and values llrint cannot represent come back unchanged, since its result
    // for them is unspecified.
    if (!std::isfinite(x) || std::fabs(x) >= kInt64Limit)
        return x;
    // llrint follows the current rounding mode, by default halves to even: 2.5 gives 2 and 3.5
    // gives 4.
    return double(std::llrint(x));
}

double Floor(double x)
{
    return std::floor(x);
}

double Ceil(double x)
{
    return std::ceil(x);
}

// The fraction keeps the sign of its argument, as trunc cuts toward zero: -1.25 gives -0.25, where
// subtracting the floor would give 0.75.
double Frac(double x)
{
    return x - std::trunc(x);
}

double Sqrt(double x)
{
    // A tiny negative left over from rounding counts as 0. NaN fails this comparison too and falls
    // through to the error, which picks its text by testing for it.
    if (x >= -g_MathEpsilon)
        return std::sqrt(std::max(x, 0.0));
    Runtime_Error(std::isnan(x) ? "Cannot apply sqrt to NaN" : "Cannot apply sqrt to negative number.");
    return kNaN;
}

double Sqr(double x)
{
    return x * x;
}

double Exp(double x)
{
    return std::exp(x);
}

double Ln(double x)
{
    return std::log(x);
}

// A quotient of natural logarithms, which may miss a whole number by a rounding step; std::log2
// could give different last digits.
double Log2(double x)
{
    return std::log(x) / std::log(2.0);
}

double Log10(double x)
{
    return std::log10(x);
}

// --- trigonometry

double Tan(double x)
{
    return std::tan(x);
}

double ArcTan(double x)
{
    return std::atan(x);
}

double RadToDeg(double x)
{
    return (x * 180.0) / kPi;
}

// Turns a function of radians into one of degrees by converting the argument. As a template over
// the function it can be nested inside F_Unary in the table.
template <double (*Trig)(double)>
double InDegrees(double degrees)
{
    return Trig(Math_DegToRad(degrees));
}

// The mirror of InDegrees: here the result is converted, not the argument. A NaN from a failed
// domain check stays NaN through the conversion.
template <double (*Inverse)(double)>
double ToDegrees(double x)
{
    return RadToDeg(Inverse(x));
}

// Gives the overloaded std::asin one plain double signature, to be passed to DomainChecked as a
// template argument.
double Asin(double x)
{
    return std::asin(x);
}

double Acos(double x)
{
    return std::acos(x);
}

// Named arrays because a string literal cannot be a template argument, and DomainChecked takes its
// error text as one.
const char kArcSinError[] = "Error in function arcsin().";
const char kArcCosError[] = "Error in function arccos().";

// Within the epsilon of [-1, 1] the argument is clamped into it; outside (NaN too) it is an error.
template <double (*Inverse)(double), const char* Error>
double DomainChecked(double x)
{
    // The clamp matters because the library functions return NaN just outside the domain: with an
    // epsilon of 0.00001, 1.000005 becomes 1 and arcsine gives π/2.
    if (x >= -1.0 - g_MathEpsilon && x <= 1.0 + g_MathEpsilon)
        return Inverse(std::clamp(x, -1.0, 1.0));
    Runtime_Error("%s", Error);
    return kNaN;
}

// --- one-argument built-ins: R in, number out

using UnaryMath = double (*)(double);

// Adapts a double function to the handler signature. Each function gives its own instantiation, so
// the table can hold a plain handler pointer.
template <UnaryMath Fn>
void F_Unary(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    result = Fn(ZZGR(args, 0));
}

// arcsin reads its argument in single precision.
void F_ArcSin(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Narrowed to float and widened again before the check, so arcsin can differ in its last
    // digits from darcsin, which goes through F_Unary in double.
    result = DomainChecked<Asin, kArcSinError>(double(ZZGF(args, 0)));
}

// --- two- and three-argument built-ins

void F_Power(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    result = std::pow(ZZGR(args, 0), ZZGR(args, 1));
}

// The base comes first, then the value: logn(2, 8) is ln 8 / ln 2, which is 3. A base of 1 divides
// by ln 1 = 0 and gives an infinity or NaN.
void F_LogN(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    double n = ZZGR(args, 0);
    result = std::log(ZZGR(args, 1)) / std::log(n);
}

// Argument 0 is y and argument 1 is x, the order of std::atan2.
void F_ArcTan2(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    result = std::atan2(ZZGR(args, 0), ZZGR(args, 1));
}

void F_DArcTan2(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    result = RadToDeg(std::atan2(ZZGR(args, 0), ZZGR(args, 1)));
}

void F_Clamp(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    result = Math_Clamp(ZZGR(args, 0), ZZGR(args, 1), ZZGR(args, 2));
}

void F_Lerp(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    double a = ZZGR(args, 0);
    double b = ZZGR(args, 1);
    double t = ZZGR(args, 2);
    // The amount is not limited to 0..1, so it extrapolates: lerp(10, 20, 1.5) gives 25.
    result = t * (b - a) + a;
}

void F_AngleDifference(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    float a = ZZGF(args, 0);
    float b = ZZGF(args, 1);
    // The inner fmod lies between -360 and 360, so adding 540 makes it positive before the outer
    // one; the result is in [-180, 180). For 10 and 350: -340, then 200, then 20. Opposite
    // directions give -180, not 180.
    result = std::fmod(std::fmod(a - b, 360.0f) + 540.0f, 360.0f) - 180.0f;
}

// An epsilon outside [0, 1) is ignored; 0 stores the smallest one kept, 1e-11.
void F_MathSetEpsilon(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    double e = ZZGR(args, 0);
    // Written as a negated range test so that NaN, which fails both comparisons, is ignored as
    // well.
    if (!(e >= 0.0 && e < 1.0))
        return;
    g_MathEpsilon = e == 0.0 ? 1e-11 : e;
}

void F_MathGetEpsilon(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    result = g_MathEpsilon;
}

// --- aggregates

void Extreme(RValue& result, int argc, RValue* args, bool wantMax)
{
    // An empty argument list leaves this 0 as the answer.
    result = 0.0;
    if (argc <= 0)
        return;
    int chosen = 0;
    double best = ZZGR(args, 0);
    for (int i = 1; i < argc; ++i) {
        double d = ZZGR(args, i);
        // The comparisons are strict, so the earliest of equal values wins. NaN compares false
        // either way: as argument 0 it stays chosen, later on it is passed over.
        if (wantMax ? best < d : best > d) {
            chosen = i;
            best = d;
        }
    }
    // The argument itself is assigned, not the double it was compared as, so the result keeps the
    // kind of the chosen value.
    result = args[chosen];
}

void F_Max(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Extreme(result, argc, args, true);
}

void F_Min(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Extreme(result, argc, args, false);
}

void F_Mean(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    double sum = 0;
    for (int i = 0; i < argc; ++i)
        sum += ZZGR(args, i);
    // The test avoids 0 / 0, so no arguments give 0 instead of NaN.
    result = argc > 0 ? sum / argc : 0.0;
}

// NaN arguments sort after every number, so that the order is one and the same whatever the sort compares.
void F_Median(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc < 1) {
        result = 0.0;
        return;
    }
    std::vector<double> values(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
        values[size_t(i)] = ZZGR(args, i);
    // std::sort needs a strict weak ordering. A bare a < b breaks that once a NaN is present, and
    // the sort's behaviour would be undefined.
    std::sort(values.begin(), values.end(), [](double a, double b) {
        if (std::isnan(a))
            return false;
        return std::isnan(b) || a < b;
    });
    // With an even count this is the upper of the two middle values, not their average: 1, 2, 3, 4
    // gives index 2, the value 3.
    result = values[size_t(argc / 2)];
}

// --- geometry

void F_PointDistance(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // The arguments are x1, y1, x2, y2, each narrowed to float before the subtraction, so nearby
    // points far from the origin can lose their difference.
    float dx = ZZGF(args, 2) - ZZGF(args, 0);
    float dy = ZZGF(args, 3) - ZZGF(args, 1);
    result = std::sqrt(dx * dx + dy * dy);
}

void F_PointDistance3D(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Each point takes three arguments, x, y, z, so the matching coordinate is three places on.
    float dx = ZZGF(args, 3) - ZZGF(args, 0);
    float dy = ZZGF(args, 4) - ZZGF(args, 1);
    float dz = ZZGF(args, 5) - ZZGF(args, 2);
    result = std::sqrt(dx * dx + dy * dy + dz * dz);
}

void F_PointDirection(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    result = Math_PointDirection(ZZGF(args, 0), ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3));
}

void F_LengthDirX(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    result = Math_LengthDirX(ZZGF(args, 0), ZZGF(args, 1));
}

void F_LengthDirY(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    result = Math_LengthDirY(ZZGF(args, 0), ZZGF(args, 1));
}

// Dot products over n-dimensional vectors whose components are arguments 0..n-1 and n..2n-1.
template <int N>
void F_DotProduct(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    double sum = 0;
    // For N = 2 and the arguments 1, 2, 3, 4 this sums 1 × 3 + 2 × 4 = 11.
    for (int i = 0; i < N; ++i)
        sum += ZZGR(args, i) * ZZGR(args, N + i);
    result = sum;
}

// In float: the dot product divided by (the second vector's length × the first's); a zero vector gives the
// division's NaN or infinity.
template <int N>
void F_DotProductNormalised(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    float dot = 0;
    float first = 0;
    float second = 0;
    for (int i = 0; i < N; ++i) {
        float a = ZZGF(args, i);
        float b = ZZGF(args, N + i);
        dot += a * b;
        first += a * a;
        second += b * b;
    }
    // Each length is rooted on its own; one root over the product of the squares could overflow a
    // float sooner and would round differently.
    result = dot / (std::sqrt(second) * std::sqrt(first));
}

// --- random numbers

void F_Random(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    result = Math_Random(ZZGR(args, 0));
}

void F_RandomRange(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    result = Math_RandomRange(ZZGR(args, 0), ZZGR(args, 1));
}

void F_IRandom(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    result = Math_IRandom(Arg_GetInt64(args, 0));
}

void F_IRandomRange(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    result = Math_IRandomRange(Arg_GetInt64(args, 0), Arg_GetInt64(args, 1));
}

// Shared by the choose built-in and Math_Choose. An empty list gives 0 without asking the
// generator for a number.
void Choose(RValue& result, int argc, RValue* args)
{
    result = 0.0;
    if (argc <= 0)
        return;
    // The pick passes through a float, which may round it up to the count.
    int64_t k = int64_t(std::floor(float(Random_IntBelow(argc))));
    // Without the limit, a pick rounded up to argc would read one value past the end.
    result = args[std::min<int64_t>(k, argc - 1)];
}

void F_Choose(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Choose(result, argc, args);
}

// Both built-ins that change the seed ask this first and stop on false, before they touch the
// generator.
bool SeedIsWritable()
{
    if (!g_RandomSeedLock)
        return true;
    Runtime_Error("The random number seed is set to be read-only");
    return false;
}

void F_RandomSetSeed(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<1> leading(argc, args);
    args = leading.Values();
    if (!SeedIsWritable())
        return;
    uint32_t seed = ZZGU32(args, 0);
    // Exactly one argument takes the seed through Random_SetSeed; any other count goes to
    // Random_SetSeedMasked.
    if (argc == 1)
        Random_SetSeed(seed);
    else
        Random_SetSeedMasked(seed);
}

void F_RandomGetSeed(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    result = double(Random_GetSeed());
}

// The seed mixes the time since the timing start with the clock reading taken then.
void F_Randomize(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    if (!SeedIsWritable())
        return;
    int64_t t = Timing_GetTimeMicros() + Timing_GetStartValue();
    // Folds the 64-bit time into the 32 bits the cast below keeps, carrying the fast-changing low
    // bits into the upper half too. For t = 0x100020003: the sum ends in 0x00020004, XOR 0x0002
    // gives 0x00020006, and XOR 0x00030000 gives 0x00010006.
    uint64_t mixed = (uint64_t(t >> 32) + uint64_t(t)) ^ (uint64_t(t >> 16) & 0xFFFF) ^ (uint64_t(t) << 16);
    result = double(Random_SetSeedMasked(uint32_t(mixed)));
}

// --- conversions

void F_Real(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (args[0].Kind() == VALUE_NUMBER)
        result = args[0];
    else
        result = RValue_ToReal(&args[0]);
}

void F_Bool(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Read before the result is released, so the order holds even if both are the same storage.
    bool truth = RValue_ToBool(&args[0]);
    RValue_Free(&result);
    RValue_InitBool(&result, truth);
}

void F_Ptr(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    void* p = Arg_GetPtr(args, 0);
    RValue_Free(&result);
    // The fields are overwritten directly, which releases nothing, so the RValue_Free above has to
    // come first.
    result.ptr = p;
    result.flags = 0;
    result.kind = VALUE_PTR;
}

// string and "@@string@@": a value that is no string gives its text form; a string alone comes back as it is;
// a string with more arguments is a placeholder format for their texts.
template <bool Escapes>
void F_String(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc < 1) {
        String_SetResult(&result, "", 0);
        return;
    }
    if (args[0].Kind() != VALUE_STRING) {
        StringBuilder text;
        text.Reserve(256);
        text.AppendValue(&args[0]);
        String_SetResult(&result, text.Text(), size_t(text.Length()));
        return;
    }
    // A lone string skips the formatter, so doubled braces in it stay doubled even where Escapes
    // is true.
    if (argc == 1) {
        result = args[0];
        return;
    }
    std::vector<const char*> texts(size_t(argc - 1));
    for (int i = 1; i < argc; ++i)
        texts[size_t(i - 1)] = ZZGS(args, i);
    // Escapes decides how doubled braces read: for "{{0}}" with the argument 5, string gives "{0}"
    // and "@@string@@" gives "{5}".
    std::string formatted = String_FormatPlaceholders(ZZGS(args, 0), texts.data(), argc - 1, Escapes);
    String_SetResult(&result, formatted.data(), formatted.size());
}

void F_Chr(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    uint32_t c = uint32_t(ZZGI32(args, 0));
    char encoded[4];
    // Code 0 gives an empty string, since a zero byte would only end the text.
    String_SetResult(&result, encoded, c ? size_t(UTF8_EncodeChar(encoded, c)) : 0);
}

void F_AnsiChar(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Only the low 8 bits count: 321 gives 65, the letter A. The byte is stored raw, so one of 128
    // or more is not valid UTF-8 by itself.
    char byte = char(ZZGI32(args, 0) & 0xFF);
    String_SetResult(&result, &byte, byte ? 1 : 0);
}

void F_Ord(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    result = double(UTF8_DecodeAt(ZZGS(args, 0)));
}

// Tells from the top byte of the type code whether F_HandleParse may look the word up as an asset
// name.
bool IsAssetRefType(int32_t code)
{
    return (uint32_t(code) >> 24) == 0x01;
}

// "ref <type name> <id or asset name>": a reference whose index is the parsed one when it names something live,
// else -4 for instances and -1 for other types. Anything else leaves the result undefined.
void F_HandleParse(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const char* text = ZZGS(args, 0);
    if (std::strncmp(text, "ref ", 4) != 0)
        return;
    const char* typeName = text + 4;
    const char* space = std::strchr(typeName, ' ');
    if (!space)
        return;
    int32_t code = RefType_FromName(std::string(typeName, space).c_str());
    if (code == -1)
        return;
    // The word stops at the next space; whatever follows it is ignored.
    std::string word(space + 1, std::strcspn(space + 1, " "));
    // As C's atoi reads it: the long's low 32 bits.
    int32_t index = int32_t(uint32_t(std::strtol(word.c_str(), nullptr, 10)));
    // strtol gives 0 both for "0" and for a name, so the first character decides: a digit or sign
    // means an id, and "0" is never looked up as a name.
    bool numeric = !word.empty() && (std::isdigit(uint8_t(word[0])) || word[0] == '+' || word[0] == '-');
    if (index == 0 && !numeric && IsAssetRefType(code))
        index = Ref_FindAssetByName(word.c_str());
    if (!Ref_IsValid(code, index))
        index = code == REFTYPE_INSTANCE ? kNoInstance : -1;
    RValue_Free(&result);
    // The type code fills the high 32 bits and the index the low 32. The index goes through
    // uint32_t because a sign-extended -1 would overwrite the code with ones.
    result.v64 = int64_t((uint64_t(uint32_t(code)) << 32) | uint32_t(index));
    result.flags = 0;
    result.kind = VALUE_REF;
}

// --- geometry helpers

// Only values just beyond an integer, away from zero, snap to it (3.00001 gives 3, 2.99999 stays).
float SnapNearInteger(float c)
{
    float whole = 0;
    // modf gives both parts the sign of c, so -2.00005 snaps to -2, and anything within the limit
    // of zero becomes zero.
    float fraction = std::modf(c, &whole);
    return std::fabs(fraction) < kLengthDirSnap ? whole : c;
}

// --- random integers

// Two draws, low word first, made into a 63-bit number.
uint64_t Random63()
{
    // Two separate statements fix the order of the draws; inside one expression it would be
    // unspecified, and swapping them changes the numbers a given seed yields.
    uint64_t low = Random_Next();
    uint64_t high = Random_Next();
    return ((high << 32) & 0x7FFFFFFFFFFFFFFFull) | low;
}

// A random magnitude below `below` (0 standing for 2^64: any 63-bit number), negated when asked. Unsigned
// throughout, so that no range of int64 arguments overflows.
int64_t RandomBelow(uint64_t below, bool negative)
{
    // Two draws are taken whatever the range, even when only 0 can come out, so each call advances
    // the generator equally.
    uint64_t v = Random63();
    uint64_t r = below ? v % below : v;
    return negative ? int64_t(0 - r) : int64_t(r);
}

// Negates as unsigned, so the smallest int64 gives 2^63, where a signed negation would overflow.
uint64_t Magnitude(int64_t n)
{
    return n < 0 ? 0 - uint64_t(n) : uint64_t(n);
}

// Calls a built-in form that reads contiguous values with values given by pointer (they are lent, bitwise).
template <typename Body>
RValue* OverPointers(RValue* result, int count, RValue** values, Body body)
{
    std::vector<RValue> lent(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        std::memcpy(static_cast<void*>(&lent[size_t(i)]), values[i], sizeof(RValue));
    // The values still belong to the caller, so the body may copy them but not release them. It
    // receives the count as given, and must stop by itself at zero or less, as Extreme and Choose
    // do.
    body(*result, count, lent.data());
    return result;
}

// One row of the table: the script name, its handler and its argument count, with -1 for handlers
// that take a list of any length.
struct Registration {
    const char* name;
    BuiltinHandler handler;
    int32_t argc;
};

// Spelling variants such as randomize and randomise are separate rows with one handler, so a
// change to the handler reaches both.
const Registration kMathBuiltins[] = {
    {"abs", F_Unary<Math_Abs>, 1},
    {"round", F_Unary<Round>, 1},
    {"floor", F_Unary<Floor>, 1},
    {"ceil", F_Unary<Ceil>, 1},
    {"sign", F_Unary<Math_Sign>, 1},
    {"frac", F_Unary<Frac>, 1},
    {"sqrt", F_Unary<Sqrt>, 1},
    {"sqr", F_Unary<Sqr>, 1},
    {"power", F_Power, 2},
    {"exp", F_Unary<Exp>, 1},
    {"ln", F_Unary<Ln>, 1},
    {"log2", F_Unary<Log2>, 1},
    {"log10", F_Unary<Log10>, 1},
    {"logn", F_LogN, 2},
    {"clamp", F_Clamp, 3},
    {"lerp", F_Lerp, 3},
    {"min", F_Min, -1},
    {"max", F_Max, -1},
    {"mean", F_Mean, -1},
    {"median", F_Median, -1},
    {"sin", F_Unary<Math_Sin>, 1},
    {"cos", F_Unary<Math_Cos>, 1},
    {"tan", F_Unary<Tan>, 1},
    {"arcsin", F_ArcSin, 1},
    {"arccos", F_Unary<DomainChecked<Acos, kArcCosError>>, 1},
    {"arctan", F_Unary<ArcTan>, 1},
    {"arctan2", F_ArcTan2, 2},
    {"dsin", F_Unary<InDegrees<Math_Sin>>, 1},
    {"dcos", F_Unary<InDegrees<Math_Cos>>, 1},
    {"dtan", F_Unary<InDegrees<Tan>>, 1},
    {"darcsin", F_Unary<ToDegrees<DomainChecked<Asin, kArcSinError>>>, 1},
    {"darccos", F_Unary<ToDegrees<DomainChecked<Acos, kArcCosError>>>, 1},
    {"darctan", F_Unary<ToDegrees<ArcTan>>, 1},
    {"darctan2", F_DArcTan2, 2},
    {"degtorad", F_Unary<Math_DegToRad>, 1},
    {"radtodeg", F_Unary<RadToDeg>, 1},
    {"angle_difference", F_AngleDifference, 2},
    {"math_set_epsilon", F_MathSetEpsilon, 1},
    {"math_get_epsilon", F_MathGetEpsilon, 0},
    {"point_distance", F_PointDistance, 4},
    {"point_distance_3d", F_PointDistance3D, 6},
    {"point_direction", F_PointDirection, 4},
    {"lengthdir_x", F_LengthDirX, 2},
    {"lengthdir_y", F_LengthDirY, 2},
    {"dot_product", F_DotProduct<2>, 4},
    {"dot_product_3d", F_DotProduct<3>, 6},
    {"dot_product_normalised", F_DotProductNormalised<2>, 4},
    {"dot_product_normalized", F_DotProductNormalised<2>, 4},
    {"dot_product_3d_normalised", F_DotProductNormalised<3>, 6},
    {"dot_product_3d_normalized", F_DotProductNormalised<3>, 6},
    {"random", F_Random, 1},
    {"random_range", F_RandomRange, 2},
    {"irandom", F_IRandom, 1},
    {"irandom_range", F_IRandomRange, 2},
    {"choose", F_Choose, -1},
    {"random_set_seed", F_RandomSetSeed, 1},
    {"random_get_seed", F_RandomGetSeed, 0},
    {"randomize", F_Randomize, 0},
    {"randomise", F_Randomize, 0},
    {"real", F_Real, 1},
    {"bool", F_Bool, 1},
    {"ptr", F_Ptr, 1},
    {"string", F_String<true>, -1},
    {"@@string@@", F_String<false>, -1},
    {"chr", F_Chr, 1},
    {"ansi_char", F_AnsiChar, 1},
    {"ord", F_Ord, 1},
    {"handle_parse", F_HandleParse, 1},
};

} // namespace

void Function_Math_Register()
{
    for (const Registration& row : kMathBuiltins)
        Function_Add(row.name, row.handler, row.argc, 0);
    Function_String_Register();
}

double Math_Abs(double x)
{
    return std::fabs(x);
}

double Math_Sign(double x)
{
    // Negative zero passes this test as well and gives a plain 0.
    if (x >= 0)
        return x != 0 ? 1.0 : 0.0;
    return -1.0;
}

double Math_Clamp(double value, double low, double high)
{
    // The upper bound is applied last, so it wins when the bounds are swapped: a value of 5 with
    // low 10 and high 1 is raised to 10, then cut to 1. A NaN value passes through.
    double raised = value < low ? low : value;
    return raised > high ? high : raised;
}

double Math_Sin(double radians)
{
    return std::sin(radians);
}

double Math_Cos(double radians)
{
    return std::cos(radians);
}

double Math_DegToRad(double degrees)
{
    return (degrees * kPi) / 180.0;
}

float Math_LengthDirX(float length, float direction)
{
    return SnapNearInteger(length * std::cos((direction * kPiF) / 180.0f));
}

float Math_LengthDirY(float length, float direction)
{
    // Negated because y grows downward: length 10 in direction 90, which is up, gives -10.
    return SnapNearInteger(-(length * std::sin((direction * kPiF) / 180.0f)));
}

float Math_PointDirection(float x1, float y1, float x2, float y2)
{
    float dx = x2 - x1;
    float dy = y2 - y1;
    // Vertical lines are answered exactly, without float rounding; a positive dy points down the
    // screen, hence 270. Two identical points give 0.
    if (dx == 0)
        return dy > 0 ? 270.0f : dy < 0 ? 90.0f : 0.0f;
    float r = (std::atan2(dy, dx) * 180.0f) / kPiF;
    // atan2 measures clockwise here because y points down, so the angle is turned round into
    // 0..360: dx = 1, dy = 1 gives 45 and then 315, while dy = -1 gives -45 and then 45.
    return r <= 0 ? -r : 360.0f - r;
}

double Math_Random(double x)
{
    return Random_Real(1) * x;
}

namespace {

double Math_RandomRange(double a, double b)
{
    // Starting from the smaller bound makes the order of the arguments irrelevant: 5, 2 covers the
    // same range as 2, 5.
    return std::min(a, b) + Random_Real(1) * std::fabs(b - a);
}

} // namespace

double Math_IRandom(int64_t n)
{
    // The added 1 makes n itself reachable: 5 gives 0 to 5, and -5 gives 0 down to -5.
    return double(RandomBelow(Magnitude(n) + 1, n < 0));
}

double Math_IRandomRange(int64_t a, int64_t b)
{
    int64_t low = std::min(a, b);
    // Subtracted as unsigned because the distance may exceed an int64. For 3 and 7 the span is 4,
    // so a number below 5 is added to 3. Over the whole int64 range span + 1 wraps to 0, which
    // RandomBelow reads as 2^64.
    uint64_t span = uint64_t(std::max(a, b)) - uint64_t(low);
    return double(int64_t(uint64_t(low) + uint64_t(RandomBelow(span + 1, false))));
}

RValue* Math_Max(RValue* result, int count, RValue** values)
{
    return OverPointers(result, count, values, [](RValue& r, int n, RValue* v) { Extreme(r, n, v, true); });
}

RValue* Math_Min(RValue* result, int count, RValue** values)
{
    return OverPointers(result, count, values, [](RValue& r, int n, RValue* v) { Extreme(r, n, v, false); });
}

RValue* Math_Choose(RValue* result, int count, RValue** values)
{
    return OverPointers(result, count, values, Choose);
}

int64_t Random_Int64Below(int64_t n)
{
    // Must be caught here, since RandomBelow takes 0 to mean the full range. No draw is made in
    // this case.
    if (n == 0)
        return 0;
    return RandomBelow(Magnitude(n), n < 0);
}

void Polygon_ProjectOnAxis(const Vec2F* points, int count, Vec2F axis, float* min, float* max)
{
    *min = *max = 0;
    // No points leave both outputs at 0. Otherwise they restart from the first projection, as
    // keeping 0 would wrongly stretch the range to the origin.
    if (count < 1)
        return;
    *min = *max = axis.x * points[0].x + axis.y * points[0].y;
    for (int i = 1; i < count; ++i) {
        float d = axis.x * points[i].x + axis.y * points[i].y;
        if (*min > d)
            *min = d;
        else if (d > *max)
            *max = d;
    }
}
