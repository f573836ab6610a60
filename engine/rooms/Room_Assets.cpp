#include "rooms/Room_Assets.h"

#include "core/Console.h"
#include "core/GameData_Chunk.h"
#include "core/GameHeader.h"
#include "rooms/CRoom.h"
#include "rooms/Room_Startup.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct RoomTables {
    std::vector<std::unique_ptr<CRoom>> assets;
    std::vector<std::unique_ptr<CRoom>> running;
    std::vector<int32_t> order;
    bool firstRoomBuilt = false;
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
    if (!r.Holds(4, 4 * uint64_t(count), "the room record positions its count gives"))
        return false;
    ReleaseAll(g_rooms.assets);
    g_rooms.assets.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (r.U32(4 + 4 * i) == 0)
            continue;
        uint32_t at = 0;
        if (!r.Refers(4 + 4 * i, 4, "a room record", &at))
            return false;
        auto room = std::make_unique<CRoom>();
        bool read = room->LoadFromDefinition(chunk, at, version);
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
    return room && room->m_pName ? room->m_pName : kUndefinedName;
}

int32_t Room_FindByName(const char* name)
{
    for (size_t i = 0; name && i < g_rooms.assets.size(); ++i) {
        const CRoom* room = g_rooms.assets[i].get();
        if (room && room->m_pName && std::strcmp(room->m_pName, name) == 0)
            return int32_t(i);
    }
    return -1;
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
    for (size_t i = order.size() >= 2 ? order.size() - 1 : 0; i-- > 0;) {
        if (order[i] == room)
            return order[i + 1];
    }
    return -1;
}

int32_t Room_Previous(int32_t room)
{
    const std::vector<int32_t>& order = g_rooms.order;
    for (size_t i = 1; i < order.size(); ++i) {
        if (order[i] == room)
            return order[i - 1];
    }
    return -1;
}

bool Room_IsFirstRoomDefinition(const CRoom* room)
{
    const CRoom* first = Room_GetAsset(Room_GetFirst());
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
    g_rooms.running[size_t(index)].reset(room);
}

void Room_FreeRunning(int32_t index)
{
    if (InOrder(index, g_rooms.running.size()))
        Release(g_rooms.running[size_t(index)]);
}

void Room_FreeAllRunning()
{
    Room_SetCurrent(nullptr);
    ReleaseAll(g_rooms.running);
}

int32_t Room_GetRunningCount()
{
    return int32_t(g_rooms.running.size());
}

void Room_FreeAll()
{
    Room_FreeAllRunning();
    ReleaseAll(g_rooms.assets);
    g_rooms.order.clear();
    g_rooms.firstRoomBuilt = false;
}
