/*
 * Turns an event's type and subtype into the words an error text shows. Event_GetName chooses by
 * type; where the subtype is a key, a mouse action or an "other" event, it goes on to tables that
 * pair codes with literals, or to runs of consecutive codes whose number is worked out. Texts with
 * a number or character in them are built by Format. The tables are constant and nothing is kept
 * between calls. A code found nowhere gets a placeholder text, so naming an event does not fail on
 * an unknown one.
 */
#include "objects/Event_Names.h"

#include "objects/CObject.h"
#include "script/Event_Numbers.h"

#include <cstdio>
#include <iterator>

namespace {

// One code and its literal. Searches walk a table from the top and stop at the first match, so a
// code entered twice would only show its first text.
struct Name {
    int32_t code;
    const char* text;
};

// The buttons of a mouse subtype run left, right, middle from its left one.
constexpr int32_t kRight = 1;
constexpr int32_t kMiddle = 2;

// The joystick buttons have no entries here because kMouseRuns works out their names.
const Name kMouseNames[] = {
    {MOUSE_LEFT_BUTTON, "Left Button"},
    {MOUSE_LEFT_BUTTON + kRight, "Right Button"},
    {MOUSE_LEFT_BUTTON + kMiddle, "Middle Button"},
    {MOUSE_NO_BUTTON, "No Button"},
    {MOUSE_LEFT_PRESSED, "Left Pressed"},
    {MOUSE_LEFT_PRESSED + kRight, "Right Pressed"},
    {MOUSE_LEFT_PRESSED + kMiddle, "Middle Pressed"},
    {MOUSE_LEFT_RELEASED, "Left Released"},
    {MOUSE_LEFT_RELEASED + kRight, "Right Released"},
    {MOUSE_LEFT_RELEASED + kMiddle, "Middle Released"},
    {MOUSE_ENTER, "Mouse Enter"},
    {MOUSE_LEAVE, "Mouse Leave"},
    {MOUSE_JOYSTICK1_LEFT, "Joystick 1 Left"},
    {MOUSE_JOYSTICK1_RIGHT, "Joystick 1 Right"},
    {MOUSE_JOYSTICK1_UP, "Joystick 1 Up"},
    {MOUSE_JOYSTICK1_DOWN, "Joystick 1 Down"},
    {MOUSE_JOYSTICK2_LEFT, "Joystick 2 Left"},
    {MOUSE_JOYSTICK2_RIGHT, "Joystick 2 Right"},
    {MOUSE_JOYSTICK2_UP, "Joystick 2 Up"},
    {MOUSE_JOYSTICK2_DOWN, "Joystick 2 Down"},
    {MOUSE_GLOBAL_LEFT_BUTTON, "Glob Left Button"},
    {MOUSE_GLOBAL_LEFT_BUTTON + kRight, "Glob Right Button"},
    {MOUSE_GLOBAL_LEFT_BUTTON + kMiddle, "Glob Middle Button"},
    {MOUSE_GLOBAL_LEFT_PRESSED, "Glob Left Pressed"},
    {MOUSE_GLOBAL_LEFT_PRESSED + kRight, "Glob Right Pressed"},
    {MOUSE_GLOBAL_LEFT_PRESSED + kMiddle, "Glob Middle Pressed"},
    {MOUSE_GLOBAL_LEFT_RELEASED, "Glob Left Released"},
    {MOUSE_GLOBAL_LEFT_RELEASED + kRight, "Glob Right Released"},
    {MOUSE_GLOBAL_LEFT_RELEASED + kMiddle, "Glob Middle Released"},
    {MOUSE_WHEEL_UP, "Mouse Wheel Up"},
    {MOUSE_WHEEL_DOWN, "Mouse Wheel Down"},
};

// User events and the view events come from kOtherRuns instead. Runs are tried first, so an entry
// here whose code lies in a run would not show.
const Name kOtherNames[] = {
    {OTHER_OUTSIDE_ROOM, "Outside Room"},
    {OTHER_INTERSECT_BOUNDARY, "Intersect Boundary"},
    {OTHER_GAME_START, "Game Start"},
    {OTHER_GAME_END, "Game End"},
    {OTHER_ROOM_START, "Room Start"},
    {OTHER_ROOM_END, "Room End"},
    {OTHER_NO_MORE_LIVES, "No More Lives"},
    {OTHER_ANIMATION_END, "Animation End"},
    {OTHER_END_OF_PATH, "End Of Path"},
    {OTHER_NO_MORE_HEALTH, "No More Health"},
    {OTHER_CLOSE_BUTTON, "Close Button"},
    {OTHER_ANIMATION_UPDATE, "Animation Update"},
};

// Searched only for subtypes from ASYNC_IMAGE_LOADED up, so an entry with a lower code would never
// be found.
const Name kAsyncNames[] = {
    {ASYNC_IMAGE_LOADED, "Image Loaded"},
    {ASYNC_SOUND_LOADED, "Sound Loaded"},
    {ASYNC_HTTP, "HTTP"},
    {ASYNC_DIALOG, "Dialog"},
    {ASYNC_CLOUD, "Cloud"},
    {ASYNC_NETWORKING, "Networking"},
    {ASYNC_STEAM, "Steam"},
    {ASYNC_SOCIAL, "Social"},
    {ASYNC_PUSH, "Push"},
    {ASYNC_SAVE_LOAD, "Save-Load"},
    {ASYNC_AUDIO_RECORDING, "Audio Recording"},
    {ASYNC_AUDIO_PLAYBACK, "Audio Playback"},
    {ASYNC_SYSTEM_EVENT, "System Event"},
    {ASYNC_AUDIO_PLAYBACK_ENDED, "Audio Playback Ended"},
};

// The keys whose names cannot be computed from their codes. Event_GetKeyName tests its ranges
// first, so an entry here for a code such as 65 or 112 would never show.
const Name kKeyNames[] = {
    {KEYBOARD_NO_KEY, "<no key>"}, {KEYBOARD_ANY_KEY, "<any key>"},
    {8, "<Backspace>"}, {9, "<Tab>"},     {13, "<Enter>"},
    {16, "<Shift>"},   {17, "<Ctrl>"},    {18, "<Alt>"},      {27, "<Escape>"},   {32, "<Space>"},
    {33, "<Page Up>"}, {34, "<Page Down>"}, {35, "<End>"},    {36, "<Home>"},     {37, "<Left>"},
    {38, "<Up>"},      {39, "<Right>"},   {40, "<Down>"},     {45, "<Insert>"},   {46, "<Delete>"},
    {106, "Keypad *"}, {107, "Keypad +"}, {109, "Keypad -"},  {110, "Keypad ."},  {111, "Keypad /"},
};

// N is deduced from the array, so a table can grow without a count to keep in step.
template <size_t N>
const char* Lookup(const Name (&names)[N], int32_t code, const char* missing)
{
    for (const Name& n : names) {
        if (n.code == code)
            return n.text;
    }
    return missing;
}

// The format must take exactly one int, which serves both %d and %c. Text beyond 63 characters is
// cut off, so a longer format loses its end.
std::string Format(const char* format, int32_t n)
{
    char text[64];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// Numbered runs: the joystick buttons, user events, outside and boundary views.
struct NumberedRun {
    // Both ends belong to the run, which is why a run of n codes ends at its first code + n - 1.
    int32_t first;
    int32_t last;
    const char* format; // takes the number within the run, from its base
    int32_t base;
};

const NumberedRun kMouseRuns[] = {
    {MOUSE_JOYSTICK1_BUTTON1, MOUSE_JOYSTICK1_BUTTON1 + kMouseJoystickButtons - 1, "Joystick 1 Button %d", 1},
    {MOUSE_JOYSTICK2_BUTTON1, MOUSE_JOYSTICK2_BUTTON1 + kMouseJoystickButtons - 1, "Joystick 2 Button %d", 1}};
const NumberedRun kOtherRuns[] = {
    {OTHER_USER0, OTHER_USER0 + kOtherUserEvents - 1, "User Defined %d", 0},
    {OTHER_OUTSIDE_VIEW0, OTHER_OUTSIDE_VIEW0 + kOtherViewEvents - 1, "Outside View %d", 0},
    {OTHER_BOUNDARY_VIEW0, OTHER_BOUNDARY_VIEW0 + kOtherViewEvents - 1, "Boundary View %d", 0}};

// Tries the runs, then the single names. OTHER_USER0 + 3 has base 0 and gives "User Defined 3";
// MOUSE_JOYSTICK1_BUTTON1 + 2 has base 1 and gives "Joystick 1 Button 3".
template <size_t N>
std::string NameWithRuns(const NumberedRun (&runs)[N], const Name* names, size_t count, int32_t code)
{
    for (const NumberedRun& run : runs) {
        if (code >= run.first && code <= run.last)
            return Format(run.format, code - run.first + run.base);
    }
    for (size_t i = 0; i < count; ++i) {
        if (names[i].code == code)
            return names[i].text;
    }
    return "<unknown>";
}

// A virtual-key code's name: "<Left>", "A-key", "Keypad-5", "F3", "<unknown>" ...
std::string Event_GetKeyName(int32_t code)
{
    // The codes of digits and capital letters equal their ASCII characters, so the code is printed
    // directly: 48 gives "0-key", 65 gives "A-key".
    if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90))
        return Format("%c-key", code);
    // The keypad digits count from 96, so 101 gives "Keypad-5".
    if (code >= 96 && code <= 105)
        return Format("Keypad-%d", code - 96);
    // Subtracting 111, not 112, makes the first code F1: 114 gives "F3".
    if (code >= 112 && code <= 123)
        return Format("F%d", code - 111);
    return Lookup(kKeyNames, code, "<unknown>");
}

std::string OtherName(int32_t subtype)
{
    // Subtypes from here up all count as async, so an unlisted high one reads "Async Event:
    // <unknown>" and never reaches the runs. The codes in kOtherRuns therefore have to stay below
    // this bound.
    if (subtype >= ASYNC_IMAGE_LOADED)
        return std::string("Async Event: ") + Lookup(kAsyncNames, subtype, "<unknown>");
    return "Other Event: " + NameWithRuns(kOtherRuns, kOtherNames, std::size(kOtherNames), subtype);
}

} // namespace

// The create, destroy, draw and pre-create events ignore the subtype. For the others its meaning
// hangs on the type: an alarm number, a key code, a mouse action or an object index.
std::string Event_GetName(int32_t type, int32_t subtype)
{
    switch (type) {
    case EVENT_CREATE:
        return "Create Event";
    case EVENT_DESTROY:
        return "Destroy Event";
    case EVENT_ALARM:
        return Format("Alarm Event for alarm %d", subtype);
    case EVENT_STEP:
        return Format(" Step Event%d", subtype);
    case EVENT_COLLISION:
        return std::string(" Step Event") + Object_GetName(subtype);
    case EVENT_KEYBOARD:
        return "Keyboard Event for " + Event_GetKeyName(subtype) + " Key";
    case EVENT_MOUSE:
        return "Mouse Event for " + NameWithRuns(kMouseRuns, kMouseNames, std::size(kMouseNames), subtype);
    case EVENT_OTHER:
        return OtherName(subtype);
    case EVENT_DRAW:
        return "Draw Event";
    case EVENT_KEY_PRESS:
        return "Key Press Event for " + Event_GetKeyName(subtype) + " Key";
    case EVENT_KEY_RELEASE:
        return "Key Release Event for " + Event_GetKeyName(subtype) + " Key";
    case EVENT_PRE_CREATE:
        return "PreCreate Event";
    default:
        return "<Unknown Event>";
    }
}
