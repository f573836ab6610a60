// The operating system's sockets, as the networking subsystem uses them: every socket is an IPv6 socket with
// IPv4 mapped into it (IPV6_V6ONLY off), so one socket reaches and accepts both families; IPv4 peers appear as
// ::ffff:a.b.c.d. Sockets are non-blocking from creation; readiness is asked with poll(), never select(), so
// descriptors past 1024 are fine. Sends never raise SIGPIPE.
//
// Results: counts or 0 on success, a negative errno (-EAGAIN and so on) on failure, unless said otherwise.
// Any thread; a handle belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using NetHandle = int;
constexpr NetHandle kNetInvalid = -1;

// An IPv6 socket address (v4-mapped for IPv4) in a block large enough for any family the system hands back.
struct NetAddress {
    alignas(8) uint8_t storage[128] = {};
    uint32_t length = 0;

    uint16_t Port() const;
    void SetPort(uint16_t port);
    bool IsIPv6() const; // a real IPv6 address, not a mapped IPv4 one
};

// A new socket: stream (TCP) or datagram (UDP), dual stack, non-blocking, close-on-exec.
NetHandle Net_Open(bool stream);
void Net_Close(NetHandle handle);

int Net_SetNoDelay(NetHandle handle);
int Net_SetLinger(NetHandle handle, bool on, int seconds);
int Net_SetV6Only(NetHandle handle, bool on);
int Net_SetTimeouts(NetHandle handle, int receiveMs, int sendMs);
int Net_SetReuseAddress(NetHandle handle);
int Net_SetBroadcast(NetHandle handle);
// Joins or leaves the link-local all-nodes group ff02::1 on the interface.
int Net_MulticastMembership(NetHandle handle, uint32_t interfaceIndex, bool join);

// Starts a connect: 0 connected at once, 1 under way, negative on failure.
int Net_Connect(NetHandle handle, const NetAddress& address);
// Waits up to timeoutMs (0 polls) for a connect under way: 1 connected, 0 still pending, negative: the error the
// socket reported (SO_ERROR, read on writable as Linux reports a refused connect).
int Net_WaitConnect(NetHandle handle, int timeoutMs);
// Binds to the unspecified address (every interface, both families) at the port.
int Net_Bind(NetHandle handle, uint16_t port);
// Binds to one loopback address only: ::1 (the socket then takes IPv6 alone), or 127.0.0.1 as ::ffff:127.0.0.1.
int Net_BindLoopback(NetHandle handle, uint16_t port, bool ipv6);
// The address the socket is bound to.
bool Net_LocalAddress(NetHandle handle, NetAddress* address);
int Net_Listen(NetHandle handle, int backlog);
// A non-blocking accepted socket, the peer's address in `peer`; kNetInvalid (errno kept) when none waits.
NetHandle Net_Accept(NetHandle handle, NetAddress* peer);
// The port a bound socket has (0 on failure).
uint16_t Net_LocalPort(NetHandle handle);
bool Net_PeerAddress(NetHandle handle, NetAddress* peer);

// Without waiting: bytes moved, -EAGAIN when nothing can move now, another negative error, or 0 from Net_Receive
// when the peer closed.
int64_t Net_Send(NetHandle handle, const void* data, size_t length);
int64_t Net_Receive(NetHandle handle, void* buffer, size_t length);
int64_t Net_SendTo(NetHandle handle, const void* data, size_t length, const NetAddress& to);
// A datagram, its sender in `from`; a datagram of 0 bytes gives 0 (it is no end of anything).
int64_t Net_ReceiveFrom(NetHandle handle, void* buffer, size_t length, NetAddress* from);
// Bytes waiting to be read (for a datagram socket: the next datagram's size); 0 on error.
int32_t Net_BytesAvailable(NetHandle handle);

// Readiness of several handles at once.
struct NetPollEntry {
    NetHandle handle;
    bool wantRead, wantWrite;
    bool readable, writable, failed; // out: failed is an error or hang-up condition
};
// Waits up to timeoutMs (0 polls, negative without limit): the number of ready entries, or a negative error.
int Net_Poll(NetPollEntry* entries, size_t count, int timeoutMs);

// Name resolution: "localhost" is 127.0.0.1; of several results the last IPv4 one is taken, else the last IPv6
// one. IPv4 results come back mapped.
bool Net_Resolve(const char* host, NetAddress* out);
// The address as numbers: dotted IPv4 for IPv4 and mapped addresses, IPv6 text otherwise, with "%<scope>" after a
// link-local one. False (and "") for another family.
bool Net_AddressText(const NetAddress& address, std::string* text);
// The address and port as "[<IPv6 text>]:<port>" (IPv4 shown mapped), the form the peer of a connect is named by.
std::string Net_AddressWithPort(const NetAddress& address);
// The IPv4 broadcast address (mapped) and ff02::1 on an interface, at the port.
NetAddress Net_BroadcastAddress(uint16_t port);
NetAddress Net_AllNodesAddress(uint16_t port, uint32_t interfaceIndex);

// The indices of the interfaces that have an IPv6 link-local unicast address (fe80::/10), ascending.
std::vector<uint32_t> Net_LinkLocalInterfaces();

// errno of the last failing call on this thread.
int Net_LastError();
