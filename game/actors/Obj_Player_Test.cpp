// obj_player_test (object 35): the bare figure of the lighting test room. It walks through everything with
// W, A, S and D (also while paused), toggles the flashlight light with F and a moving light with Q, and drops a
// light of random hue where the right button goes down.
#include "Actor.h"
#include "Game_Link.h"
#include "core/GC.h"
#include "objects/Instance_Create.h"
#include "script/Function_Math.h"

namespace {

constexpr int32_t kRowStruct14 = 223;

TslConstructor g_struct14;

TslValue N(double number)
{
    return Tsl_Number(number);
}

double Held(ZZObjectBase* self, int32_t key)
{
    static TslDirect check{"keyboard_check"};
    return Tsl_CallDirect(self, self, check, N(key)).Real();
}

// One light object toggled: every instance destroyed when any exists, else one made at the figure.
void Toggle(ZZObjectBase* self, ZZObjectBase* other, int32_t object, int layerText)
{
    TslValue light = Game_Object(object);
    if (Tsl_Call(self, other, fns::instance_exists, light).Truth()) {
        RValue* args[] = {&light.v};
        Compiled_InstanceDestroy(self, other, 1, args);
        return;
    }
    Tsl_Call(self, other, fns::instance_create_layer, Tsl_GetSelf(self, vars::x), Tsl_GetSelf(self, vars::y),
             Game_String(layerText), light);
}

} // namespace

void tsl_Object_obj_player_test_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_player_test_Step_0");
    Actor a{self, other};
    constexpr double kSpeed = 2;
    frame.SetLine(2);
    double horizontal = Held(self, 68) - Held(self, 65);
    double vertical = Held(self, 83) - Held(self, 87);
    frame.SetLine(5);
    a.SetBuiltin(vars::x, a.Builtin(vars::x) + horizontal * kSpeed);
    a.SetBuiltin(vars::y, a.Builtin(vars::y) + vertical * kSpeed);
}

void tsl_Object_obj_player_test_Mouse_54(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_player_test_Mouse_54");
    GCRootScope root(self);
    frame.SetLine(1);
    TslValue colour = Tsl_Call(self, other, fns::make_color_hsv, N(Math_IRandom(255)), N(220), N(255));
    frame.SetLine(2);
    {
        GCRootScope global(GC_GetGlobalObject());
        Tsl_SetGlobal(vars::___struct___14,
                      Tsl_Method(tsl_Script____struct___14_40_tsl_Object_obj_player_test_Mouse_54, nullptr).v);
    }
    TslValue settings = Tsl_New(self, other, Tsl_Global(vars::___struct___14), colour);
    Tsl_Call(self, other, fns::instance_create_layer, Tsl_GetRunner(self, vars::mouse_x),
             Tsl_GetRunner(self, vars::mouse_y), Game_String(141), Game_Object(kObjLightPar), settings);
}

// {light_color: the colour}
RValue* tsl_Script____struct___14_40_tsl_Object_obj_player_test_Mouse_54(ZZObjectBase* self, ZZObjectBase*,
                                                                         RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script____struct___14@tsl_Object_obj_player_test_Mouse_54");
    Tsl_ResultUndefined(result);
    Tsl_EnterConstructor(self, g_struct14, Game_RowRecord(kRowStruct14), nullptr);
    frame.SetLine(2);
    Tsl_SetVar(self, vars::light_color, Tsl_Arg(argc, args, 0));
    return result;
}

void tsl_Object_obj_player_test_KeyPress_70(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_player_test_KeyPress_70");
    frame.SetLine(1);
    Toggle(self, other, kObjFlashlight, 142);
}

void tsl_Object_obj_player_test_KeyPress_81(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_player_test_KeyPress_81");
    frame.SetLine(1);
    Toggle(self, other, kObjMovingLight, 143);
}
