// The particle tables: the direct and sorted parts of the system table with their ids and capacities, explicit ids
// (a small one takes its direct slot, a taken one is refused), emitter slots that wait for their last particle, and
// type ids that are made again while their particles fly.
#include "ParticleFixture.h"

#include <gtest/gtest.h>

namespace {

using ParticleTables = ParticleTest;

// An id that lands in the sorted part of the table; the tests add small offsets to it for further
// entries there. Small ids such as 40 live in direct slots instead.
constexpr int32_t kLarge = 0x1000000;

// Asks for a system under a given id and without a layer or an element. The answer is the id
// itself, or -1 when it is taken.
int32_t Explicit(int32_t id)
{
    return ParticleSystem_CreateRecord(-1, false, nullptr, id);
}

TEST_F(ParticleTables, DirectIdsAreTheLowestFreeSlotAndUnknownIdsFindNothing)
{
    const int32_t a = ParticleSystem_Create(-1, true, -1), b = ParticleSystem_Create(-1, true, -1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    ParticleSystem_Destroy(a);
    EXPECT_EQ(ParticleSystem_Create(-1, true, -1), 0) << "the freed slot is the lowest";
    // Three ways to miss: a negative id, an id of the sorted part while that part is empty, and a
    // direct slot that was never used.
    EXPECT_EQ(ParticleSystem_Get(-1), nullptr);
    EXPECT_EQ(ParticleSystem_Get(kLarge + 5), nullptr);
    EXPECT_EQ(ParticleSystem_Get(7), nullptr);
}

TEST_F(ParticleTables, SortedPartGrowsByDoublingAndShrinksOnlyWhileEntriesRemain)
{
    // The ids are added from the highest, kLarge + 50, down to kLarge + 10, so each one has to be
    // inserted in front of the others. Plain appending would fail the order check below.
    for (int32_t i = 0; i < 5; ++i)
        ASSERT_EQ(Explicit(kLarge + 10 * (5 - i)), kLarge + 10 * (5 - i));
    EXPECT_EQ(ParticleSystem_SortedCapacity(), 8);
    EXPECT_EQ(ParticleSystem_Get(kLarge + 30)->id, kLarge + 30) << "found by binary search";
    // Slots count through the direct part first. It is empty here, so slot 0 is the first sorted
    // entry.
    EXPECT_EQ(ParticleSystem_AtSlot(0)->id, kLarge + 10) << "kept in id order";
    ParticleSystem_Destroy(kLarge + 10);
    ParticleSystem_Destroy(kLarge + 20);
    EXPECT_EQ(ParticleSystem_SortedCapacity(), 8) << "3 left of 8";
    // The capacity halves once no more than a quarter of it is in use: 3 of 8 keeps it, 2 of 8
    // gives 4, and 1 of 4 gives 2.
    ParticleSystem_Destroy(kLarge + 30);
    EXPECT_EQ(ParticleSystem_SortedCapacity(), 4) << "2 left: halved";
    ParticleSystem_Destroy(kLarge + 40);
    EXPECT_EQ(ParticleSystem_SortedCapacity(), 2);
    ParticleSystem_Destroy(kLarge + 50);
    EXPECT_EQ(ParticleSystem_SortedCapacity(), 2) << "the last removal keeps the capacity";
    EXPECT_EQ(ParticleSystem_SlotCount(), 0);
}

TEST_F(ParticleTables, ExplicitIdsAreFoundWhereTheyLiveAndNeverTwice)
{
    EXPECT_EQ(Explicit(40), 40) << "a small explicit id takes its direct slot";
    EXPECT_NE(ParticleSystem_Get(40), nullptr);
    // The direct part reaches up to the highest id in use, so slots 0 to 40 count although only
    // one of them is filled.
    EXPECT_EQ(ParticleSystem_SlotCount(), 41);
    EXPECT_EQ(Explicit(40), -1) << "a taken direct slot";
    EXPECT_EQ(Explicit(kLarge), kLarge);
    EXPECT_EQ(Explicit(kLarge), -1) << "a taken sorted id";
    EXPECT_EQ(ParticleSystem_Create(-1, true, -1), 0) << "automatic ids take the free slots below it";
    int32_t last = 0, slots = 0;
    EXPECT_EQ(ParticleSystem_CountLive(&last, &slots), 3);
    // 41 direct slots and 1 sorted entry make 42, and the last live system is that entry, at slot
    // 41. The live ones are 0, 40 and kLarge.
    EXPECT_EQ(slots, 42);
    EXPECT_EQ(last, 41);
}

TEST_F(ParticleTables, ADestroyedEmitterWaitsForItsLastParticleAndADisabledOneForEver)
{
    int32_t e0 = 0;
    const int32_t system = SystemWithEmitter(&e0);
    const int32_t type = Type(2);
    ParticleEmitter_Burst(system, e0, type, 1);
    ParticleEmitter_Destroy(system, e0);
    // The counter drops at once, although slot 0 stays reserved for the particle still in flight.
    EXPECT_EQ(ParticleEmitter_Counter(), 0);
    EXPECT_EQ(ParticleEmitter_Create(system), 1) << "pending with a particle";
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleEmitter_Create(system), 2) << "the particle lives 2 steps";
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_ParticleCount(system), 0);
    EXPECT_EQ(ParticleEmitter_Create(system), 0) << "a step found it empty";

    int32_t disabled = 0;
    const int32_t other = SystemWithEmitter(&disabled);
    // A disabled emitter is passed over by the step, and it is the step that frees a destroyed
    // slot once it is empty. Slot 0 therefore stays taken even though it never held a particle.
    ParticleEmitter_Enable(other, disabled, false);
    ParticleEmitter_Destroy(other, disabled);
    ParticleSystem_Update(other);
    EXPECT_EQ(ParticleEmitter_Create(other), 1) << "never stepped, never freed";
    // The counter spans all systems: 3 emitters made in the first and 1 in the second, without the
    // destroyed ones.
    EXPECT_EQ(ParticleEmitter_Counter(), 4);
}

TEST_F(ParticleTables, ATypeMadeAgainTakesOverItsParticlesInFlight)
{
    int32_t emitter = 0;
    const int32_t system = SystemWithEmitter(&emitter);
    const int32_t type = Type();
    // The speed starts at 0 and grows by 1 a step, so the first step moves the particle by 1.
    ParticleType_SetSpeed(type, 0, 0, 1, 0);
    ParticleEmitter_Burst(system, emitter, type, 1);
    ParticleSystem_Update(system);
    const CParticle& p = Emitter(system, emitter)->particles[0];
    EXPECT_FLOAT_EQ(p.x, 1);

    ParticleType_Destroy(type);
    ParticleSystem_Update(system);
    EXPECT_FLOAT_EQ(p.x, 1) << "a missing type stops motion";
    EXPECT_EQ(p.age, 2) << "but not ageing";

    // A particle keeps its type's id and looks the type up in each step, so the new type under the
    // old id takes effect at once. The particle's speed of 1 was kept: 1 + 3 = 4, and x goes from
    // 1 to 5.
    ASSERT_EQ(ParticleType_Create(), type);
    ParticleType_SetSpeed(type, 0, 0, 3, 0);
    ParticleSystem_Update(system);
    EXPECT_FLOAT_EQ(p.x, 5) << "moved by the new type: speed 1 + 3";
}

TEST_F(ParticleTables, ResetFreesEverythingAndDestroyTakesTheElementAlong)
{
    int32_t emitter = 0;
    const int32_t system = SystemWithEmitter(&emitter);
    ParticleEmitter_Burst(system, emitter, Type(), 3);
    const int32_t element = ParticleSystem_Get(system)->elementId;
    ASSERT_NE(Layer_GetElement(&m_room, element), nullptr) << "placed at depth 0 of the current room";
    ParticleSystem_Reset(system, false);
    EXPECT_EQ(ParticleSystem_Get(system)->emitters.size(), 0u);
    EXPECT_EQ(ParticleSystem_Get(system)->elementId, element) << "a reset keeps the element";
    // The reset also takes the freed emitters off the shared counter, not just out of the system.
    EXPECT_EQ(ParticleEmitter_Counter(), 0);
    ParticleSystem_Destroy(system);
    EXPECT_EQ(Layer_GetElement(&m_room, element), nullptr);
    EXPECT_EQ(m_room.m_layerCount, 0) << "the emptied run-time layer went with it";
}

} // namespace
