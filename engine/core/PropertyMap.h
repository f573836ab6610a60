// The variables of a garbage-collected object: a map from variable id to a value cell.
//
// Its slot order is the order in which scripts see an object's variables, so it is exactly the one CHashMap gives
// to ids hashed as id + 1 (capacity 8 to start with, doubling when the count passes 0.6 of it; robin-hood
// placement). A value cell never moves while its map grows: callers keep cell pointers across insertions.
// Cells live beside their entries, sized to what the map holds:
//   - a map of capacity 8 (at most five variables) keeps its slots and first two cells in one 64-byte block: each
//     slot is a word holding the id and the number of its cell; a second 64-byte block of four cells comes when a
//     third cell is needed;
//   - past capacity 8 the map is a CHashMap of cell pointers: the cells it had stay in their blocks, further ones
//     come from the shared cell pool.
// Cell pool: a fast free list used by the main thread without a lock, in front of a shared pool that grows by
// blocks of 65535 cells under its own lock. Everything here belongs to the main thread, except that the collector
// thread may free the contents of a map handed to it.
#pragma once

#include "core/Hash.h"
#include "core/RValue.h"

#include <cstdint>

struct PropertyMapKeys {
    static constexpr bool kBitwiseEqual = true;
    static uint32_t Hash(int32_t id) { return uint32_t(id) + 1u; }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};

class PropertyMap {
public:
    static constexpr int32_t kSmallCapacity = 8;
    static constexpr size_t kWordBytes = sizeof(uint32_t) * kSmallCapacity; // the slot words lead the first block
    static constexpr uint32_t kBlockCells = 2;                              // the cells that follow them

    PropertyMap() = default;
    // Frees the map's storage; the values and the pool cells must have been given back (PropertyMap_Release, or
    // the collector thread's hand-over).
    ~PropertyMap();
    PropertyMap(const PropertyMap&) = delete;
    PropertyMap& operator=(const PropertyMap&) = delete;

    RValue* Find(int32_t id) const; // null when absent
    // The id's cell; a new unset one (added set) when the id is absent. Null only when memory ran out.
    RValue* FindOrAdd(int32_t id, bool* added);
    // A new unset cell for an id that is absent; null when the id is present or memory ran out.
    RValue* Add(int32_t id);
    // Takes the id out (the entries after it move back towards their homes) and gives its cell back: a cell of
    // the map is reused, a pool cell returns to the pool. The value must have been freed. False when absent.
    bool Remove(int32_t id);
    // Empties the map; one of capacity 8 keeps its blocks for reuse. The values and the pool cells must have been
    // given back.
    void Clear();
    int32_t Count() const;
    int32_t Capacity() const;
    // Capacity 8: the slots and cells in the map's own blocks, no pool cell.
    bool IsSmall() const { return m_large == nullptr; }
    // The small form's release (PropertyMap_Release): every value freed, then the map emptied for reuse (keep) or
    // destroyed.
    void ReleaseSmall(bool keep);
    // True for a cell inside the map's blocks; false for a pool cell, which the map's owner gives back.
    bool OwnsCell(const RValue* cell) const;
    // Every cell in slot order, without the iterator's per-slot dispatch. The visit may change the cell, not the map.
    template <typename Visit>
    void ForEachCell(Visit visit) const
    {
        if (m_large) {
            for (auto [id, cell] : *m_large)
                visit(cell);
        } else if (m_block) {
            for (int32_t slot = 0; slot < kSmallCapacity; ++slot) {
                if (m_block[slot] != 0)
                    visit(Cell(m_block[slot]));
            }
        }
    }
    // Every variable in slot order, visit(id, cell), as ForEachCell walks them.
    template <typename Visit>
    void ForEachVariable(Visit visit) const
    {
        if (m_large) {
            for (auto [id, cell] : *m_large)
                visit(id, cell);
        } else if (m_block) {
            for (int32_t slot = 0; slot < kSmallCapacity; ++slot) {
                if (m_block[slot] != 0)
                    visit(int32_t(m_block[slot] >> kCellBits), Cell(m_block[slot]));
            }
        }
    }
    // Starts fetching the slots and first cells (the collector's walks run ahead of what they free).
    void Prefetch() const { __builtin_prefetch(m_block); }

    // Iteration in slot order: for (auto [id, cell] : map). No insertion or removal meanwhile.
    struct Item {
        int32_t key;
        RValue* value;
    };
    class Iterator {
    public:
        Iterator(const PropertyMap* map, int32_t slot) : m_map(map), m_slot(slot) { Settle(); }
        Item operator*() const { return m_item; }
        Iterator& operator++()
        {
            ++m_slot;
            Settle();
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_slot != other.m_slot; }

    private:
        void Settle()
        {
            while (m_slot < m_map->Capacity() && !m_map->At(m_slot, &m_item))
                ++m_slot;
        }
        const PropertyMap* m_map;
        int32_t m_slot;
        Item m_item{};
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, Capacity()); }

private:
    using LargeMap = CHashMap<int32_t, RValue*, PropertyMapKeys>;

    // Where a search of the slot words ended, packed in a word (a struct would go through memory): the slot,
    // the distance from the id's home, and whether the slot holds the id.
    struct Probe {
        uint32_t bits;
        uint32_t Slot() const { return bits & 7u; }
        uint32_t Distance() const { return (bits >> 3) & 7u; }
        bool Found() const { return (bits & 64u) != 0; }
    };
    // The item in a slot; false when the slot is empty.
    bool At(int32_t slot, Item* item) const;
    // A slot word: the id above the cell's number plus one.
    static constexpr uint32_t kCellBits = 3;
    // The cell a slot word names: 0 and 1 in the slots' block, 2 to 5 in the second.
    RValue* Cell(uint32_t word) const { return CellNumbered((word & 7u) - 1u); }
    RValue* CellNumbered(uint32_t number) const
    {
        RValue* blockCells = reinterpret_cast<RValue*>(reinterpret_cast<char*>(m_block) + kWordBytes);
        return number < kBlockCells ? blockCells + number : m_cells + (number - kBlockCells);
    }

    Probe FindSmall(int32_t id) const;
    RValue* AddSmall(int32_t id, Probe start);
    bool RemoveSmall(int32_t id);
    bool TakeCellNumber(uint32_t* number);
    // Moves the entries into a CHashMap of the given capacity, in slot order (as a doubling re-stores them).
    bool GrowLarge(int32_t capacity);

    uint32_t* m_block = nullptr; // the slot words, then cells 0 and 1; null until the first variable
    RValue* m_cells = nullptr;   // cells 2 to 5
    LargeMap* m_large = nullptr; // past capacity 8
    int32_t m_count = 0;         // of the small form
    uint8_t m_usedCells = 0;     // bit n: cell n of the blocks holds a variable of the small form
};

// Constructs an empty map in the given storage (sizeof(PropertyMap), suitably aligned): an object keeps its map
// inside itself.
PropertyMap* PropertyMap_Init(void* storage);
RValue* PropertyMap_Find(PropertyMap* map, int32_t id); // null when absent
// Enters an absent id whose value was prepared in a cell from VarCell_Alloc: the value moves into a cell of the
// map and the given cell goes back to the pool.
void PropertyMap_Insert(PropertyMap* map, int32_t id, RValue* cell);
// PropertyMap::Remove; an absent id or a null map changes nothing.
void PropertyMap_Remove(PropertyMap* map, int32_t id);
// Called after every removal of a live map's variable (a later variable may take the removed one's cell): the
// interpreter forgets the cells it keeps for the running code's locals. Main thread; null: none.
void PropertyMap_SetRemovedHook(void (*hook)());
// Frees every value (set to undefined) and gives every cell back. With keep the emptied map is kept, and true is
// returned, when its capacity is at most 8; otherwise the map is destroyed and false returned.
bool PropertyMap_Release(PropertyMap* map, bool keep);

// A cell from the pool, unset; null only when memory ran out.
RValue* VarCell_Alloc();
void VarCell_Free(RValue* cell);
// Returns a chain of count cells linked through their payload (the collector thread's freed cells).
void VarCell_SpliceFree(RValue* head, RValue* tail, uint64_t count);
// Bytes of the free cells both pools hold, for the memory statistics.
uint64_t VarCell_PoolBytes();
