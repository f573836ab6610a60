// The platform set-up that comes before everything else of a game (Run_PreInit). Main thread only.
#pragma once

// The early platform set-up of Run_PreInit: the memory manager's pools and the shared runner block (the window's
// pointer slots come with the window).
void Platform_EarlyInit();
