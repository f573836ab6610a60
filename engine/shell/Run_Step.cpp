#include "shell/Run_Step.h"

#include "assets/Assets_Startup.h"
#include "audio/Audio_Startup.h"
#include "core/GC.h"
#include "core/Profiler_Scope.h"
#include "data/Async_Requests.h"
#include "debug/DebugOverlay_Timing.h"
#include "input/IO_Startup.h"
#include "net/Network_Sockets.h"
#include "objects/CInstance.h"
#include "objects/Collision_Events.h"
#include "objects/Event_Pass.h"
#include "objects/Instance_Lists.h"
#include "objects/Object_Startup.h"
#include "particles/Particle_Layers.h"
#include "particles/Particle_Step.h"
#include "render/RenderStateManager.h"
#include "render/SharedRunnerBlock.h"
#include "physics/CPhysicsWorld.h"
#include "rollback/Rollback_Hooks.h"
#include "rooms/EffectsManager.h"
#include "rooms/CCameraManager.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "script/Event_Numbers.h"
#include "sequences/Sequence_Startup.h"
#include "shell/CommandLine.h"
#include "shell/FrameTimer.h"
#include "shell/GameSave.h"
#include "shell/MainLoop.h"
#include "shell/OS_Main.h"
#include "shell/Options.h"
#include "shell/RunState.h"
#include "shell/Run_Room.h"
#include "shell/Run_Draw.h"
#include "shell/Wallpaper.h"
#include "video/VideoPlayer.h"

#include <algorithm>
#include <vector>

namespace {

using RunStepCallback = void (*)(void* argument);

void TimeSource_TickAll();
void Run_Update();
void Run_StepEvents(int32_t subtype);
void Run_OtherEvents();
void Run_InputPhase();
void* Run_GetStepCallbackArg();
void Run_FramePrologue();
void Run_DrawPhase();
void Run_CollectPhase();
void Run_AlarmEvents();
void IO_PollJoysticks();

// The frame-time window's colours of the step's phases (ColourWord).
constexpr uint32_t kTimingInput = 0xff00ff00, kTimingUpdate = 0xff0000ff, kTimingDraw = 0xff00ffff,
                   kTimingCollector = 0xffff0000;

constexpr uint32_t kOnUILayer = INSTANCE_UI_ROOM_SPACE | INSTANCE_UI_GUI_SPACE;

// The legacy joysticks' Mouse events: left, right, up, down, then eight buttons, for joystick 0 and joystick 1.
struct LegacyJoystickEvents {
    int32_t left, right, up, down;
    int32_t firstButton;
};
constexpr LegacyJoystickEvents kJoystickEvents[] = {
    {MOUSE_JOYSTICK1_LEFT, MOUSE_JOYSTICK1_RIGHT, MOUSE_JOYSTICK1_UP, MOUSE_JOYSTICK1_DOWN, MOUSE_JOYSTICK1_BUTTON1},
    {MOUSE_JOYSTICK2_LEFT, MOUSE_JOYSTICK2_RIGHT, MOUSE_JOYSTICK2_UP, MOUSE_JOYSTICK2_DOWN, MOUSE_JOYSTICK2_BUTTON1}};
constexpr int32_t kJoystickLow = 20000;
constexpr int32_t kJoystickHigh = 44000;

struct StepState {
    bool drawingEnabled = true;
    int32_t framesRun = 0;
    // What the start of the step saw.
    bool anyTimelineRunning = false;
    // Whether any object has a legacy joystick event: worked out once per game (-1 until then).
    int32_t joystickEvents = -1;
    RunStepCallback stepCallback = nullptr;
    std::vector<uint8_t> stepArgument;
};

StepState g_step;

bool RoomChangePending()
{
    return g_RunState.nextRoom.load() != kNextRoomNone;
}

void RaiseOwn(CInstance* instance, int32_t type, int32_t subtype)
{
    PerformEventOwn(instance, instance, type, subtype);
}

// --- the passes

// Previous positions, the path's previous position and the animation of every instance of the room's active list
// that was there when the pass began.
void StartOfStep()
{
    g_step.anyTimelineRunning = false;
    CRoom* room = Room_GetCurrent();
    CInstance* last = room ? room->m_Active.m_pLast : nullptr;
    for (CInstance* instance = room ? room->m_Active.m_pFirst : nullptr; instance; instance = instance->m_pNext) {
        instance->i_xprevious = instance->i_x;
        instance->i_yprevious = instance->i_y;
        if (PathTimelineBlock* block = instance->pPath)
            block->i_pathpositionprevious = block->i_pathposition;
        if (instance->m_Instflags & INSTANCE_TIMELINE_RUNNING)
            g_step.anyTimelineRunning = true;
        instance->UpdateAnimation();
        if (instance == last)
            break;
    }
}

void LayerAnimation()
{
    if (CRoom* room = Room_GetCurrent())
        room->UpdateLayerAnimation();
}

void BeginStep()
{
    Sequence_PerformRoomEvent(EVENT_STEP, STEP_BEGIN);
    Run_StepEvents(STEP_BEGIN);
}

void Timelines()
{
    if (g_step.anyTimelineRunning)
        Run_TimelineStep();
}

void UpdateAndStep()
{
    g_EffectsManager.Step(nullptr);
    Sequence_UpdateRoomInstances();
    Sequence_PerformRoomEvent(EVENT_STEP, STEP_NORMAL);
    Run_StepEvents(STEP_NORMAL);
}

// Whether an active instance of the room follows a path.
bool AnyOnPath(const CRoom* room)
{
    for (const CInstance* instance = room->m_Active.m_pFirst; instance; instance = instance->m_pNext) {
        if (instance->pPath && instance->pPath->i_pathindex >= 0)
            return true;
    }
    return false;
}

// The sprite-sequence messages, then friction, gravity, paths and speeds for every instance of the active list; in
// a room with a physics world the world moves the instances instead.
void Motion()
{
    ProfilerScope section(PROFILE_SECTION, RS_HandleInstanceMovement);
    Sequence_RaiseMessageEvents();
    CRoom* room = Room_GetCurrent();
    if (!room)
        return;
    if (room->m_pPhysicsWorld) {
        room->m_pPhysicsWorld->Update(int32_t(g_FrameTimer.GetFPS()), AnyOnPath(room));
        return;
    }
    int64_t pass = Event_AdvancePassStamp();
    // The next link is read first: an End of Path event may move the instance out of the list.
    CInstance* next = nullptr;
    for (CInstance* instance = room->m_Active.m_pFirst; instance; instance = next) {
        next = instance->m_pNext;
        Motion_ApplyFrictionAndGravity(instance);
        if (Motion_AdvancePath(instance) && instance->m_creationStamp <= pass)
            RaiseOwn(instance, EVENT_OTHER, OTHER_END_OF_PATH);
        instance->SetPosition(instance->i_x + instance->i_hspeed, instance->i_y + instance->i_vspeed);
    }
}

void AsynchronousResults()
{
    Async_ProcessRequests();
}

// A room with a physics world raises its Collision events from the world's contacts.
void CollisionEvents()
{
    CRoom* room = Room_GetCurrent();
    if (!room || !room->m_pPhysicsWorld) {
        ProfilerScope section(PROFILE_SECTION, RS_HandleCollision);
        Collision_Events();
    }
}

void EndStep()
{
    Sequence_PerformRoomEvent(EVENT_STEP, STEP_END);
    Run_StepEvents(STEP_END);
}

void WallpaperLink()
{
    if (g_RunOptions.wallpaper)
        Wallpaper_ServeLink();
}

struct UpdatePass {
    void (*run)();
    bool deferred; // the deferred changes follow, and a requested room change ends the step
};

const UpdatePass kUpdatePasses[] = {
    {StartOfStep, false},
    {LayerAnimation, false},
    {BeginStep, true},
    {Network_Process, true},
    {Timelines, true},
    {TimeSource_TickAll, true},
    {Run_AlarmEvents, true},
    {Run_KeyboardEvents, true},
    {IO_PollJoysticks, true},
    {Run_MouseEvents, true},
    {UpdateAndStep, true},
    {Motion, true},
    {Run_OtherEvents, true},
    {AsynchronousResults, true},
    {CollisionEvents, true},
    {EndStep, true},
    {ParticleSystem_UpdateAll, false},
    {WallpaperLink, false},
};

// --- outside-room and boundary tests

// The area an instance takes: its box when it has a sprite or a mask, else its position.
struct Extent {
    float left, top, right, bottom;
    bool shape;
};

Extent ExtentOf(CInstance* instance)
{
    if (!instance->HasShape())
        return Extent{instance->i_x, instance->i_y, instance->i_x, instance->i_y, false};
    instance->EnsureBoundingBox();
    const float* box = instance->i_bbox;
    return Extent{box[0], box[1], box[2], box[3], true};
}

bool Outside(const Extent& e, float left, float top, float right, float bottom)
{
    return e.right < left || e.left > right || e.bottom < top || e.top > bottom;
}

bool CrossesEdge(const Extent& e, float width, float height)
{
    return e.left < 0 || e.right > width || e.top < 0 || e.bottom > height;
}

void OutsideRoom(float width, float height)
{
    Event_RunPass(EVENT_OTHER, OTHER_OUTSIDE_ROOM, [width, height](CInstance* instance, CObject*) {
        bool outside = Outside(ExtentOf(instance), 0, 0, width, height);
        uint32_t& flags = instance->m_Instflags;
        if (!outside) {
            flags &= ~uint32_t(INSTANCE_OUTSIDE_ROOM);
            return;
        }
        if (flags & INSTANCE_OUTSIDE_ROOM)
            return;
        flags |= INSTANCE_OUTSIDE_ROOM;
        RaiseOwn(instance, EVENT_OTHER, OTHER_OUTSIDE_ROOM);
    });
}

void Boundary(float width, float height)
{
    Event_RunPass(EVENT_OTHER, OTHER_INTERSECT_BOUNDARY, [width, height](CInstance* instance, CObject*) {
        if (!(instance->m_Instflags & kOnUILayer) && CrossesEdge(ExtentOf(instance), width, height))
            RaiseOwn(instance, EVENT_OTHER, OTHER_INTERSECT_BOUNDARY);
    });
}

// What a view covers of the room: its camera's corners (the view rectangle without a camera), their bounds as whole
// numbers and whether the camera is turned.
struct ViewArea {
    float corners[8];
    float left, top, right, bottom;
    bool turned;
};

ViewArea AreaOf(const CView& view)
{
    ViewArea a{};
    if (const CCamera* camera = g_CameraManager.GetCamera(view.cameraId)) {
        camera->GetCorners(a.corners);
        a.turned = camera->GetViewAngle() != 0;
    } else {
        const float r = view.xview + view.wview, b = view.yview + view.hview;
        const float corners[8] = {view.xview, view.yview, r, view.yview, r, b, view.xview, b};
        std::copy(corners, corners + 8, a.corners);
    }
    float l = a.corners[0], t = a.corners[1], rt = l, bm = t;
    for (int i = 1; i < 4; ++i) {
        l = std::min(l, a.corners[2 * i]);
        rt = std::max(rt, a.corners[2 * i]);
        t = std::min(t, a.corners[2 * i + 1]);
        bm = std::max(bm, a.corners[2 * i + 1]);
    }
    a.left = float(int32_t(l));
    a.top = float(int32_t(t));
    a.right = float(int32_t(rt));
    a.bottom = float(int32_t(bm));
    return a;
}

// How the box's corners lie against the quad's edges: all of them strictly inside every edge, or all of them beyond
// one edge. The corners run clockwise on screen, so the inside lies to the right of each edge.
struct Sides {
    bool allInside;
    bool beyondOneEdge;
};

Sides SidesOf(const Extent& e, const ViewArea& a)
{
    const float box[4][2] = {{e.left, e.top}, {e.right, e.top}, {e.right, e.bottom}, {e.left, e.bottom}};
    Sides sides{true, false};
    for (int edge = 0; edge < 4; ++edge) {
        const float* p = a.corners + 2 * edge;
        const float* q = a.corners + 2 * ((edge + 1) % 4);
        int32_t beyond = 0;
        for (const float* corner : box) {
            const float side = (q[0] - p[0]) * (corner[1] - p[1]) - (q[1] - p[1]) * (corner[0] - p[0]);
            beyond += side < 0;
            sides.allInside = sides.allInside && side > 0;
        }
        sides.beyondOneEdge = sides.beyondOneEdge || beyond == 4;
    }
    return sides;
}

bool OutsideView(const Extent& e, const ViewArea& a)
{
    if (Outside(e, a.left, a.top, a.right, a.bottom))
        return true;
    return a.turned && SidesOf(e, a).beyondOneEdge;
}

bool CrossesViewEdge(const Extent& e, const ViewArea& a)
{
    if (Outside(e, a.left, a.top, a.right, a.bottom))
        return false;
    if (a.turned) {
        const Sides sides = SidesOf(e, a);
        return !sides.allInside && !sides.beyondOneEdge;
    }
    return !(e.left > a.left && e.right < a.right && e.top > a.top && e.bottom < a.bottom);
}

void ViewEvents(const CView& view, int32_t n)
{
    const ViewArea area = AreaOf(view);
    Event_RunPass(EVENT_OTHER, OTHER_OUTSIDE_VIEW0 + n, [&area, n](CInstance* instance, CObject*) {
        if (!(instance->m_Instflags & kOnUILayer) && OutsideView(ExtentOf(instance), area))
            RaiseOwn(instance, EVENT_OTHER, OTHER_OUTSIDE_VIEW0 + n);
    });
    Event_RunPass(EVENT_OTHER, OTHER_BOUNDARY_VIEW0 + n, [&area, n](CInstance* instance, CObject*) {
        if (!(instance->m_Instflags & kOnUILayer) && instance->HasShape() && CrossesViewEdge(ExtentOf(instance), area))
            RaiseOwn(instance, EVENT_OTHER, OTHER_BOUNDARY_VIEW0 + n);
    });
}

bool AnyLegacyJoystickEvent()
{
    for (const LegacyJoystickEvents& events : kJoystickEvents) {
        for (int32_t subtype : {events.left, events.right, events.up, events.down}) {
            if (ObjectLists_Get(EVENT_MOUSE, subtype).count > 0)
                return true;
        }
        for (int32_t b = 0; b < kMouseJoystickButtons; ++b) {
            if (ObjectLists_Get(EVENT_MOUSE, events.firstButton + b).count > 0)
                return true;
        }
    }
    return false;
}

void RaiseJoystickEvent(int32_t subtype)
{
    Event_RunPass(EVENT_MOUSE, subtype, [subtype](CInstance* instance, CObject*) {
        RaiseOwn(instance, EVENT_MOUSE, subtype);
    });
}

bool FrozenWhileInactive()
{
    return Option_Get().pauseWhileInactive && !g_SharedRunnerBlock.focus;
}

} // namespace

// --- the frame

void Run_StepAndDraw()
{
    if (g_step.stepCallback) {
        g_step.stepCallback(Run_GetStepCallbackArg());
        return;
    }
    Run_FramePrologue();
    DebugOverlay_BeginTiming(kTimingInput, "IO&Zavok");
    Run_InputPhase();
    DebugOverlay_EndTiming();
    if (FrozenWhileInactive())
        return;
    DebugOverlay_BeginTiming(kTimingUpdate, "Update");
    Run_Update();
    DebugOverlay_EndTiming();
    if (RoomChangePending())
        return;
    DebugOverlay_BeginTiming(kTimingDraw, "Draw");
    Run_DrawPhase();
    DebugOverlay_EndTiming();
    ++g_step.framesRun;
    DebugOverlay_BeginTiming(kTimingCollector, "Garbage Collector");
    Run_CollectPhase();
    DebugOverlay_EndTiming();
}

namespace {

void Run_Update()
{
    for (const UpdatePass& pass : kUpdatePasses) {
        pass.run();
        if (!pass.deferred)
            continue;
        Run_ApplyDeferredChanges();
        if (RoomChangePending())
            return;
    }
}

// The rollback session's form of Run_Update (its argument block is not read).
void Run_UpdateCallback(void*)
{
    Run_Update();
}

} // namespace

void Run_ApplyDeferredChanges()
{
    ProfilerScope section(PROFILE_SECTION, RS_UpdateActiveLists);
    if (!ActivationChangeSet_Items().empty()) {
        if (CRoom* room = Room_GetCurrent())
            room->ProcessActivation();
        ActivationChangeSet_Clear();
    }
    Instance_ApplyObjectChanges();
    if (CRoom* room = Room_GetCurrent())
        room->ApplyDepthChanges();
    else
        LayerChangeList_Clear();
    ParticleSystem_ApplyPendingDepths();
    Layer_ApplyPendingRemovals();
    Audio_SubTick();
}

void Run_ClearFrameRequests()
{
    ActivationChangeSet_Clear();
    LayerChangeList_Clear();
    g_step.joystickEvents = -1;
}

namespace {

void Run_FramePrologue()
{
    RenderStateManager::Flush();
    Game_ProcessPendingLoad();
}

// The phases of Run_StepAndDraw for the rollback session: the render state flushed and a queued saved game applied;
// input stepped with the pause registration carried over; texture loads, the purge and the draw (nothing while a room
// change is pending); one collector step.
void Run_InputPhase()
{
    IO_Update();
    OS_PauseStep();
}

void Run_DrawPhase()
{
    if (RoomChangePending())
        return;
    TextureLoadManager_Update();
    if (CRoom* room = Room_GetCurrent())
        room->RemoveDestroyedInstances(false);
    if (g_step.drawingEnabled) {
        Run_Draw();
        Run_ApplyDeferredChanges();
    }
    Video_Tick(MainLoop_State().deltaTime);
    Run_ApplyDeferredChanges();
}

void Run_CollectPhase()
{
    if (!RoomChangePending())
        GC_CollectGenerations(-1);
}

} // namespace

// --- the passes the shell owns

namespace {

// Step event of subtype 0 step, 1 begin step, 2 end step.
void Run_StepEvents(int32_t subtype)
{
    ProfilerScope section(PROFILE_SECTION, RS_HandleStep);
    Event_RunPass(EVENT_STEP, subtype,
                  [subtype](CInstance* instance, CObject*) { RaiseOwn(instance, EVENT_STEP, subtype); });
}

// Alarms 0..11 of every instance of an object with that alarm event: a set alarm counts down and fires at 0; -1 stays.
void Run_AlarmEvents()
{
    ProfilerScope section(PROFILE_SECTION, RS_HandleAlarm);
    int64_t pass = Event_AdvancePassStamp();
    for (int32_t alarm = 0; alarm < INSTANCE_ALARM_COUNT; ++alarm) {
        Event_VisitListed(EVENT_ALARM, alarm, pass, [alarm](CInstance* instance, CObject*) {
            int32_t left = instance->GetAlarm(alarm);
            if (left < 0)
                return;
            instance->SetAlarm(alarm, left - 1);
            if (left - 1 == 0)
                RaiseOwn(instance, EVENT_ALARM, alarm);
        });
    }
}

// The real-time time sources' due work, the game-time source advanced by delta_time, the trees updated.
void TimeSource_TickAll()
{
    TimeSource_StepAll(MainLoop_State().deltaTime);
}

// Outside Room (once per exit), Intersect Boundary (every step while it overlaps), and for each visible view with
// views on, Outside View and Intersect Boundary of View.
void Run_OtherEvents()
{
    ProfilerScope section(PROFILE_SECTION, RS_HandleOther);
    CRoom* room = Room_GetCurrent();
    if (!room)
        return;
    float width = float(room->m_width);
    float height = float(room->m_height);
    OutsideRoom(width, height);
    Boundary(width, height);
    if (!room->m_viewsEnabled)
        return;
    for (int32_t n = 0; n < ROOM_VIEW_COUNT; ++n) {
        if (room->m_views[n].visible)
            ViewEvents(room->m_views[n], n);
    }
}

// The legacy joystick events of joysticks 0 and 1 (never with "-nodirectinput").
void IO_PollJoysticks()
{
    if (g_RunOptions.noDirectInput)
        return;
    if (g_step.joystickEvents < 0)
        g_step.joystickEvents = AnyLegacyJoystickEvent() ? 1 : 0;
    if (g_step.joystickEvents == 0)
        return;
    for (int32_t joystick = 0; joystick < 2; ++joystick) {
        IO_LegacyJoystickState state{};
        if (!IO_ReadLegacyJoystick(joystick, &state))
            continue;
        const LegacyJoystickEvents& events = kJoystickEvents[joystick];
        if (state.x < kJoystickLow)
            RaiseJoystickEvent(events.left);
        if (state.x > kJoystickHigh)
            RaiseJoystickEvent(events.right);
        if (state.y < kJoystickLow)
            RaiseJoystickEvent(events.up);
        if (state.y > kJoystickHigh)
            RaiseJoystickEvent(events.down);
        for (int32_t b = 0; state.anyButton && b < kMouseJoystickButtons; ++b)
            RaiseJoystickEvent(events.firstButton + b);
    }
}

} // namespace

// --- the frame's switches

bool Run_DrawingEnabled()
{
    return g_step.drawingEnabled;
}

void Run_SetDrawingEnabled(bool on)
{
    g_step.drawingEnabled = on;
}

int32_t Run_FramesRun()
{
    return g_step.framesRun;
}

void Run_ResetFramesRun()
{
    Run_SetFramesRun(0);
}

void Run_SetFramesRun(int32_t frames)
{
    g_step.framesRun = frames;
}

// --- the rollback session

namespace {

// Installs (or, with null, removes) the callback that replaces the frame's step and draw; argumentBytes of argument
// block are copied and kept.
void Run_SetStepCallback(RunStepCallback callback, const void* argument, size_t argumentBytes)
{
    g_step.stepCallback = callback;
    const auto* bytes = static_cast<const uint8_t*>(argument);
    g_step.stepArgument.assign(bytes, bytes ? bytes + argumentBytes : bytes);
}

void* Run_GetStepCallbackArg()
{
    return g_step.stepArgument.data();
}

} // namespace

void Run_InstallRollbackHooks()
{
    RollbackShellHooks hooks{};
    hooks.setStepCallback = Run_SetStepCallback;
    hooks.update = [] { Run_UpdateCallback(nullptr); };
    hooks.framePrologue = Run_FramePrologue;
    hooks.inputPhase = Run_InputPhase;
    hooks.drawPhase = Run_DrawPhase;
    hooks.collectPhase = Run_CollectPhase;
    hooks.handleRoomChange = Run_HandleRoomChange;
    hooks.switchRoom = Room_Switch;
    hooks.endGame = [](int32_t exitCode) {
        Run_SetExitCode(exitCode);
        g_RunState.nextRoom.store(kNextRoomEndGame);
    };
    Rollback_SetHooks(hooks);
}
