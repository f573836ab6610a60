#include "PhysicsFixture.h"

using namespace physicsgame;

namespace {

enum { OBJ_BOX, OBJ_GROUND, OBJ_DESTROYER, OBJ_FREER };

ObjectSlots Objects()
{
    return {ObjectNamed("obj_box", -1, {CollidesWith(OBJ_GROUND)}),
            ObjectNamed("obj_ground", -1, {CollidesWith(OBJ_BOX), CollidesWith(OBJ_DESTROYER), CollidesWith(OBJ_FREER)}),
            ObjectNamed("obj_destroyer", -1, {CollidesWith(OBJ_GROUND, ROW_DESTROY_SELF)}),
            ObjectNamed("obj_freer", -1, {CollidesWith(OBJ_GROUND, ROW_FREE_OTHER_BODY)})};
}

std::vector<Seen> SeenBy(int32_t id)
{
    std::vector<Seen> seen;
    for (const Seen& s : g_log) {
        if (s.self == id)
            seen.push_back(s);
    }
    return seen;
}

} // namespace

// A box resting on the ground, one kit step per frame: one record per frame, one manifold of two points; the normal
// points from the asking instance towards the other.
TEST_F(PhysicsTest, ARestingBoxSeesTwoPointsAndNormalsTowardsTheOther)
{
    Load(Objects());
    CInstance* box = PlaceBox(OBJ_BOX, 100, 119, 5, 5, 1);
    CInstance* ground = PlaceBox(OBJ_GROUND, 100, 130, 100, 6, 0);
    Step(20);
    g_log.clear();
    Step(1);
    ASSERT_EQ(SeenBy(box->m_id).size(), 1u);
    ASSERT_EQ(SeenBy(ground->m_id).size(), 1u);
    const Seen b = SeenBy(box->m_id)[0], g = SeenBy(ground->m_id)[0];
    EXPECT_EQ(b.points, 2);
    EXPECT_EQ(g.points, 2);
    EXPECT_EQ(b.other, ground->m_id);
    EXPECT_NEAR(b.normalY, 1, 1e-5);
    EXPECT_NEAR(g.normalY, -1, 1e-5);
    // Outside a Collision event there is no current contact.
    EXPECT_EQ(Variable(PHY_COLLISION_POINTS, box), 0);
}

// At 30 frames per second the record gathers the manifolds of both kit steps.
TEST_F(PhysicsTest, TwoKitStepsInAFrameGiveFourPoints)
{
    Load(Objects());
    CInstance* box = PlaceBox(OBJ_BOX, 100, 119, 5, 5, 1);
    PlaceBox(OBJ_GROUND, 100, 130, 100, 6, 0);
    Step(8, 30);
    g_log.clear();
    Step(1, 30);
    ASSERT_EQ(SeenBy(box->m_id).size(), 1u);
    EXPECT_EQ(SeenBy(box->m_id)[0].points, 4);
}

// The points of each kit step are where the bodies were in that step: a box sliding right at 100 pixels a second,
// two kit steps in a frame, has its second step's points (2 and 3, its bottom corners) under its final position and
// its first step's one step's travel (5/3 pixels, less what friction takes) behind them.
TEST_F(PhysicsTest, EachStepsPointsAreWhereTheBoxWasInThatStep)
{
    Load(Objects());
    CInstance* box = PlaceBox(OBJ_BOX, 100, 119, 5, 5, 1);
    PlaceBox(OBJ_GROUND, 300, 130, 300, 6, 0);
    Step(8, 30);
    box->m_pPhysics->SetLinearVelocity(10, 0);
    g_log.clear();
    Step(1, 30);
    ASSERT_EQ(SeenBy(box->m_id).size(), 1u);
    const Seen seen = SeenBy(box->m_id)[0];
    ASSERT_EQ(seen.points, 4);
    const float first = (seen.pointX[0] + seen.pointX[1]) / 2, second = (seen.pointX[2] + seen.pointX[3]) / 2;
    EXPECT_NEAR(second, box->i_x, 0.01);
    EXPECT_NEAR(second - first, 5.0f / 3, 0.1);
}

// A row of 100 boxes resting on the ground at 30 frames per second: each pair's two kit steps still gather in one
// record among a frame's hundred, so every box sees one event of 4 points.
TEST_F(PhysicsTest, ManyPairsInAFrameEachGatherTheirStepsInOneRecord)
{
    Load(Objects());
    std::vector<CInstance*> boxes;
    for (int32_t i = 0; i < 100; ++i)
        boxes.push_back(PlaceBox(OBJ_BOX, 20 + 12 * float(i), 119, 5, 5, 1));
    PlaceBox(OBJ_GROUND, 620, 130, 640, 6, 0);
    Step(8, 30);
    g_log.clear();
    Step(1, 30);
    for (CInstance* box : boxes) {
        ASSERT_EQ(SeenBy(box->m_id).size(), 1u) << "box " << box->m_id;
        EXPECT_EQ(SeenBy(box->m_id)[0].points, 4) << "box " << box->m_id;
    }
}

// A 12-sided polygon is one fixture to scripts though the kit holds it in two pieces, both touching the ground (the
// bottom edge runs from vertex 11 to vertex 0, which both pieces share): one Collision event per frame.
TEST_F(PhysicsTest, AManySidedPolygonRaisesOneEventPerFrame)
{
    Load(Objects());
    CPhysicsFixture* f = CPhysicsFixture::Create();
    f->SetPolygonShape();
    for (int32_t i = 0; i < 12; ++i) {
        const float a = PHYSICS_PI / 2 + PHYSICS_PI / 12 + 2 * PHYSICS_PI * float(i) / 12;
        ASSERT_TRUE(f->AddPoint(std::cos(a), std::sin(a)));
    }
    f->m_def.density = 1;
    CInstance* box = Place(OBJ_BOX, 100, 110);
    ASSERT_EQ(World()->BindFixture(f, box, 0, 0, false), 0);
    ASSERT_EQ(box->m_pPhysics->FindFixture(0)->pieces.size(), 2u);
    PlaceBox(OBJ_GROUND, 100, 130, 100, 6, 0);
    Step(20);
    ASSERT_EQ(box->m_pPhysics->m_body->GetContactList() ? 1 : 0, 1);
    int32_t touching = 0;
    for (b2ContactEdge* e = box->m_pPhysics->m_body->GetContactList(); e; e = e->next)
        touching += e->contact->IsTouching() ? 1 : 0;
    EXPECT_EQ(touching, 2);
    g_log.clear();
    Step(1);
    EXPECT_EQ(SeenBy(box->m_id).size(), 1u);
}

// An instance destroyed in its own Collision event gets no further events and its body goes at the next step.
TEST_F(PhysicsTest, AnInstanceDestroyedInItsCollisionEventLeavesNoRecord)
{
    Load(Objects());
    CInstance* destroyer = PlaceBox(OBJ_DESTROYER, 100, 119, 5, 5, 1);
    CInstance* ground = PlaceBox(OBJ_GROUND, 100, 130, 100, 6, 0);
    Step(30);
    EXPECT_EQ(SeenBy(destroyer->m_id).size(), 1u);
    EXPECT_EQ(destroyer->m_pPhysics, nullptr);
    EXPECT_TRUE(SeenBy(ground->m_id).empty());
}

// Freeing a body inside a Collision event clears the records of its fixtures first: the partner's event and the
// later records of the frame never read the destroyed fixtures.
TEST_F(PhysicsTest, ABodyFreedInACollisionEventLeavesNoDanglingRecord)
{
    Load(Objects());
    CInstance* freer = PlaceBox(OBJ_FREER, 100, 119, 5, 5, 1);
    CInstance* ground = PlaceBox(OBJ_GROUND, 100, 130, 100, 6, 0);
    PlaceBox(OBJ_BOX, 150, 119, 5, 5, 1);
    Step(30, 20);
    EXPECT_FALSE(SeenBy(freer->m_id).empty());
    EXPECT_EQ(ground->m_pPhysics, nullptr);
}

// A contact point query past the contact's points is false and leaves the variable's result alone; a negative index
// is an error.
TEST_F(PhysicsTest, ContactQueriesOutsideTheirRange)
{
    Load(Objects());
    CInstance* box = PlaceBox(OBJ_BOX, 100, 100, 5, 5, 1);
    float x = 7, y = 7;
    EXPECT_FALSE(World()->GetCollisionPoint(box, 4, &x, &y));
    EXPECT_EQ(x, 7);
    RValue r;
    RValue_InitUnset(&r);
    EXPECT_EQ(ScriptErrorOf([&] { PhysicsVariable_Get(PHY_COLLISION_X, box, -1, &r); }),
              "Invalid index passed to phy_collision_x -1");
}

// A sensor is recorded once, in the frame its overlap begins, however long it stays inside.
TEST_F(PhysicsTest, ASensorIsRecordedWhenItsOverlapBegins)
{
    Load(Objects());
    CPhysicsFixture* f = BoxFixture(5, 5, 1);
    f->m_def.sensor = true;
    CInstance* sensor = Place(OBJ_BOX, 100, 100);
    ASSERT_EQ(World()->BindFixture(f, sensor, 0, 0, false), 0);
    sensor->m_pPhysics->m_body->SetGravityScale(0);
    sensor->m_pPhysics->SetLinearVelocity(0, 3);
    PlaceBox(OBJ_GROUND, 100, 130, 100, 20, 0);
    Step(60);
    EXPECT_EQ(SeenBy(sensor->m_id).size(), 1u);
    EXPECT_GT(sensor->i_y, 120) << "inside the ground by now";
}
