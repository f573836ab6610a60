#include "objects/CInstance.h"

#include "objects/Event_Dispatch.h"
#include "objects/Instance_Hooks.h"

namespace {

constexpr int32_t kTypeOther = 7;
constexpr int32_t kOtherAnimationEnd = 7;
constexpr int32_t kFramesPerGameFrame = 1;

bool SpriteExists(int32_t sprite)
{
    const InstanceAssetHooks& assets = Instance_AssetHooks();
    return assets.spriteFrameCount && assets.spriteFrameCount(sprite) >= 0;
}

// How far image_index moves in one step for an existing sprite.
float SpriteAdvance(const CInstance& instance)
{
    float speed = 1;
    int32_t speedType = kFramesPerGameFrame;
    const InstanceAssetHooks& assets = Instance_AssetHooks();
    if (assets.spritePlayback)
        assets.spritePlayback(instance.i_spriteindex, &speed, &speedType);
    if (speedType == kFramesPerGameFrame)
        return instance.i_imagespeed * speed;
    double gameSpeed = Instance_GameSpeed();
    return gameSpeed == 0 ? 0.0f : float(speed / gameSpeed * instance.i_imagespeed);
}

} // namespace

void CInstance::UpdateAnimation()
{
    i_imageindex += SpriteExists(i_spriteindex) ? SpriteAdvance(*this) : i_imagespeed;
    float frames = float(GetImageNumber());
    if (i_imageindex >= frames) {
        i_imageindex -= frames;
        m_wrappedFrames += frames;
    } else if (i_imageindex < 0) {
        i_imageindex += frames;
        m_wrappedFrames -= frames;
    } else {
        return;
    }
    PerformEventOwn(this, this, kTypeOther, kOtherAnimationEnd);
}

bool CInstance::HasShape() const
{
    return SpriteExists(i_spriteindex) || SpriteExists(i_maskindex);
}

