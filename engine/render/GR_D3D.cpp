/*
 * Owns the graphics device and drives a frame through it: creation and teardown, scene begin and
 * end, clears, viewports, and bringing the finished frame to the swap chain. Start_Frame makes the
 * frame texture the target, drawing collects in the batch, and End_Frame flushes it, then copies
 * or shows the frame and presents. The device pointers are null whenever there is no device, and
 * the entry points that need one test them first. State that affects drawing is changed only after
 * the batch is flushed, or queued vertices would be drawn with the new state. Teardown runs in the
 * reverse sense of creation, with whatever was made on the device released before the device
 * itself.
 */
#include "render/GR_D3D.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "render/FramePacing.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_Surface.h"
#include "render/Matrix4.h"
#include "render/RenderStateManager.h"
#include "render/Shader.h"
#include "render/ShaderM.h"
#include "render/SharedRunnerBlock.h"
#include "render/StateManagerM.h"
#include "render/SwapChain.h"
#include "render/VertexBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

void GR_FrameToSwapChain();

} // namespace

GR_Display g_Display;
GfxDevice* GR_D3D_Device = nullptr;
GfxContext* GR_D3D_Context = nullptr;
// The desktop size GR_GetMonitorRect falls back on when the swap chain cannot name its output.
int32_t g_ActualDisplayWidth = 640;
int32_t g_ActualDisplayHeight = 480;

namespace {

// The unique_ptr here is the owner; GR_D3D_Device and GR_D3D_Context are plain pointers into it
// and must be cleared before it is reset.
struct DeviceState {
    std::unique_ptr<GfxDevice> device;
    GR_DeviceFactory factory = nullptr;
    std::string createError; // why the last device creation failed
    GR_ShellHooks shell;
    GR_OverlayHooks overlay;
    GR_TexturePageHooks pages;
    uint32_t epoch = 0; // device objects released so far
};

// Never destroyed: an exit handler that destroyed the device would talk to a display that may be gone.
DeviceState& g_device = *new DeviceState;

GfxResult CreateGfxDevice(SDL_Window* window, std::unique_ptr<GfxDevice>* device, std::string* error)
{
    GfxDeviceConfig config;
    config.window = window;
    return Gfx_CreateDevice(config, device, error);
}

// Leaves GR_D3D_Device set on success and the owner empty on failure, so callers test the pointer
// afterwards. Clearing deviceLostReported lets a loss of the new device be reported again.
void GR_D3D_CreateDevice()
{
    g_Display.deviceLostReported = false;
    g_device.createError.clear();
    GR_DeviceFactory factory = g_device.factory ? g_device.factory : CreateGfxDevice;
    GfxResult result = factory(g_Display.window, &g_device.device, &g_device.createError);
    if (result < 0 || !g_device.device) {
        // A factory that reports success but hands back no device counts as kGfxFail. The message
        // takes its text from createError, since there is no device to ask for its last error.
        GR_D3D_CheckHResult(result < 0 ? result : kGfxFail, "", __FILE__, __LINE__);
        g_device.device.reset();
        return;
    }
    GR_D3D_Device = g_device.device.get();
    GR_D3D_Context = &GR_D3D_Device->ImmediateContext();
    g_Display.featureLevel = GR_D3D_Device->FeatureLevel();
    GR_D3D_ReportLargestTexture();
    g_DebugConsole.Output(GR_D3D_Device->DriverType() == GfxDriverType::Warp ? "DirectX11: Using warp device\n"
                                                                            : "DirectX11: Using hardware device\n");
}

void ReleaseDevice()
{
    GR_D3D_Context = nullptr;
    GR_D3D_Device = nullptr;
    g_device.device.reset();
    GR_D3D_ReportLargestTexture();
}

// The view is released through the device, so this has to run while the device still exists. A
// second call finds empty handles and does no harm, which TearDownDevice relies on.
void ReleaseSwapChain()
{
    if (GR_D3D_Device && g_Display.backBufferView)
        GR_D3D_Device->Release(g_Display.backBufferView);
    g_Display.backBufferView = {};
    g_Display.backBuffer = {};
    g_Display.swapChain.reset();
    g_Display.swapChainMonitor.clear();
    g_Display.legacyApi = false;
    g_Display.recordedVSync = false;
    g_Display.recordedScreenFlags = 0;
}

void UnbindTargets()
{
    if (GR_D3D_Context)
        GR_D3D_Context->SetRenderTargets(0, nullptr, {});
}

// Everything made on the device, released before the device goes.
void ReleaseDeviceObjects()
{
    ++g_device.epoch;
    VertexBuffer_ReleaseAllGPU();
    ShaderM_ReleaseAll();
    GR_D3D_FreeBuiltinTextures();
    GR_Batch_Release();
    GR_Texture_ReleaseAll(true);
    GR_D3D_ReleaseStateObjects();
}

// The targets unbound, the swap chain and what was made on the device released, then the device itself.
void TearDownDevice()
{
    if (GR_D3D_Device) {
        UnbindTargets();
        ReleaseSwapChain();
        // With the targets unbound and the swap chain gone, the context is flushed before the
        // objects its commands may use are released.
        GR_D3D_Context->Flush();
        ReleaseDeviceObjects();
    }
    // Covers the case without a device, where the block above was skipped but the swap chain
    // fields may still hold old values.
    ReleaseSwapChain();
    ReleaseDevice();
    g_Display.deviceReady = false;
}

void MakeDeviceObjects()
{
    GR_D3D_CreateBuiltinTextures();
    ShaderM_RecreateAll();
    GR_D3D_MarkAllDirty();
}

// Each sample count is a power of two and serves as its own bit in the mask. The second loop takes
// away what the depth format cannot do: colour support for 2, 4 and 8 gives 14, and depth support
// for only 2 and 4 leaves 6.
void ComputeMultisampleSupport()
{
    g_Display.multisampleSupport = 0;
    for (uint32_t samples : {2u, 4u, 8u, 16u}) {
        if (GR_D3D_Device->CheckMultisampleQualityLevels(GfxFormat::R8G8B8A8_UNORM, samples) != 0)
            g_Display.multisampleSupport |= samples;
    }
    for (uint32_t samples : {2u, 4u, 8u, 16u}) {
        if (GR_D3D_Device->CheckMultisampleQualityLevels(GfxFormat::D24_UNORM_S8_UINT, samples) == 0)
            g_Display.multisampleSupport &= ~samples;
    }
}

bool GR_D3D_InitDisplay(SDL_Window* window, int32_t width, int32_t height, uint32_t screenFlags)
{
    SharedRunnerBlock& block = g_SharedRunnerBlock;
    // The first start follows the flags; later ones follow what the shared block asks for, which
    // may have changed since.
    bool fullscreen = g_Display.firstStart ? (screenFlags & kScreenFullscreen) != 0 : block.fullscreenWanted != 0;
    if (!fullscreen || g_DisplayRequests.wallpaper) {
        block.fullscreenWanted = 0;
        block.fullscreenActive = 0;
    } else {
        block.fullscreenWanted = 1;
        block.fullscreenActive = block.borderlessFullscreen ? 0 : 1;
        // The requested size is kept before GR_GetMonitorSize overwrites width and height with the
        // monitor's.
        if (g_Display.firstStart) {
            g_DisplayRequests.fullscreenStartWidth = width;
            g_DisplayRequests.fullscreenStartHeight = height;
        }
        GR_GetMonitorSize(&width, &height);
        g_Display.windowWidth = block.canvasWidth = width;
        g_Display.windowHeight = block.canvasHeight = height;
    }
    g_Display.multisampleLevel = 0;
    g_Sync = (screenFlags & kScreenVSync) != 0;
    g_Display.window = window;
    GR_D3D_CreateDevice();
    // Fails before anything is made on the device, so deviceReady is not set here. The window and
    // the fullscreen fields have already been changed by then.
    if (!GR_D3D_Device)
        return false;
    CreateSwapChain(window, width, height, screenFlags);
    MakeDeviceObjects();
    g_Display.deviceReady = true;
    g_Display.interpolate = (screenFlags & kScreenInterpolate) != 0;
    g_Display.keepAspect = (screenFlags & kScreenKeepAspect) != 0;
    ComputeMultisampleSupport();
    GraphicsResetM();
    return true;
}

// The views, first target size and depth view of the current render-target row; the back buffer without any.
struct ClearTargets {
    GfxRenderTargetView views[4];
    // Filled only for targets of the render-target row; for the back buffer the entry stays unset
    // and must not be read.
    GPUTexture* textures[4];
    uint32_t count = 0;
    GfxDepthStencilView depth;
    int32_t width = 0, height = 0;
};

ClearTargets CollectTargets()
{
    ClearTargets targets;
    // Empty or unusable slots are skipped and the rest packed: targets in slots 0 and 2 become
    // views 0 and 1. The first usable one gives the size that the viewport is compared with.
    for (int32_t slot = 0; slot < 4; ++slot) {
        GPUTexture* colour = GR_D3D_GetRenderTarget(slot);
        if (!colour)
            continue;
        if (!colour->d3d)
            SetupD3DTexture(colour, -1, nullptr, 0, 0);
        if (!colour->d3d || !colour->d3d->targetView)
            continue;
        if (targets.count == 0) {
            targets.width = colour->width;
            targets.height = colour->height;
        }
        targets.textures[targets.count] = colour;
        targets.views[targets.count++] = colour->d3d->targetView;
    }
    // Count is 0 when there is no back buffer view either. This path returns without a depth view,
    // so ClearWithDevice then leaves depth and stencil alone.
    if (targets.count == 0) {
        targets.views[0] = g_Display.backBufferView;
        targets.count = g_Display.backBufferView ? 1 : 0;
        targets.width = g_Display.windowWidth;
        targets.height = g_Display.windowHeight;
        return targets;
    }
    if (GPUTexture* depth = GR_D3D_GetDepthTarget(); depth && (depth->flags & kTexDepth)) {
        GR_D3D_EnsureTexture(depth, false, -1, nullptr, 0, 0);
        if (depth->d3d)
            targets.depth = depth->d3d->depthView;
    }
    return targets;
}

void ClearWithDevice(const ClearTargets& targets, uint32_t colour, float depth, uint8_t stencil, uint32_t flags)
{
    GR_D3D_SaveRenderStates();
    GR_D3D_SetRenderState(kRS_ColourWriteEnable, 15);
    if (flags & kClearColour) {
        // Red is the lowest byte and alpha the highest: 0xFF0000FF is opaque red, 1, 0, 0, 1.
        const float rgba[4] = {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                               float((colour >> 16) & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
        for (uint32_t i = 0; i < targets.count; ++i)
            GR_D3D_Context->ClearRenderTargetView(targets.views[i], rgba);
        g_Display.lastClearColour = colour;
    }
    if ((flags & (kClearDepth | kClearStencil)) && targets.depth) {
        uint32_t which = ((flags & kClearDepth) ? kGfxClearDepth : 0u) | ((flags & kClearStencil) ? kGfxClearStencil : 0u);
        GR_D3D_Context->ClearDepthStencilView(targets.depth, which, depth, stencil);
    }
    GR_D3D_RestoreRenderStates();
}

void DrawClearQuad(uint32_t colour, float depth)
{
    auto* vertices = static_cast<VertexPC*>(GR_Batch_Alloc(kPrimTriangleStrip, nullptr, kFormatPC, 4));
    if (vertices) {
        // The corners are already in clip space, so the caller must have set identity matrices;
        // the quad then covers exactly the viewport. The flush draws it at once, while the
        // caller's temporary states and target are in force.
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (int i = 0; i < 4; ++i)
            vertices[i] = {corners[i][0], corners[i][1], depth, colour};
    }
    GR_Batch_Flush();
}

// A viewport smaller than the target is cleared by drawing over it with states that write exactly what is asked.
void ClearByDrawing(const ClearTargets& targets, uint32_t colour, float depth, uint8_t stencil, uint32_t flags)
{
    // Vertices queued earlier must be drawn with the old matrices and states, and must land before
    // the clear covers them.
    GR_Batch_Flush();
    Matrix4 saved[3];
    for (int32_t i = 0; i < 3; ++i)
        GR_Matrix_Get(i, &saved[i]);
    const Matrix4 identity = Matrix_Identity();
    GR_Matrix_SetAll(&identity, &identity, &identity);
    GR_D3D_SaveRenderStates();
    GR_D3D_SetRenderState(kRS_CullMode, 0);
    GR_D3D_SetRenderState(kRS_AlphaTestEnable, 0);
    GR_D3D_SetRenderState(kRS_AlphaBlendEnable, 0);
    // When only depth or stencil is asked for, the quad is still drawn but writes no colour
    // channel.
    GR_D3D_SetRenderState(kRS_ColourWriteEnable, (flags & kClearColour) ? 15 : 0);
    const bool depthClear = flags & kClearDepth;
    // Depth writes need the depth test enabled, so both are switched on for a depth clear. The
    // quad's z carries the depth value.
    GR_D3D_SetRenderState(kRS_ZEnable, depthClear ? 1 : 0);
    if (depthClear) {
        GR_D3D_SetRenderState(kRS_ZFunc, 8);
        GR_D3D_SetRenderState(kRS_ZWriteEnable, 1);
    }
    const bool stencilClear = flags & kClearStencil;
    GR_D3D_SetRenderState(kRS_StencilEnable, stencilClear ? 1 : 0);
    if (stencilClear) {
        GR_D3D_SetRenderState(kRS_StencilFunc, 8);
        GR_D3D_SetRenderState(kRS_StencilReadMask, 0xFFFFFFFF);
        GR_D3D_SetRenderState(kRS_StencilWriteMask, 0xFFFFFFFF);
        GR_D3D_SetRenderState(kRS_StencilPass, 3);
        GR_D3D_SetRenderState(kRS_StencilRef, stencil);
    }
    const bool several = targets.count > 1;
    if (several) {
        // The built-in pixel shaders have a single colour output, so each target is put in slot 0
        // in turn and drawn on its own. The push is undone by RestoreRenderTarget after the loop.
        GR_D3D_PushRenderTarget();
        for (uint32_t i = 0; i < targets.count; ++i) {
            SetRenderTarget(0, targets.textures[i], targets.textures[i]);
            DrawClearQuad(colour, depth);
        }
        RestoreRenderTarget();
    } else {
        DrawClearQuad(colour, depth);
    }
    // The copies were stored by index 0 to 2 and are picked by the kMatrix names, so those names
    // must keep the values 0 to 2.
    GR_Matrix_SetAll(&saved[kMatrixWorld], &saved[kMatrixView], &saved[kMatrixProjection]);
    GR_D3D_RestoreRenderStates();
}

// The separator stays in the result: "render/a.cpp" gives "/a.cpp", and a path without one comes
// back whole. Both slash kinds are accepted.
std::string FileOfPath(const char* path)
{
    const char* slash = nullptr;
    for (const char* c = path; *c; ++c) {
        if (*c == '/' || *c == '\\')
            slash = c;
    }
    return slash ? slash : path;
}

} // namespace

void GR_SetShellHooks(const GR_ShellHooks& hooks)
{
    g_device.shell = hooks;
}

void GR_SetOverlayHooks(const GR_OverlayHooks& hooks)
{
    g_device.overlay = hooks;
}

// The batch counts frames in 64 bits; this keeps the low 32, so it wraps to 0 after 4294967295.
uint32_t DebugOverlay_FrameNumber()
{
    return uint32_t(GR_Batch_FrameNumber());
}

void GR_SetTexturePageHooks(const GR_TexturePageHooks& hooks)
{
    g_device.pages = hooks;
}

const GR_ShellHooks& GR_GetShellHooks()
{
    return g_device.shell;
}

const GR_TexturePageHooks& GR_GetTexturePageHooks()
{
    return g_device.pages;
}

// Without a hook the text goes to the console through "%s", so a percent sign in it is not read as
// a format.
void GR_MessageBox(const char* text)
{
    if (g_device.shell.messageBox)
        g_device.shell.messageBox(text);
    else
        g_ReleaseConsole.Output("%s\n", text);
}

// Takes effect at the next device creation; null goes back to CreateGfxDevice.
void GR_D3D_SetDeviceFactory(GR_DeviceFactory factory)
{
    g_device.factory = factory;
}

// Goes on when no device could be made, so the view area, defaults and overlay are set up all the
// same, and the return value alone tells of the failure. The drawing size is limited to the canvas
// before the display is made. firstStart is cleared even then, so a later call takes its
// fullscreen choice from the shared block.
bool GR_D3D_Init(SDL_Window* window, int32_t width, int32_t height, uint32_t screenFlags)
{
    const SharedRunnerBlock& block = g_SharedRunnerBlock;
    g_Display.drawingWidth = std::min(width, block.canvasWidth);
    g_Display.drawingHeight = std::min(height, block.canvasHeight);
    bool ok = GR_D3D_InitDisplay(window, g_Display.drawingWidth, g_Display.drawingHeight, screenFlags);
    GR_Matrix_Set(kMatrixWorld, Matrix_Identity());
    if (g_device.pages.resetTable)
        g_device.pages.resetTable();
    RenderStateManager::SetDefaults();
    if (GR_D3D_Device) {
        GR_D3D_ResetRenderStates();
        RenderStateManager::SetRenderState(kRS_AlphaBlendEnable, 1);
        GR_D3D_SetTexture(GR_D3D_BaseTextureStage(), nullptr);
        GR_Texture_SetInterpolation(g_Display.interpolate);
        GR_Batch_Flush();
        RenderStateManager::Flush();
    }
    GR_Clear(0, 1.0f, 0, kClearColour | kClearDepth | kClearStencil);
    if (GR_D3D_Device) {
        GR_Batch_Flush();
        g_Display.viewport[0] = g_Display.viewport[1] = 0;
        g_Display.viewport[2] = g_Display.windowWidth;
        g_Display.viewport[3] = g_Display.windowHeight;
        GR_D3D_SetViewport(0, 0, g_Display.windowWidth, g_Display.windowHeight);
    }
    GR_SetViewArea(0, 0, float(g_Display.windowWidth), float(g_Display.windowHeight), 0);
    // A page number of -1 means not made yet, so a repeated start keeps the existing page.
    // GR_FreeWhiteTexture puts the -1 back.
    if (g_Display.whitePage == -1 && g_device.pages.create) {
        const uint32_t white = 0xFFFFFFFF;
        g_Display.whitePage = g_device.pages.create(1, 1, &white, sizeof white, kFormatRGBA8, 0);
        g_Display.whiteTexture = g_device.pages.get ? g_device.pages.get(g_Display.whitePage) : nullptr;
    }
    g_Display.firstStart = false;
    if (g_device.overlay.initRenderer)
        g_device.overlay.initRenderer();
    return ok;
}

bool GR_D3D_Reset()
{
    GR_Surface_ReleaseAll();
    GraphicsResetM();
    GR_Clear(0, 1.0f, 0, kClearColour | kClearDepth | kClearStencil);
    RenderStateManager::Flush();
    return true;
}

// Does more than free the page: it shuts the device down as well. The page is unloaded first,
// while the device is still there.
void GR_FreeWhiteTexture()
{
    if (g_Display.whitePage >= 0 && g_device.pages.unload)
        g_device.pages.unload(g_Display.whitePage);
    g_Display.whitePage = -1;
    g_Display.whiteTexture = nullptr;
    GR_D3D_Shutdown();
}

void GR_D3D_Shutdown()
{
    GR_Surface_ReleaseAll();
    TearDownDevice();
    g_Display.inFrame = false;
}

// The back buffer size and screen flags in g_Display are not cleared by the teardown, so the new
// swap chain is made with the old values. If no device can be made, GR_D3D_Device stays null and
// deviceReady false.
void GR_D3D_RecreateDevice()
{
    TearDownDevice();
    GR_D3D_CreateDevice();
    if (!GR_D3D_Device)
        return;
    CreateSwapChain(g_Display.window, g_Display.backBufferWidth, g_Display.backBufferHeight, g_Display.screenFlags);
    MakeDeviceObjects();
    g_Display.deviceReady = true;
}

void HandleDeviceLost(GfxResult result)
{
    switch (int32_t(result)) {
    case kGfxDeviceRemoved:
    case kGfxDeviceReset:
        GR_D3D_RecreateDevice();
        break;
    // The device is still good here, so only the swap chain and the frame texture are remade and
    // everything else on the device is kept.
    case kGfxInvalidCall:
        g_DebugConsole.Output("HandleDeviceLost calling to CreateSwapChain at size %d %d focus %d\n",
                              g_Display.backBufferWidth, g_Display.backBufferHeight, g_SharedRunnerBlock.focus);
        CreateSwapChain(g_Display.window, g_Display.backBufferWidth, g_Display.backBufferHeight, g_Display.screenFlags);
        GR_D3D_RemakeFrameTexture();
        break;
    case kGfxWasStillDrawing:
        break;
    default:
        GR_CHECK(result, "g_SwapChain->Present");
        break;
    }
}

bool Start_Frame()
{
    if (!GR_D3D_Device)
        return false;
    GR_BeginScene();
    if (g_device.overlay.beginFrame)
        g_device.overlay.beginFrame();
    return true;
}

// Without a present the frame is still paced by Timing_WaitFrame, but has no cost to measure.
bool End_Frame(bool present)
{
    if (!GR_D3D_Device)
        return false;
    GR_EndScene();
    g_Display.frameEndTime = Timing_GetTimeMicros();
    if (present) {
        int64_t before = Timing_GetTimeMicros();
        Flip();
        // The time spent waiting inside the present is taken off, leaving the work: 5000
        // microseconds in Flip with 4200 of waiting gives 800.
        g_Display.frameCost = Timing_GetTimeMicros() - before - g_FramePacing.presentWait;
    } else {
        Timing_WaitFrame();
        g_Display.frameCost = 0;
    }
    return true;
}

void GR_BeginScene()
{
    // A second call within a frame does nothing, so the target chosen since then is not reset.
    if (g_Display.inFrame || !GR_D3D_Device)
        return;
    // The frame texture was read by the last copy to the screen; a texture should not be bound for
    // reading while it is the target.
    GR_D3D_UnbindAllTextures();
    SetRenderTarget(0, g_Display.frameTexture, g_Display.frameTexture);
    g_Display.inFrame = true;
}

void GR_EndScene()
{
    if (!g_Display.inFrame)
        return;
    if (GR_D3D_Device) {
        // The overlay draws before the flush, so its vertices are part of this frame.
        // GR_Batch_EndFrame empties the batch, so vertices not flushed by then would be lost.
        if (g_device.overlay.draw)
            g_device.overlay.draw();
        GR_Batch_Flush();
        GR_Batch_EndFrame();
    }
    g_Display.inFrame = false;
}

bool Flip()
{
    GR_FrameToSwapChain();
    GR_D3D_Present();
    // The window is shown only after a present has been made, once per request. Without a message
    // hook the loop ends at its first test.
    if (g_DisplayRequests.firstShowPending) {
        if (g_device.shell.showWindow)
            g_device.shell.showWindow();
        int rounds = (g_Display.screenFlags & kScreenBorderless) ? 1 : 10;
        for (int i = 0; i < rounds && g_device.shell.processMessages; ++i)
            g_device.shell.processMessages();
        g_DisplayRequests.firstShowPending = false;
    }
    if (g_FramePacing.presentCount == 1)
        ++g_SharedRunnerBlock.presentCount;
    Timing_AfterPresent();
    return true;
}

namespace {

// The frame's texels shown as they are, where the drawn copy below would give exactly them: one size, a
// single-sampled frame, no game shader and no fog. The swap chain presents the frame texture itself, so that no
// copy of the whole frame is made into the back buffer first. False when it cannot be shown that way.
bool ShowFrameTexels()
{
    const GPUTexture* frame = g_Display.frameTexture;
    if (!frame || !frame->d3d || (frame->d3d->flags & 0x2) || !g_Display.swapChain ||
        frame->width != g_Display.backBufferWidth || frame->height != g_Display.backBufferHeight ||
        Shader_CurrentProgram() || GR_D3D_GetBackendValues().fogEnable)
        return false;
    // Queued vertices have to reach the frame texture before it is shown.
    GR_Batch_Flush();
    return g_Display.swapChain->ShowTexture(frame->d3d->texture) == kGfxOk;
}

void GR_FrameToSwapChain()
{
    if (!GR_D3D_Device)
        return;
    if (ShowFrameTexels()) {
        // What the drawn copy leaves behind.
        GR_D3D_SetRenderState(kRS_AlphaBlendEnable, 1);
        GR_D3D_SetViewport(0, 0, g_Display.windowWidth, g_Display.windowHeight);
        return;
    }
    // Hands over an empty texture in place of one shown by an earlier frame, since this frame goes
    // through the back buffer.
    if (g_Display.swapChain)
        g_Display.swapChain->ShowTexture({});
    GR_D3D_PushRenderTarget();
    // With no target left in the row, drawing goes to the back buffer.
    for (int32_t slot = 3; slot >= 0; --slot)
        SetRenderTarget(slot, nullptr, nullptr);
    Matrix4 saved[3];
    for (int32_t i = 0; i < 3; ++i)
        GR_Matrix_Get(i, &saved[i]);
    const Matrix4 identity = Matrix_Identity();
    GR_Matrix_SetAll(&identity, &identity, &identity);
    // Set before the states are saved, so the restore below brings back blending off; that is why
    // it is switched on explicitly afterwards.
    GR_D3D_SetRenderState(kRS_AlphaBlendEnable, 0);
    GR_D3D_SaveRenderStates();
    GR_D3D_SetRenderState(kRS_ColourWriteEnable, 15);
    GR_D3D_SetRenderState(kRS_AlphaTestEnable, 0);
    GR_D3D_SetRenderState(kRS_CullMode, 0);
    GR_D3D_SetRenderState(kRS_ZEnable, 0);
    GR_D3D_SetViewport(0, 0, g_Display.backBufferWidth, g_Display.backBufferHeight);
    auto* quad = static_cast<VertexTCP*>(GR_Batch_Alloc(kPrimTriangleStrip, g_Display.frameTexture, kFormatTCP, 4));
    if (quad) {
        // v runs against clip y: the bottom corners at y -1 take v 1 and the top ones at y 1 take
        // v 0, so the frame appears upright. White leaves the texels unchanged.
        quad[0] = {0, 1, 0xFFFFFFFF, -1, -1, 0};
        quad[1] = {0, 0, 0xFFFFFFFF, -1, 1, 0};
        quad[2] = {1, 1, 0xFFFFFFFF, 1, -1, 0};
        quad[3] = {1, 0, 0xFFFFFFFF, 1, 1, 0};
    }
    GR_Batch_Flush();
    GR_Matrix_SetAll(&saved[kMatrixWorld], &saved[kMatrixView], &saved[kMatrixProjection]);
    GR_D3D_RestoreRenderStates();
    GR_D3D_SetRenderState(kRS_AlphaBlendEnable, 1);
    GR_D3D_SetViewport(0, 0, g_Display.windowWidth, g_Display.windowHeight);
    RestoreRenderTarget();
}

} // namespace

// Records the viewport drawing asked for, unlike GR_D3D_SetViewport, which records what the
// context was last given. The flush lets queued vertices land in the old viewport.
void GR_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!GR_D3D_Device)
        return;
    GR_Batch_Flush();
    g_Display.viewport[0] = x;
    g_Display.viewport[1] = y;
    g_Display.viewport[2] = width;
    g_Display.viewport[3] = height;
    GR_D3D_SetViewport(x, y, width, height);
}

// Does not flush, so the caller must have done so. It also resets the scissor to the whole
// viewport, so a scissor of one's own has to be set after it.
void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!GR_D3D_Context)
        return;
    GR_D3D_Context->SetViewport({x, y, width, height, 0.0f, 1.0f});
    // The context takes edges while the record keeps sizes: x 10, y 20, width 100, height 50 is
    // passed as 10, 20, 110, 70 and stored as 10, 20, 100, 50.
    GR_D3D_Context->SetScissorRect({x, y, x + width, y + height});
    const int32_t rect[4] = {x, y, width, height};
    std::memcpy(g_Display.backendViewport, rect, sizeof rect);
    std::memcpy(g_Display.backendScissor, rect, sizeof rect);
}

// The record changes even without a context. There is no flush here, so vertices still queued
// would be cut by the new rectangle.
void GR_D3D_SetScissor(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (GR_D3D_Context)
        GR_D3D_Context->SetScissorRect({x, y, x + width, y + height});
    const int32_t rect[4] = {x, y, width, height};
    std::memcpy(g_Display.backendScissor, rect, sizeof rect);
}

void GR_SetDisplaySize(int32_t width, int32_t height)
{
    width = std::min(width, g_SharedRunnerBlock.canvasWidth);
    height = std::min(height, g_SharedRunnerBlock.canvasHeight);
    // Compared after limiting to the canvas, so asking repeatedly for a size that is too large
    // changes nothing, and neither the viewport nor the view is reset.
    if (width == g_Display.drawingWidth && height == g_Display.drawingHeight)
        return;
    g_Display.drawingWidth = width;
    g_Display.drawingHeight = height;
    if (GR_D3D_Device) {
        GR_Batch_Flush();
        g_Display.viewport[0] = g_Display.viewport[1] = 0;
        g_Display.viewport[2] = width;
        g_Display.viewport[3] = height;
        GR_D3D_SetViewport(0, 0, width, height);
    }
    GR_SetViewArea(0, 0, float(width), float(height), 0);
}

// Looks straight along z at the centre of the area, with the turn put into the up vector: an angle
// of 90 gives an up of about (-1, 0, 0). The eye at -16000 with planes at 1 and 32000 makes depths
// from -15999 to 16000 visible.
void GR_SetViewArea(float x, float y, float width, float height, float angle)
{
    const float area[5] = {x, y, width, height, angle};
    std::memcpy(g_Display.viewArea, area, sizeof area);
    const float radians = -angle * 0.017453292f;
    const float eye[3] = {x + width / 2, y + height / 2, -16000.0f};
    const float at[3] = {x + width / 2, y + height / 2, 0.0f};
    const float up[3] = {std::sin(radians), std::cos(radians), 0.0f};
    Matrix4 view, projection;
    Matrix_BuildLookAt(&view, eye, at, up);
    // The negative height makes room y grow downwards on the screen.
    Matrix_BuildOrtho(&projection, width, -height, 1.0f, 32000.0f);
    GR_Matrix_SetAll(nullptr, &view, &projection);
}

// Without a hook the room position is taken as the frame position. nearbyint rounds halves to even
// in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
void GR_RoomToFrame(float x, float y, int32_t* outX, int32_t* outY)
{
    if (g_device.shell.roomToFrame) {
        g_device.shell.roomToFrame(x, y, outX, outY);
        return;
    }
    *outX = int32_t(std::nearbyint(x));
    *outY = int32_t(std::nearbyint(y));
}

void GR_GetDrawingSize(int32_t* width, int32_t* height)
{
    *width = g_Display.drawingWidth;
    *height = g_Display.drawingHeight;
}

// A device clear ignores the viewport, so it is used only when the viewport covers the whole
// target; a 640 x 480 viewport on a 1280 x 720 target is cleared by drawing instead.
void GR_Clear(uint32_t colour, float depth, uint8_t stencil, uint32_t flags)
{
    if (!GR_D3D_Device || flags == 0)
        return;
    ClearTargets targets = CollectTargets();
    const int32_t* viewport = g_Display.backendViewport;
    bool whole = viewport[0] == 0 && viewport[1] == 0 && viewport[2] == targets.width && viewport[3] == targets.height;
    if (whole)
        ClearWithDevice(targets, colour, depth, stencil, flags);
    else
        ClearByDrawing(targets, colour, depth, stencil, flags);
}

namespace {

// Under the blend this accepts, a source with full alpha simply replaces what is there, which is
// what GR_FillTargetByClear needs.
bool IsStandardBlend(const GR_BackendValues& v)
{
    return v.srcBlend == 5 && v.destBlend == 6 && v.srcBlendAlpha == 5 && v.destBlendAlpha == 6 && v.blendOp == 0 &&
           v.blendOpAlpha == 0;
}

} // namespace

// True when a clear gave the same result as filling the target with this colour. On false nothing
// has been filled and the caller has to draw it, though the batch has been flushed.
bool GR_FillTargetByClear(uint32_t colour)
{
    if (!GR_D3D_Device || Shader_Current())
        return false;
    // The flush also hands changed states to the backend, so the values read next are the ones a
    // draw would use now.
    GR_Batch_Flush();
    const GR_BackendValues& v = GR_D3D_GetBackendValues();
    // The colour must arrive unmixed: either blending is off, or the alpha byte is 0xFF under the
    // standard blend. 0x80FFFFFF with blending on is refused.
    const bool lands = !v.blendEnable || ((colour >> 24) == 0xFF && IsStandardBlend(v));
    if (!lands || v.colourWriteMask != 15 || v.alphaTestEnable || v.zEnable || v.stencilEnable || v.fillMode != 3)
        return false;
    const ClearTargets targets = CollectTargets();
    const int32_t whole[4] = {0, 0, targets.width, targets.height};
    // Exactly one target, with viewport and scissor both covering it, since the clear reaches
    // every pixel. Both records hold x, y, width, height, so they can be compared bytewise.
    if (targets.count != 1 || std::memcmp(g_Display.backendViewport, whole, sizeof whole) != 0 ||
        std::memcmp(g_Display.backendScissor, whole, sizeof whole) != 0)
        return false;
    ClearWithDevice(targets, colour, 1.0f, 0, kClearColour);
    return true;
}

uint8_t* GR_ReadFrameRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* outFormat)
{
    // Vertices still queued belong to the frame and must be in the texture before it is read.
    GR_Batch_Flush();
    *outFormat = kFormatRGBA8;
    return GR_D3D_ReadPixels(g_Display.frameTexture, x, y, width, height);
}

void GR_SetAALevel(int32_t level)
{
    // The mask from ComputeMultisampleSupport holds the counts as bits: with a mask of 6, level 4
    // is taken and level 8 becomes 0, no multisampling.
    g_Display.multisampleLevel = level != 0 && (uint32_t(level) & g_Display.multisampleSupport) != 0 ? level : 0;
}

void GR_SetVSync(bool on)
{
    g_Sync = on;
}

int32_t GR_GetWindowWidth()
{
    return g_SharedRunnerBlock.canvasWidth;
}

int32_t GR_GetWindowHeight()
{
    return g_SharedRunnerBlock.canvasHeight;
}

namespace {

// The rectangle of the output that holds the window: left, top, right, bottom.
void GR_GetMonitorRect(int32_t rect[4])
{
    GfxOutputDesc output;
    // Before a swap chain exists, as on a first fullscreen start, the stored desktop size at
    // origin 0, 0 is used.
    if (g_Display.swapChain && g_Display.swapChain->GetContainingOutput(&output) == kGfxOk) {
        rect[0] = output.desktop.left;
        rect[1] = output.desktop.top;
        rect[2] = output.desktop.right;
        rect[3] = output.desktop.bottom;
        return;
    }
    rect[0] = rect[1] = 0;
    rect[2] = g_ActualDisplayWidth;
    rect[3] = g_ActualDisplayHeight;
}

} // namespace

// Taken as differences because a second monitor need not start at 0: edges 1920 and 3840 give a
// width of 1920.
void GR_GetMonitorSize(int32_t* width, int32_t* height)
{
    int32_t rect[4];
    GR_GetMonitorRect(rect);
    *width = rect[2] - rect[0];
    *height = rect[3] - rect[1];
}

// Goes up with each release of the device's objects, so a number remembered earlier that differs
// from it belongs to a device since torn down.
uint32_t GR_D3D_DeviceEpoch()
{
    return g_device.epoch;
}

// Negative results are failures, as with an HRESULT. Once a removed device has been reported,
// further failures stay silent until GR_D3D_CreateDevice clears the flag, so one loss does not
// bring up a message for each later call.
void GR_D3D_CheckHResult(GfxResult result, const char* call, const char* file, int32_t line)
{
    if (result >= 0 || g_Display.deviceLostReported)
        return;
    const std::string& system = GR_D3D_Device ? GR_D3D_Device->LastError() : g_device.createError;
    const std::string where = FileOfPath(file);
    char text[2048];
    if (system.empty())
        std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                      uint32_t(result), call, line, where.c_str());
    else
        std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x - %s\n\nCall: %s at line %d in file %s",
                      uint32_t(result), system.c_str(), call, line, where.c_str());
    if (result == kGfxDeviceRemoved) {
        g_Display.deviceLostReported = true;
        GfxResult reason = GR_D3D_Device ? GR_D3D_Device->GetDeviceRemovedReason() : kGfxDeviceRemoved;
        size_t length = std::strlen(text);
        // snprintf ends the text with a null even when it cuts it, so the length stays below the
        // buffer size and the reason goes into what room is left.
        std::snprintf(text + length, sizeof text - length, "\nDevice lost - reason: 0x%x\n", uint32_t(reason));
        // A reason that only repeats the removal adds nothing to tell the user, so the text goes
        // to the debug console and no message box is shown.
        if (reason == kGfxDeviceRemoved) {
            g_DebugConsole.Output("%s", text);
            return;
        }
    }
    GR_MessageBox(text);
}
