#include "input/IO_Startup.h"

void IO_InitXInput() {}

void Gamepad_CreateSlots() {}

void IO_RescanDevices(bool) {}

void IO_Recorder_Playback(const char*) {}

void IO_Recorder_Record(int32_t) {}

void IO_Recorder_Save(const char*) {}
