/*
 * Answers built-ins that have no working counterpart on this platform, so that a script calling
 * them gets a fixed number, or an untouched result, and runs on. At registration two tables of
 * names are walked and each name is bound to its table's one shared function, which prints a line
 * and then returns 0. The two silent functions are exported for other registration code. Nothing
 * is remembered between calls.
 */
#include "extensions/Platform_Stubs.h"

#include "core/Console.h"
#include "core/RValue.h"
#include "script/Code_Function.h"

namespace {

// The loop that registers these takes its length from the array, so a name is added here alone. A
// comma dropped between two entries would still compile: C++ joins neighbouring literals, and both
// names would be lost in one long one.
const char* const kWindows8[] = {
    "win8_livetile_tile_notification", "win8_livetile_tile_clear", "win8_livetile_badge_notification",
    "win8_livetile_badge_clear", "win8_livetile_queue_enable", "win8_appbar_enable", "win8_appbar_add_element",
    "win8_appbar_remove_element", "win8_share_image", "win8_share_screenshot", "win8_share_file", "win8_share_url",
    "win8_share_text", "win8_settingscharm_add_entry", "win8_settingscharm_add_html_entry",
    "win8_settingscharm_add_xaml_entry", "win8_settingscharm_set_xaml_property",
    "win8_settingscharm_get_xaml_property", "win8_settingscharm_remove_entry", "win8_search_enable",
    "win8_search_disable", "win8_search_add_suggestions", "win8_device_touchscreen_available",
    "win8_secondarytile_pin", "win8_secondarytile_delete", "win8_secondarytile_badge_notification",
    "win8_livetile_notification_begin", "win8_livetile_notification_secondary_begin",
    "win8_livetile_notification_expiry", "win8_livetile_notification_tag", "win8_livetile_notification_text_add",
    "win8_livetile_notification_image_add", "win8_livetile_notification_end",
};

// Not the list above with another prefix: uwp_secondarytile_tile_clear and
// uwp_livetile_notification_template_add exist only here, while the share, search and settings
// charm names exist only there.
const char* const kWindowsUWP[] = {
    "uwp_livetile_tile_clear", "uwp_livetile_badge_notification", "uwp_livetile_badge_clear",
    "uwp_livetile_queue_enable", "uwp_secondarytile_pin", "uwp_secondarytile_delete",
    "uwp_secondarytile_badge_notification", "uwp_secondarytile_tile_clear", "uwp_secondarytile_badge_clear",
    "uwp_livetile_notification_begin", "uwp_livetile_notification_secondary_begin",
    "uwp_livetile_notification_expiry", "uwp_livetile_notification_tag", "uwp_livetile_notification_text_add",
    "uwp_livetile_notification_image_add", "uwp_livetile_notification_end", "uwp_livetile_notification_template_add",
    "uwp_appbar_enable", "uwp_appbar_add_element", "uwp_appbar_remove_element", "uwp_device_touchscreen_available",
};

} // namespace

void Platform_StubMinusOne(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitReal(&result, -1.0);
}

void Platform_StubZero(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitReal(&result, 0.0);
}

// Shared by the whole kWindows8 table, so the printed line cannot tell which built-in was called.
void Stub_Windows8(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    g_DebugConsole.Output("Windows8 functionality not supported\n");
    RValue_InitReal(&result, 0.0);
}

void Stub_WindowsUWP(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    g_DebugConsole.Output("Windows UWP functionality not supported\n");
    RValue_InitReal(&result, 0.0);
}

namespace {

// Leaves the result as the caller set it (window_post_message).
void Stub_Nothing(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*) {}

} // namespace

void Platform_RegisterWindowsStubs()
{
    for (const char* name : kWindows8)
        Function_Add(name, Stub_Windows8, -1, 0);
    for (const char* name : kWindowsUWP)
        Function_Add(name, Stub_WindowsUWP, -1, 0);
}

void Platform_RegisterMiscStubs()
{
    // Needs its own empty function, because the other stubs would overwrite the result with a
    // number.
    Function_Add("window_post_message", Stub_Nothing, 1, 0);
}
