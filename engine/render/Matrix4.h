// The 4 x 4 float matrix of the renderer: 16 floats in row-major order, used with row vectors (p' = p x M, the
// translation in elements 12 to 14; a x b applies a first, then b). All math in 32-bit floats.
#pragma once

struct Matrix4 {
    float m[16];
};

// The identity.
Matrix4 Matrix_Identity();
// out = a x b; out must be neither a nor b.
void Matrix_Multiply(Matrix4* out, const Matrix4& a, const Matrix4& b);
// A left-handed view from eye towards at with the up direction (three floats each).
void Matrix_BuildLookAt(Matrix4* out, const float eye[3], const float at[3], const float up[3]);
// An orthographic projection centred on the view point, depth near..far mapped to 0..1; the identity when the
// width or height is 0 or near equals far.
void Matrix_BuildOrtho(Matrix4* out, float width, float height, float nearPlane, float farPlane);
