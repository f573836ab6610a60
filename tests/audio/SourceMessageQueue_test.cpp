/*
 * Checks that each sound played is reported once when it is over, with its handle and whether it
 * was stopped or ran out by itself. Rendering lets a source finish, ZZAL_Tick passes that on, and
 * Ended collects the records, so some tests change the game between these steps to reach the
 * states in between.
 */
#include "AudioTestSupport.h"
#include "zzal/SourceMessageQueue.h"

using namespace audiotest;

namespace {

class EndOfPlaybackTest : public AudioLibraryTest {
protected:
    void SetUp() override
    {
        AudioLibraryTest::SetUp();
        // 1000 frames are fewer than the 1600 of one Frame, so this sound is over after a single
        // call.
        m_short = AddSound("short", 101, WavBytes(Sine(300.0, 48000, 1000), 1, 48000), 1000.0f / 48000.0f);
        m_long = AddSound("long", 101, WavBytes(Sine(300.0, 48000, 48000), 1, 48000), 1.0f);
        Start();
    }

    // One frame of the game: blocks of the device, then the tick.
    std::vector<SourceMessage> Frame(int32_t frames = 1600)
    {
        Render(frames);
        ZZAL_Tick();
        return Ended();
    }

    int32_t m_short = -1;
    int32_t m_long = -1;
};

TEST_F(EndOfPlaybackTest, ASoundThatEndsByItselfIsReportedOnceNotStopped)
{
    int32_t handle = Play(m_short);
    std::vector<SourceMessage> ended = Frame();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].handle, uint32_t(handle));
    EXPECT_EQ(ended[0].soundId, uint32_t(m_short));
    EXPECT_EQ(ended[0].stopped, 0);
    EXPECT_TRUE(Frame().empty());
    // Starts as 1 so that the check proves the call wrote 0.
    uint8_t playing = 1;
    ZZAL_AudioIsPlaying(handle, &playing);
    EXPECT_EQ(playing, 0);
}

TEST_F(EndOfPlaybackTest, ASoundTheGameStopsIsReportedOnceAsStoppedAlsoWithAFade)
{
    int32_t atOnce = Play(m_long);
    int32_t faded = Play(m_long);
    Frame();
    Audio_StopSoundNoise(Audio_FindVoice(uint32_t(atOnce)), true);
    ZZAL_AudioStop(faded);
    std::vector<SourceMessage> ended = Frame();
    // The faded sound ends some blocks later than the other, so three more frames are collected
    // before counting.
    for (int i = 0; i < 3; ++i) {
        std::vector<SourceMessage> more = Frame();
        ended.insert(ended.end(), more.begin(), more.end());
    }
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[0].handle, uint32_t(atOnce));
    EXPECT_EQ(ended[1].handle, uint32_t(faded));
    EXPECT_EQ(ended[0].stopped, 1);
    EXPECT_EQ(ended[1].stopped, 1);
}

TEST_F(EndOfPlaybackTest, StoppingASoundThatEndedInTheSameFrameReleasesNothingMore)
{
    int32_t handle = Play(m_short);
    Render(1600); // the source ended and was released, the tick has not seen it yet
    ZZAL_AudioStop(handle);
    std::vector<SourceMessage> ended = Frame();
    ASSERT_EQ(ended.size(), 1u);
    // The natural end came first, so the later stop neither changes the record nor adds a second
    // one.
    EXPECT_EQ(ended[0].stopped, 0);
}

TEST_F(EndOfPlaybackTest, RebuildingTheVoicesReportsEverySoundStillOutAsStopped)
{
    for (int i = 0; i < 3; ++i)
        Play(m_long);
    Frame();
    // Called without a tick after it: the flush itself makes the records ready to collect.
    SourceMessages()->FlushAll();
    std::vector<SourceMessage> ended = Ended();
    ASSERT_EQ(ended.size(), 3u);
    for (const SourceMessage& record : ended)
        EXPECT_EQ(record.stopped, 1);
    EXPECT_EQ(ZZAL_NextEnded(nullptr), ZZAL_NULL_PARAMETER);
    SourceMessage record;
    // Ended has already taken the three records, so the queue is empty.
    EXPECT_EQ(ZZAL_NextEnded(&record), ZZAL_NOTHING_TO_DELIVER);
}

TEST_F(EndOfPlaybackTest, AReusedSourceReportsEachOfItsSoundsOnce)
{
    int32_t first = Play(m_short);
    Render(1600);
    int32_t second = Play(m_short); // the same voice and source, before the tick drained the first
    std::vector<SourceMessage> ended = Frame();
    ASSERT_EQ(ended.size(), 2u);
    // Both records share a source, so it is the handle that tells them apart, and they come in
    // playing order.
    EXPECT_EQ(ended[0].handle, uint32_t(first));
    EXPECT_EQ(ended[1].handle, uint32_t(second));
}

} // namespace
