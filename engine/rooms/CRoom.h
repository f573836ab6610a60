// Rooms: a room's settings (size, caption, speed, persistence, views, creation code), the placed instances of its
// definition with the order of their creation events, and its instances - the active and the deactivated list
// (objects/Instance_Lists.h: CRoomInstances) with the operations by which instances enter and leave it.
//
// Two kinds of CRoom live side by side: definitions, read once from the ROOM chunk and never run (Room_Assets.h), and
// running copies, made from a definition (CopyFrom) when the room is entered and kept after it is left only when the
// room is persistent. A room's layers are its CRoomLayers part (CRoomLayers.h); each view of a definition and of a
// running copy owns a camera of its own (CCameraManager.h). A running copy of a room whose definition asks for physics
// owns a physics world, which the physics subsystem makes and frees through the hooks below.
//
// A room keeps every instance it holds alive (the collector's keep-alive container) and registered in the
// instance-id table; it never deletes one: taking an instance out drops the registration and leaves it to the
// collector. Main thread only.
#pragma once

#include "objects/Instance_Lists.h"
#include "rooms/CRoomLayers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCode;
class CInstance;
class CPhysicsWorld;
class IBuffer;
struct GameDataChunk;

// One of a room's eight views.
struct CView {
    uint8_t visible = 0;
    float xview = 0, yview = 0, wview = 0, hview = 0; // in the room
    int32_t xport = 0, yport = 0, wport = 0, hport = 0;
    float angle = 0;
    int32_t hborder = 0, vborder = 0;
    int32_t hspeed = 0, vspeed = 0;
    int32_t object = -1; // the followed object (or instance id from 100000)
    int32_t surfaceId = -1;
    int32_t cameraId = -1;
};

constexpr int32_t ROOM_VIEW_COUNT = 8;
// A purge of more than this many instances rebuilds the spatial trees once instead of updating them one by one.
constexpr int32_t ROOM_PURGE_REBUILD_THRESHOLD = 250;
// The placed-instance record of a definition (48 bytes in the data file): x, y, object index, id, creation code,
// x scale, y scale, image speed, image index, colour (blend and alpha), angle, pre-create code. After loading, the two
// code words hold code-table slots.
constexpr uint32_t ROOM_INSTANCE_RECORD_BYTES = 48;

class CRoom : public CRoomInstances, public CRoomLayers {
public:
    // The defaults of Reset; the name is not copied (it lives in the data file, the name table or is a constant).
    explicit CRoom(const char* name = nullptr);
    ~CRoom();

    // Alive (keep-alive), appended to the active list, in the id table, on a layer (its own layer, else the dynamic
    // layer of its depth); its object takes the collision-query mark 0x20 when it has neither 0x08 nor 0x20 but an
    // ancestor has one.
    void AddInstance(CInstance* instance) override;
    // A new instance with the next id at the depth, added as above; no event runs. A managed object while the
    // managed-object guard is up raises "Unable to create managed object during draw or destroy event and before the
    // rollback start event. %s" and makes nothing.
    CInstance* CreateInstanceAtDepth(float x, float y, int32_t depth, int32_t objectIndex) override;
    // The same on the layer, at its depth; null (and no id taken) for a null layer.
    CInstance* CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex) override;
    CLayer* FindLayerById(int32_t id) override;
    CLayer* FindLayerByName(const char* name) override;
    int32_t RoomWidth() const override { return m_width; }
    int32_t RoomHeight() const override { return m_height; }

    // The end of a step: the deferred destructions of a rollback session whose frame is due (below the backend's
    // confirmed frame; with fromRollback the session's current frame + 1) run (with the Destroy event when flag
    // 0x400000 says so, else Clean Up), then every instance marked destroyed leaves the room; the purge count
    // becomes 0.
    void RemoveDestroyedInstances(bool fromRollback);
    // Takes one instance out: its layer, the id table, the pending and object lists (its object link cleared), its
    // keep-alive registration (with dropKeepAlive), and the list that holds it - the one flag 0x80000 names, and only
    // when the instance is there, so an instance in neither list changes no list.
    void DeleteInstance(CInstance* instance, bool dropKeepAlive);
    // An instance leaving for another room: out of the id table, its object's lists, the room's list and its layer
    // (unless it is on a room-space UI layer, which travels with it), keeping its object link and its keep-alive
    // registration.
    void UnlinkCarried(CInstance* instance);
    // The activation changes of a step: deactivated instances whose flag 0x2 is clear move to the end of the active
    // list (back into their object's lists), then active ones with 0x2 move to the end of the deactivated list (out
    // of their object's lists, flag 0x80000); either way their layer element follows (first or last of its layer).
    void ProcessActivation();
    // room_instance_add: a placed-instance record at (x, y) (whole numbers) of the object with the next instance id,
    // no creation or pre-create code, scales and image speed 1, frame 0, white at alpha 1, angle 0; in the first
    // room's definition before the first room was built the id also joins the creation order. The new id. The record
    // makes an instance only when the room is next built from this definition.
    int32_t AddInstanceRecord(float x, float y, int32_t objectIndex);
    // room_instance_clear: the placed-instance records forgotten (records of the room's own freed).
    void ClearInstanceRecords();

    // --- settings and copies
    // The defaults: 640 x 480 at speed 30, nothing persistent, no views, the display cleared, each view at its
    // defaults (its surface kept); every instance freed; no caption, creation code, definition, placed instances or
    // creation order.
    void Reset();
    // Reads the room record at body offset `at` of the ROOM chunk (the data file's format version decides whether the
    // physics words are read); false (reported, naming the chunk and the offset) for a malformed record.
    bool LoadFromDefinition(const GameDataChunk& chunk, uint32_t at, uint8_t dataVersion);
    // The running copy of a definition: the settings, views (surfaces kept, each with a clone of the source view's
    // camera), the layers and the shared creation code and placed instances (records of its own when the room owns its
    // definition); with createInstances an instance for every placed record with an object (those whose id is
    // carried in from the last room are left out), on the active list, in the id table and on the layer whose
    // element names its id, and the creation order: the definition's own list the first time the game's first room
    // is entered, else the records' order. With reset the destination is reset first.
    void CopyFrom(const CRoom* source, bool reset, bool createInstances, const std::vector<CInstance*>& carried);
    // The world freed (its bodies and joints with it) and the slot emptied.
    void FreePhysicsWorld();
    // Emptying a room: every active instance that is not destroyed, deactivated, persistent or on a room-space UI
    // layer, then every such deactivated one, gets flag 0x80 and its Clean Up event (the room current meanwhile);
    // then Reset.
    void Clear();
    // A definition of the room's own, as room_add makes one: a record all zero but the speed, no placed instances.
    void MakeEmptyDefinition();
    // Appends an id to the creation order (the first append reserves the hint's count, 256 when it is 0 or less).
    void PushCreationOrder(int32_t id, int32_t capacityHint);

    // --- saved games (Room_Save.h)
    // The room's record: settings, the 8 views, the layers with their background, tilemap, sprite and tile elements,
    // then the active and the deactivated instances. A room with a physics world raises "ERROR: game_save unavailable
    // for rooms using physics" and writes nothing (false).
    bool Serialise(IBuffer* buffer);
    // Reads a record into a freshly made room that is not current: its instances kept alive in its two lists (the
    // deactivated ones with flag 0x80000) but out of their objects' lists, the id table and the layers, as a kept
    // room's are until it is entered; the creation code is not restored. False when the buffer ends inside the record
    // or a count is larger than the bytes left; the room then holds what was read, and Reset empties it.
    bool Deserialise(IBuffer* buffer);

    // --- layers (the operations of the layer part are CRoomLayers's)
    // The layers' scrolling and element animation of a step are not in this runner yet: nothing moves.
    void UpdateLayerAnimation();
    // The depth changes of the pass: each listed instance follows its depth to a layer (Layer_OnInstanceDepthChange),
    // then the list is emptied.
    void ApplyDepthChanges();

    const char* m_pName;
    int32_t m_width = 640;
    int32_t m_height = 480;
    int32_t m_speed = 30;
    std::string m_caption;
    uint8_t m_viewsEnabled = 0;
    uint8_t m_clearViewportBackground = 0;
    uint8_t m_clearDisplayBuffer = 0;
    CView m_views[ROOM_VIEW_COUNT];
    CCode* m_pCreationCode = nullptr; // a code-table block, shared by the copies
    uint8_t m_physicsWorld = 0;
    int32_t m_physicsGravityX = 0;
    int32_t m_physicsGravityY = 0;
    float m_physicsPixToMeters = 0;
    CPhysicsWorld* m_pPhysicsWorld = nullptr; // owned; made by CopyFrom, freed by Reset
    std::vector<int32_t> m_creationOrder;
    const uint8_t* m_pDefinition = nullptr;   // the ROOM record in the data file, or the room's own record
    std::vector<uint8_t*> m_instanceRecords; // the placed-instance records, in the data file or the room's own
    // A room made by scripts: its definition record and the placed-instance records it made or copied are its own.
    bool m_ownsDefinition = false;
    std::vector<std::unique_ptr<uint8_t[]>> m_ownRecords;

private:
    // A definition of its own with copies of the source's placed-instance records.
    void CopyRecords(const CRoom* source);
    // A copy of a placed-instance record, owned by the room.
    uint8_t* OwnRecord(const uint8_t* bytes);
};

// What rooms ask of the physics subsystem: a running copy's world, as a copy of the source's world when it has one,
// else a new one when the source asks for physics (null: none); freeing one. Unset: no room has a world.
struct RoomPhysicsHooks {
    CPhysicsWorld* (*create)(const CRoom* source);
    void (*free)(CPhysicsWorld* world);
};
void Room_SetPhysicsHooks(const RoomPhysicsHooks& hooks);
const RoomPhysicsHooks& Room_PhysicsHooks();

// The room the game is in; null between rooms. Setting it hands it to the instances.
CRoom* Room_GetCurrent();
void Room_SetCurrent(CRoom* room);
