/*
 * Supplies the getters and row tables through which scripts read system and live wallpaper values.
 * Each getter writes its answer into the result and returns whether there was one. The system rows
 * always succeed, while the wallpaper rows pass on the success or failure of Wallpaper_GetConfig
 * and Wallpaper_GetSubscriptionData.
 */
#include "shell/Variable_BuiltIn_Shell.h"

#include "core/RValue.h"
#include "platform/os/SystemVersion.h"
#include "render/SharedRunnerBlock.h"
#include "script/Variable_BuiltIn_Rows.h"
#include "shell/OS_Main.h"
#include "shell/Wallpaper.h"

#include <iterator>

namespace {

constexpr int kNoDevice = -1;
constexpr int kNotABrowser = -1;
constexpr int32_t kVersionMajorShift = 65536;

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
    // Version 6.1 gives 6 * 65536 + 1 = 393217. An unknown version reads as -1 and is not a failed
    // read.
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
    {"os_type", GV_Constant<OS_GetType()>, nullptr},    {"os_device", GV_Constant<kNoDevice>, nullptr},
    {"os_version", GV_OsVersion, nullptr},           {"os_browser", GV_Constant<kNotABrowser>, nullptr},
    {"browser_width", GV_BrowserWidth, nullptr}, {"browser_height", GV_BrowserHeight, nullptr},
};

// --- the live wallpaper: the companion link delivers the holders of both values; without one a read fails.

bool GV_WallpaperConfig(ZZObjectBase*, int32_t, RValue* result)
{
    return Wallpaper_GetConfig(result);
}

bool GV_WallpaperSubscriptionData(ZZObjectBase*, int32_t, RValue* result)
{
    return Wallpaper_GetSubscriptionData(result);
}

const BuiltinVariableRow kWallpaperRows[] = {
    {"wallpaper_config", GV_WallpaperConfig, nullptr},
    {"wallpaper_subscription_data", GV_WallpaperSubscriptionData, nullptr},
};

} // namespace

// The header's extern declarations give these const objects external linkage, so its include must
// stay. The counts follow the arrays when rows are added.
const BuiltinVariableRows g_OSVariableRows{kOSRows, int32_t(std::size(kOSRows))};
const BuiltinVariableRows g_WallpaperVariableRows{kWallpaperRows, int32_t(std::size(kWallpaperRows))};
