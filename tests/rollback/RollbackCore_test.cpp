// The rollback core without a game: the state checksum, the saved-frame ring and its assertions, the log switches,
// and the packing of the players' input.
#include "rollback/RollbackInput.h"
#include "rollback/Rollback_Log.h"
#include "rollback/Sync.h"
#include "support/BuiltinCall.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The checksum written from its description, folding by word index, to compare on inputs that cross the folds.
uint32_t ReferenceChecksum(const std::vector<uint8_t>& b)
{
    // Both sums start at 0xFFFF, so empty input gives 0xFFFFFFFF: no word is read and no fold
    // happens.
    int64_t s1 = 0xFFFF, s2 = 0xFFFF;
    size_t words = b.size() / 2;
    for (size_t w = 0; w < words; ++w) {
        // A word is two bytes, low byte first, taken as signed: FF FF is -1 and brings s1 from
        // 0xFFFF to 0xFFFE. Read as unsigned, it would fold back to 0xFFFF. The sum goes through
        // uint32_t because signed overflow would be undefined.
        s1 = int32_t(uint32_t(s1) + uint32_t(int16_t(b[2 * w] | (b[2 * w + 1] << 8))));
        s2 = int32_t(uint32_t(s2) + uint32_t(s1));
        // A fold adds the high half to the low half. When the last word is also a multiple of 360,
        // this single condition folds once, not twice.
        if ((w + 1) % 360 == 0 || w + 1 == words) {
            s1 = (s1 & 0xFFFF) + (int32_t(s1) >> 16);
            s2 = (s2 & 0xFFFF) + (int32_t(s2) >> 16);
        }
    }
    // The odd byte is added after the last fold. For "abc" the word 0x6261 leaves both sums at
    // 0x6261; then 0x63 makes s1 0x62C4 and s2 0xC525, which gives 0xC52562C4.
    if (b.size() & 1) {
        s1 += b.back();
        s2 += s1;
    }
    // Each sum is folded once more while packing: s2 into the upper 16 bits, where a carry drops
    // out, and s1 into the lower.
    return ((uint32_t(s2) & 0xFFFF0000u) + (uint32_t(s2) << 16)) | uint32_t((int32_t(s1) >> 16) + (s1 & 0xFFFF));
}

// Fixed results that do not depend on ReferenceChecksum, so a mistake shared by both
// implementations would still show.
TEST(SyncChecksum, KnownVectors)
{
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t expected;
    } cases[] = {
        {Bytes("abc"), 0xC52562C4u},
        {{}, 0xFFFFFFFFu},
        {{0xFF, 0xFF}, 0xFFFEFFFEu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sync_Checksum(c.bytes.data(), int32_t(c.bytes.size())), c.expected);
}

TEST(SyncChecksum, FoldsEvery360WordsAndCountsAnOddLastByte)
{
    // 720 bytes are exactly 360 words, so the regular and the closing fold coincide. 721 words
    // leave one word after the second fold, 1443 bytes add an odd byte, and 5000 bytes fold at six
    // multiples of 360 and again at word 2500.
    for (size_t size : {size_t(720), size_t(721 * 2), size_t(721 * 2 + 1), size_t(5000)}) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(0x80 + i * 37);
        EXPECT_EQ(Sync_Checksum(bytes.data(), int32_t(size)), ReferenceChecksum(bytes)) << size;
    }
    std::vector<uint8_t> odd = Bytes("abcd");
    odd.push_back('e');
    EXPECT_NE(Sync_Checksum(odd.data(), 5), Sync_Checksum(odd.data(), 4)) << "the last byte of an odd size counts";
}

// A listener whose states hold their frame number.
class RingListener : public SessionListener {
public:
    int32_t frame = 0;
    std::vector<int32_t> loaded;
    // Blocks handed out by SaveGameState and not yet freed. AllocBuffer does not add to it, so the
    // balance holds for saved states alone.
    int32_t live = 0;

    bool SaveGameState(uint8_t** state, int32_t* size, uint8_t** ids, int32_t* idsSize) override
    {
        *state = new uint8_t[4];
        std::memcpy(*state, &frame, 4);
        *size = 4;
        *ids = new uint8_t[4]();
        *idsSize = 4;
        live += 2;
        return true;
    }
    bool LoadGameState(const uint8_t* state, int32_t, const uint8_t*, int32_t) override
    {
        int32_t f = 0;
        std::memcpy(&f, state, 4);
        loaded.push_back(f);
        return true;
    }
    void FreeBuffer(uint8_t* block) override
    {
        --live;
        delete[] block;
    }
    bool CompressState(const uint8_t*, int32_t, uint8_t**, int32_t*) override { return false; }
    bool DecompressState(const uint8_t*, int32_t, uint8_t**, int32_t*) override { return false; }
    bool LogGameState(const char*, const uint8_t*, int32_t) override { return false; }
    bool CompareGameStates(const uint8_t*, int32_t, const uint8_t*, int32_t) override { return true; }
    uint8_t* AllocBuffer(int32_t size) override { return new uint8_t[size_t(size)]; }
    bool AdvanceGameFrame() override { return true; }
    bool OnEvent(const SessionEvent&) override { return true; }
    bool SpritesReady() override { return true; }
};

// Frames 0 to last saved, each state holding its frame.
void SaveFrames(Sync& sync, RingListener& listener, int32_t last)
{
    sync.Init({&listener, 8, 0, 0});
    listener.frame = 0;
    sync.SaveCurrentFrame();
    // The number is set before IncrementFrame because that call saves the new frame; set
    // afterwards, a state would hold the number of the frame before.
    for (listener.frame = 1; listener.frame <= last; ++listener.frame)
        sync.IncrementFrame();
}

TEST(SyncRing, KeepsThe22NewestFramesAndFreesTheRest)
{
    // Declared outside the block so that it outlives Sync, which calls FreeBuffer on it while
    // being destroyed; the last check reads the count after that.
    RingListener listener;
    {
        Sync sync;
        SaveFrames(sync, listener, 30);
        // Frames 0 to 30 make 31 saves. The 22 that remain are 9 to 30, with a state block and an
        // ids block each: 44.
        EXPECT_EQ(listener.live, 2 * 22);
        for (int32_t frame = 9; frame <= 30; ++frame)
            sync.LoadFrame(frame);
        EXPECT_EQ(listener.loaded.front(), 9);
        EXPECT_EQ(listener.loaded.back(), 30);
        // Loading also moves the position back: the frame count and the last saved frame become
        // 27, although 30 was saved later.
        sync.LoadFrame(5 + 22);
        EXPECT_EQ(sync.FrameCount(), 27);
        EXPECT_EQ(sync.GetLastSavedFrame().frame, 27);
    }
    EXPECT_EQ(listener.live, 0) << "the ring hands every state back when it goes";
}

// Frame 8 is the newest one pushed out, since the oldest kept is 30 - 22 + 1 = 9. The statements
// build their own objects because they run in a child process that the failed assertion ends.
TEST(SyncRingDeathTest, LoadingAFrameTheRingNoLongerHoldsStopsWithCode1)
{
    EXPECT_EXIT(
        {
            RingListener listener;
            Sync sync;
            SaveFrames(sync, listener, 30);
            sync.LoadFrame(8);
        },
        testing::ExitedWithCode(1), "GGPO Assertion Failed: Assertion: state->frame == frame @ .*Sync.cpp");
    EXPECT_EXIT(
        {
            GameInput input;
            input.Init(nullptr, 31);
        },
        testing::ExitedWithCode(1), "new_size <= GAMEINPUT_MAX_BYTES");
}

TEST(RollbackLog, EnvironmentSwitches)
{
    // On means "true" in capitals or small letters, or text starting with a nonzero number, so
    // "12abc" counts as 12. An empty value is off, like an unset one.
    const std::map<std::string, bool> cases = {{"TRUE", true}, {"true", true}, {"1", true},   {"12abc", true},
                                               {"0", false},   {"no", false},  {"false", false}, {"", false}};
    for (const auto& [text, on] : cases) {
        setenv("tovrick_rollback_test_flag", text.c_str(), 1);
        EXPECT_EQ(Rollback_EnvFlag("tovrick_rollback_test_flag"), on) << '"' << text << '"';
    }
    unsetenv("tovrick_rollback_test_flag");
    EXPECT_FALSE(Rollback_EnvFlag("tovrick_rollback_test_flag"));
}

// The files (name, text) a process leaves in a folder of its own after logging a line and failing an assertion with "ggpo_log" at
// the text given and "ggpo_log_file" on. The process is a fresh one (the switches are read once per process); it
// runs the test body again up to the statement, so the parent names the folder through the environment.
std::map<std::string, std::string> FilesOfAFailedAssertion(const char* logSwitch)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string folder;
    // Taken in the child, which inherits the variable from the parent: both then use one folder,
    // and the child makes none of its own.
    if (const char* given = std::getenv("tovrick_rollback_log_dir")) {
        folder = given;
    }
    else {
        // A writable array, because mkdtemp puts the chosen name over the X's in place.
        char name[] = "/tmp/rollback-log-XXXXXX";
        EXPECT_NE(mkdtemp(name), nullptr);
        folder = name;
        setenv("tovrick_rollback_log_dir", name, 1);
    }
    // The switches are set before the first log call, as a later change would not be seen. If the
    // folder cannot be entered, the child exits with 3, which fails the check for code 1 instead
    // of logging elsewhere.
    EXPECT_EXIT(
        {
            setenv("ggpo_log", logSwitch, 1);
            setenv("ggpo_log_file", "1", 1);
            if (chdir(folder.c_str()) != 0)
                std::_Exit(3);
            Rollback_Log("first %d\n", 7);
            ROLLBACK_ASSERT(1 == 2);
        },
        testing::ExitedWithCode(1), "GGPO Assertion Failed: Assertion: 1 == 2");
    // Without this, a second call in the same process would pick up the folder that is removed
    // below.
    unsetenv("tovrick_rollback_log_dir");
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        files[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(in),
                                                       std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(folder);
    return files;
}

// The number in the file's name must equal the pid in the assertion line, so the first match is
// built into the second pattern. Both lines begin with a number of three decimals.
TEST(RollbackLogDeathTest, LinesAndAFailedAssertionGoToTheFileNamedByTheProcess)
{
    std::map<std::string, std::string> files = FilesOfAFailedAssertion("TRUE");
    ASSERT_EQ(files.size(), 1u);
    std::smatch name;
    // A reference to the map's own key: the match results keep iterators into this string, and
    // name[1] is read after the match.
    const std::string& file = files.begin()->first;
    const std::string& text = files.begin()->second;
    ASSERT_TRUE(std::regex_match(file, name, std::regex("log-([0-9]+)\\.log"))) << file;
    EXPECT_TRUE(std::regex_match(text, std::regex("[0-9]+\\.[0-9]{3} : first 7\n"
                                                  "[0-9]+\\.[0-9]{3} : Assertion: 1 == 2 @ .*RollbackCore_test\\.cpp:"
                                                  "[0-9]+ \\(pid:" + name[1].str() + "\\)\n\n\n\n")))
        << text;
}

// "ggpo_log_file" is still on here, so "ggpo_log" alone decides. The helper also checks that the
// assertion still prints its message and exits with 1.
TEST(RollbackLogDeathTest, LoggingOffWritesNoFile)
{
    EXPECT_TRUE(FilesOfAFailedAssertion("0").empty());
}

// --- input

struct FakeDevices {
    // Static because the lambdas in kFake capture nothing. Looking up a key that was never set
    // adds it as false.
    static inline std::map<int32_t, bool> keys, pressed;
    static inline bool pad = false;
    static inline float axis = 0, trigger = 0;
    static inline int32_t mouseX = 0, roomX = 0;
};

// Filled by position, so the order must follow the fields of RollbackDevices. Queries that no test
// varies answer false, and both position queries give y as 0.
const RollbackDevices kFake = {
    [](int32_t key) { return FakeDevices::keys[key]; },
    [](int32_t key) { return FakeDevices::pressed[key]; },
    [](int32_t) { return false; },
    [](int32_t) { return false; },
    [](int32_t) { return false; },
    [](int32_t) { return false; },
    [] { return false; },
    [] { return false; },
    [](int32_t* x, int32_t* y) {
        *x = FakeDevices::mouseX;
        *y = 0;
    },
    [](int32_t, int32_t, int32_t* x, int32_t* y) {
        *x = FakeDevices::roomX;
        *y = 0;
    },
    [] { return FakeDevices::pad; },
    [](int32_t, int32_t) { return false; },
    [](int32_t) { return FakeDevices::trigger; },
    [](int32_t) { return FakeDevices::axis; },
};

class RollbackInputTest : public BuiltinTest {
protected:
    // axis, trigger, mouseX and roomX keep what an earlier test left in them, so a test that reads
    // them sets them first.
    void SetUp() override
    {
        BuiltinTest::SetUp();
        FakeDevices::keys.clear();
        FakeDevices::pressed.clear();
        FakeDevices::pad = false;
        RollbackInput_SetDevices(&kFake);
    }
    void TearDown() override
    {
        // Devices and definitions are global and would otherwise reach the next test.
        RollbackInput_SetDevices(nullptr);
        RollbackInput_Clear();
        BuiltinTest::TearDown();
    }

    ZZObjectBase* Definition(std::initializer_list<std::pair<const char*, const RValue*>> fields)
    {
        ZZObjectBase* s = NewStruct();
        for (const auto& [name, value] : fields)
            s->AddValue(name, value, 0);
        return s;
    }

    // One frame of a single player: the local devices packed, synchronised and committed.
    void Frame()
    {
        // Fills one block at the start of the synchronised storage, which is player 0's; the other
        // players' blocks stay as they were. Commit must follow the copy, since it closes the
        // frame that pressed and released are worked out from.
        std::memcpy(RollbackInput_GetSynced(), RollbackInput_GatherLocal(), size_t(RollbackInput_GetSize()));
        RollbackInput_Commit();
    }

    // -999: the struct has no such field.
    double Field(const char* name, int32_t player = 0, bool syncTest = false)
    {
        RValue result;
        RValue_InitUnset(&result);
        RollbackInput_ToStruct(&result, player, syncTest);
        // The cell lies inside the struct, so its value is read before the result is freed.
        RValue* cell = result.obj->FindVarSlotByName(name);
        double value = cell ? RValue_ToReal(cell) : -999;
        RValue_Free(&result);
        return value;
    }
};

// Constants, not the order of the labels, decide the bits: 32, 37 and 65 take bits 0, 1 and 2, so
// key 65 alone gives 1 << 2 = 4. FakeDevices::pressed stays empty, so "move_pressed" has to come
// from comparing frames: up then down gives 1, down twice gives 0.
TEST_F(RollbackInputTest, LabelsOfSeveralConstantsPackInConstantOrderAndPressedLastsOneFrame)
{
    RollbackInput_Define(Definition({{"move", Arr({Num(37), Num(65)})}, {"fire", Num(32)}}));
    std::vector<int32_t> constants;
    for (const InputDefinition& d : RollbackInput_GetDefinition())
        constants.push_back(d.constant);
    EXPECT_EQ(constants, (std::vector<int32_t>{32, 37, 65}));
    EXPECT_EQ(RollbackInput_GetSize(), 1);
    RollbackInput_Resize(1);
    FakeDevices::keys[65] = true;
    Frame();
    EXPECT_EQ(RollbackInput_GetSynced()[0], 0x04) << "bit 2: the third definition";
    EXPECT_EQ(Field("move"), 1);
    EXPECT_EQ(Field("move_pressed"), 1);
    EXPECT_EQ(Field("fire"), 0);
    Frame();
    EXPECT_EQ(Field("move"), 1);
    EXPECT_EQ(Field("move_pressed"), 0);
    FakeDevices::keys[65] = false;
    Frame();
    EXPECT_EQ(Field("move_released"), 1);
}

// 17 bits round up to 3 bytes, and the 12 default keys at one bit each to 2. An empty definition
// is accepted and leaves the list empty until the defaults are set.
TEST_F(RollbackInputTest, SizesAndTheDefaultKeys)
{
    RollbackInput_Define(Definition({{"stick", Num(32785)}, {"keys", Arr({Num(65), Num(66), Num(67), Num(68), Num(69),
                                                                           Num(70), Num(71), Num(72)})}}));
    EXPECT_EQ(RollbackInput_GetSize(), 3) << "9 + 8 bits";
    RollbackInput_Clear();
    RollbackInput_Define(Definition({}));
    ASSERT_TRUE(RollbackInput_GetDefinition().empty());
    RollbackInput_SetDefaults();
    std::string order;
    for (const InputDefinition& d : RollbackInput_GetDefinition())
        order += d.label + " ";
    EXPECT_EQ(order, "space left up right down a c d s w x z ");
    EXPECT_EQ(RollbackInput_GetSize(), 2);
}

TEST_F(RollbackInputTest, AxesTriggersAndPositionsRoundTrip)
{
    RollbackInput_Define(Definition({{"axis", Num(32785)}, {"trigger", Num(32775)}, {"rx", Num(40960)}}));
    RollbackInput_Resize(1);
    struct Case {
        bool pad;
        float axis, trigger;
        int32_t roomX;
        // Without a pad the axis comes back as -1, not 0, because a packed 0 is the lower end of
        // its range; for the trigger, 0 means released.
        double axisBack, triggerBack;
    } cases[] = {
        {true, -1, 0.5f, -40, -1, 0.5},
        {true, 1, 1, 7, 1, 1},
        {false, 1, 1, 0, -1, 0}, // no pad: both pack 0
    };
    for (const Case& c : cases) {
        FakeDevices::pad = c.pad;
        FakeDevices::axis = c.axis;
        FakeDevices::trigger = c.trigger;
        FakeDevices::roomX = c.roomX;
        Frame();
        EXPECT_DOUBLE_EQ(Field("axis"), c.axisBack);
        EXPECT_DOUBLE_EQ(Field("trigger"), c.triggerBack);
        EXPECT_EQ(Field("rx"), c.roomX) << "32-bit two's complement";
    }
    FakeDevices::pad = true;
    FakeDevices::axis = 1;
    FakeDevices::trigger = 0.5f;
    // Each read moves the cursor on, so fields are read in packed order, 32775 before 32785. A
    // trigger of 0.5 packs as 125, and an axis of 1 as 500, which still fits its 9 bits.
    int32_t cursor = 0;
    const uint8_t* block = RollbackInput_GatherLocal();
    EXPECT_EQ(RollbackInput_ReadBits(block, 32775, &cursor), 125u);
    EXPECT_EQ(RollbackInput_ReadBits(block, 32785, &cursor), 500u);
}

TEST_F(RollbackInputTest, MockDefinitionsReadTheLocalDevicesOnlyInASyncTest)
{
    RollbackInput_Define(Definition({{"fire", Num(32)}}));
    RollbackInput_Resize(2);
    RollbackInput_DefineMock(1, Definition({{"fire", Num(32)}, {"aim", Num(40962)}, {"stick", Num(32785)}}));
    FakeDevices::keys[32] = true;
    FakeDevices::pressed[32] = true;
    FakeDevices::mouseX = 123;
    Frame(); // player 1's synchronised block stays empty

    EXPECT_EQ(Field("fire", 1, true), 1) << "the live key";
    EXPECT_EQ(Field("fire_pressed", 1, true), 1);
    EXPECT_EQ(Field("aim", 1, true), 123);
    EXPECT_EQ(Field("stick", 1, true), -999) << "no gamepad: a gamepad mock sets nothing";
    FakeDevices::pad = true;
    FakeDevices::axis = 0.25f;
    // The exact value shows that a mock is not packed: 500 steps from -1 to 1 are 0.004 apart, and
    // 0.25 falls between two of them, at 312.5.
    EXPECT_EQ(Field("stick", 1, true), 0.25);

    EXPECT_EQ(Field("fire", 1, false), 0) << "outside a sync test the synchronised bits count";
    EXPECT_EQ(Field("aim", 1, false), -999);
    // The key is released without another Frame(), so the live device and player 0's synchronised
    // bit now differ, and the next check can tell which one is read.
    FakeDevices::keys[32] = false;
    EXPECT_EQ(Field("fire", 0, true), 1) << "a player without mocks reads the synchronised bits";

    RollbackInput_Clear();
    RollbackInput_Resize(2);
    EXPECT_EQ(Field("aim", 1, true), -999) << "the reset drops the mocks";
}

TEST_F(RollbackInputTest, RefusedMocksAndPlayersOutOfRange)
{
    RollbackInput_Define(Definition({{"fire", Num(32)}}));
    RollbackInput_Resize(2);
    EXPECT_EQ(ScriptErrorOf([&] { RollbackInput_DefineMock(1, Definition({{"aim", Str("x")}})); }),
              "Mock definition contains non-real value.");
    // With two players the valid numbers are 0 and 1; these are the nearest ones on either side.
    for (int32_t player : {-1, 2}) {
        RValue result;
        RValue_InitUnset(&result);
        EXPECT_EQ(ScriptErrorOf([&] { RollbackInput_ToStruct(&result, player, false); }),
                  "Input player_id " + std::to_string(player) + " is out of range.");
        RValue_Free(&result);
    }
}

TEST_F(RollbackInputTest, RefusedDefinitions)
{
    std::vector<const RValue*> keys;
    // 300 constants at one bit each need 300 / 8 = 37.5, rounded up to 38 bytes.
    for (int32_t k = 100; k < 400; ++k)
        keys.push_back(Num(k));
    ZZObjectBase* tooBig = NewStruct();
    RValue array;
    RValue_InitUnset(&array);
    array.kind = VALUE_ARRAY;
    array.arr = Array_Create();
    for (const RValue* k : keys)
        array.arr->Append(k);
    tooBig->AddValue("keys", &array, 0);
    RValue_Free(&array);
    // In the second case 65 stands under two labels, once alone and once in an array, so the check
    // for duplicates has to span the whole definition.
    struct Case {
        ZZObjectBase* definition;
        std::string message;
    } cases[] = {
        {tooBig, "Input definition needs 38 bytes per player, more than the 30 allowed."},
        {Definition({{"a", Num(65)}, {"b", Arr({Num(65)})}}),
         "Input definition contains constant 65 twice which is not allowed."},
        {Definition({{"name", Str("w")}}), "Input definition with label name is not a real value or array of reals."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScriptErrorOf([&] { RollbackInput_Define(c.definition); }), c.message);
        EXPECT_EQ(RollbackInput_GetSize(), 0) << "a refused definition leaves none";
    }
}

} // namespace
