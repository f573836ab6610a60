/*
 * Moves an instance's animation on by one step. UpdateAnimation lets a sprite that has a sequence
 * be driven by the sequence's head, and otherwise adds to image_index and wraps it at the frame
 * count. Both ways raise the animation-end event on a wrap. Sprite and sequence data come through
 * hooks; once framesSequence returns a sequence, the other sequence hooks are called without a
 * check, so they must be set too.
 */
#include "objects/CInstance.h"

#include "core/RValue_Compare.h"
#include "objects/Event_Dispatch.h"
#include "objects/Instance_Hooks.h"
#include "script/Event_Numbers.h"

#include <cmath>

namespace {

constexpr int32_t kFramesPerGameFrame = 1;

// A negative frame count means no such sprite, and without the hook no sprite exists.
bool SpriteExists(int32_t sprite)
{
    const InstanceSpriteHooks& sprites = Instance_SpriteHooks();
    return sprites.frameCount && sprites.frameCount(sprite) >= 0;
}

// How far image_index moves in one step for an existing sprite.
float SpriteAdvance(const CInstance& instance)
{
    // These defaults stand when there is no playback hook: one frame per step, scaled by image
    // speed.
    float speed = 1;
    int32_t speedType = kFramesPerGameFrame;
    const InstanceSpriteHooks& sprites = Instance_SpriteHooks();
    if (sprites.playback)
        sprites.playback(instance.i_spriteindex, &speed, &speedType);
    if (speedType == kFramesPerGameFrame)
        return instance.i_imagespeed * speed;
    // Other speed types are spread over the game speed: speed 15 at game speed 60 and image speed
    // 1 moves 0.25 frames a step. A game speed of 0 gives no movement instead of a division by
    // zero.
    double gameSpeed = Instance_GameSpeed();
    return gameSpeed == 0 ? 0.0f : float(speed / gameSpeed * instance.i_imagespeed);
}

// The sequence the instance's sprite plays by; null for a sprite that plays by its frame count.
ZZObjectBase* FramesSequence(int32_t sprite)
{
    const InstanceSequenceHooks& hooks = Instance_SequenceHooks();
    return hooks.framesSequence ? hooks.framesSequence(sprite) : nullptr;
}

// How far the sequence's head moves in one step at the instance's image speed and direction.
float SequenceAdvance(const CInstance& instance, ZZObjectBase* sequence)
{
    float speed = 0;
    int32_t speedType = kFramesPerGameFrame;
    Instance_SequenceHooks().playback(sequence, &speed, &speedType);
    const float step = instance.i_imagespeed * instance.i_sequenceDir * speed;
    if (speedType == kFramesPerGameFrame)
        return step;
    const double gameSpeed = Instance_GameSpeed();
    return gameSpeed == 0 ? 0.0f : float(step / gameSpeed);
}

} // namespace

void CInstance::UpdateAnimation()
{
    if (ZZObjectBase* sequence = FramesSequence(i_spriteindex)) {
        AnimateSequence(sequence);
        return;
    }
    i_imageindex += SpriteExists(i_spriteindex) ? SpriteAdvance(*this) : i_imagespeed;
    float frames = float(GetImageNumber());
    if (i_imageindex >= frames) {
        // With 8 frames, 7.5 + 1 = 8.5 becomes 0.5 and m_wrappedFrames grows by 8, so the sum of
        // the two is not changed by the wrap.
        i_imageindex -= frames;
        m_wrappedFrames += frames;
    } else if (i_imageindex < 0) {
        i_imageindex += frames;
        m_wrappedFrames -= frames;
    } else {
        return;
    }
    PerformEventOwn(this, this, EVENT_OTHER, OTHER_ANIMATION_END);
}

void CInstance::AnimateSequence(ZZObjectBase* sequence)
{
    const InstanceSequenceHooks& hooks = Instance_SequenceHooks();
    // An image_index the game set itself moves the head onto that frame first, without raising anything.
    if (std::fabs(i_imageindex - hooks.imageAt(sequence, i_sequencePos)) > g_MathEpsilon)
        SetSequencePosition(sequence, hooks.positionOfImage(sequence, i_imageindex), true);
    // Starts from the position the quiet move has just set, so the jump itself is not part of the
    // stretch reported for messages.
    SetSequencePosition(sequence, i_sequencePos + SequenceAdvance(*this, sequence), false);
}

void CInstance::SetSequencePosition(ZZObjectBase* sequence, float position, bool quiet)
{
    const InstanceSequenceHooks& hooks = Instance_SequenceHooks();
    // Copied first because wrapHead may change i_sequenceDir, and the messages need the direction
    // the head was travelling in.
    const float direction = i_sequenceDir;
    i_lastSequencePos = i_sequencePos;
    const bool wrapped = hooks.wrapHead(sequence, &position, &i_sequenceDir);
    i_sequencePos = position;
    // Keeps image_index in step with the head, so that AnimateSequence can tell a value set by the
    // game from its own.
    i_imageindex = hooks.imageAt(sequence, position);
    if (quiet)
        return;
    float speed = 0;
    int32_t speedType = kFramesPerGameFrame;
    hooks.playback(sequence, &speed, &speedType);
    if (speed != 0)
        hooks.queueMessages(this, sequence, direction, i_lastSequencePos, i_sequencePos);
    // Raised last, so the event's code sees the new position and image_index.
    if (wrapped)
        PerformEventOwn(this, this, EVENT_OTHER, OTHER_ANIMATION_END);
}

bool CInstance::HasShape() const
{
    return SpriteExists(i_spriteindex) || SpriteExists(i_maskindex);
}
