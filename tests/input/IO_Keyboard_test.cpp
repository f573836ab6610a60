// The key and button rules, the keys a script presses, the keyboard's own view and Num Lock.
#include "InputTest.h"

#include "input/IO_Keyboard.h"
#include "platform/window/KeyRecord.h"
#include "platform/window/OSWindow.h"

#include <vector>

namespace {

using IOKeyboard = InputTest;

// Takes messages until none is left and returns them in the order they came. Calling it before a
// test's own key presses throws away what was already queued.
std::vector<WindowMessage> Drain()
{
    std::vector<WindowMessage> out;
    WindowMessage m;
    while (OSWindow_PollMessage(&m))
        out.push_back(m);
    return out;
}

TEST_F(IOKeyboard, KeyAndButtonRulesAnswerTheAnyAndNoneForms)
{
    struct Case {
        int32_t argument;
        int32_t idle, held;
    };
    // Key 0 asks for none and key 1 for any, so their answers swap once A goes down; 256 and -1
    // lie outside the key range and give 0 both times.
    const Case keys[] = {{0, 1, 0}, {1, 0, 1}, {'A', 0, 1}, {'B', 0, 0}, {256, 0, 0}, {-1, 0, 0}};
    // For buttons the any form is -1, because 1 is the left button.
    const Case buttons[] = {{0, 1, 0}, {-1, 0, 1}, {1, 0, 1}, {2, 0, 0}, {6, 0, 0}};
    for (const Case& c : keys)
        EXPECT_EQ(IO_Key_Check(c.argument), c.idle) << "key " << c.argument;
    for (const Case& c : buttons)
        EXPECT_EQ(IO_Button_Check(0, c.argument, IO_HELD), c.idle) << "button " << c.argument;
    IO_Key_Event_Down('A', false);
    IO_Button_Event_Down(1, 0, 0);
    Frame();
    for (const Case& c : keys)
        EXPECT_EQ(IO_Key_Check(c.argument), c.held) << "key " << c.argument;
    for (const Case& c : buttons)
        EXPECT_EQ(IO_Button_Check(0, c.argument, IO_HELD), c.held) << "button " << c.argument;
    EXPECT_EQ(IO_Button_Check(12, 0, IO_HELD), 1) << "a device outside 0..9 holds nothing";
    EXPECT_EQ(IO_Button_Check(12, 1, IO_HELD), 0);
}

TEST_F(IOKeyboard, ScriptKeysGoIntoTheRunnersOwnQueueAndAreReleasedAtShutdown)
{
    Drain();
    IO_Key_Press('P');
    IO_Key_Press(0);
    IO_Key_Press(255);
    std::vector<WindowMessage> sent = Drain();
    ASSERT_EQ(sent.size(), 1u) << "keys outside 1..254 are ignored";
    EXPECT_EQ(sent[0].message, WM_KEYDOWN);
    EXPECT_EQ(sent[0].wParam, uint64_t('P'));
    EXPECT_EQ(IO_Key_CheckDirect('P'), 1) << "the keyboard's own view saw it";
    // 1 is the any form here too, so it answers for P.
    EXPECT_EQ(IO_Key_CheckDirect(1), 1);
    // Each key still pressed by script gets a key-up in the queue, and the own view is updated as
    // well.
    IO_ReleasePressedKeys();
    sent = Drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].message, WM_KEYUP);
    EXPECT_EQ(IO_Key_CheckDirect('P'), 0);
    IO_ReleasePressedKeys();
    EXPECT_TRUE(Drain().empty()) << "a released key is forgotten";
}

TEST_F(IOKeyboard, TheKeyboardsOwnViewIgnoresTheKeyMapAndTellsShiftSidesApart)
{
    // The event side would turn A into B; the direct check must still see A, the key that was
    // noted.
    IO_KeyMap_Set('A', 'B');
    KeyRecord_Note({WM_KEYDOWN, 'A', 1, true});
    // The code 16 names neither side of Shift; the value placed from bit 16 up is what picks 161
    // over 160.
    KeyRecord_Note({WM_KEYDOWN, 16, 1 | (int64_t(229) << 16), true});
    EXPECT_EQ(IO_Key_CheckDirect('A'), 1);
    EXPECT_EQ(IO_Key_CheckDirect('B'), 0);
    EXPECT_EQ(IO_Key_CheckDirect(161), 1) << "right Shift by its scan code";
    EXPECT_EQ(IO_Key_CheckDirect(160), 0);
    KeyRecord_Clear();
}

TEST_F(IOKeyboard, NumLockFollowsWhatIsSet)
{
    // Starting from the state found makes the first set a real change, and the last one puts it
    // back.
    const bool was = IO_GetNumLock();
    IO_SetNumLock(!was);
    EXPECT_EQ(IO_GetNumLock(), !was);
    IO_SetNumLock(was);
    EXPECT_EQ(IO_GetNumLock(), was);
}

} // namespace
