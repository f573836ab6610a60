// Output devices of the OpenAL-style layer. The library has one device at a time: the system's default output
// (platform/audio over SDL2, in place of the system audio endpoint), or the null device that paces itself and
// discards its blocks when the system output cannot be opened; tests may ask for the memory device instead.
// The device base holds the output format, the channel layout and the panning table that the 3-D step reads.
//
// Threads: the device's thread (SDL's audio thread, the null device's pacing thread, or the caller of a memory
// render) runs one block at a time: the catch-up after a change of device, MixBlock, AdvanceSources. Closing a
// device stops and joins that thread first, so no block is mixed for a device that is gone.
#pragma once

#include "platform/audio/AudioOutput.h"
#include "zzal/ALsource.h"
#include "zzal/AudioBus.h"

#include <cstdint>

namespace ZZOpenAL {

constexpr int32_t ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr int32_t ALC_CAPTURE_SAMPLES = 0x312;
constexpr int32_t ALC_DEVICE_SPECIFIER = 0x1005;

// Speakers: the numbers of the channel map and of the panning table's columns.
enum Speaker : int32_t {
    kSpeakerFrontLeft = 0,
    kSpeakerFrontRight = 1,
    kSpeakerFrontCentre = 2,
    kSpeakerLowFrequency = 3,
    kSpeakerBackLeft = 4,
    kSpeakerBackRight = 5,
    kSpeakerBackCentre = 6,
    kSpeakerSideLeft = 7,
    kSpeakerSideRight = 8,
};

constexpr int32_t kPanningPositions = 512;
constexpr int32_t kMaxSpeakers = 9;

struct ALCdevice_struct {
    ALCdevice_struct();
    virtual ~ALCdevice_struct();
    ALCdevice_struct(const ALCdevice_struct&) = delete;
    ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;

    // The channel map from the format: output channel -> speaker.
    virtual void SetChannelMap();
    // Failure leaves the layer's pending error set (0xA003).
    virtual void OpenOutput(const char* name) {}
    virtual void CloseOutput() {}
    virtual void ResetOutput() {}
    virtual void StartOutput() {}
    virtual void StopOutput() {}
    virtual int32_t CapturedSamples() { return 0; }
    // The memory device renders on request; other kinds refuse.
    virtual bool IsMemoryDevice() const { return false; }
    virtual bool RenderMemory(int32_t frames) { return false; }
    virtual OSAudioOutput* Output() const { return nullptr; }

    AudioDeviceInfo Info() const { return {frequency, uint32_t(channelCount)}; }

    int32_t format = AL_FORMAT_STEREO16;
    uint32_t frequency = 48000;
    uint32_t updateSize = 1600;
    uint32_t numUpdates = 1;
    uint32_t mask = 1;
    int32_t channelCount = 2;
    int32_t speakers[kMaxSpeakers] = {};
    float panningTable[kPanningPositions][kMaxSpeakers] = {};
    uint8_t catchUpPending = 0;
};

// The output device, opened and started: the system output, or with its failure the null device after
// "Warning: Could not initialize audio output device. Falling back to dummy device.\n" and
// "Note: No audio will be heard.\n" (level 3); the start options may ask for the null or the memory device.
// Never null.
ALCdevice_struct* OpenOutputDevice();
// Stops the device's thread, closes it and deletes it.
void CloseOutputDevice(ALCdevice_struct* device);

// Fills channelCount, the speaker list and the panning table from the format, then the channel map.
void SetupPanning(ALCdevice_struct* device);
// The table position of a direction (re: ahead, im: right): 0 ahead, 128 right, 256 behind, 384 left.
int32_t PanningIndex(float re, float im);
// The float output format of a system output of this many channels.
int32_t FloatFormatForChannels(int32_t channels);

// 0x312 (captured samples) with room for one value gives the device's count; any other parameter logs
// "ZZOpenAl zzalcGetIntegerv currently does not support parameter %d\n" (level 1).
void zzalcGetIntegerv(ALCdevice_struct* device, int32_t parameter, int32_t size, int32_t* values);
// 0x1005 gives "ZZOpenAL Device" for a device and null without one; with a device 0x310 logs
// "ZZOpenAl zzalcGetString currently does not support getting the name of a device\n" (level 1); other
// parameters give null.
const char* zzalcGetString(ALCdevice_struct* device, int32_t parameter);

// A change of the default output (the system output was removed): any thread may signal; ZZAL_Tick consumes
// it, true exactly once after any number of signals.
void DeviceChange_Signal();
bool DeviceChange_Consume();

} // namespace ZZOpenAL
