// Debug output and the debug overlay's switches: what show_debug_message, show_debug_overlay and show_debug_log do.
//
// A debug message is printed on the release console; a text longer than 1024 bytes goes out in pieces of 1023
// bytes with the rest ending the line, so that no piece exceeds what one console line holds. While the header's
// debugger-messages byte is 0, messages and debug events are also queued for the remote debugger (kind 1, their
// first 510 characters; core/Debug_MessageQueueHook.h).
//
// The overlay's state words and settings are debug/DebugOverlay_State.h's. Main thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "core/Debug_MessageQueueHook.h"
#include "debug/DebugOverlay_State.h"

struct RValue;

constexpr size_t kDebugPieceBytes = 1023;


// The text printed as a debug message (pieces as above) and queued as kind 1.
void Debug_PrintText(const char* text, size_t length);
// A string's own text, any other value's text form, printed by Debug_PrintText.
void Debug_PrintValue(const RValue* value);

// Open: both words gain the frame-time window (open, and collapsed), the other windows keep their bits; closed:
// the flags word loses its open bit. A given collapsed sets or clears the frame-time window's collapsed bit; a given scale or alpha is kept within its range; gamepad
// navigation is on and the index -1 unless given.
void Debug_ShowOverlay(bool open, std::optional<bool> collapsed, std::optional<double> scale,
                       std::optional<double> alpha, std::optional<bool> gamepadNavigation,
                       std::optional<int32_t> gamepadIndex);
bool Debug_IsOverlayOpen();
// Shown: the overlay and its log window open, the other windows keep their bits; hidden: the open and log bits
// are cleared.
void Debug_ShowLog(bool show);
