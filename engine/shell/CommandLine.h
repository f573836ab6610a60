// The command line: its tokens, kept for scripts, and the run options its switches set.
//
// The parse runs once per pass of the per-game loop. Only the resets at its start and the argument list
// are redone; every other option keeps its value from an earlier pass unless the new line sets it again.
// Main thread only.
#pragma once

#include "debug/DebugOverlay_State.h"

#include <cstdint>

// Monitor choice for the window ("-monitor").
enum MonitorMode : int32_t {
    kMonitorMain = 0,   // the primary monitor ("main", or not given)
    kMonitorNumber = 1, // the monitor numbered by monitorNumber
    kMonitorSpan = 2,   // all monitors ("span")
};

// Process-wide run options. Texts are the runner's own copies (MemoryManager), null when not given.
struct RunOptions {
    char* gameFileName;        // the data file to load: "data.win" beside the program, or "-game"
    bool codeExecutionOff;     // "-oldexec": running a code block returns at once as a success
    bool extensionCallsOff;    // "-ext"
    bool recordInput;          // "-record"
    bool playbackInput;        // "-playback"; wins over recordInput
    char* inputFileName;       // shared by "-record" and "-playback": the last one given
    bool audioOff;             // "-noaudio"
    bool inAWindow;            // "-inawindow": full-screen requests of the header and options are off
    bool trace;                // "-trace"
    bool vmTrace;              // "-vmtrace"
    bool noErrors;             // "-noerrors": no error dialog until the options are reset
    bool crashHandling;        // "-minidump", "-fullminidump", "-headless"
    bool fullDumps;            // "-fullminidump"
    char* minidumpDir;         // "-minidumpdir"
    char* exitGame;            // "-exit": the game to return to when this one ends
    char* dir;                 // "-dir"
    char* zzdebugPath;         // "-zzdebugpath"
    int32_t debugServerPort;   // "-debugserver PORT": the remote debugger's port on the loopback addresses (0: any
                               // free port, printed); -1: no debug server
    bool debugWait;            // "-debugwait": the game's start waits for the debugger
    bool noExternalCalls;      // "-steam": external_define, external_call and external_free stay unregistered
    bool software;             // "-software"
    bool intel[2];             // "-intel"
    bool networkDebug;         // "-networkdebug"
    bool vanillaGFX;           // "-vanillaGFX"
    bool headless;             // "-headless"
    char* profileDumpFile;     // "-profiledump" file
    int32_t profileDumpSeconds; //   and interval
    int32_t sleepMargin;       // milliseconds, 10 by default
    bool sleepMarginGiven;     // "-sleepmargin": "SleepMargin" of "options.ini" is ignored
    int32_t vertexBufferMethod; // 0 one buffer, 1 several ("-multivb"), 2 none ("-novb")
    bool vertexBufferMethodGiven;
    bool compressTextures;     // "-compresstextures"
    bool manualVSync;          // "-manualvsync": "AlternateSyncMethod" of "options.ini" is ignored
    bool noDirectInput;        // "-nodirectinput"
    bool runTest;              // "-runTest"
    bool noSteamRestart;       // "-nosteamrestart"
    bool wallpaper;            // "-wallpaper"
    MonitorMode monitorMode;
    int32_t monitorNumber;     // -1 when never given
    bool priorityBoost;        // off with "-normalprocesspriority"
};

extern RunOptions g_RunOptions;

// The runner's own version numbers: the start-up banner's and the debug overlay's.
constexpr int kRunnerVersion[4] = {1, 0, 0, 0};

// Bytes of the token buffer: a token keeps at most 4095 bytes, the rest of it is dropped.
constexpr int kCommandLineTokenBytes = 4096;
// Arguments kept for scripts; further tokens are still read as switches.
constexpr int kCommandLineMaxArguments = 100;

// Builds the command-line text from the process arguments: arguments joined by spaces, each one that is
// empty or holds a space or control character in double quotes. The tokens never keep a double quote, so
// an argument holding one comes back without it. A new text (MemoryManager).
char* CommandLine_FromArguments(int argc, char** argv);

// Prints the banner, resets the per-parse options and reads every switch of the text (null: only the
// banner and the resets).
void CommandLine_Parse(const char* commandLine);

// The same reading without adding the token to the argument list (texts that are no command line of this runner).
const char* CommandLine_ReadToken(const char* position, char* token);

int CommandLine_ArgumentCount();
// A new copy (MemoryManager) of argument n; null outside 0 .. count - 1.
char* CommandLine_Argument(int n);

// Replaces the game file name by a copy of the text (null clears it).
void RunOptions_SetGameFileName(const char* fileName);
