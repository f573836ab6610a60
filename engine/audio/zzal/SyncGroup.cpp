/*
 * Plays several sounds as one group whose sources start, pause and stop through single calls on
 * the list of source ids. Play takes a voice for each track and only then starts the sources; Stop
 * fades them, and Update returns the group to stopped once no track's voice is still playing its
 * sound. Tracks, source ids and stop results share one order, so an index means the same track in
 * each. Groups live in the core's array and are known to callers by their index there.
 */
#include "zzal/SyncGroup.h"

#include "zzal/ALsource.h"
#include "zzal/AudioCore.h"
#include "zzal/Audio_Asset.h"
#include "zzal/DecodingTask.h"
#include "zzal/SourceMessageQueue.h"

using namespace ZZOpenAL;

namespace {

constexpr const char* kZZALModule = "SyncGroup";

void CancelNotification(const AudioNoise* voice)
{
    if (SourceMessageQueue* messages = SourceMessages())
        messages->Cancel(voice->sourceIndex);
}

} // namespace

SyncGroup::SyncGroup(bool looping) : m_looping(looping ? 1 : 0) {}

void SyncGroup::AddSound(uint32_t soundId)
{
    if (m_state != kStopped) {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: Cannot add assets to a sync group that isn't stopped\n");
        return;
    }
    m_tracks.push_back({soundId, nullptr, -1});
    // One result slot per track, as Stop has a result written for each source.
    m_stoppedNow.push_back(0);
}

// Sets a track up without starting its source. On false the caller must release the voices that
// earlier tracks have already taken.
bool SyncGroup::StartTrack(Track& track)
{
    AudioPlayRequest request = AudioPlayRequest_ForSyncTrack(track.soundId, m_looping != 0);
    if (!AudioPlayRequest_Validate(request)) {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: Failed to play sync group - playback configuration was invalid\n");
        return false;
    }
    AudioNoise* voice = Audio_GetSoundSourceToPlay(track.soundId, request.priority);
    if (!voice) {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: Failed to play sync group - could not acquire voice for channel\n");
        return false;
    }
    Audio_ReleaseQueueVoice(voice, track.soundId);
    uint32_t source = Voices_SourceId(voice->sourceIndex);
    m_sourceIds.push_back(source);
    // The id was pushed just before, so the first track names itself as master: sources 7, 9 and
    // 12 all get 7.
    Sourcei(source, AL_SYNC_MASTER, int32_t(m_sourceIds.front()));
    AudioNoise_Init(voice, request);
    voice->active = 1;
    track.voice = voice;
    // The handle is kept beside the voice so that Update can tell when the voice has gone on to
    // another sound.
    track.handle = int32_t(voice->handle);
    if (voice->decoded) {
        if (DecodingTaskManager* decoder = AudioCore_Decoder())
            decoder->AddTask(DecodingTask::Create(request.sound, voice));
    } else {
        SetBufferName(uint32_t(request.sound->alBuffer), request.sound->name.c_str());
        ZZAL_CHECK_AL("Setting source buffer name", "Play");
    }
    if (SourceMessageQueue* messages = SourceMessages())
        messages->Post(voice->sourceIndex, voice->handle, track.soundId);
    return true;
}

// The voices of a play that failed part-way: their notifications are reported as stopped, their sources are
// played and at once stopped (which lets go of a decoding task's queue), and the voices are free again.
void SyncGroup::ReleaseTakenVoices()
{
    SourcePlayv(int32_t(m_sourceIds.size()), m_sourceIds.data());
    for (Track& track : m_tracks) {
        if (track.voice)
            Audio_StopSoundNoise(track.voice, true);
    }
    Reset();
}

void SyncGroup::Play()
{
    // A group still fading out may be played again; the force stop cuts the fade and leaves the
    // tracks empty for the new voices.
    if (m_state == kStopping) {
        ForceStop();
    } else if (m_state != kStopped) {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: Cannot play a sync group that isn't stopped\n");
        return;
    }
    if (m_tracks.empty()) {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: Cannot play a sync group that contains no tracks\n");
        return;
    }
    for (Track& track : m_tracks) {
        if (!StartTrack(track)) {
            // When the third track fails, the first two already hold voices and posted
            // notifications, which have to be given back.
            ReleaseTakenVoices();
            return;
        }
    }
    SourcePlayv(int32_t(m_sourceIds.size()), m_sourceIds.data());
    ZZAL_CHECK_AL("Playing sources", "Play");
    m_state = kPlaying;
}

void SyncGroup::Pause()
{
    if (m_state != kPlaying) {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: Cannot pause a sync group that isn't playing\n");
        return;
    }
    SourcePausev(int32_t(m_sourceIds.size()), m_sourceIds.data());
    ZZAL_CHECK_AL("Pausing sources", "Pause");
    m_state = kPaused;
}

void SyncGroup::Resume()
{
    if (m_state != kPaused) {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: Cannot resume a sync group that isn't paused\n");
        return;
    }
    SourcePlayv(int32_t(m_sourceIds.size()), m_sourceIds.data());
    ZZAL_CHECK_AL("Playing sources", "Resume");
    m_state = kPlaying;
}

void SyncGroup::Stop()
{
    if (m_state != kPlaying && m_state != kPaused) {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: Cannot stop a sync group that isn't playing\n");
        return;
    }
    // Cancelled before the sources stop, so that the notifications are reported as stopped; the
    // mixer would otherwise release them as ended.
    for (const Track& track : m_tracks) {
        if (track.voice)
            CancelNotification(track.voice);
    }
    SourceFadeStopv(int32_t(m_sourceIds.size()), m_sourceIds.data(), m_stoppedNow.data());
    ZZAL_CHECK_AL("Fading sources", "Stop");
    bool all = true;
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        // Sources that stopped at once have their voices finished here, the others are still
        // fading. Results 1 and 0 finish the first voice and leave the group stopping until Update
        // finds the second one done.
        if (m_stoppedNow[i] == 1 && m_tracks[i].voice)
            Audio_FinishVoice(m_tracks[i].voice);
        all = all && m_stoppedNow[i] == 1;
    }
    if (all)
        Reset();
    else
        m_state = kStopping;
}

void SyncGroup::ForceStop()
{
    if (m_state == kStopped) {
        ZZAL_Log(ZZAL_LOG_ERROR, "Error: Cannot force stop a sync group that is already stopped\n");
        return;
    }
    // In the stopping state Stop has already cancelled the notifications.
    if (m_state == kPlaying || m_state == kPaused) {
        for (const Track& track : m_tracks) {
            if (track.voice)
                CancelNotification(track.voice);
        }
    }
    SourceStopv(int32_t(m_sourceIds.size()), m_sourceIds.data());
    ZZAL_CHECK_AL("Stopping sources", "ForceStop");
    ReleaseVoices();
    Reset();
}

void SyncGroup::ReleaseVoices()
{
    for (Track& track : m_tracks) {
        if (track.voice)
            Audio_FinishVoice(track.voice);
    }
}

// Forgets the voices without finishing them, so callers that still hold playing voices must
// release those first. The tracks themselves stay, and the group can be played again.
void SyncGroup::Reset()
{
    for (Track& track : m_tracks) {
        track.voice = nullptr;
        track.handle = -1;
    }
    std::fill(m_stoppedNow.begin(), m_stoppedNow.end(), 0);
    m_sourceIds.clear();
    m_state = kStopped;
}

void SyncGroup::Update()
{
    if (m_state == kStopped)
        return;
    for (const Track& track : m_tracks) {
        // An active voice alone proves nothing, as it may have been taken for another sound: if
        // the track remembers handle 41 and the voice now has 57, the track is over.
        if (track.voice && track.voice->active && int32_t(track.voice->handle) == track.handle)
            return;
    }
    Reset();
}

// The first source speaks for the whole group. A group that is stopped or fading out reports 0.
float SyncGroup::GetPlaybackPosition()
{
    if ((m_state != kPlaying && m_state != kPaused) || m_sourceIds.empty())
        return 0.0f;
    float seconds = 0.0f;
    GetSourcef(m_sourceIds.front(), AL_SEC_OFFSET, &seconds);
    ZZAL_CHECK_AL("Getting source offset", "GetPlaybackPosition");
    return seconds;
}

int32_t SyncGroup_Create(bool looping)
{
    AudioCore* core = Core();
    if (!core)
        return -1;
    auto& groups = core->syncGroups;
    auto* group = ZZAL_New<SyncGroup>(looping);
    // Freed places are used again before the array grows: with the second of three places empty,
    // the new group gets index 1.
    for (size_t i = 0; i < groups.size(); ++i) {
        if (!groups[i]) {
            groups[i] = group;
            return int32_t(i);
        }
    }
    groups.push_back(group);
    return int32_t(groups.size() - 1);
}

// Null stands for an index out of range as well as for a group already freed.
SyncGroup* SyncGroup_Get(int32_t index)
{
    AudioCore* core = Core();
    if (!core || index < 0 || size_t(index) >= core->syncGroups.size())
        return nullptr;
    return core->syncGroups[size_t(index)];
}

bool SyncGroup_Free(int32_t index)
{
    SyncGroup* group = SyncGroup_Get(index);
    if (!group)
        return false;
    // Tested first because ForceStop logs an error for a stopped group.
    if (group->GetState() != SyncGroup::kStopped)
        group->ForceStop();
    ZZAL_Delete(group);
    // The place is emptied, not erased, so that the indices of the other groups stay valid.
    Core()->syncGroups[size_t(index)] = nullptr;
    return true;
}

void SyncGroups_UpdateAll()
{
    if (AudioCore* core = Core()) {
        for (SyncGroup* group : core->syncGroups) {
            if (group)
                group->Update();
        }
    }
}

void SyncGroups_DestroyAll()
{
    AudioCore* core = Core();
    if (!core)
        return;
    // Freeing does not change the array's size, so the loop can run by index; empty places are
    // passed over.
    for (size_t i = 0; i < core->syncGroups.size(); ++i)
        SyncGroup_Free(int32_t(i));
    core->syncGroups.clear();
}
