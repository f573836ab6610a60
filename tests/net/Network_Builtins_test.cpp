// Runner sockets and servers through the network built-ins, on loopback, with plain peers of the system's sockets
// where a test needs to say something a runner would not.
#include "NetTestSupport.h"

#include "data/Buffer_Builtins.h"
#include "data/Function_Data_Structures.h"

#include <algorithm>
#include <map>
#include <thread>
#include <tuple>
#include <variant>

namespace {

using Sockets = NetTest;

// Event types as these tests read them from the events: 1 is a connection, 2 a disconnection, 3
// data and 4 the result of an asynchronous connect. NetWaitUntil is given a condition over the
// recorded events, so each step waits for its effect instead of assuming it is there at once.
TEST_F(Sockets, TwoRunnerSocketsConnectExchangeAndDisconnectOnBothFamilies)
{
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        // The waits below test for non-empty lists and read element 0, so events left from the
        // IPv4 round would satisfy them in the IPv6 round.
        g_netEvents.clear();
        // The arguments are the type (0 is TCP), the port and the client limit. Port 0 lets the
        // system pick a free one, which is why ServerPort is asked for it afterwards.
        const double server = Call("network_create_server", {0, 0, 4});
        ASSERT_GE(server, 0) << Error();
        const double client = Call("network_create_socket", {0});
        ASSERT_EQ(CallMixed("network_connect", {client, std::string(host), double(ServerPort(int32_t(server)))}), 0)
            << m_console.Text();
        ASSERT_TRUE(NetWaitUntil([] { return !NetEventsOfType(1).empty(); }));
        const NetEvent connected = NetEventsOfType(1)[0];
        EXPECT_EQ(connected.Number("id"), server);
        const double accepted = connected.Number("socket");
        EXPECT_EQ(connected.Text("ip"), std::string(host) == "::1" ? "::1" : "127.0.0.1");

        const int32_t hello = BufferOf("hello server");
        // The result counts the 12-byte header that network_send_packet puts before the payload:
        // 12 + 12 = 24.
        EXPECT_EQ(Call("network_send_packet", {client, double(hello), 12}), 24);
        const int32_t back = BufferOf("hello client");
        EXPECT_EQ(Call("network_send_packet", {accepted, double(back), 12}), 24);
        ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(3).size() == 2; }));
        for (const NetEvent& data : NetEventsOfType(3)) {
            // The two data events may come in either order, so they are told apart by id, which
            // names the receiving socket. The accepted side also names its server, while the
            // connecting side has to answer -999 there.
            if (data.Number("id") == accepted) {
                EXPECT_EQ(data.Bytes(), "hello server");
                EXPECT_EQ(data.Number("server"), server);
            } else {
                EXPECT_EQ(data.Number("id"), client);
                EXPECT_EQ(data.Bytes(), "hello client");
                EXPECT_EQ(data.Number("server"), -999);
            }
            EXPECT_EQ(data.Number("size"), 12);
        }

        Call("network_destroy", {client});
        ASSERT_TRUE(NetWaitUntil([] { return !NetEventsOfType(2).empty(); }));
        EXPECT_EQ(NetEventsOfType(2)[0].Number("socket"), accepted);
        // The accepted socket's slot has to be released by the peer's leaving alone; the script
        // destroys only its own client and the server.
        EXPECT_EQ(Network_Slot(int32_t(accepted))->inUse, false);
        Call("network_destroy", {server});
    }
}

TEST_F(Sockets, ServerOfOneClientRefusesTheSecondWithByeUntilTheFirstLeaves)
{
    const double server = Call("network_create_server", {0, 0, 1});
    const int32_t port = ServerPort(int32_t(server));
    // Held by pointer so that it can be destroyed in the middle of the test, which is what makes
    // room for the third peer.
    auto first = std::make_unique<TcpPeer>(port);
    first->Login();
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(1).size() == 1; }));

    TcpPeer second(port);
    // A refused peer gets these six bytes in place of the greeting and is then closed, so it never
    // reaches the login.
    EXPECT_EQ(second.Read(6), "TQ:BYE");
    EXPECT_TRUE(second.WaitClosed());

    // Turning the second peer away must not disturb the one already connected, so the first still
    // gets its message through.
    first->Send(Framed("still here"));
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(3).size() == 1; }));
    EXPECT_EQ(NetEventsOfType(3)[0].Bytes(), "still here");

    first.reset();
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(2).size() == 1; }));
    TcpPeer third(port);
    // The length is passed explicitly so that the whole array is compared, even if it holds a zero
    // byte.
    EXPECT_EQ(third.Read(sizeof kNetGreeting), std::string(kNetGreeting, sizeof kNetGreeting));
}

TEST_F(Sockets, ClientsThatNeverLogInLeaveWithoutEvents)
{
    const double server = Call("network_create_server", {0, 0, 4});
    const int32_t port = ServerPort(int32_t(server));
    TcpPeer wrong(port);
    // Flipping the lowest bit of the second word makes the login wrong by a single bit, and the
    // server has to close the connection for it.
    wrong.Login(kNetLoginWord1, kNetLoginWord2 ^ 1);
    EXPECT_TRUE(wrong.WaitClosed());
    {
        // This peer reads the greeting and is destroyed at the end of the block without answering,
        // so it leaves between greeting and login.
        TcpPeer shy(port);
        EXPECT_EQ(shy.Read(sizeof kNetGreeting).size(), sizeof kNetGreeting);
    }
    // A client that logs in afterwards is the first event of all.
    TcpPeer good(port);
    good.Login();
    ASSERT_TRUE(NetWaitUntil([] { return !g_netEvents.empty(); }));
    EXPECT_EQ(g_netEvents[0].Number("type"), 1);
    EXPECT_NE(m_console.Text().find("ERROR: login failed"), std::string::npos);
    EXPECT_TRUE(NetEventsOfType(2).empty());
}

TEST_F(Sockets, RawServerReportsAtAcceptAndPassesBytesAsTheyCome)
{
    // A raw server has no login phase: the connection event comes at accept, though the peer has
    // sent nothing yet.
    const double server = Call("network_create_server_raw", {0, 0, 4});
    TcpPeer peer(ServerPort(int32_t(server)));
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(1).size() == 1; }));
    peer.Send("no header at all");
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(3).size() == 1; }));
    EXPECT_EQ(NetEventsOfType(3)[0].Bytes(), "no header at all");
    const int32_t reply = BufferOf("raw reply");
    // The raw send returns 9 for 9 bytes, with no 12-byte header added, and the peer reads exactly
    // those bytes.
    EXPECT_EQ(Call("network_send_raw", {NetEventsOfType(1)[0].Number("socket"), double(reply), 9}), 9);
    EXPECT_EQ(peer.Read(9), "raw reply");
}

TEST_F(Sockets, UdpServerUnwrapsFramedDatagramsOnlyAndNamesTheSender)
{
    // Type 1 is UDP for both built-ins. The sender is never connected; each send names its own
    // host and port.
    const double server = Call("network_create_server", {1, 0, 4});
    const double sender = Call("network_create_socket", {1});
    const double port = ServerPort(int32_t(server));
    const int32_t framed = BufferOf("framed");
    const int32_t plain = BufferOf("plain bytes");
    // A framed datagram counts its header, 6 + 12 = 18, while the raw one below is just its 11
    // bytes. The server has to strip the first and hand on the second untouched.
    EXPECT_EQ(CallMixed("network_send_udp", {sender, std::string("127.0.0.1"), port, double(framed), 6.0}), 18);
    EXPECT_EQ(CallMixed("network_send_udp_raw", {sender, std::string("localhost"), port, double(plain), 11.0}), 11);
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(3).size() == 2; }));
    std::vector<std::string> got;
    for (const NetEvent& event : NetEventsOfType(3)) {
        got.push_back(event.Bytes());
        EXPECT_EQ(event.Number("id"), server);
        EXPECT_EQ(event.Text("ip"), "127.0.0.1");
        // The sender was given no port, so the system picks one and the test can ask only that it
        // is reported.
        EXPECT_GT(event.Number("port"), 0);
    }
    // UDP promises no order between datagrams, so the texts are sorted before they are compared.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"framed", "plain bytes"}));
}

TEST_F(Sockets, AsynchronousConnectsEndInExactlyOneResult)
{
    const double raw = Call("network_create_server_raw", {0, 0, 4});
    struct Case {
        int32_t port;
        double succeeded;
    };
    // The refused port must end in succeeded 0 and the listening raw server in succeeded 1, each
    // reported once.
    for (const Case& c : {Case{RefusedPort(), 0}, Case{ServerPort(int32_t(raw)), 1}}) {
        g_netEvents.clear();
        const double socket = Call("network_create_socket", {0});
        // The call answers with the socket's own id straight away, whatever the outcome will be;
        // success or failure arrives later as an event of type 4.
        EXPECT_EQ(CallMixed("network_connect_raw_async", {socket, std::string("127.0.0.1"), double(c.port)}), socket);
        ASSERT_TRUE(NetWaitUntil([] { return !NetEventsOfType(4).empty(); }));
        // Twenty more frames after the first result give a wrongly repeated one time to show up
        // before the count is checked.
        for (int frame = 0; frame < 20; ++frame)
            NetPump();
        ASSERT_EQ(NetEventsOfType(4).size(), 1u);
        EXPECT_EQ(NetEventsOfType(4)[0].Number("succeeded"), c.succeeded);
        EXPECT_EQ(NetEventsOfType(4)[0].Number("socket"), socket);
    }
}

TEST_F(Sockets, AsynchronousConnectToAServerRunsTheLoginInTheFrames)
{
    const double server = Call("network_create_server", {0, 0, 4});
    const double socket = Call("network_create_socket", {0});
    EXPECT_EQ(CallMixed("network_connect_async", {socket, std::string("127.0.0.1"), double(ServerPort(int32_t(server)))}),
              socket);
    // Client and server live in the same process, so the frames pumped here have to advance both
    // ends of the login. The wait therefore asks for the client's result and the server's
    // connection event together.
    ASSERT_TRUE(NetWaitUntil([] { return !NetEventsOfType(4).empty() && !NetEventsOfType(1).empty(); }));
    EXPECT_EQ(NetEventsOfType(4)[0].Number("succeeded"), 1);
}

TEST_F(Sockets, TheTableHolds1024AndAFreedSlotIsTakenNext)
{
    // Ids are handed out from 0 upwards, so each new socket's id equals the loop counter. This
    // holds only if the table is empty when the test starts.
    for (int i = 0; i < kNetworkMaxSockets; ++i)
        ASSERT_EQ(Call("network_create_socket", {0}), i);
    Call("network_create_socket", {0});
    EXPECT_EQ(Error(), "Cannot allocate any more sockets");
    // With all 1024 slots taken, 700 becomes the single free one, so the next socket must land
    // there.
    Call("network_destroy", {700});
    EXPECT_EQ(Call("network_create_socket", {0}), 700);
}

// The game's end frees the whole table: every slot ever taken, a server's clients among them.
TEST_F(Sockets, FreeingEverySocketEmptiesTheTable)
{
    const double server = Call("network_create_server_raw", {0, 0, 4});
    TcpPeer peer(ServerPort(int32_t(server)));
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(1).size() == 1; }));
    for (int i = 0; i < 3; ++i)
        Call("network_create_socket", {0});
    // With the server in slot 0 and its client in 1, the loop takes 2 to 4 and this call 5; 5 - 2
    // = 3 is destroyed. Freeing must therefore carry on past an empty slot to reach 4 and 5.
    Call("network_destroy", {Call("network_create_socket", {0}) - 2}); // a hole below the highest slot
    Network_FreeAllSockets();
    for (int32_t id = 0; id < kNetworkMaxSockets; ++id)
        ASSERT_FALSE(Network_Slot(id)->inUse) << id;
    EXPECT_TRUE(peer.WaitClosed());
    // Allocation starts from the bottom again, so the freed table is usable and not merely marked
    // empty.
    EXPECT_EQ(Call("network_create_socket", {0}), 0);
}

TEST_F(Sockets, DestroyingAServerFreesItsClientsSlots)
{
    const double server = Call("network_create_server_raw", {0, 0, 4});
    TcpPeer a(ServerPort(int32_t(server))), b(ServerPort(int32_t(server)));
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(1).size() == 2; }));
    Call("network_destroy", {server});
    // The recorded events outlive the server and still name the slots its two clients had, which
    // is how those slots are found here.
    for (const NetEvent& event : NetEventsOfType(1))
        EXPECT_FALSE(Network_Slot(int32_t(event.Number("socket")))->inUse);
    EXPECT_TRUE(a.WaitClosed());
    EXPECT_TRUE(b.WaitClosed());
}

TEST_F(Sockets, MisusedBuiltinsAnswerAsTheySay)
{
    const double udp = Call("network_create_socket", {1});
    const int32_t buffer = BufferOf("x");
    EXPECT_EQ(Call("network_send_packet", {udp, double(buffer), 1}), -1);
    EXPECT_NE(m_console.Text().find("network_send_packet() - can only be used on TCP sockets\n"), std::string::npos);
    // No socket was made in slot 900, so an id within the table but without a socket has to answer
    // -1 as well.
    EXPECT_EQ(Call("network_send_packet", {900, double(buffer), 1}), -1);

    // Each row is one call and the exact error text it must leave; the return values are not
    // looked at.
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* error;
    };
    const Case cases[] = {
        {"network_set_config", {9, 0}, "network_set_config : unknown parameter"},
        {"network_set_config", {2, double(Call("network_create_server", {1, 0, 2}))},
         "unable to enable reliable UDP on a server it must be a socket"},
        {"network_create_socket", {2}, "Error: Bluetooth not yet implemented"},
        {"network_create_server", {7, 0, 2}, "Error: WSS not yet implemented"},
        {"network_create_server", {0, 0, 1015}, "Maximum number of clients for server must be less than 1014 on this platform"},
        {"network_create_server", {0, 0, 0}, "Maximum number of clients for server cannot be less than 1"},
        {"network_send_raw", {udp, double(buffer), 1, 3},
         "network_send_raw() - Invalid combined use of network_send_binary and network_send_text"},
    };
    for (const Case& c : cases) {
        Call(c.name, c.args);
        EXPECT_EQ(Error(), c.error) << c.name;
    }
    // The answer is a string, which a double cannot carry, so it is read from the caller's last
    // result.
    CallMixed("network_resolve", {std::string("localhost")});
    EXPECT_EQ(Text(m_caller.LastResult()), "127.0.0.1");
    // The top-level domain .invalid is reserved and never resolves, so this lookup fails on a
    // network with working DNS too.
    CallMixed("network_resolve", {std::string("no-such-host.invalid")});
    EXPECT_EQ(Text(m_caller.LastResult()), "");
}

TEST_F(Sockets, EveryNetworkBuiltinRefusesInALiveWallpaper)
{
    Network_SetRunOptions({true, false});
    const char* names[] = {"network_create_socket", "network_create_socket_ext", "network_create_server",
                           "network_create_server_raw", "network_connect", "network_send_packet", "network_send_udp",
                           "network_resolve", "network_set_config", "http_get", "http_request",
                           "http_set_connect_timeout"};
    for (const char* name : names) {
        // The same five numbers go to every name, whether or not they suit it: network_connect
        // gets 0 where its host string belongs. The refusal therefore has to come before the
        // arguments are examined.
        Call(name, {1, 0, 4, 0, 0});
        EXPECT_EQ(Error(), std::string("Error :: ") + name + " invalid in a Live Wallpaper\n");
    }
    // The calls that create sockets and servers were refused before taking a slot, so even the
    // first one is still free.
    EXPECT_FALSE(Network_Slot(0)->inUse);
}

} // namespace

namespace {

// A listener whose queue is full: the next connect's handshake is never answered.
class SilentPeer {
public:
    SilentPeer()
    {
        // A backlog of 0 keeps the accept queue as short as the system allows, and nothing here
        // ever calls accept, so the queue stays full once filled. The chosen port is written to
        // the public member for the tests.
        m_listener = LoopbackSocket(SOCK_STREAM, &port, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        // The fillers are non-blocking, so connect returns at once even when its handshake gets no
        // answer; its result is ignored for that reason. Several are used because a system may
        // still queue a connection or so with a backlog of 0.
        for (int& filler : m_fillers) {
            filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    ~SilentPeer()
    {
        for (int filler : m_fillers)
            close(filler);
        close(m_listener);
    }
    int32_t port = 0;

private:
    int m_listener;
    int m_fillers[4];
};

TEST_F(Sockets, ConnectsThatAreNeverAnsweredEndAfterTheConnectTimeout)
{
    SilentPeer silent;
    // Parameter 0 is the connect timeout in milliseconds. Both connects below depend on this 300,
    // the blocking one and the asynchronous one.
    Call("network_set_config", {0, 300});
    const double sync = Call("network_create_socket", {0});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CallMixed("network_connect_raw", {sync, std::string("127.0.0.1"), double(silent.port)}), -1);
    // A lower bound shows that the call really waited and did not fail at once. It sits 50 ms
    // under the timeout, so a slightly early wake-up still passes.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_NE(m_console.Text().find("failed (timeout)"), std::string::npos) << m_console.Text();

    const double async = Call("network_create_socket", {0});
    // The asynchronous call still answers with its id; the timeout shows up later, while frames
    // are pumped, as one failed result.
    EXPECT_EQ(CallMixed("network_connect_raw_async", {async, std::string("127.0.0.1"), double(silent.port)}), async);
    ASSERT_TRUE(NetWaitUntil([] { return !NetEventsOfType(4).empty(); }));
    EXPECT_EQ(NetEventsOfType(4)[0].Number("succeeded"), 0);
    EXPECT_NE(m_console.Text().find("Socket connection timed out"), std::string::npos);
}

// The remote debugger's side, as a debugger server hands it over.
std::vector<std::string> g_debuggerCalls;

TEST_F(Sockets, DebuggerServerClientsTakeNoSlotAndHandTheirPacketsToTheDebugger)
{
    g_debuggerCalls.clear();
    // The hooks are given in the order packet, connected, disconnected. None of them captures
    // anything; they report through the global list, whose length the waits below use as progress.
    Network_SetDebuggerHooks({[](DbgSocket* socket, const uint8_t* data, int32_t length) {
                                  g_debuggerCalls.push_back("packet " + std::to_string(length));
                                  socket->Write(reinterpret_cast<const uint8_t*>("reply"), 5);
                              },
                              [] { g_debuggerCalls.push_back("connected"); },
                              [] { g_debuggerCalls.push_back("disconnected"); }});
    // Polled by the frame's step as any server of the table is; its clients take no slot of their own.
    const int32_t slot = Network_AllocSlot();
    auto* server = new zzServer(false);
    Network_Slot(slot)->server = server;
    // The server is opened directly and not through a built-in, on a system-chosen port and for
    // one client.
    ASSERT_EQ(server->Open(eSocketType_tcp, 0, 1, true), 0);
    server->SetId(slot);
    {
        // The block ends the peer's life, and that is what brings the disconnected call awaited
        // after it.
        TcpPeer debugger(server->m_listener->m_port);
        debugger.Login();
        ASSERT_TRUE(NetWaitUntil([] { return g_debuggerCalls.size() == 1; }));
        // Five 32-bit words make 20 bytes, and the third word states that same length. The packet
        // goes out without Framed, and the hook must see all 20 bytes.
        const uint32_t packet[5] = {kDebugPacketMagic, kDebugPacketHeaderWord, 20, 15, 0};
        debugger.Send(std::string(reinterpret_cast<const char*>(packet), sizeof packet));
        // The hook's Write puts the 12-byte header before its 5 bytes, so 17 are read and the
        // first 12 skipped.
        EXPECT_EQ(debugger.Read(12 + 5).substr(12), "reply");
    }
    ASSERT_TRUE(NetWaitUntil([] { return g_debuggerCalls.size() == 3; }));
    EXPECT_EQ(g_debuggerCalls, (std::vector<std::string>{"connected", "packet 20", "disconnected"}));
    // Connection, packet and disconnection went to the hooks alone; the game must get no
    // networking event for them.
    EXPECT_TRUE(g_netEvents.empty());
    for (int id = 0; id < kNetworkMaxSockets; ++id)
        EXPECT_EQ(Network_Slot(id)->inUse, id == slot);
    // The hooks are global state, so they are emptied here to keep them from acting in later
    // tests.
    Network_SetDebuggerHooks({});
}

} // namespace

namespace {

TEST_F(Sockets, AMessageLargerThanTheSocketTakesAtOnceArrivesWholeAndInOrder)
{
    const double server = Call("network_create_server", {0, 0, 4});
    const double client = Call("network_create_socket", {0});
    ASSERT_EQ(CallMixed("network_connect", {client, std::string("127.0.0.1"), double(ServerPort(int32_t(server)))}), 0);
    // A small send buffer, so that the system takes only part of the message at once.
    const int sendBuffer = 65536;
    // The size is set on the system's handle after the connect and before the first send. Linux
    // doubles the value asked for, which still leaves the buffer far below 3 MB.
    setsockopt(Network_Slot(int32_t(client))->socket->m_handle, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    std::string big(3 * 1024 * 1024, '\0');
    // The pattern repeats every 23 bytes, a to w. As 23 shares no factor with a power of two, a
    // block of such a size that is lost or moved shifts the letters and shows in the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 23);
    const int32_t large = BufferOf(big);
    const int32_t small = BufferOf("after it");
    // The full 3145728 + 12 bytes are reported as sent although part of them is still waiting in
    // the socket's queue.
    EXPECT_EQ(Call("network_send_packet", {client, double(large), double(big.size())}), double(big.size() + 12));
    ASSERT_FALSE(Network_Slot(int32_t(client))->socket->m_sendQueue.empty()) << "the system took it all at once";
    // This message must line up behind the queued rest. Written straight to the system, its 20
    // bytes would land in the middle of the large payload.
    EXPECT_EQ(Call("network_send_packet", {client, double(small), 8}), 20);
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(3).size() == 2; }));
    // Compared inside EXPECT_TRUE, so that a failure does not print two texts of 3 MB.
    EXPECT_TRUE(NetEventsOfType(3)[0].Bytes() == big);
    EXPECT_EQ(NetEventsOfType(3)[1].Bytes(), "after it");
}

} // namespace

namespace {

// The event hooks are plain functions without a context argument, so they reach the running test's
// caller through this pointer. It is borrowed: a test sets it before installing a hook that uses
// it.
BuiltinCaller* g_script = nullptr;

// The map built-ins the scripts of these tests call, registered by whichever test runs first.
void RegisterMapBuiltinsOnce()
{
    // The static's initialiser runs once per process; the comma expression only turns the
    // registering call into a value to store. Later tests pass through without registering again.
    static const bool registered = (DsMap_RegisterBuiltins(), true);
    (void)registered;
}
// One text per data event. Its length is also the event count, which the hook uses to choose
// between changing and only reading.
std::vector<std::string> g_scriptSaw;

// The text of a key or value: a string's, else its number's.
std::string TextOf(const RValue& value)
{
    // Numbers are cut to whole ones, so 5.0 reads as 5 in the expected texts.
    return value.Kind() == VALUE_STRING ? std::string(value.str->text) : std::to_string(int64_t(value.val));
}

// A data event's map as a script's map built-ins answer: size, two values, the keys its walk meets (sorted).
std::string ScriptSees(double map)
{
    RValue args[2];
    RValue_InitReal(&args[0], map);
    std::string seen = "size " + std::to_string(int(g_script->CallWith("ds_map_size", args, 1)));
    for (const char* name : {"type", "size", "ip"}) {
        RValue_InitString(&args[1], name);
        g_script->CallWith("ds_map_find_value", args, 2);
        const RValue& found = g_script->LastResult();
        // A key that is not in the map comes back as undefined and is written as none, which is
        // how the deleted type shows.
        seen += std::string(" ") + name + "=" + (found.Kind() == VALUE_UNDEFINED ? "none" : TextOf(found));
        RValue_Free(&args[1]);
    }
    std::vector<std::string> keys;
    g_script->CallWith("ds_map_find_first", args, 1);
    // The walk ends at the undefined that follows the last key. The guard stops it after 20 keys,
    // so a damaged map gives a wrong text instead of an endless loop.
    for (int guard = 0; g_script->LastResult().Kind() != VALUE_UNDEFINED && guard < 20; ++guard) {
        // The key is copied out first because the next call replaces the last result while still
        // needing this key as its argument. Each round frees its own copy.
        RValue_Copy(&args[1], &g_script->LastResult());
        keys.push_back(TextOf(args[1]));
        g_script->CallWith("ds_map_find_next", args, 2);
        RValue_Free(&args[1]);
    }
    // The order of the map's walk is not part of what is tested, so the keys are sorted.
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys)
        seen += " " + key;
    return seen;
}

// What a script's networking event does with async_load: reads it, changes it (every other event), reads it again.
void ScriptChangesTheEvent(int32_t subtype)
{
    if (subtype != ASYNC_NETWORKING)
        return;
    const double map = Async_GetLoadMap();
    std::string seen = ScriptSees(map) + " | ";
    // The count is taken before this event is added: the first event sees 0 and changes its map,
    // the second sees 1 and reads it twice, and so on in turn.
    if (g_scriptSaw.size() % 2 == 1) {
        g_scriptSaw.push_back(seen + ScriptSees(map));
        return;
    }
    RValue args[3];
    RValue_InitReal(&args[0], map);
    RValue_InitString(&args[1], "size");
    RValue_InitReal(&args[2], 99);
    g_script->CallWith("ds_map_set", args, 3);
    RValue_SetString(&args[1], "mine");
    // The third argument still holds 99, so mine gets that value. One key is added here and one
    // deleted below, so the size stays 7 while the set of keys changes.
    g_script->CallWith("ds_map_add", args, 3);
    RValue_SetString(&args[1], "type");
    g_script->CallWith("ds_map_delete", args, 2);
    RValue_Free(&args[1]);
    g_scriptSaw.push_back(seen + ScriptSees(map));
}

TEST_F(Sockets, AMessageCutBetweenReadsArrivesWholeWithTheOnesAroundIt)
{
    const double server = Call("network_create_server", {0, 0, 4});
    TcpPeer peer(ServerPort(int32_t(server)));
    peer.Login();
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(1).size() == 1; }));
    // Framed, this is 12 + 14 = 26 bytes. The cuts send 7 header bytes behind the first message,
    // then 9 bytes that finish the header and start the payload with 4, then the last 10 payload
    // bytes ahead of the third message.
    const std::string second = Framed("second message");
    // The header alone, then part of the payload, then the rest with a message behind it: each piece its own read.
    for (const std::string& piece : {Framed("first") + second.substr(0, 7), second.substr(7, 9),
                                     second.substr(16) + Framed("third")}) {
        peer.Send(piece);
        // With no descriptors, poll is a plain wait of 20 ms. It lets the piece arrive, so that
        // the pump reads it before the next is sent and the pieces do not merge.
        poll(nullptr, 0, 20);
        NetPump();
    }
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(3).size() == 3; }));
    const std::vector<NetEvent> data = NetEventsOfType(3);
    const std::vector<std::string> expected = {"first", "second message", "third"};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(data[i].Bytes(), expected[i]) << i;
        EXPECT_EQ(data[i].Number("size"), double(expected[i].size())) << i;
    }
}

TEST_F(Sockets, ScriptsReadAndChangeEachDataEventsMapAsTheirOwn)
{
    RegisterMapBuiltinsOnce();
    const double server = Call("network_create_server", {0, 0, 4});
    const double client = Call("network_create_socket", {0});
    ASSERT_EQ(CallMixed("network_connect", {client, std::string("127.0.0.1"), double(ServerPort(int32_t(server)))}), 0);
    // The connection is a networking event too, so it must be over before the hook is installed;
    // otherwise it would be counted as the first message.
    ASSERT_TRUE(NetWaitUntil([] { return !NetEventsOfType(1).empty(); }));
    g_script = &m_caller;
    g_scriptSaw.clear();
    AsyncHooks hooks{};
    hooks.instanceEvent = ScriptChangesTheEvent;
    Async_SetHooks(hooks);
    // One message a wait: each is its own event, made after the one before was changed and let go; more events than
    // the shapes hold references to a key.
    for (int i = 0; i < 10; ++i) {
        // Five bytes and the 12-byte header give 17.
        EXPECT_EQ(Call("network_send_packet", {client, double(BufferOf("hello")), 5}), 17);
        ASSERT_TRUE(NetWaitUntil([i] { return g_scriptSaw.size() == size_t(i + 1); }));
    }
    for (size_t i = 0; i < g_scriptSaw.size(); ++i) {
        // Events with an even index start from this same text, although earlier ones set size to
        // 99 and deleted type, so no change may carry over into a later map.
        const std::string before = "size 7 type=3 size=5 ip=127.0.0.1 buffer id ip port server size type";
        EXPECT_EQ(g_scriptSaw[i], before + " | " +
                                      (i % 2 ? before
                                             : "size 7 type=none size=99 ip=127.0.0.1 buffer id ip mine port server "
                                               "size"))
            << i;
    }
    EXPECT_EQ(Error(), "");
}

// What a game sees of each event of a pass: its subtype, async_load's id, the buffer's id (-1 none), the bytes, and
// the id of a map its script makes in the first data event.
struct SeenEvent {
    int32_t subtype;
    int32_t map;
    int32_t buffer;
    std::string bytes;
    int32_t size;
    int32_t made;
};
std::vector<SeenEvent> g_seen;

void RecordIds(int32_t subtype)
{
    // The fields are filled by position, so their order in SeenEvent matters here. The -1 values
    // remain where the map has no buffer or size and where no map is made.
    SeenEvent seen{subtype, Async_GetLoadMap(), -1, "", -1, -1};
    std::map<std::string, double> numbers;
    std::vector<uint8_t> bytes;
    MapTexts(seen.map, &numbers, &bytes);
    if (numbers.count("size"))
        seen.size = int32_t(numbers["size"]);
    const CDS_Map* map = DsMap_Get(seen.map);
    // The map is read through its nodes and not through built-ins, as the buffer's id is wanted:
    // it is stored as a reference, with the id in v32.
    for (const CDS_Map::Node* node = map ? map->FindFirst() : nullptr; node; node = map->Next(node)) {
        if (map->Value(node)->Kind() == VALUE_REF && Text(*CDS_Map::KeyHold(node)) == "buffer")
            seen.buffer = map->Value(node)->v32;
    }
    seen.bytes.assign(bytes.begin(), bytes.end());
    // Checked before this event is recorded; after the push the list would hold it and no event
    // would count as the first.
    const bool firstData = subtype == ASYNC_NETWORKING && std::none_of(g_seen.begin(), g_seen.end(), [](const SeenEvent& e) {
        return e.subtype == ASYNC_NETWORKING;
    });
    if (firstData) {
        // The map is never destroyed, so it keeps its id for the rest of the test. Which id it
        // gets shows which maps are alive while the first data event runs.
        g_script->CallWith("ds_map_create", nullptr, 0);
        seen.made = g_script->LastResult().v32;
    }
    g_seen.push_back(seen);
}

// Every structure freed, so that each id from here on is the lowest free one; each event's ids recorded.
void RecordIdsFromNoStructures(BuiltinCaller* caller)
{
    // Called after the connections are made, so that their events have no part in the ids counted
    // from here on.
    DS_FreeAll();
    Buffer_FreeAll();
    g_script = caller;
    g_seen.clear();
    AsyncHooks hooks{};
    hooks.instanceEvent = RecordIds;
    Async_SetHooks(hooks);
}

TEST_F(Sockets, TwoClientsMessagesOfOnePassTakeTheIdsAndOrderOfPostsOneAtATime)
{
    RegisterMapBuiltinsOnce();
    const double server = Call("network_create_server", {0, 0, 4});
    TcpPeer first(ServerPort(int32_t(server)));
    first.Login();
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(1).size() == 1; }));
    TcpPeer second(ServerPort(int32_t(server)));
    second.Login();
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(1).size() == 2; }));
    RecordIdsFromNoStructures(&m_caller);
    // The game's own map takes id 0 and stays alive through the pass, so the events' maps start at
    // 1.
    m_caller.CallWith("ds_map_create", nullptr, 0);
    EXPECT_EQ(m_caller.LastResult().v32, 0);
    // Read before anything is posted, to measure how many request ids the pass uses up.
    const int32_t requests = Async_NextRequestId();
    // Another thread's result waits ahead of the pass; each client's two messages come in one piece.
    std::thread([] { Async_PostMapEvent(DsMap_CreateFromPairs(1, "from", 0.0, "worker"), ASYNC_SAVE_LOAD); }).join();
    first.Send(Framed("a1") + Framed("a22"));
    second.Send(Framed("b333") + Framed("b4444"));
    // Both clients' bytes must have arrived before the single pump below, or the four messages
    // would not fall into one pass.
    poll(nullptr, 0, 50);
    NetPump();

    // One post at a time: each event's map, then its context's header map; the buffers in the order of the messages.
    const std::vector<std::tuple<int32_t, int32_t, int32_t, std::string, int32_t, int32_t>> expected = {
        {ASYNC_SAVE_LOAD, 1, -1, "", -1, -1},
        {ASYNC_NETWORKING, 3, 0, "a1", 2, 1},
        {ASYNC_NETWORKING, 5, 1, "a22", 3, -1},
        {ASYNC_NETWORKING, 7, 2, "b333", 4, -1},
        {ASYNC_NETWORKING, 9, 3, "b4444", 5, -1},
    };
    // The worker's event takes map 1 and header map 2, and the messages take the pairs 3 and 4, 5
    // and 6, 7 and 8, 9 and 10. The worker's maps are released before the first data event runs,
    // so the map made there gets id 1.
    ASSERT_EQ(g_seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const SeenEvent& seen = g_seen[i];
        EXPECT_EQ(std::make_tuple(seen.subtype, seen.map, seen.buffer, seen.bytes, seen.size, seen.made), expected[i])
            << i;
    }
    // Five posts, the worker's and four messages, each use one request id.
    EXPECT_EQ(Async_NextRequestId(), requests + 5);
    // Every event let go of its map, its header map and its buffer: the next of each takes the lowest id again.
    m_caller.CallWith("ds_map_create", nullptr, 0);
    // The game's map 0 and the handler's map 1 are still alive, so 2 is the lowest free id.
    EXPECT_EQ(m_caller.LastResult().v32, 2);
    EXPECT_EQ(BufferOf("next"), 0);
    EXPECT_EQ(Error(), "");
}

TEST_F(Sockets, MessagesOfOnePassTakeTheFreeMapIdsAroundTheGamesLiveMaps)
{
    RegisterMapBuiltinsOnce();
    const double server = Call("network_create_server", {0, 0, 4});
    TcpPeer client(ServerPort(int32_t(server)));
    client.Login();
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(1).size() == 1; }));
    RecordIdsFromNoStructures(&m_caller);
    // The game holds maps 0, 2 and 3; id 1 is free.
    for (int32_t i = 0; i < 4; ++i)
        m_caller.CallWith("ds_map_create", nullptr, 0);
    RValue one;
    RValue_InitReal(&one, 1);
    // Destroying map 1 leaves a hole below the live maps 2 and 3, which the first event's map has
    // to fill.
    m_caller.CallWith("ds_map_destroy", &one, 1);
    client.Send(Framed("a1") + Framed("a22"));
    poll(nullptr, 0, 50);
    NetPump();

    // As one post at a time: the first event's map takes 1 and its header map 4; the second's 5 and 6.
    const std::vector<std::tuple<int32_t, int32_t, int32_t, std::string, int32_t, int32_t>> expected = {
        {ASYNC_NETWORKING, 1, 0, "a1", 2, 7},
        {ASYNC_NETWORKING, 5, 1, "a22", 3, -1},
    };
    // Both messages are posted before either event runs, so maps 0 to 6 are all taken when the
    // first handler makes its own, which therefore gets 7.
    ASSERT_EQ(g_seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const SeenEvent& seen = g_seen[i];
        EXPECT_EQ(std::make_tuple(seen.subtype, seen.map, seen.buffer, seen.bytes, seen.size, seen.made), expected[i])
            << i;
    }
    m_caller.CallWith("ds_map_create", nullptr, 0);
    // Map 1 went back with the first event, so it is again the lowest free id although 4, 5 and 6
    // are free as well.
    EXPECT_EQ(m_caller.LastResult().v32, 1);
    EXPECT_EQ(Error(), "");
}

// What a game's handler sees of each data event's buffer (size, position, used size, kind, alignment, its text)
// before it uses the buffer as its own: grows it, fills it and moves its position.
std::vector<std::string> g_bufferSeen;

void ScriptUsesTheBuffer(int32_t subtype)
{
    if (subtype != ASYNC_NETWORKING)
        return;
    RValue args[2];
    RValue_InitReal(&args[0], Async_GetLoadMap());
    RValue_InitString(&args[1], "buffer");
    g_script->CallWith("ds_map_find_value", args, 2);
    RValue_Free(&args[1]);
    // Networking events that carry no buffer leave no entry, so the length of g_bufferSeen counts
    // messages only.
    if (g_script->LastResult().Kind() != VALUE_REF)
        return;
    const double buffer = g_script->LastResult().v32;
    // Puts the buffer's id in front of the other arguments, since the buffer built-ins used here
    // take it first.
    const auto call = [buffer](const char* name, std::vector<double> more) {
        more.insert(more.begin(), buffer);
        return g_script->Call(name, std::move(more));
    };
    std::string seen;
    for (const char* query :
         {"buffer_get_size", "buffer_tell", "buffer_get_used_size", "buffer_get_type", "buffer_get_alignment"})
        seen += std::to_string(int(call(query, {}))) + " ";
    // Read after the queries, because reading moves the position that buffer_tell has just
    // reported. The text for hello becomes "5 0 5 0 1 hello".
    call("buffer_read", {BUFFER_TEXT});
    seen += Text(g_script->LastResult());
    g_bufferSeen.push_back(seen);
    // These changes come after the record is made, and each leaves a trace a reused buffer would
    // betray: size 300, bytes of 0xEE and position 123.
    call("buffer_resize", {300});
    call("buffer_fill", {0, BUFFER_U8, 0xEE, 300});
    call("buffer_seek", {BUFFER_SEEK_START, 123});
}

TEST_F(Sockets, EachMessagesBufferIsNewWhateverTheEventBeforeDidWithItsOwn)
{
    RegisterMapBuiltinsOnce();
    static const bool buffersRegistered = (Buffer_RegisterBuiltins(), true);
    (void)buffersRegistered;
    const double server = Call("network_create_server", {0, 0, 4});
    TcpPeer peer(ServerPort(int32_t(server)));
    peer.Login();
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(1).size() == 1; }));
    g_script = &m_caller;
    g_bufferSeen.clear();
    AsyncHooks hooks{};
    // Installed after the connection event was seen, so the first event this hook gets is the
    // first message.
    hooks.instanceEvent = ScriptUsesTheBuffer;
    Async_SetHooks(hooks);
    // One message a wait, each after the one before was used and let go: shorter, longer than what the script
    // grew, and longer than the first.
    const std::vector<std::string> messages = {"hello", "hi", std::string(400, 'L'), "longer than the first one"};
    // The lengths 5, 2, 400 and 25 fall on both sides of the 300 bytes the script grows each
    // buffer to, so storage that is reused has to shrink as well as grow.
    for (size_t i = 0; i < messages.size(); ++i) {
        peer.Send(Framed(messages[i]));
        ASSERT_TRUE(NetWaitUntil([i] { return g_bufferSeen.size() == i + 1; }));
        const std::string size = std::to_string(messages[i].size());
        // For hi this is "2 0 2 0 1 hi"; a size, position or used size left over from the event
        // before would change one of the numbers.
        EXPECT_EQ(g_bufferSeen[i], size + " 0 " + size + " 0 1 " + messages[i]) << i;
    }
    // A buffer the script makes next is as new, whatever a message's buffer held.
    Call("buffer_create", {64, BUFFER_GROW, 1});
    const int32_t made = m_caller.LastResult().v32;
    // An ASSERT, because the lines below read through this pointer and must not run when it is
    // null.
    ASSERT_NE(Buffer_Get(made), nullptr);
    EXPECT_EQ(Call("buffer_tell", {double(made)}), 0);
    // All 64 bytes must be zero; 0xEE here would be what the handler wrote into a message's
    // buffer.
    EXPECT_EQ(std::vector<uint8_t>(Buffer_Get(made)->m_data, Buffer_Get(made)->m_data + 64),
              std::vector<uint8_t>(64, 0));
    Call("buffer_delete", {double(made)});
    EXPECT_EQ(Error(), "");
}

} // namespace
