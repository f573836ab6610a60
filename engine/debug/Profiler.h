// The profiler: a call tree of timed scopes (built-ins called from bytecode, code blocks, the runner's sections)
// collected frame by frame, written as the "-profiledump" text file and handed to the remote debugger.
//
// The tree is an array of nodes addressed by index; node 0 is the root (key 0). A scope's key is
// category << 28 | id; a node's children hang off its first child along next-sibling links, in first-entered order,
// so the same scope under two parents is two nodes. Every elapsed time excludes the profiler's own cost: enter
// charges the time between its two clock readings to the frame's overhead, and a scope's start is taken less the
// overhead so far. The clock is the runner's (core/Timing.h), in microseconds.
//
// Not started: every call is harmless and the active flag (core/Profiler_Scope.h) is never set. Started: frames are
// profiled while enabled and not paused; a dump file enables it from the start, otherwise only the debugger does.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

class DebugWriter;

struct ProfileNode {
    uint32_t key;
    uint64_t calls;
    uint64_t total; // microseconds
    int32_t firstChild;  // -1: none
    int32_t nextSibling; // -1: none
};

// Starts the profiler (and installs its scopes' hooks). gameName heads the dump; dumpFile null or empty: no dump,
// and the interval is taken as 0. A dump name without a folder part lies in the save area, or in the working
// folder when the game has none (no project name).
void Profiler_Start(const char* gameName, const char* dumpFile, int32_t intervalSeconds);
void Profiler_Shutdown();

void Profiler_BeginFrame();
// Also called on the frame tick's early exits; a periodic dump is written here when its interval has passed.
void Profiler_EndFrame();
// Around the step, only while the active flag is set: the step is runner section DoAStep.
void Profiler_BeginStep();
void Profiler_EndStep();

void Profiler_Enter(uint32_t category, uint32_t id);
// Closes the innermost scope; nothing with an empty stack. The scope objects of the layers below (core/
// Profiler_Scope.h's ProfilerScope) leave theirs only while the active flag is set.
void Profiler_Leave();

void Profiler_SetEnabled(bool enabled);
// Pausing clears the active flag at once; the scope stack is rebuilt at the next frame's begin.
void Profiler_SetPaused(bool paused);

// The final dump at game end, when the profiler was started with a dump file: the dump file written whole ("Dumping
// profile data to ..." on the debug console; a failure leaves the profile as it was for the next try), as the
// periodic dumps of Profiler_EndFrame are. The collected data stays.
void Profiler_DumpAtEnd();
// The dump's text, lines ending "\r\n".
std::string Profiler_DumpText();
// Appends the profile block to a debugger reply and resets what was collected; a single s32 0 while a frame is
// running or before any frame was profiled.
void Profiler_WriteToBuffer(DebugWriter& reply);

// --- state the tests read
int32_t Profiler_FrameCount();
const ProfileNode* Profiler_Node(int32_t index);
// The dump file's resolved name; null without one.
const char* Profiler_DumpFile();
