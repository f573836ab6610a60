/*
 * Answers questions about the screen, the locale, the machine and the GUI size, and holds the
 * pause, GUI and application surface state. The display and locale values are asked of the
 * platform layer on every call, then cut or replaced by a fallback here. A pause request is just
 * recorded until OS_PauseStep turns it into the paused flag. The GUI size is worked out on demand
 * from the settings, the canvas and the application surface.
 */
#include "shell/OS_Main.h"

#include "core/Console.h"
#include "core/SHA1.h"
#include "input/IO_Main.h"
#include "platform/os/MachineId.h"
#include "platform/os/SystemInfo.h"
#include "platform/window/OSDisplay.h"
#include "render/GR_Surface.h"
#include "render/SharedRunnerBlock.h"

#include <algorithm>
#include <cstring>

GUISettings g_GUISettings;
AppSurfaceState g_AppSurface{true, true, true, -1, -1};

namespace {

constexpr float kDefaultDPI = 96.0f;
constexpr size_t kLocaleNameBytes = 15;
// The key of the device id: it makes the id this engine's own, unlike the id of any other program.
constexpr char kDeviceIdKey[] = "Tovrick device id";

struct PauseState {
    bool requested = false;
    bool paused = false;
};

PauseState g_pause;

// Fills in the settings during static initialisation, before a data file is loaded. With plain
// zeros, a width and height of 0 would count as given sizes, since a negative setting is what
// follows the surface, and the window-to-GUI matrix would map every point to (0, 0).
struct DefaultsAtLoad {
    DefaultsAtLoad() { GUI_ResetSettings(); }
} g_defaultsAtLoad;

// HMAC over SHA-1 (RFC 2104), as the text of its five words.
std::string KeyedHash(const char* key, const std::string& message)
{
    // The key is shorter than the 64-byte block, and the zeros after it are the padding HMAC asks
    // for.
    uint8_t block[64] = {};
    std::memcpy(block, key, std::min(std::strlen(key), sizeof block));
    uint8_t inner[64], outer[64];
    for (size_t i = 0; i < sizeof block; ++i) {
        inner[i] = block[i] ^ 0x36;
        outer[i] = block[i] ^ 0x5C;
    }
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, inner, sizeof inner);
    SHA1_Input(&context, reinterpret_cast<const uint8_t*>(message.data()), message.size());
    SHA1_Result(&context);
    uint8_t innerDigest[20];
    for (int i = 0; i < 5; ++i) {
        // Writes each word's highest byte first whatever the host's byte order: 0x01020304 becomes
        // 01 02 03 04. The digest must be copied out before the context is reset for the outer
        // hash.
        for (int b = 0; b < 4; ++b)
            innerDigest[i * 4 + b] = uint8_t(context.intermediateHash[i] >> (24 - 8 * b));
    }
    SHA1_Reset(&context);
    SHA1_Input(&context, outer, sizeof outer);
    SHA1_Input(&context, innerDigest, sizeof innerDigest);
    SHA1_Result(&context);
    char text[41];
    SHA1_ToText(&context, text);
    return text;
}

std::string Cut(std::string text)
{
    if (text.size() > kLocaleNameBytes)
        text.resize(kLocaleNameBytes);
    return text;
}

} // namespace

float OS_GetDPIX()
{
    // Each axis falls back by itself, so a display that reports 0 for one of them still gives its
    // real value for the other.
    float x = 0, y = 0;
    return OSDisplay_GetDPI(&x, &y) && x > 0 ? x : kDefaultDPI;
}

float OS_GetDPIY()
{
    float x = 0, y = 0;
    return OSDisplay_GetDPI(&x, &y) && y > 0 ? y : kDefaultDPI;
}

std::string OS_GetLanguage()
{
    return Cut(OS_LocaleLanguage(OS_GetUserLocale()));
}

std::string OS_GetRegion()
{
    return Cut(OS_LocaleRegion(OS_GetUserLocale()));
}

std::string OS_GetDeviceId()
{
    std::string id = OS_GetMachineId();
    // The marker is passed on unhashed; hashed, it would look like a real id shared by all
    // machines without one.
    if (id == "NOT SUPPORTED")
        return id;
    return KeyedHash(kDeviceIdKey, id);
}

void OS_RequestPause()
{
    g_pause.requested = true;
}

void OS_PauseStep()
{
    // The request is tested first, so a new request during a paused frame keeps the flag set for
    // another frame instead of ending it.
    if (g_pause.requested) {
        g_ReleaseConsole.Output("Pause event has been registered for this frame\n");
        g_pause.paused = true;
        g_pause.requested = false;
    } else if (g_pause.paused) {
        g_ReleaseConsole.Output("Pause event has been unregistered\n");
        g_pause.paused = false;
    }
}

bool OS_IsPaused()
{
    return g_pause.paused;
}

void GUI_ResetSettings()
{
    g_GUISettings = {-1, -1, 1.0f, 1.0f, kGUINoOffset, kGUINoOffset, false, 1, 0, 0, 1, 0, 0};
}

namespace {

// The GUI size along one axis: the setting, else the canvas (maximised, or without an application surface) or
// the application surface, divided by the scale (a scale of exactly 0 counts as 1).
int32_t GUISize(int32_t setting, int32_t canvas, int32_t surface, float scale)
{
    // With no setting, a 1366 wide surface and a scale of 4 give 341.5, which is cut to 341.
    // AppSurface_GetSize reports -1 while there is no surface, and that selects the canvas.
    double c = setting;
    if (setting < 0)
        c = g_GUISettings.maximise || surface <= 0 ? canvas : surface;
    return int32_t(c / (scale == 0.0f ? 1.0f : scale));
}

} // namespace

bool AppSurface_GetSize(int32_t* width, int32_t* height)
{
    const Surface* surface = g_AppSurface.enabled ? GR_Surface_Get(GR_Surface_AppSurfaceId()) : nullptr;
    *width = surface ? surface->width : -1;
    *height = surface ? surface->height : -1;
    return surface != nullptr;
}

int32_t Display_GetGUIWidth()
{
    int32_t width, height;
    AppSurface_GetSize(&width, &height);
    return GUISize(g_GUISettings.width, g_SharedRunnerBlock.canvasWidth, width, g_GUISettings.xScale);
}

int32_t Display_GetGUIHeight()
{
    int32_t width, height;
    AppSurface_GetSize(&width, &height);
    return GUISize(g_GUISettings.height, g_SharedRunnerBlock.canvasHeight, height, g_GUISettings.yScale);
}

void Display_WindowToGUI(float x, float y, float* outX, float* outY)
{
    const GUISettings& g = g_GUISettings;
    *outX = x * g.m00 + y * g.m10 + g.m30;
    *outY = x * g.m01 + y * g.m11 + g.m31;
}

int32_t IO_GetMouseWindowX(int32_t device)
{
    return device >= 0 && device < kIO_DeviceCount ? g_IODevices.x[device] : 0;
}

int32_t IO_GetMouseWindowY(int32_t device)
{
    return device >= 0 && device < kIO_DeviceCount ? g_IODevices.y[device] : 0;
}
