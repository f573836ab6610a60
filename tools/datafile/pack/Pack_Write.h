// The data file from checked sources and their painted, rasterised and synthesised assets: every chunk through the
// writers of tools/datafile, in the order the runner walks them (header first; texture page entries before the
// sprites, tile sets and fonts that point at them; the strings after everything that names one).
#pragma once

#include "Pack_Art.h"
#include "Pack_Model.h"
#include "datafile/gen/font/FontRaster.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace datafile::pack {

struct PackedAssets {
    std::vector<SpriteArt> sprites;
    std::vector<TilesetArt> tilesets;
    std::vector<gen::FontRaster> fonts;
    std::vector<std::vector<uint8_t>> sounds; // encoded, one per slot
    // Every picture on the texture pages: sprite frames in sprite order, then tile sets, then font atlases.
    std::vector<ArtImage> fontImages;
    std::vector<const ArtImage*> images;
    PagePacking pages;
};

// Places every picture on texture pages of the size.
void Pack_LayOutPages(PackedAssets& assets, int32_t pageSize);

// The file's bytes. roomOrder: room indices, the first is the game's first room.
std::vector<uint8_t> Pack_WriteDataFile(const Sources& sources, const PackedAssets& assets,
                                        const std::vector<int32_t>& roomOrder, int32_t lastInstanceId,
                                        int32_t threads);

// Each chunk's tag and body length, in file order.
std::vector<std::pair<std::string, uint32_t>> Pack_ChunkSizes(const std::vector<uint8_t>& file);

} // namespace datafile::pack
