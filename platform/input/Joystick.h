// Game controllers and joysticks over SDL2, in place of the system's two pad libraries: standard pads (the Xbox
// 360 and Xbox One families, which SDL's game-controller API types) read as that system's standard-pad state, and
// every other joystick read raw, with SDL's joystick GUID as its mapping GUID.
//
// A device is named by SDL's instance id, which stays the same while the device stays attached. The list of
// attached devices changes only when SDL learns of a device added or removed; Joystick_Pump tells when that
// happened since the last pump.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Starts SDL's joystick and game-controller subsystems (once; later calls answer the first result). Joystick
// state updates whether or not a window has the focus: the caller decides what the focus means.
bool Joystick_Start();

// Updates SDL's joystick state; true when devices were added or removed since the last pump.
bool Joystick_Pump();

// The game window is active: no window is on a display (headless), or one of ours has the keyboard focus.
bool Joystick_WindowActive();

// The standard-pad subtypes of the pad library the layer stands in for.
enum JoystickSubtype : int32_t {
    kJoystickSubtypeUnknown = 0,
    kJoystickSubtypeGamepad = 1,
    kJoystickSubtypeWheel = 2,
    kJoystickSubtypeArcadeStick = 3,
    kJoystickSubtypeFlightStick = 4,
    kJoystickSubtypeDancePad = 5,
    kJoystickSubtypeGuitar = 6,
    kJoystickSubtypeDrumKit = 8,
    kJoystickSubtypeArcadePad = 19,
};

struct JoystickDeviceInfo {
    int32_t id;        // SDL's instance id
    bool standardPad;  // a game controller of the Xbox 360 or Xbox One family
    int32_t subtype;   // JoystickSubtype
    uint8_t guid[16];  // SDL's joystick GUID
    std::string name;  // the product name ("" when SDL has none)
};

// The attached devices, in SDL's device order.
std::vector<JoystickDeviceInfo> Joystick_List();

// An opened device: a game controller when opened as a standard pad, else a raw joystick.
struct JoystickDevice;
// Null when the id is no longer attached or SDL cannot open it.
JoystickDevice* Joystick_Open(int32_t id, bool standardPad);
void Joystick_Close(JoystickDevice* device);

// The standard pad's state in the other library's conventions: button bits 0-3 d-pad up, down, left, right, 4
// start, 5 back, 6 and 7 stick presses, 8 and 9 shoulders, 12-15 A, B, X, Y; triggers 0..32767; sticks
// -32768..32767 with y positive upwards.
struct StandardPadState {
    uint16_t buttons;
    int16_t leftTrigger, rightTrigger;
    int16_t thumbLX, thumbLY, thumbRX, thumbRY;
};
// False when the device is gone (or is not a standard pad).
bool Joystick_ReadStandard(JoystickDevice* device, StandardPadState* state);
// Motor speeds 0..65535 (low and high frequency), held for a moment: the caller sends them again every frame.
void Joystick_Rumble(JoystickDevice* device, uint16_t low, uint16_t high);

// A raw device's counts and values: buttons 0 or 1, axes -1..1, hats as bit sets 1 up, 2 right, 4 down, 8 left
// (0 centred). The read fills at most the given counts; false when the device is gone.
struct JoystickCounts {
    int32_t buttons, axes, hats;
};
JoystickCounts Joystick_Counts(JoystickDevice* device);
bool Joystick_ReadRaw(JoystickDevice* device, float* buttons, int32_t buttonCount, float* axes, int32_t axisCount,
                      int32_t* hats, int32_t hatCount);

// The mapping rows SDL carries for this system, in SDL's own text form (starts the subsystems when needed).
std::vector<std::string> Joystick_BuiltinMappings();
