// Particle systems on layers and across rooms, and their elements: placement on a layer of the target room or at
// depth 0 of the current one, part_system_depth deferred and queued once, the room end and start of persistent and
// room systems, and the layer_particle_* built-ins' answers.
#include "ParticleFixture.h"

#include "rooms/Layer_Particle.h"
#include "rooms/Layer_Pools.h"
#include "rooms/Room_Assets.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

namespace {

using ParticleLayers = ParticleTest;

// Looks the system's element up in the current room, whatever room the layer functions target at
// the time. The system must exist; the answer stays null when the lookup finds no layer.
const CLayer* LayerOf(int32_t system)
{
    CLayer* layer = nullptr;
    Layer_GetElement(Room_GetCurrent(), ParticleSystem_Get(system)->elementId, &layer);
    return layer;
}

TEST_F(ParticleLayers, ASystemGoesOnItsLayerOrAtDepthZeroOfTheCurrentRoom)
{
    const CLayer* effects = RoomLayer("Effects", 30);
    // The last argument of -1 asks for an automatic id. A layer id of -1, as used further down,
    // means no layer and leads to depth 0, while an id that names no layer is refused with -1.
    const int32_t onLayer = ParticleSystem_Create(effects->id, false, -1);
    EXPECT_EQ(LayerOf(onLayer), effects);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(onLayer)->depth, 30);
    EXPECT_EQ(ParticleSystem_GetLayer(onLayer), effects->id);
    EXPECT_EQ(LayerOf(ParticleSystem_Create(-1, true, -1))->depth, 0);
    EXPECT_EQ(ParticleSystem_Create(effects->id + 100, false, -1), -1) << "no such layer";

    // Layer functions that target another room: the element comes to depth 0 of the current room.
    auto* other = new CRoom("rm_other");
    other->m_persistent = true;
    const int32_t far = Layer_Create(other, 70, "Far", LAYER_SPACE_ROOM)->id;
    Room_SetRunning(5, other);
    // From here on layer ids are looked up in room 5, which is why the id in far is valid for the
    // next two calls. The target is set back to -1 straight after them, before the placement is
    // checked.
    Layer_SetTargetRoomIndex(5);
    const int32_t there = ParticleSystem_Create(far, false, -1);
    ParticleSystem_SetLayer(onLayer, far);
    Layer_SetTargetRoomIndex(-1);
    EXPECT_EQ(LayerOf(there)->depth, 0);
    EXPECT_EQ(LayerOf(onLayer)->depth, 30) << "moved to its own depth in the current room";
    // The layer whose id was passed stays empty: neither the new system nor the moved one put an
    // element into the other room.
    EXPECT_EQ(other->m_pFirstLayer->elementCount, 0);
    Room_FreeRunning(5);
}

TEST_F(ParticleLayers, TwoDepthChangesInOneEventMoveTheSystemOnceToTheLastDepth)
{
    const int32_t system = ParticleSystem_Create(-1, true, -1);
    const int32_t element = ParticleSystem_Get(system)->elementId;
    ParticleSystem_SetDepth(system, 40);
    // The second request replaces the waiting one instead of joining the queue behind it. The
    // fraction is cut towards zero, so -20.7 gives a layer at -20 and not at -21.
    ParticleSystem_SetDepth(system, -20.7f);
    EXPECT_EQ(ParticleSystem_PendingDepthCount(), 1);
    EXPECT_EQ(LayerOf(system)->depth, 0) << "not before the event pass ends";
    ParticleSystem_ApplyPendingDepths();
    EXPECT_EQ(LayerOf(system)->depth, -20) << "truncated";
    // The move makes a new element, so an element id read before the depths are applied no longer
    // belongs to the system.
    EXPECT_NE(ParticleSystem_Get(system)->elementId, element);
    EXPECT_EQ(ParticleSystem_PendingDepthCount(), 0);
    EXPECT_EQ(Layer_FindAtDepth(&m_room, 0, false), nullptr) << "the emptied run-time layer went";
}

TEST_F(ParticleLayers, PersistentSystemsComeBackOnTheirLayerByNameElseAtTheirDepth)
{
    const int32_t named = ParticleSystem_Create(RoomLayer("Sparks", 30)->id, true, -1);
    const int32_t plain = ParticleSystem_Create(-1, true, -1);
    ParticleSystem_SetDepth(plain, 12);
    // Applied before the room ends, so that the system already stands at 12 when it is detached.
    ParticleSystem_ApplyPendingDepths();
    const int32_t missing = ParticleSystem_Create(RoomLayer("Smoke", 45)->id, true, -1);

    // Persistent systems survive the room end but lose their element, since the layers that hold
    // the elements are about to be freed.
    ParticleSystem_RoomEnd();
    EXPECT_EQ(ParticleSystem_Get(named)->elementId, -1);
    m_room.FreeLayers();
    // The new layer differs from the old one in depth (80, not 30) and in letter case, so only a
    // match by name can lead the system to it. It has to exist before ParticleSystem_RoomStart
    // looks for it.
    const CLayer* sparks = RoomLayer("SPARKS", 80);
    ParticleSystem_RoomStart();

    EXPECT_EQ(LayerOf(named), sparks) << "the layer of the same name (any case)";
    EXPECT_EQ(LayerOf(plain)->depth, 12);
    EXPECT_TRUE(LayerOf(plain)->dynamic) << "a run-time layer at its depth";
    // No layer is called Smoke any more, so the system brings back both the name and the depth it
    // remembered.
    const CLayer* smoke = LayerOf(missing);
    ASSERT_NE(smoke, nullptr);
    EXPECT_STREQ(smoke->name, "Smoke") << "made for the name";
    EXPECT_EQ(smoke->depth, 45);
}

TEST_F(ParticleLayers, ARoomSystemEndsWithTheRoomAndLeavesItsDataLayerElementUnbound)
{
    CLayer* layer = RoomLayer("Assets", 10);
    // The element is built by hand and put on the layer first, the way room data supplies it.
    // ParticleSystem_CreateRecord then binds the system to this element and writes the system's id
    // into ps_instance.
    auto* element = static_cast<CLayerParticleElement*>(LayerElementPool_NewParticle());
    element->ps = 0;
    Layer_AddElement(&m_room, layer, element, false);
    const int32_t system = ParticleSystem_CreateRecord(layer->id, false, element, -1);
    ASSERT_EQ(element->ps_instance, system);
    // The counterpart: a system whose element lies on a layer made at run time. At the room end
    // that element and its layer disappear, while the element on the data layer is only unbound.
    const int32_t onRunTimeLayer = ParticleSystem_Create(-1, false, -1);

    ParticleSystem_RoomEnd();
    EXPECT_FALSE(ParticleSystem_Exists(system));
    EXPECT_FALSE(ParticleSystem_Exists(onRunTimeLayer));
    EXPECT_EQ(Layer_GetElement(&m_room, element->id), element) << "stays in the room";
    EXPECT_EQ(element->ps_instance, -1);
    EXPECT_EQ(layer->elementCount, 1);
    EXPECT_EQ(Layer_FindAtDepth(&m_room, 0, true), nullptr) << "the run-time element went with its layer";
}

TEST_F(ParticleLayers, ElementBuiltinsReadAndSetTheElementAndAnswerForAMissingOne)
{
    int32_t emitter = 0;
    const int32_t system = SystemWithEmitter(&emitter);
    const int32_t element = ParticleSystem_Get(system)->elementId;
    EXPECT_EQ(Call("layer_particle_get_blend", Number(element)), 16777215);
    EXPECT_EQ(Call("layer_particle_get_alpha", Number(element)), 1);
    // The setter answers -1 whatever it stored; the getter on the next line shows that 25 arrived.
    EXPECT_EQ(Call("layer_particle_x", Number(element), Number(25)), -1);
    EXPECT_EQ(Call("layer_particle_get_x", Number(element)), 25);
    Call("layer_particle_get_instance", Number(element));
    EXPECT_EQ(LastResult().Kind(), VALUE_REF);
    // The upper 32 bits hold the kind of reference and the lower 32 the system id, so the id alone
    // can be read from v32.
    EXPECT_EQ(LastResult().v64, (int64_t(0x4000004) << 32) | system);

    // The answers for an unknown element are fixed per property and are not the defaults of a
    // fresh element: alpha answers 0, xscale 1, and the two references hold -1.
    const double missing = element + 50;
    EXPECT_EQ(Call("layer_particle_get_alpha", Number(missing)), 0) << "although a fresh element's alpha is 1";
    EXPECT_EQ(Call("layer_particle_get_xscale", Number(missing)), 1);
    for (const char* name : {"layer_particle_get_instance", "layer_particle_get_system"}) {
        Call(name, Number(missing));
        EXPECT_EQ(LastResult().Kind(), VALUE_REF) << name;
        EXPECT_EQ(LastResult().v32, -1) << name;
    }
    Call("layer_particle_get_system", Number(element));
    EXPECT_EQ(LastResult().v32, -1) << "a system made from no asset";
    // The value to set is left out, and the argument count is checked even though the element
    // exists.
    Call("layer_particle_x", Number(element));
    EXPECT_EQ(error, "layer_particle_x() - wrong number of arguments");
}

} // namespace
