// The sound chunks and audio group files.
//   "SOND": u32 count, count u32 entry positions (absolute; 0 for an empty slot), then the entries, each 40 bytes:
//           u32 name reference, i32 kind, u32 0, u32 file name reference (kind 100; else 0), u32 0, f32 gain,
//           u32 0, u32 audio group, u32 index of the sound's data block (-1 none), f32 duration (-1 none).
//   "AGRP": u32 count, count u32 entry positions (0 empty), then the entries: u32 name and u32 file name references.
//   "AUDO": u32 count, count u32 block positions (0 none), then the blocks: u32 length and the bytes.
// An audio group file is a container whose first (only) chunk is "AUDO", its block positions counted from the
// start of that file.
#pragma once

#include "Writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datafile {

struct SoundEntry {
    std::string name;
    int32_t kind = 101;
    std::string fileName; // kind 100 only
    float gain = 1.0f;
    uint32_t group = 0;
    int32_t dataIndex = -1;
    float duration = -1.0f;
};

struct AudioGroupEntry {
    std::string name;
    std::string fileName;
};

void WriteSOND(Writer& writer, const std::vector<std::optional<SoundEntry>>& slots);
void WriteAGRP(Writer& writer, const std::vector<std::optional<AudioGroupEntry>>& slots);
// Empty blocks are written as offset 0.
void WriteAUDO(Writer& writer, const std::vector<std::vector<uint8_t>>& blocks);
// A whole audio group file holding the blocks.
std::vector<uint8_t> AudioGroupFile(const std::vector<std::vector<uint8_t>>& blocks);

} // namespace datafile
