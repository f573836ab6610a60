// Video playback in the whole engine on the test clock: videos made by the test (support/TestVideo.h) in the
// bundle, the built-ins called by name between frames, the asynchronous events 70 recorded as they are delivered,
// the surface read back and the sound heard on the memory audio device.
#include "../assets/ImageFixtures.h"

#include "core/RValue.h"
#include "data/Async_Requests.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Writer.h"
#include "core/MemoryManager.h"
#include "render/GR_Surface.h"
#include "support/BuiltinCaller.h"
#include "support/EngineHarness.h"
#include "support/TestVideo.h"
#include "video/VideoPlayer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kBlue = 0xFFFF0000, kWhite = 0xFFFFFFFF,
                   kGrey = 0xFF808080;
const std::vector<uint32_t> kColours = {kRed, kGreen, kBlue, kWhite, kGrey};
constexpr int64_t kFrameTime = 1000000; // 100-ns units of one frame at 10 frames per second

std::vector<std::string>& VideoEvents()
{
    static std::vector<std::string> events;
    return events;
}

void RecordEvent(int32_t subtype)
{
    if (subtype != ASYNC_SOCIAL)
        return;
    std::string type;
    if (CDS_Map* map = DsMap_Get(Async_GetLoadMap())) {
        RValue key;
        RValue_InitString(&key, "type");
        if (CDS_Map::Node* node = map->Find(&key); node && node->value.Kind() == VALUE_STRING && node->value.str)
            type = node->value.str->text;
        RValue_Free(&key);
    }
    VideoEvents().push_back(type);
}

// Draw results: the status and the surface id (a reference's index).
struct Drawn {
    double status = -2;
    int32_t surface = -2;
    int32_t plane = -2;
};

class Video : public testing::Test {
protected:
    void SetUp() override { VideoEvents().clear(); }
    void TearDown() override { Async_SetHooks(AsyncHooks{}); }

    bool Start()
    {
        datafile::Writer w;
        datafile::Gen8 header;
        header.roomOrder = {0};
        datafile::WriteGEN8(w, header);
        datafile::RoomRecord room;
        room.name = "rm_video";
        datafile::WriteROOM(w, {room});
        datafile::WriteSTRG(w);
        if (!m_engine.Start(w.Finish()))
            return false;
        AsyncHooks hooks{};
        hooks.instanceEvent = RecordEvent;
        Async_SetHooks(hooks);
        return true;
    }

    bool MakeVideo(const std::string& name, TestVideoSpec spec = {})
    {
        if (spec.colours.empty())
            spec.colours = kColours;
        return TestVideo_Write(m_engine.File(name), spec);
    }

    void Open(const std::string& path)
    {
        RValue arg;
        RValue_InitString(&arg, path.c_str());
        m_call.CallWith("video_open", &arg, 1);
        RValue_Free(&arg);
    }

    Drawn Draw()
    {
        m_call.Call("video_draw", {});
        const RValue& r = m_call.LastResult();
        Drawn drawn;
        if (r.Kind() != VALUE_ARRAY || !r.arr || r.arr->length != 3)
            return drawn;
        drawn.status = r.arr->items[0].val;
        drawn.surface = int32_t(uint32_t(r.arr->items[1].v64));
        drawn.plane = int32_t(uint32_t(r.arr->items[2].v64));
        return drawn;
    }

    // The colour of the surface's top-left and bottom-right pixels when they agree, else 0.
    static uint32_t SurfaceColour(int32_t surface)
    {
        const int32_t w = GR_Surface_GetWidth(surface), h = GR_Surface_GetHeight(surface);
        uint8_t* pixels = GR_Surface_Screenshot_Part(surface, 0, 0, w, h);
        if (!pixels)
            return 0;
        uint32_t first = 0, last = 0;
        std::memcpy(&first, pixels, 4);
        std::memcpy(&last, pixels + (size_t(w) * h - 1) * 4, 4);
        MemoryManager::Free(pixels);
        return first == last ? first : 0;
    }

    // The colours the draws show over so many frames, each change once; a colour within `tolerance` of one of
    // kColours on every channel counts as that one (lossy codecs).
    std::vector<uint32_t> ShownColours(int frames, int tolerance = 0)
    {
        std::vector<uint32_t> shown;
        for (int frame = 0; frame < frames; ++frame) {
            const Drawn drawn = Draw();
            const uint32_t colour = Nearest(SurfaceColour(drawn.surface), tolerance);
            if (drawn.status == 0 && (shown.empty() || shown.back() != colour))
                shown.push_back(colour);
            EngineHarness::StepFrames(1);
        }
        return shown;
    }

    static uint32_t Nearest(uint32_t colour, int tolerance)
    {
        for (uint32_t known : kColours) {
            bool near = true;
            for (int shift = 0; shift < 32; shift += 8)
                near = near && std::abs(int((colour >> shift) & 0xFF) - int((known >> shift) & 0xFF)) <= tolerance;
            if (near)
                return known;
        }
        return colour;
    }

    double Status() { return m_call.Call("video_get_status", {}); }
    // The values the calls kept belong to the game, which frees what they hold as it ends: they go first.
    void EndGame()
    {
        m_call.ReleaseResults();
        m_engine.Shutdown();
    }
    int Count(const std::string& type)
    {
        return int(std::count(VideoEvents().begin(), VideoEvents().end(), type));
    }

    // Plays the ten-frame tone video through and gives what the memory device played of it, the silence between its
    // pieces left out. The sound comes in pieces as the frames are read, so the device may wait between them.
    std::vector<float> PlayTone()
    {
        TestVideoSpec spec;
        spec.colours.assign(10, kGrey);
        if (!MakeVideo("tone.mkv", spec))
            return {};
        ZZAL_MemoryDeviceClear();
        Open("tone.mkv");
        std::vector<float> heard;
        for (int frame = 0; frame < 100; ++frame) {
            Draw();
            EngineHarness::StepFrames(1);
            heard = EngineHarness::RenderAudio(800);
        }
        std::vector<float> played;
        for (size_t i = 0; i < heard.size(); i += 2) {
            if (heard[i] != 0.0f)
                played.push_back(heard[i]);
        }
        return played;
    }

    // What it played, put together, is the 1 kHz track without a gap, up to what was still queued when the end
    // closed the player.
    static void ExpectWholeTone(const std::vector<float>& played)
    {
        int rising = 0;
        float peak = 0.0f;
        for (size_t i = 1; i < played.size(); ++i) {
            rising += played[i - 1] < 0.0f && played[i] > 0.0f;
            peak = std::max(peak, std::fabs(played[i]));
        }
        // A 1 kHz sine at 48 kHz passes through 0 exactly every 24th sample.
        const double seconds = double(played.size()) / (48000.0 * 23 / 24);
        EXPECT_GT(seconds, 0.8) << "the pieces of each decoded sample all played";
        EXPECT_NEAR(rising / seconds, 1000.0, 10.0);
        EXPECT_GT(peak, 0.2f) << peak;
    }

    EngineHarness m_engine;
    BuiltinCaller m_call;
};

TEST_F(Video, TheOneKilohertzTrackReachesTheDeviceWhole)
{
    ASSERT_TRUE(Start());
    ExpectWholeTone(PlayTone());
}

// The harness runs games one after another in one process: a game that ends while a video's sound is queued leaves
// the next game's device and play queues as a fresh process has them.
TEST_F(Video, AGameEndedWhileAVideoSoundsLeavesTheNextGameItsSound)
{
    ASSERT_TRUE(Start());
    TestVideoSpec spec;
    spec.colours.assign(10, kGrey);
    ASSERT_TRUE(MakeVideo("tone.mkv", spec));
    Open("tone.mkv");
    for (int frame = 0; frame < 20; ++frame) {
        Draw();
        EngineHarness::StepFrames(1);
        EngineHarness::RenderAudio(800);
    }
    ASSERT_EQ(Status(), 2);
    EndGame();
    ASSERT_TRUE(Start()) << m_engine.Log();
    ExpectWholeTone(PlayTone());
}

TEST_F(Video, EachFrameShowsItsExactPixelsWhenDueAndTheEndClosesThePlayer)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    ASSERT_TRUE(MakeVideo("clip.mkv"));
    Open("clip.mkv");
    EXPECT_EQ(Status(), 2) << m_engine.Log();
    EXPECT_EQ(m_call.Call("video_get_duration", {}), 500);
    EXPECT_EQ(m_call.Call("video_get_format", {}), 0);
    EngineHarness::StepFrames(1);
    EXPECT_EQ(VideoEvents(), std::vector<std::string>{"video_start"});

    std::vector<uint32_t> shown;
    int32_t surface = -1;
    for (int frame = 0; frame < 120 && Count("video_end") == 0; ++frame) {
        const Drawn drawn = Draw();
        const int64_t clock = VideoPlayer_Get()->clock;
        if (drawn.status == 0) {
            surface = drawn.surface;
            EXPECT_EQ(drawn.plane, -1);
            EXPECT_EQ(GR_Surface_GetWidth(surface), 8);
            // Between two frames the draw keeps showing the one that is due.
            const size_t due = size_t(clock / kFrameTime);
            if (due < kColours.size()) {
                EXPECT_EQ(SurfaceColour(surface), kColours[due]) << "clock " << clock;
            }
            if (shown.empty() || shown.back() != SurfaceColour(surface))
                shown.push_back(SurfaceColour(surface));
        }
        EngineHarness::StepFrames(1);
    }
    EXPECT_EQ(shown, kColours) << "every frame shown once, in order";
    ASSERT_EQ(Count("video_end"), 1);
    EXPECT_EQ(Status(), 0);
    const Drawn after = Draw();
    EXPECT_EQ(after.status, -1);
    EXPECT_EQ(after.surface, -1);
    EXPECT_EQ(after.plane, -1);
    EXPECT_FALSE(GR_Surface_Exists(surface)) << "the surface goes with the closed player";
}

// A game run after another in the same process starts its frames on its own clock: its video shows every frame
// from the first, not the frame due after the last game's running time.
TEST_F(Video, ASecondGameInTheProcessShowsItsVideoFromTheFirstFrame)
{
    for (int game = 0; game < 2; ++game) {
        SCOPED_TRACE(game);
        ASSERT_TRUE(Start());
        ASSERT_TRUE(MakeVideo("clip.mkv"));
        Open("clip.mkv");
        EXPECT_EQ(ShownColours(60), kColours);
        EndGame();
    }
}

TEST_F(Video, WithLoopOnTheEndRewindsSilently)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MakeVideo("clip.mkv"));
    Open("clip.mkv");
    m_call.Call("video_enable_loop", {1});
    EXPECT_EQ(m_call.Call("video_is_looping", {}), 1);
    std::vector<uint32_t> shown = ShownColours(45);
    std::vector<uint32_t> twice = kColours;
    twice.push_back(kRed);
    ASSERT_GE(shown.size(), twice.size());
    shown.resize(twice.size());
    EXPECT_EQ(shown, twice);
    EXPECT_EQ(Count("video_end"), 0);
    EXPECT_EQ(Status(), 2);
    EXPECT_LT(m_call.Call("video_get_position", {}), 500);
}

// The reader, the clock and the position move together: the next draw shows the frame at the new time at once.
TEST_F(Video, SeekShowsTheFrameThereAtOnceDepartingFromAClockLeftBehind)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MakeVideo("clip.mkv"));
    Open("clip.mkv");
    ASSERT_EQ(SurfaceColour(Draw().surface), kRed);
    m_call.Call("video_seek_to", {350});
    EXPECT_EQ(SurfaceColour(Draw().surface), kWhite);
    EXPECT_EQ(m_call.Call("video_get_position", {}), 400);
    m_call.Call("video_seek_to", {100});
    EXPECT_EQ(SurfaceColour(Draw().surface), kGreen);
}

TEST_F(Video, ControlsPauseRefuseASecondOpenAndKeepTheVolumeOfASilentVideo)
{
    ASSERT_TRUE(Start());
    TestVideoSpec silent;
    silent.sound = false;
    ASSERT_TRUE(MakeVideo("silent.mkv", silent));
    ASSERT_TRUE(MakeVideo("other.mkv"));
    Open("silent.mkv");
    const Drawn first = Draw();
    Open("other.mkv");
    EXPECT_NE(m_engine.Log().find("Please close video player before attempting to play a new one\n"),
              std::string::npos);
    EXPECT_EQ(VideoPlayer_Get()->audio, nullptr) << "the silent video still plays";

    EXPECT_EQ(m_call.Call("video_get_volume", {}), 1.0);
    m_call.Call("video_set_volume", {-1});
    EXPECT_EQ(VideoPlayer_Get()->volume, 1.0);
    m_call.Call("video_set_volume", {0.25});
    EXPECT_EQ(VideoPlayer_Get()->volume, 0.25);

    m_call.Call("video_pause", {});
    EXPECT_EQ(Status(), 3);
    EngineHarness::StepFrames(30);
    const Drawn paused = Draw();
    EXPECT_EQ(paused.status, 0);
    EXPECT_EQ(paused.surface, first.surface);
    EXPECT_EQ(SurfaceColour(paused.surface), kRed) << "the clock stands while paused";
    m_call.Call("video_resume", {});
    EXPECT_EQ(Status(), 2);

    m_call.Call("video_close", {});
    EngineHarness::StepFrames(2);
    EXPECT_EQ(Count("video_end"), 1);
    Open("other.mkv");
    EXPECT_EQ(Status(), 2) << "a closed player is used again";
}

TEST_F(Video, ACutFileFailsWithItsStepsMessageOrEndsWithoutACrash)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MakeVideo("clip.mkv"));
    std::ifstream in(m_engine.File("clip.mkv"), std::ios::binary);
    const std::vector<char> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t cut : {size_t(0), size_t(40), whole.size() / 2, whole.size() - 7}) {
        SCOPED_TRACE(cut);
        std::ofstream(m_engine.File("cut.mkv"), std::ios::binary).write(whole.data(), std::streamsize(cut));
        const size_t mark = m_engine.Log().size();
        Open("cut.mkv");
        const bool opened = Status() == 2;
        if (!opened) {
            EXPECT_NE(m_engine.Log().find("Failed to get file video source. Error: ", mark), std::string::npos);
        }
        EXPECT_EQ(cut < 100, !opened);
        for (int frame = 0; frame < 60; ++frame) {
            Draw();
            EngineHarness::StepFrames(1);
        }
        m_call.Call("video_close", {});
        EngineHarness::StepFrames(1);
        EXPECT_EQ(VideoPlayer_ClosedCode(), -1);
    }
}

// A name that could lead off the machine or out of the game's folders opens nothing; a file in the bundle that
// names other places is no container the reader takes. A listening socket sees no connection either way.
TEST_F(Video, RefusedPathsAndFilesThatNameOtherPlacesOpenNothing)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MakeVideo("clip.mkv"));
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/clip.mkv";
    std::ofstream(m_engine.File("list.ffconcat")) << "ffconcat version 1.0\nfile '" << url << "'\n";
    std::ofstream(m_engine.File("list.m3u8")) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n"
                                              << url << "\n#EXT-X-ENDLIST\n";

    struct Case {
        std::string path;
        bool makesPlayer;
    };
    const Case cases[] = {
        {url, false},
        {"file:clip.mkv", false},
        {m_engine.File("clip.mkv"), false},
        {"../clip.mkv", false},
        {"sub/../clip.mkv", false},
        {"missing.mkv", false},
        {"list.ffconcat", true},
        {"list.m3u8", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Open(c.path);
        EXPECT_EQ(VideoPlayer_Get() != nullptr, c.makesPlayer);
        EXPECT_NE(Status(), 2);
        pollfd waiting{listener, POLLIN, 0};
        EXPECT_EQ(poll(&waiting, 1, 0), 0) << "a connection reached the listener";
        if (VideoPlayer_Get()) {
            m_call.Call("video_close", {});
            EngineHarness::StepFrames(1);
        }
    }
    close(listener);
}

// The platform's own container with its own codec, and raw frames behind a text header, play like Matroska.
TEST_F(Video, AnAsfAndAY4mClipPlayTheirFrames)
{
    ASSERT_TRUE(Start());
    const struct {
        const char* file;
        const char* container;
        AVCodecID codec;
        bool sound;
    } cases[] = {
        {"clip.wmv", "asf", AV_CODEC_ID_WMV2, true},
        {"clip.y4m", "yuv4mpegpipe", AV_CODEC_ID_WRAPPED_AVFRAME, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TestVideoSpec spec;
        spec.width = spec.height = 32;
        spec.container = c.container;
        spec.codec = c.codec;
        spec.sound = c.sound;
        ASSERT_TRUE(MakeVideo(c.file, spec));
        Open(c.file);
        ASSERT_EQ(Status(), 2) << m_engine.Log();
        EXPECT_EQ(VideoPlayer_Get()->audio != nullptr, c.sound);
        EXPECT_EQ(ShownColours(60, 6), kColours);
        EXPECT_EQ(Count("video_end"), 1);
        VideoEvents().clear();
    }
}

// A track whose header says 64 x 64 and whose frames are another size: a megabyte of one-bit codes claiming
// 16000 x 16000 (past the pixel budget), a few hundred bytes of a progressive frame of 4000 x 4000 (within the
// budget, but it is not the track's size), or a frame of 128 x 128 after two of the track's size. The frame is
// refused before it is decoded, with a line, and the video ends; the frames before it showed.
TEST_F(Video, DepartureAFrameOfAnotherSizeThanItsTrackEndsTheVideo)
{
    ASSERT_TRUE(Start());
    auto solid = [](int32_t side, uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> samples;
        for (int32_t i = 0; i < side * side; ++i)
            samples.insert(samples.end(), {r, g, b});
        return MakeJpeg(side, side, 3, samples);
    };
    const std::vector<uint8_t> filler = FillerJpeg(16000, 16000, size_t(1) << 20);
    const std::vector<uint8_t> progressive = FillerJpeg(4000, 4000, 400, true);
    const struct {
        const char* file;
        std::vector<std::vector<uint8_t>> frames;
        size_t shown;
        const char* line;
    } cases[] = {
        {"huge.mkv", {filler, filler, filler}, 0,
         "Video frame of 16000 x 16000 pixels refused: the track's frames are 64 x 64\n"},
        {"progressive.mkv", {progressive, progressive, progressive}, 0,
         "Video frame of 4000 x 4000 pixels refused: the track's frames are 64 x 64\n"},
        {"grown.mkv", {solid(64, 255, 0, 0), solid(64, 0, 255, 0), solid(128, 0, 0, 255), solid(64, 255, 0, 0)}, 2,
         "Video frame of 128 x 128 pixels refused: the track's frames are 64 x 64\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(TestVideo_WritePackets(m_engine.File(c.file), AV_CODEC_ID_MJPEG, 64, 64, 10, c.frames));
        const size_t mark = m_engine.Log().size();
        Open(c.file);
        ASSERT_EQ(Status(), 2) << m_engine.Log().substr(mark);
        std::vector<uint32_t> shown;
        for (int frame = 0; frame < 40 && Count("video_end") == 0; ++frame) {
            const Drawn drawn = Draw();
            if (drawn.status == 0) {
                EXPECT_EQ(GR_Surface_GetWidth(drawn.surface), 64);
                const uint32_t colour = Nearest(SurfaceColour(drawn.surface), 6);
                if (shown.empty() || shown.back() != colour)
                    shown.push_back(colour);
            }
            EngineHarness::StepFrames(1);
        }
        EXPECT_EQ(shown.size(), c.shown);
        EXPECT_EQ(shown, std::vector<uint32_t>(kColours.begin(), kColours.begin() + long(c.shown)));
        EXPECT_NE(m_engine.Log().find(c.line, mark), std::string::npos) << m_engine.Log().substr(mark);
        EXPECT_EQ(Count("video_end"), 1);
        EXPECT_EQ(Status(), 0);
        EXPECT_EQ(Draw().status, -1);
        VideoEvents().clear();
    }
}

// Frames of widths the converter does not write in whole groups of pixels (one pixel wide, odd, past a group by one)
// are read at the rows' own distance apart: each row shows its own shade.
TEST_F(Video, NarrowAndOddWidthsShowEveryRowItsOwnShade)
{
    ASSERT_TRUE(Start());
    for (const auto& [width, height] : {std::pair{1, 16}, std::pair{3, 5}, std::pair{17, 7}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        // Luma of 20 + 13 per row (video range: 16 is black, 235 white), neutral chroma: each row a grey of its own.
        auto luma = [](int32_t row) { return 20 + 13 * row; };
        std::string frame;
        for (int32_t y = 0; y < height; ++y)
            frame += std::string(size_t(width), char(luma(y)));
        frame += std::string(size_t((width + 1) / 2 * ((height + 1) / 2) * 2), '\x80');
        std::ofstream(m_engine.File("narrow.y4m"), std::ios::binary)
            << "YUV4MPEG2 W" << width << " H" << height << " F10:1 C420\nFRAME\n" << frame;
        Open("narrow.y4m");
        ASSERT_EQ(Status(), 2) << m_engine.Log();
        const Drawn drawn = Draw();
        ASSERT_EQ(drawn.status, 0);
        ASSERT_EQ(GR_Surface_GetWidth(drawn.surface), width);
        uint8_t* pixels = GR_Surface_Screenshot_Part(drawn.surface, 0, 0, width, height);
        ASSERT_NE(pixels, nullptr);
        for (int32_t y = 0; y < height; ++y) {
            const double grey = std::min(255.0, (luma(y) - 16) * 255.0 / 219.0);
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* p = pixels + (size_t(y) * width + x) * 4;
                for (int channel = 0; channel < 3; ++channel)
                    EXPECT_NEAR(p[channel], grey, 2) << "row " << y << " column " << x;
            }
        }
        MemoryManager::Free(pixels);
        m_call.Call("video_close", {});
        EngineHarness::StepFrames(1);
    }
}

// A track header is all the open reads of a YUV4MPEG2 file's size: one past the pixel budget opens nothing.
TEST_F(Video, DepartureATrackOfMorePixelsThanTheBudgetDoesNotOpen)
{
    ASSERT_TRUE(Start());
    for (const auto& [side, opens] : {std::pair{4096, true}, std::pair{4097, false}}) {
        SCOPED_TRACE(side);
        const std::string header = "YUV4MPEG2 W" + std::to_string(side) + " H4096 F10:1 C420jpeg\nFRAME\n";
        std::ofstream(m_engine.File("big.y4m"), std::ios::binary) << header << std::string(64, '\x80');
        const size_t mark = m_engine.Log().size();
        Open("big.y4m");
        EXPECT_EQ(Status() == 2, opens);
        EXPECT_EQ(m_engine.Log().find("Unable to retrieve frame size from video Error: ", mark) != std::string::npos,
                  !opens);
        m_call.Call("video_close", {});
        EngineHarness::StepFrames(1);
    }
}

TEST_F(Video, MissingLibrariesTurnVideoOffWithOneMessage)
{
    static const char* const kMissing[] = {"libtovrick-no-such-decoder.so.1"};
    ASSERT_TRUE(Start());
    ASSERT_TRUE(MakeVideo("clip.mkv"));
    VideoPlayer_SetLibraryNames(kMissing, 1);
    Open("clip.mkv");
    Open("clip.mkv");
    VideoPlayer_SetLibraryNames(nullptr, 0);
    const std::string message = "Unable to load libtovrick-no-such-decoder.so.1, disabling video playback\n";
    const size_t first = m_engine.Log().find(message);
    EXPECT_NE(first, std::string::npos) << m_engine.Log();
    EXPECT_EQ(m_engine.Log().find(message, first + 1), std::string::npos) << "said once";
    EXPECT_EQ(VideoPlayer_Get(), nullptr);
    EXPECT_EQ(Draw().status, -1);
}

} // namespace
