// The text built-ins of the graphics group: draw_text and its eleven relatives, the current font and the two text
// alignments; thin handlers over GR_Text.h. Texts are read as text (any value), positions, scales, angles and
// alpha as numbers, separations, widths and colours as 32-bit integers; draw_set_font takes a font reference or
// number checked against the font count. Main thread only.
#pragma once

#include <cstdint>

// The graphics group's text rows, handed over before that group is registered.
void Text_ProvideGraphicsHandlers();

// The setters compiled game code calls directly: no argument checks (a font that does not exist selects the
// built-in default font).
void GR_Text_SetFont_Script(int32_t font);
void GR_Text_SetHAlign_Script(int32_t align);
void GR_Text_SetVAlign_Script(int32_t align);
