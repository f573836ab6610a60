// The font built-ins: thin handlers over the font table (Font_Main.h), the font record (CFontTQ.h), its SDF
// switches and effects (Font_SDF.h) and the text measuring (GR_Text.h).
//
// A font argument is a font reference (0x1000006) or a number, checked against Font_Count ("%s argument %d invalid
// reference to (%s) - requested %d max is %d"), except in font_exists (read silently: anything that names no font
// gives 0), font_get_name (silent about the range) and font_enable_effects (a plain integer). Fonts that scripts
// make come back as font references, -1 when the font could not be made. The texture of a font is its page entry
// (a checked handle, render/GR_TexturePage.h), or its page id without one.
// Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>

// The resource group's rows (font_set_cache_size .. font_delete), which Resource_RegisterBuiltins enters in that
// group's order.
const BuiltinFunction* Font_ResourceRows(size_t* count);
// The graphics group's font and text-measuring rows (font_get_uvs .. font_enable_effects, string_width ..
// string_height_ext), handed over before that group is registered.
void Font_ProvideGraphicsHandlers();
