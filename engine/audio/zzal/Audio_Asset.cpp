/*
 * Keeps assets in four tables addressed by id ranges and plays them on a bounded pool of voices.
 * Creation puts a sound entry in a slot, and Prepare turns its data into a sample buffer or sets
 * it up for decoding during playback. Audio_Play then picks, adds or steals a voice, initialises
 * it and starts its source from queued buffers, a decoding task or a finished buffer. A stop is
 * immediate or a fade, and a fading voice stays occupied until Audio_FinishVoice clears the active
 * and stopping flags that the lookups and the voice choice depend on.
 */
#include "zzal/Audio_Asset.h"

#include "zzal/ALsource.h"
#include "zzal/AudioCore.h"
#include "zzal/Audio_Emitter.h"
#include "zzal/Audio_Group.h"
#include "zzal/CompressedAudioStream.h"
#include "zzal/DecodingTask.h"
#include "zzal/SourceMessageQueue.h"

#include <cfloat>
#include <cstring>

namespace {

uint32_t DecodeMemoryStream(AudioAsset* asset);

} // namespace

using namespace ZZOpenAL;

namespace {

constexpr const char* kZZALModule = "Audio_Main";

struct AssetTables {
    ZZALVector<AudioAsset*> sounds;
    ZZALVector<AudioAsset*> bufferSounds;
    ZZALVector<AudioAsset*> queues;
    ZZALVector<AudioAsset*> streams;
    // Runs parallel to sounds: names[i] belongs to slot i, and nameIndex leads from a name back to
    // its slot.
    ZZALVector<ZZALString> names;
    ZZALMap<ZZALString, int32_t> nameIndex;
};

AssetTables g_assets;

// The flags of a sound entry's kind.
struct KindRow {
    int32_t first;
    int32_t last;
    uint8_t streamed;
    uint8_t compressed;
    uint8_t decompressOnLoad;
    uint8_t hidden;
};

// The ranges are inclusive at both ends and cover every int32_t without a gap, so each kind
// matches exactly one row. Kind 50, for example, falls in 1 to 100 and becomes streamed and
// compressed.
constexpr KindRow kKinds[] = {
    {INT32_MIN, 0, 0, 0, 0, 0}, // a WAV image in memory
    {1, 100, 1, 1, 0, 0},       // Ogg Vorbis streamed from a file
    {101, 101, 0, 0, 0, 0},     // a WAV image in memory
    {102, 102, 0, 1, 0, 0},     // Ogg Vorbis in memory, decoded while playing
    {103, 103, 0, 0, 1, 0},     // Ogg Vorbis in memory, decoded whole when prepared
    {104, 104, 0, 0, 0, 1},     // a placeholder
    {105, INT32_MAX, 0, 0, 0, 0},
};

// The hundred-thousands of an id choose the table and the remainder is the slot: 200005 is slot 5
// of the queues, and 42 is slot 42 of the sounds.
ZZALVector<AudioAsset*>* TableOf(int32_t id)
{
    switch (id / 100000) {
    case 1: return &g_assets.bufferSounds;
    case 2: return &g_assets.queues;
    case 3: return &g_assets.streams;
    default: return &g_assets.sounds;
    }
}

void DestroyTable(ZZALVector<AudioAsset*>& table)
{
    for (AudioAsset* asset : table)
        Audio_DestroyAsset(asset);
    table.clear();
}

uint32_t SourceOf(const AudioNoise* voice)
{
    return AudioNoise_SourceId(voice);
}

// The value starts as the fallback, so a query that writes nothing returns the fallback rather
// than garbage.
int32_t GetSourceInt(const AudioNoise* voice, int32_t property, int32_t fallback)
{
    int32_t value = fallback;
    GetSourcei(SourceOf(voice), property, &value);
    return value;
}

bool StartQueue(AudioNoise* voice)
{
    int32_t queued = GetSourceInt(voice, AL_BUFFERS_QUEUED, 0);
    int32_t processed = GetSourceInt(voice, AL_BUFFERS_PROCESSED, 0);
    // Processed buffers still count as queued until they are taken off the source, so only the
    // difference is left to play: 3 queued with 3 processed gives 0 and the start is refused.
    if (queued - processed <= 0) {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: Audio queue has no queued buffers\n");
        return false;
    }
    SetNextListenerMask(voice->listenerMask);
    SourcePlay(SourceOf(voice));
    ZZAL_CHECK_AL("Playing source", "Audio_StartSoundNoise");
    return true;
}

bool StartDecoded(AudioAsset* asset, AudioNoise* voice)
{
    if (DecodingTaskManager* decoder = AudioCore_Decoder())
        decoder->AddTask(DecodingTask::Create(asset, voice));
    SourcePlay(SourceOf(voice));
    ZZAL_CHECK_AL("Playing source", "Audio_StartSoundNoise");
    return true;
}

bool StartBuffer(AudioAsset* asset, AudioNoise* voice)
{
    // Both 0 (nothing made yet) and -1 (freed) mean that there is no buffer to play.
    if (asset->alBuffer <= 0)
        return false;
    SetBufferName(uint32_t(asset->alBuffer), asset->name.c_str());
    ZZAL_CHECK_AL("Setting source buffer name", "Audio_StartSoundNoise");
    SourcePlay(SourceOf(voice));
    ZZAL_CHECK_AL("Playing source", "Audio_StartSoundNoise");
    return true;
}

// The voice a new play takes from the others: the lowest priority strictly below the play's, never a decoded
// voice for a sound that is not decoded; the first of equal ones.
AudioNoise* VoiceToSteal(float priority, bool decoded)
{
    AudioNoise* chosen = nullptr;
    for (AudioNoise* voice : Voices()) {
        if (voice->decoded && !decoded)
            continue;
        // With voices at priorities 5, 2 and 2, a play at 3 takes the first of the two at 2, while
        // a play at 2 takes none. Fading voices sit at -FLT_MAX and so go before the others.
        if (voice->priority < priority && (!chosen || voice->priority < chosen->priority))
            chosen = voice;
    }
    return chosen;
}

// The streamed, compressed, decompress-on-load and hidden flags of a sound entry's kind.
void Audio_ApplyKind(AudioAsset* asset, int32_t kind)
{
    for (const KindRow& row : kKinds) {
        if (kind >= row.first && kind <= row.last) {
            asset->streamed = row.streamed;
            asset->compressed = row.compressed;
            asset->decompressOnLoad = row.decompressOnLoad;
            asset->hidden = row.hidden;
            return;
        }
    }
}

} // namespace

bool Audio_IsDecoded(const AudioAsset* asset)
{
    // A sound decompressed on load does not count: by the time it plays it is an ordinary sample
    // buffer and needs no decoding task.
    return asset && (asset->streamed || asset->compressed);
}

ZZALVector<AudioAsset*>& Audio_SoundTable()
{
    return g_assets.sounds;
}

ZZALVector<AudioAsset*>& Audio_BufferSoundTable()
{
    return g_assets.bufferSounds;
}

ZZALVector<AudioAsset*>& Audio_QueueTable()
{
    return g_assets.queues;
}

ZZALVector<AudioAsset*>& Audio_StreamTable()
{
    return g_assets.streams;
}

ZZALVector<ZZALString>& Audio_SoundNames()
{
    return g_assets.names;
}

int32_t Audio_FindSoundByName(const char* name)
{
    auto at = g_assets.nameIndex.find(ZZALString(name ? name : ""));
    return at == g_assets.nameIndex.end() ? -1 : at->second;
}

// The returned slot holds null and is not reserved, so the caller has to fill it before asking
// again or it gets the same slot twice.
size_t Audio_FreeSlot(ZZALVector<AudioAsset*>& table)
{
    for (size_t i = 0; i < table.size(); ++i) {
        if (!table[i])
            return i;
    }
    table.push_back(nullptr);
    return table.size() - 1;
}

// A voice handle names no asset: the id spaces end at 400000.
AudioAsset* Audio_FindAsset(int32_t id)
{
    if (id < 0 || id >= kVoiceHandleBase)
        return nullptr;
    ZZALVector<AudioAsset*>& table = *TableOf(id);
    size_t slot = size_t(id % 100000);
    return slot < table.size() ? table[slot] : nullptr;
}

bool Audio_IsQueueId(uint32_t id)
{
    return id >= uint32_t(kQueueBase) && id < uint32_t(kStreamBase);
}

ZZAL_Result Audio_CreateSoundAsset(const ZZAL_SoundDescription* description, int32_t* id)
{
    if (!description || !id)
        return ZZAL_SetError(ZZAL_NULL_PARAMETER, "A given parameter was nullptr\n");
    auto* asset = ZZAL_New<AudioAsset>();
    asset->name = description->name ? description->name : "";
    asset->filePath = description->filePath ? description->filePath : "";
    asset->gainRamp.SetTarget(description->gain, 0);
    asset->alBuffer = 0;
    asset->duration = double(description->duration);
    asset->groupId = description->groupId;
    asset->groupIndex = description->groupIndex;
    Audio_ApplyKind(asset, description->kind);

    auto& sounds = g_assets.sounds;
    size_t slot = 0;
    while (slot < sounds.size() && sounds[slot])
        ++slot;
    if (slot < sounds.size()) {
        // An empty slot whose name is still set counts as taken. The new asset is in no table yet,
        // so it is destroyed here.
        if (slot < g_assets.names.size() && !g_assets.names[slot].empty()) {
            Audio_DestroyAsset(asset);
            return ZZAL_SetError(ZZAL_FAILED, "Audio index already contains asset data\n");
        }
        sounds[slot] = asset;
        if (slot >= g_assets.names.size())
            g_assets.names.resize(slot + 1);
        g_assets.names[slot] = asset->name;
    } else {
        sounds.push_back(asset);
        g_assets.names.resize(sounds.size());
        g_assets.names[slot] = asset->name;
    }
    // emplace leaves an existing key alone, so when two sounds share a name, lookups by name keep
    // finding the one entered first.
    g_assets.nameIndex.emplace(asset->name, int32_t(slot));
    if (AudioGroup* group = Group_Find(asset->groupId))
        Group_AddAsset(group, asset);
    *id = int32_t(slot);
    return ZZAL_OK;
}

// Frees the asset and its sample buffer but leaves the table slot, the names and the group as they
// are; a caller that keeps the table must clear the slot itself.
void Audio_DestroyAsset(AudioAsset* asset)
{
    if (!asset)
        return;
    FreeALBuffer(asset);
    asset->queueVoice = nullptr;
    ZZAL_Delete(asset);
}

void Audio_DestroyAllAssets()
{
    DestroyTable(g_assets.sounds);
    DestroyTable(g_assets.bufferSounds);
    DestroyTable(g_assets.queues);
    DestroyTable(g_assets.streams);
    g_assets.names.clear();
    g_assets.nameIndex.clear();
}

// The data begins with a four-byte length in the machine's byte order, followed by that many bytes
// of sound. The length is copied out with memcpy because the data need not be aligned. Compressed
// sounds are not copied: compressedData points into the asset's data, which must therefore outlive
// its use. Streamed assets have nothing to prepare.
void Prepare(AudioAsset* asset)
{
    if (!asset->data || asset->streamed)
        return;
    uint32_t length;
    std::memcpy(&length, asset->data, sizeof length);
    const uint8_t* bytes = asset->data + sizeof length;
    // Preparing again (a group loaded anew) replaces the buffer it had.
    if (asset->alBuffer > 0)
        FreeALBuffer(asset);
    if (asset->decompressOnLoad) {
        asset->compressedData = bytes;
        asset->compressedLength = length;
        asset->alBuffer = int32_t(DecodeMemoryStream(asset));
        SetOwnsData(uint32_t(asset->alBuffer));
        ZZAL_CHECK_AL("Flagging buffer", "Prepare");
    } else if (asset->compressed) {
        asset->compressedData = bytes;
        asset->compressedLength = length;
    } else {
        uint32_t buffer = LoadWavImage(bytes, length);
        // A failure is only logged and alBuffer is not set, so a later play finds no new buffer
        // and StartBuffer turns it down if the value is 0 or less.
        if (ZZAL_CHECK_AL("Creating buffer from image", "Prepare") != 0 || buffer == 0)
            ZZAL_Log(ZZAL_LOG_ERROR, "Error: Failed to create AL buffer from file image\n");
        else
            asset->alBuffer = int32_t(buffer);
    }
}

namespace {

// A sample buffer holding the whole decoded sound, or 0.
uint32_t DecodeMemoryStream(AudioAsset* asset)
{
    ZZAL_Log(ZZAL_LOG_INFORMATION, "Decoding %s...\n", asset->name.c_str());
    uint32_t buffer = 0;
    GenBuffers(1, &buffer);
    ZZAL_CHECK_AL("Generating buffer", "DecodeMemoryStream");
    StreamBlock* block = DecodeWhole(asset->compressedData, asset->compressedLength);
    if (block) {
        BufferData(buffer, block->Format(), block->Data(), int32_t(block->Filled()), block->SampleRate());
        // The buffer takes the decoded memory; when it cannot hold it, the memory goes back.
        if (ZZAL_CHECK_AL("Buffering data", "DecodeMemoryStream") == 0 && IsBuffer(buffer)) {
            // Only the block object is deleted here; its sample memory now belongs to the buffer,
            // which Prepare flags as owning its data.
            ZZAL_Delete(block);
            return buffer;
        }
        DecodeWhole_Free(block);
    }
    // Reached when decoding or buffering failed, so that the generated buffer name is not left
    // behind.
    DeleteBuffers(1, &buffer);
    return 0;
}

} // namespace

void FreeALBuffer(AudioAsset* asset)
{
    // Values of 0 or less are filtered out before the cast, since -1 would become a huge buffer
    // name. This also makes a second call harmless.
    if (asset->alBuffer <= 0 || !IsBuffer(uint32_t(asset->alBuffer)))
        return;
    uint32_t buffer = uint32_t(asset->alBuffer);
    DeleteBuffers(1, &buffer);
    ZZAL_CHECK_AL("Deleting buffer", "FreeALBuffer");
    asset->alBuffer = -1;
}

// The sample buffer and the compressed pointers were derived from the old data, so they are
// dropped with it. Prepare has to run again before the new data can play from memory.
void Asset_SetData(AudioAsset* asset, const uint8_t* data)
{
    FreeALBuffer(asset);
    asset->data = data;
    asset->compressedData = nullptr;
    asset->compressedLength = 0;
}

void Asset_SetLoopEnd(AudioAsset* asset, double seconds)
{
    // An end of 0 means that none is set, so it passes whatever the loop start is. With a start of
    // 2 and a duration of 10, an end of 1 becomes 2, 12 becomes 10, 0 stays 0 and -1 becomes 0.
    double lower = seconds > 0.0 ? asset->loopStart : 0.0;
    if (seconds < lower) {
        asset->loopEnd = lower;
        ZZAL_Log(ZZAL_LOG_WARNING,
                 "Warning: Loop end (%f) was clipped to %f as it cannot be less than the loop start (%f)\n", seconds,
                 lower, lower);
    } else if (seconds > asset->duration) {
        asset->loopEnd = asset->duration;
        ZZAL_Log(ZZAL_LOG_WARNING, "Warning: Loop end (%f) was clipped to %f as it cannot be greater than the duration\n",
                 seconds, asset->duration);
    } else {
        asset->loopEnd = seconds;
    }
}

void Asset_SetLoopStart(AudioAsset* asset, double seconds)
{
    if (seconds < 0.0) {
        asset->loopStart = 0.0;
        ZZAL_Log(ZZAL_LOG_WARNING, "Warning: Loop start was clipped to %f as it cannot be negative (%f)\n", 0.0,
                 seconds);
        return;
    }
    // Without a loop end the duration is the limit. Each setter clips against the other's current
    // value, so the order matters: to move a loop from 2-4 to 6-8 the end must be set first, or
    // the start is clipped to 4; to move it back, the start goes first.
    double limit = asset->loopEnd > 0.0 ? asset->loopEnd : asset->duration;
    if (seconds > limit) {
        asset->loopStart = limit;
        ZZAL_Log(ZZAL_LOG_WARNING,
                 "Warning: Loop start (%f) was clipped to %f as it cannot be greater than the loop end (%f)\n",
                 seconds, limit, limit);
    } else {
        asset->loopStart = seconds;
    }
}

// A fading voice is no longer found, so its handle stops working as soon as the fade begins.
AudioNoise* Audio_FindVoice(uint32_t handle)
{
    for (AudioNoise* voice : Voices()) {
        if (voice->active && !voice->stopping && voice->handle == handle)
            return voice;
    }
    return nullptr;
}

// Unlike the lookup by handle, this does not ask for an active voice: a finished voice keeps its
// soundId, which lets a queue find the voice that still holds its buffers.
AudioNoise* Audio_FindVoiceBySound(uint32_t soundId)
{
    for (AudioNoise* voice : Voices()) {
        if (voice->soundId == soundId && !voice->stopping)
            return voice;
    }
    return nullptr;
}

// Tries the cheapest choice first: a queue's own voice, then an idle one, then a new one while the
// pool is below its limit, and last a stolen one. Null means the sound cannot play now.
AudioNoise* Audio_GetSoundSourceToPlay(uint32_t soundId, float priority)
{
    AudioAsset* asset = Audio_FindAsset(int32_t(soundId));
    if (!asset)
        return nullptr;
    bool decoded = Audio_IsDecoded(asset);
    if (asset->isQueue) {
        if (AudioNoise* voice = Audio_FindVoiceBySound(soundId)) {
            if (Audio_NoiseIsPlaying(voice)) {
                ZZAL_Log(ZZAL_LOG_ERROR, "Error: Can only play one instance of each audio queue\n");
                return nullptr;
            }
            return voice;
        }
    }
    ZZALVector<AudioNoise*>& voices = Voices();
    for (AudioNoise* voice : voices) {
        // An idle voice last used by a queue may still have buffers waiting on its source, and
        // handing it to another sound would mix the two. A failed query leaves -1, which counts as
        // none.
        if (Audio_IsQueueId(voice->soundId)) {
            int32_t queued = GetSourceInt(voice, AL_BUFFERS_QUEUED, -1);
            ZZAL_CHECK_AL("Getting buffers queued", "Audio_GetSoundSourceToPlay");
            if (queued > 0)
                continue;
        }
        if (!voice->active && !voice->stopping)
            return voice;
    }
    if (voices.size() < AudioCore_VoiceCount()) {
        auto* voice = ZZAL_New<AudioNoise>();
        // The source index equals the voice's position in the pool.
        voice->sourceIndex = int32_t(voices.size());
        voices.push_back(voice);
        return voice;
    }
    AudioNoise* stolen = VoiceToSteal(priority, decoded);
    // Stopped at once rather than faded, because the caller reuses the source immediately.
    if (stolen)
        Audio_StopSoundNoise(stolen, true);
    return stolen;
}

namespace {

// The voice becomes active only once its source has started. On failure it stays idle and leaves
// its emitter, so the emitter does not keep a voice that never played.
bool Audio_StartSoundNoise(AudioAsset* asset, AudioNoise* voice)
{
    bool started = asset->isQueue ? StartQueue(voice) : Audio_IsDecoded(asset) ? StartDecoded(asset, voice)
                                                                               : StartBuffer(asset, voice);
    if (started) {
        voice->decoded = Audio_IsDecoded(asset);
        voice->active = 1;
    } else if (voice->emitter) {
        Emitter_RemoveVoice(voice->emitter, voice);
    }
    return started;
}

} // namespace

void Audio_FinishVoice(AudioNoise* voice)
{
    voice->active = 0;
    voice->stopping = 0;
    if (voice->emitter)
        Emitter_RemoveVoice(voice->emitter, voice);
}

void Audio_StopSoundNoise(AudioNoise* voice, bool atOnce)
{
    bool queue = voice && Audio_IsQueueId(voice->soundId);
    // An inactive queue voice may still be stopped, as its source can hold buffers. A second fade
    // request is ignored, but an immediate stop cuts a running fade short.
    if (!voice || (!voice->active && !queue) || (!atOnce && voice->stopping))
        return;
    // The pending message and the decoding task are dealt with on the first stop only, so ending a
    // fade early does not repeat them. Queues are left out because Audio_Play posts no message for
    // them.
    if (!voice->stopping) {
        SourceMessageQueue* messages = SourceMessages();
        if (!queue && messages)
            messages->Cancel(voice->sourceIndex);
        if (voice->decoded) {
            if (DecodingTaskManager* decoder = AudioCore_Decoder())
                decoder->PostMessage(voice->handle, {kTaskStop, 1.0});
        }
    }
    uint32_t source = SourceOf(voice);
    if (atOnce) {
        SourceStop(source);
        ZZAL_CHECK_AL("Stopping source", "Audio_StopSoundNoise");
        Audio_FinishVoice(voice);
        return;
    }
    // Starts at 1 so that a call that writes nothing ends the voice now instead of leaving it
    // waiting for a fade.
    uint8_t stopped = 1;
    SourceFadeStop(source, &stopped);
    ZZAL_CHECK_AL("Fading source", "Audio_StopSoundNoise");
    if (stopped) {
        Audio_FinishVoice(voice);
        return;
    }
    // The voice stays active, so it is not taken as idle while it fades, yet its lowest priority
    // lets a new play steal it first.
    voice->stopping = 1;
    voice->priority = -FLT_MAX;
}

void Audio_PauseSoundNoise(AudioNoise* voice)
{
    if (!voice->active || voice->stopping)
        return;
    SourcePause(SourceOf(voice));
    ZZAL_CHECK_AL("Pausing source", "Audio_PauseSoundNoise");
}

void Audio_ResumeSoundNoise(AudioNoise* voice)
{
    if (!voice->active || voice->stopping)
        return;
    SetNextListenerMask(voice->listenerMask);
    SourcePlay(SourceOf(voice));
    ZZAL_CHECK_AL("Getting source state", "Audio_ResumeSoundNoise");
}

// Paused and pending sources count as playing too, which is why a paused queue cannot be started a
// second time.
bool Audio_NoiseIsPlaying(const AudioNoise* voice)
{
    if (!voice->active)
        return false;
    int32_t state = GetSourceInt(voice, AL_SOURCE_STATE, 0);
    ZZAL_CHECK_AL("Getting source state", "Audio_NoiseIsPlaying");
    return uint32_t(state) == AL_PLAYING || uint32_t(state) == AL_PAUSED || uint32_t(state) == AL_PENDING;
}

bool Audio_NoiseIsPaused(const AudioNoise* voice)
{
    if (!voice->active)
        return false;
    int32_t state = GetSourceInt(voice, AL_SOURCE_STATE, 0);
    ZZAL_CHECK_AL("Getting source state", "Audio_NoiseIsPaused");
    if (uint32_t(state) == AL_PAUSED)
        return true;
    if (uint32_t(state) != AL_PENDING)
        return false;
    // A pending source has not reached its next state yet, so the state it is heading for decides.
    int32_t pending = GetSourceInt(voice, AL_PENDING_STATE, 0);
    ZZAL_CHECK_AL("Getting source pending state", "Audio_NoiseIsPaused");
    return uint32_t(pending) == AL_PAUSED;
}

int32_t Audio_Play(const AudioPlayRequest& request)
{
    if (!AudioPlayRequest_Validate(request))
        return -1;
    AudioNoise* voice = Audio_GetSoundSourceToPlay(request.soundId, request.priority);
    if (!voice)
        return -1;
    // Must come before the voice is initialised, while it still carries the soundId of its
    // previous sound.
    Audio_ReleaseQueueVoice(voice, request.soundId);
    AudioNoise_Init(voice, request);
    if (!Audio_StartSoundNoise(request.sound, voice))
        return -1;
    // Posted only after a successful start, under the source index that Audio_StopSoundNoise later
    // uses to cancel it.
    if (!request.sound->isQueue) {
        if (SourceMessageQueue* messages = SourceMessages())
            messages->Post(voice->sourceIndex, voice->handle, request.soundId);
    }
    return int32_t(voice->handle);
}

// Unbinds a queue from a voice that is going to another sound. The link is cleared only if it
// still points to this voice, so a queue already bound to a different one keeps it.
void Audio_ReleaseQueueVoice(AudioNoise* voice, uint32_t soundId)
{
    if (!Audio_IsQueueId(voice->soundId) || voice->soundId == soundId)
        return;
    AudioAsset* queue = Audio_FindAsset(int32_t(voice->soundId));
    if (queue && queue->queueVoice == voice)
        queue->queueVoice = nullptr;
}

// The voices themselves stay in the pool for later plays.
void Audio_StopAllVoices()
{
    for (AudioNoise* voice : Voices())
        Audio_StopSoundNoise(voice, true);
}
