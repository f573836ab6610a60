// The motion of one instance in 32-bit floats: the two velocity forms converted (and snapped), friction that stops
// without reversing, gravity, and an advance along a path with its end actions.
#include "objects/CInstance.h"
#include "objects/CPath.h"
#include "objects/Instance_Motion.h"
#include "support/ObjectFixture.h"

#include <gtest/gtest.h>

namespace {

class Motion : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_objects.Load({ObjectNamed("obj_mover")})); }
    void TearDown() override
    {
        delete m_instance;
        Path_FreeAll();
        m_objects.Free();
    }

    CInstance* Make(float x = 0, float y = 0)
    {
        m_instance = new CInstance(x, y, 100001, 0, false);
        return m_instance;
    }

    ObjectFixture m_objects;
    CInstance* m_instance = nullptr;
};

TEST_F(Motion, ComponentsGiveDirectionAndSpeed)
{
    struct Case {
        float h, v, direction, speed;
    };
    const Case cases[] = {
        {3, -4, 53.1301f, 5},
        {-1, 0, 180, 1},
        {0, 2, 270, 2},
        {0, 0, 45, 0}, // both 0: the direction is kept
    };
    for (const Case& c : cases) {
        CInstance* i = Make();
        i->i_direction = 45;
        i->i_hspeed = c.h;
        i->i_vspeed = c.v;
        i->ComputeSpeedDirection();
        EXPECT_NEAR(i->i_direction, c.direction, 1e-4) << c.h << ", " << c.v;
        EXPECT_EQ(i->i_speed, c.speed) << c.h << ", " << c.v;
        delete m_instance;
        m_instance = nullptr;
    }
}

TEST_F(Motion, DirectionAndSpeedGiveSnappedComponents)
{
    CInstance* i = Make();
    i->SetSpeed(2);
    i->SetDirection(90);
    EXPECT_EQ(i->i_hspeed, 0) << "cos 90 snapped from a tiny value";
    EXPECT_EQ(i->i_vspeed, -2) << "up is negative y";
}

TEST_F(Motion, FrictionStopsAtZeroWithoutReversing)
{
    CInstance* i = Make();
    i->SetSpeed(1.2f);
    i->i_friction = 0.5f;
    const float expected[] = {0.7f, 0.2f, 0, 0};
    for (float speed : expected) {
        i->ApplyFrictionGravity();
        EXPECT_NEAR(i->i_speed, speed, 1e-6);
    }
}

TEST_F(Motion, GravityPullsDown)
{
    CInstance* i = Make();
    i->i_gravity = 1;
    i->ApplyFrictionGravity();
    EXPECT_EQ(i->i_vspeed, 1);
    EXPECT_EQ(i->i_speed, 1);
    EXPECT_EQ(i->i_direction, 270);
}

TEST_F(Motion, AddMotionSumsTheComponents)
{
    CInstance* i = Make();
    i->SetHSpeed(3);
    i->AddMotion(90, 4);
    EXPECT_EQ(i->i_speed, 5);
    EXPECT_NEAR(i->i_direction, 53.1301f, 1e-4);
}

// A path from (0, 0) to (10, 0), followed at speed 4 from where the instance stands.
CPath* Line()
{
    CPath* path = Path_Get(Path_Add());
    path->SetClosed(false);
    path->AddPoint(0, 0, 100);
    path->AddPoint(10, 0, 100);
    return path;
}

TEST_F(Motion, AdvanceEndActions)
{
    struct Case {
        int32_t action;
        std::vector<float> xs;   // after each of four advances
        bool stillOnPath;
    };
    // Speed 4 on a 10-long path: 4, 8, then the end on the third advance (the position is clamped to 1 there).
    const Case cases[] = {
        {0, {104, 108, 110, 110}, false},
        {1, {104, 108, 100, 104}, true}, // restart from the start
        {2, {104, 108, 110, 114}, true}, // continue: the start moved on by the path's end minus its start
        {3, {104, 108, 110, 106}, true}, // reverse: back from the end
    };
    Line();
    for (const Case& c : cases) {
        CInstance* i = Make(100, 0);
        i->StartPath(0, 4, 1, 0, true, c.action);
        std::vector<float> xs;
        int ends = 0;
        for (int step = 0; step < 4; ++step) {
            ends += Motion_AdvancePath(i) ? 1 : 0;
            xs.push_back(i->i_x);
        }
        EXPECT_EQ(xs, c.xs) << "action " << c.action;
        EXPECT_EQ(ends, 1) << "action " << c.action;
        EXPECT_EQ(i->pPath->i_pathindex >= 0, c.stillOnPath) << "action " << c.action;
        EXPECT_EQ(i->i_speed, 0) << "the path moves it, not its speed";
        delete m_instance;
        m_instance = nullptr;
    }
}

} // namespace
