// The socket object behind every script socket, every server's listening socket and every client a server accepted.
//
// Over the operating system's sockets (platform/net/NetSocket.h; the OS operations live in zzSocketM.cpp) it adds
// the runner's framing: every message goes out behind a 12-byte header {0xDEADC0DE, 12, payload length} unless the
// socket is raw, and a received byte stream is cut back into those messages however it was split. It also runs the
// client side of the login a server expects (greeting, login, answer), synchronous and asynchronous connects, and
// hands every received message to scripts as a networking event.
//
// Outside input: lengths from the wire are checked against the socket's maximum message size (a message past it is
// skipped, the stream kept in step); a header that is not the runner's drops the rest of the bytes on a stream and
// passes a datagram unchanged. What the OS does not take of a send waits in the socket's send queue (bounded), sent
// first by the next send and each frame, so a message never tears.
//
// Threads: main thread only, with "SocketMutex" held by the caller while the socket is in the socket table.
#pragma once

#include "net/Network_Sockets.h"
#include "platform/net/NetSocket.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class zzServer;
class WebSocketClient;
struct WebSocketFrameHeader;
struct WebSocketURL;

enum eSocketType : int32_t {
    eSocketType_tcp = 0,
    eSocketType_udp = 1,
    eSocketType_bluetooth = 2,
    eSocketType_ws = 6,
    eSocketType_wss = 7,
};
// Kinds 0, 3, 6 and 7 carry streams; 1, 4 and 5 datagrams. Only 0, 1, 6 and 7 get an OS socket.
bool Socket_IsStream(int32_t kind);
bool Socket_IsDatagram(int32_t kind);

enum SocketState : int32_t {
    SOCKET_NEW = 0,
    SOCKET_AWAITING_LOGIN = 1,
    SOCKET_CONNECTED = 2,
    SOCKET_CLOSED = 3,
    SOCKET_AWAITING_UPGRADE = 4,
};

constexpr uint32_t kNetPacketMagic = 0xDEADC0DE;
constexpr uint32_t kDebugPacketMagic = 0xBE11C0DE;
constexpr uint32_t kNetPacketHeaderSize = 12;
constexpr uint32_t kDebugPacketHeaderWord = 44;
// The smallest debugger packet: its header and command word.
constexpr int32_t kDebugPacketMinimum = 16;
constexpr int32_t kSocketMaxMessageScript = 67108864;
constexpr int32_t kSocketMaxMessageServer = 4194304;
// What may wait unsent in one socket's queue.
constexpr size_t kSocketSendQueueLimit = size_t(kSocketMaxMessageScript) + 4 * 1024 * 1024;
// What one socket takes in one frame: at most this many messages handed on (datagrams read, WebSocket pings
// answered) and this many bytes read. The rest waits, in the socket's carries or in the system's buffers, for the
// next frames: a burst of messages costs each frame a bounded share, and the sender is held back by the system
// while the carries stay small.
constexpr int32_t kSocketMessagesPerFrame = 500;
constexpr size_t kSocketBytesPerFrame = 256 * 1024;

// Received bytes: growing room for a read leaves it unwritten, since the read writes it.
template <typename T>
struct NetUnfilledAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = NetUnfilledAllocator<U>;
    };
    NetUnfilledAllocator() = default;
    template <typename U>
    NetUnfilledAllocator(const NetUnfilledAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
using NetBytes = std::vector<uint8_t, NetUnfilledAllocator<uint8_t>>;

// Message types of the data event: none for plain sockets, else a WebSocket message's.
enum NetMessageType : int32_t {
    NET_MESSAGE_NONE = 0,
    NET_MESSAGE_BINARY = 1,
    NET_MESSAGE_TEXT = 2,
};

class zzSocket {
public:
    zzSocket(int32_t kind, int32_t maxMessage);
    // Around an accepted OS socket of a server.
    zzSocket(NetHandle accepted, int32_t kind, int32_t maxMessage, int32_t receiveBufferSize, zzServer* server,
             bool raw);
    ~zzSocket();
    zzSocket(const zzSocket&) = delete;
    zzSocket& operator=(const zzSocket&) = delete;

    // Kinds 6 and 7 (a server's WebSocket clients included).
    bool IsWebSocket() const { return m_kind == eSocketType_ws || m_kind == eSocketType_wss; }

    // --- the OS socket (zzSocketM.cpp)
    int Create();
    // Resolves and connects: 0 connected, or under way when asynchronous connects are on; -1 on failure.
    int Connect(const char* host, int32_t port);
    // Binds to every interface at the port, retrying once with SO_REUSEADDR.
    int Bind(int32_t port);
    int Listen(int backlog);
    NetHandle Accept(NetAddress* peer);
    // Bytes queued or sent: the whole length, or a negative error with none of it sent (-ENOBUFS when the queue
    // cannot take all of it, or the socket broke).
    int64_t Send(const void* data, size_t length);
    // Sends what waits in the queue; false when the socket broke.
    bool FlushSendQueue();
    int64_t Receive(void* buffer, size_t length);
    // One datagram; its sender's address text and port.
    int64_t ReceiveFrom(void* buffer, size_t length, std::string* sender, int32_t* senderPort);
    // 0 sent whole, -1 host not resolved, -2 failed, -3 sent short.
    int SendDatagram(const char* host, int32_t port, const void* data, size_t length);
    int SendBroadcast(int32_t port, const void* data, size_t length);
    int32_t BytesAvailable();
    // 1 connected, 0 still pending, -1 failed.
    int PollConnect();
    int SetTimeouts(int32_t receiveMs, int32_t sendMs);
    int SetHardClose();
    void SetMulticast(bool on);
    void SyncMulticast(const std::vector<uint32_t>& interfaces);
    void ReadPeerName();
    void CloseHandle();

    // --- framing, receive and connects (zzSocket.cpp)
    int64_t SendPacket(const uint8_t* data, int32_t length);
    int64_t SendTo(const char* host, int32_t port, const uint8_t* data, int32_t length, bool framed);
    // Cuts at most one message from [cursor, end): true with the message in data and length. On false the bytes
    // from the cursor are an unfinished message (a stream keeps them for more) or were dropped.
    bool UnpackTQS(const uint8_t** cursor, const uint8_t* end, const uint8_t** data, int32_t* length);
    // Hands on what waits, a frame's share at most (an earlier frame's rest first); false when the peer has closed.
    bool ReceiveStream(zzServer* server);
    void ReceiveDatagrams();
    // Posts the data event with a new buffer holding a copy of the bytes; while a stream's bytes are cut, the message
    // waits to be posted with the others of the pass.
    void Deliver(int32_t length, const uint8_t* data, int32_t messageType);
    // Posts the messages that wait, in order: before anything else of the socket's pass can post or change its bytes.
    void FlushPending();
    // The client side of the login: 0 failed, 1 in progress, 2 done.
    int ProcessTQSHandshake();
    void ProcessConnect();
    // 2 read, 1 not yet, 0 wrong size.
    int ReadExact(uint8_t* buffer, int32_t n);
    int ConnectWrap(const char* address, int32_t port, bool handshake);
    // Releases the WebSocket client, the buffers and the OS socket; the object stays for its owner to delete.
    void Close();
    // The WebSocket client (connects of kinds 6 and 7), ended.
    void DestroyWebSocketClient();

    // --- WebSocket framing for server clients (WebSocket_Server.cpp)
    // Length or -1: as one frame on a server's client, through the client otherwise; framed adds the header.
    int64_t SendWebSocket(const uint8_t* data, int32_t length, bool framed, bool text);
    // Reads the frames of the bytes after those the carry holds, handing each whole message's payload to the
    // message stage while the budget lasts; the frames after stay in the carry.
    void ReadWebSocketFrames(const uint8_t* bytes, size_t length, zzServer* server, int32_t* budget);
    // Fails the connection on a frame that breaks the protocol: the reason printed, a close frame with status 1002
    // sent, the state closed (the server drops the client). left: the bytes from the frame on.
    void FailWebSocket(const WebSocketFrameHeader& frame, const char* fault, size_t left);

    // The bytes that arrived on a stream: cut into messages for the server (Dispatch) or the socket (Deliver), each
    // taking one from the budget; once it is spent the rest stays in the carry (m_backlog set).
    void ProcessStreamBytes(const uint8_t* bytes, size_t length, zzServer* server, int32_t messageType,
                            int32_t* budget);

    NetHandle m_handle = kNetInvalid;
    int32_t m_kind;
    int32_t m_state = SOCKET_NEW;
    bool m_debugger = false;
    bool m_debuggerLinked = false; // a debugger client that logged in: its going ends the link
    bool m_connectPending = false;
    bool m_wsConnecting = false;
    bool m_handshakeWanted = false;
    bool m_handshaking = false;
    bool m_reliable = false;
    bool m_raw = false;
    bool m_multicast = false;
    bool m_broadcastEnabled = false;
    int32_t m_handshakeStep = 0;
    int64_t m_handshakeStart = 0; // on a server's client: its accept, which its login must follow in time
    int64_t m_connectStart = 0;
    bool m_hasReceiveBuffer = false;
    NetBytes m_receive;
    std::vector<uint8_t> m_send;
    // Bytes the OS has not taken yet, in order, from m_sendHead on: a flush moves the head instead of the bytes, so
    // that it costs what it sends however much waits behind.
    std::vector<uint8_t> m_sendQueue;
    size_t m_sendHead = 0;
    // Bytes not yet cut: an unfinished message, or messages left for a frame. A plain stream reads onto its end, so
    // that whole messages are cut where they were read.
    NetBytes m_carry;
    // Where the uncut bytes start: while whole messages wait for later frames, those cut stay in front of them, so
    // that a frame's share does not move the rest.
    size_t m_carryHead = 0;
    int32_t m_carryType = 0;          // the message type of what the carry holds
    bool m_backlog = false;           // a frame's budget ran out: whole messages or frames may wait in the carries
    uint64_t m_discard = 0;           // bytes of a skipped message still to come
    std::vector<NetMessage> m_pending; // messages cut in this pass, pointing into the carry, not yet posted
    bool m_batching = false;           // the carry is being cut: delivered messages wait in m_pending
    std::vector<uint8_t> m_wsCarry;   // an unfinished WebSocket frame, or frames left for a frame
    uint64_t m_wsDiscard = 0;
    std::vector<uint8_t> m_wsAssembly; // a WebSocket message arriving in fragments
    bool m_wsAssemblyText = false;
    bool m_wsCollecting = false; // inside a message sent in fragments
    bool m_wsDropping = false;   // ...one whose fragments are skipped, for it grew past the message size
    std::string m_upgradeRequest; // the HTTP upgrade request gathered so far
    int32_t m_id = -1;
    std::string m_host;
    int32_t m_port = 0;
    int32_t m_otherPort = 0;
    int32_t m_receiveTimeout = 120;
    int32_t m_sendTimeout = 120;
    std::string m_wsProtocol;
    int32_t m_maxMessage;
    std::unique_ptr<WebSocketURL> m_url;
    std::unique_ptr<WebSocketClient> m_wsClient;
    zzServer* m_server = nullptr;
    std::set<uint32_t> m_joined;
    NetAddress m_peer;

private:
    void QueueUnsent(const uint8_t* bytes, size_t length);
    void CutMessages(zzServer* server, int32_t* budget);
    // The whole framed messages from that offset of the carry on that the cutting can queue straight for posting
    // (within the size limit, the socket talking plainly), one a unit of the budget; the offset past them.
    size_t CutWholeFramed(const zzServer* server, size_t at, int32_t* budget);
    void CutBacklog(zzServer* server, int32_t* budget);
    // Reads what waits, a frame's share at most, into the bytes from start on, which then end with it; how much was
    // read (ended set when the connection ended or failed).
    size_t ReadFrame(NetBytes& into, size_t start, bool* ended);
    // The rest of a frame's receiving for a server's WebSocket client: its upgrade request, then its frames.
    void ReceiveWebSocketBytes(zzServer* server, size_t total, int32_t* budget);
    // The carry without the bytes already cut; the carry emptied.
    void DropCutBytes();
    void DropCarry();
    bool ReceiveClientMessages(int32_t* budget);
};

// The 16 bytes lines of "-networkdebug": "%08x :: ", " %02x" per byte, a tab, " %c" per byte ('.' for anything
// but letters and digits).
void Console_HexDump(struct tagIConsole* console, const uint8_t* bytes, int32_t length);
