#include "net/Network_Sockets.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "core/Timing.h"
#include "data/Async_Requests.h"
#include "data/Buffer_Manager.h"
#include "data/CDS_Map.h"
#include "data/DS_Ids.h"
#include "net/Network_Rely.h"
#include "net/zzServer.h"
#include "net/zzSocket.h"

#include <algorithm>
#include <cstring>

namespace {

// The interface set is looked at again at most this often: Linux sends no change notice the runner listens to.
constexpr int64_t kInterfaceRescanMicros = 1000000;

struct NetworkState {
    NetworkSlot slots[kNetworkMaxSockets];
    // No slot at or past it was ever taken: a frame's walks stop there, slots being taken lowest first.
    int32_t slotEnd = 0;
    Mutex* lock = nullptr;
    NetworkRunOptions options{};
    int32_t connectTimeout = kNetworkDefaultConnectTimeout;
    bool asyncConnect = false;
    std::vector<uint32_t> interfaces;
    int64_t interfacesRead = -1;
};

NetworkState g_net;

Mutex& Lock()
{
    if (!g_net.lock)
        g_net.lock = new Mutex("SocketMutex");
    return *g_net.lock;
}

// Frees the slot's contents; the lock is held.
void Release(NetworkSlot& slot)
{
    slot.inUse = false;
    if (zzServer* server = slot.server) {
        for (NetworkSlot& other : g_net.slots) {
            if (other.owner != server || !other.socket)
                continue;
            server->RemoveClient(other.socket);
            delete other.socket;
            other = NetworkSlot{};
        }
        delete server;
    } else if (zzSocket* socket = slot.socket) {
        if (slot.owner)
            slot.owner->RemoveClient(socket);
        socket->m_state = SOCKET_CLOSED;
        delete socket;
    }
    slot = NetworkSlot{};
}

// The keys of the networking event's maps, made once and shared by every map (lent uncounted until a script
// changes its map): a busy connection raises an event a message. Events are raised on the main thread only, which
// the keys' reference counts ask.
enum EventKey : int32_t {
    KEY_TYPE,
    KEY_ID,
    KEY_SIZE,
    KEY_BUFFER,
    KEY_IP,
    KEY_PORT,
    KEY_SERVER,
    KEY_MESSAGE_TYPE,
    KEY_SOCKET,
    KEY_OTHER_PORT,
    KEY_SUCCEEDED,
    KEY_COUNT,
};

// Each key's hash and short copy are worked out once too.
const CDS_Map::Probe& Key(EventKey key)
{
    static const std::vector<CDS_Map::Probe> probes = [] {
        static const char* const texts[KEY_COUNT] = {"type", "id",     "size",       "buffer",   "ip",       "port",
                                                     "server", "message_type", "socket", "other_port", "succeeded"};
        static RValue keys[KEY_COUNT];
        std::vector<CDS_Map::Probe> made;
        for (int32_t i = 0; i < KEY_COUNT; ++i) {
            RValue_InitString(&keys[i], texts[i]);
            made.emplace_back(&keys[i]);
        }
        return made;
    }();
    return probes[size_t(key)];
}

// The key sets of the networking events, each in the order its map takes the keys: every map of one set is made
// from one shape, whose nodes it reads while it holds only the event's values.
enum EventShape : int32_t {
    SHAPE_CONNECT,
    SHAPE_DATA,
    SHAPE_DATA_SERVER,
    SHAPE_DATA_TYPE,
    SHAPE_DATA_SERVER_TYPE,
    SHAPE_CONNECT_RESULT,
    SHAPE_COUNT,
};

struct ShapeKeys {
    int32_t count;
    EventKey keys[CDS_MapShape::kMostKeys];
};

constexpr ShapeKeys kShapeKeys[SHAPE_COUNT] = {
    {6, {KEY_TYPE, KEY_ID, KEY_SOCKET, KEY_PORT, KEY_OTHER_PORT, KEY_IP}},
    {6, {KEY_TYPE, KEY_ID, KEY_SIZE, KEY_BUFFER, KEY_IP, KEY_PORT}},
    {7, {KEY_TYPE, KEY_ID, KEY_SIZE, KEY_BUFFER, KEY_IP, KEY_PORT, KEY_SERVER}},
    {7, {KEY_TYPE, KEY_ID, KEY_SIZE, KEY_BUFFER, KEY_IP, KEY_PORT, KEY_MESSAGE_TYPE}},
    {8, {KEY_TYPE, KEY_ID, KEY_SIZE, KEY_BUFFER, KEY_IP, KEY_PORT, KEY_SERVER, KEY_MESSAGE_TYPE}},
    {6, {KEY_TYPE, KEY_SOCKET, KEY_ID, KEY_SUCCEEDED, KEY_IP, KEY_PORT}},
};

// Made on first use and kept to the end: the maps they make outlive any order of static destruction.
const CDS_MapShape& Shape(EventShape shape)
{
    static const CDS_MapShape* const* const shapes = [] {
        static const CDS_MapShape* made[SHAPE_COUNT];
        for (int32_t s = 0; s < SHAPE_COUNT; ++s) {
            const CDS_Map::Probe* probes[CDS_MapShape::kMostKeys];
            for (int32_t i = 0; i < kShapeKeys[s].count; ++i)
                probes[i] = &Key(kShapeKeys[s].keys[i]);
            made[s] = new CDS_MapShape(probes, kShapeKeys[s].count);
        }
        return made;
    }();
    return *shapes[shape];
}

// An event's values in its shape's key order, made into its map (filled before it has an id: no other thread can
// reach it yet) and published. The values are lent: the map takes its own references.
class EventMap {
public:
    explicit EventMap(EventShape shape) : m_shape(Shape(shape)) {}
    EventMap(const EventMap&) = delete;
    EventMap& operator=(const EventMap&) = delete;

    void Number(double number) { RValue_InitReal(&m_values[m_count++], number); }
    // The peer's address of one event is mostly that of the last: its string is shared while it stays the same.
    void Address(const char* text)
    {
        static RValue last = [] {
            RValue made;
            RValue_InitString(&made, "");
            return made;
        }();
        if (!last.str->text || std::strcmp(last.str->text, text) != 0)
            RValue_SetString(&last, text);
        Value(last);
    }
    void Value(const RValue& value) { std::memcpy(static_cast<void*>(&m_values[m_count++]), &value, sizeof value); }
    // The map's id, the map now the id table's.
    int32_t Publish() const { return DsMap_AllocSlot(m_shape.Make(m_values)); }
    const CDS_MapShape& MapShape() const { return m_shape; }
    const RValue* Values() const { return m_values; }

private:
    const CDS_MapShape& m_shape;
    RValue m_values[CDS_MapShape::kMostKeys];
    int32_t m_count = 0;
};

} // namespace

void Network_SetRunOptions(const NetworkRunOptions& options)
{
    g_net.options = options;
    Network_InstallClientLog();
}

bool Network_DebugOn()
{
    return g_net.options.networkDebug;
}

bool Network_RefusedInWallpaper(const char* name)
{
    if (!g_net.options.wallpaper)
        return false;
    Runtime_Error("Error :: %s invalid in a Live Wallpaper\n", name);
    return true;
}

uint32_t Network_ReadWord(const uint8_t* bytes)
{
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

void Network_LockSockets()
{
    Lock().Lock();
}

void Network_UnlockSockets()
{
    Lock().Unlock();
}

int32_t Network_AllocSlot()
{
    SocketLock lock;
    for (int32_t i = 0; i < kNetworkMaxSockets; ++i) {
        if (!g_net.slots[i].inUse) {
            g_net.slots[i] = NetworkSlot{};
            g_net.slots[i].inUse = true;
            g_net.slotEnd = std::max(g_net.slotEnd, i + 1);
            return i;
        }
    }
    return -1;
}

NetworkSlot* Network_Slot(int32_t id)
{
    return id >= 0 && id < kNetworkMaxSockets ? &g_net.slots[id] : nullptr;
}

void FreeSocket(int32_t id)
{
    if (id >= kNetworkMaxSockets) {
        g_DebugConsole.Output("FreeSocket: Specified socket %d invalid\n", id);
        return;
    }
    if (id < 0)
        return;
    SocketLock lock;
    if (g_net.slots[id].inUse)
        Release(g_net.slots[id]);
}

int32_t FreeSocketBySocket(zzSocket* socket)
{
    SocketLock lock;
    for (int32_t i = 0; i < kNetworkMaxSockets; ++i) {
        if (g_net.slots[i].inUse && g_net.slots[i].socket == socket) {
            Release(g_net.slots[i]);
            return i;
        }
    }
    return -1;
}

void Network_FreeAllSockets()
{
    for (int32_t i = 0;; ++i) {
        SocketLock lock;
        if (i >= g_net.slotEnd)
            break;
        if (g_net.slots[i].inUse)
            Release(g_net.slots[i]);
    }
    Rely_Reset();
}

void Network_ResetTable()
{
    Network_FreeAllSockets();
}

int32_t Network_GetConnectTimeout()
{
    return g_net.connectTimeout;
}

void Network_SetConnectTimeout(int32_t milliseconds)
{
    g_net.connectTimeout = milliseconds;
}

bool Network_AsyncConnect()
{
    return g_net.asyncConnect;
}

void Network_SetAsyncConnect(bool on)
{
    g_net.asyncConnect = on;
}

// --- events

void Network_PostConnectEvent(int32_t serverId, int32_t socketId, int32_t port, int32_t otherPort, const char* ip,
                              bool connected)
{
    EventMap map(SHAPE_CONNECT);
    map.Number(connected ? 1 : 2);
    map.Number(serverId);
    map.Number(socketId);
    map.Number(port);
    map.Number(otherPort);
    map.Address(ip);
    Async_PostMapEvent(map.Publish(), ASYNC_NETWORKING);
}

namespace {

EventShape DataShape(int32_t serverId, int32_t messageType)
{
    constexpr EventShape kShapes[2][2] = {{SHAPE_DATA, SHAPE_DATA_TYPE}, {SHAPE_DATA_SERVER, SHAPE_DATA_SERVER_TYPE}};
    return kShapes[serverId >= 0][messageType != NET_MESSAGE_NONE];
}

constexpr int32_t kSizeAt = 2; // the place of "size" and "buffer" in every data event's shape
constexpr int32_t kBufferAt = 3;

RValue BufferRef(int32_t bufferId)
{
    RValue buffer;
    buffer.kind = VALUE_REF;
    buffer.flags = 0;
    buffer.v64 = int64_t(uint64_t(uint32_t(REFTYPE_BUFFER)) << 32 | uint32_t(bufferId));
    return buffer;
}

// A data event's values in its shape's order.
void FillDataEvent(EventMap& map, int32_t socketId, int32_t bufferId, int32_t size, const char* ip, int32_t port,
                   int32_t serverId, int32_t messageType)
{
    map.Number(3);
    map.Number(socketId);
    map.Number(size);
    map.Value(BufferRef(bufferId));
    map.Address(ip);
    map.Number(port);
    if (serverId >= 0)
        map.Number(serverId);
    if (messageType != NET_MESSAGE_NONE)
        map.Number(messageType);
}

} // namespace

void Network_PostDataEvent(int32_t socketId, int32_t bufferId, int32_t size, const char* ip, int32_t port,
                           int32_t serverId, int32_t messageType)
{
    EventMap map(DataShape(serverId, messageType));
    FillDataEvent(map, socketId, bufferId, size, ip, port, serverId, messageType);
    Async_PostBufferEvent(map.Publish(), bufferId, ASYNC_NETWORKING);
}

void Network_PostDataEvents(const NetMessage* messages, int32_t count, int32_t socketId, const char* ip, int32_t port,
                            int32_t serverId)
{
    // A busy socket posts a batch a frame: the batch's lists keep their room for the next (main thread only).
    static struct {
        std::vector<const uint8_t*> bytes;
        std::vector<int32_t> sizes;
        std::vector<int32_t> buffers;
        std::vector<CDS_Map*> maps;
        std::vector<int32_t> posted;
    } batch;
    std::vector<const uint8_t*>& bytes = batch.bytes;
    std::vector<int32_t>& sizes = batch.sizes;
    std::vector<int32_t>& buffers = batch.buffers;
    std::vector<CDS_Map*>& maps = batch.maps;
    std::vector<int32_t>& posted = batch.posted;
    bytes.resize(size_t(count));
    sizes.resize(size_t(count));
    buffers.resize(size_t(count));
    maps.resize(size_t(count));
    posted.resize(size_t(count));
    size_t made = 0;
    for (int32_t i = 0; i < count; ++i) {
        bytes[size_t(i)] = messages[i].data;
        sizes[size_t(i)] = messages[i].length;
    }
    Buffer_CreateCopies(bytes.data(), sizes.data(), count, buffers.data());
    // The socket's values are laid out once; each message sets its own.
    for (int32_t i = 0; i < count;) {
        const int32_t messageType = messages[i].messageType;
        EventMap map(DataShape(serverId, messageType));
        FillDataEvent(map, socketId, -1, 0, ip, port, serverId, messageType);
        CDS_MapRun run(map.MapShape(), map.Values());
        for (; i < count && messages[i].messageType == messageType; ++i) {
            const int32_t buffer = buffers[size_t(i)];
            if (buffer < 0)
                continue;
            RValue size;
            RValue_InitReal(&size, sizes[size_t(i)]);
            run.SetPlain(kSizeAt, size);
            run.SetPlain(kBufferAt, BufferRef(buffer));
            maps[made] = run.Make();
            posted[made++] = buffer;
        }
    }
    Async_PostBufferEvents(maps.data(), posted.data(), int32_t(made), ASYNC_NETWORKING);
}

void Network_PostConnectResultEvent(int32_t socketId, bool succeeded, const char* ip, int32_t port)
{
    EventMap map(SHAPE_CONNECT_RESULT);
    map.Number(4);
    map.Number(socketId);
    map.Number(socketId);
    map.Number(succeeded ? 1 : 0);
    map.Address(ip);
    map.Number(port);
    Async_PostMapEvent(map.Publish(), ASYNC_NETWORKING);
}

// --- the frame's step

void Network_PollServers()
{
    SocketLock lock;
    for (NetworkSlot& slot : g_net.slots) {
        if (slot.inUse && slot.server)
            slot.server->Poll();
    }
}

namespace {

// The interface set: rebuilt when it may have changed (each call looks), true when it differs from the last one.
bool Network_RefreshInterfaces()
{
    const int64_t now = Timing_GetTimeMicros();
    if (g_net.interfacesRead >= 0 && now - g_net.interfacesRead < kInterfaceRescanMicros)
        return false;
    const bool first = g_net.interfacesRead < 0;
    g_net.interfacesRead = now;
    std::vector<uint32_t> found = Net_LinkLocalInterfaces();
    if (!first && found == g_net.interfaces)
        return false;
    g_net.interfaces = std::move(found);
    return true;
}

} // namespace

const std::vector<uint32_t>& Network_Interfaces(bool fresh)
{
    if (fresh)
        g_net.interfacesRead = -1;
    if (g_net.interfacesRead < 0)
        Network_RefreshInterfaces();
    return g_net.interfaces;
}

void Network_Process()
{
    bool anyMulticast = false;
    {
        SocketLock lock;
        for (int32_t i = 0; i < g_net.slotEnd; ++i) {
            const NetworkSlot& slot = g_net.slots[i];
            zzSocket* socket = slot.socket ? slot.socket : slot.server ? slot.server->m_listener : nullptr;
            anyMulticast = anyMulticast || (slot.inUse && socket && socket->m_multicast);
        }
    }
    const bool changed = anyMulticast && Network_RefreshInterfaces();
    {
        SocketLock lock;
        for (int32_t i = 0; i < g_net.slotEnd; ++i) {
            NetworkSlot& slot = g_net.slots[i];
            if (!slot.inUse)
                continue;
            if (zzServer* server = slot.server) {
                if (changed && server->m_listener && server->m_listener->m_multicast)
                    server->m_listener->SyncMulticast(g_net.interfaces);
                server->Poll();
                continue;
            }
            zzSocket* socket = slot.socket;
            if (!socket)
                continue;
            if (changed && socket->m_multicast)
                socket->SyncMulticast(g_net.interfaces);
            socket->ProcessConnect();
            if (socket->m_handle != kNetInvalid)
                socket->FlushSendQueue();
            if (!socket->m_hasReceiveBuffer || slot.owner || socket->m_connectPending || socket->m_wsConnecting ||
                socket->m_handshaking)
                continue;
            if (Socket_IsStream(socket->m_kind))
                socket->ReceiveStream(nullptr);
            else if (Socket_IsDatagram(socket->m_kind))
                socket->ReceiveDatagrams();
        }
    }
    Rely_Process();
}
