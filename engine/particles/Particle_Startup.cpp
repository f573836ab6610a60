#include "particles/Particle_Startup.h"

#include "script/Ref_Validity.h"

namespace {

constexpr int32_t kParticleSystemInstanceRef = 0x4000004;
constexpr int32_t kParticleTypeRef = 0x4000010;

} // namespace

void Particle_InitTables()
{
    Ref_SetTableCount(kParticleSystemInstanceRef, ParticleSystem_Count);
    Ref_SetTableCount(kParticleTypeRef, ParticleType_Count);
}

void Particle_CreateTextures() {}

int32_t ParticleSystem_Count()
{
    return 0;
}

int32_t ParticleType_Count()
{
    return 0;
}

void ParticleSystem_UpdateAll() {}

void ParticleSystem_ClearAll() {}

void Effect_ClearParticles() {}
