// The frame side of the input state: what every built-in, event pass and recording reads. IO_Update rebuilds it
// once per frame before the step (the snapshot of the event side, the mouse lock's delta, the gamepads, the
// virtual keys, the recorder); between two updates it changes only through the setters below, so a whole step sees
// one picture and every reader sees the frame's pressed and released edges.
//
// The fields from lastChar to mouseY form the 5138-byte block of the input state file ("-record", "-playback"),
// written field by field (IO_Frame_WriteBlock). Flags are bytes holding 0 or 1, whatever a block read back holds.
// Main thread only.
#pragma once

#include "input/IO_Main.h"
#include "input/IO_Startup.h"

#include <cstdint>

struct IO_FrameState {
    int32_t lastChar;
    uint32_t keyboardString[kIO_KeyboardStringLength + 1];
    int32_t lastKey, currentKey;
    uint8_t keyDown[kIO_KeyCount], keyReleased[kIO_KeyCount], keyPressed[kIO_KeyCount];
    int32_t lastButton[kIO_DeviceCount], currentButton[kIO_DeviceCount];
    uint8_t buttonDown[kIO_DeviceCount][kIO_ButtonCount]; // [device][button - 1]
    uint8_t buttonReleased[kIO_DeviceCount][kIO_ButtonCount];
    uint8_t buttonPressed[kIO_DeviceCount][kIO_ButtonCount];
    uint8_t wheelUp[kIO_DeviceCount], wheelDown[kIO_DeviceCount];
    int32_t mouseX, mouseY; // window client pixels
    // --- outside the recorded block
    float wheelDeltaX[kIO_DeviceCount], wheelDeltaY[kIO_DeviceCount];
    int32_t previousMouseX, previousMouseY;
    int32_t frameCounter;
    // Held over by in-game playback and recordings; live input never sets them.
    uint8_t anyKeyDown, anyKeyPressed, anyKeyReleased;
};

extern IO_FrameState g_IOFrame;

constexpr int32_t kIO_FrameBlockSize = 5138;

// --- the frame
// Makes the next snapshot the process's first again (a new game's run).
void IO_Snapshot_Rearm();
// One frame's block of the input state file.
void IO_Frame_WriteBlock(uint8_t block[kIO_FrameBlockSize]);

// --- the input state file: "-playback" wins over "-record"; the file is opened by IO_Init and closed by
// IO_Shutdown. Open is false, with the reason on the release console, when the file cannot be opened, or when a file
// to play back is none this runner records: its size no whole number of blocks, or its first block holding what no
// frame holds (a key state other than 0 or 1, a keyboard string without its end); the game then runs on live input.
// A recording is written whole or not at all: its frames go into a temporary file beside the name, which takes the
// name at the close (an earlier file of the name stays until then, and stays when the recording cannot be written).
bool IO_StateFile_Playing();

// --- getters and setters (flags as 0 or 1; out-of-range keys, buttons and devices give 0)
int32_t IO_Key_Down(int32_t key);
int32_t IO_Key_Pressed(int32_t key);
int32_t IO_Key_Released(int32_t key);
int32_t IO_Button_Down(int32_t button, int32_t device);
int32_t IO_Button_Pressed(int32_t button, int32_t device);
int32_t IO_Button_Released(int32_t button, int32_t device);
int32_t IO_GetCurrentKey();
int32_t IO_GetLastKey();
void IO_SetCurrentKey(int32_t key);
void IO_SetLastKey(int32_t key);
int32_t IO_GetLastChar();
void IO_SetLastChar(int32_t code);
int32_t IO_GetMouseButton(int32_t device);
int32_t IO_GetLastMouseButton(int32_t device);
void IO_SetMouseButton(int32_t button, int32_t device);
void IO_SetLastMouseButton(int32_t button, int32_t device);
int32_t IO_WheelUp(int32_t device);
int32_t IO_WheelDown(int32_t device);
float IO_GetWheelDeltaX(int32_t device);
float IO_GetWheelDeltaY(int32_t device);
// The frame string as UTF-8 in a buffer valid until the next call.
const char* IO_GetKeyboardString();
// The first 1024 characters of the UTF-8 text (null: empty) become both sides' string.
void IO_SetKeyboardString(const char* text);
// Frame and event flags of the key; nothing outside 0..255.
void IO_Key_Clear(int32_t key);
// The button's flags on the frame side (device 0: the event side too), and a device flag that hides the next
// release edge.
void IO_Button_Clear(int32_t button, int32_t device);
