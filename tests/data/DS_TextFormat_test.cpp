// The data-structure text format: the exact texts of each kind, the value forms of the older revisions and of the
// legacy flag, the older map form, and damaged texts.
#include "data/CDS_List.h"
#include "data/CDS_Map.h"

#include "DsTest.h"

#include <cstdio>

namespace {

// Stream fields laid out by hand, as upper-case hexadecimal of their little-endian bytes.
std::string HexBytes(const void* data, size_t count)
{
    // An empty range gives an empty string, so S("") comes out as its length field and nothing
    // more.
    std::string hex;
    // Two digits and the terminating null that snprintf writes.
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        // Read as unsigned: a plain char of 0x80 or above may be negative and would widen to eight
        // digits, of which the buffer would keep just the first two.
        std::snprintf(pair, sizeof pair, "%02X", static_cast<const unsigned char*>(data)[i]);
        hex += pair;
    }
    return hex;
}
// Takes the integer's bytes as they lie in memory, which gives the format's order on a
// little-endian machine: 303 is 0x12F and becomes 2F010000, the start of every current list text.
std::string I32(int32_t v)
{
    return HexBytes(&v, 4);
}
// The bytes of the double itself, lowest first: 1.0 has the bits 3FF0000000000000 and becomes
// 000000000000F03F.
std::string F64(double v)
{
    return HexBytes(&v, 8);
}
std::string I64(int64_t v)
{
    return HexBytes(&v, 8);
}
// The length counts bytes and no terminator follows, so S("a") is 0100000061.
std::string S(const std::string& text)
{
    return I32(int32_t(text.size())) + HexBytes(text.data(), text.size());
}
// Values in the current form.
std::string VNum(double v)
{
    // Twelve bytes in all, the kind and then the double. The byte positions in the damaged-text
    // messages depend on these sizes.
    return I32(VALUE_NUMBER) + F64(v);
}
std::string VStr(const std::string& text)
{
    return I32(VALUE_STRING) + S(text);
}

// Texts are compared with strings put together by the helpers above, while elements read back are
// looked up in the structure's own table. A writer and a reader that share the same mistake
// therefore still fail a test.
class DsText : public DsTest {
protected:
    std::string Write(const char* builtin, const RValue* ds) { return Text(Call(builtin, {ds})); }

    // A list whose elements are shown by Show, one string.
    std::string ListElements(const RValue* ref)
    {
        // The result is used at once, so the reference has to name a list that still exists.
        CDS_List* list = g_DsTables.lists.Get(Id(*ref));
        std::string shown;
        for (int32_t i = 0; i < list->Size(); ++i)
            shown += (i ? " " : "") + ShowDeep(*list->GetValue(i));
        return shown;
    }
    // Goes into arrays by recursion and leaves other kinds to Show. An array without storage is
    // shown as "[]". An array that holds itself would never come to an end here, so such a one is
    // checked through its written text instead.
    static std::string ShowDeep(const RValue& v)
    {
        if (v.Kind() != VALUE_ARRAY)
            return Show(v);
        std::string shown = "[";
        for (int32_t i = 0; v.arr && i < v.arr->length; ++i)
            shown += (i ? " " : "") + ShowDeep(v.arr->items[i]);
        return shown + "]";
    }
};

TEST_F(DsText, EachKindWritesItsExactText)
{
    // The literal texts here pin the format without help from the helpers: 2F010000 is 303, the
    // list header, and the four bytes after it are the count.
    const RValue* list = Make("ds_list_create");
    EXPECT_EQ(Write("ds_list_write", list), "2F01000000000000");
    Call("ds_list_add", {list, Num(1)});
    EXPECT_EQ(Write("ds_list_write", list), "2F0100000100000000000000000000000000F03F");

    const RValue* map = Make("ds_map_create");
    // Spelled out, the text is header 403, count 1, then the key as kind 1, length 1 and byte 61,
    // then the value as kind 0 and the double 1.
    Call("ds_map_add", {map, Str("a"), Num(1)});
    EXPECT_EQ(Write("ds_map_write", map), "930100000100000001000000010000006100000000000000000000F03F");

    const RValue* stack = Make("ds_stack_create");
    EXPECT_EQ(Write("ds_stack_write", stack), "6700000000000000");
    // Elements go out from the bottom of the stack to its top, so the last one pushed is the last
    // in the text.
    Call("ds_stack_push", {stack, Num(1), Str("a")});
    EXPECT_EQ(Write("ds_stack_write", stack), I32(103) + I32(2) + VNum(1) + VStr("a"));

    const RValue* queue = Make("ds_queue_create");
    // The fields after the header are the tail, the head and the number of slots; a queue that was
    // never filled has no slots to write.
    EXPECT_EQ(Write("ds_queue_write", queue), I32(203) + I32(0) + I32(0) + I32(0));
    Call("ds_queue_enqueue", {queue, Str("x"), Str("y")});
    Call("ds_queue_dequeue", {queue});
    std::string slots = VNum(0) + VStr("y"); // the dequeued slot, then the head
    // Slots 0 and 1 are already in the string, so this adds the fourteen unused ones. All 16 slots
    // are written, not just those between head and tail, and an unused slot is the number 0.
    for (int i = 2; i < 16; ++i)
        slots += VNum(0);
    EXPECT_EQ(Write("ds_queue_write", queue), I32(203) + I32(2) + I32(1) + I32(16) + slots);

    const RValue* priority = Make("ds_priority_create");
    Call("ds_priority_add", {priority, Str("a"), Num(5)});
    Call("ds_priority_add", {priority, Str("b"), Num(2)});
    // All priorities come first and then all values, both in the order of adding: 5 stays before
    // 2, so nothing is sorted for the text.
    EXPECT_EQ(Write("ds_priority_write", priority), I32(503) + I32(2) + VNum(5) + VNum(2) + VStr("a") + VStr("b"));

    // Column by column: (0,0), (0,1), (0,2), (1,0), ...
    const RValue* grid = Make("ds_grid_create", {Num(2), Num(3)});
    for (int x = 0; x < 2; ++x) {
        for (int y = 0; y < 3; ++y)
            Call("ds_grid_set", {grid, Num(x), Num(y), Num(10 * x + y)});
    }
    EXPECT_EQ(Write("ds_grid_write", grid), I32(603) + I32(2) + I32(3) + VNum(0) + VNum(1) + VNum(2) + VNum(10) +
                                                VNum(11) + VNum(12));
}

TEST_F(DsText, EveryValueKindWritesItsPayloadOnlyTheSupportedOnesComeBack)
{
    const RValue* list = Make("ds_list_create");
    ZZObjectBase* held = NewTestStruct();
    GC_KeepAlive(held);
    // The reference packs its type into the upper 32 bits and the index, here 3, into the lower
    // ones.
    Call("ds_list_add", {list, Num(2.5), Str("s"), Kind(VALUE_INT64, int64_t(1) << 40), Kind(VALUE_INT32, -7),
                         Kind(VALUE_REF, int64_t(REFTYPE_DS_MAP) << 32 | 3), Kind(VALUE_UNDEFINED),
                         Kind(VALUE_BOOL, 0), Obj(held), Arr({Num(1), Arr({Num(2), Str("x")})})});
    std::string text = Write("ds_list_write", list);
    RValue boolTrue;
    RValue_InitBool(&boolTrue, 1);
    // Undefined and the struct are a bare kind with no payload, and the bool takes a full double.
    // An array is its count followed by complete values, so a nested array simply starts with its
    // own kind.
    EXPECT_EQ(text, I32(303) + I32(9) + VNum(2.5) + VStr("s") + I32(VALUE_INT64) + I64(int64_t(1) << 40) +
                        I32(VALUE_INT32) + I32(-7) + I32(VALUE_REF) + I64(int64_t(REFTYPE_DS_MAP) << 32 | 3) +
                        I32(VALUE_UNDEFINED) + I32(VALUE_BOOL) + F64(0) + I32(VALUE_OBJECT) + I32(VALUE_ARRAY) + I32(2) +
                        VNum(1) + I32(VALUE_ARRAY) + I32(2) + VNum(2) + VStr("x"));
    const RValue* back = Make("ds_list_create");
    Call("ds_list_read", {back, Str(text.c_str())});
    // The struct left no payload to restore it from, so its place holds undefined. The elements
    // after it still line up, because the reader also takes nothing for that kind.
    EXPECT_EQ(ListElements(back), "2.5 's' <int64> <int32> <ref> undefined <bool> undefined [1 [2 'x']]");
    CDS_List* read = g_DsTables.lists.Get(Id(*back));
    // Show gives just the kind for these three, so their payloads are compared separately.
    EXPECT_EQ(read->GetValue(2)->v64, int64_t(1) << 40);
    EXPECT_EQ(read->GetValue(3)->v32, -7);
    EXPECT_EQ(read->GetValue(4)->v64, int64_t(REFTYPE_DS_MAP) << 32 | 3);
    EXPECT_EQ(read->m_capacity, 9); // sized exactly
    ObjectContainer_Remove(held);
}

TEST_F(DsText, MarksAreNotWrittenAndAnArrayHoldingItselfIsCut)
{
    const RValue* list = Make("ds_list_create");
    const RValue* nested = Make("ds_map_create");
    Call("ds_list_add", {list, nested});
    Call("ds_list_mark_as_map", {list, Num(0)});
    // The low half of the reference is 0, the index of the first map made here. The text is that
    // of an unmarked element.
    EXPECT_EQ(Write("ds_list_write", list), I32(303) + I32(1) + I32(VALUE_REF) + I64(int64_t(REFTYPE_DS_MAP) << 32));

    RValue self;
    RValue_InitUnset(&self);
    self.kind = VALUE_ARRAY;
    self.arr = Array_Create();
    self.arr->Append(Num(1));
    // The array's second element is now the array itself. In the expected text the count stays 2
    // and undefined stands where the writer would otherwise go round again.
    self.arr->Append(&self);
    Call("ds_list_clear", {list});
    Call("ds_list_add", {list, &self});
    EXPECT_EQ(Write("ds_list_write", list),
              I32(303) + I32(1) + I32(VALUE_ARRAY) + I32(2) + VNum(1) + I32(VALUE_UNDEFINED));
    // Emptying the array first drops the element that points back at it, so that the free does not
    // meet the cycle.
    Array_SetLength(self.arr, 0);
    RValue_Free(&self);
}

TEST_F(DsText, EveryKindReadsBackWhatItWrote)
{
    const struct {
        const char* create;
        const char* fill;
        const char* write;
        const char* read;
    } kinds[] = {
        {"ds_stack_create", "ds_stack_push", "ds_stack_write", "ds_stack_read"},
        {"ds_queue_create", "ds_queue_enqueue", "ds_queue_write", "ds_queue_read"},
        {"ds_list_create", "ds_list_add", "ds_list_write", "ds_list_read"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.create);
        const RValue* from = Make(kind.create);
        Call(kind.fill, {from, Num(1), Str("two"), Arr({Num(3)})});
        std::string text = Write(kind.write, from);
        const RValue* to = Make(kind.create);
        // The old element shows that a read replaces the contents: if it were kept, the text
        // written afterwards would differ.
        Call(kind.fill, {to, Str("old")});
        Call(kind.read, {to, Str(text.c_str())});
        // For a queue this compares the head, the tail and the unused slots too, since they are
        // all part of the text.
        EXPECT_EQ(Write(kind.write, to), text);
    }
    const RValue* map = Make("ds_map_create");
    // With several entries the comparison of texts also demands that they are written in the same
    // order after the read, not merely that the same keys are present.
    for (int i = 0; i < 20; ++i)
        Call("ds_map_add", {map, Num(i), Str("v")});
    std::string text = Write("ds_map_write", map);
    const RValue* mapBack = Make("ds_map_create");
    Call("ds_map_read", {mapBack, Str(text.c_str())});
    EXPECT_EQ(Write("ds_map_write", mapBack), text);

    const RValue* priority = Make("ds_priority_create");
    Call("ds_priority_add", {priority, Str("a"), Num(3)});
    Call("ds_priority_add", {priority, Str("b"), Num(9)});
    text = Write("ds_priority_write", priority);
    const RValue* priorityBack = Make("ds_priority_create");
    Call("ds_priority_read", {priorityBack, Str(text.c_str())});
    // Finding 'b', added with 9 against 3 for 'a', shows that values are paired with their own
    // priorities again.
    EXPECT_EQ(Show(Call("ds_priority_find_max", {priorityBack})), "'b'");

    const RValue* grid = Make("ds_grid_create", {Num(3), Num(2)});
    Call("ds_grid_set", {grid, Num(2), Num(1), Str("corner")});
    text = Write("ds_grid_write", grid);
    // Made smaller than the grid in the text, so the read has to take over the size 3 by 2 before
    // cell (2,1) can exist.
    const RValue* gridBack = Make("ds_grid_create", {Num(1), Num(1)});
    Call("ds_grid_read", {gridBack, Str(text.c_str())});
    EXPECT_EQ(Number("ds_grid_width", {gridBack}), 3);
    EXPECT_EQ(Show(Call("ds_grid_get", {gridBack, Num(2), Num(1)})), "'corner'");
}

TEST_F(DsText, DigitsOfEitherCaseAndTrailingCharacters)
{
    const RValue* list = Make("ds_list_create");
    // The count of 1 is met before XYZ is reached, so those characters are never needed as digits.
    // A bad character where a value is still due is an error instead.
    Call("ds_list_read", {list, Str("2f0100000100000000000000000000000000f03fXYZ")});
    EXPECT_EQ(error, "");
    EXPECT_EQ(ListElements(list), "1");
}

TEST_F(DsText, ATextOfAnotherKindLeavesTheStructureButEmptiesAMap)
{
    const RValue* list = Make("ds_list_create");
    const RValue* queue = Make("ds_queue_create");
    const RValue* map = Make("ds_map_create");
    Call("ds_list_add", {list, Num(4)});
    Call("ds_queue_enqueue", {queue, Num(4)});
    Call("ds_map_add", {map, Num(4), Num(4)});
    std::string mapText = Write("ds_map_write", map);
    std::string stackText = I32(103) + I32(0);
    Call("ds_list_read", {list, Str(mapText.c_str())});
    Call("ds_queue_read", {queue, Str(stackText.c_str())});
    EXPECT_EQ(error, "");
    EXPECT_EQ(Number("ds_list_size", {list}), 1);
    EXPECT_EQ(Number("ds_queue_size", {queue}), 1);
    // A map is emptied even though the header is a list's and no error is raised. This differs
    // from a damaged map text, which leaves the entries alone.
    Call("ds_map_read", {map, Str(Write("ds_list_write", list).c_str())});
    EXPECT_EQ(Number("ds_map_size", {map}), 0);
    // An empty text holds no structure: nothing changes and nothing is reported (a map is emptied).
    Call("ds_list_read", {list, Str("")});
    EXPECT_EQ(error, "");
    EXPECT_EQ(Number("ds_list_size", {list}), 1);
}

// In these revisions an array is a number of rows, and each row is a length followed by its
// values. Revision 302 turns a single row into a flat array, while 301 keeps it as an array inside
// an array.
TEST_F(DsText, OlderRevisionsStoreArraysAsRows)
{
    const struct {
        const char* name;
        std::string text;
        const char* elements;
    } cases[] = {
        {"02 single row is flat", I32(302) + I32(1) + I32(VALUE_ARRAY) + I32(1) + I32(2) + VNum(1) + VNum(2), "[1 2]"},
        {"02 two rows nest", I32(302) + I32(1) + I32(VALUE_ARRAY) + I32(2) + I32(1) + VNum(1) + I32(1) + VNum(2),
         "[[1] [2]]"},
        {"02 keeps int32", I32(302) + I32(1) + I32(VALUE_INT32) + I32(9), "<int32>"},
        {"01 single row nests", I32(301) + I32(1) + I32(VALUE_ARRAY) + I32(1) + I32(1) + VNum(1), "[[1]]"},
        {"01 payloads of numbers, strings, arrays only",
         I32(301) + I32(3) + I32(VALUE_INT32) + VNum(3) + VStr("s"), "undefined 3 's'"},
    };
    // In the last case kind int32 has no payload under 301, so the number that follows begins
    // straight after it. A reader that took four bytes for the int32 would lose its place and miss
    // both 3 and 's'.
    for (const auto& c : cases) {
        const RValue* list = Make("ds_list_create");
        Call("ds_list_read", {list, Str(c.text.c_str())});
        EXPECT_EQ(error, "") << c.name;
        EXPECT_EQ(ListElements(list), c.elements) << c.name;
    }
    // The older headers of the other kinds.
    const RValue* stack = Make("ds_stack_create");
    // The last value in the text is the top of the stack, so 2 is popped first.
    Call("ds_stack_read", {stack, Str((I32(101) + I32(2) + VNum(1) + VNum(2)).c_str())});
    EXPECT_EQ(Number("ds_stack_pop", {stack}), 2);
    const RValue* queue = Make("ds_queue_create");
    // Tail 2, head 1 and two slots: the 7 lies in a slot already passed, and the head is the 8.
    Call("ds_queue_read", {queue, Str((I32(202) + I32(2) + I32(1) + I32(2) + VNum(7) + VNum(8)).c_str())});
    EXPECT_EQ(Number("ds_queue_head", {queue}), 8);
    const RValue* map = Make("ds_map_create");
    Call("ds_map_read", {map, Str((I32(401) + I32(1) + VStr("k") + VNum(6)).c_str())});
    EXPECT_EQ(Number("ds_map_find_value", {map, Str("k")}), 6);
}

TEST_F(DsText, TheLegacyFlagReadsEveryValueAsItsText)
{
    // With the flag, a value is a kind, a double and a string, and the string is the result
    // whatever the kind says: the first gives 'nine' and not 9, the second an empty string
    // although its kind is array.
    std::string text = I32(303) + I32(2) + I32(VALUE_NUMBER) + F64(9) + S("nine") + I32(VALUE_ARRAY) + F64(0) + S("");
    const RValue* list = Make("ds_list_create");
    Call("ds_list_read", {list, Str(text.c_str()), Num(1)});
    EXPECT_EQ(ListElements(list), "'nine' ''");
    // Lists take the flag as an integer above 0: 0.7 is no flag, and the same text reads in the current form (the
    // string's length field then reads as the kind 4, which carries nothing).
    Call("ds_list_read", {list, Str(text.c_str()), Num(0.7)});
    // The count is met after these two values, so the letters of "nine" and the rest are ignored
    // as trailing characters.
    EXPECT_EQ(ListElements(list), "9 undefined");
    // Priority queues take it as a bool: 0.7 is the flag.
    const RValue* priority = Make("ds_priority_create");
    // One entry, its priority "p" and its value "v" each stored as kind, double and string.
    std::string priorityText = I32(503) + I32(1) + I32(0) + F64(1) + S("p") + I32(0) + F64(2) + S("v");
    Call("ds_priority_read", {priority, Str(priorityText.c_str()), Num(0.7)});
    EXPECT_EQ(Show(Call("ds_priority_find_min", {priority})), "'v'");
}

TEST_F(DsText, TheOlderMapFormAppendsEveryEntry)
{
    const RValue* map = Make("ds_map_create");
    // An entry is a kind digit, a key and a value, with commas between entries. Here 0 stands for
    // a number key and value, 3 for strings in both, and 1 for a string key with a number value.
    // Numbers are the bits of a double with the highest digit first, unlike the byte order of the
    // current form: 3FF0000000000000 is 1 and 4000000000000000 is 2.
    Call("ds_map_read", {map, Str("0:3FF0000000000000:4000000000000000")});
    EXPECT_EQ(Number("ds_map_find_value", {map, Num(1)}), 2);
    Call("ds_map_read", {map, Str("3:61:62,3:61:63,1:6B:3FF")});
    // The entry from the first read is gone, otherwise there would be four.
    EXPECT_EQ(Number("ds_map_size", {map}), 3); // "a" twice
    EXPECT_EQ(Show(Call("ds_map_find_value", {map, Str("a")})), "'b'");
    // A short number is not filled up on the right: 3FF is the bit pattern 0x3FF, a tiny double
    // and not 1, so the bits are compared.
    EXPECT_EQ(g_DsTables.maps.Get(Id(*map))->Find(Str("k"))->value.v64, 0x3FF);
}

// Bytes in the messages count what was decoded, two digits each, while positions and characters
// count from 1 in the text. The truncated list has three fields of four bytes and one more byte,
// hence 13; its neighbour has 16 good digits, hence position 17. The overlong map number has 17
// digits and is reported where it starts, at character 3.
TEST_F(DsText, ADamagedTextIsReportedAndChangesNothing)
{
    const std::string list = I32(303);
    const struct {
        const char* name;
        const char* builtin;
        std::string text;
        // Without the builtin's name, which the check below puts in front.
        const char* message;
    } cases[] = {
        {"truncated", "ds_list_read", list + I32(1) + I32(0) + "00", "data structure text ends early, after 13 bytes"},
        {"not hexadecimal", "ds_list_read", list + I32(1) + "zz",
         "data structure text has a character that is not a hexadecimal digit at position 17"},
        {"no digits at all", "ds_list_read", "hello",
         "data structure text has a character that is not a hexadecimal digit at position 1"},
        {"count beyond the text", "ds_list_read", list + I32(0x7FFFFFFF), "data structure text ends early, after 8 bytes"},
        {"negative count", "ds_list_read", list + I32(-1), "data structure text is damaged at byte 8"},
        {"cut string", "ds_list_read", list + I32(1) + I32(VALUE_STRING) + I32(5) + "6162",
         "data structure text ends early, after 18 bytes"},
        {"head past the tail", "ds_queue_read", I32(203) + I32(0) + I32(1) + I32(0),
         "data structure text is damaged at byte 16"},
        {"grid larger than its text", "ds_grid_read", I32(603) + I32(30000) + I32(30000) + VNum(1),
         "data structure text ends early, after 24 bytes"},
        {"map cut in a key", "ds_map_read", I32(403) + I32(1) + I32(VALUE_STRING) + I32(1),
         "data structure text ends early, after 16 bytes"},
        {"older map form", "ds_map_read", "0:3FZ0:00", "data structure text is damaged at character 5"},
        {"older map number too long", "ds_map_read", "0:3FF00000000000000:00",
         "data structure text is damaged at character 3"},
    };
    // The same structures serve all the cases, and their contents are checked once at the end, so
    // a change made by any case would show there.
    const RValue* target[] = {Make("ds_list_create"), Make("ds_queue_create"), Make("ds_grid_create", {Num(1), Num(1)}),
                              Make("ds_map_create")};
    Call("ds_list_add", {target[0], Str("kept")});
    Call("ds_queue_enqueue", {target[1], Str("kept")});
    Call("ds_grid_set", {target[2], Num(0), Num(0), Str("kept")});
    Call("ds_map_add", {target[3], Str("kept"), Str("kept")});
    for (const auto& c : cases) {
        std::string kind = c.builtin;
        // A builtin not named here falls through to the map, so a case for another kind needs its
        // own branch.
        const RValue* ds = kind == "ds_list_read" ? target[0] : kind == "ds_queue_read" ? target[1] :
                           kind == "ds_grid_read" ? target[2] : target[3];
        Call(c.builtin, {ds, Str(c.text.c_str())});
        EXPECT_EQ(error, kind + " :: " + c.message) << c.name;
    }
    EXPECT_EQ(ListElements(target[0]), "'kept'");
    EXPECT_EQ(Show(Call("ds_queue_head", {target[1]})), "'kept'");
    EXPECT_EQ(Show(Call("ds_grid_get", {target[2], Num(0), Num(0)})), "'kept'");
    EXPECT_EQ(Number("ds_map_size", {target[3]}), 1);
}

TEST_F(DsText, ArraysNestedTooDeeplyAreDamage)
{
    std::string text = I32(303) + I32(1);
    // Each level is an array of one element, and the number added after the loop completes the
    // innermost. The text is therefore whole and correct in its counts, and depth alone is what
    // gets it refused.
    for (int depth = 0; depth < 300; ++depth)
        text += I32(VALUE_ARRAY) + I32(1);
    text += VNum(1);
    const RValue* list = Make("ds_list_create");
    Call("ds_list_read", {list, Str(text.c_str())});
    // Only part of the message is compared, which leaves the depth limit, and so the byte where
    // reading stops, open.
    EXPECT_NE(error.find("data structure text is damaged"), std::string::npos);
    // The outer array is not added in part: the list is as empty as before.
    EXPECT_EQ(Number("ds_list_size", {list}), 0);
}

} // namespace
