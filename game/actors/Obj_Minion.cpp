// obj_minion (object 28): a stationary target that loses a hit point to every player bullet that touches it. The
// last minion to go calls the boss spawner from its Clean Up, where it still counts itself.
#include "Actor.h"
#include "objects/Instance_Create.h"

void tsl_Object_obj_minion_Create_0(ZZObjectBase* self, ZZObjectBase*)
{
    ScriptFrameScope frame("tsl_Object_obj_minion_Create_0");
    frame.SetLine(1);
    Tsl_SetVar(self, vars::hp, Tsl_Number(3).v);
}

void tsl_Object_obj_minion_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_minion_Step_0");
    Actor a{self, other};
    frame.SetLine(1);
    if (!Game_Flag(vars::pause) && a.Get(vars::hp) <= 0)
        a.DestroySelf();
}

void tsl_Object_obj_minion_Collision_obj_bullet(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_minion_Collision_obj_bullet");
    Actor a{self, other};
    frame.SetLine(1);
    a.Set(vars::hp, a.Get(vars::hp) - 1);
    frame.SetLine(2);
    a.Call(fns::effect_create_depth, Tsl_GetSelf(self, vars::depth), Tsl_Number(1), Tsl_GetSelf(self, vars::x),
           Tsl_GetSelf(self, vars::y), Tsl_Number(0), Tsl_Number(128));
    frame.SetLine(3);
    TslValue bullet = Tsl_Object(other);
    RValue* args[] = {&bullet.v};
    Compiled_InstanceDestroy(self, other, 1, args);
}

void tsl_Object_obj_minion_CleanUp_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_minion_CleanUp_0");
    Actor a{self, other};
    frame.SetLine(1);
    if (Compiled_InstanceNumber(self, other, kObjMinion) != 1)
        return;
    frame.SetLine(2);
    a.Call(fns::show_debug_message, Game_String(133));
    frame.SetLine(3);
    a.Call(fns::instance_create_layer, Tsl_Number(0), Tsl_Number(0), Game_String(134), Game_Object(kObjBossSpawner));
}
