// The network_* built-ins: thin handlers over the socket table, zzSocket and zzServer. Every one refuses in
// live-wallpaper mode before it touches anything.
#include "net/Network_Builtins.h"

#include "core/Console.h"
#include "core/RValue.h"
#include "core/Runtime_Error.h"
#include "data/Buffer_Manager.h"
#include "net/Network_Rely.h"
#include "net/Network_Sockets.h"
#include "net/zzServer.h"
#include "net/zzSocket.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"

#include <algorithm>
#include <string>

namespace {

constexpr int32_t kScriptReceiveBuffer = 65536;
constexpr int32_t kMaxServerClients = 1014;

// Frees the old value first, because handlers often store a failure value early and overwrite it
// once the call succeeds.
void Real(RValue& result, double value)
{
    RValue_Free(&result);
    RValue_InitReal(&result, value);
}

// The socket of a used slot, or null.
zzSocket* SocketOf(int32_t id)
{
    // Gives null for a server's slot too, since such a slot has no socket of its own. Use
    // SocketOrListener where a server is acceptable.
    NetworkSlot* slot = Network_Slot(id);
    return slot && slot->inUse ? slot->socket : nullptr;
}

// The slot's socket, or its server's listening socket.
zzSocket* SocketOrListener(int32_t id)
{
    NetworkSlot* slot = Network_Slot(id);
    if (!slot || !slot->inUse)
        return nullptr;
    return slot->socket ? slot->socket : slot->server ? slot->server->m_listener : nullptr;
}

// The bytes a send takes from a buffer argument: at most the buffer's size. Null when the argument names none.
const uint8_t* BufferBytes(RValue* args, int n, int32_t wanted, int32_t* size)
{
    const int32_t id = Arg_RefIndex(args, n, REFTYPE_BUFFER, true);
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer)
        return nullptr;
    *size = std::clamp(wanted, 0, buffer->m_size);
    // Points into the buffer itself, not a copy, so it holds only as long as that storage does.
    // The size is clamped: 500 wanted from a 200-byte buffer gives 200, a negative count gives 0.
    return buffer->m_data;
}

// Returns the slot number, or -1 on failure. The socket is put in its slot before Create and Bind
// run, so that one FreeSocket call can undo everything when binding fails.
int32_t CreateSocket(int32_t kind, bool bind, int32_t port)
{
    if (kind == eSocketType_bluetooth) {
        Runtime_Error("Error: Bluetooth not yet implemented");
        return -1;
    }
    SocketLock lock;
    const int32_t id = Network_AllocSlot();
    if (id < 0) {
        Runtime_Error("Cannot allocate any more sockets");
        return -1;
    }
    auto* socket = new zzSocket(kind, kSocketMaxMessageScript);
    socket->m_id = id;
    socket->m_receive.resize(kScriptReceiveBuffer);
    socket->m_hasReceiveBuffer = true;
    Network_Slot(id)->socket = socket;
    // A stream socket that is not to be bound is left without a Create call here; datagram sockets
    // get theirs even when no port was asked for.
    if (bind || Socket_IsDatagram(kind))
        socket->Create();
    // Kind 3 skips the bind even when one was requested, and the call still returns its slot.
    if (bind && kind != 3 && socket->Bind(port) != 0) {
        FreeSocket(id);
        return -1;
    }
    return id;
}

void F_CreateSocket(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (!Network_RefusedInWallpaper("network_create_socket"))
        Real(result, CreateSocket(ZZGI32(args, 0), false, 0));
}

void F_CreateSocketExt(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (!Network_RefusedInWallpaper("network_create_socket_ext"))
        Real(result, CreateSocket(ZZGI32(args, 0), true, ZZGI32(args, 1)));
}

// Arguments are checked before the lock is taken and a slot is claimed, so a refused call has
// nothing to undo. The client maximum must lie in 1..1014.
int32_t CreateServer(RValue* args, bool raw)
{
    const int32_t kind = ZZGI32(args, 0);
    const int32_t port = ZZGI32(args, 1);
    const int32_t maximum = ZZGI32(args, 2);
    if (maximum > kMaxServerClients) {
        Runtime_Error("Maximum number of clients for server must be less than %d on this platform", kMaxServerClients);
        return -1;
    }
    if (maximum < 1) {
        Runtime_Error("Maximum number of clients for server cannot be less than 1");
        return -1;
    }
    if (kind == eSocketType_bluetooth) {
        Runtime_Error("Error: Bluetooth not yet implemented");
        return -1;
    }
    if (kind == eSocketType_wss) {
        Runtime_Error("Error: WSS not yet implemented");
        return -1;
    }
    SocketLock lock;
    const int32_t id = Network_AllocSlot();
    if (id < 0) {
        Runtime_Error("Cannot allocate anymore sockets");
        return -1;
    }
    auto* server = new zzServer(raw);
    Network_Slot(id)->server = server;
    // The server already sits in its slot, so FreeSocket releases both when opening fails.
    if (server->Open(kind, port, maximum, false) != 0) {
        FreeSocket(id);
        return -1;
    }
    // The server learns its slot number only after a successful open.
    server->SetId(id);
    return id;
}

void F_CreateServer(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (!Network_RefusedInWallpaper("network_create_server"))
        Real(result, CreateServer(args, false));
}

void F_CreateServerRaw(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (!Network_RefusedInWallpaper("network_create_server_raw"))
        Real(result, CreateServer(args, true));
}

// --- connects

struct ConnectForm {
    // What sets the four connect built-ins apart. The name is used for the live-wallpaper refusal;
    // countChecked makes the handler itself insist on exactly three arguments.
    const char* name;
    bool raw;
    bool async;
    bool countChecked;
};

// Shared body of the four connect built-ins. The blocking forms return the connect code; the async
// forms return the socket's own id when the code is not negative, else -1. With id 5 and code 0
// that is 0 for network_connect and 5 for network_connect_async. A negative id or a wrong count
// raises an error and leaves result untouched.
void Connect(RValue& result, int argc, RValue* args, const ConnectForm& form)
{
    if (Network_RefusedInWallpaper(form.name))
        return;
    const int32_t id = ZZGI32(args, 0);
    if (id < 0) {
        Runtime_Error("Illegal socket index");
        return;
    }
    if (form.countChecked && argc != 3) {
        Runtime_Error("Illegal argument count");
        return;
    }
    const std::string address = ZZGS(args, 1);
    const int32_t port = ZZGI32(args, 2);
    SocketLock lock;
    zzSocket* socket = SocketOf(id);
    if (!socket) {
        Real(result, -1);
        return;
    }
    // Recorded on the socket because StreamSocketFor later compares it with the kind of send used.
    socket->m_raw = form.raw;
    const bool websocket = socket->IsWebSocket();
    // The async switch is shared by all connects, so it is turned on for this one and put back
    // afterwards. The lock is held throughout, and F_SetConfig changes the switch under the same
    // lock. A form that is not async keeps whatever the script configured.
    const bool saved = Network_AsyncConnect();
    if (form.async)
        Network_SetAsyncConnect(true);
    int code;
    // Only a blocking raw connect on a socket that is no WebSocket goes straight to Connect, with
    // the handshake switched off. The rest go through ConnectWrap, whose last argument is true for
    // the non-raw forms.
    if (form.raw && !form.async && !websocket) {
        socket->m_handshakeWanted = false;
        code = socket->Connect(address.c_str(), port);
    } else {
        code = socket->ConnectWrap(address.c_str(), port, !form.raw);
    }
    Network_SetAsyncConnect(saved);
    Real(result, form.async ? (code >= 0 ? id : -1) : code);
}

void F_Connect(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Connect(result, argc, args, {"network_connect", false, false, true});
}

void F_ConnectRaw(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Connect(result, argc, args, {"network_connect_raw", true, false, false});
}

void F_ConnectAsync(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Connect(result, argc, args, {"network_connect_async", false, true, true});
}

void F_ConnectRawAsync(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Connect(result, argc, args, {"network_connect_raw_async", true, true, false});
}

// --- sends

// The stream socket a send built-in names; null after its message. A socket of the other framing is still used.
zzSocket* StreamSocketFor(const char* name, int32_t id, bool raw)
{
    // An unused slot gives null without a message; a server or a socket that is no stream is
    // reported on the debug console.
    NetworkSlot* slot = Network_Slot(id);
    if (!slot || !slot->inUse)
        return nullptr;
    if (slot->server) {
        g_DebugConsole.Output("%s() - can only be used on TCP sockets (not servers)\n", name);
        return nullptr;
    }
    zzSocket* socket = slot->socket;
    if (!socket || !Socket_IsStream(socket->m_kind)) {
        g_DebugConsole.Output("%s() - can only be used on TCP sockets\n", name);
        return nullptr;
    }
    // Mixing the two styles only warns. The send goes ahead in the style of the built-in that was
    // called, not of the one that connected.
    if (socket->m_raw != raw)
        g_DebugConsole.Output("WARNING: %s() called on %s socket - you appear to be mixing raw/non-raw APIs.\n", name,
                              raw ? "NON-RAW" : "RAW");
    return socket;
}

void F_SendPacket(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (Network_RefusedInWallpaper("network_send_packet"))
        return;
    // Stored up front, so every early return below reports -1.
    Real(result, -1);
    SocketLock lock;
    zzSocket* socket = StreamSocketFor("network_send_packet", ZZGI32(args, 0), false);
    int32_t size = 0;
    const uint8_t* bytes = BufferBytes(args, 1, ZZGI32(args, 2), &size);
    if (!socket || !bytes)
        return;
    // A WebSocket carries the packet in its own messages; other streams use SendPacket. F_SendRaw
    // passes false where this passes true as the third argument.
    Real(result,
         double(socket->IsWebSocket() ? socket->SendWebSocket(bytes, size, true, false) : socket->SendPacket(bytes, size)));
}

void F_SendRaw(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (Network_RefusedInWallpaper("network_send_raw"))
        return;
    Real(result, -1);
    // Options are 0 for none, 1 for binary and 2 for text. 3 is both bits at once and gets its own
    // message; all other values are refused before the socket is looked up.
    const int32_t options = argc > 3 ? ZZGI32(args, 3) : 0;
    if (options == 3) {
        Runtime_Error("network_send_raw() - Invalid combined use of network_send_binary and network_send_text");
        return;
    }
    if (options > 3 || options < 0) {
        Runtime_Error("network_send_raw() - Invalid 'options' parameter");
        return;
    }
    SocketLock lock;
    zzSocket* socket = StreamSocketFor("network_send_raw", ZZGI32(args, 0), true);
    if (!socket)
        return;
    const bool websocket = socket->IsWebSocket();
    // Binary and text are a choice between WebSocket message types, so on another stream only 0 is
    // accepted.
    if (!websocket && options == 1) {
        Runtime_Error("network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket");
        return;
    }
    if (!websocket && options == 2) {
        Runtime_Error("network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket");
        return;
    }
    int32_t size = 0;
    const uint8_t* bytes = BufferBytes(args, 1, ZZGI32(args, 2), &size);
    if (!bytes)
        return;
    if (websocket)
        Real(result, double(socket->SendWebSocket(bytes, size, false, options & 2)));
    else
        Real(result, double(socket->Send(bytes, size_t(size))));
}

// Accepts a datagram socket or a server whose listener is one. Returns the bytes taken from the
// buffer, after clamping, or the negative code of a failed send.
void F_SendBroadcast(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (Network_RefusedInWallpaper("network_send_broadcast"))
        return;
    Real(result, -1);
    int32_t size = 0;
    const uint8_t* bytes = BufferBytes(args, 2, ZZGI32(args, 3), &size);
    if (!bytes) {
        Runtime_Error("Illegal Buffer ID");
        return;
    }
    const int32_t id = ZZGI32(args, 0);
    SocketLock lock;
    zzSocket* socket = SocketOrListener(id);
    // Tested after the lookup only to choose the message: SocketOrListener already gives null for
    // such a slot.
    if (!Network_Slot(id) || !Network_Slot(id)->inUse) {
        g_DebugConsole.Output("network_send_broadcast - invalid socket ID specified (%d)\n", id);
        return;
    }
    if (!socket || !Socket_IsDatagram(socket->m_kind)) {
        g_DebugConsole.Output("network_send_broadcast - can only send broadcast on UDP sockets\n");
        return;
    }
    const int sent = socket->SendBroadcast(ZZGI32(args, 1), bytes, size_t(size));
    Real(result, sent < 0 ? sent : size);
}

// Shared by the framed and raw UDP sends; result stays -1 when the socket or buffer is missing or
// the socket is a stream.
void SendUdp(RValue& result, RValue* args, const char* name, bool framed)
{
    if (Network_RefusedInWallpaper(name))
        return;
    Real(result, -1);
    const int32_t id = ZZGI32(args, 0);
    const std::string host = ZZGS(args, 1);
    const int32_t port = ZZGI32(args, 2);
    int32_t size = 0;
    const uint8_t* bytes = BufferBytes(args, 3, ZZGI32(args, 4), &size);
    SocketLock lock;
    NetworkSlot* slot = Network_Slot(id);
    zzSocket* socket = SocketOrListener(id);
    if (!socket || !bytes)
        return;
    // slot needs no null test, because a socket was found through it. Reliable delivery applies to
    // the framed form on a slot's own datagram socket; a server's listener, or the raw form, takes
    // the plain SendTo below even with m_reliable set.
    if (framed && slot->socket && socket->m_reliable && Socket_IsDatagram(socket->m_kind)) {
        Real(result, Rely_Send(id, host.c_str(), port, bytes, size));
        return;
    }
    if (Socket_IsStream(socket->m_kind)) {
        g_DebugConsole.Output("%s() - can only send UDP on UDP sockets\n", name);
        return;
    }
    Real(result, double(socket->SendTo(host.c_str(), port, bytes, size, framed)));
}

void F_SendUdp(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    SendUdp(result, args, "network_send_udp", true);
}

void F_SendUdpRaw(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    SendUdp(result, args, "network_send_udp_raw", false);
}

// --- the rest

void F_Resolve(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (Network_RefusedInWallpaper("network_resolve"))
        return;
    std::string text;
    // A failed lookup gives an empty string, with anything the lookup had already written thrown
    // away.
    if (!Network_ResolveToText(ZZGS(args, 0), &text))
        text.clear();
    RValue_Free(&result);
    RValue_InitString(&result, text.c_str());
}

void F_Destroy(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (!Network_RefusedInWallpaper("network_destroy"))
        FreeSocket(ZZGI32(args, 0));
}

void F_SetTimeout(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (Network_RefusedInWallpaper("network_set_timeout"))
        return;
    SocketLock lock;
    zzSocket* socket = SocketOrListener(ZZGI32(args, 0));
    // 0 stands for a slot with neither a socket nor a listener; otherwise the result is what
    // SetTimeouts returns.
    Real(result, socket ? socket->SetTimeouts(ZZGI32(args, 1), ZZGI32(args, 2)) : 0);
}

// network_set_config's options that name a socket (and refuse a server where they say so).
struct SocketOption {
    // The number the script passes, which is also the case taken in ApplySocketOption.
    int32_t option;
    const char* serverError; // null: a server's listening socket takes it
};
// Must be kept in step with the switch in ApplySocketOption: a row added here without a case there
// falls into the default and changes the message limit.
const SocketOption kSocketOptions[] = {
    {2, "unable to enable reliable UDP on a server it must be a socket"},
    {3, "unable to disable reliable UDP on a server it must be a socket"},
    {4, nullptr},
    {5, "unable to set WS Protocol on a server it must be a socket"},
    {6, nullptr},
    {7, nullptr},
    {8, nullptr},
};

// Relies on F_SetConfig having matched option against kSocketOptions, so the default case means 8.
// Options 2 and 3, like 6 and 7, are the on and off halves of one setting.
int32_t ApplySocketOption(int32_t option, zzSocket* socket, RValue* args, int argc)
{
    switch (option) {
    case 2:
    case 3:
        socket->m_reliable = option == 2;
        return 0;
    case 4:
        return socket->SetHardClose();
    case 5:
        // Without a third argument the protocol is reset to empty.
        socket->m_wsProtocol = argc > 2 ? ZZGS(args, 2) : "";
        return 0;
    case 6:
    case 7:
        socket->SetMulticast(option == 6);
        return 0;
    default:
        // A negative limit becomes 0, and a missing argument keeps the current one.
        socket->m_maxMessage = argc > 2 ? std::max(0, ZZGI32(args, 2)) : socket->m_maxMessage;
        return 0;
    }
}

// Options 0 and 1 change settings shared by all sockets and take their value as the second
// argument. For the others that argument is the socket, and a value, where there is one, comes
// third.
void F_SetConfig(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (Network_RefusedInWallpaper("network_set_config"))
        return;
    // 0 remains the result for the shared settings, for an unused slot and for an option refused
    // on a server; an unknown option gives -1.
    Real(result, 0);
    const int32_t option = argc > 0 ? ZZGI32(args, 0) : -1;
    SocketLock lock;
    if (option == 0) {
        // Leaving the value out restores the default timeout; for option 1 it turns async connects
        // off.
        Network_SetConnectTimeout(argc > 1 ? ZZGI32(args, 1) : kNetworkDefaultConnectTimeout);
        return;
    }
    if (option == 1) {
        Network_SetAsyncConnect(argc > 1 && ZZGB(args, 1));
        return;
    }
    const SocketOption* row = std::find_if(std::begin(kSocketOptions), std::end(kSocketOptions),
                                           [&](const SocketOption& r) { return r.option == option; });
    if (row == std::end(kSocketOptions)) {
        Runtime_Error("network_set_config : unknown parameter");
        Real(result, -1);
        return;
    }
    NetworkSlot* slot = Network_Slot(argc > 1 ? ZZGI32(args, 1) : -1);
    if (!slot || !slot->inUse)
        return;
    if (slot->server && row->serverError) {
        // Passed through "%s" so that the table's text is never read as a format string.
        Runtime_Error("%s", row->serverError);
        return;
    }
    // A used slot holds either a socket or a server, so without a socket the server pointer is
    // followed untested.
    zzSocket* socket = slot->socket ? slot->socket : slot->server->m_listener;
    if (socket)
        Real(result, ApplySocketOption(option, socket, args, argc));
}

// The last column is the argument count handed to Function_Add. network_set_config has -1 because
// its count varies with the option, and its handler tests argc before each optional argument.
const BuiltinFunction kNetworkRows[] = {
    {"network_create_socket", F_CreateSocket, 1},
    {"network_create_socket_ext", F_CreateSocketExt, 2},
    {"network_create_server", F_CreateServer, 3},
    {"network_create_server_raw", F_CreateServerRaw, 3},
    {"network_connect", F_Connect, 3},
    {"network_connect_raw", F_ConnectRaw, 3},
    {"network_connect_async", F_ConnectAsync, 3},
    {"network_connect_raw_async", F_ConnectRawAsync, 3},
    {"network_send_packet", F_SendPacket, 3},
    {"network_send_raw", F_SendRaw, 3},
    {"network_send_broadcast", F_SendBroadcast, 4},
    {"network_send_udp", F_SendUdp, 5},
    {"network_send_udp_raw", F_SendUdpRaw, 5},
    {"network_resolve", F_Resolve, 1},
    {"network_destroy", F_Destroy, 1},
    {"network_set_timeout", F_SetTimeout, 3},
    {"network_set_config", F_SetConfig, -1},
};

} // namespace

void Network_RegisterBuiltins()
{
    // The socket table is reset before the first handler that uses it is registered.
    Network_ResetTable();
    for (const BuiltinFunction& row : kNetworkRows)
        Function_Add(row.name, row.handler, row.argc, 0);
}
