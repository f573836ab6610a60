/*
 * Switches instances off and on: all of them, by target or by region. Each built-in reads its
 * arguments in a small F_ function, which passes plain values to the Instance_ function that does
 * the work. That one walks the current room's active and deactivated lists and changes the flag of
 * each instance that fits. Because an instance changes lists later than its flag, both lists are
 * searched while the activation set holds anything. g_ActivationRegion keeps the region of the
 * last region call for the test that activation runs on each instance.
 */
#include "objects/Instance_Activation.h"

#include "core/RValue.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Instance_Iterator.h"
#include "objects/Instance_Lists.h"
#include "script/Builtin_Args.h"

#include <iterator>

namespace {

// Declared ahead because the F_ functions and DeactivateInRegion call them before their
// definitions.
void Instance_DeactivateRegion(ZZObjectBase* self, const ActivationRegion& region, bool notMe, int32_t space);
void Instance_DeactivateObject(ZZObjectBase* self, ZZObjectBase* other, int32_t target, int32_t space);
void Instance_DeactivateAll(ZZObjectBase* self, bool notMe, int32_t space);
void Instance_ActivateTarget(ZZObjectBase* self, ZZObjectBase* other, int32_t target, int32_t space);
void Instance_ActivateRegion(const ActivationRegion& region, int32_t space);
void Instance_ActivateAll(int32_t space);
bool Collision_InSpace(const CInstance* instance, int32_t space);

} // namespace

// Activation_RegionTest is passed as a plain function pointer and cannot carry a region with it,
// so it reads this one. It must be set before the walk starts.
ActivationRegion g_ActivationRegion{};

namespace {

constexpr uint32_t kGoneOrPending = INSTANCE_DESTROYED | INSTANCE_DESTROY_PENDING;
constexpr uint32_t kStateMask = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_PENDING;

CInstance* AsInstance(ZZObjectBase* object)
{
    return object && object->m_kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(object) : nullptr;
}

// Accepts null, so the result of AsInstance can be passed straight in. A deactivated instance
// still counts as present.
bool Present(const CInstance* instance)
{
    return instance && !(instance->m_Instflags & kGoneOrPending);
}

// True only when the deactivated bit stands alone among the three: flags 0x80002 masked with
// 0x100003 give 2 and pass, while 0x100002 also awaits destruction and fails. The instance must
// not be null.
bool DeactivatedAndPresent(const CInstance* instance)
{
    return (instance->m_Instflags & kStateMask) == INSTANCE_DEACTIVATED;
}

// While this is true, an instance's flag may disagree with the list that holds it, so a walk of
// one list alone could miss some.
bool ChangesPending()
{
    return !ActivationChangeSet_Items().empty();
}

template <typename Visit>
void ForEachInList(const CInstanceList& list, Visit visit)
{
    for (CInstance* instance = list.m_pFirst; instance;) {
        // Read before the visit, so the visit may unlink the current instance, but it must not
        // remove the next one.
        CInstance* next = instance->m_pNext;
        visit(instance);
        instance = next;
    }
}

// Outside the region by the instance's box; touching edges count as inside.
bool BoxOutside(CInstance* instance, const ActivationRegion& r)
{
    // The box has to be brought up to date before i_bbox is read, or the test would use an old
    // position. Its order is left, top, right, bottom.
    instance->EnsureBoundingBox();
    const float* box = instance->i_bbox;
    return r.x1 > box[2] || box[0] > r.x2 || r.y1 > box[3] || box[1] > r.y2;
}

// The comparison serves both senses of the region. With inside true, an instance whose box is not
// outside gives false != true and is deactivated; with inside false, those outside are.
void DeactivateInRegion(CInstance* instance, const ActivationRegion& region, int32_t space)
{
    if (instance->IsAlive() && Collision_InSpace(instance, space) && BoxOutside(instance, region) != region.inside)
        instance->Deactivate();
}

// The trailing space argument, else the caller's space.
int32_t SpaceArgument(ZZObjectBase* self, int argc, RValue* args, int at)
{
    // The index is the number of ordinary arguments: instance_deactivate_region has six, so a
    // seventh, at index 6, is taken as the space.
    return argc > at ? ZZGI32(args, at) : Collision_SpaceOf(self);
}

ActivationRegion RegionArguments(RValue* args, bool inside)
{
    // Width and height become far edges: left 10 and width 20 give x1 = 10 and x2 = 30, and a box
    // that starts at 30 still counts as inside.
    float left = ZZGF(args, 0);
    float top = ZZGF(args, 1);
    return ActivationRegion{inside, left, top, left + ZZGF(args, 2), top + ZZGF(args, 3)};
}

void F_DeactivateAll(RValue&, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    Instance_DeactivateAll(self, ZZGB(args, 0), SpaceArgument(self, argc, args, 1));
}

void F_DeactivateObject(RValue&, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    Instance_DeactivateObject(self, other, ZZGI32(args, 0), SpaceArgument(self, argc, args, 1));
}

void F_DeactivateRegion(RValue&, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    Instance_DeactivateRegion(self, RegionArguments(args, ZZGB(args, 4)), ZZGB(args, 5),
                              SpaceArgument(self, argc, args, 6));
}

void F_ActivateAll(RValue&, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    Instance_ActivateAll(SpaceArgument(self, argc, args, 0));
}

void F_ActivateObject(RValue&, ZZObjectBase* self, ZZObjectBase* other, int argc, RValue* args)
{
    Instance_ActivateTarget(self, other, ZZGI32(args, 0), SpaceArgument(self, argc, args, 1));
}

void F_ActivateRegion(RValue&, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    Instance_ActivateRegion(RegionArguments(args, ZZGB(args, 4)), SpaceArgument(self, argc, args, 5));
}

const BuiltinFunction kRows[] = {
    {"instance_deactivate_all", F_DeactivateAll, 1},
    {"instance_deactivate_object", F_DeactivateObject, 1},
    {"instance_deactivate_region", F_DeactivateRegion, 6},
    {"instance_activate_all", F_ActivateAll, 0},
    {"instance_activate_object", F_ActivateObject, 1},
    {"instance_activate_region", F_ActivateRegion, 5},
};

} // namespace

int32_t Collision_SpaceOf(const ZZObjectBase* object)
{
    if (!object || object->m_kind != OBJECT_KIND_INSTANCE)
        return 0;
    return static_cast<const CInstance*>(object)->CollisionSpace();
}

namespace {

// An instance off the UI layers is in space 0, so it matches a caller in space 0 or a space of
// COLLISION_SPACE_ALL.
bool Collision_InSpace(const CInstance* instance, int32_t space)
{
    return space == COLLISION_SPACE_ALL || Collision_SpaceOf(instance) == space;
}

// The alive instances of the room's active list in the space, in list order; then, while the activation set holds
// anything, the alive ones of the deactivated list (reactivated during this step).
std::vector<CInstance*> Activation_GetActiveList(int32_t space)
{
    std::vector<CInstance*> list;
    CRoomInstances* room = Instance_CurrentRoom();
    // With no current room the list is empty, and the callers' loops do nothing.
    if (!room)
        return list;
    auto take = [&list, space](CInstance* instance) {
        if (instance->IsAlive() && Collision_InSpace(instance, space))
            list.push_back(instance);
    };
    ForEachInList(room->m_Active, take);
    // An instance switched back on stays in the deactivated list until the deferred changes, so
    // without this walk it would be passed over.
    if (ChangesPending())
        ForEachInList(room->m_Deactive, take);
    return list;
}

// The instances deactivated and alive (flags 0x100003 giving exactly 2) in the space: those of the active list
// (deactivated during this step, only while the activation set holds anything), then those of the deactivated list.
// The step, when given, is called for each before it is appended.
using ActivationStep = void (*)(CInstance* instance);
std::vector<CInstance*> Activation_GetDeactivatedList(int32_t space, ActivationStep step = nullptr)
{
    std::vector<CInstance*> list;
    CRoomInstances* room = Instance_CurrentRoom();
    if (!room)
        return list;
    auto take = [&list, space, step](CInstance* instance) {
        if (!DeactivatedAndPresent(instance) || !Collision_InSpace(instance, space))
            return;
        // The instance was deactivated when it was taken, but the step may have activated it, so
        // the returned list can hold active instances too.
        if (step)
            step(instance);
        list.push_back(instance);
    };
    if (ChangesPending())
        ForEachInList(room->m_Active, take);
    ForEachInList(room->m_Deactive, take);
    return list;
}

// instance_activate_region's step: outside the region (by the box with a sprite or mask, else by the position)
// differing from `inside` activates the instance.
void Activation_RegionTest(CInstance* instance)
{
    const ActivationRegion& r = g_ActivationRegion;
    // Without a sprite or mask the position is tested as a single point, with the same rule that
    // an edge counts as inside.
    bool outside = instance->HasShape()
                       ? BoxOutside(instance, r)
                       : instance->i_x > r.x2 || r.y1 > instance->i_y || instance->i_x < r.x1 || instance->i_y > r.y2;
    if (outside != r.inside && DeactivatedAndPresent(instance))
        instance->Activate();
}

// Works on a copy of the list, so each instance's state is read again when its turn comes.
void Instance_DeactivateAll(ZZObjectBase* self, bool notMe, int32_t space)
{
    for (CInstance* instance : Activation_GetActiveList(space)) {
        if (instance->IsAlive())
            instance->Deactivate();
    }
    // The caller goes off with the rest and is switched on again, which also wakes a caller that
    // was already deactivated before the call.
    CInstance* caller = AsInstance(self);
    if (notMe && Present(caller))
        caller->Activate();
}

// The space test applies to whatever the target names, unlike Instance_ActivateTarget, which
// ignores the space for self, other and a single id.
void Instance_DeactivateObject(ZZObjectBase* self, ZZObjectBase* other, int32_t target, int32_t space)
{
    InstanceIterator iterator;
    for (iterator.Init(target, self, other); ZZObjectBase* object = iterator.Current(); iterator.Next()) {
        CInstance* instance = AsInstance(object);
        if (instance && instance->IsAlive() && Collision_InSpace(instance, space))
            instance->Deactivate();
    }
}

// The six built-ins' work.
void Instance_DeactivateRegion(ZZObjectBase* self, const ActivationRegion& region, bool notMe, int32_t space)
{
    g_ActivationRegion = region;
    CRoomInstances* room = Instance_CurrentRoom();
    if (room) {
        ForEachInList(room->m_Active, [&region, space](CInstance* i) { DeactivateInRegion(i, region, space); });
        // Instances reactivated earlier in the step still stand in this list and would otherwise
        // escape the region.
        if (ChangesPending())
            ForEachInList(room->m_Deactive, [&region, space](CInstance* i) { DeactivateInRegion(i, region, space); });
    }
    // The region may have left the caller alone, so it is activated only when it carries the
    // deactivated flag.
    CInstance* caller = AsInstance(self);
    if (notMe && Present(caller) && (caller->m_Instflags & INSTANCE_DEACTIVATED))
        caller->Activate();
}

void Instance_ActivateAll(int32_t space)
{
    for (CInstance* instance : Activation_GetDeactivatedList(space)) {
        if (!DeactivatedAndPresent(instance))
            continue;
        // The set entry makes Activation_GetActiveList look through the deactivated list. Clearing
        // the flag without it would leave the instance unseen by that walk, for it is not in the
        // active list yet.
        ActivationChangeSet_Add(instance);
        instance->SetDeactivated(false);
    }
}

// -1 self, -2 other, an instance id: that one (any space); -3 every deactivated instance of the space; an object
// index: those of it or its descendants.
void Instance_ActivateTarget(ZZObjectBase* self, ZZObjectBase* other, int32_t target, int32_t space)
{
    if (target == -1 || target == -2) {
        CInstance* instance = AsInstance(target == -1 ? self : other);
        if (Present(instance))
            instance->Activate();
        return;
    }
    // Ids begin at INSTANCE_FIRST_ID, so a smaller target that reaches the loop below is -3 or an
    // object index.
    if (target >= INSTANCE_FIRST_ID) {
        CInstance* instance = Instance_FindById(target);
        if (instance && DeactivatedAndPresent(instance))
            instance->Activate();
        return;
    }
    for (CInstance* instance : Activation_GetDeactivatedList(space)) {
        bool matches = target == -3 || Object_IsOrDescendsFrom(instance->m_pObject, target);
        if (matches && DeactivatedAndPresent(instance))
            instance->Activate();
    }
}

void Instance_ActivateRegion(const ActivationRegion& region, int32_t space)
{
    g_ActivationRegion = region;
    // The returned list is not needed: the step does the activating during the walk, using the
    // region stored just before.
    Activation_GetDeactivatedList(space, Activation_RegionTest);
}

} // namespace

const BuiltinFunction* Activation_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
