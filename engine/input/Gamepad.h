// The pads scripts read: one CGamepad per slot of the pad table. Slots 0 to 3 hold standard pads (the Xbox
// families) in their native layout of 16 buttons and 4 axes; the other slots hold raw joysticks, translated into
// the common layout of 28 buttons and 4 axes by their mapping row (input/GamepadMapping.h) or read as they are.
//
// Input codes, as the value operations take them (a negative code reads as 0 or false):
//   0 .. 0x0FFF   a button index (button operations) or an axis index (AxisValue)
//   0x1000        button operations: the axis (code without 0x1000, 0x2000, 0x4000) read as a half-axis button,
//                 0x2000 choosing the negative half; AxisValue: the button (code without 0x1000) read as an axis
//   0x8000        AxisValue: the axis (code without 0x8000) negated
// Scripts name buttons and axes by constants (0x8001 face button 1 .. 0x8014 right stick vertical, 0x801F home,
// 0x8020 .. 0x802A the extra buttons) that Gamepad_Map_Button_Constant and Gamepad_Map_Axis_Constant turn into
// input codes for a slot.
//
// A pad whose connection changes posts the system event (subtype 75) with "event_type" "gamepad discovered" or
// "gamepad lost" and "pad_index" its slot.
//
// Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>
#include <string>
#include <vector>

struct GamepadMapping;

struct GamepadOption {
    std::string name;
    RValue value;
    bool* changed;
};

constexpr int32_t kGamepadDescriptionSize = 512;

class CGamepad {
public:
    CGamepad(int32_t buttons, int32_t axes);
    ~CGamepad();
    CGamepad(const CGamepad&) = delete;
    CGamepad& operator=(const CGamepad&) = delete;

    // --- values (Gamepad.h's input codes)
    float AxisValue(int32_t code) const;
    bool ButtonDown(int32_t code) const;
    bool ButtonPressed(int32_t code) const;
    bool ButtonReleased(int32_t code) const;
    float ButtonValue(int32_t code) const;
    // The hat's bits (1 up, 2 right, 4 down, 8 left), 0 outside the hat count.
    int32_t HatValue(int32_t hat) const;
    // The counts while connected, else 0.
    int32_t ButtonCount() const;
    int32_t AxisCount() const;
    int32_t HatCount() const;

    // --- state
    bool Connected() const { return m_connected; }
    // A change posts the event; a disconnected pad reads all zeros and its options are undefined.
    void SetConnected(bool connected);
    const char* Description() const { return m_description; }
    // Copied (at most 511 bytes) when it differs; null leaves the description.
    void SetDescription(const char* text);
    // Each level clamped to 0..1.
    void SetVibration(float left, float right);
    float LeftMotor() const { return m_leftMotor; }
    float RightMotor() const { return m_rightMotor; }
    // The light bar: nothing on this system.
    void SetColour(int32_t slot, int32_t colour) {}

    // Previous values := current ones, then current := the given ones (a null source keeps that kind's values).
    void Update(const float* buttons, const float* axes);
    void UpdateWithHats(const float* buttons, const float* axes, const int32_t* hats);
    // Resizes a kind's arrays only when its count changes; leading values stay.
    void SetCounts(int32_t buttons, int32_t axes);
    void SetCountsWithHats(int32_t buttons, int32_t axes, int32_t hats);

    // --- mapping
    // The database's row for the device GUID (or none, reported); the GUID's text becomes the pad's GUID.
    void AttachMappingByGUID(const uint8_t guid[16]);
    // The pad's own row parsed from the text; a text that does not parse leaves the pad without a mapping.
    void SetMapping(const char* text);
    void RemoveMapping();
    const GamepadMapping* Mapping() const { return m_mapping; }
    // The mapping's row text; false without a mapping.
    bool GetMappingText(std::string* text) const;
    // The GUID's 32 digits, or null for a pad that never had a raw device.
    const char* GetGUID() const { return m_guid.empty() ? nullptr : m_guid.c_str(); }

    // --- options (none exist on this system)
    GamepadOption* FindOption(const char* name);
    bool SetOption(const char* name, const RValue& value);

    float buttonThreshold = 0.5f;
    float axisDeadZone = 0.0f;

private:
    // The half of an axis that a button code reads, from the current or the previous axes.
    float HalfAxis(int32_t code, const std::vector<float>& axes) const;
    float ButtonLevel(int32_t code, bool previous) const;
    void ReplaceMapping(GamepadMapping* mapping);

    bool m_connected = false;
    int32_t m_buttonCount, m_axisCount, m_hatCount = 0;
    std::vector<float> m_previousButtons, m_buttons;
    std::vector<float> m_axes, m_previousAxes;
    std::vector<int32_t> m_hats, m_previousHats;
    GamepadMapping* m_mapping = nullptr;
    std::string m_guid;
    float m_leftMotor = 0.0f, m_rightMotor = 0.0f;
    char m_description[kGamepadDescriptionSize] = {};
    std::vector<GamepadOption> m_options;
};

// --- the pad table: slots 0..count-1, each a pad or null
// Run once, before the first read of the table (Gamepad_Count, Gamepad_Get) after it is set; null for none.
using GamepadFirstReadHook = void (*)();
void Gamepad_SetFirstReadHook(GamepadFirstReadHook hook);
int32_t Gamepad_Count();
// Resizing prints "Attempting to set gamepadcount to %d\n"; new slots are empty; the current count changes nothing.
void Gamepad_SetCount(int32_t count);
// The pad in a slot; null for an empty slot or one outside the table.
CGamepad* Gamepad_Get(int32_t slot);
void Gamepad_Set(int32_t slot, CGamepad* pad);

// Posts the system event of a pad's connection ("gamepad discovered" or "gamepad lost") for the slot.
void Gamepad_PostConnection(int32_t slot, bool connected);

constexpr int32_t kGamepadStandardSlots = 4;
constexpr int32_t kGamepadRawSlots = 8;

// Script constants to input codes for a slot.
int32_t Gamepad_Map_Button_Constant(int32_t slot, int32_t constant);
int32_t Gamepad_Map_Axis_Constant(int32_t slot, int32_t constant);
