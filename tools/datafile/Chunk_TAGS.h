// The asset tag chunk ("TAGS"): u32 version, u32 tag count N, N u32 string references (the tags), u32 asset count M,
// M u32 positions (absolute) of asset records {u32 key (asset type << 24 | index), u32 count K, K string references}.
// Equal texts share one string, so a record names a tag by the same reference as the tag list.
#pragma once

#include "Writer.h"

#include <string>
#include <vector>

namespace datafile {

struct AssetTags {
    uint32_t type;
    uint32_t index;
    std::vector<std::string> tags;
};

void WriteTAGS(Writer& writer, const std::vector<std::string>& tags, const std::vector<AssetTags>& assets,
               uint32_t version = 1);

} // namespace datafile
