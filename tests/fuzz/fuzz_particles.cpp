// Fuzzes the particle chunks' readers on data files: every "PSEM" and "PSYS" chunk of the input goes to its reader as
// the loader hands it, with the file as the image. No input may make them read outside the image or crash. Each
// system asset the readers made whose emitters ask for modest numbers is then made into a system and stepped, so that
// the values of the entries (NaN, infinities, negative lives, unknown shapes and modes) reach the step as well.
#include "core/GameData_Chunk.h"
#include "core/Random.h"
#include "particles/Particle_Chunks.h"
#include "particles/Particle_Startup.h"
#include "particles/Particle_Step.h"
#include "particles/Particle_Tables.h"
#include "rooms/Layer_Manager.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kSystems = 4;
constexpr int32_t kSteps = 4;
constexpr size_t kMostEmitters = 4;
constexpr float kModestNumber = 50;
constexpr int64_t kModestSpawns = 3;

// A type that spawns nothing (or is missing).
bool Leaf(int32_t id)
{
    const CParticleType* t = ParticleType_Get(id);
    return !t || (t->step_number == 0 && t->death_number == 0);
}

// A type whose spawns are few and spawn nothing in turn: spawned particles are aged in the pass that made them, so a
// chain of spawning types grows to the emitter's limit within one step, which is sound but too slow to fuzz.
bool Modest(int32_t id)
{
    const CParticleType* t = ParticleType_Get(id);
    if (!t)
        return true;
    const bool steps = t->step_number == 0 || (std::abs(int64_t(t->step_number)) <= kModestSpawns && Leaf(t->step_type));
    const bool deaths =
        t->death_number == 0 || (std::abs(int64_t(t->death_number)) <= kModestSpawns && Leaf(t->death_type));
    return steps && deaths;
}

// An emitter asset whose emissions (after the relative scale, which may overflow) and spawns stay small.
bool Modest(const CParticleEmitter* e)
{
    if (!e)
        return true;
    const float width = e->xmax - e->xmin, height = e->ymax - e->ymin;
    const float n = e->relative ? width * height * e->number * 0.00003f : e->number;
    return !(n > kModestNumber) && Modest(e->parttype);
}

bool Modest(const CParticleSystemAsset* asset)
{
    if (!asset || asset->emitterList.size() > kMostEmitters)
        return false;
    for (int32_t index : asset->emitterList) {
        if (!Modest(ParticleEmitterAsset_Get(index)))
            return false;
    }
    return true;
}

void ReadChunks(std::vector<uint8_t>& image)
{
    const uint64_t size = image.size();
    for (uint64_t at = 8; at + 8 <= size;) {
        const uint32_t tag = GameData_U32(&image[at]), length = GameData_U32(&image[at + 4]);
        if (at + 8 + length > size)
            return;
        const GameDataChunk chunk{tag, uint32_t(at + 8), length, &image[at + 8]};
        if (tag == GameData_Tag("PSEM"))
            ParticleEmitter_LoadChunk(chunk);
        else if (tag == GameData_Tag("PSYS"))
            ParticleSystem_LoadChunk(chunk);
        at += 8 + length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    // A copy of exactly the input's size, so that the sanitizer sees any read past it.
    std::vector<uint8_t> image(data, data + size);
    GameData_SetImage(image.data(), uint32_t(size));
    Layer_InitSystem();
    Particle_InitTables();
    Random_SetSeed(1);
    ReadChunks(image);
    for (int32_t asset = 0, made = 0; asset < ParticleSystemAsset_Count() && made < kSystems; ++asset) {
        if (!Modest(ParticleSystemAsset_Get(asset)))
            continue;
        const int32_t system = ParticleSystem_CreateFromAsset(asset, -1, true, nullptr, -1);
        ++made;
        for (int32_t step = 0; step < kSteps; ++step)
            ParticleSystem_Update(system);
    }
    Particle_Shutdown();
    GameData_SetImage(nullptr, 0);
    return 0;
}
