// Sources and the audio context of the OpenAL-style layer, ZZOpenAL.
//
// A source is the layer's unit of playback: it plays one static sample buffer, or a queue of sample buffers fed
// by a decoder through a buffer queue. The library keeps one source per voice for the life of the voice table
// and recycles them. The context is the one context of the process: its listener, its sources and buffers,
// the set of sources the mixer mixes, and one recursive host lock.
//
// Threads: every entry point below takes the context lock for its whole run; the mixer holds it while it runs
// BufferNewData, computes mix parameters and advances sources on the output device's thread, and BufferNewData
// takes it again, so the lock is recursive. Decoding workers never touch sources; they exchange blocks with
// them through buffer queues, whose locks are taken inside the context lock.
//
// Errors are never returned: an entry point sets the layer's one pending error (a later error overwrites an
// earlier one), which GetError takes and clears.
#pragma once

#include "zzal/ALbuffer.h"
#include "zzal/Audio_Host.h"
#include "zzal/SourceMessageQueue.h"

#include <atomic>
#include <cfloat>
#include <cstdint>

class AudioBus;
class BufferQueue;

namespace ZZOpenAL {

struct ALCdevice_struct;

constexpr int32_t AL_NONE = 0;
constexpr int32_t AL_FALSE = 0;
constexpr int32_t AL_TRUE = 1;

// Source states; AL_PENDING waits for data before it may play, AL_STOPPING is mixed until its gain reached 0.
constexpr uint32_t AL_INITIAL = 0x1011;
constexpr uint32_t AL_PLAYING = 0x1012;
constexpr uint32_t AL_PAUSED = 0x1013;
constexpr uint32_t AL_STOPPED = 0x1014;
constexpr uint32_t AL_PENDING = 0x101A;
constexpr uint32_t AL_STOPPING = 0x101B;

// Source and listener properties.
constexpr int32_t AL_SOURCE_RELATIVE = 0x0202;
constexpr int32_t AL_CONE_INNER_ANGLE = 0x1001;
constexpr int32_t AL_CONE_OUTER_ANGLE = 0x1002;
constexpr int32_t AL_PITCH = 0x1003;
constexpr int32_t AL_POSITION = 0x1004;
constexpr int32_t AL_DIRECTION = 0x1005;
constexpr int32_t AL_VELOCITY = 0x1006;
constexpr int32_t AL_LOOPING = 0x1007;
constexpr int32_t AL_BUFFER = 0x1009;
constexpr int32_t AL_GAIN = 0x100A;
constexpr int32_t AL_MIN_GAIN = 0x100D;
constexpr int32_t AL_MAX_GAIN = 0x100E;
constexpr int32_t AL_ORIENTATION = 0x100F;
constexpr int32_t AL_SOURCE_STATE = 0x1010;
constexpr int32_t AL_BUFFERS_QUEUED = 0x1015;
constexpr int32_t AL_BUFFERS_PROCESSED = 0x1016;
constexpr int32_t AL_LOOP_START = 0x1018;
constexpr int32_t AL_LOOP_END = 0x1019;
constexpr int32_t AL_PENDING_STATE = 0x101C;
constexpr int32_t AL_REFERENCE_DISTANCE = 0x1020;
constexpr int32_t AL_ROLLOFF_FACTOR = 0x1021;
constexpr int32_t AL_CONE_OUTER_GAIN = 0x1022;
constexpr int32_t AL_MAX_DISTANCE = 0x1023;
constexpr int32_t AL_SEC_OFFSET = 0x1024;
constexpr int32_t AL_SAMPLE_OFFSET = 0x1025;
constexpr int32_t AL_BYTE_OFFSET = 0x1026;
constexpr int32_t AL_SOURCE_TYPE = 0x1027;
constexpr int32_t AL_SOURCE_BUS = 0x102A;
constexpr int32_t AL_SOURCE_STREAM_QUEUE = 0x102B;
constexpr int32_t AL_SYNC_MASTER = 0x102C;
constexpr int32_t AL_BUFFER_NOTIFICATIONS = 0x102D;
constexpr int32_t AL_DOPPLER_FACTOR = 0xC000;
constexpr int32_t AL_DISTANCE_MODEL = 0xD000;
constexpr int32_t AL_DIRECT_CHANNELS = 0xE000;

// Source types.
constexpr uint32_t AL_STATIC = 0x1028;
constexpr uint32_t AL_STREAMING = 0x1029;
constexpr uint32_t AL_UNDETERMINED = 0x1030;

// Distance models (0 is none).
constexpr uint32_t AL_INVERSE_DISTANCE = 0xD001;
constexpr uint32_t AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr uint32_t AL_LINEAR_DISTANCE = 0xD003;
constexpr uint32_t AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr uint32_t AL_EXPONENT_DISTANCE = 0xD005;
constexpr uint32_t AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;
constexpr uint32_t AL_INVERSE_DISTANCE_FADED = 0xD007;
constexpr uint32_t AL_EXPONENT_DISTANCE_FADED = 0xD008;

// Errors.
constexpr int32_t AL_INVALID_NAME = 0xA001;
constexpr int32_t AL_INVALID_ENUM = 0xA002;
constexpr int32_t AL_INVALID_VALUE = 0xA003;
constexpr int32_t AL_INVALID_OPERATION = 0xA004;
constexpr int32_t AL_OUT_OF_MEMORY = 0xA005;

// The per-source result of the 3-D step: one gain per output channel (the first channelCount count) and the
// factor the mixer multiplies with the pitch.
struct SourceMixParams {
    float gain[9];
    float pitchFactor;
};

struct ALsource {
    ALbuffer* queueHead = nullptr;
    ALbuffer* queueTail = nullptr;
    BufferQueue* streamQueue = nullptr;
    int32_t buffersQueued = 0;
    int32_t buffersProcessed = 0;
    uint8_t notifyBuffers = 0;
    uint32_t listenerMask = 1;
    uint32_t id = 0;
    uint32_t state = AL_INITIAL;
    uint32_t pendingState = 0;
    uint8_t firstMix = 0;
    uint8_t directChannels = 0;
    SourceMixParams mixParams{};
    float pitchFactor = 0.0f;
    int64_t startTime = 0;
    int32_t firstBlockFrames = 0;
    float pitch = 1.0f;
    float gain = 1.0f; // the gain last mixed
    float targetGain = 1.0f;
    float coneOuterGain = 0.0f;
    float minGain = 0.0f;
    float maxGain = 1.0f;
    float coneInnerAngle = 360.0f;
    float coneOuterAngle = 360.0f;
    float referenceDistance = 1.0f;
    float maxDistance = FLT_MAX;
    float rolloffFactor = 1.0f;
    float position[3] = {};
    float velocity[3] = {};
    float direction[3] = {};
    uint8_t relative = 0;
    uint8_t looping = 0;
    uint32_t distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t playPosition = 0; // frames into currentBuffer
    uint32_t playFraction = 0; // 1/16384 frame
    float dopplerFactor = 1.0f;
    ALbuffer* currentBuffer = nullptr;
    uint32_t sourceType = AL_UNDETERMINED;
    AudioBus* bus = nullptr;
    ALsource* syncMaster = nullptr;
    ZZALVector<ALsource*> syncSlaves;

    // Bookkeeping of the layer: in the context's playing set; the mixer block that last mixed it; the ids of
    // the buffers it finished while buffer notifications were on (the context's notification queue of this
    // source), kept with room for every queued buffer so that the mixer never grows it.
    bool inPlayingSet = false;
    uint64_t mixedBlock = 0;
    ZZALVector<uint32_t> finishedBuffers;
};

struct ALListener {
    float position[3] = {};
    float velocity[3] = {};
    float up[3] = {0.0f, 1.0f, 0.0f};
    float at[3] = {0.0f, 0.0f, -1.0f};
    float gain = 1.0f;
};

struct ALCcontext {
    explicit ALCcontext(ALCdevice_struct* device);
    ~ALCcontext();

    int32_t distanceModel = 0; // stored only: the 3-D step uses each source's own model
    ALListener listener;
    float dopplerFactor = 1.0f;
    float dopplerVelocity = 1.0f;
    float speedOfSound = 343.3f;
    uint32_t listenerMask = 1; // given to the next source played
    ZZALMutex lock;
    ZZALVector<ALsource*> sources;     // live, in creation order
    ZZALVector<ALsource*> freeSources; // deleted, the most recently deleted last
    int32_t nextSourceId = 1;
    ZZALVector<ALsource*> playingSources; // in the order they started playing
    ZZALVector<ResetSourceRecord> stoppedSources; // reset since the mixer last handed them over
    ALbuffer* firstBuffer = nullptr;
    ALbuffer* lastBuffer = nullptr;
    int32_t nextBufferId = 1;
    ALCdevice_struct* device = nullptr;
};

// --- Errors.
int32_t GetError();
void SetError(int32_t error);

// --- Context.
ALCcontext* CreateContext(ALCdevice_struct* device);
void DestroyContext(ALCcontext* context);
void MakeContextCurrent(ALCcontext* context);
ALCcontext* GetCurrentContext();
void DistanceModel(int32_t model);
void SetNextListenerMask(uint32_t mask);
void Listener3f(int32_t parameter, float x, float y, float z);
void Listenerf(int32_t parameter, float value);
void Listenerfv(int32_t parameter, const float* values);

// --- Sources.
void GenSources(int32_t count, uint32_t* ids);
void DeleteSources(int32_t count, const uint32_t* ids);
void SourcePlay(uint32_t id);
void SourcePlayv(int32_t count, const uint32_t* ids);
void SourcePause(uint32_t id);
void SourcePausev(int32_t count, const uint32_t* ids);
void SourceStop(uint32_t id);
void SourceStopv(int32_t count, const uint32_t* ids);
// stopped is 1 when the source was reset at once, 0 when it fades out; untouched for other states.
void SourceFadeStop(uint32_t id, uint8_t* stopped);
void SourceFadeStopv(int32_t count, const uint32_t* ids, uint8_t* stopped);
void SourceFlushStream(uint32_t id);
void SourceQueueBuffers(uint32_t id, int32_t count, const uint32_t* bufferIds);
void Sourcef(uint32_t id, int32_t property, float value);
void Sourcei(uint32_t id, int32_t property, int32_t value);
void Source3f(uint32_t id, int32_t property, float x, float y, float z);
void Sourced(uint32_t id, int32_t property, double seconds);
void SourcePtr(uint32_t id, int32_t property, void* reference);
void SetSourceListenerMask(uint32_t id, uint32_t mask);
void GetSourcef(uint32_t id, int32_t property, float* value);
void GetSourcei(uint32_t id, int32_t property, int32_t* value);

// --- Inside the layer: called with the context lock held, by the mixer or by the entry points.
ALsource* FindSource(ALCcontext* context, uint32_t id);
void BufferNewData(ALCcontext* context, ALsource* source);
void UnqueueProcessed(ALCcontext* context, ALsource* source);
float PlaybackSeconds(const ALsource* source);
void ResetSource(ALCcontext* context, ALsource* source);
void SuspendSource(ALCcontext* context, ALsource* source);

// The library's tick time, stamped on every source that is played.
void SetTickTime(int64_t nanoseconds);

} // namespace ZZOpenAL
