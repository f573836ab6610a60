/*
 * Keeps a room's layers in a linked list ordered by space and depth, and each layer's elements in
 * a list of its own, with id maps beside both for look-up. An element gets its id, is linked and
 * mapped by InsertElement, and is then made live by Layer_InitElementRuntime. Removal runs in
 * reverse: teardown, unlinking, then ReleaseElement, which clears the maps, cache and queue before
 * the pool takes the memory back. An instance and its element point at each other through
 * element->instance and the instance's m_layerId and flags, so both sides have to change together.
 * Dynamic layers are made on demand for a depth and are merged or deleted as their instances move.
 * Events run in the middle of some removals, so layers and elements are looked up again or copied
 * out beforehand.
 */
#include "rooms/Layer_Manager.h"

#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "objects/Instance_Activation.h"
#include "objects/Instance_Create.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Particle.h"
#include "rooms/Layer_Pools.h"
#include "script/Event_Numbers.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

void Layer_DeleteElementDeferred(CRoom* room, CLayerElement* element, bool deleteEmptyDynamic, bool destroyInstance,
                                 bool takeOutOfPending);

// The flags an instance holds through its layer. LeaveLayer clears them as one group, so a flag
// set by Layer_SetInstanceSpace has to be listed here too.
constexpr uint32_t kInstanceLayerFlags = INSTANCE_ON_LAYER | INSTANCE_UI_ROOM_SPACE | INSTANCE_UI_GUI_SPACE;
// A single-instance dynamic layer follows its instance for depth changes below this.
constexpr float kLayerFollowDepth = 20;

// State shared by all rooms. The two vectors hold raw pointers, so whatever gives an element or
// layer back to its pool must first see that no entry is left here.
struct LayerSystem {
    bool started = false;
    int32_t lastLayerId = 0;
    int32_t dataFileMaxLayerId = 0;
    // Handed out before it is raised, so 0 is a valid element id and -1 can stand for none.
    int32_t nextElementId = 0;
    int32_t targetRoom = -1;
    std::vector<CLayer*> pendingLayers;
    // An element in this queue carries ELEMENT_PENDING_REMOVAL in its type;
    // Layer_QueueElementRemoval and Unqueue change the two together.
    std::vector<CLayerElement*> pendingRemovals;
    CInstance* scriptInstance = nullptr;
    uint32_t globalTileMask = TILEMAP_DEFAULT_MASK;
    bool forceDepth = false;
    float forcedDepth = 0;
};

LayerSystem g_layers;

// A null instance counts as not deactivated, which makes an unbound instance element sort with the
// active ones.
bool InDeactivatedList(const CInstance* instance)
{
    return instance && (instance->m_Instflags & INSTANCE_IN_DEACTIVATED_LIST);
}

// The comparison is exact, so an instance element whose type also carries the pending-removal bit
// gives null here until Unqueue restores its plain type.
CLayerInstanceElement* AsInstanceElement(CLayerElement* element)
{
    return element && element->type == ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(element) : nullptr;
}

// An element of the leading run of a room layer: an instance element whose instance is unbound or not in the
// deactivated list.
bool LeadsRoomLayer(CLayerElement* element)
{
    CLayerInstanceElement* e = AsInstanceElement(element);
    return e && !InDeactivatedList(e->instance);
}

// Needs a bound instance: an unbound element is not held deactivated, so an element answers to at
// most one of this and LeadsRoomLayer.
bool HeldDeactivated(CLayerElement* element)
{
    CLayerInstanceElement* e = AsInstanceElement(element);
    return e && InDeactivatedList(e->instance);
}

// Clearing the bit gives the element its plain type back, so that kind tests match it again. The
// bit also spares unmarked elements the linear search of the queue.
void Unqueue(CLayerElement* element)
{
    if (!(element->type & ELEMENT_PENDING_REMOVAL))
        return;
    element->type &= ~ELEMENT_PENDING_REMOVAL;
    auto& queue = g_layers.pendingRemovals;
    queue.erase(std::remove(queue.begin(), queue.end(), element), queue.end());
}

// Out of the maps and the pending queue, back to its pool; the caller has unlinked it.
void ReleaseElement(CRoom* room, CLayerElement* element)
{
    room->m_elementMap.Remove(element->id);
    // Raises the version so that holders of an earlier look-up result know to ask again.
    Layer_ElementMapChanged();
    // The cache is a bare pointer compared by id. Left in place, it could return pooled memory on
    // the next Layer_GetElement.
    if (room->m_pElementCache == element)
        room->m_pElementCache = nullptr;
    if (CLayerInstanceElement* e = AsInstanceElement(element)) {
        // The key is the instance id, and another element may hold it by now. The entry goes only
        // if it still names this element, so the newer one stays reachable.
        CLayerInstanceElement** mapped = room->m_instanceElementMap.Find(e->inst_id);
        if (mapped && *mapped == e)
            room->m_instanceElementMap.Remove(e->inst_id);
    }
    // Must come before the pool takes the element, or Layer_ApplyPendingRemovals would later work
    // on memory that has been given back.
    Unqueue(element);
    LayerElementPool_Give(element);
}

// Clears the instance's side alone; the caller deals with the element. An m_layerId of -1 makes a
// later Layer_AddInstance choose the layer by depth.
void LeaveLayer(CInstance* instance)
{
    instance->m_Instflags &= ~kInstanceLayerFlags;
    instance->m_layerId = -1;
}

// The binding of step 3 of Layer_AddInstanceToLayer, without the depth.
void Bind(CLayer* layer, CLayerInstanceElement* element, CInstance* instance)
{
    element->instance = instance;
    Layer_SetInstanceSpace(instance, layer);
    // Layer_TeardownElementRuntime skips elements without this mark, so without it the binding
    // would not be undone there.
    element->runtimeReady = 1;
}

// --- the layer list

void LinkLayerBefore(CRoom* room, CLayer* layer, CLayer* before)
{
    // A null "before" links the layer at the tail, and in an empty list it becomes both first and
    // last. The id map is left to the caller.
    layer->next = before;
    layer->prev = before ? before->prev : room->m_pLastLayer;
    if (layer->prev)
        layer->prev->next = layer;
    else
        room->m_pFirstLayer = layer;
    if (before)
        before->prev = layer;
    else
        room->m_pLastLayer = layer;
    ++room->m_layerCount;
}

// Leaves the id map alone, which lets Layer_SetDepth take a layer out and link it back while
// look-ups by id keep working. CRoomLayers::UnlinkLayer does both.
void UnlinkLayerFromList(CRoom* room, CLayer* layer)
{
    if (layer->prev)
        layer->prev->next = layer->next;
    else
        room->m_pFirstLayer = layer->next;
    if (layer->next)
        layer->next->prev = layer->prev;
    else
        room->m_pLastLayer = layer->prev;
    layer->next = layer->prev = nullptr;
    --room->m_layerCount;
}

// --- merging a dynamic layer into another of its depth

// Moves the layer's elements into the target (keeping the room-layer order), then frees the emptied layer.
void MergeLayer(CRoom* room, CLayer* layer, CLayer* target)
{
    // The elements are sorted into three groups before any is moved, because linking one into the
    // target rewrites the next pointer that this walk follows.
    std::vector<CLayerElement*> active, other, deactivated;
    for (CLayerElement* e = layer->firstElement; e; e = e->next) {
        if (HeldDeactivated(e))
            deactivated.push_back(e);
        else if (AsInstanceElement(e))
            active.push_back(e);
        else
            other.push_back(e);
    }
    // The list is emptied before Free, so that the layer's release finds none of the elements that
    // now belong to the target.
    layer->firstElement = layer->lastElement = nullptr;
    layer->elementCount = 0;

    // The three anchors are found before anything is placed. With target A1 T1 D1 (active, other,
    // deactivated) they are A1, T1 and D1, and merging A2 T2 D2 gives A2 A1 T2 T1 D2 D1. A null
    // anchor means the end of the list.
    CLayerElement* frontAnchor = target->firstElement;
    CLayerElement* otherAnchor = target->firstElement;
    while (otherAnchor && LeadsRoomLayer(otherAnchor))
        otherAnchor = otherAnchor->next;
    CLayerElement* deactivatedAnchor = otherAnchor;
    while (deactivatedAnchor && !HeldDeactivated(deactivatedAnchor))
        deactivatedAnchor = deactivatedAnchor->next;

    // Element ids and map entries stay as they are, since the room is the same. A bound instance
    // needs the target's id in m_layerId or its next look-up would miss; its space flags still fit
    // because Layer_SetDepth picks a target of the same space.
    auto place = [target](const std::vector<CLayerElement*>& elements, CLayerElement* before) {
        for (CLayerElement* e : elements) {
            target->LinkElementBefore(e, before);
            e->layer = target;
            if (CLayerInstanceElement* ie = AsInstanceElement(e); ie && ie->instance)
                ie->instance->m_layerId = target->id;
        }
    };
    place(active, frontAnchor);
    place(other, otherAnchor);
    place(deactivated, deactivatedAnchor);

    // The layer leaves the list and map before its memory is released. The caller's pointer is
    // dead afterwards, which is why Layer_SetDepth returns straight after the merge.
    room->UnlinkLayer(layer);
    layer->Free();
    LayerPool_Give(layer);
}

// --- run-time parts

void BuildTileGrid(CLayerTileGridElement* grid)
{
    // A grid without a source gets a count of 0 and no blocks.
    int32_t count = grid->source ? grid->source->count : 0;
    grid->tileCount = count;
    for (int32_t j = 0; j < count; ++j) {
        // A new block is appended whenever the index reaches a multiple of the block size, so
        // lastBlock has room for the entry written below. Entry TILEGRID_BLOCK_ENTRIES, for
        // example, opens the second block and lands in its slot 0.
        if (j % TILEGRID_BLOCK_ENTRIES == 0)
            TileGridBlockPool_Append(grid);
        const TileRecord& r = grid->source->records[j];
        TileGridEntry& entry = grid->lastBlock->entries[j % TILEGRID_BLOCK_ENTRIES];
        // The packed colour is split: the low 24 bits stay a colour and the top byte becomes a
        // fraction of 255. 0x40FF8000 gives 0xFF8000 and 64/255, about 0.25.
        entry = TileGridEntry{float(r.x), float(r.y), r.sprite, r.left, r.top, r.width, r.height, float(r.depth),
                              r.tileId, r.xscale, r.yscale, r.colour & 0xFFFFFF, float(r.colour >> 24) / 255.0f, 1};
        ++grid->lastBlock->used;
    }
}

void ReturnTileGridBlocks(CLayerTileGridElement* grid)
{
    for (TileGridBlock* block = grid->firstBlock; block;) {
        // Read before the block is given back, since the pool may reuse its link. The source
        // records are untouched, so BuildTileGrid can build the grid again.
        TileGridBlock* next = block->next;
        TileGridBlockPool_Give(block);
        block = next;
    }
    grid->firstBlock = grid->lastBlock = nullptr;
    grid->blockCount = 0;
}

} // namespace

bool Layer_NameEquals(const char* a, const char* b)
{
    // Written out by hand so that the result does not depend on the locale; bytes outside A to Z
    // have to match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b) {
        if (lower(*a) != lower(*b))
            return false;
    }
    // At least one text has ended here, so this is true only if both have: "Tiles" against
    // "Tiles2" compares the terminator with '2' and fails. Neither argument may be null.
    return *a == *b;
}

// --- the system

void Layer_InitSystem()
{
    // A repeated call skips the pools but still drops the script instance and resets the tile
    // mask. The id counters, both pending lists and the forced depth keep their values.
    if (!g_layers.started)
        LayerPools_Init();
    g_layers.started = true;
    Layer_ForgetScriptInstance();
    g_layers.globalTileMask = TILEMAP_DEFAULT_MASK;
}

bool Layer_SystemStarted()
{
    return g_layers.started;
}

int32_t Layer_NextLayerId()
{
    // With 3 as the last id and 10 as the data-file maximum this gives 11, then 12. The maximum is
    // read at each call, so ids noted late are respected too.
    g_layers.lastLayerId = std::max(g_layers.lastLayerId, g_layers.dataFileMaxLayerId) + 1;
    return g_layers.lastLayerId;
}

int32_t Layer_NextElementId()
{
    return g_layers.nextElementId++;
}

void Layer_NoteDataFileLayerId(int32_t id)
{
    g_layers.dataFileMaxLayerId = std::max(g_layers.dataFileMaxLayerId, id);
}

// --- CRoomLayers: layers

CRoomLayers::CRoomLayers() = default;

CRoomLayers::~CRoomLayers()
{
    FreeLayers();
}

// An unchecked downcast, valid because the object is the base part of a CRoom.
CRoom* CRoomLayers::AsRoom()
{
    return static_cast<CRoom*>(this);
}

// Layers outside room space come before all room layers, and each group runs from low depth to
// high, with a new layer behind those of equal depth. In UI 0, UI 5, room 0, room 100, a UI layer
// of depth 5 stops at room 0 and lands after UI 5, while a room layer of depth 50 passes the UI
// layers and stops at room 100.
void CRoomLayers::InsertLayer(CLayer* layer)
{
    bool nonRoom = layer->space != LAYER_SPACE_ROOM;
    CLayer* before = m_pFirstLayer;
    for (; before; before = before->next) {
        bool roomL = before->space == LAYER_SPACE_ROOM;
        if ((nonRoom || roomL) && (layer->depth < before->depth || (nonRoom && roomL)))
            break;
    }
    LinkLayerBefore(AsRoom(), layer, before);
    m_layerMap.Insert(layer->id, layer);
}

// Makes no depth comparison: the order of the calls becomes the list order. Callers must supply it
// correctly, because Layer_FindAtDepth and Layer_SetDepth stop their walks by depth.
void CRoomLayers::AppendLayer(CLayer* layer)
{
    LinkLayerBefore(AsRoom(), layer, nullptr);
    m_layerMap.Insert(layer->id, layer);
}

void CRoomLayers::UnlinkLayer(CLayer* layer)
{
    UnlinkLayerFromList(AsRoom(), layer);
    // The entry is removed only if it names this very layer, so another layer mapped under the
    // same id keeps its entry.
    CLayer** mapped = m_layerMap.Find(layer->id);
    if (mapped && *mapped == layer)
        m_layerMap.Remove(layer->id);
}

void CRoomLayers::DeleteLayer(int32_t layerId)
{
    CLayer** found = m_layerMap.Find(layerId);
    CLayer* layer = found ? *found : nullptr;
    if (!layer || layer->deleting)
        return;
    // Removing elements can run Destroy events, and one of them may ask to delete this same layer.
    // The mark makes that nested call return, so the layer is freed once.
    layer->deleting = 1;
    // The first element is fetched anew each round instead of following next, because an event may
    // have changed the list.
    while (CLayerElement* element = layer->firstElement) {
        RemoveElement(layer, element, true, true);
        if (layer->firstElement == element)
            break; // an element of no kind stays; the layer's own release takes it
    }
    UnlinkLayer(layer);
    layer->Free();
    LayerPool_Give(layer);
}

// --- CRoomLayers: elements

void CRoomLayers::InsertElement(CLayer* layer, CLayerElement* element, bool append)
{
    if (append) {
        layer->LinkElementBefore(element, nullptr);
    } else if (layer->space == LAYER_SPACE_ROOM) {
        // Instance elements go to the very front and others behind the leading run of active
        // instances. In A1 A2 T1 a new tile element lands between A2 and T1, a new instance before
        // A1. Elements of deactivated instances are passed with append instead.
        CLayerElement* before = layer->firstElement;
        if (element->type != ELEMENT_INSTANCE) {
            while (before && LeadsRoomLayer(before))
                before = before->next;
        }
        layer->LinkElementBefore(element, before);
    } else {
        // Outside room space the list runs from high order to low, and a new element goes behind
        // its equals: in 5, 3, 3, 1 a new 3 follows the second 3. "after" stays null when no order
        // is as high, which puts the element first.
        CLayerElement* after = nullptr;
        for (CLayerElement* e = layer->firstElement; e && e->order >= element->order; e = e->next)
            after = e;
        layer->LinkElementAfter(element, after);
    }
    element->layer = layer;
    m_elementMap.Insert(element->id, element);
    Layer_ElementMapChanged();
    if (CLayerInstanceElement* e = AsInstanceElement(element))
        m_instanceElementMap.Insert(e->inst_id, e);
}

void CRoomLayers::RemoveElement(CLayer* layer, CLayerElement* element, bool destroyInstance, bool takeOutOfPending)
{
    if (!layer || !element)
        return;
    // Has to precede the kind test below, since an element still marked as pending matches no kind
    // and would be refused.
    if (takeOutOfPending)
        Unqueue(element);
    // An element of unknown kind stays linked and mapped; DeleteLayer counts on this to end its
    // loop.
    if (!LayerElement_Kind(element)) {
        Runtime_Error("Trying to remove layer element of unknown type: %d\n", int32_t(element->type));
        return;
    }
    // Runs while the element is still linked and mapped, so the clean-up event of a sequence can
    // still find it.
    Layer_TeardownElementRuntime(AsRoom(), element);
    int32_t destroyId = -1;
    if (CLayerInstanceElement* e = AsInstanceElement(element)) {
        // Teardown has already cleared the pointer of a live element. This catches one that has an
        // instance but was not marked ready.
        if (e->instance)
            LeaveLayer(e->instance);
        // Copied out now because the element goes back to its pool before the instance is
        // destroyed; -1 means nothing to destroy.
        if (destroyInstance)
            destroyId = e->inst_id;
    }
    layer->UnlinkElement(element);
    ReleaseElement(AsRoom(), element);
    // The Destroy event runs once the element is gone, so that it finds the layer consistent.
    if (destroyId >= 0)
        Instance_Destroy(nullptr, nullptr, destroyId, true, false);
}

// Ties an element to an existing instance and drops any element that held it before, so that an
// instance does not stand on two layers. If the instance does not exist yet, the element stays
// unbound and not ready, and can be bound by a later call.
void CRoomLayers::BindInstanceElement(CLayer* layer, CLayerInstanceElement* element)
{
    CInstance* instance = Instance_FindById(element->inst_id);
    if (!instance)
        return;
    if (instance->m_layerId != -1) {
        CLayer* old = Layer_FindById(AsRoom(), instance->m_layerId);
        for (CLayerElement* e = old ? old->firstElement : nullptr; e; e = e->next) {
            CLayerInstanceElement* bound = AsInstanceElement(e);
            if (bound && bound != element && bound->instance == instance) {
                old->UnlinkElement(bound);
                ReleaseElement(AsRoom(), bound);
                break;
            }
        }
        // Releasing the old element may have removed the entry for this instance id, so it is
        // written again for the new one.
        m_instanceElementMap.Insert(element->inst_id, element);
    }
    Bind(layer, element, instance);
}

// --- CRoomLayers: id lists

void CRoomLayers::AddEffectLayer(int32_t layerId)
{
    // An id is listed once, however often it is added, so that a single RemoveEffectLayer takes it
    // out.
    if (std::find(m_effectLayerIds.begin(), m_effectLayerIds.end(), layerId) == m_effectLayerIds.end())
        m_effectLayerIds.push_back(layerId);
}

namespace {

// Fills the gap with the last id instead of shifting the rest, so order is not kept: taking 4 from
// 4, 7, 9 leaves 9, 7. One occurrence goes per call, and an absent id changes nothing.
void RemoveByMovingLast(std::vector<int32_t>& ids, int32_t id)
{
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end())
        return;
    *it = ids.back();
    ids.pop_back();
}

} // namespace

void CRoomLayers::RemoveEffectLayer(int32_t layerId)
{
    RemoveByMovingLast(m_effectLayerIds, layerId);
}

void CRoomLayers::ClearEffectLayers()
{
    m_effectLayerIds.clear();
}

void CRoomLayers::AddSequenceElementId(int32_t elementId)
{
    // Has no duplicate test, unlike AddEffectLayer; MakeSequenceLive and TakeSequenceDown pair
    // each addition with a removal.
    m_sequenceElementIds.push_back(elementId);
}

void CRoomLayers::RemoveSequenceElementId(int32_t elementId)
{
    RemoveByMovingLast(m_sequenceElementIds, elementId);
}

// --- layers

CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name, int32_t space)
{
    CLayer* layer = LayerPool_New();
    layer->id = Layer_NextLayerId();
    layer->depth = depth;
    layer->space = space;
    layer->name = name ? MemoryManager::StrDup(name) : nullptr;
    // Insertion comes last because it reads the id, depth and space set above. Without a room the
    // layer is returned unlinked, and the caller has to place it.
    if (room)
        room->InsertLayer(layer);
    return layer;
}

CLayer* Layer_CreateDynamic(CRoom* room, int32_t depth)
{
    CLayer* layer = Layer_Create(room, depth, nullptr, LAYER_SPACE_ROOM);
    // Marks the layer as one that may be merged by Layer_SetDepth and deleted once its last
    // element is removed.
    layer->dynamic = 1;
    return layer;
}

CLayer* Layer_FindById(CRoom* room, int32_t id)
{
    if (!room)
        return nullptr;
    CLayer** found = room->m_layerMap.Find(id);
    return found ? *found : nullptr;
}

CLayer* Layer_FindByName(CRoom* room, const char* name)
{
    if (!room || !name)
        return nullptr;
    for (CLayer* layer = room->m_pFirstLayer; layer; layer = layer->next) {
        if (layer->name && Layer_NameEquals(layer->name, name))
            return layer;
    }
    return nullptr;
}

CLayer* Layer_FindAtDepth(CRoom* room, int32_t depth, bool dynamicOnly)
{
    if (!room)
        return nullptr;
    for (CLayer* layer = room->m_pFirstLayer; layer && layer->depth <= depth; layer = layer->next) {
        if (layer->depth == depth && (!dynamicOnly || layer->dynamic))
            return layer;
    }
    return nullptr;
}

// Moves the layer by walking from its neighbours towards the new depth until a layer lies beyond
// it or belongs to another space. Going shallower it ends before its equals, going deeper behind
// them: in 0, 10, 20, 30 the layer at 30 set to 10 gives 0, moved, 10, 20, while 0 set to 20 gives
// 10, 20, moved, 30.
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge)
{
    if (!room || !layer || layer->depth == depth)
        return;
    bool canMerge = merge && layer->dynamic;
    bool shallower = depth < layer->depth;
    layer->depth = depth;
    CLayer* stop = nullptr;
    CLayer* target = nullptr;
    for (CLayer* l = shallower ? layer->prev : layer->next; l; l = shallower ? l->prev : l->next) {
        bool beyond = shallower ? l->depth < depth : l->depth > depth;
        // A change of space ends the walk like a depth beyond the new one, which keeps the layers
        // of one space together.
        if (beyond || l->space != layer->space) {
            stop = l;
            break;
        }
        // The first match met is kept, but the walk goes on, as the stop position is not known
        // yet.
        if (canMerge && !target && l->depth == depth && l->dynamic)
            target = l;
    }
    if (target) {
        MergeLayer(room, layer, target);
        return;
    }
    if (shallower) {
        // The layer already stands in its place, so the list is left alone; the new depth has been
        // stored by now.
        if (stop && stop->next == layer)
            return;
        if (!stop && room->m_pFirstLayer == layer)
            return;
        // Unlinked first, so that stop->next and m_pFirstLayer below are read from the list
        // without this layer.
        UnlinkLayerFromList(room, layer);
        LinkLayerBefore(room, layer, stop ? stop->next : room->m_pFirstLayer);
        return;
    }
    if (stop && stop->prev == layer)
        return;
    if (!stop && room->m_pLastLayer == layer)
        return;
    UnlinkLayerFromList(room, layer);
    // A null stop means nothing deeper of this space follows, and the layer goes to the tail.
    LinkLayerBefore(room, layer, stop);
}

void Layer_SetEffect(CLayer* layer, const RValue* value)
{
    if (layer)
        layer->SetEffect(value);
}

// --- elements

int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool makeRuntime)
{
    if (!room || !layer || !element)
        return -1;
    element->id = Layer_NextElementId();
    // The element has to be in the maps before its run-time part is made, because a sequence's
    // create event or the particle hook may look it up by id.
    room->InsertElement(layer, element, false);
    if (makeRuntime)
        Layer_InitElementRuntime(room, layer, element);
    return element->id;
}

int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool makeRuntime, bool dynamic)
{
    if (!room || !element)
        return -1;
    // On a -1 the element has been neither linked nor given an id, so it is still the caller's.
    CLayer* layer = Layer_FindAtDepth(room, depth, dynamic);
    if (!layer && !dynamic)
        return -1;
    if (!layer)
        layer = Layer_CreateDynamic(room, depth);
    return Layer_AddElement(room, layer, element, makeRuntime);
}

uint64_t g_layerElementMapVersion = 0;

CLayerElement* Layer_GetElement(CRoom* room, int32_t elementId, CLayer** layer)
{
    if (!room)
        return nullptr;
    // The id comparison is enough to trust the cached pointer, as ReleaseElement clears it when
    // the element goes. A miss leaves the cache as it was.
    CLayerElement* element = room->m_pElementCache;
    if (!element || element->id != elementId) {
        CLayerElement** found = room->m_elementMap.Find(elementId);
        element = found ? *found : nullptr;
        if (element)
            room->m_pElementCache = element;
    }
    // A miss writes null to *layer, whereas a null room returns earlier and leaves it unwritten.
    if (layer)
        *layer = element ? element->layer : nullptr;
    return element;
}

int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId)
{
    CLayerElement* element = Layer_GetInstanceElement(room, instanceId);
    // Taken from the element, not from the instance's m_layerId, so it also answers for an element
    // not yet bound.
    return element && element->layer ? element->layer->id : -1;
}

CLayerElement* Layer_GetInstanceElement(CRoom* room, int32_t instanceId)
{
    if (!room)
        return nullptr;
    CLayerInstanceElement** found = room->m_instanceElementMap.Find(instanceId);
    return found ? *found : nullptr;
}

void Layer_DeleteElement(CRoom* room, int32_t elementId, bool deleteEmptyDynamic, bool destroyInstance,
                         bool takeOutOfPending)
{
    CLayerElement* element = Layer_GetElement(room, elementId);
    if (element)
        Layer_DeleteElementDeferred(room, element, deleteEmptyDynamic, destroyInstance, takeOutOfPending);
}

namespace {

void Layer_DeleteElementDeferred(CRoom* room, CLayerElement* element, bool deleteEmptyDynamic, bool destroyInstance,
                                 bool takeOutOfPending)
{
    if (!room || !element || !element->layer)
        return;
    // Layer and id are saved because the element is gone after RemoveElement. The id then proves
    // that the layer still exists before its fields are read.
    CLayer* layer = element->layer;
    int32_t layerId = layer->id;
    room->RemoveElement(layer, element, destroyInstance, takeOutOfPending);
    // An instance's Destroy event may have deleted the layer meanwhile.
    if (deleteEmptyDynamic && Layer_FindById(room, layerId) == layer && layer->dynamic && layer->elementCount == 0)
        room->DeleteLayer(layerId);
}

LayerSequenceHooks g_sequenceHooks;

// False while the element cannot become live: no playing sequence could be made (warned when the sequences tried).
bool MakeSequenceLive(CRoom* room, CLayerSequenceElement* e)
{
    if (!g_sequenceHooks.createInstance)
        return false;
    const int32_t instance = g_sequenceHooks.createInstance(e->seq_id, e->head_position, e->image_speed);
    if (instance < 0) {
        Runtime_Warning("Couldn't create new sequence instance for layer element\n");
        return false;
    }
    // The list entry and the playing sequence's id are stored before the create event runs, so
    // that the event finds the element complete.
    room->AddSequenceElementId(e->id);
    e->seq_instance_id = instance;
    g_sequenceHooks.instanceEvent(instance, EVENT_CREATE);
    return true;
}

void TakeSequenceDown(CRoom* room, CLayerSequenceElement* e)
{
    room->RemoveSequenceElementId(e->id);
    const int32_t instance = e->seq_instance_id;
    // Cleared before the clean-up event: a teardown nested inside it finds -1 and stops, so the
    // playing sequence is destroyed once.
    e->seq_instance_id = -1;
    if (instance < 0 || !g_sequenceHooks.destroyInstance)
        return;
    // The event needs the playing sequence alive, so it precedes the destruction.
    g_sequenceHooks.instanceEvent(instance, EVENT_CLEAN_UP);
    g_sequenceHooks.destroyInstance(instance);
}

} // namespace

void Layer_SetSequenceHooks(const LayerSequenceHooks& hooks)
{
    // Replaces the whole set. instanceEvent is called without a test of its own, so it must be set
    // whenever createInstance or destroyInstance is.
    g_sequenceHooks = hooks;
}

const LayerSequenceHooks& Layer_SequenceHooks()
{
    return g_sequenceHooks;
}

void Layer_InitElementRuntime(CRoom* room, CLayer* layer, CLayerElement* element)
{
    // Makes a repeated call harmless, and keeps elements marked for removal, which match no kind,
    // from going live.
    if (!room || !layer || !element || element->runtimeReady || !LayerElement_Kind(element))
        return;
    switch (element->type) {
    case ELEMENT_INSTANCE: {
        auto* e = static_cast<CLayerInstanceElement*>(element);
        room->BindInstanceElement(layer, e);
        return; // ready only once bound
    }
    case ELEMENT_TILEGRID:
        BuildTileGrid(static_cast<CLayerTileGridElement*>(element));
        break;
    case ELEMENT_SEQUENCE:
        // On failure the element stays not ready, so a later call can try again.
        if (!MakeSequenceLive(room, static_cast<CLayerSequenceElement*>(element)))
            return;
        break;
    case ELEMENT_PARTICLE:
        // Ready before its system is made: the system's placement looks the element up.
        element->runtimeReady = 1;
        if (LayerParticle_Hooks().initRuntime)
            LayerParticle_Hooks().initRuntime(static_cast<CLayerParticleElement*>(element));
        return;
    default:
        break;
    }
    element->runtimeReady = 1;
}

void Layer_TeardownElementRuntime(CRoom* room, CLayerElement* element)
{
    if (!room || !element || !element->runtimeReady)
        return;
    // The pending bit is masked off here, so a queued element is taken down as well.
    switch (element->type & ~ELEMENT_PENDING_REMOVAL) {
    case ELEMENT_INSTANCE: {
        auto* e = static_cast<CLayerInstanceElement*>(element);
        // Looked up by id instead of through e->instance, so an instance that no longer exists is
        // skipped.
        if (CInstance* instance = Instance_FindById(e->inst_id))
            LeaveLayer(instance);
        e->instance = nullptr;
        break;
    }
    case ELEMENT_TILEGRID:
        ReturnTileGridBlocks(static_cast<CLayerTileGridElement*>(element));
        break;
    case ELEMENT_SEQUENCE:
        TakeSequenceDown(room, static_cast<CLayerSequenceElement*>(element));
        break;
    default:
        break;
    }
    element->runtimeReady = 0;
}

// --- deferred removal

void Layer_QueueElementRemoval(CLayerElement* element)
{
    // The bit serves as the duplicate test, so an element enters the queue once without a search.
    if (!element || (element->type & ELEMENT_PENDING_REMOVAL))
        return;
    element->type |= ELEMENT_PENDING_REMOVAL;
    g_layers.pendingRemovals.push_back(element);
}

void Layer_ApplyPendingRemovals()
{
    std::vector<CLayerElement*> queued;
    // The list is swapped out because removal can run clean-up events. Elements they queue go into
    // the emptied member and wait for the next call.
    queued.swap(g_layers.pendingRemovals);
    // All marks are cleared before the first removal: the calls below do not unqueue, and
    // RemoveElement refuses an element that still carries the bit.
    for (CLayerElement* element : queued)
        element->type &= ~ELEMENT_PENDING_REMOVAL;
    CRoom* room = Room_GetCurrent();
    for (CLayerElement* element : queued)
        Layer_DeleteElementDeferred(room, element, true, false, false);
}

int32_t Layer_PendingRemovalCount()
{
    return int32_t(g_layers.pendingRemovals.size());
}

// --- instances

void Layer_AddInstance(CRoom* room, CInstance* instance)
{
    if (!room || !instance || (instance->m_Instflags & INSTANCE_ON_LAYER))
        return;
    // The layer id can be set while the on-layer flag is not, which asks for that layer by name of
    // its id. If the room has no such layer, the depth decides.
    CLayer* layer = instance->m_layerId != -1 ? Layer_FindById(room, instance->m_layerId) : nullptr;
    if (!layer) {
        // The cast cuts towards zero, so 100.7 looks for depth 100 and -0.5 for depth 0.
        int32_t depth = int32_t(instance->i_depth);
        layer = Layer_FindAtDepth(room, depth, true);
        if (!layer)
            layer = Layer_CreateDynamic(room, depth);
    }
    Layer_AddInstanceToLayer(room, layer, instance, 0);
}

void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance, int32_t order)
{
    if (!room || !layer || !instance || (instance->m_Instflags & INSTANCE_ON_LAYER))
        return;
    CLayerInstanceElement** found = room->m_instanceElementMap.Find(instance->m_id);
    CLayerInstanceElement* element = found ? *found : nullptr;
    // An element without an instance is a place waiting for this instance and is reused below; one
    // already bound means a second addition.
    if (element && element->instance) {
        Runtime_Warning("Attempting to add instance %d multiple times to a layer\n", instance->m_id);
        return;
    }
    bool made = !element;
    if (made) {
        element = static_cast<CLayerInstanceElement*>(LayerElementPool_New(ELEMENT_INSTANCE));
        element->id = Layer_NextElementId();
        element->inst_id = instance->m_id;
        element->order = order;
    } else if (element->layer) {
        // The existing element's layer overrides the one asked for.
        layer = element->layer; // it keeps its place
    }
    Bind(layer, element, instance);
    // The layer's depth wins over the instance's own, including any fraction it had.
    instance->i_depth = float(layer->depth);
    if (made) {
        // A deactivated instance is appended, so that it does not break the leading run of active
        // ones.
        room->InsertElement(layer, element, InDeactivatedList(instance));
        return;
    }
    // A reused element may stand among the active ones, so for a deactivated instance it moves
    // last. Other spaces are left alone, as their lists follow the order value.
    if ((instance->m_Instflags & INSTANCE_DEACTIVATED) && layer->space == LAYER_SPACE_ROOM && element->layer) {
        layer->UnlinkElement(element);
        layer->LinkElementBefore(element, nullptr);
    }
}

void Layer_SetInstanceSpace(CInstance* instance, const CLayer* layer)
{
    // Taken before the flags change, since the collision space is compared again afterwards.
    const int32_t space = Collision_SpaceOf(instance);
    uint32_t& flags = instance->m_Instflags;
    flags |= INSTANCE_ON_LAYER;
    instance->m_layerId = layer->id;
    // A room layer clears both space flags, a GUI layer sets both, and any other space sets
    // INSTANCE_UI_ROOM_SPACE alone.
    flags = layer->space == LAYER_SPACE_ROOM ? flags & ~uint32_t(INSTANCE_UI_ROOM_SPACE)
                                             : flags | INSTANCE_UI_ROOM_SPACE;
    flags = layer->space == LAYER_SPACE_GUI ? flags | INSTANCE_UI_GUI_SPACE : flags & ~uint32_t(INSTANCE_UI_GUI_SPACE);
    // Another collision space: the entry leaves the tree of the old one.
    if (Collision_SpaceOf(instance) != space)
        instance->RemoveTreeEntry();
}

void Layer_RemoveInstance(CRoom* room, CInstance* instance)
{
    if (!room || !instance || !(instance->m_Instflags & INSTANCE_ON_LAYER))
        return;
    if (CLayer* layer = Layer_FindById(room, instance->m_layerId)) {
        Layer_RemoveInstanceFromLayer(room, layer, instance);
        return;
    }
    // The room no longer has the layer, so there is no list to update and the instance's side is
    // cleared by itself.
    LeaveLayer(instance);
}

void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (!room || !layer || !instance)
        return;
    CLayerInstanceElement** found = room->m_instanceElementMap.Find(instance->m_id);
    CLayerInstanceElement* element = found ? *found : nullptr;
    if (!element || !element->layer)
        return;
    if (element->layer != layer) {
        Runtime_Warning("Layer system integrity compromised, instance %d not on layer %d\n", instance->m_id,
                        layer->id);
        return;
    }
    layer->UnlinkElement(element);
    ReleaseElement(room, element);
    LeaveLayer(instance);
    // Comes last, because DeleteLayer gives the layer's memory back. Layers that are not dynamic
    // stay even when empty.
    if (layer->dynamic && layer->elementCount == 0)
        room->DeleteLayer(layer->id);
}

void Layer_OnInstanceDepthChange(CRoom* room, CInstance* instance)
{
    if (!room || !instance || !(instance->m_Instflags & INSTANCE_ON_LAYER))
        return;
    CLayer* layer = Layer_FindById(room, instance->m_layerId);
    int32_t depth = int32_t(instance->i_depth);
    // Compared as whole numbers: on a layer of depth 100 a change to 100.9 moves nothing.
    if (!layer || layer->depth == depth)
        return;
    // On a layer of depth 100, 110.5 differs by 10.5 and the layer itself goes to 110, whereas 120
    // differs by exactly 20 and the instance moves. Following saves making and deleting a layer
    // for each small step.
    if (std::fabs(instance->i_depth - float(layer->depth)) < kLayerFollowDepth && layer->dynamic &&
        layer->elementCount == 1) {
        CLayerInstanceElement* only = AsInstanceElement(layer->firstElement);
        // With merge on, the layer may dissolve into another dynamic one of the new depth;
        // MergeLayer then updates the instance's layer id.
        if (only && only->instance == instance)
            Layer_SetDepth(room, layer, depth, true);
        return;
    }
    // May delete the old layer if it was dynamic and is now empty, so "layer" must not be used
    // below.
    Layer_RemoveInstance(room, instance);
    instance->m_layerId = -1;
    CLayer* target = Layer_FindAtDepth(room, depth, true);
    if (!target)
        target = Layer_CreateDynamic(room, depth);
    // Writes the layer's whole depth back to the instance, so 130.7 becomes 130.
    Layer_AddInstanceToLayer(room, target, instance, 0);
}

void Layer_ReorderInstanceElement(CRoom* room, CInstance* instance)
{
    if (!room || !instance || !(instance->m_Instflags & INSTANCE_ON_LAYER))
        return;
    CLayer* layer = Layer_FindById(room, instance->m_layerId);
    if (!layer || layer->space != LAYER_SPACE_ROOM)
        return;
    CLayerInstanceElement** found = room->m_instanceElementMap.Find(instance->m_id);
    CLayerInstanceElement* element = found ? *found : nullptr;
    if (!element || !element->layer)
        return;
    CLayer* holder = element->layer;
    // Unlinked first, so that firstElement below names another element, or null if this was the
    // only one.
    holder->UnlinkElement(element);
    holder->LinkElementBefore(element, (instance->m_Instflags & INSTANCE_DEACTIVATED) ? nullptr : holder->firstElement);
}

// --- global state

int32_t PendingLayerList_Count()
{
    return int32_t(g_layers.pendingLayers.size());
}

void PendingLayerList_Add(CLayer* layer)
{
    // Keeps the bare pointer. Null must not be added, because PendingLayerList_FreeAll takes it as
    // the end of the list.
    g_layers.pendingLayers.push_back(layer);
}

// Hands out the newest layer first and drops it from the list, so the caller then has to free it
// or put it to use.
CLayer* PendingLayerList_TakeLast()
{
    if (g_layers.pendingLayers.empty())
        return nullptr;
    CLayer* layer = g_layers.pendingLayers.back();
    g_layers.pendingLayers.pop_back();
    return layer;
}

void PendingLayerList_FreeAll()
{
    while (CLayer* layer = PendingLayerList_TakeLast()) {
        layer->Free();
        LayerPool_Give(layer);
    }
}

CInstance* Layer_GetScriptInstance()
{
    return g_layers.scriptInstance;
}

CInstance* Layer_EnsureScriptInstance()
{
    // One instance is reused until Layer_ForgetScriptInstance drops the pointer; the next call
    // then makes a new one.
    if (!g_layers.scriptInstance)
        g_layers.scriptInstance = new CInstance(0, 0, 0, Object_InternalIndex(), false);
    return g_layers.scriptInstance;
}

void Layer_ForgetScriptInstance()
{
    g_layers.scriptInstance = nullptr;
}

uint32_t Layer_GetGlobalTileMask()
{
    return g_layers.globalTileMask;
}

void Layer_SetGlobalTileMask(uint32_t mask)
{
    g_layers.globalTileMask = mask;
}

void Layer_SetForcedDrawDepth(bool force, float depth)
{
    // Both values are stored even when force is false, so the depth has to be read together with
    // Layer_IsDrawDepthForced.
    g_layers.forceDepth = force;
    g_layers.forcedDepth = depth;
}

bool Layer_IsDrawDepthForced()
{
    return g_layers.forceDepth;
}

float Layer_GetForcedDrawDepth()
{
    return g_layers.forcedDepth;
}

void Layer_SetTargetRoomIndex(int32_t room)
{
    // Stored as given, with no test that such a room exists.
    g_layers.targetRoom = room;
}

int32_t Layer_GetTargetRoomIndex()
{
    return g_layers.targetRoom;
}
