#include "core/PropertyMap.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"

#include <bit>
#include <cstring>
#include <new>
#include <utility>

// The small form. A slot word is 0 when the slot is empty, else (id << 3) | (cell number + 1); ids from 0 below
// 2^29 fit (every id the registries hand out), any other id moves the map to the large form. The block holds the
// eight words and cells 0 and 1; cells 2 to 5 take a block of their own.

namespace {

constexpr int32_t kSlots = PropertyMap::kSmallCapacity;
constexpr uint32_t kSlotMask = kSlots - 1;
constexpr int32_t kExtraCells = 4;
constexpr int32_t kCells = int32_t(PropertyMap::kBlockCells) + kExtraCells;
constexpr size_t kBlockBytes = PropertyMap::kWordBytes + sizeof(RValue) * PropertyMap::kBlockCells;
constexpr uint32_t kMaxSmallId = 1u << 29;
// The count a map of 8 holds before an insertion doubles it (CHashMap's growth rule).
constexpr int32_t kSmallMaxCount = int32_t(float(kSlots) * 0.6f) + 1;
static_assert(kSmallMaxCount <= kCells);

bool FitsSmall(int32_t id)
{
    return uint32_t(id) < kMaxSmallId;
}

uint32_t IdOf(uint32_t word)
{
    return word >> 3;
}

uint32_t HomeOf(uint32_t id)
{
    return (id + 1u) & kSlotMask;
}

uint32_t Distance(uint32_t slot, uint32_t word)
{
    return (slot - HomeOf(IdOf(word))) & kSlotMask;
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

PropertyMap::~PropertyMap()
{
    delete m_large;
    MemoryManager::Free(m_cells);
    MemoryManager::Free(m_block);
}

bool PropertyMap::At(int32_t slot, Item* item) const
{
    if (m_large) {
        const LargeMap::Entry* entry = m_large->EntryAt(slot);
        if (entry)
            *item = Item{entry->key, entry->value};
        return entry != nullptr;
    }
    uint32_t word = m_block ? m_block[slot] : 0u;
    if (word != 0)
        *item = Item{int32_t(IdOf(word)), Cell(word)};
    return word != 0;
}

// The slot holding the id (found), or the place where the id would go: the first slot that is empty or holds an
// entry closer to its home. A match is tested first: most look-ups end at their home slot. The small form's steps
// are inlined into the map's few entry points: a made struct's variables go through them.
[[gnu::always_inline]] inline PropertyMap::Probe PropertyMap::FindSmall(int32_t id) const
{
    uint32_t slot = HomeOf(uint32_t(id));
    for (uint32_t distance = 0;; ++distance, slot = (slot + 1) & kSlotMask) {
        uint32_t word = m_block[slot];
        if (word != 0 && IdOf(word) == uint32_t(id))
            return Probe{slot | (distance << 3) | 64u};
        if (word == 0 || Distance(slot, word) < distance)
            return Probe{slot | (distance << 3)};
    }
}

RValue* PropertyMap::Find(int32_t id) const
{
    if (m_large) {
        RValue* const* cell = m_large->Find(id);
        return cell ? *cell : nullptr;
    }
    if (!m_block || !FitsSmall(id))
        return nullptr;
    Probe probe = FindSmall(id);
    return probe.Found() ? Cell(m_block[probe.Slot()]) : nullptr;
}

// The lowest free cell number, its block made when it is the first of the second block.
[[gnu::always_inline]] inline bool PropertyMap::TakeCellNumber(uint32_t* number)
{
    uint32_t free = ~uint32_t(m_usedCells) & ((1u << kCells) - 1u);
    if (free == 0)
        return false;
    uint32_t n = uint32_t(std::countr_zero(free));
    if (n >= uint32_t(PropertyMap::kBlockCells) && !m_cells) {
        m_cells = static_cast<RValue*>(
            MemoryManager::Alloc(sizeof(RValue) * kExtraCells, __FILE__, __LINE__, false));
        if (!m_cells)
            return false;
    }
    m_usedCells = uint8_t(m_usedCells | (1u << n));
    *number = n;
    return true;
}

// Robin-hood placement over the slot words from where the search stopped, as CHashMap stores an entry.
[[gnu::always_inline]] inline RValue* PropertyMap::AddSmall(int32_t id, Probe start)
{
    uint32_t number = 0;
    if (!TakeCellNumber(&number))
        return nullptr;
    uint32_t carried = (uint32_t(id) << 3) | (number + 1u);
    RValue* cell = Cell(carried);
    uint32_t slot = start.Slot();
    for (uint32_t distance = start.Distance();; slot = (slot + 1) & kSlotMask, ++distance) {
        uint32_t& word = m_block[slot];
        if (word == 0) {
            word = carried;
            break;
        }
        uint32_t resident = Distance(slot, word);
        if (resident < distance) {
            std::swap(word, carried);
            distance = resident;
        }
    }
    ++m_count;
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
        while (m_block && m_block[start] != 0)
            ++start;
    }
    for (uint32_t i = 0; i < uint32_t(kSlots) && m_block; ++i) {
        uint32_t word = m_block[(start + i) & kSlotMask];
        if (word != 0)
            large->Insert(int32_t(IdOf(word)), Cell(word));
    }
    m_large = large;
    return true;
}

RValue* PropertyMap::FindOrAdd(int32_t id, bool* added)
{
    *added = false;
    if (!m_large) {
        if (!m_block) {
            m_block = static_cast<uint32_t*>(MemoryManager::Alloc(kBlockBytes, __FILE__, __LINE__, false));
            if (!m_block)
                return nullptr;
            std::memset(m_block, 0, PropertyMap::kWordBytes);
        }
        if (FitsSmall(id)) {
            Probe probe = FindSmall(id);
            if (probe.Found())
                return Cell(m_block[probe.Slot()]);
            if (m_count < kSmallMaxCount) {
                *added = true;
                return AddSmall(id, probe);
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
    if (!m_block || !FitsSmall(id))
        return false;
    Probe probe = FindSmall(id);
    if (!probe.Found())
        return false;
    uint32_t slot = probe.Slot();
    m_usedCells = uint8_t(m_usedCells & ~(1u << ((m_block[slot] & 7u) - 1u)));
    for (;;) {
        uint32_t next = (slot + 1) & kSlotMask;
        uint32_t word = m_block[next];
        if (word == 0 || Distance(next, word) == 0)
            break;
        m_block[slot] = word;
        slot = next;
    }
    m_block[slot] = 0;
    --m_count;
    return true;
}

namespace {
void (*g_removedHook)() = nullptr;
}

void PropertyMap_SetRemovedHook(void (*hook)())
{
    g_removedHook = hook;
}

bool PropertyMap::Remove(int32_t id)
{
    if (g_removedHook)
        g_removedHook();
    if (!m_large)
        return RemoveSmall(id);
    RValue* cell = Find(id);
    if (!cell || !m_large->Remove(id))
        return false;
    // A cell of the blocks stays where it is: the large form takes new cells from the pool only.
    if (!OwnsCell(cell))
        VarCell_Free(cell);
    return true;
}

void PropertyMap::Clear()
{
    delete m_large;
    m_large = nullptr;
    if (m_block)
        std::memset(m_block, 0, PropertyMap::kWordBytes);
    m_count = 0;
    m_usedCells = 0;
}

int32_t PropertyMap::Count() const
{
    return m_large ? m_large->Count() : m_count;
}

int32_t PropertyMap::Capacity() const
{
    return m_large ? m_large->Capacity() : kSlots;
}

bool PropertyMap::OwnsCell(const RValue* cell) const
{
    auto inside = [cell](const void* block, size_t bytes) {
        auto* first = static_cast<const char*>(block);
        auto* at = reinterpret_cast<const char*>(cell);
        return block && at >= first && at < first + bytes;
    };
    return inside(m_block, kBlockBytes) || inside(m_cells, sizeof(RValue) * kExtraCells);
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
void PropertyMap::ReleaseSmall(bool keep)
{
    for (uint32_t used = m_usedCells; used != 0; used &= used - 1) {
        RValue* cell = CellNumbered(uint32_t(std::countr_zero(used)));
        RValue_Free(cell);
        cell->kind = VALUE_UNDEFINED;
    }
    if (!keep) {
        this->~PropertyMap();
        return;
    }
    if (m_block)
        std::memset(m_block, 0, PropertyMap::kWordBytes);
    m_count = 0;
    m_usedCells = 0;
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
