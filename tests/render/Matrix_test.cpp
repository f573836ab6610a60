// Matrices, the matrix stack, lights and the culling rectangle.
#include "support/BuiltinCaller.h"

#include "render/GR_CullRect.h"
#include "render/GR_Lights.h"
#include "render/Matrix4.h"
#include "render/Matrix_Builtins.h"

#include <gtest/gtest.h>

namespace {

// Checks the matrix, matrix stack, light and culling code, partly through script builtins called
// by name and partly through direct C++ calls. A builtin's outcome is read from LastResult() and
// from error, and is compared with a C++ result or with numbers worked out by hand. The function
// table, the matrix stack and the lights outlive a single test, so SetUp puts them in a known
// state first. Matrices are sixteen numbers in row order that multiply row vectors from the right,
// which places a translation in elements 12 to 14.
class MatrixTest : public ::testing::Test, public BuiltinCaller {
protected:
    void SetUp() override
    {
        Function_Free();
        Matrix_RegisterBuiltins();
        Matrix_StackClear();
        GR_Lights_Reset();
    }
    void TearDown() override { Function_Free(); }
};

TEST_F(MatrixTest, BuildWithZAngleEqualsTheZRotation)
{
    // The nine numbers are position, angles and scale, three apiece, so this is a pure turn of 90
    // about z.
    Call("matrix_build", {0, 0, 0, 0, 0, 90, 1, 1, 1});
    const std::vector<double> built = ArrayNumbers(LastResult());
    Matrix4 rotation;
    Matrix_BuildRotationZ(&rotation, 90);
    ASSERT_EQ(built.size(), 16u);
    // Elements 0, 1, 4 and 5 are the upper left 2x2 block, the cells that a z rotation changes.
    for (int i : {0, 1, 4, 5})
        EXPECT_NEAR(built[size_t(i)], rotation.m[i], 1e-6) << i;
    // Pins the direction of the turn, which the comparison above can't: both sides could be turned
    // the wrong way. The row vector (1, 0) goes to (0, -1).
    EXPECT_NEAR(built[1], -1.0, 1e-6);
}

TEST_F(MatrixTest, ProductAppliesTheLeftMatrixFirstAndInverseUndoesIt)
{
    Matrix4 a, b, product;
    const float position[3] = {5, -3, 2}, angles[3] = {10, 20, 30}, scale[3] = {2, 3, 4};
    Matrix_Build(&a, position, angles, scale);
    Matrix_BuildRotationZ(&b, 45);
    Matrix_Multiply(&product, a, b);
    const float p[4] = {1, 2, 3, 1};
    float viaA[4] = {}, viaBoth[4] = {}, viaProduct[4] = {};
    // Row vector times matrix: m[k * 4 + c] is row k, column c. The 1 in p[3] brings in the
    // translation row.
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k)
            viaA[c] += p[k] * a.m[k * 4 + c];
    // One path sends the point through a and then b, the other through the product alone. They
    // agree only if Matrix_Multiply(out, a, b) means a x b.
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) {
            viaBoth[c] += viaA[k] * b.m[k * 4 + c];
            viaProduct[c] += p[k] * product.m[k * 4 + c];
        }
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(viaBoth[c], viaProduct[c], 1e-4);
    // Matrix_Invert overwrites its argument, so it gets a copy and the product stays available for
    // the check.
    Matrix4 inverse = product, identity;
    ASSERT_TRUE(Matrix_Invert(&inverse));
    Matrix_Multiply(&identity, product, inverse);
    // i % 5 == 0 picks the diagonal: 0, 5, 10 and 15.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(identity.m[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-5) << i;
    Matrix4 zero = {};
    EXPECT_FALSE(Matrix_Invert(&zero));
}

TEST_F(MatrixTest, BuiltinsRefuseWhatTheyCannotUse)
{
    // An all-zero matrix has determinant 0. The builtin answers undefined and raises no error.
    ScriptArray zeros(std::vector<double>(16, 0.0));
    CallWith("matrix_inverse", &zeros.v(), 1);
    EXPECT_EQ(LastResult().Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(error, "");
    Call("matrix_build_projection_perspective", {0, 480, 1, 100});
    EXPECT_EQ(error, "matrix_build_projection_perspective() - can't have width or height of zero");
    // Equal near and far values leave no depth range to divide by; the result is the identity,
    // again without an error.
    Call("matrix_build_projection_ortho", {640, 480, 0, 0});
    EXPECT_EQ(ArrayNumbers(LastResult()), ArrayNumbers(ScriptArray({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}).v()));
    RValue args[10];
    for (int i = 0; i < 9; ++i)
        RValue_InitReal(&args[i], 0);
    // The tenth argument is the array to be filled; three elements are too few for a matrix.
    ScriptArray shortResult({1, 2, 3});
    RValue_Copy(&args[9], &shortResult.v());
    CallWith("matrix_build", args, 10);
    EXPECT_EQ(error, "matrix_build::Illegal result matrix, expecting an array with 16 elements");
    RValue_Free(&args[9]);
}

TEST_F(MatrixTest, TransformVertexGivesThreeOrFourValues)
{
    ScriptArray translate({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1});
    RValue args[6];
    RValue_Copy(&args[0], &translate.v());
    for (int i = 1; i < 5; ++i)
        RValue_InitReal(&args[i], i);
    // Only the matrix and x, y, z are passed, so w counts as 1: 1 + 10, 2 + 20, 3 + 30.
    CallWith("matrix_transform_vertex", args, 4);
    EXPECT_EQ(ArrayNumbers(LastResult()), (std::vector<double>{11, 22, 33}));
    ScriptArray out({0, 0, 0, 0});
    RValue_Copy(&args[5], &out.v());
    // With six arguments, args[4] is w and the four results go into the caller's own array: 1 + 4
    // * 10 = 41.
    CallWith("matrix_transform_vertex", args, 6);
    EXPECT_EQ(ArrayNumbers(out.v()), (std::vector<double>{41, 82, 123, 4})); // w = 4 scales the translation
    RValue_Free(&args[0]);
    RValue_Free(&args[5]);
}

// The push checks its argument before the depth grows: a refused push leaves the stack as it was (mended).
TEST_F(MatrixTest, StackHoldsFiftyPushesAndARefusedPushLeavesTheDepth)
{
    RValue notMatrix;
    RValue_InitReal(&notMatrix, 3);
    CallWith("matrix_stack_push", &notMatrix, 1);
    EXPECT_EQ(error, "matrix_stack_push() - argument must be matrix");
    EXPECT_EQ(Matrix_StackDepth(), 0);
    for (int i = 0; i < 50; ++i)
        Call("matrix_stack_push", {});
    EXPECT_EQ(error, "");
    Call("matrix_stack_push", {});
    EXPECT_EQ(error, "matrix_stack_push() - stack is full");
    EXPECT_EQ(Matrix_StackDepth(), 50);
    // Popping right after a clear shows that the depth stops at 0 instead of going negative.
    Call("matrix_stack_clear", {});
    Call("matrix_stack_pop", {});
    EXPECT_EQ(Matrix_StackDepth(), 0);
    EXPECT_EQ(Call("matrix_stack_is_empty", {}), 1);
}

TEST_F(MatrixTest, PushMultipliesTheArgumentBeforeTheTop)
{
    ScriptArray scale({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
    ScriptArray move({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1});
    CallWith("matrix_stack_push", &move.v(), 1);
    // The opposite order, top x argument, would scale the move as well and give m[12] = 10.
    CallWith("matrix_stack_push", &scale.v(), 1);
    // The new top is argument x top: points are scaled first, then moved by the unscaled 5.
    EXPECT_FLOAT_EQ(Matrix_StackTop().m[12], 5.0f);
    EXPECT_FLOAT_EQ(Matrix_StackTop().m[0], 2.0f);
}

TEST_F(MatrixTest, CullRectangleOfAnUnrotatedAndARotatedView)
{
    struct Case {
        float angle;
        GR_CullRectangle expected;
    };
    // Unrotated, the rectangle grows by 0.999 on each side. At 90 degrees the half sizes 50 and 25
    // swap about the centre (50, 25): x is 50 ± 25 and y is 25 ± 50, with no margin added.
    const Case cases[] = {{0, {-0.999f, -0.999f, 100.999f, 50.999f}}, {90, {25, -25, 75, 75}}};
    for (const Case& c : cases) {
        GR_SetCullRect(0, 0, 100, 50, c.angle);
        const GR_CullRectangle& r = GR_GetCullRect();
        EXPECT_NEAR(r.left, c.expected.left, 1e-4);
        EXPECT_NEAR(r.top, c.expected.top, 1e-4);
        EXPECT_NEAR(r.right, c.expected.right, 1e-4);
        EXPECT_NEAR(r.bottom, c.expected.bottom, 1e-4);
    }
}

TEST_F(MatrixTest, DirectionalLightReadsBackNormalisedAndStaysOff)
{
    // The direction (0, 0, 2) comes back with length 1, in elements 2 to 4. The colour is given
    // without alpha and returns with 0xFF in its top byte.
    Call("draw_light_define_direction", {0, 0, 0, 2, 0x123456});
    Call("draw_light_get", {0});
    const std::vector<double> light = ArrayNumbers(LastResult());
    ASSERT_EQ(light.size(), 7u);
    EXPECT_EQ(light[0], 0);
    EXPECT_EQ(light[1], 0);
    EXPECT_NEAR(light[4], 1.0, 1e-6);
    EXPECT_EQ(light[5], 1);
    EXPECT_EQ(uint32_t(light[6]), 0xFF123456u);
    // Index 8 is the first one past the valid range.
    Call("draw_light_define_point", {8, 0, 0, 0, 10, 0});
    EXPECT_EQ(error, "Light index out of range - must be between 0 and 7 (inclusive)");
}

} // namespace
