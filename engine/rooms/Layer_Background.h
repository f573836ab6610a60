// Background elements (kind 1): one sprite filling a layer from the layer's offset, repeated across the view
// horizontally, vertically or both, stretched over the room when asked; without a sprite, a fill of the whole
// render target with the element's colour and alpha. The layer_background_* built-ins read and change them.
// Main thread only.
#pragma once

#include "render/GR_CullRect.h"
#include "rooms/CLayerElement.h"

// Draws a visible element: the sprite from its frame, its origin taken as (0, 0), tiled over the culling rectangle
// (the view being drawn); a nine-slice sprite is refused with an error on every draw.
void Layer_DrawBackgroundElement(const GR_CullRectangle& rect, CLayer* layer, CLayerBackgroundElement* element);
