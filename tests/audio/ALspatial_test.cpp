/*
 * Checks the arithmetic that turns a source's place, velocity, cone and gains into a gain for each
 * speaker and a pitch factor. No library is started: the device, context and source are plain
 * objects, and ComputeMixParams is called on them directly. A test sets the fields it is about,
 * then has the source placed and the result computed, so a later call in the same test sees every
 * field set before it. Expected values are worked out from the distance formulas, with the default
 * reference distance of 1.
 */
#include "AudioTestSupport.h"
#include "zzal/ALCdevice.h"
#include "zzal/ALspatial.h"

#include <cfloat>

using namespace audiotest;
using namespace ZZOpenAL;

namespace {

class SpatialTest : public testing::Test {
protected:
    // ComputeMixParams pans by the device's table, so the table has to be filled before a test
    // asks for gains.
    void SetUp() override { SetupPanning(&m_device); }

    // Changes only the position of m_source; velocity, cone and the other fields stay as the test
    // set them.
    SourceMixParams At(float x, float y, float z, float gain = 1.0f, bool panning = true)
    {
        m_source.position[0] = x;
        m_source.position[1] = y;
        m_source.position[2] = z;
        return ComputeMixParams(m_source, m_context, m_device, gain, panning);
    }

    ALCdevice_struct m_device; // 16-bit stereo
    ALCcontext m_context{nullptr};
    ALsource m_source;
};

TEST_F(SpatialTest, DistanceModelsAttenuateAsTheirFormulasSay)
{
    // The inverse model gives reference / (reference + rolloff * (distance - reference)): 1 / (1 +
    // 3) = 0.25 at 4, and 1 / (1 - 0.5) = 2 at 0.5 unless the distance is clamped up to the
    // reference. The exponent row is 4 to the power -2. Model 0 does not attenuate at all.
    const struct {
        const char* what;
        uint32_t model;
        float distance, reference, maximum, rolloff, expected;
    } rows[] = {
        {"default at 4", AL_INVERSE_DISTANCE_CLAMPED, 4.0f, 1.0f, FLT_MAX, 1.0f, 0.25f},
        {"default at 0.5", AL_INVERSE_DISTANCE_CLAMPED, 0.5f, 1.0f, FLT_MAX, 1.0f, 1.0f},
        {"inverse inside the reference", AL_INVERSE_DISTANCE, 0.5f, 1.0f, FLT_MAX, 1.0f, 2.0f},
        {"linear clamped at 50000", AL_LINEAR_DISTANCE_CLAMPED, 50000.0f, 100.0f, 100000.0f, 1.0f,
         1.0f - (50000.0f - 100.0f) * 1.0f / 99900.0f},
        {"inverse faded at the maximum", AL_INVERSE_DISTANCE_FADED, 1000.0f, 10.0f, 1000.0f, 1.0f, 0.0f},
        {"inverse faded beyond it", AL_INVERSE_DISTANCE_FADED, 5000.0f, 10.0f, 1000.0f, 1.0f, 0.0f},
        {"exponent", AL_EXPONENT_DISTANCE, 4.0f, 1.0f, FLT_MAX, 2.0f, 1.0f / 16.0f},
        {"clamped with the maximum below the reference", AL_LINEAR_DISTANCE_CLAMPED, 50.0f, 100.0f, 10.0f, 1.0f, 1.0f},
        {"none", 0, 50.0f, 1.0f, 10.0f, 1.0f, 1.0f},
    };
    for (const auto& row : rows)
        EXPECT_FLOAT_EQ(DistanceAttenuation(row.model, row.distance, row.reference, row.maximum, row.rolloff), row.expected)
            << row.what;
}

TEST_F(SpatialTest, TheMinimumGainWinsAndTheListenerGainMultipliesAfter)
{
    m_source.minGain = 0.5f;
    m_context.listener.gain = 0.5f;
    // At distance 100 the attenuation is 0.01, which the minimum raises to 0.5; the listener then
    // halves it to 0.25. Multiplying by the listener's gain before the minimum would give 0.5.
    SourceMixParams params = At(0.0f, 0.0f, -100.0f, 1.0f, false);
    EXPECT_FLOAT_EQ(params.gain[0], 0.25f);
    EXPECT_FLOAT_EQ(params.gain[1], 0.25f);
}

TEST_F(SpatialTest, DirectionsFindTheirPlaceInThePanningTable)
{
    // The table goes round clockwise from straight ahead, 128 steps for each quarter turn. A
    // direction of no length falls on entry 0.
    EXPECT_EQ(PanningIndex(1.0f, 0.0f), 0);    // ahead
    EXPECT_EQ(PanningIndex(0.0f, 1.0f), 128);  // right
    EXPECT_EQ(PanningIndex(-1.0f, 0.0f), 256); // behind
    EXPECT_EQ(PanningIndex(0.0f, -1.0f), 384); // left
    EXPECT_EQ(PanningIndex(0.0f, 0.0f), 0);
    // The listener looks down -z: a source to its right is heard on the right speaker only.
    SourceMixParams right = At(10.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(right.gain[0], 0.0f);
    // The whole attenuated gain, 1 / 10 at distance 10, goes to the right speaker.
    EXPECT_FLOAT_EQ(right.gain[1], 0.1f);
}

TEST_F(SpatialTest, ASourceAtTheListenerSpreadsEvenlyAndTheLowFrequencyChannelTakesTheWholeGain)
{
    SourceMixParams centre = At(0.0f, 0.0f, 0.0f, 0.8f);
    // Without a direction the power is split evenly: 0.8 / sqrt(2) is about 0.566 on each side,
    // and the squares add up to 0.64 again.
    EXPECT_EQ(centre.gain[0], float(1.0 / std::sqrt(2.0)) * 0.8f);
    EXPECT_EQ(centre.gain[1], centre.gain[0]);
    ALCdevice_struct surround;
    surround.format = AL_FORMAT_51CHN16;
    // The table depends on the format, so it is set up after the format is chosen.
    SetupPanning(&surround);
    SourceMixParams params = ComputeMixParams(m_source, m_context, surround, 0.8f, true);
    EXPECT_EQ(params.gain[3], 0.8f); // the channel map puts the low-frequency speaker on channel 3
    // The divisor counts all six channels, the low-frequency one included, although that one is
    // not divided.
    EXPECT_FLOAT_EQ(params.gain[0], 0.8f / std::sqrt(6.0f));
    SourceMixParams unpanned = ComputeMixParams(m_source, m_context, surround, 0.8f, false);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(unpanned.gain[i], 0.8f);
}

TEST_F(SpatialTest, DirectChannelsTakeTheGainEverywhereAndNoDoppler)
{
    m_source.directChannels = 1;
    // Moving away this fast would lower the pitch if Doppler applied.
    m_source.velocity[0] = 300.0f;
    SourceMixParams params = At(5.0f, 0.0f, 0.0f, 0.5f);
    // Distance still counts, 1 / 5 = 0.2, but the left speaker gets as much as the right although
    // the source is on the right.
    EXPECT_EQ(params.gain[0], 0.5f * 0.2f);
    EXPECT_EQ(params.gain[1], params.gain[0]);
    EXPECT_EQ(params.pitchFactor, 1.0f);
}

TEST_F(SpatialTest, ApproachingSourcesSoundHigherAndARelativeSourceIgnoresTheListenersVelocity)
{
    m_source.velocity[2] = 50.0f; // at z = -100, moving towards the listener
    EXPECT_GT(At(0.0f, 0.0f, -100.0f).pitchFactor, 1.0f);
    m_source.velocity[2] = -50.0f;
    EXPECT_LT(At(0.0f, 0.0f, -100.0f).pitchFactor, 1.0f);
    m_source.velocity[2] = 0.0f;
    m_source.relative = 1;
    // The listener moves towards the source at z = -100. While the source is relative this has no
    // effect; with the flag cleared the same velocity changes the pitch.
    m_context.listener.velocity[2] = -50.0f;
    EXPECT_EQ(At(0.0f, 0.0f, -100.0f).pitchFactor, 1.0f);
    m_source.relative = 0;
    EXPECT_NE(At(0.0f, 0.0f, -100.0f).pitchFactor, 1.0f);
}

TEST_F(SpatialTest, OutsideTheOuterConeTheOuterGainHolds)
{
    m_source.direction[2] = -1.0f; // pointing away from the listener at the origin
    m_source.coneInnerAngle = 90.0f;
    m_source.coneOuterAngle = 120.0f;
    m_source.coneOuterGain = 0.25f;
    // The listener is directly behind the source, 180 degrees off its axis and so outside the
    // outer cone. Distance 1 is the reference, so nothing but the outer gain lowers the result.
    SourceMixParams params = At(0.0f, 0.0f, -1.0f, 1.0f, false);
    EXPECT_FLOAT_EQ(params.gain[0], 0.25f);
}

} // namespace
