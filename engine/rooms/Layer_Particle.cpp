/*
 * Holds one process-wide copy of the particle hooks, replaced whole on each install, and looks up
 * particle elements by id and kind.
 */
#include "rooms/Layer_Particle.h"

#include "rooms/Layer_BuiltinFrame.h"

namespace {

LayerParticleHooks g_hooks;

} // namespace

void LayerParticle_SetHooks(const LayerParticleHooks& hooks)
{
    g_hooks = hooks;
}

const LayerParticleHooks& LayerParticle_Hooks()
{
    return g_hooks;
}

CLayerParticleElement* LayerParticle_Find(CRoom* room, int32_t elementId)
{
    return layerframe::FindKind<CLayerParticleElement, ELEMENT_PARTICLE>(room, elementId);
}
