// The frame side as a step reads it: the snapshot's edges, the first snapshot's drop, the typed string, the clears,
// the pointer slots, the mouse lock and the input state file.
#include "InputTest.h"

#include "input/IO_Keyboard.h"
#include "platform/window/KeyRecord.h"
#include "support/TempFolder.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using IOFrame = InputTest;

// Events change the live state at once, but the queries read what Frame() took over, so each check
// follows a Frame() call.
TEST_F(IOFrame, EdgesBetweenTwoFramesReachTheNextFrameOnly)
{
    IO_Key_Event_Down('A', false);
    IO_Key_Event_Up('A');
    IO_Key_Event_Down('B', false);
    // The repeat arrives while B is already down; the first frame still has B held, and the next
    // one must not count a repeat as a press.
    IO_Key_Event_Down('B', true);
    Frame();
    EXPECT_EQ(IO_Key_Pressed('A'), 1) << "a key keeps both edges";
    EXPECT_EQ(IO_Key_Released('A'), 1);
    EXPECT_EQ(IO_Key_Down('A'), 0);
    EXPECT_EQ(IO_Key_Down('B'), 1);
    IO_Key_Event_Down('B', true);
    Frame();
    EXPECT_EQ(IO_Key_Pressed('B'), 0) << "auto-repeat gives no second press";
    // A had no event since the last frame, so its release edge is gone after one frame.
    EXPECT_EQ(IO_Key_Released('A'), 0);
    EXPECT_EQ(IO_Key_Down('B'), 1);
    EXPECT_EQ(IO_GetCurrentKey(), 'B');
}

// A press and a release of a mouse button between two frames (a tap, a fast click) keep both edges, as a key's do,
// where the release alone was left before: every button, the left one with its pointer slot too.
TEST_F(IOFrame, DepartureAClickInsideOneFrameIsBothPressedAndReleased)
{
    // Buttons count from 1 and the device is 0 throughout; each round ends with the button up, so
    // the next one starts from a clean edge.
    for (int32_t button = 1; button <= 5; ++button) {
        IO_Button_Event_Down(button, 5, 5);
        IO_Button_Event_Up(button, 5, 5);
        Frame();
        EXPECT_EQ(IO_Button_Pressed(button, 0), 1) << button;
        EXPECT_EQ(IO_Button_Released(button, 0), 1) << button;
        EXPECT_EQ(IO_Button_Down(button, 0), 0) << button;
        Frame();
        EXPECT_EQ(IO_Button_Pressed(button, 0), 0) << button << ": the edges last one frame";
        EXPECT_EQ(IO_Button_Released(button, 0), 0) << button;
    }
}

TEST_F(IOFrame, TheFirstSnapshotDropsWhatCameBeforeIt)
{
    // Rearming makes the next frame count as the first snapshot again, so the A and the x that
    // came before it are dropped. The same key pressed after that frame counts as usual.
    IO_Snapshot_Rearm();
    IO_Key_Event_Down('A', false);
    IO_Char_Event('x');
    Frame();
    EXPECT_EQ(IO_Key_Down('A'), 0);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    IO_Key_Event_Down('A', false);
    Frame();
    EXPECT_EQ(IO_Key_Pressed('A'), 1);
}

TEST_F(IOFrame, TypedTextKeepsWholeCodePointsAndItsBounds)
{
    // One event carries one code point, so the six letters take six events and come back as
    // multi-byte characters, none of them split.
    for (char32_t c : std::u32string(U"Привет"))
        IO_Char_Event(int32_t(c));
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "Привет");
    EXPECT_EQ(IO_GetLastChar(), int32_t(U'т'));

    IO_SetKeyboardString(std::string(1030, 'a').c_str());
    EXPECT_EQ(std::string(IO_GetKeyboardString()).size(), 1024u) << "an assigned text keeps its first 1024";
    // 1022 characters and the b make 1023. The c then finds the string at its limit, so it is cut
    // back to the b before the c is added, which leaves bc.
    IO_SetKeyboardString(std::string(1022, 'a').c_str());
    IO_Char_Event('b');
    IO_Char_Event('c');
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "bc") << "past 1022 the string is cut back to its last character";
    // A null text counts as an empty one: if bc were still there, the backspace would leave b.
    IO_SetKeyboardString(nullptr);
    IO_Char_Event(8);
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "") << "backspace on nothing";
}

TEST_F(IOFrame, MouseClearHidesTheReleaseWhileIoClearShowsIt)
{
    IO_Button_Event_Down(1, 3, 4);
    Frame();
    ASSERT_EQ(IO_Button_Down(1, 0), 1);
    // The held button is dropped without a release edge, so a step that waits for the release does
    // not get one from this call.
    IO_MouseClear(1);
    Frame();
    EXPECT_EQ(IO_Button_Released(1, 0), 0);
    EXPECT_EQ(IO_Button_Down(1, 0), 0);
    // Ends the first press, so the second half starts from a button that is up and IO_ClearAll can
    // be compared under the same conditions.
    IO_Button_Event_Up(1, 3, 4);
    Frame();

    IO_Button_Event_Down(1, 3, 4);
    Frame();
    ASSERT_EQ(IO_Button_Down(1, 0), 1);
    // Here the held flag goes from set to clear between two frames, and the frame reports that
    // change as a release.
    IO_ClearAll();
    Frame();
    EXPECT_EQ(IO_Button_Released(1, 0), 1) << "the device flag fell from held";
}

TEST_F(IOFrame, TouchPointersTakeTheMouseSlots)
{
    // Fills every device's slot with a touch: id 1 at x 10 takes device 0, id 2 at x 20 takes
    // device 1, and so on. The mouse at 500 then finds no free one, and x[0] must stay 10.
    for (int32_t id = 1; id <= kIO_DeviceCount; ++id)
        IO_Pointer_Down(id, id * 10, id);
    IO_Button_Event_Down(1, 500, 500);
    IO_Mouse_Event_Move(500, 500);
    Frame();
    for (int32_t d = 0; d < kIO_DeviceCount; ++d)
        EXPECT_EQ(g_IODevices.x[d], (d + 1) * 10) << "no slot for the mouse, and no device follows it: " << d;
    EXPECT_EQ(IO_Button_Pressed(1, 3), 1) << "each finger's device presses button 1";
    // Pointer 4 was the fourth down and so sits on device 3, which is where its release shows.
    IO_Pointer_Up(4, 40, 4);
    Frame();
    EXPECT_EQ(IO_Button_Released(1, 3), 1);
}

TEST_F(IOFrame, TheMouseDeltaIsZeroForTenFramesAfterTheLockChanges)
{
    // The hook lambdas capture nothing, so what they read and count has to be static. Statics
    // outlive the test body, which is why both are set again before use.
    static bool locked;
    static int32_t warps;
    locked = true;
    warps = 0;
    IO_Hooks hooks{};
    hooks.mouseLocked = [] { return locked; };
    hooks.clientSize = [](int32_t* w, int32_t* h) {
        *w = 200;
        *h = 100;
    };
    // Counts only warps to the centre of the 200 by 100 client area, so a warp to another point
    // leaves the final count short.
    hooks.setCursorToClientPoint = [](int32_t x, int32_t y) { warps += x == 100 && y == 50; };
    IO_SetHooks(hooks);
    // Starts the settling by hand: while the count runs, the delta is held at zero even though the
    // mouse is moved away from the centre in each of the ten frames.
    g_IOMouseLock.settleCount = 10;
    for (int32_t frame = 0; frame < 10; ++frame) {
        IO_Mouse_Event_Move(130 + frame, 60);
        Frame();
        EXPECT_EQ(g_IOMouseLock.deltaX, 0) << frame;
    }
    // The eleventh frame measures from the centre again: 130 - 100 = 30 and 40 - 50 = -10.
    IO_Mouse_Event_Move(130, 40);
    Frame();
    EXPECT_EQ(g_IOMouseLock.deltaX, 30);
    EXPECT_EQ(g_IOMouseLock.deltaY, -10);
    // The cursor is put back in the ten settling frames too, and once more in the frame after
    // them.
    EXPECT_EQ(warps, 11);
    locked = false;
    // Without the lock the reference is the last position, 135 - 130 = 5; measured from the centre
    // it would be 35.
    IO_Mouse_Event_Move(135, 41);
    Frame();
    EXPECT_EQ(g_IOMouseLock.deltaX, 5) << "unlocked: against the previous frame";
}

TEST_F(IOFrame, ShiftSidesComeFromTheKeyboardsOwnRecord)
{
    // The event brings only the general code 16. The record noted before the frame names 161, so
    // the edge goes to that side and 160 stays up.
    KeyRecord_Note({WM_KEYDOWN, 161, 1, true});
    IO_Key_Event_Down(16, false);
    Frame();
    EXPECT_EQ(IO_Key_Pressed(161), 1);
    EXPECT_EQ(IO_Key_Down(160), 0);
    KeyRecord_Note({WM_KEYUP, 161, 1, true});
    IO_Key_Event_Up(16);
    Frame();
    EXPECT_EQ(IO_Key_Released(161), 1);
    EXPECT_EQ(IO_Key_Down(161), 0);
    KeyRecord_Clear();
}

TEST_F(IOFrame, ScancodesPastTheKeyTableAreIgnored)
{
    IO_Key_Event_Down(9999, false);
    // The range must hold after the key map as well: Q itself is in range, but the 300 it maps to
    // is not.
    IO_KeyMap_Set('Q', 300);
    IO_Key_Event_Down('Q', false);
    Frame();
    EXPECT_EQ(IO_Key_Check(1), 0);
    // An ignored key leaves no trace in the last key either.
    EXPECT_EQ(IO_GetLastKey(), 0);
}

TEST_F(IOFrame, AStateFileRecordsEveryFrameAndPlaysBackPastItsEnd)
{
    TempFolder folder;
    const std::string path = folder.File("input.bin");
    // The fixture's input is already running, so it is shut down before it is started again with a
    // state file.
    IO_Shutdown();
    IO_Init({true, false, path.c_str()});
    IO_Key_Event_Down('K', false);
    IO_Mouse_Event_Move(12, 34);
    Frame();
    IO_Key_Event_Up('K');
    Frame();
    Frame();
    IO_Shutdown();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::fseek(file, 0, SEEK_END);
    // The file is nothing but one block a frame, with no header: three frames, three blocks.
    EXPECT_EQ(std::ftell(file), 3 * kIO_FrameBlockSize);
    std::fseek(file, 0, SEEK_SET);
    std::vector<uint8_t> first(kIO_FrameBlockSize);
    ASSERT_EQ(std::fread(first.data(), 1, first.size(), file), first.size());
    std::fclose(file);
    EXPECT_EQ(first[4112 + 'K'], 1) << "key down of the first frame";
    EXPECT_EQ(first[4624 + 'K'], 1) << "key pressed";
    // The mouse position is checked by the first byte of each field, which is enough for 12 and
    // 34; the fields lie four bytes apart.
    EXPECT_EQ(first[5130], 12) << "mouse x";
    EXPECT_EQ(first[5134], 34) << "mouse y";

    // Wipes what the recording left in memory, so a 12 or a pressed K seen below can only come
    // from the file.
    std::memset(&g_IOFrame, 0, sizeof g_IOFrame);
    std::memset(&g_IODevices, 0, sizeof g_IODevices);
    IO_Init({true, true, path.c_str()});
    IO_Key_Event_Down('Z', false);
    Frame();
    EXPECT_EQ(IO_Key_Pressed('K'), 1) << "the file, not live input";
    EXPECT_EQ(IO_Key_Down('Z'), 0);
    EXPECT_EQ(g_IODevices.x[0], 12) << "the mouse's device moves with the played pointer";
    EXPECT_EQ(g_IODevices.y[0], 34);
    Frame();
    EXPECT_EQ(IO_Key_Released('K'), 1);
    // The third frame plays the last block, the fourth finds nothing left to read.
    Frame();
    Frame();
    EXPECT_EQ(IO_Key_Released('K'), 0) << "past the end the edges are cleared";
    EXPECT_EQ(g_IOFrame.mouseX, 12) << "and the rest stays";
    IO_Shutdown();
}

} // namespace
