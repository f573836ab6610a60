#include "shell/Run_Draw.h"

#include "core/Runtime_Error.h"
#include "render/GR_CullRect.h"
#include "render/GR_D3D.h"
#include "render/GR_Surface.h"
#include "render/Matrix4.h"
#include "render/SharedRunnerBlock.h"
#include "render/StateManagerM.h"
#include "rooms/CRoom.h"
#include "rooms/Room_Draw.h"
#include "script/Variable_RunState.h"
#include "shell/OS_Main.h"
#include "shell/Run_Step.h"
#include "shell/Window_Geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int32_t kDrawNormal = 0;
constexpr int32_t kDrawGUI = 64;
constexpr int32_t kDrawBegin = 72;
constexpr int32_t kDrawEnd = 73;
constexpr int32_t kDrawGUIBegin = 74;
constexpr int32_t kDrawGUIEnd = 75;
constexpr int32_t kDrawPre = 76;
constexpr int32_t kDrawPost = 77;
constexpr uint32_t kSurfaceFormatRGBA8 = 6;
constexpr float kGUIDepth = 16000.0f;
constexpr uint32_t kWhite = 0xFFFFFF;

struct DrawState {
    bool appSurfaceEnabledLastFrame = false;
    int32_t appWidth = 0, appHeight = 0;
    bool inGUIPass = false;
    float portScaleX = 1, portScaleY = 1;
};

DrawState g_draw;

struct Size {
    int32_t width, height;
};

Size WindowSize()
{
    return Size{g_SharedRunnerBlock.canvasWidth, g_SharedRunnerBlock.canvasHeight};
}

// One event draw over the layers of the spaces, then the changes it deferred.
void DrawEvent(int32_t subtype, int32_t spaces)
{
    Room_DrawLayers(subtype, spaces);
    Run_ApplyDeferredChanges();
}

// The application surface follows its switches: made at the requested size when switched on, resized on request,
// freed when switched off. True while the frame draws through it.
bool KeepApplicationSurface()
{
    Size window = WindowSize();
    if (g_draw.appWidth <= 0 || g_draw.appHeight <= 0) {
        g_draw.appWidth = window.width;
        g_draw.appHeight = window.height;
    }
    int32_t id = GR_Surface_AppSurfaceId();
    if (g_AppSurface.enabled) {
        if (!g_draw.appSurfaceEnabledLastFrame && g_AppSurface.savedWidth > 0 && g_AppSurface.savedHeight > 0) {
            g_draw.appWidth = g_AppSurface.savedWidth;
            g_draw.appHeight = g_AppSurface.savedHeight;
        }
        if (!GR_Surface_Exists(id)) {
            id = GR_Surface_Create(g_draw.appWidth, g_draw.appHeight, -1, kSurfaceFormatRGBA8);
            GR_Surface_SetAppSurfaceId(id);
        }
        int32_t width = 0, height = 0;
        if (GR_Surface_TakePendingResize(&width, &height) && GR_Surface_Resize(id, width, height)) {
            g_draw.appWidth = width;
            g_draw.appHeight = height;
        }
    } else {
        g_draw.appWidth = window.width;
        g_draw.appHeight = window.height;
        if (GR_Surface_Exists(id))
            GR_Surface_Free(id, true);
        GR_Surface_SetAppSurfaceId(kAppSurfaceUnset);
    }
    g_draw.appSurfaceEnabledLastFrame = g_AppSurface.enabled;
    g_AppSurface.inUse = g_AppSurface.enabled && GR_Surface_Exists(GR_Surface_AppSurfaceId());
    return g_AppSurface.inUse;
}

void ClearToWindowColour()
{
    GR_Clear(Window_GetColour() | 0xFF000000u, 1.0f, 0, kClearColour | kClearDepth | kClearStencil);
}

// The factors mapping the union of the visible view ports onto the drawing target.
void ComputePortScales(const CRoom& room)
{
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const CView& view : room.m_views) {
        if (!view.visible)
            continue;
        left = std::min(left, view.xport);
        top = std::min(top, view.yport);
        right = std::max(right, view.xport + view.wport);
        bottom = std::max(bottom, view.yport + view.hport);
    }
    g_draw.portScaleX = right > left ? float(g_draw.appWidth) / float(right - left) : 1.0f;
    g_draw.portScaleY = bottom > top ? float(g_draw.appHeight) / float(bottom - top) : 1.0f;
}

// One view's (or the whole room's) draw: the depth and stencil cleared when the room clears, then Draw Begin, the
// layers and Draw End.
void DrawRoomOnce(const CRoom& room)
{
    if (room.m_clearDisplayBuffer)
        GR_Clear(0, 1.0f, 0, kClearDepth | kClearStencil);
    DrawEvent(kDrawBegin, ROOM_DRAW_ROOM_SPACES);
    DrawEvent(kDrawNormal, ROOM_DRAW_ROOM_SPACES);
    DrawEvent(kDrawEnd, ROOM_DRAW_ROOM_SPACES);
}

void DrawView(const CRoom& room, const CView& view)
{
    bool toSurface = view.surfaceId >= 0 && GR_Surface_Exists(view.surfaceId);
    if (toSurface) {
        GR_Surface_SetTarget(0, view.surfaceId, -1);
        GR_SetViewport(0, 0, GR_Surface_GetWidth(view.surfaceId), GR_Surface_GetHeight(view.surfaceId));
    } else {
        GR_SetViewport(int32_t(float(view.xport) * g_draw.portScaleX + 0.5f),
                       int32_t(float(view.yport) * g_draw.portScaleY + 0.5f),
                       int32_t(float(view.wport) * g_draw.portScaleX + 0.5f),
                       int32_t(float(view.hport) * g_draw.portScaleY + 0.5f));
    }
    GR_SetViewArea(view.xview, view.yview, view.wview, view.hview, view.angle);
    GR_SetCullRect(view.xview, view.yview, view.wview, view.hview, view.angle);
    DrawRoomOnce(room);
    if (toSurface)
        GR_Surface_ResetTarget();
}

void DrawRoom(const CRoom& room)
{
    ComputePortScales(room);
    if (!room.m_viewsEnabled) {
        g_VariableRunState.viewCurrent = 0;
        GR_SetViewport(0, 0, g_draw.appWidth, g_draw.appHeight);
        GR_SetViewArea(0, 0, float(room.m_width), float(room.m_height), 0);
        GR_SetCullRect(0, 0, float(room.m_width), float(room.m_height), 0);
        DrawRoomOnce(room);
        return;
    }
    if (room.m_clearViewportBackground)
        ClearToWindowColour();
    for (int32_t n = 0; n < ROOM_VIEW_COUNT; ++n) {
        if (!room.m_views[n].visible)
            continue;
        g_VariableRunState.viewCurrent = n;
        DrawView(room, room.m_views[n]);
    }
}

void WindowSpace(Size window)
{
    GR_SetViewport(0, 0, window.width, window.height);
    GR_SetViewArea(0, 0, float(window.width), float(window.height), 0);
}

void CopyApplicationSurface()
{
    int32_t rect[4];
    Window_GetAppSurfaceRect(rect);
    GR_Surface_DrawStretched(GR_Surface_AppSurfaceId(), float(rect[0]), float(rect[1]), float(rect[2] - rect[0]),
                             float(rect[3] - rect[1]), kWhite, 1.0f);
}

void GUIPass(Size window)
{
    g_draw.inGUIPass = true;
    GR_SetViewport(0, 0, window.width, window.height);
    Matrix4 projection;
    Matrix_BuildOrtho(&projection, float(window.width), -float(window.height), 1.0f, 32000.0f);
    GR_Matrix_Set(kMatrixProjection, projection);
    GUI_UpdateVisibleRect();
    DrawEvent(kDrawBegin, ROOM_DRAW_GUI_SPACE);
    DrawEvent(kDrawGUIBegin, ROOM_DRAW_ROOM_SPACES);
    DrawEvent(kDrawNormal, ROOM_DRAW_GUI_SPACE);
    DrawEvent(kDrawGUI, ROOM_DRAW_ROOM_SPACES);
    DrawEvent(kDrawEnd, ROOM_DRAW_GUI_SPACE);
    DrawEvent(kDrawGUIEnd, ROOM_DRAW_ROOM_SPACES);
    g_draw.inGUIPass = false;
}

// GUI size along one axis: the setting, else the application surface's (the window's without one); a size that is no
// size counts as one pixel, so that the transform stays finite.
float GUISize(int32_t setting, int32_t surface, int32_t window)
{
    int32_t size = setting >= 0 ? setting : (surface > 0 ? surface : window);
    return float(std::max(size, 1));
}

// A maximise scale of 0 counts as 1.
float UsableScale(float scale)
{
    return scale == 0.0f || !std::isfinite(scale) ? 1.0f : scale;
}

} // namespace

void Run_Draw()
{
    CRoom* room = Room_GetCurrent();
    Size window = WindowSize();
    bool throughSurface = KeepApplicationSurface();
    WindowSpace(window);
    g_draw.portScaleX = g_draw.portScaleY = 1;
    DrawEvent(kDrawPre, ROOM_DRAW_ALL_SPACES);
    bool clears = room && room->m_clearDisplayBuffer;
    if (clears && !throughSurface)
        ClearToWindowColour();
    if (throughSurface)
        GR_Surface_SetTarget(0, GR_Surface_AppSurfaceId(), -1);
    if (room)
        DrawRoom(*room);
    if (throughSurface)
        GR_Surface_ResetTarget();
    WindowSpace(window);
    if (clears && throughSurface)
        ClearToWindowColour();
    float scaleX = g_draw.portScaleX, scaleY = g_draw.portScaleY;
    g_draw.portScaleX = g_draw.portScaleY = 1;
    DrawEvent(kDrawPost, ROOM_DRAW_ROOM_SPACES);
    g_draw.portScaleX = scaleX;
    g_draw.portScaleY = scaleY;
    if (throughSurface && g_AppSurface.drawAuto)
        CopyApplicationSurface();
    GUIPass(window);
    g_VariableRunState.viewCurrent = 0;
    if (int32_t depth = GR_Surface_StackDepth(); depth > 0)
        Runtime_Error("Unbalanced surface stack. You MUST use surface_reset_target() for each set. {%d}\n", depth);
}

void GUI_GetTransform(Matrix4* view, Matrix4* inverse, GUITransform* t)
{
    Size window = WindowSize();
    int32_t surfaceWidth = -1, surfaceHeight = -1;
    AppSurface_GetSize(&surfaceWidth, &surfaceHeight);
    float guiWidth = GUISize(g_GUISettings.width, surfaceWidth, window.width);
    float guiHeight = GUISize(g_GUISettings.height, surfaceHeight, window.height);
    int32_t rect[4];
    Window_GetAppSurfaceRect(rect);
    float halfWidth = std::floor(float(window.width) / 2);
    float halfHeight = std::floor(float(window.height) / 2);
    if (g_GUISettings.maximise) {
        t->scaleX = UsableScale(g_GUISettings.xScale);
        t->scaleY = UsableScale(g_GUISettings.yScale);
        t->offsetX = g_GUISettings.xOffset == kGUINoOffset ? -halfWidth : float(g_GUISettings.xOffset) - halfWidth;
        t->offsetY = g_GUISettings.yOffset == kGUINoOffset ? -halfHeight : float(g_GUISettings.yOffset) - halfHeight;
    } else {
        float width = float(rect[2] - rect[0]);
        float height = float(rect[3] - rect[1]);
        t->scaleX = UsableScale(width / guiWidth);
        t->scaleY = UsableScale(height / guiHeight);
        t->offsetX = -(width / 2);
        t->offsetY = -(height / 2);
    }
    *view = Matrix_Identity();
    view->m[0] = t->scaleX;
    view->m[5] = t->scaleY;
    view->m[12] = t->offsetX;
    view->m[13] = t->offsetY;
    view->m[14] = kGUIDepth;
    *inverse = Matrix_Identity();
    inverse->m[0] = 1.0f / t->scaleX;
    inverse->m[5] = 1.0f / t->scaleY;
    inverse->m[12] = -(float(window.width) / 2 + t->offsetX) / t->scaleX;
    inverse->m[13] = -(float(window.height) / 2 + t->offsetY) / t->scaleY;
    inverse->m[14] = -1.0f;
}

void GUI_GetVisibleRect(int32_t rect[4])
{
    Matrix4 view, inverse;
    GUITransform t;
    GUI_GetTransform(&view, &inverse, &t);
    Size window = WindowSize();
    float halfWidth = float(window.width) / 2;
    float halfHeight = float(window.height) / 2;
    rect[0] = int32_t(std::floor((-halfWidth - t.offsetX) / t.scaleX));
    rect[1] = int32_t(std::floor((-halfHeight - t.offsetY) / t.scaleY));
    rect[2] = int32_t(std::ceil((halfWidth - t.offsetX) / t.scaleX));
    rect[3] = int32_t(std::ceil((halfHeight - t.offsetY) / t.scaleY));
}

void GUI_UpdateVisibleRect()
{
    Matrix4 view, inverse;
    GUITransform t;
    GUI_GetTransform(&view, &inverse, &t);
    GR_Matrix_Set(kMatrixView, view);
    GUISettings& gui = g_GUISettings;
    gui.m00 = inverse.m[0];
    gui.m01 = inverse.m[1];
    gui.m10 = inverse.m[4];
    gui.m11 = inverse.m[5];
    gui.m30 = inverse.m[12];
    gui.m31 = inverse.m[13];
    int32_t rect[4];
    GUI_GetVisibleRect(rect);
    GR_SetCullRect(float(rect[0]), float(rect[1]), float(rect[2] - rect[0]), float(rect[3] - rect[1]), 0);
}

bool Run_InGUIPass()
{
    return g_draw.inGUIPass;
}
