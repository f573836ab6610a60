// Render, first half: the lighting surfaces kept at the window's size times the render scale, the lighting
// surface cleared to the ambient level, the lights off the view culled, and every other light drawn into its own
// scissor rectangle and depth layer, held back by its own shadow volumes only.
#include "Lighting.h"

#include "script/Function_Math.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The entry script at the bottom runs with the lighting system as self. It works out the camera
// frame, readies the surfaces, clears the lighting surface, collects the ids of the lights in
// view, draws them one at a time through DrawLight and hands over to Lit_RenderComposite.
// LitRenderFrame carries the camera and size figures through all these steps, while Locals carries
// the shader handles and the running depth from light to light. Upkeep has to come before
// LoadLocals, which copies the surface handle, and the lighting target has to be released before
// the composite draws from that surface.
constexpr double kOneOver255 = 0.00392156862745098;

// A surface field kept at a size: made again when it is gone or its whole-numbered size differs (a fractional
// size is compared as the surface is made, so it is not made again every frame).
void Upkeep(ZZObjectBase* self, ZZObjectBase* other, const TSLNameRecord& field, double width, double height)
{
    TslValue surface = Tsl_Copy(Tsl_Var(self, field));
    bool exists = Tsl_Call(self, other, fns::surface_exists, surface).Truth();
    // Existence is tested first so that a lost surface is never asked for its size. A wanted width
    // of 478.1 is compared as 478 and matches the surface already made for it.
    if (exists && Tsl_Call(self, other, fns::surface_get_width, surface).Int() == Lit_N(width).Int() &&
        Tsl_Call(self, other, fns::surface_get_height, surface).Int() == Lit_N(height).Int())
        return;
    // The old surface is freed before the field is overwritten, since the field's handle is what
    // the next call would need to find it.
    if (exists)
        Tsl_Call(self, other, fns::surface_free, surface);
    Tsl_SetVar(self, field, Tsl_Call(self, other, fns::surface_create, Lit_N(width), Lit_N(height)).v);
}

// The shader handles and buffers of this call.
struct Locals {
    // These two belong to the shadow shader; the group below belongs to the light shader.
    TslValue posShadow, zShadow;
    TslValue pos, z, colour, radius, intensity, falloff, centre, dir, fov, time, hasCookie, cookieUvs, cookieOrigin,
        cookieTrim, cookieStage;
    // The surface handle serves for size queries: the scale and clamping in DrawLight and the full
    // scissor rectangle at the end.
    TslValue vbStatic, vbDynamic, surface;
    bool dynamic = false;
    double lightTime = 0;
    // Starts at 0 and falls by 1 after each light drawn, so it must live outside DrawLight.
    double depth = 0;
};

// Edges in surface pixels, still fractional and possibly outside the surface; DrawLight rounds and
// clamps them.
struct Box {
    double left, top, right, bottom;
};

// The light's box on the lighting surface; on a turned camera the box round its turned corners.
Box SurfaceBox(const LitRenderFrame& f, double x1, double y1, double x2, double y2, double sx, double sy)
{
    // With the view's left edge at 100 and sx 0.5, a world edge at 300 lands on pixel 100.
    if (Tsl_Equal(Lit_N(f.angle).v, Lit_N(0).v))
        return {(x1 - f.view.x) * sx, (y1 - f.view.y) * sy, (x2 - f.view.x) * sx, (y2 - f.view.y) * sy};
    // Both were taken from the negated camera angle, so the usual rotation formula below turns
    // world corners into the camera's frame.
    double c = f.turnCos, s = f.turnSin;
    // Starting from the infinities lets the first corner set all four limits.
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    const double corners[4][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    for (const auto& corner : corners) {
        double dx = corner[0] - f.centreX, dy = corner[1] - f.centreY;
        // With c 0 and s 1, a corner 10 right of the centre moves to 10 below it.
        double tx = dx * c - dy * s + f.centreX, ty = dx * s + dy * c + f.centreY;
        minX = std::min(minX, tx);
        maxX = std::max(maxX, tx);
        minY = std::min(minY, ty);
        maxY = std::max(maxY, ty);
    }
    // The box can only grow by this: a square turned by 45 degrees needs about 1.41 times its
    // side, so the scissor takes in some extra pixels but cuts none of the light.
    return {(minX - f.view.x) * sx, (minY - f.view.y) * sy, (maxX - f.view.x) * sx, (maxY - f.view.y) * sy};
}

// Needs the light shader already set, because the uniforms go to the shader in use.
void Cookie(ZZObjectBase* light, ZZObjectBase* other, Locals& l, const RValue& sprite)
{
    TslValue index = Tsl_Copy(Tsl_Var(light, vars::cookie_index));
    TslValue uvs = Tsl_Call(light, other, fns::sprite_get_uvs, sprite, index);
    TslValue texture = Tsl_CallDirect(light, other, lit::sprite_get_texture, sprite, index);
    Tsl_Call(light, other, fns::texture_set_stage, l.cookieStage, texture);
    double w = Tsl_Call(light, other, fns::sprite_get_width, sprite).Real();
    double h = Tsl_Call(light, other, fns::sprite_get_height, sprite).Real();
    double xo = Tsl_Call(light, other, fns::sprite_get_xoffset, sprite).Real();
    double yo = Tsl_Call(light, other, fns::sprite_get_yoffset, sprite).Real();
    auto uv = [&](int32_t i) { return Tsl_Element(uvs.v, i).Real(); };
    Lit_Uniform(light, other, l.cookieUvs, {uv(0), uv(1), uv(2), uv(3)});
    Lit_Uniform(light, other, l.cookieTrim, {uv(4), uv(5), uv(6), uv(7)});
    // The origin is sent as a fraction of the sprite's size: an offset of 32 in a width of 64
    // gives 0.5.
    Lit_Uniform(light, other, l.cookieOrigin, {xo / w, yo / h});
    Lit_Uniform(light, other, l.hasCookie, {1});
}

// One visible light, with the light as self and the lighting system as other.
void DrawLight(ZZObjectBase* light, ZZObjectBase* system, Locals& l, const RValue& camera, const LitRenderFrame& f)
{
    // Counted before the scissor test, so a light whose rectangle turns out empty is still
    // included.
    Lit_SetReal(system, vars::lights_processed, Lit_Real(system, vars::lights_processed) + 1);
    double x = Tsl_GetSelf(light, vars::x).Real();
    double y = Tsl_GetSelf(light, vars::y).Real();
    double r = Lit_Real(light, vars::light_radius);
    TslValue colour = Tsl_Copy(Tsl_Var(light, vars::light_color));
    double intensity = Lit_Real(light, vars::light_intensity);
    double falloff = Lit_Real(light, vars::light_falloff);
    double centre = Lit_Real(light, vars::center_brightness);
    double direction = Lit_Real(light, vars::light_direction);
    double fov = Lit_Real(light, vars::light_fov);
    bool ignoreWalls = RValue_ToBool(&Tsl_Var(light, vars::light_ignore_walls));
    TslValue cookie = Tsl_Copy(Tsl_Var(light, vars::light_cookie_sprite));
    // Channels run from 0 to 255 and the shader is given 0 to 1.
    double red = Tsl_CallDirect(light, system, lit::colour_get_red, colour).Real() * kOneOver255;
    double green = Tsl_CallDirect(light, system, lit::colour_get_green, colour).Real() * kOneOver255;
    double blue = Tsl_CallDirect(light, system, lit::colour_get_blue, colour).Real() * kOneOver255;

    double cw = Tsl_Call(light, system, fns::camera_get_view_width, camera).Real();
    double ch = Tsl_Call(light, system, fns::camera_get_view_height, camera).Real();
    double sw = Tsl_Call(light, system, fns::surface_get_width, l.surface).Real();
    double sh = Tsl_Call(light, system, fns::surface_get_height, l.surface).Real();
    // Surface pixels per world unit: a 960 pixel surface over a 1920 unit view gives 0.5.
    double sx = sw / cw, sy = sh / ch;
    // Two surface pixels expressed in world units, so at sx 0.5 the box widens by 4 units on each
    // side.
    double pad = 2 / sx;
    Box box = SurfaceBox(f, x - r - pad, y - r - pad, x + r + pad, y + r + pad, sx, sy);
    double sl = std::floor(box.left), st = std::floor(box.top);
    // The size is measured from the floored edge, so that rounding cannot lose the far side: left
    // 10.3 and right 20.6 give start 10 and width 11, reaching 21.
    double swid = std::ceil(box.right - sl), shei = std::ceil(box.bottom - st);
    // Position first, then size against what is left: on a 960 wide surface a start of 900 cuts a
    // width of 100 to 60.
    sl = Math_Clamp(sl, 0.0, sw);
    st = Math_Clamp(st, 0.0, sh);
    swid = Math_Clamp(swid, 0.0, sw - sl);
    shei = Math_Clamp(shei, 0.0, sh - st);
    // Written as a negated test so that a NaN size returns as well. The depth is not stepped here,
    // as nothing was drawn on this layer.
    if (!(swid > 0 && shei > 0))
        return;

    Tsl_Call(light, system, fns::gpu_set_scissor, Lit_N(sl), Lit_N(st), Lit_N(swid), Lit_N(shei));
    // The shadow volumes must go in before the light, because they write the depth that the
    // light's rectangle is then tested against. A light that ignores walls skips them and is drawn
    // whole.
    if (!ignoreWalls) {
        Tsl_CallDirect(light, system, lit::shader_set, Lit_Shader(kShaderShadow));
        Lit_Uniform(light, system, l.posShadow, {x, y});
        Lit_Uniform(light, system, l.zShadow, {l.depth});
        Tsl_CallDirect(light, system, lit::vertex_submit, l.vbStatic, Lit_N(4), Lit_N(-1));
        if (l.dynamic)
            Tsl_CallDirect(light, system, lit::vertex_submit, l.vbDynamic, Lit_N(4), Lit_N(-1));
    }
    Tsl_CallDirect(light, system, lit::shader_set, Lit_Shader(kShaderLight));
    Lit_Uniform(light, system, l.pos, {x, y});
    Lit_Uniform(light, system, l.z, {l.depth});
    Lit_Uniform(light, system, l.colour, {red, green, blue});
    Lit_Uniform(light, system, l.radius, {r});
    Lit_Uniform(light, system, l.intensity, {intensity});
    Lit_Uniform(light, system, l.falloff, {falloff});
    Lit_Uniform(light, system, l.centre, {centre});
    Lit_Uniform(light, system, l.dir, {direction});
    Lit_Uniform(light, system, l.fov, {fov});
    Lit_Uniform(light, system, l.time, {l.lightTime});
    // Both branches write the flag, since a uniform keeps its value and a plain light would
    // otherwise take over the previous light's cookie.
    if (Tsl_Call(light, system, fns::sprite_exists, cookie).Truth())
        Cookie(light, system, l, cookie.v);
    else
        Lit_Uniform(light, system, l.hasCookie, {0});
    // World coordinates, placed by the camera applied before the loop; the padding is for the
    // scissor and is not drawn.
    Tsl_CallDirect(light, system, lit::draw_rectangle, Lit_N(x - r), Lit_N(y - r), Lit_N(x + r), Lit_N(y + r),
                   Tsl_Bool(false));
    // The depth is not cleared between lights, so successive lights use 0, -1, -2 and so on, which
    // keeps one light's shadows from blocking the next.
    l.depth -= 1;
}

void LoadLocals(ZZObjectBase* self, ZZObjectBase* other, Locals& l)
{
    // Each row pairs a member of Locals with the field it is copied from; a new handle needs both
    // the member and a row.
    const std::pair<TslValue*, const TSLNameRecord*> fields[] = {
        {&l.posShadow, &vars::u_pos2},        {&l.zShadow, &vars::u_z2},
        {&l.pos, &vars::u_pos},               {&l.z, &vars::u_z},
        {&l.colour, &vars::u_light_color},    {&l.radius, &vars::u_radius},
        {&l.intensity, &vars::u_light_intensity}, {&l.falloff, &vars::u_light_falloff},
        {&l.centre, &vars::u_center_brightness}, {&l.dir, &vars::u_light_dir},
        {&l.fov, &vars::u_light_fov},         {&l.time, &vars::u_light_time},
        {&l.hasCookie, &vars::u_has_cookie},  {&l.cookieUvs, &vars::u_cookie_uvs},
        {&l.cookieOrigin, &vars::u_cookie_origin}, {&l.cookieTrim, &vars::u_cookie_trim},
        {&l.cookieStage, &vars::u_light_cookie}, {&l.vbStatic, &vars::vb_static},
        {&l.vbDynamic, &vars::vb_dynamic},    {&l.surface, &vars::surf_lighting}};
    for (const auto& [local, field] : fields)
        *local = Tsl_Copy(Tsl_Var(self, *field));
    // Has to follow the loop, which fills vbDynamic. An empty buffer is then skipped for every
    // light.
    l.dynamic = Tsl_Call(self, other, fns::vertex_get_number, l.vbDynamic).Real() > 0;
    // Read once, so all lights of a call share the same time.
    l.lightTime = Tsl_GetRunner(self, vars::current_time).Real() / 1000;
}

} // namespace

// Render(lights = obj_light_par): the lighting of the view, drawn into the current target.
RValue* tsl_Script_Render_40_anon_40_22623_40_LightingSystem_40_scr_lighting_system(ZZObjectBase* self,
                                                                                    ZZObjectBase* other,
                                                                                    RValue* result, int argc,
                                                                                    RValue** args)
{
    ScriptFrameScope frame("tsl_Script_Render@anon@22623@LightingSystem@scr_lighting_system");
    // Set before the early returns below, which hand back this undefined value.
    Tsl_ResultUndefined(result);
    GCRootScope root(self);
    frame.SetLine(426);
    TslValue lights = Tsl_Equal(Tsl_Arg(argc, args, 0), Tsl_Undefined()) ? Lit_Object(kObjLightPar)
                                                                          : Tsl_Copy(Tsl_Arg(argc, args, 0));
    frame.SetLine(429);
    TslValue camera = Lit_ViewCamera(self);
    LitRenderFrame f;
    f.view = Lit_CameraView(self, other, camera.v);
    f.angle = Tsl_Call(self, other, fns::camera_get_view_angle, camera).Real();
    // Degrees, negated in the same way as the world matrix turn in the composite's Overlay.
    f.turnCos = Tsl_Call(self, other, fns::dcos, Lit_N(-f.angle)).Real();
    f.turnSin = Tsl_Call(self, other, fns::dsin, Lit_N(-f.angle)).Real();
    f.centreX = f.view.x + f.view.w / 2;
    f.centreY = f.view.y + f.view.h / 2;
    frame.SetLine(437);
    double windowW = Tsl_Call(self, other, fns::window_get_width).Real();
    double windowH = Tsl_Call(self, other, fns::window_get_height).Real();
    // Leaves before a surface or target is touched; the light counters keep their last values.
    if (windowW <= 0 || windowH <= 0)
        return result;
    double scale = Lit_Real(self, vars::render_scale);
    f.width = windowW * scale;
    f.height = windowH * scale;
    // A surface needs at least one whole pixel: 800 wide at scale 0.001 would be 0.8.
    if (f.width < 1 || f.height < 1)
        return result;

    frame.SetLine(446);
    Upkeep(self, other, vars::surf_lighting, f.width, f.height);
    // The same threshold as the composite's blur test; the two have to agree, or the blur would
    // lack its second surface.
    if (Lit_Greater(Lit_Real(self, vars::blur_amount), 0.01))
        Upkeep(self, other, vars::surf_temp, f.width, f.height);
    TslValue ambient = Tsl_Copy(Tsl_Var(self, vars::ambient));
    // Picks the clear colour and whether the scene is copied, and must match the branch taken in
    // Lit_RenderComposite.
    bool graded = !Tsl_Equal(Tsl_Get(ambient.v, vars::modifier).v, Game_String(6));
    if (graded) {
        frame.SetLine(452);
        TslValue app = Tsl_GetRunner(self, vars::application_surface);
        // This surface follows the application surface's size, not the window's or the render
        // scale.
        Upkeep(self, other, vars::surf_scene_copy, Tsl_Call(self, other, fns::surface_get_width, app).Real(),
               Tsl_Call(self, other, fns::surface_get_height, app).Real());
        // The copy gives the grading shader a scene to read that is not the surface being drawn
        // to.
        Tsl_CallDirect(self, other, lit::surface_set_target, Tsl_Var(self, vars::surf_scene_copy));
        Tsl_Call(self, other, fns::draw_surface, app, Lit_N(0), Lit_N(0));
        Tsl_CallDirect(self, other, lit::surface_reset_target);
    }

    frame.SetLine(460);
    Tsl_CallDirect(self, other, lit::surface_set_target, Tsl_Var(self, vars::surf_lighting));
    double alpha = Tsl_Get(ambient.v, vars::alpha).Real();
    TslValue clear;
    if (graded) {
        // Grey only, without the ambient colour: alpha 0.25 gives 0.75 * 255 = 191.25, so level
        // 191.
        double level = std::floor((1 - alpha) * 255);
        clear = Tsl_CallDirect(self, other, lit::make_colour_rgb, Lit_N(level), Lit_N(level), Lit_N(level));
    } else {
        // Alpha 0 leaves white, which changes nothing when multiplied over the scene; alpha 1
        // gives the full ambient colour.
        clear = Tsl_Call(self, other, fns::merge_color, Lit_N(0xFFFFFF), Tsl_Get(ambient.v, vars::color),
                         Lit_N(alpha));
    }
    Tsl_Call(self, other, fns::draw_clear_alpha, clear, Lit_N(1));
    frame.SetLine(470);
    // Applied once the lighting surface is the target, so the lights can be drawn at their world
    // positions.
    Tsl_Call(self, other, fns::camera_apply, camera);
    Tsl_Call(self, other, fns::gpu_set_ztestenable, Tsl_Bool(true));
    Tsl_Call(self, other, fns::gpu_set_zwriteenable, Tsl_Bool(true));
    Lit_SetReal(self, vars::lights_processed, 0);
    Lit_SetReal(self, vars::lights_culled, 0);

    frame.SetLine(476);
    Locals l;
    LoadLocals(self, other, l);
    // Ids are gathered first and drawn afterwards, so the culling pass changes no drawing state.
    std::vector<TslValue> visible;
    Lit_With(self, other, lights.v, [&](ZZObjectBase* light, ZZObjectBase* system) {
        double x = Tsl_GetSelf(light, vars::x).Real();
        double y = Tsl_GetSelf(light, vars::y).Real();
        double r = Lit_Real(light, vars::light_radius);
        const LitView& v = f.view;
        // A light that just touches the view is kept: with the view starting at 0 and radius 50, x
        // = -50 stays and x = -51 is culled.
        if (!Lit_Less(x + r, v.x) && !Lit_Greater(x - r, v.x + v.w) && !Lit_Less(y + r, v.y) &&
            !Lit_Greater(y - r, v.y + v.h))
            visible.push_back(Tsl_GetSelf(light, vars::id));
        else
            Lit_SetReal(system, vars::lights_culled, Lit_Real(system, vars::lights_culled) + 1);
    });

    frame.SetLine(495);
    Tsl_Call(self, other, fns::gpu_set_blendmode_ext, Lit_N(2), Lit_N(4));
    for (const TslValue& id : visible)
        Lit_With(self, other, id.v, [&](ZZObjectBase* light, ZZObjectBase* system) {
            DrawLight(light, system, l, camera.v, f);
        });

    frame.SetLine(560);
    // From here the drawing state is put back for the composite and whatever is drawn after it.
    Tsl_Call(self, other, fns::gpu_set_blendmode, Lit_N(0));
    Tsl_CallDirect(self, other, lit::shader_reset);
    // Without this the last light's rectangle would go on clipping.
    Tsl_Call(self, other, fns::gpu_set_scissor, Lit_N(0), Lit_N(0),
             Tsl_Call(self, other, fns::surface_get_width, l.surface), Tsl_Call(self, other, fns::surface_get_height, l.surface));
    Tsl_Call(self, other, fns::gpu_set_ztestenable, Tsl_Bool(false));
    Tsl_Call(self, other, fns::gpu_set_zwriteenable, Tsl_Bool(false));
    // Brings back the caller's target, which the composite draws onto; the blur also needs to set
    // the lighting surface as target anew.
    Tsl_CallDirect(self, other, lit::surface_reset_target);

    Lit_RenderComposite(self, other, f);
    return result;
}
