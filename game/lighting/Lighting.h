// What the lighting's script file and objects share: the indices its code names, the built-ins it calls as
// native entries, and small helpers for the calls it repeats (numbers, view 0's camera, methods of the lighting
// system through the global `lighting`, with-statements). Main thread only.
#pragma once

#include "Game_Functions.h"
#include "Game_Link.h"
#include "Game_Strings.h"
#include "Tsl.h"
#include "core/GC.h"
#include "core/ZZObjectBase.h"
#include "objects/Code_With.h"

#include <cstdint>
#include <initializer_list>
#include <utility>

// Objects the lighting code names by index.
constexpr int32_t kObjGhostFamily = 18;
constexpr int32_t kObjLightPar = 22;
constexpr int32_t kObjLightPlayer = 36;
constexpr int32_t kObjWallDynamic = 46;
constexpr int32_t kObjWallFamily = 48;
// Shaders: colour grading, blur, fog, light and shadow volume.
constexpr int32_t kShaderModifier = 7;
constexpr int32_t kShaderBlur = 8;
constexpr int32_t kShaderFog = 9;
constexpr int32_t kShaderLight = 10;
constexpr int32_t kShaderShadow = 11;
// The asset type of shader references.
constexpr uint32_t kAssetShader = 8;

// Built-ins the lighting calls as native entries, their rows found once per game load.
namespace lit {
inline TslDirect vertex_begin{"vertex_begin"};
inline TslDirect vertex_end{"vertex_end"};
inline TslDirect vertex_position_3d{"vertex_position_3d"};
inline TslDirect vertex_submit{"vertex_submit"};
inline TslDirect shader_set{"shader_set"};
inline TslDirect shader_reset{"shader_reset"};
inline TslDirect shader_set_uniform_f{"shader_set_uniform_f"};
inline TslDirect gpu_set_blendenable{"gpu_set_blendenable"};
inline TslDirect surface_set_target{"surface_set_target"};
inline TslDirect surface_reset_target{"surface_reset_target"};
inline TslDirect draw_rectangle{"draw_rectangle"};
inline TslDirect draw_self{"draw_self"};
inline TslDirect sprite_get_texture{"sprite_get_texture"};
inline TslDirect colour_get_red{"colour_get_red"};
inline TslDirect colour_get_green{"colour_get_green"};
inline TslDirect colour_get_blue{"colour_get_blue"};
inline TslDirect make_colour_rgb{"make_colour_rgb"};
inline TslDirect make_colour_hsv{"make_colour_hsv"};
inline TslDirect draw_set_colour{"draw_set_colour"};
inline TslDirect draw_set_alpha{"draw_set_alpha"};
inline TslDirect keyboard_check{"keyboard_check"};
inline TslDirect random_range{"random_range"};
inline TslDirect instance_number{"instance_number"};
inline TslDirect array_length{"array_length"};
} // namespace lit

inline TslValue Lit_N(double number)
{
    return Tsl_Number(number);
}
inline double Lit_Real(ZZObjectBase* object, const TSLNameRecord& name)
{
    return RValue_ToReal(&Tsl_Var(object, name));
}
inline void Lit_SetReal(ZZObjectBase* object, const TSLNameRecord& name, double value)
{
    Tsl_SetVar(object, name, Tsl_Number(value).v);
}
inline TslValue Lit_Shader(int32_t index)
{
    return Tsl_Asset(kAssetShader, index);
}
inline TslValue Lit_Object(int32_t index)
{
    return Tsl_Asset(TSL_OBJECT, index);
}

// view_camera[0], whatever view is being drawn.
TslValue Lit_ViewCamera(ZZObjectBase* self);
// The rectangle of a camera's view, in room units, read in the order x, y, width, height.
struct LitView {
    double x, y, w, h;
};
LitView Lit_CameraView(ZZObjectBase* self, ZZObjectBase* other, const RValue& camera);

// The struct the global `lighting` holds now (a copy of the value).
inline TslValue Lit_System()
{
    return Tsl_Copy(Tsl_Global(vars::lighting));
}
// target.name(args...): the member read through the target, called with the target as self.
template <typename... Args>
TslValue Lit_CallMember(ZZObjectBase* other, const RValue& target, const TSLNameRecord& name, const Args&... args)
{
    TslValue method = Tsl_Get(target, name);
    return Tsl_CallMethod(Tsl_ObjectOf(target), other, method.v, args...);
}

// with (target) body(self, other): the body runs once per instance the target names, with the instance as self
// and the caller as other; a body returns to go on with the next one.
template <typename Body>
void Lit_With(ZZObjectBase* self, ZZObjectBase* other, const RValue& target, Body&& body)
{
    ZZObjectBase* withSelf = self;
    ZZObjectBase* withOther = other;
    WithList list;
    if (WithList_Begin(&list, &withSelf, &withOther, &target) > 0) {
        do {
            body(withSelf, withOther);
        } while (WithList_Next(&list, &withSelf));
    }
    WithList_End(&list, &withSelf, &withOther);
}

// array[i][j] = value on an owner's variable; an entry that is not an array yet becomes one.
void Lit_SetElement2(ZZObjectBase* owner, const TSLNameRecord& array, int32_t i, int32_t j, double value);

// A method value of a constructor's static struct, stored once per game load: the methods of LightingSystem and
// AmbientLight are installed on their first construction.
struct LitMethodRow {
    const TSLNameRecord& name;
    TslScriptFunction* function;
};
void Lit_InstallMethods(ZZObjectBase* self, const LitMethodRow* rows, int count);

// shader_set_uniform_f(handle, values...): one to four floats.
void Lit_Uniform(ZZObjectBase* self, ZZObjectBase* other, const RValue& handle, std::initializer_list<double> values);
inline void Lit_Uniform(ZZObjectBase* self, ZZObjectBase* other, const TslValue& handle,
                        std::initializer_list<double> values)
{
    Lit_Uniform(self, other, handle.v, values);
}

// What the first half of Render hands to its second: view 0's camera rectangle, angle and centre and the
// lighting size of this call.
struct LitRenderFrame {
    LitView view;
    double angle;
    double turnCos, turnSin; // dcos and dsin of minus the angle
    double centreX, centreY;
    double width, height;
};
// Render's second half: the blur, then the lighting laid over the view by multiply or colour grading.
void Lit_RenderComposite(ZZObjectBase* self, ZZObjectBase* other, const LitRenderFrame& frame);
// a < b and a > b with the runtime's epsilon, as the game's comparisons of numbers.
inline bool Lit_Less(double a, double b)
{
    return Tsl_Less(Tsl_Number(a).v, Tsl_Number(b).v);
}
inline bool Lit_Greater(double a, double b)
{
    return Tsl_Greater(Tsl_Number(a).v, Tsl_Number(b).v);
}
