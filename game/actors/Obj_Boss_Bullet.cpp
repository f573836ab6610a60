// obj_boss_bullet (object 2): one bullet of the boss's pool. Made once by the pool and never destroyed during a
// fight: the boss arms it, it flies straight, and it hides itself again at a wall or at the end of its range.
#include "Actor.h"
#include "core/GC.h"
#include "script/Function_Math.h"

void tsl_Object_obj_boss_bullet_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_boss_bullet_Create_0");
    GCRootScope root(self);
    Actor a{self, other};
    frame.SetLine(1);
    a.SetBool(vars::active, false);
    frame.SetLine(2);
    a.SetBuiltin(vars::direction, 0);
    Game_SetNumbers(self, frame, 3,
                    {{vars::speed_val, 4}, {vars::damage, 15}, {vars::from_x, 0}, {vars::from_y, 0},
                     {vars::max_dist, 600}});
    frame.SetLine(9);
    a.SetValue(vars::_deactivate, Tsl_Method(tsl_Script_anon_40_135_40_tsl_Object_obj_boss_bullet_Create_0, self).v);
}

// _deactivate(): hidden off the room, back in the pool.
RValue* tsl_Script_anon_40_135_40_tsl_Object_obj_boss_bullet_Create_0(ZZObjectBase* self, ZZObjectBase* other,
                                                                       RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script_anon@135@tsl_Object_obj_boss_bullet_Create_0");
    Tsl_ResultUndefined(result);
    Actor a{self, other};
    frame.SetLine(10);
    a.SetBuiltin(vars::x, -100);
    a.SetBuiltin(vars::y, -100);
    a.SetBool(vars::active, false);
    Tsl_SetSelf(self, vars::visible, Tsl_Bool(false).v);
    return result;
}

void tsl_Object_obj_boss_bullet_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_boss_bullet_Step_0");
    Actor a{self, other};
    frame.SetLine(1);
    if (!a.Is(vars::active) || Game_Flag(vars::pause))
        return;
    frame.SetLine(4);
    float speed = float(a.Get(vars::speed_val));
    TslValue direction = Tsl_GetSelf(self, vars::direction);
    float heading = float(direction.Real());
    a.SetBuiltin(vars::x, a.Builtin(vars::x) + Math_LengthDirX(speed, heading));
    a.SetBuiltin(vars::y, a.Builtin(vars::y) + Math_LengthDirY(speed, heading));
    Tsl_SetSelf(self, vars::image_angle, direction.v);
    TslValue x = Tsl_GetSelf(self, vars::x);
    TslValue y = Tsl_GetSelf(self, vars::y);
    TslValue deactivate = Tsl_Copy(a.Value(vars::_deactivate));
    frame.SetLine(9);
    if (Tsl_CallScript(tsl_Script_tile_meeting, self, other, x, y, Game_String(44)).Truth() ||
        a.Call(fns::place_meeting, x, y, Game_Object(kObjWall)).Truth()) {
        Tsl_CallMethod(self, other, deactivate.v);
        return;
    }
    frame.SetLine(14);
    if (a.Call(fns::point_distance, a.Value(vars::from_x), a.Value(vars::from_y), x, y).Real() > a.Get(vars::max_dist))
        Tsl_CallMethod(self, other, deactivate.v);
}
