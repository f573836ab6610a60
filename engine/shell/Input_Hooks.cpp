/*
 * Builds the table of functions through which the input code reaches the window, the display, the
 * renderer, the debug overlay and the current room, and hands it over in one call. The adapters
 * keep no state of their own: window, room and camera are looked up again on every call, so a
 * change of room needs no new installation. When the thing asked for is missing, the adapters that
 * answer with a bool return false and leave their outputs unwritten, while the room's size becomes
 * 0 by 0.
 */
#include "shell/Input_Hooks.h"

#include "debug/DebugOverlay.h"
#include "debug/DebugOverlay_Backend.h"
#include "input/IO_Hooks.h"
#include "objects/CInstance.h"
#include "platform/window/OSDisplay.h"
#include "platform/window/OSWindow.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/SharedRunnerBlock.h"
#include "rooms/CCamera.h"
#include "rooms/CCameraManager.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "shell/OS_Main.h"
#include "shell/Options.h"
#include "shell/Window_Geometry.h"
#include "shell/Window_Main.h"

#include <cstring>

namespace {

// Without a window the outputs stay untouched, so callers start them at 0, as GUISize and
// DrawWindowTriangles do.
void ClientSize(int32_t* width, int32_t* height)
{
    OSWindow* window = Window_Get();
    if (window)
        window->GetClientSize(width, height);
}

// The system cursor, when the options ask for it and the window has the focus.
bool ReadCursor(int32_t* x, int32_t* y)
{
    OSWindow* window = Window_Get();
    if (!Option_Get().mouseFromCursor || !window || !g_SharedRunnerBlock.focus)
        return false;
    int32_t left = 0, top = 0, sx = 0, sy = 0;
    window->GetClientOrigin(&left, &top);
    // The cursor is in desktop pixels, so the client area's origin is taken off: a cursor at 500
    // over a client area starting at 420 gives x = 80. Nothing is clamped; left of or above the
    // client area the result is negative.
    OSDisplay_GetCursor(&sx, &sy);
    *x = sx - left;
    *y = sy - top;
    return true;
}

void GUIMatrix(float m[6])
{
    const GUISettings& g = g_GUISettings;
    // The order is part of the contract with the reader of m: the upper 2x2 block row by row, then
    // the first two entries of row 3.
    const float values[6] = {g.m00, g.m01, g.m10, g.m11, g.m30, g.m31};
    std::memcpy(m, values, sizeof values);
}

void GUISize(int32_t* width, int32_t* height)
{
    int32_t w = 0, h = 0;
    // Each axis is decided alone, -1 meaning that it follows the client area: a GUI of 640 by -1
    // in a 1280x720 window gives 640x720.
    ClientSize(&w, &h);
    *width = g_GUISettings.width == -1 ? w : g_GUISettings.width;
    *height = g_GUISettings.height == -1 ? h : g_GUISettings.height;
}

// Triangles in window pixels over the finished frame, in the overlay's window-pixel drawing state.
void DrawWindowTriangles(const float* xy, int32_t triangles, uint32_t colour)
{
    int32_t w = 0, h = 0;
    ClientSize(&w, &h);
    // Leaving before DebugOverlay_BeginRender keeps the begin and end calls paired.
    if (w <= 0 || h <= 0 || triangles <= 0)
        return;
    DebugOverlay_BeginRender();
    auto* v = static_cast<VertexPC*>(GR_Batch_Alloc(kPrimTriangleList, g_Display.whiteTexture, kFormatPC,
                                                    triangles * 3));
    // Each triangle takes three vertices and six floats of xy, so two triangles read xy[0] to
    // xy[11]. A null batch skips the loop but still reaches DebugOverlay_EndRender.
    for (int32_t i = 0; v && i < triangles * 3; ++i)
        v[i] = {xy[2 * i], xy[2 * i + 1], 0.0f, colour};
    DebugOverlay_EndRender();
}

bool RoomCurrent()
{
    return Room_GetCurrent() != nullptr;
}

void RoomSize(int32_t* width, int32_t* height)
{
    const CRoom* room = Room_GetCurrent();
    *width = room ? room->m_width : 0;
    *height = room ? room->m_height : 0;
}

bool RoomUsesViews()
{
    const CRoom* room = Room_GetCurrent();
    return room && room->m_viewsEnabled;
}

bool ViewVisible(int32_t n, int32_t* surface)
{
    const CRoom* room = Room_GetCurrent();
    // The range test must come before m_views is indexed.
    if (!room || n < 0 || n >= ROOM_VIEW_COUNT || !room->m_views[n].visible)
        return false;
    *surface = room->m_views[n].surfaceId;
    return true;
}

bool InverseViewProjection(int32_t id, float m[16])
{
    CCamera* camera = g_CameraManager.GetCamera(id);
    if (!camera)
        return false;
    // A camera whose view derives from its position has it rebuilt first, so that the inverse
    // copied below matches where it is now.
    if (camera->IsViewFromPosition())
        camera->UpdateViewFromPosition();
    std::memcpy(m, camera->GetInvViewProjMat().m, sizeof(float) * 16);
    return true;
}

bool ViewProjection(int32_t id, float m[16])
{
    CCamera* camera = g_CameraManager.GetCamera(id);
    if (!camera)
        return false;
    std::memcpy(m, camera->GetViewProjMat().m, sizeof(float) * 16);
    return true;
}

bool ViewOrigin(int32_t id, float* x, float* y)
{
    CCamera* camera = g_CameraManager.GetCamera(id);
    if (!camera)
        return false;
    *x = camera->GetViewX();
    *y = camera->GetViewY();
    return true;
}

// An instance without a current room or a known layer counts as in room space, so both the
// UI-layer and the view-space hook answer false for it.
int32_t SpaceOf(CInstance* instance)
{
    CRoom* room = Room_GetCurrent();
    CLayer* layer = room ? Layer_FindById(room, instance->m_layerId) : nullptr;
    return layer ? layer->space : LAYER_SPACE_ROOM;
}

} // namespace

void Input_InstallHooks()
{
    IO_Hooks hooks{};
    hooks.clientSize = ClientSize;
    hooks.windowVisible = [] { return Window_Get() != nullptr; };
    hooks.mouseLocked = Window_GetMouseLocked;
    hooks.setCursorToClientPoint = Window_SetMousePosition;
    hooks.readCursor = ReadCursor;
    hooks.processMessages = Window_ProcessMessages;
    hooks.appSurfaceRect = Window_GetAppSurfaceRect;
    hooks.appSurfaceSize = AppSurface_GetSize;
    hooks.sharedWindowSize = [](int32_t* width, int32_t* height) {
        *width = g_SharedRunnerBlock.canvasWidth;
        *height = g_SharedRunnerBlock.canvasHeight;
    };
    hooks.windowToGUIMatrix = GUIMatrix;
    hooks.guiSize = GUISize;
    hooks.dpiX = OS_GetDPIX;
    hooks.dpiY = OS_GetDPIY;
    hooks.drawWindowTriangles = DrawWindowTriangles;
    hooks.overlayWantsKeyboard = DebugOverlay_WantsKeyboard;
    hooks.overlayWantsMouse = DebugOverlay_WantsMouse;
    hooks.overlayCharacter = DebugOverlay_AddInputCharacter;
    hooks.roomCurrent = RoomCurrent;
    hooks.roomSize = RoomSize;
    hooks.roomUsesViews = RoomUsesViews;
    hooks.viewVisible = ViewVisible;
    hooks.cameraInverseViewProjection = InverseViewProjection;
    hooks.cameraViewProjection = ViewProjection;
    hooks.cameraViewOrigin = ViewOrigin;
    hooks.instanceContainsPoint = [](CInstance* instance, float x, float y) {
        return instance->CollisionPoint(x, y, true);
    };
    hooks.instanceOnUILayer = [](CInstance* instance) { return SpaceOf(instance) == LAYER_SPACE_GUI; };
    hooks.instanceInViewSpace = [](CInstance* instance) { return SpaceOf(instance) == LAYER_SPACE_VIEW; };
    IO_SetHooks(hooks);
}
