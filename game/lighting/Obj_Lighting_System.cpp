// The lighting owners, obj_lighting_system and obj_lighting_system_rm_start: they make the room's lighting
// system, keep its shadow buffers up to date every step, draw it and free it; the start room's owner can fade
// the ambient darkness in while draining the colour.
#include "Lighting.h"

namespace {

// Each owner builds the lighting system in its Create event, refreshes the wall buffers in Step,
// renders the lights in Draw and releases the graphics resources in CleanUp. The events of both
// owners go through the same four helpers and differ in the ambient start settings and in the
// string constants they pass. They all work on the one system held in the global lighting, so
// Create has to come first and CleanUp last. The start room's owner adds a fade on top, whose
// progress is kept in _alph and triger.
struct AmbientStart {
    double alpha;
    double desaturation;
};

// lighting = new LightingSystem(0.5, 0.2), then the ambient light's start settings.
void CreateSystem(ZZObjectBase* self, ZZObjectBase* other, ScriptFrameScope& frame, AmbientStart start,
                  int desaturate)
{
    frame.SetLine(1);
    // The arguments are render_scale 0.5 and blur_amount 0.2, in place of the constructor's
    // defaults of 1 and 0.5. The global is set before the ambient calls below, which reach the new
    // system through Lit_System().
    TslValue system = Tsl_New(self, other, Tsl_Global(vars::LightingSystem), Lit_N(0.5), Lit_N(0.2));
    Tsl_SetGlobal(vars::lighting, system.v);
    frame.SetLine(2);
    // The constructor has already given the ambient light a colour and an alpha of 0.5; the calls
    // from here on replace both.
    Lit_CallMember(self, Tsl_Get(Lit_System().v, vars::ambient).v, vars::SetAlpha, Lit_N(start.alpha));
    frame.SetLine(3);
    Lit_CallMember(self, Tsl_Get(Lit_System().v, vars::ambient).v, vars::SetHSV, Lit_N(200), Lit_N(180), Lit_N(15));
    frame.SetLine(4);
    Lit_CallMember(self, Tsl_Get(Lit_System().v, vars::ambient).v, vars::SetModifier, Game_String(desaturate),
                   Lit_N(start.desaturation));
    frame.SetLine(5);
    Lit_CallMember(self, Tsl_Get(Lit_System().v, vars::ambient).v, vars::SetReveal, Lit_N(1));
}

// The string index is a parameter because the two Step events use different constants, 127 and
// 124.
void UpdateWalls(ZZObjectBase* self, ScriptFrameScope& frame, int tilesWalls)
{
    frame.SetLine(1);
    Lit_CallMember(self, Lit_System().v, vars::UpdateStaticWalls, Lit_Object(kObjWallFamily),
                   Game_String(tilesWalls));
    frame.SetLine(2);
    Lit_CallMember(self, Lit_System().v, vars::UpdateDynamicWalls, Lit_Object(kObjWallDynamic));
}

void Render(ZZObjectBase* self, const char* symbol)
{
    ScriptFrameScope frame(symbol);
    frame.SetLine(1);
    Lit_CallMember(self, Lit_System().v, vars::Render, Lit_Object(kObjLightPar));
}

void Cleanup(ZZObjectBase* self, const char* symbol)
{
    ScriptFrameScope frame(symbol);
    frame.SetLine(1);
    Lit_CallMember(self, Lit_System().v, vars::Cleanup);
}

} // namespace

void tsl_Object_obj_lighting_system_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_lighting_system_Create_0");
    CreateSystem(self, other, frame, {0.95, 1}, 126);
}

void tsl_Object_obj_lighting_system_Step_0(ZZObjectBase* self, ZZObjectBase*)
{
    ScriptFrameScope frame("tsl_Object_obj_lighting_system_Step_0");
    UpdateWalls(self, frame, 127);
}

void tsl_Object_obj_lighting_system_Draw_0(ZZObjectBase* self, ZZObjectBase*)
{
    Render(self, "tsl_Object_obj_lighting_system_Draw_0");
}

void tsl_Object_obj_lighting_system_CleanUp_0(ZZObjectBase* self, ZZObjectBase*)
{
    Cleanup(self, "tsl_Object_obj_lighting_system_CleanUp_0");
}

void tsl_Object_obj_lighting_system_rm_start_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_lighting_system_rm_start_Create_0");
    CreateSystem(self, other, frame, {0.5, 0}, 123);
    frame.SetLine(7);
    // _alph counts the fade from 0 and is separate from the start alpha: the ambient light keeps
    // its 0.5 and its desaturation of 0 until triger is set.
    Lit_SetReal(self, vars::_alph, 0);
    Tsl_SetVar(self, vars::triger, Tsl_Bool(false).v);
}

// The fade: while triger is set, the darkness and the desaturation rise together by 0.01 a step up to 0.98.
void tsl_Object_obj_lighting_system_rm_start_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_lighting_system_rm_start_Step_0");
    UpdateWalls(self, frame, 124);
    frame.SetLine(4);
    if (RValue_ToBool(&Tsl_Var(self, vars::triger))) {
        frame.SetLine(5);
        Lit_SetReal(self, vars::_alph, Lit_Real(self, vars::_alph) + 0.01);
        frame.SetLine(6);
        Lit_CallMember(self, Tsl_Get(Lit_System().v, vars::ambient).v, vars::SetAlpha, Tsl_Var(self, vars::_alph));
        frame.SetLine(7);
        Lit_CallMember(self, Tsl_Get(Lit_System().v, vars::ambient).v, vars::SetModifier, Game_String(125),
                       Tsl_Var(self, vars::_alph));
    }
    frame.SetLine(10);
    // This runs on every step, not just during the fade. Once _alph rests at 0.98 the test stays
    // true, so setting triger again lasts for one step at most.
    if (!Tsl_Less(Tsl_Var(self, vars::_alph), Lit_N(0.98).v)) {
        frame.SetLine(11);
        Lit_SetReal(self, vars::_alph, 0.98);
        Tsl_SetVar(self, vars::triger, Tsl_Bool(false).v);
    }
}

void tsl_Object_obj_lighting_system_rm_start_Draw_0(ZZObjectBase* self, ZZObjectBase*)
{
    Render(self, "tsl_Object_obj_lighting_system_rm_start_Draw_0");
}

void tsl_Object_obj_lighting_system_rm_start_CleanUp_0(ZZObjectBase* self, ZZObjectBase*)
{
    Cleanup(self, "tsl_Object_obj_lighting_system_rm_start_CleanUp_0");
}
