/*
 * Runs the string built-ins by name over tables of calls and compares texts, numbers or error
 * messages through shared helpers. Positions count characters from 1 while the text is UTF-8, so
 * many rows mix characters of one, two and three bytes to catch code that counts bytes instead.
 * Bad input shows up in one of three ways: it is clamped, it is reported on the console, or it
 * raises an error, and the tables pin down which applies to which function. The fixture switches
 * the process to a UTF-8 character locale for each test and restores the earlier one afterwards.
 */
#include "script/Function_String.h"

#include "core/MemoryManager.h"
#include "script/Function_Math.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Args = std::vector<const RValue*>;

// Filled by the callback of string_foreach. The callback is a plain function with no user data, so
// the list has to be global, and a test must clear it before each run it wants to inspect.
std::vector<std::pair<std::string, double>> g_visits;

void RecordVisit(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // A call without a position is recorded as -1, which matches no expected visit and so fails
    // the comparison.
    g_visits.emplace_back(Text(args[0]), argc > 1 ? args[1].val : -1);
}

// Shared base for the string tests. It holds the locale handling, the values that must outlive a
// helper call, and the table runners.
class StringBuiltins : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        Function_Math_Register();
        // Copied into a std::string because a later setlocale call may overwrite the text it
        // points to. It is saved before the switch below, so TearDown has a valid name to restore
        // even when that switch fails and the test body is skipped.
        m_savedLocale = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override
    {
        std::setlocale(LC_CTYPE, m_savedLocale.c_str());
        BuiltinTest::TearDown();
    }

    // The texts of an array result, a non-string element as "<kind>"; "<no array>" for another result.
    std::vector<std::string> Pieces(const RValue& v)
    {
        // Returning a marker instead of failing keeps the helper usable inside a comparison, where
        // the marker shows up in the message.
        if (v.Kind() != VALUE_ARRAY || !v.arr)
            return {"<no array>"};
        std::vector<std::string> pieces;
        for (int32_t i = 0; i < v.arr->length; ++i) {
            const RValue& item = v.arr->items[i];
            // Kinds are spelled out so that a number 5 that was passed through untouched differs
            // from the text "5".
            pieces.push_back(item.Kind() == VALUE_STRING ? Text(item) : std::string("<") + RValue_KindName(&item) + ">");
        }
        return pieces;
    }

    // A record of five bytes whose text ends at the third: "ab", then "de" past the terminator.
    const RValue* CutText()
    {
        // memcpy is needed because a string copy would stop at the zero byte and lose "de". The
        // record then claims five bytes while its text is two long.
        std::memcpy(RValue_SetSizedString(&m_cutText.v, 5), "ab\0de", 5);
        return &m_cutText.v;
    }
    // A member, so that the pointer handed out by CutText stays valid until the end of the test.
    RValueLocal m_cutText;

    struct TextCase {
        const char* name;
        Args args;
        const char* expected;
    };
    // The row number goes into the message because many rows call the same function. A row must
    // also leave no error, so a right text that came with a complaint fails.
    void ExpectTexts(const std::vector<TextCase>& cases)
    {
        for (const TextCase& c : cases) {
            const RValue& r = CallWith(c.name, c.args);
            EXPECT_EQ(Text(r), c.expected) << c.name << " #" << (&c - cases.data());
            EXPECT_EQ(error, "") << c.name << " #" << (&c - cases.data());
        }
    }

    struct NumberCase {
        const char* name;
        Args args;
        double expected;
    };
    // The kind is checked as well as the value, since reading val from a result of another kind
    // could match by chance.
    void ExpectNumbers(const std::vector<NumberCase>& cases)
    {
        for (const NumberCase& c : cases) {
            const RValue& r = CallWith(c.name, c.args);
            EXPECT_EQ(r.Kind(), VALUE_NUMBER) << c.name << " #" << (&c - cases.data());
            EXPECT_EQ(r.val, c.expected) << c.name << " #" << (&c - cases.data());
        }
    }

    struct ErrorCase {
        const char* name;
        Args args;
        const char* error;
    };
    // A failed call must report its exact message and also leave its result undefined, so scripts
    // do not receive a half-made value.
    void ExpectErrors(const std::vector<ErrorCase>& cases)
    {
        for (const ErrorCase& c : cases) {
            const RValue& r = CallWith(c.name, c.args);
            EXPECT_EQ(error, c.error) << c.name;
            EXPECT_EQ(r.Kind(), VALUE_UNDEFINED) << c.name;
        }
    }

    // Registers the recorder as a built-in and passes its index as a plain number, one of the
    // forms string_foreach accepts for its callback. If the lookup failed, the index would stay
    // -1.
    const RValue* Callable()
    {
        Function_Add("test_record_visit", RecordVisit, 2, 0);
        int32_t id = -1;
        Function_Find("test_record_visit", &id);
        return Num(id);
    }

    std::string m_savedLocale;
};

const char kE[] = "\xC3\xA9";           // e with acute, 2 bytes
const char kEuro[] = "\xE2\x82\xAC";    // euro sign, 3 bytes
// Four characters in 1 + 2 + 3 + 1 = 7 bytes: the euro sign is character 3 but starts at byte 4.
// The literal is broken before the final b because b is a hex digit and would extend the escape.
const char kMixed[] = "a\xC3\xA9\xE2\x82\xAC" "b"; // a, e-acute, euro, b

TEST_F(StringBuiltins, LengthsAndCharacterPositions)
{
    // string_ord_at raises positions below 1 to 1, gives 0 exactly one past the end and -1 beyond
    // that. string_byte_at clamps at both ends, so 99 reads the last byte. For the cut text the
    // end is the terminator and not the record size, so byte 4 clamps to byte 2, 'b'. The number
    // 12.5 is measured as its text "12.50".
    ExpectNumbers({
        {"string_length", {Str("h\xC3\xA9")}, 2},
        {"string_length", {Str("")}, 0},
        {"string_length", {Num(12.5)}, 5},
        {"string_byte_length", {Str("h\xC3\xA9")}, 3},
        {"string_ord_at", {Str("abc"), Num(4)}, 0},
        {"string_ord_at", {Str("abc"), Num(5)}, -1},
        {"string_ord_at", {Str("abc"), Num(-1)}, 'a'},
        {"string_ord_at", {Str(kMixed), Num(3)}, 0x20AC},
        {"string_ord_at", {Str(""), Num(1)}, 0},
        {"string_byte_at", {Str("abc"), Num(99)}, 'c'},
        {"string_byte_at", {Str("abc"), Num(-5)}, 'a'},
        {"string_byte_at", {Str(kE), Num(2)}, 0xA9},
        {"string_byte_at", {Str(""), Num(1)}, 0},
        {"string_byte_at", {CutText(), Num(4)}, 'b'},
    });
    // string_set_byte_at stores the low eight bits: 0x15A becomes 0x5A, 'Z'. Storing 0 ends the
    // text there, so "abc" shrinks to "a".
    ExpectTexts({
        {"string_char_at", {Str("h\xC3\xA9"), Num(2)}, kE},
        {"string_char_at", {Str("abc"), Num(0)}, "a"},
        {"string_char_at", {Str("abc"), Num(-7)}, "a"},
        {"string_char_at", {Str("abc"), Num(4)}, ""},
        {"string_char_at", {Str(kMixed), Num(3)}, kEuro},
        {"string_char_at", {Str("a\xE2\x82"), Num(2)}, "\xE2\x82"}, // a character cut by the terminator ends there
        {"string_set_byte_at", {Str("abc"), Num(2), Num(0x15A)}, "aZc"},
        {"string_set_byte_at", {Str("abc"), Num(2), Num(0)}, "a"},
    });
    // Writing does not clamp the way reading does: one past the end and position 0 are both
    // refused.
    ExpectErrors({
        {"string_set_byte_at", {Str("abc"), Num(4), Num(65)}, "string_set_byte_at : index beyond end of string"},
        {"string_set_byte_at", {Str("abc"), Num(0), Num(65)}, "string_set_byte_at : index beyond end of string"},
    });
}

TEST_F(StringBuiltins, CopyInsertDeleteRepeat)
{
    // string_copy raises a start below 1 to 1, but string_delete counts a negative start from the
    // end, so -1 is the last character. A negative count deletes backwards and includes the start:
    // (4, -2) on "abcdef" removes d and c. Both stop at the ends of the text. Repeating an empty
    // text two thousand million times must give an empty text without a huge allocation.
    ExpectTexts({
        {"string_copy", {Str("hello"), Num(2), Num(3)}, "ell"},
        {"string_copy", {Str("hello"), Num(4), Num(99)}, "lo"},
        {"string_copy", {Str("hello"), Num(6), Num(1)}, ""},
        {"string_copy", {Str("hello"), Num(-3), Num(2)}, "he"},
        {"string_copy", {Str("hello"), Num(2), Num(-1)}, ""},
        {"string_copy", {Str(kMixed), Num(2), Num(2)}, "\xC3\xA9\xE2\x82\xAC"},
        {"string_insert", {Str("X"), Str("abc"), Num(2)}, "aXbc"},
        {"string_insert", {Str("X"), Str("abc"), Num(99)}, "abcX"},
        {"string_insert", {Str("X"), Str("abc"), Num(-5)}, "Xabc"},
        {"string_insert", {Str("X"), Str(kMixed), Num(3)}, "a\xC3\xA9X\xE2\x82\xAC" "b"},
        {"string_delete", {Str("abcdef"), Num(2), Num(2)}, "adef"},
        {"string_delete", {Str("abcdef"), Num(-1), Num(1)}, "abcde"},
        {"string_delete", {Str("abcdef"), Num(4), Num(-2)}, "abef"},
        {"string_delete", {Str("abcdef"), Num(0), Num(1)}, "bcdef"},
        {"string_delete", {Str("abcdef"), Num(2), Num(99)}, "a"},
        {"string_delete", {Str("abcdef"), Num(2), Num(-99)}, "cdef"},
        {"string_delete", {Str(kMixed), Num(-2), Num(1)}, "a\xC3\xA9" "b"},
        {"string_repeat", {Str("ab"), Num(3)}, "ababab"},
        {"string_repeat", {Str(kE), Num(2)}, "\xC3\xA9\xC3\xA9"},
        {"string_repeat", {Str("ab"), Num(0)}, ""},
        {"string_repeat", {Str("ab"), Num(-1)}, ""},
        {"string_repeat", {Str(""), Num(2147483647)}, ""},
    });
}

TEST_F(StringBuiltins, DeleteOutsideTheStringWarnsAndKeepsIt)
{
    // Catches console output from here on, since an out-of-range delete is a warning and not an
    // error. The helper also confirms that no error is set.
    ConsoleCapture console;
    ExpectTexts({
        {"string_delete", {Str("abc"), Num(5), Num(1)}, "abc"},
        {"string_delete", {Str(""), Num(1), Num(1)}, ""},
        {"string_delete", {Str("abc"), Num(-4), Num(1)}, "abc"},
    });
    size_t warnings = 0;
    // The search resumes one byte after each hit, because starting again at the same place would
    // find the same message forever. Each of the three calls must warn once.
    for (size_t at = 0; (at = console.Text().find("string_delete :: index is not within the string bounds.", at)) !=
                        std::string::npos;
         ++at)
        ++warnings;
    EXPECT_EQ(warnings, 3u);
}

TEST_F(StringBuiltins, RepeatBeyondWhatAStringHoldsIsAnError)
{
    // 4 * 1e9 bytes plus the terminator is 4000000001, well past the 32-bit signed limit. The
    // exact figure in the message shows that the size was computed without wrapping.
    Call("string_repeat", {Str("abcd"), Num(1e9)});
    EXPECT_EQ(error, "Memory allocation failed: Attempting to allocate 4000000001 bytes\n");
}

// The result is written once, in place: at its peak a repeat holds its output, not a second copy of it.
TEST_F(StringBuiltins, RepeatHoldsItsOutputOnceInMemory)
{
    // More than any earlier peak of this program stood above what is held now, so the peak is the repeat's own.
    const int64_t before = MemoryManager::HeapBytes();
    // Sizes the output to exceed the gap between the old peak and the current use by about 16 MiB.
    // With no gap that is 16777216 / 10 = 1677721 repeats of ten bytes. A smaller output could
    // hide below the old peak and the measurement would say nothing about the repeat.
    const int64_t count = (std::max<int64_t>(MemoryManager::HeapPeak() - before, 0) + (16 << 20)) / 10;
    const RValue& repeated = Call("string_repeat", {Str("0123456789"), Num(double(count))});
    // Read before the text is copied out, so that later allocations cannot raise the figure.
    const int64_t peak = MemoryManager::HeapPeak() - before;
    const std::string out = Text(repeated);
    // Fatal, because the substr below needs at least twelve bytes.
    ASSERT_EQ(int64_t(out.size()), 10 * count);
    EXPECT_EQ(out.substr(out.size() - 12), "890123456789");
    // One copy of the output needs about 10 * count bytes and two copies need twice that. The
    // limit of one and a half times lets small extras pass and still catches a second copy.
    EXPECT_LT(peak, 10 * count * 3 / 2);
}

TEST_F(StringBuiltins, ReplaceAtCharacterStartsWithoutOverlap)
{
    // The scan runs left to right and continues after each match: "aaa" loses its first "aa" and
    // keeps the last a. Inserted text is not searched again, so replacing b by bb ends with
    // "abbc". An empty search text changes nothing. The byte A9 is the second half of e-acute, so
    // it does not match there, although the bytes are equal.
    ExpectTexts({
        {"string_replace", {Str("abcabc"), Str("b"), Str("X")}, "aXcabc"},
        {"string_replace_all", {Str("abcabc"), Str("b"), Str("X")}, "aXcaXc"},
        {"string_replace_all", {Str("aaa"), Str("aa"), Str("b")}, "ba"},
        {"string_replace_all", {Str("abc"), Str("b"), Str("bb")}, "abbc"},
        {"string_replace_all", {Str("abc"), Str(""), Str("X")}, "abc"},
        {"string_replace_all", {Str(""), Str("a"), Str("X")}, ""},
        {"string_replace_all", {Str("\xC3\xA9\xE2\x82\xAC\xC3\xA9"), Str(kEuro), Str("e")}, "\xC3\xA9" "e\xC3\xA9"},
        {"string_replace_all", {Str("x\xC3\xA9x"), Str("\xA9"), Str("!")}, "x\xC3\xA9x"}, // never inside a character
        {"string_replace", {Str("aXbXc"), Str("X"), Str("")}, "abXc"},
        {"string_replace_all", {Num(1212), Num(1), Num(3)}, "3232"},
    });
    // The last argument asks for all matches, here the two at byte offsets 1 and 3.
    EXPECT_EQ(String_Replace("banana", "an", "AN", true), "bANANa");
}

TEST_F(StringBuiltins, ConcatAndJoin)
{
    // For the _ext forms the numbers are an offset from 0 and a count. A negative offset counts
    // from the end and a negative count walks backwards, so (-1, -2) on 1, 2, 3 visits 3 and then
    // 2. A count that runs past the array is cut short. string_join_ext without an array gives an
    // empty text, while a value that is not an array is an error.
    ExpectTexts({
        {"string_concat", {Str("a"), Num(1), Str("b")}, "a1b"},
        {"string_concat", {Num(5)}, "5"},
        {"string_join", {Str("-"), Num(1), Str("x")}, "1-x"},
        {"string_join", {Str("-")}, ""},
        {"string_join", {Str(", "), Str("a")}, "a"},
        {"string_concat_ext", {Arr({}), Num(0)}, ""},
        {"string_concat_ext", {Arr({Num(1), Num(2), Num(3)}), Num(-1), Num(-2)}, "32"},
        {"string_concat_ext", {Arr({Num(1), Num(2), Num(3)})}, "123"},
        {"string_concat_ext", {Arr({Num(1), Num(2), Num(3)}), Num(1)}, "23"},
        {"string_concat_ext", {Arr({Num(1), Num(2), Num(3)}), Num(1), Num(1)}, "2"},
        {"string_concat_ext", {Arr({Num(1), Num(2), Num(3)}), Num(0), Num(-9)}, "1"},
        {"string_join_ext", {Str("-"), Arr({Num(1), Num(2), Num(3)})}, "1-2-3"},
        {"string_join_ext", {Str("-"), Arr({Num(1), Num(2), Num(3)}), Num(-1), Num(-2)}, "3-2"},
        {"string_join_ext", {Str("-"), Arr({})}, ""},
        {"string_join_ext", {Str("-")}, ""},
    });
    const RValue* same = Str("one");
    EXPECT_EQ(Call("string_concat", {same}).str, same->str) << "one string comes back as that same string";
    // A wrong argument type is an error. An offset outside the array, tested further down, gives
    // undefined and a console warning instead.
    ExpectErrors({
        {"string_concat", {}, "string_concat :: needs at least 1 argument to operate on"},
        {"string_concat_ext", {Num(5)}, "string_concat_ext :: argument 0 is not an array"},
        {"string_join_ext", {Str("-"), Num(5)}, "string_join_ext :: argument 1 is not an array"},
    });
    ConsoleCapture console;
    EXPECT_EQ(Call("string_concat_ext", {Arr({Num(1), Num(2)}), Num(5)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("string_join_ext", {Str("-"), Arr({Num(1)}), Num(-2)}).Kind(), VALUE_UNDEFINED);
    EXPECT_NE(console.Text().find("string_concat_ext :: index is not within the array bounds."), std::string::npos);
    EXPECT_NE(console.Text().find("string_join_ext :: index is not within the array bounds."), std::string::npos);
}

TEST_F(StringBuiltins, SearchingByCharacterPosition)
{
    // Results are character positions, with 0 for not found: the euro sign is at 3 although its
    // byte offset is larger. The backward search also uses its start position as a limit, so
    // looking from 3 in "abcb" finds the b at 2. string_count, unlike replacing, counts
    // overlapping matches, which makes "aa" occur three times in "aaaa".
    ExpectNumbers({
        {"string_pos", {Str(""), Str("abc")}, 1},
        {"string_pos", {Str("b"), Str("abcb")}, 2},
        {"string_pos", {Str("x"), Str("abc")}, 0},
        {"string_pos", {Str("abcd"), Str("abc")}, 0},
        {"string_pos", {Str(kEuro), Str(kMixed)}, 3},
        {"string_last_pos", {Str("b"), Str("abcb")}, 4},
        {"string_last_pos", {Str("z"), Str("abcb")}, 0},
        {"string_last_pos", {Str("b"), Str(kMixed)}, 4},
        {"string_pos_ext", {Str("b"), Str("abcb"), Num(3)}, 4},
        {"string_pos_ext", {Str("b"), Str("abcb"), Num(0)}, 2},
        {"string_pos_ext", {Str("b"), Str("abcb"), Num(-1)}, 0},
        {"string_pos_ext", {Str("b"), Str("abcb"), Num(5)}, 0},
        {"string_last_pos_ext", {Str("b"), Str("abcb"), Num(3)}, 2},
        {"string_last_pos_ext", {Str("a"), Str("abc"), Num(10)}, 1},
        {"string_last_pos_ext", {Str("b"), Str("abcb"), Num(0)}, 0},
        {"string_last_pos_ext", {Str("b"), Str("abcb"), Num(1)}, 0},
        {"string_count", {Str("aa"), Str("aaaa")}, 3},
        {"string_count", {Str(""), Str("abc")}, 3},
        {"string_count", {Str(kE), Str("\xC3\xA9" "a\xC3\xA9")}, 2},
        {"string_count", {Str("abc"), Str("ab")}, 0},
    });
    // An empty part matches at either end, and a part longer than the text gives false instead of
    // reading outside it.
    const struct {
        const char* name;
        const char* text;
        const char* part;
        bool answer;
    } tests[] = {
        {"string_starts_with", "abc", "ab", true}, {"string_starts_with", "abc", "", true},
        {"string_starts_with", "ab", "abc", false}, {"string_ends_with", "abc", "bc", true},
        {"string_ends_with", "abc", "", true},     {"string_ends_with", "c", "abc", false},
        {"string_ends_with", "abc", "b", false},
    };
    for (const auto& t : tests) {
        const RValue& r = Call(t.name, {Str(t.text), Str(t.part)});
        EXPECT_EQ(r.Kind(), VALUE_BOOL) << t.name;
        EXPECT_EQ(r.val != 0, t.answer) << t.name << "(" << t.text << ", " << t.part << ")";
    }
}

TEST_F(StringBuiltins, CaseAndFiltersUnderTheUtf8Locale)
{
    // The case rows with accented and Greek letters depend on the UTF-8 locale from SetUp. The
    // filters accept ASCII characters alone, so e-acute is dropped even by string_letters. A #
    // becomes a carriage return and line feed unless a backslash stands directly before it. That
    // backslash is consumed, so two backslashes and # leave one backslash and #.
    ExpectTexts({
        {"string_lower", {Str("\xC3\x81" "BC")}, "\xC3\xA1" "bc"},
        {"string_upper", {Str("\xC3\xA1" "bc")}, "\xC3\x81" "BC"},
        {"string_lower", {Str("\xCE\xA3\xCE\x91")}, "\xCF\x83\xCE\xB1"}, // Greek capital sigma, alpha
        {"string_upper", {Str("\xF0\x9F\x98\x80x")}, "\xF0\x9F\x98\x80X"}, // above 0xFFFF: unchanged
        {"string_upper", {Str("")}, ""},
        {"string_digits", {Str("a1\xC3\xA9" "2")}, "12"},
        {"string_letters", {Str("a1\xC3\xA9" "2B")}, "aB"},
        {"string_lettersdigits", {Str("a1\xC3\xA9" "2B-")}, "a12B"},
        {"string_hash_to_newline", {Str("a#b")}, "a\r\nb"},
        {"string_hash_to_newline", {Str("a\\#b")}, "a#b"},
        {"string_hash_to_newline", {Str("\\\\#")}, "\\#"},
        {"string_hash_to_newline", {Str("#\\x#")}, "\r\n\\x\r\n"},
    });
}

TEST_F(StringBuiltins, TrimWhitespaceOrGivenStrings)
{
    // Whitespace includes the no-break space and the ideographic space, both longer than one byte.
    // With a list, any of its strings is removed again and again: "ab.cd;.ab" loses ab and . at
    // the front, then ab, . and ; at the back. "aaa" trimmed by "aa" keeps one a, since too little
    // is left for a second match. An empty string in the list is passed over.
    ExpectTexts({
        {"string_trim", {Str("\t a b\xC2\xA0")}, "a b"},
        {"string_trim", {Str(" \t\xE3\x80\x80 ")}, ""},
        {"string_trim_start", {Str("  a ")}, "a "},
        {"string_trim_end", {Str("  a ")}, "  a"},
        {"string_trim", {Str("xxaxx"), Arr({Str("x")})}, "a"},
        {"string_trim_start", {Str("--a--"), Arr({Str("-")})}, "a--"},
        {"string_trim_end", {Str("--a--"), Arr({Str("-")})}, "--a"},
        {"string_trim", {Str("ab.cd;.ab"), Arr({Str("ab"), Str("."), Str(";")})}, "cd"},
        {"string_trim", {Str("ab"), Arr({Str(""), Str("a")})}, "b"},
        {"string_trim", {Str("aaa"), Arr({Str("aa")})}, "a"},
        {"string_trim", {Str("abc"), Arr({})}, "abc"},
    });
    // The list is rejected for a single element that is not a string, even when the ones before it
    // are.
    ExpectErrors({
        {"string_trim", {Str("a"), Arr({Num(1)})}, "string_trim :: argument1 should be an array of strings"},
        {"string_trim_start", {Str("a"), Arr({Str("a"), Num(1)})},
         "string_trim_start :: argument1 should be an array of strings"},
        {"string_trim_end", {Str("a"), Num(5)}, "string_trim_end :: argument 1 is not an array"},
        {"string_trim", {}, "string_trim :: function expects either 1 or 2 arguments"},
        {"string_trim_start", {Str("a"), Arr({}), Num(1)}, "string_trim_start:: function expects either 1 or 2 arguments"},
        {"string_trim_end", {}, "string_trim_end :: function expects either 1 or 2 arguments"},
    });
}

TEST_F(StringBuiltins, SplitIntoPieces)
{
    using Pieces_ = std::vector<std::string>;
    // The third argument drops empty pieces and the fourth limits the number of cuts: with a limit
    // of 1, "a,b,c" gives "a" and the uncut rest "b,c". An empty delimiter returns the value
    // itself, so a number stays a number. string_split_ext tries its delimiters in list order at
    // each place, so ", " must stand before "," to take the space along.
    const struct {
        const char* name;
        Args args;
        Pieces_ expected;
    } cases[] = {
        {"string_split", {Str("a,b,,c"), Str(",")}, {"a", "b", "", "c"}},
        {"string_split", {Str("a,b,,c"), Str(","), Num(1)}, {"a", "b", "c"}},
        {"string_split", {Str("a,b,c"), Str(","), Num(0), Num(1)}, {"a", "b,c"}},
        {"string_split", {Str(""), Str(",")}, {""}},
        {"string_split", {Str(""), Str(","), Num(1)}, {}},
        {"string_split", {Num(5), Str("")}, {"<number>"}},
        {"string_split", {Str("a,b"), Str(","), Num(0), Num(0)}, {"a,b"}},
        {"string_split", {Str("a::b::"), Str("::")}, {"a", "b", ""}},
        {"string_split", {Str(",a,"), Str(",")}, {"", "a", ""}},
        {"string_split", {Str("\xC3\xA9,\xE2\x82\xAC"), Str(",")}, {kE, kEuro}},
        {"string_split_ext", {Str("a,b;c"), Arr({Str(","), Str(";")})}, {"a", "b", "c"}},
        {"string_split_ext", {Str("a, b"), Arr({Str(", "), Str(",")})}, {"a", "b"}},
        {"string_split_ext", {Str("a, b"), Arr({Str(","), Str(", ")})}, {"a", " b"}},
        {"string_split_ext", {Str("abc"), Arr({})}, {"abc"}},
        {"string_split_ext", {Str("a,b"), Arr({Str(""), Str(",")})}, {"a", "b"}},
        {"string_split_ext", {Str("ab"), Arr({Str("abc")})}, {"ab"}},
        {"string_split_ext", {Str("a,b,c"), Arr({Str(",")}), Num(0), Num(1)}, {"a", "b,c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Pieces(CallWith(c.name, c.args)), c.expected) << c.name << " #" << (&c - cases);
    ExpectErrors({{"string_split_ext", {Str("a"), Num(5)}, "string_split_ext :: argument 1 is not an array"}});
}

TEST_F(StringBuiltins, FormatFixedPoint)
{
    // The width covers the digits before the point, and the point and decimals are added to it:
    // width 5 with 2 decimals gives 5 + 1 + 2 = 8 characters. Without decimals there is no point
    // to add. Negative width and decimals act as 0. Exact ties go to the even digit, so -1.25
    // becomes -1.2. A string is returned unformatted.
    ExpectTexts({
        {"string_format", {Num(3.14159), Num(5), Num(2)}, "    3.14"},
        {"string_format", {Num(2), Num(0), Num(0)}, "2"},
        {"string_format", {Str("x"), Num(5), Num(2)}, "x"},
        {"string_format", {Num(-1.25), Num(0), Num(1)}, "-1.2"},
        {"string_format", {Num(1234.5), Num(2), Num(0)}, "1234"},
        {"string_format", {Num(7), Num(-3), Num(-1)}, "7"},
    });
    // Output is cut at the format buffer's 255 bytes, however large the width or precision.
    const struct {
        double x;
        double total;
        double decimals;
        std::string expected;
    } cut[] = {
        {1, 250, 0, std::string(249, ' ') + "1"},
        {1, 300, 0, std::string(255, ' ')},
        {1, 2e9, 2e9, std::string(255, ' ')},
        {1.5, 0, 300, "1." + std::string(1, '5') + std::string(252, '0')},
        {0.5, 0, 2e9, "0.5" + std::string(252, '0')},
    };
    for (const auto& c : cut)
        EXPECT_EQ(Text(Call("string_format", {Num(c.x), Num(c.total), Num(c.decimals)})), c.expected)
            << c.x << " " << c.total << " " << c.decimals;
    // The double nearest to 1e300 is not a power of ten, and its exact digits are printed. The
    // full number has 301 digits before the point, so the text is cut to 255.
    EXPECT_EQ(Text(Call("string_format", {Num(1e300), Num(0), Num(2)})).substr(0, 20), "10000000000000000525");
    EXPECT_EQ(Text(Call("string_format", {Num(1e300), Num(0), Num(2)})).size(), 255u);
}

TEST_F(StringBuiltins, StringExtFormatsTheArrayTexts)
{
    // Behaves like "string" with the texts taken from an array: doubled braces shrink and an index
    // without a text stays. An empty array skips formatting entirely, so even the doubled braces
    // survive.
    ExpectTexts({
        {"string_ext", {Str("{0}-{1}{{"), Arr({Num(1), Str("a")})}, "1-a{"},
        {"string_ext", {Str("{0}{2}"), Arr({Num(1)})}, "1{2}"},
        {"string_ext", {Str("{{x}}"), Arr({})}, "{{x}}"},
    });
    ExpectErrors({
        {"string_ext", {Num(5), Arr({})}, "string_ext :: argument 0 is not a string"},
        {"string_ext", {Str("x"), Num(5)}, "string_ext :: argument 1 is not an array"},
    });
    const char* texts[] = {"A", "B"};
    // A null format is accepted and gives an empty text.
    EXPECT_EQ(String_FormatPlaceholders(nullptr, texts, 2, true), "");
    EXPECT_EQ(String_FormatPlaceholders("{{0}}", texts, 0, true), "{{0}}") << "no texts: the format unchanged";
}

TEST_F(StringBuiltins, ForeachVisitsARangeOfCharacters)
{
    using Visits = std::vector<std::pair<std::string, double>>;
    const RValue* f = Callable();
    // Start and count follow the rules of the other ranged functions: a negative start counts from
    // the end and a negative count walks backwards. A start of 0 acts as 1, so (0, -5) visits the
    // first character and stops. The callback gets the character and its position in characters,
    // so e-acute in the third row is at 2.
    const struct {
        Args args;
        Visits visits;
    } cases[] = {
        {{Str("abc"), f, Num(-1), Num(-2)}, {{"c", 3}, {"b", 2}}},
        {{Str("abc"), f, Num(2)}, {{"b", 2}, {"c", 3}}},
        {{Str("a\xC3\xA9"), f}, {{"a", 1}, {kE, 2}}},
        {{Str("abc"), f, Num(1), Num(2)}, {{"a", 1}, {"b", 2}}},
        {{Str("abc"), f, Num(0), Num(-5)}, {{"a", 1}}},
        {{Str("abc"), f, Num(-3)}, {{"a", 1}, {"b", 2}, {"c", 3}}},
    };
    for (const auto& c : cases) {
        g_visits.clear();
        EXPECT_EQ(CallWith("string_foreach", c.args).Kind(), VALUE_UNDEFINED);
        EXPECT_EQ(g_visits, c.visits) << "case #" << (&c - cases);
    }
    ConsoleCapture console;
    // Cleared once for the three calls below, which must not reach the callback: the start lies
    // past the end, the text is empty, or the start lies before the first character.
    g_visits.clear();
    Call("string_foreach", {Str("abc"), f, Num(4)});
    Call("string_foreach", {Str(""), f});
    Call("string_foreach", {Str("abc"), f, Num(-4)});
    EXPECT_TRUE(g_visits.empty());
    EXPECT_NE(console.Text().find("string_foreach :: index is not within the string bounds."), std::string::npos);
    Call("string_foreach", {Str("abc"), Num(-7)});
    EXPECT_EQ(error, "string_foreach :: argument 1 is neither a method or a function");
}

// Callers pass only what they have: the built-ins of any argument count read the missing leading ones as
// undefined, never past the caller's array.
TEST_F(StringBuiltins, MissingLeadingArgumentsReadAsUndefined)
{
    // The missing delimiter is undefined, which turns into the text "undefined". The input
    // contains that word, so the cut around it shows what was read in place of the argument.
    EXPECT_EQ(Pieces(Call("string_split", {Str("a-undefined-b")})), (std::vector<std::string>{"a-", "-b"}));
    // For arguments that must be an array or a function, undefined fails the ordinary type check,
    // so the message is the same as for a wrong value.
    Call("string_split_ext", {Str("a")});
    EXPECT_EQ(error, "string_split_ext :: argument 1 is not an array");
    Call("string_concat_ext", {});
    EXPECT_EQ(error, "string_concat_ext :: argument 0 is not an array");
    Call("string_foreach", {Str("abc")});
    EXPECT_EQ(error, "string_foreach :: argument 1 is neither a method or a function");
}

} // namespace
