#include "platform/window/OSDisplay.h"

#include "platform/window/OSWindow.h"
#include "platform/window/OSWindowSDL.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

namespace {

struct HeadlessDisplay {
    std::vector<OSRect> monitors{{0, 0, 1920, 1080}};
    int32_t cursorX = 0, cursorY = 0;
};

HeadlessDisplay g_headless;

} // namespace

// The result may exceed capacity, so a caller must bound its loop by both, as
// HeadlessWindow::MonitorIndex does.
int32_t OSDisplay_GetMonitors(OSRect* rects, int32_t capacity)
{
    if (!OSWindow_HasDisplay()) {
        const int32_t count = int32_t(g_headless.monitors.size());
        std::copy_n(g_headless.monitors.begin(), std::min(count, capacity), rects);
        return count;
    }
    const int32_t count = std::max(SDL_GetNumVideoDisplays(), 0);
    for (int32_t i = 0; i < count && i < capacity; ++i) {
        SDL_Rect bounds{0, 0, 0, 0};
        SDL_GetDisplayBounds(i, &bounds);
        // Right and bottom are exclusive: a monitor at x 1920 that is 1280 wide ends at 3200.
        // Bounds SDL cannot read stay an empty rectangle at 0, 0.
        rects[i] = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    }
    return count;
}

OSRect OSDisplay_Primary()
{
    // Stays all zero when SDL reports no monitors.
    OSRect primary{0, 0, 0, 0};
    OSDisplay_GetMonitors(&primary, 1);
    return primary;
}

int32_t OSDisplay_RefreshRate(int32_t monitor)
{
    SDL_DisplayMode mode;
    if (!OSWindow_HasDisplay() || SDL_GetCurrentDisplayMode(monitor, &mode) != 0)
        return 0;
    return mode.refresh_rate;
}

bool OSDisplay_GetDPI(float* x, float* y)
{
    // Without a display x and y are not written, so the result must be checked before they are
    // used.
    return OSWindow_HasDisplay() && SDL_GetDisplayDPI(0, nullptr, x, y) == 0;
}

void OSDisplay_GetCursor(int32_t* x, int32_t* y)
{
    if (OSWindow_HasDisplay()) {
        SDL_GetGlobalMouseState(x, y);
        return;
    }
    *x = g_headless.cursorX;
    *y = g_headless.cursorY;
}

void OSDisplay_SetCursor(int32_t x, int32_t y)
{
    if (OSWindow_HasDisplay()) {
        SDL_WarpMouseGlobal(x, y);
        return;
    }
    g_headless.cursorX = x;
    g_headless.cursorY = y;
}

void OSDisplay_SetHeadlessMonitors(const OSRect* rects, int32_t count)
{
    // The list is never left empty, and rects is not read in this case.
    if (count <= 0)
        g_headless.monitors.assign({{0, 0, 1920, 1080}});
    else
        g_headless.monitors.assign(rects, rects + count);
}

bool OSClipboard_HasText()
{
    return OSWindow_HasDisplay() && SDL_HasClipboardText() == SDL_TRUE;
}

std::string OSClipboard_GetText()
{
    if (!OSWindow_HasDisplay())
        return std::string();
    char* text = SDL_GetClipboardText();
    // The text is SDL's allocation: it is copied first, then released with SDL_free.
    std::string copy = text ? text : "";
    SDL_free(text);
    return copy;
}

bool OSClipboard_SetText(const char* text)
{
    return OSWindow_HasDisplay() && SDL_SetClipboardText(text ? text : "") == 0;
}

int32_t OSMessageBox_Show(const char* caption, const char* text, const char* const* buttons, int32_t count,
                          bool error)
{
    // The upper limit is the size of the button array below.
    if (!OSWindow_HasDisplay() || count < 1 || count > 4)
        return -1;
    SDL_MessageBoxButtonData data[4];
    for (int32_t i = 0; i < count; ++i) {
        uint32_t flags = 0;
        if (i == 0)
            flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        // A single button is both first and last and so answers Return and Escape alike.
        if (i == count - 1)
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        // The button's id is its index, which is why the id SDL reports can be returned as it is.
        data[i] = {flags, i, buttons[i]};
    }
    SDL_MessageBoxData box{};
    // The game's window is the box's parent: the window system keeps the box above it.
    box.window = OSWindowSDL_Current();
    box.flags = (error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.title = caption ? caption : "";
    box.message = text ? text : "";
    box.numbuttons = count;
    box.buttons = data;
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0)
        return -1;
    return pressed;
}
