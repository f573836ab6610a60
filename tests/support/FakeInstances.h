// Instances as script execution sees them, for its tests, which run without the objects subsystem: objects of
// kind 1 whose id and object type the test answers through the instance accessors (core/ZZObjectBase.h), as the
// objects subsystem's own instances do. The object types are those of RoomTest.h by index.
#pragma once

#include "core/ZZObjectBase.h"

#include <cstdint>

namespace fakeinstances {

inline const char* const kObjectNames[] = {"obj_player", "obj_enemy", "obj_boss"};

// The spare word of the object holds the id in its low 28 bits and the object type's index above them.
inline int32_t IdOf(const ZZObjectBase* instance)
{
    return int32_t(instance->m_spare0 & 0x0FFFFFFFu);
}

inline const char* ObjectNameOf(const ZZObjectBase* instance)
{
    uint32_t index = instance->m_spare0 >> 28;
    return index < 3 ? kObjectNames[index] : nullptr;
}

} // namespace fakeinstances

// A new instance with the id (below 2^28), of the object type with that index (0 to 2).
inline ZZObjectBase* NewFakeInstance(int32_t id, uint32_t objectIndex = 0)
{
    ZZObjectBase_SetInstanceAccessors(InstanceAccessors{fakeinstances::IdOf, fakeinstances::ObjectNameOf, nullptr});
    ZZObjectBase* instance = ZZObjectBase_Alloc(4, VALUE_UNSET, OBJECT_KIND_INSTANCE);
    instance->m_spare0 = (uint32_t(id) & 0x0FFFFFFFu) | objectIndex << 28;
    return instance;
}
