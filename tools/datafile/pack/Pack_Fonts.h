// The packer's fonts: each font file rasterised at its size over its ranges (gen/font's FontRaster), and the check
// that a font asked to cover the game's strings has a glyph for every character of every string constant.
#pragma once

#include "Pack_Diagnostics.h"
#include "Pack_Model.h"
#include "datafile/gen/font/FontRaster.h"

#include <cstdint>
#include <string>
#include <vector>

namespace datafile::pack {

// The code points of a UTF-8 text (a malformed byte gives U+FFFD).
std::vector<uint32_t> Pack_CodePoints(const std::string& text);

// One raster per font slot (empty slots and failures stay empty); missing files, failed rasters, uncovered
// characters and atlases larger than a texture page are reported.
std::vector<gen::FontRaster> Pack_MakeFonts(Diagnostics& diagnostics, const Sources& sources);

} // namespace datafile::pack
