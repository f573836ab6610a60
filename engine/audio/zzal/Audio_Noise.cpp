/*
 * Turns play requests into voices and keeps each voice's settings in step with the OpenAL source
 * it plays on. A request is built from host parameters or for a sync track, validated, and then
 * applied by AudioNoise_Init, which fills the voice and configures its source. Later loop changes
 * take one of two paths: voices of decoded sounds post a message to their decoding task, the
 * others write to the source directly. Voices, source ids and the falloff model are shared through
 * g_voices, and a voice refers to its source by index into the id list.
 */
#include "zzal/Audio_Noise.h"

#include "zzal/ALsource.h"
#include "zzal/AudioBus.h"
#include "zzal/AudioCore.h"
#include "zzal/Audio_Asset.h"
#include "zzal/Audio_Emitter.h"
#include "zzal/Audio_Group.h"
#include "zzal/Audio_Listener.h"
#include "zzal/DecodingTask.h"

#include <cfloat>

namespace {

void ConfigureSource(AudioNoise* voice, const AudioPlayRequest& request);
float AudioNoise_StartOffset(const AudioNoise* voice);
double AudioNoise_EffectiveLoopEnd(const AudioNoise* voice);
AudioBus* AudioNoise_Bus(const AudioNoise* voice);

} // namespace

using namespace ZZOpenAL;

namespace {

constexpr const char* kZZALModule = "Audio_Noise";

struct VoiceState {
    // The voices are owned here and deleted in Voices_DestroyAll. They outlive single sounds: a
    // voice object is set up anew by AudioNoise_Init for each sound it plays.
    ZZALVector<AudioNoise*> voices;
    ZZALVector<uint32_t> sourceIds;
    // Kept apart from the id list, because sources created with a count of 0 also count as
    // existing while the list is empty.
    bool sourcesExist = false;
    uint32_t nextHandle = kFirstVoiceHandle;
    int32_t falloffModel = 0;
};

VoiceState g_voices;

// The distance models of the falloff model numbers 0-8.
constexpr int32_t kFalloffModels[] = {
    0,
    int32_t(AL_INVERSE_DISTANCE),
    int32_t(AL_INVERSE_DISTANCE_CLAMPED),
    int32_t(AL_LINEAR_DISTANCE),
    int32_t(AL_LINEAR_DISTANCE_CLAMPED),
    int32_t(AL_EXPONENT_DISTANCE),
    int32_t(AL_EXPONENT_DISTANCE_CLAMPED),
    int32_t(AL_INVERSE_DISTANCE_FADED),
    int32_t(AL_EXPONENT_DISTANCE_FADED),
};

// Addresses the task by the voice's handle rather than by pointer. Without a decoder the message
// is dropped.
void PostToTask(const AudioNoise* voice, int32_t kind, double value)
{
    if (DecodingTaskManager* decoder = AudioCore_Decoder())
        decoder->PostMessage(voice->handle, TaskMessage{kind, value});
}

// Placement by the request: plain voices are relative to the listener at its position, positional and
// emitter voices are placed with their falloff and the kept distance model.
struct Placement {
    float maxDistance;
    uint8_t relative;
    float position[3];
    float velocity[3];
    float referenceDistance;
    float rolloff;
};

void Place(uint32_t source, const Placement& placement, bool falloff)
{
    Sourcef(source, AL_MAX_DISTANCE, placement.maxDistance);
    ZZAL_CHECK_AL("Setting source max distance", "ConfigureSource");
    Sourcei(source, AL_SOURCE_RELATIVE, placement.relative);
    ZZAL_CHECK_AL("Setting source relativity", "ConfigureSource");
    Source3f(source, AL_POSITION, placement.position[0], placement.position[1], placement.position[2]);
    ZZAL_CHECK_AL("Setting source position", "ConfigureSource");
    Source3f(source, AL_VELOCITY, placement.velocity[0], placement.velocity[1], placement.velocity[2]);
    ZZAL_CHECK_AL("Setting source velocity", "ConfigureSource");
    // Plain voices end here: they sit at the listener's own position, at distance 0, so falloff
    // settings have no part in their placement.
    if (!falloff)
        return;
    Sourcef(source, AL_REFERENCE_DISTANCE, placement.referenceDistance);
    ZZAL_CHECK_AL("Setting source reference distance", "ConfigureSource");
    Sourcef(source, AL_ROLLOFF_FACTOR, placement.rolloff);
    ZZAL_CHECK_AL("Setting source rolloff factor", "ConfigureSource");
    Sourcei(source, AL_DISTANCE_MODEL, Audio_FalloffDistanceModel(g_voices.falloffModel));
    ZZAL_CHECK_AL("Setting source distance model", "ConfigureSource");
}

// Chooses between the two ways a source gets its samples. Decoded sounds and queues stream
// buffers; other sounds play one static buffer, and there the source does the looping itself, with
// the loop points taken from the voice.
void ConfigureBySound(AudioNoise* voice, const AudioPlayRequest& request, uint32_t source)
{
    AudioAsset* sound = request.sound;
    bool queue = sound->isQueue != 0;
    if (Audio_IsDecoded(sound) || queue) {
        Sourcei(source, AL_SOURCE_TYPE, int32_t(AL_STREAMING));
        ZZAL_CHECK_AL("Setting source type", "ConfigureSource");
        // For a decoded sound the source's own loop is off, since the decoding task handles the
        // loop, and the buffer is reset to 0 to detach what an earlier voice left. A queue skips
        // both steps, as resetting the buffer would throw away the buffers already queued on the
        // source.
        if (!queue) {
            Sourcei(source, AL_LOOPING, 0);
            ZZAL_CHECK_AL("Setting source loop state", "ConfigureSource");
            Sourcei(source, AL_BUFFER, 0);
            ZZAL_CHECK_AL("Setting source buffer", "ConfigureSource");
        }
    } else {
        Sourcei(source, AL_SOURCE_TYPE, int32_t(AL_STATIC));
        ZZAL_CHECK_AL("Setting source type", "ConfigureSource");
        Sourcei(source, AL_BUFFER, sound->alBuffer);
        ZZAL_CHECK_AL("Setting source buffer", "ConfigureSource");
        // Set after the buffer, because an offset in seconds can be turned into a sample position
        // only once the source has a buffer with a sample rate.
        Sourcef(source, AL_SEC_OFFSET, AudioNoise_StartOffset(voice));
        ZZAL_CHECK_AL("Setting source offset", "ConfigureSource");
        Sourcei(source, AL_LOOPING, request.loop);
        ZZAL_CHECK_AL("Setting source loop state", "ConfigureSource");
        Sourced(source, AL_LOOP_START, voice->loopStart);
        ZZAL_CHECK_AL("Setting source loop start", "ConfigureSource");
        Sourced(source, AL_LOOP_END, voice->loopEnd);
        ZZAL_CHECK_AL("Setting source loop end", "ConfigureSource");
    }
    // Written for each sound, not just for queues: sources are reused, and a source that last
    // played a queue would otherwise keep its notifications on.
    Sourcei(source, AL_BUFFER_NOTIFICATIONS, queue ? 1 : 0);
    ZZAL_CHECK_AL("Setting buffer notifications", "ConfigureSource");
}

bool Live(const AudioNoise* voice)
{
    return AudioNoise_IsLive(voice);
}

} // namespace

// Takes the mask as it is at this moment; changing the global mask later leaves existing voices
// alone.
AudioNoise::AudioNoise() : listenerMask(Listener_GlobalMask()) {}

// Narrows the host's values and looks up the sound and the emitter. Either look-up may give null,
// which is not an error yet: AudioPlayRequest_Validate has to be asked before the request is used.
AudioPlayRequest AudioPlayRequest_FromParams(const AudioPlayParams& params)
{
    AudioPlayRequest request;
    request.kind = params.kind;
    request.soundId = uint32_t(params.sound);
    request.emitterIndex = uint32_t(params.emitter);
    request.priority = float(params.priority);
    request.loop = params.loop ? 1 : 0;
    request.gain = float(params.gain);
    request.offset = float(params.offset);
    request.pitch = float(params.pitch);
    request.listenerMask = params.listenerMask;
    request.position[0] = params.x;
    request.position[1] = params.y;
    request.position[2] = params.z;
    request.falloffRef = params.falloffRef;
    request.falloffMax = params.falloffMax;
    request.falloffFactor = params.falloffFactor;
    request.sound = Audio_FindAsset(params.sound);
    request.emitter = Emitter_FindActive(params.emitter);
    return request;
}

AudioPlayRequest AudioPlayRequest_ForSyncTrack(uint32_t soundId, bool looping)
{
    AudioPlayRequest request;
    request.soundId = soundId;
    request.sound = Audio_FindAsset(int32_t(soundId));
    // The largest finite float, so no finite priority can exceed that of a sync track. Fields not
    // set here keep the request's defaults.
    request.priority = FLT_MAX;
    request.loop = looping ? 1 : 0;
    return request;
}

bool AudioPlayRequest_Validate(const AudioPlayRequest& request)
{
    // An unknown sound is refused without a log line, whereas the two checks below say why they
    // refuse.
    if (!request.sound)
        return false;
    if (!Group_IsLoaded(request.sound->groupId)) {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: Audio group for %s (%d) is not loaded\n", request.sound->name.c_str(),
                 request.sound->groupId);
        return false;
    }
    // Only kind 2 depends on an emitter; for the other kinds a null emitter is fine.
    if (request.kind == 2 && !request.emitter) {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: No emitter found for index %d\n", int32_t(request.emitterIndex));
        return false;
    }
    return true;
}

// Sets a voice up for a validated request, whose sound must not be null. The voice must already
// have its sourceIndex, because the last step writes to that source.
void AudioNoise_Init(AudioNoise* voice, const AudioPlayRequest& request)
{
    AudioAsset* sound = request.sound;
    // Remembered in the voice, so later setters can pick their path, and the pitch its limit,
    // without asking the asset again.
    voice->decoded = Audio_IsDecoded(sound);
    voice->stopping = 0;
    // Each start takes a fresh handle, counting up from kFirstVoiceHandle, so a handle kept from
    // an earlier sound does not match a voice that has been reused since.
    voice->handle = g_voices.nextHandle++;
    voice->soundId = request.soundId;
    voice->priority = request.priority;
    // A queue does not loop, whatever the request asks.
    voice->looping = sound->isQueue ? 0 : request.loop;
    // A ramp time of 0 puts the gain at its target at once, so the voice does not slide in from
    // the level of the sound it played before.
    voice->gainRamp.SetTarget(request.gain, 0);
    voice->offset = request.offset;
    voice->pitch = request.pitch;
    voice->listenerMask = request.listenerMask;
    voice->emitter = request.emitter;
    voice->loopStart = sound->loopStart;
    voice->loopEnd = sound->loopEnd;
    if (request.kind == 2 && request.emitter)
        Emitter_AddVoice(request.emitter, voice);
    // Comes last, because the gain, pitch, bus and loop points are worked out from the fields
    // filled above.
    ConfigureSource(voice, request);
}

namespace {

void ConfigureSource(AudioNoise* voice, const AudioPlayRequest& request)
{
    uint32_t source = AudioNoise_SourceId(voice);
    ConfigureBySound(voice, request, source);
    Sourcef(source, AL_GAIN, AudioNoise_Gain(voice));
    ZZAL_CHECK_AL("Setting source gain", "ConfigureSource");
    Sourcef(source, AL_PITCH, AudioNoise_Pitch(voice));
    ZZAL_CHECK_AL("Setting source pitch", "ConfigureSource");
    SourcePtr(source, AL_SOURCE_BUS, AudioNoise_Bus(voice));
    ZZAL_CHECK_AL("Setting source bus", "ConfigureSource");
    SetNextListenerMask(voice->listenerMask);
    // Kind 1 is placed by the request's own position with zero velocity, kind 2 by what its
    // emitter holds right now. Neither is relative to the listener; anything else is.
    if (request.kind == 1) {
        Place(source,
              {request.falloffMax, 0, {request.position[0], request.position[1], request.position[2]}, {},
               request.falloffRef, request.falloffFactor},
              true);
    } else if (request.kind == 2 && request.emitter) {
        const AudioEmitter* emitter = request.emitter;
        Place(source,
              {emitter->falloffMax, 0, {emitter->position[0], emitter->position[1], emitter->position[2]},
               {emitter->velocity[0], emitter->velocity[1], emitter->velocity[2]}, emitter->falloffRef,
               emitter->falloffFactor},
              true);
    } else {
        Place(source, {100000.0f, 1, {}, {}, 0.0f, 0.0f}, false);
    }
}

} // namespace

AudioAsset* AudioNoise_Sound(const AudioNoise* voice)
{
    // Looked up by id on each call instead of keeping a pointer, so an asset that has been removed
    // gives null and not a dangling pointer. Callers have to handle that null.
    return Audio_FindAsset(int32_t(voice->soundId));
}

// Multiplies the current ramp values of the voice, its sound, its emitter and the sound's group; a
// factor that does not exist counts as 1. With 0.5 for the voice, 0.8 for the sound, no emitter
// and 0.5 for the group, the result is 0.2.
float AudioNoise_Gain(const AudioNoise* voice)
{
    const AudioAsset* sound = AudioNoise_Sound(voice);
    float gain = voice->gainRamp.Current();
    gain *= sound ? sound->gainRamp.Current() : 1.0f;
    gain *= voice->emitter ? voice->emitter->gain.Current() : 1.0f;
    const AudioGroup* group = sound ? Group_Find(sound->groupId) : nullptr;
    gain *= group ? group->gain.Current() : 1.0f;
    return gain;
}

// Multiplies the pitches of sound, voice and emitter and keeps the product between 1/256 and an
// upper limit of 4 for decoded sounds or 256 for others. A sound at 2 on a voice at 3 gives 6,
// which a static source plays as it is and a decoded one cuts to 4, with a warning. The fields
// themselves are not changed, so the clipping is worked out afresh on each call.
float AudioNoise_Pitch(const AudioNoise* voice)
{
    const AudioAsset* sound = AudioNoise_Sound(voice);
    float pitch = (sound ? sound->pitch : 1.0f) * voice->pitch * (voice->emitter ? voice->emitter->pitch : 1.0f);
    float upper = voice->decoded ? 4.0f : 256.0f;
    float clipped = pitch < 1.0f / 256.0f ? 1.0f / 256.0f : pitch > upper ? upper : pitch;
    if (clipped != pitch) {
        ZZAL_Log(ZZAL_LOG_WARNING, "Warning: Source pitch was clipped to %f\n", clipped);
        if (voice->decoded && clipped == 4.0f)
            ZZAL_Log(ZZAL_LOG_INFORMATION, "Note: Compressed sounds have a lower pitch limit than uncompressed sounds\n");
    }
    return clipped;
}

namespace {

float AudioNoise_StartOffset(const AudioNoise* voice)
{
    // An offset of exactly -1 stands for none given, and the sound's own start position is used
    // instead. An offset of 0 is a real request to begin at the start.
    if (voice->offset != -1.0f)
        return voice->offset;
    const AudioAsset* sound = AudioNoise_Sound(voice);
    return sound ? sound->startPosition : 0.0f;
}

AudioBus* AudioNoise_Bus(const AudioNoise* voice)
{
    // A voice on an emitter follows the emitter's bus; others go to the main bus, or to null while
    // no bus manager exists.
    if (voice->emitter)
        return voice->emitter->bus;
    AudioBusManager* buses = BusManager();
    return buses ? buses->MainBus() : nullptr;
}

} // namespace

bool AudioNoise_IsLive(const AudioNoise* voice)
{
    // A stopping voice is still active but no longer live, so the loop setters leave it alone
    // while it fades.
    return voice->active && !voice->stopping && voice->sourceIndex >= 0;
}

uint32_t AudioNoise_SourceId(const AudioNoise* voice)
{
    return Voices_SourceId(voice->sourceIndex);
}

// Keeps the loop start between 0 and the effective loop end. With a loop end of 4, a request of 5
// becomes 4; with a loop end of 0 on a sound of 10 seconds the limit is 10, so 12 becomes 10. A
// NaN fails the first comparison and ends up as 0.
void SetLoopStart(AudioNoise* voice, double seconds)
{
    if (!Live(voice))
        return;
    double start = seconds >= 0.0 ? seconds : 0.0;
    if (start != seconds) {
        ZZAL_Log(ZZAL_LOG_WARNING, "Warning: Loop start was clipped to %f as it cannot be negative (%f)\n", 0.0,
                 seconds);
    } else {
        double end = AudioNoise_EffectiveLoopEnd(voice);
        start = seconds < end ? seconds : end;
        if (start != seconds) {
            ZZAL_Log(ZZAL_LOG_WARNING,
                     "Warning: Loop start (%f) was clipped to %f as it cannot be greater than the loop end (%f)\n",
                     seconds, start, end);
        }
    }
    voice->loopStart = start;
    // The source's loop is off for a decoded sound, so the new point goes to the task that fills
    // its buffers.
    if (voice->decoded) {
        PostToTask(voice, kTaskLoopStart, start);
        return;
    }
    Sourced(AudioNoise_SourceId(voice), AL_LOOP_START, start);
    ZZAL_CHECK_AL("Setting source loop start", "SetLoopStart");
}

void SetLoopEnd(AudioNoise* voice, double seconds)
{
    if (!Live(voice))
        return;
    // A request of 0 or less is measured against 0 and not against the loop start, because a loop
    // end of 0 means the end of the sound. With a loop start of 2 and a duration of 10, 0 stays 0,
    // -1 becomes 0, 1 becomes 2 and 12 becomes 10.
    double lower = seconds <= 0.0 ? 0.0 : voice->loopStart;
    double end = seconds >= lower ? seconds : lower;
    if (end != seconds) {
        ZZAL_Log(ZZAL_LOG_WARNING,
                 "Warning: Loop end (%f) was clipped to %f as it cannot be less than the loop start (%f)\n", seconds,
                 end, lower);
    } else {
        const AudioAsset* sound = AudioNoise_Sound(voice);
        // If the asset is gone the duration counts as 0, which turns the end into 0 as well.
        double duration = sound ? sound->duration : 0.0;
        end = seconds < duration ? seconds : duration;
        if (end != seconds) {
            ZZAL_Log(ZZAL_LOG_WARNING, "Warning: Loop end (%f) was clipped to %f as it cannot be greater than the duration\n",
                     seconds, end);
        }
    }
    voice->loopEnd = end;
    if (voice->decoded) {
        PostToTask(voice, kTaskLoopEnd, end);
        return;
    }
    Sourced(AudioNoise_SourceId(voice), AL_LOOP_END, end);
    ZZAL_CHECK_AL("Setting source loop end", "SetLoopEnd");
}

void SetLoopState(AudioNoise* voice, bool on)
{
    if (!Live(voice))
        return;
    // Stored as well as passed on, since AudioNoise_LoopState answers from this field and not from
    // the source or the task.
    voice->looping = on ? 1 : 0;
    if (voice->decoded) {
        PostToTask(voice, kTaskLoopFlag, on ? 1.0 : 0.0);
        return;
    }
    Sourcei(AudioNoise_SourceId(voice), AL_LOOPING, on ? 1 : 0);
    ZZAL_CHECK_AL("Setting source loop state", "SetLoopState");
}

double AudioNoise_LoopStart(const AudioNoise* voice)
{
    // A voice that is stopping or idle reports 0, even though the field may still hold its last
    // value.
    return Live(voice) ? voice->loopStart : 0.0;
}

double AudioNoise_LoopEnd(const AudioNoise* voice)
{
    return Live(voice) ? voice->loopEnd : 0.0;
}

bool AudioNoise_LoopState(const AudioNoise* voice)
{
    return Live(voice) && voice->looping;
}

namespace {

// The loop end as a position: a stored 0 is replaced by the sound's duration. SetLoopStart needs
// this, as comparing with the raw 0 would force each start to 0.
double AudioNoise_EffectiveLoopEnd(const AudioNoise* voice)
{
    if (!Live(voice))
        return 0.0;
    if (voice->loopEnd > 0.0)
        return voice->loopEnd;
    const AudioAsset* sound = AudioNoise_Sound(voice);
    return sound ? sound->duration : 0.0;
}

} // namespace

ZZALVector<AudioNoise*>& Voices()
{
    return g_voices.voices;
}

uint32_t Voices_SourceId(int32_t index)
{
    // Any index outside the list, such as the negative one of a voice without a source, gives 0,
    // which OpenAL does not use as a source name.
    return index >= 0 && size_t(index) < g_voices.sourceIds.size() ? g_voices.sourceIds[size_t(index)] : 0;
}

const ZZALVector<uint32_t>& Voices_SourceIds()
{
    return g_voices.sourceIds;
}

void Audio_CreateSources(uint32_t count)
{
    g_voices.sourceIds.assign(count, 0);
    // Set before the early return, so that a count of 0 still marks the sources as created.
    g_voices.sourcesExist = true;
    if (count == 0)
        return;
    GenSources(int32_t(count), g_voices.sourceIds.data());
    ZZAL_CHECK_AL("Generating sources", "Audio_CreateSources");
}

void Audio_DeleteSources(const char* function)
{
    // Makes a repeated call harmless. The function name is passed in so that a logged error names
    // the caller's step.
    if (!g_voices.sourcesExist)
        return;
    if (!g_voices.sourceIds.empty()) {
        DeleteSources(int32_t(g_voices.sourceIds.size()), g_voices.sourceIds.data());
        ZZAL_CheckALError("Deleting sources", kZZALModule, function, __LINE__);
    }
    g_voices.sourceIds.clear();
    // clear alone would keep the capacity; this asks for the list's block to go back to the host
    // allocator.
    g_voices.sourceIds.shrink_to_fit();
    g_voices.sourcesExist = false;
}

bool Audio_SourcesExist()
{
    return g_voices.sourcesExist;
}

void Voices_DestroyAll()
{
    for (AudioNoise* voice : g_voices.voices) {
        // The emitter drops the voice before the voice's memory is freed, or its list would hold a
        // dangling pointer.
        if (voice->emitter)
            Emitter_RemoveVoice(voice->emitter, voice);
        ZZAL_Delete(voice);
    }
    g_voices.voices.clear();
}

void Audio_SetFalloffModel(int32_t model)
{
    // Voices already placed keep their distance model; the new number is read the next time a
    // positional or emitter voice is configured.
    g_voices.falloffModel = model;
}

int32_t Audio_FalloffDistanceModel(int32_t model)
{
    // -1 marks a number outside 0 to 8 and cannot be confused with model 0, whose table value is
    // 0. Number 3, for example, gives AL_LINEAR_DISTANCE.
    if (model < 0 || model >= int32_t(sizeof kFalloffModels / sizeof kFalloffModels[0]))
        return -1;
    return kFalloffModels[model];
}
