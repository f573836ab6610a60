// A skeleton's bounding boxes as its collision shape: the puppet's box (-10,-10)-(10,10) against points, lines,
// rectangles and ellipses, turned by the pose's angle, against another skeleton; the slots under a point; and a
// room where the animated puppet and a box instance raise one Collision event each.
#include "Puppet.h"
#include "SkeletonGame.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "data/CDS_List.h"
#include "data/DS_Ids.h"
#include "objects/CInstance.h"
#include "objects/Collision_Hooks.h"
#include "objects/Collision_Queries.h"
#include "script/Event_Numbers.h"
#include "skeleton/CSkeletonInstance.h"
#include "skeleton/CSkeletonSprite.h"
#include "support/EngineHarness.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Start builds a game file in memory and runs the engine on it, so each test calls it before
// touching the sprite table or an instance. Some tests then pose fresh CSkeletonInstance objects
// over sprite 0's skeleton and pass position, scale and angle themselves. Others call built-ins on
// the instances placed in the room, where the engine supplies the pose. Tests that start the
// engine twice shut it down in between.
constexpr int32_t kBoxId = 100002;

class SkeletonBounds : public testing::Test {
protected:
    void SetUp() override { framegame::Reset(); }

    // The puppet (skeleton collision) and, when the box's place is given, a 4 x 4 precise box instance there; each
    // logs its Collision event with the other.
    bool Start(std::optional<std::pair<int32_t, int32_t>> box = std::nullopt, const std::string& json = puppet::kJson)
    {
        skeletongame::Game game;
        // The three page records match the 4, 8 and 16 pixel textures that Build writes when the
        // game brings no images, although the puppet's atlas names only the first two pages.
        game.block = {2, json, puppet::kAtlas, {}, {{4, 4, 0}, {8, 8, 0}, {16, 16, 0}}};
        game.collisionKind = COLLISION_SKELETON;
        // Build appends these after the skeleton sprite, and with no gem in this game the box
        // becomes sprite 1, the index that square.sprite uses below.
        game.sprites = {framegame::MaskedSprite("spr_box", COLLISION_PRECISE, {{"####", "####", "####", "####"}})};
        // The number after EVENT_COLLISION is the other object's index in game.objects: the puppet
        // is object 0 and listens for 1, the box is object 1 and listens for 0. Reordering that
        // list means changing these numbers and the indices given to At.
        datafile::ObjectRecord puppet = framegame::Object("obj_puppet", {{EVENT_COLLISION, 1, framegame::Row("hit")}});
        puppet.sprite = 0;
        datafile::ObjectRecord square = framegame::Object("obj_box", {{EVENT_COLLISION, 0, framegame::Row("hit")}});
        square.sprite = 1;
        game.objects = {puppet, square};
        std::vector<datafile::RoomInstance> placed = {framegame::At(0, puppet::kInstanceId, 100, 100)};
        // Without a place for it, the box's object and sprite are still in the file, but the room
        // holds the puppet alone.
        if (box)
            placed.push_back(framegame::At(1, kBoxId, box->first, box->second));
        game.rooms = {framegame::Room("rm_bounds", placed)};
        return m_engine.Start(skeletongame::Build(game));
    }

    // Borrowed from the sprite table, so it can be used only between Start and Shutdown.
    static CSkeletonSprite* Puppet() { return Sprite_Data(0)->skeleton; }

    EngineHarness m_engine{framegame::Link};
};

TEST_F(SkeletonBounds, ShapesHitTheBoxOnlyWhereAnEdgeOrTheInsideSaysSo)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    CSkeletonInstance s(Puppet());
    // At (100, 100), unscaled and unturned, the box's edges lie at 90 and 110 on both axes; the
    // numbers below are chosen against those.
    const float at[] = {0, 100, 100, 1, 1, 0}; // image, x, y, scales, angle
    auto point = [&](float x, float y) { return s.CollisionPoint(at[0], at[1], at[2], at[3], at[4], at[5], x, y); };
    auto line = [&](float x1, float y1, float x2, float y2) {
        return s.CollisionLine(at[0], at[1], at[2], at[3], at[4], at[5], x1, y1, x2, y2);
    };
    auto rectangle = [&](float x1, float y1, float x2, float y2) {
        return s.CollisionRectangle(at[0], at[1], at[2], at[3], at[4], at[5], x1, y1, x2, y2);
    };
    auto ellipse = [&](float x1, float y1, float x2, float y2) {
        const float r[4] = {x1, y1, x2, y2};
        return s.CollisionEllipse(at[0], at[1], at[2], at[3], at[4], at[5], r);
    };
    EXPECT_TRUE(point(105, 95));
    // One pixel past the right edge at 110.
    EXPECT_FALSE(point(111, 100));
    EXPECT_TRUE(line(80, 100, 120, 100));
    EXPECT_FALSE(line(80, 120, 120, 120));
    EXPECT_FALSE(rectangle(95, 95, 96, 96)) << "wholly inside: no polygon edge is crossed";
    // The sides at 85 and 115 pass around the box without meeting it, but the diagonal from (85,
    // 85) to (115, 115) runs through its corners (90, 90) and (110, 110).
    EXPECT_TRUE(rectangle(85, 85, 115, 115)) << "its diagonal crosses";
    EXPECT_TRUE(rectangle(105, 80, 120, 120)) << "a side crosses";
    // Unlike the small rectangle above, an ellipse wholly inside counts as a hit, because points
    // within it are tested and not just edges.
    EXPECT_TRUE(ellipse(95, 95, 105, 105));
    EXPECT_FALSE(ellipse(200, 200, 210, 210)) << "no overlap with the box: no grid point walked";
    EXPECT_FALSE(ellipse(80, 80, 89, 89)) << "the overlap's grid points lie outside the ellipse";
}

TEST_F(SkeletonBounds, TheBoxTurnsWithThePoseAndTheBoundsReadTheLastPose)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    CSkeletonInstance s(Puppet());
    float box[4] = {};
    ASSERT_TRUE(s.GetBoundingBox(box, 0, 100, 100, 1, 1, 0));
    EXPECT_FLOAT_EQ(box[0], 90);
    EXPECT_FLOAT_EQ(box[3], 110);
    // Turned by 45 degrees, the square's half side of 10 becomes a half diagonal of 10 * sqrt(2) =
    // 14.142, so all four bounds lie that far from 100. The absolute value lets one check serve
    // both the low and the high sides.
    ASSERT_TRUE(s.GetBoundingBox(box, 0, 100, 100, 1, 1, 45));
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(std::fabs(box[i] - 100), 14.142f, 1e-3) << "corner " << i;
    // Unturned, the bottom edge is at 110 and y 113 would miss; the turned corner reaches 114.142.
    // This call also leaves the 45 degree pose that GetMinMax reads next.
    EXPECT_TRUE(s.CollisionPoint(0, 100, 100, 1, 1, 45, 100, 113)) << "the turned square reaches further down";

    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    // No pose is passed here, so the answer comes from the last one. The expected 14.142, not
    // 114.142, shows that these bounds are measured from the skeleton's own origin and not in the
    // room.
    ASSERT_TRUE(s.GetMinMax(&minX, &minY, &maxX, &maxY));
    EXPECT_NEAR(maxY, 14.142f, 1e-3);
    EXPECT_EQ(s.GetNumBounds(), 1);
    std::string name;
    int32_t count = 0;
    std::vector<float> vertices;
    ASSERT_TRUE(s.GetBounds(0, &name, &count, &vertices));
    EXPECT_EQ(name, "hit");
    EXPECT_EQ(count, 4);
    // Two floats, x then y, for each of the four vertices.
    EXPECT_EQ(vertices.size(), 8u);
    EXPECT_FALSE(s.GetBounds(1, &name, &count, &vertices)) << "past the last polygon";
    EXPECT_FALSE(s.GetBounds(-1, &name, &count, &vertices));
}

TEST_F(SkeletonBounds, SkeletonsCollideOnlyWhereTheirEdgesCross)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    CSkeletonInstance a(Puppet()), b(Puppet());
    // At half scale b spans 95 to 105, inside a's 90 to 110, so no edges meet.
    EXPECT_FALSE(a.CollisionSkeleton(0, 100, 100, 1, 1, 0, &b, 0, 100, 100, 0.5f, 0.5f, 0)) << "one wholly inside";
    EXPECT_TRUE(a.CollisionSkeleton(0, 100, 100, 1, 1, 0, &b, 0, 115, 100, 1, 1, 0));
    // b now spans 112 to 132 and clears a's right edge by 2. The next check turns it by 45
    // degrees, which moves its left corner to 122 - 14.142 = 107.858, back over that edge.
    EXPECT_FALSE(a.CollisionSkeleton(0, 100, 100, 1, 1, 0, &b, 0, 122, 100, 1, 1, 0));
    EXPECT_TRUE(a.CollisionSkeleton(0, 100, 100, 1, 1, 0, &b, 0, 122, 100, 1, 1, 45)) << "turned, its corner reaches over";
}

TEST_F(SkeletonBounds, TheSlotsUnderAPointComeTopmostFirst)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    CDS_List list;
    // The point (3, 3) is within 4 of the root, so even the 8 x 8 "shine" covers it. "glow"
    // reaches only 1 from the root and "outside" starts at x 7, so neither is listed.
    Puppet()->CollectBounds(nullptr, nullptr, nullptr, 0, 1, 1, 0, 3, 3, &list);
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Size(); ++i)
        names.emplace_back(Text(*list.GetValue(i)));
    // The square regions body and inside overlap there, over shine; the bounding box lies above them all.
    EXPECT_EQ(names, (std::vector<std::string>{"hit", "inside", "body", "shine"}));
    // The list still holds the four names from the first call; a size of 0 shows that
    // CollectBounds empties it before filling.
    Puppet()->CollectBounds(nullptr, nullptr, nullptr, 0, 1, 1, 0, 50, 50, &list);
    EXPECT_EQ(list.Size(), 0);
}

TEST_F(SkeletonBounds, BoundsBuiltinsAnswerInRoomSpaceOrTheirFallbacks)
{
    ASSERT_TRUE(Start(std::make_pair(300, 300))) << m_engine.Log();
    CInstance* puppet = Instance_FindById(puppet::kInstanceId);
    CInstance* box = Instance_FindById(kBoxId);
    using puppet::CallBuiltin;
    using puppet::Items;
    // As a drawn game poses it, y down: the box's first corner (-10, -10) comes out at the bottom left.
    spBone_setYDown(true);
    // The vertex count and the polygon's name come first, then x and y of each vertex. With y down
    // the corner (-10, -10) lands at 100 - 10 = 90 and 100 + 10 = 110.
    const std::vector<std::string> polygon = {"4", "hit", "90", "110", "110", "110", "110", "90", "90", "90"};
    RValue bounds = CallBuiltin("skeleton_get_bounds", {0}, puppet);
    EXPECT_EQ(Items(bounds), polygon);
    RValue_Free(&bounds);
    const struct {
        const char* name;
        std::vector<double> args;
        CInstance* self;
        std::vector<std::string> items; // an array's
        double number;                  // otherwise
    } cases[] = {
        {"skeleton_get_bounds", {1}, puppet, {"0", ""}, 0},
        {"skeleton_get_bounds", {0}, box, {"0", ""}, 0},
        {"skeleton_get_minmax", {}, puppet, {"90", "90", "110", "110"}, 0},
        {"skeleton_get_minmax", {}, box, {"0", "0", "0", "0"}, 0},
        {"skeleton_get_num_bounds", {}, puppet, {}, 1},
        {"skeleton_get_num_bounds", {}, box, {}, 0},
        {"skeleton_collision_draw_set", {1}, puppet, {}, 1},
        {"skeleton_collision_draw_set", {1}, box, {}, -1},
    };
    for (const auto& c : cases) {
        RValue result = CallBuiltin(c.name, c.args, c.self);
        // An empty items list marks a row whose answer is a plain number, so a row expecting an
        // array must list at least one item.
        if (c.items.empty())
            EXPECT_EQ(result.val, c.number) << c.name;
        else
            EXPECT_EQ(Items(result), c.items) << c.name;
        RValue_Free(&result);
    }
    // Left on by the puppet's skeleton_collision_draw_set row in the table above.
    EXPECT_TRUE(puppet->GetSkeletonInstance()->m_drawCollision);

    RValue made = CallBuiltin("ds_list_create", {}, nullptr);
    // The id may come back as a typed reference or as a plain number, and each keeps it in a
    // different field.
    const int32_t list = made.Kind() == VALUE_REF ? made.v32 : int32_t(made.val);
    RValue_Free(&made);
    // With the puppet at (50, 100), the room point (53, 103) is (3, 3) from it. Without the move
    // it would be 47 to the left, outside the box.
    puppet->i_x = 50;
    RValue ignored = CallBuiltin("skeleton_find_slot", {53, 103, double(list)}, puppet);
    RValue_Free(&ignored);
    std::vector<std::string> names;
    for (int32_t i = 0; i < DsList_Get(list)->Size(); ++i)
        names.emplace_back(Text(*DsList_Get(list)->GetValue(i)));
    EXPECT_EQ(names, (std::vector<std::string>{"hit", "inside", "body", "shine"})) << "(3, 3) from the puppet";
}

// collision_line asks the puppet's polygon of the whole line, so that one crossing the box from side to side hits
// it in either collision mode and with the polygon wound either way (the line clipped to the box would start on an
// edge, which counts as a crossing by the winding); a line wholly inside the polygon crosses no edge.
TEST_F(SkeletonBounds, CollisionLineFindsThePuppetWhereTheLineCrossesAnEdge)
{
    const struct {
        double x1, y1, x2, y2;
        bool precise, box; // found with precise testing, and by the bounding box alone
    } cases[] = {
        {80, 100, 120, 100, true, true}, {100, 80, 100, 120, true, true},  {80, 85, 120, 115, true, true},
        {80, 100, 100, 100, true, true}, {80, 120, 120, 120, false, false}, {95, 100, 105, 100, false, true},
    };
    std::string clockwise = puppet::kJson;
    const std::string counter = "[-10, -10, 10, -10, 10, 10, -10, 10]";
    // The text searched for must match the puppet's JSON to the character: if find fails, replace
    // throws.
    clockwise.replace(clockwise.find(counter), counter.size(), "[-10, 10, 10, 10, 10, -10, -10, -10]");
    const bool mode = Collision_CompatibilityMode();
    for (const std::string& json : {std::string(puppet::kJson), clockwise}) {
        ASSERT_TRUE(Start(std::nullopt, json)) << m_engine.Log();
        CInstance* puppet = Instance_FindById(puppet::kInstanceId);
        for (bool whole : {true, false}) {
            Collision_SetCompatibilityMode(whole);
            // Bounds worked out under the previous mode must not be reused, so they are marked for
            // recalculation after each switch.
            puppet->m_Instflags |= INSTANCE_BBOX_DIRTY;
            for (const auto& c : cases) {
                for (bool precise : {true, false}) {
                    // Object 0 is the puppet's, and the last 0 turns off "notme", as there is no
                    // calling instance to leave out.
                    RValue found = puppet::CallBuiltin(
                        "collision_line", {c.x1, c.y1, c.x2, c.y2, 0, double(precise), 0}, nullptr);
                    EXPECT_EQ(found.v64 == Collision_InstanceRef(puppet->m_id), precise ? c.precise : c.box)
                        << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2
                        << (precise ? " precise" : " by the box") << (whole ? ", whole numbers" : ", floats")
                        << (json == clockwise ? ", clockwise" : ", counter-clockwise");
                    RValue_Free(&found);
                }
            }
        }
        // The mode is put back and the engine stopped before the next winding is loaded by a new
        // Start.
        Collision_SetCompatibilityMode(mode);
        m_engine.Shutdown();
    }
}

// The puppet animates its arm in the room; the box sits inside its bounding box.
TEST_F(SkeletonBounds, ARoomsAnimatedSkeletonAndABoxRaiseOneCollisionEventEach)
{
    ASSERT_TRUE(Start(std::make_pair(104, 98))) << m_engine.Log();
    EngineHarness::StepFrames(1);
    EXPECT_EQ(framegame::Only({"hit"}),
              (std::vector<std::string>{"hit@" + std::to_string(puppet::kInstanceId), "hit@" + std::to_string(kBoxId)}));
    EXPECT_GT(Instance_FindById(puppet::kInstanceId)->i_imageindex, 0) << "the skeleton animates";
    m_engine.Shutdown();

    // Clears the first run's two "hit" entries, which would otherwise make the check for an empty
    // log fail.
    framegame::Reset();
    ASSERT_TRUE(Start(std::make_pair(120, 98))) << m_engine.Log();
    EngineHarness::StepFrames(1);
    EXPECT_TRUE(framegame::Only({"hit"}).empty()) << "beyond the bounding box";
}

} // namespace
