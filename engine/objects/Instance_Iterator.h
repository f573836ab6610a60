// The instance iterator: turns a target into the instances it designates.
//
//   -1 self, -2 other, -5 the global object: that one object (when present)
//   -3       the current room's active list, in list order (nothing without a room)
//   100000+  the instance with that id (when there is one)
//   others   an object index (negative ones name no object): the object's descendant-instance list; then the
//            changed-object list, for instances whose object is or descends from it; then the activation set, for
//            such instances still in the room's deactivated list; then, with include-deactivated, the room's
//            deactivated list, for such instances
// So that a script finds the instances it has just changed into an object or activated, before the deferred changes
// move them, the walk over an object includes the pending lists.
//
// The usual loop: Init; while Current is not null: use it, Next. Current never tests the destroyed or deactivated
// flags (callers do), and an instance can be met twice (through its old object while it waits in the changed-object
// list under its new one, or in the activation set and in the deactivated list). The lists it walks must not lose the
// instance it stands on meanwhile: the deferred changes and the purge never run inside an iteration. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CObject;
class ZZObjectBase;
struct CObjectInstanceNode;

class InstanceIterator {
public:
    void Init(int32_t target, ZZObjectBase* self, ZZObjectBase* other, bool includeDeactivated = false);
    // Null at the end. It may scan forward in the pending lists.
    ZZObjectBase* Current();
    void Next();

private:
    enum Mode : int32_t {
        MODE_OBJECT_LIST = 0,
        MODE_CHANGED_OBJECTS = 1,
        MODE_ACTIVATION_SET = 2,
        MODE_DEACTIVATED_LIST = 3,
        MODE_SINGLE,
        MODE_ALL,
        MODE_END,
    };

    bool Matches(const CInstance* instance) const;
    ZZObjectBase* ScanPending();
    void EnterPendingLists();

    CObjectInstanceNode* m_pNode = nullptr;
    CInstance* m_pActive = nullptr;
    CInstance* m_pDeactive = nullptr;
    CObject* m_pObject = nullptr;
    ZZObjectBase* m_pSingle = nullptr;
    int32_t m_target = 0;
    int32_t m_mode = MODE_END;
    int32_t m_position = 0;
    bool m_includeDeactivated = false;
};
