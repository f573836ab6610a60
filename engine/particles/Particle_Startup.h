// The particle system's part in the start-up order and the shutdown. The frame, room and loader steps call the
// modules' own entry points: ParticleSystem_UpdateAll (Particle_Step.h), ParticleSystem_ApplyPendingDepths,
// ParticleSystem_RoomEnd and ParticleSystem_RoomStart (Particle_Layers.h), ParticleEffect_Clear (Particle_Effects.h),
// the chunk readers (Particle_Chunks.h) and Particle_BindEmbeddedShapes (Particle_Draw.h). Main thread only.
#pragma once

// Every game run's early start (Run_PreInit): every type and system freed, the sorted part back to its start, and
// the particle tables answer for references, the rooms' particle elements reach their systems and the asset lookups
// find system assets from now on.
void Particle_InitTables();
// "Part Create Textures": the built-in shape textures.
void Particle_CreateTextures();
// The game's end: particles, emitters, types, systems and assets freed, the shape textures and embedded shapes let go.
void Particle_Shutdown();
