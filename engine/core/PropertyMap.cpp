#include "core/PropertyMap.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"

#include <new>

// The small form. A slot is four bits: 0 when empty, else its cell's number + 1. Each cell of the small form knows
// its id (kNoId when free), so a search compares ids, not slots; the slots only keep the order. Ids from 0 below
// 2^29 fit (every id the registries hand out), any other id moves the map to the large form. Cells 0 and 1 are
// the map's own; cells 2 to 4 take a block of their own.

namespace {

constexpr int32_t kSlots = PropertyMap::kSmallCapacity;
constexpr uint32_t kSlotMask = kSlots - 1;
constexpr int32_t kCells = PropertyMap::kInlineCells + PropertyMap::kExtraCells;
constexpr uint32_t kMaxSmallId = 1u << 29;
constexpr int32_t kNoId = PropertyMap::kFreeCell; // past kMaxSmallId: no search finds it
// The count a map of 8 holds before an insertion doubles it (CHashMap's growth rule).
constexpr int32_t kSmallMaxCount = int32_t(float(kSlots) * 0.6f) + 1;
static_assert(kSmallMaxCount <= kCells);

bool FitsSmall(int32_t id)
{
    return uint32_t(id) < kMaxSmallId;
}

uint32_t HomeOf(int32_t id)
{
    return (uint32_t(id) + 1u) & kSlotMask;
}

// A free cell links to the next through its payload.
RValue* g_fastCells = nullptr;
uint64_t g_fastCellCount = 0;

#ifndef TOVRICK_POOLS_OFF
// 1 MB blocks (plus the pool's 32 bytes) of 65535 cells, filled with 0x78 when made.
CBucket<16, 1048576, false> g_cellPool;
#endif

RValue* TakeCell()
{
    if (RValue* cell = g_fastCells) {
        g_fastCells = static_cast<RValue*>(cell->ptr);
        --g_fastCellCount;
        return cell;
    }
#ifdef TOVRICK_POOLS_OFF
    // Each cell its own block, so that the sanitizers see every use after free.
    return static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue), __FILE__, __LINE__, false));
#else
    return static_cast<RValue*>(g_cellPool.Alloc(false));
#endif
}

} // namespace

// --- the map

PropertyMap::PropertyMap() : m_ids{kNoId, kNoId} {}

PropertyMap::~PropertyMap()
{
    if (m_isLarge)
        delete m_large;
    MemoryManager::Free(m_extra);
}

bool PropertyMap::At(int32_t slot, Item* item) const
{
    if (m_isLarge) {
        const LargeMap::Entry* entry = m_large->EntryAt(slot);
        if (entry)
            *item = Item{entry->key, entry->value};
        return entry != nullptr;
    }
    uint32_t number = SlotNumber(uint32_t(slot));
    if (number != 0)
        *item = Item{IdNumbered(number - 1), CellNumbered(number - 1)};
    return number != 0;
}

// The cell holding the id, or null. The small form's steps are inlined into the map's few entry points: a made
// struct's variables go through them.
[[gnu::always_inline]] inline RValue* PropertyMap::FindSmall(int32_t id) const
{
    if (m_ids[0] == id)
        return const_cast<RValue*>(m_cells);
    if (m_ids[1] == id)
        return const_cast<RValue*>(m_cells + 1);
    if (const Extra* extra = m_extra) {
        for (int32_t i = 0; i < kExtraCells; ++i) {
            if (extra->ids[i] == id)
                return const_cast<RValue*>(extra->cells + i);
        }
    }
    return nullptr;
}

RValue* PropertyMap::Find(int32_t id) const
{
    if (m_isLarge) {
        RValue* const* cell = m_large->Find(id);
        return cell ? *cell : nullptr;
    }
    return FitsSmall(id) ? FindSmall(id) : nullptr;
}

RValue* PropertyMap::FindAndHint(int32_t id, int32_t* hint) const
{
    RValue* cell = Find(id);
    if (cell && !m_isLarge)
        *hint = cell >= m_cells && cell < m_cells + kInlineCells ? int32_t(cell - m_cells)
                                                                 : int32_t(cell - m_extra->cells) + kInlineCells;
    return cell;
}

// The lowest free cell number, the block made when it is the first cell past the map's own.
[[gnu::always_inline]] inline bool PropertyMap::TakeCellNumber(uint32_t* number)
{
    for (uint32_t n = 0; n < uint32_t(kInlineCells); ++n) {
        if (m_ids[n] == kNoId) {
            *number = n;
            return true;
        }
    }
    if (!m_extra) {
        m_extra = static_cast<Extra*>(MemoryManager::Alloc(sizeof(Extra), __FILE__, __LINE__, false));
        if (!m_extra)
            return false;
        for (int32_t& id : m_extra->ids)
            id = kNoId;
    }
    for (uint32_t n = 0; n < uint32_t(kExtraCells); ++n) {
        if (m_extra->ids[n] == kNoId) {
            *number = n + kInlineCells;
            return true;
        }
    }
    return false;
}

// Robin-hood placement over the slots from the id's home, as CHashMap stores an entry: a resident closer to its
// own home than the carried entry is to its home gives up its slot and is carried on.
[[gnu::always_inline]] inline RValue* PropertyMap::AddSmall(int32_t id)
{
    uint32_t number = 0;
    if (!TakeCellNumber(&number))
        return nullptr;
    IdNumbered(number) = id;
    uint32_t carried = number + 1;
    uint32_t slot = HomeOf(id);
    for (uint32_t distance = 0;; slot = (slot + 1) & kSlotMask, ++distance) {
        uint32_t resident = SlotNumber(slot);
        if (resident == 0) {
            SetSlotNumber(slot, carried);
            break;
        }
        uint32_t residentDistance = (slot - HomeOf(IdNumbered(resident - 1))) & kSlotMask;
        if (residentDistance < distance) {
            SetSlotNumber(slot, carried);
            carried = resident;
            distance = residentDistance;
        }
    }
    ++m_count;
    RValue* cell = CellNumbered(number);
    RValue_InitUnset(cell);
    return cell;
}

bool PropertyMap::GrowLarge(int32_t capacity)
{
    auto* large = new (std::nothrow) LargeMap(capacity);
    if (!large)
        return false;
    // Doubling re-stores from slot 0, as CHashMap does; at the same capacity the walk starts after an empty slot,
    // so that each run of entries goes back in its own order and every entry keeps its slot.
    uint32_t start = 0;
    if (capacity == kSlots) {
        while (start < uint32_t(kSlots) && SlotNumber(start) != 0)
            ++start;
    }
    for (uint32_t i = 0; i < uint32_t(kSlots); ++i) {
        uint32_t number = SlotNumber((start + i) & kSlotMask);
        if (number != 0)
            large->Insert(IdNumbered(number - 1), CellNumbered(number - 1));
    }
    // The large map takes the place of the ids of cells 0 and 1; the cells stay where they are.
    m_large = large;
    m_isLarge = true;
    return true;
}

RValue* PropertyMap::FindOrAdd(int32_t id, bool* added)
{
    *added = false;
    if (!m_isLarge) {
        if (FitsSmall(id)) {
            if (RValue* cell = FindSmall(id))
                return cell;
            if (m_count < kSmallMaxCount) {
                RValue* cell = AddSmall(id);
                *added = cell != nullptr;
                return cell;
            }
        }
        if (!GrowLarge(m_count < kSmallMaxCount ? kSlots : kSlots * 2))
            return nullptr;
    }
    if (RValue* const* cell = m_large->Find(id))
        return *cell;
    RValue* cell = VarCell_Alloc();
    if (cell) {
        m_large->Insert(id, cell);
        *added = true;
    }
    return cell;
}

RValue* PropertyMap::Add(int32_t id)
{
    bool added = false;
    RValue* cell = FindOrAdd(id, &added);
    return added ? cell : nullptr;
}

// Backward-shift deletion, as CHashMap removes an entry.
bool PropertyMap::RemoveSmall(int32_t id)
{
    if (!FitsSmall(id))
        return false;
    // The map always has an empty slot, which ends the search.
    uint32_t slot = HomeOf(id);
    for (;; slot = (slot + 1) & kSlotMask) {
        uint32_t number = SlotNumber(slot);
        if (number == 0)
            return false;
        if (IdNumbered(number - 1) == id) {
            IdNumbered(number - 1) = kNoId;
            break;
        }
    }
    for (;;) {
        uint32_t next = (slot + 1) & kSlotMask;
        uint32_t number = SlotNumber(next);
        if (number == 0 || HomeOf(IdNumbered(number - 1)) == next)
            break;
        SetSlotNumber(slot, number);
        slot = next;
    }
    SetSlotNumber(slot, 0);
    --m_count;
    return true;
}

bool PropertyMap::Remove(int32_t id)
{
    if (!m_isLarge)
        return RemoveSmall(id);
    RValue* cell = Find(id);
    if (!cell || !m_large->Remove(id))
        return false;
    // A cell of the map or its block stays where it is: the large form takes new cells from the pool only.
    if (!OwnsCell(cell))
        VarCell_Free(cell);
    return true;
}

// Every cell free, every slot empty; the block stays.
void PropertyMap::ClearSmall()
{
    m_slots = 0;
    m_count = 0;
    m_ids[0] = kNoId;
    m_ids[1] = kNoId;
    if (m_extra) {
        for (int32_t& id : m_extra->ids)
            id = kNoId;
    }
}

void PropertyMap::Clear()
{
    if (m_isLarge)
        delete m_large;
    m_isLarge = false;
    ClearSmall();
}

int32_t PropertyMap::Count() const
{
    return m_isLarge ? m_large->Count() : m_count;
}

int32_t PropertyMap::Capacity() const
{
    return m_isLarge ? m_large->Capacity() : kSlots;
}

bool PropertyMap::OwnsCell(const RValue* cell) const
{
    auto inside = [cell](const RValue* first, int32_t count) { return cell >= first && cell < first + count; };
    return inside(m_cells, kInlineCells) || (m_extra && inside(m_extra->cells, kExtraCells));
}

// --- the module's functions

PropertyMap* PropertyMap_Init(void* storage)
{
    return new (storage) PropertyMap();
}

RValue* PropertyMap_Find(PropertyMap* map, int32_t id)
{
    return map->Find(id);
}

void PropertyMap_Insert(PropertyMap* map, int32_t id, RValue* cell)
{
    RValue* own = map->Add(id);
    if (!own)
        return;
    *own = *cell; // the bits move: no reference changes hands
    RValue_InitUnset(cell);
    VarCell_Free(cell);
}

void PropertyMap_Remove(PropertyMap* map, int32_t id)
{
    if (map)
        map->Remove(id);
}

bool PropertyMap_Release(PropertyMap* map, bool keep)
{
    if (map->IsSmall()) {
        map->ReleaseSmall(keep);
        return keep;
    }
    map->ForEachCell([map](RValue* cell) {
        RValue_Free(cell);
        cell->kind = VALUE_UNDEFINED;
        if (!map->OwnsCell(cell))
            VarCell_Free(cell);
    });
    map->~PropertyMap();
    return false;
}

// The small form holds no pool cell: its used cells are released where they lie, in cell order (a release has no
// order anyone sees), and the map emptied for reuse or destroyed.
void PropertyMap::ReleaseSmallWhole(bool keep)
{
    auto release = [](RValue* cell) {
        RValue_Free(cell);
        cell->kind = VALUE_UNDEFINED;
    };
    for (int32_t n = 0; n < kInlineCells; ++n) {
        if (m_ids[n] != kNoId)
            release(m_cells + n);
    }
    if (m_extra) {
        for (int32_t n = 0; n < kExtraCells; ++n) {
            if (m_extra->ids[n] != kNoId)
                release(m_extra->cells + n);
        }
    }
    if (!keep) {
        this->~PropertyMap();
        return;
    }
    ClearSmall();
}

// --- the cell pool

RValue* VarCell_Alloc()
{
    RValue* cell = TakeCell();
    if (cell)
        RValue_InitUnset(cell);
    return cell;
}

void VarCell_Free(RValue* cell)
{
#ifdef TOVRICK_POOLS_OFF
    MemoryManager::Free(cell);
#else
    cell->ptr = g_fastCells;
    g_fastCells = cell;
    ++g_fastCellCount;
#endif
}

void VarCell_SpliceFree(RValue* head, RValue* tail, uint64_t count)
{
#ifdef TOVRICK_POOLS_OFF
    while (head) {
        RValue* next = static_cast<RValue*>(head->ptr);
        MemoryManager::Free(head);
        head = next;
    }
#else
    tail->ptr = g_fastCells;
    g_fastCells = head;
    g_fastCellCount += count;
#endif
}

uint64_t VarCell_PoolBytes()
{
#ifdef TOVRICK_POOLS_OFF
    return 0;
#else
    return (g_fastCellCount + uint64_t(g_cellPool.FreeCount())) * sizeof(RValue);
#endif
}
