/*
 * Runs the numeric, random, conversion and reference-parsing built-ins by name and compares the
 * kind, the value and the error text that each call leaves. Many tests walk a table of cases in
 * one loop, and number results pass through one helper that checks kind and error before handing
 * back the double. The comparison epsilon, the seed lock and the reference hooks are process-wide,
 * so the fixtures put them back after each test. Where exact random values are compared, the
 * generator is seeded twice with the same number: once for the built-in and once for the C++ call
 * it must match.
 */
#include "script/Function_Math.h"

#include "core/RValue_Compare.h"
#include "core/Random.h"
#include "script/Ref_Validity.h"
#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>

namespace {

// Base for the tests that call built-ins by name. Registration happens after the base set-up, so
// the names can be looked up by the time a test body runs.
class MathBuiltins : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        Function_Math_Register();
    }
    // Tests here change the epsilon (one leaves it at 0.25) and switch on the seed lock. Both are
    // globals, so without this reset later tests would compare with a wide tolerance or fail to
    // reseed.
    void TearDown() override
    {
        g_MathEpsilon = 1e-05;
        g_RandomSeedLock = false;
        BuiltinTest::TearDown();
    }

    // The number a call gave; NaN for a result of another kind, with a failure naming the call.
    double NumberOf(const char* name, std::initializer_list<const RValue*> args)
    {
        const RValue& v = Call(name, args);
        EXPECT_EQ(v.Kind(), VALUE_NUMBER) << name;
        EXPECT_EQ(error, "") << name;
        // NaN equals no number, so an equality check on a result of the wrong kind fails as well.
        // A caller that expects NaN still has the failure already recorded by the kind check
        // above.
        return v.Kind() == VALUE_NUMBER ? v.val : NAN;
    }

    // Num takes a double, which cannot hold INT64_MAX exactly and would round it up to 2^63.
    // Arguments at the ends of the int64 range therefore have to be built as this kind.
    const RValue* Int64(int64_t n) { return Kind(VALUE_INT64, n); }
};

// Equal as doubles, NaN equal to NaN, and the sign of a zero compared too.
void ExpectSameDouble(double actual, double expected, const std::string& what)
{
    // NaN compares unequal even to itself, so it needs its own branch before the equality check.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what << " gave " << actual;
        return;
    }
    EXPECT_EQ(actual, expected) << what;
    // -0.0 == 0.0 is true, so the check above would let a negative zero pass. The rows for
    // round(-0.5), sign(-0.0) and abs(-0.0) all require a positive zero.
    EXPECT_EQ(std::signbit(actual), std::signbit(expected)) << what << ": sign of the result";
}

TEST_F(MathBuiltins, OneArgumentEdgeTable)
{
    const double inf = INFINITY;
    // Ties in round go to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2. 1e19
    // lies beyond the int64 range and must come back unchanged. Inputs that miss the domain by
    // less than the default epsilon of 1e-05 count as being on its edge: sqrt(-0.000001) is 0,
    // arccos(1.000001) is arccos(1) = 0 and arcsin(-1.000001) is -pi/2.
    const struct {
        const char* name;
        double x;
        double expected;
    } cases[] = {
        {"round", 0.5, 0},        {"round", 1.5, 2},         {"round", 2.5, 2},        {"round", -0.5, 0},
        {"round", -1.5, -2},      {"round", -inf, -inf},     {"round", NAN, NAN},      {"round", 1e19, 1e19},
        {"round", -2.6, -3},      {"sign", NAN, -1},         {"sign", -0.0, 0},        {"sign", -3, -1},
        {"sign", 0.1, 1},         {"abs", -0.0, 0},          {"abs", NAN, NAN},        {"abs", -inf, inf},
        {"frac", -2.25, -0.25},   {"frac", 3.5, 0.5},        {"floor", -1.5, -2},      {"ceil", -1.5, -1},
        {"sqr", -3, 9},           {"sqrt", 16, 4},           {"sqrt", -0.000001, 0},   {"exp", 0, 1},
        {"ln", 1, 0},             {"log2", 8, 3},            {"log10", 1000, 3},       {"degtorad", 180, M_PI},
        {"radtodeg", M_PI, 180},  {"dsin", 90, 1},           {"dcos", 180, -1},        {"darctan", 1, 45},
        {"darcsin", 1, 90},       {"darccos", -1, 180},      {"arccos", 1.000001, 0},  {"arcsin", -1.000001, -M_PI / 2},
        {"sin", 0, 0},            {"cos", 0, 1},             {"arctan", 0, 0},         {"tan", 0, 0},
    };
    for (const auto& c : cases)
        ExpectSameDouble(NumberOf(c.name, {Num(c.x)}), c.expected, std::string(c.name) + "(" + std::to_string(c.x) + ")");
}

TEST_F(MathBuiltins, DomainErrors)
{
    // These inputs miss the domain by more than the epsilon: 1.0001 is 1e-04 past the edge, ten
    // times the default tolerance. The degree forms report under the names of the radian forms, so
    // darccos complains about arccos(). NaN is an error here too, with its own text for sqrt.
    const struct {
        const char* name;
        double x;
        const char* error;
    } cases[] = {
        {"arccos", 1.0001, "Error in function arccos()."},     {"darccos", -1.01, "Error in function arccos()."},
        {"arcsin", 2, "Error in function arcsin()."},          {"darcsin", NAN, "Error in function arcsin()."},
        {"arccos", NAN, "Error in function arccos()."},        {"sqrt", -1, "Cannot apply sqrt to negative number."},
        {"sqrt", NAN, "Cannot apply sqrt to NaN"},
    };
    for (const auto& c : cases) {
        Call(c.name, {Num(c.x)});
        EXPECT_EQ(error, c.error) << c.name << "(" << c.x << ")";
    }
    // 1.005 is 0.005 outside the domain, which the default epsilon refuses and 0.01 admits. The
    // value is then treated as 1, whose arccos is 0.
    Call("math_set_epsilon", {Num(0.01)});
    EXPECT_EQ(NumberOf("arccos", {Num(1.005)}), 0) << "the domain grows with the epsilon";
}

TEST_F(MathBuiltins, EpsilonAcceptsZeroToBelowOne)
{
    // The rows depend on their order. 1, -1 and NaN are refused without an error and leave the 0.5
    // of the first row in place. Zero is accepted but reads back as 1e-11, so the epsilon does not
    // become exactly zero.
    const struct {
        double set;
        double after;
    } cases[] = {{0.5, 0.5}, {1, 0.5}, {-1, 0.5}, {NAN, 0.5}, {0, 1e-11}, {0.25, 0.25}};
    for (const auto& c : cases) {
        EXPECT_EQ(Call("math_set_epsilon", {Num(c.set)}).Kind(), VALUE_UNDEFINED);
        EXPECT_EQ(NumberOf("math_get_epsilon", {}), c.after) << "after setting " << c.set;
    }
    EXPECT_EQ(g_MathEpsilon, 0.25) << "the comparison of values reads the same epsilon";
}

TEST_F(MathBuiltins, PowersClampAndLerp)
{
    EXPECT_EQ(NumberOf("power", {Num(2), Num(10)}), 1024);
    EXPECT_EQ(NumberOf("logn", {Num(2), Num(8)}), 3);
    EXPECT_EQ(NumberOf("clamp", {Num(5), Num(0), Num(3)}), 3);
    EXPECT_EQ(NumberOf("clamp", {Num(-1), Num(0), Num(3)}), 0);
    // With the bounds reversed the result matches raising to the low bound first and limiting to
    // the high bound last: max(1, 3) = 3, then min(3, 0) = 0.
    EXPECT_EQ(NumberOf("clamp", {Num(1), Num(3), Num(0)}), 0) << "low above high gives high";
    EXPECT_EQ(NumberOf("lerp", {Num(0), Num(10), Num(1.5)}), 15) << "t is not limited to 0..1";
    EXPECT_DOUBLE_EQ(NumberOf("arctan2", {Num(1), Num(1)}), M_PI / 4);
    // The y component comes first, so (1, 0) points straight along the y axis and gives 90
    // degrees.
    EXPECT_EQ(NumberOf("darctan2", {Num(1), Num(0)}), 90);
}

// max and min return the winning argument with its own kind, not a number made from it. Strings
// take part through their numeric value, and one that does not parse is an error naming its
// position, counted from 1.
TEST_F(MathBuiltins, MinAndMaxCopyTheChosenArgument)
{
    const RValue& five = Call("max", {Num(1), Str("5")});
    EXPECT_EQ(Text(five), "5") << "the string argument itself, read as 5";
    Call("max", {Num(1), Str("abc")});
    EXPECT_EQ(error, "max argument 2 incorrect type (string) expecting a Number (ZZGR)");
    // The double 7 and the int32 7 compare equal, so the kind of the result is what tells which of
    // them was taken. Replacing the current best on equality would return the int32 one.
    const RValue& firstSeven = Call("max", {Num(3), Num(7), Kind(VALUE_INT32, 7)});
    EXPECT_EQ(firstSeven.Kind(), VALUE_NUMBER) << "among equal numbers the first wins";
    EXPECT_EQ(NumberOf("min", {}), 0);
    // A comparison with NaN is false, so a NaN cannot displace the current best. For the same
    // reason a NaN in first place cannot be displaced, which makes the result depend on argument
    // order.
    EXPECT_EQ(NumberOf("max", {Num(1), Num(NAN)}), 1) << "a later NaN is never taken";
    EXPECT_TRUE(std::isnan(NumberOf("min", {Num(NAN), Num(1)}))) << "a first NaN stays";
    EXPECT_EQ(NumberOf("min", {Num(4), Num(-2), Num(9)}), -2);

    RValue a = Number(2);
    RValueLocal b;
    RValue_SetString(&b.v, "8");
    // The C++ functions take an array of pointers plus a count, unlike the built-ins called above.
    // Both calls below use the same result slot, which first receives a string and then a number.
    RValue* values[] = {&a, &b.v};
    RValueLocal result;
    EXPECT_EQ(Text(*Math_Max(&result.v, 2, values)), "8");
    EXPECT_EQ(Math_Min(&result.v, 2, values)->val, 2);
}

TEST_F(MathBuiltins, MeanAndMedian)
{
    EXPECT_EQ(NumberOf("mean", {Num(1), Num(2), Num(3), Num(4)}), 2.5);
    EXPECT_EQ(NumberOf("mean", {}), 0);
    // The arguments sort to 1, 2, 3, 4 and the element at zero-based index 4 / 2 = 2 is taken,
    // which is 3. The two middle values are not averaged.
    EXPECT_EQ(NumberOf("median", {Num(4), Num(1), Num(3), Num(2)}), 3) << "the upper middle of an even count";
    EXPECT_EQ(NumberOf("median", {Num(5)}), 5);
    EXPECT_EQ(NumberOf("median", {}), 0);
    EXPECT_EQ(NumberOf("median", {Num(-INFINITY), Num(7), Num(INFINITY)}), 7);
}

// The spec's sort compares NaN inconsistently (after and before everything); NaN arguments sort last instead.
TEST_F(MathBuiltins, MedianSortsNaNLastDepartingFromTheInconsistentComparison)
{
    // Sorted as 1, 2, NaN, the middle element is 2. In the next call the order is 1, NaN, NaN and
    // the middle is NaN, which shows that NaN arguments are kept and counted, not dropped.
    EXPECT_EQ(NumberOf("median", {Num(NAN), Num(1), Num(2)}), 2);
    EXPECT_TRUE(std::isnan(NumberOf("median", {Num(1), Num(NAN), Num(NAN)})));
}

TEST_F(MathBuiltins, AngleDifferenceFoldsIntoMinus180To180)
{
    // The result is a - b brought into the range from -180 up to but not including 180. For (10,
    // 350) the difference -340 becomes -340 + 360 = 20, and a half turn either way gives -180.
    const struct {
        double a, b, expected;
    } cases[] = {{0, 180, -180}, {180, 0, -180}, {10, 350, 20}, {350, 10, -20}, {720, 0, 0}, {-90, 90, -180}};
    for (const auto& c : cases)
        EXPECT_EQ(NumberOf("angle_difference", {Num(c.a), Num(c.b)}), c.expected) << c.a << ", " << c.b;
}

TEST_F(MathBuiltins, GeometryWithTheYAxisDown)
{
    // A positive y2 lies below the origin on screen, so (0, 10) is 270 degrees and (0, -10) is 90.
    // Two equal points have no direction and give 0.
    const struct {
        double x2, y2, direction;
    } directions[] = {{0, 10, 270}, {10, 0, 0}, {-10, 0, 180}, {0, -10, 90}, {0, 0, 0}, {10, -10, 45}, {-10, 10, 225}};
    for (const auto& d : directions) {
        double got = NumberOf("point_direction", {Num(0), Num(0), Num(d.x2), Num(d.y2)});
        EXPECT_FLOAT_EQ(float(got), float(d.direction)) << d.x2 << ", " << d.y2;
        // A double that survives the trip through float unchanged carries no more than float
        // precision, so this fails if the computation moves to double.
        EXPECT_EQ(got, double(float(got))) << "computed in single precision";
    }
    EXPECT_EQ(NumberOf("lengthdir_x", {Num(10), Num(90)}), 0) << "the tiny cosine snaps to zero";
    // Up is towards smaller y, so 90 degrees gives a negative y length.
    EXPECT_EQ(NumberOf("lengthdir_y", {Num(10), Num(90)}), -10);
    EXPECT_EQ(NumberOf("lengthdir_y", {Num(10), Num(180)}), 0);
    // Snapping drops a tiny part above an integer: 3.00001 has the fraction 0.00001 and becomes 3.
    // The fraction of 2.99999 is close to 1, not to 0, so the value is not rounded up.
    EXPECT_EQ(NumberOf("lengthdir_x", {Num(3.00001), Num(0)}), 3) << "just beyond an integer snaps";
    EXPECT_EQ(NumberOf("lengthdir_x", {Num(2.99999), Num(0)}), double(2.99999f)) << "just below stays";
    EXPECT_EQ(NumberOf("point_distance", {Num(1), Num(1), Num(4), Num(5)}), 5);
    EXPECT_EQ(NumberOf("point_distance_3d", {Num(0), Num(0), Num(0), Num(1), Num(2), Num(2)}), 3);
    EXPECT_EQ(NumberOf("dot_product", {Num(1), Num(2), Num(3), Num(4)}), 11);
    EXPECT_EQ(NumberOf("dot_product_3d", {Num(1), Num(2), Num(3), Num(4), Num(5), Num(6)}), 32);
    EXPECT_EQ(NumberOf("dot_product_normalised", {Num(2), Num(0), Num(3), Num(0)}), 1);
    EXPECT_EQ(NumberOf("dot_product_normalized", {Num(1), Num(0), Num(0), Num(5)}), 0);
    // A zero vector has length 0, and the normalising division 0 / 0 yields NaN instead of an
    // error.
    EXPECT_TRUE(std::isnan(NumberOf("dot_product_normalised", {Num(0), Num(0), Num(1), Num(1)})));
    EXPECT_EQ(NumberOf("dot_product_3d_normalised", {Num(0), Num(0), Num(2), Num(0), Num(0), Num(-3)}), -1);

    // The C++ functions are checked directly as well, since engine code can call them without
    // going through the built-in table.
    EXPECT_EQ(Math_PointDirection(0, 0, 0, 10), 270.0f);
    EXPECT_EQ(Math_LengthDirX(10, 90), 0.0f);
    EXPECT_EQ(Math_Sign(NAN), -1);
}

TEST_F(MathBuiltins, PolygonProjection)
{
    // Projected on (1, 0) the points give 5, 10, 2 and 7. Neither extreme comes from the first
    // point, so both limits have to be updated during the walk. A low of 2 also shows that the
    // zeros stored beforehand do not take part.
    const Vec2F points[] = {{5, 0}, {10, 0}, {2, 1}, {7, 3}};
    float low = 0;
    float high = 0;
    Polygon_ProjectOnAxis(points, 4, {1, 0}, &low, &high);
    EXPECT_EQ(low, 2);
    EXPECT_EQ(high, 10);
    // The projections are now 0, 0, -1 and -3. The limits of the first call, 2 and 10, must be
    // replaced and not widened.
    Polygon_ProjectOnAxis(points, 4, {0, -1}, &low, &high);
    EXPECT_EQ(low, -3);
    EXPECT_EQ(high, 0);
}

TEST_F(MathBuiltins, RandomBuiltinsDrawFromTheGenerator)
{
    EXPECT_EQ(Call("random_set_seed", {Num(42)}).Kind(), VALUE_UNDEFINED);
    double drawn = NumberOf("random", {Num(100)});
    // Reseeding with the same number restarts the sequence, so the next C++ draw must equal the
    // one the built-in made. Any extra draw inside random would break this match.
    Random_SetSeed(42);
    EXPECT_EQ(drawn, Random_Real(1) * 100) << "one argument seeds the shifted form";
    EXPECT_EQ(NumberOf("random_get_seed", {}), 42);
    Call("random_set_seed", {Num(-1), Num(0)});
    RandomState state;
    Random_GetState(&state);
    EXPECT_GT(state.words[0], 65535u) << "another argument count seeds the masked form";
    // The seed is held as 32 bits, so -1 reads back as 2^32 - 1.
    EXPECT_EQ(NumberOf("random_get_seed", {}), 4294967295.0) << "the seed reads back unsigned";

    double seed = NumberOf("randomize", {});
    EXPECT_EQ(seed, NumberOf("random_get_seed", {}));
    Random_GetState(&state);
    // The words filled by randomize all have their top bit clear.
    for (uint32_t word : state.words)
        EXPECT_LT(word, 0x80000000u);

    std::set<double> seen;
    // With 400 draws from three values, missing one of them is practically impossible, so the set
    // comparison after the loop does not depend on the seed.
    for (int n = 0; n < 400; ++n) {
        // Reversed bounds are accepted. The real form excludes the upper end, while the integer
        // forms below include both ends, also when the argument is negative.
        double r = NumberOf("random_range", {Num(5), Num(2)});
        ASSERT_TRUE(r >= 2 && r < 5) << r;
        EXPECT_EQ(NumberOf("irandom", {Num(0)}), 0);
        double k = NumberOf("irandom", {Num(-5)});
        ASSERT_TRUE(k >= -5 && k <= 0 && k == std::floor(k)) << k;
        double j = NumberOf("irandom_range", {Num(5), Num(3)});
        ASSERT_TRUE(j >= 3 && j <= 5) << j;
        seen.insert(j);
    }
    EXPECT_EQ(seen, (std::set<double>{3, 4, 5})) << "both ends are included";
    // The span from INT64_MIN to INT64_MAX does not fit a signed 64-bit integer. The result comes
    // back as a double, so the check allows a little more than 2^63, about 9.22e18, on either
    // side.
    double wide = NumberOf("irandom_range", {Int64(INT64_MIN), Int64(INT64_MAX)});
    EXPECT_TRUE(wide >= -9.3e18 && wide <= 9.3e18) << "the whole int64 range draws without overflow";
    // Including the end by drawing below n + 1 would overflow at INT64_MAX, and the mirrored step
    // would overflow at INT64_MIN.
    EXPECT_GE(Math_IRandom(INT64_MAX), 0);
    EXPECT_LE(Math_IRandom(INT64_MIN), 0);
    for (int n = 0; n < 100; ++n) {
        // Unlike irandom, this function excludes its limit, so -7 gives -6 to 0. A limit of 0
        // leaves no range to draw from and yields 0.
        int64_t v = Random_Int64Below(-7);
        ASSERT_TRUE(v > -7 && v <= 0) << v;
    }
    EXPECT_EQ(Random_Int64Below(0), 0);
}

TEST_F(MathBuiltins, ChooseCopiesOneArgument)
{
    EXPECT_EQ(NumberOf("choose", {}), 0);
    Random_SetSeed(7);
    std::set<std::string> seen;
    for (int n = 0; n < 200; ++n)
        seen.insert(Text(Call("choose", {Str("a"), Str("b"), Str("c")})));
    EXPECT_EQ(seen, (std::set<std::string>{"a", "b", "c"}));
    Random_SetSeed(7);
    // Replays the draw that choose makes: one Random_IntBelow over the argument count, used as a
    // zero-based index. A pick of 1 stands for "b".
    uint32_t pick = Random_IntBelow(3);
    Random_SetSeed(7);
    EXPECT_EQ(Text(Call("choose", {Str("a"), Str("b"), Str("c")})), std::string(1, char('a' + pick)));
}

TEST_F(MathBuiltins, SeedLockRefusesReseeding)
{
    // The seed must be set before the lock goes on. Reading 3 at the end proves that the refused
    // calls reported an error and also left the generator's seed alone.
    Random_SetSeed(3);
    g_RandomSeedLock = true;
    Call("random_set_seed", {Num(9)});
    EXPECT_EQ(error, "The random number seed is set to be read-only");
    Call("randomize", {});
    EXPECT_EQ(error, "The random number seed is set to be read-only");
    Call("randomise", {});
    EXPECT_EQ(error, "The random number seed is set to be read-only");
    EXPECT_EQ(Random_GetSeed(), 3u);
}

TEST_F(MathBuiltins, Conversions)
{
    EXPECT_EQ(NumberOf("real", {Str("3.5")}), 3.5);
    EXPECT_EQ(NumberOf("real", {Kind(VALUE_INT32, 4)}), 4);
    Call("real", {Str("abc")});
    EXPECT_EQ(error, "unable to convert string \"abc\" to number");
    const RValue& p = Call("ptr", {Num(4096)});
    EXPECT_EQ(p.Kind(), VALUE_PTR);
    EXPECT_EQ(p.ptr, reinterpret_cast<void*>(4096));

    EXPECT_EQ(Text(Call("chr", {Num(65)})), "A");
    // chr encodes a code point as UTF-8, here in three bytes and in four for the next one. Code
    // point 0 would be the terminator itself, so the text is empty.
    EXPECT_EQ(Text(Call("chr", {Num(0x20AC)})), "\xE2\x82\xAC");
    EXPECT_EQ(Text(Call("chr", {Num(0x1F600)})), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Text(Call("chr", {Num(0)})), "");
    // ansi_char keeps the low eight bits as one raw byte: 0x1E9 becomes 0xE9. For 256 those bits
    // are zero, which ends the text at once.
    EXPECT_EQ(Text(Call("ansi_char", {Num(0x1E9)})), "\xE9");
    EXPECT_EQ(Text(Call("ansi_char", {Num(256)})), "");
    EXPECT_EQ(NumberOf("ord", {Str("\xE2\x82\xAC!")}), 0x20AC);
    EXPECT_EQ(NumberOf("ord", {Str("")}), 0);
}

TEST_F(MathBuiltins, StringFormsAndPlaceholders)
{
    const RValue* tenTexts[12] = {Str("{0}{10}{1}")};
    // The texts are 0, 11, 22 and so on up to 110. "{0}{10}{1}" then reads "0", "110", "11", so
    // the expected 011011 proves that {10} is taken as index ten and not as {1} followed by a 0.
    for (int i = 0; i <= 10; ++i)
        tenTexts[i + 1] = Num(i * 11);
    // Placeholders are filled when the first argument is a string and others follow. An index
    // without an argument stays as written. "string" turns doubled braces into single ones, while
    // "@@string@@" keeps them doubled. Some literals are split because a hex escape would swallow
    // a following digit such as the 2.
    const struct {
        const char* name;
        std::vector<const RValue*> args;
        const char* expected;
    } cases[] = {
        {"string", {Num(5)}, "5"},
        {"string", {Num(1.5)}, "1.50"},
        {"string", {Num(5), Str("ignored")}, "5"},
        {"string", {Str("a{0}b{1}"), Num(1), Str("x")}, "a1bx"},
        {"string", {Str("{{0}}"), Num(7)}, "{0}"},
        {"string", {Str("{{"), Num(1)}, "{"},
        {"@@string@@", {Str("{{"), Num(1)}, "{{"},
        {"@@string@@", {Str("{0}}}"), Num(1)}, "1}}"},
        {"string", {Str("{5}"), Num(1)}, "{5}"},
        {"string", {Str("x{0}")}, "x{0}"},
        {"string", {Str("{1}{0}{1}"), Str("a"), Str("b")}, "bab"},
        {"string", {Str("\xC3\xA9{0}\xE2\x82\xAC"), Num(2)}, "\xC3\xA9" "2\xE2\x82\xAC"},
        {"string", {}, ""},
        {"string", std::vector<const RValue*>(tenTexts, tenTexts + 12), "011011"},
    };
    for (const auto& c : cases) {
        const RValue& r = CallWith(c.name, c.args);
        EXPECT_EQ(Text(r), c.expected) << c.name << " with " << c.args.size() << " arguments";
    }
    const RValue* same = Str("x{0}");
    // Comparing the pointers shows that the same string record is returned, with no formatting and
    // no copy of the text.
    EXPECT_EQ(Call("string", {same}).str, same->str) << "a string alone comes back as it is";
}

// handle_parse asks the owners of the reference kinds whether the parsed index names something live.
class HandleParse : public MathBuiltins {
protected:
    void SetUp() override
    {
        MathBuiltins::SetUp();
        // One list, index 3, is alive. The callback gets a data-structure type number, 2 for
        // lists, which is not the low part of the reference code 0x2000001.
        Ref_SetDsExists([](int32_t index, int32_t dsType) { return dsType == 2 && index == 3; });
        // Instance ids are checked against this counter: 100003 is below it and counts as live,
        // 100006 is not.
        Ref_SetInstanceIdCounter([] { return 100005; });
        Ref_SetAssetLookups([](int32_t type, int32_t index) { return type == 1 && index == 2 ? "spr_player" : nullptr; },
                            [](const char* name) { return std::string(name) == "spr_player" ? 2 : -1; });
        // A count of 2 makes the indices 0 and 1 live, so "ref buffer 1" is kept and "ref buffer
        // 2" is not.
        Ref_SetTableCount(0x8000001, [] { return 2; });
    }
    // The hooks are global. A counter left at 100005 would be above the instance id 100000 that
    // the RefValidity test expects to be dead.
    void TearDown() override
    {
        Ref_SetDsExists(nullptr);
        Ref_SetInstanceIdCounter(nullptr);
        Ref_SetAssetLookups(nullptr, nullptr);
        Ref_SetTableCount(0x8000001, nullptr);
        MathBuiltins::TearDown();
    }
};

TEST_F(HandleParse, ReferencesByTypeNameAndIdOrAssetName)
{
    // A text in the right form always gives a reference of its type. If the index is not live, it
    // becomes -1, or -4 for instances. Trailing words are ignored and a number ends at its first
    // non-digit, so "3abc" is 3. A missing or upper-case "ref", an unknown type name or a missing
    // id gives undefined.
    const struct {
        const char* text;
        int32_t type; // 0: the result stays undefined
        int32_t index;
    } cases[] = {
        {"ref ds_list 3", 0x2000001, 3},      {"ref ds_list 4", 0x2000001, -1},
        {"ref ds_map 3", 0x2000002, -1},      {"ref instance 5", 0x4000001, -4},
        {"ref instance 100003", 0x4000001, 100003}, {"ref instance 100006", 0x4000001, -4},
        {"ref instance -4", 0x4000001, -4},   {"ref sprite spr_player", 0x1000001, 2},
        {"ref sprite spr_missing", 0x1000001, -1}, {"ref sprite 2", 0x1000001, 2},
        {"ref sprite 0", 0x1000001, -1},      {"ref buffer 1", 0x8000001, 1},
        {"ref buffer 2", 0x8000001, -1},      {"ref surface 0", 0x8000004, -1},
        {"ref time_source 1", 0x8000005, -1}, {"ref particle_type 0", 0x4000010, -1},
        {"ref layer 7 extra", 0x8000006, 7},  {"ref ds_list 3abc", 0x2000001, 3},
        {"sprite 3", 0, 0},                   {"ref ds_list", 0, 0},
        {"ref nonsense 1", 0, 0},             {"REF ds_list 3", 0, 0},
    };
    for (const auto& c : cases) {
        const RValue& r = Call("handle_parse", {Str(c.text)});
        if (c.type == 0) {
            EXPECT_EQ(r.Kind(), VALUE_UNDEFINED) << c.text;
            continue;
        }
        // The lines below read the raw bits as a reference, which makes no sense for another kind,
        // so the test stops here.
        ASSERT_EQ(r.Kind(), VALUE_REF) << c.text;
        // The type code sits in the upper 32 bits and the index in the lower 32, which v32 reads
        // as a signed number.
        EXPECT_EQ(int32_t(uint64_t(r.v64) >> 32), c.type) << c.text;
        EXPECT_EQ(r.v32, c.index) << c.text;
    }
}

// Uses no fixture, so no owner hooks are installed. Kinds that need an owner then report nothing
// as live, yet the instance value -4 and a code without a rule are valid on their own.
TEST(RefValidity, NothingOfAKindLivesUntilItsOwnerAnswers)
{
    EXPECT_FALSE(Ref_IsValid(0x2000001, 0));
    EXPECT_FALSE(Ref_IsValid(0x1000001, 0));
    EXPECT_FALSE(Ref_IsValid(0x4000002, 0));
    EXPECT_FALSE(Ref_IsValid(0x4000001, 100000));
    EXPECT_TRUE(Ref_IsValid(0x4000001, -4));
    EXPECT_TRUE(Ref_IsValid(0x8000007, 12)) << "a code without a rule";
}

} // namespace
