// The rooms' internal instances - LayerScriptInstance and the camera manager's script instance - belong to no room
// and no object's lists: native code holds them, so they are roots of every collector pass while they exist. The
// shell installs this as the collector's extra-root source (GC_AddExtraRootSource). Main thread only.
#pragma once

void Room_AddGCRoots();
