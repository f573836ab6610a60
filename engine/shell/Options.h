// The game's options: what configures a run besides the command line. Three sources, applied in the order the
// start-up reaches them: the command line (shell/CommandLine.h), then "options.ini" beside the data file for what
// the command line did not set (Option_ReadIni, while the game is loaded), then the data file's options chunk
// ("OPTN", in the chunk walk), which comes last and wins.
//
// "OPTN": i32 marker (negative: the current layout; 0 or more: an older one, of which nothing is read), u32 layout
// version (must be 2), u64 flags, u32 (not read), u32 window colour 0xBBGGRR, 36 bytes (not read), u32 constant
// count C, then C pairs of u32 string references {name, value}. Flag bits by value below; the constants
// "@@SleepMargin" (integer ms) and "@@DrawColour" (an unsigned integer in C notation: decimal, 0x hexadecimal or
// 0 octal) set those values, "@@VersionMajor", "@@VersionMinor", "@@VersionBuild" and "@@VersionRevision" the
// version numbers, and every other constant is kept, name and value, in the constant list.
//
// The sleep margin takes the last of: "-sleepmargin", the timer resolution, "SleepMargin" of "options.ini" (only
// without "-sleepmargin"), "@@SleepMargin" of the chunk. It lives in the timing module and the reset leaves it.
// Values other modules follow are handed to them when they change (the draw state, string parsing, method calls,
// arrays, the file sandbox, the sleep margin); the rest is read here (Option_Get).
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GameDataChunk;

struct OptionValues {
    bool fullScreen;          // bit 0; false with "-inawindow"
    bool keptBits[5];         // bits 1, 3, 5, 20 and 22: recorded only
    bool showCursor;          // bit 4
    bool altEnterFullScreen;  // bit 9: Alt+Enter toggles full screen
    bool pauseWhileInactive;  // bit 15: no step or draw while the window is not active
    bool fatalErrors;         // bit 21: every runtime error is shown without the choice to go on
    bool boxEdgesIncluded;    // bit 27: bounding boxes include their right and bottom edges
    bool noSandbox;           // bit 28; false in live-wallpaper mode
    bool arrayCopyOnWrite;    // bit 29
    bool jsonTrailingError;   // bit 30 clear: text after a JSON value is an error
    bool numberTrailingFails; // bit 31 clear: text after a number fails its parse
    bool callerBecomesOther;  // bit 32 clear: a bound method called makes the caller's self its other
    bool audioScriptErrors;   // bit 33 clear: audio library errors are script errors
    bool deprecatedAllowed;   // bit 34
    float primitiveOffset;    // bit 35 clear: 0, else 1.0 (both x and y)
    bool mouseFromCursor;     // bit 36
    bool errorDialog;         // the error dialog is shown (not with "-noerrors")
    uint32_t windowColour;    // 0xBBGGRR
    uint32_t drawColour;
    uint32_t defaultDrawColour;
    int32_t version[4];       // major, minor, build, revision
    // From "options.ini" (Option_ReadIni sets them for each game; the reset leaves them): recorded only.
    int32_t vertexBufferMethod; // 0 one buffer, 1 several, 2 none; "-multivb" and "-novb" win
    bool alternateSync;         // "-manualvsync" wins
    bool orientation[4];        // landscape, landscape flipped, portrait, portrait flipped
};

struct OptionConstant {
    std::string name;
    std::string value;
};

// The values as they stand.
const OptionValues& Option_Get();
// The game's other constants of the options chunk, in their order.
const std::vector<OptionConstant>& Option_Constants();

// Every option back to its default and handed over (start of the chunk walk), the constants forgotten.
void Option_Reset();
// The chunk walk's reader. An older layout keeps the defaults; a layout version other than 2 is refused with a
// line on the diagnostics console and the defaults stay (the load goes on). False (reported) when the chunk is
// cut short or names a string that is not there.
bool Option_LoadChunk(const GameDataChunk& chunk);
// The end of a game: the constants are released.
void Option_Free();

// The part of "options.ini" the options read, in the ini file's order: its sections' names, and a key's text (null
// when the section or the key is missing).
struct OptionsIni {
    virtual ~OptionsIni() = default;
    virtual std::vector<std::string> Sections() const = 0;
    virtual const char* Get(const char* section, const char* key) const = 0;
};
// "options.ini" (null: there is none): first Option_ReadIniPlatform, then the "DEFAULT" keys (the orientations,
// "Debug" opening the debug overlay, "Trace" switching script tracing).
void Option_ReadIni(const OptionsIni* ini);
