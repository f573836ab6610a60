// Paths: the computed polyline of straight and smooth paths, positions along them, the table's slots and names, the
// PATH chunk as tools/datafile writes it and as the reader refuses it cut short, the built-ins' reports, and the
// line strip draw_path hands the renderer.
#include "objects/CPath.h"

#include "core/GameData_Chunk.h"
#include "objects/Instance_Hooks.h"
#include "support/BuiltinCall.h"
#include "support/ChunkFixture.h"
#include "support/ConsoleCapture.h"

#include "datafile/Chunk_PATH.h"
#include "datafile/Chunk_STRG.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The corners are 100 apart, so the open square is 300 long and the closed one 400.
CPath Square(bool closed)
{
    CPath path;
    path.SetClosed(closed);
    for (auto [x, y] : {std::pair{0, 0}, {100, 0}, {100, 100}, {0, 100}})
        path.AddPoint(float(x), float(y), 100);
    return path;
}

TEST(Path, StraightSquareClosesOnItsFirstPoint)
{
    const CPath closed = Square(true);
    // The closing side needs an end point, so the first point is repeated as the fifth.
    EXPECT_EQ(closed.Computed().size(), 5u);
    EXPECT_FLOAT_EQ(closed.GetLength(), 400);
    const CPath open = Square(false);
    EXPECT_EQ(open.Computed().size(), 4u);
    EXPECT_FLOAT_EQ(open.GetLength(), 300);
}

TEST(Path, SmoothPathsKeepTheirEnds)
{
    CPath open;
    open.SetClosed(false);
    open.SetKind(1);
    open.AddPoint(0, 0, 100);
    open.AddPoint(50, 80, 100);
    ASSERT_EQ(open.Computed().size(), 2u) << "two points make no curve";
    EXPECT_EQ(open.Computed()[1].x, 50);

    // SetClosed isn't called: a new path is closed by default.
    CPath closed;
    closed.SetKind(1);
    for (auto [x, y] : {std::pair{0, 0}, {200, 0}, {100, 150}})
        closed.AddPoint(float(x), float(y), 100);
    const auto& c = closed.Computed();
    // More points than the three corners means that the sides were really divided into a curve.
    ASSERT_GT(c.size(), 3u);
    EXPECT_EQ(c.front().x, c.back().x);
    EXPECT_EQ(c.front().y, c.back().y);
    for (size_t i = 1; i < c.size(); ++i)
        EXPECT_GE(c[i].distance, c[i - 1].distance) << "points in order along the curve";
}

TEST(Path, PositionsInterpolateByDistance)
{
    // Two legs of 100 make a length of 200, so t = 0.5 is 100 along, at the corner. t = 0.25 is 50
    // along, halfway between the speeds 100 and 50.
    CPath l;
    l.SetClosed(false);
    l.AddPoint(0, 0, 100);
    l.AddPoint(100, 0, 50);
    l.AddPoint(100, 100, 100);
    EXPECT_FLOAT_EQ(l.GetX(0.5f), 100) << "half the length lies on the corner";
    EXPECT_FLOAT_EQ(l.GetY(0.5f), 0);
    EXPECT_FLOAT_EQ(l.GetSpeed(0.25f), 75) << "speed interpolated along the leg";
    EXPECT_FLOAT_EQ(l.GetY(2), 100) << "t clamped to 1";
    // A path without points has nothing to interpolate and answers the origin at speed 100.
    const CPath empty;
    const PathPoint none = empty.GetPosition(0.3f);
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.y, 0);
    EXPECT_EQ(none.speed, 100);
}

TEST(Path, SettersNormaliseAndTransformsTurnAboutTheCentre)
{
    CPath path = Square(false);
    // Out-of-range settings are corrected without an error: the precision is cut to its upper
    // limit of 8, and an unknown kind becomes 0, straight.
    path.SetPrecision(20);
    EXPECT_EQ(path.GetPrecision(), 8);
    path.SetKind(2);
    EXPECT_EQ(path.GetKind(), 0);
    // Seen from the centre the corner moves from (-50, -50) to (-50, 50), which is anticlockwise
    // on a screen where y grows downwards. Mirroring then takes x from 0 to 100.
    path.Rotate(90);
    EXPECT_NEAR(path.GetPoint(0).x, 0, 1e-4);
    EXPECT_NEAR(path.GetPoint(0).y, 100, 1e-4) << "(0, 0) turned about (50, 50)";
    path.Mirror();
    EXPECT_NEAR(path.GetPoint(0).x, 100, 1e-4);
    EXPECT_EQ(path.GetPoint(9).x, 0) << "a point out of range is zeros";
}

class PathTable : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // The indices and the __newpath names below count from 0, so the table must be empty at
        // the start.
        Path_ResetTable();
        size_t count = 0;
        const BuiltinFunction* rows = Path_ResourceRows(&count);
        for (size_t i = 0; i < count; ++i)
            Function_Add(rows[i].name, rows[i].handler, rows[i].argc, 0);
        rows = Path_GraphicsRows(&count);
        Function_Add(rows[0].name, rows[0].handler, rows[0].argc, 0);
    }
    void TearDown() override
    {
        Path_FreeAll();
        // The drawing test leaves its own function in the global hooks, so empty ones are put back
        // here.
        Instance_SetDrawHooks(InstanceDrawHooks{});
        BuiltinTest::TearDown();
    }
};

TEST_F(PathTable, DeletedSlotsStayEmptyAndNewPathsAppend)
{
    for (int i = 0; i < 4; ++i)
        Path_Add();
    EXPECT_TRUE(Path_Delete(3));
    // The deleted slot was the last one and still isn't reused, so an old index can't come to mean
    // a new path. The name is made from the new index.
    EXPECT_EQ(Path_Add(), 4);
    EXPECT_STREQ(Path_GetName(4), "__newpath4");
    EXPECT_FALSE(Path_Exists(3));
    EXPECT_EQ(RValue_ToReal(&Call("path_exists", {Num(3)})), 0);
    EXPECT_STREQ(Path_GetName(3), "<undefined>");
    EXPECT_EQ(Path_FindByName("__newpath2"), 2);
    EXPECT_EQ(Path_CountLive(), 4);
}

TEST_F(PathTable, BuiltinsReportEmptySlotsAndSelfAssignment)
{
    Path_Add();
    Path_Add();
    Path_Delete(1);
    Call("path_duplicate", {Num(1)});
    EXPECT_EQ(error, "Trying to duplicate non-existing path.");
    Call("path_delete", {Num(1)});
    EXPECT_EQ(error, "Trying to delete non-existing path.");
    Call("path_assign", {Num(0), Num(0)});
    EXPECT_EQ(error, "ERROR: Can not assign a path to itself!");
    // Slot 1 was deleted above, but it is inside the table, so assigning to it creates a path
    // there instead of reporting an error.
    Call("path_assign", {Num(1), Num(0)});
    EXPECT_EQ(error, "") << "an empty target slot gets a path";
    EXPECT_TRUE(Path_Exists(1));
    Path_Delete(1);
    EXPECT_EQ(RValue_ToReal(&Call("path_get_length", {Num(1)})), -1) << "getters of an empty slot";
    // An empty slot inside the table quietly gives -1, while an index past its end is reported as
    // an error.
    Call("path_get_length", {Num(7)});
    EXPECT_NE(error.find("invalid reference to (path) - requested 7 max is 2"), std::string::npos) << error;
    EXPECT_EQ(Path_Duplicate(1), -1);
}

TEST_F(PathTable, DrawPathHandsALineStripStartingWhereAsked)
{
    // The lambda below captures nothing and can still write to the strip because it is static.
    // Being static, it also keeps its contents between runs, hence the clear.
    static std::vector<float> strip;
    strip.clear();
    Instance_SetDrawHooks({[](const float* xy, int32_t count) { strip.assign(xy, xy + 2 * count); }, nullptr});
    const int32_t index = Path_Add();
    CPath* path = Path_Get(index);
    path->SetClosed(false);
    path->AddPoint(10, 10, 100);
    path->AddPoint(50, 10, 100);
    // With the last argument 0 the path is shifted so that its first point (10, 10) falls on (0,
    // 100).
    Call("draw_path", {Num(index), Num(0), Num(100), Num(0)});
    // The ten vertices are 40 / 10 = 4 apart, two floats each. The last x is at index 18 and has
    // the value 9 * 4 = 36.
    ASSERT_EQ(strip.size(), 20u) << "length 40: ten vertices, the last one a step short of the end";
    EXPECT_EQ(strip[0], 0);
    EXPECT_EQ(strip[1], 100);
    EXPECT_FLOAT_EQ(strip[18], 36);
    Call("draw_path", {Num(index), Num(0), Num(100), Num(1)});
    EXPECT_EQ(strip[0], 10) << "absolute: the path's own coordinates";
}

// Path names are kept in the string chunk, so the file needs STRG as well as PATH.
std::vector<uint8_t> PathFile(const std::vector<std::optional<datafile::PathRecord>>& paths)
{
    datafile::Writer w;
    datafile::WritePATH(w, paths);
    datafile::WriteSTRG(w);
    return w.Finish();
}

TEST(PathChunk, WriterLaysOutTheRecordAsTheReaderTakesIt)
{
    datafile::PathRecord route{"pth_route", true, true, 3, {{1, 2, 50}, {3, 4, 100}}};
    std::vector<uint8_t> file = PathFile({std::nullopt, route});
    const GameDataChunk chunk = ChunkOf(file, "PATH");
    ASSERT_EQ(GameData_U32(chunk.body), 2u);
    EXPECT_EQ(GameData_U32(chunk.body + 4), 0u) << "an empty slot";
    // The stored position counts from the start of the file; subtracting the chunk's offset makes
    // it usable from the body pointer.
    const uint32_t record = GameData_U32(chunk.body + 8) - chunk.offset;
    EXPECT_EQ(GameData_U32(chunk.body + record + 4), 1u) << "smooth";
    EXPECT_EQ(GameData_U32(chunk.body + record + 8), 1u) << "closed";
    EXPECT_EQ(GameData_U32(chunk.body + record + 12), 3u);
    EXPECT_EQ(GameData_U32(chunk.body + record + 16), 2u);
    // The points start at byte 20 and take 12 bytes each, with the speed at byte 8 of a point, so
    // this one is at 20 + 12 + 8 = 40.
    EXPECT_EQ(GameData_F32(chunk.body + record + 20 + 12 + 8), 100.0f) << "the second point's speed";

    ASSERT_TRUE(Path_Load(chunk));
    // The empty slot counts, which keeps pth_route at index 1.
    EXPECT_EQ(Path_Count(), 2);
    EXPECT_FALSE(Path_Exists(0));
    EXPECT_EQ(Path_FindByName("pth_route"), 1);
    EXPECT_EQ(Path_Get(1)->GetPrecision(), 3);
    EXPECT_EQ(Path_Get(1)->GetPoint(1).y, 4);
    Path_FreeAll();
    GameData_SetImage(nullptr, 0);
}

TEST(PathChunk, APointRunPastTheChunkFailsTheLoadNamingIt)
{
    datafile::PathRecord route{"pth_cut", false, false, 4, {{1, 2, 100}}};
    std::vector<uint8_t> file = PathFile({route});
    GameDataChunk chunk = ChunkOf(file, "PATH");
    const uint32_t record = GameData_U32(chunk.body + 4) - chunk.offset;
    // Overwrites the point count at byte 16 of the record. A million points would need 12,000,000
    // bytes, far past the chunk, so the count must be checked before any point is read.
    datafile::WriteU32(file, chunk.offset + record + 16, 1000000);
    ConsoleCapture console;
    EXPECT_FALSE(Path_Load(chunk));
    EXPECT_NE(console.Text().find("\"PATH\""), std::string::npos) << console.Text();
    EXPECT_EQ(Path_Count(), 0) << "nothing half-loaded";
    // The file vector ends with this test, so the global image is cleared before it goes.
    GameData_SetImage(nullptr, 0);
}

} // namespace
