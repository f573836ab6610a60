/*
 * Runs a listening server: Open makes the listener, and Poll then moves traffic without waiting. A
 * datagram server reads its listeners directly; a stream server flushes unsent bytes, drops late
 * logins, reads its clients and accepts new ones last. Dispatch routes received bytes by the
 * client's state: to the upgrade, the login, the debugger hooks or Deliver. The listeners and
 * clients share one socket set whose order changes on removal, so loops that drop clients work
 * from copied lists. A client with a table slot is freed through the table, one without a slot by
 * the server itself.
 */
#include "net/zzServer.h"

#include "core/Console.h"
#include "core/Timing.h"
#include "net/Network_Login.h"
#include "net/Network_Sockets.h"
#include "net/zzSocket.h"

#include <algorithm>
#include <cstring>

namespace {

// Starts with null entries, so each hook is tested before it is called.
NetworkDebuggerHooks g_debuggerHooks{};

// Connections waiting to be accepted: as many as the socket table has slots (no server takes more clients), so that
// a burst of connects waits here rather than being turned away by the system.
constexpr int kListenBacklog = 1024;
// Connections refused in one poll once the server is full: a flood of connects cannot hold the frame.
constexpr int32_t kMaxRefusalsPerPoll = 64;
// A client must log in (or send its WebSocket upgrade) within the connect time-out, the wait a runner's own client
// allows for the same exchange, but within this at most: a real client answers the greeting at once, and idle
// connections must not hold the server's places.
constexpr int32_t kLoginTimeoutLimitMs = 10000;

// The cast comes before the multiplication, which is therefore done in 64 bits. The default
// time-out of 50000 ms is capped to 10000 and gives 10000000; a setting of 3000 gives 3000000.
int64_t LoginTimeoutMicros()
{
    return int64_t(std::min(Network_GetConnectTimeout(), kLoginTimeoutLimitMs)) * 1000;
}

} // namespace

void Network_SetDebuggerHooks(const NetworkDebuggerHooks& hooks)
{
    g_debuggerHooks = hooks;
}

// --- the socket set

bool SocketSet::Add(zzSocket* socket)
{
    // Nothing here looks for duplicates: a socket must be added once, since Remove takes out a
    // single entry.
    if (m_members.size() >= kMaxMembers)
        return false;
    m_members.push_back(socket);
    return true;
}

// The last member fills the hole, so removal changes the order, and m_ready is not rearranged with
// it. Answers from IsReadable hold only until the set next changes.
bool SocketSet::Remove(zzSocket* socket)
{
    auto at = std::find(m_members.begin(), m_members.end(), socket);
    if (at == m_members.end())
        return false;
    *at = m_members.back();
    m_members.pop_back();
    return true;
}

int SocketSet::Select(int milliseconds)
{
    std::vector<NetPollEntry> entries;
    entries.reserve(m_members.size());
    for (zzSocket* member : m_members)
        entries.push_back({member->m_handle, true, false, false, false, false});
    const int ready = Net_Poll(entries.data(), entries.size(), milliseconds);
    // One flag per member, at the same index. All stay false when the wait ends with nothing ready
    // or fails, so old readiness never carries over into a new pass.
    m_ready.assign(m_members.size(), false);
    for (size_t i = 0; ready > 0 && i < entries.size(); ++i)
        m_ready[i] = entries[i].readable;
    return ready;
}

int64_t DbgTCPServer_Socket::Write(const uint8_t* data, size_t length)
{
    return m_client->Send(data, length);
}

// --- the server

zzServer::zzServer(bool raw) : m_raw(raw)
{
    // A starting size; PollDatagrams enlarges the buffer when a socket reports more bytes waiting.
    m_receive.resize(65536);
}

zzServer::~zzServer()
{
    Close();
}

// Answers 0 on success, -1 for a kind it refuses or a socket that cannot be made, and otherwise
// the failing bind's or listen's result. Failures from the socket's creation on go through Close,
// which leaves no listener, so Poll then does nothing.
int zzServer::Open(int32_t kind, int32_t port, int32_t maxClients, bool debugger, bool loopbackOnly)
{
    m_maxClients = maxClients;
    m_kind = kind;
    if (kind == eSocketType_bluetooth || kind >= 8)
        return -1;
    Close();
    m_listener = new zzSocket(kind, kSocketMaxMessageServer);
    m_listener->m_debugger = debugger;
    m_listener->Create();
    if (m_listener->m_handle == kNetInvalid) {
        g_DebugConsole.Output("Error: Can't open main server socket\n");
        Close();
        return -1;
    }
    int result = loopbackOnly ? Net_BindLoopback(m_listener->m_handle, uint16_t(port), false)
                              : m_listener->Bind(port);
    if (result != 0) {
        g_DebugConsole.Output("cannot bind port ");
        Close();
        return result;
    }
    if (Socket_IsStream(kind) && (result = m_listener->Listen(kListenBacklog)) != 0) {
        g_DebugConsole.Output("cannot listen on selected port");
        Close();
        return result;
    }
    // Port 0 lets the system choose, so the real port is read back. This must precede
    // OpenLoopback, which binds the same number, and Accept, which copies it to each client.
    m_listener->m_port = port != 0 ? port : Net_LocalPort(m_listener->m_handle);
    m_listener->m_server = nullptr;
    m_set.Add(m_listener);
    // The result is ignored on purpose: the server counts as open with the IPv4 listener alone.
    if (loopbackOnly)
        OpenLoopback(m_listener->m_port);
    return 0;
}

// Needs m_listener already bound, as it takes over its debugger flag and port.
int zzServer::OpenLoopback(int32_t port)
{
    m_listener6 = new zzSocket(m_kind, kSocketMaxMessageServer);
    m_listener6->m_debugger = m_listener->m_debugger;
    m_listener6->Create();
    int result = m_listener6->m_handle == kNetInvalid ? -1 : Net_BindLoopback(m_listener6->m_handle, uint16_t(port), true);
    if (result == 0 && Socket_IsStream(m_kind))
        result = m_listener6->Listen(kListenBacklog);
    if (result != 0) {
        // A system without IPv6 keeps the IPv4 loopback listener alone.
        g_DebugConsole.Output("No IPv6 loopback listener on port %d\n", port);
        // It has not joined the set yet, so deleting it is enough.
        delete m_listener6;
        m_listener6 = nullptr;
        return result;
    }
    m_listener6->m_port = port;
    m_set.Add(m_listener6);
    return 0;
}

// Open does not pass the id on, so this has to follow Open for the listener to carry it.
void zzServer::SetId(int32_t id)
{
    m_id = id;
    if (m_listener)
        m_listener->m_id = id;
}

// The count falls only when a client really left the set, so a second call for the same client
// changes nothing. The socket is not deleted here.
bool zzServer::RemoveClient(zzSocket* client)
{
    if (IsListener(client) || !m_set.Remove(client))
        return false;
    --m_clientCount;
    return true;
}

// Clients with a slot are neither removed nor deleted here, as the table owns them. Calling it
// again is harmless: the listener pointers are null by then.
void zzServer::Close()
{
    // Clients without a table slot (a debugger server's) belong to the server alone.
    for (size_t i = m_set.Count(); i-- > 0;) {
        // Walking from the end is what allows removal in the loop: the member moved into the hole
        // has already been visited.
        zzSocket* member = m_set.Member(i);
        if (!IsListener(member) && member->m_id < 0) {
            m_set.Remove(member);
            delete member;
        }
    }
    for (zzSocket** listener : {&m_listener, &m_listener6}) {
        if (*listener)
            m_set.Remove(*listener);
        delete *listener;
        *listener = nullptr;
    }
}

void zzServer::Poll()
{
    if (!m_listener)
        return;
    if (Socket_IsDatagram(m_kind))
        PollDatagrams();
    else
        PollStream();
}

void zzServer::PollDatagrams()
{
    if (m_set.Select(0) <= 0)
        return;
    for (size_t i = 0; i < m_set.Count(); ++i) {
        if (!m_set.IsReadable(i))
            continue;
        zzSocket* member = m_set.Member(i);
        // A frame's share of datagrams: the rest waits in the system's buffer.
        for (int32_t reads = 0; reads < kSocketMessagesPerFrame; ++reads) {
            const int32_t available = member->BytesAvailable();
            // With 70000 bytes reported the buffer grows to 102768; the spare room saves resizing
            // again for slightly larger datagrams.
            if (size_t(available) > m_receive.size())
                m_receive.resize(size_t(available) + 32768);
            std::string sender;
            int32_t port = 0;
            const int64_t got = member->ReceiveFrom(m_receive.data(), m_receive.size(), &sender, &port);
            if (got < 0)
                break;
            // A datagram has no client socket of its own, so the sender is noted on the listener
            // just before Dispatch. The next datagram overwrites it.
            member->m_host = sender;
            member->m_port = port;
            member->m_otherPort = port;
            Dispatch(member, m_receive.data(), int32_t(got), NET_MESSAGE_NONE);
        }
    }
}

void zzServer::PollStream()
{
    SocketLock lock;
    // What the clients could not send at once goes first (a debugger client has no slot the frame would visit).
    for (size_t i = 0; i < m_set.Count(); ++i) {
        zzSocket* member = m_set.Member(i);
        if (!IsListener(member) && !member->m_sendQueue.empty())
            member->FlushSendQueue();
    }
    // Must come before Select: dropping a client reorders the set, and the readiness flags are
    // matched to members by index.
    DropLateLogins();
    const int ready = m_set.Select(0);
    if (ready < 0)
        Network_LogLastError();
    // A client whose earlier messages still wait is read on whether or not new bytes came.
    std::vector<zzSocket*> readable;
    // Both lists are copied out because DropClient and Accept change the set while they are worked
    // through.
    std::vector<zzSocket*> listeners;
    for (size_t i = 0; i < m_set.Count(); ++i) {
        zzSocket* member = m_set.Member(i);
        if (IsListener(member)) {
            if (m_set.IsReadable(i))
                listeners.push_back(member);
        } else if (m_set.IsReadable(i) || member->m_backlog) {
            readable.push_back(member);
        }
    }
    for (zzSocket* client : readable) {
        // Kept from before the read, which may itself close the client. A connected WebSocket
        // client that breaks the protocol is reported as a disconnect; one whose upgrade fails is
        // not.
        const int32_t before = client->m_state;
        const bool open = client->ReceiveStream(this);
        if (client->m_state == SOCKET_CLOSED) {
            // Ended by the server (a failed login or upgrade, a frame it refuses): the game hears of it only when
            // it knew the client.
            DropClient(client, before == SOCKET_CONNECTED);
            continue;
        }
        if (open)
            continue;
        // Logged first, because DropClient deletes the client.
        g_DebugConsole.Output("Client(%d) Disconnected: %s\n", client->m_id, client->m_host.c_str());
        const int32_t state = client->m_state;
        DropClient(client, state == SOCKET_CONNECTED || state == SOCKET_CLOSED || state == SOCKET_AWAITING_UPGRADE);
    }
    // Accepting comes last, so places freed in this pass can be taken again at once.
    for (zzSocket* listener : listeners)
        AcceptWaiting(listener);
}

// Upgrade and login share one allowance counted from the accept, as neither restarts
// m_handshakeStart. With a limit of 10 seconds, a client upgraded after 6 has 4 left to log in.
// Late clients are collected first, since dropping them reorders the set.
void zzServer::DropLateLogins()
{
    const int64_t now = Timing_GetTimeMicros();
    std::vector<zzSocket*> late;
    for (size_t i = 0; i < m_set.Count(); ++i) {
        zzSocket* member = m_set.Member(i);
        const bool waiting = member->m_state == SOCKET_AWAITING_LOGIN || member->m_state == SOCKET_AWAITING_UPGRADE;
        if (!IsListener(member) && waiting && now - member->m_handshakeStart > LoginTimeoutMicros())
            late.push_back(member);
    }
    for (zzSocket* client : late) {
        g_DebugConsole.Output("Client(%d) Dropped: it did not log in within %lld ms: %s\n", client->m_id,
                              (long long)(LoginTimeoutMicros() / 1000), client->m_host.c_str());
        // No event: the game has not yet been told of a client still waiting to log in.
        DropClient(client, false);
    }
}

void zzServer::AcceptWaiting(zzSocket* listener)
{
    // Every waiting connection the server has room for, and a bounded number of refusals beyond that.
    int32_t refused = 0;
    for (;;) {
        const AcceptResult result = Accept(listener);
        // Accepted clients do not count towards the limit. The 64th refusal ends the pass, and
        // connections still waiting are left for the next poll.
        if (result == ACCEPT_NONE || (result == ACCEPT_REFUSED && ++refused >= kMaxRefusalsPerPoll))
            return;
    }
}

// The client is deleted on either path, so callers must not touch it afterwards. A debugger client
// has no slot and is removed here; any other goes through the table.
void zzServer::DropClient(zzSocket* client, bool disconnectEvent)
{
    if (client->m_debugger) {
        // Only a client that passed Login was announced to the hooks, so only that one is
        // announced as gone.
        if (client->m_debuggerLinked && g_debuggerHooks.disconnected)
            g_debuggerHooks.disconnected();
        RemoveClient(client);
        client->CloseHandle();
        client->m_state = SOCKET_CLOSED;
        delete client;
        return;
    }
    // Copied now because freeing the slot deletes the client, while the event posted afterwards
    // still needs these values.
    const int32_t port = client->m_port;
    const int32_t otherPort = client->m_otherPort;
    const std::string host = client->m_host;
    const int32_t id = FreeSocketBySocket(client);
    if (disconnectEvent)
        Network_PostConnectEvent(m_id, id, port, otherPort, host.c_str(), false);
}

zzServer::AcceptResult zzServer::Accept(zzSocket* listener)
{
    NetAddress peer;
    const NetHandle accepted = listener->Accept(&peer);
    if (accepted == kNetInvalid)
        return ACCEPT_NONE;
    auto* client = new zzSocket(accepted, m_kind, kSocketMaxMessageServer, 4096, this, m_raw);
    client->m_peer = peer;
    client->m_handshakeStart = Timing_GetTimeMicros();
    const bool debugger = m_listener->m_debugger;
    // The limit is tested before a slot is asked for, because allocating marks it used and a
    // refused connection would leave it taken. For a debugger -1 is normal, which is why the next
    // test excludes it.
    const int32_t slot = debugger || m_clientCount >= m_maxClients ? -1 : Network_AllocSlot();
    if (m_clientCount >= m_maxClients || (!debugger && slot < 0)) {
        client->ReadPeerName();
        g_DebugConsole.Output("Client Refused: %s\n", client->m_host.c_str());
        if (client->Send(kNetRefusal, sizeof kNetRefusal) != int64_t(sizeof kNetRefusal))
            g_DebugConsole.Output("send error");
        delete client;
        return ACCEPT_REFUSED;
    }
    if (slot >= 0) {
        NetworkSlot* entry = Network_Slot(slot);
        entry->socket = client;
        entry->owner = this;
        client->m_id = slot;
    }
    client->m_debugger = debugger;
    ++m_clientCount;
    m_set.Add(client);
    client->ReadPeerName();
    g_DebugConsole.Output("Client(%d) Connected: %s\n", client->m_id, client->m_host.c_str());
    // This is the server's port; both listeners share it, so m_listener's serves for either.
    client->m_port = m_listener->m_port;
    // Nothing is sent yet: a WebSocket client speaks first, and the greeting follows once
    // HandleWebSocketUpgrade has answered.
    if (m_kind == eSocketType_ws) {
        client->m_state = SOCKET_AWAITING_UPGRADE;
        return ACCEPT_TAKEN;
    }
    if (m_raw) {
        client->m_state = SOCKET_CONNECTED;
        Network_PostConnectEvent(m_id, client->m_id, client->m_port, client->m_otherPort, client->m_host.c_str(), true);
        return ACCEPT_TAKEN;
    }
    client->m_state = SOCKET_AWAITING_LOGIN;
    if (client->Send(kNetGreeting, sizeof kNetGreeting) != int64_t(sizeof kNetGreeting)) {
        g_DebugConsole.Output("send error");
        // The client is gone after this, yet the result is still ACCEPT_TAKEN, so it does not
        // count as a refusal.
        DropClient(client, false);
    }
    return ACCEPT_TAKEN;
}

void zzServer::Login(zzSocket* client, const uint8_t* data, int32_t length)
{
    // The length is tested first, so a short message is rejected before its words are read. Bytes
    // beyond the login are ignored.
    if (length < int32_t(kNetLoginSize) || Network_ReadWord(data) != kNetLoginWord1 || Network_ReadWord(data + 4) != kNetLoginWord2 ||
        Network_ReadWord(data + 8) != kNetLoginSize) {
        g_DebugConsole.Output("ERROR: login failed\n");
        client->m_state = SOCKET_CLOSED; // dropped by the poll, without an event
        return;
    }
    uint8_t answer[kNetAnswerSize];
    const uint32_t words[3] = {kNetAnswerWord1, kNetAnswerWord2, kNetAnswerSize};
    // Copies kNetAnswerSize bytes out of three words, so that constant must not exceed 12.
    std::memcpy(answer, words, sizeof answer);
    // After the upgrade everything must travel inside frames, so the answer cannot go out as plain
    // bytes.
    if (m_kind == eSocketType_ws)
        client->SendWebSocket(answer, int32_t(sizeof answer), false, false);
    else
        client->Send(answer, sizeof answer);
    client->m_state = SOCKET_CONNECTED;
    if (client->m_debugger) {
        client->m_debuggerLinked = true;
        if (g_debuggerHooks.connected)
            g_debuggerHooks.connected();
        return;
    }
    Network_PostConnectEvent(m_id, client->m_id, client->m_port, client->m_otherPort, client->m_host.c_str(), true);
}

void zzServer::Dispatch(zzSocket* client, const uint8_t* data, int32_t length, int32_t messageType)
{
    const bool datagram = Socket_IsDatagram(m_kind);
    if (client->m_state != SOCKET_CONNECTED || client->m_debugger)
        client->FlushPending();
    if (!datagram && client->m_state == SOCKET_AWAITING_UPGRADE) {
        HandleWebSocketUpgrade(client, data, length);
        return;
    }
    if (!datagram && client->m_state == SOCKET_AWAITING_LOGIN) {
        Login(client, data, length);
        return;
    }
    // Drops whatever follows a refused login or upgrade in the same read. Datagrams are exempt, as
    // they have no login.
    if (!datagram && client->m_state != SOCKET_CONNECTED)
        return;
    if (client->m_debugger && length >= 8 && Network_ReadWord(data) == kDebugPacketMagic && Network_ReadWord(data + 4) == kDebugPacketHeaderWord) {
        // The wrapper lives only for this call, so the hook must not keep its address.
        DbgTCPServer_Socket socket(client);
        if (g_debuggerHooks.packet)
            g_debuggerHooks.packet(&socket, data, length);
        return;
    }
    // More than 11 bytes are required because three 4-byte words are read.
    if (datagram && length > 11 && Network_ReadWord(data) == kNetPacketMagic && Network_ReadWord(data + 4) == kNetPacketHeaderSize) {
        const int32_t count = int32_t(Network_ReadWord(data + 8));
        // The sum is made in 64 bits, so a huge count cannot wrap. A header announcing 5 bytes is
        // stripped when at least 5 follow it, and anything beyond them is cut off; with fewer, the
        // datagram is delivered whole, header included.
        if (count >= 0 && int64_t(length) >= int64_t(count) + kNetPacketHeaderSize) {
            data += kNetPacketHeaderSize;
            length = count;
        }
    }
    client->Deliver(length, data, messageType);
}
