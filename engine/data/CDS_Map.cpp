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
#include <cstdarg>
#include <cstring>
#include <new>
#include <string>

namespace {

// Bucket arrays of the default size, kept for reuse a few to a thread: every asynchronous result is a map of them,
// and the C heap, once fragmented, is slow to find a block of their size again.
class BucketArrayCache {
public:
    static constexpr size_t kKept = 512;
    ~BucketArrayCache()
    {
        for (size_t i = 0; i < m_count; ++i)
            MemoryManager::Free(m_arrays[i]);
    }
    void* Take()
    {
        return m_count ? m_arrays[--m_count] : nullptr;
    }
    // False when the cache is full (the caller frees the array).
    bool Keep(void* array)
    {
        if (m_count == kKept)
            return false;
        m_arrays[m_count++] = array;
        return true;
    }

private:
    void* m_arrays[kKept];
    size_t m_count = 0;
};

thread_local BucketArrayCache t_bucketArrays;

uint32_t HashBytes(const void* bytes)
{
    return CRC32_Update(bytes, 8);
}

uint32_t HashNumber(double number)
{
    return HashBytes(&number);
}

// Key equality once the hashes match: two string keys compare by their texts (a missing text reads as empty), so
// the general comparison is left for the other kinds.
bool SameKey(const RValue* stored, const RValue* key)
{
    if (stored->Kind() != VALUE_STRING || key->Kind() != VALUE_STRING)
        return DS_Compare(stored, key) == 0;
    if (stored->str == key->str)
        return true;
    const char* a = stored->str && stored->str->text ? stored->str->text : "";
    const char* b = key->str && key->str->text ? key->str->text : "";
    return std::strcmp(a, b) == 0;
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

CDS_Map::CDS_Map(int32_t bucketCount)
{
    m_pBuckets = nullptr;
    m_mask = (bucketCount < 1 ? kDefaultBuckets : bucketCount) - 1;
}

void CDS_Map::AllocBuckets()
{
    if (m_mask == kDefaultBuckets - 1) {
        if (void* kept = t_bucketArrays.Take()) {
            m_pBuckets = static_cast<Bucket*>(std::memset(kept, 0, sizeof(Bucket) * kDefaultBuckets));
            return;
        }
    }
    m_pBuckets = static_cast<Bucket*>(MemoryManager::AllocArray(uint64_t(m_mask) + 1, sizeof(Bucket)));
    if (!m_pBuckets) {
        m_mask = kDefaultBuckets - 1;
        m_pBuckets = static_cast<Bucket*>(MemoryManager::AllocArray(kDefaultBuckets, sizeof(Bucket)));
    }
}

CDS_Map::~CDS_Map()
{
    Clear();
    FreeBlocks();
    if (!m_pBuckets || m_mask != kDefaultBuckets - 1 || !t_bucketArrays.Keep(m_pBuckets))
        MemoryManager::Free(m_pBuckets);
    DS_ReleaseProxy(&m_pProxy);
}

CDS_Map::Node* CDS_Map::Find(const RValue* key) const
{
    if (!m_count)
        return nullptr;
    const uint32_t hash = DsMap_HashKey(key);
    if (m_pIndex) {
        for (Node* node = SlotOf(hash)->first; node; node = node->sameHash) {
            if (SameKey(&node->key, key))
                return node;
        }
        return nullptr;
    }
    for (Node* node = m_pBuckets[hash & uint32_t(m_mask)].first; node; node = node->next) {
        if (node->hash == hash && SameKey(&node->key, key))
            return node;
    }
    return nullptr;
}

// --- the lookup index: open addressing (linear probing) from a hash to the chain of its nodes

uint32_t CDS_Map::IndexHome(uint32_t hash) const
{
    return (hash ^ (hash >> 15)) & m_indexMask;
}

CDS_Map::IndexSlot* CDS_Map::SlotOf(uint32_t hash) const
{
    for (uint32_t i = IndexHome(hash);; i = (i + 1) & m_indexMask) {
        IndexSlot* slot = &m_pIndex[i];
        if (!slot->first || slot->hash == hash)
            return slot;
    }
}

void CDS_Map::IndexInsert(Node* node)
{
    node->sameHash = nullptr;
    IndexSlot* slot = SlotOf(node->hash);
    if (!slot->first) {
        *slot = IndexSlot{node, node->hash};
        if (++m_indexUsed * 2 > int64_t(m_indexMask) + 1)
            BuildIndex();
        return;
    }
    Node* last = slot->first;
    while (last->sameHash)
        last = last->sameHash;
    last->sameHash = node;
}

void CDS_Map::IndexRemove(Node* node)
{
    IndexSlot* slot = SlotOf(node->hash);
    if (slot->first != node) {
        Node* before = slot->first;
        while (before->sameHash != node)
            before = before->sameHash;
        before->sameHash = node->sameHash;
        return;
    }
    if (node->sameHash) {
        slot->first = node->sameHash;
        return;
    }
    // The slot empties: later entries of its probe run move back so that no probe stops short of them.
    uint32_t hole = uint32_t(slot - m_pIndex);
    for (uint32_t i = (hole + 1) & m_indexMask; m_pIndex[i].first; i = (i + 1) & m_indexMask) {
        uint32_t home = IndexHome(m_pIndex[i].hash);
        bool reachable = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
        if (reachable) {
            m_pIndex[hole] = m_pIndex[i];
            hole = i;
        }
    }
    m_pIndex[hole] = IndexSlot{nullptr, 0};
    --m_indexUsed;
}

void CDS_Map::BuildIndex()
{
    int64_t capacity = 16;
    while (capacity < int64_t(m_count) * 2)
        capacity *= 2;
    auto* index = static_cast<IndexSlot*>(MemoryManager::AllocArray(uint64_t(capacity), sizeof(IndexSlot)));
    if (!index)
        return;
    MemoryManager::Free(m_pIndex);
    m_pIndex = index;
    m_indexMask = uint32_t(capacity - 1);
    m_indexUsed = 0;
    // In iteration order, so that each chain of equal hashes keeps the order of its bucket.
    for (Node* node = FindFirst(); node; node = Next(node)) {
        node->sameHash = nullptr;
        IndexSlot* slot = SlotOf(node->hash);
        if (!slot->first) {
            *slot = IndexSlot{node, node->hash};
            ++m_indexUsed;
            continue;
        }
        Node* last = slot->first;
        while (last->sameHash)
            last = last->sameHash;
        last->sameHash = node;
    }
}

// --- node storage

CDS_Map::Node* CDS_Map::NewNode()
{
    if (Node* node = m_pFreeNodes) {
        m_pFreeNodes = node->next;
        return node;
    }
    if (!m_pBlocks || m_pBlocks->used == m_pBlocks->capacity) {
        constexpr int32_t kFirstBlock = 4;
        constexpr int32_t kLargestBlock = 1024;
        const int32_t capacity = m_pBlocks ? std::min(m_pBlocks->capacity * 2, kLargestBlock) : kFirstBlock;
        constexpr uintptr_t kLine = 64;
        static_assert(sizeof(Node) == kLine);
        auto* storage = static_cast<char*>(MemoryManager::Alloc(
            sizeof(NodeBlock) + kLine - 1 + sizeof(Node) * uint64_t(capacity), __FILE__, __LINE__, false));
        const uintptr_t first = (reinterpret_cast<uintptr_t>(storage) + sizeof(NodeBlock) + kLine - 1) & ~(kLine - 1);
        m_pBlocks = new (storage) NodeBlock{m_pBlocks, reinterpret_cast<Node*>(first), capacity, 0};
    }
    return new (&m_pBlocks->nodes[m_pBlocks->used++]) Node;
}

void CDS_Map::FreeBlocks()
{
    while (NodeBlock* block = m_pBlocks) {
        m_pBlocks = block->next;
        MemoryManager::Free(block);
    }
    m_pFreeNodes = nullptr;
}

CDS_Map::Node* CDS_Map::Link(uint32_t hash)
{
    if (!m_pBuckets)
        AllocBuckets();
    Node* node = NewNode();
    node->hash = hash;
    std::memset(static_cast<void*>(&node->key), 0, sizeof(RValue) * 2);
    Bucket& bucket = m_pBuckets[hash & uint32_t(m_mask)];
    node->previous = bucket.last;
    node->next = nullptr;
    if (bucket.last)
        bucket.last->next = node;
    else
        bucket.first = node;
    bucket.last = node;
    ++m_count;
    if (m_pIndex)
        IndexInsert(node);
    else if (m_count > 2 * (int64_t(m_mask) + 1))
        BuildIndex();
    return node;
}

void CDS_Map::Append(uint32_t hash, const RValue* key, const RValue* value)
{
    Node* node = Link(hash);
    DS_StoreValue(&m_pProxy, DS_TYPE_MAP, this, &node->key, key);
    DS_StoreValue(&m_pProxy, DS_TYPE_MAP, this, &node->value, value);
}

void CDS_Map::Unlink(Node* node)
{
    Bucket& bucket = m_pBuckets[node->hash & uint32_t(m_mask)];
    (node->previous ? node->previous->next : bucket.first) = node->next;
    (node->next ? node->next->previous : bucket.last) = node->previous;
    --m_count;
    if (m_pIndex)
        IndexRemove(node);
}

void CDS_Map::FreeNode(Node* node)
{
    RValue_Free(&node->key);
    RValue_Free(&node->value);
    node->next = m_pFreeNodes;
    m_pFreeNodes = node;
}

void CDS_Map::FreeAllNodes()
{
    // An empty map's buckets are empty: the walk is for maps that hold something.
    for (int32_t b = 0; m_count && b <= m_mask; ++b) {
        for (Node* node = m_pBuckets[b].first; node; node = node->next) {
            RValue_Free(&node->key);
            RValue_Free(&node->value);
        }
        m_pBuckets[b] = Bucket{nullptr, nullptr};
    }
    FreeBlocks();
    m_count = 0;
    MemoryManager::Free(m_pIndex);
    m_pIndex = nullptr;
    m_indexMask = 0;
    m_indexUsed = 0;
}

bool CDS_Map::Add(const RValue* key, const RValue* value)
{
    if (Find(key))
        return false;
    Append(DsMap_HashKey(key), key, value);
    return true;
}

bool CDS_Map::AddKeyValue(const char* key, double number, const char* text)
{
    // Made in place: the values are new, so no reference is taken or dropped (the map may belong to another
    // thread until it has an id).
    RValue keyValue;
    RValue_InitString(&keyValue, key);
    if (Find(&keyValue)) {
        RValue_Free(&keyValue);
        return false;
    }
    Node* node = Link(DsMap_HashKey(&keyValue));
    std::memcpy(static_cast<void*>(&node->key), &keyValue, sizeof(RValue));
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
    if (Node* node = Find(key)) {
        if (previous)
            RValue_Copy(previous, &node->value);
        DS_StoreValue(&m_pProxy, DS_TYPE_MAP, this, &node->key, key);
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
    if (Node* node = Find(key)) {
        DS_StoreValue(&m_pProxy, DS_TYPE_MAP, this, &node->value, value);
        return true;
    }
    Append(DsMap_HashKey(key), key, value);
    return false;
}

void CDS_Map::Delete(const RValue* key)
{
    if (Node* node = Find(key)) {
        Unlink(node);
        FreeNode(node);
    }
}

void CDS_Map::Clear()
{
    DsMutexScope lock;
    bool wasReleasing = m_releasing;
    m_releasing = true;
    RValue undefined;
    DS_InitUndefined(&undefined);
    for (Node* node = FindFirst(); node; node = Next(node)) {
        DS_DestroyNested(&node->value);
        node->key = undefined;
        node->value.kind &= 0xFFFFFFu;
        node->value = undefined;
    }
    FreeAllNodes();
    DS_ReleaseProxy(&m_pProxy);
    m_releasing = wasReleasing;
}

void CDS_Map::Copy(const CDS_Map* source)
{
    if (source == this)
        return;
    FreeAllNodes();
    if (source->m_pProxy)
        DS_EnsureProxy(&m_pProxy, DS_TYPE_MAP, this);
    for (const Node* node = source->FindFirst(); node; node = source->Next(node))
        Append(node->hash, &node->key, &node->value);
}

// --- iteration

CDS_Map::Node* CDS_Map::FindFirst() const
{
    for (int32_t b = 0; m_count && b <= m_mask; ++b) {
        if (m_pBuckets[b].first)
            return m_pBuckets[b].first;
    }
    return nullptr;
}

CDS_Map::Node* CDS_Map::FindLast() const
{
    for (int32_t b = m_mask; m_count && b >= 0; --b) {
        if (m_pBuckets[b].last)
            return m_pBuckets[b].last;
    }
    return nullptr;
}

CDS_Map::Node* CDS_Map::Next(const Node* node) const
{
    if (node->next)
        return node->next;
    for (int64_t b = int64_t(node->hash & uint32_t(m_mask)) + 1; b <= m_mask; ++b) {
        if (m_pBuckets[b].first)
            return m_pBuckets[b].first;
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
        if (DS_Compare(&node->key, key) == 0)
            return previous;
        previous = node;
    }
    return nullptr;
}

void CDS_Map::MarkValues(ZZObjectBase* proxy) const
{
    for (const Node* node = FindFirst(); node; node = Next(node)) {
        RValue_GCMark(&node->key, proxy);
        RValue_GCMark(&node->value, proxy);
    }
}

// --- text

char* CDS_Map::WriteText() const
{
    DsTextWriter writer(DS_TEXT_MAP);
    writer.Int(m_count);
    for (const Node* node = FindFirst(); node; node = Next(node)) {
        writer.Value(&node->key);
        writer.Value(&node->value);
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
