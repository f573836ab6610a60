// The tile sets' painters, called once per tile name: walls (with their collision shapes) and floors.
#include "Painters_Kit.h"

#include <functional>
#include <map>

namespace datafile::gen {

namespace {

using TilePainter = std::function<void(Art&, uint64_t)>;

// The darker fill is the mortar. Each brick is drawn half a unit in from its cell on every side,
// so joints one unit wide remain between neighbours.
void Bricks(Art& a, const Rgba& base, uint64_t seed)
{
    a.canvas.Rect(0, 0, a.w, a.h, Rgba_Shade(base, 0.65f));
    for (int32_t row = 0; row < 4; ++row) {
        // Odd rows move right by a quarter of the tile, which is half a brick, so the joints do
        // not line up from row to row.
        const float y = float(row) * a.h / 4, shift = row % 2 ? a.w / 4 : 0;
        // Starting half a tile to the left fills the gap that the shift opens. At width 16 an odd
        // row has bricks at -4, 4 and 12; the first and last are cut by the tile's edges and meet
        // when tiles stand side by side.
        for (float x = -a.w / 2 + shift; x < a.w; x += a.w / 2)
            a.canvas.Rect(x + 0.5f, y + 0.5f, a.w / 2 - 1, a.h / 4 - 1, Rgba_Shade(base, 0.9f + 0.2f * Noise_Value(x, y, 4, seed)));
    }
    a.canvas.Rect(0, 0, a.w, 1, Rgba_Shade(base, 1.2f));
}

// Four boards, stacked downwards and running left to right when across is set, otherwise upright
// side by side. No base is painted below them, so the 0.6 gaps keep what the canvas held before,
// apart from the grain.
void Planks(Art& a, const Rgba& base, uint64_t seed, bool across)
{
    const int32_t count = 4;
    for (int32_t i = 0; i < count; ++i) {
        const float at = float(i) * (across ? a.h : a.w) / count, size = (across ? a.h : a.w) / count;
        // One noise sample per board, so a board has a single tone along its whole length.
        const Rgba tone = Rgba_Shade(base, 0.85f + 0.3f * Noise_Value(float(i) * 7, 0, 3, seed));
        if (across)
            a.canvas.Rect(0, at, a.w, size - 0.6f, tone);
        else
            a.canvas.Rect(at, 0, size - 0.6f, a.h, tone);
    }
    a.canvas.Noise(0, 0, a.w, a.h, Rgba_Shade(base, 0.6f), 0.4f, 2, seed);
}

// Dark specks first, then lighter ones that are weaker and finer: amount 0.5 and cell 2 give a
// light layer of 0.3 and 1.4. The changed seed keeps the light pattern from repeating the dark
// one.
void Speckled(Art& a, const Rgba& base, uint64_t seed, float cell, float amount)
{
    a.canvas.Rect(0, 0, a.w, a.h, base);
    a.canvas.Noise(0, 0, a.w, a.h, Rgba_Shade(base, 0.6f), amount, cell, seed);
    a.canvas.Noise(0, 0, a.w, a.h, Rgba_Shade(base, 1.35f), amount * 0.6f, cell * 0.7f, seed ^ 0x55);
}

void Cobbles(Art& a, const Rgba& base, uint64_t seed)
{
    a.canvas.Rect(0, 0, a.w, a.h, Rgba_Shade(base, 0.55f));
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            // Nine stones on a 3 x 3 grid, the middle row moved right by a quarter of a cell. At
            // width 16 the outer rows have centres near 2.7, 8 and 13.3, the middle row 4, 9.3 and
            // 14.7.
            const float px = (float(x) + 0.5f + (y % 2 ? 0.25f : 0)) * a.w / 3, py = (float(y) + 0.5f) * a.h / 3;
            a.canvas.Ellipse(px, py, a.w / 7, a.h / 8, 0, Rgba_Shade(base, 0.85f + 0.3f * Noise_Value(px, py, 3, seed)));
        }
    }
}

// Lines are drawn only at the left and top of each cell. The closing line on the right and bottom
// comes from the next tile, so seams are not twice as thick. Two cells at width 16 give lines at 0
// and 8.
void Grid(Art& a, const Rgba& base, const Rgba& line, int32_t cells)
{
    a.canvas.Rect(0, 0, a.w, a.h, base);
    for (int32_t i = 0; i < cells; ++i) {
        a.canvas.Rect(float(i) * a.w / float(cells), 0, 0.8f, a.h, line);
        a.canvas.Rect(0, float(i) * a.h / float(cells), a.w, 0.8f, line);
    }
}

// The alpha applies to the water and its noise but not to the two glints, which keep their own.
// The glints' x positions are fixed and reach 13, while their heights follow the tile.
void Water(Art& a, const Rgba& base, uint64_t seed, float alpha)
{
    a.canvas.Rect(0, 0, a.w, a.h, Rgba_Alpha(base, alpha));
    a.canvas.Noise(0, 0, a.w, a.h, Rgba_Alpha(a.P("harbour_teal"), alpha), 0.5f, 4, seed);
    a.canvas.Rect(2, a.h * 0.3f, 5, 0.8f, Rgba_Alpha(a.P("fog_grey"), 0.35f));
    a.canvas.Rect(9, a.h * 0.75f, 4, 0.8f, Rgba_Alpha(a.P("fog_grey"), 0.3f));
}

const std::map<std::string, TilePainter>& WallTiles()
{
    // "empty" and "blocker" paint nothing but need their entries: KnowsWallTile accepts names
    // found here, and a name left out would have to be a shape to be known.
    static const std::map<std::string, TilePainter> tiles = {
        {"empty", [](Art&, uint64_t) {}},
        {"brick", [](Art& a, uint64_t s) { Bricks(a, a.P("brick"), s); }},
        {"stone", [](Art& a, uint64_t s) { Speckled(a, a.P("wet_stone"), s, 3, 0.6f); }},
        {"concrete", [](Art& a, uint64_t s) { Speckled(a, Rgba_Shade(a.P("fog_grey"), 0.75f), s, 2, 0.5f); }},
        {"planks", [](Art& a, uint64_t s) { Planks(a, a.P("plank"), s, false); }},
        {"window",
         [](Art& a, uint64_t s) {
             Bricks(a, a.P("brick"), s);
             // The pane covers the middle of the brickwork and leaves 3 units of it as a surround.
             // The two bars follow, since they lie on the glass.
             a.canvas.Rect(3, 3, a.w - 6, a.h - 6, a.P("sodium"));
             a.canvas.Rect(a.cx - 0.5f, 3, 1, a.h - 6, a.P("plank"));
             a.canvas.Rect(3, a.cy - 0.5f, a.w - 6, 1, a.P("plank"));
         }},
        {"railing",
         [](Art& a, uint64_t) {
             a.canvas.Rect(0, a.cy - 1.5f, a.w, 3, a.P("steel"));
             // Posts every 4 units from x = 1: at width 16 they stand at 1, 5, 9 and 13, and the
             // next tile carries on with the same spacing.
             for (float x = 1; x < a.w; x += 4)
                 a.canvas.Rect(x, a.cy - 3, 1.5f, 6, Rgba_Shade(a.P("steel"), 0.7f));
         }},
        {"water", [](Art& a, uint64_t s) { Water(a, a.P("water_deep"), s, 1); }},
        {"quay",
         [](Art& a, uint64_t s) {
             Speckled(a, a.P("wet_stone"), s, 3, 0.4f);
             a.canvas.Rect(0, 0, a.w, 3, a.P("harbour_teal"));
         }},
        {"void", [](Art& a, uint64_t) { a.canvas.Rect(0, 0, a.w, a.h, {0, 0, 0, 1}); }},
        {"shelf",
         [](Art& a, uint64_t s) {
             Planks(a, Rgba_Shade(a.P("plank"), 0.8f), s, true);
             // The spines start 2 in and are 2.5 wide with 1.5 between them. At width 16 there are
             // three, at 2, 6 and 10.
             for (float x = 2; x < a.w - 2; x += 4)
                 a.canvas.Rect(x, 3, 2.5f, a.h - 6, Rgba_Shade(a.P("paper"), 0.8f));
         }},
        {"counter",
         [](Art& a, uint64_t s) {
             Planks(a, a.P("plank"), s, true);
             a.canvas.Rect(0, 0, a.w, 2, Rgba_Shade(a.P("plank"), 1.3f));
         }},
        {"blocker", [](Art&, uint64_t) {}},
    };
    return tiles;
}

// The diagonal wall tiles: brick on the half their collision shape covers.
void Diagonal(Art& a, TileShape shape, uint64_t seed)
{
    Bricks(a, a.P("brick"), seed);
    // Keep passes canvas coordinates, so they are scaled to the 0 to 1 range that Tile_ShapeCovers
    // takes. TileMasks uses the same test, which keeps the visible brick and the drawn collision
    // mask in step.
    a.canvas.Keep([&](float x, float y) { return Tile_ShapeCovers(shape, x / a.w, y / a.h); });
}

const std::map<std::string, TilePainter>& FloorTiles()
{
    static const std::map<std::string, TilePainter> tiles = {
        {"empty", [](Art&, uint64_t) {}},
        {"cobbles", [](Art& a, uint64_t s) { Cobbles(a, a.P("wet_stone"), s); }},
        {"asphalt", [](Art& a, uint64_t s) { Speckled(a, Rgba_Shade(a.P("deep_slate"), 1.15f), s, 1.5f, 0.5f); }},
        {"asphalt_line",
         [](Art& a, uint64_t s) {
             Speckled(a, Rgba_Shade(a.P("deep_slate"), 1.15f), s, 1.5f, 0.5f);
             // The line stops 2 short of both sides, so a row of these tiles reads as dashes: at
             // width 16, 12 of paint and then 4 of road.
             a.canvas.Rect(2, a.cy - 1, a.w - 4, 2, Rgba_Alpha(a.P("paper"), 0.7f));
         }},
        {"pier_planks", [](Art& a, uint64_t s) { Planks(a, Rgba_Shade(a.P("plank"), 0.85f), s, false); }},
        {"red_carpet",
         [](Art& a, uint64_t s) {
             Speckled(a, a.P("brick"), s, 2, 0.25f);
             a.canvas.Rect(0, 1, a.w, 1, a.P("brass"));
         }},
        {"lobby_tiles", [](Art& a, uint64_t) { Grid(a, Rgba_Shade(a.P("fog_grey"), 0.7f), a.P("wet_stone"), 2); }},
        {"grass", [](Art& a, uint64_t s) { Speckled(a, a.P("moss"), s, 2, 0.6f); }},
        {"dirt", [](Art& a, uint64_t s) { Speckled(a, Rgba_Shade(a.P("plank"), 0.7f), s, 2.5f, 0.6f); }},
        {"shallow_water", [](Art& a, uint64_t s) { Water(a, a.P("water_deep"), s, 0.8f); }},
        {"sand", [](Art& a, uint64_t s) { Speckled(a, Rgba_Shade(a.P("paper"), 0.7f), s, 1.5f, 0.4f); }},
        {"parquet", [](Art& a, uint64_t s) { Planks(a, Rgba_Shade(a.P("plank"), 1.1f), s, true); }},
        {"kitchen_tiles", [](Art& a, uint64_t) { Grid(a, a.P("paper"), Rgba_Shade(a.P("fog_grey"), 0.8f), 4); }},
        {"sidewalk", [](Art& a, uint64_t) { Grid(a, Rgba_Shade(a.P("wet_stone"), 1.2f), a.P("deep_slate"), 2); }},
        {"gravel", [](Art& a, uint64_t s) { Speckled(a, a.P("fog_grey"), s, 1, 0.8f); }},
        {"metal_grate", [](Art& a, uint64_t) { Grid(a, Rgba_Shade(a.P("steel"), 0.6f), a.P("steel"), 4); }},
        {"mossy_stone",
         [](Art& a, uint64_t s) {
             Cobbles(a, a.P("wet_stone"), s);
             // The moss takes a changed seed so that its patches do not follow the tones of the
             // stones below.
             a.canvas.Noise(0, 0, a.w, a.h, a.P("moss"), 0.7f, 4, s ^ 0x77);
         }},
    };
    return tiles;
}

std::vector<uint32_t> PaintTile(const PaintRequest& r, const std::map<std::string, TilePainter>& table)
{
    Art a(r);
    // The seed depends on the asset and the tile's name, not on its place in the set, so adding or
    // reordering tiles leaves the noise of the others as it was.
    const uint64_t seed = Gen_Seed(r.asset + "/" + r.tile);
    const TileShape shape = Tile_Shape(r.tile);
    const auto found = table.find(r.tile);
    // The table goes first, and only a name it lacks is tried as a diagonal shape. A name that is
    // neither paints nothing and raises no error here; KnowsWallTile and KnowsFloorTile are the
    // checks for that.
    if (found != table.end())
        found->second(a, seed);
    else if (shape != TileShape::Full)
        Diagonal(a, shape, seed);
    return a.Done(false);
}

std::vector<uint32_t> WallTile(const PaintRequest& r)
{
    return PaintTile(r, WallTiles());
}

std::vector<uint32_t> FloorTile(const PaintRequest& r)
{
    return PaintTile(r, FloorTiles());
}

// Must accept the same names that PaintTile can draw from the wall table: its entries plus the
// shapes other than Full. Change the two together.
bool KnowsWallTile(std::string_view tile)
{
    return WallTiles().count(std::string(tile)) || Tile_Shape(tile) != TileShape::Full;
}

// Narrower than the wall check: shape names are refused, although PaintTile would draw them as
// brick diagonals with this table too.
bool KnowsFloorTile(std::string_view tile)
{
    return FloorTiles().count(std::string(tile)) > 0;
}

} // namespace

const std::vector<PainterInfo>& Painters_Tiles()
{
    // Neither painter takes parameters. The fourth member is the check that tells whether a tile
    // name can be painted.
    static const std::vector<PainterInfo> painters = {
        {"tiles_walls", WallTile, {}, KnowsWallTile},
        {"tiles_floor", FloorTile, {}, KnowsFloorTile},
    };
    return painters;
}

} // namespace datafile::gen
