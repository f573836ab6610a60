// Object types: the least of them that with-statements, instance lookups and error texts need - each object's
// index, name, parent and the instances of it and of its descendants. Events, sprites, flags and the OBJT reader
// join them with the objects subsystem. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

enum ObjectTypeFlag : uint8_t {
    OBJECT_TYPE_MANAGED = 0x80, // instances belong to the rollback layer's managed state
};

class CObject {
public:
    // The name is not copied: it lives in the data file (or is a constant).
    CObject(int32_t index, const char* name, CObject* parent);

    int32_t m_index;
    const char* m_pName;
    CObject* m_pParent;
    uint8_t m_flags = 0;
    // The instances of this object and of its descendants, in the order they joined.
    std::vector<CInstance*> m_instances;
};

// The object table: a chained hash from object index to object, which owns the objects.
void Object_Insert(CObject* object);
CObject* Object_FindByIndex(int32_t index);
// "<undefined>" when there is no such object.
const char* Object_GetName(int32_t index);
// True when the object is the one with that index or descends from it.
bool Object_IsOrDescendsFrom(const CObject* object, int32_t index);
// Appends the instance to the lists of the object and of every ancestor; Remove takes it out of the same lists.
void Object_AddInstance(CObject* object, CInstance* instance);
void Object_RemoveInstance(CObject* object, CInstance* instance);
// Deletes every object and empties the table (the end of a game's run).
void Object_FreeAll();
