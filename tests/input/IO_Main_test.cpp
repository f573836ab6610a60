// The event side of the input state as the window's messages write it.
#include "input/IO_Main.h"
#include "input/IO_Startup.h"
#include "input/IO_VirtualKeys.h"
#include "input/Interaction_Builtins.h"
#include "script/Code_Function.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Feeds key, character, button, wheel and pointer events straight into the input state and reads
// g_IOEvents, g_IODevices and the pointer slots back, with no frame in between. These are globals
// shared by the tests, so the fixture zeroes them and runs IO_Init before and after each one. The
// remaining tests cover the virtual key records, the choice of a monitor for a rectangle, and the
// order in which interaction functions are registered; that last one empties the function table
// before and after its work.
class IOEvents : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset()
    {
        std::memset(&g_IOEvents, 0, sizeof g_IOEvents);
        std::memset(&g_IODevices, 0, sizeof g_IODevices);
        std::memset(g_PointerSlots, 0, sizeof g_PointerSlots);
        // Runs after the zeroing, so whatever it sets up is not wiped again.
        IO_Init();
    }

    static std::u32string KeyboardString()
    {
        // Each element is one whole code point, and the length counts code points, not bytes.
        return std::u32string(reinterpret_cast<const char32_t*>(g_IOEvents.keyboardString),
                              size_t(g_IOEvents.keyboardLength));
    }
};

TEST_F(IOEvents, KeysGiveTheirEdgesAndTheCurrentKeyFallsBackToOneStillHeld)
{
    IO_Key_Event_Down('A', false);
    IO_Key_Event_Down('B', false);
    // The repeat makes B both the current key and the one before it. When B goes up there is no
    // other key to fall back to, so the current key becomes 0 although A is still down.
    IO_Key_Event_Down('B', true); // auto-repeat
    EXPECT_EQ(g_IOEvents.keyPressed['A'], 1);
    EXPECT_EQ(g_IOEvents.keyDown['B'], 1);
    EXPECT_EQ(g_IOEvents.currentKey, 'B');
    IO_Key_Event_Up('B');
    EXPECT_EQ(g_IOEvents.keyReleased['B'], 1);
    EXPECT_EQ(g_IOEvents.currentKey, 0) << "the key current before B's repeat was B itself";
    // Without a repeat the key before D is C, which is still held and becomes current again.
    IO_Key_Event_Down('C', false);
    IO_Key_Event_Down('D', false);
    IO_Key_Event_Up('D');
    EXPECT_EQ(g_IOEvents.currentKey, 'C') << "C is still held";
    EXPECT_EQ(g_IOEvents.lastKey, 'D');
    IO_Key_Event_Up('Z');
    EXPECT_EQ(g_IOEvents.keyReleased['Z'], 0) << "a key-up of a key not held has no edge";
    IO_KeyMap_Set('Q', 300);
    IO_Key_Event_Down('Q', false);
    EXPECT_EQ(g_IOEvents.lastKey, 'D') << "a mapped code outside 0..255 is ignored";
}

TEST_F(IOEvents, CharactersBuildTheKeyboardStringWithBackspaceAndTheCutAtItsEnd)
{
    for (char32_t c : std::u32string(U"ab\u00e9"))
        IO_Char_Event(int32_t(c));
    // Removes the é, one code point whatever its size in bytes, and leaves ab.
    IO_Char_Event(8);
    IO_Char_Event(13); // a control code changes nothing
    EXPECT_EQ(KeyboardString(), U"ab");
    EXPECT_EQ(g_IOEvents.lastChar, 13);
    // The 2 characters left and these 1021 make 1023, the limit at which the next character cuts
    // the string.
    for (int i = 0; i < 1021; ++i)
        IO_Char_Event('x');
    ASSERT_EQ(g_IOEvents.keyboardLength, 1023);
    IO_Char_Event('y');
    EXPECT_EQ(KeyboardString(), U"xy") << "at 1023 characters the string is cut back to its last one";
}

TEST_F(IOEvents, TheLeftButtonClaimsTheMousesSlotAndPointersTheRest)
{
    IO_Button_Event_Down(1, 10, 20);
    EXPECT_EQ(g_PointerSlots[0].state, kPointerDown);
    EXPECT_EQ(g_PointerSlots[0].id, 0);
    EXPECT_EQ(g_IOEvents.deviceFlags[0], kDeviceHeld);
    // Slot 0 belongs to the left button by now, so ids 101 to 110 get slots 1 to 10 and the
    // returned slot equals the loop's id.
    for (int32_t id = 1; id <= 10; ++id)
        EXPECT_EQ(IO_Pointer_Down(100 + id, id, id), id);
    EXPECT_EQ(g_PointerSlots[10].state, kPointerDown) << "an eleventh pointer has a slot";
    EXPECT_EQ(g_IODevices.x[9], 9);
    // Id 110 sits in slot 10, one past the last device, so only its slot changes and the
    // neighbouring device 9 keeps its 9.
    EXPECT_TRUE(IO_Pointer_Update(110, 55, 66));
    EXPECT_EQ(g_IODevices.x[9], 9) << "slot 10 mirrors no device";
    EXPECT_EQ(g_PointerSlots[10].state, kPointerMoved);
    EXPECT_TRUE(IO_Pointer_Up(101, 3, 4));
    EXPECT_EQ(g_IOEvents.deviceFlags[1], 0u);
    EXPECT_EQ(g_PointerSlots[1].id, -1);
    EXPECT_FALSE(IO_Pointer_Up(101, 3, 4)) << "a released id is in no slot";
    IO_Button_Event_Up(1, 7, 8);
    EXPECT_EQ(g_PointerSlots[0].state, 0);
    EXPECT_EQ(g_IOEvents.buttonReleased[0], 1);
    // Ids 102 to 110 still hold slots 2 to 10, so of these 128 pointers only 119 find a place and
    // the last nine are refused.
    for (int32_t id = 0; id < kPointerSlotCount; ++id)
        IO_Pointer_Down(1000 + id, 0, 0);
    EXPECT_EQ(IO_Pointer_Down(5000, 0, 0), -1) << "all 128 taken";
    // Empties the slots, and the next pointer gets the lowest one, 0.
    IO_Pointers_FreeActive();
    EXPECT_EQ(IO_Pointer_Down(5000, 0, 0), 0);
}

TEST_F(IOEvents, ClearingKeepsPositionsAndTheKeyboardStringSurvivesTheKeysClear)
{
    IO_Char_Event('k');
    IO_Key_Event_Down('K', false);
    IO_Button_Event_Down(2, 0, 0);
    IO_Wheel_Event(-1.0f);
    IO_Mouse_Event_Move(30, 40);
    // Clears the key state but not the typed text, which still holds the k.
    IO_Keys_Clear();
    EXPECT_EQ(g_IOEvents.keyDown['K'], 0);
    EXPECT_EQ(g_IOEvents.keyboardLength, 1);
    // Clears the wheel along with the buttons; button 2 is at index 1, as the arrays count from 0.
    IO_Device_ClearButtons(0);
    EXPECT_EQ(g_IOEvents.buttonDown[1], 0);
    EXPECT_EQ(g_IOEvents.wheelDown, 0);
    // The full clear takes the typed text too, but the mouse stays where it was.
    IO_Clear();
    EXPECT_EQ(g_IOEvents.keyboardLength, 0);
    EXPECT_EQ(g_IOEvents.mouseX, 30);
}

TEST_F(IOEvents, VirtualKeysTakeTheFirstFreeRecord)
{
    EXPECT_EQ(IO_VirtualKey_Add(1, 2, 3, 4, 'V'), 0);
    EXPECT_EQ(IO_VirtualKey_Add(0, 0, 1, 1, 'W'), 1);
    const IO_VirtualKey* v = IO_VirtualKey_Get(0);
    // The record keeps edges as well as sizes: right is 1 + 3 and bottom is 2 + 4.
    EXPECT_EQ(v->right, 4);
    EXPECT_EQ(v->bottom, 6);
    EXPECT_EQ(v->flags, kVirtualKeyInUse);
    EXPECT_TRUE(IO_VirtualKey_SetShown(0, true));
    EXPECT_EQ(v->flags, kVirtualKeyInUse | kVirtualKeyShown);
    EXPECT_TRUE(IO_VirtualKey_Delete(0));
    EXPECT_EQ(IO_VirtualKey_Add(0, 0, 1, 1, 'X'), 0) << "a deleted record is taken first";
    EXPECT_FALSE(IO_VirtualKey_Delete(kVirtualKeyCount));
    // Records 0 and 1 are in use, so filling from 2 leaves no free one and the next add gives -1.
    for (int i = 2; i < kVirtualKeyCount; ++i)
        IO_VirtualKey_Add(0, 0, 1, 1, 'Y');
    EXPECT_EQ(IO_VirtualKey_Add(0, 0, 1, 1, 'Z'), -1);
}

TEST(Monitors, TheLargestOverlapWinsElseTheNearestWhenAllowed)
{
    const int32_t monitors[][4] = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
    // 120 of its 400 columns lie on the first monitor and 280 on the second, which wins.
    const int32_t across[4] = {1800, 0, 2200, 100};
    EXPECT_EQ(Monitor_ChooseForRect(across, monitors, 2, false), 1);
    // Touches neither monitor. It lies 76 below the second; from the first it is 80 across and 20
    // down, about 82 in a straight line, so the second is nearer.
    const int32_t below[4] = {2000, 1100, 2100, 1200};
    EXPECT_EQ(Monitor_ChooseForRect(below, monitors, 2, false), -1);
    EXPECT_EQ(Monitor_ChooseForRect(below, monitors, 2, true), 1);
    const int32_t left[4] = {-500, 10, -400, 20};
    EXPECT_EQ(Monitor_ChooseForRect(left, monitors, 2, true), 0);
}

TEST(InteractionGroup, RowsHandedOverTakeTheirPlaceInTheOrder)
{
    size_t count = 0;
    const BuiltinFunction* order = Interaction_OrderTable(&count);
    EXPECT_STREQ(order[0].name, "show_message");
    EXPECT_STREQ(order[count - 1].name, "browser_input_capture");
    auto handler = [](RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*) {};
    // Handed over in the reverse of their order in the table, to show that the table decides:
    // show_question ends up in row 0 and get_string in row 2.
    const BuiltinFunction rows[] = {{"get_string", handler, 2}, {"show_question", handler, 1}};
    Function_Free();
    Interaction_ProvideHandlers(rows, 2);
    Interaction_RegisterBuiltins();
    Interaction_ForgetProvidedHandlers();
    // 51 rows in all, so the two handed over are added to the input's own and replace none of
    // them.
    ASSERT_EQ(Function_Count(), 2 + 27 + 22) << "the two handed over, the input's own 27 and the gestures' 22";
    EXPECT_STREQ(Function_GetRow(0)->name, "show_question");
    EXPECT_STREQ(Function_GetRow(1)->name, "load_info");
    EXPECT_STREQ(Function_GetRow(2)->name, "get_string");
    Function_Free();
}

} // namespace
