// Skeleton instances of the fixture game's hero (a 10-frame "walk" at 10 frames per second, the game at 60): the clock
// that turns image indices into kit time (steps, wraps, jumps and rewinds), repeated poses, animation changes with
// and without a mix, track positions and event frames at the game speed, the events that reach an instance as
// Other 59, the instances' hooks, and the hero animating through whole frames.
#include "SkeletonGame.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "core/Property.h"
#include "core/Variable_BuiltIn.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "objects/Instance_Hooks.h"
#include "rooms/Layer_Animation.h"
#include "script/Event_Numbers.h"
#include "skeleton/CSkeletonInstance.h"
#include "skeleton/CSkeletonSprite.h"
#include "support/EngineHarness.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

constexpr int32_t kHeroId = 100001;

// The keys and values of the map "event_data" names while an Other 59 runs.
struct SeenEvent {
    std::map<std::string, std::string> values;
};

class SkeletonClock : public testing::Test {
protected:
    void SetUp() override { framegame::Reset(); }

    // The hero placed in the room; its Other 58 logs "posed", its Other 59 keeps event_data's map, and its Step runs
    // the action given.
    bool Start(framegame::Action step = nullptr)
    {
        datafile::ObjectRecord hero =
            framegame::Object("obj_hero", {{EVENT_OTHER, 58, framegame::Row("posed")},
                                           {EVENT_OTHER, 59, framegame::Row("event", [this](ZZObjectBase* self) {
                                                Keep(self);
                                            })},
                                           {EVENT_STEP, 0, framegame::Row("step", std::move(step))}});
        hero.sprite = 0;
        skeletongame::Game game;
        game.objects = {hero};
        game.rooms = {framegame::Room("rm_skeleton", {framegame::At(0, kHeroId, 100, 100)})};
        return m_engine.Start(skeletongame::Build(game));
    }

    void Keep(ZZObjectBase* self)
    {
        RValue id;
        RValue_InitUnset(&id);
        Variable_BuiltIn_Get(self, Variable_BuiltIn_Find("event_data"), INDEX_WHOLE_VALUE, &id);
        const int32_t map = id.Kind() == VALUE_REF ? id.v32 : int32_t(id.val);
        SeenEvent seen;
        if (const CDS_Map* m = DsMap_Get(map)) {
            for (const CDS_Map::Node* node = m->FindFirst(); node; node = m->Next(node)) {
                const std::string key = Text(*CDS_Map::KeyHold(node));
                seen.values[key] = node->value.Kind() == VALUE_STRING ? Text(node->value)
                                                                      : std::to_string(node->value.val);
            }
        }
        m_seen.push_back(seen);
    }

    static const CSprite* Hero() { return Sprite_Data(0); }
    static CInstance* HeroInstance() { return Instance_FindById(kHeroId); }
    static float TrackTime(const CSkeletonInstance& s, int32_t track = 0)
    {
        return spAnimationState_getCurrent(s.State(), track)->trackTime;
    }
    static float ArmRotation(const CSkeletonInstance& s) { return spSkeleton_findBone(s.Skeleton(), "arm")->rotation; }
    static bool Pose(CSkeletonInstance& s, float image, CInstance* owner = nullptr)
    {
        return s.Update(image, 1, 1, 0, owner, Hero());
    }

    EngineHarness m_engine{framegame::Link};
    std::vector<SeenEvent> m_seen;
};

TEST_F(SkeletonClock, StepsOfOneFrameAdvanceTheKitOneFrameAcrossTheWrap)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    CSkeletonInstance s(Hero()->skeleton);
    const struct {
        float image, time, last;
    } steps[] = {{7, 0.7f, 7}, {8, 0.8f, 8}, {9, 0.9f, 9}, {0, 1.0f, 0}, {1, 1.1f, 1}};
    for (const auto& step : steps) {
        EXPECT_TRUE(Pose(s, step.image));
        EXPECT_NEAR(TrackTime(s), step.time, 1e-5) << "at " << step.image;
        EXPECT_EQ(s.m_lastFrame, step.last);
    }
    // 1.1 s into a looping 1-second walk: 10 degrees of the arm's 0 -> 100.
    EXPECT_NEAR(ArmRotation(s), 10, 1e-3);
}

TEST_F(SkeletonClock, JumpsSetNoDirectionAndBackwardStepsRewind)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    const struct {
        const char* name;
        std::vector<float> images;
        float time;
        int32_t direction;
    } cases[] = {
        // 0 -> 1 forwards, 1 -> 7 is a jump (6 frames, direction 0), 7 -> 6 a step back of one frame.
        {"forward then jump", {1, 7}, 0.7f, 0},
        {"jump then back", {1, 7, 6}, 0.6f, -1},
        // Steps back to 1, then 1 -> 7 is read as 11 -> 7: four frames back, below 0 and round to the walk's end.
        {"back then jump", {7, 6, 2, 1, 7}, 0.7f, 0},
    };
    for (const auto& c : cases) {
        CSkeletonInstance s(Hero()->skeleton);
        for (float image : c.images)
            Pose(s, image);
        EXPECT_NEAR(TrackTime(s), c.time, 1e-5) << c.name;
        EXPECT_EQ(s.m_direction, c.direction) << c.name;
    }
}

TEST_F(SkeletonClock, TheSamePoseTwicePosesNothingButStillRaisesOther58)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    CSkeletonInstance s(Hero()->skeleton);
    CInstance* hero = HeroInstance();
    framegame::g_log.clear();
    EXPECT_TRUE(Pose(s, 3, hero));
    EXPECT_FALSE(Pose(s, 3, hero));
    EXPECT_FALSE(Pose(s, 3)) << "no owner: nothing at all";
    EXPECT_EQ(framegame::Only({"posed"}).size(), 2u);
    EXPECT_NEAR(TrackTime(s), 0.3f, 1e-5);
}

TEST_F(SkeletonClock, TheSameAnimationRestartsWithoutAMixAndBlendsWithOne)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    CSkeletonInstance s(Hero()->skeleton);
    Pose(s, 5);
    EXPECT_FALSE(s.SetAnimation("walk", true, nullptr)) << "no mix: the caller restarts its clock";
    EXPECT_EQ(s.m_lastFrame, 0);
    EXPECT_TRUE(s.m_dirty);
    EXPECT_EQ(TrackTime(s), 0);

    Pose(s, 5);
    s.SetMix("walk", "walk", 0.2f);
    EXPECT_TRUE(s.SetAnimation("walk", true, nullptr));
    EXPECT_EQ(s.m_lastFrame, 5) << "a mix keeps the clock";
    EXPECT_NE(spAnimationState_getCurrent(s.State(), 0)->mixingFrom, nullptr);
    EXPECT_FALSE(s.SetAnimation("run", true, nullptr)) << "no such animation";
    EXPECT_STREQ(s.GetTrackAnimationName(0), "walk");
}

TEST_F(SkeletonClock, TrackPositionsAndEventFramesCountAtTheGameSpeed)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    CSkeletonInstance s(Hero()->skeleton);
    spAnimationState_getCurrent(s.State(), 0)->trackTime = 0.5f;
    EXPECT_FLOAT_EQ(s.GetTrackPosition(0), 30);
    s.SetTrackFrame(0, 75);
    EXPECT_FLOAT_EQ(TrackTime(s), 0.25f) << "75 wraps to 15 of the walk's 60";
    EXPECT_EQ(s.GetTrackPosition(7), 0) << "a track out of range";
    EXPECT_EQ(s.GetAnimationFrames("wave"), 30);
    EXPECT_EQ(s.GetEventFrames("walk", "step"), (std::vector<float>{15, 30}));

    const struct {
        const char* animation;
        const char* event;
        const char* warning;
    } empty[] = {
        {"run", "step", "WARNING: Could not find animation \"run\""},
        {"idle", "step", "WARNING: Could not find any events in animation \"idle\""},
        {"walk", "jump", "WARNING: Could not find event with name \"jump\" in animation \"walk\""},
    };
    for (const auto& c : empty) {
        EXPECT_TRUE(s.GetEventFrames(c.animation, c.event).empty()) << c.animation;
        EXPECT_NE(m_engine.Log().find(c.warning), std::string::npos) << c.warning;
    }
}

TEST_F(SkeletonClock, EventsReachTheOwnerAsOther59WithTheFiveKeys)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    CSkeletonInstance s(Hero()->skeleton);
    Pose(s, 3);
    EXPECT_TRUE(m_seen.empty()) << "no event owner: the step at 0.25 s reaches nobody";

    CInstance* hero = HeroInstance();
    hero->i_imageindex = 6;
    s.SyncToInstance(hero);
    ASSERT_EQ(m_seen.size(), 1u) << "the step at 0.5 s";
    const std::map<std::string, std::string> expected = {{"name", "step"},
                                                          {"track", std::to_string(0.0)},
                                                          {"integer", std::to_string(3.0)},
                                                          {"float", std::to_string(0.5)},
                                                          {"string", "right"}};
    EXPECT_EQ(m_seen[0].values, expected);
    EXPECT_EQ(Skeleton_EventData(), -1) << "the map is gone after the event";
    EXPECT_EQ(Skeleton_EventOwner(), nullptr) << "the owner is put back";
}

TEST_F(SkeletonClock, InstancesAndLayersCountTheAnimationsFrames)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    CInstance* hero = HeroInstance();
    ASSERT_NE(hero->GetSkeletonInstance(), nullptr);
    EXPECT_EQ(hero->GetImageNumber(), 10);
    EXPECT_EQ(Sprite_GetFrameCount(0), 10) << "a layer's sprite element";

    CSkeletonInstance* original = hero->GetSkeletonInstance();
    original->SetMix("walk", "idle", 0.5f);
    Pose(*original, 4);
    const InstanceSkeletonHooks& hooks = Instance_SkeletonHooks();
    CSkeletonInstance* copy = hooks.copy(original);
    EXPECT_EQ(copy->m_lastFrame, 4);
    EXPECT_STREQ(copy->GetTrackAnimationName(0), "walk");
    EXPECT_FLOAT_EQ(spAnimationStateData_getMix(copy->State()->data,
                                                spSkeletonData_findAnimation(copy->SkeletonData(), "walk"),
                                                spSkeletonData_findAnimation(copy->SkeletonData(), "idle")),
                    0.5f);
    hooks.free(copy);
}

// The hero animating through whole frames: its Step poses the skeleton at its image index, which runs over the walk's
// 10 frames and wraps; the arm follows the index and the walk's steps reach the hero in turn.
TEST_F(SkeletonClock, TheHeroAnimatesThroughWholeFrames)
{
    std::vector<std::pair<float, float>> poses; // image index, arm rotation
    ASSERT_TRUE(Start([&](ZZObjectBase* self) {
        auto* hero = static_cast<CInstance*>(self);
        CSkeletonInstance* skeleton = hero->GetSkeletonInstance();
        skeleton->SyncToInstance(hero);
        poses.emplace_back(hero->i_imageindex, ArmRotation(*skeleton));
    })) << m_engine.Log();
    EngineHarness::StepFrames(60);
    ASSERT_EQ(poses.size(), 60u);
    EXPECT_EQ(HeroInstance()->GetImageNumber(), 10);
    float furthest = 0;
    for (const auto& [image, rotation] : poses) {
        // Image i of the 1-second walk is i / 10 s in: the arm at 10 i degrees (100 and 0 are the same pose).
        EXPECT_NEAR(std::fmod(rotation - 10 * image + 150, 100.0f), 50, 0.5) << "image " << image;
        furthest = std::max(furthest, image);
    }
    EXPECT_GT(furthest, 5) << "the index ran past the second step";
    ASSERT_GE(m_seen.size(), 2u) << m_engine.Log();
    for (size_t i = 0; i < m_seen.size(); ++i)
        EXPECT_EQ(m_seen[i].values["string"], i % 2 == 0 ? "left" : "right") << "event " << i;
}

} // namespace
