// The camera manager: one process-wide table of cameras whose ids are their slot indices, the current camera (the
// one drawing uses), the default camera, and the cameras of the current room's eight views.
//
// Ids: a new camera takes the first empty slot from searchStart on; with none the table doubles and it takes the
// first new slot. After the data file's rooms are read, searchStart stands at the last camera they made, so that the
// cameras of the room definitions keep their slots. A destroyed camera is never the current or default camera.
//
// scriptInstance: an instance of the internal object, id 0, made at room start, self and other of camera scripts;
// rooted through the collector's extra roots while it exists. Main thread only.
#pragma once

#include "rooms/CCamera.h"

#include <cstdint>
#include <memory>
#include <vector>

class CInstance;
class IBuffer;

constexpr int32_t CAMERA_VIEW_SLOTS = 9; // 0: the default camera id's; 1..8: views 0..7

class CCameraManager {
public:
    CCameraManager();
    ~CCameraManager();
    CCameraManager(const CCameraManager&) = delete;
    CCameraManager& operator=(const CCameraManager&) = delete;

    CCamera* GetCurrent() const { return current; }
    // The camera with the id (null for -1 or an unknown one) becomes current; returned.
    CCamera* SetCurrent(int32_t id);
    // The slot at lastIndex, then the view slots, then every slot; the found slot becomes lastIndex.
    CCamera* GetCamera(int32_t id);
    CCamera* GetDefaultCamera();
    CCamera* Create();
    // From a data-file view record (14 little-endian i32: enabled, view x, y, width, height, port x, y, width, height,
    // h border, v border, h speed, v speed, object): the rectangle, speeds, borders and target, the orthographic
    // view around the centre. Null for a null record.
    CCamera* CreateFromView(const uint8_t* record);
    // A new camera with the source's settings, scripts and matrices, marked as a room view's (keep copied); null
    // when there is no such camera.
    CCamera* CloneCamera(int32_t id);
    // Puts the camera at the slot (-1: the first empty one from searchStart), destroying what was there.
    void Place(CCamera* camera, int32_t index);
    void Destroy(int32_t id);
    // With a current room: slot 0 the camera of the default camera id, slots 1..8 those of views 0..7.
    void RefreshViewSlots();
    void RoomStart();
    // Forgets scriptInstance, destroys the unkept room-view cameras from searchStart on, empties the view slots.
    void RoomEnd();
    // Before a data file is read: every camera released, no current, default or script instance.
    void FreeAll();
    // The room readers' mark: new cameras search from the last one made.
    void StartSearchAfterLast();

    // The saved game's camera section: s32 slot count, then per slot s32 1 and the camera, or s32 0.
    void Serialise(IBuffer* buffer);
    // The section read into cameras of no slot yet, touching none of the manager's. False when the buffer ends
    // inside it or a camera's id lies outside the saved table.
    static bool ReadSaved(IBuffer* buffer, std::vector<std::unique_ptr<CCamera>>* saved);
    // Every camera destroyed, then the read ones placed at their ids (saved is emptied).
    void ApplySaved(std::vector<std::unique_ptr<CCamera>>& saved);
    // ReadSaved, then ApplySaved when the whole section was read; false (nothing changed) otherwise.
    bool Deserialise(IBuffer* buffer);

    int32_t Capacity() const { return int32_t(cameras.size()); }
    CInstance* ScriptInstance() const { return scriptInstance; }
    CCamera* ViewCamera(int32_t slot) const { return slot >= 0 && slot < CAMERA_VIEW_SLOTS ? viewCameras[slot] : nullptr; }

private:
    int32_t FirstFreeSlot();
    void DestroySlot(int32_t slot);
    void Release(CCamera* camera);

    CCamera* current = nullptr;
    CInstance* scriptInstance = nullptr;
    std::vector<CCamera*> cameras;
    CCamera* viewCameras[CAMERA_VIEW_SLOTS] = {};
    int32_t searchStart = 0;
    int32_t lastIndex = -1;
    CCamera* defaultCamera = nullptr;
};

extern CCameraManager g_CameraManager;

// camera_set_default's id, kept with the view settings; not reset by a data file.
int32_t Camera_GetDefaultId();
void Camera_SetDefaultId(int32_t id);

// Tells the renderer whether the current camera is no plain 2D camera: a tiled draw under such a camera draws its
// frame once.
void Camera_InstallRenderHooks();
