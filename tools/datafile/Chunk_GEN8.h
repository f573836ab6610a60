// The header chunk ("GEN8"). Body offsets (V = version):
//   0x00 u8 debugger messages off, 0x01 u8 V, 0x02 u16 (0), 0x04 name, 0x08 configuration name,
//   0x0C last instance id, 0x10 second id counter, 0x14 game id, 0x18 4 x u32, 0x28 project name;
//   V < 8:  0x2C room count and room indices, nothing after them;
//   V >= 8: 0x2C 4 x u32, 0x3C window width, 0x40 height, 0x44 flags, 0x48 u32, 0x4C 16 bytes, 0x5C u64;
//   V >= 10: 0x64 display name; V >= 11: 0x68 u64; V >= 12: 0x70 feature bits (u64);
//   V >= 13: 0x78 u32; V >= 14: 0x7C u32;
//   then at R (0x64, 0x68, 0x70, 0x78, 0x7C or 0x80 for V 8-9, 10, 11, 12, 13, 14+) the room count and
//   indices; V >= 14: then 5 x u64 and the f32 game speed.
// Names are string references (0 for a missing one).
#pragma once

#include "Writer.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace datafile {

struct Gen8 {
    uint8_t debuggerMessagesOff = 0;
    uint8_t version = 17;
    std::optional<std::string> name;
    std::optional<std::string> configName;
    uint32_t lastInstanceId = 100000;
    uint32_t lastTileId = 10000000;
    uint32_t gameId = 0;
    std::array<uint32_t, 4> kept18{};
    std::optional<std::string> projectName;
    std::array<uint32_t, 4> kept2C{};
    int32_t windowWidth = 800;
    int32_t windowHeight = 480;
    uint32_t flags = 2;
    uint32_t kept48 = 0;
    std::array<uint8_t, 16> kept4C{};
    uint64_t kept5C = 0;
    std::optional<std::string> displayName;
    uint64_t kept68 = 0;
    uint64_t featureBits = ~uint64_t(0);
    uint32_t kept78 = 0;
    uint32_t kept7C = 6502;
    std::vector<uint32_t> roomOrder;
    std::array<uint64_t, 5> keptAfterRooms{};
    float gameSpeed = 60.0f;
};

void WriteGEN8(Writer& writer, const Gen8& header);

} // namespace datafile
