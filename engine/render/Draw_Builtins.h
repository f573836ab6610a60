// The draw_* built-ins of shapes, user primitives, clears, pixel reads and the draw state, with the colour and
// screen-capture built-ins: thin handlers over GR_Primitives, GR_DrawState and Colour. Graphics_RegisterBuiltins
// enters them in the graphics group's order. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>

// The handlers by name (the registration order is the graphics table's, not this one).
const BuiltinFunction* Draw_BuiltinRows(size_t* count);
