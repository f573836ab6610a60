#include "input/Interaction_Builtins.h"

#include "script/Builtin_Order.h"

#include <iterator>

namespace {

const BuiltinFunction kOrder[] = {
    {"show_message", nullptr, 1},
    {"show_question", nullptr, 1},
    {"show_message_async", nullptr, 1},
    {"show_question_async", nullptr, 1},
    {"show_error", nullptr, 2},
    {"show_info", nullptr, 0},
    {"load_info", nullptr, 1},
    {"highscore_clear", nullptr, 0},
    {"highscore_add", nullptr, 2},
    {"highscore_value", nullptr, 1},
    {"highscore_name", nullptr, 1},
    {"draw_highscore", nullptr, 4},
    {"get_integer", nullptr, 2},
    {"get_integer_async", nullptr, 2},
    {"get_string", nullptr, 2},
    {"get_string_async", nullptr, 2},
    {"get_login_async", nullptr, 2},
    {"get_open_filename", nullptr, 2},
    {"get_save_filename", nullptr, 2},
    {"get_open_filename_ext", nullptr, 4},
    {"get_save_filename_ext", nullptr, 4},
    {"keyboard_get_numlock", nullptr, 0},
    {"keyboard_set_numlock", nullptr, 1},
    {"keyboard_key_press", nullptr, 1},
    {"keyboard_key_release", nullptr, 1},
    {"keyboard_set_map", nullptr, 2},
    {"keyboard_get_map", nullptr, 1},
    {"keyboard_unset_map", nullptr, 0},
    {"keyboard_check", nullptr, 1},
    {"keyboard_check_pressed", nullptr, 1},
    {"keyboard_check_released", nullptr, 1},
    {"keyboard_check_direct", nullptr, 1},
    {"mouse_check_button", nullptr, 1},
    {"mouse_check_button_pressed", nullptr, 1},
    {"mouse_check_button_released", nullptr, 1},
    {"mouse_wheel_up", nullptr, 0},
    {"mouse_wheel_down", nullptr, 0},
    {"keyboard_virtual_show", nullptr, 4},
    {"keyboard_virtual_hide", nullptr, 0},
    {"keyboard_virtual_status", nullptr, 0},
    {"keyboard_virtual_height", nullptr, 0},
    {"keyboard_virtual_set_position", nullptr, 2},
    {"keyboard_clear", nullptr, 1},
    {"mouse_clear", nullptr, 1},
    {"io_clear", nullptr, 0},
    {"device_mouse_dbclick_enable", nullptr, 0},
    {"browser_input_capture", nullptr, 1},
};

BuiltinHandlerMap g_provided;

} // namespace

void Interaction_RegisterBuiltins()
{
    Function_AddInOrder(kOrder, std::size(kOrder), g_provided);
}

void Interaction_ProvideHandlers(const BuiltinFunction* rows, size_t count)
{
    BuiltinHandlers_Add(&g_provided, rows, count);
}

void Interaction_ForgetProvidedHandlers()
{
    g_provided.clear();
}

const BuiltinFunction* Interaction_OrderTable(size_t* count)
{
    *count = std::size(kOrder);
    return kOrder;
}
