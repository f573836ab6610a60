/*
 * Checks how a room's views reach the screen: the drawing size at room start, the cache of view
 * rectangles, the scale of the ports, the input mappings, cameras that follow an instance, and the
 * application surface fitted into the window. Most tests set ports on the fixture's room, run one
 * update and read the global state it leaves. As cameras, cached rectangles and the shared block
 * outlive a test, the fixture clears them around each one.
 */
#include "rooms/Views.h"

#include "input/IO_ViewMapping.h"
#include "render/GR_D3D.h"
#include "render/GR_Primitives.h"
#include "render/GR_Surface.h"
#include "render/SharedRunnerBlock.h"
#include "rooms/CCameraManager.h"
#include "support/RenderFrame.h"
#include "support/RoomTest.h"

#include <gtest/gtest.h>

namespace {

class ViewsTest : public RoomTest {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        g_CameraManager.FreeAll();
        Camera_ReleaseCached();
        View_ResetPortScale();
    }
    void TearDown() override
    {
        g_CameraManager.FreeAll();
        Camera_ReleaseCached();
        SharedRunnerBlock_Reset();
        RoomTest::TearDown();
    }

    // Also makes the view visible, as only visible ports count towards sizes and mappings.
    void Port(int32_t view, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        CView& v = m_room.m_views[view];
        v.visible = 1;
        v.xport = x;
        v.yport = y;
        v.wport = w;
        v.hport = h;
    }
};

struct WindowSizeCase {
    const char* what;
    bool views;
    int32_t portWidth, portHeight;
    int32_t expectedWidth, expectedHeight;
};

TEST_F(ViewsTest, TheDrawingSizeAtRoomStartComesFromTheVisiblePortsOrTheRoomWithinTheWindow)
{
    // The port is held between 8 x 8 and the 800 x 600 canvas. In the last case the views are off,
    // so the empty port is ignored.
    const WindowSizeCase cases[] = {
        {"a small port grows to 8 x 8", true, 4, 4, 8, 8},
        {"a port past the window is cut to it", true, 1000, 300, 800, 300},
        {"without views the room's size", false, 0, 0, 500, 400},
    };
    g_SharedRunnerBlock.canvasWidth = 800;
    g_SharedRunnerBlock.canvasHeight = 600;
    m_room.m_width = 500;
    m_room.m_height = 400;
    for (const WindowSizeCase& c : cases) {
        m_room.m_viewsEnabled = c.views;
        Port(0, 0, 0, c.portWidth, c.portHeight);
        Room_ApplyWindowSize();
        int32_t width = 0, height = 0;
        GR_GetDrawingSize(&width, &height);
        EXPECT_EQ(width, c.expectedWidth) << c.what;
        EXPECT_EQ(height, c.expectedHeight) << c.what;
    }
}

TEST_F(ViewsTest, EqualRectanglesShareACacheEntryAndASeventeenthReplacesTheLeastRecentlyUsed)
{
    CCamera* a = g_CameraManager.Create();
    CCamera* b = g_CameraManager.Create();
    Camera_SetViewRect(0, 0, 320, 240, 0, a);
    Camera_SetViewRect(0, 0, 320, 240, 0, b);
    EXPECT_EQ(Camera_CachedCount(), 1);
    EXPECT_EQ(b->width, 320) << "the hit copies the rectangle";
    // Starts at 1 because x = 0 is cached already; the loop fills the remaining entries exactly.
    for (int i = 1; i < VIEW_CACHE_SIZE; ++i)
        Camera_SetViewRect(float(i), 0, 320, 240, 0, a);
    EXPECT_EQ(Camera_CachedCount(), VIEW_CACHE_SIZE);
    // Using x = 0 again makes x = 1 the oldest entry, and so the one that x = 99 pushes out.
    Camera_SetViewRect(0, 0, 320, 240, 0, a); // the first one, used again: no longer the least recent
    Camera_SetViewRect(99, 0, 320, 240, 0, a);
    EXPECT_EQ(Camera_CachedCount(), VIEW_CACHE_SIZE);
    EXPECT_TRUE(Camera_IsCached(0, 0, 320, 240, 0));
    EXPECT_FALSE(Camera_IsCached(1, 0, 320, 240, 0)) << "the least recently stamped entry was replaced";
    EXPECT_TRUE(Camera_IsCached(99, 0, 320, 240, 0));
}

TEST_F(ViewsTest, ThePortScaleFitsTheVisiblePortsAndTheMappingsFollowTheViews)
{
    // Side by side the two ports cover 800 x 300. The display is 1600 x 600, so both scales come
    // out as 2.
    Port(0, 0, 0, 400, 300);
    Port(1, 400, 0, 400, 300);
    m_room.m_views[1].cameraId = 5;
    GR_SetDisplaySize(0, 0);
    g_SharedRunnerBlock.canvasWidth = 1600;
    g_SharedRunnerBlock.canvasHeight = 600;
    GR_SetDisplaySize(1600, 600);
    m_room.m_viewsEnabled = 1;
    Views_Update();
    EXPECT_EQ(View_GetPortScaleX(), 2);
    EXPECT_EQ(View_GetPortScaleY(), 2);
    EXPECT_TRUE(Input_GetViewMapping(1).set);
    EXPECT_EQ(Input_GetViewMapping(1).portX, 400);
    EXPECT_EQ(Input_GetViewMapping(1).camera, 5);
    EXPECT_FALSE(Input_GetViewMapping(2).set);

    m_room.m_viewsEnabled = 0;
    // Puts the scale back to 1 first; a value of 1 afterwards shows that the update left it alone.
    View_ResetPortScale();
    Views_Update();
    EXPECT_EQ(View_GetPortScaleX(), 1) << "without views the scale stays";
    EXPECT_FALSE(Input_GetViewMapping(0).set) << "and the mappings are cleared";
}

TEST_F(ViewsTest, AViewsCameraFollowsItsTargetOncePerVisibleView)
{
    CInstance* followed = NewInstance(100001, testroom::OBJ_PLAYER);
    followed->i_x = 500;
    // The room is far larger than the camera's view, so its edges don't limit the movement.
    m_room.m_width = 2000;
    m_room.m_height = 2000;
    CCamera* camera = g_CameraManager.Create();
    camera->width = 100;
    camera->height = 100;
    // With -1 the camera covers the whole distance in one update.
    camera->speedX = camera->speedY = -1;
    camera->target = 100001;
    m_room.m_viewsEnabled = 1;
    Port(3, 0, 0, 100, 100);
    m_room.m_views[3].cameraId = camera->id;
    Views_Update();
    // The camera moves only until the target is at its right edge: 500 - 100 = 400, not centred on
    // it.
    EXPECT_EQ(camera->x, 400);
}

TEST(AppSurfaceToWindow, KeepingTheAspectLetterboxesTheSurfaceInTheMiddle)
{
    // The surface is 32 x 24, or 4 to 3. At the full width of 80 it is 60 high, which leaves (80 -
    // 60) / 2 = 10 rows above and below.
    RenderSession session(RenderSession::Device::Headless, 80, 80);
    ASSERT_TRUE(session.Started());
    Start_Frame();
    int32_t surface = GR_Surface_Create(32, 24, -1, 6);
    ASSERT_TRUE(GR_Surface_SetTarget(0, surface, -1));
    // Red sits in the lowest byte, so this clears the surface to opaque red, against the black
    // window behind it.
    GR_Draw_Clear(0xFF0000FF);
    GR_Surface_ResetTarget();
    GR_SetViewport(0, 0, 80, 80);
    Camera_SetDefaultView(0, 0, 80, 80, 0);
    GR_Draw_Clear(0xFF000000);
    AppSurface_DrawToWindow(surface, 0, 0, 80, 80, true, false, true);
    // One column through the middle, top to bottom: the picture should fill rows 10 to 69.
    std::vector<uint32_t> column = ReadFrame(40, 0, 1, 80);
    ASSERT_EQ(column.size(), 80u);
    EXPECT_EQ(column[9], RenderRgba(0, 0, 0)) << "above: 80 x 60 drawn at y + 10";
    EXPECT_EQ(column[10], RenderRgba(255, 0, 0));
    EXPECT_EQ(column[69], RenderRgba(255, 0, 0));
    EXPECT_EQ(column[70], RenderRgba(0, 0, 0));
    GR_Surface_Free(surface, true);
    End_Frame(false);
    // This test has no fixture, so it clears the shared cameras and cached rectangles itself.
    g_CameraManager.FreeAll();
    Camera_ReleaseCached();
}

} // namespace
