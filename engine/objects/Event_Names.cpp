#include "objects/Event_Names.h"

#include "objects/CObject.h"

#include <cstdio>
#include <iterator>

namespace {

struct Name {
    int32_t code;
    const char* text;
};

const Name kMouseNames[] = {
    {0, "Left Button"},          {1, "Right Button"},         {2, "Middle Button"},
    {3, "No Button"},            {4, "Left Pressed"},         {5, "Right Pressed"},
    {6, "Middle Pressed"},       {7, "Left Released"},        {8, "Right Released"},
    {9, "Middle Released"},      {10, "Mouse Enter"},         {11, "Mouse Leave"},
    {16, "Joystick 1 Left"},     {17, "Joystick 1 Right"},    {18, "Joystick 1 Up"},
    {19, "Joystick 1 Down"},     {31, "Joystick 2 Left"},     {32, "Joystick 2 Right"},
    {33, "Joystick 2 Up"},       {34, "Joystick 2 Down"},     {50, "Glob Left Button"},
    {51, "Glob Right Button"},   {52, "Glob Middle Button"},  {53, "Glob Left Pressed"},
    {54, "Glob Right Pressed"},  {55, "Glob Middle Pressed"}, {56, "Glob Left Released"},
    {57, "Glob Right Released"}, {58, "Glob Middle Released"}, {60, "Mouse Wheel Up"},
    {61, "Mouse Wheel Down"},
};

const Name kOtherNames[] = {
    {0, "Outside Room"}, {1, "Intersect Boundary"}, {2, "Game Start"},    {3, "Game End"},
    {4, "Room Start"},   {5, "Room End"},           {6, "No More Lives"}, {7, "Animation End"},
    {8, "End Of Path"},  {9, "No More Health"},     {30, "Close Button"}, {58, "Animation Update"},
};

const Name kAsyncNames[] = {
    {60, "Image Loaded"},    {61, "Sound Loaded"},     {62, "HTTP"},           {63, "Dialog"},
    {67, "Cloud"},           {68, "Networking"},       {69, "Steam"},          {70, "Social"},
    {71, "Push"},            {72, "Save-Load"},        {73, "Audio Recording"}, {74, "Audio Playback"},
    {75, "System Event"},    {80, "Audio Playback Ended"},
};

const Name kKeyNames[] = {
    {0, "<no key>"},   {1, "<any key>"},  {8, "<Backspace>"}, {9, "<Tab>"},       {13, "<Enter>"},
    {16, "<Shift>"},   {17, "<Ctrl>"},    {18, "<Alt>"},      {27, "<Escape>"},   {32, "<Space>"},
    {33, "<Page Up>"}, {34, "<Page Down>"}, {35, "<End>"},    {36, "<Home>"},     {37, "<Left>"},
    {38, "<Up>"},      {39, "<Right>"},   {40, "<Down>"},     {45, "<Insert>"},   {46, "<Delete>"},
    {106, "Keypad *"}, {107, "Keypad +"}, {109, "Keypad -"},  {110, "Keypad ."},  {111, "Keypad /"},
};

template <size_t N>
const char* Lookup(const Name (&names)[N], int32_t code, const char* missing)
{
    for (const Name& n : names) {
        if (n.code == code)
            return n.text;
    }
    return missing;
}

std::string Format(const char* format, int32_t n)
{
    char text[64];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// Numbered runs: the joystick buttons, user events, outside and boundary views.
struct NumberedRun {
    int32_t first;
    int32_t last;
    const char* format; // takes the number within the run, from its base
    int32_t base;
};

const NumberedRun kMouseRuns[] = {{21, 28, "Joystick 1 Button %d", 1}, {36, 43, "Joystick 2 Button %d", 1}};
const NumberedRun kOtherRuns[] = {
    {10, 25, "User Defined %d", 0}, {40, 47, "Outside View %d", 0}, {50, 57, "Boundary View %d", 0}};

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
    if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90))
        return Format("%c-key", code);
    if (code >= 96 && code <= 105)
        return Format("Keypad-%d", code - 96);
    if (code >= 112 && code <= 123)
        return Format("F%d", code - 111);
    return Lookup(kKeyNames, code, "<unknown>");
}

std::string OtherName(int32_t subtype)
{
    if (subtype > 59)
        return std::string("Async Event: ") + Lookup(kAsyncNames, subtype, "<unknown>");
    return "Other Event: " + NameWithRuns(kOtherRuns, kOtherNames, std::size(kOtherNames), subtype);
}

} // namespace

std::string Event_GetName(int32_t type, int32_t subtype)
{
    switch (type) {
    case 0:
        return "Create Event";
    case 1:
        return "Destroy Event";
    case 2:
        return Format("Alarm Event for alarm %d", subtype);
    case 3:
        return Format(" Step Event%d", subtype);
    case 4:
        return std::string(" Step Event") + Object_GetName(subtype);
    case 5:
        return "Keyboard Event for " + Event_GetKeyName(subtype) + " Key";
    case 6:
        return "Mouse Event for " + NameWithRuns(kMouseRuns, kMouseNames, std::size(kMouseNames), subtype);
    case 7:
        return OtherName(subtype);
    case 8:
        return "Draw Event";
    case 9:
        return "Key Press Event for " + Event_GetKeyName(subtype) + " Key";
    case 10:
        return "Key Release Event for " + Event_GetKeyName(subtype) + " Key";
    case 14:
        return "PreCreate Event";
    default:
        return "<Unknown Event>";
    }
}
