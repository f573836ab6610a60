// What the start-up order calls of the live-wallpaper mode. It is not built yet: the companion link is not
// started until the live-wallpaper issue fills it. Main thread only.
#pragma once

// "Wallpaper Network" (only with "-wallpaper"): starts the companion link.
void Wallpaper_StartLink();
