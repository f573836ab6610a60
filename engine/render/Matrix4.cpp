/*
 * Builds, multiplies and inverts the renderer's 4 x 4 float matrices. Matrix_Multiply does the
 * arithmetic behind both Matrix_Product and Matrix_MultiplyInto, which give it a local matrix to
 * write to. The small vector helpers serve the look-at view. Nothing is kept between calls except
 * one constant identity for comparison, so results depend on the arguments alone.
 */
#include "render/Matrix4.h"

#include <cmath>
#include <cstring>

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

bool Matrix_IsIdentity(const Matrix4& m)
{
    static const Matrix4 kIdentity = Matrix_Identity();
    // A byte comparison, so -0.0 in place of 0.0 counts as different.
    return std::memcmp(&m, &kIdentity, sizeof m) == 0;
}

Matrix4 Matrix_Translation2D(float x, float y)
{
    Matrix4 m = Matrix_Identity();
    m.m[12] = x;
    m.m[13] = y;
    return m;
}

Matrix4 Matrix_Scaling2D(float x, float y)
{
    Matrix4 m = Matrix_Identity();
    m.m[0] = x;
    m.m[5] = y;
    return m;
}

Matrix4 Matrix_Product(const Matrix4& a, const Matrix4& b)
{
    Matrix4 out;
    Matrix_Multiply(&out, a, b);
    return out;
}

// A row of the product at a time, four columns side by side (vector registers); each element still sums its four
// terms from k = 0 up, starting from 0, so the results are those of the plain triple loop to the bit.
void Matrix_Multiply(Matrix4* out, const Matrix4& a, const Matrix4& b)
{
    for (int row = 0; row < 4; ++row) {
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k < 4; ++k) {
            const float factor = a.m[row * 4 + k];
            for (int column = 0; column < 4; ++column)
                sum[column] += factor * b.m[k * 4 + column];
        }
        // The rows of b are read again for each later row, so with out == b, row 1 would already
        // be computed from a changed b.
        for (int column = 0; column < 4; ++column)
            out->m[row * 4 + column] = sum[column];
    }
}

void Matrix_MultiplyInto(Matrix4* out, const Matrix4& a, const Matrix4& b)
{
    Matrix4 product;
    Matrix_Multiply(&product, a, b);
    *out = product;
}

bool Matrix_Invert(Matrix4* matrix)
{
    const float* m = matrix->m;
    // Cofactors from the 2 x 2 sub-determinants of the lower and upper row pairs.
    const float s0 = m[0] * m[5] - m[4] * m[1], s1 = m[0] * m[6] - m[4] * m[2], s2 = m[0] * m[7] - m[4] * m[3];
    const float s3 = m[1] * m[6] - m[5] * m[2], s4 = m[1] * m[7] - m[5] * m[3], s5 = m[2] * m[7] - m[6] * m[3];
    const float c5 = m[10] * m[15] - m[14] * m[11], c4 = m[9] * m[15] - m[13] * m[11];
    const float c3 = m[9] * m[14] - m[13] * m[10], c2 = m[8] * m[15] - m[12] * m[11];
    const float c1 = m[8] * m[14] - m[12] * m[10], c0 = m[8] * m[13] - m[12] * m[9];
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Only a determinant of exactly 0 is refused; a tiny one still gives an inverse, with large
    // elements. For a scaling by (2, 4) det is 8, so element 0 becomes 4 * 0.125 = 0.5.
    if (det == 0.0f)
        return false;
    const float r = 1.0f / det;
    // m points into the caller's matrix and each element needs several old ones, so the inverse is
    // built aside first.
    Matrix4 inverse = {{
        (m[5] * c5 - m[6] * c4 + m[7] * c3) * r, (-m[1] * c5 + m[2] * c4 - m[3] * c3) * r,
        (m[13] * s5 - m[14] * s4 + m[15] * s3) * r, (-m[9] * s5 + m[10] * s4 - m[11] * s3) * r,
        (-m[4] * c5 + m[6] * c2 - m[7] * c1) * r, (m[0] * c5 - m[2] * c2 + m[3] * c1) * r,
        (-m[12] * s5 + m[14] * s2 - m[15] * s1) * r, (m[8] * s5 - m[10] * s2 + m[11] * s1) * r,
        (m[4] * c4 - m[5] * c2 + m[7] * c0) * r, (-m[0] * c4 + m[1] * c2 - m[3] * c0) * r,
        (m[12] * s4 - m[13] * s2 + m[15] * s0) * r, (-m[8] * s4 + m[9] * s2 - m[11] * s0) * r,
        (-m[4] * c3 + m[5] * c1 - m[6] * c0) * r, (m[0] * c3 - m[1] * c1 + m[2] * c0) * r,
        (-m[12] * s3 + m[13] * s1 - m[14] * s0) * r, (m[8] * s3 - m[9] * s1 + m[10] * s0) * r,
    }};
    *matrix = inverse;
    return true;
}

void Matrix_BuildLookAt(Matrix4* out, const float eye[3], const float at[3], const float up[3])
{
    Vec3 from{eye[0], eye[1], eye[2]};
    Vec3 z = Normalise({at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]});
    Vec3 u = Normalise({up[0], up[1], up[2]});
    // Up must not be parallel to the view direction, or this cross product is zero and normalising
    // it gives NaN. From eye (0, 0, -10) towards the origin with up (0, 1, 0) the axes are the
    // world's and element 14 is 10.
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
    // With near 1 and far 101, elements 10 and 14 are 0.01 and -0.01: depth 1 maps to 0 and depth
    // 101 to 1.
    out->m[10] = 1.0f / (farPlane - nearPlane);
    out->m[14] = nearPlane / (nearPlane - farPlane);
    out->m[15] = 1.0f;
}

void Matrix_BuildPerspective(Matrix4* out, float width, float height, float nearPlane, float farPlane)
{
    if (width == 0.0f || height == 0.0f || nearPlane == farPlane) {
        *out = Matrix_Identity();
        return;
    }
    *out = {};
    out->m[0] = 2.0f * nearPlane / width;
    out->m[5] = 2.0f * nearPlane / height;
    out->m[10] = farPlane / (farPlane - nearPlane);
    // Puts the view depth into w for the later divide. With near 1 and far 101, depth 101 gives z
    // = 102.01 - 1.01 = 101 and w = 101, hence 1.
    out->m[11] = 1.0f;
    out->m[14] = -nearPlane * farPlane / (farPlane - nearPlane);
}

void Matrix_BuildPerspectiveFov(Matrix4* out, float fov, float aspect, float nearPlane, float farPlane)
{
    if (fov == 0.0f || aspect == 0.0f || nearPlane == farPlane) {
        *out = Matrix_Identity();
        return;
    }
    const float s = 1.0f / std::tan(fov / 2.0f);
    *out = {};
    out->m[0] = s / aspect;
    out->m[5] = s;
    out->m[10] = farPlane / (farPlane - nearPlane);
    out->m[11] = 1.0f;
    out->m[14] = -nearPlane * farPlane / (farPlane - nearPlane);
}

void Matrix_BuildRotationZ(Matrix4* out, float degrees)
{
    const float a = degrees * 0.017453292f;
    *out = {};
    // A positive angle turns (1, 0) towards negative y: 90 degrees gives (0, -1).
    out->m[0] = std::cos(a);
    out->m[1] = -std::sin(a);
    out->m[4] = std::sin(a);
    out->m[5] = std::cos(a);
    out->m[10] = out->m[15] = 1.0f;
}

void Matrix_Build(Matrix4* out, const float position[3], const float degrees[3], const float scale[3])
{
    float s[3], c[3];
    for (int i = 0; i < 3; ++i) {
        const float a = -degrees[i] * 0.017453292f;
        s[i] = std::sin(a);
        c[i] = std::cos(a);
    }
    // The elements below rotate about y first, then x, then z, then scale, and add the position
    // last, unscaled. With 90 degrees about z and scale (2, 1, 1), the point (0, 1, 0) goes to (1,
    // 0, 0) and then (2, 0, 0).
    const float sx = s[0], cx = c[0], sy = s[1], cy = c[1], sz = s[2], cz = c[2];
    *out = {{
        (cz * cy - sx * sz * sy) * scale[0], (sz * cy + sx * cz * sy) * scale[1], -sy * cx * scale[2], 0.0f,
        -sz * cx * scale[0], cz * cx * scale[1], sx * scale[2], 0.0f,
        (sx * sz * cy + cz * sy) * scale[0], (sz * sy - sx * cz * cy) * scale[1], cy * cx * scale[2], 0.0f,
        position[0], position[1], position[2], 1.0f,
    }};
}
