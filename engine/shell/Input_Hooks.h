// What the input asks of the window, the display, the renderer and the current room (input/IO_Hooks.h), installed
// at start-up. Main thread only.
#pragma once

void Input_InstallHooks();
