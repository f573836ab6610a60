// The OS, device and application-surface built-ins (os_*, device_*, the GUI size, virtual keys, the application
// surface switches, the input recorder's, the cloud's); the platform group takes them into its order
// (Zavok_Functions.h). Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>

const BuiltinFunction* OS_BuiltinRows(size_t* count);
