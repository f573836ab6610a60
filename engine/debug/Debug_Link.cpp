#include "debug/Debug_Link.h"

#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/Timing.h"
#include "debug/Debug_Breakpoints.h"
#include "debug/Debug_MessageQueue.h"
#include "debug/Debug_Views.h"
#include "debug/Profiler.h"
#include "input/IO_Frame.h"
#include "input/IO_WindowToRoom.h"
#include "net/zzServer.h"
#include "net/zzSocket.h"
#include "objects/CInstance.h"
#include "objects/GameEnd.h"
#include "platform/os/CThread.h"
#include "rooms/CRoom.h"
#include "script/DebugInfo_Lines.h"
#include "script/Debug_Tokens.h"
#include "script/VM_Exec.h"

#include <vector>

namespace {

void Debug_SetConnected(bool connected);
bool Debug_WaitWhilePaused();
void Debug_PickInstance();

constexpr int32_t kMaxFrameSamples = 128;
// The interpreter's own polls come at most this often.
constexpr int64_t kInterpreterTickMicros = 500000;
constexpr int64_t kThreadPollMicros = 16000;
constexpr int64_t kWaitPollMicros = 1000;
constexpr int64_t kStartWaitMicros = 16000;

// Where a step started: compared by identity of the source text and self.
struct StepPlace {
    const char* source = nullptr;
    ZZObjectBase* self = nullptr;
    int32_t line = -1;
    int32_t depth = 0;
};

struct LinkState {
    zzServer* server = nullptr;
    DebugLinkHooks hooks{};
    bool connected = false;
    bool paused = false;
    bool quitRequested = false;
    int32_t stepMode = DEBUG_STEP_NONE;
    StepPlace origin;
    int64_t lastTick = 0;
    std::vector<float> samples;
    int32_t picked = -1;
    uint8_t lastLeft = 0;
    bool frameWait = true;
    CThread* thread = nullptr;
    // A modal dialog holds the main thread and the debugger thread serves the link: a resume then must not raise
    // the game's window over the dialog (and the window is the main thread's). Set before the thread starts and
    // cleared after it has ended, so the thread only ever reads it.
    bool dialogOpen = false;
};

LinkState g_link;

// The debugger's poll: commands always see unpatched bytecode. The wait at a break leaves them disarmed, since
// the break runs the instruction under its breakpoint before it arms them again.
void Poll(bool arm = true)
{
    if (!g_link.server)
        return;
    VM_ClearBreakpoints();
    g_link.server->Poll();
    if (arm)
        Debug_ArmBreakpoints();
}

bool Pump()
{
    return !g_link.hooks.pumpMessages || g_link.hooks.pumpMessages();
}

// The innermost bytecode's place: line, source, self and the depth of calls over every running context.
StepPlace PlaceOf(const VMContext* innermost)
{
    StepPlace place;
    if (!innermost)
        return place;
    for (const VMContext* c = innermost; c; c = c->caller)
        place.depth += c->depth + 1;
    place.source = innermost->source;
    place.self = innermost->self;
    const int32_t* pair = DebugInfo_FindLine(innermost->debugWords, innermost->current);
    place.line = innermost->source ? DebugInfo_GetSourceLine(pair, innermost->source, nullptr) : -1;
    return place;
}

void EndStep()
{
    g_link.stepMode = DEBUG_STEP_NONE;
    VM_SetStepping(false);
}

// --- the interpreter's moments

void InterpreterTick()
{
    if (Debug_EvaluationTick())
        return;
    bool running = !g_link.hooks.mainLoopRunning || g_link.hooks.mainLoopRunning();
    if (g_link.server && running && Timing_GetTimeMicros() - g_link.lastTick > kInterpreterTickMicros)
        Debug_Tick();
}

bool StepBreaks(VMContext* c)
{
    if (!c->source)
        return false;
    StepPlace here = PlaceOf(c);
    const StepPlace& from = g_link.origin;
    if (here.source == from.source && here.line == from.line && here.self == from.self)
        return false;
    bool breaks = false;
    switch (g_link.stepMode) {
    case DEBUG_STEP_INTO:
        breaks = true;
        break;
    case DEBUG_STEP_OVER:
        breaks = here.depth <= from.depth;
        break;
    case DEBUG_STEP_OUT:
        breaks = here.depth <= from.depth && (here.source != from.source || here.self != from.self);
        break;
    default:
        break;
    }
    if (breaks)
        EndStep();
    return breaks;
}

bool ConditionBreaks(const VMBreakpoint* row)
{
    return Debug_ConditionBreaks(row->condition, row->conditionSize);
}

void WaitAtBreak(VMContext*)
{
    if (g_link.server)
        Debug_WaitWhilePaused();
}

// --- the server's side

// A new debugger knows no names yet, whatever a reply made before it named.
void Connected()
{
    Debug_SetNamedVariableLimit(VARIABLE_ID_SLOT);
    Debug_SetConnected(true);
}

void Disconnected()
{
    Debug_ClearWatchTable();
    EndStep();
    Debug_SetPaused(false);
    Debug_SetConnected(false);
    Debug_ForgetTokens();
    Debug_SetNamedVariableLimit(VARIABLE_ID_SLOT);
}

void ThreadProcedure(void* argument)
{
    auto* thread = static_cast<CThread*>(argument);
    Poll();
    while (!thread->StopRequested()) {
        thread->Wait(kThreadPollMicros);
        if (!thread->StopRequested())
            Poll();
    }
}

} // namespace

// --- opening and closing

int Debug_OpenServer(int32_t port, const DebugLinkHooks& hooks)
{
    Debug_CloseServer();
    auto* server = new zzServer(false);
    int result = server->Open(eSocketType_tcp, port, 1, true, true);
    if (result != 0) {
        g_ReleaseConsole.Output("Unable to open the debug server on port %d\n", port);
        delete server;
        return result;
    }
    g_link = LinkState{};
    g_link.server = server;
    g_link.hooks = hooks;
    g_link.lastTick = Timing_GetTimeMicros();
    Network_SetDebuggerHooks(NetworkDebuggerHooks{ProcessDebugPacket, Connected, Disconnected});
    VM_SetDebugHooks(VMDebugHooks{InterpreterTick, StepBreaks, ConditionBreaks, WaitAtBreak});
    VM_SetDebuggerAttached(true);
    Debug_ResetBreakpointsReceived();
    // The debugger sees the console's lines from the link's start on, handed over with its status requests.
    Debug_SetConsoleCapture(true);
    g_ReleaseConsole.Output("Debug server listening on 127.0.0.1 and ::1 port %d\n", Debug_ServerPort());
    return 0;
}

void Debug_CloseServer()
{
    if (!g_link.server)
        return;
    Debug_StopThread();
    Debug_ClearWatchTable();
    delete g_link.server;
    g_link.server = nullptr;
    g_link.connected = false;
    g_link.paused = false;
    EndStep();
    VM_SetDebuggerAttached(false);
    Debug_SetConsoleCapture(false);
    VM_SetDebugHooks(VMDebugHooks{});
    Network_SetDebuggerHooks(NetworkDebuggerHooks{});
    Debug_ForgetTokens();
}

int32_t Debug_ServerPort()
{
    return g_link.server && g_link.server->m_listener ? g_link.server->m_listener->m_port : 0;
}

zzServer* Debug_Server()
{
    return g_link.server;
}

// --- the tick

void Debug_Tick()
{
    if (!g_link.server)
        return;
    g_link.lastTick = Timing_GetTimeMicros();
    Poll();
    if (g_link.paused)
        Debug_PickInstance();
    else if (int32_t(g_link.samples.size()) < kMaxFrameSamples)
        g_link.samples.push_back(g_link.hooks.measuredFps ? g_link.hooks.measuredFps() : 0.0f);
    if (!g_link.connected && g_link.quitRequested) {
        g_ReleaseConsole.Output("Killing debug server\n");
        g_link.quitRequested = false;
        Debug_CloseServer();
    }
}

bool Debug_IsConnected()
{
    return g_link.connected;
}

namespace {

void Debug_SetConnected(bool connected)
{
    g_link.connected = connected;
    g_ReleaseConsole.Output(connected ? "Debugger connected\n" : "Debugger disconnected\n");
    if (!connected) {
        g_link.frameWait = true;
        Profiler_SetEnabled(false);
    }
}

} // namespace

bool Debug_IsPaused()
{
    return g_link.paused;
}

void Debug_SetPaused(bool paused)
{
    Profiler_SetPaused(paused);
    g_link.paused = paused;
    g_link.origin = StepPlace{};
    if (!paused && g_link.hooks.bringToFront && !g_link.dialogOpen)
        g_link.hooks.bringToFront();
}

void Debug_Step(int32_t mode)
{
    g_link.origin = PlaceOf(VM_CurrentContext());
    g_link.paused = false;
    g_link.stepMode = mode >= DEBUG_STEP_INTO && mode <= DEBUG_STEP_OUT ? mode : DEBUG_STEP_NONE;
    VM_SetStepping(g_link.stepMode != DEBUG_STEP_NONE);
}

namespace {

// The wait at a break or a reported error: true when it ended because a step was asked for; false on resume,
// restart, disconnection or the application's quit message.
bool Debug_WaitWhilePaused()
{
    Profiler_SetPaused(true);
    g_link.paused = true;
    for (;;) {
        Debug_PickInstance();
        g_link.lastTick = Timing_GetTimeMicros();
        if (!Pump())
            return false;
        Poll(false);
        if (g_link.stepMode != DEBUG_STEP_NONE)
            return true;
        if (!g_link.paused || !g_link.server)
            return false;
        Timing_Sleep(kWaitPollMicros, false);
    }
}

} // namespace

void Debug_ReportError(const char* framedText)
{
    Debug_SetPendingError(framedText);
    EndStep();
    Debug_WaitWhilePaused();
    Debug_SetPendingError(nullptr);
}

void Debug_WaitForDebugger()
{
    if (!g_link.server)
        return;
    g_ReleaseConsole.Output("Waiting for debugger to connect...\n");
    g_link.paused = true;
    while (g_link.server && (g_link.paused || !Debug_BreakpointsReceived())) {
        Debug_Tick();
        if (!Pump())
            return;
        Timing_Sleep(kStartWaitMicros, false);
    }
}

// --- the status pieces

void Debug_WriteFrameSamples(DebugWriter& out)
{
    out.U32(uint32_t(g_link.samples.size()));
    for (float sample : g_link.samples)
        out.F32(sample);
    g_link.samples.clear();
}

int32_t Debug_FramesLastSecond()
{
    return g_link.hooks.framesLastSecond ? g_link.hooks.framesLastSecond() : 0;
}

void Debug_SetFrameWait(bool on)
{
    g_link.frameWait = on;
}

bool Debug_FrameWaitEnabled()
{
    return g_link.frameWait;
}

int32_t Debug_PickedInstance()
{
    return g_link.picked;
}

namespace {

// Updates the picked instance from a left-button press over the current room.
void Debug_PickInstance()
{
    uint8_t left = g_IOFrame.buttonDown[0][0];
    if (left == g_link.lastLeft)
        return;
    g_link.lastLeft = left;
    if (!left)
        return;
    g_link.picked = -1;
    CRoom* room = Room_GetCurrent();
    if (!room)
        return;
    int32_t x = 0;
    int32_t y = 0;
    IO_Window_To_Room(g_IOFrame.mouseX, g_IOFrame.mouseY, &x, &y, true);
    for (CInstance* in = room->m_Active.m_pFirst; in; in = in->m_pNext) {
        if (in->IsAlive() && in->CollisionPoint(float(x), float(y), true)) {
            g_link.picked = in->m_id;
            return;
        }
    }
}

} // namespace

// --- restart and quit

void Debug_Restart()
{
    VM_SetBreakpointsOff(true);
    VM_ClearBreakpoints();
    GameEnd_SetDebuggerRestart(true);
    if (g_link.hooks.requestRestart)
        g_link.hooks.requestRestart();
    if (g_link.paused)
        Debug_SetPaused(false);
}

void Debug_RearmAfterRestart()
{
    GameEnd_SetDebuggerRestart(false);
    if (!g_link.server || !VM_BreakpointsOff())
        return;
    VM_SetBreakpointsOff(false);
    Debug_ArmBreakpoints();
}

void Debug_RequestQuit()
{
    g_ReleaseConsole.Output("Got Debugger quit command\n");
    g_link.quitRequested = true;
}

// --- the debugger thread

void Debug_StartThread()
{
    if (!g_link.server || !g_link.connected || g_link.thread)
        return;
    auto* thread = new CThread();
    thread->SetPassSelf(true);
    Profiler_SetPaused(true);
    g_link.dialogOpen = true;
    if (!thread->Start(ThreadProcedure, nullptr, "Debugger Thread", CThread::kNormal)) {
        delete thread;
        g_link.dialogOpen = false;
        Profiler_SetPaused(false);
        return;
    }
    g_link.thread = thread;
}

void Debug_StopThread()
{
    CThread* thread = g_link.thread;
    if (!thread)
        return;
    thread->RequestStop();
    thread->Lock();
    thread->Signal();
    thread->Unlock();
    thread->Join();
    thread->Close();
    delete thread;
    g_link.thread = nullptr;
    g_link.dialogOpen = false;
    Profiler_SetPaused(false);
}
