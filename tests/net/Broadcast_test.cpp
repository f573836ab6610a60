// Broadcast and IPv6 link-local multicast, only inside a private network namespace of a child process (two virtual
// interfaces joined to each other), so that nothing leaves the machine.
#include "NetTestSupport.h"

#include "support/ChildProcess.h"

#include <fcntl.h>
#include <sched.h>

#include <fstream>
#include <variant>

namespace {

// Builds a small network with unshare, id maps and ip commands, then sends one broadcast to a
// second socket's port and waits for its copies as events. The network must be entered before any
// socket is created, because a socket stays in the namespace where it was made.
void WriteFile(const char* path, const std::string& text)
{
    std::ofstream(path) << text;
}

// A namespace of the child's own, root inside it, with a virtual pair 10.9.0.1 / 10.9.0.2 up and a default route.
bool EnterPrivateNetwork()
{
    // Both ids are read before unshare, since inside the new user namespace they have no mapping
    // yet and would read as the overflow id.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return false;
    // The kernel refuses an unprivileged process's gid_map until setgroups is denied, so this
    // comes first.
    WriteFile("/proc/self/setgroups", "deny");
    WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    const char* setup = "ip link set lo up && sysctl -qw net.ipv6.conf.default.accept_dad=0 && "
                        "ip link add v0 type veth peer name v1 && ip addr add 10.9.0.1/24 brd + dev v0 && "
                        "ip addr add 10.9.0.2/24 brd + dev v1 && ip link set v0 up && ip link set v1 up && "
                        "ip route add default dev v0 >/dev/null 2>&1";
    return std::system(setup) == 0;
}

using Broadcast = NetTest;

TEST_F(Broadcast, ReachesTheLinkOverIPv4AndEveryLinkLocalInterfaceOverIPv6)
{
    const std::string outcome = RunInChild([this] {
        if (!EnterPrivateNetwork())
            _exit(kChildCannotRun);
        const double receiver = Call("network_create_socket_ext", {1, 0});
        const double port = Net_LocalPort(Network_Slot(int32_t(receiver))->socket->m_handle);
        const double sender = Call("network_create_socket", {1});
        Call("network_set_config", {6, receiver});
        Call("network_set_config", {6, sender});
        const int32_t bytes = BufferOf("anyone there");
        EXPECT_EQ(Call("network_send_broadcast", {sender, port, double(bytes), 12}), 12) << m_console.Text();
        bool four = false, six = false;
        // The two flags keep their value between polls, as the copies may arrive in different
        // frames.
        EXPECT_TRUE(NetWaitUntil([&] {
            for (const NetEvent& event : NetEventsOfType(3)) {
                EXPECT_EQ(event.Bytes(), "anyone there");
                const std::string ip = event.Text("ip");
                four = four || ip.rfind("10.9.0.", 0) == 0;
                six = six || (ip.rfind("fe80::", 0) == 0 && ip.find('%') != std::string::npos);
            }
            return four && six;
        }));
        EXPECT_TRUE(four);
        EXPECT_TRUE(six) << "a link-local sender shows its scope";
    });
    // Where namespaces are forbidden or the setup commands fail, the test is skipped, not failed.
    if (outcome == "cannot run")
        GTEST_SKIP() << "no private network namespace here";
    EXPECT_EQ(outcome, "passed");
}

} // namespace
