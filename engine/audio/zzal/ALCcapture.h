// Audio capture: the list of recording devices by name, a capture device that converts what the system records
// into 16-bit mono samples at 16000 Hz, and the byte ring between the capture thread and the reader.
//
// Threads: the capture thread (SDL's capture callback, platform/audio) converts each packet and writes the
// ring; the game thread reads it. The ring's lock guards every index update and copy; `capturing` is atomic.
#pragma once

#include "zzal/Audio_Host.h"

#include <atomic>
#include <cstdint>

struct OSAudioCapture;

namespace ZZOpenAL {

constexpr int32_t kCaptureListBytes = 1024;
constexpr int32_t kCaptureRate = 16000;
constexpr int32_t kCaptureStagingSamples = 2048;

// A byte ring; one byte always stays free, so a ring of n bytes holds n - 1.
class CaptureRing {
public:
    explicit CaptureRing(int32_t size);
    ~CaptureRing();
    CaptureRing(const CaptureRing&) = delete;
    CaptureRing& operator=(const CaptureRing&) = delete;

    // What fits of the bytes; the bytes written.
    int32_t Write(const void* source, int32_t bytes);
    // At most what is available; the bytes read.
    int32_t Read(void* destination, int32_t bytes);
    int32_t Available();

private:
    ZZALMutex m_lock;
    uint8_t* m_data;
    int32_t m_size;
    int32_t m_readIndex = 0;
    int32_t m_writeIndex = 0;
};

// One packet of the stream (channels x bits per sample) into 16-bit mono at 16000 Hz: (1, 16) as it is;
// (1, 32) and (2, 32) float stepped by trunc(rate / 16000 x 16384) in 14-bit fixed point (stereo averaged),
// each sample clamped to the 16-bit range. The count written to out (room for kCaptureStagingSamples), 0 for a
// packet that would need more, -1 for a format that is not handled.
int32_t Capture_ConvertPacket(const void* packet, int32_t frames, int32_t channels, int32_t bits, int32_t rate,
                              int16_t* out);

// Rebuilds the list of recording devices: names ending in a NUL each, the list ending in an empty name, at
// most kCaptureListBytes in all ("out of space for device string %d\n" ends it early). The list stays valid
// until the next call.
const char* ListCaptureDevices();

class ALCdevice_capture {
public:
    ALCdevice_capture() = default;
    ~ALCdevice_capture();
    ALCdevice_capture(const ALCdevice_capture&) = delete;
    ALCdevice_capture& operator=(const ALCdevice_capture&) = delete;

    // Opens the stream of the named device as mono float at the rate (the system may give another) with a ring
    // of twice the buffer bytes; the stream runs from here on, delivering silence until Start.
    bool Open(const char* name, int32_t rate, int32_t bufferBytes);
    void Close();
    void Start() { m_capturing.store(1, std::memory_order_relaxed); }
    void Stop() { m_capturing.store(0, std::memory_order_relaxed); }
    // Up to count samples into the destination; the bytes read.
    int32_t Read(void* destination, int32_t count);
    // Whole samples waiting.
    int32_t Available();
    bool IsOpen() const { return m_stream != nullptr; }

    // The capture thread's work for one packet of the stream's format.
    void Deliver(const float* samples, int32_t frames);

private:
    OSAudioCapture* m_stream = nullptr;
    CaptureRing* m_ring = nullptr;
    int32_t m_captureRate = kCaptureRate;
    int32_t m_captureChannels = 1;
    int32_t m_captureBits = 32;
    std::atomic<uint8_t> m_capturing{0};
    float m_staging[kCaptureStagingSamples] = {};
    int16_t m_converted[kCaptureStagingSamples] = {};
};

// The device of the listed name, opened at 16000 Hz with 32000 buffer bytes; null ("could not find device
// %s\n" for a name not in the current list) when it cannot open.
ALCdevice_capture* OpenCaptureDevice(const char* name);

} // namespace ZZOpenAL
