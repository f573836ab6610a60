// The lists instances live in besides their objects': the current room's active and deactivated lists, and the
// pending lists of a step.
//
// A room holds its instances in two lists linked through the instances' own m_pNext and m_pPrevious, so an instance
// is in at most one of them; flag 0x80000 says it is the deactivated one. The rooms subsystem's CRoom is a
// CRoomInstances: rooms stand above instances, so the instances reach the current room through this interface, which
// Room_SetCurrent hands over.
//
// While a step runs, changes of an instance's object, activation and layer do not touch the room's and the objects'
// lists: they are noted in the pending lists, which the deferred changes after each pass apply and empty, in this
// order: the activation set (CRoom::ProcessActivation), the changed objects (Instance_ApplyObjectChanges), the layer
// changes. An instance that is freed leaves them at once. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CLayer;
class ZZObjectBase;
struct RValue;

// One of a room's two instance lists; appending puts the instance last.
struct CInstanceList {
    CInstance* m_pFirst = nullptr;
    CInstance* m_pLast = nullptr;
    int32_t m_count = 0;

    void Append(CInstance* instance);
    // Takes the instance out; false (and no change) when it is not in this list.
    bool Unlink(CInstance* instance);
    bool Holds(const CInstance* instance) const;
};

// The room as its instances see it.
class CRoomInstances {
public:
    virtual ~CRoomInstances() = default;

    // An existing instance joins the room: active list, id table, a layer, the collision set-up.
    virtual void AddInstance(CInstance* instance) = 0;
    // A new instance of the object (with the next id) at the depth, in the room; no event runs. Refuses a managed
    // object while the managed-object guard is up.
    virtual CInstance* CreateInstanceAtDepth(float x, float y, int32_t depth, int32_t objectIndex) = 0;
    // The same on a layer, at its depth; null for a null layer.
    virtual CInstance* CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex) = 0;
    // Null when the room has no such layer (names compared without regard to case).
    virtual CLayer* FindLayerById(int32_t id) = 0;
    virtual CLayer* FindLayerByName(const char* name) = 0;
    // The room's size in pixels.
    virtual int32_t RoomWidth() const = 0;
    virtual int32_t RoomHeight() const = 0;

    CInstanceList m_Active;
    CInstanceList m_Deactive;
    uint8_t m_persistent = 0;
    // Set when an instance's activation changes; the activation built-ins' cached lists are made again then.
    bool m_activeListChanged = false;
    bool m_deactiveListChanged = false;
};

// The current room (null between rooms), handed over by the rooms subsystem.
void Instance_SetCurrentRoom(CRoomInstances* room);
CRoomInstances* Instance_CurrentRoom();

// --- the pending lists
// ActivationChangeSet: each instance once, in the set's own element order.
void ActivationChangeSet_Add(CInstance* instance);
const std::vector<CInstance*>& ActivationChangeSet_Items();
void ActivationChangeSet_Clear();
// ChangedObjectList: the instances carrying flag 0x40000, in the order they changed.
const std::vector<CInstance*>& ChangedObjectList_Items();
// The deferred change of every listed instance, flag 0x40000 cleared, the list emptied.
void Instance_ApplyObjectChanges();
// LayerChangeList: instances whose depth (and so layer) is to change, each once.
void LayerChangeList_Add(CInstance* instance);
const std::vector<CInstance*>& LayerChangeList_Items();
void LayerChangeList_Clear();
// The instance leaves all three.
void Instance_RemoveFromActiveLists(CInstance* instance);

// --- finding instances by a number or a value (variable access)
// Below 100000, an object index: its first active instance, else an active one of a descendant - first in the
// changed-object list, then in the current room's active list; otherwise, or when the object has none, an instance
// id. Nothing found reports "Unable to find any instance for object index '%d' name '%s'" and gives null.
CInstance* Instance_FindByIdOrObject(int32_t number);
// The instance a value designates: an object value gives its object; a number, int32, int64 or bool, or an object or
// instance ref, gives Instance_FindByIdOrObject of its integer; anything else gives null.
ZZObjectBase* RValue_GetInstance(const RValue* value);
// The i-th active instance (Create done and alive) of the current room's active list; null outside them.
CInstance* Instance_IdGet(int32_t i);
// The number of those.
int32_t Instance_ActiveCount();
