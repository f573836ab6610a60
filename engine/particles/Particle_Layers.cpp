/*
 * Gives each particle system an element on a layer of the current room, which draws it, and keeps
 * that link through depth, layer and room changes. A new element ends up either added, with its id
 * in the system's elementId, or back in the pool. Depth changes share one pending list that a
 * later pass works off. ParticleSystem_RoomEnd needs the old room still current and
 * ParticleSystem_RoomStart the new one; savedLayerName is what passes between them.
 */
#include "particles/Particle_Layers.h"

#include "particles/Particle_Math.h"
#include "particles/Particle_Tables.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Layer_Pools.h"
#include "rooms/Room_Assets.h"

#include <algorithm>
#include <vector>

namespace {

CLayerParticleElement* ParticleSystem_NewElement(int32_t systemId);

constexpr size_t kPendingStartCapacity = 32;

struct LayerState {
    // Ids rather than pointers, so a system destroyed while its move waits is simply not found by
    // ParticleSystem_ApplyDepth.
    std::vector<int32_t> pendingDepth;
};

LayerState g_state;

// Added to the layer (its run-time part made) or given back to the pool; the element id, or -1.
int32_t AddOrGiveBack(CRoom* room, CLayer* layer, CLayerParticleElement* element)
{
    int32_t id = Layer_AddElement(room, layer, element, true);
    if (id == -1)
        LayerElementPool_Give(element);
    return id;
}

int32_t AddAtDepthOrGiveBack(CRoom* room, int32_t depth, CLayerParticleElement* element)
{
    int32_t id = Layer_AddElementAtDepth(room, depth, element, true, true);
    if (id == -1)
        LayerElementPool_Give(element);
    return id;
}

CLayer* ElementLayer(const CParticleSystem* system)
{
    CLayer* layer = nullptr;
    Layer_GetElement(Room_GetCurrent(), system->elementId, &layer);
    return layer;
}

// A persistent system leaves the room: its element goes, the name of a room-data layer is kept for the next room.
void LeaveRoom(CParticleSystem* system)
{
    // Looked up before the delete below, which sets elementId to -1 and so cuts the way to the
    // layer.
    CLayer* layer = ElementLayer(system);
    system->savedLayerName.clear();
    system->hasSavedLayerName = layer && layer->name && !layer->dynamic;
    if (system->hasSavedLayerName)
        system->savedLayerName = layer->name;
    ParticleSystem_DeleteElement(system);
}

// A system made for the room ends with it; its element on a layer from the room data stays there unbound.
void EndWithRoom(CParticleSystem* system)
{
    CLayer* layer = ElementLayer(system);
    if (layer && !layer->dynamic) {
        if (CLayerParticleElement* element = ParticleSystem_Element(system)) {
            element->ps_instance = -1;
            element->runtimeReady = 0; // bound anew when the room is entered again
        }
        // Cleared before the destroy call, so the system no longer names the element that has to
        // stay on its layer.
        system->elementId = -1;
    }
    ParticleSystem_Destroy(system->id);
}

// A system without element gets one at the room start: on the layer of its saved name, else at its depth.
void EnterRoom(CRoom* room, CParticleSystem* system)
{
    CLayerParticleElement* element = ParticleSystem_NewElement(system->id);
    if (system->hasSavedLayerName) {
        CLayer* layer = Layer_FindByName(room, system->savedLayerName.c_str());
        if (!layer)
            layer = Layer_Create(room, Particle_Trunc(system->depth), system->savedLayerName.c_str(),
                                 LAYER_SPACE_ROOM);
        // Added directly instead of through AddOrGiveBack: when this fails, elementId stays -1 and
        // the same element is tried once more at the system's depth, where a second failure
        // returns it to the pool.
        system->elementId = Layer_AddElement(room, layer, element, true);
    }
    if (system->elementId == -1)
        system->elementId = AddAtDepthOrGiveBack(room, Particle_Trunc(system->depth), element);
}

// A fresh element from the pool bound to the system id.
CLayerParticleElement* ParticleSystem_NewElement(int32_t systemId)
{
    auto* element = static_cast<CLayerParticleElement*>(LayerElementPool_NewParticle());
    element->ps_instance = systemId;
    return element;
}

} // namespace

CLayerParticleElement* ParticleSystem_Element(const CParticleSystem* system)
{
    CLayerElement* element = Layer_GetElement(Room_GetCurrent(), system->elementId);
    return element && element->type == ELEMENT_PARTICLE ? static_cast<CLayerParticleElement*>(element) : nullptr;
}

void ParticleSystem_DeleteElement(CParticleSystem* system)
{
    if (system->elementId != -1)
        Layer_DeleteElement(Room_GetCurrent(), system->elementId, true, false, true);
    system->elementId = -1;
}

void ParticleSystem_AddElementAtDepth(CParticleSystem* system, int32_t depth)
{
    // Overwrites elementId without a delete, so an older element has to be removed first, as
    // ParticleSystem_ApplyDepth does.
    system->elementId = AddAtDepthOrGiveBack(Room_GetCurrent(), depth, ParticleSystem_NewElement(system->id));
}

CLayerParticleElement* ParticleSystem_PlaceNewElement(int32_t layerId, bool* failed)
{
    *failed = false;
    CRoom* current = Room_GetCurrent();
    // Unbound for now, as the system's record does not exist yet; ParticleSystem_CreateRecord
    // receives the element afterwards.
    CLayerParticleElement* element = ParticleSystem_NewElement(-1);
    if (layerId == -1)
        return AddAtDepthOrGiveBack(current, 0, element) == -1 ? nullptr : element;
    CRoom* target = Layer_GetTargetRoom();
    CLayer* layer = Layer_FindById(target, layerId);
    // Checked before the rooms are compared, so an unknown layer fails the creation even when the
    // target room is not the current one.
    if (!layer) {
        LayerElementPool_Give(element);
        *failed = true;
        return nullptr;
    }
    if (target != current)
        return AddAtDepthOrGiveBack(current, 0, element) == -1 ? nullptr : element;
    *failed = AddOrGiveBack(current, layer, element) == -1;
    return *failed ? nullptr : element;
}

int32_t ParticleSystem_Create(int32_t layerId, bool persistent, int32_t explicitId)
{
    bool failed = false;
    CLayerParticleElement* element = ParticleSystem_PlaceNewElement(layerId, &failed);
    if (failed)
        return -1;
    int32_t id = ParticleSystem_CreateRecord(layerId, persistent, element, explicitId);
    // Without a record no system would refer to the element, so it is taken off its layer again.
    if (id == -1 && element)
        Layer_DeleteElement(Room_GetCurrent(), element->id, true, false, true);
    return id;
}

void ParticleSystem_SetLayer(int32_t id, int32_t layerId)
{
    CParticleSystem* system = ParticleSystem_Get(id);
    if (!system)
        return;
    // From here on the system has no element; without a target room it stays so until
    // ParticleSystem_RoomStart finds elementId at -1.
    ParticleSystem_DeleteElement(system);
    CRoom* target = Layer_GetTargetRoom();
    if (!target)
        return;
    CRoom* current = Room_GetCurrent();
    CLayerParticleElement* element = ParticleSystem_NewElement(id);
    CLayer* layer = target == current ? Layer_FindById(target, layerId) : nullptr;
    if (layer) {
        system->depth = float(layer->depth);
        system->elementId = AddOrGiveBack(current, layer, element);
        return;
    }
    system->elementId = AddAtDepthOrGiveBack(current, Particle_Trunc(system->depth), element);
}

void ParticleSystem_SetDepth(int32_t id, float depth)
{
    CParticleSystem* system = ParticleSystem_Get(id);
    if (!system)
        return;
    // Stored even when the id is already queued, and read only when the move runs: depths 10 and
    // then 20 set in one event give a single move, to 20.
    system->depth = depth;
    std::vector<int32_t>& pending = g_state.pendingDepth;
    if (std::find(pending.begin(), pending.end(), id) != pending.end())
        return;
    if (pending.capacity() == 0)
        pending.reserve(kPendingStartCapacity);
    pending.push_back(id);
}

namespace {

void ParticleSystem_ApplyDepth(int32_t id)
{
    CParticleSystem* system = ParticleSystem_Get(id);
    if (!system)
        return;
    ParticleSystem_DeleteElement(system);
    ParticleSystem_AddElementAtDepth(system, Particle_Trunc(system->depth));
}

} // namespace

void ParticleSystem_ApplyPendingDepths()
{
    std::vector<int32_t> pending;
    // Taken out first, so that a depth set while the moves run lands in the fresh list for the
    // next pass instead of in the vector being walked.
    pending.swap(g_state.pendingDepth);
    for (int32_t id : pending)
        ParticleSystem_ApplyDepth(id);
}

void ParticleSystem_DropPendingDepths()
{
    g_state.pendingDepth.clear();
}

int32_t ParticleSystem_PendingDepthCount()
{
    return int32_t(g_state.pendingDepth.size());
}

int32_t ParticleSystem_GetLayer(int32_t id)
{
    CParticleSystem* system = ParticleSystem_Get(id);
    CLayer* layer = system ? ElementLayer(system) : nullptr;
    return layer ? layer->id : -1;
}

void ParticleSystem_RoomEnd()
{
    for (int32_t i = 0; i < ParticleSystem_SlotCount();) {
        CParticleSystem* system = ParticleSystem_AtSlot(i);
        if (system && system->destroyAtRoomEnd) {
            // Read before EndWithRoom destroys the system. Ids above kParticleDirectIdLimit sit in
            // the sorted part, which closes the gap, so the same slot is looked at again; for
            // lower ids the walk moves on.
            const bool sorted = system->id > kParticleDirectIdLimit;
            EndWithRoom(system);
            if (sorted)
                continue; // the next system took its place
        } else if (system) {
            LeaveRoom(system);
        }
        ++i;
    }
}

void ParticleSystem_RoomStart()
{
    CRoom* room = Room_GetCurrent();
    for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) {
        CParticleSystem* system = ParticleSystem_AtSlot(i);
        if (system && system->elementId == -1 && room)
            EnterRoom(room, system);
    }
    // A second pass over every system, so a saved name serves one room start only, even where no
    // room was current and EnterRoom did not run.
    for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) {
        if (CParticleSystem* system = ParticleSystem_AtSlot(i)) {
            system->savedLayerName.clear();
            system->hasSavedLayerName = false;
        }
    }
}
