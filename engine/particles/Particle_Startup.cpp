/*
 * Wires the particle tables into the engine at start-up and takes them down at shutdown; layer
 * elements, references and asset lookups reach particle systems through the functions installed
 * here.
 */
#include "particles/Particle_Startup.h"

#include "particles/Particle_Args.h"
#include "particles/Particle_Chunks.h"
#include "particles/Particle_Draw.h"
#include "particles/Particle_Effects.h"
#include "particles/Particle_Layers.h"
#include "particles/Particle_Tables.h"
#include "rooms/CLayer.h"
#include "rooms/Layer_Particle.h"
#include "script/Ref_Validity.h"

namespace {

void InitElement(CLayerParticleElement* element)
{
    // An element gets a system only when it names an asset and its ps_instance is not alive, so a
    // bound element is left as it is.
    if (element->ps != -1 && !ParticleSystem_Exists(element->ps_instance))
        ParticleSystem_CreateFromAsset(element->ps, element->layer ? element->layer->id : -1, false, element,
                                       element->ps_instance);
}

int32_t SystemAsset(int32_t system)
{
    const CParticleSystem* s = ParticleSystem_Get(system);
    return s ? s->assetIndex : -1;
}

} // namespace

void Particle_InitTables()
{
    // The tables go first, then the effect systems and queued depths that hold ids into them.
    Particle_ResetAll();
    ParticleEffect_ForgetSystems();
    ParticleSystem_DropPendingDepths();
    Ref_SetTableCount(kRefParticleSystem, ParticleSystem_SlotCount);
    Ref_SetTableCount(kRefParticleType, ParticleType_TableSize);
    LayerParticle_SetHooks({InitElement, ParticleSystem_DrawElement, SystemAsset});
    ParticleAsset_InstallLookups();
}

void Particle_CreateTextures()
{
    Particle_CreateShapeTextures();
}

void Particle_Shutdown()
{
    Particle_FreeTables();
    ParticleEffect_ForgetSystems();
    ParticleSystem_DropPendingDepths();
    Particle_FreeShapeTextures();
    Particle_ForgetEmbeddedShapes();
}
