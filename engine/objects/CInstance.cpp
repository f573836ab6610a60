#include "objects/CInstance.h"

#include "core/Code_Variable.h"
#include "core/Runtime_Error.h"
#include "objects/CObject.h"
#include "objects/Instance_Lists.h"
#include "objects/ManagedObjectGuard.h"
#include "script/Instance_Iterator.h"

#include <cmath>

namespace {
// Shared by every instance, made with the first one.
ZZObjectBase* g_instancePrototype = nullptr;

constexpr uint32_t kNotActive = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_INACTIVE;
constexpr double kPi = 3.14159265358979323846;

// A value within 1e-4 of an integer becomes that integer.
float Snap(double value)
{
    double nearest = std::round(value);
    return float(std::fabs(value - nearest) < 1e-4 ? nearest : value);
}

float Clamp01(float value)
{
    return value < 0 ? 0 : (value > 1 ? 1 : value);
}

int32_t IdOf(const ZZObjectBase* instance)
{
    return static_cast<const CInstance*>(instance)->m_id;
}

const char* ObjectNameOf(const ZZObjectBase* instance)
{
    const CObject* type = static_cast<const CInstance*>(instance)->m_pObject;
    return type ? type->m_pName : nullptr;
}

// The rollback layer's managed instances refuse writes while it resets the game, and references to unmanaged
// instances always. True when the write was refused (and reported).
bool ManagedWriteRefused(ZZObjectBase* object, int32_t id, const RValue* value)
{
    if (!g_ManagedObjectGuard.on || object->m_kind != OBJECT_KIND_INSTANCE)
        return false;
    auto* instance = static_cast<CInstance*>(object);
    if (!instance->m_pObject || !(instance->m_pObject->m_flags & OBJECT_TYPE_MANAGED))
        return false;
    const char* typeName = Object_GetName(instance->m_objectIndex);
    if (g_ManagedObjectGuard.readOnlyDepth > 0) {
        Runtime_Error("Writing to variable '%s' in managed object '%s' which is read-only. %s", Variable_GetName(id),
                      typeName, g_ManagedObjectGuard.reason);
        return true;
    }
    CInstance* referenced = value->Kind() == VALUE_REF ? Instance_FindById(value->v32) : nullptr;
    if (!referenced || (referenced->m_instanceFlags & INSTANCE_MANAGED))
        return false;
    Runtime_Error("Writing reference to unmanaged object '%s' to variable '%s' in managed object '%s'.",
                  Object_GetName(referenced->m_objectIndex), Variable_GetName(id), typeName);
    return true;
}

} // namespace

CInstance::CInstance(int32_t id, int32_t countHint) : ZZObjectBase(countHint, VALUE_UNSET), m_id(id)
{
    // An instance is only ever made here, so the hooks through which the layers below reach instances are in
    // place whenever one exists.
    ZZObjectBase_SetInstanceAccessors(InstanceAccessors{IdOf, ObjectNameOf, ManagedWriteRefused});
    InstanceIterator_SetGather(Instance_GatherTarget);
    Register(OBJECT_KIND_INSTANCE);
    SetupBuiltinClass(&g_instancePrototype, "[[Instance]]", "[[Instance]]", nullptr, 0);
}

CInstance::~CInstance()
{
    delete m_pPathBlock;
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

void CInstance::SetPosition(float x, float y)
{
    if (x == m_x && y == m_y)
        return;
    m_x = x;
    m_y = y;
    m_instanceFlags |= INSTANCE_BBOX_DIRTY;
}

// Direction and speed follow the components; the box moves with them.
static void ComponentsChanged(CInstance* instance)
{
    double h = instance->m_hspeed;
    double v = instance->m_vspeed;
    double direction = std::atan2(-v, h) * 180.0 / kPi;
    if (direction < 0)
        direction += 360;
    instance->m_direction = Snap(direction);
    instance->m_speed = Snap(std::sqrt(h * h + v * v));
    instance->m_instanceFlags |= INSTANCE_BBOX_DIRTY;
}

void CInstance::SetHSpeed(float hspeed)
{
    if (hspeed == m_hspeed)
        return;
    m_hspeed = hspeed;
    ComponentsChanged(this);
}

void CInstance::SetVSpeed(float vspeed)
{
    if (vspeed == m_vspeed)
        return;
    m_vspeed = vspeed;
    ComponentsChanged(this);
}

// The components from direction and speed.
static void PolarChanged(CInstance* instance)
{
    double radians = instance->m_direction * kPi / 180.0;
    instance->m_hspeed = Snap(instance->m_speed * std::cos(radians));
    instance->m_vspeed = Snap(-instance->m_speed * std::sin(radians));
}

void CInstance::SetDirection(float direction)
{
    float d = std::fmod(direction, 360.0f);
    m_direction = d < 0 ? d + 360.0f : d;
    PolarChanged(this);
}

void CInstance::SetSpeed(float speed)
{
    if (speed == m_speed)
        return;
    m_speed = speed;
    PolarChanged(this);
}

int32_t CInstance::GetAlarm(int32_t i) const
{
    return i >= 0 && i < INSTANCE_ALARM_COUNT ? m_alarms[i] : -1;
}

void CInstance::SetAlarm(int32_t i, int32_t value)
{
    if (i >= 0 && i < INSTANCE_ALARM_COUNT)
        m_alarms[i] = value;
}

void CInstance::SetSpriteIndex(int32_t index)
{
    if (index == m_spriteIndex)
        return;
    m_spriteIndex = index;
    m_instanceFlags |= INSTANCE_BBOX_DIRTY;
    m_pendingFrameAdvance = 0;
}

void CInstance::SetMaskIndex(int32_t index)
{
    if (index == m_maskIndex)
        return;
    m_maskIndex = index;
    m_instanceFlags |= INSTANCE_BBOX_DIRTY;
}

CInstancePathBlock* CInstance::EnsurePathBlock()
{
    if (!m_pPathBlock)
        m_pPathBlock = new CInstancePathBlock();
    return m_pPathBlock;
}

void CInstance::SetPathPosition(float position)
{
    EnsurePathBlock()->pathPosition = Clamp01(position);
}

void CInstance::SetPathPositionPrevious(float position)
{
    EnsurePathBlock()->pathPositionPrevious = Clamp01(position);
}
