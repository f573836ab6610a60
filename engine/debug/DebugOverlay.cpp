/*
 * Runs the imgui debug overlay across a frame. DebugOverlay_BeginFrame restarts the timing and
 * opens a UI frame if one is due; DebugOverlay_Draw closes the total, then draws the menu bar and
 * the open windows and renders them. The context and the window chain are made when the first
 * frame begins. A window with a flag bit has its open state both in itself and in
 * g_DebugOverlayFlags: it is copied in before the drawing and back after it.
 */
#include "debug/DebugOverlay.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "debug/DebugOverlay_Backend.h"
#include "debug/DebugOverlay_Log.h"
#include "debug/DebugOverlay_State.h"
#include "debug/DebugOverlay_Timing.h"
#include "debug/DebugOverlay_Windows.h"
#include "debug/DebugView.h"
#include "platform/os/OpenBeneath.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kIniFileName = "imgui.ini";
constexpr uint32_t kTotalColour = 0xff000080;
constexpr float kVersionOffset = 400.0f;

struct OverlayState {
    DebugOverlayHooks hooks;
    bool contextMade = false;
    // Start of the window chain; null until the first frame has begun.
    TQDebugWindowBase* head = nullptr;
    // Set by DebugOverlay_BeginFrame and cleared at the end of DebugOverlay_Draw.
    bool frameBegun = false;
    // True from NewFrame to Render. It can outlast a game frame, when the overlay is not drawn in
    // it.
    bool uiFrameOpen = false;
    bool uiFrameStarted = false; // a UI frame was ever started: the overlay has been shown
    int64_t frameStart = 0;
    double frameRate = 0;
};
OverlayState g_overlay;

// The settings file is read once, when the context is made.
void LoadIniFile()
{
    std::FILE* file = std::fopen(kIniFileName, "rb");
    if (!file)
        return;
    std::string text;
    char chunk[4096];
    // Ends at the first read that gives no bytes, be it the end of the file or an error.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        text.append(chunk, n);
    std::fclose(file);
    ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
}

// Written whole or not at all, so an interrupted save never leaves a torn settings file.
void SaveIniFileWhenAsked()
{
    ImGuiIO& io = ImGui::GetIO();
    // With IniFilename null, imgui only raises this flag and leaves the writing, and the clearing
    // of the flag, to the program.
    if (!io.WantSaveIniSettings)
        return;
    size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    int error = 0;
    if (OS_WriteWholeBeneath(".", kIniFileName, text, size, false, &error) != OSBeneath::Opened)
        g_ReleaseConsole.Output("Debug overlay: could not write \"%s\" (error %d)\n", kIniFileName, error);
    // Cleared after a failed write too, so the write is not tried again until imgui next asks.
    io.WantSaveIniSettings = false;
}

void MakeContext()
{
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::StyleColorsDark();
    ImGuiIO& io = ImGui::GetIO();
    // Turns off imgui's own reading and writing of the settings; LoadIniFile and
    // SaveIniFileWhenAsked do it instead.
    io.IniFilename = nullptr;
    DebugOverlay_SetupBackends();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    LoadIniFile();
    g_overlay.contextMade = true;
    DebugOverlay_InstallLogSink();
}

void MakeWindows()
{
    TQDebugWindowBase* const windows[] = {
        TQFPSWindow_Create(),        TQLogWindow_Create(),    TQAudioWindow_Create(),
        TQMemoryView_Create(),       TQTextureGroupView_Create(), TQTextureView_Create(),
        TQFlexPanelView_Create(),    TQDebugViewControl_Create(),
    };
    // Links each window to the one after it and stops short of the last. This order is also that
    // of the Debug menu and of the drawing.
    for (size_t i = 0; i + 1 < std::size(windows); ++i)
        windows[i]->next = windows[i + 1];
    g_overlay.head = windows[0];
}

void ScaleItem(const char* label, float value, bool atOrBelow)
{
    float& scale = g_DebugOverlay.scale;
    // The exact comparison works for values set from this menu; a scale of 1.5 set elsewhere ticks
    // no item. With atOrBelow the item also stands for smaller values, so 0.3 ticks "x0.5".
    const bool checked = atOrBelow ? scale <= value : scale == value;
    if (ImGui::MenuItem(label, nullptr, checked))
        scale = value;
}

void AlphaItem(const char* label, float value, bool atOrBelow)
{
    float& alpha = g_DebugOverlay.alpha;
    const bool checked = atOrBelow ? alpha <= value : alpha == value;
    if (ImGui::MenuItem(label, nullptr, checked))
        alpha = value;
}

void MainMenuBar()
{
    // EndMainMenuBar may be called only when the bar was opened, and the same goes for each
    // BeginMenu and its EndMenu.
    if (!ImGui::BeginMainMenuBar())
        return;
    if (ImGui::BeginMenu("Debug")) {
        // The item toggles the window's open directly, so DebugOverlay_Draw, which visits the
        // windows after the menu, shows or drops it in the same frame.
        for (TQDebugWindowBase* w = g_overlay.head; w; w = w->next)
            ImGui::MenuItem(w->name, nullptr, &w->open);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Views")) {
        DebugView_MenuItems();
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("System")) {
        if (ImGui::BeginMenu("Scale")) {
            static const struct { const char* label; float value; } kScales[] = {
                {"x0.5", 0.5f}, {"x1", 1.0f}, {"x2", 2.0f}, {"x3", 3.0f}, {"x4", 4.0f}};
            for (size_t i = 0; i < std::size(kScales); ++i)
                ScaleItem(kScales[i].label, kScales[i].value, i == 0);
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Alpha")) {
            AlphaItem("0.5", 0.5f, true);
            AlphaItem("0.8", 0.8f, false);
            AlphaItem("1.0", 1.0f, false);
            ImGui::EndMenu();
        }
        ImGui::EndMenu();
    }
    if (g_overlay.hooks.versionText) {
        // Placed from the right edge: in a bar 1920 wide the text starts at 1520.
        ImGui::SameLine(ImGui::GetWindowWidth() - kVersionOffset);
        const std::string text = g_overlay.hooks.versionText();
        ImGui::TextUnformatted(text.c_str());
    }
    ImGui::EndMainMenuBar();
}

bool DrawEventEnabled()
{
    // Without a hook, drawing counts as enabled.
    return !g_overlay.hooks.drawEventEnabled || g_overlay.hooks.drawEventEnabled();
}

void OpenUIFrame()
{
    // NewFrame needs a built font atlas and takes in the input given so far, so fonts, input and
    // font texture come before it.
    DebugOverlay_RunFontQueue();
    DebugOverlay_UpdateInput();
    if (!DebugOverlay_HasFontTexture())
        DebugOverlay_CreateFontTexture();
    ImGui::NewFrame();
    g_overlay.uiFrameOpen = true;
    g_overlay.uiFrameStarted = true;
}

// After the device exists: the timing bar's span, the overlay texture (built-in image 15), frame not begun.
void DebugOverlay_InitRenderer()
{
    DebugOverlay_ResetTiming();
    DebugOverlay_CreateOverlayTexture();
    g_overlay.frameBegun = false;
}

} // namespace

// The window keeps its own copy of the name. A bit of 0 keeps it out of the exchange with the
// flags, so its open state lives only in the window.
TQDebugWindowBase::TQDebugWindowBase(const char* windowName, uint32_t windowBit)
    : name(MemoryManager::StrDup(windowName)), bit(windowBit)
{
}

void TQDebugWindowBase::SyncOpenFromFlags()
{
    // The overlay's open bit is masked out, so that bit alone never opens a window.
    if (bit)
        open = (bit & g_DebugOverlayFlags & ~kDebugOverlayOpenBit) != 0;
}

void TQDebugWindowBase::PreDraw()
{
    // Both settings apply to the next window begun, so PreDraw must come right before Draw.
    // ImGuiCond_Always makes the flags override the collapsed state that imgui remembers.
    ImGui::SetNextWindowCollapsed((bit & g_DebugOverlayCollapsed & ~kDebugOverlayOpenBit) != 0, ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(g_DebugOverlay.alpha);
}

void TQDebugWindowBase::SaveCollapsed()
{
    // Asks about the current window, so this must be called between its Begin and End.
    if (ImGui::IsWindowCollapsed())
        g_DebugOverlayCollapsed |= bit;
    else
        g_DebugOverlayCollapsed &= ~(bit & ~kDebugOverlayOpenBit);
}

void TQDebugWindowBase::SyncOpenToFlags()
{
    if (!bit)
        return;
    // Closing a window clears its own bit but leaves the overlay's open bit set, even if the
    // window's bit contains it.
    if (open)
        g_DebugOverlayFlags |= bit;
    else
        g_DebugOverlayFlags &= ~(bit & ~kDebugOverlayOpenBit);
}

void DebugOverlay_SetHooks(const DebugOverlayHooks& hooks)
{
    g_overlay.hooks = hooks;
}

const DebugOverlayHooks& DebugOverlay_GetHooks()
{
    return g_overlay.hooks;
}

void DebugOverlay_InstallRendererHooks()
{
    GR_OverlayHooks hooks;
    hooks.beginFrame = DebugOverlay_BeginFrame;
    hooks.draw = DebugOverlay_Draw;
    hooks.initRenderer = DebugOverlay_InitRenderer;
    GR_SetOverlayHooks(hooks);
}

void DebugOverlay_BeginFrame()
{
    DebugOverlay_ResetTiming();
    g_overlay.frameBegun = true;
    g_overlay.frameStart = Timing_GetTimeMicros();
    GR_Batch_Counters() = {};
    if (!g_overlay.head) {
        if (!g_overlay.contextMade)
            MakeContext();
        MakeWindows();
    }
    // No UI frame starts before the overlay is first shown: building the font atlas a frame needs was the larger
    // part of the overlay's cost at a start, and most runs never show it.
    if (g_overlay.contextMade && !g_overlay.uiFrameOpen && (g_overlay.uiFrameStarted || DebugOverlay_IsShown()))
        OpenUIFrame();
    // Must be the first section begun after the reset, since DebugOverlay_Draw reads section 0 as
    // the total.
    DebugOverlay_BeginTiming(kTotalColour, "Total");
}

void DebugOverlay_Draw()
{
    // When no frame was begun, one begins here, and the total then covers only the time from this
    // point.
    if (!g_overlay.frameBegun)
        DebugOverlay_BeginFrame();
    const int64_t now = Timing_GetTimeMicros();
    DebugOverlay_CloseTotal(now);
    const TimingSection& total = DebugOverlay_TimingSections()[0];
    const int64_t span = total.end - total.start;
    // The span is in microseconds from the frame's begin to this call: 20000 gives a rate of 50. A
    // span of 0 gives 0 instead of a division by zero.
    g_overlay.frameRate = span > 0 ? 1000000.0 / double(span) : 0;

    // When this is skipped, an open UI frame stays open, and DebugOverlay_BeginFrame sees
    // uiFrameOpen and does not call NewFrame a second time.
    if (g_overlay.contextMade && DebugOverlay_IsShown() && DrawEventEnabled()) {
        if (!g_overlay.uiFrameOpen)
            OpenUIFrame(); // shown for the first time during this frame
        ImGui::GetIO().DisplayFramebufferScale = ImVec2(g_DebugOverlay.scale, g_DebugOverlay.scale);
        // Taken from the flags before the menu is drawn, so its ticks show changes made to the
        // flags elsewhere.
        for (TQDebugWindowBase* w = g_overlay.head; w; w = w->next)
            w->SyncOpenFromFlags();
        MainMenuBar();
        for (TQDebugWindowBase* w = g_overlay.head; w; w = w->next) {
            if (!w->open)
                continue;
            w->PreDraw();
            w->Draw();
            w->PostDraw();
        }
        // Ends the UI frame; the draw data stays valid until the next NewFrame, so it is drawn at
        // once.
        ImGui::Render();
        DebugOverlay_RenderDrawData(ImGui::GetDrawData());
        g_overlay.uiFrameOpen = false;
        // Stored only now, because the menu and the windows may have changed open while drawing;
        // otherwise the next SyncOpenFromFlags would undo it.
        for (TQDebugWindowBase* w = g_overlay.head; w; w = w->next)
            w->SyncOpenToFlags();
        SaveIniFileWhenAsked();
    }
    g_overlay.frameBegun = false;
}

bool DebugOverlay_WantsKeyboard()
{
    // contextMade is tested first, as ImGui::GetIO may not be called without a context.
    return g_overlay.contextMade && DebugOverlay_IsShown() && ImGui::GetIO().WantCaptureKeyboard;
}

bool DebugOverlay_WantsMouse()
{
    return g_overlay.contextMade && DebugOverlay_IsShown() && ImGui::GetIO().WantCaptureMouse;
}

int64_t DebugOverlay_DeltaTimeMicros()
{
    return g_overlay.hooks.deltaTimeMicros ? g_overlay.hooks.deltaTimeMicros() : 0;
}

bool DebugOverlay_Created()
{
    return g_overlay.head != nullptr;
}

double DebugOverlay_LastFrameRate()
{
    // Worked out in DebugOverlay_Draw, also while the overlay is hidden; 0 before the first draw.
    return g_overlay.frameRate;
}

int64_t DebugOverlay_FrameStartTime()
{
    return g_overlay.frameStart;
}

bool DebugOverlay_FrameBegun()
{
    return g_overlay.frameBegun;
}

bool DebugOverlay_UIFrameOpen()
{
    return g_overlay.uiFrameOpen;
}
