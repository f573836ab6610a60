/*
 * Drives the array builtins by their script names and compares text: the returned value, the
 * argument array after the call, or the error message. The call helpers build script values, run
 * the builtin and leave any script error in the fixture's error string, which Run folds into its
 * text as "error: ...". Tables of cases hold the arguments together with the expected text. Tests
 * of builtins that edit in place keep the pointer to their argument and show it after the call,
 * because the return value alone would not reveal the edit. Several tests reuse one array across
 * calls, so their steps must stay in order.
 */
#include "script/Array_Builtins.h"

#include "ArrayTest.h"
#include "script/Function_Math.h"

#include <gtest/gtest.h>

namespace {

using arraytest::Show;

class ArrayBuiltins : public ArrayTest {};

TEST_F(ArrayBuiltins, InsertCountsNegativeIndexesFromTheEnd)
{
    struct Case {
        double index;
        std::vector<double> values;
        const char* result;
    };
    // On the three elements [1,2,3] index -1 means position 3 - 1 = 2, so 9 lands before the 3 and
    // not after it. Index -10 stops at 0 instead of failing. Index 3 equals the length and
    // appends, and index 5 first fills positions 3 and 4 with 0.
    const Case cases[] = {
        {-1, {9}, "[1,2,9,3]"},
        {-10, {9}, "[9,1,2,3]"},
        {0, {8, 9}, "[8,9,1,2,3]"},
        {1, {8, 9}, "[1,8,9,2,3]"},
        {3, {9}, "[1,2,3,9]"},
        {5, {9}, "[1,2,3,0,0,9]"},
    };
    for (const Case& c : cases) {
        const RValue* a = Nums({1, 2, 3});
        std::vector<const RValue*> args = {a, Num(c.index)};
        for (double v : c.values)
            args.push_back(Num(v));
        // All values go in with one call after the array and the index, so {8, 9} keeps its order
        // at the insertion point.
        CallWith("array_insert", args);
        EXPECT_EQ(error, "");
        EXPECT_EQ(Show(*a), c.result) << c.index;
    }
    EXPECT_EQ(Run("array_insert", {Nums({1}), Num(0)}), "error: array_insert :: takes at least 3 arguments.");
    // Values that would lie past the largest array: the error, and the array as it was.
    for (double index : {2147483647.0, 2147483646.0}) {
        // A fresh array for each index, so the second round cannot pass or fail because of what
        // the first one did.
        const RValue* a = Nums({1, 2, 3});
        // Two values at 2147483646 would need 2147483648 elements, one more than an int32 length
        // can count. The message names the requested index, not the end of the range. The cast to
        // int64_t matters because std::to_string on a double would print decimals.
        EXPECT_EQ(Run("array_insert", {a, Num(index), Num(8), Num(9)}),
                  "error: array_insert :: variable Index [" + std::to_string(int64_t(index)) + "] out of range [3]");
        EXPECT_EQ(Show(*a), "[1,2,3]") << index;
    }

    // With the growable flag set, one insertion into 10 elements needs 11 slots but reserves 10 +
    // 5 = 15. The flag has to be set before the insertion for this growth to apply.
    const RValue* grown = Nums({});
    grown->arr->flags |= ARRAY_GROWABLE;
    Array_SetLength(grown->arr, 10);
    Call("array_insert", {grown, Num(0), Num(1)});
    EXPECT_EQ(grown->arr->capacity, 15) << "a growable array grows by half";
}

TEST_F(ArrayBuiltins, DeleteTakesTheRangeEndingAtANegativeCount)
{
    struct Case {
        std::vector<double> array;
        double index;
        double number;
        const char* result; // "warn" for the bounds warning
    };
    // A negative count removes backwards and includes the index itself: index 3 with -2 drops
    // positions 3 and 2 and leaves [0,1,4]. Counts that reach past either end are cut there, so
    // 100 from the front and -100 from the back both empty the array. The index is stricter: 5 and
    // -6 on five elements warn, and so does 0 on an empty array.
    const Case cases[] = {
        {{0, 1, 2, 3, 4}, 3, -2, "[0,1,4]"},
        {{0, 1, 2, 3, 4}, 1, 2, "[0,3,4]"},
        {{0, 1, 2, 3, 4}, -1, 1, "[0,1,2,3]"},
        {{0, 1, 2, 3, 4}, 0, 100, "[]"},
        {{0, 1, 2, 3, 4}, 4, -100, "[]"},
        {{0, 1, 2, 3, 4}, 2, 0, "[0,1,2,3,4]"},
        {{0, 1, 2, 3, 4}, 5, 1, "warn"},
        {{0, 1, 2, 3, 4}, -6, 1, "warn"},
        {{}, 0, 1, "warn"},
    };
    for (const Case& c : cases) {
        const RValue* a = NumberArray(c.array);
        // Read before the call, since the check below is that removing elements shortens the
        // length but leaves the allocated storage alone.
        int32_t capacity = a->arr->capacity;
        // Each row has its own capture, so a warning printed by one row is not counted for the
        // next.
        ConsoleCapture console;
        Call("array_delete", {a, Num(c.index), Num(c.number)});
        // A bad index is reported on the console and is not a script error, so it has to be
        // searched for in the captured text.
        bool warned = console.Text().find("array_delete :: index is not within the array bounds.\n") !=
                      std::string::npos;
        EXPECT_EQ(warned ? "warn" : Show(*a), c.result) << c.index << " " << c.number;
        EXPECT_EQ(a->arr->capacity, capacity) << "the storage stays";
    }
    EXPECT_EQ(Run("array_delete", {Nums({1}), Num(0)}), "error: array_delete :: takes 3 arguments.");
}

// The steps build on one array: after the push it holds three elements, and each pop or shift
// takes one until it is empty. Taking from an empty array then gives undefined and no error.
TEST_F(ArrayBuiltins, PushPopShift)
{
    const RValue* a = Nums({1});
    Call("array_push", {a, Str("x"), Str("y")});
    EXPECT_EQ(Show(*a), "[1,\"x\",\"y\"]");
    // Nums does not have to set this flag: what matters is that an array is growable once
    // something has been pushed to it.
    EXPECT_TRUE(a->arr->flags & ARRAY_GROWABLE);
    EXPECT_EQ(Run("array_pop", {a}), "\"y\"");
    EXPECT_EQ(Run("array_shift", {a}), "1");
    EXPECT_EQ(Show(*a), "[\"x\"]");
    EXPECT_EQ(Run("array_shift", {a}), "\"x\"");
    EXPECT_EQ(Run("array_pop", {a}), "undefined");
    EXPECT_EQ(Run("array_shift", {a}), "undefined");
    EXPECT_EQ(Run("array_push", {Num(1), Num(2)}), "error: array_push :: argument 0 is not an array");
}

TEST_F(ArrayBuiltins, EditorsChangeTheSharedRecordEvenUnderCopyOnWrite)
{
    // Reference counting and an owner are set up before the array is made, so that it is created
    // under owner 1 while two locals hold the same record.
    Array_SetRefCounting(true);
    Array_SetCurrentOwner(1);
    RValueLocal first;
    Call("array_create", {Num(2)});
    RValue_Copy(&first.v, &Call("array_create", {Num(2)}));
    RValueLocal second(&first.v);
    // The edits now come from a different owner than the one the array was created under, the
    // situation in which copy on write could split the record.
    Array_SetCurrentOwner(2);
    Call("array_push", {&first.v, Num(5)});
    Call("array_insert", {&first.v, Num(0), Num(4)});
    Call("array_set_2D", {&first.v, Num(1), Num(0), Num(3)});
    // Equal record pointers prove that no copy was made. The contents follow from [0,0]: the push
    // gives [0,0,5], the insertion [4,0,0,5], and the 2D write replaces element 1 with the row
    // [3].
    EXPECT_EQ(first.v.arr, second.v.arr);
    EXPECT_EQ(Show(second.v), "[4,[3],0,5]");
    EXPECT_EQ(Array_GetCurrentOwner(), 2) << "the caller's owner comes back";

    // 2 to the power 40 does not fit in 32 bits, so the owner must travel through the builtin as a
    // full int64.
    Call("@@array_set_owner@@", {Kind(VALUE_INT64, int64_t(1) << 40)});
    EXPECT_EQ(Array_GetCurrentOwner(), int64_t(1) << 40);
}

TEST_F(ArrayBuiltins, CreateAndMeasure)
{
    EXPECT_EQ(Run("array_create", {Num(3)}), "[0,0,0]");
    const RValue* s = Str("shared");
    const RValue& two = Call("array_create", {Num(2), s});
    EXPECT_EQ(Show(two), "[\"shared\",\"shared\"]");
    // Both slots point to the record of the argument string, so filling an array shares the text
    // and does not duplicate it.
    EXPECT_EQ(two.arr->items[0].str, s->str);
    EXPECT_EQ(two.arr->items[1].str, s->str);
    EXPECT_EQ(Run("array_create", {Num(-1), s}), "[]");

    // Holds an array and a plain number, so the 2D queries below meet both a real row and an entry
    // that is none.
    const RValue* nested = ArrOf({Nums({1, 2}), Num(3)});
    struct Case {
        const char* name;
        std::vector<const RValue*> args;
        const char* result;
    };
    // Length queries answer 0 where there is nothing to measure: a string, the number at index 1,
    // or the rows 5 and -1 that do not exist. The accessors and array_equals raise an error for an
    // argument that is not an array. array_equals compares nested arrays by content, as the two
    // separately built [1,[2]] show.
    const Case cases[] = {
        {"array_length", {nested}, "2"},
        {"array_length_1d", {Str("abc")}, "0"},
        {"array_length_2d", {nested, Num(0)}, "2"},
        {"array_length_2d", {nested, Num(1)}, "0"},
        {"array_length_2d", {nested, Num(5)}, "0"},
        {"array_length_2d", {nested, Num(-1)}, "0"},
        {"array_height_2d", {nested}, "2"},
        {"array_height_2d", {nested, Num(1)}, "0"},
        {"array_first", {nested}, "[1,2]"},
        {"array_last", {nested}, "3"},
        {"array_first", {Nums({})}, "undefined"},
        {"array_equals", {ArrOf({Num(1), Nums({2})}), ArrOf({Num(1), Nums({2})})}, "true"},
        {"array_equals", {Nums({1}), Nums({1, 2})}, "false"},
        {"array_equals", {Nums({1}), Nums({1}), Nums({1})}, "error: array_equals :: takes 2 arguments"},
        {"array_equals", {Nums({1}), Num(1)}, "error: array_equals :: argument 1 is not an array"},
        {"array_last", {Num(1)}, "error: array_last :: argument 0 is not an array"},
    };
    for (const Case& c : cases) {
        std::string shown = Show(CallWith(c.name, c.args));
        // Errors and results share one column: a row that raised an error is compared by its
        // message, whatever value came back.
        EXPECT_EQ(error.empty() ? shown : "error: " + error, c.result) << c.name;
    }

    // Shrinking to 1 releases slots 1 and 2 but keeps them in storage, so growing back to 3 shows
    // undefined there. Growing to 5 goes beyond the old storage, and only the new slots 3 and 4
    // are filled with 0. A negative size empties the array.
    const RValue* r = Nums({1, 2, 3});
    Call("array_resize", {r, Num(1)});
    EXPECT_EQ(Show(*r), "[1]");
    Call("array_resize", {r, Num(3)});
    EXPECT_EQ(Show(*r), "[1,undefined,undefined]") << "within the storage the released slots show";
    Call("array_resize", {r, Num(5)});
    EXPECT_EQ(Show(*r), "[1,undefined,undefined,0,0]");
    Call("array_resize", {r, Num(-2)});
    EXPECT_EQ(Show(*r), "[]");
}

TEST_F(ArrayBuiltins, ElementAccessReportsItsOwnIndexErrors)
{
    const RValue* a = Nums({10, 20, 30});
    struct Case {
        const char* name;
        std::vector<const RValue*> args;
        const char* result;
        // Contents of the shared array once the row has run; an empty text skips the check for
        // rows that do not use that array.
        const char* after;
    };
    // The order of the rows matters, because they all edit the same array. array_set may write at
    // index 3 of 3 and lengthens the array, while array_set_post refuses index 4 of 4.
    // array_set_pre returns the new value and array_set_post the one it replaced. array_get
    // reports index -1 as 2147483647, whereas array_set prints it as -1.
    const Case cases[] = {
        {"array_get", {a, Num(1)}, "20", "[10,20,30]"},
        {"array_get", {a, Num(3)}, "error: array_get :: Index [3] out of range [3]", "[10,20,30]"},
        {"array_get", {a, Num(-1)}, "error: array_get :: Index [2147483647] out of range [3]", "[10,20,30]"},
        {"array_get", {Num(4), Num(0)}, "error: array_get :: argument 0 is not an array 0(00000000)", ""},
        {"array_get", {Kind(VALUE_ARRAY), Num(0)}, "error: array_get :: takes 2 arguments", ""},
        {"array_set", {a, Num(3), Num(40)}, "undefined", "[10,20,30,40]"},
        {"array_set", {a, Num(-1), Num(1)}, "error: array_set :: variable Index [-1] out of range [4]",
         "[10,20,30,40]"},
        {"array_set", {a, Num(0)}, "error: array_set :: takes 3 arguments", "[10,20,30,40]"},
        {"array_set", {Str("a"), Num(0), Num(1)}, "error: array_set :: argument 0 is not an array", ""},
        {"array_set_pre", {a, Num(0), Num(11)}, "11", "[11,20,30,40]"},
        {"array_set_post", {a, Num(1), Num(21)}, "20", "[11,21,30,40]"},
        {"array_set_post", {a, Num(4), Num(50)}, "error: array_set_post :: variable Index [4] out of range [4]",
         "[11,21,30,40]"},
        {"array_set_pre", {Num(1), Num(0), Num(1)}, "error: array_set_pre :: argument 0 is not an array", ""},
    };
    for (const Case& c : cases) {
        std::string shown = Show(CallWith(c.name, c.args));
        EXPECT_EQ(error.empty() ? shown : "error: " + error, c.result) << c.name;
        if (c.after[0]) {
            EXPECT_EQ(Show(*a), c.after) << c.name;
        }
        EXPECT_FALSE(g_ArrayIndexError.pending) << c.name << ": nothing left for the variable access to report";
    }
}

TEST_F(ArrayBuiltins, TwoDimensionalAccess)
{
    // Starting from nothing, the write to [1][2] has to create both levels: entry 0 is filled with
    // 0, and the new row gets zeros before its 7.
    const RValue* grid = Nums({});
    EXPECT_EQ(Run("array_set_2D", {grid, Num(1), Num(2), Num(7)}), "undefined");
    EXPECT_EQ(Show(*grid), "[0,[0,0,7]]") << "the row is made, the outer array grown to it";
    // Entry 0 is still the number 0 here and becomes a row. The pre form gives back the value
    // written, the post form the former one, which is undefined when column 5 lies past the end of
    // the row.
    EXPECT_EQ(Run("array_set_2D_pre", {grid, Num(0), Num(0), Num(5)}), "5");
    EXPECT_EQ(Run("array_set_2D_post", {grid, Num(1), Num(2), Num(8)}), "7");
    EXPECT_EQ(Run("array_set_2D_post", {grid, Num(1), Num(5), Num(9)}), "undefined");
    EXPECT_EQ(Show(*grid), "[[5],[0,0,8,0,0,9]]");
    EXPECT_EQ(Run("@@array_get_2D@@", {grid, Num(1), Num(2)}), "8");

    struct Case {
        const char* name;
        std::vector<const RValue*> args;
        const char* error;
    };
    const RValue* flat = Nums({1});
    // At this point grid has two rows, of lengths 1 and 6. A range of [2] in a message is
    // therefore the outer length, and [1] the length of row 0. Unlike reads, writes may go past
    // the end, so only their negative indexes fail.
    const Case cases[] = {
        {"@@array_get_2D@@", {grid, Num(1)}, "array_get_2D :: takes 3 arguments"},
        {"@@array_get_2D@@", {Num(1), Num(1), Num(1)}, "array_get_2D :: argument 0 is not an array"},
        {"@@array_get_2D@@", {flat, Num(0), Num(0)}, "array_get_2D :: first referenced entry is not an array"},
        {"@@array_get_2D@@", {grid, Num(2), Num(0)}, "array_get_2d :: variable Index [2] out of range [2]"},
        {"@@array_get_2D@@", {grid, Num(0), Num(1)}, "array_get_2d :: variable Index [1] out of range [1]"},
        {"array_set_2D", {grid, Num(0), Num(0)}, "array_set_2d :: takes 4 arguments"},
        {"array_set_2D_pre", {Num(0), Num(0), Num(0), Num(0)}, "array_set_2d_pre :: argument 0 is not an array"},
        {"array_set_2D_post", {grid, Num(-1), Num(0), Num(0)},
         "array_set_2d_post :: variable Index [-1] out of range [2]"},
        {"array_set_2D", {grid, Num(0), Num(-2), Num(0)}, "array_set_2d :: variable Index [-2] out of range [1]"},
    };
    for (const Case& c : cases) {
        CallWith(c.name, c.args);
        EXPECT_EQ(error, c.error) << c.name;
    }
    Call("array_set_2D", {flat, Num(0), Num(1), Num(2)});
    EXPECT_EQ(Show(*flat), "[[0,2]]") << "a row that is no array is replaced";
}

TEST_F(ArrayBuiltins, NestedWritesGoThroughMarkedReferencesOnly)
{
    const RValue* a = Nums({1});
    // Asking with true for index 2 of a one-element array yields a pointer value that stands for
    // that place, so a following write can reach into it.
    const RValue& reference = Call("@@array_get@@", {a, Num(2), Bool(true)});
    ASSERT_EQ(reference.Kind(), VALUE_PTR);
    // Writing index 1 through the reference turns the place into an array and lengthens the outer
    // one, with zeros filling the gaps at both levels.
    Call("array_set", {&reference, Num(1), Str("deep")});
    EXPECT_EQ(error, "");
    EXPECT_EQ(Show(*a), "[1,0,[0,\"deep\"]]");
    const RValue& element = Call("@@array_get@@", {&reference, Num(1)});
    EXPECT_EQ(Show(element), "\"deep\"") << "a reference reads as the variable it stands for";

    // Built by hand with the same kind of value and a valid array behind it, but without going
    // through the builtin that hands out references.
    RValue plain;
    RValue_InitUnset(&plain);
    plain.kind = VALUE_PTR;
    plain.ptr = const_cast<RValue*>(a);
    EXPECT_EQ(Run("array_set", {&plain, Num(0), Num(1)}), "error: array_set :: argument 0 is not an array")
        << "a pointer a script holds is never taken for a variable";
    // array_get does not follow even a genuine reference; among the two getters only the
    // @@array_get@@ form does.
    EXPECT_EQ(Run("array_get", {&reference, Num(0)}), "error: array_get :: argument 0 is not an array 3(00000003)");
}

TEST_F(ArrayBuiltins, BoolReadsTheTruthOfAValue)
{
    // Registered before the first call, because bool is looked up by name like every other builtin
    // here.
    Function_Math_Register();
    // The limit is 0.5 and must be exceeded: 0.6 is true, 0.5 itself is false, and so is a
    // negative number such as -3.
    EXPECT_EQ(Run("bool", {Num(0.6)}), "true");
    EXPECT_EQ(Run("bool", {Num(0.5)}), "false");
    EXPECT_EQ(Run("bool", {Int32(-3)}), "false");
    EXPECT_EQ(Run("bool", {Str("true")}), "true");
}

} // namespace
