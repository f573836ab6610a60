// The layer system: layers and elements of rooms, their ids, the instances on them, depth changes and deletion
// (immediate and deferred), and the small global state of the system.
//
// Ids: layers read from the data file keep their ids and raise the data-file maximum; every other new layer takes
// max(last assigned, data-file maximum) + 1. Element ids come from one counter for all rooms and kinds (copies made
// at room start keep the id they copy). Neither counter is ever reset.
//
// Deferred removal: in the current room the element built-ins only mark an element (bit 0x10000) and queue it in
// PendingElementRemovals; the deferred changes after each event pass remove the queued elements
// (Layer_ApplyPendingRemovals). A marked element keeps its place and map entries meanwhile but matches no kind.
//
// LayerScriptInstance: one instance of the internal object, id 0 at (0, 0), made when a layer gets a begin or end
// script and used as self and other of layer scripts; it is rooted through the collector's extra roots while it
// exists (Room_GCRoots.h) and forgotten - never deleted - at room end.
//
// A null room, layer, element or instance argument makes a look-up give null, an addition -1 and anything else do
// nothing. Main thread only.
#pragma once

#include "rooms/CLayer.h"
#include "rooms/CLayerElement.h"

#include <cstdint>

class CInstance;
class CRoom;

// --- the system
// Fills the pools (once) and sets the global tile mask to 0x7FFFFFFF; forgets LayerScriptInstance.
void Layer_InitSystem();
bool Layer_SystemStarted();

// --- ids
int32_t Layer_NextLayerId();     // takes it
int32_t Layer_NextElementId();   // takes it
// A layer read from the data file (or the sequences' "Sequence" layer, or a loaded saved game) raises the data-file
// maximum, so that no new layer takes its id.
void Layer_NoteDataFileLayerId(int32_t id);

// --- layers
// A new layer with a new id, the depth, space and an owned copy of the name; in the room when one is given.
CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name, int32_t space);
// No name, space 1, dynamic.
CLayer* Layer_CreateDynamic(CRoom* room, int32_t depth);
CLayer* Layer_FindById(CRoom* room, int32_t id);
// Names of layers and elements compared with ASCII letters without regard to case.
bool Layer_NameEquals(const char* a, const char* b);
// The first layer whose name equals the text, ASCII letters without regard to case; unnamed layers never match.
CLayer* Layer_FindByName(CRoom* room, const char* name);
// The first layer of that depth (dynamic when asked); the walk stops at the first layer deeper than it.
CLayer* Layer_FindAtDepth(CRoom* room, int32_t depth, bool dynamicOnly);
// A new depth and the place that goes with it; with merge, a dynamic layer may join a dynamic layer of that depth
// and go back to its pool.
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);
// Layer_SetEffect: the effect value stored in the layer.
void Layer_SetEffect(CLayer* layer, const RValue* value);

// --- elements
// The next element id, inserted (append off), its run-time part made when asked; the id, or -1.
int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool makeRuntime);
// On the layer of that depth (dynamic when asked; with dynamic a missing one is made); -1 when none.
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool makeRuntime, bool dynamic);
// Through the one-entry cache, then the element map (a hit refreshes the cache); its layer in *layer when asked.
CLayerElement* Layer_GetElement(CRoom* room, int32_t elementId, CLayer** layer = nullptr);
// Moves whenever an element enters or leaves any room's element map and whenever the current room changes: what
// Layer_GetElement found in the current room still holds while it stands. Read inline: every UI placement asks it.
extern uint64_t g_layerElementMapVersion;
inline uint64_t Layer_ElementMapVersion()
{
    return g_layerElementMapVersion;
}
inline void Layer_ElementMapChanged()
{
    ++g_layerElementMapVersion;
}
// The id of the layer of the instance's element; -1 when none.
int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId);
// The element the instance map names for the instance id; null when none.
CLayerElement* Layer_GetInstanceElement(CRoom* room, int32_t instanceId);
// Removes the element (CRoom::RemoveElement); with deleteEmptyDynamic a dynamic layer left empty is deleted.
void Layer_DeleteElement(CRoom* room, int32_t elementId, bool deleteEmptyDynamic, bool destroyInstance,
                         bool takeOutOfPending);
// The element's run-time part: kind 2 bound to its instance, kind 3 built into blocks, kind 6 given the particle
// system of its asset (Layer_Particle.h), kind 8 a playing sequence of its sequence (in the room's list of sequence
// elements; its "event_create" runs). Taking a sequence element down runs "event_clean_up" and destroys its playing
// sequence; the element keeps no id of it.
void Layer_InitElementRuntime(CRoom* room, CLayer* layer, CLayerElement* element);
void Layer_TeardownElementRuntime(CRoom* room, CLayerElement* element);

// What sequence elements ask of the sequences above the rooms, installed by them at start-up. Unset: no sequence
// element becomes live, and a room record's sequence list places nothing.
struct LayerSequenceHooks {
    // A new playing sequence of the sequence index at the head, with the speed scale when the sequence exists: its
    // id, or -1 when none could be made.
    int32_t (*createInstance)(int32_t sequence, float head, float speedScale) = nullptr;
    // The playing sequence's event member (event type 0 create, 1 destroy, 12 clean up).
    void (*instanceEvent)(int32_t instance, int32_t type) = nullptr;
    void (*destroyInstance)(int32_t instance) = nullptr;
    // A room record's sequence list: the sequences that exist on a new layer "Sequence".
    void (*addRoomSequences)(CRoom* room, const int32_t* indices, int32_t count) = nullptr;
    // The element's playing sequence drawn on its layer.
    void (*drawElement)(CLayer* layer, CLayerSequenceElement* element) = nullptr;
};
void Layer_SetSequenceHooks(const LayerSequenceHooks& hooks);
const LayerSequenceHooks& Layer_SequenceHooks();

// --- deferred removal
// Marks the element and queues it (once).
void Layer_QueueElementRemoval(CLayerElement* element);
// The deferred changes' step: each queued element unmarked and removed from the current room
// (Layer_DeleteElementDeferred with empty dynamic layers deleted, instances kept), then the queue emptied.
void Layer_ApplyPendingRemovals();
int32_t Layer_PendingRemovalCount();

// --- instances
// An instance on no layer goes onto its own layer (its layer id), else onto the dynamic layer of its depth.
void Layer_AddInstance(CRoom* room, CInstance* instance);
// Binds the instance to the layer: its element found in the instance map, else a new one with the order.
void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance, int32_t order);
// The instance belongs to the layer: its layer id, the on-layer flag and the flags of its collision space (a change
// of space takes its entry out of the collision tree it was in).
void Layer_SetInstanceSpace(CInstance* instance, const CLayer* layer);
void Layer_RemoveInstance(CRoom* room, CInstance* instance);
void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance);
// After a depth change: a single-instance dynamic layer follows a change below 20, else the instance moves to the
// dynamic layer of its new depth.
void Layer_OnInstanceDepthChange(CRoom* room, CInstance* instance);
// After an activation change: the instance's element moves last (deactivated) or first (active) in its room layer.
void Layer_ReorderInstanceElement(CRoom* room, CInstance* instance);

// --- global state
// The layers taken out of ended rooms, in order of removal.
int32_t PendingLayerList_Count();
void PendingLayerList_Add(CLayer* layer);
CLayer* PendingLayerList_TakeLast();
// The end of a game: every pending layer freed and given back.
void PendingLayerList_FreeAll();
// LayerScriptInstance: made on demand (null when the internal object is missing).
CInstance* Layer_GetScriptInstance();
CInstance* Layer_EnsureScriptInstance();
void Layer_ForgetScriptInstance();
// The global tilemap mask.
uint32_t Layer_GetGlobalTileMask();
void Layer_SetGlobalTileMask(uint32_t mask);
// The forced draw depth (layer_force_draw_depth).
void Layer_SetForcedDrawDepth(bool force, float depth);
bool Layer_IsDrawDepthForced();
float Layer_GetForcedDrawDepth();
// The target room index of the layer built-ins (-1: the current room).
void Layer_SetTargetRoomIndex(int32_t room);
int32_t Layer_GetTargetRoomIndex();
