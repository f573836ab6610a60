// The header chunk ("GEN8"): format version, names and ids, the window's first size and flags, the room
// order and the game speed - the game's general information, which every layer consults. Read in place twice:
// by the header pass before the window exists (the version, the names and the window settings) and by the chunk
// walk (GameData_ApplyHeader: the id counters, the window again, the room order and the game speed); the loader
// hands what other subsystems keep of it (the project name, the room order) to them.
// Main thread only.
#pragma once

#include "core/GameData_Chunk.h"

#include <cstdint>

// Header flag bits that other subsystems read.
enum GameHeaderFlag : uint32_t {
    kHeaderFullScreen = 0x1,
    kHeaderKeepAspect = 0x10,
    kHeaderShowCursor = 0x20,
    kHeaderResizable = 0x40,
    kHeaderNoExternalCalls = 0x1000,
    kHeaderRoamingSaveArea = 0x2000,
    kHeaderBorderless = 0x4000,
    kHeaderExtensionFlag = 0x10000,
    kHeaderKept20000 = 0x20000,
};

struct GameHeader {
    const uint8_t* body;          // the chunk body in the image; null before a header was read
    uint32_t length;
    uint8_t debuggerMessagesOff;  // 0: debugger messages are queued and the profiler starts with the game
    uint8_t version;              // V: the layouts of this and other chunks follow it
    const char* overlayName;      // 0x04, shown in the debug overlay's version line (null: none)
    char* configName;             // copied; "Default" when the file has none
    char* projectName;            // copied; null when the file has none
    const char* displayName;      // "Made with Tovrick" when the file has none
    uint32_t lastInstanceId;      // new instances take the numbers after it
    uint32_t lastTileId;          // the second id counter, kept in saved games
    uint32_t gameId;
    uint32_t kept18[4];
    int32_t windowWidth;          // 800 when the file has none
    int32_t windowHeight;         // 480 when the file has none
    uint32_t flags;               // 2 when the file has none; bit 0 cleared under "-inawindow"
    uint32_t kept48;
    uint8_t kept4C[16];
    uint64_t kept5C;
    uint64_t kept68;
    uint64_t featureBits;         // all ones for files older than version 12
    uint32_t kept78;
    uint32_t kept7C;              // 6502 when the file has none
    uint32_t roomOrderCount;
    const uint8_t* roomOrder;     // roomOrderCount u32 room indices, in place
    bool hasGameSpeed;            // version 14 on
    double gameSpeed;             // frames per second
    bool currentCodeTables;       // version 15 on: current layouts of the variable, function, code chunks
};

// The values kept from the last header read.
const GameHeader& GameHeader_Get();

// The header pass's reading of a "GEN7", "GEN8" or "GENL" chunk. With inAWindow ("-inawindow") the full-screen
// flag is cleared. False (reported) when the body is too short for its version or a name is malformed.
bool GameHeader_Read(const GameDataChunk& chunk, bool inAWindow);
// The chunk walk's reading of "GEN8"; inAWindow as for GameHeader_Read.
bool GameData_ApplyHeader(const GameDataChunk& chunk, bool inAWindow);
// A runner that took its parent's window over uses that window's size in place of the header's.
void GameHeader_SetWindowSize(int32_t width, int32_t height);
// A loaded saved game's game id and second id counter in place of the file's.
void GameHeader_SetSavedIds(uint32_t gameId, uint32_t lastTileId);
// Forgets the header (frees the copied names).
void GameHeader_Free();
