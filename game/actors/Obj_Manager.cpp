// obj_manager (object 26) and obj_manager_cor (its child): the zombies' motion-planning grid over the room in
// 16-pixel cells, blocked by the wall tiles of "Tiles_4" and by closed doors. The two differ only in the doors
// their rebuild takes in; a door that swings calls add_door_to_grid or remove_door_from_grid with itself.
#include "Actor.h"
#include "core/GC.h"
#include "script/Function_Math.h"

#include <cmath>

namespace {

constexpr double kCell = 16;
constexpr double kDoorLength = 32;

// The doors a rebuild blocks, each by the bounding boxes of its instances.
void AddGeneralDoors(const Actor& a)
{
    TslValue door = Game_Object(kObjDoor);
    // The test for an instance comes first, and the && stops there, so is_open is not read when
    // the room has no obj_door.
    if (a.Call(fns::instance_exists, door).Truth() && !Game_Of(kObjDoor, vars::is_open).Truth())
        a.Call(fns::mp_grid_add_instances, a.Value(vars::grid), door, Tsl_Bool(false));
}

void AddCorridorDoors(const Actor& a)
{
    // Each corridor door is judged by its own is_open, so opening one leaves the other's cells
    // blocked.
    for (int32_t object : {kObjDoorCor1, kObjDoorCor2})
        if (!Game_Of(object, vars::is_open).Truth())
            a.Call(fns::mp_grid_add_instances, a.Value(vars::grid), Game_Object(object), Tsl_Bool(false));
}

// Builds the whole grid anew from the doors' current state and the tiles. Unlike DoorCells, which
// touches three cells, it visits each cell of the room, so it is meant for creation and for
// grid_dirty rather than for each swing of a door.
void RebuildGrid(const Actor& a, const RValue& layerName, void (*addDoors)(const Actor&))
{
    // The later calls only block cells, so without this clearing a door opened since the last
    // rebuild would stay blocked.
    a.Call(fns::mp_grid_clear_all, a.Value(vars::grid));
    addDoors(a);
    TslValue layer = a.Call(fns::layer_get_id, layerName);
    TslValue tilemap = a.Call(fns::layer_tilemap_get_id, layer);
    // Rounded up as in CreateManager, so the loops cover exactly the cells of the grid: a room
    // 1000 pixels wide gives 62.5, hence 63 columns, the last one partly outside the room.
    double columns = std::ceil(Tsl_GetRunner(a.self, vars::room_width).Real() / kCell);
    double rows = std::ceil(Tsl_GetRunner(a.self, vars::room_height).Real() / kCell);
    for (double r = 0; r < rows; ++r)
        for (double c = 0; c < columns; ++c)
            if (a.Call(fns::tilemap_get, tilemap, Tsl_Number(c), Tsl_Number(r)).Real() != 0)
                a.Call(fns::mp_grid_add_cell, a.Value(vars::grid), Tsl_Number(c), Tsl_Number(r));
    // Cleared here rather than by the caller, so a direct call of rebuild_grid also answers a
    // pending request.
    a.SetBool(vars::grid_dirty, false);
}

// The three cells along the shut door's line, 0, 16 and 32 pixels from its origin.
void DoorCells(const Actor& a, const RValue& door, const TSLNameRecord& operation)
{
    double x = Tsl_Get(door, vars::x).Real();
    double y = Tsl_Get(door, vars::y).Real();
    // The shut angle is used, not image_angle, which is still easing when a door calls. Adding and
    // removing therefore reach the same cells wherever the panel is drawn at that moment.
    float angle = float(Tsl_Get(door, vars::closed_angle).Real());
    double steps = std::ceil(kDoorLength / kCell);
    // The bound is inclusive: 32 / 16 gives 2 steps, so i runs over 0, 1 and 2. A door at (100,
    // 50) with angle 0 yields x of 100, 116 and 132, that is columns 6, 7 and 8 in row 3.
    for (double i = 0; i <= steps; ++i) {
        double px = x + Math_LengthDirX(float(i * kCell), angle);
        double py = y + Math_LengthDirY(float(i * kCell), angle);
        // Rounding down, not toward zero, keeps a point left of or above the room out of the grid:
        // -5 / 16 becomes -1, where a plain cast would give cell 0.
        a.Call(operation, a.Value(vars::grid), Tsl_Number(std::floor(px / kCell)),
               Tsl_Number(std::floor(py / kCell)));
    }
}

// Shared by both managers, which differ in the three methods passed in. The grid and the methods
// must be stored before the closing call, because the rebuild reads the grid and is itself fetched
// from rebuild_grid.
void CreateManager(ZZObjectBase* self, ZZObjectBase* other, const char* symbol, TslScriptFunction* rebuild,
                   TslScriptFunction* addDoor, TslScriptFunction* removeDoor)
{
    ScriptFrameScope frame(symbol);
    GCRootScope root(self);
    Actor a{self, other};
    frame.SetLine(1);
    a.SetBool(vars::grid_dirty, false);
    frame.SetLine(3);
    double columns = std::ceil(Tsl_GetRunner(self, vars::room_width).Real() / kCell);
    double rows = std::ceil(Tsl_GetRunner(self, vars::room_height).Real() / kCell);
    a.SetValue(vars::grid, a.Call(fns::mp_grid_create, Tsl_Number(0), Tsl_Number(0), Tsl_Number(columns),
                                  Tsl_Number(rows), Tsl_Number(kCell), Tsl_Number(kCell))
                               .v);
    frame.SetLine(5);
    // Bound to the manager: a door calls these methods with itself as self, yet the bodies must
    // find the manager's grid. That is why the door passes its id as an argument.
    a.SetValue(vars::rebuild_grid, Tsl_Method(rebuild, self).v);
    a.SetValue(vars::add_door_to_grid, Tsl_Method(addDoor, self).v);
    a.SetValue(vars::remove_door_from_grid, Tsl_Method(removeDoor, self).v);
    frame.SetLine(40);
    Tsl_CallMethod(self, other, Tsl_Copy(a.Value(vars::rebuild_grid)).v);
}

void StepManager(ZZObjectBase* self, ZZObjectBase* other, const char* symbol)
{
    ScriptFrameScope frame(symbol);
    frame.SetLine(1);
    // Setting grid_dirty asks for a rebuild at the manager's next step. Several requests before
    // then cost a single rebuild, since RebuildGrid clears the flag. Pausing the game does not
    // hold this back.
    if (RValue_ToBool(&Tsl_Var(self, vars::grid_dirty)))
        Tsl_CallMethod(self, other, Tsl_Copy(Tsl_Var(self, vars::rebuild_grid)).v);
}

// The common body of adding and removing: argument 0 is the door, and operation either blocks or
// frees its cells. Sharing DoorCells guarantees that both work on the same three cells.
RValue* DoorMethod(const char* symbol, ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc,
                   RValue** args, const TSLNameRecord& operation)
{
    ScriptFrameScope frame(symbol);
    Tsl_ResultUndefined(result);
    frame.SetLine(2);
    DoorCells(Actor{self, other}, Tsl_Arg(argc, args, 0), operation);
    return result;
}

} // namespace

void tsl_Object_obj_manager_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    CreateManager(self, other, "tsl_Object_obj_manager_Create_0",
                  tsl_Script_anon_40_170_40_tsl_Object_obj_manager_Create_0,
                  tsl_Script_anon_40_821_40_tsl_Object_obj_manager_Create_0,
                  tsl_Script_anon_40_1299_40_tsl_Object_obj_manager_Create_0);
}

void tsl_Object_obj_manager_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    StepManager(self, other, "tsl_Object_obj_manager_Step_0");
}

// rebuild_grid
RValue* tsl_Script_anon_40_170_40_tsl_Object_obj_manager_Create_0(ZZObjectBase* self, ZZObjectBase* other,
                                                                   RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script_anon@170@tsl_Object_obj_manager_Create_0");
    Tsl_ResultUndefined(result);
    frame.SetLine(7);
    RebuildGrid(Actor{self, other}, Game_String(129), AddGeneralDoors);
    return result;
}

// add_door_to_grid(door)
RValue* tsl_Script_anon_40_821_40_tsl_Object_obj_manager_Create_0(ZZObjectBase* self, ZZObjectBase* other,
                                                                   RValue* result, int argc, RValue** args)
{
    return DoorMethod("tsl_Script_anon@821@tsl_Object_obj_manager_Create_0", self, other, result, argc, args,
                      fns::mp_grid_add_cell);
}

// remove_door_from_grid(door)
RValue* tsl_Script_anon_40_1299_40_tsl_Object_obj_manager_Create_0(ZZObjectBase* self, ZZObjectBase* other,
                                                                    RValue* result, int argc, RValue** args)
{
    // A cell keeps no count of what blocks it, so freeing it also lifts a block set by a wall tile
    // there, until the next rebuild.
    return DoorMethod("tsl_Script_anon@1299@tsl_Object_obj_manager_Create_0", self, other, result, argc, args,
                      fns::mp_grid_clear_cell);
}

void tsl_Object_obj_manager_cor_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    // The parent's Create event is not called, so this manager makes one grid, not two. The
    // methods go under the same names as the parent's, so a door's call works alike with either.
    CreateManager(self, other, "tsl_Object_obj_manager_cor_Create_0",
                  tsl_Script_anon_40_170_40_tsl_Object_obj_manager_cor_Create_0,
                  tsl_Script_anon_40_897_40_tsl_Object_obj_manager_cor_Create_0,
                  tsl_Script_anon_40_1375_40_tsl_Object_obj_manager_cor_Create_0);
}

void tsl_Object_obj_manager_cor_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    StepManager(self, other, "tsl_Object_obj_manager_cor_Step_0");
}

RValue* tsl_Script_anon_40_170_40_tsl_Object_obj_manager_cor_Create_0(ZZObjectBase* self, ZZObjectBase* other,
                                                                       RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script_anon@170@tsl_Object_obj_manager_cor_Create_0");
    Tsl_ResultUndefined(result);
    frame.SetLine(7);
    // Only the door list and the layer name differ from the parent's rebuild; clearing, tiles and
    // flag follow the same path.
    RebuildGrid(Actor{self, other}, Game_String(128), AddCorridorDoors);
    return result;
}

RValue* tsl_Script_anon_40_897_40_tsl_Object_obj_manager_cor_Create_0(ZZObjectBase* self, ZZObjectBase* other,
                                                                       RValue* result, int argc, RValue** args)
{
    return DoorMethod("tsl_Script_anon@897@tsl_Object_obj_manager_cor_Create_0", self, other, result, argc, args,
                      fns::mp_grid_add_cell);
}

RValue* tsl_Script_anon_40_1375_40_tsl_Object_obj_manager_cor_Create_0(ZZObjectBase* self, ZZObjectBase* other,
                                                                        RValue* result, int argc, RValue** args)
{
    return DoorMethod("tsl_Script_anon@1375@tsl_Object_obj_manager_cor_Create_0", self, other, result, argc, args,
                      fns::mp_grid_clear_cell);
}
