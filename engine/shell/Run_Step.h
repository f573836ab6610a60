// The frame's step: Run_StepAndDraw is the body of a frame between Start_Frame and End_Frame, and Run_Update the game
// step, its passes in a fixed order:
//   start of step (previous positions, animation) - layer animation - Begin Step - timelines - time sources - alarms -
//   keyboard - legacy joysticks - mouse - sequence update and Step - sprite-sequence messages - motion -
//   outside-room and boundary events - asynchronous results - collision events - End Step - particles.
// After each pass from Begin Step on the deferred changes are applied (Run_ApplyDeferredChanges); a room change
// requested during a pass ends the step there, and the frame then draws nothing.
//
// A pass gives its event to the instances of the objects that have it (objects/Event_Pass.h), skipping instances made
// during the pass. The rollback session may replace the frame with a step callback of its own and run the phases
// below in its order. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// --- the frame
void Run_StepAndDraw();
void Run_Update();
// The rollback session's form of Run_Update (its argument block is not read).
void Run_UpdateCallback(void* argument);
// The changes the passes deferred: activation (the room's two lists), changed objects, depth changes of instances,
// then of particle systems, element removals, then the audio library's intermediate tick.
void Run_ApplyDeferredChanges();
// The two per-frame request lists emptied (Run_PreInit): the activation set and the depth changes.
void Run_ClearFrameRequests();

// The phases of Run_StepAndDraw for the rollback session: the render state flushed and a queued saved game applied;
// input stepped with the pause registration carried over; texture loads, the purge and the draw (nothing while a room
// change is pending); one collector step.
void Run_FramePrologue();
void Run_InputPhase();
void Run_DrawPhase();
void Run_CollectPhase();

// --- the passes the shell owns
// Step event of subtype 0 step, 1 begin step, 2 end step.
void Run_StepEvents(int32_t subtype);
// Alarms 0..11 of every instance of an object with that alarm event: a set alarm counts down and fires at 0; -1 stays.
void Run_AlarmEvents();
// The real-time time sources' due work, the game-time source advanced by delta_time, the trees updated.
void TimeSource_TickAll();
// Outside Room (once per exit), Intersect Boundary (every step while it overlaps), and for each visible view with
// views on, Outside View and Intersect Boundary of View.
void Run_OtherEvents();
// The legacy joystick events of joysticks 0 and 1 (never with "-nodirectinput").
void IO_PollJoysticks();

// --- the frame's switches
// draw_enable_drawevent's switch (on at start).
bool Run_DrawingEnabled();
void Run_SetDrawingEnabled(bool on);
// Frames that got past the step without a room change; Game_Prepare sets 0.
int32_t Run_FramesRun();
void Run_ResetFramesRun();
// A loaded saved game's count.
void Run_SetFramesRun(int32_t frames);

// --- the rollback session's hold on the frame
using RunStepCallback = void (*)(void* argument);
// Installs (or, with null, removes) the callback that replaces the frame's step and draw; argumentBytes of argument
// block are copied and kept.
void Run_SetStepCallback(RunStepCallback callback, const void* argument, size_t argumentBytes);
void* Run_GetStepCallbackArg();
// The rollback layer's reach to the frame, the room change and the end of the game.
void Run_InstallRollbackHooks();
