/*
 * Checks object types from both ends: the writer's bytes for the object chunk, and the table the
 * loader builds from them. ObjectFile turns records into a whole data file, and the first tests
 * read words of it at computed offsets. The fixture then loads such records and looks at fields,
 * inherited and collision events, cut parent loops and freed code blocks. The test of malformed
 * data instead damages one word of a good file at a time and loads the chunk directly, so it also
 * cleans up by itself.
 */
#include "objects/CObject.h"

#include "datafile/Chunk_OBJT.h"
#include "script/Code_Main.h"
#include "support/ConsoleCapture.h"
#include "support/ObjectFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using datafile::ObjectEvent;
using datafile::ObjectRecord;
using datafile::ReadU32;

// The word is copied bit by bit into the float; a plain conversion would turn the bit pattern into
// a large number.
float F32At(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t word = ReadU32(bytes, at);
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

TEST(ObjectChunkWriter, LaysOutAVersion9RecordItsEventsAndTheAction)
{
    ObjectRecord o;
    o.name = "obj_a";
    o.sprite = 7;
    o.solid = true;
    // Depth is signed but is read back as an unsigned word, hence the uint32_t(-5) below.
    o.depth = -5;
    o.parent = 3;
    o.physics.uses = true;
    o.physics.friction = 0.75f;
    o.physics.vertices = {{1.5f, 2.5f}};
    o.events = {ObjectEvent{0, 0, 42}};
    std::vector<uint8_t> file = ObjectFile({o}, 9);
    // The body starts at 16: count, the record's position (24), the 84-byte record and the vertex, then the type
    // list at 116, its one list at 124, the event record at 132 and its action at 144.
    EXPECT_EQ(ReadU32(file, 16), 1u);
    // Positions in the chunk count from the start of the file, not of the chunk, so they can be
    // used as they are in ReadU32.
    EXPECT_EQ(ReadU32(file, 20), 24u);
    EXPECT_EQ(ReadU32(file, 24 + 4), 7u);
    EXPECT_EQ(ReadU32(file, 24 + 8), 1u) << "visible";
    EXPECT_EQ(ReadU32(file, 24 + 16), 1u) << "solid";
    EXPECT_EQ(ReadU32(file, 24 + 20), uint32_t(-5));
    EXPECT_EQ(ReadU32(file, 24 + 28), 3u);
    // The record sets no mask, so this is the default, -1 for none.
    EXPECT_EQ(ReadU32(file, 24 + 32), uint32_t(-1)) << "mask";
    EXPECT_EQ(ReadU32(file, 24 + 36), 1u) << "uses physics";
    EXPECT_EQ(ReadU32(file, 24 + 68), 1u) << "vertex count";
    EXPECT_EQ(F32At(file, 24 + 72), 0.75f);
    EXPECT_EQ(ReadU32(file, 24 + 76), 1u) << "awake";
    // The vertices follow straight after the 84 bytes, at 108, with eight bytes a vertex.
    EXPECT_EQ(F32At(file, 24 + 84), 1.5f);
    EXPECT_EQ(F32At(file, 24 + 88), 2.5f);
    EXPECT_EQ(ReadU32(file, 116), 1u) << "one event type";
    EXPECT_EQ(ReadU32(file, 120), 124u);
    // Each list has the same shape: a count, then that many positions. The type list leads to the
    // event list, that to the event, and the event to its action.
    EXPECT_EQ(ReadU32(file, 124), 1u);
    EXPECT_EQ(ReadU32(file, 128), 132u);
    EXPECT_EQ(ReadU32(file, 132), 0u) << "subtype";
    EXPECT_EQ(ReadU32(file, 136), 1u) << "action count";
    EXPECT_EQ(ReadU32(file, 140), 144u);
    EXPECT_EQ(ReadU32(file, 144 + 32), 42u) << "the code index at byte 32 of the action";
    // The length word leaves out the header before it: the body runs from 16 to 180, which is 164
    // bytes.
    EXPECT_EQ(ReadU32(file, 12), 180u - 16u) << "the chunk ends after the action";
}

TEST(ObjectChunkWriter, OlderVersionsLeaveOutThePhysicsOrItsLastFields)
{
    ObjectRecord o;
    o.physics.vertices = {{1, 2}};
    // The event-type count follows the record: at 36 below 6, after 72 and one vertex for 6 to 8, 84 from 9.
    const struct {
        uint8_t version;
        uint32_t typeCountAt;
    } cases[] = {{5, 36}, {8, 80}, {9, 92}};
    for (const auto& c : cases) {
        std::vector<uint8_t> file = ObjectFile({o}, c.version);
        // With one object and no events the type count is the last word. The length is 8 bytes for
        // the object count and position, then the record, then 4 for that count: 48 bytes in
        // version 5 and 104 in version 9.
        EXPECT_EQ(ReadU32(file, 12), 8u + c.typeCountAt + 4u) << int(c.version);
    }
}

// The console capture is declared first, so it is in place before the objects are loaded and
// outlasts them.
class ObjectTypes : public testing::Test {
protected:
    // One test frees the objects itself, so Free has to cope with being called a second time.
    void TearDown() override { m_objects.Free(); }

    bool Load(const ObjectSlots& slots, uint8_t version = 17) { return m_objects.Load(slots, version); }

    static CObject* At(int32_t index) { return Object_FindByIndex(index); }
    // The index of the object that defines the event the table holds, -1 for none.
    static int32_t DefinedBy(int32_t object, int32_t type, int32_t subtype)
    {
        // A missing object and a missing event both give -1. An inherited event gives the index of
        // the ancestor, since the table entry is the ancestor's own event.
        CEvent* event = At(object) ? At(object)->FindEvent(type, subtype) : nullptr;
        return event ? event->m_objectIndex : -1;
    }

    ConsoleCapture m_console;
    ObjectFixture m_objects;
};

TEST_F(ObjectTypes, PhysicsFieldsFollowTheFormatVersion)
{
    ObjectRecord o = ObjectNamed("obj_body");
    o.physics.uses = true;
    o.physics.density = 2;
    o.physics.friction = 0.9f;
    o.physics.awake = false;
    o.physics.kinematic = true;
    // Two different vertices are needed: reading from the wrong offset would shift the numbers and
    // show up in the second one.
    o.physics.vertices = {{1, 2}, {3, 4}};
    // Version 5 has no physics, so the fields are 0. Version 8 ends before friction, awake and
    // kinematic, which take the defaults 0.2, true and false although the record says otherwise.
    // Version 17 gives the record's own values.
    const struct {
        uint8_t version;
        bool uses;
        float density;
        float friction;
        bool awake;
        bool kinematic;
        size_t vertices;
    } cases[] = {
        {5, false, 0, 0, false, false, 0},
        {8, true, 2, 0.2f, true, false, 2},
        {17, true, 2, 0.9f, false, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.version));
        ASSERT_TRUE(Load({o}, c.version));
        CObject* object = At(0);
        EXPECT_EQ(bool(object->m_usesPhysics), c.uses);
        EXPECT_EQ(object->m_density, c.density);
        EXPECT_EQ(object->m_friction, c.friction);
        EXPECT_EQ(bool(object->m_awake), c.awake);
        EXPECT_EQ(bool(object->m_kinematic), c.kinematic);
        ASSERT_EQ(object->m_physicsVertices.size(), c.vertices);
        if (c.vertices) {
            EXPECT_EQ(object->m_physicsVertices[1].y, 4) << "the vertices read from their version's place";
        }
    }
}

TEST_F(ObjectTypes, RecordFieldsAndTheSpriteWord)
{
    ObjectRecord a = ObjectNamed("obj_a");
    a.sprite = int32_t(0x80000005u); // bit 31 alone is dropped
    a.visible = false;
    a.solid = true;
    a.persistent = true;
    a.managed = true;
    a.depth = 100;
    a.mask = 9;
    ObjectRecord b = ObjectNamed("");
    b.sprite = -1; // bits 28-30 set: the word as it is
    ASSERT_TRUE(Load({a, b}));
    EXPECT_EQ(At(0)->m_spriteIndex, 5);
    // Loading may set other flags as well, so just the four read from the record are compared.
    const uint32_t read = OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT | OBJECT_MANAGED;
    EXPECT_EQ(At(0)->m_flags & read, uint32_t(OBJECT_SOLID | OBJECT_PERSISTENT | OBJECT_MANAGED));
    EXPECT_EQ(At(0)->m_depth, 100);
    EXPECT_EQ(At(0)->m_maskIndex, 9);
    EXPECT_TRUE(Object_AnyManaged());
    EXPECT_EQ(At(1)->m_spriteIndex, -1);
    EXPECT_EQ(At(1)->m_pName, nullptr) << "an empty name is none";
    EXPECT_STREQ(Object_GetName(1), "<undefined>");
}

TEST_F(ObjectTypes, RecordsWithHolesGiveTheirCountPlusTheInternalObject)
{
    // Holes keep their slots: obj_c stays at 2, and the empty last slot still counts, which puts
    // the internal object at 4.
    ASSERT_TRUE(Load({ObjectNamed("obj_a"), std::nullopt, ObjectNamed("obj_c"), std::nullopt}));
    EXPECT_EQ(Object_Count(), 5);
    EXPECT_EQ(Object_InternalIndex(), 4);
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_FALSE(Object_Exists(3));
    EXPECT_STREQ(Object_GetName(4), "__ZZInternalObject__4");
    EXPECT_EQ(Object_FindByName("__ZZInternalObject__4"), 4);
    EXPECT_EQ(Object_FindByName("obj_c"), 2);
    EXPECT_EQ(Object_FindByName("OBJ_C"), -1) << "names compare exactly";
    std::vector<int32_t> listed;
    Object_GetIndices(listed);
    // The holes at 1 and 3 are left out as well, so these indices can be used without a check for
    // existence.
    EXPECT_EQ(listed, (std::vector<int32_t>{0, 2})) << "never the internal object";
    EXPECT_STREQ(Object_GetName(7), "<undefined>");
}

TEST_F(ObjectTypes, EachObjectTakesTheNearestAncestorsEvents)
{
    // Grandparent: Create and Step; parent: its own Step; grandchild: nothing of its own.
    ASSERT_TRUE(Load({
        ObjectNamed("obj_grand", -1, {ObjectEvent{0, 0, 1}, ObjectEvent{3, 0, 2}}),
        ObjectNamed("obj_parent", 0, {ObjectEvent{3, 0, 3}}),
        ObjectNamed("obj_child", 1),
    }));
    EXPECT_EQ(DefinedBy(2, 3, 0), 1) << "the parent's Step";
    EXPECT_EQ(DefinedBy(2, 0, 0), 0) << "the grandparent's Create";
    EXPECT_EQ(DefinedBy(1, 0, 0), 0);
    EXPECT_EQ(DefinedBy(2, 7, 4), -1);
    EXPECT_TRUE(Object_IsAncestor(At(2), 0));
    EXPECT_FALSE(Object_IsAncestor(At(2), 2)) << "an object is not its own ancestor";
    // Children are the direct ones: obj_child hangs under obj_parent and isn't counted here.
    EXPECT_EQ(At(0)->m_children.Count(), 1);
}

TEST_F(ObjectTypes, ACollisionEventAgainstAParentReachesItsDescendantsButThoseWithTheirOwn)
{
    // obj_hunter collides with obj_prey (children obj_fox and obj_hare, obj_fox has obj_cub), and has an event of its
    // own against obj_fox; obj_pup inherits obj_hunter's.
    enum { HUNTER, PREY, FOX, HARE, CUB, PUP };
    ASSERT_TRUE(Load({
        ObjectNamed("obj_hunter", -1, {ObjectEvent{4, PREY, 1}, ObjectEvent{4, FOX, 2}}),
        ObjectNamed("obj_prey"),
        ObjectNamed("obj_fox", PREY),
        ObjectNamed("obj_hare", PREY),
        ObjectNamed("obj_cub", FOX),
        ObjectNamed("obj_pup", HUNTER),
    }));
    // Events are compared by address: a descendant's entry points to the very event of its
    // ancestor, not to a copy.
    CEvent* againstPrey = At(HUNTER)->FindEvent(4, PREY);
    CEvent* againstFox = At(HUNTER)->FindEvent(4, FOX);
    ASSERT_NE(againstPrey, againstFox);
    EXPECT_EQ(At(HUNTER)->FindEvent(4, HARE), againstPrey);
    // The cub descends from both the fox and the prey; the nearer one decides, so it gets the
    // event against the fox.
    EXPECT_EQ(At(HUNTER)->FindEvent(4, CUB), againstFox) << "below its own event the fox's descendants take that one";
    EXPECT_EQ(At(PUP)->FindEvent(4, HARE), againstPrey) << "a child takes the expanded events too";
    EXPECT_EQ(At(PUP)->FindEvent(4, CUB), againstFox);
    // The expansion works for the side that defines the event; the prey gets nothing in return.
    EXPECT_EQ(At(PREY)->FindEvent(4, HUNTER), nullptr);
}

TEST_F(ObjectTypes, AParentLoopIsCutAtLoadWithAWarning)
{
    // obj_a and obj_b name each other as parent, and obj_self names itself.
    ASSERT_TRUE(Load({
        ObjectNamed("obj_a", 1, {ObjectEvent{3, 0, 1}}),
        ObjectNamed("obj_b", 0, {ObjectEvent{0, 0, 2}}),
        ObjectNamed("obj_self", 2),
    }));
    EXPECT_NE(m_console.Text().find("Object obj_a (0): its parent chain loops back to it; the link to its parent 1 is "
                                    "cut\n"),
              std::string::npos)
        << m_console.Text();
    EXPECT_EQ(At(0)->m_pParent, nullptr);
    // Once obj_a has no parent, the chain from obj_b ends there, so its link can stay and it still
    // inherits the Step event.
    EXPECT_EQ(At(1)->m_pParent, At(0)) << "one cut is enough";
    EXPECT_EQ(DefinedBy(1, 3, 0), 0);
    EXPECT_EQ(At(2)->m_pParent, nullptr) << "its own parent";
    // There is no object 5, so the search has to go up to the end of the chain. It ends because
    // the link to itself is gone.
    EXPECT_FALSE(Object_IsAncestor(At(2), 5));
}

TEST_F(ObjectTypes, FreeingTheObjectsFreesEveryEventsCodeOnce)
{
    // Walks the global list of code blocks. Other code may have put blocks there, so the test
    // compares with the count taken beforehand instead of with 0.
    auto blocks = [] {
        int n = 0;
        for (CCode* code = Code_FirstBlock(); code; code = code->m_pNext)
            ++n;
        return n;
    };
    int before = blocks();
    ASSERT_TRUE(Load({
        ObjectNamed("obj_a", -1, {ObjectEvent{0, 0, 1}, ObjectEvent{0, 0, 2}, ObjectEvent{4, 1, 3}}),
        ObjectNamed("obj_b", 0, {ObjectEvent{2, 0, -1}}),
        ObjectNamed("obj_c", 1),
    }));
    // The first Create loses its place in the event table, but its code block stays in the list
    // until the objects are freed.
    EXPECT_EQ(blocks(), before + 3) << "two Creates (the second takes the key) and the collision; -1 makes none";
    EXPECT_EQ(At(0)->FindEvent(0, 0)->m_pCode->m_codeIndex, 2);
    EXPECT_NE(At(1)->FindEvent(2, 0), nullptr) << "an event without code is still an event";
    EXPECT_EQ(At(1)->FindEvent(2, 0)->m_pCode, nullptr);
    m_objects.Free();
    // The children share their ancestors' events, so freeing must go by the owner: one block left
    // over or freed twice would upset this count.
    EXPECT_EQ(blocks(), before);
    EXPECT_EQ(Object_Count(), 0);
}

TEST_F(ObjectTypes, AMalformedChunkFailsTheLoadNamingTheChunkAndOffset)
{
    ObjectRecord o = ObjectNamed("obj_a", -1, {ObjectEvent{0, 0, 1}});
    std::vector<uint8_t> file = ObjectFile({o}, 17);
    // Body at 16: count, the record's position at 20, the record at 24 (84 bytes); the type list at 108, its one list
    // at 116, the event record at 124, its action's position at 132.
    const uint32_t chunkLength = ReadU32(file, 12);
    // The word at byte offset "at" is overwritten with "value", and "error" is a part of the
    // message the load must print.
    struct Case {
        uint32_t at;
        uint32_t value;
        std::string error;
    };
    // The damage goes from the object count down to the action's position. It covers counts that
    // don't fit the chunk or are negative, and positions before its start or just past its end,
    // such as 16 + chunkLength.
    const Case cases[] = {
        {16, 1000, "expected the object record positions"},
        {20, uint32_t(file.size()), "at offset 20: expected the position of object 0's 84-byte record inside the "
                                    "chunk, found " + std::to_string(file.size())},
        {24 + 68, uint32_t(-2), "at offset 92: expected a vertex count of 0 or more, found -2"},
        {24 + 68, 1000, "expected object 0's 1000 physics vertices"},
        {112, 8, "at offset 112: expected the position of object 0's events of type 0 inside the chunk, found 8"},
        {132, 16 + chunkLength, "at offset 132: expected the position of the first action's record inside the chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        // A fresh copy for each case keeps the damage from adding up.
        std::vector<uint8_t> broken = file;
        datafile::WriteU32(broken, c.at, c.value);
        // A capture of its own makes sure that the message found belongs to this case and not to
        // an earlier one.
        ConsoleCapture console;
        EXPECT_FALSE(Object_Load(ChunkOf(broken, "OBJT"), 17));
        EXPECT_NE(console.Text().find("Data file error: chunk \"OBJT\""), std::string::npos) << console.Text();
        EXPECT_NE(console.Text().find(c.error), std::string::npos) << console.Text();
        // The load went past the fixture, so whatever it left in the table is removed here before
        // the next case.
        Object_FreeAll();
    }
    // The file bytes lived in vectors local to the loop, so the global image must not keep
    // pointing at them.
    GameData_SetImage(nullptr, 0);
}

TEST_F(ObjectTypes, CollisionQueriesMarkAnObjectAndItsDescendants)
{
    ASSERT_TRUE(Load({ObjectNamed("obj_a"), ObjectNamed("obj_b", 0), ObjectNamed("obj_c")}));
    // The flag is set by hand, since none of the three records has a collision event.
    At(2)->m_flags |= OBJECT_COLLISION_EVENTS;
    At(0)->MarkCollisionQueried();
    At(2)->MarkCollisionQueried();
    // obj_b was not marked directly; the call on its parent reached it.
    EXPECT_TRUE(At(1)->m_flags & OBJECT_COLLISION_QUERIED);
    EXPECT_FALSE(At(2)->m_flags & OBJECT_COLLISION_QUERIED) << "it takes part in collisions already";
}

} // namespace
