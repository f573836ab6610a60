// Rooms: so far the current room's name, size, caption, persistence and views, and its instances - the active and
// the deactivated list (objects/Instance_Lists.h: CRoomInstances) and the operations by which instances enter and
// leave it. Layers, room changes and the reading of rooms from the data file join it with the rooms subsystem; until
// then a room has no layer, so an instance is placed on none and a layer looked up is never found.
//
// A room keeps every instance it holds alive (the collector's keep-alive container) and registered in the
// instance-id table; it never deletes one: taking an instance out drops the registration and leaves it to the
// collector. Main thread only.
#pragma once

#include "objects/Instance_Lists.h"

#include <cstdint>
#include <string>

class CInstance;

// One of a room's eight views.
struct CView {
    uint8_t visible = 0;
    float xview = 0, yview = 0, wview = 0, hview = 0; // in the room
    int32_t xport = 0, yport = 0, wport = 0, hport = 0;
    float angle = 0;
    int32_t hborder = 0, vborder = 0;
    int32_t hspeed = 0, vspeed = 0;
    int32_t object = -1; // the followed object
    int32_t surfaceId = -1;
    int32_t cameraId = -1;
};

constexpr int32_t ROOM_VIEW_COUNT = 8;
// A purge of more than this many instances rebuilds the spatial trees once instead of updating them one by one.
constexpr int32_t ROOM_PURGE_REBUILD_THRESHOLD = 250;

class CRoom : public CRoomInstances {
public:
    // The name is not copied: it lives in the data file (or is a constant).
    explicit CRoom(const char* name);

    // Alive (keep-alive), appended to the active list, in the id table; its object takes the collision-query mark
    // 0x20 when it has neither 0x08 nor 0x20 but an ancestor has one.
    void AddInstance(CInstance* instance) override;
    // A new instance with the next id at the depth, added as above; no event runs. A managed object while the
    // managed-object guard is up raises "Unable to create managed object during draw or destroy event and before the
    // rollback start event. %s" and makes nothing.
    CInstance* CreateInstanceAtDepth(float x, float y, int32_t depth, int32_t objectIndex) override;
    CInstance* CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex) override;
    CLayer* FindLayerById(int32_t id) override;
    CLayer* FindLayerByName(const char* name) override;

    // The end of a step: the deferred destructions of a rollback session whose frame is due (below the backend's
    // confirmed frame; with fromRollback the session's current frame + 1) run (with the Destroy event when flag
    // 0x400000 says so, else Clean Up), then every instance marked destroyed leaves the room; the purge count
    // becomes 0.
    void RemoveDestroyedInstances(bool fromRollback);
    // Takes one instance out: the id table, the pending and object lists (its object link cleared), its keep-alive
    // registration (with dropKeepAlive), and the list that holds it - the one flag 0x80000 names, and only when the
    // instance is there, so an instance in neither list changes no list.
    void DeleteInstance(CInstance* instance, bool dropKeepAlive);
    // The activation changes of a step: deactivated instances whose flag 0x2 is clear move to the end of the active
    // list (back into their object's lists), then active ones with 0x2 move to the end of the deactivated list (out
    // of their object's lists, flag 0x80000).
    void ProcessActivation();

    const char* m_pName;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::string m_caption;
    uint8_t m_viewsEnabled = 0;
    CView m_views[ROOM_VIEW_COUNT];
};

// The room the game is in; null between rooms. Setting it hands it to the instances.
CRoom* Room_GetCurrent();
void Room_SetCurrent(CRoom* room);
