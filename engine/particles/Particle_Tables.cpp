/*
 * Holds the records of the particle subsystem in one shared set of tables, g_tables, and hands
 * them out by integer id: running systems with their emitters, particle types, and the emitter and
 * system assets. A lookup with an unknown id gives null, and the setters then do nothing. A system
 * id up to kParticleDirectIdLimit is an index into a plain vector, while a larger one is found by
 * binary search in a sorted array. An emptied vector slot stays as null so that the other ids keep
 * their meaning, and most creation calls reuse the first such slot. Destroying a system goes from
 * its particles and emitters to its layer element and its table entry, and the record itself is
 * deleted last.
 */
#include "particles/Particle_Tables.h"

#include "core/MemoryManager.h"
#include "particles/Particle_Effects.h"
#include "particles/Particle_Layers.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"

#include <algorithm>
#include <cstring>

namespace {

// Declared ahead because ParticleSystem_Reset calls it before its definition further down.
void ParticleSystem_FreeEmitters(int32_t id);

// The first insertion allocates this many entries; the array then doubles, so the third entry
// makes it 4 and the fifth makes it 8.
constexpr int32_t kSortedStartCapacity = 2;

// The sorted part: ids above the direct limit, ascending, in an array whose capacity follows its own rule.
struct SortedPart {
    // Owns the array but not the records in it; those are deleted by ParticleSystem_Destroy.
    CParticleSystem** items = nullptr;
    int32_t count = 0;
    // Already holds the start value while no array is allocated, so items, not capacity, tells
    // whether there is memory.
    int32_t capacity = kSortedStartCapacity;
    // The record found last, kept so that repeated lookups of one id skip the search. It points to
    // a record, not into the array, so a Resize leaves it valid, but Remove has to clear it.
    CParticleSystem* lastHit = nullptr;

    // newCapacity must not be below count, since entries past the new end would be lost. Pointers
    // into the old array are stale afterwards.
    void Resize(int32_t newCapacity)
    {
        items = static_cast<CParticleSystem**>(
            MemoryManager::ReAlloc(items, sizeof(CParticleSystem*) * uint64_t(newCapacity), __FILE__, __LINE__, false));
        capacity = newCapacity;
    }

    // The position of the first entry whose id is not smaller.
    int32_t LowerBound(int32_t id) const
    {
        return int32_t(std::lower_bound(items, items + count, id,
                                        [](const CParticleSystem* s, int32_t v) { return s->id < v; }) -
                       items);
    }

    // A miss leaves lastHit as it was, so a failed lookup does not cost the next good one its
    // shortcut.
    CParticleSystem* Find(int32_t id)
    {
        if (lastHit && lastHit->id == id)
            return lastHit;
        int32_t at = LowerBound(id);
        if (at == count || items[at]->id != id)
            return nullptr;
        lastHit = items[at];
        return lastHit;
    }

    // The record's id must be set before the call, because it decides the position, and must not
    // be stored yet, because duplicates are not checked here.
    void Insert(CParticleSystem* system)
    {
        // Room has to be there before the position is used: the move below writes one entry past
        // the old end.
        if (!items || count == capacity)
            Resize(items ? capacity * 2 : capacity);
        int32_t at = LowerBound(system->id);
        std::memmove(items + at + 1, items + at, sizeof(CParticleSystem*) * size_t(count - at));
        items[at] = system;
        ++count;
    }

    // Compares the pointer as well as the id, so a record that was never stored changes nothing.
    void Remove(CParticleSystem* system)
    {
        int32_t at = LowerBound(system->id);
        if (at == count || items[at] != system)
            return;
        std::memmove(items + at, items + at + 1, sizeof(CParticleSystem*) * size_t(count - at - 1));
        --count;
        if (lastHit == system)
            lastHit = nullptr;
        // Shrinks at a quarter full but only by half, so the array is at most half full afterwards
        // and an insertion right after does not grow it again. With capacity 8, dropping to 2
        // entries gives 4, and dropping to 1 gives 2. An empty array keeps its memory until Reset.
        if (count >= 1 && count <= capacity / 4)
            Resize(capacity / 2);
    }

    // Frees only the array, so the records must have been destroyed before.
    void Reset()
    {
        MemoryManager::Free(items);
        items = nullptr;
        count = 0;
        capacity = kSortedStartCapacity;
        lastHit = nullptr;
    }
};

// In the vectors a record's index is its id, and null marks an unused id. Entries are therefore
// never erased from the middle, which would renumber those behind.
struct Tables {
    std::vector<CParticleType*> types;
    std::vector<CParticleSystem*> direct;
    SortedPart sorted;
    std::vector<CParticleEmitter*> emitterAssets;
    std::vector<CParticleSystemAsset*> systemAssets;
    // Counts existing emitters of running systems only; emitter assets do not change it. It goes
    // down when an emitter is destroyed or when its system's emitters are freed, whichever comes
    // first.
    int32_t emitterCounter = 0;
};

Tables g_tables;

// Leaves the emitter itself in place with no particles. The null pointer and zero counts make a
// second call harmless.
void FreeParticles(CParticleEmitter* emitter)
{
    MemoryManager::Free(emitter->particles);
    emitter->particles = nullptr;
    emitter->capacity = emitter->count = 0;
}

// The lowest free index wins: a table of A, null, B gives 1, and a full table of two grows and
// gives 2. The id of a destroyed record can thus come back for a new one, so a kept id may later
// name a different record.
template <typename Record>
int32_t TakeFirstEmpty(std::vector<Record*>& table, Record* record)
{
    auto empty = std::find(table.begin(), table.end(), nullptr);
    if (empty != table.end()) {
        *empty = record;
        return int32_t(empty - table.begin());
    }
    table.push_back(record);
    return int32_t(table.size()) - 1;
}

// Null stands both for an index outside the table, negative ones included, and for an empty slot.
template <typename Record>
Record* At(const std::vector<Record*>& table, int32_t index)
{
    return index >= 0 && index < int32_t(table.size()) ? table[size_t(index)] : nullptr;
}

// The direct slot of an explicit id, the table grown to hold it; false when the slot is in use.
bool TakeDirectSlot(int32_t id, CParticleSystem* system)
{
    // The new slots in between stay empty and are later filled by automatic ids. A table of 3
    // asked for id 10 grows to 11, and slots 3 to 9 are free.
    if (id >= int32_t(g_tables.direct.size()))
        g_tables.direct.resize(size_t(id) + 1, nullptr);
    if (g_tables.direct[size_t(id)])
        return false;
    g_tables.direct[size_t(id)] = system;
    return true;
}

// Must run while the record is alive, as its id selects the table. The slot is emptied only if it
// holds this very record, and the direct table does not shrink.
void RemoveFromTable(CParticleSystem* system)
{
    if (system->id <= kParticleDirectIdLimit) {
        if (system->id < int32_t(g_tables.direct.size()) && g_tables.direct[size_t(system->id)] == system)
            g_tables.direct[size_t(system->id)] = nullptr;
        return;
    }
    g_tables.sorted.Remove(system);
}

// Puts a system back to its default values but keeps what ties it to the outside: its id, its
// layer element and its room-end rule. The emitters must have been freed before, because clearing
// the list only drops the pointers.
void ResetFields(CParticleSystem* s)
{
    const int32_t id = s->id, elementId = s->elementId;
    const bool destroyAtRoomEnd = s->destroyAtRoomEnd;
    s->emitters.clear();
    *s = CParticleSystem{};
    s->id = id;
    s->elementId = elementId;
    s->destroyAtRoomEnd = destroyAtRoomEnd;
}

// Shared body of the type setters: the callback runs at once, and only if the type exists, so
// lambdas may safely capture the setter's arguments by reference.
template <typename Set>
void SetType(int32_t id, Set set)
{
    if (CParticleType* t = ParticleType_Get(id))
        set(*t);
}

template <typename Set>
void SetSystem(int32_t id, Set set)
{
    if (CParticleSystem* s = ParticleSystem_Get(id))
        set(*s);
}

// The position of the last non-empty entry and the number of them.
template <typename Record>
int32_t CountNonEmpty(const std::vector<Record*>& table, int32_t* lastIndex)
{
    int32_t live = 0;
    *lastIndex = -1;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i]) {
            ++live;
            *lastIndex = int32_t(i);
        }
    }
    return live;
}

} // namespace

// --- systems

CParticleSystem* ParticleSystem_Get(int32_t id)
{
    if (id < 0)
        return nullptr;
    if (id > kParticleDirectIdLimit)
        return g_tables.sorted.Find(id);
    return At(g_tables.direct, id);
}

bool ParticleSystem_Exists(int32_t id)
{
    return ParticleSystem_Get(id) != nullptr;
}

// An explicitId of -1 takes the first free direct slot. Any other negative id, or one already in
// use, gives -1 and leaves no record behind. The remaining steps find the record through its id,
// so it is entered in a table first.
int32_t ParticleSystem_CreateRecord(int32_t layerId, bool persistent, CLayerParticleElement* element,
                                    int32_t explicitId)
{
    auto* system = new CParticleSystem();
    if (explicitId == -1) {
        system->id = TakeFirstEmpty(g_tables.direct, system);
    } else if (explicitId < 0 || ParticleSystem_Exists(explicitId) ||
               (explicitId <= kParticleDirectIdLimit && !TakeDirectSlot(explicitId, system))) {
        delete system;
        return -1;
    } else {
        system->id = explicitId;
        // The id was set just above because the sorted part orders by it. A direct id is already
        // in its slot, taken by the condition before.
        if (explicitId > kParticleDirectIdLimit)
            g_tables.sorted.Insert(system);
    }
    // Has to come before the fields below are filled, since the reset would put depth back to its
    // default. With replace false the layer element is not touched.
    ParticleSystem_Reset(system->id, false);
    if (element) {
        element->ps_instance = system->id;
        system->elementId = element->id;
    }
    system->destroyAtRoomEnd = !persistent;
    // layerId only decides whether a depth is taken; the value comes from the layer the element is
    // on.
    if (layerId != -1 && element && element->layer)
        system->depth = float(element->layer->depth);
    return system->id;
}

// Frees all emitters, not just their particles, so emitter indices held by callers no longer name
// anything. With replace true the system also ends up on a layer at depth 0.
void ParticleSystem_Reset(int32_t id, bool replace)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (!s)
        return;
    ParticleSystem_ClearParticles(id);
    ParticleSystem_FreeEmitters(id);
    ResetFields(s);
    if (!replace)
        return;
    CRoom* room = Room_GetCurrent();
    CLayer* layer = nullptr;
    // The element id survived ResetFields, so it still leads to the layer. An element already at
    // depth 0 stays; otherwise, also when no layer is found, it is deleted and made again at depth
    // 0.
    Layer_GetElement(room, s->elementId, &layer);
    if (layer && layer->depth == 0)
        return;
    ParticleSystem_DeleteElement(s);
    ParticleSystem_AddElementAtDepth(s, 0);
}

// The order matters: the reset looks the system up by id, and both the element's deletion and the
// table removal read the record, so it can be deleted only at the end.
void ParticleSystem_Destroy(int32_t id)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (!s)
        return;
    ParticleSystem_Reset(id, false);
    ParticleSystem_DeleteElement(s);
    RemoveFromTable(s);
    delete s;
}

namespace {

void ParticleSystem_DestroyAll()
{
    for (size_t i = 0; i < g_tables.direct.size(); ++i) {
        if (g_tables.direct[i])
            ParticleSystem_Destroy(int32_t(i));
    }
    // Each destruction removes the first entry and moves the rest down, and may reallocate the
    // array, so count and items are read afresh on each pass instead of using an index.
    while (g_tables.sorted.count > 0)
        ParticleSystem_Destroy(g_tables.sorted.items[0]->id);
    g_tables.sorted.Reset();
    // Swapping with an empty vector also releases the storage, which clear would not have to do.
    // Automatic ids start at 0 again.
    std::vector<CParticleSystem*>().swap(g_tables.direct);
}

void ParticleSystem_FreeEmitters(int32_t id)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (!s)
        return;
    for (CParticleEmitter* e : s->emitters) {
        // A destroyed emitter still waiting in the list was already taken off the counter. With
        // three created and one destroyed the counter is 2, and this loop takes off exactly 2.
        if (e->exists)
            --g_tables.emitterCounter;
        FreeParticles(e);
        delete e;
    }
    s->emitters.clear();
    s->emitters.shrink_to_fit();
}

} // namespace

// The emitters and their settings stay; only the particles go.
void ParticleSystem_ClearParticles(int32_t id)
{
    if (CParticleSystem* s = ParticleSystem_Get(id)) {
        for (CParticleEmitter* e : s->emitters)
            FreeParticles(e);
    }
}

void ParticleSystem_SetDrawOrder(int32_t id, bool oldtonew)
{
    SetSystem(id, [&](CParticleSystem& s) { s.oldtonew = oldtonew; });
}

void ParticleSystem_SetColour(int32_t id, int32_t colour, float alpha)
{
    SetSystem(id, [&](CParticleSystem& s) {
        s.color = colour;
        s.alpha = alpha;
    });
}

void ParticleSystem_SetPosition(int32_t id, float x, float y)
{
    SetSystem(id, [&](CParticleSystem& s) {
        s.xdraw = x;
        s.ydraw = y;
    });
}

void ParticleSystem_SetAngle(int32_t id, float angle)
{
    SetSystem(id, [&](CParticleSystem& s) { s.angle = angle; });
}

void ParticleSystem_SetAutomaticUpdate(int32_t id, bool on)
{
    SetSystem(id, [&](CParticleSystem& s) { s.automaticUpdate = on; });
}

void ParticleSystem_SetAutomaticDraw(int32_t id, bool on)
{
    SetSystem(id, [&](CParticleSystem& s) { s.automaticDraw = on; });
}

void ParticleSystem_SetGlobalSpace(int32_t id, bool on)
{
    SetSystem(id, [&](CParticleSystem& s) { s.global_space = on; });
}

void ParticleSystem_SetMatrix(int32_t id, const Matrix4& matrix)
{
    SetSystem(id, [&](CParticleSystem& s) { s.transform = matrix; });
}

// Includes particles of destroyed emitters, which keep them after ParticleEmitter_Destroy.
int32_t ParticleSystem_ParticleCount(int32_t id)
{
    int32_t total = 0;
    if (CParticleSystem* s = ParticleSystem_Get(id)) {
        for (const CParticleEmitter* e : s->emitters)
            total += e->count;
    }
    return total;
}

// Counts positions for ParticleSystem_AtSlot, empty direct slots included. It is not a bound for
// ids.
int32_t ParticleSystem_SlotCount()
{
    return int32_t(g_tables.direct.size()) + g_tables.sorted.count;
}

// The sorted part follows the direct slots and has no gaps, so if it holds anything the last
// position is live. With 5 direct slots and 2 sorted entries, slots is 7 and the last index 6.
int32_t ParticleSystem_CountLive(int32_t* lastIndex, int32_t* slots)
{
    int32_t live = CountNonEmpty(g_tables.direct, lastIndex);
    *slots = ParticleSystem_SlotCount();
    if (g_tables.sorted.count > 0)
        *lastIndex = *slots - 1;
    return live + g_tables.sorted.count;
}

int32_t ParticleSystem_SortedCapacity()
{
    return g_tables.sorted.capacity;
}

// Takes a position, not an id: with 5 direct slots, position 6 is the second sorted entry.
// Destroying or adding a sorted system shifts these positions, so a walk must not do so without
// care. Null also means an empty direct slot.
CParticleSystem* ParticleSystem_AtSlot(int32_t position)
{
    const int32_t directCount = int32_t(g_tables.direct.size());
    if (position < 0)
        return nullptr;
    if (position < directCount)
        return g_tables.direct[size_t(position)];
    position -= directCount;
    return position < g_tables.sorted.count ? g_tables.sorted.items[position] : nullptr;
}

// --- emitters

int32_t ParticleEmitter_Create(int32_t systemId)
{
    CParticleSystem* s = ParticleSystem_Get(systemId);
    if (!s)
        return -1;
    // A destroyed emitter that is still pending is passed over, so its slot cannot be reused
    // before ParticleEmitter_Release.
    auto free = std::find_if(s->emitters.begin(), s->emitters.end(),
                             [](const CParticleEmitter* e) { return !e->exists && !e->pending; });
    // Worked out before push_back, which may invalidate the iterator. With no free slot it equals
    // the old size, which is where the new emitter lands.
    int32_t index = int32_t(free - s->emitters.begin());
    if (free == s->emitters.end())
        s->emitters.push_back(new CParticleEmitter());
    // Set before the clear, which skips emitters that do not exist.
    s->emitters[size_t(index)]->exists = true;
    ParticleEmitter_Clear(systemId, index);
    ++g_tables.emitterCounter;
    return index;
}

CParticleEmitter* ParticleEmitter_Get(int32_t systemId, int32_t index)
{
    CParticleSystem* s = ParticleSystem_Get(systemId);
    return s ? At(s->emitters, index) : nullptr;
}

bool ParticleEmitter_Exists(int32_t systemId, int32_t index)
{
    CParticleEmitter* e = ParticleEmitter_Get(systemId, index);
    return e && e->exists;
}

void ParticleEmitter_Clear(int32_t systemId, int32_t index)
{
    CParticleEmitter* e = ParticleEmitter_Get(systemId, index);
    if (e && e->exists)
        ParticleEmitter_InitDefaults(e);
}

// Resets settings only: exists and the particle array with its count and capacity are left alone.
// Clearing an emitter therefore does not remove the particles it has already made.
void ParticleEmitter_InitDefaults(CParticleEmitter* e)
{
    e->pending = false;
    e->name.clear();
    e->enabled = true;
    e->mode = kEmitterCleared;
    e->number = 0;
    e->relative = false;
    e->delay_min = e->delay_max = e->delay = 0;
    e->delay_unit = kUnitFrames;
    e->interval_min = e->interval_max = e->interval = 0;
    e->interval_unit = kUnitFrames;
    e->xmin = e->xmax = e->ymin = e->ymax = 0;
    e->distribution = kDistLinear;
    e->shape = kRegionRectangle;
    e->parttype = 0;
}

// Only marks the emitter: the record, its index and its particles stay, and pending holds the slot
// back. The exists test keeps a second call from lowering the counter twice.
void ParticleEmitter_Destroy(int32_t systemId, int32_t index)
{
    CParticleEmitter* e = ParticleEmitter_Get(systemId, index);
    if (!e || !e->exists)
        return;
    e->name.clear();
    e->exists = false;
    e->pending = true;
    --g_tables.emitterCounter;
}

// The list keeps its length, as each emitter is only marked. An unknown system starts the index at
// -1, so the loop does not run.
void ParticleEmitter_DestroyAll(int32_t systemId)
{
    CParticleSystem* s = ParticleSystem_Get(systemId);
    for (int32_t i = s ? int32_t(s->emitters.size()) - 1 : -1; i >= 0; --i)
        ParticleEmitter_Destroy(systemId, i);
}

// Ends the wait after a destruction, and from then on ParticleEmitter_Create may reuse the slot.
// It frees no particles.
void ParticleEmitter_Release(CParticleEmitter* emitter)
{
    emitter->pending = false;
}

int32_t ParticleEmitter_Counter()
{
    return g_tables.emitterCounter;
}

// --- types

int32_t ParticleType_Create()
{
    int32_t id = TakeFirstEmpty(g_tables.types, new CParticleType());
    ParticleType_Clear(id);
    return id;
}

CParticleType* ParticleType_Get(int32_t id)
{
    return At(g_tables.types, id);
}

bool ParticleType_Exists(int32_t id)
{
    return ParticleType_Get(id) != nullptr;
}

// Assigns over the record in place, so the id and pointers to the type stay valid.
void ParticleType_Clear(int32_t id)
{
    SetType(id, [](CParticleType& t) { t = CParticleType{}; });
}

// The id becomes free for the next type. Emitters that name it are not updated and would then
// refer to the new one.
void ParticleType_Destroy(int32_t id)
{
    if (CParticleType* t = ParticleType_Get(id)) {
        delete t;
        g_tables.types[size_t(id)] = nullptr;
    }
}

namespace {

// Every type and the table freed; the built-in effects' types count as not made.
void ParticleType_FreeAll()
{
    for (CParticleType* t : g_tables.types)
        delete t;
    // Type ids begin at 0 again after this, so ids remembered by the built-in effects would name
    // other types; that is why they are dropped next.
    std::vector<CParticleType*>().swap(g_tables.types);
    ParticleEffect_ForgetTypes();
}

} // namespace

int32_t ParticleType_TableSize()
{
    return int32_t(g_tables.types.size());
}

// Points straight into the table, empty slots included, and stays valid only until the table is
// reallocated or released, for example by creating a type.
void* const* ParticleType_Slots()
{
    return reinterpret_cast<void* const*>(g_tables.types.data());
}

int32_t ParticleType_CountLive(int32_t* lastIndex, int32_t* size)
{
    *size = ParticleType_TableSize();
    return CountNonEmpty(g_tables.types, lastIndex);
}

// Choosing a shape drops the sprite, whereas ParticleType_SetSprite leaves the shape value as it
// is.
void ParticleType_SetShape(int32_t id, int32_t shape)
{
    SetType(id, [&](CParticleType& t) {
        t.shape = shape;
        t.sprite = -1;
    });
}

void ParticleType_SetSprite(int32_t id, int32_t sprite, bool animate, bool stretch, bool random)
{
    SetType(id, [&](CParticleType& t) {
        t.sprite = sprite;
        t.animate = animate;
        t.stretch = stretch;
        t.random = random;
    });
}

void ParticleType_SetSubimage(int32_t id, int32_t frame)
{
    SetType(id, [&](CParticleType& t) { t.frame = frame; });
}

void ParticleType_SetSize(int32_t id, float min, float max, float incr, float wiggle)
{
    ParticleType_SetSizeX(id, min, max, incr, wiggle);
    ParticleType_SetSizeY(id, min, max, incr, wiggle);
}

void ParticleType_SetSizeX(int32_t id, float min, float max, float incr, float wiggle)
{
    SetType(id, [&](CParticleType& t) {
        t.size_xmin = min;
        t.size_xmax = max;
        t.size_xincr = incr;
        t.size_xwiggle = wiggle;
    });
}

void ParticleType_SetSizeY(int32_t id, float min, float max, float incr, float wiggle)
{
    SetType(id, [&](CParticleType& t) {
        t.size_ymin = min;
        t.size_ymax = max;
        t.size_yincr = incr;
        t.size_ywiggle = wiggle;
    });
}

void ParticleType_SetScale(int32_t id, float xscale, float yscale)
{
    SetType(id, [&](CParticleType& t) {
        t.xscale = xscale;
        t.yscale = yscale;
    });
}

void ParticleType_SetLife(int32_t id, int32_t min, int32_t max)
{
    SetType(id, [&](CParticleType& t) {
        t.life_min = min;
        t.life_max = max;
    });
}

void ParticleType_SetStep(int32_t id, int32_t number, int32_t type)
{
    SetType(id, [&](CParticleType& t) {
        t.step_number = number;
        t.step_type = type;
    });
}

void ParticleType_SetDeath(int32_t id, int32_t number, int32_t type)
{
    SetType(id, [&](CParticleType& t) {
        t.death_number = number;
        t.death_type = type;
    });
}

void ParticleType_SetSpeed(int32_t id, float min, float max, float incr, float wiggle)
{
    SetType(id, [&](CParticleType& t) {
        t.speed_min = min;
        t.speed_max = max;
        t.speed_incr = incr;
        t.speed_wiggle = wiggle;
    });
}

void ParticleType_SetDirection(int32_t id, float min, float max, float incr, float wiggle)
{
    SetType(id, [&](CParticleType& t) {
        t.dir_min = min;
        t.dir_max = max;
        t.dir_incr = incr;
        t.dir_wiggle = wiggle;
    });
}

void ParticleType_SetOrientation(int32_t id, float min, float max, float incr, float wiggle, bool relative)
{
    SetType(id, [&](CParticleType& t) {
        t.ang_min = min;
        t.ang_max = max;
        t.ang_incr = incr;
        t.ang_wiggle = wiggle;
        t.ang_relative = relative;
    });
}

void ParticleType_SetGravity(int32_t id, float amount, float direction)
{
    SetType(id, [&](CParticleType& t) {
        t.grav_amount = amount;
        t.grav_dir = direction;
    });
}

// Each colour setter writes only the entries its mode uses, and the others keep older values. Read
// colours together with color_mode.
void ParticleType_SetColour1(int32_t id, int32_t c1)
{
    SetType(id, [&](CParticleType& t) {
        t.color_mode = kColourOne;
        t.colours[0] = c1;
    });
}

void ParticleType_SetColour2(int32_t id, int32_t c1, int32_t c2)
{
    SetType(id, [&](CParticleType& t) {
        t.color_mode = kColourTwo;
        t.colours[0] = c1;
        t.colours[1] = c2;
    });
}

void ParticleType_SetColour3(int32_t id, int32_t c1, int32_t c2, int32_t c3)
{
    SetType(id, [&](CParticleType& t) {
        t.color_mode = kColourThree;
        t.colours[0] = c1;
        t.colours[1] = c2;
        t.colours[2] = c3;
    });
}

// Stores the same two entries as ParticleType_SetColour2; only the mode tells them apart.
void ParticleType_SetColourMix(int32_t id, int32_t c1, int32_t c2)
{
    SetType(id, [&](CParticleType& t) {
        t.color_mode = kColourMix;
        t.colours[0] = c1;
        t.colours[1] = c2;
    });
}

// The array parameter is a plain pointer to the compiler, so the caller must really supply six
// values.
void ParticleType_SetColourRGB(int32_t id, const int32_t ranges[6])
{
    SetType(id, [&](CParticleType& t) {
        t.color_mode = kColourRGB;
        std::copy(ranges, ranges + 6, t.colours);
    });
}

void ParticleType_SetColourHSV(int32_t id, const int32_t ranges[6])
{
    SetType(id, [&](CParticleType& t) {
        t.color_mode = kColourHSV;
        std::copy(ranges, ranges + 6, t.colours);
    });
}

void ParticleType_SetAlpha1(int32_t id, float alpha)
{
    ParticleType_SetAlpha3(id, alpha, alpha, alpha);
}

// The middle value is the average, so the fade is even: 1 and 0 store 1, 0.5 and 0.
void ParticleType_SetAlpha2(int32_t id, float alpha1, float alpha2)
{
    ParticleType_SetAlpha3(id, alpha1, (alpha1 + alpha2) / 2, alpha2);
}

void ParticleType_SetAlpha3(int32_t id, float alpha1, float alpha2, float alpha3)
{
    SetType(id, [&](CParticleType& t) {
        t.alpha1 = alpha1;
        t.alpha2 = alpha2;
        t.alpha3 = alpha3;
    });
}

void ParticleType_SetBlend(int32_t id, bool additive)
{
    SetType(id, [&](CParticleType& t) { t.additive = additive; });
}

// --- assets

int32_t ParticleEmitterAsset_Count()
{
    return int32_t(g_tables.emitterAssets.size());
}

CParticleEmitter* ParticleEmitterAsset_Get(int32_t index)
{
    return At(g_tables.emitterAssets, index);
}

// Adds at the end even if there are empty slots, so indices follow the order of the calls, unlike
// ParticleEmitterAsset_Place, which fills the first gap.
int32_t ParticleEmitterAsset_Append(CParticleEmitter* record)
{
    g_tables.emitterAssets.push_back(record);
    return int32_t(g_tables.emitterAssets.size()) - 1;
}

int32_t ParticleEmitterAsset_Place(CParticleEmitter* record)
{
    return TakeFirstEmpty(g_tables.emitterAssets, record);
}

int32_t ParticleSystemAsset_Count()
{
    return int32_t(g_tables.systemAssets.size());
}

CParticleSystemAsset* ParticleSystemAsset_Get(int32_t index)
{
    return At(g_tables.systemAssets, index);
}

bool ParticleSystemAsset_Exists(int32_t index)
{
    return ParticleSystemAsset_Get(index) != nullptr;
}

int32_t ParticleSystemAsset_Append(CParticleSystemAsset* record)
{
    g_tables.systemAssets.push_back(record);
    const int32_t index = int32_t(g_tables.systemAssets.size()) - 1;
    // A null record still takes up an index, which keeps the numbering of later assets in step.
    if (record)
        record->index = index;
    return index;
}

// Removes the asset from its table and frees the emitters and types it owns, but does not delete
// the record itself. The cleared lists make a second call on the same record find nothing to free.
void ParticleSystemAsset_Free(CParticleSystemAsset* asset)
{
    if (!asset)
        return;
    // The index is trusted only if the slot holds this very asset, so another asset's slot is not
    // emptied. Clearing instead of erasing keeps the later indices.
    if (ParticleSystemAsset_Get(asset->index) == asset)
        g_tables.systemAssets[size_t(asset->index)] = nullptr;
    for (int32_t index : asset->ownedEmitters) {
        if (CParticleEmitter* e = ParticleEmitterAsset_Get(index)) {
            delete e;
            g_tables.emitterAssets[size_t(index)] = nullptr;
        }
    }
    // Owned types live in the same table as those made with ParticleType_Create, so their ids
    // become free for reuse.
    for (int32_t type : asset->ownedTypes)
        ParticleType_Destroy(type);
    asset->name.clear();
    asset->ownedEmitters.clear();
    asset->ownedTypes.clear();
    asset->emitterList.clear();
}

namespace {

// Every asset freed and both asset tables emptied (a new data file).
void ParticleAssets_FreeAll()
{
    for (CParticleSystemAsset* asset : g_tables.systemAssets)
        delete asset;
    for (CParticleEmitter* emitter : g_tables.emitterAssets)
        delete emitter;
    std::vector<CParticleSystemAsset*>().swap(g_tables.systemAssets);
    std::vector<CParticleEmitter*>().swap(g_tables.emitterAssets);
}

} // namespace

// --- the whole subsystem

void Particle_ResetAll()
{
    ParticleType_FreeAll();
    ParticleSystem_DestroyAll();
}

void Particle_FreeTables()
{
    // Destroys no system, so the positions stay stable during the walk. The systems themselves go
    // in ParticleSystem_DestroyAll below, which then finds their emitter lists already empty.
    for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) {
        if (CParticleSystem* s = ParticleSystem_AtSlot(i)) {
            ParticleSystem_ClearParticles(s->id);
            ParticleSystem_FreeEmitters(s->id);
        }
    }
    ParticleType_FreeAll();
    ParticleSystem_DestroyAll();
    ParticleAssets_FreeAll();
    g_tables.emitterCounter = 0;
}
