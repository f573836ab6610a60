// The names of events in error texts: "Create Event", "Alarm Event for alarm 3", "Keyboard Event for <Left> Key",
// "Other Event: Room Start", "Async Event: HTTP", "<Unknown Event>" and so on. Returned as values, so that a name
// stays valid however many follow.
#pragma once

#include <cstdint>
#include <string>

std::string Event_GetName(int32_t type, int32_t subtype);
