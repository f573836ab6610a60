#include "rooms/Layer_Animation.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Sequence.h"
#include "assets/Sprite_Skeleton.h"
#include "assets/Sprite_Table.h"
#include "objects/CInstance.h"
#include "rooms/CBackground.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Room_Hooks.h"

#include <cmath>

namespace {

float Layer_WrapFrameOnce(float index, int32_t n);

int32_t FrameCount(const CSprite* s)
{
    if (!s)
        return 0;
    if (s->kind != SPRITE_SKELETON)
        return s->numFrames;
    const auto frames = Sprite_SkeletonHooks().animationFrames;
    return s->skeleton && frames ? frames(s) : 1;
}

void AnimateBackground(CLayerElement* element, float fps)
{
    CLayerBackgroundData* d = static_cast<CLayerBackgroundElement*>(element)->data;
    if (!d)
        return;
    if (d->speed_type == 1)
        d->image_index += d->image_speed;
    else if (fps != 0)
        d->image_index += d->image_speed / fps;
    d->image_index = Layer_WrapFrameOnce(d->image_index, Sprite_GetFrameCount(d->sprite_index));
}

// A sequence-backed sprite: its head moves by the sprite's speed and the sequence's play mode, and the frame is the
// one of the sprite-frames key under it; the frame is not wrapped by the frame count.
void AnimateSequenceSprite(CLayerSpriteElement* e, const CSprite* sprite, float fps)
{
    const SpriteSequenceHooks& hooks = Sprite_SequenceHooks();
    const float per = sprite->playbackSpeedType == 0 ? fps : 1.0f;
    const float previous = e->head_position, direction = e->head_direction;
    if (per != 0)
        e->head_position = e->head_position + ((sprite->playbackSpeed / per) * e->head_direction) * e->image_speed;
    hooks.wrapHead(sprite->sequence, &e->head_position, &e->head_direction);
    if (hooks.queueMessages)
        hooks.queueMessages(sprite->sequence, e->id, fps, e->image_speed, direction, previous, e->head_position);
    float frame = 0;
    if (hooks.frameAt(sprite->sequence, e->head_position, &frame))
        e->image_index = frame;
}

void AnimateSprite(CLayerElement* element, float fps)
{
    auto* e = static_cast<CLayerSpriteElement*>(element);
    const CSprite* sprite = Sprite_Data(e->sprite_index);
    if (sprite && sprite->sequence && Sprite_SequenceHooks().wrapHead) {
        AnimateSequenceSprite(e, sprite, fps);
        return;
    }
    if (!sprite || fps == 0)
        return;
    const float per = sprite->playbackSpeedType == 0 ? fps : 1.0f;
    e->image_index += sprite->playbackSpeed / per * e->image_speed;
    e->image_index = Layer_WrapFrameOnce(e->image_index, FrameCount(sprite));
}

void AnimateTilemap(CLayerElement* element, double fps)
{
    auto* t = static_cast<CLayerTilemapElement*>(element);
    const CBackground* tileset = Background_Get(t->tileset_index);
    if (!tileset || tileset->frame_count <= 0 || tileset->frame_length == 0 || fps == 0)
        return;
    t->frame += float(1000000.0 / double(tileset->frame_length) / fps);
    t->frame = std::fmod(t->frame, float(tileset->frame_count));
}

// False ends the walk of the layer: a deactivated instance on a room layer (those stand last).
bool PassesInstance(const CLayer* layer, const CLayerElement* element)
{
    const CInstance* instance = static_cast<const CLayerInstanceElement*>(element)->instance;
    return !(instance && (instance->m_Instflags & INSTANCE_DEACTIVATED) && layer->space == LAYER_SPACE_ROOM);
}

void AnimateLayer(CLayer* layer)
{
    const double fps = Room_FramesPerSecond();
    layer->xoffset += layer->hspeed;
    layer->yoffset += layer->vspeed;
    if (layer->animatedCount == 0)
        return;
    for (CLayerElement* e = layer->firstElement; e; e = e->next) {
        switch (e->type) {
        case ELEMENT_BACKGROUND: AnimateBackground(e, float(fps)); break;
        case ELEMENT_SPRITE: AnimateSprite(e, float(fps)); break;
        case ELEMENT_TILEMAP: AnimateTilemap(e, fps); break;
        case ELEMENT_INSTANCE:
            if (!PassesInstance(layer, e))
                return;
            break;
        default: break; // the other kinds have nothing to advance here
        }
    }
}

} // namespace

int32_t Sprite_GetFrameCount(int32_t sprite)
{
    return FrameCount(Sprite_Data(sprite));
}

namespace {

// One wrap by n frames: an index at or past n lowered by n, one below 0 raised by n, once.
float Layer_WrapFrameOnce(float index, int32_t n)
{
    const auto frames = float(n);
    if (index >= frames)
        return index - frames;
    if (index < 0)
        return index + frames;
    return index;
}

} // namespace

void CRoom::UpdateLayerAnimation()
{
    for (CLayer* layer = m_pFirstLayer; layer; layer = layer->next)
        AnimateLayer(layer);
}
