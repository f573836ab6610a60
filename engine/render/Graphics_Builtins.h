// The graphics group of built-ins ("Graphic.."): one table of 332 names in their fixed order (the order fixes each
// name's row, and so its function id). Each subsystem fills its own rows: the renderer's drawing, colour, screen
// capture, surface and surface-drawing handlers are known here; the subsystems above the renderer (the window,
// sprites, fonts, textures, text, skeletons, the vector sprite cache, the debug overlay) hand theirs over with
// Graphics_ProvideHandlers before the registry is filled. A name whose handler no subsystem has given yet is not
// registered, and the names after it keep their relative order. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>

void Graphics_RegisterBuiltins();
// Handlers by name for rows of the table (argument counts come from the table); a later hand-over of the same
// name replaces the earlier one.
void Graphics_ProvideHandlers(const BuiltinFunction* rows, size_t count);
// Forgets the handed-over handlers.
void Graphics_ForgetProvidedHandlers();
// The table's names in order with their argument counts.
const BuiltinFunction* Graphics_OrderTable(size_t* count);

// The renderer's rows of the game group (sphere_is_visible: false as soon as the sphere lies behind one of the six
// frustum planes of the current view-projection); the shell hands them to the group's registrar.
const BuiltinFunction* Graphics_GameRows(size_t* count);
