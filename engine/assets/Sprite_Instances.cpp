#include "assets/Sprite_Instances.h"
bool SpriteInstance_ImageIndex(ZZObjectBase*, float*) { return false; }
bool SpriteInstance_DrawValues(ZZObjectBase*, int32_t*, CSprite::InstanceDraw*) { return false; }
void Sprite_InvalidateInstanceBBoxes(int32_t) {}
