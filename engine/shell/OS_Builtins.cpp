// The OS, device and application-surface built-ins of the platform group.
#include "shell/OS_Builtins.h"

#include "core/Console.h"
#include "core/GameHeader.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "core/Timing.h"
#include "data/Async_Requests.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "data/LoadSave.h"
#include "input/IO_Main.h"
#include "input/IO_Startup.h"
#include "input/IO_VirtualKeys.h"
#include "platform/os/SystemInfo.h"
#include "platform/window/OSWindow.h"
#include "render/GR_D3D.h"
#include "script/Array_Build.h"
#include "script/Builtin_Args.h"
#include "shell/OS_Main.h"
#include "shell/Run_Draw.h"
#include "shell/Window_Geometry.h"
#include "shell/Window_Main.h"

#include <cmath>
#include <cstdio>
#include <iterator>

namespace {

void Number(RValue& result, double value)
{
    RValue_InitReal(&result, value);
}

// One instance per constant, so that rows with a fixed answer share a body. The arguments are not
// even converted, unlike in F_ReadFlag.
template <int Value>
void F_Answer(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, Value);
}

void F_OSGetConfig(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // Only a null name falls back to "Default"; a name that is present is returned as it stands.
    RValue_SetString(&result, GameHeader_Get().configName ? GameHeader_Get().configName : "Default");
}

// Builds the value by hand: it is initialised as unset first, then given the pointer and its kind.
// A null pointer is stored as a pointer value too, so the key exists either way.
void AddPointer(int32_t map, const char* key, void* pointer)
{
    RValue value;
    RValue_InitUnset(&value);
    value.ptr = pointer;
    value.kind = VALUE_PTR;
    DsMap_AddValue(map, key, &value);
}

void F_OSGetInfo(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // Held from the allocation to the last key, so that other code taking this lock finds the map
    // either absent or complete.
    DsMutexScope lock;
    const int32_t map = DsMap_AllocSlot(new CDS_Map());
    DsMap_AddString(map, "video_adapter_description", g_Display.adapterDescription.c_str());
    // The graphics layer names no vendor, device, revision or memory sizes.
    for (const char* key : {"video_adapter_vendorid", "video_adapter_deviceid", "video_adapter_subsysid",
                            "video_adapter_revision", "video_adapter_dedicatedvideomemory",
                            "video_adapter_dedicatedsystemmemory", "video_adapter_sharedsystemmemory"})
        DsMap_AddReal(map, key, 0);
    // The graphics device is an OpenGL context, which is also its immediate context; it presents to the window.
    void* context = GR_D3D_Device ? OSWindow_CurrentGLContext() : nullptr;
    AddPointer(map, "video_d3d11_device", context);
    AddPointer(map, "video_d3d11_context", context);
    AddPointer(map, "video_d3d11_swapchain", Window_GetSDLWindow());
    DsMap_AddString(map, "udid", OS_GetDeviceId().c_str());
    DsMap_AddReal(map, "is64bit", 1);
    // The script receives a typed map reference, not a bare number. No copy of the id is kept
    // here, so releasing the map falls to the script.
    DS_InitRef(&result, REFTYPE_DS_MAP, map);
}

void F_OSGetLanguage(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_SetString(&result, OS_GetLanguage().c_str());
}

void F_OSGetRegion(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_SetString(&result, OS_GetRegion().c_str());
}

void F_OSIsNetworkConnected(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // A missing argument counts as 1. Modes 0 to 3 pass and then make no difference to the answer;
    // 4 or -1 raises the error and leaves the result unwritten.
    const int32_t mode = argc > 0 ? ZZGI32(args, 0) : 1;
    if (mode < 0 || mode > 3) {
        Runtime_Error("os_is_network_connected called with unsupported attempt_connection parameter (%d)\n", mode);
        return;
    }
    RValue_InitBool(&result, OS_IsInternetConnected() ? 1 : 0);
}

void F_OSIsPaused(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, OS_IsPaused() ? 1 : 0);
}

// Converts the argument and drops the value, so whatever ZZGB does with an unsuitable argument
// still happens. The result is not written.
void F_ReadFlag(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ZZGB(args, 0);
}

void F_SetOrientationLock(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    ZZGB(args, 0);
    ZZGB(args, 1);
    Number(result, 0);
}

void F_GetTimer(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // A double holds whole microseconds exactly up to 2^53, about 285 years, so the conversion
    // loses nothing in practice.
    Number(result, double(Timing_GetTimeMicros()));
}

void F_UrlGetDomain(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_SetString(&result, "localhost");
}

// The store-rating hook of other platforms: the texts are read and nothing follows.
void F_ShopLeaveRating(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    for (int i = 0; i < 4; ++i)
        ZZGS(args, i);
}

void F_DisplayGetDPIX(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, OS_GetDPIX());
}

void F_DisplayGetDPIY(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, OS_GetDPIY());
}

void F_DisplayGetGUIWidth(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, Display_GetGUIWidth());
}

void F_DisplayGetGUIHeight(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, Display_GetGUIHeight());
}

void F_DisplaySetGUISize(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // An explicit size replaces everything an earlier display_set_gui_maximise left behind: the
    // maximise flag, the offsets and the scales all go back to neutral. A size of -1 on an axis
    // makes it follow the window again.
    GUISettings& gui = g_GUISettings;
    gui.width = ZZGI32(args, 0);
    gui.height = ZZGI32(args, 1);
    gui.maximise = false;
    gui.xOffset = gui.yOffset = kGUINoOffset;
    gui.xScale = gui.yScale = 1.0f;
    // Comes last because the visible rectangle has to be worked out from the finished settings.
    GUI_UpdateVisibleRect();
    Number(result, 0);
}

// Up to four arguments: x and y scale, x and y offset; (-1, -1) only switches maximising on.
void F_DisplaySetGUIMaximise(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    GUISettings& gui = g_GUISettings;
    gui.maximise = true;
    gui.xOffset = gui.yOffset = kGUINoOffset;
    gui.xScale = gui.yScale = 1.0f;
    // The size follows the window from here on. All the defaults are set before the arguments are
    // read, so an omitted one keeps its default: a single argument of 2 gives an x scale of 2, a y
    // scale of 1 and no offsets.
    gui.width = gui.height = -1;
    // The pair (-1, -1) is special only when exactly two arguments are given. With a third or
    // fourth argument, the -1s are taken literally as scales.
    bool scalesGiven = !(argc == 2 && ZZGR(args, 0) == -1 && ZZGR(args, 1) == -1);
    if (scalesGiven && argc > 0)
        gui.xScale = ZZGF(args, 0);
    if (scalesGiven && argc > 1)
        gui.yScale = ZZGF(args, 1);
    if (scalesGiven && argc > 2)
        gui.xOffset = ZZGF(args, 2);
    if (scalesGiven && argc > 3)
        gui.yOffset = ZZGF(args, 3);
    GUI_UpdateVisibleRect();
}

void F_DeviceMouseRawX(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Window pixels as the input holds them, without the GUI transform that F_DeviceMouseToGUI
    // applies.
    Number(result, IO_GetMouseWindowX(ZZGI32(args, 0)));
}

void F_DeviceMouseRawY(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Number(result, IO_GetMouseWindowY(ZZGI32(args, 0)));
}

// The GUI position of a device's window position, floored; undefined for another device number.
template <bool Y>
void F_DeviceMouseToGUI(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t device = ZZGI32(args, 0);
    if (device < 0 || device >= kIO_DeviceCount)
        return;
    float x = 0, y = 0;
    // Both axes are converted even though one is returned, since the conversion takes a whole
    // point.
    Display_WindowToGUI(float(IO_GetMouseWindowX(device)), float(IO_GetMouseWindowY(device)), &x, &y);
    // Flooring rounds towards negative infinity, so -0.5 becomes -1, where a cast to an integer
    // would give 0.
    Number(result, std::floor(Y ? y : x));
}

void F_VirtualKeyAdd(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t index =
        IO_VirtualKey_Add(ZZGI32(args, 0), ZZGI32(args, 1), ZZGI32(args, 2), ZZGI32(args, 3), ZZGI32(args, 4));
    // Handles are the record's index plus one, so record 0 has handle 1 and 0 is never handed out.
    // A failed add gives -1. F_VirtualKey undoes the shift, and the two must change together.
    Number(result, index < 0 ? -1 : index + 1);
}

// Delete, hide and show of the handle's record (its index + 1).
template <int Action>
void F_VirtualKey(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t index = ZZGI32(args, 0) - 1;
    // Action 0 deletes, 1 hides and 2 shows: the comparison with 2 is the shown flag, so 1 passes
    // false. Handle 3 reaches record 2, and a handle the input refuses ends in the error below.
    const bool done = Action == 0 ? IO_VirtualKey_Delete(index) : IO_VirtualKey_SetShown(index, Action == 2);
    if (!done)
        Runtime_Error("Illegal virtual key handle");
}

void F_AppSurfaceEnable(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const double on = ZZGR(args, 0);
    // The size is saved before the flag changes and only while the surface is on, so switching off
    // twice in a row keeps the size saved by the first call.
    if (g_AppSurface.enabled)
        AppSurface_GetSize(&g_AppSurface.savedWidth, &g_AppSurface.savedHeight);
    // The threshold makes 1 switch it on, while 0.5, 0 and negative numbers switch it off.
    g_AppSurface.enabled = on > 0.5;
}

void F_AppSurfaceIsEnabled(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, g_AppSurface.enabled ? 1 : 0);
}

void F_AppSurfaceDrawEnable(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    g_AppSurface.drawAuto = ZZGR(args, 0) > 0.5;
}

void F_AppSurfaceIsDrawEnabled(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, g_AppSurface.drawAuto ? 1 : 0);
}

void F_ApplicationGetPosition(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    int32_t rect[4];
    Window_GetAppSurfaceRect(rect);
    RefArray* array = Array_NewInto(&result);
    // The test of array sits in the loop condition, so when no array could be made nothing is
    // stored. The elements keep the order in which Window_GetAppSurfaceRect fills the rectangle.
    for (int64_t i = 0; array && i < 4; ++i) {
        RValue number;
        RValue_InitReal(&number, rect[i]);
        Array_Store(array, i, &number);
    }
}

void F_DebugInputPlayback(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    IO_Recorder_Playback(ZZGS(args, 0));
}

void F_DebugInputRecord(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    IO_Recorder_Record(ZZGI32(args, 0));
}

void F_DebugInputSave(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    IO_Recorder_Save(ZZGS(args, 0));
}

// --- the cloud: this platform has no cloud service, so its hooks take what they are handed and queue no request;
// the result is the id a request would have taken.

// Two arguments, one of them a string; false after the error.
bool CloudArguments(int argc, RValue* args)
{
    if (argc != 2) {
        Runtime_Error("Illegal argument count");
        return false;
    }
    // Fails only when neither argument is a string: ("save", 5) passes and (1, 2) does not.
    if (args[0].Kind() != VALUE_STRING && args[1].Kind() != VALUE_STRING) {
        Runtime_Error("Illegal argument type");
        return false;
    }
    return true;
}

// The save area's file of the name, else the bundle's, opened for reading; null when neither opens.
FILE* OpenSavedOrBundled(const char* name)
{
    // The save area comes first, so a file written there hides the bundled one of the same name.
    // The caller owns the returned file and must close it.
    FILE* file = LoadSave_OpenSaveFile(name, "rb");
    return file ? file : LoadSave_OpenBundleFile(name, "rb");
}

void F_CloudFileSave(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // Set before any check, so that each early return below answers 0.
    Number(result, 0);
    if (!CloudArguments(argc, args))
        return;
    const char* name = ZZGS(args, 0);
    FILE* file = OpenSavedOrBundled(name);
    if (!file) {
        g_ReleaseConsole.Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    // The file was opened only to find out whether it exists and can be read; its contents are not
    // looked at.
    std::fclose(file);
    Number(result, Async_NextRequestId());
}

void F_CloudStringSave(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Number(result, 0);
    // The strings themselves are never read here; after a failed check the 0 set above stays as
    // the answer.
    if (CloudArguments(argc, args))
        Number(result, Async_NextRequestId());
}

void F_CloudSynchronise(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Number(result, Async_NextRequestId());
}

void F_StubString(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_SetString(&result, "");
}

// A handler that reads args without looking at argc relies on its row's number covering its
// highest index: F_VirtualKeyAdd reads args 0 to 4 and is listed with 5. The number is not an
// upper limit, though: display_set_gui_maximise is listed with 2 and its handler takes up to four,
// and os_is_network_connected is listed with 0 and takes an optional one.
const BuiltinFunction kRows[] = {
    {"virtual_key_add", F_VirtualKeyAdd, 5},
    {"virtual_key_delete", F_VirtualKey<0>, 1},
    {"virtual_key_hide", F_VirtualKey<1>, 1},
    {"virtual_key_show", F_VirtualKey<2>, 1},
    {"cloud_file_save", F_CloudFileSave, 2},
    {"cloud_string_save", F_CloudStringSave, 2},
    {"cloud_synchronise", F_CloudSynchronise, 0},
    {"url_get_domain", F_UrlGetDomain, 1},
    {"shop_leave_rating", F_ShopLeaveRating, 4},
    {"get_timer", F_GetTimer, 0},
    {"os_get_config", F_OSGetConfig, 0},
    {"os_get_info", F_OSGetInfo, 0},
    {"os_get_language", F_OSGetLanguage, 0},
    {"os_get_region", F_OSGetRegion, 0},
    {"os_request_permission", F_Answer<0>, 1},
    {"os_check_permission", F_Answer<0>, 1},
    {"code_is_compiled", F_Answer<1>, 0},
    {"display_get_dpi_x", F_DisplayGetDPIX, 0},
    {"display_get_dpi_y", F_DisplayGetDPIY, 0},
    {"display_set_gui_size", F_DisplaySetGUISize, 2},
    {"display_get_gui_width", F_DisplayGetGUIWidth, 0},
    {"display_get_gui_height", F_DisplayGetGUIHeight, 0},
    {"display_set_gui_maximise", F_DisplaySetGUIMaximise, 2},
    {"display_set_gui_maximize", F_DisplaySetGUIMaximise, 2},
    {"Zavok_IsKeypadOpen", F_Answer<0>, 0},
    {"device_mouse_raw_x", F_DeviceMouseRawX, 1},
    {"device_mouse_raw_y", F_DeviceMouseRawY, 1},
    {"device_mouse_x_to_gui", F_DeviceMouseToGUI<false>, 1},
    {"device_mouse_y_to_gui", F_DeviceMouseToGUI<true>, 1},
    {"device_get_tilt_x", F_Answer<0>, 0},
    {"device_get_tilt_y", F_Answer<0>, 0},
    {"device_get_tilt_z", F_Answer<0>, 0},
    {"device_is_keypad_open", F_Answer<0>, 0},
    {"os_is_paused", F_OSIsPaused, 0},
    {"os_is_network_connected", F_OSIsNetworkConnected, 0},
    {"os_powersave_enable", F_ReadFlag, 1},
    {"os_lock_orientation", F_Answer<0>, 1},
    {"os_set_orientation_lock", F_SetOrientationLock, 2},
    {"application_surface_draw_enable", F_AppSurfaceDrawEnable, 1},
    {"application_surface_is_draw_enabled", F_AppSurfaceIsDrawEnabled, 0},
    {"application_get_position", F_ApplicationGetPosition, 0},
    {"application_surface_enable", F_AppSurfaceEnable, 1},
    {"application_surface_is_enabled", F_AppSurfaceIsEnabled, 0},
    {"extension_stubfunc_string", F_StubString, 0},
    {"debug_input_record", F_DebugInputRecord, 1},
    {"debug_input_save", F_DebugInputSave, 1},
    {"debug_input_playback", F_DebugInputPlayback, 1},
};

} // namespace

// The table is static, so the pointer stays valid for the whole run. The count comes from the
// array itself, so a new row needs no other change here.
const BuiltinFunction* OS_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
