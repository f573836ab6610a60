// The host's operations on sounds and voices, loop points, play queues, buffer sounds and streams.
#include "zzal/Audio_Operations.h"

#include "zzal/ALsource.h"
#include "zzal/Audio_Asset.h"
#include "zzal/Audio_Group.h"
#include "zzal/CompressedAudioStream.h"
#include "zzal/DecodingTask.h"
#include "zzal/AudioCore.h"
#include "zzal/SourceMessageQueue.h"
#include "zzal/SyncGroup.h"

#include <cfloat>

using namespace ZZOpenAL;

namespace {

constexpr const char* kZZALModule = "Audio_Main";

ZZALVector<ZZAL_QueueEvent> g_queueEvents;

ZZAL_Result NullParameter()
{
    return ZZAL_SetError(ZZAL_NULL_PARAMETER, "A given parameter was nullptr\n");
}

ZZAL_Result NoAsset()
{
    return ZZAL_SetError(ZZAL_NO_SUCH_OBJECT, "Index did not map to an existing audio asset\n");
}

ZZAL_Result NoVoice()
{
    return ZZAL_SetError(ZZAL_NO_SUCH_VOICE, "Index did not map to an existing sound instance\n");
}

ZZAL_Result SoundGone()
{
    return ZZAL_SetError(ZZAL_FAILED, "Sound instance did not map to a valid audio asset\n");
}

ZZAL_Result NoQueue()
{
    return ZZAL_SetError(ZZAL_NO_SUCH_OBJECT, "Index did not map to an existing audio queue\n");
}

ZZAL_Result QueuesDoNotLoop()
{
    return ZZAL_SetError(ZZAL_NO_SUCH_OBJECT, "Audio queues do not support looping operations\n");
}

bool IsHandle(int32_t id)
{
    return id >= kVoiceHandleBase;
}

// The asset slot of an id in one table's id range; null outside it.
AudioAsset* InTable(ZZALVector<AudioAsset*>& table, int32_t base, int32_t id)
{
    if (id < base || id >= base + 100000)
        return nullptr;
    size_t slot = size_t(id - base);
    return slot < table.size() ? table[slot] : nullptr;
}

// An operation on the voice a handle names; without it, the error that there is none.
template <class Op>
ZZAL_Result WithVoice(int32_t handle, Op op)
{
    return ZZAL_WithFound(Audio_FindVoice(uint32_t(handle)), NoVoice, op);
}

// An operation on the asset an id names; without it, the error that there is none.
template <class Op>
ZZAL_Result WithAsset(int32_t id, Op op)
{
    return ZZAL_WithFound(Audio_FindAsset(id), NoAsset, op);
}

template <class F>
void ForVoicesOf(int32_t id, F f)
{
    for (AudioNoise* voice : Voices()) {
        if (voice->soundId == uint32_t(id))
            f(voice);
    }
}

// The voice a handle names, with its sound: 6 without the voice, 1 when its sound is gone.
ZZAL_Result VoiceWithSound(int32_t handle, AudioNoise** voice, AudioAsset** sound)
{
    *voice = Audio_FindVoice(uint32_t(handle));
    if (!*voice)
        return NoVoice();
    *sound = AudioNoise_Sound(*voice);
    return *sound ? ZZAL_OK : SoundGone();
}

// The asset of an id, or the asset of the voice a handle names.
ZZAL_Result AssetOf(int32_t id, AudioAsset** asset)
{
    if (IsHandle(id)) {
        AudioNoise* voice;
        return VoiceWithSound(id, &voice, asset);
    }
    *asset = Audio_FindAsset(id);
    return *asset ? ZZAL_OK : NoAsset();
}

// A getter's routing: a handle reads its voice, any other id its asset.
template <class T, class OfVoice, class OfAsset>
ZZAL_Result ReadVoiceOrAsset(int32_t id, T* out, OfVoice ofVoice, OfAsset ofAsset)
{
    if (!out)
        return NullParameter();
    if (IsHandle(id)) {
        return WithVoice(id, [&](AudioNoise* voice) -> ZZAL_Result {
            *out = ofVoice(voice);
            return ZZAL_OK;
        });
    }
    return WithAsset(id, [&](AudioAsset* asset) -> ZZAL_Result {
        *out = ofAsset(asset);
        return ZZAL_OK;
    });
}

// Pausing and resuming: a handle's voice (an error without it), or every voice of an asset.
ZZAL_Result ApplyToVoices(int32_t id, void (*op)(AudioNoise*))
{
    if (!IsHandle(id)) {
        ForVoicesOf(id, op);
        return ZZAL_OK;
    }
    return WithVoice(id, [&](AudioNoise* voice) -> ZZAL_Result {
        op(voice);
        return ZZAL_OK;
    });
}

// Pausing and resuming everything: the sync groups in the state the change starts from, then every active voice.
void ApplyToAll(SyncGroup::State from, void (SyncGroup::*groupOp)(), void (*voiceOp)(AudioNoise*))
{
    if (AudioCore* core = Core()) {
        for (SyncGroup* group : core->syncGroups) {
            if (group && group->GetState() == from)
                (group->*groupOp)();
        }
    }
    for (AudioNoise* voice : Voices()) {
        if (voice->active)
            voiceOp(voice);
    }
}

void SetVoicePitch(AudioNoise* voice)
{
    Sourcef(AudioNoise_SourceId(voice), AL_PITCH, AudioNoise_Pitch(voice));
    ZZAL_CHECK_AL("Setting source pitch", "ZZAL_AudioSetPitch");
}

void SetVoiceGainNow(AudioNoise* voice)
{
    Sourcef(AudioNoise_SourceId(voice), AL_GAIN, AudioNoise_Gain(voice));
    ZZAL_CHECK_AL("Setting source gain", "ZZAL_AudioSetGain");
}

void StopVoicesOf(int32_t id)
{
    ForVoicesOf(id, [](AudioNoise* voice) { Audio_StopSoundNoise(voice, true); });
}

// The loop-point setters share their routing: play queues refuse, a handle sets the voice, an asset with a
// duration sets itself and then every voice of it.
ZZAL_Result SetLoopPoint(int32_t id, double seconds, void (*setAsset)(AudioAsset*, double),
                         void (*setVoice)(AudioNoise*, double), double AudioAsset::*point)
{
    if (Audio_IsQueueId(uint32_t(id)))
        return QueuesDoNotLoop();
    if (ZZAL_Result refused = ZZAL_RequireFinite("Audio loop point", {seconds}))
        return refused;
    if (IsHandle(id)) {
        AudioNoise* voice;
        AudioAsset* sound;
        if (ZZAL_Result result = VoiceWithSound(id, &voice, &sound))
            return result;
        setVoice(voice, seconds);
        return ZZAL_OK;
    }
    return WithAsset(id, [&](AudioAsset* asset) -> ZZAL_Result {
        if (!(asset->duration > 0.0))
            return ZZAL_SetError(ZZAL_FAILED, "Audio asset did not have a valid duration\n");
        setAsset(asset, seconds);
        ForVoicesOf(id, [&](AudioNoise* voice) { setVoice(voice, asset->*point); });
        return ZZAL_OK;
    });
}

ZZAL_Result GetLoopPoint(int32_t id, double* seconds, double (*ofVoice)(const AudioNoise*),
                         double AudioAsset::*point)
{
    if (!seconds)
        return NullParameter();
    if (Audio_IsQueueId(uint32_t(id)))
        return QueuesDoNotLoop();
    return ReadVoiceOrAsset(id, seconds, ofVoice, [point](AudioAsset* asset) { return asset->*point; });
}

// The first buffer sound whose sample buffer is the id is freed; its owner buffer id, or -1.
int32_t FreeBufferSoundOf(uint32_t bufferId)
{
    ZZALVector<AudioAsset*>& table = Audio_BufferSoundTable();
    for (size_t slot = 0; slot < table.size(); ++slot) {
        if (table[slot] && uint32_t(table[slot]->alBuffer) == bufferId) {
            int32_t owner = -1;
            ZZAL_BufferSoundFree(kBufferSoundBase + int32_t(slot), &owner);
            return owner;
        }
    }
    return -1;
}

int32_t BufferFormat(int32_t format, int32_t channels)
{
    bool eightBit = format == 1;
    if (channels == 1)
        return eightBit ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    return eightBit ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
}

} // namespace

void Audio_QueueUpkeep(AudioNoise* voice, uint32_t queueId, bool shutdown)
{
    if (!voice)
        return;
    const AudioAsset* sound = AudioNoise_Sound(voice);
    bool events = sound && sound->queueEvents;
    ALCcontext* context = GetCurrentContext();
    if (!context)
        return;
    ZZALLock lock(context->lock);
    ALsource* source = FindSource(context, AudioNoise_SourceId(voice));
    while (source && !source->finishedBuffers.empty()) {
        uint32_t bufferId = source->finishedBuffers.front();
        source->finishedBuffers.erase(source->finishedBuffers.begin());
        int32_t owner = FreeBufferSoundOf(bufferId);
        if (Audio_IsQueueId(voice->soundId) && events)
            g_queueEvents.push_back({queueId, uint32_t(owner), uint8_t(shutdown ? 1 : 0)});
    }
}

void Audio_ClearQueueEvents()
{
    g_queueEvents.clear();
}

ZZAL_Result ZZAL_AudioCreate(const ZZAL_SoundDescription* description, int32_t* id)
{
    return Audio_CreateSoundAsset(description, id);
}

ZZAL_Result ZZAL_AudioSetGroupData(int32_t groupId, int32_t groupIndex, const uint8_t* data)
{
    for (AudioAsset* asset : Audio_SoundTable()) {
        if (asset && asset->groupId == groupId && asset->groupIndex == groupIndex) {
            Asset_SetData(asset, data);
            return ZZAL_OK;
        }
    }
    return ZZAL_SetError(ZZAL_NO_SUCH_OBJECT,
                         "An audio asset from the given audio group with the given index could not be found\n");
}

ZZAL_Result ZZAL_AudioPlay(const AudioPlayParams* params, int32_t* handle)
{
    if (!params || !handle)
        return NullParameter();
    *handle = -1;
    if (ZZAL_Result refused = ZZAL_RequireFinite("Audio play request", {params->gain, params->offset, params->pitch}))
        return refused;
    if (params->kind == 1) { // at a position: the place and the falloff reach the mix too
        if (ZZAL_Result refused = ZZAL_RequireFinite("Audio play request", {params->x, params->y, params->z,
                                                                            params->falloffRef, params->falloffMax,
                                                                            params->falloffFactor}))
            return refused;
    }
    *handle = Audio_Play(AudioPlayRequest_FromParams(*params));
    return ZZAL_OK;
}

ZZAL_Result ZZAL_AudioStop(int32_t id)
{
    if (IsHandle(id))
        Audio_StopSoundNoise(Audio_FindVoice(uint32_t(id)), false);
    else
        ForVoicesOf(id, [](AudioNoise* voice) { Audio_StopSoundNoise(voice, false); });
    return ZZAL_OK;
}

ZZAL_Result ZZAL_AudioStopAll(uint8_t atOnce)
{
    for (AudioNoise* voice : Voices())
        Audio_StopSoundNoise(voice, atOnce != 0);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_AudioPause(int32_t id)
{
    return ApplyToVoices(id, Audio_PauseSoundNoise);
}

ZZAL_Result ZZAL_AudioResume(int32_t id)
{
    return ApplyToVoices(id, Audio_ResumeSoundNoise);
}

ZZAL_Result ZZAL_AudioPauseAll()
{
    ApplyToAll(SyncGroup::kPlaying, &SyncGroup::Pause, Audio_PauseSoundNoise);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_AudioResumeAll()
{
    ApplyToAll(SyncGroup::kPaused, &SyncGroup::Resume, Audio_ResumeSoundNoise);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_AudioIsPlaying(int32_t id, uint8_t* playing)
{
    if (!playing)
        return NullParameter();
    if (IsHandle(id)) {
        AudioNoise* voice = Audio_FindVoice(uint32_t(id));
        *playing = voice && Audio_NoiseIsPlaying(voice);
        return ZZAL_OK;
    }
    *playing = 0;
    ForVoicesOf(id, [playing](AudioNoise* voice) {
        if (!voice->stopping && Audio_NoiseIsPlaying(voice))
            *playing = 1;
    });
    return ZZAL_OK;
}

ZZAL_Result ZZAL_AudioIsPaused(int32_t id, uint8_t* paused)
{
    if (!paused)
        return NullParameter();
    if (IsHandle(id)) {
        return WithVoice(id, [&](AudioNoise* voice) -> ZZAL_Result {
            *paused = Audio_NoiseIsPaused(voice);
            return ZZAL_OK;
        });
    }
    *paused = 0;
    ForVoicesOf(id, [paused](AudioNoise* voice) {
        if (!voice->stopping && Audio_NoiseIsPaused(voice))
            *paused = 1;
    });
    return ZZAL_OK;
}

ZZAL_Result ZZAL_AudioSetGain(int32_t id, float gain, int32_t milliseconds)
{
    if (ZZAL_Result refused = ZZAL_RequireFinite("Audio gain", {gain}))
        return refused;
    gain = gain > 0.0f ? gain : 0.0f;
    if (IsHandle(id)) {
        return WithVoice(id, [&](AudioNoise* voice) -> ZZAL_Result {
            voice->gainRamp.SetTarget(gain, milliseconds);
            if (milliseconds == 0 && AudioNoise_IsLive(voice))
                SetVoiceGainNow(voice);
            return ZZAL_OK;
        });
    }
    return WithAsset(id, [&](AudioAsset* asset) -> ZZAL_Result {
        asset->gainRamp.SetTarget(gain, milliseconds);
        if (milliseconds == 0) {
            ForVoicesOf(id, [](AudioNoise* voice) {
                if (AudioNoise_IsLive(voice))
                    SetVoiceGainNow(voice);
            });
        }
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_AudioGetGain(int32_t id, float* gain)
{
    return ReadVoiceOrAsset(id, gain, [](AudioNoise* voice) { return voice->gainRamp.Current(); },
                            [](AudioAsset* asset) { return asset->gainRamp.Current(); });
}

ZZAL_Result ZZAL_AudioSetPitch(int32_t id, float pitch)
{
    if (ZZAL_Result refused = ZZAL_RequireFinite("Audio pitch", {pitch}))
        return refused;
    pitch = pitch > FLT_MIN ? pitch : FLT_MIN;
    if (IsHandle(id)) {
        return WithVoice(id, [&](AudioNoise* voice) -> ZZAL_Result {
            voice->pitch = pitch;
            SetVoicePitch(voice);
            return ZZAL_OK;
        });
    }
    return WithAsset(id, [&](AudioAsset* asset) -> ZZAL_Result {
        asset->pitch = pitch;
        ForVoicesOf(id, [](AudioNoise* voice) {
            if (voice->active && !voice->stopping)
                SetVoicePitch(voice);
        });
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_AudioGetPitch(int32_t id, float* pitch)
{
    return ReadVoiceOrAsset(id, pitch, [](AudioNoise* voice) { return voice->pitch; },
                            [](AudioAsset* asset) { return asset->pitch; });
}

ZZAL_Result ZZAL_AudioSetListenerMask(int32_t handle, uint32_t mask)
{
    AudioNoise* voice = IsHandle(handle) ? Audio_FindVoice(uint32_t(handle)) : nullptr;
    if (!voice)
        return NoVoice();
    voice->listenerMask = mask;
    SetSourceListenerMask(AudioNoise_SourceId(voice), mask);
    ZZAL_CHECK_AL("Setting source listener mask", "ZZAL_AudioSetListenerMask");
    return ZZAL_OK;
}

ZZAL_Result ZZAL_AudioGetListenerMask(int32_t id, uint32_t* mask)
{
    if (!mask)
        return NullParameter();
    if (!IsHandle(id))
        return ZZAL_OK;
    return WithVoice(id, [&](AudioNoise* voice) -> ZZAL_Result {
        *mask = voice->listenerMask;
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_AudioSetPlaybackPosition(int32_t id, float seconds)
{
    if (ZZAL_Result refused = ZZAL_RequireFinite("Audio playback position", {seconds}))
        return refused;
    seconds = seconds > 0.0f ? seconds : 0.0f;
    if (!IsHandle(id)) {
        if (Audio_IsQueueId(uint32_t(id)))
            return ZZAL_SetError(ZZAL_NO_SUCH_OBJECT, "Audio queues do not support seek operations\n");
        return WithAsset(id, [&](AudioAsset* asset) -> ZZAL_Result {
            if (!(asset->duration > double(seconds)))
                return ZZAL_SetError(ZZAL_OUT_OF_RANGE,
                                     "Audio playback position cannot be greater than its duration\n");
            asset->startPosition = seconds;
            return ZZAL_OK;
        });
    }
    AudioNoise* voice;
    AudioAsset* sound;
    if (ZZAL_Result result = VoiceWithSound(id, &voice, &sound))
        return result;
    voice->offset = seconds;
    uint32_t source = AudioNoise_SourceId(voice);
    if (voice->decoded) {
        SourceFlushStream(source);
        ZZAL_CHECK_AL("Invalidating source buffers", "ZZAL_AudioSetPlaybackPosition");
        if (DecodingTaskManager* decoder = AudioCore_Decoder())
            decoder->PostMessage(voice->handle, {kTaskSeek, double(seconds)});
    } else {
        Sourcef(source, AL_SEC_OFFSET, seconds);
        ZZAL_CHECK_AL("Setting source offset", "ZZAL_AudioSetPlaybackPosition");
    }
    return ZZAL_OK;
}

ZZAL_Result ZZAL_AudioGetPlaybackPosition(int32_t id, float* seconds)
{
    if (!seconds)
        return NullParameter();
    AudioNoise* voice = nullptr;
    if (IsHandle(id)) {
        voice = Audio_FindVoice(uint32_t(id));
    } else if (Audio_IsQueueId(uint32_t(id))) {
        voice = Audio_FindVoiceBySound(uint32_t(id));
    } else if (id >= 0) {
        return WithAsset(id, [&](AudioAsset* asset) -> ZZAL_Result {
            *seconds = asset->startPosition;
            return ZZAL_OK;
        });
    }
    if (!voice)
        return NoVoice();
    AudioAsset* sound = AudioNoise_Sound(voice);
    if (!sound)
        return SoundGone();
    uint32_t source = AudioNoise_SourceId(voice);
    int32_t state = 0;
    GetSourcei(source, AL_SOURCE_STATE, &state);
    ZZAL_CHECK_AL("Getting source state", "ZZAL_AudioGetPlaybackPosition");
    if (uint32_t(state) != AL_PENDING) {
        GetSourcef(source, AL_SEC_OFFSET, seconds);
        ZZAL_CHECK_AL("Getting source offset", "ZZAL_AudioGetPlaybackPosition");
    } else {
        *seconds = voice->offset != -1.0f ? voice->offset : sound->startPosition;
    }
    return ZZAL_OK;
}

ZZAL_Result ZZAL_AudioGetDuration(int32_t id, float* seconds)
{
    if (!seconds)
        return NullParameter();
    AudioAsset* asset;
    if (ZZAL_Result result = AssetOf(id, &asset))
        return result;
    *seconds = float(asset->duration);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_AudioGetType(int32_t id, uint32_t* type)
{
    if (!type)
        return NullParameter();
    return WithAsset(id, [&](AudioAsset* asset) -> ZZAL_Result {
        *type = asset->streamed ? 1 : 0;
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_AudioGetGroupId(int32_t id, int32_t* groupId)
{
    if (!groupId)
        return NullParameter();
    AudioAsset* asset;
    if (ZZAL_Result result = AssetOf(id, &asset))
        return result;
    *groupId = asset->groupId;
    return ZZAL_OK;
}

ZZAL_Result ZZAL_AudioGetIdFromVoice(int32_t handle, uint32_t* soundId)
{
    if (!soundId)
        return NullParameter();
    AudioNoise* voice = IsHandle(handle) ? Audio_FindVoice(uint32_t(handle)) : nullptr;
    if (!voice)
        return NoVoice();
    *soundId = voice->soundId;
    return ZZAL_OK;
}

ZZAL_Result ZZAL_AudioGetName(int32_t id, const char** name)
{
    if (!name)
        return NullParameter();
    int64_t soundId = id;
    if (IsHandle(id)) {
        const ZZAL_Result found = WithVoice(id, [&](AudioNoise* voice) -> ZZAL_Result {
            soundId = voice->soundId;
            return ZZAL_OK;
        });
        if (found != ZZAL_OK)
            return found;
    }
    const ZZALVector<ZZALString>& names = Audio_SoundNames();
    bool inTable = soundId >= 0 && size_t(soundId) < names.size() && !names[size_t(soundId)].empty();
    *name = inTable ? names[size_t(soundId)].c_str() : nullptr;
    return ZZAL_OK;
}

ZZAL_Result ZZAL_AudioGetFilePath(int32_t id, const char** path)
{
    if (!path)
        return NullParameter();
    return WithAsset(id, [&](AudioAsset* asset) -> ZZAL_Result {
        *path = asset->filePath.empty() ? nullptr : asset->filePath.c_str();
        return ZZAL_OK;
    });
}

ZZAL_Result ZZAL_AudioFind(const char* name, int32_t* id)
{
    if (!name || !id)
        return NullParameter();
    int32_t slot = Audio_FindSoundByName(name);
    if (slot < 0)
        return ZZAL_SetError(ZZAL_OUT_OF_RANGE, "Name did not map to an existing audio asset\n");
    *id = slot;
    return ZZAL_OK;
}

ZZAL_Result ZZAL_AudioExists(int32_t id, uint8_t* exists)
{
    if (!exists)
        return NullParameter();
    if (IsHandle(id)) {
        AudioNoise* voice = Audio_FindVoice(uint32_t(id));
        *exists = voice && Audio_NoiseIsPlaying(voice);
    } else {
        *exists = Audio_FindAsset(id) != nullptr;
    }
    return ZZAL_OK;
}

ZZAL_Result ZZAL_AudioListCount(uint32_t* count)
{
    if (!count)
        return NullParameter();
    uint32_t n = 0;
    for (const AudioAsset* asset : Audio_SoundTable())
        n += asset && !asset->hidden;
    for (auto* table : {&Audio_BufferSoundTable(), &Audio_QueueTable(), &Audio_StreamTable()}) {
        for (const AudioAsset* asset : *table)
            n += asset != nullptr;
    }
    *count = n;
    return ZZAL_OK;
}

ZZAL_Result ZZAL_AudioList(int32_t* ids)
{
    if (!ids)
        return NullParameter();
    ZZALVector<AudioAsset*>& sounds = Audio_SoundTable();
    for (size_t slot = 0; slot < sounds.size(); ++slot) {
        if (sounds[slot] && !sounds[slot]->hidden)
            *ids++ = int32_t(slot);
    }
    const std::pair<ZZALVector<AudioAsset*>*, int32_t> tables[] = {
        {&Audio_BufferSoundTable(), kBufferSoundBase}, {&Audio_QueueTable(), kQueueBase}, {&Audio_StreamTable(), kStreamBase}};
    for (const auto& [table, base] : tables) {
        for (size_t slot = 0; slot < table->size(); ++slot) {
            if ((*table)[slot])
                *ids++ = base + int32_t(slot);
        }
    }
    return ZZAL_OK;
}

ZZAL_Result ZZAL_NextEnded(SourceMessage* record)
{
    SourceMessageQueue* messages = SourceMessages();
    if (!record)
        return NullParameter();
    return messages ? messages->NextEnded(record) : ZZAL_NOTHING_TO_DELIVER;
}

ZZAL_Result ZZAL_LoopSetStart(int32_t id, double seconds)
{
    return SetLoopPoint(id, seconds, Asset_SetLoopStart, SetLoopStart, &AudioAsset::loopStart);
}

ZZAL_Result ZZAL_LoopSetEnd(int32_t id, double seconds)
{
    return SetLoopPoint(id, seconds, Asset_SetLoopEnd, SetLoopEnd, &AudioAsset::loopEnd);
}

ZZAL_Result ZZAL_LoopSetState(int32_t handle, uint32_t state)
{
    if (Audio_IsQueueId(uint32_t(handle)))
        return QueuesDoNotLoop();
    if (!IsHandle(handle))
        return NoVoice();
    AudioNoise* voice;
    AudioAsset* sound;
    if (ZZAL_Result result = VoiceWithSound(handle, &voice, &sound))
        return result;
    SetLoopState(voice, (state & 0xFF) != 0);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_LoopGetStart(int32_t id, double* seconds)
{
    return GetLoopPoint(id, seconds, AudioNoise_LoopStart, &AudioAsset::loopStart);
}

ZZAL_Result ZZAL_LoopGetEnd(int32_t id, double* seconds)
{
    return GetLoopPoint(id, seconds, AudioNoise_LoopEnd, &AudioAsset::loopEnd);
}

ZZAL_Result ZZAL_LoopGetState(int32_t handle, uint8_t* state)
{
    if (!state)
        return NullParameter();
    if (Audio_IsQueueId(uint32_t(handle)))
        return QueuesDoNotLoop();
    AudioNoise* voice = IsHandle(handle) ? Audio_FindVoice(uint32_t(handle)) : nullptr;
    if (!voice)
        return NoVoice();
    *state = AudioNoise_LoopState(voice);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_QueueCreate(int32_t format, uint32_t sampleRate, int32_t channels, uint8_t events, int32_t* id)
{
    if (!id)
        return NullParameter();
    ZZALVector<AudioAsset*>& queues = Audio_QueueTable();
    size_t slot = Audio_FreeSlot(queues);
    auto* queue = ZZAL_New<AudioAsset>();
    queue->alBuffer = -1;
    queue->channels = 1;
    queue->sampleRate = int32_t(sampleRate);
    queue->queueFormat = format;
    queue->queueChannels = channels;
    queue->isQueue = 1;
    queue->queueEvents = events;
    queues[slot] = queue;
    *id = kQueueBase + int32_t(slot);
    ZZAL_Log(ZZAL_LOG_DETAIL, "create queue %d\n", *id);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_QueueBuffer(int32_t queueId, const uint8_t* data, int32_t ownerBufferId, int32_t offset,
                             int32_t length, int32_t* handle)
{
    if (!handle)
        return NullParameter();
    AudioAsset* queue = InTable(Audio_QueueTable(), kQueueBase, queueId);
    if (!queue)
        return NoQueue();
    int32_t soundId = -1;
    ZZAL_BufferSoundCreate(data, ownerBufferId, queue->queueFormat, uint32_t(queue->sampleRate), offset, length,
                           queue->queueChannels, &soundId);
    AudioAsset* bufferSound = InTable(Audio_BufferSoundTable(), kBufferSoundBase, soundId);
    if (!bufferSound)
        return ZZAL_SetError(ZZAL_FAILED, "Failed to create a buffer sound from a given buffer\n");
    AudioNoise* voice = queue->queueVoice && !queue->queueVoice->stopping ? queue->queueVoice : nullptr;
    if (!voice) {
        AudioPlayParams params;
        params.sound = queueId;
        params.priority = 10.0;
        AudioPlayRequest request = AudioPlayRequest_FromParams(params);
        voice = Audio_GetSoundSourceToPlay(uint32_t(queueId), request.priority);
        if (!voice)
            return ZZAL_SetError(ZZAL_FAILED, "Failed to reserve a voice for an audio queue\n");
        Audio_ReleaseQueueVoice(voice, uint32_t(queueId));
        AudioNoise_Init(voice, request);
        queue->queueVoice = voice;
    }
    uint32_t source = AudioNoise_SourceId(voice);
    uint32_t buffer = uint32_t(bufferSound->alBuffer);
    SourceQueueBuffers(source, 1, &buffer);
    ZZAL_CHECK_AL("Queueing source buffer", "ZZAL_QueueBuffer");
    Sourcei(source, AL_LOOPING, 0);
    ZZAL_CHECK_AL("Setting source loop state", "ZZAL_QueueBuffer");
    *handle = int32_t(voice->handle);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_QueueFree(int32_t queueId)
{
    ZZALVector<AudioAsset*>& queues = Audio_QueueTable();
    AudioAsset* queue = InTable(queues, kQueueBase, queueId);
    if (!queue)
        return NoQueue();
    if (AudioNoise* voice = queue->queueVoice) {
        // Played and at once stopped, every buffer still queued counts as finished.
        uint32_t source = AudioNoise_SourceId(voice);
        SourcePlay(source);
        ZZAL_CHECK_AL("Playing source", "ZZAL_QueueFree");
        SourceStop(source);
        ZZAL_CHECK_AL("Stopping source", "ZZAL_QueueFree");
        Audio_QueueUpkeep(voice, uint32_t(queueId), true);
        Audio_StopSoundNoise(voice, true);
    }
    Audio_DestroyAsset(queue);
    queues[size_t(queueId - kQueueBase)] = nullptr;
    return ZZAL_OK;
}

ZZAL_Result ZZAL_QueueGetNumBuffers(int32_t queueId, int32_t* count)
{
    if (!count)
        return NullParameter();
    if (!Audio_FindAsset(queueId))
        return NoQueue();
    *count = 0;
    if (AudioNoise* voice = Audio_FindVoiceBySound(uint32_t(queueId))) {
        GetSourcei(AudioNoise_SourceId(voice), AL_BUFFERS_QUEUED, count);
        ZZAL_CHECK_AL("Getting source buffers queued", "ZZAL_QueueGetNumBuffers");
    }
    return ZZAL_OK;
}

ZZAL_Result ZZAL_QueueGetEventCount(uint32_t* count)
{
    if (!count)
        return NullParameter();
    *count = uint32_t(g_queueEvents.size());
    return ZZAL_OK;
}

ZZAL_Result ZZAL_QueueTakeEvents(ZZAL_QueueEvent* events)
{
    if (events)
        std::copy(g_queueEvents.begin(), g_queueEvents.end(), events);
    g_queueEvents.clear();
    return ZZAL_OK;
}

ZZAL_Result ZZAL_BufferSoundCreate(const uint8_t* data, int32_t ownerBufferId, int32_t format, uint32_t sampleRate,
                                   int32_t offset, int32_t length, int32_t channels, int32_t* id)
{
    if (!id)
        return NullParameter();
    ZZALVector<AudioAsset*>& table = Audio_BufferSoundTable();
    size_t slot = Audio_FreeSlot(table);
    auto* asset = ZZAL_New<AudioAsset>();
    table[slot] = asset;
    auto fail = [&](const char* text) {
        Audio_DestroyAsset(asset);
        table[slot] = nullptr;
        return ZZAL_SetError(ZZAL_FAILED, "%s", text);
    };
    uint32_t buffer = 0;
    GenBuffers(1, &buffer);
    if (ZZAL_CHECK_AL("Generating buffer", "ZZAL_BufferSoundCreate") != 0)
        return fail("Failed to generate an audio buffer for a buffer sound\n");
    // The buffer is the asset's from here, so that a refusal deletes it with the asset.
    asset->alBuffer = int32_t(buffer);
    int32_t alFormat = BufferFormat(format, channels);
    const uint8_t* samples = data && offset >= 0 ? data + offset : nullptr;
    BufferData(buffer, alFormat, samples, length, int32_t(sampleRate));
    if (ZZAL_CHECK_AL("Buffering data", "ZZAL_BufferSoundCreate") != 0)
        return fail("Failed to buffer the given data\n");
    int32_t frameBytes = Format_Channels(alFormat) * Format_BytesPerSample(alFormat);
    asset->channels = Format_Channels(alFormat);
    asset->sampleRate = int32_t(sampleRate);
    asset->duration = double(length / frameBytes) / double(sampleRate);
    asset->ownerBufferId = ownerBufferId;
    int32_t soundId = kBufferSoundBase + int32_t(slot);
    char name[32];
    std::snprintf(name, sizeof name, "buffer sound: %d", soundId);
    asset->name = name;
    *id = soundId;
    return ZZAL_OK;
}

ZZAL_Result ZZAL_BufferSoundFree(int32_t id, int32_t* ownerBufferId)
{
    if (!ownerBufferId)
        return NullParameter();
    ZZALVector<AudioAsset*>& table = Audio_BufferSoundTable();
    AudioAsset* asset = InTable(table, kBufferSoundBase, id);
    if (!asset)
        return ZZAL_SetError(ZZAL_NO_SUCH_OBJECT, "Index did not map to an existing buffer sound\n");
    StopVoicesOf(id);
    *ownerBufferId = asset->ownerBufferId;
    Audio_DestroyAsset(asset);
    table[size_t(id - kBufferSoundBase)] = nullptr;
    return ZZAL_OK;
}

ZZAL_Result ZZAL_StreamCreate(const char* path, uint8_t compressed, int32_t* id)
{
    if (!path || !id)
        return NullParameter();
    ZZALVector<AudioAsset*>& streams = Audio_StreamTable();
    size_t slot = Audio_FreeSlot(streams);
    auto* stream = ZZAL_New<AudioAsset>();
    stream->alBuffer = 0;
    stream->channels = 1;
    stream->streamed = 1;
    stream->compressed = compressed != 0;
    stream->name = path;
    stream->filePath = path;
    streams[slot] = stream;
    StreamInfo info{stream->duration, stream->sampleRate, stream->channels};
    (compressed ? VorbisFileInfo : WavFileInfo)(path, &info);
    stream->duration = info.duration;
    stream->sampleRate = info.sampleRate;
    stream->channels = info.channels;
    *id = kStreamBase + int32_t(slot);
    return ZZAL_OK;
}

ZZAL_Result ZZAL_StreamFree(int32_t id)
{
    ZZALVector<AudioAsset*>& streams = Audio_StreamTable();
    AudioAsset* stream = InTable(streams, kStreamBase, id);
    if (!stream)
        return ZZAL_SetError(ZZAL_NO_SUCH_OBJECT, "Index did not map to an existing audio stream\n");
    StopVoicesOf(id);
    Audio_DestroyAsset(stream);
    streams[size_t(id - kStreamBase)] = nullptr;
    return ZZAL_OK;
}
