// The window record shared by the shell's window and the renderer: the 136-byte block a relaunched runner
// receives from its parent, and the requests the display reset acts on.
//
// The shell's window owns these values and the renderer reads and updates them (the display reset applies a
// requested size or full-screen change and reports what is in effect). The renderer lies below the shell, so the
// record lives here. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// The window styles the block records, as the system the games were written for spells them: the window is made
// with a caption and frame, resizable or not, or as a pop-up without either.
enum WindowStyle : uint32_t {
    kStyleCaption = 0x00C00000,
    kStyleSizingFrame = 0x00040000,
    kStyleWindowedSizeable = 0x00CF0000, // caption, system menu, sizing frame, minimise and maximise boxes
    kStyleWindowed = 0x00CA0000,         // caption, system menu, minimise box
    kStylePopup = 0x80000000,            // full screen
    kStyleBorderless = 0x80080000,       // pop-up with system menu
};

// The window's place as the system records it (44 bytes): shown, minimised, maximised, and the rectangle it
// returns to.
struct WindowPlacement {
    uint32_t length; // 44
    uint32_t flags;
    uint32_t showCommand;
    int32_t minimisedX, minimisedY;
    int32_t maximisedX, maximisedY;
    int32_t normalLeft, normalTop, normalRight, normalBottom;
};
static_assert(sizeof(WindowPlacement) == 44);
// Its show commands: a window shown normally, or minimised.
constexpr uint32_t kShowNormal = 1;
constexpr uint32_t kShowMinimised = 2;

// Little-endian, laid out as a parent runner hands it over; defaults are those of a runner without a parent.
struct SharedRunnerBlock {
    int32_t canvasWidth;          // 0: client width the display reset applied
    int32_t canvasHeight;         // 4
    int32_t windowWidth;          // 8
    int32_t windowHeight;         // 12
    int32_t windowX;              // 16
    int32_t windowY;              // 20
    int32_t savedWindowedWidth;   // 24: -1 none
    int32_t savedWindowedHeight;  // 28
    uint32_t createStyle;         // 32
    uint32_t currentStyle;        // 36
    uint32_t borderlessStyle;     // 40
    uint32_t windowedStyle;       // 44
    int32_t minClientWidth;       // 48: 0 or less: none
    int32_t maxClientWidth;       // 52
    int32_t minClientHeight;      // 56
    int32_t maxClientHeight;      // 60
    uint8_t focus;                // 64
    uint8_t fullscreenWanted;     // 65
    uint8_t fullscreenActive;     // 66: exclusive full screen in effect
    uint8_t borderlessFullscreen; // 67
    uint8_t padding0[4];          // 68
    uint64_t windowHandle;        // 72
    uint32_t mainThreadId;        // 80
    uint8_t padding1[4];          // 84
    int32_t presentCount;         // 88: frames presented since the window was made
    WindowPlacement placement;    // 92
};
static_assert(sizeof(SharedRunnerBlock) == 136);

// The requests of the window that the display reset reads and clears.
struct DisplayRequests {
    int32_t resetCountdown;             // 1: reset at the next frame tick; above 1: apply the size and count down
    int32_t pendingWidth, pendingHeight; // -1 none
    int32_t fullscreenStartWidth, fullscreenStartHeight; // size asked for when the game started in full screen
    int32_t requestedX, requestedY;      // where the client area goes at the next reset; -1 none
    bool needsPlacing;                   // centre the window at the next reset
    bool firstShowPending;               // the window is shown at the first present
    bool wallpaper;                      // live-wallpaper mode: never full screen
    bool scriptSizeRequest;              // a script asked for the pending size: the window's own resizes wait
};

// Countdowns of a display reset: at the next frame tick, or after the window took a new size.
constexpr int32_t kResetNextFrame = 1;
constexpr int32_t kResetAfterResize = 2;

// The block fills the first bytes of a page of its own, so that the shell can put memory shared with a parent or
// a child runner in that page's place (shell/Runner_Relaunch.h); until then the page is the process's own.
constexpr size_t kSharedRunnerBlockPageBytes = 4096;
extern SharedRunnerBlock& g_SharedRunnerBlock;
void* SharedRunnerBlock_Page();
extern DisplayRequests g_DisplayRequests;

// Both back to the defaults of a runner without a parent (canvas 640 x 480).
void SharedRunnerBlock_Reset();
