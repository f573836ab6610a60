// Surfaces: off-screen render targets that scripts create, draw into, read back, save and draw like images. Each
// is a colour texture page in one of the surface formats and, while the depth-buffer switch is on, a depth page;
// one table keyed by surface id (ids only grow; a freed id is not handed out again). The application surface is
// an ordinary record whose id is remembered apart.
//
// A target stack of 17 rows lets any code redirect drawing into a surface at stage 0 and later restore exactly
// what was bound: targets, viewport, the current camera with its view rectangle and matrices (or the last view
// rectangle when no camera was current) and the sprite-culling-off switch (the renderer's own 8-row render-target
// stack lies beneath it). The cameras lie above the renderer: the views install how a view is saved, pointed at a
// surface and restored (GR_SurfaceViewHooks). A camera destroyed while a row holds it is forgotten there (id -2),
// so a pop never reaches a freed camera. During the frame's GUI pass, popping the last row puts back the GUI
// pass's viewport and matrices.
//
// Formats: 6 rgba8unorm (the default), 9 r16float, 10 r32float, 11 rgba4unorm, 12 r8unorm, 13 rg8unorm,
// 14 rgba16float, 15 rgba32float; depth pages are format 8. Everything runs on the main thread.
#pragma once

#include "render/Matrix4.h"
#include "script/Code_Function.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t kSurfaceStackRows = 17;
constexpr int32_t kNoSurface = -1;
constexpr int32_t kAppSurfaceUnset = int32_t(0xFEEEDEAD);
constexpr int32_t kRefSurface = 0x8000004;

struct Surface {
    int32_t id;
    int32_t colourPage;
    int32_t depthPage; // -1 without
    int32_t width, height;
};

// --- Records
// id < 0: a new record under the next free id; id >= 0: that record filled again. The id, or -1.
int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id, uint32_t format);
void GR_Surface_Free(int32_t id, bool force);
// False after the in-use error, or when the record is gone.
bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height);
void GR_Surface_ReleaseAll();
bool GR_Surface_Exists(int32_t id);
// The surfaces that exist, the application surface among them.
int32_t GR_Surface_Count();
// The ids of the surfaces that exist, in id order.
std::vector<int32_t> GR_Surface_Ids();
const Surface* GR_Surface_Get(int32_t id);
int32_t GR_Surface_GetWidth(int32_t id);
int32_t GR_Surface_GetHeight(int32_t id);
int32_t GR_Surface_GetTexture(int32_t id);
int32_t GR_Surface_GetDepthTexture(int32_t id);
bool GR_Surface_HasDepth(int32_t id);
uint32_t GR_Surface_GetFormat(int32_t id);
const char* GR_Surface_FormatName(uint32_t format);
// The depth-buffer switch (on at start): new surfaces get depth pages while it is on.
void GR_Surface_SetDepthEnabled(bool on);
bool GR_Surface_DepthEnabled();

// --- The application surface
int32_t GR_Surface_AppSurfaceId();
void GR_Surface_SetAppSurfaceId(int32_t id);
// surface_resize of the application surface only records the size; the frame draw applies it.
bool GR_Surface_TakePendingResize(int32_t* width, int32_t* height);

// --- What a row keeps of the view, and what the views above the renderer install to save, point and restore it.
struct GR_SavedView {
    float rect[5];  // x, y, width, height, angle
    Matrix4 view;   // the camera's (set only with a camera)
    Matrix4 projection;
    int32_t cameraId; // -1: no camera was current; -2: that camera was destroyed since
};
struct GR_SurfaceViewHooks {
    // The current camera's view, or the view rectangle last given to a camera with id -1.
    void (*save)(GR_SavedView* saved) = nullptr;
    // The view pointed at a whole bound surface of that size.
    void (*pointAt)(int32_t width, int32_t height) = nullptr;
    // The saved view current again.
    void (*restore)(const GR_SavedView& saved) = nullptr;
    // The GUI pass's viewport and matrices.
    void (*applyGUIMatrices)() = nullptr;
};
// Unset hooks: the renderer's own view area is saved, pointed at the surface and restored.
void GR_Surface_SetViewHooks(const GR_SurfaceViewHooks& hooks);
// On while the frame's GUI events run.
void GR_Surface_SetGUIPass(bool on);
// Every row that saved that camera forgets it (camera id -2).
void GR_Surface_ForgetCamera(int32_t cameraId);

// --- Targets
bool GR_Surface_SetTarget(int32_t stage, int32_t id, int32_t depthId);
bool GR_Surface_ResetTarget();
int32_t GR_Surface_GetTarget();
int32_t GR_Surface_StackDepth();

// --- Pixels
// A zero-filled block of width x height 32-bit texels read from the surface (outside texels stay 0), or null
// for a missing surface or one not in format 6. Freed with MemoryManager::Free.
uint8_t* GR_Surface_Screenshot_Part(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);

// --- Drawing a surface's colour page (angles in degrees)
void GR_Surface_Draw(int32_t id, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                     float alpha);
// The surface's texels copied onto the colour target where the two are alike (one size and format, single-sampled,
// the target alone, viewport and scissor over the whole of it, every channel written), as a plain copy drawn one to
// one over it would give them; false, and nothing done, otherwise.
bool GR_Surface_CopyOntoTarget(int32_t id);
// The same texels drawn: queued with the draws before it, where a software rasteriser makes the device's copy on
// the calling thread once every queued draw is done. For a copy in the middle of a frame; the device's copy suits
// the frame's end, which waits for every draw anyway.
bool GR_Surface_DrawCopyOntoTarget(int32_t id);
// Whether GR_Surface_CopyOntoTarget and GR_Surface_DrawCopyOntoTarget would copy the surface as things stand.
bool GR_Surface_CopiesOntoTarget(int32_t id);
// Whether render target 0 is one texture of this size whose every pixel and channel a draw over its whole area
// writes, as the viewport, scissor and colour write mask stand.
bool GR_Surface_DrawsOverWholeTarget(int32_t width, int32_t height);
void GR_Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha);

// --- PNG files: the graphic assets install the writer. Names go through the file sandbox first (a refused name
// writes nothing); without a name the PNG goes into the byte buffer.
using GR_PngWriter = bool (*)(const char* name, const void* pixels, int32_t width, int32_t height, int32_t buffer);
void GR_SetPngWriter(GR_PngWriter writer);
bool GR_SavePNG(const char* name, int32_t buffer, const void* pixels, int32_t width, int32_t height);

// The handlers of the surface built-ins and the surface drawing built-ins, by name.
const BuiltinFunction* Surface_BuiltinRows(size_t* count);
