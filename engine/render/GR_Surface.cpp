/*
 * Keeps a table of off-screen surfaces, each a colour page with an optional depth page, and the
 * stack of render targets that scripts set and reset. The built-ins listed in kRows check their
 * arguments and call the GR_Surface functions, which look the id up in the table and hand its
 * pages to the texture, batch or D3D layer. Table, stack, current targets and view hooks live
 * together in g_surfaces. A target set on stage 0 needs a matching reset, while stages 1 to 3
 * change only the current targets and are undone by that same reset. A script's resize of the
 * application surface is only recorded here and waits until GR_Surface_TakePendingResize collects
 * it.
 */
#include "render/GR_Surface.h"

#include "core/Console.h"
#include "core/Debug_MessageQueueHook.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "data/Buffer_Manager.h"
#include "data/LoadSave.h"
#include "render/GPU_Builtins.h"
#include "render/GR_Batch.h"
#include "render/GR_CullRect.h"
#include "render/GR_D3D.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_DrawState.h"
#include "render/GR_Primitives.h"
#include "render/GR_TexturePage.h"
#include "render/GR_TexturedQuads.h"
#include "render/RenderStateManager.h"
#include "render/StateManagerM.h"
#include "script/Builtin_Args.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

bool GR_Surface_IsOnTargetStack(int32_t id);

// What one set on stage 0 saves and the matching reset puts back. A row describes the state before
// the set, so row 0 holds the targets, viewport and view that were in force when no surface was
// set.
struct SurfaceStackEntry {
    int32_t viewport[4];
    GR_SavedView view;
    bool spriteCullOff;
    int32_t targets[5]; // colour stages 0..3, then depth
};

struct SurfaceState {
    std::map<int32_t, Surface> table;
    // Where the search for a free id starts. It only moves forward, so a freed id is not handed
    // out again: after making 0, 1 and 2 and freeing 1, the next surface is 3.
    int32_t nextId = 0;
    int32_t appId = kAppSurfaceUnset;
    // The application surface's size, kept beside its record so that GR_Surface_GetWidth and
    // GR_Surface_GetHeight can answer for it even while the record is missing. Both are -1 until a
    // size has been tracked.
    int32_t appWidth = -1, appHeight = -1;
    // Set by surface_resize on the application surface and cleared by
    // GR_Surface_TakePendingResize. A second request before that overwrites the first, so the last
    // size wins.
    bool resizePending = false;
    int32_t pendingWidth = 0, pendingHeight = 0;
    bool depthEnabled = true;
    // The surface ids bound now, laid out as in SurfaceStackEntry; -1 marks a slot without a
    // surface. These are compared with new requests to decide whether the renderer has to be
    // touched.
    int32_t targets[5] = {-1, -1, -1, -1, -1};
    SurfaceStackEntry stack[kSurfaceStackRows] = {};
    // The number of rows in use, which is also the index the next PushRow writes to. PushRow does
    // not check it, so the caller must have compared it with kSurfaceStackRows first.
    int32_t depth = 0;
    bool inGUIPass = false;
    GR_SurfaceViewHooks viewHooks;
    GR_PngWriter pngWriter = nullptr;
};

SurfaceState g_surfaces;

constexpr int32_t kDepthSlot = 4;
constexpr float kDegreesToRadians = 0.017453292f;

// Indexed by format number. The null entries are numbers that GR_SurfaceFormat_IsValid refuses,
// and GR_Surface_FormatName turns them into "surface_unknown", so the two must be changed
// together.
const char* const kFormatNames[16] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "surface_rgba8unorm",
                                      nullptr, nullptr, "surface_r16float", "surface_r32float", "surface_rgba4unorm",
                                      "surface_r8unorm", "surface_rg8unorm", "surface_rgba16float",
                                      "surface_rgba32float"};

Surface* Find(int32_t id)
{
    auto found = g_surfaces.table.find(id);
    return found == g_surfaces.table.end() ? nullptr : &found->second;
}

// Gives null for page -1, which is how a surface without a depth page, or one whose pages are not
// made yet, passes through the callers without a special case.
GPUTexture* PageTexture(int32_t page)
{
    const GR_PageRecord* record = page >= 0 ? GR_Page_Record(page) : nullptr;
    return record ? record->texture : nullptr;
}

GPUTexture* ColourTexture(int32_t id)
{
    const Surface* surface = Find(id);
    return surface ? PageTexture(surface->colourPage) : nullptr;
}

// Has to be called wherever a record's size changes, as the getters read the application surface's
// size from here and not from its record. For other ids it does nothing.
void TrackAppSize(int32_t id, int32_t width, int32_t height)
{
    if (id == g_surfaces.appId) {
        g_surfaces.appWidth = width;
        g_surfaces.appHeight = height;
    }
}

// A failed page: the record is removed and deleted.
int32_t FailCreate(int32_t id)
{
    // The application surface is left with a size of 1 by 1 after a failure, while other surfaces
    // report -1 once their record is gone.
    TrackAppSize(id, 1, 1);
    g_surfaces.table.erase(id);
    return -1;
}

// A render target made since its last binding is cleared to transparent black, depth 1.0 and stencil 0.
void ClearIfNew(GPUTexture* colour, GPUTexture* depth)
{
    // The flag is dropped only after a clear was really issued. A texture whose view does not
    // exist yet keeps it, so the clear is done at a later binding instead of being lost.
    if (colour && (colour->flags & kTexNeedsClear) && colour->d3d && colour->d3d->targetView) {
        const float zero[4] = {0, 0, 0, 0};
        GR_D3D_Context->ClearRenderTargetView(colour->d3d->targetView, zero);
        colour->flags &= ~kTexNeedsClear;
    }
    if (depth && (depth->flags & kTexNeedsClear) && depth->d3d && depth->d3d->depthView) {
        GR_D3D_Context->ClearDepthStencilView(depth->d3d->depthView, kGfxClearDepth | kGfxClearStencil, 1.0f, 0);
        depth->flags &= ~kTexNeedsClear;
    }
}

// Makes the view cover the new target from its top-left corner at one unit per pixel. The hook
// takes over completely when it is installed; otherwise a plain, unrotated view is set.
void PointViewAt(int32_t width, int32_t height)
{
    if (g_surfaces.viewHooks.pointAt) {
        g_surfaces.viewHooks.pointAt(width, height);
        return;
    }
    GR_SetPlainView(0, 0, float(width), float(height), 0);
}

void SaveView(GR_SavedView* saved)
{
    if (g_surfaces.viewHooks.save) {
        g_surfaces.viewHooks.save(saved);
        return;
    }
    // The five values are stored in the order GR_SetPlainView takes them, so RestoreView can pass
    // them straight back. The camera id -1 records that no camera belongs to this view.
    std::copy(g_Display.viewArea, g_Display.viewArea + 5, saved->rect);
    saved->cameraId = -1;
}

void RestoreView(const GR_SavedView& saved)
{
    if (g_surfaces.viewHooks.restore) {
        g_surfaces.viewHooks.restore(saved);
        return;
    }
    const float* r = saved.rect;
    GR_SetPlainView(r[0], r[1], r[2], r[3], r[4]);
}

// Binds one of the colour stages 1 to 3. No row and no renderer level is pushed here, so the
// binding lasts until a reset copies the targets of the row below back over it.
bool SetTargetStage(int32_t stage, int32_t id, GPUTexture* colour, bool change)
{
    if (!change)
        return true;
    // Recorded at once, so that a later request for the same surface on this stage counts as no
    // change and the next reset sees that the targets differ from its row.
    g_surfaces.targets[stage] = id;
    const bool ok = SetRenderTarget(stage, colour, nullptr);
    ClearIfNew(colour, nullptr);
    return ok;
}

// The targets must still be the old ones at this point, so the callers change g_surfaces.targets,
// the viewport and the view only after this call.
void PushRow()
{
    SurfaceStackEntry& row = g_surfaces.stack[g_surfaces.depth++];
    std::copy(g_Display.viewport, g_Display.viewport + 4, row.viewport);
    SaveView(&row.view);
    row.spriteCullOff = GR_SpriteCullOff();
    std::copy(g_surfaces.targets, g_surfaces.targets + 5, row.targets);
}

// --- Built-in helpers

int32_t SurfaceArg(RValue* args, int n)
{
    return Arg_GetRefChecked(args, n, kRefSurface, nullptr, false, false);
}

// The surface argument of a drawing built-in; false after "Trying to use non-existing surface.".
bool ExistingSurface(RValue* args, int n, int32_t* id)
{
    *id = SurfaceArg(args, n);
    // The id is written before this check, so it is also set when the result is false; callers
    // must stop on false and not draw with it.
    if (GR_Surface_Exists(*id))
        return true;
    Runtime_Error("Trying to use non-existing surface.");
    return false;
}

void Number(RValue& result, double value)
{
    RValue_InitReal(&result, value);
}

void SurfaceRef(RValue& result, int32_t id)
{
    RValue_InitUnset(&result);
    result.kind = VALUE_REF;
    // The kind of reference goes in the upper 32 bits and the id in the lower. The cast to
    // unsigned stops a negative id from spreading its sign bits over the upper half.
    result.v64 = (int64_t(kRefSurface) << 32) | uint32_t(id);
}

float Radians(float degrees)
{
    return degrees * kDegreesToRadians;
}

} // namespace

// --- Records

int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id, uint32_t format)
{
    // A negative id asks for a new surface; any other id must already have a record, which is then
    // refilled. The old pages are overwritten without being unloaded, so such a caller has to
    // unload them first, as GR_Surface_Resize does.
    if (id < 0) {
        while (g_surfaces.table.count(g_surfaces.nextId))
            ++g_surfaces.nextId;
        id = g_surfaces.nextId++;
        // The record is entered with pages -1 and size 0 before any page exists, so the id is
        // taken from here on and FailCreate has an entry to remove.
        g_surfaces.table[id] = Surface{id, -1, -1, 0, 0};
    } else if (!Find(id)) {
        return -1;
    }
    const int32_t colour = GR_Page_CreateEmpty(width, height, true, format);
    if (colour < 0)
        return FailCreate(id);
    int32_t depth = -1;
    // The switch is read for each creation, so a surface made while depth is disabled has depth
    // page -1 for as long as it keeps these pages.
    if (g_surfaces.depthEnabled) {
        depth = GR_Page_CreateEmpty(width, height, false, kFormatDepth);
        if (depth < 0) {
            // The colour page is not in the record yet, so FailCreate would lose it; it has to be
            // unloaded here.
            GR_Page_Unload(colour);
            return FailCreate(id);
        }
        // Marks the new depth buffer so that ClearIfNew sets it to 1.0 when the surface is first
        // bound as a target.
        if (GPUTexture* texture = PageTexture(depth))
            texture->flags |= kTexNeedsClear;
    }
    Surface& surface = g_surfaces.table[id];
    surface = {id, colour, depth, width, height};
    TrackAppSize(id, width, height);
    return id;
}

void GR_Surface_Free(int32_t id, bool force)
{
    // The application surface survives an ordinary free without an error. Only a forced call, as
    // from GR_Surface_ReleaseAll, removes it.
    if (id == g_surfaces.appId && !force)
        return;
    if (!Find(id))
        return;
    // Queued draws may still use this surface's texture, so they are submitted before its pages
    // go.
    GR_Batch_Flush();
    Surface* surface = Find(id);
    // A surface among the current targets is first taken off by one reset, so that its pages are
    // not unloaded while they are bound at this level. Both the depth slot and the four colour
    // stages count.
    if (g_surfaces.targets[kDepthSlot] == id ||
        std::find(g_surfaces.targets, g_surfaces.targets + 4, id) != g_surfaces.targets + 4)
        GR_Surface_ResetTarget();
    GR_Page_Unload(surface->colourPage);
    GR_Page_Unload(surface->depthPage);
    g_surfaces.table.erase(id);
}

bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height)
{
    // Refused for the current targets and for every saved row, since the pages are replaced below
    // and a bound surface would keep pointing at the old ones.
    if (GR_Surface_IsOnTargetStack(id)) {
        Runtime_Error("Surface in use via surface_set_target(). It can not be resized until it has been removed from "
                      "the surface stack.");
        return false;
    }
    // Read before the unload, because the format is known only from the colour texture. If there
    // is none the result is 0 and the new page falls back to format 6.
    const uint32_t format = GR_Surface_GetFormat(id);
    GR_Batch_Flush();
    Surface* surface = Find(id);
    if (!surface)
        return false;
    GR_Page_Unload(surface->colourPage);
    GR_Page_Unload(surface->depthPage);
    *surface = {id, -1, -1, 0, 0};
    // Covers the time between the old pages and the new ones. When creation succeeds the real size
    // replaces it, and when it fails the record is erased and the id stops existing.
    TrackAppSize(id, 1, 1);
    return GR_Surface_Create(width, height, id, format ? format : 6) == id;
}

void GR_Surface_ReleaseAll()
{
    // Forced, because an ordinary free would leave the application surface in the table and this
    // loop would never end. Each pass erases the first entry.
    while (!g_surfaces.table.empty())
        GR_Surface_Free(g_surfaces.table.begin()->first, true);
    g_surfaces.appId = kAppSurfaceUnset;
}

bool GR_Surface_Exists(int32_t id)
{
    return Find(id) != nullptr;
}

int32_t GR_Surface_Count()
{
    return int32_t(g_surfaces.table.size());
}

// A copy in ascending id order, so a caller can free surfaces while walking the list.
std::vector<int32_t> GR_Surface_Ids()
{
    std::vector<int32_t> ids;
    ids.reserve(g_surfaces.table.size());
    for (const auto& [id, surface] : g_surfaces.table)
        ids.push_back(id);
    return ids;
}

// The pointer stays valid while other surfaces are added or removed, as map entries do not move,
// but it dies when this id is freed.
const Surface* GR_Surface_Get(int32_t id)
{
    return Find(id);
}

int32_t GR_Surface_GetWidth(int32_t id)
{
    // The tracked size is used without looking at the table, so after a failed creation the
    // application surface gives 1 here and not -1.
    if (id == g_surfaces.appId)
        return g_surfaces.appWidth;
    const Surface* surface = Find(id);
    return surface ? surface->width : -1;
}

int32_t GR_Surface_GetHeight(int32_t id)
{
    if (id == g_surfaces.appId)
        return g_surfaces.appHeight;
    const Surface* surface = Find(id);
    return surface ? surface->height : -1;
}

int32_t GR_Surface_GetTexture(int32_t id)
{
    const Surface* surface = Find(id);
    return surface ? surface->colourPage : -1;
}

int32_t GR_Surface_GetDepthTexture(int32_t id)
{
    const Surface* surface = Find(id);
    return surface ? surface->depthPage : -1;
}

bool GR_Surface_HasDepth(int32_t id)
{
    const Surface* surface = Find(id);
    return surface && surface->depthPage != -1;
}

// Gives 0 for a missing surface or texture. That is not a valid surface format, so callers can
// test for it, and surface_get_format passes it on to the script.
uint32_t GR_Surface_GetFormat(int32_t id)
{
    const GPUTexture* texture = ColourTexture(id);
    return texture ? texture->format : 0;
}

namespace {

bool GR_SurfaceFormat_IsValid(uint32_t format)
{
    return format == 6 || (format >= 9 && format <= 15);
}

} // namespace

const char* GR_Surface_FormatName(uint32_t format)
{
    return format < std::size(kFormatNames) && kFormatNames[format] ? kFormatNames[format] : "surface_unknown";
}

namespace {

// Looks through the current targets and the rows in use, depth slots included, so a surface lent
// only as a depth buffer counts as in use. Unused slots hold -1, so an id of -1 matches them.
bool GR_Surface_IsOnTargetStack(int32_t id)
{
    auto holds = [id](const int32_t* targets) { return std::find(targets, targets + 5, id) != targets + 5; };
    if (holds(g_surfaces.targets))
        return true;
    for (int32_t row = 0; row < g_surfaces.depth; ++row) {
        if (holds(g_surfaces.stack[row].targets))
            return true;
    }
    return false;
}

} // namespace

// Affects surfaces made from now on and leaves existing ones alone until they are resized: a
// resize rebuilds both pages, so it can add or drop the depth page according to this switch.
void GR_Surface_SetDepthEnabled(bool on)
{
    g_surfaces.depthEnabled = on;
}

bool GR_Surface_DepthEnabled()
{
    return g_surfaces.depthEnabled;
}

int32_t GR_Surface_AppSurfaceId()
{
    return g_surfaces.appId;
}

void GR_Surface_SetAppSurfaceId(int32_t id)
{
    g_surfaces.appId = id;
    // The surface is made before it is named the application surface, so its size is tracked from here.
    if (const Surface* surface = Find(id))
        TrackAppSize(id, surface->width, surface->height);
}

// Hands a recorded size over once. The outputs are left untouched when nothing is pending.
bool GR_Surface_TakePendingResize(int32_t* width, int32_t* height)
{
    if (!g_surfaces.resizePending)
        return false;
    *width = g_surfaces.pendingWidth;
    *height = g_surfaces.pendingHeight;
    g_surfaces.resizePending = false;
    return true;
}

// --- Targets

bool GR_Surface_SetTarget(int32_t stage, int32_t id, int32_t depthId)
{
    // The cast folds both bounds into one test: stage -1 becomes 4294967295 and fails just like
    // stage 4.
    if (uint32_t(stage) > 3) {
        g_DebugConsole.Output("surface_set_target failing as stage not valid %d %d\n", stage, g_surfaces.depth);
        return false;
    }
    // On stage 0, -1 means the surface's own depth buffer. Setting surface 7 alone therefore asks
    // for targets 7 and depth 7, and counts as a change if 7 was bound with the depth of surface
    // 9.
    if (stage == 0 && depthId == -1)
        depthId = id;
    const bool change =
        id != g_surfaces.targets[stage] || (stage == 0 && depthId != g_surfaces.targets[kDepthSlot]);
    if (change) {
        if (!GR_D3D_Device) {
            g_DebugConsole.Output("surface_set_target failing as graphics are not valid %d\n", g_surfaces.depth);
            return false;
        }
        // Draws queued so far belong to the old target and must reach it before another one is
        // bound.
        GR_Batch_Flush();
    }
    const Surface* surface = Find(id);
    if (!surface) {
        Runtime_Error("Trying to set a surface target that does not exist.");
        return false;
    }
    GPUTexture* depthTexture = nullptr;
    if (depthId != -1) {
        const Surface* depthSurface = Find(depthId);
        if (!depthSurface) {
            Runtime_Error("Trying to use a depth buffer of a surface target that does not exist.");
            return false;
        }
        // Null when that surface was made without a depth page, which is allowed; the colour
        // texture is then passed in its place when the target is set.
        depthTexture = PageTexture(depthSurface->depthPage);
    }
    GPUTexture* colour = PageTexture(surface->colourPage);
    if (!colour) {
        g_DebugConsole.Output("surface_set_target failing as texture is NULL\n");
        return false;
    }
    if (g_surfaces.depth >= kSurfaceStackRows) {
        Runtime_Error("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    if (stage != 0)
        return SetTargetStage(stage, id, colour, change);
    // Setting the same targets again still takes a row, so the script's resets stay paired with
    // its sets. The renderer, the viewport and the view are left alone.
    if (!change) {
        PushRow();
        return true;
    }
    // The renderer's own level is pushed before the row, so a refusal leaves the surface stack balanced.
    if (!GR_D3D_PushRenderTarget()) {
        Runtime_Error("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    PushRow();
    if (!SetRenderTarget(0, colour, depthTexture ? depthTexture : colour)) {
        g_DebugConsole.Output("surface_set_target failing as SetRenderTarget failed %d\n", g_surfaces.depth);
        return false;
    }
    GR_SetViewport(0, 0, surface->width, surface->height);
    PointViewAt(surface->width, surface->height);
    // Done after binding, and only on this path, so a surface set twice in a row is not cleared a
    // second time.
    ClearIfNew(colour, depthTexture);
    g_surfaces.targets[0] = id;
    g_surfaces.targets[kDepthSlot] = depthId;
    return true;
}

bool GR_Surface_ResetTarget()
{
    if (g_surfaces.depth == 0) {
        Runtime_Error("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    const SurfaceStackEntry& row = g_surfaces.stack[g_surfaces.depth - 1];
    // Tells whether this level altered anything. When the row equals the current targets the
    // renderer is not asked to restore, which mirrors a set that changed nothing and so pushed no
    // renderer level.
    const bool change = !std::equal(row.targets, row.targets + 5, g_surfaces.targets);
    if (change) {
        if (!GR_D3D_Device) {
            g_DebugConsole.Output("surface_reset_target failing as graphics not valid %d\n", g_surfaces.depth);
            return false;
        }
        // The draws meant for this surface have to land in it before the previous target returns.
        GR_Batch_Flush();
        // The row is not popped yet, so after a failure the stack and the recorded targets still
        // match and the reset can be called again.
        if (!RestoreRenderTarget()) {
            g_DebugConsole.Output("surface_reset_target failing as RestoreRenderTarget fails %d\n", g_surfaces.depth);
            return false;
        }
    }
    // The reference to the row stays usable after this, because the stack is a fixed array and
    // only the next PushRow writes over the slot.
    --g_surfaces.depth;
    std::copy(row.targets, row.targets + 5, g_surfaces.targets);
    GR_SetSpriteCullOff(row.spriteCullOff);
    // Back on the outermost level during the GUI pass, the GUI matrices are applied through the
    // hook in place of the saved viewport and view.
    if (g_surfaces.inGUIPass && g_surfaces.depth == 0) {
        if (g_surfaces.viewHooks.applyGUIMatrices)
            g_surfaces.viewHooks.applyGUIMatrices();
        return true;
    }
    // With the same targets on both sides the set did not touch viewport or view, so whatever was
    // changed in between is kept.
    if (!change)
        return true;
    GR_SetViewport(row.viewport[0], row.viewport[1], row.viewport[2], row.viewport[3]);
    RestoreView(row.view);
    return true;
}

void GR_Surface_SetViewHooks(const GR_SurfaceViewHooks& hooks)
{
    g_surfaces.viewHooks = hooks;
}

void GR_Surface_SetGUIPass(bool on)
{
    g_surfaces.inGUIPass = on;
}

// Called with the id of a camera that goes away, so that no saved row hands it to the restore hook
// later. The marker -2 differs from -1, which SaveView uses for a view that had no camera.
void GR_Surface_ForgetCamera(int32_t cameraId)
{
    if (cameraId < 0)
        return;
    for (int32_t row = 0; row < g_surfaces.depth; ++row) {
        if (g_surfaces.stack[row].view.cameraId == cameraId)
            g_surfaces.stack[row].view.cameraId = -2;
    }
}

int32_t GR_Surface_GetTarget()
{
    return g_surfaces.targets[0];
}

namespace {

int32_t GR_Surface_GetTargetDepth()
{
    return g_surfaces.targets[kDepthSlot];
}

int32_t GR_Surface_GetTargetExt(int32_t stage)
{
    return uint32_t(stage) <= 3 ? g_surfaces.targets[stage] : -1;
}

} // namespace

int32_t GR_Surface_StackDepth()
{
    return g_surfaces.depth;
}

// --- Pixels

uint8_t* GR_Surface_Screenshot_Part(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!GR_D3D_Device || width <= 0 || height <= 0)
        return nullptr;
    GR_Batch_Flush();
    GPUTexture* texture = ColourTexture(id);
    if (!texture)
        return nullptr;
    if (texture->format != kFormatRGBA8) {
        g_DebugConsole.Output("GR_Surface_Screenshot_Part - can't add surface with format %s, must be %s\n",
                              GR_Surface_FormatName(texture->format), "surface_rgba8unorm");
        return nullptr;
    }
    // Only reported; the read still goes ahead. The sums are made in 64 bits so that a large x
    // plus width cannot wrap round and pass the test.
    if (x < 0 || y < 0 || int64_t(x) + width > texture->width || int64_t(y) + height > texture->height)
        g_DebugConsole.Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y,
                              width, height);
    uint8_t* pixels = GR_D3D_ReadPixels(texture, x, y, width, height);
    // When the read gives nothing the caller still gets a block of width * height * 4 bytes, so 16
    // by 16 gives 1024. Either block belongs to the caller.
    if (!pixels)
        pixels = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(width) * height * 4, __FILE__, __LINE__, true));
    return pixels;
}

// --- Drawing

namespace {

void GR_Surface_DrawSimple(int32_t id, float x, float y)
{
    if (const Surface* surface = Find(id))
        GR_Texture_DrawSimple(surface->colourPage, x, y);
}

} // namespace

void GR_Surface_Draw(int32_t id, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                     float alpha)
{
    if (const Surface* surface = Find(id))
        GR_Texture_Draw(surface->colourPage, 0, 0, x, y, xScale, yScale, Radians(angle), colour, alpha);
}

namespace {

bool SingleTexture(const GPUTexture* t)
{
    return t && t->d3d && t->d3d->texture && !(t->d3d->flags & 0x2);
}

// Whether a draw or a copy into render target 0, alone and of that size, reaches every pixel and channel of it:
// a draw stops at the viewport, the scissor and the colour write mask.
bool WholeTargetReached(const GPUTexture* to, int32_t width, int32_t height)
{
    if (!GR_D3D_Device || !SingleTexture(to) || to->width != width || to->height != height)
        return false;
    // Further colour stages would also be written by a draw, so a single target is required.
    for (int32_t slot = 1; slot < 4; ++slot) {
        if (GR_D3D_GetRenderTarget(slot))
            return false;
    }
    const int32_t whole[4] = {0, 0, to->width, to->height};
    if (std::memcmp(g_Display.backendViewport, whole, sizeof whole) != 0 ||
        std::memcmp(g_Display.backendScissor, whole, sizeof whole) != 0)
        return false;
    // Queued draws are submitted before a caller writes over the target, because a direct copy
    // bypasses the batch and would otherwise end up beneath them. A true result therefore always
    // comes after a flush.
    GR_Batch_Flush();
    return (GR_D3D_GetBackendValues().colourWriteMask & 15) == 15;
}

} // namespace

// Whether putting this surface onto the target amounts to a plain copy: same format and size,
// different textures, nothing clipped or masked. The first test also guards the reads of the
// source texture that follow.
bool GR_Surface_CopiesOntoTarget(int32_t id)
{
    const GPUTexture* from = ColourTexture(id);
    const GPUTexture* to = GR_D3D_GetRenderTarget(0);
    return SingleTexture(from) && to && from != to && from->format == to->format &&
           WholeTargetReached(to, from->width, from->height);
}

bool GR_Surface_DrawsOverWholeTarget(int32_t width, int32_t height)
{
    return WholeTargetReached(GR_D3D_GetRenderTarget(0), width, height);
}

// The check must come first in the expression, as it proves that both textures and their D3D data
// exist before they are dereferenced. False means nothing was copied, and the caller has to draw
// in the usual way.
bool GR_Surface_CopyOntoTarget(int32_t id)
{
    return GR_Surface_CopiesOntoTarget(id) &&
           GR_D3D_Context->CopyColours(GR_D3D_GetRenderTarget(0)->d3d->texture, ColourTexture(id)->d3d->texture) ==
               kGfxOk;
}

bool GR_Surface_DrawCopyOntoTarget(int32_t id)
{
    return GR_Surface_CopiesOntoTarget(id) && GR_Batch_DrawCopy(ColourTexture(id));
}

void GR_Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha)
{
    const Surface* surface = Find(id);
    // A surface whose pages are not made has size 0, so this also guards the divisions below.
    // Negative sizes draw nothing and do not mirror the image.
    if (!surface || width <= 0 || height <= 0 || surface->width <= 0 || surface->height <= 0)
        return;
    // The wanted size becomes a scale: a surface 320 wide drawn at width 640 gets an x scale of 2.
    GR_Texture_Draw(surface->colourPage, 0, 0, x, y, width / float(surface->width), height / float(surface->height), 0,
                    colour, alpha);
}

namespace {

void GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, const uint32_t colours[4], float alpha)
{
    if (const Surface* surface = Find(id))
        GR_Texture_DrawGeneral(surface->colourPage, left, top, width, height, x, y, xScale, yScale, Radians(angle),
                               colours, alpha);
}

bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xScale,
                         float yScale, uint32_t colour, float alpha)
{
    const Surface* surface = Find(id);
    if (!surface) {
        Runtime_Error("Trying to use non-existing surface.");
        return false;
    }
    return GR_Texture_DrawPart(surface->colourPage, left, top, width, height, x, y, xScale, yScale, colour, alpha);
}

// A missing surface raises "Trying to use non-existing surface." and gives false.
void GR_Surface_DrawTiled(int32_t id, float x, float y, float xScale, float yScale, bool across, bool down, float left,
                          float top, float width, float height, uint32_t colour, float alpha)
{
    if (const Surface* surface = Find(id))
        GR_Texture_DrawTiled(surface->colourPage, 0, 0, x, y, xScale, yScale, across, down,
                             {left, top, width, height}, colour, alpha);
}

} // namespace

// --- PNG

void GR_SetPngWriter(GR_PngWriter writer)
{
    g_surfaces.pngWriter = writer;
}

bool GR_SavePNG(const char* name, int32_t buffer, const void* pixels, int32_t width, int32_t height)
{
    if (name) {
        char path[4096];
        if (LoadSave_SavePath(path, sizeof path, name) != 0)
            return false;
    }
    // Without a writer installed through GR_SetPngWriter the save gives false. A null name leaves
    // the buffer as the destination.
    return g_surfaces.pngWriter && g_surfaces.pngWriter(name, pixels, width, height, buffer);
}

// --- Built-ins

namespace {

void F_SurfaceCreate(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Number(result, 0);
    const int32_t width = ZZGI32(args, 0), height = ZZGI32(args, 1);
    if (width <= 0 || height <= 0) {
        Runtime_Error("Can't create a surface with either a width or height with a value less than or equal to zero");
        return;
    }
    // The format is optional, which is why this built-in is registered without a fixed argument
    // count. It is checked against the surface formats first and against the device second, each
    // with its own error.
    const int32_t format = argc > 2 ? ZZGI32(args, 2) : 6;
    if (!GR_SurfaceFormat_IsValid(uint32_t(format))) {
        Runtime_Error("Surface can't be created with format %d\n", format);
        return;
    }
    if (!GR_D3D_FormatSupport(uint32_t(format))) {
        Runtime_Error("Platform doesn't support surface created with format %d\n", format);
        return;
    }
    const int32_t id = GR_Surface_Create(width, height, -1, uint32_t(format));
    SurfaceRef(result, id);
    Debug_QueueMessage(4, "Create %ix%i surface (id %i)", width, height, id);
}

void F_SurfaceCreateExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, -1);
    Runtime_Error("surface_create_ext() not supported");
}

void F_SurfaceFormatIsSupported(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const uint32_t format = uint32_t(ZZGI32(args, 0));
    Number(result, GR_SurfaceFormat_IsValid(format) && GR_D3D_FormatSupport(format) ? 1 : 0);
}

void F_SurfaceExists(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t id = Arg_GetRefChecked(args, 0, kRefSurface, nullptr, false, true);
    Number(result, GR_Surface_Exists(id) ? 1 : 0);
}

void F_SurfaceFree(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (args[0].Kind() == VALUE_UNDEFINED)
        return;
    const int32_t id = SurfaceArg(args, 0);
    // An empty target slot holds -1, so without this return an id of -1 would be reported as a
    // surface in use.
    if (id < 0)
        return;
    if (GR_Surface_IsOnTargetStack(id)) {
        Runtime_Error("Surface in use via surface_set_target(). It can not be freed until it has been removed from the "
                      "surface stack.");
        return;
    }
    GR_Surface_Free(id, false);
    Debug_QueueMessage(4, "Free surface (id %i)", id);
}

void F_SurfaceResize(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t id = SurfaceArg(args, 0), width = ZZGI32(args, 1), height = ZZGI32(args, 2);
    if (width < 1 || width > 8192 || height < 1 || height > 8192) {
        Runtime_Error("Invalid surface dimensions");
        return;
    }
    // The application surface is not rebuilt in the middle of a script. The request counts as
    // successful at once, and the size getters go on giving the old size until the resize is
    // carried out.
    if (id == g_surfaces.appId) {
        g_surfaces.pendingWidth = width;
        g_surfaces.pendingHeight = height;
        g_surfaces.resizePending = true;
        Number(result, 1);
        return;
    }
    if (!GR_Surface_Exists(id)) {
        Runtime_Error("Surface does not exist");
        return;
    }
    if (GR_Surface_Resize(id, width, height)) {
        Number(result, 1);
        Debug_QueueMessage(4, "Resize surface to %ix%i (id %i)", width, height, id);
    }
}

// The getter is a template argument so that each row of kRows gets its own function with the
// built-in signature. A missing surface raises no error here; the script gets the getter's own
// value for it, such as -1 for a width.
template <int32_t (*Getter)(int32_t)>
void F_SurfaceNumber(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Number(result, Getter(SurfaceArg(args, 0)));
}

// Brings the unsigned format getter to the signature the template above expects.
int32_t FormatOf(int32_t id)
{
    return int32_t(GR_Surface_GetFormat(id));
}

template <int32_t (*Getter)(int32_t)>
void F_SurfaceTexture(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    RValue_InitInt64(&result, Getter(SurfaceArg(args, 0)));
}

void F_SurfaceHasDepth(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t id = SurfaceArg(args, 0);
    if (!GR_Surface_Exists(id)) {
        Runtime_Error("surface_has_depth() - surface does not exist!");
        return;
    }
    RValue_InitBool(&result, GR_Surface_HasDepth(id) ? 1 : 0);
}

void F_SurfaceDepthDisable(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    g_surfaces.depthEnabled = !ZZGB(args, 0);
}

void F_SurfaceGetDepthDisable(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, g_surfaces.depthEnabled ? 0 : 1);
}

void F_SurfaceSetTarget(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    const int32_t id = SurfaceArg(args, 0);
    // Without a second argument the surface lends its own depth buffer.
    const int32_t depth = argc > 1 ? SurfaceArg(args, 1) : id;
    Number(result, GR_Surface_SetTarget(0, id, depth) ? 1 : 0);
}

void F_SurfaceSetTargetExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t stage = ZZGI32(args, 0);
    Number(result, GR_Surface_SetTarget(stage, SurfaceArg(args, 1), -1) ? 1 : 0);
}

void F_SurfaceResetTarget(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, GR_Surface_ResetTarget() ? 1 : 0);
}

void F_SurfaceGetTarget(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, GR_Surface_GetTarget());
}

void F_SurfaceGetTargetDepth(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, GR_Surface_GetTargetDepth());
}

void F_SurfaceGetTargetExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Number(result, GR_Surface_GetTargetExt(ZZGI32(args, 0)));
}

// Shared by both pixel built-ins. The result is set to 0 first, so a failed read leaves a plain
// number.
void GetPixelExt(RValue& result, RValue* args)
{
    Number(result, 0);
    int32_t id;
    if (!ExistingSurface(args, 0, &id))
        return;
    GPUTexture* texture = ColourTexture(id);
    uint8_t* texel = texture ? GR_D3D_ReadPixels(texture, ZZGI32(args, 1), ZZGI32(args, 2), 1, 1) : nullptr;
    if (!texel)
        return;
    if (GR_PixelToValue(&result, texel, texture->format) < 0)
        Runtime_Error("F_SurfaceGetPixelExt trying to get pixel from surface with unsupported format %s",
                      GR_Surface_FormatName(texture->format));
    MemoryManager::Free(texel);
}

void F_SurfaceGetPixelExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    GetPixelExt(result, args);
}

void F_SurfaceGetPixel(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    GetPixelExt(result, args);
    // Drops the alpha that the extended version keeps. A colour word of 0xFF0000FF becomes 255,
    // and a four-channel array is cut to its first three entries. The same mask also limits plain
    // numbers to 24 bits.
    if (result.Kind() == VALUE_NUMBER)
        result.val = double(uint32_t(result.val) & 0xFFFFFF);
    else if (result.Kind() == VALUE_ARRAY && result.arr && result.arr->length > 3)
        Array_SetLength(result.arr, 3);
}

// surface_save and surface_save_part: a file name, or a byte buffer of the buffer table.
void Save(RValue* args, bool part, const char* builtin)
{
    const char* name = nullptr;
    int32_t buffer = -1;
    // The kind of the second argument picks the destination: with a string the buffer stays -1,
    // otherwise the name stays null.
    if (args[1].Kind() == VALUE_STRING)
        name = ZZGS(args, 1);
    else
        buffer = Arg_GetRef(args, 1, REFTYPE_BUFFER, Buffer_Capacity(), nullptr, false, false);
    int32_t id;
    if (!ExistingSurface(args, 0, &id))
        return;
    const uint32_t format = GR_Surface_GetFormat(id);
    if (format != kFormatRGBA8) {
        Runtime_Error("%s: surface format is %s but must be %s", builtin, GR_Surface_FormatName(format),
                      "surface_rgba8unorm");
        return;
    }
    // The part version takes its rectangle from arguments 2 to 5; the plain one covers the whole
    // surface.
    const int32_t x = part ? ZZGI32(args, 2) : 0, y = part ? ZZGI32(args, 3) : 0;
    const int32_t width = part ? ZZGI32(args, 4) : GR_Surface_GetWidth(id);
    const int32_t height = part ? ZZGI32(args, 5) : GR_Surface_GetHeight(id);
    GPUTexture* texture = ColourTexture(id);
    uint8_t* pixels = texture ? GR_D3D_ReadPixels(texture, x, y, width, height) : nullptr;
    if (!pixels)
        return;
    GR_SavePNG(name, buffer, pixels, width, height);
    MemoryManager::Free(pixels);
}

void F_SurfaceSave(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Save(args, false, "F_SurfaceSave");
}

void F_SurfaceSavePart(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Save(args, true, "F_SurfaceSavePart");
}

void Copy(RValue* args, bool part)
{
    int32_t destination, source;
    // The destination is argument 0 and the source argument 3. Both are checked before the target
    // is set, so an early return leaves no row on the stack.
    if (!ExistingSurface(args, 0, &destination) || !ExistingSurface(args, 3, &source))
        return;
    const int32_t x = ZZGI32(args, 1), y = ZZGI32(args, 2);
    const int32_t sx = part ? ZZGI32(args, 4) : 0, sy = part ? ZZGI32(args, 5) : 0;
    const int32_t width = part ? ZZGI32(args, 6) : GR_Surface_GetWidth(source);
    const int32_t height = part ? ZZGI32(args, 7) : GR_Surface_GetHeight(source);
    if (!GR_Surface_SetTarget(0, destination, -1))
        return;
    // Blending and depth testing are switched off so that the source pixels replace those of the
    // destination, alpha included, instead of being mixed with them or rejected.
    RenderStateManager::PushStates();
    RenderStateManager::SetRenderState(kRS_AlphaBlendEnable, 0);
    RenderStateManager::SetRenderState(kRS_ZEnable, 0);
    GR_D3D_CopyRegion(ColourTexture(source), sx, sy, width, height, x, y);
    // Anything still in the batch has to go out while these states and this target are in force,
    // so the flush comes before both are put back.
    GR_Batch_Flush();
    RenderStateManager::PopStates(false);
    GR_Surface_ResetTarget();
}

void F_SurfaceCopy(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Copy(args, false);
}

void F_SurfaceCopyPart(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Copy(args, true);
}

// --- Drawing built-ins

float F(RValue* args, int n)
{
    return ZZGF(args, n);
}

uint32_t C(RValue* args, int n)
{
    return uint32_t(ZZGI32(args, n));
}

void F_DrawSurface(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* a)
{
    int32_t id;
    if (ExistingSurface(a, 0, &id))
        GR_Surface_DrawSimple(id, F(a, 1), F(a, 2));
}

void F_DrawSurfaceExt(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* a)
{
    int32_t id;
    if (ExistingSurface(a, 0, &id))
        GR_Surface_Draw(id, F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), C(a, 6), F(a, 7));
}

void F_DrawSurfaceStretched(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* a)
{
    int32_t id;
    if (ExistingSurface(a, 0, &id))
        GR_Surface_DrawStretched(id, F(a, 1), F(a, 2), F(a, 3), F(a, 4), 0xFFFFFF, GR_Draw_GetAlpha());
}

void F_DrawSurfaceStretchedExt(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* a)
{
    int32_t id;
    if (ExistingSurface(a, 0, &id))
        GR_Surface_DrawStretched(id, F(a, 1), F(a, 2), F(a, 3), F(a, 4), C(a, 5), F(a, 6));
}

void F_DrawSurfacePart(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* a)
{
    int32_t id;
    if (ExistingSurface(a, 0, &id))
        GR_Surface_DrawPart(id, F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), 1, 1, 0xFFFFFF,
                            GR_Draw_GetAlpha());
}

void F_DrawSurfacePartExt(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* a)
{
    int32_t id;
    if (ExistingSurface(a, 0, &id))
        GR_Surface_DrawPart(id, F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7), F(a, 8), C(a, 9),
                            F(a, 10));
}

void F_DrawSurfaceGeneral(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* a)
{
    int32_t id;
    if (!ExistingSurface(a, 0, &id))
        return;
    // One colour for each corner, from arguments 10 to 13, with the alpha for all four in argument
    // 14.
    const uint32_t colours[4] = {C(a, 10), C(a, 11), C(a, 12), C(a, 13)};
    GR_Surface_DrawGeneral(id, F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7), F(a, 8), F(a, 9),
                           colours, F(a, 14));
}

void Tiled(RValue* a, float xScale, float yScale, uint32_t colour, float alpha)
{
    int32_t roomWidth, roomHeight;
    // Without a current room there is no area to fill, so nothing is drawn and the surface
    // argument is not even checked.
    if (!GR_CurrentRoomSize(&roomWidth, &roomHeight))
        return;
    int32_t id;
    if (ExistingSurface(a, 0, &id))
        GR_Surface_DrawTiled(id, F(a, 1), F(a, 2), xScale, yScale, true, true, 0, 0, float(roomWidth),
                             float(roomHeight), colour, alpha);
}

void F_DrawSurfaceTiled(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* a)
{
    Tiled(a, 1, 1, 0xFFFFFF, GR_Draw_GetAlpha());
}

void F_DrawSurfaceTiledExt(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* a)
{
    Tiled(a, F(a, 3), F(a, 4), C(a, 5), F(a, 6));
}

// Script name, function and argument count. A count of -1 marks the functions that read argc
// themselves because they take an optional argument; the others index their arguments without
// checking, so the count must cover the highest index used.
const BuiltinFunction kRows[] = {
    {"surface_create", F_SurfaceCreate, -1},
    {"surface_create_ext", F_SurfaceCreateExt, 3},
    {"surface_format_is_supported", F_SurfaceFormatIsSupported, 1},
    {"surface_get_format", F_SurfaceNumber<FormatOf>, 1},
    {"surface_resize", F_SurfaceResize, 3},
    {"surface_free", F_SurfaceFree, 1},
    {"surface_exists", F_SurfaceExists, 1},
    {"surface_get_width", F_SurfaceNumber<GR_Surface_GetWidth>, 1},
    {"surface_get_height", F_SurfaceNumber<GR_Surface_GetHeight>, 1},
    {"surface_get_texture", F_SurfaceTexture<GR_Surface_GetTexture>, 1},
    {"surface_get_texture_depth", F_SurfaceTexture<GR_Surface_GetDepthTexture>, 1},
    {"surface_get_target", F_SurfaceGetTarget, 0},
    {"surface_get_target_depth", F_SurfaceGetTargetDepth, 0},
    {"surface_set_target", F_SurfaceSetTarget, -1},
    {"surface_get_target_ext", F_SurfaceGetTargetExt, 1},
    {"surface_set_target_ext", F_SurfaceSetTargetExt, 2},
    {"surface_reset_target", F_SurfaceResetTarget, 0},
    {"surface_depth_disable", F_SurfaceDepthDisable, 1},
    {"surface_get_depth_disable", F_SurfaceGetDepthDisable, 0},
    {"surface_has_depth", F_SurfaceHasDepth, 1},
    {"draw_surface", F_DrawSurface, 3},
    {"draw_surface_ext", F_DrawSurfaceExt, 8},
    {"draw_surface_stretched", F_DrawSurfaceStretched, 5},
    {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7},
    {"draw_surface_part", F_DrawSurfacePart, 7},
    {"draw_surface_part_ext", F_DrawSurfacePartExt, 11},
    {"draw_surface_general", F_DrawSurfaceGeneral, 15},
    {"draw_surface_tiled", F_DrawSurfaceTiled, 3},
    {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7},
    {"surface_save", F_SurfaceSave, 2},
    {"surface_save_part", F_SurfaceSavePart, 6},
    {"surface_getpixel", F_SurfaceGetPixel, 3},
    {"surface_getpixel_ext", F_SurfaceGetPixelExt, 3},
    {"surface_copy", F_SurfaceCopy, 4},
    {"surface_copy_part", F_SurfaceCopyPart, 8},
};

} // namespace

// The table is constant and lives as long as the program, so the caller may keep the pointer and
// must not free it.
const BuiltinFunction* Surface_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
