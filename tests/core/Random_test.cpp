/*
 * Checks the shared random generator against an independent WELL512a and against fixed
 * expectations for seeding, state and ranges. The reference struct is filled by the same seeding
 * steps and then advanced draw by draw beside Random_Next. The generator's state outlives a test,
 * so each test seeds it or sets a whole state before drawing.
 */
#include "core/Random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

namespace {

// WELL512a as its authors publish it: 16 words of state, the recurrence written with their matrix operators
// (MAT0POS(t, v) = v ^ (v >> t), MAT0NEG(t, v) = v ^ (v << -t), MAT3NEG(t, v) = v << -t,
// MAT4NEG(t, b, v) = v ^ ((v << -t) & b)) and offsets M1 = 13, M2 = 9.
struct ReferenceWell512a {
    std::array<uint32_t, 16> state{};
    unsigned i = 0;

    static uint32_t Mat0Pos(int t, uint32_t v) { return v ^ (v >> t); }
    static uint32_t Mat0Neg(int t, uint32_t v) { return v ^ (v << -t); }
    static uint32_t Mat3Neg(int t, uint32_t v) { return v << -t; }
    static uint32_t Mat4Neg(int t, uint32_t b, uint32_t v) { return v ^ ((v << -t) & b); }

    uint32_t Next()
    {
        // The word before i, wrapping round the ring: i = 0 reads word 15. It is saved here
        // because that slot is overwritten below.
        uint32_t z0 = state[(i + 15) & 15];
        uint32_t z1 = Mat0Neg(-16, state[i]) ^ Mat0Neg(-15, state[(i + 13) & 15]);
        uint32_t z2 = Mat0Pos(11, state[(i + 9) & 15]);
        uint32_t newV1 = z1 ^ z2;
        state[i] = newV1;
        state[(i + 15) & 15] = Mat0Neg(-2, z0) ^ Mat0Neg(-18, z1) ^ Mat3Neg(-28, z2) ^ Mat4Neg(-5, 0xda442d24u, newV1);
        // The index steps back onto the word just written, which is also the output: the first
        // call from i = 0 fills words 0 and 15 and returns word 15.
        i = (i + 15) & 15;
        return state[i];
    }
};

// The engine's shifted seeding: each word the previous one stepped by the LCG (214013, 2531011), then >> 16.
ReferenceWell512a SeededReference(uint32_t seed)
{
    ReferenceWell512a ref;
    uint32_t v = seed;
    for (uint32_t& word : ref.state) {
        // The shifted value feeds the next step, so each word fits in 16 bits: seed 0 gives
        // 2531011 >> 16 = 38, then (38 * 214013 + 2531011) >> 16 = 162.
        v = (v * 214013u + 2531011u) >> 16;
        word = v;
    }
    return ref;
}

TEST(Random, OutputsMatchThePublishedWell512a)
{
    for (uint32_t seed : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
        Random_SetSeed(seed);
        ReferenceWell512a ref = SeededReference(seed);
        for (int n = 0; n < 1000; ++n)
            ASSERT_EQ(Random_Next(), ref.Next()) << "seed " << seed << ", draw " << n;
    }
}

TEST(Random, SeedingForms)
{
    RandomState state;
    EXPECT_EQ(Random_SetSeed(0), 0u);
    Random_GetState(&state);
    EXPECT_EQ(state.words[0], 38u);
    EXPECT_EQ(state.words[1], 162u);
    EXPECT_EQ(state.words[2], 567u);
    EXPECT_EQ(state.words[3], 1890u);
    EXPECT_EQ(state.index, 0u);
    for (uint32_t word : state.words)
        EXPECT_LT(word, 65536u);

    EXPECT_EQ(Random_SetSeedMasked(0), 0u);
    Random_GetState(&state);
    // The masked form keeps the low 31 bits of each step without shifting: 2531011 first, then
    // (2531011 * 214013 + 2531011) & 0x7FFFFFFF = 505908858.
    EXPECT_EQ(state.words[0], 2531011u);
    EXPECT_EQ(state.words[1], 505908858u);
    EXPECT_EQ(state.words[2], 1391876949u);
    for (uint32_t word : state.words)
        EXPECT_LT(word, 0x80000000u);

    Random_SetSeedMasked(77);
    EXPECT_EQ(Random_GetSeed(), 77u);
}

TEST(Random, SavedStateRepeatsTheDraws)
{
    Random_SetSeed(99);
    // One draw first, so that the saved state has an index other than the seeded 0.
    Random_Next();
    RandomState saved;
    Random_GetState(&saved);
    std::array<uint32_t, 10> first{};
    for (uint32_t& v : first)
        v = Random_Next();
    Random_SetSeed(5); // anything else in between
    Random_Next();
    Random_SetState(&saved);
    for (uint32_t v : first)
        EXPECT_EQ(Random_Next(), v);
    // Restoring brings back the seed too, not the 5 set in between.
    EXPECT_EQ(Random_GetSeed(), 99u);
}

TEST(Random, IndexWalksDownOnePerDraw)
{
    Random_SetSeed(3);
    RandomState state;
    // The counter is unsigned, so the loop leaves at 0 before the decrement could wrap.
    for (uint32_t expected = 15;; --expected) {
        Random_Next();
        Random_GetState(&state);
        EXPECT_EQ(state.index, expected);
        if (expected == 0)
            break;
    }
}

// The recurrence is made of shifts, XORs and one AND, so zero words only produce zero words.
TEST(Random, AllZeroStateKeepsReturningZero)
{
    RandomState zero{};
    Random_SetState(&zero);
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ(Random_Next(), 0u);
}

TEST(Random, RangesOfRealAndIntBelow)
{
    Random_SetSeedMasked(2024);
    std::set<uint32_t> seen;
    for (int n = 0; n < 5000; ++n) {
        double r = Random_Real(1);
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        // A negative bound counts by its magnitude, so -6 gives 0..5.
        uint32_t k = Random_IntBelow(-6);
        ASSERT_LT(k, 6u);
        seen.insert(k);
    }
    EXPECT_EQ(seen.size(), 6u) << "every value of 0..5 comes up";
    EXPECT_LT(Random_IntBelow(INT32_MIN), 0x80000000u) << "|INT32_MIN| taken unsigned";
    EXPECT_EQ(Random_IntBelow(0), 0u);
}

TEST(Random, OutOfRangeIndexInASavedStateIsWrapped)
{
    RandomState state{};
    state.words[3] = 1;
    // 19 & 15 = 3, the index expected back.
    state.index = 19;
    Random_SetState(&state);
    RandomState back;
    Random_GetState(&back);
    EXPECT_EQ(back.index, 3u);
}

} // namespace
