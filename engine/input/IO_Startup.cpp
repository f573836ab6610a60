#include "input/IO_Startup.h"

void IO_Init() {}

void IO_InitXInput() {}

void IO_Clear() {}

void IO_Shutdown() {}
