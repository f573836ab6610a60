// Window points into the room through the views the last frame drew, with a window, a room and cameras faked
// through the input's hooks.
#include "InputTest.h"

#include "input/IO_WindowToRoom.h"

namespace {

// The world the hooks answer from.
struct World {
    // Window, surface and room start at the same size, so by default a window point is its own
    // room point and a test changes just what it is about.
    int32_t windowWidth = 640, windowHeight = 480;
    int32_t rect[4] = {0, 0, 640, 480}; // the application surface in the window
    bool room = true;
    int32_t roomWidth = 640, roomHeight = 480;
    bool visible[8] = {};
    // -1 is a view that draws to the screen; another number is the surface it draws into, which
    // takes it out of the mapping.
    int32_t surface[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};
// Global because the hook lambdas capture nothing and have to find the world by name.
World g_world;

class IOWindowToRoom : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        // A fresh world for each test, since the tests change its sizes and flags freely.
        g_world = World{};
        IO_Hooks hooks{};
        hooks.clientSize = [](int32_t* w, int32_t* h) {
            *w = g_world.windowWidth;
            *h = g_world.windowHeight;
        };
        hooks.sharedWindowSize = hooks.clientSize;
        hooks.appSurfaceSize = [](int32_t* w, int32_t* h) {
            *w = 640;
            *h = 480;
            return true;
        };
        hooks.appSurfaceRect = [](int32_t rect[4]) { std::memcpy(rect, g_world.rect, sizeof g_world.rect); };
        hooks.roomCurrent = [] { return g_world.room; };
        hooks.roomSize = [](int32_t* w, int32_t* h) {
            *w = g_world.roomWidth;
            *h = g_world.roomHeight;
        };
        hooks.viewVisible = [](int32_t n, int32_t* surface) {
            *surface = g_world.surface[n];
            return g_world.visible[n];
        };
        // Camera 7 shows the room rectangle 100..300 x 50..150 whatever its port.
        hooks.cameraInverseViewProjection = [](int32_t camera, float m[16]) {
            if (camera != 7)
                return false;
            // The last row holds the offset: x becomes 100 * x + 200 and y becomes 50 * y + 100,
            // so -1..1 lands on 100..300 and 50..150.
            const float matrix[16] = {100, 0, 0, 0, 0, 50, 0, 0, 0, 0, 1, 0, 200, 100, 0, 1};
            std::memcpy(m, matrix, sizeof matrix);
            return true;
        };
        IO_SetHooks(hooks);
    }

    // Sets a view whose size equals its port, so without a camera a point maps to its distance
    // from the port's corner. The view is also made visible, as the mapping needs both.
    static void View(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h, int32_t camera = -1)
    {
        IO_ViewMapping m;
        m.portX = x;
        m.portY = y;
        m.portWidth = w;
        m.portHeight = h;
        m.viewWidth = float(w);
        m.viewHeight = float(h);
        m.camera = camera;
        Input_SetViewMapping(n, m);
        g_world.visible[n] = true;
    }

    static std::pair<int32_t, int32_t> ToRoom(int32_t x, int32_t y, bool camera = true)
    {
        // Starts at -1, so a call that writes nothing does not pass for a result of 0, 0.
        int32_t rx = -1, ry = -1;
        IO_Window_To_Room(x, y, &rx, &ry, camera);
        return {rx, ry};
    }
};

using Point = std::pair<int32_t, int32_t>;

TEST_F(IOWindowToRoom, WithoutViewsTheRoomSizeScalesTheWindow)
{
    g_world.roomWidth = 1280;
    EXPECT_EQ(ToRoom(100, 100), Point(200, 100)) << "a 640-wide window over a 1280-wide room doubles x";
    g_world.room = false;
    // The surface now starts at 20, 10 in the window, so 100, 100 becomes 80, 90.
    g_world.rect[0] = 20;
    g_world.rect[1] = 10;
    EXPECT_EQ(ToRoom(100, 100), Point(80, 90)) << "no room: the window point less the letterbox";
    g_IODevices.x[0] = 100;
    g_IODevices.y[0] = 100;
    EXPECT_EQ(IO_Device_Mouse_X(0), 100) << "no room: the device's window position itself";
    // Devices run from 0 to 9, so 10 is out of range and gives 0.
    EXPECT_EQ(IO_Device_Mouse_X(10), 0);
}

TEST_F(IOWindowToRoom, TheViewUnderThePointMapsItAndTheLowestTakesPointsOutsideEveryPort)
{
    // Port 0 covers 0..320 by 0..240 and port 1 covers 200..520 by 100..340, so 250, 150 lies in
    // both. View 1 takes it and gives 250 - 200 = 50 and 150 - 100 = 50.
    View(0, 0, 0, 320, 240);
    View(1, 200, 100, 320, 240);
    View(2, 0, 300, 100, 100);
    g_world.surface[2] = 5;
    int32_t x = 0, y = 0;
    EXPECT_EQ(IO_View_At_Point(250, 150, &x, &y, true), 1) << "overlapping views: the higher-numbered";
    EXPECT_EQ(Point(x, y), Point(50, 50));
    EXPECT_EQ(ToRoom(10, 20), Point(10, 20));
    EXPECT_EQ(IO_View_At_Point(50, 350, &x, &y, true), -1) << "a view drawing into a surface never takes part";
    EXPECT_EQ(Point(x, y), Point(50, 350)) << "outside every port: view 0, extrapolated";
    // No port contains this point, so view 0's mapping is carried on past its edge; being one to
    // one, it returns the point itself.
    EXPECT_EQ(ToRoom(600, 460), Point(600, 460));
    EXPECT_EQ(IO_ViewIndex_At_Point(600, 460), -1);
}

TEST_F(IOWindowToRoom, ACameraMapsPortPixelsIntoItsRoomRectangle)
{
    View(0, 0, 0, 640, 480, 7);
    // The port's corner is -1, -1 to the camera: 200 - 100 = 100 and 100 - 50 = 50. Its middle is
    // 0, 0, which leaves just the offset 200, 100.
    EXPECT_EQ(ToRoom(0, 0), Point(100, 50));
    EXPECT_EQ(ToRoom(320, 240), Point(200, 100));
    EXPECT_EQ(ToRoom(320, 240, false), Point(320, 240)) << "without the camera: port pixels";
    g_IODevices.x[0] = 320;
    g_IODevices.y[0] = 240;
    EXPECT_EQ(IO_View_Mouse_X(0), 200);
    EXPECT_EQ(IO_View_Mouse_X(3), 0) << "an unset record maps nothing";
}

TEST_F(IOWindowToRoom, EmptyPortsAndZeroDivisorsMapNothing)
{
    // A port without width has nothing to divide by, so the call fails and leaves x and y as they
    // were.
    View(0, 0, 0, 0, 240);
    int32_t x = -7, y = -7;
    EXPECT_FALSE(IO_Window_To_View(0, 10, 10, &x, &y, true));
    EXPECT_EQ(x, -7) << "the outputs stay unwritten";
    View(0, 0, 0, 320, 240);
    Input_SetPortScale(0, 1);
    EXPECT_FALSE(IO_Window_To_View(0, 10, 10, &x, &y, true)) << "no port scale";
    // Puts the port scale right again, so the next failure can only come from the window's width.
    Input_SetPortScale(1, 1);
    g_world.windowWidth = 0;
    EXPECT_FALSE(IO_Window_To_View(0, 10, 10, &x, &y, true)) << "no window";
    EXPECT_EQ(IO_ViewIndex_At_Point(10, 10), -1);
}

TEST_F(IOWindowToRoom, RoomToPortMapsThroughTheActiveRecordsCamera_MendedFromInactive)
{
    // Starts from the fixture's hooks and adds one, so the faked window, room and views keep
    // working.
    IO_Hooks hooks = IO_GetHooks();
    hooks.cameraViewProjection = [](int32_t camera, float m[16]) {
        if (camera != 7)
            return false;
        // The inverse of the camera above: room 100..300 x 50..150 onto -1..1.
        const float matrix[16] = {0.01f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, 1, 0, -2, -2, 0, 1};
        std::memcpy(m, matrix, sizeof matrix);
        return true;
    };
    IO_SetHooks(hooks);
    View(0, 0, 0, 640, 480, 7);
    int32_t x = 0, y = 0;
    // 200 * 0.01 - 2 = 0 and 100 * 0.02 - 2 = 0, the middle of the view, which is 320, 240 in a
    // 640 by 480 port.
    IO_Room_To_Port(0, 200, 100, &x, &y);
    EXPECT_EQ(Point(x, y), Point(320, 240));
    // Record 1 was never set, so no camera applies: 200.4 rounds down to 200 and 99.6 up to 100,
    // where cutting off the fraction would give 99.
    IO_Room_To_Port(1, 200.4f, 99.6f, &x, &y);
    EXPECT_EQ(Point(x, y), Point(200, 100)) << "an unset record leaves the point rounded";
}

} // namespace
