// The node, tree and layout built-ins of flexpanels, and script measure functions.
#include "FlexPanelTest.h"

#include "core/Code_Variable.h"
#include "script/Code_Method.h"
#include "support/ConsoleCapture.h"

#include <functional>

namespace {

// A built-in the tests hand to nodes as their measure function.
std::function<void(RValue& result, int argc, RValue* args)> g_measure;

// Passes the call on to whatever the running test put in g_measure. That must be set before a
// layout reaches a node with this method, since calling an empty std::function throws.
void F_TestMeasure(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    g_measure(result, argc, args);
}

// Adds a script-callable measure function to the flexpanel fixture. The built-in is registered
// once per test and finds its behaviour through g_measure, so a test can swap the answer without
// setting the function on the node again.
class FlexPanelBuiltinsTest : public FlexPanelTest {
protected:
    void SetUp() override
    {
        FlexPanelTest::SetUp();
        // Registered before the lookup below, which finds the id by this name.
        Function_Add("test_flex_measure", F_TestMeasure, -1, 0);
        Function_Find("test_flex_measure", &m_measureId);
    }
    void TearDown() override
    {
        // The lambdas capture locals of the test body, which are gone by now, so the function is
        // dropped before anything else is torn down.
        g_measure = nullptr;
        FlexPanelTest::TearDown();
    }

    // The test measure built-in as a method value.
    const RValue* MeasureMethod()
    {
        // The helper hands out pointers to const values. The method is written over this undefined
        // value in place, hence the cast, and the result can be passed like any other argument.
        const RValue* v = Kind(VALUE_UNDEFINED);
        Method_FromFunctionId(const_cast<RValue*>(v), m_measureId);
        return v;
    }
    // Leaves the outcome in error, so that callers can test refused inserts as well as good ones.
    void Insert(const RValue& parent, const RValue& child, double index)
    {
        Call("flexpanel_node_insert_child", {NodeArg(parent), NodeArg(child), Num(index)});
    }
    // Without the second argument the built-in uses its default, positions relative to the parent.
    // Passing false asks for positions summed over the ancestors.
    const RValue& Position(const RValue& node, const RValue* relative = nullptr)
    {
        return relative ? Call("flexpanel_node_layout_get_position", {NodeArg(node), relative})
                        : Call("flexpanel_node_layout_get_position", {NodeArg(node)});
    }
    // NAN for a size means undefined, which leaves the root to its own style.
    void Layout(const RValue& node, double width, double height)
    {
        Call("flexpanel_calculate_layout", {NodeArg(node), Num(width), Num(height), Num(FLEX_DIRECTION_LTR)});
    }

    int32_t m_measureId = -1;
};

TEST_F(FlexPanelBuiltinsTest, DeletingTwiceRaises)
{
    const RValue& node = NewNode();
    Call("flexpanel_delete_node", {NodeArg(node)});
    EXPECT_EQ(error, "");
    // NodeArg still carries the deleted node's id. As ids are not reused, it cannot reach another
    // node by mistake, and the delete built-in has its own message for this case.
    Call("flexpanel_delete_node", {NodeArg(node)});
    EXPECT_EQ(error, "Flexpanel node has already been deleted");
    // Other built-ins refuse the deleted node through the reference reader.
    Call("flexpanel_node_get_name", {NodeArg(node)});
    EXPECT_NE(error.find("invalid reference to (flexpanel)"), std::string::npos) << error;
}

TEST_F(FlexPanelBuiltinsTest, InsertChecksTheChildAndTheIndex)
{
    const RValue& parent = NewNode();
    const RValue& a = NewNode();
    const RValue& b = NewNode();
    const RValue& c = NewNode();
    Insert(parent, a, 0);
    Insert(parent, b, 1); // at the count: appended
    EXPECT_EQ(error, "");
    EXPECT_EQ(Box(parent)->children, (FlexChildren{Box(a), Box(b)}));

    // With two children the valid indices are 0 to 2, so 3 is the first one refused.
    Insert(parent, c, 3);
    EXPECT_EQ(error, "cannot insert child at index 3, only 2 children in this node");
    // The index is fine here; the child is refused because it already has a parent, even though
    // that is this same parent.
    Insert(parent, a, 0);
    EXPECT_EQ(error, "cannot insert child that is already added to another flexpanel node");
    // A node inside its own subtree would make the tree a loop.
    Insert(a, parent, 0);
    EXPECT_EQ(error, "cannot insert a flexpanel node into its own subtree");
    // c has no parent and no children, so this shows that a node counts as part of its own
    // subtree.
    Insert(c, c, 0);
    EXPECT_EQ(error, "cannot insert a flexpanel node into its own subtree");
    // The refused insert into a left no trace there.
    EXPECT_EQ(FlexBox_ChildCount(Box(a)), 0);

    // b is a sibling of a, and removal accepts direct children alone.
    Call("flexpanel_node_remove_child", {NodeArg(a), NodeArg(b)});
    EXPECT_EQ(error, "flexpanel_node_remove_child() called with child which is not a direct child of root");
    Call("flexpanel_node_remove_child", {NodeArg(parent), NodeArg(b)});
    EXPECT_EQ(Call("flexpanel_node_get_num_children", {NodeArg(parent)}).val, 1);
    // Removing detaches the node without deleting it: b still answers, with no parent.
    EXPECT_EQ(Call("flexpanel_node_get_parent", {NodeArg(b)}).Kind(), VALUE_UNDEFINED);
}

// Trees stop at their deepest level however they are built: every walk of a tree goes down one call per level.
TEST_F(FlexPanelBuiltinsTest, InsertRefusesATreeDeeperThanItsLimitAndTheDeepestTreeLaysOut)
{
    std::vector<const RValue*> chain = {&NewNode(Str(R"({"width": 100, "height": 100})"))};
    // chain[i] is the node at level i, with the root at level 0. The loop fills the tree down to
    // level kFlexMaxDepth itself, which must still be accepted.
    for (int level = 1; level <= kFlexMaxDepth; ++level) {
        const RValue& child = NewNode(Str(R"({"paddingTop": 1})"));
        Insert(*chain.back(), child, 0);
        ASSERT_EQ(error, "") << "level " << level;
        chain.push_back(&child);
    }
    const RValue& leaf = NewNode();
    // The leaf would be at level 257, one below the deepest allowed.
    Insert(*chain.back(), leaf, 0);
    EXPECT_EQ(error, "cannot insert child, the tree would be deeper than 256 levels");
    EXPECT_EQ(Call("flexpanel_node_get_parent", {NodeArg(leaf)}).Kind(), VALUE_UNDEFINED);
    // A subtree brings its own levels: two of them fit one level higher up, not two.
    const RValue& pair = NewNode(Str(R"({"nodes": [{}]})"));
    // Under level 255 the pair would take levels 256 and 257, so its child is too deep although
    // the pair's top node is not.
    Insert(*chain[kFlexMaxDepth - 1], pair, 0);
    EXPECT_EQ(error, "cannot insert child, the tree would be deeper than 256 levels");
    // Under level 254 the pair takes 255 and 256, which just fits. It goes in ahead of the chain's
    // next node, but has no height and so pushes nothing down.
    Insert(*chain[kFlexMaxDepth - 2], pair, 0);
    EXPECT_EQ(error, "");

    Layout(*chain.front(), 100, 100);
    EXPECT_EQ(error, "");
    // Each level below the first sits under its parent's top padding.
    EXPECT_EQ(Real(Position(*chain.back(), Kind(VALUE_BOOL, 0)), "top"), kFlexMaxDepth - 1);
}

// A description nested deeper than a tree may be (here one that holds itself) raises and stops at the deepest
// level; the nodes made up to there stay.
TEST_F(FlexPanelBuiltinsTest, ADescriptionNestedTooDeepRaisesAtTheDeepestLevel)
{
    ZZObjectBase* looped = NewStruct();
    // The struct is an element of its own array, so reading it has no natural end and just the
    // depth limit stops it.
    looped->AddValue("nodes", Arr({Obj(looped)}), 0);
    NewNode(Obj(looped));
    EXPECT_EQ(error, "flexpanel data nests nodes deeper than 256 levels");
    // A node reference holds the kind in its upper 32 bits and the id in the lower 32. Each level
    // makes one node, so ids equal levels here and the deepest node has id 256.
    const RValue* deepest = Kind(VALUE_REF, (int64_t(REF_FLEXPANEL) << 32) | kFlexMaxDepth);
    EXPECT_EQ(Call("flexpanel_node_get_num_children", {deepest}).val, 0);
    EXPECT_EQ(Call("flexpanel_node_get_parent", {deepest}).v32, kFlexMaxDepth - 1);
    // Id 257 was never handed out: the limit is checked before a node is made for the next level.
    Call("flexpanel_node_get_num_children", {Kind(VALUE_REF, (int64_t(REF_FLEXPANEL) << 32) | (kFlexMaxDepth + 1))});
    EXPECT_NE(error.find("invalid reference to (flexpanel)"), std::string::npos) << error;
}

TEST_F(FlexPanelBuiltinsTest, ChildrenByNameIndexAndHash)
{
    const RValue& root =
        NewNode(Str(R"({"name": "root", "nodes": [{"name": "a", "nodes": [{"name": "deep"}]}, {"name": "b"}]})"));
    // Gives -1 for anything but a node reference, so a failed lookup cannot pass for id 0. Ids
    // follow the description depth first: root 0, a 1, deep 2, b 3.
    auto idOf = [&](const RValue& v) { return v.Kind() == VALUE_REF ? v.v32 : -1; };
    // The search by name starts at the node itself, so a root can find itself as its "child".
    EXPECT_EQ(idOf(Call("flexpanel_node_get_child", {NodeArg(root), Str("root")})), 0);
    EXPECT_EQ(idOf(Call("flexpanel_node_get_child", {NodeArg(root), Str("deep")})), 2);
    // A number picks a direct child by position. Index 1 is b (id 3), not the second node of the
    // whole subtree, which is a's child.
    EXPECT_EQ(idOf(Call("flexpanel_node_get_child", {NodeArg(root), Num(1)})), 3);
    EXPECT_EQ(Call("flexpanel_node_get_child", {NodeArg(root), Num(2)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("flexpanel_node_get_child", {NodeArg(root), Str("none")}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(idOf(Call("flexpanel_node_get_child_hash", {NodeArg(root), Num(Variable_FindOrAddSlot("b"))})), 3);

    const RValue& nameless = NewNode();
    // A node without a name has the hash 0, so searching for 0 matches it at once.
    EXPECT_EQ(idOf(Call("flexpanel_node_get_child_hash", {NodeArg(nameless), Num(0)})), nameless.v32);
    EXPECT_EQ(Call("flexpanel_node_get_name", {NodeArg(nameless)}).Kind(), VALUE_UNDEFINED);
}

TEST_F(FlexPanelBuiltinsTest, DataIsMadeOnFirstReadAndOnlyStructsReplaceIt)
{
    const RValue& node = NewNode();
    const RValue& data = Call("flexpanel_node_get_data", {NodeArg(node)});
    ASSERT_EQ(data.Kind(), VALUE_OBJECT);
    Call("flexpanel_node_set_data", {NodeArg(node), Num(3)});
    // The object pointers are compared, which shows that the number was ignored and that a second
    // read gives the struct made by the first.
    EXPECT_EQ(Call("flexpanel_node_get_data", {NodeArg(node)}).obj, data.obj);
    ZZObjectBase* other = NewStruct();
    Call("flexpanel_node_set_data", {NodeArg(node), Obj(other)});
    EXPECT_EQ(Call("flexpanel_node_get_data", {NodeArg(node)}).obj, other);
}

TEST_F(FlexPanelBuiltinsTest, PositionsAreNaNUntilLaidOutThenRelativeOrSummed)
{
    const RValue& root = NewNode(Str(R"({"width": 100, "height": 100, "margin": 4, "padding": 10,
        "nodes": [{"marginLeft": 5, "paddingTop": 7, "nodes": [{"left": 3, "height": 2}]}]})"));
    const RValue* grandchild = Kind(VALUE_REF, (int64_t(REF_FLEXPANEL) << 32) | 2);
    // The nodes exist but no layout has run, so there is no size to report yet.
    EXPECT_TRUE(std::isnan(Real(Call("flexpanel_node_layout_get_position", {grandchild}), "width")));

    Layout(root, NAN, NAN);
    const RValue& relative = Call("flexpanel_node_layout_get_position", {grandchild});
    EXPECT_EQ(Real(relative, "left"), 3);
    EXPECT_EQ(Real(relative, "top"), 7);
    // The root's content is 100 - 2 * 10 = 80 wide and the child's left margin takes 5, leaving
    // 75. The grandchild stretches to that; its left of 3 moves it without narrowing it.
    EXPECT_EQ(Real(relative, "width"), 75);
    const RValue& summed = Call("flexpanel_node_layout_get_position", {grandchild, Kind(VALUE_BOOL, 0)});
    // Going up: its own 3, the child at 10 padding + 5 margin = 15, and the root at its margin of
    // 4, so 22.
    EXPECT_EQ(Real(summed, "left"), 3 + 15 + 4);
    EXPECT_EQ(Real(summed, "top"), 7 + 10 + 4);
    // The grandchild fills its parent and is moved 3 to the right, so its own right is -3. The
    // same 15 and 4 as for left are then added, giving 16.
    EXPECT_EQ(Real(summed, "right"), 0 - 3 + 15 + 4);
    const RValue& child = Call("flexpanel_node_layout_get_position", {Kind(VALUE_REF, (int64_t(REF_FLEXPANEL) << 32) | 1)});
    EXPECT_EQ(Real(child, "marginLeft"), 5);
    EXPECT_EQ(Real(child, "paddingTop"), 7);
    // The child sets no direction and takes the one given to the layout.
    EXPECT_EQ(Real(child, "direction"), FLEX_DIRECTION_LTR);
}

TEST_F(FlexPanelBuiltinsTest, RoundingScaleRefusesNegativeAndNonFiniteScales)
{
    Call("flexpanel_set_rounding_scale", {Num(2)});
    // NaN needs its own row because it compares false with everything, so a test for negative
    // numbers would let it through.
    for (double bad : {-1.0, double(INFINITY), double(NAN)}) {
        Call("flexpanel_set_rounding_scale", {Num(bad)});
        EXPECT_EQ(error, "rounding scale factor must be a finite non-negative number");
    }
    EXPECT_EQ(Call("flexpanel_get_rounding_scale", {}).val, 2);
    // Zero is the lowest scale accepted. The scale is shared configuration, and
    // FlexPanelTest::SetUp puts it back to 1 for the next test.
    Call("flexpanel_set_rounding_scale", {Num(0)});
    EXPECT_EQ(error, "");
    EXPECT_EQ(Call("flexpanel_get_rounding_scale", {}).val, 0);
}

TEST_F(FlexPanelBuiltinsTest, MeasureFunctionAnswersReplaceOnlyWhatTheyGive)
{
    const RValue& row = NewNode(Str(R"({"flexDirection": "row", "width": 200, "height": 50, "nodes": [{}]})"));
    const RValue* leaf = Kind(VALUE_REF, (int64_t(REF_FLEXPANEL) << 32) | 1);
    Call("flexpanel_node_set_measure_function", {leaf, MeasureMethod()});
    ASSERT_EQ(error, "");
    std::vector<double> seen;
    // The arguments are width, width mode, height and height mode. The answer gives a width alone,
    // so the height must come from the incoming 50.
    g_measure = [&](RValue& result, int argc, RValue* args) {
        for (int i = 0; i < argc; ++i)
            seen.push_back(args[i].val);
        ZZObjectBase* answer = NewStruct();
        answer->AddReal("width", 40, 0);
        RValue_InitObject(&result, answer);
    };
    Layout(row, NAN, NAN);
    // Four values mean exactly one call; a second measuring pass would make it eight.
    ASSERT_EQ(seen.size(), 4u);
    // Along the row the leaf has no size of its own, so its width arrives undefined. Across it,
    // stretching fixes the height at the row's 50.
    EXPECT_TRUE(std::isnan(seen[0]));
    EXPECT_EQ(seen[1], FLEX_MEASURE_UNDEFINED);
    EXPECT_EQ(seen[2], 50);
    EXPECT_EQ(seen[3], FLEX_MEASURE_EXACTLY);
    EXPECT_EQ(Real(Position(*leaf), "width"), 40);
    EXPECT_EQ(Real(Position(*leaf), "height"), 50);

    // A number answer changes nothing: the width stays the incoming (undefined) one.
    g_measure = [&](RValue& result, int, RValue*) { result = 7.0; };
    Layout(row, NAN, NAN);
    // An undefined width ends up as 0. The 40 from the layout before is not kept, so the leaf was
    // measured again.
    EXPECT_EQ(Real(Position(*leaf), "width"), 0);

    // A function id is accepted but only a method is called.
    int calls = 0;
    g_measure = [&](RValue&, int, RValue*) { ++calls; };
    Call("flexpanel_node_set_measure_function", {leaf, Num(m_measureId)});
    EXPECT_EQ(error, "");
    Layout(row, NAN, NAN);
    EXPECT_EQ(calls, 0);
}

TEST_F(FlexPanelBuiltinsTest, MeasureFunctionsAreRefusedOnParentsAndForNonFunctions)
{
    const RValue& parent = NewNode(Str(R"({"nodes": [{}]})"));
    // The parent has a child, and measure functions are for leaves: a node with children gets its
    // size from them.
    Call("flexpanel_node_set_measure_function", {NodeArg(parent), MeasureMethod()});
    EXPECT_EQ(error, "Unable to set measure function on flexpanel node");
    const RValue& leaf = NewNode();
    Call("flexpanel_node_set_measure_function", {NodeArg(leaf), Num(999999)});
    EXPECT_EQ(error, "Unable to set measure function on flexpanel node");
    Call("flexpanel_node_set_measure_function", {NodeArg(leaf), MeasureMethod()});
    // Undefined takes the function away again, both the value the getter returns and the callback
    // the layout uses.
    Call("flexpanel_node_set_measure_function", {NodeArg(leaf), Kind(VALUE_UNDEFINED)});
    EXPECT_EQ(error, "");
    EXPECT_EQ(Call("flexpanel_node_get_measure_function", {NodeArg(leaf)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Box(leaf)->measure, nullptr);
}

TEST_F(FlexPanelBuiltinsTest, InsertingIntoAMeasuredNodeDropsItsCallbackButKeepsTheFunction)
{
    const RValue& parent = NewNode(Str(R"({"name": "label"})"));
    Call("flexpanel_node_set_measure_function", {NodeArg(parent), MeasureMethod()});
    // Must exist before the insert, whose message it captures.
    ConsoleCapture console;
    Insert(parent, NewNode(), 0);
    EXPECT_EQ(error, "");
    EXPECT_NE(console.Text().find("flexpanel_node_insert_child :: removing measure function from node label\n"),
              std::string::npos);
    // Once it has a child the node may no longer be measured, so the layout callback goes, while
    // the getter still returns the method.
    EXPECT_EQ(Box(parent)->measure, nullptr);
    EXPECT_EQ(Call("flexpanel_node_get_measure_function", {NodeArg(parent)}).Kind(), VALUE_OBJECT);
}

// A measure function that changes the tree under the layout gets an error; the tree stays whole.
TEST_F(FlexPanelBuiltinsTest, AMeasureFunctionCannotChangeTheTreeDuringALayout)
{
    const RValue& root = NewNode(Str(R"({"flexDirection": "row", "width": 100, "nodes": [{}, {"width": 10}]})"));
    const RValue* leaf = Kind(VALUE_REF, (int64_t(REF_FLEXPANEL) << 32) | 1);
    const RValue* sibling = Kind(VALUE_REF, (int64_t(REF_FLEXPANEL) << 32) | 2);
    Call("flexpanel_node_set_measure_function", {leaf, MeasureMethod()});
    // Made outside the tree, so that inserting it would be allowed at any other time.
    const RValue* orphan = NodeArg(NewNode());
    // Each change would succeed outside a layout, so an error can come from the check for a
    // running layout alone.
    const std::vector<std::pair<const char*, std::vector<const RValue*>>> changes = {
        {"flexpanel_delete_node", {sibling}},
        {"flexpanel_delete_node", {leaf}},
        {"flexpanel_node_remove_child", {&root, sibling}},
        {"flexpanel_node_remove_all_children", {&root}},
        {"flexpanel_node_insert_child", {&root, orphan, Num(0)}},
    };
    for (const auto& [name, args] : changes) {
        std::string raised;
        // The init captures are needed because C++17 lambdas cannot capture structured bindings by
        // name.
        g_measure = [&, name = name, args = args](RValue&, int, RValue*) {
            CallWith(name, args);
            // Copied at once, since the outer layout call is still running and error may change
            // before it returns.
            raised = error;
        };
        Layout(root, NAN, NAN);
        // raised starts empty, so this also fails when the measure function was never called.
        EXPECT_EQ(raised, "flexpanel nodes cannot be changed by a measure function during a layout") << name;
        EXPECT_EQ(Box(root)->children, (FlexChildren{FlexNode_FromId(1), FlexNode_FromId(2)})) << name;
    }
    // Replaces the last lambda, whose captured raised is gone with the loop. The layout then shows
    // that the refused changes do not block later ones.
    g_measure = [](RValue&, int, RValue*) {};
    Layout(root, NAN, NAN);
    EXPECT_EQ(error, "");
}

} // namespace
