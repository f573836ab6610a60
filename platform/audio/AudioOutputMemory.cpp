// The memory device: renders on request, on the caller's thread, and keeps every sample.
#include "platform/audio/AudioOutputKind.h"

#include <vector>

namespace {

class MemoryOutput final : public OSAudioOutput {
public:
    MemoryOutput(const OSAudioFormat& deviceFormat, OSAudioRenderProc render, void* user)
        : m_render(render), m_user(user)
    {
        format = deviceFormat;
    }

    void Start() override { m_started = true; }
    void Stop() override { m_started = false; }

    bool Render(int32_t frames) override
    {
        // Rendering is refused before Start and after Stop, and then nothing is appended.
        if (!m_started)
            return false;
        size_t at = m_samples.size();
        // The old size is kept as an offset because growing may move the buffer. For 256 stereo
        // float frames this adds 256 * 2 * 4 = 2048 zeroed bytes for the callback to fill.
        m_samples.resize(at + size_t(frames) * OSAudio_FrameBytes(format));
        m_render(m_user, m_samples.data() + at, frames);
        return true;
    }

    const uint8_t* Samples(size_t* bytes) const override
    {
        *bytes = m_samples.size();
        return m_samples.data();
    }

    // Clearing leaves the started flag alone, so the next render simply begins again at offset 0.
    void Clear() override { m_samples.clear(); }

private:
    OSAudioRenderProc m_render;
    void* m_user;
    bool m_started = false;
    std::vector<uint8_t> m_samples;
};

} // namespace

OSAudioOutput* OS_AudioOpenMemoryOutput(const OSAudioFormat& format, OSAudioRenderProc render, void* user)
{
    if (!render || format.frequency <= 0 || format.channels <= 0 || format.bytesPerSample <= 0)
        return nullptr;
    return new MemoryOutput(format, render, user);
}
