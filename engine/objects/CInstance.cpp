/*
 * Builds instances, keeps their built-in state consistent, copies them and takes them apart.
 * Construction installs the callbacks through which lower layers reach instances, then SetObject
 * gives the instance its object's defaults. The setters write a field and then refresh what
 * depends on it: the simple-draw flag, the speed components, or the bounding box through its dirty
 * bit and a queued collision tree update. Sprites, skeletons and physics are reached through hook
 * tables whose entries may be null, so they are tested before use. Teardown runs ClearWeakRefs
 * while the id is still valid, and the destructor then releases whatever is left.
 */
#include "objects/CInstance.h"

#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/PropertyMap.h"
#include "core/Runtime_Error.h"
#include "objects/CObject.h"
#include "objects/CPath.h"
#include "objects/Event_Dispatch.h"
#include "objects/Instance_Hooks.h"
#include "objects/Instance_Iterator.h"
#include "objects/Instance_Lists.h"
#include "objects/ManagedObjectGuard.h"
#include "script/Instance_Target.h"
#include "script/Struct_Builtins.h"
#include "script/Variable_Clone.h"

#include <cmath>
#include <vector>

InstanceCounters g_InstanceCounters;

namespace {

// Shared by every instance, made with the first one.
ZZObjectBase* g_instancePrototype = nullptr;
ChainedHash<CInstance> g_ids(512);

// Variables are copied whole: deeper than any structure a game builds.
constexpr int32_t kCopyDepth = 128;

// Fetched anew at each use and not cached, so the hooks in force at the time of the call are the
// ones used.
const InstanceSpriteHooks& Sprites()
{
    return Instance_SpriteHooks();
}

const InstanceSkeletonHooks& Skeletons()
{
    return Instance_SkeletonHooks();
}

// A NaN fails both comparisons and comes back unchanged.
float Clamp01(float value)
{
    return value < 0 ? 0 : (value > 1 ? 1 : value);
}

// An unchanged value, a NaN counting as changed.
bool Same(float a, float b)
{
    return a == b;
}

void SetFlag(uint32_t& flags, uint32_t flag, bool on)
{
    flags = on ? (flags | flag) : (flags & ~flag);
}

// --- what the layers below ask of instances

int32_t IdOf(const ZZObjectBase* instance)
{
    return static_cast<const CInstance*>(instance)->m_id;
}

// Null for an instance whose object index named no object, since SetObject then leaves m_pObject
// null.
const char* ObjectNameOf(const ZZObjectBase* instance)
{
    const CObject* type = static_cast<const CInstance*>(instance)->m_pObject;
    return type ? type->m_pName : nullptr;
}

// The rollback layer's managed instances refuse writes while it resets the game, and references to unmanaged
// instances always. True when the write was refused (and reported).
bool ManagedWriteRefused(ZZObjectBase* object, int32_t id, const RValue* value)
{
    // Only instances of managed objects are guarded; structs and other instances pass at once, and
    // so does everything while the guard is off.
    if (!g_ManagedObjectGuard.on || object->m_kind != OBJECT_KIND_INSTANCE)
        return false;
    auto* instance = static_cast<CInstance*>(object);
    if (!instance->m_pObject || !(instance->m_pObject->m_flags & OBJECT_MANAGED))
        return false;
    const char* typeName = Object_GetName(instance->i_objectindex);
    // Read-only mode is tested first because it refuses any value; outside it only the kind of
    // reference matters.
    if (g_ManagedObjectGuard.readOnlyDepth > 0) {
        Runtime_Error("Writing to variable '%s' in managed object '%s' which is read-only. %s", Variable_GetName(id),
                      typeName, g_ManagedObjectGuard.reason);
        return true;
    }
    // A reference whose id finds no instance is let through, as there is no unmanaged instance to
    // object to.
    CInstance* referenced = value->Kind() == VALUE_REF ? Instance_FindById(value->v32) : nullptr;
    if (!referenced || (referenced->m_Instflags & INSTANCE_MANAGED))
        return false;
    Runtime_Error("Writing reference to unmanaged object '%s' to variable '%s' in managed object '%s'.",
                  Object_GetName(referenced->i_objectindex), Variable_GetName(id), typeName);
    return true;
}

// The script built-ins' targets: the iterator's live instances.
void WalkTarget(int32_t target, InstanceTargetVisit visit, void* context)
{
    // The visitor ends the walk by returning false. Targets that are not instances have no alive
    // state here and are visited as they come, while dead instances are skipped without ending the
    // walk.
    InstanceIterator iterator;
    for (iterator.Init(target, nullptr, nullptr); ZZObjectBase* object = iterator.Current(); iterator.Next()) {
        bool alive = object->m_kind != OBJECT_KIND_INSTANCE || static_cast<CInstance*>(object)->IsAlive();
        if (alive && !visit(object, context))
            return;
    }
}

// Takes the pointer by reference and nulls it, so a repeated call does nothing. ClearWeakRefs and
// the destructor both free the same fields and rely on this.
void FreeSkeleton(CSkeletonInstance*& skeleton)
{
    if (skeleton && Skeletons().free)
        Skeletons().free(skeleton);
    skeleton = nullptr;
}

void FreePhysics(CPhysicsObject*& body)
{
    if (body && Instance_PhysicsHooks().freeBody)
        Instance_PhysicsHooks().freeBody(body);
    body = nullptr;
}

// Null when there is nothing to copy or no copy hook. The source's pointer is never handed back,
// because each instance frees its own skeleton.
CSkeletonInstance* CopySkeleton(CSkeletonInstance* skeleton)
{
    return skeleton && Skeletons().copy ? Skeletons().copy(skeleton) : nullptr;
}

} // namespace

// Checks the kind before casting, since self may also be a struct or null. Callers must handle the
// null that follows a reported refusal.
CInstance* Instance_SelfOr(ZZObjectBase* self, const char* refusal)
{
    if (self && self->m_kind == OBJECT_KIND_INSTANCE)
        return static_cast<CInstance*>(self);
    Runtime_ErrorText(refusal);
    return nullptr;
}

// --- the counters and the id table

int32_t Instance_TakeNextId()
{
    // Increments before returning: with lastId at 100 the next id is 101, and lastId is then the
    // id most recently given.
    return ++g_InstanceCounters.lastId;
}

// Negative ids never reach the table; they simply find nothing.
CInstance* Instance_FindById(int32_t id)
{
    return id < 0 ? nullptr : g_ids.Find(id);
}

void Instance_AddToIdMap(CInstance* instance)
{
    g_ids.Insert(instance->m_id, instance);
}

void Instance_RemoveFromIdMap(CInstance* instance)
{
    // CopyFrom duplicates an id without touching the table, so two instances can carry the same
    // one. Comparing the entry with this instance keeps the removal of a copy from unregistering
    // the original.
    if (g_ids.Find(instance->m_id) == instance)
        g_ids.Remove(instance->m_id);
}

// --- life

CInstance::CInstance(float x, float y, int32_t id, int32_t objectIndex, bool joinLists)
    : ZZObjectBase(Variable_InstanceCount(), VALUE_UNSET), m_creationStamp(Event_PassStamp()), m_id(id)
{
    // An instance is only ever made here, so the hooks through which the layers below reach instances are in
    // place whenever one exists.
    ZZObjectBase_SetInstanceAccessors(InstanceAccessors{IdOf, ObjectNameOf, ManagedWriteRefused});
    Instance_SetTargetWalker(WalkTarget);
    // Comes before the position is stored. For an object that exists it marks the box dirty and
    // queues the tree update, which is why the coordinates below can be written directly instead
    // of through SetPosition.
    SetObject(objectIndex, joinLists);
    UpdateSimpleDrawFlag();
    i_x = i_xstart = i_xprevious = x;
    i_y = i_ystart = i_yprevious = y;
    Register(OBJECT_KIND_INSTANCE);
    SetupBuiltinClass(&g_instancePrototype, "[[Instance]]", "[[Instance]]", nullptr, 0);
}

CInstance::~CInstance()
{
    // Normally the room and the collector took it out of everything before; these find nothing then.
    RemoveTreeEntry();
    if (m_pListedIn)
        Object_RemoveInstance(m_pListedIn, this);
    FreePhysics(m_pPhysics);
    FreeSkeleton(m_pMaskSkeleton);
    FreeSkeleton(m_pSkeleton);
    delete pPath;
}

// Greying the sequence instance keeps it alive for as long as this instance is reachable; the base
// class does not know this field.
void CInstance::Mark(uint32_t* markBits, int32_t capacity)
{
    ZZObjectBase::Mark(markBits, capacity);
    if (m_pSequenceInstance)
        GC_Grey(m_pSequenceInstance, false);
}

// The passed keepMap is ignored and the base always gets false. The object deletes itself last, so
// the caller must not touch it afterwards.
void CInstance::Free(bool keepMap)
{
    ClearWeakRefs();
    ZZObjectBase::Free(false);
    delete this;
}

// Unlike Free, this does not call ClearWeakRefs. The destructor leaves the id table and the active
// lists alone, so the instance must be out of both before this runs.
void CInstance::FreeOnGCThread(bool keepMap, GCHandOver* handOver)
{
    ZZObjectBase::FreeOnGCThread(false, handOver);
    delete this;
}

// Cuts every link by which others could still find the instance. The id table entry is looked up
// by m_id, so the id must not change before this.
void CInstance::ClearWeakRefs()
{
    Instance_RemoveFromActiveLists(this);
    Instance_RemoveFromIdMap(this);
    FreePhysics(m_pPhysics);
    RemoveTreeEntry();
    if (m_pListedIn)
        Object_RemoveInstance(m_pListedIn, this);
    FreeSkeleton(m_pMaskSkeleton);
    FreeSkeleton(m_pSkeleton);
    ZZObjectBase::ClearWeakRefs();
}

// --- object

void CInstance::SetObject(int32_t objectIndex, bool joinLists)
{
    // Must precede the change of m_pObject: m_pListedIn still names the old object, whose list
    // holds this instance.
    if (m_pListedIn)
        Object_RemoveInstance(m_pListedIn, this);
    // An index of -1 is taken as object 0.
    i_objectindex = objectIndex == -1 ? 0 : objectIndex;
    m_pObject = Object_FindByIndex(i_objectindex);
    // With no such object the instance is left in no object's list and keeps its former mask,
    // depth, flags and sprite.
    if (!m_pObject)
        return;
    if (joinLists)
        Object_AddInstance(m_pObject, this);
    i_maskindex = m_pObject->m_maskIndex;
    i_depth = float(m_pObject->m_depth);
    const uint32_t objectFlags = m_pObject->m_flags;
    SetSolid(objectFlags & OBJECT_SOLID);
    SetFlag(m_Instflags, INSTANCE_VISIBLE, objectFlags & OBJECT_VISIBLE);
    SetFlag(m_Instflags, INSTANCE_PERSISTENT, objectFlags & OBJECT_PERSISTENT);
    SetSprite(m_pObject->m_spriteIndex);
    SetFlag(m_Instflags, INSTANCE_MANAGED, objectFlags & OBJECT_MANAGED);
    // SetSprite returns early when the sprite is unchanged, yet the mask may have changed above,
    // so the box is marked dirty here regardless.
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::RebuildPhysicsBody()
{
    // The old body goes first, so an instance whose object does not use physics ends up with none.
    FreePhysics(m_pPhysics);
    if (m_pObject && m_pObject->m_usesPhysics && Instance_PhysicsHooks().createBody)
        m_pPhysics = Instance_PhysicsHooks().createBody(this);
}

void CInstance::FreePhysicsBody()
{
    FreePhysics(m_pPhysics);
}

// --- the setters

void CInstance::SetPosition(float x, float y)
{
    // An instance with a skeleton goes on even when its position is unchanged, so its box is
    // marked dirty on each call.
    if (Same(x, i_x) && Same(y, i_y) && !m_pSkeleton)
        return;
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    i_x = x;
    i_y = y;
    QueueTreeUpdate();
}

void CInstance::SetImageAngle(float angle)
{
    if (Same(angle, i_imageangle))
        return;
    // A NaN gets here because Same never finds it equal to the stored angle.
    if (std::isnan(angle))
        Runtime_Error("Attempting to set image angle to NaN");
    i_imageangle = angle;
    UpdateSimpleDrawFlag();
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::SetImageXScale(float scale)
{
    if (Same(scale, i_imagescalex))
        return;
    i_imagescalex = scale;
    UpdateSimpleDrawFlag();
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::SetImageYScale(float scale)
{
    if (Same(scale, i_imagescaley))
        return;
    i_imagescaley = scale;
    UpdateSimpleDrawFlag();
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::SetImageAlpha(float alpha)
{
    i_imagealpha = alpha;
    UpdateSimpleDrawFlag();
}

void CInstance::SetImageBlend(uint32_t blend)
{
    i_imageblend = blend;
    UpdateSimpleDrawFlag();
}

void CInstance::UpdateSimpleDrawFlag()
{
    // The comparisons are exact: an angle of 360 draws like 0 but does not count as simple. Code
    // that changes one of these five fields must call this again, or copy the flag along with them
    // as CopyFrom does.
    bool simple = i_imagescalex == 1 && i_imagescaley == 1 && i_imageangle == 0 && i_imageblend == 0xFFFFFF &&
                  i_imagealpha == 1;
    SetFlag(m_Instflags, INSTANCE_SIMPLE_DRAW, simple);
}

void CInstance::SetMaskIndex(int32_t index)
{
    if (index == i_maskindex)
        return;
    i_maskindex = index;
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::SetDirection(float direction)
{
    // fmod keeps the sign of its argument, so negative results are lifted by a full turn: -90
    // becomes 270 and 450 becomes 90. The comparison follows the wrap, so setting 360 over a
    // stored 0 changes nothing.
    float d = std::fmod(direction, 360.0f);
    d = d < 0 ? d + 360.0f : d;
    if (Same(d, i_direction))
        return;
    i_direction = d;
    ComputeHVSpeed();
}

void CInstance::SetSpeed(float speed)
{
    if (Same(speed, i_speed))
        return;
    i_speed = speed;
    ComputeHVSpeed();
}

void CInstance::SetHSpeed(float hspeed)
{
    if (Same(hspeed, i_hspeed))
        return;
    // Speed and direction are refreshed from the components here, while SetSpeed and SetDirection
    // go the other way. Writing one of these fields directly would leave the two forms
    // disagreeing.
    i_hspeed = hspeed;
    ComputeSpeedDirection();
}

void CInstance::SetVSpeed(float vspeed)
{
    if (Same(vspeed, i_vspeed))
        return;
    i_vspeed = vspeed;
    ComputeSpeedDirection();
}

void CInstance::SetSprite(int32_t index)
{
    if (index == i_spriteindex)
        return;
    // The skeleton belongs to the old sprite and must go before a new one is made. Resetting
    // i_lastImageNumber keeps GetImageIndex from rescaling the frame by the old sprite's count.
    FreeSkeleton(m_pSkeleton);
    i_lastImageNumber = -1;
    i_spriteindex = index;
    int32_t frames = Sprites().frameCount ? Sprites().frameCount(index) : -1;
    if (frames >= 0 && Skeletons().make)
        m_pSkeleton = Skeletons().make(this, index);
    int32_t count = frames < 0 ? 0 : frames;
    // A frame that still exists is kept: at index 4, a change to a sprite of 8 frames stays at 4,
    // while one of 3 frames restarts at 0. A missing sprite counts as 0 frames, so a non-negative
    // index restarts too.
    if (int32_t(i_imageindex) >= count) {
        float start = 0;
        if (frames >= 0 && Sprites().sequenceStart && Sprites().sequenceStart(index, &start))
            i_sequencePos = start;
        i_imageindex = 0;
        m_wrappedFrames = 0;
    }
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

PathTimelineBlock* CInstance::EnsurePathBlock()
{
    // Made on first need, so instances that use no path or timeline carry no block. This instance
    // owns it and its destructor deletes it.
    if (!pPath)
        pPath = new PathTimelineBlock();
    return pPath;
}

void CInstance::SetPathIndex(int32_t index)
{
    EnsurePathBlock()->i_pathindex = index;
}

void CInstance::SetPathSpeed(float speed)
{
    EnsurePathBlock()->i_pathspeed = speed;
}

void CInstance::SetPathScale(float scale)
{
    EnsurePathBlock()->i_pathscale = scale;
}

void CInstance::SetPathOrientation(float orientation)
{
    EnsurePathBlock()->i_pathorientation = orientation;
}

void CInstance::SetPathEndAction(int32_t action)
{
    EnsurePathBlock()->i_pathend = action;
}

void CInstance::SetPathXStart(float x)
{
    EnsurePathBlock()->i_pathxstart = x;
}

void CInstance::SetPathYStart(float y)
{
    EnsurePathBlock()->i_pathystart = y;
}

void CInstance::SetPathPosition(float position)
{
    // Path positions are fractions of the path, held to 0 to 1; the timeline positions below are
    // stored as given.
    EnsurePathBlock()->i_pathposition = Clamp01(position);
}

void CInstance::SetPathPositionPrevious(float position)
{
    EnsurePathBlock()->i_pathpositionprevious = Clamp01(position);
}

void CInstance::SetTimelineIndex(int32_t index)
{
    EnsurePathBlock()->i_timelineindex = index;
}

void CInstance::SetTimelinePrevPosition(float position)
{
    EnsurePathBlock()->i_timelineprevposition = position;
}

void CInstance::SetTimelinePosition(float position)
{
    EnsurePathBlock()->i_timelineposition = position;
}

void CInstance::SetTimelineSpeed(float speed)
{
    EnsurePathBlock()->i_timelinespeed = speed;
}

void CInstance::StartPath(int32_t path, float speed, float scale, float orientation, bool relative, int32_t endAction)
{
    PathTimelineBlock* block = EnsurePathBlock();
    block->i_pathindex = path;
    // A negative path only stops the current one: speed, scale and the other settings keep their
    // values.
    if (path < 0)
        return;
    const CPath* shape = Path_Get(path);
    // Written as a negation so that a NaN length is refused along with zero.
    if (!shape || !(shape->GetLength() > 0)) {
        block->i_pathindex = -1;
        return;
    }
    block->i_pathspeed = speed;
    // A negative speed travels backwards and so starts at the end: -4 starts at position 1, while
    // 4 or 0 starts at 0.
    block->i_pathposition = speed >= 0 ? 0.0f : 1.0f;
    block->i_pathpositionprevious = block->i_pathposition;
    block->i_pathscale = scale;
    if (scale < 0) {
        block->i_pathindex = -1;
        return;
    }
    block->i_pathorientation = orientation;
    block->i_pathend = endAction;
    // A relative path is anchored where the instance stands, so the instance is not moved.
    if (relative) {
        block->i_pathxstart = i_x;
        block->i_pathystart = i_y;
        return;
    }
    const PathPoint at = shape->GetPosition(block->i_pathposition);
    SetPosition(at.x, at.y);
    // The anchor is the point at position 0, even when the instance was just placed at the end.
    // With speed -2 on an open path from (0, 0) to (100, 0), the instance goes to (100, 0) but the
    // anchor is (0, 0).
    const PathPoint origin = shape->GetPosition(0);
    block->i_pathxstart = origin.x;
    block->i_pathystart = origin.y;
}

// --- reads that follow the sprite

float CInstance::GetImageIndex()
{
    // This read can change state: it may drop a stale skeleton, rescale the stored index and
    // record the frame count.
    if (!m_pSkeleton)
        return i_imageindex;
    int32_t frames = Skeletons().frameCount ? Skeletons().frameCount(m_pSkeleton, i_spriteindex) : -1;
    if (frames < 0) {
        // The sprite is no skeleton sprite any more: its state is stale.
        FreeSkeleton(m_pSkeleton);
        return i_imageindex;
    }
    // Keeps the relative place in the animation when the skeleton's frame count changes: index 4
    // of 10 becomes 8 of 20. After SetSprite or CopyFrom the last count is -1, so the first read
    // only records the count.
    if (frames > 0 && i_lastImageNumber > 0 && float(frames) != i_lastImageNumber) {
        i_imageindex *= float(frames) / i_lastImageNumber;
        if (Skeletons().setFrame)
            Skeletons().setFrame(m_pSkeleton, i_imageindex);
    }
    i_lastImageNumber = float(frames);
    return i_imageindex;
}

int32_t CInstance::GetImageNumber()
{
    // The skeleton's own count wins. A negative one falls back to the sprite's count, and a sprite
    // that is missing gives 0.
    if (m_pSkeleton && Skeletons().frameCount) {
        int32_t frames = Skeletons().frameCount(m_pSkeleton, i_spriteindex);
        if (frames >= 0)
            return frames;
    }
    int32_t frames = Sprites().frameCount ? Sprites().frameCount(i_spriteindex) : -1;
    return frames < 0 ? 0 : frames;
}

CSkeletonInstance* CInstance::GetSkeletonInstance()
{
    // Made on demand; the result is still null when there is no make hook.
    if (!m_pSkeleton && Skeletons().make)
        m_pSkeleton = Skeletons().make(this, i_spriteindex);
    return m_pSkeleton;
}

int32_t CInstance::GetAlarm(int32_t i) const
{
    // An alarm number out of range reads as -1, and SetAlarm ignores it.
    return i >= 0 && i < INSTANCE_ALARM_COUNT ? timer[i] : -1;
}

void CInstance::SetAlarm(int32_t i, int32_t value)
{
    if (i >= 0 && i < INSTANCE_ALARM_COUNT)
        timer[i] = value;
}

bool CInstance::IsActive() const
{
    return (m_Instflags & INSTANCE_CREATE_DONE) && IsAlive();
}

// --- copying

void CInstance::CopyFrom(CInstance* other, bool joinLists)
{
    // Leaves the current object's list before m_pObject is overwritten below.
    if (m_pListedIn)
        Object_RemoveInstance(m_pListedIn, this);
    i_lastImageNumber = -1;
    // Only the field is copied; the id table is not updated, so a lookup by this id does not find
    // the copy through this call.
    m_id = other->m_id;
    i_spriteindex = other->i_spriteindex;
    i_sequencePos = other->i_sequencePos;
    i_lastSequencePos = other->i_lastSequencePos;
    i_sequenceDir = other->i_sequenceDir;
    i_imageindex = other->i_imageindex;
    i_imagespeed = other->i_imagespeed;
    m_wrappedFrames = other->m_wrappedFrames;
    i_imagescalex = other->i_imagescalex;
    i_imagescaley = other->i_imagescaley;
    i_imageangle = other->i_imageangle;
    i_imagealpha = other->i_imagealpha;
    i_imageblend = other->i_imageblend;
    i_maskindex = other->i_maskindex;
    i_depth = other->i_depth;
    i_x = other->i_x;
    i_y = other->i_y;
    i_xstart = other->i_xstart;
    i_ystart = other->i_ystart;
    i_xprevious = other->i_xprevious;
    i_yprevious = other->i_yprevious;
    i_direction = other->i_direction;
    i_speed = other->i_speed;
    i_friction = other->i_friction;
    i_gravitydir = other->i_gravitydir;
    i_gravity = other->i_gravity;
    i_hspeed = other->i_hspeed;
    i_vspeed = other->i_vspeed;
    for (int i = 0; i < 4; ++i)
        i_bbox[i] = other->i_bbox[i];
    i_objectindex = other->i_objectindex;
    m_pObject = other->m_pObject;
    if (joinLists)
        Object_AddInstance(m_pObject, this);
    for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i)
        timer[i] = other->timer[i];
    if (other->m_pVariables && other->m_pVariables->Count() > 0)
        CopyVariables(other, false);
    // The membership bits describe other's place in the pending and deactivated lists and the collision tree, not
    // the copy's.
    const uint32_t membership = INSTANCE_OBJECT_CHANGED | INSTANCE_IN_DEACTIVATED_LIST | INSTANCE_IN_COLLISION_TREE;
    // Takes the source's flags except the membership bits, which stay this instance's own. If the
    // source is in the collision tree and the copy is not, the copy's tree bit stays clear.
    m_Instflags = (other->m_Instflags & ~membership) | (m_Instflags & membership);
    if (m_Instflags & INSTANCE_BBOX_DIRTY)
        QueueTreeUpdate();
    // Goes through the setters because they create the block when the copy has none. A source
    // without a block leaves the copy's block as it was.
    if (const PathTimelineBlock* path = other->pPath) {
        SetPathIndex(path->i_pathindex);
        SetPathPosition(path->i_pathposition);
        SetPathPositionPrevious(path->i_pathpositionprevious);
        SetPathSpeed(path->i_pathspeed);
        SetPathScale(path->i_pathscale);
        SetPathOrientation(path->i_pathorientation);
        SetPathEndAction(path->i_pathend);
        SetPathXStart(path->i_pathxstart);
        SetPathYStart(path->i_pathystart);
        SetTimelineIndex(path->i_timelineindex);
        SetTimelinePrevPosition(path->i_timelineprevposition);
        SetTimelinePosition(path->i_timelineposition);
        SetTimelineSpeed(path->i_timelinespeed);
    }
    m_pCreationCode = other->m_pCreationCode;
    m_pPreCreateCode = other->m_pPreCreateCode;
    // The copy's own skeletons are freed before being replaced, and the source's are duplicated:
    // sharing a pointer would free it twice. The physics body is not copied.
    FreeSkeleton(m_pSkeleton);
    FreeSkeleton(m_pMaskSkeleton);
    m_pSkeleton = CopySkeleton(other->m_pSkeleton);
    m_pMaskSkeleton = CopySkeleton(other->m_pMaskSkeleton);
    m_layerId = other->m_layerId;
}

void CInstance::CopyVariables(ZZObjectBase* other, bool keepMap)
{
    // Returns before anything is removed, so an empty source leaves this instance's variables in
    // place even when keepMap is false.
    if (!other->m_pVariables || other->m_pVariables->Count() == 0)
        return;
    if (!keepMap && m_pVariables) {
        // The ids are gathered first because removing a variable changes the map that the loop
        // walks.
        std::vector<int32_t> ids;
        for (auto [id, cell] : *m_pVariables)
            ids.push_back(id);
        for (int32_t id : ids)
            Struct_RemoveVariableId(this, id);
    }
    Variable_CloneAll(this, other, kCopyDepth, VarCell_Alloc);
}
