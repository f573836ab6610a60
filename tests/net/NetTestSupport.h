// What the networking tests share: the built-ins registered once, the events the asynchronous queue delivers
// (networking and HTTP maps read while they are live, a data event's buffer bytes included), the frame's network
// step and a bounded wait on a condition, plain loopback peers of the system's own sockets, and WebSocket frames
// and a WebSocket server written by hand.
#pragma once

#include "support/BuiltinCaller.h"
#include "support/ConsoleCapture.h"
#include "support/TestValues.h"

#include "core/Console.h"
#include "core/RValue.h"
#include "data/Async_Requests.h"
#include "data/Buffer_Manager.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "net/HTTP_Builtins.h"
#include "net/HTTP_Request.h"
#include "net/Network_Builtins.h"
#include "net/Network_Login.h"
#include "net/Network_Sockets.h"
#include "net/zzServer.h"
#include "net/zzSocket.h"
#include "platform/net/WebSocketFrame.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

struct NetEvent {
    int32_t subtype = 0;
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> texts;
    std::vector<uint8_t> bytes;                  // the data event's buffer
    std::map<std::string, std::string> headers; // an HTTP result's response headers

    double Number(const char* key) const
    {
        auto at = numbers.find(key);
        return at == numbers.end() ? -999 : at->second;
    }
    std::string Text(const char* key) const
    {
        auto at = texts.find(key);
        return at == texts.end() ? "<none>" : at->second;
    }
    std::string Bytes() const { return std::string(bytes.begin(), bytes.end()); }
};

inline std::vector<NetEvent> g_netEvents;

inline std::map<std::string, std::string> MapTexts(int32_t id, std::map<std::string, double>* numbers,
                                                   std::vector<uint8_t>* bytes)
{
    std::map<std::string, std::string> texts;
    const CDS_Map* map = DsMap_Get(id);
    if (!map)
        return texts;
    for (const CDS_Map::Node* node = map->FindFirst(); node; node = map->Next(node)) {
        const std::string key = Text(*CDS_Map::KeyHold(node));
        const RValue& value = *map->Value(node);
        if (value.Kind() == VALUE_STRING)
            texts[key] = Text(value);
        else if (value.Kind() == VALUE_REF && bytes) {
            if (IBuffer* buffer = Buffer_Get(int32_t(uint32_t(value.v64))))
                bytes->assign(buffer->m_data, buffer->m_data + buffer->m_usedSize);
        } else if (numbers) {
            (*numbers)[key] = value.val;
        }
    }
    return texts;
}

inline void RecordNetEvent(int32_t subtype)
{
    NetEvent event;
    event.subtype = subtype;
    event.texts = MapTexts(Async_GetLoadMap(), &event.numbers, &event.bytes);
    if (subtype == ASYNC_HTTP && event.numbers.count("response_headers"))
        event.headers = MapTexts(int32_t(event.numbers["response_headers"]), nullptr, nullptr);
    g_netEvents.push_back(std::move(event));
}

// One frame's share of networking: the network step, then the asynchronous results.
inline void NetPump()
{
    Network_Process();
    Async_ProcessRequests();
}

// Pumps until the condition holds; false after the bound. Each round waits a millisecond for the peers' threads.
inline bool NetWaitUntil(const std::function<bool()>& condition, double seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        NetPump();
        poll(nullptr, 0, 1);
    }
    return true;
}

inline std::vector<NetEvent> NetEventsOfType(double type)
{
    std::vector<NetEvent> found;
    for (const NetEvent& event : g_netEvents) {
        if (event.subtype == ASYNC_NETWORKING && event.Number("type") == type)
            found.push_back(event);
    }
    return found;
}

// The built-ins and the event recorder, once per test; every socket freed between tests.
class NetTest : public testing::Test {
protected:
    void SetUp() override
    {
        static bool registered = false;
        if (!registered) {
            Network_RegisterBuiltins();
            HTTP_RegisterBuiltins();
            registered = true;
        }
        Network_SetRunOptions({false, false});
        Network_SetConnectTimeout(kNetworkDefaultConnectTimeout);
        Network_SetAsyncConnect(false);
        g_netEvents.clear();
        AsyncHooks hooks{};
        hooks.reapHttp = HttpRequest_ReapThreads;
        hooks.instanceEvent = RecordNetEvent;
        Async_SetHooks(hooks);
        Console_SetDebugOutputLog(nullptr);
    }
    void TearDown() override
    {
        Network_FreeAllSockets();
        NetPump();
        Async_SetHooks(AsyncHooks{});
    }

    double Call(const char* name, std::vector<double> numbers) { return m_caller.Call(name, std::move(numbers)); }
    // Arguments of any kind: numbers as numbers, texts as strings.
    double CallMixed(const char* name, std::vector<std::variant<double, std::string>> values)
    {
        std::vector<RValue> args(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            if (auto* text = std::get_if<std::string>(&values[i]))
                RValue_InitString(&args[i], text->c_str());
            else
                RValue_InitReal(&args[i], std::get<double>(values[i]));
        }
        const double result = m_caller.CallWith(name, args.data(), int(args.size()));
        for (RValue& arg : args)
            RValue_Free(&arg);
        return result;
    }
    std::string Error() const { return m_caller.error; }

    // A buffer holding the text, for the sends.
    int32_t BufferOf(const std::string& text)
    {
        const int32_t id = Buffer_Create(int32_t(text.size()), BUFFER_FIXED, 1);
        std::memcpy(Buffer_Get(id)->m_data, text.data(), text.size());
        Buffer_Get(id)->m_usedSize = int32_t(text.size());
        return id;
    }

    // The port a server listens on.
    static int32_t ServerPort(int32_t server) { return Network_Slot(server)->server->m_listener->m_port; }

    ConsoleCapture m_console;
    BuiltinCaller m_caller;
};

// A plain TCP peer of the system's sockets on loopback (IPv4 or IPv6), blocking reads with a bound.
class TcpPeer {
public:
    TcpPeer(int32_t port, bool six = false)
    {
        m_fd = socket(six ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (six) {
            sockaddr_in6 to{};
            to.sin6_family = AF_INET6;
            to.sin6_addr = in6addr_loopback;
            to.sin6_port = htons(uint16_t(port));
            m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        } else {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(uint16_t(port));
            m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        }
    }
    ~TcpPeer() { Close(); }
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    bool Connected() const { return m_connected; }
    void Close()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }
    void Send(const std::string& bytes) { ASSERT_EQ(send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
    // Exactly n bytes, pumping the runner while waiting; "" on timeout or close.
    std::string Read(size_t n, double seconds = 20)
    {
        std::string got;
        NetWaitUntil(
            [&] {
                pollfd entry{m_fd, POLLIN, 0};
                while (got.size() < n && poll(&entry, 1, 0) > 0) {
                    char chunk[4096];
                    const ssize_t r = recv(m_fd, chunk, std::min(sizeof chunk, n - got.size()), 0);
                    if (r <= 0)
                        return true;
                    got.append(chunk, size_t(r));
                }
                return got.size() >= n;
            },
            seconds);
        return got;
    }
    // True once the runner closed the connection.
    bool WaitClosed(double seconds = 20)
    {
        return NetWaitUntil(
            [&] {
                pollfd entry{m_fd, POLLIN, 0};
                if (poll(&entry, 1, 0) <= 0)
                    return false;
                char byte;
                return recv(m_fd, &byte, 1, MSG_DONTWAIT) == 0;
            },
            seconds);
    }
    // Greeting read and login sent with the given words.
    void Login(uint32_t word1 = kNetLoginWord1, uint32_t word2 = kNetLoginWord2)
    {
        EXPECT_EQ(Read(sizeof kNetGreeting), std::string(kNetGreeting, sizeof kNetGreeting));
        const uint32_t words[4] = {word1, word2, kNetLoginSize, kNetLoginWord4};
        Send(std::string(reinterpret_cast<const char*>(words), sizeof words));
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// A socket of the system's own bound to 127.0.0.1 at a free port (listening when a backlog is given).
inline int LoopbackSocket(int type, int32_t* port, int backlog = -1)
{
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (backlog >= 0)
        listen(fd, backlog);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

// A port nothing listens on: bound once, then let go.
inline int32_t RefusedPort()
{
    int32_t port = 0;
    close(LoopbackSocket(SOCK_STREAM, &port));
    return port;
}

// The framed form of a message.
inline std::string Framed(const std::string& payload)
{
    const uint32_t header[3] = {kNetPacketMagic, kNetPacketHeaderSize, uint32_t(payload.size())};
    return std::string(reinterpret_cast<const char*>(header), sizeof header) + payload;
}

// --- WebSocket by hand

// A client frame: FIN and the opcode, masked with a fixed key.
inline std::string ClientFrame(uint8_t opcode, const std::string& payload, bool fin = true)
{
    const uint8_t mask[4] = {0x11, 0x22, 0x33, 0x44};
    std::vector<uint8_t> frame(WebSocket_HeaderSize(payload.size(), true) + payload.size());
    size_t size = frame.size();
    EXPECT_TRUE(WebSocket_WriteFrame(frame.data(), &size, reinterpret_cast<const uint8_t*>(payload.data()),
                                     payload.size(), opcode, mask));
    if (!fin)
        frame[0] &= 0x7F;
    return std::string(frame.begin(), frame.end());
}

// A short server frame (or an unmasked one of a client): the first byte, the length, the payload.
inline std::string ServerFrame(uint8_t first, const std::string& payload)
{
    return std::string(1, char(first)) + char(payload.size()) + payload;
}

inline constexpr char kSampleKey[] = "dGhlIHNhbXBsZSBub25jZQ==";

inline std::string Upgrade(const std::string& headers)
{
    return "GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

inline const std::string kGoodHeaders = std::string("Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
                                                    "Sec-WebSocket-Key: ") +
                                        kSampleKey + "\r\nSec-WebSocket-Version: 13\r\n";

// The server's answer to an upgrade of kGoodHeaders.
inline const std::string kUpgradeAnswer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                                          "Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

// A listening socket of the system's that plays a WebSocket server by hand: its one connection is taken and read
// without waiting, between the runner's frames.
class HandServer {
public:
    HandServer() { m_listener = LoopbackSocket(SOCK_STREAM, &m_port, 4); }
    ~HandServer()
    {
        if (m_peer >= 0)
            close(m_peer);
        close(m_listener);
    }
    HandServer(const HandServer&) = delete;
    HandServer& operator=(const HandServer&) = delete;

    std::string Url(const std::string& path) const { return "ws://127.0.0.1:" + std::to_string(m_port) + path; }
    // What the client has sent so far.
    const std::string& Request()
    {
        pollfd entry{m_listener, POLLIN, 0};
        if (m_peer < 0 && poll(&entry, 1, 0) > 0)
            m_peer = accept(m_listener, nullptr, nullptr);
        char chunk[4096];
        ssize_t got = -1;
        while (m_peer >= 0 && (got = recv(m_peer, chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
            m_request.append(chunk, size_t(got));
        m_closed = m_closed || got == 0;
        return m_request;
    }
    // What the client has sent after its upgrade request.
    std::string AfterRequest()
    {
        const std::string& request = Request();
        const size_t blank = request.find("\r\n\r\n");
        return blank == std::string::npos ? "" : request.substr(blank + 4);
    }
    // The client has closed the connection.
    bool Closed()
    {
        Request();
        return m_closed;
    }
    void Send(const std::string& bytes)
    {
        EXPECT_EQ(send(m_peer, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // The answer, then the end of the connection.
    void Answer(const std::string& bytes)
    {
        Send(bytes);
        close(m_peer);
        m_peer = -1;
    }
    // The upgrade's answer to the request received, once it has come whole.
    std::string Accept()
    {
        const std::string& request = Request();
        const size_t key = request.find("Sec-WebSocket-Key: ");
        if (key == std::string::npos || request.find("\r\n\r\n") == std::string::npos)
            return "";
        const size_t end = request.find("\r\n", key);
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " +
               WebSocket_AcceptKey(request.substr(key + 19, end - key - 19)) + "\r\n\r\n";
    }

private:
    int m_listener = -1;
    int32_t m_port = 0;
    int m_peer = -1;
    std::string m_request;
    bool m_closed = false;
};
