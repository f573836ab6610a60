/*
 * Defines the bridge's start, quit and status calls with empty bodies.
 */
#include "audio/Audio_Startup.h"

void Audio_Init() {}

void Audio_Quit() {}

void Audio_RaiseSystemStatus() {}
