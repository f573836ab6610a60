// Instances as script execution sees them, for its tests, which run without the objects subsystem: objects of
// kind 1 whose id and object type the test answers through the instance accessors (core/ZZObjectBase.h), as the
// objects subsystem's own instances do. The object types are those of RoomTest.h by index.
#pragma once

#include "core/ZZObjectBase.h"

#include <cstdint>
#include <unordered_map>

namespace fakeinstances {

inline const char* const kObjectNames[] = {"obj_player", "obj_enemy", "obj_boss"};

// A word per instance, by address: the id in its low 28 bits and the object type's index above them. A freed
// instance's word stays until an instance made at its address replaces it.
inline std::unordered_map<const ZZObjectBase*, uint32_t>& Words()
{
    static std::unordered_map<const ZZObjectBase*, uint32_t> words;
    return words;
}

inline uint32_t WordOf(const ZZObjectBase* instance)
{
    auto found = Words().find(instance);
    return found == Words().end() ? 0u : found->second;
}

inline int32_t IdOf(const ZZObjectBase* instance)
{
    return int32_t(WordOf(instance) & 0x0FFFFFFFu);
}

inline const char* ObjectNameOf(const ZZObjectBase* instance)
{
    uint32_t index = WordOf(instance) >> 28;
    return index < 3 ? kObjectNames[index] : nullptr;
}

} // namespace fakeinstances

// A new instance with the id (below 2^28), of the object type with that index (0 to 2).
inline ZZObjectBase* NewFakeInstance(int32_t id, uint32_t objectIndex = 0)
{
    ZZObjectBase_SetInstanceAccessors(InstanceAccessors{fakeinstances::IdOf, fakeinstances::ObjectNameOf, nullptr});
    ZZObjectBase* instance = ZZObjectBase_Alloc(4, VALUE_UNSET, OBJECT_KIND_INSTANCE);
    fakeinstances::Words()[instance] = (uint32_t(id) & 0x0FFFFFFFu) | objectIndex << 28;
    return instance;
}
