// The general layer built-ins: layers made by scripts (names, spaces, order), found by name or depth, their depth
// (UI layers refuse one), visibility, scripts, the forced depth and the target room, the element type of a pending
// element, and the instances on a layer (activation walks, destruction, membership).
#include "DrawGame.h"

#include "rooms/CLayer.h"
#include "rooms/Layer_Builtins.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Layer_Pools.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Object 0 is obj_parent, and obj_child is object 1 with 0 as its parent, so the tests can pass
// these indices as plain numbers. Layers, elements and instances live in m_room, while the
// functions under test are mostly reached by name through Call, as a script would reach them.
class LayerGeneral : public DrawGameTest {
protected:
    void SetUp() override
    {
        DrawGameTest::SetUp();
        Load({ObjectNamed("obj_parent"), ObjectNamed("obj_child", 0)});
        Layer_RegisterBuiltins();
    }
    void TearDown() override
    {
        // The target room index is not part of m_room, so it is put back to -1 to keep a value set
        // by one test out of the next.
        Layer_SetTargetRoomIndex(-1);
        DrawGameTest::TearDown();
    }

    CLayer* Create(double depth, const char* name = nullptr)
    {
        // The name is optional in the built-in as well, so the call has one or two arguments. The
        // reference carries the layer id in its low 32 bits, and the cast drops the rest before
        // the lookup.
        const RValue& ref = name ? Call("layer_create", {Num(depth), Str(name)}) : Call("layer_create", {Num(depth)});
        EXPECT_EQ(ref.Kind(), VALUE_REF);
        return Layer_FindById(&m_room, int32_t(ref.v64));
    }
    static double Number(const RValue& value) { return RValue_ToReal(&value); }
};

TEST_F(LayerGeneral, ScriptLayersTakeTheirSpaceFromTheirNameAndKeepCreationOrderAtADepth)
{
    // Both names end in _gui_layer, but the second ends in the longer _gui_gui_layer, and that
    // ending has to win for it to get the GUI space.
    CLayer* view = Create(0, "my_gui_layer");
    CLayer* gui = Create(0, "my_gui_gui_layer");
    CLayer* unnamed = Create(0);
    EXPECT_EQ(view->space, LAYER_SPACE_VIEW);
    EXPECT_EQ(gui->space, LAYER_SPACE_GUI);
    char expected[16];
    // A layer without a name is called after its id in lower-case hex, so id 26 gives _layer_1a.
    // Seven characters, at most eight digits and the terminator fill the 16 bytes exactly.
    std::snprintf(expected, sizeof expected, "_layer_%x", uint32_t(unnamed->id));
    EXPECT_STREQ(unnamed->name, expected);
    EXPECT_EQ(m_room.m_pFirstLayer, view);
    EXPECT_EQ(view->next, gui) << "equal depths keep their creation order";
    EXPECT_EQ(Number(Call("layer_get_type", {Str("MY_GUI_GUI_LAYER")})), LAYER_SPACE_GUI);

    Create(3, "5");
    // The mask leaves the id alone, because the upper half of a reference is not part of it.
    EXPECT_EQ(Call("layer_get_id", {Num(5)}).v64 & 0xFFFFFFFF, uint32_t(Layer_FindByName(&m_room, "5")->id))
        << "a number is looked for as a name";
    // A depth without layers answers an array holding a single -1, not an empty array, so a script
    // cannot take a length of 1 as proof of a layer.
    const RValue& none = Call("layer_get_id_at_depth", {Num(77)});
    ASSERT_EQ(none.Kind(), VALUE_ARRAY);
    ASSERT_EQ(none.arr->length, 1);
    EXPECT_EQ(int32_t(none.arr->items[0].v64), -1);
    Layer_CreateDynamic(&m_room, 0);
    // The three script layers at depth 0 are counted, and the layer at depth 3 makes four in the
    // next call. The dynamic layer would raise both numbers by one.
    EXPECT_EQ(Call("layer_get_id_at_depth", {Num(0)}).arr->length, 3) << "dynamic layers never appear";
    EXPECT_EQ(Call("layer_get_all", {}).arr->length, 4);
    Call("layer_create", {});
    EXPECT_EQ(error, "layer_create() - must have at least 1 argument");
}

TEST_F(LayerGeneral, DepthMovesARoomLayerAndItsInstancesButAUILayerRefusesIt)
{
    CLayer* back = Create(10, "back");
    CLayer* front = Create(-10, "front");
    CInstance* instance = On(back, 100001, 0);
    Layer_AddInstanceToLayer(&m_room, back, instance, 0);
    // The list runs from small to large depth, so going from 10 to -20 takes the layer past front
    // at -10 and makes it the head. The instance on it must follow, or its own depth would
    // disagree with its layer.
    Call("layer_depth", {Str("back"), Num(-20)});
    EXPECT_EQ(m_room.m_pFirstLayer, back);
    EXPECT_EQ(instance->GetDepth(), -20);
    EXPECT_EQ(Number(Call("layer_get_depth", {Num(back->id)})), -20);
    Create(0, "hud_gui_layer");
    Call("layer_depth", {Str("hud_gui_layer"), Num(5)});
    EXPECT_EQ(error, "Can't set depth on a UI layer");
    // The argument count is checked before anything is changed, so front keeps its -10.
    Call("layer_depth", {Str("front")});
    EXPECT_EQ(error, "layer_depth() - wrong number of parameters");
    EXPECT_EQ(front->depth, -10);
}

TEST_F(LayerGeneral, ForcedDepthIsClampedAndTheTargetRoomStaysSet)
{
    // The requested 20000 is stored as 16000, the upper limit.
    Call("layer_force_draw_depth", {Num(1), Num(20000)});
    EXPECT_EQ(Number(Call("layer_is_draw_depth_forced", {})), 1);
    EXPECT_EQ(Number(Call("layer_get_forced_depth", {})), 16000);
    Call("layer_force_draw_depth", {Num(1)});
    EXPECT_EQ(error, "layer_force_draw_depth() - takes two parameters");
    Call("layer_set_target_room", {Num(4)});
    EXPECT_EQ(Number(Call("layer_get_target_room", {})), 4);
    Call("layer_reset_target_room", {});
    EXPECT_EQ(Number(Call("layer_get_target_room", {})), -1);
}

TEST_F(LayerGeneral, ScriptsMustBeScriptReferencesAndVisibilityActivatesOnlyUILayers)
{
    CLayer* world = Create(0, "world");
    // A string is refused with an error, while the number 0 is accepted below and read back as 0.
    Call("layer_script_begin", {Str("world"), Str("not a script")});
    EXPECT_EQ(error, "layer_script_begin :: invalid script reference");
    Call("layer_script_end", {Str("world"), Num(0)});
    EXPECT_EQ(Number(Call("layer_get_script_end", {Str("world")})), 0);
    EXPECT_NE(Layer_GetScriptInstance(), nullptr);

    CInstance* a = On(world, 100001, 0);
    Layer_AddInstanceToLayer(&m_room, world, a, 0);
    Call("layer_set_visible", {Str("world"), Num(0)});
    EXPECT_FALSE(a->m_Instflags & INSTANCE_DEACTIVATED) << "a room layer's instances stay active";
    // The ending _gui_layer puts this layer in view space, so hiding it also deactivates its
    // instance, unlike the room layer above.
    CLayer* ui = Create(0, "menu_gui_layer");
    CInstance* b = On(ui, 100002, 0);
    Layer_AddInstanceToLayer(&m_room, ui, b, 0);
    Call("layer_set_visible", {Str("menu_gui_layer"), Num(0)});
    EXPECT_TRUE(b->m_Instflags & INSTANCE_DEACTIVATED);
    EXPECT_EQ(Number(Call("layer_get_visible", {Str("menu_gui_layer")})), 0);
}

TEST_F(LayerGeneral, InstancesOnALayerAreFoundDeactivatedTogetherAndDestroyedWithoutTheLayer)
{
    CLayer* world = Create(0, "world");
    CInstance* parent = On(world, 100001, 0);
    CInstance* child = On(world, 100002, 1);
    Layer_AddInstanceToLayer(&m_room, world, parent, 0);
    Layer_AddInstanceToLayer(&m_room, world, child, 0);
    auto* sprite = LayerElementPool_NewSprite();
    const int32_t spriteId = Layer_AddElement(&m_room, world, sprite, true);

    // The second argument matches either as an object index, as 0 does, or as an instance id, as
    // 100002 does. The value 5 is neither.
    EXPECT_TRUE(IsTrue(Call("layer_has_instance", {Str("world"), Num(0)}))) << "obj_child descends from obj_parent";
    EXPECT_TRUE(IsTrue(Call("layer_has_instance", {Str("world"), Num(100002)})));
    EXPECT_TRUE(IsFalse(Call("layer_has_instance", {Str("world"), Num(5)})));
    EXPECT_EQ(Call("layer_get_all_elements", {Str("world")}).arr->length, 3);

    Call("instance_deactivate_layer", {Str("world")});
    // Joining the flags with AND demands the bit in both instances, and the OR further down
    // demands it in neither.
    EXPECT_TRUE(parent->m_Instflags & child->m_Instflags & INSTANCE_DEACTIVATED);
    Call("instance_activate_layer", {Str("world")});
    EXPECT_FALSE((parent->m_Instflags | child->m_Instflags) & INSTANCE_DEACTIVATED);

    Call("layer_sprite_destroy", {Num(spriteId)});
    // An element waiting for removal still answers, with 65536 added to its type.
    EXPECT_EQ(Number(Call("layer_get_element_type", {Num(spriteId)})), ELEMENT_SPRITE + 65536);
    // The sprite leaves the layer at this point, so the count of 0 below speaks for the two
    // instances alone.
    Layer_ApplyPendingRemovals();

    Call("layer_destroy_instances", {Str("world")});
    EXPECT_EQ(world->elementCount, 0);
    EXPECT_NE(Layer_FindByName(&m_room, "world"), nullptr) << "the layer stays";
    EXPECT_TRUE(parent->m_Instflags & INSTANCE_DESTROYED);
}

TEST_F(LayerGeneral, AnElementMovesToAnotherLayerAndAnInstanceTakesItsSpace)
{
    CLayer* world = Create(0, "world");
    CLayer* hud = Create(0, "hud_gui_gui_layer");
    CInstance* instance = On(world, 100001, 0);
    Layer_AddInstanceToLayer(&m_room, world, instance, 0);
    // An instance is tied to its layer through an element with an id of its own, and the move
    // takes that element id, not 100001.
    const int32_t element = Layer_GetInstanceElement(&m_room, 100001)->id;
    Call("layer_element_move", {Num(element), Str("hud_gui_gui_layer")});
    EXPECT_EQ(Number(Call("layer_get_element_layer", {Num(element)})), hud->id);
    // Moving the element has to update the instance too: its layer id and its space flags are
    // copies that would otherwise still describe the old layer.
    EXPECT_EQ(instance->m_layerId, hud->id);
    EXPECT_TRUE(instance->m_Instflags & INSTANCE_UI_GUI_SPACE);
    EXPECT_EQ(world->elementCount, 0);
    // These two failures are reported on the console and not as script errors, hence the capture.
    ConsoleCapture console;
    Call("layer_element_move", {Num(element), Str("nowhere")});
    EXPECT_NE(console.Text().find("layer_element_move() - can't find target layer"), std::string::npos);
    Call("layer_get_element_type", {Num(element + 99)});
    EXPECT_NE(console.Text().find("layer_get_element_type() - can't find specified element"), std::string::npos);
}

} // namespace
