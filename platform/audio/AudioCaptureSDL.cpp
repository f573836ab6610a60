// Capture through SDL2: SDL's capture callback is the capture thread.
#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioOutputKind.h"

#include <SDL.h>

#include <cstdio>

// The object's address is the callback's userdata, so it must stay at one place and outlive the
// open device; the fields Deliver reads are filled in before the device opens.
struct OSAudioCapture {
    SDL_AudioDeviceID device = 0;
    OSAudioCaptureProc proc = nullptr;
    void* user = nullptr;
    int32_t channels = 1;
};

namespace {

void Deliver(void* user, Uint8* stream, int length)
{
    auto* capture = static_cast<OSAudioCapture*>(user);
    // SDL gives the length in bytes: 4096 bytes of two-channel float are 4096 / (4 * 2) = 512
    // frames.
    int32_t frames = int32_t(size_t(length) / (sizeof(float) * size_t(capture->channels)));
    if (frames > 0)
        capture->proc(capture->user, reinterpret_cast<const float*>(stream), frames);
}

// Every open device holds the audio subsystem once; enumeration holds it while it asks.
bool HoldAudio()
{
    return OSAudio_HoldSDLAudio();
}

} // namespace

std::vector<std::string> OS_AudioCaptureDeviceNames()
{
    std::vector<std::string> names;
    if (!HoldAudio())
        return names;
    int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        // SDL may give no name for a device; it is skipped, so a position in the result need not
        // equal SDL's index.
        if (name)
            names.emplace_back(name);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

OSAudioCapture* OS_AudioOpenCapture(const char* name, int32_t frequency, int32_t channels, OSAudioCaptureProc proc,
                                    void* user, int32_t* obtainedFrequency, char* error, size_t errorSize)
{
    if (!HoldAudio()) {
        std::snprintf(error, errorSize, "%s", SDL_GetError());
        return nullptr;
    }
    auto* capture = new OSAudioCapture{0, proc, user, channels};
    SDL_AudioSpec wanted{};
    wanted.freq = frequency;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = Uint8(channels);
    wanted.samples = 512;
    wanted.callback = Deliver;
    wanted.userdata = capture;
    SDL_AudioSpec obtained{};
    // Only the rate may differ from the request; SDL converts the sample type and channel count,
    // which Deliver relies on.
    capture->device = SDL_OpenAudioDevice(name, 1, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (capture->device == 0) {
        // The message is copied before the cleanup, whose SDL calls could replace it.
        std::snprintf(error, errorSize, "%s", SDL_GetError());
        delete capture;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    *obtainedFrequency = obtained.freq;
    SDL_PauseAudioDevice(capture->device, 0);
    return capture;
}

void OS_AudioCloseCapture(OSAudioCapture* capture)
{
    if (!capture)
        return;
    // Closing waits for a running callback, so the object can be deleted only after it.
    SDL_CloseAudioDevice(capture->device);
    delete capture;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
