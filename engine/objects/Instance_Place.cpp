#include "objects/Instance_Place.h"

#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "objects/CInstance.h"
#include "objects/Collision_Hooks.h"
#include "objects/Collision_Queries.h"
#include "objects/Collision_Trees.h"
#include "objects/Instance_Activation.h"
#include "objects/Instance_Lists.h"
#include "objects/RTree.h"
#include "script/Builtin_Args.h"

#include <algorithm>
#include <cstring>

namespace {

bool TilemapPlace(CInstance* instance, float x, float y, const RValue& tilemap)
{
    const auto test = Collision_TilemapHooks().instance;
    return test && test(instance, x, y, tilemap.v32, nullptr, true);
}

int64_t RefOf(const CInstance* found)
{
    return found ? Collision_InstanceRef(found->m_id) : -1;
}

// The scan road's step: the other instance's box made current (it is not refreshed from the queue), then the place
// step.
bool PlaceScanHit(CInstance* other, void* query)
{
    if (other->m_kind == OBJECT_KIND_INSTANCE && (other->m_Instflags & INSTANCE_BBOX_DIRTY))
        other->ComputeBoundingBox(true);
    return Collision_PlaceHit(other, query);
}

} // namespace

InstancePlacement::InstancePlacement(CInstance* instance, float x, float y)
    : m_instance(instance), m_x(instance->i_x), m_y(instance->i_y),
      m_dirty(instance->m_Instflags & INSTANCE_BBOX_DIRTY)
{
    std::memcpy(m_box, instance->i_bbox, sizeof m_box);
    instance->SetPosition(x, y);
    if (instance->m_Instflags & INSTANCE_BBOX_DIRTY)
        instance->ComputeBoundingBox(false);
}

void InstancePlacement::Restore()
{
    if (m_restored)
        return;
    m_restored = true;
    m_instance->SetPosition(m_x, m_y);
    std::memcpy(m_instance->i_bbox, m_box, sizeof m_box);
    m_instance->m_Instflags = (m_instance->m_Instflags & ~uint32_t(INSTANCE_BBOX_DIRTY)) | m_dirty;
}

CInstance* Instance_AtPosition(float x, float y, int32_t space, int32_t target, CDS_List* list)
{
    CollisionQuery query;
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
        Collision_ScanTarget(target, space, PlaceScanHit, &query);
        return query.found;
    }
    Collision_RefreshQueued();
    InstancePlacement placed(this, x, y);
    const float* b = i_bbox;
    const float min[2] = {std::min(b[0], b[2]), std::min(b[1], b[3])};
    const float max[2] = {std::max(b[0], b[2]), std::max(b[1], b[3])};
    Collision_TreeForSpace(space)->Query(min, max, Collision_PlaceHit, &query);
    return query.found;
}

int64_t CInstance::PlaceTargets(float x, float y, RValue* target)
{
    if (target->Kind() == VALUE_ARRAY) {
        const RefArray* array = target->arr;
        for (int32_t i = 0; array && i < array->length; ++i) {
            RValue* element = &array->items[i];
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
        if (type != REFTYPE_ASSET && type != REFTYPE_INSTANCE) {
            Runtime_Error("Collision test being called with handle that isn't a tilemap, instance or object %d\n", type);
            return -1;
        }
    }
    return RefOf(InstancePlace(x, y, ZZGI32(target, 0), nullptr));
}
