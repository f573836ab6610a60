// The painters of the packer: functions that paint one frame of a sprite (or one tile of a tile set) by name, from
// the frame's size and index, the asset's parameters and the palette. Every random choice is seeded by the asset's
// name, so the same sources paint the same pixels. The sources name a painter with `gen = "<name>"`; the registry
// lists each painter's parameters, so that a misspelt one is reported before painting.
#pragma once

#include "Canvas.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace datafile::gen {

struct PaintParam {
    bool isText = false;
    double number = 0;
    std::string text;
    std::vector<double> numbers;
    bool isColour = false; // the text named a colour (a palette name or "#RRGGBB[AA]"), as this word
    uint32_t colour = 0;
};
using PaintParams = std::map<std::string, PaintParam>;

struct PaintRequest {
    std::string asset; // the asset's name
    int32_t width = 1, height = 1;
    int32_t frame = 0, frames = 1;
    std::string tile;                    // tile painters: the tile being painted
    std::vector<std::string> frameNames; // what each frame stands for (a tile-mask sprite: the tile names)
    const PaintParams* params = nullptr;
    const std::map<std::string, uint32_t>* palette = nullptr;
};

using PainterFn = std::vector<uint32_t> (*)(const PaintRequest& request);

struct PainterInfo {
    std::string name;
    PainterFn paint;
    std::vector<std::string> params; // the parameter keys it reads
    // Painters of tile sets (called once per tile) say which tile names they paint; null for sprite painters.
    bool (*knowsTile)(std::string_view tile) = nullptr;
};

const PainterInfo* Painter_Find(std::string_view name);
std::vector<std::string> Painter_Names();

// The collision shape of a wall tile by name: shared by the wall tiles' art and the tile-mask sprite.
enum class TileShape { Empty, Full, LowerLeft, LowerRight, UpperLeft, UpperRight };
TileShape Tile_Shape(std::string_view tile);
// Whether a subsample point (0..1 in both axes of the tile) is inside the shape.
bool Tile_ShapeCovers(TileShape shape, float u, float v);

} // namespace datafile::gen
