/*
 * Lets sprite code work on a ZZObjectBase without handling the instance class itself. InstanceOf
 * checks the kind before it casts, and the three SpriteInstance functions return false or null
 * when it yields nothing, leaving their outputs untouched. The invalidation takes no object: it
 * walks both instance lists of the current room and does nothing without a room.
 */
#include "assets/Sprite_Instances.h"

#include "objects/CInstance.h"
#include "objects/Instance_Lists.h"

namespace {

CInstance* InstanceOf(ZZObjectBase* self)
{
    return self && self->m_kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(self) : nullptr;
}

} // namespace

bool SpriteInstance_ImageIndex(ZZObjectBase* self, float* image)
{
    CInstance* instance = InstanceOf(self);
    if (!instance)
        return false;
    *image = instance->GetImageIndex();
    return true;
}

bool SpriteInstance_DrawValues(ZZObjectBase* self, int32_t* sprite, CSprite::InstanceDraw* values)
{
    CInstance* instance = InstanceOf(self);
    if (!instance)
        return false;
    *sprite = instance->i_spriteindex;
    // The wrapped frames are added before the next line clears them: image index 0.5 with 4
    // wrapped frames gives 4.5, and a second call with no new wrap gives 0.5.
    values->image = instance->GetImageIndex() + instance->m_wrappedFrames;
    instance->m_wrappedFrames = 0;
    values->x = instance->i_x;
    values->y = instance->i_y;
    values->xScale = instance->i_imagescalex;
    values->yScale = instance->i_imagescaley;
    values->angle = instance->i_imageangle;
    values->colour = instance->i_imageblend;
    values->alpha = instance->i_imagealpha;
    values->owner = instance;
    return true;
}

CInstance* SpriteInstance_Drawer(ZZObjectBase* self, int32_t sprite)
{
    CInstance* instance = InstanceOf(self);
    return instance && instance->i_spriteindex == sprite ? instance : nullptr;
}

void Sprite_InvalidateInstanceBBoxes(int32_t sprite)
{
    CRoomInstances* room = Instance_CurrentRoom();
    if (!room)
        return;
    for (const CInstanceList* list : {&room->m_Active, &room->m_Deactive}) {
        for (CInstance* instance = list->m_pFirst; instance; instance = instance->m_pNext) {
            // Mask index 0 is a real sprite, so only a negative index falls back to the instance's
            // own sprite.
            const int32_t collides = instance->i_maskindex >= 0 ? instance->i_maskindex : instance->i_spriteindex;
            if (collides == sprite) {
                instance->m_Instflags |= INSTANCE_BBOX_DIRTY;
                instance->QueueTreeUpdate();
            }
        }
    }
}
