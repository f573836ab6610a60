// Paths and timelines through whole frames of a fixture game: the End of Path event under each end action, the
// staircase of "continue", and timeline moments run as their positions are passed, looped, skipped over by a moved
// position, and refused when the data file's times go backwards; and a motion-planning grid drawn in the room.
#include "FrameGame.h"

#include "assets/Function_Resource.h"
#include "objects/CTimeLine.h"
#include "script/Event_Numbers.h"
#include "support/BuiltinCaller.h"
#include "support/EngineHarness.h"
#include "support/RenderFrame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using framegame::At;
using framegame::Object;
using framegame::Row;
using Log = std::vector<std::string>;

CInstance* Instance(int32_t id)
{
    return Instance_FindById(id);
}

class MotionFrames : public testing::Test {
protected:
    void SetUp() override { framegame::Reset(); }

    // One instance (100001 at (100, 100)) of an object that logs "end" at End of Path, with the paths and timelines.
    bool Start(framegame::Game game)
    {
        game.objects = {Object("obj_walker", {{EVENT_OTHER, OTHER_END_OF_PATH, Row("end")}})};
        game.rooms = {framegame::Room("rm_walk", {At(0, 100001, 100, 100)})};
        return m_engine.Start(framegame::Build(game));
    }

    // The number of End of Path events in each of n frames.
    static std::vector<int> EndsPerFrame(int frames)
    {
        std::vector<int> ends;
        for (int i = 0; i < frames; ++i) {
            framegame::g_log.clear();
            EngineHarness::StepFrames(1);
            ends.push_back(int(framegame::Only({"end"}).size()));
        }
        return ends;
    }

    static datafile::PathRecord Line(float dx, float dy)
    {
        return datafile::PathRecord{"pth_line", false, false, 4, {{0, 0, 100}, {dx, dy, 100}}};
    }

    EngineHarness m_engine{framegame::Link};
};

TEST_F(MotionFrames, StopEndsOnTheLastPointWithOneEvent)
{
    framegame::Game game;
    game.paths = {Line(10, 0)};
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    CInstance* walker = Instance(100001);
    walker->StartPath(0, 4, 1, 0, true, 0);
    EXPECT_EQ(EndsPerFrame(5), (std::vector<int>{0, 0, 1, 0, 0}));
    EXPECT_EQ(walker->i_x, 110);
    EXPECT_EQ(walker->pPath->i_pathindex, -1);
    int32_t type = -1;
    EXPECT_EQ(Asset_FindByName("pth_line", &type), 0) << "paths are found by name";
    EXPECT_EQ(type, 4);
}

TEST_F(MotionFrames, ReverseRaisesTheEventAtEveryTurn)
{
    framegame::Game game;
    game.paths = {Line(10, 0)};
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    Instance(100001)->StartPath(0, 4, 1, 0, true, 3);
    EXPECT_EQ(EndsPerFrame(9), (std::vector<int>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(Instance(100001)->pPath->i_pathspeed, -4);
}

TEST_F(MotionFrames, ContinueClimbsLikeAStaircase)
{
    framegame::Game game;
    game.paths = {Line(10, 10)};
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    CInstance* walker = Instance(100001);
    walker->StartPath(0, std::sqrt(200.0f) * 0.4f, 1, 0, true, 2);
    EXPECT_EQ(EndsPerFrame(6), (std::vector<int>{0, 0, 1, 0, 0, 1}));
    EXPECT_NEAR(walker->i_x, 120, 1e-3) << "two laps, each shifted by the path's end minus its start";
    EXPECT_NEAR(walker->i_y, 120, 1e-3);
}

// A timeline of moments at 0, 10 and 20, each logging its time.
framegame::Game Moments()
{
    framegame::Game game;
    game.timelines = {datafile::TimelineRecord{"tl_clock", {{0, Row("m0")}, {10, Row("m10")}, {20, Row("m20")}}}};
    return game;
}

void RunTimeline(CInstance* instance, float position, float speed, bool loop)
{
    instance->SetTimelineIndex(0);
    instance->SetTimelinePosition(position);
    instance->SetTimelinePrevPosition(position);
    instance->SetTimelineSpeed(speed);
    instance->m_Instflags |= INSTANCE_TIMELINE_RUNNING | (loop ? uint32_t(INSTANCE_TIMELINE_LOOP) : 0u);
}

// The frames (from 1) in which each logged moment ran.
Log MomentFrames(int frames)
{
    Log seen;
    for (int frame = 1; frame <= frames; ++frame) {
        framegame::g_log.clear();
        EngineHarness::StepFrames(1);
        for (const std::string& entry : framegame::Only({"m0", "m10", "m20"}))
            seen.push_back(entry.substr(0, entry.find('@')) + "#" + std::to_string(frame));
    }
    return seen;
}

TEST_F(MotionFrames, MomentsRunAsThePositionPassesThemAndLoop)
{
    ASSERT_TRUE(Start(Moments())) << m_engine.Log();
    RunTimeline(Instance(100001), 0, 1, true);
    EXPECT_EQ(MomentFrames(22), (Log{"m0#1", "m10#11", "m20#21", "m0#22"}));
}

TEST_F(MotionFrames, ASpeedOfFiveRunsTheMomentItCrossesOnce)
{
    ASSERT_TRUE(Start(Moments())) << m_engine.Log();
    RunTimeline(Instance(100001), 8, 5, false);
    EXPECT_EQ(MomentFrames(3), (Log{"m10#1", "m20#3"}));
}

TEST_F(MotionFrames, AtSpeedZeroAMovedPositionRunsWhatItSkipped)
{
    ASSERT_TRUE(Start(Moments())) << m_engine.Log();
    CInstance* instance = Instance(100001);
    RunTimeline(instance, 0, 0, false);
    EXPECT_EQ(MomentFrames(2), Log{});
    instance->SetTimelinePosition(15);
    EXPECT_EQ(MomentFrames(2), (Log{"m0#1", "m10#1"}));
}

TEST_F(MotionFrames, BackwardsEachMomentRunsOnce)
{
    ASSERT_TRUE(Start(Moments())) << m_engine.Log();
    RunTimeline(Instance(100001), 20, -1, false);
    EXPECT_EQ(MomentFrames(22), (Log{"m20#1", "m10#11", "m0#21"}));
}

TEST_F(MotionFrames, TimesThatGoBackwardsFailTheLoad)
{
    framegame::Game game;
    game.timelines = {datafile::TimelineRecord{"tl_bad", {{10, Row("a")}, {5, Row("b")}}}};
    EXPECT_FALSE(Start(game));
    EXPECT_NE(m_engine.Log().find("\"TMLN\""), std::string::npos) << m_engine.Log();
}

// mp_grid_draw fills every cell of a grid in the room, blocked cells red and free ones green, and nothing else.
TEST(MotionGridDraw, BlockedCellsAreRedAndFreeOnesGreen)
{
    framegame::Reset();
    BuiltinCaller call;
    double grid = -1;
    framegame::Game game;
    game.objects = {
        Object("obj_planner", {{8, 0, Row("draw", [&](ZZObjectBase*) { call.Call("mp_grid_draw", {grid}); })}})};
    game.rooms = {framegame::Room("rm_grid", {At(0, 100001, 0, 0)})};
    game.windowWidth = 640; // the room's size: pixels are room pixels
    EngineHarness engine{framegame::Link};
    ASSERT_TRUE(engine.Start(framegame::Build(game))) << engine.Log();
    grid = call.Call("mp_grid_create", {8, 16, 2, 1, 8, 8});
    call.Call("mp_grid_add_cell", {grid, 1, 0});
    EngineHarness::StepFrames(1);
    const std::vector<uint32_t> row = ReadFrame(0, 20, 32, 1);
    ASSERT_EQ(row.size(), 32u);
    const uint32_t green = RenderRgba(0, 128, 0) & 0xFFFFFF, red = RenderRgba(255, 0, 0) & 0xFFFFFF;
    EXPECT_EQ(row[8] & 0xFFFFFF, green) << "the free cell's first column";
    EXPECT_EQ(row[15] & 0xFFFFFF, green);
    EXPECT_EQ(row[16] & 0xFFFFFF, red) << "the blocked cell, drawn after the free one over their shared edge";
    EXPECT_EQ(row[24] & 0xFFFFFF, red) << "a cell's rectangle takes in its right edge";
    EXPECT_NE(row[7] & 0xFFFFFF, green) << "left of the grid";
    EXPECT_NE(row[25] & 0xFFFFFF, red) << "right of it";
}

} // namespace
