// The server side of WebSocket (RFC 6455) on a WebSocket server's clients: the HTTP upgrade, the frames the clients
// send, and the frames the server writes. Inside the frames flows the runner's usual traffic (greeting, login,
// framed or raw messages). The upgrade request is gathered up to its blank line, however TCP splits it, and the
// bytes after it are read as frames; an oversized data frame is skipped with a 64-bit count of what is still to come
// (and the rest of its message with it), and a frame that breaks the protocol (unmasked, a reserved bit or opcode, a
// fragmented or long control frame, fragments out of order: WebSocket_FrameFault) fails the connection as the RFC
// asks: a close frame with status 1002, then the end of the connection, which the game hears of as a disconnect.
#include "core/Console.h"
#include "net/Network_Login.h"
#include "net/Network_Sockets.h"
#include "net/zzServer.h"
#include "net/zzSocket.h"
#include "platform/net/WebSocketClient.h"
#include "platform/net/WebSocketFrame.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

void HandshakeFailed(zzSocket* client, const char* reason)
{
    g_DebugConsole.Output("Socket(%d): WS handshake failed (%s).\n", client->m_id, reason);
    client->m_state = SOCKET_CLOSED; // dropped by the poll, without an event
}

// The value of a header line: two characters after the first ':' (the blank the request is expected to have).
struct RequestHeaders {
    bool haveUpgrade = false, upgradeOk = false;
    bool haveConnection = false, connectionOk = false;
    std::string key;
    bool haveKey = false;
};

RequestHeaders ParseRequest(const std::string& request)
{
    RequestHeaders headers;
    size_t at = 0;
    while (at < request.size()) {
        size_t end = request.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = request.size();
        const std::string line = request.substr(at, end - at);
        at = end + (request.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = line.substr(0, colon);
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        if (name == "Upgrade") {
            headers.haveUpgrade = true;
            headers.upgradeOk = value.rfind("websocket", 0) == 0;
        } else if (name == "Connection") {
            headers.haveConnection = true;
            headers.connectionOk = value.find("Upgrade") != std::string::npos;
        } else if (name == "Sec-WebSocket-Key") {
            headers.haveKey = true;
            headers.key = value;
        }
    }
    return headers;
}

} // namespace

void zzServer::HandleWebSocketUpgrade(zzSocket* client, const uint8_t* bytes, int32_t length)
{
    if (length < 4 || std::memcmp(bytes, "GET", 3) != 0) {
        g_DebugConsole.Output("Socket(%d): WS handshake failed (%s).\n", client->m_id,
                              "first packet isn't a HTTP request");
        std::string dump = "Request data:";
        char piece[8];
        for (int32_t i = 0; i < length && i < 4096; ++i) {
            const uint8_t c = bytes[i];
            std::snprintf(piece, sizeof piece, c > 31 && c < 128 ? " %c" : " %02x", c);
            dump += piece;
        }
        g_DebugConsole.Output("%s\n", dump.c_str());
        client->m_state = SOCKET_CLOSED;
        return;
    }
    const RequestHeaders headers = ParseRequest(std::string(reinterpret_cast<const char*>(bytes), size_t(length)));
    if (headers.haveUpgrade && !headers.upgradeOk)
        return HandshakeFailed(client, "'Upgrade' is not 'websocket'");
    if (headers.haveConnection && !headers.connectionOk)
        return HandshakeFailed(client, "'Connection' does not contain 'Upgrade'");
    if (!headers.haveKey)
        return HandshakeFailed(client, "'Sec-WebSocket-Key' was not sent");
    if (!headers.haveConnection)
        return HandshakeFailed(client, "'Connection' was not sent");
    if (!headers.haveUpgrade)
        return HandshakeFailed(client, "'Upgrade' was not sent");
    const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Accept: " +
                               WebSocket_AcceptKey(headers.key) + "\r\n\r\n";
    client->Send(answer.data(), answer.size());
    g_DebugConsole.Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", client->m_id);
    if (m_raw) {
        client->m_state = SOCKET_CONNECTED;
        Network_PostConnectEvent(m_id, client->m_id, client->m_port, client->m_otherPort, client->m_host.c_str(), true);
        return;
    }
    client->m_state = SOCKET_AWAITING_LOGIN;
    client->SendWebSocket(reinterpret_cast<const uint8_t*>(kNetGreeting), int32_t(sizeof kNetGreeting), false, false);
}

void zzSocket::ReadWebSocketFrames(const uint8_t* bytes, size_t length, zzServer* server, int32_t* budget)
{
    m_wsCarry.insert(m_wsCarry.end(), bytes, bytes + length);
    size_t at = 0;
    if (m_wsDiscard) {
        const uint64_t skip = std::min<uint64_t>(m_wsDiscard, m_wsCarry.size());
        at += size_t(skip);
        m_wsDiscard -= skip;
    }
    auto message = [&](const uint8_t* payload, uint64_t count, bool text) {
        ProcessStreamBytes(payload, size_t(count), server, text ? NET_MESSAGE_TEXT : NET_MESSAGE_BINARY, budget);
    };
    // Frames stay in the carry once the frame's share of messages is spent, or while messages of an earlier
    // frame's payload still wait.
    while (m_state != SOCKET_CLOSED && !m_backlog) {
        if (*budget <= 0) {
            m_backlog = true;
            break;
        }
        const size_t left = m_wsCarry.size() - at;
        WebSocketFrameHeader frame;
        if (!WebSocket_ParseHeader(m_wsCarry.data() + at, left, &frame))
            break;
        if (const char* fault = WebSocket_FrameFault(frame, true, m_wsCollecting)) {
            FailWebSocket(frame, fault, m_wsCarry.size() - at);
            break;
        }
        const bool data = frame.opcode <= WS_OP_BINARY;
        // Lengths go up to 2^64 - 1: compared with what has arrived, never added to the header's size.
        const uint64_t arrived = left - frame.headerSize;
        const bool tooLong = frame.length > uint64_t(m_maxMessage) ||
                             (data && frame.opcode == WS_OP_CONTINUATION &&
                              m_wsAssembly.size() + frame.length > uint64_t(m_maxMessage));
        if (tooLong) {
            g_DebugConsole.Output("WARNING: Discarding %d byte message on socket %d - use network_set_config() to "
                                  "increase message size limit\n",
                                  int32_t(frame.length > uint64_t(INT32_MAX) ? INT32_MAX : frame.length), m_id);
            m_wsAssembly.clear();
            // Framing goes on through a discarded message: its later fragments are skipped with it.
            if (data)
                m_wsCollecting = m_wsDropping = !frame.fin;
            if (arrived >= frame.length) {
                at += frame.headerSize + size_t(frame.length);
                continue;
            }
            m_wsDiscard = frame.length - arrived;
            at = m_wsCarry.size();
            break;
        }
        if (arrived < frame.length)
            break;
        uint8_t* payload = m_wsCarry.data() + at + frame.headerSize;
        const uint64_t count = frame.length;
        WebSocket_Mask(payload, count, frame.mask);
        const size_t whole = frame.headerSize + size_t(count);
        at += whole;
        if (data) {
            if (frame.opcode == WS_OP_TEXT)
                m_wsAssemblyText = true;
            else if (frame.opcode == WS_OP_BINARY)
                m_wsAssemblyText = false;
            m_wsCollecting = !frame.fin;
            if (frame.opcode != WS_OP_CONTINUATION)
                m_wsDropping = false;
            if (m_wsDropping) {
                m_wsDropping = !frame.fin;
                continue;
            }
            if (frame.fin && frame.opcode != WS_OP_CONTINUATION) {
                message(payload, count, m_wsAssemblyText);
                continue;
            }
            if (frame.opcode != WS_OP_CONTINUATION)
                m_wsAssembly.clear();
            m_wsAssembly.insert(m_wsAssembly.end(), payload, payload + count);
            if (frame.fin) {
                std::vector<uint8_t> assembled;
                assembled.swap(m_wsAssembly);
                message(assembled.data(), assembled.size(), m_wsAssemblyText);
            }
            continue;
        }
        if (frame.opcode == WS_OP_PING) {
            --*budget; // each answer is a send
            uint8_t pong[2 + 125];
            size_t size = sizeof pong;
            WebSocket_WriteFrame(pong, &size, payload, size_t(count), WS_OP_PONG, nullptr);
            Send(pong, size);
            continue;
        }
        if (frame.opcode == WS_OP_PONG)
            continue;
        // The close (the fault check leaves no other opcode).
        if (count >= 2)
            g_DebugConsole.Output("Socket(%d): Connection closed, error code %d.\n", m_id,
                                  int32_t(payload[0]) << 8 | payload[1]);
        else
            g_DebugConsole.Output("Socket(%d): Connection closed, no error.\n", m_id);
        at = m_wsCarry.size();
        break;
    }
    if (m_state == SOCKET_CLOSED)
        m_wsCarry.clear();
    else
        m_wsCarry.erase(m_wsCarry.begin(), m_wsCarry.begin() + long(std::min(at, m_wsCarry.size())));
}

void zzSocket::FailWebSocket(const WebSocketFrameHeader& frame, const char* fault, size_t left)
{
    if ((frame.opcode > WS_OP_BINARY && frame.opcode < WS_OP_CLOSE) || frame.opcode > WS_OP_PONG)
        g_DebugConsole.Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", m_id,
                              frame.opcode, frame.first, int32_t(std::min<size_t>(left, INT32_MAX)));
    g_DebugConsole.Output("Socket(%d): WebSocket %s, connection closed.\n", m_id, fault);
    const std::vector<uint8_t> close = WebSocket_ProtocolErrorClose(nullptr);
    Send(close.data(), close.size());
    m_state = SOCKET_CLOSED;
}

int64_t zzSocket::SendWebSocket(const uint8_t* data, int32_t length, bool framed, bool text)
{
    if (!m_server && !m_wsClient)
        return -1;
    std::vector<uint8_t> withHeader;
    const uint8_t* bytes = data;
    size_t count = size_t(length);
    if (framed) {
        withHeader.resize(kNetPacketHeaderSize + count);
        const uint32_t header[3] = {kNetPacketMagic, kNetPacketHeaderSize, uint32_t(length)};
        std::memcpy(withHeader.data(), header, sizeof header);
        if (count)
            std::memcpy(withHeader.data() + kNetPacketHeaderSize, data, count);
        bytes = withHeader.data();
        count = withHeader.size();
    }
    if (!m_server)
        return m_wsClient->Send(bytes, count, text) ? length : -1;
    size_t capacity = m_send.size();
    if (!WebSocket_WriteFrame(m_send.data(), &capacity, bytes, count, text ? WS_OP_TEXT : WS_OP_BINARY, nullptr)) {
        m_send.resize(capacity);
        WebSocket_WriteFrame(m_send.data(), &capacity, bytes, count, text ? WS_OP_TEXT : WS_OP_BINARY, nullptr);
    }
    return Send(m_send.data(), capacity) == int64_t(capacity) ? length : -1;
}
