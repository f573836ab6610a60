// The variables of a garbage-collected object: a map from variable id to a value cell.
//
// Its slot order is the order in which scripts see an object's variables, so it is exactly the one CHashMap gives
// to ids hashed as id + 1 (capacity 8 to start with, doubling when the count passes 0.6 of it; robin-hood
// placement). A value cell never moves while its map grows: callers keep cell pointers across insertions.
// Cells live beside their ids, sized to what the map holds:
//   - a map of capacity 8 (at most five variables) holds its eight slots as four-bit cell numbers, and its first two
//     cells with their ids inside itself, so that a plain struct of one or two members needs no block beyond its
//     object (which keeps its map inside itself); a block of three more cells and their ids comes when a third cell
//     is needed;
//   - past capacity 8 the map is a CHashMap of cell pointers: the cells it had stay where they are, further ones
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
    static constexpr int32_t kInlineCells = 2; // the cells inside the map
    static constexpr int32_t kExtraCells = 3;  // the cells of the block that follows them
    static constexpr int32_t kFreeCell = -1;   // the id a free cell of the small form holds

    PropertyMap();
    // Frees the map's storage; the values and the pool cells must have been given back (PropertyMap_Release, or
    // the collector thread's hand-over).
    ~PropertyMap();
    PropertyMap(const PropertyMap&) = delete;
    PropertyMap& operator=(const PropertyMap&) = delete;

    RValue* Find(int32_t id) const; // null when absent
    // Find's common cases, small enough to inline: the id near its home slot in a large map (CHashMap::FindNearHome)
    // or in one of the small form's own two cells. Null when the id is elsewhere or absent: Find tells which.
    RValue* FindNear(int32_t id) const
    {
        if (m_isLarge) {
            RValue* const* cell = m_large->FindNearHome(id);
            return cell ? *cell : nullptr;
        }
        if (id == kFreeCell)
            return nullptr;
        return m_ids[0] == id ? const_cast<RValue*>(m_cells) : m_ids[1] == id ? const_cast<RValue*>(m_cells + 1) : nullptr;
    }
    // Find that first tries the cell where the caller found the id before (*hint: a cell number of the small form,
    // -1 for none), and keeps the cell it finds in *hint: the structs one constructor makes hold each member in the
    // same cell, so a code site that reads a member of many of them finds it without a search.
    RValue* FindHinted(int32_t id, int32_t* hint) const
    {
        if (RValue* cell = AtHint(id, *hint))
            return cell;
        return FindAndHint(id, hint);
    }
    // The cell the hint numbers when it holds the id; null otherwise (nothing looked up).
    RValue* AtHint(int32_t id, int32_t hint) const
    {
        const uint32_t number = uint32_t(hint);
        if (!m_isLarge && (number < uint32_t(kInlineCells)
                               ? m_ids[number] == id
                               : number < uint32_t(kInlineCells + kExtraCells) && m_extra &&
                                     m_extra->ids[number - kInlineCells] == id))
            return CellNumbered(number);
        return nullptr;
    }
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
    // Capacity 8: the slots and cells in the map itself and its block, no pool cell.
    bool IsSmall() const { return !m_isLarge; }
    // The small form's release (PropertyMap_Release): every value freed, then the map emptied for reuse (keep) or
    // destroyed. A kept map of at most its two inline cells, a plain struct's as the collector recycles it by the
    // thousand, empties inline.
    void ReleaseSmall(bool keep)
    {
        if (m_extra || !keep) {
            ReleaseSmallWhole(keep);
            return;
        }
        static_assert(kInlineCells == 2, "the inline cells are emptied one by one");
        EmptyInlineCell(0);
        EmptyInlineCell(1);
        m_slots = 0;
        m_count = 0;
    }
    // True for a cell of the map or its block; false for a pool cell, which the map's owner gives back.
    bool OwnsCell(const RValue* cell) const;
    // Every cell in slot order, without the iterator's per-slot dispatch. The visit may change the cell, not the map.
    template <typename Visit>
    void ForEachCell(Visit visit) const
    {
        if (m_isLarge) {
            for (auto [id, cell] : *m_large)
                visit(cell);
            return;
        }
        for (uint32_t slots = m_slots; slots != 0; slots >>= 4) {
            if (uint32_t number = slots & 15u)
                visit(CellNumbered(number - 1));
        }
    }
    // Every variable in slot order, visit(id, cell), as ForEachCell walks them.
    template <typename Visit>
    void ForEachVariable(Visit visit) const
    {
        if (m_isLarge) {
            for (auto [id, cell] : *m_large)
                visit(id, cell);
            return;
        }
        for (uint32_t slots = m_slots; slots != 0; slots >>= 4) {
            if (uint32_t number = slots & 15u)
                visit(IdNumbered(number - 1), CellNumbered(number - 1));
        }
    }
    // Starts fetching the block of the third and later cells (the collector's walks run ahead of what they free).
    void Prefetch() const { __builtin_prefetch(m_extra); }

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
    void ReleaseSmallWhole(bool keep);
    void EmptyInlineCell(int32_t n)
    {
        if (m_ids[n] == kFreeCell)
            return;
        RValue_Free(m_cells + n);
        m_cells[n].kind = VALUE_UNDEFINED;
        m_ids[n] = kFreeCell;
    }
    using LargeMap = CHashMap<int32_t, RValue*, PropertyMapKeys>;
    // Cells 2 to 4 and their ids (60 bytes: one element of the memory manager's 64-byte pool).
    struct Extra {
        RValue cells[kExtraCells];
        int32_t ids[kExtraCells];
    };

    // The item in a slot; false when the slot is empty.
    bool At(int32_t slot, Item* item) const;
    uint32_t SlotNumber(uint32_t slot) const { return (m_slots >> (slot * 4)) & 15u; } // cell number + 1; 0: empty
    void SetSlotNumber(uint32_t slot, uint32_t number)
    {
        m_slots = (m_slots & ~(15u << (slot * 4))) | (number << (slot * 4));
    }
    // Cells 0 and 1 in the map, 2 to 4 in its block.
    RValue* CellNumbered(uint32_t number) const
    {
        return number < uint32_t(kInlineCells) ? const_cast<RValue*>(m_cells + number)
                                               : m_extra->cells + (number - kInlineCells);
    }
    // The id a cell of the small form holds; kNoId when the cell is free.
    int32_t& IdNumbered(uint32_t number)
    {
        return number < uint32_t(kInlineCells) ? m_ids[number] : m_extra->ids[number - kInlineCells];
    }
    int32_t IdNumbered(uint32_t number) const { return const_cast<PropertyMap*>(this)->IdNumbered(number); }

    RValue* FindSmall(int32_t id) const;
    RValue* FindAndHint(int32_t id, int32_t* hint) const;
    RValue* AddSmall(int32_t id);
    bool RemoveSmall(int32_t id);
    bool TakeCellNumber(uint32_t* number);
    void ClearSmall();
    // Moves the entries into a CHashMap of the given capacity, in slot order (as a doubling re-stores them).
    bool GrowLarge(int32_t capacity);

    uint32_t m_slots = 0; // the small form's eight slots, four bits each, slot 0 lowest
    uint8_t m_count = 0;  // of the small form
    bool m_isLarge = false;
    union {
        int32_t m_ids[kInlineCells]; // the small form's ids of cells 0 and 1
        LargeMap* m_large;           // past capacity 8
    };
    RValue m_cells[kInlineCells];
    Extra* m_extra = nullptr; // cells 2 to 4; null until the third cell
};

// Constructs an empty map in the given storage (sizeof(PropertyMap), suitably aligned): a plain object keeps its
// map right behind itself.
PropertyMap* PropertyMap_Init(void* storage);
RValue* PropertyMap_Find(PropertyMap* map, int32_t id); // null when absent
// Enters an absent id whose value was prepared in a cell from VarCell_Alloc: the value moves into a cell of the
// map and the given cell goes back to the pool.
void PropertyMap_Insert(PropertyMap* map, int32_t id, RValue* cell);
// PropertyMap::Remove; an absent id or a null map changes nothing.
void PropertyMap_Remove(PropertyMap* map, int32_t id);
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
