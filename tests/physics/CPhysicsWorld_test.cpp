#include "PhysicsFixture.h"

#include "objects/CPath.h"

using namespace physicsgame;

namespace {

enum { OBJ_BODY, OBJ_GROUND, OBJ_GHOST };

ObjectSlots FallingOntoGround()
{
    return {ObjectNamed("obj_body", -1, {CollidesWith(OBJ_GROUND)}), ObjectNamed("obj_ground"),
            ObjectNamed("obj_ghost")};
}

} // namespace

// One frame of a body falling from rest under gravity 10: the kit steps s = 60 / fps times, the last one shortened to
// its fraction; the velocity is gravity times the time stepped and the drop sums the steps' velocities.
TEST_F(PhysicsTest, SubStepsFollowTheFrameRate)
{
    Load(FallingOntoGround());
    struct Case {
        int32_t fps;
        std::vector<float> steps; // seconds
    };
    const Case cases[] = {
        {60, {1 / 60.0f}},
        {30, {1 / 60.0f, 1 / 60.0f}},
        {50, {1 / 60.0f, 0.2f / 60.0f}},
        {120, {0.5f / 60.0f}},
    };
    for (const Case& c : cases) {
        CInstance* body = PlaceBox(OBJ_BODY, 100, 100, 5, 5, 1);
        World()->Update(c.fps, false);
        float v = 0, y = 0;
        for (float dt : c.steps) {
            v += 10 * dt;
            y += v * dt;
        }
        EXPECT_NEAR(body->m_pPhysics->m_body->GetLinearVelocity().y, v, 1e-5f) << c.fps;
        EXPECT_NEAR(body->i_y, 100 + y / 0.1f, 1e-3f) << c.fps;
        m_room.DeleteInstance(body, true);
        body->FreePhysicsBody();
    }
}

TEST_F(PhysicsTest, NoFrameRateOrNoUpdateSpeedSteppingNothing)
{
    Load(FallingOntoGround());
    CInstance* body = PlaceBox(OBJ_BODY, 100, 100, 5, 5, 1);
    World()->Update(0, false);
    World()->m_updateSpeed = 0;
    World()->Update(60, false);
    EXPECT_EQ(body->m_pPhysics->m_body->GetLinearVelocity().y, 0);
}

TEST_F(PhysicsTest, GravityZeroKeepsSleepersAsleepAnyOtherWakesThem)
{
    Load(FallingOntoGround());
    CInstance* body = PlaceBox(OBJ_BODY, 100, 100, 5, 5, 1);
    b2Body* b = body->m_pPhysics->m_body;
    b->SetAwake(false);
    World()->SetGravity(0, 0);
    EXPECT_FALSE(b->IsAwake());
    World()->SetGravity(0, 5);
    EXPECT_TRUE(b->IsAwake());
}

// Fixtures of an object without Collision events get category 0 and mask 0: they fall through everything.
TEST_F(PhysicsTest, ObjectsWithoutCollisionEventsPassThrough)
{
    Load(FallingOntoGround());
    CInstance* body = PlaceBox(OBJ_BODY, 100, 100, 5, 5, 1);
    CInstance* ghost = PlaceBox(OBJ_GHOST, 200, 100, 5, 5, 1);
    PlaceBox(OBJ_GROUND, 150, 130, 100, 10, 0);
    Step(120);
    EXPECT_NEAR(body->i_y, 115, 1.0f);
    EXPECT_GT(ghost->i_y, 200);
    EXPECT_FALSE(g_log.empty());
}

// 32 owners, each colliding with itself, take the 32 category bits: bodies of different owners pass through each
// other, even above bit 16, bodies of one owner collide; a 33rd owner is refused with the category error.
TEST_F(PhysicsTest, ThirtyTwoOwnersFilterApartTheThirtyThirdIsRefused)
{
    ObjectSlots slots;
    for (int32_t i = 0; i < 33; ++i)
        slots.push_back(ObjectNamed("obj_" + std::to_string(i), -1, {CollidesWith(i)}));
    Load(slots);
    World()->SetGravity(0, 0);
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_EQ(World()->AssignCollisionCategories(i), i);
    EXPECT_EQ(World()->Category(31).category, 0x80000000u);
    const std::string refused = ScriptErrorOf([&] { World()->AssignCollisionCategories(32); });
    EXPECT_EQ(refused, "Unable to assign a collision category for object obj_32.\nConsider using parenting to reduce "
                       "collision overheads where possible.");

    // Two bodies of object 31 head for each other, and so do a body of 20 and one of 25.
    CInstance* a = PlaceBox(31, 100, 100, 5, 5, 1);
    CInstance* b = PlaceBox(31, 140, 100, 5, 5, 1);
    CInstance* c = PlaceBox(20, 100, 200, 5, 5, 1);
    CInstance* d = PlaceBox(25, 140, 200, 5, 5, 1);
    for (CInstance* i : {a, c})
        i->m_pPhysics->SetLinearVelocity(2, 0);
    for (CInstance* i : {b, d})
        i->m_pPhysics->SetLinearVelocity(-2, 0);
    Step(60);
    EXPECT_LT(a->i_x, b->i_x);
    EXPECT_GT(c->i_x, d->i_x);
}

// A child whose Collision events all come from its parent shares the parent's slot; one more event gives its own.
TEST_F(PhysicsTest, ChildrenWithTheParentsPartnersShareItsCategory)
{
    Load({ObjectNamed("obj_parent", -1, {CollidesWith(2)}), ObjectNamed("obj_child", 0),
          ObjectNamed("obj_wall"), ObjectNamed("obj_own", 0, {CollidesWith(2), CollidesWith(3)})});
    const int32_t parent = World()->AssignCollisionCategories(0);
    EXPECT_EQ(World()->AssignCollisionCategories(1), parent);
    EXPECT_NE(World()->AssignCollisionCategories(3), parent);
}

TEST_F(PhysicsTest, APausedWorldMovesNothingAndRaisesNothing)
{
    Load(FallingOntoGround());
    CInstance* body = PlaceBox(OBJ_BODY, 100, 119, 5, 5, 1);
    PlaceBox(OBJ_GROUND, 100, 130, 100, 6, 0);
    World()->m_paused = true;
    Step(30);
    EXPECT_EQ(body->i_y, 119);
    EXPECT_TRUE(g_log.empty());
}

// The world's end frees every body and clears each instance's link, so nothing is left pointing into it.
TEST_F(PhysicsTest, FreeingTheWorldClearsEveryLink)
{
    Load(FallingOntoGround());
    CInstance* body = PlaceBox(OBJ_BODY, 100, 100, 5, 5, 1);
    m_room.FreePhysicsWorld();
    EXPECT_EQ(body->m_pPhysics, nullptr);
}

// A body that is not dynamic follows its instance along a path, paused world or not; a dynamic one stays the world's.
TEST_F(PhysicsTest, PathsMoveBodiesThatAreNotDynamic)
{
    Load(FallingOntoGround());
    const int32_t path = Path_Add();
    Path_Get(path)->AddPoint(0, 0, 100);
    Path_Get(path)->AddPoint(200, 0, 100);
    CInstance* carried = PlaceBox(OBJ_BODY, 100, 100, 5, 5, 0);
    carried->StartPath(path, 4, 1, 0, true, 0);
    World()->m_paused = true;
    for (int32_t i = 0; i < 10; ++i)
        World()->Update(60, true);
    EXPECT_NEAR(carried->i_x, 140, 1e-3);
    EXPECT_NEAR(carried->m_pPhysics->m_body->GetPosition().x / 0.1f, 140, 1e-3);
    Path_FreeAll();
}
