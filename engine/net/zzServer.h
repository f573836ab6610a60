// Servers: a listening socket with the clients it accepted. TCP servers greet each client and wait for its login,
// raw servers pass bytes through, WebSocket servers first answer the HTTP upgrade, UDP servers take datagrams from
// anyone. A server opened with the debugger flag carries remote-debugger packets instead of script data; its clients
// take no table slot.
//
// Outside input: each poll accepts every waiting connection there is room for (refusing a bounded number beyond);
// a client that has not logged in (or sent its WebSocket upgrade) within the connect time-out, at most 10 s, is
// dropped, so idle connections cannot hold the server's places.
//
// Threads: main thread, "SocketMutex" held (the stream poll takes it itself: a synchronous connect's wait polls
// servers too).
#pragma once

#include "platform/net/NetSocket.h"

#include <cstdint>
#include <vector>

class zzSocket;

// The sockets a server watches, asked with poll(): the listening socket first, then the clients.
class SocketSet {
public:
    static constexpr size_t kMaxMembers = 1024;
    // False for a member past the limit.
    bool Add(zzSocket* socket);
    // Whether it was a member; the last member takes its place.
    bool Remove(zzSocket* socket);
    // Polls for readable members, waiting up to the time (0 polls); the count ready, or a negative error.
    int Select(int milliseconds);
    bool IsReadable(size_t index) const { return index < m_ready.size() && m_ready[index]; }
    size_t Count() const { return m_members.size(); }
    zzSocket* Member(size_t index) const { return m_members[index]; }

private:
    std::vector<zzSocket*> m_members;
    std::vector<bool> m_ready;
};

// What a debugger packet is answered through (the remote debugger's side of the link).
class DbgSocket {
public:
    virtual ~DbgSocket() = default;
    virtual int64_t Write(const uint8_t* data, size_t length) = 0;
};

// A debugger client of a server, for the handling of one packet.
class DbgTCPServer_Socket final : public DbgSocket {
public:
    explicit DbgTCPServer_Socket(zzSocket* client) : m_client(client) {}
    int64_t Write(const uint8_t* data, size_t length) override;

private:
    zzSocket* m_client;
};

// The remote debugger's side of a debugger server, installed by the debugger; null entries do nothing.
struct NetworkDebuggerHooks {
    void (*packet)(DbgSocket* socket, const uint8_t* data, int32_t length); // one whole packet
    void (*connected)();    // a debugger client logged in (its ping socket goes first)
    void (*disconnected)(); // the debugger client left: breakpoints cleared, the game resumed
};
void Network_SetDebuggerHooks(const NetworkDebuggerHooks& hooks);

class zzServer {
public:
    static constexpr int32_t kDefaultMaxClients = 1014;
    static constexpr int32_t kStandardBufferSize = 131072;

    explicit zzServer(bool raw);
    ~zzServer();
    zzServer(const zzServer&) = delete;
    zzServer& operator=(const zzServer&) = delete;

    // 0, or a negative code after a printed reason. A loopback-only server listens on 127.0.0.1 and, where the
    // system has IPv6, on ::1 at the same port, and nowhere else.
    int Open(int32_t kind, int32_t port, int32_t maxClients, bool debugger, bool loopbackOnly = false);
    void SetId(int32_t id);
    void Poll();
    // One message of a client, by the client's state.
    void Dispatch(zzSocket* client, const uint8_t* data, int32_t length, int32_t messageType);
    // The upgrade request of a WebSocket server's client (gathered to its blank line).
    void HandleWebSocketUpgrade(zzSocket* client, const uint8_t* bytes, int32_t length);
    bool RemoveClient(zzSocket* client);
    void Close();

    zzSocket* m_listener = nullptr;
    zzSocket* m_listener6 = nullptr; // the ::1 listener of a loopback-only server
    SocketSet m_set;
    std::vector<uint8_t> m_receive;
    int32_t m_id = -1;
    bool m_raw;
    int32_t m_kind = 0;
    int32_t m_maxClients = kDefaultMaxClients;
    int32_t m_clientCount = 0;

private:
    void PollDatagrams();
    void PollStream();
    bool IsListener(const zzSocket* socket) const { return socket == m_listener || socket == m_listener6; }
    int OpenLoopback(int32_t port);
    enum AcceptResult { ACCEPT_NONE, ACCEPT_TAKEN, ACCEPT_REFUSED };
    // One waiting connection: taken as a client, refused ("TQ:BYE") when the server or the table is full, or none.
    AcceptResult Accept(zzSocket* listener);
    void AcceptWaiting(zzSocket* listener);
    // Clients still waiting for their login or upgrade past the login time-out leave, without an event.
    void DropLateLogins();
    void DropClient(zzSocket* client, bool disconnectEvent);
    void Login(zzSocket* client, const uint8_t* data, int32_t length);
};
