/*
 * Reports every legacy joystick as absent, leaving the caller's state unwritten.
 */
#include "input/IO_Startup.h"

bool IO_ReadLegacyJoystick(int32_t, IO_LegacyJoystickState*)
{
    return false;
}
