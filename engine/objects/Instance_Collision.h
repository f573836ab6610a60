// What the collision modules share about one instance: its collision sprite, frame, pose and oriented box.
#pragma once

#include "objects/Collision_Hooks.h"
#include "objects/OrientedBox.h"

#include <cstdint>

class CInstance;

// Toward zero, held within the int32 range; NaN gives 0.
int32_t Collision_ToInt(double value);
// The mask when it is 0 or more, else the sprite.
int32_t Collision_SpriteIndex(const CInstance* instance);
// image_index toward zero (0 when it is no number an int32 holds): the frame whose mask the precise tests read.
int32_t Collision_FrameOf(const CInstance* instance);
SkeletonPose Collision_PoseOf(const CInstance* instance, float frame);
// The oriented box over the sprite's scaled box (a point at the position without a sprite).
OrientedBox Collision_OrientedBoxOf(const CInstance* instance, const CollisionSprite* sprite);
