/*
 * Keeps the game's object types in one table keyed by index and builds it from the object chunk.
 * Object_Load empties the table, reads the records, links parents, copies inherited events down,
 * spreads collision events over the children of the objects they are against, and last adds an
 * internal object after the records. Inheritance and the spread depend on parent loops having been
 * cut first. A CEvent belongs to the object whose record it came from; the event maps of other
 * objects share the pointer. Instances are listed along the parent chain, so adding and removing
 * must walk the same chain.
 */
#include "objects/CObject.h"

#include "core/Console.h"
#include "core/GameData_Chunk.h"
#include "core/GameHeader.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "objects/CInstance.h"
#include "script/Code_Event.h"
#include "script/Code_Main.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr int32_t kTableBuckets = 512;
const char kInternalPrefix[] = "__ZZInternalObject__";

struct ObjectTable {
    ChainedHash<CObject> objects{kTableBuckets};
    // One more than the highest index inserted, not the number of objects: with objects 0 and 5
    // alone it is 6. Loops up to it must expect a null look-up for a gap.
    int32_t count = 0;
    int32_t internalIndex = 0;
    bool anyManaged = false;
};

ObjectTable g_table;

} // namespace

// --- events

CEvent::~CEvent()
{
    delete m_pCode;
}

bool CEvent::Execute(ZZObjectBase* self, ZZObjectBase* other)
{
    // An event without code counts as having run.
    if (!m_pCode)
        return true;
    // The relative flag is 0 while the event's code runs and is put back on leaving, so an event
    // started from inside another leaves the outer one's setting as it was.
    struct RelativeScope {
        uint8_t saved = g_CurrentEvent.relativeArgument;
        RelativeScope() { g_CurrentEvent.relativeArgument = 0; }
        ~RelativeScope() { g_CurrentEvent.relativeArgument = saved; }
    } relative;
    RValue result;
    RValue_InitUndefined(&result);
    bool ran = Code_ExecuteChecked(self, other, m_pCode, &result);
    RValue_Free(&result);
    return ran;
}

// --- instance lists

void CObjectInstanceList::Append(CInstance* instance)
{
    // No check for duplicates: an instance appended twice would have two nodes, and Remove takes
    // out just the first it meets.
    auto* node = new CObjectInstanceNode{nullptr, m_pTail, instance};
    if (m_pTail)
        m_pTail->m_pNext = node;
    else
        m_pHead = node;
    m_pTail = node;
    ++m_count;
}

// Walks from the head, so the cost grows with the list; false when the instance is not listed,
// which leaves the list unchanged.
bool CObjectInstanceList::Remove(CInstance* instance)
{
    for (CObjectInstanceNode* node = m_pHead; node; node = node->m_pNext) {
        if (node->m_pInstance != instance)
            continue;
        (node->m_pPrevious ? node->m_pPrevious->m_pNext : m_pHead) = node->m_pNext;
        (node->m_pNext ? node->m_pNext->m_pPrevious : m_pTail) = node->m_pPrevious;
        delete node;
        --m_count;
        return true;
    }
    return false;
}

void CObjectInstanceList::Clear()
{
    while (CObjectInstanceNode* node = m_pHead) {
        m_pHead = node->m_pNext;
        // An instance outliving its object forgets it.
        if (node->m_pInstance->m_pListedIn)
            node->m_pInstance->m_pListedIn = nullptr;
        delete node;
    }
    m_pTail = nullptr;
    m_count = 0;
}

// --- object types

CObject::CObject(int32_t index) : m_index(index) {}

// Frees the events of the object's own records. The map m_events is not used for this, because it
// may also hold events that belong to ancestors.
CObject::~CObject()
{
    m_instances.Clear();
    m_descendantInstances.Clear();
    // Newest first: code blocks leave the list of all blocks fastest in that order.
    for (auto event = m_ownEvents.rbegin(); event != m_ownEvents.rend(); ++event)
        delete *event;
    MemoryManager::Free(m_pName);
}

// One look-up is enough once loading is done: inherited events and the spread collision events are
// already in this map, so no parent is searched.
CEvent* CObject::FindEvent(int32_t type, int32_t subtype)
{
    CEvent** event = m_events.Find(Event_Key(type, subtype));
    return event ? *event : nullptr;
}

void CObject::MarkCollisionQueried()
{
    // Either flag ends the walk here, so a repeated query costs one test instead of another pass
    // over the subtree.
    if (m_flags & (OBJECT_COLLISION_EVENTS | OBJECT_COLLISION_QUERIED))
        return;
    m_flags |= OBJECT_COLLISION_QUERIED;
    for (auto [index, child] : m_children)
        child->MarkCollisionQueried();
}

// --- the table

void Object_InitTable()
{
    Object_FreeAll();
}

bool Object_Prepare()
{
    return true;
}

void Object_FreeAll()
{
    // Every object has an index below the count; the newest go first.
    for (int32_t index = g_table.count - 1; index >= 0; --index)
        delete g_table.objects.Remove(index);
    g_table.objects.Clear();
    g_table.count = 0;
    g_table.internalIndex = 0;
    g_table.anyManaged = false;
}

int32_t Object_Count()
{
    return g_table.count;
}

int32_t Object_InternalIndex()
{
    return g_table.internalIndex;
}

bool Object_AnyManaged()
{
    return g_table.anyManaged;
}

// A negative index gives null, which is also what ends the walks that follow m_parentIndex
// upwards.
CObject* Object_FindByIndex(int32_t index)
{
    return index < 0 ? nullptr : g_table.objects.Find(index);
}

bool Object_Exists(int32_t index)
{
    return Object_FindByIndex(index) != nullptr;
}

// Never null, so the result can go straight into a formatted message. The text belongs to the
// object and lasts as long as it does.
const char* Object_GetName(int32_t index)
{
    CObject* object = Object_FindByIndex(index);
    return object && object->m_pName ? object->m_pName : "<undefined>";
}

namespace {

// The table's walk: bucket 0 to 511, each from its head. Objects enter in ascending index order, so a bucket holds
// its indices ascending.
template <typename Visit>
void WalkBucketOrder(Visit visit)
{
    // With 600 objects the order is 0, 512, 1, 513 and so on to 87, 599, then 88, 89 up to 511. A
    // visit that returns false ends the whole walk, not just its bucket.
    for (int32_t bucket = 0; bucket < kTableBuckets; ++bucket) {
        for (int32_t index = bucket; index < g_table.count; index += kTableBuckets) {
            if (CObject* object = g_table.objects.Find(index)) {
                if (!visit(object))
                    return;
            }
        }
    }
}

} // namespace

// When two objects share a name, the first in bucket order wins, so index 512 is found before
// index 1. The answer is -1 for a null or unknown name.
int32_t Object_FindByName(const char* name)
{
    int32_t found = -1;
    WalkBucketOrder([&](CObject* object) {
        if (name && object->m_pName && std::strcmp(object->m_pName, name) == 0) {
            found = object->m_index;
            return false;
        }
        return true;
    });
    return found;
}

void Object_GetIndices(std::vector<int32_t>& indices)
{
    WalkBucketOrder([&](CObject* object) {
        const char* name = object->m_pName;
        // Objects without a name are kept; those with the internal prefix are left out. The size
        // less 1 drops the terminating zero, so whatever number follows the prefix does not
        // matter.
        if (!name || std::strncmp(name, kInternalPrefix, sizeof kInternalPrefix - 1) != 0)
            indices.push_back(object->m_index);
        return true;
    });
}

// The object itself does not count. For 7 with parent 3 and grandparent 1, the indices 3 and 1
// give true and 7 gives false; Object_IsOrDescendsFrom gives true for all three.
bool Object_IsAncestor(const CObject* object, int32_t index)
{
    for (const CObject* o = object ? Object_FindByIndex(object->m_parentIndex) : nullptr; o;
         o = Object_FindByIndex(o->m_parentIndex)) {
        if (o->m_index == index)
            return true;
    }
    return false;
}

bool Object_IsOrDescendsFrom(const CObject* object, int32_t index)
{
    for (const CObject* o = object; o; o = o->m_pParent) {
        if (o->m_index == index)
            return true;
    }
    return false;
}

bool Object_HasEvent(CObject* object, int32_t type, int32_t subtype)
{
    return object && object->FindEvent(type, subtype);
}

void Object_AddInstance(CObject* object, CInstance* instance)
{
    if (!object)
        return;
    // An instance of 7, whose parent is 3 and grandparent 1, enters m_instances of 7 alone but
    // m_descendantInstances of 7, 3 and 1.
    object->m_instances.Append(instance);
    for (CObject* o = object; o; o = o->m_pParent)
        o->m_descendantInstances.Append(instance);
    instance->m_pListedIn = object;
}

void Object_RemoveInstance(CObject* object, CInstance* instance)
{
    if (!object)
        return;
    object->m_instances.Remove(instance);
    for (CObject* o = object; o; o = o->m_pParent)
        o->m_descendantInstances.Remove(instance);
    // The link is cleared only while it still names this object, so an instance already listed
    // under another object keeps its new link.
    if (instance->m_pListedIn == object)
        instance->m_pListedIn = nullptr;
}

// --- collision events

void CObject::ExpandCollisionEvents()
{
    if (m_flags & OBJECT_COLLISIONS_EXPANDED)
        return;
    // A parent can have a higher index than its child and so not have had its turn yet. Expanding
    // it first makes its map complete before it is read below; the recursion ends because parent
    // loops were cut.
    if (m_pParent && !(m_pParent->m_flags & OBJECT_COLLISIONS_EXPANDED))
        m_pParent->ExpandCollisionEvents();
    // The matches are collected first because AddChildCollisionEvents inserts into m_events, the
    // map this loop is walking.
    std::vector<std::pair<CEvent*, CObject*>> againstParents;
    for (auto [key, event] : m_events) {
        // The subtype of a collision event is the index of the object collided with.
        CObject* other = EventKey_Type(key) == 4 ? Object_FindByIndex(EventKey_Subtype(key)) : nullptr;
        if (other && other->m_children.Count() > 0)
            againstParents.emplace_back(event, other);
    }
    for (auto [event, other] : againstParents)
        AddChildCollisionEvents(other, event);
    // Whatever collision entry the parent holds against an existing object, and this object still
    // lacks, is shared as well; entries already here win.
    if (m_pParent) {
        for (auto [key, event] : m_pParent->m_events) {
            if (EventKey_Type(key) == 4 && Object_Exists(EventKey_Subtype(key)) && !m_events.Find(key))
                m_events.Insert(key, event);
        }
    }
    m_flags |= OBJECT_COLLISIONS_EXPANDED;
}

// Enters the same event, not a copy, for the descendants of other. An event against 8, with child
// 9 and grandchild 10, gains keys for 9 and 10. If this object has its own event against 9, the
// walk stops there, and 10 gets that nearer event when ExpandCollisionEvents comes to 9.
void CObject::AddChildCollisionEvents(CObject* other, CEvent* event)
{
    for (auto [index, child] : other->m_children) {
        EventKey key = Event_Key(EVENT_COLLISION, index);
        // A descendant with a collision event of its own here keeps it, and so do the descendants below it.
        if (m_events.Find(key))
            continue;
        m_events.Insert(key, event);
        AddChildCollisionEvents(child, event);
    }
}

// --- reading "OBJT"

namespace {

// Equal to INSTANCE_FIRST_ID, where instance ids begin; LinkParents links no parent index from
// here up.
constexpr int32_t kObjectIndexLimit = 100000;
constexpr uint32_t kActionCodeAt = 32;
constexpr uint32_t kActionBytes = kActionCodeAt + 4;
constexpr uint32_t kEventRecordHead = 8; // i32 subtype, u32 action count

// Where a record's parts lie, by format version: the physics fields from 6, friction, awake and kinematic from 9.
struct RecordLayout {
    uint32_t fixedBytes;
    bool physics;
    bool fullPhysics;
    uint32_t verticesAt;
};

// Nine 4-byte fields make 36 bytes, nine physics fields bring that to 72, and friction, awake and
// kinematic to 84. A version 8 record therefore has 72 fixed bytes.
RecordLayout LayoutFor(uint8_t version)
{
    if (version < 6)
        return RecordLayout{36, false, false, 36};
    if (version < 9)
        return RecordLayout{72, true, false, 72};
    return RecordLayout{84, true, true, 84};
}

using Reader = GameDataReader;

// Text for the messages: "object 3's record" and the like.
struct Named {
    // Longer text is cut to fit. The text lives inside the Named, which must outlast the check it
    // is passed to.
    char text[96];
    template <typename... Args>
    explicit Named(const char* format, Args... args)
    {
        std::snprintf(text, sizeof text, format, args...);
    }
};

bool Flag(const Reader& r, uint32_t at)
{
    return r.U32(at) != 0;
}

void SetFlag(CObject* object, uint32_t flag, bool on)
{
    object->m_flags = on ? (object->m_flags | flag) : (object->m_flags & ~flag);
}

// The sprite word: without any of bits 28-30 the low 31 bits are the index; else the word is (so -1 stays -1).
int32_t SpriteIndex(uint32_t word)
{
    // For example 0x80000005 has bits 28-30 clear and gives 5, while 0xFFFFFFFF stays -1.
    return (word & 0x70000000u) == 0 ? int32_t(word & 0x7FFFFFFFu) : int32_t(word);
}

bool ReadPhysics(const Reader& r, uint32_t at, const RecordLayout& layout, CObject* o, uint32_t* eventsAt)
{
    if (!layout.physics) {
        *eventsAt = at + layout.fixedBytes;
        return true;
    }
    o->m_usesPhysics = Flag(r, at + 36);
    o->m_sensor = Flag(r, at + 40);
    o->m_shape = r.I32(at + 44);
    o->m_density = r.F32(at + 48);
    o->m_restitution = r.F32(at + 52);
    o->m_group = r.I32(at + 56);
    o->m_linearDamping = r.F32(at + 60);
    o->m_angularDamping = r.F32(at + 64);
    int32_t count = r.I32(at + 68);
    // Versions 6 to 8 store none of these three: friction is then 0.2 and the body starts awake
    // and not kinematic.
    o->m_friction = layout.fullPhysics ? r.F32(at + 72) : 0.2f;
    o->m_awake = layout.fullPhysics ? Flag(r, at + 76) : 1;
    o->m_kinematic = layout.fullPhysics ? Flag(r, at + 80) : 0;
    // The vertices lie between the fixed part and the events, 8 bytes each. A version 9 record at
    // 1000 with 3 vertices has them at 1084 and its events at 1108.
    uint32_t verticesAt = at + layout.verticesAt;
    // Tested before the size is worked out, since a negative count would turn into a huge unsigned
    // one.
    if (count < 0) {
        GameData_LoadError(r.chunk, uint64_t(r.chunk.offset) + at + 68, "a vertex count of 0 or more, found %d", count);
        return false;
    }
    Named what("object %d's %d physics vertices", o->m_index, count);
    if (!r.Holds(verticesAt, 8 * uint64_t(count), what.text))
        return false;
    o->m_vertexCount = count;
    o->m_physicsVertices.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        o->m_physicsVertices[size_t(i)] = PhysicsVertex{r.F32(verticesAt + 8 * i), r.F32(verticesAt + 8 * i + 4)};
    *eventsAt = verticesAt + 8 * uint32_t(count);
    return true;
}

bool ReadEventRecord(const Reader& r, uint32_t listAt, int32_t type, uint32_t e, CObject* o)
{
    Named what("event record %u of type %d of object %d", e, type, o->m_index);
    uint32_t at = 0;
    if (!r.Refers(listAt + 4 + 4 * e, kEventRecordHead, what.text, &at))
        return false;
    auto* event = new CEvent(o->m_index);
    // Owned from here on, so an event whose loading fails is still freed with its object.
    o->m_ownEvents.push_back(event);
    if (!event->Load(r.chunk, at + 4))
        return false;
    // A second record with the same key takes the entry; the first stays the object's own to free.
    o->m_events.Insert(Event_Key(type, r.I32(at)), event);
    return true;
}

bool ReadEvents(const Reader& r, uint32_t at, CObject* o)
{
    Named lists("object %d's list of event types", o->m_index);
    // The order matters: the second check reads the count that the first has shown to lie in the
    // chunk. Sizes are worked out in 64 bits so that a large count cannot wrap.
    if (!r.Holds(at, 4, lists.text) || !r.Holds(at + 4, 4 * uint64_t(r.U32(at)), lists.text))
        return false;
    uint32_t types = r.U32(at);
    // The place in this outer list is the event type; the subtype comes from the event record
    // itself.
    for (uint32_t t = 0; t < types; ++t) {
        Named what("object %d's events of type %u", o->m_index, t);
        uint32_t listAt = 0;
        if (!r.Refers(at + 4 + 4 * t, 4, what.text, &listAt) ||
            !r.Holds(listAt + 4, 4 * uint64_t(r.U32(listAt)), what.text))
            return false;
        for (uint32_t e = 0, count = r.U32(listAt); e < count; ++e) {
            if (!ReadEventRecord(r, listAt, int32_t(t), e, o))
                return false;
        }
    }
    return true;
}

bool ReadRecord(const Reader& r, uint32_t at, const RecordLayout& layout, CObject* o)
{
    const char* name = nullptr;
    if (!GameData_ReadString(r.chunk, at, &name))
        return false;
    // An empty name leaves m_pName null, so the object shows as "<undefined>" and cannot be found
    // by name.
    if (name && name[0])
        o->m_pName = MemoryManager::StrDup(name);
    o->m_spriteIndex = SpriteIndex(r.U32(at + 4));
    SetFlag(o, OBJECT_VISIBLE, Flag(r, at + 8));
    SetFlag(o, OBJECT_MANAGED, Flag(r, at + 12));
    SetFlag(o, OBJECT_SOLID, Flag(r, at + 16));
    o->m_depth = r.I32(at + 20);
    SetFlag(o, OBJECT_PERSISTENT, Flag(r, at + 24));
    o->m_parentIndex = r.I32(at + 28);
    o->m_maskIndex = r.I32(at + 32);
    uint32_t eventsAt = 0;
    return ReadPhysics(r, at, layout, o, &eventsAt) && ReadEvents(r, eventsAt, o);
}

void Insert(CObject* object)
{
    g_table.objects.Insert(object->m_index, object);
    if (object->m_index >= g_table.count)
        g_table.count = object->m_index + 1;
}

bool ReadRecords(const Reader& r, uint8_t version)
{
    if (!r.Holds(0, 4, "a u32 object count") || !r.Holds(4, 4 * uint64_t(r.U32(0)), "the object record positions"))
        return false;
    const RecordLayout layout = LayoutFor(version);
    for (uint32_t i = 0, count = r.U32(0); i < count; ++i) {
        // A position of 0 means no object has this index; the gap stays and later objects keep
        // their own indices.
        if (r.U32(4 + 4 * i) == 0)
            continue;
        Named what("object %u's %u-byte record", i, layout.fixedBytes);
        uint32_t at = 0;
        if (!r.Refers(4 + 4 * i, layout.fixedBytes, what.text, &at))
            return false;
        auto* object = new CObject(int32_t(i));
        // In the table before it is read, so Object_FreeAll also frees an object whose record
        // turns out to be bad.
        Insert(object);
        if (!ReadRecord(r, at, layout, object))
            return false;
        g_table.anyManaged = g_table.anyManaged || (object->m_flags & OBJECT_MANAGED);
    }
    return true;
}

// A loop in the file's parent chains would make every walk up a chain endless: the link that closes it is cut.
void CutParentLoops()
{
    for (int32_t index = 0; index < g_table.count; ++index) {
        CObject* object = Object_FindByIndex(index);
        if (!object)
            continue;
        int32_t steps = 0;
        // The step limit is for an object that leads into a loop without being part of it. With 0
        // under 2, 2 under 3 and 3 under 2, the walk from 0 never meets 0 and stops at the limit;
        // the walk from 2 then meets 2 and cuts its link to 3.
        for (CObject* p = object->m_pParent; p && steps <= g_table.count; p = p->m_pParent, ++steps) {
            if (p != object)
                continue;
            g_ReleaseConsole.Output("Object %s (%d): its parent chain loops back to it; the link to its parent %d is "
                                    "cut\n",
                                    Object_GetName(index), index, object->m_parentIndex);
            // The child entry, the pointer and the index all go, because some walks follow
            // m_pParent and others m_parentIndex.
            object->m_pParent->m_children.Remove(index);
            object->m_pParent = nullptr;
            object->m_parentIndex = -1;
            break;
        }
    }
}

void LinkParents()
{
    // A pass of its own after reading, since a parent's record may come after its child's.
    for (int32_t index = 0; index < g_table.count; ++index) {
        CObject* object = Object_FindByIndex(index);
        CObject* parent = object && object->m_parentIndex < kObjectIndexLimit
                              ? Object_FindByIndex(object->m_parentIndex)
                              : nullptr;
        if (!parent)
            continue;
        object->m_pParent = parent;
        parent->m_children.Insert(index, object);
    }
    CutParentLoops();
}

// Each object takes every event of its ancestors that it lacks; the nearest ancestor comes first, so its entry wins.
void InheritEvents()
{
    for (int32_t index = 0; index < g_table.count; ++index) {
        CObject* object = Object_FindByIndex(index);
        if (!object)
            continue;
        for (CObject* a = Object_FindByIndex(object->m_parentIndex); a; a = Object_FindByIndex(a->m_parentIndex)) {
            for (auto [key, event] : a->m_events) {
                // The result does not depend on index order: an ancestor handled earlier already
                // holds inherited events, but they come from the rest of this same chain.
                if (!object->m_events.Find(key))
                    object->m_events.Insert(key, event);
            }
        }
    }
}

// Takes the record count as its index, so it lies past every record even when the last ones are
// gaps: 10 records give index 10 and the name "__ZZInternalObject__10".
void AppendInternalObject(int32_t index)
{
    auto* internal = new CObject(index);
    char name[48];
    std::snprintf(name, sizeof name, "%s%d", kInternalPrefix, index);
    internal->m_pName = MemoryManager::StrDup(name);
    Insert(internal);
    g_table.internalIndex = index;
}

} // namespace

bool CEvent::Load(const GameDataChunk& chunk, uint32_t at)
{
    const Reader r{chunk};
    if (!r.Holds(at, 4, "an action count"))
        return false;
    // Without actions m_pCode stays null, and Execute then just reports success.
    if (r.U32(at) == 0)
        return true;
    uint32_t action = 0;
    if (!r.Holds(at + 4, 4, "the first action's position") ||
        !r.Refers(at + 4, kActionBytes, "the first action's record", &action))
        return false;
    // Only the first action's code is used, whatever the count; -1 means it has none.
    int32_t codeIndex = r.I32(action + kActionCodeAt);
    if (codeIndex != -1)
        m_pCode = new CCode(codeIndex);
    return true;
}

bool Object_LoadChunk(const GameDataChunk& chunk)
{
    return Object_Load(chunk, GameHeader_Get().version);
}

bool Object_Load(const GameDataChunk& chunk, uint8_t version)
{
    Object_FreeAll();
    const Reader r{chunk};
    // On failure the objects read so far stay in the table, unlinked and without the internal
    // object, until the next Object_FreeAll.
    if (!ReadRecords(r, version))
        return false;
    uint32_t records = r.U32(0);
    LinkParents();
    // The time reported below covers InheritEvents as well as the spread of collision events.
    int64_t start = Timing_GetTimeMicros();
    InheritEvents();
    for (int32_t index = 0; index < g_table.count; ++index) {
        if (CObject* object = Object_FindByIndex(index))
            object->ExpandCollisionEvents();
    }
    g_ReleaseConsole.Output("Collision Event time(microsecs)=%ld\n", long(Timing_GetTimeMicros() - start));
    AppendInternalObject(int32_t(records));
    return true;
}
