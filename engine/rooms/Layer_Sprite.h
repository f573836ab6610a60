// Sprite elements (kind 4): one animated sprite on a layer at a position relative to the layer's offset, with
// scales, angle, blend and alpha; tiled over an area when a UI layer's sprite item asks for it. The layer_sprite_*
// built-ins read and change them. The frame layer_sprite_index sets is stored as given (the next animation step wraps
// it), except for a sprite with a sequence of its own, whose frame wraps by its key count and moves the element's head
// into that key. Main thread only.
#pragma once

#include "rooms/CLayerElement.h"

// Draws the element when its sprite exists: tiled over its tiling area when htiled or vtiled (the angle unused),
// else the sprite's frame with its origin.
void Layer_DrawSpriteElement(CLayer* layer, CLayerSpriteElement* element);

// How a sprite element of a UI layer reaches its UI item: the item's sprite offset on the axis (0 x, 1 y) moves by
// the delta after its UI layer is laid out again. Installed by the UI layers.
using LayerSpriteUIMove = void (*)(CLayerSpriteElement* element, int32_t axis, float delta);
void LayerSprite_SetUIHook(LayerSpriteUIMove move);
