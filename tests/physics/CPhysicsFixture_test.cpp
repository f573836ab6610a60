#include "PhysicsFixture.h"

#include "assets/Sprite_Table.h"

using namespace physicsgame;

namespace {

enum { OBJ_BODY, OBJ_OTHER };

ObjectSlots TwoObjects()
{
    return {ObjectNamed("obj_body", -1, {CollidesWith(OBJ_OTHER)}), ObjectNamed("obj_other")};
}

} // namespace

TEST_F(PhysicsTest, PolygonPointsAreCheckedAsTheyCome)
{
    Load(TwoObjects());
    CPhysicsFixture* f = CPhysicsFixture::Create();
    EXPECT_EQ(ScriptErrorOf([&] { f->AddPoint(0, 0); }),
              "physics_fixture_add_point called without shape having been set");
    // Clockwise on screen (y down) is accepted; anticlockwise fails at the third point, which stays in the list.
    f->SetPolygonShape();
    EXPECT_TRUE(f->AddPoint(0, 0));
    EXPECT_TRUE(f->AddPoint(1, 0));
    EXPECT_TRUE(f->AddPoint(1, 1));
    f->SetPolygonShape();
    EXPECT_TRUE(f->AddPoint(0, 0));
    EXPECT_TRUE(f->AddPoint(1, 0));
    EXPECT_EQ(ScriptErrorOf([&] { f->AddPoint(1, -1); }),
              "ERROR: The polygon shape for fixture " + std::to_string(f->m_id) +
                  " is concave or ordered anti-clockwise");
    EXPECT_EQ(f->m_def.points.size(), 3u);
    // 32 points of a circle are taken; the 33rd is not.
    f->SetPolygonShape();
    for (int32_t i = 0; i < 32; ++i) {
        const float a = 2 * PHYSICS_PI * float(i) / 32;
        EXPECT_TRUE(f->AddPoint(std::cos(a), std::sin(a))) << i;
    }
    EXPECT_FALSE(f->AddPoint(1, 0));
    // A new polygon starts empty.
    f->SetPolygonShape();
    EXPECT_TRUE(f->m_def.points.empty());
}

// A polygon of more than 8 points is several Box2D pieces, yet its mass is its area times its density.
TEST_F(PhysicsTest, AManySidedPolygonWeighsItsArea)
{
    Load(TwoObjects());
    for (int32_t n : {5, 8, 12, 32}) {
        CPhysicsFixture* f = CPhysicsFixture::Create();
        f->SetPolygonShape();
        for (int32_t i = 0; i < n; ++i) {
            const float a = 2 * PHYSICS_PI * float(i) / float(n);
            f->AddPoint(2 * std::cos(a), 2 * std::sin(a));
        }
        f->m_def.density = 3;
        CInstance* body = Place(OBJ_BODY, 0, 0);
        ASSERT_EQ(World()->BindFixture(f, body, 0, 0, false), 0);
        const float area = 0.5f * float(n) * 4 * std::sin(2 * PHYSICS_PI / float(n));
        EXPECT_NEAR(body->m_pPhysics->m_body->GetMass(), 3 * area, 1e-3f) << n;
        EXPECT_EQ(body->m_pPhysics->m_fixtures.size(), 1u);
    }
}

TEST_F(PhysicsTest, BindingRefusesWhatCannotBeMade)
{
    Load(TwoObjects());
    CInstance* body = Place(OBJ_BODY, 0, 0);
    CPhysicsFixture* f = CPhysicsFixture::Create();
    EXPECT_EQ(ScriptErrorOf([&] { World()->BindFixture(f, body, 0, 0, false); }),
              "No fixture shape data present for obj_body\n");
    f->SetPolygonShape();
    f->AddPoint(0, 0);
    f->AddPoint(1, 0);
    EXPECT_EQ(ScriptErrorOf([&] { World()->BindFixture(f, body, 0, 0, false); }),
              "Too few vertices in polygon shape fixture for obj_body");
    EXPECT_EQ(body->m_pPhysics, nullptr);
}

// The first fixture decides the body's type; ids count per instance.
TEST_F(PhysicsTest, BodyTypesAndPerInstanceFixtureIds)
{
    Load(TwoObjects());
    CPhysicsFixture* kinematic = BoxFixture(5, 5, 0);
    kinematic->m_kinematic = true;
    CPhysicsFixture* fixed = BoxFixture(5, 5, 0);
    CPhysicsFixture* heavy = BoxFixture(5, 5, 1);
    CInstance* a = Place(OBJ_BODY, 0, 0);
    CInstance* b = Place(OBJ_BODY, 50, 0);
    EXPECT_EQ(World()->BindFixture(kinematic, a, 0, 0, false), 0);
    EXPECT_EQ(World()->BindFixture(heavy, a, 0, 0, false), 1);
    EXPECT_EQ(World()->BindFixture(fixed, b, 0, 0, false), 0);
    EXPECT_EQ(a->m_pPhysics->m_body->GetType(), b2_kinematicBody);
    EXPECT_EQ(b->m_pPhysics->m_body->GetType(), b2_staticBody);
    // Unknown ids read 0 and change nothing; friction below 0 becomes 0.
    EXPECT_EQ(a->m_pPhysics->GetFixtureDensity(7), 0);
    a->m_pPhysics->SetFixtureFriction(1, -3);
    EXPECT_EQ(a->m_pPhysics->GetFixtureFriction(1), 0);
    EXPECT_TRUE(a->m_pPhysics->RemoveFixture(1));
    EXPECT_FALSE(a->m_pPhysics->RemoveFixture(1));
}

// Bodies from an object's own settings: a circle off the sprite origin moves the body, which the write-back undoes;
// a mirrored box is added in reverse so its outline stays clockwise; without a sprite there is no body.
TEST_F(PhysicsTest, BodiesFromTheObjectsSettings)
{
    datafile::ObjectRecord circle = ObjectNamed("obj_circle");
    circle.physics.uses = true;
    circle.physics.shape = 0;
    circle.physics.density = 1;
    circle.physics.vertices = {{8, 0}, {4, 0}};
    datafile::ObjectRecord box = ObjectNamed("obj_box");
    box.physics.uses = true;
    box.physics.shape = 1;
    box.physics.vertices = {{-4, -4}, {4, -4}, {4, 4}, {-4, 4}};
    Load({circle, box});
    World()->SetGravity(0, 0);
    const int32_t sprite = Sprite_Create("spr_physics");
    CInstance* c = Place(0, 100, 100);
    c->i_spriteindex = sprite;
    c->SetImageXScale(2);
    c->SetImageYScale(2);
    c->RebuildPhysicsBody();
    ASSERT_NE(c->m_pPhysics, nullptr);
    EXPECT_NEAR(c->m_pPhysics->m_body->GetPosition().x / 0.1f, 116, 1e-3f);
    EXPECT_NEAR(c->m_pPhysics->m_body->GetFixtureList()->GetShape()->m_radius / 0.1f, 8, 1e-4f);
    Step(1);
    EXPECT_NEAR(c->i_x, 100, 1e-3f);

    CInstance* mirrored = Place(1, 200, 100);
    mirrored->i_spriteindex = sprite;
    mirrored->SetImageXScale(-1);
    EXPECT_EQ(ScriptErrorOf([&] { mirrored->RebuildPhysicsBody(); }), "");
    EXPECT_NE(mirrored->m_pPhysics, nullptr);

    CInstance* spriteless = Place(1, 300, 100);
    spriteless->i_spriteindex = -1;
    spriteless->RebuildPhysicsBody();
    EXPECT_EQ(spriteless->m_pPhysics, nullptr);
    Sprite_Delete(sprite);
}

// The phy_ variables: unit conversions, a velocity on a static body making it kinematic, and the errors without
// physics.
TEST_F(PhysicsTest, PhysicsVariablesConvertAndRefuse)
{
    Load(TwoObjects());
    Instance_SetRunHooks(InstanceRunHooks{.gameSpeed = [] { return 60.0; }});
    CInstance* body = PlaceBox(OBJ_BODY, 100, 50, 5, 5, 0);
    RValue two;
    RValue_InitReal(&two, 2);
    EXPECT_TRUE(PhysicsVariable_Set(PHY_SPEED_X, body, 0, &two));
    EXPECT_NEAR(body->m_pPhysics->m_body->GetLinearVelocity().x, 12, 1e-4f);
    EXPECT_EQ(Variable(PHY_KINEMATIC, body), 1);
    EXPECT_NEAR(Variable(PHY_POSITION_X, body), 100, 1e-4);
    EXPECT_NEAR(Variable(PHY_SPEED_X, body), 2, 1e-4);

    CInstance* plain = Place(OBJ_OTHER, 0, 0);
    EXPECT_TRUE(std::isnan(Variable(PHY_POSITION_X, plain)));
    EXPECT_EQ(ScriptErrorOf([&] { PhysicsVariable_Set(PHY_ROTATION, plain, 0, &two); }),
              "Can not set the physics property for object \"obj_other\", as physics have not been enabled for this "
              "object.");
    m_room.FreePhysicsWorld();
    EXPECT_EQ(ScriptErrorOf([&] { PhysicsVariable_Set(PHY_POSITION_X, plain, 0, &two); }),
              "Can not set any physics properties as physics has not been in this room.");
    Instance_SetRunHooks(InstanceRunHooks{});
}

// A position or velocity that is not a number would lose the body in the kit's tree: it is refused.
TEST_F(PhysicsTest, NonFiniteBodyValuesAreRefused)
{
    Load(TwoObjects());
    CInstance* body = PlaceBox(OBJ_BODY, 100, 50, 5, 5, 1);
    body->m_pPhysics->SetPosition(NAN, 0);
    body->m_pPhysics->SetLinearVelocity(INFINITY, 0);
    Step(2);
    EXPECT_NEAR(body->i_x, 100, 1e-4);
}
