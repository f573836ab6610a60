// Asynchronous buffer saves and loads, alone and in groups, in a temporary save area: files are written and read
// by the queue's next poll and answered by Save-Load events.
#include "AsyncEvents.h"
#include "BufferTest.h"

#include "data/AsyncBuffer.h"
#include "support/ConsoleCapture.h"

#include <filesystem>
#include <functional>

namespace {

// Save, Load, Begin and End call the script functions by name, and m_events collects what a poll
// raises, so a test reads as request, Poll, compare. A size of -1, the default, means all the
// bytes there are.
class AsyncBufferTest : public BufferSandbox {
protected:
    void SetUp() override
    {
        BufferSandbox::SetUp();
        AsyncBuffer_RegisterBuiltins();
    }
    void TearDown() override
    {
        // The recorder's destructor empties the queue, so it must run before DS_FreeAll: contexts
        // still queued then give up their maps while the maps exist. The sandbox goes last.
        AsyncBuffer_FreeAll();
        m_events.reset();
        DS_FreeAll();
        BufferSandbox::TearDown();
    }

    // A grow buffer holding the bytes (used size = their count).
    int32_t Holding(const Bytes& bytes)
    {
        const int32_t id = Buffer_Create(0, BUFFER_GROW, 1);
        Buffer_Get(id)->WriteBytes(bytes.data(), int32_t(bytes.size()), 1);
        return id;
    }
    double Save(int32_t buffer, const char* name, int32_t offset = 0, int32_t size = -1)
    {
        return Do("buffer_save_async", Ref(buffer), String(name), Number(offset), Number(size));
    }
    double Load(int32_t buffer, const char* name, int32_t offset = 0, int32_t size = -1)
    {
        return Do("buffer_load_async", Ref(buffer), String(name), Number(offset), Number(size));
    }
    double Begin(const char* name) { return Do("buffer_async_group_begin", String(name)); }
    double End() { return Do("buffer_async_group_end"); }
    // The text of the one event a finished request raises: 72 is the Save-Load subtype and the
    // keys stand in MapText's sorted order. A failed request has status 0 but still error=0.
    static std::string Result(double id, int status)
    {
        return "72:error=0,id=" + std::to_string(int(id)) + ",status=" + std::to_string(status);
    }
    std::vector<std::string> Poll()
    {
        Async_ProcessRequests();
        return m_events->Take();
    }

    std::unique_ptr<AsyncEventRecorder> m_events = std::make_unique<AsyncEventRecorder>();
};

TEST_F(AsyncBufferTest, ASaveOutsideAGroupLandsInTheDefaultFolderAtTheNextPoll)
{
    const int32_t buffer = Holding({1, 2, 3, 4, 5});
    const double id = Save(buffer, "slot.bin", 1, 3);
    EXPECT_GE(id, 0);
    RValue changed = Number(99);
    Buffer_Get(buffer)->Poke(1, BUFFER_U8, &changed); // bytes are taken when the request is made
    // Saved answers the single byte 0xEE here for a file that does not exist yet.
    EXPECT_EQ(Saved("default/slot.bin"), Bytes{0xEE}) << "nothing before the poll";
    EXPECT_EQ(Poll(), (std::vector<std::string>{Result(id, 1)}));
    EXPECT_EQ(Saved("default/slot.bin"), (Bytes{2, 3, 4}));
    EXPECT_EQ(Poll(), std::vector<std::string>{}) << "answered once";

    // The offset -5 becomes 0 and the size 100 is cut to the 5 used bytes. The second byte is 99
    // because this request is made after the Poke.
    const double whole = Save(buffer, "whole.bin", -5, 100);
    Poll();
    EXPECT_EQ(Saved("default/whole.bin"), (Bytes{1, 99, 3, 4, 5})) << "offset clamped, size cut at the used end";
    EXPECT_GT(whole, id);
}

TEST_F(AsyncBufferTest, TwoSavesInAGroupGiveOneIdTwoFilesInItsFolderAndOneEvent)
{
    const int32_t a = Holding({1});
    const int32_t b = Holding({2, 2});
    Begin("chapter");
    EXPECT_TRUE(Buffer_GroupIsOpen());
    // Inside a group a request answers -1, since the group as a whole gets the id, handed out by
    // End.
    EXPECT_EQ(Save(a, "a.bin"), -1);
    EXPECT_EQ(Save(b, "sub/b.bin"), -1);
    const double id = End();
    EXPECT_FALSE(Buffer_GroupIsOpen());
    EXPECT_GE(id, 0);
    EXPECT_EQ(Poll(), (std::vector<std::string>{Result(id, 1)}));
    EXPECT_EQ(Saved("chapter/a.bin"), Bytes{1});
    EXPECT_EQ(Saved("chapter/sub/b.bin"), (Bytes{2, 2}));
}

TEST_F(AsyncBufferTest, TheEmptyGroupNameUsesNoFolder)
{
    // An empty name still opens a group; without one the file would land in default/.
    Begin("");
    Save(Holding({7}), "top.bin");
    const double id = End();
    EXPECT_EQ(Poll(), (std::vector<std::string>{Result(id, 1)}));
    EXPECT_EQ(Saved("top.bin"), Bytes{7});
}

// Mended: requests run in the order they were made, so of two saves to one file the later bytes stay, whether
// they are two requests or two files of one group.
TEST_F(AsyncBufferTest, OfTwoSavesToOneFileTheLaterBytesStay_Mended)
{
    Save(Holding({1}), "same.bin");
    Save(Holding({2}), "same.bin");
    Begin("g");
    Save(Holding({3}), "same.bin");
    Save(Holding({4}), "same.bin");
    End();
    // Two requests outside a group and one group of two files make 3 events.
    EXPECT_EQ(Poll().size(), 3u);
    EXPECT_EQ(Saved("default/same.bin"), Bytes{2});
    EXPECT_EQ(Saved("g/same.bin"), Bytes{4});
}

TEST_F(AsyncBufferTest, ALoadHoldsItsBufferUntilItsEvent)
{
    PutSave("default/in.bin", {5, 6, 7});
    const int32_t buffer = Buffer_Create(2, BUFFER_GROW, 1);
    // Offset 1 plus the file's 3 bytes needs 4, more than the 2 the buffer was made with, so the
    // load also has to grow it. Byte 0 stays as it was.
    const double id = Load(buffer, "in.bin", 1);
    Do("buffer_delete", Ref(buffer));
    EXPECT_EQ(error, "Cannot delete buffer, it's in use by 1 others");
    EXPECT_EQ(Poll(), (std::vector<std::string>{Result(id, 1)}));
    EXPECT_EQ(Content(buffer), (Bytes{0, 5, 6, 7})) << "a grow buffer grows to take the file";
    Do("buffer_delete", Ref(buffer));
    EXPECT_EQ(error, "");
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
}

TEST_F(AsyncBufferTest, ALoadFallsBackToTheBareNameInTheSaveAreaThenTheBundle)
{
    PutSave("here.bin", {1});
    PutBundle("there.bin", {2});
    const int32_t here = Buffer_Create(1, BUFFER_FIXED, 1);
    const int32_t there = Buffer_Create(1, BUFFER_FIXED, 1);
    const int32_t missing = Holding({9});
    // None of the three names is under default/, the folder of requests outside a group; the first
    // turns up in the save area itself and the second in the bundle.
    const double first = Load(here, "here.bin");
    const double second = Load(there, "there.bin");
    const double third = Load(missing, "nowhere.bin");
    EXPECT_EQ(Poll(), (std::vector<std::string>{Result(first, 1), Result(second, 1), Result(third, 0)}));
    EXPECT_EQ(Content(here), Bytes{1});
    EXPECT_EQ(Content(there), Bytes{2});
    EXPECT_EQ(Content(missing), Bytes{9}) << "a missing file leaves the buffer as it was";
}

// Mended: a refused load group gives its holds back (otherwise its buffers could never be deleted).
TEST_F(AsyncBufferTest, ALoadGroupMixingBundleAndSaveAreaIsRefusedAndGivesItsHoldsBack_Mended)
{
    PutBundle("bundled.bin", {1});
    PutSave("g/saved.bin", {2});
    const int32_t a = Buffer_Create(1, BUFFER_FIXED, 1);
    const int32_t b = Buffer_Create(1, BUFFER_FIXED, 1);
    Begin("g");
    Load(a, "saved.bin");
    Load(b, "bundled.bin");
    ConsoleCapture console;
    // End looks up where each file of the group would come from: here 1 of 2 is in the bundle, so
    // it refuses. The later group counts 1 of 1 and goes through.
    End();
    EXPECT_EQ(error, "Do not mix buffer loads from bundle and savedata in one group.");
    const std::string lines = "LOAD: checking file saved.bin\nLOAD: checking file bundled.bin\n"
                              "LOAD: numFiles 2, numBundleFiles 1\n";
    // Only the start of the console text is compared, so what follows the counts is left open.
    EXPECT_EQ(console.Text().substr(0, lines.size()), lines);
    EXPECT_FALSE(Buffer_GroupIsOpen());
    EXPECT_EQ(Poll(), std::vector<std::string>{});
    EXPECT_EQ(Buffer_Get(a)->m_inUseCount, 0);
    EXPECT_EQ(Buffer_Get(b)->m_inUseCount, 0);

    Begin("single");
    Load(b, "bundled.bin");
    const double id = End();
    EXPECT_EQ(Poll(), (std::vector<std::string>{Result(id, 1)})) << "a single bundle load is carried out";
    EXPECT_EQ(Content(b), Bytes{1});
}

TEST_F(AsyncBufferTest, GroupMisuseRaisesTheGroupMessages)
{
    const int32_t buffer = Holding({1});
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* message;
    };
    // The cases build on one another and must keep this order. The End of the empty group "g"
    // raises its message but leaves the group open, so Begin("h") asks for a second one; the save
    // of "x" then goes into "g" and makes the load after it a mix. The End after the loop sends
    // that one save.
    const Case cases[] = {
        {"end without a group", [&] { End(); }, "no matching buffer_group_begin"},
        {"a space", [&] { Begin("a b"); }, "Group name should not contain whitespace or slash characters."},
        {"a slash", [&] { Begin("a/b"); }, "Group name should not contain whitespace or slash characters."},
        {"a backslash", [&] { Begin("a\\b"); }, "Group name should not contain whitespace or slash characters."},
        {"an empty group", [&] { Begin("g"); End(); }, "no content in group to save"},
        {"the group stays open", [&] { Begin("h"); }, "only one buffer group at a time"},
        {"a load after a save", [&] { Save(buffer, "x"); Load(buffer, "x"); },
         "mixing async save and loads in the same group"},
        {"a missing buffer", [&] { Save(5, "x"); }, "Illegal Buffer Index 5"},
    };
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(error, c.message) << c.what;
    }
    // The save of "x" is still waiting in the group, so a count of 0 also shows that a save holds
    // no buffer.
    EXPECT_EQ(Buffer_Get(buffer)->m_inUseCount, 0) << "the refused load took no hold";
    End();
    EXPECT_EQ(Poll().size(), 1u);
}

TEST_F(AsyncBufferTest, GroupFoldersPassTheSandboxLikeAnyName)
{
    // A group name of two dots has neither whitespace nor a slash, so Begin takes it and the
    // request is queued; the refusal reaches the script only as status 0 in the event.
    Begin("..");
    Save(Holding({1}), "escaped.bin");
    ConsoleCapture console;
    const double id = End();
    EXPECT_EQ(Poll(), (std::vector<std::string>{Result(id, 0)}));
    EXPECT_FALSE(std::filesystem::exists(m_save + "../escaped.bin"));
    EXPECT_NE(console.Text().find("Error! not allowing file operation"), std::string::npos);
}

TEST_F(AsyncBufferTest, GroupOptionsAnswerByTheirTable)
{
    struct Case {
        const char* option;
        RValue value;
        double result;
    };
    // An answer of 0 does not mark an option as unknown: accountindex and ps5_nospace_dialog
    // answer 0 too, yet only Subtitle is reported on the console.
    Case cases[] = {{"subtitle", String("Saving"), 1},   {"ps5_titleid", String(""), 1},
                    {"showdialog", Number(1), 1},         {"accountindex", Number(3), 0},
                    {"ps5_nospace_dialog", Number(2), 0}, {"Subtitle", String("case counts"), 0}};
    ConsoleCapture console;
    for (Case& c : cases)
        EXPECT_EQ(Do("buffer_async_group_option", String(c.option), std::move(c.value)), c.result) << c.option;
    EXPECT_EQ(console.Text(), "unknown option Subtitle passed to F_BUFFER_Async_Group_Option\n");

    // weakly_canonical resolves the ".." even if the folder does not exist.
    const std::string outside = std::filesystem::weakly_canonical(m_bundle + "../outside").string() + "/";
    EXPECT_FALSE(FileAllowList_Allows(g_FileWriteAllowList, (outside + "f.bin").c_str()));
    // This option answers 0 and yet does its work: the folder joins the write allow list, which
    // refused the same path just before.
    EXPECT_EQ(Do("buffer_async_group_option", String("temprloc"), String(outside.c_str())), 0);
    EXPECT_TRUE(FileAllowList_Allows(g_FileWriteAllowList, (outside + "f.bin").c_str()));
}

} // namespace
