/*
 * Finds the instances that meet a point, ellipse, rectangle or line, and measures distances
 * between boxes. A query packs its arguments into a CollisionQuery, and a walk or a tree search
 * hands that context to a step with each candidate. The step filters, tests and says whether to go
 * on, and the answer is read back from the context. Point and ellipse queries walk the target's
 * instances, while rectangle and line queries first let Collision_PrepareTarget choose between
 * walk and tree. Gathered lists hold bare instance pointers until Collision_MoveToList turns them
 * into references.
 */
#include "objects/Collision_Queries.h"

#include "core/RValue.h"
#include "data/CDS_List.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Collision_Hooks.h"
#include "objects/Collision_Trees.h"
#include "objects/Instance_Activation.h"
#include "objects/Instance_Iterator.h"
#include "objects/Instance_Lists.h"
#include "objects/RTree.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Declared ahead because the queries pass these steps by address before their bodies appear.
bool Collision_RectangleHit(CInstance* instance, void* query);
bool Collision_LineHit(CInstance* instance, void* query);
bool Collision_EllipseHit(CInstance* instance, void* query);

// Null and objects of other kinds both give null, so the cast is made only once the kind is known.
CInstance* AsInstance(ZZObjectBase* object)
{
    return object && object->m_kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(object) : nullptr;
}

// Not alive, or no instance: no query step looks at it.
bool Skipped(const CInstance* instance)
{
    return instance->m_kind != OBJECT_KIND_INSTANCE || (instance->m_Instflags & INSTANCE_NOT_ALIVE);
}

// A tree search also meets instances of other objects, so the steps filter here. A target that is
// neither -3 nor at least INSTANCE_FIRST_ID is taken as an object index.
bool MatchesTarget(const CInstance* instance, int32_t target)
{
    if (target == -3)
        return true;
    if (target >= INSTANCE_FIRST_ID)
        return instance->m_id == target;
    return Object_IsOrDescendsFrom(instance->m_pObject, target);
}

// VALUE_PTR is the mark by which DistanceOf and AppendResult later tell an instance from a tilemap
// reference.
void AppendPointer(CDS_List* list, CInstance* instance)
{
    RValue value;
    RValue_InitUnset(&value);
    value.ptr = instance;
    value.kind = VALUE_PTR;
    list->Add(&value);
}

// A hit: appended and the search goes on, or kept as the answer and the search ends.
bool Record(CollisionQuery* query, CInstance* instance)
{
    if (query->list) {
        AppendPointer(query->list, instance);
        return true;
    }
    query->found = instance;
    return false;
}

// The target's road before a line or rectangle search: false when it is settled without the tree (nothing can match,
// or the target's instances of the space were scanned with the step); true when the tree of the space is to be
// searched, its queued boxes brought up to date first.
bool TreeRoad(int32_t target, int32_t space, CollisionStep step, CollisionQuery* query)
{
    if (!Instance_CurrentRoom())
        return false;
    CObject* object = nullptr;
    // 1 means search the tree, 2 walk the target, -1 nothing to find. An object with 3 instances,
    // descendants included, gives 2 while a room tree's root stands at level 4, since 3 < 4; an
    // instance id also gives 2.
    const int32_t road = Collision_PrepareTarget(target, &object);
    if (road == 2)
        Collision_ScanTarget(target, space, step, query);
    if (road != 1)
        return false;
    // An instance that has moved may still be filed under its old box, and a search made before
    // this could miss it.
    Collision_RefreshQueued();
    return true;
}

// The coordinates are stored in the order given, and `found` starts null, which is the answer when
// nothing is hit.
CollisionQuery QueryOf(ZZObjectBase* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                       bool notMe, CDS_List* list)
{
    CollisionQuery query;
    query.caller = AsInstance(self);
    query.x1 = x1;
    query.y1 = y1;
    query.x2 = x2;
    query.y2 = y2;
    query.precise = precise;
    query.notMe = notMe;
    query.target = target;
    query.list = list;
    return query;
}

// The empty and free steps pass over the caller by its id.
bool CallerById(const CInstance* instance, const CollisionQuery* query)
{
    return query->caller && instance->m_id == query->caller->m_id;
}

double Squared(double x)
{
    return x * x;
}

// The gap between two intervals: 0 when they overlap or touch.
double Gap(float lowA, float highA, float lowB, float highB)
{
    // The result is signed, and the caller's squaring removes the sign. For A from 0 to 10, B from
    // 15 to 20 gives 5 and B from -8 to -3 gives -3.
    if (lowA > highB)
        return double(highB) - double(lowA);
    if (lowB > highA)
        return double(lowB) - double(highA);
    return 0;
}

void EnsureBox(CInstance* instance)
{
    // The flag keeps a current box from being computed again. Passing false instead is what
    // Collision_Trees.cpp does to refresh a box without moving its tree entry.
    if (instance->m_Instflags & INSTANCE_BBOX_DIRTY)
        instance->ComputeBoundingBox(true);
}

// `entry` points into the results list, which must stay unchanged until the sorted entries have
// been appended.
struct Ordered {
    double distance;
    const RValue* entry;
};

// The squared distance an entry is ordered by: a gone tilemap's is 0.
double DistanceOf(const RValue& entry, float px, float py)
{
    float x = 0, y = 0;
    if (entry.Kind() == VALUE_PTR) {
        const auto* instance = static_cast<const CInstance*>(entry.ptr);
        x = instance->i_x;
        y = instance->i_y;
    } else {
        // Anything that is not a pointer is read as a tilemap reference, its low half being the
        // element id. An unset hook counts like a gone tilemap, and 0 sorts such an entry to the
        // front.
        const auto position = Collision_TilemapHooks().position;
        if (!position || !position(entry.v32, &x, &y))
            return 0;
    }
    // Squares sort as the distances would, so no root is taken: 3 across and 4 down gives 25,
    // ahead of 6 across with 36.
    return Squared(double(x) - double(px)) + Squared(double(y) - double(py));
}

void AppendResult(CDS_List* list, const RValue& entry)
{
    if (entry.Kind() != VALUE_PTR) {
        list->Add(&entry);
        return;
    }
    // The list receives the instance's id in place of its address, so the script's entry does not
    // depend on the pointer.
    RValue reference;
    RValue_InitUnset(&reference);
    reference.v64 = Collision_InstanceRef(static_cast<const CInstance*>(entry.ptr)->m_id);
    reference.kind = VALUE_REF;
    list->Add(&reference);
}

// The shape steps: the target filter and not-me, then the shape test; a hit is recorded.
template <typename Test>
bool ShapeStep(CInstance* instance, void* context, Test test)
{
    auto* query = static_cast<CollisionQuery*>(context);
    // The cheap filters come before the shape test. A null caller equals no instance, so not-me
    // then leaves nobody out.
    if (Skipped(instance) || !MatchesTarget(instance, query->target) || (query->notMe && instance == query->caller))
        return true;
    // A miss goes on; a hit returns Record's answer, which ends the search only when there is no
    // list.
    return !test(instance, *query) || Record(query, instance);
}

} // namespace

// --- the cores

void Collision_ScanTarget(int32_t target, int32_t space, CollisionStep step, CollisionQuery* query)
{
    CRoomInstances* room = Instance_CurrentRoom();
    if (!room)
        return;
    // An instance of another space is passed over without reaching the step, and the walk goes on.
    auto goesOn = [&](CInstance* instance) {
        return (space != COLLISION_ANY_SPACE && Collision_SpaceOf(instance) != space) || step(instance, query);
    };
    if (target == -3) {
        // The next link is read after the step returns, so a step must not unlink or free the
        // instance it was given.
        for (CInstance* instance = room->m_Active.m_pFirst; instance && goesOn(instance); instance = instance->m_pNext) {
        }
        return;
    }
    if (target >= INSTANCE_FIRST_ID) {
        if (CInstance* instance = Instance_FindById(target))
            goesOn(instance);
        return;
    }
    // Negative targets other than -3 find no object here, so -1 and -2 walk nothing.
    CObject* object = target >= 0 ? Object_FindByIndex(target) : nullptr;
    for (CObjectInstanceNode* node = object ? object->m_descendantInstances.m_pHead : nullptr;
         node && goesOn(node->m_pInstance); node = node->m_pNext) {
    }
}

CInstance* Collision_PointScan(ZZObjectBase* self, float x, float y, int32_t target, bool precise, bool notMe,
                               CDS_List* list)
{
    // The point fills both corners, though Collision_PointHit reads only the first.
    CollisionQuery query = QueryOf(self, x, y, x, y, target, precise, notMe, list);
    Collision_ScanTarget(target, COLLISION_ANY_SPACE, Collision_PointHit, &query);
    return query.found;
}

CInstance* Collision_EllipseScan(ZZObjectBase* self, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notMe, CDS_List* list)
{
    CollisionQuery query = QueryOf(self, x1, y1, x2, y2, target, precise, notMe, list);
    Collision_ScanTarget(target, COLLISION_ANY_SPACE, Collision_EllipseHit, &query);
    return query.found;
}

CInstance* Collision_RectangleQuery(ZZObjectBase* self, float x1, float y1, float x2, float y2, int32_t space,
                                    int32_t target, bool precise, bool notMe, CDS_List* list)
{
    CollisionQuery query = QueryOf(self, x1, y1, x2, y2, target, precise, notMe, list);
    // On false the answer is already settled: a walk has filled `found` or the list, or there was
    // nothing to look at.
    if (!TreeRoad(target, space, Collision_RectangleHit, &query))
        return query.found;
    // Only the tree needs sorted corners: (10, 0) and (4, 6) become min (4, 0) and max (10, 6).
    // The step still gets the corners as passed.
    const float min[2] = {std::min(x1, x2), std::min(y1, y2)};
    const float max[2] = {std::max(x1, x2), std::max(y1, y2)};
    Collision_TreeForSpace(space)->Query(min, max, Collision_RectangleHit, &query);
    return query.found;
}

// Ends (8, 2) and (3, 12) reach the tree as start (3, 12) with extent (5, -10), while the step
// tests the ends as given.
CInstance* Collision_LineQuery(ZZObjectBase* self, float x1, float y1, float x2, float y2, int32_t space,
                               int32_t target, bool precise, bool notMe, CDS_List* list)
{
    CollisionQuery query = QueryOf(self, x1, y1, x2, y2, target, precise, notMe, list);
    if (!TreeRoad(target, space, Collision_LineHit, &query))
        return query.found;
    // From the end of smaller x, so that the line's x extent is not negative.
    const RTreeLine line = x1 <= x2 ? RTreeLine{x1, y1, x2 - x1, y2 - y1} : RTreeLine{x2, y2, x1 - x2, y1 - y2};
    RTree* tree = Collision_TreeForSpace(space);
    // UpdateTreeEntry leaves entries alone in a busy tree, so a box recomputed during a shape test
    // cannot rearrange the nodes being walked.
    RTreeBusy busy(tree);
    int32_t met = 0;
    tree->QueryLine(tree->Root(), line, &met, Collision_LineHit, &query);
    return query.found;
}

// --- the steps

bool Collision_PointHit(CInstance* instance, void* context)
{
    return ShapeStep(instance, context, [](CInstance* i, const CollisionQuery& q) {
        return i->CollisionPoint(q.x1, q.y1, q.precise);
    });
}

namespace {

bool Collision_EllipseHit(CInstance* instance, void* context)
{
    return ShapeStep(instance, context, [](CInstance* i, const CollisionQuery& q) {
        return i->CollisionEllipse(q.x1, q.y1, q.x2, q.y2, q.precise);
    });
}

bool Collision_RectangleHit(CInstance* instance, void* context)
{
    return ShapeStep(instance, context, [](CInstance* i, const CollisionQuery& q) {
        return i->CollisionRectangle(q.x1, q.y1, q.x2, q.y2, q.precise);
    });
}

bool Collision_LineHit(CInstance* instance, void* context)
{
    return ShapeStep(instance, context, [](CInstance* i, const CollisionQuery& q) {
        return i->CollisionLine(q.x1, q.y1, q.x2, q.y2, q.precise);
    });
}

} // namespace

// The caller goes to CollidesWith as it stands in the context, so whoever starts the search must
// have set it. Here it is passed over by pointer, not by id.
bool Collision_PlaceHit(CInstance* instance, void* context)
{
    auto* query = static_cast<CollisionQuery*>(context);
    if (instance == query->caller || Skipped(instance) || !MatchesTarget(instance, query->target))
        return true;
    if (!instance->CollidesWith(query->caller, false))
        return true;
    return Record(query, instance);
}

bool Collision_EmptyHit(CInstance* instance, void* context)
{
    auto* query = static_cast<CollisionQuery*>(context);
    if (Skipped(instance) || CallerById(instance, query) || !MatchesTarget(instance, query->target))
        return true;
    if (!instance->CollidesWith(query->caller, false))
        return true;
    // One collision settles the question, so `found` and the list stay untouched; the result is
    // read from `nothingMet`.
    query->nothingMet = false;
    return false;
}

bool Collision_FreeHit(CInstance* instance, void* context)
{
    auto* query = static_cast<CollisionQuery*>(context);
    // The solid flag takes the place of the target filter and is tested before the costlier
    // collision test.
    if (Skipped(instance) || CallerById(instance, query) || !(instance->m_Instflags & INSTANCE_SOLID))
        return true;
    if (!instance->CollidesWith(query->caller, false))
        return true;
    query->nothingMet = false;
    return false;
}

// --- results

void Collision_MoveToList(CDS_List* results, CDS_List* list, float px, float py, bool ordered)
{
    // Null for an empty list, and for one whose numbers cannot become values: no entry can be read then.
    if (!results->GetValue(0))
        return;
    const int32_t count = results->Size();
    if (!ordered) {
        for (int32_t i = 0; i < count; ++i)
            AppendResult(list, *results->GetValue(i));
        return;
    }
    std::vector<Ordered> entries;
    entries.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const RValue* entry = results->GetValue(i);
        entries.push_back(Ordered{DistanceOf(*entry, px, py), entry});
    }
    // A plain sort could swap entries at equal distance, for instance several gone tilemaps at 0.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Ordered& a, const Ordered& b) { return a.distance < b.distance; });
    for (const Ordered& entry : entries)
        AppendResult(list, *entry.entry);
}

int64_t Collision_InstanceRef(int32_t id)
{
    // The id is made unsigned before widening; a negative id would otherwise spread its sign bits
    // over the type. Id 100001 (0x186A1) gives 0x04000001000186A1.
    return int64_t(uint64_t(uint32_t(REFTYPE_INSTANCE)) << 32 | uint32_t(id));
}

int32_t Collision_RefType(const RValue& value)
{
    return int32_t(uint64_t(value.v64) >> 32);
}

bool Collision_IsTilemapRef(const RValue& value)
{
    // The kind is checked first because the high half is a type only in a reference value.
    return value.Kind() == VALUE_REF && Collision_RefType(value) == COLLISION_REF_TILEMAP;
}

// --- distances

double Collision_DistanceToPoint(CInstance* instance, double x, double y)
{
    EnsureBox(instance);
    const float* b = instance->i_bbox;
    // For a box from 10 to 20 across, x = 4 gives -6, x = 15 gives 0 and x = 25 gives 5; squaring
    // drops the sign.
    const double dx = x < b[0] ? x - b[0] : (x > b[2] ? x - b[2] : 0);
    const double dy = y < b[1] ? y - b[1] : (y > b[3] ? y - b[3] : 0);
    return std::sqrt(dx * dx + dy * dy);
}

double Collision_DistanceToObject(CInstance* instance, ZZObjectBase* other, int32_t target)
{
    // The starting value is also a ceiling: an instance farther away than this does not replace
    // it.
    double nearest = COLLISION_NO_DISTANCE;
    InstanceIterator iterator;
    for (iterator.Init(target, instance, other); ZZObjectBase* object = iterator.Current(); iterator.Next()) {
        CInstance* found = AsInstance(object);
        // The instance itself has to be left out, since its gap to its own box is 0 and would hide
        // the others.
        if (!found || !found->IsAlive() || found == instance)
            continue;
        // Boxes are refreshed only once a candidate counts, so a target with none leaves the
        // instance's box as it was.
        EnsureBox(instance);
        EnsureBox(found);
        const float* a = instance->i_bbox;
        const float* b = found->i_bbox;
        const double dx = Gap(a[0], a[2], b[0], b[2]);
        const double dy = Gap(a[1], a[3], b[1], b[3]);
        // Overlapping or touching boxes give 0; gaps of 3 across and 4 down give 5.
        nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy));
    }
    return nearest;
}
