/*
 * Drives a group of tracks that start, pause and stop as one, with the mixer stepped by hand.
 * SetUp registers two one-second sounds, one plain and one Ogg-encoded, and a third whose audio
 * group is not loaded, then starts the library and makes one group. A test adds sounds to it,
 * calls an operation and, where the result depends on mixed audio, moves time on with Render,
 * ZZAL_SubTick and ZZAL_Tick before it looks at the state.
 */
#include "AudioTestSupport.h"
#include "zzal/SyncGroup.h"

using namespace audiotest;
using namespace ZZOpenAL;

namespace {

class SyncGroupTest : public AudioLibraryTest {
protected:
    void SetUp() override
    {
        AudioLibraryTest::SetUp();
        m_plain = AddSound("plain", 101, WavBytes(Sine(300.0, 48000, 48000), 1, 48000), 1.0f);
        m_decoded = AddSound("decoded", 102, OggBytes(Sine(300.0, 48000, 48000), 1, 48000), 1.0f);
        Group_Create("late", "");
        // 480 frames at 48000 Hz last 0.01 s, the length passed. The final 1 puts the sound in the
        // audio group created just above, which nothing here loads, so playing it has to fail.
        m_unloaded = AddSound("unloaded", 101, WavBytes(Sine(300.0, 48000, 480), 1, 48000), 0.01f, 1);
        Start();
        m_group = SyncGroup_Create(false);
        ASSERT_EQ(m_group, 0);
    }

    SyncGroup* Group() { return SyncGroup_Get(m_group); }

    uint32_t PositionOfTrackSource(size_t track)
    {
        // Takes the track number as the voice number, which holds only while the group's tracks
        // have the first voices, in the order they were added.
        return FindSource(GetCurrentContext(), Voices_SourceId(int32_t(track)))->playPosition;
    }

    int32_t m_plain = -1;
    int32_t m_decoded = -1;
    int32_t m_unloaded = -1;
    int32_t m_group = -1;
};

TEST_F(SyncGroupTest, TracksStartInTheSameBlockOnceEveryOneHasData)
{
    Group()->AddSound(uint32_t(m_plain));
    Group()->AddSound(uint32_t(m_decoded));
    Group()->Play();
    EXPECT_EQ(Group()->GetState(), SyncGroup::kPlaying);
    Render(480); // the decoded track has nothing yet: both wait
    EXPECT_EQ(PositionOfTrackSource(0), 0u);
    // The sub-tick gives the decoded track its first data; after it one block moves both tracks by
    // the full 480 frames.
    ZZAL_SubTick();
    Render(480);
    EXPECT_EQ(PositionOfTrackSource(0), 480u);
    EXPECT_EQ(PositionOfTrackSource(1), 480u);
    EXPECT_NEAR(Group()->GetPlaybackPosition(), 0.01f, 1e-6f);
}

TEST_F(SyncGroupTest, AStopOfAudibleTracksFadesThemOutBeforeTheGroupIsStopped)
{
    Group()->AddSound(uint32_t(m_plain));
    Group()->Play();
    Render(480);
    Group()->Stop();
    EXPECT_EQ(Group()->GetState(), SyncGroup::kStopping);
    Group()->AddSound(uint32_t(m_plain));
    EXPECT_EQ(Log::Count(ZZAL_LOG_ERROR, "Error: Cannot add assets to a sync group that isn't stopped\n"), 1);
    Render(480);
    ZZAL_Tick();
    EXPECT_EQ(Group()->GetState(), SyncGroup::kStopped);
    EXPECT_EQ(Group()->TrackCount(), 1u);
}

TEST_F(SyncGroupTest, AStopOfSilentTracksEndsAtOnce)
{
    Group()->AddSound(uint32_t(m_plain));
    Group()->Play();
    // With the gain at 0 before the block is mixed there is nothing to fade, so Stop reaches
    // kStopped without a tick.
    ZZAL_AudioSetGain(m_plain, 0.0f, 0);
    Render(480);
    Group()->Stop();
    EXPECT_EQ(Group()->GetState(), SyncGroup::kStopped);
}

TEST_F(SyncGroupTest, OperationsInTheWrongStateAreRefusedWithTheirMessage)
{
    const struct {
        void (SyncGroup::*operation)();
        const char* message;
    } stopped[] = {
        {&SyncGroup::Play, "Error: Cannot play a sync group that contains no tracks\n"},
        {&SyncGroup::Pause, "Error: Cannot pause a sync group that isn't playing\n"},
        {&SyncGroup::Resume, "Error: Cannot resume a sync group that isn't paused\n"},
        {&SyncGroup::Stop, "Error: Cannot stop a sync group that isn't playing\n"},
        {&SyncGroup::ForceStop, "Error: Cannot force stop a sync group that is already stopped\n"},
    };
    for (const auto& row : stopped) {
        Log::Clear();
        (Group()->*row.operation)();
        EXPECT_EQ(Log::Count(ZZAL_LOG_ERROR, row.message), 1) << row.message;
        EXPECT_EQ(Group()->GetState(), SyncGroup::kStopped);
    }
    Group()->AddSound(uint32_t(m_plain));
    Group()->Play();
    Group()->Play();
    EXPECT_EQ(Log::Count(ZZAL_LOG_ERROR, "Error: Cannot play a sync group that isn't stopped\n"), 1);
    Group()->Pause();
    EXPECT_EQ(Group()->GetState(), SyncGroup::kPaused);
    Group()->Resume();
    EXPECT_EQ(Group()->GetState(), SyncGroup::kPlaying);
    Group()->ForceStop();
    EXPECT_EQ(Group()->GetState(), SyncGroup::kStopped);
}

TEST_F(SyncGroupTest, AFailedPlayReleasesTheVoicesItHadTaken_Mended)
{
    // The playable sound goes first, so that its voice is already taken when the second track
    // fails and has to be given back.
    Group()->AddSound(uint32_t(m_plain));
    Group()->AddSound(uint32_t(m_unloaded));
    Group()->Play();
    EXPECT_EQ(Log::Count(ZZAL_LOG_ERROR, "Error: Audio group for unloaded (1) is not loaded\n"), 1);
    EXPECT_EQ(Log::Count(ZZAL_LOG_ERROR, "Error: Failed to play sync group - playback configuration was invalid\n"), 1);
    EXPECT_EQ(Group()->GetState(), SyncGroup::kStopped);
    for (AudioNoise* voice : Voices())
        EXPECT_EQ(voice->active, 0);
    Render(480);
    ZZAL_Tick();
    std::vector<SourceMessage> ended = Ended();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].stopped, 1);
    for (float sample : Rendered())
        ASSERT_EQ(sample, 0.0f);
}

TEST_F(SyncGroupTest, AGroupThatIsNotLoopingStopsWhenItsTracksHaveEnded)
{
    Group()->AddSound(uint32_t(m_plain));
    Group()->Play();
    // 32 blocks of 1600 are 51200 frames; the sound's 48000 run out with block 30, which leaves
    // two more for the group to notice the end.
    for (int i = 0; i < 32; ++i) {
        Render(1600);
        ZZAL_Tick();
    }
    EXPECT_EQ(Group()->GetState(), SyncGroup::kStopped);
    EXPECT_TRUE(SyncGroup_Free(m_group));
    EXPECT_EQ(SyncGroup_Get(m_group), nullptr);
    EXPECT_EQ(SyncGroup_Create(true), m_group);
}

} // namespace
