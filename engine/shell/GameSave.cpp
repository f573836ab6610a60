/*
 * Writes the whole run into a byte buffer and puts it back in two phases. Game_Load and
 * Game_LoadBuffer only note a buffer id in g_pending; Game_ProcessPendingLoad takes it at the
 * frame start, reads every section through kSections into a LoadedGame of its own, and calls Apply
 * only once all of them were accepted. The writers and readers mirror each other value by value
 * with no tags between them, so the order or width of a field has to change on both sides
 * together.
 */
#include "shell/GameSave.h"

#include "core/Console.h"
#include "core/Debug_MessageQueueHook.h"
#include "core/GameHeader.h"
#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"
#include "data/Buffer_Manager.h"
#include "data/IBuffer.h"
#include "data/LoadSave.h"
#include "data/SavedValues.h"
#include "data/Variable_Global_Save.h"
#include "input/IO_SavedState.h"
#include "objects/CInstance.h"
#include "rooms/CCameraManager.h"
#include "rooms/CRoom.h"
#include "rooms/Room_Assets.h"
#include "rooms/Room_Save.h"
#include "script/Variable_RunState.h"
#include "shell/RunState.h"
#include "shell/Run_Room.h"
#include "shell/Run_Step.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Written first and compared first. The message in ReadRunState spells the number out, so the two
// change together.
constexpr int32_t kFormat = 854;
constexpr int32_t kFileBufferBytes = 131072;
constexpr int32_t kNoBuffer = -1;

// Three states: both fields kNoBuffer when nothing is queued, both the same id for a file load,
// and only buffer set for a load from the game's own buffer. The queueing functions test deleteId,
// so a queued file load blocks later requests while a queued buffer load is replaced by them.
struct PendingLoad {
    int32_t buffer = kNoBuffer;   // restored at the next frame start
    int32_t deleteId = kNoBuffer; // made for a file load: deleted after the restore
};
PendingLoad g_pending;

// --- the detached state a load reads before it changes anything

struct SavedRunState {
    // Passed on by ApplyRooms together with the tile id counter, not by ApplyRunState.
    int32_t gameId = 0;
    int32_t currentRoom = 0;
    int32_t nextRoom = kNextRoomNone;
    int32_t transitionKind = 0;
    int32_t score = 0;
    bool showScore = false;
    bool showScoreSet = false;
    std::string captionScore;
    int32_t lives = 0;
    bool showLives = false;
    std::string captionLives;
    double health = 0;
    bool showHealth = false;
    std::string captionHealth;
    int32_t cursorSprite = -1;
    int32_t framesRun = 0;
    bool drawing = true;
};

// The rooms of a save, owned until they take the running copies' places.
struct SavedRooms {
    SavedRooms() = default;
    SavedRooms(const SavedRooms&) = delete;
    SavedRooms& operator=(const SavedRooms&) = delete;
    // Frees the rooms of a refused load. After a successful one the vector is already empty,
    // because ApplyRooms clears it once the running game has taken the pointers.
    ~SavedRooms()
    {
        for (CRoom* room : rooms) {
            if (room)
                room->Reset();
            delete room;
        }
    }

    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    std::vector<CRoom*> rooms; // by slot; null for an empty slot
};

// Filled section by section in the order of kSections; ReadRooms relies on run being complete.
// inputError holds the text that ReadInput returns a pointer into, so this object must outlive the
// printing of the warning.
struct LoadedGame {
    SavedRunState run;
    SavedGlobals globals;
    std::vector<std::unique_ptr<CCamera>> cameras;
    SavedRooms rooms;
    IO_SavedState input;
    std::string inputError;
};

// What a section's reader found wrong; null when the section was read to its end and holds what the game can take.
using SectionReader = const char* (*)(IBuffer* buffer, LoadedGame* game);

const char kEndsEarly[] = "the buffer ends inside it";

// One of the four codes passes by itself; any other number has to resolve to a room asset.
bool NextRoomValid(int32_t next)
{
    const int32_t codes[] = {kNextRoomNone, kNextRoomEndGame, kNextRoomRestart, kNextRoomChangeGame};
    return std::find(std::begin(codes), std::end(codes), next) != std::end(codes) || Room_GetAsset(next);
}

// The fields are read straight through and r.ok is looked at once, after the last one. Apart from
// the format number, no value is used before that check.
const char* ReadRunState(IBuffer* buffer, LoadedGame* game)
{
    SavedReader r{buffer};
    if (r.S32() != kFormat)
        return "the format number is not 854";
    SavedRunState& s = game->run;
    s.gameId = r.S32();
    s.currentRoom = r.S32();
    s.nextRoom = r.S32();
    s.transitionKind = r.S32();
    s.score = r.S32();
    s.showScore = r.Flag();
    s.showScoreSet = r.Flag();
    s.captionScore = r.Text();
    s.lives = r.S32();
    s.showLives = r.Flag();
    s.captionLives = r.Text();
    s.health = r.F64();
    s.showHealth = r.Flag();
    s.captionHealth = r.Text();
    s.cursorSprite = r.S32();
    s.framesRun = r.S32();
    s.drawing = r.Flag();
    if (!r.ok)
        return kEndsEarly;
    // ReadRooms later uses this number as an index and tests only its upper bound, so it relies on
    // a negative number being turned down here.
    if (!Room_GetAsset(s.currentRoom))
        return "the current room is no room of this game";
    if (!NextRoomValid(s.nextRoom))
        return "the requested next room is no room of this game";
    return nullptr;
}

// The globals of another game, or of another version of this one, are refused whole: a different number of them,
// or one this game does not have, would leave a global that belongs to neither.
const char* ReadGlobals(IBuffer* buffer, LoadedGame* game)
{
    // Refers to the same object the next line fills, so the two flags tested below are those of
    // this read.
    const SavedGlobals& saved = game->globals;
    bool read = Variable_Global_ReadSaved(buffer, &game->globals);
    return read && !saved.countDiffers && !saved.foreignId ? nullptr : "Save game format has changed";
}

const char* ReadCameras(IBuffer* buffer, LoadedGame* game)
{
    return CCameraManager::ReadSaved(buffer, &game->cameras) ? nullptr : "a camera is cut short or out of its table";
}

const char* ReadRooms(IBuffer* buffer, LoadedGame* game)
{
    SavedReader r{buffer};
    SavedRooms& saved = game->rooms;
    // Each slot takes at least its own four-byte flag, which is what the 4 stands for in bounding
    // the count by the bytes left.
    int32_t slots = r.Count(4);
    saved.lastInstanceId = r.S32();
    saved.lastTileId = r.S32();
    if (!r.ok)
        return kEndsEarly;
    if (slots > Room_GetAssetCount())
        return "it holds more room slots than the game has rooms";
    for (int32_t i = 0; i < slots; ++i) {
        bool present = r.Flag();
        if (!r.ok)
            return kEndsEarly;
        CRoom* asset = Room_GetAsset(i);
        // The new room goes into the vector before it is read, so SavedRooms already owns it and
        // frees it when Deserialise fails. An empty slot is pushed as null to keep the index equal
        // to the room number.
        saved.rooms.push_back(present ? new CRoom(asset ? asset->m_pName : nullptr) : nullptr);
        if (present && !saved.rooms.back()->Deserialise(buffer))
            return "a room is cut short";
    }
    // The bound is tested before the vector is indexed: with 3 slots, current room 3 is refused
    // without touching rooms[3].
    int32_t current = game->run.currentRoom;
    if (current >= slots || !saved.rooms[size_t(current)])
        return "the current room's slot holds no room";
    return nullptr;
}

// On failure the pointer is never null, even if the error text is empty, so ReadSections still
// sees a failure. It stays valid only while game is alive and inputError unchanged.
const char* ReadInput(IBuffer* buffer, LoadedGame* game)
{
    return IO_ReadSavedState(*buffer, game->input, game->inputError) ? nullptr : game->inputError.c_str();
}

struct Section {
    const char* name;
    SectionReader read;
};

// The order is the byte order of the format and must match the calls in WriteSave. The run state
// also has to precede the rooms, whose reader checks the current room number.
const Section kSections[] = {
    {"run state", ReadRunState},
    {"globals", ReadGlobals},
    {"cameras", ReadCameras},
    {"rooms", ReadRooms},
    {"input", ReadInput},
};

// Every section read into game, in order, with script errors held back (a value the game refuses refuses the
// load instead of raising in the middle of it). False after the warning naming the first section that failed.
bool ReadSections(IBuffer* buffer, LoadedGame* game)
{
    // The earlier setting is kept and restored at the end. Clearing the pending error first keeps
    // one raised before the load from being blamed on the first section.
    bool suppressed = Error_SetSuppressed(true);
    Error_ClearPending();
    const char* why = nullptr;
    const Section* failed = nullptr;
    for (const Section& section : kSections) {
        why = section.read(buffer, game);
        // A reader can get through its bytes without complaint and still have raised a held-back
        // error on the way; that refuses the section too.
        if (!why && Error_IsPending())
            why = "it holds a value the game refuses";
        if (why) {
            failed = &section;
            break;
        }
    }
    // The held error is dropped before the earlier setting returns; the warning below reports the
    // failure instead.
    Error_ClearPending();
    Error_SetSuppressed(suppressed);
    // The offset is where reading stopped, not where the bad value begins: a wrong format number
    // is reported at byte 4, just after it.
    if (failed)
        g_ReleaseConsole.Output("WARNING: Game load failed, %s section at byte %d: %s\n", failed->name,
                                buffer->m_position, why);
    return !failed;
}

// --- applying what was read

void ApplyRunState(const SavedRunState& s)
{
    VariableRunState& v = g_VariableRunState;
    v.currentRoom = s.currentRoom;
    v.transitionKind = s.transitionKind;
    v.score = s.score;
    v.showScore = s.showScore;
    v.showScoreWasSet = s.showScoreSet;
    v.captionScore = s.captionScore;
    v.lives = s.lives;
    v.showLives = s.showLives;
    v.captionLives = s.captionLives;
    v.health = s.health;
    v.showHealth = s.showHealth;
    v.captionHealth = s.captionHealth;
    v.cursorSprite = s.cursorSprite;
    g_RunState.nextRoom.store(s.nextRoom);
    Run_SetFramesRun(s.framesRun);
    Run_SetDrawingEnabled(s.drawing);
}

// Walks the active and the deactivated instances of each room. The start value is one below the
// first instance id, so a save without instances cannot raise the counter above its saved value.
int32_t HighestId(const std::vector<CRoom*>& rooms)
{
    int32_t highest = INSTANCE_FIRST_ID - 1;
    for (const CRoom* room : rooms) {
        // An empty slot yields two null lists, which the inner loop passes over.
        for (const CInstanceList* list : {room ? &room->m_Active : nullptr, room ? &room->m_Deactive : nullptr}) {
            for (CInstance* i = list ? list->m_pFirst : nullptr; i; i = i->m_pNext)
                highest = std::max(highest, i->m_id);
        }
    }
    return highest;
}

void ApplyRooms(LoadedGame& game)
{
    SavedRooms& saved = game.rooms;
    // The running room is left while its own copy still exists; the replacement below takes the
    // running rooms' places.
    Room_LeaveForLoad();
    // New instances never take an id a loaded one holds.
    g_InstanceCounters.lastId = std::max(saved.lastInstanceId, HighestId(saved.rooms));
    GameHeader_SetSavedIds(uint32_t(game.run.gameId), uint32_t(saved.lastTileId));
    Room_ReplaceRunning(saved.rooms);
    // The running game owns these rooms now. Without the clear, ~SavedRooms would delete them when
    // the LoadedGame goes out of scope.
    saved.rooms.clear();
    Room_EnterLoaded(game.run.currentRoom);
}

// None of these steps reports a failure and nothing is rolled back, so any check on saved data
// belongs in the readers. The rooms come after the run state, globals and cameras, so the loaded
// room is entered with those already in place. The input is moved out, which leaves game spent.
void Apply(LoadedGame& game)
{
    ApplyRunState(game.run);
    Variable_Global_ApplySaved(&game.globals);
    g_CameraManager.ApplySaved(game.cameras);
    ApplyRooms(game);
    IO_ApplySavedState(std::move(game.input));
}

// --- writing

void WriteRunState(IBuffer* buffer)
{
    SavedWriter w{buffer};
    const VariableRunState& v = g_VariableRunState;
    w.S32(kFormat);
    w.S32(int32_t(GameHeader_Get().gameId));
    w.S32(v.currentRoom);
    w.S32(g_RunState.nextRoom.load());
    w.S32(v.transitionKind);
    w.S32(v.score);
    w.Flag(v.showScore);
    w.Flag(v.showScoreWasSet);
    w.Text(v.captionScore.c_str());
    w.S32(v.lives);
    w.Flag(v.showLives);
    w.Text(v.captionLives.c_str());
    w.F64(v.health);
    w.Flag(v.showHealth);
    w.Text(v.captionHealth.c_str());
    w.S32(v.cursorSprite);
    w.S32(Run_FramesRun());
    w.Flag(Run_DrawingEnabled());
}

// An empty slot still writes its flag, so that every later room comes back under the same slot
// number.
void WriteRooms(IBuffer* buffer)
{
    SavedWriter w{buffer};
    int32_t slots = Room_GetRunningCount();
    w.S32(slots);
    w.S32(g_InstanceCounters.lastId);
    w.S32(int32_t(GameHeader_Get().lastTileId));
    for (int32_t i = 0; i < slots; ++i) {
        CRoom* room = Room_GetRunning(i);
        w.Flag(room != nullptr);
        if (room)
            room->Serialise(buffer);
    }
}

// Every section at the buffer's position; false, with nothing written, when a room refuses to be saved.
bool WriteSave(IBuffer* buffer)
{
    // Every room is asked before the first byte goes out. Asking inside WriteRooms would be too
    // late: the run state, globals and cameras would already be in the buffer.
    for (int32_t i = 0; i < Room_GetRunningCount(); ++i) {
        CRoom* room = Room_GetRunning(i);
        if (room && !Room_CanSave(*room))
            return false;
    }
    WriteRunState(buffer);
    Variable_Global_Save(buffer);
    g_CameraManager.Serialise(buffer);
    WriteRooms(buffer);
    IO_SaveState(*buffer);
    Debug_QueueMessage(2, "Save game");
    return true;
}

// A buffer of the table deleted when the scope ends, whatever ends it (a script error may).
struct TableBuffer {
    // In Game_ProcessPendingLoad the id is kNoBuffer when the game's own buffer was queued, so
    // Buffer_Delete is reached with -1 as well.
    int32_t id;
    ~TableBuffer() { Buffer_Delete(id); }
};

const char kAlreadyQueued[] = "WARNING: Load game being ignored due to load game already queued\n";
const char kNoBufferFor[] = "WARNING: No buffer available for %d\n";

} // namespace

// The file gets the bytes up to the write position, not the buffer's capacity: a save of 5000
// bytes makes a 5000-byte file although the buffer starts at 131072. When a room refuses, Save is
// not called and an existing file is left alone.
void Game_Save(const char* fileName)
{
    TableBuffer made{Buffer_Create(kFileBufferBytes, BUFFER_GROW, 1)};
    IBuffer* buffer = Buffer_Get(made.id);
    if (buffer && WriteSave(buffer))
        buffer->Save(fileName, 0, buffer->m_position);
}

// Writing starts at the buffer's current position, while a load starts at byte 0. A save meant for
// Game_LoadBuffer therefore has to be written from the start of the buffer.
bool Game_SaveBuffer(int32_t id)
{
    IBuffer* buffer = Buffer_Get(id);
    return buffer && WriteSave(buffer);
}

void Game_Load(const char* fileName)
{
    if (!fileName || !*fileName) {
        g_ReleaseConsole.Output("WARNING: Game load failed, null filename passed\n");
        return;
    }
    uint32_t size = 0;
    bool tooLarge = false;
    // The program's folder is tried only when the save area has no such file. A save file that
    // exists but cannot be read does not fall back to the bundled one.
    uint8_t* bytes = LoadSave_SaveFileExists(fileName)
                         ? LoadSave_ReadSaveFile(fileName, &size, LOADSAVE_LARGEST_READ, &tooLarge)
                     : LoadSave_FileExists(fileName)
                         ? LoadSave_ReadBundleFile(fileName, &size, LOADSAVE_LARGEST_READ, &tooLarge)
                         : nullptr;
    if (!bytes) {
        char path[1024] = "";
        LoadSave_ReadPath(path, int(sizeof path), fileName);
        g_ReleaseConsole.Output(tooLarge ? "WARNING: Game load failed, %s is too large to read\n"
                                         : "WARNING: Game load failed, %s not found\n",
                                *path ? path : fileName);
        return;
    }
    // The file has been read by now but no buffer has taken the bytes, so they are freed here. A
    // queued buffer load has no deleteId and does not stop this one; the assignment to g_pending
    // below replaces it.
    if (g_pending.deleteId != kNoBuffer) {
        MemoryManager::Free(bytes);
        g_ReleaseConsole.Output(kAlreadyQueued);
        return;
    }
    int32_t id = Buffer_CreateFromMemory(bytes, int32_t(size), true, BUFFER_GROW, 1);
    if (!Buffer_Get(id)) {
        g_ReleaseConsole.Output(kNoBufferFor, id);
        return;
    }
    g_pending = {id, id};
    Debug_QueueMessage(2, "Load game");
}

bool Game_LoadBuffer(int32_t id)
{
    if (g_pending.deleteId != kNoBuffer) {
        g_ReleaseConsole.Output(kAlreadyQueued);
        return false;
    }
    if (!Buffer_Get(id)) {
        g_ReleaseConsole.Output(kNoBufferFor, id);
        return false;
    }
    // deleteId stays kNoBuffer, so the game's buffer survives the restore. A second call before
    // the frame start wins: after queueing 3 and then 5, only 5 is restored.
    g_pending.buffer = id;
    Debug_QueueMessage(2, "Load game");
    return true;
}

bool Game_ProcessPendingLoad()
{
    if (g_pending.buffer == kNoBuffer)
        return false;
    // The request is taken out before any work, so a refused load is not tried again on the next
    // frame and a request made during the restore is not wiped afterwards.
    PendingLoad load = g_pending;
    g_pending = {};
    TableBuffer made{load.deleteId};
    // The id was checked when it was queued, but the game may have deleted the buffer since then.
    IBuffer* buffer = Buffer_Get(load.buffer);
    if (!buffer) {
        g_ReleaseConsole.Output(kNoBufferFor, load.buffer);
        return false;
    }
    if (buffer->m_position != 0)
        buffer->Seek(BUFFER_SEEK_START, 0);
    LoadedGame game;
    if (!ReadSections(buffer, &game))
        return false;
    Apply(game);
    return true;
}

// Only a buffer made for a file load is deleted; one queued by Game_LoadBuffer still belongs to
// the game.
void Game_ForgetPendingLoad()
{
    if (g_pending.deleteId != kNoBuffer)
        Buffer_Delete(g_pending.deleteId);
    g_pending = {};
}
