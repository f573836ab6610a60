// Audio capture devices over SDL2: the names of the system's recording devices and a capture stream opened by
// name. SDL's capture thread delivers every packet to the owner's callback; the owner must not block there for
// long and must not close the device from it.
//
// Samples arrive as 32-bit float, native byte order, channels interleaved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct OSAudioCapture;

// The names of the recording devices in SDL's order (empty when SDL has no audio driver or none records).
std::vector<std::string> OS_AudioCaptureDeviceNames();

using OSAudioCaptureProc = void (*)(void* user, const float* samples, int32_t frames);

// Opens the named device as float at the rate and channel count asked for; SDL may change the rate (the device
// keeps its own), never the channel count. Null, with the reason in error, when it cannot open. The stream
// starts at once.
OSAudioCapture* OS_AudioOpenCapture(const char* name, int32_t frequency, int32_t channels, OSAudioCaptureProc proc,
                                    void* user, int32_t* obtainedFrequency, char* error, size_t errorSize);
// Stops the stream (waiting for a packet being delivered) and frees the device.
void OS_AudioCloseCapture(OSAudioCapture* capture);
