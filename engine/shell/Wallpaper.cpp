#include "shell/Wallpaper.h"

void Wallpaper_StartLink() {}

void Wallpaper_ServeLink() {}
