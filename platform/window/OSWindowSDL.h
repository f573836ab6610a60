// Private to the window layer: what the message queue and the message boxes ask of the SDL window.
#pragma once

#include "platform/window/WindowEvents.h"

struct SDL_Window;

// The translation context of the SDL window last made; false (context unchanged) while there is none.
bool OSWindowSDL_EventContext(WindowEventContext* context);
// The SDL window last made (the game's window); null while there is none.
SDL_Window* OSWindowSDL_Current();
