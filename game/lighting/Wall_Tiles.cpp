// AddTilesToBuffer: the wall tiles of a tile layer within a region, merged greedily into rectangles of whole
// cells (a run to the right, then whole rows of that run's width downward), four shadow edges per rectangle.
#include "Lighting.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The walk window over the tilemap: first column and row, columns and rows.
struct Window {
    // Cell counts, not pixels. WindowOf keeps x0 and y0 at zero or above but not below the map's
    // size, so they may lie past its far edge; w or h is then zero.
    int32_t x0, y0, w, h;
};

// Floors the near edges and ceils the far ones, so a cell cut by the region's border is taken
// whole. With tw 16, left 40 and width 100, x0 is floor(2.5) = 2 and the end is ceil(8.75) = 9,
// giving columns 2 to 8.
Window WindowOf(ZZObjectBase* self, ZZObjectBase* other, const RValue& tilemap, double tw, double th, double left,
                double top, double width, double height)
{
    double mapW = Tsl_Call(self, other, fns::tilemap_get_width, tilemap).Real();
    double mapH = Tsl_Call(self, other, fns::tilemap_get_height, tilemap).Real();
    double x0 = std::max(0.0, std::floor(left / tw));
    double y0 = std::max(0.0, std::floor(top / th));
    double x1 = std::min(mapW, std::ceil((left + width) / tw));
    double y1 = std::min(mapH, std::ceil((top + height) / th));
    // A region beyond the map gives an end before its start. Without the clamp to zero, that
    // negative count would become a huge size_t when the caller sizes its vectors.
    return {int32_t(x0), int32_t(y0), int32_t(std::max(0.0, x1 - x0)), int32_t(std::max(0.0, y1 - y0))};
}

} // namespace

// AddTilesToBuffer(buffer, layer name, left, top, width, height): the number of rectangles written.
RValue* tsl_Script_AddTilesToBuffer(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_AddTilesToBuffer");
    Tsl_ResultUndefined(result);
    frame.SetLine(156);
    TslValue layer = Tsl_Call(self, other, fns::layer_get_id, Tsl_Arg(argc, args, 1));
    if (!Tsl_Call(self, other, fns::layer_exists, layer).Truth())
        return Tsl_Return(result, Lit_N(0));
    frame.SetLine(159);
    TslValue tilemap = Tsl_Call(self, other, fns::layer_tilemap_get_id, layer);
    double tw = Tsl_Call(self, other, fns::tilemap_get_tile_width, tilemap).Real();
    double th = Tsl_Call(self, other, fns::tilemap_get_tile_height, tilemap).Real();
    Window win = WindowOf(self, other, tilemap.v, tw, th, RValue_ToReal(&Tsl_Arg(argc, args, 2)),
                          RValue_ToReal(&Tsl_Arg(argc, args, 3)), RValue_ToReal(&Tsl_Arg(argc, args, 4)),
                          RValue_ToReal(&Tsl_Arg(argc, args, 5)));

    // Each cell of the window is asked once; the merge then works on the answers.
    frame.SetLine(170);
    // Both grids are row by row and relative to the window, so cell (0, 0) here is map cell (x0,
    // y0).
    std::vector<char> wall(size_t(win.w) * size_t(win.h));
    std::vector<char> covered(wall.size());
    for (int32_t j = 0; j < win.h; ++j)
        for (int32_t i = 0; i < win.w; ++i) {
            TslValue data = Tsl_Call(self, other, fns::tilemap_get, tilemap, Lit_N(win.x0 + i), Lit_N(win.y0 + j));
            wall[size_t(j) * size_t(win.w) + size_t(i)] =
                Tsl_Call(self, other, fns::tile_get_index, data).Real() != 0;
        }
    auto at = [&](int32_t i, int32_t j) { return size_t(j) * size_t(win.w) + size_t(i); };
    // Does no bounds check of its own: the loops below test the window's edge first, and && keeps
    // that order.
    auto open = [&](int32_t i, int32_t j) { return wall[at(i, j)] && !covered[at(i, j)]; };

    const RValue& buffer = Tsl_Arg(argc, args, 0);
    double count = 0;
    // Scanning down the rows and rightward in each makes the first open cell the top left corner
    // of its rectangle.
    for (int32_t j = 0; j < win.h; ++j)
        for (int32_t i = 0; i < win.w; ++i) {
            if (!open(i, j))
                continue;
            frame.SetLine(180);
            int32_t rw = 1;
            while (i + rw < win.w && open(i + rw, j))
                ++rw;
            int32_t rh = 1;
            // One closed cell ends the growth. If row 0 has three wall cells and row 1 only the
            // first two, the run is 3 wide, row 1 stops at k = 2, and its two cells later form a
            // second rectangle.
            while (j + rh < win.h) {
                int32_t k = 0;
                while (k < rw && open(i + k, j + rh))
                    ++k;
                if (k < rw)
                    break;
                ++rh;
            }
            // Marking keeps a cell out of later rectangles, both as a start and as part of a run.
            for (int32_t dy = 0; dy < rh; ++dy)
                for (int32_t dx = 0; dx < rw; ++dx)
                    covered[at(i + dx, j + dy)] = 1;
            frame.SetLine(200);
            // Adding the window's origin turns cells back into map positions: x0 = 2, i = 1, rw =
            // 3 and tw = 16 give left 48 and right 96.
            double left = (win.x0 + i) * tw, top = (win.y0 + j) * th;
            double right = left + rw * tw, bottom = top + rh * th;
            const double sides[4][4] = {{left, top, right, top},
                                        {left, bottom, right, bottom},
                                        {left, top, left, bottom},
                                        {right, top, right, bottom}};
            for (const auto& side : sides)
                Tsl_CallScript(tsl_Script_AddShadowEdge, self, other, buffer, Lit_N(side[0]), Lit_N(side[1]),
                               Lit_N(side[2]), Lit_N(side[3]));
            ++count;
        }
    return Tsl_Return(result, Lit_N(count));
}
