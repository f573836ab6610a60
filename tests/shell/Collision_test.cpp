// Collision events through whole frames of a fixture game whose events log "<tag>@<id>": two movers meeting, resting
// contact, an animated precise mask that does not move, an event that destroys the other instance of its pair,
// solid instances put back before their events, and a saved game whose instances are found where they were saved.
#include "FrameGame.h"

#include "data/Buffer_Manager.h"
#include "objects/Collision_Trees.h"
#include "objects/Instance_Create.h"
#include "objects/RTree.h"
#include "script/Event_Numbers.h"
#include "shell/GameSave.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using framegame::At;
using framegame::Object;
using framegame::Row;
using Log = std::vector<std::string>;

// An unchecked cast, valid here because the callbacks and lookups in these tests hand over
// instances.
CInstance* Self(ZZObjectBase* self)
{
    return static_cast<CInstance*>(self);
}

// Eight rows of eight pixels, so instances of these sprites overlap when they are less than 8
// apart and only touch at exactly 8.
const std::vector<std::string> kSolid8 = std::vector<std::string>(8, "########");
const std::vector<std::string> kClear8 = std::vector<std::string>(8, "........");

datafile::ObjectRecord WithSprite(datafile::ObjectRecord record, int32_t sprite, bool solid = false)
{
    record.sprite = sprite;
    record.solid = solid;
    return record;
}

class CollisionFrames : public testing::Test {
protected:
    void SetUp() override { framegame::Reset(); }

    bool Start(framegame::Game& game)
    {
        // A game that sets no sprites gets one solid square as sprite 0, which `WithSprite(...,
        // 0)` then refers to. The caller's game is changed by this, so it must not be const.
        if (game.sprites.empty())
            game.sprites = {framegame::MaskedSprite("spr_square", 1, {kSolid8})};
        return m_engine.Start(framegame::Build(game));
    }

    static Log Frame()
    {
        // The log is emptied before the step, so the result holds the events of this one frame and
        // an empty result means that none ran.
        framegame::g_log.clear();
        EngineHarness::StepFrames(1);
        return framegame::g_log;
    }

    EngineHarness m_engine{framegame::Link};
};

TEST_F(CollisionFrames, TwoMoversThatMeetMakeOnePairAndTwoEvents)
{
    framegame::Game game;
    // The second number of a collision event is the object it is raised against. Here it is the
    // object's own index, so each instance of the pair has an event for the other.
    game.objects = {WithSprite(Object("obj_mover", {{EVENT_COLLISION, 0, Row("hit")}}), 0)};
    game.rooms = {framegame::Room("rm_meet", {At(0, 100001, 0, 0), At(0, 100002, 20, 0)})};
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    // Each moves 2 a step toward the other, so the gap of 20 between their positions closes by 4 a
    // step.
    Self(Instance_FindById(100001))->SetHSpeed(2);
    Self(Instance_FindById(100002))->SetHSpeed(-2);
    // 16, 12, then 8 apart (the boxes touch), then 4: they meet in the fourth step.
    for (int step = 1; step <= 3; ++step)
        EXPECT_TRUE(Frame().empty()) << "step " << step;
    EXPECT_EQ(Frame(), (Log{"hit@100002", "hit@100001"})) << "the later mover first, each event once";
}

TEST_F(CollisionFrames, RestingContactRaisesTheEventsEveryStep)
{
    framegame::Game game;
    game.objects = {WithSprite(Object("obj_rest", {{EVENT_COLLISION, 0, Row("hit")}}), 0)};
    // Positions 0 and 4 overlap by 4 pixels, and with no speed and no solid object nothing ever
    // parts them. Two events every step show that a pair is not dropped after its first report.
    game.rooms = {framegame::Room("rm_rest", {At(0, 100001, 0, 0), At(0, 100002, 4, 0)})};
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    for (int step = 1; step <= 3; ++step)
        EXPECT_EQ(Frame().size(), 2u) << "step " << step;
}

TEST_F(CollisionFrames, AnAnimatedPreciseMaskIsTestedWithoutMoving)
{
    framegame::Game game;
    // Frame 0 of the flicker is clear, frame 1 solid; the animation shows 1, 0, 1, 0, ... from the first step.
    game.sprites = {framegame::MaskedSprite("spr_square", 0, {kSolid8}),
                    framegame::MaskedSprite("spr_flicker", 1, {kClear8, kSolid8}, 2)};
    game.objects = {WithSprite(Object("obj_flicker", {{EVENT_COLLISION, 1, Row("hit")}}), 1),
                    WithSprite(Object("obj_target", {}), 0)};
    game.rooms = {framegame::Room("rm_flicker", {At(0, 100001, 4, 0), At(1, 100002, 0, 0)})};
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    const Log hit{"hit@100001"};
    EXPECT_EQ(Frame(), hit);
    EXPECT_EQ(Frame(), Log{});
    EXPECT_EQ(Frame(), hit) << "tested again though nothing moved";
    EXPECT_EQ(Frame(), Log{});
    EXPECT_EQ(Frame(), hit);
}

TEST_F(CollisionFrames, AnEventThatDestroysTheOtherLetsItsEventRunAndLaterPairsDoNothing)
{
    // These are positions in the object list below, and they also serve as event numbers, so the
    // list's order must match them.
    constexpr int32_t kVictim = 0, kKiller = 1;
    framegame::Game game;
    game.objects = {
        WithSprite(Object("obj_victim",
                          {{EVENT_COLLISION, kKiller, Row("struck")}, {EVENT_COLLISION, kVictim, Row("touch")}}),
                   0),
        WithSprite(Object("obj_killer", {{EVENT_COLLISION, kVictim, Row("kill", [](ZZObjectBase*) {
                                              // Runs within the killer's own event, before the
                                              // middle victim has had its event for the same pair.
                                              CInstance::DestroyWithEvents(Instance_FindById(100002));
                                          })}}),
                   0),
    };
    // The killer, made last, is searched first: its pair with the middle victim comes before the victims' pair.
    game.rooms = {framegame::Room("rm_kill", {At(kVictim, 100001, 8, 0), At(kVictim, 100002, 4, 0), At(kKiller, 100003, 0, 0)})};
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    // No "touch" follows: the victims' pair was also found, but one of its two was destroyed by
    // then.
    EXPECT_EQ(Frame(), (Log{"kill@100003", "struck@100002"}));
    EXPECT_EQ(Instance_FindById(100002), nullptr) << "purged after the step";
    EXPECT_TRUE(Frame().empty());
}

TEST_F(CollisionFrames, SolidInstancesAreBackAtTheirPreviousPositionsDuringTheEvents)
{
    // The callback records the position from inside the event. A check after the frame alone could
    // not tell when the runner was put back.
    std::vector<float> seen;
    framegame::Game game;
    game.objects = {WithSprite(Object("obj_runner", {{EVENT_COLLISION, 1, Row("bump", [&seen](ZZObjectBase* self) {
                                                          seen.push_back(Self(self)->i_x);
                                                      })}}),
                               0),
                    WithSprite(Object("obj_wall", {}), 0, true)};
    // The runner's box reaches 12 after a move of 4, past the wall's edge at 10, so they collide
    // in the first step.
    game.rooms = {framegame::Room("rm_wall", {At(0, 100001, 0, 0), At(1, 100002, 10, 0)})};
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    Self(Instance_FindById(100001))->SetHSpeed(4);
    EXPECT_EQ(Frame(), Log{"bump@100001"}) << "moved to 4, into the wall";
    // 0 is the position before the move: the event sees the runner already put back, not at 4
    // where the overlap was found.
    EXPECT_EQ(seen, std::vector<float>{0});
    EXPECT_EQ(Self(Instance_FindById(100001))->i_x, 0) << "and left there";
}

bool Collect(CInstance* instance, void* context)
{
    // `context` is the set given to `Query`. Being a set, it makes the comparison independent of
    // the order in which the tree is walked.
    static_cast<std::set<int32_t>*>(context)->insert(instance->m_id);
    return true;
}

std::set<int32_t> IdsInTree(float x1, float y1, float x2, float y2)
{
    std::set<int32_t> ids;
    const float min[2] = {x1, y1};
    const float max[2] = {x2, y2};
    // Asks the tree of space 0 directly, without going through the built-ins, so the test sees
    // where the tree holds an instance and not merely its stored position.
    Collision_TreeForSpace(0)->Query(min, max, Collect, &ids);
    return ids;
}

TEST_F(CollisionFrames, ASavedGameLoadedIsFoundInTheTreesWhereItWasSaved)
{
    framegame::Game game;
    game.objects = {WithSprite(Object("obj_box", {{EVENT_COLLISION, 0, Row("hit")}}), 0)};
    game.rooms = {framegame::Room("rm_saved", {At(0, 100001, 100, 100)})};
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    Frame();
    const int32_t saved = Buffer_Create(16, BUFFER_GROW, 1);
    Game_SaveBuffer(saved);
    // Moved after saving, and a frame is run so that the tree follows. The check at (300, 300)
    // confirms this; without it, an entry that never left (100, 100) would pass the last checks
    // too.
    Self(Instance_FindById(100001))->SetPosition(300, 300);
    Frame();
    ASSERT_EQ(IdsInTree(300, 300, 301, 301), std::set<int32_t>{100001});
    ASSERT_TRUE(Game_LoadBuffer(saved));
    // `Game_LoadBuffer` leaves the load pending and this call carries it out, so the buffer is
    // deleted only afterwards. No frame runs before the queries below, so the load itself must
    // have put the instance in the tree at (100, 100) and left nothing at (300, 300).
    ASSERT_TRUE(Game_ProcessPendingLoad());
    Buffer_Delete(saved);
    EXPECT_EQ(IdsInTree(100, 100, 101, 101), std::set<int32_t>{100001});
    EXPECT_TRUE(IdsInTree(300, 300, 301, 301).empty());
}

} // namespace
