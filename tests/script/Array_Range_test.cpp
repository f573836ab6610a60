/*
 * Checks the array builtins that walk a range given by an optional offset and length, with or
 * without a script callback. The test callbacks log their arguments in arraytest::g_calls, and
 * Calls prints that log, so a test can verify which elements were visited and in what order, not
 * just the result. The log is shared by the calls of a test and has to be cleared between them
 * when a call is to be checked alone. The later tests cover callbacks that resize or throw,
 * searches with the maths epsilon, copying, joining and reversing.
 */
#include "script/Array_Range.h"

#include "ArrayTest.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using arraytest::Show;

class ArrayRange : public ArrayTest {};

// Compared exactly, so it must not be used as a real offset or length in the table. NAN differs
// from it and is therefore passed on.
constexpr double kAbsent = -12345; // the argument is not passed

TEST_F(ArrayRange, OffsetAndLengthChooseTheWalk)
{
    struct Case {
        int length;
        double offset;
        double count;
        const char* visits; // the indexes the callback sees, in order; "warn" for the bounds warning
    };
    // A negative offset counts from the end and a negative length walks down: on three elements,
    // -1 and -2 visit 2 and 1. Fractions are cut off, so 1.7 and 2.9 mean 1 and 2, and NAN counts
    // as 0. A length that is too large ends at the array's edge, but an offset outside the array
    // warns. An empty array accepts offset 0 silently.
    const Case cases[] = {
        {3, 0, 0, ""},
        {3, -1, -2, "2,1,"},
        {3, 2, -3, "2,1,0,"},
        {3, 3, kAbsent, "warn"},
        {3, -3, kAbsent, "0,1,2,"},
        {3, -4, kAbsent, "warn"},
        {0, 0, kAbsent, ""},
        {0, 1, kAbsent, "warn"},
        {5, 1, 2, "1,2,"},
        {5, 1, 10, "1,2,3,4,"},
        {5, 4, -10, "4,3,2,1,0,"},
        {5, 1.7, 2.9, "1,2,"},
        {5, NAN, 2, "0,1,"},
        {5, 2, NAN, ""},
        {5, -INFINITY, kAbsent, "warn"},
    };
    for (const Case& c : cases) {
        std::vector<double> items;
        for (int i = 0; i < c.length; ++i)
            items.push_back(i * 10);
        std::vector<const RValue*> args = {NumberArray(items), Fn("t_twice")};
        // Arguments are positional, so a row may leave out the length alone but could not give a
        // length without an offset.
        if (c.offset != kAbsent)
            args.push_back(Num(c.offset));
        if (c.count != kAbsent)
            args.push_back(Num(c.count));
        // Without this the visits of the former rows would be counted again.
        arraytest::g_calls.clear();
        ConsoleCapture console;
        CallWith("array_foreach", args);
        std::string visits;
        // Cuts the index out of a logged call: in "(20,1)" the comma is at 3 and the size is 6, so
        // 6 - 3 - 2 = 1 character after the comma is taken, the "1".
        for (const std::string& call : arraytest::g_calls)
            visits += call.substr(call.find(',') + 1, call.size() - call.find(',') - 2) + ",";
        // The warning spells the name array_for_each, while the builtin is called as
        // array_foreach.
        bool warned = console.Text().find("array_for_each :: index is not within the array bounds.\n") !=
                      std::string::npos;
        EXPECT_EQ(warned ? "warn" : visits, c.visits) << c.length << " " << c.offset << " " << c.count;
        EXPECT_EQ(error, "");
    }
}

TEST_F(ArrayRange, WarningsBecomeErrorsWhenAsked)
{
    // With this switch the warning text arrives as the script error, its line break included.
    Error_SetErrorOnWarning(true);
    EXPECT_EQ(Run("array_filter", {Nums({1, 2}), Fn("t_even"), Num(2)}),
              "error: array_filter :: index is not within the array bounds.\n");
}

TEST_F(ArrayRange, CallbacksGetCopiesWithTheirIndexesAndBuildResultsInWalkOrder)
{
    // The walk starts at index 2 and goes down, and the new array is filled in the order of the
    // calls: 30, 20, 10 give [60,40,20]. The callback still receives the real index of each
    // element.
    EXPECT_EQ(Run("array_map", {Nums({10, 20, 30}), Fn("t_twice"), Num(2), Num(-3)}), "[60,40,20]");
    EXPECT_EQ(Calls(), "(30,2)(20,1)(10,0)");

    struct Case {
        const char* name;
        std::vector<double> array;
        // Empty, one or two numbers; they are appended to the arguments as they are.
        std::vector<double> range; // offset, length when given
        const char* result;
        const char* calls;
    };
    // The walk stops as soon as the answer is known: array_all over 2, 3, 4 never asks about the
    // 4. array_copy_while logs the 5 that ended it, though that value is not copied. On an empty
    // array array_any is false and array_all is true. Walking backwards, array_find_index still
    // returns the position in the array, 2, and not the number of steps.
    const Case cases[] = {
        {"array_any", {}, {}, "false", ""},
        {"array_all", {}, {}, "true", ""},
        {"array_find_index", {}, {}, "-1", ""},
        {"array_all", {2, 3, 4}, {}, "false", "(2,0)(3,1)"},
        {"array_any", {1, 2, 3}, {}, "true", "(1,0)(2,1)"},
        {"array_any", {1, 3}, {}, "false", "(1,0)(3,1)"},
        {"array_find_index", {1, 3, 4, 6}, {}, "2", "(1,0)(3,1)(4,2)"},
        {"array_find_index", {2, 3, 4}, {-1, -2}, "2", "(4,2)"},
        {"array_filter", {1, 2, 3, 4}, {3, -4}, "[4,2]", "(4,3)(3,2)(2,1)(1,0)"},
        {"array_copy_while", {2, 4, 5, 6}, {}, "[2,4]", "(2,0)(4,1)(5,2)"},
        {"array_foreach", {7}, {}, "undefined", "(7,0)"},
        {"array_map", {}, {}, "[]", ""},
        {"array_filter", {1, 2}, {5}, "[]", ""},
    };
    for (const Case& c : cases) {
        arraytest::g_calls.clear();
        // The mapping and visiting builtins get the callback that computes a value, the others the
        // one that answers whether an element qualifies.
        const char* callback = std::string(c.name) == "array_map" || std::string(c.name) == "array_foreach"
                                   ? "t_twice"
                                   : "t_even";
        std::vector<const RValue*> args = {NumberArray(c.array), Fn(callback)};
        for (double n : c.range)
            args.push_back(Num(n));
        // The last row has an offset past the end; its warning is kept off the console here, and
        // the empty result is what counts.
        ConsoleCapture quiet;
        EXPECT_EQ(Show(CallWith(c.name, args)), c.result) << c.name;
        EXPECT_EQ(Calls(), c.calls) << c.name;
    }
    // array_map reports a missing callback by the number of arguments, while array_any below
    // reports it like a callback of the wrong type.
    Call("array_map", {Nums({1})});
    EXPECT_EQ(error, "array_map : requires at least 2 arguments");
    Call("array_all", {Nums({1}), Num(-7)});
    EXPECT_EQ(error, "array_all :: argument 1 is neither a method or a function");
    Call("array_any", {Nums({1})});
    EXPECT_EQ(error, "array_any :: argument 1 is neither a method or a function") << "a missing argument";
}

TEST_F(ArrayRange, InPlaceWalkersRewriteTheRecordEveryHolderSees)
{
    const RValue* a = Nums({1, 2, 3, 4, 5, 6});
    // A second holder of the same record. Every check below reads through it, so an edit that went
    // into a private copy would be noticed.
    RValue shared;
    RValue_Copy(&shared, a);
    // Indexes 1 to 4 hold 2, 3, 4, 5. The kept 2 and 4 are written to indexes 1 and 2, and the
    // return value is the number kept.
    EXPECT_EQ(Show(Call("array_filter_ext", {a, Fn("t_even"), Num(1), Num(4)})), "2");
    EXPECT_EQ(Show(shared), "[1,2,4,4,5,6]") << "kept values from the start, the rest and the length unchanged";
    // From index 5 down the values are 6, 5, 4, 4, 2, 1. The four even ones are written to indexes
    // 5, 4, 3 and 2, in that order.
    EXPECT_EQ(Show(Call("array_filter_ext", {a, Fn("t_even"), Num(-1), Num(-6)})), "4");
    EXPECT_EQ(Show(shared), "[1,2,2,4,4,6]") << "backwards from the end";
    EXPECT_EQ(Show(Call("array_map_ext", {a, Fn("t_twice"), Num(4)})), "2");
    EXPECT_EQ(Show(shared), "[1,2,2,4,8,12]");
    // RValue is released by hand here, which gives back the hold that RValue_Copy took.
    RValue_Free(&shared);

    const RValue* immutable = Nums({1});
    immutable->arr->flags |= ARRAY_IMMUTABLE;
    Call("array_map_ext", {immutable, Fn("t_twice")});
    EXPECT_EQ(error, "array_map_ext :: argument 0 cannot be an immutable array");
}

TEST_F(ArrayRange, ReduceFoldsFromTheInitialValueOrTheFirstElement)
{
    // Without an initial value element 0 becomes the accumulator and the calls start at index 1.
    // Each logged call shows accumulator, element and index.
    EXPECT_EQ(Run("array_reduce", {Nums({1, 2, 3}), Fn("t_sum")}), "6");
    EXPECT_EQ(Calls(), "(1,2,1)(3,3,2)");
    arraytest::g_calls.clear();
    // From 100, index 2 adds 3 and index 1 adds 2, so the result is 105.
    EXPECT_EQ(Run("array_reduce", {Nums({1, 2, 3}), Fn("t_sum"), Num(100), Num(2), Num(-2)}), "105");
    EXPECT_EQ(Calls(), "(100,3,2)(103,2,1)");
    arraytest::g_calls.clear();
    EXPECT_EQ(Run("array_reduce", {Nums({}), Fn("t_sum"), Num(5)}), "5");
    EXPECT_EQ(Run("array_reduce", {Nums({8}), Fn("t_sum")}), "8");
    EXPECT_EQ(Run("array_reduce", {Nums({1}), Fn("t_keep"), Kind(VALUE_UNDEFINED)}), "1")
        << "an undefined initial value is still the start";
    // The log was last cleared before the empty and the single-element reductions, so this one
    // entry also proves that neither of them called the callback.
    EXPECT_EQ(Calls(), "(undefined,1,0)");
    EXPECT_EQ(Run("array_reduce", {Nums({}), Fn("t_sum")}),
              "error: array_reduce :: called with both empty array and no initial value");

    Console_SetDebugOutputLog(nullptr);
    ConsoleCapture console;
    // Offset 4 lies outside one element. The reduction then gives undefined and does not fall back
    // to the initial value.
    EXPECT_EQ(Run("array_reduce", {Nums({1}), Fn("t_sum"), Num(0), Num(4)}), "undefined");
    EXPECT_EQ(console.Text(), "array_reduce :: index is not within the array bounds.\n") << "no warning prefix";
    // Undoes the change to the console's debug log made above.
    Console_Reset();
}

TEST_F(ArrayRange, CreateExtCallsTheFunctionWithEachIndex)
{
    EXPECT_EQ(Run("array_create_ext", {Num(3), Fn("t_tens")}), "[0,10,20]");
    EXPECT_EQ(Calls(), "(0)(1)(2)");
    EXPECT_EQ(Run("array_create_ext", {Num(-2), Fn("t_tens")}), "[]");
    // Both arguments are wrong, and the message is about the second one.
    EXPECT_EQ(Run("array_create_ext", {Str("x"), Str("y")}),
              "error: array_create_ext :: argument 1 is neither a method or a function")
        << "the function is read first";
}

TEST_F(ArrayRange, CallbacksThatResizeTheArrayNeverLeaveTheWalkPointingIntoOldStorage)
{
    const RValue* a = Nums({1, 2, 3});
    // The callback has no access to the array through its arguments, so the record it is to resize
    // is handed over in a global, which must be set before the call.
    arraytest::g_target = a->arr;
    EXPECT_EQ(Run("array_filter", {a, Fn("t_grow")}), "[1,2,3]") << "the count of calls is fixed at the start";
    // One 99 for each of the three calls. Had the walk followed the growing length, it would have
    // visited the added elements and grown the array further.
    EXPECT_EQ(Show(*a), "[1,2,3,99,99,99]");

    const RValue* b = Nums({1, 2, 3});
    arraytest::g_target = b->arr;
    arraytest::g_calls.clear();
    EXPECT_EQ(Run("array_map", {b, Fn("t_empty")}), "[true,true,true]");
    // The first call empties the array. The two remaining calls still happen, and the result still
    // has three entries.
    EXPECT_EQ(Calls(), "(1,0)(undefined,1)(undefined,2)") << "removed elements read as undefined";
}

TEST_F(ArrayRange, ABoundMethodRunsWithItsSelfAndAThrowingCallbackEndsTheWalk)
{
    ZZObjectBase* s = NewStruct();
    RValueLocal bound;
    RValue_NewMethod(&bound.v, fake::Script_Vec2Method, s);
    // Cleared first, so the self and argument count read below must come from this call. The count
    // of 2 is the element and its index.
    fake::g_seen = {};
    Call("array_foreach", {Nums({5}), &bound.v});
    EXPECT_EQ(fake::g_seen.self, s);
    EXPECT_EQ(fake::g_seen.argc, 2);

    EXPECT_EQ(Run("array_map", {Nums({1, 2}), Fn("t_throws")}), "error: callback failed");
}

TEST_F(ArrayRange, SearchesCompareWithTheMathsEpsilon)
{
    const RValue* a = Nums({1, 2, 3, 2});
    // The default tolerance lets 2.000001 count as 2 but not 2.1. An offset of 1 skips the only 1,
    // and a search from the end finds the 2 at index 3 before the one at index 1.
    EXPECT_EQ(Run("array_contains", {a, Num(2.000001)}), "true");
    EXPECT_EQ(Run("array_contains", {a, Num(2.1)}), "false");
    EXPECT_EQ(Run("array_contains", {a, Num(1), Num(1)}), "false");
    EXPECT_EQ(Run("array_get_index", {a, Num(2)}), "1");
    EXPECT_EQ(Run("array_get_index", {a, Num(2), Num(-1), Num(-4)}), "3");
    EXPECT_EQ(Run("array_get_index", {a, Str("2")}), "1") << "a text that reads as the number";
    EXPECT_EQ(Run("array_get_index", {a, Num(9)}), "-1");
    // Applies to the rest of the test too. The tables below hold whole numbers, at least 1 apart,
    // so a tolerance of 0.2 does not change their answers.
    g_MathEpsilon = 0.2;
    EXPECT_EQ(Run("array_contains", {a, Num(2.1)}), "true");

    struct Case {
        const RValue* array;
        const RValue* values;
        bool all;
        const char* result;
    };
    // With the flag true every wanted value has to occur, so two 1s do not make up for a missing
    // 2; with false one match is enough. An empty list of wanted values is true in both modes,
    // even against an empty array.
    const Case cases[] = {
        {Nums({1, 1, 3}), Nums({1, 2}), true, "false"},
        {Nums({3, 2, 1}), Nums({1, 2}), true, "true"},
        {Nums({1, 1, 3}), Nums({9, 3}), false, "true"},
        {Nums({1, 1, 3}), Nums({9, 8}), false, "false"},
        {Nums({}), Nums({}), false, "true"},
        {Nums({4}), Nums({}), true, "true"},
        {Nums({}), Nums({1}), true, "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run("array_contains_ext", {c.array, c.values, Bool(c.all)}), c.result)
            << Show(*c.array) << Show(*c.values) << c.all;
    // The range limits the searched array: from index 1 on there is no 1 left.
    EXPECT_EQ(Run("array_contains_ext", {Nums({1, 2, 3}), Nums({1}), Bool(false), Num(1)}), "false");
}

TEST_F(ArrayRange, CopyWritesFromTheHighestIndexAndGrowsTheDestination)
{
    struct Case {
        std::vector<double> dest;
        double destIndex;
        std::vector<double> source;
        double offset;
        double length;
        const char* result;
    };
    // Destination -1 on three elements is index 2, so 7 replaces the 3 and 8 extends the array.
    // Destination -9 stops at 0, and 5 pads with zeros. Source offsets are also clamped and do not
    // warn: 5 on two elements reads the last one, -5 the first. A negative length reads backwards,
    // which turns 7, 8, 9 from index 2 into 9, 8.
    const Case cases[] = {
        {{1, 2, 3}, -1, {7, 8}, 0, 2, "[1,2,7,8]"},
        {{1, 2, 3}, 5, {7, 8}, 0, 2, "[1,2,3,0,0,7,8]"},
        {{1, 2, 3}, -9, {7, 8, 9}, 2, -2, "[9,8,3]"},
        {{1, 2, 3}, 0, {7, 8}, 5, 1, "[8,2,3]"},
        {{1, 2, 3}, 0, {7, 8}, -5, 1, "[7,2,3]"},
        {{1, 2, 3}, 0, {}, 0, 0, "[1,2,3]"},
    };
    for (const Case& c : cases) {
        const RValue* dest = NumberArray(c.dest);
        Call("array_copy", {dest, Num(c.destIndex), NumberArray(c.source), Num(c.offset), Num(c.length)});
        EXPECT_EQ(error, "");
        EXPECT_EQ(Show(*dest), c.result) << c.destIndex << " " << c.offset << " " << c.length;
    }
    EXPECT_EQ(Run("array_copy", {Nums({1}), Num(0), Nums({2}), Num(0)}), "error: array_copy :: takes 5 arguments");
}

// Copying element by element from the highest index would read elements already overwritten when the ranges
// overlap; the copy moves the range as it was.
TEST_F(ArrayRange, CopyWithinOneArrayMovesTheRangeAsItWasNotElementByElement)
{
    struct Case {
        double destIndex;
        double offset;
        double length;
        const char* result;
    };
    // The first two rows overlap in opposite directions, so no single direction of
    // element-by-element copying would be right for both. The third lengthens the array from 4 to
    // 6 while it is also the source.
    const Case cases[] = {
        {1, 0, 3, "[1,1,2,3]"},
        {0, 1, 3, "[2,3,4,4]"},
        {2, 0, 4, "[1,2,1,2,3,4]"},
    };
    for (const Case& c : cases) {
        const RValue* a = Nums({1, 2, 3, 4});
        Call("array_copy", {a, Num(c.destIndex), a, Num(c.offset), Num(c.length)});
        EXPECT_EQ(Show(*a), c.result) << c.destIndex << " " << c.offset << " " << c.length;
    }
}

TEST_F(ArrayRange, ConcatAndReverse)
{
    // Only the arguments themselves are opened up; the nested [2] stays an array inside the
    // result.
    EXPECT_EQ(Run("array_concat", {Nums({1}), Nums({}), ArrOf({Str("a"), Nums({2})})}), "[1,\"a\",[2]]");
    EXPECT_EQ(Run("array_concat", {Nums({1})}), "error: array_concat :: needs at least 2 arguments to operate on");
    const RValue& failed = Call("array_concat", {Nums({1}), Num(2)});
    EXPECT_EQ(error, "array_concat :: argument 1 is not an array");
    EXPECT_EQ(Show(failed), "[]") << "the result stays the empty array";

    const RValue* a = Nums({1, 2, 3, 4, 5});
    // array_reverse returns a new array and leaves its argument as it was, which the next calls
    // rely on.
    EXPECT_EQ(Run("array_reverse", {a}), "[5,4,3,2,1]");
    EXPECT_EQ(Run("array_reverse", {a, Num(1), Num(3)}), "[4,3,2]");
    // Going down from index 3 the walk meets 4, 3, 2, and reversing that walk gives [2,3,4].
    EXPECT_EQ(Run("array_reverse", {a, Num(3), Num(-3)}), "[2,3,4]");
    // The _ext form edits the array and returns the number of elements in the range. Indexes 1 to
    // 4 are mirrored first, then indexes 0 to 2 of that result, where 1, 5, 4 become 4, 5, 1.
    EXPECT_EQ(Run("array_reverse_ext", {a, Num(-1), Num(-4)}), "4");
    EXPECT_EQ(Show(*a), "[1,5,4,3,2]");
    EXPECT_EQ(Run("array_reverse_ext", {a, Num(0), Num(3)}), "3");
    EXPECT_EQ(Show(*a), "[4,5,1,3,2]");
}

} // namespace
