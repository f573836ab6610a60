/*
 * Checks the binary form in which global variables are saved, and what a load accepts, restores or
 * refuses. The form is a run of little-endian 32-bit numbers: the global count, the scope table
 * with its size, the number of globals, then an id, a kind and any payload for each global. The
 * tests either build such bytes by hand or take them from a save, change the live globals, load
 * the bytes and look at the cells, the scope table and the reported error. The keep-alive
 * container is itself a global, so it takes up an entry in the saved forms and counts towards
 * their number of globals.
 */
#include "data/Variable_Global_Save.h"

#include "core/ObjectContainer.h"
#include "core/Property.h"
#include "core/RefArray.h"
#include "data/IBuffer.h"
#include "data/RValue_Buffer.h"
#include "support/GlobalsTest.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first; the cast to unsigned keeps the shift well defined for negative numbers, so -5
// gives FB FF FF FF.
void PutS32(Bytes& bytes, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

class SavedGlobals : public GlobalsTest {
protected:
    // The saved form's head: the global count, the scope bytes and the number of globals.
    static Bytes Head(int32_t globalCount, const std::vector<int32_t>& scope, int32_t entries)
    {
        // Head(3, {0, 1}, 1) makes five numbers, 20 bytes: 3, 2, 0, 1, 1. The scope size is
        // derived from the table, so a form whose size disagrees with its table has to be put
        // together by hand.
        Bytes b;
        PutS32(b, globalCount);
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

    static int32_t ContainerId() { return Variable_FindSlot("@@ObjectContainer@@"); }

    static bool Load(const Bytes& bytes)
    {
        Buffer_Standard buffer(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()), BUFFER_GROW, 1, false);
        return Variable_Global_Load(&buffer);
    }

    static Bytes Save()
    {
        Buffer_Standard buffer(0, BUFFER_GROW, 1);
        Variable_Global_Save(&buffer);
        // Only the used part is copied, since a growing buffer may hold more room than was
        // written.
        return Bytes(buffer.m_data, buffer.m_data + buffer.m_usedSize);
    }

    // The globals of a saved form, by id, read back through the binary form of values.
    static std::vector<std::pair<int32_t, RValue>> Entries(const Bytes& saved)
    {
        Buffer_Standard buffer(const_cast<uint8_t*>(saved.data()), int32_t(saved.size()), BUFFER_GROW, 1, false);
        // The global count is read only to step over it. The scope size is needed to skip the
        // table, four bytes an entry, and reach the number of globals.
        buffer.ReadS32();
        int32_t scope = buffer.ReadS32();
        buffer.Seek(BUFFER_SEEK_RELATIVE, 4 * scope);
        std::vector<std::pair<int32_t, RValue>> entries(size_t(buffer.ReadS32()));
        for (auto& [id, value] : entries) {
            id = buffer.ReadS32();
            value = Undefined();
            RValue_FromBuffer(&value, &buffer);
        }
        return entries;
    }
};

TEST_F(SavedGlobals, TheSavedFormHoldsCountsScopeTableAndEachGlobalInMapOrder)
{
    EXPECT_EQ(Variable_IsGlobalId(VARIABLE_ID_SLOT + 1), 0) << "the scope table starts with zeros";
    // Entry n of the scope table answers for the id VARIABLE_ID_SLOT + n, so {0, 1} turns on the
    // second slot only. The one global listed is the container, the only one that exists so far.
    Bytes small = Head(3, {0, 1}, 1);
    KindOnly(small, ContainerId(), VALUE_OBJECT);
    ASSERT_TRUE(Load(small));
    EXPECT_EQ(Variable_IsGlobalId(VARIABLE_ID_SLOT + 1), 1) << "a load replaces the scope table";
    EXPECT_EQ(Variable_IsGlobalId(VARIABLE_ID_SLOT + 2), 0) << "past the table";
    EXPECT_EQ(Variable_IsGlobalId(5), 0);

    RValue value = Number(2.5);
    Variable_Global_Set(m_score, INDEX_WHOLE_VALUE, &value);
    Bytes expected = Head(3, {0, 1}, 2);
    // The expected bytes follow the live map's own order, because the save writes in that order
    // and not by id or by time of creation.
    for (auto [id, cell] : *Global()->m_pVariables) {
        if (id == ContainerId()) {
            KindOnly(expected, id, VALUE_OBJECT);
            continue;
        }
        PutS32(expected, id);
        // Four zero bytes for the kind, a number, then the eight bytes of 2.5, whose bits are
        // 4004000000000000.
        expected.insert(expected.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x40});
    }
    EXPECT_EQ(Save(), expected);
}

TEST_F(SavedGlobals, ASaveWritesWhatAReadGives)
{
    int32_t counter = AddCounter();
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
    // The accessor goes into the cell by id, so the save meets the property object itself and has
    // to call its getter to write the number 77.
    Global()->AddValueById(power, &accessor, 7);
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

TEST_F(SavedGlobals, ALoadRestoresValuesWhileObjectsKeepTheirCurrentOne)
{
    int32_t list = Variable_FindOrAddSlot("list");
    int32_t thing = Variable_FindOrAddSlot("thing");
    RValue five = Number(5);
    Variable_Global_Set(m_score, INDEX_WHOLE_VALUE, &five);
    RValue ann;
    RValue_InitString(&ann, "Ann");
    Variable_Global_Set(m_name, INDEX_WHOLE_VALUE, &ann);
    RValue one = Number(1);
    // Setting index 1 makes the global an array, which the save must write with its elements.
    Variable_Global_Set(list, 1, &one);
    RValue first;
    RValue_InitObject(&first, NewTestStruct());
    Variable_Global_Set(thing, INDEX_WHOLE_VALUE, &first);
    // Taken just before the save, so a reference gained or lost while writing the string would
    // show.
    int32_t references = Cell(m_name)->str->refCount;
    Bytes saved = Save();
    EXPECT_EQ(Cell(m_name)->str->refCount, references) << "saving leaves string globals intact";
    EXPECT_STREQ(Cell(m_name)->str->text, "Ann");

    RValue nine = Number(9);
    Variable_Global_Set(m_score, INDEX_WHOLE_VALUE, &nine);
    Variable_Global_Set(m_name, INDEX_WHOLE_VALUE, &nine);
    // The list becomes a plain number here, so the load has to bring back the kind as well as the
    // elements.
    Variable_Global_Set(list, INDEX_WHOLE_VALUE, &nine);
    RValue second;
    RValue_InitObject(&second, NewTestStruct());
    // The saved form holds only the kind of an object, nothing to rebuild the first struct from,
    // so the load leaves the second in place.
    Variable_Global_Set(thing, INDEX_WHOLE_VALUE, &second);
    ASSERT_TRUE(Load(saved));
    EXPECT_EQ(Read(m_score), 5);
    EXPECT_STREQ(Cell(m_name)->str->text, "Ann");
    ASSERT_EQ(Cell(list)->Kind(), VALUE_ARRAY);
    EXPECT_EQ(Cell(list)->arr->items[1].val, 1);
    EXPECT_EQ(Cell(thing)->obj, second.obj) << "a struct global keeps its current value";
    EXPECT_EQ(Cell(ContainerId())->Kind(), VALUE_OBJECT) << "the keep-alive container stays";
    RValue_Free(&ann);
}

TEST_F(SavedGlobals, ASavedValueNeverReplacesTheKeepAliveContainer)
{
    Bytes form = Head(3, {}, 1);
    PutS32(form, ContainerId());
    PutS32(form, 0); // a number
    for (int i = 0; i < 8; ++i)
        form.push_back(0);
    // The counts match the live state, so the load succeeds; only the number meant for the
    // container is passed over.
    ASSERT_TRUE(Load(form));
    ASSERT_EQ(Cell(ContainerId())->Kind(), VALUE_OBJECT);
    EXPECT_EQ(Cell(ContainerId())->obj, static_cast<ZZObjectBase*>(GC_KeepAliveContainer())) << "the collector's root stays where it is";
}

TEST_F(SavedGlobals, ASavedGameOfAnotherFormatIsRefused)
{
    Bytes saved = Save();
    RValue seven = Number(7);
    Variable_Global_Set(m_score, INDEX_WHOLE_VALUE, &seven);
    // The first form lists the container alone; setting the score added a global, so this one
    // lists two.
    Bytes withOneMore = Save();

    // The saved forms carry the global count 3, which no longer matches 4.
    Variable_SetCounts(4, 3, 0);
    ExpectResultAndError([&] { return Load(saved); }, false, "Save game format has changed");
    EXPECT_EQ(Read(m_score), 7) << "refused before anything changed";

    Variable_SetCounts(3, 3, 0);
    // Two entries match the two live globals, so this loads without complaint and leaves 1 in the
    // first scope entry. The next load lists one global and has 0 there, which is how the test
    // sees that the table was replaced despite the error.
    Bytes smallScope = Head(3, {1}, 2);
    KindOnly(smallScope, ContainerId(), VALUE_OBJECT);
    KindOnly(smallScope, m_score, VALUE_UNDEFINED);
    ASSERT_TRUE(Load(smallScope));
    EXPECT_EQ(Variable_IsGlobalId(VARIABLE_ID_SLOT), 1);
    ExpectResultAndError([&] { return Load(saved); }, true, "Save game format has changed");
    EXPECT_EQ(Variable_IsGlobalId(VARIABLE_ID_SLOT), 0) << "a different number of globals is reported after the scope table was replaced";
    ExpectResultAndError([&] { return Load(withOneMore); }, true, "");
}

TEST_F(SavedGlobals, FormsNoSaveMakesAreRefusedWithoutLargeAllocations)
{
    Bytes hugeScope;
    PutS32(hugeScope, 3);
    PutS32(hugeScope, 0x7FFFFFFF);
    Bytes negativeScope;
    PutS32(negativeScope, 3);
    PutS32(negativeScope, -1);
    Bytes hugeCount = Head(3, {}, 0x7FFFFFFF);
    Bytes badValue = Head(3, {}, 1);
    PutS32(badValue, m_score);
    PutS32(badValue, VALUE_ARRAY);
    PutS32(badValue, -5);
    // Each form starts with the matching count 3, so it gets past that check and fails on its own
    // field: a scope size or number of globals with no bytes behind it, a negative size, or an
    // array of length -5.
    for (const Bytes& form : {hugeScope, negativeScope, hugeCount, badValue})
        ExpectResultAndError([&] { return Load(form); }, false, "Save game format has changed");
    EXPECT_EQ(Variable_IsGlobalId(VARIABLE_ID_SLOT + 9999), 0);
}

} // namespace
