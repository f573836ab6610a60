// The two-block queue between a decoding task and the source it feeds, the pool the queues come from, and the
// double buffer through which the mixer hands its output to the debug view.
//
// A queue owns 32768 bytes cut into two 16384-byte blocks, each with its own sample buffer. The worker takes a
// free block, decodes into it and submits it; the mixer takes filled blocks into the source's play queue and,
// once the source has played one, hands it back as free. Both sides set flags: 1 the stream has ended,
// 2 the decoder released the queue, 4 the source released the queue; with 2 and 4 set the queue recycles
// itself into its pool. Lock order: the context lock, then a queue's lock, then the pool's lock.
#pragma once

#include "zzal/ALbuffer.h"
#include "zzal/AudioBus.h"

class BufferQueuePool;

class BufferQueue {
public:
    enum Flag : int32_t { kEndOfStream = 1, kDecoderReleased = 2, kSourceReleased = 4 };
    static constexpr uint64_t kBlockBytes = 16384;

    explicit BufferQueue(BufferQueuePool* pool);
    ~BufferQueue();
    BufferQueue(const BufferQueue&) = delete;
    BufferQueue& operator=(const BufferQueue&) = delete;

    // The oldest free block, or null (also once either side released the queue).
    ZZOpenAL::StreamBlock* TakeFree();
    // A filled block for the source; once either side released the queue it goes back to free, emptied.
    void SubmitFilled(ZZOpenAL::StreamBlock* block);
    void ReturnBlock(ZZOpenAL::StreamBlock* block);
    ZZOpenAL::StreamBlock* TakeFilled();
    // The block whose sample buffer has this id goes back to free, emptied (nothing when none has it).
    void ReturnBlockById(uint32_t bufferId);
    // Every filled block goes back to free, oldest first.
    void Flush();
    int32_t Flags();
    void ClearEndOfStream();
    void SetFlags(int32_t bits);
    // Both blocks free and empty, block 0 first; no flags.
    void Recycle();
    // Both sample buffers take the sound's name.
    void NameBuffers(const char* name);

    // The sample buffer of a block, for tests and the debug view.
    uint32_t BufferId(int32_t block) const { return uint32_t(m_blocks[block].BufferId()); }

private:
    // A first-in-first-out list of at most the two blocks.
    struct BlockList {
        ZZOpenAL::StreamBlock* items[2] = {};
        int32_t count = 0;
        void Push(ZZOpenAL::StreamBlock* block);
        ZZOpenAL::StreamBlock* Pop();
        void Clear() { count = 0; }
    };

    void RecycleLocked();

    BufferQueuePool* m_pool;
    uint8_t* m_memory;
    ZZOpenAL::StreamBlock m_blocks[2];
    BlockList m_free;
    BlockList m_filled;
    ZZALMutex m_lock;
    int32_t m_flags = 0;
};

class BufferQueuePool {
public:
    static constexpr int32_t kInitialQueues = 64;

    BufferQueuePool();
    ~BufferQueuePool();

    // The oldest available queue, recycled, so that decoding can start on it; a new one when none is available.
    BufferQueue* Take();
    // The pool holds n queues afterwards, all of them available.
    void Resize(int32_t n);
    // A queue both sides released comes back.
    void MakeAvailable(BufferQueue* queue);

    int32_t Count();
    int32_t AvailableCount();

private:
    ZZALVector<BufferQueue*> m_available; // oldest first; room for every queue of the pool
    ZZALVector<BufferQueue*> m_all;
    ZZALMutex m_lock;
};

// The mixed signal of the main bus, handed from the mixing thread to the debug view: the writer fills one
// buffer while a reader may hold the other.
class SignalDoubleBuffer {
public:
    // Mixing thread: copies the block into the write buffer; flips when no reader holds one.
    void Publish(const AudioBuffer& block);
    // Game thread: the buffer last published, held until Release.
    const AudioBuffer& Acquire();
    void Release();

private:
    AudioBuffer m_buffers[2];
    int32_t m_readIndex = -1;
    int32_t m_writeIndex = 0;
    ZZALMutex m_lock;
};
