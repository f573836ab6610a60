// What the start-up order, the window, the frame, the end of a game and the error path call of the input subsystem.
// The legacy joysticks, the frame's input step with its event passes and the in-game input recorder are not built
// yet: their entry points do nothing (no joystick answers) until they are; the frame's step polls the gamepads.
#pragma once

#include <cstdint>

// "IO Init": clears the input state, the key map back to the identity, the virtual keys emptied (IO_Main.cpp).
void IO_Init();
// The gamepad interfaces (from PrepareGame); without directInput ("-nodirectinput") only the standard pads' slots.
void IO_InitXInput(bool directInput);
// The gamepad records, made with the window.
void Gamepad_CreateSlots();
// The attached devices changed: the joysticks and gamepads are looked for again (the controllers' enumeration
// only when directInput).
void IO_RescanDevices(bool directInput);
// Clears all keyboard, mouse and character state of the event side (IO_Main.cpp).
void IO_Clear();
// Releases the gamepads and the virtual keys (Run_Finish).
void IO_Shutdown();

// The in-game input recorder: playback of a recording file, recording, and saving the recording to a file.
void IO_Recorder_Playback(const char* fileName);
void IO_Recorder_Record(int32_t mode);
void IO_Recorder_Save(const char* fileName);

// --- the frame
// The frame's snapshot of the event-side state (after the render state is flushed, before the step).
void IO_Update();
// The keyboard, key-press and key-release events; the mouse and gesture events (passes of the step).
void Run_KeyboardEvents();
void Run_MouseEvents();
// A legacy joystick (0 or 1): false when it does not answer; else its position (0..65535 on each axis, 32768 at rest)
// and whether any of its buttons is held.
struct IO_LegacyJoystickState {
    int32_t x, y;
    bool anyButton;
};
bool IO_ReadLegacyJoystick(int32_t joystick, IO_LegacyJoystickState* state);
