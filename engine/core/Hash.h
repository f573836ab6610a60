// Hash maps of the runtime core.
//
// CHashMap: open addressing over a power-of-two table of entries {value, key, hash} with robin-hood
// probing: an insertion takes the slot of any resident that is closer to its home slot
// (hash & mask) than the newcomer has come, and carries the resident on; so a search stops at the
// first resident closer to home than the search has come.
// Invariants:
//   - a stored hash is the key's hash with bit 31 cleared (a result of 0 is stored as 1); hash 0
//     marks an empty entry;
//   - before an insertion the table doubles when count > (int)(capacity x 0.6), or when an earlier
//     insertion probed more than 16 slots and count > (int)(capacity x 0.4); it never shrinks;
//   - removal shifts the following displaced entries one slot back, so no tombstones exist.
// The slot order is the iteration order, and scripts see it (variable maps), so it is exactly the
// one this algorithm gives. Keys and values are copied as bytes: both must be trivially copyable.
// No lock: owners lock when needed.
//
// ChainedHash: int32 key -> pointer, chained in {head, tail} buckets (bucket = key & mask), nodes
// from the memory manager. Holds the instance-id table.
#pragma once

#include "core/MemoryManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// --- hash functions

// MurmurHash3, x86 32-bit variant: 4-byte little-endian blocks, the tail bytes, then the final mix with the
// length. Null bytes hash as none.
uint32_t MurmurHash3_x86_32(const void* bytes, size_t length, uint32_t seed);
// MurmurHash3_x86_32 with seed 0 over the text without its terminator. Null hashes as "".
uint32_t Hash_CString(const char* text);
// Byte comparison of two texts; null equals only null.
bool Hash_CStringEqual(const char* a, const char* b);

constexpr uint32_t CHashMap_HashInt(int32_t key)
{
    return uint32_t(key) * 0x9E3779B1u + 1u;
}

inline uint32_t CHashMap_HashPointer(const void* p)
{
    return uint32_t((reinterpret_cast<uintptr_t>(p) >> 6) * 7 + 1);
}

// --- key policies: a policy offers static Hash(key) -> uint32_t and Equal(key, key) -> bool.
// A map with its own hash (the variable maps hash ids as id + 1) passes its own policy. A policy of 4-byte keys
// that are equal exactly when their bytes are declares kBitwiseEqual: a look-up then compares key and hash at once.

struct CHashIntKeys {
    static constexpr bool kBitwiseEqual = true;
    static uint32_t Hash(int32_t key) { return CHashMap_HashInt(key); }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};

struct CHashPointerKeys {
    static uint32_t Hash(const void* key) { return CHashMap_HashPointer(key); }
    static bool Equal(const void* a, const void* b) { return a == b; }
};

struct CHashCStringKeys {
    static uint32_t Hash(const char* key) { return Hash_CString(key); }
    static bool Equal(const char* a, const char* b) { return Hash_CStringEqual(a, b); }
};

template <typename K>
struct CHashDefaultKeys;
template <>
struct CHashDefaultKeys<int32_t> : CHashIntKeys {};
template <>
struct CHashDefaultKeys<const char*> : CHashCStringKeys {};
template <typename T>
struct CHashDefaultKeys<T*> : CHashPointerKeys {};

// --- CHashMap

template <typename K, typename V, typename Keys = CHashDefaultKeys<K>>
class CHashMap {
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                  "CHashMap moves keys and values as bytes");

public:
    struct Entry {
        V value;
        K key;
        int32_t hash;
    };
    // Called with the old key and value when an entry is replaced, removed or cleared. It must not
    // touch the map.
    using OnRemove = void (*)(K* key, V* value);

    // The capacity is rounded up to a power of two. The entries are made by the first insertion.
    explicit constexpr CHashMap(int32_t capacity = 8, OnRemove onRemove = nullptr)
        : m_onRemove(onRemove)
    {
        SetCapacity(RoundUpToPowerOfTwo(capacity));
    }
    ~CHashMap() { MemoryManager::Free(m_entries); }
    CHashMap(const CHashMap&) = delete;
    CHashMap& operator=(const CHashMap&) = delete;

    void SetOnRemove(OnRemove onRemove) { m_onRemove = onRemove; }

    // Stores the pair; an equal key already present is replaced (on-remove called once, count kept). True when a
    // key was replaced so.
    bool Insert(K key, V value)
    {
        if (!m_entries && !MakeEntries(m_capacity))
            return false;
        bool longProbe = m_longestProbe > kLongProbe && m_count > int32_t(float(m_capacity) * 0.4f);
        if ((m_count > int32_t(float(m_capacity) * 0.6f) || longProbe) && m_capacity < kMaxCapacity)
            Rehash(m_capacity * 2);
        if (m_count >= m_capacity)
            return false; // only when memory ran out while growing: no empty slot is left
        return Store(Entry{value, key, StoredHash(key)});
    }

    // Grows the table at once to the capacity that takes count entries without doubling on the way (the entries
    // are still made by the first insertion when none are yet). Never shrinks.
    void Reserve(int32_t count)
    {
        int32_t capacity = m_capacity;
        while (count > int32_t(float(capacity) * 0.6f) && capacity < kMaxCapacity)
            capacity *= 2;
        if (capacity == m_capacity)
            return;
        if (m_entries)
            Rehash(capacity);
        else
            SetCapacity(capacity);
    }

    // The stored value, or null.
    V* Find(const K& key)
    {
        Entry* entry = EntryOf<true>(key);
        return entry ? &entry->value : nullptr;
    }

    // Find's first two steps alone, small enough to inline: the stored value when the key sits in its home slot or
    // the next, where nearly every look-up ends; null otherwise, when Find tells whether the key is further on.
    V* FindNearHome(const K& key) const
    {
        static_assert(kBitwiseKeys, "the keys near home are compared bitwise");
        if (!m_entries)
            return nullptr;
        const uint32_t raw = Keys::Hash(key);
        if (Entry* entry = EntryIfAt(m_entries, raw, key))
            return &entry->value;
        Entry* next = EntryIfAt(m_entries, raw + 1, key);
        return next ? &next->value : nullptr;
    }

    // Compares the stored hash only: the first entry with the key's 31-bit hash answers. Right for
    // hashes that are one-to-one on the keys in use; otherwise two keys can answer for each other.
    V* FindByHash(const K& key)
    {
        Entry* entry = EntryOf<false>(key);
        return entry ? &entry->value : nullptr;
    }

    // False when the key is absent.
    bool Remove(const K& key)
    {
        Entry* entry = EntryOf<true>(key);
        if (!entry)
            return false;
        int32_t slot = int32_t(entry - m_entries);
        if (m_onRemove)
            m_onRemove(&m_entries[slot].key, &m_entries[slot].value);
        for (;;) {
            int32_t next = (slot + 1) & Mask();
            const Entry& e = m_entries[next];
            if (e.hash == 0 || Distance(next, e.hash) == 0)
                break;
            m_entries[slot] = e;
            slot = next;
        }
        m_entries[slot] = Entry{};
        --m_count;
        return true;
    }

    // Makes the entries anew at the same capacity, calling on-remove for every entry first.
    void Clear()
    {
        if (!m_entries)
            return;
        if (m_onRemove) {
            for (int32_t i = 0; i < m_capacity; ++i) {
                if (m_entries[i].hash != 0)
                    m_onRemove(&m_entries[i].key, &m_entries[i].value);
            }
        }
        std::memset(static_cast<void*>(m_entries), 0, sizeof(Entry) * size_t(m_capacity));
        m_count = 0;
        m_longestProbe = 0;
    }

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    // The entry in a slot (below Capacity()), or null when the slot is empty.
    const Entry* EntryAt(int32_t slot) const
    {
        return m_entries && m_entries[slot].hash != 0 ? &m_entries[slot] : nullptr;
    }

    // Iteration in slot order: for (auto [key, value] : map). No insertion or removal meanwhile.
    struct Item {
        const K& key;
        V& value;
    };
    class Iterator {
    public:
        Iterator(Entry* at, Entry* end) : m_at(at), m_end(end) { SkipEmpty(); }
        Item operator*() const { return Item{m_at->key, m_at->value}; }
        Iterator& operator++()
        {
            ++m_at;
            SkipEmpty();
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_at != other.m_at; }

    private:
        void SkipEmpty()
        {
            while (m_at != m_end && m_at->hash == 0)
                ++m_at;
        }
        Entry* m_at;
        Entry* m_end;
    };
    Iterator begin() { return Iterator(m_entries, EntriesEnd()); }
    Iterator end() { return Iterator(EntriesEnd(), EntriesEnd()); }

private:
    static constexpr int32_t kLongProbe = 16;
    static constexpr int32_t kMaxCapacity = 1 << 30;

    static constexpr int32_t RoundUpToPowerOfTwo(int32_t n)
    {
        int32_t p = 1;
        while (p < n && p < kMaxCapacity)
            p <<= 1;
        return p;
    }

    // A hash that would read as "empty" is stored as 1, so that no key can be lost.
    static int32_t StoredHash(const K& key)
    {
        int32_t h = int32_t(Keys::Hash(key) & 0x7FFFFFFFu);
        // A branch, not a select: it is almost never taken, and the look-up's address need not wait for it.
        if (h == 0) [[unlikely]]
            h = 1;
        return h;
    }

    // The capacity and its mask are stored; the two growth thresholds follow from the capacity when inserting.
    constexpr void SetCapacity(int32_t capacity)
    {
        m_capacity = capacity;
        m_mask = capacity - 1;
    }
    constexpr int32_t Mask() const { return m_mask; }

    Entry* EntriesEnd() const { return m_entries ? m_entries + m_capacity : nullptr; }

    int32_t Distance(int32_t slot, int32_t hash) const { return (slot - (hash & Mask())) & Mask(); }

    // Cleared here rather than handed over cleared: the C heap gives a large block as pages it has not touched, and
    // a table's first insertions read a slot before they write it, which costs each page a second fault.
    bool MakeEntries(int32_t capacity)
    {
        const uint64_t bytes = sizeof(Entry) * uint64_t(capacity);
        void* entries = MemoryManager::Alloc(bytes, __FILE__, __LINE__, false);
        if (!entries)
            return false;
        std::memset(entries, 0, size_t(bytes));
        m_entries = static_cast<Entry*>(entries);
        SetCapacity(capacity);
        m_count = 0;
        m_longestProbe = 0;
        return true;
    }

    // Keeps the old table when memory runs out.
    void Rehash(int32_t capacity)
    {
        Entry* old = m_entries;
        int32_t oldCapacity = m_capacity;
        if (!MakeEntries(capacity))
            return;
        for (int32_t i = 0; i < oldCapacity; ++i) {
            if (old[i].hash != 0)
                Store(old[i]);
        }
        MemoryManager::Free(old);
    }

    // Robin-hood placement: the carried entry takes the slot of any resident closer to its home,
    // and the resident is carried on. True when the carried key replaced an equal one.
    bool Store(Entry carried)
    {
        ++m_count;
        const int32_t mask = Mask();
        int32_t slot = carried.hash & mask;
        int32_t distance = 0;
        int32_t steps = 0;
        bool replaced = false;
        for (;; slot = (slot + 1) & mask, ++distance, ++steps) {
            Entry& e = m_entries[slot];
            if (e.hash == 0) {
                e = carried;
                break;
            }
            if (e.hash == carried.hash && Keys::Equal(e.key, carried.key)) {
                if (m_onRemove)
                    m_onRemove(&e.key, &e.value);
                e = carried;
                --m_count;
                replaced = true;
                break;
            }
            int32_t resident = Distance(slot, e.hash);
            if (resident < distance) {
                std::swap(e, carried);
                distance = resident;
            }
        }
        if (steps > m_longestProbe)
            m_longestProbe = steps;
        return replaced;
    }

    // Bitwise 4-byte keys: an entry holds the key exactly when its key bytes are the key's and it is not empty
    // (an equal key always carries the same hash), so a look-up needs no stored hash to compare.
    static constexpr bool kBitwiseKeys = [] {
        if constexpr (requires { Keys::kBitwiseEqual; })
            return Keys::kBitwiseEqual && sizeof(K) == 4;
        else
            return false;
    }();
    static bool SameBits(const K& a, const K& b)
    {
        uint32_t x;
        uint32_t y;
        std::memcpy(&x, &a, sizeof x);
        std::memcpy(&y, &b, sizeof y);
        return x == y;
    }

    // The slot a raw hash (or a slot number past it) picks when it holds the key (keys compared bitwise), else null.
    // The common path runs straight through: one branch for both tests.
    Entry* EntryIfAt(Entry* entries, uint32_t raw, const K& key) const
    {
        Entry* first = entries + (raw & uint32_t(Mask()));
        return __builtin_expect(SameBits(first->key, key) & (first->hash != 0), 1) ? first : nullptr;
    }

    // The entry holding the key, or null. Slots are unsigned, so that no index is widened with its sign.
    template <bool kCompareKeys>
    Entry* EntryOf(const K& key) const
    {
        Entry* entries = m_entries;
        if (!entries)
            return nullptr;
        if constexpr (kCompareKeys && kBitwiseKeys) {
            // Most look-ups end at their first slot. The raw hash's slot is the stored hash's for every key but
            // the two whose hash reads 0 (stored as 1); for those a key found here is still the key's own entry.
            const uint32_t mask = uint32_t(Mask());
            const uint32_t raw = Keys::Hash(key);
            const uint32_t home = raw & mask;
            if (Entry* first = EntryIfAt(entries, raw, key))
                return first;
            // The first slot was the home slot and did not hold the key, so the walk goes on from the next one
            // (no stop can come at distance 0); the two keys stored with hash 1 walk from their own home.
            if ((raw & 0x7FFFFFFFu) == 0) [[unlikely]]
                return Probe<true>(key, 1, 1u & mask, 0);
            return Probe<true>(key, int32_t(raw & 0x7FFFFFFFu), (home + 1) & mask, 1);
        }
        const int32_t h = StoredHash(key);
        return Probe<kCompareKeys>(key, h, uint32_t(h) & uint32_t(Mask()), 0);
    }

    // The walk for a key of stored hash h from a slot at that distance from its home slot. A match is tested
    // first: an entry holding the key answers whatever its distance.
    template <bool kCompareKeys>
    Entry* Probe(const K& key, int32_t h, uint32_t slot, uint32_t distance) const
    {
        Entry* entries = m_entries;
        const uint32_t mask = uint32_t(Mask());
        for (;; ++distance, slot = (slot + 1) & mask) {
            Entry* e = entries + slot;
            if constexpr (kCompareKeys && kBitwiseKeys) {
                if (SameBits(e->key, key) && e->hash != 0)
                    return e;
            } else if (e->hash == h && (!kCompareKeys || Keys::Equal(e->key, key))) {
                return e;
            }
            if (e->hash == 0 || ((slot - uint32_t(e->hash)) & mask) < distance)
                return nullptr;
        }
    }

    int32_t m_capacity = 0;
    int32_t m_count = 0;
    Entry* m_entries = nullptr;
    OnRemove m_onRemove = nullptr;
    int32_t m_longestProbe = 0;
    int32_t m_mask = 0;
};

// --- ChainedHash

// The untyped table behind ChainedHash.
class ChainedHashBase {
public:
    ChainedHashBase(const ChainedHashBase&) = delete;
    ChainedHashBase& operator=(const ChainedHashBase&) = delete;

    // Frees every node; the values are the caller's.
    void Clear();
    int32_t Count() const { return m_count; }
    int32_t BucketCount() const { return m_mask + 1; }

protected:
    // The bucket count is rounded up to a power of two; the buckets are made by the first insertion.
    explicit ChainedHashBase(int32_t bucketCount);
    ~ChainedHashBase();

    bool InsertPointer(int32_t key, void* value);
    void* FindPointer(int32_t key) const;
    void* RemovePointer(int32_t key);

private:
    struct Node;
    struct Bucket;
    Bucket* m_buckets = nullptr;
    int32_t m_mask = 0;
    int32_t m_count = 0;
};

template <typename T>
class ChainedHash : public ChainedHashBase {
public:
    explicit ChainedHash(int32_t bucketCount = 512) : ChainedHashBase(bucketCount) {}

    // Appends a node at the tail of the key's bucket; false only when memory ran out.
    bool Insert(int32_t key, T* value) { return InsertPointer(key, value); }
    // The value of the first node with the key, from the bucket's head; null when there is none.
    T* Find(int32_t key) const { return static_cast<T*>(FindPointer(key)); }
    // Unlinks the first node with the key and gives back its value (null when there is none).
    T* Remove(int32_t key) { return static_cast<T*>(RemovePointer(key)); }
};
