// Particle systems on layers and across rooms: each system is drawn as a particle-system element (kind 6) of a layer
// of the current room, which also gives it a position, scale, angle, tint and alpha.
//
// Elements come from the layer element pool and are added with their run-time part made; a system whose element
// cannot be placed (no current room) keeps element id -1 and gets one at the next room start. part_system_depth
// queues the move (ParticleSystem_SetDepth) for the deferred changes after the event pass; part_system_layer moves
// at once. At a room end systems made for the room are destroyed (an element of a layer from the room data stays
// behind without a system, to be bound again when the room is entered again) and persistent ones lose their
// element, keeping the name of its layer when that layer came from the room data; at the next room start they get
// an element on the layer of that name (made at their depth when the room lacks it), else at their depth.
// Main thread only.
#pragma once

#include "particles/Particle_Records.h"
#include "rooms/CLayerElement.h"

#include <cstdint>

class CLayer;
class CRoom;

// A new element at depth 0 of the current room (layer id -1) or on the layer of the target room (depth 0 of the
// current room when the target room is another), then the record; -1 when the target room or the layer is missing
// or the element cannot be added.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent, int32_t explicitId);
// The element placement of ParticleSystem_Create, without the record: the added element, else null (*failed set
// when the creation must fail; an element left unplaced for want of a current room is not a failure).
CLayerParticleElement* ParticleSystem_PlaceNewElement(int32_t layerId, bool* failed);
void ParticleSystem_SetLayer(int32_t id, int32_t layerId);
// The depth is stored; the move waits in the pending list (each id once) for ParticleSystem_ApplyPendingDepths.
void ParticleSystem_SetDepth(int32_t id, float depth);
// Every queued move in order, then the list emptied (the deferred changes after each event pass).
void ParticleSystem_ApplyPendingDepths();
int32_t ParticleSystem_PendingDepthCount();
// The list emptied without moving anything (the tables were reset).
void ParticleSystem_DropPendingDepths();
// The id of the current room's layer holding the system's element; -1 when the system, element or layer is missing.
int32_t ParticleSystem_GetLayer(int32_t id);
void ParticleSystem_RoomEnd();
void ParticleSystem_RoomStart();

// --- the element of one system
// Deleted from the current room (an emptied run-time layer with it); the system's element id -1.
void ParticleSystem_DeleteElement(CParticleSystem* system);
// A new element of the system at that depth of the current room (its run-time layer, made when missing).
void ParticleSystem_AddElementAtDepth(CParticleSystem* system, int32_t depth);
// The system's element in the current room when it is a particle element; null otherwise.
CLayerParticleElement* ParticleSystem_Element(const CParticleSystem* system);
