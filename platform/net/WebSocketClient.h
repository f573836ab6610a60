// The WebSocket client (RFC 6455) behind script sockets of the WebSocket kinds: one I/O thread per client opens
// the TCP connection (TLS for "wss": the server's certificate verified against the system's store, the host name
// checked and sent as SNI), asks for the upgrade, and then moves whole messages both ways. Sends are queued and go
// out whole, in order, each with its own text or binary type; received messages are handed out whole, fragments
// joined. A refused upgrade (any status but 101) fails after the response body has been logged line by line. A frame
// that breaks the protocol (WebSocket_FrameFault) fails the connection as RFC 6455 asks: a close frame with status
// 1002, then the end, logged with the reason. The messages waiting for the owner are bounded: past that the
// connection is left unread until the owner takes some.
//
// Threads: the owner (the main thread) makes, asks, sends, receives and destroys; the I/O thread touches only the
// client. The state lock guards the connection flags, the receive lock the finished messages, the send lock the
// queue; where two are held the order is receive, then state.
#pragma once

#include "platform/net/WebSocketFrame.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A parsed WebSocket address: "ws://" or "wss://", a host (an IPv6 literal in brackets), an optional port and a
// path.
struct WebSocketURL {
    int32_t secure = 0; // 0 "ws", 1 "wss"
    std::string host;
    bool ipv6Literal = false;
    uint16_t port = 80;
    std::string path = "/";

    // Without a scheme the secure flag is the default; the port defaults to 80 (ws) or 443 (wss). False, with
    // "Invalid WebSocket URL '<url>'" in error, for a bad scheme, an empty host, a bad port, text after the host
    // that is not a path, or a blank or control character anywhere (it would go into the request as it is).
    static bool Parse(const char* url, bool secureByDefault, WebSocketURL* out, std::string* error);
};

// Where the client's messages go (the engine's console); the default drops them.
using WebSocketLog = void (*)(const char* text);
void WebSocketClient_SetLog(WebSocketLog log);

// The states GetState and WaitConnected answer.
enum WebSocketState : int32_t {
    WS_STATE_PENDING = 0,
    WS_STATE_CONNECTED = 1,
    WS_STATE_FAILED = 2,
};

class WebSocketClient {
public:
    // Starts the connection at once. connectTimeoutMs bounds the TCP connect and the upgrade's answer; a received
    // message larger than maxMessageBytes ends the connection. A protocol text holding a control character fails
    // the connect before the request goes out.
    WebSocketClient(int32_t socketId, const WebSocketURL& url, const char* protocol, int32_t connectTimeoutMs,
                    uint64_t maxMessageBytes);
    // Stops the I/O thread and closes the connection.
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    int32_t GetState();
    // Waits until connected or failed, at most the time (negative: without limit).
    int32_t WaitConnected(int32_t milliseconds);
    // Queues a whole message; false when not connected or closed ("Attempted to send packet on closed WebSocket").
    bool Send(const uint8_t* bytes, size_t length, bool text);
    // Hands out the oldest whole message; the bytes stay valid until the next Receive.
    bool Receive(const uint8_t** bytes, size_t* length, bool* text);
    // The server closed the connection (or it broke).
    bool IsClosed();

private:
    struct Outgoing {
        std::vector<uint8_t> bytes;
        bool text;
    };
    struct Incoming {
        std::vector<uint8_t> bytes;
        bool text;
    };
    class Stream;

    void Run();
    bool Open(Stream& stream);
    bool Upgrade(Stream& stream);
    void Exchange(Stream& stream);
    // Reads what the connection holds and cuts its frames while there is room; framesWait: whole frames are left.
    bool ReadFrames(Stream& stream, bool* framesWait);
    bool WriteQueued(Stream& stream);
    void SetState(int32_t state);
    // Room for another received message (under the receive lock, or taking it).
    bool HasRoom();
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const int32_t m_socketId;
    const WebSocketURL m_url;
    const std::string m_protocol;
    const int32_t m_timeoutMs;

    std::mutex m_stateLock;
    std::condition_variable m_stateChanged;
    int32_t m_state = WS_STATE_PENDING;

    std::recursive_mutex m_receiveLock;
    std::deque<Incoming> m_received;
    size_t m_receivedBytes = 0; // the bytes of m_received
    bool m_readPaused = false;  // the I/O thread waits for room before it reads on
    Incoming m_handedOut;
    bool m_closed = false;

    std::recursive_mutex m_sendLock;
    std::deque<Outgoing> m_queue;

    int m_wake[2] = {-1, -1}; // a pipe: a send or the end wakes the I/O thread
    bool m_stop = false;      // under the send lock
    WebSocketFrameCutter m_cutter; // bytes read and not yet cut into messages (I/O thread)
    std::thread m_thread;
};
