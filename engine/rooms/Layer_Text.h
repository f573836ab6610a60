// Text elements (layer element kind 9): a text in a font at a position of the room, scaled and rotated about an
// origin inside its box, coloured, and laid out in a frame (TextFrame.h). Text elements ignore the layer's offset
// and are never culled. Their built-ins, layer_text_*, are LayerText_Builtins.cpp's.
//
// The origin code picks an anchor of the text box, 3 x 3: column origin mod 3 (left, centre, right), row origin div 3
// (top, middle, bottom); the box is the frame when the text wraps, else the measured text. xorigin and yorigin move
// the anchor further.
// Main thread only.
#pragma once

#include "render/GR_CullRect.h"
#include "rooms/CLayerElement.h"

#include <cstdint>

class CLayer;
class CRoom;

// The alignment word the layout takes: h_align in bits 0-7, v_align in bits 8-15.
inline uint32_t LayerText_Alignment(const CLayerTextElement* element)
{
    return uint32_t(element->h_align) | uint32_t(element->v_align) << 8;
}

// Draws the element (nothing without a text); the rectangle and the layer are not used. The world matrix in use
// before is in use after, however the draw ends.
void Layer_DrawTextElement(const GR_CullRectangle& rect, CLayer* layer, CLayerTextElement* element);

// The text element of that id in the room: of kind 9 exactly (not waiting for removal); null otherwise.
CLayerTextElement* LayerText_Find(CRoom* room, int32_t elementId);
// A new text element on the layer at (x, y) in the font with an owned copy of the text, its run-time part made when
// the room is the current one; its id.
int32_t LayerText_Create(CRoom* room, CLayer* layer, float x, float y, int32_t font, const char* text);
// The element's text becomes an owned copy of the text; the old one is freed unless it lies in the data file image.
void LayerText_SetText(CLayerTextElement* element, const char* text);

// The four fields a UI layer places for the text items it owns.
enum LayerTextPlacement : int32_t { kPlaceX, kPlaceY, kPlaceXScale, kPlaceYScale };
// How a text element of a UI layer reaches its UI item: the item takes the value (a moved position after laying
// its UI layer out again, a scale as it is). Installed by the UI layers.
using LayerTextUIPlace = void (*)(CLayerTextElement* element, LayerTextPlacement field, float value);
void LayerText_SetUIHook(LayerTextUIPlace place);
// The field set: through the UI item when the element has one on a layer that is not a room layer and the UI layers
// installed their hook, else the element's own field.
void LayerText_Place(CLayerTextElement* element, LayerTextPlacement field, float value);
