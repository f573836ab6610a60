// AudioCore, the library's central object: the voice count, the pool of stream buffer queues, the decoding
// workers, the sync groups and the debug signal. ZZAL_Init makes it and ZZAL_Quit destroys it; it lives in
// one global. Operations that ask it for a part while it does not exist get an empty answer.
#pragma once

#include "zzal/Audio_Host.h"
#include "zzal/BufferQueue.h"

#include <atomic>
#include <cstdint>

class DecodingTaskManager;
class SyncGroup;

constexpr uint64_t kDefaultVoiceCount = 128;
// The most voices the library keeps. Each voice holds a source and half a stream buffer queue (32 KiB), and
// every voice that plays costs the mixer a share of the device thread: 1024 voices stay near 16 MiB, are made
// anew in milliseconds and mix in real time on one core, where games ask for 32 to 512.
constexpr int32_t kMaxVoiceCount = 1024;

struct AudioCore {
    explicit AudioCore(int32_t decodingMode);
    ~AudioCore();

    uint64_t voiceCount = kDefaultVoiceCount;
    BufferQueuePool* pool;
    DecodingTaskManager* decoder;
    ZZALVector<SyncGroup*> syncGroups; // a group's index is its id; a destroyed group leaves an empty slot
    SignalDoubleBuffer debugSignal;
    // The debug signal may be acquired and released only while it is on; the mixer publishes into it then.
    std::atomic<uint8_t> debugMode{0};
};

AudioCore* Core();
DecodingTaskManager* AudioCore_Decoder();
BufferQueuePool* AudioCore_Pool();
// 128 without AudioCore.
uint64_t AudioCore_VoiceCount();
// The debug signal while debug mode is on; null otherwise. Read by the mixer.
SignalDoubleBuffer* AudioCore_DebugSignal();
