// Test programs that link script execution raise script errors through it, as the runner does once it starts.
#include "core/Runtime_Error.h"
#include "script/Script_Error.h"

namespace {
const bool g_raiseInstalled = (Error_SetRaise(Error_Show), true);
} // namespace
