// The instance iterator: walks the objects a target number designates, for the built-ins that take a target.
//   -1 self, -2 other (each once, when present), -5 the global object; every other target names instances,
//   which the instances subsystem gathers (InstanceIterator_SetGather; without it they name nothing): -3 every
//   instance of the current room, any other value below 100000 (other negative values included) an object index
//   (the instances of the object and of its descendants, then those whose object changed in this step to one of
//   them), 100000 and above the instance with that id.
// Instances that are destroyed, deactivated or otherwise inactive (flags 0x100003) are skipped. The objects are
// gathered when the iteration starts. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ZZObjectBase;

class InstanceIterator {
public:
    void Init(int32_t target, ZZObjectBase* self, ZZObjectBase* other);
    // Null at the end.
    ZZObjectBase* Current() const;
    void Next();

private:
    std::vector<ZZObjectBase*> m_objects;
    size_t m_at = 0;
};

// The first object the target designates, or null.
ZZObjectBase* Instance_GetFirst(ZZObjectBase* self, ZZObjectBase* other, int32_t target);

// The instances subsystem's answer for a target that names instances: it appends them, each once, in iteration
// order. Installed when the first instance is made.
using InstanceTargetGather = void (*)(int32_t target, std::vector<ZZObjectBase*>& objects);
void InstanceIterator_SetGather(InstanceTargetGather gather);
