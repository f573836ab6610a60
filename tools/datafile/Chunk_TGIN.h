// The texture group chunk ("TGIN"): u32 version, u32 count, count u32 positions (absolute) of group records, each
// eight u32 fields: name, directory and extension (string references, 0 for none), load type (0 default, 1 dynamic
// loaded whole, other values dynamic loaded a page at a time), and the positions of four lists (u32 n, then n u32
// items): TXTR record indexes, sprite, font and tile set indexes.
#pragma once

#include "Writer.h"

#include <optional>
#include <string>
#include <vector>

namespace datafile {

struct TextureGroupRecord {
    std::optional<std::string> name;
    std::optional<std::string> directory;
    std::optional<std::string> extension;
    uint32_t type = 0;
    std::vector<uint32_t> textures, sprites, fonts, tilesets;
};

void WriteTGIN(Writer& writer, const std::vector<TextureGroupRecord>& groups, uint32_t version = 1);

} // namespace datafile
