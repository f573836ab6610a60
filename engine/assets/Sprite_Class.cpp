// The sprite's lifetime: construction, the clear every refill starts with, the cull radius, frames and pages by
// index, and the nine-slice object held through the sprite's collector proxy.
#include "assets/CSprite.h"

#include "assets/Graphics_Bitmap32.h"
#include "assets/NineSlice.h"
#include "assets/Sprite_Skeleton.h"
#include "assets/TexturePages.h"
#include "core/GC.h"
#include "core/Math_Util.h"
#include "core/MemoryManager.h"

#include <algorithm>
#include <cmath>

// The collector's anchor of a sprite's garbage-collected members (object kind 7): kept alive while the sprite
// holds a nine-slice object, and marking that object.
class Sprite_GCProxy final : public ZZObjectBase {
public:
    // The proxy points back at its sprite without owning it, so the sprite must call Release
    // before it goes away.
    explicit Sprite_GCProxy(CSprite* sprite) : ZZObjectBase(0, VALUE_UNSET), m_sprite(sprite)
    {
        Register(OBJECT_KIND_CONTAINER);
        GC_KeepAlive(this);
    }

    void Mark(uint32_t* markBits, int32_t capacity) override
    {
        // Once Release has cleared m_sprite, the proxy can still be marked but greys nothing.
        if (MarkBase(markBits, capacity) && m_sprite && m_sprite->nineSlice)
            GC_Grey(m_sprite->nineSlice, false);
    }
    void Free(bool) override
    {
        ZZObjectBase::Free(false);
        // The proxy deletes itself here, so it must come from new and nothing may touch it
        // afterwards.
        delete this;
    }
    void FreeOnGCThread(bool, GCHandOver* handOver) override
    {
        ZZObjectBase::FreeOnGCThread(false, handOver);
        delete this;
    }
    // The sprite lets go: the proxy marks nothing more and leaves the keep-alive set.
    void Release()
    {
        // The collector deletes the proxy in its own time, possibly after the sprite is gone, so
        // the back pointer is cleared here.
        m_sprite = nullptr;
        ObjectContainer_Remove(this);
    }

private:
    CSprite* m_sprite;
};

CSprite::CSprite() = default;

CSprite::~CSprite()
{
    Clear();
}

void CSprite::FreeGeneratedMasks()
{
    // Masks the sprite does not own are only forgotten, never freed. The fields are reset either
    // way, so a second call finds nothing to free.
    if (ownsMasks && masks) {
        for (int32_t i = 0; i < maskCount; ++i)
            MemoryManager::Free(masks[i].bits);
        MemoryManager::Free(masks);
    }
    masks = nullptr;
    maskCount = 0;
    ownsMasks = 0;
}

void CSprite::FreeOwnedEntries()
{
    // The array of entry pointers is always the sprite's own; the entries only when it made them.
    if (ownsEntries && frames) {
        for (int32_t i = 0; i < ownedEntryCount && i < framesLength; ++i) {
            // The entry is unregistered while its memory is still valid, then freed.
            GR_TPE_Unregister(frames[i]);
            MemoryManager::Free(frames[i]);
        }
    }
    MemoryManager::Free(frames);
    frames = nullptr;
    framesLength = 0;
    ownsEntries = 0;
}

void CSprite::ReleaseTextures()
{
    for (int32_t i = 0; i < textureCount; ++i) {
        if (textures[i] >= 0) {
            GR_Texture_Unload(textures[i]);
            // The -1 marks the slot as released, so a repeated call cannot unload the same texture
            // twice.
            textures[i] = -1;
        }
    }
}

// The proxy is made on the first non-null object and reused when one object replaces another.
// Passing null detaches it, and a later object gets a new one.
void CSprite::SetNineSlice(CNineSliceData* object)
{
    nineSlice = object;
    if (object) {
        if (!gcProxy)
            gcProxy = new Sprite_GCProxy(this);
        GC_WriteBarrier(gcProxy, object);
        return;
    }
    if (gcProxy) {
        gcProxy->Release();
        gcProxy = nullptr;
    }
}

void CSprite::Clear()
{
    FreeSWFData();
    FreeSVGData();
    if (skeleton && Sprite_SkeletonHooks().free)
        Sprite_SkeletonHooks().free(skeleton);
    skeleton = nullptr;
    FreeOwnedEntries();
    for (int32_t i = 0; i < bitmapCount; ++i)
        delete bitmaps[i];
    if (sequence)
        ObjectContainer_Remove(sequence);
    SetNineSlice(nullptr);
    // This reads textures and textureCount, so it has to run before the array is freed and the
    // count zeroed.
    ReleaseTextures();
    MemoryManager::Free(bitmaps);
    MemoryManager::Free(textures);
    FreeGeneratedMasks();
    bitmaps = nullptr;
    bitmapCount = 0;
    textures = nullptr;
    textureCount = 0;
    numFrames = 0;
    sequence = nullptr;
    name = nullptr;
    index = 0;
    kind = SPRITE_BITMAP;
    bboxMode = BBOX_AUTOMATIC;
    bbox = {0, 0, 0, 0};
    width = height = 1;
    xoffset = yoffset = 0;
    collisionKind = COLLISION_PRECISE;
    transparent = 1;
    smooth = 0;
    preload = 1;
}

// Takes the distance from the origin to the farthest corner, rounded up. A 64 by 32 sprite with
// its origin at 0, 0 gives sqrt(5120), about 71.6, so 72. Squaring drops the sign, so an origin
// outside the sprite works too.
void CSprite::ComputeCullRadius()
{
    const double dx[2] = {double(xoffset), double(width) - double(xoffset)};
    const double dy[2] = {double(yoffset), double(height) - double(yoffset)};
    int32_t radius = 0;
    for (double x : dx) {
        for (double y : dy)
            radius = std::max(radius, Sprite_ToInt(std::ceil(std::sqrt(x * x + y * y))));
    }
    cullRadius = radius;
}

int32_t Sprite_ToInt(double value)
{
    // Clamping in 64 bits saturates large values instead of wrapping them: 3e9 becomes 2147483647.
    return int32_t(std::clamp<int64_t>(Math_TruncateToInt64(value), INT32_MIN, INT32_MAX));
}

// Floors, then wraps into 0 to numFrames - 1. With 4 frames, 5.7 gives 1, and -0.5 floors to -1
// and wraps to 3.
int32_t CSprite::FrameOf(float image) const
{
    if (numFrames <= 0 || !std::isfinite(image))
        return 0;
    double frame = std::fmod(std::floor(double(image)), double(numFrames));
    // fmod keeps the sign of the dividend, so a negative image leaves a negative remainder.
    if (frame < 0)
        frame += numFrames;
    return Sprite_ToInt(frame);
}

TexturePageEntry* CSprite::FrameEntry(int32_t frame) const
{
    return frames && frame >= 0 && frame < framesLength ? frames[frame] : nullptr;
}

int32_t CSprite::FramePage(int32_t frame) const
{
    // When the sprite has an entry array, textures is not consulted, even if the entry is null.
    if (frames) {
        const TexturePageEntry* entry = FrameEntry(frame);
        return entry ? entry->page : -1;
    }
    return textures && frame >= 0 && frame < textureCount ? textures[frame] : -1;
}

// The result is either a real entry pointer or a page number cast to a pointer, with -1 for none.
// Callers must know which before dereferencing it.
const void* CSprite::GetTPE(int32_t frame) const
{
    const void* none = reinterpret_cast<const void*>(intptr_t(-1));
    if (IsVector() || numFrames <= 0)
        return none;
    // Unlike FrameEntry and FramePage, which reject an index out of range, this wraps it: -1 means
    // the last frame.
    frame %= numFrames;
    if (frame < 0)
        frame += numFrames;
    if (frames) {
        const TexturePageEntry* entry = FrameEntry(frame);
        return entry ? entry : none;
    }
    return reinterpret_cast<const void*>(intptr_t(FramePage(frame)));
}

bool CSprite::NineSliceEnabled() const
{
    return nineSlice && nineSlice->enabled;
}
