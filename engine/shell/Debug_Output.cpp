/*
 * Prints debug messages and changes the debug overlay's state. Values are turned into text and go
 * through Debug_PrintText, which prints on the release console and queues the message. The overlay
 * functions only edit shared flag words and settings.
 */
#include "shell/Debug_Output.h"

#include "core/Console.h"
#include "core/RValue.h"
#include "core/StringBuilder.h"
#include "shell/CommandLine.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kWholeLineBytes = 1024;
constexpr double kMinScale = 0.5, kMaxScale = 4.0;

void SetBit(uint32_t* word, uint32_t bit, bool on)
{
    *word = on ? *word | bit : *word & ~bit;
}

} // namespace

void Debug_PrintText(const char* text, size_t length)
{
    if (length > kWholeLineBytes) {
        // Rounding down from length - 1 keeps the last piece between 1 and 1023 bytes. For 2046
        // bytes this gives one full piece and a rest of 1023, not two pieces and an empty line
        // end.
        const size_t pieces = (length - 1) / kDebugPieceBytes;
        for (size_t i = 0; i < pieces; ++i)
            g_ReleaseConsole.Output("%.*s", int(kDebugPieceBytes), text + i * kDebugPieceBytes);
        const size_t done = pieces * kDebugPieceBytes;
        g_ReleaseConsole.Output("%.*s\n", int(length - done), text + done);
    } else {
        g_ReleaseConsole.Output("%.*s\n", int(length), text);
    }
    // Reads up to the terminator, not length, so the text must be NUL-terminated.
    Debug_QueueMessage(1, "%s", text);
}

void Debug_PrintValue(const RValue* value)
{
    if (value->Kind() == VALUE_STRING) {
        const char* text = value->str && value->str->text ? value->str->text : "";
        Debug_PrintText(text, std::strlen(text));
        return;
    }
    StringBuilder text;
    text.AppendValue(value);
    Debug_PrintText(text.Text(), size_t(text.Length()));
}

void Debug_ShowOverlay(bool open, std::optional<bool> collapsed, std::optional<double> scale,
                       std::optional<double> alpha, std::optional<bool> gamepadNavigation,
                       std::optional<int32_t> gamepadIndex)
{
    if (open) {
        // Views and windows already open (a script's panel made before this call) stay open.
        g_DebugOverlayFlags |= kDebugOverlayOpen;
        g_DebugOverlayCollapsed |= kDebugOverlayOpen;
    } else {
        g_DebugOverlayFlags &= ~kDebugOverlayOpenBit;
    }
    // Comes after the opening step so that an explicit false overrides the collapsed state set
    // there.
    if (collapsed)
        SetBit(&g_DebugOverlayCollapsed, kDebugWindowFPS, *collapsed);
    if (scale)
        g_DebugOverlay.scale = float(std::clamp(*scale, kMinScale, kMaxScale));
    if (alpha)
        g_DebugOverlay.alpha = float(std::clamp(*alpha, 0.0, 1.0));
    // Unlike scale and alpha, which keep their values when not given, these two return to their
    // defaults on each call.
    g_DebugOverlay.gamepadNavigation = gamepadNavigation.value_or(true);
    g_DebugOverlay.gamepadIndex = gamepadIndex.value_or(-1);
}

bool Debug_IsOverlayOpen()
{
    return (g_DebugOverlayFlags & kDebugOverlayOpenBit) != 0;
}

void Debug_ShowLog(bool show)
{
    if (show)
        g_DebugOverlayFlags |= kDebugOverlayOpenBit | kDebugWindowLog;
    else
        g_DebugOverlayFlags &= ~(kDebugOverlayOpenBit | kDebugWindowLog);
}
