/*
 * Checks the builtins that treat arrays as sets, and the 64-bit key that each value is reduced to.
 * The key tests come first because the later ones rest on them: a key can be shared by different
 * values, and only real equality makes two values the same. The remaining tests pin down the order
 * of the results, the edit in place and the errors.
 */
#include "script/Array_Set.h"

#include "core/CRC32.h"
#include "ArrayTest.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using arraytest::Show;

class ArraySet : public ArrayTest {};

// Copies the bytes, because reading a double through a uint64_t pointer is undefined behaviour in
// C++.
uint64_t Bits(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

TEST_F(ArraySet, ValueKeys)
{
    EXPECT_EQ(RValue_HashKey(Str("abc")), CRC32_UpdateText("abc"));
    EXPECT_EQ(RValue_HashKey(Kind(VALUE_STRING)), 0u) << "a string without record";
    EXPECT_EQ(RValue_HashKey(Kind(VALUE_UNDEFINED)), 1u);
    // The int32 is widened with its sign, so -1 fills all 64 bits.
    EXPECT_EQ(RValue_HashKey(Int32(-1)), ~uint64_t(0));
    EXPECT_EQ(RValue_HashKey(Num(1.5)), Bits(1.5));
    // A bool has the key of the number it holds, so true and 1.0 share one.
    EXPECT_EQ(RValue_HashKey(Bool(true)), Bits(1.0));
    const RValue* a = Nums({});
    EXPECT_EQ(RValue_HashKey(a), uint64_t(reinterpret_cast<uintptr_t>(a->arr)));
    // An unset value has no key and raises a script error, so it cannot slip into a set unnoticed.
    EXPECT_EQ(ScriptErrorOf([&] { RValue_HashKey(Kind(VALUE_UNSET)); }), "HASH argument is unset");
}

TEST_F(ArraySet, UniqueKeepsTheFirstOfEachValueInWalkOrder)
{
    EXPECT_EQ(Run("array_unique", {ArrOf({Num(1), Num(1.0), Str("1")})}), "[1,\"1\"]");
    EXPECT_EQ(Run("array_unique", {ArrOf({Int32(1), Num(1), Bool(true), Kind(VALUE_INT64, 1)})}), "[i1,1,L1]")
        << "a bool is the number it holds; int32, number and int64 stay apart";
    EXPECT_EQ(Run("array_unique", {ArrOf({Str("b"), Str("a"), Str("b"), Kind(VALUE_UNDEFINED)})}),
              "[\"b\",\"a\",undefined]");
    // The same record twice and a second array with equal content: the repeat is dropped, the
    // separate one stays.
    const RValue* inner = Nums({1});
    EXPECT_EQ(Run("array_unique", {ArrOf({inner, inner, Nums({1})})}), "[[1],[1]]") << "arrays by record";
    // Indexes 4 down to 1 hold 2, 3, 1, 2, so the first meeting with each value gives [2,3,1].
    EXPECT_EQ(Run("array_unique", {Nums({1, 2, 1, 3, 2}), Num(-1), Num(-4)}), "[2,3,1]");
    EXPECT_EQ(Run("array_unique", {Nums({1}), Num(1)}), "[]");
    EXPECT_EQ(Run("array_unique", {ArrOf({Num(1), Kind(VALUE_UNSET)})}), "error: HASH argument is unset");
}

// Keys alone would merge them: these two texts have the same CRC-32, and undefined shares its key with the
// int32 1. Values are the same only when they are really equal.
TEST_F(ArraySet, ValuesWhoseKeysCollideStayApartUnlikeKeyOnlyIdentity)
{
    const RValue* plumless = Str("plumless");
    const RValue* buckeroo = Str("buckeroo");
    // Confirms the collision itself; without it the checks below would pass without testing
    // anything.
    ASSERT_EQ(RValue_HashKey(plumless), RValue_HashKey(buckeroo));
    EXPECT_EQ(Run("array_unique", {ArrOf({plumless, buckeroo, Str("plumless")})}), "[\"plumless\",\"buckeroo\"]");
    EXPECT_EQ(Run("array_union", {ArrOf({Kind(VALUE_UNDEFINED)}), ArrOf({Int32(1)})}), "[undefined,i1]");
    EXPECT_EQ(Run("array_intersection", {ArrOf({plumless}), ArrOf({buckeroo})}), "[]");
}

TEST_F(ArraySet, UniqueExtWritesTheDistinctValuesInPlace)
{
    // x, y, z and w go to indexes 0 to 3, and the return value tells the caller how many leading
    // entries count. Indexes 4 and 5 keep their old y and w.
    const RValue* a = ArrOf({Str("x"), Str("y"), Str("x"), Str("z"), Str("y"), Str("w")});
    EXPECT_EQ(Run("array_unique_ext", {a}), "4");
    EXPECT_EQ(Show(*a), "[\"x\",\"y\",\"z\",\"w\",\"y\",\"w\"]") << "the rest and the length unchanged";
    // The walk meets 2, 2, 1, 1 from index 4 down and writes 2 to index 4 and 1 to index 3. The 5
    // at index 0 is outside the range.
    const RValue* b = Nums({5, 1, 1, 2, 2});
    EXPECT_EQ(Run("array_unique_ext", {b, Num(-1), Num(-4)}), "2");
    EXPECT_EQ(Show(*b), "[5,1,1,1,2]") << "from the start backwards";
    const RValue* frozen = Nums({1});
    frozen->arr->flags |= ARRAY_IMMUTABLE;
    EXPECT_EQ(Run("array_unique_ext", {frozen}), "error: array_unique_ext :: argument 0 cannot be an immutable array");
}

TEST_F(ArraySet, UnionAndIntersection)
{
    // Values appear in the order they are first met across the arguments: 3 and 1, then 2, then 4.
    EXPECT_EQ(Run("array_union", {Nums({3, 1, 3}), Nums({2, 1}), Nums({4, 2})}), "[3,1,2,4]");
    EXPECT_EQ(Run("array_union", {Nums({}), Nums({})}), "[]");
    // The 2 is repeated in the first array but appears once in the result, and 1, 4, 5 and 9 are
    // each missing from some argument.
    EXPECT_EQ(Run("array_intersection", {Nums({1, 2, 2, 3, 4}), Nums({2, 3, 5, 2}), Nums({3, 2, 9})}), "[2,3]");
    EXPECT_EQ(Run("array_intersection", {Nums({4, 3, 2, 1}), Nums({1, 2, 3, 4})}), "[4,3,2,1]") << "first's order";
    EXPECT_EQ(Run("array_intersection", {Nums({1, 2}), Nums({1, 2}), Nums({2})}), "[2]");
    EXPECT_EQ(Run("array_intersection", {Nums({1, 2}), Nums({1, 1}), Nums({2})}), "[]")
        << "a value must be in every argument, however often it repeats in one";
    EXPECT_EQ(Run("array_intersection", {Nums({1, 1, 1}), Nums({1})}), "[1]");

    EXPECT_EQ(Run("array_union", {Nums({1})}), "error: array_union :: needs at least 2 arguments to operate on");
    EXPECT_EQ(Run("array_intersection", {Nums({1})}),
              "error: array_intersection :: needs at least 2 arguments to operate on");
    EXPECT_EQ(Run("array_union", {Nums({1}), Str("a")}), "error: array_union :: argument 1 is not an array");
}

} // namespace
