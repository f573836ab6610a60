/*
 * Exercises the public operations on sounds, buffer sounds, queues, streams and voices against a
 * started library. An id's range tells what it names, and voice handles follow above the asset
 * ids, so many calls accept either an asset or a voice. Tests add sounds, call Start, play, and
 * then read the result from the voice table, the source, the log or the rendered samples. Changes
 * that need the mixer show up only after Render, and ended voices are given up in ZZAL_Tick.
 * Refusals are checked by result code and by the last error text.
 */
#include "AudioTestSupport.h"
#include "zzal/AudioCore.h"
#include "zzal/Audio_Emitter.h"

#include <cfloat>
#include <cmath>
#include <functional>

using namespace audiotest;
using namespace ZZOpenAL;

namespace {

class OperationsTest : public AudioLibraryTest {
protected:
    // Walks the context's linked list of buffers. The library holds buffers of its own, so a test
    // compares two counts instead of expecting zero.
    size_t BufferCount()
    {
        size_t count = 0;
        for (ALbuffer* buffer = GetCurrentContext()->firstBuffer; buffer; buffer = buffer->next)
            ++count;
        return count;
    }

    // A tenth of a second of a quiet tone at 48 kHz.
    std::vector<uint8_t> ShortWav() { return WavBytes(Sine(300.0, 48000, 4800), 1, 48000); }

    // Starts looping voices, which keep their slots until they are stopped or taken. Returns the
    // last handle, or -1 for a count of 0, and goes on after a play that failed.
    int32_t PlayMany(int32_t sound, int32_t count, double priority)
    {
        int32_t last = -1;
        for (int32_t i = 0; i < count; ++i) {
            last = Play(sound, true, priority);
            EXPECT_NE(last, -1) << i;
        }
        return last;
    }
};

TEST_F(OperationsTest, OneIdNamesASoundABufferSoundAQueueOrAStream)
{
    int32_t sound = AddSound("a", 101, ShortWav(), 0.1f);
    Start();
    uint8_t bytes[4] = {};
    int32_t bufferSound = -1, queue = -1, stream = -1;
    ASSERT_EQ(ZZAL_BufferSoundCreate(bytes, 7, 4, 8000, 0, 4, 0, &bufferSound), ZZAL_OK);
    ASSERT_EQ(ZZAL_QueueCreate(4, 8000, 0, 0, &queue), ZZAL_OK);
    // A stream gets its id even when the file cannot be opened; the failure only goes to the log.
    ASSERT_EQ(ZZAL_StreamCreate("/nonexistent.ogg", 1, &stream), ZZAL_OK);
    EXPECT_EQ(bufferSound, 100000);
    EXPECT_EQ(queue, 200000);
    EXPECT_EQ(stream, 300000);
    EXPECT_EQ(Audio_FindAsset(sound), Audio_SoundTable()[0]);
    EXPECT_EQ(Audio_FindAsset(100000), Audio_BufferSoundTable()[0]);
    EXPECT_EQ(Audio_FindAsset(200000), Audio_QueueTable()[0]);
    EXPECT_EQ(Audio_FindAsset(300000), Audio_StreamTable()[0]);
    // Covers a negative id, the unused ids next to the ones in use, the ends of the ranges and the
    // first voice numbers. None of them may find an asset.
    for (int32_t none : {-1, 1, 99999, 100001, 299999, 399999, 400000, 400001})
        EXPECT_EQ(Audio_FindAsset(none), nullptr) << none;
    EXPECT_EQ(Log::Count(ZZAL_LOG_ERROR, "Error: Failed to open file stream\n"), 1);
}

TEST_F(OperationsTest, ANewPlayStealsOnlyAStrictlyLowerPriorityAndAPlainSoundNeverADecodedVoice)
{
    int32_t plain = AddSound("plain", 101, ShortWav(), 0.1f);
    int32_t compressed = AddSound("compressed", 102, OggBytes(Sine(300.0, 48000, 4800), 1, 48000), 0.1f);
    Start();
    // This voice and the 127 after it fill all 128 slots at priority 5.0.
    int32_t first = Play(plain, true, 5.0);
    PlayMany(plain, 127, 5.0);
    // An equal priority does not steal, so the play is refused.
    EXPECT_EQ(Play(plain, true, 5.0), -1);
    // The first 128 plays took the handles first to first + 127 and the refused one took none, so
    // this one gets first + 128. It lands in slot 0, where the oldest voice was.
    EXPECT_EQ(Play(plain, true, 6.0), first + 128);
    EXPECT_EQ(Audio_FindVoice(uint32_t(first)), nullptr);
    EXPECT_EQ(Voices()[0]->handle, uint32_t(first + 128));

    // Without this stop the compressed plays at priority 1.0 could not displace voices at 5.0 and
    // 6.0.
    ZZAL_AudioStopAll(1);
    PlayMany(compressed, 128, 1.0);
    // Priority 100.0 against 1.0 would win, but a plain sound may not take a decoded voice. The
    // compressed sound below may.
    EXPECT_EQ(Play(plain, true, 100.0), -1);
    EXPECT_NE(Play(compressed, true, 100.0), -1);
}

TEST_F(OperationsTest, AFadingVoiceIsTheFirstToBeTaken)
{
    int32_t sound = AddSound("a", 101, ShortWav(), 0.1f);
    Start();
    int32_t first = Play(sound, true, 5.0);
    PlayMany(sound, 127, 5.0);
    // The voice has to have been heard for its stop to need a fade.
    Render(100);
    ASSERT_EQ(ZZAL_AudioStop(first), ZZAL_OK);
    EXPECT_EQ(Voices()[0]->stopping, 1);
    // The lowest finite float lets any ordinary priority win the slot, even the -1000.0 played
    // below.
    EXPECT_EQ(Voices()[0]->priority, -FLT_MAX);
    EXPECT_NE(Play(sound, true, -1000.0), -1);
    // The slot belongs to the new voice now, and the old one's fade no longer marks it.
    EXPECT_EQ(Voices()[0]->stopping, 0);
}

TEST_F(OperationsTest, PlaysThatCannotBeMadeAreRefusedWithTheirReason)
{
    // As the first sound added it gets id 0, which the emitter play further down uses.
    AddSound("a", 101, ShortWav(), 0.1f);
    // A header that gives no rate would play its first frame, silent, for ever.
    int32_t noRate = AddSound("no rate", 101, WavBytes(Sine(300.0, 48000, 4800), 1, 0), 0.1f);
    // This entry names group -1, which is never loaded, so a play of it is refused for its group.
    ZZAL_SoundDescription placeholder{"unused", nullptr, 104, 1.0f, -1, 0, -1.0f};
    int32_t unused = -1;
    ASSERT_EQ(ZZAL_AudioCreate(&placeholder, &unused), ZZAL_OK);
    Start();
    // Start prepares the default group's sounds, so the missing rate is reported here and not at
    // the play.
    EXPECT_EQ(Log::Count(ZZAL_LOG_ERROR, "Error: Failed to create AL buffer from file image\n"), 1);
    EXPECT_EQ(Play(noRate), -1);
    EXPECT_EQ(Play(unused), -1);
    EXPECT_EQ(Log::Count(ZZAL_LOG_ERROR, "Error: Audio group for unused (-1) is not loaded\n"), 1);
    AudioPlayParams params;
    params.sound = 0;
    params.kind = 2;
    params.emitter = 3;
    // Starts at 0 to show that the call writes -1. A play that cannot be made still returns
    // ZZAL_OK; the handle and the log tell of the refusal.
    int32_t handle = 0;
    ASSERT_EQ(ZZAL_AudioPlay(&params, &handle), ZZAL_OK);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(Log::Count(ZZAL_LOG_ERROR, "Error: No emitter found for index 3\n"), 1);
    EXPECT_EQ(Play(12345), -1);
    // Missing parameters are a caller's error and do change the result code.
    EXPECT_EQ(ZZAL_AudioPlay(nullptr, &handle), ZZAL_NULL_PARAMETER);
}

TEST_F(OperationsTest, TheNameIndexKeepsTheFirstSoundOfAName)
{
    AddSound("twice", 101, ShortWav(), 0.1f);
    AddSound("twice", 101, ShortWav(), 0.1f);
    Start();
    int32_t id = -1;
    ASSERT_EQ(ZZAL_AudioFind("twice", &id), ZZAL_OK);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(ZZAL_AudioFind("never", &id), ZZAL_OUT_OF_RANGE);
    EXPECT_STREQ(ZZAL_GetErrorMessage(), "Name did not map to an existing audio asset\n");
    const char* name = nullptr;
    ASSERT_EQ(ZZAL_AudioGetName(1, &name), ZZAL_OK);
    EXPECT_STREQ(name, "twice");
    // No buffer sound has this id. The call still succeeds, and it overwrites the earlier name
    // with null.
    ASSERT_EQ(ZZAL_AudioGetName(100000, &name), ZZAL_OK);
    EXPECT_EQ(name, nullptr);
}

// A voice is named by its sound; a handle that names no voice is refused as one.
TEST_F(OperationsTest, AVoiceIsNamedByItsSound)
{
    const int32_t sound = AddSound("theme", 101, ShortWav(), 0.1f);
    Start();
    // Looping keeps the voice alive while its name is asked for.
    const int32_t voice = Play(sound, true);
    const char* name = nullptr;
    ASSERT_EQ(ZZAL_AudioGetName(voice, &name), ZZAL_OK);
    EXPECT_STREQ(name, "theme");
    // The next handle has not been given out yet, so it names no voice.
    EXPECT_EQ(ZZAL_AudioGetName(voice + 1, &name), ZZAL_NO_SUCH_VOICE);
    EXPECT_STREQ(ZZAL_GetErrorMessage(), "Index did not map to an existing sound instance\n");
}

TEST_F(OperationsTest, AnAssetsLoopPointsAreClippedWithWarnings)
{
    // The length given here, 2.0, is what loop points are clipped to, not the 0.1 s of samples in
    // the file.
    int32_t sound = AddSound("a", 101, ShortWav(), 2.0f);
    int32_t unknown = AddSound("b", 101, ShortWav(), -1.0f);
    Start();
    // The rows build on each other. The end goes to 0 and then to 2, the start stays at 0 and then
    // goes to 2 because the end is 2, and the last row sets an end equal to that start, which is
    // allowed and gives no warning.
    const struct {
        ZZAL_Result (*set)(int32_t, double);
        double seconds;
        const char* warning;
        double AudioAsset::*point;
        double stored;
    } rows[] = {
        {ZZAL_LoopSetEnd, -1.0,
         "Warning: Loop end (-1.000000) was clipped to 0.000000 as it cannot be less than the loop start (0.000000)\n",
         &AudioAsset::loopEnd, 0.0},
        {ZZAL_LoopSetEnd, 5.0, "Warning: Loop end (5.000000) was clipped to 2.000000 as it cannot be greater than the duration\n",
         &AudioAsset::loopEnd, 2.0},
        {ZZAL_LoopSetStart, -1.0, "Warning: Loop start was clipped to 0.000000 as it cannot be negative (-1.000000)\n",
         &AudioAsset::loopStart, 0.0},
        {ZZAL_LoopSetStart, 3.0,
         "Warning: Loop start (3.000000) was clipped to 2.000000 as it cannot be greater than the loop end (2.000000)\n",
         &AudioAsset::loopStart, 2.0},
        {ZZAL_LoopSetEnd, 2.0, nullptr, &AudioAsset::loopEnd, 2.0},
    };
    for (const auto& row : rows) {
        // Each row must count only its own warnings.
        Log::Clear();
        ASSERT_EQ(row.set(sound, row.seconds), ZZAL_OK);
        EXPECT_EQ(Audio_FindAsset(sound)->*row.point, row.stored) << row.seconds;
        if (row.warning)
            EXPECT_EQ(Log::Count(ZZAL_LOG_WARNING, row.warning), 1) << row.warning;
        else
            EXPECT_EQ(Log::Count(ZZAL_LOG_WARNING, ""), 0);
    }
    // This sound was made with a length of -1, so there is nothing to clip a loop point to.
    EXPECT_EQ(ZZAL_LoopSetEnd(unknown, 1.0), ZZAL_FAILED);
    EXPECT_STREQ(ZZAL_GetErrorMessage(), "Audio asset did not have a valid duration\n");
    EXPECT_EQ(ZZAL_LoopSetStart(777, 1.0), ZZAL_NO_SUCH_OBJECT);
    int32_t queue = -1;
    ZZAL_QueueCreate(4, 8000, 0, 0, &queue);
    EXPECT_EQ(ZZAL_LoopSetEnd(queue, 1.0), ZZAL_NO_SUCH_OBJECT);
    EXPECT_STREQ(ZZAL_GetErrorMessage(), "Audio queues do not support looping operations\n");

    AudioAsset* asset = Audio_FindAsset(sound);
    // Freeing marks the asset with -1, and a second call leaves it so.
    FreeALBuffer(asset);
    EXPECT_EQ(asset->alBuffer, -1);
    FreeALBuffer(asset);
    EXPECT_EQ(asset->alBuffer, -1);
}

TEST_F(OperationsTest, VoiceOperationsAnswerForHandlesThatNameNothing)
{
    int32_t sound = AddSound("a", 101, ShortWav(), 0.1f);
    int32_t unknown = AddSound("b", 101, ShortWav(), -1.0f);
    Start();
    int32_t handle = Play(sound, true);
    // This value and the two below it are ones that no call should produce, so it shows whether an
    // output was written.
    uint8_t flag = 7;
    uint32_t mask = 99;
    float seconds = -5.0f;
    // Stopping a voice that is already gone counts as success, while pausing one is refused.
    EXPECT_EQ(ZZAL_AudioStop(handle + 1000), ZZAL_OK);
    EXPECT_EQ(ZZAL_AudioPause(handle + 1000), ZZAL_NO_SUCH_VOICE);
    EXPECT_EQ(ZZAL_AudioIsPlaying(handle + 1000, &flag), ZZAL_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(ZZAL_AudioIsPaused(handle + 1000, &flag), ZZAL_NO_SUCH_VOICE);
    EXPECT_EQ(ZZAL_AudioSetListenerMask(sound, 2), ZZAL_NO_SUCH_VOICE);
    // An asset has no listener mask. The read succeeds all the same and leaves 99 in place,
    // whereas setting the mask is refused.
    EXPECT_EQ(ZZAL_AudioGetListenerMask(sound, &mask), ZZAL_OK);
    EXPECT_EQ(mask, 99u);
    EXPECT_EQ(ZZAL_AudioGetListenerMask(handle, &mask), ZZAL_OK);
    EXPECT_EQ(mask, 1u);
    EXPECT_EQ(ZZAL_AudioGetPlaybackPosition(-1, &seconds), ZZAL_NO_SUCH_VOICE);
    // The unknown length is kept as -1, so 0.5 already lies past the end.
    EXPECT_EQ(ZZAL_AudioSetPlaybackPosition(unknown, 0.5f), ZZAL_OUT_OF_RANGE);
    EXPECT_STREQ(ZZAL_GetErrorMessage(), "Audio playback position cannot be greater than its duration\n");
    int32_t queue = -1;
    ZZAL_QueueCreate(4, 8000, 0, 0, &queue);
    EXPECT_EQ(ZZAL_AudioSetPlaybackPosition(queue, 0.5f), ZZAL_NO_SUCH_OBJECT);
    EXPECT_STREQ(ZZAL_GetErrorMessage(), "Audio queues do not support seek operations\n");
    // A queue's id answers a position query as a missing voice, while the seek above was refused
    // as an object.
    EXPECT_EQ(ZZAL_AudioGetPlaybackPosition(queue, &seconds), ZZAL_NO_SUCH_VOICE);
    // Negative positions are taken as 0.
    ASSERT_EQ(ZZAL_AudioSetPlaybackPosition(sound, -3.0f), ZZAL_OK);
    ASSERT_EQ(ZZAL_AudioGetPlaybackPosition(sound, &seconds), ZZAL_OK);
    EXPECT_EQ(seconds, 0.0f);
    EXPECT_EQ(ZZAL_AudioIsPlaying(handle, nullptr), ZZAL_NULL_PARAMETER);
}

TEST_F(OperationsTest, PitchesAreKeptAboveZeroAndClippedOnTheSource)
{
    int32_t plain = AddSound("plain", 101, ShortWav(), 0.1f);
    int32_t compressed = AddSound("compressed", 102, OggBytes(Sine(300.0, 48000, 4800), 1, 48000), 0.1f);
    Start();
    float pitch = 0.0f;
    int32_t voice = Play(plain, true);
    // The sound keeps FLT_MIN instead of 0, but its playing voice's source goes no lower than
    // 1/256, about 0.003906.
    ASSERT_EQ(ZZAL_AudioSetPitch(plain, 0.0f), ZZAL_OK);
    ASSERT_EQ(ZZAL_AudioGetPitch(plain, &pitch), ZZAL_OK);
    EXPECT_EQ(pitch, FLT_MIN);
    EXPECT_EQ(SourceOf(voice)->pitch, 1.0f / 256.0f);
    EXPECT_EQ(Log::Count(ZZAL_LOG_WARNING, "Warning: Source pitch was clipped to 0.003906\n"), 1);

    // The sound's pitch reaches the sources of its voices, so it goes back to 1 before the voice's
    // own pitch is checked at 8.
    ZZAL_AudioSetPitch(plain, 1.0f);
    ASSERT_EQ(ZZAL_AudioSetPitch(voice, 8.0f), ZZAL_OK);
    EXPECT_EQ(SourceOf(voice)->pitch, 8.0f);

    Log::Clear();
    int32_t decoded = Play(compressed, true);
    ASSERT_EQ(ZZAL_AudioSetPitch(decoded, 8.0f), ZZAL_OK);
    // A decoded voice stops at 4.0 where the plain one took 8.0, and a note explains the lower
    // limit.
    EXPECT_EQ(SourceOf(decoded)->pitch, 4.0f);
    EXPECT_EQ(Log::Count(ZZAL_LOG_WARNING, "Warning: Source pitch was clipped to 4.000000\n"), 1);
    EXPECT_EQ(Log::Count(ZZAL_LOG_INFORMATION, "Note: Compressed sounds have a lower pitch limit than uncompressed sounds\n"),
              1);
}

TEST_F(OperationsTest, AVoicesLoopPointsAreClippedWithTheirWarnings)
{
    // 144000 samples at 48000 Hz are 3 s, the limit seen in the last row below.
    int32_t sound = AddSound("three", 101, WavBytes(Sine(300.0, 48000, 144000), 1, 48000), 3.0f);
    Start();
    int32_t voice = Play(sound, true);
    // An end of 0 stands for the end of the sound. That is why the last row, with the end stored
    // as 0, clips a start of 5 to 3 and names 3 as the loop end.
    const struct {
        ZZAL_Result (*set)(int32_t, double);
        double seconds;
        const char* warning;
        double (*get)(const AudioNoise*);
        double stored;
    } rows[] = {
        {ZZAL_LoopSetEnd, -1.0,
         "Warning: Loop end (-1.000000) was clipped to 0.000000 as it cannot be less than the loop start (0.000000)\n",
         AudioNoise_LoopEnd, 0.0},
        {ZZAL_LoopSetEnd, 0.0, nullptr, AudioNoise_LoopEnd, 0.0},
        {ZZAL_LoopSetStart, 5.0,
         "Warning: Loop start (5.000000) was clipped to 3.000000 as it cannot be greater than the loop end (3.000000)\n",
         AudioNoise_LoopStart, 3.0},
    };
    for (const auto& row : rows) {
        Log::Clear();
        ASSERT_EQ(row.set(voice, row.seconds), ZZAL_OK);
        EXPECT_EQ(row.get(Audio_FindVoice(uint32_t(voice))), row.stored);
        EXPECT_EQ(Log::Count(ZZAL_LOG_WARNING, row.warning ? row.warning : ""), row.warning ? 1 : 0);
    }
    double end = 0.0;
    // The low byte of 0x100 is 0, so the voice, played looping, stops looping.
    ASSERT_EQ(ZZAL_LoopSetState(voice, 0x100), ZZAL_OK); // only the low byte counts
    uint8_t looping = 1;
    ASSERT_EQ(ZZAL_LoopGetState(voice, &looping), ZZAL_OK);
    EXPECT_EQ(looping, 0);
    // Loop points can be set on a sound, but the loop state belongs to voices only.
    EXPECT_EQ(ZZAL_LoopSetState(sound, 1), ZZAL_NO_SUCH_VOICE);
    ASSERT_EQ(ZZAL_LoopGetEnd(voice, &end), ZZAL_OK);
    EXPECT_EQ(end, 0.0);
}

TEST_F(OperationsTest, ThePlainPlaceKeepsWhatAPositionalPlayLeftOnTheSource)
{
    int32_t sound = AddSound("a", 101, ShortWav(), 0.1f);
    Start();
    AudioPlayParams positional;
    positional.sound = sound;
    positional.kind = 1;
    positional.x = 10.0f;
    positional.falloffRef = 5.0f;
    positional.falloffMax = 50.0f;
    positional.falloffFactor = 0.5f;
    int32_t handle = -1;
    ASSERT_EQ(ZZAL_AudioPlay(&positional, &handle), ZZAL_OK);
    ALsource* source = SourceOf(handle);
    // No falloff model was chosen: no attenuation.
    EXPECT_EQ(source->distanceModel, 0u);
    EXPECT_EQ(source->relative, 0);
    EXPECT_EQ(source->position[0], 10.0f);
    // The stop needs a render to finish its fade and a tick to give up the voice. Only then can
    // the next play get the same source, which the assertion below insists on.
    ZZAL_AudioStop(handle);
    Render(100);
    ZZAL_Tick();
    int32_t plain = Play(sound);
    ASSERT_EQ(SourceOf(plain), source);
    // A plain play resets the relative flag, the position and the maximum distance. The reference
    // distance and the rolloff factor keep the values of the positional play.
    EXPECT_EQ(source->relative, 1);
    EXPECT_EQ(source->position[0], 0.0f);
    EXPECT_EQ(source->maxDistance, 100000.0f);
    EXPECT_EQ(source->referenceDistance, 5.0f);
    EXPECT_EQ(source->rolloffFactor, 0.5f);
}

// Plays the request with one of its values changed.
template <class T>
ZZAL_Result PlayWith(AudioPlayParams request, T AudioPlayParams::*field, double value)
{
    // The request is a copy, so the caller's own values stay valid for the next row.
    request.*field = T(value);
    int32_t handle = 0;
    return ZZAL_AudioPlay(&request, &handle);
}

// Every sample of what was rendered is finite, and some are not silent.
void ExpectHeardAndFinite(const std::vector<float>& out, size_t from)
{
    float peak = 0.0f;
    for (size_t i = from; i < out.size(); ++i) {
        // Stops at the first bad sample, which would otherwise be followed by thousands more. It
        // ends this helper, not the test.
        ASSERT_TRUE(std::isfinite(out[i])) << "sample " << i;
        peak = std::max(peak, std::fabs(out[i]));
    }
    // The threshold keeps a silent mix from passing as a finite one.
    EXPECT_GT(peak, 0.01f);
}

TEST_F(OperationsTest, ValuesThatAreNotFiniteAreRefusedAndTheMixGoesOn_Mended)
{
    int32_t sound = AddSound("tone", 101, WavBytes(Sine(300.0, 48000, 48000), 1, 48000), 1.0f);
    Start();
    int32_t emitter = -1, reverb = -1, delay = -1;
    ASSERT_EQ(ZZAL_EmitterCreate(&emitter), ZZAL_OK);
    ASSERT_EQ(ZZAL_EffectCreate(5, nullptr, 0, &reverb), ZZAL_OK);
    ASSERT_EQ(ZZAL_EffectCreate(1, nullptr, 0, &delay), ZZAL_OK);
    ASSERT_EQ(ZZAL_BusSetEffect(0, 0, reverb), ZZAL_OK);
    ASSERT_EQ(ZZAL_BusSetEffect(0, 1, delay), ZZAL_OK);
    // Without a falloff model there is no attenuation, and distances would not enter the gain at
    // all.
    ASSERT_EQ(ZZAL_EngineSetFalloffModel(2), ZZAL_OK);
    // One looping voice on the emitter and one plain one keep sounding, so a bad value let through
    // by either path would reach the output.
    AudioPlayParams onEmitter;
    onEmitter.sound = sound;
    onEmitter.kind = 2;
    onEmitter.emitter = emitter;
    onEmitter.loop = true;
    int32_t placed = -1;
    ASSERT_EQ(ZZAL_AudioPlay(&onEmitter, &placed), ZZAL_OK);
    int32_t voice = Play(sound, true);

    AudioPlayParams request;
    request.sound = sound;
    request.kind = 1;
    const double k0 = 0.0;
    // Each row passes the value under test in one argument and finite values in the others. The
    // text is the start of the expected error.
    const struct {
        const char* text;
        std::function<ZZAL_Result(double)> set;
    } rows[] = {
        {"Audio emitter position", [&](double v) { return ZZAL_EmitterSetPosition(emitter, k0, v, k0); }},
        {"Audio emitter velocity", [&](double v) { return ZZAL_EmitterSetVelocity(emitter, v, k0, k0); }},
        {"Audio emitter falloff", [&](double v) { return ZZAL_EmitterSetFalloff(emitter, 1.0, v, 1.0); }},
        {"Audio emitter gain", [&](double v) { return ZZAL_EmitterSetGain(emitter, v, 0); }},
        {"Audio emitter pitch", [&](double v) { return ZZAL_EmitterSetPitch(emitter, v); }},
        {"Audio listener position", [&](double v) { return ZZAL_ListenerSetPosition(0, v, k0, k0); }},
        {"Audio listener velocity", [&](double v) { return ZZAL_ListenerSetVelocity(0, k0, k0, v); }},
        {"Audio listener orientation", [&](double v) { return ZZAL_ListenerSetOrientation(0, 0, 0, 1, 0, v, 0); }},
        {"Audio listener gain", [&](double v) { return ZZAL_ListenerSetGain(0, v); }},
        {"Audio gain", [&](double v) { return ZZAL_AudioSetGain(sound, float(v), 0); }},
        {"Audio gain", [&](double v) { return ZZAL_AudioSetGain(voice, float(v), 100); }},
        {"Audio pitch", [&](double v) { return ZZAL_AudioSetPitch(voice, float(v)); }},
        {"Audio playback position", [&](double v) { return ZZAL_AudioSetPlaybackPosition(voice, float(v)); }},
        {"Audio loop point", [&](double v) { return ZZAL_LoopSetStart(sound, v); }},
        {"Audio loop point", [&](double v) { return ZZAL_LoopSetEnd(voice, v); }},
        {"Audio group gain", [&](double v) { return ZZAL_GroupSetGain(0, float(v), 0); }},
        {"Audio bus parameter", [&](double v) { return ZZAL_BusSetParameter(0, 1, v); }},
        {"Audio effect parameter", [&](double v) { return ZZAL_EffectSetParameter(delay, 2, v); }},
        {"Audio effect parameter", [&](double v) { int32_t id; return ZZAL_EffectCreate(1, &v, 1, &id); }},
        {"Audio play request", [&](double v) { return PlayWith(request, &AudioPlayParams::pitch, v); }},
        {"Audio play request", [&](double v) { return PlayWith(request, &AudioPlayParams::falloffMax, v); }},
    };
    for (const auto& row : rows) {
        // A NaN and both infinities are tried, because a plain range comparison treats each of
        // them differently.
        for (double bad : {double(NAN), double(INFINITY), -double(INFINITY)}) {
            EXPECT_EQ(row.set(bad), ZZAL_OUT_OF_RANGE) << row.text << " " << bad;
            EXPECT_EQ(ZZAL_GetErrorMessage(), std::string(row.text) + " must be finite\n");
        }
    }
    // A double beyond the float range would be kept as an infinity.
    EXPECT_EQ(ZZAL_EmitterSetPosition(emitter, 1e300, 0.0, 0.0), ZZAL_OUT_OF_RANGE);
    // The tick hands the current settings to the sources before the render mixes them, so anything
    // wrongly kept would show in the samples.
    ZZAL_Tick();
    Render(4800);
    ExpectHeardAndFinite(Rendered(), 0);

    // Finite gains whose product overflows silence their voice, not the mix.
    size_t before = Rendered().size();
    // 3e38 still fits in a float, whose limit is about 3.4e38, so each setter accepts it. The
    // voice's gain times the group's overflows, and so does the emitter's times the group's.
    ASSERT_EQ(ZZAL_AudioSetGain(voice, 3e38f, 0), ZZAL_OK);
    ASSERT_EQ(ZZAL_EmitterSetGain(emitter, 3e38, 0), ZZAL_OK);
    ASSERT_EQ(ZZAL_GroupSetGain(0, 3e38f, 0), ZZAL_OK);
    Render(1600);
    // With the gains back at 1 the voices must be heard again. The check covers the overflowing
    // stretch too, since it starts at the sample count taken before it.
    ASSERT_EQ(ZZAL_GroupSetGain(0, 1.0f, 0), ZZAL_OK);
    ASSERT_EQ(ZZAL_AudioSetGain(voice, 1.0f, 0), ZZAL_OK);
    ASSERT_EQ(ZZAL_EmitterSetGain(emitter, 1.0, 0), ZZAL_OK);
    Render(4800);
    ExpectHeardAndFinite(Rendered(), before);
}

TEST_F(OperationsTest, TheListCountsVisibleSoundsAndEveryOtherAsset)
{
    AddSound("zero", 101, ShortWav(), 0.1f);
    // This entry takes id 1 but is not visible, which leaves a gap in the list below.
    ZZAL_SoundDescription hidden{"unused", nullptr, 104, 1.0f, -1, 0, -1.0f};
    int32_t id = -1;
    ZZAL_AudioCreate(&hidden, &id);
    AddSound("two", 101, ShortWav(), 0.1f);
    Start();
    uint8_t bytes[4] = {};
    int32_t buffers[3];
    for (int32_t& buffer : buffers)
        ZZAL_BufferSoundCreate(bytes, 0, 4, 8000, 0, 4, 0, &buffer);
    int32_t owner = 0;
    // Freed buffer sounds leave the list, while the third keeps its id 100002.
    ZZAL_BufferSoundFree(buffers[0], &owner);
    ZZAL_BufferSoundFree(buffers[1], &owner);
    int32_t stream = -1;
    ZZAL_StreamCreate("/nonexistent.wav", 0, &stream);
    uint32_t count = 0;
    ASSERT_EQ(ZZAL_AudioListCount(&count), ZZAL_OK);
    // Two sounds, one buffer sound and one stream. The stream counts although its file did not
    // open.
    ASSERT_EQ(count, 4u);
    // ZZAL_AudioList fills the caller's array, so the count has to be asked for first.
    std::vector<int32_t> ids(count);
    ASSERT_EQ(ZZAL_AudioList(ids.data()), ZZAL_OK);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 2, 100002, 300000}));
}

TEST_F(OperationsTest, ABufferSoundKnowsItsLengthAndChannels)
{
    Start();
    // Counted after Start, so that the library's own buffers are in both counts.
    size_t buffersBefore = BufferCount();
    std::vector<uint8_t> bytes(1000, 128);
    int32_t id = -1;
    ASSERT_EQ(ZZAL_BufferSoundCreate(bytes.data(), 42, 1, 500, 0, 1000, 1, &id), ZZAL_OK);
    AudioAsset* asset = Audio_FindAsset(id);
    // 1000 bytes of 8-bit stereo at 500 Hz: two bytes a frame make 500 frames, which is one
    // second.
    EXPECT_EQ(asset->duration, 1.0);
    EXPECT_EQ(asset->channels, 2);
    EXPECT_EQ(asset->name, "buffer sound: 100000");
    // 999 bytes do not divide into whole 16-bit samples, so the data is refused.
    EXPECT_EQ(ZZAL_BufferSoundCreate(bytes.data(), 42, 4, 500, 0, 999, 0, &id), ZZAL_FAILED);
    EXPECT_STREQ(ZZAL_GetErrorMessage(), "Failed to buffer the given data\n");
    int32_t owner = 0;
    ASSERT_EQ(ZZAL_BufferSoundFree(100000, &owner), ZZAL_OK);
    EXPECT_EQ(owner, 42);
    EXPECT_EQ(ZZAL_BufferSoundFree(100000, &owner), ZZAL_NO_SUCH_OBJECT);
    // The refusal and the free left no sample buffer behind.
    EXPECT_EQ(BufferCount(), buffersBefore);
}

TEST_F(OperationsTest, AQueuePlaysItsBuffersOneAfterTheOtherAndReportsEachFinishedOne)
{
    Start();
    std::vector<int16_t> first(480, 1000);
    std::vector<int16_t> second(480, 2000);
    int32_t queue = -1;
    ASSERT_EQ(ZZAL_QueueCreate(4, 48000, 0, 1, &queue), ZZAL_OK);
    int32_t handle = -1, again = -1;
    // 480 samples of two bytes are 960 bytes.
    ASSERT_EQ(ZZAL_QueueBuffer(queue, reinterpret_cast<uint8_t*>(first.data()), 11, 0, 960, &handle), ZZAL_OK);
    ASSERT_EQ(ZZAL_QueueBuffer(queue, reinterpret_cast<uint8_t*>(second.data()), 12, 0, 960, &again), ZZAL_OK);
    // Both buffers join the same queue voice, so the second call returns the handle of the first.
    EXPECT_EQ(again, handle);
    int32_t buffers = 0;
    ASSERT_EQ(ZZAL_QueueGetNumBuffers(queue, &buffers), ZZAL_OK);
    EXPECT_EQ(buffers, 2);
    int32_t playing = Play(queue);
    EXPECT_EQ(playing, handle + 1);
    // The two buffers hold 960 frames together, so 1600 frames finish both, and the tick can
    // report them.
    Render(1600);
    ZZAL_Tick();
    std::vector<float> out = Rendered();
    // A mono sample goes to both output channels scaled by about 0.7071, the square root of one
    // half.
    EXPECT_EQ(out[0], 1000.0f / 32768.0f * 0.70710677f);
    // Output is interleaved stereo, so frame 500 starts at index 1000. The second buffer begins at
    // frame 480, so this is its sample.
    EXPECT_EQ(out[500 * 2], 2000.0f / 32768.0f * 0.70710677f);
    uint32_t count = 0;
    ASSERT_EQ(ZZAL_QueueGetEventCount(&count), ZZAL_OK);
    ASSERT_EQ(count, 2u);
    std::vector<ZZAL_QueueEvent> events(count);
    ZZAL_QueueTakeEvents(events.data());
    EXPECT_EQ(events[0].bufferId, 11u);
    EXPECT_EQ(events[1].bufferId, 12u);
    EXPECT_EQ(events[0].queueId, uint32_t(queue));
    EXPECT_EQ(events[0].shutdown, 0);
    EXPECT_TRUE(Ended().empty()); // a queue's voice reports no end of playback
}

TEST_F(OperationsTest, FreeingAQueueReportsEveryBufferStillQueuedAsShutDown)
{
    Start();
    std::vector<int16_t> samples(480, 1000);
    int32_t queue = -1, handle = -1;
    ZZAL_QueueCreate(4, 48000, 0, 1, &queue);
    // The queue is never played, so all three buffers are still waiting when it is freed.
    for (int32_t owner : {21, 22, 23})
        ZZAL_QueueBuffer(queue, reinterpret_cast<uint8_t*>(samples.data()), owner, 0, 960, &handle);
    ASSERT_EQ(ZZAL_QueueFree(queue), ZZAL_OK);
    uint32_t count = 0;
    ZZAL_QueueGetEventCount(&count);
    ASSERT_EQ(count, 3u);
    std::vector<ZZAL_QueueEvent> events(count);
    ZZAL_QueueTakeEvents(events.data());
    for (size_t i = 0; i < 3; ++i) {
        // The events come in the order in which the buffers were queued: 21, 22, 23.
        EXPECT_EQ(events[i].bufferId, 21u + i);
        EXPECT_EQ(events[i].shutdown, 1);
    }
    // Freeing the queue also gives up the buffer sounds that held its data.
    EXPECT_EQ(Audio_BufferSoundTable()[0], nullptr);
    EXPECT_EQ(ZZAL_QueueFree(queue), ZZAL_NO_SUCH_OBJECT);
}

TEST_F(OperationsTest, HandlesGoOnCountingAcrossAShutdown)
{
    EXPECT_EQ(kFirstVoiceHandle, 400001u);
    int32_t sound = AddSound("a", 101, ShortWav(), 0.1f);
    Start();
    int32_t before = Play(sound);
    EXPECT_GE(before, 400001);
    ZZAL_Quit();
    m_entries.clear();
    sound = AddSound("a", 101, ShortWav(), 0.1f);
    Start();
    // The counter survives the shutdown, so a handle kept from the first run cannot name a voice
    // of the second.
    EXPECT_EQ(Play(sound), before + 1);
    // The second start leaves 128 voices and as many sources, none added to those of the first.
    EXPECT_EQ(AudioCore_VoiceCount(), 128u);
    EXPECT_EQ(Voices_SourceIds().size(), 128u);
}

} // namespace
