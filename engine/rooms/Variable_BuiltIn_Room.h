// The Variable_* family: the current room's built-in variables (instance_count, instance_id, room_width to
// view_camera), the run of the global table between script execution's two runs (script/Variable_BuiltIn_Rows.h).
// Main thread only.
#pragma once

#include "core/Variable_BuiltIn.h"

extern const BuiltinVariableRows g_RoomVariableRows;
