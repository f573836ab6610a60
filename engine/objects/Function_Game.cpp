/*
 * Registers one group of built-in functions in a fixed order, whichever module supplies the code
 * behind each name. kOrder holds the names and argument counts but no handlers.
 * Function_Game_Register gathers handlers by name, first from the modules of this layer and then
 * from those handed over through Function_Game_ProvideHandlers, and passes order and handlers on
 * together. Hand-overs wait in g_provided, so they must come before the registration that is to
 * use them.
 */
#include "objects/Function_Game.h"

#include "objects/CGrid.h"
#include "objects/Collision_Builtins.h"
#include "objects/Instance_Activation.h"
#include "objects/Instance_Create.h"
#include "objects/Instance_Motion.h"
#include "objects/Instance_Move.h"
#include "objects/Motion_Planning.h"
#include "script/Builtin_Order.h"

#include <iterator>

namespace {

// The handlers are null on purpose: each is looked up by name at registration, so a name here must
// match its module's row exactly. New rows cannot be slipped in or moved without shifting the
// function ids of the rows after them.
const BuiltinFunction kOrder[] = {
    {"move_random", nullptr, 2},
    {"place_free", nullptr, 2},
    {"place_empty", nullptr, 2},
    {"place_meeting", nullptr, 3},
    {"place_snapped", nullptr, 2},
    {"move_snap", nullptr, 2},
    {"move_towards_point", nullptr, 3},
    {"move_contact_solid", nullptr, 2},
    {"move_contact_all", nullptr, 2},
    {"move_outside_solid", nullptr, 2},
    {"move_outside_all", nullptr, 2},
    {"move_and_collide", nullptr, 5},
    {"move_bounce_solid", nullptr, 1},
    {"move_bounce_all", nullptr, 1},
    {"move_wrap", nullptr, 3},
    {"motion_set", nullptr, 2},
    {"motion_add", nullptr, 2},
    {"distance_to_point", nullptr, 2},
    {"distance_to_object", nullptr, 1},
    {"sphere_is_visible", nullptr, 4},
    {"path_start", nullptr, 4},
    {"path_end", nullptr, 0},
    {"mp_linear_step", nullptr, 4},
    {"mp_linear_path", nullptr, 5},
    {"mp_linear_step_object", nullptr, 4},
    {"mp_linear_path_object", nullptr, 5},
    {"mp_potential_settings", nullptr, 4},
    {"mp_potential_step", nullptr, 4},
    {"mp_potential_path", nullptr, 6},
    {"mp_potential_step_object", nullptr, 4},
    {"mp_potential_path_object", nullptr, 6},
    {"mp_grid_create", nullptr, 6},
    {"mp_grid_destroy", nullptr, 1},
    {"mp_grid_clear_all", nullptr, 1},
    {"mp_grid_clear_cell", nullptr, 3},
    {"mp_grid_clear_rectangle", nullptr, 5},
    {"mp_grid_add_cell", nullptr, 3},
    {"mp_grid_get_cell", nullptr, 3},
    {"mp_grid_add_rectangle", nullptr, 5},
    {"mp_grid_add_instances", nullptr, 3},
    {"mp_grid_path", nullptr, 7},
    {"mp_grid_draw", nullptr, 1},
    {"mp_grid_to_ds_grid", nullptr, 2},
    {"collision_point", nullptr, 5},
    {"collision_point_list", nullptr, 7},
    {"collision_rectangle", nullptr, 7},
    {"collision_rectangle_list", nullptr, 9},
    {"collision_circle", nullptr, 6},
    {"collision_circle_list", nullptr, 8},
    {"collision_ellipse", nullptr, 7},
    {"collision_ellipse_list", nullptr, 9},
    {"collision_line", nullptr, 7},
    {"collision_line_list", nullptr, 9},
    {"instance_find", nullptr, 2},
    {"instance_exists", nullptr, 1},
    {"instance_number", nullptr, 1},
    {"instance_position", nullptr, 3},
    {"instance_position_list", nullptr, 4},
    {"instance_nearest", nullptr, 3},
    {"instance_furthest", nullptr, 3},
    {"instance_place", nullptr, 3},
    {"instance_place_list", nullptr, 5},
    {"instance_create_depth", nullptr, -1},
    {"instance_create_layer", nullptr, -1},
    {"instance_copy", nullptr, 1},
    {"instance_change", nullptr, 2},
    {"instance_destroy", nullptr, -1},
    {"position_empty", nullptr, 2},
    {"position_meeting", nullptr, 3},
    {"position_destroy", nullptr, 2},
    {"position_change", nullptr, 4},
    {"instance_id_get", nullptr, 1},
    {"instance_deactivate_all", nullptr, 1},
    {"instance_deactivate_object", nullptr, 1},
    {"instance_deactivate_region", nullptr, 6},
    {"instance_activate_all", nullptr, 0},
    {"instance_activate_object", nullptr, 1},
    {"instance_activate_region", nullptr, 5},
    {"room_goto", nullptr, 1},
    {"room_goto_previous", nullptr, 0},
    {"room_goto_next", nullptr, 0},
    {"room_previous", nullptr, 1},
    {"room_next", nullptr, 1},
    {"room_restart", nullptr, 0},
    {"game_end", nullptr, -1},
    {"game_restart", nullptr, 0},
    {"game_load", nullptr, 1},
    {"game_save", nullptr, 1},
    {"game_save_buffer", nullptr, 1},
    {"game_load_buffer", nullptr, 1},
    {"game_change", nullptr, 2},
    {"sleep", nullptr, 1},
    {"scheduler_resolution_set", nullptr, 1},
    {"scheduler_resolution_get", nullptr, 0},
    {"point_in_rectangle", nullptr, 6},
    {"point_in_triangle", nullptr, 8},
    {"point_in_circle", nullptr, 5},
    {"rectangle_in_rectangle", nullptr, 8},
    {"rectangle_in_triangle", nullptr, 10},
    {"rectangle_in_circle", nullptr, 7},
};
// Stops the build when a row is added or lost. Two rows that changed places would still pass, so
// the order itself has to be watched by hand.
static_assert(std::size(kOrder) == 100);

// Outlives registration and is not emptied by it, so a second Function_Game_Register would use the
// same hand-overs again.
BuiltinHandlerMap g_provided;

// A row source returns its table and writes the table's length through the pointer, so it has to
// be called before count is read.
void AddRows(BuiltinHandlerMap* known, const BuiltinFunction* (*rows)(size_t*))
{
    size_t count = 0;
    const BuiltinFunction* table = rows(&count);
    BuiltinHandlers_Add(known, table, count);
}

// The modules of this layer that fill rows of the group.
const BuiltinFunction* (*const kRowSources[])(size_t*) = {
    Instance_BuiltinRows, Activation_BuiltinRows, Collision_BuiltinRows, Move_GameRows,
    Motion_GameRows,      MpGrid_GameRows,        MpPlanner_GameRows,
};

} // namespace

// The map is built afresh on each call; only the hand-overs carry over from earlier ones.
void Function_Game_Register()
{
    BuiltinHandlerMap known;
    for (auto rows : kRowSources)
        AddRows(&known, rows);
    // Runs after the layer's own rows and assigns by name, so a handed-over handler wins over one
    // that a module here supplies for the same name.
    for (const auto& [name, handler] : g_provided)
        known[name] = handler;
    Function_AddInOrder(kOrder, std::size(kOrder), known);
}

// Only stores the rows. A hand-over made after registration changes g_provided but not what was
// already registered.
void Function_Game_ProvideHandlers(const BuiltinFunction* rows, size_t count)
{
    BuiltinHandlers_Add(&g_provided, rows, count);
}
