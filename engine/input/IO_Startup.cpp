#include "input/IO_Startup.h"

void IO_InitXInput() {}

void Gamepad_CreateSlots() {}

void IO_RescanDevices(bool) {}

bool IO_ReadLegacyJoystick(int32_t, IO_LegacyJoystickState*)
{
    return false;
}
