// A game instance: a garbage-collected object of kind 1 with an id, under the shared "[[Instance]]" prototype.
// It has so far the state that with-statements, variable targets and error texts need: its object and the
// flags that say whether it takes part in the game. Position, sprite, motion and alarms join it as the objects
// subsystem grows. Main thread only.
#pragma once

#include "core/ZZObjectBase.h"

#include <cstdint>

class CObject;

enum InstanceFlag : uint32_t {
    INSTANCE_DESTROYED = 0x1,
    INSTANCE_DEACTIVATED = 0x2,
    INSTANCE_CREATE_DONE = 0x4,
    INSTANCE_VISIBLE = 0x10,
    INSTANCE_OBJECT_CHANGED = 0x40000,
    INSTANCE_INACTIVE = 0x100000, // a further inactive state
    INSTANCE_MANAGED = 0x200000,  // part of the rollback layer's managed state
};

class CInstance : public ZZObjectBase {
public:
    // Registered with the collector; countHint: the variables it is made for. No object, no flags.
    CInstance(int32_t id, int32_t countHint);

    // Leaves every instance list, then frees as an object does.
    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;

    // Leaves the old object's lists and joins the lists of the object with that index (none when it names no
    // object; -1 is stored as 0).
    void SetObject(int32_t objectIndex);
    // The instance_change of a step: the object index and object change now; the instance is noted in the
    // changed-object list and keeps its place in the old object's lists until the deferred changes run.
    void ChangeObject(int32_t objectIndex);
    // Sets or clears the deactivated flag; a change is noted in the activation-change set.
    void SetDeactivated(bool deactivated);
    // Create done, and neither destroyed, deactivated nor otherwise inactive.
    bool IsActive() const;

    int32_t m_id;
    int32_t m_objectIndex = -1;
    CObject* m_pObject = nullptr;
    // The object whose lists hold the instance: its object, or its old one after ChangeObject.
    CObject* m_pListedIn = nullptr;
    uint32_t m_instanceFlags = 0;
};
