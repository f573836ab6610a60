/*
 * Advances an image load by one state per Step, handing the actual reading, decoding and sprite
 * building to installed hooks. Each outcome is first recorded as a state and posted as an event by
 * a following Step, after which the request moves to its end state. The success flag set on that
 * path decides what the destructor still frees.
 */
#include "assets/ImageLoadRequest.h"

#include "core/MemoryManager.h"
#include "data/Async_Requests.h"
#include "data/CDS_Map.h"

#include <climits>

namespace {

ImageLoadSpriteHooks g_sprites;
ImageLoadSkeletonHooks g_skeletons;
int32_t g_nextId = 0;

// The statuses the failure states post.
struct FailureRow {
    int32_t state;
    int32_t status;
};

// A state listed here is handled before the switch in Step, so a new failure state needs only a
// row.
const FailureRow kFailures[] = {
    {IMAGELOAD_NO_DATA, -3},
    {IMAGELOAD_READ_FAILED, -4},
    {IMAGELOAD_UNDECODABLE, -5},
    {IMAGELOAD_BUILD_FAILED, -6},
};

} // namespace

void ImageLoadRequest_SetSpriteHooks(const ImageLoadSpriteHooks& hooks)
{
    g_sprites = hooks;
}

void ImageLoadRequest_SetSkeletonHooks(const ImageLoadSkeletonHooks& hooks)
{
    g_skeletons = hooks;
}

ImageLoadRequest::ImageLoadRequest(const char* name, int32_t spriteIndex, int32_t frames, int32_t x, int32_t y,
                                   int32_t prefetchFlag)
    : id(g_nextId), sprite(spriteIndex), frameCount(frames > 0 ? frames : 0), xOrigin(x), yOrigin(y),
      prefetch(prefetchFlag), fileName(name ? MemoryManager::StrDup(name) : nullptr)
{
    // Wraps by hand because incrementing INT32_MAX would be signed overflow.
    g_nextId = g_nextId == INT32_MAX ? 0 : g_nextId + 1;
}

ImageLoadRequest::~ImageLoadRequest()
{
    MemoryManager::Free(fileName);
    MemoryManager::Free(pixels.load());
    // The hook runs on success too and is told which case it is. By now the file name and pixels
    // are freed, while data and frames are not yet.
    if (skeleton && g_skeletons.free)
        g_skeletons.free(this, succeeded);
    // After success the sprite has taken over data and frames, so freeing them here would free
    // them twice.
    if (succeeded)
        return;
    MemoryManager::Free(data.load());
    MemoryManager::Free(frames);
}

void ImageLoadRequest::Post(int32_t status)
{
    const int32_t map = DsMap_CreateFromPairs(4, "filename", 0.0, fileName ? fileName : "", "id", double(sprite),
                                              nullptr, "http_status", double(httpStatus.load()), nullptr, "status",
                                              double(status), nullptr);
    Async_PostMapEvent(map, ASYNC_IMAGE_LOADED);
}

void ImageLoadRequest::Step()
{
    // The state is read once, so a worker's store during this call is acted on by the next one.
    const int32_t now = state.load();
    // Failures come ahead of the deleted-sprite check: a failed read posts -4 even if the sprite
    // has gone meanwhile.
    for (const FailureRow& failure : kFailures) {
        if (failure.state == now) {
            Post(failure.status);
            state = IMAGELOAD_POSTED;
            return;
        }
    }
    const bool gone = spriteGone.load();
    switch (now) {
    case IMAGELOAD_QUEUED:
        state = IMAGELOAD_WAITING;
        break;
    case IMAGELOAD_READ_ATLAS:
        if (gone)
            state = IMAGELOAD_SPRITE_GONE;
        else if (skeleton && g_skeletons.readAtlasPages)
            g_skeletons.readAtlasPages(this);
        else
            state = IMAGELOAD_NO_DATA;
        break;
    case IMAGELOAD_DECODE_ATLAS:
        if (gone)
            state = IMAGELOAD_SPRITE_GONE;
        else if (skeleton && g_skeletons.decodeAtlasPages)
            g_skeletons.decodeAtlasPages(this);
        else
            state = IMAGELOAD_NO_DATA;
        break;
    case IMAGELOAD_DECODED:
        if (gone)
            state = IMAGELOAD_SPRITE_GONE;
        else if (g_sprites.exists && g_sprites.exists(sprite))
            state = g_sprites.finish && g_sprites.finish(this) ? IMAGELOAD_SUCCEEDED : IMAGELOAD_BUILD_FAILED;
        else
            state = IMAGELOAD_NO_DATA;
        break;
    case IMAGELOAD_SUCCEEDED:
        Post(0);
        // Must be set before the request is destroyed, as the destructor reads it to learn who
        // owns the data.
        succeeded = true;
        state = IMAGELOAD_END;
        break;
    case IMAGELOAD_SPRITE_GONE:
        Post(-2);
        state = IMAGELOAD_END;
        break;
    case IMAGELOAD_POSTED:
        state = IMAGELOAD_END;
        break;
    default: // waiting for a worker, or at the end
        break;
    }
}
