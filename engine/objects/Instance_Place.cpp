/*
 * Tests an instance against others as if it stood at another position, and finds the instances at
 * a point. A target test first asks Collision_PrepareTarget for a road: a negative one means there
 * is nothing to test, 2 scans the target's instances, and the rest search the tree of the
 * instance's space. An InstancePlacement holds the instance at the tried position while a step
 * function fills the CollisionQuery, and its destructor puts the instance back on every return.
 * PlaceTargets sits on top, sending tilemaps to a hook and other targets to InstancePlace.
 */
#include "objects/Instance_Place.h"

#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "objects/CInstance.h"
#include "objects/Collision_Hooks.h"
#include "objects/Collision_Queries.h"
#include "objects/Collision_Trees.h"
#include "objects/Instance_Activation.h"
#include "objects/Instance_Hooks.h"
#include "objects/Instance_Lists.h"
#include "objects/RTree.h"
#include "script/Builtin_Args.h"

#include <algorithm>
#include <cstring>

namespace {

bool TilemapPlace(CInstance* instance, float x, float y, const RValue& tilemap)
{
    const auto test = Collision_TilemapHooks().instance;
    // Without an installed hook a tilemap counts as not met.
    return test && test(instance, x, y, tilemap.v32, nullptr, true);
}

int64_t RefOf(const CInstance* found)
{
    return found ? Collision_InstanceRef(found->m_id) : -1;
}

// The scan road's steps: the other instance's box made current (it is not refreshed from the queue), then the place
// or the empty step.
template <CollisionStep Step>
bool ScanHit(CInstance* other, void* query)
{
    // The scan road skips Collision_RefreshQueued, so an out-of-date box has to be recomputed here
    // or the step would test the old one.
    if (other->m_kind == OBJECT_KIND_INSTANCE && (other->m_Instflags & INSTANCE_BBOX_DIRTY))
        other->ComputeBoundingBox(true);
    return Step(other, query);
}

// The tree of the instance's space searched over its box (placed at the tested position) with the step.
void QueryOwnBox(CInstance* instance, CollisionStep step, CollisionQuery* query)
{
    const float* b = instance->i_bbox;
    // The corners may come in either order: an x pair of 10 and 4 gives min 4 and max 10.
    const float min[2] = {std::min(b[0], b[2]), std::min(b[1], b[3])};
    const float max[2] = {std::max(b[0], b[2]), std::max(b[1], b[3])};
    Collision_TreeForSpace(Collision_SpaceOf(instance))->Query(min, max, step, query);
}

} // namespace

InstancePlacement::InstancePlacement(CInstance* instance, float x, float y)
    : m_instance(instance), m_x(instance->i_x), m_y(instance->i_y),
      m_dirty(instance->m_Instflags & INSTANCE_BBOX_DIRTY)
{
    // The box and, in the initialiser list, the position and mark are saved before SetPosition,
    // since the move can change them.
    std::memcpy(m_box, instance->i_bbox, sizeof m_box);
    instance->SetPosition(x, y);
    if (instance->m_Instflags & INSTANCE_BBOX_DIRTY)
        instance->ComputeBoundingBox(false);
}

void InstancePlacement::Restore()
{
    // After an explicit Restore the destructor must do nothing, or it would undo a later move of
    // the instance.
    if (m_restored)
        return;
    m_restored = true;
    // The position goes back first, because SetPosition may touch the box and its mark; the saved
    // values then overwrite both. Only the INSTANCE_BBOX_DIRTY bit is replaced, so other flags
    // keep their present state.
    m_instance->SetPosition(m_x, m_y);
    std::memcpy(m_instance->i_bbox, m_box, sizeof m_box);
    m_instance->m_Instflags = (m_instance->m_Instflags & ~uint32_t(INSTANCE_BBOX_DIRTY)) | m_dirty;
}

CInstance* Instance_AtPosition(float x, float y, int32_t space, int32_t target, CDS_List* list)
{
    CollisionQuery query;
    // The point is passed as a rectangle of zero size.
    query.x1 = query.x2 = x;
    query.y1 = query.y2 = y;
    query.precise = true;
    query.target = target;
    query.list = list;
    Collision_ScanTarget(target, space, Collision_PointHit, &query);
    return query.found;
}

CInstance* CInstance::InstancePlace(float x, float y, int32_t target, CDS_List* list)
{
    CObject* object = nullptr;
    const int32_t road = Instance_CurrentRoom() ? Collision_PrepareTarget(target, &object) : -1;
    if (road < 0)
        return nullptr;
    CollisionQuery query;
    query.caller = this;
    query.target = target;
    query.list = list;
    const int32_t space = Collision_SpaceOf(this);
    if (road == 2) {
        InstancePlacement placed(this, x, y);
        Collision_ScanTarget(target, space, ScanHit<Collision_PlaceHit>, &query);
        return query.found;
    }
    // The refresh comes before the placement, while the instance still has its real position; the
    // other way round, the tried box could end up in the tree.
    Collision_RefreshQueued();
    InstancePlacement placed(this, x, y);
    QueryOwnBox(this, Collision_PlaceHit, &query);
    return query.found;
}

bool CInstance::PlaceEmpty(float x, float y, int32_t target)
{
    CObject* object = nullptr;
    const int32_t road = Instance_CurrentRoom() ? Collision_PrepareTarget(target, &object) : -1;
    // With no room or no usable target there is nothing to meet, so the place is empty.
    if (road < 0)
        return true;
    CollisionQuery query;
    query.caller = this;
    query.target = target;
    if (road == 2) {
        InstancePlacement placed(this, x, y);
        Collision_ScanTarget(target, Collision_SpaceOf(this), ScanHit<Collision_EmptyHit>, &query);
        return query.nothingMet;
    }
    Collision_RefreshQueued();
    InstancePlacement placed(this, x, y);
    QueryOwnBox(this, Collision_EmptyHit, &query);
    return query.nothingMet;
}

bool CInstance::PlaceFree(float x, float y)
{
    CRoomInstances* room = Instance_CurrentRoom();
    if (!room)
        return true;
    // During rollback the active list is walked instead of the tree; the flag and space checks
    // come before CollidesWith, and the first solid hit ends the walk.
    if (Instance_RollbackActive()) {
        InstancePlacement placed(this, x, y);
        const int32_t space = Collision_SpaceOf(this);
        for (CInstance* other = room->m_Active.m_pFirst; other; other = other->m_pNext) {
            if (other != this && (other->m_Instflags & INSTANCE_SOLID) && Collision_SpaceOf(other) == space &&
                CollidesWith(other, true))
                return false;
        }
        return true;
    }
    Collision_RefreshQueued();
    CollisionQuery query;
    query.caller = this;
    InstancePlacement placed(this, x, y);
    QueryOwnBox(this, Collision_FreeHit, &query);
    return query.nothingMet;
}

bool CInstance::PlaceMeeting(int32_t target, float x, float y)
{
    return InstancePlace(x, y, target, nullptr) != nullptr;
}

// Gives the reference of what was hit, or -1. In an array the order of elements decides: if both
// the first and second would hit, the first is returned. A null array gives -1.
int64_t CInstance::PlaceTargets(float x, float y, RValue* target)
{
    if (target->Kind() == VALUE_ARRAY) {
        const RefArray* array = target->arr;
        for (int32_t i = 0; array && i < array->length; ++i) {
            RValue* element = &array->items[i];
            // Tilemaps are sorted out first, since InstancePlace takes its target as an instance
            // or object number.
            if (Collision_IsTilemapRef(*element)) {
                if (TilemapPlace(this, x, y, *element))
                    return element->v64;
                continue;
            }
            if (CInstance* found = InstancePlace(x, y, ZZGI32(element, 0), nullptr))
                return RefOf(found);
        }
        return -1;
    }
    if (target->Kind() == VALUE_REF) {
        const int32_t type = Collision_RefType(*target);
        if (type == COLLISION_REF_TILEMAP)
            return TilemapPlace(this, x, y, *target) ? target->v64 : -1;
        // Only references are checked by type; a plain number goes straight on to InstancePlace.
        if (type != REFTYPE_ASSET && type != REFTYPE_INSTANCE) {
            Runtime_Error("Collision test being called with handle that isn't a tilemap, instance or object %d\n", type);
            return -1;
        }
    }
    return RefOf(InstancePlace(x, y, ZZGI32(target, 0), nullptr));
}
