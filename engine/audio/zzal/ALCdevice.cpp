/*
 * Chooses, opens and closes the output device, and renders the blocks its platform output asks
 * for. OpenOutputDevice builds a system, memory or null device and takes it through BringUp; a
 * system output that fails is replaced by the null device. SetupPanning precomputes speaker gains
 * for each direction, and PanningIndex turns a direction into a position in that table. Once
 * started, the platform calls Render, which mixes a block and then advances the sources. A lost
 * device is recorded in shared atomic flags, which make devices created afterwards catch up with
 * the clock on their first block.
 */
#include "zzal/ALCdevice.h"

#include "zzal/ALmixer.h"

#include <atomic>
#include <cmath>

namespace ZZOpenAL {
namespace {

constexpr double kPi = 3.14159265358979323846;

// --- Layouts: the panned speakers in angle order (degrees, negative to the left), then the low-frequency one.
struct LayoutSpeaker {
    int32_t speaker;
    int32_t degrees;
};

// The three formats are the 8-bit, 16-bit and float forms of one speaker arrangement. channelCount
// equals pannedCount, plus one when there is a low-frequency speaker.
struct Layout {
    int32_t formats[3];
    int32_t channelCount;
    LayoutSpeaker panned[7];
    int32_t pannedCount;
    bool lowFrequency;
};

// SetupPanning looks for a direction between neighbouring entries, so the angles of a layout must
// rise from first to last; the last entry and the first are the pair that closes the circle
// behind.
constexpr Layout kLayouts[] = {
    {{AL_FORMAT_MONO8, AL_FORMAT_MONO16, AL_FORMAT_MONO_FLOAT32}, 1, {{kSpeakerFrontCentre, 0}}, 1, false},
    {{AL_FORMAT_STEREO8, AL_FORMAT_STEREO16, AL_FORMAT_STEREO_FLOAT32},
     2,
     {{kSpeakerFrontLeft, -90}, {kSpeakerFrontRight, 90}},
     2,
     false},
    {{AL_FORMAT_QUAD8, AL_FORMAT_QUAD16, AL_FORMAT_QUAD32},
     4,
     {{kSpeakerBackLeft, -135}, {kSpeakerFrontLeft, -45}, {kSpeakerFrontRight, 45}, {kSpeakerBackRight, 135}},
     4,
     false},
    {{AL_FORMAT_51CHN8, AL_FORMAT_51CHN16, AL_FORMAT_51CHN32},
     6,
     {{kSpeakerBackLeft, -110}, {kSpeakerFrontLeft, -30}, {kSpeakerFrontCentre, 0}, {kSpeakerFrontRight, 30},
      {kSpeakerBackRight, 110}},
     5,
     true},
    {{AL_FORMAT_61CHN8, AL_FORMAT_61CHN16, AL_FORMAT_61CHN32},
     7,
     {{kSpeakerSideLeft, -90}, {kSpeakerFrontLeft, -30}, {kSpeakerFrontCentre, 0}, {kSpeakerFrontRight, 30},
      {kSpeakerSideRight, 90}, {kSpeakerBackCentre, 180}},
     6,
     true},
    {{AL_FORMAT_71CHN8, AL_FORMAT_71CHN16, AL_FORMAT_71CHN32},
     8,
     {{kSpeakerBackLeft, -150}, {kSpeakerSideLeft, -90}, {kSpeakerFrontLeft, -30}, {kSpeakerFrontCentre, 0},
      {kSpeakerFrontRight, 30}, {kSpeakerSideRight, 90}, {kSpeakerBackRight, 150}},
     7,
     true},
};

// Null for a format in no layout; SetupPanning then leaves the channel count and the table
// untouched.
const Layout* FindLayout(int32_t format)
{
    for (const Layout& layout : kLayouts) {
        for (int32_t candidate : layout.formats) {
            if (candidate == format)
                return &layout;
        }
    }
    return nullptr;
}

// Channel maps of the multichannel formats: output channel -> speaker.
struct ChannelMap {
    int32_t formats[3];
    int32_t speakers[8];
    int32_t count;
};

constexpr ChannelMap kChannelMaps[] = {
    {{AL_FORMAT_QUAD8, AL_FORMAT_QUAD16, AL_FORMAT_QUAD32}, {0, 1, 4, 5}, 4},
    {{AL_FORMAT_51CHN8, AL_FORMAT_51CHN16, AL_FORMAT_51CHN32}, {0, 1, 2, 3, 4, 5}, 6},
    {{AL_FORMAT_61CHN8, AL_FORMAT_61CHN16, AL_FORMAT_61CHN32}, {0, 1, 2, 3, 6, 7, 8}, 7},
    {{AL_FORMAT_71CHN8, AL_FORMAT_71CHN16, AL_FORMAT_71CHN32}, {0, 1, 2, 3, 4, 5, 7, 8}, 8},
};

// The direction of a table position, in radians: 0 ahead, pi/2 right, -pi behind, -pi/2 left.
double PositionAngle(int32_t p)
{
    if (p < 128)
        return std::atan(double(p) / double(128 - p));
    if (p < 256)
        return kPi / 2 + std::atan(double(p - 128) / double(256 - p));
    if (p < 384)
        return std::atan(double(p - 256) / double(384 - p)) - kPi;
    return std::atan(double(p - 384) / double(512 - p)) - kPi / 2;
}

// Blocks of the device come through here: the catch-up after a change of device, the mix, the advance.
void Render(void* user, void* samples, int32_t frames);

// A device whose blocks come from a platform output.
struct PlatformDevice : ALCdevice_struct {
    ~PlatformDevice() override { StopOutput(); }
    // Clearing the pointer lets this run twice: CloseOutputDevice calls it, and the destructor
    // calls it again, then with null.
    void StopOutput() override
    {
        OS_AudioCloseOutput(output);
        output = nullptr;
    }
    OSAudioOutput* Output() const override { return output; }

    // Reads the device's current frequency and format, so these must be final before an output is
    // opened with it.
    OSAudioFormat PlatformFormat() const
    {
        return {int32_t(frequency), Format_Channels(format), Format_BytesPerSample(format)};
    }

    OSAudioOutput* output = nullptr;
};

// The null device: 48000 Hz 16-bit stereo in blocks of 1600 frames, paced by the clock, heard by nobody.
struct ALCdevice_null final : PlatformDevice {
    // The output is opened here and not in OpenOutput, because the format and the block size are
    // taken as they stand after ResetOutput. A repeated start reuses the open output.
    void StartOutput() override
    {
        if (!output)
            output = OS_AudioOpenNullOutput(PlatformFormat(), int32_t(updateSize), Render, this);
        OS_AudioStartOutput(output);
    }
};

// The system's default output; its rate and channel count are the system's, its samples float.
struct ALCdevice_system final : PlatformDevice {
    // Opens early, unlike the other two devices: the system dictates the rate and channel count,
    // and SetupPanning needs the resulting format. There is no return value, so a failure reaches
    // BringUp only through SetError.
    void OpenOutput(const char*) override
    {
        char error[256];
        OSAudioFormat obtained;
        output = OS_AudioOpenSystemOutput(Render, this, &obtained, error, sizeof error);
        if (!output) {
            ZZAL_Log(ZZAL_LOG_INFORMATION, "Note: The system audio output could not be opened: %s\n", error);
            SetError(AL_INVALID_VALUE);
            return;
        }
        frequency = uint32_t(obtained.frequency);
        format = FloatFormatForChannels(obtained.channels);
        numUpdates = 1;
    }
    void StartOutput() override { OS_AudioStartOutput(output); }
};

// The memory device: renders on request, in the format of the start options.
struct ALCdevice_memory final : PlatformDevice {
    // Opened on the first start, after OpenOutputDevice has filled in the format and frequency.
    // RenderMemory needs that output, so it belongs after the start.
    void StartOutput() override
    {
        if (!output)
            output = OS_AudioOpenMemoryOutput(PlatformFormat(), Render, this);
        OS_AudioStartOutput(output);
    }
    bool IsMemoryDevice() const override { return true; }
    bool RenderMemory(int32_t frames) override { return OS_AudioRenderMemory(output, frames); }
};

// word reports a change once, through DeviceChange_Consume. seenAtStart is read when a device is
// made; nothing sets it back to 1, so after the first signal each new device starts with a
// catch-up.
struct DeviceChangeState {
    std::atomic<int32_t> word{1}; // 0 while a change waits
    std::atomic<uint8_t> seenAtStart{1};
};

DeviceChangeState g_deviceChange;

void SignalLost()
{
    DeviceChange_Signal();
}

// After a change of device, playback goes on in step with the time that passed: the first block waits until
// the clock has reached it, and the frames beyond it are skipped without mixing. Before any block was ever
// mixed there is nothing to keep in step with; the wait gives up after a second.
void CatchUp(ALCdevice_struct* device, int32_t frames)
{
    // Cleared before the early return, so the catch-up is tried for one block only.
    device->catchUpPending = 0;
    int64_t base = ClockBase();
    if (base == 0)
        return;
    // Frames due since the clock base, plus the fraction carried over. At 48000 Hz, 0.1 seconds
    // and a carry of 0.25 give 4800.25.
    auto due = [&] { return double(ZZAL_ClockNanos() - base) / 1e9 * double(device->frequency) + ClockCarry(); };
    double x = due();
    for (int32_t waited = 0; x < double(frames) && waited < 1000; ++waited) {
        ZZAL_ThreadSleep(1);
        x = due();
    }
    double whole = std::trunc(x);
    SetClockCarry(x - whole);
    // The block about to be mixed covers the last of the due frames. With 4800 due and a block of
    // 1600, 3200 are skipped here and Render advances the other 1600. After a wait that gave up
    // the result can be negative, and nothing is skipped.
    int64_t skipped = int64_t(whole) - frames;
    if (skipped > 0)
        AdvanceSources(device, skipped);
}

void Render(void* user, void* samples, int32_t frames)
{
    auto* device = static_cast<ALCdevice_struct*>(user);
    // The catch-up has to move the sources before the mix reads them, and the normal advance has
    // to follow the mix, or the block would start too late in each source.
    if (device->catchUpPending)
        CatchUp(device, frames);
    MixBlock(device, samples, frames, true);
    AdvanceSources(device, frames);
}

// Open, panning, reset and start; false when the layer reported an error on the way.
bool BringUp(ALCdevice_struct* device, bool checked)
{
    auto failed = [checked] { return checked && GetError() != 0; };
    device->OpenOutput("null");
    if (failed())
        return false;
    SetupPanning(device);
    if (failed())
        return false;
    device->ResetOutput();
    if (failed())
        return false;
    device->StartOutput();
    return !failed();
}

template <class Device>
ALCdevice_struct* MakeDevice()
{
    auto* device = ZZAL_New<Device>();
    // Set before an output exists, so the first block already sees it.
    device->catchUpPending = g_deviceChange.seenAtStart.load(std::memory_order_acquire) == 0;
    return device;
}

ALCdevice_struct* OpenNullDevice()
{
    ALCdevice_struct* device = MakeDevice<ALCdevice_null>();
    BringUp(device, false);
    return device;
}

} // namespace

ALCdevice_struct::ALCdevice_struct() = default;
ALCdevice_struct::~ALCdevice_struct() = default;

// The index into speakers is the output channel. A format without a map leaves the array as it
// was.
void ALCdevice_struct::SetChannelMap()
{
    for (const ChannelMap& map : kChannelMaps) {
        for (int32_t candidate : map.formats) {
            if (candidate == format) {
                for (int32_t i = 0; i < map.count; ++i)
                    speakers[i] = map.speakers[i];
                return;
            }
        }
    }
}

// Each format returned here has an entry in kLayouts, so SetupPanning finds a layout for whatever
// the system output obtained.
int32_t FloatFormatForChannels(int32_t channels)
{
    switch (channels) {
    case 2: return AL_FORMAT_STEREO_FLOAT32;
    case 4: return AL_FORMAT_QUAD32;
    case 6: return AL_FORMAT_51CHN32;
    case 7: return AL_FORMAT_61CHN32;
    case 8: return AL_FORMAT_71CHN32;
    default: return AL_FORMAT_MONO_FLOAT32;
    }
}

void SetupPanning(ALCdevice_struct* device)
{
    const Layout* layout = FindLayout(device->format);
    if (layout) {
        device->channelCount = layout->channelCount;
        // This is angle order; for the multichannel formats SetChannelMap replaces it below with
        // the order of the output channels.
        for (int32_t i = 0; i < layout->pannedCount; ++i)
            device->speakers[i] = layout->panned[i].speaker;
        if (layout->lowFrequency)
            device->speakers[layout->pannedCount] = kSpeakerLowFrequency;
        int32_t last = layout->pannedCount - 1;
        auto angle = [layout](int32_t s) { return double(layout->panned[s].degrees) * kPi / 180.0; };
        for (int32_t p = 0; p < kPanningPositions; ++p) {
            float* gains = device->panningTable[p];
            // The low-frequency speaker is not among the panned ones, so its gain stays 0 at each
            // position.
            std::fill(gains, gains + kMaxSpeakers, 0.0f);
            if (last == 0) {
                gains[layout->panned[0].speaker] = 1.0f;
                continue;
            }
            double theta = PositionAngle(p);
            int32_t s = 0;
            // Finds the pair of speakers around the direction. The upper bound is exclusive, so a
            // direction exactly on a speaker starts that speaker's own pair, and s ends at last
            // when the direction lies in the gap behind.
            while (s < last && !(angle(s) <= theta && theta < angle(s + 1)))
                ++s;
            if (s < last) {
                // The position between the speakers is stretched to a quarter turn, so the squares
                // of the two gains add up to 1. Stereo at 45 degrees right: (45 + 90) x 90 / 180 =
                // 67.5 degrees, about 0.38 left and 0.92 right.
                double alpha = (theta - angle(s)) * (kPi / 2) / (angle(s + 1) - angle(s));
                gains[layout->panned[s].speaker] = float(std::cos(alpha));
                gains[layout->panned[s + 1].speaker] = float(std::sin(alpha));
            } else {
                // Angles left of the first speaker get a full turn added so that they follow the
                // last one. Stereo at -180 becomes 180, and (180 - 90) x 90 / 180 = 45 degrees
                // gives both speakers about 0.71.
                double wrapped = theta < angle(0) ? theta + 2 * kPi : theta;
                double alpha = (wrapped - angle(last)) * (kPi / 2) / (angle(0) + 2 * kPi - angle(last));
                gains[layout->panned[last].speaker] = float(std::cos(alpha));
                gains[layout->panned[0].speaker] = float(std::sin(alpha));
            }
        }
    }
    device->SetChannelMap();
}

// The inverse of PositionAngle, with re pointing ahead and im to the right. For (-1, -1) the share
// gives 64, the negative re makes it 192 and the negative im 320, which is -135 degrees. A zero
// vector counts as straight ahead.
int32_t PanningIndex(float re, float im)
{
    float sum = std::fabs(re) + std::fabs(im);
    int32_t p = sum == 0.0f ? 0 : int32_t(128.0f * std::fabs(im) / sum + 0.5f);
    if (re < 0.0f)
        p = 256 - p;
    if (im < 0.0f)
        p = 512 - p;
    // A tiny negative im rounds to 0 and then becomes 512, which the remainder brings back into
    // the table.
    return ((p % kPanningPositions) + kPanningPositions) % kPanningPositions;
}

ALCdevice_struct* OpenOutputDevice()
{
    const ZZAL_StartOptions& options = ZZAL_GetStartOptions();
    OS_AudioSetLostHandler(SignalLost);
    if (options.output == ZZAL_OUTPUT_MEMORY) {
        ALCdevice_struct* device = MakeDevice<ALCdevice_memory>();
        // A format without channels falls back to stereo float. Both fields must be set before
        // BringUp, which builds the panning from the format.
        device->format = Format_Channels(options.memoryFormat) != 0 ? options.memoryFormat : AL_FORMAT_STEREO_FLOAT32;
        device->frequency = options.memoryFrequency > 0 ? options.memoryFrequency : 48000;
        BringUp(device, false);
        return device;
    }
    if (options.output == ZZAL_OUTPUT_NULL)
        return OpenNullDevice();
    ALCdevice_struct* device = MakeDevice<ALCdevice_system>();
    // Discards an error left from earlier calls, which BringUp would otherwise take for a failure
    // of this device.
    GetError();
    if (BringUp(device, true))
        return device;
    ZZAL_Delete(device);
    ZZAL_Log(ZZAL_LOG_WARNING, "Warning: Could not initialize audio output device. Falling back to dummy device.\n");
    ZZAL_Log(ZZAL_LOG_WARNING, "Note: No audio will be heard.\n");
    return OpenNullDevice();
}

void CloseOutputDevice(ALCdevice_struct* device)
{
    if (!device)
        return;
    // The platform output holds a pointer to the device for Render, so it is closed before the
    // device is taken down and freed.
    device->StopOutput();
    device->CloseOutput();
    ZZAL_Delete(device);
}

void zzalcGetIntegerv(ALCdevice_struct* device, int32_t parameter, int32_t size, int32_t* values)
{
    // Writes one value at most, and without a device, a destination or room for it does nothing.
    // Other parameters are logged and leave values untouched.
    if (parameter == ALC_CAPTURE_SAMPLES) {
        if (device && values && size > 0)
            values[0] = device->CapturedSamples();
        return;
    }
    ZZAL_Log(ZZAL_LOG_UNSUPPORTED, "ZZOpenAl zzalcGetIntegerv currently does not support parameter %d\n", parameter);
}

// Only the device specifier of an existing device yields a name; all other requests return null.
const char* zzalcGetString(ALCdevice_struct* device, int32_t parameter)
{
    if (parameter == ALC_DEVICE_SPECIFIER)
        return device ? "ZZOpenAL Device" : nullptr;
    if (parameter == ALC_CAPTURE_DEVICE_SPECIFIER && device)
        ZZAL_Log(ZZAL_LOG_UNSUPPORTED, "ZZOpenAl zzalcGetString currently does not support getting the name of a device\n");
    return nullptr;
}

// Several signals before the next DeviceChange_Consume count as one change.
void DeviceChange_Signal()
{
    g_deviceChange.word.exchange(0, std::memory_order_acq_rel);
    g_deviceChange.seenAtStart.store(0, std::memory_order_release);
}

// The exchange reads and resets the flag in one step, so of several callers only one gets true for
// a change.
bool DeviceChange_Consume()
{
    return g_deviceChange.word.exchange(1, std::memory_order_acq_rel) == 0;
}

} // namespace ZZOpenAL
