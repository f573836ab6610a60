/*
 * Writes a room into a buffer, reads it back into a second room and checks which parts survive,
 * which are changed on the way and which are dropped. The fixture's m_room is the source and
 * m_loaded the target; the buffer has to be rewound between writing and reading, because both work
 * from its current position. A loaded room's instances stay out of the global id table, so source
 * and copy can exist side by side with the same ids. Other tests refuse data that is cut short and
 * rooms that use physics, and put a loaded room into the running slots.
 */
#include "rooms/Room_Save.h"

#include "core/ScriptRef.h"
#include "data/IBuffer.h"
#include "rooms/CLayer.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Layer_Pools.h"
#include "rooms/Room_Assets.h"
#include "support/RoomTest.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using enum testroom::ObjectIndex;

class SavedRooms : public RoomTest {
protected:
    void TearDown() override
    {
        // The loaded room gives up its contents before the base class takes down the setup they
        // were made under.
        m_loaded.Reset();
        RoomTest::TearDown();
    }

    // The elements of each kind on the loaded room's layer.
    std::map<uint32_t, int32_t> KindsOn(int32_t layerId)
    {
        // Counting by kind leaves the order of the elements out of the comparison. A layer that is
        // not found gives an empty map, which then fails the comparison instead of crashing.
        std::map<uint32_t, int32_t> kinds;
        CLayer* layer = Layer_FindById(&m_loaded, layerId);
        for (CLayerElement* e = layer ? layer->firstElement : nullptr; e; e = e->next)
            ++kinds[e->type];
        return kinds;
    }

    CRoom m_loaded{"rm_loaded"};
};

// Each field is set to a value that shows what saving does to it: a fraction that gets cut, a
// method with no number to stand for it, a frame position that must not come back.
TEST_F(SavedRooms, ARoomComesBackWithTruncatedViewsScriptNumbersAndOnlyTheSavedElementKinds)
{
    m_room.m_caption = "Harbour";
    m_room.m_views[1].xview = 10.75f;
    m_room.m_views[1].cameraId = 4;
    CLayer* layer = Layer_Create(&m_room, 100, "Things", LAYER_SPACE_ROOM);
    RValue method;
    RValue_InitObject(&method, new CScriptRef());
    ASSERT_TRUE(layer->SetBeginScript(&method));
    RValue undefined;
    RValue_InitUndefined(&undefined);
    layer->SetEffect(&undefined);
    auto* background = static_cast<CLayerBackgroundElement*>(LayerElementPool_New(ELEMENT_BACKGROUND));
    background->data = new CLayerBackgroundData{};
    background->data->blendAlpha = 0.5f;
    auto* tilemap = static_cast<CLayerTilemapElement*>(LayerElementPool_New(ELEMENT_TILEMAP));
    // The map has a height but no width, so it has no cells to write; the mask must still come
    // back.
    tilemap->height = 3;
    tilemap->data_mask = 5;
    auto* sprite = static_cast<CLayerSpriteElement*>(LayerElementPool_NewSprite());
    // A value other than 0 is needed here, or the later check for 0 would prove nothing.
    sprite->image_index = 3;
    sprite->x = 12;
    CLayerElement* elements[] = {background, tilemap, sprite, LayerElementPool_New(ELEMENT_TILE),
                                 LayerElementPool_NewSequence()};
    for (CLayerElement* e : elements)
        Layer_AddElement(&m_room, layer, e, false);
    // Creating the instance also puts an element for it on the layer, the sixth after the five
    // added by hand.
    CInstance* onLayer = m_room.CreateInstanceOnLayer(0, 0, layer, OBJ_PLAYER);
    // This instance is marked as deactivated, and ProcessActivation then lets the room act on the
    // mark before saving, so both lists have one instance to write.
    NewInstance(100002, OBJ_ENEMY)->SetDeactivated(true);
    m_room.ProcessActivation();
    ASSERT_EQ(layer->elementCount, 6) << "five elements and the instance's";

    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    ASSERT_TRUE(m_room.Serialise(&buffer));
    // The end position is kept before rewinding. Comparing it with the reader's end shows up a
    // field that is written and read at different sizes, even where the values happen to match.
    int32_t written = buffer.m_position;
    buffer.Seek(BUFFER_SEEK_START, 0);
    ASSERT_TRUE(m_loaded.Deserialise(&buffer));
    EXPECT_EQ(buffer.m_position, written) << "the reader takes exactly what the writer wrote";

    EXPECT_EQ(m_loaded.m_caption, "Harbour");
    EXPECT_EQ(m_loaded.m_views[1].xview, 10) << "a view at 10.75 comes back at 10";
    EXPECT_EQ(m_loaded.m_views[1].cameraId, 4);
    CLayer* back = Layer_FindById(&m_loaded, layer->id);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(RValue_ToReal(&back->beginScript), -1) << "a method comes back as -1";
    EXPECT_EQ(RValue_ToReal(&back->effect), -1) << "an undefined effect comes back as -1";
    EXPECT_EQ(KindsOn(layer->id), (std::map<uint32_t, int32_t>{
                                      {ELEMENT_BACKGROUND, 1}, {ELEMENT_SPRITE, 1}, {ELEMENT_TILEMAP, 1}, {ELEMENT_TILE, 1}}))
        << "neither the instance nor the sequence element is saved";
    // Elements are told apart by type, so the checks do not depend on the order in which they were
    // read back.
    for (CLayerElement* e = back->firstElement; e; e = e->next) {
        if (e->type == ELEMENT_SPRITE) {
            EXPECT_EQ(static_cast<CLayerSpriteElement*>(e)->image_index, 0) << "the frame position is not saved";
            EXPECT_EQ(static_cast<CLayerSpriteElement*>(e)->x, 12);
        }
        if (e->type == ELEMENT_TILEMAP) {
            EXPECT_EQ(static_cast<CLayerTilemapElement*>(e)->data_mask, 5u) << "a tilemap of width 0 keeps its mask";
        }
        if (e->type == ELEMENT_BACKGROUND) {
            EXPECT_EQ(static_cast<CLayerBackgroundElement*>(e)->data->blendAlpha, 0.5f);
        }
    }

    ASSERT_EQ(m_loaded.m_Active.m_count, 1);
    ASSERT_EQ(m_loaded.m_Deactive.m_count, 1);
    CInstance* loaded = m_loaded.m_Active.m_pFirst;
    EXPECT_EQ(loaded->m_id, onLayer->m_id);
    EXPECT_EQ(loaded->m_layerId, layer->id);
    EXPECT_EQ(loaded->m_pListedIn, nullptr) << "out of its object's lists until the room is entered";
    // The loaded instance has the same id as the live one, so the lookup must still find the
    // original.
    EXPECT_EQ(Instance_FindById(onLayer->m_id), onLayer) << "out of the id table too";
    EXPECT_TRUE(m_loaded.m_Deactive.m_pFirst->m_Instflags & INSTANCE_IN_DEACTIVATED_LIST);
}

// One cut drops only the last byte and the other keeps just the first 57 (4 + 1 + 12 + 40), so the
// reader runs out both at the very end and early on.
TEST_F(SavedRooms, ARoomCutShortIsRefusedAndARoomWithPhysicsWritesNothing)
{
    NewInstance(100001, OBJ_PLAYER);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    ASSERT_TRUE(m_room.Serialise(&buffer));
    for (int32_t cut : {buffer.m_position - 1, 4 + 1 + 12 + 40})
    {
        Buffer_Standard shorter(buffer.m_data, cut, BUFFER_FIXED, 1, false);
        EXPECT_FALSE(m_loaded.Deserialise(&shorter)) << cut;
        // A refused load may have filled part of the room, so it is emptied before the next try.
        m_loaded.Reset();
    }

    m_room.m_physicsWorld = 1;
    Buffer_Standard refused(16, BUFFER_GROW, 1);
    EXPECT_EQ(ScriptErrorOf([&] { m_room.Serialise(&refused); }), "ERROR: game_save unavailable for rooms using physics");
    // Position 0 shows that the refusal comes before the first byte, leaving no half-written room
    // in the buffer.
    EXPECT_EQ(refused.m_position, 0);
    m_room.m_physicsWorld = 0;
}

// The saved layer's id is set 5000 above the next free one. Once the room is running, the counter
// must have moved past it, or a new layer could later get the same id.
TEST(LoadedRooms, TakeTheRunningSlotsAndNewLayersTakeIdsAboveTheirs)
{
    auto* loaded = new CRoom("rm_loaded");
    CLayer* layer = Layer_Create(loaded, 0, "Saved", LAYER_SPACE_ROOM);
    layer->id = Layer_NextLayerId() + 5000;
    // Slot 0 is left null, and the count still takes it in. The running slots own the room from
    // here on: Room_FreeAllRunning releases it, and the test does not delete it.
    Room_ReplaceRunning({nullptr, loaded});
    EXPECT_EQ(Room_GetRunningCount(), 2);
    EXPECT_EQ(Room_GetRunning(1), loaded);
    EXPECT_GT(Layer_NextLayerId(), layer->id);
    Room_FreeAllRunning();
}

} // namespace
