/*
 * Holds the state machine of the playing sources and an OpenAL-style call interface over the
 * current context. Most setters and getters look a source up by id and work on it under the
 * context lock, which the mixer also holds while it mixes. A play call only makes a fresh source
 * pending; BufferNewData then feeds it stream blocks and lets it join the playing list once it has
 * a buffer. Stops, ended streams and finished fades meet in ResetSource, which hands buffers back
 * and notes the id in stoppedSources. Errors go into one shared slot that GetError empties.
 */
#include "zzal/ALsource.h"

#include "zzal/BufferQueue.h"

#include <algorithm>
#include <cmath>

namespace ZZOpenAL {
namespace {

int64_t TickTime();
void ResumeSource(ALCcontext* context, ALsource* source);

constexpr const char* kZZALModule = "ZZOpenAL/ALsource";

// State shared by all contexts and threads. Each field is atomic on its own, because errors, the
// current context and the tick time are reached without any context lock.
struct LayerState {
    std::atomic<int32_t> error{0};
    std::atomic<ALCcontext*> current{nullptr};
    std::atomic<int64_t> tickTime{0};
};

LayerState g_layer;

// Runs f(context, source) under the context lock; a missing source sets notFound (0: nothing).
template <class F>
void WithSource(uint32_t id, int32_t notFound, F f)
{
    // Without a current context the id cannot be resolved either, so that case reports the same
    // error as an unknown id.
    ALCcontext* context = GetCurrentContext();
    if (!context) {
        if (notFound != 0)
            SetError(notFound);
        return;
    }
    ZZALLock lock(context->lock);
    ALsource* source = FindSource(context, id);
    if (!source) {
        if (notFound != 0)
            SetError(notFound);
        return;
    }
    f(context, source);
}

// The inPlayingSet flag mirrors membership of playingSources, so a source is listed at most once
// however often it is joined. Change the list and the flag together.
void JoinPlaying(ALCcontext* context, ALsource* source)
{
    if (source->inPlayingSet)
        return;
    source->inPlayingSet = true;
    context->playingSources.push_back(source);
}

void LeavePlaying(ALCcontext* context, ALsource* source)
{
    if (!source->inPlayingSet)
        return;
    source->inPlayingSet = false;
    auto& playing = context->playingSources;
    // The result of find goes to erase unchecked, which is valid only because the flag has just
    // said that the source is listed. A flag set without an entry would erase the end iterator.
    playing.erase(std::find(playing.begin(), playing.end(), source));
}

// The mixer appends the sources it resets without growing the list: every source may end once per block, so
// the game thread keeps that much room beyond what waits.
void EnsureStoppedRoom(ALCcontext* context)
{
    // With 3 entries waiting and 45 sources the need is 3 + 45 + 16 = 64, and a smaller list is
    // reserved for 128. Doubling keeps later calls from reallocating each time the count rises a
    // little.
    size_t needed = context->stoppedSources.size() + context->sources.size() + 16;
    if (context->stoppedSources.capacity() < needed)
        context->stoppedSources.reserve(needed * 2);
}

// Undoes both directions of the link: the entry in the master's list and the source's own pointer.
// Slaves of this source stay attached to it.
void LeaveMaster(ALsource* source)
{
    if (ALsource* master = source->syncMaster) {
        auto& slaves = master->syncSlaves;
        slaves.erase(std::remove(slaves.begin(), slaves.end(), source), slaves.end());
    }
    source->syncMaster = nullptr;
}

// Records what belongs to one start: the listener mask in force now and the tick time. Setting
// firstMix and clearing firstBlockFrames marks the next mixed block as the first one, so a source
// that comes back from a pause counts as newly started too.
void StampPlay(ALCcontext* context, ALsource* source)
{
    source->listenerMask = context->listenerMask;
    source->startTime = TickTime();
    source->firstMix = 1;
    source->firstBlockFrames = 0;
}

void PlayLocked(ALCcontext* context, ALsource* source)
{
    switch (source->state) {
    case AL_INITIAL:
    case AL_STOPPED:
        // A fresh source does not join the playing list here, even if it already has a buffer. It
        // waits as pending with AL_PLAYING as its goal until BufferNewData or its sync group calls
        // ResumeSource.
        source->state = AL_PENDING;
        source->pendingState = AL_PLAYING;
        StampPlay(context, source);
        break;
    // A paused source skips the pending step and can be mixed in the next block, from the position
    // where it stopped.
    case AL_PAUSED:
        source->state = AL_PLAYING;
        JoinPlaying(context, source);
        StampPlay(context, source);
        break;
    // Only the goal changes: a source paused while it waited for data will now start when the data
    // comes. The stamp of the earlier play call stays.
    case AL_PENDING:
        source->pendingState = AL_PLAYING;
        break;
    default:
        break;
    }
}

void PauseLocked(ALCcontext* context, ALsource* source)
{
    LeavePlaying(context, source);
    if (source->state == AL_PLAYING)
        source->state = AL_PAUSED;
    else if (source->state == AL_PENDING)
        source->pendingState = AL_PAUSED;
}

void StopLocked(ALCcontext* context, ALsource* source)
{
    LeavePlaying(context, source);
    switch (source->state) {
    case AL_PLAYING:
    case AL_PAUSED:
    case AL_PENDING:
    case AL_STOPPING:
        ResetSource(context, source);
        break;
    // Initial and stopped sources are left alone, so a repeated stop adds no second entry to
    // stoppedSources.
    default:
        break;
    }
}

// Tells the caller through stopped whether the source has ended already (1) or is still fading
// (0). A source that is initial, stopped or already fading writes nothing, so the caller must set
// the flag beforehand.
void FadeStopLocked(ALCcontext* context, ALsource* source, uint8_t* stopped)
{
    bool playing = source->state == AL_PLAYING;
    // Only an audible source needs a fade. It stays in the playing list with a target gain of 0,
    // so the mixer can still bring it down; one at gain 0, paused or pending is reset at once.
    if (playing && source->gain != 0.0f) {
        source->state = AL_STOPPING;
        source->targetGain = 0.0f;
        *stopped = 0;
    } else if (playing || source->state == AL_PAUSED || source->state == AL_PENDING) {
        ResetSource(context, source);
        *stopped = 1;
    }
}

// Runs f for each listed id under a single lock, so the mixer sees either none or all of the
// changes of one call, and sources listed together start in the same block. Unknown ids are
// skipped without an error, and f gets the index so that results still line up with the ids.
template <class F>
void ForEachListed(int32_t count, const uint32_t* ids, F f)
{
    ALCcontext* context = GetCurrentContext();
    if (!context || count <= 0 || !ids)
        return;
    ZZALLock lock(context->lock);
    for (int32_t i = 0; i < count; ++i) {
        if (ALsource* source = FindSource(context, ids[i]))
            f(context, source, i);
    }
    // Done after the loop, still under the lock, because f may itself have added entries to
    // stoppedSources and used up room.
    EnsureStoppedRoom(context);
}

// Properties of one float field, accepted from 0 to max (NaN never).
struct FloatField {
    int32_t property;
    float ALsource::*field;
    float max;
};

constexpr float kInfinity = HUGE_VALF;

// A new plain float property needs only a row here for the setter. The getters have their own
// switches and must be extended separately.
constexpr FloatField kFloatFields[] = {
    {AL_CONE_INNER_ANGLE, &ALsource::coneInnerAngle, 360.0f},
    {AL_CONE_OUTER_ANGLE, &ALsource::coneOuterAngle, 360.0f},
    {AL_PITCH, &ALsource::pitch, kInfinity},
    {AL_MIN_GAIN, &ALsource::minGain, 1.0f},
    {AL_MAX_GAIN, &ALsource::maxGain, 1.0f},
    {AL_REFERENCE_DISTANCE, &ALsource::referenceDistance, kInfinity},
    {AL_ROLLOFF_FACTOR, &ALsource::rolloffFactor, kInfinity},
    {AL_CONE_OUTER_GAIN, &ALsource::coneOuterGain, 1.0f},
    {AL_MAX_DISTANCE, &ALsource::maxDistance, kInfinity},
    {AL_DOPPLER_FACTOR, &ALsource::dopplerFactor, 1.0f},
};

const FloatField* FindFloatField(int32_t property)
{
    for (const FloatField& row : kFloatFields) {
        if (row.property == property)
            return &row;
    }
    return nullptr;
}

// Turns a frame count into a position from 0 to length, both included. The comparison with length
// comes before the cast, since converting a double too large for uint32_t is undefined; the
// negated test sends NaN to 0 as well.
uint32_t FramesAt(double frames, uint32_t length)
{
    if (!(frames > 0.0))
        return 0;
    return frames >= double(length) ? length : uint32_t(frames);
}

// Sets a float property; an error value, or 0.
int32_t SetFloat(ALsource* source, int32_t property, float value)
{
    // Written as a negation so that NaN fails like a negative number. As this runs before the
    // property is looked up, it must itself tell a bad value of a known property from an unknown
    // property.
    if (!(value >= 0.0f))
        return FindFloatField(property) || property == AL_GAIN || property == AL_SEC_OFFSET ||
                       property == AL_SAMPLE_OFFSET || property == AL_BYTE_OFFSET
                   ? AL_INVALID_VALUE
                   : AL_INVALID_ENUM;
    if (const FloatField* row = FindFloatField(property)) {
        if (!(value <= row->max))
            return AL_INVALID_VALUE;
        source->*row->field = value;
        return 0;
    }
    ALbuffer* buffer = source->currentBuffer;
    switch (property) {
    // The setter moves only the target, while the getter reads gain, so a value just set may not
    // be read back at once. During a fade-out the call is accepted but ignored, otherwise it would
    // bring a stopping source back up.
    case AL_GAIN:
        if (source->state != AL_STOPPING)
            source->targetGain = value;
        return 0;
    case AL_SEC_OFFSET:
        // At 48000 Hz a value of 1.5 gives frame 72000; in a buffer of 60000 frames that is held
        // at 60000. Without a current buffer the offset is dropped and not kept for later.
        if (buffer)
            source->playPosition = FramesAt(std::trunc(double(buffer->frequency) * double(value)), buffer->length);
        return 0;
    case AL_SAMPLE_OFFSET:
        if (buffer)
            source->playPosition = FramesAt(std::trunc(double(value)), buffer->length);
        return 0;
    // Accepted without effect, and the getters report 0 for it.
    case AL_BYTE_OFFSET:
        return 0;
    default:
        return AL_INVALID_ENUM;
    }
}

bool IsFlag(int32_t value)
{
    return value == 0 || value == 1;
}

int32_t SetSyncMaster(ALCcontext* context, ALsource* source, int32_t value)
{
    ALsource* master = FindSource(context, uint32_t(value));
    if (!master)
        return AL_INVALID_VALUE;
    // The old link goes first, so a source is in at most one master's list. An unknown master id
    // has returned by now and leaves the old link in place; a source's own id is the way to detach
    // it.
    LeaveMaster(source);
    if (master == source)
        return 0;
    source->syncMaster = master;
    if (std::find(master->syncSlaves.begin(), master->syncSlaves.end(), source) == master->syncSlaves.end())
        master->syncSlaves.push_back(source);
    return 0;
}

// The buffer may change only while the source is initial or stopped. An id that finds no buffer
// clears the current one and is not an error. The buffer is set directly and does not enter the
// queue.
int32_t SetBufferProperty(ALsource* source, int32_t value)
{
    if (source->state != AL_INITIAL && source->state != AL_STOPPED)
        return AL_INVALID_VALUE;
    source->currentBuffer = FindBuffer(uint32_t(value));
    source->playPosition = 0;
    if (!source->currentBuffer)
        source->buffersProcessed = 0;
    return 0;
}

int32_t SetInt(ALCcontext* context, ALsource* source, int32_t property, int32_t value)
{
    switch (property) {
    case AL_SOURCE_RELATIVE:
        if (!IsFlag(value))
            return AL_INVALID_VALUE;
        source->relative = uint8_t(value);
        return 0;
    case AL_LOOPING:
        if (!IsFlag(value))
            return AL_INVALID_VALUE;
        source->looping = uint8_t(value);
        return 0;
    case AL_BUFFER:
        return SetBufferProperty(source, value);
    case AL_SOURCE_TYPE:
        if (uint32_t(value) != AL_STATIC && uint32_t(value) != AL_STREAMING && uint32_t(value) != AL_UNDETERMINED)
            return AL_INVALID_VALUE;
        source->sourceType = uint32_t(value);
        return 0;
    case AL_SYNC_MASTER:
        return SetSyncMaster(context, source, value);
    case AL_BUFFER_NOTIFICATIONS:
        if (!IsFlag(value))
            return AL_INVALID_VALUE;
        source->notifyBuffers = uint8_t(value);
        return 0;
    case AL_DISTANCE_MODEL:
        source->distanceModel = uint32_t(value);
        return 0;
    case AL_DIRECT_CHANNELS:
        // Unlike the flags above, any nonzero value counts as on.
        source->directChannels = value != 0;
        return 0;
    default:
        return AL_INVALID_ENUM;
    }
}

// The properties both getters read, as a double; false for another property.
bool GetShared(const ALsource* source, int32_t property, double* value)
{
    switch (property) {
    case AL_CONE_INNER_ANGLE: *value = source->coneInnerAngle; return true;
    case AL_CONE_OUTER_ANGLE: *value = source->coneOuterAngle; return true;
    case AL_REFERENCE_DISTANCE: *value = source->referenceDistance; return true;
    case AL_ROLLOFF_FACTOR: *value = source->rolloffFactor; return true;
    case AL_MAX_DISTANCE: *value = source->maxDistance; return true;
    case AL_DOPPLER_FACTOR: *value = source->dopplerFactor; return true;
    case AL_SEC_OFFSET: *value = PlaybackSeconds(source); return true;
    // Only a playing or paused source reports its position; a pending or fading one reads as 0
    // although playPosition is kept.
    case AL_SAMPLE_OFFSET:
        *value = source->state == AL_PLAYING || source->state == AL_PAUSED ? double(source->playPosition) : 0.0;
        return true;
    case AL_BYTE_OFFSET: *value = 0.0; return true;
    default: return false;
    }
}

bool GetFloatOnly(const ALsource* source, int32_t property, float* value)
{
    switch (property) {
    case AL_PITCH: *value = source->pitch; return true;
    case AL_GAIN: *value = source->gain; return true;
    case AL_MIN_GAIN: *value = source->minGain; return true;
    case AL_MAX_GAIN: *value = source->maxGain; return true;
    case AL_CONE_OUTER_GAIN: *value = source->coneOuterGain; return true;
    default: return false;
    }
}

bool GetIntOnly(const ALsource* source, int32_t property, int32_t* value)
{
    switch (property) {
    case AL_SOURCE_RELATIVE: *value = source->relative; return true;
    case AL_LOOPING: *value = source->looping; return true;
    // Tells only whether a buffer is set, not which one: the result is 1 or 0, never the buffer's
    // id.
    case AL_BUFFER: *value = source->currentBuffer ? 1 : 0; return true;
    case AL_SOURCE_STATE: *value = int32_t(source->state); return true;
    case AL_BUFFERS_QUEUED: *value = source->buffersQueued; return true;
    case AL_BUFFERS_PROCESSED: *value = source->buffersProcessed; return true;
    case AL_PENDING_STATE: *value = int32_t(source->pendingState); return true;
    case AL_SOURCE_TYPE: *value = int32_t(source->sourceType); return true;
    // No master reads as -1.
    case AL_SYNC_MASTER: *value = source->syncMaster ? int32_t(source->syncMaster->id) : -1; return true;
    case AL_BUFFER_NOTIFICATIONS: *value = source->notifyBuffers; return true;
    case AL_DISTANCE_MODEL: *value = int32_t(source->distanceModel); return true;
    default: return false;
    }
}

// The links are stored in the buffer itself, so a buffer can be in only one queue, and only once,
// at a time. A source that had run dry gets a current buffer again from the head of the queue.
void AppendToQueue(ALsource* source, ALbuffer* buffer)
{
    buffer->queuePrev = source->queueTail;
    buffer->queueNext = nullptr;
    if (source->queueTail)
        source->queueTail->queueNext = buffer;
    else
        source->queueHead = buffer;
    source->queueTail = buffer;
    ++source->buffersQueued;
    if (!source->currentBuffer)
        source->currentBuffer = source->queueHead;
}

// A group starts and goes on only while every member has data.
void GroupCheck(ALCcontext* context, ALsource* master)
{
    // If a master and one slave have data but a second slave has none, all three are suspended;
    // the call that brings the missing buffer resumes all three. Repeated calls do no harm,
    // because ResumeSource acts only on pending sources and SuspendSource only on playing or
    // paused ones.
    bool ready = master->currentBuffer != nullptr;
    for (ALsource* slave : master->syncSlaves)
        ready = ready && slave->currentBuffer != nullptr;
    auto apply = ready ? ResumeSource : SuspendSource;
    apply(context, master);
    for (ALsource* slave : master->syncSlaves)
        apply(context, slave);
}

} // namespace

int32_t GetError()
{
    // Reads and clears in one atomic step, so an error set by another thread in between is not
    // lost.
    return g_layer.error.exchange(0, std::memory_order_acq_rel);
}

// The latest error overwrites one that has not been read yet.
void SetError(int32_t error)
{
    g_layer.error.store(error, std::memory_order_release);
}

void SetTickTime(int64_t nanoseconds)
{
    // Relaxed order is enough, as the time stands alone and publishes no other data. Sources
    // started between two calls share the same start time.
    g_layer.tickTime.store(nanoseconds, std::memory_order_relaxed);
}

namespace {

int64_t TickTime()
{
    return g_layer.tickTime.load(std::memory_order_relaxed);
}

} // namespace

ALCcontext::ALCcontext(ALCdevice_struct* contextDevice) : device(contextDevice) {}

ALCcontext::~ALCcontext()
{
    // A source is in either sources or freeSources, since DeleteSources moves it from one to the
    // other, so the two loops delete each source once.
    for (ALsource* source : sources)
        ZZAL_Delete(source);
    for (ALsource* source : freeSources)
        ZZAL_Delete(source);
    ALbuffer* buffer = firstBuffer;
    while (buffer) {
        // The link is read before the buffer that holds it is deleted. Sample memory is freed only
        // where ownsData says that it belongs to the buffer.
        ALbuffer* next = buffer->next;
        if (buffer->ownsData)
            ZZAL_Free(const_cast<uint8_t*>(buffer->data));
        ZZAL_Delete(buffer);
        buffer = next;
    }
}

ALCcontext* CreateContext(ALCdevice_struct* device)
{
    return ZZAL_New<ALCcontext>(device);
}

void DestroyContext(ALCcontext* context)
{
    if (!context)
        return;
    // Clears the current context only if it is the one being destroyed; another current context
    // stays in place.
    ALCcontext* expected = context;
    g_layer.current.compare_exchange_strong(expected, nullptr);
    ZZAL_Delete(context);
}

void MakeContextCurrent(ALCcontext* context)
{
    // The release store pairs with the acquire load in GetCurrentContext, so a thread that sees
    // the pointer also sees the context fully built.
    g_layer.current.store(context, std::memory_order_release);
}

ALCcontext* GetCurrentContext()
{
    return g_layer.current.load(std::memory_order_acquire);
}

void DistanceModel(int32_t model)
{
    ALCcontext* context = GetCurrentContext();
    if (!context)
        return;
    bool known = model == 0 || (uint32_t(model) >= AL_INVERSE_DISTANCE && uint32_t(model) <= AL_EXPONENT_DISTANCE_FADED);
    if (!known) {
        SetError(AL_INVALID_VALUE);
        return;
    }
    ZZALLock lock(context->lock);
    context->distanceModel = model;
}

// The mask is copied into a source when it is played, so sources already playing keep theirs;
// SetSourceListenerMask changes a single one.
void SetNextListenerMask(uint32_t mask)
{
    if (ALCcontext* context = GetCurrentContext()) {
        ZZALLock lock(context->lock);
        context->listenerMask = mask;
    }
}

void Listener3f(int32_t parameter, float x, float y, float z)
{
    const float values[3] = {x, y, z};
    // The check must come before the call: Listenerfv reads six floats for an orientation, and
    // only three are here.
    if (parameter != AL_POSITION && parameter != AL_VELOCITY) {
        SetError(AL_INVALID_ENUM);
        return;
    }
    Listenerfv(parameter, values);
}

void Listenerf(int32_t parameter, float value)
{
    if (parameter != AL_GAIN) {
        SetError(AL_INVALID_ENUM);
        return;
    }
    Listenerfv(parameter, &value);
}

// The caller's array must hold as many floats as the parameter needs: one for the gain, three for
// position and velocity, six for the orientation (at, then up).
void Listenerfv(int32_t parameter, const float* values)
{
    ALCcontext* context = GetCurrentContext();
    if (!context || !values)
        return;
    ZZALLock lock(context->lock);
    ALListener& listener = context->listener;
    switch (parameter) {
    case AL_POSITION:
        std::copy(values, values + 3, listener.position);
        break;
    case AL_VELOCITY:
        std::copy(values, values + 3, listener.velocity);
        break;
    case AL_GAIN:
        // NaN fails this comparison too and ends as an error, leaving the old gain.
        if (values[0] >= 0.0f)
            listener.gain = values[0];
        else
            SetError(AL_INVALID_VALUE);
        break;
    case AL_ORIENTATION:
        std::copy(values, values + 3, listener.at);
        std::copy(values + 3, values + 6, listener.up);
        break;
    default:
        SetError(AL_INVALID_ENUM);
        break;
    }
}

void GenSources(int32_t count, uint32_t* ids)
{
    ALCcontext* context = GetCurrentContext();
    if (!context || count <= 0 || !ids) {
        SetError(AL_INVALID_VALUE);
        return;
    }
    ZZALLock lock(context->lock);
    for (int32_t i = 0; i < count; ++i) {
        ALsource* source;
        // A recycled source keeps the id it was first given; nextSourceId moves on only when a new
        // object is made.
        if (!context->freeSources.empty()) {
            source = context->freeSources.back();
            context->freeSources.pop_back();
        } else {
            source = ZZAL_New<ALsource>();
            source->id = uint32_t(context->nextSourceId++);
            source->finishedBuffers.reserve(8);
        }
        context->sources.push_back(source);
        ids[i] = source->id;
    }
    // As a source is listed at most once, this capacity is enough for all of them to play, and
    // JoinPlaying never has to reallocate the list.
    context->playingSources.reserve(context->sources.size());
    EnsureStoppedRoom(context);
}

void DeleteSources(int32_t count, const uint32_t* ids)
{
    ALCcontext* context = GetCurrentContext();
    if (!context || count <= 0 || !ids)
        return;
    ZZALLock lock(context->lock);
    for (int32_t i = 0; i < count; ++i) {
        auto& sources = context->sources;
        auto at = std::find_if(sources.begin(), sources.end(), [&](ALsource* s) { return s->id == ids[i]; });
        // Unknown ids are skipped, and so is an id that appears twice in the call, since the first
        // pass has already taken it out of the list.
        if (at == sources.end())
            continue;
        ALsource* source = *at;
        sources.erase(at);
        // Must happen before the source is put aside for reuse, or the mixer would go on playing
        // it.
        LeavePlaying(context, source);
        context->freeSources.push_back(source);
    }
}

void SourcePlay(uint32_t id)
{
    SourcePlayv(1, &id);
}

void SourcePlayv(int32_t count, const uint32_t* ids)
{
    ForEachListed(count, ids, [](ALCcontext* context, ALsource* source, int32_t) { PlayLocked(context, source); });
}

void SourcePause(uint32_t id)
{
    SourcePausev(1, &id);
}

void SourcePausev(int32_t count, const uint32_t* ids)
{
    ForEachListed(count, ids, [](ALCcontext* context, ALsource* source, int32_t) { PauseLocked(context, source); });
}

void SourceStop(uint32_t id)
{
    SourceStopv(1, &id);
}

void SourceStopv(int32_t count, const uint32_t* ids)
{
    ForEachListed(count, ids, [](ALCcontext* context, ALsource* source, int32_t) { StopLocked(context, source); });
}

void SourceFadeStop(uint32_t id, uint8_t* stopped)
{
    SourceFadeStopv(1, &id, stopped);
}

void SourceFadeStopv(int32_t count, const uint32_t* ids, uint8_t* stopped)
{
    if (!stopped) {
        SetError(AL_INVALID_VALUE);
        return;
    }
    ForEachListed(count, ids, [stopped](ALCcontext* context, ALsource* source, int32_t i) {
        FadeStopLocked(context, source, &stopped[i]);
    });
}

// Empties the stream queue for new data, as after a seek, without ending the source. It becomes
// pending with its former state as the goal: a playing source goes on playing once BufferNewData
// brings a buffer, a paused one returns to paused.
void SourceFlushStream(uint32_t id)
{
    WithSource(id, AL_INVALID_NAME, [](ALCcontext* context, ALsource* source) {
        if (source->streamQueue)
            source->streamQueue->Flush();
        // Declaring every queued buffer processed makes UnqueueProcessed drain the whole queue,
        // the one being played included.
        source->buffersProcessed = source->buffersQueued;
        UnqueueProcessed(context, source);
        source->playPosition = 0;
        source->playFraction = 0;
        if (source->state != AL_PENDING) {
            LeavePlaying(context, source);
            source->pendingState = source->state;
            source->state = AL_PENDING;
        }
    });
}

void SourceQueueBuffers(uint32_t id, int32_t count, const uint32_t* bufferIds)
{
    if (count <= 0 || !bufferIds)
        return;
    WithSource(id, 0, [count, bufferIds](ALCcontext*, ALsource* source) {
        for (int32_t i = 0; i < count; ++i) {
            if (ALbuffer* buffer = FindBuffer(bufferIds[i]))
                AppendToQueue(source, buffer);
        }
        // Every queued buffer may end once: room for all of them, so that the mixer never grows the list.
        size_t needed = source->finishedBuffers.size() + size_t(source->buffersQueued);
        if (source->finishedBuffers.capacity() < needed)
            source->finishedBuffers.reserve(needed * 2);
    });
}

void Sourcef(uint32_t id, int32_t property, float value)
{
    WithSource(id, 0, [property, value](ALCcontext*, ALsource* source) {
        if (int32_t error = SetFloat(source, property, value))
            SetError(error);
    });
}

void Sourcei(uint32_t id, int32_t property, int32_t value)
{
    WithSource(id, 0, [property, value](ALCcontext* context, ALsource* source) {
        if (int32_t error = SetInt(context, source, property, value))
            SetError(error);
    });
}

void Source3f(uint32_t id, int32_t property, float x, float y, float z)
{
    WithSource(id, 0, [property, x, y, z](ALCcontext*, ALsource* source) {
        float* field = property == AL_POSITION    ? source->position
                       : property == AL_VELOCITY  ? source->velocity
                       : property == AL_DIRECTION ? source->direction
                                                  : nullptr;
        if (!field) {
            SetError(AL_INVALID_ENUM);
            return;
        }
        field[0] = x;
        field[1] = y;
        field[2] = z;
    });
}

void Sourced(uint32_t id, int32_t property, double seconds)
{
    WithSource(id, 0, [property, seconds](ALCcontext*, ALsource* source) {
        if (property != AL_LOOP_START && property != AL_LOOP_END) {
            SetError(AL_INVALID_ENUM);
            return;
        }
        // The loop points are set on the buffer, not the source, so they hold for every source
        // that plays it. Without a current buffer the call does nothing.
        if (ALbuffer* buffer = source->currentBuffer)
            (property == AL_LOOP_START ? SetLoopStartSeconds : SetLoopEndSeconds)(buffer, seconds);
    });
}

void SourcePtr(uint32_t id, int32_t property, void* reference)
{
    // Both pointers are borrowed: ResetSource drops them without deleting anything, so the caller
    // must keep the objects alive until then. The casts are unchecked, so the pointer must really
    // be of the type that the property names.
    WithSource(id, AL_INVALID_NAME, [property, reference](ALCcontext*, ALsource* source) {
        if (property == AL_SOURCE_BUS)
            source->bus = static_cast<AudioBus*>(reference);
        else if (property == AL_SOURCE_STREAM_QUEUE)
            source->streamQueue = static_cast<BufferQueue*>(reference);
        else
            SetError(AL_INVALID_ENUM);
    });
}

void SetSourceListenerMask(uint32_t id, uint32_t mask)
{
    WithSource(id, 0, [mask](ALCcontext*, ALsource* source) { source->listenerMask = mask; });
}

void GetSourcef(uint32_t id, int32_t property, float* value)
{
    WithSource(id, AL_INVALID_NAME, [property, value](ALCcontext*, ALsource* source) {
        double shared;
        if (!value)
            SetError(AL_INVALID_VALUE);
        else if (GetShared(source, property, &shared))
            *value = float(shared);
        else if (!GetFloatOnly(source, property, value))
            SetError(AL_INVALID_ENUM);
    });
}

void GetSourcei(uint32_t id, int32_t property, int32_t* value)
{
    WithSource(id, AL_INVALID_NAME, [property, value](ALCcontext*, ALsource* source) {
        double shared;
        if (!value)
            SetError(AL_INVALID_VALUE);
        else if (GetShared(source, property, &shared))
            *value = int32_t(std::trunc(shared));
        else if (!GetIntOnly(source, property, value))
            SetError(AL_INVALID_ENUM);
    });
}

ALsource* FindSource(ALCcontext* context, uint32_t id)
{
    for (ALsource* source : context->sources) {
        if (source->id == id)
            return source;
    }
    return nullptr;
}

// Moves every filled block of the stream into the source's queue, then decides whether the source
// may run. Without a stream it makes only that decision, which is also how a static source leaves
// the pending state.
void BufferNewData(ALCcontext* context, ALsource* source)
{
    while (BufferQueue* queue = source->streamQueue) {
        StreamBlock* block = queue->TakeFilled();
        if (!block)
            break;
        BufferDataFromBlock(*block);
        ZZAL_CHECK_AL("Buffering data", "BufferNewData");
        {
            // The lock covers the linking of the buffer; BufferDataFromBlock has run before it is
            // taken here.
            ZZALLock lock(context->lock);
            if (ALbuffer* buffer = FindBuffer(uint32_t(block->BufferId())))
                AppendToQueue(source, buffer);
            else
                SetError(AL_INVALID_NAME);
        }
        ZZAL_CHECK_AL("Queueing buffer", "BufferNewData");
    }
    // Members of a group are judged together through the master and never reach the single-source
    // steps below, including the reset at the end of a stream.
    if (source->syncMaster) {
        GroupCheck(context, source->syncMaster);
        return;
    }
    if (!source->syncSlaves.empty()) {
        GroupCheck(context, source);
        return;
    }
    if (source->state != AL_PENDING)
        return;
    // A pending source with data starts or returns to paused. One with nothing queued is reset
    // once the stream has ended or its decoder is gone, as no more data will come; otherwise it
    // goes on waiting.
    if (source->currentBuffer) {
        ResumeSource(context, source);
    } else if (source->streamQueue &&
               (source->streamQueue->Flags() & (BufferQueue::kEndOfStream | BufferQueue::kDecoderReleased)) != 0) {
        ResetSource(context, source);
    }
}

// Takes processed buffers off the head of the queue: with 5 queued and 2 processed, the first 2
// leave and 3 remain. If the current buffer is among them it becomes null and is not moved on to
// the next one, so a caller that wants playback to continue must advance it first.
void UnqueueProcessed(ALCcontext* context, ALsource* source)
{
    while (source->buffersProcessed > 0 && source->queueHead) {
        ALbuffer* buffer = source->queueHead;
        source->queueHead = buffer->queueNext;
        if (source->queueHead)
            source->queueHead->queuePrev = nullptr;
        else
            source->queueTail = nullptr;
        buffer->queueNext = nullptr;
        buffer->queuePrev = nullptr;
        if (buffer == source->currentBuffer)
            source->currentBuffer = nullptr;
        --source->buffersQueued;
        --source->buffersProcessed;
        // Returns the block to its stream, so the source must still hold its streamQueue at this
        // point.
        if (source->streamQueue)
            source->streamQueue->ReturnBlockById(buffer->id);
        if (source->notifyBuffers)
            source->finishedBuffers.push_back(buffer->id);
    }
    // Drops what is left of the count when the queue ran out first, so that it cannot be charged
    // to buffers queued later.
    source->buffersProcessed = 0;
}

float PlaybackSeconds(const ALsource* source)
{
    const ALbuffer* buffer = source->currentBuffer;
    if (!buffer || source->state == AL_INITIAL || source->state == AL_STOPPED || source->state == AL_STOPPING ||
        buffer->frequency <= 0)
        return 0.0f;
    // A stream block can hold pieces from different places of the stream, such as its end and,
    // after a loop, its beginning. With markers at block frame 0 (stream 96000) and 1000 (stream
    // 0), position 1480 gives 0 + 1480 - 1000 = 480 frames, or 0.01 s at 48000 Hz. The last marker
    // that fits wins, so they must be in ascending order of blockFrame.
    if (source->sourceType != AL_STATIC && buffer->markers && !buffer->markers->empty()) {
        const StreamBlockMarker* marker = &buffer->markers->front();
        for (const StreamBlockMarker& candidate : *buffer->markers) {
            if (candidate.blockFrame <= source->playPosition)
                marker = &candidate;
        }
        double frames = double(marker->streamPosition) + double(source->playPosition) - double(marker->blockFrame);
        return float(frames / double(buffer->frequency));
    }
    return float(double(source->playPosition) / double(buffer->frequency));
}

// The common end of a source: it gives up its data, bus and sync links and becomes stopped. It
// erases from playingSources, so a loop over that list must allow for the entry vanishing.
// Settings such as pitch, looping and position stay as they are.
void ResetSource(ALCcontext* context, ALsource* source)
{
    uint8_t cut = 0;
    if (source->sourceType == AL_STREAMING) {
        // The queue is drained while streamQueue is still set, otherwise the blocks would not go
        // back to the stream.
        source->buffersProcessed = source->buffersQueued;
        UnqueueProcessed(context, source);
        if (BufferQueue* queue = source->streamQueue) {
            int32_t ends = queue->Flags() & (BufferQueue::kEndOfStream | BufferQueue::kDecoderReleased);
            // A stream counts as cut when its decoder was released without reaching the end: only
            // kDecoderReleased gives 1, while both flags or kEndOfStream alone give 0.
            cut = ends == BufferQueue::kDecoderReleased ? 1 : 0;
            // The pointer is dropped before the flag is set, so the source no longer refers to the
            // queue once that is marked as released. Nothing may touch the queue after this.
            source->streamQueue = nullptr;
            queue->SetFlags(BufferQueue::kSourceReleased);
        }
    } else {
        source->currentBuffer = nullptr;
    }
    source->state = AL_STOPPED;
    source->pendingState = 0;
    source->playPosition = 0;
    source->playFraction = 0;
    source->sourceType = AL_UNDETERMINED;
    source->bus = nullptr;
    LeaveMaster(source);
    // Slaves lose their pointer to this source before the list is cleared, so no link to it
    // remains; they are not stopped with it.
    for (ALsource* slave : source->syncSlaves)
        slave->syncMaster = nullptr;
    source->syncSlaves.clear();
    LeavePlaying(context, source);
    // The entry holds the id and not the pointer, together with the cut mark.
    context->stoppedSources.push_back({source->id, cut});
}

// Takes a source out of the mix until data comes and keeps its state as the goal for ResumeSource.
// Sources that are initial, stopped, fading or already pending are left alone; for a pending one,
// a second pass would overwrite the goal with AL_PENDING.
void SuspendSource(ALCcontext* context, ALsource* source)
{
    if (source->state == AL_PLAYING)
        LeavePlaying(context, source);
    else if (source->state != AL_PAUSED)
        return;
    source->pendingState = source->state;
    source->state = AL_PENDING;
}

namespace {

// The counterpart of SuspendSource. It does not stamp the source again, so start time, listener
// mask and first-block mark are still those of the play call.
void ResumeSource(ALCcontext* context, ALsource* source)
{
    if (source->state != AL_PENDING)
        return;
    source->state = source->pendingState;
    source->pendingState = 0;
    if (source->state == AL_PLAYING)
        JoinPlaying(context, source);
}

} // namespace

} // namespace ZZOpenAL
