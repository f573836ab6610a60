// The debug-information file's records as the writer lays them out and the reader finds them, a code offset's
// source line through them, and the two replies built from the file and from a running game.
#include "DebugPeer.h"
#include "DebugTestGame.h"
#include "datafile/Chunk_SCPT.h"
#include "datafile/Chunk_TMLN.h"
#include "datafile/DebugInfoFile.h"
#include "datafile/Writer.h"
#include "core/MemoryManager.h"
#include "debug/DebugInfo.h"
#include "debug/Debug_Packets.h"
#include "net/zzServer.h"
#include "script/Code_Function.h"
#include "script/DebugInfo_Lines.h"
#include "script/VM_Buffer.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a small debug-information file in memory, loads it through DebugInfo_Read, and checks
// what the lookups return for a full and an empty record. The same bytes are then expected back,
// unchanged, in the reply to command 21. Replies are obtained by running a packet through
// ProcessDebugPacket with a socket that stores what is written. The last test starts an engine and
// walks the reply to command 2 from front to back, so each read depends on the ones before it
// having consumed the right number of bytes.
const char kSource[] = "var a = 1;\nvar b = 2;\nshow_debug_message(a + b);\n";

std::vector<uint8_t> RecordsFile()
{
    datafile::Writer w;
    // Each pair is a code offset and a position in the source text. Block 1 and the second
    // instance are left empty to exercise the missing-record paths.
    datafile::WriteDebugInfo(w, {{{{0, 0}, {12, 30}, {40, 55}}, kSource}, {{}, std::nullopt}},
                             {"inst_door", std::nullopt});
    return w.Finish();
}

bool ReadDebugFile(const std::vector<uint8_t>& file)
{
    auto* image = static_cast<uint8_t*>(MemoryManager::Alloc(file.size() + 1, __FILE__, __LINE__, false));
    std::memcpy(image, file.data(), file.size());
    return DebugInfo_Read(image, uint32_t(file.size()));
}

class DebugInfoRecords : public testing::Test {
protected:
    // The loaded file is global state: the reply test begins by expecting none, so a file left by
    // an earlier test would break it.
    void TearDown() override { DebugInfo_Free(); }
};

TEST_F(DebugInfoRecords, LineTablesSourcesAndDisplayTextsAreFoundThroughTheirOffsets)
{
    // Six words precede block 0's table, so it starts at 16 + 6 * 4 = 40; block 1 has no table and
    // its offset is 0. The table's leading 6 counts words, not pairs.
    std::vector<uint8_t> file = RecordsFile();
    // DBGI's body at 16: n 2, entries 0 and 1, m 2, the tables' offsets; block 0's table at 40.
    const uint32_t dbgi[] = {2, 0, 1, 2, 40, 0, 6, 0, 0, 12, 30, 40, 55};
    for (size_t i = 0; i < std::size(dbgi); ++i)
        EXPECT_EQ(datafile::ReadU32(file, 16 + 4 * i), dbgi[i]) << "DBGI word " << i;
    ASSERT_TRUE(ReadDebugFile(file));

    int32_t count = 0;
    const uint32_t* words = DebugInfo_LineTableFor(0, &count);
    ASSERT_NE(words, nullptr);
    ASSERT_EQ(count, 6);
    VMBuffer table(words, count, false);
    // The lookup takes the last pair at or before the offset: 20 lies between 12 and 40 and gives
    // (12, 30), while 8 gives (0, 0).
    const int32_t* at20 = DebugInfo_FindLine(&table, 20);
    ASSERT_NE(at20, nullptr);
    EXPECT_EQ(at20[0], 12);
    EXPECT_EQ(at20[1], 30);
    const int32_t* at8 = DebugInfo_FindLine(&table, 8);
    ASSERT_NE(at8, nullptr);
    EXPECT_EQ(at8[0], 0);
    EXPECT_EQ(at8[1], 0);
    ASSERT_STREQ(DebugInfo_SourceFor(0), kSource);
    EXPECT_EQ(DebugInfo_GetSourceLine(at20, DebugInfo_SourceFor(0), nullptr), 3) << "position 30 is on line 3";

    // The count still holds 6 from block 0, so the next check shows that a failed lookup resets
    // it.
    EXPECT_EQ(DebugInfo_LineTableFor(1, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(DebugInfo_SourceFor(1), nullptr);
    EXPECT_EQ(DebugInfo_LineTableFor(2, &count), nullptr) << "past the blocks";
    EXPECT_STREQ(DebugInfo_InstanceText(0), "inst_door");
    EXPECT_EQ(DebugInfo_InstanceText(1), nullptr);
    EXPECT_EQ(DebugInfo_InstanceText(2), nullptr);
}

// The one reply a command gets through the packet handler.
class CaptureSocket final : public DbgSocket {
public:
    int64_t Write(const uint8_t* data, size_t length) override
    {
        // The bytes are copied so that the reply can be read after the write has returned.
        writes.emplace_back(data, data + length);
        return int64_t(length);
    }
    std::vector<std::vector<uint8_t>> writes;
};

std::vector<uint8_t> ReplyTo(uint32_t command)
{
    CaptureSocket socket;
    std::vector<uint8_t> packet = DebugPacket(command);
    ProcessDebugPacket(&socket, packet.data(), int32_t(packet.size()));
    EXPECT_EQ(socket.writes.size(), 1u) << "command " << command;
    // A missing reply has already failed the expectation above; the empty vector avoids indexing
    // an empty list.
    return socket.writes.empty() ? std::vector<uint8_t>() : socket.writes[0];
}

TEST_F(DebugInfoRecords, TheDebugInformationReplyCarriesTheFileAsLoaded)
{
    std::vector<uint8_t> none = ReplyTo(21);
    ReplyReader empty(none);
    EXPECT_EQ(empty.U32(), kDebugMagic);
    EXPECT_EQ(empty.U32(), 12u);
    EXPECT_EQ(empty.U32(), 0u) << "no file loaded";
    EXPECT_EQ(none.size(), 12u);

    std::vector<uint8_t> file = RecordsFile();
    ASSERT_TRUE(ReadDebugFile(file));
    std::vector<uint8_t> reply = ReplyTo(21);
    ReplyReader r(reply);
    EXPECT_EQ(r.U32(), kDebugMagic);
    // The length word counts the whole reply, including the 8 bytes of magic and length before the
    // file.
    EXPECT_EQ(r.U32(), uint32_t(8 + file.size()));
    ASSERT_EQ(reply.size(), 8 + file.size());
    EXPECT_EQ(std::memcmp(reply.data() + 8, file.data(), file.size()), 0);
}

TEST(GameDataReply, SectionsFollowInOrderWithEmptySlotsNamed)
{
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(DebugTestGame("GameDataTest", false, [](datafile::Writer& w) {
        datafile::WriteSCPT(w, {std::nullopt});
        datafile::TimelineRecord timeline;
        timeline.name = "tl_door";
        datafile::WriteTMLN(w, {std::nullopt, timeline});
    }))) << engine.Log();
    std::vector<uint8_t> reply = ReplyTo(2);
    ReplyReader r(reply);
    EXPECT_EQ(r.U32(), kDebugMagic);
    EXPECT_EQ(r.U32(), uint32_t(reply.size())) << "the whole length";
    EXPECT_EQ(r.U32(), 2u);
    ASSERT_GE(r.Left(), 4u);
    // The bytes left give the reader's position without advancing it, so the next read takes the
    // same word: 0x5645525F is stored as 5F 52 45 56, which spells _REV.
    EXPECT_EQ(std::memcmp(reply.data() + reply.size() - r.Left(), "_REV", 4), 0)
        << "tags are numbers written little-endian";
    EXPECT_EQ(r.U32(), 0x5645525Fu);
    EXPECT_EQ(r.U32(), 22u);
    EXPECT_EQ(r.U32(), 0u);

    EXPECT_EQ(r.U32(), 0x434F4445u);
    // These entries are only skipped, but their layout must match exactly or the next tag is read
    // from the wrong place.
    for (uint32_t n = r.U32(); n > 0; --n) {
        r.U32();
        r.Text();
    }
    EXPECT_NE(engine.Log().find(" code buffers added ("), std::string::npos);

    EXPECT_EQ(r.U32(), 0x4F424A5Fu);
    for (uint32_t n = r.U32(); n > 0; --n) {
        for (int word = 0; word < 6; ++word)
            r.U32();
        r.Text();
        // Fifteen lists follow each name, and each has its own count, which may be zero.
        for (int type = 0; type < 15; ++type) {
            for (uint32_t e = r.U32(); e > 0; --e) {
                r.U32();
                r.U32();
                r.U64();
                r.Text();
            }
        }
    }

    EXPECT_EQ(r.U32(), 0x53435254u);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << "an empty script slot";
    EXPECT_EQ(r.Text(), "<unused>");

    EXPECT_EQ(r.U32(), 0x46554E43u);
    // Stops the test on a mismatch, because the loop below runs by Function_Count() and not by the
    // count in the reply.
    ASSERT_EQ(r.U32(), uint32_t(Function_Count()));
    for (int32_t i = 0; i < Function_Count(); ++i)
        r.Text();
    for (uint32_t g = r.U32(); g > 0; --g) {
        EXPECT_GE(int32_t(r.U32()), 100000);
        r.Text();
    }

    EXPECT_EQ(r.U32(), 0x43434F44u);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.Text(), "rm_start");
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << "no creation code";
    EXPECT_EQ(r.U32(), 0u) << "no placed instance with creation code";

    EXPECT_EQ(r.U32(), 0x55494343u);
    EXPECT_EQ(r.U32(), 0u);

    EXPECT_EQ(r.U32(), 0x544D4C4Eu);
    // The empty slot keeps its place, so tl_door stays second; both have a zero count, as no
    // entries were given to the timeline.
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.Text(), "Unused");
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.Text(), "tl_door");
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.Left(), 0u) << "nothing after the timelines";
    EXPECT_FALSE(r.Failed());
}

} // namespace
