/*
 * Turns packets from the system's recording stream into 16-bit samples and hands them to a reader
 * on another thread. The platform callback enters Deliver, which stages a piece, converts it with
 * Capture_ConvertPacket and writes it to the ring; Read and Available serve the other end. Start
 * and Stop only switch between real samples and silence, so the ring fills either way.
 * ListCaptureDevices has to run before OpenCaptureDevice, which accepts only names found in the
 * shared list.
 */
#include "zzal/ALCcapture.h"

#include "platform/audio/AudioCapture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZZOpenAL {

namespace {

char g_captureList[kCaptureListBytes];

// The clamp comes before the cast because converting a double outside the int16_t range is
// undefined. Truncation goes toward zero: 0.9 gives 0, while -49150.5 becomes -49150 and then
// -32768.
int16_t ToSample(double scaled)
{
    return int16_t(std::clamp(std::trunc(scaled), -32768.0, 32767.0));
}

void CaptureCallback(void* user, const float* samples, int32_t frames)
{
    static_cast<ALCdevice_capture*>(user)->Deliver(samples, frames);
}

} // namespace

CaptureRing::CaptureRing(int32_t size) : m_data(static_cast<uint8_t*>(ZZAL_Alloc(size_t(size)))), m_size(size)
{
    // Without memory the size becomes 1, so the index arithmetic keeps a nonzero divisor and
    // yields 0 bytes free and 0 available.
    if (!m_data)
        m_size = 1;
}

CaptureRing::~CaptureRing()
{
    ZZAL_Free(m_data);
}

int32_t CaptureRing::Write(const void* source, int32_t bytes)
{
    ZZALLock guard(m_lock);
    // Equal indices mean empty, hence the byte kept free. With size 10, read index 2 and write
    // index 7, (10 + 2 - 7 - 1) % 10 leaves 4 bytes: 3 go to the end, 1 to the start, and the
    // write index becomes 1.
    int32_t free = (m_size + m_readIndex - m_writeIndex - 1) % m_size;
    int32_t count = std::clamp(bytes, 0, free);
    int32_t first = std::min(count, m_size - m_writeIndex);
    std::memcpy(m_data + m_writeIndex, source, size_t(first));
    std::memcpy(m_data, static_cast<const uint8_t*>(source) + first, size_t(count - first));
    m_writeIndex = (m_writeIndex + count) % m_size;
    return count;
}

int32_t CaptureRing::Read(void* destination, int32_t bytes)
{
    ZZALLock guard(m_lock);
    // With size 10, write index 1 and read index 2, 9 bytes are available: 8 up to the end and 1
    // from the start. Reading them all makes the indices equal again, which is the empty state.
    int32_t available = (m_size + m_writeIndex - m_readIndex) % m_size;
    int32_t count = std::clamp(bytes, 0, available);
    int32_t first = std::min(count, m_size - m_readIndex);
    std::memcpy(destination, m_data + m_readIndex, size_t(first));
    std::memcpy(static_cast<uint8_t*>(destination) + first, m_data, size_t(count - first));
    m_readIndex = (m_readIndex + count) % m_size;
    return count;
}

int32_t CaptureRing::Available()
{
    ZZALLock guard(m_lock);
    return (m_size + m_writeIndex - m_readIndex) % m_size;
}

int32_t Capture_ConvertPacket(const void* packet, int32_t frames, int32_t channels, int32_t bits, int32_t rate,
                              int16_t* out)
{
    if (channels == 1 && bits == 16) {
        int32_t count = std::min(frames, kCaptureStagingSamples);
        std::memcpy(out, packet, size_t(count) * sizeof(int16_t));
        return count;
    }
    if (bits != 32 || (channels != 1 && channels != 2))
        return -1;
    // The first frame is read before the position is tested, so a float packet needs at least one
    // frame; the loop in Deliver passes no empty piece.
    const auto* in = static_cast<const float*>(packet);
    // At 44100 Hz the step is trunc(2.75625 x 16384) = 45158. The first advance moves 2 frames and
    // keeps 12390; the second reaches 57548, moves 3 and keeps 8396, so frames 0, 2 and 5 are
    // picked.
    auto step = int64_t(double(rate) / double(kCaptureRate) * 16384.0);
    int64_t position = 0;
    int64_t fraction = 0;
    for (int32_t i = 0;; ++i) {
        if (i >= kCaptureStagingSamples)
            return 0;
        const float* frame = in + position * channels;
        double scaled = channels == 1 ? double(frame[0] * 32767.0f)
                                      : double(frame[0] * 32767.0f + frame[1] * 32767.0f) * 0.5;
        out[i] = ToSample(scaled);
        fraction += step;
        position += fraction >> 14;
        fraction &= 0x3FFF;
        if (position >= frames)
            return i;
    }
}

const char* ListCaptureDevices()
{
    // The zeroed remainder supplies the empty name that ends the list, also when a name does not
    // fit and the loop stops early.
    std::memset(g_captureList, 0, sizeof g_captureList);
    size_t used = 0;
    std::vector<std::string> names = OS_AudioCaptureDeviceNames();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // The name, its NUL and the list's closing NUL must fit.
        if (used + name.size() + 2 > sizeof g_captureList) {
            ZZAL_Log(ZZAL_LOG_ERROR, "out of space for device string %d\n", int32_t(i));
            break;
        }
        std::memcpy(g_captureList + used, name.c_str(), name.size() + 1);
        used += name.size() + 1;
    }
    return g_captureList;
}

ALCdevice_capture::~ALCdevice_capture()
{
    Close();
}

bool ALCdevice_capture::Open(const char* name, int32_t rate, int32_t bufferBytes)
{
    char error[256] = "";
    int32_t obtained = rate;
    // The ring and the format fields are set before the stream opens, because Deliver uses them
    // without a check. For 32000 buffer bytes the ring has 64000, close to two seconds of 16-bit
    // samples at 16000 Hz.
    m_ring = ZZAL_New<CaptureRing>(bufferBytes * 2);
    m_captureRate = rate;
    m_captureChannels = 1;
    m_captureBits = 32;
    m_stream = OS_AudioOpenCapture(name, rate, 1, CaptureCallback, this, &obtained, error, sizeof error);
    if (!m_stream) {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: could not open the audio input stream: %s\n", error);
        ZZAL_Delete(m_ring);
        m_ring = nullptr;
        return false;
    }
    m_captureRate = obtained;
    ZZAL_Log(ZZAL_LOG_INFORMATION, "Using audio input with stream format: %d Hz - %d channel(s) - %d bits/sample\n",
             m_captureRate, m_captureChannels, m_captureBits);
    return true;
}

void ALCdevice_capture::Close()
{
    // The stream goes first, since its callback writes to the ring. The destructor also comes
    // through here, so both pointers may already be null.
    OS_AudioCloseCapture(m_stream);
    m_stream = nullptr;
    ZZAL_Delete(m_ring);
    m_ring = nullptr;
}

int32_t ALCdevice_capture::Read(void* destination, int32_t count)
{
    // The request counts samples of two bytes but the result counts bytes: asking for 100 with 80
    // waiting returns 160.
    return m_ring ? m_ring->Read(destination, count * 2) : 0;
}

int32_t ALCdevice_capture::Available()
{
    return m_ring ? m_ring->Available() / 2 : 0;
}

void ALCdevice_capture::Deliver(const float* samples, int32_t frames)
{
    // A system packet larger than the staging area is taken in pieces that fit it.
    int32_t pieceFrames = kCaptureStagingSamples / m_captureChannels;
    // With one channel, a packet of 5000 frames is taken as 2048, 2048 and 904.
    for (int32_t first = 0; first < frames; first += pieceFrames) {
        int32_t count = std::min(pieceFrames, frames - first);
        size_t values = size_t(count) * size_t(m_captureChannels);
        if (m_capturing.load(std::memory_order_relaxed))
            std::memcpy(m_staging, samples + size_t(first) * size_t(m_captureChannels), values * sizeof(float));
        else
            std::memset(m_staging, 0, values * sizeof(float));
        int32_t converted =
            Capture_ConvertPacket(m_staging, count, m_captureChannels, m_captureBits, m_captureRate, m_converted);
        if (converted < 0) {
            ZZAL_Log(ZZAL_LOG_ERROR, "Unhandled input format : %d channels, %d bits per sample\n", m_captureChannels,
                     m_captureBits);
            return;
        }
        // Samples that do not fit are dropped; the capture thread does not wait for the reader.
        m_ring->Write(m_converted, converted * 2);
    }
}

ALCdevice_capture* OpenCaptureDevice(const char* name)
{
    bool listed = false;
    // Steps from name to name over each closing NUL and stops at the empty name, so before the
    // first listing no device is found.
    for (const char* entry = g_captureList; *entry; entry += std::strlen(entry) + 1)
        listed = listed || std::strcmp(entry, name) == 0;
    if (!listed) {
        ZZAL_Log(ZZAL_LOG_ERROR, "could not find device %s\n", name);
        return nullptr;
    }
    auto* device = ZZAL_New<ALCdevice_capture>();
    if (!device->Open(name, kCaptureRate, 32000)) {
        ZZAL_Delete(device);
        return nullptr;
    }
    return device;
}

} // namespace ZZOpenAL
