/*
 * Checks what layers draw, in which order and for which event, by running draw passes over a small
 * room and comparing the log they leave. The fixture loads three objects with different draw
 * events, and `On` places instances of them on layers. Layer_DrawAll and the event runners then
 * add lines to one shared log, so a test that looks at a second pass by itself must clear it
 * first. Clipping is checked through the recorded device calls instead.
 */
#include "rooms/Layer_Draw.h"

#include "DrawGame.h"
#include "support/RenderFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using drawgame::Draw;
using Strings = std::vector<std::string>;
using enum drawgame::Row;

// Shared by all draw calls here. Tile positions are tested against it: x 100 is inside and x 1100
// is not.
constexpr GR_CullRectangle kView{0, 0, 640, 480};

class LayerDraw : public DrawGameTest {
protected:
    // obj_drawn (0): Draw, Draw Begin and Draw End; obj_plain (1): no event; obj_pre (2): Pre-Draw.
    void SetUp() override
    {
        DrawGameTest::SetUp();
        Load({ObjectNamed("obj_drawn", -1, {Draw(0, ROW_DRAW), Draw(72, ROW_BEGIN), Draw(73, ROW_END)}),
              ObjectNamed("obj_plain"), ObjectNamed("obj_pre", -1, {Draw(76, ROW_PREDRAW)})});
    }
};

TEST_F(LayerDraw, LayersDrawDeepestFirstAndGuiLayersOnlyInTheGuiPass)
{
    CLayer* back = Layer_Create(&m_room, 100, "back", LAYER_SPACE_ROOM);
    CLayer* front = Layer_Create(&m_room, -100, "front", LAYER_SPACE_ROOM);
    CLayer* gui = Layer_Create(&m_room, 0, "gui", LAYER_SPACE_GUI);
    // Placed before the instance on "back" yet drawn after it: the order comes from the layer
    // depths, not from when the instances were added.
    On(front, 100001, 0);
    On(back, 100002, 0);
    On(gui, 100003, 0);
    // The spaces are bits that can be combined. The GUI layer's depth 0 lies between the other
    // two, but its space is not in the mask, so it is passed over.
    Layer_DrawAll(kView, LAYER_SPACE_ROOM | LAYER_SPACE_VIEW);
    EXPECT_EQ(Log(), (Strings{"draw@100002 z100", "draw@100001 z-100"}));
    drawgame::g_log.clear();
    Layer_DrawAll(kView, LAYER_SPACE_GUI);
    EXPECT_EQ(Log(), (Strings{"draw@100003 z0"}));
}

TEST_F(LayerDraw, TheForcedDepthReplacesEveryLayersAndDepthsAreClamped)
{
    CLayer* deep = Layer_Create(&m_room, 20000, "deep", LAYER_SPACE_ROOM);
    On(deep, 100001, 0);
    Layer_DrawAll(kView, LAYER_SPACE_ROOM);
    Layer_SetForcedDrawDepth(true, 7);
    Layer_DrawAll(kView, LAYER_SPACE_ROOM);
    // The layer's 20000 is cut to 16000 in the first pass. In the second the forced 7 takes its
    // place.
    EXPECT_EQ(Log(), (Strings{"draw@100001 z16000", "draw@100001 z7"}));
}

TEST_F(LayerDraw, ADeactivatedInstanceEndsARoomLayersWalkAndSequenceDrawnInstancesGetOnlyTheOtherEvents)
{
    CLayer* layer = Layer_Create(&m_room, 0, "world", LAYER_SPACE_ROOM);
    CInstance* a = On(layer, 100001, 0);
    auto* off = new CInstance(0, 0, 100002, 0, true);
    // Deactivation is set up by hand: the flags have to agree with the list the instance is on, so
    // it is also unlinked from the active list and appended to the deactivated one.
    off->m_Instflags |= INSTANCE_CREATE_DONE | INSTANCE_VISIBLE | INSTANCE_DEACTIVATED | INSTANCE_IN_DEACTIVATED_LIST;
    m_room.AddInstance(off);
    m_room.m_Active.Unlink(off);
    m_room.m_Deactive.Append(off);
    Layer_AddInstanceToLayer(&m_room, layer, off, 0);
    auto* grid = static_cast<CLayerTileGridElement*>(LayerElementPool_New(ELEMENT_TILEGRID));
    grid->source = new TileGridSource{1, nullptr};
    grid->source->records = static_cast<TileRecord*>(MemoryManager::Alloc(sizeof(TileRecord), __FILE__, __LINE__, true));
    // Tile 5 at 10,20, which is what the "part" line of the log reports.
    grid->source->records[0] = TileRecord{10, 20, 5, 0, 0, 16, 16, 0, 0, 1, 1, 0xFFFFFFFF};
    Layer_AddElement(&m_room, layer, grid, true);
    CInstance* plain = On(layer, 100003, 1);
    plain->i_spriteindex = 4;
    // Has neither a Draw event nor a sprite, so it must leave no line in the log.
    On(layer, 100004, 1)->i_spriteindex = -1;
    Layer_DrawAll(kView, LAYER_SPACE_ROOM);
    EXPECT_EQ(Log(), (Strings{"sprite@100003", "draw@100001 z0", "part 5 at 10,20"}))
        << "a sprite for an instance without Draw, nothing without a sprite, nothing past the deactivated one";

    drawgame::g_log.clear();
    // With these flags the sequence draws the instance, so the layer skips its Draw event. Draw
    // Begin, number 72, still runs, and that gives the "begin" line.
    a->m_Instflags |= INSTANCE_SEQUENCE_OWNED | INSTANCE_DRAWN_BY_SEQUENCE;
    Layer_DrawAll(kView, LAYER_SPACE_ROOM);
    Layer_RunDrawEvent(kView, 8, 72, LAYER_SPACE_ROOM);
    EXPECT_EQ(Log(), (Strings{"sprite@100003", "part 5 at 10,20", "begin@100001"}));
}

TEST_F(LayerDraw, ATileOutsideTheViewIsNotDrawnEvenWhenTheLayerOffsetWouldBringItIn)
{
    CLayer* layer = Layer_Create(&m_room, 0, "tiles", LAYER_SPACE_ROOM);
    layer->xoffset = -1000;
    auto* grid = static_cast<CLayerTileGridElement*>(LayerElementPool_New(ELEMENT_TILEGRID));
    grid->source = new TileGridSource{2, nullptr};
    grid->source->records =
        static_cast<TileRecord*>(MemoryManager::Alloc(2 * sizeof(TileRecord), __FILE__, __LINE__, true));
    // With the offset of -1000 this tile would appear at x 100, inside the view, but it is judged
    // by its own 1100 and dropped. The next one passes at 100 and is then drawn at -900.
    grid->source->records[0] = TileRecord{1100, 0, 3, 0, 0, 16, 16, 0, 0, 1, 1, 0xFFFFFFFF};
    grid->source->records[1] = TileRecord{100, 0, 4, 0, 0, 16, 16, 0, 0, 1, 1, 0xFFFFFFFF};
    Layer_AddElement(&m_room, layer, grid, true);
    Layer_DrawAll(kView, LAYER_SPACE_ROOM);
    EXPECT_EQ(Log(), (Strings{"part 4 at -900,0"}));
}

TEST_F(LayerDraw, AnElementWaitingForRemovalIsNotDrawn)
{
    CLayer* layer = Layer_Create(&m_room, 0, "world", LAYER_SPACE_ROOM);
    On(layer, 100001, 0);
    // The element stays linked in the layer until the removals are applied, so the draw pass
    // itself has to skip it.
    Layer_QueueElementRemoval(layer->firstElement);
    Layer_DrawAll(kView, LAYER_SPACE_ROOM);
    EXPECT_TRUE(Log().empty());
    Layer_ApplyPendingRemovals();
    EXPECT_EQ(m_room.m_layerCount, 1);
    EXPECT_EQ(layer->elementCount, 0);
}

TEST_F(LayerDraw, LayerScriptsRunInTheLayersEventWithTheScriptInstanceAsSelf)
{
    CLayer* layer = Layer_Create(&m_room, 0, "scripted", LAYER_SPACE_ROOM);
    RValue asIndex;
    RValue_InitReal(&asIndex, 0);
    ASSERT_TRUE(layer->SetBeginScript(&asIndex));
    RValue asId;
    RValue_InitReal(&asId, 100000);
    ASSERT_TRUE(layer->SetEndScript(&asId));
    On(layer, 100001, 0);
    Layer_DrawAll(kView, LAYER_SPACE_ROOM);
    Layer_RunDrawEvent(kView, 8, 72, LAYER_SPACE_ROOM);
    std::string id = std::to_string(layer->id);
    // Each pass gives the begin script, the instances, then the end script. The numbers after "e"
    // are the event being run, 8/0 for Draw and 8/72 for Draw Begin, so the scripts can tell the
    // passes apart.
    EXPECT_EQ(Log(), (Strings{"script e8/0 layer " + id + " self 0", "draw@100001 z0", "script e8/0 layer " + id + " self 0",
                              "script e8/72 layer " + id + " self 0", "begin@100001",
                              "script e8/72 layer " + id + " self 0"}))
        << "the index 0 and the function id 100000 name the same script";
    CInstance* self = Layer_GetScriptInstance();
    ASSERT_NE(self, nullptr);
    EXPECT_FALSE(self->m_Instflags & INSTANCE_ON_LAYER) << "off the layer once the script ended";
}

TEST_F(LayerDraw, PreDrawClearsOnlyBeforeAnInstancesEventAndSaysWhetherItDid)
{
    CLayer* layer = Layer_Create(&m_room, 0, "world", LAYER_SPACE_ROOM);
    On(layer, 100001, 0);
    // An instance is present but its object has no Pre-Draw, so nothing is cleared even though the
    // last argument asks for it.
    EXPECT_FALSE(Layer_RunPreDrawEvent(kView, 8, 76, true)) << "no instance has Pre-Draw";
    On(layer, 100002, 2);
    EXPECT_TRUE(Layer_RunPreDrawEvent(kView, 8, 76, true));
    EXPECT_EQ(Log(), (Strings{"predraw@100002"}));
}

TEST_F(LayerDraw, EqualClipRectanglesSetTheScissorOnceAndAnUnclippedElementPutsItBack)
{
    RenderSession session(RenderSession::Device::Recorder, 64, 64);
    ASSERT_TRUE(session.Started());
    CLayer* ui = Layer_Create(&m_room, 0, "ui", LAYER_SPACE_VIEW);
    auto clipped = [&](int32_t order, bool clip) {
        CLayerElement* e = LayerElementPool_NewText();
        e->order = order;
        if (clip) {
            // Each element gets a rectangle of its own, so equal ones have different addresses and
            // have to be compared by their numbers.
            e->clipRect = static_cast<float*>(MemoryManager::Alloc(4 * sizeof(float), __FILE__, __LINE__, false));
            const float rect[4] = {2, 3, 11, 13};
            std::copy(rect, rect + 4, e->clipRect);
        }
        Layer_AddElement(&m_room, ui, e, false);
    };
    clipped(5, true);
    clipped(4, true);
    clipped(3, true);
    clipped(2, false);
    // Starting the session may already have set a scissor, so just the calls made after this point
    // are counted.
    size_t before = RenderSession::Calls("SetScissorRect").size();
    Layer_DrawAll(kView, LAYER_SPACE_VIEW);
    std::vector<std::string> scissors = RenderSession::Calls("SetScissorRect");
    // Three equal rectangles cost one call, and the unclipped element adds a second that restores
    // the full area.
    ASSERT_EQ(scissors.size(), before + 2);
    // The right and bottom edges of a clip rectangle are inclusive while the device takes
    // exclusive ones, so 11 and 13 become 12 and 14.
    EXPECT_NE(scissors[before].find("2, 3, 12, 14"), std::string::npos) << scissors[before];
}

} // namespace
