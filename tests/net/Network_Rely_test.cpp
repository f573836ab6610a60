// Reliable UDP between runner sockets and hand-made peers on loopback, on a clock the test moves.
#include "NetTestSupport.h"

#include "core/CRC32.h"
#include "net/Network_Rely.h"

#include <variant>

namespace {

// Checks checksums, duplicates, resending and acknowledgement of UDP packets sent through the
// script calls. Time is g_now, in microseconds, which the fixture hands to the network code as its
// clock, so a resend falls due only when a test moves it and then pumps. Runner sockets talk to
// each other, or to a plain system socket that takes raw datagrams and sends ones built here byte
// by byte. Outcomes are read from data events, the console text and the count of pending packets.
int64_t g_now = 0;

class Reliable : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        // The resend test adds its offsets to this same number, so the two change together.
        g_now = 1000000;
        Rely_SetClock([] { return g_now; });
    }
    void TearDown() override
    {
        // The base goes down while g_now is still the clock; the hook is cleared last so that
        // tests outside this fixture do not run on a standing clock.
        NetTest::TearDown();
        Rely_SetClock(nullptr);
    }

    // A bound UDP socket with reliable UDP on.
    double ReliableSocket()
    {
        const double id = Call("network_create_socket_ext", {1, 0});
        Call("network_set_config", {2, id});
        return id;
    }
    static int32_t PortOf(double id) { return Net_LocalPort(Network_Slot(int32_t(id))->socket->m_handle); }

    double SendUdp(double from, int32_t port, const std::string& text)
    {
        return CallMixed("network_send_udp",
                         {from, std::string("127.0.0.1"), double(port), double(BufferOf(text)), double(text.size())});
    }

    // Pumps at the clock's time until no more datagrams move.
    void Settle()
    {
        // g_now stands still here, so 30 rounds with a 1 ms sleep let datagrams and their answers
        // cross without a further timer coming due.
        for (int i = 0; i < 30; ++i) {
            NetPump();
            poll(nullptr, 0, 1);
        }
    }
};

// A UDP socket of the system's own on loopback.
class UdpPeer {
public:
    UdpPeer() { m_fd = LoopbackSocket(SOCK_DGRAM, &m_port); }
    ~UdpPeer() { close(m_fd); }
    int32_t Port() const { return m_port; }
    void SendTo(int32_t port, const std::string& bytes)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(uint16_t(port));
        sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // Every datagram waiting now.
    std::vector<std::string> Drain()
    {
        std::vector<std::string> got;
        char buffer[2048];
        ssize_t n;
        // A zero-length datagram returns 0 and still counts, so only a negative result, which an
        // empty queue gives without blocking, ends the loop.
        while ((n = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0)
            got.emplace_back(buffer, size_t(n));
        return got;
    }

private:
    int m_fd;
    int32_t m_port;
};

// A packet by hand; an unnumbered one has no sequence word.
std::string Packet(uint32_t type, uint32_t sequence, const std::string& body, bool goodCrc = true)
{
    // Checksum at 0, type at 4, sequence at 8 when numbered, so the body begins at 8 or 12.
    std::string packet(type == RELY_UNNUMBERED ? 8 : 12, '\0');
    std::memcpy(&packet[4], &type, 4);
    if (type != RELY_UNNUMBERED)
        std::memcpy(&packet[8], &sequence, 4);
    packet += body;
    // The checksum covers what follows its own four bytes and so is computed last; flipping its
    // lowest bit is enough for a mismatch.
    uint32_t crc = CRC32_Update(packet.data() + 4, packet.size() - 4) ^ (goodCrc ? 0 : 1);
    std::memcpy(&packet[0], &crc, 4);
    return packet;
}

TEST_F(Reliable, AMessageArrivesOnceAndTheSendCountsItsOwnBytes)
{
    const double a = ReliableSocket();
    const double b = ReliableSocket();
    EXPECT_EQ(SendUdp(a, PortOf(b), "hello"), 5);
    ASSERT_TRUE(NetWaitUntil([] { return NetEventsOfType(3).size() == 1; }));
    EXPECT_EQ(NetEventsOfType(3)[0].Bytes(), "hello");
    EXPECT_EQ(NetEventsOfType(3)[0].Number("id"), b);
    // Arrival does not clear the entry: the clock has not moved since the send, so no
    // acknowledgement has come back.
    EXPECT_EQ(Rely_PendingCount(), 1);
}

TEST_F(Reliable, BadCrcIsDroppedAndADuplicateGivesOneEvent)
{
    const double b = ReliableSocket();
    UdpPeer peer;
    peer.SendTo(PortOf(b), Packet(RELY_DATA, 7, "forged", false));
    peer.SendTo(PortOf(b), Packet(RELY_DATA, 8, "twice"));
    peer.SendTo(PortOf(b), Packet(RELY_DATA, 8, "twice"));
    peer.SendTo(PortOf(b), Packet(RELY_UNNUMBERED, 0, "plain"));
    peer.SendTo(PortOf(b), Packet(5, 9, "odd"));
    Settle();
    std::vector<std::string> got;
    for (const NetEvent& event : NetEventsOfType(3))
        got.push_back(event.Bytes());
    EXPECT_EQ(got, (std::vector<std::string>{"twice", "plain"}));
    const std::string& text = m_console.Text();
    EXPECT_NE(text.find("RELY: crc on incoming packet from 127.0.0.1:" + std::to_string(peer.Port())), std::string::npos);
    EXPECT_NE(text.find("Already received packet 8 from 127.0.0.1:" + std::to_string(peer.Port())), std::string::npos);
    EXPECT_NE(text.find("(unknown type).  discarding!"), std::string::npos);
}

TEST_F(Reliable, AnUnacknowledgedPacketIsSentAgainEveryThreeSeconds)
{
    const double a = ReliableSocket();
    UdpPeer silent;
    SendUdp(a, silent.Port(), "again");
    Settle();
    // Taking the first copy out here leaves only resends for the counts below.
    ASSERT_EQ(silent.Drain().size(), 1u);
    struct Step {
        int64_t at;
        size_t copies;
    };
    // 5.9 s is 2.8 s after the copy at 3.1 s, too early, while 6.3 s is 3.2 s after it.
    for (const Step& step : {Step{2900000, 0}, Step{3100000, 1}, Step{5900000, 0}, Step{6300000, 1}}) {
        g_now = 1000000 + step.at;
        Settle();
        const std::vector<std::string> got = silent.Drain();
        ASSERT_EQ(got.size(), step.copies) << "at " << step.at;
        if (step.copies) {
            EXPECT_EQ(got[0].substr(12), "again");
        }
    }
}

TEST_F(Reliable, AcknowledgementsFlowBackAndForthAboutEverySecond)
{
    const double a = ReliableSocket();
    const double b = ReliableSocket();
    SendUdp(a, PortOf(b), "ack me");
    Settle();
    ASSERT_EQ(Rely_PendingCount(), 1);
    // Each second one side acknowledges what the other sent last; what is acknowledged leaves the pending list.
    for (int second = 1; second <= 4; ++second) {
        // Four rounds make 4.4 s, longer than the resend interval, yet the message must still give
        // a single event.
        g_now += 1100000;
        Settle();
        EXPECT_EQ(Rely_PendingCount(), 1) << "after " << second << " s";
    }
    EXPECT_EQ(NetEventsOfType(3).size(), 1u);
}

} // namespace
