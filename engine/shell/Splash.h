// The splash image of the start-up ("Splash!"): "splash.png" from the game's bundle folder, drawn for five frames
// when present and not headless. Main thread only.
#pragma once

#include <cstdint>

// "splash.png" is in the game's bundle folder.
bool Splash_IsAvailable();
// Frame n of the splash (below 0 frees it). Draws nothing until the renderer can make textures (rendering issue).
void Splash_Draw(int32_t frame);
