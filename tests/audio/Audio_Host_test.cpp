/*
 * Checks the tables of host functions a game can install for memory, files, logging, mutexes and
 * threads, and the error reporting beside them. A table is accepted whole or refused whole, and a
 * null table brings the defaults back. The tables and the last error are shared by the whole
 * process, so the fixture puts the tables back after each test.
 */
#include "AudioTestSupport.h"
#include "zzal/Audio_Host.h"

#include <cstdlib>

using namespace audiotest;

namespace {

std::atomic<int> g_allocations{0};

// Returns zeroed memory, as calloc does, and counts the call.
void* CountingAllocate(size_t size)
{
    ++g_allocations;
    return std::calloc(1, size);
}

// Goes through CountingAllocate, so an aligned request also counts once.
void* CountingAllocateAligned(size_t, size_t size)
{
    return CountingAllocate(size);
}

void CountingFree(void* block)
{
    std::free(block);
}

// Calls neither callback. It only fills one entry of a table that is refused for its other, empty
// ones.
void NoOpen(const char*, void*, void (*)(void*, void*), void (*onFailed)(void*)) {}

class HostTablesTest : public testing::Test {
protected:
    // The recording log, empty: not whatever an earlier test installed and left.
    void SetUp() override { Log::Install(); }
    // Null restores the default functions, so the counting allocator does not outlive its test.
    // The log is the exception: it goes back to the recording one.
    void TearDown() override
    {
        ZZAL_SetAllocatorFunctions(nullptr);
        ZZAL_SetFilesystemFunctions(nullptr);
        ZZAL_SetMutexFunctions(nullptr);
        ZZAL_SetThreadFunctions(nullptr);
        Log::Install();
    }
};

TEST_F(HostTablesTest, ATableWithAnEmptyEntryIsRefusedWithItsTextAndThePreviousTableStays)
{
    // A complete table goes in first, so that the refused ones have something to leave in place.
    const ZZAL_AllocatorFunctions counting{CountingAllocate, CountingAllocateAligned, CountingFree};
    ASSERT_EQ(ZZAL_SetAllocatorFunctions(&counting), ZZAL_OK);

    // One empty entry among three is enough for a refusal.
    const ZZAL_AllocatorFunctions allocator{CountingAllocate, nullptr, CountingFree};
    const ZZAL_FilesystemFunctions files{NoOpen, nullptr, nullptr, nullptr, nullptr};
    const ZZAL_LoggingFunctions logging{nullptr};
    const ZZAL_MutexFunctions mutex{nullptr, nullptr, nullptr, nullptr};
    const ZZAL_ThreadFunctions threads{nullptr, nullptr, nullptr, nullptr};
    // The setters run while this array is built, from top to bottom, so the thread table's refusal
    // is the last error afterwards.
    const struct {
        ZZAL_Result result;
        const char* text;
    } rows[] = {
        {ZZAL_SetAllocatorFunctions(&allocator), "Required allocator function was not supplied\n"},
        {ZZAL_SetFilesystemFunctions(&files), "Required filesystem function was not supplied\n"},
        {ZZAL_SetLoggingFunctions(&logging), "Required logging function was not supplied\n"},
        {ZZAL_SetMutexFunctions(&mutex), "Required mutex function was not supplied\n"},
        {ZZAL_SetThreadFunctions(&threads), "Required thread function was not supplied\n"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.result, ZZAL_NULL_PARAMETER) << row.text;
    EXPECT_STREQ(ZZAL_GetErrorMessage(), "Required thread function was not supplied\n");

    // The counting table is still the one in use, and the logging table still records.
    g_allocations = 0;
    ZZAL_Free(ZZAL_Alloc(16));
    EXPECT_EQ(g_allocations.load(), 1);
    ZZAL_Log(ZZAL_LOG_WARNING, "Warning: %d\n", 7);
    EXPECT_EQ(Log::Count(ZZAL_LOG_WARNING, "Warning: 7\n"), 1);
}

TEST_F(HostTablesTest, NoTableInstallsTheDefaults)
{
    EXPECT_EQ(ZZAL_SetAllocatorFunctions(nullptr), ZZAL_OK);
    EXPECT_EQ(ZZAL_SetMutexFunctions(nullptr), ZZAL_OK);
    EXPECT_EQ(ZZAL_SetThreadFunctions(nullptr), ZZAL_OK);
    // Memory from the default allocator comes zeroed, which the loop checks byte by byte.
    auto* block = static_cast<uint8_t*>(ZZAL_Alloc(64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], 0);
    ZZAL_Free(block);
    ZZALMutex lock;
    lock.Lock();
    lock.Lock(); // recursive
    lock.Unlock();
    lock.Unlock();
    std::atomic<bool> ran{false};
    void* thread = nullptr;
    ZZAL_ThreadCreate(&thread, [](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &ran);
    ASSERT_NE(thread, nullptr);
    // Joining before the flag is read makes sure the thread has run, and keeps the flag alive for
    // as long as the thread uses it.
    ZZAL_ThreadStopAndJoin(thread);
    EXPECT_TRUE(ran.load());
}

TEST_F(HostTablesTest, TheLastErrorOutlivesALaterSuccess)
{
    uint32_t count = 0;
    // The null pointer is reported even though 123456 names no sound either.
    EXPECT_EQ(ZZAL_AudioGetType(123456, nullptr), ZZAL_NULL_PARAMETER);
    EXPECT_EQ(ZZAL_AudioListCount(&count), ZZAL_OK);
    EXPECT_STREQ(ZZAL_GetErrorMessage(), "A given parameter was nullptr\n");
    // A text of 2000 characters is cut to 1023.
    std::string longText(2000, 'x');
    ZZAL_SetError(ZZAL_FAILED, "%s", longText.c_str());
    EXPECT_EQ(std::strlen(ZZAL_GetErrorMessage()), 1023u);
}

TEST_F(HostTablesTest, ThePendingLayerErrorIsLoggedWithItsStepAndCleared)
{
    ZZOpenAL::SetError(ZZOpenAL::AL_INVALID_VALUE);
    // The log shows the code in decimal: 0xA003 is 40963.
    EXPECT_EQ(ZZAL_CheckALError("Setting source gain", "ALsource", "ZZAL_Tick", 42), ZZOpenAL::AL_INVALID_VALUE);
    std::vector<LogLine> lines = Log::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, ZZAL_LOG_ERROR);
    EXPECT_EQ(lines[0].text, "OpenAL Error: 40963 (Invalid value)\n    After: Setting source gain\n    In file: ALsource\n"
                             "    In function: ZZAL_Tick\n    On line: 42\n");
    // The first check cleared the error, so this one returns 0 and logs nothing.
    EXPECT_EQ(ZZAL_CheckALError("Stopping source", "ALsource", "f", 1), 0);
    EXPECT_TRUE(Log::Take().empty());
    // 0xB000 lies outside the known codes and gets the fallback name.
    const struct {
        int32_t error;
        const char* name;
    } names[] = {{0, "No error"},          {0xA001, "Invalid name"},      {0xA002, "Invalid enum"},
                 {0xA004, "Invalid operation"}, {0xA005, "Out of memory"}, {0xB000, "Unknown error"}};
    for (const auto& row : names)
        EXPECT_STREQ(ZZAL_ALErrorName(row.error), row.name);
}

} // namespace
