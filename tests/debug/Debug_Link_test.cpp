// The debug server over the loopback network with the test peer: login, ping, pause and resume, the status
// samples, packets that end the connection, disconnection, and the addresses the server listens on.
#include "DebugPeer.h"

#include "core/Code_Variable.h"
#include "debug/Debug_Link.h"
#include "net/zzServer.h"
#include "net/zzSocket.h"
#include "platform/net/NetSocket.h"

#include <gtest/gtest.h>

#include <ifaddrs.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

class DebugLinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        Variable_InitTables(0, 64);
        ASSERT_EQ(Debug_OpenServer(0, DebugLinkHooks{}), 0);
        m_port = Debug_ServerPort();
        ASSERT_GT(m_port, 0);
    }
    void TearDown() override
    {
        m_peer.Close();
        Debug_CloseServer();
    }

    static void Tick() { Debug_Tick(); }

    // Sends a command that has no reply and lets the server handle it.
    void Command(uint32_t command)
    {
        ASSERT_TRUE(m_peer.Send(command));
        // A ping after it: its reply proves the command before it was handled.
        ASSERT_EQ(m_peer.Ask(15, DebugWriter(), Tick).size(), 16u);
    }

    // The paused word and the sample count of a status reply.
    std::pair<uint32_t, uint32_t> Status()
    {
        DebugWriter payload;
        payload.U32(1);
        payload.S32(0);
        std::vector<uint8_t> reply = m_peer.Ask(1, payload, Tick);
        ReplyReader r(reply);
        r.Skip(12);
        uint32_t paused = r.U32();
        r.U32();
        return {paused, r.U32()};
    }

    int32_t m_port = 0;
    DebugPeer m_peer;
};

TEST_F(DebugLinkTest, PeerLogsInAndPingsOverEitherLoopback)
{
    ASSERT_TRUE(m_peer.Connect(m_port, Tick));
    EXPECT_TRUE(Debug_IsConnected());
    std::vector<uint8_t> reply = m_peer.Ask(15, DebugWriter(), Tick);
    ASSERT_EQ(reply.size(), 16u);
    ReplyReader r(reply);
    EXPECT_EQ(r.U32(), kDebugMagic);
    EXPECT_EQ(r.U32(), 16u);
    EXPECT_EQ(r.U32(), 15u);
    EXPECT_EQ(r.S32(), -1);
    if (!Debug_Server()->m_listener6)
        GTEST_SKIP() << "no IPv6 loopback on this system";
    m_peer.Close();
    for (int i = 0; i < 100 && Debug_IsConnected(); ++i)
        Tick();
    DebugPeer six;
    ASSERT_TRUE(six.Connect(m_port, Tick, true));
    EXPECT_EQ(six.Ask(15, DebugWriter(), Tick).size(), 16u);
}

TEST_F(DebugLinkTest, ServerListensOnLoopbackAddressesOnly)
{
    zzServer* server = Debug_Server();
    std::vector<std::string> bound;
    for (zzSocket* listener : {server->m_listener, server->m_listener6}) {
        NetAddress address;
        std::string text;
        if (listener && Net_LocalAddress(listener->m_handle, &address) && Net_AddressText(address, &text))
            bound.push_back(text);
    }
    ASSERT_FALSE(bound.empty());
    for (const std::string& text : bound)
        EXPECT_TRUE(text == "127.0.0.1" || text == "::ffff:127.0.0.1" || text == "::1") << text;
    // A connection to another address of this machine finds nothing listening there.
    ifaddrs* interfaces = nullptr;
    ASSERT_EQ(getifaddrs(&interfaces), 0);
    int tried = 0;
    for (ifaddrs* i = interfaces; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        sockaddr_in to = *reinterpret_cast<sockaddr_in*>(i->ifa_addr);
        if ((ntohl(to.sin_addr.s_addr) >> 24) == 127)
            continue;
        to.sin_port = htons(uint16_t(m_port));
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        close(fd);
        ++tried;
    }
    freeifaddrs(interfaces);
    if (tried == 0)
        GTEST_SKIP() << "this machine has no address besides loopback";
}

TEST_F(DebugLinkTest, PauseResumeAndFrameSamples)
{
    ASSERT_TRUE(m_peer.Connect(m_port, Tick));
    for (int i = 0; i < 130; ++i)
        Tick();
    auto [running, samples] = Status();
    EXPECT_EQ(running, 0u);
    EXPECT_EQ(samples, 128u); // the 129th and later were dropped
    Command(3);
    EXPECT_TRUE(Debug_IsPaused());
    EXPECT_EQ(Status().first, 1u);
    Command(4);
    EXPECT_FALSE(Debug_IsPaused());
    EXPECT_EQ(Status().first, 0u);
}

TEST_F(DebugLinkTest, PacketsThatCannotBeWholeEndTheConnection)
{
    const int32_t lengths[] = {8, 15, kDebugPacketLargest + 1, -1};
    for (int32_t length : lengths) {
        ASSERT_TRUE(m_peer.Connect(m_port, Tick)) << length;
        Command(3);
        const uint32_t header[4] = {kDebugMagic, kDebugHeaderWord, uint32_t(length), 15};
        ASSERT_TRUE(m_peer.SendBytes(header, sizeof header));
        EXPECT_TRUE(m_peer.ClosedByServer(Tick)) << length;
        // The debugger's going resumes the game.
        EXPECT_FALSE(Debug_IsConnected());
        EXPECT_FALSE(Debug_IsPaused());
        m_peer.Close();
    }
}

TEST_F(DebugLinkTest, DisconnectWhilePausedResumes)
{
    ASSERT_TRUE(m_peer.Connect(m_port, Tick));
    Command(3);
    ASSERT_TRUE(Debug_IsPaused());
    m_peer.Close();
    for (int i = 0; i < 1000 && Debug_IsConnected(); ++i)
        Tick();
    EXPECT_FALSE(Debug_IsConnected());
    EXPECT_FALSE(Debug_IsPaused());
}

std::atomic<int> g_raised{0};

// A debugger that goes while the game is paused resumes it; the game's window comes to the front then, but not over
// a modal dialog, during which the debugger thread serves the link.
TEST_F(DebugLinkTest, DisconnectDuringAModalDialogResumesWithoutRaisingTheWindowOverIt)
{
    DebugLinkHooks hooks{};
    hooks.bringToFront = [] { ++g_raised; };
    Debug_CloseServer();
    ASSERT_EQ(Debug_OpenServer(0, hooks), 0);
    m_port = Debug_ServerPort();
    for (bool dialog : {true, false}) {
        SCOPED_TRACE(dialog ? "a dialog is open" : "no dialog");
        g_raised = 0;
        ASSERT_TRUE(m_peer.Connect(m_port, Tick));
        Command(3);
        ASSERT_TRUE(Debug_IsPaused());
        if (dialog)
            Debug_StartThread();
        m_peer.Close();
        for (int i = 0; i < 2000 && Debug_IsConnected(); ++i) {
            if (dialog)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            else
                Tick();
        }
        if (dialog)
            Debug_StopThread();
        EXPECT_FALSE(Debug_IsConnected());
        EXPECT_FALSE(Debug_IsPaused());
        EXPECT_EQ(g_raised.load(), dialog ? 0 : 1);
    }
}

TEST_F(DebugLinkTest, QuitClosesTheServerOnceTheDebuggerHasGone)
{
    ASSERT_TRUE(m_peer.Connect(m_port, Tick));
    Command(20);
    EXPECT_EQ(Debug_ServerPort(), m_port);
    m_peer.Close();
    for (int i = 0; i < 1000 && Debug_Server(); ++i)
        Tick();
    EXPECT_EQ(Debug_Server(), nullptr);
}

} // namespace
