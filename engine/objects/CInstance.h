// A game instance: a garbage-collected object of kind 1 with an id, under the shared "[[Instance]]" prototype.
// The instance state (object, sprite, position, motion, alarms, flags) joins it here as the objects subsystem
// grows. Main thread only.
#pragma once

#include "core/ZZObjectBase.h"

#include <cstdint>

class CInstance : public ZZObjectBase {
public:
    // Registered with the collector; countHint: the variables it is made for.
    CInstance(int32_t id, int32_t countHint);

    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;

    int32_t m_id;
};
