// The null device: paces itself against the monotonic clock and throws its blocks away.
#include "platform/audio/AudioOutputKind.h"
#include "platform/os/Clock.h"
#include "platform/os/Thread.h"

#include <atomic>
#include <vector>

namespace {

class NullOutput final : public OSAudioOutput {
public:
    NullOutput(const OSAudioFormat& deviceFormat, int32_t blockFrames, OSAudioRenderProc render, void* user)
        : m_blockFrames(blockFrames > 0 ? blockFrames : 1), m_render(render), m_user(user)
    {
        format = deviceFormat;
    }

    ~NullOutput() override { Stop(); }

    void Start() override
    {
        if (!m_thread)
            m_thread = OS_ThreadStart(Run, this, "Audio Null", kOSPriorityNormal);
    }

    void Stop() override
    {
        m_stop.store(true, std::memory_order_release);
        OS_ThreadJoin(m_thread);
        m_thread = nullptr;
    }

private:
    static void Run(void* raw) { static_cast<NullOutput*>(raw)->Loop(); }

    // Whole microseconds per block, as the block period is counted; the frames due are counted from the
    // clock, so a late wake mixes every block it owes at once.
    void Loop()
    {
        std::vector<uint8_t> block(size_t(m_blockFrames) * OSAudio_FrameBytes(format));
        int64_t start = OS_ClockNanos();
        double period = double(m_blockFrames) / double(format.frequency);
        int64_t step = int64_t(period * 1000000.0) * 1000;
        while (!m_stop.load(std::memory_order_acquire)) {
            int64_t elapsed = int64_t(double(OS_ClockNanos() - start) / 1e9 * double(format.frequency));
            if (elapsed < m_blockFrames) {
                OS_SleepMicros(1000);
                continue;
            }
            while (elapsed >= m_blockFrames && !m_stop.load(std::memory_order_acquire)) {
                m_render(m_user, block.data(), m_blockFrames);
                start += step;
                elapsed -= m_blockFrames;
            }
        }
    }

    int32_t m_blockFrames;
    OSAudioRenderProc m_render;
    void* m_user;
    OSThread* m_thread = nullptr;
    std::atomic<bool> m_stop{false};
};

} // namespace

OSAudioOutput* OS_AudioOpenNullOutput(const OSAudioFormat& format, int32_t blockFrames, OSAudioRenderProc render,
                                      void* user)
{
    if (!render || format.frequency <= 0 || format.channels <= 0 || format.bytesPerSample <= 0)
        return nullptr;
    return new NullOutput(format, blockFrames, render, user);
}
