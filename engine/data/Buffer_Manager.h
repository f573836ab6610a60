// The buffer table: buffer ids are slots of one growable table (32 slots at first, then doubling; it never
// shrinks), shared by scripts and engine code. A slot is empty, reserved (taken by a creation under way) or holds
// a buffer; ids are handed out lowest first, so a freed id is taken again.
//
// Scripts hold buffers as references of type REFTYPE_BUFFER whose index is the id; built-ins also take a plain
// number.
//
// Locks: "Buffer_Alloc" guards reserving and emptying slots. "g_pBufferMutex" is the frame lock: the main loop is to
// hold it for the whole frame body and native-extension buffer callbacks take it before they touch a buffer, so
// buffers are otherwise touched by the main thread alone. Buffer_Get takes no lock.
#pragma once

#include "core/MemoryManager.h"
#include "data/IBuffer.h"

#include <cstdint>

constexpr int32_t REFTYPE_BUFFER = 0x8000001;

// A new buffer in a reserved slot: Buffer_Fast for kind 3, else Buffer_Standard. Another kind raises "Unknown
// buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer", leaves the
// slot empty and gives -1.
int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment);
// A new fixed buffer of alignment 1 holding a copy of the bytes, its used size their count (a received message's
// buffer): made as Buffer_Create makes it, taking the lock once. -1 when no slot can be had.
int32_t Buffer_CreateCopy(const uint8_t* bytes, int32_t count);
// The same for a run of messages under one taking of the lock: ids[i] is what the calls one after another would give.
void Buffer_CreateCopies(const uint8_t* const* bytes, const int32_t* counts, int32_t n, int32_t* ids);
// A buffer of the memory: a fast buffer gets a copy (its position at the end; the caller keeps the memory), any
// other kind is made over the memory itself, freeing it at the end when owns is set. usedSize is the size.
int32_t Buffer_CreateFromMemory(uint8_t* memory, int32_t size, bool owns, int32_t kind, int32_t alignment);
// Stores a buffer made by its caller in the lowest empty slot; -1 (the buffer destroyed) when there is none.
int32_t Buffer_Adopt(IBuffer* buffer);
// The buffer of the id; null outside the table and for an empty or reserved slot.
IBuffer* Buffer_Get(int32_t id);
// Destroys the buffer of an id inside the table (whatever its in-use count) and empties the slot.
void Buffer_Delete(int32_t id);
// Destroys every buffer; the capacity stays (game end, restart, change, shutdown).
void Buffer_FreeAll();
// The number of buffers, the highest id holding one (-1 for none) and the table's capacity.
int32_t Buffer_CountLive(int32_t* highest, int32_t* capacity);
int32_t Buffer_Capacity();
// IBuffer::WriteArray (u8) and IBuffer::Write on a buffer by id; an id without buffer raises "Illegal Buffer Index
// %d" and gives -1.
int32_t Buffer_WriteBytesById(int32_t id, const uint8_t* bytes, int32_t count);
int32_t Buffer_WriteById(int32_t id, int32_t type, const RValue* value);

// "Buffer_Alloc": the main thread makes and deletes nearly every buffer, so the lock favours it
// (platform/os/Thread.h).
void Buffer_AllocLock();
void Buffer_AllocUnlock();
// Holds "Buffer_Alloc" for a C++ scope.
class BufferAllocScope {
public:
    BufferAllocScope() { Buffer_AllocLock(); }
    ~BufferAllocScope() { Buffer_AllocUnlock(); }
    BufferAllocScope(const BufferAllocScope&) = delete;
    BufferAllocScope& operator=(const BufferAllocScope&) = delete;
};
// The frame lock.
Mutex& Buffer_FrameMutex();
// Holds "g_pBufferMutex" for a C++ scope.
class BufferFrameLock {
public:
    BufferFrameLock() { Buffer_FrameMutex().Lock(); }
    ~BufferFrameLock() { Buffer_FrameMutex().Unlock(); }
    BufferFrameLock(const BufferFrameLock&) = delete;
    BufferFrameLock& operator=(const BufferFrameLock&) = delete;
};
