// obj_camera: the window sized to a whole multiple of the 540 x 360 picture and centred, the application surface
// fixed at that picture, and view 0 following the player with wheel zoom and C/V turning, each eased.
#include "Game_Functions.h"
#include "Show.h"
#include "actors/Obj_Player.h"
#include "core/GC.h"
#include "core/Property.h"

#include <algorithm>
#include <cmath>

namespace {

// The create event fixes the window and the starting settings, the room start event prepares view
// 0 for the room, and the end step event moves it after the ordinary step events have run. Wheel
// and keys change only the target values; the current zoom and angle approach them a share per
// step, and the camera is set from the current ones. Zoom multiplies the size of the view, so
// values above 1 show more of the room.
constexpr int32_t kKeyC = 67;
constexpr int32_t kKeyV = 86;

TslValue Camera0(ZZObjectBase* self)
{
    return Show_RunnerAt(self, vars::view_camera, 0);
}

// The height ratio of a display whose height is a whole multiple of the picture's loses one step, the width
// ratio never does; the smaller one, floored, is the scale.
double Camera_WindowScale(double displayWidth, double displayHeight)
{
    // On 1920 x 1080 the height ratio of 3 drops to 2 and the width ratio is 3.56, giving scale 2
    // and a 1080 x 720 window. On 1366 x 768 the ratios 2.13 and 2.53 also give 2.
    double heightRatio = displayHeight / 360;
    const double widthRatio = displayWidth / 540;
    if (Show_Eq(heightRatio - std::trunc(heightRatio), 0))
        heightRatio -= 1;
    return std::floor(std::min(heightRatio, widthRatio));
}

} // namespace

void tsl_Object_obj_camera_Create_0(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_camera_Create_0");
    GCRootScope root(self);
    frame.SetLine(2);
    Show_SetVar(self, vars::base_width, 540);
    Show_SetVar(self, vars::base_height, 360);
    frame.SetLine(5);
    const double height = Tsl_Call(self, other, fns::display_get_height).Real();
    const double width = Tsl_Call(self, other, fns::display_get_width).Real();
    Show_SetVar(self, vars::window_scale, Camera_WindowScale(width, height));
    frame.SetLine(10);
    const double scale = Show_Var(self, vars::window_scale);
    Tsl_Call(self, other, fns::window_set_size, Show_N(540 * scale), Show_N(360 * scale));
    // Centring depends on the window's size, so it comes after the resize.
    Tsl_Call(self, other, fns::window_center);
    frame.SetLine(13);
    // The surface stays small whatever the window's size, so at scale 2 each of its pixels covers
    // 2 x 2 in the window.
    Tsl_Call(self, other, fns::surface_resize, Tsl_GetRunner(self, vars::application_surface), Show_N(540),
             Show_N(360));
    frame.SetLine(15);
    const std::pair<const TSLNameRecord*, double> settings[] = {
        {&vars::camera_zoom, 1},         {&vars::camera_zoom_target, 1},  {&vars::camera_zoom_speed, 0.1},
        {&vars::camera_zoom_min, 0.5},   {&vars::camera_zoom_max, 3},     {&vars::camera_zoom_step, 0.1},
        {&vars::camera_angle, 0},        {&vars::camera_angle_target, 0}, {&vars::camera_angle_speed, 0.15},
        {&vars::camera_angle_step, 15}};
    for (const auto& [name, value] : settings)
        Show_SetVar(self, *name, value);
}

void tsl_Object_obj_camera_Other_4(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_camera_Other_4");
    frame.SetLine(2);
    Show_SetRunner(self, vars::view_enabled, INDEX_WHOLE_VALUE, Tsl_Bool(true).v);
    Show_SetRunner(self, vars::view_visible, 0, Tsl_Bool(true).v);
    frame.SetLine(5);
    TslValue camera = Camera0(self);
    TslValue w = Tsl_Copy(Tsl_Var(self, vars::base_width));
    TslValue h = Tsl_Copy(Tsl_Var(self, vars::base_height));
    Tsl_Call(self, other, fns::camera_set_view_size, camera, w, h);
    // Built-in following is switched off, since the step event places the view itself.
    Tsl_Call(self, other, fns::camera_set_view_target, camera, Tsl_NoOne());
    frame.SetLine(8);
    // The port matches the application surface, so at zoom 1 one room pixel is one surface pixel.
    Tsl_Call(self, other, fns::view_set_wport, Show_N(0), w);
    Tsl_Call(self, other, fns::view_set_hport, Show_N(0), h);
    Tsl_Call(self, other, fns::view_set_xport, Show_N(0), Show_N(0));
    Tsl_Call(self, other, fns::view_set_yport, Show_N(0), Show_N(0));
}

void tsl_Object_obj_camera_Step_2(ZZObjectBase* self, ZZObjectBase* other)
{
    ScriptFrameScope frame("tsl_Object_obj_camera_Step_2");
    GCRootScope root(self);
    frame.SetLine(2);
    TslValue player = Tsl_Asset(TSL_OBJECT, kObjPlayer);
    // Without a player the event ends before input is read, so wheel and keys do nothing and the
    // view stays put.
    if (!Tsl_Call(self, other, fns::instance_exists, player).Truth())
        return;
    auto clampZoom = [&](double target) {
        return std::clamp(target, Show_Var(self, vars::camera_zoom_min), Show_Var(self, vars::camera_zoom_max));
    };
    frame.SetLine(4);
    // Wheel up makes the view smaller and so brings the picture closer: a target of 0.9 leads to
    // 486 x 324. Clamping the target is enough, as the eased value moves between values already in
    // range.
    if (Tsl_Call(self, other, fns::mouse_wheel_up).Truth())
        Show_SetVar(self, vars::camera_zoom_target,
                  clampZoom(Show_Var(self, vars::camera_zoom_target) - Show_Var(self, vars::camera_zoom_step)));
    if (Tsl_Call(self, other, fns::mouse_wheel_down).Truth())
        Show_SetVar(self, vars::camera_zoom_target,
                  clampZoom(Show_Var(self, vars::camera_zoom_target) + Show_Var(self, vars::camera_zoom_step)));
    frame.SetLine(10);
    // With speed 0.1 and target 0.9 the zoom goes from 1 to 0.99, then 0.981.
    Tsl_SetVar(self, vars::camera_zoom,
               Tsl_Call(self, other, fns::lerp, Tsl_Var(self, vars::camera_zoom),
                        Tsl_Var(self, vars::camera_zoom_target), Tsl_Var(self, vars::camera_zoom_speed))
                   .v);
    frame.SetLine(13);
    // The target is not wrapped at 360, so turning on from 345 leads to 360 and the easing keeps
    // its direction instead of swinging back to 0.
    const double step = Show_Var(self, vars::camera_angle_step);
    if (Tsl_Call(self, other, fns::keyboard_check_pressed, Show_N(kKeyC)).Truth())
        Show_SetVar(self, vars::camera_angle_target, Show_Var(self, vars::camera_angle_target) - step);
    if (Tsl_Call(self, other, fns::keyboard_check_pressed, Show_N(kKeyV)).Truth())
        Show_SetVar(self, vars::camera_angle_target, Show_Var(self, vars::camera_angle_target) + step);
    frame.SetLine(19);
    Tsl_SetVar(self, vars::camera_angle,
               Tsl_Call(self, other, fns::lerp, Tsl_Var(self, vars::camera_angle),
                        Tsl_Var(self, vars::camera_angle_target), Tsl_Var(self, vars::camera_angle_speed))
                   .v);
    // Easing alone only comes ever closer, so within 0.01 degrees the angle is set to the target
    // exactly.
    if (Tsl_Less(Show_N(std::abs(Show_Var(self, vars::camera_angle) - Show_Var(self, vars::camera_angle_target))).v,
                 Show_N(0.01).v))
        Tsl_SetVar(self, vars::camera_angle, Tsl_Var(self, vars::camera_angle_target));

    frame.SetLine(24);
    TslValue camera = Camera0(self);
    const double zoom = Show_Var(self, vars::camera_zoom);
    // The size has to be set before it is read back, because the centring below uses half of it.
    Tsl_Call(self, other, fns::camera_set_view_size, camera, Show_N(Show_Var(self, vars::base_width) * zoom),
             Show_N(Show_Var(self, vars::base_height) * zoom));
    const double viewW = Tsl_Call(self, other, fns::camera_get_view_width, camera).Real();
    const double viewH = Tsl_Call(self, other, fns::camera_get_view_height, camera).Real();
    frame.SetLine(28);
    // With the player at x 400 and a view 540 wide, the left edge is 130.
    const double left = Tsl_Get(player.v, vars::x).Real() - viewW / 2;
    const double top = Tsl_Get(player.v, vars::y).Real() - viewH / 2;
    // Whole positions keep the view on the pixel grid; floor also rounds negative ones down, so
    // -0.5 becomes -1.
    Tsl_Call(self, other, fns::camera_set_view_pos, camera, Show_N(std::floor(left)), Show_N(std::floor(top)));
    Tsl_Call(self, other, fns::camera_set_view_angle, camera, Tsl_Var(self, vars::camera_angle));
}
