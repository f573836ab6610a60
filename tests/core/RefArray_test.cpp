#include "core/GC.h"
#include "core/Property.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/ZZObjectBase.h"
#include "support/GCTestGame.h"
#include "support/RaisedErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

void Undefined(RValue* value)
{
    RValue_InitUndefined(value);
}

std::vector<double> Numbers(const RefArray* array)
{
    std::vector<double> numbers;
    for (int32_t i = 0; i < array->length; ++i)
        numbers.push_back(array->items[i].Kind() == VALUE_NUMBER ? array->items[i].val : -1.0);
    return numbers;
}

void Write(RValue* slot, int32_t index, double number)
{
    RValue value;
    RValue_InitReal(&value, number);
    RValue_SetToSlot(slot, &value, nullptr, index);
}

// Restores the options a test turns on.
class RefArrayTest : public testing::Test {
protected:
    void TearDown() override
    {
        Array_SetRefCounting(false);
        Array_SetCurrentOwner(0);
    }
};

// Writing past the end grows the storage by half whether or not the array has the grow flag (array_push's), where
// the exact growth to the index made building an array by index quadratic.
TEST_F(RefArrayTest, DepartureWritesPastTheEndGrowByHalfAlsoWithoutTheGrowFlag)
{
    struct Case {
        int32_t startLength; // made by Array_SetLength, so the capacity is the same
        bool growable;
        int32_t index;
        int32_t length;
        int32_t capacity;
    };
    const Case kCases[] = {
        {0, false, 5, 6, 6},
        {10, false, 10, 11, 15},
        {10, true, 10, 11, 15},
        {10, false, 30, 31, 31}, // never less than the index needs
        {10, true, 30, 31, 31},
        {10, true, 3, 10, 10}, // within the length: nothing grows
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "length " << c.startLength << " index " << c.index);
        RValue slot;
        ArrayValue(&slot, Array_Create());
        Array_SetLength(slot.arr, c.startLength);
        if (c.growable)
            slot.arr->flags |= ARRAY_GROWABLE;
        Write(&slot, c.index, 7);
        EXPECT_EQ(slot.arr->length, c.length);
        EXPECT_EQ(slot.arr->capacity, c.capacity);
        for (int32_t i = 0; i < slot.arr->length; ++i) {
            ASSERT_EQ(slot.arr->items[i].Kind(), VALUE_NUMBER);
            EXPECT_EQ(slot.arr->items[i].val, i == c.index ? 7 : 0); // grown elements read as the number 0
        }
    }
}

// An array written at 0, 1, 2, ... by either write (the element store, and the element reference a nested write
// makes, whose element becomes an array) reallocates its storage a few dozen times for 10^5 elements, not once per
// element, and reads as written.
TEST_F(RefArrayTest, AnArrayBuiltByIndexReallocatesLogarithmicallyOften)
{
    constexpr int32_t kCount = 100000;
    for (bool throughReference : {false, true}) {
        SCOPED_TRACE(throughReference ? "element reference" : "element store");
        RValue slot;
        ArrayValue(&slot, Array_Create());
        int32_t growths = 0;
        for (int32_t i = 0; i < kCount; ++i) {
            const int32_t capacity = slot.arr->capacity;
            if (throughReference) {
                RValue element;
                Undefined(&element);
                ASSERT_TRUE(RValue_GetFromSlot(&element, &slot, nullptr, i, true, true));
            }
            else {
                Write(&slot, i, i);
            }
            growths += slot.arr->capacity != capacity;
        }
        EXPECT_LT(growths, 40);
        ASSERT_EQ(slot.arr->length, kCount);
        EXPECT_GE(slot.arr->capacity, kCount);
        bool asWritten = true;
        for (int32_t i = 0; i < kCount; ++i) {
            const RValue& element = slot.arr->items[i];
            asWritten = asWritten && (throughReference ? element.Kind() == VALUE_ARRAY
                                                       : element.Kind() == VALUE_NUMBER && element.val == i);
        }
        EXPECT_TRUE(asWritten);
    }
}

TEST_F(RefArrayTest, SharedArraysAreCopiedOnlyForAnotherOwnerWithCountingOn)
{
    constexpr int64_t kOwnerA = 11;
    constexpr int64_t kOwnerB = 22;
    struct Case {
        bool counting;
        int64_t writer;
        bool copied;
    };
    const Case kCases[] = {{true, kOwnerA, false}, {true, kOwnerB, true}, {false, kOwnerB, false}};
    using Writer = void (*)(RValue* slot);
    const Writer kWriters[] = {
        [](RValue* slot) { *RValue_ArrayLValue(slot, 0) = 9.0; },
        [](RValue* slot) { Write(slot, 0, 9); },
    };
    for (const Case& c : kCases) {
        for (Writer write : kWriters) {
            SCOPED_TRACE(testing::Message() << "counting " << c.counting << " writer " << c.writer);
            Array_SetRefCounting(c.counting);
            Array_SetCurrentOwner(kOwnerA);
            RValue a;
            RValue_InitUnset(&a);
            Array_FromReals(&a, 2, 1.0, 2.0);
            RValue b;
            RValue_Copy(&b, &a); // the first copy stamps owner A
            Array_SetCurrentOwner(c.writer);
            write(&a);
            EXPECT_EQ(a.arr->items[0].val, 9);
            EXPECT_EQ(b.arr->items[0].val, c.copied ? 1 : 9);
            EXPECT_EQ(a.arr != b.arr, c.copied);
            if (c.copied) {
                EXPECT_EQ(a.arr->owner, kOwnerB);
                EXPECT_EQ(a.arr->refCount, 1);
                EXPECT_EQ(b.arr->refCount, 1);
            }
            RValue_Free(&a);
            RValue_Free(&b);
        }
    }
}

TEST_F(RefArrayTest, ReadingPastTheEndThroughASlotFillsTheIndexErrorRecord)
{
    RValue slot;
    RValue_InitUnset(&slot);
    Array_FromReals(&slot, 3, 1.0, 2.0, 3.0);
    RValue out;
    RValue_InitString(&out, "previous");
    g_ArrayIndexError = {};
    EXPECT_FALSE(RValue_GetFromSlot(&out, &slot, nullptr, 3, false, false));
    EXPECT_EQ(out.Kind(), VALUE_NUMBER);
    EXPECT_EQ(out.val, 0);
    EXPECT_TRUE(g_ArrayIndexError.pending);
    EXPECT_EQ(g_ArrayIndexError.index, 3);
    EXPECT_EQ(g_ArrayIndexError.length, 3);
    EXPECT_EQ(g_ArrayIndexError.innerLength, -1);

    EXPECT_TRUE(RValue_GetFromSlot(&out, &slot, nullptr, 2, false, false));
    EXPECT_EQ(out.val, 3);
    EXPECT_FALSE(RValue_GetFromSlot(&out, &slot, nullptr, -1, false, false));
    EXPECT_EQ(g_ArrayIndexError.index, -1);
}

// a[2][1] = 5 on a variable holding a number: the write mode makes the path, then the nested write lands.
TEST_F(RefArrayTest, WriteModeMakesThePathForANestedWrite)
{
    RValue slot;
    RValue_InitReal(&slot, 4);
    RValue out;
    RValue_InitUnset(&out);
    ASSERT_TRUE(RValue_GetFromSlot(&out, &slot, nullptr, 2, true, true));
    ASSERT_EQ(slot.Kind(), VALUE_ARRAY);
    EXPECT_EQ(slot.arr->length, 3);
    ASSERT_EQ(out.Kind(), VALUE_PTR);
    auto* element = static_cast<RValue*>(out.ptr);
    EXPECT_EQ(element, &slot.arr->items[2]);
    ASSERT_EQ(element->Kind(), VALUE_ARRAY);
    Write(element, 1, 5);
    EXPECT_EQ(Numbers(slot.arr->items[2].arr), (std::vector<double>{0, 5}));
    // Without grow, an index past the end is refused.
    EXPECT_FALSE(RValue_GetFromSlot(&out, &slot, nullptr, 7, true, false));
}

TEST_F(RefArrayTest, SetLengthReleasesWhatItCutsAndGrowsWithZeros)
{
    RValue slot;
    ArrayValue(&slot, Array_Create());
    RValue text;
    RValue_InitString(&text, "kept by the array");
    for (int32_t i = 0; i < 4; ++i)
        RValue_SetToSlot(&slot, &text, nullptr, i);
    EXPECT_EQ(text.str->refCount, 5);
    RefArray* array = slot.arr;

    Array_SetLength(array, 1);
    EXPECT_EQ(text.str->refCount, 2);
    EXPECT_EQ(array->capacity, 4);
    Array_SetLength(array, 3); // within the capacity: what the cut slots hold now
    EXPECT_EQ(array->items[1].Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(array->items[2].Kind(), VALUE_UNDEFINED);
    Array_SetLength(array, 6); // past it: exactly the length, new elements the number 0
    EXPECT_EQ(array->capacity, 6);
    EXPECT_EQ(array->items[3].Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(array->items[5].Kind(), VALUE_NUMBER);
    Array_SetLength(array, -4);
    EXPECT_EQ(array->length, 0);
    EXPECT_EQ(text.str->refCount, 1);
    RValue_Free(&text);
}

// The value written comes from the array's own storage, which the growth moves.
TEST_F(RefArrayTest, AValueStoredFromInsideTheArrayFollowsItsGrowth)
{
    RValue slot;
    ArrayValue(&slot, Array_Create());
    RValue text;
    RValue_InitString(&text, "moved along");
    RValue_SetToSlot(&slot, &text, nullptr, 0);
    RValue_Free(&text);
    RValue_SetToSlot(&slot, &slot.arr->items[0], nullptr, 1000);
    ASSERT_EQ(slot.arr->items[1000].Kind(), VALUE_STRING);
    EXPECT_STREQ(slot.arr->items[1000].str->text, "moved along");
    EXPECT_EQ(slot.arr->items[1000].str, slot.arr->items[0].str);
    EXPECT_EQ(slot.arr->items[0].str->refCount, 2);
}

TEST_F(RefArrayTest, SlicesStayWithinTheSource)
{
    struct Case {
        int32_t first;
        int32_t count;
        std::vector<double> numbers;
    };
    const Case kCases[] = {
        {1, 0x7FFFFFFF, {2, 3}}, {0, 2, {1, 2}}, {-5, 2, {1, 2}}, {2, 9, {3}}, {5, 2, {}}, {1, -3, {}},
    };
    Array_SetRefCounting(true);
    RValue source;
    RValue_InitUnset(&source);
    Array_FromReals(&source, 3, 1.0, 2.0, 3.0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << " count " << c.count);
        source.arr->refCount = 2;
        RefArray* slice = Array_CreateFromSlice(source.arr, 77, c.first, c.count);
        EXPECT_EQ(Numbers(slice), c.numbers);
        EXPECT_EQ(slice->capacity, slice->length);
        EXPECT_EQ(slice->owner, 77);
        EXPECT_EQ(slice->refCount, 1);
        EXPECT_EQ(source.arr->refCount, 1); // the slice replaces a reference to the source
    }
}

TEST_F(RefArrayTest, FromRealsOrStringsTakesATextWhereOneIsGiven)
{
    RValue result;
    Undefined(&result);
    Array_FromRealsOrStrings(&result, 3, 1.0, static_cast<const char*>(nullptr), 0.0, "two", 3.0,
                             static_cast<const char*>(nullptr));
    ASSERT_EQ(result.Kind(), VALUE_ARRAY);
    ASSERT_EQ(result.arr->length, 3);
    EXPECT_EQ(result.arr->items[0].val, 1);
    ASSERT_EQ(result.arr->items[1].Kind(), VALUE_STRING);
    EXPECT_STREQ(result.arr->items[1].str->text, "two");
    EXPECT_EQ(result.arr->items[2].val, 3);
}

// --- errors: each is thrown as the script exception; with errors suppressed the write or read goes on

TEST_F(RefArrayTest, WritingAnImmutableArrayReportsAndGoesOnWhenTheReporterReturns)
{
    using Writer = void (*)(RValue* slot);
    const Writer kWriters[] = {
        [](RValue* slot) { *RValue_ArrayLValue(slot, 1) = 9.0; },
        [](RValue* slot) { Write(slot, 1, 9); },
    };
    for (Writer write : kWriters) {
        RValue slot;
        RValue_InitUnset(&slot);
        Array_FromReals(&slot, 1, 1.0);
        slot.arr->flags |= ARRAY_IMMUTABLE;
        EXPECT_EQ(ScriptErrorOf([&] { write(&slot); }), "Unable to write to immutable array");
        EXPECT_EQ(slot.arr->length, 1);
        EXPECT_TRUE(RaisesWhileSuppressed([&] { write(&slot); }));
        EXPECT_EQ(Numbers(slot.arr), (std::vector<double>{1, 9}));
    }
}

// A store into an element the storage already holds keeps the rules of any other: an immutable array reports, and
// an array no code has written yet takes the writer as its owner.
TEST_F(RefArrayTest, AStoreWithinTheStorageKeepsTheRulesOfAnyStore)
{
    RValue slot;
    RValue_InitUnset(&slot);
    Array_FromReals(&slot, 2, 1.0, 2.0);
    slot.arr->flags |= ARRAY_IMMUTABLE;
    EXPECT_EQ(ScriptErrorOf([&] { Write(&slot, 0, 9); }), "Unable to write to immutable array");
    slot.arr->flags &= ~ARRAY_IMMUTABLE;
    slot.arr->owner = 0;
    Array_SetCurrentOwner(5);
    Write(&slot, 1, 7);
    EXPECT_EQ(slot.arr->owner, 5);
    EXPECT_EQ(Numbers(slot.arr), (std::vector<double>{1, 7}));
}

TEST_F(RefArrayTest, IndexingAStringReportsWhenReadAndBecomesAnArrayWhenWritten)
{
    RValue slot;
    RValue_InitString(&slot, "text");
    RValue out;
    RValue_InitUnset(&out);
    EXPECT_EQ(ScriptErrorOf([&] { RValue_GetFromSlot(&out, &slot, nullptr, 0, false, false); }),
              "trying to index a variable which is not an array");
    EXPECT_TRUE(RaisesWhileSuppressed([&] { RValue_GetFromSlot(&out, &slot, nullptr, 0, false, false); }));
    EXPECT_STREQ(out.str->text, "text"); // the whole value
    Write(&slot, 1, 2);
    ASSERT_EQ(slot.Kind(), VALUE_ARRAY);
    EXPECT_EQ(Numbers(slot.arr), (std::vector<double>{0, 2}));
    RValue_Free(&out);
}

TEST_F(RefArrayTest, CompiledCodeIndexingReportsOutOfRangeAndNonArrays)
{
    RValue list;
    RValue_InitUnset(&list);
    Array_FromReals(&list, 3, 1.0, 2.0, 3.0);
    RValue number;
    RValue_InitReal(&number, 1);
    RValue unset;
    RValue_InitUnset(&unset);
    struct Case {
        std::function<RValue*()> access;
        RValue* result; // when the reporter returns
        const char* error;
    };
    const Case kCases[] = {
        {[&] { return list[2]; }, &list.arr->items[2], ""},
        {[&] { return list[-1]; }, nullptr, "index out of bounds request -1 maximum size is 3"},
        {[&] { return list[3]; }, nullptr, "index out of bounds request 3 maximum size is 3"},
        {[&] { return number[0]; }, &number, "trying to index variable that is not an array"},
        {[&] { return RValue_ArrayElementPtr(&unset, 0); }, nullptr, "ARRAY argument is unset"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(ScriptErrorOf(c.access), c.error);
        RValue* result = &unset;
        RaisesWhileSuppressed([&] { result = c.access(); });
        EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(RValue_ArrayElementPtr(&list, 1), &list.arr->items[1]);
    EXPECT_EQ(RValue_ArrayElementPtr(&list, 3), nullptr);
    EXPECT_EQ(RValue_ArrayElementPtr(&number, 0), nullptr);

    // The element reference for a write keeps the holder on the temporary-root stack.
    RValue* element = number.ArrayElementRef(4);
    ASSERT_EQ(number.Kind(), VALUE_ARRAY);
    EXPECT_EQ(element, &number.arr->items[4]);
    EXPECT_EQ(GC_RootTop(), number.arr->holder);
    GC_PopRoot();
}

// --- accessors in slots

double g_setterReceived = 0;

RValue* Setter(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    g_setterReceived = args[0]->val;
    return result;
}

RValue* IndexGetter(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    RValue_InitReal(result, 100 + args[0]->val);
    return result;
}

TEST_F(RefArrayTest, ASlotHoldingAnAccessorCallsItsSetterAndGetter)
{
    ZZObjectBase* self = NewTestStruct();
    RValue slot;
    RValue_InitObject(&slot, Property_Create(nullptr, IndexGetter, Setter));
    RValue value;
    RValue_InitReal(&value, 43);
    EXPECT_TRUE(RValue_SetToSlot(&slot, &value, self, INDEX_WHOLE_VALUE));
    EXPECT_EQ(g_setterReceived, 43);
    value = 44.0;
    EXPECT_TRUE(RValue_SetToSlot(&slot, &value, self, 4)); // an indexed write goes to the setter too
    EXPECT_EQ(g_setterReceived, 44);
    EXPECT_EQ(slot.Kind(), VALUE_OBJECT);

    EXPECT_EQ(ScriptErrorOf([&] { RValue_SetToSlot(&slot, &value, nullptr, INDEX_WHOLE_VALUE); }),
              "Dynamically bound property called with NULL self");
    RValue readOnly;
    RValue_InitObject(&readOnly, Property_Create(self, IndexGetter, nullptr));
    EXPECT_EQ(ScriptErrorOf([&] { RValue_SetToSlot(&readOnly, &value, self, INDEX_WHOLE_VALUE); }),
              "Unable to set property");

    RValue out;
    RValue_InitUnset(&out);
    EXPECT_TRUE(RValue_GetFromSlot(&out, &slot, self, INDEX_WHOLE_VALUE, false, false));
    EXPECT_EQ(out.val, 100.0 + INDEX_WHOLE_VALUE);
    EXPECT_TRUE(RValue_GetFromSlot(&out, &slot, self, 3, false, false)); // the getter receives the index
    EXPECT_EQ(out.val, 103);
}

// --- with the collector

// A copy made for another owner's write holds what the source holds, bit for bit: each string and array element is
// counted once more while the copy lives and once less when the collector frees it; plain values just come along.
TEST_F(RefArrayTest, ACopyForAnotherWriterCountsTheReferencesItsElementsHold)
{
    GCTestGame game;
    Array_SetRefCounting(true);
    Array_SetCurrentOwner(1);
    RValue source;
    ArrayValue(&source, Array_Create());
    RValue text, inner, object, elements[7];
    RValue_InitString(&text, "shared text");
    ArrayValue(&inner, Array_Create());
    Write(&inner, 0, 4);
    RValue_InitObject(&object, NewTestStruct());
    RValue_InitReal(&elements[0], 1.5);
    RValue_Copy(&elements[1], &text);
    RValue_Copy(&elements[2], &inner);
    RValue_Copy(&elements[3], &object);
    Undefined(&elements[4]);
    RValue_InitInt64(&elements[5], -7);
    RValue_InitBool(&elements[6], 1);
    for (int32_t i = 0; i < 7; ++i) {
        RValue_SetToSlot(&source, &elements[i], nullptr, i);
        RValue_Free(&elements[i]);
    }
    game.Global()->AddValue("source", &source, 7);
    const int32_t texts = text.str->refCount, inners = inner.arr->refCount;

    Array_SetCurrentOwner(2);
    RValue copy;
    RValue_Copy(&copy, &source);
    Write(&copy, 7, 0); // past the end: the copy is made first, then grows
    ASSERT_NE(copy.arr, source.arr);
    for (int32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(testing::Message() << "element " << i);
        const RValue& made = copy.arr->items[i];
        const RValue& from = source.arr->items[i];
        EXPECT_EQ(made.kind, from.kind);
        EXPECT_EQ(made.flags, from.flags);
        EXPECT_EQ(made.v64, from.v64);
    }
    EXPECT_EQ(text.str->refCount, texts + 1);
    EXPECT_EQ(inner.arr->refCount, inners + 1);

    RValue_Free(&copy);
    GC_CollectFull();
    EXPECT_EQ(text.str->refCount, texts);
    EXPECT_EQ(inner.arr->refCount, inners);
    EXPECT_EQ(Numbers(inner.arr), (std::vector<double>{4}));
    RValue_Free(&text);
    RValue_Free(&inner);
    RValue_Free(&source);
}

// A copy made while a pass marks is new to that pass, which does not look inside it: its elements are shown to the
// pass as they are copied in, so a struct the source lets go of lives on in the copy.
TEST_F(RefArrayTest, ACopyMadeWhileAPassMarksKeepsWhatOnlyItHolds)
{
    GCTestGame game;
    GCTestGame::UseCountingClock();
    for (int i = 0; i < 400; ++i)
        GC_CollectGenerations(-1);
    Array_SetRefCounting(true);
    Array_SetCurrentOwner(1);
    // The source at the end of a long chain from the global object: the pass reaches it many steps later.
    ZZObjectBase* link = game.Global();
    for (int i = 0; i < 2000; ++i) {
        RValue next;
        RValue_InitObject(&next, NewTestStruct());
        link->AddValue("next", &next, 7);
        link = next.obj;
    }
    RValue source, held;
    ArrayValue(&source, Array_Create());
    RValue_InitObject(&held, NewTestStruct());
    RValue_SetToSlot(&source, &held, nullptr, 0);
    link->AddValue("source", &source, 7);
    CWeakRef* watch = Watch(held.obj);
    GC_SetTargetFrameTime(0);
    GC_CollectGenerations(-1);
    ASSERT_TRUE(GC_PassInProgress());

    Array_SetCurrentOwner(2);
    RValue copy;
    RValue_Copy(&copy, &source);
    Write(&copy, 1, 0);
    ASSERT_NE(copy.arr, source.arr);
    game.Global()->AddValue("copy", &copy, 7);
    Array_SetCurrentOwner(1);
    Write(&source, 0, 0);
    for (int i = 0; i < 100000 && GC_PassInProgress(); ++i)
        GC_CollectGenerations(-1);
    ASSERT_FALSE(GC_PassInProgress());
    EXPECT_EQ(watch->m_pTarget, held.obj);
    EXPECT_EQ(copy.arr->items[0].obj, held.obj);
    RValue_Free(&copy);
    RValue_Free(&source);
}

TEST_F(RefArrayTest, AnArrayHoldingItselfLivesWhileHeldAndCopiesShallowly)
{
    GCTestGame game;
    Array_SetRefCounting(true);
    Array_SetCurrentOwner(1);
    RValue a;
    ArrayValue(&a, Array_Create());
    RValue_SetToSlot(&a, &a, nullptr, 0);
    game.Global()->AddValue("a", &a, 7);
    CWeakRef* watch = Watch(a.arr->holder);

    Array_SetCurrentOwner(2); // another owner writes: the copy's element is the original array
    RValue copy;
    RValue_Copy(&copy, &a);
    Write(&copy, 1, 5);
    ASSERT_NE(copy.arr, a.arr);
    EXPECT_EQ(copy.arr->items[0].arr, a.arr);
    EXPECT_EQ(a.arr->length, 1);
    RValue_Free(&copy);

    GC_CollectFull();
    EXPECT_EQ(watch->m_pTarget, a.arr->holder);
    RValue undefined;
    Undefined(&undefined);
    game.Global()->AddValue("a", &undefined, 7);
    RValue_Free(&a);
    GC_CollectFull();
    EXPECT_FALSE(watch->m_pTarget);
}

} // namespace
