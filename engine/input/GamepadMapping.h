// The gamepad mapping database: rows in SDL's game-controller text form that translate a raw joystick's buttons,
// axes and hats into the common pad layout (28 buttons, 4 stick axes).
//
// A row: "guid,name,key:value,...,platform:Name,". A value is [+|-](a|b|h)index, with "~" right after a one-digit
// axis index to invert the axis and ".mask" after a one-digit hat index. Platforms: "Windows" 0, "Mac OS X" 1,
// "linux" 6, "android" 4 (any case; another name is 0). This system's rows are "linux" rows: a device matches
// only those, and a row without a platform field is one.
//
// The database is a list with the newest row at its head, so a row added later wins over an earlier one for the
// same GUID: SDL's own rows first, then "gamecontrollerdb.txt", then SDL_GAMECONTROLLERCONFIG, then the rows
// scripts add. SDL's rows are parsed when the database is first read (a look-up, the head or the count), below
// every row added before that: most runs attach no raw device and never read them. Database rows are shared by
// every pad that uses them; a row parsed for one pad belongs to it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The outputs, by number.
enum GamepadMappingInput : int32_t {
    GMI_A, GMI_B, GMI_X, GMI_Y, GMI_LEFTSHOULDER, GMI_RIGHTSHOULDER, GMI_LEFTTRIGGER, GMI_RIGHTTRIGGER, GMI_GUIDE,
    GMI_START, GMI_LEFTSTICK, GMI_RIGHTSTICK, GMI_DPUP, GMI_DPDOWN, GMI_DPLEFT, GMI_DPRIGHT,
    GMI_LEFTX, GMI_LEFTX_POSITIVE, GMI_LEFTX_NEGATIVE, GMI_LEFTY, GMI_LEFTY_POSITIVE, GMI_LEFTY_NEGATIVE,
    GMI_RIGHTX, GMI_RIGHTX_POSITIVE, GMI_RIGHTX_NEGATIVE, GMI_RIGHTY, GMI_RIGHTY_POSITIVE, GMI_RIGHTY_NEGATIVE,
    GMI_BACK, GMI_MISC1, GMI_MISC2, GMI_MISC3, GMI_MISC4, GMI_PADDLE1, GMI_PADDLE2, GMI_PADDLE3, GMI_PADDLE4,
    GMI_TOUCHPAD, GMI_MISC5, GMI_MISC6,
    GMI_COUNT // 40; also "no output", which evaluates to 0
};

constexpr int32_t kGamepadPlatformWindows = 0;
constexpr int32_t kGamepadPlatformMac = 1;
constexpr int32_t kGamepadPlatformAndroid = 4;
constexpr int32_t kGamepadPlatformLinux = 6;

enum GamepadMappingKind : int32_t { GMK_NONE = 0, GMK_AXIS = 1, GMK_BUTTON = 2, GMK_HAT = 3 };
constexpr uint32_t kGamepadMappingPositive = 1; // only the positive half of the source axis
constexpr uint32_t kGamepadMappingNegative = 2; // only the negative half
constexpr uint32_t kGamepadMappingInverted = 4;

struct GamepadMappingEntry {
    int32_t kind = GMK_NONE;
    int32_t index = -1;
    int32_t hatMask = -1;
    uint32_t flags = 0;
};

struct GamepadMapping {
    GamepadMapping* next = nullptr;
    std::string guid;
    std::string name;
    int32_t platform = kGamepadPlatformLinux;
    bool inDatabase = false; // shared: never freed by a pad
    GamepadMappingEntry entries[GMI_COUNT];

    // The row's text: guid, name, the platform third, then every set output in output order, each with a
    // trailing comma.
    std::string ToString() const;
};

// The key of an output ("a", "+leftx", ...); null outside 0..39.
const char* GamepadMapping_InputName(int32_t input);

// One row, not in the database; null (nothing printed) for a row with fewer than two commas.
GamepadMapping* GamepadMapping_ParseRow(const char* text);
// Frees a row that is not in the database (a database row is left alone).
void GamepadMapping_Free(GamepadMapping* mapping);

// Adds a parsed row at the head of the database (it becomes shared).
void GamepadMapping_Add(GamepadMapping* mapping);
// Lines of rows (CR and LF separate; empty lines and "#" comments skipped) into the database; a line that does
// not parse prints "Unable to parse mapping string - %s\n" on the debug console. Returns the rows added.
int32_t GamepadMapping_ParseText(const char* text, size_t length);
// The same for a null-terminated array of row texts.
int32_t GamepadMapping_ParseTable(const char* const* rows);
// The file from the save area, else from the program's folder; 0 when it is in neither.
int32_t GamepadMapping_LoadFile(const char* fileName);
// The built-in table, once until the database is emptied: its rows (from the function) are parsed as by
// GamepadMapping_ParseTable when the database is first read, and stay older than every row added before then.
void GamepadMapping_AddTableWhenRead(std::vector<std::string> (*rows)());

// The newest "linux" row for the device GUID (compared as 32 hexadecimal digits, any case). A GUID that carries
// SDL's name checksum (bytes 2-3) is tried again without it, and then without its version (bytes 12-13): the rows
// people share leave both out.
GamepadMapping* GamepadMapping_FindByGUID(const uint8_t guid[16]);
// The 32 lower-case hexadecimal digits of the GUID.
std::string GamepadMapping_GUIDText(const uint8_t guid[16]);

// The database's head (newest first), and the number of rows.
GamepadMapping* GamepadMapping_First();
int32_t GamepadMapping_Count();
// Empties the database (the end of a game, once no pad holds a row).
void GamepadMapping_FreeAll();

// The value of one output from a device's axes (-1..1), buttons (0..1) and hat bits: 0..1 for buttons, -1..1 for
// the stick axes, which sum their halves and the full axis.
float getMappedPadValueForMappingInput(const GamepadMapping* mapping, int32_t input, const float* axes,
                                       int32_t axisCount, const float* buttons, int32_t buttonCount,
                                       const int32_t* hats, int32_t hatCount);
// Clears flags[0..length) and sets flags[i] = 1 for each device button (axis) that an entry reads.
void GamepadMapping_MarkButtons(const GamepadMapping* mapping, uint8_t* flags, int32_t length);
void GamepadMapping_MarkAxes(const GamepadMapping* mapping, uint8_t* flags, int32_t length);
