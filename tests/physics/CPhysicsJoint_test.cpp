/*
 * Drives the joint built-ins by name, as a script would, on two dynamic boxes in a room without
 * gravity, so that only joints and the velocities a test sets can move them. The creators answer a
 * number that later calls pass back to read, change, couple or delete the joint. Besides the units
 * of each value, the tests pin down lifetimes: a joint ends with either of its bodies, and a gear
 * ends with a joint it couples.
 */
#include "PhysicsFixture.h"

#include "physics/CPhysicsJoint.h"

using namespace physicsgame;

namespace {

enum { OBJ_BODY };

class JointTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        // Load creates the world, so it must come before any use of World(). The object has no
        // Collision events, so its fixtures pass through everything and the boxes act on each
        // other only through a joint.
        Load({ObjectNamed("obj_body")});
        World()->SetGravity(0, 0);
        a = PlaceBox(OBJ_BODY, 100, 100, 5, 5, 1);
        b = PlaceBox(OBJ_BODY, 200, 100, 5, 5, 1);
    }

    double Value(double joint, int32_t code) { return Call("physics_joint_get_value", {Num(joint), Num(code)}).val; }

    // The pivot is at x 150, midway between the bodies, and both limits are in degrees. The 1
    // after them is what code 21 reads back.
    double Revolute(double lower, double upper)
    {
        return Call("physics_joint_revolute_create", {Num(a->m_id), Num(b->m_id), Num(150), Num(100), Num(lower),
                                                      Num(upper), Num(1), Num(0), Num(0), Num(0), Num(0)})
            .val;
    }

    CInstance* a = nullptr;
    CInstance* b = nullptr;
};

} // namespace

// 100 pixels at 0.1 metres per pixel read back as 100; a length written in metres reads back divided by the scale
// and holds the bodies there.
TEST_F(JointTest, DistanceLengthReadsInPixelsAndWritesInMetres)
{
    const double joint = Call("physics_joint_distance_create",
                              {Num(a->m_id), Num(b->m_id), Num(100), Num(100), Num(200), Num(100), Num(0)}).val;
    ASSERT_EQ(error, "");
    EXPECT_NEAR(Value(joint, 15), 100, 1e-3);
    Call("physics_joint_set_value", {Num(joint), Num(15), Num(5)});
    EXPECT_NEAR(Value(joint, 15), 50, 1e-3);
    // 120 frames at 60 per second give the joint two seconds to pull the bodies from 100 pixels
    // apart to 50.
    Step(120);
    EXPECT_NEAR(b->i_x - a->i_x, 50, 0.5);
}

TEST_F(JointTest, RevoluteLimitsReadBackInDegrees)
{
    const double joint = Revolute(-45, 45);
    EXPECT_NEAR(Value(joint, 19), -45, 1e-3);
    EXPECT_NEAR(Value(joint, 20), 45, 1e-3);
    EXPECT_EQ(Value(joint, 21), 1);
    // A code of another kind reads 0 and writes nothing.
    Call("physics_joint_set_value", {Num(joint), Num(14), Num(9)});
    EXPECT_EQ(Value(joint, 14), 0);
}

TEST_F(JointTest, WeldReferenceAngleChangesSign)
{
    const double joint = Call("physics_joint_weld_create",
                              {Num(a->m_id), Num(b->m_id), Num(150), Num(100), Num(30), Num(0), Num(0), Num(0)}).val;
    // 30 degrees is 0.5236 radians: this value reads back in radians with its sign flipped, while
    // the revolute limits read back in degrees.
    EXPECT_NEAR(Value(joint, 8), -0.5236, 1e-4);
}

TEST_F(JointTest, GearsCoupleOnlyRevoluteAndPrismaticJoints)
{
    const double revolute = Revolute(0, 0);
    const double other = Revolute(0, 0);
    const double distance = Call("physics_joint_distance_create",
                                 {Num(a->m_id), Num(b->m_id), Num(100), Num(100), Num(200), Num(100), Num(0)}).val;
    // Both joints exist here, so the -1 comes from the distance joint's kind; further down, 999
    // fails because no joint has that id.
    EXPECT_EQ(Call("physics_joint_gear_create", {Num(a->m_id), Num(b->m_id), Num(revolute), Num(distance), Num(1)}).val, -1);
    const double gear = Call("physics_joint_gear_create", {Num(a->m_id), Num(b->m_id), Num(revolute), Num(other), Num(1)}).val;
    EXPECT_GT(gear, 0);
    EXPECT_EQ(Call("physics_joint_gear_create", {Num(a->m_id), Num(b->m_id), Num(999), Num(other), Num(1)}).val, -1);
    EXPECT_EQ(error, "A joint does not exist");
    // Deleting a coupled joint takes the gear with it, so the gear never reads a destroyed joint.
    Call("physics_joint_delete", {Num(revolute)});
    EXPECT_EQ(PhysicsJoint_Find(int32_t(gear)), nullptr);
    Step(2);
}

// Freeing either body deletes its joints: the id is then unknown.
TEST_F(JointTest, AFreedBodyTakesItsJoints)
{
    const double joint = Revolute(0, 0);
    b->FreePhysicsBody();
    EXPECT_EQ(PhysicsJoint_Find(int32_t(joint)), nullptr);
    Call("physics_joint_get_value", {Num(joint), Num(0)});
    EXPECT_EQ(error, "A joint does not exist");
}

TEST_F(JointTest, CreatorsReportMissingInstancesAndBodies)
{
    EXPECT_EQ(Call("physics_joint_distance_create",
                   {Num(a->m_id), Num(123456), Num(0), Num(0), Num(0), Num(0), Num(0)})
                  .val,
              -1);
    EXPECT_EQ(error, "Unable to find instance: 123456");
    // Place binds no fixture, so this instance exists but has no body.
    CInstance* bodiless = Place(OBJ_BODY, 0, 0);
    Call("physics_joint_rope_create",
         {Num(a->m_id), Num(bodiless->m_id), Num(0), Num(0), Num(0), Num(0), Num(10), Num(0)});
    EXPECT_EQ(error, "physics_rope_distance_create: An instance does not have an associated physics representation");
}

// A rope holds at most its length and lets the bodies come closer.
TEST_F(JointTest, RopeLimitsOnlyTheMaximumLength)
{
    const double rope = Call("physics_joint_rope_create",
                             {Num(a->m_id), Num(b->m_id), Num(100), Num(100), Num(200), Num(100), Num(120), Num(0)}).val;
    EXPECT_NEAR(Value(rope, 22), 120, 1e-3);
    // The rope starts with 120 - 100 = 20 pixels of slack, which b uses up before the rope holds
    // it.
    b->m_pPhysics->SetLinearVelocity(5, 0);
    Step(60);
    EXPECT_NEAR(b->i_x - a->i_x, 120, 1.0);
    // The taut rope drags a along, so a is stopped as well; b then closes the gap from about 120
    // to below the starting 100.
    b->m_pPhysics->SetLinearVelocity(-5, 0);
    a->m_pPhysics->SetLinearVelocity(0, 0);
    Step(30);
    EXPECT_LT(b->i_x - a->i_x, 100);
}
