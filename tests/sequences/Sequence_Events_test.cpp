// Message and moment keys of playing sequences in the running engine: which updates deliver them (also across a
// wrap, in the order the head met them), one broadcast per text with its own event_data, nothing while paused, and
// moments run with the playing sequence as self.
#include "SequenceElements.h"
#include "SequenceGame.h"

#include "core/RValue_Local.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "script/Code_Method.h"
#include "sequences/Sequence_Manager.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

namespace {

using datafile::SequenceEventKeyframe;
using datafile::SequenceRecord;

// Runs small sequences in the engine and checks which of their message and moment keys fire, in
// what order and on which object. A test describes its timelines as data records, and Start builds
// a game with one element per sequence in its room and gives each sequence a logging method. The
// test then steps frames and reads the shared log g_ran, through Broadcasts for messages or RunsOf
// for moments. Methods can be attached only once the engine has started, because the sequences do
// not exist before that.
SequenceEventKeyframe Message(float frame, std::vector<std::string> texts)
{
    SequenceEventKeyframe key;
    key.frame = frame;
    key.length = 1;
    key.messages = {{0, std::move(texts)}};
    return key;
}

// The key names its script by text, and the run is looked up in the log under the same name.
SequenceEventKeyframe Moment(float frame, const char* function)
{
    SequenceEventKeyframe key;
    key.frame = frame;
    key.length = 1;
    key.moments = {{0, function, -1}};
    return key;
}

// 30 frames per second at game speed 60: the head moves by 0.5 per step.
SequenceRecord Timeline(const char* name, int32_t loopmode, float length, std::vector<SequenceEventKeyframe> messages,
                        std::vector<SequenceEventKeyframe> moments = {})
{
    SequenceRecord s;
    s.name = name;
    s.loopmode = loopmode;
    s.length = length;
    s.messageKeyframes = std::move(messages);
    s.momentKeyframes = std::move(moments);
    return s;
}

// Element i shows sequence i, the same index Start uses to attach the methods. The layer is copied
// into the room, so it has to be filled in first.
datafile::RoomRecord RoomShowing(int32_t count)
{
    datafile::RoomRecord room;
    room.name = "rm_events";
    datafile::RoomLayerRecord assets;
    assets.name = "Assets";
    assets.id = 1;
    assets.type = datafile::ROOM_LAYER_ASSETS;
    std::vector<datafile::SequenceRecordData> placed(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        placed[size_t(i)].sequence = i;
    assets.assets.sequences = placed;
    room.layers = {assets};
    return room;
}

using seqtest::InstanceOf;

// The texts the broadcasts carried, in order, as the sequences' event_broadcast_message members saw them.
std::vector<std::string> Broadcasts()
{
    std::vector<std::string> texts;
    for (const seqgame::Ran& ran : seqgame::RunsOf("seq_step"))
        texts.push_back(ran.message);
    return texts;
}

// The log is global and outlives a test, so it is cleared before each one.
class SequenceEvents : public testing::Test {
protected:
    void SetUp() override { seqgame::g_ran.clear(); }

    // A failed ASSERT here leaves Start but not the test that called it. The room's count is taken
    // from game.sequences because the parameter has been moved from by then.
    void Start(std::vector<std::optional<SequenceRecord>> sequences)
    {
        seqgame::Game game;
        game.sequences = std::move(sequences);
        game.room = RoomShowing(int32_t(game.sequences.size()));
        ASSERT_TRUE(m_engine.Start(seqgame::Build(game))) << m_engine.Log();
        // Every sequence answers broadcasts with the logging script.
        for (size_t i = 0; i < game.sequences.size(); ++i) {
            RValueLocal method;
            RValue_NewMethod(&method.v, &seqgame::Script<0>, nullptr);
            CSequenceManager::GetSequenceFromID(int32_t(i))->AddValue("event_broadcast_message", &method.v, 0);
        }
    }

    EngineHarness m_engine{seqgame::Link};
};

TEST_F(SequenceEvents, AOneShotKeyFiresOnceAndEachTextHasItsOwnBroadcast)
{
    Start({Timeline("seq_once", 0, 60, {Message(3, {"first", "second"})})});
    // Twelve steps of 0.5 take the head to 6, past the key at 3 once and far from the end at 60,
    // so a second delivery could not come from a wrap.
    EngineHarness::StepFrames(12);
    EXPECT_EQ(Broadcasts(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(seqgame::RunsOf("seq_step").front().instance, InstanceOf(0)->m_id)
        << "the member runs on the playing sequence";
    EXPECT_EQ(Sequence_EventData(), -1) << "the map is gone after its broadcast";
}

TEST_F(SequenceEvents, ALoopThatWrapsDeliversTheEndKeyThenTheStartKey)
{
    Start({Timeline("seq_loop", 1, 10, {Message(0, {"start"}), Message(9.9f, {"end"})})});
    EngineHarness::StepFrames(1);
    // The head starts on the key at 0, so whatever the first step logged is dropped and the wrap
    // alone is measured.
    seqgame::g_ran.clear();
    // The next step goes from 9.8 to 10.3, which wraps at length 10 to 0.3. On the way the head
    // meets 9.9 before 0, so "end" has to come before "start" although its frame is the higher
    // one.
    InstanceOf(0)->m_headPosition = 9.8f;
    EngineHarness::StepFrames(1);
    EXPECT_NEAR(InstanceOf(0)->m_headPosition, 0.3f, 1e-4);
    EXPECT_EQ(Broadcasts(), (std::vector<std::string>{"end", "start"}));
}

TEST_F(SequenceEvents, APausedSequenceCollectsNothing)
{
    Start({Timeline("seq_once", 0, 60, {Message(3, {"never"})})});
    EngineHarness::StepFrames(1);
    InstanceOf(0)->Pause();
    // Unpaused, these steps would carry the head from 0.5 to 6.5, past the key at 3. The same
    // number after Play does so and delivers it once, so a pause delays the message without losing
    // it.
    EngineHarness::StepFrames(12);
    EXPECT_TRUE(Broadcasts().empty());
    InstanceOf(0)->Play();
    EngineHarness::StepFrames(12);
    EXPECT_EQ(Broadcasts(), (std::vector<std::string>{"never"}));
}

TEST_F(SequenceEvents, AMomentRunsWithThePlayingSequenceAsSelf)
{
    Start({Timeline("seq_moment", 0, 60, {}, {Moment(2, "seq_clean_up")})});
    EngineHarness::StepFrames(12);
    const std::vector<seqgame::Ran> runs = seqgame::RunsOf("seq_clean_up");
    // Has to hold before runs[0] is read, and also shows that the head's passing frame 2 on its
    // way to 6 ran the moment once.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].instance, InstanceOf(0)->m_id);
}

} // namespace
