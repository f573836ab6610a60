#include "objects/CInstance.h"

#include "objects/CObject.h"
#include "objects/Instance_Lists.h"

namespace {
// Shared by every instance, made with the first one.
ZZObjectBase* g_instancePrototype = nullptr;

constexpr uint32_t kNotActive = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_INACTIVE;
} // namespace

CInstance::CInstance(int32_t id, int32_t countHint) : ZZObjectBase(countHint, VALUE_UNSET), m_id(id)
{
    Register(OBJECT_KIND_INSTANCE);
    SetupBuiltinClass(&g_instancePrototype, "[[Instance]]", "[[Instance]]", nullptr, 0);
}

void CInstance::Free(bool keepMap)
{
    Instance_Forget(this);
    ZZObjectBase::Free(false);
    delete this;
}

void CInstance::FreeOnGCThread(bool keepMap, GCHandOver* handOver)
{
    ZZObjectBase::FreeOnGCThread(false, handOver);
    delete this;
}

void CInstance::SetObject(int32_t objectIndex)
{
    if (m_pListedIn)
        Object_RemoveInstance(m_pListedIn, this);
    m_objectIndex = objectIndex == -1 ? 0 : objectIndex;
    m_pObject = Object_FindByIndex(m_objectIndex);
    m_pListedIn = m_pObject;
    if (m_pObject)
        Object_AddInstance(m_pObject, this);
}

void CInstance::ChangeObject(int32_t objectIndex)
{
    Instance_NoteObjectChanged(this);
    m_instanceFlags |= INSTANCE_OBJECT_CHANGED;
    m_objectIndex = objectIndex;
    m_pObject = Object_FindByIndex(objectIndex);
}

void CInstance::SetDeactivated(bool deactivated)
{
    uint32_t flags = deactivated ? (m_instanceFlags | INSTANCE_DEACTIVATED) : (m_instanceFlags & ~INSTANCE_DEACTIVATED);
    if (flags == m_instanceFlags)
        return;
    m_instanceFlags = flags;
    Instance_NoteActivationChanged(this);
}

bool CInstance::IsActive() const
{
    return (m_instanceFlags & INSTANCE_CREATE_DONE) && !(m_instanceFlags & kNotActive);
}
