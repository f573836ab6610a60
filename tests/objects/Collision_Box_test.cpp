// Bounding boxes in both modes (whole pixels rounded halves to even) and the overlap tests built on them: boxes that
// only touch, the float mode's pixel centres, point edges per mode, a flat ellipse, rotated rectangles, precise pairs
// through the masks, a sprite without frames, an invalid box, and the profiler's sections around the tests.
#include "CollisionFixture.h"

#include "core/Profiler_Scope.h"
#include "objects/Collision_Events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using eventgame::On;
using eventgame::ROW_OTHER;

// Loads one object per sprite and places instances whose boxes are already computed when a test
// gets them.
class CollisionBox : public CollisionTest {
protected:
    // One object per sprite, in the order given.
    void LoadSprites(const std::vector<int32_t>& sprites)
    {
        ObjectSlots slots;
        // An object's index is its sprite's position in the list, so At(1, ...) uses sprites[1];
        // each object has an event for meeting its own kind.
        for (size_t i = 0; i < sprites.size(); ++i)
            slots.push_back(WithSprite("obj_" + std::to_string(i), sprites[i], {On(4, int32_t(i), ROW_OTHER)}));
        Load(slots);
    }

    CInstance* At(int32_t object, float x, float y, float xScale = 1, float yScale = 1, float angle = 0)
    {
        CInstance* instance = Place(object, x, y);
        instance->SetImageXScale(xScale);
        instance->SetImageYScale(yScale);
        instance->SetImageAngle(angle);
        // The box is made last, from the final scale and angle and in the mode set at that moment,
        // so a test must choose the mode before calling At.
        instance->EnsureBoundingBox();
        return instance;
    }
};

TEST_F(CollisionBox, BoxesInBothModes)
{
    // With whole pixels the far sides name the last pixel covered: 10 + 32 - 1 = 41. Turned 30
    // degrees, the square spans 32 * (cos 30 + sin 30) = 43.7128, so its right side is 53.7128,
    // which rounds to 54 and gives 53.
    LoadSprites({MakeSquare(32, 0)});
    const struct {
        const char* name;
        bool whole;
        float xScale, angle;
        std::vector<float> box;
    } cases[] = {
        {"32 x 32 at (10, 10)", false, 1, 0, {10, 10, 42, 42}},
        {"32 x 32 at (10, 10), whole pixels", true, 1, 0, {10, 10, 41, 41}},
        {"xscale -2 swaps the sides", false, -2, 0, {-54, 10, 10, 42}},
        {"xscale -2, whole pixels", true, -2, 0, {-54, 10, 9, 41}},
        {"rotated 30 degrees", false, 1, 30, {10, -6, 53.7128f, 37.7128f}},
        {"rotated 30 degrees, whole pixels", true, 1, 30, {10, -6, 53, 37}},
    };
    for (const auto& c : cases) {
        Collision_SetCompatibilityMode(c.whole);
        CInstance* instance = At(0, 10, 10, c.xScale, 1, c.angle);
        // The sides come in the order left, top, right, bottom.
        for (int side = 0; side < 4; ++side)
            EXPECT_NEAR(instance->i_bbox[side], c.box[size_t(side)], 0.001) << c.name << ", side " << side;
        m_room.DeleteInstance(instance, true);
    }
}

TEST_F(CollisionBox, WholePixelsRoundHalvesToEven)
{
    Collision_SetCompatibilityMode(true);
    // Both edges are rounded before the 1 is taken off: at x = 10.5 the left side becomes 10, and
    // the right side 42.5 becomes 42 and then 41.
    LoadSprites({MakeSquare(32, 0)});
    const struct {
        const char* name;
        float x, y;
        std::vector<float> box;
    } cases[] = {
        {"halves to the even neighbour", 10.5f, 11.5f, {10, 12, 41, 43}},
        {"below zero", -0.5f, -2.5f, {0, -2, 31, 29}},
        {"just below 2^23, and past it where every float is whole", 8388607.5f, 0, {8388608, 0, 8388639, 31}},
    };
    for (const auto& c : cases) {
        CInstance* instance = At(0, c.x, c.y);
        EXPECT_EQ(Box(instance), c.box) << c.name;
        m_room.DeleteInstance(instance, true);
    }
    // The comparison of boxes above treats -0 and 0 as equal, so the sign has to be checked
    // separately.
    EXPECT_TRUE(std::signbit(At(0, -0.5f, 0)->i_bbox[0])) << "-0.5 rounds to -0";
}

TEST_F(CollisionBox, ASpriteWithoutFramesGivesAPointAndMeetsNothing)
{
    const int32_t empty = MakeSquare(8, 1);
    // The frames are removed before any instance is placed, so the box is computed for a sprite
    // that has none, although its kind asks for precise tests.
    Sprite_Data(empty)->numFrames = 0;
    LoadSprites({empty, MakeSquare(8, 0)});
    CInstance* hollow = At(0, 10, 10);
    // This square covers 6 to 14 on both axes and so contains the point (10, 10); the missing
    // collision below is not a matter of distance.
    CInstance* square = At(1, 6, 6);
    EXPECT_EQ(Box(hollow), (std::vector<float>{10, 10, 10, 10}));
    EXPECT_FALSE(hollow->m_Instflags & INSTANCE_PRECISE);
    EXPECT_FALSE(hollow->CollisionPoint(10, 10, false));
    EXPECT_FALSE(square->CollidesWith(hollow, true));
    EXPECT_TRUE(InTree(0, 0, 0, 100, 100).count(square));
    EXPECT_FALSE(InTree(0, 0, 0, 100, 100).count(hollow)) << "a point box is not entered";
}

TEST_F(CollisionBox, InstancePairs)
{
    // 1 x 1 rectangles scaled to the boxes wanted; 10 x 10 rotated rectangles.
    LoadSprites({MakeSquare(1, 0), MakeSquare(10, 2), MakeSquare(10, 0)});
    // The pixel-centre cases turn on the shared strip: 10.2 to 10.3 contains no half, while 9.9 to
    // 10.6 contains 10.5. The diamond's far edge is the line x + y = 14.14; the corner (12, 4)
    // sums to 16 and lies outside, and (8, 2) sums to 10 and lies inside.
    const struct {
        const char* name;
        bool whole;
        int32_t objectA;
        float ax, ay, aw, ah, angleA;
        int32_t objectB;
        float bx, by, bw, bh;
        bool collide;
    } cases[] = {
        {"touching, float", false, 0, 0, 0, 10, 10, 0, 0, 10, 0, 10, 10, false},
        {"touching, whole pixels", true, 0, 0, 0, 10, 10, 0, 0, 10, 0, 10, 10, false},
        {"overlapping whole pixels", true, 0, 0, 0, 10, 10, 0, 0, 9, 0, 10, 10, true},
        {"10.3 against 10.2 holds no pixel centre", false, 0, 0, 0, 10.3f, 10, 0, 0, 10.2f, 0, 9.8f, 10, false},
        {"10.6 against 9.9 holds one", false, 0, 0, 0, 10.6f, 10, 0, 0, 9.9f, 0, 10.1f, 10, true},
        {"a diamond's box meets, the diamond does not", false, 1, 0, 0, 1, 1, 45, 2, 12, 4, 1, 1, false},
        {"the same boxes as rectangles", false, 2, 0, 0, 1, 1, 45, 2, 12, 4, 1, 1, true},
        {"inside the diamond", false, 1, 0, 0, 1, 1, 45, 2, 8, 2, 1, 1, true},
    };
    for (const auto& c : cases) {
        Collision_SetCompatibilityMode(c.whole);
        CInstance* a = At(c.objectA, c.ax, c.ay, c.aw, c.ah, c.angleA);
        CInstance* b = At(c.objectB, c.bx, c.by, c.bw, c.bh);
        EXPECT_EQ(a->CollidesWith(b, true), c.collide) << c.name;
        // The pair is also asked in reverse, since the answer must not depend on which instance
        // does the asking.
        EXPECT_EQ(b->CollidesWith(a, true), c.collide) << c.name << ", the other way";
        EXPECT_FALSE(a->CollidesWith(a, true)) << "never with itself";
        m_room.DeleteInstance(a, true);
        m_room.DeleteInstance(b, true);
    }
}

TEST_F(CollisionBox, PrecisePairsAskTheMasksAndRotatedOnesTheOrientedBoxesFirst)
{
    // Only the top-left pixel is set, so two full 4 x 4 boxes can overlap without any set pixels
    // meeting.
    const std::vector<std::string> corner = {"#...", "....", "....", "...."};
    LoadSprites({MakeSprite(corner, 1)});
    CInstance* a = At(0, 0, 0);
    CInstance* b = At(0, 3, 3);
    EXPECT_FALSE(a->CollidesWith(b, true)) << "the boxes meet at (3, 3); only B's corner pixel is set there";
    b->SetPosition(0, 0);
    EXPECT_TRUE(a->CollidesWith(b, true));
    b->SetImageAngle(180);
    // Turned half round, B extends up and left from its position, so at (4, 4) its box covers the
    // same square as A's and only the masks can tell the two apart.
    b->SetPosition(4, 4);
    EXPECT_FALSE(a->CollidesWith(b, true)) << "turned half round about (4, 4), B's set pixel lies at (3, 3)";
    b->SetPosition(1, 1);
    EXPECT_TRUE(a->CollidesWith(b, true)) << "turned about (1, 1), it lies on A's";
}

TEST_F(CollisionBox, PointEdgesPerMode)
{
    LoadSprites({MakeSquare(32, 0)});
    const struct {
        bool whole;
        float px;
        // In float mode the box is 10 to 42 with the far edge left out, so 41.99 is inside and 42
        // is not. With whole pixels it is 10 to 41 with the last pixel included.
        bool inside;
    } cases[] = {{false, 10, true}, {false, 42, false}, {false, 41.99f, true}, {true, 41, true}, {true, 42, false}};
    for (const auto& c : cases) {
        Collision_SetCompatibilityMode(c.whole);
        CInstance* instance = At(0, 10, 10);
        EXPECT_EQ(instance->CollisionPoint(c.px, 20, true), c.inside) << (c.whole ? "whole " : "float ") << c.px;
        m_room.DeleteInstance(instance, true);
    }
}

TEST_F(CollisionBox, AFlatEllipseIsTheRectangle)
{
    Collision_SetCompatibilityMode(true);
    LoadSprites({MakeSquare(32, 0)});
    CInstance* instance = At(0, 10, 10); // {10, 10, 41, 41}
    // Beside the bottom-left corner: as an ellipse no corner of the box would lie inside it; as the rectangle it
    // reaches the box's bottom row.
    EXPECT_TRUE(instance->CollisionEllipse(0, 41, 10, 41.3f, false));
    EXPECT_TRUE(instance->CollisionRectangle(0, 41, 10, 41.3f, false));
    // This ellipse is centred at (5, 42.5) with radii 5 and 1.5. The box's nearest corner (10, 41)
    // gives 1 + 1 = 2, which is above 1 and therefore outside.
    EXPECT_FALSE(instance->CollisionEllipse(0, 41, 10, 44, false)) << "a real ellipse beside the corner";
}

TEST_F(CollisionBox, AnInvalidBoxRaisesItsTextAndLeavesTheTreeEntry)
{
    LoadSprites({MakeSquare(32, 0)});
    CInstance* instance = At(0, 10, 10);
    // The entry has to exist before the box goes bad, or finding it again at the end would prove
    // nothing.
    ASSERT_TRUE(InTree(0, 20, 20, 21, 21).count(instance));
    instance->SetPosition(std::nanf(""), 10);
    // Only x is NaN, so the text shows a valid top and bottom, 10 and 42, beside the invalid left
    // and right.
    EXPECT_EQ(ScriptErrorOf([&] { instance->ComputeBoundingBox(true); }),
              "Attempting to set Instance id " + std::to_string(instance->m_id) +
                  " with Object Index 0 (obj_0) with invalid bound top 10.000000 bottom 42.000000 left nan right "
                  "nan\n");
    EXPECT_TRUE(std::isnan(instance->i_bbox[0])) << "the box is kept";
    // The instance's box and its tree entry now disagree: the box holds NaN, while the tree still
    // finds the instance at its old place, 10 to 42.
    EXPECT_TRUE(InTree(0, 20, 20, 21, 21).count(instance)) << "the entry did not move";
}

// The sections the profiler is asked to enter, in order; every one left again.
struct SectionLog {
    // The log is static because the hooks are handed over as plain functions, with no object to
    // carry the state.
    static inline std::vector<uint32_t> entered;
    static inline int32_t open = 0;
    static void Enter(uint32_t category, uint32_t id)
    {
        if (category == PROFILE_SECTION)
            entered.push_back(id);
        // Entries of every category are counted, not just the logged ones, because Leave is not
        // told which category it closes.
        ++open;
    }
    static void Leave() { --open; }
};

TEST_F(CollisionBox, TestsAreTimedAsTheProfilersSections)
{
    const std::vector<std::string> corners = {"#...", "....", "....", "...#"};
    LoadSprites({MakeSprite(corners, 1), MakeSquare(4, 0)});
    // These two lie exactly on each other, so their set pixels meet and the pair goes on to the
    // precise test.
    CInstance* a = At(0, 0, 0);
    CInstance* b = At(0, 0, 0);
    CInstance* plain = At(1, 2, 2);
    CInstance* other = At(1, 3, 3);
    // The order of the cases matters: the one with dirty boxes moves other, so the plain pair of
    // rectangles has to be timed before it. There the box is recomputed inside the instance test,
    // which is why its section comes second. The precise rectangle misses both set pixels, yet its
    // section is still entered.
    const struct {
        const char* name;
        std::function<void()> test;
        std::vector<uint32_t> sections;
    } cases[] = {
        {"a box", [&] { a->ComputeBoundingBox(true); }, {RS_ComputeBoundingBox}},
        {"a precise pair", [&] { EXPECT_TRUE(a->CollidesWith(b, true)); }, {RS_CollisionInstance, RS_PreciseCollision}},
        {"a pair of rectangles", [&] { EXPECT_TRUE(plain->CollidesWith(other, true)); }, {RS_CollisionInstance}},
        {"a pair whose boxes are dirty", [&] { other->SetPosition(2, 2); plain->CollidesWith(other, true); },
         {RS_CollisionInstance, RS_ComputeBoundingBox}},
        {"a precise point", [&] { EXPECT_TRUE(a->CollisionPoint(0.5f, 0.5f, true)); }, {RS_PreciseCollision}},
        {"a precise rectangle", [&] { EXPECT_FALSE(a->CollisionRectangle(1, 1, 2, 2, true)); }, {RS_PreciseCollision}},
        {"a precise line", [&] { EXPECT_TRUE(a->CollisionLine(0, 0, 3, 3, true)); }, {RS_PreciseCollision}},
    };
    // The hooks go in after the instances are placed, so the boxes computed by At do not appear in
    // the log.
    Profiler_InstallHooks(ProfilerHooks{SectionLog::Enter, SectionLog::Leave});
    g_ProfilerActive = true;
    for (const auto& c : cases) {
        SectionLog::entered.clear();
        c.test();
        EXPECT_EQ(SectionLog::entered, c.sections) << c.name;
        // A count of 0 after each case means that every section entered was left again.
        EXPECT_EQ(SectionLog::open, 0) << c.name;
    }
    g_ProfilerActive = false;
    // Hooks that do nothing replace the log's, so later tests do not write to it.
    Profiler_InstallHooks(ProfilerHooks{[](uint32_t, uint32_t) {}, [] {}});
}

} // namespace
