/*
 * Wraps the Linux socket calls so that callers see one address form and one way of reporting
 * failure. Addresses returned by the kernel or the resolver pass through FromSystem, which
 * rewrites IPv4 as a mapped sockaddr_in6, so ports, text and family tests read a single layout. A
 * client goes through Net_Open, the options, Net_Connect, then Net_WaitConnect until it settles; a
 * server through Net_Open, Net_Bind or Net_BindLoopback, Net_Listen and Net_Accept. Nothing is
 * remembered here between calls.
 */
#include "platform/net/NetSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>

namespace {

// Views the raw block as an IPv6 socket address. The block's alignas(8) makes the cast's alignment
// valid; the caller must know that the block holds AF_INET6, or set the family itself.
sockaddr_in6* Six(NetAddress& address)
{
    return reinterpret_cast<sockaddr_in6*>(address.storage);
}

const sockaddr_in6* Six(const NetAddress& address)
{
    return reinterpret_cast<const sockaddr_in6*>(address.storage);
}

// Must come straight after the failing call, since another library call may overwrite errno.
int Fail()
{
    return -errno;
}

int Option(NetHandle handle, int level, int name, const void* value, socklen_t size)
{
    return setsockopt(handle, level, name, value, size) == 0 ? 0 : Fail();
}

int IntOption(NetHandle handle, int level, int name, int value)
{
    return Option(handle, level, name, &value, sizeof value);
}

bool IsMapped(const in6_addr& a)
{
    return IN6_IS_ADDR_V4MAPPED(&a);
}

// The prefix fe80::/10 fixes ten bits: the whole first byte and the top two of the second. A
// second byte of 0x9F gives 0x80 under the mask and passes; 0xC0 stays 0xC0 and does not.
bool IsLinkLocal(const in6_addr& a)
{
    return a.s6_addr[0] == 0xFE && (a.s6_addr[1] & 0xC0) == 0x80;
}

// Any family the system handed back, as the dual-stack form.
bool FromSystem(const sockaddr* from, socklen_t length, NetAddress* out)
{
    *out = NetAddress{};
    if (from->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
        std::memcpy(out->storage, from, sizeof(sockaddr_in6));
    } else if (from->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        const auto* four = reinterpret_cast<const sockaddr_in*>(from);
        sockaddr_in6* six = Six(*out);
        six->sin6_family = AF_INET6;
        six->sin6_port = four->sin_port;
        six->sin6_addr.s6_addr[10] = 0xFF;
        six->sin6_addr.s6_addr[11] = 0xFF;
        std::memcpy(&six->sin6_addr.s6_addr[12], &four->sin_addr, 4);
    } else {
        // Another family is kept raw, cut to the block's size; false tells the caller not to read
        // it as IPv6.
        std::memcpy(out->storage, from, std::min<size_t>(length, sizeof out->storage));
        out->length = length;
        return false;
    }
    out->length = sizeof(sockaddr_in6);
    return true;
}

} // namespace

uint16_t NetAddress::Port() const
{
    return ntohs(Six(*this)->sin6_port);
}

void NetAddress::SetPort(uint16_t port)
{
    Six(*this)->sin6_port = htons(port);
}

bool NetAddress::IsIPv6() const
{
    return Six(*this)->sin6_family == AF_INET6 && !IsMapped(Six(*this)->sin6_addr);
}

NetHandle Net_Open(bool stream)
{
    const int type = (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
    return socket(AF_INET6, type, stream ? 0 : IPPROTO_UDP);
}

void Net_Close(NetHandle handle)
{
    if (handle != kNetInvalid)
        close(handle);
}

int Net_SetNoDelay(NetHandle handle)
{
    return IntOption(handle, IPPROTO_TCP, TCP_NODELAY, 1);
}

// With on true and 0 seconds, closing a TCP socket drops unsent data and resets the connection
// instead of ending it in order.
int Net_SetLinger(NetHandle handle, bool on, int seconds)
{
    linger value{on ? 1 : 0, seconds};
    return Option(handle, SOL_SOCKET, SO_LINGER, &value, sizeof value);
}

int Net_SetV6Only(NetHandle handle, bool on)
{
    return IntOption(handle, IPPROTO_IPV6, IPV6_V6ONLY, on ? 1 : 0);
}

int Net_SetTimeouts(NetHandle handle, int receiveMs, int sendMs)
{
    // Whole seconds, then the rest in microseconds: 1500 ms becomes 1 s and 500000 us. Zero means
    // no time limit to the kernel. If the receive limit is refused, the send limit is not tried.
    const timeval receive{receiveMs / 1000, (receiveMs % 1000) * 1000};
    const timeval send{sendMs / 1000, (sendMs % 1000) * 1000};
    if (int failed = Option(handle, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive))
        return failed;
    return Option(handle, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
}

int Net_SetReuseAddress(NetHandle handle)
{
    return IntOption(handle, SOL_SOCKET, SO_REUSEADDR, 1);
}

int Net_SetBroadcast(NetHandle handle)
{
    return IntOption(handle, SOL_SOCKET, SO_BROADCAST, 1);
}

int Net_MulticastMembership(NetHandle handle, uint32_t interfaceIndex, bool join)
{
    ipv6_mreq request{};
    inet_pton(AF_INET6, "ff02::1", &request.ipv6mr_multiaddr);
    request.ipv6mr_interface = interfaceIndex;
    return Option(handle, IPPROTO_IPV6, join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP, &request, sizeof request);
}

int Net_Connect(NetHandle handle, const NetAddress& address)
{
    if (connect(handle, reinterpret_cast<const sockaddr*>(address.storage), address.length) == 0)
        return 0;
    // A non-blocking connect normally reports EINPROGRESS; that is the 1 which sends the caller on
    // to Net_WaitConnect.
    return errno == EINPROGRESS ? 1 : Fail();
}

int Net_WaitConnect(NetHandle handle, int timeoutMs)
{
    pollfd entry{handle, POLLOUT, 0};
    const int ready = poll(&entry, 1, timeoutMs);
    // A signal that cuts the wait short counts as still pending, so the caller just asks again.
    if (ready < 0)
        return errno == EINTR ? 0 : Fail();
    if (ready == 0)
        return 0;
    // Readiness only means that the connect has ended, well or badly. SO_ERROR tells which, and
    // reading it clears it, so a failure is reported once.
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return Fail();
    return error == 0 ? 1 : -error;
}

// Port 0 lets the system pick a free one, which Net_LocalPort then reports.
int Net_Bind(NetHandle handle, uint16_t port)
{
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    any.sin6_port = htons(port);
    return bind(handle, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 ? 0 : Fail();
}

int Net_BindLoopback(NetHandle handle, uint16_t port, bool ipv6)
{
    sockaddr_in6 loopback{};
    loopback.sin6_family = AF_INET6;
    loopback.sin6_port = htons(port);
    if (ipv6) {
        // Must precede the bind, as Linux refuses to change this option on a bound socket.
        if (Net_SetV6Only(handle, true) != 0)
            return Fail();
        loopback.sin6_addr = in6addr_loopback;
    } else {
        const uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
        std::memcpy(&loopback.sin6_addr, mapped, sizeof mapped);
    }
    return bind(handle, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) == 0 ? 0 : Fail();
}

bool Net_LocalAddress(NetHandle handle, NetAddress* address)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return false;
    return FromSystem(reinterpret_cast<sockaddr*>(&local), length, address);
}

int Net_Listen(NetHandle handle, int backlog)
{
    return listen(handle, backlog) == 0 ? 0 : Fail();
}

NetHandle Net_Accept(NetHandle handle, NetAddress* peer)
{
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    // On Linux an accepted socket does not inherit these flags from the listening one, so both are
    // asked for here.
    const NetHandle accepted =
        accept4(handle, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (accepted >= 0 && peer)
        FromSystem(reinterpret_cast<sockaddr*>(&from), length, peer);
    return accepted;
}

uint16_t Net_LocalPort(NetHandle handle)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    NetAddress address;
    FromSystem(reinterpret_cast<sockaddr*>(&local), length, &address);
    return address.Port();
}

bool Net_PeerAddress(NetHandle handle, NetAddress* peer)
{
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    if (getpeername(handle, reinterpret_cast<sockaddr*>(&from), &length) != 0)
        return false;
    return FromSystem(reinterpret_cast<sockaddr*>(&from), length, peer);
}

int64_t Net_Send(NetHandle handle, const void* data, size_t length)
{
    // MSG_DONTWAIT keeps the call from blocking even on a handle in blocking mode; MSG_NOSIGNAL
    // turns a broken connection's SIGPIPE into an EPIPE result. Fewer bytes than asked may be
    // taken, so the caller has to send the rest.
    const ssize_t sent = send(handle, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    return sent >= 0 ? sent : (errno == EWOULDBLOCK ? -EAGAIN : Fail());
}

int64_t Net_Receive(NetHandle handle, void* buffer, size_t length)
{
    const ssize_t got = recv(handle, buffer, length, MSG_DONTWAIT);
    return got >= 0 ? got : (errno == EWOULDBLOCK ? -EAGAIN : Fail());
}

int64_t Net_SendTo(NetHandle handle, const void* data, size_t length, const NetAddress& to)
{
    const ssize_t sent = sendto(handle, data, length, MSG_NOSIGNAL | MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr*>(to.storage), to.length);
    return sent >= 0 ? sent : Fail();
}

int64_t Net_ReceiveFrom(NetHandle handle, void* buffer, size_t length, NetAddress* from)
{
    sockaddr_storage sender{};
    socklen_t size = sizeof sender;
    // A datagram longer than the buffer is cut to fit and the rest of it is lost;
    // Net_BytesAvailable gives the size needed beforehand.
    const ssize_t got = recvfrom(handle, buffer, length, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &size);
    if (got < 0)
        return errno == EWOULDBLOCK ? -EAGAIN : Fail();
    if (from)
        FromSystem(reinterpret_cast<sockaddr*>(&sender), size, from);
    return got;
}

int32_t Net_BytesAvailable(NetHandle handle)
{
    int count = 0;
    return ioctl(handle, FIONREAD, &count) == 0 ? count : 0;
}

int Net_Poll(NetPollEntry* entries, size_t count, int timeoutMs)
{
    std::vector<pollfd> fds(count);
    for (size_t i = 0; i < count; ++i) {
        // poll skips negative handles, so an entry holding kNetInvalid comes back with its three
        // flags false.
        fds[i].fd = entries[i].handle;
        fds[i].events = short((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
    }
    const int ready = poll(fds.data(), fds.size(), timeoutMs);
    // On a signal or an error the call returns before the out flags are written, so they keep what
    // the caller put there.
    if (ready < 0)
        return errno == EINTR ? 0 : Fail();
    for (size_t i = 0; i < count; ++i) {
        // A hang-up or error counts as readable too, so that a caller waiting only to read goes on
        // to the read that reports it.
        entries[i].readable = fds[i].revents & (POLLIN | POLLHUP | POLLERR);
        entries[i].writable = fds[i].revents & POLLOUT;
        entries[i].failed = fds[i].revents & (POLLERR | POLLHUP | POLLNVAL);
    }
    return ready;
}

bool Net_Resolve(const char* host, NetAddress* out)
{
    if (!host)
        return false;
    const char* name = std::strcmp(host, "localhost") == 0 ? "127.0.0.1" : host;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_ALL | AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    // No service is asked for, so the results carry port 0 and the caller sets its own with
    // SetPort.
    if (getaddrinfo(name, nullptr, &hints, &list) != 0)
        return false;
    NetAddress four, six;
    bool haveFour = false, haveSix = false;
    for (addrinfo* at = list; at; at = at->ai_next) {
        NetAddress address;
        if (!FromSystem(at->ai_addr, at->ai_addrlen, &address))
            continue;
        if (address.IsIPv6()) {
            six = address;
            haveSix = true;
        } else {
            four = address;
            haveFour = true;
        }
    }
    freeaddrinfo(list);
    if (!haveFour && !haveSix)
        return false;
    *out = haveFour ? four : six;
    return true;
}

bool Net_AddressText(const NetAddress& address, std::string* text)
{
    text->clear();
    const sockaddr_in6* six = Six(address);
    if (six->sin6_family != AF_INET6)
        return false;
    char buffer[INET6_ADDRSTRLEN + 16] = {};
    if (IsMapped(six->sin6_addr)) {
        inet_ntop(AF_INET, &six->sin6_addr.s6_addr[12], buffer, sizeof buffer);
        *text = buffer;
        return true;
    }
    inet_ntop(AF_INET6, &six->sin6_addr, buffer, sizeof buffer);
    *text = buffer;
    // A link-local address means nothing without its interface, so the scope goes with it: fe80::1
    // on interface 3 gives fe80::1%3.
    if (IsLinkLocal(six->sin6_addr))
        *text += "%" + std::to_string(six->sin6_scope_id);
    return true;
}

std::string Net_AddressWithPort(const NetAddress& address)
{
    const sockaddr_in6* six = Six(address);
    char buffer[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &six->sin6_addr, buffer, sizeof buffer);
    return "[" + std::string(buffer) + "]:" + std::to_string(address.Port());
}

NetAddress Net_BroadcastAddress(uint16_t port)
{
    NetAddress address;
    sockaddr_in6* six = Six(address);
    six->sin6_family = AF_INET6;
    inet_pton(AF_INET6, "::ffff:255.255.255.255", &six->sin6_addr);
    six->sin6_port = htons(port);
    address.length = sizeof(sockaddr_in6);
    return address;
}

NetAddress Net_AllNodesAddress(uint16_t port, uint32_t interfaceIndex)
{
    NetAddress address;
    sockaddr_in6* six = Six(address);
    six->sin6_family = AF_INET6;
    inet_pton(AF_INET6, "ff02::1", &six->sin6_addr);
    six->sin6_port = htons(port);
    // The group address is the same on each link; the scope id says which interface a datagram to
    // it leaves by.
    six->sin6_scope_id = interfaceIndex;
    address.length = sizeof(sockaddr_in6);
    return address;
}

std::vector<uint32_t> Net_LinkLocalInterfaces()
{
    // A set, because one interface may hold several link-local addresses; it also gives the
    // ascending order.
    std::set<uint32_t> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    for (ifaddrs* at = list; at; at = at->ifa_next) {
        if (!at->ifa_addr || at->ifa_addr->sa_family != AF_INET6)
            continue;
        const auto* six = reinterpret_cast<const sockaddr_in6*>(at->ifa_addr);
        if (IsLinkLocal(six->sin6_addr))
            found.insert(if_nametoindex(at->ifa_name));
    }
    freeifaddrs(list);
    return {found.begin(), found.end()};
}

int Net_LastError()
{
    return errno;
}
