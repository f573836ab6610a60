// Asset lookup by name and type: the fixed order of the tables, built-in functions found as scripts (internal ones
// never), names by type and index, references taken apart, and the asset built-ins.
#include "SpriteFixtures.h"

#include "core/RValue_Local.h"
#include "script/Script_Main.h"
#include "support/BuiltinCaller.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>

namespace {

// Tables of other subsystems, as their owners would hand them over: name -> index.
std::map<std::string, int32_t> g_objects, g_tilesets, g_paths;

// The map is a template argument, so the lambdas capture nothing and each map gets functions of
// its own. They read the map when called, which lets SetUp refill it for each test.
template <std::map<std::string, int32_t>* Table>
AssetTable FakeTable()
{
    AssetTable table;
    table.find = [](const char* name) {
        auto found = Table->find(name);
        return found == Table->end() ? -1 : found->second;
    };
    table.exists = [](int32_t index) {
        for (const auto& [name, i] : *Table) {
            if (i == index)
                return true;
        }
        return false;
    };
    // The pointer belongs to the map's key and lasts until that entry goes or the map is assigned
    // anew; an unknown index gives nullptr.
    table.name = [](int32_t index) -> const char* {
        for (const auto& [name, i] : *Table) {
            if (i == index)
                return name.c_str();
        }
        return nullptr;
    };
    return table;
}

// A body for a built-in that these tests look up but do not call.
void NoOp(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*) {}

class AssetLookupTest : public SpriteTest, public BuiltinCaller {
protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        // Two names occur twice on purpose: "shared" is object 3 and sprite 0, "ts_walls" is tile
        // set 2 and path 7. The index found therefore tells which table was asked first.
        g_objects = {{"shared", 3}, {"obj_player", 0}};
        g_tilesets = {{"ts_walls", 2}};
        g_paths = {{"ts_walls", 7}, {"pth_patrol", 1}};
        Asset_SetTable(ASSET_OBJECT, FakeTable<&g_objects>());
        Asset_SetTable(ASSET_TILESET, FakeTable<&g_tilesets>());
        Asset_SetTable(ASSET_PATH, FakeTable<&g_paths>());
        Function_Free();
        Function_Add("@@This@@", NoOp, 0, 0);
        Resource_RegisterBuiltins();
        const char* const names[] = {"scr_first", "scr_move"};
        const int32_t codes[] = {-1, -1};
        Script_Load(2, names, codes);
        Sprite_Create("shared");
        Sprite_Create("spr_only");
    }
    void TearDown() override
    {
        // Empty tables take the place of the fakes, whose functions read this file's maps.
        for (int32_t type : {ASSET_TILESET, ASSET_PATH})
            Asset_SetTable(type, {});
        Script_Free();
        Function_Free();
        SpriteTest::TearDown();
    }

    // A deque does not move its elements when it grows at the end, so pointers given out earlier
    // stay valid for the whole test.
    RValue* Value()
    {
        m_values.emplace_back();
        return &m_values.back().v;
    }
    // The pointer leads to the last result, which the next call overwrites; copy the value to keep
    // it.
    RValue* Call(const char* name, RValue* argument)
    {
        CallWith(name, argument, 1);
        return const_cast<RValue*>(&LastResult());
    }
    RValue* Name(const char* text)
    {
        RValue* v = Value();
        RValue_SetString(v, text);
        return v;
    }

    std::deque<RValueLocal> m_values;
};

TEST_F(AssetLookupTest, NamesAreLookedUpInTheFixedOrder)
{
    // The row of a built-in depends on what was registered before it, so it is asked for instead
    // of written down.
    int32_t rowOfIds = -1;
    ASSERT_TRUE(Function_Find("asset_get_ids", &rowOfIds));
    const struct {
        const char* name;
        int32_t index;
        int32_t type;
    } cases[] = {
        {"shared", 3, ASSET_OBJECT}, // the object before the sprite of the same name
        {"spr_only", 1, ASSET_SPRITE},
        {"ts_walls", 2, ASSET_TILESET}, // the tile set before the path
        {"pth_patrol", 1, ASSET_PATH},
        {"scr_move", FUNCTION_ID_SCRIPT + 1, ASSET_SCRIPT},
        {"asset_get_ids", rowOfIds, ASSET_SCRIPT}, // a built-in function is found as a script
        {"@@This@@", -1, -1},                      // internal built-ins never
        {"nothing", -1, -1},
    };
    for (const auto& c : cases) {
        // Reset for each row, so a type found for one name cannot pass for the next.
        int32_t type = -1;
        EXPECT_EQ(Asset_FindByName(c.name, &type), c.index) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    EXPECT_STREQ(Asset_GetName(1, ASSET_SPRITE), "spr_only");
    EXPECT_STREQ(Asset_GetName(FUNCTION_ID_SCRIPT, ASSET_SCRIPT), "scr_first");
    // The script type covers two ranges: rows of the function table for built-ins, and
    // FUNCTION_ID_SCRIPT plus the position for scripts.
    EXPECT_STREQ(Asset_GetName(rowOfIds, ASSET_SCRIPT), "asset_get_ids");
    EXPECT_EQ(Asset_GetName(0, ASSET_TILEMAP), nullptr);
    EXPECT_EQ(Asset_GetName(-1, ASSET_SPRITE), nullptr);
    EXPECT_EQ(Asset_GetName(0, ASSET_ROOM), nullptr); // a table no owner handed over
    EXPECT_STREQ(Asset_GetTypeName(ASSET_TILEMAP), "unknown");
    EXPECT_STREQ(Asset_GetTypeName(-1), "unknown");
    EXPECT_STREQ(Asset_GetTypeName(ASSET_ANIMCURVE), "animation curve");
}

TEST_F(AssetLookupTest, TheBuiltinsTurnNamesIntoReferencesAndBack)
{
    RValue* found = Call("asset_get_index", Name("spr_only"));
    ASSERT_EQ(found->Kind(), VALUE_REF);
    // The sprite type sits in the upper half and index 1 in the lower, "spr_only" having been
    // created second.
    EXPECT_EQ(found->v64, (int64_t(kRefSprite) << 32) | 1);
    RValue* ref = Value();
    // The copy is needed because the next call replaces what found points to.
    RValue_Copy(ref, found);
    // A failed lookup gives the plain number -1, not a reference holding -1.
    EXPECT_EQ(Call("asset_get_index", Name("nothing"))->Kind(), VALUE_NUMBER);
    EXPECT_EQ(LastResult().val, -1);
    // A reference is accepted in place of a name and is reduced to its bare index.
    EXPECT_EQ(Call("asset_get_index", ref)->val, 1);
    EXPECT_EQ(Call("asset_get_type", ref)->val, ASSET_SPRITE);
    EXPECT_EQ(Call("asset_get_type", Name("nothing"))->val, -1);
    RValue* instance = Value();
    // A reference built by hand whose type is an instance, not an asset: index and type both come
    // back as -1.
    instance->kind = VALUE_REF;
    instance->v64 = (int64_t(REFTYPE_INSTANCE) << 32) | 100001;
    EXPECT_EQ(Call("asset_get_index", instance)->val, -1);
    EXPECT_EQ(Call("asset_get_type", instance)->val, -1);
    int32_t type = -1;
    EXPECT_EQ(Asset_IndexFromRef(ref, &type), 1);
    EXPECT_EQ(type, ASSET_SPRITE);
    EXPECT_EQ(Asset_IndexFromRef(instance, &type), -1);
}

TEST_F(AssetLookupTest, IdsOfATypeAreReferences)
{
    RValue* type = Value();
    // Types without a table and numbers that are no type give an empty array. The scripts listed
    // are the two loaded ones; built-in functions, though found by name as scripts, are left out.
    const struct {
        int32_t type;
        std::vector<int64_t> indices;
    } cases[] = {
        {ASSET_SPRITE, {0, 1}},
        {ASSET_SCRIPT, {FUNCTION_ID_SCRIPT, FUNCTION_ID_SCRIPT + 1}},
        {ASSET_TILEMAP, {}},
        {99, {}},
        {-1, {}},
    };
    for (const auto& c : cases) {
        RValue_InitReal(type, c.type);
        const RValue* ids = Call("asset_get_ids", type);
        ASSERT_EQ(ids->Kind(), VALUE_ARRAY) << c.type;
        std::vector<int64_t> indices;
        for (int32_t i = 0; i < ids->arr->length; ++i) {
            // The cast to unsigned comes before the shift, so a set top bit would not be spread
            // into the type.
            EXPECT_EQ(uint64_t(ids->arr->items[i].v64) >> 32, uint32_t(REFTYPE_ASSET + c.type));
            indices.push_back(ids->arr->items[i].v32);
        }
        EXPECT_EQ(indices, c.indices) << c.type;
    }
}

} // namespace
