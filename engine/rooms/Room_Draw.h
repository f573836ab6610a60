// Drawing a room view: what the frame's drawing runs for each visible view (or once without views) after the view's
// camera was applied - the culling rectangle set to the view's, depth and stencil cleared when the room clears the
// display, the view-space UI layers laid out for the view's size (Layer_UIHooks.h), then Draw Begin, the layers
// deepest first and Draw End on the room and view-space layers, each followed by the deferred changes (elements
// destroyed in Draw Begin are gone before the layers draw). The colour buffer is never cleared here. Main thread only.
#pragma once

#include "render/GR_CullRect.h"

// The view rectangle in room coordinates; the width and height of the view's camera in room units.
void DrawTheRoom(const GR_CullRectangle& view, float viewWidth, float viewHeight);
