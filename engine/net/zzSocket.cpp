/*
 * Turns the bytes of a socket into whole messages and back, and takes a client's connect through
 * to its login. Received stream bytes gather in m_carry, CutMessages cuts them, and the messages
 * go to the server's Dispatch or wait in m_pending until FlushPending posts them. Datagrams and a
 * WebSocket client's messages are unpacked one by one without the carry. One message budget runs
 * through a receive call; once it is spent, m_backlog makes the next call finish the old bytes
 * before it reads. ConnectWrap either waits for a connect's end or leaves it to repeated
 * ProcessConnect calls; both drive ProcessTQSHandshake.
 */
#include "net/zzSocket.h"

#include "core/Console.h"
#include "core/Timing.h"
#include "data/Buffer_Manager.h"
#include "net/Network_Login.h"
#include "net/Network_Rely.h"
#include "net/Network_Sockets.h"
#include "net/zzServer.h"
#include "platform/net/WebSocketClient.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

namespace {

// ReadFrame makes this much room before each read, so a quiet socket's buffer does not grow to a
// whole frame's share.
constexpr size_t kReadChunk = 65536;
constexpr size_t kMaxUpgradeRequest = 16384;

// Copies in the machine's own byte order; memcpy puts no alignment demand on the target.
void PutWord(uint8_t* bytes, uint32_t value)
{
    std::memcpy(bytes, &value, 4);
}

// The time-out is in milliseconds and the clock in microseconds: 10000 ms becomes 10000000. The
// product is formed in 64 bits so that a long time-out cannot overflow, and a wait of exactly the
// time-out has not yet run out.
bool TimedOut(int64_t start)
{
    return Timing_GetTimeMicros() - start > int64_t(Network_GetConnectTimeout()) * 1000;
}

void DebugDump(const char* prefix, const uint8_t* bytes, int32_t length)
{
    if (!Network_DebugOn())
        return;
    g_ReleaseConsole.Output("%s", prefix);
    Console_HexDump(&g_ReleaseConsole, bytes, length);
}

} // namespace

// Kind 2 is neither stream nor datagram, so a kind that fails this test must not be taken for a
// datagram one.
bool Socket_IsStream(int32_t kind)
{
    return kind == 0 || kind == 3 || kind == eSocketType_ws || kind == eSocketType_wss;
}

bool Socket_IsDatagram(int32_t kind)
{
    return kind == eSocketType_udp || kind == 4 || kind == 5;
}

void Console_HexDump(tagIConsole* console, const uint8_t* bytes, int32_t length)
{
    for (int32_t line = 0; line < length; line += 16) {
        const int32_t count = std::min(16, length - line);
        // A full line needs 12 characters of offset, 48 of hex, a tab and 32 of text, 93 in all,
        // so the 128 bytes hold it with its terminator.
        char text[16 * 3 * 2 + 32];
        int at = std::snprintf(text, sizeof text, "%08x :: ", unsigned(line));
        for (int32_t i = 0; i < count; ++i)
            at += std::snprintf(text + at, sizeof text - size_t(at), " %02x", bytes[line + i]);
        at += std::snprintf(text + at, sizeof text - size_t(at), "\t");
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t c = bytes[line + i];
            at += std::snprintf(text + at, sizeof text - size_t(at), " %c", std::isalnum(c) ? char(c) : '.');
        }
        console->Output("%s\n", text);
    }
}

// Makes no receive buffer: until m_hasReceiveBuffer is set, ReceiveStream returns false for such a
// socket unless it is a WebSocket client.
zzSocket::zzSocket(int32_t kind, int32_t maxMessage) : m_kind(kind), m_maxMessage(maxMessage)
{
}

// Takes over the accepted handle, which Close releases; the server is only pointed to and is not
// deleted here.
zzSocket::zzSocket(NetHandle accepted, int32_t kind, int32_t maxMessage, int32_t receiveBufferSize, zzServer* server,
                   bool raw)
    : m_handle(accepted), m_kind(kind), m_raw(raw), m_maxMessage(maxMessage), m_server(server)
{
    m_receive.resize(size_t(receiveBufferSize));
    m_hasReceiveBuffer = true;
}

zzSocket::~zzSocket()
{
    Close();
}

// Also run by the destructor, so it has to cope with a socket that was closed before. m_state and
// m_server are left as they were.
void zzSocket::Close()
{
    m_wsClient.reset();
    m_receive.clear();
    m_hasReceiveBuffer = false;
    m_wsProtocol.clear();
    // The flush needs the open handle, so it has to come before CloseHandle. Its result is
    // ignored, since the socket goes either way.
    if (m_handle != kNetInvalid) {
        // What waits unsent goes out first when it can without waiting.
        FlushSendQueue();
        CloseHandle();
    }
    m_joined.clear();
    m_url.reset();
    DropCarry();
    m_wsCarry.clear();
    m_wsAssembly.clear();
}

void zzSocket::DestroyWebSocketClient()
{
    m_wsClient.reset();
    m_wsConnecting = false;
}

// --- sending

int64_t zzSocket::SendPacket(const uint8_t* data, int32_t length)
{
    DebugDump("WRI : ", data, length);
    // m_send is scratch space that grows and does not shrink, so its size says nothing about this
    // packet. After a 1000-byte payload it holds 1012 bytes, and a 5-byte one then uses the first
    // 17; that is why the send passes its own length. The length must not be negative.
    m_send.resize(std::max(m_send.size(), size_t(length) + kNetPacketHeaderSize));
    PutWord(&m_send[0], kNetPacketMagic);
    PutWord(&m_send[4], kNetPacketHeaderSize);
    PutWord(&m_send[8], uint32_t(length));
    // An empty message goes out as its 12-byte header alone, and data may then be null.
    if (length)
        std::memcpy(&m_send[kNetPacketHeaderSize], data, size_t(length));
    const int64_t sent = Send(m_send.data(), size_t(length) + kNetPacketHeaderSize);
    return sent;
}

int64_t zzSocket::SendTo(const char* host, int32_t port, const uint8_t* data, int32_t length, bool framed)
{
    const size_t header = framed ? kNetPacketHeaderSize : 0;
    const size_t total = header + size_t(length);
    m_send.resize(std::max(m_send.size(), total));
    if (framed) {
        PutWord(&m_send[0], kNetPacketMagic);
        PutWord(&m_send[4], kNetPacketHeaderSize);
        PutWord(&m_send[8], uint32_t(length));
    }
    if (length)
        std::memcpy(&m_send[header], data, size_t(length));
    const int result = SendDatagram(host, port, m_send.data(), total);
    // The count returned includes the header: a framed payload of 5 bytes reports 17, an unframed
    // one 5. Negative results of SendDatagram pass through unchanged.
    return result < 0 ? result : int64_t(total);
}

// --- cutting the stream into messages

bool zzSocket::UnpackTQS(const uint8_t** cursor, const uint8_t* end, const uint8_t** data, int32_t* length)
{
    const uint8_t* at = *cursor;
    // The rest of an oversized message is skipped before anything is read as a header. It may span
    // several calls, each taking off what has arrived.
    if (m_discard) {
        const uint64_t skip = std::min<uint64_t>(m_discard, uint64_t(end - at));
        at += skip;
        m_discard -= skip;
    }
    const bool datagram = Socket_IsDatagram(m_kind);
    auto produce = [&](const uint8_t* start, int32_t count, const uint8_t* next) {
        *data = start;
        *length = count;
        *cursor = next;
        return true;
    };
    // The login comes bare, without a packet header, just as ProcessTQSHandshake sends it. A fixed
    // kNetLoginSize bytes are therefore cut whatever they contain, and the server's Dispatch gets
    // them to judge. With fewer bytes the cursor stays put, so a login split over reads is
    // completed later.
    if (m_server && m_state == SOCKET_AWAITING_LOGIN) {
        *cursor = at;
        if (end - at < int32_t(kNetLoginSize))
            return false;
        return produce(at, int32_t(kNetLoginSize), at + kNetLoginSize);
    }
    // A raw stream has no message borders: whatever is there becomes one message, and no bytes
    // yield no message. A raw datagram socket does not stop here but still goes through the header
    // test below.
    if (m_raw && !datagram) {
        *cursor = end;
        return at < end && produce(at, int32_t(end - at), end);
    }
    while (end - at >= int32_t(kNetPacketHeaderSize)) {
        const uint32_t magic = Network_ReadWord(at);
        const uint32_t second = Network_ReadWord(at + 4);
        // A length with its top bit set turns negative here and then matches neither kind of
        // packet.
        const int32_t count = int32_t(Network_ReadWord(at + 8));
        const bool framed = magic == kNetPacketMagic && second == kNetPacketHeaderSize && count >= 0;
        const bool debugger = magic == kDebugPacketMagic && second == kDebugPacketHeaderWord &&
                              count >= kDebugPacketMinimum;
        // A debugger's packet that cannot be whole (shorter than its header, or past the size limit) ends its
        // connection: nothing after it can be trusted to start a packet.
        if (m_debugger && !datagram && magic == kDebugPacketMagic && second == kDebugPacketHeaderWord &&
            (count < kDebugPacketMinimum || count > m_maxMessage)) {
            g_DebugConsole.Output("Debugger packet of %d bytes refused: connection closed\n", count);
            m_state = SOCKET_CLOSED;
            *cursor = end;
            return false;
        }
        if (!framed && !debugger) {
            if (datagram)
                break;
            g_DebugConsole.Output(
                "WARNING: Discarding malformed data on socket %d - are you mixing raw/non-raw network APIs?\n", m_id);
            *cursor = end;
            return false;
        }
        // A framed count covers the payload alone, a debugger count the whole packet. So a framed
        // count of 5 takes 17 bytes from the stream, while a debugger count of 44 takes 44 and is
        // handed on with its header. The sum is kept in 64 bits because a count near the 32-bit
        // limit plus 12 would overflow.
        const uint64_t whole = framed ? uint64_t(count) + kNetPacketHeaderSize : uint64_t(count);
        if (count > m_maxMessage) {
            g_DebugConsole.Output("WARNING: Discarding %d byte message on socket %d - use network_set_config() to "
                                  "increase message size limit\n",
                                  count, m_id);
            if (uint64_t(end - at) >= whole) {
                at += whole;
                continue;
            }
            // With a limit of 100, a count of 150 and 62 bytes at hand, the whole is 162, so 100
            // bytes are left for m_discard to swallow from later reads. A datagram has no later
            // bytes, so nothing is carried over for it.
            if (!datagram)
                m_discard = whole - uint64_t(end - at);
            *cursor = end;
            return false;
        }
        if (uint64_t(end - at) < whole)
            break;
        if (framed)
            return produce(at + kNetPacketHeaderSize, count, at + whole);
        return produce(at, count, at + whole);
    }
    // A datagram that is too short for a header, has a foreign one or claims more than arrived is
    // handed on whole, header included. An empty one gives false.
    if (datagram) {
        *cursor = end;
        return at < end && produce(at, int32_t(end - at), end);
    }
    *cursor = at;
    return false;
}

// For bytes that were read elsewhere and must be copied in, unlike ReceiveStream, which reads
// straight into the carry. The type holds for the whole carry, so a caller must not mix types
// while uncut bytes remain.
void zzSocket::ProcessStreamBytes(const uint8_t* bytes, size_t length, zzServer* server, int32_t messageType,
                                  int32_t* budget)
{
    DropCutBytes();
    m_carry.insert(m_carry.end(), bytes, bytes + length);
    m_carryType = messageType;
    CutMessages(server, budget);
}

// Alternates between the quick run over plain packets and UnpackTQS for one message of any other
// sort, until the bytes, the budget or the connection run out. What was cut stays in the carry
// until the loop ends, since m_pending points into it.
void zzSocket::CutMessages(zzServer* server, int32_t* budget)
{
    // A failed login closes the socket from inside the loop: offsets, not pointers, survive the carry's changes.
    size_t consumed = m_carryHead;
    m_backlog = false;
    // The pass's messages are posted together, before the carry lets go of their bytes.
    const bool outer = !m_batching;
    // A nested call finds m_batching set and leaves the posting to the outermost pass.
    m_batching = true;
    while (m_state != SOCKET_CLOSED) {
        // Running out of budget sets the backlog even if no whole message is left; the next call
        // finds that out and clears it.
        if (*budget <= 0) {
            m_backlog = true;
            break;
        }
        // An unchanged offset means the next bytes are not a plain whole packet, so UnpackTQS must
        // decide on them. If there was progress, the loop starts over to test the budget and the
        // state again.
        if (const size_t cut = CutWholeFramed(server, consumed, budget); cut != consumed) {
            consumed = cut;
            continue;
        }
        const uint8_t* cursor = m_carry.data() + consumed;
        const uint8_t* data = nullptr;
        int32_t count = 0;
        const bool produced = UnpackTQS(&cursor, m_carry.data() + m_carry.size(), &data, &count);
        consumed = size_t(cursor - m_carry.data());
        if (!produced)
            break;
        --*budget;
        if (server)
            server->Dispatch(this, data, count, m_carryType);
        else
            Deliver(count, data, m_carryType);
    }
    // Posting has to come before the drops below, which move or clear the bytes that the waiting
    // messages point to.
    if (outer) {
        m_batching = false;
        FlushPending();
    }
    m_carryHead = consumed;
    // With a backlog the cut bytes are kept and just the head moves on; erasing them each frame
    // would shift all the waiting bytes each time.
    if (m_state == SOCKET_CLOSED)
        DropCarry();
    else if (!m_backlog)
        DropCutBytes();
}

size_t zzSocket::CutWholeFramed(const zzServer* server, size_t at, int32_t* budget)
{
    // What the server would hand straight to Deliver: a logged-in client that is no debugger's.
    if (m_discard || m_raw || m_debugger || (server && m_state != SOCKET_CONNECTED))
        return at;
    const bool dump = Network_DebugOn();
    const uint8_t* bytes = m_carry.data();
    const size_t end = m_carry.size();
    // Kept in locals: the pushes below would otherwise make every pass read them again.
    const uint32_t most = uint32_t(m_maxMessage);
    const int32_t type = m_carryType;
    int32_t left = *budget;
    // The magic and the header size, read as one word.
    constexpr uint32_t kStart[2] = {kNetPacketMagic, kNetPacketHeaderSize};
    constexpr uint64_t kStartWord = std::bit_cast<uint64_t>(kStart);
    while (left > 0 && end - at >= kNetPacketHeaderSize) {
        uint64_t start;
        uint32_t count;
        std::memcpy(&start, bytes + at, sizeof start);
        std::memcpy(&count, bytes + at + sizeof start, sizeof count);
        // Compared unsigned, a negative length counts as larger than the limit. The subtraction
        // cannot wrap, because the loop made sure of a whole header. An oversized, foreign or
        // unfinished packet just ends the run here, so that the warnings and skipping stay in
        // UnpackTQS alone.
        if (start != kStartWord || count > most || end - at - kNetPacketHeaderSize < count)
            break;
        const uint8_t* payload = bytes + at + kNetPacketHeaderSize;
        if (dump)
            DebugDump("RCV : ", payload, int32_t(count));
        m_pending.push_back(NetMessage{payload, int32_t(count), type});
        --left;
        at += kNetPacketHeaderSize + count;
    }
    *budget = left;
    return at;
}

// Moves the uncut bytes to the front, so pointers into the carry are void afterwards. The head has
// to be reset with it, or the next cut would start past valid bytes.
void zzSocket::DropCutBytes()
{
    m_carry.erase(m_carry.begin(), m_carry.begin() + long(m_carryHead));
    m_carryHead = 0;
}

void zzSocket::DropCarry()
{
    m_carry.clear();
    m_carryHead = 0;
}

// --- receiving

bool zzSocket::ReceiveStream(zzServer* server)
{
    // Shared by everything this call does: if old messages use 200 of the 500, 300 are left for
    // newly read ones.
    int32_t budget = kSocketMessagesPerFrame;
    if (IsWebSocket() && !m_server)
        return ReceiveClientMessages(&budget);
    if (!m_hasReceiveBuffer || m_handle == kNetInvalid)
        return false;
    // What an earlier frame left goes first; the system's buffers hold the rest until it is through.
    if (m_backlog) {
        CutBacklog(server, &budget);
        // Nothing is read while old messages wait, which keeps the carry from growing under a fast
        // sender. A closed state also returns true here, as false is kept for an ended connection.
        if (m_backlog || m_state == SOCKET_CLOSED)
            return true;
    }
    if (m_server && m_kind == eSocketType_ws) {
        bool ended = false;
        const size_t total = ReadFrame(m_receive, 0, &ended);
        if (total == 0)
            return !ended;
        ReceiveWebSocketBytes(server, total, &budget);
        return true;
    }
    // Read onto the end of the uncut bytes: only what stays unfinished is ever moved.
    DropCutBytes();
    bool ended = false;
    // If bytes arrived together with the end, they are cut first and the call returns true; a
    // later read meets the end again and reports it.
    if (ReadFrame(m_carry, m_carry.size(), &ended) == 0)
        return !ended;
    m_carryType = NET_MESSAGE_NONE;
    CutMessages(server, &budget);
    return true;
}

// The bound is tested before each read, so the last one may pass it: from 262143 bytes one more
// full read gives 327679. The final resize cuts off unused room, so the size of the buffer marks
// the end of valid bytes.
size_t zzSocket::ReadFrame(NetBytes& into, size_t start, bool* ended)
{
    // A piece at a time: the room grows to a frame's share and no further.
    size_t total = 0;
    while (total < kSocketBytesPerFrame) {
        if (into.size() < start + total + kReadChunk)
            into.resize(start + total + kReadChunk);
        const int64_t got = Receive(into.data() + start + total, kReadChunk);
        // Nothing waiting is the normal way out. Zero or any other error counts as the end, but
        // bytes read before it are still returned.
        if (got == -EAGAIN)
            break;
        if (got <= 0) {
            *ended = true;
            break;
        }
        total += size_t(got);
    }
    into.resize(start + total);
    return total;
}

void zzSocket::ReceiveWebSocketBytes(zzServer* server, size_t total, int32_t* budget)
{
    NetBytes& buffer = m_receive;
    if (m_state == SOCKET_AWAITING_UPGRADE) {
        const size_t before = m_upgradeRequest.size();
        m_upgradeRequest.append(reinterpret_cast<const char*>(buffer.data()), total);
        // The whole text gathered so far is searched, so a blank line split between two reads is
        // found.
        const size_t blank = m_upgradeRequest.find("\r\n\r\n");
        if (blank == std::string::npos) {
            // A request that never ends is no request.
            if (m_upgradeRequest.size() > kMaxUpgradeRequest) {
                g_DebugConsole.Output("Socket(%d): WS handshake failed (%s).\n", m_id,
                                      "the request has no blank line within 16384 bytes");
                m_state = SOCKET_CLOSED;
            }
            return;
        }
        const std::string request = m_upgradeRequest.substr(0, blank + 4);
        // Where this read's bytes go on after the request. With 100 bytes gathered before and the
        // blank line at 150, the request is 154 bytes long and the rest starts at 54. It cannot go
        // below zero: the earlier search failed, so the blank line ends in the new bytes.
        const size_t restStart = blank + 4 - before;
        m_upgradeRequest.clear();
        server->Dispatch(this, reinterpret_cast<const uint8_t*>(request.data()), int32_t(request.size()),
                         NET_MESSAGE_NONE);
        // Dispatch may have refused the upgrade and closed the socket. Otherwise the client may
        // have sent frames right behind its request, and they would be lost if not read now.
        if (m_state == SOCKET_CLOSED || restStart >= total)
            return;
        ReadWebSocketFrames(buffer.data() + restStart, total - restStart, server, budget);
        return;
    }
    ReadWebSocketFrames(buffer.data(), total, server, budget);
}

void zzSocket::CutBacklog(zzServer* server, int32_t* budget)
{
    // Messages already taken out of frames are older than the frames still waiting, so they go
    // first to keep the order. The call without new bytes works on the held frames alone.
    CutMessages(server, budget);
    // A server's WebSocket client may also hold whole frames behind the messages.
    if (!m_backlog && m_state != SOCKET_CLOSED && m_server && m_kind == eSocketType_ws)
        ReadWebSocketFrames(nullptr, 0, server, budget);
}

// The result says whether anything was taken, not whether the connection lives; a dropped message
// counts as taken.
bool zzSocket::ReceiveClientMessages(int32_t* budget)
{
    if (!m_wsClient)
        return false;
    bool took = false;
    const uint8_t* bytes;
    size_t length;
    bool text;
    // The client is tested on every round, so if it goes away during a delivery the loop ends.
    while (*budget > 0 && m_wsClient && m_wsClient->Receive(&bytes, &length, &text)) {
        took = true;
        --*budget;
        const uint8_t* cursor = bytes;
        const uint8_t* data = nullptr;
        int32_t count = 0;
        // Each WebSocket message must hold its packet whole: nothing is kept for the next one, so
        // a cut-off packet is dropped.
        if (length <= size_t(INT32_MAX) && UnpackTQS(&cursor, bytes + length, &data, &count))
            Deliver(count, data, text ? NET_MESSAGE_TEXT : NET_MESSAGE_BINARY);
        else
            g_DebugConsole.Output("Got a WebSocket message, but UnpackTQS() didn't like it, dropping!\n");
    }
    return took;
}

void zzSocket::ReceiveDatagrams()
{
    // Read until nothing waits, a frame's share at most (the rest waits in the system's buffer): an empty datagram
    // is read too, so it cannot stall the loop.
    for (int32_t reads = 0; reads < kSocketMessagesPerFrame; ++reads) {
        const int32_t available = BytesAvailable();
        if (size_t(available) > m_receive.size())
            m_receive.resize(size_t(available) + 32768);
        std::string sender;
        int32_t senderPort = 0;
        const int64_t got = ReceiveFrom(m_receive.data(), m_receive.size(), &sender, &senderPort);
        if (got < 0)
            return;
        // The sender becomes the socket's host and port because Deliver reports those with the
        // event; they change with each datagram.
        m_host = sender;
        m_port = senderPort;
        const uint8_t* cursor = m_receive.data();
        const uint8_t* end = cursor + got;
        if (m_reliable) {
            const int32_t offset = Rely_Receive(m_id, cursor, int32_t(got), sender.c_str(), senderPort);
            // A negative offset means there is nothing to hand on from this datagram; otherwise
            // the offset skips what precedes the payload.
            if (offset < 0)
                continue;
            cursor += offset;
        }
        const uint8_t* data = nullptr;
        int32_t count = 0;
        if (UnpackTQS(&cursor, end, &data, &count))
            Deliver(count, data, NET_MESSAGE_NONE);
        else
            g_DebugConsole.Output("Got a UDP packet, but UnpackTQS() didn't like it, dropping!\n");
    }
}

void zzSocket::Deliver(int32_t length, const uint8_t* data, int32_t messageType)
{
    // Null data stands for the start of m_receive.
    const uint8_t* bytes = data ? data : m_receive.data();
    DebugDump("RCV : ", bytes, length);
    // No copy is made while batching, so the bytes must stay in place until FlushPending has
    // posted them.
    if (m_batching) {
        m_pending.push_back(NetMessage{bytes, length, messageType});
        return;
    }
    const int32_t buffer = Buffer_CreateCopy(bytes, length);
    if (buffer < 0)
        return;
    Network_PostDataEvent(m_id, buffer, length, m_host.c_str(), m_port, m_server ? m_server->m_id : -1, messageType);
}

void zzSocket::FlushPending()
{
    if (m_pending.empty())
        return;
    Network_PostDataEvents(m_pending.data(), int32_t(m_pending.size()), m_id, m_host.c_str(), m_port,
                           m_server ? m_server->m_id : -1);
    m_pending.clear();
}

// --- connects and the client's login

int zzSocket::ReadExact(uint8_t* buffer, int32_t n)
{
    if (IsWebSocket() && m_wsClient) {
        const uint8_t* bytes;
        size_t length;
        bool text;
        if (!m_wsClient->Receive(&bytes, &length, &text))
            return 1;
        if (length != size_t(n))
            return 0;
        std::memcpy(buffer, bytes, length);
        return 2;
    }
    if (BytesAvailable() < n)
        return 1;
    return Receive(buffer, size_t(n)) == n ? 2 : 0;
}

// Each call does at most one step and does not wait, so it serves both the frame-by-frame and the
// waiting connect. The steps run 0, 1, 3: start, greeting received and login sent, answer checked.
int zzSocket::ProcessTQSHandshake()
{
    const int64_t now = Timing_GetTimeMicros();
    switch (m_handshakeStep) {
    case 0:
        m_handshakeStart = now;
        if (!m_handshakeWanted) {
            g_DebugConsole.Output("ProcessTQSHandshake shouldn't happen %d\n", m_handshakeStep);
            return 2;
        }
        g_DebugConsole.Output("Starting TQS handshake for socket(%d) at t=%lld\n", m_id, (long long)now);
        m_handshakeStep = 1;
        return 1;
    case 1: {
        uint8_t greeting[sizeof kNetGreeting];
        const int read = ReadExact(greeting, int32_t(sizeof greeting));
        if (read == 1) {
            if (!TimedOut(m_handshakeStart))
                return 1;
            g_DebugConsole.Output("Socket(%d): Handshake step 1 timed out (start=%lld, now=%lld).\n", m_id,
                                  (long long)m_handshakeStart, (long long)now);
            return 0;
        }
        if (read == 0 || std::memcmp(greeting, kNetGreeting, sizeof greeting) != 0) {
            g_DebugConsole.Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", m_id);
            return 0;
        }
        uint8_t login[kNetLoginSize];
        PutWord(login, kNetLoginWord1);
        PutWord(login + 4, kNetLoginWord2);
        PutWord(login + 8, kNetLoginSize);
        PutWord(login + 12, kNetLoginWord4);
        const bool websocket = IsWebSocket();
        // The login goes without the packet header, since the server cuts a fixed size at this
        // point and would take a header for part of the login.
        const int64_t sent = websocket ? SendWebSocket(login, kNetLoginSize, false, false) : Send(login, sizeof login);
        if (sent != int64_t(sizeof login)) {
            g_DebugConsole.Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", m_id);
            return 0;
        }
        g_DebugConsole.Output("Socket(%d): Handshake step 1 completed.\n", m_id);
        // The clock starts anew, so the answer gets a full time-out of its own however long the
        // greeting took.
        m_handshakeStart = now;
        m_handshakeStep = 3;
        return 1;
    }
    case 3: {
        uint8_t answer[kNetAnswerSize];
        const int read = ReadExact(answer, int32_t(sizeof answer));
        if (read == 1) {
            if (!TimedOut(m_handshakeStart))
                return 1;
            g_DebugConsole.Output("Socket(%d): Handshake step 2 timed out (start=%lld, now=%lld).\n", m_id,
                                  (long long)m_handshakeStart, (long long)now);
            return 0;
        }
        if (read == 0) {
            g_DebugConsole.Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", m_id);
            return 0;
        }
        if (Network_ReadWord(answer) != kNetAnswerWord1 || Network_ReadWord(answer + 4) != kNetAnswerWord2 || Network_ReadWord(answer + 8) != kNetAnswerSize) {
            g_DebugConsole.Output("ProcessTQSHandshakeData2 failed SIG1 %d SIG2 %d Size %d\n", int32_t(Network_ReadWord(answer)),
                                  int32_t(Network_ReadWord(answer + 4)), int32_t(Network_ReadWord(answer + 8)));
            g_DebugConsole.Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", m_id);
            return 0;
        }
        g_DebugConsole.Output("ProcessTQSHandshakeData2 returning true %d\n", m_id);
        g_DebugConsole.Output("Socket(%d): Handshake completed.\n", m_id);
        return 2;
    }
    default:
        return 1;
    }
}

// Moves an asynchronous connect on by one stage per call: transport first, then the login if one
// is wanted. The success event waits for the login's end, so scripts do not hear of a connection
// that the server may still refuse.
void zzSocket::ProcessConnect()
{
    const int64_t now = Timing_GetTimeMicros();
    auto report = [this](bool succeeded) { Network_PostConnectResultEvent(m_id, succeeded, m_host.c_str(), m_port); };
    auto startHandshakeOrSucceed = [&] {
        if (m_handshakeWanted) {
            m_handshakeStep = 0;
            m_handshaking = true;
        } else {
            report(true);
        }
    };
    if (m_connectPending) {
        const int state = PollConnect();
        if (state == 0 && !TimedOut(m_connectStart))
            return;
        m_connectPending = false;
        if (state == 1) {
            startHandshakeOrSucceed();
            return;
        }
        if (state == 0)
            g_DebugConsole.Output("Socket(%d): Socket connection timed out (start=%lld, now=%lld)\n", m_id,
                                  (long long)m_connectStart, (long long)now);
        CloseHandle();
        report(false);
        return;
    }
    if (m_wsConnecting) {
        const int32_t state = m_wsClient ? m_wsClient->GetState() : WS_STATE_FAILED;
        if (state == WS_STATE_PENDING) {
            if (!TimedOut(m_connectStart))
                return;
            g_DebugConsole.Output("Socket(%d): WebSocket connection timed out (start=%lld, now=%lld)\n", m_id,
                                  (long long)m_connectStart, (long long)now);
        }
        // A time-out arrives here with the state still pending, which is not connected, and so
        // ends as a failure below.
        m_wsConnecting = false;
        if (state == WS_STATE_CONNECTED) {
            startHandshakeOrSucceed();
            return;
        }
        DestroyWebSocketClient();
        report(false);
        return;
    }
    if (!m_handshaking)
        return;
    const int step = ProcessTQSHandshake();
    if (step == 1)
        return;
    m_handshaking = false;
    if (step == 0) {
        DestroyWebSocketClient();
        CloseHandle();
    }
    report(step == 2);
}

int zzSocket::ConnectWrap(const char* address, int32_t port, bool handshake)
{
    const bool websocket = IsWebSocket();
    if (websocket) {
        auto url = std::make_unique<WebSocketURL>();
        std::string error;
        if (!WebSocketURL::Parse(address, m_kind == eSocketType_wss, url.get(), &error)) {
            g_DebugConsole.Output("Unable to parse WebSocket URL '%s'\n", address);
            return -1;
        }
        if (m_kind == eSocketType_wss && !url->secure) {
            g_DebugConsole.Output(
                "Socket type is eSocketType_wss, but URL (%s) is insecure - upgrading to wss://\n", address);
            // A URL port of 80 becomes 443, while 8080 stays. The port argument is applied
            // afterwards, so a nonzero one wins over both.
            url->secure = 1;
            if (url->port == 80)
                url->port = 443;
        }
        if (port != 0)
            url->port = uint16_t(port);
        m_url = std::move(url);
        m_host = m_url->host;
        m_port = m_url->port;
    }
    m_handshakeWanted = handshake;
    m_connectStart = Timing_GetTimeMicros();
    if (websocket) {
        m_wsClient = std::make_unique<WebSocketClient>(m_id, *m_url, m_wsProtocol.empty() ? nullptr : m_wsProtocol.c_str(),
                                                       Network_GetConnectTimeout(), uint64_t(m_maxMessage) + 16);
        // Lets ProcessConnect follow the connection when connects are asynchronous; the waiting
        // path clears it again so that the same connect is not handled twice.
        m_wsConnecting = true;
    } else {
        const int result = Connect(address, port);
        if (result != 0) {
            g_DebugConsole.Output("Socket ConnectWrap failed error:%d\n", result);
            // Callers get a negative code for any failure, so a positive error becomes -1.
            return result > 0 ? -1 : result;
        }
    }
    if (Network_AsyncConnect()) {
        g_DebugConsole.Output("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n",
                              int(handshake), m_handshakeStep);
        return 0;
    }
    if (websocket) {
        g_DebugConsole.Output("Socket(%d): Waiting for synchronous connection to %s to complete...\n", m_id, address);
        int32_t state = WS_STATE_PENDING;
        while (state == WS_STATE_PENDING && !TimedOut(m_connectStart)) {
            state = m_wsClient->WaitConnected(50);
            // Servers are polled during the wait, so a server in this same program can accept and
            // answer; otherwise connecting to it would stall until the time-out.
            Network_PollServers();
        }
        m_wsConnecting = false;
        if (state != WS_STATE_CONNECTED) {
            DestroyWebSocketClient();
            return -1;
        }
    }
    // m_handshaking stays unset on this path, so ProcessConnect neither runs the login a second
    // time nor posts a result; the return value is the result.
    if (handshake) {
        m_handshakeStep = 0;
        for (;;) {
            const int step = ProcessTQSHandshake();
            if (step == 2)
                break;
            if (step == 0) {
                DestroyWebSocketClient();
                CloseHandle();
                return -1;
            }
            Network_PollServers();
            // Without an OS handle of its own the socket has nothing to poll, so it sleeps briefly
            // instead.
            if (m_handle != kNetInvalid) {
                // Waits a moment for the server's next bytes rather than spinning.
                NetPollEntry entry{m_handle, true, false, false, false, false};
                Net_Poll(&entry, 1, 1);
            } else {
                Timing_Sleep(1000, false);
            }
        }
    }
    g_DebugConsole.Output("Socket(%d): Synchronous connection completed\n", m_id);
    return 0;
}
