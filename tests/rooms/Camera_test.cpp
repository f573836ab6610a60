/*
 * Exercises the camera built-ins, the camera manager, the room-view built-ins and a rectangle
 * helper. Most tests make a camera through a script call, then mix further calls with direct
 * access to the CCamera fields, which shows that both work on the same state. The manager is
 * global, so it is emptied before and after each test, and slot numbers can be predicted from 0.
 * LastResult() and error describe the latest call, so they are read before the next one is made.
 */
#include "rooms/CCameraManager.h"

#include "core/ScriptRef.h"
#include "core/Variable_BuiltIn.h"
#include "data/IBuffer.h"
#include "rooms/Room_Startup.h"
#include "rooms/Variable_BuiltIn_Room.h"
#include "script/Code_Function.h"
#include "support/BuiltinCaller.h"
#include "support/RoomTest.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using enum testroom::ObjectIndex;

std::vector<double> Identity()
{
    // Sixteen numbers of a 4 x 4 matrix: the diagonal sits at 0, 5, 10 and 15, and the translation
    // tested further down at 12 and 13.
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

class Cameras : public RoomTest, public BuiltinCaller {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        g_CameraManager.FreeAll();
        Function_Free();
        Camera_RegisterBuiltins();
        Variable_BuiltIn_Init({}, {g_RoomVariableRows});
    }
    // The default camera id and the built-in tables are global too, so they are put back here; the
    // base fixture goes last, in the reverse of the set-up order.
    void TearDown() override
    {
        g_CameraManager.FreeAll();
        Camera_SetDefaultId(-1);
        Function_Free();
        Variable_BuiltIn_Free();
        RoomTest::TearDown();
    }

    // Goes through the script built-in, so the id comes back as a double and is narrowed to look
    // the camera up. The manager owns the result: a test never deletes it, and FreeAll ends it.
    CCamera* Made(float x, float y, float w, float h)
    {
        CCamera* camera = g_CameraManager.GetCamera(int32_t(Call("camera_create_view", {x, y, w, h})));
        EXPECT_NE(camera, nullptr);
        return camera;
    }
};

TEST_F(Cameras, AFreshCameraHasIdentityMatricesAndItsProjectionIsReportedFlipped)
{
    double id = Call("camera_create", {});
    EXPECT_EQ(id, 0) << "the first slot";
    EXPECT_TRUE(g_CameraManager.GetCamera(0)->IsPlain2D());
    EXPECT_EQ(Call("camera_get_view_x", {id}), 0);
    Call("camera_get_view_mat", {id});
    EXPECT_EQ(ArrayNumbers(LastResult()), Identity());
    Call("camera_get_proj_mat", {id});
    // Only the Y scale at index 5 differs from the view matrix, so a script that reads the
    // projection sees Y negated.
    std::vector<double> flipped = Identity();
    flipped[5] = -1;
    EXPECT_EQ(ArrayNumbers(LastResult()), flipped);
}

TEST_F(Cameras, ASetPositionIsHonouredBeforeTheViewMatrixIsRead)
{
    CCamera* camera = Made(0, 0, 100, 50);
    Call("camera_set_view_pos", {double(camera->id), 40, 30});
    // Setting a position leaves the matrix out of date and raises this flag. Reading x does not
    // clear it; reading the view matrix does, because that is when the matrix is rebuilt.
    EXPECT_TRUE(camera->IsViewFromPosition());
    EXPECT_EQ(Call("camera_get_view_x", {double(camera->id)}), 40) << "no rebuild needed to read the field";
    EXPECT_TRUE(camera->IsViewFromPosition());
    Call("camera_get_view_mat", {double(camera->id)});
    std::vector<double> view = ArrayNumbers(LastResult());
    ASSERT_EQ(view.size(), 16u);
    // The matrix moves the view's centre to the origin, so the translation is the negated centre:
    // 40 + 100 / 2 = 90 and 30 + 50 / 2 = 55.
    EXPECT_EQ(view[12], -90) << "the view centred on (90, 55)";
    EXPECT_EQ(view[13], -55);
    EXPECT_FALSE(camera->IsViewFromPosition());
}

// One horizontal follow: where the camera and the instance start, and the camera's x after a
// single Update. A speed of -1 means no limit.
struct FollowCase {
    const char* what;
    float cameraX, width, border, speed;
    float instanceX;
    int32_t roomWidth;
    float expectedX;
};

TEST_F(Cameras, FollowKeepsTheInstanceWithinTheBordersTheRoomAndTheSpeed)
{
    // Worked through: 100.7 - 100 gives 0.7, and the fraction is dropped. 250 + 10 - 200 asks for
    // 60, but the speed allows 4. 200 lies between 110 and 290, so nothing moves. 400 + 10 - 200
    // is 210. In the narrow room the right-hand limit, 150 - 200 = -50, wins even though it is
    // below 0.
    const FollowCase cases[] = {
        {"borders wider than half the view centre it", 0, 200, 150, -1, 100.7f, 1000, 0},
        {"the speed limits the step", 0, 200, 10, 4, 250, 1000, 4},
        {"within the borders nothing moves", 100, 200, 10, -1, 200, 1000, 100},
        {"past the right border", 0, 200, 10, -1, 400, 1000, 210},
        {"a room narrower than the view", 0, 200, 10, -1, 400, 150, -50},
    };
    CInstance* followed = NewInstance(100001, OBJ_ENEMY);
    for (const FollowCase& c : cases) {
        m_room.m_width = c.roomWidth;
        m_room.m_height = 1000;
        followed->i_x = c.instanceX;
        CCamera* camera = Made(c.cameraX, 0, c.width, 100);
        camera->borderX = c.border;
        camera->speedX = c.speed;
        // The target here is an object index, not an instance id; the camera finds the instance of
        // that object by itself.
        camera->target = OBJ_ENEMY;
        camera->Update();
        EXPECT_FLOAT_EQ(camera->x, c.expectedX) << c.what;
    }
}

TEST_F(Cameras, AFollowedInstanceIdThatIsDestroyedEndsTheFollow)
{
    CInstance* followed = NewInstance(100001, OBJ_ENEMY);
    followed->i_x = 900;
    m_room.m_width = 2000;
    CCamera* camera = Made(0, 0, 200, 100);
    camera->target = 100001;
    // Only the flag changes and the instance stays in the room, so the camera has to look at the
    // flag and not just at whether the id is found.
    followed->m_Instflags |= INSTANCE_DESTROYED;
    camera->Update();
    EXPECT_EQ(camera->x, 0);
    // The target id is kept while the instance counts as destroyed, so clearing the flag resumes
    // the follow: 900 - 200 = 700.
    followed->m_Instflags &= ~uint32_t(INSTANCE_DESTROYED);
    camera->Update();
    EXPECT_EQ(camera->x, 700) << "border 0: the instance at the right edge";
}

TEST_F(Cameras, TheTargetReadsBackAsAnInstanceReferenceAlsoForAnObject)
{
    CCamera* camera = Made(0, 0, 10, 10);
    Call("camera_set_view_target", {double(camera->id), 3});
    Call("camera_get_view_target", {double(camera->id)});
    EXPECT_EQ(LastResult().Kind(), uint32_t(VALUE_REF));
    // The reference kind is in the upper 32 bits and the number given, here an object index, in
    // the lower 32.
    EXPECT_EQ(LastResult().v64, (int64_t(REFTYPE_INSTANCE) << 32) | 3);
    Call("camera_set_view_target", {double(camera->id), -1});
    EXPECT_EQ(Call("camera_get_view_target", {double(camera->id)}), -1);
}

TEST_F(Cameras, WrongCallsAreReportedWithTheBuiltInsOwnTexts)
{
    struct Refusal {
        const char* name;
        std::vector<double> args;
        const char* error;
    };
    CCamera* camera = Made(0, 0, 10, 10);
    double id = camera->id;
    // The camera at id exists and 99 does not. In camera_copy_transforms the destination comes
    // first and the source second, which decides which of the two texts appears.
    const Refusal refusals[] = {
        {"camera_destroy", {id, 1}, "camera_destroy() - wrong number of arguments"},
        {"camera_create", {1}, "camera_create() - doesn't take any arguments"},
        {"camera_create_view", {1, 2, 3}, "camera_create_view() - must have at least 4 arguments"},
        {"camera_copy_transforms", {id, 99}, "camera_copy_transforms() - camera to copy from doesn't exist"},
        {"camera_copy_transforms", {99, id}, "camera_copy_transforms() - camera to copy to doesn't exist"},
        {"camera_copy_transforms", {id, id}, "camera_copy_transforms() - source and destination cameras are the same"},
        {"camera_set_view_mat", {id, 5}, "camera_set_view_mat() - array invalid (has it been created properly?)"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(Call(r.name, r.args), -1) << r.name;
        EXPECT_EQ(error, r.error);
    }
    ScriptArray short15(std::vector<double>(15, 0));
    RValue args[2] = {Number(id), Number(0)};
    // Copies the bits of the array value without taking a reference, so short15 remains the owner
    // and args[1] must not be freed.
    std::memcpy(static_cast<void*>(&args[1]), &short15.v(), sizeof(RValue));
    CallWith("camera_set_proj_mat", args, 2);
    EXPECT_EQ(error, "camera_set_proj_mat() - must be 16 entries in array");
    EXPECT_EQ(Call("camera_get_view_width", {77}), -1) << "an unknown camera gives the default result";
    EXPECT_EQ(error, "");
}

TEST_F(Cameras, ATextIsNoScriptReferenceAndTheOldScriptStays)
{
    CCamera* camera = Made(0, 0, 10, 10);
    Call("camera_set_begin_script", {double(camera->id), 4});
    RValue args[2] = {Number(camera->id), String("text")};
    CallWith("camera_set_begin_script", args, 2);
    // The string argument belongs to the test and is released by hand once the call is over.
    RValue_Free(&args[1]);
    EXPECT_EQ(error, "camera_set_begin_script :: invalid script reference");
    EXPECT_EQ(Call("camera_get_begin_script", {double(camera->id)}), 4);
}

TEST_F(Cameras, TheManagerReusesFreeSlotsDoublesWhenFullAndForgetsADestroyedCurrentCamera)
{
    // Filling each slot first forces the next Create to grow the table; ids follow the slot
    // numbers, so the first camera after growth gets the old capacity as its id.
    int32_t capacity = g_CameraManager.Capacity();
    for (int32_t i = 0; i < capacity; ++i)
        EXPECT_EQ(g_CameraManager.Create()->id, i);
    EXPECT_EQ(g_CameraManager.Create()->id, capacity) << "the first new slot";
    EXPECT_EQ(g_CameraManager.Capacity(), 2 * capacity);
    g_CameraManager.SetCurrent(1);
    Call("camera_destroy", {1});
    EXPECT_EQ(g_CameraManager.GetCurrent(), nullptr);
    EXPECT_EQ(g_CameraManager.Create()->id, 1) << "the freed slot is taken again";
}

TEST_F(Cameras, RoomViewClonesDieAtRoomEndUnlessKept)
{
    CCamera* asset = Made(5, 6, 70, 80);
    CCamera* clone = g_CameraManager.CloneCamera(asset->id);
    CCamera* kept = g_CameraManager.CloneCamera(asset->id);
    kept->keep = 1;
    EXPECT_EQ(clone->x, 5);
    EXPECT_EQ(clone->roomView, 1);
    // The ids are copied out first because RoomEnd frees the clone, after which its fields can't
    // be read.
    int32_t cloneId = clone->id, keptId = kept->id;
    g_CameraManager.RoomEnd();
    EXPECT_EQ(g_CameraManager.GetCamera(cloneId), nullptr);
    EXPECT_NE(g_CameraManager.GetCamera(keptId), nullptr);
    EXPECT_NE(g_CameraManager.GetCamera(asset->id), nullptr);
}

TEST_F(Cameras, ASavedCameraComesBackAtItsSlotAndAMethodScriptAsNone)
{
    CCamera* camera = Made(1, 2, 30, 40);
    Made(0, 0, 1, 1);
    auto* method = new CScriptRef();
    RValue value = Object(method);
    camera->SetUpdateScript(&value);
    RValue five = Number(5);
    camera->SetEndScript(&five);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    g_CameraManager.Serialise(&buffer);
    // With the cameras gone, what is found after the read can only come from the buffer. The seek
    // is needed because writing left the position at the end.
    g_CameraManager.FreeAll();
    buffer.Seek(BUFFER_SEEK_START, 0);
    ASSERT_TRUE(g_CameraManager.Deserialise(&buffer));
    CCamera* back = g_CameraManager.GetCamera(0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->height, 40);
    // A method has no index to write, so it returns as -1, while the plain script index 5
    // survives.
    EXPECT_EQ(RValue_ToReal(&back->updateScript), -1);
    EXPECT_EQ(RValue_ToReal(&back->endScript), 5);
    EXPECT_NE(g_CameraManager.GetCamera(1), nullptr);

    buffer.Seek(BUFFER_SEEK_START, 0);
    buffer.Resize(200);
    EXPECT_FALSE(g_CameraManager.Deserialise(&buffer)) << "a section cut short";
}

TEST_F(Cameras, ViewBuiltInsReadAndWriteTheCurrentRoomsViews)
{
    EXPECT_EQ(Call("view_get_xport", {0}), 0) << "a fresh view's port";
    Call("view_set_wport", {2, 99.6});
    // Port sizes are rounded to the nearest whole number, not cut off: 99.6 becomes 100.
    EXPECT_EQ(m_room.m_views[2].wport, 100);
    // Visibility is not a test for non-zero: 0.6 switches the view on and 0.4 switches it off.
    Call("view_set_visible", {0, 0.6});
    EXPECT_EQ(Call("view_get_visible", {0}), 1);
    Call("view_set_visible", {0, 0.4});
    EXPECT_EQ(Call("view_get_visible", {0}), 0);
    m_room.m_views[0].xport = 12;
    EXPECT_EQ(Call("view_get_xport", {9}), 12) << "an index outside 0..7 reads view 0";
    // Without a current room the two getters differ: the port reads -1 but the camera reads 0.
    Room_SetCurrent(nullptr);
    EXPECT_EQ(Call("view_get_xport", {0}), -1);
    EXPECT_EQ(Call("view_get_camera", {0}), 0);
    Room_SetCurrent(&m_room);
}

TEST(RectRotateBounds, AQuarterTurnAboutTheOriginAndNoTurnAtAll)
{
    const float rect[4] = {0, 0, 10, 20};
    float out[4];
    // The result is left, top, right, bottom. The turn takes (x, y) to (-y, x), so x 0..10 and y
    // 0..20 become x -20..0 and y 0..10; the tolerance absorbs float sine and cosine.
    Rect_RotateBounds(out, rect, 0, 0, 90);
    EXPECT_NEAR(out[0], -20, 1e-4);
    EXPECT_NEAR(out[1], 0, 1e-4);
    EXPECT_NEAR(out[2], 0, 1e-4);
    EXPECT_NEAR(out[3], 10, 1e-4);
    // An angle this small counts as none: the rectangle comes back exactly, even about a pivot
    // other than the origin.
    Rect_RotateBounds(out, rect, 5, 5, 0.000001f);
    EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>(rect, rect + 4));
}

} // namespace
