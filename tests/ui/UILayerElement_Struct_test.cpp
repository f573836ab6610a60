// Element structs through the flexpanel built-ins of the running engine: a node described with "layerElements" reads
// them into its panel and writes them back with flexpanel_node_get_struct. Defaults, anchors by exact name, the errors
// of bad entries, and a struct that reads back into the same element.
#include "UILayerGame.h"

#include "core/Code_Variable.h"
#include "core/RefArray.h"
#include "core/Struct.h"
#include "support/BuiltinCaller.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace uigame;

// Checks how element structs enter and leave a flexpanel node, by calling the built-ins of an
// engine started on a small game. ElementsOf creates a node from JSON and passes its id to
// ElementsOfNode, which asks for the node's struct and returns the layerElements slot inside it;
// Field, Num and Count then read that slot. Results travel through LastResult and messages through
// error, both shared by the calls of a test. A null slot stands for a node or key that was not
// found, and Num and Count turn it into numbers no test expects.
class UILayerElementStruct : public testing::Test, public BuiltinCaller {
protected:
    void SetUp() override
    {
        // Layer A serves the test of unnamed anchors; the others need only the game's sprites,
        // font 0 and object 0. A fatal failure in SetUp makes gtest skip the test body, so no test
        // runs on an engine that did not start.
        Game game;
        game.layers = {Layer("A", {Sprite(kSpriteWide, 42)})};
        ASSERT_TRUE(m_engine.Start(Build(game))) << m_engine.Log();
    }

    // A node from the JSON text; its "layerElements" written back (undefined when the node is missing).
    const RValue* ElementsOf(const std::string& json)
    {
        RValue text = String(json.c_str());
        CallWith("flexpanel_create_node", &text, 1);
        RValue_Free(&text);
        // A refused description leaves no reference to look up, so the caller gets null and finds
        // the reason in error.
        if (LastResult().Kind() != VALUE_REF)
            return nullptr;
        return ElementsOfNode(LastResult().v32);
    }
    const RValue* ElementsOfNode(int32_t id)
    {
        RValue node = Ref(REF_FLEXPANEL, id);
        // The creation may have left a message that the tests print or search, so it is kept
        // across the second call and put back whatever that call reports.
        const std::string saved = error;
        CallWith("flexpanel_node_get_struct", &node, 1);
        error = saved;
        const RValue& s = LastResult();
        return s.Kind() == VALUE_OBJECT ? s.obj->FindVarSlotByName("layerElements") : nullptr;
    }
    // Gives null alike for a missing array, an index past its end, an entry that is no struct and
    // an absent key, so a test can read a field without checking each step first.
    static const RValue* Field(const RValue* elements, int32_t i, const char* key)
    {
        if (!elements || elements->Kind() != VALUE_ARRAY || i >= elements->arr->length)
            return nullptr;
        const RValue& entry = elements->arr->items[i];
        return entry.Kind() == VALUE_OBJECT ? entry.obj->FindVarSlotByName(key) : nullptr;
    }
    // -12345 is far from the values the tests expect, -1 and 0 among them, so a missing key fails
    // its comparison instead of passing for a default.
    static double Num(const RValue* v) { return v ? RValue_ToReal(v) : -12345; }
    // Numbers, texts and references alike.
    static bool Same(const RValue& a, const RValue& b)
    {
        if (a.Kind() != b.Kind())
            return false;
        if (a.Kind() == VALUE_STRING)
            return Text(a) == Text(b);
        if (a.Kind() == VALUE_NUMBER || a.Kind() == VALUE_BOOL)
            return a.val == b.val;
        // Other kinds are equal when their whole 64-bit payloads are. For structs that would not
        // compare the contents, so the round-trip test handles them apart.
        return a.v64 == b.v64;
    }
    // -1 for no array keeps that case apart from an empty array, which counts 0.
    static int32_t Count(const RValue* elements) { return elements && elements->arr ? elements->arr->length : -1; }

    EngineHarness m_engine;
};

TEST_F(UILayerElementStruct, DefaultsOfEachType)
{
    // Each entry gives little beyond the keys its type requires, so the other values read below
    // are defaults.
    const RValue* e = ElementsOf(R"({"layerElements": [{"type": "Sprite", "spriteIndex": 0},
        {"type": "Text", "textFontIndex": 0, "textText": "hi"}, {"type": "Instance", "instanceObjectIndex": 0}]})");
    ASSERT_EQ(Count(e), 3) << error;
    EXPECT_EQ(Num(Field(e, 0, "spriteColour")), -1) << "white and opaque";
    EXPECT_EQ(Num(Field(e, 0, "spriteOffsetX")), 0);
    EXPECT_EQ(Num(Field(e, 0, "spriteScaleY")), 1);
    EXPECT_EQ(Text(Field(e, 0, "flexAnchor")), "TopLeft");
    EXPECT_EQ(Num(Field(e, 1, "textColour")), 0) << "transparent black until given";
    EXPECT_EQ(Text(Field(e, 1, "textText")), "hi");
    EXPECT_EQ(Num(Field(e, 2, "instanceImageIndex")), 1);
    // The node belongs to no layer, so there is no room element for it to name.
    EXPECT_EQ(Num(Field(e, 2, "elementId")), -1);
}

TEST_F(UILayerElementStruct, BadEntriesRaiseTheirErrors)
{
    // Each entry breaks one rule, and the expected text is searched for anywhere in the message,
    // so the bad reference to sprite 99 can be checked by the start of its wording.
    const struct {
        const char* entry;
        const char* error;
    } cases[] = {
        {R"({"type": "Sprite", "spriteIndex": 0, "flexAnchor": "middlecentre"})",
         "Invalid enum constant 'middlecentre' in flexpanel struct"},
        {R"({"type": "Text", "textFontIndex": 0, "textText": "x", "spriteIndex": 0})",
         "Unknown property 'spriteIndex' in flexpanel element data"},
        {R"({"type": "Button"})", "Unknown layer element type 'Button' in flexpanel element data"},
        {R"({"type": "Sprite"})", "Required key 'spriteIndex' missing in flexpanel struct"},
        {R"({"spriteIndex": 0})", "Required key 'type' missing in flexpanel struct"},
        {R"({"type": "Sprite", "spriteIndex": 99})", "invalid reference to"},
        {R"(5)", "flexpanel element data entry 0 is not a struct"},
    };
    for (const auto& c : cases) {
        // Without this a message left by one entry could satisfy the check of the next.
        error.clear();
        ElementsOf(std::string(R"({"layerElements": [)") + c.entry + "]}");
        EXPECT_NE(error.find(c.error), std::string::npos) << c.entry << "\ngot: " << error;
    }
}

TEST_F(UILayerElementStruct, AnAnchorIsReadByItsExactNameAndWrittenBack)
{
    const RValue* e = ElementsOf(R"({"layerElements": [{"type": "Sprite", "spriteIndex": 1,
        "flexAnchor": "MiddleCentre"}]})");
    ASSERT_EQ(Count(e), 1) << error;
    EXPECT_EQ(Text(Field(e, 0, "flexAnchor")), "MiddleCentre");
}

TEST_F(UILayerElementStruct, AnAnchorOutsideTheNamesIsWrittenAsCustom)
{
    // A sprite placed directly in a layer belongs to the layer's root node, so the root's own
    // struct lists it.
    const RValue* e = ElementsOfNode(FlexNode_GetId(Find("A")->GetRootNode()));
    ASSERT_EQ(Count(e), 1);
    EXPECT_EQ(Text(Field(e, 0, "flexAnchor")), "Custom") << "the data file's anchor 42 has no name";
}

TEST_F(UILayerElementStruct, AWrittenStructReadsBackIntoTheSameElement)
{
    // Values away from the defaults, such as a scale of 2 instead of 1 or an offset of 3.5 instead
    // of 0, show a key lost on the way.
    const std::string json = R"({"layerElements": [
        {"type": "Sprite", "spriteIndex": 1, "spriteOffsetX": 3.5, "spriteScaleX": 2, "spriteColour": 255,
         "spriteImageSpeed": 0.25, "spriteSpeedType": 1, "spriteImageIndex": 2, "spriteAngle": 30, "elementOrder": 7,
         "flexAnchor": "BottomCentre", "flexStretchWidth": true, "flexTileVertical": true},
        {"type": "Text", "textFontIndex": 0, "textText": "round", "textWrap": true, "textWrapMode": 1,
         "textFrameWidth": 40, "textColour": 16777215, "textAlignment": 2, "flexVisible": false},
        {"type": "Instance", "instanceObjectIndex": 0, "instanceVariables": {"hp": 3}, "instanceAngle": 90}]})";
    const RValue* first = ElementsOf(json);
    ASSERT_EQ(Count(first), 3) << error;
    // The written array as a description of a new node.
    RValueLocal description;
    RValue_InitObject(&description.v, ZZObjectBase_Alloc(4));
    Struct_InitObject(description.v.obj);
    // The written array goes in as it is, not as JSON text, so the second node is read from the
    // engine's own output.
    description.v.obj->AddValue("layerElements", first, 0);
    CallWith("flexpanel_create_node", &description.v, 1);
    ASSERT_TRUE(error.empty()) << error;
    const RValue* second = ElementsOfNode(LastResult().v32);
    ASSERT_EQ(Count(second), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const RValue& a = first->arr->items[i];
        // Keys are matched by variable id, so one that got lost fails under its own name.
        for (auto [id, cell] : *a.obj->m_pVariables) {
            const RValue* other = second->arr->items[i].obj->FindOwnVarSlot(id);
            ASSERT_NE(other, nullptr) << Variable_GetName(id);
            // The only struct among the values is instanceVariables. It has to be a separate
            // object with the same contents, or changing one element's variables would change the
            // other's.
            if (cell->Kind() == VALUE_OBJECT) {
                EXPECT_NE(cell->obj, other->obj) << "a copy of the instance variables";
                EXPECT_EQ(Num(other->obj->FindVarSlotByName("hp")), 3);
                continue;
            }
            EXPECT_TRUE(Same(*cell, *other)) << "element " << i << " key " << Variable_GetName(id);
        }
    }
}

} // namespace
