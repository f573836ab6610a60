// ref_create and the dbg_ built-ins through the registry: the forms of references and their names, reading and
// writing through them, the views, sections and controls the makers build, the deferred button calls and the
// overlay's gamepad setting.
#include "core/Code_Variable.h"
#include "core/Property.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "debug/DebugOverlay_State.h"
#include "debug/DebugRef.h"
#include "debug/DebugView.h"
#include "script/Code_Function.h"
#include "shell/Runner_Builtins.h"
#include "support/BuiltinCaller.h"
#include "support/GCTestGame.h"
#include "support/SavedVariableNames.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// Each test gets one live struct to hang members on. The harness objects are members, so they
// exist before SetUp runs and outlast TearDown, which deletes the views and pops the root while
// the collector's test game is still there.
class DebugBuiltinsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // An earlier test that made the variable tables afresh left the names unloaded: errors would not throw.
        Error_SetVariableNamesLoaded(true);
        // Repeated for each test because TearDown ends with Function_Free; Do finds the built-ins
        // by name and needs them registered first.
        Runner_RegisterBuiltins();
        // Both globals are saved whole, but just the flags are zeroed: tests can then compare the
        // flags with an exact value, and the settings a test changes are put back in TearDown.
        m_flags = {g_DebugOverlayFlags, g_DebugOverlay};
        g_DebugOverlayFlags = 0;
        m_struct = ZZObjectBase_Alloc(4);
        Struct_InitObject(m_struct);
        // The struct is held by a plain pointer, which the collector does not see, so it is made a
        // root for the length of the test. TearDown pops it, and a test that pushes roots of its
        // own has to pop them before that.
        GC_PushRoot(m_struct);
    }
    void TearDown() override
    {
        // Deleting takes the view off the list, so the loop asks for the first one again each time
        // instead of following a link out of a deleted view.
        while (DBGView* view = DebugView_First())
            DebugView_Delete(view);
        GC_PopRoot();
        g_DebugOverlayFlags = m_flags.first;
        g_DebugOverlay = m_flags.second;
        Function_Free();
    }

    // Calls a built-in by name and gives back its result. The arguments are used up: they are
    // moved into the list and freed after the call, so a caller that still needs a value passes
    // Keep(value). The result stays with m_call and is not the caller's to free; Keep makes a copy
    // that is.
    template <typename... Args>
    const RValue& Do(const char* name, Args&&... args)
    {
        // The extra Undefined keeps the array from having size zero when there are no arguments,
        // as with dbg_get_gamepad_input. It is not counted: the call is told sizeof...(Args), here
        // 0.
        RValue list[sizeof...(Args) + 1] = {std::move(args)..., Undefined()};
        m_call.CallWith(name, list, int(sizeof...(Args)));
        for (RValue& arg : list)
            RValue_Free(&arg);
        return m_call.LastResult();
    }

    // A reference value kept for later calls.
    RValue Keep(const RValue& ref)
    {
        RValue copy;
        RValue_InitUnset(&copy);
        RValue_Copy(&copy, &ref);
        return copy;
    }
    // Names, reads and writes belong to the DebugRef entry, so the script value is first turned
    // into its index and the index into the entry. The entry may be null, which the naming test
    // checks before it reads the name.
    static const DebugRef* RefOf(const RValue& value) { return DebugRef_At(DebugRef_IndexOf(&value)); }

    // Takes over the value and frees it once it is stored, so an array that the test goes on using
    // is passed as Keep(array). The slot is added when the name is new.
    void SetMember(const char* name, RValue value)
    {
        m_struct->SetVariable(Variable_FindOrAddSlot(name), INDEX_WHOLE_VALUE, &value);
        RValue_Free(&value);
    }
    // -999 stands for a read that failed, which keeps it apart from a member that holds 0. No test
    // may store -999 as a real value.
    double ReadNumber(const RValue& ref)
    {
        RValue value;
        RValue_InitUnset(&value);
        const bool read = DebugRef_Get(RefOf(ref), &value);
        const double number = read ? RValue_ToReal(&value) : -999;
        RValue_Free(&value);
        return number;
    }

    SavedVariableNames m_names{true};
    GCTestGame m_game;
    BuiltinCaller m_call;
    ZZObjectBase* m_struct = nullptr;
    std::pair<uint32_t, DebugOverlaySettings> m_flags;
};

TEST_F(DebugBuiltinsTest, RefCreateFormsNameTheirReferences)
{
    RValue hp = Keep(Do("ref_create", Object(m_struct), String("hp")));
    RValue index = Keep(Do("ref_create", Object(m_struct), String("slot")));
    // Read as forms: an index after the name gives "hp@2", and an index that is itself a reference
    // gives its name, "hp@slot". When the first argument is a reference, the second may be the
    // index, but a third one wins over it: 9 then -1 gives plain "hp", as a negative index means
    // none. A string in second place adds nothing to the name. The table keeps the address of each
    // result, so it relies on the caller object leaving earlier results in place during later
    // calls.
    const struct {
        const RValue* result;
        const char* name;
    } cases[] = {
        {&hp, "hp"},
        {&Do("ref_create", Object(m_struct), String("hp"), Number(2)), "hp@2"},
        {&Do("ref_create", Object(m_struct), String("hp"), Keep(index)), "hp@slot"},
        {&Do("ref_create", Keep(hp)), "hp"},
        {&Do("ref_create", Keep(hp), Number(3)), "hp@3"},
        {&Do("ref_create", Keep(hp), Number(9), Number(-1)), "hp"},
        {&Do("ref_create", Keep(hp), String("x")), "hp"},
        {&Do("ref_create", Keep(hp), String("x"), Number(4)), "hp@4"},
        {&Do("ref_create", Keep(hp), Keep(index)), "hp@slot"},
    };
    for (const auto& c : cases) {
        const DebugRef* ref = RefOf(*c.result);
        ASSERT_NE(ref, nullptr) << c.name;
        EXPECT_STREQ(ref->name, c.name);
    }
    EXPECT_EQ(m_call.error, "");
    RValue_Free(&hp);
    RValue_Free(&index);
}

TEST_F(DebugBuiltinsTest, RefCreateRefusesOtherHandlesAndMissingTargets)
{
    // Three refusals with three messages: a reference of another kind, no target to look in, and a
    // reference of the right kind whose index, 1 << 20 or 1048576, was not handed out.
    Do("ref_create", Ref(REFTYPE_SCRIPT, 1));
    EXPECT_NE(m_call.error.find("argument 0 invalid handle, expecting dbgref got"), std::string::npos) << m_call.error;
    Do("ref_create", Undefined(), String("hp"));
    EXPECT_EQ(m_call.error, "Unable to create a ref");
    Do("ref_create", Ref(kRefTypeDebugRef, 1 << 20));
    EXPECT_NE(m_call.error.find("invalid reference to"), std::string::npos) << m_call.error;
}

TEST_F(DebugBuiltinsTest, ReferencesReadAndWriteTheLiveValue)
{
    // A variable that does not exist yet reads as failing until it is assigned.
    RValue later = Keep(Do("ref_create", Object(m_struct), String("later")));
    EXPECT_EQ(ReadNumber(later), -999);
    SetMember("later", Number(5));
    EXPECT_EQ(ReadNumber(later), 5);

    ScriptArray two({10, 20});
    SetMember("list", Keep(two.v()));
    RValue list = Keep(Do("ref_create", Object(m_struct), String("list")));
    RValue third = Keep(Do("ref_create", Keep(list), Number(3)));
    EXPECT_EQ(ReadNumber(third), -999) << "no element 3 in two";
    // The array has elements 0 and 1, so writing at 3 must make room up to index 3. The same
    // reference then reads the new element without being made again.
    RValue seven = Number(7);
    EXPECT_TRUE(DebugRef_Set(RefOf(third), &seven));
    EXPECT_EQ(ReadNumber(third), 7) << "the write grew the array";

    SetMember("which", Number(1.7));
    RValue which = Keep(Do("ref_create", Object(m_struct), String("which")));
    // Both parts are references here, the list and the index, and both are looked up when the
    // value is read: which gives 1.7, cut to 1, and list[1] is 20.
    RValue chosen = Keep(Do("ref_create", Keep(list), Keep(which)));
    EXPECT_EQ(ReadNumber(chosen), 20) << "1.7 selects element 1";

    // Puts another array into the member. The reference was made from the member and not from the
    // first array, so the same index now finds 200.
    ScriptArray other({100, 200});
    SetMember("list", Keep(other.v()));
    EXPECT_EQ(ReadNumber(chosen), 200) << "the parent is read anew";
    for (RValue* v : {&later, &list, &third, &which, &chosen})
        RValue_Free(v);
}

TEST_F(DebugBuiltinsTest, ControlsGoIntoTheDefaultViewAndOpenTheOverlay)
{
    for (const char* name : {"a", "b", "c"})
        SetMember(name, Number(0));
    RValue refs[3] = {Undefined(), Undefined(), Undefined()};
    // Builds the names "a", "b" and "c" from the counter: for i = 2, 'a' + 2 is 'c'.
    for (int i = 0; i < 3; ++i)
        refs[i] = Keep(Do("ref_create", Object(m_struct), String(std::string(1, char('a' + i)).c_str())));
    RValue array;
    Array_FromReals(&array, 0);
    for (RValue& r : refs)
        array.arr->Append(&r);

    const RValue& last = Do("dbg_checkbox", Keep(array));
    ASSERT_EQ(last.Kind(), VALUE_PTR);
    // SetUp cleared the flags, so the equality shows that adding a control set these two bits and
    // no others.
    EXPECT_EQ(g_DebugOverlayFlags, kDebugOverlayOpenBit | kDebugWindowDebugView);
    DBGView* view = DebugView_Current();
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->name, "Default");
    ASSERT_NE(view->current, nullptr);
    EXPECT_STREQ(view->current->name, "Default");
    int count = 0;
    for (DBGControl* c = view->current->first; c; c = c->next)
        ++count;
    EXPECT_EQ(count, 3);
    EXPECT_EQ(view->current->last, last.ptr) << "the third is returned";

    // Do frees what it is given, so each of the two deletes needs a copy of the pointer value. The
    // second copy still holds the address of a control that is gone by then, and the answer has to
    // be 0.
    RValue control;
    RValue_InitUnset(&control);
    RValue_Copy(&control, &last);
    RValue again;
    RValue_InitUnset(&again);
    RValue_Copy(&again, &last);
    EXPECT_EQ(Do("dbg_control_delete", std::move(control)).val, 1.0);
    EXPECT_EQ(Do("dbg_control_delete", std::move(again)).val, 0.0) << "gone after the first delete";
    EXPECT_EQ(Do("dbg_control_delete", Number(1)).val, 0.0) << "not a pointer value";
    RValue_Free(&array);
    for (RValue& r : refs)
        RValue_Free(&r);
}

TEST_F(DebugBuiltinsTest, DeletingTheCurrentSectionMovesToItsNeighbour)
{
    Do("dbg_view", String("v"), Number(1));
    RValue first = Keep(Do("dbg_section", String("one")));
    RValue second = Keep(Do("dbg_section", String("two")));
    RValue third = Keep(Do("dbg_section", String("three")));
    DBGView* view = DebugView_Current();
    // Section two has a neighbour on both sides, so it is made current first. From one, two, three
    // the deletions leave three current, then one, then none.
    EXPECT_EQ(Do("dbg_set_section", Keep(second)).val, 1.0);
    EXPECT_EQ(Do("dbg_section_delete", Keep(second)).val, 1.0);
    EXPECT_EQ(view->current, third.ptr) << "the next one";
    EXPECT_EQ(Do("dbg_section_delete", Keep(third)).val, 1.0);
    EXPECT_EQ(view->current, first.ptr) << "the previous one when it was the last";
    EXPECT_EQ(Do("dbg_section_delete", Keep(first)).val, 1.0);
    EXPECT_EQ(view->current, nullptr);
    SetMember("hp", Number(1));
    Do("dbg_watch", Keep(Do("ref_create", Object(m_struct), String("hp"))));
    ASSERT_NE(view->current, nullptr);
    EXPECT_STREQ(view->current->name, "Default") << "a new control brings back a section";
    for (RValue* v : {&first, &second, &third})
        RValue_Free(v);
}

TEST_F(DebugBuiltinsTest, ButtonCallsWaitForTheAsynchronousPass)
{
    // Static because the lambda must capture nothing to be passed as a plain function; it is reset
    // on the next line since it keeps its count when the test is repeated in one process.
    static int s_calls = 0;
    s_calls = 0;
    Function_Add("test_pressed", [](RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*) { ++s_calls; }, -1, 1);
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("test_pressed", &id));
    RValue callable = Number(id);
    DebugOverlay_QueueCall(&callable);
    EXPECT_EQ(s_calls, 0);
    DebugOverlay_RunQueuedCalls();
    EXPECT_EQ(s_calls, 1);
    EXPECT_EQ(DebugOverlay_QueuedCallCount(), 0);
    DebugOverlay_RunQueuedCalls();
    EXPECT_EQ(s_calls, 1) << "each queued call runs once";
}

TEST_F(DebugBuiltinsTest, GamepadInputReportsOffAsMinusOneAndEveryPadAsMinusThree)
{
    // With navigation off the answer is -1 whatever the index, even 2. With it on, the stored -1
    // that stands for every pad has to come back as -3, or it would look like off; a real index
    // such as 2 comes back unchanged.
    const struct {
        bool navigation;
        int32_t index;
        double reported;
    } cases[] = {{true, -1, -3}, {false, -1, -1}, {false, 2, -1}, {true, 2, 2}};
    for (const auto& c : cases) {
        g_DebugOverlay.gamepadNavigation = c.navigation;
        g_DebugOverlay.gamepadIndex = c.index;
        EXPECT_EQ(Do("dbg_get_gamepad_input").val, c.reported) << c.navigation << " " << c.index;
    }
}

} // namespace
