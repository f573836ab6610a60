/*
 * Checks what an RValue gives when it is converted, named, copied, released and printed, and tests
 * the string parsers beside it. Conversions and parses run from tables that hold the expected
 * result along with the error text or success flag; the ownership tests follow reference counts
 * and pointers through copies and releases; the printing tests collect the output of
 * RValue_AppendText through Text. Strict parsing, array reference counting, the current array
 * owner and the asset name lookup are settings shared by the whole process, so a test that changes
 * one puts it back before it ends.
 */
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/ScriptRef.h"
#include "core/StringBuilder.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "support/FakeInstances.h"
#include "support/RaisedErrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Writes the raw fields and releases nothing. The payload members share storage, so the default 0
// also serves as a null pointer for the pointer kinds, and -7 written as 64 bits reads back as -7
// through v32.
void MakeKind(RValue* v, uint32_t kind, int64_t payload = 0)
{
    v->v64 = payload;
    v->flags = 0;
    v->kind = kind;
}

void MakeReal(RValue* v, double d)
{
    RValue_InitReal(v, d);
}

std::string Text(const RValue* value)
{
    // Start, write position and capacity begin empty, and RValue_AppendText allocates and advances
    // them as it writes. The caller owns the buffer afterwards.
    char* start = nullptr;
    char* write = nullptr;
    int capacity = 0;
    RValue_AppendText(&write, &start, &capacity, value);
    // Start stays null when nothing was appended, as for vec4, and that counts as empty text. The
    // copy has to be made before the buffer is freed.
    std::string text = start ? start : "";
    MemoryManager::Free(start);
    return text;
}

ZZObjectBase* NewStruct()
{
    ZZObjectBase* s = ZZObjectBase_Alloc(4);
    Struct_InitObject(s);
    return s;
}

// The value and the returned pointer refer to the same record, so elements appended through the
// pointer show up in the value.
RefArray* ArrayOf(RValue* value)
{
    MakeKind(value, VALUE_ARRAY);
    value->arr = Array_Create();
    return value->arr;
}

// --- conversions

// The payload itself, for the pointer conversion of kinds that hold pointers.
constexpr int64_t kPayload = 0x5a5a5a5a;

struct Outcome {
    int64_t value; // the result (doubles compare exactly; true is 1)
    // Empty when the conversion succeeds.
    const char* error;
};

struct ConversionRow {
    const char* kind;
    // A function rather than a finished value, so that each row builds its strings, arrays and
    // objects when the loop reaches it. Lambdas without captures convert to this pointer type.
    void (*make)(RValue*);
    // Kept apart from the Outcome fields because an int64 could not hold results such as -2.75.
    double real;
    const char* realError;
    Outcome i32, i64, truth, ptr;
};

// Some results are not obvious. Pointer conversion reads string text as hexadecimal, so "12" gives
// 0x12. Conversion to int32 keeps the low half: 0x1234567890 gives 0x34567890 and 0x100000005
// gives 5. A ref yields its index without its type, and an instance yields its id. Truth needs
// more than a half: 0.6 is true, while -2.75 and int32 -7 are false. Failed conversions in these
// rows still return 0 along with their error.
const ConversionRow kConversions[] = {
    {"number", [](RValue* v) { MakeReal(v, -2.75); }, -2.75, "", {-2, ""}, {-2, ""}, {0, ""}, {-2, ""}},
    {"number above half", [](RValue* v) { MakeReal(v, 0.6); }, 0.6, "", {0, ""}, {0, ""}, {1, ""}, {0, ""}},
    {"bool", [](RValue* v) { RValue_InitBool(v, 0x101); }, 1, "", {1, ""}, {1, ""}, {1, ""}, {1, ""}},
    {"string number", [](RValue* v) { RValue_InitString(v, "12"); }, 12, "", {12, ""}, {12, ""}, {1, ""},
     {0x12, ""}},
    {"string text", [](RValue* v) { RValue_InitString(v, "abc"); }, 0, "unable to convert string \"abc\" to number",
     {0, "unable to convert string \"abc\" to integer"}, {0, "unable to convert string \"abc\" to int64"},
     {0, "unable to convert string \"abc\" to bool"}, {0xabc, ""}},
    {"string without text", [](RValue* v) { RValue_InitString(v, nullptr); }, 0, "", {0, ""}, {0, ""}, {0, ""},
     {0, ""}},
    {"array", [](RValue* v) { ArrayOf(v); }, 0, "REAL argument incorrect type array", {0, "I32 argument is array"},
     {0, "INT64 argument is array"}, {0, "bool argument is array"}, {kPayload, ""}},
    {"ptr", [](RValue* v) { MakeKind(v, VALUE_PTR, 0x1234567890); }, 0, "REAL argument incorrect type ptr",
     {0x34567890, ""}, {0x1234567890, ""}, {1, ""}, {kPayload, ""}},
    {"undefined", [](RValue* v) { MakeKind(v, VALUE_UNDEFINED); }, 0, "REAL argument incorrect type undefined",
     {0, "I32 argument is undefined"}, {0, "I64 argument is undefined"}, {0, ""},
     {0, "PTR argument is undefined"}},
    {"struct", [](RValue* v) { RValue_InitObject(v, NewStruct()); }, 0, "REAL argument incorrect type struct",
     {0, "I32 argument incorrect type 6"}, {0, "I64 argument incorrect type 6"}, {1, ""}, {kPayload, ""}},
    {"instance", [](RValue* v) { RValue_InitObject(v, NewFakeInstance(100005)); }, 100005, "", {100005, ""},
     {100005, ""}, {1, ""}, {kPayload, ""}},
    {"int32", [](RValue* v) { MakeKind(v, VALUE_INT32, -7); }, -7, "", {-7, ""}, {-7, ""}, {0, ""}, {-7, ""}},
    {"ref", [](RValue* v) { RValue_InitAssetRef(v, (14u << 24) | 100001u); }, 100001, "", {100001, ""},
     {100001, ""}, {1, ""}, {100001, ""}},
    {"int64", [](RValue* v) { RValue_InitInt64(v, 0x100000005); }, 4294967301.0, "", {5, ""}, {0x100000005, ""},
     {1, ""}, {0x100000005, ""}},
    {"vec3", [](RValue* v) { MakeKind(v, VALUE_VEC3); }, 0, "REAL argument incorrect type vec3",
     {0, "I32 argument incorrect type 4"}, {0, "I64 argument incorrect type 4"},
     {0, "bool argument incorrect type 4"}, {0, "PTR argument incorrect type 4"}},
    {"null", [](RValue* v) { MakeKind(v, VALUE_NULL); }, 0, "REAL argument incorrect type null",
     {0, "I32 argument incorrect type 12"}, {0, "I64 argument incorrect type 12"},
     {0, "bool argument incorrect type 12"}, {0, "PTR argument incorrect type 12"}},
    {"unset", [](RValue* v) { RValue_InitUnset(v); }, 0, "REAL argument is unset", {0, "I32 argument is unset"},
     {0, "I64 argument is unset"}, {0, "bool argument is unset"}, {0, "PTR argument is unset"}},
};

TEST(RValueConversion, EveryKindGivesItsValueOrItsErrorText)
{
    for (const ConversionRow& row : kConversions) {
        SCOPED_TRACE(row.kind);
        RValue v;
        row.make(&v);
        // The address differs from run to run, so it is read from the finished value instead of
        // being written in the table.
        int64_t payload = reinterpret_cast<intptr_t>(v.ptr);
        // Replaces the kPayload marker with this value's own address; other expected results pass
        // through unchanged.
        auto expectPtr = [&](const Outcome& o) { return o.value == kPayload ? payload : o.value; };
        ExpectResultAndError([&] { return RValue_ToReal(&v); }, row.real, row.realError);
        ExpectResultAndError([&] { return int64_t(RValue_ToInt32(&v)); }, row.i32.value, row.i32.error);
        ExpectResultAndError([&] { return RValue_ToInt64(&v); }, row.i64.value, row.i64.error);
        ExpectResultAndError([&] { return RValue_ToBool(&v); }, row.truth.value != 0, row.truth.error);
        ExpectResultAndError([&] { return int64_t(reinterpret_cast<intptr_t>(RValue_ToPtr(&v))); },
                             expectPtr(row.ptr), row.ptr.error);
        // Releases the strings that some rows create. The conversions above must leave the value
        // intact, as all of them read the same one.
        RValue_Free(&v);
    }
}

TEST(RValueConversion, NumbersOutsideTheIntegerRangeSaturate)
{
    RValue v;
    // The int32 results follow from saturating to 64 bits and then keeping the low 32. Infinity
    // becomes INT64_MAX, whose low half is all ones and reads as -1; minus infinity becomes
    // INT64_MIN, whose low half is 0. 4294967295 fits in 64 bits and is cut to -1 in the same way.
    const struct {
        double d;
        int64_t i64;
        int32_t i32;
    } cases[] = {
        {-kInf, INT64_MIN, 0}, {kInf, INT64_MAX, -1},     {kNaN, 0, 0},
        {1e300, INT64_MAX, -1}, {4294967295.0, 4294967295, -1}, {-1.9, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        MakeReal(&v, c.d);
        EXPECT_EQ(RValue_ToInt64(&v), c.i64);
        EXPECT_EQ(RValue_ToInt32(&v), c.i32);
    }
    // Exactly a half is still false; the table above has 0.6 as true.
    MakeReal(&v, 0.5);
    EXPECT_FALSE(RValue_ToBool(&v));
    MakeReal(&v, kNaN);
    EXPECT_FALSE(RValue_ToBool(&v));
}

TEST(RValueConversion, StrictParsingRefusesTrailingTextButKeepsTheNumber)
{
    RValue v;
    RValue_InitString(&v, "12abc");
    // The number read before the trailing text is returned even though the error is raised. Lax
    // mode below gives the same 12 without the error.
    ExpectResultAndError([&] { return RValue_ToReal(&v); }, 12.0, "unable to convert string \"12abc\" to number");
    String_SetStrictParsing(false);
    ExpectResultAndError([&] { return RValue_ToReal(&v); }, 12.0, "");
    // Strict parsing is a shared setting, and later tests expect it to be on.
    String_SetStrictParsing(true);
    RValue_Free(&v);
}

// --- parsing

struct ParseRow {
    // The number fields are checked for refused text too, since a parser writes what it had read
    // when it stopped.
    const char* text;
    bool realOk;
    double real;
    bool int64Ok;
    int64_t int64;
    bool int32Ok;
    int32_t int32;
};

// The parsers differ on the same text. "1_000" is 1000 for the integer forms, while the real form
// stops at '_' with 1 and refuses it. "3.5" leaves 3 in the integer forms, which refuse it. "ref
// 12" is accepted by the real form alone. 4294967297 is 2^32 + 1, and the int32 form accepts it
// and keeps the low 32 bits, 1. Repeated underscores are allowed between hexadecimal digits:
// "0x1__F" is 0x1F, or 31.
const ParseRow kStrictParses[] = {
    {"0b1_01", true, 5, true, 5, true, 5},
    {"0xFF_FF", true, 65535, true, 65535, true, 65535},
    {"0xff_ff", false, 255, false, 255, false, 255}, // lower-case digits do not continue after '_'
    {"ref 12", true, 12, false, 0, false, 0},
    {"12abc", false, 12, false, 12, false, 12},
    {"1_000", false, 1, true, 1000, true, 1000},
    {"-5", true, -5, true, -5, true, -5},
    {"3.5", true, 3.5, false, 3, false, 3},
    {"0b", false, 0, false, 0, false, 0},
    {"0x1__F", true, 31, true, 31, true, 31},
    {"", false, 0, false, 0, false, 0},
    {"4294967297", true, 4294967297.0, true, 4294967297, true, 1},
};

TEST(StringParse, StrictFormsAndWhatTheyLeaveBehind)
{
    for (const ParseRow& row : kStrictParses) {
        SCOPED_TRACE(row.text);
        // No row expects -1, so a parser that left its output untouched would be noticed. Even the
        // empty text has to write 0.
        double real = -1;
        int64_t int64 = -1;
        int32_t int32 = -1;
        EXPECT_EQ(String_ParseReal(row.text, &real), row.realOk);
        EXPECT_EQ(real, row.real);
        EXPECT_EQ(String_ParseInt64(row.text, &int64), row.int64Ok);
        EXPECT_EQ(int64, row.int64);
        EXPECT_EQ(String_ParseInt32(row.text, &int32), row.int32Ok);
        EXPECT_EQ(int32, row.int32);
    }
}

TEST(StringParse, LaxParsingAcceptsTrailingTextExceptForInt32)
{
    String_SetStrictParsing(false);
    double real = 0;
    int64_t int64 = 0;
    int32_t int32 = 0;
    EXPECT_TRUE(String_ParseReal("12abc", &real));
    EXPECT_EQ(real, 12);
    // The value is 255 in either mode, as reading stops at the '_'. Lax mode changes the answer
    // from refused to accepted.
    EXPECT_TRUE(String_ParseReal("0xff_ff", &real));
    EXPECT_EQ(real, 255);
    EXPECT_TRUE(String_ParseInt64("7 apples", &int64));
    EXPECT_EQ(int64, 7);
    // The int32 parser refuses trailing text even in lax mode, unlike the real and int64 parsers.
    EXPECT_FALSE(String_ParseInt32("7 apples", &int32));
    // Lax mode still needs a number at the start of the text.
    EXPECT_FALSE(String_ParseReal("apples", &real));
    String_SetStrictParsing(true);
}

TEST(StringParse, BoolTakesNumbersAndTrueOrFalseInAnyCase)
{
    // Numeric text follows the same threshold as real values, so "0.5" is accepted but false and
    // "0.6" is true. A word other than true or false is refused.
    const struct {
        const char* text;
        bool ok;
        bool value;
    } cases[] = {{"TRUE", true, true}, {"fAlSe", true, false}, {"0.6", true, true},
                 {"0.5", true, false}, {"yes", false, false}, {"0x1", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool value = false;
        EXPECT_EQ(String_ParseBool(c.text, &value), c.ok);
        EXPECT_EQ(value, c.value);
    }
}

TEST(StringParse, CharacterTests)
{
    EXPECT_TRUE(Char_IsHexDigit('9', 10));
    // The second argument is the base, so 'a' is no digit in base 10.
    EXPECT_FALSE(Char_IsHexDigit('a', 10));
    EXPECT_TRUE(Char_IsHexDigit('F', 16));
    EXPECT_FALSE(Char_IsHexDigit('g', 16));
    for (uint32_t c : {32u, 9u, 13u, 160u, 8232u, 0x3000u, 0x2009u})
        EXPECT_TRUE(Char_IsWhiteSpace(c)) << c;
    // 8 and 14 lie just outside the run from 9 to 13, which guards the ends of that range. The two
    // zero-width characters are not white space here.
    for (uint32_t c : {8u, 14u, uint32_t('a'), 0xFEFFu, 0x200Bu})
        EXPECT_FALSE(Char_IsWhiteSpace(c)) << c;
    EXPECT_EQ(String_BoundedLength("abc", 10), 3);
    // The limit caps the result when the text is longer: six characters with a limit of 4 give 4.
    EXPECT_EQ(String_BoundedLength("abcdef", 4), 4);
}

// --- names

TEST(RValueNames, KindNamesAndRefTypes)
{
    RValue v;
    MakeKind(&v, VALUE_ITERATOR);
    EXPECT_STREQ(RValue_KindName(&v), "iterator");
    // A number without a kind name gives "unknown" rather than a null pointer.
    MakeKind(&v, 16);
    EXPECT_STREQ(RValue_KindName(&v), "unknown");
    RValue_InitObject(&v, NewStruct());
    EXPECT_STREQ(RValue_KindName(&v), "struct");
    // Struct and method are both held as objects, so the name has to come from the object and not
    // from the value's kind alone.
    RValue_InitObject(&v, new CScriptRef());
    EXPECT_STREQ(RValue_KindName(&v), "method");

    EXPECT_EQ(RefType_FromName("ds_map"), 0x2000002);
    EXPECT_EQ(RefType_FromName("tileset"), 0x100000D);
    // Matching is case sensitive, and an unknown name gives -1.
    EXPECT_EQ(RefType_FromName("Sprite"), -1);
    EXPECT_STREQ(RefType_GetName(0x8000007), "flexpanel");
    EXPECT_STREQ(RefType_GetName(0x8000008), "unknown");
}

TEST(RValueNames, AssetRefsMapInstanceAndParticleTypes)
{
    RValue v;
    // A recognisable pattern that shows, further down, that RValue_InitAssetRef leaves flags
    // untouched. Code that needs clean flags must set them itself.
    v.flags = 0x77;
    // The argument packs a type number in the top byte and an index in the lower 24 bits, here
    // type 1 and index 3. The value stores the full ref type in the upper 32 bits of v64 and the
    // index in the lower 32.
    RValue_InitAssetRef(&v, (1u << 24) | 3u);
    EXPECT_EQ(v.kind, VALUE_REF);
    EXPECT_EQ(v.v64, (int64_t(0x1000001) << 32) | 3);
    EXPECT_EQ(v.flags, 0x77u);
    // Type 15 becomes ref type 0x4000004, so the stored type is not simply the packed number with
    // a fixed prefix.
    RValue_InitAssetRef(&v, (15u << 24) | 2u);
    EXPECT_EQ(v.v64, (int64_t(0x4000004) << 32) | 2);
}

// --- strings: sharing, release, literals

TEST(RValueString, CopiesShareOneRecordAndTheLastReleaseFreesIt)
{
    RValue a;
    RValue b;
    RValue_InitString(&a, "shared");
    RValue_Copy(&b, &a);
    EXPECT_EQ(a.str, b.str);
    EXPECT_EQ(a.str->refCount, 2);

    RValue c;
    // Assignment releases what the target held, so c needs a valid value before it is assigned to.
    RValue_InitReal(&c, 1);
    c = a; // assignment takes a reference too
    EXPECT_EQ(c.str, a.str);
    EXPECT_EQ(a.str->refCount, 3);

    c = 5.0; // a number written over a string releases it first
    EXPECT_EQ(c.kind, VALUE_NUMBER);
    EXPECT_EQ(a.str->refCount, 2);

    RValue_Free(&b);
    // Releasing b clears its pointer and drops one reference. The record and its text live on
    // through a.
    EXPECT_EQ(b.str, nullptr);
    EXPECT_EQ(a.str->refCount, 1);
    EXPECT_STREQ(a.str->text, "shared");
    EXPECT_EQ(a.str->Length(), 6);
    RValue_Free(&a);
}

TEST(RValueString, AssigningAValueToItselfChangesNothing)
{
    RValue a;
    RValue_InitString(&a, "self");
    RefString* record = a.str;
    // With a single reference, releasing the old value before taking the new one would free the
    // very record being copied.
    a = a;
    EXPECT_EQ(a.str, record);
    EXPECT_EQ(record->refCount, 1);
    RValue_Free(&a);
}

TEST(RValueString, LiteralTextIsNeverFreed)
{
    static char literal[] = "literal";
    RValue a;
    RValue b;
    RValue_SetConstString(&a, literal);
    // The record is allocated and counted like any other; the text it points to is excluded from
    // the release.
    EXPECT_FALSE(a.str->OwnsText());
    EXPECT_EQ(a.str->Length(), 7);
    RValue_Copy(&b, &a);
    RValue_Free(&b);
    RValue_Free(&a); // the record goes; the text is the program's
    EXPECT_STREQ(literal, "literal");
}

TEST(RValueString, SharedStringBorrowsTheTextWithoutOwningIt)
{
    RValue owner;
    RValue borrower;
    RValue_InitString(&owner, "borrowed");
    RValue_InitUnset(&borrower);
    // Makes a second record that points to the same text. It takes no reference on the owner's
    // record, so the owner must outlive the borrower, which is why the borrower is released first
    // below.
    RValue_SetSharedString(&borrower, owner.str);
    EXPECT_NE(borrower.str, owner.str);
    EXPECT_EQ(borrower.str->text, owner.str->text);
    EXPECT_FALSE(borrower.str->OwnsText());
    RValue_Free(&borrower);
    EXPECT_STREQ(owner.str->text, "borrowed");
    RValue_Free(&owner);
}

TEST(RValueString, FreeingAnUnsetOrNumberValueDoesNothing)
{
    RValue v;
    RValue_InitUnset(&v);
    RValue_Free(&v);
    EXPECT_EQ(v.kind, VALUE_UNSET);
    RValue_InitReal(&v, 4);
    // The unconditional release does not touch a number either, since there is no payload to give
    // back.
    RValue_FreePayload(&v);
    EXPECT_EQ(v.val, 4);
}

// --- arrays and objects in values

TEST(RValueArray, UndefinedOverAnArrayNotesItsHolderForTheCollector)
{
    RValue v;
    RefArray* array = ArrayOf(&v);
    array->holder->m_generation = 3;
    RValue undefined;
    MakeKind(&undefined, VALUE_UNDEFINED);
    // Overwriting the array value makes the assignment pass the holder's generation, 3, to the
    // collector's hint.
    v = undefined;
    EXPECT_EQ(v.kind, VALUE_UNDEFINED);
    // At least 3 instead of exactly 3, because the hint is shared and an earlier drop may have
    // raised it further.
    EXPECT_GE(GC_DroppedObjectHint(), 3);
}

TEST(RValueArray, ReferenceCountingFollowsCopiesAndReleasesWhenOn)
{
    // Must come before the array is created: with counting on a new array starts at 1, while the
    // test below finds 0 with counting off.
    Array_SetRefCounting(true);
    Array_SetCurrentOwner(42);
    RValue a;
    RefArray* array = ArrayOf(&a);
    EXPECT_EQ(array->refCount, 1);
    // Creating the array does not stamp the current owner; the copy below does.
    EXPECT_EQ(array->owner, 0);
    RValue b;
    RValue_Copy(&b, &a);
    EXPECT_EQ(array->refCount, 2);
    EXPECT_EQ(array->owner, 42); // the first copy stamps the owner
    RValue_Free(&b);
    EXPECT_EQ(array->refCount, 1);
    EXPECT_EQ(b.arr, array); // the record stays: the collector owns it
    // Both settings are shared with the other tests, and the next one relies on counting being
    // off.
    Array_SetRefCounting(false);
    Array_SetCurrentOwner(0);
}

TEST(RValueArray, ReferenceCountsStayWhenCountingIsOff)
{
    RValue a;
    RefArray* array = ArrayOf(&a);
    RValue b;
    RValue_Copy(&b, &a);
    RValue_Free(&b);
    EXPECT_EQ(array->refCount, 0);
    EXPECT_EQ(array->owner, 0);
}

TEST(RValueObject, OwnedPointerIsDeletedByTheUnconditionalRelease)
{
    RValue v;
    ZZObjectBase* pointee = ZZObjectBase_Alloc(0);
    MakeKind(&v, VALUE_PTR);
    v.ptr = pointee;
    RValue_Free(&v); // ptr is no reference kind
    EXPECT_EQ(v.ptr, pointee);
    // With this flag the value owns the object it points to, so the release below deletes the
    // object and clears the pointer.
    v.flags = FLAG_OWNS_POINTEE;
    RValue_FreePayload(&v); // the sanitizers see a leak or a double delete here
    EXPECT_EQ(v.ptr, nullptr);
}

// --- text form

const char* NameSprite(int32_t type, int32_t index)
{
    // Gives the two answers that mean no usable name: null for other types, and the text
    // "<undefined>" for a sprite index without one. The text form falls back to the index in both
    // cases.
    if (type != 1)
        return nullptr;
    return index == 3 ? "s_player" : "<undefined>";
}

TEST(RValueText, Scalars)
{
    RValue v;
    // Whole numbers print without decimals and others with two, so 3.5 becomes "3.50".
    // -9007199254740992 is -2^53 and still prints as a whole number.
    const struct {
        double d;
        const char* text;
    } numbers[] = {{3.0, "3"}, {3.5, "3.50"}, {-0.25, "-0.25"}, {kNaN, "NaN"}, {-kInf, "-inf"}, {kInf, "inf"},
                   {-9007199254740992.0, "-9007199254740992"}};
    for (const auto& n : numbers) {
        MakeReal(&v, n.d);
        EXPECT_EQ(Text(&v), n.text);
    }
    // A number this large is whole but takes the two-decimal form, written out in full without an
    // exponent. That is over 300 characters, so it also checks that the output has room for long
    // numbers.
    MakeReal(&v, -1e300);
    std::string big = Text(&v);
    EXPECT_EQ(big.substr(0, 20), "-1000000000000000052");
    EXPECT_EQ(big.substr(big.size() - 3), ".00");

    MakeKind(&v, VALUE_INT32, -7);
    EXPECT_EQ(Text(&v), "-7");
    RValue_InitInt64(&v, -9000000000);
    EXPECT_EQ(Text(&v), "-9000000000");
    RValue_InitBool(&v, 1);
    EXPECT_EQ(Text(&v), "1");
    MakeKind(&v, VALUE_BOOL);
    // Any non-zero val prints as 1, and NaN falls on that side, although the conversion tests find
    // a NaN number false.
    v.val = kNaN;
    EXPECT_EQ(Text(&v), "1");
    RValue_InitBool(&v, 0);
    EXPECT_EQ(Text(&v), "0");
    MakeKind(&v, VALUE_UNDEFINED);
    EXPECT_EQ(Text(&v), "undefined");
    MakeKind(&v, VALUE_PTR);
    EXPECT_EQ(Text(&v), "null");
    MakeKind(&v, VALUE_VEC4);
    // A kind without a text form appends nothing and raises no error.
    EXPECT_EQ(Text(&v), "");
    RValue_InitString(&v, "plain");
    EXPECT_EQ(Text(&v), "plain");
    RValue_Free(&v);
}

TEST(RValueText, StringBuilderAppendsTheTextForm)
{
    StringBuilder text;
    text.Append("n=");
    RValue v;
    RValue_InitReal(&v, 2.5);
    text.AppendValue(&v);
    std::string longer(400, 'x'); // longer than the builder's scratch buffer
    RValue_InitString(&v, longer.c_str());
    text.AppendValue(&v);
    EXPECT_EQ(std::string(text.Text()), "n=2.50" + longer);
    RValue_Free(&v);
}

TEST(RValueText, RefsNameTheirAssetWhenItHasAName)
{
    // The lookup is shared by the whole process. It is cleared below, after which the ref that
    // printed as s_player falls back to its index, 3.
    RValue_SetAssetNameLookup(NameSprite);
    RValue v;
    RValue_InitAssetRef(&v, (1u << 24) | 3u);
    EXPECT_EQ(Text(&v), "ref sprite s_player");
    RValue_InitAssetRef(&v, (1u << 24) | 4u);
    EXPECT_EQ(Text(&v), "ref sprite 4");
    RValue_InitAssetRef(&v, (14u << 24) | 100001u);
    EXPECT_EQ(Text(&v), "ref instance 100001");
    RValue_SetAssetNameLookup(nullptr);
    RValue_InitAssetRef(&v, (1u << 24) | 3u);
    EXPECT_EQ(Text(&v), "ref sprite 3");
}

TEST(RValueText, UnsetReportsAndAppendsNothing)
{
    RValue v;
    RValue_InitUnset(&v);
    // The error is raised, but Text still has to return normally with an empty result.
    ExpectResultAndError([&] { return Text(&v); }, std::string(), "STRING argument is unset");
}

TEST(RValueText, ArraysQuoteTheirStringsAndNest)
{
    RValue outer;
    RefArray* array = ArrayOf(&outer);
    RValue element;
    RValue_InitReal(&element, 1);
    array->Append(&element);
    RValue_InitString(&element, "a");
    array->Append(&element);
    // The array took its own reference when the string was appended, so the element can be
    // released here. That must happen before Array_FromReals writes over it.
    RValue_Free(&element);
    Array_FromReals(&element, 2, 2.5, -1.0);
    array->Append(&element);
    // Strings are quoted inside an array, though a string printed on its own is not. Numbers keep
    // their usual form, so 2.5 prints as 2.50.
    EXPECT_EQ(Text(&outer), "[ 1,\"a\",[ 2.50,-1 ] ]");

    RValue empty;
    ArrayOf(&empty);
    EXPECT_EQ(Text(&empty), "[  ]");
}

TEST(RValueText, AnArrayHoldingItselfPrintsTheWarningOnce)
{
    RValue v;
    RefArray* array = ArrayOf(&v);
    RValue one;
    RValue_InitReal(&one, 1);
    array->Append(&one);
    // The second element is the array itself, which closes the cycle. Printing must notice that it
    // is already inside this array and write the warning instead of descending again.
    array->Append(&v);
    EXPECT_EQ(Text(&v), "[ 1,\"Warning: recursive array found\" ]");
    EXPECT_EQ(Text(&v), "[ 1,\"Warning: recursive array found\" ]"); // the visited set is empty again
}

TEST(RValueText, StructsPrintTheirMembers)
{
    ZZObjectBase* inner = NewStruct();
    inner->AddString("word", "t", 7);
    ZZObjectBase* outer = NewStruct();
    outer->AddObject("inner", inner, 7);
    RValue v;
    RValue_InitObject(&v, outer);
    EXPECT_EQ(Text(&v), "{ inner : { word : \"t\" } }");

    RValue_InitObject(&v, NewStruct());
    EXPECT_EQ(Text(&v), "{  }");

    ZZObjectBase* hidden = NewStruct();
    // Members whose names begin with "@@" are left out of the text.
    hidden->AddReal("@@hidden", 1, 7);
    // Creates a slot without giving it a value. Such a member is skipped, while the one set to
    // undefined below is printed.
    hidden->GetOwnVarSlotByName("unsetMember");
    RValue undefined;
    MakeKind(&undefined, VALUE_UNDEFINED);
    hidden->AddValue("nothing", &undefined, 7);
    RValue_InitObject(&v, hidden);
    EXPECT_EQ(Text(&v), "{ nothing : undefined }");

    // An object value with a null pointer prints as null instead of being followed.
    MakeKind(&v, VALUE_OBJECT);
    EXPECT_EQ(Text(&v), "null");
}

TEST(RValueText, AStructHoldingItselfPrintsTheWarningForTheInnerReference)
{
    ZZObjectBase* s = NewStruct();
    s->AddObject("me", s, 7);
    RValue v;
    RValue_InitObject(&v, s);
    EXPECT_EQ(Text(&v), "{ me : \"Warning: recursive struct found\" }");

    RValue result;
    MakeKind(&result, VALUE_UNDEFINED);
    // This call does not go through RValue_AppendText, so Struct_ToString itself must note the
    // struct it starts from. Otherwise the inner reference would print one level more than it does
    // through the value.
    Struct_ToString(result, s, s, 0, nullptr); // called directly, as a toString
    EXPECT_STREQ(result.str->text, "{ me : \"Warning: recursive struct found\" }");
    RValue_Free(&result);
}

TEST(RValueText, ArraysAndStructsInsideEachOther)
{
    ZZObjectBase* s = NewStruct();
    RValue list;
    RefArray* array = ArrayOf(&list);
    RValue v;
    RValue_InitObject(&v, s);
    array->Append(&v);
    // Closes a cycle of two: the array holds the struct and the struct holds the array.
    s->AddValue("list", &list, 7);
    // The warning names the kind that is met a second time, which is the one printing started
    // from: array when starting at the list, struct when starting at the struct.
    EXPECT_EQ(Text(&list), "[ { list : \"Warning: recursive array found\" } ]");
    EXPECT_EQ(Text(&v), "{ list : [ \"Warning: recursive struct found\" ] }");
}

TEST(RValueText, MethodsPrintFunctionAndTheirName)
{
    auto* named = new CScriptRef();
    named->m_pName = "on_hit";
    RValue v;
    RValue_InitObject(&v, named);
    EXPECT_EQ(Text(&v), "function on_hit");
    RValue_InitObject(&v, new CScriptRef());
    // Without a name there is no trailing space either.
    EXPECT_EQ(Text(&v), "function");
}

} // namespace
