#include "input/IO_Startup.h"

#include "input/Gamepad_Devices.h"

void IO_Recorder_Playback(const char*) {}

void IO_Recorder_Record(int32_t) {}

void IO_Recorder_Save(const char*) {}

void IO_Update()
{
    Gamepad_Update();
}

void Run_KeyboardEvents() {}

void Run_MouseEvents() {}

bool IO_ReadLegacyJoystick(int32_t, IO_LegacyJoystickState*)
{
    return false;
}
