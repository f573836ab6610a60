// Particle-system elements (layer element kind 6): the place of one particle system in a layer, giving it the layer's
// drawing order, a position, scales and an angle applied on top of the system's own, and a tint and alpha passed to
// its drawing. The particle subsystem makes and deletes these elements with its systems and reaches them through
// their ids; rooms reach the systems through the hooks the particle subsystem installs (unset: no system is made or
// drawn, and no element names an asset). The built-ins layer_particle_* read and change an element
// (LayerParticle_Builtins.cpp). Main thread only.
#pragma once

#include "rooms/CLayerElement.h"

#include <cstdint>

class CRoom;

struct LayerParticleHooks {
    // The element is made ready in the current room: its system made from its asset when it names one and no system
    // of its id exists.
    void (*initRuntime)(CLayerParticleElement* element) = nullptr;
    // The layer draw's case: the element's system, when it exists and draws automatically.
    void (*draw)(const CLayerParticleElement* element) = nullptr;
    // The asset index the system of that id was made from; -1 for none or no system.
    int32_t (*systemAsset)(int32_t system) = nullptr;
};
void LayerParticle_SetHooks(const LayerParticleHooks& hooks);
const LayerParticleHooks& LayerParticle_Hooks();

// The particle element of that id in the room: of kind 6 exactly (not waiting for removal); null otherwise.
CLayerParticleElement* LayerParticle_Find(CRoom* room, int32_t elementId);
