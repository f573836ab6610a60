// obj_exit_triger (object 13): an area that sends the player to the room in rm_tr. It asks for a transition only
// while none runs: the engine raises the collision in every step of contact, and a transition per step would
// start the target room once per step.
#include "Actor.h"
#include "objects/Event_Dispatch.h"

void tsl_Object_obj_exit_triger_PreCreate_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_exit_triger_PreCreate_0");
    frame.SetLine(1);
    Compiled_EventInherited(self, other);
    frame.SetLine(2);
    Tsl_SetVar(self, vars::rm_tr, Tsl_NoOne().v);
}

void tsl_Object_obj_exit_triger_Collision_obj_player(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_exit_triger_Collision_obj_player");
    frame.SetLine(1);
    if (Tsl_Call(self, other, fns::instance_exists, Game_Object(kObjRoomTransition)).Truth())
        return;
    frame.SetLine(2);
    Game_CallGlobal(self, other, vars::room_transition, Tsl_Copy(Tsl_Var(self, vars::rm_tr)), Tsl_Number(1),
                    Tsl_Number(60));
}
