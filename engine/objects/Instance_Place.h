// Place tests: an instance tried at another position. The instance is moved there for the test and put back as it
// was; CInstance::InstancePlace and CInstance::PlaceTargets (CInstance.h) are the tests, InstancePlacement the move.
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;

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
