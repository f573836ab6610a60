// Instances: one live game instance is a garbage-collected object of kind 1 under the shared "[[Instance]]"
// prototype. Its own variables live in its variable map; its built-in state (object, sprite and image, position and
// motion, alarms, bounding box, flags, layer, depth, path and timeline) lives in the fields below, which the built-in
// variables read and write through the setters.
//
// Invariants:
//   - Every setter compares first and does nothing for an unchanged value (a NaN compares as changed); a change of
//     the position, the scales, the angle, the mask or the sprite marks the bounding box out of date (0x8).
//   - Flag 0x4000 is set exactly when the instance draws without transform: scales 1, angle 0, blend 0xffffff and
//     alpha 1 (UpdateSimpleDrawFlag, called by every setter of those).
//   - m_pListedIn is the object whose instance lists hold the instance, null when none does (a deactivated
//     instance, one leaving the room); it differs from m_pObject only while an object change waits for the deferred
//     changes (Instance_Lists.h).
//   - The path and timeline block is made by the first setter that needs it; without it the getters give the
//     defaults the block would not (path_scale 1, timeline_position and timeline_speed -1).
// Sprites, skeletons, physics bodies and paths belong to subsystems above this one, reached through the hooks of
// Instance_Hooks.h. Main thread only; the collector's thread only deletes an instance nothing references.
#pragma once

#include "core/ZZObjectBase.h"
#include "objects/OrientedBox.h"
#include "objects/RTree.h"

#include <cstdint>

class CDS_List;
class CInstance;
class CObject;
class CPath;
struct PlannerTest;
class CPhysicsObject;
class IBuffer;
class CSkeletonInstance;
class CCode;

enum InstanceFlag : uint32_t {
    INSTANCE_DESTROYED = 0x1,            // removed at the end of the step
    INSTANCE_DEACTIVATED = 0x2,
    INSTANCE_CREATE_DONE = 0x4,          // set just before the Create event runs
    INSTANCE_BBOX_DIRTY = 0x8,
    INSTANCE_VISIBLE = 0x10,
    INSTANCE_SOLID = 0x20,
    INSTANCE_PERSISTENT = 0x40,
    INSTANCE_DESTROYING = 0x80,          // its Destroy event started: a second destroy leaves it alone
    INSTANCE_CARRIED_IN = 0x100,         // came in from the last room: no creation events in this one
    INSTANCE_PRECISE = 0x200,            // the box came from a precise sprite or a skeleton: the shape tests go finer
    INSTANCE_ON_LAYER = 0x400,
    INSTANCE_TIMELINE_RUNNING = 0x800,
    INSTANCE_TIMELINE_LOOP = 0x1000,
    INSTANCE_OUTSIDE_ROOM = 0x2000,      // the Outside Room event was raised and the instance has not come back in
    INSTANCE_SIMPLE_DRAW = 0x4000,       // scales 1, angle 0, blend 0xffffff, alpha 1
    INSTANCE_IN_COLLISION_TREE = 0x8000,
    INSTANCE_MADE_BY_SEQUENCE = 0x10000,
    INSTANCE_IN_SEQUENCE = 0x20000,
    INSTANCE_OBJECT_CHANGED = 0x40000,   // in the changed-object list
    INSTANCE_IN_DEACTIVATED_LIST = 0x80000, // in the room's deactivated list, out of its object's lists
    INSTANCE_DESTROY_PENDING = 0x100000, // a rollback session destroys it once its frame is confirmed
    INSTANCE_MANAGED = 0x200000,
    INSTANCE_DESTROY_PENDING_EVENTS = 0x400000, // the pending destruction runs the Destroy event
    INSTANCE_SEQUENCE_OWNED = 0x800000,
    INSTANCE_DRAWN_BY_SEQUENCE = 0x1000000,
    INSTANCE_UI_ROOM_SPACE = 0x2000000,  // collision space 1: on a UI layer in room space
    INSTANCE_UI_GUI_SPACE = 0x4000000,   // collision space 2: on a UI layer in GUI space
};

// Destroyed, deactivated or pending destroy: not alive.
constexpr uint32_t INSTANCE_NOT_ALIVE = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_PENDING;
// Destroyed or pending destroy: gone for look-ups by id.
constexpr uint32_t INSTANCE_GONE = INSTANCE_DESTROYED | INSTANCE_DESTROY_PENDING;

constexpr int32_t INSTANCE_ALARM_COUNT = 12;
constexpr int32_t INSTANCE_FIRST_ID = 100000;

// An instance's place on one of the collision queues (Collision_Trees.h): its index there, -1 when not queued.
struct CollisionQueueLink {
    int32_t index = -1;
};

// Path and timeline state, made on first use; a new block has every field 0 but the two indices (-1) and the
// timeline speed (1).
struct PathTimelineBlock {
    int32_t i_pathindex = -1;
    float i_pathposition = 0;
    float i_pathpositionprevious = 0;
    float i_pathspeed = 0;
    float i_pathscale = 0;
    float i_pathorientation = 0;
    int32_t i_pathend = 0;
    float i_pathxstart = 0;
    float i_pathystart = 0;
    int32_t i_timelineindex = -1;
    float i_timelineprevposition = 0;
    float i_timelineposition = 0;
    float i_timelinespeed = 1;
};

class CInstance : public ZZObjectBase {
public:
    // The defaults, then SetObject(objectIndex, joinLists), the position with its start and previous values, a
    // slot with the collector; the creation stamp is the event-pass counter (Event_Dispatch.h).
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool joinLists);
    // Leaves what it is still in (lists, the id table) and frees what it owns.
    ~CInstance() override;

    void Mark(uint32_t* markBits, int32_t capacity) override;
    void Free(bool keepMap) override;
    void FreeOnGCThread(bool keepMap, GCHandOver* handOver) override;
    // The collector found it dead: it leaves every list and the id table, frees its physics binding and skeleton
    // states, and its weak references lose it.
    void ClearWeakRefs() override;

    // --- object
    // Leaves the old object's lists and takes the object's defaults: mask, depth, solid, visible, persistent,
    // sprite, managed; joins its lists when asked. -1 is stored as 0; an index naming no object leaves the object
    // pointer null and nothing else changed.
    void SetObject(int32_t objectIndex, bool joinLists);
    // The physics binding made again for the current object (none unless it uses physics).
    void RebuildPhysicsBody();
    // The physics binding freed (its body and the joints on it), leaving none.
    void FreePhysicsBody();

    // --- the setters
    // The skeleton's bounds follow even an unchanged position.
    void SetPosition(float x, float y);
    // A NaN angle reports "Attempting to set image angle to NaN" and is stored.
    void SetImageAngle(float angle);
    void SetImageXScale(float scale);
    void SetImageYScale(float scale);
    void SetImageAlpha(float alpha);
    void SetImageBlend(uint32_t blend);
    void UpdateSimpleDrawFlag();
    void SetMaskIndex(int32_t index);
    // Direction modulo 360 (plus 360 when negative); direction and speed give the two components and the
    // components give direction and speed (ComputeHVSpeed, ComputeSpeedDirection).
    void SetDirection(float direction);
    void SetSpeed(float speed);
    void SetHSpeed(float hspeed);
    void SetVSpeed(float vspeed);
    // The skeleton state is dropped; image_index goes back to 0 when it is (truncated) at least the new sprite's frame
    // count (0 without a sprite), a sequence sprite's position to its frames track's first key.
    void SetSprite(int32_t index);
    void SetPathIndex(int32_t index);
    void SetPathSpeed(float speed);
    void SetPathScale(float scale);
    void SetPathOrientation(float orientation);
    void SetPathEndAction(int32_t action);
    void SetPathXStart(float x);
    void SetPathYStart(float y);
    // The two positions are clamped to 0..1.
    void SetPathPosition(float position);
    void SetPathPositionPrevious(float position);
    void SetTimelineIndex(int32_t index);
    void SetTimelinePrevPosition(float position);
    void SetTimelinePosition(float position);
    void SetTimelineSpeed(float speed);
    // path_start: a negative path only sets the index; a path that is missing or of length 0, or a negative scale,
    // leaves the index -1. Relative: the path's origin is the instance's position; absolute: the instance moves to
    // the path's point at its start position and the origin is the path's point at 0.
    void StartPath(int32_t path, float speed, float scale, float orientation, bool relative, int32_t endAction);
    PathTimelineBlock* EnsurePathBlock();

    // --- motion (Instance_Motion.cpp): 32-bit floats throughout; a converted value within 1e-4 of an integer
    // (ties to even) becomes that integer. Each conversion marks the box out of date and queues the tree update.
    // Direction and speed from hspeed and vspeed; both 0 keep the direction.
    void ComputeSpeedDirection();
    // hspeed and vspeed from speed and direction.
    void ComputeHVSpeed();
    // Friction towards speed 0 (never past it), then gravity added to the components.
    void ApplyFrictionGravity();
    // The motion (direction, speed) added to the components.
    void AddMotion(float direction, float speed);
    // One advance along the path with the end actions; the instance is placed on the path with speed 0 and the
    // direction of its move. True when it reached an end of the path with a non-zero path speed.
    bool AdvancePath();

    // --- reads that follow the sprite
    // image_index; for a skeleton sprite whose frame count changed, scaled to the new count first.
    float GetImageIndex();
    // The sprite's frames (the skeleton animation's for a skeleton sprite); 0 without a sprite.
    int32_t GetImageNumber();
    // The skeleton state, made on first use for a skeleton sprite; null otherwise.
    CSkeletonInstance* GetSkeletonInstance();
    float GetDepth() const { return i_depth; }
    // Alarm i for 0..11, else -1; the setter ignores other indices.
    int32_t GetAlarm(int32_t i) const;
    void SetAlarm(int32_t i, int32_t value);

    // --- copying (instance_copy)
    // Every field of other (its id included), its variables deeply copied and its object joined when asked.
    void CopyFrom(CInstance* other, bool joinLists);
    // A deep copy of other's own variables into a new variable map (into the existing one with keepMap).
    void CopyVariables(ZZObjectBase* other, bool keepMap);

    // --- saved games (Instance_SaveState.cpp)
    // The instance's record: id, flags, object, sprite and image, position and motion, bounding box (left, right,
    // top, bottom), persistent and visible, the 12 alarms, 0 or 1 and the path and timeline block, layer, then the
    // own variables in the map's slot order (id and value in the binary form of values).
    void SaveState(IBuffer* buffer);
    // Reads a record into a fresh instance: flag 0x400 keeps its own value, the object is set with SetObject
    // (joining its lists with joinLists unless the record is deactivated), the block through its setters, the
    // variables into the own map. A variable that held an object comes back undefined (the record keeps no
    // object). False when the buffer ends inside the record or a count or value is larger than the bytes left; the
    // instance then holds what was read.
    bool LoadState(IBuffer* buffer, bool joinLists);

    // --- the frame (Instance_Animation.cpp)
    // The start-of-step animation: image_index advances by image_speed (times the sprite's speed, per game frame or
    // per second of the game speed) and wraps into the frame count, raising Animation End (7, 7) when it wraps. An
    // instance without a sprite has 0 frames: it wraps (by 0) and raises the event on every step while image_index
    // is 0 or more. A sprite that plays by a sequence of its own moves the sequence's head instead (AnimateSequence).
    void UpdateAnimation();
    // One step of a sequence-played sprite: an image_index the game changed moves the head onto that frame quietly,
    // then the head advances by image_speed, the direction and the sequence's speed.
    void AnimateSequence(ZZObjectBase* sequence);
    // The head moved to the position, wrapped by the sequence's play mode; image_index becomes the frame shown there.
    // Unless quiet, the message keys passed are queued for the sprite-event broadcast and a wrap raises Animation
    // End.
    void SetSequencePosition(ZZObjectBase* sequence, float position, bool quiet);
    // A sprite or a mask that exists: the instance takes up an area rather than a point.
    bool HasShape() const;

    // --- bounding boxes (Instance_BoundingBox.cpp): the box in room coordinates from the collision sprite (the mask,
    // else the sprite), its frame, scales, angle and position; the point {x, y, x, y} without a sprite with frames.
    // A box with a NaN or infinite side raises "Attempting to set Instance id ... with invalid bound ..." after it is
    // stored; its tree entry then stays where it was.
    // Recomputes the box and clears flag 0x8; with updateTree the tree entry follows.
    void ComputeBoundingBox(bool updateTree);
    // The box made current before a test: a dirty box recomputed, a skeleton's box when its pose changed.
    void EnsureBoundingBox(bool updateTree = true);
    // The corners of the scaled, rotated local box.
    OrientedBox GetOrientedBox();
    // The skeleton accessors: with a mask, the mask sprite decides; without one, the sprite.
    bool UsesSkeletonCollision();
    CSkeletonInstance* GetCollisionSkeleton();
    // The skeleton owned for a mask of the skeleton kind, made on first use, made again when the mask's skeleton
    // changes and freed when the mask is no longer of that kind.
    CSkeletonInstance* GetMaskSkeleton();
    // A drawing skeleton kept only while the sprite is a skeleton sprite.
    bool CheckDrawSkeleton();
    // 0 for a mask of the skeleton kind; else image_index, plus the pending wrap count when consume (which clears it).
    float CollisionFrame(bool consume);

    // --- overlap tests (Instance_Collision.cpp): box, then oriented box, then the precise mask or the skeleton.
    // Destroyed instances and those awaiting deferred destruction meet nothing; neither does a missing sprite.
    bool CollisionPoint(float x, float y, bool precise);
    bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
    // The ellipse inscribed in the rectangle.
    bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
    // The line piece between the two points.
    bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);
    // Never with itself; with refreshBoxes dirty boxes are recomputed (with their tree entries) first.
    bool CollidesWith(CInstance* other, bool refreshBoxes);

    // --- placement (Instance_Place.cpp): the instance moved to (x, y) for the test and put back as it was.
    // The instance of the target (-3 all, an object index with its descendants, an instance id) of the same collision
    // space that collides with this one placed at (x, y); null when none, and always null with a list, which receives
    // every such instance (as a pointer value, Collision_MoveToList). Null without a current room.
    CInstance* InstancePlace(float x, float y, int32_t target, CDS_List* list);
    // The place test against a target value: an array of targets (the first that hits), a tilemap reference (tested
    // precisely), an object or instance reference, or anything read as a target number. The payload of the
    // reference found (an instance's, or the tilemap reference tested), or -1 for none. A reference of another type
    // raises "Collision test being called with handle that isn't a tilemap, instance or object <type>" and gives -1.
    int64_t PlaceTargets(float x, float y, RValue* target);
    // No instance of the target (-3 all, an object, an instance id) of the same space collides at (x, y).
    bool PlaceEmpty(float x, float y, int32_t target);
    // No solid instance of the same space collides at (x, y).
    bool PlaceFree(float x, float y);
    // InstancePlace found something.
    bool PlaceMeeting(int32_t target, float x, float y);

    // --- the step planners (Motion_Planning.cpp): towards a goal by steps of stepsize; a place counts as free when
    // no instance of the test's kind is in the way (PlannerTest).
    // One straight step (onto the goal within reach), taken only when free; true when the goal is reached or within
    // reach (even when blocked there).
    bool LinearStep(float xgoal, float ygoal, float stepsize, const PlannerTest& test);
    // The straight steps recorded into the path (straight, open) from the current position, the instance left as it
    // was; true when they reach the goal.
    bool LinearPath(CPath* path, float xgoal, float ygoal, float stepsize, const PlannerTest& test);
    // One step towards the goal turning at most the maximum rotation, looking ahead; false until the goal is reached.
    bool PotentialStep(float xgoal, float ygoal, float stepsize, const PlannerTest& test);
    // The potential steps recorded into the path, the instance left as it was; false when the path grows longer
    // than factor × the straight distance, or makes no progress for 100 steps.
    bool PotentialPath(CPath* path, float xgoal, float ygoal, float stepsize, float factor,
                       const PlannerTest& test);

    // --- movement (Instance_Move.cpp); "all" tests against every instance (PlaceEmpty with -3), else against solid
    // ones (PlaceFree).
    // From a free place, steps of one pixel in the direction while the next is free: at most the maximum rounded
    // (1000 for a maximum of 0 or less).
    void MoveContact(float direction, float maximum, bool all);
    // From a place that is not free, steps of one pixel until it is, at most as many as above.
    void MoveOutside(float direction, float maximum, bool all);
    // The speed turned off what blocks the next step: per axis (simple), or mirrored about the free angles
    // (advanced).
    void Bounce(bool advanced, bool all);
    // The direction towards the point at the speed.
    void MoveTowardsPoint(float x, float y, float speed);
    // The position rounded to the grid (ties to even) on each axis whose snap is above 0.
    void SnapPosition(float hsnap, float vsnap);

    // --- the collision trees and queues (Collision_Trees.cpp)
    // When the instance can take part in collisions (its object has collision events or was asked for by a query,
    // or it is solid): onto the head of the bounds queue; then QueueCollisionCheck.
    void QueueTreeUpdate();
    // When its object has collision events: onto the head of the check queue.
    void QueueCollisionCheck();
    // The entry moved from the previous box to the current one, or added, as the rules allow. The current box is
    // finite (ComputeBoundingBox reports any other and goes no further).
    void UpdateTreeEntry(const float previous[4]);
    // Out of its tree (when in one) and off both queues.
    void RemoveTreeEntry();
    // Solid: the tree update queued; not solid: out of the tree unless it stays there for its object's sake.
    void SetSolid(bool solid);

    // --- activation (Instance_Activation.cpp)
    // Clears flag 0x2: an instance in the deactivated list is noted in the activation set; the room's candidate lists
    // are marked stale on a change.
    void Activate();

    // Create reached and alive (the with-statements' and variable targets' "active").
    bool IsActive() const;
    bool IsAlive() const { return !(m_Instflags & INSTANCE_NOT_ALIVE); }
    // The collision space from the flags alone (Collision_SpaceOf for an instance): 2 on a GUI-space UI layer, 1 on
    // another UI layer, else 0.
    int32_t CollisionSpace() const
    {
        return (m_Instflags & INSTANCE_UI_GUI_SPACE) ? 2 : (m_Instflags & INSTANCE_UI_ROOM_SPACE) ? 1 : 0;
    }

    // --- the pending changes of a step (Instance_Lists.cpp)
    // instance_change's binding: noted in the changed-object list (flag 0x40000); the object and its mask, solid,
    // visible, persistent and sprite change now, depth and managed stay; the lists wait for ApplyObjectChange.
    void ChangeObject(int32_t objectIndex);
    // The deferred change: out of the old object's lists and into the current one's.
    void ApplyObjectChange();
    // Sets flag 0x2 and, unless the instance is in the deactivated list already, notes it in the activation set.
    void Deactivate();
    // Sets or clears flag 0x2, noting a change in the activation set and the room's list-changed marks.
    void SetDeactivated(bool deactivated);
    // Out of the pending lists and its object's lists; the object link is cleared (the room takes it out).
    void Free();

    // --- destruction and change with events (Instance_Create.cpp); a record that is not an instance raises "not an
    // instance"
    // Destroy, then Clean Up, then destroyed; nothing for an instance whose Destroy already started.
    static void DestroyWithEvents(ZZObjectBase* instance);
    // instance_change and position_change: "Asking to change into non-existing object: <index>" for a missing
    // object; nothing for the same object; with events Destroy and Clean Up under the old object (unless its
    // Destroy started), then PreCreate and Create under the new one.
    static void ChangeObjectWithEvents(ZZObjectBase* instance, int32_t objectIndex, bool runEvents);

    CPhysicsObject* m_pPhysics = nullptr;      // owned
    ZZObjectBase* m_pSequenceInstance = nullptr; // the sequence that drives the instance
    PathTimelineBlock* pPath = nullptr; // owned
    CCode* m_pCreationCode = nullptr;
    CCode* m_pPreCreateCode = nullptr;
    int64_t m_pendingDestroyFrame = -1; // rollback frame at which a managed instance's destruction was asked for
    CObject* m_pListedIn = nullptr;
    // What the collision and event passes read of each instance fills two cache lines of its own (the record is
    // aligned to them): the first holds what they read of instances met at random (the entries of a leaf, the
    // instances found, the pairs), the second what the walks of the queues read of each in turn. A pass goes over
    // thousands of instances several times, and a third line would be a third wait for each.
    alignas(64) CObject* m_pObject = nullptr;
    uint32_t m_Instflags = INSTANCE_DRAWN_BY_SEQUENCE;
    int32_t i_objectindex = 0;
    int32_t m_collisionPass = -1;
    int32_t m_passTurn = -1;          // its turn among the movers of the last collision pass it moved in
    float i_bbox[4] = {0, 0, 0, 0}; // left, top, right, bottom
    RTreeHome m_treeHome;             // the entry's leaf, as the collision trees note it
    int64_t m_creationStamp;
    CSkeletonInstance* m_pSkeleton = nullptr;  // owned
    CSkeletonInstance* m_pMaskSkeleton = nullptr; // owned
    int32_t m_id;
    int32_t i_spriteindex = -1;
    int32_t i_maskindex = -1;
    float i_imageindex = 0;
    float i_imagescalex = 1;
    float i_imagescaley = 1;
    float i_imageangle = 0;
    float i_x = 0;
    float i_y = 0;
    int8_t m_treeSpace = -1;          // the collision space of the tree holding the entry
    CollisionQueueLink m_boundsLink;  // CollisionBoundsQueue
    CollisionQueueLink m_checkLink;   // CollisionCheckQueue
    float i_sequencePos = 0;
    float i_lastSequencePos = 0;
    float i_sequenceDir = 1;
    float m_wrappedFrames = 0; // frames added or removed when image_index wrapped
    float i_imagespeed = 1;
    float i_imagealpha = 1;
    uint32_t i_imageblend = 0xFFFFFF;
    float i_xstart = 0;
    float i_ystart = 0;
    float i_xprevious = 0;
    float i_yprevious = 0;
    float i_direction = 0;
    float i_speed = 0;
    float i_friction = 0;
    float i_gravitydir = 270;
    float i_gravity = 0;
    float i_hspeed = 0;
    float i_vspeed = 0;
    int32_t timer[INSTANCE_ALARM_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t m_layerId = -1;
    int16_t m_nMouseOver = 2;
    CInstance* m_pNext = nullptr;     // links of the room's active or deactivated list
    CInstance* m_pPrevious = nullptr;
    float i_depth = 0;
    float i_lastImageNumber = -1;
};

// --- the process-wide counters of instances
struct InstanceCounters {
    int32_t lastId = INSTANCE_FIRST_ID - 1; // new instances take lastId + 1; the header sets it
    int32_t purgeCount = 0;     // marked destroyed and not yet freed
    int32_t deferredDestroys = 0; // destructions a rollback session still has to perform
};
extern InstanceCounters g_InstanceCounters;

// The next instance id (the counter advances).
int32_t Instance_TakeNextId();

// Self as an instance; for any other record the refusal is raised (as it is, not as a format) and the answer is null.
CInstance* Instance_SelfOr(ZZObjectBase* self, const char* refusal);

// --- the instance-id table (a chained hash)
// Null for a negative id or one that is absent.
CInstance* Instance_FindById(int32_t id);
void Instance_AddToIdMap(CInstance* instance);
// Nothing when the table holds another instance (or none) under its id.
void Instance_RemoveFromIdMap(CInstance* instance);
