#include "data/CDS_Map.h"

#include "core/CRC32.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "data/DS_GCProxy.h"
#include "data/DS_Ids.h"
#include "data/DS_Slots.h"
#include "data/DS_TextFormat.h"
#include "data/SupportStream.h"
#include "script/Code_Function.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <strings.h>

namespace {

// Blocks of one size kept for reuse a few to a thread: every asynchronous result is a map, made of a bucket array
// of the default size and a table of the smallest size, and the C heap, once fragmented, is slow to find a block
// of their size again.
class BlockCache {
public:
    static constexpr size_t kKept = 512;
    ~BlockCache()
    {
        for (size_t i = 0; i < m_count; ++i)
            MemoryManager::Free(m_blocks[i]);
    }
    void* Take()
    {
        return m_count ? m_blocks[--m_count] : nullptr;
    }
    // False when the cache is full (the caller frees the block).
    bool Keep(void* block)
    {
        if (m_count == kKept)
            return false;
        m_blocks[m_count++] = block;
        return true;
    }

private:
    void* m_blocks[kKept];
    size_t m_count = 0;
};

// Bucket arrays are kept empty (all zero), as a map leaves them; tables are cleared when taken.
struct BlockCaches {
    BlockCache bucketArrays;
    BlockCache smallestTables;
    BlockCache mapObjects;
};

// A thread's caches are made by the first block it keeps. Held in the thread's own storage they would be cleared
// for every thread the process starts, the graphics driver's among them, at a page fault each 4 KiB. Takes and
// keeps read the plain pointer, which needs no first-use check on every read; the owner, reached only when the
// caches are made, frees them when the thread ends.
thread_local BlockCaches* t_caches = nullptr;

struct CachesOwner {
    ~CachesOwner()
    {
        delete t_caches;
        t_caches = nullptr;
    }
};
thread_local CachesOwner t_cachesOwner;

[[gnu::noinline]] BlockCaches* MakeCaches()
{
    // Reaching the owner registers its end with the thread.
    [[maybe_unused]] CachesOwner* owner = &t_cachesOwner;
    t_caches = new (std::nothrow) BlockCaches;
    return t_caches;
}

void* TakeKept(BlockCache BlockCaches::*cache)
{
    BlockCaches* caches = t_caches;
    return caches ? (caches->*cache).Take() : nullptr;
}

// False when the block is not kept (the caller frees it).
bool KeepBlock(BlockCache BlockCaches::*cache, void* block)
{
    BlockCaches* caches = t_caches;
    if (caches) [[likely]]
        return (caches->*cache).Keep(block);
    caches = MakeCaches();
    return caches && (caches->*cache).Keep(block);
}

uint32_t HashBytes(const void* bytes)
{
    return CRC32_Update(bytes, 8);
}

uint32_t HashNumber(double number)
{
    return HashBytes(&number);
}

// The kinds a key may not have in Set: vec3, vec4, vec44, accessor, null, iterator, and anything beyond ref.
bool IsIllegalSetKey(uint32_t kind)
{
    constexpr uint32_t kIllegal = 1u << VALUE_VEC3 | 1u << VALUE_VEC4 | 1u << VALUE_VEC44 | 1u << VALUE_ACCESSOR |
                                  1u << VALUE_NULL | 1u << VALUE_ITERATOR;
    return kind > VALUE_REF || (kIllegal & (1u << kind)) != 0;
}

} // namespace

uint32_t DsMap_HashKey(const RValue* key)
{
    switch (key->Kind()) {
    case VALUE_NUMBER:
        return HashNumber(key->val);
    case VALUE_STRING:
        return CRC32_UpdateText(key->str ? key->str->text : nullptr);
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_VEC3:
    case VALUE_OBJECT:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR:
        return HashBytes(&key->v64);
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
        return 0;
    default:
        return HashNumber(RValue_ToReal(key));
    }
}

// --- the table

namespace {

constexpr uint32_t kSmallestTable = 16;
constexpr uintptr_t kLine = 64;
// A table made for a known count holds it in four fifths of its slots.
constexpr uint64_t kReservedRoomFifths = 4;
static_assert(sizeof(CDS_Map::Node) == 48);
static_assert(offsetof(CDS_Map::Node, state) == offsetof(CDS_Map::Node, hash) + 4 &&
              offsetof(CDS_Map::Node, textLength) == offsetof(CDS_Map::Node, hash) + 5 &&
              offsetof(CDS_Map::Node, text) == offsetof(CDS_Map::Node, hash) + 8);

// A table of a large page or more takes whole large pages of its own: a look-up reads one node of it at random,
// and over ordinary pages nearly every such read of a big map also misses the address translation. Its block is
// aligned.
bool IsLargeTable(uint32_t capacity)
{
    return uint64_t(capacity) * sizeof(CDS_Map::Node) >= MemoryManager::kLargePageBytes;
}

uint64_t TableBytes(uint32_t capacity)
{
    const uint64_t nodes = uint64_t(capacity) * sizeof(CDS_Map::Node);
    return IsLargeTable(capacity) ? nodes : nodes + kLine - 1;
}

// A table block of that many nodes (room to put them on a cache line), or null; cleared unless the caller writes
// every node itself.
void* AllocTable(uint32_t capacity, bool clear = true)
{
    if (IsLargeTable(capacity))
        return MemoryManager::AllocLargePages(TableBytes(capacity));
    if (capacity == kSmallestTable) {
        if (void* kept = TakeKept(&BlockCaches::smallestTables))
            return clear ? std::memset(kept, 0, TableBytes(capacity)) : kept;
    }
    return MemoryManager::Alloc(TableBytes(capacity), __FILE__, __LINE__, clear);
}

void FreeTable(void* table, uint32_t capacity)
{
    if (IsLargeTable(capacity))
        return MemoryManager::FreeLargePages(table, TableBytes(capacity));
    if (table && (capacity != kSmallestTable || !KeepBlock(&BlockCaches::smallestTables, table)))
        MemoryManager::Free(table);
}

// The text of a string key (a missing text reads as empty) and its length.
struct KeyText {
    const char* text;
    size_t length;
};

KeyText KeyTextOf(const RValue* key)
{
    const char* text = key->str && key->str->text ? key->str->text : "";
    return KeyText{text, std::strlen(text)};
}

// Key equality once the hashes match. A text against a key held as text compares their bytes (a longer text never
// equals one); a text against another text compares them (the same record is the same text); any other pair goes
// through the value comparison.
inline bool SameKey(const CDS_Map::Node* node, const CDS_Map::Probe& probe)
{
    if (probe.isText && node->textLength) {
        uint64_t words[2];
        std::memcpy(words, node->text, sizeof words);
        return probe.length + 1 == node->textLength && words[0] == probe.word[0] && words[1] == probe.word[1];
    }
    if (node->textLength)
        return DS_Compare(CDS_Map::KeyHold(node).Get(), probe.key) == 0;
    if (probe.isText && node->storedKey.Kind() == VALUE_STRING)
        return node->storedKey.str == probe.key->str ||
               std::strcmp(KeyTextOf(&node->storedKey).text, probe.text) == 0;
    return DS_Compare(&node->storedKey, probe.key) == 0;
}

// Whether clearing has anything of the value to release.
inline bool HoldsOnClear(const RValue& value)
{
    return RValue_IsReferenceKind(value.kind) || value.Kind() == VALUE_ACCESSOR;
}

// An entry's key or value released by clearing. What can hold a collectable object is assigned undefined, so that
// the collector hears of the object dropped; anything else is released in place.
inline void ReleaseOnClear(RValue* value, const RValue& undefined)
{
    if (!HoldsOnClear(*value))
        return;
    switch (value->Kind()) {
    case VALUE_ARRAY:
    case VALUE_OBJECT:
    case VALUE_ACCESSOR:
        *value = undefined;
        break;
    default:
        RValue_Free(value);
    }
}

} // namespace

namespace {

// A text key a node keeps a copy of: up to 16 bytes, zero-padded in two words; its length.
constexpr size_t kShortTextBytes = sizeof(CDS_Map::Node::text);
static_assert(kShortTextBytes == 16);

struct ShortText {
    uint64_t word[2];
    size_t length;
};

// The words of a text of n (up to 16) bytes, its byte n the zero that ends it.
inline void LoadShortText(const char* text, size_t n, ShortText* out)
{
    out->length = n;
    DsMap_LoadShortText(text, n, &out->word[0], &out->word[1]);
}

// Whether a string key is held in its node as text: a record of up to 16 bytes that counts no byte past its text's
// end (a key given back is then the same string); its words when it is.
inline __attribute__((always_inline)) bool HeldAsText(const RefString* record, ShortText* out)
{
    if (!record || !record->text)
        return false;
    const size_t counted = size_t(record->Length());
    if (counted > kShortTextBytes || record->text[counted] != '\0')
        return false;
    LoadShortText(record->text, counted, out);
    return !DsMap_HasZeroByte(out->word[0], counted) && !(counted > 8 && DsMap_HasZeroByte(out->word[1], counted - 8));
}

// A string key's text when it is short; false for a longer one (its length still given). A record counts its text's
// bytes and its text has a byte at that count: when that byte ends the text and none before it is zero, the count is
// the length, with no walk over the text (a text made from bytes may end before its count).
inline __attribute__((always_inline)) bool ReadShortText(const RefString* record, ShortText* out)
{
    if (HeldAsText(record, out))
        return true;
    const char* text = record && record->text ? record->text : "";
    const size_t length = std::strlen(text);
    if (length > kShortTextBytes) {
        out->length = length;
        return false;
    }
    LoadShortText(text, length, out);
    return true;
}

// Whether a value of another kind may compare equal to a string's text: whether the text may read as a number, an
// integer or a bool, whichever the parsing's strictness. A superset: any text whose first byte past blanks can
// begin a number, begins "inf", "nan" or "ref ", or is "true" or "false".
enum FirstByte : uint8_t { kNoNumber, kNumber, kWord };
constexpr auto kFirstBytes = [] {
    std::array<uint8_t, 256> kinds{};
    for (unsigned char c : std::string_view("0123456789+-.,"))
        kinds[c] = kNumber;
    for (unsigned char c : std::string_view("iInNrRtTfF"))
        kinds[c] = kWord;
    return kinds;
}();

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c - 1) < ' ';
}

// The word test of a text past its blanks whose first byte may begin a word; rest: its bytes from there on.
bool WordMayEqualOtherKinds(const char* text, size_t rest)
{
    return (rest >= 3 && (strncasecmp(text, "inf", 3) == 0 || strncasecmp(text, "nan", 3) == 0)) ||
           (rest >= 4 && std::strncmp(text, "ref ", 4) == 0) || (rest == 4 && strncasecmp(text, "true", 4) == 0) ||
           (rest == 5 && strncasecmp(text, "false", 5) == 0);
}

// DsMap_TextMayEqualOtherKinds for a string key's text.
bool MayEqualOtherKinds(const RValue* key)
{
    const KeyText text = KeyTextOf(key);
    return DsMap_TextMayEqualOtherKinds(text.text, text.length);
}

} // namespace

bool DsMap_TextMayEqualOtherKinds(const char* text, size_t length)
{
    const char* end = text + length;
    // The parsers pass over leading blanks.
    while (text < end && IsBlank(*text))
        ++text;
    const uint8_t kind = kFirstBytes[text < end ? static_cast<unsigned char>(*text) : 0];
    if (kind != kWord)
        return kind == kNumber;
    return WordMayEqualOtherKinds(text, size_t(end - text));
}

CDS_Map::Probe::Probe(const RValue* keyValue)
    : key(keyValue), isText(keyValue->Kind() == VALUE_STRING), text(nullptr), length(0), word{0, 0}
{
    if (!isText) {
        hash = DsMap_HashKey(key);
        return;
    }
    text = key->str && key->str->text ? key->str->text : "";
    ShortText shortText;
    const bool isShort = ReadShortText(key->str, &shortText);
    length = shortText.length;
    if (!isShort) {
        hash = CRC32_Update(text, length);
        return;
    }
    word[0] = shortText.word[0];
    word[1] = shortText.word[1];
    hash = DsMap_ShortTextHash(word[0], word[1], length);
}

CDS_Map::CDS_Map(int32_t bucketCount)
{
    m_pBuckets = nullptr;
    m_mask = (bucketCount < 1 ? kDefaultBuckets : bucketCount) - 1;
}

CDS_Map::CDS_Map(const CDS_MapShape& lender)
    : m_pBuckets(lender.m_model.m_pBuckets), m_mask(lender.m_model.m_mask), m_count(lender.m_model.m_count),
      m_pNodes(lender.m_model.m_pNodes), m_capacity(lender.m_model.m_capacity), m_room(lender.m_model.m_room),
      m_used(lender.m_model.m_used),
      m_traits{false, lender.m_model.m_traits.oddKeys, lender.m_model.m_traits.textHomes, true}, m_pLender(&lender)
{
}

void* CDS_Map::operator new(size_t size)
{
    void* kept = TakeKept(&BlockCaches::mapObjects);
    return kept ? kept : ::operator new(size);
}

void CDS_Map::operator delete(void* block)
{
    if (block && !KeepBlock(&BlockCaches::mapObjects, block))
        ::operator delete(block);
}

void CDS_Map::AllocBuckets()
{
    if (m_mask == kDefaultBuckets - 1) {
        if (void* kept = TakeKept(&BlockCaches::bucketArrays)) {
            m_pBuckets = static_cast<Bucket*>(kept);
            return;
        }
    }
    m_pBuckets = static_cast<Bucket*>(MemoryManager::AllocArray(uint64_t(m_mask) + 1, sizeof(Bucket)));
    if (!m_pBuckets) {
        m_mask = kDefaultBuckets - 1;
        m_pBuckets = static_cast<Bucket*>(MemoryManager::AllocArray(kDefaultBuckets, sizeof(Bucket)));
    }
}

void CDS_Map::ReleaseOwn()
{
    // An emptied map (its id's destruction clears it first) has nothing left to clear.
    if (m_capacity)
        Clear();
    if (!m_pBuckets || m_mask != kDefaultBuckets - 1 || !KeepBlock(&BlockCaches::bucketArrays, m_pBuckets))
        MemoryManager::Free(m_pBuckets);
    DS_ReleaseProxy(&m_pProxy);
}

CDS_Map::Node* CDS_Map::FindShortText(const Probe& probe) const
{
    if (m_traits.oddKeys) [[unlikely]]
        return FindOdd(probe);
    const TextWords words = WordsOf(probe.word[0], probe.word[1], uint32_t(probe.length));
    if (m_traits.textHomes) {
        Node* node = WordsHome(words);
        if (!HoldsWords(node, words))
            node = WalkOn(node, words);
        return !node ? nullptr : m_traits.equalKeys ? FirstEqual(node, probe.key) : node;
    }
    bool found;
    for (uint32_t home = Home(probe.hash);;) {
        Node* node = WalkShortText(home, probe.hash, words, &found);
        if (!found && node->state == kFree)
            return nullptr;
        if (found || DS_Compare(&node->storedKey, probe.key) == 0)
            return m_traits.equalKeys ? FirstEqual(node, probe.key) : node;
        home = After(uint32_t(node - m_pNodes));
    }
}

CDS_Map::Node* CDS_Map::FindOdd(const Probe& probe) const
{
    const bool shortText = probe.isText && probe.length <= kShortTextBytes;
    if (m_traits.textHomes && !probe.isText)
        return nullptr;
    const uint32_t home = m_traits.textHomes && shortText ? TextHome(probe.word[0], probe.word[1]) : Home(probe.hash);
    for (uint32_t i = home;; i = After(i)) {
        Node* node = &m_pNodes[i];
        if (node->state == kFree)
            return nullptr;
        if (node->hash == probe.hash && node->state == kLive && SameKey(node, probe))
            return m_traits.equalKeys ? FirstEqual(node, probe.key) : node;
    }
}

__attribute__((noinline)) CDS_Map::Node* CDS_Map::FindShortTextByHash(const char* text, uint32_t length) const
{
    const TextWords words = WordsOf(text, length);
    const uint32_t hash = DsMap_ShortTextHash(words.word0, words.word1, length);
    bool found;
    Node* node = WalkShortText(Home(hash), hash, words, &found);
    return SettleShortText(node, found, words);
}

// Kept out of Find(RValue) so that its probe costs the common path no stack.
__attribute__((noinline)) CDS_Map::Node* CDS_Map::FindByProbe(const RValue* key) const
{
    return Find(Probe(key));
}

CDS_Map::Node* CDS_Map::Find(const Probe& probe) const
{
    if (m_capacity == 0)
        return nullptr;
    if (probe.isText && probe.length <= kShortTextBytes)
        return FindShortText(probe);
    if (m_traits.oddKeys) [[unlikely]]
        return FindOdd(probe);
    // Under text homes no key is of another kind, nor a text that a value of another kind equals.
    if (m_traits.textHomes && !probe.isText)
        return nullptr;
    const uint32_t home = Home(probe.hash);
    PrefetchAfter(home);
    for (uint32_t i = home;; i = After(i)) {
        Node* node = &m_pNodes[i];
        if (node->state == kFree)
            return nullptr;
        if (node->hash == probe.hash && node->state == kLive && SameKey(node, probe))
            return m_traits.equalKeys ? FirstEqual(node, probe.key) : node;
    }
}

CDS_Map::Node* CDS_Map::FirstEqual(const Node* found, const RValue* key) const
{
    for (uint32_t link = m_pBuckets[found->hash & uint32_t(m_mask)].first; link; link = At(link)->next) {
        Node* node = At(link);
        if (node->hash == found->hash && DS_Compare(KeyHold(node).Get(), key) == 0)
            return node;
    }
    return const_cast<Node*>(found);
}

uint32_t CDS_Map::HomeOf(const Node* node) const
{
    if (!m_traits.textHomes)
        return Home(node->hash);
    if (node->textLength) {
        uint64_t words[2];
        std::memcpy(words, node->text, sizeof words);
        return TextHome(words[0], words[1]);
    }
    // Under text homes every key is a text: a short one held as a value goes where its bytes say, as its probe looks.
    ShortText text;
    return ReadShortText(node->storedKey.str, &text) ? TextHome(text.word[0], text.word[1]) : Home(node->hash);
}

inline uint32_t CDS_Map::HomeOfKey(uint32_t hash, const RValue* key, const Probe* probe) const
{
    if (!m_traits.textHomes || key->Kind() != VALUE_STRING)
        return Home(hash);
    if (probe)
        return probe->length <= kShortTextBytes ? TextHome(probe->word[0], probe->word[1]) : Home(hash);
    ShortText text;
    return ReadShortText(key->str, &text) ? TextHome(text.word[0], text.word[1]) : Home(hash);
}

CDS_Map::Node* CDS_Map::OpenSlot(uint32_t home) const
{
    uint32_t i = home;
    while (m_pNodes[i].state == kLive)
        i = After(i);
    return &m_pNodes[i];
}

bool CDS_Map::Rebuild(uint32_t capacity, uint32_t room, bool textHomes)
{
    void* table = AllocTable(capacity);
    if (!table)
        return false;
    Node* const old = m_pNodes;
    void* const oldTable = m_pTable;
    const uint32_t oldCapacity = m_capacity;
    m_pTable = table;
    m_pNodes = reinterpret_cast<Node*>((reinterpret_cast<uintptr_t>(table) + kLine - 1) & ~(kLine - 1));
    m_capacity = capacity;
    m_room = room;
    m_traits.textHomes = textHomes;
    m_used = uint32_t(m_count);
    // Bucket by bucket, each in its order: the new links follow the old ones. A node moves bitwise, its key and
    // value with it.
    for (int64_t b = 0; b <= m_mask && m_count > 0; ++b) {
        Bucket& bucket = m_pBuckets[b];
        uint32_t last = 0;
        for (uint32_t link = bucket.first; link; link = old[link - 1].next) {
            Node* node = OpenSlot(HomeOf(&old[link - 1]));
            std::memcpy(static_cast<void*>(node), &old[link - 1], sizeof(Node));
            node->previous = last;
            node->next = 0;
            const uint32_t moved = LinkOf(node);
            if (last)
                At(last)->next = moved;
            else
                bucket.first = moved;
            last = moved;
        }
        bucket.last = last;
    }
    FreeTable(oldTable, oldCapacity);
    return true;
}

void CDS_Map::Reserve(int64_t count, bool textHomes)
{
    if (count <= 0 || !OwnTable())
        return;
    textHomes = textHomes && m_traits.textHomes;
    if (uint64_t(count) <= m_room) {
        if (textHomes != m_traits.textHomes)
            Rebuild(m_capacity, m_room, textHomes);
        return;
    }
    // The count in four fifths of the slots: what it costs over half of them in probe length is small next to the
    // misses of a big table, what it saves in memory (a map of short names is mostly its table) is a third.
    const uint64_t capacity =
        std::max<uint64_t>((uint64_t(count) * 5 + kReservedRoomFifths - 1) / kReservedRoomFifths, kSmallestTable);
    if (capacity <= 0x80000000u)
        Rebuild(uint32_t(capacity), uint32_t(std::max<uint64_t>(uint64_t(count), capacity / 2)), textHomes);
}

CDS_Map::Node* CDS_Map::Link(uint32_t hash, const RValue* key, const Probe* probe)
{
    if (!OwnTable())
        return nullptr;
    if (!m_pBuckets)
        AllocBuckets();
    if (!m_pBuckets)
        return nullptr;
    if (m_traits.textHomes && (key->Kind() != VALUE_STRING || MayEqualOtherKinds(key))) {
        if (m_capacity && !Rebuild(m_capacity, m_room, false))
            return nullptr;
        m_traits.textHomes = false;
    }
    // At most half a growing table in use keeps probes short; it is made afresh at half use or less (the size of
    // one that grows doubles), also when it is mostly removed nodes.
    if (uint64_t(m_used) + 1 > m_room) {
        uint64_t capacity = m_capacity ? m_capacity : kSmallestTable;
        while (2 * (uint64_t(m_count) + 1) > capacity)
            capacity *= 2;
        if ((capacity > 0x80000000u || !Rebuild(uint32_t(capacity), uint32_t(capacity / 2), m_traits.textHomes)) &&
            m_used + 1 >= m_capacity)
            return nullptr;
    }
    Node* node = OpenSlot(HomeOfKey(hash, key, probe));
    m_used += node->state == kFree;
    std::memset(static_cast<void*>(node), 0, sizeof(Node));
    node->state = kLive;
    node->hash = hash;
    Bucket& bucket = m_pBuckets[hash & uint32_t(m_mask)];
    const uint32_t link = LinkOf(node);
    node->previous = bucket.last;
    if (bucket.last)
        At(bucket.last)->next = link;
    else
        bucket.first = link;
    bucket.last = link;
    ++m_count;
    return node;
}

void CDS_Map::StoreKey(Node* node, const RValue* key)
{
    ShortText text;
    if (key->Kind() == VALUE_STRING && HeldAsText(key->str, &text)) {
        ReleaseKey(node);
        std::memcpy(node->text, text.word, sizeof node->text);
        node->textLength = uint8_t(text.length + 1);
        return;
    }
    if (node->textLength) {
        std::memset(node->text, 0, sizeof node->text);
        node->textLength = 0;
    }
    DS_StoreValue(&m_pProxy, DS_TYPE_MAP, this, &node->storedKey, key);
    m_traits.oddKeys = m_traits.oddKeys || (key->Kind() == VALUE_STRING && KeyTextOf(key).length <= kShortText);
}

void CDS_Map::StoreKey(Node* node, const Probe& key)
{
    // The probe holds a short text's words as the node keeps them.
    const RefString* record = key.isText ? key.key->str : nullptr;
    if (record && record->text && key.length <= kShortText && size_t(record->Length()) == key.length) {
        ReleaseKey(node);
        std::memcpy(node->text, key.word, sizeof node->text);
        node->textLength = uint8_t(key.length + 1);
        return;
    }
    StoreKey(node, key.key);
}

void CDS_Map::ReleaseKey(Node* node)
{
    if (!node->textLength)
        RValue_Free(&node->storedKey);
    std::memset(node->text, 0, sizeof node->text);
    node->textLength = 0;
}

CDS_Map::KeyHold::KeyHold(const Node* node) : m_counted(node->textLength == 0)
{
    if (m_counted) {
        RValue_Copy(&m_value, &node->storedKey);
        return;
    }
    std::memcpy(m_text, node->text, sizeof node->text);
    m_text[sizeof node->text] = '\0';
    m_record.text = m_text;
    m_record.refCount = 1 << 30;
    m_record.length = int32_t(uint32_t(node->textLength - 1) | RefString::kNotOwned);
    m_value.str = &m_record;
    m_value.flags = 0;
    m_value.kind = VALUE_STRING;
}

CDS_Map::KeyHold::~KeyHold()
{
    if (m_counted)
        RValue_Free(&m_value);
}

void CDS_Map::CopyKey(const Node* node, RValue* out)
{
    if (!node->textLength) {
        RValue_Copy(out, &node->storedKey);
        return;
    }
    char text[sizeof node->text + 1];
    std::memcpy(text, node->text, sizeof node->text);
    text[sizeof node->text] = '\0';
    RValue_InitString(out, text);
}

void CDS_Map::Append(uint32_t hash, const RValue* key, const RValue* value)
{
    if (Node* node = Link(hash, key)) {
        StoreKey(node, key);
        DS_StoreValue(&m_pProxy, DS_TYPE_MAP, this, &node->value, value);
    }
}

void CDS_Map::Unlink(Node* node)
{
    Bucket& bucket = m_pBuckets[node->hash & uint32_t(m_mask)];
    (node->previous ? At(node->previous)->next : bucket.first) = node->next;
    (node->next ? At(node->next)->previous : bucket.last) = node->previous;
    --m_count;
}

void CDS_Map::FreeNode(Node* node)
{
    ReleaseKey(node);
    RValue_Free(&node->value);
    const uint32_t slot = uint32_t(node - m_pNodes);
    node->state = kRemoved;
    if (m_pNodes[After(slot)].state != kFree)
        return;
    // No probe runs past a free slot: this one, and the removed ones just before it, can be free again.
    for (uint32_t i = slot; m_pNodes[i].state == kRemoved; i = (i == 0 ? m_capacity : i) - 1) {
        m_pNodes[i].state = kFree;
        --m_used;
    }
}

void CDS_Map::FreeAllNodes()
{
    for (uint32_t i = 0; i < m_capacity; ++i) {
        Node& node = m_pNodes[i];
        if (node.state == kLive) {
            ReleaseKey(&node);
            RValue_Free(&node.value);
        }
    }
    ReleaseTable();
}

void CDS_Map::ReleaseTable()
{
    // A map of few entries empties only the buckets they are in.
    const bool fewEntries = uint64_t(m_count) * 8 <= uint64_t(m_mask);
    for (uint32_t i = 0; fewEntries && i < m_capacity; ++i) {
        if (m_pNodes[i].state == kLive)
            m_pBuckets[m_pNodes[i].hash & uint32_t(m_mask)] = Bucket{0, 0};
    }
    if (m_pBuckets && m_count && !fewEntries)
        std::memset(static_cast<void*>(m_pBuckets), 0, sizeof(Bucket) * (uint64_t(m_mask) + 1));
    DropTable();
}

void CDS_Map::DropTable()
{
    FreeTable(m_pTable, m_capacity);
    m_pTable = nullptr;
    m_pNodes = nullptr;
    m_capacity = 0;
    m_room = 0;
    m_used = 0;
    m_count = 0;
    m_traits.equalKeys = false;
    m_traits.oddKeys = false;
    m_traits.textHomes = true;
}

bool CDS_Map::Add(const Probe& key, const RValue* value)
{
    if (Find(key))
        return false;
    Node* node = Link(key.hash, key.key, &key);
    if (!node)
        return true;
    StoreKey(node, key);
    DS_StoreValue(&m_pProxy, DS_TYPE_MAP, this, &node->value, value);
    return true;
}

bool CDS_Map::AddKeyValue(const char* key, double number, const char* text)
{
    // Made in place: the values are new, so no reference is taken or dropped (the map may belong to another
    // thread until it has an id).
    RValue keyValue;
    RValue_InitString(&keyValue, key);
    Node* node = Find(&keyValue) ? nullptr : Link(DsMap_HashKey(&keyValue), &keyValue);
    if (!node) {
        RValue_Free(&keyValue);
        return false;
    }
    // The new string is this map's alone: storing it and dropping it takes and drops no reference another holds.
    StoreKey(node, &keyValue);
    RValue_Free(&keyValue);
    if (text)
        RValue_InitString(&node->value, text);
    else
        RValue_InitReal(&node->value, number);
    return true;
}

bool CDS_Map::Set(const RValue* key, const RValue* value, RValue* previous)
{
    if (IsIllegalSetKey(key->Kind())) {
        Runtime_Error("Illegal key type for ds_map");
        return false;
    }
    if (!OwnTable())
        return false;
    if (Node* node = Find(key)) {
        if (previous)
            RValue_Copy(previous, &node->value);
        StoreKey(node, key);
        DS_StoreValue(&m_pProxy, DS_TYPE_MAP, this, &node->value, value);
        return true;
    }
    if (previous)
        RValue_Copy(previous, value);
    Append(DsMap_HashKey(key), key, value);
    return true;
}

bool CDS_Map::Replace(const RValue* key, const RValue* value)
{
    if (!OwnTable())
        return false;
    if (Node* node = Find(key)) {
        DS_StoreValue(&m_pProxy, DS_TYPE_MAP, this, &node->value, value);
        return true;
    }
    Append(DsMap_HashKey(key), key, value);
    return false;
}

void CDS_Map::Delete(const RValue* key)
{
    Node* node = Find(key);
    // A map reading a shape's nodes finds the key again in its own.
    if (node && m_pLender)
        node = OwnTable() ? Find(key) : nullptr;
    if (node) {
        Unlink(node);
        FreeNode(node);
    }
}

void CDS_Map::Clear()
{
    DsMutexScope lock;
    if (m_pLender) {
        ReleaseShapeValues();
        return;
    }
    bool wasReleasing = m_releasing;
    m_releasing = true;
    RValue undefined;
    DS_InitUndefined(&undefined);
    // Entries go in table order, except that the structures values mark are destroyed in iteration order.
    bool marked = false;
    // The buckets of a small map's entries are noted on the way: emptying them then takes no second pass.
    constexpr int32_t kNoted = 32;
    uint32_t noted[kNoted];
    int32_t notedCount = 0;
    const bool noting = m_count <= kNoted && uint64_t(m_count) * 8 <= uint64_t(m_mask);
    for (uint32_t i = 0; i < m_capacity; ++i) {
        Node& node = m_pNodes[i];
        if (node.state != kLive)
            continue;
        if (noting)
            noted[notedCount++] = node.hash & uint32_t(m_mask);
        if (!node.textLength)
            ReleaseOnClear(&node.storedKey, undefined);
        if (node.value.kind & (DS_MARK_MAP | DS_MARK_LIST))
            marked = true;
        else
            ReleaseOnClear(&node.value, undefined);
    }
    if (!marked && noting) {
        for (int32_t i = 0; i < notedCount; ++i)
            m_pBuckets[noted[i]] = Bucket{0, 0};
        DropTable();
    } else if (!marked) {
        ReleaseTable();
    } else {
        for (Node* node = FindFirst(); node; node = Next(node)) {
            DS_DestroyNested(&node->value);
            node->value.kind &= 0xFFFFFFu;
            node->value = undefined;
        }
        FreeAllNodes();
    }
    DS_ReleaseProxy(&m_pProxy);
    m_releasing = wasReleasing;
}

bool CDS_Map::TakeShapeTable()
{
    const CDS_MapShape& shape = *m_pLender;
    const CDS_Map& model = shape.m_model;
    m_pBuckets = nullptr;
    AllocBuckets();
    void* table = m_pBuckets ? AllocTable(model.m_capacity, false) : nullptr;
    if (!table || m_mask != model.m_mask) {
        FreeTable(table, model.m_capacity);
        MemoryManager::Free(m_pBuckets);
        m_pBuckets = model.m_pBuckets;
        m_mask = model.m_mask;
        return false;
    }
    for (int32_t i = 0; i < shape.m_bucketCount; ++i)
        m_pBuckets[shape.m_buckets[i]] = model.m_pBuckets[shape.m_buckets[i]];
    m_pTable = table;
    m_pNodes = reinterpret_cast<Node*>((reinterpret_cast<uintptr_t>(table) + kLine - 1) & ~(kLine - 1));
    std::memcpy(static_cast<void*>(m_pNodes), model.m_pNodes, sizeof(Node) * model.m_capacity);
    // The values move in as they are; the keys, lent until now, are counted.
    for (int32_t i = 0; i < shape.m_count; ++i) {
        Node& node = m_pNodes[shape.m_slots[i]];
        std::memcpy(static_cast<void*>(&node.value), &m_lentValues[i], sizeof(RValue));
        if (!node.textLength && RValue_IsReferenceKind(node.storedKey.kind))
            RValue_CopyRefPayload(&node.storedKey, &node.storedKey);
    }
    m_heldValues = 0;
    m_pLender = nullptr;
    m_traits.lends = false;
    return true;
}

void CDS_Map::ReleaseLentValues()
{
    // A string that another holder still counts (an event's address, which its socket keeps) only loses a
    // reference: the common case makes no call.
    uint32_t held = m_heldValues;
    for (; held; held &= held - 1) {
        const RValue& value = m_lentValues[__builtin_ctz(held)];
        if (value.Kind() != VALUE_STRING || !value.str || value.str->refCount <= 1)
            break;
        --value.str->refCount;
    }
    if (held || m_pProxy) [[unlikely]]
        ReleaseLentRest(held);
}

__attribute__((noinline)) void CDS_Map::ReleaseLentRest(uint32_t held)
{
    for (; held; held &= held - 1) {
        RValue* value = &m_lentValues[__builtin_ctz(held)];
        if (value->Kind() == VALUE_STRING) {
            RValue_Free(value);
            continue;
        }
        const bool wasReleasing = m_releasing;
        m_releasing = true;
        RValue undefined;
        DS_InitUndefined(&undefined);
        ReleaseOnClear(value, undefined);
        m_releasing = wasReleasing;
    }
    if (m_pProxy)
        DS_ReleaseProxy(&m_pProxy);
}

void CDS_Map::ReleaseShapeValues()
{
    ReleaseLentValues();
    // The shape's nodes and buckets were only read: the map is left empty, with nothing of its own.
    m_pLender = nullptr;
    m_traits.lends = false;
    m_pNodes = nullptr;
    m_pBuckets = nullptr;
    DropTable();
}

void CDS_Map::Copy(const CDS_Map* source)
{
    if (source == this || !OwnTable())
        return;
    FreeAllNodes();
    if (source->m_pProxy)
        DS_EnsureProxy(&m_pProxy, DS_TYPE_MAP, this);
    m_traits.equalKeys = source->m_traits.equalKeys;
    for (const Node* node = source->FindFirst(); node; node = source->Next(node)) {
        const KeyHold key(node);
        Append(node->hash, key.Get(), source->Value(node));
    }
}

// --- iteration

CDS_Map::Node* CDS_Map::FindFirst() const
{
    for (int64_t b = 0; b <= m_mask && m_count > 0; ++b) {
        if (m_pBuckets[b].first)
            return At(m_pBuckets[b].first);
    }
    return nullptr;
}

CDS_Map::Node* CDS_Map::FindLast() const
{
    for (int64_t b = m_mask; b >= 0 && m_count > 0; --b) {
        if (m_pBuckets[b].last)
            return At(m_pBuckets[b].last);
    }
    return nullptr;
}

CDS_Map::Node* CDS_Map::Next(const Node* node) const
{
    if (node->next)
        return At(node->next);
    for (int64_t b = int64_t(node->hash & uint32_t(m_mask)) + 1; b <= m_mask; ++b) {
        if (m_pBuckets[b].first)
            return At(m_pBuckets[b].first);
    }
    return nullptr;
}

CDS_Map::Node* CDS_Map::FindNext(const RValue* key) const
{
    // The key's own node is the first in iteration order with its hash and an equal key.
    Node* node = Find(key);
    return node ? Next(node) : nullptr;
}

CDS_Map::Node* CDS_Map::FindPrevious(const RValue* key) const
{
    Node* previous = nullptr;
    for (Node* node = FindFirst(); node; node = Next(node)) {
        if (DS_Compare(KeyHold(node).Get(), key) == 0)
            return previous;
        previous = node;
    }
    return nullptr;
}

void CDS_Map::MarkValues(ZZObjectBase* proxy) const
{
    if (m_pLender) {
        // The shape's keys live as long as the process.
        for (int32_t i = 0; i < m_pLender->m_count; ++i)
            RValue_GCMark(&m_lentValues[i], proxy);
        return;
    }
    for (uint32_t i = 0; i < m_capacity; ++i) {
        if (m_pNodes[i].state == kLive) {
            if (!m_pNodes[i].textLength)
                RValue_GCMark(&m_pNodes[i].storedKey, proxy);
            RValue_GCMark(&m_pNodes[i].value, proxy);
        }
    }
}

// --- text

char* CDS_Map::WriteText() const
{
    DsTextWriter writer(DS_TEXT_MAP);
    writer.Int(m_count);
    for (const Node* node = FindFirst(); node; node = Next(node)) {
        writer.Value(KeyHold(node).Get());
        writer.Value(Value(node));
    }
    return writer.TakeText();
}

namespace {

bool IsFieldEnd(char c)
{
    return c == ':' || c == ',' || c == '\0';
}

// The older text form of maps: entries "flag:key:value" separated by ",", each field hexadecimal: a text as
// one digit pair per byte, a number as up to 16 digits of its double's bytes, most significant first. Bit 0 of
// the flag's code makes the key a text, bit 1 the value.
class OldMapText {
public:
    explicit OldMapText(const char* text) : m_start(text), m_at(text) {}

    // Reads every entry into values (key, value, key, value, ...); false at the first character that breaks the
    // form.
    bool Read(RValue* values, int64_t capacity, int64_t* count)
    {
        *count = 0;
        for (;;) {
            if (*count + 2 > capacity || m_at[0] == '\0' || m_at[1] != ':')
                return false;
            int flag = m_at[0];
            m_at += 2;
            if (!Field(flag & 1, &values[(*count)++]) || *m_at != ':')
                return false;
            ++m_at;
            if (!Field(flag & 2, &values[(*count)++]))
                return false;
            if (*m_at == '\0')
                return true;
            if (*m_at != ',')
                return false;
            ++m_at;
        }
    }

    int64_t Position() const { return m_at - m_start + 1; }

private:
    bool Field(bool isText, RValue* out)
    {
        const char* end = m_at;
        while (!IsFieldEnd(*end))
            ++end;
        int64_t digits = end - m_at;
        for (const char* c = m_at; c < end; ++c) {
            if (SupportStream_HexValue(*c) < 0) {
                m_at = c;
                return false;
            }
        }
        if (isText ? digits % 2 != 0 : digits > 16)
            return false;
        if (isText) {
            std::string text;
            for (const char* c = m_at; c < end; c += 2)
                text.push_back(char(SupportStream_HexValue(c[0]) << 4 | SupportStream_HexValue(c[1])));
            RValue_InitString(out, text.c_str());
        } else {
            uint64_t bits = 0;
            for (const char* c = m_at; c < end; ++c)
                bits = bits << 4 | uint64_t(SupportStream_HexValue(*c));
            double number;
            std::memcpy(&number, &bits, sizeof number);
            RValue_InitReal(out, number);
        }
        m_at = end;
        return true;
    }

    const char* m_start;
    const char* m_at;
};

} // namespace

bool CDS_Map::ReadText(const char* text)
{
    if (text && text[0] && text[1] == ':') {
        int64_t entries = 1;
        for (const char* c = text; *c; ++c)
            entries += *c == ',';
        DsValueBlock values;
        OldMapText old(text);
        int64_t count = 0;
        if (!values.Allocate(entries * 2) || !old.Read(values.Items(), entries * 2, &count)) {
            Runtime_Error("%s :: data structure text is damaged at character %lld",
                          Function_GetName(Function_CurrentRow()), static_cast<long long>(old.Position()));
            return false;
        }
        Clear();
        // The older form appends every entry, a repeated key included.
        m_traits.equalKeys = true;
        for (int64_t i = 0; i < count; i += 2)
            Append(DsMap_HashKey(&values.Items()[i]), &values.Items()[i], &values.Items()[i + 1]);
        return true;
    }
    DsValueBlock pairs;
    DsTextRead read = DsText_ReadCounted(text, DS_TEXT_MAP, false, 2, &pairs);
    if (read == DS_TEXT_DAMAGED)
        return false;
    Clear();
    for (int64_t i = 0; read == DS_TEXT_READ && i < pairs.Count(); i += 2)
        Add(&pairs.Items()[i], &pairs.Items()[i + 1]);
    return read == DS_TEXT_READ;
}

// --- creation from any thread

int32_t DsMap_CreateFromPairs(int32_t count, ...)
{
    auto* map = new CDS_Map();
    va_list pairs;
    va_start(pairs, count);
    for (int32_t i = 0; i < count; ++i) {
        const char* key = va_arg(pairs, const char*);
        double number = va_arg(pairs, double);
        const char* text = va_arg(pairs, const char*);
        map->AddKeyValue(key, number, text);
    }
    va_end(pairs);
    return DsMap_AllocSlot(map);
}

// --- maps of one shape

CDS_MapShape::CDS_MapShape(const CDS_Map::Probe* const* keys, int32_t count)
    : m_count(std::min(count, kMostKeys)), m_lends(m_count > 0), m_bucketCount(0)
{
    for (int32_t i = 0; i < m_count; ++i) {
        m_keys[i] = keys[i];
        RValue place;
        RValue_InitInt32(&place, i);
        m_model.Add(*keys[i], &place);
    }
    // Once every key is in: a later key may have made the table afresh.
    for (int32_t i = 0; i < m_count; ++i) {
        const CDS_Map::Node* node = m_model.Find(*keys[i]);
        // Short of memory: the maps are made by adds.
        m_lends = m_lends && node;
        m_slots[i] = node ? uint32_t(node - m_model.m_pNodes) : 0;
        const uint32_t bucket = keys[i]->hash & uint32_t(m_model.m_mask);
        if (std::find(m_buckets, m_buckets + m_bucketCount, bucket) == m_buckets + m_bucketCount)
            m_buckets[m_bucketCount++] = bucket;
    }
}

CDS_Map* CDS_MapShape::Make(const RValue* values) const
{
    if (!m_lends) {
        // No keys, or short of memory: the adds take what they can, as they would have.
        auto* map = new CDS_Map(m_model.m_mask + 1);
        for (int32_t i = 0; i < m_count; ++i)
            map->Add(*m_keys[i], &values[i]);
        return map;
    }
    auto* map = new CDS_Map(*this);
    uint32_t kinds = 0;
    for (int32_t i = 0; i < m_count; ++i) {
        RValue& slot = map->m_lentValues[i];
        kinds |= values[i].kind;
        if (HoldsOnClear(values[i]))
            map->m_heldValues |= 1u << i;
        if (DS_NeedsProxy(&values[i])) {
            RValue_InitReal(&slot, 0);
            DS_StoreValue(&map->m_pProxy, DS_TYPE_MAP, map, &slot, &values[i]);
        } else {
            RValue_Copy(&slot, &values[i]);
        }
    }
    // A nested structure's destruction walks the map's own nodes: a map given a value that marks one takes its own
    // table at once, so that a map reading a shape never holds a mark.
    if (kinds & (DS_MARK_MAP | DS_MARK_LIST))
        map->OwnTable();
    return map;
}

CDS_MapRun::CDS_MapRun(const CDS_MapShape& shape, const RValue* values) : m_shape(shape)
{
    bool plain = shape.m_lends;
    for (int32_t i = 0; i < shape.m_count; ++i) {
        RValue_Copy(&m_values[i], &values[i]);
        const uint32_t kind = values[i].Kind();
        if (kind == VALUE_STRING)
            m_strings |= 1u << i;
        else if (HoldsOnClear(values[i]) || DS_NeedsProxy(&values[i]))
            plain = false;
        plain = plain && (values[i].kind & (DS_MARK_MAP | DS_MARK_LIST)) == 0;
    }
    m_lends = plain;
}

CDS_MapRun::~CDS_MapRun()
{
    for (int32_t i = 0; i < m_shape.m_count; ++i)
        RValue_Free(&m_values[i]);
}

void CDS_MapRun::SetKeyed(int32_t key, const RValue& value)
{
    RValue_Free(&m_values[key]);
    std::memcpy(static_cast<void*>(&m_values[key]), &value, sizeof value);
    m_strings &= ~(1u << key);
}

inline CDS_Map* CDS_MapRun::Lend(CDS_Map* map) const
{
    // The whole block: the places past the shape's keys are never read.
    std::memcpy(static_cast<void*>(map->m_lentValues), m_values, sizeof m_values);
    for (uint32_t strings = m_strings; strings; strings &= strings - 1) {
        if (RefString* record = m_values[__builtin_ctz(strings)].str)
            RefString_AddRef(record);
    }
    map->m_heldValues = m_strings;
    return map;
}

CDS_Map* CDS_MapRun::Make() const
{
    // With a kept map block (CDS_Map::operator new's first choice, given back by its operator delete) the map is
    // made with no call at all.
    void* kept = m_lends ? TakeKept(&BlockCaches::mapObjects) : nullptr;
    if (!kept) [[unlikely]]
        return MakeApart();
    return Lend(::new (kept) CDS_Map(m_shape));
}

__attribute__((noinline)) CDS_Map* CDS_MapRun::MakeApart() const
{
    return m_lends ? Lend(new CDS_Map(m_shape)) : m_shape.Make(m_values);
}

// --- operations for other subsystems

namespace {

// Adds key text -> value to the map of an id; false for a null key or a free or unknown id. answerStored: the
// answer says whether the pair was stored, else only that the map and key were valid.
bool AddByName(int32_t mapId, const char* key, const RValue* value, bool answerStored)
{
    DsMutexScope lock;
    CDS_Map* map = g_DsTables.maps.Get(mapId);
    if (!map || !key)
        return false;
    RValue keyValue;
    RValue_InitString(&keyValue, key);
    bool stored = map->Add(&keyValue, value);
    RValue_Free(&keyValue);
    return answerStored ? stored : true;
}

} // namespace

bool DsMap_AddBool(int32_t mapId, const char* key, bool value)
{
    RValue v;
    RValue_InitBool(&v, value);
    return AddByName(mapId, key, &v, false);
}

bool DsMap_AddRealChecked(int32_t mapId, const char* key, double value)
{
    RValue v;
    RValue_InitReal(&v, value);
    return AddByName(mapId, key, &v, false);
}

bool DsMap_AddString(int32_t mapId, const char* key, const char* value)
{
    // Called from other threads too (HTTP response headers, native extensions): the new string's count changes
    // only under the lock, so a main-thread reader of the map never meets it mid-change.
    DsMutexScope lock;
    RValue v;
    RValue_InitString(&v, value);
    bool stored = AddByName(mapId, key, &v, true);
    RValue_Free(&v);
    return stored;
}

bool DsMap_AddReal(int32_t mapId, const char* key, double value)
{
    RValue v;
    RValue_InitReal(&v, value);
    return AddByName(mapId, key, &v, true);
}

bool DsMap_AddInt64(int32_t mapId, const char* key, int64_t value)
{
    RValue v;
    RValue_InitInt64(&v, value);
    return AddByName(mapId, key, &v, true);
}

bool DsMap_AddPair(int32_t mapId, const RValue* key, const RValue* value)
{
    DsMutexScope lock;
    CDS_Map* map = g_DsTables.maps.Get(mapId);
    if (!map) {
        Runtime_Error("Data structure with index %d, does not exist", mapId);
        return false;
    }
    return map->Add(key, value);
}

bool DsMap_AddValue(int32_t mapId, const char* key, const RValue* value)
{
    DsMutexScope lock;
    if (!DS_IdGet(mapId, g_DsTables.maps, REFTYPE_DS_MAP))
        return false;
    RValue keyValue;
    RValue_InitString(&keyValue, key);
    bool stored = DsMap_AddPair(mapId, &keyValue, value);
    RValue_Free(&keyValue);
    return stored;
}

bool DsMap_AddListByName(int32_t mapId, const char* key, int32_t listId)
{
    DsMutexScope lock;
    if (!DS_IdGet(listId, g_DsTables.lists, REFTYPE_DS_LIST))
        return false;
    RValue list;
    RValue_InitReal(&list, listId);
    list.kind |= DS_MARK_LIST;
    return AddByName(mapId, key, &list, true);
}

void DsMap_ClearById(int32_t mapId)
{
    DsMutexScope lock;
    if (CDS_Map* map = DS_IdGet(mapId, g_DsTables.maps, REFTYPE_DS_MAP))
        map->Clear();
}
