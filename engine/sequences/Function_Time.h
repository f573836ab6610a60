// The time-source built-ins (time_source_*, time_bpm_to_seconds, time_seconds_to_bpm, call_later, call_cancel).
// Misuse of a source (an unknown id, a built-in root where a script-made source is needed) prints a line on the debug
// console and changes nothing; a bad configuration or argument count raises a script error.
#pragma once

void TimeSource_RegisterBuiltins();
