// The one pseudo-random generator of the process: WELL512a (16 state words, a moving index, 32-bit tempering
// mask 0xDA442D24), seeded by a linear congruential sequence. Every random decision of the engine and the game
// draws from it: the random built-ins, shuffles, particles, input recordings and the rollback layer, which saves
// and restores its state with every frame so that replayed frames draw the same numbers.
//
// The state starts all zero, and a generator never seeded keeps returning 0: only seeding, Random_SetState and
// an input playback change it besides drawing. Room changes and restarts leave it alone.
// Main thread only; no lock.
#pragma once

#include <cstdint>

// The saved form of the generator: the 16 words in order, the index, the last seed. Its holders copy it whole.
struct RandomState {
    uint32_t words[16];
    uint32_t index; // 0..15
    uint32_t seed;
};
static_assert(sizeof(RandomState) == 72);

// The next output.
uint32_t Random_Next();
// Random_Next × 2^-32 × x: [0, x) for a positive x.
double Random_Real(double x);
// Random_Next modulo |n| (|n| as an unsigned 32-bit value): [0, |n|). n = 0 draws nothing and gives 0.
uint32_t Random_IntBelow(int32_t n);

// Each word is the previous one stepped by v × 214013 + 2531011 and shifted right by 16 (so below 65536); the
// index becomes 0. Returns the seed.
uint32_t Random_SetSeed(uint32_t seed);
// As Random_SetSeed with bit 31 cleared in place of the shift.
uint32_t Random_SetSeedMasked(uint32_t seed);
// The last seed given.
uint32_t Random_GetSeed();

void Random_GetState(RandomState* out);
void Random_SetState(const RandomState* in);

// Set by the rollback layer while a multiplayer game owns the generator: the seeding built-ins then refuse.
inline bool g_RandomSeedLock = false;
