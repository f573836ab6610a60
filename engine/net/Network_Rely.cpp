/*
 * Wraps outgoing messages in numbered packets, keeps a copy of each until its number comes back,
 * and filters what arrives. A received number goes into its peer's ring, which serves both to spot
 * repeats and to gather the next acknowledgement. Acknowledgements join the same resend queue as
 * data. Rely_Process must run regularly, since nothing else resends.
 */
#include "net/Network_Rely.h"

#include "core/CRC32.h"
#include "core/Console.h"
#include "core/Timing.h"
#include "net/Network_Sockets.h"
#include "net/zzServer.h"
#include "net/zzSocket.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace {

// Peers are remembered per sender; a flood of forged senders must not grow memory without end, so the oldest peer
// goes when the list is full.
constexpr size_t kMaxPeers = 4096;

// The finished packet is kept whole, so a resend carries the same number and the receiver can
// recognise it.
struct RelyPending {
    uint32_t sequence;
    std::vector<uint8_t> packet;
    std::string host;
    int32_t port;
    int32_t socketId;
    int64_t lastSend;
};

// Entries from head up to tail still await acknowledgement, and head equal to tail means none.
// Older entries stay until overwritten, for the duplicate check.
struct RelyPeer {
    std::string host;
    int32_t port;
    int32_t socketId;
    uint32_t ring[kRelyRingSize];
    uint8_t head, tail;
    int64_t lastAck;
};

struct RelyState {
    std::list<RelyPending> pending; // oldest send first
    std::list<RelyPeer> peers;      // creation order
    uint32_t sequence = 1;
    int64_t (*clock)() = nullptr;
};

RelyState g_rely;

int64_t Now()
{
    return g_rely.clock ? g_rely.clock() : Timing_GetTimeMicros();
}

bool Elapsed(int64_t since, double seconds)
{
    return double(Now() - since) / 1000000.0 > seconds;
}

std::vector<uint8_t> Packet(uint32_t type, const uint8_t* body, size_t size)
{
    std::vector<uint8_t> packet(sizeof(RelyHeader) + size);
    const RelyHeader header{0, type, g_rely.sequence++};
    std::memcpy(packet.data(), &header, sizeof header);
    if (size)
        std::memcpy(packet.data() + sizeof header, body, size);
    // Computed last, once type, number and body are in place.
    const uint32_t crc = CRC32_Update(packet.data() + 4, packet.size() - 4);
    std::memcpy(packet.data(), &crc, 4);
    return packet;
}

// Through network_send_udp_raw's path: the slot's socket, or its server's listening socket.
int64_t SendRaw(int32_t socketId, const std::string& host, int32_t port, const std::vector<uint8_t>& packet)
{
    NetworkSlot* slot = Network_Slot(socketId);
    if (!slot || !slot->inUse)
        return -1;
    zzSocket* socket = slot->socket ? slot->socket : slot->server ? slot->server->m_listener : nullptr;
    if (!socket || !Socket_IsDatagram(socket->m_kind))
        return -1;
    return socket->SendTo(host.c_str(), port, packet.data(), int32_t(packet.size()), false);
}

void AddPending(int32_t socketId, const std::string& host, int32_t port, std::vector<uint8_t> packet)
{
    const uint32_t sequence = Network_ReadWord(packet.data() + 8);
    g_rely.pending.push_back({sequence, std::move(packet), host, port, socketId, Now()});
}

void SendAcks(RelyPeer& peer)
{
    // With nothing owed lastAck stays old, so a long-quiet peer's next packet is acknowledged at
    // the following Rely_Process.
    if (peer.head == peer.tail)
        return;
    std::vector<uint8_t> numbers;
    for (uint8_t at = peer.head; at != peer.tail; at = uint8_t((at + 1) % kRelyRingSize)) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&peer.ring[at]);
        numbers.insert(numbers.end(), bytes, bytes + 4);
    }
    std::vector<uint8_t> packet = Packet(RELY_ACK, numbers.data(), numbers.size());
    SendRaw(peer.socketId, peer.host, peer.port, packet);
    AddPending(peer.socketId, peer.host, peer.port, std::move(packet));
    // Emptied whatever SendRaw returned: the pending copy carries these numbers from here on.
    peer.head = peer.tail;
    peer.lastAck = Now();
}

bool RecordReceived(int32_t socketId, const char* host, int32_t port, uint32_t number)
{
    auto found = std::find_if(g_rely.peers.begin(), g_rely.peers.end(), [&](const RelyPeer& peer) {
        return peer.port == port && peer.socketId == socketId && peer.host == host;
    });
    if (found == g_rely.peers.end()) {
        if (g_rely.peers.size() >= kMaxPeers)
            g_rely.peers.pop_front();
        // The ring starts as zeros, which a new peer's numbers do not match because counting
        // starts at 1.
        g_rely.peers.push_back(RelyPeer{host, port, socketId, {}, 0, 0, Now()});
        found = std::prev(g_rely.peers.end());
    } else if (std::find(std::begin(found->ring), std::end(found->ring), number) != std::end(found->ring)) {
        g_DebugConsole.Output("Already received packet %d from %s:%d\n", int32_t(number), host, port);
        return false;
    }
    RelyPeer& peer = *found;
    peer.ring[peer.tail] = number;
    peer.tail = uint8_t((peer.tail + 1) % kRelyRingSize);
    // Flushes at 254 waiting numbers, since one more would bring tail round to head and look
    // empty. With head 0 and tail 254, (254 + 255 - 0) % 255 = 254.
    if ((peer.tail + kRelyRingSize - peer.head) % kRelyRingSize == kRelyRingSize - 1)
        SendAcks(peer);
    return true;
}

} // namespace

int32_t Rely_Send(int32_t socketId, const char* host, int32_t port, const uint8_t* bytes, int32_t size)
{
    std::vector<uint8_t> packet = Packet(RELY_DATA, bytes, size_t(size));
    const int64_t sent = SendRaw(socketId, host, port, packet);
    // Queued even when the first send failed, so Rely_Process tries it again later.
    AddPending(socketId, host, port, std::move(packet));
    if (sent < 0)
        return int32_t(sent);
    // A 20-byte message goes out as 32 bytes and returns 20. An empty one sends just the 12-byte
    // header and so gives -4.
    if (sent <= int64_t(sizeof(RelyHeader)))
        return -4;
    return int32_t(sent - int64_t(sizeof(RelyHeader)));
}

int32_t Rely_Receive(int32_t socketId, const uint8_t* packet, int32_t length, const char* sender, int32_t port)
{
    // The length test comes first: under 8 bytes there is no whole CRC and type to read, and under
    // 4 the CRC's size would wrap.
    if (length < 8 || CRC32_Update(packet + 4, size_t(length) - 4) != Network_ReadWord(packet)) {
        g_DebugConsole.Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", sender, port);
        return -1;
    }
    const uint32_t type = Network_ReadWord(packet + 4);
    if (type == RELY_UNNUMBERED)
        return 8;
    if ((type == RELY_DATA || type == RELY_ACK) && length >= int32_t(sizeof(RelyHeader))) {
        // Acknowledgements are recorded like data, so they are acknowledged in turn.
        if (!RecordReceived(socketId, sender, port, Network_ReadWord(packet + 8)))
            return -1;
        if (type == RELY_DATA)
            return int32_t(sizeof(RelyHeader));
        // Whole numbers only: in a 22-byte packet those at 12 and 16 are read and the last two
        // bytes ignored.
        for (int32_t at = int32_t(sizeof(RelyHeader)); at + 4 <= length; at += 4) {
            const uint32_t number = Network_ReadWord(packet + at);
            auto acknowledged = std::find_if(g_rely.pending.begin(), g_rely.pending.end(),
                                             [&](const RelyPending& record) { return record.sequence == number; });
            if (acknowledged != g_rely.pending.end())
                g_rely.pending.erase(acknowledged);
        }
        return -1;
    }
    g_DebugConsole.Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", sender, port);
    return -1;
}

void Rely_Process()
{
    SocketLock lock;
    for (RelyPeer& peer : g_rely.peers) {
        if (Elapsed(peer.lastAck, kRelyAckInterval))
            SendAcks(peer);
    }
    // Each send is queued at the back, so the front has waited longest and the loop can stop at
    // the first record not yet due. A failed resend drops its record and tries the next; a
    // successful one requeues it with a new time and ends the loop.
    while (!g_rely.pending.empty() && Elapsed(g_rely.pending.front().lastSend, kRelyResendInterval)) {
        RelyPending record = std::move(g_rely.pending.front());
        g_rely.pending.pop_front();
        if (SendRaw(record.socketId, record.host, record.port, record.packet) < 0)
            continue;
        record.lastSend = Now();
        g_rely.pending.push_back(std::move(record));
        break;
    }
}

// The clock set through Rely_SetClock stays in place.
void Rely_Reset()
{
    g_rely.pending.clear();
    g_rely.peers.clear();
    g_rely.sequence = 1;
}

void Rely_SetClock(int64_t (*clock)())
{
    g_rely.clock = clock;
}

int32_t Rely_PendingCount()
{
    return int32_t(g_rely.pending.size());
}
