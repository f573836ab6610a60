// The remote debugger's wire protocol above the socket layer: the packets the debugger sends, the requests it
// batches and the replies, all little-endian.
//
// A packet: u32 0xBE11C0DE, u32 44, s32 total length (header included), u32 command, payload. A reply: u32
// 0xBE11C0DE, u32 total length (patched once the payload is complete), u32 command, payload; it is built whole in
// memory and handed to the connection in one write. A text field is a u32 count (length + 1) and the bytes with
// their NUL.
//
// Outside input: a packet shorter than its 16-byte header or longer than 4 MiB is refused (the socket layer closes
// the connection before it gets here); every count is bounded by the bytes left in the packet, and a read past the
// end gives 0 and marks the reader failed, so a short payload never reads outside the packet. Tokens are handles of
// Debug_Tokens.h, never addresses.
//
// Main thread (or the debugger thread while a modal dialog blocks the main thread).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class DbgSocket;

constexpr uint32_t kDebugMagic = 0xBE11C0DEu;
constexpr uint32_t kDebugHeaderWord = 44;
constexpr int32_t kDebugPacketHeaderBytes = 16;
constexpr int32_t kDebugPacketLargest = 4 * 1024 * 1024;

// A reply under construction: typed little-endian writes into a growing block.
class DebugWriter {
public:
    void U8(uint8_t v) { Raw(&v, 1); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void S32(int32_t v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void F32(float v) { Raw(&v, 4); }
    void F64(double v) { Raw(&v, 8); }
    // The text field; null as "<null>".
    void Text(const char* text);
    void Raw(const void* data, size_t n)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + n);
    }
    size_t Size() const { return m_bytes.size(); }
    // Overwrites a u32 written earlier (a count or length known only later).
    void PatchU32(size_t at, uint32_t v) { std::memcpy(m_bytes.data() + at, &v, 4); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// A packet's payload read in order; a read past the end gives 0 and sets Failed.
class DebugReader {
public:
    DebugReader(const uint8_t* data, size_t length) : m_data(data), m_length(length) {}
    uint32_t U32() { return Get<uint32_t>(); }
    int32_t S32() { return Get<int32_t>(); }
    uint64_t U64() { return Get<uint64_t>(); }
    double F64() { return Get<double>(); }
    // A text field (its NUL dropped); empty when it does not fit.
    std::string Text();
    // n bytes, or null (and failed) when fewer are left.
    const uint8_t* Bytes(size_t n);
    size_t Left() const { return m_length - m_at; }
    // Whether n items of at least itemBytes each can still follow (never after a failed read): counts from the
    // wire are checked with it.
    bool Fits(uint64_t n, size_t itemBytes) const
    {
        return !m_failed && n <= Left() / (itemBytes ? itemBytes : 1);
    }
    bool Failed() const { return m_failed; }
    void Fail() { m_failed = true; }

private:
    template <typename T>
    T Get()
    {
        T value{};
        if (const uint8_t* p = Bytes(sizeof value))
            std::memcpy(&value, p, sizeof value);
        return value;
    }
    const uint8_t* m_data;
    size_t m_length;
    size_t m_at = 0;
    bool m_failed = false;
};

// Handles one whole packet; replies go out through the socket. Bad packets are logged and answered with nothing.
void ProcessDebugPacket(DbgSocket* socket, const uint8_t* packet, int32_t length);
