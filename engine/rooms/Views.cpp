/*
 * Points cameras at view rectangles, gives the input the room's view ports and draws the
 * application surface and the GUI over the window. Views_Update updates the cameras of the visible
 * views, then hands their mappings and the port scale to the input. Camera_SetViewRect is the
 * common way to aim a camera; for plain 2D cameras it reuses transforms from a small cache. The
 * surface hooks save the current view, aim the default camera at the surface and restore the view
 * later; Views_InstallSurfaceHooks has to run before they take effect. The cache, scale and last
 * rectangle are shared in g_views.
 */
#include "rooms/Views.h"

#include "core/RValue_Compare.h"
#include "input/IO_ViewMapping.h"
#include "render/GR_Batch.h"
#include "render/GR_CullRect.h"
#include "render/GR_D3D.h"
#include "render/GR_Surface.h"
#include "render/Matrix4.h"
#include "render/RenderStateManager.h"
#include "render/Shader.h"
#include "render/StateManagerM.h"
#include "rooms/CCameraManager.h"
#include "rooms/CRoom.h"
#include "rooms/Room_Hooks.h"
#include "script/Variable_RunState.h"

#include <algorithm>
#include <cmath>

namespace {

// The camera here is storage only: its rectangle is the key, its transforms are the cached value,
// and it is never made current.
struct CacheEntry {
    CCamera camera;
    int64_t stamp = -1; // -1: free
};

struct ViewState {
    float portScaleX = 1;
    float portScaleY = 1;
    CacheEntry cache[VIEW_CACHE_SIZE];
    // Goes up by one at each fill and each reuse, so the smallest stamp marks the entry that has
    // gone unused longest.
    int64_t nextStamp = 0;
    float lastViewRect[5] = {}; // the rectangle last given to a camera: what a surface binding saves without one
};

ViewState g_views;

// Serves here as the far plane of the GUI pass's orthographic projection.
constexpr float kPerspectiveFar = 32000;
// The least width and height Room_ApplyWindowSize starts from when views are enabled.
constexpr int32_t kMinimumDrawingSize = 8;
// Backend states the application surface is drawn without: cull, z test, lighting, fog, blending, alpha test and
// stencil.
constexpr uint32_t kPlainCopyStates[] = {kRS_CullMode,       kRS_ZEnable,         kRS_Lighting,     kRS_FogEnable,
                                         kRS_AlphaBlendEnable, kRS_AlphaTestEnable, kRS_StencilEnable};

// A NaN is near nothing, itself included, so a rectangle with a NaN never matches a cached one.
bool Near(float a, float b)
{
    return std::fabs(double(a) - double(b)) <= g_MathEpsilon;
}

bool SameRectangle(const CCamera& c, float x, float y, float width, float height, float angle)
{
    // Angles are compared as plain numbers: 0 and 360 count as different rectangles and take two
    // entries.
    return Near(c.height, height) && Near(c.width, width) && Near(c.x, x) && Near(c.y, y) && Near(c.angle, angle);
}

// A free entry is taken at once; in a full cache the least recently used one goes. With the stamps
// 7, 3 and 9 it is the entry with 3.
CacheEntry* CacheSlotToFill()
{
    CacheEntry* oldest = &g_views.cache[0];
    for (CacheEntry& entry : g_views.cache) {
        if (entry.stamp == -1)
            return &entry;
        if (entry.stamp < oldest->stamp)
            oldest = &entry;
    }
    return oldest;
}

// A surface's own size; false without one.
bool SurfaceSize(int32_t id, int32_t* width, int32_t* height)
{
    const Surface* surface = GR_Surface_Get(id);
    if (!surface)
        return false;
    *width = surface->width;
    *height = surface->height;
    return true;
}

// The size of the target a frame draws into: the application surface, else the drawing size.
void DrawingTargetSize(int32_t* width, int32_t* height)
{
    // SurfaceSize leaves both outputs alone when it fails, so the drawing size fills them.
    if (!SurfaceSize(GR_Surface_AppSurfaceId(), width, height))
        GR_GetDrawingSize(width, height);
}

void SetMapping(int32_t index, const CView& view)
{
    IO_ViewMapping mapping;
    mapping.portX = view.xport;
    mapping.portY = view.yport;
    mapping.portWidth = view.wport;
    mapping.portHeight = view.hport;
    mapping.viewX = view.xview;
    mapping.viewY = view.yview;
    mapping.viewWidth = view.wview;
    mapping.viewHeight = view.hview;
    mapping.angle = view.angle;
    mapping.surface = view.surfaceId;
    mapping.camera = view.cameraId;
    Input_SetViewMapping(index, mapping);
}

// --- what a surface binding asks of the views

void SaveView(GR_SavedView* saved)
{
    CCamera* camera = g_CameraManager.GetCurrent();
    if (!camera) {
        std::copy(g_views.lastViewRect, g_views.lastViewRect + 5, saved->rect);
        // The matrices stay unset here; RestoreView reads them only when the saved id is not -1.
        saved->cameraId = -1;
        return;
    }
    // The view matrix is brought up to date before it is copied below, else an older one could be
    // saved.
    if (camera->IsViewFromPosition())
        camera->UpdateViewFromPosition();
    const float rect[5] = {camera->x, camera->y, camera->width, camera->height, camera->angle};
    std::copy(rect, rect + 5, saved->rect);
    saved->view = camera->viewMat;
    saved->projection = camera->projMat;
    saved->cameraId = camera->id;
}

void PointAtSurface(int32_t width, int32_t height)
{
    // The previous camera that the call returns can be ignored, since RestoreView works from the
    // id in the saved view.
    Camera_SetDefaultView(0, 0, float(width), float(height), 0);
}

void TakeMatrices(CCamera* camera, const GR_SavedView& saved)
{
    camera->SetViewMat(saved.view);
    camera->SetProjMat(saved.projection);
    camera->Apply();
}

// The saved camera current again with its saved matrices; a camera gone (or none saved) leaves the current camera
// pointed at the saved rectangle, taking the saved matrices when a camera was saved. The default camera is pointed
// at the rectangle too, so that the rectangle it keeps is the saved one.
void RestoreView(const GR_SavedView& saved)
{
    if (saved.cameraId >= 0) {
        // Looked up by id and not by a kept pointer, because the camera may have been destroyed
        // while the surface was bound.
        if (CCamera* camera = g_CameraManager.GetCamera(saved.cameraId)) {
            g_CameraManager.SetCurrent(camera->id);
            TakeMatrices(camera, saved);
            // The default camera goes on to Camera_SetViewRect below, as PointAtSurface has
            // overwritten its rectangle.
            if (camera->id != Camera_GetDefaultId())
                return;
        }
    }
    const float* r = saved.rect;
    CCamera* current = g_CameraManager.GetCurrent();
    if (!current) {
        // No camera to point: the renderer's own view of the rectangle, as a view without a camera draws.
        GR_SetPlainView(r[0], r[1], r[2], r[3], r[4]);
        return;
    }
    Camera_SetViewRect(r[0], r[1], r[2], r[3], r[4], current);
    // Has to follow Camera_SetViewRect, which replaces the camera's matrices with ones built from
    // the rectangle.
    if (saved.cameraId != -1)
        TakeMatrices(current, saved);
}

} // namespace

void Views_InstallSurfaceHooks()
{
    // The functions are matched by position: save, point, restore, GUI.
    GR_Surface_SetViewHooks({SaveView, PointAtSurface, RestoreView, GUI_ApplyMatrices});
}

void Views_Update()
{
    CRoom* room = Room_GetCurrent();
    if (!room)
        return;
    // With views off the mappings are cleared but the port scale keeps its last value.
    if (!room->m_viewsEnabled) {
        for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i)
            Input_ClearViewMapping(i);
        return;
    }
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        if (!room->m_views[i].visible)
            continue;
        // Code run by the camera's update that reads view_current sees this view's index. The
        // value is back at 0 before the next view is looked at.
        g_VariableRunState.viewCurrent = i;
        if (CCamera* camera = g_CameraManager.GetCamera(room->m_views[i].cameraId))
            camera->Update();
        g_VariableRunState.viewCurrent = 0;
    }
    float minX = 999999, minY = 999999, maxX = -999999, maxY = -999999;
    // Runs after all the camera updates, so the mappings take in what an update changed in a view.
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        const CView& view = room->m_views[i];
        // Cleared for hidden views too, so a view hidden since the last call leaves no mapping
        // behind.
        Input_ClearViewMapping(i);
        if (!view.visible)
            continue;
        SetMapping(i, view);
        maxX = std::max(maxX, float(view.xport + view.wport));
        maxY = std::max(maxY, float(view.yport + view.hport));
        minX = std::min(minX, float(view.xport));
        minY = std::min(minY, float(view.yport));
    }
    int32_t width = 0, height = 0;
    DrawingTargetSize(&width, &height);
    // The scale is the target's size over the span of all visible ports. Ports from 0 to 320 and
    // from 320 to 640 span 640, so a target 1280 wide gives 2.
    g_views.portScaleX = float(width) / (maxX - minX);
    g_views.portScaleY = float(height) / (maxY - minY);
    Input_SetPortScale(g_views.portScaleX, g_views.portScaleY);
}

float View_GetPortScaleX()
{
    return g_views.portScaleX;
}

float View_GetPortScaleY()
{
    return g_views.portScaleY;
}

void View_ResetPortScale()
{
    g_views.portScaleX = g_views.portScaleY = 1;
}

void Camera_SetViewRect(float x, float y, float width, float height, float angle, CCamera* camera)
{
    if (!camera)
        return;
    const float rect[5] = {x, y, width, height, angle};
    // Recorded before the paths part, so that SaveView has the latest rectangle even when no
    // camera is current.
    std::copy(rect, rect + 5, g_views.lastViewRect);
    // Such a camera bypasses the cache, which holds orthographic transforms only, and its own
    // rectangle fields are not written here.
    if (!camera->IsPlain2D()) {
        Matrix4 view, projection;
        Camera_BuildPerspective(x + width / 2, y + height / 2, width, height, angle, &view, &projection);
        camera->SetViewMat(view);
        camera->SetProjMat(projection);
        camera->Apply();
        // The camera's perspective stays with the renderer: only the rectangle is recorded.
        GR_RecordViewArea(x, y, width, height, angle);
        return;
    }
    for (CacheEntry& entry : g_views.cache) {
        if (entry.stamp != -1 && SameRectangle(entry.camera, x, y, width, height, angle)) {
            // The new stamp keeps an entry in use from being the next one replaced.
            entry.stamp = g_views.nextStamp++;
            camera->CopyTransforms(entry.camera);
            camera->Apply();
            return;
        }
    }
    camera->x = x;
    camera->y = y;
    camera->width = width;
    camera->height = height;
    camera->angle = angle;
    // Takes the centre, not the corner: a rectangle at (100, 50) of 320 by 180 gives (260, 140).
    camera->RebuildOrtho(x + width * 0.5f, y + height * 0.5f);
    camera->Apply();
    CacheEntry* entry = CacheSlotToFill();
    entry->stamp = g_views.nextStamp++;
    // CopyTransforms has to carry the rectangle along with the matrices, because SameRectangle
    // reads it from the entry. The copy is made after the rebuild, so the entry holds finished
    // transforms.
    entry->camera.CopyTransforms(*camera);
}

CCamera* Camera_SetDefaultView(float x, float y, float width, float height, float angle)
{
    // Read before SetCurrent below changes it; it is the return value, with which a caller can put
    // the old camera back.
    CCamera* previous = g_CameraManager.GetCurrent();
    CCamera* camera = g_CameraManager.GetCamera(Camera_GetDefaultId());
    if (!camera)
        camera = g_CameraManager.GetDefaultCamera();
    Camera_SetViewRect(x, y, width, height, angle, camera);
    g_CameraManager.SetCurrent(camera->id);
    return previous;
}

void Camera_ReleaseCached()
{
    for (CacheEntry& entry : g_views.cache)
        entry.stamp = -1;
}

int32_t Camera_CachedCount()
{
    return int32_t(std::count_if(std::begin(g_views.cache), std::end(g_views.cache),
                                 [](const CacheEntry& e) { return e.stamp != -1; }));
}

// Unlike a hit in Camera_SetViewRect this leaves the stamp alone, so asking does not change which
// entry is replaced next.
bool Camera_IsCached(float x, float y, float width, float height, float angle)
{
    return std::any_of(std::begin(g_views.cache), std::end(g_views.cache), [&](const CacheEntry& e) {
        return e.stamp != -1 && SameRectangle(e.camera, x, y, width, height, angle);
    });
}

void Room_ApplyWindowSize()
{
    CRoom* room = Room_GetCurrent();
    if (!room)
        return;
    int32_t width = room->m_width, height = room->m_height;
    if (room->m_viewsEnabled) {
        // The drawing reaches from (0, 0) to the farthest right and bottom port edges. Ports of 0
        // + 640 and 640 + 320 give a width of 960, which an 800 wide window then cuts to 800.
        width = height = kMinimumDrawingSize;
        for (const CView& view : room->m_views) {
            if (!view.visible)
                continue;
            width = std::max(width, view.xport + view.wport);
            height = std::max(height, view.yport + view.hport);
        }
    }
    width = std::min(width, GR_GetWindowWidth());
    height = std::min(height, GR_GetWindowHeight());
    int32_t currentWidth = 0, currentHeight = 0;
    GR_GetDrawingSize(&currentWidth, &currentHeight);
    // The display size is set only when it differs from the current drawing size.
    if (width != currentWidth || height != currentHeight)
        GR_SetDisplaySize(width, height);
}

namespace {

// The size of a surface the application surface's draw can draw: false without one or without its texture.
bool DrawableSize(int32_t surface, int32_t* width, int32_t* height)
{
    return SurfaceSize(surface, width, height) && GR_Surface_GetTexture(surface) >= 0;
}

struct DrawnRect {
    float left, top, width, height;
};

// The part of the window rectangle the application surface is drawn over: all of it, or with keepAspect the
// centred part of the surface's shape.
DrawnRect AspectRect(int32_t surfaceWidth, int32_t surfaceHeight, int32_t x, int32_t y, int32_t width, int32_t height,
                     bool keepAspect)
{
    float left = float(x), top = float(y), w = float(width), h = float(height);
    // The height test keeps the aspect from dividing by 0; a surface without height takes the
    // whole rectangle.
    if (keepAspect && surfaceHeight > 0) {
        float aspect = float(surfaceWidth) / float(surfaceHeight);
        if (h > w / aspect) {
            // Bars above and below: a 320 by 180 surface in 800 by 600 uses 450 of the height and
            // starts 75 down.
            float used = w / aspect;
            top += (h - used) / 2;
            h = used;
        } else if (w / aspect > h) {
            // Bars left and right: the same surface in 1000 by 450 uses 800 of the width and
            // starts 100 in.
            float used = h * aspect;
            left += (w - used) / 2;
            w = used;
        }
    }
    return {left, top, w, h};
}

} // namespace

void AppSurface_DrawToWindow(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height, bool keepAspect,
                             bool, bool resetStates)
{
    // Draws queued earlier must go out before the states and the shader change, or they would be
    // drawn with the plain ones.
    GR_Batch_Flush();
    int32_t surfaceWidth = 0, surfaceHeight = 0;
    if (!DrawableSize(surface, &surfaceWidth, &surfaceHeight))
        return;
    // Taken before Shader_Select(nullptr) below, so that it can be selected again at the end.
    Shader* previous = Shader_Selected();
    if (resetStates) {
        for (uint32_t kind : kPlainCopyStates)
            GR_D3D_SetRenderState(kind, 0);
        Shader_Select(nullptr);
        Shader_Apply();
    }
    const DrawnRect r = AspectRect(surfaceWidth, surfaceHeight, x, y, width, height, keepAspect);
    GR_Surface_DrawStretched(surface, r.left, r.top, r.width, r.height, 0xFFFFFF, 1.0f);
    // Sends the surface's quad out while the plain states and the null shader still hold; it has
    // to come before the restore.
    GR_Batch_Flush();
    if (resetStates) {
        RenderStateManager::Flush();
        Shader_Select(previous);
        Shader_Apply();
    }
}

bool AppSurface_FillsWindow(int32_t surface, int32_t width, int32_t height, bool keepAspect)
{
    int32_t surfaceWidth = 0, surfaceHeight = 0;
    if (!DrawableSize(surface, &surfaceWidth, &surfaceHeight))
        return false;
    const DrawnRect r = AspectRect(surfaceWidth, surfaceHeight, 0, 0, width, height, keepAspect);
    // Exact comparison works because AspectRect returns an uncut side unchanged. Any bar makes
    // this false, as does a world matrix other than identity.
    return r.left == 0 && r.top == 0 && r.width == float(width) && r.height == float(height) &&
           Matrix_IsIdentity(*GR_Matrix_Ptr(kMatrixWorld)) && GR_Surface_DrawsOverWholeTarget(width, height);
}

void GUI_ApplyMatrices()
{
    // The GUI pass draws over the whole window, whatever size the room's drawing has.
    const int32_t width = GR_GetWindowWidth(), height = GR_GetWindowHeight();
    GR_SetViewport(0, 0, width, height);
    Matrix4 projection, view;
    // The negative height turns the vertical axis over.
    Matrix_BuildOrtho(&projection, float(width), -float(height), 1, kPerspectiveFar);
    float sx = 1, sy = 1, ox = 0, oy = 0;
    Room_GUITransform(&view, &sx, &sy, &ox, &oy);
    GR_Matrix_SetAll(nullptr, &view, &projection);
    float w = float(width), h = float(height);
    // Undoes the GUI's scale and offset to get the visible area in GUI coordinates. With a width
    // of 800, sx 2 and ox -400 it runs from 0 to 400. Rounding outwards keeps partly visible edges
    // from being culled. The scales are divisors and must not be 0.
    GR_SetCullRectangle({std::floor((-w / 2 - ox) / sx), std::floor((-h / 2 - oy) / sy), std::ceil((w / 2 - ox) / sx),
                         std::ceil((h / 2 - oy) / sy)});
}

void Shader_SetById(int32_t shader)
{
    // An id of -1 leaves the current shader selected; it does not reset it.
    if (shader != -1)
        Shader_Set(shader);
}
