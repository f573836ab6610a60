// The layer part of a room: its layers in drawing order and the three maps that find layers, elements and the
// elements of instances, with the room's lists of sequence-element ids and effect-layer ids. CRoom is a
// CRoomLayers; the operations below are the room's own (CRoom::InsertElement and the rest), the free Layer_*
// functions of Layer_Manager.h act through them.
//
// Invariants:
//   - The layer list runs first to last: the non-room layers (space 2 or 4) in ascending depth, then the room layers
//     in ascending depth; among equal depths a layer inserted later stands after the earlier ones. Every layer of the
//     list is in the layer map under its id.
//   - A room layer's element list holds the elements of active instances first, then the other elements, then the
//     elements of instances held in the deactivated list; a non-room layer's is in descending `order`.
//   - Every element of a layer is in the element map under its id, an instance element also in the instance map
//     under its inst_id; the one-entry cache holds an element of the element map or null.
// Main thread only.
#pragma once

#include "core/Hash.h"
#include "rooms/CLayerElement.h"

#include <cstdint>
#include <vector>

class CLayer;
class CRoom;

class CRoomLayers {
public:
    CRoomLayers();
    // The layers freed (CRoom::FreeLayers).
    ~CRoomLayers();
    CRoomLayers(const CRoomLayers&) = delete;
    CRoomLayers& operator=(const CRoomLayers&) = delete;

    // --- layers
    // Into the list at its place (see the invariants) and into the layer map.
    void InsertLayer(CLayer* layer);
    // Last in the list (whatever its depth: copies keep their asset's order) and into the layer map.
    void AppendLayer(CLayer* layer);
    // Out of the list and the layer map; the layer itself is left as it is.
    void UnlinkLayer(CLayer* layer);
    // Deletes the layer with that id: its elements removed one by one (destroying their instances), then the layer
    // back to its pool. Nothing for an unknown id or a layer already being deleted.
    void DeleteLayer(int32_t layerId);

    // --- elements
    // Links the element into the layer (append: last; else by the insertion order of the invariants) and registers
    // it in the element map, an instance element also in the instance map.
    void InsertElement(CLayer* layer, CLayerElement* element, bool append);
    // Takes the element out of the maps (and, when asked, out of the pending removals), tears its run-time part
    // down, releases what its kind holds (an instance element's instance loses the layer; with destroyInstance the
    // instance is destroyed with its Destroy event), unlinks it and gives it back to its pool. A type word of no kind
    // raises "Trying to remove layer element of unknown type: %d\n" and leaves the element where it is.
    void RemoveElement(CLayer* layer, CLayerElement* element, bool destroyInstance, bool takeOutOfPending);
    // Binds a kind-2 element to the instance named by its inst_id (nothing when none exists): an element bound to
    // that instance on the instance's layer goes back to its pool first, and the instance takes the element's layer
    // without changing its depth.
    void BindInstanceElement(CLayer* layer, CLayerInstanceElement* element);

    // --- the room's id lists
    void AddEffectLayer(int32_t layerId);    // once per id
    void RemoveEffectLayer(int32_t layerId); // the first equal id, the last id moved into its place
    void ClearEffectLayers();
    void AddSequenceElementId(int32_t elementId); // duplicates allowed
    void RemoveSequenceElementId(int32_t elementId);

    // --- building (Layer_Build.cpp)
    // Replaces this room's layers with copies of the asset room's.
    void CopyLayersFrom(const CRoom* asset);
    // Moves every layer of PendingLayerList into the room, the most recently added first.
    void AttachPendingLayers();
    // Room start: the elements' run-time parts, loose instances put on layers, unbound instance elements deleted,
    // the elements of deactivated instances moved last.
    void PrepareLayers();
    // Room end of a persistent room: the non-room layers go to PendingLayerList with their elements.
    void DetachUILayers();
    // Room end: the run-time parts of the room layers' elements torn down; LayerScriptInstance forgotten.
    void TeardownLayers();
    // Room layers emptied and given back, non-room layers to PendingLayerList; the maps emptied.
    void FreeLayers();

    CRoom* AsRoom();

    CLayer* m_pFirstLayer = nullptr;
    CLayer* m_pLastLayer = nullptr;
    int32_t m_layerCount = 0;
    CHashMap<int32_t, CLayer*> m_layerMap{8};
    CHashMap<int32_t, CLayerElement*> m_elementMap{8};
    CLayerElement* m_pElementCache = nullptr;
    CHashMap<int32_t, CLayerInstanceElement*> m_instanceElementMap{8};
    std::vector<int32_t> m_sequenceElementIds;
    std::vector<int32_t> m_effectLayerIds;
};
