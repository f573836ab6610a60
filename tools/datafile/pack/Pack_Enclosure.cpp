// A room's edge as the player meets it: beyond the edge nothing collides or is lit, so the cells an instance can
// walk over must reach the edge only where an exit takes it elsewhere. The walk is a four-way fill over the cells
// whose tile leaves part of the cell free (the tile test's shapes, so a half-square diagonal is open); an exit
// covers the cells lying wholly inside its box, which is its sprite's frame (its mask sprite's when it has one)
// scaled from the origin. A turned exit covers nothing: its box would be a guess.
#include "Pack_Art.h"
#include "Pack_Checks.h"

#include <algorithm>
#include <cmath>

namespace datafile::pack {

namespace {

bool ExitBox(const Sources& s, const InstanceSource& instance, PixelBox& box)
{
    PixelBox frame{};
    if (std::fmod(instance.angle, 360.0) != 0 || !Pack_InstanceSpriteBox(s, instance, frame))
        return false;
    box = {std::min(frame.left, frame.right), std::min(frame.top, frame.bottom), std::max(frame.left, frame.right),
           std::max(frame.top, frame.bottom)};
    return true;
}

std::vector<PixelBox> ExitBoxes(const Sources& s, const RoomSource& room, const std::vector<NameRef>& exits)
{
    std::vector<PixelBox> boxes;
    for (const LayerSource& layer : room.layers) {
        for (const InstanceSource& instance : layer.instances) {
            const int32_t object = instance.object.index;
            const bool exit = object >= 0 && std::any_of(exits.begin(), exits.end(), [&](const NameRef& family) {
                                  return family.index >= 0 && Pack_InFamily(s, object, family.index);
                              });
            PixelBox box{};
            if (exit && ExitBox(s, instance, box))
                boxes.push_back(box);
        }
    }
    return boxes;
}

} // namespace

bool Pack_InstanceSpriteBox(const Sources& s, const InstanceSource& instance, PixelBox& box)
{
    const ObjectSource& object = s.objects[size_t(instance.object.index)];
    const int32_t index = object.mask.index >= 0 ? object.mask.index : object.sprite.index;
    if (index < 0)
        return false;
    const SpriteSource& sprite = s.sprites[size_t(index)];
    box.left = instance.x - sprite.origin[0] * instance.scale[0];
    box.top = instance.y - sprite.origin[1] * instance.scale[1];
    box.right = box.left + sprite.size[0] * instance.scale[0];
    box.bottom = box.top + sprite.size[1] * instance.scale[1];
    return true;
}

std::vector<std::array<int32_t, 2>> Pack_OpenEdgeCells(const Sources& s, const RoomSource& room,
                                                       const LayerSource& tiles, double x, double y,
                                                       const std::vector<NameRef>& exits)
{
    if (tiles.tileset.index < 0 || tiles.cells.empty())
        return {};
    const TilesetSource& tileset = s.tilesets[size_t(tiles.tileset.index)];
    const int32_t tw = tileset.tile[0], th = tileset.tile[1];
    const int32_t columns = room.size[0] / tw, rows = room.size[1] / th;
    const std::vector<bool> covering = Pack_TilesCoveringTheirCell(s, tileset);
    const int32_t startX = int32_t(std::floor(x / tw)), startY = int32_t(std::floor(y / th));
    if (covering.empty() || tiles.cells.size() != size_t(columns) * size_t(rows) || startX < 0 || startY < 0 ||
        startX >= columns || startY >= rows)
        return {};
    const auto open = [&](int32_t cx, int32_t cy) {
        const uint32_t tile = tiles.cells[size_t(cy) * size_t(columns) + size_t(cx)];
        return tile >= covering.size() || !covering[tile];
    };
    std::vector<bool> reached(tiles.cells.size(), false);
    std::vector<std::array<int32_t, 2>> pending{{startX, startY}};
    reached[size_t(startY) * size_t(columns) + size_t(startX)] = true;
    while (!pending.empty()) {
        const auto [cx, cy] = pending.back();
        pending.pop_back();
        const int32_t steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& step : steps) {
            const int32_t nx = cx + step[0], ny = cy + step[1];
            if (nx < 0 || ny < 0 || nx >= columns || ny >= rows || !open(nx, ny))
                continue;
            const size_t at = size_t(ny) * size_t(columns) + size_t(nx);
            if (!reached[at]) {
                reached[at] = true;
                pending.push_back({nx, ny});
            }
        }
    }
    const std::vector<PixelBox> boxes = ExitBoxes(s, room, exits);
    std::vector<std::array<int32_t, 2>> edge;
    for (int32_t cy = 0; cy < rows; ++cy) {
        for (int32_t cx = 0; cx < columns; ++cx) {
            const bool onEdge = cx == 0 || cy == 0 || cx == columns - 1 || cy == rows - 1;
            if (!onEdge || !reached[size_t(cy) * size_t(columns) + size_t(cx)])
                continue;
            const double left = cx * tw, top = cy * th;
            const bool covered = std::any_of(boxes.begin(), boxes.end(), [&](const PixelBox& b) {
                return b.left <= left && b.top <= top && b.right >= left + tw && b.bottom >= top + th;
            });
            if (!covered)
                edge.push_back({cx, cy});
        }
    }
    return edge;
}

} // namespace datafile::pack
