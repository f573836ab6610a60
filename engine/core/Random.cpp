/*
 * Produces pseudo-random 32-bit numbers from one shared state of sixteen words and an index.
 * Seeding fills the words and resets the index, and each draw rewrites two words and moves the
 * index. Copying the state out and back in repeats the same sequence.
 */
#include "core/Random.h"

#include <cstring>

namespace {

constexpr uint32_t kTemperingMask = 0xDA442D24u;

RandomState g_state{};

uint32_t StepSeed(uint32_t v)
{
    return v * 214013u + 2531011u;
}

template <uint32_t (*Next)(uint32_t)>
uint32_t Seed(uint32_t seed)
{
    g_state.seed = seed;
    uint32_t v = seed;
    for (uint32_t& word : g_state.words) {
        // The shortened value feeds the next step: seed 0 under ShiftedStep gives 38, then 162.
        v = Next(v);
        word = v;
    }
    g_state.index = 0;
    return seed;
}

uint32_t ShiftedStep(uint32_t v)
{
    return StepSeed(v) >> 16;
}

uint32_t MaskedStep(uint32_t v)
{
    return StepSeed(v) & 0x7FFFFFFFu;
}

} // namespace

uint32_t Random_Next()
{
    uint32_t* s = g_state.words;
    uint32_t i = g_state.index;
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = b ^ c;
    s[i] = a;
    uint32_t d = a ^ ((a << 5) & kTemperingMask);
    // Moves back one place round the ring: from 0 to 15.
    i = (i + 15) & 15;
    a = s[i];
    s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    g_state.index = i;
    return s[i];
}

double Random_Real(double x)
{
    return double(Random_Next()) * (1.0 / 4294967296.0) * x;
}

uint32_t Random_IntBelow(int32_t n)
{
    // Negating as unsigned gives -2147483648 its true size, 2147483648.
    uint32_t magnitude = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    if (magnitude == 0)
        return 0; // a modulo by zero would end the process
    return Random_Next() % magnitude;
}

uint32_t Random_SetSeed(uint32_t seed)
{
    return Seed<ShiftedStep>(seed);
}

uint32_t Random_SetSeedMasked(uint32_t seed)
{
    return Seed<MaskedStep>(seed);
}

uint32_t Random_GetSeed()
{
    return g_state.seed;
}

void Random_GetState(RandomState* out)
{
    std::memcpy(out, &g_state, sizeof(RandomState));
}

void Random_SetState(const RandomState* in)
{
    std::memcpy(&g_state, in, sizeof(RandomState));
    // Keeps the next draw inside the sixteen words whatever index was copied in.
    g_state.index &= 15;
}
