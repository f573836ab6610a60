// Private to the window layer: what the message queue asks of the SDL window.
#pragma once

#include "platform/window/WindowEvents.h"

// The translation context of the SDL window last made; false (context unchanged) while there is none.
bool OSWindowSDL_EventContext(WindowEventContext* context);
