// Collision queries: which instances lie at a point, in a rectangle or ellipse, or on a line; the tree-search steps
// the place tests share; the move of a query's results into a script's list; and the box distances.
//
// Two roads lead to the instances of a target (-3 all, an object index for it and its descendants, an instance id):
//   - the scans (point, ellipse) walk the target's instances - the room's active list, the object's list of its and
//     its descendants' instances, or the one instance - in every collision space;
//   - the line and rectangle queries search the spatial tree of one collision space (Collision_Trees.h), or scan the
//     target's instances of that space when Collision_PrepareTarget says a scan is cheaper.
// Either way an instance counts only while alive (not destroyed, deactivated or awaiting deferred destruction), and
// never as itself when not-me is set. Without a list the first instance that counts ends the search and is the
// answer; with a list each one is appended (as a pointer value, see Collision_MoveToList) and the answer is null.
// Nothing is found without a current room. Main thread only.
#pragma once

#include <cstdint>

class CDS_List;
class CInstance;
class ZZObjectBase;
struct RValue;

// The context of a tree search, handed to the hit steps below through RTree::Query's context pointer.
struct CollisionQuery {
    CInstance* caller = nullptr;    // the instance asking; null when self is no instance
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0; // the shape (the rectangle, or the line's end points)
    bool precise = false;
    bool notMe = false;             // the caller never counts
    int32_t target = -3;            // -3 all, an object index (with descendants), an instance id
    CDS_List* list = nullptr;       // null: the first hit ends the search
    CInstance* found = nullptr;     // the first hit, when there is no list
    bool nothingMet = true;         // the empty and free steps: cleared by the first collision
};

// A search step (RTree::Callback): given each instance the search meets, true to go on, false to end it.
using CollisionStep = bool (*)(CInstance* instance, void* query);
constexpr int32_t COLLISION_ANY_SPACE = -1;

// The scan road: the target's instances (-3 the room's active list, an instance id that instance, an object index
// its list of its and its descendants' instances), those of the space (or of any), handed to the step in order until
// it ends the walk. Nothing without a current room.
void Collision_ScanTarget(int32_t target, int32_t space, CollisionStep step, CollisionQuery* query);

// --- the cores: the first instance that counts, or null (always null with a list)
CInstance* Collision_PointScan(ZZObjectBase* self, float x, float y, int32_t target, bool precise, bool notMe,
                               CDS_List* list);
// The ellipse inscribed in the rectangle.
CInstance* Collision_EllipseScan(ZZObjectBase* self, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notMe, CDS_List* list);
// Instances of the collision space only; the tree is searched with the rectangle's corners in any order.
CInstance* Collision_RectangleQuery(ZZObjectBase* self, float x1, float y1, float x2, float y2, int32_t space,
                                    int32_t target, bool precise, bool notMe, CDS_List* list);
CInstance* Collision_LineQuery(ZZObjectBase* self, float x1, float y1, float x2, float y2, int32_t space,
                               int32_t target, bool precise, bool notMe, CDS_List* list);

// --- the tree-search steps (RTree::Callback, the context a CollisionQuery): true goes on, false ends the search.
// Every step passes over instances that are not alive or no instances. The target filter: -3 takes all, an instance
// id that instance, an object index instances of that object or one of its descendants.
// The shape steps: after the target filter and not-me, the instance's shape test (CInstance::CollisionPoint at
// (x1, y1), CollisionEllipse, CollisionRectangle or CollisionLine with the context's coordinates and precision); a hit
// is recorded: the search ends with `found` set, or with a list the instance is appended and the search goes on.
bool Collision_PointHit(CInstance* instance, void* query);
// The place tests: `caller` is the instance already standing at the tested position with its box computed there.
// PlaceHit passes over the caller, applies the target filter and records instances that collide with the caller
// (CInstance::CollidesWith, the boxes taken as they stand), as above.
bool Collision_PlaceHit(CInstance* instance, void* query);
// Passes over the caller (by id) and applies the target filter; the first instance that collides with the caller
// clears `nothingMet` and ends the search.
bool Collision_EmptyHit(CInstance* instance, void* query);
// Passes over the caller (by id) and takes only solid instances (flag 0x20), whatever the target; the first that
// collides with the caller clears `nothingMet` and ends the search.
bool Collision_FreeHit(CInstance* instance, void* query);

// The entries of a query's own list appended to a script's list: an instance pointer becomes the instance's
// reference, a reference stays as it is. Ordered: nearest first by the squared distance of the instance's position
// (a tilemap's own position, or 0 when it is gone) from (px, py); entries at the same distance keep their order.
void Collision_MoveToList(CDS_List* results, CDS_List* list, float px, float py, bool ordered);
// The 64-bit payload of the reference to an instance (type 0x4000001, the id).
int64_t Collision_InstanceRef(int32_t id);
// A reference value's type (its payload's high half); a tilemap's reference holds the element id in its low half.
constexpr int32_t COLLISION_REF_TILEMAP = 0x100000C;
int32_t Collision_RefType(const RValue& value);
bool Collision_IsTilemapRef(const RValue& value);

// --- distances between bounding boxes (the box recomputed first when it is out of date)
// From the instance's box to the point: 0 inside it.
double Collision_DistanceToPoint(CInstance* instance, double x, double y);
// The smallest distance from the instance's box to the box of an alive instance the target designates (as the
// instance iterator reads it: -1 self, -2 other, -3 all, an object, an id), the instance itself left out; 1000000
// when none is nearer.
double Collision_DistanceToObject(CInstance* instance, ZZObjectBase* other, int32_t target);
constexpr double COLLISION_NO_DISTANCE = 1000000;
