// The debugger's packets handled whole, without a connection: the replies' bytes, the requests' bounds and the
// tokens that stand for objects and arrays.
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/ObjectContainer.h"
#include "core/RefArray.h"
#include "data/Buffer_Manager.h"
#include "data/CDS_Grid.h"
#include "data/CDS_List.h"
#include "data/CDS_Priority.h"
#include "data/DS_Ids.h"
#include "data/IBuffer.h"
#include "debug/Debug_MessageQueue.h"
#include "debug/Debug_Packets.h"
#include "debug/Debug_Views.h"
#include "DebugPeer.h"
#include "net/zzServer.h"
#include "script/Debug_Tokens.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a packet's handling sent back, write by write.
class PacketCaptureSocket final : public DbgSocket {
public:
    // Reports all bytes as sent, so the handler sees no short write. Each write is copied into an
    // entry of its own, which lets tests count replies as well as read them.
    int64_t Write(const uint8_t* data, size_t length) override
    {
        writes.emplace_back(data, data + length);
        return int64_t(length);
    }
    std::vector<std::vector<uint8_t>> writes;
};

// The one reply a packet gets; its header checked, the reader placed after it.
std::vector<uint8_t> Handle(uint32_t command, const DebugWriter& payload = DebugWriter())
{
    // A reply must be sent in a single write, or the count below fails. With no write at all an
    // empty vector comes back, so the caller's checks fail without touching writes[0].
    PacketCaptureSocket socket;
    std::vector<uint8_t> packet = DebugPacket(command, payload);
    ProcessDebugPacket(&socket, packet.data(), int32_t(packet.size()));
    EXPECT_EQ(socket.writes.size(), 1u) << "command " << command;
    return socket.writes.empty() ? std::vector<uint8_t>() : socket.writes[0];
}

// Reads three words and leaves the reader at the payload. The length counts the header too: a
// ping's 16 is 12 + 4.
void ExpectHeader(ReplyReader& r, size_t length, uint32_t command)
{
    EXPECT_EQ(r.U32(), kDebugMagic);
    EXPECT_EQ(r.U32(), uint32_t(length));
    EXPECT_EQ(r.U32(), command);
}

// Tokens are kept globally, so they are forgotten on both sides of a test; otherwise one from an
// earlier test could still name something here.
class DebugPacketsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Variable_InitTables(0, 64);
        Debug_ForgetTokens();
    }
    void TearDown() override { Debug_ForgetTokens(); }
};

TEST_F(DebugPacketsTest, PingIsAnsweredWithSixteenBytesNamingThePickedInstance)
{
    std::vector<uint8_t> reply = Handle(15);
    ReplyReader r(reply);
    ExpectHeader(r, 16, 15);
    // -1 because no instance is picked.
    EXPECT_EQ(r.S32(), -1);
    EXPECT_EQ(reply.size(), 16u);
}

TEST_F(DebugPacketsTest, BatchOfStatusPickedAndGameStateIsOneReply)
{
    // The status reply hands over the queue, so leftovers from other tests would spoil the message
    // count of 1 expected below.
    Debug_FreeMessages();
    Debug_AppendMessage(2, "Room switch from rm_a to rm_b");
    Debug_CaptureConsole("a line\n");
    // A count, then each request's number followed by its own fields: 1 has a tag and flags, 15
    // has none, 11 has flags. Nothing separates them, so each must be written with exactly its
    // fields.
    DebugWriter payload;
    payload.S32(3);
    payload.S32(1);
    payload.U32(77); // tag
    payload.S32(0);  // flags
    payload.S32(15);
    payload.S32(11);
    payload.S32(0); // flags: nothing optional
    std::vector<uint8_t> reply = Handle(19, payload);
    ReplyReader r(reply);
    ExpectHeader(r, reply.size(), 19);
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 0u);  // running
    EXPECT_EQ(r.U32(), 77u); // the tag comes back
    // The number of samples depends on the frames counted before, so it is read and that many
    // words of 4 bytes are skipped.
    uint32_t samples = r.U32();
    r.Skip(4 * samples);
    r.S32();
    r.U32();
    r.U64();
    EXPECT_EQ(r.U16(), 1u);
    EXPECT_EQ(r.U16(), 2u);
    EXPECT_EQ(r.Text(), "Room switch from rm_a to rm_b");
    EXPECT_EQ(r.Text(), "a line\n");
    EXPECT_EQ(r.S32(), 0); // the profile block of no frames
    EXPECT_EQ(r.U32(), 15u);
    EXPECT_EQ(r.S32(), -1);
    EXPECT_EQ(r.U32(), 11u);
    EXPECT_EQ(r.U32(), 0u); // running: globals, structure counts and instances only
    EXPECT_EQ(r.U32(), 0u);
    r.Skip(6 * 4);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.Left(), 0u);
    // Both checks are needed: nothing left shows that the reply is not longer than expected, and
    // no failure shows that it was not read past its end.
    EXPECT_FALSE(r.Failed());
    EXPECT_EQ(Debug_MessageCount(), 0) << "the status took the queue";
}

// The runner cannot tell how long an unknown request's payload is, so it does not read the rest of the batch as
// requests: the reply ends after the unknown request's number.
TEST_F(DebugPacketsTest, DepartureBatchStopsAtAnUnknownRequest)
{
    // Three requests are announced and the reply's count must be 2, so it counts what the reply
    // holds and not what was asked.
    DebugWriter payload;
    payload.S32(3);
    payload.S32(15);
    payload.S32(99);
    payload.S32(15);
    std::vector<uint8_t> reply = Handle(19, payload);
    ReplyReader r(reply);
    ExpectHeader(r, reply.size(), 19);
    EXPECT_EQ(r.U32(), 2u) << "the picked instance and the unknown request";
    EXPECT_EQ(r.U32(), 15u);
    EXPECT_EQ(r.S32(), -1);
    EXPECT_EQ(r.U32(), 99u);
    EXPECT_EQ(r.Left(), 0u) << "nothing for the request after it";
}

TEST_F(DebugPacketsTest, BufferBlockPastTheEndIsTheLastBlock)
{
    // 3000 bytes do not fill the last block: it starts at 2048 and holds 3000 - 2048 = 952. Asking
    // for block 100 must give this one, not an empty reply.
    int32_t id = Buffer_Create(3000, BUFFER_GROW, 1);
    IBuffer* buffer = Buffer_Get(id);
    ASSERT_NE(buffer, nullptr);
    // The pattern wraps every 256 bytes, so the block's first byte, 2048, is 0 and its last, 2999,
    // is 183.
    for (int32_t i = 0; i < 3000; ++i)
        buffer->m_data[i] = uint8_t(i);
    DebugWriter payload;
    payload.S32(2);
    payload.S32(id);
    payload.U32(100);
    payload.S32(id + 1000); // no such buffer
    payload.U32(0);
    std::vector<uint8_t> reply = Handle(16, payload);
    // The reply is already a copy, so the buffer can go before the checks; a failing one then
    // leaves no buffer behind.
    Buffer_Delete(id);
    ReplyReader r(reply);
    ExpectHeader(r, reply.size(), 16);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), uint32_t(id));
    EXPECT_EQ(r.U32(), 3000u);
    r.U32();
    r.U32();
    r.U32();
    EXPECT_EQ(r.U32(), 2048u);
    // ASSERT, because the copy below takes 952 bytes and would run past the reply if fewer were
    // there.
    ASSERT_EQ(r.U32(), 952u);
    std::vector<uint8_t> bytes(reply.end() - long(r.Left()), reply.end() - long(r.Left()) + 952);
    EXPECT_EQ(bytes[0], uint8_t(2048));
    EXPECT_EQ(bytes[951], uint8_t(2999));
    r.Skip(952);
    EXPECT_EQ(r.U32(), uint32_t(id + 1000));
    // A size of all ones marks the missing buffer, which a real but empty one cannot be mistaken
    // for.
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
}

TEST_F(DebugPacketsTest, InstanceWithNegativeIdIsMissing)
{
    DebugWriter payload;
    payload.U32(1);
    payload.S32(-5);
    std::vector<uint8_t> reply = Handle(7, payload);
    ReplyReader r(reply);
    ExpectHeader(r, reply.size(), 7);
    EXPECT_EQ(r.U32(), 1u);
    // -5 comes back as an unsigned word, 2^32 - 5; the 0 after it says not found.
    EXPECT_EQ(r.U32(), 0xFFFFFFFBu);
    EXPECT_EQ(r.U32(), 0u);
}

TEST_F(DebugPacketsTest, OnlyIssuedTokensOfLiveObjectsAreFound)
{
    // No script variable holds the object or the array, so both are kept alive by hand until their
    // tokens have been looked up. For the array the collector deals with its holder.
    ZZObjectBase* object = ZZObjectBase_Alloc(4);
    GC_KeepAlive(object);
    object->AddRealById(Variable_FindOrAddSlot("speed"), 2.5, 0);
    RefArray* array = Array_Create();
    GC_KeepAlive(array->holder);
    RValue element;
    RValue_InitReal(&element, 9);
    array->Append(&element);
    uint64_t objectToken = Debug_TokenForObject(object);
    uint64_t arrayToken = Debug_TokenForArray(array);
    ASSERT_NE(objectToken, 0u);
    ASSERT_NE(arrayToken, objectToken);
    struct Case {
        uint64_t token;
        uint32_t found;
    };
    const Case structs[] = {
        {objectToken, 1},
        {objectToken + 1, 0},          // never issued
        {arrayToken, 0},               // an array's token is not an object's
        {reinterpret_cast<uintptr_t>(object), 0}, // an address is no token
    };
    // The token comes back even when nothing is found, so the debugger can match answers to
    // questions. A found struct goes on with its member count, and for each member the name, kind
    // and value.
    for (const Case& c : structs) {
        DebugWriter payload;
        payload.U32(1);
        payload.U64(c.token);
        std::vector<uint8_t> reply = Handle(8, payload);
        ReplyReader r(reply);
        ExpectHeader(r, reply.size(), 8);
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U64(), c.token);
        EXPECT_EQ(r.U32(), c.found) << std::hex << c.token;
        if (c.found) {
            EXPECT_EQ(r.U32(), 1u);
            EXPECT_EQ(r.Text(), "speed");
            EXPECT_EQ(r.U32(), uint32_t(VALUE_NUMBER));
            EXPECT_EQ(r.F64(), 2.5);
        }
    }
    // The array's token must give its one element, while the object's, asked for as an array,
    // gives length 0 and no elements and not the object's members.
    for (uint64_t token : {arrayToken, objectToken}) {
        DebugWriter payload;
        payload.U32(1);
        payload.U64(token);
        payload.S32(0);
        std::vector<uint8_t> reply = Handle(12, payload);
        ReplyReader r(reply);
        ExpectHeader(r, reply.size(), 12);
        r.U32();
        r.U64();
        uint32_t length = token == arrayToken ? 1u : 0u;
        EXPECT_EQ(r.U32(), length);
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_EQ(r.U32(), length);
        if (length) {
            EXPECT_EQ(r.U32(), uint32_t(VALUE_NUMBER));
            EXPECT_EQ(r.F64(), 9);
        }
    }
    ObjectContainer_Remove(object);
    ObjectContainer_Remove(array->holder);
}

// Counts from the wire never read past the packet: each request claims more items than its payload holds.
TEST_F(DebugPacketsTest, CountsPastThePacketGiveEmptyReplies)
{
    const uint32_t requests[] = {7, 8, 12, 13, 16, 18};
    for (uint32_t command : requests) {
        DebugWriter payload;
        // The largest positive 32-bit count, with four bytes behind it. Multiplied by an 8-byte
        // token in 32 bits it wraps to -8, so a bound worked out that way would let it through;
        // the reply must say 0 items.
        payload.U32(0x7FFFFFFF);
        payload.U32(1);
        std::vector<uint8_t> reply = Handle(command, payload);
        ReplyReader r(reply);
        ExpectHeader(r, reply.size(), command);
        EXPECT_EQ(r.U32(), 0u) << "request " << command;
        EXPECT_EQ(r.Left(), 0u) << "request " << command;
    }
}

TEST_F(DebugPacketsTest, ShortAndUnknownPacketsGetNoReply)
{
    PacketCaptureSocket socket;
    std::vector<uint8_t> ping = DebugPacket(15);
    // The packet itself is valid, so its length alone has to stop it. 15 is one byte short of the
    // four header words.
    for (int32_t length : {0, 8, 15})
        ProcessDebugPacket(&socket, ping.data(), length);
    // 5 and 99 are both numbers without a handler; neither may be answered, not even with an empty
    // reply.
    std::vector<uint8_t> unknown = DebugPacket(5);
    ProcessDebugPacket(&socket, unknown.data(), int32_t(unknown.size()));
    std::vector<uint8_t> outside = DebugPacket(99);
    ProcessDebugPacket(&socket, outside.data(), int32_t(outside.size()));
    EXPECT_TRUE(socket.writes.empty());
}

// --- the views

TEST_F(DebugPacketsTest, ValuesAreWrittenByKind)
{
    struct Case {
        RValue value;
        std::vector<uint8_t> bytes;
    };
    RValue number;
    RValue_InitReal(&number, 1.5);
    RValue text;
    RValue_InitString(&text, "abc");
    RValue small;
    RValue_InitInt32(&small, -2);
    RValue undefined = Undefined();
    // Every value starts with its kind and the rest depends on it: 8 bytes for a real, 4 for an
    // int32, length and text for a string, nothing for undefined. The string's length of 4 counts
    // the NUL, which Raw copies from the literal.
    DebugWriter expected[4];
    expected[0].U32(VALUE_NUMBER);
    expected[0].F64(1.5);
    expected[1].U32(VALUE_STRING);
    expected[1].U32(4);
    expected[1].Raw("abc", 4);
    expected[2].U32(VALUE_INT32);
    expected[2].S32(-2);
    expected[3].U32(VALUE_UNDEFINED);
    const RValue* values[] = {&number, &text, &small, &undefined};
    for (int i = 0; i < 4; ++i) {
        DebugWriter out;
        Debug_WriteValue(*values[i], out);
        EXPECT_EQ(out.Bytes(), expected[i].Bytes()) << i;
    }
    RValue_Free(&text);
}

TEST_F(DebugPacketsTest, DataStructureWindowsFollowTheirLimits)
{
    auto* list = new CDS_List();
    for (int i = 0; i < 60; ++i) {
        RValue v;
        RValue_InitReal(&v, i);
        list->Add(&v);
    }
    int32_t listId = g_DsTables.lists.Claim(list);
    // The two grids lie on either side of a limit: 20 x 20, 400 cells, is sent whole, while 21 x
    // 20, 420 cells, is not.
    int32_t small = g_DsTables.grids.Claim(new CDS_Grid(20, 20));
    int32_t large = g_DsTables.grids.Claim(new CDS_Grid(21, 20));
    auto* priority = new CDS_Priority();
    RValue value;
    RValue_InitReal(&value, 5);
    RValue rank;
    RValue_InitReal(&rank, 0.25);
    priority->Add(&value, &rank);
    int32_t priorityId = g_DsTables.priorities.Claim(priority);
    struct Case {
        int32_t kind, id, start;
        uint32_t total, count; // for grids: width, column count
        double first;          // the first element sent (grids: its column's first cell)
    };
    // A start of -1 asks without choosing a place: the list of 60 then gives just its total, the
    // small grid all its 20 columns and the large one none. From 0 the list gives 50, its limit,
    // and from 20 the 40 that are left. A grid too large to go whole is sent by column, so start 3
    // gives one.
    const Case cases[] = {
        {DEBUG_DS_LIST, listId, -1, 60, 0, 0},  {DEBUG_DS_LIST, listId, 0, 60, 50, 0},
        {DEBUG_DS_LIST, listId, 20, 60, 40, 20}, {DEBUG_DS_GRID, small, -1, 20, 20, 0},
        {DEBUG_DS_GRID, large, -1, 21, 0, 0},   {DEBUG_DS_GRID, large, 3, 21, 1, 0},
        {DEBUG_DS_PRIORITY, priorityId, -1, 1, 1, 5},
    };
    for (const Case& c : cases) {
        DebugWriter out;
        Debug_WriteDsWindow(c.kind, c.id, c.start, out);
        ReplyReader r(out.Bytes());
        EXPECT_EQ(r.U32(), c.total);
        // Grids have one more word than the others, the height, between the width and the column
        // count.
        if (c.kind == DEBUG_DS_GRID) {
            EXPECT_EQ(r.U32(), 20u);
        }
        uint32_t count = r.U32();
        EXPECT_EQ(count, c.count) << c.kind << " " << c.start;
        if (count) {
            r.U32();
            EXPECT_EQ(r.F64(), c.first);
        }
        // The rank follows its value directly, as a bare real without a kind.
        if (c.kind == DEBUG_DS_PRIORITY) {
            EXPECT_EQ(r.F64(), 0.25);
        }
    }
    DebugWriter missing;
    Debug_WriteDsWindow(DEBUG_DS_LIST, listId + 1, 0, missing);
    EXPECT_EQ(ReplyReader(missing.Bytes()).U32(), 0xFFFFFFFFu);

    // The last valid places are 59 in a list of 60 and 19, 19 in the small grid; one step further
    // must be refused, as must the kind count, which is one past the last kind.
    RValue changed;
    RValue_InitReal(&changed, 42);
    EXPECT_TRUE(Debug_SetDsElement(DEBUG_DS_LIST, listId, 59, 0, changed));
    EXPECT_EQ(list->GetValue(59)->val, 42);
    EXPECT_FALSE(Debug_SetDsElement(DEBUG_DS_LIST, listId, 60, 0, changed));
    EXPECT_TRUE(Debug_SetDsElement(DEBUG_DS_GRID, small, 19, 19, changed));
    EXPECT_FALSE(Debug_SetDsElement(DEBUG_DS_GRID, small, 20, 0, changed));
    EXPECT_FALSE(Debug_SetDsElement(DEBUG_DS_KIND_COUNT, 0, 0, 0, changed));
    // The tables are global, so everything claimed above is destroyed by its id and later tests do
    // not find it there.
    g_DsTables.lists.Destroy(listId);
    g_DsTables.grids.Destroy(small);
    g_DsTables.grids.Destroy(large);
    g_DsTables.priorities.Destroy(priorityId);
}

} // namespace
