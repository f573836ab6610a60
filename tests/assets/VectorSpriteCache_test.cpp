// The vector shape cache over a fake vertex-buffer layer: its settings as the built-ins read and write them, the
// fringe-width tolerance, one entry per colour, eviction and trimming that spare items drawn in the last three frames,
// and the limit that turns caching off.
#include "VectorFixtures.h"

#include "assets/VectorSpriteCache.h"
#include "render/Graphics_Builtins.h"
#include "script/Code_Function.h"
#include "support/BuiltinCaller.h"

#include <gtest/gtest.h>

namespace vectorspritecache_test {

struct FakeBuffers {
    int created = 0, drawn = 0, released = 0;
    int64_t frame = 0;
};
FakeBuffers g_fake;

GPUVertexBuffer* FakeCreate(uint32_t format, int32_t vertexCount, const void*, uint32_t)
{
    ++g_fake.created;
    auto* buffer = new GPUVertexBuffer{};
    buffer->format = format;
    buffer->size = uint32_t(vertexCount) * format;
    return buffer;
}

bool FakeValid(const GPUVertexBuffer* buffer)
{
    return buffer != nullptr;
}

void FakeDraw(GPUVertexBuffer*, int32_t, uint32_t, GPUTexture*)
{
    ++g_fake.drawn;
}

void FakeRelease(GPUVertexBuffer* buffer)
{
    ++g_fake.released;
    delete buffer;
}

int64_t FakeFrame()
{
    return g_fake.frame;
}

class VectorCacheTest : public SpriteTest, public BuiltinCaller {
protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        VectorSpriteCache_Reset();
        g_fake = {};
        VectorCache_SetLayer({FakeCreate, FakeValid, FakeDraw, FakeRelease, FakeFrame});
        Function_Free();
        VectorSpriteCache_RegisterBuiltins();
        Graphics_RegisterBuiltins();
        Graphics_ForgetProvidedHandlers();
        m_sprite = VectorSprite(datafile::WriteVectorShapes(OneShapeBlock(ShapeOf({SquareSubshape(0, 0, 8)}))));
        ASSERT_NE(m_sprite, nullptr);
        m_shape = &m_sprite->swfItems[0].shape;
    }
    void TearDown() override
    {
        SpriteTest::TearDown();
        VectorSpriteCache_Reset();
        VectorCache_SetLayer(VectorCache_DefaultLayer());
        Function_Free();
    }

    // A getter's result as a number, whatever its kind.
    double Get(const char* name)
    {
        Call(name, {});
        return RValue_ToReal(&LastResult());
    }

    // One draw of the square: the buffers made so far.
    int Draw(float width, bool fringe = true, uint32_t colour = 0xFFFFFFFF)
    {
        VectorRenderCall call = PlainCall(m_sprite, m_shape);
        call.fringe = fringe;
        call.fringeWidth = width;
        call.colour = colour;
        VectorShape_Render(call);
        return g_fake.created;
    }

    CSprite* m_sprite = nullptr;
    const VectorShape* m_shape = nullptr;
};

// One square with its fringe: 30 vertices of 16 bytes, and 72 bytes for the item.
constexpr int32_t kItemBytes = 30 * 16 + 72;

TEST_F(VectorCacheTest, TheBuiltinsReadAndWriteTheSettings)
{
    EXPECT_EQ(Get("vector_sprite_cache_get_limit"), 33554432);
    EXPECT_EQ(LastResult().Kind(), VALUE_INT32);
    EXPECT_EQ(Get("vector_sprite_cache_get_prune_fraction"), double(0.01f));
    EXPECT_EQ(Get("vector_sprite_cache_get_prune_age"), 1800);
    Get("vector_sprite_cache_get_oldest_entry_age");
    EXPECT_EQ(LastResult().Kind(), VALUE_INT64);
    EXPECT_EQ(LastResult().v64, -1);
    const struct {
        double given, stored;
    } fractions[] = {{2, 1}, {-1, 0}, {0.25, 0.25}};
    for (const auto& f : fractions) {
        Call("vector_sprite_cache_prune_fraction", {f.given});
        EXPECT_EQ(Get("vector_sprite_cache_get_prune_fraction"), f.stored) << f.given;
    }
    Call("vector_sprite_cache_prune_age", {60});
    EXPECT_EQ(Get("vector_sprite_cache_get_prune_age"), 60);

    Draw(1);
    EXPECT_EQ(Get("vector_sprite_cache_get_used"), kItemBytes);
    EXPECT_EQ(Get("vector_sprite_cache_get_max_used"), kItemBytes);
    g_fake.frame = 5;
    Get("vector_sprite_cache_get_oldest_entry_age");
    EXPECT_EQ(LastResult().v64, 5);
    // The same limit keeps max used; another resets it.
    Call("vector_sprite_cache_limit", {33554432});
    EXPECT_EQ(Get("vector_sprite_cache_get_max_used"), kItemBytes);
    Call("vector_sprite_cache_limit", {33554431});
    EXPECT_EQ(Get("vector_sprite_cache_get_max_used"), 0);
}

TEST_F(VectorCacheTest, ABufferServesFringeWidthsFrom80To125PercentOfItsOwn)
{
    const struct {
        float width;
        int buffers;
    } draws[] = {{1.0f, 1}, {0.8f, 1}, {1.25f, 1}, {0.79f, 2}, {1.3f, 3}};
    for (const auto& d : draws)
        EXPECT_EQ(Draw(d.width), d.buffers) << d.width;
    EXPECT_EQ(g_fake.drawn, 5);
    EXPECT_EQ(GR_Batch_PendingCount(), 0); // every draw was a buffer draw
    // The same shape without its fringe is a buffer of its own (width 0).
    EXPECT_EQ(Draw(1, false), 4);
    EXPECT_EQ(Draw(1, false), 4);
}

TEST_F(VectorCacheTest, EveryNewAlphaMakesANewEntry)
{
    for (uint32_t alpha = 0; alpha < 4; ++alpha)
        EXPECT_EQ(Draw(1, true, 0x00FFFFFF | ((200 + alpha) << 24)), int(alpha + 1));
    EXPECT_EQ(Draw(1, true, 0xC9FFFFFF), 4);
}

TEST_F(VectorCacheTest, ItemsDrawnInTheLastThreeFramesAreNeverFreed)
{
    VectorSpriteCache_SetLimit(kItemBytes * 2);
    Draw(1, true, 0xFF0000FF);
    Draw(1, true, 0xFF00FF00);
    // A third colour at once finds no room: the two items are too young, so it is drawn straight into the batch.
    Draw(1, true, 0xFFFF0000);
    EXPECT_EQ(g_fake.created, 2);
    EXPECT_GT(GR_Batch_PendingCount(), 0);
    GR_Batch_Flush();
    g_fake.frame = 3;
    Draw(1, true, 0xFFFF0000);
    EXPECT_EQ(g_fake.created, 3);
    EXPECT_EQ(g_fake.released, 1);
    EXPECT_EQ(VectorSpriteCache_Stats().used, kItemBytes * 2);

    // Over the limit, the trim frees the old items only.
    VectorSpriteCache_SetPruneAge(1000000);
    g_fake.frame = 5;
    Draw(1, true, 0xFF00FF00);
    VectorSpriteCache_SetLimit(kItemBytes); // detaches what it cannot free yet
    EXPECT_EQ(VectorSpriteCache_Stats().itemCount, 2);
    VectorSpriteCache_Trim();
    EXPECT_EQ(VectorSpriteCache_Stats().itemCount, 2);
    // Four frames on, the oldest goes; the other is enough to fit the limit and stays found.
    g_fake.frame = 9;
    VectorSpriteCache_Trim();
    EXPECT_EQ(VectorSpriteCache_Stats().itemCount, 1);
    EXPECT_EQ(VectorSpriteCache_Stats().used, kItemBytes);
    EXPECT_EQ(Draw(1, true, 0xFF00FF00), 3);
}

TEST_F(VectorCacheTest, ALimitOfZeroTurnsCachingOffAndAFreedShapeLeavesItsItemsToAge)
{
    Draw(1);
    g_fake.frame = 10;
    Call("vector_sprite_cache_limit", {0});
    EXPECT_EQ(VectorSpriteCache_Stats().itemCount, 0);
    EXPECT_EQ(g_fake.released, 1);
    Draw(1);
    EXPECT_EQ(g_fake.created, 1);
    EXPECT_EQ(GR_Batch_PendingCount(), 30);
    GR_Batch_Flush();

    Call("vector_sprite_cache_limit", {1 << 20});
    Draw(1);
    EXPECT_EQ(VectorSpriteCache_Stats().itemCount, 1);
    Sprite_Delete(m_sprite->index);
    EXPECT_EQ(VectorSpriteCache_Stats().itemCount, 1);
    VectorSpriteCache_SetPruneAge(0);
    g_fake.frame = 20;
    VectorSpriteCache_Trim();
    EXPECT_EQ(VectorSpriteCache_Stats().itemCount, 0);
}

} // namespace vectorspritecache_test
