// Asynchronous image loads: each way a request can end posts exactly one image event (subtype 60) with its file
// name, sprite, HTTP status and status; the request is then destroyed by the manager.
#include "TextureFixtures.h"

#include "ImageEvents.h"

#include "assets/ImageLoadRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives image load requests through the texture load manager without any download: a test hands
// over a request, lets one update put it into the waiting state, then writes the outcome into it
// by hand. Further updates let the manager finish and destroy the request, and
// Async_ProcessRequests delivers what was posted into g_imageEvents, where the test reads it.
// Textures, async hooks and sprite hooks are global, so the fixture resets them around each test.
class ImageLoadRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTextures();
        ListenForImageEvents();
    }
    void TearDown() override
    {
        Async_FreeAll();
        Async_SetHooks(AsyncHooks{});
        ImageLoadRequest_SetSpriteHooks({});
        ResetTextures();
    }

    // Frames until the manager destroyed every image request, then the events delivered.
    void RunToTheEnd()
    {
        // The limit of 20 frames turns a request that never ends into a failed expectation instead
        // of a hang.
        for (int frame = 0; frame < 20 && TextureLoadManager_Get()->ImageRequestCount() > 0; ++frame)
            TextureLoadManager_Update();
        EXPECT_EQ(TextureLoadManager_Get()->ImageRequestCount(), 0);
        // Posted events reach g_imageEvents through this call, so a test must look at the list
        // after it.
        Async_ProcessRequests();
    }
};

bool Yes(int32_t)
{
    return true;
}

bool No(int32_t)
{
    return false;
}

TEST_F(ImageLoadRequestTest, EveryEndPostsOneEventWithItsStatus)
{
    const struct {
        const char* name;
        int32_t state;          // as the sprites' and skeletons' completions leave it
        bool spriteDeleted;
        bool (*spriteExists)(int32_t);
        bool built;
        int32_t httpStatus;
        double status;
    } cases[] = {
        {"decoded and built", IMAGELOAD_DECODED, false, Yes, true, 200, 0},
        {"the sprite deleted meanwhile", IMAGELOAD_DECODED, true, Yes, true, 200, -2},
        {"the sprite no longer in the table", IMAGELOAD_DECODED, false, No, true, 200, -3},
        {"a skeleton without the skeletons' subsystem", IMAGELOAD_READ_ATLAS, false, Yes, true, 200, -3},
        {"a download answered 404", IMAGELOAD_READ_FAILED, false, Yes, true, 404, -4},
        {"an image of no known kind", IMAGELOAD_UNDECODABLE, false, Yes, true, 200, -5},
        {"a sprite that could not be built", IMAGELOAD_DECODED, false, Yes, false, 200, -6},
    };
    for (const auto& c : cases) {
        g_imageEvents.clear();
        ImageLoadSpriteHooks hooks;
        hooks.exists = c.spriteExists;
        // Neither lambda captures, so both convert to the same function pointer type, which the
        // conditional needs to have one result type.
        hooks.finish = c.built ? [](ImageLoadRequest*) { return true; } : [](ImageLoadRequest*) { return false; };
        ImageLoadRequest_SetSpriteHooks(hooks);
        auto* request = new ImageLoadRequest("http://example.test/pic.png", 4, 2, 0, 0, 0);
        TextureLoadManager_Get()->ProcessRequest(request, true);
        EXPECT_EQ(TextureLoadManager_Get()->FindRequest(request->id), request) << c.name;
        TextureLoadManager_Update();
        // The outcome is written after this point, once the manager has taken the request to its
        // waiting state.
        EXPECT_EQ(request->state.load(), IMAGELOAD_WAITING) << c.name;
        if (c.spriteDeleted)
            TextureLoadManager_Get()->CancelSpriteLoads(4);
        // The state is stored last: it is what the manager acts on, and the HTTP status must
        // already be in place by then.
        request->httpStatus = c.httpStatus;
        request->state = c.state;
        RunToTheEnd();
        // An ASSERT, since the next line indexes the first event.
        ASSERT_EQ(g_imageEvents.size(), 1u) << c.name;
        const ImageEvent& event = g_imageEvents[0];
        EXPECT_EQ(event.subtype, ASYNC_IMAGE_LOADED) << c.name;
        EXPECT_EQ(event.filename, "http://example.test/pic.png") << c.name;
        EXPECT_EQ(event.id, 4) << c.name;
        EXPECT_EQ(event.httpStatus, c.httpStatus) << c.name;
        EXPECT_EQ(event.status, c.status) << c.name;
    }
}

TEST_F(ImageLoadRequestTest, IdsFollowOneAnotherAndAWaitingRequestPostsNothing)
{
    auto* first = new ImageLoadRequest("a.png", 1, 0, 0, 0, 0);
    auto* second = new ImageLoadRequest("b.png", 2, -3, 0, 0, 0);
    EXPECT_EQ(second->id, first->id + 1);
    // The negative count of -3 given to the constructor is kept as 0.
    EXPECT_EQ(second->frameCount, 0);
    TextureLoadManager_Get()->ProcessRequest(first, true);
    TextureLoadManager_Get()->ProcessRequest(second, true);
    // No state is set here, so both requests must still be there after five frames; the queue is
    // processed before the check so that a wrongly posted event would show.
    for (int frame = 0; frame < 5; ++frame)
        TextureLoadManager_Update();
    Async_ProcessRequests();
    EXPECT_TRUE(g_imageEvents.empty());
    EXPECT_EQ(TextureLoadManager_Get()->ImageRequestCount(), 2);
}

} // namespace
