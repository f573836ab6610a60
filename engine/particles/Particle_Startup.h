// What the start-up order and the frame call of the particle system. Particles are not built yet: each entry point
// does nothing (and the tables count nothing) until the particles issue fills it. Main thread only.
#pragma once

#include <cstdint>

// The particle system's tables (Run_PreInit); they answer for particle references from then on.
void Particle_InitTables();
// "Part Create Textures".
void Particle_CreateTextures();

// The table counts: particle systems (both tables together) and particle types.
int32_t ParticleSystem_Count();
int32_t ParticleType_Count();

// --- the frame
// Every particle system steps once (the last pass of the step).
void ParticleSystem_UpdateAll();
// Every particle of every system is removed (room end).
void ParticleSystem_ClearAll();
// The particles of the two systems of the built-in effects are removed (room start).
void Effect_ClearParticles();
