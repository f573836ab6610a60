// The kinds of audio output behind the OS_Audio* calls. Private to platform/audio.
#pragma once

#include "platform/audio/AudioOutput.h"

struct OSAudioOutput {
    virtual ~OSAudioOutput() = default;

    virtual void Start() = 0;
    // Stops the render calls for good; the destructor follows.
    virtual void Stop() = 0;
    virtual bool Render(int32_t frames) { return false; }
    virtual const uint8_t* Samples(size_t* bytes) const
    {
        *bytes = 0;
        return nullptr;
    }
    virtual void Clear() {}

    OSAudioFormat format;
};

// SDL's audio subsystem held once more (SDL_QuitSubSystem lets it go); without a sound card only the sound servers
// are tried. False when no driver starts.
bool OSAudio_HoldSDLAudio();

inline size_t OSAudio_FrameBytes(const OSAudioFormat& format)
{
    return size_t(format.channels) * size_t(format.bytesPerSample);
}
