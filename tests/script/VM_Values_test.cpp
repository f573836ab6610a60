#include "VMTest.h"
#include "core/Math_Util.h"
#include "support/RemainderEdges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using ValueInstructions = VMTest;

// A listing's result: a number, a bool, a string's text, or the error it raises.
struct Case {
    const char* listing;
    double number;
    const char* text;  // the string result, or null
    const char* error; // the raised text, or null
    uint32_t kind;
};

constexpr uint32_t kNumber = VALUE_NUMBER, kBool = VALUE_BOOL, kInt64 = VALUE_INT64,
                   kString = VALUE_STRING;
const double kInf = std::numeric_limits<double>::infinity();

TEST_F(ValueInstructions, ArithmeticComparisonAndConversionByTypes)
{
    const Case cases[] = {
        {"push.i 7\npush.i 2\ndiv.i.i\nconv.i.v\nret.v", 3, nullptr, nullptr, kNumber},
        {"push.i 7\nconv.i.v\npush.i 2\ndiv.i.v\nret.v", 3.5, nullptr, nullptr, kNumber},
        {"push.d 7\npush.i 0\ndiv.i.d\nret.d", kInf, nullptr, nullptr, kNumber},
        {"push.i 7\npush.i 0\ndiv.i.i\nret.i", 0, nullptr, "DoDiv :: Divide by zero", 0},
        {"push.d 7\npush.d 0.5\nrem.d.d\nret.d", 0, nullptr, "DoRem :: Divide by zero", 0},
        {"push.i 7\npush.i 0\nmod.i.i\nret.i", 0, nullptr, "DoMod :: Divide by zero", 0},
        {"push.i -2147483648\npush.i -1\ndiv.i.i\nret.i", -2147483648.0, nullptr, nullptr, kNumber},
        {"push.i -2147483648\npush.i -1\nmod.i.i\nret.i", 0, nullptr, nullptr, kNumber},
        {"push.l -9223372036854775808\npush.l -1\nrem.l.l\nret.l", -9223372036854775808.0, nullptr, nullptr, kInt64},
        {"push.l -9223372036854775808\npush.l -1\nmod.l.l\nret.l", 0, nullptr, nullptr, kInt64},
        {"push.d 1.5\npush.s \"12\"\nadd.s.d\nret.d", 13.5, nullptr, nullptr, kNumber},
        {"push.d 1\npush.s \"1.9\"\nadd.s.d\nret.d", 2, nullptr, nullptr, kNumber},
        {"push.s \"ab\"\npush.s \"cd\"\nadd.s.s\nret.s", 0, "abcd", nullptr, kString},
        {"push.i 3\npush.s \"ab\"\nmul.s.i\nret.s", 0, "ababab", nullptr, kString},
        {"push.d 2.9\npush.s \"ab\"\nmul.s.d\nret.s", 0, "abab", nullptr, kString},
        {"push.i -2\npush.s \"ab\"\nmul.s.i\nret.s", 0, "", nullptr, kString},
        // The work follows the result: nothing repeated any number of times is nothing at once, and a result past
        // the largest string fails as its allocation would.
        {"push.d 1e18\npush.s \"\"\nmul.s.d\nret.s", 0, "", nullptr, kString},
        {"push.i 2000000000\npush.s \"ab\"\nmul.s.i\nret.s", 0, nullptr,
         "Memory allocation failed: Attempting to allocate 4000000001 bytes\n", 0},
        {"push.s \"x\"\npush.d 1\nsub.d.s\nret.d", 0, nullptr, "unable to convert string \"x\" to float", 0},
        {"push.d 1.0\npush.d 1.000009\nset.d.d eq\nret.b", 1, nullptr, nullptr, kBool},
        {"push.d 1.0\npush.d 1.00002\nset.d.d eq\nret.b", 0, nullptr, nullptr, kBool},
        {"push.d nan\npush.d 1\nset.d.d ne\nret.b", 1, nullptr, nullptr, kBool},
        {"push.d nan\npush.d nan\nset.d.d eq\nret.b", 0, nullptr, nullptr, kBool},
        {"push.d inf\npush.d inf\nset.d.d eq\nret.b", 1, nullptr, nullptr, kBool},
        {"push.s \"abc\"\npush.s \"abd\"\nset.s.s lt\nret.b", 1, nullptr, nullptr, kBool},
        {"push.s \"abc\"\npush.d 1\nset.d.s eq\nret.b", 0, nullptr, nullptr, kBool},
        {"push.s \"abc\"\npush.d 1\nset.d.s lt\nret.b", 0, nullptr, "unable to convert string \"abc\" to float", 0},
        {"call.i @@NewTSLArray@@ 0\npush.d 1\nset.d.v lt\nret.b", 0, nullptr, "illegal array use", 0},
        {"call.i @@NewTSLArray@@ 0\ncall.i @@NewTSLArray@@ 0\nset.v.v eq\nret.b", 0, nullptr, nullptr, kBool},
        {"push.i 6\npush.i 3\nand.i.i\nret.i", 2, nullptr, nullptr, kNumber},
        {"push.i -8\npush.i 1\n.word 0x14228000\nret.i", 0x7ffffffc, nullptr, nullptr, kNumber},
        {"push.d 2.5\nneg.d\nret.d", -2.5, nullptr, nullptr, kNumber},
        {"push.s \"4\"\nneg.s\nret.v", -4, nullptr, nullptr, kNumber},
        {"push.b 0\nnot.b\nret.b", 1, nullptr, nullptr, kBool},
        // A float that is no integer becomes one as reals do (NaN is 0) before its bits are flipped.
        {"push.f nan\nnot.f\nconv.f.d\nret.d", -1, nullptr, nullptr, kNumber},
        {"push.d 2.7\nconv.d.i\nret.i", 2, nullptr, nullptr, kNumber},
        {"push.d 0.6\nconv.d.b\nret.b", 1, nullptr, nullptr, kBool},
        {"push.i 42\nconv.i.s\nret.s", 0, "42", nullptr, kString},
        {"push.s \"x1\"\nconv.s.d\nret.d", 0, nullptr, "unable to convert string \"x1\" to float", 0},
    };
    for (const Case& c : cases) {
        if (c.error) {
            EXPECT_EQ(ErrorOf(c.listing), c.error) << c.listing;
            continue;
        }
        RValue result = RunListing(c.listing);
        EXPECT_EQ(result.Kind(), c.kind) << c.listing;
        if (c.text)
            EXPECT_EQ(TextOf(result), c.text) << c.listing;
        else if (c.kind == kInt64)
            EXPECT_EQ(double(result.v64), c.number) << c.listing;
        else
            EXPECT_EQ(result.val, c.number) << c.listing;
        RValue_Free(&result);
    }
}

TEST_F(ValueInstructions, ADuplicatedStringIsIndependent)
{
    RValue result = RunListing("push.s \"kept\"\ndup.s 0\npopz.s\nret.s");
    EXPECT_EQ(TextOf(result), "kept");
    RunListingInto(&result, "push.s \"one\"\nconv.s.v\ndup.v 0\npop.v.v self.copy\nret.v");
    EXPECT_EQ(TextOf(result), "one");
    RValue_Free(&result);
    EXPECT_EQ(TextOf(*m_self->FindVarSlotByName("copy")), "one");
}

TEST_F(ValueInstructions, SwapAndShuffleMoveTheTopItems)
{
    RValue result = RunListing("push.i 1\npush.i 2\nswap.i 1 1\nsub.i.i\nret.i");
    EXPECT_EQ(result.val, 1) << "2 - 1 once swapped";
    result = RunListing("push.d 10\nconv.d.v\npush.d 3\nconv.d.v\npop.e.v 4 0\nsub.v.v\nret.v");
    EXPECT_EQ(result.val, -7) << "3 - 10 once the top moved below";
}

TEST_F(ValueInstructions, ArraysAreWrittenAndReadThroughElementReferences)
{
    RValue result = RunListing(R"(
        push.d 5
        conv.d.v
        push.i 2
        pop.v.v self.list[]
        push.i 2
        push.v self.list[]
        ret.v
    )");
    EXPECT_EQ(result.val, 5);
    EXPECT_EQ(m_self->FindVarSlotByName("list")->arr->length, 3);
}

// The number d as a value of the kind: a real, or a whole number as int32 or int64.
RValue OfKind(double d, uint32_t kind)
{
    RValue v = Number(d);
    if (kind == VALUE_INT32) {
        v.v64 = 0;
        v.v32 = int32_t(d);
    }
    else if (kind == VALUE_INT64) {
        v.v64 = int64_t(d);
    }
    v.kind = kind;
    return v;
}

double RealOfKind(const RValue& v)
{
    return v.Kind() == VALUE_INT32 ? double(v.v32) : v.Kind() == VALUE_INT64 ? double(v.v64) : v.val;
}

// mod with a real on either side gives fmod of the two as reals, bit for bit, over the edges: the dividend's sign,
// -0, whole numbers up to 2^53 and past them, NaN and the infinities; a divisor below 1e-10 is refused. Whole numbers
// also come as int32 or int64 beside the real.
TEST_F(ValueInstructions, ModWithARealGivesFmodsResultBitForBit)
{
    const int32_t block = AddBlock("tsl_mod", "push.v self.a\npush.v self.b\nmod.v.v\nret.v");
    const uint32_t kinds[][2] = {{VALUE_NUMBER, VALUE_NUMBER}, {VALUE_INT32, VALUE_NUMBER},
                                 {VALUE_NUMBER, VALUE_INT32},  {VALUE_INT64, VALUE_NUMBER},
                                 {VALUE_NUMBER, VALUE_INT64}};
    std::vector<std::string> parted;
    for (double a : RemainderEdges()) {
        for (double b : RemainderEdges()) {
            for (const auto& kind : kinds) {
                auto fits = [](double d, uint32_t k) {
                    return k == VALUE_NUMBER || (k == VALUE_INT32 ? WholeInt32(d) : WholeInt64(d));
                };
                if (!fits(a, kind[0]) || !fits(b, kind[1]))
                    continue;
                RValue left = OfKind(a, kind[0]), right = OfKind(b, kind[1]);
                m_self->AddValue("a", &left, 0);
                m_self->AddValue("b", &right, 0);
                const double x = RealOfKind(left), y = RealOfKind(right);
                const bool refused = std::fabs(y) < 1e-10;
                RValue result = Undefined();
                const std::string error = ScriptErrorOf([&] { result = Run(block); });
                const bool same = refused ? error == "DoMod :: Divide by zero"
                                          : error.empty() && result.Kind() == VALUE_NUMBER &&
                                                SameBits(result.val, std::fmod(x, y));
                if (!same) {
                    char text[160];
                    std::snprintf(text, sizeof text, "%.17g (kind %u) mod %.17g (kind %u): %.17g %s", a, kind[0], b,
                                  kind[1], result.val, error.c_str());
                    parted.push_back(text);
                }
                RValue_Free(&result);
            }
        }
    }
    EXPECT_EQ(parted, std::vector<std::string>{});
}

// A whole value holding a number or a bool converts as its real does (to a bool above 0.5, to an int32 truncated
// and wrapped), and a raw bool or real becomes a whole value of its kind, over the edge values.
TEST_F(ValueInstructions, NumbersAndBoolsConvertToAndFromWholeValues)
{
    const int32_t toBool = AddBlock("tsl_to_bool", "push.v self.a\nconv.v.b\nret.b");
    const int32_t toInt = AddBlock("tsl_to_int", "push.v self.a\nconv.v.i\nret.i");
    const int32_t toReal = AddBlock("tsl_to_real", "push.v self.a\nconv.v.d\nret.d");
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::string> parted;
    for (double d : {0.0, -0.0, 0.5, 0.5000000001, -0.6, 1.0, 2.7, -2.7, 2147483647.0, 2147483648.0, -2147483649.0,
                     4294967297.0, 1e20, -1e20, kInf, -kInf, kNaN}) {
        for (uint32_t kind : {VALUE_NUMBER, VALUE_BOOL}) {
            RValue a = Number(d);
            a.kind = kind;
            m_self->AddValue("a", &a, 0);
            RValue b = Run(toBool), i = Run(toInt), r = Run(toReal);
            const int32_t wrapped = int32_t(uint32_t(uint64_t(Math_TruncateToInt64(d))));
            if (b.Kind() != VALUE_BOOL || b.val != (d > 0.5 ? 1 : 0) || i.Kind() != VALUE_NUMBER || i.val != wrapped ||
                r.Kind() != VALUE_NUMBER || !SameBits(r.val, d))
                parted.push_back(std::to_string(d) + " of kind " + std::to_string(kind));
        }
    }
    EXPECT_EQ(parted, std::vector<std::string>{});
    struct Raw {
        const char* listing;
        uint32_t kind;
        double value;
    };
    const Raw raws[] = {{"push.b 0\nconv.b.v\nret.v", VALUE_BOOL, 0},
                        {"push.b 1\nconv.b.v\nret.v", VALUE_BOOL, 1},
                        {"push.b 256\nconv.b.v\nret.v", VALUE_BOOL, 1},
                        {"push.d -0\nconv.d.v\nret.v", VALUE_NUMBER, -0.0},
                        {"push.d 2.5\nconv.d.v\nret.v", VALUE_NUMBER, 2.5}};
    for (const Raw& raw : raws) {
        RValue result = RunListing(raw.listing);
        EXPECT_EQ(result.Kind(), raw.kind) << raw.listing;
        EXPECT_TRUE(SameBits(result.val, raw.value)) << raw.listing;
    }
}

// Writing past the end, element by element and then over a gap, shows only the length: the gap reads as the number
// 0 and the array's storage, however much larger, is never read as elements.
TEST_F(ValueInstructions, AnArrayWrittenPastItsEndShowsOnlyItsLength)
{
    RValue result = RunListing(R"(
        pushi 0
        pop.v.i local.i
    fill:
        push.v local.i
        push.i 1000
        set.i.v lt
        bf filled
        push.v local.i
        push.v local.i
        conv.v.i
        pop.v.v self.list[]
        push.v local.i
        pushi 1
        add.i.v
        pop.v.v local.i
        b fill
    filled:
        push.d 7
        conv.d.v
        push.i 1500
        pop.v.v self.list[]
        push.i 1200
        push.v self.list[]
        push.i 999
        push.v self.list[]
        add.v.v
        ret.v
    )");
    EXPECT_EQ(RValue_ToReal(&result), 999) << "the gap's 0 and the last element written in the loop";
    const RefArray* list = m_self->FindVarSlotByName("list")->arr;
    EXPECT_EQ(list->length, 1501);
    EXPECT_EQ(list->items[1500].val, 7);
}

} // namespace
