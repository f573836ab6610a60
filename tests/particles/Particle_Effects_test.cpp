// The built-in effects: the speed factor from the target and measured frame rates, a ring's life and growth at 60
// frames per second, the explosion's black centre, sizes, the shared systems and their depths, layer effect systems,
// and an effect whose type was destroyed.
#include "ParticleFixture.h"

#include "particles/Particle_Effects.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace {

using ParticleEffects = ParticleTest;

// Numbers to hand to ParticleEffect_TypeId, which answers the id in the type table; that id, not
// the number here, goes to ParticleType_Get and ParticleType_Destroy.
constexpr int32_t kRing = 6, kRingMedium = 7, kExplosionCentreSmall = 1;

// The factor is 30 divided by a rate and stays at 1 when that rate is 30 or less: a target of 60
// with 40 measured gives 30 / 40 = 0.75. A small shortfall does not count, so 60 with 55 measured
// gives 30 / 60 = 0.5 and not 30 / 55 = 0.545.
TEST_F(ParticleEffects, TheSpeedFactorFollowsTheSlowerOfTheTwoRatesAboveThirty)
{
    struct Case {
        double target;
        int32_t measured;
        float factor;
    } cases[] = {{30, 30, 1}, {60, 60, 0.5f}, {60, 40, 0.75f}, {60, 55, 0.5f}, {60, 25, 1}, {20, 60, 1}};
    for (const Case& c : cases) {
        ParticleClock::target = c.target;
        ParticleClock::measured = c.measured;
        EXPECT_FLOAT_EQ(ParticleEffect_SpeedFactor(), c.factor) << c.target << " / " << c.measured;
    }
}

TEST_F(ParticleEffects, AtSixtyFramesASmallRingLivesTwentyToTwentyFourStepsAndGrowsSlower)
{
    // Both rates are set before the call because the type's life and growth depend on the factor,
    // here 30 / 60 = 0.5.
    ParticleClock::target = ParticleClock::measured = 60;
    Call("effect_create_below", Number(1), Number(50), Number(60), Number(0), Number(0xFF0000));
    const int32_t below = ParticleEffect_BelowSystem();
    ASSERT_TRUE(ParticleSystem_Exists(below));
    const CParticleType* ring = ParticleType_Get(ParticleEffect_TypeId(kRing));
    EXPECT_EQ(ring->life_min, 20);
    EXPECT_EQ(ring->life_max, 24);
    EXPECT_FLOAT_EQ(ring->size_xincr, 0.075f);
    const CParticleEmitter* e = Emitter(below, 0);
    ASSERT_EQ(e->count, 1);
    // The particle draws its own life from the type's range, so only the bounds can be checked.
    EXPECT_GE(e->particles[0].life, 20);
    EXPECT_LE(e->particles[0].life, 24);
    EXPECT_EQ(e->particles[0].colour, 0xFF0000);
    EXPECT_FLOAT_EQ(e->particles[0].x, 50);

    Call("effect_create_above", Number(1), Number(0), Number(0), Number(7), Number(0));
    EXPECT_EQ(ParticleType_Get(ParticleEffect_TypeId(kRingMedium))->life_min, 26) << "size 7 is medium";
    EXPECT_EQ(ParticleSystem_PendingDepthCount(), 2);
    // Each shared system asked for its depth when it was made, and both requests wait in the
    // queue. Until they are applied the layers at 50 and -15000 need not exist, and the lookups
    // below dereference what they find.
    ParticleSystem_ApplyPendingDepths();
    EXPECT_EQ(ParticleSystem_GetLayer(below), Layer_FindAtDepth(&m_room, 50, true)->id);
    EXPECT_EQ(ParticleSystem_GetLayer(ParticleEffect_AboveSystem()), Layer_FindAtDepth(&m_room, -15000, true)->id);
    EXPECT_FALSE(ParticleSystem_Get(below)->destroyAtRoomEnd);
}

TEST_F(ParticleEffects, AnExplosionAddsOneBlackCentreWhateverTheColour)
{
    // The colour must not be black here, or the count of black particles below could not tell the
    // centre from the other 20.
    Call("effect_create_above", Number(0), Number(10), Number(10), Number(0), Number(0x00FF00));
    const CParticleEmitter* e = Emitter(ParticleEffect_AboveSystem(), 0);
    ASSERT_EQ(e->count, 21);
    int32_t black = 0;
    for (int32_t i = 0; i < e->count; ++i)
        black += e->particles[i].colour == 0;
    EXPECT_EQ(black, 1);
    // The centre is added last, so it sits at index 20 behind the others.
    EXPECT_EQ(e->particles[20].type, ParticleEffect_TypeId(kExplosionCentreSmall));
}

TEST_F(ParticleEffects, DepthEffectsShareOneRunTimeLayerAndSystem)
{
    // A layer from the room data already lies at the same depth, so the effect has to pass it over
    // and make its own.
    const CLayer* data = RoomLayer("Ground", 300);
    Call("effect_create_depth", Number(300), Number(9), Number(0), Number(0), Number(1), Number(0));
    Call("effect_create_depth", Number(300), Number(9), Number(0), Number(0), Number(1), Number(0));
    const CLayer* runTime = Layer_FindAtDepth(&m_room, 300, true);
    ASSERT_NE(runTime, nullptr);
    EXPECT_NE(runTime, data) << "made beside the room-data layer";
    // One particle from each call: the second call found the layer made by the first and used the
    // system stored in it.
    EXPECT_EQ(ParticleSystem_ParticleCount(runTime->effectParticleSystem), 2);

    Call("effect_create_below", Number(9), Number(0), Number(0), Number(1), Number(0));
    Call("effect_clear");
    EXPECT_EQ(ParticleSystem_ParticleCount(ParticleEffect_BelowSystem()), 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(runTime->effectParticleSystem), 2) << "layer systems are not cleared";
    Call("effect_create_layer", String("nowhere"), Number(9), Number(0), Number(0), Number(1), Number(0));
    EXPECT_EQ(error, "effect_create_layer invalid argument 1 layer name (nowhere) does not exist");
}

TEST_F(ParticleEffects, AnEffectWhoseTypeWasDestroyedMakesNothingUntilANewTypeTakesTheId)
{
    Call("effect_create_below", Number(1), Number(0), Number(0), Number(0), Number(0));
    const int32_t ring = ParticleEffect_TypeId(kRing);
    ParticleType_Destroy(ring);
    // The particle of the first call has to go, so that the count of 0 below speaks for the second
    // call alone.
    ParticleSystem_ClearParticles(ParticleEffect_BelowSystem());
    {
        ConsoleCapture console;
        Console_SetDebugOutputLog(nullptr); // wakes the quiet debug console
        Call("effect_create_below", Number(1), Number(0), Number(0), Number(0), Number(0));
        Console_Reset();
        EXPECT_NE(console.Text().find("part_particles_create :: particle type does not exist!"), std::string::npos);
    }
    EXPECT_EQ(ParticleSystem_ParticleCount(ParticleEffect_BelowSystem()), 0);
    // The freed id is handed out again, so the id the effect remembers now names a blank type. The
    // effect must notice this and fill in its settings, which the shape check below confirms.
    ASSERT_EQ(ParticleType_Create(), ring);
    Call("effect_create_below", Number(1), Number(0), Number(0), Number(0), Number(0));
    EXPECT_EQ(ParticleSystem_ParticleCount(ParticleEffect_BelowSystem()), 1);
    EXPECT_EQ(ParticleType_Get(ring)->shape, 6) << "set up anew";
}

} // namespace
