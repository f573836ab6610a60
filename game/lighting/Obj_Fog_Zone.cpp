// obj_fog_zone: a rectangle of drifting fog, drawn in Draw End as one quad over the whole view through the fog
// shader, which shapes it to the zone and lights it from the lighting surface. Alt steps its pattern.
#include "Lighting.h"

namespace {

constexpr int32_t kMatrixWorld = 2;
// Room units added on each side of the view before a zone counts as out of sight.
constexpr double kCullMargin = 50;

// Holds a reference to the name, not a copy, so the name must outlive the table.
struct FogNumber {
    const TSLNameRecord& name;
    double value;
};

// The fog variables, in the order Create sets them.
const FogNumber kFog[] = {
    {vars::fog_density, 1},        {vars::fog_softness, 1},     {vars::fog_shape, 1},
    {vars::base_density, 1},       {vars::fog_move_dir_x, 0.25}, {vars::fog_move_dir_y, 0},
    {vars::fog_radial_move, 0},    {vars::pattern_speed, 2},    {vars::fog_drift_speed, 1},
    {vars::fog_drift_amount, 20},  {vars::fog_color, 12632256}, {vars::fog_saturation, 0},
    {vars::fog_min_brightness, 0.45}, {vars::fog_noise_scale, 1.5}, {vars::pattern_type, 3},
    {vars::pattern_amount, 1},     {vars::pattern_size, 2},     {vars::light_strength, 1.8},
    {vars::light_power, 1},        {vars::time, 0},             {vars::drift_x, 0},
    {vars::drift_y, 0},
};

// The 25 handles of the fog shader, named as their uniforms (string constants 88 on); u_light_map is a sampler.
const TSLNameRecord* const kHandles[] = {
    &vars::u_time,          &vars::u_density,     &vars::u_softness,        &vars::u_speed,
    &vars::u_shape,         &vars::u_noise_scale, &vars::u_base_density,    &vars::u_pattern_size,
    &vars::u_pattern_amount, &vars::u_pattern_type, &vars::u_radial_move,   &vars::u_fog_pos,
    &vars::u_fog_scale,     &vars::u_move_dir,    &vars::u_drift,           &vars::u_fog_color,
    &vars::u_cam_pos,       &vars::u_view_size,   &vars::u_cam_angle,       &vars::u_fog_saturation,
    &vars::u_fog_min_brightness, &vars::u_light_map, &vars::u_light_strength, &vars::u_light_power,
    &vars::u_ambient_darkness,
};
// Handle i is looked up by string constant 88 + i, so the order of kHandles must follow the
// constants: u_light_map, at index 21, uses string 109. An entry added or moved in only one of the
// two would bind the later handles to the wrong uniforms.
constexpr int kFirstHandleName = 88;

// The scalar uniforms of the pass, in the order it sets them, each from the zone's variable.
const std::pair<const TSLNameRecord*, const TSLNameRecord*> kScalars[] = {
    {&vars::u_density, &vars::fog_density},       {&vars::u_softness, &vars::fog_softness},
    {&vars::u_speed, &vars::pattern_speed},       {&vars::u_shape, &vars::fog_shape},
    {&vars::u_noise_scale, &vars::fog_noise_scale}, {&vars::u_base_density, &vars::base_density},
    {&vars::u_pattern_size, &vars::pattern_size}, {&vars::u_pattern_amount, &vars::pattern_amount},
    {&vars::u_pattern_type, &vars::pattern_type}, {&vars::u_radial_move, &vars::fog_radial_move},
};

// Takes the handle's name and reads the handle Create stored in the zone. Uniforms go to the
// current shader, so this and Vector belong between shader_set and shader_reset.
void Scalar(ZZObjectBase* self, ZZObjectBase* other, const TSLNameRecord& handle, double value)
{
    Lit_Uniform(self, other, Tsl_Var(self, handle), {value});
}

// For two or three components only: any size but 3 is sent as the first two, so a single value
// must go through Scalar.
void Vector(ZZObjectBase* self, ZZObjectBase* other, const TSLNameRecord& handle, std::initializer_list<double> v)
{
    const double* p = v.begin();
    TslValue array = v.size() == 3 ? Tsl_Array(self, Lit_N(p[0]), Lit_N(p[1]), Lit_N(p[2]))
                                   : Tsl_Array(self, Lit_N(p[0]), Lit_N(p[1]));
    Tsl_Call(self, other, fns::shader_set_uniform_f_array, Tsl_Var(self, handle), array);
}

} // namespace

void tsl_Object_obj_fog_zone_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_fog_zone_Create_0");
    GCRootScope root(self);
    int32_t line = 1;
    for (const FogNumber& number : kFog) {
        frame.SetLine(line++);
        Lit_SetReal(self, number.name, number.value);
    }
    for (int i = 0; i < int(std::size(kHandles)); ++i) {
        frame.SetLine(line++);
        // Compares addresses, not names. A sampler needs its own lookup, because texture_set_stage
        // takes a sampler index, not a uniform handle.
        const TSLNameRecord& lookup =
            kHandles[i] == &vars::u_light_map ? fns::shader_get_sampler_index : fns::shader_get_uniform;
        Tsl_SetVar(self, *kHandles[i],
                   Tsl_Call(self, other, lookup, Lit_Shader(kShaderFog), Game_String(kFirstHandleName + i)).v);
    }
}

// The zone's clock and its slow drift, also while the game is paused.
void tsl_Object_obj_fog_zone_Step_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_fog_zone_Step_0");
    frame.SetLine(1);
    // Drives only the drift below; the shader's u_time comes from the runner's clock in the draw
    // event.
    Lit_SetReal(self, vars::time, Lit_Real(self, vars::time) + 0.01);
    double time = Lit_Real(self, vars::time), speed = Lit_Real(self, vars::fog_drift_speed);
    double amount = Lit_Real(self, vars::fog_drift_amount);
    frame.SetLine(2);
    // dsin takes degrees, so at speed 1 each step turns 0.01 * 100 = 1 degree and the sideways
    // drift repeats after 360 steps, swinging 20 either way with Create's amount.
    Lit_SetReal(self, vars::drift_x, Tsl_Call(self, other, fns::dsin, Lit_N(time * 100 * speed)).Real() * amount);
    frame.SetLine(3);
    // Slower and half as wide: 0.7 degrees a step and 10 either way with Create's values. The
    // unequal rates keep the fog from retracing one plain loop.
    Lit_SetReal(self, vars::drift_y,
                Tsl_Call(self, other, fns::dcos, Lit_N(time * 70 * speed)).Real() * (amount * 0.5));
}

void tsl_Object_obj_fog_zone_KeyPress_18(ZZObjectBase* self, ZZObjectBase*)
{
    ScriptFrameScope frame("tsl_Object_obj_fog_zone_KeyPress_18");
    frame.SetLine(1);
    // Create starts the pattern at 3, so the first press gives 4. The next draw passes the new
    // number on as u_pattern_type.
    Lit_SetReal(self, vars::pattern_type, Lit_Real(self, vars::pattern_type) + 1);
}

// The fog pass: one quad over view 0, turned with its camera, when the zone lies within the widened view.
void tsl_Object_obj_fog_zone_Draw_73(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_fog_zone_Draw_73");
    GCRootScope root(self);
    frame.SetLine(1);
    TslValue system = Lit_System();
    TslValue lightingSurface = Tsl_Get(system.v, vars::surf_lighting);
    // Surfaces can be lost at run time, and the pass samples this one. Leaving here, or at the
    // view test below, comes before any draw state is changed, so nothing has to be restored.
    if (!Tsl_Call(self, other, fns::surface_exists, lightingSurface).Truth())
        return;
    frame.SetLine(3);
    TslValue camera = Lit_ViewCamera(self);
    LitView v = Lit_CameraView(self, other, camera.v);
    TslValue sprite = Tsl_GetSelf(self, vars::sprite_index);
    // The zone's size is its sprite's, scaled by the instance: a 64 pixel sprite at scale 10 makes
    // a zone 640 wide.
    double w = Tsl_Call(self, other, fns::sprite_get_width, sprite).Real() * Tsl_GetSelf(self, vars::image_xscale).Real();
    double h =
        Tsl_Call(self, other, fns::sprite_get_height, sprite).Real() * Tsl_GetSelf(self, vars::image_yscale).Real();
    double x = Tsl_GetSelf(self, vars::x).Real(), y = Tsl_GetSelf(self, vars::y).Real();
    // The instance's position is taken as the zone's centre: 640 wide at x 1000, it reaches from
    // 680 to 1320.
    double left = x - w * 0.5, top = y - h * 0.5, right = x + w * 0.5, bottom = y + h * 0.5;
    frame.SetLine(12);
    // Skipped only when wholly beyond one side of the widened view. For a view from 0 to 640, that
    // means ending left of -50 or starting right of 690.
    if (Lit_Less(right, v.x - kCullMargin) || Lit_Greater(left, v.x + v.w + kCullMargin) ||
        Lit_Less(bottom, v.y - kCullMargin) || Lit_Greater(top, v.y + v.h + kCullMargin))
        return;
    double angle = Tsl_Call(self, other, fns::camera_get_view_angle, camera).Real();

    frame.SetLine(16);
    Tsl_Call(self, other, fns::gpu_set_blendmode, Lit_N(0));
    // Must precede the uniforms below, which apply to the shader in use.
    Tsl_CallDirect(self, other, lit::shader_set, Lit_Shader(kShaderFog));
    frame.SetLine(19);
    // current_time is in milliseconds, so the shader gets seconds.
    Scalar(self, other, vars::u_time, Tsl_GetRunner(self, vars::current_time).Real() * 0.001);
    for (const auto& [handle, value] : kScalars)
        Scalar(self, other, *handle, Lit_Real(self, *value));
    Vector(self, other, vars::u_fog_pos, {x, y});
    Vector(self, other, vars::u_fog_scale, {w, h});
    Vector(self, other, vars::u_move_dir, {Lit_Real(self, vars::fog_move_dir_x), Lit_Real(self, vars::fog_move_dir_y)});
    Vector(self, other, vars::u_drift, {Lit_Real(self, vars::drift_x), Lit_Real(self, vars::drift_y)});
    TslValue colour = Tsl_Copy(Tsl_Var(self, vars::fog_color));
    constexpr double kOneOver255 = 0.00392156862745098;
    // Brings each channel from 0..255 to 0..1. Create's 12632256 has 192 in all three, which
    // become about 0.753, a light grey.
    Vector(self, other, vars::u_fog_color,
           {Tsl_CallDirect(self, other, lit::colour_get_red, colour).Real() * kOneOver255,
            Tsl_CallDirect(self, other, lit::colour_get_green, colour).Real() * kOneOver255,
            Tsl_CallDirect(self, other, lit::colour_get_blue, colour).Real() * kOneOver255});
    Scalar(self, other, vars::u_fog_saturation, Lit_Real(self, vars::fog_saturation));
    Scalar(self, other, vars::u_fog_min_brightness, Lit_Real(self, vars::fog_min_brightness));
    // The view's centre, not its corner; it is also the point the quad is placed at and turned
    // about below.
    Vector(self, other, vars::u_cam_pos, {v.x + v.w * 0.5, v.y + v.h * 0.5});
    Vector(self, other, vars::u_view_size, {v.w, v.h});
    Scalar(self, other, vars::u_cam_angle, angle);
    // The sampler index picks the texture stage, which puts the lighting surface where the shader
    // reads u_light_map.
    Tsl_Call(self, other, fns::texture_set_stage, Tsl_Var(self, vars::u_light_map),
             Tsl_Call(self, other, fns::surface_get_texture, lightingSurface));
    Scalar(self, other, vars::u_light_strength, Lit_Real(self, vars::light_strength));
    Scalar(self, other, vars::u_light_power, Lit_Real(self, vars::light_power));
    // Read afresh on each draw from the lighting system's ambient object, the one obj_debug's X
    // and Z keys adjust.
    Scalar(self, other, vars::u_ambient_darkness, Tsl_Get(Tsl_Get(system.v, vars::ambient).v, vars::alpha).Real());

    frame.SetLine(48);
    // Kept so that the world matrix in force before the pass can be put back after the quad.
    TslValue old = Tsl_Call(self, other, fns::matrix_get, Lit_N(kMatrixWorld));
    // Moves the origin to the view's centre and turns by the negated camera angle, at scale 1, so
    // that the quad lines up with a turned view.
    Tsl_Call(self, other, fns::matrix_set, Lit_N(kMatrixWorld),
             Tsl_Call(self, other, fns::matrix_build, Lit_N(v.x + v.w * 0.5), Lit_N(v.y + v.h * 0.5), Lit_N(0), Lit_N(0),
                      Lit_N(0), Lit_N(-angle), Lit_N(1), Lit_N(1), Lit_N(1)));
    frame.SetLine(50);
    // Drawn around the new origin so that it turns about its middle: a 640 by 360 view gives a
    // quad from (-320, -180) to (320, 180). Its size comes from the view, not the zone; the shader
    // learns the zone's place from u_fog_pos and u_fog_scale.
    Tsl_Call(self, other, fns::draw_sprite_stretched, sprite, Lit_N(0), Lit_N(-v.w * 0.5), Lit_N(-v.h * 0.5),
             Lit_N(v.w), Lit_N(v.h));
    frame.SetLine(52);
    // Matrix and shader would otherwise carry over into whatever is drawn after this zone,
    // including the next zone.
    Tsl_Call(self, other, fns::matrix_set, Lit_N(kMatrixWorld), old);
    Tsl_CallDirect(self, other, lit::shader_reset);
    Tsl_Call(self, other, fns::gpu_set_blendmode, Lit_N(0));
}
