// Object types: the class of every game instance - its name, parent, the defaults a new instance takes, its physics
// settings and its event table - read from the data file's "OBJT" chunk.
//
// Invariants, once Object_Load has run:
//   - Object indices are the positions in the chunk; a position without a record has no object, so every lookup
//     may miss. One more object follows the chunk's: the internal object "__ZZInternalObject__<N>" at index N, the
//     object of the placeholder instances that run code belonging to no game instance.
//   - The parent chains hold no loop (a loop in the file is cut at load, with a warning).
//   - An event table holds the object's own events, the events it inherits (the nearest ancestor's wins) and the
//     collision events that follow from the other object's descendants, so dispatch needs one look-up and never
//     walks the parent chain. Every CEvent belongs to the object whose record defines it; the other tables only
//     point at it.
//   - An object's instance list holds the instances of exactly that object; its descendant-instance list those of
//     the object and of every descendant (each appended at the tail).
// Objects are neither added nor removed while a game runs; only the flags 0x08 and 0x20 and the instance lists
// change. Main thread only.
#pragma once

#include "core/Hash.h"

#include <cstdint>
#include <vector>

class CCode;
class CInstance;
class ZZObjectBase;
struct GameDataChunk;

// The key of an event table: (type << 32) | subtype, the subtype widened with its sign.
using EventKey = int64_t;

constexpr EventKey Event_Key(int32_t type, int32_t subtype)
{
    return int64_t(uint64_t(uint32_t(type)) << 32) | int64_t(subtype);
}
constexpr int32_t EventKey_Type(EventKey key)
{
    return int32_t(uint64_t(key) >> 32);
}
constexpr int32_t EventKey_Subtype(EventKey key)
{
    return int32_t(uint32_t(uint64_t(key)));
}

// Event tables hash a key as the high half of key x 0x9E3779B97F4A7C55, plus 1.
struct EventKeyHash {
    static uint32_t Hash(EventKey key) { return uint32_t((uint64_t(key) * 0x9E3779B97F4A7C55ull) >> 32) + 1u; }
    static bool Equal(EventKey a, EventKey b) { return a == b; }
};

enum ObjectFlag : uint32_t {
    OBJECT_SOLID = 0x01,
    OBJECT_VISIBLE = 0x02,
    OBJECT_PERSISTENT = 0x04,
    OBJECT_COLLISION_EVENTS = 0x08,   // has a collision event, or is the other object of one
    OBJECT_COLLISION_QUERIED = 0x20,  // named by a collision query: its instances stay in the spatial index
    OBJECT_COLLISIONS_EXPANDED = 0x40, // working mark of CObject::ExpandCollisionEvents
    OBJECT_MANAGED = 0x80,            // instances belong to the rollback layer's managed state
};

// The code of one event (or timeline moment) and the object whose record defines it.
class CEvent {
public:
    explicit CEvent(int32_t objectIndex) : m_objectIndex(objectIndex) {}
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Reads the action list {u32 count, u32 absolute offsets} at body offset `at` of the chunk: when there is a first
    // action, the i32 at its byte 32 is the code index, and an index other than -1 gives the event a code block.
    // False (reported) when the list or the first action lies outside the chunk.
    bool Load(const GameDataChunk& chunk, uint32_t at);
    // Runs the code, if any, with self and other (Code_ExecuteChecked); argument_relative reads 0 meanwhile.
    bool Execute(ZZObjectBase* self, ZZObjectBase* other);

    CCode* m_pCode = nullptr; // owned; null when the event has no code
    int32_t m_objectIndex;
};

// A list of instances in nodes, new ones at the tail.
struct CObjectInstanceNode {
    CObjectInstanceNode* m_pNext;
    CObjectInstanceNode* m_pPrevious;
    CInstance* m_pInstance;
};

struct CObjectInstanceList {
    CObjectInstanceNode* m_pHead = nullptr;
    CObjectInstanceNode* m_pTail = nullptr;
    int32_t m_count = 0;

    void Append(CInstance* instance);
    // Takes out the first node holding the instance; false when none does.
    bool Remove(CInstance* instance);
    void Clear();
};

struct PhysicsVertex {
    float x;
    float y;
};

class CObject {
public:
    // Visible, no sprite, depth 0, no parent, the sprite's own mask, empty tables and lists.
    explicit CObject(int32_t index);
    // Frees the events the object defines (each once, with its code), the name and the lists.
    ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    // Own, inherited and expanded events alike; null when the table has none for the key.
    CEvent* FindEvent(int32_t type, int32_t subtype);
    // Gives the object, under (4, c), its collision event against an object with descendants for every
    // descendant c that has no collision event of its own here, and takes the parent's collision events it lacks
    // (the parent is expanded first). Once per object (flag 0x40).
    void ExpandCollisionEvents();
    // (4, c) -> event for each child c of `other` whose key is absent, and so on down that child's descendants.
    void AddChildCollisionEvents(CObject* other, CEvent* event);
    // Flag 0x20 on the object and its descendants, unless it has 0x08 or 0x20 already.
    void MarkCollisionQueried();

    char* m_pName = nullptr; // owned; null when the record's name is empty
    CObject* m_pParent = nullptr;
    CHashMap<int32_t, CObject*> m_children{4};
    CHashMap<EventKey, CEvent*, EventKeyHash> m_events{8};
    std::vector<PhysicsVertex> m_physicsVertices;
    uint8_t m_usesPhysics = 0;
    uint8_t m_sensor = 0;
    uint8_t m_awake = 0;
    uint8_t m_kinematic = 0;
    int32_t m_shape = 0; // 0 circle (centre, then a point on it), 1 and 2 the vertices' shape
    int32_t m_group = 0;
    float m_density = 0;
    float m_restitution = 0;
    float m_linearDamping = 0;
    float m_angularDamping = 0;
    float m_friction = 0;
    int32_t m_vertexCount = 0;
    CObjectInstanceList m_instances;           // of exactly this object
    CObjectInstanceList m_descendantInstances; // of this object and of every descendant
    uint32_t m_flags = 0x12; // a new object's flags: visible (0x10 has no meaning of its own)
    int32_t m_spriteIndex = -1;
    int32_t m_depth = 0;
    int32_t m_parentIndex = -1;
    int32_t m_maskIndex = -1;
    int32_t m_index;
    std::vector<CEvent*> m_ownEvents; // the events this object's record defines, in the order read
};

// --- the table
// The empty table (start of the chunk walk): object count 0.
void Object_InitTable();
// The chunk walk's reader of "OBJT", by the header's format version.
bool Object_LoadChunk(const GameDataChunk& chunk);
// Reads "OBJT" for a format version (Object_Load.cpp): records, parents (loops cut), inherited events, expanded
// collision events, then the internal object; logs "Collision Event time(microsecs)=%ld\n". False (reported, naming
// the chunk and the offset) for a malformed chunk; the objects read before stay in the table.
bool Object_Load(const GameDataChunk& chunk, uint8_t version);
// PrepareGame's step: nothing to prepare.
bool Object_Prepare();
// The end of a game's run: every object freed, the count and the internal index 0.
void Object_FreeAll();

// Records plus the internal object.
int32_t Object_Count();
int32_t Object_InternalIndex();
// Some object of the table is managed (the collision pairs are then wanted).
bool Object_AnyManaged();

// --- look-ups
CObject* Object_FindByIndex(int32_t index);
bool Object_Exists(int32_t index);
// "<undefined>" when there is no such object or it has no name.
const char* Object_GetName(int32_t index);
// The first object, in the table's bucket order, whose name equals the text exactly; -1 when none (nameless objects
// never match).
int32_t Object_FindByName(const char* name);
// Appends, in the same order, every object whose name does not begin with "__ZZInternalObject__".
void Object_GetIndices(std::vector<int32_t>& indices);
// True when index is among the object's ancestors (the object is not its own).
bool Object_IsAncestor(const CObject* object, int32_t index);
// True when the object is the one with that index or descends from it.
bool Object_IsOrDescendsFrom(const CObject* object, int32_t index);
bool Object_HasEvent(CObject* object, int32_t type, int32_t subtype);

// --- instance lists
// Appends the instance to the object's instance list and to the descendant-instance lists of the object and of every
// ancestor; the instance notes the object whose lists now hold it. Remove takes it out of the same lists.
void Object_AddInstance(CObject* object, CInstance* instance);
void Object_RemoveInstance(CObject* object, CInstance* instance);
