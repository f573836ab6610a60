// Render, second half: the lighting surface blurred in two passes at right angles, then laid over the view,
// as a multiply of the scene or, with a modifier, through the colour-grading shader that reads the scene copy;
// both follow a turned camera and put the world matrix back.
#include "Lighting.h"

namespace {

constexpr int32_t kMatrixWorld = 2;

void BlurPass(ZZObjectBase* self, ZZObjectBase* other, const TSLNameRecord& target, const TSLNameRecord& source,
              const LitRenderFrame& f, double dx, double dy)
{
    Tsl_CallDirect(self, other, lit::surface_set_target, Tsl_Var(self, target));
    Tsl_Call(self, other, fns::draw_clear_alpha, Lit_N(0), Lit_N(0));
    Tsl_CallDirect(self, other, lit::shader_set, Lit_Shader(kShaderBlur));
    Lit_Uniform(self, other, Tsl_Var(self, vars::u_blur_texel), {1 / f.width, 1 / f.height});
    Lit_Uniform(self, other, Tsl_Var(self, vars::u_blur_amount), {Lit_Real(self, vars::blur_amount)});
    Lit_Uniform(self, other, Tsl_Var(self, vars::u_blur_direction), {dx, dy});
    // The pass covers its whole cleared target and keeps the lighting's opaque alpha, so blending would only
    // cost the rasteriser a read of what it overwrites.
    Tsl_CallDirect(self, other, lit::gpu_set_blendenable, Tsl_Bool(false));
    Tsl_Call(self, other, fns::draw_surface, Tsl_Var(self, source), Lit_N(0), Lit_N(0));
    Tsl_CallDirect(self, other, lit::gpu_set_blendenable, Tsl_Bool(true));
    Tsl_CallDirect(self, other, lit::shader_reset);
    Tsl_CallDirect(self, other, lit::surface_reset_target);
}

// The lighting surface over the camera's rectangle, turned with the camera about its centre.
void Overlay(ZZObjectBase* self, ZZObjectBase* other, const LitRenderFrame& f)
{
    TslValue surface = Tsl_Copy(Tsl_Var(self, vars::surf_lighting));
    const LitView& v = f.view;
    if (Tsl_Equal(Lit_N(f.angle).v, Lit_N(0).v)) {
        Tsl_Call(self, other, fns::draw_surface_stretched, surface, Lit_N(v.x), Lit_N(v.y), Lit_N(v.w), Lit_N(v.h));
        return;
    }
    TslValue old = Tsl_Call(self, other, fns::matrix_get, Lit_N(kMatrixWorld));
    TslValue turn = Tsl_Call(self, other, fns::matrix_build, Lit_N(f.centreX), Lit_N(f.centreY), Lit_N(0), Lit_N(0),
                             Lit_N(0), Lit_N(-f.angle), Lit_N(1), Lit_N(1), Lit_N(1));
    Tsl_Call(self, other, fns::matrix_set, Lit_N(kMatrixWorld), turn);
    Tsl_Call(self, other, fns::draw_surface_stretched, surface, Lit_N(-v.w / 2), Lit_N(-v.h / 2), Lit_N(v.w),
             Lit_N(v.h));
    Tsl_Call(self, other, fns::matrix_set, Lit_N(kMatrixWorld), old);
}

// The modifier's number for the grading shader: its place in the table, 0 for a name the table lacks.
double ModifierNumber(const RValue& modifier)
{
    for (int i = 0; i < 7; ++i)
        if (Tsl_Equal(modifier, Game_String(7 + i)))
            return i + 1;
    return 0;
}

} // namespace

void Lit_RenderComposite(ZZObjectBase* self, ZZObjectBase* other, const LitRenderFrame& f)
{
    ScriptFrameScope frame("tsl_Script_Render@anon@22623@LightingSystem@scr_lighting_system");
    frame.SetLine(570);
    if (Lit_Greater(Lit_Real(self, vars::blur_amount), 0.01) &&
        Tsl_Call(self, other, fns::surface_exists, Tsl_Var(self, vars::surf_temp)).Truth()) {
        BlurPass(self, other, vars::surf_temp, vars::surf_lighting, f, 1, 0);
        BlurPass(self, other, vars::surf_lighting, vars::surf_temp, f, 0, 1);
    }
    frame.SetLine(600);
    TslValue ambient = Tsl_Copy(Tsl_Var(self, vars::ambient));
    TslValue modifier = Tsl_Get(ambient.v, vars::modifier);
    if (Tsl_Equal(modifier.v, Game_String(6))) {
        Tsl_Call(self, other, fns::gpu_set_blendmode_ext, Lit_N(9), Lit_N(1));
        Overlay(self, other, f);
        Tsl_Call(self, other, fns::gpu_set_blendmode, Lit_N(0));
        return;
    }
    frame.SetLine(610);
    Tsl_Call(self, other, fns::draw_clear, Lit_N(0));
    Tsl_CallDirect(self, other, lit::shader_set, Lit_Shader(kShaderModifier));
    TslValue app = Tsl_GetRunner(self, vars::application_surface);
    double w = Tsl_Call(self, other, fns::surface_get_width, app).Real();
    double h = Tsl_Call(self, other, fns::surface_get_height, app).Real();
    Tsl_Call(self, other, fns::texture_set_stage, Tsl_Var(self, vars::u_modifier_surface),
             Tsl_Call(self, other, fns::surface_get_texture, Tsl_Var(self, vars::surf_scene_copy)));
    Lit_Uniform(self, other, Tsl_Var(self, vars::u_modifier_texel), {1 / w, 1 / h});
    Lit_Uniform(self, other, Tsl_Var(self, vars::u_modifier_ambient), {1 - Tsl_Get(ambient.v, vars::alpha).Real()});
    Lit_Uniform(self, other, Tsl_Var(self, vars::u_modifier_type), {ModifierNumber(modifier.v)});
    Lit_Uniform(self, other, Tsl_Var(self, vars::u_modifier_intensity),
            {Tsl_Get(ambient.v, vars::modifier_intensity).Real()});
    Lit_Uniform(self, other, Tsl_Var(self, vars::u_modifier_reveal), {Tsl_Get(ambient.v, vars::modifier_reveal).Real()});
    Overlay(self, other, f);
    Tsl_CallDirect(self, other, lit::shader_reset);
}
