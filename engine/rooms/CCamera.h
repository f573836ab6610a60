// Cameras: the view and projection matrices a room is drawn through, and the 2D settings they are rebuilt from - a
// view rectangle, an angle, an object or instance to follow within borders at a limited speed, and three scripts
// (before drawing, after drawing, and one that replaces the following).
//
// Invariants:
//   - The four derived matrices (inverse projection, inverse view, view x projection and its inverse) and plain2D
//     are recomputed by every change of the view or projection (SetViewMat, SetProjMat); plain2D is 1 exactly when
//     the projection has no perspective or depth rotation (elements 11, 4, 8, 1, 9, 2, 6 are 0) and the view none
//     in depth (elements 2 and 6 are 0).
//   - viewFromPosition: the rectangle or angle changed since the view was last built; the next Apply, Update or
//     matrix read rebuilds it first.
//   - The renderer always gets the projection multiplied by the y-flip diag(1, -1, 1, 1): render targets run top
//     down.
//   - Script values are stored through the script setters, which make the camera's collector proxy for a method.
// Main thread only.
#pragma once

#include "core/RValue.h"
#include "core/ZZObjectBase.h"
#include "render/Matrix4.h"

#include <cstdint>

class Camera_GCProxy;

class CCamera {
public:
    // Identity matrices, a zero rectangle, no target, no scripts (real -1), plain2D.
    CCamera();
    // Releases the script values and the proxy.
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    void SetProjMat(const Matrix4& m);
    void SetViewMat(const Matrix4& m);
    // View: a look-at from (cx, cy, -16000) to (cx, cy, 0), up (sin -a, cos -a, 0); projection: orthographic width
    // x height, near 0, far 32000.
    void RebuildOrtho(float cx, float cy);
    // View and projection of Camera_BuildPerspective from the camera's size and angle.
    void RebuildPerspective(float cx, float cy);
    // Around the rectangle's centre, orthographic unless the projection has perspective (element 11 not 0).
    void UpdateViewFromPosition();
    // Hands the camera to the renderer: the view rebuilt when due, the culling rectangle from the matrices, the view
    // and the flipped projection (the world matrix stays).
    void Apply();
    // The frame's step: the update script when it runs; otherwise the followed instance kept inside the borders,
    // the room and the speed limit.
    void Update();
    void RunBeginScript();
    void RunEndScript();
    // Runs a script value with the manager's script instance (the camera's id as the error-context object meanwhile):
    // false when it names no script.
    bool RunScript(const RValue* value);
    // The six matrices, the rectangle and the angle of the source.
    void CopyTransforms(const CCamera& source);
    // The view rectangle's corners turned by the angle about its centre as the view shows them: top-left, top-right,
    // bottom-right, bottom-left of the screen, as x, y pairs in room coordinates.
    void GetCorners(float corners[8]) const;

    // Checked as a script reference under the built-in's name ("%s :: invalid script reference", the old value
    // kept); false when refused.
    bool SetBeginScript(const RValue* value);
    bool SetEndScript(const RValue* value);
    bool SetUpdateScript(const RValue* value);

    int32_t GetID() const { return id; }
    float GetViewX() const { return x; }
    float GetViewY() const { return y; }
    float GetViewWidth() const { return width; }
    float GetViewHeight() const { return height; }
    float GetViewAngle() const { return angle; }
    bool IsViewFromPosition() const { return viewFromPosition; }
    bool IsPlain2D() const { return plain2D; }
    Matrix4 GetViewMat() const { return viewMat; }
    Matrix4 GetProjMat() const { return projMat; }
    Matrix4 GetViewProjMat() const { return viewProjMat; }
    Matrix4 GetInvViewProjMat() const { return invViewProjMat; }
    void SetViewX(float value) { x = value; }
    void SetViewY(float value) { y = value; }
    void SetViewWidth(float value) { width = value; }
    void SetViewHeight(float value) { height = value; }
    void SetViewAngle(float value) { angle = value; }

    Camera_GCProxy* proxy = nullptr;
    Matrix4 projMat;
    Matrix4 viewMat;
    Matrix4 viewProjMat;
    Matrix4 invProjMat;
    Matrix4 invViewMat;
    Matrix4 invViewProjMat;
    float x = 0, y = 0, width = 0, height = 0;
    float speedX = 0, speedY = 0;
    float borderX = 0, borderY = 0;
    float angle = 0;
    int32_t target = -1; // object index, or instance id from 100000
    int32_t id = -1;
    RValue beginScript;
    RValue endScript;
    RValue updateScript;
    uint8_t plain2D = 1;
    uint8_t viewFromPosition = 0;
    uint8_t roomView = 0; // a running room view's copy: destroyed at room end unless kept
    uint8_t keep = 0;

private:
    void Derive();
    bool SetScript(RValue* field, const RValue* value, const char* name);
};

// The projection times diag(1, -1, 1, 1): what the renderer and camera_get_proj_mat get.
Matrix4 Camera_FlipY(const Matrix4& projection);
// A perspective onto a width x height rectangle centred on (cx, cy) at depth 0, turned by the angle: a look-at from
// (cx, cy, -width) with up (sin -angle, cos -angle, 0); a perspective 1 x height / width, near 1, far 32000. The
// height is positive: Camera_FlipY alone turns room y downwards, as for the orthographic view.
void Camera_BuildPerspective(float cx, float cy, float width, float height, float angle, Matrix4* view,
                             Matrix4* projection);

// The camera's collector proxy (object kind 7): marks the camera's script values while attached.
class Camera_GCProxy final : public ZZObjectBase {
public:
    explicit Camera_GCProxy(CCamera* camera);

    void Mark(uint32_t* markBits, int32_t capacity) override;
    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;

    CCamera* m_pCamera;
};

// The bounding box {min x, min y, max x, max y} of the rectangle (its left and top taken as 0) rotated about the
// pivot by the angle in degrees; the rectangle itself when |angle| is within the maths epsilon.
void Rect_RotateBounds(float destination[4], const float rectangle[4], float pivotX, float pivotY, float angle);
