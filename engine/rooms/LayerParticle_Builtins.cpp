// The layer_particle_* built-ins: a particle element found by id and each of its fields set and read, the element's
// system as a particle-system-instance reference and the asset that system was made from as a particle-system
// reference. Every one checks its argument count; a setter gives -1, a getter its fixed answer for a missing
// element (alpha 0 although a fresh element's alpha is 1; references to -1).
#include "rooms/Layer_BuiltinFrame.h"

#include "rooms/Layer_Particle.h"

#include <iterator>

namespace {

using Particle = CLayerParticleElement;
using Frame = layerframe::Family<Particle, LayerParticle_Find>;
using layerframe::Colour;
using layerframe::Real;

constexpr int32_t kRefParticleSystemInstance = 0x4000004;
constexpr int32_t kRefParticleSystemAsset = 0x100000B;

template <typename V, auto Field>
constexpr auto F_Set = Frame::Set<V, Field, -1>;
template <typename V, auto Field, int Missing>
constexpr auto F_Get = Frame::Get<V, Field, Missing>;

// The element's system, else -1.
void F_GetInstance(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    const Particle* e = Frame::Element(result, -1, argc, 1, true, args);
    layerframe::Ref(result, kRefParticleSystemInstance, e ? e->ps_instance : -1);
}

// The asset the element's system was made from, else -1.
void F_GetSystem(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    const Particle* e = Frame::Element(result, -1, argc, 1, true, args);
    const LayerParticleHooks& hooks = LayerParticle_Hooks();
    const int32_t asset = e && e->ps_instance != -1 && hooks.systemAsset ? hooks.systemAsset(e->ps_instance) : -1;
    layerframe::Ref(result, kRefParticleSystemAsset, asset);
}

const BuiltinFunction kRows[] = {
    {"layer_particle_get_id", layerframe::GetIdByName<ELEMENT_PARTICLE>, 2},
    {"layer_particle_get_instance", F_GetInstance, 1},
    {"layer_particle_get_system", F_GetSystem, 1},
    {"layer_particle_x", F_Set<Real, &Particle::x>, 2},
    {"layer_particle_y", F_Set<Real, &Particle::y>, 2},
    {"layer_particle_xscale", F_Set<Real, &Particle::xscale>, 2},
    {"layer_particle_yscale", F_Set<Real, &Particle::yscale>, 2},
    {"layer_particle_angle", F_Set<Real, &Particle::angle>, 2},
    {"layer_particle_blend", F_Set<Colour, &Particle::blend>, 2},
    {"layer_particle_alpha", F_Set<Real, &Particle::alpha>, 2},
    {"layer_particle_get_x", F_Get<Real, &Particle::x, 0>, 1},
    {"layer_particle_get_y", F_Get<Real, &Particle::y, 0>, 1},
    {"layer_particle_get_xscale", F_Get<Real, &Particle::xscale, 1>, 1},
    {"layer_particle_get_yscale", F_Get<Real, &Particle::yscale, 1>, 1},
    {"layer_particle_get_angle", F_Get<Real, &Particle::angle, 0>, 1},
    {"layer_particle_get_blend", F_Get<Colour, &Particle::blend, 0>, 1},
    {"layer_particle_get_alpha", F_Get<Real, &Particle::alpha, 0>, 1},
};

} // namespace

const BuiltinFunction* LayerParticle_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
