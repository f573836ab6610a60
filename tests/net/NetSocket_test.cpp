// The operating system's socket layer: names and addresses as the runner reads and shows them, binds that fail.
#include "NetTestSupport.h"

#include "platform/net/NetSocket.h"

#include <netinet/in.h>

namespace {

TEST(NetSocket, NamesResolveToTheFormsScriptsSee)
{
    struct Case {
        const char* host;
        bool found;
        const char* text;
    };
    const Case cases[] = {
        {"localhost", true, "127.0.0.1"},
        {"127.0.0.1", true, "127.0.0.1"},
        {"::1", true, "::1"},
        {"no-such-host.invalid", false, ""},
    };
    // The text column is compared only for names that resolve; "no-such-host.invalid" stops at the
    // lookup, since the .invalid domain is reserved and never resolves.
    for (const Case& c : cases) {
        NetAddress address;
        ASSERT_EQ(Net_Resolve(c.host, &address), c.found) << c.host;
        if (!c.found)
            continue;
        std::string text;
        EXPECT_TRUE(Net_AddressText(address, &text));
        EXPECT_EQ(text, c.text) << c.host;
    }
    NetAddress mapped;
    ASSERT_TRUE(Net_Resolve("localhost", &mapped));
    mapped.SetPort(8080);
    EXPECT_EQ(Net_AddressWithPort(mapped), "[::ffff:127.0.0.1]:8080");
}

TEST(NetSocket, ALinkLocalAddressCarriesItsScope)
{
    NetAddress address;
    // Filled by hand rather than resolved, so the test needs no network interface with index 3;
    // the length must then be set by hand too.
    auto* six = reinterpret_cast<sockaddr_in6*>(address.storage);
    six->sin6_family = AF_INET6;
    inet_pton(AF_INET6, "fe80::1:2", &six->sin6_addr);
    six->sin6_scope_id = 3;
    address.length = sizeof *six;
    std::string text;
    ASSERT_TRUE(Net_AddressText(address, &text));
    EXPECT_EQ(text, "fe80::1:2%3");
}

using SocketLayer = NetTest;

TEST_F(SocketLayer, ABindToAPortInUseTriesAgainWithReuseAndSaysSo)
{
    zzSocket first(eSocketType_tcp, kSocketMaxMessageScript);
    ASSERT_EQ(first.Create(), 0);
    // Port 0 lets the system pick a free port, which Net_LocalPort reads back for the second bind.
    ASSERT_EQ(first.Bind(0), 0);
    // Listening matters: on Linux SO_REUSEADDR does not let a second socket bind a port that
    // another is listening on, so the retry fails too and both messages appear.
    ASSERT_EQ(first.Listen(5), 0);
    zzSocket second(eSocketType_tcp, kSocketMaxMessageScript);
    ASSERT_EQ(second.Create(), 0);
    EXPECT_LT(second.Bind(Net_LocalPort(first.m_handle)), 0);
    EXPECT_NE(m_console.Text().find("Can't bind port\nSetting SO_REUSEADDR and retrying..."), std::string::npos);
    EXPECT_NE(m_console.Text().find("Can't bind port even with SO_REUSEADDR"), std::string::npos);
}

TEST_F(SocketLayer, ADatagramToANameThatDoesNotResolveIsRefused)
{
    zzSocket socket(eSocketType_udp, kSocketMaxMessageScript);
    ASSERT_EQ(socket.Create(), 0);
    const uint8_t byte = 1;
    EXPECT_EQ(socket.SendDatagram("no-such-host.invalid", 9, &byte, 1), -1);
}

} // namespace
