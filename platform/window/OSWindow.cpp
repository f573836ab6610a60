// The headless window, the message queue and SDL's video start.
#include "platform/window/OSWindow.h"

#include "platform/window/KeyRecord.h"
#include "platform/window/OSDisplay.h"
#include "platform/window/OSWindowSDL.h"
#include "platform/window/WindowEvents.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint64_t VK_F4 = 0x73;
constexpr int kStopGraceMs = 3000;
constexpr int kDisplayLostExitCode = 1;

struct QueueState {
    std::deque<WindowMessage> posted;
    bool videoTried = false;
    bool videoUp = false;
    bool eventsUp = false; // SDL's event queue alone, for a headless window
    std::string videoError;
};

QueueState g_queue;

// --- the process's end when the display goes away or a stop signal comes

OSDisplayLostHook g_displayLost = nullptr;

// Xlib's own handler calls exit(), whose handlers then wait on the dead connection for ever.
int OnDisplayLost(Display* display)
{
    const char* name = display ? DisplayString(display) : "";
    if (g_displayLost) {
        g_displayLost(name);
    } else {
        std::fprintf(stderr, "The display %s is gone: the runner ends\n", name);
        std::fflush(stderr);
    }
    _exit(kDisplayLostExitCode);
}

// A stop signal is a byte on this pipe: the handler may do no more. The watcher turns the first into a close
// message (read by NextMessage) and ends the process itself when the close does not.
int g_stopPipe[2] = {-1, -1};
std::atomic<bool> g_stopRequested{false};

void OnStopSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(g_stopPipe[1], &number, 1);
    errno = saved;
}

void WriteStderr(const char* text)
{
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
}

// Kills the processes whose ids the file lists (numbers apart by blanks), read in pieces: a number may span two.
void KillListed(int file)
{
    char text[512];
    pid_t child = 0;
    for (ssize_t got; (got = read(file, text, sizeof text)) > 0;) {
        for (ssize_t i = 0; i < got; ++i) {
            if (text[i] >= '0' && text[i] <= '9') {
                child = child * 10 + (text[i] - '0');
            } else if (child > 0) {
                kill(child, SIGKILL);
                child = 0;
            }
        }
    }
    if (child > 0)
        kill(child, SIGKILL);
}

// The children of one of the process's threads (a child is listed under the thread that started it).
void EndChildrenOf(const char* task)
{
    char path[64] = "/proc/self/task/";
    std::strncat(path, task, 24);
    std::strcat(path, "/children");
    const int children = open(path, O_RDONLY | O_CLOEXEC);
    if (children < 0)
        return;
    KillListed(children);
    close(children);
}

// The runner's own child processes (a message box shown by a process of its own, a dialog program): they belong
// to the run and end with it. System calls on the stack's buffers alone: the main thread may have been held at
// any point, holding any lock (the allocator's, the C library's), and the end must not wait on one.
void EndChildren()
{
    const int tasks = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0)
        return;
    alignas(dirent64) char entries[4096];
    for (ssize_t got; (got = getdents64(tasks, entries, sizeof entries)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* task = reinterpret_cast<const dirent64*>(entries + at);
            at += task->d_reclen;
            if (task->d_name[0] != '.')
                EndChildrenOf(task->d_name);
        }
    }
    close(tasks);
}

[[noreturn]] void WatchStopSignals()
{
    unsigned char signal = 0;
    while (read(g_stopPipe[0], &signal, 1) != 1) {
    }
    g_stopRequested.store(true);
    pollfd again{g_stopPipe[0], POLLIN, 0};
    const bool second = poll(&again, 1, kStopGraceMs) > 0;
    WriteStderr(signal == SIGINT ? "SIGINT" : "SIGTERM");
    WriteStderr(second ? " again: the runner ends now\n" : ": the runner did not end within 3 s and ends now\n");
    EndChildren();
    _exit(128 + signal);
}

void InstallStopSignals()
{
    if (pipe2(g_stopPipe, O_CLOEXEC) != 0)
        return;
    std::thread(WatchStopSignals).detach();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void OnBrokenPipe(int)
{
}

// The loss only when the display is X's (SDL reached it through Xlib). A write to the closed connection raises
// SIGPIPE, which would end the process before Xlib tells of the loss: it is caught and does nothing (caught, not
// ignored, so that programs the runner starts get it back as it was).
void WatchTheDisplay()
{
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
        XSetIOErrorHandler(OnDisplayLost);
        struct sigaction pipeAction {};
        sigaction(SIGPIPE, nullptr, &pipeAction);
        if (pipeAction.sa_handler == SIG_DFL) {
            pipeAction.sa_handler = OnBrokenPipe;
            sigemptyset(&pipeAction.sa_mask);
            pipeAction.sa_flags = SA_RESTART;
            sigaction(SIGPIPE, &pipeAction, nullptr);
        }
    }
    InstallStopSignals();
}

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
        // Closing the window is the window's own message; the stop signals are the runner's own (a quit event of
        // SDL's would wait for a frame that a modal message box never lets come).
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        g_queue.videoUp = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!g_queue.videoUp) {
            g_queue.videoError = SDL_GetError();
        } else if (NoScreen(SDL_GetCurrentVideoDriver())) {
            // SDL falls back to drivers that show nothing when no display answers: that is no display.
            g_queue.videoError = std::string("only SDL's ") + SDL_GetCurrentVideoDriver() + " video driver started";
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            g_queue.videoUp = false;
        } else {
            WatchTheDisplay();
        }
    }
    if (!g_queue.videoUp && error)
        *error = g_queue.videoError;
    return g_queue.videoUp;
}

void OSWindow_SetDisplayLostHook(OSDisplayLostHook hook)
{
    g_displayLost = hook;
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
    if (g_stopRequested.exchange(false)) {
        *message = WindowMessage{WM_CLOSE, 0, 0, false};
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
