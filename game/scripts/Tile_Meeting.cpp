// tile_meeting: would the caller, placed at (x, y), overlap a tile of a tile layer, each tile by its own collision
// shape. The helper instance of objCollisionTest (object 50) is moved onto each candidate tile with the tile as its
// frame and asked the precise instance test.
#include "Game_Functions.h"
#include "Game_Strings.h"
#include "Tsl.h"
#include "shell/Run_Room.h"

namespace {

// The test works in two stages: the caller's bounding box, shifted to the asked position, is
// turned into a range of cells, and then the filled cells in that range are checked one at a time
// against the helper. The caller itself is not moved; only the helper is, and it stays on the last
// tile it was tried on. The first overlap ends the search with true, and a range with no overlap
// gives false. The frame number is the tile value, so the helper's sprite has to hold its frames
// in tile order.
constexpr int32_t kHelperObject = 50;
constexpr double kTilemapElement = 5;

} // namespace

RValue* tsl_GlobalScript_tile_meeting(ZZObjectBase*, ZZObjectBase*, RValue* result, int, RValue**)
{
    return Tsl_BindGlobals("tsl_GlobalScript_tile_meeting", result, {{1, vars::tile_meeting, tsl_Script_tile_meeting}});
}

RValue* tsl_Script_tile_meeting(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("tsl_Script_tile_meeting");
    Tsl_ResultUndefined(result);
    const RValue& x = Tsl_Arg(argc, args, 0);
    const RValue& y = Tsl_Arg(argc, args, 1);
    TslValue helper = Tsl_Asset(TSL_OBJECT, kHelperObject);
    frame.SetLine(3);
    TslValue tm = Tsl_Call(self, other, fns::layer_tilemap_get_id, Tsl_Arg(argc, args, 2));
    frame.SetLine(5);
    // The helper is made on demand and left alive, so later calls find and reuse it.
    if (!Tsl_Call(self, other, fns::instance_exists, helper).Truth())
        Tsl_Call(self, other, fns::instance_create_depth, Tsl_Number(0), Tsl_Number(0), Tsl_Number(0), helper);
    frame.SetLine(7);
    // The comparison with -1 comes first, so the element type is asked only for an id that was
    // found.
    if (Tsl_Equal(tm.v, Tsl_Number(-1).v) ||
        !Tsl_Equal(Tsl_Call(self, other, fns::layer_get_element_type, tm).v, Tsl_Number(kTilemapElement).v)) {
        frame.SetLine(8);
        Tsl_Call(self, other, fns::show_message, Game_String(40));
        frame.SetLine(9);
        Compiled_GameEnd(0, nullptr);
    }
    frame.SetLine(12);
    TslValue ownX = Tsl_GetSelf(self, vars::x);
    TslValue ownY = Tsl_GetSelf(self, vars::y);
    // With the caller at x 100 and 104 asked, dx is 4, and a bbox_left of 92 is looked up as 96.
    TslValue dx(x - ownX.v);
    TslValue dy(y - ownY.v);
    auto edge = [&](const TSLNameRecord& side, const TslValue& offset) {
        return TslValue(Tsl_GetSelf(self, side).v + offset.v);
    };
    frame.SetLine(14);
    TslValue x1 = Tsl_Call(self, other, fns::tilemap_get_cell_x_at_pixel, tm, edge(vars::bbox_left, dx), ownY);
    TslValue y1 = Tsl_Call(self, other, fns::tilemap_get_cell_y_at_pixel, tm, ownX, edge(vars::bbox_top, dy));
    TslValue x2 = Tsl_Call(self, other, fns::tilemap_get_cell_x_at_pixel, tm, edge(vars::bbox_right, dx), ownY);
    TslValue y2 = Tsl_Call(self, other, fns::tilemap_get_cell_y_at_pixel, tm, ownX, edge(vars::bbox_bottom, dy));
    // Both ends are included: on 32 pixel tiles from 0, edges at 30 and 65 give cells 0 to 2. The
    // counters are copies because y1 has to start afresh for each column.
    for (TslValue i = Tsl_Copy(x1.v); !Tsl_Greater(i.v, x2.v); ++i.v) {
        for (TslValue j = Tsl_Copy(y1.v); !Tsl_Greater(j.v, y2.v); ++j.v) {
            frame.SetLine(21);
            TslValue tile = Tsl_Call(self, other, fns::tilemap_get, tm, i, j);
            // Zero is an empty cell, which has no shape to test.
            if (!tile.Truth())
                continue;
            frame.SetLine(23);
            // Cell index times tile size is the tile's corner: column 3 of 16 pixel tiles gives
            // 48.
            Tsl_Set(helper.v, vars::x,
                    TslValue(i.v * Tsl_Call(self, other, fns::tilemap_get_tile_width, tm).v).v);
            Tsl_Set(helper.v, vars::y,
                    TslValue(j.v * Tsl_Call(self, other, fns::tilemap_get_tile_height, tm).v).v);
            frame.SetLine(25);
            Tsl_Set(helper.v, vars::image_index, tile.v);
            frame.SetLine(26);
            // This has to follow the three writes above, since it tests the helper where it now
            // stands and with the frame it now shows.
            if (Tsl_Call(self, other, fns::place_meeting, x, y, helper).Truth())
                return Tsl_Return(result, Tsl_Bool(true));
        }
    }
    return Tsl_Return(result, Tsl_Bool(false));
}

// The helper's own settings: drawn above everything, tinted blue, not animated.
void tsl_Object_objCollisionTest_Create_0(ZZObjectBase* self, ZZObjectBase*)
{
    ScriptFrameScope frame("tsl_Object_objCollisionTest_Create_0");
    frame.SetLine(2);
    Tsl_SetSelf(self, vars::depth, Tsl_Number(-10000).v);
    frame.SetLine(3);
    Tsl_SetSelf(self, vars::image_blend, Tsl_Number(16711680).v);
    frame.SetLine(4);
    // Without this the frame set for a tile would advance by itself between steps.
    Tsl_SetSelf(self, vars::image_speed, Tsl_Number(0).v);
}
