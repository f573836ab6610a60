// The OS, device and application-surface built-ins, the OS variables and the platform group's table.
#include "WindowTest.h"

#include "data/CDS_Map.h"
#include "extensions/Platform_Stubs.h"
#include "input/IO_VirtualKeys.h"
#include "platform/os/MachineId.h"
#include "shell/Zavok_Functions.h"
#include "support/RenderFrame.h"

#include <cmath>
#include <cstdlib>
#include <regex>

namespace {

// Calls built-ins by name through the fixture's m_call and checks the returned number, the kind of
// the last result or the error text. Several tests first write shared state, such as g_IODevices,
// g_GUISettings and g_SharedRunnerBlock, and then ask what the built-ins make of it, so the order
// of the calls inside a test matters. The last test goes through the platform group's table and
// compares its rows with what is registered under their names.
class OSBuiltins : public WindowTest {};

TEST_F(OSBuiltins, DeviceMousePositionsCoverDevicesZeroToNine)
{
    // The position is put straight into the device's slot, so no input event is needed. Slot 9 is
    // the last one the built-ins accept: for device 10 the raw call gives 0.
    g_IODevices.x[9] = 123;
    g_IODevices.y[9] = 45;
    EXPECT_EQ(m_call.Call("device_mouse_raw_x", {9}), 123);
    EXPECT_EQ(m_call.Call("device_mouse_raw_y", {9}), 45);
    EXPECT_EQ(m_call.Call("device_mouse_raw_x", {10}), 0);
    // m00 scales x and m30 shifts it, so the expected value is 123 * 0.5 + 10 = 71.5, floored to
    // 71.
    g_GUISettings.m00 = 0.5f;
    g_GUISettings.m30 = 10.0f;
    EXPECT_EQ(m_call.Call("device_mouse_x_to_gui", {9}), std::floor(123 * 0.5 + 10));
    // Unlike the raw call, the GUI one sets no number for a device out of range, and the undefined
    // result comes back from the caller as NaN.
    EXPECT_TRUE(std::isnan(m_call.Call("device_mouse_x_to_gui", {10})));
    EXPECT_EQ(m_call.LastResult().Kind(), uint32_t(VALUE_UNDEFINED)) << "another device leaves the result undefined";
}

TEST_F(OSBuiltins, VirtualKeyHandlesAreIndicesPlusOne)
{
    // The first key takes slot 0 and gets handle 1, the second takes slot 1 and gets handle 2.
    // Showing handle 2 below must therefore change slot 1.
    EXPECT_EQ(m_call.Call("virtual_key_add", {10, 20, 30, 40, 'A'}), 1);
    EXPECT_EQ(m_call.Call("virtual_key_add", {0, 0, 5, 5, 'B'}), 2);
    m_call.Call("virtual_key_show", {2});
    EXPECT_EQ(IO_VirtualKey_Get(1)->flags, kVirtualKeyInUse | kVirtualKeyShown);
    m_call.Call("virtual_key_delete", {1});
    EXPECT_EQ(IO_VirtualKey_Get(0)->flags, 0u);
    // Handle 0 would be index -1, so it has to be refused before the lookup.
    m_call.Call("virtual_key_delete", {0});
    EXPECT_EQ(m_call.error, "Illegal virtual key handle");
}

TEST_F(OSBuiltins, TheGUISizeFollowsItsSettings)
{
    g_SharedRunnerBlock.canvasWidth = 1280;
    g_SharedRunnerBlock.canvasHeight = 720;
    EXPECT_EQ(m_call.Call("display_get_gui_width", {}), 1280) << "without an application surface: the canvas";
    // An explicit size takes the place of the canvas size until a maximise call replaces it.
    EXPECT_EQ(m_call.Call("display_set_gui_size", {320, 240}), 0);
    EXPECT_EQ(m_call.Call("display_get_gui_width", {}), 320);
    EXPECT_EQ(m_call.Call("display_get_gui_height", {}), 240);
    // A scale of -1 asks for the default: maximise is turned on, the scale is stored as 1, and the
    // offsets left out become kGUINoOffset.
    m_call.Call("display_set_gui_maximise", {-1, -1});
    EXPECT_TRUE(g_GUISettings.maximise);
    EXPECT_EQ(g_GUISettings.xScale, 1.0f);
    EXPECT_EQ(g_GUISettings.xOffset, kGUINoOffset);
    // The other spelling drives the same settings. Its four arguments are x scale, y scale, x
    // offset and y offset, and the width becomes 1280 / 2 = 640 in place of the 320 set before.
    m_call.Call("display_set_gui_maximize", {2, 3, 7, 9});
    EXPECT_EQ(g_GUISettings.xScale, 2.0f);
    EXPECT_EQ(g_GUISettings.yScale, 3.0f);
    EXPECT_EQ(g_GUISettings.yOffset, 9.0);
    EXPECT_EQ(m_call.Call("display_get_gui_width", {}), 640) << "the canvas over the scale";
}

TEST_F(OSBuiltins, TheLanguageAndRegionComeFromTheUsersLocale)
{
    // LC_ALL outranks the other locale variables, so the result does not depend on how the machine
    // running the test is set up.
    setenv("LC_ALL", "en_GB.UTF-8", 1);
    m_call.Call("os_get_language", {});
    EXPECT_EQ(ResultText(), "en");
    m_call.Call("os_get_region", {});
    EXPECT_EQ(ResultText(), "GB");
    unsetenv("LC_ALL");
}

TEST_F(OSBuiltins, TheDeviceIdIsAKeyedHashNeverTheMachineIdItself)
{
    m_call.Call("os_get_info", {});
    const RValue& info = m_call.LastResult();
    ASSERT_EQ(info.Kind(), uint32_t(VALUE_REF));
    CDS_Map* map = DsMap_Get(info.v32);
    ASSERT_NE(map, nullptr);
    RValue key;
    RValue_InitString(&key, "udid");
    const CDS_Map::Node* udid = map->Find(&key);
    // The key serves only the search. The node found belongs to the map, so it stays valid after
    // the key is freed.
    RValue_Free(&key);
    ASSERT_NE(udid, nullptr);
    const std::string text = udid->value.str->text;
    const std::string machine = OS_GetMachineId();
    // With no machine id to hash, the placeholder text is passed on as it is. This is the one case
    // where both texts may be equal.
    if (machine == "NOT SUPPORTED") {
        EXPECT_EQ(text, machine);
    } else {
        EXPECT_TRUE(std::regex_match(text, std::regex("[0-9a-f]{40}"))) << text;
        EXPECT_EQ(text.find(machine), std::string::npos);
    }
    EXPECT_EQ(OS_GetDeviceId(), text) << "the same machine, the same id";
}

TEST_F(OSBuiltins, NetworkModesAboveThreeRaiseTheirError)
{
    // A call without an argument and one with mode 3 must agree, which shows 3 to be the last
    // accepted mode.
    const double connected = m_call.Call("os_is_network_connected", {});
    EXPECT_EQ(m_call.LastResult().Kind(), uint32_t(VALUE_BOOL));
    EXPECT_EQ(m_call.Call("os_is_network_connected", {3}), connected);
    m_call.Call("os_is_network_connected", {7});
    EXPECT_EQ(m_call.error, "os_is_network_connected called with unsupported attempt_connection parameter (7)\n");
}

TEST_F(OSBuiltins, TheApplicationSurfaceSwitches)
{
    // 0.4 is not zero and still counts as off, so the switch does not simply compare its argument
    // with zero.
    m_call.Call("application_surface_draw_enable", {0.4});
    EXPECT_EQ(m_call.Call("application_surface_is_draw_enabled", {}), 0);
    m_call.Call("application_surface_enable", {0});
    EXPECT_EQ(m_call.Call("application_surface_is_enabled", {}), 0);
    EXPECT_EQ(m_call.Call("code_is_compiled", {}), 1);
}

TEST_F(OSBuiltins, TheGraphicsDeviceIsItsOpenGLContext)
{
    m_call.Call("window_device", {});
    EXPECT_EQ(m_call.LastResult().Kind(), uint32_t(VALUE_PTR));
    EXPECT_EQ(m_call.LastResult().ptr, nullptr) << "no device yet";
    // The session makes its OpenGL context current, so the same call that gave a null pointer
    // above now gives that context.
    RenderSession session(RenderSession::Device::Headless, 64, 64);
    ASSERT_TRUE(session.Started());
    m_call.Call("window_device", {});
    EXPECT_NE(m_call.LastResult().ptr, nullptr);
    EXPECT_EQ(m_call.LastResult().ptr, OSWindow_CurrentGLContext());
}

// Every name of the table resolves; the stubs answer their number.
TEST_F(OSBuiltins, EveryPlatformNameResolvesAndTheStubsAnswerTheirNumber)
{
    size_t count = 0;
    const BuiltinFunction* order = Platform_OrderTable(&count);
    // The count is pinned, so a row gained or lost shows up here. Of the 542 rows, 407 + 56 = 463
    // are stubs, which leaves 79 with handlers of their own.
    ASSERT_EQ(count, 542u);
    int minusOne = 0, zero = 0;
    for (size_t i = 0; i < count; ++i) {
        int32_t id = -1;
        // A missing name is recorded and the loop goes on, so one run lists them all; without the
        // continue, the row would be fetched with an id that was not found.
        if (!Function_Find(order[i].name, &id)) {
            ADD_FAILURE() << order[i].name << " is not registered";
            continue;
        }
        const BuiltinFunction* row = Function_GetRow(id);
        EXPECT_EQ(row->argc, order[i].argc) << order[i].name;
        // Each comparison adds 1 or 0, so the sums count the rows that share a stub.
        minusOne += row->handler == Platform_StubMinusOne;
        zero += row->handler == Platform_StubZero;
    }
    EXPECT_EQ(minusOne, 407);
    EXPECT_EQ(zero, 56);
    EXPECT_EQ(m_call.Call("xboxone_get_user_count", {1, 2}), -1);
    EXPECT_EQ(m_call.Call("extension_stubfunc_real", {}), 0);
    m_call.Call("extension_stubfunc_string", {});
    EXPECT_EQ(ResultText(), "");
    int32_t internal = -1;
    EXPECT_TRUE(Function_Find("@@NewTSLObject@@", &internal)) << "the internals follow the table";
}

} // namespace
