// RFC 6455 framing shared by both ends of a WebSocket: the frame header, masking, the frame writer and the accept
// key of the opening handshake. Byte 0 holds FIN (bit 7) and the opcode; byte 1 the mask bit and a 7-bit length,
// where 126 announces a 16-bit and 127 a 64-bit big-endian length; a 4-byte masking key follows when masked.
// Any thread; nothing here keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum WebSocketOpcode : uint8_t {
    WS_OP_CONTINUATION = 0,
    WS_OP_TEXT = 1,
    WS_OP_BINARY = 2,
    WS_OP_CLOSE = 8,
    WS_OP_PING = 9,
    WS_OP_PONG = 10,
};

struct WebSocketFrameHeader {
    uint8_t first;  // byte 0 as received
    bool fin;
    uint8_t opcode;
    bool masked;
    uint8_t mask[4];
    uint64_t length;   // payload bytes
    size_t headerSize; // bytes before the payload, masking key included
};

// False while the whole header, masking key included, has not arrived.
bool WebSocket_ParseHeader(const uint8_t* bytes, size_t available, WebSocketFrameHeader* out);
// Why a frame fails the connection, as RFC 6455 asks (sections 5.1 to 5.5), or null: a reserved bit set (no extension
// is ever agreed), a reserved opcode, a control frame fragmented or of more than 125 bytes, a continuation that
// continues no message or a new message inside a fragmented one, a 64-bit length with its top bit set, or a mask
// where its sender must not put one or none where it must (a client masks every frame, a server none). inMessage: a
// fragmented message has begun and not ended.
const char* WebSocket_FrameFault(const WebSocketFrameHeader& header, bool fromClient, bool inMessage);
// The close frame an endpoint sends as it fails the connection: status 1002 (protocol error), masked with the key
// when one is given (a client's).
std::vector<uint8_t> WebSocket_ProtocolErrorClose(const uint8_t* mask);
// XORs the payload with the key (byte index modulo 4); unmasking is the same operation.
void WebSocket_Mask(uint8_t* payload, uint64_t length, const uint8_t mask[4]);
// Header bytes for a payload: 2 up to 125, 4 below 65536, 10 above; 4 more when masked.
size_t WebSocket_HeaderSize(uint64_t length, bool masked);
// One frame with FIN set: the opcode, then the payload (masked with the key when one is given). With a capacity
// smaller than the frame, the capacity becomes the size needed and nothing is written (false); else the
// capacity becomes the bytes written.
bool WebSocket_WriteFrame(uint8_t* buffer, size_t* capacity, const uint8_t* data, size_t length, uint8_t opcode,
                          const uint8_t* mask);
// The Sec-WebSocket-Accept answer to a Sec-WebSocket-Key: base64 of the SHA-1 of the key and the protocol's GUID.
std::string WebSocket_AcceptKey(const std::string& key);

// The frames a server sends, cut into what the client acts on: whole messages (fragments joined) and pings. Bytes are
// appended as they arrive and cut one frame at a time; a message past the size limit, whether one frame or the sum
// of its fragments, is refused before its bytes are kept, and so is a frame that fails the connection
// (WebSocket_FrameFault). Not thread-safe.
class WebSocketFrameCutter {
public:
    enum Cut { CUT_MORE, CUT_MESSAGE, CUT_PING, CUT_CLOSE, CUT_TOO_LARGE, CUT_FAULT };

    explicit WebSocketFrameCutter(uint64_t maxMessage) : m_maxMessage(maxMessage) {}
    void Append(const uint8_t* bytes, size_t length);
    // CUT_MESSAGE: a whole message in payload (text for a text message); CUT_PING: the ping's payload; CUT_MORE:
    // no whole frame waits. CUT_CLOSE (the server's close), CUT_TOO_LARGE and CUT_FAULT (Fault() says why) end the
    // connection. Pongs are passed over.
    Cut Next(std::vector<uint8_t>* payload, bool* text);
    size_t Waiting() const { return m_inbound.size() - m_at; }
    // Why the last CUT_FAULT.
    const char* Fault() const { return m_fault; }

private:
    uint64_t m_maxMessage;
    std::vector<uint8_t> m_inbound; // received bytes; those before m_at are cut
    size_t m_at = 0;
    std::vector<uint8_t> m_assembly; // the fragments of a message so far
    bool m_assemblyText = false;
    bool m_inMessage = false; // a fragmented message has begun and not ended
    const char* m_fault = nullptr;
};
