// The headless window, the message queue and SDL's video start.
#include "platform/window/OSWindow.h"

#include "platform/window/KeyRecord.h"
#include "platform/window/OSDisplay.h"
#include "platform/window/OSWindowSDL.h"
#include "platform/window/WindowEvents.h"

#include <SDL.h>

#include <cstring>
#include <deque>

namespace {

constexpr uint64_t VK_F4 = 0x73;

struct QueueState {
    std::deque<WindowMessage> posted;
    bool videoTried = false;
    bool videoUp = false;
    bool eventsUp = false; // SDL's event queue alone, for a headless window
    std::string videoError;
};

QueueState g_queue;

class HeadlessWindow;
// The headless window whose size the events pushed into SDL's queue are read with.
HeadlessWindow* g_headless = nullptr;

class HeadlessWindow final : public OSWindow {
public:
    explicit HeadlessWindow(const OSWindowDesc& desc)
        : m_title(desc.title ? desc.title : ""), m_x(desc.x), m_y(desc.y), m_width(desc.width),
          m_height(desc.height), m_bordered(desc.bordered), m_visible(!desc.hidden)
    {
        g_headless = this;
    }
    ~HeadlessWindow() override
    {
        if (g_headless == this)
            g_headless = nullptr;
    }

    SDL_Window* SDLWindow() override { return nullptr; }
    void* NativeHandle() override { return nullptr; }
    void SetTitle(const char* title) override { m_title = title ? title : ""; }
    void Show() override { m_visible = true; }
    bool Visible() override { return m_visible; }

    void GetClientSize(int32_t* width, int32_t* height) override
    {
        *width = m_minimised ? 0 : m_width;
        *height = m_minimised ? 0 : m_height;
    }
    void GetClientOrigin(int32_t* x, int32_t* y) override
    {
        *x = m_x;
        *y = m_y;
    }
    void SetClientOrigin(int32_t x, int32_t y) override
    {
        m_x = x;
        m_y = y;
    }
    // The limits hold for every size, as a window manager holds them for the user's drags.
    void SetClientSize(int32_t width, int32_t height) override
    {
        m_width = Limit(width, m_minWidth, m_maxWidth);
        m_height = Limit(height, m_minHeight, m_maxHeight);
    }
    void SetStyle(bool bordered, bool) override { m_bordered = bordered; }
    bool Bordered() override { return m_bordered; }
    void SetSizeLimits(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight) override
    {
        m_minWidth = minWidth;
        m_minHeight = minHeight;
        m_maxWidth = maxWidth;
        m_maxHeight = maxHeight;
    }
    void Minimise() override { m_minimised = true; }
    void Restore() override { m_minimised = false; }
    bool Minimised() override { return m_minimised; }
    void Raise() override { m_visible = true; }
    bool HasFocus() override { return true; }
    void SetCapture(bool on) override { m_captured = on; }
    bool Captured() override { return m_captured; }
    void SetCursor(int32_t index) override { m_cursor = index; }
    int32_t Cursor() override { return m_cursor; }
    bool WarpMouse(int32_t x, int32_t y) override
    {
        OSDisplay_SetCursor(m_x + x, m_y + y);
        return true;
    }
    int32_t MonitorIndex() override
    {
        OSRect monitors[16];
        int32_t count = OSDisplay_GetMonitors(monitors, 16);
        for (int32_t i = 0; i < count && i < 16; ++i) {
            const OSRect& m = monitors[i];
            if (m_x >= m.left && m_x < m.right && m_y >= m.top && m_y < m.bottom)
                return i;
        }
        return 0;
    }

private:
    static int32_t Limit(int32_t value, int32_t low, int32_t high)
    {
        if (low > 0 && value < low)
            value = low;
        if (high > 0 && value > high)
            value = high;
        return value;
    }

    std::string m_title;
    int32_t m_x, m_y, m_width, m_height;
    int32_t m_minWidth = 0, m_minHeight = 0, m_maxWidth = 0, m_maxHeight = 0;
    bool m_bordered;
    bool m_visible;
    bool m_minimised = false;
    bool m_captured = false;
    int32_t m_cursor = 0;
};

bool NoScreen(const char* driver)
{
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

} // namespace

FrameMetrics OSWindow_FrameMetrics(bool bordered)
{
    // The caption and sizing frame of the system the games were written for, at 96 pixels per inch.
    return bordered ? FrameMetrics{23, 4} : FrameMetrics{0, 0};
}

bool OSWindow_StartVideo(std::string* error)
{
    if (!g_queue.videoTried) {
        g_queue.videoTried = true;
        // Closing the window is the window's own message; SDL's quit then only stands for a signal.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        g_queue.videoUp = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!g_queue.videoUp) {
            g_queue.videoError = SDL_GetError();
        } else if (NoScreen(SDL_GetCurrentVideoDriver())) {
            // SDL falls back to drivers that show nothing when no display answers: that is no display.
            g_queue.videoError = std::string("only SDL's ") + SDL_GetCurrentVideoDriver() + " video driver started";
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            g_queue.videoUp = false;
        }
    }
    if (!g_queue.videoUp && error)
        *error = g_queue.videoError;
    return g_queue.videoUp;
}

bool OSWindow_HasDisplay()
{
    return g_queue.videoUp;
}

// Without a display, SDL's event queue still carries the events the runner itself pushes (the keys a script
// presses, a test's input); SDL's signal handlers stay off, so a signal ends a headless run as before.
std::unique_ptr<OSWindow> OSWindow_CreateHeadless(const OSWindowDesc& desc)
{
    if (!g_queue.eventsUp && !g_queue.videoUp) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        g_queue.eventsUp = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
    }
    return std::make_unique<HeadlessWindow>(desc);
}

namespace {
// The posted messages first, then the window system's events.
bool NextMessage(WindowMessage* message);
} // namespace

// Every key message passes the key record on its way out.
bool OSWindow_PollMessage(WindowMessage* message)
{
    if (!NextMessage(message))
        return false;
    KeyRecord_Note(*message);
    return true;
}

namespace {

bool NextMessage(WindowMessage* message)
{
    if (!g_queue.posted.empty()) {
        *message = g_queue.posted.front();
        g_queue.posted.pop_front();
        return true;
    }
    if (!g_queue.videoUp && !g_queue.eventsUp)
        return false;
    WindowEventContext context{0, 0, false};
    if (!OSWindowSDL_EventContext(&context) && g_headless) {
        g_headless->GetClientSize(&context.clientWidth, &context.clientHeight);
        context.capturing = g_headless->Captured();
    }
    SDL_Event event;
    WindowMessage messages[kMaxMessagesPerEvent];
    while (SDL_PollEvent(&event)) {
        int32_t count = Window_TranslateEvent(event, context, messages);
        if (count == 0)
            continue;
        g_queue.posted.insert(g_queue.posted.end(), messages + 1, messages + count);
        *message = messages[0];
        return true;
    }
    return false;
}

} // namespace

void OSWindow_PostMessage(const WindowMessage& message)
{
    g_queue.posted.push_back(message);
}

void OSWindow_ClearMessages()
{
    g_queue.posted.clear();
}

int64_t OSWindow_DefaultProcedure(const WindowMessage& message)
{
    if (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4)
        OSWindow_PostMessage({WM_CLOSE, 0, 0, true});
    return 0;
}
