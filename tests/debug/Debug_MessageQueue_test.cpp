// The debugger's message queue and console capture: their limits, what a hand-over writes and empties, and the
// messages a running game queues.
#include "DebugTestGame.h"
#include "core/Console.h"
#include "core/Debug_MessageQueueHook.h"
#include "data/LoadSave.h"
#include "debug/Debug_MessageQueue.h"
#include "debug/Debug_Packets.h"
#include "shell/Debug_Event.h"
#include "shell/Debug_Output.h"
#include "shell/GameSave.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Message = std::pair<int32_t, std::string>;

// Copies the queue without emptying it; the texts become strings of their own, so they stay valid
// after the messages are freed.
std::vector<Message> Queued()
{
    std::vector<Message> messages;
    int32_t kind = 0;
    for (int32_t i = 0; i < Debug_MessageCount(); ++i) {
        const char* text = Debug_MessageText(i, &kind);
        messages.emplace_back(kind, text);
    }
    return messages;
}

// The queue and its hook are global, so each test starts with an empty queue and leaves neither
// messages nor the hook to the next.
class MessageQueue : public testing::Test {
protected:
    void SetUp() override
    {
        Debug_FreeMessages();
        Debug_InstallMessageQueue();
    }
    void TearDown() override
    {
        Debug_SetMessageQueue(nullptr);
        Debug_FreeMessages();
    }
};

// Copied with memcpy because fields follow texts of any length and need not be aligned: the second
// message's kind below lies at offset 11.
uint32_t ReplyU32(const DebugWriter& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.Bytes().data() + at, 4);
    return v;
}

uint16_t ReplyU16(const DebugWriter& b, size_t at)
{
    uint16_t v;
    std::memcpy(&v, b.Bytes().data() + at, 2);
    return v;
}

const char* ReplyText(const DebugWriter& b, size_t at)
{
    return reinterpret_cast<const char*>(b.Bytes().data() + at);
}

TEST_F(MessageQueue, KeepsTheFirst4096UntilAHandOverEmptiesIt)
{
    // 904 more than fit. The late ones are dropped, not the early ones, so the last text kept is
    // "m4095".
    for (int32_t i = 0; i < 5000; ++i)
        Debug_QueueMessage(i % 2 ? 4 : 2, "m%d", i);
    EXPECT_EQ(Debug_MessageCount(), 4096);
    EXPECT_TRUE(Debug_MessagesOverflowed());
    EXPECT_EQ(Debug_MessageText(4095, nullptr), std::string("m4095"));

    DebugWriter reply;
    Debug_WriteMessages(reply);
    EXPECT_EQ(ReplyU16(reply, 0), 4096);
    // Each: u16 kind, u32 length + 1, the text and its NUL.
    EXPECT_EQ(ReplyU16(reply, 2), 2);
    // "m0" and its NUL make 3. The text starts at 8, so the next kind is at 8 + 3 = 11 and the
    // next text at 11 + 2 + 4 = 17.
    EXPECT_EQ(ReplyU32(reply, 4), 3u);
    EXPECT_STREQ(ReplyText(reply, 8), "m0");
    EXPECT_EQ(ReplyU16(reply, 11), 4);
    EXPECT_STREQ(ReplyText(reply, 17), "m1");
    EXPECT_EQ(Debug_MessageCount(), 0);
    EXPECT_FALSE(Debug_MessagesOverflowed());

    Debug_QueueMessage(1, "after");
    EXPECT_EQ(Queued(), (std::vector<Message>{{1, "after"}})) << "a new message is taken again";
}

TEST_F(MessageQueue, TextsAreKeptAsGivenAndCutTo510Characters)
{
    const std::string long600(600, 'x');
    Debug_QueueMessage(1, "%s", long600.c_str());
    // The text contains "%d" but is no format here: it must arrive as it stands, unlike the "%s"
    // given to Debug_QueueMessage.
    Debug_Event("shown 5%d times", true, nullptr);
    Debug_PrintText("hello", 5);
    EXPECT_EQ(Queued(), (std::vector<Message>{{1, std::string(510, 'x')}, {1, "shown 5%d times"}, {1, "hello"}}));
}

TEST_F(MessageQueue, CaptureDropsALineThatDoesNotFitWhole)
{
    // One of these lines fits, both do not. The second is left out entirely and does not close the
    // capture, so the short "tail" still goes in: 20000 + 5 + 1 for the NUL is 20006.
    const std::string first(20000, 'a'), second(20000, 'b');
    Debug_CaptureConsole(first.c_str());
    Debug_CaptureConsole(second.c_str());
    Debug_CaptureConsole("tail\n");
    DebugWriter reply;
    Debug_WriteCapture(reply);
    EXPECT_EQ(ReplyU32(reply, 0), 20006u);
    EXPECT_EQ(std::string(ReplyText(reply, 4)), first + "tail\n");
    EXPECT_EQ(reply.Size(), 4u + 20006);

    DebugWriter empty;
    Debug_WriteCapture(empty);
    EXPECT_EQ(ReplyU32(empty, 0), 1u) << "emptied by the hand-over";
    EXPECT_EQ(empty.Size(), 5u);

    // Console output reaches the capture just between these two switches; the line printed after
    // the second must be absent from the reply.
    Debug_SetConsoleCapture(true);
    g_ReleaseConsole.Output("printed %d\n", 7);
    Debug_SetConsoleCapture(false);
    g_ReleaseConsole.Output("not captured\n");
    DebugWriter printed;
    Debug_WriteCapture(printed);
    EXPECT_STREQ(ReplyText(printed, 4), "printed 7\n");
}

TEST(GameMessages, ADebugMessageAndASaveQueueOneEachUnlessTheDataFileIsQuiet)
{
    for (bool quiet : {false, true}) {
        EngineHarness engine;
        ASSERT_TRUE(engine.Start(DebugTestGame("MessageQueueTest", quiet))) << engine.Log();
        // Empties the queue after the start, so that messages from starting the game do not count.
        Debug_FreeMessages();
        Debug_PrintText("hello", 5);
        Game_Save("queue_test.sav");
        std::vector<Message> expected;
        if (!quiet)
            expected = {{1, "hello"}, {2, "Save game"}};
        EXPECT_EQ(Queued(), expected) << "quiet " << quiet;
        // The save is a real file; removing it lets the second round start without it.
        LoadSave_DeleteSaveFile("queue_test.sav");
        engine.Shutdown();
        Debug_FreeMessages();
    }
}

} // namespace
