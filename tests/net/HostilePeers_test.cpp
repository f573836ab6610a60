// Peers that do what no runner would: bursts of tiny messages, connections that never log in, floods of connects,
// WebSocket frames a client must not send, and sends larger than a socket can hold. Each is a plain socket of the
// system's own against the runner's sockets, through the network built-ins.
#include "NetTestSupport.h"

#include <algorithm>
#include <memory>
#include <variant>

namespace {

using HostilePeers = NetTest;

// A WebSocket server's client that has sent its upgrade (and, unless the server is raw, logged in): the peer and
// the client's socket id.
std::unique_ptr<TcpPeer> UpgradedPeer(int32_t port, bool raw, double* client)
{
    auto peer = std::make_unique<TcpPeer>(port);
    peer->Send(Upgrade(kGoodHeaders));
    EXPECT_EQ(peer->Read(kUpgradeAnswer.size()), kUpgradeAnswer);
    if (!raw) {
        EXPECT_EQ(peer->Read(20), ServerFrame(0x82, std::string(kNetGreeting, sizeof kNetGreeting)));
        const uint32_t login[4] = {kNetLoginWord1, kNetLoginWord2, kNetLoginSize, kNetLoginWord4};
        peer->Send(ClientFrame(WS_OP_BINARY, std::string(reinterpret_cast<const char*>(login), sizeof login)));
        EXPECT_EQ(peer->Read(14).size(), 14u);
    }
    EXPECT_TRUE(NetWaitUntil([] { return NetEventsOfType(1).size() == 1; }));
    *client = NetEventsOfType(1).empty() ? -1 : NetEventsOfType(1)[0].Number("socket");
    return peer;
}

// Thousands of messages sent at once reach the game a bounded share per frame, all of them, in order: a TCP
// client's framed messages to a server, the same as a WebSocket client's frames, and a WebSocket server's frames to
// a runner's client.
TEST_F(HostilePeers, BurstOfTinyMessagesArrivesWhole_DepartsByHandingOnABoundedShareAFrame)
{
    constexpr int32_t kBurst = 5000;
    auto counter = [](int32_t i) { return std::string(reinterpret_cast<const char*>(&i), 4); };
    enum Peer { TCP_CLIENT, WEBSOCKET_CLIENT, WEBSOCKET_SERVER };
    for (const Peer kind : {TCP_CLIENT, WEBSOCKET_CLIENT, WEBSOCKET_SERVER}) {
        SCOPED_TRACE(kind);
        g_netEvents.clear();
        std::string burst;
        for (int32_t i = 0; i < kBurst; ++i) {
            burst += kind == TCP_CLIENT         ? Framed(counter(i))
                     : kind == WEBSOCKET_CLIENT ? ClientFrame(WS_OP_BINARY, Framed(counter(i)))
                                                : ServerFrame(0x82, counter(i));
        }
        double server = -1;
        std::unique_ptr<TcpPeer> peer;
        HandServer hand;
        if (kind == WEBSOCKET_SERVER) {
            const double socket = Call("network_create_socket", {6});
            ASSERT_EQ(CallMixed("network_connect_raw_async", {socket, hand.Url("/"), 0.0}), socket);
            ASSERT_TRUE(NetWaitUntil([&] { return !hand.Accept().empty(); }));
            hand.Send(hand.Accept() + burst);
        } else if (kind == WEBSOCKET_CLIENT) {
            server = Call("network_create_server", {6, 0, 4});
            double client = -1;
            peer = UpgradedPeer(ServerPort(int32_t(server)), false, &client);
            peer->Send(burst);
        } else {
            server = Call("network_create_server", {0, 0, 4});
            peer = std::make_unique<TcpPeer>(ServerPort(int32_t(server)));
            peer->Login();
            ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(1).size() == 1; }));
            peer->Send(burst);
        }
        auto delivered = [] {
            return size_t(std::count_if(g_netEvents.begin(), g_netEvents.end(), [](const NetEvent& event) {
                return event.subtype == ASYNC_NETWORKING && event.Number("type") == 3;
            }));
        };
        size_t most = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (delivered() < size_t(kBurst) && std::chrono::steady_clock::now() < deadline) {
            const size_t before = delivered();
            NetPump();
            most = std::max(most, delivered() - before);
            poll(nullptr, 0, 1);
        }
        const std::vector<NetEvent> data = NetEventsOfType(3);
        ASSERT_EQ(data.size(), size_t(kBurst));
        EXPECT_LE(most, size_t(kSocketMessagesPerFrame));
        for (int32_t i = 0; i < kBurst; ++i)
            ASSERT_EQ(data[size_t(i)].Bytes(), counter(i)) << i;
        Network_FreeAllSockets();
    }
}

// With every place of a server held by connections that never log in (or never send their upgrade), a real client
// still gets in once the login time-out has passed; the idle ones are closed without an event.
TEST_F(HostilePeers, IdleConnectionsLoseTheirPlacesToARealClient_DepartsWithALoginTimeOut)
{
    for (const double kind : {0.0, 6.0}) {
        SCOPED_TRACE(kind);
        g_netEvents.clear();
        Call("network_set_config", {0, 300});
        const double server = Call("network_create_server", {kind, 0, 4});
        const int32_t port = ServerPort(int32_t(server));
        std::vector<std::unique_ptr<TcpPeer>> idle;
        for (int i = 0; i < 4; ++i)
            idle.push_back(std::make_unique<TcpPeer>(port));
        for (auto& peer : idle)
            EXPECT_TRUE(peer->WaitClosed(5));
        TcpPeer real(port);
        if (kind == 0) {
            real.Login();
            EXPECT_TRUE(NetWaitUntil([] { return NetEventsOfType(1).size() == 1; }, 5));
        } else {
            real.Send(Upgrade(kGoodHeaders));
            EXPECT_EQ(real.Read(kUpgradeAnswer.size(), 5), kUpgradeAnswer);
        }
        EXPECT_TRUE(NetEventsOfType(2).empty());
        EXPECT_NE(m_console.Text().find("did not log in within 300 ms"), std::string::npos);
        Call("network_destroy", {server});
    }
}

// A burst of connects is taken in a frame or two, not one a frame behind a short queue of the system's.
TEST_F(HostilePeers, FloodOfConnectsIsAcceptedAtOnce_DepartsByAcceptingEveryWaitingConnection)
{
    constexpr int kConnects = 150;
    const double server = Call("network_create_server", {0, 0, 200});
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(ServerPort(int32_t(server))));
    std::vector<int> peers;
    for (int i = 0; i < kConnects; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        peers.push_back(fd);
    }
    std::vector<size_t> greeted(peers.size(), 0);
    auto allGreeted = [&] {
        for (size_t i = 0; i < peers.size(); ++i) {
            char bytes[sizeof kNetGreeting];
            const ssize_t got = recv(peers[i], bytes, sizeof bytes - greeted[i], 0);
            if (got > 0)
                greeted[i] += size_t(got);
        }
        return std::count(greeted.begin(), greeted.end(), sizeof kNetGreeting) == kConnects;
    };
    // Far fewer frames than connects: one accept a frame could not greet them all.
    bool all = allGreeted();
    for (int frame = 0; frame < 40 && !all; ++frame) {
        NetPump();
        poll(nullptr, 0, 2);
        all = allGreeted();
    }
    EXPECT_TRUE(all) << std::count(greeted.begin(), greeted.end(), sizeof kNetGreeting) << " greeted";
    for (int fd : peers)
        close(fd);
}

// A WebSocket client's frame without a mask ends its connection (the game hears of a client it knew leaving), and
// nothing in it is delivered.
TEST_F(HostilePeers, UnmaskedWebSocketFrameClosesTheConnection_DepartsByRefusingWhatAClientMustMask)
{
    const double server = Call("network_create_server_raw", {6, 0, 4});
    double client = -1;
    auto peer = UpgradedPeer(ServerPort(int32_t(server)), true, &client);
    peer->Send(ServerFrame(0x82, "not masked"));
    EXPECT_TRUE(peer->WaitClosed(5));
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(2).size() == 1; }));
    EXPECT_EQ(NetEventsOfType(2)[0].Number("socket"), client);
    EXPECT_TRUE(NetEventsOfType(3).empty());
    EXPECT_NE(m_console.Text().find("not masked, connection closed"), std::string::npos);
}

// Frames that break the protocol, each after an upgrade: the first frames of the list are good, the last one not.
struct BrokenFrames {
    const char* name;
    std::vector<std::pair<uint8_t, std::string>> frames; // the first byte (FIN, reserved bits, opcode), the payload
    const char* fault;
    bool masked = false; // a server's frames with a mask
};

const BrokenFrames kBrokenFrames[] = {
    {"ReservedBit", {{0xC2, "compressed?"}}, "frame has a reserved bit set"},
    {"ReservedDataOpcode", {{0x83, "three"}}, "frame has a reserved opcode"},
    {"ReservedControlOpcode", {{0x8B, "eleven"}}, "frame has a reserved opcode"},
    {"FragmentedPing", {{0x09, "ping, in pieces"}}, "control frame is fragmented"},
    {"LongPing", {{0x89, std::string(126, 'p')}}, "control frame is longer than 125 bytes"},
    {"LoneContinuation", {{0x80, "continues nothing"}}, "continuation frame continues no message"},
    {"MessageInsideAMessage", {{0x01, "begun"}, {0x82, "another"}}, "frame begins a message inside a fragmented one"},
};

// A frame of the list as a client sends it (masked), or as a server would with a mask where none belongs.
std::string Frame(uint8_t first, const std::string& payload)
{
    std::string frame = ClientFrame(first & 0x0F, payload);
    frame[0] = char(first);
    return frame;
}

// The close a server sends as it fails the connection: status 1002, unmasked.
const std::string kProtocolErrorClose = {char(0x88), 2, char(0x03), char(0xEA)};

// A WebSocket server's client whose frame breaks the protocol loses its connection as RFC 6455 asks: a close with
// status 1002, then the end (the game hears the client leave), and nothing of the frame is delivered or answered.
// Before, such frames were passed over and the connection stayed (a fragmented ping was even answered).
TEST_F(HostilePeers, FrameThatBreaksTheProtocolFailsTheServersConnection_DepartsByClosingAsTheRfcAsks)
{
    const double server = Call("network_create_server_raw", {6, 0, 4});
    for (const BrokenFrames& c : kBrokenFrames) {
        SCOPED_TRACE(c.name);
        g_netEvents.clear();
        const size_t logged = m_console.Text().size();
        double client = -1;
        auto peer = UpgradedPeer(ServerPort(int32_t(server)), true, &client);
        std::string frames;
        for (const auto& [first, payload] : c.frames)
            frames += Frame(first, payload);
        peer->Send(frames + ClientFrame(WS_OP_BINARY, "after it"));
        EXPECT_EQ(peer->Read(kProtocolErrorClose.size(), 5), kProtocolErrorClose);
        EXPECT_TRUE(peer->WaitClosed(5));
        ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(2).size() == 1; }));
        EXPECT_EQ(NetEventsOfType(2)[0].Number("socket"), client);
        EXPECT_TRUE(NetEventsOfType(3).empty());
        EXPECT_NE(m_console.Text().find(std::string("WebSocket ") + c.fault + ", connection closed.", logged),
                  std::string::npos)
            << m_console.Text().substr(logged);
    }
}

// The runner's own client fails the connection on a server's frame that breaks the protocol, a masked one too: a
// masked close with status 1002, then the end; nothing of it reaches the game and no ping is answered.
TEST_F(HostilePeers, FrameThatBreaksTheProtocolFailsTheClientsConnection_DepartsByClosingAsTheRfcAsks)
{
    std::vector<BrokenFrames> cases(std::begin(kBrokenFrames), std::end(kBrokenFrames));
    cases.push_back({"Masked", {{0x82, "a mask from a server"}}, "frame from the server is masked", true});
    for (const BrokenFrames& c : cases) {
        SCOPED_TRACE(c.name);
        g_netEvents.clear();
        const size_t logged = m_console.Text().size();
        HandServer hand;
        const double socket = Call("network_create_socket", {6});
        ASSERT_EQ(CallMixed("network_connect_raw_async", {socket, hand.Url("/"), 0.0}), socket);
        ASSERT_TRUE(NetWaitUntil([&] { return !hand.Accept().empty(); }));
        std::string frames;
        for (const auto& [first, payload] : c.frames)
            frames += c.masked ? Frame(first, payload) : ServerFrame(first, payload);
        hand.Send(hand.Accept() + frames + ServerFrame(0x82, "after it"));
        ASSERT_TRUE(NetWaitUntil([&] { return hand.Closed(); }, 5));
        const std::string sent = hand.AfterRequest();
        ASSERT_EQ(sent.size(), 8u) << "one masked close of two bytes";
        EXPECT_EQ(uint8_t(sent[0]), 0x88);
        EXPECT_EQ(uint8_t(sent[1]), 0x82);
        EXPECT_EQ(uint8_t(sent[6] ^ sent[2]), 0x03);
        EXPECT_EQ(uint8_t(sent[7] ^ sent[3]), 0xEA);
        for (int frame = 0; frame < 5; ++frame)
            NetPump();
        EXPECT_TRUE(NetEventsOfType(3).empty());
        EXPECT_NE(m_console.Text().find(std::string("WebSocket ") + c.fault + ", connection closed", logged),
                  std::string::npos)
            << m_console.Text().substr(logged);
        Call("network_destroy", {socket});
    }
}

// A ping between the fragments of a message is allowed: it is answered, and the message arrives whole.
TEST_F(HostilePeers, PingBetweenFragmentsIsAnsweredAndTheMessageArrivesWhole)
{
    const double server = Call("network_create_server_raw", {6, 0, 4});
    double client = -1;
    auto peer = UpgradedPeer(ServerPort(int32_t(server)), true, &client);
    peer->Send(ClientFrame(WS_OP_TEXT, "one ", false) + ClientFrame(WS_OP_PING, "here?") +
               ClientFrame(WS_OP_CONTINUATION, "message"));
    EXPECT_EQ(peer->Read(7), ServerFrame(0x8A, "here?"));
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(3).size() == 1; }));
    EXPECT_EQ(NetEventsOfType(3)[0].Bytes(), "one message");
}

// A frame announcing 2^64 - 1 bytes fails the connection (a length's top bit must be clear): its length added to its
// header's size would wrap to 13, and the frame hidden in its last masking byte and what follows would be read.
TEST_F(HostilePeers, WebSocketFrameOfTheLargestLengthDoesNotWrap)
{
    const double server = Call("network_create_server_raw", {6, 0, 4});
    double client = -1;
    auto peer = UpgradedPeer(ServerPort(int32_t(server)), true, &client);
    std::string huge = {char(0x82), char(0xFF)};
    huge += std::string(8, char(0xFF));
    huge += std::string(3, '\0');
    // The hidden frame's first byte is the huge frame's last masking byte.
    peer->Send(huge + ClientFrame(WS_OP_BINARY, "hidden"));
    for (int frame = 0; frame < 20; ++frame)
        NetPump();
    EXPECT_TRUE(NetEventsOfType(3).empty()) << NetEventsOfType(3)[0].Bytes();
    EXPECT_NE(m_console.Text().find("WebSocket frame length has its top bit set, connection closed."),
              std::string::npos);
}

// A send larger than the socket can hold is refused before any of it goes: the stream stays whole, and the next
// send arrives first.
TEST_F(HostilePeers, SendLargerThanTheSocketHoldsIsRefusedWhole)
{
    int32_t port = 0;
    const int listener = LoopbackSocket(SOCK_STREAM, &port, 1);
    const double socket = Call("network_create_socket", {0});
    ASSERT_EQ(CallMixed("network_connect_raw", {socket, std::string("127.0.0.1"), double(port)}), 0);
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    const int32_t big = Buffer_Create(int32_t(kSocketSendQueueLimit + (16u << 20)), BUFFER_FIXED, 1);
    IBuffer* bytes = Buffer_Get(big);
    ASSERT_NE(bytes, nullptr);
    bytes->m_usedSize = bytes->m_size;
    EXPECT_LT(Call("network_send_raw", {socket, double(big), double(bytes->m_size)}), 0);
    Buffer_Delete(big);
    const int32_t after = BufferOf("after");
    EXPECT_EQ(Call("network_send_raw", {socket, double(after), 5}), 5);
    char first[5] = {};
    pollfd entry{peer, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 5000), 1);
    EXPECT_EQ(recv(peer, first, sizeof first, MSG_WAITALL), 5);
    EXPECT_EQ(std::string(first, 5), "after");
    close(peer);
    close(listener);
}

// A peer that reads a little each frame gets every byte in order, across the queue's chunks and across two sends;
// the queue's room is what still waits unsent: a send it cannot take whole is refused, and the same send is taken
// once the reader has drained enough.
TEST_F(HostilePeers, SlowReaderGetsEveryByteInOrderAndTheQueueKeepsItsLimit)
{
    int32_t port = 0;
    const int listener = LoopbackSocket(SOCK_STREAM, &port, 1);
    // Small system buffers on both ends, so that nearly all of a send waits in the runner's queue.
    const int small = 65536;
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const double socket = Call("network_create_socket", {0});
    ASSERT_EQ(CallMixed("network_connect_raw", {socket, std::string("127.0.0.1"), double(port)}), 0);
    setsockopt(Network_Slot(int32_t(socket))->socket->m_handle, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    // A period prime to the chunk size: chunks sent out of order, twice or not at all would break the sequence.
    auto expected = [](size_t at) { return uint8_t(at % 251); };
    auto patterned = [&](size_t from, size_t length) {
        const int32_t id = Buffer_Create(int32_t(length), BUFFER_FIXED, 1);
        IBuffer* bytes = Buffer_Get(id);
        for (size_t i = 0; i < length; ++i)
            bytes->m_data[i] = expected(from + i);
        bytes->m_usedSize = bytes->m_size;
        return id;
    };
    const size_t first = kSocketSendQueueLimit - (1u << 20);
    const size_t second = 2u << 20;
    const int32_t firstBuffer = patterned(0, first);
    const int32_t secondBuffer = patterned(first, second);
    EXPECT_EQ(Call("network_send_raw", {socket, double(firstBuffer), double(first)}), double(first));
    Buffer_Delete(firstBuffer);
    EXPECT_LT(Call("network_send_raw", {socket, double(secondBuffer), double(second)}), 0);

    size_t got = 0;
    size_t wrong = 0;
    std::vector<uint8_t> piece(256 * 1024);
    // Reads up to `until`, at most `most` bytes a read with a frame before each.
    auto readTo = [&](size_t until, size_t most) {
        while (got < until) {
            NetPump();
            pollfd entry{peer, POLLIN, 0};
            if (poll(&entry, 1, 5000) != 1)
                return false;
            const ssize_t n = recv(peer, piece.data(), std::min(most, until - got), 0);
            if (n <= 0)
                return false;
            for (ssize_t i = 0; i < n; ++i)
                wrong += piece[size_t(i)] != expected(got + size_t(i));
            got += size_t(n);
        }
        return true;
    };
    ASSERT_TRUE(readTo(4u << 20, 16 * 1024));
    EXPECT_EQ(Call("network_send_raw", {socket, double(secondBuffer), double(second)}), double(second));
    Buffer_Delete(secondBuffer);
    EXPECT_TRUE(readTo(first + second, piece.size())) << got << " bytes of " << first + second;
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(Network_Slot(int32_t(socket))->socket->m_sendQueue.empty());
    close(peer);
    close(listener);
}

} // namespace
