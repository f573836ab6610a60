// The 4 x 4 float matrix of the renderer: 16 floats in row-major order, used with row vectors (p' = p x M, the
// translation in elements 12 to 14; a x b applies a first, then b). All math in 32-bit floats, on the stack.
// Degenerate projection arguments give the identity; nothing guards the look-at against eye = at or a zero up.
#pragma once

struct Matrix4 {
    float m[16];
};

// The identity.
Matrix4 Matrix_Identity();
// Bit for bit the identity.
bool Matrix_IsIdentity(const Matrix4& m);
// A translation by (x, y) and a scale by (x, y) in the plane.
Matrix4 Matrix_Translation2D(float x, float y);
Matrix4 Matrix_Scaling2D(float x, float y);
// a x b as a value.
Matrix4 Matrix_Product(const Matrix4& a, const Matrix4& b);
// out = a x b; out must be neither a nor b.
void Matrix_Multiply(Matrix4* out, const Matrix4& a, const Matrix4& b);
// The same product; out may be a (or b).
void Matrix_MultiplyInto(Matrix4* out, const Matrix4& a, const Matrix4& b);
// Replaces m by its inverse; false, m unchanged, when the determinant is 0.
bool Matrix_Invert(Matrix4* m);
// A left-handed view from eye towards at with the up direction (three floats each).
void Matrix_BuildLookAt(Matrix4* out, const float eye[3], const float at[3], const float up[3]);
// An orthographic projection centred on the view point, depth near..far mapped to 0..1; the identity when the
// width or height is 0 or near equals far.
void Matrix_BuildOrtho(Matrix4* out, float width, float height, float nearPlane, float farPlane);
// A perspective projection of a view of width x height at the near plane; the identity under the same tests.
void Matrix_BuildPerspective(Matrix4* out, float width, float height, float nearPlane, float farPlane);
// The same from a vertical field of view in radians; the identity when fov or aspect is 0 or near equals far.
void Matrix_BuildPerspectiveFov(Matrix4* out, float fov, float aspect, float nearPlane, float farPlane);
// A rotation about z by degrees.
void Matrix_BuildRotationZ(Matrix4* out, float degrees);
// Translation, rotation about x, y and z (degrees) and scale, as matrix_build gives it: each angle negated,
// column j scaled by the j-th scale.
void Matrix_Build(Matrix4* out, const float position[3], const float degrees[3], const float scale[3]);
