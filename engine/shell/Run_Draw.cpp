#include "shell/Run_Draw.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Instances.h"
#include "assets/Sprite_Table.h"
#include "core/GC.h"
#include "core/Profiler_Scope.h"
#include "core/Runtime_Error.h"
#include "objects/CInstance.h"
#include "render/GPU_Builtins.h"
#include "render/GR_CullRect.h"
#include "render/GR_D3D.h"
#include "render/GR_Surface.h"
#include "render/Matrix4.h"
#include "render/SharedRunnerBlock.h"
#include "render/StateManagerM.h"
#include "rooms/CBackground.h"
#include "rooms/CCameraManager.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Draw.h"
#include "rooms/Room_Draw.h"
#include "rooms/Room_GCRoots.h"
#include "rooms/Room_Hooks.h"
#include "rooms/Tilemap_Collision.h"
#include "rooms/Views.h"
#include "script/Event_Numbers.h"
#include "script/Variable_RunState.h"
#include "shell/FrameTimer.h"
#include "shell/OS_Main.h"
#include "shell/Run_Step.h"
#include "shell/Window_Geometry.h"
#include "ui/UILayer.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr uint32_t kSurfaceFormatRGBA8 = 6;
constexpr float kGUIDepth = 16000.0f;
// The layer spaces of the passes: room layers and view-space UI layers, GUI-space UI layers.
constexpr int32_t kRoomSpaces = LAYER_SPACE_ROOM | LAYER_SPACE_VIEW;
constexpr int32_t kGUISpace = LAYER_SPACE_GUI;

struct DrawState {
    bool appSurfaceEnabledLastFrame = false;
    int32_t appWidth = 0, appHeight = 0;
};

DrawState g_draw;

struct Size {
    int32_t width, height;
};

Size WindowSize()
{
    return Size{g_SharedRunnerBlock.canvasWidth, g_SharedRunnerBlock.canvasHeight};
}

// One event walk over the layers of the spaces, then the changes it deferred.
void DrawEvent(int32_t subtype, int32_t spaces)
{
    Layer_RunDrawEvent(GR_GetCullRect(), EVENT_DRAW, subtype, spaces);
    Run_ApplyDeferredChanges();
}

// The elements of the spaces' layers drawn, then the changes it deferred.
void DrawLayers(int32_t spaces)
{
    Layer_DrawAll(GR_GetCullRect(), spaces);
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

void ClearToWindowColour(uint32_t what = kClearColour | kClearDepth | kClearStencil)
{
    GR_Clear(Window_GetColour() | 0xFF000000u, 1.0f, 0, what);
}

// One visible view: into its surface (when it names one) or its port scaled onto the drawing target, through its
// camera (with the camera's begin and end scripts around the drawing) or, without one, through the view of before.
void DrawView(const CView& view)
{
    bool toSurface = view.surfaceId >= 0 && GR_Surface_Exists(view.surfaceId);
    if (toSurface) {
        GR_Surface_SetTarget(0, view.surfaceId, -1);
        GR_SetViewport(0, 0, GR_Surface_GetWidth(view.surfaceId), GR_Surface_GetHeight(view.surfaceId));
    } else {
        float sx = View_GetPortScaleX(), sy = View_GetPortScaleY();
        GR_SetViewport(int32_t(float(view.xport) * sx + 0.5f), int32_t(float(view.yport) * sy + 0.5f),
                       int32_t(float(view.wport) * sx + 0.5f), int32_t(float(view.hport) * sy + 0.5f));
    }
    // Without a camera the view's layers are laid out for what it draws into: its surface, or its port.
    float width = toSurface ? float(GR_Surface_GetWidth(view.surfaceId)) : float(view.wport);
    float height = toSurface ? float(GR_Surface_GetHeight(view.surfaceId)) : float(view.hport);
    if (CCamera* camera = g_CameraManager.SetCurrent(view.cameraId)) {
        camera->RunBeginScript();
        camera->Apply();
        width = camera->GetViewWidth();
        height = camera->GetViewHeight();
    }
    DrawTheRoom(GR_GetCullRect(), width, height);
    if (CCamera* camera = g_CameraManager.SetCurrent(view.cameraId))
        camera->RunEndScript();
    g_CameraManager.SetCurrent(-1);
    if (toSurface)
        GR_Surface_ResetTarget();
}

void DrawRoom(const CRoom& room)
{
    Views_Update();
    if (!room.m_viewsEnabled) {
        g_VariableRunState.viewCurrent = 0;
        GR_SetViewport(0, 0, g_draw.appWidth, g_draw.appHeight);
        Camera_SetDefaultView(0, 0, float(room.m_width), float(room.m_height), 0);
        if (CCamera* camera = g_CameraManager.GetCurrent()) {
            camera->RunBeginScript();
            camera->Apply();
        }
        DrawTheRoom(GR_GetCullRect(), float(room.m_width), float(room.m_height));
        CCamera* camera = g_CameraManager.GetCamera(Camera_GetDefaultId());
        if (!camera)
            camera = g_CameraManager.GetDefaultCamera();
        camera->RunEndScript();
        g_CameraManager.SetCurrent(-1);
        return;
    }
    if (room.m_clearViewportBackground)
        ClearToWindowColour();
    for (int32_t n = 0; n < ROOM_VIEW_COUNT; ++n) {
        if (!room.m_views[n].visible)
            continue;
        g_VariableRunState.viewCurrent = n;
        DrawView(room.m_views[n]);
    }
}

// The window's whole area through the default view.
void WindowSpace(Size window)
{
    GR_SetViewport(0, 0, window.width, window.height);
    Camera_SetDefaultView(0, 0, float(window.width), float(window.height), 0);
}

bool FillsWholeWindow(const int32_t rect[4], Size window)
{
    return rect[0] == 0 && rect[1] == 0 && rect[2] == window.width && rect[3] == window.height;
}

// Drawn one to one over the whole window by the plain copy, the surface's texels are what the window gets: a copy
// gives them for a small part of a software rasteriser's cost of the draw.
bool CopiesOneToOne(const int32_t rect[4], Size window)
{
    return FillsWholeWindow(rect, window) && Matrix_IsIdentity(*GR_Matrix_Ptr(kMatrixWorld)) &&
           GR_Surface_CopiesOntoTarget(GR_Surface_AppSurfaceId());
}

// With nothing drawn by the post-draw event, an application surface that will be drawn unblended over the whole
// window (the one-to-one copy is that draw's special case) leaves none of the window's colour to be seen: a
// software rasteriser would clear it in a scene of its own.
bool WindowColourCovered(Size window)
{
    if (!g_AppSurface.drawAuto || !Layer_DrawEventRunsNothing(EVENT_DRAW, DRAW_POST))
        return false;
    int32_t rect[4];
    Window_GetAppSurfaceRect(rect);
    return FillsWholeWindow(rect, window) &&
           AppSurface_FillsWindow(GR_Surface_AppSurfaceId(), window.width, window.height, g_Display.keepAspect);
}

void CopyApplicationSurface(Size window)
{
    int32_t rect[4];
    Window_GetAppSurfaceRect(rect);
    if (CopiesOneToOne(rect, window) && GR_Surface_CopyOntoTarget(GR_Surface_AppSurfaceId()))
        return;
    AppSurface_DrawToWindow(GR_Surface_AppSurfaceId(), rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1],
                            g_Display.keepAspect, false, true);
}

tq::uilayer::UIRect UILayerGUIRect()
{
    int32_t rect[4];
    GUI_GetVisibleRect(rect);
    return {float(rect[0]), float(rect[1]), float(rect[2]), float(rect[3])};
}

// The surfaces' pops during the pass put its matrices back (GUI_ApplyMatrices) when the last one comes off; the pass
// is over however its events end.
void GUIPass()
{
    struct PassFlag {
        PassFlag() { GR_Surface_SetGUIPass(true); }
        ~PassFlag() { GR_Surface_SetGUIPass(false); }
    } pass;
    GUI_ApplyMatrices();
    GUI_UpdateVisibleRect();
    tq::uilayer::UILayer_LayoutAll(UILayerGUIRect(), LAYER_SPACE_GUI);
    DrawEvent(DRAW_BEGIN, kGUISpace);
    DrawEvent(DRAW_GUI_BEGIN, kRoomSpaces);
    DrawLayers(kGUISpace);
    DrawEvent(DRAW_GUI, kRoomSpaces);
    DrawEvent(DRAW_END, kGUISpace);
    DrawEvent(DRAW_GUI_END, kRoomSpaces);
}

// The cursor sprite over everything, at the mouse's window position, never culled.
void DrawCursor(Size window)
{
    const CSprite* sprite = Sprite_Data(g_VariableRunState.cursorSprite);
    if (!sprite)
        return;
    Matrix4 view = Matrix_Identity();
    view.m[12] = -float(window.width) / 2;
    view.m[13] = -float(window.height) / 2;
    view.m[14] = kGUIDepth;
    GR_Matrix_Set(kMatrixView, view);
    const bool cullOff = GR_SpriteCullOff();
    GR_SetSpriteCullOff(true);
    sprite->Draw(float(Run_FramesRun()), float(IO_GetMouseWindowX(0)), float(IO_GetMouseWindowY(0)), 1, 1, 0, 0xFFFFFF,
                 1);
    GR_SetSpriteCullOff(cullOff);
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

void Run_ForgetDrawSize()
{
    g_draw = DrawState{};
}

void Run_Draw()
{
    ProfilerScope section(PROFILE_SECTION, RS_DrawRoom);
    CRoom* room = Room_GetCurrent();
    Size window = WindowSize();
    bool throughSurface = KeepApplicationSurface();
    WindowSpace(window);
    View_ResetPortScale();
    bool clears = room && room->m_clearDisplayBuffer;
    bool preDrawCleared = Layer_RunPreDrawEvent(GR_GetCullRect(), EVENT_DRAW, DRAW_PRE, clears);
    Run_ApplyDeferredChanges();
    if (clears && !throughSurface && !preDrawCleared)
        ClearToWindowColour();
    if (throughSurface)
        GR_Surface_SetTarget(0, GR_Surface_AppSurfaceId(), -1);
    if (room)
        DrawRoom(*room);
    if (throughSurface)
        GR_Surface_ResetTarget();
    WindowSpace(window);
    if (clears && throughSurface)
        ClearToWindowColour(WindowColourCovered(window) ? kClearDepth | kClearStencil
                                                        : kClearColour | kClearDepth | kClearStencil);
    DrawEvent(DRAW_POST, kRoomSpaces);
    if (throughSurface && g_AppSurface.drawAuto)
        CopyApplicationSurface(window);
    GUIPass();
    if (int32_t depth = GR_Surface_StackDepth(); depth > 0) {
        g_VariableRunState.viewCurrent = 0;
        Runtime_Error("Unbalanced surface stack. You MUST use surface_reset_target() for each set. {%d}\n", depth);
        return;
    }
    DrawCursor(window);
    g_VariableRunState.viewCurrent = 0;
}

namespace {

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

} // namespace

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

// --- what the rooms' drawing asks of the shell and of the graphic assets

namespace {

void RoomGUITransform(Matrix4* view, float* scaleX, float* scaleY, float* offsetX, float* offsetY)
{
    Matrix4 inverse;
    GUITransform t;
    GUI_GetTransform(view, &inverse, &t);
    *scaleX = t.scaleX;
    *scaleY = t.scaleY;
    *offsetX = t.offsetX;
    *offsetY = t.offsetY;
}

// GUI coordinates in the window: the GUI transform about the window's centre.
float GUIToWindowX(float x)
{
    Matrix4 view, inverse;
    GUITransform t;
    GUI_GetTransform(&view, &inverse, &t);
    return x * t.scaleX + t.offsetX + float(WindowSize().width) / 2;
}

float GUIToWindowY(float y)
{
    Matrix4 view, inverse;
    GUITransform t;
    GUI_GetTransform(&view, &inverse, &t);
    return y * t.scaleY + t.offsetY + float(WindowSize().height) / 2;
}

bool SpriteExists(int32_t sprite)
{
    return Sprite_Exists(sprite);
}

void DrawInstanceSprite(CInstance* instance)
{
    int32_t index = -1;
    CSprite::InstanceDraw values{};
    const CSprite* sprite = SpriteInstance_DrawValues(instance, &index, &values) ? Sprite_Data(index) : nullptr;
    if (!sprite)
        return;
    if (instance->m_Instflags & INSTANCE_SIMPLE_DRAW)
        sprite->DrawInstanceSimple(values.image, values.x, values.y, values.owner);
    else
        sprite->DrawInstance(values);
}

void DrawSpritePart(int32_t sprite, float left, float top, float width, float height, float x, float y, float xScale,
                    float yScale, uint32_t colour, float alpha)
{
    if (const CSprite* data = Sprite_Data(sprite))
        data->DrawPart(0, left, top, width, height, x, y, xScale, yScale, colour, alpha);
}

} // namespace

void Run_InstallRoomHooks()
{
    tq::uilayer::UILayerShellHooks ui;
    ui.guiVisibleRect = [](tq::uilayer::UIRect* out) { *out = UILayerGUIRect(); };
    ui.guiOffset = [](double* x, double* y) {
        *x = g_GUISettings.xOffset;
        *y = g_GUISettings.yOffset;
    };
    tq::uilayer::UILayer_SetShellHooks(ui);
    tq::uilayer::UILayer_InstallHooks();
    RoomShellHooks hooks;
    hooks.guiTransform = RoomGUITransform;
    hooks.applyDeferredChanges = Run_ApplyDeferredChanges;
    hooks.viewToWindowX = GUIToWindowX;
    hooks.viewToWindowY = GUIToWindowY;
    hooks.clearColour = [] { return Window_GetColour() | 0xFF000000u; };
    hooks.framesPerSecond = [] { return g_FrameTimer.GetFPS(); };
    Room_SetShellHooks(hooks);
    Layer_SetSpriteHooks({SpriteExists, DrawInstanceSprite, DrawSpritePart});
    GC_AddExtraRootSource(Room_AddGCRoots);
    Collision_SetTilemapHooks(Tilemap_CollisionHooks());
    Background_InstallHooks();
}
