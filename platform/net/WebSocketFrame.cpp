/*
 * Turns raw bytes into WebSocket frames and messages back into bytes. On the receiving side the
 * cutter parses the header at m_at, has it checked for faults, weighs its length against the limit
 * and the bytes at hand, and only then moves m_at past the frame. A frame that is still incomplete
 * therefore stays where it is, and its header is parsed again once the caller has appended more.
 * On the sending side WebSocket_HeaderSize fixes the layout that WebSocket_WriteFrame fills in.
 */
#include "platform/net/WebSocketFrame.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>

bool WebSocket_ParseHeader(const uint8_t* bytes, size_t available, WebSocketFrameHeader* out)
{
    if (available < 2)
        return false;
    WebSocketFrameHeader h{};
    h.first = bytes[0];
    h.fin = bytes[0] & 0x80;
    h.opcode = bytes[0] & 0x0F;
    h.masked = bytes[1] & 0x80;
    const uint8_t shortLength = bytes[1] & 0x7F;
    size_t at = 2;
    // A second byte of 0xFE, for example, means masked with a 16-bit length: 2 + 2 + 4 = 8 bytes
    // must be there before anything is read past the first two.
    const size_t extra = shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;
    if (available < at + extra + (h.masked ? 4 : 0))
        return false;
    h.length = shortLength;
    if (extra) {
        h.length = 0;
        for (size_t i = 0; i < extra; ++i)
            h.length = h.length << 8 | bytes[at + i];
        at += extra;
    }
    if (h.masked) {
        std::memcpy(h.mask, bytes + at, 4);
        at += 4;
    }
    h.headerSize = at;
    *out = h;
    return true;
}

const char* WebSocket_FrameFault(const WebSocketFrameHeader& header, bool fromClient, bool inMessage)
{
    const uint8_t op = header.opcode;
    const bool control = op >= WS_OP_CLOSE;
    if (header.first & 0x70)
        return "frame has a reserved bit set";
    // The control test above takes in 11 to 15 as well, so the first half refuses those and the
    // second half 3 to 7.
    if (op > WS_OP_PONG || (op > WS_OP_BINARY && !control))
        return "frame has a reserved opcode";
    if (control && !header.fin)
        return "control frame is fragmented";
    if (control && header.length > 125)
        return "control frame is longer than 125 bytes";
    if (op == WS_OP_CONTINUATION && !inMessage)
        return "continuation frame continues no message";
    if ((op == WS_OP_TEXT || op == WS_OP_BINARY) && inMessage)
        return "frame begins a message inside a fragmented one";
    if (header.length >> 63)
        return "frame length has its top bit set";
    if (fromClient && !header.masked)
        return "frame from the client is not masked";
    if (!fromClient && header.masked)
        return "frame from the server is masked";
    return nullptr;
}

std::vector<uint8_t> WebSocket_ProtocolErrorClose(const uint8_t* mask)
{
    // Network byte order: 1002 is 0x03EA, sent as 03 EA.
    const uint8_t status[2] = {1002 >> 8, 1002 & 0xFF};
    // Sized exactly, 4 bytes unmasked or 8 masked, so the write below cannot run out of room and
    // its result needs no check.
    std::vector<uint8_t> frame(WebSocket_HeaderSize(sizeof status, mask != nullptr) + sizeof status);
    size_t size = frame.size();
    WebSocket_WriteFrame(frame.data(), &size, status, sizeof status, WS_OP_CLOSE, mask);
    return frame;
}

void WebSocket_Mask(uint8_t* payload, uint64_t length, const uint8_t mask[4])
{
    for (uint64_t i = 0; i < length; ++i)
        payload[i] ^= mask[i & 3];
}

size_t WebSocket_HeaderSize(uint64_t length, bool masked)
{
    const size_t base = length <= 125 ? 2 : length < 65536 ? 4 : 10;
    return base + (masked ? 4 : 0);
}

bool WebSocket_WriteFrame(uint8_t* buffer, size_t* capacity, const uint8_t* data, size_t length, uint8_t opcode,
                          const uint8_t* mask)
{
    const size_t header = WebSocket_HeaderSize(length, mask != nullptr);
    if (*capacity < header + length) {
        *capacity = header + length;
        return false;
    }
    buffer[0] = uint8_t(0x80 | (opcode & 0x0F));
    const uint8_t maskBit = mask ? 0x80 : 0;
    size_t at = 2;
    if (length <= 125) {
        buffer[1] = uint8_t(maskBit | length);
    } else {
        const size_t bytes = length < 65536 ? 2 : 8;
        buffer[1] = uint8_t(maskBit | (bytes == 2 ? 126 : 127));
        // Most significant byte first: a length of 300 (0x012C) goes out as 01 2C.
        for (size_t i = 0; i < bytes; ++i)
            buffer[at + i] = uint8_t(uint64_t(length) >> (8 * (bytes - 1 - i)));
        at += bytes;
    }
    if (mask) {
        std::memcpy(buffer + at, mask, 4);
        at += 4;
    }
    if (length)
        std::memcpy(buffer + at, data, length);
    // Masks the copy in the buffer, so the caller's data stays as it was.
    if (mask)
        WebSocket_Mask(buffer + at, length, mask);
    *capacity = at + length;
    return true;
}

std::string WebSocket_AcceptKey(const std::string& key)
{
    const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    // Base64 makes 4 characters of every 3 bytes begun: 20 digest bytes give 28, plus one for the
    // terminating zero that EVP_EncodeBlock writes but does not count.
    unsigned char text[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int written = EVP_EncodeBlock(text, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<char*>(text), size_t(written));
}

void WebSocketFrameCutter::Append(const uint8_t* bytes, size_t length)
{
    // The cut bytes go once they are half of what is kept: each byte is moved a bounded number of times.
    if (m_at && m_at >= m_inbound.size() / 2) {
        m_inbound.erase(m_inbound.begin(), m_inbound.begin() + long(m_at));
        m_at = 0;
    }
    m_inbound.insert(m_inbound.end(), bytes, bytes + length);
}

WebSocketFrameCutter::Cut WebSocketFrameCutter::Next(std::vector<uint8_t>* payload, bool* text)
{
    WebSocketFrameHeader header;
    while (WebSocket_ParseHeader(m_inbound.data() + m_at, m_inbound.size() - m_at, &header)) {
        // A fault leaves m_at on the offending frame, so asking again gives the same answer.
        if ((m_fault = WebSocket_FrameFault(header, false, m_inMessage)))
            return CUT_FAULT;
        const bool data = header.opcode <= WS_OP_BINARY;
        // Lengths go up to 2^64 - 1: compared with the limit and with what has arrived, never added to anything.
        if (header.length > m_maxMessage || (data && header.length > m_maxMessage - m_assembly.size()))
            return CUT_TOO_LARGE;
        if (m_inbound.size() - m_at - header.headerSize < header.length)
            return CUT_MORE;
        const uint8_t* bytes = m_inbound.data() + m_at + header.headerSize;
        const size_t length = size_t(header.length);
        m_at += header.headerSize + length;
        // Control frames may arrive between fragments; they skip this block and leave the assembly
        // untouched.
        if (data) {
            if (header.opcode != WS_OP_CONTINUATION) {
                m_assembly.clear();
                m_assemblyText = header.opcode == WS_OP_TEXT;
            }
            m_inMessage = !header.fin;
            m_assembly.insert(m_assembly.end(), bytes, bytes + length);
            if (!header.fin)
                continue;
            // Swapping spares a copy but brings the caller's old bytes into the assembly. They
            // must be cleared, or the size check would count them against the next message.
            payload->swap(m_assembly);
            m_assembly.clear();
            *text = m_assemblyText;
            return CUT_MESSAGE;
        }
        if (header.opcode == WS_OP_PING) {
            payload->assign(bytes, bytes + length);
            return CUT_PING;
        }
        if (header.opcode == WS_OP_CLOSE)
            return CUT_CLOSE;
    }
    return CUT_MORE;
}
