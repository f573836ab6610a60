#include "input/Gamepad_Devices.h"

#include "core/Console.h"
#include "core/GameHeader.h"
#include "input/Gamepad.h"
#include "input/GamepadMapping.h"
#include "input/IO_Startup.h"
#include "platform/input/Joystick.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

constexpr int32_t kStandardButtons = 16;
constexpr int32_t kStandardAxes = 4;
constexpr int32_t kLeftTriggerButton = 10;
constexpr int32_t kRightTriggerButton = 11;
constexpr float kTriggerMax = 32767.0f;
// The raw pads are made as large as the raw devices of the other system may be; a device reads at most that much.
constexpr int32_t kRawButtons = 128;
constexpr int32_t kRawAxes = 40;
constexpr int32_t kRawHats = 4;
constexpr uint64_t kUsesGamepads = 4; // bit 2 of the header's feature bits
// The pad library's "input lost" code, printed for a raw device that stopped answering.
constexpr uint32_t kInputLost = 0x8007001E;

// The outputs a mapped raw pad reads as its 28 buttons and 4 axes, in pad order.
constexpr int32_t kMappedButtons[] = {
    GMI_A,         GMI_B,          GMI_X,       GMI_Y,      GMI_LEFTSHOULDER, GMI_RIGHTSHOULDER, GMI_LEFTTRIGGER,
    GMI_RIGHTTRIGGER, GMI_BACK,    GMI_START,   GMI_LEFTSTICK, GMI_RIGHTSTICK, GMI_DPUP,         GMI_DPDOWN,
    GMI_DPLEFT,    GMI_DPRIGHT,    GMI_GUIDE,   GMI_MISC1,  GMI_MISC2,        GMI_MISC3,         GMI_MISC4,
    GMI_PADDLE1,   GMI_PADDLE2,    GMI_PADDLE3, GMI_PADDLE4, GMI_TOUCHPAD,    GMI_MISC5,         GMI_MISC6,
};
constexpr int32_t kMappedAxes[] = {GMI_LEFTX, GMI_LEFTY, GMI_RIGHTX, GMI_RIGHTY};

// The descriptions of the standard pads by subtype.
struct SubtypeName {
    int32_t subtype;
    const char* description;
};
constexpr SubtypeName kSubtypeNames[] = {
    {kJoystickSubtypeGamepad, "XInput STANDARD GAMEPAD"},   {kJoystickSubtypeWheel, "XInput WHEEL"},
    {kJoystickSubtypeArcadeStick, "XInput ARCADE STICK"},   {kJoystickSubtypeFlightStick, "XInput FLIGHT STICK"},
    {kJoystickSubtypeDancePad, "XInput DANCE PAD"},         {kJoystickSubtypeGuitar, "XInput GUITAR"},
    {kJoystickSubtypeDrumKit, "XInput DRUM KIT"},           {kJoystickSubtypeArcadePad, "XInput ARCADE PAD"},
};

// One opened device and the pad it feeds (null for a raw device beyond the free pads).
struct PadDevice {
    int32_t id;
    bool standard;
    JoystickDevice* device;
    CGamepad* pad;
    JoystickCounts counts;
    std::string name;
};

struct GamepadDevicesState {
    bool supported = false;
    bool startPending = false; // the device library not started yet: at the first read of the pads
    bool directInput = true;
    bool warned = false;
    CGamepad* standardPads[kGamepadStandardSlots] = {};
    CGamepad* rawPads[kGamepadRawSlots] = {};
    std::vector<CGamepad*> freePads;  // raw pads not in use; the last one is taken first
    std::vector<PadDevice> devices;   // in the order they were opened
};

GamepadDevicesState g_devices;

bool UsesGamepads()
{
    return (GameHeader_Get().featureBits & kUsesGamepads) != 0;
}

bool StandardPadsActive()
{
    return g_devices.supported && UsesGamepads();
}

const char* DescriptionOf(int32_t subtype)
{
    for (const SubtypeName& row : kSubtypeNames) {
        if (row.subtype == subtype)
            return row.description;
    }
    return "XInput device";
}

// The eight raw pads, made once (with the window); the free stack holds every one, giving slot 4 first.
void MakeRawPads()
{
    if (!g_devices.rawPads[0]) {
        for (CGamepad*& pad : g_devices.rawPads)
            pad = new CGamepad(kRawButtons, kRawAxes);
    }
    g_devices.freePads.assign(std::rbegin(g_devices.rawPads), std::rend(g_devices.rawPads));
}

void ReleasePad(PadDevice& d)
{
    if (!d.pad)
        return;
    d.pad->SetConnected(false);
    d.pad->SetDescription("");
    if (!d.standard)
        g_devices.freePads.push_back(d.pad);
    d.pad = nullptr;
}

// A raw device takes the pad freed last, with the mapping row of its GUID.
void AttachRaw(PadDevice& d, const JoystickDeviceInfo& info)
{
    if (g_devices.freePads.empty())
        return;
    d.pad = g_devices.freePads.back();
    g_devices.freePads.pop_back();
    d.pad->AttachMappingByGUID(info.guid);
    const GamepadMapping* mapping = d.pad->Mapping();
    d.pad->SetDescription(mapping ? mapping->name.c_str() : info.name.c_str());
}

// A standard pad takes the lowest free standard slot and connects at once.
void AttachStandard(PadDevice& d, const JoystickDeviceInfo& info)
{
    for (CGamepad* pad : g_devices.standardPads) {
        bool taken = std::any_of(g_devices.devices.begin(), g_devices.devices.end(),
                                 [pad](const PadDevice& other) { return other.pad == pad; });
        if (!pad || taken)
            continue;
        d.pad = pad;
        pad->SetConnected(true);
        pad->SetDescription(DescriptionOf(info.subtype));
        return;
    }
}

bool Wanted(const JoystickDeviceInfo& info)
{
    return info.standardPad ? StandardPadsActive() : g_devices.directInput;
}

// Keeps the devices still attached, closes the gone ones (their pads return) and opens the new ones from the last
// SDL lists to the first: the last takes slot 4 at start, as the other system's device list (which runs backwards)
// gave it.
void Rescan()
{
    std::vector<JoystickDeviceInfo> found = Joystick_List();
    std::vector<PadDevice> kept;
    for (PadDevice& d : g_devices.devices) {
        bool present = std::any_of(found.begin(), found.end(),
                                   [&d](const JoystickDeviceInfo& info) { return info.id == d.id && Wanted(info); });
        if (present) {
            kept.push_back(d);
            continue;
        }
        ReleasePad(d);
        Joystick_Close(d.device);
    }
    g_devices.devices.swap(kept);
    for (auto info = found.rbegin(); info != found.rend(); ++info) {
        bool known = std::any_of(g_devices.devices.begin(), g_devices.devices.end(),
                                 [&info](const PadDevice& d) { return d.id == info->id; });
        if (known || !Wanted(*info))
            continue;
        JoystickDevice* device = Joystick_Open(info->id, info->standardPad);
        if (!device)
            continue;
        PadDevice d{info->id, info->standardPad, device, nullptr, Joystick_Counts(device), info->name};
        d.counts.buttons = std::min(d.counts.buttons, kRawButtons);
        d.counts.axes = std::min(d.counts.axes, kRawAxes);
        d.counts.hats = std::min(d.counts.hats, kRawHats);
        if (d.standard)
            AttachStandard(d, *info);
        else
            AttachRaw(d, *info);
        g_devices.devices.push_back(std::move(d));
    }
}

// The mapped pad: the 28 buttons and 4 axes of the row, then the device's buttons and axes that the row does not
// read, in device order. Hats keep their count and values.
void ApplyMapping(CGamepad& pad, const float* buttons, const float* axes, const int32_t* hats,
                  const JoystickCounts& c)
{
    const GamepadMapping* mapping = pad.Mapping();
    uint8_t buttonRead[kRawButtons];
    uint8_t axisRead[kRawAxes];
    GamepadMapping_MarkButtons(mapping, buttonRead, c.buttons);
    GamepadMapping_MarkAxes(mapping, axisRead, c.axes);
    float padButtons[std::size(kMappedButtons) + kRawButtons];
    float padAxes[std::size(kMappedAxes) + kRawAxes];
    int32_t buttonCount = 0, axisCount = 0;
    for (int32_t output : kMappedButtons)
        padButtons[buttonCount++] =
            getMappedPadValueForMappingInput(mapping, output, axes, c.axes, buttons, c.buttons, hats, c.hats);
    for (int32_t output : kMappedAxes)
        padAxes[axisCount++] =
            getMappedPadValueForMappingInput(mapping, output, axes, c.axes, buttons, c.buttons, hats, c.hats);
    for (int32_t i = 0; i < c.buttons; ++i) {
        if (!buttonRead[i])
            padButtons[buttonCount++] = buttons[i];
    }
    for (int32_t i = 0; i < c.axes; ++i) {
        if (!axisRead[i])
            padAxes[axisCount++] = axes[i];
    }
    pad.SetCounts(buttonCount, axisCount);
    pad.Update(padButtons, padAxes);
}

void UpdateRaw(PadDevice& d)
{
    float buttons[kRawButtons] = {};
    float axes[kRawAxes] = {};
    int32_t hats[kRawHats] = {};
    const JoystickCounts& c = d.counts;
    if (!Joystick_ReadRaw(d.device, buttons, c.buttons, axes, c.axes, hats, c.hats)) {
        if (d.pad)
            d.pad->SetConnected(false);
        g_ReleaseConsole.Output("Lost device -> %s - %08x\n", d.name.c_str(), kInputLost);
        return;
    }
    if (!d.pad)
        return;
    if (d.pad->Mapping()) {
        ApplyMapping(*d.pad, buttons, axes, hats, c);
    } else {
        d.pad->SetCountsWithHats(c.buttons, c.axes, c.hats);
        d.pad->UpdateWithHats(buttons, axes, hats);
    }
    d.pad->SetConnected(true);
}

// A stick as the pad library gives it: -32768 reads -1, 32767 reads 1.
float StickValue(int16_t v)
{
    return float(((double(v) + 32768.0) / 65535.0 - 0.5) * 2.0);
}

void UpdateStandard(PadDevice& d)
{
    if (!d.pad || !d.pad->Connected())
        return;
    StandardPadState state;
    if (!Joystick_ReadStandard(d.device, &state)) {
        d.pad->SetDescription("");
        d.pad->SetConnected(false);
        return;
    }
    float buttons[kStandardButtons];
    for (int32_t bit = 0; bit < kStandardButtons; ++bit)
        buttons[bit] = (state.buttons >> bit) & 1u ? 1.0f : 0.0f;
    buttons[kLeftTriggerButton] = float(state.leftTrigger) / kTriggerMax;
    buttons[kRightTriggerButton] = float(state.rightTrigger) / kTriggerMax;
    const float axes[kStandardAxes] = {StickValue(state.thumbLX), StickValue(state.thumbLY),
                                       StickValue(state.thumbRX), StickValue(state.thumbRY)};
    d.pad->Update(buttons, axes);
    Joystick_Rumble(d.device, uint16_t(d.pad->LeftMotor() * 65535.0f), uint16_t(d.pad->RightMotor() * 65535.0f));
}

// Every device closed, and every raw pad free again.
void CloseDevices()
{
    for (PadDevice& d : g_devices.devices)
        Joystick_Close(d.device);
    g_devices.devices.clear();
    g_devices.freePads.clear();
}

void CreatePads(int32_t rawSlots)
{
    CloseDevices();
    MakeRawPads();
    Gamepad_SetCount(kGamepadStandardSlots + rawSlots);
    for (int32_t slot = 0; slot < kGamepadStandardSlots; ++slot) {
        delete g_devices.standardPads[slot];
        g_devices.standardPads[slot] = new CGamepad(kStandardButtons, kStandardAxes);
        Gamepad_Set(slot, g_devices.standardPads[slot]);
    }
    for (int32_t i = 0; i < rawSlots; ++i)
        Gamepad_Set(kGamepadStandardSlots + i, g_devices.rawPads[i]);
}

void StartDevices()
{
    if (!g_devices.startPending)
        return;
    g_devices.startPending = false;
    Gamepad_SetFirstReadHook(nullptr);
    g_devices.supported = Joystick_Start();
    Rescan();
}

} // namespace

void Gamepad_CreateSlots()
{
    MakeRawPads();
}

void IO_InitXInput(bool directInput)
{
    IO_InitXInputOnFirstRead(directInput);
    StartDevices();
}

void IO_InitXInputOnFirstRead(bool directInput)
{
    g_devices.directInput = directInput;
    CreatePads(directInput ? kGamepadRawSlots : 0);
    g_devices.startPending = true;
    Gamepad_SetFirstReadHook(StartDevices);
}

void IO_RescanDevices(bool directInput)
{
    g_devices.directInput = directInput;
    if (g_devices.startPending)
        StartDevices();
    else
        Rescan();
}

void Gamepad_Update()
{
    StartDevices();
    if (Joystick_Pump())
        Rescan();
    for (PadDevice& d : g_devices.devices) {
        if (!d.standard)
            UpdateRaw(d);
    }
    if (!StandardPadsActive() || !Joystick_WindowActive())
        return;
    for (PadDevice& d : g_devices.devices) {
        if (d.standard)
            UpdateStandard(d);
    }
}

void Gamepad_RaiseDiscovered()
{
    for (int32_t slot = 0; slot < Gamepad_Count(); ++slot) {
        CGamepad* pad = Gamepad_Get(slot);
        if (pad && pad->Connected())
            Gamepad_PostConnection(slot, true);
    }
}

void Gamepad_ReleaseAll()
{
    g_devices.startPending = false;
    Gamepad_SetFirstReadHook(nullptr);
    CloseDevices();
    Gamepad_SetCount(0);
    for (CGamepad*& pad : g_devices.standardPads) {
        delete pad;
        pad = nullptr;
    }
    for (CGamepad*& pad : g_devices.rawPads) {
        delete pad;
        pad = nullptr;
    }
}

bool Gamepad_IsSupported()
{
    StartDevices();
    return g_devices.supported;
}

void Gamepad_WarnNoXInput()
{
    StartDevices();
    if (g_devices.supported || g_devices.warned)
        return;
    g_devices.warned = true;
    g_DebugConsole.Output("!!!!! %s not found. Gamepad support disabled", "SDL2's game-controller support");
}
