#include "PhysicsFixture.h"

#include "data/Buffer_Manager.h"
#include "data/IBuffer.h"

#include <algorithm>
#include <set>

using namespace physicsgame;

namespace {

enum { OBJ_WALL };

class ParticleTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        Load({ObjectNamed("obj_wall")});
    }

    // A group of the pending shape at (x, y), no velocity.
    int32_t Group(float x, float y)
    {
        World()->BeginParticleGroup(0, 0, x, y, 0, 0, 0, 0, 0xFFFFFF, 1, 1, 0);
        return World()->EndParticleGroup();
    }
};

} // namespace

TEST_F(ParticleTest, AFreedGroupSlotIsTakenByTheNextGroup)
{
    World()->SetGroupCircle(20);
    EXPECT_EQ(Group(0, 0), 0);
    EXPECT_EQ(Group(100, 0), 1);
    EXPECT_EQ(Group(200, 0), 2);
    World()->DeleteParticleGroup(1);
    EXPECT_EQ(World()->QueryGroup(1, CPhysicsWorld::GROUP_COUNT), 0);
    EXPECT_EQ(Group(300, 0), 1);
    EXPECT_GT(World()->QueryGroup(1, CPhysicsWorld::GROUP_COUNT), 0);
}

// A group the system empties is removed by it; its slot is freed rather than left pointing at it.
TEST_F(ParticleTest, AGroupEmptiedByTheSystemFreesItsSlot)
{
    World()->SetGroupCircle(20);
    const int32_t slot = Group(0, 0);
    World()->DeleteParticlesInCircle(0, 0, 50);
    Step(1);
    EXPECT_EQ(World()->Group(slot), nullptr);
    EXPECT_EQ(World()->QueryGroup(slot, CPhysicsWorld::GROUP_MASS), 0);
}

// A half width of exactly 0 counts as 1 pixel: with particles 0.75 pixels apart the box holds three columns.
TEST_F(ParticleTest, AZeroHalfWidthIsOnePixel)
{
    World()->Particles().radius = 0.5f * World()->m_scale;
    World()->SetGroupBox(0, 10);
    Group(0, 0);
    std::set<int32_t> columns;
    for (int32_t i = 0; i < World()->Particles().Count(); ++i)
        columns.insert(int32_t(std::lround(World()->Particles().Position(i).x / World()->m_scale * 100)));
    EXPECT_EQ(columns.size(), 3u);
}

// A group polygon keeps its first 32 points: the later ones, far away, add nothing to the shape.
TEST_F(ParticleTest, AGroupPolygonKeepsThirtyTwoPoints)
{
    World()->SetGroupPolygon();
    const float square[4][2] = {{-40, -40}, {40, -40}, {40, 40}, {-40, 40}};
    for (int32_t i = 0; i < 32; ++i)
        World()->AddGroupPoint(square[i / 8][0], square[i / 8][1]);
    for (int32_t i = 0; i < 8; ++i)
        World()->AddGroupPoint(1000, 1000);
    Group(0, 0);
    ASSERT_GT(World()->Particles().Count(), 0);
    for (int32_t i = 0; i < World()->Particles().Count(); ++i)
        EXPECT_LE(World()->Particles().Position(i).x / World()->m_scale, 40.01f);
}

// Position and colour of three particles: 36 bytes from the buffer's position, which is left where it was.
TEST_F(ParticleTest, ParticleDataWritesTheFieldsAndKeepsThePosition)
{
    for (int32_t i = 0; i < 3; ++i)
        World()->CreateParticle(0, 10.0f * float(i), 5, 0, 0, 0x0000FF, 0.5f, 7);
    const int32_t id = Buffer_Create(64, BUFFER_FIXED, 1);
    IBuffer* buffer = Buffer_Get(id);
    buffer->Seek(BUFFER_SEEK_START, 4);
    World()->WriteParticleData(id, 2 + 8, 0, 3);
    EXPECT_EQ(buffer->Seek(BUFFER_SEEK_RELATIVE, 0), 4);
    RValue v;
    RValue_InitUnset(&v);
    buffer->Peek(4 + 12, BUFFER_F32, &v);
    EXPECT_NEAR(v.val, 10, 1e-4);
    buffer->Peek(4 + 8, BUFFER_U32, &v);
    EXPECT_EQ(RValue_ToInt64(&v), int64_t(0x7FFF0000));
    buffer->Peek(4 + 36, BUFFER_U32, &v);
    EXPECT_EQ(RValue_ToInt64(&v), 0);
    RValue_Free(&v);
    Buffer_Delete(id);
}

// Particles poured into a static box (floor and two walls) stay in it.
TEST_F(ParticleTest, ParticlesStayInAStaticBox)
{
    World()->Particles().radius = 2 * World()->m_scale;
    PlaceBox(OBJ_WALL, 100, 205, 60, 5, 0);
    PlaceBox(OBJ_WALL, 35, 150, 5, 60, 0);
    PlaceBox(OBJ_WALL, 165, 150, 5, 60, 0);
    World()->SetGroupBox(40, 20);
    Group(100, 150);
    const int32_t count = World()->Particles().Count();
    ASSERT_GT(count, 100);
    Step(600);
    ASSERT_EQ(World()->Particles().Count(), count);
    for (int32_t i = 0; i < count; ++i) {
        const b2Vec2 p = (1 / World()->m_scale) * World()->Particles().Position(i);
        EXPECT_TRUE(p.x > 40 && p.x < 160 && p.y < 200) << i << ": " << p.x << ", " << p.y;
    }
}

TEST_F(ParticleTest, ParticleBuiltinsCheckTheirWorldAndBuffer)
{
    Call("physics_particle_get_data", {Num(999), Num(2)});
    EXPECT_EQ(error, "Illegal Buffer Index");
    // An index out of range is ignored unless failed checks are reported.
    Call("physics_particle_delete", {Num(5)});
    EXPECT_EQ(error, "");
    Call("physics_debug", {Num(1)});
    Call("physics_particle_delete", {Num(5)});
    EXPECT_EQ(error, "index<m_count && index>=0");
    Call("physics_debug", {Num(0)});
    m_room.FreePhysicsWorld();
    Call("physics_particle_count", {});
    EXPECT_EQ(error, "physics_particle_count() The current room does not have a physics world representation");
    Call("physics_particle_draw", {Num(0), Num(0), Num(0), Num(0)});
    EXPECT_EQ(error, "physics_particles_draw() The current room does not have a physics world representation");
}
