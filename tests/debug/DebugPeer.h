// The tests' debugger: a client of the runner's debug server over 127.0.0.1 that logs in as the development
// environment's debugger does and speaks the packet protocol (commands out, replies back).
//
// Every wait has a generous bound and, on the test's own thread, runs the pump it is given (the runner's tick, so
// that one thread can play both sides); a peer on a thread of its own passes no pump and the runner's main thread
// serves it meanwhile.
#pragma once

#include "debug/Debug_Packets.h"
#include "net/Network_Login.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// A whole packet: the header with the total length, then the payload.
inline std::vector<uint8_t> DebugPacket(uint32_t command, const DebugWriter& payload = DebugWriter())
{
    DebugWriter packet;
    packet.U32(kDebugMagic);
    packet.U32(kDebugHeaderWord);
    packet.U32(uint32_t(16 + payload.Size()));
    packet.U32(command);
    packet.Raw(payload.Bytes().data(), payload.Size());
    return packet.Bytes();
}

// A port nothing listens on now.
inline int32_t FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t length = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    close(fd);
    return ntohs(at.sin_port);
}

class DebugPeer {
public:
    using Pump = std::function<void()>;
    static constexpr int kWaitMilliseconds = 10000;

    ~DebugPeer() { Close(); }

    // Connects to 127.0.0.1 (or ::1) at the port and logs in; false when any step fails.
    bool Connect(int32_t port, const Pump& pump, bool ipv6 = false)
    {
        m_fd = ipv6 ? socket(AF_INET6, SOCK_STREAM, 0) : socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            return false;
        int result;
        if (ipv6) {
            sockaddr_in6 to{};
            to.sin6_family = AF_INET6;
            to.sin6_port = htons(uint16_t(port));
            to.sin6_addr = in6addr_loopback;
            result = connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        } else {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(uint16_t(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            result = connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        if (result != 0)
            return false;
        std::vector<uint8_t> greeting;
        if (!ReadExactly(sizeof kNetGreeting, pump, &greeting) ||
            std::memcmp(greeting.data(), kNetGreeting, sizeof kNetGreeting) != 0)
            return false;
        const uint32_t login[4] = {kNetLoginWord1, kNetLoginWord2, kNetLoginSize, kNetLoginWord4};
        if (!SendBytes(login, sizeof login))
            return false;
        std::vector<uint8_t> answer;
        return ReadExactly(kNetAnswerSize, pump, &answer);
    }

    void Close()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

    bool Send(uint32_t command, const DebugWriter& payload = DebugWriter())
    {
        std::vector<uint8_t> packet = DebugPacket(command, payload);
        return SendBytes(packet.data(), packet.size());
    }
    bool SendBytes(const void* data, size_t length)
    {
        return m_fd >= 0 && send(m_fd, data, length, MSG_NOSIGNAL) == ssize_t(length);
    }

    // The next reply whole (its header included); empty when none came in time or the connection ended.
    std::vector<uint8_t> Reply(const Pump& pump)
    {
        std::vector<uint8_t> header;
        if (!ReadExactly(8, pump, &header))
            return {};
        uint32_t length = 0;
        std::memcpy(&length, header.data() + 4, 4);
        std::vector<uint8_t> rest;
        if (length < 8 || !ReadExactly(length - 8, pump, &rest))
            return {};
        header.insert(header.end(), rest.begin(), rest.end());
        return header;
    }
    // Sends and waits for the reply.
    std::vector<uint8_t> Ask(uint32_t command, const DebugWriter& payload, const Pump& pump)
    {
        return Send(command, payload) ? Reply(pump) : std::vector<uint8_t>();
    }

    // True once the server has closed the connection (a read gives 0 bytes).
    bool ClosedByServer(const Pump& pump)
    {
        auto end = Deadline();
        while (std::chrono::steady_clock::now() < end) {
            if (pump)
                pump();
            pollfd entry{m_fd, POLLIN, 0};
            if (poll(&entry, 1, 5) > 0) {
                uint8_t byte;
                ssize_t got = recv(m_fd, &byte, 1, 0);
                if (got <= 0)
                    return true;
            }
        }
        return false;
    }

private:
    static std::chrono::steady_clock::time_point Deadline()
    {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMilliseconds);
    }

    bool ReadExactly(size_t n, const Pump& pump, std::vector<uint8_t>* out)
    {
        out->clear();
        auto end = Deadline();
        while (out->size() < n && std::chrono::steady_clock::now() < end) {
            if (pump)
                pump();
            pollfd entry{m_fd, POLLIN, 0};
            if (poll(&entry, 1, pump ? 1 : 20) <= 0)
                continue;
            uint8_t buffer[65536];
            size_t want = std::min(sizeof buffer, n - out->size());
            ssize_t got = recv(m_fd, buffer, want, 0);
            if (got <= 0)
                return false;
            out->insert(out->end(), buffer, buffer + got);
        }
        return out->size() == n;
    }

    int m_fd = -1;
};

// Reads a reply field by field, the way the debugger parses it.
class ReplyReader {
public:
    explicit ReplyReader(const std::vector<uint8_t>& bytes) : m_reader(bytes.data(), bytes.size()) {}
    uint32_t U32() { return m_reader.U32(); }
    int32_t S32() { return m_reader.S32(); }
    uint64_t U64() { return m_reader.U64(); }
    double F64() { return m_reader.F64(); }
    float F32()
    {
        uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    uint16_t U16()
    {
        const uint8_t* p = m_reader.Bytes(2);
        return p ? uint16_t(p[0] | (p[1] << 8)) : 0;
    }
    std::string Text() { return m_reader.Text(); }
    void Skip(size_t n) { m_reader.Bytes(n); }
    size_t Left() const { return m_reader.Left(); }
    bool Failed() const { return m_reader.Failed(); }

private:
    DebugReader m_reader;
};
