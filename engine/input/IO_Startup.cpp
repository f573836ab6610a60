#include "input/IO_Startup.h"

void IO_InitXInput() {}

void Gamepad_CreateSlots() {}

void IO_RescanDevices(bool) {}

void IO_Recorder_Playback(const char*) {}

void IO_Recorder_Record(int32_t) {}

void IO_Recorder_Save(const char*) {}

void IO_Update() {}

void Run_KeyboardEvents() {}

void Run_MouseEvents() {}

bool IO_ReadLegacyJoystick(int32_t, IO_LegacyJoystickState*)
{
    return false;
}
