#include "data/Buffer_Manager.h"

#include "core/MainThread.h"
#include "core/Runtime_Error.h"
#include "platform/os/Thread.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace {

int32_t Buffer_AllocSlot();

constexpr int32_t kFirstCapacity = 32;

struct BufferTable {
    IBuffer** slots = nullptr;
    int32_t capacity = 0;
    int32_t firstFree = 0; // no slot below it is free: a search for the lowest free slot starts here
};
BufferTable g_table;

// What a reserved slot holds: an address that is no buffer.
char g_reservedMark;
IBuffer* const kReserved = reinterpret_cast<IBuffer*>(&g_reservedMark);

bool IsBuffer(const IBuffer* slot)
{
    return slot && slot != kReserved;
}

// Made before the program starts, so before any thread can take it.
OSBiasedLock g_allocLock;

// "Buffer_Alloc" for a scope of this file, the thread asked once.
class AllocHeld : public MainFavouredScope {
public:
    AllocHeld() : MainFavouredScope(g_allocLock) {}
};

// Small buffers made and deleted at a high rate (one a network message) are kept whole, object and block, for the
// next ones: a kept buffer is made afresh over its block as a new one would be. Under "Buffer_Alloc".
struct KeptBuffers {
    static constexpr int32_t kMost = 512; // a frame's share of one connection's messages
    static constexpr int32_t kLargestBlock = 512;
    IBuffer* items[kMost];
    int32_t count = 0;
};
KeptBuffers g_kept;

// A standard buffer owning a small block, while there is room: the type tells a fast buffer from a standard one.
bool Keeps(const IBuffer* buffer)
{
    return g_kept.count < KeptBuffers::kMost && buffer->m_type != BUFFER_FAST && buffer->m_ownsMemory &&
           buffer->m_block && buffer->m_blockSize <= KeptBuffers::kLargestBlock;
}

void DestroyBuffer(IBuffer* buffer)
{
    if (!Keeps(buffer)) {
        delete buffer;
        return;
    }
    buffer->Retire();
    g_kept.items[g_kept.count++] = buffer;
}

// The last kept buffer made afresh when its block has the room; null otherwise. The lock is held.
IBuffer* MakeFromKeptHeld(int32_t size, int32_t kind, int32_t alignment)
{
    if (g_kept.count == 0 || size < 0 || size > KeptBuffers::kLargestBlock)
        return nullptr;
    IBuffer* kept = g_kept.items[g_kept.count - 1];
    // The block holds the size and the alignment as the buffer rounds it (a power of two up to 1024).
    const int64_t rounded = alignment <= 1 ? 1 : int64_t(std::bit_ceil(uint32_t(std::min(alignment, 1024))));
    if (int64_t(size) + rounded > kept->m_blockSize)
        return nullptr;
    --g_kept.count;
    kept->Remake(size, kind, alignment);
    return kept;
}

// A received message's buffer made from the last kept one when its block has the room; null otherwise. The lock is
// held.
inline __attribute__((always_inline)) IBuffer* CopyFromKeptHeld(const uint8_t* bytes, int32_t count)
{
    if (g_kept.count == 0 || count < 0 || count >= g_kept.items[g_kept.count - 1]->m_blockSize)
        return nullptr;
    IBuffer* kept = g_kept.items[--g_kept.count];
    kept->RemakeAsCopy(bytes, count);
    return kept;
}

IBuffer* MakeFromKept(int32_t size, int32_t kind, int32_t alignment)
{
    AllocHeld lock;
    return MakeFromKeptHeld(size, kind, alignment);
}

// The lowest empty slot at or after the first one not known taken; the table grows when none is empty.
[[gnu::noinline]] int32_t FindSlotHeld()
{
    IBuffer** end = g_table.slots + g_table.capacity;
    IBuffer** empty = std::find(g_table.slots + std::min(g_table.firstFree, g_table.capacity), end, nullptr);
    if (empty != end)
        return int32_t(empty - g_table.slots);
    const int32_t first = g_table.capacity;
    const int64_t capacity = first == 0 ? kFirstCapacity : 2 * int64_t(first);
    void* grown = capacity <= INT32_MAX ? MemoryManager::ReAlloc(g_table.slots, uint64_t(capacity) * sizeof(IBuffer*),
                                                                 __FILE__, __LINE__, true)
                                        : nullptr;
    if (!grown)
        return -1;
    g_table.slots = static_cast<IBuffer**>(grown);
    g_table.capacity = int32_t(capacity);
    return first;
}

// Buffer_AllocSlot with the lock held.
inline __attribute__((always_inline)) int32_t AllocSlotHeld()
{
    // Buffers deleted and made in turn leave the lowest empty slot where the search starts.
    int32_t id = g_table.firstFree;
    if (id >= g_table.capacity || g_table.slots[id]) {
        id = FindSlotHeld();
        if (id < 0)
            return -1;
    }
    g_table.slots[id] = kReserved;
    g_table.firstFree = id + 1;
    return id;
}

bool IsKnownKind(int32_t kind)
{
    return kind >= BUFFER_FIXED && kind <= BUFFER_VBUFFER;
}

// The lock is held.
void Release(int32_t id)
{
    g_table.slots[id] = nullptr;
    g_table.firstFree = std::min(g_table.firstFree, id);
}

// A reserved slot takes its buffer under the lock: another thread's create may grow the table meanwhile.
void Place(int32_t id, IBuffer* buffer)
{
    AllocHeld lock;
    g_table.slots[id] = buffer;
}

void EmptySlot(int32_t id)
{
    AllocHeld lock;
    Release(id);
}

// A reserved slot takes the buffer make() gives, or is emptied again after an unknown kind is reported.
template <typename Make>
int32_t Store(int32_t kind, Make&& make)
{
    const int32_t id = Buffer_AllocSlot();
    if (id < 0)
        return -1;
    if (!IsKnownKind(kind)) {
        EmptySlot(id);
        Runtime_Error("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                      "buffer_vbuffer");
        return -1;
    }
    Place(id, make());
    return id;
}

// A new fixed buffer of count bytes holding a copy of bytes (nothing when its block could not be had).
IBuffer* FilledCopy(const uint8_t* bytes, int32_t count)
{
    IBuffer* buffer = new Buffer_Standard(count, BUFFER_FIXED, 1);
    if (count > 0 && buffer->m_size >= count) {
        std::memcpy(buffer->m_data, bytes, size_t(count));
        buffer->m_usedSize = count;
    }
    return buffer;
}

} // namespace

void Buffer_AllocLock()
{
    g_allocLock.Lock(Thread_IsMainThread());
}

void Buffer_AllocUnlock()
{
    g_allocLock.Unlock(Thread_IsMainThread());
}

Mutex& Buffer_FrameMutex()
{
    static Mutex mutex("g_pBufferMutex");
    return mutex;
}

namespace {

// Reserves the lowest empty slot (the table doubles, from 32, when none is empty); -1 when the table cannot grow.
int32_t Buffer_AllocSlot()
{
    AllocHeld lock;
    return AllocSlotHeld();
}

} // namespace

int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment)
{
    return Store(kind, [&]() -> IBuffer* {
        if (kind == BUFFER_FAST)
            return new Buffer_Fast(size);
        if (IBuffer* kept = MakeFromKept(size, kind, alignment))
            return kept;
        return new Buffer_Standard(size, kind, alignment);
    });
}

int32_t Buffer_CreateCopy(const uint8_t* bytes, int32_t count)
{
    int32_t id;
    {
        AllocHeld lock;
        id = AllocSlotHeld();
        if (id < 0)
            return -1;
        if (IBuffer* made = CopyFromKeptHeld(bytes, count)) {
            g_table.slots[id] = made;
            return id;
        }
    }
    Place(id, FilledCopy(bytes, count));
    return id;
}

void Buffer_CreateCopies(const uint8_t* const* bytes, const int32_t* counts, int32_t n, int32_t* ids)
{
    // Small messages are copied into kept blocks while the lock is held; the others get new buffers outside it.
    std::vector<int32_t> missed;
    {
        AllocHeld lock;
        for (int32_t i = 0; i < n; ++i) {
            ids[i] = AllocSlotHeld();
            if (ids[i] < 0)
                continue;
            if (IBuffer* made = CopyFromKeptHeld(bytes[i], counts[i]))
                g_table.slots[ids[i]] = made;
            else
                missed.push_back(i);
        }
    }
    for (const int32_t i : missed)
        Place(ids[i], FilledCopy(bytes[i], counts[i]));
}

int32_t Buffer_CreateFromMemory(uint8_t* memory, int32_t size, bool owns, int32_t kind, int32_t alignment)
{
    return Store(kind, [&]() -> IBuffer* {
        IBuffer* buffer;
        if (kind == BUFFER_FAST) {
            buffer = new Buffer_Fast(size);
            buffer->WriteArray(BUFFER_U8, memory, size);
        } else {
            buffer = new Buffer_Standard(memory, size, kind, alignment, owns);
        }
        buffer->m_usedSize = buffer->m_size;
        return buffer;
    });
}

int32_t Buffer_Adopt(IBuffer* buffer)
{
    const int32_t id = Buffer_AllocSlot();
    if (id < 0) {
        delete buffer;
        return -1;
    }
    g_table.slots[id] = buffer;
    return id;
}

IBuffer* Buffer_Get(int32_t id)
{
    if (id < 0 || id >= g_table.capacity)
        return nullptr;
    IBuffer* slot = g_table.slots[id];
    return IsBuffer(slot) ? slot : nullptr;
}

void Buffer_Delete(int32_t id)
{
    AllocHeld lock;
    if (id < 0 || id >= g_table.capacity)
        return;
    IBuffer* slot = g_table.slots[id];
    Release(id);
    if (IsBuffer(slot))
        DestroyBuffer(slot);
}

void Buffer_FreeAll()
{
    AllocHeld lock;
    for (int32_t id = 0; id < g_table.capacity; ++id) {
        if (IsBuffer(g_table.slots[id]))
            delete g_table.slots[id];
        g_table.slots[id] = nullptr;
    }
    g_table.firstFree = 0;
}

int32_t Buffer_CountLive(int32_t* highest, int32_t* capacity)
{
    int32_t live = 0;
    *highest = -1;
    for (int32_t id = 0; id < g_table.capacity; ++id) {
        if (IsBuffer(g_table.slots[id])) {
            ++live;
            *highest = id;
        }
    }
    *capacity = g_table.capacity;
    return live;
}

int32_t Buffer_Capacity()
{
    return g_table.capacity;
}

int32_t Buffer_WriteBytesById(int32_t id, const uint8_t* bytes, int32_t count)
{
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) {
        Runtime_Error("Illegal Buffer Index %d", id);
        return -1;
    }
    return buffer->WriteArray(BUFFER_U8, bytes, count);
}

int32_t Buffer_WriteById(int32_t id, int32_t type, const RValue* value)
{
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) {
        Runtime_Error("Illegal Buffer Index %d", id);
        return -1;
    }
    return buffer->Write(type, value);
}
