// The particle chunks of the data file and the systems made from their assets.
//
// "PSEM" (emitters) and "PSYS" (systems) share one head: a u32 not read, a u32 entry count n, n u32 entry positions
// (absolute; 0: an empty slot). A PSEM entry is 59 words (236 bytes): the emitter's name, enabled, mode, number,
// relative, delay and interval ranges with their time units, distribution, region shape, region centre and size,
// then the particle type it emits (sprite, shape, frame, flags, three colour words with the alpha in their top
// byte, additive, life, scales, sizes, speeds, gravity, directions, angles, death and step spawns). Each entry makes
// one particle type (the first free type slot) and one emitter asset at the entry's position. A PSYS entry: name,
// x and y origin, draw order, global space, an emitter count m and m emitter asset indices.
//
// Every entry and text must lie where the chunk says; a count or position outside it fails the load with an error
// naming the chunk and the offset. Values are not checked: out-of-range enumerations act as the step and the
// drawing say. Main thread only.
#pragma once

#include "core/GameData_Chunk.h"
#include "particles/Particle_Records.h"
#include "rooms/CLayerElement.h"

#include <cstdint>

constexpr uint32_t kPsemEntryBytes = 236;
constexpr uint32_t kPsysEntryHeadBytes = 0x18;

bool ParticleEmitter_LoadChunk(const GameDataChunk& chunk);
bool ParticleSystem_LoadChunk(const GameDataChunk& chunk);

// A running system from the asset: placed as ParticleSystem_Create places it (a given element is used as it is, the
// layer id then ignored), given the asset's origin, draw order and space, and one emitter per emitter asset of its
// list from the last to the first; a stream starts streaming, a burst emitter whose delay is over bursts at once.
// -1 when the asset does not exist or the system cannot be placed.
int32_t ParticleSystem_CreateFromAsset(int32_t asset, int32_t layerId, bool persistent, CLayerParticleElement* element,
                                       int32_t explicitId);

// The system assets' row of the asset lookups (asset type 11: found by their names).
void ParticleAsset_InstallLookups();
