/*
 * Keeps a camera's view and projection matrices with their inverses, moves the camera after an
 * instance and hands the result to the renderer. SetViewMat and SetProjMat also refresh the
 * inverse and, through Derive, the combined matrices. Update runs the camera's script or follows
 * its target; Apply first rebuilds a view that viewFromPosition marks as out of date, then sends
 * the matrices on. A proxy object lets the garbage collector reach the script values the camera
 * holds.
 */
#include "rooms/CCamera.h"

#include "core/GC.h"
#include "core/RValue_Compare.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "render/GR_CullRect.h"
#include "render/StateManagerM.h"
#include "rooms/CCameraManager.h"
#include "rooms/CRoom.h"
#include "rooms/Script_Reference.h"
#include "script/Code_Event.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// With the eye at z -16000 and the far plane 32000 away, an orthographic camera covers depths from
// -16000 to 16000.
constexpr float kOrthoEyeZ = -16000;
constexpr float kFarPlane = 32000;

bool NeedsProxy(const RValue* value)
{
    return value->Kind() == VALUE_OBJECT;
}

Matrix4 Inverse(const Matrix4& m)
{
    Matrix4 inverse = m;
    Matrix_Invert(&inverse);
    return inverse;
}

// True when the projection has no perspective and does not mix its axes, and view depth does not
// depend on x or y. A view turned about the z axis still passes.
bool IsPlain(const Matrix4& projection, const Matrix4& view)
{
    for (int k : {11, 4, 8, 1, 9, 2, 6}) {
        if (projection.m[k] != 0.0f)
            return false;
    }
    return view.m[2] == 0.0f && view.m[6] == 0.0f;
}

// Eye and target share x and y, so the view looks straight along z. The angle only turns the up
// vector: (0, 1, 0) at 0 degrees, about (-1, 0, 0) at 90.
void LookAt(Matrix4* view, float cx, float cy, float eyeZ, float angle)
{
    float radians = angle * kDegreesToRadians;
    const float eye[3] = {cx, cy, eyeZ};
    const float at[3] = {cx, cy, 0};
    const float up[3] = {std::sin(-radians), std::cos(-radians), 0};
    Matrix_BuildLookAt(view, eye, at, up);
}

// The instance a camera follows: the instance with that id, or the object's first live instance; null when the
// instance is gone.
CInstance* FollowedInstance(int32_t target)
{
    constexpr uint32_t kNotFollowed = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_PENDING;
    if (target >= INSTANCE_FIRST_ID) {
        CInstance* instance = Instance_FindById(target);
        return instance && !(instance->m_Instflags & kNotFollowed) ? instance : nullptr;
    }
    CObject* object = Object_FindByIndex(target);
    for (CObjectInstanceNode* node = object ? object->m_instances.m_pHead : nullptr; node; node = node->m_pNext) {
        if (!(node->m_pInstance->m_Instflags & kNotFollowed))
            return node->m_pInstance;
    }
    return nullptr;
}

// One axis of the follow: the new left (or top) edge for the instance at i.
float Follow(float edge, float size, float border, float speed, float i, int32_t roomSize, bool inRoom)
{
    // A view too small for both borders centres on the instance; otherwise the edge moves just
    // enough to keep the border. With edge 100, size 640, border 200 and i 600, 800 passes 740, so
    // n is 160; a speed of 5 then allows only 105.
    float n;
    if (size <= 2 * border)
        n = i - size * 0.5f;
    else if (edge > i - border)
        n = i - border;
    else if (i + border > edge + size)
        n = i + border - size;
    else
        n = edge;
    n = std::max(0.0f, n);
    if (inRoom && n + size > float(roomSize))
        n = float(roomSize) - size;
    // Applied after the room limits, so an edge outside them returns step by step. Speed 0 holds
    // the edge still; a negative speed means no limit.
    if (speed >= 0) {
        if (edge > n && edge - n > speed)
            n = edge - speed;
        else if (n > edge && n - edge > speed)
            n = edge + speed;
    }
    return n;
}

} // namespace

// Negates the column that yields the output y. Apply sends this copy to the renderer, while
// projMat stays unflipped for culling and the inverses.
Matrix4 Camera_FlipY(const Matrix4& projection)
{
    Matrix4 flipped = projection;
    for (int row = 0; row < 4; ++row)
        flipped.m[row * 4 + 1] = -flipped.m[row * 4 + 1];
    return flipped;
}

CCamera::CCamera()
{
    projMat = viewMat = viewProjMat = invProjMat = invViewMat = invViewProjMat = Matrix_Identity();
    for (RValue* script : {&beginScript, &endScript, &updateScript})
        RValue_InitReal(script, -1);
}

// The back pointer is cleared before the proxy is let go, so that a later Mark does not reach into
// the dead camera.
CCamera::~CCamera()
{
    if (proxy) {
        proxy->m_pCamera = nullptr;
        ObjectContainer_Remove(proxy);
    }
    for (RValue* script : {&beginScript, &endScript, &updateScript})
        RValue_Free(script);
}

// Has to follow a change of either matrix, or the combined matrices and plain2D would describe the
// old one.
void CCamera::Derive()
{
    Matrix_Multiply(&viewProjMat, viewMat, projMat);
    invViewProjMat = Inverse(viewProjMat);
    plain2D = IsPlain(projMat, viewMat);
}

void CCamera::SetProjMat(const Matrix4& m)
{
    projMat = m;
    invProjMat = Inverse(m);
    Derive();
}

void CCamera::SetViewMat(const Matrix4& m)
{
    viewMat = m;
    invViewMat = Inverse(m);
    Derive();
}

void CCamera::RebuildOrtho(float cx, float cy)
{
    Matrix4 view;
    Matrix4 projection;
    LookAt(&view, cx, cy, kOrthoEyeZ, angle);
    Matrix_BuildOrtho(&projection, width, height, 0, kFarPlane);
    SetViewMat(view);
    SetProjMat(projection);
    viewFromPosition = 0;
}

// The eye stands width units before z = 0, and the near plane, 1 unit away, is 1 by height /
// width, so the plane z = 0 shows width by height. For 640 by 480 that is 1 by 0.75, scaled by
// 640. The test keeps a zero width from dividing.
void Camera_BuildPerspective(float cx, float cy, float width, float height, float angle, Matrix4* view,
                             Matrix4* projection)
{
    LookAt(view, cx, cy, -width, angle);
    Matrix_BuildPerspective(projection, 1, width != 0 ? height / width : 0, 1, kFarPlane);
}

void CCamera::RebuildPerspective(float cx, float cy)
{
    Matrix4 view;
    Matrix4 projection;
    Camera_BuildPerspective(cx, cy, width, height, angle, &view, &projection);
    SetViewMat(view);
    SetProjMat(projection);
    viewFromPosition = 0;
}

void CCamera::UpdateViewFromPosition()
{
    float cx = x + width * 0.5f;
    float cy = y + height * 0.5f;
    // m[11] is 0 for an orthographic projection and non-zero for a perspective one, so the camera
    // keeps its kind. A new camera's identity matrix counts as orthographic.
    if (projMat.m[11] == 0.0f)
        RebuildOrtho(cx, cy);
    else
        RebuildPerspective(cx, cy);
}

void CCamera::Apply()
{
    if (viewFromPosition)
        UpdateViewFromPosition();
    GR_UpdateCullRect(viewMat, projMat, &invViewMat, &invViewProjMat);
    Matrix4 flipped = Camera_FlipY(projMat);
    GR_Matrix_SetAll(nullptr, &viewMat, &flipped);
}

// A set update script replaces the following altogether. If the followed instance is gone, the
// position stays, and a pending viewFromPosition is left for Apply.
void CCamera::Update()
{
    if (RunScript(&updateScript))
        return;
    if (target >= 0) {
        CInstance* instance = FollowedInstance(target);
        if (!instance)
            return;
        float ix = std::floor(instance->i_x);
        float iy = std::floor(instance->i_y);
        CRoom* room = Room_GetCurrent();
        float nx = Follow(x, width, borderX, speedX, ix, room ? room->m_width : 0, room);
        float ny = Follow(y, height, borderY, speedY, iy, room ? room->m_height : 0, room);
        x = nx;
        y = ny;
        if (projMat.m[11] == 0.0f)
            RebuildOrtho(nx + width * 0.5f, ny + height * 0.5f);
        else
            RebuildPerspective(nx + width * 0.5f, ny + height * 0.5f);
    }
    if (viewFromPosition)
        UpdateViewFromPosition();
}

// True whenever a script is set, even without an instance to run it. During the run the event's
// object index is the camera's id; Restore puts the old one back, also when an exception leaves
// the function.
bool CCamera::RunScript(const RValue* value)
{
    if (!ScriptValue_IsSet(value))
        return false;
    CInstance* self = g_CameraManager.ScriptInstance();
    int32_t saved = g_CurrentEvent.objectIndex;
    g_CurrentEvent.objectIndex = id;
    struct Restore {
        int32_t saved;
        ~Restore() { g_CurrentEvent.objectIndex = saved; }
    } restore{saved};
    if (self)
        ScriptValue_Run(value, self, self);
    return true;
}

void CCamera::RunBeginScript()
{
    RunScript(&beginScript);
}

void CCamera::RunEndScript()
{
    RunScript(&endScript);
}

// Works from position, size and angle, not from the matrices. A 200 by 100 view at (0, 0) turned
// by 90 degrees has its centre at (100, 50) and its first corner at (150, -50).
void CCamera::GetCorners(float corners[8]) const
{
    const float cx = x + width / 2, cy = y + height / 2;
    const float radians = angle * kDegreesToRadians;
    const float c = std::cos(radians), s = std::sin(radians);
    const float halves[4][2] = {{-width / 2, -height / 2}, {width / 2, -height / 2}, {width / 2, height / 2},
                                {-width / 2, height / 2}};
    for (int i = 0; i < 4; ++i) {
        corners[2 * i] = cx + halves[i][0] * c - halves[i][1] * s;
        corners[2 * i + 1] = cy + halves[i][0] * s + halves[i][1] * c;
    }
}

void CCamera::CopyTransforms(const CCamera& source)
{
    projMat = source.projMat;
    viewMat = source.viewMat;
    viewProjMat = source.viewProjMat;
    invProjMat = source.invProjMat;
    invViewMat = source.invViewMat;
    invViewProjMat = source.invViewProjMat;
    x = source.x;
    y = source.y;
    width = source.width;
    height = source.height;
    angle = source.angle;
}

// A value that fails the check leaves the field as it was. The proxy is made for the first object
// value and then reused. Push and pop test the same pointer, which does not change in between, so
// the roots stay balanced.
bool CCamera::SetScript(RValue* field, const RValue* value, const char* name)
{
    if (!ScriptValue_Check(value, name))
        return false;
    if (NeedsProxy(value) && !proxy)
        proxy = new Camera_GCProxy(this);
    if (proxy)
        GC_PushRoot(proxy);
    *field = *value;
    if (proxy)
        GC_PopRoots(1);
    return true;
}

bool CCamera::SetBeginScript(const RValue* value)
{
    return SetScript(&beginScript, value, "camera_set_begin_script");
}

bool CCamera::SetEndScript(const RValue* value)
{
    return SetScript(&endScript, value, "camera_set_end_script");
}

bool CCamera::SetUpdateScript(const RValue* value)
{
    return SetScript(&updateScript, value, "camera_set_update_script");
}

// --- Camera_GCProxy

Camera_GCProxy::Camera_GCProxy(CCamera* camera) : ZZObjectBase(0, VALUE_UNSET), m_pCamera(camera)
{
    Register(OBJECT_KIND_CONTAINER);
    GC_KeepAlive(this);
}

void Camera_GCProxy::Mark(uint32_t* markBits, int32_t capacity)
{
    if (!MarkBase(markBits, capacity) || !m_pCamera)
        return;
    RValue_GCMark(&m_pCamera->beginScript, this);
    RValue_GCMark(&m_pCamera->endScript, this);
    RValue_GCMark(&m_pCamera->updateScript, this);
}

// The proxy deletes itself, so nothing may use it after this call.
void Camera_GCProxy::Free(bool)
{
    ZZObjectBase::Free(false);
    delete this;
}

void Camera_GCProxy::FreeOnGCThread(bool, GCHandOver* handOver)
{
    ZZObjectBase::FreeOnGCThread(false, handOver);
    delete this;
}

// --- rectangles

void Rect_RotateBounds(float destination[4], const float rectangle[4], float pivotX, float pivotY, float angle)
{
    if (std::fabs(angle) <= g_MathEpsilon) {
        std::copy(rectangle, rectangle + 4, destination);
        return;
    }
    double theta = double(angle) * 3.141592653589793 / 180.0;
    float c = float(std::cos(theta));
    float s = float(std::sin(theta));
    float right = rectangle[2];
    float bottom = rectangle[3];
    const float corners[4][2] = {{0, 0}, {right, 0}, {0, bottom}, {right, bottom}};
    // The bounds start inside out, so the first corner sets all four. With pivot (0, 0), right 4,
    // bottom 2 and 90 degrees, the corners turn to (0, 0), (0, 4), (-2, 0) and (-2, 4), giving -2,
    // 0, 0, 4.
    destination[0] = destination[1] = INFINITY;
    destination[2] = destination[3] = -INFINITY;
    for (const auto& corner : corners) {
        float dx = corner[0] - pivotX;
        float dy = corner[1] - pivotY;
        float rx = dx * c - dy * s + pivotX;
        float ry = dx * s + dy * c + pivotY;
        destination[0] = std::min(destination[0], rx);
        destination[1] = std::min(destination[1], ry);
        destination[2] = std::max(destination[2], rx);
        destination[3] = std::max(destination[3], ry);
    }
}
