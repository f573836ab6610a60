// The overlay's platform and renderer backends for the UI library ("imgui_impl_TQ" and "imgui_impl_tq_gfx").
//
// The platform side reads the runner's own input state once per UI frame (typed characters excepted, which arrive
// through DebugOverlay_AddInputCharacter): display size and mouse divided by the overlay's scale, device 0's three
// buttons and wheel, every virtual key that maps to a navigation key, and one gamepad's buttons and sticks as
// navigation keys. The renderer side draws the library's triangle lists through the vertex batch in window pixels,
// expanded from their indices (no index buffer), each command under its own scissor rectangle.
//
// The library's key model (1.86) is fed as it expects: KeysDown[] indexed by the Windows virtual-key code, KeyMap[]
// pointing its named keys at those codes, KeyCtrl/KeyShift/KeyAlt/KeySuper for the modifiers, NavInputs[] for the
// gamepad. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct ImDrawData;

// The navigation keys a virtual-key code may stand for (0 none).
enum DebugOverlayKey : int32_t {
    kOverlayKeyNone = 0,
    kOverlayKeyTab, kOverlayKeyLeftArrow, kOverlayKeyRightArrow, kOverlayKeyUpArrow, kOverlayKeyDownArrow,
    kOverlayKeyPageUp, kOverlayKeyPageDown, kOverlayKeyHome, kOverlayKeyEnd, kOverlayKeyInsert, kOverlayKeyDelete,
    kOverlayKeyBackspace, kOverlayKeySpace, kOverlayKeyEnter, kOverlayKeyEscape, kOverlayKeyPause,
    kOverlayKeyPrintScreen, kOverlayKeyLeftSuper, kOverlayKeyRightSuper, kOverlayKeyLeftShift, kOverlayKeyRightShift,
    kOverlayKeyLeftCtrl, kOverlayKeyRightCtrl, kOverlayKeyLeftAlt, kOverlayKeyRightAlt, kOverlayKeySemicolon,
    kOverlayKeyEqual, kOverlayKeyComma, kOverlayKeyMinus, kOverlayKeyPeriod, kOverlayKeySlash, kOverlayKeyGraveAccent,
    kOverlayKeyLeftBracket, kOverlayKeyBackslash, kOverlayKeyRightBracket, kOverlayKeyApostrophe,
    kOverlayKeyKeypadMultiply, kOverlayKeyKeypadAdd, kOverlayKeyKeypadSubtract, kOverlayKeyKeypadDecimal,
    kOverlayKeyKeypadDivide,
    kOverlayKey0,                       // ..9
    kOverlayKeyA = kOverlayKey0 + 10,   // ..Z
    kOverlayKeyKeypad0 = kOverlayKeyA + 26, // ..9
    kOverlayKeyF1 = kOverlayKeyKeypad0 + 10, // ..F12
    kOverlayKeyCount = kOverlayKeyF1 + 12,
};
DebugOverlayKey DebugOverlay_MapVirtualKey(int32_t code);

// The context's backend names, flags and key map.
void DebugOverlay_SetupBackends();
// Once per UI frame, before the library's new frame.
void DebugOverlay_UpdateInput();
// Passed on to the library once the context exists; dropped before.
void DebugOverlay_AddInputCharacter(uint32_t code);

// The atlas as RGBA32 pixels into a new GPU texture, which becomes the atlas's texture id; true.
bool DebugOverlay_CreateFontTexture();
bool DebugOverlay_HasFontTexture();
// The overlay texture (built-in image 15), made once.
void DebugOverlay_CreateOverlayTexture();

// Font additions: the data becomes the queue's (runner memory, MemoryManager::Alloc). Range kinds 0 Greek,
// 1 Korean, 2 Japanese, 3 Chinese full, 4 Chinese simplified common, 5 Cyrillic, 6 Thai, 7 Vietnamese, any other
// the library's default (0x20-0xFF).
void DebugOverlay_QueueFont(uint8_t* data, int32_t size, int32_t pixelSize, int32_t rangeKind);
// Every queued addition merged into the default font, newest first, and the font texture made anew.
void DebugOverlay_RunFontQueue();

// Window-pixel drawing outside the library (the on-screen virtual keys): states, matrices and the overlay texture.
void DebugOverlay_BeginRender();
void DebugOverlay_EndRender();
// The draw data of the frame just rendered, through the batch.
void DebugOverlay_RenderDrawData(ImDrawData* data);
