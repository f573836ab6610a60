/*
 * Owns the camera table and resolves ids to cameras. New cameras enter through Create, which
 * data-file views and clones also use, or through Place, which puts saved ones back; both keep a
 * camera's id equal to its slot index. Destroying one camera runs Destroy, DestroySlot and Release
 * in turn, so the pointers held beside the table (current, default, view slots) are cleared before
 * the delete. A saved section is read completely into separate cameras before the live table is
 * touched.
 */
#include "rooms/CCameraManager.h"

#include "core/GameData_Chunk.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "render/GR_Surface.h"
#include "render/GR_TexturedQuads.h"
#include "data/SavedValues.h"
#include "rooms/CRoom.h"

#include <algorithm>
#include <memory>

CCameraManager g_CameraManager;

namespace {

int32_t g_defaultCameraId = -1;

// CreateFromView reads 14 words of 4 bytes, so a record must have 56 readable bytes.
constexpr int32_t kViewRecordWords = 14;

void WriteMatrix(SavedWriter& w, const Matrix4& m)
{
    for (float f : m.m)
        w.F32(f);
}

void ReadMatrix(SavedReader& r, Matrix4* m)
{
    for (float& f : m->m)
        f = r.F32();
}

// The order of the writes is the saved format: ReadCamera takes the same fields in the same order,
// so both change together. The derived matrices and plain2D are written as well, which lets the
// reader fill the fields directly without recomputing them.
void WriteCamera(SavedWriter& w, const CCamera& c)
{
    w.S32(c.id);
    for (const Matrix4* m : {&c.projMat, &c.viewMat, &c.viewProjMat, &c.invProjMat, &c.invViewMat, &c.invViewProjMat})
        WriteMatrix(w, *m);
    for (float f : {c.x, c.y, c.width, c.height, c.speedX, c.speedY, c.borderX, c.borderY, c.angle})
        w.F32(f);
    w.S32(c.target);
    for (const RValue* script : {&c.beginScript, &c.endScript, &c.updateScript})
        w.Script(*script);
    w.S32(c.plain2D);
    w.S32(c.viewFromPosition);
}

void ReadCamera(SavedReader& r, CCamera* c)
{
    c->id = r.S32();
    for (Matrix4* m : {&c->projMat, &c->viewMat, &c->viewProjMat, &c->invProjMat, &c->invViewMat, &c->invViewProjMat})
        ReadMatrix(r, m);
    for (float* f : {&c->x, &c->y, &c->width, &c->height, &c->speedX, &c->speedY, &c->borderX, &c->borderY, &c->angle})
        *f = r.F32();
    c->target = r.S32();
    // Each script comes back as one integer stored as a real; the old value is released before the
    // field is initialised again.
    for (RValue* script : {&c->beginScript, &c->endScript, &c->updateScript}) {
        RValue_Free(script);
        RValue_InitReal(script, r.S32());
    }
    c->plain2D = r.Flag();
    c->viewFromPosition = r.Flag();
}

} // namespace

int32_t Camera_GetDefaultId()
{
    return g_defaultCameraId;
}

void Camera_SetDefaultId(int32_t id)
{
    g_defaultCameraId = id;
}

CCameraManager::CCameraManager() : cameras(1, nullptr) {}

CCameraManager::~CCameraManager()
{
    for (CCamera* camera : cameras)
        delete camera;
}

// Expects the table slot to be emptied already, as DestroySlot does; here the other pointers to
// the camera go, then the camera itself.
void CCameraManager::Release(CCamera* camera)
{
    GR_Surface_ForgetCamera(camera->id);
    if (current == camera)
        current = nullptr;
    if (defaultCamera == camera)
        defaultCamera = nullptr;
    for (CCamera*& slot : viewCameras) {
        if (slot == camera)
            slot = nullptr;
    }
    delete camera;
}

CCamera* CCameraManager::SetCurrent(int32_t id)
{
    current = GetCamera(id);
    return current;
}

CCamera* CCameraManager::GetCamera(int32_t id)
{
    // lastIndex is only a hint: it may be -1, or its slot may have been emptied, so range,
    // presence and id are all tested.
    if (lastIndex >= 0 && lastIndex < Capacity() && cameras[size_t(lastIndex)] &&
        cameras[size_t(lastIndex)]->id == id)
        return cameras[size_t(lastIndex)];
    for (CCamera* camera : viewCameras) {
        if (camera && camera->id == id)
            return camera;
    }
    // Create and Place set the id to a slot index, so no camera in the table has -1 and the scan
    // can be skipped.
    if (id == -1)
        return nullptr;
    for (int32_t slot = 0; slot < Capacity(); ++slot) {
        if (cameras[size_t(slot)] && cameras[size_t(slot)]->id == id) {
            lastIndex = slot;
            return cameras[size_t(slot)];
        }
    }
    return nullptr;
}

CCamera* CCameraManager::GetDefaultCamera()
{
    // Made on first use as an ordinary table camera. Release clears the pointer when it is
    // destroyed, so the next call makes a new one. The id in g_defaultCameraId is separate and not
    // changed here.
    if (!defaultCamera)
        defaultCamera = Create();
    return defaultCamera;
}

int32_t CCameraManager::FirstFreeSlot()
{
    // Empty slots below searchStart are passed over, even when the table has to grow because of
    // it.
    for (int32_t slot = std::max(searchStart, 0); slot < Capacity(); ++slot) {
        if (!cameras[size_t(slot)])
            return slot;
    }
    // The old capacity is the index of the first new slot. With 4 slots and none free, the table
    // grows to 8 and slot 4 is returned.
    int32_t slot = Capacity();
    cameras.resize(size_t(std::max(2 * Capacity(), 1)), nullptr);
    return slot;
}

CCamera* CCameraManager::Create()
{
    int32_t slot = FirstFreeSlot();
    auto* camera = new CCamera;
    camera->id = slot;
    cameras[size_t(slot)] = camera;
    lastIndex = slot;
    return camera;
}

CCamera* CCameraManager::CreateFromView(const uint8_t* record)
{
    if (!record)
        return nullptr;
    int32_t w[kViewRecordWords];
    for (int32_t i = 0; i < kViewRecordWords; ++i)
        w[i] = int32_t(GameData_U32(record + 4 * i));
    CCamera* camera = Create();
    camera->x = float(w[1]);
    camera->y = float(w[2]);
    camera->width = float(w[3]);
    camera->height = float(w[4]);
    camera->borderX = float(w[9]);
    camera->borderY = float(w[10]);
    camera->speedX = float(w[11]);
    camera->speedY = float(w[12]);
    camera->target = w[13];
    // The look-at needs the centre, not the corner: x 100 and width 640 give cx 420.
    camera->RebuildOrtho(camera->x + camera->width * 0.5f, camera->y + camera->height * 0.5f);
    return camera;
}

CCamera* CCameraManager::CloneCamera(int32_t id)
{
    CCamera* source = GetCamera(id);
    if (!source)
        return nullptr;
    // Create may grow the table, which moves the slots but not the cameras they point to, so
    // source stays valid.
    CCamera* camera = Create();
    camera->x = source->x;
    camera->y = source->y;
    camera->width = source->width;
    camera->height = source->height;
    camera->speedX = source->speedX;
    camera->speedY = source->speedY;
    camera->borderX = source->borderX;
    camera->borderY = source->borderY;
    camera->angle = source->angle;
    camera->target = source->target;
    camera->SetBeginScript(&source->beginScript);
    camera->SetEndScript(&source->endScript);
    camera->SetUpdateScript(&source->updateScript);
    // The two setters recompute the derived matrices and plain2D, so only the view and projection
    // are handed over.
    camera->SetViewMat(source->viewMat);
    camera->SetProjMat(source->projMat);
    camera->roomView = 1;
    camera->keep = source->keep;
    return camera;
}

void CCameraManager::Place(CCamera* camera, int32_t index)
{
    if (index < 0) {
        index = FirstFreeSlot();
    } else if (index >= Capacity()) {
        // Growth reaches past the index even when doubling does not: 4 slots and index 10 give
        // max(8, 26) = 26.
        cameras.resize(size_t(std::max(2 * Capacity(), index + 16)), nullptr);
    } else if (cameras[size_t(index)]) {
        DestroySlot(index);
    }
    camera->id = index;
    cameras[size_t(index)] = camera;
}

void CCameraManager::Destroy(int32_t id)
{
    if (id == -1)
        return;
    CCamera* camera = GetCamera(id);
    if (!camera)
        return;
    auto slot = std::find(cameras.begin(), cameras.end(), camera);
    if (slot != cameras.end())
        DestroySlot(int32_t(slot - cameras.begin()));
}

void CCameraManager::DestroySlot(int32_t slot)
{
    CCamera* camera = cameras[size_t(slot)];
    // The slot is emptied before Release, and Release clears the view slots before
    // RefreshViewSlots runs. That refresh looks ids up through both, and would otherwise read a
    // deleted camera.
    cameras[size_t(slot)] = nullptr;
    if (lastIndex == slot)
        lastIndex = -1;
    Release(camera);
    RefreshViewSlots();
}

void CCameraManager::RefreshViewSlots()
{
    CRoom* room = Room_GetCurrent();
    if (!room)
        return;
    // GetCamera searches the view slots while they are being rewritten; this works because the
    // entries not yet replaced still point to live cameras or are null.
    viewCameras[0] = GetCamera(Camera_GetDefaultId());
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        int32_t cameraId = room->m_views[i].cameraId;
        viewCameras[i + 1] = cameraId == -1 ? nullptr : GetCamera(cameraId);
    }
}

void CCameraManager::RoomStart()
{
    if (!scriptInstance)
        scriptInstance = new CInstance(0, 0, 0, Object_InternalIndex(), false);
    RefreshViewSlots();
}

void CCameraManager::RoomEnd()
{
    scriptInstance = nullptr;
    // Cameras in slots below searchStart survive the room's end whatever their flags. Destroy
    // empties slots without resizing the table, so the index loop stays valid.
    for (int32_t slot = std::max(searchStart, 0); slot < Capacity(); ++slot) {
        CCamera* camera = cameras[size_t(slot)];
        if (camera && camera->roomView && !camera->keep)
            Destroy(camera->id);
    }
    // Has to follow the loop, because each Destroy refills the view slots while a room is current.
    std::fill(std::begin(viewCameras), std::end(viewCameras), nullptr);
}

void CCameraManager::FreeAll()
{
    // Deletes directly instead of through DestroySlot, so no view refresh runs halfway; the other
    // pointers are cleared together below. The table keeps its size.
    for (CCamera*& camera : cameras) {
        if (camera)
            GR_Surface_ForgetCamera(camera->id);
        delete camera;
        camera = nullptr;
    }
    std::fill(std::begin(viewCameras), std::end(viewCameras), nullptr);
    current = nullptr;
    scriptInstance = nullptr;
    defaultCamera = nullptr;
    lastIndex = -1;
    searchStart = 0;
}

void CCameraManager::StartSearchAfterLast()
{
    // With lastIndex 5 the search begins at slot 5, so the next camera gets slot 6 if 5 is still
    // taken and 6 is free. With no last camera it begins at 0.
    searchStart = std::max(lastIndex, 0);
}

void CCameraManager::Serialise(IBuffer* buffer)
{
    SavedWriter w{buffer};
    w.S32(Capacity());
    for (CCamera* camera : cameras) {
        w.S32(camera ? 1 : 0);
        if (camera)
            WriteCamera(w, *camera);
    }
}

bool CCameraManager::ReadSaved(IBuffer* buffer, std::vector<std::unique_ptr<CCamera>>* saved)
{
    SavedReader r{buffer};
    int32_t slots = r.Count(4);
    for (int32_t i = 0; i < slots && r.ok; ++i) {
        if (r.S32() != 1)
            continue;
        auto camera = std::make_unique<CCamera>();
        ReadCamera(r, camera.get());
        // A slot index beyond the saved table is damage, not a camera.
        if (!r.ok || camera->id < 0 || camera->id >= slots)
            return false;
        // The caller's vector owns the cameras read so far, so they are freed with it if a later
        // one fails.
        saved->push_back(std::move(camera));
    }
    return r.ok;
}

void CCameraManager::ApplySaved(std::vector<std::unique_ptr<CCamera>>& saved)
{
    // Walks a copy of the table, since Destroy changes the original. Afterwards the current and
    // default cameras are null.
    for (CCamera* camera : std::vector<CCamera*>(cameras)) {
        if (camera)
            Destroy(camera->id);
    }
    for (std::unique_ptr<CCamera>& camera : saved) {
        CCamera* placed = camera.release();
        // Place grows the table when the saved id lies beyond it. It does not fill the view slots;
        // they stay empty until RefreshViewSlots runs.
        Place(placed, placed->id);
    }
    saved.clear();
}

bool CCameraManager::Deserialise(IBuffer* buffer)
{
    std::vector<std::unique_ptr<CCamera>> saved;
    if (!ReadSaved(buffer, &saved))
        return false;
    ApplySaved(saved);
    return true;
}

void Camera_InstallRenderHooks()
{
    GR_SetCameraIs3DQuery([] {
        // The current camera is looked up at each query, so the hook needs installing only once.
        // With no current camera the answer is false.
        const CCamera* camera = g_CameraManager.GetCurrent();
        return camera && !camera->IsPlain2D();
    });
}
