/*
 * Turns the header chunk's bytes into one shared record, g_header. GameHeader_Read and
 * GameData_ApplyHeader both check the body's length, make sure the defaults are in place, then
 * overwrite the fields that the version carries; a field it lacks keeps what it held. The setters
 * change single values afterwards, and a later read can replace them. The body and the room order
 * stay pointers into the chunk, whose bytes must outlive their use.
 */
#include "core/GameHeader.h"

#include "core/MemoryManager.h"

#include <cstring>

namespace {

constexpr const char* kDefaultConfigName = "Default";
constexpr const char* kDefaultDisplayName = "Made with Tovrick";
constexpr uint32_t kOldRoomOrderOffset = 0x2C;
// After the room list of version 14 on: five u64 not interpreted, then the f32 game speed.
constexpr uint32_t kSpeedBlockBytes = 5 * 8 + 4;

struct RoomOrderPlace {
    uint8_t minVersion;
    uint32_t offset; // R: where the room count lies; also the end of the fixed fields
};

// Newest first: the first row whose version the file reaches gives R.
constexpr RoomOrderPlace kRoomOrderPlaces[] = {
    {14, 0x80}, {13, 0x7C}, {12, 0x78}, {11, 0x70}, {10, 0x68}, {8, 0x64}, {0, kOldRoomOrderOffset},
};

// A null configName means that the defaults are not filled in yet; GameHeader_Get tests it.
GameHeader g_header;

// Version 9 fails the rows for 14 down to 10 and stops at 8, giving 0x64; version 17 takes the
// first row, 0x80.
uint32_t RoomOrderOffset(uint8_t version)
{
    for (const RoomOrderPlace& place : kRoomOrderPlaces) {
        if (version >= place.minVersion)
            return place.offset;
    }
    return kOldRoomOrderOffset;
}

void SetDefaults(GameHeader& h)
{
    // Freed before the assignment below, which overwrites both pointers with null and would leak
    // the copies.
    MemoryManager::Free(h.configName);
    MemoryManager::Free(h.projectName);
    h = GameHeader{};
    h.configName = MemoryManager::StrDup(kDefaultConfigName);
    h.displayName = kDefaultDisplayName;
    h.windowWidth = 800;
    h.windowHeight = 480;
    h.flags = 2;
    h.featureBits = ~uint64_t(0);
    h.kept7C = 6502;
}

void ReplaceCopy(char*& slot, const char* text, const char* fallback)
{
    // The old copy goes first, so text must not point into it.
    MemoryManager::Free(slot);
    slot = MemoryManager::StrDup(text ? text : fallback);
}

// Checks that the body holds every field its version has, the room list and the game speed included.
bool CheckLength(const GameDataChunk& c)
{
    if (!GameData_Require(c, 2, "the debug byte and the format version"))
        return false;
    uint8_t version = c.body[1];
    uint32_t r = RoomOrderOffset(version);
    if (!GameData_Require(c, uint64_t(r) + 4, "the header fields of its version and the room count"))
        return false;
    // Summed in 64 bits, since 4 times a damaged count could wrap in 32 and pass as a small size.
    // Version 14 with 3 rooms needs 128 + 4 + 12 + 44 = 188 bytes.
    uint64_t end = uint64_t(r) + 4 + 4 * uint64_t(GameData_U32(c.body + r)) + (version >= 14 ? kSpeedBlockBytes : 0);
    return GameData_Require(c, end, "the room order and the game speed");
}

struct HeaderNames {
    const char* overlay;
    const char* config;
    const char* project;
    const char* display;
};

bool ReadNames(const GameDataChunk& c, uint8_t version, HeaderNames& names)
{
    names = HeaderNames{};
    return GameData_ReadString(c, 0x04, &names.overlay) && GameData_ReadString(c, 0x08, &names.config) &&
           GameData_ReadString(c, 0x28, &names.project) &&
           (version < 10 || GameData_ReadString(c, 0x64, &names.display));
}

void ReadWindow(const uint8_t* b, GameHeader& h)
{
    h.windowWidth = int32_t(GameData_U32(b + 0x3C));
    h.windowHeight = int32_t(GameData_U32(b + 0x40));
    h.flags = GameData_U32(b + 0x44);
}

// The fields of the header pass.
void ApplyPassFields(const GameDataChunk& c, const HeaderNames& names, GameHeader& h)
{
    const uint8_t* b = c.body;
    h.body = b;
    h.length = c.length;
    h.debuggerMessagesOff = b[0];
    h.version = b[1];
    h.overlayName = names.overlay;
    ReplaceCopy(h.configName, names.config, kDefaultConfigName);
    ReplaceCopy(h.projectName, names.project, nullptr);
    h.gameId = GameData_U32(b + 0x14);
    h.currentCodeTables = h.version >= 15;
    // The fixed fields read below end at or before R for their version, which CheckLength has
    // covered; without the version tests an older, shorter body would be read past its end.
    if (h.version >= 8)
        ReadWindow(b, h);
    if (h.version >= 10)
        h.displayName = names.display ? names.display : kDefaultDisplayName;
    if (h.version >= 11)
        h.kept68 = GameData_U64(b + 0x68);
    if (h.version >= 12)
        h.featureBits = GameData_U64(b + 0x70);
    if (h.version >= 13)
        h.kept78 = GameData_U32(b + 0x78);
    if (h.version >= 14)
        h.kept7C = GameData_U32(b + 0x7C);
}

// The fields of the chunk walk.
void ApplyWalkFields(const GameDataChunk& c, GameHeader& h)
{
    const uint8_t* b = c.body;
    h.body = b;
    h.length = c.length;
    h.version = b[1];
    h.lastInstanceId = GameData_U32(b + 0x0C);
    h.lastTileId = GameData_U32(b + 0x10);
    h.gameId = GameData_U32(b + 0x14);
    for (int i = 0; i < 4; ++i)
        h.kept18[i] = GameData_U32(b + 0x18 + 4 * i);
    if (h.version >= 8) {
        ReadWindow(b, h);
        h.kept48 = GameData_U32(b + 0x48);
        std::memcpy(h.kept4C, b + 0x4C, sizeof h.kept4C);
        h.kept5C = GameData_U64(b + 0x5C);
    }
    uint32_t r = RoomOrderOffset(h.version);
    h.roomOrderCount = GameData_U32(b + r);
    h.roomOrder = b + r + 4;
    h.hasGameSpeed = h.version >= 14;
    // The speed is the last f32 of its block: for version 14 with 3 rooms it lies at 128 + 4 + 12
    // + 40 = 184.
    if (h.hasGameSpeed)
        h.gameSpeed = GameData_F32(b + r + 4 + 4 * h.roomOrderCount + kSpeedBlockBytes - 4);
}

void ApplyInAWindow(GameHeader& h, bool inAWindow)
{
    // Has to follow the copying of the fields in both readings, because ReadWindow sets flags from
    // the file again.
    if (inAWindow)
        h.flags &= ~uint32_t(kHeaderFullScreen);
}

} // namespace

const GameHeader& GameHeader_Get()
{
    if (!g_header.configName)
        SetDefaults(g_header);
    return g_header;
}

bool GameHeader_Read(const GameDataChunk& chunk, bool inAWindow)
{
    HeaderNames names;
    // Both checks finish before g_header is touched, so a refused chunk leaves the earlier values
    // standing. CheckLength goes first because it proves that body[1] exists.
    if (!CheckLength(chunk) || !ReadNames(chunk, chunk.body[1], names))
        return false;
    GameHeader_Get();
    ApplyPassFields(chunk, names, g_header);
    ApplyInAWindow(g_header, inAWindow);
    return true;
}

bool GameData_ApplyHeader(const GameDataChunk& chunk, bool inAWindow)
{
    if (!CheckLength(chunk))
        return false;
    GameHeader_Get();
    ApplyWalkFields(chunk, g_header);
    ApplyInAWindow(g_header, inAWindow);
    return true;
}

void GameHeader_SetWindowSize(int32_t width, int32_t height)
{
    // Fills the defaults now; a first GameHeader_Get after the assignments would overwrite them.
    GameHeader_Get();
    g_header.windowWidth = width;
    g_header.windowHeight = height;
}

void GameHeader_SetSavedIds(uint32_t gameId, uint32_t lastTileId)
{
    GameHeader_Get();
    g_header.gameId = gameId;
    g_header.lastTileId = lastTileId;
}

void GameHeader_Free()
{
    // Leaves a usable record: the body and room order become null, while configName is a fresh
    // copy of the default.
    SetDefaults(g_header);
}
