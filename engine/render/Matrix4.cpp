#include "render/Matrix4.h"

#include <cmath>

namespace {

struct Vec3 {
    float x, y, z;
};

Vec3 Normalise(Vec3 v)
{
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

Vec3 Cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

Matrix4 Matrix_Identity()
{
    return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

void Matrix_Multiply(Matrix4* out, const Matrix4& a, const Matrix4& b)
{
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[row * 4 + k] * b.m[k * 4 + column];
            out->m[row * 4 + column] = sum;
        }
    }
}

void Matrix_BuildLookAt(Matrix4* out, const float eye[3], const float at[3], const float up[3])
{
    Vec3 from{eye[0], eye[1], eye[2]};
    Vec3 z = Normalise({at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]});
    Vec3 u = Normalise({up[0], up[1], up[2]});
    Vec3 x = Normalise(Cross(u, z));
    Vec3 y = Normalise(Cross(z, x));
    *out = {{x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -Dot(x, from), -Dot(y, from), -Dot(z, from), 1}};
}

void Matrix_BuildOrtho(Matrix4* out, float width, float height, float nearPlane, float farPlane)
{
    if (width == 0.0f || height == 0.0f || nearPlane == farPlane) {
        *out = Matrix_Identity();
        return;
    }
    *out = {};
    out->m[0] = 2.0f / width;
    out->m[5] = 2.0f / height;
    out->m[10] = 1.0f / (farPlane - nearPlane);
    out->m[14] = nearPlane / (nearPlane - farPlane);
    out->m[15] = 1.0f;
}
