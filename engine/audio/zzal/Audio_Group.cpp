/*
 * Keeps a table of audio groups and moves each one through unloaded, loading, loaded and
 * unloading. Group_Load starts a loader that prepares the group's sounds, and Group_Unload stops
 * its voices, but neither finishes the change. Groups_Step does that on a later pass, once the
 * loader has raised its flag or the last voice has gone quiet. The outcome waits in two queues,
 * ids of loaded groups and data images to give back, until Group_PopLoaded and
 * Group_PopReleasedData take them out.
 */
#include "zzal/Audio_Group.h"

#include "zzal/Audio_Asset.h"

namespace {

struct GroupState {
    ZZALMap<int32_t, AudioGroup*> groups;
    int32_t counter = 0;
    ZZALVector<int32_t> loaded; // oldest first; vectors, since a deque allocates before the host tables exist
    ZZALVector<const uint8_t*> released;
};

GroupState g_groups;

// Indexed by group->state, so the order has to follow the values of the kGroup constants.
constexpr const char* kStateNames[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

void LogState(const AudioGroup* group)
{
    ZZAL_Log(ZZAL_LOG_DETAIL, "Audio group %d -> %s\n", group->id, kStateNames[group->state]);
}

// On the loader thread: every sound asset of the group, in slot order.
void Loader(void* raw)
{
    auto* group = static_cast<AudioGroup*>(raw);
    for (AudioAsset* asset : Audio_SoundTable()) {
        if (asset && asset->groupId == group->id)
            Prepare(asset);
    }
    // Written last, with release order: when Groups_Step reads the 1 with acquire, it also sees
    // everything the loader did to the assets.
    group->loadFinished.store(1, std::memory_order_release);
}

void JoinLoader(AudioGroup* group)
{
    ZZAL_ThreadStopAndJoin(group->loaderThread);
    group->loaderThread = nullptr;
}

bool VoiceOfGroupActive(int32_t id)
{
    for (const AudioNoise* voice : Voices()) {
        // Only an active voice is asked for its sound, and one that has none counts for no group.
        const AudioAsset* sound = voice->active ? AudioNoise_Sound(voice) : nullptr;
        if (sound && sound->groupId == id)
            return true;
    }
    return false;
}

// The group's image goes back to the host, which frees it: its sounds keep nothing that points into it.
void ReleaseData(AudioGroup* group)
{
    for (AudioAsset* asset : group->assets)
        Asset_SetData(asset, nullptr);
    g_groups.released.push_back(group->groupData);
    group->groupData = nullptr;
}

} // namespace

AudioGroup::AudioGroup(int32_t groupId, const char* groupName, const char* groupPath)
    : id(groupId), name(groupName ? groupName : ""), filePath(groupPath ? groupPath : "")
{
}

AudioGroup::~AudioGroup()
{
    // The loader works on this group through a raw pointer, so it has to end before the data and
    // the members go.
    JoinLoader(this);
    if (groupData)
        ReleaseData(this);
}

AudioGroup* Group_Create(const char* name, const char* filePath)
{
    // Ids run in order of creation: three groups made after a reset get 0, 1 and 2. The counter
    // moves only on success.
    int32_t id = g_groups.counter;
    if (g_groups.groups.count(id) != 0)
        return nullptr;
    auto* group = ZZAL_New<AudioGroup>(id, name, filePath);
    g_groups.groups[id] = group;
    ++g_groups.counter;
    return group;
}

AudioGroup* Group_Find(int32_t id)
{
    auto at = g_groups.groups.find(id);
    return at == g_groups.groups.end() ? nullptr : at->second;
}

bool Group_IsLoaded(int32_t id)
{
    // Group 0 counts as loaded whatever its state, even with no entry in the table.
    if (id == 0)
        return true;
    const AudioGroup* group = Group_Find(id);
    return group && group->state == kGroupLoaded;
}

void Group_AddAsset(AudioGroup* group, AudioAsset* asset)
{
    // Once loading has begun, the loader's pass may miss a newcomer, so it is prepared here. In an
    // unloaded group it waits for Group_Load.
    if (group->state == kGroupLoading || group->state == kGroupLoaded)
        Prepare(asset);
    group->assets.push_back(asset);
}

bool Group_Load(int32_t id, const uint8_t* groupData)
{
    AudioGroup* group = Group_Find(id);
    // On false the pointer is not kept, so this image will never turn up in the released queue.
    if (!group || group->assets.empty() || group->state != kGroupUnloaded)
        return false;
    group->state = kGroupLoading;
    LogState(group);
    group->groupData = groupData;
    group->progress.store(0);
    // Cleared before the loader starts, since a 1 left from an earlier load would make Groups_Step
    // report the group as loaded too early.
    group->loadFinished.store(0);
    JoinLoader(group);
    ZZAL_ThreadCreate(&group->loaderThread, Loader, group);
    // Without a thread of the host the group loads here and now.
    if (!group->loaderThread)
        Loader(group);
    // Even when Loader ran right here, the state stays at loading until Groups_Step sees the flag.
    return true;
}

bool Group_Unload(int32_t id)
{
    AudioGroup* group = Group_Find(id);
    if (id == 0 || !group || group->state != kGroupLoaded)
        return false;
    group->state = kGroupUnloading;
    LogState(group);
    Group_StopAll(id);
    return true;
}

void Group_SetState(AudioGroup* group, int32_t state)
{
    // A repeated state ends here, so one load queues its id once.
    if (group->state == state)
        return;
    group->state = state;
    LogState(group);
    if (state == kGroupLoaded) {
        JoinLoader(group);
        g_groups.loaded.push_back(group->id);
    }
}

void Group_SetGain(AudioGroup* group, float gain, int32_t milliseconds)
{
    // A gain of -0.5 or NaN fails the comparison and becomes 0, while 1.5 passes unchanged.
    group->gain.SetTarget(gain > 0.0f ? gain : 0.0f, milliseconds > 0 ? milliseconds : 0);
}

void Groups_Step()
{
    int64_t now = ZZAL_ClockNanos();
    for (auto& [id, group] : g_groups.groups) {
        // Comes before the check for group 0, whose gain fades like the others though its state is
        // left alone.
        group->gain.Advance(now);
        if (id == 0)
            continue;
        // The image is let go only when no active voice plays a sound of the group.
        if (group->state == kGroupUnloading && !VoiceOfGroupActive(id)) {
            ReleaseData(group);
            Group_SetState(group, kGroupUnloaded);
        } else if (group->state == kGroupLoading && group->loadFinished.load(std::memory_order_acquire)) {
            Group_SetState(group, kGroupLoaded);
        }
    }
}

void Group_StopAll(int32_t id)
{
    for (AudioNoise* voice : Voices()) {
        const AudioAsset* sound = voice->active ? AudioNoise_Sound(voice) : nullptr;
        if (sound && sound->groupId == id)
            Audio_StopSoundNoise(voice, false);
    }
}

// The counter starts again with the groups of the next game, whose data file numbers its groups from 0, and the
// groups of this game are no longer reported as loaded; the data they let go of still waits for the host.
void Groups_DestroyAll()
{
    // Each destructor may still queue its group's image, which is why the released queue is not
    // cleared below.
    for (auto& [id, group] : g_groups.groups)
        ZZAL_Delete(group);
    g_groups.groups.clear();
    g_groups.counter = 0;
    g_groups.loaded.clear();
}

const ZZALMap<int32_t, AudioGroup*>& Groups()
{
    return g_groups.groups;
}

// Gives one id per call, oldest first: with 3 and 5 queued it yields 3, then 5, then false with
// *id untouched.
bool Group_PopLoaded(int32_t* id)
{
    if (g_groups.loaded.empty())
        return false;
    *id = g_groups.loaded.front();
    g_groups.loaded.erase(g_groups.loaded.begin());
    return true;
}

bool Group_PopReleasedData(const uint8_t** data)
{
    if (g_groups.released.empty())
        return false;
    *data = g_groups.released.front();
    g_groups.released.erase(g_groups.released.begin());
    return true;
}
