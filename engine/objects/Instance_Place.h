// Place tests: an instance tried at another position, and the instances at a point. The instance is moved there for
// the test and put back as it was; CInstance::InstancePlace and CInstance::PlaceTargets (CInstance.h) are the tests,
// InstancePlacement the move. Main thread only.
#pragma once

#include <cstdint>

class CDS_List;
class CInstance;

// The alive instance of the target (-3 the room's active list, an instance id, an object index with its descendants)
// in the collision space that contains the point, precisely; null when none, and always null with a list, which
// receives every such instance (as a pointer value). Null without a current room.
CInstance* Instance_AtPosition(float x, float y, int32_t space, int32_t target, CDS_List* list);

// The instance moved to (x, y) with its box computed there (the tree entry left where it is); position, box and the
// box's out-of-date mark are put back by Restore or at the end of the scope, whichever comes first.
class InstancePlacement {
public:
    InstancePlacement(CInstance* instance, float x, float y);
    ~InstancePlacement() { Restore(); }
    InstancePlacement(const InstancePlacement&) = delete;
    InstancePlacement& operator=(const InstancePlacement&) = delete;

    void Restore();

private:
    CInstance* m_instance;
    float m_x, m_y;
    float m_box[4];
    uint32_t m_dirty;
    bool m_restored = false;
};
