// The shadow-casting walls: obj_wall (static, the rectangle of its sprite box), obj_wall_dynamic (redrawn into
// the dynamic buffer every step), obj_wall_triangle and obj_circle_dynamo. A wall may turn a degree a step;
// destroying any wall makes the static buffer rebuild at the next update.
#include "Lighting.h"

#include "objects/Event_Dispatch.h"

namespace {

TslValue Text(int constant)
{
    return Tsl_Copy(Game_String(constant));
}

} // namespace

void tsl_Object_obj_wall_PreCreate_0(ZZObjectBase* self, ZZObjectBase*)
{
    ScriptFrameScope frame("tsl_Object_obj_wall_PreCreate_0");
    frame.SetLine(1);
    Tsl_SetVar(self, vars::rot, Tsl_Bool(false).v);
}

void tsl_Object_obj_wall_Create_0(ZZObjectBase* self, ZZObjectBase*)
{
    ScriptFrameScope frame("tsl_Object_obj_wall_Create_0");
    frame.SetLine(1);
    Tsl_SetVar(self, vars::is_static, Tsl_Bool(true).v);
    frame.SetLine(2);
    Tsl_SetVar(self, vars::wall_shape, Text(173).v);
}

// Turning goes on while the game is paused.
void tsl_Object_obj_wall_Step_0(ZZObjectBase* self, ZZObjectBase*)
{
    ScriptFrameScope frame("tsl_Object_obj_wall_Step_0");
    frame.SetLine(1);
    if (RValue_ToBool(&Tsl_Var(self, vars::rot)))
        Tsl_SetSelf(self, vars::image_angle, Lit_N(Tsl_GetSelf(self, vars::image_angle).Real() + 1).v);
}

void tsl_Object_obj_wall_Draw_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_wall_Draw_0");
    frame.SetLine(1);
    Tsl_CallDirect(self, other, lit::draw_self);
}

void tsl_Object_obj_wall_Destroy_0(ZZObjectBase* self, ZZObjectBase*)
{
    ScriptFrameScope frame("tsl_Object_obj_wall_Destroy_0");
    frame.SetLine(1);
    Lit_CallMember(self, Lit_System().v, vars::ForceRebuildStatic);
}

void tsl_Object_obj_wall_dynamic_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_wall_dynamic_Create_0");
    frame.SetLine(1);
    Compiled_EventInherited(self, other);
    frame.SetLine(2);
    Tsl_SetVar(self, vars::is_static, Tsl_Bool(false).v);
}

void tsl_Object_obj_wall_triangle_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_wall_triangle_Create_0");
    frame.SetLine(1);
    Compiled_EventInherited(self, other);
    frame.SetLine(2);
    Tsl_SetVar(self, vars::wall_shape, Text(172).v);
    frame.SetLine(3);
    Tsl_SetVar(self, vars::triangle_corners, Tsl_Array(self, Lit_N(0), Lit_N(2), Lit_N(3)).v);
}

void tsl_Object_obj_circle_dynamo_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_circle_dynamo_Create_0");
    frame.SetLine(1);
    Compiled_EventInherited(self, other);
    frame.SetLine(2);
    Tsl_SetVar(self, vars::wall_shape, Text(57).v);
    Lit_SetReal(self, vars::wall_radius, 9);
    Lit_SetReal(self, vars::wall_segments, 12);
}
