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
// The changes the passes deferred: activation (the room's two lists), changed objects, depth changes of instances,
// then of particle systems, element removals, then the audio library's intermediate tick.
void Run_ApplyDeferredChanges();
// The two per-frame request lists emptied (Run_PreInit): the activation set and the depth changes.
void Run_ClearFrameRequests();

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
// The rollback layer's reach to the frame, the room change and the end of the game.
void Run_InstallRollbackHooks();
