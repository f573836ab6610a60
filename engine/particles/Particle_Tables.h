// The tables of the particle system and the operations that make, find, reset and free their records.
//
// Types: an array by type id; a new type takes the first empty slot, else the array grows by one; it never shrinks
// until everything is freed. Systems (ParticleSystemTable): ids 0 .. 0x7FFFFF are slots of the direct part, an array
// by id that grows by one when no slot is free; larger ids, which the particle elements of the room data carry, live
// in the sorted part, an array sorted by id (capacity 2 after a reset, doubled when full, halved when a removal
// leaves at least 1 and at most capacity / 4 entries) searched by binary search behind a one-entry cache. An explicit
// id of 0x7FFFFF or less takes that direct slot, so that lookup finds it; an explicit id already in use is refused.
// Table order, wherever all systems are visited: the direct part by slot, then the sorted part by id.
//
// Emitters are addressed by system id and index; a destroyed emitter stays pending (its slot not handed out again)
// until a step of its system finds it without particles. The emitter counter counts existing emitters for the debug
// resource counts. Every operation on an unknown system, emitter index or type does nothing (getters give null,
// -1, false or 0). Main thread only.
#pragma once

#include "particles/Particle_Records.h"
#include "rooms/CLayerElement.h"

#include <cstdint>

constexpr int32_t kParticleDirectIdLimit = 0x7FFFFF;

// --- systems
CParticleSystem* ParticleSystem_Get(int32_t id);
bool ParticleSystem_Exists(int32_t id);
// A new record (explicit id -1: the first free direct slot), reset, bound to the element when one is given (the
// element's system id becomes the id), destroyed at room end unless persistent; with a layer id other than -1 its
// depth becomes the depth of the element's layer. -1 when the explicit id is taken.
int32_t ParticleSystem_CreateRecord(int32_t layerId, bool persistent, CLayerParticleElement* element,
                                    int32_t explicitId);
// Particles and emitters freed, every field back to its default. With re-place (part_system_clear), a system whose
// element is not on a layer of depth 0 of the current room moves to a new element at depth 0 there.
void ParticleSystem_Reset(int32_t id, bool replace);
// Reset, its element deleted from the current room (an emptied run-time layer with it), the record freed.
void ParticleSystem_Destroy(int32_t id);
void ParticleSystem_ClearParticles(int32_t id);

void ParticleSystem_SetDrawOrder(int32_t id, bool oldtonew);
void ParticleSystem_SetColour(int32_t id, int32_t colour, float alpha);
void ParticleSystem_SetPosition(int32_t id, float x, float y);
void ParticleSystem_SetAngle(int32_t id, float angle);
void ParticleSystem_SetAutomaticUpdate(int32_t id, bool on);
void ParticleSystem_SetAutomaticDraw(int32_t id, bool on);
void ParticleSystem_SetGlobalSpace(int32_t id, bool on);
// The transform the next step rebuilds (sequence tracks draw with it in between).
void ParticleSystem_SetMatrix(int32_t id, const Matrix4& matrix);

// The particles of every emitter slot, pending ones included; 0 for an unknown id.
int32_t ParticleSystem_ParticleCount(int32_t id);
// The direct part's length plus the sorted part's count.
int32_t ParticleSystem_SlotCount();
// Non-empty slots in table order; *lastIndex the position of the last one (-1 for none), *slots the slot count.
int32_t ParticleSystem_CountLive(int32_t* lastIndex, int32_t* slots);
// The sorted part's capacity (its growth and shrinking are part of its behaviour).
int32_t ParticleSystem_SortedCapacity();
// The system at position i of table order (null for an empty slot or a position past the end).
CParticleSystem* ParticleSystem_AtSlot(int32_t position);

// --- emitters
// The first slot neither existing nor pending, else a new one; cleared; -1 for an unknown system.
int32_t ParticleEmitter_Create(int32_t systemId);
CParticleEmitter* ParticleEmitter_Get(int32_t systemId, int32_t index); // any slot in range, existing or not
bool ParticleEmitter_Exists(int32_t systemId, int32_t index);
// The defaults (name none, enabled, mode -1, number 0, delays and intervals 0 in frames, region 0, shape,
// distribution and type 0); the particles stay.
void ParticleEmitter_Clear(int32_t systemId, int32_t index);
void ParticleEmitter_InitDefaults(CParticleEmitter* record);
// Not existing any more, pending; its particles live on.
void ParticleEmitter_Destroy(int32_t systemId, int32_t index);
void ParticleEmitter_DestroyAll(int32_t systemId);
// The slot of a pending emitter is free again (a step found it without particles).
void ParticleEmitter_Release(CParticleEmitter* emitter);
int32_t ParticleEmitter_Counter();

// --- types
int32_t ParticleType_Create();
CParticleType* ParticleType_Get(int32_t id);
bool ParticleType_Exists(int32_t id);
void ParticleType_Clear(int32_t id);
void ParticleType_Destroy(int32_t id);
int32_t ParticleType_TableSize();
// The slots themselves (null for an empty one), as the reference checks read a table.
void* const* ParticleType_Slots();
int32_t ParticleType_CountLive(int32_t* lastIndex, int32_t* size);

void ParticleType_SetShape(int32_t id, int32_t shape);
void ParticleType_SetSprite(int32_t id, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_SetSubimage(int32_t id, int32_t frame);
void ParticleType_SetSize(int32_t id, float min, float max, float incr, float wiggle);
void ParticleType_SetSizeX(int32_t id, float min, float max, float incr, float wiggle);
void ParticleType_SetSizeY(int32_t id, float min, float max, float incr, float wiggle);
void ParticleType_SetScale(int32_t id, float xscale, float yscale);
void ParticleType_SetLife(int32_t id, int32_t min, int32_t max);
void ParticleType_SetStep(int32_t id, int32_t number, int32_t type);
void ParticleType_SetDeath(int32_t id, int32_t number, int32_t type);
void ParticleType_SetSpeed(int32_t id, float min, float max, float incr, float wiggle);
void ParticleType_SetDirection(int32_t id, float min, float max, float incr, float wiggle);
void ParticleType_SetOrientation(int32_t id, float min, float max, float incr, float wiggle, bool relative);
void ParticleType_SetGravity(int32_t id, float amount, float direction);
void ParticleType_SetColour1(int32_t id, int32_t c1);
void ParticleType_SetColour2(int32_t id, int32_t c1, int32_t c2);
void ParticleType_SetColour3(int32_t id, int32_t c1, int32_t c2, int32_t c3);
void ParticleType_SetColourMix(int32_t id, int32_t c1, int32_t c2);
// The six parameters in order: red (hue) min, max, green (saturation) min, max, blue (value) min, max.
void ParticleType_SetColourRGB(int32_t id, const int32_t ranges[6]);
void ParticleType_SetColourHSV(int32_t id, const int32_t ranges[6]);
void ParticleType_SetAlpha1(int32_t id, float alpha);
void ParticleType_SetAlpha2(int32_t id, float alpha1, float alpha2);
void ParticleType_SetAlpha3(int32_t id, float alpha1, float alpha2, float alpha3);
void ParticleType_SetBlend(int32_t id, bool additive);

// --- assets: emitter assets and system assets, by index; empty slots allowed
int32_t ParticleEmitterAsset_Count();
CParticleEmitter* ParticleEmitterAsset_Get(int32_t index);
// Appends the record (null: an empty slot); its index.
int32_t ParticleEmitterAsset_Append(CParticleEmitter* record);
// The first empty slot takes the record, else it is appended; its index.
int32_t ParticleEmitterAsset_Place(CParticleEmitter* record);
int32_t ParticleSystemAsset_Count();
CParticleSystemAsset* ParticleSystemAsset_Get(int32_t index);
bool ParticleSystemAsset_Exists(int32_t index);
// Appends the record (null: an empty slot); its index, which a record takes as its own.
int32_t ParticleSystemAsset_Append(CParticleSystemAsset* record);
// Its slot emptied, the emitter assets and types it owns freed; the caller frees the record.
void ParticleSystemAsset_Free(CParticleSystemAsset* asset);

// --- the whole subsystem
// Types freed, then every system destroyed; the sorted part back to capacity 2 (every game run's early start).
void Particle_ResetAll();
// Particles and emitters of every system, types, systems, assets freed (the game's end).
void Particle_FreeTables();
