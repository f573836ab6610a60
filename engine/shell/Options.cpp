/*
 * Reads the game's options from the data file's chunk and from "options.ini" into g_options, and
 * hands some of them to the modules that act on them. Option_LoadChunk decodes the flags first,
 * then the colour and the constants, and ends with HandOver. Option_ReadIni fills the
 * synchronisation, vertex buffer and orientation values, which Option_Reset therefore carries
 * over. Command-line switches win over both sources where the two meet. A chunk does not restore
 * defaults by itself, so Option_Reset has to run before another one is loaded.
 */
#include "shell/Options.h"

#include "assets/CSprite.h"
#include "core/Console.h"
#include "core/GameData_Chunk.h"
#include "core/RefArray.h"
#include "core/RValue.h"
#include "core/Timing.h"
#include "data/LoadSave.h"
#include "extensions/Extension_PreGraphics.h"
#include "objects/Collision_Hooks.h"
#include "objects/Instance_Hooks.h"
#include "render/GR_DrawState.h"
#include "script/Code_Method.h"
#include "shell/CommandLine.h"

#include <cstdlib>
#include <cstring>

namespace {

void Option_ReadIniPlatform(const OptionsIni* ini);

constexpr int32_t kCurrentLayoutVersion = 2;
// Byte offsets from the start of the chunk's body. The flags take 8 bytes, as several flag bits
// lie above 31.
constexpr uint32_t kFlagsAt = 8;
constexpr uint32_t kWindowColourAt = 20;
constexpr uint32_t kConstantCountAt = 60;
constexpr uint32_t kConstantsAt = 64;
constexpr uint32_t kConstantBytes = 8;

// A flag bit and the value it sets; an inverted bit turns its value off.
struct FlagBit {
    int bit;
    bool OptionValues::*value;
    bool inverted;
};

// An inverted bit keeps its value true while clear: with bit 30 set, jsonTrailingError is (true !=
// true), so false; with it clear, (false != true), so true.
const FlagBit kFlagBits[] = {
    {0, &OptionValues::fullScreen, false},
    {4, &OptionValues::showCursor, false},
    {9, &OptionValues::altEnterFullScreen, false},
    {15, &OptionValues::pauseWhileInactive, false},
    {21, &OptionValues::fatalErrors, false},
    {27, &OptionValues::boxEdgesIncluded, false},
    {28, &OptionValues::noSandbox, false},
    {29, &OptionValues::arrayCopyOnWrite, false},
    {30, &OptionValues::jsonTrailingError, true},
    {31, &OptionValues::numberTrailingFails, true},
    {32, &OptionValues::callerBecomesOther, true},
    {33, &OptionValues::audioScriptErrors, true},
    {34, &OptionValues::deprecatedAllowed, false},
    {36, &OptionValues::mouseFromCursor, false},
};
constexpr int kKeptBits[] = {1, 3, 5, 20, 22};
constexpr int kPrimitiveOffsetBit = 35;

// These values hold when no current-layout chunk is read, and differ from a chunk with all flags
// clear: arrayCopyOnWrite is true here, but a clear bit 29 turns it off.
OptionValues Defaults()
{
    OptionValues v{};
    v.showCursor = true;
    v.altEnterFullScreen = true;
    v.errorDialog = !g_RunOptions.noErrors;
    v.jsonTrailingError = true;
    v.numberTrailingFails = true;
    v.callerBecomesOther = true;
    v.audioScriptErrors = true;
    v.arrayCopyOnWrite = true;
    v.deprecatedAllowed = true;
    v.primitiveOffset = 1.0f;
    v.windowColour = 0xFFFFFF;
    v.drawColour = 0xFF000000;
    v.defaultDrawColour = 0xFFFFFFFF;
    return v;
}

OptionValues g_options = Defaults();
std::vector<OptionConstant> g_constants;

// What other modules follow of the options.
void HandOver()
{
    GR_DrawState& draw = GR_GetDrawState();
    draw.colour = g_options.drawColour;
    draw.defaultColour = g_options.defaultDrawColour;
    draw.offsetX = draw.offsetY = g_options.primitiveOffset;
    String_SetStrictParsing(g_options.numberTrailingFails);
    Method_SetKeepCallerOther(!g_options.callerBecomesOther);
    Array_SetRefCounting(g_options.arrayCopyOnWrite);
    LoadSave_SetSandboxOff(g_options.noSandbox);
    Instance_SetDeprecatedAllowed(g_options.deprecatedAllowed);
    Sprite_SetBoxEdgesIncluded(g_options.boxEdgesIncluded);
    Collision_SetCompatibilityMode(g_options.boxEdgesIncluded);
}

void ReadFlags(uint64_t flags)
{
    for (const FlagBit& f : kFlagBits)
        g_options.*f.value = (((flags >> f.bit) & 1) != 0) != f.inverted;
    // Stored by place in the list, not by bit number: bit 5 lands in keptBits[2].
    for (size_t i = 0; i < std::size(kKeptBits); ++i)
        g_options.keptBits[i] = (flags >> kKeptBits[i]) & 1;
    g_options.primitiveOffset = ((flags >> kPrimitiveOffsetBit) & 1) ? 1.0f : 0.0f;
    // The overrides must follow the loop, which would otherwise set both values again from the
    // flags. A wallpaper keeps the sandbox on whatever bit 28 says.
    if (g_RunOptions.inAWindow)
        g_options.fullScreen = false;
    if (g_RunOptions.wallpaper)
        g_options.noSandbox = false;
}

struct Constant {
    const char* name;
    const char* value;
};

bool ReadConstant(const GameDataChunk& c, uint32_t i, Constant* constant)
{
    // Each entry is two 4-byte string references, name then value: entry 2 starts at 64 + 16 = 80
    // and has its value at 84. ReadConstants has already checked that the whole table fits the
    // chunk.
    uint32_t at = kConstantsAt + kConstantBytes * i;
    if (!GameData_ReadString(c, at, &constant->name) || !GameData_ReadString(c, at + 4, &constant->value))
        return false;
    // A null string becomes empty because the strcmp, atoi and strtoul calls in ApplyConstant need
    // a real one.
    if (!constant->name)
        constant->name = "";
    if (!constant->value)
        constant->value = "";
    return true;
}

const char* const kVersionNames[4] = {"@@VersionMajor", "@@VersionMinor", "@@VersionBuild", "@@VersionRevision"};

// The constants that set a value; false for one the game keeps as its own.
bool ApplyConstant(const Constant& constant)
{
    if (std::strcmp(constant.name, "@@SleepMargin") == 0) {
        Timing_SetSleepMargin(std::atoi(constant.value));
        return true;
    }
    if (std::strcmp(constant.name, "@@DrawColour") == 0) {
        // Base 0 accepts "0xFF00FF00" as well as decimal text. The colour reaches the draw state
        // through the HandOver that follows ReadConstants, whereas the sleep margin above takes
        // effect at once.
        g_options.drawColour = g_options.defaultDrawColour = uint32_t(std::strtoul(constant.value, nullptr, 0));
        return true;
    }
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(constant.name, kVersionNames[i]) == 0) {
            // The place in kVersionNames is the index in the version: "@@VersionBuild" sets
            // version[2].
            g_options.version[i] = std::atoi(constant.value);
            return true;
        }
    }
    return false;
}

bool ReadConstants(const GameDataChunk& c)
{
    uint32_t count = GameData_U32(c.body + kConstantCountAt);
    // The size is computed in 64 bits: a count of 0x20000000 times 8 would wrap to 0 in 32 bits
    // and pass the check.
    if (!GameData_Require(c, kConstantsAt + kConstantBytes * uint64_t(count), "8 bytes per constant its count gives"))
        return false;
    // Collected apart and swapped in at the end, so a bad entry leaves the former list in place.
    // Values that ApplyConstant has already set by then stay set.
    std::vector<OptionConstant> kept;
    for (uint32_t i = 0; i < count; ++i) {
        Constant constant;
        if (!ReadConstant(c, i, &constant))
            return false;
        if (!ApplyConstant(constant))
            kept.push_back({constant.name, constant.value});
    }
    g_constants.swap(kept);
    return true;
}

// --- "options.ini"

// An orientation: "True" is 1 and "False" 0; any other text its integer value.
int32_t OrientationValue(const char* text)
{
    // The words need their own cases, as atoi finds no number in them and would give 0 for "True"
    // too.
    if (std::strcmp(text, "True") == 0)
        return 1;
    if (std::strcmp(text, "False") == 0)
        return 0;
    return std::atoi(text);
}

const char* const kOrientationKeys[4] = {"OrientLandscape", "OrientLandscapeFlipped", "OrientPortrait",
                                         "OrientPortraitFlipped"};

void RunPreGraphicsLibraries(const OptionsIni& ini)
{
    for (const std::string& section : ini.Sections()) {
        // Sections without a library are skipped; a library without an argument is run with an
        // empty one.
        const char* library = ini.Get(section.c_str(), "PreGraphicsInitFile");
        if (!library)
            continue;
        const char* argument = ini.Get(section.c_str(), "PreGraphicsInitArg");
        Extension_PreGraphicsInit(library, "PreGraphicsInitialisation", argument ? argument : "");
    }
}

// A "Windows" key read as an integer, unless the command line gave its switch or the key is missing.
bool WindowsKey(const OptionsIni& ini, const char* key, bool commandLineGave, int32_t* value)
{
    // When this returns false, *value is left as it was, so a caller may use it only after a true
    // result.
    const char* text = commandLineGave ? nullptr : ini.Get("Windows", key);
    if (text)
        *value = std::atoi(text);
    return text != nullptr;
}

} // namespace

const OptionValues& Option_Get()
{
    return g_options;
}

const std::vector<OptionConstant>& Option_Constants()
{
    return g_constants;
}

void Option_Reset()
{
    // Saved before the defaults overwrite them: a reset for new game data must not lose what
    // "options.ini" gave, because the chunk does not hold these three.
    OptionValues fromIni = g_options;
    g_options = Defaults();
    g_options.vertexBufferMethod = fromIni.vertexBufferMethod;
    g_options.alternateSync = fromIni.alternateSync;
    std::memcpy(g_options.orientation, fromIni.orientation, sizeof g_options.orientation);
    // Swapping with an empty vector also releases the storage, which clear() would keep.
    std::vector<OptionConstant>().swap(g_constants);
    HandOver();
}

bool Option_LoadChunk(const GameDataChunk& c)
{
    if (!GameData_Require(c, 4, "an i32 layout marker"))
        return false;
    // The marker is read as signed: 0xFFFFFFFF is -1 and goes on to the versioned layout. Zero or
    // more counts as success, but no option is read and the constants are dropped.
    if (int32_t(GameData_U32(c.body)) >= 0) {
        std::vector<OptionConstant>().swap(g_constants);
        return true;
    }
    if (!GameData_Require(c, kConstantsAt, "the 64 bytes of version, flags, colour and constant count"))
        return false;
    uint32_t version = GameData_U32(c.body + 4);
    // An unknown version is not a failure either. Nothing is written on this path, so the defaults
    // it speaks of are those a preceding Option_Reset left.
    if (version != kCurrentLayoutVersion) {
        g_DiagnosticsConsole.Output("The options chunk's layout version %u is not %d: the options keep their "
                                    "defaults\n", version, kCurrentLayoutVersion);
        return true;
    }
    ReadFlags(GameData_U64(c.body + kFlagsAt));
    g_options.windowColour = GameData_U32(c.body + kWindowColourAt);
    // The result is held back so that HandOver runs even when a constant is bad; the flags are
    // already in g_options by then, and the other modules must match them.
    bool read = ReadConstants(c);
    HandOver();
    return read;
}

void Option_Free()
{
    std::vector<OptionConstant>().swap(g_constants);
}

void Option_ReadIni(const OptionsIni* ini)
{
    // Runs even without an ini, since the command line's values are taken over there. The
    // orientations are cleared next, so a missing key means false.
    Option_ReadIniPlatform(ini);
    for (bool& orientation : g_options.orientation)
        orientation = false;
    if (!ini)
        return;
    for (int i = 0; i < 4; ++i) {
        if (const char* text = ini->Get("DEFAULT", kOrientationKeys[i]))
            g_options.orientation[i] = OrientationValue(text) != 0;
    }
    // "Debug" can only switch the overlay on, and 0 leaves the flags alone. "Trace" works both
    // ways: a value of 0 also turns off a trace that was already on.
    if (const char* debug = ini->Get("DEFAULT", "Debug"); debug && std::atoi(debug) != 0)
        g_DebugOverlayFlags = kDebugOverlayOpen;
    if (const char* trace = ini->Get("DEFAULT", "Trace"))
        g_RunOptions.trace = std::atoi(trace) != 0;
}

namespace {

// Every section's "PreGraphicsInitFile" in the file's order (the library runs at once with the section's
// "PreGraphicsInitArg"), then the "Windows" keys "VertexBufferMethod", "AlternateSyncMethod" and "SleepMargin",
// each only when the command line did not give its switch.
void Option_ReadIniPlatform(const OptionsIni* ini)
{
    // Starts from the command line's values, which stay when the ini or a key is missing. With
    // manualVSync set, its key is not read, so the ini cannot turn it off.
    g_options.vertexBufferMethod = g_RunOptions.vertexBufferMethod;
    g_options.alternateSync = g_RunOptions.manualVSync;
    if (!ini)
        return;
    RunPreGraphicsLibraries(*ini);
    int32_t value = 0;
    if (WindowsKey(*ini, "VertexBufferMethod", g_RunOptions.vertexBufferMethodGiven, &value))
        g_options.vertexBufferMethod = value;
    if (WindowsKey(*ini, "AlternateSyncMethod", g_RunOptions.manualVSync, &value))
        g_options.alternateSync = value != 0;
    // A negative margin from the ini counts as 0, so "-5" sets 0.
    if (WindowsKey(*ini, "SleepMargin", g_RunOptions.sleepMarginGiven, &value))
        Timing_SetSleepMargin(value < 0 ? 0 : value);
}

} // namespace
