/*
 * Checks sorting by flag or by script comparator, and shuffling from the seeded generator. The
 * comparators below are native functions which SetUp registers under script names; two of them
 * work on the array that a test leaves in g_nested, so that pointer must be set before the sort
 * starts. Besides the sorted order the tests look at what remains when a comparator throws,
 * contradicts itself, sorts another array or resizes the one being sorted. Shuffles are compared
 * with a run of the same seed, so every draw before the comparison matters.
 */
#include "script/Array_Sort.h"

#include "core/Random.h"
#include "ArrayTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using arraytest::Show;

// Comparators of the tests: (a, b) -> a - b; the same descending, after sorting the nested array ascending
// through array_sort itself; and one that answers at random, contradicting itself.
RefArray* g_nested = nullptr;
// Seeded anew for each array length, so the contradictory answers are the same in every run.
std::mt19937 g_chaos;

// Negative puts the first argument before the second, positive after it.
void T_Ascending(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitReal(&result, RValue_ToReal(&args[0]) - RValue_ToReal(&args[1]));
}

void T_DescendingAfterNestedSort(RValue& result, ZZObjectBase* self, ZZObjectBase* other, int, RValue* args)
{
    RValue nested;
    RValue_InitUnset(&nested);
    nested.kind = VALUE_ARRAY;
    // Points to the record without taking a hold on it, so this local is not released; the test's
    // own array keeps the record alive.
    nested.arr = g_nested;
    int32_t sort = -1;
    int32_t ascending = -1;
    // Functions are called by index, so both names are looked up first.
    Function_Find("array_sort", &sort);
    Function_Find("t_ascending", &ascending);
    RValue comparator;
    // To the script a function is the number of its index, which is how array_sort receives its
    // comparator.
    RValue_InitReal(&comparator, ascending);
    RValue* pass[] = {&nested, &comparator};
    RValue ignored;
    RValue_InitUnset(&ignored);
    Function_CallByIndex(self, other, &ignored, 2, sort, pass);
    // Computed after the inner sort, so the arguments of the outer comparison have to outlast it.
    RValue_InitReal(&result, RValue_ToReal(&args[1]) - RValue_ToReal(&args[0]));
}

void T_Chaos(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // Gives -1, 0 or 1. The cast comes before the subtraction, because an unsigned 0 - 1 would
    // wrap around.
    RValue_InitReal(&result, int(g_chaos() % 3) - 1);
}

// Shrinks the nested array to nothing and grows it by one, on every comparison.
void T_Meddles(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Afterwards the record holds the single element -1, whatever it held before.
    Array_SetLength(g_nested, 0);
    RValue extra;
    RValue_InitReal(&extra, -1);
    Array_Push(g_nested, 1, &extra);
    RValue_InitReal(&result, RValue_ToReal(&args[0]) - RValue_ToReal(&args[1]));
}

class ArraySort : public ArrayTest {
protected:
    void SetUp() override
    {
        ArrayTest::SetUp();
        Function_Add("t_ascending", T_Ascending, 2, 0);
        Function_Add("t_nested", T_DescendingAfterNestedSort, 2, 0);
        Function_Add("t_chaos", T_Chaos, 2, 0);
        Function_Add("t_meddles", T_Meddles, 2, 0);
    }
    void TearDown() override
    {
        g_nested = nullptr;
        // The seeds set by the shuffle test are cleared again, so no other test starts from them.
        RandomState zero{};
        Random_SetState(&zero);
        ArrayTest::TearDown();
    }

    // Reads the number field directly, so it is meant for arrays of numbers. Equal sorted lists
    // mean the same values with the same repeats, in whatever order.
    static std::vector<double> Sorted(const RValue& array)
    {
        std::vector<double> numbers;
        for (int32_t i = 0; i < array.arr->length; ++i)
            numbers.push_back(array.arr->items[i].val);
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }
};

TEST_F(ArraySort, ByFlagOrComparator)
{
    const RValue* numbers = Nums({3, 1, 2.5, -4, 1});
    Call("array_sort", {numbers, Bool(true)});
    EXPECT_EQ(Show(*numbers), "[-4,1,1,2.5,3]");
    Call("array_sort", {numbers, Bool(false)});
    EXPECT_EQ(Show(*numbers), "[3,2.5,1,1,-4]");
    const RValue* words = ArrOf({Str("pear"), Str("apple"), Str("fig")});
    Call("array_sort", {words, Bool(true)});
    EXPECT_EQ(Show(*words), "[\"apple\",\"fig\",\"pear\"]");
    // Whole numbers are used on purpose, since their differences survive the conversion of the
    // answer to an integer.
    const RValue* integers = Nums({3, 1, 2, -4, 1});
    Call("array_sort", {integers, Fn("t_ascending")});
    EXPECT_EQ(Show(*integers), "[-4,1,1,2,3]");
    EXPECT_EQ(error, "");
    // 3 - 2.5 = 0.5 becomes 0, and the two keep their places although 3 is the larger.
    const RValue* close = Nums({3, 2.5});
    Call("array_sort", {close, Fn("t_ascending")});
    EXPECT_EQ(Show(*close), "[3,2.5]") << "an answer of 0.5 reads as the integer 0: equal";

    const RValue* frozen = Nums({2, 1});
    frozen->arr->flags |= ARRAY_IMMUTABLE;
    EXPECT_EQ(Run("array_sort", {frozen, Bool(true)}), "error: array_sort :: argument 0 cannot be an immutable array");
    EXPECT_EQ(Run("array_sort", {Nums({2, 1}), Str("up")}),
              "error: array_sort :: argument 1 is neither a method or a function");
}

TEST_F(ArraySort, AComparatorMaySortAnotherArrayItself)
{
    const RValue* outer = Nums({1, 5, 3, 4});
    const RValue* inner = Nums({9, 7, 8});
    g_nested = inner->arr;
    // The outer result is descending although the inner sort runs ascending during each
    // comparison, so the inner comparator does not replace the outer one.
    Call("array_sort", {outer, Fn("t_nested")});
    EXPECT_EQ(error, "");
    EXPECT_EQ(Show(*outer), "[5,4,3,1]");
    EXPECT_EQ(Show(*inner), "[7,8,9]");
}

TEST_F(ArraySort, AMisbehavingComparatorNeverCorruptsTheArray)
{
    const RValue* thrown = ArrOf({Str("c"), Str("a"), Str("b")});
    EXPECT_EQ(Run("array_sort", {thrown, Fn("t_throws")}), "error: callback failed");
    EXPECT_EQ(Show(*thrown), "[\"c\",\"a\",\"b\"]") << "left as it was";

    // Covers the empty array and lengths up to 40. Taking i modulo 7 repeats values from length 8
    // on, so a lost or doubled element would show in the comparison.
    for (int n = 0; n <= 40; ++n) {
        g_chaos.seed(uint32_t(n));
        std::vector<double> values;
        for (int i = 0; i < n; ++i)
            values.push_back(i % 7);
        const RValue* a = NumberArray(values);
        Call("array_sort", {a, Fn("t_chaos")});
        std::sort(values.begin(), values.end());
        EXPECT_EQ(Sorted(*a), values) << "a permutation of the values, length " << n;
    }

    const RValue* meddled = Nums({3, 1, 2});
    // The comparator empties and refills the very array being sorted, so the sort must not depend
    // on that storage while it compares.
    g_nested = meddled->arr;
    Call("array_sort", {meddled, Fn("t_meddles")});
    EXPECT_EQ(error, "");
    EXPECT_EQ(Show(*meddled), "[1,2,3]") << "the values the sort began with, sorted, over the comparator's change";
}

TEST_F(ArraySort, ShufflesFollowTheSeededGenerator)
{
    Random_SetSeed(42);
    const RValue* a = Nums({1, 2, 3, 4, 5, 6, 7, 8});
    // Returns a new array; the argument keeps its order, which the checks at the end of the test
    // use.
    const RValue& first = Call("array_shuffle", {a});
    Random_SetSeed(42);
    const RValue& again = Call("array_shuffle", {a});
    EXPECT_EQ(Show(first), Show(again));
    EXPECT_NE(Show(first), Show(*a));
    EXPECT_EQ(Sorted(first), Sorted(*a));

    // 8 x count swaps, each drawing its first position and then its second.
    Random_SetSeed(7);
    std::vector<double> expected = {10, 20, 30, 40, 50};
    for (int swap = 0; swap < 8 * 3; ++swap) {
        // Two statements keep the draws in a fixed order; as arguments of one call their order
        // would be unspecified.
        uint32_t i = Random_IntBelow(3);
        uint32_t j = Random_IntBelow(3);
        // Offset -2 with length -3 covers indexes 3, 2 and 1, so draws from 0 to 2 are moved up by
        // 1.
        std::swap(expected[1 + i], expected[1 + j]);
    }
    // Back to the same seed, so that the builtin makes the same 24 pairs of draws as the loop
    // above.
    Random_SetSeed(7);
    const RValue* b = Nums({10, 20, 30, 40, 50});
    EXPECT_EQ(Run("array_shuffle_ext", {b, Num(-2), Num(-3)}), "undefined");
    EXPECT_EQ(Show(*b), Show(*NumberArray(expected))) << "only the range 1..3 moves";

    // Indexes 4 and 3 hold 5 and 4; their order after the shuffle is left open, so they are
    // compared sorted.
    EXPECT_EQ(Sorted(Call("array_shuffle", {a, Num(4), Num(-2)})), (std::vector<double>{4, 5}));
    EXPECT_EQ(Run("array_shuffle", {a, Num(0), Num(-1)}), "[1]");
    EXPECT_EQ(Run("array_shuffle", {Nums({})}), "[]");
    ConsoleCapture quiet;
    // Offset 8 equals the length and lies outside the array, so the result is undefined and not an
    // empty array.
    EXPECT_EQ(Run("array_shuffle", {a, Num(8)}), "undefined");
}

} // namespace
