// The remote-debugger link: the debug server the frame polls, connection and disconnection, the per-frame tick with
// its frame-rate samples, pausing and resuming, single steps through bytecode, the wait in which the game sits at
// a breakpoint or a reported error, the thread that serves the connection while a modal dialog blocks the main
// thread, the pick of the instance under the mouse and the quit request.
//
// The link is off unless the runner was started with "-debugserver PORT": then a server with the debugger flag
// listens on 127.0.0.1 and ::1 at that port, never on another address. "-debugwait" holds the start of the game
// until a debugger has sent its breakpoints and let the game run.
//
// Main thread, except what the debugger thread runs (the server poll) while the main thread waits in a dialog.
#pragma once

#include "debug/Debug_Packets.h"

#include <cstdint>

class zzServer;
struct VMContext;

// What the link needs of the shell, installed with the server; null entries do nothing.
struct DebugLinkHooks {
    bool (*pumpMessages)();         // the window's messages; false once the application got its quit message
    void (*bringToFront)();         // the main window, unless it is full screen
    float (*measuredFps)();         // fps_real
    int32_t (*framesLastSecond)();  // fps
    void (*requestRestart)();       // the game restarts at the end of the frame
    bool (*mainLoopRunning)();
};

enum DebugStepMode : int32_t { DEBUG_STEP_NONE = -1, DEBUG_STEP_INTO = 0, DEBUG_STEP_OVER = 1, DEBUG_STEP_OUT = 2 };

// --- opening and closing
// Opens the debug server on the loopback addresses at the port (0: one the system picks); 0, or a negative code
// after a printed reason. While it is open every bytecode block runs in the interpreter's debugger loop.
int Debug_OpenServer(int32_t port, const DebugLinkHooks& hooks);
void Debug_CloseServer();
// The port the server listens on; 0 when the link is off.
int32_t Debug_ServerPort();
zzServer* Debug_Server();

// --- the tick and the link's state
// The frame's debugger update (also while paused): breakpoints disarmed, one poll of the server, breakpoints armed;
// a frame-rate sample while running; the server closed once a quit was asked for and the debugger has gone.
void Debug_Tick();
bool Debug_IsConnected();
bool Debug_IsPaused();
// Pause or resume for the debugger: the step origin is forgotten; a resume brings the window to the front.
void Debug_SetPaused(bool paused);
// Command 6: the game runs until the interpreter reaches the next line (into), the next line at this depth or
// above (over) or a line of other code at this depth or above (out).
void Debug_Step(int32_t mode);
// An error while a debugger is connected: the framed text is handed over with the next paused state, instead of
// the error dialog; the game waits until the debugger lets it go.
void Debug_ReportError(const char* framedText);
// "-debugwait" at start-up: ticks until a debugger has sent breakpoints and resumed, or the application quits.
void Debug_WaitForDebugger();

// --- the pieces of the status request
// u32 count, then the frame-rate samples gathered since the last call (at most 128); the samples are emptied.
void Debug_WriteFrameSamples(DebugWriter& out);
int32_t Debug_FramesLastSecond();
// Bit 1 of the status flags: the frame tick's wait for its deadline off.
void Debug_SetFrameWait(bool on);
bool Debug_FrameWaitEnabled();
// The instance picked by a left-button press over the current room while paused (the first active instance in list
// order whose shape holds the point; -1 for none).
int32_t Debug_PickedInstance();

// --- restart and quit
// Command 14: breakpoints switched off and put back, the game-end code held, the restart asked for, the game
// resumed when paused.
void Debug_Restart();
// The restart handler's call once the game has restarted: breakpoints switched on and armed again.
void Debug_RearmAfterRestart();
// Command 20: the server closes at the first tick after the debugger has gone.
void Debug_RequestQuit();

// --- the debugger thread, around every modal dialog while a debugger is connected
void Debug_StartThread();
void Debug_StopThread();
