// Tracks that act on the world while sequences play, in the running engine: instance tracks make and drive their
// instances, nested sequences get their inner heads, particle tracks burst again at every wrap of a looping head.
#include "SequenceDrawGame.h"
#include "SequenceElements.h"

#include "objects/CInstance.h"
#include "particles/Particle_Records.h"
#include "particles/Particle_Tables.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "sequences/Sequence_Evaluate.h"
#include "sequences/Sequence_Manager.h"
#include "sequences/Sequence_TrackSteps.h"
#include "objects/Instance_Create.h"
#include "support/BuiltinCaller.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

namespace {

using namespace seqdraw;

using seqtest::InstanceOf;

// Looks the playing sequence's track entries up by id, in the order of their track paths. An entry
// whose id no longer names an instance is left out, so the size of the result counts living
// instances, not entries.
std::vector<CInstance*> InstancesOf(int32_t sequence)
{
    std::vector<CInstance*> made;
    for (const auto& [path, entry] : InstanceOf(sequence)->m_trackInstances) {
        if (CInstance* instance = Instance_FindById(entry.instance))
            made.push_back(instance);
    }
    return made;
}

class TrackSteps : public testing::Test {
protected:
    // Returns void because a gtest ASSERT can only be used in a function without a result. The
    // engine's log goes into the failure message, since that is where a failed start is explained.
    void Start(const Game& game) { ASSERT_TRUE(m_engine.Start(Build(game))) << m_engine.Log(); }

    EngineHarness m_engine;
};

TEST_F(TrackSteps, TwoKeysMakeTwoInstancesAndOnlyTheCurrentOneIsShownAndPlaced)
{
    Game game;
    datafile::ObjectRecord object;
    object.name = "obj_actor";
    object.sprite = 0;
    game.objects = {object};
    // The two keys meet at frame 10: the first covers 0 to 10, the second 10 to 20. The position
    // track is a child of the instance track, so it offsets whichever instance is current.
    datafile::SequenceTrackRecord track = Track(14, {Key(0, 10, {Index(0)}), Key(10, 10, {Index(0)})}, {Position(5, 6)});
    game.sequences = {Sequence("seq_actors", {track}, 30, 20)};
    game.placed = {Placed(0, 40, 30)};
    Start(game);
    EngineHarness::StepFrames(1);
    std::vector<CInstance*> made = InstancesOf(0);
    // Both instances exist after a single frame, although the second key is still ten sequence
    // frames away. A key's instance is made ahead of its turn and stays hidden until then.
    ASSERT_EQ(made.size(), 2u);
    auto visible = [](const CInstance* q) { return (q->m_Instflags & INSTANCE_VISIBLE) != 0; };
    EXPECT_NE(visible(made[0]), visible(made[1])) << "only the current key's instance is shown";
    CInstance* shown = visible(made[0]) ? made[0] : made[1];
    // The sequence is placed at 40, 30 and the track adds 5, 6, which gives 45, 36.
    EXPECT_FLOAT_EQ(shown->i_x, 45);
    EXPECT_FLOAT_EQ(shown->i_y, 36);
    EXPECT_TRUE(shown->m_Instflags & INSTANCE_IN_SEQUENCE);
    EXPECT_EQ(shown->m_pSequenceInstance, InstanceOf(0));

    // Ids are noted rather than pointers, because an instance may be gone once the playing
    // sequence is destroyed; looking up its id then gives null instead of a stale pointer.
    const int32_t kept = made[1]->m_id;
    CSequenceInstance* playing = InstanceOf(0);
    for (auto& [path, entry] : playing->m_trackInstances) {
        if (entry.instance == kept)
            entry.owned = false; // as a script's override hands it over
    }
    const int32_t owned = made[0]->m_id;
    CSequenceManager::DestroyInstance(playing);
    EngineHarness::StepFrames(1);
    EXPECT_EQ(Instance_FindById(owned), nullptr) << "owned instances go with the playing sequence";
    ASSERT_NE(Instance_FindById(kept), nullptr) << "a handed-over instance outlives it";
    // The surviving instance must also lose its mark, or it would still count as driven by a
    // sequence that no longer exists.
    EXPECT_FALSE(Instance_FindById(kept)->m_Instflags & INSTANCE_IN_SEQUENCE);
}

// sequence_instance_override_object before the first update: a replacement from the first instance id (100000) up
// names an instance, which the track drives and leaves to the game; one below names an object, whose instance the
// track makes and owns, object 10000 among them.
TEST_F(TrackSteps, DepartureOverrideReplacementsNameInstancesFrom100000UpAndObjectsBelowIt)
{
    constexpr int32_t kStandIn = 10000;
    for (bool byInstance : {false, true}) {
        SCOPED_TRACE(byInstance ? "an instance" : "an object");
        Game game;
        // The table needs 10001 slots for index 10000 to be valid. Only slots 0 and 10000 are
        // filled, the rest stay empty.
        game.objects.assign(kStandIn + 1, std::nullopt);
        for (int32_t index : {0, kStandIn}) {
            datafile::ObjectRecord object;
            object.name = index == 0 ? "obj_actor" : "obj_stand_in";
            object.sprite = 0;
            game.objects[size_t(index)] = object;
        }
        game.sequences = {Sequence("seq_actor", {Track(14, {Key(0, 60, {Index(0)})})}, 30, 60)};
        game.placed = {Placed(0, 40, 30)};
        // Each pass starts an engine of its own, so the override and the instances of the first
        // pass can't reach the second.
        EngineHarness engine;
        ASSERT_TRUE(engine.Start(Build(game))) << engine.Log();
        // This instance is of object 0, the same object the track would make. Only the pointer
        // comparison further down can tell it from a fresh one.
        const CInstance* own = Instance_CreateDepth(0, 0, 0, 0, nullptr, nullptr);
        ASSERT_GE(own->m_id, 100000);
        BuiltinCaller call;
        RValue args[3];
        RValue_InitObject(&args[0], InstanceOf(0));
        RValue_InitReal(&args[1], 0);
        // The same argument carries either meaning, and its size decides: an id of 100000 or more
        // is taken as an instance, 10000 as an object index.
        RValue_InitReal(&args[2], byInstance ? own->m_id : kStandIn);
        call.CallWith("sequence_instance_override_object", args, 3);
        EXPECT_EQ(call.error, "");
        EngineHarness::StepFrames(1);
        std::vector<CInstance*> made = InstancesOf(0);
        ASSERT_EQ(made.size(), 1u);
        if (byInstance)
            EXPECT_EQ(made[0], own);
        else
            EXPECT_EQ(made[0]->i_objectindex, kStandIn);
        EXPECT_EQ(InstanceOf(0)->m_trackInstances.begin()->second.owned, !byInstance);
    }
}

TEST_F(TrackSteps, ANestedSequenceTakesItsHeadFromTheOuterKeyByPlayMode)
{
    struct Case {
        int32_t loopmode;
        float outer;
        float inner;
    };
    // The outer key starts at 10 and the inner sequence is 20 long. At outer 35 the key has run
    // for 25: mode 0 holds at the end, 20; mode 1 wraps to 25 - 20 = 5; mode 2 turns back to 20 -
    // 5 = 15.
    const Case cases[] = {{0, 15.5f, 5.5f}, {0, 35, 20}, {1, 35, 5}, {2, 35, 15}};
    for (const Case& c : cases) {
        Game game;
        datafile::SequenceRecord inner = Sequence("seq_inner", {Graphic(0, 20)}, 30, 20);
        inner.loopmode = c.loopmode;
        game.sequences = {inner, Sequence("seq_outer", {Track(7, {Key(10, 30, {Index(0)})})}, 30, 60)};
        game.placed = {Placed(1, 0, 0)};
        EngineHarness engine;
        ASSERT_TRUE(engine.Start(Build(game)));
        EngineHarness::StepFrames(1);
        // One step moves the head by half a sequence frame, so it is set 0.5 short and the next
        // step lands exactly on the wanted position.
        InstanceOf(1)->m_headPosition = c.outer - 0.5f;
        EngineHarness::StepFrames(1);
        const TrackEvalNode* track = InstanceOf(1)->m_activeTracks;
        ASSERT_TRUE(track && track->firstChild) << c.outer;
        EXPECT_FLOAT_EQ(track->firstChild->evaluatedHead, c.inner) << "mode " << c.loopmode << " at " << c.outer;
        EXPECT_EQ(track->sequenceID, 0);
    }
}

TEST_F(TrackSteps, ALoopingParticleTrackBurstsAtEveryWrap)
{
    Game game;
    datafile::ParticleEmitterEntry burst;
    burst.name = "burst";
    burst.mode = 1;
    burst.number = 1;
    // With a lifetime far beyond the test's 45 frames no particle dies, so the emitter's count
    // equals the number of bursts so far.
    burst.lifeMin = burst.lifeMax = 100000;
    game.emitters = {burst};
    datafile::ParticleSystemEntry system;
    system.name = "ps_burst";
    system.emitters = {0};
    game.systems = {system};
    datafile::SequenceRecord looping = Sequence("seq_sparks", {Track(18, {Key(0, 10, {Index(0)})})}, 30, 10);
    looping.loopmode = 1;
    game.sequences = {looping};
    game.placed = {Placed(0, 0, 0)};
    Start(game);
    EngineHarness::StepFrames(1);
    ASSERT_EQ(InstanceOf(0)->m_trackParticles.size(), 1u);
    // The id is copied out because the entry holding it goes with the playing sequence, and the
    // last check needs it after that.
    const int32_t id = InstanceOf(0)->m_trackParticles.begin()->second.system;
    const CParticleSystem* made = ParticleSystem_Get(id);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->automaticDraw || made->automaticUpdate) << "the sequence steps and draws it";
    EXPECT_EQ(made->emitters[0]->count, 1) << "the burst at creation";
    // Half a sequence frame per step makes a wrap of the 10-frame sequence take 20 steps. The 45
    // steps in all pass the wraps at about 20 and 40 and stop well before the third, so 1 + 2 = 3.
    EngineHarness::StepFrames(44);
    EXPECT_EQ(made->emitters[0]->count, 3) << "one more at each of two wraps";
    CSequenceManager::DestroyInstance(InstanceOf(0));
    EXPECT_EQ(ParticleSystem_Get(id), nullptr) << "the system goes with the playing sequence";
}

} // namespace
