/*
 * Script functions that make, destroy, apply, read and change cameras, and others that read and
 * write the view variables. Apart from camera_set_default, the camera handlers first put -1 in the
 * result, then check the argument count and look the camera up by id in g_CameraManager, so an
 * early return leaves -1 as the answer. Setters that move the view only store fields and raise
 * viewFromPosition; the matrix functions carry out that pending rebuild before they touch a
 * matrix. The view functions keep no state and go by name through the built-in variables.
 * Camera_RegisterBuiltins adds both tables of names and handlers.
 */
#include "rooms/Room_Startup.h"

#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Variable_BuiltIn.h"
#include "rooms/CCameraManager.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Variable_BuiltIn_Rows.h"

#include <iterator>

namespace {

// Only reports; the caller has to return by itself afterwards, leaving its result as it already
// set it.
void WrongCount(const char* name)
{
    Runtime_Error("%s() - wrong number of arguments", name);
}

// The camera of argument 0 after the count check; null (after the report) for a wrong count or an unknown camera.
CCamera* CameraArg(const char* name, int argc, int wanted, RValue* args)
{
    // The count comes first because args[0] may be read only once at least one argument is known
    // to be there. The match is exact: with 3 wanted, both 2 and 4 are refused.
    if (argc != wanted) {
        WrongCount(name);
        return nullptr;
    }
    return g_CameraManager.GetCamera(ZZGI32(args, 0));
}

// Turns the result into a script array of 16 numbers in the storage order of matrix.m, each float
// widened to a double.
void ReturnMatrix(RValue& result, const Matrix4& matrix)
{
    Array_FromReals(&result, 0);
    // The loop below writes items 0 to 15 without a check, so it may run only when the result
    // really became an array and took the length 16.
    if (result.Kind() != VALUE_ARRAY || !Array_SetLength(result.arr, 16))
        return;
    for (int i = 0; i < 16; ++i)
        RValue_InitReal(&result.arr->items[i], double(matrix.m[i]));
}

// An array of 16 numbers; else the two reports of the matrix setters.
bool MatrixArg(const char* name, RValue* value, Matrix4* matrix)
{
    // The kind is tested before the pointer, and both before the length is read. On either failure
    // the matrix is left unwritten, so a caller must not use it after false.
    if (value->Kind() != VALUE_ARRAY || !value->arr) {
        Runtime_Error("%s() - array invalid (has it been created properly?)", name);
        return false;
    }
    if (value->arr->length != 16) {
        Runtime_Error("%s() - must be 16 entries in array", name);
        return false;
    }
    // Script numbers are doubles and are narrowed to float here: an entry of 0.1 is kept as about
    // 0.10000000149.
    for (int i = 0; i < 16; ++i)
        matrix->m[i] = float(RValue_ToReal(&value->arr->items[i]));
    return true;
}

// --- making and destroying

void F_CameraCreate(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue*)
{
    // Stays as the answer when the count is wrong; a successful call replaces it with the new
    // camera's id.
    BuiltinResult_Number(&result, -1);
    if (argc != 0) {
        Runtime_Error("camera_create() - doesn't take any arguments");
        return;
    }
    BuiltinResult_Number(&result, g_CameraManager.Create()->id);
}

// Takes x, y, width and height, then up to six optional values in a fixed order: angle, target,
// speedX, speedY, borderX, borderY. A value can be given only if all those before it are given
// too. The count check is done here in two halves because the table row carries no fixed count.
void F_CameraCreateView(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc < 4) {
        Runtime_Error("camera_create_view() - must have at least 4 arguments");
        return;
    }
    if (argc > 10) {
        WrongCount("camera_create_view");
        return;
    }
    // Made only after both count checks, so a refused call leaves no camera behind.
    CCamera* camera = g_CameraManager.Create();
    camera->x = ZZGF(args, 0);
    camera->y = ZZGF(args, 1);
    camera->width = ZZGF(args, 2);
    camera->height = ZZGF(args, 3);
    // Each optional value falls back by itself when the arguments end before it. With 6 arguments
    // the angle and target come from the script, both speeds become -1 and both borders 0.
    camera->angle = argc > 4 ? ZZGF(args, 4) : 0;
    camera->target = argc > 5 ? ZZGI32(args, 5) : -1;
    camera->speedX = argc > 6 ? ZZGF(args, 6) : -1;
    camera->speedY = argc > 7 ? ZZGF(args, 7) : -1;
    camera->borderX = argc > 8 ? ZZGF(args, 8) : 0;
    camera->borderY = argc > 9 ? ZZGF(args, 9) : 0;
    // The rebuild functions take the centre of the rectangle, not its corner: x 100 with width 640
    // gives cx 420.
    float cx = camera->x + camera->width * 0.5f;
    float cy = camera->y + camera->height * 0.5f;
    // Entry 11 of the 4x4 projection is nonzero when depth feeds into w, as in a perspective
    // matrix, and zero in an orthographic one. The camera's present projection therefore decides
    // which kind is rebuilt around the new rectangle.
    if (camera->projMat.m[11] != 0.0f)
        camera->RebuildPerspective(cx, cy);
    else
        camera->RebuildOrtho(cx, cy);
    BuiltinResult_Number(&result, camera->id);
}

void F_CameraDestroy(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    CCamera* camera = CameraArg("camera_destroy", argc, 1, args);
    if (!camera)
        return;
    // The current camera is cleared before the object goes, so the manager is not left with a
    // destroyed camera as its current one. The order matters, as the comparison and the id both
    // need the camera alive.
    if (g_CameraManager.GetCurrent() == camera)
        g_CameraManager.SetCurrent(-1);
    g_CameraManager.Destroy(camera->id);
}

// Applies the camera first and then makes it the current one, which camera_get_active reports from
// then on. The result stays -1 on success as well.
void F_CameraApply(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (CCamera* camera = CameraArg("camera_apply", argc, 1, args)) {
        camera->Apply();
        g_CameraManager.SetCurrent(camera->id);
    }
}

// Copies the rectangle, follow speeds, borders, angle and both matrices from argument 1 into
// argument 0. The destination keeps its own id, target and scripts. Each refusal has its own
// message, and nothing is written until all checks have passed.
void F_CameraCopyTransforms(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 2) {
        WrongCount("camera_copy_transforms");
        return;
    }
    CCamera* to = g_CameraManager.GetCamera(ZZGI32(args, 0));
    if (!to) {
        Runtime_Error("camera_copy_transforms() - camera to copy to doesn't exist");
        return;
    }
    CCamera* from = g_CameraManager.GetCamera(ZZGI32(args, 1));
    if (!from) {
        Runtime_Error("camera_copy_transforms() - camera to copy from doesn't exist");
        return;
    }
    // Compares the cameras found rather than the arguments, so two script values that convert to
    // the same id are caught too.
    if (to == from) {
        Runtime_Error("camera_copy_transforms() - source and destination cameras are the same");
        return;
    }
    to->x = from->x;
    to->y = from->y;
    to->width = from->width;
    to->height = from->height;
    to->speedX = from->speedX;
    to->speedY = from->speedY;
    to->borderX = from->borderX;
    to->borderY = from->borderY;
    to->angle = from->angle;
    // The matrices go through their setters instead of plain assignment like the fields above, so
    // whatever the camera does on a matrix change happens here as well.
    to->SetViewMat(from->viewMat);
    to->SetProjMat(from->projMat);
}

void F_CameraGetActive(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue*)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 0) {
        WrongCount("camera_get_active");
        return;
    }
    // Without a current camera the answer stays -1.
    if (CCamera* camera = g_CameraManager.GetCurrent())
        BuiltinResult_Number(&result, camera->id);
}

void F_CameraGetDefault(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue*)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 0) {
        WrongCount("camera_get_default");
        return;
    }
    // The stored default id is looked up rather than returned directly: if no camera has that id
    // any more, the script gets -1 instead of a stale id.
    if (CCamera* camera = g_CameraManager.GetCamera(Camera_GetDefaultId()))
        BuiltinResult_Number(&result, camera->id);
}

// Leaves the result untouched, unlike the other camera handlers.
void F_CameraSetDefault(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc != 1) {
        WrongCount("camera_set_default");
        return;
    }
    int32_t id = ZZGI32(args, 0);
    // An id without a camera is ignored and the previous default stays in force.
    if (g_CameraManager.GetCamera(id))
        Camera_SetDefaultId(id);
}

// --- matrices

template <bool Projection>
void SetMatrix(RValue& result, int argc, RValue* args, const char* name)
{
    // Shared body of the two matrix setters. The result stays -1 whether or not the matrix is
    // taken.
    BuiltinResult_Number(&result, -1);
    CCamera* camera = CameraArg(name, argc, 2, args);
    Matrix4 matrix;
    // The order of the two tests matters: args[1] is read only after CameraArg has confirmed two
    // arguments. The camera is not changed unless the array is good.
    if (!camera || !MatrixArg(name, &args[1], &matrix))
        return;
    // A rebuild still pending from a position, size or angle change is carried out first, so that
    // the script's matrix is the last one applied.
    if (camera->viewFromPosition)
        camera->UpdateViewFromPosition();
    if (Projection)
        camera->SetProjMat(matrix);
    else
        camera->SetViewMat(matrix);
}

// The template flag picks the matrix: false sets the view here, true the projection in the next
// handler.
void F_CameraSetViewMat(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetMatrix<false>(result, argc, args, "camera_set_view_mat");
}

void F_CameraSetProjMat(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetMatrix<true>(result, argc, args, "camera_set_proj_mat");
}

void F_CameraGetViewMat(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    CCamera* camera = CameraArg("camera_get_view_mat", argc, 1, args);
    if (!camera)
        return;
    // Brings the matrix up to date, so that camera_set_view_pos followed directly by this call
    // returns a view for the new position.
    if (camera->viewFromPosition)
        camera->UpdateViewFromPosition();
    // The -1 is dropped before the array is built in the same result.
    BuiltinResult_Undefined(&result);
    ReturnMatrix(result, camera->viewMat);
}

void F_CameraGetProjMat(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    CCamera* camera = CameraArg("camera_get_proj_mat", argc, 1, args);
    if (!camera)
        return;
    if (camera->viewFromPosition)
        camera->UpdateViewFromPosition();
    BuiltinResult_Undefined(&result);
    // Only the projection passes through Camera_FlipY on its way out; the view matrix is returned
    // as stored. The flip works on a returned copy for the script, so keep this in mind when
    // comparing the array with camera->projMat.
    ReturnMatrix(result, Camera_FlipY(camera->projMat));
}

// --- scripts

template <bool (CCamera::*Setter)(const RValue*)>
void SetScript(RValue& result, int argc, RValue* args, const char* name)
{
    // Shared body of the three script setters, with the member function chosen at compile time.
    // The raw script value is passed on, so judging it is left to the setter; its bool is dropped
    // and the result stays -1 either way.
    BuiltinResult_Number(&result, -1);
    if (CCamera* camera = CameraArg(name, argc, 2, args))
        (camera->*Setter)(&args[1]);
}

void F_CameraSetUpdateScript(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetScript<&CCamera::SetUpdateScript>(result, argc, args, "camera_set_update_script");
}

void F_CameraSetBeginScript(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetScript<&CCamera::SetBeginScript>(result, argc, args, "camera_set_begin_script");
}

void F_CameraSetEndScript(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetScript<&CCamera::SetEndScript>(result, argc, args, "camera_set_end_script");
}

// Hands back the stored script value as it is, without converting it to a number or reference.
template <RValue CCamera::*Field>
void GetScript(RValue& result, int argc, RValue* args, const char* name)
{
    BuiltinResult_Number(&result, -1);
    if (CCamera* camera = CameraArg(name, argc, 1, args))
        result = camera->*Field;
}

void F_CameraGetUpdateScript(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    GetScript<&CCamera::updateScript>(result, argc, args, "camera_get_update_script");
}

void F_CameraGetBeginScript(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    GetScript<&CCamera::beginScript>(result, argc, args, "camera_get_begin_script");
}

void F_CameraGetEndScript(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    GetScript<&CCamera::endScript>(result, argc, args, "camera_get_end_script");
}

// --- the rectangle and the follow settings

// A setter of two float fields; `moves` marks the view for a rebuild.
template <float CCamera::*A, float CCamera::*B, bool Moves>
void SetPair(RValue& result, int argc, RValue* args, const char* name)
{
    BuiltinResult_Number(&result, -1);
    CCamera* camera = CameraArg(name, argc, 3, args);
    if (!camera)
        return;
    // Arguments 1 and 2 are safe to read because CameraArg has confirmed exactly three.
    camera->*A = ZZGF(args, 1);
    camera->*B = ZZGF(args, 2);
    // Position and size shape the view, so they raise the flag; speed and border pass false. The
    // rebuild itself is put off, so several setters in a row need only one.
    if (Moves)
        camera->viewFromPosition = 1;
}

void F_CameraSetViewPos(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetPair<&CCamera::x, &CCamera::y, true>(result, argc, args, "camera_set_view_pos");
}

void F_CameraSetViewSize(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetPair<&CCamera::width, &CCamera::height, true>(result, argc, args, "camera_set_view_size");
}

void F_CameraSetViewSpeed(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetPair<&CCamera::speedX, &CCamera::speedY, false>(result, argc, args, "camera_set_view_speed");
}

void F_CameraSetViewBorder(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    SetPair<&CCamera::borderX, &CCamera::borderY, false>(result, argc, args, "camera_set_view_border");
}

// Stands apart from SetPair because it stores one field, but raises the same flag, as the angle
// also shapes the view.
void F_CameraSetViewAngle(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (CCamera* camera = CameraArg("camera_set_view_angle", argc, 2, args)) {
        camera->angle = ZZGF(args, 1);
        camera->viewFromPosition = 1;
    }
}

// Stores a plain integer and raises no flag. A negative value is kept too, and
// camera_get_view_target returns it as a number.
void F_CameraSetViewTarget(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (CCamera* camera = CameraArg("camera_set_view_target", argc, 2, args))
        camera->target = ZZGI32(args, 1);
}

// Reads the field and not a matrix, so no pending rebuild has to be carried out first: a position
// just set is readable at once. Values have float precision, so 0.1 reads back as about
// 0.10000000149.
template <float CCamera::*Field>
void GetFloat(RValue& result, int argc, RValue* args, const char* name)
{
    BuiltinResult_Number(&result, -1);
    if (CCamera* camera = CameraArg(name, argc, 1, args))
        BuiltinResult_Number(&result, double(camera->*Field));
}

// Each use makes one function with the full handler signature, which the table needs; GetFloat
// takes fewer parameters and could not be listed itself.
#define CAMERA_GETTER(handler, field, name)                                                                        \
    void handler(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)                            \
    {                                                                                                              \
        GetFloat<&CCamera::field>(result, argc, args, name);                                                       \
    }
CAMERA_GETTER(F_CameraGetViewX, x, "camera_get_view_x")
CAMERA_GETTER(F_CameraGetViewY, y, "camera_get_view_y")
CAMERA_GETTER(F_CameraGetViewWidth, width, "camera_get_view_width")
CAMERA_GETTER(F_CameraGetViewHeight, height, "camera_get_view_height")
CAMERA_GETTER(F_CameraGetViewSpeedX, speedX, "camera_get_view_speed_x")
CAMERA_GETTER(F_CameraGetViewSpeedY, speedY, "camera_get_view_speed_y")
CAMERA_GETTER(F_CameraGetViewBorderX, borderX, "camera_get_view_border_x")
CAMERA_GETTER(F_CameraGetViewBorderY, borderY, "camera_get_view_border_y")
CAMERA_GETTER(F_CameraGetViewAngle, angle, "camera_get_view_angle")
#undef CAMERA_GETTER

void F_CameraGetViewTarget(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    CCamera* camera = CameraArg("camera_get_view_target", argc, 1, args);
    if (!camera)
        return;
    // Negative targets come back as plain numbers, such as the -1 that camera_create_view stores
    // by default. Zero and above become an "instance" reference, so scripts can get two kinds of
    // value here.
    if (camera->target < 0)
        BuiltinResult_Number(&result, camera->target);
    else
        BuiltinResult_Ref(&result, "instance", camera->target);
}

// The last column is the argument count given to Function_Add, -1 where it varies. The handlers
// check the count themselves as well, so a change has to be made in both places.
const BuiltinFunction kCameraRows[] = {
    {"camera_create", F_CameraCreate, 0},
    {"camera_create_view", F_CameraCreateView, -1},
    {"camera_destroy", F_CameraDestroy, 1},
    {"camera_apply", F_CameraApply, 1},
    {"camera_copy_transforms", F_CameraCopyTransforms, 2},
    {"camera_get_active", F_CameraGetActive, 0},
    {"camera_get_default", F_CameraGetDefault, 0},
    {"camera_set_default", F_CameraSetDefault, 1},
    {"camera_set_view_mat", F_CameraSetViewMat, 2},
    {"camera_set_proj_mat", F_CameraSetProjMat, 2},
    {"camera_set_update_script", F_CameraSetUpdateScript, 2},
    {"camera_set_begin_script", F_CameraSetBeginScript, 2},
    {"camera_set_end_script", F_CameraSetEndScript, 2},
    {"camera_set_view_pos", F_CameraSetViewPos, 3},
    {"camera_set_view_size", F_CameraSetViewSize, 3},
    {"camera_set_view_speed", F_CameraSetViewSpeed, 3},
    {"camera_set_view_border", F_CameraSetViewBorder, 3},
    {"camera_set_view_angle", F_CameraSetViewAngle, 2},
    {"camera_set_view_target", F_CameraSetViewTarget, 2},
    {"camera_get_view_mat", F_CameraGetViewMat, 1},
    {"camera_get_proj_mat", F_CameraGetProjMat, 1},
    {"camera_get_update_script", F_CameraGetUpdateScript, 1},
    {"camera_get_begin_script", F_CameraGetBeginScript, 1},
    {"camera_get_end_script", F_CameraGetEndScript, 1},
    {"camera_get_view_x", F_CameraGetViewX, 1},
    {"camera_get_view_y", F_CameraGetViewY, 1},
    {"camera_get_view_width", F_CameraGetViewWidth, 1},
    {"camera_get_view_height", F_CameraGetViewHeight, 1},
    {"camera_get_view_speed_x", F_CameraGetViewSpeedX, 1},
    {"camera_get_view_speed_y", F_CameraGetViewSpeedY, 1},
    {"camera_get_view_border_x", F_CameraGetViewBorderX, 1},
    {"camera_get_view_border_y", F_CameraGetViewBorderY, 1},
    {"camera_get_view_angle", F_CameraGetViewAngle, 1},
    {"camera_get_view_target", F_CameraGetViewTarget, 1},
};

// --- views: each forwards to the built-in variable of its name, argument 0 as the index (views 0..7, any other
// index view 0)

template <const char* Variable>
void F_ViewGet(RValue& result, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    // With no argument the index is 0, so the call reads view 0. The variable is looked up by name
    // on each call.
    int32_t index = argc > 0 ? ZZGI32(args, 0) : 0;
    Variable_BuiltIn_Get(self, Variable_BuiltIn_Find(Variable), index, &result);
}

template <const char* Variable>
void F_ViewSet(RValue&, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    // Too few arguments end the call without a report, and the result is not written.
    if (argc < 2)
        return;
    Variable_BuiltIn_Set(self, Variable_BuiltIn_Find(Variable), ZZGI32(args, 0), &args[1]);
}

// These names are arrays and not literals because a string literal cannot be a template argument,
// while the address of a constant with static storage can. Each name gives its own F_ViewGet and
// F_ViewSet.
constexpr char kViewCamera[] = "view_camera";
constexpr char kViewVisible[] = "view_visible";
constexpr char kViewXPort[] = "view_xport";
constexpr char kViewYPort[] = "view_yport";
constexpr char kViewWPort[] = "view_wport";
constexpr char kViewHPort[] = "view_hport";
constexpr char kViewSurfaceId[] = "view_surface_id";

// Getters take the view index; setters take the index and the new value.
const BuiltinFunction kViewRows[] = {
    {"view_get_camera", F_ViewGet<kViewCamera>, 1},
    {"view_get_visible", F_ViewGet<kViewVisible>, 1},
    {"view_get_xport", F_ViewGet<kViewXPort>, 1},
    {"view_get_yport", F_ViewGet<kViewYPort>, 1},
    {"view_get_wport", F_ViewGet<kViewWPort>, 1},
    {"view_get_hport", F_ViewGet<kViewHPort>, 1},
    {"view_get_surface_id", F_ViewGet<kViewSurfaceId>, 1},
    {"view_set_camera", F_ViewSet<kViewCamera>, 2},
    {"view_set_visible", F_ViewSet<kViewVisible>, 2},
    {"view_set_xport", F_ViewSet<kViewXPort>, 2},
    {"view_set_yport", F_ViewSet<kViewYPort>, 2},
    {"view_set_wport", F_ViewSet<kViewWPort>, 2},
    {"view_set_hport", F_ViewSet<kViewHPort>, 2},
    {"view_set_surface_id", F_ViewSet<kViewSurfaceId>, 2},
};

// The array length is deduced, so a new row needs no count to be updated.
template <size_t N>
void AddRows(const BuiltinFunction (&rows)[N])
{
    for (const BuiltinFunction& row : rows)
        Function_Add(row.name, row.handler, row.argc, 0);
}

} // namespace

// Both tables are static constants, so the names and handlers passed on stay valid for the whole
// run.
void Camera_RegisterBuiltins()
{
    AddRows(kCameraRows);
    AddRows(kViewRows);
}
