// The style getters and setters of flexpanel nodes: units, edges and what a fresh node reads.
#include "FlexPanelTest.h"

namespace {

using FlexStyleTest = FlexPanelTest;

TEST_F(FlexStyleTest, AFreshNodeReadsTheDefaults)
{
    const RValue* node = NodeArg(NewNode());
    // Calls a getter with the node first, then any extra arguments such as an edge, and returns
    // its plain number. Getters that return a length struct go through Length instead.
    auto number = [&](const char* name, std::initializer_list<const RValue*> more = {}) {
        std::vector<const RValue*> args = {node};
        args.insert(args.end(), more);
        return CallWith(name, args).val;
    };
    EXPECT_EQ(number("flexpanel_node_style_get_flex_grow"), 0);
    EXPECT_EQ(number("flexpanel_node_style_get_flex_shrink"), 0);
    // NaN marks a number that was never set, which keeps it apart from a real 0 such as the
    // default flex grow.
    EXPECT_TRUE(std::isnan(number("flexpanel_node_style_get_flex")));
    EXPECT_TRUE(std::isnan(number("flexpanel_node_style_get_aspect_ratio")));
    EXPECT_TRUE(std::isnan(number("flexpanel_node_style_get_border", {Num(8)})));
    EXPECT_TRUE(std::isnan(number("flexpanel_node_style_get_gap", {Num(2)})));
    EXPECT_EQ(number("flexpanel_node_style_get_align_items"), FLEX_ALIGN_STRETCH);
    EXPECT_EQ(number("flexpanel_node_style_get_align_content"), FLEX_ALIGN_FLEX_START);
    EXPECT_EQ(number("flexpanel_node_style_get_position_type"), FLEX_POSITION_RELATIVE);
    // Two kinds of unset length: limits such as min width start undefined (unit 0), while width
    // and flex basis start as auto (unit 3). Both have NaN as value, shown as -1.
    EXPECT_EQ(Length(Call("flexpanel_node_style_get_min_width", {node})), std::make_pair(-1.0, 0.0));
    EXPECT_EQ(Length(Call("flexpanel_node_style_get_width", {node})), std::make_pair(-1.0, 3.0));
    EXPECT_EQ(Length(Call("flexpanel_node_style_get_flex_basis", {node})), std::make_pair(-1.0, 3.0));
}

// A setter's arguments, then what the getter reads ({value, unit}, NaN as -1). Each row starts from a length of
// {7, 1} so that "changes nothing" shows.
TEST_F(FlexStyleTest, LengthSettersByUnit)
{
    const RValue* undefinedUnit = Kind(VALUE_UNDEFINED);
    // The rows differ by property. Width and height turn to auto for units 0 and 3 and for an
    // unknown unit such as 9. Flex basis ignores unit 0. The min and max limits become undefined
    // for 0 or an undefined unit, and max height ignores auto because a limit has none.
    struct Case {
        const char* property;
        double value;
        const RValue* unit;
        std::pair<double, double> expected;
    } cases[] = {
        {"width", 50, Num(2), {50, 2}},
        {"width", 50, Num(1), {50, 1}},
        {"width", 50, Num(0), {-1, 3}},
        {"width", 50, Num(3), {-1, 3}},
        {"height", 20, Num(9), {-1, 3}},
        {"flex_basis", 30, Num(0), {7, 1}},
        {"flex_basis", 30, Num(3), {-1, 3}},
        {"flex_basis", 30, Num(2), {30, 2}},
        {"min_width", 5, Num(0), {-1, 0}}, // as its three siblings do
        {"max_width", 5, Num(0), {-1, 0}},
        {"min_height", 5, undefinedUnit, {-1, 0}},
        {"max_height", 5, Num(2), {5, 2}},
        {"max_height", 5, Num(3), {7, 1}},
    };
    for (const Case& c : cases) {
        const RValue* node = NodeArg(NewNode());
        // One property name builds both calls: "min_width" gives
        // flexpanel_node_style_set_min_width here and the matching getter below.
        std::string setter = std::string("flexpanel_node_style_set_") + c.property;
        std::string getter = std::string("flexpanel_node_style_get_") + c.property;
        Call(setter.c_str(), {node, Num(7), Num(1)});
        Call(setter.c_str(), {node, Num(c.value), c.unit});
        EXPECT_EQ(error, "");
        EXPECT_EQ(Length(Call(getter.c_str(), {node})), c.expected) << c.property << " " << c.unit->val;
    }
}

TEST_F(FlexStyleTest, MarginPaddingAndPositionEdges)
{
    const RValue* node = NodeArg(NewNode());
    auto margin = [&](double edge) { return Length(Call("flexpanel_node_style_get_margin", {node, Num(edge)})); };
    // Without a unit the value is in points.
    Call("flexpanel_node_style_set_margin", {node, Num(0), Num(10)});
    EXPECT_EQ(margin(0), std::make_pair(10.0, 1.0));
    // Auto carries no number, so the 10 is dropped and the value reads as NaN.
    Call("flexpanel_node_style_set_margin", {node, Num(0), Num(10), Num(3)});
    EXPECT_EQ(margin(0), std::make_pair(-1.0, 3.0));
    Call("flexpanel_node_style_set_margin", {node, Num(8), Num(25), Num(2)});
    EXPECT_EQ(margin(8), std::make_pair(25.0, 2.0));
    EXPECT_EQ(margin(1), std::make_pair(-1.0, 0.0)); // the all-edges value is not spread over the others

    // Edges run from 0 to 8; 9 and, below, -1 are the nearest values outside.
    Call("flexpanel_node_style_set_margin", {node, Num(9), Num(10)});
    EXPECT_EQ(error, "flexpanel_node_style_set_margin() - invalid edge parameter value");
    Call("flexpanel_node_style_set_margin", {node, Num(-1), Num(10)});
    EXPECT_EQ(error, "flexpanel_node_style_set_margin() - invalid edge parameter value");
    // Margins take units up to 3 (auto), so 4 is the first one refused.
    Call("flexpanel_node_style_set_margin", {node, Num(0), Num(10), Num(4)});
    EXPECT_EQ(error, "flexpanel_node_style_set_margin() - invalid unit parameter value");
    // Auto is valid for a margin but not for a padding, so the same unit 3 raises here.
    Call("flexpanel_node_style_set_padding", {node, Num(1), Num(10), Num(3)});
    EXPECT_EQ(error, "flexpanel_node_style_set_padding() - invalid unit parameter value");
    // The refused call stored nothing: the padding still reads as undefined.
    EXPECT_EQ(Length(Call("flexpanel_node_style_get_padding", {node, Num(1)})), std::make_pair(-1.0, 0.0));

    auto left = [&] { return Length(Call("flexpanel_node_style_get_position", {node, Num(0)})); };
    Call("flexpanel_node_style_set_position", {node, Num(0), Num(10), Num(1)});
    // Position keeps its old length on an unknown unit, where margin and padding raise.
    Call("flexpanel_node_style_set_position", {node, Num(0), Num(4), Num(5)});
    EXPECT_EQ(left(), std::make_pair(10.0, 1.0));
    // An undefined unit clears the position, whatever value comes with it.
    Call("flexpanel_node_style_set_position", {node, Num(0), Num(10), Kind(VALUE_UNDEFINED)});
    EXPECT_EQ(left(), std::make_pair(-1.0, 0.0));
}

TEST_F(FlexStyleTest, SettersTakeEffectAtTheNextLayout)
{
    const RValue* root = NodeArg(NewNode(Str(R"({"width": 100, "height": 100, "nodes": [{}]})")));
    const RValue* child = Kind(VALUE_REF, (int64_t(REF_FLEXPANEL) << 32) | 1);
    Call("flexpanel_node_style_set_height", {child, Num(20), Num(1)});
    // Edge 6 covers left and right together, which the layout below shows on both sides.
    Call("flexpanel_node_style_set_margin", {child, Num(6), Num(5)});
    // A gap lies between children, so with a single child it must not change the result.
    Call("flexpanel_node_style_set_gap", {root, Num(1), Num(3)});
    // Undefined sizes leave the root at its own 100 by 100.
    Call("flexpanel_calculate_layout", {root, Kind(VALUE_UNDEFINED), Kind(VALUE_UNDEFINED), Num(1)});
    const RValue& box = Call("flexpanel_node_layout_get_position", {child});
    EXPECT_EQ(Real(box, "left"), 5);
    // The child has no width and stretches: 100 - 5 - 5 = 90.
    EXPECT_EQ(Real(box, "width"), 90);
    EXPECT_EQ(Real(box, "height"), 20);
}

// A deleted node's storage goes to the next node made, which still reads every default.
TEST_F(FlexStyleTest, ANodeMadeAfterADeleteReadsTheDefaults)
{
    // Three values that differ from the defaults, each read again on the new node below; one left
    // over in the storage would show there.
    const RValue* old = NodeArg(NewNode(Str(R"({"width": 50, "marginLeft": 3, "flexGrow": 2})")));
    Call("flexpanel_delete_node", {old});
    const RValue* node = NodeArg(NewNode());
    EXPECT_EQ(Length(Call("flexpanel_node_style_get_width", {node})), std::make_pair(-1.0, 3.0));
    EXPECT_EQ(Length(Call("flexpanel_node_style_get_margin", {node, Num(FLEX_EDGE_LEFT)})), std::make_pair(-1.0, 0.0));
    EXPECT_EQ(Call("flexpanel_node_style_get_flex_grow", {node}).val, 0);
}

// A node laid out once keeps no stale style: each change, by every kind of setter, shows at the layout after it.
TEST_F(FlexStyleTest, ChangesAfterALayoutShowAtTheNext)
{
    const RValue* root = NodeArg(NewNode(Str(R"({"width": 100, "height": 100, "nodes": [{}]})")));
    const RValue* child = Kind(VALUE_REF, (int64_t(REF_FLEXPANEL) << 32) | 1);
    // All rows change the same two nodes, so each expected value builds on the rows before it and
    // their order matters. The top goes from 7 (padding) to 10 (plus border 3) to 14 (plus offset
    // 4). Growing fills 100 - 10 = 90 in height, and after the switch to a row 100 - 5 = 95 in
    // width. At the end of the cross axis the child, now without height, sits at 100 + 4 = 104.
    struct Case {
        const char* setter;
        std::vector<const RValue*> args;
        const char* field;
        double expected;
    } cases[] = {
        {"flexpanel_node_style_set_width", {child, Num(30), Num(1)}, "width", 30},
        {"flexpanel_node_style_set_margin", {child, Num(0), Num(5)}, "left", 5},
        {"flexpanel_node_style_set_padding", {root, Num(1), Num(7)}, "top", 7},
        {"flexpanel_node_style_set_border", {root, Num(1), Num(3)}, "top", 10},
        {"flexpanel_node_style_set_position", {child, Num(1), Num(4), Num(1)}, "top", 14},
        {"flexpanel_node_style_set_flex_grow", {child, Num(1)}, "height", 90},
        {"flexpanel_node_style_set_flex_direction", {root, Num(FLEX_ROW)}, "width", 95},
        {"flexpanel_node_style_set_align_items", {root, Num(FLEX_ALIGN_FLEX_END)}, "top", 104},
        {"flexpanel_node_style_set_display", {child, Num(FLEX_DISPLAY_NONE)}, "width", 0},
    };
    for (const Case& c : cases) {
        // Laid out before the change as well, so that results are already stored and a setter that
        // fails to mark its node as changed would leave the old value in place.
        Call("flexpanel_calculate_layout", {root, Kind(VALUE_UNDEFINED), Kind(VALUE_UNDEFINED), Num(1)});
        CallWith(c.setter, c.args);
        Call("flexpanel_calculate_layout", {root, Kind(VALUE_UNDEFINED), Kind(VALUE_UNDEFINED), Num(1)});
        EXPECT_EQ(Real(Call("flexpanel_node_layout_get_position", {child}), c.field), c.expected) << c.setter;
    }
}

} // namespace
