/*
 * Links the game to a companion program over one socket and keeps the wallpaper configuration and
 * subscription data in step with it. Messages in both directions are a 4-byte length followed by
 * that many bytes of JSON. Wallpaper_StartLink makes the first connection; Wallpaper_ServeLink
 * must then be called regularly, as it pings, reconnects, sends what waits and reads what arrived.
 * A received message can replace a held value and raise an event in the game. The built-ins create
 * the holders that the getters read, and all of it shares g_wallpaper, which Wallpaper_StopLink
 * resets.
 */
#include "shell/Wallpaper.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/Timing.h"
#include "core/ZZObjectBase.h"
#include "data/Json_Value.h"
#include "data/Json_Writer.h"
#include "objects/Event_Dispatch.h"
#include "platform/net/NetSocket.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Event_Numbers.h"
#include "shell/CommandLine.h"
#include "shell/Window_Wallpaper.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Declared here because SendText uses it ahead of its definition.
int64_t Wallpaper_Send(const char* text, uint32_t length);

// The most taken by one read, not a limit on messages: longer ones gather in received over several
// reads.
constexpr size_t kReadSize = 65536;
constexpr char kPing[] = "{\"type\": \"ping\"}";

// The one link of the process and what the game published.
struct WallpaperState {
    // Stays true when connecting fails, so that Wallpaper_ServeLink keeps trying.
    bool made = false;
    std::string host;
    int32_t port = 0;
    // kNetInvalid means there is no link. Any send can end in Drop, so code that goes on using the
    // link afterwards has to test this again.
    NetHandle socket = kNetInvalid;
    bool connecting = false;
    // The time of the last ping attempt, which also paces reconnecting.
    int64_t lastPing = 0;
    std::vector<uint8_t> received; // whole messages are taken from the front
    std::string unsent;            // what the socket has not taken yet, sent first by the next send or frame

    // Kept as text so they can be sent again whenever the companion reports "connected". The two
    // messages are complete with type and value; initialConfig is the bare configuration, kept for
    // "config_reset".
    std::string definitionMessage, initialConfig, subscriptionMessage;
    // {"type", "value"} structs, kept alive for the game; the collector's shutdown forgets them.
    ZZObjectBase* configHolder = nullptr;
    ZZObjectBase* subscriptionHolder = nullptr;
};
WallpaperState g_wallpaper;

// --- values

RValue* Member(ZZObjectBase* object, const char* name)
{
    // A missing member and an unset one both give null, as does a null object, so callers need one
    // test only. The result points at the object's own cell and must not outlive it.
    RValue* cell = object ? object->FindVarSlotByName(name) : nullptr;
    return cell && cell->Kind() != VALUE_UNSET ? cell : nullptr;
}

bool IsStruct(const RValue* value)
{
    // Methods and instances are objects by kind too, and are ruled out here.
    return value && value->Kind() == VALUE_OBJECT && value->obj && !value->obj->IsMethod() &&
           value->obj->m_kind != OBJECT_KIND_INSTANCE;
}

ZZObjectBase* NewStruct()
{
    ZZObjectBase* object = ZZObjectBase_Alloc(0);
    Struct_InitObject(object);
    return object;
}

std::string JsonOf(const RValue& value)
{
    JsonWriter writer(JsonLayout::Plain);
    Json_WriteValue(writer, nullptr, &value);
    return std::string(writer.Data(), writer.Size());
}

std::string JsonOf(ZZObjectBase* object)
{
    RValue value;
    RValue_InitObject(&value, object);
    return JsonOf(value);
}

// {"type": type, "value": the value's JSON text}
std::string Message(const char* type, const std::string& valueJson)
{
    JsonWriter writer(JsonLayout::Plain);
    writer.BeginObject();
    writer.Key("type");
    writer.String(type);
    writer.Key("value");
    // The value is JSON already and goes in as it is; String would turn it into one quoted text.
    writer.RawValue(valueJson.data(), valueJson.size());
    writer.EndObject();
    return std::string(writer.Data(), writer.Size());
}

// A new holder {"type": type, "value": value}, kept alive in place of the old one.
void ReplaceHolder(ZZObjectBase** holder, const char* type, ZZObjectBase* value)
{
    if (*holder)
        ObjectContainer_Remove(*holder);
    ZZObjectBase* made = NewStruct();
    // Roots the new struct while its members are added; GC_KeepAlive takes over before the scope
    // ends.
    GCRootScope root(made);
    made->AddString("type", type, 0);
    made->AddObject("value", value, 0);
    GC_KeepAlive(made);
    GC_RegisterCache(holder);
    *holder = made;
}

// --- the socket

void Drop()
{
    // Both buffers are emptied with the socket: a partial message left from the old link would put
    // the length prefixes of the next one out of step. The holders and stored messages stay.
    if (g_wallpaper.socket != kNetInvalid)
        Net_Close(g_wallpaper.socket);
    g_wallpaper.socket = kNetInvalid;
    g_wallpaper.connecting = false;
    g_wallpaper.received.clear();
    g_wallpaper.unsent.clear();
}

bool Connect()
{
    NetAddress address;
    g_DiagnosticsConsole.Output("Connecting to %s:%i...\n", g_wallpaper.host.c_str(), g_wallpaper.port);
    NetHandle socket = Net_Resolve(g_wallpaper.host.c_str(), &address) ? Net_Open(true) : kNetInvalid;
    // Without a socket, the resolving or the opening failed; negating the error lets this share
    // the failure branch with Net_Connect.
    int started = socket == kNetInvalid ? -Net_LastError() : 0;
    if (socket != kNetInvalid) {
        address.SetPort(uint16_t(g_wallpaper.port));
        started = Net_Connect(socket, address);
    }
    if (started < 0) {
        g_DiagnosticsConsole.Output("Error connecting socket to %s:%i. Error code: %i, errno: %i!\n",
                                    g_wallpaper.host.c_str(), g_wallpaper.port, -started, errno);
        if (socket != kNetInvalid)
            Net_Close(socket);
        return false;
    }
    g_wallpaper.socket = socket;
    // 1 means the connection is still being made, so a true result here does not yet mean
    // connected; Connected finds that out.
    g_wallpaper.connecting = started == 1;
    return true;
}

// True once the connection is made; a failed one is logged and dropped.
bool Connected()
{
    if (g_wallpaper.socket == kNetInvalid)
        return false;
    if (!g_wallpaper.connecting)
        return true;
    // A wait of 0 only asks, so the game's frame is not held up. Negative is an error, 0 still
    // under way, 1 made.
    const int state = Net_WaitConnect(g_wallpaper.socket, 0);
    if (state < 0) {
        g_DiagnosticsConsole.Output("Error connecting socket to %s:%i. Error code: %i, errno: %i!\n",
                                    g_wallpaper.host.c_str(), g_wallpaper.port, -state, -state);
        Drop();
        return false;
    }
    g_wallpaper.connecting = state == 0;
    return state == 1;
}

// Sends what waits; false (logged, link dropped) when the socket broke.
bool Flush()
{
    // A connection still being made counts as success: the text stays queued and the link is
    // intact. Only a lost socket gives false.
    if (!Connected())
        return g_wallpaper.socket != kNetInvalid;
    while (!g_wallpaper.unsent.empty()) {
        // The socket may take only a part: if 60 of 100 bytes go, the other 40 move to the front
        // and are tried next.
        const int64_t sent = Net_Send(g_wallpaper.socket, g_wallpaper.unsent.data(), g_wallpaper.unsent.size());
        // The socket is full for now, which is no failure; the rest waits for the next send or
        // frame.
        if (sent == -EAGAIN)
            return true;
        if (sent < 0) {
            g_DiagnosticsConsole.Output("Error sending packet. Error code: %i!\n", int(-sent));
            Drop();
            return false;
        }
        g_wallpaper.unsent.erase(0, size_t(sent));
    }
    return true;
}

void SendText(const std::string& text)
{
    // Empty text means the game has not published this message yet.
    if (!text.empty())
        Wallpaper_Send(text.data(), uint32_t(text.size()));
}

// --- messages from the companion

void ReportLinkError(const char* text)
{
    g_ReleaseConsole.Output("%s\n", text);
}

// The configuration or subscription data replaced by a struct value, and its event raised.
void ReplaceValue(ZZObjectBase* holder, const RValue* value, int32_t event)
{
    if (!IsStruct(value)) {
        ReportLinkError("Error in LiveWallpaper config update. Expected object as argument.");
        return;
    }
    // An update is dropped without a report until the game has created the holder.
    if (!holder || !IsStruct(Member(holder, "value")))
        return;
    // The value is stored before the event is raised, so the event's code already reads the new
    // one. The holder itself stays the same object.
    holder->AddValue("value", value, 0);
    PerformEventAll(EVENT_OTHER, event);
}

void SendConfig()
{
    if (g_wallpaper.configHolder)
        SendText(JsonOf(g_wallpaper.configHolder));
}

void HandleMessage(const char* text)
{
    RValue message;
    RValue_InitUnset(&message);
    if (!Json_Parse(text, &message)) {
        ReportLinkError("JSON parse error of packet.");
        RValue_Free(&message);
        return;
    }
    if (!IsStruct(&message)) {
        ReportLinkError("Unsupported structure of packet.");
        RValue_Free(&message);
        return;
    }
    // Keeps the parsed message alive while the handling allocates and runs game events.
    GCRootScope root(message.obj);
    const RValue* type = Member(message.obj, "type");
    const RValue* value = Member(message.obj, "value");
    // A missing type, or one that is no string, becomes empty text, matches no branch and is
    // ignored.
    const std::string kind = type && type->Kind() == VALUE_STRING && type->str ? type->str->text : "";
    if (kind == "config_update") {
        ReplaceValue(g_wallpaper.configHolder, value, OTHER_WALLPAPER_CONFIG);
    } else if (kind == "config_reset") {
        RValue initial;
        RValue_InitUnset(&initial);
        // Parsed afresh from text, so changes the game made to the live struct do not find their
        // way into the reset.
        if (Json_Parse(g_wallpaper.initialConfig.c_str(), &initial))
            ReplaceValue(g_wallpaper.configHolder, &initial, OTHER_WALLPAPER_CONFIG);
        else
            ReportLinkError("JSON parse error of LiveWallpaper config update.");
        RValue_Free(&initial);
        // Tells the companion which configuration is in force after the reset.
        SendConfig();
    } else if (kind == "connected") {
        // Taken over before the replies, so that SendConfig sends the companion's values back and
        // not the older ones. The replies then repeat all that was published, the definition ahead
        // of the configuration.
        if (value)
            ReplaceValue(g_wallpaper.configHolder, value, OTHER_WALLPAPER_CONFIG);
        SendText(g_wallpaper.definitionMessage);
        SendConfig();
        SendText(g_wallpaper.subscriptionMessage);
    } else if (kind == "subscription_data") {
        ReplaceValue(g_wallpaper.subscriptionHolder, value, OTHER_WALLPAPER_SUBSCRIPTION);
    }
    RValue_Free(&message);
}

// Every whole message at the front of what was received; false when one announces more than the link takes.
bool HandleWholeMessages()
{
    std::vector<uint8_t>& buffer = g_wallpaper.received;
    size_t at = 0;
    // Suppose 15 bytes hold a message of 6 and the start of one of 20. The first moves at to 10; 5
    // bytes remain, enough for the length, but 1 byte of text is less than 20, so the loop ends.
    // The first 10 bytes are erased and 5 stay for the next read.
    while (buffer.size() - at >= 4) {
        uint32_t length = 0;
        std::memcpy(&length, buffer.data() + at, 4);
        // Checked before waiting for the text, so an oversized message is not gathered first.
        if (length > uint32_t(kWallpaperMaxMessage)) {
            g_DiagnosticsConsole.Output("NetworkManager::Process, message of %u bytes refused: the link is closed.\n",
                                        length);
            return false;
        }
        if (buffer.size() - at - 4 < length)
            break;
        // A copy, because handling the message may drop the link and clear the buffer; it also
        // gives the parser a terminated text.
        const std::string text(reinterpret_cast<const char*>(buffer.data() + at + 4), length);
        at += 4 + length;
        g_DiagnosticsConsole.Output("NetworkManager::Process, processing message of %i bytes: %s.\n", int(length),
                                    text.c_str());
        HandleMessage(text.c_str());
        // Drop has emptied the buffer by now, so the erase below would reach past its end.
        if (g_wallpaper.socket == kNetInvalid)
            return true; // a send inside the handling broke the link
    }
    buffer.erase(buffer.begin(), buffer.begin() + ptrdiff_t(at));
    return true;
}

void Receive()
{
    std::vector<uint8_t> chunk(kReadSize);
    // Tested again each round, since HandleWholeMessages also returns true when a send inside it
    // dropped the link.
    while (g_wallpaper.socket != kNetInvalid) {
        const int64_t got = Net_Receive(g_wallpaper.socket, chunk.data(), chunk.size());
        if (got == -EAGAIN)
            return;
        // 0 means the other side closed the connection.
        if (got <= 0) {
            Drop(); // closed by the companion, or broken: a new link at the next ping time
            return;
        }
        g_DiagnosticsConsole.Output("NetworkManager::Process, read %i bytes.\n", int(got));
        g_wallpaper.received.insert(g_wallpaper.received.end(), chunk.data(), chunk.data() + got);
        if (!HandleWholeMessages()) {
            Drop();
            return;
        }
    }
}

// --- building the configuration from its definition

bool DefinitionError(std::string* error, const std::string& text)
{
    *error = text;
    return false;
}

bool IsScalar(const RValue& value)
{
    const uint32_t kind = value.Kind();
    return kind == VALUE_NUMBER || kind == VALUE_BOOL || kind == VALUE_STRING || kind == VALUE_INT32 ||
           kind == VALUE_INT64;
}

bool BuildConfig(const RValue& definition, ZZObjectBase* into, std::string* error)
{
    // The caller must have checked that this is an array, as arr is read without a test. An entry
    // named "speed" with value 3 and a section "look" whose child "hue" is 9 give {speed: 3, look:
    // {hue: 9}}.
    const RefArray* array = definition.arr;
    for (int32_t i = 0; array && i < array->length; ++i) {
        const RValue& member = array->items[i];
        if (!IsStruct(&member))
            return DefinitionError(error, "Error in LiveWallpaper config definition. Array members should be objects.");
        const RValue* type = Member(member.obj, "type");
        const RValue* name = Member(member.obj, "name");
        const RValue* value = Member(member.obj, "value");
        const char* nameText = name && name->Kind() == VALUE_STRING && name->str ? name->str->text : nullptr;
        if (type && type->Kind() == VALUE_STRING && type->str && std::strcmp(type->str->text, "section") == 0) {
            const RValue* children = Member(member.obj, "children");
            if (!children || children->Kind() != VALUE_ARRAY)
                return DefinitionError(
                    error, "Error in LiveWallpaper config definition. Expected array in children property in section.");
            ZZObjectBase* nested = NewStruct();
            // Nothing else holds the nested struct until it is added to its parent.
            GCRootScope root(nested);
            if (!BuildConfig(*children, nested, error))
                return false;
            // A section without a name is still checked for errors, but its contents are left out.
            if (nameText)
                into->AddObject(nameText, nested, 0);
            continue;
        }
        // An entry without a text name or a value is skipped and is no error.
        if (!nameText || !value)
            continue;
        if (!IsScalar(*value)) {
            char text[512];
            std::snprintf(text, sizeof text,
                          "Error in LiveWallpaper config definition. Unsupported value of property '%s' of kind '%i'.",
                          nameText, int(value->Kind()));
            return DefinitionError(error, text);
        }
        into->AddValue(nameText, value, 0);
    }
    return true;
}

// --- built-ins

void F_WallpaperSetConfig(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (args[0].Kind() != VALUE_ARRAY) {
        Runtime_Error("Error in LiveWallpaper config definition. Expected array.");
        return;
    }
    ZZObjectBase* config = NewStruct();
    // Protects the struct while BuildConfig fills it, before the holder refers to it.
    GCRootScope root(config);
    std::string error;
    // The build finishes before any state changes, so a bad definition leaves the earlier
    // configuration in force.
    if (!BuildConfig(args[0], config, &error)) {
        // A raise that returns (outside a script) reports the parse failure after the cause.
        Runtime_ErrorText(error.c_str());
        Runtime_Error("Error parsing LiveWallpaper initial config.");
        return;
    }
    g_wallpaper.definitionMessage = Message("config_definition", JsonOf(args[0]));
    ReplaceHolder(&g_wallpaper.configHolder, "config", config);
    // Taken before the event, whose code may change the struct; a later reset returns to these
    // values.
    g_wallpaper.initialConfig = JsonOf(config);
    PerformEventAll(EVENT_OTHER, OTHER_WALLPAPER_CONFIG);
    // Only the sending depends on the option: the configuration and its event work without it.
    if (g_RunOptions.wallpaper) {
        SendText(g_wallpaper.definitionMessage);
        SendConfig();
    }
}

void F_WallpaperSetSubscriptions(RValue&, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    if (!g_RunOptions.wallpaper)
        return;
    // Anything but an array counts as an empty list of subscriptions.
    const RefArray* names = args[0].Kind() == VALUE_ARRAY ? args[0].arr : nullptr;
    bool mouse = false;
    JsonWriter list(JsonLayout::Plain, 2);
    list.BeginArray();
    for (int32_t i = 0; names && i < names->length; ++i) {
        const RValue& name = names->items[i];
        if (name.Kind() != VALUE_STRING) {
            Runtime_Error("Error in LiveWallpaper subscriptions definition. Array members should be strings.");
            // Nothing has been changed yet, so the earlier subscriptions stay.
            return;
        }
        const char* text = name.str ? name.str->text : "";
        mouse = mouse || std::strcmp(text, "desktop_mouse") == 0;
        list.String(text);
    }
    list.EndArray();
    // Follows the newest list: one without "desktop_mouse" turns the hook off again.
    Window_SetMouseHook(mouse);
    JsonWriter value(JsonLayout::Plain, 1);
    value.BeginObject();
    value.Key("subscriber");
    value.String("win_runner");
    value.Key("subscriptions");
    value.RawValue(list.Data(), list.Size());
    value.EndObject();
    g_wallpaper.subscriptionMessage = Message("subscriptions", std::string(value.Data(), value.Size()));
    // Starts with an empty struct, because ReplaceValue accepts data only where a struct is
    // already held. Data from earlier subscriptions is gone.
    ReplaceHolder(&g_wallpaper.subscriptionHolder, "subscription_data", NewStruct());
    SendText(g_wallpaper.subscriptionMessage);
}

bool HolderValue(ZZObjectBase* holder, RValue* out)
{
    const RValue* value = Member(holder, "value");
    // On failure out is left untouched; otherwise its old content is released before the copy.
    if (!value)
        return false;
    RValue_Free(out);
    RValue_Copy(out, value);
    return true;
}

} // namespace

void Wallpaper_StartLink(const char* host, int32_t port)
{
    if (g_wallpaper.made)
        return;
    g_wallpaper.made = true;
    g_wallpaper.host = host;
    g_wallpaper.port = port;
    // Counts from now, so the first ping, or the first new attempt after a failure, comes one full
    // interval later.
    g_wallpaper.lastPing = Timing_GetTimeMicros();
    Connect();
}

void Wallpaper_ServeLink()
{
    if (!g_wallpaper.made)
        return;
    const int64_t now = Timing_GetTimeMicros();
    if (now - g_wallpaper.lastPing >= kWallpaperPingMicros) {
        // Set before the attempt, so a failing one is repeated at the next interval and not on
        // every call.
        g_wallpaper.lastPing = now;
        if (g_wallpaper.socket == kNetInvalid && !Connect())
            return;
        if (Wallpaper_Send(kPing, uint32_t(std::strlen(kPing))) < 0)
            return;
    }
    // Flush also succeeds while the connection is still being made, so Connected has to be asked
    // before reading.
    if (Flush() && Connected())
        Receive();
}

void Wallpaper_StopLink()
{
    Drop();
    // The holders must leave the keep-alive list before the reset below forgets their pointers.
    if (g_wallpaper.configHolder)
        ObjectContainer_Remove(g_wallpaper.configHolder);
    if (g_wallpaper.subscriptionHolder)
        ObjectContainer_Remove(g_wallpaper.subscriptionHolder);
    g_wallpaper = WallpaperState{};
}

namespace {

// Sends one message; -1 without a link, else what the socket took (negative after "Error sending packet...").
int64_t Wallpaper_Send(const char* text, uint32_t length)
{
    // Nothing is queued without a link; the stored messages go out again once the companion
    // reports "connected".
    if (g_wallpaper.socket == kNetInvalid)
        return -1;
    // Little-endian on every target this runner builds for.
    g_wallpaper.unsent.append(reinterpret_cast<const char*>(&length), 4);
    g_wallpaper.unsent.append(text, length);
    // Counts the whole message even if part of it still waits in unsent: the 16 characters of the
    // ping give 20.
    return Flush() ? int64_t(length) + 4 : -1;
}

} // namespace

bool Wallpaper_GetConfig(RValue* out)
{
    // Fails until wallpaper_set_config has succeeded once.
    return HolderValue(g_wallpaper.configHolder, out);
}

bool Wallpaper_GetSubscriptionData(RValue* out)
{
    return HolderValue(g_wallpaper.subscriptionHolder, out);
}

void Wallpaper_RegisterBuiltins()
{
    Function_Add("wallpaper_set_config", F_WallpaperSetConfig, 1, 0);
    Function_Add("wallpaper_set_subscriptions", F_WallpaperSetSubscriptions, 1, 0);
}
