/*
 * Drives the source and listener calls of the ZZOpenAL layer by id and checks what they leave
 * behind. A test gives sources a buffer, changes or plays them, and then renders a chosen number
 * of frames, because a fresh play, a wait for a group or a fade only moves on when a block is
 * mixed. Results are read back through the getters and the error value, or straight from the
 * ALsource that FindSource gives when the test needs an exact frame position. The error is read
 * right after the call it belongs to, so one refusal is not taken for another.
 */
#include "AudioTestSupport.h"
#include "zzal/ALsource.h"

#include <algorithm>

using namespace audiotest;
using namespace ZZOpenAL;

namespace {

// Sources of the layer itself, mixed by the memory device.
class SourceTest : public AudioLibraryTest {
protected:
    void SetUp() override
    {
        // The base fixture sets the options and the clock that Start uses, so it has to run first.
        AudioLibraryTest::SetUp();
        Start();
        // Buffer copies its frames out of this block, so a test may ask for at most 200000 of
        // them. The constant level keeps a source audible at every position.
        m_samples.assign(200000, 1000);
        // Reading the error clears it, so a test that checks an error starts from none.
        GetError();
    }

    uint32_t Buffer(int32_t frames, int32_t frequency = 48000)
    {
        uint32_t id = 0;
        GenBuffers(1, &id);
        // Mono 16-bit samples take two bytes a frame, hence the size of frames * 2.
        BufferData(id, AL_FORMAT_MONO16, m_samples.data(), frames * 2, frequency);
        return id;
    }

    uint32_t SourceWith(uint32_t buffer)
    {
        uint32_t id = 0;
        GenSources(1, &id);
        Sourcei(id, AL_BUFFER, int32_t(buffer));
        return id;
    }

    uint32_t State(uint32_t id)
    {
        int32_t state = 0;
        GetSourcei(id, AL_SOURCE_STATE, &state);
        return uint32_t(state);
    }

    std::vector<int16_t> m_samples;
};

TEST_F(SourceTest, APlayWaitsForTheNextBlockAndAPauseMeanwhileComesOutPaused)
{
    uint32_t a = SourceWith(Buffer(48000));
    uint32_t b = SourceWith(Buffer(48000));
    SourcePlayv(2, std::vector<uint32_t>{a, b}.data());
    // No block has been mixed since the play, so the source is still waiting.
    EXPECT_EQ(State(a), AL_PENDING);
    SourcePause(b);
    int32_t pending = 0;
    // The pause does not show in the source's state yet; what b will become is read from the
    // pending state.
    GetSourcei(b, AL_PENDING_STATE, &pending);
    EXPECT_EQ(uint32_t(pending), AL_PAUSED);
    Render(100);
    EXPECT_EQ(State(a), AL_PLAYING);
    EXPECT_EQ(State(b), AL_PAUSED);
    SourcePlay(b);
    // Resuming a paused source needs no block: there is no Render between the play and this check.
    EXPECT_EQ(State(b), AL_PLAYING);
}

TEST_F(SourceTest, AFadeStopResetsASilentSourceAtOnceAndAnAudibleOneAfterItsRamp)
{
    uint32_t silent = SourceWith(Buffer(48000));
    uint32_t audible = SourceWith(Buffer(48000));
    Sourcef(silent, AL_GAIN, 0.0f);
    Sourcef(audible, AL_GAIN, 0.5f);
    SourcePlayv(2, std::vector<uint32_t>{silent, audible}.data());
    // Both sources must have left the pending state before the fade, or the test would not be
    // about playing sources.
    Render(100);
    // Filled with 9, so that both the 1 and the 0 expected below must have been written by the
    // call.
    uint8_t stopped[2] = {9, 9};
    SourceFadeStopv(2, std::vector<uint32_t>{silent, audible}.data(), stopped);
    EXPECT_EQ(stopped[0], 1);
    EXPECT_EQ(stopped[1], 0);
    EXPECT_EQ(State(silent), AL_STOPPED);
    EXPECT_EQ(State(audible), AL_STOPPING);
    Sourcef(audible, AL_GAIN, 1.0f); // a fade cannot be undone
    Render(100);
    EXPECT_EQ(State(audible), AL_STOPPED);
}

TEST_F(SourceTest, RefusedValuesLeaveThePropertyAndSetTheError)
{
    uint32_t id = SourceWith(Buffer(100));
    // The first row needs a playing source, since it checks that the buffer cannot be taken away
    // then.
    SourcePlay(id);
    Render(10);
    // Starts at 0 so that the 1 read after the table must come from the getter, and shows that the
    // refused -1 did not stick.
    float pitch = 0.0f;
    const struct {
        const char* what;
        void (*set)(uint32_t);
        int32_t error;
    } rows[] = {
        {"a buffer while playing", [](uint32_t s) { Sourcei(s, AL_BUFFER, 0); }, AL_INVALID_VALUE},
        {"pitch -1", [](uint32_t s) { Sourcef(s, AL_PITCH, -1.0f); }, AL_INVALID_VALUE},
        {"min gain 2", [](uint32_t s) { Sourcef(s, AL_MIN_GAIN, 2.0f); }, AL_INVALID_VALUE},
        {"cone angle 400", [](uint32_t s) { Sourcef(s, AL_CONE_INNER_ANGLE, 400.0f); }, AL_INVALID_VALUE},
        {"looping 2", [](uint32_t s) { Sourcei(s, AL_LOOPING, 2); }, AL_INVALID_VALUE},
        {"an unknown float property", [](uint32_t s) { Sourcef(s, 0x7777, 1.0f); }, AL_INVALID_ENUM},
        {"an unknown int property", [](uint32_t s) { Sourcei(s, 0x7777, 1); }, AL_INVALID_ENUM},
        {"a master that is no source", [](uint32_t s) { Sourcei(s, AL_SYNC_MASTER, 99999); }, AL_INVALID_VALUE},
        {"flushing no source", [](uint32_t) { SourceFlushStream(99999); }, AL_INVALID_NAME},
    };
    for (const auto& row : rows) {
        row.set(id);
        EXPECT_EQ(GetError(), row.error) << row.what;
    }
    GetSourcef(id, AL_PITCH, &pitch);
    EXPECT_EQ(pitch, 1.0f);
    GetSourcef(99999, AL_PITCH, &pitch);
    EXPECT_EQ(GetError(), AL_INVALID_NAME);
    GetSourcef(id, AL_PITCH, nullptr);
    EXPECT_EQ(GetError(), AL_INVALID_VALUE);
    // None of the refusals, the buffer change among them, disturbed the playback.
    EXPECT_EQ(State(id), AL_PLAYING);
}

TEST_F(SourceTest, AnOffsetPastTheEndStopsAtTheBuffersLength)
{
    uint32_t id = SourceWith(Buffer(100000, 44100));
    // 100000 frames at 44100 Hz last about 2.27 seconds. Ten seconds would be frame 441000, so the
    // position is held at 100000.
    Sourcef(id, AL_SEC_OFFSET, 10.0f);
    EXPECT_EQ(FindSource(GetCurrentContext(), id)->playPosition, 100000u);
    Sourcef(id, AL_SAMPLE_OFFSET, 250.7f);
    // A fractional sample offset is cut, not rounded: 250.7 gives 250.
    EXPECT_EQ(FindSource(GetCurrentContext(), id)->playPosition, 250u);
    // Played from its very end, the source has nothing to give and ends.
    Sourcef(id, AL_SEC_OFFSET, 10.0f);
    SourcePlay(id);
    Render(100);
    EXPECT_EQ(State(id), AL_STOPPED);
}

TEST_F(SourceTest, AGroupWaitsUntilEveryMemberHasDataAndStartsThemInOneBlock)
{
    uint32_t master = SourceWith(Buffer(48000));
    uint32_t slave = 0;
    GenSources(1, &slave);
    // A streaming source with nothing queued has no data, which is what holds the whole group
    // back.
    Sourcei(slave, AL_SOURCE_TYPE, int32_t(AL_STREAMING));
    // The master names itself as its master too, which makes it a member that waits like the
    // others.
    Sourcei(master, AL_SYNC_MASTER, int32_t(master));
    Sourcei(slave, AL_SYNC_MASTER, int32_t(master));
    int32_t masterId = 0;
    GetSourcei(slave, AL_SYNC_MASTER, &masterId);
    EXPECT_EQ(uint32_t(masterId), master);
    SourcePlayv(2, std::vector<uint32_t>{master, slave}.data());
    Render(100);
    EXPECT_EQ(State(master), AL_PENDING);
    EXPECT_EQ(State(slave), AL_PENDING);
    // The master had data all along but must not have used any of it while waiting.
    EXPECT_EQ(FindSource(GetCurrentContext(), master)->playPosition, 0u);
    uint32_t data = Buffer(48000);
    SourceQueueBuffers(slave, 1, &data);
    Render(100);
    EXPECT_EQ(State(master), AL_PLAYING);
    EXPECT_EQ(State(slave), AL_PLAYING);
    // Equal positions after one block of 100 frames show that neither source started ahead of the
    // other.
    EXPECT_EQ(FindSource(GetCurrentContext(), master)->playPosition, 100u);
    EXPECT_EQ(FindSource(GetCurrentContext(), slave)->playPosition, 100u);
}

TEST_F(SourceTest, DeletedSourcesKeepTheOthersInOrderAndComeBackMostRecentFirst)
{
    uint32_t ids[5];
    GenSources(5, ids);
    // A mark on the source about to be deleted; reading it back at the end shows that a reused
    // source keeps its old properties.
    Sourcef(ids[3], AL_PITCH, 2.0f);
    DeleteSources(2, std::vector<uint32_t>{ids[1], ids[3]}.data());
    std::vector<uint32_t> order;
    for (ALsource* source : GetCurrentContext()->sources) {
        // Only the five sources made here are compared, whatever else the context's list holds.
        if (std::find(ids, ids + 5, source->id) != ids + 5)
            order.push_back(source->id);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{ids[0], ids[2], ids[4]}));
    uint32_t again[2];
    GenSources(2, again);
    // ids[1] was deleted before ids[3], so the last one freed is handed out first.
    EXPECT_EQ(again[0], ids[3]);
    EXPECT_EQ(again[1], ids[1]);
    float pitch = 0.0f;
    GetSourcef(ids[3], AL_PITCH, &pitch);
    EXPECT_EQ(pitch, 2.0f);
}

TEST_F(SourceTest, LoopPointsBelongToTheBufferSoEverySourceOfItSharesThem)
{
    uint32_t buffer = Buffer(48000);
    uint32_t a = SourceWith(buffer);
    uint32_t b = SourceWith(buffer);
    Sourced(a, AL_LOOP_END, 0.5);
    // Set through a and read through b: 0.5 seconds at 48000 Hz is frame 24000.
    EXPECT_EQ(FindSource(GetCurrentContext(), b)->currentBuffer->loopEnd, 24000u);
}

TEST_F(SourceTest, AStreamedPositionCountsFromTheMarkersAcrossLoopJumps)
{
    std::vector<uint8_t> memory(4000);
    uint32_t buffer = 0;
    GenBuffers(1, &buffer);
    StreamBlock block(memory.data(), memory.size(), int32_t(buffer));
    block.SetFormat(1000, 1, 2);
    block.AddMarker(0, 800);   // frames 0-199 of the block are stream frames 800-999
    block.AddMarker(200, 100); // then the loop jumped back to 100
    block.Advance(4000);
    BufferDataFromBlock(block);
    uint32_t id = 0;
    GenSources(1, &id);
    Sourcei(id, AL_SOURCE_TYPE, int32_t(AL_STREAMING));
    SourceQueueBuffers(id, 1, &buffer);
    SourcePlay(id);
    // One frame is enough to let the play take effect; after that the test sets the position by
    // hand.
    Render(1);
    ALsource* source = FindSource(GetCurrentContext(), id);
    source->playPosition = 150;
    // Frame 150 lies under the first marker: 800 + 150 = 950, at 1000 frames a second 0.95
    // seconds.
    EXPECT_FLOAT_EQ(PlaybackSeconds(source), 0.95f);
    source->playPosition = 250;
    // Frame 250 is 50 past the second marker: 100 + 50 = 150, so 0.15 seconds, although the block
    // itself has played further.
    EXPECT_FLOAT_EQ(PlaybackSeconds(source), 0.15f);
}

TEST_F(SourceTest, TheListenerTakesItsValuesAndRefusesOthers)
{
    Listener3f(AL_POSITION, 1.0f, 2.0f, 3.0f);
    Listenerf(AL_GAIN, -1.0f);
    EXPECT_EQ(GetError(), AL_INVALID_VALUE);
    // An orientation is two vectors, six values, so the call with three floats does not accept it.
    Listener3f(AL_ORIENTATION, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(GetError(), AL_INVALID_ENUM);
    DistanceModel(0xD009);
    EXPECT_EQ(GetError(), AL_INVALID_VALUE);
    const ALListener& listener = GetCurrentContext()->listener;
    // The earlier position and the default gain outlast the refused calls.
    EXPECT_EQ(listener.position[2], 3.0f);
    EXPECT_EQ(listener.gain, 1.0f);
}

} // namespace
