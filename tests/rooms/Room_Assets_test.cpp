// Rooms read from the ROOM chunk: the writer's bytes against the layout, the record's settings by its version and
// the data file's, the refusals of malformed chunks, the room order, and the running copy of a definition.
#include "rooms/Room_Assets.h"

#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_STRG.h"
#include "objects/CInstance.h"
#include "rooms/CRoom.h"
#include "rooms/Room_Startup.h"
#include "support/ChunkFixture.h"
#include "support/ConsoleCapture.h"
#include "support/ObjectFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

using Rooms = std::vector<std::optional<datafile::RoomRecord>>;

// ROOM is written first, so its header starts at byte 8 and its contents at byte 16, and the tests
// that read or patch fixed offsets depend on that. An empty optional becomes a position of 0 in
// the list.
std::vector<uint8_t> RoomFile(const Rooms& rooms)
{
    datafile::Writer w;
    datafile::WriteROOM(w, rooms);
    datafile::WriteSTRG(w);
    return w.Finish();
}

// Everything but the name keeps the record's defaults, and some expectations rest on them, such as
// record version 4 in the byte test.
datafile::RoomRecord Named(const char* name)
{
    datafile::RoomRecord room;
    room.name = name;
    return room;
}

// Scale, colour and angle stay at their defaults, which the byte test reads back as 1.0 and opaque
// white.
datafile::RoomInstance PlacedAt(int32_t object, int32_t id, int32_t x, int32_t y)
{
    datafile::RoomInstance placed;
    placed.object = object;
    placed.id = id;
    placed.x = x;
    placed.y = y;
    return placed;
}

class RoomLoad : public testing::Test {
protected:
    // The rooms go before the image is cleared. The bytes in m_file are a member, so they are
    // destroyed only after both steps.
    void TearDown() override
    {
        Room_FreeAll();
        GameData_SetImage(nullptr, 0);
    }

    // The bytes are kept in the fixture rather than in a local, so they outlive the call. A second
    // Load replaces them along with the rooms.
    bool Load(const Rooms& rooms, uint8_t dataVersion = 17)
    {
        m_file = RoomFile(rooms);
        return Room_Load(ChunkOf(m_file, "ROOM"), dataVersion);
    }

    std::vector<uint8_t> m_file;
};

TEST(RoomWriter, LaysTheRecordOutAsTheFormatSays)
{
    datafile::RoomRecord room = Named("rm_bytes");
    room.width = 320;
    room.speed = 45;
    room.viewsEnabled = true;
    room.clearDisplay = false;
    room.views = {datafile::RoomView{}};
    room.views[0].portWidth = 300;
    room.instances = {PlacedAt(2, 100007, 16, 24)};
    room.creationOrder = {100007};
    std::vector<uint8_t> f = RoomFile({std::nullopt, room});
    using datafile::ReadU32;
    // The contents start at 16: the count there, the two positions at 20 and 24, and the first
    // record at 28, which is body + 12.
    const uint32_t body = 8 + 8; // FORM header, then the ROOM chunk's header
    ASSERT_EQ(ReadU32(f, 8), 0x4D4F4F52u) << "ROOM";
    EXPECT_EQ(ReadU32(f, body), 2u);
    EXPECT_EQ(ReadU32(f, body + 4), 0u) << "a missing room";
    // Positions count from the start of the file, not of the chunk, so each one read can index `f`
    // directly.
    const uint32_t r = ReadU32(f, body + 8);
    EXPECT_EQ(r, body + 12) << "the record follows the positions";
    EXPECT_EQ(ReadU32(f, r + 0x08), 320u);
    EXPECT_EQ(ReadU32(f, r + 0x10), 45u);
    EXPECT_EQ(ReadU32(f, r + 0x20), 0xFFFFFFFFu) << "no creation code";
    EXPECT_EQ(ReadU32(f, r + 0x24), 0x00040005u) << "views on, display kept, version 4 in the high half";
    // A list is a count followed by positions, so a view takes two steps: the record gives the
    // list, and the word after the count gives the view. Byte 28 is then seven words in.
    const uint32_t views = ReadU32(f, r + 0x2C);
    EXPECT_EQ(ReadU32(f, views), 1u);
    EXPECT_EQ(ReadU32(f, ReadU32(f, views + 4) + 28), 300u) << "the port width is the eighth word";
    const uint32_t placed = ReadU32(f, ReadU32(f, r + 0x30) + 4);
    EXPECT_EQ(ReadU32(f, placed + 0x08), 2u);
    EXPECT_EQ(ReadU32(f, placed + 0x0C), 100007u);
    EXPECT_EQ(ReadU32(f, placed + 0x14), 0x3F800000u) << "x scale 1.0";
    EXPECT_EQ(ReadU32(f, placed + 0x24), 0xFFFFFFFFu) << "white, opaque";
    // Unlike the views and instances, this list holds its values directly after the count, so one
    // step fewer reaches the id.
    EXPECT_EQ(ReadU32(f, ReadU32(f, r + 0x38) + 4), 100007u) << "the creation order's first id";
    EXPECT_EQ(ReadU32(f, ReadU32(f, r + 0x28)), 0u) << "no old backgrounds";
}

TEST_F(RoomLoad, ReadsTheSettingsViewsAndPlacedInstancesOfEachRoom)
{
    datafile::RoomRecord room = Named("rm_harbor");
    room.caption = "The Harbor";
    room.width = 1024;
    room.height = 768;
    room.persistent = true;
    room.clearViewBackground = true;
    room.views = {datafile::RoomView{}, datafile::RoomView{}};
    room.views[1].enabled = true;
    room.views[1].viewX = 12;
    room.views[1].object = 3;
    // The second record has no object, yet loading keeps it: two records are expected below.
    // Leaving it out is up to the running copy.
    room.instances = {PlacedAt(0, 100001, 5, 6), PlacedAt(-1, 100002, 0, 0)};
    // The empty slot keeps its index, so the third room is number 2 and the count is 3 although
    // only two rooms exist.
    ASSERT_TRUE(Load({Named("rm_title"), std::nullopt, room}));
    EXPECT_EQ(Room_GetAssetCount(), 3);
    EXPECT_FALSE(Room_Exists(1));
    EXPECT_STREQ(Room_GetName(1), "<undefined>");
    EXPECT_STREQ(Room_GetName(2), "rm_harbor");
    EXPECT_EQ(Room_FindByName("rm_harbor"), 2);
    EXPECT_EQ(Room_FindByName("RM_HARBOR"), -1) << "names are compared exactly";
    const CRoom* r = Room_GetAsset(2);
    EXPECT_EQ(r->m_caption, "The Harbor");
    EXPECT_EQ(r->m_width, 1024);
    EXPECT_EQ(r->m_persistent, 1);
    EXPECT_EQ(r->m_clearViewportBackground, 1);
    EXPECT_EQ(r->m_clearDisplayBuffer, 1);
    EXPECT_EQ(r->m_views[1].visible, 1);
    EXPECT_FLOAT_EQ(r->m_views[1].xview, 12);
    EXPECT_EQ(r->m_views[1].object, 3);
    EXPECT_EQ(r->m_views[2].hborder, 32) << "views the record does not give keep their defaults";
    EXPECT_EQ(r->m_instanceRecords.size(), 2u);
    // Two instances were placed, so loading does not make up an order from them when the record
    // gives none.
    EXPECT_EQ(r->m_creationOrder, (std::vector<int32_t>{})) << "the record's creation order is empty";
}

TEST_F(RoomLoad, TheRecordsVersionAndTheDataFilesDecideWhatIsRead)
{
    datafile::RoomRecord room = Named("rm_versions");
    room.creationOrder = {100002, 100001};
    room.physicsWorld = true;
    room.gravityX = 2.9f;
    room.gravityY = -9.8f;
    struct Case {
        int16_t recordVersion;
        uint8_t dataVersion;
        size_t order;
        bool physics;
        int32_t gravityY;
    };
    // The record's version decides on the creation order, which appears from 3 to 4, and the data
    // file's version on the physics settings, which are present at 17 and absent at 5. The gravity
    // of -9.8 becomes -9, where rounding down would give -10.
    for (Case c : {Case{1, 17, 0, true, -9}, {3, 17, 0, true, -9}, {4, 17, 2, true, -9}, {4, 5, 2, false, 0}}) {
        room.version = c.recordVersion;
        ASSERT_TRUE(Load({room}, c.dataVersion)) << c.recordVersion;
        const CRoom* r = Room_GetAsset(0);
        EXPECT_EQ(r->m_creationOrder.size(), c.order) << c.recordVersion;
        EXPECT_EQ(r->m_physicsWorld != 0, c.physics) << int(c.dataVersion);
        EXPECT_EQ(r->m_physicsGravityY, c.gravityY) << "truncated to a whole number";
    }
}

TEST_F(RoomLoad, AMalformedChunkFailsTheLoadNamingTheChunkAndWhatWasExpected)
{
    // A case can spoil the record before it is written, the finished bytes, or both. A null
    // function is an empty std::function and is skipped; calling it would throw.
    struct Case {
        const char* what;
        std::function<void(datafile::RoomRecord&)> spoilRecord;
        std::function<void(std::vector<uint8_t>&, uint32_t record)> spoilBytes;
        const char* expected;
    };
    const Case cases[] = {
        {"nine views", [](datafile::RoomRecord& r) { r.views.resize(9); }, nullptr, "at most 8 views, found 9"},
        {"old backgrounds", [](datafile::RoomRecord& r) { r.oldBackgrounds = 1; }, nullptr, "Background found"},
        {"old tiles", [](datafile::RoomRecord& r) { r.oldTiles = 2; }, nullptr, "Room tiles found"},
        {"a record outside the chunk", nullptr,
         [](std::vector<uint8_t>& f, uint32_t) { datafile::WriteU32(f, 16 + 4, 0x7FFFFFF0u); }, "a room record"},
        {"a placed instance outside the chunk", [](datafile::RoomRecord& r) { r.instances = {PlacedAt(0, 1, 0, 0)}; },
         [](std::vector<uint8_t>& f, uint32_t record) {
             // The record's word at 0x30 gives the instance list, and the word after its count is
             // the first instance's position. Position 3 lies before the chunk's contents, which
             // start at 16.
             datafile::WriteU32(f, datafile::ReadU32(f, record + 0x30) + 4, 3);
         },
         "placed instance 0's record"},
        {"a room count past the chunk", nullptr,
         [](std::vector<uint8_t>& f, uint32_t) { datafile::WriteU32(f, 16, 5000); },
         "the room record positions its count gives"},
        {"a cut record", nullptr,
         [](std::vector<uint8_t>& f, uint32_t record) {
             // With one room the record is at 24, so the length becomes 8 + 64 = 72 and the chunk
             // stops 64 bytes into the record.
             datafile::WriteU32(f, 12, record - 16 + 0x40); // the chunk's length ends inside the record
         },
         "a room record"},
    };
    for (const Case& c : cases) {
        datafile::RoomRecord room = Named("rm_bad");
        if (c.spoilRecord)
            c.spoilRecord(room);
        m_file = RoomFile({room});
        if (c.spoilBytes)
            c.spoilBytes(m_file, datafile::ReadU32(m_file, 20));
        // A new capture for each case, so a message left by an earlier one cannot satisfy the
        // searches below.
        ConsoleCapture log;
        EXPECT_FALSE(Room_Load(ChunkOf(m_file, "ROOM"), 17)) << c.what;
        EXPECT_NE(log.Text().find("chunk \"ROOM\""), std::string::npos) << c.what << ": " << log.Text();
        EXPECT_NE(log.Text().find(c.expected), std::string::npos) << c.what << ": " << log.Text();
        Room_FreeAll();
    }
}

TEST(RoomOrder, NextAndPreviousFollowTheOrderAndEndAtItsEnds)
{
    // No rooms are loaded here: the order is a plain list of numbers and answers without any
    // definitions.
    const uint32_t order[] = {3, 0, 2};
    Room_LoadOrder(reinterpret_cast<const uint8_t*>(order), 3);
    EXPECT_EQ(Room_GetFirst(), 3);
    EXPECT_EQ(Room_GetLast(), 2);
    struct Case {
        int32_t room, next, previous;
    };
    // Room 7 is not in the order and gets -1 both ways, the same answer as stepping past an end.
    for (Case c : {Case{3, 0, -1}, {0, 2, 3}, {2, -1, 0}, {7, -1, -1}}) {
        EXPECT_EQ(Room_Next(c.room), c.next) << c.room;
        EXPECT_EQ(Room_Previous(c.room), c.previous) << c.room;
    }
    const uint32_t single[] = {4};
    Room_LoadOrder(reinterpret_cast<const uint8_t*>(single), 1);
    EXPECT_EQ(Room_Next(4), -1);
    EXPECT_EQ(Room_Previous(4), -1);
    // Freeing the rooms empties the order too. This test has no fixture to clean up, so the call
    // also keeps the order from reaching later tests.
    Room_FreeAll();
    EXPECT_EQ(Room_GetFirst(), -1);
}

// The running copy: the settings and views of the definition (a view's surface stays the copy's), an instance for each
// placed record with an object except those carried in, and the creation order.
TEST_F(RoomLoad, TheRunningCopyMakesThePlacedInstancesInTheCreationOrder)
{
    ObjectFixture objects;
    // The only object gets index 0, the one every placed instance below refers to.
    ASSERT_TRUE(objects.Load({ObjectNamed("obj_crate")}));
    datafile::RoomRecord room = Named("rm_store");
    room.views = {datafile::RoomView{}};
    room.views[0].enabled = true;
    room.instances = {PlacedAt(0, 100001, 10, 20), PlacedAt(0, 100002, 30, 40), PlacedAt(0, 100003, 0, 0)};
    room.instances[1].xscale = 2;
    room.instances[1].colour = 0x80336699;
    room.instances[1].angle = 90;
    room.creationOrder = {100003, 100001, 100002};
    ASSERT_TRUE(Load({room}));
    // Room 0 has to be first in the order, since the creation order checked below depends on
    // entering the first room.
    const uint32_t order[] = {0};
    Room_LoadOrder(reinterpret_cast<const uint8_t*>(order), 1);

    // It has the id of the third placed record, so the copy must not make that instance again.
    auto* carried = new CInstance(0, 0, 100003, 0, false); // left to the collector
    std::vector<CInstance*> travellers{carried};
    CRoom first;
    first.m_views[0].surfaceId = 9;
    Room_SetCurrent(&first);
    first.CopyFrom(Room_GetAsset(0), false, true, travellers);
    EXPECT_EQ(first.m_views[0].visible, 1);
    EXPECT_EQ(first.m_views[0].surfaceId, 9);
    EXPECT_EQ(first.m_Active.m_count, 2) << "the carried id is left out";
    // The carried id keeps its place in the order although no instance was made for it.
    EXPECT_EQ(first.m_creationOrder, (std::vector<int32_t>{100003, 100001, 100002}))
        << "the first room's first entry takes the file's order";
    CInstance* styled = Instance_FindById(100002);
    ASSERT_NE(styled, nullptr);
    EXPECT_FLOAT_EQ(styled->i_x, 30);
    EXPECT_FLOAT_EQ(styled->i_imagescalex, 2);
    // The record's colour is split: the low 24 bits become the blend, and the top byte 0x80, 128
    // of 255, the alpha.
    EXPECT_EQ(styled->i_imageblend, 0x336699u);
    EXPECT_NEAR(styled->i_imagealpha, 128.0f / 255.0f, 1e-6f);
    EXPECT_FLOAT_EQ(styled->i_imageangle, 90);
    first.Reset();

    // A fresh copy of the same definition still counts as a later entry, so that the first one has
    // happened is remembered outside the CRoom.
    CRoom again;
    Room_SetCurrent(&again);
    again.CopyFrom(Room_GetAsset(0), false, true, {});
    EXPECT_EQ(again.m_creationOrder, (std::vector<int32_t>{100001, 100002, 100003})) << "later entries: the records'";
    again.Reset();
    // Both rooms are locals, so the current room is cleared before they go out of scope and leave
    // it dangling.
    Room_SetCurrent(nullptr);
}

} // namespace
