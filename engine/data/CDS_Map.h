// Maps: hash tables from key values to values, addressed by a map id. They also carry every asynchronous result
// to scripts (DsMap_CreateFromPairs), and JSON and native extensions fill them.
//
// A map keeps a fixed number of buckets (256 unless ds_map_create asks otherwise), each a two-way chain of nodes
// in the order their keys were added. Keys hash with the CRC-32 register (no final inversion) over a number's 8
// bytes, a string's text, the payload of the pointer kinds; undefined and unset hash as 0; the other kinds as
// their number (so the int32 1, the int64 1, true and 1.0 are one key). Two keys are equal when their hashes
// are equal and they compare equal with the data-structure precision.
//
// Iteration order, for every walk (find first/next/previous/last, to-array, copy, write, marking, clearing):
// buckets 0 .. mask, each from its first node to its last. It follows (hash AND mask), not insertion across
// buckets. Once a map holds more than twice as many entries as buckets, lookups go through an index from the
// whole hash to its nodes (kept in bucket order), so they stay constant-time however few buckets the map has;
// the buckets and their order are unchanged. The index slots hold the hash beside the node, so a probe reads no
// node until the hash matches. A map's nodes come from blocks of its own, in the order they are made (a deleted
// node is reused by the map's next one): look-ups that follow the adding order walk memory in order.
//
// Nested marks are set on values only, never on keys. Threads: the caller of these methods holds "DsMutex",
// except while a map is built by one thread before it has an id (DsMap_CreateFromPairs).
#pragma once

#include "core/RValue.h"

#include <cstdint>

class DS_GCProxy;
class ZZObjectBase;

class CDS_Map {
public:
    struct Node {
        Node* previous;
        Node* next;
        Node* sameHash; // the next node of the same hash, in bucket order (while the index exists)
        uint32_t hash;
        RValue key;
        RValue value;
    };
    struct Bucket {
        Node* first;
        Node* last;
    };

    static constexpr int32_t kDefaultBuckets = 256;

    // An empty map of that many buckets (a count below 1 gives the default).
    explicit CDS_Map(int32_t bucketCount = kDefaultBuckets);
    // Clears the map (its nested structures go too) and frees the buckets; releases the proxy.
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    // The node of the key, or null.
    Node* Find(const RValue* key) const;
    // Adds copies of key and value unless the key is present; true when stored.
    bool Add(const RValue* key, const RValue* value);
    // Add with a string key and, as value, the text when one is given, else the number.
    bool AddKeyValue(const char* key, double number, const char* text);
    // Refuses a key of kind vec3, vec4, vec44, accessor, null, iterator or beyond ref ("Illegal key type for
    // ds_map", false). A present key takes the new key value and the value, previous (when given) receiving a copy
    // of the old value; a new key is added, previous receiving a copy of the value.
    bool Set(const RValue* key, const RValue* value, RValue* previous);
    // Overwrites a present key's value (true), else adds the pair (false).
    bool Replace(const RValue* key, const RValue* value);
    // Removes the key's entry (key and value released as plain values); nothing for an absent key.
    void Delete(const RValue* key);
    // Destroys the structures that values mark, releases every entry, empties every bucket and releases the
    // proxy (the lock is taken here). The buckets stay.
    void Clear();
    // This map becomes a copy of the source (marks included); its own entries are released as plain values.
    void Copy(const CDS_Map* source);
    int32_t Size() const { return m_count; }

    // The first and last node in iteration order; the node after and before the given key's (null at the ends
    // and for an absent key). FindNext takes the key's own node; FindPrevious the first node in iteration order
    // whose key compares equal, whatever its hash.
    Node* FindFirst() const;
    Node* FindLast() const;
    Node* FindNext(const RValue* key) const;
    Node* FindPrevious(const RValue* key) const;
    // The node after this one in iteration order, or null.
    Node* Next(const Node* node) const;

    // The text form (header 403), a new text freed with MemoryManager::Free.
    char* WriteText() const;
    // Replaces the entries with a text's (an entry whose key is present keeps its first value; the older
    // "flag:key:value," form appends every entry). The map is emptied for an empty text or one of another kind;
    // a damaged text raises a script error and leaves the map as it was.
    bool ReadText(const char* text);

    // What the collector proxy greys: every key and value in iteration order.
    void MarkValues(ZZObjectBase* proxy) const;

    Bucket* m_pBuckets; // made by the first entry: an empty map (an event's header map) costs no bucket array
    int32_t m_mask;
    int32_t m_count = 0;
    // Set while it is being cleared or destroyed: marks that lead back to it are released as plain values.
    bool m_releasing = false;
    DS_GCProxy* m_pProxy = nullptr;

private:
    struct IndexSlot {
        Node* first; // the first node of the hash in iteration order; null for an empty slot
        uint32_t hash;
    };
    // A block of nodes, which follow it from the first cache-line boundary (a node is one line); the blocks double
    // in size up to a limit.
    struct NodeBlock {
        NodeBlock* next;
        Node* nodes;
        int32_t capacity;
        int32_t used;
    };
    // A node's storage: a deleted one, else the next of the newest block (a new block when it is full).
    Node* NewNode();
    void FreeBlocks();
    void AllocBuckets();
    // The index slot of a hash: the one holding it, or the empty slot where it would go.
    IndexSlot* SlotOf(uint32_t hash) const;
    uint32_t IndexHome(uint32_t hash) const;
    void IndexInsert(Node* node);
    void IndexRemove(Node* node);
    // Makes the index afresh at two to four slots per distinct hash (at least 16).
    void BuildIndex();
    // Frees every node and the index; the buckets empty (nested structures are not destroyed).
    void FreeAllNodes();
    // A new node of the hash (its key and value the number 0), appended to its bucket.
    Node* Link(uint32_t hash);
    // A new node of copies of key and value, appended to its bucket.
    void Append(uint32_t hash, const RValue* key, const RValue* value);
    void Unlink(Node* node);
    void FreeNode(Node* node);

    IndexSlot* m_pIndex = nullptr;
    NodeBlock* m_pBlocks = nullptr; // the newest first
    Node* m_pFreeNodes = nullptr;   // deleted nodes, linked through next
    uint32_t m_indexMask = 0;
    int64_t m_indexUsed = 0; // occupied slots (distinct hashes)
};

// The key hash.
uint32_t DsMap_HashKey(const RValue* key);

// A new map (any thread) holding one entry per triple (key text, number, string text or null): the value is
// the string when one is given, else the number; a key met again keeps its first triple. Returns the map id.
int32_t DsMap_CreateFromPairs(int32_t count, ...);

// --- operations for other subsystems; each takes "DsMutex"
// False for a null key, a free or unknown id; else adds key -> bool (true also when the key was present).
bool DsMap_AddBool(int32_t mapId, const char* key, bool value);
// The same with a number (touch-gesture events).
bool DsMap_AddRealChecked(int32_t mapId, const char* key, double value);
// Add of key -> string, number or int64; whether it was stored (false also for a free or unknown id).
bool DsMap_AddString(int32_t mapId, const char* key, const char* value);
bool DsMap_AddReal(int32_t mapId, const char* key, double value);
bool DsMap_AddInt64(int32_t mapId, const char* key, int64_t value);
// Add of any key and value; a free or unknown id raises "Data structure with index %d, does not exist" and
// answers false.
bool DsMap_AddPair(int32_t mapId, const RValue* key, const RValue* value);
// DsMap_AddPair with a string key, the id also checked as the map built-ins check it.
bool DsMap_AddValue(int32_t mapId, const char* key, const RValue* value);
// As ds_map_add_list: the list id is checked and stored marked as a nested list.
bool DsMap_AddListByName(int32_t mapId, const char* key, int32_t listId);
// Checks the id as the map built-ins do and clears the map.
void DsMap_ClearById(int32_t mapId);
