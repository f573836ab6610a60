// The runner's framing on a socket's received bytes: messages cut back out of a stream however it is split,
// oversized ones skipped in step, and bytes that are not the runner's dropped on a stream, passed on a datagram.
#include "NetTestSupport.h"

#include "net/Network_Rely.h"

namespace {

// Hands bytes straight to zzSocket objects and compares the payloads that come out as events. A
// socket keeps an unfinished message between reads, so the parts of a stream must go to the same
// object in order. Events pile up in g_netEvents, so Delivered lists everything since the last
// clear and not just what the latest read added.
class Framing : public NetTest {
protected:
    // A fresh frame's share of messages.
    int32_t* Frame()
    {
        // Refilled at each call, so every read starts with a full allowance and earlier reads do
        // not use up a later one's share. All calls return the same member's address.
        m_budget = kSocketMessagesPerFrame;
        return &m_budget;
    }
    int32_t m_budget = 0;

    // The payloads delivered so far, in order.
    std::vector<std::string> Delivered()
    {
        // Runs before the events are gathered, so that messages still waiting as requests are in
        // the list.
        Async_ProcessRequests();
        std::vector<std::string> payloads;
        for (const NetEvent& event : NetEventsOfType(3))
            payloads.push_back(event.Bytes());
        return payloads;
    }
};

TEST_F(Framing, StreamSplitAtEveryPointGivesTheSameMessages)
{
    const std::string stream = Framed("first") + Framed("") + Framed("third message");
    const std::vector<std::string> expected = {"first", "", "third message"};
    // The bounds include 0 and the full size, where one of the two reads has no bytes; the cuts
    // between fall inside headers as well as payloads. The empty message must come out as an event
    // too.
    for (size_t split = 0; split <= stream.size(); ++split) {
        // Without this, the events of earlier splits would stand before those of the current one.
        // The socket is also new each round, so no carried bytes cross over.
        g_netEvents.clear();
        zzSocket socket(eSocketType_tcp, kSocketMaxMessageScript);
        socket.ProcessStreamBytes(reinterpret_cast<const uint8_t*>(stream.data()), split, nullptr, NET_MESSAGE_NONE,
                                  Frame());
        socket.ProcessStreamBytes(reinterpret_cast<const uint8_t*>(stream.data()) + split, stream.size() - split,
                                  nullptr, NET_MESSAGE_NONE, Frame());
        EXPECT_EQ(Delivered(), expected) << "split at " << split;
    }
}

TEST_F(Framing, TwoMessagesAndPartOfAThirdGiveTwoEventsThenTheThird)
{
    const std::string third = Framed("later");
    // Five bytes end inside the third message's header, so not even its length is known yet; the
    // second read continues at byte 5.
    const std::string first = Framed("one") + Framed("two") + third.substr(0, 5);
    zzSocket socket(eSocketType_tcp, kSocketMaxMessageScript);
    socket.ProcessStreamBytes(reinterpret_cast<const uint8_t*>(first.data()), first.size(), nullptr, 0, Frame());
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"one", "two"}));
    socket.ProcessStreamBytes(reinterpret_cast<const uint8_t*>(third.data()) + 5, third.size() - 5, nullptr, 0,
                              Frame());
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"one", "two", "later"}));
}

TEST_F(Framing, OversizedMessageIsSkippedByteByByteAndTheNextDelivered)
{
    const std::string stream = Framed("far too long for it") + Framed("fits");
    // The limit of 8 lies between the two payloads: 19 bytes are refused and the 4 of "fits" pass.
    zzSocket socket(eSocketType_tcp, 8);
    socket.m_id = 5;
    // With one byte per read, the skip has to be remembered across calls and end exactly at the
    // next header; one byte off would lose "fits" as well.
    for (char byte : stream)
        socket.ProcessStreamBytes(reinterpret_cast<const uint8_t*>(&byte), 1, nullptr, 0, Frame());
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"fits"}));
    EXPECT_NE(m_console.Text().find("WARNING: Discarding 19 byte message on socket 5"), std::string::npos);
}

TEST_F(Framing, ForeignBytesAreDroppedOnAStreamAndPassedOnADatagram)
{
    const std::string foreign = "GET / HTTP/1.1\r\n\r\n";
    zzSocket stream(eSocketType_tcp, kSocketMaxMessageScript);
    stream.ProcessStreamBytes(reinterpret_cast<const uint8_t*>(foreign.data()), foreign.size(), nullptr, 0, Frame());
    EXPECT_TRUE(Delivered().empty());
    EXPECT_NE(m_console.Text().find("WARNING: Discarding malformed data"), std::string::npos);
    // The stream starts afresh with the next read.
    const std::string next = Framed("after");
    // This is delivered only if nothing of the foreign bytes was kept, since leftovers in front of
    // it would hide its header.
    stream.ProcessStreamBytes(reinterpret_cast<const uint8_t*>(next.data()), next.size(), nullptr, 0, Frame());
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"after"}));

    zzSocket datagram(eSocketType_udp, kSocketMaxMessageScript);
    // The three cases are bytes without the magic, a framed message whose header is stripped, and
    // four bytes that are too few for a header. Each one is accepted, because a datagram is
    // complete by itself.
    for (const std::string& bytes : {foreign, Framed("unwrapped"), std::string("tiny")}) {
        const uint8_t* cursor = reinterpret_cast<const uint8_t*>(bytes.data());
        const uint8_t* data = nullptr;
        int32_t length = 0;
        ASSERT_TRUE(datagram.UnpackTQS(&cursor, cursor + bytes.size(), &data, &length));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size_t(length)),
                  bytes == foreign || bytes == "tiny" ? bytes : "unwrapped");
    }
}

TEST_F(Framing, AHeaderWithTheMagicButAnotherHeaderSizeIsMalformed)
{
    // The magic is right and the length 4 fits "abcd", so the header size word is the only reason
    // to refuse it.
    const uint32_t header[3] = {kNetPacketMagic, kNetPacketHeaderSize + 4, 4};
    const std::string bytes = std::string(reinterpret_cast<const char*>(header), sizeof header) + "abcd";
    zzSocket socket(eSocketType_tcp, kSocketMaxMessageScript);
    socket.ProcessStreamBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr, 0, Frame());
    EXPECT_TRUE(Delivered().empty());
    EXPECT_NE(m_console.Text().find("WARNING: Discarding malformed data"), std::string::npos);
}

TEST_F(Framing, DebuggerPacketsPassWholeButNotBelowTheirHeader_DepartsByDroppingShortOnes)
{
    // The third word is the packet's whole size: five words of 4 bytes make 20. The stub's 12
    // matches its own three words, so it is complete yet too short for a debugger header.
    const uint32_t packet[5] = {kDebugPacketMagic, kDebugPacketHeaderWord, 20, 15, 7};
    const uint32_t stub[3] = {kDebugPacketMagic, kDebugPacketHeaderWord, 12};
    zzSocket socket(eSocketType_tcp, kSocketMaxMessageScript);
    socket.ProcessStreamBytes(reinterpret_cast<const uint8_t*>(packet), sizeof packet, nullptr, 0, Frame());
    // Unlike the runner's own messages, this packet is delivered with its header still on.
    EXPECT_EQ(Delivered(), (std::vector<std::string>{std::string(reinterpret_cast<const char*>(packet), sizeof packet)}));
    socket.ProcessStreamBytes(reinterpret_cast<const uint8_t*>(stub), sizeof stub, nullptr, 0, Frame());
    EXPECT_EQ(Delivered().size(), 1u);
    EXPECT_NE(m_console.Text().find("malformed"), std::string::npos);
}

TEST_F(Framing, HexDumpLinesShowOffsetBytesAndLetters)
{
    // These 18 characters fill one line of 16 bytes and leave two for offset 00000010. The comma,
    // the spaces and the exclamation mark appear as dots in the letter column.
    const std::string bytes = "Hello, World! 0123";
    Console_HexDump(&g_ReleaseConsole, reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
    EXPECT_NE(m_console.Text().find("00000000 ::  48 65 6c 6c 6f 2c 20 57 6f 72 6c 64 21 20 30 31\t H e l l o . . W o r l d . . 0 1\n"
                                    "00000010 ::  32 33\t 2 3\n"),
              std::string::npos)
        << m_console.Text();
}

} // namespace

namespace {

// Random bytes, and runner headers with random lengths among them, through every reader of the wire: whatever
// comes, the readers answer in bounded time and memory.
TEST_F(Framing, RandomBytesThroughEveryReaderAreHandledInBounds)
{
    // A fixed seed makes each run use the same bytes, so a failure can be repeated; the unsigned
    // arithmetic simply wraps at 32 bits.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    zzServer server(false);
    server.m_kind = eSocketType_ws;
    zzSocket stream(eSocketType_tcp, 1 << 16);
    zzSocket datagram(eSocketType_udp, 1 << 16);
    zzSocket websocket(kNetInvalid, eSocketType_ws, 1 << 16, 4096, &server, false);
    // The state is set by hand, so that frames can be read without an opening handshake.
    websocket.m_state = SOCKET_CONNECTED;
    // The sockets live through all rounds, so bytes carried from one round stand in front of the
    // next, and the readers are also tested from half-finished states.
    for (int round = 0; round < 3000; ++round) {
        std::string bytes(next() % 200, '\0');
        for (char& byte : bytes)
            byte = char(next());
        // Every third round begins with the first 8 bytes of a real header and a random length
        // word. Plain random bytes would hardly ever hit the magic, and the length handling would
        // go untested.
        if (round % 3 == 0)
            bytes = Framed("x").substr(0, 8) + std::string(reinterpret_cast<const char*>(&seed), 4) + bytes;
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        stream.ProcessStreamBytes(data, bytes.size(), nullptr, 0, Frame());
        websocket.ReadWebSocketFrames(data, bytes.size(), &server, Frame());
        const uint8_t* cursor = data;
        const uint8_t* message = nullptr;
        int32_t length = 0;
        datagram.UnpackTQS(&cursor, data + bytes.size(), &message, &length);
        Rely_Receive(1, data, int32_t(bytes.size()), "127.0.0.1", 9);
        Async_ProcessRequests();
        // At most one unfinished message may be held: 65536 bytes and its header, whatever length
        // the header claimed.
        ASSERT_LE(stream.m_carry.size(), size_t(1 << 16) + kNetPacketHeaderSize);
        // The longest WebSocket frame header has 14 bytes: 2 fixed, 8 of extended length and 4 of
        // mask.
        ASSERT_LE(websocket.m_wsCarry.size(), size_t(1 << 16) + 14);
    }
}

} // namespace
