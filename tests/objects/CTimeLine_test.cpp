// Timelines: the TMLN chunk as tools/datafile writes it and the reader loads it, the moments kept sorted through the
// built-ins' edits, and the built-ins' reports.
#include "objects/CTimeLine.h"

#include "core/GameData_Chunk.h"
#include "support/BuiltinCall.h"
#include "support/ChunkFixture.h"

#include "datafile/Chunk_STRG.h"
#include "datafile/Chunk_TMLN.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int32_t> Times(const CTimeLine& line)
{
    // Reading the times back in index order lets one vector comparison check the moment count and
    // the sorted order together.
    std::vector<int32_t> times;
    for (int32_t i = 0; i < line.GetMomentCount(); ++i)
        times.push_back(line.GetMomentTime(i));
    return times;
}

class Timelines : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        TimeLine_Init();
        // The built-ins are registered from the table's own rows, so the tests can reach them by
        // name through Call.
        size_t count = 0;
        const BuiltinFunction* rows = TimeLine_ResourceRows(&count);
        for (size_t i = 0; i < count; ++i)
            Function_Add(rows[i].name, rows[i].handler, rows[i].argc, 0);
    }
    void TearDown() override
    {
        TimeLine_FreeAll();
        GameData_SetImage(nullptr, 0);
        BuiltinTest::TearDown();
    }
};

TEST_F(Timelines, ChunkWriterAndReaderAgreeOnMomentsAndEvents)
{
    datafile::Writer w;
    // The empty first record takes slot 0, so tl_clock loads as index 1 and the count is 2. Each
    // pair is a time and a code index, with -1 for a moment that has no code.
    datafile::WriteTMLN(w, {std::nullopt, datafile::TimelineRecord{"tl_clock", {{0, 4}, {10, -1}, {20, 6}}}});
    datafile::WriteSTRG(w);
    std::vector<uint8_t> file = w.Finish();
    const GameDataChunk chunk = ChunkOf(file, "TMLN");
    // Offsets in the chunk count from the start of the file, so chunk.offset is subtracted before
    // one is added to chunk.body. Byte 8 of the body holds the second slot's offset.
    const uint32_t record = GameData_U32(chunk.body + 8) - chunk.offset;
    EXPECT_EQ(GameData_U32(chunk.body + record + 4), 3u) << "the moment count after the name";
    EXPECT_EQ(GameData_U32(chunk.body + record + 8 + 8), 10u) << "the second moment's time";
    // Moments start 8 bytes into the record and take 8 bytes each, a time and then an event
    // offset; this reads the first moment's event.
    const uint32_t event = GameData_U32(chunk.body + record + 8 + 4) - chunk.offset;
    EXPECT_EQ(GameData_U32(chunk.body + event + 4), 1u) << "one action";
    const uint32_t action = GameData_U32(chunk.body + event + 8) - chunk.offset;
    EXPECT_EQ(int32_t(GameData_U32(chunk.body + action + 32)), 4) << "the code index at byte 32";

    ASSERT_TRUE(TimeLine_Load(chunk));
    EXPECT_EQ(TimeLine_Count(), 2);
    EXPECT_FALSE(TimeLine_Exists(0));
    EXPECT_EQ(TimeLine_Find("tl_clock"), 1);
    EXPECT_EQ(Times(*TimeLine_Get(1)), (std::vector<int32_t>{0, 10, 20}));
    EXPECT_NE(TimeLine_Get(1)->GetMomentEntry(1), 0u) << "a moment without code still has its event";
}

TEST_F(Timelines, MomentEditsKeepTheTimesSorted)
{
    const int32_t index = TimeLine_Add();
    EXPECT_STREQ(TimeLine_GetName(index), "__newtimeline0");
    EXPECT_EQ(RValue_ToReal(&Call("timeline_max_moment", {Num(index)})), 0);
    EXPECT_EQ(RValue_ToReal(&Call("timeline_size", {Num(index)})), 0);
    // The steps arrive out of order, and each script is its step plus one, so an entry shows which
    // step it was added for.
    for (int32_t step : {20, 0, 10})
        Call("timeline_moment_add_script", {Num(index), Num(step), Num(step + 1)});
    Call("timeline_moment_add_script", {Num(index), Num(15), Num(7)});
    CTimeLine* line = TimeLine_Get(index);
    EXPECT_EQ(Times(*line), (std::vector<int32_t>{0, 10, 15, 20}));
    Call("timeline_moment_add_script", {Num(index), Num(10), Num(99)});
    // Index 1 is step 10, whose entry stays 11 * 2 + 1 = 23; the later add with script 99 changes
    // nothing.
    EXPECT_EQ(line->GetMomentEntry(1), (uint64_t(11) << 1) | 1) << "a step with a moment keeps it";
    Call("timeline_moment_clear", {Num(index), Num(15)});
    // Step 16 has no moment, so this clear must leave the list as it is.
    Call("timeline_moment_clear", {Num(index), Num(16)});
    EXPECT_EQ(Times(*line), (std::vector<int32_t>{0, 10, 20}));
    EXPECT_EQ(line->GetMomentEntry(2), (uint64_t(21) << 1) | 1) << "later moments keep their own code";
    EXPECT_EQ(RValue_ToReal(&Call("timeline_max_moment", {Num(index)})), 20);
}

TEST_F(Timelines, DeletingTwiceRaisesAndOutOfRangeIsRefused)
{
    const int32_t index = TimeLine_Add();
    EXPECT_EQ(RValue_ToReal(&Call("timeline_delete", {Num(index)})), 1);
    Call("timeline_delete", {Num(index)});
    EXPECT_EQ(error, "Trying to delete non-existing timeline.");
    // The deleted index is still within range, so the size is reported as -1, unlike index 5
    // below, which raises an error.
    EXPECT_EQ(RValue_ToReal(&Call("timeline_size", {Num(index)})), -1);
    EXPECT_EQ(RValue_ToReal(&Call("timeline_exists", {Num(5)})), 0);
    EXPECT_EQ(error, "") << "timeline_exists answers for any index";
    Call("timeline_size", {Num(5)});
    // Only one timeline was added, so the maximum in the text is the slot count, 1, and not the
    // highest index, 0.
    EXPECT_NE(error.find("invalid reference to (timeline) - requested 5 max is 1"), std::string::npos) << error;
    EXPECT_EQ(TimeLine_Add(), 1) << "slots are not reused";
}

} // namespace
