// The debug overlay's reach into the shell and the layers beside it: the renderer's scene begin and end, delta_time,
// the draw event's switch, the version line, the data file's strings, and the texture-group window that
// texturegroup_set_mode shows; and the remote debugger's message queue. Installed once at start-up.
#pragma once

void Debug_InstallHooks();
