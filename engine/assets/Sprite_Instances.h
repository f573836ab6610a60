// What the sprites read and change of instances: the image an instance shows, the values an instance draws its
// sprite with, and the bounding boxes of the instances that collide through a sprite. Main thread only.
#pragma once

#include "assets/CSprite.h"

#include <cstdint>

class CInstance;
class ZZObjectBase;

// The instance's image_index; false when self is no instance.
bool SpriteInstance_ImageIndex(ZZObjectBase* self, float* image);
// The sprite index and the values draw_self draws with (the image index plus the frames its animation wrapped by
// since, which are then taken); false when self is no instance.
bool SpriteInstance_DrawValues(ZZObjectBase* self, int32_t* sprite, CSprite::InstanceDraw* values);
// Self when it is an instance showing that sprite (whose skeleton a skeleton sprite's draw animates), else null.
CInstance* SpriteInstance_Drawer(ZZObjectBase* self, int32_t sprite);
// Every instance of the current room, active or deactivated, whose collision sprite (its mask, else its sprite) is
// this one gets its bounding box marked out of date and queued for the collision tree.
void Sprite_InvalidateInstanceBBoxes(int32_t sprite);
