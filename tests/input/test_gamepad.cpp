// The pads: their values, the devices behind them (SDL's virtual joysticks standing in for hardware) and the
// gamepad built-ins.
#include "core/GameHeader.h"
#include "data/LoadSave.h"
#include "data/Async_Requests.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_STRG.h"
#include "input/Gamepad.h"
#include "input/GamepadMapping.h"
#include "input/Gamepad_Builtins.h"
#include "input/Gamepad_Devices.h"
#include "input/IO_Startup.h"
#include "platform/input/Joystick.h"
#include "platform/os/Process.h"
#include "script/Code_Function.h"
#include "support/BuiltinCaller.h"
#include "support/ChunkFixture.h"
#include "support/ConsoleCapture.h"
#include "support/TempFolder.h"

#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// --- values of a pad, without devices

TEST(GamepadValues, TheDeadZoneRescalesWhatLiesBeyondIt)
{
    // No buttons and one axis, so Update can be given null for the buttons.
    CGamepad pad(0, 1);
    struct Case {
        float deadZone, axis, expected;
    };
    // What lies beyond the zone is stretched back to the full range with its sign kept: (0.6 -
    // 0.2) / (1 - 0.2) = 0.5, and 0.1 lies inside and gives 0. With a dead zone of 1 that formula
    // would divide zero by zero, yet a full deflection must still read -1. A dead zone of 0 lets
    // even a tiny value through unchanged.
    const Case cases[] = {
        {0.2f, 0.6f, 0.5f}, {0.2f, 0.1f, 0.0f}, {0.2f, -0.6f, -0.5f}, {1.0f, -1.0f, -1.0f},
        {0.0f, 0.0000153f, 0.0000153f},
    };
    for (const Case& c : cases) {
        pad.axisDeadZone = c.deadZone;
        pad.Update(nullptr, &c.axis);
        EXPECT_FLOAT_EQ(pad.AxisValue(0), c.expected) << c.deadZone << " " << c.axis;
        // The 0x8000 bit on an axis index asks for the same axis with its sign turned.
        EXPECT_FLOAT_EQ(pad.AxisValue(0x8000), -c.expected) << "negated";
    }
    EXPECT_EQ(pad.AxisValue(1), 0.0f) << "past the axis count";
    // -1 has the 0x8000 bit set as well, but must read zero and not some negated axis.
    EXPECT_EQ(pad.AxisValue(-1), 0.0f);
}

TEST(GamepadValues, ButtonsAndHalfAxesKeepTheirEdgesAgainstTheThreshold)
{
    CGamepad pad(2, 1);
    const float rest[2] = {0.0f, 0.0f}, held[2] = {0.5f, 0.0f};
    const float centre = 0.0f, left = -0.8f;
    // Edges compare the two latest updates, so a resting frame has to come before the press.
    pad.Update(rest, &centre);
    pad.Update(held, &left);
    // 0.5 is exactly on the threshold and counts as held.
    EXPECT_TRUE(pad.ButtonDown(0));
    EXPECT_TRUE(pad.ButtonPressed(0));
    EXPECT_FALSE(pad.ButtonReleased(0));
    // 0x3000 and 0x1000 added to an axis index read one half of that axis as a button. At -0.8 the
    // negative half gives 0.8, above the threshold, and the positive half is not held.
    EXPECT_TRUE(pad.ButtonPressed(0x3000)) << "the negative half of axis 0";
    EXPECT_FLOAT_EQ(pad.ButtonValue(0x3000), 0.8f);
    EXPECT_FALSE(pad.ButtonDown(0x1000)) << "the positive half";
    EXPECT_FLOAT_EQ(pad.AxisValue(0x1000), 0.5f) << "button 0 read as an axis";
    // Two buttons, so index 2 is the first one past the end.
    EXPECT_FALSE(pad.ButtonDown(2));
    EXPECT_FALSE(pad.ButtonDown(-1));
    pad.Update(rest, &centre);
    EXPECT_TRUE(pad.ButtonReleased(0));
    EXPECT_TRUE(pad.ButtonReleased(0x3000));
}

TEST(GamepadValues, ConstantsBecomeTheSlotsInputCodes)
{
    struct Case {
        int32_t slot, constant, button, axis;
    };
    // Slots 0 to 3 and slots from 4 up number their inputs differently: 0x8001 is button 12 in
    // slot 0 and button 0 in slot 4. In slot 0 a result of -1 means there is no such button, and
    // 0x8012 becomes axis 1 with the 0x8000 bit that negates it; slot 4 gives plain axis 1.
    // Numbers that are no gamepad constant, such as 7, come back as they are.
    const Case cases[] = {
        {0, 0x8001, 12, 0},      {0, 0x800A, 4, 0},       {0, 0x8010, 3, 0},       {0, 0x801F, -1, 0},
        {0, 0x8011, -1, 0},      {0, 0x8012, -1, 0x8001}, {3, 0x8014, -1, 0x8003}, {0, 7, 7, 7},
        {4, 0x8001, 0, 0x8001},  {4, 0x801F, 16, 0x801F}, {11, 0x802A, 27, 0x802A}, {4, 0x8012, 0x8012, 1},
        {4, 0x9000, 0x9000, 0x9000},
    };
    for (const Case& c : cases) {
        // Each constant goes through both functions, so a button constant asked for as an axis,
        // and the reverse, has a fixed answer too.
        EXPECT_EQ(Gamepad_Map_Button_Constant(c.slot, c.constant), c.button) << c.slot << " " << c.constant;
        EXPECT_EQ(Gamepad_Map_Axis_Constant(c.slot, c.constant), c.axis) << c.slot << " " << c.constant;
    }
}

TEST(GamepadValues, ResizingKeepsLeadingValuesAndADisconnectedPadReadsNothing)
{
    CGamepad pad(2, 1);
    const float buttons[2] = {1.0f, 1.0f};
    pad.Update(buttons, nullptr);
    // Grows from two buttons to three and adds a hat. The first two keep their 1.0 and the new one
    // starts at 0.
    pad.SetCountsWithHats(3, 1, 1);
    const int32_t hat = 3;
    // Null arrays leave buttons and axes as they were, so only the hat changes here.
    pad.UpdateWithHats(nullptr, nullptr, &hat);
    // The count depends on being connected, but the values below can still be read. They go to
    // zero only once SetConnected(false) is called.
    EXPECT_EQ(pad.ButtonCount(), 0) << "not connected";
    EXPECT_FLOAT_EQ(pad.ButtonValue(1), 1.0f);
    EXPECT_FLOAT_EQ(pad.ButtonValue(2), 0.0f);
    EXPECT_EQ(pad.HatValue(0), 3);
    pad.SetConnected(false);
    EXPECT_FLOAT_EQ(pad.ButtonValue(1), 0.0f);
    EXPECT_EQ(pad.HatValue(0), 0);
    // Each motor is clamped to 0..1: 1.5 becomes 1 and -1 becomes 0.
    pad.SetVibration(1.5f, -1.0f);
    EXPECT_EQ(pad.LeftMotor(), 1.0f);
    EXPECT_EQ(pad.RightMotor(), 0.0f);
}

// --- devices

struct PadEvent {
    std::string type;
    int32_t slot;
    bool operator==(const PadEvent&) const = default;
};

// Filled by the RecordEvent hook, a plain function with no fixture to write to. The list lives as
// long as the program, so SetUp clears it for each test.
std::vector<PadEvent>& Events()
{
    static std::vector<PadEvent> events;
    return events;
}

// Gives "" for a missing key, for a value that is no string and for a string without text, so a
// malformed event shows up as a mismatch and not as a crash. The map itself must not be null.
std::string TextOf(CDS_Map* map, const char* key)
{
    RValue k;
    RValue_InitString(&k, key);
    CDS_Map::Node* node = map->Find(&k);
    RValue_Free(&k);
    return node && node->value.Kind() == VALUE_STRING && node->value.str ? node->value.str->text : "";
}

// -99 is no slot number, so an event without its pad_index cannot pass for slot 0.
double NumberOf(CDS_Map* map, const char* key)
{
    RValue k;
    RValue_InitString(&k, key);
    CDS_Map::Node* node = map->Find(&k);
    RValue_Free(&k);
    return node ? RValue_ToReal(&node->value) : -99.0;
}

// Runs while Async_ProcessRequests delivers an event, when the load map is the one describing it.
// Type and slot are copied out, so nothing in Events() refers to the map afterwards.
void RecordEvent(int32_t subtype)
{
    CDS_Map* map = DsMap_Get(Async_GetLoadMap());
    if (subtype == ASYNC_SYSTEM_EVENT && map)
        Events().push_back({TextOf(map, "event_type"), int32_t(NumberOf(map, "pad_index"))});
}

// What a virtual device's motors were last asked for.
struct Rumble {
    int calls = 0;
    uint16_t low = 0, high = 0;
};

// SDL calls this with the description's userdata as the first argument; returning 0 reports
// success.
int RecordRumble(void* user, Uint16 low, Uint16 high)
{
    auto* rumble = static_cast<Rumble*>(user);
    ++rumble->calls;
    rumble->low = low;
    rumble->high = high;
    return 0;
}

// A virtual device, held open by the test to set its values.
class VirtualDevice {
public:
    // An Xbox 360 pad: SDL maps it as a game controller with triggers on axes 2 and 5.
    static VirtualDevice Xbox(Rumble* rumble)
    {
        // Zeroed first, so the callbacks and counts not set below stay empty.
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = 6;
        d.nbuttons = 15;
        d.vendor_id = 0x045e;
        d.product_id = 0x028e;
        d.name = "Virtual Xbox";
        // Borrowed, not owned: the Rumble has to outlive the device. Tests declare it before the
        // device, so it is destroyed after it.
        d.userdata = rumble;
        d.Rumble = RecordRumble;
        return VirtualDevice(d);
    }
    // A joystick SDL does not know: 4 buttons, 2 axes, 1 hat.
    static VirtualDevice Raw(const char* name = "Raw stick", uint16_t product = 0x5678)
    {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        d.naxes = 2;
        d.nbuttons = 4;
        d.nhats = 1;
        d.vendor_id = 0x1234;
        // Vendor and product go into the device's GUID low byte first, so 0x1234 and 0x5678 appear
        // as 3412 and 7856. Two sticks with different products get different GUIDs.
        d.product_id = product;
        d.name = name;
        return VirtualDevice(d);
    }

    // Leaves the source with null, so its destructor does nothing and the device is unplugged
    // once.
    VirtualDevice(VirtualDevice&& other) : m_joystick(std::exchange(other.m_joystick, nullptr)) {}
    ~VirtualDevice() { Unplug(); }

    // SDL holds the values set here and in the next two methods until it next updates its
    // joysticks, so a test runs Frame() before it looks at the result.
    void Axis(int axis, int16_t value) { SDL_JoystickSetVirtualAxis(m_joystick, axis, value); }
    void Button(int button, bool down) { SDL_JoystickSetVirtualButton(m_joystick, button, down ? 1 : 0); }
    void Hat(int hat, uint8_t bits) { SDL_JoystickSetVirtualHat(m_joystick, hat, bits); }
    SDL_JoystickID Id() const { return SDL_JoystickInstanceID(m_joystick); }

    // Can be called by a test and again by the destructor; the second call finds null and returns.
    void Unplug()
    {
        if (!m_joystick)
            return;
        // SDL detaches by device index, and indexes shift as devices come and go, so the current
        // one is looked up by instance id. The handle is closed only afterwards because Id() still
        // needs it in the loop.
        for (int index = 0; index < SDL_NumJoysticks(); ++index) {
            if (SDL_JoystickGetDeviceInstanceID(index) == Id())
                SDL_JoystickDetachVirtual(index);
        }
        SDL_JoystickClose(m_joystick);
        m_joystick = nullptr;
    }

private:
    explicit VirtualDevice(const SDL_VirtualJoystickDesc& desc)
    {
        int index = SDL_JoystickAttachVirtualEx(&desc);
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_GE(index, 0) << SDL_GetError();
        m_joystick = SDL_JoystickOpen(index);
        EXPECT_NE(m_joystick, nullptr) << SDL_GetError();
    }

    // Null once moved from or unplugged.
    SDL_Joystick* m_joystick;
};

// The script row for the raw device: its GUID without SDL's name checksum.
constexpr const char* kRawRow =
    "ff000000341200007856000000007600,Script Pad,a:b2,b:b0,leftx:a1,dpup:h0.1,platform:Linux,";

// Tests plug in virtual devices, call Frame() to have them noticed, and then ask through the
// built-ins by name, as a script would. Standard pads fill slots 0 to 3, other joysticks 4 to 11.
class GamepadDevices : public testing::Test, public BuiltinCaller {
protected:
    void SetUp() override
    {
        // Comes before IO_InitXInput because the feature bits decide whether standard pads are
        // looked for.
        ReadHeader(~uint64_t(0)); // every feature bit: the game uses gamepads
        Events().clear();
        AsyncHooks hooks{};
        hooks.instanceEvent = RecordEvent;
        Async_SetHooks(hooks);
        Function_Free();
        Gamepad_RegisterBuiltins();
        Gamepad_CreateSlots();
        IO_InitXInput(true);
        // Fatal in SetUp, so the test body does not run without gamepad support.
        ASSERT_TRUE(Gamepad_IsSupported());
    }

    void TearDown() override
    {
        Gamepad_ReleaseAll();
        GamepadMapping_FreeAll();
        Function_Free();
        Async_FreeAll();
        Async_SetHooks(AsyncHooks{});
        // The header and the image are let go while m_file, the bytes the header was read from,
        // still exists.
        GameHeader_Free();
        GameData_SetImage(nullptr, 0);
    }

    // Builds a small data file in memory with just a header and a string chunk, and reads the
    // header back from it. Everything but the feature bits keeps its default.
    void ReadHeader(uint64_t featureBits)
    {
        datafile::Writer w;
        datafile::Gen8 header;
        header.featureBits = featureBits;
        datafile::WriteGEN8(w, header);
        datafile::WriteSTRG(w);
        m_file = w.Finish();
        ASSERT_TRUE(GameHeader_Read(ChunkOf(m_file, "GEN8"), false));
    }

    // One frame's poll and the asynchronous events it posted.
    void Frame()
    {
        // Updating first lets the events of this poll be delivered in the same call, so Events()
        // is complete when Frame() returns.
        Gamepad_Update();
        Async_ProcessRequests();
    }

    // Arguments of either kind, released after the call.
    struct Arg {
        // Null marks a numeric argument. The pointer is borrowed, so text from a temporary string
        // has to be used within the same expression.
        const char* text;
        double number;
    };
    static Arg S(const char* text) { return {text, 0.0}; }
    static Arg N(double number) { return {nullptr, number}; }
    // Needed for built-ins that take strings; Call passes numbers only. String values hold memory
    // of their own, so the arguments are freed after the call. The returned number is for numeric
    // answers; other kinds are read through LastResult().
    double CallMixed(const char* name, const std::vector<Arg>& values)
    {
        std::vector<RValue> args(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i].text)
                RValue_InitString(&args[i], values[i].text);
            else
                RValue_InitReal(&args[i], values[i].number);
        }
        double result = CallWith(name, args.data(), int(args.size()));
        for (RValue& arg : args)
            RValue_Free(&arg);
        return result;
    }

    std::string Text(const char* name, std::vector<double> args)
    {
        Call(name, std::move(args));
        const RValue& r = LastResult();
        // A marker distinct from "", which is a valid answer for an empty slot's description.
        return r.Kind() == VALUE_STRING && r.str ? r.str->text : "(not a string)";
    }

    std::vector<uint8_t> m_file;
};

TEST_F(GamepadDevices, AnXboxPadTakesSlotZeroAndIsDiscovered)
{
    Rumble rumble;
    VirtualDevice pad = VirtualDevice::Xbox(&rumble);
    Frame();
    EXPECT_EQ(Events(), (std::vector<PadEvent>{{"gamepad discovered", 0}}));
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 1.0);
    EXPECT_EQ(Text("gamepad_get_description", {0}), "XInput STANDARD GAMEPAD");
    EXPECT_EQ(Text("gamepad_get_guid", {0}), "none");
    // The counts are those of the standard layout and not of the device, which was described with
    // 15 buttons and 6 axes. The triggers are read as buttons.
    EXPECT_EQ(Call("gamepad_button_count", {0}), 16.0);
    EXPECT_EQ(Call("gamepad_axis_count", {0}), 4.0);
    EXPECT_EQ(Call("gamepad_is_connected", {4}), 0.0);
    Frame();
    // Not quite zero: (0 + 0.5) / 32767.5 is about 0.0000153, and the default dead zone of 0 does
    // not hide it.
    EXPECT_NEAR(Call("gamepad_axis_value", {0, 0x8011}), 0.0000153, 1e-7) << "a stick at rest, as the pad library reads it";
}

TEST_F(GamepadDevices, AnXboxPadReadsSticksUpAsNegativeAndFaceButtonsWithTheirEdges)
{
    Rumble rumble;
    VirtualDevice pad = VirtualDevice::Xbox(&rumble);
    // A first frame gives the pad its slot before any value is set, so the press below is an edge
    // against a pad at rest.
    Frame();
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768); // SDL: up
    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    Frame();
    EXPECT_FLOAT_EQ(Call("gamepad_axis_value", {0, 0x8012}), -1.0);
    EXPECT_EQ(Call("gamepad_button_check_pressed", {0, 0x8001}), 1.0);
    // In slot 0 this constant maps to -1, no button, and must read as not held.
    EXPECT_EQ(Call("gamepad_button_check", {0, 0x801F}), 0.0) << "no home button on a standard pad";
    // Nothing changes on this frame, so the button stays held but its pressed edge is gone.
    Frame();
    EXPECT_EQ(Call("gamepad_button_check", {0, 0x8001}), 1.0);
    EXPECT_EQ(Call("gamepad_button_check_pressed", {0, 0x8001}), 0.0);
    pad.Button(SDL_CONTROLLER_BUTTON_A, false);
    Frame();
    EXPECT_EQ(Call("gamepad_button_check_released", {0, 0x8001}), 1.0);
}

TEST_F(GamepadDevices, ATriggerIsHeldFromHalfItsTravel)
{
    Rumble rumble;
    VirtualDevice pad = VirtualDevice::Xbox(&rumble);
    Frame();
    // The test itself opened the device only as a joystick. SDL finds a controller here because
    // the first frame opened it as one.
    SDL_GameController* controller = SDL_GameControllerFromInstanceID(pad.Id());
    ASSERT_NE(controller, nullptr);
    // The virtual trigger axis runs -32768..32767 for SDL's 0..32767.
    pad.Axis(2, 1);
    // (1 + 32768) * 32767 / 65535 is 16384.25, cut to 16384; divided by 32767 that is just over
    // the 0.5 threshold. Axis value 0 gives 16383.75, cut to 16383 and just under it. The SDL
    // values are asserted first, so a change in SDL's scaling is not mistaken for a wrong
    // threshold.
    Frame();
    ASSERT_EQ(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT), 16384);
    EXPECT_EQ(Call("gamepad_button_check", {0, 0x8007}), 1.0);
    pad.Axis(2, 0);
    Frame();
    ASSERT_EQ(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT), 16383);
    EXPECT_EQ(Call("gamepad_button_check", {0, 0x8007}), 0.0);
    EXPECT_NEAR(Call("gamepad_button_value", {0, 0x8007}), 16383.0 / 32767.0, 1e-6);
}

TEST_F(GamepadDevices, VibrationReachesTheDevice)
{
    Rumble rumble;
    VirtualDevice pad = VirtualDevice::Xbox(&rumble);
    Frame();
    EXPECT_EQ(Call("gamepad_set_vibration", {0, 0.5, 1.0}), 0.0);
    Frame();
    EXPECT_GE(rumble.calls, 1);
    // 0.5 * 65535 is 32767.5, cut to 32767; full strength gives 65535.
    EXPECT_EQ(rumble.low, 32767);
    EXPECT_EQ(rumble.high, 65535);
}

TEST_F(GamepadDevices, ARawJoystickTakesSlotFourThroughAScriptRow)
{
    // The row is added before the stick is plugged in, so it is already there when the first frame
    // looks for a mapping.
    CallMixed("gamepad_add_hardware_mapping_from_string", {S(kRawRow)});
    VirtualDevice stick = VirtualDevice::Raw();
    Frame();
    EXPECT_EQ(Events(), (std::vector<PadEvent>{{"gamepad discovered", 4}}));
    EXPECT_EQ(Text("gamepad_get_description", {4}), "Script Pad");
    // Differs from the script row's GUID only in the third and fourth byte, 85d8 against 0000:
    // SDL's checksum of the name. The row is found all the same, so matching must leave those two
    // bytes out.
    EXPECT_EQ(Text("gamepad_get_guid", {4}), "ff0085d8341200007856000000007600");
    // The text is put together again and not handed back as given: the platform comes first and in
    // lower case, and the bindings follow a fixed order, with dpup before leftx although the row
    // has them the other way round.
    EXPECT_EQ(Text("gamepad_get_mapping", {4}),
              "ff000000341200007856000000007600,Script Pad,platform:linux,a:b2,b:b0,dpup:h0.1,leftx:a1,");
    // 28 mapped buttons and the two it leaves (1, 3); 4 mapped axes and the one it leaves (0); no hats.
    EXPECT_EQ(Call("gamepad_button_count", {4}), 30.0);
    EXPECT_EQ(Call("gamepad_axis_count", {4}), 5.0);
    EXPECT_EQ(Call("gamepad_hat_count", {4}), 0.0);

    // The row binds a to device button 2, so that press shows as 0x8001, while b is bound to
    // button 0 and stays up.
    stick.Button(2, true);
    stick.Button(3, true);
    // Left and up together are 8 | 1 = 9. The binding h0.1 tests only the up bit of hat 0, so the
    // d-pad's up is held.
    stick.Hat(0, SDL_HAT_LEFTUP);
    stick.Axis(1, 32767);
    stick.Axis(0, -32767);
    Frame();
    EXPECT_EQ(Call("gamepad_button_check", {4, 0x8001}), 1.0);
    EXPECT_EQ(Call("gamepad_button_check", {4, 0x8002}), 0.0);
    EXPECT_EQ(Call("gamepad_button_check", {4, 0x800D}), 1.0) << "d-pad up from the hat";
    EXPECT_EQ(Call("gamepad_button_check", {4, 29}), 1.0) << "device button 3, after the 28 and button 1";
    EXPECT_FLOAT_EQ(Call("gamepad_axis_value", {4, 0x8011}), 1.0);
    EXPECT_FLOAT_EQ(Call("gamepad_axis_value", {4, 4}), -1.0) << "device axis 0, after the 4";

    // Taken away while the stick is plugged in. After the next frame the slot shows the bare
    // device: 4 buttons and the hat with its raw bits.
    Call("gamepad_remove_mapping", {4});
    Frame();
    EXPECT_EQ(Call("gamepad_button_count", {4}), 4.0);
    EXPECT_EQ(Call("gamepad_hat_count", {4}), 1.0);
    EXPECT_EQ(Call("gamepad_hat_value", {4, 0}), double(SDL_HAT_LEFTUP));
    EXPECT_EQ(Text("gamepad_get_mapping", {4}), "no mapping");
}

TEST_F(GamepadDevices, UnpluggedDevicesComeBackToTheirSlots)
{
    Rumble rumble;
    VirtualDevice xbox = VirtualDevice::Xbox(&rumble);
    VirtualDevice first = VirtualDevice::Raw("First", 0x1111);
    Frame();
    // Plugged in a frame later than the first, so the order of the slots is certain: First in 4,
    // Second in 5.
    VirtualDevice second = VirtualDevice::Raw("Second", 0x2222);
    Frame();
    EXPECT_EQ(Text("gamepad_get_description", {5}), "Second");
    Events().clear();

    xbox.Unplug();
    first.Unplug();
    Frame();
    // Both are lost in the same frame and their order does not matter, so it is not checked.
    EXPECT_THAT(Events(), testing::UnorderedElementsAre(PadEvent{"gamepad lost", 0}, PadEvent{"gamepad lost", 4}));
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 0.0);
    EXPECT_EQ(Text("gamepad_get_description", {4}), "");
    Events().clear();

    // New SDL devices with new instance ids; the names and product numbers are what they share
    // with the ones that left. Second stays plugged in throughout and must keep slot 5.
    VirtualDevice xboxAgain = VirtualDevice::Xbox(&rumble);
    VirtualDevice firstAgain = VirtualDevice::Raw("First", 0x1111);
    Frame();
    EXPECT_THAT(Events(), testing::UnorderedElementsAre(PadEvent{"gamepad discovered", 0},
                                                        PadEvent{"gamepad discovered", 4}));
    EXPECT_EQ(Text("gamepad_get_description", {4}), "First");
    EXPECT_EQ(Text("gamepad_get_description", {5}), "Second");

    Events().clear();
    // Announces the connected pads once more without any change to the devices. Here the order
    // counts: lowest slot first.
    Gamepad_RaiseDiscovered();
    Async_ProcessRequests();
    EXPECT_EQ(Events(), (std::vector<PadEvent>{{"gamepad discovered", 0},
                                               {"gamepad discovered", 4},
                                               {"gamepad discovered", 5}}));
}

TEST_F(GamepadDevices, WithoutRawSlotsOnlyStandardPadsAreSeen)
{
    // SetUp already started the pads with raw slots, so they are released before starting again
    // without them.
    Gamepad_ReleaseAll();
    IO_InitXInput(false);
    VirtualDevice stick = VirtualDevice::Raw();
    Frame();
    // Only the four standard slots are left, so the raw stick has nowhere to go and raises no
    // event.
    EXPECT_EQ(Call("gamepad_get_device_count", {}), 4.0);
    EXPECT_TRUE(Events().empty());
}

TEST_F(GamepadDevices, AGameThatDoesNotUseGamepadsSeesNoStandardPads)
{
    Gamepad_ReleaseAll();
    // Clears the bit of value 4 and leaves the others set. It is read before the restart below,
    // which then works under the new bits.
    ReadHeader(~uint64_t(4));
    IO_InitXInput(true);
    Rumble rumble;
    VirtualDevice xbox = VirtualDevice::Xbox(&rumble);
    VirtualDevice stick = VirtualDevice::Raw();
    Frame();
    // The Xbox pad is plugged in but takes no slot, while the raw stick still gets slot 4.
    EXPECT_EQ(Events(), (std::vector<PadEvent>{{"gamepad discovered", 4}}));
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 0.0);
}

// Started on first read, the devices already plugged in are there for whichever read comes first, and the frame
// after it reports them once.
TEST_F(GamepadDevices, DevicesLookedForOnFirstReadAreThereForThatRead)
{
    struct Case {
        const char* firstRead;
        double slot;
        const char* text; // the answer of a text query; null for a flag, which must be set
    };
    const Case cases[] = {
        {"gamepad_is_connected", 0, nullptr},
        {"gamepad_get_description", 0, "XInput STANDARD GAMEPAD"},
        {"gamepad_get_description", 4, "Raw stick"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.firstRead) + " of slot " + std::to_string(int(c.slot)));
        // Each case starts from released pads, since only the first read after a start triggers
        // the search. The devices are plugged in before that start and unplugged at the end of the
        // pass.
        Gamepad_ReleaseAll();
        Rumble rumble;
        VirtualDevice xbox = VirtualDevice::Xbox(&rumble);
        VirtualDevice stick = VirtualDevice::Raw();
        IO_InitXInputOnFirstRead(true);
        Events().clear();
        // No Frame() has run yet, so a right answer means the read itself did the search.
        if (c.text)
            EXPECT_EQ(Text(c.firstRead, {c.slot}), c.text);
        else
            EXPECT_EQ(Call(c.firstRead, {c.slot}), 1.0);
        // The discoveries are still reported, one for each device, even though the read had
        // already found them.
        Frame();
        EXPECT_THAT(Events(), testing::UnorderedElementsAre(PadEvent{"gamepad discovered", 0},
                                                            PadEvent{"gamepad discovered", 4}));
    }
}

TEST_F(GamepadDevices, SlotsOutsideTheTableReadTheirDefaults)
{
    // One below the table, the first index past its twelve slots, and one far outside.
    for (double slot : {-1.0, 12.0, 99.0}) {
        EXPECT_EQ(Call("gamepad_is_connected", {slot}), 0.0);
        EXPECT_EQ(Call("gamepad_get_button_threshold", {slot}), 0.0);
        EXPECT_EQ(Call("gamepad_axis_value", {slot, 0x8011}), 0.0);
        EXPECT_EQ(Call("gamepad_button_check", {slot, 0x8001}), 0.0);
        EXPECT_EQ(Text("gamepad_get_description", {slot}), "");
        EXPECT_EQ(Text("gamepad_get_guid", {slot}), "device index out of range");
        EXPECT_EQ(Text("gamepad_get_mapping", {slot}), "device index out of range");
        // 1.5 would be refused with an error in a real slot, so silence here shows that the slot
        // is checked before the level.
        EXPECT_EQ(Call("gamepad_set_axis_deadzone", {slot, 1.5}), 0.0);
        EXPECT_EQ(error, "") << "an invalid slot changes nothing, and says nothing";
    }
    EXPECT_EQ(Call("gamepad_get_device_count", {}), 12.0);
    // An empty slot inside the table answers differently from an index outside it.
    EXPECT_EQ(Text("gamepad_get_mapping", {4}), "no mapping");
    EXPECT_EQ(Text("gamepad_get_guid", {4}), "none");
}

TEST_F(GamepadDevices, ThresholdAndDeadZoneRefuseLevelsOutsideZeroToOne)
{
    Call("gamepad_set_axis_deadzone", {0, 1.5});
    EXPECT_EQ(error, "Axis dead zone is outside the accepted range");
    Call("gamepad_set_button_threshold", {0, -0.1});
    EXPECT_EQ(error, "Button threshold is outside the accepted range");
    // The refused calls left the defaults in place: dead zone 0 and threshold 0.5.
    EXPECT_EQ(Call("gamepad_get_axis_deadzone", {0}), 0.0);
    EXPECT_FLOAT_EQ(Call("gamepad_get_button_threshold", {0}), 0.5);
    Call("gamepad_set_axis_deadzone", {0, 0.25});
    EXPECT_FLOAT_EQ(Call("gamepad_get_axis_deadzone", {0}), 0.25);
}

TEST_F(GamepadDevices, ScriptMappingsAndOptionsAnswerAsScriptsExpect)
{
    ConsoleCapture console;
    CallMixed("gamepad_add_hardware_mapping_from_string", {S("no commas")});
    EXPECT_NE(console.Text().find("Unable to parse mapping string - no commas\n"), std::string::npos);
    EXPECT_EQ(CallMixed("gamepad_add_hardware_mapping_from_file", {S("no_such_file.txt")}), 0.0);

    // Works on a slot with no device, and "guid" is kept as plain text and not read as hex digits.
    // The platform is filled in although the string had none.
    CallMixed("gamepad_test_mapping", {N(0), S("guid,Tested,a:b3,")});
    EXPECT_EQ(Text("gamepad_get_mapping", {0}), "guid,Tested,platform:linux,a:b3,");

    Call("gamepad_get_hardware_mappings", {});
    // Copied, because the next built-in call replaces the last result. The tested mapping is not
    // in this list: it belongs to slot 0 and not to the database, so the xinput row is still the
    // newest.
    std::string all = LastResult().str->text;
    EXPECT_EQ(all.rfind("xinput,XInput Controller,platform:Windows,a:b0,", 0), 0u) << "the newest row first";
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), GamepadMapping_Count());

    CallMixed("gamepad_set_option", {N(0), S("colour"), N(1)});
    EXPECT_EQ(LastResult().Kind(), uint32_t(VALUE_BOOL));
    // An unknown option is no script error: setting it answers false, reading it undefined, and
    // each leaves a line in the console.
    EXPECT_EQ(LastResult().val, 0.0);
    CallMixed("gamepad_get_option", {N(0), S("colour")});
    EXPECT_EQ(LastResult().Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_NE(console.Text().find("Failed to set option 'colour' for gamepad 0.\n"), std::string::npos);
    EXPECT_NE(console.Text().find("Could not get option 'colour' for gamepad 0.\n"), std::string::npos);
}

TEST_F(GamepadDevices, MappingsComeFromSDLThenTheFileThenTheEnvironment)
{
    TempFolder folder;
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the mappings load. Its first line is a comment and must not count as a row.
    std::ofstream(folder.File("gamecontrollerdb.txt"))
        << "# shared rows\n03000000aaaa0000bbbb000000000000,File One,a:b1,platform:Linux,\n"
           "03000000aaaa0000cccc000000000000,File Two,a:b2,platform:Linux,\n";
    // The mapping file is looked for beside the game file, so the game is said to be in the same
    // folder.
    LoadSave_SetGameFile(folder.File("game.win").c_str());
    // Has the same GUID as File Two; the later source goes in front of it and does not replace it,
    // so both are counted.
    OS_SetEnvironmentVariable("SDL_GAMECONTROLLERCONFIG", "03000000aaaa0000cccc000000000000,From Env,a:b3,");
    // Empties the database so that the count below starts from zero.
    GamepadMapping_FreeAll();
    Gamepad_LoadMappings();

    const std::vector<std::string> sdlRows = Joystick_BuiltinMappings();
    ASSERT_FALSE(sdlRows.empty());
    const int32_t first = GamepadMapping_Count();
    EXPECT_EQ(first, int32_t(sdlRows.size()) + 1 + 2 + 1) << "SDL's, xinput, the file's, the variable's";
    std::vector<std::string> newest;
    // The list runs from the newest row to the oldest, so its first three show the load order
    // backwards.
    for (const GamepadMapping* row = GamepadMapping_First(); row && newest.size() < 3; row = row->next)
        newest.push_back(row->name);
    EXPECT_EQ(newest, (std::vector<std::string>{"From Env", "File Two", "File One"}));

    // Two hex digits make one byte: "03" becomes 3.
    uint8_t guid[16];
    for (int i = 0; i < 16; ++i)
        guid[i] = uint8_t(std::stoi(sdlRows[0].substr(size_t(2 * i), 2), nullptr, 16));
    const GamepadMapping* found = GamepadMapping_FindByGUID(guid);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(sdlRows[0].find(found->guid + "," + found->name + ","), 0u);

    Gamepad_LoadMappings();
    // Two rows from the file and one from the variable; SDL's rows and the xinput row are not
    // added a second time.
    EXPECT_EQ(GamepadMapping_Count(), first + 3) << "the next game start adds the game's own rows, not SDL's again";
    // Undone here because TearDown touches neither this variable nor the save settings, and later
    // tests would pick them up.
    OS_SetEnvironmentVariable("SDL_GAMECONTROLLERCONFIG", nullptr);
    LoadSave_Reset();
}

// SDL's rows are read only when a game first reads the database; a row the game added before then still wins.
TEST_F(GamepadDevices, AScriptRowAddedBeforeTheFirstReadWinsOverSDLsRowForItsDevice)
{
    const std::vector<std::string> sdlRows = Joystick_BuiltinMappings();
    ASSERT_FALSE(sdlRows.empty());
    const std::string guid = sdlRows[0].substr(0, 32);
    // Taken from SDL's own first row, so both rows claim the same device. The joined string is a
    // temporary, but it lives until the call has returned.
    CallMixed("gamepad_add_hardware_mapping_from_string", {S((guid + ",Script Row,a:b5,").c_str())});

    // The first read of the database, which brings in SDL's rows after the script's row is already
    // there.
    Call("gamepad_get_hardware_mappings", {});
    std::vector<std::string> lines;
    std::istringstream text(LastResult().str->text);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), sdlRows.size() + 2) << "the script's row, SDL's and the catch-all row";
    EXPECT_EQ(lines.front(), guid + ",Script Row,platform:linux,a:b5,");
    EXPECT_EQ(lines[1].rfind("xinput,XInput Controller,", 0), 0u) << "the table's last row, below the script's";
    // SDL's row for the same GUID is still in the table. It loses only because it comes later in
    // the list than the script's.
    EXPECT_EQ(lines.back().rfind(guid + ",", 0), 0u) << "the table's first row is the oldest";

    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = uint8_t(std::stoi(guid.substr(size_t(2 * i), 2), nullptr, 16));
    // The lookup has to agree with the listing: of two rows with the same GUID it returns the one
    // nearer the front.
    const GamepadMapping* found = GamepadMapping_FindByGUID(bytes);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "Script Row");
}

} // namespace
