// Audio output devices: where mixed blocks go. Three kinds stand side by side: the system's default output over
// SDL2, a null device that keeps time and throws its blocks away, and a memory device for tests that renders
// only when asked and keeps what it rendered.
//
// Conventions at this boundary:
// - A device asks its owner for blocks through one render call: fill `frames` interleaved frames in the
//   device's format. The system output calls it on SDL's audio thread, the null device on a pacing thread of
//   its own, the memory device on the thread that asks it to render. The owner's render call must not block
//   for long and must not close the device.
// - Samples are signed 16-bit or 32-bit float, native byte order, channels interleaved.
// - Closing stops the device's thread (and waits for a render call that is running) before it returns, so
//   nothing is rendered for a device once it is closed.
#pragma once

#include <cstddef>
#include <cstdint>

struct OSAudioOutput;

struct OSAudioFormat {
    int32_t frequency = 48000;    // frames per second
    int32_t channels = 2;         // interleaved
    int32_t bytesPerSample = 4;   // 2: signed 16-bit, 4: 32-bit float
};

using OSAudioRenderProc = void (*)(void* user, void* samples, int32_t frames);

// The system's default output through SDL2: asked for 48000 Hz stereo float, it accepts another rate and
// another channel count, except 3 and 5 channels, for which it opens again as stereo. Samples are always
// float. Null, with the reason in error, when SDL has no audio driver or no device opens. The device starts
// silent; OS_AudioStartOutput starts the render calls.
OSAudioOutput* OS_AudioOpenSystemOutput(OSAudioRenderProc render, void* user, OSAudioFormat* obtained,
                                        char* error, size_t errorSize);
// Whether the card list (ALSA's /proc/asound/cards) names a card: false when it is missing, empty or says there
// are none. Without a card and without a driver named in SDL_AUDIODRIVER the system output tries only the sound
// servers SDL knows.
bool OS_AudioHasSoundCard(const char* cardList);

// The null device: a thread that asks for one block of blockFrames frames whenever that many frames of real
// time (the monotonic clock) have passed since the last one, catching up when it fell behind, and sleeps a
// millisecond at a time in between. The blocks are discarded.
OSAudioOutput* OS_AudioOpenNullOutput(const OSAudioFormat& format, int32_t blockFrames, OSAudioRenderProc render,
                                      void* user);

// The memory device: no thread; OS_AudioRenderMemory renders on request and keeps every sample.
OSAudioOutput* OS_AudioOpenMemoryOutput(const OSAudioFormat& format, OSAudioRenderProc render, void* user);

void OS_AudioStartOutput(OSAudioOutput* output);
void OS_AudioCloseOutput(OSAudioOutput* output);

// Memory device only (false, and nothing happens, for another kind or a count below 1): renders `frames`
// frames now, on the calling thread, appending them to the kept samples.
bool OS_AudioRenderMemory(OSAudioOutput* output, int32_t frames);
// The kept samples and their size in bytes (none for another kind); valid until the next render or clear.
const uint8_t* OS_AudioMemorySamples(const OSAudioOutput* output, size_t* bytes);
void OS_AudioClearMemory(OSAudioOutput* output);

// Called, on any thread, when the system reports that an open system output was removed (unplugged, or its
// server went away). One handler for the process; null removes it.
using OSAudioLostProc = void (*)();
void OS_AudioSetLostHandler(OSAudioLostProc handler);
