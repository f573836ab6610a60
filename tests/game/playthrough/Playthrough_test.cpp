// The playthrough: the route played by the bot while "-record" writes every frame's input and chosen frames are
// kept as pictures (made only on purpose, by `make playthrough-record`), and the kept recording played back with
// "-playback", headless, with nobody at the keys: the game must go the same way from the menu to its end.
#include "PlayerBot.h"
#include "../GameWorld.h"
#include "Route.h"

#include "audio/Audio_Interface.h"
#include "objects/CObject.h"
#include "objects/Instance_Lists.h"
#include "shell/RunState.h"
#include "support/ChildProcess.h"
#include "support/EngineHarness.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

namespace {

constexpr size_t kFrameBlock = 5138;

std::string Kept(const std::string& name)
{
    return std::string(TOVRICK_PLAYTHROUGH_DIR) + "/" + name;
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The kept recording inflated into a file of its own; false when it is missing or damaged.
bool Inflate(const std::string& from, const std::string& to)
{
    gzFile in = gzopen(from.c_str(), "rb");
    if (!in)
        return false;
    std::ofstream out(to, std::ios::binary);
    char chunk[1 << 16];
    int read = 0;
    while ((read = gzread(in, chunk, sizeof chunk)) > 0)
        out.write(chunk, read);
    const bool whole = read == 0;
    gzclose(in);
    return whole && bool(out);
}

// The recording compressed beside its final name, which it takes only when written whole.
bool Deflate(const std::vector<uint8_t>& bytes, const std::string& to)
{
    const std::string part = to + ".part";
    gzFile out = gzopen(part.c_str(), "wb9");
    if (!out)
        return false;
    const bool written = gzwrite(out, bytes.data(), unsigned(bytes.size())) == int(bytes.size());
    if (gzclose(out) != Z_OK || !written) {
        std::remove(part.c_str());
        return false;
    }
    return std::rename(part.c_str(), to.c_str()) == 0;
}

// The rooms of the whole game, in the order a playthrough enters them.
const std::vector<int32_t> kRoomOrder = {3, 5, 1, 2, 6, 7, 8, 0, 4};
constexpr int32_t kRoomSquare = 0, kRoomEnding = 4;
constexpr int32_t kObjBoss = 4;
// In a 1080 x 720 GUI the ending ends the game this many steps after it is made.
constexpr int32_t kEndingSteps = 1063;
const char* const kGameEnd = "###game_end###0";

bool Faultless(const std::string& log)
{
    return log.find("ERROR") == std::string::npos;
}

// The kept pictures: "NN_name.png" in the reference folder, and the frames they were taken at in "frames.txt",
// one "frame name" line each.
struct KeptPicture {
    int32_t frame;
    std::string name;
};
const std::string kReferenceFolder = Kept("reference");

std::vector<KeptPicture> KeptPictures()
{
    std::ifstream in(kReferenceFolder + "/frames.txt");
    std::vector<KeptPicture> pictures;
    KeptPicture picture{};
    while (in >> picture.frame >> picture.name)
        pictures.push_back(picture);
    return pictures;
}

bool KeepPictures(const std::vector<PlayerBot::Picture>& pictures)
{
    std::filesystem::remove_all(kReferenceFolder);
    std::filesystem::create_directories(kReferenceFolder);
    std::string list;
    for (const PlayerBot::Picture& picture : pictures) {
        if (!picture.image.WritePng(kReferenceFolder + "/" + picture.name + ".png"))
            return false;
        list += std::to_string(picture.frame) + " " + picture.name + "\n";
    }
    std::ofstream(kReferenceFolder + "/frames.txt") << list;
    return true;
}

// Plays the route and keeps its recording and its pictures: `make playthrough-record` runs it on purpose, never
// `make test`. Look at the new pictures before keeping them.
TEST(Playthrough, DISABLED_RecordTheRoute)
{
    const std::vector<RouteStep> route = Route_Load(Kept("route.txt"));
    TempFolder folder;
    const std::string raw = folder.File("playthrough.rec");
    RoomTrail trail;
    std::vector<PlayerBot::Picture> pictures;
    {
        EngineHarness engine(LinkCompiledGame);
        ASSERT_TRUE(engine.Start(PackedGame(), "-record " + raw)) << engine.Log();
        PlayerBot bot(route);
        const bool finished = bot.Run();
        EXPECT_TRUE(finished) << bot.Failure() << "\nrooms " << bot.Trail().Text();
        EXPECT_TRUE(Faultless(engine.Log())) << engine.Log();
        EXPECT_NE(engine.Log().find(kGameEnd), std::string::npos) << "the route does not end the game";
        std::printf("playthrough recorded: %d frames; rooms %s\n", bot.Frames(), bot.Trail().Text().c_str());
        if (!finished || HasFailure())
            return;
        trail = bot.Trail();
        pictures = bot.Pictures();
    }
    const std::vector<uint8_t> frames = ReadAll(raw);
    ASSERT_EQ(frames.size() % kFrameBlock, 0u);
    ASSERT_TRUE(Deflate(frames, Kept("playthrough.rec.gz")));
    std::ofstream(Kept("playthrough.trail")) << trail.Lines();
    ASSERT_TRUE(KeepPictures(pictures));
}

// The music assets, by name, whose sound plays now.
std::set<std::string> MusicPlaying()
{
    std::set<std::string> names;
    for (const int32_t music : {37, 38, 39, 56})
        if (Audio_SoundIsPlaying(music))
            names.insert(Audio_SoundGetName(music));
    return names;
}

// The objects of the live instances, by name (one entry per instance).
std::multiset<std::string> LiveObjects()
{
    std::multiset<std::string> names;
    for (int32_t i = 0; i < Instance_ActiveCount(); ++i)
        if (CInstance* instance = Instance_IdGet(i))
            names.insert(Object_GetName(instance->i_objectindex));
    return names;
}

int32_t InstanceNumber(int32_t object)
{
    static TslDirect number{"instance_number"};
    return int32_t(Tsl_CallDirect(nullptr, nullptr, number, Tsl_Asset(TSL_OBJECT, object)).Real());
}

// What one playback of the kept recording showed.
struct Playback {
    RoomTrail trail;
    int32_t frames = 0;
    int32_t recorded = 0;
    bool ended = false;
    std::string log;
    double framesPerSecond = 0;
    std::map<std::string, FrameImage> pictures;
    // The frame after each kept picture's, by the picture's name: the hash the two playbacks compare.
    std::map<std::string, uint64_t> after;
    // The window's size at the ending's last frame.
    int32_t endingWidth = 0, endingHeight = 0;
    // The frame the ending was entered in.
    int32_t endingEntered = -1;
    // The music a while into each room (or at its end, for a shorter one), and a while into the boss fight.
    std::map<int32_t, std::set<std::string>> roomMusic;
    std::set<std::string> fightMusic;
    // The live instances of the last frame the game ran.
    std::multiset<std::string> lastObjects;
    // The loudest sample of the mix heard once in the ending, when the playback listens.
    float endingPeak = 0;
};

// A sanitizer build plays the route back once: a playback there takes some four times as long, and one playback
// runs every path the sanitizers watch. The second playback (the same frames again, the pictures without the
// lighting's blur and shadows, the ending's music) runs in the normal build.
#if defined(TOVRICK_PLAYTHROUGH_ONCE)
constexpr bool kPlaysTwice = false;
#else
constexpr bool kPlaysTwice = true;
#endif

// Music settles this many frames after a room or the boss appears (a track may fade across the change).
constexpr int32_t kMusicSettles = 60;
// A tenth of a second of the mix at 48 kHz.
constexpr int32_t kListenFrames = 4800;

// The mix the memory device renders from the voices playing now: its loudest sample.
float LoudestSampleNow()
{
    float peak = 0;
    for (const float sample : EngineHarness::RenderAudio(kListenFrames))
        peak = std::max(peak, std::fabs(sample));
    return peak;
}

// The lighting's blur and shadows off for the frames while it lives, then as they were: the blur amount of the
// room's lighting system, and every light ignoring the walls (a light made meanwhile keeps its shadows). Neither is
// read by anything but the lighting's drawing, so the game goes on as it would have.
class LightingOff {
public:
    LightingOff()
    {
        if (ZZObjectBase* system = Tsl_ObjectOf(Tsl_Global(vars::lighting))) {
            m_system = Tsl_Copy(Tsl_Global(vars::lighting));
            m_blur = Tsl_Copy(Tsl_Var(system, vars::blur_amount));
            Tsl_SetVar(system, vars::blur_amount, Tsl_Number(0).v);
        }
        static TslDirect find{"instance_find"};
        for (int32_t i = 0; i < InstanceNumber(kObjLight); ++i) {
            const TslValue found =
                Tsl_CallDirect(nullptr, nullptr, find, Tsl_Asset(TSL_OBJECT, kObjLight), Tsl_Number(i));
            const int32_t id = RValue_ToInt32(&found.v);
            if (ZZObjectBase* light = Instance_FindById(id)) {
                m_lights.emplace_back(id, Tsl_Copy(Tsl_Var(light, vars::light_ignore_walls)));
                Tsl_SetVar(light, vars::light_ignore_walls, Tsl_Bool(true).v);
            }
        }
    }
    ~LightingOff()
    {
        ZZObjectBase* system = Tsl_ObjectOf(Tsl_Global(vars::lighting));
        if (system && system == Tsl_ObjectOf(m_system.v))
            Tsl_SetVar(system, vars::blur_amount, m_blur.v);
        for (const auto& [id, ignore] : m_lights)
            if (ZZObjectBase* light = Instance_FindById(id))
                Tsl_SetVar(light, vars::light_ignore_walls, ignore.v);
    }
    LightingOff(const LightingOff&) = delete;
    LightingOff& operator=(const LightingOff&) = delete;

private:
    static constexpr int32_t kObjLight = 22;
    TslValue m_system, m_blur;
    std::vector<std::pair<int32_t, TslValue>> m_lights;
};

const KeptPicture* PictureAt(const std::vector<KeptPicture>& pictures, int32_t frame)
{
    for (const KeptPicture& picture : pictures)
        if (picture.frame == frame)
            return &picture;
    return nullptr;
}

// A playback renders the mix only where asked (listenAt): rendering moves the voices on, which the game can read.
// With unlit, each kept picture's frame is drawn with the lighting's blur and shadows off.
Playback PlayBack(const std::vector<KeptPicture>& wanted, int32_t listenAt = -1, bool unlit = false)
{
    Playback run;
    TempFolder folder;
    const std::string raw = folder.File("playthrough.rec");
    if (!Inflate(Kept("playthrough.rec.gz"), raw)) {
        ADD_FAILURE() << "the kept recording cannot be read";
        return run;
    }
    run.recorded = int32_t(ReadAll(raw).size() / kFrameBlock);
    EngineHarness engine(LinkCompiledGame);
    if (!engine.Start(PackedGame(), "-playback " + raw)) {
        ADD_FAILURE() << engine.Log();
        return run;
    }
    run.trail.Observe(0);
    int32_t roomSince = 0, bossSince = -1;
    const auto start = std::chrono::steady_clock::now();
    while (run.frames < run.recorded) {
        std::optional<LightingOff> off;
        if (unlit && PictureAt(wanted, run.frames + 1))
            off.emplace();
        if (EngineHarness::StepFrames(1) != 1)
            break;
        ++run.frames;
        if (!g_RunState.running)
            break;
        const size_t rooms = run.trail.Entries().size();
        run.trail.Observe(run.frames);
        const int32_t room = RoomTrail::CurrentRoom();
        if (run.trail.Entries().size() != rooms)
            roomSince = run.frames;
        if (run.frames <= roomSince + kMusicSettles)
            run.roomMusic[room] = MusicPlaying();
        if (bossSince < 0 && room == kRoomSquare && InstanceNumber(kObjBoss) > 0)
            bossSince = run.frames;
        if (run.frames == bossSince + kMusicSettles)
            run.fightMusic = MusicPlaying();
        if (room == kRoomEnding) {
            run.lastObjects = LiveObjects();
            run.endingWidth = GR_GetWindowWidth();
            run.endingHeight = GR_GetWindowHeight();
            if (run.endingEntered < 0)
                run.endingEntered = run.frames;
        }
        if (run.frames == listenAt)
            run.endingPeak = LoudestSampleNow();
        for (const KeptPicture& picture : wanted) {
            if (picture.frame == run.frames)
                run.pictures[picture.name] = FrameImage::Capture();
            if (picture.frame + 1 == run.frames)
                run.after[picture.name] = FrameImage::Capture().hash;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.framesPerSecond = run.frames / seconds;
    run.ended = !g_RunState.running;
    run.log = engine.Log();
    std::printf("playback: %d frames, %.0f frames a second headless\n", run.frames, run.framesPerSecond);
    return run;
}

// A picture's match with its reference: the mean channel difference and the share of pixels off by more than
// the threshold stay within bounds that absorb the renderer's rounding but not a changed scene.
constexpr double kMeanChannelLimit = 1.0;
#if defined(TOVRICK_PLAYTHROUGH_ONCE)
// The pictures were recorded by the optimised gcc build; the sanitizer build (clang, unoptimised) samples the
// ending's stretched water differently at some 0.55% of its pixels, so its share is held to twice the bound.
constexpr double kShareOffLimit = 0.01;
#else
constexpr double kShareOffLimit = 0.005;
#endif
constexpr int32_t kOffThreshold = 8;

// The kept pictures of rooms seen under the lighting (the menu, the cut-scene's picture over the whole screen and
// the ending show none of it).
const std::set<std::string> kLitPictures = {"02_title_card", "04_corridor_light", "05_hall_light", "06_street_rain",
                                            "07_fade",       "08_street_quay",    "09_boss"};

// How far a picture lies outside the match with a reference: the larger of its mean channel difference and its
// share of pixels off, each over its bound. At 1 or below the picture matches.
double Mismatch(const FrameDifference& difference)
{
    return std::max(difference.meanChannel / kMeanChannelLimit, difference.shareOff / kShareOffLimit);
}

FrameImage KeptReference(const std::string& name)
{
    return FrameImage::ReadPng(kReferenceFolder + "/" + name + ".png");
}

// On a mismatch the actual picture and the difference go beside the test's output, named after the reference.
bool Matches(const std::string& name, const FrameImage& actual)
{
    const FrameImage reference = KeptReference(name);
    if (reference.Empty() || actual.Empty()) {
        ADD_FAILURE() << name << ": " << (reference.Empty() ? "no readable reference" : "no frame read back");
        return false;
    }
    const FrameDifference difference = Frame_Compare(actual, reference, kOffThreshold);
    if (Mismatch(difference) <= 1)
        return true;
    const std::string out = std::filesystem::absolute("playthrough-frames").string();
    std::filesystem::create_directories(out);
    actual.WritePng(out + "/" + name + ".actual.png");
    difference.picture.WritePng(out + "/" + name + ".difference.png");
    ADD_FAILURE() << name << ": mean channel difference " << difference.meanChannel << ", "
                  << difference.shareOff * 100 << "% of pixels off by more than " << kOffThreshold
                  << "; actual and difference written to " << out;
    return false;
}

// A kept picture must tell its frame from plainly wrong ones: an all-black frame, and, where the room's lighting
// shows, the same frame drawn with the lighting's blur and shadows off. Each margin is the factor by which the wrong
// frame misses the match; every one must exceed 1. A wrong frame that matches goes beside the test's output.
void ExpectWrongFramesFail(const std::vector<KeptPicture>& wanted, const std::map<std::string, FrameImage>& unlit)
{
    FrameImage black;
    black.rgb.assign(size_t(FrameImage::kWidth) * FrameImage::kHeight * 3, 0);
    const std::string out = std::filesystem::absolute("playthrough-frames").string();
    std::set<std::string> lit = kLitPictures;
    for (const KeptPicture& picture : wanted) {
        const FrameImage reference = KeptReference(picture.name);
        if (reference.Empty())
            continue;
        const double blackMargin = Mismatch(Frame_Compare(black, reference, kOffThreshold));
        EXPECT_GT(blackMargin, 1) << picture.name << ": an all-black frame matches it";
        if (!lit.erase(picture.name)) {
            std::printf("picture %-18s margin against black %6.2f\n", picture.name.c_str(), blackMargin);
            continue;
        }
        const auto drawn = unlit.find(picture.name);
        if (drawn == unlit.end() || drawn->second.Empty()) {
            ADD_FAILURE() << picture.name << ": its frame was not drawn without the lighting's blur and shadows";
            continue;
        }
        const double unlitMargin = Mismatch(Frame_Compare(drawn->second, reference, kOffThreshold));
        if (unlitMargin <= 1) {
            std::filesystem::create_directories(out);
            drawn->second.WritePng(out + "/" + picture.name + ".unlit.png");
            ADD_FAILURE() << picture.name << ": its frame without the lighting's blur and shadows matches it (margin "
                          << unlitMargin << "); that frame written to " << out;
        }
        std::printf("picture %-18s margin against black %6.2f, against no blur and shadows %6.2f\n",
                    picture.name.c_str(), blackMargin, unlitMargin);
    }
    for (const std::string& name : lit)
        ADD_FAILURE() << name << ": a picture of a lit room that is not kept";
}

// The figures of the second playback the test compares, handed from the child process that played it through a
// folder: a line per figure, and each picture in a file named after it.
void WriteSecondPlayback(const Playback& again, const std::string& folder)
{
    std::ofstream out(folder + "/second.txt");
    out.precision(9);
    out << "frames " << again.frames << "\npeak " << again.endingPeak << "\n";
    for (const auto& [name, hash] : again.after)
        out << "after " << name << " " << hash << "\n";
    for (const auto& [name, picture] : again.pictures) {
        if (picture.WritePng(folder + "/" + name + ".png"))
            out << "picture " << name << "\n";
    }
}

Playback ReadSecondPlayback(const std::string& folder)
{
    Playback again;
    std::ifstream in(folder + "/second.txt");
    std::string figure, name;
    while (in >> figure) {
        if (figure == "frames") {
            in >> again.frames;
        } else if (figure == "peak") {
            in >> again.endingPeak;
        } else if (figure == "after") {
            in >> name;
            in >> again.after[name];
        } else if (figure == "picture") {
            in >> name;
            again.pictures[name] = FrameImage::ReadPng(folder + "/" + name + ".png");
        }
    }
    return again;
}

// The first playback's own checks: the rooms, the ending, the music and the kept pictures.
void ExpectFirstPlayback(const Playback& run, const std::vector<KeptPicture>& wanted)
{
    ASSERT_GT(run.recorded, 0);
    EXPECT_EQ(run.trail.Rooms(), kRoomOrder) << "rooms " << run.trail.Text();
    std::ifstream kept(Kept("playthrough.trail"));
    EXPECT_EQ(run.trail.Lines(), std::string((std::istreambuf_iterator<char>(kept)), {}));
    EXPECT_TRUE(run.ended) << "the game still runs after the recording's " << run.recorded << " frames";
    EXPECT_NE(run.log.find(kGameEnd), std::string::npos);
    EXPECT_TRUE(Faultless(run.log)) << run.log;

    const std::set<std::string> menu{"mus_menu"}, indoors{"mus_indoor"}, streets{"mus_outdoor"};
    const std::map<int32_t, std::set<std::string>> music = {{3, menu},    {5, indoors}, {1, indoors},
                                                            {2, indoors}, {6, streets}, {7, streets},
                                                            {8, streets}, {0, streets}, {4, streets}};
    EXPECT_EQ(run.roomMusic, music);
    EXPECT_EQ(run.fightMusic, (std::set<std::string>{"mus_outdoor", "snd_boss_loop"}));
    EXPECT_EQ(run.lastObjects,
              (std::multiset<std::string>{"obj_outro", "obj_camera", "obj_music_manager", "obj_title"}));
    EXPECT_EQ(run.endingWidth, 1080);
    EXPECT_EQ(run.endingHeight, 720);
    EXPECT_EQ(run.frames - run.endingEntered, kEndingSteps) << "the ending's length in a 1080 x 720 GUI";

    int32_t matching = 0;
    for (const KeptPicture& picture : wanted) {
        const auto taken = run.pictures.find(picture.name);
        const FrameImage actual = taken == run.pictures.end() ? FrameImage{} : taken->second;
        matching += Matches(picture.name, actual);
    }
    std::printf("playthrough: game_end at frame %d; rooms %s; %d of %zu frames match\n", run.frames,
                run.trail.Text().c_str(), matching, wanted.size());
}

// The software rasteriser's worker threads for each playback, chosen before either process makes its context: none
// on fewer than eight processors, where the tests beside the playthrough need them and the workers would cost about a
// quarter more processor time in all; two on more, where the other tests are soon done and the two playbacks, then
// running alone, are the whole test run's wall time (some 1.5 times shorter with them). A number set in the
// environment is kept.
void ChooseRasteriserThreads()
{
    if (std::getenv("LP_NUM_THREADS"))
        return;
    cpu_set_t processors;
    const bool known = sched_getaffinity(0, sizeof processors, &processors) == 0;
    setenv("LP_NUM_THREADS", known && CPU_COUNT(&processors) >= 8 ? "2" : "0", 1);
}

// The second playback waits this long at most once the first is done: the test's own timeout lies beyond it, so
// that a stuck child is killed here rather than left behind.
constexpr std::chrono::seconds kSecondPlaybackWait{1800};

// The kept recording played back headless, twice, with nobody at the keys: it goes through every room once in
// the game's order on the recorded frames, reaches the game's end within the recording, matches the kept
// pictures (which an all-black frame and their frame without the lighting's blur and shadows do not), plays the
// right music, shows the ending in the window a 1920 x 1080 display gives and ends with only the ending's
// instances, and both runs agree frame for frame.
TEST(PlaythroughPlayback, ReachesTheEndingThroughEveryRoomMatchingTheKeptPictures)
{
    const std::vector<KeptPicture> wanted = KeptPictures();
    ASSERT_FALSE(wanted.empty()) << "no kept pictures in " << kReferenceFolder;
    // The second playback draws the pictures' frames without the lighting's blur and shadows, and listens to the
    // ending's music after the last picture. It runs in a child process beside the first: each is mostly the
    // software renderer's work in one thread, and neither needs the other's figures until both are done.
    int32_t lastPicture = 0;
    for (const KeptPicture& picture : wanted)
        lastPicture = std::max(lastPicture, picture.frame);
    ChooseRasteriserThreads();
    TempFolder shared;
    pid_t secondPlayback = -1;
    if (kPlaysTwice) {
        secondPlayback = StartChild([&wanted, &shared, lastPicture] {
            WriteSecondPlayback(PlayBack(wanted, lastPicture + kMusicSettles, true), shared.Path());
        });
        ASSERT_GE(secondPlayback, 0) << "the second playback's process could not be started";
    }

    const Playback run = PlayBack(wanted);
    ExpectFirstPlayback(run, wanted);
    if (!kPlaysTwice)
        return;

    ASSERT_EQ(WaitForChild(secondPlayback, kSecondPlaybackWait), "passed") << "the second playback";
    const Playback again = ReadSecondPlayback(shared.Path());
    EXPECT_GT(again.endingPeak, 0.001f) << "the ending's music is silent in the mix";
    EXPECT_EQ(again.frames, run.frames) << "a second playback ends on another frame";
    for (const KeptPicture& picture : wanted) {
        const auto first = run.after.find(picture.name), second = again.after.find(picture.name);
        ASSERT_TRUE(first != run.after.end() && second != again.after.end()) << picture.name;
        EXPECT_EQ(first->second, second->second) << "the frame after " << picture.name
                                                 << " differs between two playbacks";
    }
    ExpectWrongFramesFail(wanted, again.pictures);
}

TEST(PlaythroughRoute, StepsParseAndBadLinesAreNamed)
{
    const std::vector<RouteStep> steps =
        Route_Parse("# menu\nroom 3\npoint 240 160 # play\nclick\npress e\n\npicture 01_menu\nfight 4 160 0\n");
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[1].action, RouteAction::Point);
    EXPECT_EQ(steps[1].b, 160);
    EXPECT_EQ(steps[3].a, 'E');
    EXPECT_EQ(steps[3].line, 5);
    EXPECT_EQ(steps[4].name, "01_menu");
    EXPECT_EQ(steps[5].b, 160);

    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"jump 1", "route line 1: unknown step \"jump\""},
        {"room 3\nwalk 10", "route line 2: \"walk\" needs 2 numbers"},
        {"press shift", "route line 1: press needs one key"},
        {"click 4", "route line 1: unexpected \"4\""},
        {"picture", "route line 1: picture needs a name"},
        {"fight 4 160", "route line 1: \"fight\" needs 3 numbers"},
    };
    for (const auto& c : bad) {
        try {
            Route_Parse(c.text);
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

} // namespace
