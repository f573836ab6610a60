/*
 * Exposes the gamepads and their mapping database to scripts as the gamepad_ functions, and fills
 * the database at start. A typical handler turns its first argument into a pad with PadArg or
 * WarnedPadArg, passes the work to CGamepad, and falls back to a plain value when there is no pad.
 * The mapping handlers use the GamepadMapping functions instead and need no slot.
 * Gamepad_RegisterBuiltins enters the kRows table and then calls Gamepad_LoadMappings.
 */
#include "input/Gamepad_Builtins.h"

#include "core/Console.h"
#include "core/Runtime_Error.h"
#include "input/Gamepad.h"
#include "input/GamepadMapping.h"
#include "input/Gamepad_Devices.h"
#include "platform/input/Joystick.h"
#include "platform/os/Process.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <string>
#include <vector>

namespace {

// The other system's catch-all row for its standard pads: never matched, since device GUIDs have 32 digits.
constexpr const char* kXInputRow =
    "xinput,XInput Controller,a:b0,b:b1,back:b6,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,dpup:h0.1,guide:b10,"
    "leftshoulder:b4,leftstick:b8,lefttrigger:a2,leftx:a0,lefty:a1,rightshoulder:b5,rightstick:b9,righttrigger:a5,"
    "rightx:a3,righty:a4,start:b7,x:b2,y:b3,platform:Windows,";

// Handed to the script as the returned text, not raised as an error.
constexpr const char* kOutOfRange = "device index out of range";

// SDL's rows for this system, then the catch-all row.
std::vector<std::string> BuiltinRows()
{
    // Called by the database when it is first read, not at registration. The catch-all row comes
    // last and so ends up ahead of SDL's rows in the list.
    std::vector<std::string> rows = Joystick_BuiltinMappings();
    rows.emplace_back(kXInputRow);
    return rows;
}

using RV = RValue;

// The pad of the slot argument, or null.
CGamepad* PadArg(RV* args)
{
    // The null result must be handled by each caller, since the slot number comes straight from
    // the script.
    return Gamepad_Get(ZZGI32(args, 0));
}

// The pad for a built-in that warns first.
CGamepad* WarnedPadArg(RV* args)
{
    // Runs before the look-up, so it is called for a slot without a pad as well.
    Gamepad_WarnNoXInput();
    return PadArg(args);
}

void SetFlag(RV& result, bool flag)
{
    // A number, not a boolean value; F_SetOption is the one that returns a real boolean.
    BuiltinResult_Number(&result, flag ? 1.0 : 0.0);
}

void F_IsSupported(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV*)
{
    SetFlag(result, Gamepad_IsSupported());
}

void F_GetDeviceCount(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV*)
{
    BuiltinResult_Number(&result, Gamepad_Count());
}

void F_IsConnected(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    CGamepad* pad = PadArg(args);
    SetFlag(result, pad && pad->Connected());
}

void F_GetDescription(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    CGamepad* pad = PadArg(args);
    BuiltinResult_String(&result, pad ? pad->Description() : "");
}

void F_GetButtonThreshold(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    CGamepad* pad = PadArg(args);
    BuiltinResult_Number(&result, pad ? pad->buttonThreshold : 0.0);
}

// A level 0..1 into a pad's field; outside the range the error and no change.
void SetLevel(RV& result, RV* args, float CGamepad::*field, const char* error)
{
    // Set first so that the early returns for a missing pad or a bad value still leave a defined
    // result.
    BuiltinResult_Number(&result, 0.0);
    CGamepad* pad = PadArg(args);
    if (!pad)
        return;
    const float value = ZZGF(args, 1);
    // Written as a negated range test so that NaN is refused too: both comparisons are false for
    // it, whereas "value < 0 || value > 1" would let it through. The ends 0 and 1 are accepted.
    if (!(value >= 0.0f && value <= 1.0f)) {
        Runtime_ErrorText(error);
        return;
    }
    // The field is chosen by a member pointer, which lets the button threshold and the axis dead
    // zone share this check.
    pad->*field = value;
}

void F_SetButtonThreshold(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    SetLevel(result, args, &CGamepad::buttonThreshold, "Button threshold is outside the accepted range");
}

void F_GetAxisDeadzone(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    CGamepad* pad = PadArg(args);
    BuiltinResult_Number(&result, pad ? pad->axisDeadZone : 0.0);
}

void F_SetAxisDeadzone(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    SetLevel(result, args, &CGamepad::axisDeadZone, "Axis dead zone is outside the accepted range");
}

void F_ButtonCount(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    CGamepad* pad = PadArg(args);
    BuiltinResult_Number(&result, pad ? pad->ButtonCount() : 0);
}

void F_AxisCount(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    CGamepad* pad = PadArg(args);
    BuiltinResult_Number(&result, pad ? pad->AxisCount() : 0);
}

void F_HatCount(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    CGamepad* pad = PadArg(args);
    BuiltinResult_Number(&result, pad ? pad->HatCount() : 0);
}

// The button checks: the constant turned into the slot's input code, then the pad's test.
template <bool (CGamepad::*Test)(int32_t) const>
void F_ButtonTest(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    // The test is a template argument, so each of the three checks becomes a plain function with
    // the signature that kRows needs.
    CGamepad* pad = WarnedPadArg(args);
    const int32_t slot = ZZGI32(args, 0);
    // The constant is translated per slot, and just when a pad was found, because && stops at a
    // null pad.
    SetFlag(result, pad && (pad->*Test)(Gamepad_Map_Button_Constant(slot, ZZGI32(args, 1))));
}

void F_ButtonValue(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    CGamepad* pad = WarnedPadArg(args);
    const int32_t slot = ZZGI32(args, 0);
    BuiltinResult_Number(&result, pad ? pad->ButtonValue(Gamepad_Map_Button_Constant(slot, ZZGI32(args, 1))) : 0.0);
}

void F_AxisValue(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    CGamepad* pad = WarnedPadArg(args);
    const int32_t slot = ZZGI32(args, 0);
    BuiltinResult_Number(&result, pad ? pad->AxisValue(Gamepad_Map_Axis_Constant(slot, ZZGI32(args, 1))) : 0.0);
}

void F_HatValue(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    CGamepad* pad = WarnedPadArg(args);
    // The hat number goes to the pad as given; unlike buttons and axes, it has no constant to
    // translate.
    BuiltinResult_Number(&result, pad ? pad->HatValue(ZZGI32(args, 1)) : 0);
}

void F_RemoveMapping(RV&, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    if (CGamepad* pad = PadArg(args))
        pad->RemoveMapping();
}

void F_TestMapping(RV&, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    // The text goes to this one pad; nothing is added to the shared database here.
    if (CGamepad* pad = PadArg(args))
        pad->SetMapping(ZZGS(args, 1));
}

void F_GetMapping(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    CGamepad* pad = PadArg(args);
    std::string text;
    // The script tells the three outcomes apart by the text alone: the error text, "no mapping",
    // or the row itself.
    if (!pad)
        text = kOutOfRange;
    else if (!pad->GetMappingText(&text))
        text = "no mapping";
    BuiltinResult_String(&result, text.c_str());
}

void F_GetGUID(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    CGamepad* pad = PadArg(args);
    const char* guid = pad ? pad->GetGUID() : kOutOfRange;
    // A null GUID from an existing pad becomes "none", which keeps it distinct from a slot that
    // has no pad.
    BuiltinResult_String(&result, guid ? guid : "none");
}

void F_SetVibration(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    if (CGamepad* pad = WarnedPadArg(args))
        pad->SetVibration(ZZGF(args, 1), ZZGF(args, 2));
    BuiltinResult_Number(&result, 0.0);
}

// Callable from scripts but without effect; the result is left as it came in.
void F_Enumerate(RV&, ZZObjectBase*, ZZObjectBase*, int, RV*) {}

void F_AddMappingFromString(RV&, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    const char* text = ZZGS(args, 0);
    GamepadMapping* mapping = GamepadMapping_ParseRow(text);
    // Fails just for text with fewer than two commas. A row with unreadable values still gets
    // through, without those entries.
    if (!mapping) {
        g_ReleaseConsole.Output("Unable to parse mapping string - %s\n", text);
        return;
    }
    // The database takes ownership, so the row must not be freed here. It goes in at the head and
    // wins over earlier rows for the same GUID.
    GamepadMapping_Add(mapping);
}

void F_AddMappingFromFile(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    // The result is the number of rows added, 0 when the file is not found.
    BuiltinResult_Number(&result, GamepadMapping_LoadFile(ZZGS(args, 0)));
}

void F_GetHardwareMappings(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV*)
{
    std::string text;
    // Asking for the first row parses the built-in table if it is still waiting, so the text
    // covers it as well. Rows come newest first, one per line, whatever their platform.
    for (const GamepadMapping* row = GamepadMapping_First(); row; row = row->next)
        text += row->ToString() + "\n";
    BuiltinResult_String(&result, text.c_str());
}

void F_SetColour(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    const int32_t slot = ZZGI32(args, 0);
    // Keeps the low 24 bits and sets bit 24: 0x12345678 becomes 0x1345678, and colour 0 arrives as
    // 0x1000000 rather than 0.
    if (CGamepad* pad = WarnedPadArg(args))
        pad->SetColour(slot, (ZZGI32(args, 1) & 0xFFFFFF) | 0x1000000);
    BuiltinResult_Number(&result, 0.0);
}

// The option's name argument; "" when it is no string.
const char* OptionName(RV* args)
{
    // The kind is tested before the text is read, so a number passed as the name gives an empty
    // name in the messages.
    return args[1].Kind() == VALUE_STRING ? ZZGS(args, 1) : "";
}

void F_SetOption(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    CGamepad* pad = WarnedPadArg(args);
    bool set = false;
    if (pad) {
        // The value is passed on as the script gave it, with no conversion here. Without a pad
        // nothing is printed and the result is false.
        set = pad->SetOption(OptionName(args), args[2]);
        if (!set)
            g_ReleaseConsole.Output("Failed to set option '%s' for gamepad %d.\n", OptionName(args), ZZGI32(args, 0));
    }
    // Releases whatever the result held before it is overwritten with the boolean.
    RValue_Free(&result);
    RValue_InitBool(&result, set);
}

void F_GetOption(RV& result, ZZObjectBase*, ZZObjectBase*, int, RV* args)
{
    CGamepad* pad = WarnedPadArg(args);
    // The result stays as the caller prepared it, here and when the option is not found; only the
    // second case prints a message.
    if (!pad)
        return;
    // A name that is not a string skips the look-up and goes straight to the message.
    if (GamepadOption* option = args[1].Kind() == VALUE_STRING ? pad->FindOption(ZZGS(args, 1)) : nullptr) {
        result = option->value;
        return;
    }
    g_ReleaseConsole.Output("Could not get option '%s' for gamepad %d.\n", OptionName(args), ZZGI32(args, 0));
}

// Script name, handler and argument count. The handlers do not check how many arguments they were
// given, so the count must cover the highest one read: F_SetVibration reads args[2] and needs 3.
const BuiltinFunction kRows[] = {
    {"gamepad_is_supported", F_IsSupported, 0},
    {"gamepad_get_device_count", F_GetDeviceCount, 0},
    {"gamepad_is_connected", F_IsConnected, 1},
    {"gamepad_get_description", F_GetDescription, 1},
    {"gamepad_get_button_threshold", F_GetButtonThreshold, 1},
    {"gamepad_set_button_threshold", F_SetButtonThreshold, 2},
    {"gamepad_get_axis_deadzone", F_GetAxisDeadzone, 1},
    {"gamepad_set_axis_deadzone", F_SetAxisDeadzone, 2},
    {"gamepad_button_count", F_ButtonCount, 1},
    {"gamepad_button_check", F_ButtonTest<&CGamepad::ButtonDown>, 2},
    {"gamepad_button_check_pressed", F_ButtonTest<&CGamepad::ButtonPressed>, 2},
    {"gamepad_button_check_released", F_ButtonTest<&CGamepad::ButtonReleased>, 2},
    {"gamepad_button_value", F_ButtonValue, 2},
    {"gamepad_axis_count", F_AxisCount, 1},
    {"gamepad_axis_value", F_AxisValue, 2},
    {"gamepad_hat_value", F_HatValue, 2},
    {"gamepad_hat_count", F_HatCount, 1},
    {"gamepad_remove_mapping", F_RemoveMapping, 1},
    {"gamepad_test_mapping", F_TestMapping, 2},
    {"gamepad_get_mapping", F_GetMapping, 1},
    {"gamepad_get_guid", F_GetGUID, 1},
    {"gamepad_set_vibration", F_SetVibration, 3},
    {"gamepad_enumerate", F_Enumerate, 0},
    {"gamepad_add_hardware_mapping_from_string", F_AddMappingFromString, 1},
    {"gamepad_add_hardware_mapping_from_file", F_AddMappingFromFile, 1},
    {"gamepad_get_hardware_mappings", F_GetHardwareMappings, 0},
    {"gamepad_set_color", F_SetColour, 2},
    {"gamepad_set_colour", F_SetColour, 2},
    {"gamepad_set_option", F_SetOption, 3},
    {"gamepad_get_option", F_GetOption, 2},
};

} // namespace

void Gamepad_LoadMappings()
{
    // The database lives as long as the process: the built-in rows go in once, the game's own at every start.
    GamepadMapping_AddTableWhenRead(BuiltinRows);
    // Loaded before the environment variable, so a row from the variable is newer and wins for the
    // same GUID. A missing file adds nothing and does not stop the start.
    GamepadMapping_LoadFile("gamecontrollerdb.txt");
    if (std::optional<std::string> row = OS_GetEnvironmentVariable("SDL_GAMECONTROLLERCONFIG")) {
        // The null ends the one-element array, as GamepadMapping_ParseTable walks until it meets
        // one. The pointer is good for as long as the optional string lives, which is to the end
        // of this block.
        const char* one[] = {row->c_str(), nullptr};
        GamepadMapping_ParseTable(one);
    }
}

void Gamepad_RegisterBuiltins()
{
    for (const BuiltinFunction& row : kRows)
        Function_Add(row.name, row.handler, row.argc, 1);
    Gamepad_LoadMappings();
}
