// Fuzzes what the network layer reads from a peer, without a socket: the first byte picks the reader, the second
// the size of the pieces the rest arrives in (as the system may split a stream anywhere). Readers: framed stream
// bytes on a script socket, one datagram, a server's client from its login on, a WebSocket server's client from
// its upgrade request on (then its frames), the frames a WebSocket client cuts from what a server sends, and
// reliable UDP packets (one a piece). Whatever arrives, what a reader keeps stays bounded by its limits. The seeds
// (net_seeds/) hold one well-formed exchange for each reader.
#include "core/CRC32.h"
#include "data/Async_Requests.h"
#include "net/Network_Rely.h"
#include "net/zzServer.h"
#include "net/zzSocket.h"
#include "platform/net/WebSocketFrame.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kMaxMessage = 1 << 16;

enum Reader : uint8_t {
    READ_STREAM,
    READ_DATAGRAM,
    READ_LOGIN,
    READ_UPGRADE,
    READ_CLIENT_FRAMES,
    READ_RELIABLE,
    READER_COUNT,
};

// The bytes in pieces of the given size (0: whole), each as one read.
template <typename Feed>
void InPieces(const uint8_t* bytes, size_t size, size_t piece, Feed feed)
{
    if (piece == 0)
        piece = size ? size : 1;
    for (size_t at = 0; at < size; at += piece)
        feed(bytes + at, std::min(piece, size - at));
}

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

void ReadStream(zzSocket& socket, zzServer* server, const uint8_t* bytes, size_t size, size_t piece)
{
    InPieces(bytes, size, piece, [&](const uint8_t* at, size_t length) {
        int32_t budget = kSocketMessagesPerFrame;
        socket.ProcessStreamBytes(at, length, server, NET_MESSAGE_NONE, &budget);
        Check(socket.m_carry.size() < kNetPacketHeaderSize + size_t(kMaxMessage));
    });
}

void ReadUpgrade(const uint8_t* bytes, size_t size, size_t piece)
{
    zzServer server(false);
    server.m_kind = eSocketType_ws;
    zzSocket client(kNetInvalid, eSocketType_ws, kMaxMessage, 4096, &server, false);
    client.m_state = SOCKET_AWAITING_UPGRADE;
    // The request runs to its blank line; what follows it is frames.
    const uint8_t* blank = size ? static_cast<const uint8_t*>(memmem(bytes, size, "\r\n\r\n", 4)) : nullptr;
    const size_t request = blank ? size_t(blank - bytes) + 4 : size;
    server.Dispatch(&client, bytes, int32_t(request), NET_MESSAGE_NONE);
    InPieces(bytes + request, size - request, piece, [&](const uint8_t* at, size_t length) {
        int32_t budget = kSocketMessagesPerFrame;
        client.ReadWebSocketFrames(at, length, &server, &budget);
        Check(client.m_wsAssembly.size() <= size_t(kMaxMessage));
    });
}

void ReadClientFrames(const uint8_t* bytes, size_t size, size_t piece)
{
    WebSocketFrameCutter cutter(kMaxMessage);
    std::vector<uint8_t> payload;
    bool text = false;
    InPieces(bytes, size, piece, [&](const uint8_t* at, size_t length) {
        cutter.Append(at, length);
        for (;;) {
            const WebSocketFrameCutter::Cut cut = cutter.Next(&payload, &text);
            if (cut == WebSocketFrameCutter::CUT_MORE)
                return;
            if (cut == WebSocketFrameCutter::CUT_CLOSE || cut == WebSocketFrameCutter::CUT_TOO_LARGE ||
                cut == WebSocketFrameCutter::CUT_FAULT) {
                cutter = WebSocketFrameCutter(kMaxMessage);
                return;
            }
            Check(payload.size() <= size_t(kMaxMessage));
        }
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t reader = data[0] % READER_COUNT;
    const size_t piece = data[1] % 32;
    // A copy of exactly the input's size, so that the sanitizer sees any read past it.
    const std::vector<uint8_t> input(data + 2, data + size);
    const uint8_t* bytes = input.data();
    const size_t length = input.size();
    switch (reader) {
    case READ_STREAM: {
        zzSocket socket(eSocketType_tcp, kMaxMessage);
        ReadStream(socket, nullptr, bytes, length, piece);
        break;
    }
    case READ_DATAGRAM: {
        zzSocket socket(eSocketType_udp, kMaxMessage);
        const uint8_t* cursor = bytes;
        const uint8_t* message = nullptr;
        int32_t count = 0;
        if (socket.UnpackTQS(&cursor, bytes + length, &message, &count))
            Check(message >= bytes && count >= 0 && message + count <= bytes + length);
        break;
    }
    case READ_LOGIN: {
        zzServer server(false);
        zzSocket client(kNetInvalid, eSocketType_tcp, kMaxMessage, 4096, &server, false);
        client.m_state = SOCKET_AWAITING_LOGIN;
        ReadStream(client, &server, bytes, length, piece);
        break;
    }
    case READ_UPGRADE:
        ReadUpgrade(bytes, length, piece);
        break;
    case READ_CLIENT_FRAMES:
        ReadClientFrames(bytes, length, piece);
        break;
    case READ_RELIABLE:
        // Each piece is a packet; with bit 5 of the second byte set, each gets its right CRC, so that what follows
        // the check is reached too.
        InPieces(bytes, length, piece, [&](const uint8_t* at, size_t count) {
            std::vector<uint8_t> packet(at, at + count);
            if ((data[1] & 0x20) && count >= 4) {
                const uint32_t crc = CRC32_Update(packet.data() + 4, count - 4);
                std::memcpy(packet.data(), &crc, 4);
            }
            const int32_t offset = Rely_Receive(1, packet.data(), int32_t(count), "127.0.0.1", 9);
            Check(offset < 0 || size_t(offset) <= count);
        });
        Rely_Reset();
        break;
    default:
        break;
    }
    // The events the readers posted are delivered (to no one) and freed, their maps and buffers with them.
    Async_ProcessRequests();
    return 0;
}
