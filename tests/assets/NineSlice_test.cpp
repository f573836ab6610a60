// Nine-slice: the stretched grid for narrow, wide and mirrored targets, the tiled cells (repeat cut at the edge,
// mirror), the script properties with their conversions and errors, the three built-ins, and the object kept alive
// by the sprite that holds it.
#include "SpriteFixtures.h"

#include "assets/NineSlice.h"
#include "assets/Sprite_Builtins.h"
#include "core/GC.h"
#include "core/Property.h"
#include "core/RValue_Local.h"
#include "core/RefArray.h"
#include "support/BuiltinCaller.h"
#include "support/GCTestGame.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// A quad of the cached or stretched geometry: its extent and texture coordinates as drawn.
struct Quad {
    float x0, y0, x1, y1;
    float u0, v0, u1, v1; // at the corners (x0, y0) and (x1, y1)
};

class NineSliceTest : public SpriteTest {
protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        GR_SetViewArea(0, 0, 64, 64, 0);
        // 30 x 10 on a 32 x 16 page: borders of 10 on the left and right.
        m_sprite = Sprite_Data(Sprite_Create("spr_panel"));
        const std::vector<uint32_t> pixels(30 * 10, 0xFF00FF00);
        m_sprite->LoadFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), 30, 10, 1, true, false, false, 0,
                                 0, true);
        m_nine = new CNineSliceData();
        m_nine->left = m_nine->right = 10;
        m_nine->enabled = true;
        m_sprite->SetNineSlice(m_nine);
        GR_Batch_Flush();
    }

    // The quads of the vertices drawn since the last flush, in order (six vertices each).
    std::vector<Quad> Drawn()
    {
        const std::vector<VertexTCP> v = Pending<VertexTCP>();
        std::vector<Quad> quads;
        for (size_t i = 0; i + 6 <= v.size(); i += 6) {
            auto low = std::min_element(v.begin() + i, v.begin() + i + 6,
                                        [](const VertexTCP& a, const VertexTCP& b) { return a.x + a.y < b.x + b.y; });
            auto high = std::max_element(v.begin() + i, v.begin() + i + 6,
                                         [](const VertexTCP& a, const VertexTCP& b) { return a.x + a.y < b.x + b.y; });
            quads.push_back({low->x, low->y, high->x, high->y, low->u, low->v, high->u, high->v});
        }
        GR_Batch_Flush();
        return quads;
    }

    // The x of every grid line of a stretched draw, in order.
    std::vector<float> Columns(float width)
    {
        m_nine->Draw(0, 0, width, 10, 0, 0xFFFFFF, 1, 0, m_sprite, false);
        std::set<float> xs;
        for (const VertexTCP& v : Pending<VertexTCP>())
            xs.insert(v.x);
        GR_Batch_Flush();
        return std::vector<float>(xs.begin(), xs.end());
    }

    float U(float pixels) const { return pixels / float(GR_Texture_GetRow(m_sprite->textures[0])->textureWidth); }

    CSprite* m_sprite = nullptr;
    CNineSliceData* m_nine = nullptr;
};

TEST_F(NineSliceTest, StretchedBordersKeepTheirSizeAndNarrowTargetsCutThem)
{
    EXPECT_EQ(Columns(60), (std::vector<float>{0, 10, 50, 60}));
    // Narrower than the left border: the first 6 pixels of it, nothing else.
    EXPECT_EQ(Columns(6), (std::vector<float>{0, 6}));
    // Narrower than both borders: the left border and the first 5 pixels of the right one.
    EXPECT_EQ(Columns(15), (std::vector<float>{0, 10, 15}));
    m_nine->Draw(0, 0, 15, 10, 0, 0xFFFFFF, 1, 0, m_sprite, false);
    const std::vector<VertexTCP> v = Pending<VertexTCP>();
    ASSERT_EQ(v.size(), 54u);
    float lastU = 0;
    for (const VertexTCP& vertex : v)
        lastU = std::max(lastU, vertex.u);
    EXPECT_FLOAT_EQ(lastU, U(25)); // the right border's source starts at 20
}

TEST_F(NineSliceTest, ANegativeWidthMirrorsAboutThePositionWithTheScreenWindingKept)
{
    m_nine->Draw(40, 0, 60, 10, 0, 0xFFFFFF, 1, 0, m_sprite, false);
    const std::vector<VertexTCP> plain = Pending<VertexTCP>();
    GR_Batch_Flush();
    m_nine->Draw(40, 0, -60, 10, 0, 0xFFFFFF, 1, 0, m_sprite, false);
    const std::vector<VertexTCP> mirrored = Pending<VertexTCP>();
    GR_Batch_Flush();
    m_nine->Draw(40, 0, -60, -10, 0, 0xFFFFFF, 1, 0, m_sprite, false);
    const std::vector<VertexTCP> both = Pending<VertexTCP>();
    ASSERT_EQ(mirrored.size(), 54u);
    auto cross = [](const std::vector<VertexTCP>& t, size_t i) {
        return (t[i + 1].x - t[i].x) * (t[i + 2].y - t[i].y) - (t[i + 1].y - t[i].y) * (t[i + 2].x - t[i].x);
    };
    for (size_t i = 0; i < 54; i += 3) {
        EXPECT_LE(mirrored[i].x, 40.0f);
        if (cross(plain, i) == 0)
            continue; // the rows of borders 0 pixels high
        EXPECT_GT(cross(plain, i) * cross(mirrored, i), 0) << "triangle " << i / 3;
        EXPECT_GT(cross(plain, i) * cross(both, i), 0) << "triangle " << i / 3;
    }
    // The middle row's first cell starts at its bottom-left corner, at the position, when mirrored on one axis.
    EXPECT_FLOAT_EQ(mirrored[18].x, 40);
    EXPECT_FLOAT_EQ(mirrored[18].y, 10);
    EXPECT_FLOAT_EQ(mirrored[20].y, 0);
}

TEST_F(NineSliceTest, RepeatedCentresCutTheLastTileAndItsTexture)
{
    m_nine->tilemode[4] = NINESLICE_REPEAT;
    m_nine->Draw(0, 0, 45, 10, 0, 0xFFFFFF, 1, 0, m_sprite, false);
    const std::vector<Quad> quads = Drawn();
    // Left border, three tiles of the 10-pixel centre over 25 pixels, right border.
    ASSERT_EQ(quads.size(), 5u);
    const float expected[][4] = {{0, 10, 0, 10}, {10, 20, 10, 20}, {20, 30, 10, 20}, {30, 35, 10, 15}, {35, 45, 20, 30}};
    for (size_t i = 0; i < quads.size(); ++i) {
        EXPECT_FLOAT_EQ(quads[i].x0, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(quads[i].x1, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(quads[i].u0, U(expected[i][2])) << i;
        EXPECT_FLOAT_EQ(quads[i].u1, U(expected[i][3])) << i;
    }
    // The geometry is kept: an unchanged draw elsewhere moves it only.
    m_nine->Draw(5, 7, 45, 10, 0, 0xFFFFFF, 1, 0, m_sprite, false);
    EXPECT_FALSE(m_nine->cache.stale);
    EXPECT_FLOAT_EQ(Drawn()[1].x0, 15);
}

TEST_F(NineSliceTest, MirroredTilesFlipEverySecondCopy)
{
    m_nine->tilemode[4] = NINESLICE_MIRROR;
    m_nine->Draw(0, 0, 50, 10, 0, 0xFFFFFF, 1, 0, m_sprite, false);
    const std::vector<Quad> quads = Drawn();
    ASSERT_EQ(quads.size(), 5u);
    EXPECT_LT(quads[1].u0, quads[1].u1);
    EXPECT_GT(quads[2].u0, quads[2].u1); // the second copy runs backwards
    EXPECT_LT(quads[3].u0, quads[3].u1);
}

TEST_F(NineSliceTest, HugeTargetsDrawABoundedNumberOfTiles)
{
    m_nine->left = m_nine->right = 14; // a centre of 2 pixels
    m_nine->tilemode[4] = NINESLICE_REPEAT;
    m_nine->BuildTiledGeometry(4.0e7f, 10, 0, m_sprite);
    EXPECT_LE(m_nine->cache.count, (kNineSliceMaxTiles + 2) * 6);
    // A centre without source pixels scales by 0.
    m_nine->left = m_nine->right = 15;
    m_nine->tilemode[4] = NINESLICE_STRETCH;
    EXPECT_EQ(Columns(100), (std::vector<float>{0, 15, 30}));
}

// --- the script side

class NineSlicePropertyTest : public NineSliceTest, public BuiltinCaller {
protected:
    void SetUp() override
    {
        NineSliceTest::SetUp();
        Function_Free();
        Resource_RegisterBuiltins();
    }
    void TearDown() override
    {
        Function_Free();
        NineSliceTest::TearDown();
    }

    RValue Read(const char* property, int32_t index)
    {
        RValue out;
        RValue_InitUnset(&out);
        m_error = ScriptErrorOf([&] {
            RValue_GetSlotValue(&out, m_nine->FindVarSlotByName(property), m_nine, index);
        });
        return out;
    }
    void Write(const char* property, const RValue& value, int32_t index)
    {
        m_error = ScriptErrorOf([&] {
            RValue_SetSlotValue(m_nine->FindVarSlotByName(property), &value, m_nine, index);
        });
    }

    std::string m_error;
};

TEST_F(NineSlicePropertyTest, PropertiesConvertAndRefuseWhatTheyCannotTake)
{
    RValueLocal number;
    RValue_InitReal(&number.v, 7.9);
    Write("left", number.v, INDEX_WHOLE_VALUE);
    EXPECT_EQ(m_nine->left, 7);
    EXPECT_TRUE(m_nine->cache.stale);
    RValueLocal read;
    read.v = Read("left", INDEX_WHOLE_VALUE);
    EXPECT_EQ(read.v.val, 7.0);
    read.v = Read("top", 0);
    EXPECT_EQ(m_error, "trying to index a property which is not an array");
    m_nine->cache.stale = false;
    Write("enabled", number.v, INDEX_WHOLE_VALUE);
    EXPECT_FALSE(m_nine->cache.stale); // "enabled" leaves the geometry alone

    // An array of 6 modes: the fifth first ones stored, an invalid one as stretch with one line.
    RValueLocal modes;
    modes.v.kind = VALUE_ARRAY;
    modes.v.arr = Array_Create();
    for (double mode : {0.0, 1.0, 2.0, 9.0, 4.0, 3.0}) {
        RValue element;
        RValue_InitReal(&element, mode);
        modes.v.arr->Append(&element);
    }
    {
        DebugConsoleCapture console;
        Write("tilemode", modes.v, INDEX_WHOLE_VALUE);
        EXPECT_EQ(console.Text(), "Invalid mode (9) passed to tilemode property in nineslice, defaulting to stretch mode\n");
    }
    EXPECT_EQ(std::vector<int32_t>(m_nine->tilemode, m_nine->tilemode + 5), (std::vector<int32_t>{0, 1, 2, 0, 4}));
    RValue_InitReal(&number.v, 7);
    Write("tilemode", number.v, 2);
    EXPECT_EQ(m_nine->tilemode[2], 7); // through an index, stored as it is
    Write("tilemode", number.v, 5);
    EXPECT_EQ(m_error, "trying to access index 5 from an array with 5 elements");
    RValueLocal first, second;
    first.v = Read("tilemode", INDEX_WHOLE_VALUE);
    second.v = Read("tilemode", INDEX_WHOLE_VALUE);
    ASSERT_EQ(first.v.Kind(), VALUE_ARRAY);
    EXPECT_NE(first.v.arr, second.v.arr);
    EXPECT_EQ(first.v.arr->length, 5);
    EXPECT_EQ(first.v.arr->items[2].val, 7.0);
    RValue_InitReal(&number.v, 1);
    modes.v.arr->length = 3;
    Write("tilemode", modes.v, INDEX_WHOLE_VALUE);
    EXPECT_EQ(m_error, "Array passed to tilemode property is too small - should have 5 elements");
}

TEST_F(NineSlicePropertyTest, TheBuiltinsGiveTheLiveObjectAndAttachOrDetach)
{
    RValueLocal sprite;
    Sprite_SetRefResult(&sprite.v, m_sprite->index);
    m_sprite->SetNineSlice(nullptr);
    RValue args[2];
    RValue_InitUnset(&args[0]);
    RValue_InitUnset(&args[1]);
    args[0] = sprite.v;
    CallWith("sprite_get_nineslice", args, 1);
    const RValue& got = LastResult();
    ASSERT_EQ(got.Kind(), VALUE_OBJECT);
    EXPECT_EQ(got.obj, m_sprite->nineSlice);
    EXPECT_FALSE(m_sprite->nineSlice->enabled);

    CallWith("sprite_nineslice_create", nullptr, 0);
    RValue_Copy(&args[1], &LastResult());
    CallWith("sprite_set_nineslice", args, 2);
    EXPECT_EQ(m_sprite->nineSlice, args[1].obj);
    RValue_Free(&args[1]);
    RValue_InitReal(&args[1], -1);
    CallWith("sprite_set_nineslice", args, 2);
    EXPECT_EQ(m_sprite->nineSlice, nullptr);
    RValue_SetString(&args[1], "nine");
    CallWith("sprite_set_nineslice", args, 2);
    EXPECT_EQ(error, "sprite_set_nineslice argument 2 incorrect type (string) expecting a Number (ZZGI32)");
    RValue_Free(&args[1]);
    RValue_Free(&args[0]);
    CallWith("sprite_get_nineslice", args, 2);
    EXPECT_EQ(error, "Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
}

TEST_F(NineSliceTest, ASpriteKeepsItsNineSliceAliveUntilItLetsGo)
{
    GCTestGame game;
    auto* held = new CNineSliceData();
    m_sprite->SetNineSlice(held);
    GC_CollectFull();
    const int32_t alive = GC_LiveObjectCount();
    EXPECT_EQ(m_sprite->nineSlice, held);
    m_sprite->SetNineSlice(nullptr);
    GC_CollectFull();
    EXPECT_EQ(GC_LiveObjectCount(), alive - 2); // the object and the sprite's anchor
    Sprite_FreeAll();
}

} // namespace
