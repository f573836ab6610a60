// Debug output and the debug overlay's switches: what show_debug_message, show_debug_overlay and show_debug_log do.
//
// A debug message is printed on the release console; a text longer than 1024 bytes goes out in pieces of 1023
// bytes with the rest ending the line, so that no piece exceeds what one console line holds. While the header's
// debugger-messages byte is 0, messages and debug events are also handed to the remote debugger's queue (kind 1)
// once the debugger installs it.
//
// The overlay is drawn from two state words (shell/CommandLine.h): word 1 bit 30 open, bit 1 the main window, bit 2
// the log window, bit 4 the audio window; word 2 one bit per window, set while that window is expanded (bit 1 the
// main window's); and the settings below. Main thread only.
#pragma once

#include <cstdint>
#include <optional>

struct RValue;

constexpr uint32_t kDebugOverlayOpenBit = 0x40000000;
constexpr uint32_t kDebugOverlayMainWindow = 0x2;
constexpr uint32_t kDebugOverlayLogWindow = 0x4;
constexpr size_t kDebugPieceBytes = 1023;

struct DebugOverlaySettings {
    float scale = 1.0f;          // kept within 0.5 to 4
    float alpha = 0.8f;          // kept within 0 to 1
    bool gamepadNavigation = true;
    int32_t gamepadIndex = -1;   // -1: any gamepad
};
extern DebugOverlaySettings g_DebugOverlay;

// The remote debugger's message queue; null (at start) drops the messages.
using DebugMessageQueue = void (*)(int32_t kind, const char* text);
void Debug_SetMessageQueue(DebugMessageQueue queue);
// The text to the queue, while the header's debugger-messages byte is 0.
void Debug_QueueMessage(int32_t kind, const char* text);

// The text printed as a debug message (pieces as above) and queued as kind 1.
void Debug_PrintText(const char* text, size_t length);
// A string's own text, any other value's text form, printed by Debug_PrintText.
void Debug_PrintValue(const RValue* value);

// Open: both words get the main window open and expanded; closed: word 1 loses its open bit. A given expanded
// sets or clears the main window's bit of word 2; a given scale or alpha is kept within its range; gamepad
// navigation is on and the index -1 unless given.
void Debug_ShowOverlay(bool open, std::optional<bool> expanded, std::optional<double> scale,
                       std::optional<double> alpha, std::optional<bool> gamepadNavigation,
                       std::optional<int32_t> gamepadIndex);
bool Debug_IsOverlayOpen();
// Shown: word 1 becomes the open overlay with the log window; hidden: the open and log bits are cleared.
void Debug_ShowLog(bool show);
