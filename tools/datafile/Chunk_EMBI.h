// The embedded texture chunk ("EMBI"): u32 version, u32 count, then count pairs of a name (string reference) and the
// absolute position of a texture page entry (from WriteTPAG).
#pragma once

#include "Writer.h"

#include <string>
#include <vector>

namespace datafile {

struct EmbeddedTexture {
    std::string name;
    uint32_t entry = 0;
};

void WriteEMBI(Writer& writer, const std::vector<EmbeddedTexture>& textures, uint32_t version = 1);

} // namespace datafile
