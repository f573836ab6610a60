#include "shell/Variable_BuiltIn_Shell.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "platform/os/SystemVersion.h"
#include "render/SharedRunnerBlock.h"
#include "script/Variable_BuiltIn_Rows.h"
#include "shell/CommandLine.h"

#include <cstring>
#include <iterator>
#include <string>

namespace {

constexpr int kOSWindows = 0;
constexpr int kNoDevice = -1;
constexpr int kNotABrowser = -1;
constexpr int32_t kVersionMajorShift = 65536;
constexpr const char* kSecureScheme = "https://";
constexpr const char* kApiHostParameter = "api_env";

// --- the operating system

// A number that never changes in this runner.
template <int Value>
bool GV_Constant(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, Value);
    return true;
}

bool GV_OsVersion(ZZObjectBase*, int32_t, RValue* result)
{
    int32_t major = 0, minor = 0;
    bool known = OS_GetSystemVersion(&major, &minor);
    BuiltinResult_Number(result, known ? double(major) * kVersionMajorShift + minor : -1);
    return true;
}

bool GV_BrowserWidth(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, g_SharedRunnerBlock.canvasWidth);
    return true;
}

bool GV_BrowserHeight(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_Number(result, g_SharedRunnerBlock.canvasHeight);
    return true;
}

const BuiltinVariableRow kOSRows[] = {
    {"os_type", GV_Constant<kOSWindows>, nullptr},    {"os_device", GV_Constant<kNoDevice>, nullptr},
    {"os_version", GV_OsVersion, nullptr},           {"os_browser", GV_Constant<kNotABrowser>, nullptr},
    {"browser_width", GV_BrowserWidth, nullptr}, {"browser_height", GV_BrowserHeight, nullptr},
};

// --- rollback, without a session

// Without a session: frame 0, no confirmed frame (-1), no event (0).
template <int64_t Value>
bool GV_RollbackInt64(ZZObjectBase*, int32_t, RValue* result)
{
    RValue_Free(result);
    RValue_InitInt64(result, Value);
    return true;
}

// No event has been raised: an object value that holds no struct.
bool GV_RollbackEventParam(ZZObjectBase*, int32_t, RValue* result)
{
    RValue_Free(result);
    RValue_InitObject(result, nullptr);
    return true;
}

bool GV_RollbackGameRunning(ZZObjectBase*, int32_t, RValue* result)
{
    RValue_Free(result);
    RValue_InitBool(result, false);
    return true;
}

// A launch parameter: the first argument after the program's own that begins with the key and holds "=", its text
// after the first "="; "" without one.
std::string LaunchParameter(const char* key)
{
    for (int i = 1; i < CommandLine_ArgumentCount(); ++i) {
        char* argument = CommandLine_Argument(i);
        const char* equals = std::strchr(argument, '=');
        bool match = equals && std::strncmp(argument, key, std::strlen(key)) == 0;
        std::string value = match ? equals + 1 : "";
        MemoryManager::Free(argument);
        if (match)
            return value;
    }
    return std::string();
}

bool GV_RollbackApiServer(ZZObjectBase*, int32_t, RValue* result)
{
    BuiltinResult_String(result, (kSecureScheme + LaunchParameter(kApiHostParameter)).c_str());
    return true;
}

const BuiltinVariableRow kRollbackRows[] = {
    {"rollback_current_frame", GV_RollbackInt64<0>, nullptr},
    {"rollback_confirmed_frame", GV_RollbackInt64<-1>, nullptr},
    {"rollback_event_id", GV_RollbackInt64<0>, nullptr},
    {"rollback_event_param", GV_RollbackEventParam, nullptr},
    {"rollback_game_running", GV_RollbackGameRunning, nullptr},
    {"rollback_api_server", GV_RollbackApiServer, nullptr},
};

// --- the live wallpaper: the companion link delivers the holders of both values; without one a read fails.

bool GV_WallpaperValue(ZZObjectBase*, int32_t, RValue*)
{
    return false;
}

const BuiltinVariableRow kWallpaperRows[] = {
    {"wallpaper_config", GV_WallpaperValue, nullptr},
    {"wallpaper_subscription_data", GV_WallpaperValue, nullptr},
};

} // namespace

const BuiltinVariableRows g_OSVariableRows{kOSRows, int32_t(std::size(kOSRows))};
const BuiltinVariableRows g_RollbackVariableRows{kRollbackRows, int32_t(std::size(kRollbackRows))};
const BuiltinVariableRows g_WallpaperVariableRows{kWallpaperRows, int32_t(std::size(kWallpaperRows))};
