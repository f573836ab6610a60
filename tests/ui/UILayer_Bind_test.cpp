// UI layers bound in the running engine: room layers in table order, hidden layers and display-none panels, binding
// once per game run, the layer built-ins on a UI layer, elements placed by their anchors and stretched with their
// aspect, leaf measurement by mode, and view layers laid out for each view's own size.
#include "UILayerGame.h"

#include "core/Property.h"
#include "core/Variable_BuiltIn.h"
#include "input/IO_Main.h"
#include "objects/CInstance.h"
#include "script/Code_Method.h"
#include "support/BuiltinCaller.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

namespace {

using namespace uigame;

// Runs whole games with UI layers and checks what binding, layout and the script built-ins leave
// behind. A test describes its layers in a Game, starts the engine, steps frames where a layout or
// a room change has to happen, and then compares the UI side (panels and their items) with the
// room side (layer elements and instances); an item's elementId joins the two. Built-ins called
// through BuiltinCaller play the part of scripts, with LastResult and error as the shared place
// for their outcome. Some tests skip the frame loop and call the measuring or placing functions
// directly.
class UILayerGameTest : public testing::Test, public BuiltinCaller {
protected:
    void Start(const Game& game) { ASSERT_TRUE(m_engine.Start(Build(game))) << m_engine.Log(); }

    // A built-in of a text argument and, when given, a number after it.
    double CallText(const char* name, const char* text, std::optional<double> number = std::nullopt)
    {
        // The array has room for both arguments, but the count passed on leaves the number out
        // when none was given. Only the text owns memory, so it alone is freed.
        RValue args[2] = {String(text), Number(number.value_or(0))};
        const double result = CallWith(name, args, number ? 2 : 1);
        RValue_Free(&args[0]);
        return result;
    }

    static RValue NodeRef(const UILayerContainer* container) { return Ref(REF_FLEXPANEL, FlexNode_GetId(container->node)); }

    EngineHarness m_engine;
};

TEST_F(UILayerGameTest, LayersAreBoundInTableOrderAndTheLayerBuiltinsReachThem)
{
    Game game;
    // Three kinds in one table show two things apart: the depths follow the order of the table,
    // while the space follows the kind.
    game.layers = {Layer("A", {}), Layer("B", {}, 2), Layer("C", {}, 7)};
    Start(game);
    EngineHarness::StepFrames(1);
    const struct {
        const char* name;
        int32_t depth, space;
    } expected[] = {{"A", 1, LAYER_SPACE_GUI}, {"B", 2, LAYER_SPACE_VIEW}, {"C", 3, LAYER_SPACE_ROOM}};
    for (const auto& e : expected) {
        CLayer* layer = Find(e.name)->GetRoomLayer();
        ASSERT_NE(layer, nullptr) << e.name;
        EXPECT_EQ(layer->depth, e.depth) << e.name;
        EXPECT_EQ(layer->space, e.space) << e.name;
        // The lookup that room layers use has to find the very layer the UI layer is bound to, not
        // a second one of the same name.
        EXPECT_EQ(Layer_FindByName(Room_GetCurrent(), e.name), layer) << e.name;
    }

    CallText("layer_get_flexpanel_node", "B");
    EXPECT_EQ(LastResult().Kind(), VALUE_REF);
    EXPECT_EQ(FlexNode_FromId(LastResult().v32), Find("B")->GetRootNode());
    CallText("layer_get_flexpanel_node", "b");
    EXPECT_EQ(LastResult().Kind(), VALUE_UNDEFINED) << "names match exactly";

    // The offset is kept on the UI layer, where the layout adds it to each element. Were the room
    // layer moved as well, the elements would be shifted twice, hence the check that its xoffset
    // stays 0.
    CallText("layer_x", "A", 12);
    EXPECT_EQ(Find("A")->GetOffsetX(), 12) << "the UI layer moves, not the room layer";
    EXPECT_EQ(Find("A")->GetRoomLayer()->xoffset, 0);
    EXPECT_EQ(CallText("layer_get_x", "A"), 12);
}

TEST_F(UILayerGameTest, AHiddenLayerStartsHiddenWithItsInstancesDeactivated)
{
    datafile::UILRLayer hidden = Layer("H", {Instance()});
    hidden.visible = false;
    Game game;
    // Both layers hold the same object, so the difference in the instances' flags can only come
    // from the visibility of the layer.
    game.layers = {hidden, Layer("V", {Instance()})};
    Start(game);
    // An instance placed directly in a layer is an element of the layer itself, not of a panel, so
    // it is reached without PanelOf.
    auto instanceOf = [](const char* layer) {
        auto* e = LayerElement<CLayerInstanceElement>(Find(layer)->elements.at(0));
        return e ? e->instance : nullptr;
    };
    ASSERT_TRUE(instanceOf("H") && instanceOf("V"));
    EXPECT_FALSE(Find("H")->GetRoomLayer()->visible);
    EXPECT_TRUE(instanceOf("H")->m_Instflags & INSTANCE_DEACTIVATED);
    EXPECT_FALSE(instanceOf("V")->m_Instflags & INSTANCE_DEACTIVATED);
    EXPECT_NE(instanceOf("H")->m_id, instanceOf("V")->m_id) << "each takes a fresh id";
    EXPECT_TRUE(instanceOf("V")->m_Instflags & INSTANCE_UI_GUI_SPACE);
}

TEST_F(UILayerGameTest, AnInstanceOfAGUILayerReadsTheMouseInGUICoordinates)
{
    Game game;
    game.layers = {Layer("A", {Instance()})};
    Start(game);
    Call("display_set_gui_size", {160, 120});
    EngineHarness::StepFrames(1);
    // The device position is written after the frame and read before another one, so the numbers
    // below come from exactly this point. With 320 x 240 over 160 x 120 both axes are halved: 100,
    // 60 becomes 50, 30.
    g_IODevices.x[0] = 100;
    g_IODevices.y[0] = 60;
    // Reads a built-in variable as a script running in the given instance would. The instance
    // matters, because the answer depends on whether it lives in GUI space.
    auto mouse = [](ZZObjectBase* self, const char* name) {
        RValue v;
        RValue_InitUnset(&v);
        Variable_BuiltIn_Get(self, Variable_BuiltIn_Find(name), INDEX_WHOLE_VALUE, &v);
        return v.val;
    };
    auto* element = LayerElement<CLayerInstanceElement>(Find("A")->elements.at(0));
    ASSERT_TRUE(element && element->instance);
    EXPECT_EQ(mouse(element->instance, "mouse_x"), 50) << "the window's 320 pixels over a GUI of 160";
    EXPECT_EQ(mouse(element->instance, "mouse_y"), 30);
}

TEST_F(UILayerGameTest, ADisplayNonePanelHidesItsWholeSubtreeAndNothingElse)
{
    Game game;
    game.layers = {Layer("A", {Panel(50, 50, {Sprite(kSpriteWide), Panel(20, 20, {Sprite(kSpriteBar)})}),
                               Panel(50, 50, {Sprite(kSpriteSquare)})})};
    Start(game);
    UILayer* a = Find("A");
    UILayerContainer* hidden = PanelOf(a, 0);
    // The nested panel is child 0 although a sprite comes before it, since sprites are not flex
    // nodes.
    UILayerContainer* nested = FlexNode_GetOwner(FlexBox_GetChild(hidden->node, 0));
    UILayerContainer* sibling = PanelOf(a, 1);
    // The value 1 stands for display none. It is set on the outer panel alone, so the nested
    // panel's sprite can only be hidden through its parent, and the sibling shows that the walk
    // stays inside the subtree.
    RValue args[] = {NodeRef(hidden), Number(1)};
    CallWith("flexpanel_node_style_set_display", args, 2);
    EXPECT_FALSE(LayerElement<CLayerElement>(hidden->elements.at(0))->shown);
    EXPECT_FALSE(LayerElement<CLayerElement>(nested->elements.at(0))->shown);
    EXPECT_TRUE(LayerElement<CLayerElement>(sibling->elements.at(0))->shown);
}

TEST_F(UILayerGameTest, ARoomChangeKeepsTheBindingAndARestartBindsAgain)
{
    Game game;
    game.layers = {Layer("A", {Instance()})};
    Start(game);
    EngineHarness::StepFrames(1);
    UILayer* before = Find("A");
    CLayer* roomLayer = before->GetRoomLayer();
    // Taken before the room change, so that an instance made anew under another id would be
    // noticed even if the layer itself stayed the same.
    const int32_t instance = static_cast<UILayerInstance*>(before->elements.at(0))->instanceId;
    Call("room_goto", {1});
    // The room change is asked for by the built-in and carried out by the frames that follow, so
    // the checks have to wait for them.
    EngineHarness::StepFrames(2);
    EXPECT_EQ(Find("A"), before);
    EXPECT_EQ(Find("A")->GetRoomLayer(), roomLayer) << "not bound again";
    EXPECT_EQ(Layer_FindByName(Room_GetCurrent(), "A"), roomLayer) << "the layer travelled";
    EXPECT_EQ(static_cast<UILayerInstance*>(Find("A")->elements.at(0))->instanceId, instance);

    Call("game_restart", {});
    EngineHarness::StepFrames(2);
    // The pointers from before the restart are not used from here on: a restart makes the layers
    // anew, so each check looks the layer up by name again.
    ASSERT_NE(Find("A"), nullptr);
    EXPECT_NE(Find("A")->GetRoomLayer(), nullptr) << "bound again at the restart's first room";
    EXPECT_TRUE(UILayer_IsBound());
    EXPECT_EQ(Layer_FindByName(Room_GetCurrent(), "A"), Find("A")->GetRoomLayer());
}

TEST_F(UILayerGameTest, DeletingAPanelsNodeTakesItsElementsAndNoNodeOutlivesItsLayer)
{
    Game game;
    game.layers = {Layer("A", {Panel(50, 50, {Sprite(kSpriteWide)}), Panel(50, 50, {Sprite(kSpriteBar)})})};
    Start(game);
    UILayer* a = Find("A");
    // The id is copied out first because the panel and its items go away with the node, and the
    // room has to be asked about the element afterwards.
    const int32_t element = PanelOf(a, 0)->elements.at(0)->elementId;
    ASSERT_NE(Layer_GetElement(Room_GetCurrent(), element), nullptr);
    RValue first = NodeRef(PanelOf(a, 0));
    CallWith("flexpanel_delete_node", &first, 1);
    EXPECT_EQ(Layer_GetElement(Room_GetCurrent(), element), nullptr) << "the panel's sprite left the room";
    EXPECT_EQ(FlexBox_ChildCount(a->GetRootNode()), 1);
    // The root has to stay for as long as its layer does, so the built-in refuses it with an error
    // instead of taking the layer apart.
    RValue root = Ref(REF_FLEXPANEL, FlexNode_GetId(a->GetRootNode()));
    CallWith("flexpanel_delete_node", &root, 1);
    EXPECT_EQ(error, "The root node of a UI layer cannot be deleted");

    // A node a script kept from before a restart is gone with its layer, not left naming a freed panel.
    RValue kept = NodeRef(PanelOf(a, 0));
    Call("game_restart", {});
    EngineHarness::StepFrames(2);
    // The refusal of the root is still in error and would hide whether the next call reported
    // anything.
    error.clear();
    CallWith("flexpanel_delete_node", &kept, 1);
    EXPECT_EQ(error, "Flexpanel node has already been deleted");
    EXPECT_EQ(Orders(PanelOf(Find("A"), 1)), (std::vector<int32_t>{20})) << "the new layer is whole";
}

TEST_F(UILayerGameTest, APanelInsertedIntoABoundLayerGetsItsObjectsAndIsPlacedAtOnce)
{
    Game game;
    game.layers = {Layer("A", {Panel(40, 40, {Sprite(kSpriteWide)})})};
    Start(game);
    EngineHarness::StepFrames(1);
    // The node starts outside the layer. Its elements are only descriptions until the insertion
    // gives them a layer to be made on.
    RValue json = String(R"({"width": 100, "height": 30, "layerElements": [{"type": "Sprite", "spriteIndex": 2,
        "flexAnchor": "BottomRight"}, {"type": "Instance", "instanceObjectIndex": 0}]})");
    CallWith("flexpanel_create_node", &json, 1);
    RValue_Free(&json);
    ASSERT_EQ(LastResult().Kind(), VALUE_REF) << error;
    // The node is resolved while LastResult still holds the creation's reference; the insertion
    // below may replace it.
    FlexBox* node = FlexNode_FromId(LastResult().v32);
    RValue args[] = {Ref(REF_FLEXPANEL, FlexNode_GetId(Find("A")->GetRootNode())), Ref(REF_FLEXPANEL, LastResult().v32),
                     Number(1)};
    // No frame is stepped between this call and the checks, so the objects and their places must
    // come from the insertion itself. The new panel goes in at index 1, below the first one of
    // height 40, and covers 0, 40 to 99, 69.
    CallWith("flexpanel_node_insert_child", args, 3);
    ASSERT_TRUE(error.empty()) << error;
    UILayerContainer* panel = FlexNode_GetOwner(node);
    ASSERT_NE(panel, nullptr);
    auto* sprite = LayerElement<CLayerSpriteElement>(panel->elements.at(0));
    ASSERT_NE(sprite, nullptr) << "made on the layer at once";
    EXPECT_EQ(sprite->x, 99) << "placed at once: BottomRight of the box below the first panel";
    EXPECT_EQ(sprite->y, 40 + 29);
    auto* instance = LayerElement<CLayerInstanceElement>(panel->elements.at(1));
    ASSERT_TRUE(instance && instance->instance);
    // An instance added to a running room has missed the creation at the room's start, so the
    // insertion has to run its events.
    EXPECT_TRUE(instance->instance->m_Instflags & INSTANCE_CREATE_DONE) << "its creation events ran";
}

TEST_F(UILayerGameTest, ARoomLayerAScriptDestroysLeavesItsUILayerUnboundUntilTheRestart)
{
    Game game;
    game.layers = {Layer("A", {Sprite(kSpriteWide)}), Layer("B", {})};
    Start(game);
    EngineHarness::StepFrames(1);
    CallText("layer_destroy", "A");
    // Another layer is made right after the destruction and frames are stepped, to show that A is
    // not bound to whatever comes next. B must keep its own binding through this.
    CallText("layer_create", "");
    EngineHarness::StepFrames(2);
    EXPECT_EQ(Find("A")->GetRoomLayer(), nullptr);
    EXPECT_EQ(UILayer_FindForLayer(Layer_FindByName(Room_GetCurrent(), "B")), Find("B"));
    Call("game_restart", {});
    EngineHarness::StepFrames(2);
    EXPECT_NE(Find("A")->GetRoomLayer(), nullptr);
}

TEST_F(UILayerGameTest, ElementsArePlacedByTheirAnchorsAndStretchedWithTheirAspect)
{
    datafile::UILRNode stretched = Sprite(kSpriteWide);
    // Both sides are stretched but the aspect is kept, so the smaller factor counts for both: 100
    // / 32 is 3.125 and 100 / 16 is 6.25, which makes the sprite 100 x 50.
    stretched.graphic.flex.stretchWidth = stretched.graphic.flex.stretchHeight = true;
    stretched.graphic.flex.keepAspect = true;
    // Set to something other than 0 so that the check below can tell a reset angle from one that
    // was never given.
    stretched.graphic.angle = 45;
    Game game;
    game.layers = {Layer("A", {Panel(100, 50, {Sprite(kSpriteSquare, BottomRight, -10, -10)}),
                               Panel(60, 60, {Sprite(kSpriteSquare, Custom, 20, 30)}),
                               Panel(100, 100, {stretched})})};
    Start(game);
    EngineHarness::StepFrames(1);
    UILayer* a = Find("A");
    auto sprite = [&](int32_t panel) { return LayerElement<CLayerSpriteElement>(PanelOf(a, panel)->elements.at(0)); };
    EXPECT_EQ(sprite(0)->x, 89) << "BottomRight of (0, 0, 99, 49)";
    EXPECT_EQ(sprite(0)->y, 39);
    // The second panel begins at y 50, so a sprite placed relative to its box would not end up at
    // 30.
    EXPECT_EQ(sprite(1)->x, 20) << "Custom: the offsets in the layer's own coordinates, whatever the box";
    EXPECT_EQ(sprite(1)->y, 30);
    EXPECT_FLOAT_EQ(sprite(2)->image_xscale, 3.125f) << "32 x 16 kept in 100 x 100";
    EXPECT_FLOAT_EQ(sprite(2)->image_yscale, 3.125f);
    EXPECT_EQ(sprite(2)->image_angle, 0) << "a stretched sprite starts unrotated";

    CallText("layer_x", "A", 5);
    // The built-in only stores the offset; the elements take it up when the frame lays the layer
    // out: 89 + 5 is 94.
    EngineHarness::StepFrames(1);
    EXPECT_EQ(sprite(0)->x, 94) << "the layer's offset moves its elements at the next layout";
}

// A UI sprite's run-time element that a script destroys is no longer placed, not even when a new sprite element
// takes the destroyed one's record; the new one keeps where its script put it.
TEST_F(UILayerGameTest, ADestroyedRunTimeElementIsNotPlacedAndItsSuccessorKeepsItsPlace)
{
    Game game;
    game.layers = {Layer("A", {Panel(100, 50, {Sprite(kSpriteSquare, BottomRight, -10, -10)})})};
    Start(game);
    EngineHarness::StepFrames(1);
    UILayer* a = Find("A");
    const UILayerElement* item = PanelOf(a, 0)->elements.at(0);
    ASSERT_EQ(LayerElement<CLayerSpriteElement>(item)->x, 89);
    // Only the run-time element is destroyed. The UI item stays in its panel and still carries the
    // id, which is what later layouts have to cope with.
    Call("layer_sprite_destroy", {double(item->elementId)});
    EngineHarness::StepFrames(1);
    // Created on the same room layer at 5, 7, away from the 89, 39 of the UI sprite, so a layout
    // that still placed the old item would show in the new one's position.
    const double made = Call("layer_sprite_create", {double(a->GetRoomLayer()->id), 5, 7, kSpriteSquare});
    // Two frames are checked because the layer is laid out again while the game runs, and the new
    // sprite must be left alone each time.
    for (int frame = 0; frame < 2; ++frame) {
        EngineHarness::StepFrames(1);
        EXPECT_EQ(Call("layer_sprite_get_x", {made}), 5) << "frame " << frame;
        EXPECT_EQ(Call("layer_sprite_get_y", {made}), 7) << "frame " << frame;
    }
}

// A sequence element measures as its sequence's canvas (here one 32 x 16 sprite) and is stretched like a sprite: kept
// in a 100 x 100 box, and in a box only 100 wide whose height the element asks for.
TEST_F(UILayerGameTest, ASequenceElementMeasuresAsItsCanvasAndStretchesWithItsAspect)
{
    datafile::UILRNode kept = Sequence(0);
    kept.graphic.flex.stretchWidth = kept.graphic.flex.stretchHeight = kept.graphic.flex.keepAspect = true;
    datafile::UILRNode wide = Sequence(0);
    wide.graphic.flex.stretchWidth = wide.graphic.flex.keepAspect = true;
    // The height is left unset, so it comes from the measurement: 100 wide at 32 to 16 asks for
    // 50.
    datafile::UILRPanel widthOnly;
    widthOnly.width = Points(100);
    Game game;
    game.sequences = {SpriteSequence("seq_wide", kSpriteWide)};
    // The three panels cover a box fixed on both sides, one fixed in width only and one with no
    // size at all, in the order the checks below index them.
    game.layers = {Layer("A", {Panel(100, 100, {kept}), datafile::UILR_Panel(widthOnly, {wide}),
                               datafile::UILR_Panel(datafile::UILRPanel{}, {Sequence(0)})})};
    Start(game);
    EngineHarness::StepFrames(1);
    UILayer* a = Find("A");
    auto sequence = [&](int32_t panel) {
        return LayerElement<CLayerSequenceElement>(PanelOf(a, panel)->elements.at(0));
    };
    ASSERT_NE(sequence(0), nullptr);
    EXPECT_FLOAT_EQ(sequence(0)->image_xscale, 3.125f) << "32 x 16 kept in 100 x 100";
    EXPECT_FLOAT_EQ(sequence(0)->image_yscale, 3.125f);
    EXPECT_EQ(PanelOf(a, 1)->node->layout.dimensions[1], 50) << "the height the aspect asks for at 100 wide";
    EXPECT_FLOAT_EQ(sequence(1)->image_xscale, 3.125f);
    EXPECT_FLOAT_EQ(sequence(1)->image_yscale, 3.125f);
    EXPECT_EQ(PanelOf(a, 2)->node->layout.dimensions[1], 16) << "an unsized panel is as tall as the canvas";
    EXPECT_FLOAT_EQ(sequence(2)->image_xscale, 1) << "not stretched";
}

TEST_F(UILayerGameTest, ALeafAnswersItsMeasureByMode)
{
    Game game;
    game.layers = {Layer("A", {Panel(10, 10, {Sprite(kSpriteBar)})})};
    Start(game);
    // The panel has no child panels, so its node is a leaf and can be measured directly, without a
    // layout.
    FlexBox* leaf = PanelOf(Find("A"), 0)->node;
    // The blue sprite is naturally 80 wide. An upper limit cuts that to 50 but does not raise it
    // to 200, an exact width is taken as given even below the natural one, and without a limit NAN
    // is passed for the width.
    const struct {
        float width;
        int32_t mode;
        float answer;
    } cases[] = {{50, FLEX_MEASURE_AT_MOST, 50}, {NAN, FLEX_MEASURE_UNDEFINED, 80}, {200, FLEX_MEASURE_AT_MOST, 80},
                 {30, FLEX_MEASURE_EXACTLY, 30}};
    for (const auto& c : cases)
        EXPECT_EQ(UILayerContainer_Measure(leaf, c.width, c.mode, NAN, FLEX_MEASURE_UNDEFINED).width, c.answer)
            << "mode " << c.mode << " width " << c.width;
    EXPECT_EQ(UILayerContainer_Measure(leaf, NAN, 0, NAN, 0).height, 20);
}

// Which panels are leaves, and so measure their elements, follows every change of the tree a script makes.
TEST_F(UILayerGameTest, APanelThatLosesOrGainsChildrenIsMeasuredByItsElementsOnlyWhileALeaf)
{
    // The outer panel has no size of its own. Its sprite is 20 high and its child panel 10, so the
    // height shows which of the two decided it.
    const datafile::UILRNode outer = datafile::UILR_Panel(datafile::UILRPanel{}, {Sprite(kSpriteBar), Panel(10, 10, {})});
    Game game;
    game.layers = {Layer("A", {outer})};
    Start(game);
    EngineHarness::StepFrames(1);
    UILayerContainer* panel = PanelOf(Find("A"), 0);
    EXPECT_EQ(panel->node->layout.dimensions[1], 10) << "sized by its child panel";

    RValue node = NodeRef(panel);
    // Removing the last child turns the panel back into a leaf. Its measuring has to be switched
    // on again, or it would have nothing to take a height from.
    CallWith("flexpanel_node_remove_all_children", &node, 1);
    EngineHarness::StepFrames(1);
    EXPECT_EQ(panel->node->layout.dimensions[1], 20) << "a leaf now: as high as its sprite";

    RValue json = String(R"({"width": 10, "height": 30})");
    CallWith("flexpanel_create_node", &json, 1);
    RValue_Free(&json);
    ASSERT_EQ(LastResult().Kind(), VALUE_REF) << error;
    RValue args[] = {NodeRef(panel), Ref(REF_FLEXPANEL, LastResult().v32), Number(0)};
    // The new child is 30 high, unlike the sprite's 20 and the first child's 10, so a stale
    // measurement or an old layout cannot pass for the right answer.
    CallWith("flexpanel_node_insert_child", args, 3);
    ASSERT_TRUE(error.empty()) << error;
    EngineHarness::StepFrames(1);
    EXPECT_EQ(panel->node->layout.dimensions[1], 30) << "a container again: sized by its new child alone";
}

// A built-in is registered as a plain function, which cannot carry captures, so the test's lambda
// is passed to it through this global.
std::function<void()> g_measureScript;

// Ignores its arguments and leaves the result untouched; the test is only interested in the side
// effect of being called during a layout.
void F_MeasureScript(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    g_measureScript();
}

// A leaf is asked for its size several times in one layout; a script measure function run in between may have
// changed what an earlier leaf measured, and that leaf's later answers show the change.
TEST_F(UILayerGameTest, ALeafMeasuredAgainAfterAMeasureScriptRanSeesWhatTheScriptChanged)
{
    const datafile::UILRNode leaf = datafile::UILR_Panel(datafile::UILRPanel{}, {Sprite(kSpriteSquare)});
    // In a row, a leaf's height is asked again after the widths.
    datafile::UILRLayer row = Layer("A", {leaf, leaf});
    // Flex start keeps the row from stretching its children to its own height, so the first leaf's
    // height remains the one it measured.
    row.container.flexDirection = FLEX_ROW;
    row.container.alignItems = FLEX_ALIGN_FLEX_START;
    Game game;
    game.layers = {row};
    Start(game);
    // The function has to be registered before Function_Find can give the id that the method value
    // is made from.
    Function_Add("test_ui_measure_script", F_MeasureScript, -1, 0);
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("test_ui_measure_script", &id));
    UILayerContainer* first = PanelOf(Find("A"), 0);
    auto* sprite = static_cast<UILayerSpriteGraphic*>(first->elements.at(0));
    // The script belongs to the second leaf but changes the sprite of the first, which has been
    // asked for a size by then. A measurement remembered from before would still say 16.
    g_measureScript = [sprite] { sprite->data.scaleY = 3; };
    RValue method;
    RValue_InitUnset(&method);
    Method_FromFunctionId(&method, id);
    FlexNode_SetScriptMeasure(PanelOf(Find("A"), 1)->node, &method);
    EngineHarness::StepFrames(1);
    // The lambda holds a pointer to an item that goes away with the engine, so it is dropped once
    // the frame is done. An empty body takes its place because calling an empty std::function
    // throws.
    g_measureScript = [] {};
    EXPECT_EQ(sprite->data.scaleY, 3) << "the script ran";
    EXPECT_EQ(first->node->layout.dimensions[1], 48) << "16 pixels at three times their height";
    RValue_Free(&method);
}

TEST_F(UILayerGameTest, ATextWhoseSpacingNoWidthHoldsMeasuresAsTheWidestWidth)
{
    datafile::UILRNode text = Text("ab");
    // So large that the sum of the widths fits no 32-bit integer, whose upper limit is about
    // 2.147e9; the check asks for at least 2e9.
    text.text.characterSpacing = 1e30f;
    Game game;
    game.layers = {Layer("A", {Panel(10, 10, {text})})};
    Start(game);
    EngineHarness::StepFrames(1);
    const auto* item = static_cast<const UILayerTextItem*>(PanelOf(Find("A"), 0)->elements.at(0));
    EXPECT_GE(item->MeasureText(100).width, 2e9f) << "saturated, not wrapped round to a negative width";
}

// Needs no engine, as placing works on plain numbers. The box's edges are its first and last
// pixels, so right and bottom are 99 and 49, while the centres of its 100 x 50 pixels come out at
// 50 and 25.
TEST(UILayerPlacement, AnchorPointsAndKeptAspects)
{
    const UIRect box{0, 0, 99, 49};
    const struct {
        int32_t anchor;
        float x, y;
    } anchors[] = {{TopLeft, 0, 0},         {TopCentre, 50, 0},     {TopRight, 99, 0},
                   {MiddleLeft, 0, 25},     {MiddleCentre, 50, 25}, {BottomRight, 99, 49},
                   {BottomCentre, 50, 49},  {Custom, 0, 0},         {42, 0, 0}};
    for (const auto& a : anchors) {
        // Starting values that no case expects, so an output left unwritten fails.
        float x = -1, y = -1;
        // The offsets 1 and 2 are added for each anchor, giving 100, 51 for BottomRight. Custom
        // and the unnamed 42 yield the offsets alone.
        UILayerElement_AnchorPoint(box, 1, 2, a.anchor, &x, &y);
        EXPECT_EQ(x, a.x + 1) << a.anchor;
        EXPECT_EQ(y, a.y + 2) << a.anchor;
    }
    FlexBox node;
    FlexElementProps keep;
    keep.stretchWidth = keep.keepAspect = true;
    // Only the width of the node is fixed. The height is open, so the aspect decides it: 100 * 16
    // / 32 is 50.
    node.EditStyle().dimensions[0] = FlexValue_Points(100);
    const FlexSize kept = UILayerElement_KeepAspectSize(&node, 100, 100, keep, {32, 16});
    EXPECT_EQ(kept.width, 32);
    EXPECT_EQ(kept.height, 50) << "height from the available width and the aspect";
    // With a height of 0 there is no ratio to work with, so the natural size comes back as it is.
    const FlexSize flat = UILayerElement_KeepAspectSize(&node, 100, 100, keep, {32, 0});
    EXPECT_EQ(flat.width, 32) << "a natural side of 0 keeps the natural size";
    EXPECT_EQ(flat.height, 0);
}

// Two views side by side, the second showing a camera of half the size at twice the scale: the view layer's square
// sits in the bottom-right corner of each.
TEST_F(UILayerGameTest, AViewLayerIsLaidOutForEachViewsOwnSize)
{
    datafile::RoomView left, right;
    left.enabled = right.enabled = true;
    left.viewWidth = 160;
    left.viewHeight = 240;
    left.portWidth = 160;
    left.portHeight = 240;
    // This view covers 80 x 120 of the room in a port of 160 x 240, so everything in it is drawn
    // at twice its size.
    right.viewWidth = 80;
    right.viewHeight = 120;
    right.portX = 160;
    right.portWidth = 160;
    right.portHeight = 240;
    datafile::UILRPanel whole;
    whole.width = {100, 2};
    whole.height = {100, 2};
    Game game;
    game.views = {left, right};
    // In the first view the square covers 144 to 159 across and 224 to 239 down. In the second it
    // covers 64 to 79 and 104 to 119, which at twice the size and a port starting at 160 becomes
    // 288 to 319 and 208 to 239. A layout for the first view's size would put it outside the
    // second.
    game.layers = {Layer("V", {datafile::UILR_Panel(whole, {Sprite(kSpriteSquare, BottomRight, -15, -15)})}, 2)};
    Start(game);
    EngineHarness::StepFrames(2);
    // Compares the three colour bytes and leaves the top byte out.
    auto green = [](int32_t x, int32_t y) { return (ReadFrame(x, y, 1, 1).at(0) & 0xFFFFFF) == (kGreen & 0xFFFFFF); };
    EXPECT_TRUE(green(152, 232)) << "in the first view's corner";
    EXPECT_FALSE(green(140, 232));
    EXPECT_TRUE(green(312, 232)) << "in the second view's corner, at its own size";
    EXPECT_FALSE(green(280, 200));
}

// A view without a camera that draws into a surface: its view layer is laid out for the surface's size.
TEST_F(UILayerGameTest, AViewWithoutACameraLaysOutItsLayersForItsSurface)
{
    datafile::RoomView only;
    only.enabled = true;
    only.viewWidth = only.portWidth = 320;
    only.viewHeight = only.portHeight = 240;
    datafile::UILRPanel whole;
    whole.width = {100, 2};
    whole.height = {100, 2};
    Game game;
    game.views = {only};
    game.layers = {Layer("V", {datafile::UILR_Panel(whole, {Sprite(kSpriteSquare, BottomRight)})}, 2)};
    Start(game);
    Call("surface_create", {64, 48});
    RValue args[2] = {Number(0), Number(0)};
    // Copied before the next call, which may replace LastResult.
    RValue_Copy(&args[1], &LastResult()); // the surface's reference
    CallWith("view_set_surface_id", args, 2);
    // The surface is assigned and the camera taken away before the frame is stepped, so the one
    // layout that follows sees both.
    Call("view_set_camera", {0, -1});
    EngineHarness::StepFrames(1);
    const auto* square = LayerElement<CLayerSpriteElement>(PanelOf(Find("V"), 0)->elements.at(0));
    ASSERT_NE(square, nullptr);
    // The panel fills its parent, so its last pixel is 63 on a surface 64 wide; laid out for the
    // port of 320 it would be 319.
    EXPECT_EQ(square->x, 63) << "the surface's right edge, not the port's";
    EXPECT_EQ(square->y, 47);
}

} // namespace
