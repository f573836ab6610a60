// The overlay's built-in windows: the base class every one derives from and the makers of the eight windows, in
// the order of the window list (which is also the order of the "Debug" menu and of drawing).
// Main thread only.
#pragma once

#include <cstdint>

class TQDebugWindowBase {
public:
    TQDebugWindowBase(const char* name, uint32_t bit);
    TQDebugWindowBase(const TQDebugWindowBase&) = delete;
    TQDebugWindowBase& operator=(const TQDebugWindowBase&) = delete;

    // open = the window's bit of the flags word (bit 30 aside); a window without a bit is left alone.
    void SyncOpenFromFlags();
    // The next UI window collapsed exactly while the window's collapsed bit is set (applied every frame), and its
    // background alpha the overlay's.
    virtual void PreDraw();
    // Begins and ends its own UI window.
    virtual void Draw() = 0;
    virtual void PostDraw() {}
    // Called by Draw just before it ends its UI window: the collapsed bit follows the UI window.
    void SaveCollapsed();
    // The open flag back into the flags word (bit 30 never cleared).
    void SyncOpenToFlags();

    TQDebugWindowBase* next = nullptr;
    char* name;
    bool open = false;
    uint32_t bit;

protected:
    // The windows live until the process ends; no one deletes them through the base.
    ~TQDebugWindowBase() = default;
};

TQDebugWindowBase* TQFPSWindow_Create();
TQDebugWindowBase* TQLogWindow_Create();
TQDebugWindowBase* TQAudioWindow_Create();
TQDebugWindowBase* TQMemoryView_Create();
TQDebugWindowBase* TQTextureGroupView_Create();
TQDebugWindowBase* TQTextureView_Create();
TQDebugWindowBase* TQFlexPanelView_Create();
TQDebugWindowBase* TQDebugViewControl_Create();
