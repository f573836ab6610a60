/*
 * Exercises the global variables: reading and writing them on the global object, and saving and
 * loading them as bytes. The fixture starts a game, initialises the globals, sets the counts and
 * registers two names; a name alone makes no global, which appears on first use. Saved forms are
 * either taken from Save or built by hand with Head, KindOnly and PutS32, so that a test can set
 * single fields to chosen values. A load compares the global count first and replaces the scope
 * table before it compares the number of globals, and several checks rely on that order.
 */
#include "core/Variable_Global.h"

#include "core/Property.h"
#include "core/RValue_Buffer.h"
#include "core/RefArray.h"
#include "core/ScriptRef.h"
#include "data/IBuffer.h"
#include "script/Code_Function.h"
#include "script/Code_Method.h"
#include "support/GCTestGame.h"
#include "support/RaisedErrors.h"
#include "support/SavedVariableNames.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

int g_builtinCalls = 0;
void F_TestCounter(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // The increment comes first, so the first call after a reset to 0 gives 1.
    RValue_InitReal(&result, ++g_builtinCalls);
}

// Writes the low byte first, so 3 becomes 03 00 00 00. The shift works on the unsigned value, so
// -1 gives four FF bytes.
void PutS32(Bytes& bytes, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

class GlobalVariables : public testing::Test {
protected:
    void SetUp() override
    {
        Variable_Global_Init();
        // The first 3 is the global count that a save starts with, the same number the hand-made
        // heads pass; a load is refused when the two differ.
        Variable_SetCounts(3, 3, 0);
        m_score = Variable_FindOrAddSlot("score");
        m_name = Variable_FindOrAddSlot("name");
    }
    void TearDown() override
    {
        Variable_Global_FreeScopeTable();
        Function_Free();
    }

    static ZZObjectBase* Global() { return GC_GetGlobalObject(); }
    static RValue* Cell(int32_t id) { return Global()->FindOwnVarSlot(id); }

    double Read(int32_t id)
    {
        // -1 is what remains if the read writes nothing to out, and -100 marks a value that is not
        // a number.
        RValue out = Number(-1);
        Variable_Global_Get(id, INDEX_WHOLE_VALUE, &out, false);
        return out.Kind() == VALUE_NUMBER ? out.val : -100;
    }

    // The saved form's head: the global count, the scope bytes and the number of globals.
    static Bytes Head(int32_t globalCount, const std::vector<int32_t>& scope, int32_t entries)
    {
        Bytes b;
        PutS32(b, globalCount);
        // Each field takes four bytes, so the scope {0, 1} gives a head of 4 + 4 + 8 + 4 = 20
        // bytes.
        PutS32(b, int32_t(scope.size()));
        for (int32_t s : scope)
            PutS32(b, s);
        PutS32(b, entries);
        return b;
    }

    // One global of the saved form holding the kind alone (undefined, an object).
    static void KindOnly(Bytes& b, int32_t id, uint32_t kind)
    {
        PutS32(b, id);
        PutS32(b, int32_t(kind));
    }

    // The container that keeps objects alive is itself a global, so it takes up one entry in a
    // saved form even when no other global exists.
    static int32_t ContainerId() { return Variable_FindSlot("@@ObjectContainer@@"); }

    static bool Load(const Bytes& bytes)
    {
        CMemoryBuffer buffer(bytes.data(), int32_t(bytes.size()));
        return Variable_Global_Load(&buffer);
    }

    static Bytes Save()
    {
        CMemoryBuffer buffer;
        Variable_Global_Save(&buffer);
        return Bytes(buffer.Data(), buffer.Data() + buffer.m_usedSize);
    }

    // The globals of a saved form, by id, read back through the binary form of values.
    static std::vector<std::pair<int32_t, RValue>> Entries(const Bytes& saved)
    {
        CMemoryBuffer buffer(saved.data(), int32_t(saved.size()));
        buffer.ReadS32();
        int32_t scope = buffer.ReadS32();
        // The scope table is skipped at four bytes an entry, which puts the reader on the number
        // of globals.
        buffer.Seek(BUFFER_SEEK_RELATIVE, 4 * scope);
        std::vector<std::pair<int32_t, RValue>> entries(size_t(buffer.ReadS32()));
        for (auto& [id, value] : entries) {
            id = buffer.ReadS32();
            value = Undefined();
            RValue_FromBuffer(&value, &buffer);
        }
        return entries;
    }

    SavedVariableNames m_saved{true};
    GCTestGame m_game;
    int32_t m_score = -1;
    int32_t m_name = -1;
};

TEST_F(GlobalVariables, ANewGlobalGetsFlagsSevenAndAnOldOneKeepsItsFlags)
{
    RValue five = Number(5);
    Variable_Global_Set(m_score, INDEX_WHOLE_VALUE, &five);
    EXPECT_EQ(Read(m_score), 5);
    EXPECT_EQ(Cell(m_score)->flags, 7u);
    // Flags other than 7 show that the next write keeps what it finds instead of setting the
    // default again. That write goes to index 1 and so leaves an array of length 2.
    Cell(m_score)->flags = ATTR_WRITABLE;
    Variable_Global_Set(m_score, 1, &five);
    EXPECT_EQ(Cell(m_score)->flags, uint32_t(ATTR_WRITABLE)) << "the previous flags come back";
    ASSERT_EQ(Cell(m_score)->Kind(), VALUE_ARRAY) << "an element write makes the global an array";
    EXPECT_EQ(Cell(m_score)->arr->length, 2);
}

TEST_F(GlobalVariables, ACountHintOfZeroTakesNoGlobals)
{
    Global()->m_countHint = 0;
    RValue five = Number(5);
    Variable_Global_Set(m_score, INDEX_WHOLE_VALUE, &five);
    RValue out = Number(1);
    EXPECT_FALSE(Variable_Global_Get(m_score, INDEX_WHOLE_VALUE, &out, false));
    // The hint goes back to an ordinary value before the lookup, which then shows that the refused
    // write left no cell.
    Global()->m_countHint = 8;
    EXPECT_EQ(Cell(m_score), nullptr);
}

TEST_F(GlobalVariables, MakeArrayReplacesWhatIsNoArray)
{
    RValue five = Number(5);
    Variable_Global_Set(m_score, INDEX_WHOLE_VALUE, &five);
    RValue out = Undefined();
    // The last argument asks for an array: the 5 is given up, and both out and the global hold an
    // array. The read below passes false, so index 4 fails instead of making the array longer.
    EXPECT_TRUE(Variable_Global_Get(m_score, INDEX_WHOLE_VALUE, &out, true));
    EXPECT_EQ(out.Kind(), VALUE_ARRAY);
    EXPECT_EQ(Cell(m_score)->Kind(), VALUE_ARRAY);
    EXPECT_FALSE(Variable_Global_Get(m_score, 4, &out, false)) << "an element outside the array";
}

TEST_F(GlobalVariables, AnUnsetGlobalNamedLikeABuiltInFunctionCallsIt)
{
    Function_Add("test_counter", F_TestCounter, 0, 1);
    int32_t id = Variable_FindOrAddSlot("test_counter");
    RValue out = Undefined();
    Variable_Global_Get(id, INDEX_WHOLE_VALUE, &out, false);
    ASSERT_TRUE(RValue_IsCallable(&out));
    RValue result = Undefined();
    // The counter is shared by all tests that call the function, so it is zeroed just before the
    // call.
    g_builtinCalls = 0;
    Method_CallValue(nullptr, nullptr, &result, 0, &out, nullptr);
    EXPECT_EQ(result.val, 1);
    EXPECT_EQ(Cell(id)->Kind(), VALUE_UNSET) << "the global itself stays unset";
    out = Undefined();
    Variable_Global_Get(m_name, INDEX_WHOLE_VALUE, &out, false);
    EXPECT_EQ(out.Kind(), VALUE_UNSET) << "another name stays unset";
}

TEST_F(GlobalVariables, TheSavedFormHoldsCountsScopeTableAndEachGlobalInMapOrder)
{
    EXPECT_EQ(Variable_IsGlobalId(VARIABLE_ID_SLOT + 1), 0) << "the scope table starts with zeros";
    // One entry is right here because the container is the sole global so far; score and name have
    // slots but no cells.
    Bytes small = Head(3, {0, 1}, 1);
    KindOnly(small, ContainerId(), VALUE_OBJECT);
    ASSERT_TRUE(Load(small));
    // The table is indexed by the id's distance from VARIABLE_ID_SLOT: entry 1 holds 1, and an
    // index of 2 lies past the two entries and reads as 0.
    EXPECT_EQ(Variable_IsGlobalId(VARIABLE_ID_SLOT + 1), 1) << "a load replaces the scope table";
    EXPECT_EQ(Variable_IsGlobalId(VARIABLE_ID_SLOT + 2), 0) << "past the table";
    EXPECT_EQ(Variable_IsGlobalId(5), 0);

    RValue value = Number(2.5);
    Variable_Global_Set(m_score, INDEX_WHOLE_VALUE, &value);
    Bytes expected = Head(3, {0, 1}, 2);
    // The expected bytes follow the order of the live map, as the save does, so the test does not
    // depend on which slot ids were handed out.
    for (auto [id, cell] : *Global()->m_pVariables) {
        if (id == ContainerId()) {
            KindOnly(expected, id, VALUE_OBJECT);
            continue;
        }
        PutS32(expected, id);
        // The first four zero bytes are the kind of a number, and the other eight are the double
        // 2.5, 0x4004000000000000, low byte first.
        expected.insert(expected.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x40});
    }
    EXPECT_EQ(Save(), expected);
}

TEST_F(GlobalVariables, ASaveWritesWhatAReadGives)
{
    Function_Add("test_counter", F_TestCounter, 0, 1);
    int32_t counter = Variable_FindOrAddSlot("test_counter");
    RValue out = Undefined();
    Variable_Global_Get(counter, INDEX_WHOLE_VALUE, &out, false);
    int32_t power = Variable_FindOrAddSlot("power");
    RValue accessor;
    RValue_InitObject(&accessor, Property_Create(nullptr,
                                                 [](ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**) {
                                                     RValue_InitReal(result, 77);
                                                     return result;
                                                 },
                                                 nullptr));
    Global()->AddValueById(power, &accessor, 7);
    // Neither cell holds what is to be written: counter is unset and power holds an accessor
    // object. The save has to get both values through a read.
    for (auto& [id, value] : Entries(Save())) {
        if (id == counter) {
            EXPECT_EQ(value.Kind(), VALUE_OBJECT) << "an unset global named like a built-in function";
        }
        if (id == power) {
            EXPECT_EQ(value.val, 77) << "an accessor's getter runs";
        }
    }
    EXPECT_EQ(Cell(counter)->Kind(), VALUE_UNSET) << "saving changes no global";
}

TEST_F(GlobalVariables, ALoadRestoresValuesWhileObjectsKeepTheirCurrentOne)
{
    int32_t list = Variable_FindOrAddSlot("list");
    int32_t thing = Variable_FindOrAddSlot("thing");
    RValue five = Number(5);
    Variable_Global_Set(m_score, INDEX_WHOLE_VALUE, &five);
    RValue ann;
    RValue_InitString(&ann, "Ann");
    Variable_Global_Set(m_name, INDEX_WHOLE_VALUE, &ann);
    RValue one = Number(1);
    Variable_Global_Set(list, 1, &one);
    RValue first;
    RValue_InitObject(&first, NewTestStruct());
    Variable_Global_Set(thing, INDEX_WHOLE_VALUE, &first);
    // The count is taken before the save and compared after it, so a reference that the save took
    // or dropped without balancing it would show.
    int32_t references = Cell(m_name)->str->refCount;
    Bytes saved = Save();
    EXPECT_EQ(Cell(m_name)->str->refCount, references) << "saving leaves string globals intact";
    EXPECT_STREQ(Cell(m_name)->str->text, "Ann");

    RValue nine = Number(9);
    Variable_Global_Set(m_score, INDEX_WHOLE_VALUE, &nine);
    Variable_Global_Set(m_name, INDEX_WHOLE_VALUE, &nine);
    Variable_Global_Set(list, INDEX_WHOLE_VALUE, &nine);
    RValue second;
    RValue_InitObject(&second, NewTestStruct());
    Variable_Global_Set(thing, INDEX_WHOLE_VALUE, &second);
    // The four globals set above now differ from the saved bytes. An object is saved as its kind
    // alone, so the load has no struct to bring back and leaves second in place.
    ASSERT_TRUE(Load(saved));
    EXPECT_EQ(Read(m_score), 5);
    EXPECT_STREQ(Cell(m_name)->str->text, "Ann");
    ASSERT_EQ(Cell(list)->Kind(), VALUE_ARRAY);
    EXPECT_EQ(Cell(list)->arr->items[1].val, 1);
    EXPECT_EQ(Cell(thing)->obj, second.obj) << "a struct global keeps its current value";
    EXPECT_EQ(Cell(ContainerId())->Kind(), VALUE_OBJECT) << "the keep-alive container stays";
    RValue_Free(&ann);
}

TEST_F(GlobalVariables, ASavedGameOfAnotherFormatIsRefused)
{
    // This form has one entry, the container; withOneMore has two, because the write to score adds
    // a global.
    Bytes saved = Save();
    RValue seven = Number(7);
    Variable_Global_Set(m_score, INDEX_WHOLE_VALUE, &seven);
    Bytes withOneMore = Save();

    Variable_SetCounts(4, 3, 0);
    ExpectResultAndError([&] { return Load(saved); }, false, "Save game format has changed");
    EXPECT_EQ(Read(m_score), 7) << "refused before anything changed";

    Variable_SetCounts(3, 3, 0);
    // The two entries match the two globals now present, so this load succeeds and sets scope
    // entry 0 to 1.
    Bytes smallScope = Head(3, {1}, 2);
    KindOnly(smallScope, ContainerId(), VALUE_OBJECT);
    KindOnly(smallScope, m_score, VALUE_UNDEFINED);
    ASSERT_TRUE(Load(smallScope));
    EXPECT_EQ(Variable_IsGlobalId(VARIABLE_ID_SLOT), 1);
    // The form has one entry against two live globals. The error is raised, yet Load returns true,
    // and scope entry 0 has gone back to 0.
    ExpectResultAndError([&] { return Load(saved); }, true, "Save game format has changed");
    EXPECT_EQ(Variable_IsGlobalId(VARIABLE_ID_SLOT), 0) << "a different number of globals is reported after the scope table was replaced";
    ExpectResultAndError([&] { return Load(withOneMore); }, true, "");
}

TEST_F(GlobalVariables, FormsNoSaveMakesAreRefusedWithoutLargeAllocations)
{
    Bytes hugeScope;
    PutS32(hugeScope, 3);
    // No entries follow this length. At four bytes each they would take almost 8 GiB, so the form
    // must be refused before memory is taken for them.
    PutS32(hugeScope, 0x7FFFFFFF);
    Bytes negativeScope;
    PutS32(negativeScope, 3);
    PutS32(negativeScope, -1);
    Bytes hugeCount = Head(3, {}, 0x7FFFFFFF);
    Bytes badValue = Head(3, {}, 1);
    PutS32(badValue, m_score);
    PutS32(badValue, VALUE_ARRAY);
    // The id and the kind before it are valid, so the refusal has to come from reading the value
    // itself, an array of length -5.
    PutS32(badValue, -5);
    for (const Bytes& form : {hugeScope, negativeScope, hugeCount, badValue})
        ExpectResultAndError([&] { return Load(form); }, false, "Save game format has changed");
    EXPECT_EQ(Variable_IsGlobalId(VARIABLE_ID_SLOT + 9999), 0);
}

} // namespace
