// The sound built-ins of scripts (the "Sound.." group) and the value of the built-in variable audio_bus_main.
#pragma once

#include <cstdint>

class ZZObjectBase;

// The 117 built-ins, in their fixed order.
void Audio_RegisterBuiltins();
// The main bus struct, or null while audio is off or not started.
ZZObjectBase* Audio_MainBusObject();
