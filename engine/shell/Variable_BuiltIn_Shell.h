// The Variable_* family: the runs of global rows registered after script execution's (Runner_InitBuiltInVariables),
// in their order: the operating system (os_type to browser_height), the rollback group (rollback_current_frame to
// rollback_api_server) and the live wallpaper (wallpaper_config, wallpaper_subscription_data). All are read-only.
// They answer for a desktop run: os_type is the value the game was written for (Windows, 0), os_version the
// kernel's major * 65536 + minor. Until the networking subsystem runs rollback sessions its rows answer as without
// a session, and until the live-wallpaper link delivers its holders those rows have no value (their getters fail).
// Main thread only.
#pragma once

#include "core/Variable_BuiltIn.h"

extern const BuiltinVariableRows g_OSVariableRows;
extern const BuiltinVariableRows g_RollbackVariableRows;
extern const BuiltinVariableRows g_WallpaperVariableRows;
