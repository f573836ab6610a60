/*
 * Owns the room definitions, the running copies and the room order in one set of tables, and
 * decides when each room is emptied and deleted. Loading or a script fills the definitions;
 * running copies are handed in by index and point into the names and records of their definitions,
 * so they have to go first. Rooms given up one by one or at the end go through CRoom::Clear, which
 * raises events, before deletion. Lookups give null or -1 for an index with no room, and most
 * other functions build on them.
 */
#include "rooms/Room_Assets.h"

#include "core/Console.h"
#include "core/GameData_Chunk.h"
#include "core/GameHeader.h"
#include "rooms/CCameraManager.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Room_Startup.h"
#include "rooms/Views.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

struct RoomTables {
    std::vector<std::unique_ptr<CRoom>> assets;
    std::vector<std::unique_ptr<CRoom>> running;
    std::vector<int32_t> order;
    // CRoom::CopyFrom uses the creation order of the file only while this is false.
    bool firstRoomBuilt = false;
    // The names of rooms made by scripts ("__newroom%d"); a deque keeps each text where it is.
    std::deque<std::string> madeNames;
};

RoomTables g_rooms;

const char kUndefinedName[] = "<undefined>";

bool InOrder(int32_t index, size_t count)
{
    return index >= 0 && size_t(index) < count;
}

// Emptied before deletion: its instances get their Clean Up events while the tables still stand.
void Release(std::unique_ptr<CRoom>& room)
{
    if (room)
        room->Clear();
    room.reset();
}

void ReleaseAll(std::vector<std::unique_ptr<CRoom>>& rooms)
{
    // The table keeps its length during the loop, so code run by a Clean Up event can still look
    // up the rooms not yet released.
    for (std::unique_ptr<CRoom>& room : rooms)
        Release(room);
    rooms.clear();
}

} // namespace

bool Room_LoadChunk(const GameDataChunk& chunk)
{
    return Room_Load(chunk, GameHeader_Get().version);
}

bool Room_Load(const GameDataChunk& chunk, uint8_t version)
{
    const GameDataReader r{chunk};
    if (!r.Holds(0, 4, "a u32 room count"))
        return false;
    uint32_t count = r.U32(0);
    // The product is widened to 64 bits first: a count of 0x40000000 times 4 would be 0 in 32 bits
    // and pass the check.
    if (!r.Holds(4, 4 * uint64_t(count), "the room record positions its count gives"))
        return false;
    // The old definitions go only after the count and the positions have been checked; a chunk cut
    // short there leaves the former table in place.
    ReleaseAll(g_rooms.assets);
    g_rooms.assets.resize(count);
    // The views' cameras of the definitions keep the slots they take now: later cameras search after them.
    struct SearchAfterLast {
        // As a destructor this runs on every way out of the loop, also when a record fails midway.
        ~SearchAfterLast() { g_CameraManager.StartSearchAfterLast(); }
    } searchAfterLast;
    for (uint32_t i = 0; i < count; ++i) {
        // A missing room leaves its slot null, so the rooms after it keep their indices.
        if (r.U32(4 + 4 * i) == 0)
            continue;
        uint32_t at = 0;
        if (!r.Refers(4 + 4 * i, 4, "a room record", &at))
            return false;
        auto room = std::make_unique<CRoom>();
        bool read = room->LoadFromDefinition(chunk, at, version);
        // Stored before the outcome is tested, so the table owns a partly read room too.
        g_rooms.assets[i] = std::move(room);
        if (!read) {
            g_DiagnosticsConsole.Output("Room %u could not be read\n", i);
            return false;
        }
    }
    return true;
}

// --- definitions

CRoom* Room_GetAsset(int32_t index)
{
    return InOrder(index, g_rooms.assets.size()) ? g_rooms.assets[size_t(index)].get() : nullptr;
}

int32_t Room_GetAssetCount()
{
    return int32_t(g_rooms.assets.size());
}

bool Room_Exists(int32_t index)
{
    return Room_GetAsset(index) != nullptr;
}

const char* Room_GetName(int32_t index)
{
    const CRoom* room = Room_GetAsset(index);
    // A room without a name text gives the placeholder as well, so the result is never null.
    return room && room->m_pName ? room->m_pName : kUndefinedName;
}

int32_t Room_FindByName(const char* name)
{
    // A null name fails the loop condition at once and gives -1.
    for (size_t i = 0; name && i < g_rooms.assets.size(); ++i) {
        const CRoom* room = g_rooms.assets[i].get();
        if (room && room->m_pName && std::strcmp(room->m_pName, name) == 0)
            return int32_t(i);
    }
    return -1;
}

// --- definitions made by scripts

namespace {

// Rooms keep the returned pointer as m_pName, so the texts are dropped only in Room_FreeAll, after
// the rooms.
const char* MadeName(size_t index)
{
    g_rooms.madeNames.push_back("__newroom" + std::to_string(index));
    return g_rooms.madeNames.back().c_str();
}

} // namespace

int32_t Room_Add()
{
    // The size before the push is the new index: with 12 slots the new room is 12, named
    // "__newroom12".
    size_t index = g_rooms.assets.size();
    auto room = std::make_unique<CRoom>(MadeName(index));
    room->MakeEmptyDefinition();
    g_rooms.assets.push_back(std::move(room));
    return int32_t(index);
}

int32_t Room_Duplicate(int32_t source)
{
    const CRoom* from = Room_GetAsset(source);
    if (!from)
        return -1;
    size_t index = g_rooms.assets.size();
    auto room = std::make_unique<CRoom>();
    // Must be set before the copy: CopyFrom tests it to choose between copying the records and
    // sharing them.
    room->m_ownsDefinition = true;
    room->CopyFrom(from, false, false, {});
    // CopyFrom has just taken over the source's name, so the new name comes after it.
    room->m_pName = MadeName(index);
    g_rooms.assets.push_back(std::move(room));
    return int32_t(index);
}

bool Room_Assign(int32_t target, int32_t source)
{
    const CRoom* from = Room_GetAsset(source);
    if (!Room_GetAsset(target) || !from)
        return false;
    // The copy makes no instances: a definition holds none, and the records make them when the room is entered.
    auto room = std::make_unique<CRoom>();
    room->CopyFrom(from, false, false, {});
    // The old room still supplies the name here, so this comes before its release.
    room->m_pName = g_rooms.assets[size_t(target)]->m_pName;
    Release(g_rooms.assets[size_t(target)]);
    g_rooms.assets[size_t(target)] = std::move(room);
    return true;
}

// --- the room order

void Room_LoadOrder(const uint8_t* indices, uint32_t count)
{
    g_rooms.order.clear();
    for (uint32_t i = 0; indices && i < count; ++i)
        g_rooms.order.push_back(int32_t(GameData_U32(indices + 4 * i)));
}

int32_t Room_GetFirst()
{
    return g_rooms.order.empty() ? -1 : g_rooms.order.front();
}

int32_t Room_GetLast()
{
    return g_rooms.order.empty() ? -1 : g_rooms.order.back();
}

int32_t Room_Next(int32_t room)
{
    const std::vector<int32_t>& order = g_rooms.order;
    // Walks from the last entry but one down to 0. In {4, 7, 9} it starts at index 1: 7 gives 9,
    // while 9 is not found and gives -1. With fewer than two entries the loop does not start.
    for (size_t i = order.size() >= 2 ? order.size() - 1 : 0; i-- > 0;) {
        if (order[i] == room)
            return order[i + 1];
    }
    return -1;
}

int32_t Room_Previous(int32_t room)
{
    const std::vector<int32_t>& order = g_rooms.order;
    // Entry 0 has nothing before it, so the search starts at 1: in {4, 7, 9}, 9 gives 7 and 4
    // gives -1.
    for (size_t i = 1; i < order.size(); ++i) {
        if (order[i] == room)
            return order[i - 1];
    }
    return -1;
}

bool Room_IsFirstRoomDefinition(const CRoom* room)
{
    const CRoom* first = Room_GetAsset(Room_GetFirst());
    // Compares record addresses, not contents: a room made by Room_Duplicate has a record of its
    // own and does not match. The null test keeps two rooms without a record from matching.
    return room && first && room->m_pDefinition && room->m_pDefinition == first->m_pDefinition;
}

bool Room_FirstRoomBuilt()
{
    return g_rooms.firstRoomBuilt;
}

void Room_SetFirstRoomBuilt(bool built)
{
    g_rooms.firstRoomBuilt = built;
}

// --- running copies

CRoom* Room_GetRunning(int32_t index)
{
    return InOrder(index, g_rooms.running.size()) ? g_rooms.running[size_t(index)].get() : nullptr;
}

void Room_SetRunning(int32_t index, CRoom* room)
{
    if (index < 0)
        return;
    if (size_t(index) >= g_rooms.running.size())
        g_rooms.running.resize(size_t(index) + 1);
    // Unlike Room_FreeRunning, this does not call Clear on a copy the slot still holds before
    // deleting it.
    g_rooms.running[size_t(index)].reset(room);
}

void Room_FreeRunning(int32_t index)
{
    if (InOrder(index, g_rooms.running.size()))
        Release(g_rooms.running[size_t(index)]);
}

void Room_FreeAllRunning()
{
    // The current room may be one of the copies, so it is unset first; each Clear then restores
    // null.
    Room_SetCurrent(nullptr);
    ReleaseAll(g_rooms.running);
}

void Room_ReplaceRunning(const std::vector<CRoom*>& rooms)
{
    Room_SetCurrent(nullptr);
    for (std::unique_ptr<CRoom>& room : g_rooms.running) {
        if (room)
            room->Reset();
    }
    g_rooms.running.clear();
    for (CRoom* room : rooms) {
        g_rooms.running.emplace_back(room);
        // New layers never take an id a loaded one holds.
        for (CLayer* layer = room ? room->m_pFirstLayer : nullptr; layer; layer = layer->next)
            Layer_NoteDataFileLayerId(layer->id);
    }
}

int32_t Room_GetRunningCount()
{
    return int32_t(g_rooms.running.size());
}

void Room_FreeAll()
{
    // Copies go before the definitions whose records they share, and the made names only after
    // both.
    Room_FreeAllRunning();
    ReleaseAll(g_rooms.assets);
    g_rooms.order.clear();
    g_rooms.firstRoomBuilt = false;
    g_rooms.madeNames.clear();
    PendingLayerList_FreeAll();
    g_CameraManager.FreeAll();
    Camera_ReleaseCached();
    View_ResetPortScale();
}

CRoom* Layer_GetTargetRoom()
{
    int32_t index = Layer_GetTargetRoomIndex();
    if (index == -1)
        return Room_GetCurrent();
    CRoom* running = Room_GetRunning(index);
    if (running && running->m_persistent)
        return running;
    CRoom* asset = Room_GetAsset(index);
    return asset ? asset : Room_GetCurrent();
}
