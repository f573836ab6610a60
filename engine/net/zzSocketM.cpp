// The operations of zzSocket that touch the operating system's sockets.
#include "net/zzSocket.h"

#include "core/Console.h"
#include "core/Timing.h"
#include "net/Network_Sockets.h"
#include "platform/net/WebSocketClient.h"

#include <cerrno>
#include <cstring>

namespace {

// A failed call's errno on the debug console, in the words the runner has always used for it.
struct ErrorText {
    int code;
    const char* text;
};
const ErrorText kErrorTexts[] = {
    {EINTR, "Error (WSAEINTR): interrupted system call\n"},
    {EBADF, "Error (WSAEBADF): bad file number\n"},
    {EACCES, "Error (WSAEACCES): permission denied\n"},
    {EFAULT, "Error (WSAEFAULT): bad address\n"},
    {EINVAL, "Error (WSAEINVAL): invalid argument\n"},
    {EMFILE, "Error (WSAEMFILE): too many open files\n"},
    {EWOULDBLOCK, "Error (WSAEWOULDBLOCK): operation would block\n"},
    {EINPROGRESS, "Error (WSAEINPROGRESS): operation now in progress\n"},
    {EALREADY, "Error (WSAEALREADY): operation already in progress\n"},
    {ENOTSOCK, "Error (WSAENOTSOCK): socket operation on non-socket\n"},
    {EDESTADDRREQ, "Error (WSAEDESTADDRREQ): destination address required\n"},
    {EPROTOTYPE, "Error (WSAEPROTOTYPE): protocol wrong type for socket\n"},
    {EPROTONOSUPPORT, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
    {EOPNOTSUPP, "Error (WSAEOPNOTSUPP): operation not supported on socket\n"},
    {ETIMEDOUT, "Error (WSAETIMEDOUT): Connection timed out.\n"},
    {ECONNREFUSED, "Error (WSAECONNREFUSED): Connection refused.\n"},
};

// Takes a positive errno and prints its row; a code with no row prints nothing. A caller holding a
// negated result, such as SendDatagram, flips the sign first.
void LogError(int code)
{
    for (const ErrorText& row : kErrorTexts) {
        if (row.code == code) {
            g_DebugConsole.Output("%s", row.text);
            return;
        }
    }
}

} // namespace

void Network_LogLastError()
{
    LogError(Net_LastError());
}

// Opens the socket and sets its options. With a handle already open it returns 0 and leaves the
// options as they are. Otherwise the result is 0, -1 for a kind it cannot open or a failed open,
// or the negative result of the option that was refused.
int zzSocket::Create()
{
    if (m_handle != kNetInvalid)
        return 0;
    // A WebSocket travels over a stream, so it is opened like tcp and gets the no-delay and linger
    // options that udp skips.
    const bool stream = m_kind == eSocketType_tcp || IsWebSocket();
    if (!stream && m_kind != eSocketType_udp)
        return -1;
    m_handle = Net_Open(stream);
    if (m_handle == kNetInvalid) {
        g_DebugConsole.Output("Error: Can't create socket\n");
        return -1;
    }
    int failed = 0;
    if (stream && (failed = Net_SetNoDelay(m_handle)) != 0) {
        g_DebugConsole.Output("Error (0x%8x): Could not set socket option\n", unsigned(-failed));
        return failed;
    }
    if (stream && (failed = Net_SetLinger(m_handle, m_debugger, 0)) != 0) {
        g_DebugConsole.Output("Error (0x%08x): Could not set socket option\n", unsigned(-failed));
        return failed;
    }
    // With IPV6_V6ONLY off, an IPv6 socket carries IPv4 traffic as well, through mapped addresses.
    if ((failed = Net_SetV6Only(m_handle, false)) != 0) {
        g_DebugConsole.Output("Error attempting to set IPV6_V6ONLY\n");
        return failed;
    }
    // SetTimeouts only stores its values while there is no handle; passing the stored ones back
    // applies them to the handle just opened.
    return SetTimeouts(m_receiveTimeout, m_sendTimeout);
}

// Resolves the host, opens a handle if there is none and starts connecting. In asynchronous mode 0
// means only that the attempt has begun, and PollConnect tells how it ended. Otherwise the call
// blocks up to the connect timeout, and 0 means connected. A failed attempt closes the handle, so
// the next Connect starts on a new one.
int zzSocket::Connect(const char* host, int32_t port)
{
    NetAddress address;
    if (!Net_Resolve(host, &address))
        return -1;
    address.SetPort(uint16_t(port));
    m_host = Net_AddressWithPort(address).substr(0, 64);
    m_port = port;
    m_peer = address;
    if (m_handle == kNetInvalid && Create() != 0)
        return -1;
    // Linger on with zero seconds makes a later close drop the connection at once instead of
    // finishing it in the background. A refusal is reported but does not stop the connect.
    if (Net_SetLinger(m_handle, true, 0) != 0)
        g_DebugConsole.Output("Error (0x%08x): Could not set socket option\n", unsigned(Net_LastError()));
    const int started = Net_Connect(m_handle, address);
    if (started < 0) {
        g_DebugConsole.Output("Socket(%d): Connection to %s failed (%u)\n", m_id, host, unsigned(-started));
        CloseHandle();
        return -1;
    }
    if (Network_AsyncConnect()) {
        // Even a connect done at once is reported by the next frame, as every asynchronous one is.
        m_connectPending = true;
        m_connectStart = Timing_GetTimeMicros();
        return 0;
    }
    // A start result of 0 means the connection is already made, so the wait is skipped.
    // Net_WaitConnect gives 1 for connected, 0 for time run out and a negative code for failure.
    const int done = started == 0 ? 1 : Net_WaitConnect(m_handle, Network_GetConnectTimeout());
    if (done == 1)
        return 0;
    if (done == 0)
        g_DebugConsole.Output("Socket(%d): Connection to %s failed (timeout)\n", m_id, host);
    else
        g_DebugConsole.Output("Socket(%d): Connection to %s failed (%u)\n", m_id, host, unsigned(-done));
    CloseHandle();
    return -1;
}

// The first try goes without SO_REUSEADDR, so the option is set only on a socket whose port was
// refused. The second bind alone decides the result, whether or not the option could be set.
int zzSocket::Bind(int32_t port)
{
    int result = Net_Bind(m_handle, uint16_t(port));
    if (result == 0)
        return 0;
    g_DebugConsole.Output("Error (0x%8x): Can't bind port\n", unsigned(-result));
    g_DebugConsole.Output("Setting SO_REUSEADDR and retrying...");
    Net_SetReuseAddress(m_handle);
    result = Net_Bind(m_handle, uint16_t(port));
    if (result != 0)
        g_DebugConsole.Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", unsigned(-result));
    return result;
}

int zzSocket::Listen(int backlog)
{
    const int result = Net_Listen(m_handle, backlog);
    if (result != 0)
        g_DebugConsole.Output("Error: Can't listen to socket\n");
    return result;
}

NetHandle zzSocket::Accept(NetAddress* peer)
{
    // EAGAIN only says that no connection is waiting, the normal answer when a non-blocking
    // listener is polled, so it is not logged.
    const NetHandle accepted = Net_Accept(m_handle, peer);
    if (accepted == kNetInvalid && Net_LastError() != EAGAIN)
        Network_LogLastError();
    return accepted;
}

// Takes the whole block or none of it: what the system does not accept now is queued, and the full
// length is returned. If 1000 bytes are given and the system takes 300, the other 700 are queued
// and the result is 1000. Negative results are errno values with the sign turned.
int64_t zzSocket::Send(const void* data, size_t length)
{
    if (m_handle == kNetInvalid)
        return -EBADF;
    // Older bytes must leave first to keep the stream in order. If some remain queued after this,
    // the new block goes behind them without a direct send.
    if (!FlushSendQueue())
        return -EPIPE;
    // Refused before a byte goes: a send cut short after its start would tear the peer's stream.
    if (length > kSocketSendQueueLimit - m_sendQueue.size())
        return -ENOBUFS;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t sent = 0;
    if (m_sendQueue.empty()) {
        const int64_t result = Net_Send(m_handle, bytes, length);
        // -EAGAIN is no failure here: nothing was taken, sent stays 0 and the whole block is
        // queued.
        if (result < 0 && result != -EAGAIN)
            return result;
        sent = result > 0 ? size_t(result) : 0;
    }
    if (sent < length)
        m_sendQueue.insert(m_sendQueue.end(), bytes + sent, bytes + length);
    return int64_t(length);
}

// Sends queued bytes until the queue is empty or the system would block. True may therefore still
// leave bytes waiting; false means the connection failed and the queue was dropped.
bool zzSocket::FlushSendQueue()
{
    size_t done = 0;
    while (done < m_sendQueue.size()) {
        const int64_t sent = Net_Send(m_handle, m_sendQueue.data() + done, m_sendQueue.size() - done);
        if (sent == -EAGAIN)
            break;
        // Zero counts as failure too, since a send that makes no progress would keep this loop
        // turning.
        if (sent <= 0) {
            m_sendQueue.clear();
            return false;
        }
        done += size_t(sent);
    }
    m_sendQueue.erase(m_sendQueue.begin(), m_sendQueue.begin() + long(done));
    return true;
}

int64_t zzSocket::Receive(void* buffer, size_t length)
{
    return Net_Receive(m_handle, buffer, length);
}

// The sender and port are written only when the receive succeeds; on a negative result they keep
// their old values.
int64_t zzSocket::ReceiveFrom(void* buffer, size_t length, std::string* sender, int32_t* senderPort)
{
    NetAddress from;
    const int64_t got = Net_ReceiveFrom(m_handle, buffer, length, &from);
    if (got >= 0) {
        Net_AddressText(from, sender);
        *senderPort = from.Port();
    }
    return got;
}

// Returns 0 when the whole datagram went, -1 when the host does not resolve, -2 when the send
// fails and -3 when fewer bytes went than were given.
int zzSocket::SendDatagram(const char* host, int32_t port, const void* data, size_t length)
{
    NetAddress address;
    if (!Net_Resolve(host, &address))
        return -1;
    address.SetPort(uint16_t(port));
    const int64_t sent = Net_SendTo(m_handle, data, length, address);
    if (sent < 0) {
        LogError(int(-sent));
        return -2;
    }
    return size_t(sent) < length ? -3 : 0;
}

int zzSocket::SendBroadcast(int32_t port, const void* data, size_t length)
{
    if (!m_broadcastEnabled) {
        const int failed = Net_SetBroadcast(m_handle);
        if (failed != 0) {
            g_DebugConsole.Output("Error setting SO_BROADCAST option (%u)\n", unsigned(-failed));
            return -1;
        }
        m_broadcastEnabled = true;
    }
    int result = 0;
    const int64_t sent = Net_SendTo(m_handle, data, length, Net_BroadcastAddress(uint16_t(port)));
    if (sent < 0) {
        g_DebugConsole.Output("Error sending broadcast message to 255.255.255.255:%d (%u)\n", port, unsigned(-sent));
        result = -2;
    } else if (size_t(sent) < length) {
        result = -3;
    }
    if (!m_multicast)
        return result;
    // A failed interface does not stop the others. It turns the result to -2, while a later
    // success does not clear an earlier failure.
    for (uint32_t index : Network_Interfaces()) {
        const int64_t out = Net_SendTo(m_handle, data, length, Net_AllNodesAddress(uint16_t(port), index));
        if (out < 0) {
            g_DebugConsole.Output("Failed to send multicast message to [FF02::1%%%u]:%d: (%u)\n", index, port,
                                  unsigned(-out));
            result = -2;
        }
    }
    return result;
}

int32_t zzSocket::BytesAvailable()
{
    return m_handle == kNetInvalid ? 0 : Net_BytesAvailable(m_handle);
}

// Asks without waiting: 1 is connected, 0 still under way and -1 failed. The handle stays open on
// failure, so closing it is up to the caller.
int zzSocket::PollConnect()
{
    const int state = Net_WaitConnect(m_handle, 0);
    if (state < 0)
        g_DebugConsole.Output("Socket(%d): Connection failed (%u)\n", m_id, unsigned(-state));
    return state < 0 ? -1 : state;
}

int zzSocket::SetTimeouts(int32_t receiveMs, int32_t sendMs)
{
    m_receiveTimeout = receiveMs;
    m_sendTimeout = sendMs;
    return m_handle == kNetInvalid ? 0 : Net_SetTimeouts(m_handle, receiveMs, sendMs);
}

int zzSocket::SetHardClose()
{
    // A missing handle is given the same negated errno form as a refused option, so one report
    // serves both: -22 would print as 0x00000016.
    const int failed = m_handle == kNetInvalid ? -EBADF : Net_SetLinger(m_handle, true, 0);
    if (failed != 0)
        g_DebugConsole.Output("Error (0x%08x): Could not set socket option\n", unsigned(-failed));
    return failed;
}

void zzSocket::SetMulticast(bool on)
{
    m_multicast = on;
    if (m_kind == eSocketType_udp)
        SyncMulticast(on ? Network_Interfaces(true) : std::vector<uint32_t>{});
}

// Brings the joined groups in line with the target, leaving before joining. With 2 and 3 joined
// and a target of 3, 5, 5, it leaves 2, keeps 3 and joins 5 once, as the set drops the duplicate.
void zzSocket::SyncMulticast(const std::vector<uint32_t>& target)
{
    const std::set<uint32_t> wanted(target.begin(), target.end());
    for (auto at = m_joined.begin(); at != m_joined.end();) {
        if (wanted.count(*at)) {
            ++at;
            continue;
        }
        const int failed = Net_MulticastMembership(m_handle, *at, false);
        if (failed != 0)
            g_DebugConsole.Output("[Socket %d] Failed to leave multicast group FF02::1%%%u (error code %u)\n", m_id,
                                  *at, unsigned(-failed));
        // Forgotten even when leaving failed. A failed join, in contrast, is not recorded, so the
        // next sync tries it again.
        at = m_joined.erase(at);
    }
    for (uint32_t index : wanted) {
        if (m_joined.count(index))
            continue;
        const int failed = Net_MulticastMembership(m_handle, index, true);
        if (failed == 0)
            m_joined.insert(index);
        else
            g_DebugConsole.Output("[Socket %d] Failed to join multicast group FF02::1%%%u (error code %u)\n", m_id,
                                  index, unsigned(-failed));
    }
}

void zzSocket::ReadPeerName()
{
    NetAddress peer;
    // When the system cannot name the peer, the address kept by Connect stands in.
    if (!Net_PeerAddress(m_handle, &peer))
        peer = m_peer;
    Net_AddressText(peer, &m_host);
    m_otherPort = peer.Port();
}

// Unsent queued bytes are dropped with the handle, so they cannot leak into the next connection.
// Resetting the handle lets Create open a new one.
void zzSocket::CloseHandle()
{
    Net_Close(m_handle);
    m_handle = kNetInvalid;
    m_sendQueue.clear();
}

bool Network_ResolveToText(const char* host, std::string* text)
{
    // The text is left alone when the host does not resolve, because the second call is then
    // skipped.
    NetAddress address;
    return Net_Resolve(host, &address) && Net_AddressText(address, text);
}

void Network_InstallClientLog()
{
    // The text is passed as an argument, not as the format, so a percent sign in it prints as it
    // is.
    WebSocketClient_SetLog([](const char* text) { g_DebugConsole.Output("%s", text); });
}
