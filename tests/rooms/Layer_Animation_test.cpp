// The per-step layer animation: scrolling, background and sprite frames by their speed types with one wrap per step,
// tilemap frames by their tile set's frame time, and the deactivated instance that ends a room layer's walk.
#include "rooms/Layer_Animation.h"

#include "DrawGame.h"

#include "assets/Assets_Startup.h"
#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "datafile/Chunk_BGND.h"
#include "datafile/Chunk_STRG.h"
#include "rooms/CBackground.h"
#include "rooms/Room_Hooks.h"
#include "support/ChunkFixture.h"

#include <gtest/gtest.h>

namespace {

// Read by the frame rate hook each time it is called, so a test can change the game speed between
// two steps.
double g_fps = 60;

class LayerAnimation : public DrawGameTest {
protected:
    void SetUp() override
    {
        DrawGameTest::SetUp();
        Load({ObjectNamed("obj")});
        RoomShellHooks hooks;
        hooks.framesPerSecond = [] { return g_fps; };
        Room_SetShellHooks(hooks);
        g_fps = 60;
        m_layer = Layer_Create(&m_room, 0, "world", LAYER_SPACE_ROOM);
    }
    // The sprites go after the base tear-down, which frees the layers whose elements refer to them
    // by index. The tile sets are reset while m_file still holds the bytes they were loaded from.
    void TearDown() override
    {
        Room_SetShellHooks({});
        Background_Reset();
        DrawGameTest::TearDown();
        Sprite_FreeAll();
    }

    // A sprite of that many frames (no images: only its count and speed are read).
    static int32_t Sprite(int32_t frames, float speed = 30, int32_t speedType = 0)
    {
        // Speed type 0 counts frames per second and is divided by the game speed; type 1 counts
        // frames per game step.
        const int32_t index = Sprite_Create(nullptr);
        CSprite* s = Sprite_Data(index);
        s->numFrames = frames;
        s->playbackSpeed = speed;
        s->playbackSpeedType = speedType;
        return index;
    }

    // The kind must be the one that belongs to E, because the pool returns a base pointer that is
    // cast unchecked. Once inserted, the element belongs to the layer and is freed with it.
    template <typename E>
    E* Add(uint32_t kind, bool append = false)
    {
        auto* e = static_cast<E*>(LayerElementPool_New(kind));
        e->id = Layer_NextElementId();
        m_room.InsertElement(m_layer, e, append);
        return e;
    }

    // Returns the data and not the element, since the animation works on the frame index kept
    // there.
    CLayerBackgroundData* Background(int32_t sprite, int32_t speedType, float speed, float index)
    {
        auto* e = Add<CLayerBackgroundElement>(ELEMENT_BACKGROUND);
        e->data = new CLayerBackgroundData{};
        *e->data = CLayerBackgroundData{};
        e->data->sprite_index = sprite;
        e->data->speed_type = speedType;
        e->data->image_speed = speed;
        e->data->image_index = index;
        return e->data;
    }

    CLayer* m_layer = nullptr;
    std::vector<uint8_t> m_file;
};

TEST_F(LayerAnimation, LayersScrollWithoutLimit)
{
    m_layer->hspeed = 0.5f;
    m_layer->vspeed = -2;
    for (int i = 0; i < 5; ++i)
        m_room.UpdateLayerAnimation();
    // Five steps of 0.5 and of -2 simply add up; nothing brings the offsets back into a range.
    EXPECT_EQ(m_layer->xoffset, 2.5f);
    EXPECT_EQ(m_layer->yoffset, -10);
}

TEST_F(LayerAnimation, BackgroundFramesAdvanceByTheirSpeedTypeAndWrapOncePerStep)
{
    const int32_t four = Sprite(4);
    struct Case {
        int32_t speedType;
        float speed, index, after;
    };
    const Case cases[] = {
        {1, 0.25f, 3.9f, 3.9f + 0.25f - 4}, // past the end: lowered once
        {1, -1, 0.5f, 3.5f},                // below 0: raised once
        {0, 1, 0, 1.0f / 60},               // frames per second at 60
        {1, 0, 13, 9},                      // one wrap per step, not a remainder
    };
    for (const Case& c : cases) {
        CLayerBackgroundData* d = Background(four, c.speedType, c.speed, c.index);
        m_room.UpdateLayerAnimation();
        EXPECT_FLOAT_EQ(d->image_index, c.after) << c.speedType << " " << c.speed << " " << c.index;
        // Removes the element just added, so the next case again starts with an empty layer.
        Layer_DeleteElement(&m_room, m_layer->firstElement->id, false, false, true);
    }
}

TEST_F(LayerAnimation, SpriteFramesFollowTheSpritesOwnSpeedAndAMissingSpriteStays)
{
    auto* perSecond = Add<CLayerSpriteElement>(ELEMENT_SPRITE);
    // 30 frames per second at a game speed of 60 is half a frame per step. Had the element's speed
    // type 1 been used, it would have moved 30 frames.
    perSecond->sprite_index = Sprite(4, 30, 0);
    perSecond->speed_type = 1; // the element's own speed type is not read
    auto* perFrame = Add<CLayerSpriteElement>(ELEMENT_SPRITE);
    // The sprite's 3 frames per step times the element's 0.5 gives 1.5, so 3 becomes 4.5 and wraps
    // to 0.5.
    perFrame->sprite_index = Sprite(4, 3, 1);
    perFrame->image_speed = 0.5f;
    perFrame->image_index = 3;
    auto* missing = Add<CLayerSpriteElement>(ELEMENT_SPRITE);
    missing->sprite_index = 42;
    missing->image_index = 7;
    m_room.UpdateLayerAnimation();
    EXPECT_FLOAT_EQ(perSecond->image_index, 0.5f);
    EXPECT_FLOAT_EQ(perFrame->image_index, 0.5f);
    EXPECT_EQ(missing->image_index, 7);
    // The game speed is a divisor for sprites timed per second, so 0 needs a case of its own.
    g_fps = 0;
    m_room.UpdateLayerAnimation();
    EXPECT_FLOAT_EQ(perSecond->image_index, 0.5f) << "a game speed of 0 advances nothing";
    EXPECT_EQ(Sprite_GetFrameCount(42), 0);
}

TEST_F(LayerAnimation, TilemapFramesFollowTheirTileSetsFrameTime)
{
    // A frame time of 250000 microseconds makes 4 frames per second, or 4 / 60 of a frame per
    // step. The frame list needs framesPerTile * tileCount entries, here 4.
    datafile::BackgroundRecord animated;
    animated.name = "ts";
    animated.framesPerTile = 4;
    animated.tileCount = 1;
    animated.frames = {0, 0, 0, 0};
    animated.frameLength = 250000;
    datafile::BackgroundRecord still = animated;
    still.framesPerTile = 0;
    still.frames.clear();
    datafile::BackgroundRecord untimed = animated;
    untimed.frameLength = 0;
    datafile::Writer w;
    datafile::WriteBGND(w, {animated, still, untimed});
    datafile::WriteSTRG(w);
    // Held in the fixture and not in a local, so the bytes last until the tile sets are reset in
    // TearDown.
    m_file = w.Finish();
    ASSERT_TRUE(Background_LoadChunk(ChunkOf(m_file, "BGND")));
    CLayerTilemapElement* maps[3];
    for (int32_t i = 0; i < 3; ++i) {
        maps[i] = Add<CLayerTilemapElement>(ELEMENT_TILEMAP);
        // Tile sets are numbered in the order they were written: 0 animated, 1 without frames, 2
        // without a frame time.
        maps[i]->tileset_index = i;
        maps[i]->frame = 0.5f;
    }
    m_room.UpdateLayerAnimation();
    EXPECT_FLOAT_EQ(maps[0]->frame, 0.5f + 4.0f / 60);
    for (int i = 0; i < 60; ++i)
        m_room.UpdateLayerAnimation();
    EXPECT_LT(maps[0]->frame, 4);
    // One step before the loop and 60 in it make 61: 0.5 + 4.0667 = 4.5667, which wraps once to
    // 0.5667.
    EXPECT_NEAR(maps[0]->frame, 0.5f + 4.0f * 61 / 60 - 4, 1e-4);
    EXPECT_EQ(maps[1]->frame, 0.5f) << "no frames per tile";
    EXPECT_EQ(maps[2]->frame, 0.5f) << "a frame time of 0 is left alone";
}

TEST_F(LayerAnimation, ADeactivatedInstanceStopsTheRestOfARoomLayerOnly)
{
    auto* instance = new CInstance(0, 0, 100001, 0, true);
    instance->m_Instflags |= INSTANCE_DEACTIVATED;
    m_room.AddInstance(instance);
    // The same three elements are walked in both spaces. In room space the walk ends at the
    // deactivated instance, so the sprite behind it stays at 0; in view space it goes on and
    // reaches 1.
    for (int32_t space : {LAYER_SPACE_ROOM, LAYER_SPACE_VIEW}) {
        m_layer->space = space;
        auto* before = Add<CLayerSpriteElement>(ELEMENT_SPRITE, true);
        auto* element = Add<CLayerInstanceElement>(ELEMENT_INSTANCE, true);
        element->instance = instance;
        auto* after = Add<CLayerSpriteElement>(ELEMENT_SPRITE, true);
        before->sprite_index = after->sprite_index = Sprite(8, 1, 1);
        // The outcome depends on the order of the elements, so it is confirmed before the step.
        ASSERT_EQ(m_layer->firstElement, before);
        ASSERT_EQ(before->next, element);
        m_room.UpdateLayerAnimation();
        EXPECT_EQ(before->image_index, 1) << space;
        EXPECT_EQ(after->image_index, space == LAYER_SPACE_ROOM ? 0 : 1) << space;
        // The instance belongs to the room and is used again in the second pass, so the element
        // lets go of it before it is deleted.
        element->instance = nullptr;
        for (CLayerElement* e : {static_cast<CLayerElement*>(after), static_cast<CLayerElement*>(element),
                                 static_cast<CLayerElement*>(before)})
            Layer_DeleteElement(&m_room, e->id, false, false, true);
    }
}

} // namespace
