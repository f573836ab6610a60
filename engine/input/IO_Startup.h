// What the start-up order, the window, the frame, the end of a game and the error path call of the input subsystem.
// The legacy joysticks are not built yet: their entry points do nothing (no joystick answers).
#pragma once

#include <cstdint>

// The input state file of the command line: "-record" writes every frame's state into it, "-playback" (which wins)
// reads the frames back in place of live input.
struct IO_StateFileOptions {
    bool record = false;
    bool playback = false;
    const char* fileName = nullptr;
};
// "IO Init": clears the input state, the key map back to the identity, opens the input state file, makes the virtual
// keys' table (IO_Frame.cpp).
void IO_Init(const IO_StateFileOptions& options = {});
// The gamepad interfaces (from PrepareGame); without directInput ("-nodirectinput") only the standard pads' slots.
void IO_InitXInput(bool directInput);
// The same pads, but the device library is started and the devices looked for only before the pads are first read
// (any pad query, the frame's poll, a rescan): a run that never reads them never pays for the library's start.
void IO_InitXInputOnFirstRead(bool directInput);
// The gamepad records, made with the window.
void Gamepad_CreateSlots();
// The attached devices changed: the joysticks and gamepads are looked for again (the controllers' enumeration
// only when directInput).
void IO_RescanDevices(bool directInput);
// Clears the keyboard string, the keys, the last character and device 0's buttons and wheel on both sides; positions,
// touch slots, devices 1..9, the key map and the virtual keys stay.
void IO_Clear();
// Releases the gamepads, closes the input state file, frees the virtual keys and releases the keys keyboard_key_press
// left down (Run_Finish).
void IO_Shutdown();

// The in-game input recorder: playback of a recording file, recording, and saving the recording to a file.
void IO_Recorder_Playback(const char* fileName);
void IO_Recorder_Record(int32_t mode);
void IO_Recorder_Save(const char* fileName);

// --- the frame
// The frame side rebuilt once per frame before the step (IO_Frame.cpp).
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
