// What the start-up order and the frame call of the live-wallpaper mode. It is not built yet: the companion link is
// neither started nor served until the live-wallpaper issue fills it. Main thread only.
#pragma once

// "Wallpaper Network" (only with "-wallpaper"): starts the companion link.
void Wallpaper_StartLink();
// The last pass of the step: the companion link's messages sent and received.
void Wallpaper_ServeLink();
