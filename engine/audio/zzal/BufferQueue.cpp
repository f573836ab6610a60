/*
 * Moves two sample blocks in a circle between a decoding task and a source: free, filled, playing,
 * then free again. Each queue guards its two lists and its flags with one lock, and a block that
 * has been taken sits in neither list until it is submitted or returned. When both sides have set
 * their release flag, the queue resets itself and rejoins the pool, which hands out the oldest
 * available queue first. The double buffer at the end is separate: a reader can hold one mixed
 * block while the writer fills the other.
 */
#include "zzal/BufferQueue.h"

#include "zzal/ALsource.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kZZALModule = "BufferQueue";

// Markers a block holds without growing: one at its start and one per loop jump.
constexpr size_t kMarkerRoom = 16;

} // namespace

void BufferQueue::BlockList::Push(ZZOpenAL::StreamBlock* block)
{
    // A push onto a full list is dropped, so a block must not be pushed while it is still listed.
    if (count < 2)
        items[count++] = block;
}

ZZOpenAL::StreamBlock* BufferQueue::BlockList::Pop()
{
    if (count == 0)
        return nullptr;
    ZZOpenAL::StreamBlock* block = items[0];
    items[0] = items[1];
    items[1] = nullptr;
    --count;
    return block;
}

BufferQueue::BufferQueue(BufferQueuePool* pool)
    : m_pool(pool), m_memory(static_cast<uint8_t*>(ZZAL_Alloc(2 * kBlockBytes)))
{
    uint32_t ids[2] = {};
    ZZOpenAL::GenBuffers(2, ids);
    ZZAL_CHECK_AL("Generating buffers", "BufferQueue");
    for (int32_t i = 0; i < 2; ++i) {
        // When the allocation failed, the blocks get null data and size 0, so they have no room to
        // decode into.
        uint8_t* data = m_memory ? m_memory + i * kBlockBytes : nullptr;
        m_blocks[i] = ZZOpenAL::StreamBlock(data, data ? kBlockBytes : 0, int32_t(ids[i]));
        m_blocks[i].ReserveMarkers(kMarkerRoom);
        m_free.Push(&m_blocks[i]);
    }
}

BufferQueue::~BufferQueue()
{
    uint32_t ids[2] = {uint32_t(m_blocks[0].BufferId()), uint32_t(m_blocks[1].BufferId())};
    ZZOpenAL::DeleteBuffers(2, ids);
    ZZAL_CHECK_AL("Deleting buffers", "~BufferQueue");
    ZZAL_Free(m_memory);
}

ZZOpenAL::StreamBlock* BufferQueue::TakeFree()
{
    ZZALLock lock(m_lock);
    // One side letting go is enough to stop the supply, so a decoder gets null here even while
    // blocks are free.
    if ((m_flags & (kDecoderReleased | kSourceReleased)) != 0)
        return nullptr;
    return m_free.Pop();
}

void BufferQueue::SubmitFilled(ZZOpenAL::StreamBlock* block)
{
    ZZALLock lock(m_lock);
    if ((m_flags & (kDecoderReleased | kSourceReleased)) != 0) {
        block->Reset();
        m_free.Push(block);
        return;
    }
    m_filled.Push(block);
}

void BufferQueue::ReturnBlock(ZZOpenAL::StreamBlock* block)
{
    ZZALLock lock(m_lock);
    block->Reset();
    m_free.Push(block);
}

ZZOpenAL::StreamBlock* BufferQueue::TakeFilled()
{
    ZZALLock lock(m_lock);
    return m_filled.Pop();
}

void BufferQueue::ReturnBlockById(uint32_t bufferId)
{
    ZZALLock lock(m_lock);
    for (ZZOpenAL::StreamBlock& block : m_blocks) {
        if (uint32_t(block.BufferId()) == bufferId) {
            block.Reset();
            m_free.Push(&block);
            return;
        }
    }
}

void BufferQueue::Flush()
{
    ZZALLock lock(m_lock);
    // Only the filled list is emptied: blocks already taken for the source stay out, and the flags
    // keep their values, end of stream included.
    while (ZZOpenAL::StreamBlock* block = m_filled.Pop()) {
        block->Reset();
        m_free.Push(block);
    }
}

int32_t BufferQueue::Flags()
{
    ZZALLock lock(m_lock);
    return m_flags;
}

void BufferQueue::ClearEndOfStream()
{
    ZZALLock lock(m_lock);
    m_flags &= ~kEndOfStream;
}

void BufferQueue::SetFlags(int32_t bits)
{
    ZZALLock lock(m_lock);
    m_flags |= bits;
    // The bits add up over calls: 2 from the decoder and later 4 from the source make 6, and only
    // then does the queue go back. It is reset before the pool lists it, so it is never offered
    // with old flags.
    if ((m_flags & kDecoderReleased) != 0 && (m_flags & kSourceReleased) != 0) {
        RecycleLocked();
        m_pool->MakeAvailable(this);
    }
}

void BufferQueue::Recycle()
{
    ZZALLock lock(m_lock);
    RecycleLocked();
}

// The caller holds m_lock. Both blocks are reclaimed wherever they were, so neither side may still
// be using one.
void BufferQueue::RecycleLocked()
{
    // The lists must be emptied first, or the pushes below would find them full and be dropped.
    m_free.Clear();
    m_filled.Clear();
    for (ZZOpenAL::StreamBlock& block : m_blocks) {
        block.Reset();
        m_free.Push(&block);
    }
    m_flags = 0;
}

// The blocks' buffer ids never change, so naming takes only the context lock: the queue's lock is never held
// around the context's.
void BufferQueue::NameBuffers(const char* name)
{
    for (const ZZOpenAL::StreamBlock& block : m_blocks)
        ZZOpenAL::SetBufferName(uint32_t(block.BufferId()), name);
}

BufferQueuePool::BufferQueuePool()
{
    Resize(kInitialQueues);
}

BufferQueuePool::~BufferQueuePool()
{
    for (BufferQueue* queue : m_all)
        ZZAL_Delete(queue);
}

BufferQueue* BufferQueuePool::Take()
{
    BufferQueue* queue = nullptr;
    {
        // The pool's lock ends with this scope because Recycle takes the queue's lock, and
        // SetFlags takes the two in the opposite order, queue first.
        ZZALLock lock(m_lock);
        if (!m_available.empty()) {
            queue = m_available.front();
            m_available.erase(m_available.begin());
        }
    }
    if (!queue) {
        queue = ZZAL_New<BufferQueue>(this);
        ZZALLock lock(m_lock);
        m_all.push_back(queue);
        // Room for every queue is reserved now, so MakeAvailable can append without allocating.
        m_available.reserve(m_all.size());
    }
    // A queue the voice table's rebuild left behind may still carry its flags and blocks.
    queue->Recycle();
    return queue;
}

// Queues are made and destroyed outside the pool's lock: they take the context lock, which is held around the
// pool's when a source lets a queue go.
void BufferQueuePool::Resize(int32_t n)
{
    size_t count = n > 0 ? size_t(n) : 0;
    size_t have = size_t(Count());
    ZZALVector<BufferQueue*> made;
    // With 64 queues and n = 70, six are made here; with n = 60 none are, and the loop below
    // removes the last four of m_all.
    while (have + made.size() < count)
        made.push_back(ZZAL_New<BufferQueue>(this));
    ZZALVector<BufferQueue*> removed;
    {
        ZZALLock lock(m_lock);
        m_all.insert(m_all.end(), made.begin(), made.end());
        while (m_all.size() > count) {
            removed.push_back(m_all.back());
            m_all.pop_back();
        }
        m_available.reserve(m_all.size());
        // Queues still in use are listed too, and removed ones are deleted below, so no one may be
        // using a queue that is dropped.
        m_available.assign(m_all.begin(), m_all.end());
    }
    for (BufferQueue* queue : removed)
        ZZAL_Delete(queue);
}

void BufferQueuePool::MakeAvailable(BufferQueue* queue)
{
    ZZALLock lock(m_lock);
    // A queue may already be listed, since Resize lists them all; a second entry would hand it to
    // two users.
    if (std::find(m_available.begin(), m_available.end(), queue) == m_available.end())
        m_available.push_back(queue);
}

int32_t BufferQueuePool::Count()
{
    ZZALLock lock(m_lock);
    return int32_t(m_all.size());
}

int32_t BufferQueuePool::AvailableCount()
{
    ZZALLock lock(m_lock);
    return int32_t(m_available.size());
}

void SignalDoubleBuffer::Publish(const AudioBuffer& block)
{
    AudioBuffer& target = m_buffers[m_writeIndex];
    target.Resize(block.Channels(), block.Frames());
    // Without data there is no flip, so the reader keeps getting the block published before.
    if (!target.Data() || !block.Data())
        return;
    std::memcpy(target.Data(), block.Data(), size_t(block.Channels()) * size_t(block.Frames()) * sizeof(float));
    ZZALLock lock(m_lock);
    // While a reader holds a buffer the index stays put, and the next Publish overwrites the same
    // write buffer. With write index 0 and no reader it becomes 1, and Acquire then returns buffer
    // 0.
    if (m_readIndex == -1)
        m_writeIndex ^= 1;
}

const AudioBuffer& SignalDoubleBuffer::Acquire()
{
    ZZALLock lock(m_lock);
    // Setting the read index blocks the flip, which keeps the returned reference unchanged after
    // the lock is gone, until Release.
    m_readIndex = m_writeIndex ^ 1;
    return m_buffers[m_readIndex];
}

void SignalDoubleBuffer::Release()
{
    ZZALLock lock(m_lock);
    m_readIndex = -1;
}
