#include "shell/Wallpaper.h"

void Wallpaper_StartLink() {}
