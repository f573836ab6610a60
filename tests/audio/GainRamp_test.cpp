/*
 * Drives gain fades with a clock that the tests move by hand, then checks how emitters and the
 * listener pass their gain and position on to sources and to the OpenAL context. A running fade
 * takes a new value when GainRamp::AdvanceAll runs after the clock has moved, while a fade of zero
 * length applies at once. Emitter moves and the listener's position arrive with ZZAL_Tick, so the
 * order of change, tick and check matters.
 */
#include "AudioTestSupport.h"
#include "zzal/AudioBus.h"
#include "zzal/Audio_Emitter.h"
#include "zzal/Audio_Listener.h"
#include "zzal/GainRamp.h"

using namespace audiotest;
using namespace ZZOpenAL;

namespace {

// Fades need only a clock, so the library is not started here. The test clock is a global setting
// and has to be taken back afterwards.
class RampTest : public testing::Test {
protected:
    void SetUp() override { ZZAL_SetClockSource(TestClock); }
    void TearDown() override { ZZAL_SetClockSource(nullptr); }
};

TEST_F(RampTest, AFadeMovesOncePerTickAndReachesItsTargetExactly)
{
    GainRamp ramp(1.0f);
    ramp.SetTarget(0.5f, 1000);
    EXPECT_TRUE(ramp.Active());
    EXPECT_EQ(ramp.Current(), 1.0f);
    AdvanceClockMs(500.0);
    EXPECT_EQ(ramp.Current(), 1.0f); // until the tick
    GainRamp::AdvanceAll();
    EXPECT_NEAR(ramp.Current(), 0.75f, 1e-6f);
    // At 999 of 1000 ms the value is about 0.5005, so the fade must not have snapped to its target
    // yet.
    AdvanceClockMs(499.0);
    GainRamp::AdvanceAll();
    EXPECT_GT(ramp.Current(), 0.5f);
    AdvanceClockMs(1.0);
    GainRamp::AdvanceAll();
    // An exact comparison: the end of a fade sets the target itself, with no rounding left over.
    EXPECT_EQ(ramp.Current(), 0.5f);
    EXPECT_FALSE(ramp.Active());
}

TEST_F(RampTest, ANewTargetRestartsFromWhereTheFadeIsAndZeroMillisecondsIsAtOnce)
{
    GainRamp ramp(1.0f);
    GainRamp other(0.0f);
    other.SetTarget(1.0f, 100);
    ramp.SetTarget(0.0f, 1000);
    AdvanceClockMs(500.0);
    GainRamp::AdvanceAll();
    ramp.SetTarget(1.0f, 1000); // from 0.5 back up
    ramp.SetTarget(1.0f, 1000); // listed once all the same
    AdvanceClockMs(500.0);
    GainRamp::AdvanceAll();
    // Half of the way from 0.5 to 1 gives 0.75. Had the fade restarted from its first value of 1,
    // it would read 1 here.
    EXPECT_NEAR(ramp.Current(), 0.75f, 1e-6f);
    ramp.SetTarget(0.25f, 0);
    EXPECT_EQ(ramp.Current(), 0.25f);
    EXPECT_FALSE(ramp.Active());
    EXPECT_EQ(other.Current(), 1.0f);
    EXPECT_FALSE(other.Active());
    {
        GainRamp gone(1.0f);
        gone.SetTarget(0.0f, 1000);
    }
    GainRamp::AdvanceAll(); // a destroyed ramp left the list
}

class EmitterTest : public AudioLibraryTest {};

TEST_F(EmitterTest, ANewEmitterHasItsDefaultsAndAFreedSlotIsReusedWithThem)
{
    Start();
    int32_t index = Emitter_Acquire();
    ASSERT_EQ(index, 0);
    AudioEmitter* emitter = Emitter_FindActive(0);
    EXPECT_EQ(emitter->falloffRef, 100.0f);
    EXPECT_EQ(emitter->falloffMax, 100000.0f);
    EXPECT_EQ(emitter->falloffFactor, 1.0f);
    EXPECT_EQ(emitter->gain.Current(), 1.0f);
    EXPECT_EQ(emitter->pitch, 1.0f);
    EXPECT_EQ(emitter->listenerMask, 1u);
    EXPECT_EQ(emitter->bus, BusManager()->MainBus());
    emitter->position[0] = 5.0f;
    emitter->pitch = 2.0f;
    // The slot's memory stays in place after the release, so the same pointer can be used to look
    // at the next emitter put there.
    Emitter_Release(emitter);
    EXPECT_EQ(Emitter_FindActive(0), nullptr);
    // An emitter takes the global mask when it is acquired. Changing the mask later leaves
    // existing emitters alone, as the last check shows.
    Listener_SetGlobalMask(2);
    EXPECT_EQ(Emitter_Acquire(), 0);
    EXPECT_EQ(emitter->position[0], 0.0f);
    EXPECT_EQ(emitter->pitch, 1.0f);
    EXPECT_EQ(emitter->listenerMask, 2u);
    EXPECT_EQ(Emitter_Acquire(), 1);
    Listener_SetGlobalMask(1);
    EXPECT_EQ(Emitter_Find(1)->listenerMask, 2u);
}

TEST_F(EmitterTest, AVoiceOnAnEmitterTakesItsPlaceAndGainAndFollowsItsMoves)
{
    int32_t sound = AddSound("a", 101, WavBytes(Sine(300.0, 48000, 48000), 1, 48000), 1.0f);
    Start();
    int32_t index = Emitter_Acquire();
    AudioEmitter* emitter = Emitter_Find(index);
    emitter->position[0] = 3.0f;
    emitter->gain.SetTarget(0.5f, 0);
    AudioPlayParams params;
    params.sound = sound;
    params.kind = 2;
    params.emitter = index;
    int32_t handle = -1;
    ASSERT_EQ(ZZAL_AudioPlay(&params, &handle), ZZAL_OK);
    ALsource* source = SourceOf(handle);
    EXPECT_EQ(source->position[0], 3.0f);
    EXPECT_EQ(source->relative, 0);
    EXPECT_EQ(source->referenceDistance, 100.0f);
    // The source's gain is the product of the sound's gain and the emitter's: 1 * 0.5 now, and 0.5
    // * 0.5 = 0.25 once the sound is turned down.
    EXPECT_EQ(source->targetGain, 0.5f);
    emitter->position[0] = 7.0f;
    ZZAL_AudioSetGain(sound, 0.5f, 0);
    ZZAL_Tick();
    EXPECT_EQ(source->position[0], 7.0f);
    EXPECT_EQ(source->targetGain, 0.25f);
    Emitter_Release(emitter);
    // Releasing an emitter also ends the voice playing on it, so its handle no longer finds
    // anything.
    EXPECT_EQ(Audio_FindVoice(uint32_t(handle)), nullptr);
}

TEST_F(EmitterTest, TheListenerStartsWhereTheLibraryPutsItAndReachesTheContextEveryTick)
{
    Start();
    const AudioListenerState* listener = Listener();
    ASSERT_NE(listener, nullptr);
    // Three floats for the forward direction, then three for up.
    EXPECT_EQ(std::vector<float>(listener->orientation, listener->orientation + 6),
              (std::vector<float>{0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(listener->position[0], 0.0f);
    EXPECT_EQ(listener->gain, 1.0f);
    Listener_SetPosition(1.0f, 2.0f, 3.0f);
    ZZAL_Tick();
    const ALListener& context = GetCurrentContext()->listener;
    EXPECT_EQ(context.position[1], 2.0f);
    EXPECT_EQ(context.at[2], 1.0f);
    EXPECT_EQ(context.up[1], 1.0f);
    // The gain reaches the context without a tick, unlike the position above.
    SetGain(Listener(), 0.5f);
    EXPECT_EQ(context.gain, 0.5f);
    ZZAL_Quit();
    EXPECT_EQ(Listener(), nullptr);
    EXPECT_EQ(Listener_SetPosition(0.0f, 0.0f, 0.0f), ZZAL_NOT_INITIALISED);
    EXPECT_STREQ(ZZAL_GetErrorMessage(), "Audio listener has not been initialised\n");
}

} // namespace
