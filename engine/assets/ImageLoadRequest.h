// The asynchronous image load of sprite_add_ext: a request that the texture load manager keeps in its image list
// and advances one state per frame, ending with exactly one asynchronous event of subtype 60 whose map holds
// "filename" (the file name or URL), "id" (the sprite index), "http_status" and "status": 0 success, -2 the sprite
// was deleted meanwhile, -3 no data or no sprite any more, -4 the download or file read failed, -5 the image could
// not be decoded, -6 the sprite could not be built.
//
// States: 0 queued -> 1 waiting for the image (the sprites' completions move it on: 13 read failed, 14 undecodable,
// 6 decoded; a skeleton image to 2 once its text is read); 2 reads the atlas pages -> 3 waiting -> 4 decodes them
// -> 5 waiting -> 6 builds the sprite -> 7 (event 0) or 15; 8 posts -2; 12 to 15 post -3 to -6; 10 -> 11, the end,
// where Update destroys the request. Skeleton atlas pages stand on the skeletal-animation subsystem, which installs
// the atlas hooks below: without them a skeleton request has no skeleton data and ends with -3.
//
// Threads: the request is made and advanced on the main thread; the completions of file reads, downloads and
// decodes find it by id under "TextureLoadMutex" (TextureLoadManager::FindRequest) and store their results and the
// next state with atomic stores.
#pragma once

#include "render/GR_TexturePage.h"

#include <atomic>
#include <cstdint>

class ImageLoadRequest;

// What the request asks of the sprites and of the skeletons: a table for each, installed whole by its provider; a
// hook left null answers no.
struct ImageLoadSpriteHooks {
    bool (*exists)(int32_t sprite) = nullptr;
    // Builds the sprite from the request; true when the sprite took over its data.
    bool (*finish)(ImageLoadRequest* request) = nullptr;
};
void ImageLoadRequest_SetSpriteHooks(const ImageLoadSpriteHooks& hooks);

struct ImageLoadSkeletonHooks {
    // Skeleton images: their atlas pages read (state 2: 3, or 12, 13 and the like) and decoded (state 4: 5 or 14).
    void (*readAtlasPages)(ImageLoadRequest* request) = nullptr;
    void (*decodeAtlasPages)(ImageLoadRequest* request) = nullptr;
    // Frees the skeleton data and atlas pages a request still owns.
    void (*free)(ImageLoadRequest* request, bool succeeded) = nullptr;
};
void ImageLoadRequest_SetSkeletonHooks(const ImageLoadSkeletonHooks& hooks);

enum ImageLoadState : int32_t {
    IMAGELOAD_QUEUED = 0,
    IMAGELOAD_WAITING = 1,
    IMAGELOAD_READ_ATLAS = 2,
    IMAGELOAD_READING_ATLAS = 3,
    IMAGELOAD_DECODE_ATLAS = 4,
    IMAGELOAD_DECODING_ATLAS = 5,
    IMAGELOAD_DECODED = 6,
    IMAGELOAD_SUCCEEDED = 7,
    IMAGELOAD_SPRITE_GONE = 8,
    IMAGELOAD_POSTED = 10,
    IMAGELOAD_END = 11,
    IMAGELOAD_NO_DATA = 12,
    IMAGELOAD_READ_FAILED = 13,
    IMAGELOAD_UNDECODABLE = 14,
    IMAGELOAD_BUILD_FAILED = 15,
};

class ImageLoadRequest {
public:
    // State 0, HTTP status 200, the next id (its own counter from 0, back to 0 after the largest value).
    ImageLoadRequest(const char* fileName, int32_t sprite, int32_t frameCount, int32_t xOrigin, int32_t yOrigin,
                     int32_t prefetch);
    // Frees the file name and decoded pixels, and unless the request succeeded its data and frame entries.
    ~ImageLoadRequest();
    ImageLoadRequest(const ImageLoadRequest&) = delete;
    ImageLoadRequest& operator=(const ImageLoadRequest&) = delete;

    // One state (TextureLoadManager::ProcessRequest runs it under the manager's lock).
    void Step();

    int32_t id;
    int32_t sprite;
    int32_t frameCount;
    int32_t xOrigin, yOrigin;
    int32_t prefetch;
    char* fileName = nullptr;
    std::atomic<uint8_t*> data{nullptr};
    std::atomic<uint32_t> dataLength{0};
    std::atomic<uint8_t*> pixels{nullptr};
    std::atomic<int32_t> width{0}, height{0};
    std::atomic<int32_t> httpStatus{200};
    TexturePageEntry* frames = nullptr; // one per frame, built by the sprites' decode completion
    float bounds[4] = {};               // left, right, top, bottom of one frame
    void* skeleton = nullptr;           // skeleton sprite data and its atlas pages, the skeletons' own
    std::atomic<int32_t> pending{0};    // atlas page reads not yet finished
    std::atomic<int32_t> state{IMAGELOAD_QUEUED};
    std::atomic<bool> spriteGone{false};
    bool succeeded = false;
    ImageLoadRequest* next = nullptr;
    ImageLoadRequest* previous = nullptr;

private:
    // The event of subtype 60 with the status.
    void Post(int32_t status);
};
