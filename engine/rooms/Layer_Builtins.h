// The layer group of built-ins and what the families of layer element built-ins share.
//
// Layer_RegisterBuiltins enters the rows of every family of layer built-ins this runner has, family after family
// (the text elements' layer_text_*, the tile sets' tileset_*, ...), in the platform group after the support
// built-ins.
//
// The shared frame of an element built-in: the result set first, the argument count checked, the element looked up
// by id in the target room (Layer_GetTargetRoom); a missing element, one of another kind or one waiting for removal
// makes a setter do nothing and a getter give its fixed answer, without a message.
// Main thread only.
#pragma once

#include "core/RValue.h"
#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>

class CLayer;
class CRoom;

void Layer_RegisterBuiltins();

// The layer an argument names in the room: a string is a layer name (the first match without regard to case), any
// other value a layer id (a layer reference or a number). Null when none matches.
CLayer* Layer_ArgLayer(CRoom* room, RValue* args, int n);
// The element of that id, of any kind, taken out of the target room: queued for removal in the current room, deleted
// at once (an emptied dynamic layer with it) in another.
void Layer_DestroyElement(int32_t elementId);
// "<name>() - wrong number of arguments", the name the running built-in's.
void Layer_WrongCount();

// --- the families' rows, in their registration order
const BuiltinFunction* LayerGeneral_BuiltinRows(size_t* count);
const BuiltinFunction* LayerText_BuiltinRows(size_t* count);
const BuiltinFunction* Tileset_BuiltinRows(size_t* count);
const BuiltinFunction* LayerBackground_BuiltinRows(size_t* count);
const BuiltinFunction* LayerSprite_BuiltinRows(size_t* count);
const BuiltinFunction* Tilemap_BuiltinRows(size_t* count);
const BuiltinFunction* LayerTile_BuiltinRows(size_t* count);
const BuiltinFunction* LayerParticle_BuiltinRows(size_t* count);
