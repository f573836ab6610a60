// Views: what the frame's drawing does with the current room's eight views around the layers - the per-frame view
// update (camera following, the mouse's view mappings, the port scale), pointing a camera at a rectangle through a
// cache of 16 prebuilt cameras, the default view, the drawing size chosen at room start, the application surface
// drawn into the window (letterboxed when asked) and the GUI pass's matrices.
//
// The cache: an entry is free or stamped with the use that last took it; a rectangle equal (within the maths
// epsilon) to an entry's reuses its matrices, any other takes a free entry or the least recently stamped one.
// Only plain 2D cameras use it. Main thread only.
#pragma once

#include <cstdint>

class CCamera;

constexpr int32_t VIEW_CACHE_SIZE = 16;

// The surface target stack saves, points and restores views through the cameras (GR_SurfaceViewHooks): a binding
// saves the current camera with its matrices and points the default view at the surface; a pop makes the saved
// camera current again, and during the GUI pass the GUI matrices come back with the last pop.
void Views_InstallSurfaceHooks();

// The per-frame view work before the views draw: each visible view's camera updates (with the view as the current
// view meanwhile), the mouse's view mappings are set for visible views and cleared for the others (all of them
// without enabled views), and the port scale fits the visible ports' bounding box to the drawing target.
void Views_Update();

// The scale from port coordinates to the drawing target (1, 1 at load and at the start of each frame's drawing).
float View_GetPortScaleX();
float View_GetPortScaleY();
void View_ResetPortScale();

// Points the camera at the rectangle and applies it; nothing for a null camera.
void Camera_SetViewRect(float x, float y, float width, float height, float angle, CCamera* camera);
// The camera of the default camera id (else the default camera) pointed at the rectangle and made current; the
// camera that was current before.
CCamera* Camera_SetDefaultView(float x, float y, float width, float height, float angle);
// Forgets every cached rectangle.
void Camera_ReleaseCached();
// The entries in use now, and whether one holds the rectangle (the tests watch the cache through them).
int32_t Camera_CachedCount();
bool Camera_IsCached(float x, float y, float width, float height, float angle);

// Room start and saved-game load: 8 x 8 grown to the visible ports with views, else the room's size, both within
// the window; the display size changes when it differs.
void Room_ApplyWindowSize();

// Draws the application surface stretched into the window rectangle (letterboxed with keepAspect): with resetStates
// the backend's blend, alpha-test, depth and stencil states are off and the built-in shader draws, and the render
// state and shader are put back afterwards. Nothing when the surface has no texture.
void AppSurface_DrawToWindow(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height, bool keepAspect,
                             bool unused, bool resetStates);
// Whether AppSurface_DrawToWindow with resetStates, over the whole current target of this size from its corner,
// writes every pixel of it: the surface has a texture, fills the rectangle, and nothing moves or clips the draw.
bool AppSurface_FillsWindow(int32_t surface, int32_t width, int32_t height, bool keepAspect);
// The GUI pass's viewport (the drawing size), its orthographic projection of height -H, the GUI transform as view
// and the culling rectangle that covers the window in GUI coordinates.
void GUI_ApplyMatrices();
// shader_set for the index unless it is -1.
void Shader_SetById(int32_t shader);
