// The convex hull of a sprite frame's opaque pixels. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CSprite;

// x0, y0, x1, y1, ... of the hull in order, at most `maximum` points when it is above 0. CPU copies of the frames are
// made first when the sprite keeps none. Empty for a frame without a copy, outside the sprite, or without an
// opaque pixel inside the bounding box.
std::vector<float> Sprite_GetConvexHull(CSprite* sprite, int32_t maximum, int32_t frame);
