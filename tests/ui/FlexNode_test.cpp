// Flexpanel nodes: ids, the struct form read and written, JSON descriptions.
#include "FlexPanelTest.h"

#include "core/Code_Variable.h"

#include <cstring>

namespace {

using FlexNodeTest = FlexPanelTest;

// Ids come from a running count, so deleting b (id 1) leaves a hole and the next node gets 3. An
// old id therefore finds nothing rather than some newer node.
TEST_F(FlexNodeTest, IdsAreNeverReusedAndTheTableGrowsByHalves)
{
    // Holds in any test order because FlexPanelTest::TearDown frees all nodes and, with them, the
    // table's storage.
    EXPECT_EQ(FlexNode_Table().capacity, 0);
    FlexBox* a = FlexNode_Create(nullptr);
    FlexBox* b = FlexNode_Create(nullptr);
    FlexBox* c = FlexNode_Create(nullptr);
    EXPECT_EQ(FlexNode_GetId(a), 0);
    EXPECT_EQ(FlexNode_GetId(b), 1);
    EXPECT_EQ(FlexNode_GetId(c), 2);
    FlexNode_Delete(b, false);
    EXPECT_EQ(FlexNode_FromId(1), nullptr);
    EXPECT_EQ(FlexNode_GetId(FlexNode_Create(nullptr)), 3);

    // Starts from the capacity reached with the first few nodes; the loop then records a new entry
    // each time the table grows.
    std::vector<int32_t> capacities = {FlexNode_Table().capacity};
    while (FlexNode_Table().count < 30) {
        FlexNode_Create(nullptr);
        if (FlexNode_Table().capacity != capacities.back())
            capacities.push_back(FlexNode_Table().capacity);
    }
    // Growth adds half the capacity, rounded down: 10 + 5 = 15, 15 + 7 = 22, 22 + 11 = 33. The
    // loop ends at a count of 30, which still fits in 33.
    EXPECT_EQ(capacities, (std::vector<int32_t>{10, 15, 22, 33}));
}

TEST_F(FlexNodeTest, DeletingWithoutRecursionLeavesTheChildrenAliveAndParentless)
{
    // Ids follow creation: parent 0, child 1, grandchild 2. The lookups below rely on that.
    FlexBox* parent = FlexNode_Create(nullptr);
    FlexBox* child = FlexNode_Create(nullptr);
    FlexBox* grandchild = FlexNode_Create(nullptr);
    FlexBox_InsertChild(parent, child, 0);
    FlexBox_InsertChild(child, grandchild, 0);
    // Without recursion just the parent goes. The child must lose its parent pointer, or it would
    // point at a deleted node.
    FlexNode_Delete(parent, false);
    EXPECT_EQ(FlexNode_FromId(1), child);
    EXPECT_EQ(child->parent, nullptr);

    // With recursion the delete walks down, so the grandchild (id 2), still attached to the child,
    // goes as well.
    FlexNode_Delete(child, true);
    EXPECT_EQ(FlexNode_FromId(1), nullptr);
    EXPECT_EQ(FlexNode_FromId(2), nullptr);
}

// Each description sets one length; the style getter reads it back as {value, unit} (NaN as -1).
TEST_F(FlexNodeTest, LengthFormsOfTheStructForm)
{
    // The rows show the units: 1 for points, 2 for percent, 3 for auto. Text that is no number,
    // such as "abc", becomes 0 points. "auto" counts for width, but minWidth has no auto and
    // treats it like "abc", giving {0, 1}.
    struct Case {
        const char* key;
        const RValue* value;
        const char* getter;
        std::pair<double, double> expected;
    } cases[] = {
        {"width", Str("50%"), "flexpanel_node_style_get_width", {50, 2}},
        {"width", Str("12px"), "flexpanel_node_style_get_width", {12, 1}},
        {"width", Str("12"), "flexpanel_node_style_get_width", {12, 1}},
        {"width", Num(12), "flexpanel_node_style_get_width", {12, 1}},
        {"width", Str("auto"), "flexpanel_node_style_get_width", {-1, 3}},
        {"width", Str("abc"), "flexpanel_node_style_get_width", {0, 1}},
        {"minWidth", Str("auto"), "flexpanel_node_style_get_min_width", {0, 1}},
        {"flexBasis", Str("25%"), "flexpanel_node_style_get_flex_basis", {25, 2}},
    };
    for (const Case& c : cases) {
        ZZObjectBase* d = NewStruct();
        d->AddValue(c.key, c.value, 0);
        const RValue& node = NewNode(Obj(d));
        // Checked before the getter runs, because error tells of the latest call and the getter
        // would replace it.
        ASSERT_EQ(error, "") << c.key;
        EXPECT_EQ(Length(Call(c.getter, {NodeArg(node)})), c.expected) << c.key << " " << Text(c.value);
    }
}

TEST_F(FlexNodeTest, NamesAreWholeAndCaseSensitive)
{
    ZZObjectBase* d = NewStruct();
    // The capital R matches no direction name. Unlike an unknown key, an unknown value raises
    // nothing and leaves the property alone, so the node below still reads the default column.
    d->AddValue("flexDirection", Str("Row"), 0);
    d->AddValue("alignItems", Str("center"), 0);
    d->AddValue("flexWrap", Str("wrap-reverse"), 0);
    d->AddValue("justifyContent", Str("space-evenly"), 0);
    const RValue& node = NewNode(Obj(d));
    EXPECT_EQ(error, "");
    EXPECT_EQ(Call("flexpanel_node_style_get_flex_direction", {NodeArg(node)}).val, FLEX_COLUMN);
    EXPECT_EQ(Call("flexpanel_node_style_get_align_items", {NodeArg(node)}).val, FLEX_ALIGN_CENTER);
    EXPECT_EQ(Call("flexpanel_node_style_get_flex_wrap", {NodeArg(node)}).val, FLEX_WRAP_REVERSE);
    EXPECT_EQ(Call("flexpanel_node_style_get_justify_content", {NodeArg(node)}).val, FLEX_JUSTIFY_SPACE_EVENLY);
}

TEST_F(FlexNodeTest, AnUnknownKeyFailsTheDescriptionWhileTheRestApplies)
{
    // The bad key sits in a nested description, so the error has to travel up from the child to
    // the create call.
    ZZObjectBase* child = NewStruct();
    child->AddValue("colour", Num(1), 0);
    ZZObjectBase* d = NewStruct();
    d->AddValue("width", Num(10), 0);
    d->AddValue("nodes", Arr({Obj(child)}), 0);
    NewNode(Obj(d));
    EXPECT_EQ(error, "unknown flexpanel style key colour");
    EXPECT_STREQ(FlexLastError(), "unknown flexpanel style key colour");
    // The node is looked up by id instead of through the call's result; the root is the first node
    // made here, so it has id 0.
    FlexBox* made = FlexNode_FromId(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Style().dimensions[0].value, 10);
    // The child stays attached although its own description failed.
    EXPECT_EQ(FlexBox_ChildCount(made), 1);
}

TEST_F(FlexNodeTest, DescriptionErrorsNameTheirKey)
{
    // Each of these keys needs a struct or an array, and the wrong kind of value is reported with
    // the key's name.
    struct Case {
        const char* key;
        const RValue* value;
        const char* message;
    } cases[] = {
        {"data", Num(1), "flexpanel data must be a struct"},
        {"nodes", Num(1), "'nodes' property in flexpanel data must be an array"},
        {"layerElements", Str("x"), "'layerElements' property in flexpanel data must be an array"},
    };
    for (const Case& c : cases) {
        ZZObjectBase* d = NewStruct();
        d->AddValue(c.key, c.value, 0);
        NewNode(Obj(d));
        EXPECT_EQ(error, c.message);
    }
}

TEST_F(FlexNodeTest, ADefaultNodeWritesAnEmptyStruct)
{
    const RValue& node = NewNode();
    const RValue& s = Call("flexpanel_node_get_struct", {NodeArg(node)});
    // VariableCount reads the object pointer, which means something only when the result is a
    // struct, so a wrong kind must end the test here.
    ASSERT_EQ(s.Kind(), VALUE_OBJECT);
    EXPECT_EQ(VariableCount(s), 0);
}

TEST_F(FlexNodeTest, TheWriterEmitsWhatDiffersFromTheDefaults)
{
    const RValue& node = NewNode();
    FlexBox* box = Box(node);
    FlexNode_SetName(box, "panel");
    // 33.333... is written with two decimals as "33.33%", while 50 below comes out as "50%"
    // without trailing zeros.
    box->EditStyle().dimensions[0] = FlexValue_Percent(100.0f / 3);
    box->EditStyle().dimensions[1] = FlexValue_Percent(50);
    // The writer has no text for baseline, yet the value differs from the default, so the key is
    // written with an empty text.
    box->EditStyle().alignItems = FLEX_ALIGN_BASELINE;
    box->EditStyle().alignContent = FLEX_ALIGN_FLEX_START; // the default: left out
    box->EditStyle().position[FLEX_EDGE_ALL] = FlexValue_Points(5);
    box->EditStyle().margin[FLEX_EDGE_LEFT] = FlexValue_Auto(); // auto lengths are left out
    box->EditStyle().flexGrow = 2;
    FlexBox_InsertChild(box, FlexNode_Create(nullptr), 0);
    const RValue& s = Call("flexpanel_node_get_struct", {NodeArg(node)});
    EXPECT_EQ(Text(Field(s, "name")), "panel");
    EXPECT_EQ(Text(Field(s, "width")), "33.33%");
    EXPECT_EQ(Text(Field(s, "height")), "50%");
    EXPECT_EQ(Text(Field(s, "alignItems")), "");
    // Lengths in points are written as plain numbers; percentages become text.
    EXPECT_EQ(Real(s, "position"), 5);
    EXPECT_EQ(Real(s, "flexGrow"), 2);
    EXPECT_EQ(Field(s, "alignContent"), nullptr);
    EXPECT_EQ(Field(s, "marginLeft"), nullptr);
    ASSERT_NE(Field(s, "nodes"), nullptr);
    EXPECT_EQ(Field(s, "nodes")->arr->length, 1);
    // The seven are name, width, height, alignItems, position, flexGrow and nodes. The count also
    // proves that alignItems is present, which its empty text alone would not.
    EXPECT_EQ(VariableCount(s), 7);
}

TEST_F(FlexNodeTest, AStructFormReadBackGivesTheSameStyle)
{
    ZZObjectBase* d = NewStruct();
    d->AddValue("flexDirection", Str("row-reverse"), 0);
    d->AddValue("marginTop", Str("5%"), 0);
    d->AddValue("paddingHorizontal", Num(3), 0);
    d->AddValue("borderStart", Num(2), 0);
    d->AddValue("gapRow", Num(4), 0);
    d->AddValue("positionType", Str("absolute"), 0);
    d->AddValue("right", Num(7), 0);
    d->AddValue("maxHeight", Num(90), 0);
    d->AddValue("direction", Str("rtl"), 0);
    const RValue& first = NewNode(Obj(d));
    const RValue& written = Call("flexpanel_node_get_struct", {NodeArg(first)});
    // The written struct goes straight back in as a description, so writer and reader must agree
    // on key names and value forms.
    const RValue& second = NewNode(&written);
    ASSERT_EQ(error, "");
    FlexStyle a = Box(first)->Style(), b = Box(second)->Style();
    // Bytes are compared because NaN never equals itself, so comparing values would fail on
    // lengths that hold it.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // One variable for each of the nine keys set above, so no default slipped into the output.
    EXPECT_EQ(VariableCount(written), 9);
}

TEST_F(FlexNodeTest, JsonDescriptions)
{
    const RValue& node = NewNode(Str(R"({"name": "root", "width": 10, "nodes": [{"height": "20%"}, {}]})"));
    ASSERT_EQ(error, "");
    EXPECT_EQ(FlexNode_Record(Box(node))->name, "root");
    EXPECT_EQ(Box(node)->Style().dimensions[0].value, 10);
    // The empty object in "nodes" still makes a child, one with default style.
    EXPECT_EQ(FlexBox_ChildCount(Box(node)), 2);

    // A root that is no object describes nothing.
    for (const char* text : {"[1, 2]", "null", "7"}) {
        const RValue& plain = NewNode(Str(text));
        EXPECT_EQ(error, "") << text;
        EXPECT_EQ(FlexBox_ChildCount(Box(plain)), 0) << text;
    }

    // A text cut short makes no node.
    int32_t count = FlexNode_Table().count;
    // The closing brace is missing. The text is parsed before a node is made, so even the readable
    // width leaves nothing behind.
    const RValue& cut = NewNode(Str(R"({"width": 1)"));
    // rfind from position 0 matches at the start alone, which leaves the parser's own wording
    // after the prefix open.
    EXPECT_EQ(error.rfind("json parsing error - ", 0), 0u) << error;
    EXPECT_EQ(cut.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(FlexNode_Table().count, count);
}

TEST_F(FlexNodeTest, FindSearchesTheNodeThenItsChildrenDepthFirst)
{
    const RValue& root = NewNode(Str(
        R"({"name": "a", "nodes": [{"name": "b", "nodes": [{"name": "x", "width": 1}]}, {"name": "x", "width": 2}]})"));
    FlexBox* box = Box(root);
    EXPECT_EQ(FlexNode_Find(box, "a", 0), box);
    // Two nodes are named "x". The search visits a, b, the x inside b, then the x beside b, so it
    // returns width 1; going level by level would give 2.
    EXPECT_EQ(FlexNode_Find(box, "x", 0)->Style().dimensions[0].value, 1);
    EXPECT_EQ(FlexNode_Find(box, "missing", 0), nullptr);
    // With a null name the third argument decides: the variable slot number of the name, used as
    // its hash.
    EXPECT_EQ(FlexNode_Find(box, nullptr, Variable_FindOrAddSlot("b")), box->children[0]);
}

} // namespace
