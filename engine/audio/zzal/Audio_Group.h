// Audio groups: sound assets gathered by the file that holds their samples. Group 0 holds the sounds of the
// data file itself and is loaded from start-up on; every other group is loaded (its assets' sample buffers
// made on a loader thread from the group data the host hands over) and unloaded on request, and its gain
// ramp is a factor of every voice of its sounds.
//
// States: 0 "Unloaded", 1 "Loading...", 2 "Loaded", 3 "Unloading...", logged as "Audio group %d -> %s\n".
// The group table and its two hand-over lists (groups that became loaded; group data an unload let go of)
// live on the main thread; the loader thread only prepares assets and raises its finished flag.
#pragma once

#include "zzal/Audio_Host.h"
#include "zzal/GainRamp.h"

#include <atomic>
#include <cstdint>

struct AudioAsset;

enum AudioGroupState : int32_t {
    kGroupUnloaded = 0,
    kGroupLoading = 1,
    kGroupLoaded = 2,
    kGroupUnloading = 3,
};

struct AudioGroup {
    AudioGroup(int32_t groupId, const char* groupName, const char* groupPath);
    ~AudioGroup();

    int32_t state = kGroupUnloaded;
    int32_t id;
    std::atomic<int32_t> progress{0};
    const uint8_t* groupData = nullptr;
    std::atomic<uint8_t> loadFinished{0};
    ZZALString name;
    ZZALString filePath;
    void* loaderThread = nullptr;
    ZZALVector<AudioAsset*> assets;
    GainRamp gain{1.0f};
};

// A new group with the next id from the group counter (0 for the first group of the run); null, and nothing
// changes, when that id is already in the table.
AudioGroup* Group_Create(const char* name, const char* filePath);
AudioGroup* Group_Find(int32_t id);
// Group 0 counts as loaded whether or not it exists.
bool Group_IsLoaded(int32_t id);
// A group that is loading or loaded prepares the asset at once.
void Group_AddAsset(AudioGroup* group, AudioAsset* asset);
// Refused (false) for no such group, a group without assets or one that is not unloaded.
bool Group_Load(int32_t id, const uint8_t* groupData);
// Refused (false) for group 0, no such group or a group that is not loaded.
bool Group_Unload(int32_t id);
void Group_SetState(AudioGroup* group, int32_t state);
void Group_SetGain(AudioGroup* group, float gain, int32_t milliseconds);
// The tick's step for every group.
void Groups_Step();
// Every voice of the group's sounds stopped with its fade.
void Group_StopAll(int32_t id);
void Groups_DestroyAll();
const ZZALMap<int32_t, AudioGroup*>& Groups();
// Oldest first; false when there is none.
bool Group_PopLoaded(int32_t* id);
bool Group_PopReleasedData(const uint8_t** data);
