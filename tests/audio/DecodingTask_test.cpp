#include "AudioTestSupport.h"
#include "zzal/AudioCore.h"
#include "zzal/BufferQueue.h"
#include "zzal/CompressedAudioStream.h"
#include "zzal/DecodingTask.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

using namespace audiotest;
using namespace ZZOpenAL;

namespace {

class DecodingTest : public AudioLibraryTest {
protected:
    std::vector<uint8_t> Ogg(double seconds, int rate = 48000)
    {
        return OggBytes(Sine(440.0, rate, size_t(seconds * rate)), 1, rate);
    }

    void Frame()
    {
        ZZAL_SubTick();
        Render(1600);
        ZZAL_Tick();
    }
};

TEST_F(DecodingTest, TasksGoToTheSlotWithTheFewestAndMessagesToTheirTask)
{
    Start();
    DecodingTaskManager manager(0, 8);
    auto task = [] { return ZZAL_New<DecodingTask>(VorbisMemoryStream_Create(nullptr, 0), nullptr, 0); };
    manager.AddTask(task());
    manager.AddTask(task());
    EXPECT_EQ(manager.TaskCount(0), 1u);
    EXPECT_EQ(manager.TaskCount(1), 1u);
    manager.AddTask(task());
    manager.AddTask(task());
    manager.AddTask(task());
    EXPECT_EQ(manager.TaskCount(0), 2u);
    EXPECT_EQ(manager.TaskCount(1), 1u);

    ZZAL_Result result = ZZAL_OK;
    (void)result;
    manager.PostMessage(424242, {kTaskSeek, 1.0});
    EXPECT_EQ(Log::Count(ZZAL_LOG_ERROR, "Error: Could not find decoding task for sound with id 424242\n"), 1);
}

TEST_F(DecodingTest, AMessageForAFinishedTaskIsRefusedUntilTheTickCollectsIt)
{
    int32_t sound = AddSound("noise", 102, std::vector<uint8_t>(100, 7), 1.0f);
    Start();
    int32_t handle = Play(sound);
    ZZAL_SubTick(); // the stream cannot open: the task is done, not yet collected
    AudioCore_Decoder()->PostMessage(uint32_t(handle), {kTaskSeek, 0.5});
    EXPECT_EQ(Log::Count(ZZAL_LOG_WARNING, "Warning: Message for sound with id " + std::to_string(handle) +
                                               " was rejected as it has finished and is waiting to deinitialise\n"),
              1);
}

TEST_F(DecodingTest, ANonLoopingStreamPlaysOutItsLastBlockAndItsQueueGoesBackToThePool)
{
    int32_t sound = AddSound("short", 102, Ogg(0.25), 0.25f);
    Start();
    BufferQueuePool* pool = AudioCore_Pool();
    int32_t available = pool->AvailableCount();
    int32_t handle = Play(sound);
    BufferQueue* queue = SourceOf(handle)->streamQueue;
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(pool->AvailableCount(), available - 1);
    ZZAL_SubTick();
    // 12000 frames: one full block of 8192 and a last one of 3808; the stream has ended.
    EXPECT_EQ(queue->Flags() & BufferQueue::kEndOfStream, BufferQueue::kEndOfStream);
    std::vector<SourceMessage> ended;
    for (int i = 0; i < 12 && ended.empty(); ++i) {
        Frame();
        ended = Ended();
    }
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].stopped, 0);
    ZZAL_SubTick(); // the task sees the source let go, closes and finishes
    ZZAL_Tick();
    EXPECT_EQ(pool->AvailableCount(), available);
    EXPECT_EQ(queue->Flags(), 0);
    std::vector<float> out = Rendered();
    size_t heard = 0;
    for (size_t f = 0; f < out.size() / 2; ++f)
        heard += out[f * 2] != 0.0f;
    EXPECT_NEAR(double(heard), 12000.0, 60.0);
}

TEST_F(DecodingTest, ALoopingDecodedSoundKeepsItsBlocksCycling)
{
    int32_t sound = AddSound("loop", 102, Ogg(0.25), 0.25f);
    Start();
    int32_t handle = Play(sound, true);
    for (int i = 0; i < 30; ++i)
        Frame();
    uint8_t playing = 0;
    ZZAL_AudioIsPlaying(handle, &playing);
    EXPECT_EQ(playing, 1);
    EXPECT_TRUE(Ended().empty());
    std::vector<float> out = Rendered();
    size_t silent = 0;
    for (size_t f = 4800; f < out.size() / 2; ++f)
        silent += out[f * 2] == 0.0f;
    EXPECT_LT(silent, 200u); // only the sine's own zero crossings
}

TEST_F(DecodingTest, ASeekAfterTheStreamEndedPlaysOnFromTheNewPosition)
{
    int32_t sound = AddSound("short", 102, Ogg(0.25), 0.25f);
    Start();
    int32_t handle = Play(sound);
    Frame(); // everything decoded, the stream ended
    ASSERT_EQ(ZZAL_AudioSetPlaybackPosition(handle, 0.05f), ZZAL_OK);
    float position = 0.0f;
    ZZAL_AudioGetPlaybackPosition(handle, &position);
    EXPECT_EQ(position, 0.05f); // pending: the offset asked for
    Frame();
    ZZAL_AudioGetPlaybackPosition(handle, &position);
    EXPECT_NEAR(position, 0.05f + 1600.0f / 48000.0f, 1e-4f);
    for (int i = 0; i < 4; ++i)
        Frame();
    uint8_t playing = 0;
    ZZAL_AudioIsPlaying(handle, &playing);
    EXPECT_EQ(playing, 1); // 0.25 s of sound, 0.05 s skipped: 0.2 s, and 0.17 s have played
}

TEST_F(DecodingTest, TheDebugSignalFlipsOnlyWhileNoReaderHoldsABuffer)
{
    Start();
    SignalDoubleBuffer signal;
    AudioBuffer block;
    block.Resize(2, 4);
    block.Set(0, 0, 1.0f);
    signal.Publish(block);
    block.Set(0, 0, 2.0f);
    signal.Publish(block);
    const AudioBuffer& read = signal.Acquire();
    EXPECT_EQ(read.Get(0, 0), 2.0f);
    block.Set(0, 0, 3.0f);
    signal.Publish(block);
    signal.Publish(block);
    EXPECT_EQ(read.Get(0, 0), 2.0f); // the writer kept to the other buffer
    signal.Release();
    block.Set(0, 0, 4.0f);
    signal.Publish(block);
    EXPECT_EQ(signal.Acquire().Get(0, 0), 4.0f);
    signal.Release();
}

TEST_F(DecodingTest, TheBlocksOfAQueueGoRoundAndATakenQueueIsAlwaysRecycled_Mended)
{
    Start();
    BufferQueuePool pool;
    EXPECT_EQ(pool.Count(), 64);
    BufferQueue* queue = pool.Take();
    StreamBlock* a = queue->TakeFree();
    StreamBlock* b = queue->TakeFree();
    EXPECT_EQ(queue->TakeFree(), nullptr);
    a->Advance(10);
    queue->SubmitFilled(a);
    queue->SubmitFilled(b);
    EXPECT_EQ(queue->TakeFilled(), a);
    queue->ReturnBlockById(uint32_t(a->BufferId()));
    EXPECT_EQ(a->Filled(), 0u);
    queue->Flush();
    EXPECT_EQ(queue->TakeFilled(), nullptr);
    // A rebuild of the voice table leaves a queue its source let go of, but not its decoder.
    queue->SetFlags(BufferQueue::kSourceReleased);
    EXPECT_EQ(queue->TakeFree(), nullptr);
    pool.Resize(64);
    BufferQueue* taken = nullptr;
    for (int i = 0; i < 64 && taken != queue; ++i)
        taken = pool.Take();
    ASSERT_EQ(taken, queue);
    EXPECT_EQ(queue->Flags(), 0);
    EXPECT_NE(queue->TakeFree(), nullptr);
    EXPECT_EQ(pool.AvailableCount(), 63);
    queue->SetFlags(BufferQueue::kDecoderReleased | BufferQueue::kSourceReleased);
    EXPECT_EQ(pool.AvailableCount(), 64);
}

// --- Nothing is allocated on the device thread or a decoding worker once the first blocks have set their
// sizes: every allocation of the library goes through the counting table, which notes the thread it came on.
struct AllocationCounter {
    std::mutex lock;
    std::thread::id main;
    bool counting = false;
    int offMain = 0;
};

AllocationCounter g_counter;

void* CountAllocate(size_t size)
{
    {
        std::lock_guard<std::mutex> guard(g_counter.lock);
        if (g_counter.counting && std::this_thread::get_id() != g_counter.main)
            ++g_counter.offMain;
    }
    return std::calloc(1, size);
}

void* CountAllocateAligned(size_t, size_t size)
{
    return CountAllocate(size);
}

void CountFree(void* block)
{
    std::free(block);
}

TEST_F(DecodingTest, TheDeviceThreadAndTheWorkersAllocateNothingOnceTheyRun)
{
    const ZZAL_AllocatorFunctions counting{CountAllocate, CountAllocateAligned, CountFree};
    ASSERT_EQ(ZZAL_SetAllocatorFunctions(&counting), ZZAL_OK);
    g_counter.main = std::this_thread::get_id();
    int32_t plain = AddSound("plain", 101, WavBytes(Sine(300.0, 48000, 4800), 1, 48000), 0.1f);
    int32_t decoded = AddSound("decoded", 102, Ogg(0.3), 0.3f);
    m_options.output = ZZAL_OUTPUT_NULL;
    m_options.decodingMode = 1;
    ZZAL_SetClockSource(nullptr);
    Start();
    auto playFor = [&](int milliseconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until) {
            Play(plain);     // ends within the next blocks
            Play(decoded);   // a stream that ends and lets its queue go
            ZZAL_Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    };
    // What the device thread and the workers allocate while the sounds play for the time given.
    auto offMainDuring = [&](int milliseconds) {
        {
            std::lock_guard<std::mutex> guard(g_counter.lock);
            g_counter.offMain = 0;
            g_counter.counting = true;
        }
        playFor(milliseconds);
        std::lock_guard<std::mutex> guard(g_counter.lock);
        g_counter.counting = false;
        return g_counter.offMain;
    };
    // The first blocks set the sizes. On a loaded machine a worker may run its first block late, so the warm-up lasts
    // until a window allocates nothing: ten at most, which a thread that allocates for every block never gets.
    for (int window = 0; window < 10 && offMainDuring(400) != 0; ++window) {
    }
    EXPECT_EQ(offMainDuring(600), 0);
}

} // namespace
