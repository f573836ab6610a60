// Fuzzes the readers of sound files in a running game (headless, on the memory audio device), through the built-ins a
// game calls and on to the mixer that plays what they accept: the first byte of an input picks the reader, the rest
// are the file's bytes.
// - A WAV or an Ogg Vorbis file streamed from the save area: audio_create_stream (the header read for its length),
//   audio_sound_length, then played and mixed for a few frames, stopped and destroyed.
// - The sounds of an audio group file, whose three blocks are all the input: a WAV image (kind 101), Ogg Vorbis
//   decoded while it plays (102) and decoded whole (103): audio_group_load, each sound played and mixed,
//   audio_group_unload.
// No input may crash a reader or the mixer, hang them or make them allocate what the input cannot hold (the run's
// memory and time limits per input turn either into a crash).
#include "FuzzGame.h"

#include "audio/Audio_Interface.h"
#include "data/Async_Requests.h"
#include "datafile/Chunk_Audio.h"
#include "platform/os/Clock.h"
#include "zzal/ZZAL.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Blocks of the memory device mixed for each sound: a tenth of a second, in the game's frames.
constexpr int32_t kMixedFrames = 6;
constexpr int32_t kFrameSamples = 800;
// Frames a group's load or unload may take: past them the input hangs the group (a crash, not a wait).
constexpr int32_t kGroupFrames = 5000;

EngineHarness* g_engine = nullptr;

// Sounds 0 "snd_wav" (101), 1 "snd_ogg" (102), 2 "snd_whole" (103), all in group 1 ("music.dat").
void SoundChunks(datafile::Writer& w)
{
    datafile::WriteSOND(w, {datafile::SoundEntry{"snd_wav", 101, "", 1.0f, 1, 0, -1.0f},
                            datafile::SoundEntry{"snd_ogg", 102, "", 1.0f, 1, 1, -1.0f},
                            datafile::SoundEntry{"snd_whole", 103, "", 1.0f, 1, 2, -1.0f}});
    datafile::WriteAGRP(w, {datafile::AudioGroupEntry{"audiogroup_default", ""},
                            datafile::AudioGroupEntry{"audiogroup_music", "music.dat"}});
    datafile::WriteAUDO(w, {});
}

// One frame of the game's audio: the tick, the decoding step, the events delivered, a frame's samples mixed (and let
// go: the device keeps what it rendered until it is cleared).
void Frame()
{
    Audio_Tick();
    Audio_SubTick();
    Async_ProcessRequests();
    ZZAL_MemoryDeviceRender(kFrameSamples);
    ZZAL_MemoryDeviceClear();
}

// The sound played and mixed, then stopped.
void Play(RValue* sound)
{
    FuzzValue priority(0.0), loop(0.0), voice;
    Fuzz_Call("audio_play_sound", {sound, &*priority, &*loop}, &voice);
    for (int32_t frame = 0; frame < kMixedFrames; ++frame)
        Frame();
    Fuzz_Call("audio_stop_sound", {&*voice});
    Frame();
}

void Stream(const char* name, const uint8_t* data, size_t size)
{
    Fuzz_SaveFile(name, data, size);
    FuzzValue file((std::string(name))), stream;
    Fuzz_Call("audio_create_stream", {&*file}, &stream);
    Fuzz_Call("audio_sound_length", {&*stream});
    Play(&*stream);
    Fuzz_Call("audio_destroy_stream", {&*stream});
}

void WavStream(const uint8_t* data, size_t size)
{
    Stream("fuzz.wav", data, size);
}

void OggStream(const uint8_t* data, size_t size)
{
    Stream("fuzz.ogg", data, size);
}

bool GroupLoaded()
{
    FuzzValue group(1.0), loaded;
    Fuzz_Call("audio_group_is_loaded", {&*group}, &loaded);
    return loaded->val != 0.0;
}

// Frames until the group's state is the one wanted; false when it is not reached.
bool WaitForGroup(bool loaded)
{
    for (int32_t frame = 0; frame < kGroupFrames; ++frame) {
        if (GroupLoaded() == loaded)
            return true;
        OS_SleepMicros(200);
        Frame();
    }
    return false;
}

void GroupSounds(const uint8_t* data, size_t size)
{
    const Bytes block(data, data + size);
    const Bytes file = datafile::AudioGroupFile({block, block, block});
    std::ofstream(g_engine->File("music.dat"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    FuzzValue group(1.0), started;
    Fuzz_Call("audio_group_load", {&*group}, &started);
    if (started->val == 0.0)
        return;
    if (!WaitForGroup(true))
        std::abort();
    for (double sound : {0.0, 1.0, 2.0}) {
        FuzzValue id(sound);
        Fuzz_Call("audio_sound_length", {&*id});
        Play(&*id);
    }
    Fuzz_Call("audio_group_unload", {&*group});
    if (!WaitForGroup(false))
        std::abort();
}

// In the order of fuzz_seeds' selector bytes for this target.
constexpr FuzzReader kReaders[] = {WavStream, OggStream, GroupSounds};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_engine = Fuzz_StartGame(Fuzz_GameFile("FuzzAudio", SoundChunks));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return Fuzz_RunPicked(kReaders, data, size);
}
