// The game's string constants: one static string value per literal and function that uses it, wrapping the text
// without copying it. Code copies a constant (a reference taken) or passes its address; it never writes one.
#pragma once

struct RValue;

// Constant n of the string list (link/Strings.inc). The constants are made together on first use and released
// when the process ends.
const RValue& Game_String(int n);
