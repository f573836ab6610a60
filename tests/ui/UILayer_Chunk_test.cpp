// The UILR chunk as the running engine loads it: element orders across panels and layers, node styles, the nodes the
// runner reports and skips, instance code blocks, restarts that build the same layers again, and chunks whose
// offsets or counts lie outside it, which fail the load naming the chunk.
#include "UILayerGame.h"

#include "script/Code_Main.h"
#include "support/BuiltinCaller.h"

#include <gtest/gtest.h>

namespace {

using namespace uigame;

// Orders go up in tens, and the panel takes none itself: its three children get 10, 20 and 30, and
// the sprite beside the panel, reached after them, gets 40. B's sprite is back at 10, so numbering
// is per layer and not per chunk.
TEST(UILayerChunk, ElementsAreNumberedDepthFirstAndEachLayerStartsAgain)
{
    Game game;
    game.layers = {Layer("A", {Panel(100, 50, {Sprite(kSpriteWide), Sprite(kSpriteBar), Text("hi")}, "box"),
                               Sprite(kSpriteWide)}),
                   std::nullopt, Layer("B", {Sprite(kSpriteBar)})};
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(Build(game))) << engine.Log();
    UILayer* a = Find("A");
    UILayer* b = Find("B");
    ASSERT_TRUE(a && b);
    ASSERT_EQ(UILayerTable().size(), 2u) << "the empty slot makes no layer";
    EXPECT_EQ(Orders(PanelOf(a, 0)), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(Orders(a), (std::vector<int32_t>{40}));
    EXPECT_EQ(Orders(b), (std::vector<int32_t>{10}));
    EXPECT_EQ(FlexNode_Record(a->GetRootNode())->name, "A");
    EXPECT_EQ(FlexNode_Record(FlexBox_GetChild(a->GetRootNode(), 0))->name, "box");
    EXPECT_FALSE(PanelOf(a, 0)->IsRoot());
    // The counter keeps the last order given. It reads 10 from B's only sprite and not 50, so it
    // was set back after A reached 40.
    EXPECT_EQ(UILayer_ElementOrderCounter(), 10);
}

// The same unit number means different things by field: unit 3 becomes auto on a margin but leaves
// a min-width undefined. Both are set on one panel so that a change to the shared conversion shows
// up in either.
TEST(UILayerChunk, PanelLengthsFollowTheirUnits)
{
    // The width is left alone on purpose, since its default unit 0 is one of the cases checked
    // below.
    datafile::UILRPanel unset;
    unset.minWidth = {40, 3};    // auto is no min-width: ignored
    unset.height = {25, 2};      // percent
    unset.margin[0] = {0, 3};    // auto margin
    unset.flexGrow = 2;
    Game game;
    game.layers = {Layer("A", {datafile::UILR_Panel(unset, {}), Panel(30, 40, {})})};
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(Build(game))) << engine.Log();
    const FlexStyle& first = FlexBox_GetChild(Find("A")->GetRootNode(), 0)->Style();
    EXPECT_EQ(first.dimensions[0].unit, FLEX_UNIT_AUTO) << "width of unit 0 leaves the node's own";
    EXPECT_EQ(first.minDimensions[0].unit, FLEX_UNIT_UNDEFINED);
    EXPECT_EQ(first.dimensions[1].unit, FLEX_UNIT_PERCENT);
    EXPECT_EQ(first.dimensions[1].value, 25);
    EXPECT_EQ(first.margin[FLEX_EDGE_LEFT].unit, FLEX_UNIT_AUTO);
    EXPECT_EQ(first.flexGrow, 2);
    EXPECT_TRUE(FlexNode_Record(FlexBox_GetChild(Find("A")->GetRootNode(), 0))->name.empty())
        << "an unnamed panel keeps the node's default name";
    // The second panel comes from the plain helper, whose bare numbers must arrive as points: 30
    // is read back as 30 points.
    const FlexStyle& second = FlexBox_GetChild(Find("A")->GetRootNode(), 1)->Style();
    EXPECT_EQ(second.dimensions[0].unit, FLEX_UNIT_POINT);
    EXPECT_EQ(second.dimensions[0].value, 30);
}

// An unknown type does not fail the load, unlike a bad offset. The sprite after it gets 20; a 30
// there would mean that the skipped node had used up an order.
TEST(UILayerChunk, AnUnknownNodeIsReportedAndSkippedWithoutTakingAnOrder)
{
    datafile::UILRNode unknown;
    unknown.type = 2;
    Game game;
    game.layers = {Layer("A", {Sprite(kSpriteWide), unknown, Sprite(kSpriteBar)})};
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(Build(game))) << engine.Log();
    EXPECT_NE(engine.Log().find("Unexpected node type 2 in UILR chunk\n"), std::string::npos);
    EXPECT_EQ(Orders(Find("A")), (std::vector<int32_t>{10, 20}));
}

// Block numbers run on without holes even where there is no code. If the first instance's creation
// code is n, its pre-create code is n + 1 and the second instance has n + 2 and n + 3.
TEST(UILayerChunk, AnInstanceWithoutCodeStillTakesTwoCodeBlocks)
{
    Game game;
    game.layers = {Layer("A", {Instance(), Instance()})};
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(Build(game))) << engine.Log();
    // The cast is unchecked, so it holds only while the layer contains nothing but instances.
    const auto* first = static_cast<const UILayerInstance*>(Find("A")->elements.at(0));
    const auto* second = static_cast<const UILayerInstance*>(Find("A")->elements.at(1));
    EXPECT_EQ(first->data.preCreateCode, first->data.creationCode + 1) << "creation code first, then pre-create";
    EXPECT_EQ(second->data.creationCode, first->data.preCreateCode + 1);
    EXPECT_EQ(Code_GetBlock(first->data.creationCode), nullptr) << "a -1 index makes a null block";
}

TEST(UILayerChunk, AnEmptyChunkLoadsAndRestartsBuildTheSameLayers)
{
    {
        // The inner scope ends the empty game's engine before the second one starts.
        Game empty;
        EngineHarness engine;
        ASSERT_TRUE(engine.Start(Build(empty))) << engine.Log();
        EXPECT_TRUE(UILayerTable().empty());
    }
    Game game;
    game.layers = {Layer("A", {Panel(50, 50, {Sprite(kSpriteWide)}), Text("t")}), Layer("B", {}, 2)};
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(Build(game))) << engine.Log();
    // Puts each layer into one line of text: name, kind, number of root children, then the layer's
    // own orders after commas and the first panel's after slashes. For A the orders end in
    // ",20/10", the text's 20 and the panel's sprite's 10.
    auto shape = [] {
        std::vector<std::string> lines;
        for (UILayer* layer : UILayerTable()) {
            std::string line = layer->name + ":" + std::to_string(layer->kind) + ":" +
                               std::to_string(FlexBox_ChildCount(layer->GetRootNode()));
            for (int32_t order : Orders(layer))
                line += "," + std::to_string(order);
            if (UILayerContainer* panel = PanelOf(layer, 0)) {
                for (int32_t order : Orders(panel))
                    line += "/" + std::to_string(order);
            }
            lines.push_back(line);
        }
        return lines;
    };
    // Kept as text and not as pointers, because the layers it describes are gone after the first
    // restart.
    const std::vector<std::string> before = shape();
    BuiltinCaller caller;
    // The second round restarts from layers that a restart built, so leftovers of the first, such
    // as a counter not set back, would show as well.
    for (int restart = 0; restart < 2; ++restart) {
        // Node ids are never issued twice, whereas a new layer may take the freed one's address.
        const int32_t oldRoot = FlexNode_GetId(Find("A")->GetRootNode());
        caller.Call("game_restart", {});
        // The layers are looked at only after two frames have run, not straight after the call.
        EngineHarness::StepFrames(2);
        EXPECT_NE(FlexNode_GetId(Find("A")->GetRootNode()), oldRoot) << "a restart builds new layers";
        EXPECT_EQ(shape(), before) << "restart " << restart;
    }
}

// A chunk whose bytes are spoiled after writing fails the load naming UILR and the place.
TEST(UILayerChunk, OffsetsAndCountsOutsideTheChunkFailTheLoad)
{
    Game game;
    game.layers = {Layer("A", {Panel(10, 10, {Text("x")})})};
    const std::vector<uint8_t> good = Build(game);
    const size_t body = ChunkBody(good, "UILR");
    ASSERT_NE(body, 0u);
    // The walk follows the first entry of each list: the chunk's first layer, that layer's first
    // child (the panel), and the panel's first child (the text).
    const uint32_t layerAt = datafile::ReadU32(good, body + 4);
    const uint32_t panelAt = datafile::ReadU32(good, layerAt + 12);
    const uint32_t textAt = datafile::ReadU32(good, panelAt + 12);
    // Here `at` is the file position of the field to overwrite and `value` what goes there. In the
    // case of the panel that holds itself, its first child offset points back at the panel, so a
    // loader that merely followed offsets would never finish.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"an entry count past the chunk", body, 1000},
        {"an entry outside the chunk", body + 4, uint32_t(good.size() + 16)},
        {"a child count past the chunk", layerAt + 8, 0x40000000},
        {"a property block outside the chunk", layerAt + 4, 8},
        {"a layer without a name", datafile::ReadU32(good, layerAt + 4), 0},
        {"a text node without a text", textAt + 52, 0},
        {"a panel that holds itself", panelAt + 12, panelAt},
        {"a text past the end of the file", textAt + 52, uint32_t(good.size() + 100)},
    };
    // Every case starts from a fresh copy and its own engine, so exactly one field is wrong at a
    // time.
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        // Written lowest byte first, as the file stores its numbers: 1000 becomes E8 03 00 00.
        for (int b = 0; b < 4; ++b)
            file[c.at + size_t(b)] = uint8_t(c.value >> (8 * b));
        EngineHarness engine;
        EXPECT_FALSE(engine.Start(file)) << c.what;
        // A failed start is not enough, as another chunk could have caused it; the log has to name
        // this one.
        EXPECT_NE(engine.Log().find("\"UILR\""), std::string::npos) << c.what << "\n" << engine.Log();
        EXPECT_TRUE(UILayerTable().empty()) << c.what << ": nothing half built";
    }
}

} // namespace
