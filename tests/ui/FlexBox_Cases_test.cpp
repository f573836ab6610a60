// The flex layout against the boxes a browser computed for the same trees (flex_cases.json, made by
// gen_flex_cases.py), and the behaviours the browser cannot show: measure modes, tree operations, unset results.
#include "ui/flex/FlexBox.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The words of several style properties share this one table, since each of them means the same
// number wherever ApplyStyle looks it up here. A word that is absent makes Name throw, so a case
// using a new keyword needs an entry first.
const std::map<std::string, int32_t> kNames = {
    {"column", FLEX_COLUMN},          {"column-reverse", FLEX_COLUMN_REVERSE},
    {"row", FLEX_ROW},                {"row-reverse", FLEX_ROW_REVERSE},
    {"flex-start", 1},                {"center", 2},
    {"flex-end", 3},                  {"stretch", FLEX_ALIGN_STRETCH},
    {"baseline", FLEX_ALIGN_BASELINE}, {"space-between", 6},
    {"space-around", 7},              {"space-evenly", 8},
    {"no-wrap", FLEX_NO_WRAP},        {"wrap", FLEX_WRAP},
    {"wrap-reverse", FLEX_WRAP_REVERSE}, {"ltr", FLEX_DIRECTION_LTR},
    {"rtl", FLEX_DIRECTION_RTL},      {"none", FLEX_DISPLAY_NONE},
    {"static", FLEX_POSITION_STATIC}, {"relative", FLEX_POSITION_RELATIVE},
    {"absolute", FLEX_POSITION_ABSOLUTE},
};
// Justify has its own numbering.
const std::map<std::string, int32_t> kJustify = {{"flex-start", 0}, {"center", 1},        {"flex-end", 2},
                                                 {"space-between", 3}, {"space-around", 4}, {"space-evenly", 5}};
// Indices into the margin, padding, position and border arrays of a style: "horizontal",
// "vertical" and "all" are slots of their own, so a case that names them leaves it to the layout
// to combine them with the single edges.
const std::map<std::string, int32_t> kEdges = {{"left", 0},  {"top", 1},        {"right", 2},    {"bottom", 3}, {"start", 4},
                                               {"end", 5},   {"horizontal", 6}, {"vertical", 7}, {"all", 8}};
// Indices into FlexStyle's gap array.
const std::map<std::string, int32_t> kGutters = {{"column", 0}, {"row", 1}, {"all", 2}};

// Reads a length as the case file writes it: a JSON number is points, the string "auto" is auto,
// and any other string is a percentage.
FlexValue Length(json_object* v)
{
    if (json_object_is_type(v, json_type_string)) {
        const char* text = json_object_get_string(v);
        if (std::strcmp(text, "auto") == 0)
            return FlexValue_Auto();
        // strtod stops at the first character that is not part of a number, so "50%" and "50" both
        // give 50 percent.
        return FlexValue_Percent(float(std::strtod(text, nullptr)));
    }
    return FlexValue_Points(float(json_object_get_double(v)));
}

// Looks up with at(), which throws std::out_of_range for an unknown word, so a misspelt keyword
// fails the test instead of quietly becoming 0.
int32_t Name(json_object* v, const std::map<std::string, int32_t>& names = kNames)
{
    return names.at(json_object_get_string(v));
}

// Copies a JSON style into s by finding each key in tables of pointers to the fields of s, grouped
// by how the value is read. Fields whose keys are absent keep what FlexBox_New gave them.
void ApplyStyle(FlexStyle& s, json_object* style)
{
    // The pointers lead into this particular s, so the tables are built anew on each call and
    // cannot be static.
    std::map<std::string, int8_t*> enums = {{"flexDirection", &s.flexDirection}, {"alignItems", &s.alignItems},
                                             {"alignSelf", &s.alignSelf},         {"alignContent", &s.alignContent},
                                             {"flexWrap", &s.flexWrap},           {"direction", &s.direction},
                                             {"display", &s.display},             {"positionType", &s.positionType}};
    std::map<std::string, float*> numbers = {
        {"flexGrow", &s.flexGrow}, {"flexShrink", &s.flexShrink}, {"aspectRatio", &s.aspectRatio}};
    std::map<std::string, FlexValue*> lengths = {
        {"flexBasis", &s.flexBasis},           {"width", &s.dimensions[0]},        {"height", &s.dimensions[1]},
        {"minWidth", &s.minDimensions[0]},     {"minHeight", &s.minDimensions[1]}, {"maxWidth", &s.maxDimensions[0]},
        {"maxHeight", &s.maxDimensions[1]}};
    // Each pointer is the first element of an array that kEdges indexes: {"margin": {"right": 5}}
    // sets s.margin[2] to 5 points.
    std::map<std::string, FlexValue*> edges = {{"margin", s.margin}, {"padding", s.padding}, {"position", s.position}};
    json_object_object_foreach(style, key, value)
    {
        if (enums.count(key))
            *enums[key] = int8_t(Name(value));
        else if (std::strcmp(key, "justifyContent") == 0)
            s.justifyContent = int8_t(Name(value, kJustify));
        else if (numbers.count(key))
            *numbers[key] = float(json_object_get_double(value));
        else if (lengths.count(key))
            *lengths[key] = Length(value);
        else if (edges.count(key)) {
            // The json-c macro expands to declarations followed by a loop, so it needs the braces
            // around it, and its variable names must differ from those of the outer loop.
            json_object_object_foreach(value, edge, length) edges[key][kEdges.at(edge)] = Length(length);
        } else if (std::strcmp(key, "border") == 0) {
            // Borders are plain floats, unlike the other edges, so they are read as numbers and
            // take neither "auto" nor a percentage.
            json_object_object_foreach(value, edge, width) s.border[kEdges.at(edge)] = float(json_object_get_double(width));
        } else if (std::strcmp(key, "gap") == 0) {
            json_object_object_foreach(value, gutter, size) s.gap[kGutters.at(gutter)] = float(json_object_get_double(size));
        } else {
            // An unknown key fails the test but lets the loop go on, so one run names all the keys
            // a case file uses that this function cannot apply.
            ADD_FAILURE() << "unknown style key " << key;
        }
    }
}

// A leaf whose content has a fixed natural size (its context): what the browser's fixed-size content gives.
FlexSize FixedContent(FlexBox* box, float width, int32_t widthMode, float height, int32_t heightMode)
{
    // Only an exact size overrides the natural one; an at-most limit is not applied here. Content
    // of 40 x 10 asked for exactly 100 wide answers 100 x 10, but asked for at most 30 it still
    // answers 40 x 10.
    const FlexSize& natural = *static_cast<const FlexSize*>(box->context);
    return {widthMode == FLEX_MEASURE_EXACTLY ? width : natural.width,
            heightMode == FLEX_MEASURE_EXACTLY ? height : natural.height};
}

// One case's boxes with everything they point to. The boxes are given the address of config, so a
// Tree must stay where it was built; config is declared first and so is destroyed last, after the
// boxes are freed.
struct Tree {
    FlexBoxConfig config;
    // Children are held here as well as their parents, because freeing a parent does not free its
    // children.
    std::vector<std::unique_ptr<FlexBox, void (*)(FlexBox*)>> boxes;
    // Each size is allocated by itself because a box's context keeps its address, which growth of
    // a vector of plain sizes would change.
    std::vector<std::unique_ptr<FlexSize>> contents;
    // The boxes in the order they were built, each with its [x, y, width, height] array. The JSON
    // is borrowed from the loaded table, which must outlive these entries.
    std::vector<std::pair<FlexBox*, json_object*>> expected;

    // Builds the node and then, recursively, its children, and returns the box. A parent is
    // recorded before its children, so in failure messages node 0 is the root, node 1 its first
    // child, and node 2 that child's first child if it has one.
    FlexBox* Build(json_object* node)
    {
        FlexBox* box = FlexBox_New(&config);
        boxes.emplace_back(box, FlexBox_Free);
        ApplyStyle(box->EditStyle(), json_object_object_get(node, "style"));
        // A measured box refuses children, so a node with both "measure" and a nonempty "children"
        // fails the expectation below.
        if (json_object* measure = json_object_object_get(node, "measure")) {
            contents.push_back(std::make_unique<FlexSize>(
                FlexSize{float(json_object_get_double(json_object_array_get_idx(measure, 0))),
                         float(json_object_get_double(json_object_array_get_idx(measure, 1)))}));
            box->context = contents.back().get();
            box->measure = FixedContent;
        }
        expected.emplace_back(box, json_object_object_get(node, "box"));
        if (json_object* children = json_object_object_get(node, "children")) {
            // The argument is evaluated first, so a child's whole subtree is complete before it is
            // linked. Index i is the end of the list at that point, as the i earlier children are
            // already in.
            for (size_t i = 0; i < json_object_array_length(children); ++i)
                EXPECT_TRUE(FlexBox_InsertChild(box, Build(json_object_array_get_idx(children, i)), int32_t(i)));
        }
        return box;
    }
};

// A missing key gives NaN, which for the width and height handed to the layout means
// unconstrained.
float Optional(json_object* c, const char* key)
{
    json_object* v = json_object_object_get(c, key);
    return v ? float(json_object_get_double(v)) : NAN;
}

// Builds each case's tree, lays it out and compares all its boxes with the expected ones; the
// checks do not stop at the first mismatch, so one run shows every node and side that differs.
TEST(FlexBoxCases, EveryCaseMatchesTheBrowserWithinAHundredthOfAPoint)
{
    std::string path = std::string(TOVRICK_UI_TESTS) + "/flex_cases.json";
    json_object* table = json_object_from_file(path.c_str());
    ASSERT_NE(table, nullptr) << path;
    json_object* cases = json_object_object_get(table, "cases");
    // Without this an empty or misnamed list would run no comparisons and pass.
    ASSERT_GT(json_object_array_length(cases), 0u);
    for (size_t c = 0; c < json_object_array_length(cases); ++c) {
        json_object* item = json_object_array_get_idx(cases, c);
        const char* name = json_object_get_string(json_object_object_get(item, "name"));
        // Made inside the loop, so its boxes are freed and its borrowed JSON pointers are gone
        // before the table is released at the end.
        Tree tree;
        tree.config.pointScaleFactor = Optional(item, "scale");
        FlexBox* root = tree.Build(json_object_object_get(item, "root"));
        int32_t dir = Name(json_object_object_get(item, "direction"));
        FlexBox_CalculateLayout(root, Optional(item, "width"), Optional(item, "height"), dir);
        for (size_t n = 0; n < tree.expected.size(); ++n) {
            const FlexLayout& l = tree.expected[n].first->layout;
            float got[4] = {l.position[0], l.position[1], l.dimensions[0], l.dimensions[1]};
            for (int k = 0; k < 4; ++k) {
                double want = json_object_get_double(json_object_array_get_idx(tree.expected[n].second, k));
                // Indexing the literal picks the letter of the side that differs, so k = 2 prints
                // "w".
                EXPECT_NEAR(got[k], want, 0.01) << name << ", node " << n << ", " << "xywh"[k];
            }
        }
    }
    json_object_put(table);
}

// The modes a measured leaf is asked with, by where it stands.
FlexSize RecordModes(FlexBox* box, float width, int32_t widthMode, float height, int32_t heightMode)
{
    auto* seen = static_cast<std::vector<int32_t>*>(box->context);
    seen->push_back(widthMode);
    seen->push_back(heightMode);
    // NaN is the one value not equal to itself, so this answers the offered width when there is
    // one and 10 when there is none, whatever the mode. The height is 10 in either case.
    return {width == width ? width : 10, 10};
}

// Each measure call adds two entries to the list, so the expected lists also fix the number of
// calls: one for the stretched leaf, two for the others. In those second calls the main axis is
// asked exactly: the height in a column, the width in a row.
TEST(FlexBoxMeasure, LeavesAreAskedWithTheModesTheirPlaceGives)
{
    struct Case {
        const char* what;
        int32_t direction;
        int32_t alignItems;
        float width;
        std::vector<int32_t> modes; // width, height of each call
    } cases[] = {
        {"stretched in a column", FLEX_COLUMN, FLEX_ALIGN_STRETCH, 100, {FLEX_MEASURE_EXACTLY, FLEX_MEASURE_UNDEFINED}},
        {"unstretched in a column", FLEX_COLUMN, FLEX_ALIGN_FLEX_START, 100,
         {FLEX_MEASURE_AT_MOST, FLEX_MEASURE_UNDEFINED, FLEX_MEASURE_AT_MOST, FLEX_MEASURE_EXACTLY}},
        {"in a row", FLEX_ROW, FLEX_ALIGN_FLEX_START, 100,
         {FLEX_MEASURE_UNDEFINED, FLEX_MEASURE_UNDEFINED, FLEX_MEASURE_EXACTLY, FLEX_MEASURE_UNDEFINED}},
        {"in an unconstrained column", FLEX_COLUMN, FLEX_ALIGN_FLEX_START, NAN,
         {FLEX_MEASURE_UNDEFINED, FLEX_MEASURE_UNDEFINED, FLEX_MEASURE_UNDEFINED, FLEX_MEASURE_EXACTLY}},
    };
    for (const Case& c : cases) {
        FlexBoxConfig config;
        FlexBox* root = FlexBox_New(&config);
        FlexBox* leaf = FlexBox_New(&config);
        // A new list for each case, so that the modes of one do not run into the next.
        std::vector<int32_t> seen;
        leaf->context = &seen;
        leaf->measure = RecordModes;
        root->EditStyle().flexDirection = c.direction;
        root->EditStyle().alignItems = c.alignItems;
        FlexBox_InsertChild(root, leaf, 0);
        FlexBox_CalculateLayout(root, c.width, NAN, FLEX_DIRECTION_LTR);
        EXPECT_EQ(seen, c.modes) << c.what;
        // RecordModes answers a height of 10, which must come through as the leaf's height in
        // every case.
        EXPECT_EQ(leaf->layout.dimensions[1], 10) << c.what;
        FlexBox_Free(leaf);
        FlexBox_Free(root);
    }
}

TEST(FlexBoxTree, ResultsAreNaNBeforeTheFirstLayoutAndTheTreeRefusesBadLinks)
{
    FlexBoxConfig config;
    FlexBox* parent = FlexBox_New(&config);
    FlexBox* child = FlexBox_New(&config);
    FlexBox* other = FlexBox_New(&config);
    // NaN never compares equal, so unset results have to be tested with isnan.
    EXPECT_TRUE(std::isnan(child->layout.position[0]));
    EXPECT_TRUE(std::isnan(child->layout.dimensions[1]));
    // The parent has no children yet, so 0 is the one index that fits and 1 would leave a gap.
    EXPECT_FALSE(FlexBox_InsertChild(parent, child, 1));
    EXPECT_TRUE(FlexBox_InsertChild(parent, child, 0));
    EXPECT_FALSE(FlexBox_InsertChild(other, child, 0)); // it has a parent
    other->measure = RecordModes;
    FlexBox* refused = FlexBox_New(&config);
    EXPECT_FALSE(FlexBox_InsertChild(other, refused, 0)); // a measured box takes no children
    // The refused box was never linked, so it is still the test's to free.
    FlexBox_Free(refused);
    // Freeing the parent leaves the child alive and parentless.
    FlexBox_Free(parent);
    // Reading the child here and freeing it below both rely on the parent's release having left it
    // alone.
    EXPECT_EQ(child->parent, nullptr);
    FlexBox_Free(child);
    FlexBox_Free(other);
}

// Boxes made in a row over several of the pool's blocks.
std::vector<FlexBox*> MakeBoxes(FlexBoxConfig* config, size_t count)
{
    // The order made is the order returned, which the tests below compare. The caller frees each
    // box, and config must outlive them.
    std::vector<FlexBox*> boxes;
    for (size_t i = 0; i < count; ++i)
        boxes.push_back(FlexBox_New(config));
    return boxes;
}

// A tree built again after one was freed lies where the first lay, in the same order (the order its layout walks
// it); boxes made after some were freed take exactly the freed places, each once.
TEST(FlexBoxTree, BoxesMadeAfterOthersWereFreedTakeTheFreedPlacesInOrder)
{
    FlexBoxConfig config;
    std::vector<FlexBox*> first = MakeBoxes(&config, 700);
    for (FlexBox* box : first)
        FlexBox_Free(box);
    std::vector<FlexBox*> again = MakeBoxes(&config, 700);
    // Compares vectors, not sets: the box made i-th the second time must have the same address as
    // the one made i-th the first time.
    EXPECT_EQ(again, first);

    // Freeing every second box leaves 350 holes between 350 live boxes, so the places to reuse are
    // scattered.
    std::set<FlexBox*> freed;
    for (size_t i = 0; i < again.size(); i += 2) {
        freed.insert(again[i]);
        FlexBox_Free(again[i]);
    }
    std::vector<FlexBox*> refill = MakeBoxes(&config, freed.size());
    // Both sides count 350 only if no address was handed out twice: a duplicate would shrink the
    // set made from refill, and a live box's address would not be in freed.
    EXPECT_EQ(std::set<FlexBox*>(refill.begin(), refill.end()), freed);
    for (FlexBox* box : refill)
        EXPECT_TRUE(std::isnan(box->layout.dimensions[0]));
    // Only the odd entries of again are still live; the even ones were freed above and their
    // places now belong to refill.
    for (size_t i = 1; i < again.size(); i += 2)
        FlexBox_Free(again[i]);
    for (FlexBox* box : refill)
        FlexBox_Free(box);
}

// Boxes enough to fill several of the regions the pool cuts its blocks from each have a place of their own: none
// overlaps another, and what is written into one stays there.
TEST(FlexBoxTree, BoxesOverSeveralRegionsEachHaveTheirOwnPlace)
{
    FlexBoxConfig config;
    std::vector<FlexBox*> boxes = MakeBoxes(&config, 16000);
    // Sized once and never grown, so the addresses stored as contexts stay valid and differ from
    // box to box.
    std::vector<int> marks(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        boxes[i]->context = &marks[i];
        // Floats hold whole numbers of this size exactly, so the comparison below can be for
        // equality.
        boxes[i]->EditStyle().flexGrow = float(i);
    }
    // A copy is sorted, because boxes must keep its order for index i to match its mark and its
    // grow factor.
    std::vector<FlexBox*> sorted = boxes;
    std::sort(sorted.begin(), sorted.end());
    // In address order it is enough to check neighbours: if each box starts at least one box size
    // after the one before it, no two overlap.
    for (size_t i = 1; i < sorted.size(); ++i) {
        const ptrdiff_t apart = reinterpret_cast<char*>(sorted[i]) - reinterpret_cast<char*>(sorted[i - 1]);
        ASSERT_GE(apart, ptrdiff_t(sizeof(FlexBox))) << i;
    }
    // Read back only after all the boxes were written, so a later write that spoiled an earlier
    // box shows.
    for (size_t i = 0; i < boxes.size(); ++i) {
        ASSERT_EQ(boxes[i]->context, &marks[i]) << i;
        ASSERT_EQ(FlexBox_ResolvedGrow(boxes[i]), float(i)) << i;
    }
    for (FlexBox* box : boxes)
        FlexBox_Free(box);
}

// Children's lists of every size, more than one of the regions they are cut from can hold, each have a place of
// their own that keeps what is written into it; a list given back is the next one taken of its size. A list larger
// than any class lies apart and still holds all of it.
TEST(FlexBoxTree, ChildListsOfEverySizeEachHaveTheirOwnPlace)
{
    struct List {
        uintptr_t* words;
        size_t bytes;
    };
    std::vector<List> lists;
    for (size_t i = 0; i < 1000; ++i) {
        // 37 and 1024 share no factor, so the 1000 sizes all differ. They are multiples of 8 from
        // 8 to 8192 in mixed order: 8, 304, 600 and so on, about 4 MB together.
        const size_t bytes = 8 * (1 + (i * 37) % 1024);
        lists.push_back({static_cast<uintptr_t*>(FlexChildList_Take(bytes)), bytes});
        ASSERT_NE(lists.back().words, nullptr) << bytes;
    }
    lists.push_back({static_cast<uintptr_t*>(FlexChildList_Take(size_t(1) << 20)), size_t(1) << 20});
    // Each list is filled with the address of its own entry, a mark no other list has. This must
    // follow the last push_back, since growing the vector would move the entries and change the
    // marks.
    for (const List& list : lists)
        std::fill(list.words, list.words + list.bytes / 8, reinterpret_cast<uintptr_t>(&list));
    // Every word must still hold its list's mark once all lists are filled; an overlap would leave
    // one of them short.
    for (const List& list : lists)
        ASSERT_EQ(std::count(list.words, list.words + list.bytes / 8, reinterpret_cast<uintptr_t>(&list)),
                  ptrdiff_t(list.bytes / 8))
            << list.bytes;

    for (size_t i = 0; i < 10; ++i) {
        FlexChildList_Give(lists[i].words, lists[i].bytes);
        // The same place comes back, so the entry in lists stays right and the loop below gives
        // each list back once.
        EXPECT_EQ(FlexChildList_Take(lists[i].bytes), lists[i].words) << lists[i].bytes;
    }
    for (const List& list : lists)
        FlexChildList_Give(list.words, list.bytes);
}

} // namespace

// Factors no stylesheet can give (infinite, negative, the largest float) still end the resolution of a line.
TEST(FlexBoxTree, FlexFactorsOutsideReasonEndTheLayout)
{
    // An infinite factor makes sums infinite or NaN, two of 3.4e38 overflow when added, and 1e-45
    // is the smallest value a float can hold above zero. All 25 pairs of grow and shrink are
    // tried.
    const float factors[] = {INFINITY, -INFINITY, -1, 3.4e38f, 1e-45f};
    for (float grow : factors) {
        for (float shrink : factors) {
            FlexBoxConfig config;
            FlexBox* root = FlexBox_New(&config);
            root->EditStyle().flexDirection = FLEX_ROW;
            root->EditStyle().dimensions[0] = FlexValue_Points(100);
            FlexBox* children[3];
            for (int i = 0; i < 3; ++i) {
                children[i] = FlexBox_New(&config);
                children[i]->EditStyle().flexGrow = i == 1 ? 1 : grow;
                children[i]->EditStyle().flexShrink = i == 1 ? 1 : shrink;
                // The bases 30, 30 and 80 add up to 140 in a line of 100. The maxima lie below the
                // bases of the first and last child, and even the capped sizes, 20 + 30 + 60 =
                // 110, do not fit, so limits and factors both come into play.
                children[i]->EditStyle().flexBasis = FlexValue_Points(i == 2 ? 80 : 30);
                children[i]->EditStyle().maxDimensions[0] = FlexValue_Points(i == 0 ? 20 : 60);
                FlexBox_InsertChild(root, children[i], i);
            }
            // Returning at all is the main thing tested: a resolution that never settled would
            // hang here.
            FlexBox_CalculateLayout(root, 100, NAN, FLEX_DIRECTION_LTR);
            EXPECT_EQ(root->layout.dimensions[0], 100) << grow << " " << shrink;
            for (FlexBox* child : children)
                FlexBox_Free(child);
            FlexBox_Free(root);
        }
    }
}
