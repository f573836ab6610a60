// The system's default output through SDL2. SDL's audio thread renders; the device-removed event of SDL tells
// the owner that the output is gone.
#include "platform/audio/AudioOutputKind.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::atomic<OSAudioLostProc> g_lostHandler{nullptr};

constexpr char kCardList[] = "/proc/asound/cards";
// The drivers that play through a sound server, which may reach a card elsewhere; the others (sndio too, which
// falls back to the ALSA devices) need a card here.
const char* const kServerDrivers[] = {"pulseaudio", "pipewire", "jack"};

bool IsServerDriver(const char* name)
{
    for (const char* server : kServerDrivers) {
        if (std::strcmp(name, server) == 0)
            return true;
    }
    return false;
}

// With no card on the system and no driver named by the user, SDL is left only the sound servers it knows: its
// ALSA driver would find nothing, after a probe whose device-watching thread runs at the lowest priority and, on a
// busy machine, holds the closing for a second or more.
enum class DriverChoice { Any, ServersOnly, Nothing };

DriverChoice SkipCardDriversWithoutACard()
{
    const char* named = SDL_GetHint(SDL_HINT_AUDIODRIVER);
    if ((named && *named) || OS_AudioHasSoundCard(kCardList))
        return DriverChoice::Any;
    std::string servers;
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
        const char* name = SDL_GetAudioDriver(i);
        if (name && IsServerDriver(name))
            servers += (servers.empty() ? "" : ",") + std::string(name);
    }
    if (servers.empty())
        return DriverChoice::Nothing;
    return SDL_SetHint(SDL_HINT_AUDIODRIVER, servers.c_str()) == SDL_TRUE ? DriverChoice::ServersOnly
                                                                         : DriverChoice::Any;
}

class SystemOutput final : public OSAudioOutput {
public:
    SystemOutput(OSAudioRenderProc render, void* user) : m_render(render), m_user(user) {}

    ~SystemOutput() override { Stop(); }

    // Stereo float at 48000 Hz is asked for; SDL converts the sample type itself, the rate and the channel count
    // are the device's own. 3 and 5 channels have no speaker layout here, so such a device is opened as stereo.
    bool Open(char* error, size_t errorSize)
    {
        if (!OSAudio_HoldSDLAudio()) {
            std::snprintf(error, errorSize, "%s", SDL_GetError());
            return false;
        }
        m_subsystem = true;
        SDL_AudioSpec wanted{};
        wanted.freq = 48000;
        wanted.format = AUDIO_F32SYS;
        wanted.channels = 2;
        wanted.samples = 512;
        wanted.callback = Callback;
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                                       SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (m_device != 0 && (obtained.channels == 3 || obtained.channels == 5)) {
            SDL_CloseAudioDevice(m_device);
            m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        }
        if (m_device == 0) {
            std::snprintf(error, errorSize, "%s", SDL_GetError());
            return false;
        }
        format.frequency = obtained.freq;
        format.channels = obtained.channels;
        format.bytesPerSample = 4;
        SDL_AddEventWatch(Watch, this);
        m_watching = true;
        return true;
    }

    void Start() override
    {
        if (m_device != 0)
            SDL_PauseAudioDevice(m_device, 0);
    }

    // Closing waits for a callback that is running.
    void Stop() override
    {
        if (m_watching)
            SDL_DelEventWatch(Watch, this);
        m_watching = false;
        if (m_device != 0)
            SDL_CloseAudioDevice(m_device);
        m_device = 0;
        if (m_subsystem)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_subsystem = false;
    }

private:
    static void Callback(void* user, Uint8* stream, int length)
    {
        auto* self = static_cast<SystemOutput*>(user);
        int32_t frames = int32_t(size_t(length) / OSAudio_FrameBytes(self->format));
        if (frames > 0)
            self->m_render(self->m_user, stream, frames);
    }

    static int Watch(void* user, SDL_Event* event)
    {
        auto* self = static_cast<SystemOutput*>(user);
        if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0 &&
            event->adevice.which == self->m_device) {
            if (OSAudioLostProc handler = g_lostHandler.load(std::memory_order_acquire))
                handler();
        }
        return 0;
    }

    OSAudioRenderProc m_render;
    void* m_user;
    SDL_AudioDeviceID m_device = 0;
    bool m_subsystem = false;
    bool m_watching = false;
};

} // namespace

OSAudioOutput* OS_AudioOpenSystemOutput(OSAudioRenderProc render, void* user, OSAudioFormat* obtained, char* error,
                                        size_t errorSize)
{
    char none[1];
    if (!error || errorSize == 0) {
        error = none;
        errorSize = sizeof none;
    }
    error[0] = '\0';
    if (!render) {
        std::snprintf(error, errorSize, "no render call");
        return nullptr;
    }
    auto* output = new SystemOutput(render, user);
    if (!output->Open(error, errorSize)) {
        delete output;
        return nullptr;
    }
    if (obtained)
        *obtained = output->format;
    return output;
}

bool OS_AudioHasSoundCard(const char* cardList)
{
    FILE* file = std::fopen(cardList, "r");
    if (!file)
        return false;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    // ALSA lists one card per pair of lines, or the single line " --- no soundcards ---".
    return read && !std::strstr(line, "no soundcards");
}

bool OSAudio_HoldSDLAudio()
{
    const DriverChoice choice = SkipCardDriversWithoutACard();
    if (choice == DriverChoice::Nothing) {
        SDL_SetError("no sound card and no sound server driver");
        return false;
    }
    const bool held = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (choice == DriverChoice::ServersOnly)
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    return held;
}

void OS_AudioSetLostHandler(OSAudioLostProc handler)
{
    g_lostHandler.store(handler, std::memory_order_release);
}
