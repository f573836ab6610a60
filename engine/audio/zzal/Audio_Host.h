// The library's side of its host tables: memory and the containers over it, locks, threads, files, the log,
// the last-error buffer and the clock. Private to the library: every allocation of the library, containers
// included, goes through ZZAL_Alloc; every lock is a host lock; every long-running thread is a host thread.
#pragma once

#include "zzal/ZZAL.h"

#include <deque>
#include <initializer_list>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

// --- Memory. Blocks are zero-filled; null when the host has no memory.
void* ZZAL_Alloc(size_t size);
void* ZZAL_AllocAligned(size_t alignment, size_t size);
void ZZAL_Free(void* block);

template <class T>
struct ZZALAllocator {
    using value_type = T;
    ZZALAllocator() = default;
    template <class U>
    ZZALAllocator(const ZZALAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t count)
    {
        void* block = ZZAL_Alloc(count * sizeof(T));
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) noexcept { ZZAL_Free(block); }
    template <class U>
    bool operator==(const ZZALAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <class T>
using ZZALVector = std::vector<T, ZZALAllocator<T>>;
template <class T>
using ZZALDeque = std::deque<T, ZZALAllocator<T>>;
template <class K, class V>
using ZZALMap = std::map<K, V, std::less<K>, ZZALAllocator<std::pair<const K, V>>>;
using ZZALString = std::basic_string<char, std::char_traits<char>, ZZALAllocator<char>>;

template <class T, class... Args>
T* ZZAL_New(Args&&... args)
{
    void* block = ZZAL_Alloc(sizeof(T));
    if (!block)
        throw std::bad_alloc();
    return new (block) T(std::forward<Args>(args)...);
}

template <class T>
void ZZAL_Delete(T* object)
{
    if (object) {
        object->~T();
        ZZAL_Free(object);
    }
}

// --- Locks: a host lock, recursive. It keeps the table it was made with, so that it is destroyed by it.
class ZZALMutex {
public:
    ZZALMutex();
    ~ZZALMutex();
    ZZALMutex(const ZZALMutex&) = delete;
    ZZALMutex& operator=(const ZZALMutex&) = delete;

    void Lock();
    void Unlock();

private:
    ZZAL_MutexFunctions m_table;
    void* m_handle;
};

class ZZALLock {
public:
    explicit ZZALLock(ZZALMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~ZZALLock() { m_mutex.Unlock(); }
    ZZALLock(const ZZALLock&) = delete;
    ZZALLock& operator=(const ZZALLock&) = delete;

private:
    ZZALMutex& m_mutex;
};

// --- Threads of the host. The handle is written before function runs; null when none was made.
void ZZAL_ThreadCreate(void** thread, void (*function)(void*), void* argument);
void ZZAL_ThreadStopAndJoin(void* thread);
void ZZAL_ThreadSleep(uint32_t milliseconds);
bool ZZAL_ThreadStopRequested(void* thread);

// --- Files of the host.
void ZZAL_FileOpen(const char* path, void* user, void (*onOpened)(void* file, void* user), void (*onFailed)(void* user));
int32_t ZZAL_FileClose(void* file);
size_t ZZAL_FileRead(void* buffer, size_t size, size_t count, void* file);
int32_t ZZAL_FileSeek(void* file, int32_t offset, int32_t origin);
int64_t ZZAL_FileTell(void* file);

// --- The log: formats into 1024 bytes (longer text is cut) and passes (level, text) to the host; dropped while
// no logging table is installed.
void ZZAL_Log(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats into the last-error buffer (1024 bytes, cut) and gives the code back; logs nothing.
ZZAL_Result ZZAL_SetError(ZZAL_Result code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// 0 when every value is finite as the 32-bit float the library keeps; else 7 "<what> must be finite\n" (NaN, an
// infinity, or a double beyond the float range). One such value reaching the mix would turn every sample of the
// output into NaN, and keep the effects' tails so, so every setter of a value the mix reads checks it first.
ZZAL_Result ZZAL_RequireFinite(const char* what, std::initializer_list<double> values);
// The same for a value kept as a double (bus and effect parameters, which clamp it to their ranges).
ZZAL_Result ZZAL_RequireFiniteDouble(const char* what, double value);

// The host operations' shared preamble: the operation on what a look-up found (an emitter, a voice, an asset ...), or
// the error that reports its absence.
template <class T, class Op>
ZZAL_Result ZZAL_WithFound(T* found, ZZAL_Result (*missing)(), Op op)
{
    return found ? op(found) : missing();
}

// Takes and clears the pending error of the OpenAL-style layer; when one was set, logs at level 2
// "OpenAL Error: %d (%s)\n    After: %s\n    In file: %s\n    In function: %s\n    On line: %d\n". Gives the
// error (0 for none). The check never changes a result.
int32_t ZZAL_CheckALError(const char* step, const char* module, const char* function, int32_t line);
// The text of an error value of the layer: "No error", "Invalid name" ... "Unknown error".
const char* ZZAL_ALErrorName(int32_t error);

// Every file names its module once as kZZALModule; the check passes it with the line.
#define ZZAL_CHECK_AL(step, function) ZZAL_CheckALError(step, kZZALModule, function, __LINE__)

// --- The clock, in nanoseconds.
int64_t ZZAL_ClockNanos();

// --- The start options of the next ZZAL_Init.
const ZZAL_StartOptions& ZZAL_GetStartOptions();
