// The culling rectangle that 2D drawing tests against (room coordinates: left, top, right, bottom), and the view
// area it is derived from, either given (a view or camera set-up) or read back from the view and projection
// matrices (matrix_set, cameras). The view area itself lives in the display record (g_Display.viewArea).
// Main thread only.
#pragma once

#include <cstdint>

struct Matrix4;

// The renderer does not stand on the rooms: the shell installs how the current room's size is found (false, and
// nothing written, between rooms).
using GR_RoomSizeQuery = bool (*)(int32_t* width, int32_t* height);
void GR_SetRoomSizeQuery(GR_RoomSizeQuery query);
bool GR_CurrentRoomSize(int32_t* width, int32_t* height);

struct GR_CullRectangle {
    float left, top, right, bottom;
};

const GR_CullRectangle& GR_GetCullRect();
// The rectangle as it is (a room view's, handed on by the view drawing).
void GR_SetCullRectangle(const GR_CullRectangle& rectangle);
// From a view area: the area widened by 0.999 when unrotated, else the bounding box of the rotated view.
void GR_SetCullRect(float x, float y, float width, float height, float angle);
// The view area stored and the culling rectangle set from it; the matrices stay (a camera with matrices of its own).
void GR_RecordViewArea(float x, float y, float width, float height, float angle);
// The renderer's own flat view of the area (GR_SetViewArea, without a camera) and the culling rectangle from it.
void GR_SetPlainView(float x, float y, float width, float height, float angle);
// Derives the view area from the matrices, stores it and sets the culling rectangle. A perspective projection
// covers the current room (1 x 1 without one). Missing inverses are computed; cameras pass their cached ones.
void GR_UpdateCullRect(const Matrix4& view, const Matrix4& projection, const Matrix4* inverseView,
                       const Matrix4* inverseViewProjection);
