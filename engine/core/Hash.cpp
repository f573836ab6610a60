/*
 * Computes the byte and text hashes and implements ChainedHashBase, the untyped table of doubly
 * linked nodes. The buckets are built by the first insertion, so the other operations take a null
 * bucket array as an empty table. The table owns its nodes and buckets but not the values they
 * point to.
 */
#include "core/Hash.h"

namespace {

uint32_t RotateLeft(uint32_t x, int r)
{
    return (x << r) | (x >> (32 - r));
}

uint32_t ReadBlock(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

uint32_t MurmurHash3_x86_32(const void* bytes, size_t length, uint32_t seed)
{
    constexpr uint32_t c1 = 0xcc9e2d51;
    constexpr uint32_t c2 = 0x1b873593;
    const auto* data = static_cast<const unsigned char*>(bytes);
    if (!data)
        length = 0;
    uint32_t h = seed;
    size_t blocks = length / 4;
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k = ReadBlock(data + i * 4) * c1;
        h ^= RotateLeft(k, 15) * c2;
        h = RotateLeft(h, 13) * 5 + 0xe6546b64;
    }
    // With 7 bytes, one block is mixed above and bytes 4 to 6 fill the low 24 bits of k, byte 4
    // lowest; with a multiple of 4 the switch does nothing.
    const unsigned char* tail = data + blocks * 4;
    uint32_t k = 0;
    switch (length & 3) {
    case 3: k ^= uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1:
        k ^= tail[0];
        h ^= RotateLeft(k * c1, 15) * c2;
    }
    // One zero byte and two zero bytes both leave k at 0, so only the length tells them apart.
    h ^= uint32_t(length);
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

uint32_t Hash_CString(const char* text)
{
    if (!text)
        text = "";
    return MurmurHash3_x86_32(text, std::strlen(text), 0);
}

bool Hash_CStringEqual(const char* a, const char* b)
{
    // Null and "" hash alike but are unequal here, so they stay two separate keys.
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}

struct ChainedHashBase::Node {
    Node* previous;
    Node* next;
    int32_t key;
    void* value;
};

struct ChainedHashBase::Bucket {
    Node* head;
    Node* tail;
};

ChainedHashBase::ChainedHashBase(int32_t bucketCount)
{
    int32_t count = 1;
    // 500 gives 512 buckets and mask 511, while 0 or less gives one bucket. Stopping at 2^30 keeps
    // the signed shift from overflowing.
    while (count < bucketCount && count < (1 << 30))
        count <<= 1;
    m_mask = count - 1;
}

ChainedHashBase::~ChainedHashBase()
{
    // The nodes are reachable only through the buckets, so they must be freed first.
    Clear();
    MemoryManager::Free(m_buckets);
}

void ChainedHashBase::Clear()
{
    if (!m_buckets)
        return;
    for (int32_t i = 0; i <= m_mask; ++i) {
        Node* node = m_buckets[i].head;
        while (node) {
            Node* next = node->next;
            MemoryManager::Free(node);
            node = next;
        }
        m_buckets[i] = Bucket{nullptr, nullptr};
    }
    m_count = 0;
}

bool ChainedHashBase::InsertPointer(int32_t key, void* value)
{
    if (!m_buckets) {
        uint64_t bytes = sizeof(Bucket) * (uint64_t(m_mask) + 1);
        m_buckets = static_cast<Bucket*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, true));
        if (!m_buckets)
            return false;
    }
    Node* node = static_cast<Node*>(MemoryManager::Alloc(sizeof(Node), __FILE__, __LINE__, false));
    if (!node)
        return false;
    // The mask keeps a negative key in range too: -1 & 511 is 511. Equal keys are not looked for;
    // the new node goes behind them, and a search finds the older one until it is removed.
    Bucket& bucket = m_buckets[key & m_mask];
    *node = Node{bucket.tail, nullptr, key, value};
    if (bucket.tail)
        bucket.tail->next = node;
    else
        bucket.head = node;
    bucket.tail = node;
    ++m_count;
    return true;
}

void* ChainedHashBase::FindPointer(int32_t key) const
{
    if (!m_buckets)
        return nullptr;
    for (Node* node = m_buckets[key & m_mask].head; node; node = node->next) {
        if (node->key == key)
            return node->value;
    }
    return nullptr;
}

void* ChainedHashBase::RemovePointer(int32_t key)
{
    if (!m_buckets)
        return nullptr;
    Bucket& bucket = m_buckets[key & m_mask];
    for (Node* node = bucket.head; node; node = node->next) {
        if (node->key != key)
            continue;
        (node->previous ? node->previous->next : bucket.head) = node->next;
        (node->next ? node->next->previous : bucket.tail) = node->previous;
        void* value = node->value;
        MemoryManager::Free(node);
        --m_count;
        return value;
    }
    return nullptr;
}
