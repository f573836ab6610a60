// On-screen virtual keys pressed by the frame's copy of the pointer slots, and drawn in window pixels.
#include "InputTest.h"

#include "input/IO_VirtualKeys.h"

#include <vector>

namespace {

// Runs on-screen keys through whole frames: events move the pointer slots, IO_CopyPointerSlots
// takes the frame's copy, and Frame() turns a touch inside a key's rectangle into key or button
// edges. The copy has to come before the frame, or the frame would work with older touches.
// Drawing is checked separately, through a hook that stores the triangle corners in g_drawn, a
// global because the hook's lambda captures nothing.
std::vector<float> g_drawn;

class IOVirtualKeys : public InputTest {
protected:
    // A frame as the main loop runs it: the slot copy, then the update.
    static void LoopFrame()
    {
        IO_CopyPointerSlots();
        Frame();
    }
};

TEST_F(IOVirtualKeys, ATouchSlidingOnAndOffPressesAndReleases)
{
    IO_VirtualKey_Add(10, 20, 100, 50, 'V');
    IO_Pointer_Down(5, 0, 0);
    LoopFrame();
    EXPECT_EQ(IO_Key_Down('V'), 0);
    // The key covers x 10 to 110 and y 20 to 70, so the touch slides onto it here; the later move
    // to x 200 takes it off again.
    IO_Pointer_Update(5, 50, 40);
    LoopFrame();
    EXPECT_EQ(IO_Key_Pressed('V'), 1);
    IO_Pointer_Down(6, 60, 40);
    LoopFrame();
    EXPECT_EQ(IO_Key_Down('V'), 1);
    EXPECT_EQ(IO_Key_Pressed('V'), 0) << "a second touch holds the same key once";
    IO_Pointer_Up(6, 60, 40);
    LoopFrame();
    EXPECT_EQ(IO_Key_Down('V'), 1) << "lifting one of two keeps it held";
    IO_Pointer_Update(5, 200, 40);
    LoopFrame();
    EXPECT_EQ(IO_Key_Released('V'), 1);
    EXPECT_EQ(IO_Key_Down('V'), 0);
}

TEST_F(IOVirtualKeys, HoveringDoesNothingAndTheLeftButtonPresses)
{
    IO_VirtualKey_Add(0, 0, 10, 10, 'H');
    IO_Mouse_Event_Move(5, 5);
    LoopFrame();
    EXPECT_EQ(IO_Key_Down('H'), 0);
    IO_Button_Event_Down(1, 5, 5);
    LoopFrame();
    EXPECT_EQ(IO_Key_Pressed('H'), 1);
}

TEST_F(IOVirtualKeys, KeysPastTheThirtySecondPress_MendedFromA32BitMask)
{
    // Key 39 spans x 390 to 400, so the touch at 395 hits it alone. The others all give E, so a
    // hit on a wrong index shows up.
    for (int32_t i = 0; i < 40; ++i)
        IO_VirtualKey_Add(i * 10, 0, 10, 10, i == 39 ? 'F' : 'E');
    IO_Pointer_Down(1, 395, 5);
    LoopFrame();
    EXPECT_EQ(IO_Key_Pressed('F'), 1);
    EXPECT_EQ(IO_Key_Down('E'), 0);
}

TEST_F(IOVirtualKeys, AButtonSelectorDrivesThatDevicesButton)
{
    const int32_t index = IO_VirtualKey_Add(0, 0, 10, 10, 0);
    // The device times the button count, plus the button counted from 1. It is set in the record
    // directly, as the add call takes a key but no selector.
    g_IOVirtualKeys.keys[index].selector = 2 * kIO_ButtonCount + 3; // device 2, button 3
    IO_Pointer_Down(1, 5, 5);
    LoopFrame();
    EXPECT_EQ(IO_Button_Pressed(3, 2), 1);
    IO_Pointer_Up(1, 5, 5);
    LoopFrame();
    EXPECT_EQ(IO_Button_Released(3, 2), 1);
}

TEST_F(IOVirtualKeys, ShownKeysDrawOnTheirWindowPixelsAndARoomEndLeavesThemInactive)
{
    IO_Hooks hooks{};
    hooks.clientSize = [](int32_t* w, int32_t* h) {
        *w = 320;
        *h = 240;
    };
    hooks.drawWindowTriangles = [](const float* xy, int32_t triangles, uint32_t colour) {
        EXPECT_EQ(colour, 0xFFFFFFFFu);
        // A triangle is three corners of x and y, six floats; the key's two triangles give twelve.
        g_drawn.assign(xy, xy + triangles * 6);
    };
    IO_SetHooks(hooks);
    const int32_t index = IO_VirtualKey_Add(10, 20, 100, 50, 'D');
    g_drawn.clear();
    IO_VirtualKeys_Draw();
    EXPECT_TRUE(g_drawn.empty()) << "a hidden key does not draw";
    // Makes the keys inactive but keeps their records, so the index is still valid for showing the
    // key.
    IO_VirtualKeys_Clear();
    IO_VirtualKey_SetShown(index, true);
    IO_VirtualKeys_Draw();
    const std::vector<float> expected = {10, 20, 110, 20, 110, 70, 110, 70, 10, 70, 10, 20};
    EXPECT_EQ(g_drawn, expected) << "an inactive key still draws when shown";
    IO_Pointer_Down(1, 50, 40);
    LoopFrame();
    EXPECT_EQ(IO_Key_Down('D'), 0) << "but presses nothing";
}

} // namespace
