// Sequence elements in the running game: their playing sequences advance every step, finish, run the event
// members of their sequences, answer the layer_sequence_* built-ins; a room's sequence list places its sequences;
// sprite elements of sprites with a sequence of their own take their frames from it.
#include "SequenceElements.h"
#include "SequenceGame.h"

#include "assets/CSprite.h"
#include "assets/Function_Resource.h"
#include "assets/Sprite_Table.h"
#include "core/RValue_Local.h"
#include "core/ScriptRef.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "script/Code_Method.h"
#include "sequences/Sequence_Manager.h"
#include "support/BuiltinCaller.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

namespace {

using datafile::SequenceRecord;

// Sets only the sequence index and the place; whatever else the record holds keeps its own
// defaults. The index counts within the game's sequence list, so it must match the order a test
// fills that list in.
datafile::SequenceRecordData Placed(int32_t sequence, int32_t x = 0, int32_t y = 0)
{
    datafile::SequenceRecordData placed;
    placed.sequence = sequence;
    placed.x = x;
    placed.y = y;
    return placed;
}

// Builds a room with a single assets layer, so the elements stand in one list in the order given;
// the tests on event order depend on that. The sprite list is set even when empty, so code that
// reads back its first entry must have passed one.
datafile::RoomRecord RoomOf(std::vector<datafile::SequenceRecordData> sequences,
                            std::vector<datafile::SpriteRecordData> sprites = {})
{
    datafile::RoomRecord room;
    room.name = "rm_sequences";
    datafile::RoomLayerRecord assets;
    assets.name = "Assets";
    assets.id = 1;
    assets.type = datafile::ROOM_LAYER_ASSETS;
    assets.assets.sequences = std::move(sequences);
    assets.assets.sprites = std::move(sprites);
    room.layers = {assets};
    return room;
}

using seqtest::ElementOf;
using seqtest::InstanceOf;

// Fixture that runs one engine for each test. Start has to succeed before elements or sequences
// are looked up, which is why the tests assert on it and print the engine's log when it fails.
class SequenceElements : public testing::Test {
protected:
    // The record of script runs is shared by the whole program. Without this, RunsOf would also
    // count runs from an earlier test and the size checks would depend on test order.
    void SetUp() override { seqgame::g_ran.clear(); }

    bool Start(const seqgame::Game& game) { return m_engine.Start(seqgame::Build(game)); }

    EngineHarness m_engine{seqgame::Link};
    BuiltinCaller m_call;
};

// Sequence 0 loops over 10 frames, carries the event members and stands at (10, 20); sequence 1
// plays 2 frames once, without events. Tests below use these lengths, places and indices as
// literal numbers, so a change here changes their expected values.
seqgame::Game LoopAndOnce()
{
    SequenceRecord loop;
    loop.name = "seq_loop";
    loop.loopmode = 1;
    loop.length = 10;
    SequenceRecord once;
    once.name = "seq_once";
    once.length = 2;
    seqgame::Game game;
    game.sequences = {seqgame::WithEvents(loop), once};
    game.room = RoomOf({Placed(0, 10, 20), Placed(1)});
    return game;
}

TEST_F(SequenceElements, HeadsAdvanceByTheSequencesSpeedAndAOneShotFinishesAndStays)
{
    ASSERT_TRUE(Start(LoopAndOnce())) << m_engine.Log();
    CSequenceInstance* loop = InstanceOf(0);
    CSequenceInstance* once = InstanceOf(1);
    ASSERT_TRUE(loop && once);
    EngineHarness::StepFrames(1);
    EXPECT_FLOAT_EQ(loop->m_headPosition, 0.5f) << "30 frames a second at 60 steps a second";
    EngineHarness::StepFrames(5);
    // Six steps of half a frame make 3. The one-shot reached its length of 2 on the fourth step
    // and was held there for the last two.
    EXPECT_FLOAT_EQ(loop->m_headPosition, 3);
    EXPECT_FLOAT_EQ(once->m_headPosition, 2);
    EXPECT_TRUE(once->m_finished);
    EngineHarness::StepFrames(20);
    EXPECT_FLOAT_EQ(once->m_headPosition, 2);
    // After 26 steps the loop has gone 13 frames, and 13 - 10 = 3, the same head as before the 20
    // steps.
    EXPECT_FLOAT_EQ(loop->m_headPosition, 3) << "13 wrapped into a length of 10";
    int32_t type = -1;
    EXPECT_EQ(Asset_FindByName("seq_once", &type), 1);
    EXPECT_EQ(type, ASSET_SEQUENCE);
    const double element = ElementOf(1)->id;
    EXPECT_EQ(m_call.Call("layer_sequence_is_finished", {element}), 1);
    // The direction has to be turned before the play call, since that call picks the restart place
    // from it: backwards, a length of 2 gives 2 - 1 = 1.
    m_call.Call("layer_sequence_headdir", {element, -1});
    m_call.Call("layer_sequence_play", {element});
    EXPECT_FLOAT_EQ(once->m_headPosition, 1) << "a finished sequence played backwards starts at its last frame";
    EXPECT_FALSE(once->m_finished);
}

TEST_F(SequenceElements, EventMembersRunWithThePlayingSequenceAsSelf)
{
    ASSERT_TRUE(Start(LoopAndOnce())) << m_engine.Log();
    // The id is kept now because the element can no longer be found after the destroying pass,
    // while the clean-up record and the last lookup are still checked against it.
    const int32_t instance = ElementOf(0)->seq_instance_id;
    // The create member has already run by the end of Start, before any step.
    ASSERT_EQ(seqgame::RunsOf("seq_create").size(), 1u);
    EXPECT_EQ(seqgame::RunsOf("seq_create")[0].instance, instance);
    EngineHarness::StepFrames(2);
    const std::vector<seqgame::Ran> steps = seqgame::RunsOf("seq_step");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].instance, instance);
    EXPECT_FLOAT_EQ(steps[0].head, 0.5f) << "the step members run after the step's update";

    const double element = ElementOf(0)->id;
    m_call.Call("layer_sequence_destroy", {element});
    EXPECT_EQ(seqgame::RunsOf("seq_destroy").size(), 1u) << "at once";
    EXPECT_TRUE(seqgame::RunsOf("seq_clean_up").empty()) << "the element stays until the pass ends";
    // The next step's pass removes the element: clean-up runs there, once, and both the element
    // and its playing instance are gone afterwards.
    EngineHarness::StepFrames(1);
    ASSERT_EQ(seqgame::RunsOf("seq_clean_up").size(), 1u);
    EXPECT_EQ(seqgame::RunsOf("seq_clean_up")[0].instance, instance);
    EXPECT_EQ(ElementOf(0), nullptr);
    EXPECT_EQ(CSequenceManager::GetInstanceFromID(instance), nullptr);
}

// Methods made here: the second sequence's step member gives the first sequence a step member that counts its runs.
int32_t g_counted = 0;

// The method is stored on the sequence, not on a playing instance, so one call reaches every
// element that plays this sequence. It can only be used once the engine has started and the
// sequence exists.
void SetStepMember(CSequence* sequence, BuiltinHandler handler)
{
    auto* method = new CScriptRef();
    method->m_builtin = handler;
    RValue value;
    RValue_InitObject(&value, method);
    sequence->AddValue("event_step", &value, ATTR_ENUMERABLE | ATTR_CONFIGURABLE | ATTR_WRITABLE);
}

void CountRun(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    ++g_counted;
}

// Runs on each step of the second sequence and so sets the member again each time. The handler is
// the same, so the first sequence's elements still count one run each per step.
void GiveTheFirstAMember(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    SetStepMember(CSequenceManager::GetSequenceFromID(0), CountRun);
}

TEST_F(SequenceElements, AMemberAStepMethodGivesAnotherSequenceRunsForItsLaterElementsInTheSamePass)
{
    SequenceRecord first, second;
    first.name = "seq_first";
    second.name = "seq_second";
    first.loopmode = second.loopmode = 1;
    first.length = second.length = 10;
    seqgame::Game game;
    game.sequences = {first, second};
    // The order matters: one element of the first sequence comes before the giver and two come
    // after it.
    game.room = RoomOf({Placed(0), Placed(1), Placed(0), Placed(0)});
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    // The counter outlives a test, so it starts from zero here, before the first step can run a
    // counting member.
    g_counted = 0;
    SetStepMember(CSequenceManager::GetSequenceFromID(1), GiveTheFirstAMember);
    EngineHarness::StepFrames(1);
    EXPECT_EQ(g_counted, 2) << "the first element had no member yet; the two after the second have";
    EngineHarness::StepFrames(1);
    // In the second step the member is there from the start, so all three elements of the first
    // sequence run it: 2 + 3 = 5.
    EXPECT_EQ(g_counted, 5);
}

// Once the scripts are known, a moment key names its function by a method in its "event" member; a name no script
// carries leaves -1. Either way the name itself is let go.
TEST_F(SequenceElements, MomentKeysHoldTheMethodsOfTheFunctionsTheyName)
{
    seqgame::Game game = LoopAndOnce();
    // One name that the game's scripts carry and one that they don't, each in a key of its own, so
    // that both outcomes come from the same load.
    for (auto [frame, function] : {std::pair{1.0f, "seq_step"}, std::pair{2.0f, "no_such_script"}}) {
        datafile::SequenceEventKeyframe moment;
        moment.frame = frame;
        moment.moments = {{0, function, 1}};
        game.sequences[1]->momentKeyframes.push_back(moment);
    }
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    // No step has run yet, so the methods must have been bound during Start and not when a head
    // first reaches a key.
    const CKeyFrameStore* moments = CSequenceManager::GetSequenceFromID(1)->m_momentKeyframes;
    ASSERT_EQ(moments->GetKeyframeCount(), 2);
    auto* found = static_cast<CMomentEventKey*>(moments->At(0)->GetFirstChannel());
    auto* missing = static_cast<CMomentEventKey*>(moments->At(1)->GetFirstChannel());
    const RValue* bound = found->FindVarSlotByName("event");
    ASSERT_NE(bound, nullptr);
    ASSERT_EQ(bound->Kind(), VALUE_OBJECT);
    EXPECT_TRUE(bound->obj && bound->obj->IsMethod());
    const RValue* unbound = missing->FindVarSlotByName("event");
    ASSERT_NE(unbound, nullptr);
    EXPECT_EQ(unbound->Kind(), VALUE_NUMBER);
    EXPECT_EQ(unbound->val, -1);
    EXPECT_EQ(found->functionName, nullptr);
    EXPECT_EQ(missing->functionName, nullptr);
}

TEST_F(SequenceElements, ElementBuiltinsClampTheHeadKeepTheDirectionAndMarkPlacement)
{
    ASSERT_TRUE(Start(LoopAndOnce())) << m_engine.Log();
    CLayerSequenceElement* e = ElementOf(0);
    CSequenceInstance* loop = InstanceOf(0);
    const double id = e->id;
    // An id no element has; the getters then answer with fixed fallbacks, 1 for the direction and
    // -1 for the length and the place.
    const double unknown = 987654;
    struct Case {
        const char* name;
        std::vector<double> args;
        double result;
    };
    // The rows run in order on one element and build on each other, so they can't be reordered
    // freely. A head of -1 is clamped to 0 and 25 to the length, 10. A direction of -3 followed by
    // 0 still reads -1: the size is dropped and zero doesn't turn the head. The setters return -1.
    const Case cases[] = {
        {"layer_sequence_headpos", {id, -1}, -1},
        {"layer_sequence_get_headpos", {id}, 0},
        {"layer_sequence_headpos", {id, 25}, -1},
        {"layer_sequence_get_headpos", {id}, 10},
        {"layer_sequence_headdir", {id, -3}, -1},
        {"layer_sequence_headdir", {id, 0}, -1},
        {"layer_sequence_get_headdir", {id}, -1},
        {"layer_sequence_get_headdir", {unknown}, 1},
        {"layer_sequence_speedscale", {id, 2}, -1},
        {"layer_sequence_get_speedscale", {id}, 2},
        {"layer_sequence_get_length", {id}, 10},
        {"layer_sequence_get_length", {unknown}, -1},
        {"layer_sequence_get_x", {id}, 10},
        {"layer_sequence_get_y", {unknown}, -1},
        {"layer_sequence_pause", {id}, -1},
        {"layer_sequence_is_paused", {id}, 1},
        {"sequence_instance_exists", {1}, 1},
        {"sequence_instance_exists", {5}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_call.Call(c.name, c.args), c.result) << c.name << " " << c.args.back();
    EXPECT_EQ(e->image_speed, 1) << "the speed scale is the playing sequence's";
    EXPECT_NE(e->dirty & 0x1000000000000ull, 0u);
    m_call.Call("layer_sequence_headpos", {id, 4});
    m_call.Call("layer_sequence_x", {id, 30});
    // An exact comparison: besides the head and place changes just made, it shows that the earlier
    // direction, speed and pause calls left no other bit set.
    EXPECT_EQ(e->dirty, 0x1000000000000ull | 0x4000);
    m_call.Call("layer_sequence_y", {unknown, 30});
    EXPECT_NE(m_engine.Log().find("layer_sequence_y() - invalid sequence element specified"), std::string::npos);
    EngineHarness::StepFrames(1);
    EXPECT_EQ(e->dirty, 0u);
    // The pause holds the head. Playing, it would have moved by 0.5 * 2 * -1 = -1 and stood at 3.
    EXPECT_FLOAT_EQ(loop->m_headPosition, 4) << "paused, yet updated once for the changes";
    EXPECT_EQ(m_call.Call("layer_sequence_get_x", {id}), 30);
}

TEST_F(SequenceElements, ARoomsSequenceListPlacesItsSequencesOnALayerOfTheirOwn)
{
    seqgame::Game game = LoopAndOnce();
    game.room = RoomOf({});
    // The game has only sequences 0 and 1, so 5 names none. The assets layer is empty, which
    // leaves the room's list as the only source of elements.
    game.room.sequences = {1, 5};
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    const CLayer* layer = Layer_FindByName(Room_GetCurrent(), "Sequence");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->elementCount, 1) << "an index that names no sequence places nothing";
    // The only element placed is found under 1, so the lookup goes by sequence index and not by
    // order of placement.
    ASSERT_NE(InstanceOf(1), nullptr);
    EngineHarness::StepFrames(1);
    EXPECT_FLOAT_EQ(InstanceOf(1)->m_headPosition, 0.5f);
}

// A sprite of four frame keys with a gap: frames 0, 1, 3 and 2 at positions 0, 1, 3 and 4, each one frame long, in
// a one-shot sequence of length 5, moved one position a step.
seqgame::Game FramesSprite()
{
    SequenceRecord frames;
    frames.length = 5;
    frames.xorigin = 5;
    datafile::SequenceTrackRecord track;
    track.type = 13;
    // Position 2 has no key, and the last two keys show frames 3 and 2 out of order, so a key's
    // number, its position and its frame can be told apart in the tests.
    for (auto [at, frame] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{3, 3}, std::pair{4, 2}}) {
        datafile::SequenceKeyframeRecord key;
        key.frame = float(at);
        key.length = 1;
        key.channels = {datafile::SequenceKeyRecord{}};
        key.channels[0].index = frame;
        track.keyframes.push_back(key);
    }
    frames.tracks = {track};
    datafile::SpriteEntry sprite;
    sprite.name = "spr_frames";
    sprite.form = datafile::SpriteEntry::Form::Extended;
    sprite.version = 2;
    sprite.playbackSpeed = 1;
    sprite.playbackSpeedType = 1;
    sprite.frames = {0, 0, 0, 0};
    sprite.sequence = frames;
    datafile::SpriteRecordData placed;
    placed.sprite = 0;
    seqgame::Game game;
    game.sprites = {sprite};
    game.room = RoomOf({}, {placed});
    return game;
}

// Returns the first sprite element in layer order, or null when the room has none. The rooms here
// place just one.
CLayerSpriteElement* SpriteElement()
{
    for (CLayer* layer = Room_GetCurrent()->m_pFirstLayer; layer; layer = layer->next) {
        for (CLayerElement* e = layer->firstElement; e; e = e->next) {
            if (e->type == ELEMENT_SPRITE)
                return static_cast<CLayerSpriteElement*>(e);
        }
    }
    return nullptr;
}

TEST_F(SequenceElements, ASpriteElementOfASequenceBackedSpriteTakesTheFrameOfTheKeyUnderItsHead)
{
    ASSERT_TRUE(Start(FramesSprite())) << m_engine.Log();
    const CSprite* sprite = Sprite_Data(0);
    ASSERT_NE(sprite->sequence, nullptr);
    EXPECT_EQ(sprite->xoffset, 5) << "the sprite's origin is its sequence's";
    CLayerSpriteElement* e = SpriteElement();
    ASSERT_NE(e, nullptr);
    std::vector<float> frames;
    for (int i = 0; i < 5; ++i) {
        EngineHarness::StepFrames(1);
        frames.push_back(e->image_index);
    }
    // The head stands at 1, 2, 3, 4 and 5 after the five steps. Position 2 is the gap, and 5 is
    // the sequence's end, past the last key's start at 4, where that key's frame 2 stays.
    EXPECT_EQ(frames, (std::vector<float>{1, -1, 3, 2, 2})) << "a gap gives -1; a head parked on the end the last key";
    EXPECT_EQ(m_call.Call("layer_sprite_index", {double(e->id), 7.25}), 0);
    EXPECT_FLOAT_EQ(e->image_index, 3.25f);
    // 7.25 wraps over four frames to 3.25. The whole part 3 picks the fourth key, which starts at
    // position 4, and the rest is added: 4 + 0.25.
    EXPECT_FLOAT_EQ(e->head_position, 4.25f) << "a quarter into the fourth key";
}

TEST_F(SequenceElements, ASequenceBackedSpriteElementBroadcastsItsMessageKeyOnceAsItsHeadPassesIt)
{
    seqgame::Game game = FramesSprite();
    datafile::SequenceEventKeyframe spark;
    // The message sits in the gap between frame keys, so it is sent by the head's passage and
    // needs no frame key at its place.
    spark.frame = 2;
    spark.length = 1;
    spark.messages = {{0, {"spark"}}};
    game.sprites[0]->sequence->messageKeyframes = {spark};
    SequenceRecord listener;
    listener.name = "seq_listen";
    listener.loopmode = 1;
    game.sequences = {listener};
    // The sprite's placement is copied out of the old room before the assignment replaces that
    // room.
    game.room = RoomOf({Placed(0)}, {game.room.layers[0].assets.sprites->front()});
    ASSERT_TRUE(Start(game)) << m_engine.Log();
    RValueLocal method;
    RValue_NewMethod(&method.v, &seqgame::Script<0>, nullptr);
    // The listener has no step member of its own. Script 0 records its runs as "seq_step", so what
    // is found under that name below comes from this broadcast member alone.
    CSequenceManager::GetSequenceFromID(0)->AddValue("event_broadcast_message", &method.v, 0);
    // The head reaches its end at 5 on the fifth step; the three further steps show that a parked
    // head doesn't send the message again.
    EngineHarness::StepFrames(8);
    std::vector<std::string> heard;
    for (const seqgame::Ran& ran : seqgame::RunsOf("seq_step"))
        heard.push_back(ran.message);
    EXPECT_EQ(heard, (std::vector<std::string>{"spark"}));
}

} // namespace
