// In-game recordings: recorded frame by frame, saved compressed into the save area, loaded and played back over
// the frame side; and recordings that cannot be trusted.
#include "InputTest.h"

#include "core/MemoryManager.h"
#include "core/Random.h"
#include "data/Async_Requests.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "data/IBuffer.h"
#include "data/LoadSave.h"
#include "support/ConsoleCapture.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What a step can read of a frame, to compare a replay with its recording.
struct Seen {
    // Three runs of kIO_KeyCount bytes in a row: held, pressed, released. One vector comparison
    // then covers the held state and both edges of each key.
    std::vector<uint8_t> keys;
    int32_t lastKey, lastChar, deviceX, deviceY1;
    uint8_t button1, button1Device1;

    // Compares member by member, so a field added to Seen is compared at once; Look must then set
    // it too, since its local Seen starts out uninitialised.
    bool operator==(const Seen&) const = default;
};

// Copies out of the live globals, so a later Frame() cannot change what was seen. Call it after
// Frame(), once the snapshot is up to date.
Seen Look()
{
    const IO_FrameState& f = g_IOFrame;
    Seen s;
    s.keys.assign(f.keyDown, f.keyDown + kIO_KeyCount);
    s.keys.insert(s.keys.end(), f.keyPressed, f.keyPressed + kIO_KeyCount);
    s.keys.insert(s.keys.end(), f.keyReleased, f.keyReleased + kIO_KeyCount);
    s.lastKey = f.lastKey;
    s.lastChar = f.lastChar;
    s.deviceX = g_IODevices.x[0];
    s.deviceY1 = g_IODevices.y[1];
    s.button1 = f.buttonDown[0][0];
    s.button1Device1 = f.buttonPressed[1][0];
    return s;
}

class InputRecorderTest : public InputTest {
protected:
    // The base class empties the input state first. XDG_DATA_HOME is pointed at the temporary
    // folder before LoadSave is reset and named, so that recordings land there and not in the
    // user's own data folder.
    void SetUp() override
    {
        InputTest::SetUp();
        const char* old = std::getenv("XDG_DATA_HOME");
        // Copied before setenv, which may invalidate the pointer getenv returned. Unset and empty
        // both become "", and TearDown unsets the variable for either.
        m_oldDataHome = old ? old : "";
        setenv("XDG_DATA_HOME", m_folder.Path().c_str(), 1);
        LoadSave_Reset();
        LoadSave_SetGameFile(m_folder.File("data.win").c_str());
        LoadSave_SetProjectName("InputRecorderTest");
        Console_SetDebugOutputLog(m_folder.File("debug.log").c_str());
        // Static, so it outlives each fixture object and would otherwise carry events over from
        // the test before.
        s_delivered.clear();
        AsyncHooks hooks{};
        // Captures nothing, which is why it collects into a static. The node belongs to the map
        // and not to the key, so the key can be freed before the node is read.
        hooks.instanceEvent = [](int32_t subtype) {
            CDS_Map* map = DsMap_Get(Async_GetLoadMap());
            RValue key;
            RValue_InitString(&key, "event_type");
            CDS_Map::Node* node = map ? map->Find(&key) : nullptr;
            RValue_Free(&key);
            if (subtype == ASYNC_SYSTEM_EVENT && node && node->value.Kind() == VALUE_STRING)
                s_delivered.push_back(node->value.str->text);
        };
        Async_SetHooks(hooks);
    }

    // m_folder is a member and is destroyed after TearDown, so the debug log's folder still exists
    // when the console is reset.
    void TearDown() override
    {
        Async_FreeAll();
        Async_SetHooks(AsyncHooks{});
        Console_Reset();
        LoadSave_Reset();
        if (m_oldDataHome.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", m_oldDataHome.c_str(), 1);
        InputTest::TearDown();
    }

    // The bytes compressed into a save-area file, as a saved recording is.
    static void WriteRecording(const char* name, std::vector<uint8_t> bytes)
    {
        // The bytes came in by value, so the buffer works on a private copy. The used size is set
        // by hand to the full length before compressing, and the compressed block is the caller's
        // to free through MemoryManager.
        Buffer_Standard buffer(bytes.data(), int32_t(bytes.size()), BUFFER_FIXED, 1, false);
        buffer.m_usedSize = int32_t(bytes.size());
        int32_t size = 0;
        uint8_t* compressed = buffer.Compress(0, -1, &size);
        // A failure here leaves only this helper; the calling test goes on without the file.
        ASSERT_NE(compressed, nullptr);
        LoadSave_WriteSaveFile(name, compressed, uint32_t(size));
        MemoryManager::Free(compressed);
    }

    // Appends four bytes, lowest first: 20833 is 0x5161 and becomes 61 51 00 00. The cast to
    // unsigned keeps the shift well defined for negative values.
    static void Put(std::vector<uint8_t>& out, int32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(uint32_t(value) >> (8 * i)));
    }

    // A header of the version with the flags and no text.
    static std::vector<uint8_t> Header(int32_t version, int32_t flags)
    {
        // Comes to 4 + 18 * 4 + 3 * 4 + 2 = 90 bytes.
        std::vector<uint8_t> out;
        Put(out, version);
        for (int i = 0; i < 18; ++i)
            Put(out, 1000 + i);
        Put(out, 0);
        Put(out, 1);
        Put(out, flags);
        out.push_back(4);
        out.push_back(0);
        return out;
    }

    static inline std::vector<std::string> s_delivered;
    TempFolder m_folder;
    std::string m_oldDataHome;
    ConsoleCapture m_console;
};

TEST_F(InputRecorderTest, AReplayShowsEveryFrameAsItWasRecordedAndRestoresTheGenerator)
{
    // A load must bring back the generator as it stood here. firstDraw is taken before the save,
    // so a state stored at save time would be one draw too late and the later comparison would
    // fail.
    Random_SetSeed(77);
    InputRecorder_StartRecording(kRecordAllDevices | kRecordKeyboard);
    std::vector<Seen> recorded;
    auto input = [](int32_t frame) {
        IO_Key_Event_Down('A' + frame, false);
        // Types a, b, backspace, d, e: "ab" shrinks to "a", then grows to "ade".
        IO_Char_Event(frame == 2 ? 8 : 'a' + frame);
        IO_Mouse_Event_Move(frame * 7, 1);
        // The button and the pointer come once each, on frames 1 and 3, so a replay shifted by a
        // frame would not match.
        if (frame == 1)
            IO_Button_Event_Down(1, 0, 0);
        if (frame == 3)
            IO_Pointer_Down(9, 3, 33);
    };
    for (int32_t frame = 0; frame < 5; ++frame) {
        input(frame);
        Frame();
        recorded.push_back(Look());
    }
    const std::string typed = IO_GetKeyboardString();
    EXPECT_EQ(typed, "ade") << "a backspace in the middle";
    const uint32_t firstDraw = Random_Next();
    InputRecorder_SaveRecording("run.rec");
    EXPECT_FALSE(InputRecorder_Recording());

    Reset();
    // A seed other than 77, so a matching draw can only come from the loaded recording.
    Random_SetSeed(5);
    ASSERT_TRUE(InputRecorder_LoadPlayback("run.rec")) << m_console.Text();
    EXPECT_EQ(Random_Next(), firstDraw) << "the generator is set when the recording loads";
    EXPECT_NE(m_console.Text().find("Found input playback of 5 frames"), std::string::npos);
    InputRecorder_StartPlayback();
    for (int32_t frame = 0; frame < 5; ++frame) {
        // A live key during playback. Look compares the whole key arrays, so a Z that leaked
        // through would fail the comparison.
        IO_Key_Event_Down('Z', false);
        Frame();
        EXPECT_EQ(Look(), recorded[size_t(frame)]) << "frame " << frame;
    }
    // The sixth frame finds no data left, which ends the playback.
    Frame();
    EXPECT_EQ(IO_GetKeyboardString(), typed) << "the typed text arrives a frame later, through the event side";
    EXPECT_FALSE(InputRecorder_Playing()) << "the data ran out";
    EXPECT_NE(m_console.Text().find("Ending playback as we have reached the end of the buffer"), std::string::npos);
    // The stop event is queued and reaches the hook only here; comparing the whole vector also
    // catches a second one.
    Async_ProcessRequests();
    EXPECT_EQ(s_delivered, std::vector<std::string>{"debug_input_playback_stopped"});
}

TEST_F(InputRecorderTest, AKeyboardRecordingLeavesTheMouseLive)
{
    InputRecorder_StartRecording(kRecordKeyboard);
    IO_Key_Event_Down('K', false);
    IO_Mouse_Event_Move(10, 10);
    Frame();
    Frame();
    InputRecorder_SaveRecording("keys.rec");
    Reset();
    ASSERT_TRUE(InputRecorder_LoadPlayback("keys.rec"));
    InputRecorder_StartPlayback();
    // The recording saw x = 10, so 99 can only be the live mouse, while K was not pressed again
    // after Reset and can only come from the recording.
    IO_Mouse_Event_Move(99, 10);
    Frame();
    EXPECT_EQ(IO_Key_Pressed('K'), 1);
    EXPECT_EQ(g_IODevices.x[0], 99);
}

TEST_F(InputRecorderTest, RecordingAndPlaybackRefuseEachOtherAndASecondSaveFindsNothing)
{
    InputRecorder_StartRecording(kRecordMouse);
    InputRecorder_StartRecording(kRecordMouse);
    InputRecorder_StartPlayback();
    InputRecorder_SaveRecording("one.rec");
    // The first save used up the recording, so this one has nothing to write and must not create a
    // file.
    InputRecorder_SaveRecording("two.rec");
    const std::string& text = m_console.Text();
    EXPECT_NE(text.find("Input already recording, can't record"), std::string::npos);
    EXPECT_NE(text.find("Input already recording, can't playback"), std::string::npos);
    EXPECT_NE(text.find("Unable to find RecordBuffer, can't save recording"), std::string::npos);
    EXPECT_TRUE(LoadSave_SaveFileExists("one.rec"));
    EXPECT_FALSE(LoadSave_SaveFileExists("two.rec"));
}

TEST_F(InputRecorderTest, RecordingsThatCannotBeTrustedAreRefusedWhole)
{
    std::vector<uint8_t> cutHeader = Header(kInputRecordingVersion, kRecordMouse);
    // Keeps the version and nine of the eighteen values after it: 4 + 9 * 4 = 40 bytes.
    cutHeader.resize(40);
    WriteRecording("version.rec", Header(20832, kRecordMouse));
    WriteRecording("cut-header.rec", cutHeader);
    LoadSave_WriteSaveFile("garbage.rec", "not a zlib stream", 17);
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"missing.rec", "Unable to load file unable to playback input missing.rec"},
        {"garbage.rec", "Unable to decompress input playback garbage.rec"},
        {"version.rec", "Version mismatch in input playback 20832 to 20833"},
        {"cut-header.rec", "Input playback cut-header.rec is cut short in its header"},
    };
    for (const Case& c : cases) {
        // Seeded twice: once to learn the next draw, once to put the generator back before the
        // load. A load that touched the generator would change the draw below.
        Random_SetSeed(3);
        const uint32_t draw = Random_Next();
        Random_SetSeed(3);
        EXPECT_FALSE(InputRecorder_LoadPlayback(c.file)) << c.file;
        EXPECT_NE(m_console.Text().find(c.message), std::string::npos) << c.file << ": " << m_console.Text();
        EXPECT_EQ(Random_Next(), draw) << c.file << ": the generator is untouched";
        IO_Recorder_Playback(c.file);
        EXPECT_FALSE(InputRecorder_Playing()) << c.file;
    }
}

TEST_F(InputRecorderTest, AFrameCutShortOrPastTheLastCodePointStopsThePlayback)
{
    std::vector<uint8_t> cut = Header(kInputRecordingVersion, kRecordMouse);
    for (int i = 0; i < 21 + 10; ++i) // one whole device record (21 values), and half of the next
        Put(cut, i < 21 ? 0 : 1);
    WriteRecording("cut-frame.rec", cut);
    // 0x110000 is one past the last code point. The zeros added by resize fill up the rest of the
    // frame, so the character is the reason for the stop and not missing data.
    std::vector<uint8_t> wide = Header(kInputRecordingVersion, kRecordKeyboard);
    for (int32_t v : {0, 0, 0x110000, 0})
        Put(wide, v);
    wide.resize(wide.size() + 4 * (768 + 3));
    WriteRecording("wide.rec", wide);
    struct Case {
        const char* file;
        int32_t framesPlayed;
        const char* cause;
    };
    for (const Case& c : {Case{"cut-frame.rec", 1, "the data ends inside it"},
                          Case{"wide.rec", 0, "a character past U+10FFFF"}}) {
        Reset();
        IO_Recorder_Playback(c.file);
        // Both files load and start; a bad frame is noticed only when playback reaches it.
        ASSERT_TRUE(InputRecorder_Playing()) << c.file;
        // The cut file plays its whole frame of zeros and stops on the second call; the wide one
        // stops on the first. The half record holds ones, so x would read 1 if it were applied in
        // part.
        Frame();
        Frame();
        EXPECT_FALSE(InputRecorder_Playing()) << c.file;
        EXPECT_EQ(InputRecorder_FramesPlayed(), c.framesPlayed) << c.file;
        EXPECT_NE(m_console.Text().find(c.cause), std::string::npos) << c.file << ": " << m_console.Text();
        EXPECT_EQ(g_IODevices.x[0], 0) << c.file << ": the bad frame is not applied";
        EXPECT_EQ(g_IOFrame.lastChar, 0) << c.file;
    }
}

} // namespace
