/*
 * Connects the game to a rollback session: it writes, checks and restores whole game states, packs
 * them, advances the game by a frame and turns session events into changes of g_Rollback. A state
 * is the frame, the room, the instance section, the previous input and the random state, and
 * saving, loading and the debugging tools all depend on that order. Most events end by raising a
 * game event whose parameter is a struct filled with the event's values. The raise comes last, so
 * the game's handlers find the session data already updated.
 */
#include "rollback/TQSessionListener.h"

#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Random.h"
#include "core/Runtime_Error.h"
#include "core/Struct.h"
#include "core/Timing.h"
#include "core/ZZObjectBase.h"
#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "objects/CInstance.h"
#include "objects/Event_Dispatch.h"
#include "objects/Instance_Create.h"
#include "objects/Instance_Hooks.h"
#include "objects/Instance_Iterator.h"
#include "objects/Collision_Trees.h"
#include "objects/ManagedObjectGuard.h"
#include "rollback/RollbackContext.h"
#include "rollback/RollbackDeserializer.h"
#include "rollback/RollbackInput.h"
#include "rollback/RollbackSerializer.h"
#include "rollback/RollbackSession.h"
#include "rollback/Rollback_Frame.h"
#include "rollback/Rollback_Hooks.h"
#include "rollback/StateDiff.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "script/Event_Numbers.h"
#include "script/Variable_RunState.h"
#include "zlib.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace Rollback {

namespace {

constexpr int32_t kHexPerLine = 32;

// An empty source still gets a block of one byte, so the receiver has something it can hand to
// FreeBuffer; the copy is skipped because an empty vector's data may be null.
uint8_t* CopyOut(const uint8_t* bytes, size_t size)
{
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(size ? size : 1, __FILE__, __LINE__, false));
    if (size)
        std::memcpy(block, bytes, size);
    return block;
}

// Reads the event as if it were a row of 32-bit values: offsets 0, 4 and 8 are the code and the
// two values, and an offset from 12 on gives the first four payload bytes, whatever its exact
// value.
int32_t ValueAt(const SessionEvent& event, int32_t offset)
{
    int32_t values[] = {event.code, event.value1, event.value2, 0};
    if (offset < 12)
        return values[offset / 4];
    int32_t v = 0;
    std::memcpy(&v, event.payload, 4);
    return v;
}

// The game is told about the event: Other 78 on every instance, the parameter kept alive meanwhile.
void Raise(int32_t code, ZZObjectBase* param)
{
    g_Rollback.eventId = code;
    Rollback_SetEventParam(param);
    PerformEventAll(EVENT_OTHER, OTHER_ROLLBACK_SESSION);
}

// Puts managed instances back to their first image when the game starts; those destroyed or about
// to be are left alone.
void ResetImageIndices()
{
    InstanceIterator it;
    for (it.Init(-3, nullptr, nullptr); ZZObjectBase* o = it.Current(); it.Next()) {
        auto* instance = static_cast<CInstance*>(o);
        if ((instance->m_Instflags & INSTANCE_MANAGED) &&
            !(instance->m_Instflags & (INSTANCE_DESTROYED | INSTANCE_DESTROY_PENDING)))
            instance->i_imageindex = 0;
    }
}

// Starts the game once the session runs. In playerInstances -1 stands for a player who has no
// instance yet. A sync test enters every player that way.
void GameRuns()
{
    if (!g_Rollback.lateJoin)
        g_Rollback.playerInstances[g_Rollback.localPlayerId] = -1;
    if (g_Rollback.sessionType == SESSION_SYNC_TEST) {
        for (int32_t i = 0; i < g_Rollback.numPlayers; ++i)
            g_Rollback.playerInstances[i] = -1;
    }
    // For these two session types the input storage gets its size here; ServerAssigned does it
    // when a server hands out the player numbers.
    if (g_Rollback.sessionType == SESSION_SINGLE_PLAYER || g_Rollback.sessionType == SESSION_SYNC_TEST)
        RollbackInput_Resize(g_Rollback.numPlayers);
    g_Rollback.gameRunning = true;
    Rollback_SetCurrentFrame(g_Rollback.currentFrame);
    // A late joiner enters a game already under way, so it must not restart the random sequence or
    // the animations.
    if (g_Rollback.lateJoin)
        return;
    Random_SetSeed(g_Rollback.randomSeed);
    ResetImageIndices();
}

void ServerAssigned(const SessionEvent& event)
{
    Random_SetSeed(g_Rollback.randomSeed);
    g_Rollback.currentFrame = 0;
    // The first payload value tells whether the game has begun: -1 leaves the frame at 0, while
    // 300 marks a late join and starts counting at 300. Zero counts as a late join too.
    int32_t lateFrame = ValueAt(event, 12);
    if (lateFrame >= 0) {
        g_Rollback.lateJoin = true;
        g_Rollback.currentFrame = lateFrame;
    }
    g_Rollback.localPlayerId = event.value1;
    g_Rollback.numPlayers = event.value2;
    g_Rollback.serverAssigned = true;
    RollbackSession_SetFrameDelay(g_Rollback.inputFrameDelay);
    RollbackSession_SetExtraLatency(g_Rollback.extraLatency);
    if (g_Rollback.usePlayerPrefs && g_Rollback.defaultPrefs.set)
        RollbackSession_SetPlayerPrefs(g_Rollback.defaultPrefs.data, int32_t(g_Rollback.defaultPrefs.size));
    // This needs the player count set above. The size also decides how many input bytes a state
    // holds, so a load checks against it.
    RollbackInput_Resize(g_Rollback.numPlayers);
}

void Stopped()
{
    g_Rollback.sessionStopped = true;
    g_Rollback.gameRunning = false;
}

} // namespace

// Writes the present game into one growing buffer and returns it with a separate list of instance
// ids, both owned by the caller until they go to FreeBuffer. The id list lets a later load on this
// machine match the state to existing instances.
bool TQSessionListener::SaveGameState(uint8_t** state, int32_t* stateSize, uint8_t** ids, int32_t* idsSize)
{
    StateWriter out;
    // The size of the previous state is a good guess for this one and saves regrowing the buffer.
    out.Reserve(m_lastStateBytes);
    out.U64(uint64_t(g_Rollback.currentFrame));
    out.S32(g_VariableRunState.currentRoom);
    size_t sectionStart = out.Position();
    std::vector<uint8_t>& idList = m_ids;
    Rollback_WriteInstances(out, &idList);
    if (g_RollbackSession) {
        g_RollbackSession->stats.stateBytes = int32_t(out.Position() - sectionStart);
        // The id list begins with the number of instances in 4 bytes.
        std::memcpy(&g_RollbackSession->stats.instances, idList.data(), 4);
    }
    if (RollbackInput_GetAllSize() > 0)
        out.Raw(RollbackInput_GetPrevious(), size_t(RollbackInput_GetAllSize()));
    RandomState random;
    Random_GetState(&random);
    out.Raw(&random, sizeof random);
    *stateSize = int32_t(out.Position());
    // The position is taken before Release gives the buffer away.
    m_lastStateBytes = out.Position();
    *state = out.Release();
    *ids = CopyOut(idList.data(), idList.size());
    *idsSize = int32_t(idList.size());
    return true;
}

// Restores a state in two passes: a copy of the reader first walks the whole state to check it,
// then the real reader applies it. Without an id list the managed instances are removed and built
// anew; with one, the reader is told to work with the listed ids.
bool TQSessionListener::LoadGameState(const uint8_t* state, int32_t stateSize, const uint8_t* ids, int32_t idsSize)
{
    StateReader in(state, size_t(stateSize < 0 ? 0 : stateSize));
    std::string error;
    // Taken from the present input setup, so a state saved with a different input size has a tail
    // of another length and is refused below.
    size_t inputBytes = size_t(RollbackInput_GetAllSize());
    StateReader check = in;
    bool ok = check.Has(12);
    check.Get<uint64_t>();
    check.Get<int32_t>();
    bool idsOk = true;
    const std::vector<int32_t> idList = ok ? Rollback_ParseInstanceIds(ids, idsSize, &idsOk) : std::vector<int32_t>();
    if (!ok)
        error = "Rollback state refused at offset 0: a state needs 12 bytes of header";
    else if (!idsOk)
        error = "Rollback state refused: the instance-id list does not match its count";
    else if (!Rollback_CheckInstances(check, idList, &error))
        ok = false;
    else if (check.Left() != inputBytes + kRandomStateBytes)
        error = "Rollback state refused at offset " + std::to_string(check.Position()) + ": " +
                std::to_string(check.Left()) + " bytes left where the input and random state take " +
                std::to_string(inputBytes + kRandomStateBytes);
    // A refusal returns before the frame, room, input and random state are assigned, so the game
    // goes on from where it was.
    if (!error.empty()) {
        Runtime_ErrorText(error.c_str());
        return false;
    }

    g_Rollback.currentFrame = int64_t(in.Get<uint64_t>());
    Rollback_SetCurrentFrame(g_Rollback.currentFrame);
    int32_t room = in.Get<int32_t>();
    // The room is switched only on this route; a load with ids does not act on a different room
    // number.
    if (!ids) {
        if (room != g_VariableRunState.currentRoom)
            Rollback_Hooks().switchRoom(room);
        if (CRoom* current = Room_GetCurrent()) {
            // The instances are collected first because deleting one while walking the active list
            // would change the links the loop follows.
            std::vector<CInstance*> managed;
            for (CInstance* i = current->m_Active.m_pFirst; i; i = i->m_pNext) {
                if (i->m_Instflags & INSTANCE_MANAGED)
                    managed.push_back(i);
            }
            for (CInstance* i : managed)
                current->DeleteInstance(i, true);
        }
    }
    if (!Rollback_ReadInstances(in, ids != nullptr, idList, &error)) {
        Runtime_ErrorText(error.c_str());
        return false;
    }
    // The input and random bytes are taken without another length test: the check pass has shown
    // that exactly these bytes follow the instances.
    const uint8_t* input = in.Raw(inputBytes);
    if (inputBytes > 0)
        std::memcpy(RollbackInput_GetPrevious(), input, inputBytes);
    RandomState random;
    std::memcpy(&random, in.Raw(sizeof random), sizeof random);
    Random_SetState(&random);
    return true;
}

bool TQSessionListener::CompressState(const uint8_t* bytes, int32_t size, uint8_t** out, int32_t* outSize)
{
    // bound goes in as the room available and comes back as the packed length. The original size
    // is not stored with the data, so unpacking has to find it out by itself.
    uLongf bound = compressBound(uLong(size));
    std::vector<uint8_t> packed(bound);
    if (compress(packed.data(), &bound, bytes, uLong(size)) != Z_OK || bound == 0)
        return false;
    *out = CopyOut(packed.data(), bound);
    *outSize = int32_t(bound);
    return true;
}

bool TQSessionListener::DecompressState(const uint8_t* bytes, int32_t size, uint8_t** out, int32_t* outSize)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    std::vector<uint8_t> result;
    uint8_t chunk[16384];
    stream.next_in = const_cast<uint8_t*>(bytes);
    stream.avail_in = uInt(size);
    int status = Z_OK;
    // Each round empties one full or partial chunk: a state of 40000 bytes arrives as 16384, 16384
    // and 7232. Input that is cut short makes inflate report an error once it can make no
    // progress, which ends the loop.
    while (status == Z_OK) {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        result.insert(result.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    }
    // The stream is released before the result is judged, so the failure path frees it too. Only a
    // stream that reached its proper end counts as success.
    inflateEnd(&stream);
    if (status != Z_STREAM_END || result.empty())
        return false;
    *out = CopyOut(result.data(), result.size());
    *outSize = int32_t(result.size());
    return true;
}

// Prints the summary and then the raw bytes on the console; the file name is not used.
bool TQSessionListener::LogGameState(const char*, const uint8_t* state, int32_t size)
{
    g_ReleaseConsole.Output("--------------------------\n");
    Rollback_DumpStateSummary(state, size);
    std::string hex = "\n";
    char cell[4];
    for (int32_t i = 0; i < size; ++i) {
        std::snprintf(cell, sizeof cell, "%02x ", state[i]);
        hex += cell;
        // Breaks the line after bytes 31, 63 and so on, so each full line holds 32 bytes.
        if ((i + 1) % kHexPerLine == 0)
            hex += "\n";
    }
    g_ReleaseConsole.Output("%s\n--------------------------\n", hex.c_str());
    return false;
}

// A new StateDiff for each call starts with an empty visited set. The result is true whatever the
// report finds, so it does not tell whether the states are equal.
bool TQSessionListener::CompareGameStates(const uint8_t* first, int32_t firstSize, const uint8_t* second,
                                          int32_t secondSize)
{
    StateDiff diff;
    diff.Report(first, firstSize, second, secondSize);
    return true;
}

uint8_t* TQSessionListener::AllocBuffer(int32_t size)
{
    return static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(size > 0 ? size : 1), __FILE__, __LINE__, false));
}

void TQSessionListener::FreeBuffer(uint8_t* block)
{
    MemoryManager::Free(block);
}

bool TQSessionListener::AdvanceGameFrame()
{
    return Rollback_AdvanceFrame();
}

// Handles one session event: prints it, updates g_Rollback, fills the struct and raises the game
// event. Codes 1003 and 1005 return early and raise nothing, while an unknown code is still raised
// with an empty struct.
bool TQSessionListener::OnEvent(const SessionEvent& event)
{
    ZZObjectBase* s = Struct_New();
    // Roots the struct for the whole call, since it is held only by a local while instance and
    // game code may run and trigger a collection.
    GCRootScope keep(s);
    int32_t player = event.value1;
    auto put = [&](const char* name, int32_t v) { s->AddReal(name, v, 0); };
    tagIConsole& console = g_ReleaseConsole;
    switch (event.code) {
    case 1000:
        console.Output("Connected to player %d.\n", player);
        g_Rollback.playerInstances[player] = -1;
        put("player_id", player);
        break;
    case 1001:
        // Only the first step is printed, so the progress is one part of the total: with a total
        // of 5 it shows 20%. The inner test avoids a division by zero.
        if (event.value2 == 1)
            console.Output("Synchronizing with player %d, progress: %d%%\n", player,
                           ValueAt(event, 12) ? 100 / ValueAt(event, 12) : 0);
        put("player_id", player);
        put("count", event.value2);
        put("total", ValueAt(event, 12));
        break;
    case 1002:
        console.Output("Synchronized with player %d.\n", player);
        put("player_id", player);
        break;
    case 1003:
        console.Output("Game is running! You are player %u.\n", uint32_t(g_Rollback.localPlayerId));
        GameRuns();
        return true;
    case 1004: {
        console.Output("Disconnected from player %u.\n", uint32_t(player));
        auto found = g_Rollback.playerInstances.find(player);
        // A player still at -1 has no instance to destroy, but the entry goes in both cases.
        if (found != g_Rollback.playerInstances.end()) {
            if (found->second != -1)
                Instance_Destroy(nullptr, nullptr, found->second, true, false);
            g_Rollback.playerInstances.erase(found);
        }
        Rollback_SetPlayerStatus(player, "DISCONNECTED");
        put("player_id", player);
        break;
    }
    // Here value1 is a number of frames, not a player. At 60 frames per second, 30 frames become
    // 500000 microseconds from now; at speed 0 there is no wait.
    case 1005: {
        double fps = Instance_GameSpeed();
        g_Rollback.resyncWaitUntil =
            Timing_GetTimeMicros() + (fps > 0 ? int64_t(double(player) * 1000000.0 / fps) : 0);
        return true;
    }
    case 1006:
        console.Output("Connection to player %u interrupted, timeout: %d\n", uint32_t(player), event.value2);
        Rollback_SetPlayerStatus(player, "INTERRUPTED");
        put("player_id", player);
        put("timeout", event.value2);
        break;
    case 1007:
        console.Output("Connection to player %u resumed.\n", uint32_t(player));
        Rollback_SetPlayerStatus(player, "RESUMED");
        put("player_id", player);
        break;
    case 1008:
        console.Output("Game is full!\n");
        Stopped();
        break;
    case 1009:
        console.Output("Server says you are player %d of total %d players.\n", player, event.value2);
        ServerAssigned(event);
        put("player_id", player);
        put("num_players", event.value2);
        break;
    case 1010:
        console.Output("Client version unsupported\n");
        Stopped();
        break;
    case 1011:
    case 1012: {
        // In these two events the text lies over the value fields: it starts at byte 4 of the
        // record for 1012 and at byte 5 for 1011. At most 800 bytes go into a zeroed buffer of
        // 808, so it stays terminated.
        char text[sizeof event.payload + 8] = {};
        const auto* raw = reinterpret_cast<const char*>(&event) + (event.code == 1011 ? 5 : 4);
        std::strncpy(text, raw, sizeof event.payload);
        if (event.code == 1011) {
            console.Output("Unsupported protocol version. Error: %s\n", text);
        } else {
            console.Output("The game has ended. Error: %s\n", text);
            // Only the end of a game switches this guard off; an unsupported protocol leaves it as
            // it was.
            g_ManagedObjectGuard.on = false;
            Collision_IncludeManagedInstances();
        }
        Rollback_PlatformMessage("%s", text);
        Stopped();
        break;
    }
    case 1013: {
        // The extra zeroed byte ends the text even when the chat message fills all of its bytes.
        char text[kChatBytes + 1] = {};
        std::memcpy(text, event.payload, kChatBytes);
        if (event.value2 == -1)
            console.Output("Received chat message from player %d to everyone: \"%s\".\n", player, text);
        else
            console.Output("Received chat message from player %d to %d: \"%s\".\n", player, event.value2, text);
        if (g_Rollback.displayEvents)
            Rollback_PlatformMessage("%s", text);
        s->AddString("message", text, 0);
        put("from", player);
        put("to", event.value2);
        break;
    }
    case 1014: {
        console.Output("Preferences set for player %d.\n", player);
        PlayerPrefsRecord& record = g_Rollback.playerPrefs[player];
        // The count comes with the event, so it is limited before it is used as a copy length: -5
        // becomes 0, and a count above the limit becomes kPlayerPrefsBytes.
        record.size = uint32_t(std::clamp(event.value2, 0, kPlayerPrefsBytes));
        record.set = 1;
        std::memcpy(record.data, event.payload, record.size);
        RValue prefs;
        RValue_InitUnset(&prefs);
        PlayerPrefs_Deserialize(record, &prefs);
        s->AddValue("preferences", &prefs, 0);
        RValue_Free(&prefs);
        put("player_id", player);
        break;
    }
    case 1015:
        console.Output("Latency too high, not allowed to join game.\n");
        Stopped();
        break;
    case 1016: {
        console.Output("Player %d joined the game.\n", player);
        CRoom* room = Room_GetCurrent();
        // Without a configured name the layer called Instances is used. The player object is made
        // before the event is raised, and the struct stays empty for this code.
        const char* name = g_Rollback.playerLayerName.empty() ? "Instances" : g_Rollback.playerLayerName.c_str();
        CLayer* layer = room ? Layer_FindByName(room, name) : nullptr;
        if (!layer)
            Runtime_Error("Could not get the layer to create players. You should pass layer name to the "
                          "rollback_define_player function or create Instances layer.");
        else
            Rollback_CreatePlayerObject(layer, player);
        break;
    }
    default:
        break;
    }
    Raise(event.code, s);
    return true;
}

bool TQSessionListener::SpritesReady()
{
    // Once the game runs the avatars no longer matter, so a player who joins later does not hold
    // it up.
    if (g_Rollback.gameRunning)
        return true;
    bool ready = true;
    // Every known player needs an entry in playerInfo and a finished avatar; one missing makes the
    // answer false. With no players it is true.
    for (const auto& [player, instance] : g_Rollback.playerInstances) {
        auto info = g_Rollback.playerInfo.find(player);
        if (info == g_Rollback.playerInfo.end() || !Sprite_Exists(info->second.avatarSprite)) {
            ready = false;
            continue;
        }
        // A sprite of 1 x 1 pixels is an avatar still downloading.
        const CSprite* avatar = Sprite_Data(info->second.avatarSprite);
        if (!avatar || (avatar->width == 1 && avatar->height == 1))
            ready = false;
    }
    return ready;
}

} // namespace Rollback

SessionListener* Rollback_GetSessionListener()
{
    // Created on the first call and kept until the process ends, so all sessions share one
    // listener, including its size hint and id buffer. Callers must not delete it.
    static Rollback::TQSessionListener listener;
    return &listener;
}
