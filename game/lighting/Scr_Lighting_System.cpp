// The script file scr_lighting_system: its file-level code, which binds the shadow scripts and the two
// constructors to globals, and the LightingSystem struct, which owns the shadow buffers, the lighting surfaces,
// the shader handles of every pass and the ambient light. The other methods live in Wall_Buffers.cpp,
// Lighting_Render.cpp and Lighting_Composite.cpp.
#include "Lighting.h"

#include "core/Call_Arguments.h"

namespace {

// The file-level code publishes the shadow scripts and the two constructors as globals, which must
// happen before an owner creates its system. The constructor then sets up all the state the
// methods share: empty surface fields, a vertex format, one buffer each for static and dynamic
// walls, the shader handles and the ambient light. Surfaces and buffers belong to the struct and
// are given back by Cleanup, which has to be the last call made on it.
constexpr int kRowLightingSystem = 16;

TslConstructor g_constructor;

// The shader handles, in the order the constructor fetches them: the field, the shader, the name's string
// constant and whether it is a sampler.
struct Handle {
    // One row of the table below. The field is the struct variable that receives the handle, and
    // the sampler flag chooses the lookup function, because textures and plain uniforms are
    // fetched by different calls.
    const TSLNameRecord& field;
    int32_t shader;
    int name;
    bool sampler;
};
// A handle is valid just for the shader it was fetched from. That is why the string constants 14
// and 15 appear twice, once for the shadow shader and once for the light shader, with a field of
// their own each time; constant 29 is shared in the same way by the blur and modifier shaders.
const Handle kHandles[] = {
    {vars::u_pos2, kShaderShadow, 14, false},
    {vars::u_z2, kShaderShadow, 15, false},
    {vars::u_pos, kShaderLight, 14, false},
    {vars::u_z, kShaderLight, 15, false},
    {vars::u_light_color, kShaderLight, 16, false},
    {vars::u_radius, kShaderLight, 17, false},
    {vars::u_light_time, kShaderLight, 18, false},
    {vars::u_light_intensity, kShaderLight, 19, false},
    {vars::u_light_falloff, kShaderLight, 20, false},
    {vars::u_center_brightness, kShaderLight, 21, false},
    {vars::u_light_dir, kShaderLight, 22, false},
    {vars::u_light_fov, kShaderLight, 23, false},
    {vars::u_light_cookie, kShaderLight, 24, true},
    {vars::u_has_cookie, kShaderLight, 25, false},
    {vars::u_cookie_uvs, kShaderLight, 26, false},
    {vars::u_cookie_origin, kShaderLight, 27, false},
    {vars::u_cookie_trim, kShaderLight, 28, false},
    {vars::u_blur_texel, kShaderBlur, 29, false},
    {vars::u_blur_amount, kShaderBlur, 30, false},
    {vars::u_blur_direction, kShaderBlur, 31, false},
    {vars::u_modifier_surface, kShaderModifier, 32, true},
    {vars::u_modifier_texel, kShaderModifier, 29, false},
    {vars::u_modifier_ambient, kShaderModifier, 33, false},
    {vars::u_modifier_type, kShaderModifier, 34, false},
    {vars::u_modifier_intensity, kShaderModifier, 35, false},
    {vars::u_modifier_reveal, kShaderModifier, 36, false},
};

// These are the names under which the struct's methods are called. The lighting owners use four of
// them in their events, and a destroyed wall calls ForceRebuildStatic.
const LitMethodRow kMethods[] = {
    {vars::UpdateStaticWalls, tsl_Script_UpdateStaticWalls_40_anon_40_18437_40_LightingSystem_40_scr_lighting_system},
    {vars::ForceRebuildStatic,
     tsl_Script_ForceRebuildStatic_40_anon_40_21593_40_LightingSystem_40_scr_lighting_system},
    {vars::UpdateDynamicWalls,
     tsl_Script_UpdateDynamicWalls_40_anon_40_21824_40_LightingSystem_40_scr_lighting_system},
    {vars::Render, tsl_Script_Render_40_anon_40_22623_40_LightingSystem_40_scr_lighting_system},
    {vars::Cleanup, tsl_Script_Cleanup_40_anon_40_38631_40_LightingSystem_40_scr_lighting_system},
};

// An argument, or its default when it is absent or undefined.
TslValue ArgOr(int argc, RValue** args, int i, double fallback)
{
    // An argument passed explicitly as undefined is treated like a missing one, so a caller can
    // skip the first and still give the second.
    const RValue& given = Tsl_Arg(argc, args, i);
    return Tsl_Equal(given, Tsl_Undefined()) ? Tsl_Number(fallback) : Tsl_Copy(given);
}

void FreeSurface(ZZObjectBase* self, const TSLNameRecord& field)
{
    // The existence test covers a field that still holds -1 because no surface was made, and a
    // surface that the graphics system has dropped in the meantime.
    TslValue surface = Tsl_Copy(Tsl_Var(self, field));
    if (Tsl_Call(self, self, fns::surface_exists, surface).Truth())
        Tsl_Call(self, self, fns::surface_free, surface);
}

} // namespace

RValue* tsl_GlobalScript_scr_lighting_system(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**)
{
    Tsl_BindGlobals("tsl_GlobalScript_scr_lighting_system", result,
                    {{1, vars::AddShadowEdge, tsl_Script_AddShadowEdge},
                     {12, vars::GetSpriteCorners, tsl_Script_GetSpriteCorners},
                     {60, vars::AddRectWallToBuffer, tsl_Script_AddRectWallToBuffer},
                     {85, vars::AddCircleWallToBuffer, tsl_Script_AddCircleWallToBuffer},
                     {115, vars::AddTriangleWallToBuffer, tsl_Script_AddTriangleWallToBuffer},
                     {145, vars::AddWallToBuffer, tsl_Script_AddWallToBuffer},
                     {155, vars::AddTilesToBuffer, tsl_Script_AddTilesToBuffer}});
    ScriptFrameScope frame("tsl_GlobalScript_scr_lighting_system");
    GCRootScope root(GC_GetGlobalObject());
    frame.SetLine(230);
    // The constructors are stored as plain globals and looked up when they are used, so
    // LightingSystem may be bound before AmbientLight although its constructor needs it.
    Tsl_SetGlobal(vars::LightingSystem, Tsl_Method(tsl_Script_LightingSystem, nullptr).v);
    frame.SetLine(800);
    Tsl_SetGlobal(vars::AmbientLight, Tsl_Method(tsl_Script_AmbientLight, nullptr).v);
    return result;
}

// new LightingSystem(render_scale = 1, blur_amount = 0.5).
RValue* tsl_Script_LightingSystem(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_LightingSystem");
    Tsl_ResultUndefined(result);
    frame.SetLine(231);
    TslValue scale = ArgOr(argc, args, 0, 1);
    TslValue blur = ArgOr(argc, args, 1, 0.5);
    Tsl_EnterConstructor(self, g_constructor, Game_RowRecord(kRowLightingSystem), "LightingSystem");
    // The methods go in before the fields are filled.
    Lit_InstallMethods(self, kMethods, int(std::size(kMethods)));
    GCRootScope root(self);
    frame.SetLine(233);
    Tsl_SetVar(self, vars::render_scale, scale.v);
    Tsl_SetVar(self, vars::blur_amount, blur.v);
    frame.SetLine(236);
    // The value -1 stands for no surface, so Cleanup also works on a system that has never drawn
    // anything.
    for (const TSLNameRecord* surface : {&vars::surf_lighting, &vars::surf_temp, &vars::surf_scene_copy})
        Lit_SetReal(self, *surface, -1);
    frame.SetLine(240);
    // The format is a single 3D position and must match what AddShadowEdge writes: x, y and, in
    // the third place, the marker 0 or 1 that tells the shader which copy of a vertex to move.
    // Adding an attribute here means writing it there for each vertex too.
    Tsl_Call(self, other, fns::vertex_format_begin);
    Tsl_Call(self, other, fns::vertex_format_add_position_3d);
    Tsl_SetVar(self, vars::vf, Tsl_Call(self, other, fns::vertex_format_end).v);
    frame.SetLine(244);
    // Two buffers keep the costs apart: the static walls can stay as they are between steps while
    // the dynamic ones are written again.
    Tsl_SetVar(self, vars::vb_static, Tsl_Call(self, other, fns::vertex_create_buffer).v);
    Tsl_SetVar(self, vars::vb_dynamic, Tsl_Call(self, other, fns::vertex_create_buffer).v);
    frame.SetLine(247);
    // Undefined marks the region as not yet set, which no real coordinate could do, since 0 is a
    // valid position.
    for (const TSLNameRecord* edge : {&vars::region_x1, &vars::region_y1, &vars::region_x2, &vars::region_y2})
        Tsl_SetVar(self, *edge, Tsl_Undefined());
    Tsl_SetVar(self, vars::force_rebuild_static, Tsl_Bool(false).v);
    int32_t line = 253;
    for (const Handle& handle : kHandles) {
        // The counter moves on by one for each row, so the 26 rows take up 253 to 278. A row added
        // or moved shifts the numbers of those after it.
        frame.SetLine(line++);
        const TSLNameRecord& lookup = handle.sampler ? fns::shader_get_sampler_index : fns::shader_get_uniform;
        Tsl_SetVar(self, handle.field, Tsl_Call(self, other, lookup, Lit_Shader(handle.shader),
                                                Game_String(handle.name)).v);
    }
    frame.SetLine(281);
    TslValue colour = Tsl_Call(self, other, fns::make_colour_hsv, Lit_N(150), Lit_N(256), Lit_N(10));
    // The colour and the alpha of 0.5 are starting values; the lighting owners set their own right
    // after construction.
    Tsl_SetVar(self, vars::ambient, Tsl_New(self, other, Tsl_Global(vars::AmbientLight), colour, Lit_N(0.5)).v);
    frame.SetLine(283);
    Lit_SetReal(self, vars::lights_processed, 0);
    Lit_SetReal(self, vars::lights_culled, 0);
    return result;
}

// Cleanup(): frees the surfaces that exist and both buffers; the fields keep their old handles.
RValue* tsl_Script_Cleanup_40_anon_40_38631_40_LightingSystem_40_scr_lighting_system(ZZObjectBase* self,
                                                                                     ZZObjectBase* other,
                                                                                     RValue* result, int, RValue**)
{
    ScriptFrameScope frame("tsl_Script_Cleanup@anon@38631@LightingSystem@scr_lighting_system");
    Tsl_ResultUndefined(result);
    frame.SetLine(772);
    // Surfaces and vertex buffers are not freed along with the struct that holds their handles, so
    // they have to be released here by hand.
    FreeSurface(self, vars::surf_lighting);
    FreeSurface(self, vars::surf_temp);
    FreeSurface(self, vars::surf_scene_copy);
    frame.SetLine(775);
    // Unlike the surfaces, the buffers are made in the constructor and need no existence test.
    // Since the fields are not cleared, this is meant to run once for each system.
    Tsl_Call(self, other, fns::vertex_delete_buffer, Tsl_Var(self, vars::vb_static));
    Tsl_Call(self, other, fns::vertex_delete_buffer, Tsl_Var(self, vars::vb_dynamic));
    return result;
}
