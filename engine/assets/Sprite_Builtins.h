// The sprite built-ins: creating, copying and deleting sprites, reading and setting their properties, masks,
// textures and pages, saving frames, the convex hull and the description struct, and drawing them. Thin handlers:
// the arguments read with the argument readers, the work done by the sprite modules.
//
// Sprites are read as sprite references checked against the table; the getters that answer a default for a
// missing sprite (sprite_exists, sprite_get_name, sprite_get_number, sprite_get_width) skip the range error, and
// the built-ins whose own message names a missing sprite read it unchecked so that message is the one raised.
// Built-ins that cannot handle vector or skeleton sprites refuse them with a script error that begins with their
// name. Main thread only.
#pragma once

#include "script/Code_Function.h"

#include <cstddef>

// The resource group's sprite rows (Function_Resource.h registers them in its order).
const BuiltinFunction* Sprite_ResourceRows(size_t* count);
// The graphics group's sprite rows (sprite_get_uvs, sprite_get_texture, sprite_get_info, sprite_get_convex_hull and
// the draw_sprite family with draw_self), handed over before that group is registered.
void Sprite_ProvideGraphicsHandlers();
// The draw_sprite family and draw_self (Sprite_DrawBuiltins.cpp).
const BuiltinFunction* Sprite_DrawRows(size_t* count);
