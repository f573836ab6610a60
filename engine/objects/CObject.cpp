#include "objects/CObject.h"

#include "core/Hash.h"

#include <algorithm>

namespace {

ChainedHash<CObject> g_objects(512);
// The indices in the table, for freeing.
std::vector<int32_t> g_indices;

void Erase(std::vector<CInstance*>& list, CInstance* instance)
{
    auto at = std::find(list.begin(), list.end(), instance);
    if (at != list.end())
        list.erase(at);
}

} // namespace

CObject::CObject(int32_t index, const char* name, CObject* parent) : m_index(index), m_pName(name), m_pParent(parent)
{
}

void Object_Insert(CObject* object)
{
    if (g_objects.Insert(object->m_index, object))
        g_indices.push_back(object->m_index);
}

CObject* Object_FindByIndex(int32_t index)
{
    return g_objects.Find(index);
}

const char* Object_GetName(int32_t index)
{
    CObject* object = Object_FindByIndex(index);
    return object && object->m_pName ? object->m_pName : "<undefined>";
}

bool Object_IsOrDescendsFrom(const CObject* object, int32_t index)
{
    for (const CObject* o = object; o; o = o->m_pParent) {
        if (o->m_index == index)
            return true;
    }
    return false;
}

void Object_AddInstance(CObject* object, CInstance* instance)
{
    for (CObject* o = object; o; o = o->m_pParent)
        o->m_instances.push_back(instance);
}

void Object_RemoveInstance(CObject* object, CInstance* instance)
{
    for (CObject* o = object; o; o = o->m_pParent)
        Erase(o->m_instances, instance);
}

void Object_FreeAll()
{
    for (int32_t index : g_indices)
        delete g_objects.Remove(index);
    g_indices.clear();
    g_objects.Clear();
}
