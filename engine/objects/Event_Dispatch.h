// Event dispatch: the names of events. What error texts need stands here so far; the dispatch itself
// (PerformEvent and its wrappers, the event lists), which sets the current event (script/Code_Event.h), joins it
// with the objects subsystem. Main thread only.
#pragma once

#include "script/Code_Event.h"

#include <cstdint>
#include <string>

// The event's name in error texts: "Create Event", "Alarm Event for alarm 3", "Keyboard Event for <Left> Key",
// "Other Event: Room Start", "Async Event: HTTP", "<Unknown Event>" and so on.
std::string Event_GetDescription(int32_t type, int32_t subtype);
