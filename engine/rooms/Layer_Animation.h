// The per-step animation of a room's layers (CRoom::UpdateLayerAnimation, once per step before Begin Step): each
// layer scrolls by its speeds and the frames of its background, sprite and tilemap elements advance. A deactivated
// instance on a room layer ends the walk of that layer's elements (the elements after it keep their frames).
//
// A sprite element advances by its sprite's playback speed and wraps by its frame count; one whose sprite has a
// sequence of its own moves its head by that speed through the sequence's play mode and shows the frame of the
// sprite-frames key under the head (-1 in a gap between keys). A frame time of 0 or a game speed of 0 leaves tilemap
// frames as they are.
// Main thread only.
#pragma once

#include <cstdint>

// 0 for a missing sprite, the first animation's length in frames for a skeleton sprite (1 without skeleton data),
// else the sprite's image count.
int32_t Sprite_GetFrameCount(int32_t sprite);
