// Maps: hash tables from key values to values, addressed by a map id. They also carry every asynchronous result
// to scripts (DsMap_CreateFromPairs), and JSON and native extensions fill them.
//
// A map keeps a fixed number of buckets (256 unless ds_map_create asks otherwise), each a two-way chain of nodes
// in the order their keys were added. Keys hash with the CRC-32 register (no final inversion) over a number's 8
// bytes, a string's text, the payload of the pointer kinds; undefined and unset hash as 0; the other kinds as
// their number (so the int32 1, the int64 1, true and 1.0 are one key). Two keys are equal when their hashes
// are equal and they compare equal with the data-structure precision.
//
// Iteration order, for every walk that shows entries (find first/next/previous/last, to-array, copy, write,
// clearing's destruction of nested structures): buckets 0 .. mask, each from its first node to its last. It follows
// (hash AND mask), not insertion across buckets. The buckets only order: the nodes live in one open-addressing
// table (linear probing from a slot drawn from the whole hash; see below for how full it gets, removed nodes included),
// so a look-up costs the same however few buckets the map has. While every key is a text that no value of another
// kind can equal (none reads as a number or a bool), a short text's probe starts from a slot drawn from its bytes
// instead: finding it computes no CRC, and a key of another kind is missing at once. The first key that breaks
// this places every node by its hash again. A node is 48 bytes holding its links, its hash, its key and its value;
// a text key of up to 16 bytes is held as those bytes in the node itself, with no string of its own (a big map of
// short names costs its table and little else), and a reader of the key asks the map for it (KeyHold, CopyKey).
// Finding a short text key reads the text looked for and that node (a table of a large page or more lies on large
// pages of its own). A table that grows doubles once half of it is in use; one made for a count known beforehand
// (Reserve) is sized to it, four fifths in use, and its slot count need not be a power of two. Nodes move only
// when the table is made afresh, which only adding and reserving do, and when a map made from a shape
// (CDS_MapShape) is first written; a node pointer stays valid until then.
//
// Nested marks are set on values only, never on keys. Threads: the caller of these methods holds "DsMutex",
// except while a map is built by one thread before it has an id (DsMap_CreateFromPairs).
#pragma once

#include "core/CRC32.h"
#include "core/RValue.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

class CDS_MapShape;
class CDS_MapRun;
class DS_GCProxy;
class ZZObjectBase;

class CDS_Map {
public:
    // A node of the table. Links are slot numbers plus one (0: none), so a table made of zeroes is empty.
    struct Node {
        uint32_t previous; // the node before it in its bucket
        uint32_t next;     // the node after it in its bucket
        uint32_t hash;
        uint8_t state;      // kFree, kLive or kRemoved
        uint8_t textLength; // a key held as text: its byte count plus one, else 0 (the key is in storedKey)
        uint16_t spare;     // always 0: a look-up compares it with the rest of the word
        union {
            char text[16];    // a text key of up to 16 bytes whose record counts no byte past its end, zero-padded
            RValue storedKey; // any other key
        };
        RValue value;
    };
    // A node's key as a value, for reading while the holder lives: a key held as text is copied into it (the node
    // may go meanwhile), any other key is one more reference. Never stored: its string is the holder's own.
    class KeyHold {
    public:
        explicit KeyHold(const Node* node);
        ~KeyHold();
        KeyHold(const KeyHold&) = delete;
        KeyHold& operator=(const KeyHold&) = delete;
        const RValue* Get() const { return &m_value; }
        const RValue& operator*() const { return m_value; }
        const RValue* operator->() const { return &m_value; }

    private:
        bool m_counted; // the key is not held as text: m_value holds a reference
        RValue m_value;
        RefString m_record;
        char m_text[17];
    };
    // A counted copy of a node's key into out (a new string for a key held as text), for a result or a store.
    static void CopyKey(const Node* node, RValue* out);
    struct Bucket {
        uint32_t first;
        uint32_t last;
    };

    static constexpr int32_t kDefaultBuckets = 256;
    // The most keys a shape lends a map (CDS_MapShape).
    static constexpr int32_t kMostLentKeys = 8;

    // An empty map of that many buckets (a count below 1 gives the default).
    explicit CDS_Map(int32_t bucketCount = kDefaultBuckets);
    // Clears the map (its nested structures go too) and frees the buckets; releases the proxy. A map still reading
    // a shape's nodes holds nothing but its values, none of them a nested structure.
    ~CDS_Map()
    {
        if (m_pLender)
            ReleaseLentValues();
        else
            ReleaseOwn();
    }
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;
    // A burst of asynchronous results makes and destroys a map each: a thread keeps a few hundred maps' blocks for
    // the next ones.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // A key as look-ups compare it: its hash and, for a text, its length and its bytes zero-padded to 16 as a node
    // keeps a short text. Made once, it serves any number of maps while the key lives unchanged.
    struct Probe {
        explicit Probe(const RValue* keyValue);
        const RValue* key;
        uint32_t hash;
        bool isText;
        const char* text; // a text key's bytes (a missing text reads as empty)
        size_t length;
        uint64_t word[2];
    };

    // A node's value. Every reader of a node's value asks here: a map made from a shape reads the shape's nodes
    // and keeps its values in itself until it is first written (a shape's node holds its key's place as value).
    const RValue* Value(const Node* node) const { return m_pLender ? &m_lentValues[node->value.v32] : &node->value; }
    // Before a write through a node (a found node's value, say): the map takes a table of its own if it still reads
    // a shape's, so that the nodes found after it are its own. False when the memory cannot be had (nothing is
    // written then).
    bool OwnTable() { return !m_pLender || TakeShapeTable(); }
    // Whether it still reads a shape's nodes: then none of its values marks a nested structure.
    bool ReadsShape() const { return m_pLender != nullptr; }

    // The node of the key, or null.
    Node* Find(const RValue* key) const;
    // Find of a text key whose record counts up to 16 bytes, settled inline: the node, null, or Unsettled() for a
    // key that takes Find. A map that places texts by their hash is walked by a call.
    Node* FindInline(const RValue* key) const;
    static Node* Unsettled() { return reinterpret_cast<Node*>(alignof(Node)); } // no node's address
    // A short text key's words as its node holds them.
    struct TextWords {
        uint64_t word0;
        uint64_t word1;
        uint32_t head;   // kLive, the text's length plus one, a zero spare: the node's bytes after its hash
        uint64_t joined; // the two words as the home is drawn from them
    };
    static TextWords WordsOf(uint64_t word0, uint64_t word1, uint32_t length)
    {
        return {word0, word1, (length << 8) + (1u << 8 | kLive), Joined(word0, word1)};
    }
    // The steps of FindInline for a caller that answers each itself, none of them a call. WordsSettle: true, with the
    // key's words, when the key is a text whose record counts up to 16 bytes and the map finds it by those words
    // alone in a table of its own (no other case of FindInline: a map that reads a shape's nodes is not one).
    bool WordsSettle(const RValue* key, TextWords* words) const;
    // The node at the words' home; the next node's line is asked for.
    Node* WordsHome(const TextWords& words) const;
    static bool HoldsWords(const Node* node, const TextWords& words);
    // The slot after the node's in a probe.
    Node* NextSlot(const Node* node) const
    {
        return node + 1 == m_pNodes + m_capacity ? m_pNodes : const_cast<Node*>(node) + 1;
    }
    // The probe on from a node that does not hold the words: the key's node, or null at a free slot.
    Node* WalkOn(const Node* node, const TextWords& words) const;
    // What a probe that ends at a free slot answers: null, or Unsettled() for a key whose record counts a zero (its
    // text is shorter than counted).
    static Node* Missed(const TextWords& words);
    Node* Find(const Probe& key) const;
    // Adds copies of key and value unless the key is present; true when stored.
    bool Add(const RValue* key, const RValue* value) { return Add(Probe(key), value); }
    bool Add(const Probe& key, const RValue* value);
    // Makes the table, now, as adding count keys in all would leave it, so that adding them makes it no more: placed by
    // the keys' hash unless textHomes (false when one of those keys is a text DsMap_TextMayEqualOtherKinds names, or
    // no text). Nothing when the table is so already, or the memory cannot be had.
    void Reserve(int64_t count, bool textHomes);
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

    // What the collector proxy greys: every key and value (in table order: the order of marking shows nowhere).
    void MarkValues(ZZObjectBase* proxy) const;

    Bucket* m_pBuckets; // made by the first entry: an empty map (an event's header map) costs no bucket array
    int32_t m_mask;
    int32_t m_count = 0;
    // Set while it is being cleared or destroyed: marks that lead back to it are released as plain values.
    bool m_releasing = false;
    DS_GCProxy* m_pProxy = nullptr;

private:
    friend class CDS_MapShape;
    friend class CDS_MapRun;
    static constexpr uint8_t kFree = 0;
    static constexpr uint8_t kLive = 1;
    static constexpr uint8_t kRemoved = 2;
    static constexpr uint32_t kShortText = sizeof(Node::text);

    // How the map holds its keys, in one word: a look-up tests them with one comparison.
    struct KeyTraits {
        bool equalKeys = false; // whether two entries may hold equal keys (the older text form appends them)
        bool oddKeys = false;   // whether a text key of up to 16 bytes is held as a value (see FindOdd)
        bool textHomes = true;  // every key a text no value of another kind equals: short texts placed by words
        bool lends = false;     // it reads a shape's nodes (m_pLender is set)
    };
    static_assert(sizeof(KeyTraits) == sizeof(uint32_t));
    uint32_t TraitsWord() const
    {
        uint32_t word;
        std::memcpy(&word, &m_traits, sizeof word);
        return word;
    }
    // The traits under which a short text is found by its words alone, in a table of the map's own.
    static constexpr uint32_t kWordsSettle = std::bit_cast<uint32_t>(KeyTraits{false, false, true, false});
    // The traits that hold keys apart from the walk of a short text's words.
    static constexpr uint32_t kKeysApart = std::bit_cast<uint32_t>(KeyTraits{true, true, false, false});

    // A map that reads the shape's nodes and buckets, its values not yet set.
    explicit CDS_Map(const CDS_MapShape& lender);

    Node* At(uint32_t link) const { return &m_pNodes[link - 1]; }
    uint32_t LinkOf(const Node* node) const { return uint32_t(node - m_pNodes) + 1; }
    // The slot of a mixed word: its top half scaled to the slot count (for a power of two, its top bits).
    uint32_t Scaled(uint64_t mixed) const { return uint32_t(((mixed >> 32) * m_capacity) >> 32); }
    // The slot a hash's probe starts from. CRC-32 leaves neighbouring keys ("key1", "key2") in neighbouring
    // hashes: the multiply spreads them.
    uint32_t Home(uint32_t hash) const { return Scaled(uint64_t(hash) * 0x9E3779B97F4A7C15ull); }
    // The slot after i in a probe.
    uint32_t After(uint32_t i) const { return i + 1 == m_capacity ? 0 : i + 1; }
    // The slot a short text's probe starts from under text homes, from its zero-padded words (equal words are an
    // equal text). The high half is folded down so that the multiply spreads a text's last bytes too.
    uint32_t TextHome(uint64_t word0, uint64_t word1) const { return TextHomeOfJoined(Joined(word0, word1)); }
    static uint64_t Joined(uint64_t word0, uint64_t word1) { return word0 + word1 * 0xC2B2AE3D27D4EB4Full; }
    uint32_t TextHomeOfJoined(uint64_t x) const { return Scaled((x ^ x >> 32) * 0x9E3779B97F4A7C15ull); }
    // One look-up in five or so goes on past its home's node: asking for the next node's line with the home's
    // overlaps the two misses of a big table (past the last slot it asks for nothing the table holds, harmlessly).
    // Always inlined: the compiler takes a function that only asks for memory to have no effect, and drops the calls.
    [[gnu::always_inline]] void PrefetchAfter(uint32_t home) const { __builtin_prefetch(&m_pNodes[home + 1]); }
    // Where a node's probe starts, as its key's look-up starts it.
    uint32_t HomeOf(const Node* node) const;
    // Where a new key's node goes: under text homes a short text by its words (the probe's when there is one),
    // else by its hash.
    uint32_t HomeOfKey(uint32_t hash, const RValue* key, const Probe* probe) const;
    // The first free or removed slot of a probe from that home.
    Node* OpenSlot(uint32_t home) const;
    // Makes the table afresh with that many slots, of which room may be in use before it grows, in iteration
    // order, its nodes placed by text homes or not; false when the memory cannot be had (the table is then as it
    // was).
    bool Rebuild(uint32_t capacity, uint32_t room, bool textHomes);
    // Find for a map that holds a text key of up to 16 bytes as a value (its record counts bytes past a zero): every
    // live node of the probe's run is compared as a value.
    Node* FindOdd(const Probe& key) const;
    // The probe of a short text key of that hash from its home, under hash homes. Stops at the key's node (found
    // set), at a free slot, or at a live node of another kind with the key's hash (a key that may compare equal).
    Node* WalkShortText(uint32_t home, uint32_t hash, const TextWords& words, bool* found) const;
    // What a node holds apart from the words: zero for a live node of that text. A live node of the key holds, after
    // its hash, kLive, the length plus one, a zero spare and the text's two words: one test of the differences.
    static uint64_t WordsDifference(const Node* node, const TextWords& words);
    // Find for a string key, and for any key.
    Node* FindShortText(const Probe& key) const;
    // FindInline's answer for a map that places texts by their hash (the text's record counts up to 16 bytes).
    Node* FindShortTextByHash(const char* text, uint32_t length) const;
    // The text and length of a text key whose record counts up to 16 bytes and ends at a zero; false for any other key.
    static bool ShortTextOf(const RValue* key, const char** text, uint32_t* length);
    static TextWords WordsOf(const char* text, uint32_t length);
    // FindInline's answer from the walk of a short text's words.
    static Node* SettleShortText(Node* node, bool found, const TextWords& words);
    // Find(Probe) of a new Probe, for the keys Find(RValue) does not settle itself.
    Node* FindByProbe(const RValue* key) const;
    // The first node in iteration order with the key's hash and an equal key, for maps that may hold equal keys.
    Node* FirstEqual(const Node* found, const RValue* key) const;
    // The bucket array, made with the first entry (the default size from the thread's kept arrays).
    void AllocBuckets();
    // Frees every node and the table; the buckets empty (nested structures are not destroyed).
    void FreeAllNodes();
    // The same once every node's key and value is released.
    void ReleaseTable();
    // Frees the table once every node is released and the buckets are empty.
    void DropTable();
    // A new node of the hash for the key about to be stored in it (its key and value the number 0 until then),
    // appended to its bucket; null when the table is full and cannot grow. The key's probe, when there is one,
    // spares reading its text again.
    Node* Link(uint32_t hash, const RValue* key, const Probe* probe = nullptr);
    // A new node of copies of key and value, appended to its bucket.
    void Append(uint32_t hash, const RValue* key, const RValue* value);
    // The key into the node: a short text as its bytes, else a counted copy; the node's earlier key released.
    void StoreKey(Node* node, const RValue* key);
    // The same from a probe of the key.
    void StoreKey(Node* node, const Probe& key);
    // The node's key released (as a plain value); it then holds none.
    static void ReleaseKey(Node* node);
    void Unlink(Node* node);
    void FreeNode(Node* node);
    // OwnTable for a map that reads a shape's nodes: a copy of them with its values moved in and a counted
    // reference to each key, and its own buckets.
    bool TakeShapeTable();
    // Clear for a map that reads a shape's nodes (none of its values marks a nested structure): only its values are
    // released.
    void ReleaseShapeValues();
    // Its values and proxy released: what destroying such a map leaves to do.
    void ReleaseLentValues();
    // What destroying a map of its own table leaves to do.
    void ReleaseOwn();
    // ReleaseLentValues for the held values left (those of the bits given) and the proxy: a string's last reference,
    // and a value that is no string, released as clearing releases it.
    void ReleaseLentRest(uint32_t held);

    Node* m_pNodes = nullptr;    // m_capacity slots, on a cache-line boundary inside m_pTable
    void* m_pTable = nullptr;    // the table's block
    uint32_t m_capacity = 0;     // 0, or kSmallestTable or more
    uint32_t m_room = 0;         // the live and removed slots it takes before it is made afresh
    uint32_t m_used = 0;         // live and removed slots
    KeyTraits m_traits;
    // A map made from a shape and not written since reads the shape's nodes, buckets and table sizes, and holds its
    // values in itself, in key order: m_pNodes and m_pBuckets are the shape's then, read only.
    const CDS_MapShape* m_pLender = nullptr;
    uint32_t m_heldValues = 0; // with m_pLender: bit i set when the shape's key i has a value to release
    RValue m_lentValues[kMostLentKeys]; // with m_pLender: the value of each key; written before it is read
};

// Whether the first n (0 to 8) bytes of a word hold a zero byte.
inline bool DsMap_HasZeroByte(uint64_t word, size_t n)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const uint64_t v = n >= 8 ? word : word | ~uint64_t(0) << (8 * n);
    return ((v - kOnes) & ~v & (kOnes << 7)) != 0;
}

// The first n (up to 16) bytes of a text whose byte n is a zero, as two little-endian words with the bytes past
// them zero, handed to done: two loads that overlap where n is not a whole word, one branch for each range of n,
// none past the zero. Each range makes its own call of done, so that a second word known to be zero stays known.
template <typename Done>
inline __attribute__((always_inline)) auto DsMap_WithShortText(const char* text, size_t n, Done done)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (n > 8) {
        uint64_t first;
        uint64_t last;
        std::memcpy(&first, bytes, 8);
        std::memcpy(&last, bytes + n - 8, 8);
        return done(first, last >> (8 * (16 - n)));
    }
    if (n >= 4) {
        uint32_t low;
        uint32_t high;
        std::memcpy(&low, bytes, 4);
        std::memcpy(&high, bytes + n - 4, 4);
        return done(low | uint64_t(high) << (8 * (n - 4)), uint64_t(0));
    }
    if (n == 0)
        return done(uint64_t(0), uint64_t(0));
    // One to three bytes and the zero after them: two pairs from the ends.
    uint16_t low;
    uint16_t high;
    std::memcpy(&low, bytes, 2);
    std::memcpy(&high, bytes + n - 1, 2);
    return done(low | uint64_t(high) << (8 * (n - 1)), uint64_t(0));
}

inline __attribute__((always_inline)) void DsMap_LoadShortText(const char* text, size_t n, uint64_t* word0,
                                                               uint64_t* word1)
{
    DsMap_WithShortText(text, n, [word0, word1](uint64_t first, uint64_t second) {
        *word0 = first;
        *word1 = second;
    });
}

// The register of a short text's CRC from its zero-padded words.
inline uint32_t DsMap_ShortTextHash(uint64_t word0, uint64_t word1, size_t length)
{
    uint32_t hash = 0xFFFFFFFFu;
    if (length > 0)
        hash = CRC32_FoldWord(hash, word0, length < 8 ? length : 8);
    if (length > 8)
        hash = CRC32_FoldWord(hash, word1, length - 8);
    return hash;
}

inline __attribute__((always_inline)) CDS_Map::Node* CDS_Map::WalkShortText(uint32_t home, uint32_t hash,
                                                                            const TextWords& words,
                                                                            bool* found) const
{
    PrefetchAfter(home);
    for (uint32_t i = home;; i = After(i)) {
        Node* node = &m_pNodes[i];
        if (((node->hash ^ hash) | WordsDifference(node, words)) == 0) [[likely]] {
            *found = true;
            return node;
        }
        if (node->state == kFree) {
            *found = false;
            return node;
        }
        // A key of another kind under the same hash may still compare equal (a text that reads as its number).
        if (node->hash == hash && node->state == kLive && !node->textLength &&
            node->storedKey.Kind() != VALUE_STRING) [[unlikely]] {
            *found = false;
            return node;
        }
    }
}

// A text key whose record counts up to 16 bytes is settled here, inline where it is called: its words are read
// and the table walked, with nothing copied. Anything else, and what those words cannot settle, goes through a
// Probe.
inline __attribute__((always_inline)) CDS_Map::Node* CDS_Map::Find(const RValue* key) const
{
    Node* node = FindInline(key);
    return node != Unsettled() ? node : FindByProbe(key);
}

inline __attribute__((always_inline)) bool CDS_Map::ShortTextOf(const RValue* key, const char** text,
                                                                 uint32_t* length)
{
    const RefString* record = key->Kind() == VALUE_STRING ? key->str : nullptr;
    *text = record ? record->text : nullptr;
    *length = *text ? uint32_t(record->Length()) : 0;
    return *text && *length <= kShortText && (*text)[*length] == '\0';
}

inline __attribute__((always_inline)) CDS_Map::TextWords CDS_Map::WordsOf(const char* text, uint32_t length)
{
    return DsMap_WithShortText(text, length,
                               [length](uint64_t word0, uint64_t word1) { return WordsOf(word0, word1, length); });
}

inline __attribute__((always_inline)) CDS_Map::Node* CDS_Map::FindInline(const RValue* key) const
{
    const char* text;
    uint32_t length;
    if (!ShortTextOf(key, &text, &length) || m_capacity == 0 || (TraitsWord() & kKeysApart) != 0) [[unlikely]]
        return Unsettled();
    // The hash's walk, out of line, keeps the registers of its CRC from this one.
    if (!m_traits.textHomes) [[unlikely]]
        return FindShortTextByHash(text, length);
    const TextWords words = WordsOf(text, length);
    Node* node = WordsHome(words);
    if (!HoldsWords(node, words)) [[unlikely]]
        node = WalkOn(node, words);
    return node ? node : Missed(words);
}

inline __attribute__((always_inline)) bool CDS_Map::WordsSettle(const RValue* key, TextWords* words) const
{
    const char* text;
    uint32_t length;
    if (!ShortTextOf(key, &text, &length) || m_capacity == 0 || TraitsWord() != kWordsSettle) [[unlikely]]
        return false;
    *words = WordsOf(text, length);
    return true;
}

inline __attribute__((always_inline)) CDS_Map::Node* CDS_Map::WordsHome(const TextWords& words) const
{
    Node* node = &m_pNodes[TextHomeOfJoined(words.joined)];
    // One look-up in five or so goes on past its home's node (see PrefetchAfter).
    __builtin_prefetch(node + 1);
    return node;
}

inline __attribute__((always_inline)) uint64_t CDS_Map::WordsDifference(const Node* node, const TextWords& words)
{
    uint32_t head;
    uint64_t text0;
    uint64_t text1;
    std::memcpy(&head, &node->state, 4);
    std::memcpy(&text0, node->text, 8);
    std::memcpy(&text1, node->text + 8, 8);
    return (head ^ words.head) | (text0 ^ words.word0) | (text1 ^ words.word1);
}

inline __attribute__((always_inline)) bool CDS_Map::HoldsWords(const Node* node, const TextWords& words)
{
    return WordsDifference(node, words) == 0;
}

inline __attribute__((always_inline)) CDS_Map::Node* CDS_Map::WalkOn(const Node* node,
                                                                     const TextWords& words) const
{
    for (;;) {
        if (node->state == kFree)
            return nullptr;
        Node* next = NextSlot(node);
        if (HoldsWords(next, words))
            return next;
        node = next;
    }
}

inline CDS_Map::Node* CDS_Map::Missed(const TextWords& words)
{
    // A node's short text has no zero before its length, so a hit stands even when the count runs past a zero in
    // the text; a miss stands only when no zero is among the counted bytes (else the text is shorter than counted).
    const uint32_t length = (words.head >> 8) - 1;
    const bool zero = DsMap_HasZeroByte(words.word0, length < 8 ? length : 8) ||
                      (length > 8 && DsMap_HasZeroByte(words.word1, length - 8));
    return zero ? Unsettled() : nullptr;
}

inline CDS_Map::Node* CDS_Map::SettleShortText(Node* node, bool found, const TextWords& words)
{
    if (found) [[likely]]
        return node;
    return node->state == kFree ? Missed(words) : Unsettled();
}

// The keys of a map made many times over with other values (a networking event's): the keys are added once to a
// model, and each map reads the model's nodes and buckets and holds only its values until it is first written,
// when it takes a copy of them. It is the map that adding the same keys in the same order to a new map makes: the
// same nodes, iteration order and look-ups. Main thread only. The shape lives as long as the process: a map
// reading it holds no reference to its keys, and destroying a map never written releases only its values.
class CDS_MapShape {
public:
    static constexpr int32_t kMostKeys = CDS_Map::kMostLentKeys;

    // Up to kMostKeys distinct keys, in the order a map would take them; the probes' keys live as long as the shape.
    CDS_MapShape(const CDS_Map::Probe* const* keys, int32_t count);
    CDS_MapShape(const CDS_MapShape&) = delete;
    CDS_MapShape& operator=(const CDS_MapShape&) = delete;

    // A new map (no id yet) of the keys with copies of the values, one a key in key order.
    CDS_Map* Make(const RValue* values) const;

private:
    friend class CDS_Map;
    friend class CDS_MapRun;

    CDS_Map m_model;                // the keys, each with its place in key order as an int32 value
    int32_t m_count;
    bool m_lends;                   // every key is in the model: maps read it (else they are made by adds)
    uint32_t m_slots[kMostKeys];    // the table slot of each key's node
    uint32_t m_buckets[kMostKeys];  // the buckets that hold nodes
    int32_t m_bucketCount;
    const CDS_Map::Probe* m_keys[kMostKeys];
};

// A run of maps of one shape alike but for a few plain values (a socket's data events, each with its own size and
// buffer): each map takes a copy of the values as the run holds them and one more reference to each string among
// them. The maps are those the shape's Make gives for the same values. Main thread only.
class CDS_MapRun {
public:
    // Copies of the values, one a key in key order.
    CDS_MapRun(const CDS_MapShape& shape, const RValue* values);
    ~CDS_MapRun();
    CDS_MapRun(const CDS_MapRun&) = delete;
    CDS_MapRun& operator=(const CDS_MapRun&) = delete;

    // The value of the key at that place in key order, for the maps made next: a number, or a reference value of
    // kind ref (neither holds anything a map releases).
    void SetPlain(int32_t key, const RValue& value)
    {
        // A plain value in the place of a plain value has nothing to release.
        if (!m_lends || (m_strings & (1u << key))) [[unlikely]]
            SetKeyed(key, value);
        else
            StoreWhole(&m_values[key], value);
    }
    // A new map (no id yet) of the values.
    CDS_Map* Make() const;

private:
    // The value's two words joined in a register and stored as one: Make reads each value as one 16-byte load,
    // which waits out a store forward when the value was written in halves (a caller's temporary, say).
    static void StoreWhole(RValue* target, const RValue& value)
    {
        using Words = uint64_t __attribute__((vector_size(16)));
        uint64_t low;
        uint64_t high;
        std::memcpy(&low, &value, 8);
        std::memcpy(&high, reinterpret_cast<const char*>(&value) + 8, 8);
        const Words words = {low, high};
        std::memcpy(static_cast<void*>(target), &words, sizeof words);
    }
    void SetKeyed(int32_t key, const RValue& value);
    // Make without a kept map block, or of values the shape's Make takes.
    CDS_Map* MakeApart() const;
    // The new map of the shape takes the values.
    CDS_Map* Lend(CDS_Map* map) const;

    const CDS_MapShape& m_shape;
    RValue m_values[CDS_MapShape::kMostKeys]{}; // key order, as a map of the shape holds them
    uint32_t m_strings = 0;                     // bit i: key i holds a string
    bool m_lends = false; // the shape lends its maps and the values are plain or strings: Make copies them
};

// The key hash.
uint32_t DsMap_HashKey(const RValue* key);
// Whether a text key of these bytes (no zero among them) may compare equal to a value of another kind, which ends
// the placing of texts by their bytes (a superset: it may read as a number or a bool).
bool DsMap_TextMayEqualOtherKinds(const char* text, size_t length);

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
