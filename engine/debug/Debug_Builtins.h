// The overlay's built-ins of the graphics table: ref_create, the dbg_ rows that make, find and delete views,
// sections and controls, add font glyphs and report the gamepad setting, and the two input-capture queries.
// Main thread only.
#pragma once

// Hands the rows to the graphics group (before it registers).
void Debug_ProvideGraphicsHandlers();
