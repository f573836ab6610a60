/*
 * Calls the physics built-ins by name and checks both their results and the exact error text they
 * leave behind. The fixture loads two objects into a world without gravity, so bodies stay where
 * they are placed unless a test pushes them. Queries such as ray casts and overlap tests take
 * positions in pixels, and the expected numbers follow from the boxes' edges. The last test
 * removes the world, then the current room, to reach the errors for each.
 */
#include "PhysicsFixture.h"

#include "core/RefArray.h"

using namespace physicsgame;

namespace {

// The values are object indices, so their order must match the list given to Load.
enum { OBJ_BOX, OBJ_EMPTY };

class BuiltinsTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        Load({ObjectNamed("obj_box"), ObjectNamed("obj_empty")});
        World()->SetGravity(0, 0);
    }

    // Reads one variable of the i-th hit in a ray cast's result. The value must already be known
    // to be an array longer than i, since neither is checked here.
    double Member(const RValue& array, int32_t i, const char* name)
    {
        ZZObjectBase* hit = array.arr->items[i].obj;
        return RValue_ToReal(hit->FindVarSlotByName(name));
    }

    // Casts from (0, 100) to (200, 100) and passes only the first argc arguments, at most 7. With
    // 5 the all flag and the maximum fraction are left out, with 6 the flag is passed as 1, and
    // with 4 even the object is missing. The result is a reference, and the callers finish reading
    // one before casting again.
    const RValue& Ray(int argc, double maxFraction = 1)
    {
        std::vector<const RValue*> args = {Num(0), Num(100), Num(200), Num(100), Num(OBJ_BOX), Num(argc > 5 ? 1 : 0),
                                           Num(maxFraction)};
        args.resize(size_t(argc));
        return CallWith("physics_raycast", args);
    }
};

} // namespace

// A ray through two boxes: the nearer one without the all flag, both in walking order with it; a miss or a maximum
// fraction short of the boxes leaves the result undefined.
TEST_F(BuiltinsTest, RayCastsFindTheNearestOrEveryHit)
{
    // The far box is placed first, so that order of placement and order along the ray differ and
    // the test can tell them apart.
    CInstance* far = PlaceBox(OBJ_BOX, 150, 100, 10, 10, 0);
    CInstance* near = PlaceBox(OBJ_BOX, 50, 100, 10, 10, 0);
    const RValue& nearest = Ray(5);
    ASSERT_EQ(nearest.kind, VALUE_ARRAY);
    ASSERT_EQ(nearest.arr->length, 1);
    EXPECT_EQ(Member(nearest, 0, "instance"), near->m_id);
    // The near box spans 40 to 60, so the ray enters at x 40, and 40 / 200 = 0.2.
    EXPECT_NEAR(Member(nearest, 0, "fraction"), 0.2, 1e-4);
    EXPECT_NEAR(Member(nearest, 0, "hitpointX"), 40, 1e-3);
    EXPECT_NEAR(Member(nearest, 0, "normalX"), -1, 1e-5);
    const RValue& all = Ray(6);
    ASSERT_EQ(all.arr->length, 2);
    EXPECT_EQ(Member(all, 0, "instance"), far->m_id);
    EXPECT_EQ(Member(all, 1, "instance"), near->m_id);
    // A fraction of 0.1 ends the ray at x 20, before the near box's edge at 40.
    EXPECT_EQ(Ray(7, 0.1).kind, VALUE_UNDEFINED);
    Ray(4);
    EXPECT_EQ(error, "physics_raycast() :: must have at least 5 parameters");
}

TEST_F(BuiltinsTest, OverlapTestsPlaceTheCallersFixtures)
{
    CInstance* box = PlaceBox(OBJ_BOX, 100, 100, 10, 10, 0);
    CInstance* other = PlaceBox(OBJ_BOX, 200, 100, 10, 10, 0);
    // Placed at 105 the box spans 95 to 115. The other box starts at 190, so the overlap found is
    // with the caller's own body at 90 to 110.
    EXPECT_EQ(Call("physics_test_overlap", {Num(105), Num(100), Num(0), Num(-1)}, box).val, 1);
    EXPECT_EQ(Call("physics_test_overlap", {Num(150), Num(100), Num(0), Num(-1)}, box).val, 0);
    // Turned by 45 degrees, the box reaches 10 * 1.414 = 14.1 pixels from its centre, to about
    // 199, past the other box's left edge at 190.
    EXPECT_EQ(Call("physics_test_overlap", {Num(185), Num(100), Num(45), Num(other->m_id)}, box).val, 1);
    Call("physics_test_overlap", {Num(0), Num(0), Num(0), Num(-1)}, Place(OBJ_EMPTY, 0, 0));
    EXPECT_EQ(error, "The instance does not have an associated physics representation");
}

// Binding to an object binds every instance and answers the last id; an object without instances answers -1.
TEST_F(BuiltinsTest, BindingToAnObjectBindsEachInstance)
{
    for (int32_t i = 0; i < 3; ++i)
        Place(OBJ_BOX, 20.0f * float(i), 0);
    const double fixture = Call("physics_fixture_create", {}).val;
    Call("physics_fixture_set_box_shape", {Num(fixture), Num(5), Num(5)});
    EXPECT_EQ(Call("physics_fixture_bind", {Num(fixture), Num(OBJ_BOX)}).val, 0);
    // The ids count per instance: after three instances were bound once, the second binding
    // answers 1, where a count across all of them would have answered 5.
    EXPECT_EQ(Call("physics_fixture_bind", {Num(fixture), Num(OBJ_BOX)}).val, 1);
    EXPECT_EQ(Call("physics_fixture_bind", {Num(fixture), Num(OBJ_EMPTY)}).val, -1);
    Call("physics_fixture_bind", {Num(12345), Num(OBJ_BOX)});
    EXPECT_EQ(error, "The physics fixture does not exist");
}

// A second physics_world_create keeps the bodies and changes only the scale and the update speed.
TEST_F(BuiltinsTest, CreatingTheWorldAgainKeepsItsBodies)
{
    CInstance* box = PlaceBox(OBJ_BOX, 100, 100, 10, 10, 1);
    CPhysicsWorld* before = World();
    Call("physics_world_create", {Num(0.5)});
    // The same pointer shows that the room's world was kept, although Load had made it with scale
    // 0.1.
    EXPECT_EQ(World(), before);
    EXPECT_EQ(World()->m_scale, 0.5f);
    EXPECT_NE(box->m_pPhysics, nullptr);
}

TEST_F(BuiltinsTest, BodyBuiltinsNeedABody)
{
    CInstance* plain = Place(OBJ_EMPTY, 0, 0);
    EXPECT_EQ(Call("physics_get_density", {Num(0)}, plain).val, -1);
    EXPECT_EQ(error, "The instance does not have an associated physics representation");
    // Forces move dynamic bodies only.
    CInstance* fixed = PlaceBox(OBJ_BOX, 100, 100, 10, 10, 0);
    // Density 0 makes this body one that is not dynamic, so the force leaves it in place.
    Call("physics_apply_force", {Num(100), Num(100), Num(50), Num(0)}, fixed);
    Step(10);
    EXPECT_EQ(fixed->i_x, 100);
    CInstance* moving = PlaceBox(OBJ_BOX, 300, 100, 10, 10, 1);
    // The impulse acts at the body's centre, so it pushes the box along x without turning it.
    Call("physics_apply_impulse", {Num(300), Num(100), Num(5), Num(0)}, moving);
    Step(10);
    EXPECT_GT(moving->i_x, 300);
}

// Errors without a world name what is missing.
TEST_F(BuiltinsTest, BuiltinsWithoutAWorld)
{
    // The instance is created while the world still exists and serves as the caller for each case
    // below.
    CInstance* plain = Place(OBJ_EMPTY, 0, 0);
    m_room.FreePhysicsWorld();
    struct Case {
        const char* name;
        std::vector<const RValue*> args;
        const char* error;
    };
    // The table is built after the world is freed, so the fixture for the bind case is also
    // created without a world.
    const Case cases[] = {
        {"physics_world_gravity", {Num(0), Num(1)}, "The current room does not have a physics world representation"},
        {"physics_pause_enable", {Num(1)},
         "physics_pause_enable() The current room does not have a physics world representation"},
        {"physics_fixture_bind", {Num(Call("physics_fixture_create", {}).val), Num(-1)},
         "Cannot bind a fixture if no physics world exists for the current room"},
        {"physics_raycast", {Num(0), Num(0), Num(1), Num(1), Num(-3)},
         "physics_raycast() The current room does not have a physics world representation"},
    };
    for (const Case& c : cases) {
        CallWith(c.name, c.args, plain);
        EXPECT_EQ(error, c.error) << c.name;
    }
    // With no current room there is nowhere to put a world, which is a different error from a room
    // that lacks one.
    Room_SetCurrent(nullptr);
    Call("physics_world_create", {Num(0.1)});
    EXPECT_EQ(error, "No room is available to create a physics world for");
}
