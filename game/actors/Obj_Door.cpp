// obj_door (object 12) and the corridor doors obj_door_cor_1 and obj_door_cor_2 (objects 10, 11): panels the
// player swings open and shut with E within 40 pixels of the hinge. The drawn angle eases toward the target by
// 2 % of the gap a step; each flip frees or blocks the door's cells of the zombies' grid at once.
#include "Actor.h"
#include "core/GC.h"
#include "objects/Event_Dispatch.h"

namespace {

constexpr double kReach = 40;
constexpr int32_t kSoundDoor = 9;

bool NoGate()
{
    return true;
}
// The first ghost must have been dealt with.
bool GhostGate()
{
    return Game_Flag(vars::first_ghost);
}
// Both the flashlight and the pistol must have been picked up.
bool PickupGate()
{
    return Game_Flag(vars::unlock_flashlight) && Game_Flag(vars::unlock_pistol);
}

void CreateDoor(ZZObjectBase* self, ZZObjectBase* other, const char* symbol)
{
    ScriptFrameScope frame(symbol);
    GCRootScope root(self);
    Actor a{self, other};
    frame.SetLine(1);
    Compiled_EventInherited(self, other);
    frame.SetLine(2);
    a.SetBool(vars::is_open, false);
    frame.SetLine(3);
    a.SetValue(vars::closed_angle, Tsl_GetSelf(self, vars::image_angle).v);
    frame.SetLine(4);
    a.SetValue(vars::angle_target, a.Value(vars::closed_angle));
}

void StepDoor(ZZObjectBase* self, ZZObjectBase* other, const char* symbol, bool (*gate)())
{
    ScriptFrameScope frame(symbol);
    Actor a{self, other};
    frame.SetLine(1);
    if (Game_Flag(vars::pause))
        return;
    frame.SetLine(3);
    a.SetBuiltin(vars::image_angle, a.Call(fns::lerp, Tsl_GetSelf(self, vars::image_angle), a.Value(vars::angle_target),
                                           Tsl_Number(0.02))
                                        .Real());
    frame.SetLine(5);
    if (!a.Pressed(kKeyE) || !gate())
        return;
    frame.SetLine(6);
    if (!(a.DistanceToPlayer() < kReach))
        return;
    frame.SetLine(8);
    bool open = !a.Is(vars::is_open);
    a.SetBool(vars::is_open, open);
    a.Set(vars::angle_target, a.Get(vars::closed_angle) - (open ? 90 : 0));
    frame.SetLine(10);
    a.PlaySound(kSoundDoor, 10);
    frame.SetLine(12);
    TslValue method = Game_Of(kObjManager, open ? vars::remove_door_from_grid : vars::add_door_to_grid);
    Tsl_CallMethod(self, other, method.v, Tsl_GetSelf(self, vars::id));
}

} // namespace

void tsl_Object_obj_door_PreCreate_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_door_PreCreate_0");
    frame.SetLine(1);
    Compiled_EventInherited(self, other);
    frame.SetLine(2);
    Tsl_SetVar(self, vars::door_direction, Tsl_Number(1).v);
}

void tsl_Object_obj_door_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    CreateDoor(self, other, "tsl_Object_obj_door_Create_0");
}

void tsl_Object_obj_door_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    StepDoor(self, other, "tsl_Object_obj_door_Step_0", NoGate);
}

void tsl_Object_obj_door_cor_1_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    CreateDoor(self, other, "tsl_Object_obj_door_cor_1_Create_0");
}

void tsl_Object_obj_door_cor_1_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    StepDoor(self, other, "tsl_Object_obj_door_cor_1_Step_0", GhostGate);
}

void tsl_Object_obj_door_cor_2_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    CreateDoor(self, other, "tsl_Object_obj_door_cor_2_Create_0");
}

void tsl_Object_obj_door_cor_2_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    StepDoor(self, other, "tsl_Object_obj_door_cor_2_Step_0", PickupGate);
}
