/*
 * Routes the library's memory, locks, threads, files, log text and clock through function tables
 * held in one process-wide state, g_host. The setters at the public edge check a host's table and
 * copy it in whole; the thin ZZAL_ wrappers then call whatever table is installed at that moment.
 * Blocks, threads and open files are therefore released through the current table, not the one
 * that made them, so a table is best changed while nothing made by the old one is outstanding.
 * Mutexes are the exception and carry their own copy. The error helpers share a single text
 * buffer, which the next error overwrites.
 */
#include "zzal/Audio_Host.h"

#include "platform/os/Clock.h"
#include "platform/os/CThread.h"
#include "zzal/ALsource.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// --- The default tables: the process heap, the C library's files, standard output, a recursive lock and a
// CThread, whose stop flag the threads poll.

void* HeapAllocate(size_t size)
{
    // calloc rather than malloc, because the library counts on blocks arriving zero-filled.
    return std::calloc(1, size);
}

void* HeapAllocateAligned(size_t, size_t size)
{
    return std::calloc(1, size);
}

void HeapFree(void* block)
{
    std::free(block);
}

// Exactly one of the two callbacks runs, and it does so before this returns. Host tables get the
// same callback shape, so the caller has to take its file from onOpened and not from a return
// value.
void StdOpen(const char* path, void* user, void (*onOpened)(void*, void*), void (*onFailed)(void*))
{
    if (FILE* file = std::fopen(path, "rb"))
        onOpened(file, user);
    else
        onFailed(user);
}

int32_t StdClose(void* file)
{
    return std::fclose(static_cast<FILE*>(file));
}

size_t StdRead(void* buffer, size_t size, size_t count, void* file)
{
    return std::fread(buffer, size, count, static_cast<FILE*>(file));
}

int32_t StdSeek(void* file, int32_t offset, int32_t origin)
{
    return std::fseek(static_cast<FILE*>(file), offset, origin);
}

int64_t StdTell(void* file)
{
    return std::ftell(static_cast<FILE*>(file));
}

void StdoutLog(int32_t, const char* text)
{
    std::fputs(text, stdout);
}

void* LockCreate()
{
    return ZZAL_New<std::recursive_mutex>();
}

void LockDestroy(void* lock)
{
    ZZAL_Delete(static_cast<std::recursive_mutex*>(lock));
}

void LockLock(void* lock)
{
    static_cast<std::recursive_mutex*>(lock)->lock();
}

void LockUnlock(void* lock)
{
    static_cast<std::recursive_mutex*>(lock)->unlock();
}

void ThreadCreate(void** out, void (*function)(void*), void* argument)
{
    // The handle is stored before the thread starts, since the new thread may poll its stop flag
    // through that very handle at once. When the start fails the handle is taken back to null
    // before the object is deleted, so the caller is not left with a dangling pointer.
    auto* thread = ZZAL_New<CThread>();
    *out = thread;
    if (!thread->Start(function, argument, "", CThread::kNormal)) {
        *out = nullptr;
        ZZAL_Delete(thread);
    }
}

void ThreadStopAndJoin(void* raw)
{
    auto* thread = static_cast<CThread*>(raw);
    // The stop flag has to be raised before the join: a thread function that loops until the flag
    // is set would otherwise never return, and the join would wait forever. The object is deleted
    // only once the thread has ended.
    thread->RequestStop();
    thread->Join();
    ZZAL_Delete(thread);
}

void ThreadSleep(uint32_t milliseconds)
{
    // Widened before the multiplication. 5,000,000 ms is 5,000,000,000 microseconds, which no
    // longer fits 32 bits.
    OS_SleepMicros(int64_t(milliseconds) * 1000);
}

int32_t ThreadStopRequested(void* raw)
{
    return static_cast<CThread*>(raw)->StopRequested();
}

constexpr ZZAL_AllocatorFunctions kDefaultAllocator{HeapAllocate, HeapAllocateAligned, HeapFree};
constexpr ZZAL_FilesystemFunctions kDefaultFiles{StdOpen, StdClose, StdRead, StdSeek, StdTell};
constexpr ZZAL_LoggingFunctions kDefaultLogging{StdoutLog};
constexpr ZZAL_MutexFunctions kDefaultMutex{LockCreate, LockDestroy, LockLock, LockUnlock};
constexpr ZZAL_ThreadFunctions kDefaultThreads{ThreadCreate, ThreadStopAndJoin, ThreadSleep, ThreadStopRequested};

int64_t MonotonicNanos()
{
    return OS_ClockNanos();
}

// The installed tables. Logging starts empty (a log call before the host installs a table is dropped); the
// others start as their defaults, so that a host that forgot one still runs.
struct HostState {
    ZZAL_AllocatorFunctions allocator = kDefaultAllocator;
    ZZAL_FilesystemFunctions files = kDefaultFiles;
    ZZAL_LoggingFunctions logging{nullptr};
    ZZAL_MutexFunctions mutex = kDefaultMutex;
    ZZAL_ThreadFunctions threads = kDefaultThreads;
    // Atomic so that the source can be swapped while another thread reads the clock. Relaxed order
    // is enough, because the pointer publishes no other data.
    std::atomic<ZZAL_ClockSource> clock{MonotonicNanos};
    ZZAL_StartOptions startOptions;
    char lastError[1024] = {};
};

HostState g_host;

// Tells whether a table has no null entry, by viewing it as an array of function pointers: five
// pointers of 8 bytes make 40 bytes, hence five entries to test. A member of another kind added to
// a table would break this count and be tested as if it were a pointer.
template <class Table>
bool Complete(const Table& table)
{
    // Every entry of a table is a function pointer.
    constexpr size_t count = sizeof(Table) / sizeof(void (*)());
    void (*entries[count])();
    // Copied out rather than cast, so that the struct is not read through an unrelated type.
    std::memcpy(entries, &table, sizeof table);
    for (auto* entry : entries) {
        if (!entry)
            return false;
    }
    return true;
}

// The shared body of the table setters. No table brings the default back; an incomplete one is
// refused with missingText as the last error and leaves the installed table as it was. The table
// is copied, so the host need not keep its own alive.
template <class Table>
ZZAL_Result Install(Table& installed, const Table* given, const Table& fallback, const char* missingText)
{
    if (!given) {
        installed = fallback;
        return ZZAL_OK;
    }
    if (!Complete(*given))
        return ZZAL_SetError(ZZAL_NULL_PARAMETER, "%s", missingText);
    installed = *given;
    return ZZAL_OK;
}

} // namespace

ZZAL_Result ZZAL_SetAllocatorFunctions(const ZZAL_AllocatorFunctions* table)
{
    return Install(g_host.allocator, table, kDefaultAllocator, "Required allocator function was not supplied\n");
}

ZZAL_Result ZZAL_SetFilesystemFunctions(const ZZAL_FilesystemFunctions* table)
{
    return Install(g_host.files, table, kDefaultFiles, "Required filesystem function was not supplied\n");
}

ZZAL_Result ZZAL_SetLoggingFunctions(const ZZAL_LoggingFunctions* table)
{
    // Passing null installs the standard-output log here, which differs from the state before any
    // call, where the log is empty and text is dropped.
    return Install(g_host.logging, table, kDefaultLogging, "Required logging function was not supplied\n");
}

ZZAL_Result ZZAL_SetMutexFunctions(const ZZAL_MutexFunctions* table)
{
    return Install(g_host.mutex, table, kDefaultMutex, "Required mutex function was not supplied\n");
}

ZZAL_Result ZZAL_SetThreadFunctions(const ZZAL_ThreadFunctions* table)
{
    return Install(g_host.threads, table, kDefaultThreads, "Required thread function was not supplied\n");
}

void ZZAL_SetClockSource(ZZAL_ClockSource source)
{
    g_host.clock.store(source ? source : MonotonicNanos, std::memory_order_relaxed);
}

int64_t ZZAL_ClockNanos()
{
    return g_host.clock.load(std::memory_order_relaxed)();
}

ZZAL_Result ZZAL_SetStartOptions(const ZZAL_StartOptions* options)
{
    // The options are copied, and null puts every option back to its default instead of keeping
    // the earlier ones.
    g_host.startOptions = options ? *options : ZZAL_StartOptions{};
    return ZZAL_OK;
}

const ZZAL_StartOptions& ZZAL_GetStartOptions()
{
    return g_host.startOptions;
}

void* ZZAL_Alloc(size_t size)
{
    return g_host.allocator.allocate(size);
}

void* ZZAL_AllocAligned(size_t alignment, size_t size)
{
    return g_host.allocator.allocateAligned(alignment, size);
}

void ZZAL_Free(void* block)
{
    // Null is filtered here, so a host's free function is not handed one by the library.
    if (block)
        g_host.allocator.free(block);
}

// Members are initialised in the order of their declaration, so m_table must stay declared before
// m_handle: the handle is made by the copied table, which also locks, unlocks and destroys it
// later, even if the host has installed another table by then.
ZZALMutex::ZZALMutex() : m_table(g_host.mutex), m_handle(m_table.create()) {}

ZZALMutex::~ZZALMutex()
{
    m_table.destroy(m_handle);
}

void ZZALMutex::Lock()
{
    m_table.lock(m_handle);
}

void ZZALMutex::Unlock()
{
    m_table.unlock(m_handle);
}

void ZZAL_ThreadCreate(void** thread, void (*function)(void*), void* argument)
{
    *thread = nullptr;
    // The handle was cleared just before, so a host function that makes no thread and writes
    // nothing still leaves null for the caller to test.
    g_host.threads.create(thread, function, argument);
}

void ZZAL_ThreadStopAndJoin(void* thread)
{
    if (thread)
        g_host.threads.stopAndJoin(thread);
}

void ZZAL_ThreadSleep(uint32_t milliseconds)
{
    g_host.threads.sleep(milliseconds);
}

bool ZZAL_ThreadStopRequested(void* thread)
{
    // No thread counts as a stop request, so a loop that polls a null handle ends instead of
    // running on with nobody able to stop it.
    return !thread || g_host.threads.stopRequested(thread) != 0;
}

void ZZAL_FileOpen(const char* path, void* user, void (*onOpened)(void*, void*), void (*onFailed)(void*))
{
    g_host.files.open(path, user, onOpened, onFailed);
}

int32_t ZZAL_FileClose(void* file)
{
    return g_host.files.close(file);
}

size_t ZZAL_FileRead(void* buffer, size_t size, size_t count, void* file)
{
    return g_host.files.read(buffer, size, count, file);
}

int32_t ZZAL_FileSeek(void* file, int32_t offset, int32_t origin)
{
    return g_host.files.seek(file, offset, origin);
}

int64_t ZZAL_FileTell(void* file)
{
    return g_host.files.tell(file);
}

void ZZAL_Log(int32_t level, const char* format, ...)
{
    // Without a log function the call ends before any formatting is done.
    void (*log)(int32_t, const char*) = g_host.logging.log;
    if (!log)
        return;
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // The text lives on this stack frame, so a host that wants to keep it must copy it before
    // returning. At most 1023 characters arrive, followed by the terminator.
    log(level, text);
}

ZZAL_Result ZZAL_SetError(ZZAL_Result code, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(g_host.lastError, sizeof g_host.lastError, format, arguments);
    va_end(arguments);
    return code;
}

ZZAL_Result ZZAL_RequireFinite(const char* what, std::initializer_list<double> values)
{
    bool finite = true;
    // Each value is tested after narrowing: 1e39 is finite as a double but beyond the largest
    // float, about 3.4e38, so it is refused here, whereas ZZAL_RequireFiniteDouble accepts it. An
    // empty list passes.
    for (double value : values)
        finite = finite && std::isfinite(float(value));
    return finite ? ZZAL_OK : ZZAL_SetError(ZZAL_OUT_OF_RANGE, "%s must be finite\n", what);
}

ZZAL_Result ZZAL_RequireFiniteDouble(const char* what, double value)
{
    return std::isfinite(value) ? ZZAL_OK : ZZAL_SetError(ZZAL_OUT_OF_RANGE, "%s must be finite\n", what);
}

const char* ZZAL_GetErrorMessage()
{
    // This is the live buffer, not a copy: the next ZZAL_SetError changes the text behind the
    // pointer, and a successful call does not clear it.
    return g_host.lastError;
}

const char* ZZAL_ALErrorName(int32_t error)
{
    static constexpr struct {
        int32_t error;
        const char* name;
    } kNames[] = {
        {0, "No error"},
        {ZZOpenAL::AL_INVALID_NAME, "Invalid name"},
        {ZZOpenAL::AL_INVALID_ENUM, "Invalid enum"},
        {ZZOpenAL::AL_INVALID_VALUE, "Invalid value"},
        {ZZOpenAL::AL_INVALID_OPERATION, "Invalid operation"},
        {ZZOpenAL::AL_OUT_OF_MEMORY, "Out of memory"},
    };
    // An error value without a row falls through to the general text, so the result is never null
    // and can go straight into a format string.
    for (const auto& row : kNames) {
        if (row.error == error)
            return row.name;
    }
    return "Unknown error";
}

int32_t ZZAL_CheckALError(const char* step, const char* module, const char* function, int32_t line)
{
    // Reading the error also clears it, so the check belongs directly after the step it names; a
    // skipped check would let an old error be logged under a later step.
    int32_t error = ZZOpenAL::GetError();
    if (error != 0) {
        ZZAL_Log(ZZAL_LOG_ERROR,
                 "OpenAL Error: %d (%s)\n    After: %s\n    In file: %s\n    In function: %s\n    On line: %d\n",
                 error, ZZAL_ALErrorName(error), step, module, function, line);
    }
    return error;
}
