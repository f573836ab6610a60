// Lists: growth, positions, nested marks, searching, sorting and shuffling.
#include "data/CDS_List.h"

#include "core/Random.h"
#include "DsTest.h"
#include "support/ConsoleCapture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

// Each test starts with one empty list and drives it through the script functions by name, then
// compares answers, errors, console text or the elements read directly from the CDS_List. That
// list is the first one created, so its id is 0, and several messages and the marking tests depend
// on this. Marks on elements decide which nested structures a clear destroys. The later tests run
// equal calls on a list in each of its two storage forms, and the last one checks single bits.
class DsList : public DsTest {
protected:
    void SetUp() override
    {
        DsTest::SetUp();
        m_ref = Make("ds_list_create");
        m_list = g_DsTables.lists.Get(Id(*m_ref));
    }

    // The elements as Show writes them, separated by spaces (read without changing the list's form).
    std::string Elements() const { return ElementsOf(m_list); }
    static std::string ElementsOf(const CDS_List* list)
    {
        std::string shown;
        for (int32_t i = 0; i < list->Size(); ++i) {
            // The element is shown before held goes out of scope, so the returned pointer may
            // safely refer to it.
            RValue held;
            shown += (i ? " " : "") + Show(*list->ValueAt(i, &held));
        }
        return shown;
    }

    const RValue* m_ref = nullptr;
    CDS_List* m_list = nullptr;
};

TEST_F(DsList, AddGrowsByAnEighthAndAtLeastSixteen)
{
    // An eighth of the capacity is added, but no less than 16. From 16 an eighth is only 2, so the
    // 17th element leads to 32; from 128 both rules give 144; from 144 an eighth is 18, which
    // leads to 162.
    const struct {
        int32_t adds; // in total
        int32_t capacity;
    } steps[] = {{3, 16}, {16, 16}, {17, 32}, {128, 128}, {129, 144}, {144, 144}, {145, 162}};
    for (const auto& step : steps) {
        while (m_list->Size() < step.adds)
            Call("ds_list_add", {m_ref, Num(m_list->Size())});
        EXPECT_EQ(m_list->m_capacity, step.capacity) << step.adds;
    }
    // An add without values is accepted and changes nothing.
    Call("ds_list_add", {m_ref});
    EXPECT_EQ(Number("ds_list_size", {m_ref}), 145);
}

TEST_F(DsList, SetExtendsWithZerosAndAnswersAsAsked)
{
    // Setting past the end of an empty list fills positions 0 to 4 with zeros first. Position 7
    // below is likewise new, so the post form answers 0 as its former value and position 6 becomes
    // 0 too.
    Call("ds_list_set", {m_ref, Num(5), Str("x")});
    EXPECT_EQ(Elements(), "0 0 0 0 0 'x'");
    EXPECT_EQ(Number("ds_list_set_post", {m_ref, Num(7), Num(1)}), 0);
    EXPECT_EQ(Show(Call("ds_list_set_post", {m_ref, Num(5), Num(2)})), "'x'");
    EXPECT_EQ(Number("ds_list_set_pre", {m_ref, Num(5), Num(3)}), 3);
    EXPECT_EQ(Elements(), "0 0 0 0 0 3 0 1");

    ConsoleCapture console;
    // A negative index never extends the list. The plain set only writes to the console, whereas
    // the pre form raises a script error; the size stays 8 after both.
    Call("ds_list_set", {m_ref, Num(-2), Num(1)});
    EXPECT_NE(console.Text().find("LIST 0 index is negative (-2)\n"), std::string::npos);
    Call("ds_list_set_pre", {m_ref, Num(-2), Num(1)});
    EXPECT_EQ(error, "DS_LIST index is negative (-2)\n");
    EXPECT_EQ(m_list->Size(), 8);
}

TEST_F(DsList, PositionsOutsideTheListAreIgnoredOrReported)
{
    Call("ds_list_add", {m_ref, Num(1), Num(2)});
    Call("ds_list_insert", {m_ref, Num(2), Num(3)}); // at the count: appends
    Call("ds_list_insert", {m_ref, Num(4), Num(9)}); // past it: nothing
    // The list is 1 2 3 at this point and becomes 0 1 2 3. The delete at 7 is ignored and the one
    // at 1 removes the 1, which leaves 0 2 3.
    Call("ds_list_insert", {m_ref, Num(0), Num(0)});
    Call("ds_list_delete", {m_ref, Num(7)});
    Call("ds_list_delete", {m_ref, Num(1)});
    EXPECT_EQ(Elements(), "0 2 3");
    // Position 3 lies past the count but inside the capacity of 16, so it may be read. m_pNumbers
    // applies only while the list holds plain numbers, hence the look before the string goes in.
    EXPECT_EQ(m_list->m_pNumbers[3], 0); // the vacated slot holds the number 0
    // Replacing does not extend as setting does: an index equal to the count is already an error.
    Call("ds_list_replace", {m_ref, Num(3), Num(1)});
    EXPECT_EQ(error, "ds_list_replace :: Trying to access an out-of-bounds index [| 3]");
    Call("ds_list_replace", {m_ref, Num(2), Str("r")});
    EXPECT_EQ(Elements(), "0 2 'r'");
    EXPECT_EQ(Call("ds_list_find_value", {m_ref, Num(3)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_list_is_map", {m_ref, Num(-1)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Number("ds_list_mark_as_list", {m_ref, Num(9)}), -1);
}

TEST_F(DsList, OnlyTheClearDestroysTheStructuresElementsMark)
{
    const RValue* kept = Make("ds_list_create");
    const RValue* owned = Make("ds_list_create");
    Call("ds_list_add", {m_ref, kept, owned});
    Call("ds_list_mark_as_list", {m_ref, Num(0)});
    Call("ds_list_mark_as_list", {m_ref, Num(1)});
    // The removed element was marked, yet its list survives. The clear below follows only the
    // marks still in the list, so owned goes and kept stays.
    Call("ds_list_delete", {m_ref, Num(0)});
    EXPECT_EQ(Number("ds_exists", {kept, Num(2)}), 1);
    Call("ds_list_clear", {m_ref});
    EXPECT_EQ(Number("ds_exists", {owned, Num(2)}), 0);
    EXPECT_EQ(m_list->Size(), 0);
}

TEST_F(DsList, MarksStayOnTheElementAndTheMapMarkWins)
{
    const RValue* map = Make("ds_map_create");
    // The map and this list both have id 0 in their own tables, so the number 0 could name either
    // one and the marks alone decide.
    Call("ds_list_add", {m_ref, Num(0)});
    EXPECT_EQ(Show(Call("ds_list_mark_as_list", {m_ref, Num(0)})), "0");
    // The second mark is added to the first and does not replace it; both questions below answer
    // 1.
    Call("ds_list_mark_as_map", {m_ref, Num(0)});
    EXPECT_EQ(Number("ds_list_is_list", {m_ref, Num(0)}), 1);
    EXPECT_EQ(Number("ds_list_is_map", {m_ref, Num(0)}), 1);
    const RValue& plain = Call("ds_list_find_value", {m_ref, Num(0)});
    // Marks are kept in the kind of the stored element. The value given to the script must be a
    // bare number, so the whole field is compared here.
    EXPECT_EQ(plain.kind, uint32_t(VALUE_NUMBER));
    Call("ds_list_clear", {m_ref});
    EXPECT_EQ(Number("ds_exists", {map, Num(1)}), 0);
    EXPECT_EQ(Number("ds_exists", {m_ref, Num(2)}), 1); // list 0 is this list; the map mark won
}

TEST_F(DsList, CopyKeepsMarksAndACopyOntoItselfChangesNothing)
{
    const RValue* other = Make("ds_list_create");
    const RValue* nested = Make("ds_map_create");
    Call("ds_list_add", {m_ref, nested, Str("s")});
    Call("ds_list_mark_as_map", {m_ref, Num(0)});
    Call("ds_list_copy", {other, m_ref});
    // The mark is copied with the element, so now both lists mark the same map.
    EXPECT_EQ(Number("ds_list_is_map", {other, Num(0)}), 1);
    EXPECT_EQ(Show(Call("ds_list_find_value", {other, Num(1)})), "'s'");
    // A copy that cleared its target first would lose the elements here and destroy the marked map
    // with them.
    Call("ds_list_copy", {m_ref, m_ref});
    EXPECT_EQ(Elements(), "<ref> 's'");
}

TEST_F(DsList, FindIndexComparesWithThePrecision)
{
    Call("ds_list_add", {m_ref, Str("0.3"), Num(0.3), Num(7)});
    // 0.1 + 0.2 is not exactly 0.3 in binary, so the match needs the precision. The string stands
    // before the number, and the first match wins.
    EXPECT_EQ(Number("ds_list_find_index", {m_ref, Num(0.1 + 0.2)}), 0); // the string parses as 0.3
    EXPECT_EQ(Number("ds_list_find_index", {m_ref, Num(7)}), 2);
    EXPECT_EQ(Number("ds_list_find_index", {m_ref, Str("x")}), -1);

    // Numbers among elements of other kinds, infinities and NaN, and a number that marks a nested list.
    Call("ds_list_clear", {m_ref});
    const double infinity = std::numeric_limits<double>::infinity();
    Call("ds_list_add", {m_ref, Kind(VALUE_INT32, 4), Num(-infinity), Num(std::nan("")), Num(infinity), Num(9)});
    Call("ds_list_mark_as_list", {m_ref, Num(4)});
    // Infinity minus infinity is NaN, so a test of the difference alone would miss the infinities.
    // NaN equals nothing, itself included, and is never found. 4.000000001 is close enough to the
    // int32 4, while 9.5 is too far from 9, and the mark on 9 must not hide it.
    const struct {
        double wanted;
        double index;
    } cases[] = {{4, 0}, {4.000000001, 0}, {-infinity, 1}, {infinity, 3}, {std::nan(""), -1}, {9, 4}, {9.5, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(Number("ds_list_find_index", {m_ref, Num(c.wanted)}), c.index) << c.wanted;

    // The same among numbers alone.
    const RValue* numbers = Make("ds_list_create");
    Call("ds_list_add", {numbers, Num(-infinity), Num(std::nan("")), Num(infinity), Num(9)});
    // Without the int32 in front each index is one lower than above.
    const struct {
        double wanted;
        double index;
    } amongNumbers[] = {{-infinity, 0}, {infinity, 2}, {std::nan(""), -1}, {9, 3}, {9.000000001, 3}, {9.5, -1}};
    for (const auto& c : amongNumbers)
        EXPECT_EQ(Number("ds_list_find_index", {numbers, Num(c.wanted)}), c.index) << c.wanted;
    EXPECT_EQ(Number("ds_list_find_index", {numbers, Str("9")}), 3); // the string parses as 9
}

TEST_F(DsList, SortOrdersNumbersAndStringsEitherWay)
{
    Call("ds_list_add", {m_ref, Num(3), Num(1), Num(2), Num(-5)});
    // A zero asks for descending order, and a bool serves as well as a number.
    Call("ds_list_sort", {m_ref, Kind(VALUE_BOOL, 0)});
    EXPECT_EQ(Elements(), "3 2 1 -5");
    Call("ds_list_sort", {m_ref, Num(1)});
    EXPECT_EQ(Elements(), "-5 1 2 3");
    Call("ds_list_clear", {m_ref});
    Call("ds_list_add", {m_ref, Str("pear"), Str("apple"), Str("fig")});
    Call("ds_list_sort", {m_ref, Num(1)});
    EXPECT_EQ(Elements(), "'apple' 'fig' 'pear'");
}

TEST_F(DsList, SortingValuesThatCannotBeOrderedKeepsEveryValue)
{
    // Strings that are no numbers, NaN and undefined answer "different" or "not comparable" both ways.
    Call("ds_list_add", {m_ref, Num(1), Str("a"), Num(2), Num(std::nan("")), Undef(), Num(0), Str("b")});
    // Descending first and ascending last, because the check after the loop expects the ascending
    // result. Where the mixed elements end up is left open; each of them only has to be there
    // still.
    for (double ascending : {0.0, 1.0}) {
        Call("ds_list_sort", {m_ref, Num(ascending)});
        std::string shown = Elements();
        for (const char* value : {"1", "'a'", "2", "nan", "undefined", "0", "'b'"})
            EXPECT_NE(shown.find(value), std::string::npos) << shown;
    }
    // Numbers among themselves still come out in order.
    std::vector<double> numbers;
    for (int32_t i = 0; i < m_list->Size(); ++i) {
        const RValue* v = m_list->GetValue(i);
        // NaN is left out since it has no place in an order. What remains is 0, 1 and 2, in the
        // sequence the list holds them.
        if (v->Kind() == VALUE_NUMBER && !std::isnan(v->val))
            numbers.push_back(v->val);
    }
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
}

TEST_F(DsList, ShuffleDrawsTwoPositionsForEachOfEightSwapsPerElement)
{
    Call("ds_list_add", {m_ref, Str("only")});
    Random_SetSeed(42);
    Call("ds_list_shuffle", {m_ref});
    uint32_t afterShuffle = Random_Next();
    Random_SetSeed(42);
    // 8 swaps for 1 element with 2 draws each make 16. A list of one draws as well, although no
    // swap can change it.
    for (int i = 0; i < 16; ++i)
        Random_Next();
    EXPECT_EQ(afterShuffle, Random_Next());
    EXPECT_EQ(Elements(), "'only'");

    Call("ds_list_clear", {m_ref});
    for (int i = 0; i < 20; ++i)
        Call("ds_list_add", {m_ref, Num(i)});
    Call("ds_list_shuffle", {m_ref});
    std::vector<double> values;
    for (int32_t i = 0; i < 20; ++i)
        values.push_back(m_list->GetValue(i)->val);
    // The generator runs on from the seed above, so this result repeats in each run. The sorted
    // comparison with 0 to 19 then shows that the swaps neither lost nor doubled an element.
    EXPECT_FALSE(std::is_sorted(values.begin(), values.end()));
    std::sort(values.begin(), values.end());
    for (int32_t i = 0; i < 20; ++i)
        EXPECT_EQ(values[size_t(i)], i);
}

TEST_F(DsList, RunnerInterfaceOperations)
{
    int32_t id = DsList_CreateId();
    const RValue* map = Make("ds_map_create");
    // 2^40 does not fit in 32 bits, so a value cut short on its way in would be noticed.
    DsList_AddInt64(id, int64_t(1) << 40);
    DsList_AddMap(id, Id(*map));
    CDS_List* list = g_DsTables.lists.Get(id);
    EXPECT_EQ(list->GetValue(0)->kind, uint32_t(VALUE_INT64));
    EXPECT_EQ(list->GetValue(0)->v64, int64_t(1) << 40);
    // The map is stored as its id, a number, with the map mark in the kind. That mark is why the
    // clear by id below also destroys the map.
    EXPECT_EQ(list->GetValue(1)->kind, VALUE_NUMBER | DS_MARK_MAP);
    DsList_ClearById(id);
    EXPECT_EQ(Number("ds_exists", {map, Num(1)}), 0);
    // No list has the id 99. The error must give the requested id and the current count of the
    // table, which is read here and not fixed, as it depends on the lists created before.
    EXPECT_EQ(ScriptErrorOf([] { DsList_AddInt64(99, 1); }),
              "Unknown Function argument 1 invalid reference to (ds_list) - requested 99 max is " +
                  std::to_string(g_DsTables.lists.count));
}

// A list holds plain numbers in a form of its own until it stores anything else; either way a script sees the same.
TEST_F(DsList, AListOfNumbersAnswersAsAListOfValues)
{
    const RValue* numbers = Make("ds_list_create");
    const RValue* values = Make("ds_list_create");
    for (const RValue* list : {numbers, values}) {
        for (double number : {3.0, 1.0, 2.0, 2.5})
            Call("ds_list_add", {list, Num(number)});
    }
    // Adding a string and deleting it again leaves both lists with equal elements but in different
    // forms. If the forms were the same, the comparison would prove nothing, so the check below
    // ends the test.
    Call("ds_list_add", {values, Str("x")});
    Call("ds_list_delete", {values, Num(4)});
    CDS_List* a = g_DsTables.lists.Get(Id(*numbers));
    CDS_List* b = g_DsTables.lists.Get(Id(*values));
    ASSERT_NE(a->m_holdsValues, b->m_holdsValues);
    // Each step works on the list the earlier ones left, so inserting or moving one shifts the
    // positions of the rest. From 3 1 2 2.5, setting position 6 gives 3 1 2 2.5 0 0 7; the two
    // sets, the insert, the delete and the replace then lead to 4 9 -0 2.5 0 0 7.
    const std::function<std::string(const RValue*)> steps[] = {
        [&](const RValue* l) { return Show(Call("ds_list_find_value", {l, Num(1)})); },
        [&](const RValue* l) { return Show(Call("ds_list_find_value", {l, Num(4)})); },
        [&](const RValue* l) { return Show(Call("ds_list_find_index", {l, Num(2.5 + 1e-9)})); },
        [&](const RValue* l) { return Show(Call("ds_list_find_index", {l, Str("2")})); },
        [&](const RValue* l) { return Show(Call("ds_list_set_post", {l, Num(6), Num(7)})); },
        [&](const RValue* l) { return Show(Call("ds_list_set_post", {l, Num(0), Num(4)})); },
        [&](const RValue* l) { return Show(Call("ds_list_set_pre", {l, Num(1), Num(5)})); },
        [&](const RValue* l) { return Show(Call("ds_list_insert", {l, Num(2), Num(-0.0)})); },
        [&](const RValue* l) { return Show(Call("ds_list_delete", {l, Num(3)})); },
        [&](const RValue* l) { return Show(Call("ds_list_replace", {l, Num(1), Num(9)})); },
        [&](const RValue* l) { return Show(Call("ds_list_is_map", {l, Num(0)})); },
        [&](const RValue* l) {
            // The same seed for both lists, since the second would otherwise continue the first
            // one's draws and end in another order.
            Random_SetSeed(3);
            return Show(Call("ds_list_shuffle", {l}));
        },
        [&](const RValue* l) { return Show(Call("ds_list_write", {l})); },
        [&](const RValue* l) { return Show(Call("ds_list_size", {l})); },
        [&](const RValue* l) { return Show(Call("ds_list_sort", {l, Num(1)})); },
        [&](const RValue* l) { return Show(Call("ds_list_clear", {l})) + Show(Call("ds_list_size", {l})); },
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        std::string fromNumbers = steps[i](numbers) + " | " + ElementsOf(a);
        std::string fromValues = steps[i](values) + " | " + ElementsOf(b);
        // The step number counts from 0. The first one reported matters most, as a difference
        // carries on into the later steps.
        EXPECT_EQ(fromNumbers, fromValues) << "step " << i;
    }
}

TEST_F(DsList, CopiesAndTextsCarryEitherForm)
{
    const RValue* numbers = Make("ds_list_create");
    const RValue* values = Make("ds_list_create");
    Call("ds_list_add", {numbers, Num(1), Num(2)});
    Call("ds_list_add", {values, Num(3), Str("s")});
    const RValue* fromNumbers = Make("ds_list_create");
    const RValue* fromValues = Make("ds_list_create");
    // Both targets start in the form opposite to their source: this one holds a string and
    // receives numbers, the next holds a number and receives a string. The longer of them must
    // also shrink to the source's size or lose its old contents.
    Call("ds_list_add", {fromNumbers, Str("old"), Num(8)});
    Call("ds_list_add", {fromValues, Num(9)});
    Call("ds_list_copy", {fromNumbers, numbers});
    Call("ds_list_copy", {fromValues, values});
    EXPECT_EQ(ElementsOf(g_DsTables.lists.Get(Id(*fromNumbers))), "1 2");
    EXPECT_EQ(ElementsOf(g_DsTables.lists.Get(Id(*fromValues))), "3 's'");
    Call("ds_list_add", {numbers, Num(4)});
    EXPECT_EQ(ElementsOf(g_DsTables.lists.Get(Id(*fromNumbers))), "1 2"); // a copy, not the same numbers

    // The text is kept in a local of its own while the next calls run. It is written after the 4
    // was added, so the list read from it has three elements.
    RValueLocal text(&Call("ds_list_write", {numbers}));
    const RValue* read = Make("ds_list_create");
    Call("ds_list_read", {read, &text.v});
    EXPECT_EQ(ElementsOf(g_DsTables.lists.Get(Id(*read))), "1 2 4");
}

// Every bit of a number stays, and a number carrying anything beside its kind is kept as the value it is.
TEST_F(DsList, NumbersReadBackBitForBit)
{
    const uint64_t bits[] = {0x8000000000000000u, 0x7FF8000000000123u, 0xFFF0000000000000u, 0x0000000000000001u};
    for (uint64_t pattern : bits) {
        RValue number;
        // The number is initialised first to get a proper kind and flags, and only then are its
        // bits replaced; the other way round would overwrite the pattern with 0.
        RValue_InitReal(&number, 0);
        number.v64 = int64_t(pattern);
        Call("ds_list_add", {m_ref, &number});
    }
    RValue flagged;
    RValue_InitReal(&flagged, 5);
    // The flag keeps this element from being stored as a plain number, so the list changes its
    // form with four numbers already in it.
    flagged.flags = ATTR_WRITABLE;
    Call("ds_list_add", {m_ref, &flagged});
    for (int32_t i = 0; i < 4; ++i) {
        const RValue& read = Call("ds_list_find_value", {m_ref, Num(i)});
        // The read comes after that change, so the bits have to survive it too. They are compared
        // as integers because NaN differs from itself and minus zero equals zero, which a
        // comparison of val would get wrong.
        EXPECT_EQ(uint64_t(read.v64), bits[i]) << i;
        EXPECT_EQ(read.flags, 0u) << i;
        EXPECT_EQ(read.kind, uint32_t(VALUE_NUMBER)) << i;
    }
    const RValue& read = Call("ds_list_find_value", {m_ref, Num(4)});
    EXPECT_EQ(read.val, 5);
    // The flag comes back with the value, while the four plain numbers around it stay without
    // flags.
    EXPECT_EQ(read.flags, uint32_t(ATTR_WRITABLE));
}

} // namespace
