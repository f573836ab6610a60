// The device, its immediate context, the display state of the swap chain, and the frame around all drawing.
//
// Every frame is drawn into the window-sized FrameTexture; End_Frame's Flip draws it as one full-screen quad into
// the swap chain's back buffer and presents it at the pace of the timing method (FramePacing.h). The device is
// made by Gfx_CreateDevice (an SDL window's GL context, or EGL surfaceless when there is no window; a software
// renderer counts as the warp device), or by the factory a test installs (the recording fake, whose scripted
// results reach the loss and re-creation paths: the GL device itself never loses its context).
//
// Every failed device call whose failure matters is reported once through GR_D3D_CheckHResult; after a device
// removal was reported, further reports are silent until a device is made again.
// Main thread only.
#pragma once

#include "platform/gpu/GfxDevice.h"

#include <cstdint>
#include <memory>
#include <string>

struct GPUTexture;

// Present results that have no name in the graphics layer.
constexpr GfxResult kGfxDeviceReset = static_cast<GfxResult>(0x887A0007);
constexpr GfxResult kGfxStatusOccluded = static_cast<GfxResult>(0x087A0001);

// Screen flags of the data file header that the renderer reads.
enum GR_ScreenFlags : uint32_t {
    kScreenFullscreen = 0x1,
    kScreenVSync = 0x2,
    kScreenInterpolate = 0x8,
    kScreenKeepAspect = 0x10,
    kScreenBorderless = 0x4000,
    kScreenLegacySwapChain = 0x40000,
};

// Flags of GR_Clear.
enum GR_ClearFlags : uint32_t { kClearColour = 1, kClearDepth = 2, kClearStencil = 4 };

// The display state: one device and one swap chain per process.
struct GR_Display {
    GfxFeatureLevel featureLevel = GfxFeatureLevel::Level11_0;
    bool deviceReady = false;
    bool deviceLostReported = false;
    SDL_Window* window = nullptr;
    std::unique_ptr<GfxSwapChain> swapChain;
    GfxTexture backBuffer;
    GfxRenderTargetView backBufferView;
    bool legacyApi = false;
    std::string swapChainMonitor; // name of the output the swap chain was made for; empty when none
    bool recordedVSync = false;
    uint32_t recordedScreenFlags = 0;
    bool forceRecreate = false;
    uint32_t tearingSupported = 0;
    uint32_t screenFlags = 0;
    std::string adapterDescription;
    int32_t backBufferWidth = 0, backBufferHeight = 0;
    int32_t windowWidth = 0, windowHeight = 0;
    int32_t drawingWidth = 0, drawingHeight = 0;
    uint32_t multisampleSupport = 0;
    int32_t multisampleLevel = 0;
    bool inFrame = false;
    bool interpolate = false;
    bool keepAspect = false;
    bool firstStart = true; // until the first game restart or change of game
    int32_t whitePage = -1;
    GPUTexture* whiteTexture = nullptr;
    GPUTexture* frameTexture = nullptr;
    int32_t viewport[4] = {};         // as last set by GR_SetViewport
    int32_t backendViewport[4] = {};  // last given to the context
    int32_t backendScissor[4] = {};
    float viewArea[5] = {};           // x, y, width, height, angle
    uint32_t lastClearColour = 0;
    int64_t frameEndTime = 0;  // read by the frame tick and the debug overlay
    int64_t frameCost = 0;
};

extern GR_Display g_Display;
extern GfxDevice* GR_D3D_Device;
extern GfxContext* GR_D3D_Context;
extern int32_t g_ActualDisplayWidth;
extern int32_t g_ActualDisplayHeight;

// --- What the renderer asks of the layers above it, installed by the shell at start-up.
// Where the display reset puts the window: the client area of that size, where it is, centred on its monitor, or
// with its top-left corner at (x, y); in the full-screen (pop-up) style or the windowed one.
struct GR_WindowPlace {
    enum Where : uint8_t { kKeep, kCentre, kAt };
    Where where;
    int32_t x, y;
    int32_t width, height;
    bool fullscreenStyle;
};
struct GR_ShellHooks {
    int32_t (*messageBox)(const char* text) = nullptr; // none: the text goes to the release console
    void (*processMessages)() = nullptr;               // one pump of window messages
    // Where the application surface lies in the window (left, top, right, bottom) and the window's client size;
    // none: the whole FrameTexture.
    void (*appSurfaceRect)(int32_t rect[4]) = nullptr;
    void (*clientSize)(int32_t* width, int32_t* height) = nullptr;
    void (*placeWindow)(const GR_WindowPlace& place) = nullptr;
    void (*showWindow)() = nullptr;    // the window's first show, at its first presented frame
    void (*keepOnMonitor)() = nullptr; // after a windowed reset: back onto a monitor when it lies off every one
    // A room position as a pixel of the frame through the view being drawn; none: the position rounded.
    void (*roomToFrame)(float x, float y, int32_t* outX, int32_t* outY) = nullptr;
};
const GR_ShellHooks& GR_GetShellHooks();
void GR_SetShellHooks(const GR_ShellHooks& hooks);
// A modal message box through the shell's hook.
void GR_MessageBox(const char* text);

// The texture pages of the graphic assets, which stand on the renderer and install these: the device start-up
// empties the page table and makes the white page that untextured drawing samples.
// The drawing routines reach the pages through the rest (GR_TexturePage.h).
struct GR_PageRecord;
struct GR_TexturePageHooks {
    void (*resetTable)() = nullptr;
    int32_t (*create)(int32_t width, int32_t height, const void* pixels, uint32_t bytes, uint32_t format,
                      uint32_t flags) = nullptr;
    GPUTexture* (*get)(int32_t page) = nullptr; // the page's GPU texture
    void (*unload)(int32_t page) = nullptr;
    bool (*fetch)(int32_t page) = nullptr;
    GR_PageRecord* (*record)(int32_t page) = nullptr;
    int32_t (*count)() = nullptr;
    int32_t (*createEmpty)(int32_t width, int32_t height, bool renderTarget, uint32_t format) = nullptr;
};
const GR_TexturePageHooks& GR_GetTexturePageHooks();
void GR_SetTexturePageHooks(const GR_TexturePageHooks& hooks);

// The debug overlay, which stands on the renderer: begun when the scene begins and drawn into the frame when it
// ends, before the batch's last flush; its renderer part made when the device is. Unset entries do nothing.
struct GR_OverlayHooks {
    void (*beginFrame)() = nullptr;
    void (*draw)() = nullptr;
    void (*initRenderer)() = nullptr;
};
void GR_SetOverlayHooks(const GR_OverlayHooks& hooks);
// Frames ended since the process started, counted at every scene end (the batch's end of frame) whether or not the
// overlay is shown: the glyph cache's clock.
uint32_t DebugOverlay_FrameNumber();

// Makes the device; tests install a factory of fakes (null: Gfx_CreateDevice).
using GR_DeviceFactory = GfxResult (*)(SDL_Window* window, std::unique_ptr<GfxDevice>* device, std::string* error);
void GR_D3D_SetDeviceFactory(GR_DeviceFactory factory);

// --- Start-up and shutdown
// The whole backend: device, swap chain, built-in textures and shaders, default states, the white page.
bool GR_D3D_Init(SDL_Window* window, int32_t width, int32_t height, uint32_t screenFlags);
// The display reset due when the shell's countdown reaches 1 (surfaces released, swap chain fitted, cleared).
bool GR_D3D_Reset();
// Graphics shutdown: the white page, then the device.
void GR_FreeWhiteTexture();
void GR_D3D_Shutdown();
// Device removal or reset: every GPU object released and made again in place.
void GR_D3D_RecreateDevice();
// The result of a present: removal or reset re-creates the device, an invalid call re-makes the swap chain,
// still-drawing is ignored, anything else goes to GR_D3D_CheckHResult.
void HandleDeviceLost(GfxResult result);

// --- The frame
// False without a device.
bool Start_Frame();
bool End_Frame(bool present);
void GR_BeginScene();
void GR_EndScene();
bool Flip();

// --- Viewport, view, clear
void GR_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void GR_D3D_SetScissor(int32_t x, int32_t y, int32_t width, int32_t height);
void GR_SetDisplaySize(int32_t width, int32_t height);
void GR_SetViewArea(float x, float y, float width, float height, float angle);
void GR_GetDrawingSize(int32_t* width, int32_t* height);
// A room position as a pixel of the frame, through the view being drawn (the shell's hook).
void GR_RoomToFrame(float x, float y, int32_t* outX, int32_t* outY);
// Clears the current targets: device clears when the viewport is the whole target, else one quad per target.
void GR_Clear(uint32_t colour, float depth, uint8_t stencil, uint32_t flags);
// The colour target filled with a colour by a device clear where a quad over all of it, drawn with the current
// states by the built-in programs, would leave exactly that colour: one colour target, viewport and scissor over
// the whole of it, no game shader, no blending (or the standard blend and an opaque colour), every channel
// written, no alpha test, depth and stencil off, solid fill. False, and nothing done, otherwise.
bool GR_FillTargetByClear(uint32_t colour);
// The rectangle of the FrameTexture (zero-filled outside it) as 32-bit pixels; the caller frees it with
// MemoryManager::Free. outFormat receives the format code.
uint8_t* GR_ReadFrameRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* outFormat);
void GR_SetAALevel(int32_t level);
void GR_SetVSync(bool on);
int32_t GR_GetWindowWidth();
int32_t GR_GetWindowHeight();
void GR_GetMonitorSize(int32_t* width, int32_t* height);
// Moves on each time the device's objects are released (loss, reset, shutdown): what was made on the device in an
// earlier epoch no longer exists.
uint32_t GR_D3D_DeviceEpoch();

// --- Failures
// Reports a failed result (nothing for success or after a reported removal): a message box with the device's
// last error text, the call text, the line and the file name of the source path.
void GR_D3D_CheckHResult(GfxResult result, const char* call, const char* file, int32_t line);
#define GR_CHECK(result, call) GR_D3D_CheckHResult((result), (call), __FILE__, __LINE__)
