/*
 * Makes, resizes, re-makes and binds the window's swap chain, and carries pending display requests
 * through to the window and the back buffer. GraphicsResetM settles the size from
 * g_DisplayRequests and g_SharedRunnerBlock and passes it to CreateSwapChain. That resizes the
 * present chain in place, or tears it down and builds another when SwapChain_NeedsRecreate finds a
 * change a resize cannot carry. Either way, success ends in BindBackBuffer. g_Display holds the
 * chain, its back buffer view and the settings it was made with, which the next call compares
 * against. The view must be let go before the chain is resized or destroyed.
 */
#include "render/SwapChain.h"

#include "core/Console.h"
#include "render/FramePacing.h"
#include "render/GR_D3D.h"
#include "render/GR_D3D_Texture.h"
#include "render/SharedRunnerBlock.h"

#include <cstring>

namespace {

bool SwapChain_NeedsRecreate(uint32_t screenFlags);

// Borderless full screen counts as windowed for the swap chain: with fullscreenWanted and
// borderlessFullscreen both set this is false, and the chain stays out of the full-screen state.
bool ExclusiveWanted()
{
    return g_SharedRunnerBlock.fullscreenWanted && !g_SharedRunnerBlock.borderlessFullscreen;
}

// Must run before ResizeBuffers and before the chain is dropped: DXGI refuses to resize while the
// back buffer is still referenced, and a bound target counts as a reference, so the unbinding
// comes first.
void ReleaseBackBufferView()
{
    GR_D3D_Context->SetRenderTargets(0, nullptr, {});
    GR_D3D_Device->Release(g_Display.backBufferView);
    g_Display.backBufferView = {};
    g_Display.backBuffer = {};
}

// All conditions must hold together, since DXGI allows tearing only for a windowed flip-model
// chain presented without vsync. With g_Sync on the result is 0 whatever the rest says.
uint32_t TearingFlag(bool legacy, bool fullscreenState)
{
    bool tearing = !fullscreenState && !legacy && g_FramePacing.tearing && g_Display.tearingSupported && !g_Sync;
    return tearing ? kGfxSwapChainAllowTearing : 0u;
}

// Resizes in place; false when a removed device was re-created instead.
bool ResizeSwapChain(int32_t width, int32_t height, bool legacy, int32_t bufferCount)
{
    ReleaseBackBufferView();
    GfxSwapChain& swapChain = *g_Display.swapChain;
    // Taken once and used for both resizes below. The caller gets here only when
    // SwapChain_NeedsRecreate found the full-screen state already as wanted, so the
    // SetFullscreenState calls below normally reassert it.
    const uint32_t flags = kGfxSwapChainAllowModeSwitch | TearingFlag(legacy, swapChain.GetFullscreenState());
    swapChain.ResizeBuffers(bufferCount, width, height, GfxFormat::B8G8R8A8_UNORM, flags);
    if (ExclusiveWanted()) {
        GfxResult result = swapChain.SetFullscreenState(true);
        // The occluded status is a success code in DXGI, not a negative one, so it needs its own
        // test to count as a switch that did not happen.
        if (result < 0 || result == kGfxStatusOccluded) {
            g_DebugConsole.Output("Couldn't set app to fullscreen (HRESULT: 0x%08X). Will try again later...\n",
                                  uint32_t(result));
            g_SharedRunnerBlock.fullscreenActive = 0;
        } else {
            g_DebugConsole.Output("Successfully set fullscreen state during resize\n");
            g_SharedRunnerBlock.fullscreenActive = 1;
        }
    } else {
        swapChain.SetFullscreenState(false);
        g_SharedRunnerBlock.fullscreenActive = 0;
    }
    // Resized a second time because DXGI wants the buffers resized after a full-screen transition
    // before the next present. This is the result that decides the outcome.
    GfxResult result = swapChain.ResizeBuffers(bufferCount, width, height, GfxFormat::B8G8R8A8_UNORM, flags);
    if (result == kGfxDeviceRemoved) {
        GR_D3D_RecreateDevice();
        return false;
    }
    GR_CHECK(result, "");
    return true;
}

void DestroySwapChain()
{
    g_DebugConsole.Output("Destroying swap chain for recreation\n");
    // DXGI does not allow a chain to be released while it is in full screen, so that state is left
    // first.
    if (g_Display.swapChain->GetFullscreenState()) {
        g_DebugConsole.Output("Exiting fullscreen before destroying swap chain\n");
        g_Display.swapChain->SetFullscreenState(false);
    }
    ReleaseBackBufferView();
    GR_D3D_Context->Flush();
    g_Display.swapChain.reset();
    // These go back to blank values; CreateSwapChain and TakeOutput fill them in again once a new
    // chain exists.
    g_Display.swapChainMonitor.clear();
    g_Display.legacyApi = false;
    g_Display.recordedVSync = false;
    g_Display.recordedScreenFlags = 0;
}

// Has to run before MakeSwapChain, because TearingFlag reads tearingSupported when the creation
// flags are put together.
void CheckTearing(bool legacy)
{
    if (legacy) {
        g_Display.tearingSupported = 0;
        g_DebugConsole.Output("DXGI_FEATURE_PRESENT_ALLOW_TEARING is not supported when using "
                              "DXGI_SWAP_EFFECT_DISCARD - frame rate may be capped to monitor refresh rate\n");
        return;
    }
    g_Display.tearingSupported = GR_D3D_Device->TearingSupported() ? 1 : 0;
    g_DebugConsole.Output(g_Display.tearingSupported
                              ? "DXGI_FEATURE_PRESENT_ALLOW_TEARING is supported - variable refresh rate displays "
                                "will work correctly\n"
                              : "DXGI_FEATURE_PRESENT_ALLOW_TEARING is not supported - frame rate may be capped to "
                                "monitor refresh rate\n");
}

// Exclusive full screen and the legacy flag take the older path: one buffer, no tearing.
void MakeSwapChain(int32_t width, int32_t height, bool legacy, int32_t bufferCount, uint32_t screenFlags)
{
    const bool exclusive = ExclusiveWanted();
    const bool olderPath = exclusive || legacy;
    GfxSwapChainDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = GfxFormat::B8G8R8A8_UNORM;
    // The caller's count: 1 with the legacy screen flag, otherwise 2, also for exclusive full
    // screen.
    desc.bufferCount = bufferCount;
    desc.fullscreen = exclusive;
    desc.flags = kGfxSwapChainAllowModeSwitch | (olderPath ? 0u : TearingFlag(false, false));
    GfxResult result = GR_D3D_Device->CreateSwapChain(desc, &g_Display.swapChain);
    if (olderPath) {
        GR_CHECK(result, "pDXGIFactory->CreateSwapChain (legacy fallback)");
        // Set for exclusive full screen as well, to match needLegacy in SwapChain_NeedsRecreate;
        // otherwise each later call would see a mismatch and re-make the chain.
        g_Display.legacyApi = true;
        // Asked of the chain rather than taken from the wish, since a chain requested in full
        // screen may come up windowed. The null test covers a failed creation.
        g_SharedRunnerBlock.fullscreenActive =
            exclusive && g_Display.swapChain && g_Display.swapChain->GetFullscreenState() ? 1 : 0;
        return;
    }
    g_SharedRunnerBlock.fullscreenActive = 0;
    if (result >= 0) {
        g_Display.legacyApi = false;
        return;
    }
    g_DebugConsole.Output("CreateSwapChainForHwnd failed with HRESULT 0x%08X, falling back to legacy CreateSwapChain "
                          "API\n",
                          uint32_t(result));
    // The retry differs from the first attempt only in dropping the tearing flag; exclusive full
    // screen has already returned above.
    desc.fullscreen = false;
    desc.flags = kGfxSwapChainAllowModeSwitch;
    result = GR_D3D_Device->CreateSwapChain(desc, &g_Display.swapChain);
    GR_CHECK(result, "pDXGIFactory1->CreateSwapChain (fallback after CreateSwapChainForHwnd failure)");
    // After this fallback the next CreateSwapChain finds needLegacy false against legacyApi true,
    // so it re-makes the chain and tries the first path again.
    g_Display.legacyApi = true;
    if (result >= 0)
        g_DebugConsole.Output("Successfully created swap chain using legacy API fallback\n");
}

// The output that holds the swap chain gives the display size and the monitor the swap chain belongs to.
void TakeOutput()
{
    GfxOutputDesc output;
    // On failure the display size and monitor name keep their earlier values. An empty name
    // differs from that of a real output, so the next check then asks for a new chain.
    if (g_Display.swapChain->GetContainingOutput(&output) != kGfxOk) {
        g_DebugConsole.Output("No DXGI outputs available - g_ActualDisplayWidth/Height set via fallback methods\n");
        return;
    }
    g_Display.swapChainMonitor = output.name;
    // The rectangle lies in desktop coordinates, so a second monitor running from 1920 to 3840
    // gives a width of 1920.
    g_ActualDisplayWidth = output.desktop.right - output.desktop.left;
    g_ActualDisplayHeight = output.desktop.bottom - output.desktop.top;
}

// Needed after a creation and after a resize alike, as both leave g_Display without a back buffer
// view. The viewport takes its size from the chain's own description, not from the request.
void BindBackBuffer()
{
    g_Display.backBuffer = g_Display.swapChain->GetBuffer();
    GR_CHECK(GR_D3D_Device->CreateRenderTargetView(g_Display.backBuffer, &g_Display.backBufferView),
             "GR_D3D_Device->CreateRenderTargetView");
    GfxSwapChainDesc desc = g_Display.swapChain->GetDesc();
    GR_D3D_Context->SetViewport({0, 0, desc.width, desc.height, 0.0f, 1.0f});
    // The record follows the context, so that a clear of the whole new buffer goes through the device's clear.
    const int32_t viewport[4] = {0, 0, desc.width, desc.height};
    std::memcpy(g_Display.backendViewport, viewport, sizeof viewport);
    g_DebugConsole.Output("Setting viewport to %d by %d\n\n", desc.width, desc.height);
    GR_D3D_Context->SetRenderTargets(1, &g_Display.backBufferView, {});
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    GR_D3D_Context->ClearRenderTargetView(g_Display.backBufferView, black);
    // The size request counts as fulfilled here, so GraphicsResetM must read the pending size
    // before it calls CreateSwapChain.
    g_DisplayRequests.pendingWidth = g_DisplayRequests.pendingHeight = -1;
    Timing_ResetFrameStatistics();
}

// Keeps the window size and the shared canvas size equal. The message must hold two %d, width
// first.
void SetWindowAndClientSize(int32_t width, int32_t height, const char* message)
{
    g_Display.windowWidth = g_SharedRunnerBlock.canvasWidth = width;
    g_Display.windowHeight = g_SharedRunnerBlock.canvasHeight = height;
    g_DebugConsole.Output(message, width, height);
}

// Sends the size in g_Display, so that must be up to date before the call. Without a placeWindow
// hook nothing happens.
void PlaceWindow(GR_WindowPlace::Where where, bool fullscreenStyle)
{
    const GR_ShellHooks& shell = GR_GetShellHooks();
    if (!shell.placeWindow)
        return;
    const DisplayRequests& requests = g_DisplayRequests;
    shell.placeWindow({where, requests.requestedX, requests.requestedY, g_Display.windowWidth, g_Display.windowHeight,
                       fullscreenStyle});
}

// A borderless full screen shows the window at once, at its new size, rather than at the first present.
void ShowPendingWindow()
{
    DisplayRequests& requests = g_DisplayRequests;
    const GR_ShellHooks& shell = GR_GetShellHooks();
    if (!requests.firstShowPending || requests.wallpaper)
        return;
    // Cleared before the hooks run, so that a reset reached while messages are processed does not
    // show the window a second time.
    requests.firstShowPending = false;
    if (shell.showWindow)
        shell.showWindow();
    if (shell.processMessages)
        shell.processMessages();
}

} // namespace

void CreateSwapChain(SDL_Window* window, int32_t width, int32_t height, uint32_t screenFlags)
{
    if (!GR_D3D_Device)
        return;
    // Recorded before the size check: a call with width 0 stores that 0 and returns with the
    // existing chain untouched.
    g_Display.window = window;
    g_Display.screenFlags = screenFlags;
    g_Display.windowWidth = g_Display.backBufferWidth = width;
    g_Display.windowHeight = g_Display.backBufferHeight = height;
    if (width < 1 || height < 1) {
        g_DebugConsole.Output("Not recreating swapchain as requested dimensions (%d) by (%d) are invalid\n", width,
                              height);
        return;
    }
    const bool legacy = (screenFlags & kScreenLegacySwapChain) != 0;
    // Flip-model chains need at least two buffers; the legacy path gets by with one.
    const int32_t bufferCount = legacy ? 1 : 2;
    if (g_Display.swapChain) {
        bool remake = SwapChain_NeedsRecreate(screenFlags) || g_Display.forceRecreate;
        // Good for one call only, and cleared whichever way the decision went.
        g_Display.forceRecreate = false;
        if (!remake) {
            g_DebugConsole.Output("Resizing swap chain to %d by %d...\n", width, height);
            if (ResizeSwapChain(width, height, legacy, bufferCount))
                BindBackBuffer();
            return;
        }
        DestroySwapChain();
    }
    GR_D3D_Context->SetRenderTargets(0, nullptr, {});
    // Direct3D 11 puts off destroying released objects, and a window can carry only one flip-model
    // chain. The flush lets the old chain go before a new one is made for the same window.
    GR_D3D_Context->Flush();
    g_Display.adapterDescription = GR_D3D_Device->AdapterDescription();
    CheckTearing(legacy);
    g_DebugConsole.Output("Creating swap chain at %d by %d\n", width, height);
    MakeSwapChain(width, height, legacy, bufferCount, screenFlags);
    // The settings this chain was made with; SwapChain_NeedsRecreate compares the next call
    // against them.
    g_Display.recordedVSync = g_Sync;
    g_Display.recordedScreenFlags = screenFlags;
    // Both creation paths failed and were reported: the frame draws into its texture and shows nothing.
    if (!g_Display.swapChain)
        return;
    TakeOutput();
    BindBackBuffer();
}

namespace {

// Whether the next CreateSwapChain must re-make the swap chain rather than resize it.
bool SwapChain_NeedsRecreate(uint32_t screenFlags)
{
    // The tearing flag depends on g_Sync, and DXGI does not let ResizeBuffers add or remove it, so
    // a vsync change takes a new chain.
    if (g_Sync != g_Display.recordedVSync) {
        g_DebugConsole.Output("VSync setting changed (was: %d, want: %d) - need to recreate swap chain\n",
                              int(g_Display.recordedVSync), int(g_Sync));
        return true;
    }
    if (screenFlags != g_Display.recordedScreenFlags) {
        g_DebugConsole.Output("Screen flags changed (was: 0x%08X, want: 0x%08X) - need to recreate swap chain\n",
                              g_Display.recordedScreenFlags, screenFlags);
        return true;
    }
    const bool exclusive = ExclusiveWanted();
    // Read from the chain because DXGI can leave full screen by itself, for instance when the
    // window loses focus.
    const bool current = g_Display.swapChain->GetFullscreenState();
    if (exclusive != current) {
        g_DebugConsole.Output("Fullscreen state changed (was: %d, want: %d) - need to recreate swap chain\n",
                              int(current), int(exclusive));
        return true;
    }
    const bool needLegacy = exclusive || (screenFlags & kScreenLegacySwapChain);
    if (needLegacy != g_Display.legacyApi) {
        g_DebugConsole.Output(
            "Swapchain API type changed (was legacy: %d, need legacy: %d) - need to recreate swap chain\n",
            int(g_Display.legacyApi), int(needLegacy));
        return true;
    }
    GfxOutputDesc output;
    GfxResult result = g_Display.swapChain->GetContainingOutput(&output);
    // Tested ahead of the general failure below, because this code is negative too but calls for a
    // new chain, whereas other failures keep the present one.
    if (result == kGfxNotCurrentlyAvailable) {
        g_DebugConsole.Output(
            "Swap chain output not currently available (window spanning monitors?) - will recreate\n");
        return true;
    }
    if (result < 0) {
        g_DebugConsole.Output("Warning: GetContainingOutput failed with HRESULT 0x%08X\n", uint32_t(result));
        return false;
    }
    // A window moved to another monitor gets a new chain, and with it TakeOutput reads that
    // monitor's size; a plain resize does not.
    return output.name != g_Display.swapChainMonitor;
}

} // namespace

// Applies the requests gathered in g_DisplayRequests, where -1 in a size or position means none
// was made. The order matters: sizes are settled first, then the chain is made for them, and the
// requests are wiped last.
void GraphicsResetM()
{
    SharedRunnerBlock& block = g_SharedRunnerBlock;
    DisplayRequests& requests = g_DisplayRequests;
    g_DebugConsole.Output("GraphicsResetM called with %d %d\n", requests.pendingWidth, requests.pendingHeight);
    g_FramePacing.vblankTimingFailed = false;

    bool exclusive = block.fullscreenActive != 0;
    // Full screen is no longer wanted but a start size is still held: it becomes the pending size
    // unless another was asked for. With 1024 by 768 held and pending at -1, pending becomes 1024
    // by 768. The held size is then cleared, so this happens once.
    if (!block.fullscreenWanted && requests.fullscreenStartWidth >= 0) {
        if (requests.pendingWidth < 0) {
            requests.pendingWidth = requests.fullscreenStartWidth;
            requests.pendingHeight = requests.fullscreenStartHeight;
        }
        requests.fullscreenStartWidth = requests.fullscreenStartHeight = -1;
        exclusive = true;
    } else if (!block.fullscreenWanted && exclusive && requests.pendingWidth < 0 && block.savedWindowedWidth > 0) {
        // Leaving exclusive full screen: the window takes back the size it had before, not the monitor's.
        requests.pendingWidth = block.savedWindowedWidth;
        requests.pendingHeight = block.savedWindowedHeight;
    }
    // True only when full screen is wanted and already active. On the first switch
    // fullscreenActive is still 0, so this is false and the monitor-size branch below runs;
    // borderless full screen takes that branch at each reset, since its active flag stays 0.
    const bool goingFullscreen = block.fullscreenWanted && exclusive;
    const bool pending = requests.pendingWidth >= 0;
    int32_t targetWidth = pending && !goingFullscreen ? requests.pendingWidth : g_Display.windowWidth;
    int32_t targetHeight = pending && !goingFullscreen ? requests.pendingHeight : g_Display.windowHeight;
    // Worked out before the window size is overwritten below. Going from 640 by 480 to 1280 by 720
    // gives false here, and the later canvas update relies on that; compared afterwards, the sizes
    // would already match.
    const bool sameSize =
        (targetWidth == g_Display.windowWidth && targetHeight == g_Display.windowHeight) || goingFullscreen;

    if (block.fullscreenWanted && !goingFullscreen) {
        ShowPendingWindow();
        int32_t width, height;
        GR_GetMonitorSize(&width, &height);
        SetWindowAndClientSize(width, height, "GraphicsResetM setting width to %d height to %d\n");
        g_ActualDisplayWidth = width;
        g_ActualDisplayHeight = height;
        if (block.borderlessFullscreen)
            requests.needsPlacing = true;
    }
    if (pending && !goingFullscreen && !block.fullscreenWanted) {
        g_Display.windowWidth = requests.pendingWidth;
        g_Display.windowHeight = requests.pendingHeight;
        g_DebugConsole.Output("GraphicsResetM(2) setting width to %d height to %d\n", g_Display.windowWidth,
                              g_Display.windowHeight);
    }
    if (block.fullscreenWanted) {
        // A size asked for while entering full screen is not used now but kept as the windowed
        // size to return to.
        if (pending && !goingFullscreen) {
            block.savedWindowedWidth = requests.pendingWidth;
            block.savedWindowedHeight = requests.pendingHeight;
        }
        if (requests.needsPlacing) {
            g_DebugConsole.Output("Resizing fullscreen window...");
            PlaceWindow(GR_WindowPlace::kCentre, true);
        }
        CreateSwapChain(g_Display.window, g_Display.windowWidth, g_Display.windowHeight, g_Display.screenFlags);
    } else {
        if (pending) {
            block.savedWindowedWidth = requests.pendingWidth;
            block.savedWindowedHeight = requests.pendingHeight;
        }
        if (!sameSize && block.savedWindowedWidth > 0)
            SetWindowAndClientSize(block.savedWindowedWidth, block.savedWindowedHeight,
                                   "GraphicsResetM(3) setting width to %d height to %d\n");
        // Here the chain comes before the window is placed, the reverse of the full-screen branch,
        // because CreateSwapChain is what takes the chain out of exclusive full screen.
        CreateSwapChain(g_Display.window, g_Display.windowWidth, g_Display.windowHeight, g_Display.screenFlags);
        if (requests.needsPlacing)
            g_DebugConsole.Output("Resizing window...");
        // The x coordinate alone decides: 100 places the window at the requested position, while
        // -1 centres it if needsPlacing is set and otherwise keeps its place.
        PlaceWindow(requests.requestedX >= 0 ? GR_WindowPlace::kAt
                                              : requests.needsPlacing ? GR_WindowPlace::kCentre : GR_WindowPlace::kKeep,
                    false);
        if (const GR_ShellHooks& shell = GR_GetShellHooks(); shell.keepOnMonitor)
            shell.keepOnMonitor();
    }
    GR_D3D_RemakeFrameTexture();
    GR_SetDisplaySize(g_Display.windowWidth, g_Display.windowHeight);
    GR_Clear(0, 1.0f, 0, kClearColour | kClearDepth | kClearStencil);
    // Wiped only now because PlaceWindow and the choice of placement read them. The pending size
    // is cleared again since BindBackBuffer does not run when no chain could be made.
    requests.requestedX = requests.requestedY = -1;
    requests.needsPlacing = false;
    requests.scriptSizeRequest = false;
    requests.pendingWidth = requests.pendingHeight = -1;
}

// Gives a windowed game its pending size without touching the swap chain. The request stays
// pending, so a following GraphicsResetM still finds it and resizes the buffers.
void GR_ApplyWindowSize()
{
    const DisplayRequests& requests = g_DisplayRequests;
    if (g_SharedRunnerBlock.fullscreenWanted || g_SharedRunnerBlock.fullscreenActive || requests.pendingWidth < 0)
        return;
    if (const GR_ShellHooks& shell = GR_GetShellHooks(); shell.placeWindow)
        shell.placeWindow({GR_WindowPlace::kKeep, 0, 0, requests.pendingWidth, requests.pendingHeight, false});
    GR_SetDisplaySize(requests.pendingWidth, requests.pendingHeight);
}
