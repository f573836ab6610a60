/*
 * Gives scripts the matrix, matrix stack and light functions. A script matrix is an array of 16
 * numbers: handlers check its shape, copy it into a Matrix4, compute, and hand the result back as
 * a new array or in an array the script supplied. The stack lives in g_stack, shared by the stack
 * handlers and the Matrix_Stack functions for other code. Light handlers work on the GR_Lights
 * table, which the getters read back. Matrix_RegisterBuiltins must run before the stack is used,
 * since it sets the bottom entry to the identity.
 */
#include "render/Matrix_Builtins.h"

#include "core/RValue.h"
#include "core/RefArray.h"
#include "render/GPU_Builtins.h"
#include "render/GR_CullRect.h"
#include "render/GR_DrawState.h"
#include "render/GR_Lights.h"
#include "render/Matrix4.h"
#include "render/StateManagerM.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Script_Error.h"

#include <cmath>

namespace {

// depth is the index of the top entry, not a count: entry 0 is always there as the base, and a
// depth of 0 means empty.
struct MatrixStack {
    Matrix4 entries[kMatrixStackSize];
    int32_t depth = 0;
};

MatrixStack g_stack;

constexpr float kDegreesToRadians = 0.017453292f;

// --- Script matrices

bool IsArrayOf(const RValue& value, int32_t length)
{
    return value.Kind() == VALUE_ARRAY && value.arr && value.arr->length == length;
}

float ItemAsFloat(const RValue& item)
{
    return float(item.Kind() == VALUE_NUMBER ? item.val : RValue_ToReal(&item));
}

// The caller must have checked that value is an array of 16 items; nothing is tested here.
Matrix4 ReadMatrix(const RValue& value)
{
    Matrix4 matrix;
    for (int i = 0; i < 16; ++i)
        matrix.m[i] = ItemAsFloat(value.arr->items[i]);
    return matrix;
}

// A new array of the values as reals.
void ReturnFloats(RValue& result, const float* values, int32_t count)
{
    Array_FromReals(&result, 0);
    // If no array of the wanted length can be made, the result stays as it is at this point, so a
    // caller that touches the items afterwards has to check again, as F_LightGet does.
    if (result.Kind() != VALUE_ARRAY || !Array_SetLength(result.arr, count))
        return;
    for (int32_t i = 0; i < count; ++i)
        RValue_InitReal(&result.arr->items[i], double(values[i]));
}

void WriteFloats(RValue& target, const float* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // The script's array may hold strings or other arrays in these places, so each old item is
        // released before the number overwrites it.
        RValue_Free(&target.arr->items[i]);
        RValue_InitReal(&target.arr->items[i], double(values[i]));
    }
}

// The matrix into the result array argument (argument `index`, when given) or as a new array. False after the
// result-array error.
bool Deliver(RValue& result, int argc, RValue* args, int index, const char* name, const Matrix4& matrix)
{
    // An argument count that stops before index means that no target was passed. With a target,
    // only its items change and result is left alone.
    if (argc <= index) {
        ReturnFloats(result, matrix.m, 16);
        return true;
    }
    if (!IsArrayOf(args[index], 16)) {
        Runtime_Error("%s::Illegal result matrix, expecting an array with 16 elements", name);
        return false;
    }
    WriteFloats(args[index], matrix.m, 16);
    return true;
}

bool CountIs(int argc, int low, int high, const char* name)
{
    // Tests just the two ends, which is enough because the callers pass neighbouring counts:
    // without and with the result array.
    if (argc == low || argc == high)
        return true;
    Runtime_Error("%s::Illegal argument count expected %d or %d got %d", name, low, high, argc);
    return false;
}

// --- Matrix built-ins

void F_MatrixGet(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc != 1 && argc != 2) {
        Runtime_Error("matrix_get::Illegal argument count expected 1 or 2 got %d", argc);
        return;
    }
    const int32_t type = ZZGI32(args, 0);
    if (type < 0 || type > 2) {
        Runtime_Error("Illegal matrix type");
        return;
    }
    Matrix4 matrix;
    GR_Matrix_Get(type, &matrix);
    Deliver(result, argc, args, 1, "matrix_get", matrix);
}

void F_MatrixSet(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const int32_t type = ZZGI32(args, 0);
    if (type < 0 || type > 2) {
        Runtime_Error("Illegal matrix type");
        return;
    }
    if (args[1].Kind() != VALUE_ARRAY || !args[1].arr) {
        Runtime_Error("Illegal argument type, expecting matrix");
        return;
    }
    if (args[1].arr->length != 16) {
        Runtime_Error("Illegal matrix");
        return;
    }
    const Matrix4 matrix = ReadMatrix(args[1]);
    if (type == kMatrixWorld) {
        GR_Matrix_Set(kMatrixWorld, matrix);
        return;
    }
    if (type == kMatrixView) {
        Matrix4 projection, flipped;
        GR_Matrix_Get(kMatrixProjection, &projection);
        // Multiplying by this matrix on the right negates column 1 of the projection, and so the y
        // it produces: an element 5 of 0.5 becomes -0.5. The flipped copy goes only to the cull
        // rectangle; the stored projection is not changed here.
        Matrix4 flip = Matrix_Identity();
        flip.m[5] = -1.0f;
        Matrix_Multiply(&flipped, projection, flip);
        GR_Matrix_Set(kMatrixView, matrix);
        GR_UpdateCullRect(matrix, flipped, nullptr, nullptr);
        return;
    }
    // What is neither world nor view is handled as the projection. The cull rectangle depends on
    // both matrices, so the current view is fetched to go with the new projection.
    Matrix4 view;
    GR_Matrix_Get(kMatrixView, &view);
    GR_Matrix_Set(kMatrixProjection, matrix);
    GR_UpdateCullRect(view, matrix, nullptr, nullptr);
}

void F_MatrixBuildIdentity(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    const Matrix4 identity = Matrix_Identity();
    ReturnFloats(result, identity.m, 16);
}

void F_MatrixBuild(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (!CountIs(argc, 9, 10, "matrix_build"))
        return;
    float values[9];
    for (int i = 0; i < 9; ++i)
        values[i] = ZZGF(args, i);
    Matrix4 matrix;
    // Arguments 0 to 2 are the position, 3 to 5 the angles in degrees and 6 to 8 the scale.
    Matrix_Build(&matrix, values, values + 3, values + 6);
    Deliver(result, argc, args, 9, "matrix_build", matrix);
}

void F_MatrixBuildLookAt(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (!CountIs(argc, 9, 10, "matrix_build_lookat"))
        return;
    float values[9];
    for (int i = 0; i < 9; ++i)
        values[i] = ZZGF(args, i);
    Matrix4 matrix;
    // The nine numbers are three points of three: eye, target and up direction.
    Matrix_BuildLookAt(&matrix, values, values + 3, values + 6);
    Deliver(result, argc, args, 9, "matrix_build_lookat", matrix);
}

// The three projection built-ins: (a, b, near, far) with their own refusal of zero sizes.
using ProjectionBuilder = void (*)(Matrix4*, float, float, float, float);

struct ProjectionRow {
    const char* name;
    ProjectionBuilder build;
    float scale;             // applied to the first argument (degrees to radians for the field of view)
    const char* zeroMessage; // null: no refusal
};

// The position of a row is the template argument in kMatrixRows, so reordering here must be
// matched there. The orthographic row has no message: a zero width or height goes through to
// Matrix_BuildOrtho, which gives the identity.
const ProjectionRow kProjections[] = {
    {"matrix_build_projection_ortho", Matrix_BuildOrtho, 1.0f, nullptr},
    {"matrix_build_projection_perspective", Matrix_BuildPerspective, 1.0f,
     "matrix_build_projection_perspective() - can't have width or height of zero"},
    {"matrix_build_projection_perspective_fov", Matrix_BuildPerspectiveFov, kDegreesToRadians,
     "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero"},
};

template <size_t P>
void F_MatrixBuildProjection(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    const ProjectionRow& row = kProjections[P];
    if (!CountIs(argc, 4, 5, row.name))
        return;
    const float a = ZZGF(args, 0), b = ZZGF(args, 1);
    if (row.zeroMessage && (a == 0.0f || b == 0.0f)) {
        Runtime_Error("%s", row.zeroMessage);
        return;
    }
    Matrix4 matrix;
    // Only the first argument is scaled: a field of view of 90 arrives as about 1.5708 radians,
    // while the aspect and planes pass unchanged. Equal near and far planes raise no error and
    // give the identity.
    row.build(&matrix, a * row.scale, b, ZZGF(args, 2), ZZGF(args, 3));
    Deliver(result, argc, args, 4, row.name, matrix);
}

void F_MatrixMultiply(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc != 2 && argc != 3) {
        Runtime_Error("Illegal argument count expected 2 or 3 got %d", argc);
        return;
    }
    for (int i = 0; i < 2; ++i) {
        if (args[i].Kind() != VALUE_ARRAY || !args[i].arr) {
            Runtime_Error("Illegal argument type expected array");
            return;
        }
        if (args[i].arr->length != 16) {
            Runtime_Error("Illegal matrix expected array with 16 elements");
            return;
        }
    }
    Matrix4 product;
    // The first argument's transform is applied first, then the second's. The product is finished
    // in a local before delivery, so the result array may be one of the two inputs.
    Matrix_Multiply(&product, ReadMatrix(args[0]), ReadMatrix(args[1]));
    Deliver(result, argc, args, 2, "matrix_multiply", product);
}

void F_MatrixInverse(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc != 1 && argc != 2) {
        Runtime_Error("matrix_inverse: Illegal argument count expected 1 got %d", argc);
        return;
    }
    if (args[0].Kind() != VALUE_ARRAY || !args[0].arr) {
        Runtime_Error("matrix_inverse: Illegal argument type expected array");
        return;
    }
    if (args[0].arr->length != 16) {
        Runtime_Error("matrix_inverse: Illegal matrix expected array with 16 elements");
        return;
    }
    // Checked before inverting, so a bad target is reported even for a matrix that has no inverse.
    if (argc == 2 && !IsArrayOf(args[1], 16)) {
        Runtime_Error("matrix_inverse::Illegal result matrix, expecting an array with 16 elements");
        return;
    }
    Matrix4 matrix = ReadMatrix(args[0]);
    // With a determinant of 0 nothing is delivered and no error is raised: result and target array
    // keep what they had.
    if (Matrix_Invert(&matrix))
        Deliver(result, argc, args, 1, "matrix_inverse", matrix);
}

// A matrix shorter than 16 items is refused like the other matrix built-ins refuse it.
void F_MatrixTransformVertex(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc < 4 || argc > 6)
        return;
    if (args[0].Kind() != VALUE_ARRAY || !args[0].arr || args[0].arr->length != 16) {
        Runtime_Error("Illegal argument type");
        return;
    }
    const Matrix4 m = ReadMatrix(args[0]);
    const float x = ZZGF(args, 1), y = ZZGF(args, 2), z = ZZGF(args, 3);
    float w = 1.0f;
    // The fifth argument is either w or already the result array. An array or undefined here
    // leaves w at 1, so the translation applies in full; a w of 0 would leave it out.
    if (argc >= 5 && args[4].Kind() != VALUE_UNDEFINED && args[4].Kind() != VALUE_ARRAY)
        w = ZZGF(args, 4);
    float out[4];
    // Row vector times matrix: each output sums one column. With a translation of 10 in element 12
    // and otherwise the identity, x = 3 and w = 1 give 13.
    for (int c = 0; c < 4; ++c)
        out[c] = x * m.m[c] + y * m.m[4 + c] + z * m.m[8 + c] + w * m.m[12 + c];
    // Four arguments return x, y and z only; with five or six, w comes back too. No divide by w
    // takes place in either case.
    if (argc == 4) {
        ReturnFloats(result, out, 3);
        return;
    }
    // With five arguments this is the same item that was looked at for w, with six it is the one
    // after it. If it is not an array, the four values are returned in a new one.
    const RValue& last = args[argc - 1];
    if (last.Kind() == VALUE_ARRAY) {
        if (!IsArrayOf(last, 4)) {
            Runtime_Error("matrix_transform_vertex::Illegal result matrix, expecting an array with 4 elements");
            return;
        }
        WriteFloats(args[argc - 1], out, 4);
        return;
    }
    ReturnFloats(result, out, 4);
}

// --- The matrix stack

void F_MatrixStackPush(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // The top index may reach kMatrixStackSize - 1 at most, because a push writes to depth + 1.
    if (g_stack.depth >= kMatrixStackSize - 1) {
        Runtime_Error("matrix_stack_push() - stack is full");
        return;
    }
    const Matrix4& previous = g_stack.entries[g_stack.depth];
    if (argc < 1) {
        // A push without a matrix repeats the top, so a later matrix_stack_set can change the copy
        // and a pop brings the old one back.
        g_stack.entries[g_stack.depth + 1] = previous;
        ++g_stack.depth;
        return;
    }
    // The argument is checked before the depth grows, so a refused push leaves the stack as it was.
    if (args[0].Kind() != VALUE_ARRAY || !args[0].arr) {
        Runtime_Error("matrix_stack_push() - argument must be matrix");
        return;
    }
    if (args[0].arr->length != 16) {
        Runtime_Error("matrix_stack_push() - matrix not valid");
        return;
    }
    // The new matrix acts first and the earlier top after it. Pushing a translation by (10, 0)
    // onto a scale of 2 takes x = 1 to 11 and then to 22. Output and previous are different
    // entries, as Matrix_Multiply requires.
    Matrix_Multiply(&g_stack.entries[g_stack.depth + 1], ReadMatrix(args[0]), previous);
    ++g_stack.depth;
}

void F_MatrixStackPop(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    // Popping an empty stack is no error: depth falls to -1 and the clear brings it back to 0.
    // That also resets the base to the identity, dropping a matrix set there.
    if (--g_stack.depth < 0)
        Matrix_StackClear();
}

void F_MatrixStackSet(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc != 1 || args[0].Kind() != VALUE_ARRAY || !args[0].arr) {
        Runtime_Error("matrix_stack_set() - expects matrix");
        return;
    }
    if (args[0].arr->length != 16) {
        Runtime_Error("matrix_stack_set() - Illegal matrix");
        return;
    }
    // Replaces the top as it is, without multiplying by the entry below. On an empty stack this
    // changes the base, and matrix_stack_is_empty still answers true.
    g_stack.entries[g_stack.depth] = ReadMatrix(args[0]);
}

void F_MatrixStackClear(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    Matrix_StackClear();
}

void F_MatrixStackTop(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    ReturnFloats(result, g_stack.entries[g_stack.depth].m, 16);
}

void F_MatrixStackIsEmpty(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitReal(&result, g_stack.depth == 0 ? 1.0 : 0.0);
}

// --- Lights

bool LightIndex(RValue* args, int32_t* index)
{
    *index = ZZGI32(args, 0);
    // The unsigned comparison covers both ends at once: -1 becomes 4294967295 and is refused like
    // 8.
    if (uint32_t(*index) <= 7)
        return true;
    Runtime_Error("Light index out of range - must be between 0 and 7 (inclusive)");
    return false;
}

void F_LightDefineAmbient(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const uint32_t colour = uint32_t(ZZGI32(args, 0));
    // The table and the render state are both updated, since draw_light_get_ambient answers from
    // the table alone. Enabling a light and switching lighting follow the same pattern.
    GR_Lights().ambient = colour;
    GR_Light_SetAmbient(colour);
}

void F_LightDefineDirection(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    int32_t index;
    if (LightIndex(args, &index))
        GR_Lights_DefineDirection(index, ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3), uint32_t(ZZGI32(args, 4)));
}

void F_LightDefinePoint(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    int32_t index;
    if (LightIndex(args, &index))
        GR_Lights_DefinePoint(index, ZZGF(args, 1), ZZGF(args, 2), ZZGF(args, 3), ZZGF(args, 4),
                              uint32_t(ZZGI32(args, 5)));
}

void F_LightEnable(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    int32_t index;
    if (!LightIndex(args, &index))
        return;
    const bool on = ZZGB(args, 1);
    GR_Lights().enabled[index] = on ? 1.0f : 0.0f;
    GR_Light_Enable(uint32_t(index), on);
}

void F_SetLighting(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const bool on = ZZGB(args, 0);
    GR_Lights().lighting = on ? 1 : 0;
    GR_SetLightingEnable(on ? 1 : 0);
}

void F_GetLighting(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitReal(&result, GR_Lights().lighting ? 1.0 : 0.0);
}

void F_LightGetAmbient(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    RValue_InitReal(&result, double(GR_Lights().ambient));
}

void F_LightGet(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (argc != 1) {
        Runtime_Error("draw_light_get() - wrong number of arguments - should take light index");
        return;
    }
    const int32_t index = ZZGI32(args, 0);
    if (uint32_t(index) > 7) {
        Runtime_Error("draw_light_get() - light index out of range");
        return;
    }
    const GR_LightTable& lights = GR_Lights();
    // Type 0 is a directional light: its stored direction is returned negated, with 1 in fourth
    // place. Other types return the four posRange values unchanged.
    const bool directional = lights.type[index] == 0;
    float place[4];
    for (int i = 0; i < 3; ++i)
        place[i] = directional ? -lights.direction[index][i] : lights.posRange[index][i];
    place[3] = directional ? 1.0f : lights.posRange[index][3];
    uint32_t colour = 0;
    // Channel i goes into byte i, cut down to a whole number and masked to 8 bits. Channels (1,
    // 0.5, 0, 1) become 255, 127, 0 and 255, so colour is 0xFF007FFF.
    for (int i = 0; i < 4; ++i)
        colour |= uint32_t(int32_t(lights.colour[index][i] * 255.0f) & 0xFF) << (8 * i);
    const float values[7] = {lights.enabled[index] != 0.0f ? 1.0f : 0.0f, float(lights.type[index]), place[0],
                             place[1], place[2], place[3], 0.0f};
    ReturnFloats(result, values, 7);
    // The colour is written separately as a double because a float holds only 24 significant bits:
    // 0xFF007FFF would be rounded to 0xFF008000. The 0 in values merely reserves its place.
    if (result.Kind() == VALUE_ARRAY && result.arr && result.arr->length == 7)
        RValue_InitReal(&result.arr->items[6], double(colour));
}

// The handlers with a count of -1 take optional arguments and look at argc themselves. The
// template arguments 0 to 2 are indexes into kProjections.
const BuiltinFunction kMatrixRows[] = {
    {"matrix_get", F_MatrixGet, -1},
    {"matrix_set", F_MatrixSet, 2},
    {"matrix_build_identity", F_MatrixBuildIdentity, 0},
    {"matrix_build", F_MatrixBuild, -1},
    {"matrix_build_lookat", F_MatrixBuildLookAt, -1},
    {"matrix_build_projection_ortho", F_MatrixBuildProjection<0>, -1},
    {"matrix_build_projection_perspective", F_MatrixBuildProjection<1>, -1},
    {"matrix_build_projection_perspective_fov", F_MatrixBuildProjection<2>, -1},
    {"matrix_multiply", F_MatrixMultiply, -1},
    {"matrix_transform_vertex", F_MatrixTransformVertex, -1},
    {"matrix_inverse", F_MatrixInverse, -1},
};

const BuiltinFunction kStackRows[] = {
    {"matrix_stack_push", F_MatrixStackPush, -1},
    {"matrix_stack_pop", F_MatrixStackPop, 0},
    {"matrix_stack_set", F_MatrixStackSet, 1},
    {"matrix_stack_clear", F_MatrixStackClear, 0},
    {"matrix_stack_top", F_MatrixStackTop, 0},
    {"matrix_stack_is_empty", F_MatrixStackIsEmpty, 0},
};

const BuiltinFunction kLightRows[] = {
    {"draw_light_define_ambient", F_LightDefineAmbient, 1},
    {"draw_light_define_direction", F_LightDefineDirection, 5},
    {"draw_light_define_point", F_LightDefinePoint, 6},
    {"draw_light_enable", F_LightEnable, 2},
    {"draw_set_lighting", F_SetLighting, 1},
    {"draw_light_get_ambient", F_LightGetAmbient, 0},
    {"draw_light_get", F_LightGet, 1},
    {"draw_get_lighting", F_GetLighting, 0},
};

template <size_t N>
void AddRows(const BuiltinFunction (&rows)[N])
{
    for (const BuiltinFunction& row : rows)
        Function_Add(row.name, row.handler, row.argc, 0);
}

} // namespace

// Registers the tables in a fixed sequence, with the GPU flush and state built-ins in between.
void Matrix_RegisterBuiltins()
{
    AddRows(kMatrixRows);
    GPU_RegisterFlushBuiltins();
    GR_GetDrawState().colour = 0xFFFFFFFF;
    AddRows(kStackRows);
    GPU_RegisterStateBuiltins();
    AddRows(kLightRows);
    // Without this the base would be all zeros from static storage, and a push onto it would give
    // zeros as well.
    g_stack.entries[0] = Matrix_Identity();
}

int32_t Matrix_StackDepth()
{
    return g_stack.depth;
}

// The reference points into the stack itself: a later set or clear can change what it shows, and
// after a push it names the entry below the top. Copy it to keep the value.
const Matrix4& Matrix_StackTop()
{
    return g_stack.entries[g_stack.depth];
}

void Matrix_StackClear()
{
    // Entries above the base keep their old contents, which does no harm since a push writes an
    // entry before depth reaches it.
    g_stack.depth = 0;
    g_stack.entries[0] = Matrix_Identity();
}
