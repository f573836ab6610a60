/*
 * Runs the whole engine on a generated data file and checks what a game would get from its sounds:
 * the mixed samples, the posted events, the log and the script errors. Tests of the built-ins go
 * by name through Call, then alternate RenderAudio, which moves the mixer, with Frame, which ticks
 * the library, decodes and delivers events, so an end or a finished load shows up only after a
 * later Frame. The event list is shared, so tests that count events after start-up clear it once a
 * first Frame has delivered the start-up's own. The later tests work on the bus and effect structs
 * directly, including their release by the collector.
 */
#include "SoundTestSupport.h"

#include "audio/Audio_BusStruct.h"
#include "audio/Audio_SoundChunks.h"
#include "core/Property.h"
#include "core/RefArray.h"
#include "core/Variable_BuiltIn.h"
#include "platform/os/Clock.h"
#include "support/ConsoleCapture.h"
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Struct.h"
#include "core/Variable_Access.h"
#include "data/Buffer_Manager.h"
#include "script/Script_Error.h"
#include "zzal/AudioEffects.h"

#include <ogg/ogg.h>

#include <cfloat>
#include <fstream>

using namespace soundtest;

namespace {

// The sine peaks at half of full scale and a centred mono sound reaches each of the two channels
// at the square root of one half, so the expected peak is about 0.354.
constexpr double kPlainStereoGain = 0.5 * 0.70710677;

// Renders in steps of 1600 frames with a frame of the game after each, until the total.
std::vector<float> Play(int32_t frames)
{
    // Assigned on each pass, not appended to: RenderAudio returns everything mixed since the
    // memory device was last cleared. Callers rely on this when they skip the first block by
    // starting at index 3200, which is 1600 frames of two channels.
    std::vector<float> all;
    for (int32_t done = 0; done < frames; done += 1600) {
        all = EngineHarness::RenderAudio(1600);
        Audio_Tick();
        Audio_SubTick();
        Async_ProcessRequests();
    }
    return all;
}

struct PlayCase {
    // Becomes the suffix of the test's name, so GoogleTest needs it to be unique in the suite and
    // made of letters and digits.
    const char* name;
    int32_t sound;
    // How far the peak may be off. The Ogg cases get 0.02 instead of 0.001 because Vorbis is
    // lossy.
    double tolerance;
};

class PlaysASine : public SoundEngineTest, public testing::WithParamInterface<PlayCase> {};

TEST_P(PlaysASine, AtAThousandHertzAndReportsItsEndOnce)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    Frame();
    Events().clear();
    RValue handle = Call("audio_play_sound", {N(GetParam().sound), N(0), N(0)});
    // A refused play answers -1, so the lower bound checks both that the call worked and that the
    // number is a voice handle, not a sound's index.
    ASSERT_GE(Num(handle), 400001.0) << m_engine.Log();
    Frame();
    std::vector<float> samples;
    // Six blocks are 9600 frames, 0.2 s of a sound that lasts 0.5 s, so the measurement ends well
    // before the sound does.
    for (int i = 0; i < 6; ++i) {
        samples = EngineHarness::RenderAudio(1600);
        Frame();
    }
    // Past the first block, where a decoded sound may still wait for its data.
    EXPECT_NEAR(Frequency(samples, 3200, 48000.0), 1000.0, 1.0);
    EXPECT_NEAR(Peak(samples, 3200), kPlainStereoGain, GetParam().tolerance);
    // 14400 of the sound's 24000 frames are left, nine blocks. The limit of 20 leaves room for a
    // late event and ends the loop if none comes.
    for (int i = 0; i < 20 && EventsOf(80).empty(); ++i) {
        EngineHarness::RenderAudio(1600);
        Frame();
    }
    std::vector<Event> ended = EventsOf(80);
    ASSERT_EQ(ended.size(), 1u) << m_engine.Log();
    EXPECT_EQ(ended[0].numbers["sound_id"], Num(handle));
    EXPECT_EQ(ended[0].numbers["asset_id"], GetParam().sound);
    EXPECT_EQ(ended[0].numbers["was_stopped"], 0.0);
}

INSTANTIATE_TEST_SUITE_P(Sounds, PlaysASine,
                         testing::Values(PlayCase{"Wav", 0, 0.001}, PlayCase{"OggWhilePlaying", 1, 0.02},
                                         PlayCase{"OggDecodedWhole", 2, 0.02}),
                         [](const testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });

TEST_F(SoundEngineTest, AStoppedSoundIsReportedAsStopped)
{
    ASSERT_TRUE(Start());
    Frame();
    Events().clear();
    // The last argument makes the sound loop, so it cannot reach its end by itself and the event
    // below can come only from the stop.
    RValue handle = Call("audio_play_sound", {N(0), N(0), N(1)});
    Frame();
    EngineHarness::RenderAudio(1600);
    Call("audio_stop_sound", {N(Num(handle))});
    // The stop is not reported by the call itself: the mixer and the tick get four rounds to
    // finish the voice, and a second report in that time would break the count of one.
    for (int i = 0; i < 4; ++i) {
        EngineHarness::RenderAudio(1600);
        Frame();
    }
    std::vector<Event> ended = EventsOf(80);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].numbers["sound_id"], Num(handle));
    EXPECT_EQ(ended[0].numbers["was_stopped"], 1.0);
}

// A whole-engine test's audio runs on the test clock: a fade moves with the time the test gives, not with the wall
// clock (on which a loaded machine played a different game).
TEST_F(SoundEngineTest, AFadeFollowsTheTestClock)
{
    ASSERT_TRUE(Start());
    RValue handle = Call("audio_play_sound", {N(0), N(0), N(1)});
    Call("audio_sound_gain", {N(Num(handle)), N(0), N(1000)});
    Frame();
    // The fade has been asked for but the test clock has not moved, so the gain still reads 1.
    EXPECT_NEAR(Num(Call("audio_sound_get_gain", {N(Num(handle))})), 1.0, 1e-3);
    // 250000 microseconds are a quarter of the 1000 ms fade from 1 to 0, which leaves 0.75.
    EngineHarness::Advance(250000);
    Frame();
    EXPECT_NEAR(Num(Call("audio_sound_get_gain", {N(Num(handle))})), 0.75, 1e-3);
}

TEST_F(SoundEngineTest, ABadNumberIsReportedAndTheGamesSoundGoesOn_Mended)
{
    ASSERT_TRUE(Start());
    Frame();
    // One NaN coordinate refuses the request as a whole: no voice is started and the answer is -1.
    RValue placed = Call("audio_play_sound_at", {N(0), N(NAN), N(0), N(0), N(100), N(300), N(1), N(1), N(0)});
    EXPECT_EQ(Num(placed), -1.0);
    EXPECT_NE(m_engine.Log().find("Error: Audio play request must be finite"), std::string::npos) << m_engine.Log();
    RValue emitter = Call("audio_emitter_create", {});
    // The refused position must leave the emitter usable, since the sound played on it further
    // down has to be heard.
    Call("audio_emitter_position", {N(Num(emitter)), N(INFINITY), N(0), N(0)});
    EXPECT_NE(m_engine.Log().find("Error: Audio emitter position must be finite"), std::string::npos);
    // Unlike the two calls before, a count that is too large is not refused but clipped, with a
    // warning that names the limit.
    Call("audio_channel_num", {N(2000000000)});
    EXPECT_NE(m_engine.Log().find("Warning: Audio channel count 2000000000 was clipped to 1024"), std::string::npos);
    RValue handle = Call("audio_play_sound_on", {N(Num(emitter)), N(0), N(1), N(0)});
    ASSERT_GE(Num(handle), 400001.0) << m_engine.Log();
    Frame();
    std::vector<float> samples;
    for (int i = 0; i < 3; ++i) {
        samples = EngineHarness::RenderAudio(1600);
        Frame();
    }
    // A single NaN or infinity let through to the mixer would show here. The peak check after it
    // rules out that the output is finite merely because it is silent.
    for (float sample : samples)
        ASSERT_TRUE(std::isfinite(sample));
    EXPECT_GT(Peak(samples, 0), 0.1);
}

TEST_F(SoundEngineTest, WithoutAudioEverythingAnswersItsDefaultSilently)
{
    ASSERT_TRUE(Start("-noaudio"));
    Async_ProcessRequests();
    std::vector<Event> status = EventsOf(75);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].texts["status"], "unavailable");
    EXPECT_EQ(Num(Call("audio_play_sound", {N(0), N(0), N(0)})), -1.0);
    // The silent default of a call is not always 0 or -1: the pitch answers its neutral 1, and the
    // system still says it is initialised.
    EXPECT_EQ(Num(Call("audio_sound_get_pitch", {N(0)})), 1.0);
    EXPECT_TRUE(Call("audio_system_is_initialised", {}).val != 0.0);
    Frame();
    EXPECT_TRUE(EngineHarness::RenderAudio(1600).empty());
    EXPECT_EQ(m_engine.Log().find("Prevented call"), std::string::npos);
}

TEST_F(SoundEngineTest, StartUpSaysAudioIsAvailable)
{
    ASSERT_TRUE(Start());
    Async_ProcessRequests();
    std::vector<Event> status = EventsOf(75);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].texts["event_type"], "audio_system_status");
    EXPECT_EQ(status[0].texts["status"], "available");
}

TEST_F(SoundEngineTest, CallsOutsideTheBridgesLifeWarnOnceAndShutdownPathsStaySilent)
{
    ASSERT_TRUE(Start());
    m_engine.Shutdown();
    // Keeps TearDown from shutting the engine down a second time.
    m_started = false;
    testing::internal::CaptureStdout();
    ConsoleCapture console;
    // Of the three calls made after the shutdown this one must warn; Audio_Quit and
    // Audio_BusDestroy must print nothing.
    EXPECT_EQ(Audio_SoundPlay(AudioPlayParams()), -1);
    Audio_Quit();
    Audio_BusDestroy(nullptr);
    std::string text = console.Text();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("Warning: Prevented call into an uninitialised zzal from Audio_SoundPlay"), std::string::npos)
        << text;
    // Searches again from one character past the first match, so finding nothing means that the
    // warning was printed exactly once.
    EXPECT_EQ(text.find("Prevented call", text.find("Prevented call") + 1), std::string::npos) << text;
}

// The decoder gives up on its first step; either the mixer or the tick may see it first.
class AGarbageOgg : public SoundEngineTest, public testing::WithParamInterface<bool> {};

TEST_P(AGarbageOgg, ReportsTheDecodersErrorAndEndsStoppedInSilence)
{
    bool tickFirst = GetParam();
    ASSERT_TRUE(Start());
    Frame();
    Events().clear();
    RValue handle = Call("audio_play_sound", {N(4), N(0), N(0)});
    // Two frames before anything is mixed let the decoding step meet the bad data first. Without
    // them the first block that Play renders comes before any tick.
    if (tickFirst) {
        Frame();
        Frame();
    }
    std::vector<float> samples = Play(9600);
    EXPECT_NE(m_engine.Log().find("Error: Bitstream/page/packet is not Vorbis data."), std::string::npos)
        << m_engine.Log();
    EXPECT_EQ(Peak(samples, 0), 0.0);
    std::vector<Event> ended = EventsOf(80);
    ASSERT_EQ(ended.size(), 1u) << m_engine.Log();
    EXPECT_EQ(ended[0].numbers["sound_id"], Num(handle));
    EXPECT_EQ(ended[0].numbers["asset_id"], 4.0);
    // A sound that fails to decode counts as stopped, not as played to its end, though no script
    // stopped it.
    EXPECT_EQ(ended[0].numbers["was_stopped"], 1.0);
    EXPECT_FALSE(Call("audio_is_playing", {N(Num(handle))}).val != 0.0);
}

INSTANTIATE_TEST_SUITE_P(WhoSeesItFirst, AGarbageOgg, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "TheTick" : "TheMixer");
                         });

// --- audio group files

void WriteGroupFile(const EngineHarness& engine, const std::vector<uint8_t>& bytes)
{
    // The name must be the one that SoundFile gives for group 1, since the engine finds the file
    // through that entry.
    std::ofstream out(engine.File("music.dat"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST_F(SoundEngineTest, AGroupFileLoadsRaisesItsEventAndItsSoundPlays)
{
    ASSERT_TRUE(Start());
    WriteGroupFile(m_engine, datafile::AudioGroupFile({SineWav()}));
    Frame();
    Events().clear();
    // Sound 3 belongs to group 1, which is not loaded yet, so the same call that succeeds further
    // down is refused here.
    EXPECT_EQ(Num(Call("audio_play_sound", {N(3), N(0), N(0)})), -1.0);
    EXPECT_TRUE(Call("audio_group_load", {N(1)}).val != 0.0) << m_engine.Log();
    // The load finishes in real time, apart from the frames, so the loop sleeps between them. 5000
    // rounds of 2 ms give it at least ten seconds before the test fails.
    for (int i = 0; i < 5000 && EventsOf(72).empty(); ++i) {
        OS_SleepMicros(2000);
        Frame();
    }
    std::vector<Event> loaded = EventsOf(72);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].texts["type"], "audiogroup_load");
    EXPECT_EQ(loaded[0].numbers["group_id"], 1.0);
    EXPECT_TRUE(Call("audio_group_is_loaded", {N(1)}).val != 0.0);
    EXPECT_GE(Num(Call("audio_play_sound", {N(3), N(0), N(0)})), 400001.0);
    Frame();
    std::vector<float> samples = Play(6400);
    EXPECT_NEAR(Frequency(samples, 3200, 48000.0), 1000.0, 1.0);
    EXPECT_FALSE(Call("audio_group_load", {N(1)}).val != 0.0) << "already loaded";
    // Group 0 is the default group and group 2 does not exist, as the data file lists two groups;
    // neither can be loaded.
    EXPECT_FALSE(Call("audio_group_load", {N(0)}).val != 0.0);
    EXPECT_FALSE(Call("audio_group_load", {N(2)}).val != 0.0);
}

// A group's Ogg sound (decoded while it plays) loaded, unloaded, then loaded again from a group file that holds no
// block for it: the sound has nothing to play. Before, it kept pointing into the first file's bytes, freed with the
// unload, and playing it read freed memory (found by fuzz_audio).
TEST_F(SoundEngineTest, AGroupsSoundKeepsNothingOfAFileItsGroupLetGoOf)
{
    datafile::Writer w;
    datafile::Gen8 header;
    datafile::WriteGEN8(w, header);
    // The sound is in group 1 and uses block 0 of that group's file; the data file itself carries
    // no audio blocks, so the group file is the sole source of its bytes.
    datafile::WriteSOND(w, {datafile::SoundEntry{"snd_grouped_ogg", 102, "", 1.0f, 1, 0, 0.5f}});
    datafile::WriteAGRP(w, {datafile::AudioGroupEntry{"audiogroup_default", ""},
                            datafile::AudioGroupEntry{"audiogroup_music", "music.dat"}});
    datafile::WriteAUDO(w, {});
    datafile::WriteSTRG(w);
    ASSERT_TRUE(Start("", w.Finish()));
    // Waits on the loaded state rather than on the event, so that the second load is not taken for
    // finished because of the first one's event.
    auto load = [this](const std::vector<uint8_t>& block) {
        WriteGroupFile(m_engine, datafile::AudioGroupFile({block}));
        EXPECT_TRUE(Call("audio_group_load", {N(1)}).val != 0.0) << m_engine.Log();
        for (int i = 0; i < 5000 && !(Call("audio_group_is_loaded", {N(1)}).val != 0.0); ++i) {
            OS_SleepMicros(2000);
            Frame();
        }
        return Call("audio_group_is_loaded", {N(1)}).val != 0.0;
    };
    ASSERT_TRUE(load(SineOgg()));
    const double first = Num(Call("audio_play_sound", {N(0), N(0), N(0)}));
    EXPECT_GT(Peak(Play(4800), 0), 0.1) << "the first file's sound plays";
    Call("audio_stop_sound", {N(first)});
    Call("audio_group_unload", {N(1)});
    // Lets the stopped voice and the unload run their course before the same group is loaded
    // again.
    Play(4800);
    ASSERT_TRUE(load({}));
    // Throws away what was mixed so far. The first file's sound would otherwise still be in the
    // returned samples and the peak could not be 0.
    ZZAL_MemoryDeviceClear();
    Call("audio_play_sound", {N(0), N(0), N(0)});
    EXPECT_EQ(Peak(Play(4800), 0), 0.0);
}

// A game that ends with a group loaded leaves none of the group file's bytes behind: the memory in use after such a
// game is what it is after a game that loaded nothing (before, the file's bytes stayed for the process).
TEST_F(SoundEngineTest, AGameEndedWithItsGroupLoadedLetsGoOfTheGroupFile)
{
    // 4 MiB, large enough that a group file left behind stands out from the small differences
    // between two games.
    constexpr size_t kBlock = size_t(4) << 20;
    // Adds up heap and pool, so that the result does not depend on which of the two an allocation
    // came from.
    auto inUse = [] { return MemoryManager::HeapBytes() + int64_t(MemoryManager::PoolBytesInUse()); };
    // The lambda returns nothing because ASSERT macros leave through a plain return. A failed one
    // ends this game only, not the test around it.
    auto game = [this](bool loadGroup) {
        ASSERT_TRUE(Start());
        if (loadGroup) {
            std::vector<uint8_t> block = SineWav();
            block.resize(kBlock);
            WriteGroupFile(m_engine, datafile::AudioGroupFile({block}));
            ASSERT_TRUE(Call("audio_group_load", {N(1)}).val != 0.0) << m_engine.Log();
            for (int i = 0; i < 5000 && !(Call("audio_group_is_loaded", {N(1)}).val != 0.0); ++i) {
                OS_SleepMicros(2000);
                Frame();
            }
            ASSERT_TRUE(Call("audio_group_is_loaded", {N(1)}).val != 0.0);
        }
        m_engine.Shutdown();
        m_started = false;
    };
    // Two games without the group come first, so that memory a first run sets up for the life of
    // the process is already counted in the baseline.
    game(false);
    game(false);
    const int64_t plain = inUse();
    game(true);
    // Allows 2 MiB of growth, half a block: ordinary variation passes, while a kept file would add
    // at least 4 MiB.
    EXPECT_LT(inUse() - plain, int64_t(kBlock / 2));
}

struct SpoiledGroupFile {
    const char* name;
    // Changes the bytes of a valid group file in place, so that a case differs from a good file in
    // just what it spoils.
    void (*spoil)(std::vector<uint8_t>& bytes);
};

class ABadGroupFile : public SoundEngineTest, public testing::WithParamInterface<SpoiledGroupFile> {};

TEST_P(ABadGroupFile, IsRefusedWithTheFormatErrorAndTheGroupStaysUnloaded)
{
    ASSERT_TRUE(Start());
    std::vector<uint8_t> bytes = datafile::AudioGroupFile({SineWav()});
    GetParam().spoil(bytes);
    WriteGroupFile(m_engine, bytes);
    // The refusal is looked for on standard output, so the capture must surround the load call and
    // nothing else.
    testing::internal::CaptureStdout();
    bool loaded = Call("audio_group_load", {N(1)}).val != 0.0;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(loaded);
    EXPECT_NE(out.find("Format error loading "), std::string::npos) << out;
    Frame();
    // The frame before this gives a wrongly started load the chance to finish; the group must
    // still count as unloaded.
    EXPECT_FALSE(Call("audio_group_is_loaded", {N(1)}).val != 0.0);
    EXPECT_EQ(Num(Call("audio_play_sound", {N(3), N(0), N(0)})), -1.0);
    EXPECT_NE(m_engine.Log().find("is not loaded"), std::string::npos) << m_engine.Log();
}

// The cases follow the file's layout: the AUDO tag at byte 8, its length at 12, the block count at
// 16 and the first block's offset at 20. HeaderOnly keeps 14 bytes and so cuts through the length
// field.
INSTANTIATE_TEST_SUITE_P(
    Spoilt, ABadGroupFile,
    testing::Values(
        SpoiledGroupFile{"NoAudoAtEight", [](std::vector<uint8_t>& b) { std::memcpy(b.data() + 8, "SOND", 4); }},
        SpoiledGroupFile{"LengthZero", [](std::vector<uint8_t>& b) { datafile::WriteU32(b, 12, 0); }},
        SpoiledGroupFile{"CutBlock", [](std::vector<uint8_t>& b) { b.resize(b.size() - 100); }},
        SpoiledGroupFile{"OffsetPastTheEnd",
                         [](std::vector<uint8_t>& b) { datafile::WriteU32(b, 20, uint32_t(b.size() + 8)); }},
        SpoiledGroupFile{"CountPastTheEnd", [](std::vector<uint8_t>& b) { datafile::WriteU32(b, 16, 0x40000000); }},
        SpoiledGroupFile{"HeaderOnly", [](std::vector<uint8_t>& b) { b.resize(14); }}),
    [](const testing::TestParamInfo<SpoiledGroupFile>& info) { return std::string(info.param.name); });

TEST(SoundChunks, AGroupFileWithAnyFirstFourBytesButAudoAtEightIsValid)
{
    // The second block is empty on purpose: a block without bytes does not make the file invalid.
    std::vector<uint8_t> bytes = datafile::AudioGroupFile({SineWav(), {}});
    std::memcpy(bytes.data(), "XXXX", 4);
    EXPECT_TRUE(Audio_GroupFileIsValid(bytes.data(), uint32_t(bytes.size())));
}

// A data chunk that claims more bytes than the file holds (here 0xFFFFFFFF for 1000 frames) ends at the file's end:
// the stream's length is that of the frames the file has.
TEST_F(SoundEngineTest, AStreamsLengthFollowsTheBytesItsWavFileHolds)
{
    ASSERT_TRUE(Start());
    std::vector<int16_t> samples = Sine(1000.0, 48000, 1000);
    std::vector<uint8_t> wav = datafile::Wav_Pcm16(samples.data(), samples.size(), 1, 48000);
    for (const char* name : {"whole.wav", "claims_more.wav"}) {
        FILE* file = std::fopen(m_engine.File(name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(wav.data(), 1, wav.size(), file);
        std::fclose(file);
        // The chunk's length is the four bytes after its tag. It is overwritten after the first
        // file has been saved, so the first pass writes the true length and the second the false
        // one.
        const size_t data = std::string(wav.begin(), wav.end()).find("data");
        datafile::WriteU32(wav, data + 4, 0xFFFFFFFFu);
    }
    for (const char* name : {"whole.wav", "claims_more.wav"}) {
        const double stream = Num(Call("audio_create_stream", {S(name)}));
        ASSERT_GE(stream, 0) << name << " " << error << m_engine.Log();
        // 1000 frames at 48000 Hz are about 0.0208 s, and both files must give that length.
        EXPECT_NEAR(Num(Call("audio_sound_length", {N(stream)})), 1000.0 / 48000.0, 1e-6) << name;
    }
}

// An Ogg Vorbis file whose identification header says the rate; the first page's checksum made again.
std::vector<uint8_t> OggAtRate(uint32_t rate)
{
    std::vector<int16_t> samples = Sine(1000.0, 48000, 9600);
    std::vector<uint8_t> ogg = datafile::Ogg_EncodeVorbis(samples.data(), samples.size(), 1, 48000);
    // An Ogg page header has 27 fixed bytes, the last of which counts the segments. The table of
    // segment sizes follows it, and their sum is the length of the page's body.
    const size_t segments = ogg[26];
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i)
        body += ogg[27 + i];
    // The rate lies 12 bytes into the body: 1 for the packet type, 6 for the word, 4 for the
    // version and 1 for the channels.
    datafile::WriteU32(ogg, 27 + segments + 12, rate); // packet type, "vorbis", version, channels, then the rate
    ogg_page page{ogg.data(), long(27 + segments), ogg.data() + 27 + segments, long(body)};
    // Without a matching checksum the Ogg layer would drop the page, and the test would see a
    // damaged file instead of a strange rate. The page points into the vector, so the new checksum
    // lands in the bytes returned.
    ogg_page_checksum_set(&page);
    return ogg;
}

// A stream whose header says a rate the mixer cannot play (past 32 signed bits, or 0) opens, as any file does, and
// is refused when it starts playing: silence, its end told once, and no error of the mixer's, frame after frame.
TEST_F(SoundEngineTest, AnOggStreamOfARateTheMixerCannotPlayIsRefusedWhenItOpens)
{
    ASSERT_TRUE(Start());
    const struct {
        uint32_t rate;
        bool plays;
    } cases[] = {{0, false}, {0x80000000u, false}, {0xFFFFFFFFu, false}, {48000, true}};
    // The playable rate stands last because rendered samples stay in the memory device: a case
    // that is heard would be heard again in any silent case after it. The second rate, 0x80000000,
    // is the first value past the signed 32-bit maximum.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::vector<uint8_t> ogg = OggAtRate(c.rate);
        FILE* file = std::fopen(m_engine.File("rate.ogg").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(ogg.data(), 1, ogg.size(), file);
        std::fclose(file);
        // The log grows through the whole test, so the checks look only at what this case added.
        const size_t mark = m_engine.Log().size();
        const double stream = Num(Call("audio_create_stream", {S("rate.ogg")}));
        ASSERT_GE(stream, 0) << error << m_engine.Log().substr(mark);
        Frame();
        Events().clear();
        const double handle = Num(Call("audio_play_sound", {N(stream), N(0), N(0)}));
        std::vector<float> heard;
        for (int i = 0; i < 6; ++i) {
            std::vector<float> samples = EngineHarness::RenderAudio(1600);
            heard.insert(heard.end(), samples.begin(), samples.end());
            Frame();
        }
        const std::string log = m_engine.Log().substr(mark);
        // One comparison covers both outcomes: a playable rate must be heard, and a refused one
        // must stay under the threshold.
        EXPECT_EQ(Peak(heard, 0) > 0.1, c.plays) << log;
        EXPECT_EQ(log.find("OpenAL Error"), std::string::npos) << log;
        EXPECT_EQ(log.find("no mixing function"), std::string::npos) << log;
        if (!c.plays) {
            if (c.rate != 0) // a rate of 0 the decoder refuses itself
                EXPECT_NE(log.find("Error: Sample rate was invalid"), std::string::npos) << log;
            EXPECT_FALSE(Call("audio_is_playing", {N(handle)}).val != 0.0);
            std::vector<Event> ended = EventsOf(80);
            ASSERT_EQ(ended.size(), 1u) << log;
            EXPECT_EQ(ended[0].numbers["sound_id"], handle);
        }
        // The voice is stopped and a frame run before the stream is destroyed, so that the next
        // case starts with nothing playing.
        Call("audio_stop_sound", {N(handle)});
        Frame();
        Call("audio_destroy_stream", {N(stream)});
    }
}

// --- the play built-ins

TEST_F(SoundEngineTest, PlaySoundAppliesItsOptionalArgumentsByExactCount)
{
    ASSERT_TRUE(Start());
    struct Case {
        std::vector<Arg> args;
        double gain;
        double pitch;
    };
    // The fourth to sixth arguments are gain, offset and pitch. A gain of -2 ends at 0, and a
    // pitch of 0 becomes DBL_MIN, which is too small for a float and so reads back as 0. An
    // undefined argument leaves its default.
    const Case cases[] = {
        {{N(0), N(0), N(0)}, 1.0, 1.0},
        {{N(0), N(0), N(0), N(-2)}, 0.0, 1.0},
        {{N(0), N(0), N(0), N(0.5), N(-0.5), N(0)}, 0.5, double(float(DBL_MIN))},
        {{N(0), N(0), N(0), Undefined(), Undefined(), N(2)}, 1.0, 2.0},
        {{N(0), N(0), N(0), N(0.25), N(-1), N(1.5), N(1), N(9)}, 1.0, 1.0}, // eight: none applied
    };
    for (const Case& c : cases) {
        RValue handle = Call("audio_play_sound", c.args);
        ASSERT_GE(Num(handle), 400001.0) << c.args.size() << " arguments: " << error;
        EXPECT_FLOAT_EQ(float(Num(Call("audio_sound_get_gain", {N(Num(handle))}))), float(c.gain)) << c.args.size();
        EXPECT_FLOAT_EQ(float(Num(Call("audio_sound_get_pitch", {N(Num(handle))}))), float(c.pitch))
            << c.args.size();
    }
    Call("audio_play_sound", {N(0), N(0)});
    EXPECT_NE(error.find("audio_play_sound requires at least 3 arguments"), std::string::npos) << error;
}

TEST_F(SoundEngineTest, AnUndefinedSoundIsATypeErrorExceptForAudioExists)
{
    ASSERT_TRUE(Start());
    // Asking whether a sound exists is a fair question about undefined, so the answer is 0 and no
    // error is raised, unlike playing it.
    EXPECT_EQ(Num(Call("audio_exists", {Undefined()})), 0.0);
    EXPECT_EQ(error, "");
    Call("audio_play_sound", {Undefined(), N(0), N(0)});
    EXPECT_NE(error.find("incorrect type"), std::string::npos) << error;
}

TEST_F(SoundEngineTest, ArgumentFaultsOfTheBuiltinsAreScriptErrors)
{
    ASSERT_TRUE(Start());
    // Effect kinds on both sides of the valid range, 12 and -1, give undefined rather than an
    // effect struct.
    EXPECT_EQ(Call("audio_effect_create", {N(12)}).Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Call("audio_effect_create", {N(-1)}).Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Call("audio_music_is_playing", {}).Kind(), uint32_t(VALUE_BOOL));
    EXPECT_NE(m_engine.Log().find("audio_music_is_playing :: deprecated function"), std::string::npos);
    Call("audio_free_play_queue", {});
    EXPECT_NE(error.find("audio_free_play_queue requires at least 1 argument"), std::string::npos) << error;
}

TEST_F(SoundEngineTest, AListenerInfoWithoutItsArgumentIsACountError)
{
    ASSERT_TRUE(Start());
    Call("audio_get_listener_info", {});
    EXPECT_NE(error.find("audio_get_listener_info requires at least 1 argument"), std::string::npos) << error;
}

TEST_F(SoundEngineTest, ABusArgumentOfAnotherKindIsARuntimeError)
{
    ASSERT_TRUE(Start());
    Call("audio_bus_clear_emitters", {N(3)});
    EXPECT_NE(error.find("expecting a Struct.AudioBus"), std::string::npos) << error;
}

TEST_F(SoundEngineTest, ABufferSoundChecksItsBufferInOrder)
{
    ASSERT_TRUE(Start());
    int32_t grow = Buffer_Create(64, 1, 1);
    int32_t fixed = Buffer_Create(64, 0, 1);
    // Nothing was written to the buffer, so its used size is set by hand: the range check below
    // must have 64 bytes to measure against.
    Buffer_Get(fixed)->m_usedSize = 64;
    struct Case {
        int32_t buffer, format, rate, offset, length, channels;
        const char* text;
    };
    // The rows follow the order of the checks. The second row has every later argument wrong too,
    // yet the buffer type is what gets reported. In the sixth, 40 + 32 = 72 bytes go past the 64
    // in use, and in the seventh the channels are named before the zero length.
    const Case cases[] = {
        {999, 4, 22050, 0, 32, 0, "invalid buffer id: 999"},
        {grow, 7, 1, -1, 0, 9, "unsupported buffer type (buffer_grow)"},
        {fixed, 2, 22050, 0, 32, 0, "unsupported format"},
        {fixed, 4, 96000, 0, 32, 0, "unsupported sample rate"},
        {fixed, 4, 22050, -4, 32, 0, "offset cannot be a negative value"},
        {fixed, 4, 22050, 40, 32, 0, "not enough data in buffer to create sound with offset 40 length 32"},
        {fixed, 4, 22050, 0, 0, 3, "channels should be audio_mono, audio_stereo, or audio_3d"},
        {fixed, 4, 22050, 0, 0, 1, "length must be greater than zero"},
    };
    for (const Case& c : cases) {
        ConsoleCapture console;
        EXPECT_EQ(Audio_BufferSoundCreate(c.buffer, c.format, c.rate, c.offset, c.length, c.channels), -1);
        EXPECT_NE(console.Text().find(c.text), std::string::npos) << c.text << "\n" << console.Text();
    }
    int32_t sound = Audio_BufferSoundCreate(fixed, 4, 22050, 0, 64, 0);
    EXPECT_GE(sound, 100000);
    // The sound holds a use of its buffer from its creation until it is freed, when the count
    // returns to 0.
    EXPECT_EQ(Buffer_Get(fixed)->m_audioUseCount, 1);
    EXPECT_TRUE(Audio_BufferSoundFree(sound));
    EXPECT_EQ(Buffer_Get(fixed)->m_audioUseCount, 0);
}

TEST_F(SoundEngineTest, FreeingAQueuePostsItsEventsAtOnce)
{
    ASSERT_TRUE(Start());
    Frame();
    Events().clear();
    int32_t buffer = Buffer_Create(4000, 0, 1);
    Buffer_Get(buffer)->m_usedSize = 4000;
    int32_t queue = Audio_QueueCreate(4, 16000, 0);
    ASSERT_GE(queue, 200000);
    EXPECT_GE(Audio_QueueBuffer(queue, buffer, 0, 4000), 0);
    EXPECT_EQ(Buffer_Get(buffer)->m_audioUseCount, 1);
    EXPECT_TRUE(Audio_QueueFree(queue));
    // Delivers the requests without an audio tick in between, which shows that freeing the queue
    // posts the event itself.
    Async_ProcessRequests();
    std::vector<Event> events = EventsOf(74);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].numbers["queue_id"], queue);
    EXPECT_EQ(events[0].numbers["buffer_id"], buffer);
    // The flag marks the buffer as handed back because the queue is gone, not because it was
    // played through.
    EXPECT_EQ(events[0].numbers["queue_shutdown"], 1.0);
    EXPECT_EQ(Buffer_Get(buffer)->m_audioUseCount, 0);
}

TEST_F(SoundEngineTest, ThrowOnErrorTurnsALibraryRefusalIntoAScriptError)
{
    ASSERT_TRUE(Start());
    // Throwing is off at first, so the refusal is logged and the script carries on without an
    // error.
    Call("audio_falloff_set_model", {N(9)});
    EXPECT_EQ(error, "");
    EXPECT_NE(m_engine.Log().find("Error: Value does not map to an audio falloff model"), std::string::npos);
    // The switch outlives this engine's run, so the fixture's TearDown turns it off again for the
    // tests that follow.
    Call("audio_throw_on_error", {N(1)});
    Call("audio_falloff_set_model", {N(9)});
    EXPECT_NE(error.find("Value does not map to an audio falloff model"), std::string::npos) << error;
    EXPECT_EQ(error.find("Warning!"), std::string::npos) << error;
}

// --- bus and effect structs

double Member(ZZObjectBase* object, const char* name, int32_t index = INDEX_WHOLE_VALUE)
{
    RValue out;
    RValue_InitUnset(&out);
    Variable_GetFromObject(object, Variable_FindOrAddSlot(name), index, &out, false);
    // An object has no number to give and reads as 0, so an expected 0 does not tell the two
    // apart.
    double value = out.Kind() == VALUE_OBJECT ? 0.0 : RValue_ToReal(&out);
    RValue_Free(&out);
    return value;
}

// Writes by variable slot, as a script's assignment would, so that the struct's own limits are
// applied to the value.
void SetMember(ZZObjectBase* object, const char* name, double value)
{
    RValue v;
    RValue_InitReal(&v, value);
    object->SetVariable(Variable_FindOrAddSlot(name), INDEX_WHOLE_VALUE, &v);
}

TEST_F(SoundEngineTest, EffectParametersAreClampedAndPassThroughSinglePrecision)
{
    ASSERT_TRUE(Start());
    AudioEffectStruct* crusher = Audio_EffectStructCreate(kEffectBitcrusher, nullptr);
    // A pointer in a C++ local does not hold a struct for the collector, so one that is used over
    // several calls has to be kept alive explicitly.
    GC_KeepAlive(crusher);
    SetMember(crusher, "factor", 150);
    EXPECT_EQ(Member(crusher, "factor"), 100.0);
    SetMember(crusher, "factor", 2.7);
    // The fraction is cut off, not rounded: 2.7 becomes 2.
    EXPECT_EQ(Member(crusher, "factor"), 2.0);
    SetMember(crusher, "mix", NAN);
    EXPECT_EQ(Member(crusher, "mix"), 0.0);
    SetMember(crusher, "mix", 0.1);
    // The value is stored as a float, so 0.1 comes back as the nearest float widened to double,
    // which is not equal to the double 0.1.
    EXPECT_EQ(Member(crusher, "mix"), double(0.1f));
    AudioEffectStruct* lowpass = Audio_EffectStructCreate(kEffectLPF2, nullptr);
    GC_KeepAlive(lowpass);
    SetMember(lowpass, "cutoff", 30000);
    EXPECT_EQ(Member(lowpass, "cutoff"), 21600.0);
    SetMember(lowpass, "cutoff", 5);
    EXPECT_EQ(Member(lowpass, "cutoff"), 10.0);
    EXPECT_EQ(Member(lowpass, "type"), double(kEffectLPF2));
}

TEST_F(SoundEngineTest, OneEffectInTwoSlotsHasTwoLibraryEffects)
{
    ASSERT_TRUE(Start());
    AudioBusStruct* bus = Audio_BusCreate();
    ASSERT_NE(bus, nullptr);
    GC_KeepAlive(bus);
    AudioEffectStruct* gain = Audio_EffectStructCreate(kEffectGain, nullptr);
    bus->SetEffect(0, gain);
    // Placing the same struct a second time gives it a second library effect. Placements lists
    // them in the order they were made, so index 0 belongs to the new bus and index 1 to the main
    // bus.
    AudioBusStruct::GetMain()->SetEffect(3, gain);
    ASSERT_EQ(gain->Placements().size(), 2u);
    int32_t first = gain->Placements()[0];
    int32_t second = gain->Placements()[1];
    gain->SetParameter(1, 0.25);
    int32_t slotEffect = -1;
    ZZAL_BusGetEffect(bus->LibraryBus(), 0, &slotEffect);
    EXPECT_EQ(slotEffect, first);
    bus->SetEffect(0, nullptr);
    EXPECT_EQ(gain->Placements(), std::vector<int32_t>{second});
    // The variable still holds the first effect's number, so the -1 checked next must have been
    // written by this call.
    ZZAL_BusGetEffect(bus->LibraryBus(), 0, &slotEffect);
    EXPECT_EQ(slotEffect, -1);
    AudioBusStruct::GetMain()->SetEffect(3, nullptr);
    EXPECT_TRUE(gain->Placements().empty());
}

// A bus struct the collector frees on its own thread leaves its library bus to the game thread: the thread itself
// neither calls the library nor touches the bus table (it used to, with the bus already handed over, and warned
// from the thread of a bus that did not exist).
TEST_F(SoundEngineTest, ABusFreedOnTheCollectorsThreadIsDestroyedByTheGameThreadAlone)
{
    ASSERT_TRUE(Start());
    GC_SetAutomatic(true);
    GC_SetTargetFrameTime(1000000);
    AudioBusStruct* bus = Audio_BusCreate();
    ASSERT_NE(bus, nullptr);
    // Copied now, because the struct must not be read once it may have been collected.
    const int32_t library = bus->LibraryBus();
    ASSERT_NE(library, AudioBusStruct::GetMain()->LibraryBus()) << "a new bus took the main bus's number";
    const size_t mark = m_engine.Log().size();
    // Nothing keeps the bus alive here, so this pass may collect it. The loop after it goes on
    // stepping the pass until it ends, with a limit so that a stuck pass fails the test instead of
    // hanging it.
    GC_CollectGenerations(-1);
    for (int i = 0; i < 100000 && GC_PassInProgress(); ++i)
        GC_CollectGenerations(-1);
    ASSERT_FALSE(GC_PassInProgress());
    // Waits for the thread's batch.
    GC_CollectFull();
    // At this point the two sides differ on purpose: the struct is no longer found by its number,
    // while the library bus lives on until the frame below destroys it.
    EXPECT_EQ(AudioBusStruct::FromLibraryBus(library), nullptr);
    EXPECT_EQ(m_engine.Log().find("audio bus", mark), std::string::npos) << m_engine.Log().substr(mark);
    int32_t emitters = 0;
    EXPECT_EQ(ZZAL_BusGetEmitterCount(library, &emitters), ZZAL_OK) << "destroyed before the game thread's tick";
    Frame();
    EXPECT_NE(ZZAL_BusGetEmitterCount(library, &emitters), ZZAL_OK);
}

TEST_F(SoundEngineTest, TheBusEffectsMemberIsReadFreshAndWrittenByElement)
{
    ASSERT_TRUE(Start());
    AudioBusStruct* bus = AudioBusStruct::GetMain();
    int32_t effects = Variable_FindOrAddSlot("effects");
    RValue fx;
    RValue_InitObject(&fx, Audio_EffectStructCreate(kEffectDelay, nullptr));
    bus->SetVariable(effects, 2, &fx);
    EXPECT_EQ(bus->GetEffect(2), fx.obj);
    // A write at -1 must change nothing: the array read back still has eight elements, with
    // element 0 undefined and element 2 as set before.
    bus->SetVariable(effects, -1, &fx);
    RValue whole;
    RValue_InitUnset(&whole);
    Variable_GetFromObject(bus, effects, INDEX_WHOLE_VALUE, &whole, false);
    ASSERT_EQ(whole.Kind(), uint32_t(VALUE_ARRAY));
    EXPECT_EQ(whole.arr->length, 8);
    EXPECT_EQ(whole.arr->items[2].obj, fx.obj);
    EXPECT_EQ(whole.arr->items[0].Kind(), uint32_t(VALUE_UNDEFINED));
    RValue_Free(&whole);
    RValue undefined;
    undefined.v64 = 0;
    undefined.flags = 0;
    undefined.kind = VALUE_UNDEFINED;
    // Writing undefined to an element empties that slot of the bus.
    bus->SetVariable(effects, 2, &undefined);
    EXPECT_EQ(bus->GetEffect(2), nullptr);
    // The running game has its names: the error is a script exception.
    std::string message;
    // The valid elements are 0 to 7, so 8 is the first index past the end. It throws, and the slot
    // emptied before must still be empty afterwards.
    try {
        bus->SetVariable(effects, 8, &fx);
    } catch (const DEDUDEvoruvuvu& e) {
        message = e.Message();
    }
    EXPECT_NE(message.find("Invalid index 8 for array of size 8."), std::string::npos) << message;
    EXPECT_EQ(bus->GetEffect(2), nullptr);
}

TEST_F(SoundEngineTest, AnEqWithoutParametersIsACurveAndWithAnEmptyStructFlat)
{
    ASSERT_TRUE(Start());
    auto* curve = static_cast<EQEffectStruct*>(Audio_EffectStructCreate(kEffectEQ, nullptr));
    GC_KeepAlive(curve);
    // Parameter 3 is a band's linear gain, so the decibel values of the default curve are
    // converted before they are compared.
    EXPECT_NEAR(curve->Band(1)->Parameter(3), Audio_DbToLin(12.0), 1e-6);
    EXPECT_NEAR(curve->Band(2)->Parameter(3), Audio_DbToLin(-24.0), 1e-6);
    EXPECT_NEAR(curve->Band(6)->Parameter(3), Audio_DbToLin(18.0), 1e-6);
    // The outermost bands sit at 10 and 21600, the same limits to which the low-pass cutoff is
    // clamped in the test of effect parameters.
    EXPECT_EQ(curve->Band(0)->Parameter(1), 10.0);
    EXPECT_EQ(curve->Band(7)->Parameter(1), 21600.0);
    ZZObjectBase* empty = ZZObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObject(empty);
    GC_KeepAlive(empty);
    auto* flat = static_cast<EQEffectStruct*>(Audio_EffectStructCreate(kEffectEQ, empty));
    GC_KeepAlive(flat);
    // Flat means a gain of 1. Bands 0 and 7 are left out, as the default curve checks their
    // parameter 1 and not a gain.
    for (int32_t band : {1, 2, 3, 4, 5, 6})
        EXPECT_NEAR(flat->Band(band)->Parameter(3), 1.0, 1e-6) << band;
}

TEST_F(SoundEngineTest, AudioBusMainIsTheMainBusStruct)
{
    ASSERT_TRUE(Start());
    ASSERT_NE(Variable_Sources().mainAudioBus, nullptr);
    EXPECT_EQ(Variable_Sources().mainAudioBus(), AudioBusStruct::GetMain());
    // The main bus is number 0 in the library, so looking that number up must lead to the same
    // struct.
    EXPECT_EQ(AudioBusStruct::FromLibraryBus(0), AudioBusStruct::GetMain());
}

// A finite gain huge enough to fill the mix, on a voice, an emitter, a bus or the master, with a reverb or a delay on
// the main bus: once the loud voice stopped (or the master came back to 1), a second of mixed audio later the other
// voice is heard again within 6 dB of the level it had alone, not under the effect's tail of the loud one: what a
// bus hands its effects, and the mix the device, is bounded to 12 dB over full scale.
enum class HugeGain { Voice, Emitter, Bus, Master };

struct HugeGainCase {
    const char* name;
    HugeGain gain;
    int32_t effect;
};

class AHugeGain : public SoundEngineTest, public testing::WithParamInterface<HugeGainCase> {
protected:
    // The peak of the next so many frames of mixed audio, a game frame after each 800.
    double PeakOf(int32_t frames)
    {
        double peak = 0.0;
        for (int32_t done = 0; done < frames; done += 800) {
            // Empties the device before each block, so that the peak covers just the frames
            // rendered by this call and nothing louder from earlier.
            ZZAL_MemoryDeviceClear();
            // A NaN has to be turned into infinity here: every comparison with NaN is false, so
            // std::max would keep the old peak and hide it.
            for (float sample : EngineHarness::RenderAudio(800))
                peak = std::max(peak, std::isfinite(sample) ? double(std::fabs(sample)) : HUGE_VAL);
            Frame();
        }
        return peak;
    }
    double Handle(const RValue& value) { return Num(value); }
};

TEST_P(AHugeGain, DepartureIsBoundedBeforeTheEffectsSoTheOtherVoiceIsHeardWithinASecond)
{
    ASSERT_TRUE(Start());
    Frame();
    RValue effect = Call("audio_effect_create", {N(GetParam().effect)});
    ASSERT_EQ(effect.Kind(), VALUE_OBJECT);
    AudioBusStruct::GetMain()->SetVariable(Variable_FindOrAddSlot("effects"), 0, &effect);
    Call("audio_play_sound", {N(0), N(0), N(1)});
    // Measured with the effect already in place, so the level to return to includes what the
    // effect adds to the looping voice.
    const double alone = PeakOf(48000);
    ASSERT_GT(alone, 0.1);

    double loud = -1;
    switch (GetParam().gain) {
    case HugeGain::Voice:
        loud = Handle(Call("audio_play_sound", {N(0), N(0), N(1)}));
        // 3e38 is just under the largest finite float, about 3.4e38, so the gain itself is
        // accepted. The fade time of 0 applies it at once.
        Call("audio_sound_gain", {N(loud), N(3e38), N(0)});
        break;
    case HugeGain::Emitter: {
        const double emitter = Num(Call("audio_emitter_create", {}));
        Call("audio_emitter_gain", {N(emitter), N(1e30)});
        loud = Handle(Call("audio_play_sound_on", {N(emitter), N(0), N(1), N(0)}));
        break;
    }
    case HugeGain::Bus: {
        RValue bus = Call("audio_bus_create", {});
        ASSERT_EQ(bus.Kind(), VALUE_OBJECT);
        RValue gain;
        RValue_InitReal(&gain, 1e30);
        bus.obj->SetVariable(Variable_FindOrAddSlot("gain"), INDEX_WHOLE_VALUE, &gain);
        const double emitter = Num(Call("audio_emitter_create", {}));
        // The voice reaches the huge gain through an emitter routed to the new bus, which leaves
        // the main bus and the first voice at their own gains.
        Call("audio_emitter_bus", {N(emitter), Obj(bus.obj)});
        loud = Handle(Call("audio_play_sound_on", {N(emitter), N(0), N(1), N(0)}));
        break;
    }
    case HugeGain::Master:
        // The master scales the whole mix, so the voice already playing becomes the loud one and
        // no second voice is needed; loud stays at -1.
        Call("audio_master_gain", {N(1e30)});
        break;
    }
    // Call overwrites the error each time, so this speaks for the last call made in the chosen
    // case.
    ASSERT_EQ(error, "");
    EXPECT_GT(PeakOf(24000), 1.0) << "the huge gain is heard";
    if (GetParam().gain == HugeGain::Master)
        Call("audio_master_gain", {N(1)});
    else
        Call("audio_stop_sound", {N(loud)});
    // Called for its effect alone: it lets one second of mixed audio pass, in which the tail of
    // the loud part has to die away.
    PeakOf(48000);
    const double after = PeakOf(4800);
    // A factor of 2 in amplitude is about 6 dB. The upper bound catches a tail that is still
    // ringing, the lower one a voice that was lost or is still held down.
    EXPECT_LT(after, alone * 2) << "alone the other voice peaked at " << alone;
    EXPECT_GT(after, alone / 2) << "alone the other voice peaked at " << alone;
}

INSTANTIATE_TEST_SUITE_P(
    OnTheMainBus, AHugeGain,
    testing::Values(HugeGainCase{"VoiceUnderReverb", HugeGain::Voice, kEffectReverb1},
                    HugeGainCase{"VoiceUnderDelay", HugeGain::Voice, kEffectDelay},
                    HugeGainCase{"EmitterUnderReverb", HugeGain::Emitter, kEffectReverb1},
                    HugeGainCase{"BusUnderReverb", HugeGain::Bus, kEffectReverb1},
                    HugeGainCase{"MasterUnderDelay", HugeGain::Master, kEffectDelay}),
    [](const testing::TestParamInfo<HugeGainCase>& info) { return std::string(info.param.name); });

} // namespace
