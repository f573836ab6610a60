// The playthrough: the route played by the bot while "-record" writes every frame's input (made only on purpose,
// by `make playthrough-record`), and the kept recording played back with "-playback", headless, with nobody at the
// keys: the game must go the same way through the rooms.
#include "PlayerBot.h"
#include "../GameWorld.h"
#include "Route.h"

#include "support/EngineHarness.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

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

bool Faultless(const std::string& log)
{
    return log.find("ERROR") == std::string::npos && log.find("runs as a placeholder") == std::string::npos;
}

// Plays the route and keeps its recording: `make playthrough-record` runs it on purpose, never `make test`.
TEST(Playthrough, DISABLED_RecordTheRoute)
{
    const std::vector<RouteStep> route = Route_Load(Kept("route.txt"));
    TempFolder folder;
    const std::string raw = folder.File("playthrough.rec");
    RoomTrail trail;
    {
        EngineHarness engine(LinkCompiledGame);
        ASSERT_TRUE(engine.Start(PackedGame(), "-record " + raw)) << engine.Log();
        PlayerBot bot(route);
        const bool finished = bot.Run();
        EXPECT_TRUE(finished) << bot.Failure() << "\nrooms " << bot.Trail().Text();
        EXPECT_TRUE(Faultless(engine.Log())) << engine.Log();
        std::printf("playthrough recorded: %d frames; rooms %s\n", bot.Frames(), bot.Trail().Text().c_str());
        if (!finished)
            return;
        trail = bot.Trail();
    }
    const std::vector<uint8_t> frames = ReadAll(raw);
    ASSERT_EQ(frames.size() % kFrameBlock, 0u);
    ASSERT_TRUE(Deflate(frames, Kept("playthrough.rec.gz")));
    std::ofstream(Kept("playthrough.trail")) << trail.Lines();
}

class PlaythroughPlayback : public ::testing::Test {
protected:
    // The kept recording played back to its last frame; the rooms it went through.
    static RoomTrail PlayBack(std::string* log, int32_t* frames)
    {
        TempFolder folder;
        const std::string raw = folder.File("playthrough.rec");
        EXPECT_TRUE(Inflate(Kept("playthrough.rec.gz"), raw)) << "the kept recording cannot be read";
        const int32_t recorded = int32_t(ReadAll(raw).size() / kFrameBlock);
        EngineHarness engine(LinkCompiledGame);
        RoomTrail trail;
        if (!engine.Start(PackedGame(), "-playback " + raw)) {
            ADD_FAILURE() << engine.Log();
            return trail;
        }
        trail.Observe(0);
        const auto start = std::chrono::steady_clock::now();
        for (*frames = 0; *frames < recorded && EngineHarness::StepFrames(1) == 1;)
            trail.Observe(++*frames);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("playback: %d frames, %.0f frames a second\n", *frames, *frames / seconds);
        *log = engine.Log();
        return trail;
    }
};

// Partial: the kept route ends where the bot got to so far. Its playback must enter the rooms of the game's order
// up to there, each once, in the very frames the recording entered them, with no runtime error on the consoles.
TEST_F(PlaythroughPlayback, PartialRouteEntersItsRoomsInOrderOnTheRecordedFrames)
{
    std::string log;
    int32_t frames = 0;
    const RoomTrail trail = PlayBack(&log, &frames);
    const std::vector<int32_t> rooms = trail.Rooms();
    ASSERT_LE(rooms.size(), kRoomOrder.size()) << "rooms " << trail.Text();
    EXPECT_TRUE(std::equal(rooms.begin(), rooms.end(), kRoomOrder.begin())) << "rooms " << trail.Text();
    std::ifstream kept(Kept("playthrough.trail"));
    const std::string recorded((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(trail.Lines(), recorded);
    EXPECT_TRUE(Faultless(log)) << log;
    std::printf("playthrough (partial): %d frames; rooms %s\n", frames, trail.Text().c_str());
}

TEST(PlaythroughRoute, StepsParseAndBadLinesAreNamed)
{
    const std::vector<RouteStep> steps = Route_Parse("# menu\nroom 3\npoint 240 160 # play\nclick\npress e\n\n");
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[1].action, RouteAction::Point);
    EXPECT_EQ(steps[1].b, 160);
    EXPECT_EQ(steps[3].a, 'E');
    EXPECT_EQ(steps[3].line, 5);

    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"jump 1", "route line 1: unknown step \"jump\""},
        {"room 3\nwalk 10", "route line 2: \"walk\" needs 2 numbers"},
        {"press shift", "route line 1: press needs one key"},
        {"click 4", "route line 1: unexpected \"4\""},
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
