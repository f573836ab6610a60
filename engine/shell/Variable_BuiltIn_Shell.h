// The Variable_* family: the runs of global rows the shell registers after script execution's
// (Runner_InitBuiltInVariables) around the rollback layer's: the operating system (os_type to browser_height) and the
// live wallpaper (wallpaper_config, wallpaper_subscription_data). All are read-only. They answer for a desktop run:
// os_type is the value the game was written for (Windows, 0), os_version the kernel's major * 65536 + minor. The
// wallpaper rows have no value (their getters fail) until the game publishes its configuration or subscriptions.
// Main thread only.
#pragma once

#include "core/Variable_BuiltIn.h"

extern const BuiltinVariableRows g_OSVariableRows;
extern const BuiltinVariableRows g_WallpaperVariableRows;
