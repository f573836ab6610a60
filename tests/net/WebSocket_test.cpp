// WebSocket both ways: the runner's server against a hand-driven peer and against node's ws client, the runner's
// client against node's ws server over ws and wss; the frame writer, the accept key and the URL reader alone.
#include "NetTestSupport.h"
#include "PeerProcess.h"

#include "platform/net/WebSocketClient.h"

#include <cstdio>
#include <variant>

namespace {

// Tests the WebSocket helpers as plain functions first, then the runner's server and client over
// loopback. Raw TCP peers decide exactly where the bytes are split and what a bad request holds,
// while a node script in a process of its own checks the runner against an independent
// implementation. The runner's side advances by pumping inside this process, so waits on a peer
// pump as well. Results come back as events, where type 1 is a new connection, 3 is data and 4 the
// outcome of an asynchronous connect, and as console text for the reasons of a failure.
std::string Hex(uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", word);
    return text;
}

TEST(WebSocketFrame, AcceptKeyOfTheProtocolsSample)
{
    // The answer is a base64 SHA-1 digest over the key and a fixed suffix, so one known pair
    // exercises the whole computation.
    EXPECT_EQ(WebSocket_AcceptKey(kSampleKey), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketFrame, LengthsTakeTheirShortMediumAndLongForms)
{
    struct Case {
        size_t length;
        size_t header;
        uint8_t marker;
    };
    // Both sides of each boundary: 125 still fits the second byte, 126 to 65535 take marker 126
    // and two more bytes (2 + 2 = 4), and 65536 takes marker 127 and eight more (2 + 8 = 10).
    for (const Case& c : {Case{125, 2, 125}, Case{126, 4, 126}, Case{65535, 4, 126}, Case{65536, 10, 127}}) {
        const std::vector<uint8_t> payload(c.length, 'x');
        std::vector<uint8_t> frame(c.header + c.length);
        // The size goes in as the room available and comes out as the room needed, even on
        // failure: for a length of 125, 1 goes in and 127 comes out.
        size_t small = 1;
        EXPECT_FALSE(WebSocket_WriteFrame(frame.data(), &small, payload.data(), c.length, WS_OP_TEXT, nullptr));
        EXPECT_EQ(small, frame.size());
        size_t size = frame.size();
        ASSERT_TRUE(WebSocket_WriteFrame(frame.data(), &size, payload.data(), c.length, WS_OP_TEXT, nullptr));
        // 0x81 is the final-frame bit 0x80 with the text opcode 1. The next byte equals the bare
        // marker, which also shows that the mask bit is clear.
        EXPECT_EQ(frame[0], 0x81);
        EXPECT_EQ(frame[1], c.marker) << c.length;
        WebSocketFrameHeader header;
        ASSERT_TRUE(WebSocket_ParseHeader(frame.data(), frame.size(), &header));
        EXPECT_EQ(header.length, c.length);
        EXPECT_EQ(header.headerSize, c.header);
        // A header short by its last byte must be reported as incomplete, so that a reader waits
        // for more input instead of using a partial length.
        EXPECT_FALSE(WebSocket_ParseHeader(frame.data(), c.header - 1, &header));
    }
}

TEST(WebSocketURLParse, SchemesHostsPortsAndPaths)
{
    struct Case {
        const char* url;
        // Decides between plain and TLS only for a URL without a scheme: "example.org:81" with
        // true gives secure 1 and keeps its own port.
        bool secureDefault;
        bool ok;
        int32_t secure;
        const char* host;
        uint16_t port;
        const char* path;
    };
    // A missing port follows the scheme (80 or 443) and a missing path becomes "/". Brackets are
    // removed from an IPv6 host, and a surplus slash before the host is skipped. Refused are
    // another scheme, an empty host, a port above 65535, a colon with no digits, and text straight
    // after the closing bracket.
    const Case cases[] = {
        {"ws://example.org/chat", false, true, 0, "example.org", 80, "/chat"},
        {"wss://example.org", false, true, 1, "example.org", 443, "/"},
        {"wss://[::1]:9001/a/b", false, true, 1, "::1", 9001, "/a/b"},
        {"example.org:81", true, true, 1, "example.org", 81, "/"},
        {"ws:///host", false, true, 0, "host", 80, "/"},
        {"http://example.org", false, false, 0, "", 0, ""},
        {"ws://", false, false, 0, "", 0, ""},
        {"ws://host:99999", false, false, 0, "", 0, ""},
        {"ws://host:", false, false, 0, "", 0, ""},
        {"ws://[::1]x", false, false, 0, "", 0, ""},
    };
    for (const Case& c : cases) {
        WebSocketURL url;
        std::string error;
        ASSERT_EQ(WebSocketURL::Parse(c.url, c.secureDefault, &url, &error), c.ok) << c.url;
        if (!c.ok) {
            EXPECT_EQ(error, std::string("Invalid WebSocket URL '") + c.url + "'");
            // The remaining columns of a refused row are fillers and are not compared.
            continue;
        }
        EXPECT_EQ(url.secure, c.secure) << c.url;
        EXPECT_EQ(url.host, c.host) << c.url;
        EXPECT_EQ(url.port, c.port) << c.url;
        EXPECT_EQ(url.path, c.path) << c.url;
    }
}

using WebSockets = NetTest;

TEST_F(WebSockets, UpgradeSplitByTcpThenLoginAndMessagesInFramesSplitAtEveryByte_DepartsByGatheringTheRequest)
{
    // Port 0 lets the system choose a free one, which ServerPort then reads back.
    const double server = Call("network_create_server", {6, 0, 4});
    TcpPeer peer(ServerPort(int32_t(server)));
    const std::string request = Upgrade(kGoodHeaders);
    peer.Send(request.substr(0, 30));
    // These pumps see only 30 bytes of the request, so the server has to keep them and neither
    // answer nor refuse yet.
    for (int frame = 0; frame < 5; ++frame)
        NetPump();
    // The rest of the request and the first frame after it arrive together.
    const uint32_t login[4] = {kNetLoginWord1, kNetLoginWord2, kNetLoginSize, 0};
    const std::string loginFrame = ClientFrame(WS_OP_BINARY, std::string(reinterpret_cast<const char*>(login), 16));
    // The three bytes after the blank line already belong to a frame header. Were they dropped
    // with the request, the frame reader would start in the middle of the login frame.
    peer.Send(request.substr(30) + loginFrame.substr(0, 3));
    EXPECT_EQ(peer.Read(kUpgradeAnswer.size()), kUpgradeAnswer);
    EXPECT_EQ(peer.Read(20), ServerFrame(0x82, std::string(kNetGreeting, sizeof kNetGreeting)));
    for (char byte : loginFrame.substr(3)) {
        peer.Send(std::string(1, byte));
        NetPump();
    }
    const uint32_t words[3] = {kNetAnswerWord1, kNetAnswerWord2, kNetAnswerSize};
    // Two bytes of frame header and three 4-byte words make the 14 bytes read.
    EXPECT_EQ(peer.Read(14), ServerFrame(0x82, std::string(reinterpret_cast<const char*>(words), 12)));
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(1).size() == 1; }));

    peer.Send(ClientFrame(WS_OP_PING, "are you there"));
    // 0x8A is the final-frame bit with the pong opcode 0xA; the answer carries the ping's payload
    // back unchanged.
    EXPECT_EQ(peer.Read(15), ServerFrame(0x8A, "are you there"));

    const std::string text = Framed("one message, three frames");
    // Only the first frame names the type and only the last is marked final, so the pieces cut at
    // 4 and 14 must be joined before the message is read, and its type remembered from the first.
    const std::string frames = ClientFrame(WS_OP_TEXT, text.substr(0, 4), false) +
                               ClientFrame(WS_OP_CONTINUATION, text.substr(4, 10), false) +
                               ClientFrame(WS_OP_CONTINUATION, text.substr(14));
    for (char byte : frames) {
        peer.Send(std::string(1, byte));
        NetPump();
    }
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(3).size() == 1; }));
    EXPECT_EQ(NetEventsOfType(3)[0].Bytes(), "one message, three frames");
    // Text arrives as message type 2 and binary as 1; the node tests below see both.
    EXPECT_EQ(NetEventsOfType(3)[0].Number("message_type"), 2);

    const int32_t reply = BufferOf("back");
    // The result counts the script's 4 bytes only, although 18 go out: 2 of frame header, 12 added
    // by the message framing and the 4 themselves.
    EXPECT_EQ(Call("network_send_packet", {NetEventsOfType(1)[0].Number("socket"), double(reply), 4}), 4);
    EXPECT_EQ(peer.Read(18), ServerFrame(0x82, Framed("back")));
}

TEST_F(WebSockets, UpgradeRequestsThatFailDropTheClientWithoutAnEvent)
{
    struct Case {
        std::string request;
        const char* reason;
    };
    const std::string key = std::string("Sec-WebSocket-Key: ") + kSampleKey + "\r\n";
    // Apart from the last two, each row is a request with one header altered or left out. The last
    // never sends a blank line and runs past 16384 bytes, which keeps a peer from making the
    // server gather a request without end.
    const Case cases[] = {
        {Upgrade("Upgrade: WebSocket\r\nConnection: Upgrade\r\n" + key), "'Upgrade' is not 'websocket'"},
        {Upgrade("Upgrade:websocket\r\nConnection: Upgrade\r\n" + key), "'Upgrade' is not 'websocket'"},
        {Upgrade("Upgrade: websocket\r\nConnection: close\r\n" + key), "'Connection' does not contain 'Upgrade'"},
        {Upgrade("Upgrade: websocket\r\nConnection: Upgrade\r\n"), "'Sec-WebSocket-Key' was not sent"},
        {Upgrade("Upgrade: websocket\r\n" + key), "'Connection' was not sent"},
        {"PUT / HTTP/1.1\r\n\r\n", "first packet isn't a HTTP request"},
        {"GET / HTTP/1.1\r\nX-Long: " + std::string(20000, 'x'), "the request has no blank line within 16384 bytes"},
    };
    const double server = Call("network_create_server", {6, 0, 4});
    // One server takes all the rows in turn, so a refusal must also leave it able to accept the
    // next client.
    for (const Case& c : cases) {
        TcpPeer peer(ServerPort(int32_t(server)));
        peer.Send(c.request);
        EXPECT_TRUE(peer.WaitClosed()) << c.reason;
        EXPECT_NE(m_console.Text().find(std::string("WS handshake failed (") + c.reason + ")"), std::string::npos)
            << c.reason;
    }
    EXPECT_TRUE(g_netEvents.empty());
}

TEST_F(WebSockets, AnOversizedFrameIsSkippedForItsWholeDeclaredLength_DepartsWithA64BitCount)
{
    const double server = Call("network_create_server_raw", {6, 0, 4});
    TcpPeer peer(ServerPort(int32_t(server)));
    const std::string request = Upgrade(kGoodHeaders);
    peer.Send(request);
    EXPECT_EQ(peer.Read(129).substr(0, 12), "HTTP/1.1 101");
    // On a raw server the connection event follows the upgrade with no login exchanged.
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(1).size() == 1; }));
    // 2^32 + 3 bytes announced: a count kept in 32 bits would end after 3 and read what follows as frames.
    std::string huge = {char(0x82), char(0x80 | 127)};
    // The length goes out with its highest byte first, shifted by 56 down to 0, giving 00 00 00 01
    // 00 00 00 03.
    for (uint64_t length = (1ull << 32) + 3, i = 0; i < 8; ++i)
        huge += char(uint8_t(length >> (8 * (7 - i))));
    huge += std::string(4, '\x5A'); // the masking key
    // "abc" uses up the 3 that a truncated count would leave, so the complete frame behind it
    // would then surface as a data event.
    peer.Send(huge + "abc" + ClientFrame(WS_OP_BINARY, "hidden inside the skipped bytes"));
    // The test expects nothing to arrive, so there is no condition to wait for and a fixed number
    // of pumps stands in.
    for (int frame = 0; frame < 20; ++frame)
        NetPump();
    EXPECT_TRUE(NetEventsOfType(3).empty());
    EXPECT_NE(m_console.Text().find("WARNING: Discarding"), std::string::npos);
}

TEST_F(WebSockets, NodeClientLogsInAndSendsBinaryAndFragmentedText)
{
    const double server = Call("network_create_server", {6, 0, 4});
    PeerProcess node({"node", PeerScript("ws_peer.js"), "client", std::to_string(ServerPort(int32_t(server))),
                      Hex(kNetLoginWord1), Hex(kNetLoginWord2)});
    // The server being tested runs in this process, so the wait for node's line has to pump it;
    // without that neither side would get further. The 12 is the size of the three answer words.
    EXPECT_EQ(node.ReadLine(NetPump), "ANSWER 12");
    // Two events for four data frames: the text fragments must come out as one.
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(3).size() == 2; }));
    const std::vector<NetEvent> data = NetEventsOfType(3);
    EXPECT_EQ(data[0].Bytes(), "binary from node");
    EXPECT_EQ(data[0].Number("message_type"), 1);
    EXPECT_EQ(data[1].Bytes(), "text in three fragments");
    EXPECT_EQ(data[1].Number("message_type"), 2);
    const int32_t reply = BufferOf("hello node");
    Call("network_send_packet", {data[0].Number("id"), double(reply), 10});
    EXPECT_EQ(node.ReadLine(NetPump), "GOT hello node");
}

class WebSocketClients : public NetTest {
protected:
    std::unique_ptr<PeerProcess> StartServer(bool secure, int32_t* port)
    {
        // Making the certificates also points SSL_CERT_FILE at the test authority, so this comes
        // before the runner's client opens its TLS connection.
        const std::string certs = secure ? TestCertificates() : "-";
        EXPECT_FALSE(certs.empty());
        auto node = std::make_unique<PeerProcess>(std::vector<std::string>{
            "node", PeerScript("ws_peer.js"), "server", certs, Hex(kNetLoginWord1), Hex(kNetLoginWord2),
            Hex(kNetAnswerWord1), Hex(kNetAnswerWord2)});
        // The line is printed by the script with its port, and nothing of the runner is needed for
        // it, hence the empty pump.
        const std::string line = node->ReadLine([] {});
        // EXPECT and not ASSERT, since ASSERT can only be used in a function returning void; a
        // failed start gives "" here and port 0 below.
        EXPECT_EQ(line.rfind("PORT ", 0), 0u) << line;
        *port = line.size() > 5 ? std::stoi(line.substr(5)) : 0;
        return node;
    }
};

TEST_F(WebSocketClients, RunnerClientLogsInAndExchangesOverWsAndWss)
{
    struct Case {
        int32_t kind;
        const char* scheme;
    };
    // The last row pairs kind 7 with a ws address while the server is started with TLS, so the
    // connect succeeds only if the socket's kind, not the scheme, turns encryption on.
    for (const Case& c : {Case{6, "ws"}, Case{7, "wss"}, Case{7, "ws"}}) {
        SCOPED_TRACE(std::to_string(c.kind) + c.scheme);
        // The wait below looks for exactly one data event, so those of the row before must go
        // first.
        g_netEvents.clear();
        int32_t port = 0;
        auto node = StartServer(c.kind == 7, &port);
        const double socket = Call("network_create_socket", {double(c.kind)});
        const std::string url = std::string(c.scheme) + "://localhost/";
        ASSERT_EQ(CallMixed("network_connect", {socket, url, double(port)}), 0) << m_console.Text();
        const int32_t bytes = BufferOf("echo me");
        EXPECT_EQ(Call("network_send_packet", {socket, double(bytes), 7}), 7);
        ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(3).size() == 1; }));
        EXPECT_EQ(NetEventsOfType(3)[0].Bytes(), "echo me");
        EXPECT_EQ(NetEventsOfType(3)[0].Number("message_type"), 1);
        Call("network_destroy", {socket});
    }
}

// A connection its server resets (no closing frame, no closing of TLS) ends: the sends after it fail, and the
// writes that meet the reset end nothing else.
TEST_F(WebSocketClients, AConnectionTheServerResetsEndsItsSendsAndNothingElse)
{
    struct Case {
        int32_t kind;
        const char* scheme;
    };
    for (const Case& c : {Case{6, "ws"}, Case{7, "wss"}}) {
        SCOPED_TRACE(c.scheme);
        int32_t port = 0;
        auto node = StartServer(c.kind == 7, &port);
        const double socket = Call("network_create_socket", {double(c.kind)});
        const std::string url = std::string(c.scheme) + "://localhost/reset";
        ASSERT_EQ(CallMixed("network_connect", {socket, url, double(port)}), 0) << m_console.Text();
        const int32_t bytes = BufferOf("reset me");
        // Each check of the condition sends again, because the first sends may still succeed
        // before the reset is noticed. Writing to a reset connection can also raise SIGPIPE, which
        // would end the whole test program if left at its default.
        EXPECT_TRUE(NetWaitUntil([&] { return Call("network_send_packet", {socket, double(bytes), 8}) < 0; }));
        EXPECT_NE(m_console.Text().find("Attempted to send packet on closed WebSocket"), std::string::npos)
            << m_console.Text();
        Call("network_destroy", {socket});
    }
}

TEST_F(WebSocketClients, RefusedUpgradeAndBadAddressesFailTheConnect)
{
    int32_t port = 0;
    auto node = StartServer(false, &port);
    Call("network_set_config", {0, 10000});
    const double socket = Call("network_create_socket", {6});
    // The port stands in the URL here and the argument is 0; the tests above do the reverse, with
    // a bare host and the port as argument.
    EXPECT_EQ(CallMixed("network_connect", {socket, "ws://127.0.0.1:" + std::to_string(port) + "/missing", 0.0}), -1);
    // Held by reference, so the last check of this test also sees what the second connect prints.
    const std::string& text = m_console.Text();
    EXPECT_NE(text.find("Bad HTTP response code from server (404)"), std::string::npos) << text;
    // Each line of the refusal's body gets a console line and prefix of its own, so the two lines
    // are looked for separately.
    EXPECT_NE(text.find("): Nothing here\n"), std::string::npos) << text;
    EXPECT_NE(text.find("): at all\n"), std::string::npos) << text;
    EXPECT_EQ(CallMixed("network_connect", {socket, std::string("http://127.0.0.1/"), 0.0}), -1);
    EXPECT_NE(text.find("Unable to parse WebSocket URL 'http://127.0.0.1/'"), std::string::npos);
}

// The path and the sub-protocol go into the upgrade request as they are: a line break in either would add a header
// line of its own, so a path holding one does not parse and a protocol holding one fails the connect before the
// request goes out.
TEST_F(WebSocketClients, LineBreaksInThePathOrTheProtocolNeverReachTheServer_DepartsByRefusingTheConnect)
{
    HandServer server;
    Call("network_set_config", {0, 2000});
    const double byPath = Call("network_create_socket", {6});
    // The URL is parsed within the call itself, so a bad path gives -1 at once and no event is
    // needed to learn of it.
    EXPECT_EQ(CallMixed("network_connect_async", {byPath, server.Url("/a\r\nX-Evil: injected"), 0.0}), -1);
    EXPECT_NE(m_console.Text().find("Unable to parse WebSocket URL"), std::string::npos);

    const double byProtocol = Call("network_create_socket", {6});
    CallMixed("network_set_config", {5.0, byProtocol, std::string("chat\r\nX-Evil: injected")});
    // The protocol is looked at later than the URL: the call still returns the socket, and the
    // failure arrives as an event with succeeded 0.
    EXPECT_EQ(CallMixed("network_connect_async", {byProtocol, server.Url("/"), 0.0}), byProtocol);
    ASSERT_TRUE(NetWaitUntil([&] {
        // Asking for the request on each turn lets the server take in whatever the client sends
        // meanwhile, so the check for the injected header has something to look at.
        server.Request();
        return !NetEventsOfType(4).empty();
    }));
    EXPECT_EQ(NetEventsOfType(4)[0].Number("succeeded"), 0);
    EXPECT_EQ(server.Request().find("X-Evil"), std::string::npos) << server.Request();
    EXPECT_NE(m_console.Text().find("Error add request headers"), std::string::npos);
}

// A refusal whose Content-Length no number can hold fails the connect after its body, as any refusal does.
TEST_F(WebSocketClients, RefusalWithAnEndlessContentLengthOnlyFailsTheConnect)
{
    HandServer server;
    const double socket = Call("network_create_socket", {6});
    EXPECT_EQ(CallMixed("network_connect_async", {socket, server.Url("/"), 0.0}), socket);
    // The answer waits for the blank line that ends the request, so the client has sent all of it
    // before it is refused.
    ASSERT_TRUE(NetWaitUntil([&] { return server.Request().find("\r\n\r\n") != std::string::npos; }));
    // The declared length is beyond 64 bits, so it cannot be converted to a byte count; the short
    // body must still reach the console.
    server.Answer("HTTP/1.1 404 Not Found\r\nContent-Length: 99999999999999999999999\r\n\r\nNothing here\n");
    ASSERT_TRUE(NetWaitUntil([] { return !NetEventsOfType(4).empty(); }));
    EXPECT_EQ(NetEventsOfType(4)[0].Number("succeeded"), 0);
    EXPECT_NE(m_console.Text().find("Bad HTTP response code from server (404)"), std::string::npos);
    EXPECT_NE(m_console.Text().find("): Nothing here\n"), std::string::npos);
}

TEST_F(WebSocketClients, AsynchronousConnectOfAWebSocketReportsItsResult)
{
    int32_t port = 0;
    auto node = StartServer(false, &port);
    const double socket = Call("network_create_socket", {6});
    // An asynchronous connect returns the socket's id when it has started, where the blocking one
    // returns 0 on success; the outcome itself comes with the event.
    EXPECT_EQ(CallMixed("network_connect_async", {socket, "ws://127.0.0.1:" + std::to_string(port), 0.0}), socket);
    ASSERT_TRUE(NetWaitUntil([] { return !NetEventsOfType(4).empty(); }));
    EXPECT_EQ(NetEventsOfType(4)[0].Number("succeeded"), 1);
}

} // namespace
