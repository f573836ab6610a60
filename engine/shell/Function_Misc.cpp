/*
 * Provides the debug output functions for scripts and fixes the order in which a large group of
 * built-ins is registered. The script functions check their arguments, turn them into plain or
 * optional values and pass them to the debug layer. Registration collects rows from the
 * registrars, drops the external calls when they are switched off, and hands the remainder over
 * together with the order table. That table also carries the implementations found here, while its
 * other rows hold just a name and an argument count.
 */
#include "shell/Function_Misc.h"

#include "core/GameHeader.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "script/Builtin_Args.h"
#include "script/Builtin_Order.h"
#include "script/Function_String.h"
#include "shell/CommandLine.h"
#include "shell/Debug_Event.h"
#include "shell/Debug_Output.h"

#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A placeholder format with the texts of the values, printed as a debug message.
void PrintFormatted(RValue* format, RValue* values, int32_t count)
{
    // A negative count is raised to 0 here, since converting it to size_t would ask for an
    // enormous vector. The loop then does not run, so values may be null when there is nothing to
    // read.
    std::vector<const char*> texts(size_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i)
        texts[size_t(i)] = ZZGS(values, i);
    // The vector holds pointers and not copies, so the texts have to stay valid until the
    // formatting is done.
    const std::string text = String_FormatPlaceholders(ZZGS(format, 0), texts.data(), count, true);
    Debug_PrintText(text.data(), text.size());
}

void F_ShowDebugMessage(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    // Placeholders are filled only when a string is followed by at least one value. A lone string
    // is printed as a value, and with a first argument of another kind the arguments after it are
    // ignored.
    if (args[0].Kind() == VALUE_STRING && argc > 1)
        PrintFormatted(args, args + 1, argc - 1);
    else
        Debug_PrintValue(&args[0]);
}

void F_ShowDebugMessageExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Both arguments are checked before anything is printed, so a wrong kind raises the error and
    // produces no partial output.
    if (args[0].Kind() != VALUE_STRING) {
        Runtime_Error("show_debug_message_ext :: argument 0 is not a string");
        return;
    }
    if (args[1].Kind() != VALUE_ARRAY) {
        Runtime_Error("show_debug_message_ext :: argument 1 is not an array");
        return;
    }
    // An array value without storage is treated as an empty list, so the format is still printed,
    // with no values to fill in.
    RefArray* array = args[1].arr;
    PrintFormatted(args, array ? array->items : nullptr, array ? array->length : 0);
}

bool Given(int argc, RValue* args, int n)
{
    // The count is compared first, so args[n] is not read beyond what the script passed. An
    // explicit undefined counts as left out, which lets a script skip a middle argument.
    return argc > n && args[n].Kind() != VALUE_UNDEFINED;
}

void F_ShowDebugOverlay(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc < 1)
        return;
    // A missing argument travels on as nullopt and not as false or 0, so the debug layer can tell
    // the two apart. A call with (true, undefined, 2) passes true, nullopt and 2.0, then nullopt
    // for the rest.
    auto optionalBool = [&](int n) { return Given(argc, args, n) ? std::optional<bool>(ZZGB(args, n)) : std::nullopt; };
    auto optionalReal = [&](int n) { return Given(argc, args, n) ? std::optional<double>(ZZGR(args, n)) : std::nullopt; };
    Debug_ShowOverlay(ZZGB(args, 0), optionalBool(1), optionalReal(2), optionalReal(3), optionalBool(4),
                      Given(argc, args, 5) ? std::optional<int32_t>(ZZGI32(args, 5)) : std::nullopt);
}

void F_IsDebugOverlayOpen(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitBool(&result, Debug_IsOverlayOpen());
}

void F_ShowDebugLog(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    Debug_ShowLog(ZZGB(args, 0));
}

void F_DebugEvent(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // The struct is placed in the result before the event runs, so the script receives the same
    // object that Debug_Event is given. The old content of the result is freed first, because
    // initialising it as an object overwrites it.
    ZZObjectBase* report = ZZObjectBase_Alloc(8);
    Struct_InitObject(report);
    RValue_Free(&result);
    RValue_InitObject(&result, report);
    // Without arguments the event name is the empty string and the flag is false, and neither is
    // read from args.
    Debug_Event(argc > 0 ? ZZGS(args, 0) : "", argc > 1 && ZZGB(args, 1), report);
}

// Marks a row whose argument count is not fixed. The functions here that use it must check argc
// themselves before touching args.
constexpr int32_t kAny = -1;

// These names must match the row names exactly, as a row that differs in spelling would stay
// registered when external calls are off.
const char* const kExternalCalls[] = {"external_define", "external_call", "external_free"};

// The position of a row is what matters here, so moving one changes the registration order. A null
// function means that the code has to come from elsewhere. Argument counts should agree with the
// place that supplies the code: game_set_speed and game_get_speed have 2 here and also 2 in
// FrameTimer_RegisterBuiltins.
const BuiltinFunction kOrder[] = {
    // instances' events
    {"event_inherited", nullptr, 0},
    {"event_perform", nullptr, 2},
    {"event_perform_async", nullptr, 2},
    {"event_user", nullptr, 1},
    {"event_perform_object", nullptr, 3},
    // native extensions
    {"external_define", nullptr, kAny},
    {"external_call", nullptr, kAny},
    {"external_free", nullptr, 1},
    // the window
    {"window_handle", nullptr, 0},
    {"window_device", nullptr, 0},
    {"window_post_message", nullptr, 1},
    // debug output
    {"show_debug_message", F_ShowDebugMessage, kAny},
    {"show_debug_message_ext", F_ShowDebugMessageExt, 2},
    {"show_debug_overlay", F_ShowDebugOverlay, kAny},
    {"is_debug_overlay_open", F_IsDebugOverlayOpen, 0},
    {"show_debug_log", F_ShowDebugLog, 1},
    {"debug_event", F_DebugEvent, kAny},
    {"debug_get_callstack", nullptr, 0},
    // GIFs
    {"gif_add_surface", nullptr, 3},
    {"gif_save", nullptr, 2},
    {"gif_save_buffer", nullptr, 1},
    {"gif_open", nullptr, kAny},
    // alarms
    {"alarm_set", nullptr, 2},
    {"alarm_get", nullptr, 1},
    // variables, structs and statics
    {"variable_global_exists", nullptr, 1},
    {"variable_global_get", nullptr, 1},
    {"variable_global_set", nullptr, 2},
    {"variable_instance_exists", nullptr, 2},
    {"variable_instance_get", nullptr, 2},
    {"variable_instance_set", nullptr, 3},
    {"variable_instance_get_names", nullptr, 1},
    {"variable_instance_names_count", nullptr, 1},
    {"variable_struct_exists", nullptr, 2},
    {"variable_struct_get", nullptr, 2},
    {"variable_struct_set", nullptr, 3},
    {"variable_struct_set_pre", nullptr, 3},
    {"variable_struct_set_post", nullptr, 3},
    {"variable_struct_get_names", nullptr, 1},
    {"variable_struct_names_count", nullptr, 1},
    {"variable_struct_remove", nullptr, 2},
    {"variable_clone", nullptr, kAny},
    {"variable_get_hash", nullptr, 1},
    {"struct_exists", nullptr, 2},
    {"struct_exists_from_hash", nullptr, 2},
    {"struct_get", nullptr, 2},
    {"struct_get_from_hash", nullptr, 2},
    {"struct_set", nullptr, 3},
    {"struct_set_from_hash", nullptr, 3},
    {"struct_get_names", nullptr, 1},
    {"struct_names_count", nullptr, 1},
    {"struct_remove", nullptr, 2},
    {"struct_remove_from_hash", nullptr, 2},
    {"struct_foreach", nullptr, 2},
    {"static_get", nullptr, 1},
    {"static_set", nullptr, 2},
    // the collector
    {"gc_collect", nullptr, 0},
    {"gc_enable", nullptr, 1},
    {"gc_is_enabled", nullptr, 0},
    {"gc_get_stats", nullptr, 0},
    {"gc_target_frame_time", nullptr, 1},
    {"gc_get_target_frame_time", nullptr, 1},
    // the clipboard
    {"clipboard_has_text", nullptr, 0},
    {"clipboard_set_text", nullptr, 1},
    {"clipboard_get_text", nullptr, 0},
    // dates
    {"date_current_datetime", nullptr, 0},
    {"date_create_datetime", nullptr, 6},
    {"date_valid_datetime", nullptr, 6},
    {"date_inc_year", nullptr, 2},
    {"date_inc_month", nullptr, 2},
    {"date_inc_week", nullptr, 2},
    {"date_inc_day", nullptr, 2},
    {"date_inc_hour", nullptr, 2},
    {"date_inc_minute", nullptr, 2},
    {"date_inc_second", nullptr, 2},
    {"date_get_year", nullptr, 1},
    {"date_get_month", nullptr, 1},
    {"date_get_week", nullptr, 1},
    {"date_get_day", nullptr, 1},
    {"date_get_hour", nullptr, 1},
    {"date_get_minute", nullptr, 1},
    {"date_get_second", nullptr, 1},
    {"date_get_weekday", nullptr, 1},
    {"date_get_day_of_year", nullptr, 1},
    {"date_get_hour_of_year", nullptr, 1},
    {"date_get_minute_of_year", nullptr, 1},
    {"date_get_second_of_year", nullptr, 1},
    {"date_year_span", nullptr, 2},
    {"date_month_span", nullptr, 2},
    {"date_week_span", nullptr, 2},
    {"date_day_span", nullptr, 2},
    {"date_hour_span", nullptr, 2},
    {"date_minute_span", nullptr, 2},
    {"date_second_span", nullptr, 2},
    {"date_compare_datetime", nullptr, 2},
    {"date_compare_date", nullptr, 2},
    {"date_compare_time", nullptr, 2},
    {"date_date_of", nullptr, 1},
    {"date_time_of", nullptr, 1},
    {"date_datetime_string", nullptr, 1},
    {"date_date_string", nullptr, 1},
    {"date_time_string", nullptr, 1},
    {"date_days_in_month", nullptr, 1},
    {"date_days_in_year", nullptr, 1},
    {"date_leap_year", nullptr, 1},
    {"date_is_today", nullptr, 1},
    {"date_set_timezone", nullptr, 1},
    {"date_get_timezone", nullptr, 0},
    // the game's speed
    {"game_set_speed", nullptr, 2},
    {"game_get_speed", nullptr, 2},
    // native extensions
    {"extension_exists", nullptr, 1},
    {"extension_get_version", nullptr, 1},
    {"extension_get_options", nullptr, 1},
    {"extension_get_option_count", nullptr, 1},
    {"extension_get_option_names", nullptr, 1},
    {"extension_get_option_value", nullptr, 2},
};

bool ExternalCallsOff()
{
    // Either source is enough to turn the calls off: the run option, or the flag in the header of
    // the game. A game whose header sets the flag cannot be overruled by leaving the option unset.
    return g_RunOptions.noExternalCalls || (GameHeader_Get().flags & kHeaderNoExternalCalls) != 0;
}

bool IsExternalCall(const BuiltinFunction& row)
{
    // Wrapping the name in a string_view compares characters, where comparing two char pointers
    // would compare addresses. The match is exact and case-sensitive.
    for (const char* name : kExternalCalls) {
        if (std::string_view(name) == row.name)
            return true;
    }
    return false;
}

} // namespace

void Misc_RegisterBuiltins(const BuiltinRegistrar* registrars, size_t count)
{
    // The rows are gathered in a local vector, so erasing from it leaves the tables of the
    // registrars untouched. The erasing has to happen before the call below, which does the
    // registering. The three names remain in kOrder even then, but with a null function.
    std::vector<BuiltinFunction> rows = BuiltinRows_Collect(registrars, count);
    if (ExternalCallsOff())
        std::erase_if(rows, IsExternalCall);
    Function_AddInOrderThenRest(kOrder, std::size(kOrder), rows);
}

// Returns the static table itself, not a copy, so the pointer stays valid for the whole run and
// nothing has to be freed. The count is written without a check, so it must not be null.
const BuiltinFunction* Misc_OrderTable(size_t* count)
{
    *count = std::size(kOrder);
    return kOrder;
}
