// The particle step on the seeded generator: how many particles a number emits (fractions, chances, the relative
// scale, and the numbers between -1 and 0 that emit nothing), delays in frames and seconds, a life of one step,
// gravity, the same-type spawn error raised after every system stepped, and the system's transform from its element.
#include "ParticleFixture.h"

#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using ParticleStep = ParticleTest;

// One row of the emission test. Every whole count from least to most has to turn up at least once,
// and the average over all emissions has to lie between meanLow and meanHigh.
struct EmissionCase {
    const char* what;
    float number;
    bool relative;
    int32_t least, most; // particles per emission
    double meanLow, meanHigh;
};

// The whole part is always emitted and the fraction is a chance of one more, so 2.5 averages 2.5.
// A number of -1 or below is a chance of one in its size: -4 averages 0.25. A relative number is
// scaled by the emitter's area first, here by 0.3, so 10 becomes 3 and 1 becomes a chance of 0.3.
TEST_F(ParticleStep, NumbersEmitWholeParticlesAndChances)
{
    const EmissionCase cases[] = {
        {"2.5: 2, and a third half the time", 2.5f, false, 2, 3, 2.4, 2.6},
        {"-4: one with chance 1 in 4", -4, false, 0, 1, 0.2, 0.3},
        {"-0.5: none", -0.5f, false, 0, 0, 0, 0},
        {"relative 10 on 100 x 100: 3", 10, true, 3, 3, 3, 3},
        {"relative 1 on 100 x 100: 0.3", 1, true, 0, 1, 0.25, 0.35},
    };
    // Enough emissions to make the averages steady: for a chance of 0.25 the standard error is the
    // root of 0.25 * 0.75 / 4000, about 0.007, and the bounds lie 0.05 away.
    constexpr int kEmissions = 4000;
    for (const EmissionCase& c : cases) {
        int32_t emitter = 0;
        // The region of 100 by 100 matters only to the relative rows, which scale by its area.
        const int32_t system = SystemWithEmitter(&emitter, 0, 100, 0, 100);
        ParticleEmitter_SetRelative(system, emitter, c.relative);
        const int32_t type = Type();
        std::map<int32_t, int32_t> seen;
        for (int i = 0; i < kEmissions; ++i) {
            const int32_t before = ParticleSystem_ParticleCount(system);
            ParticleEmitter_Burst(system, emitter, type, c.number);
            ++seen[ParticleSystem_ParticleCount(system) - before];
            // Cleared after each emission so that the particles do not pile up towards the
            // emitter's limit, which would cut later counts short.
            ParticleSystem_ClearParticles(system);
        }
        double total = 0;
        for (const auto& [n, times] : seen) {
            EXPECT_GE(n, c.least) << c.what;
            EXPECT_LE(n, c.most) << c.what;
            total += double(n) * times;
        }
        // With the bounds checked above, as many different counts as the range holds means that
        // none is missing: -4 must show both 0 and 1, so 1 - 0 + 1 = 2.
        EXPECT_EQ(int32_t(seen.size()), c.most - c.least + 1) << c.what << ": every count occurs";
        EXPECT_GE(total / kEmissions, c.meanLow) << c.what;
        EXPECT_LE(total / kEmissions, c.meanHigh) << c.what;
        ParticleSystem_Destroy(system);
    }
}

// The first step in which the emitter emits, within a limit.
int32_t FirstEmittingStep(int32_t system, int32_t limit)
{
    // Steps count from 1, and -1 means that nothing came within the limit. The system must start
    // without particles, or the first step would be reported at once.
    for (int32_t step = 1; step <= limit; ++step) {
        ParticleSystem_Update(system);
        if (ParticleSystem_ParticleCount(system) > 0)
            return step;
    }
    return -1;
}

TEST_F(ParticleStep, ADelayRunsOutInItsStepInFramesOrSeconds)
{
    const int32_t type = Type();
    int32_t emitter = 0;
    const int32_t frames = SystemWithEmitter(&emitter);
    ParticleEmitter_SetStream(frames, emitter, type, 1);
    // Equal ends of the range leave nothing to chance, so the exact step can be expected: the
    // fifth itself, not the one after it.
    ParticleEmitter_SetDelay(frames, emitter, 5, 5, kUnitFrames);
    EXPECT_EQ(FirstEmittingStep(frames, 20), 5);

    const int32_t seconds = SystemWithEmitter(&emitter);
    ParticleEmitter_SetStream(seconds, emitter, type, 1);
    ParticleEmitter_SetDelay(seconds, emitter, 0.1f, 0.1f, kUnitSeconds);
    // The delta is in microseconds. The steps add up to 0.04, 0.08 and 0.12 s, so the delay of 0.1
    // s runs out in the third.
    ParticleClock::delta = 40000;
    EXPECT_EQ(FirstEmittingStep(seconds, 20), 3) << "0.04 s a step";

    const int32_t short_ = SystemWithEmitter(&emitter);
    ParticleEmitter_SetDelay(short_, emitter, 0, 0.5f, kUnitFrames);
    EXPECT_EQ(Emitter(short_, emitter)->delay, 0) << "a range under one frame adds nothing";
}

TEST_F(ParticleStep, AStreamEmitsEveryStepAndABurstEmitterOnlyWhenItsDelayEnds)
{
    const int32_t type = Type();
    int32_t emitter = 0;
    const int32_t stream = SystemWithEmitter(&emitter);
    ParticleEmitter_SetStream(stream, emitter, type, 1);
    for (int i = 0; i < 3; ++i)
        ParticleSystem_Update(stream);
    EXPECT_EQ(ParticleSystem_ParticleCount(stream), 3);

    const int32_t burst = SystemWithEmitter(&emitter);
    CParticleEmitter* e = Emitter(burst, emitter);
    // ParticleEmitter_Burst would emit at once, so the waiting burst is written straight into the
    // emitter's record.
    e->mode = kEmitterBurst;
    e->parttype = type;
    e->number = 2;
    ParticleEmitter_SetDelay(burst, emitter, 2, 2, kUnitFrames);
    // The delay ends in step 2 and the 2 particles come then. Emitting in every step from there
    // on, as a stream does, would give 8 after five steps.
    for (int i = 0; i < 5; ++i)
        ParticleSystem_Update(burst);
    EXPECT_EQ(ParticleSystem_ParticleCount(burst), 2);
}

TEST_F(ParticleStep, AParticleOfOneStepIsGoneAfterItsFirstStepAndSpawnsItsDeath)
{
    int32_t emitter = 0;
    const int32_t system = SystemWithEmitter(&emitter);
    // The argument is the life in steps. The child's 50 keeps the spawned particles alive while
    // they are counted.
    const int32_t child = Type(50), parent = Type(1);
    ParticleType_SetDeath(parent, 3, child);
    ParticleEmitter_Burst(system, emitter, parent, 1);
    EXPECT_EQ(ParticleSystem_ParticleCount(system), 1);
    ParticleSystem_Update(system);
    const CParticleEmitter* e = Emitter(system, emitter);
    // The parent is gone and its 3 children have taken its place, so the count is neither 1 nor 4.
    ASSERT_EQ(e->count, 3);
    for (int32_t i = 0; i < e->count; ++i)
        EXPECT_EQ(e->particles[i].type, child);
}

TEST_F(ParticleStep, GravityBendsTheMotionTowardsItsDirectionAndSpeedsItUp)
{
    int32_t emitter = 0;
    const int32_t system = SystemWithEmitter(&emitter);
    const int32_t type = Type();
    ParticleType_SetSpeed(type, 2, 2, 0, 0);
    ParticleType_SetGravity(type, 0.5f, 270);
    ParticleEmitter_Burst(system, emitter, type, 1);
    // The reference points into the emitter's array, so nothing may be spawned or removed while it
    // is in use.
    const CParticle& p = Emitter(system, emitter)->particles[0];
    // The particle starts in direction 0, but the pull towards 270 turns it to just below 360.
    // With 0.5 added downward to a speed of 2 the first step gives a direction of about 346 and a
    // speed of about 2.06. Starting the comparison at 360 lets it fall from the first step on.
    float lastDirection = 360, lastSpeed = 2;
    for (int i = 0; i < 6; ++i) {
        ParticleSystem_Update(system);
        EXPECT_LT(p.direction, lastDirection);
        EXPECT_GT(p.direction, 270);
        EXPECT_GT(p.speed, lastSpeed);
        lastDirection = p.direction;
        lastSpeed = p.speed;
    }
    EXPECT_GT(p.y, 0) << "falling: y grows downward";
}

TEST_F(ParticleStep, ASelfSpawningTypeRaisesItsErrorOnceEverySystemStepped)
{
    int32_t emitter = 0;
    const int32_t faulty = SystemWithEmitter(&emitter);
    const int32_t self = Type();
    ParticleType_SetStep(self, 1, self);
    ParticleEmitter_Burst(faulty, emitter, self, 1);
    // Made after the faulty system, so it is stepped after it. Its particle can reach x = 1 only
    // if the error is held back until the whole pass is done.
    const int32_t later = SystemWithEmitter(&emitter);
    const int32_t mover = Type();
    ParticleType_SetSpeed(mover, 1, 1, 0, 0);
    ParticleEmitter_Burst(later, emitter, mover, 1);

    EXPECT_EQ(ScriptErrorOf([] { ParticleSystem_UpdateAll(); }),
              "Error: a particle cannot spawn another of the same type");
    EXPECT_FLOAT_EQ(Emitter(later, emitter)->particles[0].x, 1) << "the later system stepped";
    EXPECT_EQ(ParticleSystem_ParticleCount(faulty), 1) << "nothing spawned";
    // With the spawn pointed at another type the next pass must be silent, which shows that the
    // stored error was dropped once raised.
    ParticleType_SetStep(self, 1, mover);
    EXPECT_EQ(ScriptErrorOf([] { ParticleSystem_UpdateAll(); }), "") << "raised once, for its step";
}

TEST_F(ParticleStep, TheTransformPlacesSystemSpaceAtTheElementAndTheSystemPosition)
{
    int32_t emitter = 0;
    const int32_t system = SystemWithEmitter(&emitter);
    auto* element = static_cast<CLayerParticleElement*>(Layer_GetElement(&m_room, ParticleSystem_Get(system)->elementId));
    ASSERT_NE(element, nullptr);
    element->x = 100;
    element->y = 50;
    ParticleSystem_SetPosition(system, 10, 0);
    ParticleSystem_Update(system);
    // A particle at system-space (0, 0) is drawn at (0, 0) + the system position, then transformed.
    const float* m = ParticleSystem_Get(system)->transform.m;
    EXPECT_FLOAT_EQ(10 * m[0] + 0 * m[4] + m[12], 110);
    EXPECT_FLOAT_EQ(10 * m[1] + 0 * m[5] + m[13], 50);

    element->xscale = 2;
    element->angle = 90;
    ParticleSystem_Update(system);
    // (1, 0) of system space: scaled to (2, 0), turned a quarter anticlockwise (y up the screen) to (0, -2).
    EXPECT_NEAR(11 * m[0] + 0 * m[4] + m[12], 110, 1e-4);
    // The system position moves the result but is itself neither scaled nor turned: the origin of
    // system space stays at (110, 50), and adding (0, -2) gives (110, 48). The tolerance allows
    // for the rounding of a quarter turn in floats.
    EXPECT_NEAR(11 * m[1] + 0 * m[5] + m[13], 48, 1e-4);

    // The system outlives its element, and the next update falls back to the system position
    // alone.
    Layer_DeleteElement(&m_room, element->id, true, false, true);
    ParticleSystem_Update(system);
    EXPECT_FLOAT_EQ(10 * m[0] + m[12], 10) << "without element: its own position only";
}

TEST_F(ParticleStep, AnEmitterStopsTakingParticlesAtItsLimitAlsoWhenTypesSpawnEachOther)
{
    int32_t emitter = 0;
    const int32_t system = SystemWithEmitter(&emitter);
    const int32_t type = Type();
    // 3e9 is also above the largest int32_t, 2147483647, so the number has to be bounded before it
    // can serve as a count.
    ParticleEmitter_Burst(system, emitter, type, 3e9f);
    EXPECT_EQ(ParticleSystem_ParticleCount(system), kParticleEmitterMost) << "a number past the limit";
    ParticleSystem_Destroy(system);

    // Each spawn is aged in the pass that made it and spawns the other type in turn: one step would never end.
    const int32_t cycle = SystemWithEmitter(&emitter);
    const int32_t a = Type(), b = Type();
    // The check for a type that spawns itself does not catch this pair, since each names the
    // other. Only the emitter's limit ends the pass.
    ParticleType_SetStep(a, 1, b);
    ParticleType_SetStep(b, 1, a);
    ParticleEmitter_Burst(cycle, emitter, a, 1);
    ParticleSystem_Update(cycle);
    EXPECT_EQ(ParticleSystem_ParticleCount(cycle), kParticleEmitterMost);
    // This step starts with a full emitter, so every spawn is turned away and the pass ends with
    // the same count.
    ParticleSystem_Update(cycle);
    EXPECT_EQ(ParticleSystem_ParticleCount(cycle), kParticleEmitterMost) << "and stays there";
}

} // namespace
