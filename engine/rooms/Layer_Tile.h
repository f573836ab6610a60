// Tile elements (kind 7): a region of a sprite's first frame on a layer, scaled and tinted, never turned. The
// layer_tile_* built-ins make, find and change them. Main thread only.
#pragma once

#include "render/GR_CullRect.h"
#include "rooms/CLayerElement.h"

// Draws a visible tile whose sprite exists when its drawn rectangle (a negative scale extends it to the left or
// up) meets the view rectangle, edges included.
void Layer_DrawTileElement(const GR_CullRectangle& view, CLayer* layer, CLayerTileElement* element);
