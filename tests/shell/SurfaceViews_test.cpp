// Surfaces, cameras and the frame's passes in the running engine, read back from the window: a surface bound and let
// go keeps what it interrupted (the GUI transform in the GUI pass, a view's perspective) but never a camera destroyed
// meanwhile, a surface bound under a perspective default camera is drawn in perspective, a room without views draws
// through what its camera's begin script set, the cursor sprite comes last, draw_getpixel reads through the view
// being drawn, and the view events follow a turned camera's corners.
#include "SquareGame.h"

#include "core/RValue_Local.h"
#include "core/ScriptRef.h"
#include "input/IO_Main.h"
#include "render/GR_DrawState.h"
#include "render/GR_Primitives.h"
#include "render/GR_Surface.h"
#include "rooms/CCameraManager.h"
#include "rooms/CRoom.h"
#include "script/Variable_RunState.h"
#include "support/BuiltinCaller.h"
#include "support/EngineHarness.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using framegame::Row;

constexpr int32_t kWidth = 320, kHeight = 240;
constexpr uint32_t kRed = RenderRgba(255, 0, 0) & 0xFFFFFF;
constexpr int32_t kFirstInstance = 100001;

BuiltinCaller* g_call = nullptr;
int32_t g_surface = -1;

double Call(const char* name, std::vector<double> args)
{
    return g_call->Call(name, std::move(args));
}

void RedRectangle(float x1, float y1, float x2, float y2)
{
    GR_Draw_SetColour(0x0000FF);
    GR_Draw_Rectangle(x1, y1, x2, y2, false);
}

// The surface bound and let go again, nothing drawn into it.
void BindAndLetGo()
{
    Call("surface_set_target", {double(g_surface)});
    Call("surface_reset_target", {});
}

// A view of the window's size onto the room at (x, y), drawn over the whole window.
datafile::RoomView View(int32_t x, int32_t y)
{
    datafile::RoomView view;
    view.enabled = true;
    view.viewX = x;
    view.viewY = y;
    view.viewWidth = view.portWidth = kWidth;
    view.viewHeight = view.portHeight = kHeight;
    return view;
}

class SurfaceViews : public testing::Test {
protected:
    void SetUp() override
    {
        framegame::Reset();
        g_call = &m_call;
    }
    // camera_set_default's id outlives a game, as the view settings do: the next test's game starts without it.
    void TearDown() override
    {
        g_call = nullptr;
        g_surface = -1;
        Camera_SetDefaultId(-1);
    }

    // A room of that size holding one instance of an object with the events, at the origin, on a layer at the depth.
    static datafile::RoomRecord Room(int32_t width, int32_t height, int32_t depth = 0)
    {
        datafile::RoomRecord room = framegame::Room("rm_views", {framegame::Placed(0, kFirstInstance)});
        room.width = width;
        room.height = height;
        room.layers = {squaregame::InstancesLayer({kFirstInstance}, depth)};
        return room;
    }

    // The game started with the objects and the room; a surface of the size is made for the events to bind.
    bool Start(std::vector<std::optional<datafile::ObjectRecord>> objects, const datafile::RoomRecord& room,
               int32_t surfaceSize = 16)
    {
        framegame::Game game;
        game.objects = std::move(objects);
        game.rooms = {room};
        game.windowWidth = kWidth;
        game.windowHeight = kHeight;
        if (!m_engine.Start(squaregame::Build(game)))
            return false;
        g_surface = GR_Surface_Create(surfaceSize, surfaceSize, -1, 6);
        return g_surface >= 0;
    }
    bool Start(std::vector<datafile::ObjectEvent> events, const datafile::RoomRecord& room, int32_t surfaceSize = 16)
    {
        return Start({framegame::Object("obj_views", std::move(events))}, room, surfaceSize);
    }

    static uint32_t Pixel(int32_t x, int32_t y)
    {
        std::vector<uint32_t> pixel = ReadFrame(x, y, 1, 1);
        return pixel.empty() ? 0 : pixel[0] & 0xFFFFFF;
    }

    static CCamera* ViewCamera(int32_t view)
    {
        return g_CameraManager.GetCamera(Room_GetCurrent()->m_views[view].cameraId);
    }

    EngineHarness m_engine{framegame::Link};
    BuiltinCaller m_call;
};

TEST_F(SurfaceViews, InTheGUIPassASurfaceLetGoPutsTheGUITransformBack)
{
    int32_t gui = Row("gui", [](ZZObjectBase*) {
        BindAndLetGo();
        RedRectangle(40, 40, 49, 49);
    });
    ASSERT_TRUE(Start({{8, 64, gui}}, Room(kWidth, kHeight))) << m_engine.Log();
    m_call.Call("display_set_gui_size", {kWidth / 2, kHeight / 2});
    EngineHarness::StepFrames(2);
    EXPECT_EQ(Pixel(90, 90), kRed) << "GUI (45, 45) at twice its place";
    EXPECT_NE(Pixel(45, 45), kRed);
}

// The red rectangle's bounds in the frame: left, top, right, bottom (-1 when there is none).
std::array<int32_t, 4> RedBounds()
{
    std::vector<uint32_t> frame = ReadFrame(0, 0, kWidth, kHeight);
    std::array<int32_t, 4> bounds{kWidth, kHeight, -1, -1};
    for (int32_t y = 0; y < kHeight && !frame.empty(); ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            if ((frame[size_t(y * kWidth + x)] & 0xFFFFFF) == kRed)
                bounds = {std::min(bounds[0], x), std::min(bounds[1], y), std::max(bounds[2], x),
                          std::max(bounds[3], y)};
        }
    }
    return bounds[2] < 0 ? std::array<int32_t, 4>{-1, -1, -1, -1} : bounds;
}

TEST_F(SurfaceViews, AViewInPerspectiveKeepsItThroughASurfaceBoundAndLetGo)
{
    static bool bind;
    bind = false;
    int32_t draw = Row("draw", [](ZZObjectBase*) {
        if (bind)
            BindAndLetGo();
        RedRectangle(100, 100, 119, 119);
    });
    datafile::RoomRecord room = Room(2 * kWidth, 2 * kHeight);
    room.viewsEnabled = true;
    room.views = {View(0, 0)};
    ASSERT_TRUE(Start({{8, 0, draw}}, room)) << m_engine.Log();
    ViewCamera(0)->RebuildPerspective(kWidth / 2.0f, kHeight / 2.0f);
    bind = false;
    EngineHarness::StepFrames(1);
    const std::array<int32_t, 4> shown = RedBounds();
    ASSERT_EQ(shown[2] - shown[0], 19) << "the whole rectangle at its size in the view";
    bind = true;
    EngineHarness::StepFrames(1);
    bind = false;
    EXPECT_EQ(RedBounds(), shown) << "not through a flat view of the whole room";
}

// A camera given a perspective projection (here one built from a field of view) is rebuilt around its rectangle when
// the rectangle moves, and a default camera in perspective draws a room without views: either way a rectangle at the
// top of the room shows at the top of the frame, where a flat view puts it. This departs from the rebuilt projection's
// negative height, which with the renderer's own y-flip turned the room upside down.
TEST_F(SurfaceViews, APerspectiveCameraDrawsTheRoomTheRightWayUpDepartingFromANegativeHeight)
{
    int32_t draw = Row("draw", [](ZZObjectBase*) { RedRectangle(150, 10, 169, 29); });
    struct Case {
        const char* what;
        bool views;
        CCamera* (*camera)();
    };
    const Case cases[] = {
        {"a view's camera moved after its projection was set", true, [] { return ViewCamera(0); }},
        {"the default camera of a room without views", false, [] { return g_CameraManager.GetDefaultCamera(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        datafile::RoomRecord room = Room(kWidth, kHeight);
        room.viewsEnabled = c.views;
        room.views = {View(0, 0)};
        ASSERT_TRUE(Start({{8, 0, draw}}, room)) << m_engine.Log();
        CCamera* camera = c.camera();
        Matrix4 projection;
        Matrix_BuildPerspectiveFov(&projection, 60 * 0.017453292f, float(kWidth) / kHeight, 1, 32000);
        camera->SetProjMat(projection);
        m_call.Call("camera_set_view_pos", {double(camera->GetID()), 0, 0});
        EngineHarness::StepFrames(1);
        ASSERT_FALSE(camera->IsPlain2D());
        const std::array<int32_t, 4> shown = RedBounds(), flat = {150, 10, 169, 29};
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(shown[i], flat[i], 1) << "edge " << i;
        m_engine.Shutdown();
    }
}

// A camera destroyed while a binding holds it is forgotten there: the camera made next, which takes its freed slot,
// is neither made current nor given the saved matrices when the surface is let go.
TEST_F(SurfaceViews, ACameraDestroyedWhileASurfaceIsBoundIsNotRestoredInAnotherOne)
{
    static int32_t destroyed, made;
    destroyed = made = -1;
    int32_t draw = Row("draw", [](ZZObjectBase*) {
        destroyed = g_CameraManager.GetCurrent()->GetID();
        Call("surface_set_target", {double(g_surface)});
        Call("camera_destroy", {double(destroyed)});
        made = int32_t(Call("camera_create", {}));
        Call("surface_reset_target", {});
    });
    datafile::RoomRecord room = Room(2 * kWidth, 2 * kHeight);
    room.viewsEnabled = true;
    room.views = {View(100, 50)};
    ASSERT_TRUE(Start({{8, 0, draw}}, room)) << m_engine.Log();
    EngineHarness::StepFrames(1);
    ASSERT_EQ(made, destroyed) << "the new camera in the freed slot";
    const CCamera* camera = g_CameraManager.GetCamera(made);
    ASSERT_NE(camera, nullptr);
    const Matrix4 identity = Matrix_Identity();
    EXPECT_EQ(std::memcmp(camera->GetViewMat().m, identity.m, sizeof identity.m), 0);
    EXPECT_NE(g_CameraManager.GetCurrent(), camera);
}

// The default camera looks at a bound surface in perspective: the rectangle at depth 64, twice as far from the eye as
// the surface's plane, covers the middle half of the surface only.
TEST_F(SurfaceViews, ASurfaceBoundUnderADefaultCameraInPerspectiveIsDrawnInPerspective)
{
    constexpr int32_t kSide = 64;
    int32_t draw = Row("draw", [](ZZObjectBase*) {
        Call("surface_set_target", {double(g_surface)});
        RedRectangle(0, 0, kSide - 1, kSide - 1);
        Call("surface_reset_target", {});
    });
    datafile::RoomRecord room = Room(kWidth, kHeight, kSide);
    room.viewsEnabled = true;
    room.views = {View(0, 0)};
    ASSERT_TRUE(Start({{8, 0, draw}}, room, kSide)) << m_engine.Log();
    CCamera* camera = g_CameraManager.Create();
    camera->SetViewWidth(kSide);
    camera->SetViewHeight(kSide);
    camera->RebuildPerspective(kSide / 2.0f, kSide / 2.0f);
    m_call.Call("camera_set_default", {double(camera->GetID())});
    EngineHarness::StepFrames(1);
    uint8_t* pixels = GR_Surface_Screenshot_Part(g_surface, 0, 0, kSide, kSide);
    ASSERT_NE(pixels, nullptr);
    auto at = [pixels](int32_t x, int32_t y) {
        uint32_t texel = 0;
        std::memcpy(&texel, pixels + 4 * (y * kSide + x), 4);
        return texel & 0xFFFFFF;
    };
    EXPECT_EQ(at(32, 32), kRed);
    EXPECT_EQ(at(20, 44), kRed);
    EXPECT_EQ(at(4, 4), 0u) << "the corners stay as the first binding cleared them";
    EXPECT_EQ(at(60, 60), 0u);
    MemoryManager::Free(pixels);
}

void ShiftTheCurrentView(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Call("camera_set_view_pos", {double(g_CameraManager.GetCurrent()->GetID()), 100, 0});
}

TEST_F(SurfaceViews, ARoomWithoutViewsDrawsThroughWhatItsCamerasBeginScriptSet)
{
    int32_t draw = Row("draw", [](ZZObjectBase*) { RedRectangle(150, 100, 159, 109); });
    ASSERT_TRUE(Start({{8, 0, draw}}, Room(kWidth, kHeight))) << m_engine.Log();
    RValueLocal script;
    script.v = Object(JS_NewFunctionObject(ShiftTheCurrentView, 0));
    ASSERT_TRUE(g_CameraManager.GetDefaultCamera()->SetBeginScript(&script.v));
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Pixel(55, 105), kRed) << "room x 150 seen from x 100";
    EXPECT_NE(Pixel(155, 105), kRed);
}

TEST_F(SurfaceViews, TheCursorSpriteIsDrawnLastAtTheMousesWindowPosition)
{
    int32_t gui = Row("gui", [](ZZObjectBase*) { RedRectangle(0, 0, kWidth, kHeight); });
    ASSERT_TRUE(Start({{8, 64, gui}}, Room(kWidth, kHeight))) << m_engine.Log();
    g_VariableRunState.cursorSprite = 0;
    IO_Mouse_Event_Move(100, 80);
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Pixel(103, 83), squaregame::kGreen & 0xFFFFFF) << "over the GUI pass";
    EXPECT_EQ(Pixel(110, 83), kRed) << "the square only";
    g_VariableRunState.cursorSprite = -1;
}

TEST_F(SurfaceViews, DrawGetpixelReadsTheRoomPositionThroughTheViewBeingDrawn)
{
    static double read;
    read = -1;
    int32_t draw = Row("draw", [](ZZObjectBase*) {
        RedRectangle(150, 100, 159, 109);
        read = Call("draw_getpixel", {155, 105});
    });
    datafile::RoomRecord room = Room(2 * kWidth, 2 * kHeight);
    room.viewsEnabled = true;
    room.views = {View(100, 50)};
    ASSERT_TRUE(Start({{8, 0, draw}}, room)) << m_engine.Log();
    m_call.Call("application_surface_enable", {0});
    EngineHarness::StepFrames(2);
    EXPECT_EQ(Pixel(55, 55), kRed) << "drawn where the view shows it";
    EXPECT_EQ(read, kRed) << "and read back from there";
}

// A view of 200 x 200 turned by 45 degrees is a diamond about (100, 100) reaching 141 along each axis. A point in
// a corner of the unturned square lies outside the diamond, one past its right edge inside; an 8 x 8 box at (25, 25)
// crosses the diamond's upper-left edge, one at (40, 40) lies within.
TEST_F(SurfaceViews, ViewEventsFollowTheCamerasTurnedCorners)
{
    int32_t outside = Row("outside");
    int32_t boundary = Row("boundary");
    std::vector<datafile::ObjectEvent> events = {{7, 40, outside}, {7, 50, boundary}};
    datafile::ObjectRecord box = framegame::Object("obj_box", events);
    box.sprite = 0;
    datafile::RoomRecord room = Room(400, 400);
    room.instances = {framegame::Placed(0, 100001), framegame::Placed(0, 100002), framegame::Placed(1, 100003),
                      framegame::Placed(1, 100004)};
    for (auto [i, x, y] : {std::tuple{0, 5, 5}, {1, 230, 100}, {2, 25, 25}, {3, 40, 40}}) {
        room.instances[size_t(i)].x = x;
        room.instances[size_t(i)].y = y;
    }
    room.layers = {squaregame::InstancesLayer({100001, 100002, 100003, 100004})};
    room.viewsEnabled = true;
    datafile::RoomView view = View(0, 0);
    view.viewWidth = view.viewHeight = 200;
    room.views = {view};
    ASSERT_TRUE(Start({framegame::Object("obj_point", events), box}, room)) << m_engine.Log();
    m_call.Call("camera_set_view_angle", {double(ViewCamera(0)->GetID()), 45});
    EngineHarness::StepFrames(1);
    EXPECT_EQ(framegame::Only({"outside", "boundary"}),
              (std::vector<std::string>{"outside@100001", "boundary@100003"}));
}

} // namespace
