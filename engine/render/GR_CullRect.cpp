/*
 * Keeps one culling rectangle for 2D drawing and works it out from a view area or, going
 * backwards, from the view and projection matrices. Each route that starts from an area also
 * stores that area in g_Display, except GR_SetCullRect, which sets the rectangle alone.
 */
#include "render/GR_CullRect.h"

#include "render/GR_D3D.h"
#include "render/Matrix4.h"

#include <algorithm>
#include <cmath>

namespace {

GR_CullRectangle g_cull = {};
GR_RoomSizeQuery g_roomSize = nullptr;

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kTurn = 6.2831855f;

void StoreViewArea(float x, float y, float width, float height, float angle)
{
    const float area[5] = {x, y, width, height, angle};
    std::copy(area, area + 5, g_Display.viewArea);
}

} // namespace

void GR_SetRoomSizeQuery(GR_RoomSizeQuery query)
{
    g_roomSize = query;
}

bool GR_CurrentRoomSize(int32_t* width, int32_t* height)
{
    return g_roomSize && g_roomSize(width, height);
}

const GR_CullRectangle& GR_GetCullRect()
{
    return g_cull;
}

void GR_SetCullRectangle(const GR_CullRectangle& rectangle)
{
    g_cull = rectangle;
}

void GR_SetCullRect(float x, float y, float width, float height, float angle)
{
    if (std::fabs(angle) < 0.001f) {
        g_cull = {x - 0.999f, y - 0.999f, x + width + 0.999f, y + height + 0.999f};
        return;
    }
    // Bounding box about the unmoved centre. An area of 100 x 50 at (0, 0) turned by 90 degrees
    // gives bw 50 and bh 100, so the rectangle is 25, -25, 75, 75.
    const float a = angle * kDegreesToRadians;
    const float s = std::fabs(std::sin(a)), c = std::fabs(std::cos(a));
    const float bw = c * width + s * height, bh = s * width + c * height;
    g_cull = {x + (width - bw) / 2, y + (height - bh) / 2, x + (width + bw) / 2, y + (height + bh) / 2};
}

void GR_RecordViewArea(float x, float y, float width, float height, float angle)
{
    StoreViewArea(x, y, width, height, angle);
    GR_SetCullRect(x, y, width, height, angle);
}

void GR_SetPlainView(float x, float y, float width, float height, float angle)
{
    GR_SetViewArea(x, y, width, height, angle);
    GR_SetCullRect(x, y, width, height, angle);
}

void GR_UpdateCullRect(const Matrix4& view, const Matrix4& projection, const Matrix4* inverseView,
                       const Matrix4* inverseViewProjection)
{
    if (projection.m[11] != 0.0f) {
        // The sizes start at 1 because the query writes nothing between rooms.
        int32_t roomWidth = 1, roomHeight = 1;
        GR_CurrentRoomSize(&roomWidth, &roomHeight);
        const float width = float(roomWidth), height = float(roomHeight);
        StoreViewArea(0, 0, width, height, 0);
        GR_SetCullRect(0, 0, width, height, 0);
        return;
    }
    Matrix4 invView = inverseView ? *inverseView : view;
    if (!inverseView)
        Matrix_Invert(&invView);
    Matrix4 v;
    if (inverseViewProjection) {
        v = *inverseViewProjection;
    } else {
        Matrix_Multiply(&v, view, projection);
        Matrix_Invert(&v);
    }
    const float* m = v.m;
    // Clip space runs from -1 to 1, so twice the length of a row of the inverse is the view's
    // extent along that axis.
    const float width = 2.0f * std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    const float height = 2.0f * std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]);
    const float x = invView.m[12] - width / 2, y = invView.m[13] - height / 2;
    const float e = 2.0f * m[5], g = 2.0f * m[4];
    // acos only covers half a turn, so the sign of g picks the other half: a cosine of 0 gives 90
    // degrees, or 270 when g is negative. The clamp keeps rounding from pushing the argument out
    // of range and making the angle NaN.
    float t = std::acos(std::clamp(e / height, -1.0f, 1.0f));
    if (g / height < 0.0f)
        t = kTurn - t;
    const float angle = t / kTurn * 360.0f;
    StoreViewArea(x, y, width, height, angle);
    GR_SetCullRect(x, y, width, height, angle);
}
