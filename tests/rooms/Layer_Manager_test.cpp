/*
 * Checks how a room keeps its layers and their elements in order, calling the layer functions
 * directly on m_room instead of through script built-ins. Layers form a linked list sorted by
 * space and depth, and each holds a linked list of elements, which may stand for instances. The
 * helpers turn both lists into id vectors and compare their length with the stored counters, so an
 * order check also catches a counter that has drifted. Instances enter the tests on no layer and
 * are then placed, moved, queued or removed. Layer and element records come from pools, which the
 * last tests also look at.
 */
#include "rooms/Layer_Manager.h"

#include "rooms/Layer_Pools.h"
#include "support/ConsoleCapture.h"
#include "support/RoomTest.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using enum testroom::ObjectIndex;

class Layers : public RoomTest {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        Layer_InitSystem();
    }
    void TearDown() override
    {
        // A test may leave layers and queued removals behind. Both are emptied before the base
        // class takes the room down.
        m_room.FreeLayers();
        PendingLayerList_FreeAll();
        RoomTest::TearDown();
    }

    // The layers first to last, by id.
    std::vector<int32_t> LayerIds()
    {
        std::vector<int32_t> ids;
        for (CLayer* l = m_room.m_pFirstLayer; l; l = l->next)
            ids.push_back(l->id);
        // The counter is kept apart from the links, so a forgotten update on insert or delete
        // shows up at this comparison.
        EXPECT_EQ(int32_t(ids.size()), m_room.m_layerCount);
        return ids;
    }

    static std::vector<int32_t> ElementIds(const CLayer* layer)
    {
        std::vector<int32_t> ids;
        for (CLayerElement* e = layer->firstElement; e; e = e->next)
            ids.push_back(e->id);
        EXPECT_EQ(int32_t(ids.size()), layer->elementCount);
        return ids;
    }

    // An instance of the room on no layer (the room put it on one; it is taken off again).
    CInstance* At(int32_t id, float depth)
    {
        // Taking the instance off also clears away the layer the room had made for it, which the
        // tests expecting a layer count of 1 rely on. The depth is then written straight to the
        // field, so no layer reacts to it.
        CInstance* instance = NewInstance(id, OBJ_PLAYER);
        Layer_RemoveInstance(&m_room, instance);
        instance->i_depth = depth;
        return instance;
    }

    int32_t AddSprite(CLayer* layer)
    {
        // The record goes from the pool to the layer, and the caller keeps just the id the layer
        // gave it.
        return Layer_AddElement(&m_room, layer, LayerElementPool_NewSprite(), false);
    }
};

TEST_F(Layers, NonRoomLayersComeFirstAndEqualDepthsKeepTheirInsertionOrder)
{
    CLayer* deep = Layer_Create(&m_room, 100, "deep", LAYER_SPACE_ROOM);
    CLayer* ui = Layer_Create(&m_room, 300, "ui", LAYER_SPACE_GUI);
    CLayer* first = Layer_Create(&m_room, 0, "first", LAYER_SPACE_ROOM);
    CLayer* second = Layer_Create(&m_room, 0, "second", LAYER_SPACE_ROOM);
    CLayer* view = Layer_Create(&m_room, -5, "view", LAYER_SPACE_VIEW);
    // The view and GUI layers lead whatever their depth, so ui at 300 stands before first at 0.
    // Within each group the smaller depth comes first, and the two layers at 0 stay in the order
    // they were made.
    EXPECT_EQ(LayerIds(), (std::vector<int32_t>{view->id, ui->id, first->id, second->id, deep->id}));
    EXPECT_EQ(Layer_FindById(&m_room, deep->id), deep);
    EXPECT_EQ(Layer_FindByName(&m_room, "SECOND"), second) << "names compare without regard to case";
    EXPECT_EQ(Layer_FindByName(&m_room, "secon"), nullptr);
}

TEST_F(Layers, SetDepthPutsALayerBeforeTheLayersOfASmallerNewDepthAndAfterThoseOfALargerOne)
{
    CLayer* a = Layer_Create(&m_room, 50, "a", LAYER_SPACE_ROOM);
    CLayer* b = Layer_Create(&m_room, 50, "b", LAYER_SPACE_ROOM);
    CLayer* c = Layer_Create(&m_room, 100, "c", LAYER_SPACE_ROOM);
    CLayer* d = Layer_Create(&m_room, 0, "d", LAYER_SPACE_ROOM);
    // The side on which a layer joins others of equal depth depends on the direction of the
    // change. Coming down from 100 to 50, c lands before a and b; going up from 0 to 50, d lands
    // after them.
    Layer_SetDepth(&m_room, c, 50, false);
    EXPECT_EQ(LayerIds(), (std::vector<int32_t>{d->id, c->id, a->id, b->id}));
    Layer_SetDepth(&m_room, d, 50, false);
    EXPECT_EQ(LayerIds(), (std::vector<int32_t>{c->id, a->id, b->id, d->id}));
    EXPECT_EQ(d->depth, 50);
}

TEST_F(Layers, NewLayerIdsFollowTheLargerOfTheLastIdAndTheDataFileMaximum)
{
    int32_t before = Layer_Create(&m_room, 0, nullptr, LAYER_SPACE_ROOM)->id;
    // A data file may already use ids above the last one handed out. With a last id of 10 and a
    // noted maximum of 50, the next layers get 51 and 52, so neither can collide with a loaded
    // one.
    Layer_NoteDataFileLayerId(before + 40);
    EXPECT_EQ(Layer_Create(&m_room, 0, nullptr, LAYER_SPACE_ROOM)->id, before + 41);
    EXPECT_EQ(Layer_Create(&m_room, 0, nullptr, LAYER_SPACE_ROOM)->id, before + 42);
}

TEST_F(Layers, AnInstanceGoesOntoTheDynamicLayerOfItsDepthUnlessADeeperLayerStandsFirst)
{
    CLayer* dynamic = Layer_CreateDynamic(&m_room, 200);
    CLayer* ui = Layer_Create(&m_room, 300, "ui", LAYER_SPACE_GUI);
    CInstance* a = At(100001, 200);
    // The search goes through the list from its head, where the UI layer stands. Its depth of 300
    // exceeds 200, which ends the search before the dynamic layer is reached, and a second dynamic
    // layer at 200 is made.
    Layer_AddInstance(&m_room, a);
    EXPECT_NE(a->m_layerId, dynamic->id) << "the walk stops at the deeper UI layer";
    CLayer* made = Layer_FindById(&m_room, a->m_layerId);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->dynamic);
    EXPECT_EQ(made->depth, 200);

    // At depth 100 the UI layer no longer ends the search. Two dynamic layers at 200 now exist,
    // and the older one is met first.
    Layer_SetDepth(&m_room, ui, 100, false);
    CInstance* b = At(100002, 200);
    Layer_AddInstance(&m_room, b);
    EXPECT_EQ(b->m_layerId, dynamic->id) << "with the UI layer shallower the walk finds the first dynamic layer";
    EXPECT_TRUE(b->m_Instflags & INSTANCE_ON_LAYER);
    EXPECT_FALSE(b->m_Instflags & (INSTANCE_UI_ROOM_SPACE | INSTANCE_UI_GUI_SPACE));
}

TEST_F(Layers, AnInstanceOnAGuiLayerCarriesBothUiFlagsAndTakesTheLayersDepth)
{
    CLayer* gui = Layer_Create(&m_room, 7, "hud", LAYER_SPACE_GUI);
    CInstance* a = At(100001, 99);
    Layer_AddInstanceToLayer(&m_room, gui, a, 0);
    // The layer's depth wins over the 99 the instance came with.
    EXPECT_EQ(a->i_depth, 7);
    // The mask is compared with both bits together, since a plain truth test would pass with just
    // one of them set.
    EXPECT_EQ(a->m_Instflags & (INSTANCE_UI_ROOM_SPACE | INSTANCE_UI_GUI_SPACE),
              uint32_t(INSTANCE_UI_ROOM_SPACE | INSTANCE_UI_GUI_SPACE));
    EXPECT_EQ(Layer_GetInstanceLayerId(&m_room, 100001), gui->id);
}

TEST_F(Layers, ARoomLayerListsActiveInstancesThenOtherElementsThenDeactivatedOnes)
{
    CLayer* layer = Layer_Create(&m_room, 0, "assets", LAYER_SPACE_ROOM);
    int32_t s1 = AddSprite(layer);
    CInstance* a = At(100001, 0);
    Layer_AddInstanceToLayer(&m_room, layer, a, 0);
    int32_t s2 = AddSprite(layer);
    CInstance* off = At(100002, 0);
    // The flags must be set before the add, because the place in the list is chosen at that
    // moment.
    off->m_Instflags |= INSTANCE_IN_DEACTIVATED_LIST | INSTANCE_DEACTIVATED;
    Layer_AddInstanceToLayer(&m_room, layer, off, 0);
    CInstance* b = At(100003, 0);
    Layer_AddInstanceToLayer(&m_room, layer, b, 0);
    int32_t ea = m_room.m_instanceElementMap.Find(100001)[0]->id;
    int32_t eb = m_room.m_instanceElementMap.Find(100003)[0]->id;
    int32_t eoff = m_room.m_instanceElementMap.Find(100002)[0]->id;
    // Active instances go to the front, so b stands before a. A sprite goes in behind the active
    // instances but before older sprites, so s2 precedes s1. The deactivated instance goes to the
    // end, and b, added after it, still goes to the front.
    EXPECT_EQ(ElementIds(layer), (std::vector<int32_t>{eb, ea, s2, s1, eoff}));

    off->m_Instflags &= ~uint32_t(INSTANCE_DEACTIVATED);
    // Changing the flag does not move the element by itself; the reorder call does.
    // INSTANCE_IN_DEACTIVATED_LIST is still set, so INSTANCE_DEACTIVATED alone decides the place.
    Layer_ReorderInstanceElement(&m_room, off);
    EXPECT_EQ(ElementIds(layer).front(), eoff);
}

TEST_F(Layers, ANonRoomLayerOrdersItsElementsByDescendingOrder)
{
    CLayer* ui = Layer_Create(&m_room, 0, "ui", LAYER_SPACE_VIEW);
    auto add = [&](int32_t order) {
        CLayerElement* e = LayerElementPool_NewText();
        // The order is written before the add, which sorts by it. Adding 1, 5, 1 gives 5, 1, 1,
        // with the later 1 behind the earlier.
        e->order = order;
        return Layer_AddElement(&m_room, ui, e, false);
    };
    int32_t low = add(1);
    int32_t high = add(5);
    int32_t lowLater = add(1);
    EXPECT_EQ(ElementIds(ui), (std::vector<int32_t>{high, low, lowLater}));
}

TEST_F(Layers, ADepthChangeBelowTwentyMovesASingleInstanceLayerAndTwentyMovesTheInstance)
{
    CInstance* a = At(100001, 0);
    Layer_AddInstance(&m_room, a);
    int32_t own = a->m_layerId;

    // The change from 0 is 19.5, below the limit of 20, so the layer moves along with its single
    // instance. The layer's depth is a whole number, and 19.5 is cut to 19.
    a->i_depth = 19.5f;
    Layer_OnInstanceDepthChange(&m_room, a);
    EXPECT_EQ(a->m_layerId, own);
    EXPECT_EQ(Layer_FindById(&m_room, own)->depth, 19);

    // The distance is measured from the layer's 19, not from the instance's earlier 19.5, which
    // makes it exactly 20 and moves the instance to a new layer.
    a->i_depth = 39;
    Layer_OnInstanceDepthChange(&m_room, a);
    EXPECT_NE(a->m_layerId, own);
    EXPECT_EQ(Layer_FindById(&m_room, own), nullptr) << "the emptied dynamic layer is deleted";
    EXPECT_EQ(Layer_FindById(&m_room, a->m_layerId)->depth, 39);
    EXPECT_EQ(m_room.m_layerCount, 1);
}

TEST_F(Layers, ADynamicLayerMovedOntoAnotherOfItsDepthMergesIntoIt)
{
    CInstance* a = At(100001, 10);
    CInstance* b = At(100002, 20);
    Layer_AddInstance(&m_room, a);
    Layer_AddInstance(&m_room, b);
    int32_t target = a->m_layerId;
    b->i_depth = 10;
    // A change of 10 would normally move b's layer, but a dynamic layer at depth 10 already
    // exists. The instance joins it and its old layer goes, leaving one layer with two elements.
    Layer_OnInstanceDepthChange(&m_room, b);
    EXPECT_EQ(b->m_layerId, target);
    EXPECT_EQ(m_room.m_layerCount, 1);
    EXPECT_EQ(Layer_FindById(&m_room, target)->elementCount, 2);
}

TEST_F(Layers, AddingAnInstanceTwiceDoesNothingAndASecondBindingWarns)
{
    CLayer* layer = Layer_Create(&m_room, 0, "l", LAYER_SPACE_ROOM);
    CInstance* a = At(100001, 0);
    Layer_AddInstanceToLayer(&m_room, layer, a, 0);
    Layer_AddInstanceToLayer(&m_room, layer, a, 0);
    EXPECT_EQ(layer->elementCount, 1);

    ConsoleCapture console;
    // The repeated add above ended quietly at this flag. With the flag cleared by hand the call
    // gets further and finds the element already bound to the instance, which is what the warning
    // reports.
    a->m_Instflags &= ~uint32_t(INSTANCE_ON_LAYER);
    Layer_AddInstanceToLayer(&m_room, layer, a, 0);
    EXPECT_NE(console.Text().find("Attempting to add instance 100001 multiple times to a layer"), std::string::npos);
    EXPECT_EQ(layer->elementCount, 1);
}

TEST_F(Layers, RemovingAnInstanceFromAnotherLayerWarnsAndChangesNothing)
{
    CLayer* on = Layer_Create(&m_room, 0, "on", LAYER_SPACE_ROOM);
    CLayer* other = Layer_Create(&m_room, 0, "other", LAYER_SPACE_ROOM);
    CInstance* a = At(100001, 0);
    Layer_AddInstanceToLayer(&m_room, on, a, 0);
    ConsoleCapture console;
    // The layer passed in must be the one the instance is on. A mismatch warns and leaves the real
    // layer's count at 1.
    Layer_RemoveInstanceFromLayer(&m_room, other, a);
    EXPECT_NE(console.Text().find("Layer system integrity compromised, instance 100001 not on layer"),
              std::string::npos);
    EXPECT_EQ(on->elementCount, 1);
    Layer_RemoveInstance(&m_room, a);
    EXPECT_EQ(on->elementCount, 0);
    EXPECT_EQ(a->m_layerId, -1);
    EXPECT_FALSE(a->m_Instflags & INSTANCE_ON_LAYER);
}

TEST_F(Layers, AnElementQueuedForRemovalKeepsItsPlaceButMatchesNoKindUntilTheQueueIsApplied)
{
    CLayer* layer = Layer_Create(&m_room, 0, "l", LAYER_SPACE_ROOM);
    int32_t id = AddSprite(layer);
    CLayerElement* e = Layer_GetElement(&m_room, id);
    Layer_QueueElementRemoval(e);
    // Queuing the same element again must not enter it twice, or it would be removed twice.
    Layer_QueueElementRemoval(e);
    EXPECT_EQ(Layer_PendingRemovalCount(), 1);
    EXPECT_EQ(LayerElement_Kind(e), 0u);
    EXPECT_EQ(Layer_GetElement(&m_room, id), e) << "still in the map";
    EXPECT_EQ(layer->elementCount, 1);
    Layer_ApplyPendingRemovals();
    EXPECT_EQ(Layer_GetElement(&m_room, id), nullptr);
    EXPECT_EQ(layer->elementCount, 0);
    EXPECT_EQ(Layer_PendingRemovalCount(), 0);
}

TEST_F(Layers, DeletingALayerDestroysItsInstancesAndReturnsItToThePool)
{
    CLayer* layer = Layer_Create(&m_room, 0, "doomed", LAYER_SPACE_ROOM);
    CInstance* a = At(100001, 0);
    Layer_AddInstanceToLayer(&m_room, layer, a, 0);
    // Taken after the layer was created and before it is deleted, so exactly one more free record
    // is expected.
    int32_t freeLayers = LayerPool_FreeCount();
    m_room.DeleteLayer(layer->id);
    EXPECT_TRUE(a->m_Instflags & INSTANCE_DESTROYED);
    EXPECT_FALSE(a->m_Instflags & INSTANCE_ON_LAYER);
    EXPECT_EQ(m_room.m_layerCount, 0);
#ifndef TOVRICK_POOLS_OFF
    EXPECT_EQ(LayerPool_FreeCount(), freeLayers + 1);
#endif
}

TEST_F(Layers, AddingAtADepthWithoutADynamicLayerNeedsALayerOfExactlyThatDepth)
{
    Layer_Create(&m_room, 10, "ten", LAYER_SPACE_ROOM);
    CLayerElement* e = LayerElementPool_NewSprite();
    // The last argument allows a dynamic layer to be made. Without it depth 11 finds nothing, and
    // -1 means the element was not taken, so the same record can be added again at depth 10.
    EXPECT_EQ(Layer_AddElementAtDepth(&m_room, 11, e, false, false), -1);
    EXPECT_GE(Layer_AddElementAtDepth(&m_room, 10, e, false, false), 0);
    CLayerElement* d = LayerElementPool_NewSprite();
    EXPECT_GE(Layer_AddElementAtDepth(&m_room, 11, d, false, true), 0);
    EXPECT_TRUE(d->layer->dynamic);
}

TEST_F(Layers, ARecordGivenBackIsTakenAgainWithItsKindsDefaults)
{
    CLayer* layer = Layer_Create(&m_room, 0, "l", LAYER_SPACE_ROOM);
    auto* sprite = static_cast<CLayerSpriteElement*>(LayerElementPool_NewSprite());
    sprite->image_alpha = 0.25f;
    sprite->sprite_index = 4;
    int32_t id = Layer_AddElement(&m_room, layer, sprite, false);
    // The record goes back to the pool with alpha 0.25 and sprite 4 still written by the test, so
    // the values read below show that taking a record resets it.
    Layer_DeleteElement(&m_room, id, false, false, true);
    auto* again = static_cast<CLayerSpriteElement*>(LayerElementPool_NewSprite());
#ifndef TOVRICK_POOLS_OFF
    EXPECT_EQ(again, sprite) << "the pool hands the record back out";
#endif
    EXPECT_EQ(again->image_alpha, 1);
    EXPECT_EQ(again->sprite_index, -1);
    EXPECT_EQ(again->id, -1);
    // This record never went onto a layer, so no layer will give it back and the test must.
    LayerElementPool_Give(again);
}

TEST_F(Layers, TheScriptSettersRefuseValuesThatNameNoScript)
{
    CLayer* layer = Layer_Create(&m_room, 0, "l", LAYER_SPACE_ROOM);
    RValue text;
    RValue_InitString(&text, "not a script");
    // The setter raises a script error, and the helper returns its message so the test can go on.
    EXPECT_EQ(ScriptErrorOf([&] { layer->SetBeginScript(&text); }), "layer_script_begin :: invalid script reference");
    // The value holds a string that has to be released; the real number below holds nothing.
    RValue_Free(&text);
    EXPECT_FALSE(layer->HasBeginScript());
    RValue three;
    RValue_InitReal(&three, 3);
    EXPECT_TRUE(layer->SetEndScript(&three));
    EXPECT_TRUE(layer->HasEndScript());
}

} // namespace
