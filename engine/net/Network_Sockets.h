// The socket table and the network built-ins' state.
//
// Scripts address sockets and servers by id: the index of a slot in one table of 1024 slots. A slot holds a socket
// or a server (and, for a client a server accepted, that server as owner); slots are taken lowest first. Received
// data, connections, disconnections and the end of asynchronous connects reach the game as the networking event
// (68) with a map: "type" 1 connect, 2 disconnect, 3 data, 4 connect result. Once per frame, after Begin Step,
// Network_Process advances connects, polls servers, reads sockets, flushes unsent bytes and runs reliable UDP.
//
// Threads: the main thread; "SocketMutex" (recursive) guards the table and every socket and server in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class zzSocket;
class zzServer;

constexpr int32_t kNetworkMaxSockets = 1024;
constexpr int32_t kNetworkDefaultConnectTimeout = 50000;

struct NetworkSlot {
    bool inUse = false;
    zzSocket* socket = nullptr;
    zzServer* server = nullptr;
    zzServer* owner = nullptr;
};

// The run options the subsystem follows.
struct NetworkRunOptions {
    bool wallpaper;    // every network built-in refuses
    bool networkDebug; // "-networkdebug": hex dumps of what is sent and received
};
void Network_SetRunOptions(const NetworkRunOptions& options);
bool Network_DebugOn();
// In live-wallpaper mode raises "Error :: <name> invalid in a Live Wallpaper" and answers true: the built-in stops.
bool Network_RefusedInWallpaper(const char* name);
// A little-endian 32-bit word of the wire.
uint32_t Network_ReadWord(const uint8_t* bytes);

// "SocketMutex", made on first use.
void Network_LockSockets();
void Network_UnlockSockets();
class SocketLock {
public:
    SocketLock() { Network_LockSockets(); }
    ~SocketLock() { Network_UnlockSockets(); }
    SocketLock(const SocketLock&) = delete;
    SocketLock& operator=(const SocketLock&) = delete;
};

// The lowest free slot, marked used and cleared; -1 when all are used.
int32_t Network_AllocSlot();
// The slot of an id, null outside the table.
NetworkSlot* Network_Slot(int32_t id);
// Frees a slot: a server first frees its clients' slots; the socket or server is closed and deleted.
void FreeSocket(int32_t id);
// The slot holding the socket, freed; its id or -1.
int32_t FreeSocketBySocket(zzSocket* socket);
void Network_FreeAllSockets();
// Clears the table (registration).
void Network_ResetTable();

// Settings of network_set_config.
int32_t Network_GetConnectTimeout();
void Network_SetConnectTimeout(int32_t milliseconds);
bool Network_AsyncConnect();
void Network_SetAsyncConnect(bool on);

// --- events
void Network_PostConnectEvent(int32_t serverId, int32_t socketId, int32_t port, int32_t otherPort, const char* ip,
                              bool connected);
void Network_PostDataEvent(int32_t socketId, int32_t bufferId, int32_t size, const char* ip, int32_t port,
                           int32_t serverId, int32_t messageType);
// A message cut out of a socket's bytes, waiting to be posted with the others of its pass.
struct NetMessage {
    const uint8_t* data;
    int32_t length;
    int32_t messageType;
};
// The data events of one socket's messages, in order, as Network_PostDataEvent would post them one at a time (each
// with a new buffer holding a copy of its bytes; a message without a buffer is dropped), under one taking of the
// locks: the ids are those the posts one at a time would take.
void Network_PostDataEvents(const NetMessage* messages, int32_t count, int32_t socketId, const char* ip, int32_t port,
                            int32_t serverId);
void Network_PostConnectResultEvent(int32_t socketId, bool succeeded, const char* ip, int32_t port);

// Every server of the table polled (while a synchronous connect waits).
void Network_PollServers();
// The frame's network step.
void Network_Process();

// The set as last read; fresh reads it now (multicast turned on joins the interfaces there are).
const std::vector<uint32_t>& Network_Interfaces(bool fresh = false);

// The OS layer's helpers: the last error's text on the debug console; a host's numeric address text; the WebSocket
// client's messages sent to the debug console.
void Network_LogLastError();
bool Network_ResolveToText(const char* host, std::string* text);
void Network_InstallClientLog();
