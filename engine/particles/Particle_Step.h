// The particle step and emission: once per game step every system with automatic update on rebuilds its transform
// from its element and its own position, angle and origin, then each emitter ages its particles (death and step
// spawns), moves them, changes their looks and emits by its delay and interval. Every random number comes from the
// runner's generator, so particles take their share of the game's random sequence.
//
// A particle whose step type is its own type and whose step number is above 0 spawns nothing and raises
// "Error: a particle cannot spawn another of the same type" once the step is over (after every system has stepped,
// for the frame's pass), so that one faulty type does not stop the other systems. A number between -1 and 0 (also
// after the relative scaling) emits nothing. Main thread only.
#pragma once

#include "particles/Particle_Records.h"

#include <cstdint>

// The most particles one emitter holds: births past it are dropped, so that a number from a script or a data file, or
// types that spawn each other (spawns are aged in the pass that made them), cannot ask for more memory than a game
// has or step for ever.
constexpr int32_t kParticleEmitterMost = 1 << 20;

// Every system with automatic update on, in table order (the counts read again after each system).
void ParticleSystem_UpdateAll();
// One system's step (also when its automatic update is off).
void ParticleSystem_Update(int32_t id);

// n particles of the type at (x, y) in the emitter; with the fixed colour flag all in that colour. A missing type
// still takes a slot, a dead particle that is never drawn and goes in the next step.
void ParticleEmitter_CreateParticles(CParticleSystem* system, CParticleEmitter* emitter, float x, float y,
                                     int32_t type, int32_t n, bool fixedColour, int32_t colour);
// EmitInRegion over the emitter's own region, when the emitter exists and is enabled.
void ParticleEmitter_Burst(int32_t systemId, int32_t index, int32_t type, float number);
// The current delay (interval) drawn from its range: whole frames, or seconds.
void ParticleEmitter_RollDelay(CParticleEmitter* emitter);
// The emitter of a stream: its type and number (an index outside the emitter array, or a missing system, only
// prints on the debug console).
void ParticleEmitter_SetStream(int32_t systemId, int32_t index, int32_t type, float number);
void ParticleEmitter_SetDelay(int32_t systemId, int32_t index, float min, float max, int32_t unit);
void ParticleEmitter_SetInterval(int32_t systemId, int32_t index, float min, float max, int32_t unit);
void ParticleEmitter_SetRegion(int32_t systemId, int32_t index, float xmin, float xmax, float ymin, float ymax,
                               int32_t shape, int32_t distribution);
void ParticleEmitter_Enable(int32_t systemId, int32_t index, bool enabled);
void ParticleEmitter_SetRelative(int32_t systemId, int32_t index, bool relative);

// part_particles_create: into the first existing, enabled emitter (made when there is none); a missing system or
// type only prints on the debug console.
void ParticleSystem_CreateParticles(int32_t id, float x, float y, int32_t type, int32_t n);
void ParticleSystem_CreateParticlesColour(int32_t id, float x, float y, int32_t type, int32_t n, int32_t colour);
// part_particles_burst: every enabled emitter of the asset bursts once at (x, y) through the system's emitters
// (made as needed); a missing system or asset only prints on the debug console.
void ParticleSystem_BurstAsset(int32_t id, float x, float y, int32_t asset);
