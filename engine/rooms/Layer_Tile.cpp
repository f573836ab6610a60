/*
 * Implements the layer_tile_* built-ins and draws single tile elements. The rows of kRows are
 * mostly shared templates over one field, built from Frame, which reports a wrong argument count
 * through QuotedWrongCount; the region functions use Plain and its default report. Creation takes
 * a tile from the pool, fills it and adds it to the target room's layer. Drawing places the tile
 * by its layer's offset and skips it when it lies outside the view.
 */
#include "rooms/Layer_Tile.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "core/RefArray.h"
#include "core/Runtime_Error.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_BuiltinFrame.h"
#include "rooms/Layer_Pools.h"
#include "script/Code_Function.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <iterator>

namespace {

using Tile = CLayerTileElement;

// The property built-ins put their name in double quotes.
void QuotedWrongCount()
{
    // The name comes from the row being run, so one function serves all the rows built from Frame.
    Runtime_Error("\"%s\"() - wrong number of arguments", Function_GetName(Function_CurrentRow()));
}

using Frame = layerframe::Family<Tile, layerframe::FindKind<Tile, ELEMENT_TILE>, QuotedWrongCount>;
using Plain = layerframe::Family<Tile, layerframe::FindKind<Tile, ELEMENT_TILE>>;
using layerframe::Colour;
using layerframe::Int;
using layerframe::Real;

// Visible unless exactly 0.
struct Shown {
    // Read as a real and not as an integer, so 0.3 counts as visible instead of being cut to 0.
    static uint8_t Read(RValue* args, int n) { return ZZGF(args, n) != 0 ? 1 : 0; }
    static void Give(RValue& result, uint8_t value) { BuiltinResult_Number(&result, value); }
};

void F_Create(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // The answer for a wrong count or an unknown layer; a successful add replaces it with the new
    // id.
    BuiltinResult_Number(&result, -1);
    if (argc != 8) {
        Layer_WrongCount();
        return;
    }
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = room ? Layer_ArgLayer(room, args, 0) : nullptr;
    if (!layer) {
        // An unknown layer is only a warning here, whereas layer_sprite_create raises an error for
        // it.
        Runtime_Warning("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    // Fields not set below, such as the scales, blend and alpha, keep the defaults the pooled
    // record carries.
    auto* tile = static_cast<Tile*>(LayerElementPool_New(ELEMENT_TILE));
    tile->x = ZZGF(args, 1);
    tile->y = ZZGF(args, 2);
    tile->sprite_index = ZZGI32(args, 3);
    tile->xo = ZZGI32(args, 4);
    tile->yo = ZZGI32(args, 5);
    tile->width = ZZGI32(args, 6);
    tile->height = ZZGI32(args, 7);
    tile->visible = 1;
    // The flag tells whether the room is the running one, as the target room may be another.
    BuiltinResult_Number(&result, Layer_AddElement(room, layer, tile, room == Room_GetCurrent()));
}

// Takes two forms. With two arguments the shared check for tile elements answers; with one, the id
// alone is looked up in the target room and the element's kind is not compared.
void F_Exists(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // Stays the answer when the count is wrong, there is no target room or the id is not found.
    BuiltinResult_Number(&result, 0);
    if (argc == 2) {
        layerframe::Exists<ELEMENT_TILE>(result, nullptr, nullptr, argc, args);
        return;
    }
    if (argc != 1) {
        Runtime_Error("layer_tile_exists() - takes one or two parameters");
        return;
    }
    CRoom* room = Layer_GetTargetRoom();
    if (room && Layer_GetElement(room, ZZGI32(args, 0)))
        BuiltinResult_Number(&result, 1);
}

void F_Region(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // The four values are stored as given, with no check against the sprite's size. A failed
    // lookup changes nothing.
    if (Tile* t = Plain::Element(result, -1, argc, 5, true, args)) {
        t->xo = ZZGI32(args, 1);
        t->yo = ZZGI32(args, 2);
        t->width = ZZGI32(args, 3);
        t->height = ZZGI32(args, 4);
    }
}

void F_GetRegion(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    const Tile* t = Plain::Element(result, -1, argc, 1, true, args);
    if (!t)
        return;
    BuiltinResult_Undefined(&result);
    // The values come in the order F_Region takes them, so a script can pass them straight back.
    Array_FromReals(&result, 4, double(t->xo), double(t->yo), double(t->width), double(t->height));
}

// The count of -1 for layer_tile_exists leaves the check to F_Exists, which accepts one or two
// arguments. Visibility goes through Shown both ways, so a script reads back 0 or 1 whatever
// number it set.
const BuiltinFunction kRows[] = {
    {"layer_tile_create", F_Create, 8},
    {"layer_tile_destroy", layerframe::Destroy<>, 1},
    {"layer_tile_exists", F_Exists, -1},
    {"layer_tile_x", Frame::Set<Real, &Tile::x, -1>, 2},
    {"layer_tile_y", Frame::Set<Real, &Tile::y, -1>, 2},
    {"layer_tile_xscale", Frame::Set<Real, &Tile::image_xscale, -1>, 2},
    {"layer_tile_yscale", Frame::Set<Real, &Tile::image_yscale, -1>, 2},
    {"layer_tile_blend", Frame::Set<Colour, &Tile::image_blend, -1>, 2},
    {"layer_tile_alpha", Frame::Set<Real, &Tile::image_alpha, -1>, 2},
    {"layer_tile_change", Frame::Set<Int, &Tile::sprite_index, -1>, 2},
    {"layer_tile_visible", Frame::Set<Shown, &Tile::visible, -1>, 2},
    {"layer_tile_region", F_Region, 5},
    {"layer_tile_get_x", Frame::Get<Real, &Tile::x, -1>, 1},
    {"layer_tile_get_y", Frame::Get<Real, &Tile::y, -1>, 1},
    {"layer_tile_get_xscale", Frame::Get<Real, &Tile::image_xscale, -1>, 1},
    {"layer_tile_get_yscale", Frame::Get<Real, &Tile::image_yscale, -1>, 1},
    {"layer_tile_get_blend", Frame::Get<Colour, &Tile::image_blend, -1>, 1},
    {"layer_tile_get_alpha", Frame::Get<Real, &Tile::image_alpha, -1>, 1},
    {"layer_tile_get_sprite", Frame::Get<Int, &Tile::sprite_index, -1>, 1},
    {"layer_tile_get_visible", Frame::Get<Shown, &Tile::visible, -1>, 1},
    {"layer_tile_get_region", F_GetRegion, 1},
};
// Has to change together with the table.
static_assert(std::size(kRows) == 21);

} // namespace

void Layer_DrawTileElement(const GR_CullRectangle& view, CLayer* layer, CLayerTileElement* t)
{
    // A hidden tile skips the sprite lookup and leaves by the same exit as a missing sprite.
    const CSprite* sprite = t->visible ? Sprite_Data(t->sprite_index) : nullptr;
    if (!sprite)
        return;
    const float x0 = layer->xoffset + t->x, y0 = layer->yoffset + t->y;
    // The corner opposite the position, which a negative scale puts on the other side: x0 100,
    // width 32 and scale -1 give x1 68.
    const float x1 = x0 + float(t->width) * t->image_xscale, y1 = y0 + float(t->height) * t->image_yscale;
    // Either corner may be the smaller one, hence min and max. The comparisons are strict, so a
    // tile that just touches the view's edge is still drawn.
    if (std::min(x0, x1) > view.right || std::min(y0, y1) > view.bottom || std::max(x0, x1) < view.left ||
        std::max(y0, y1) < view.top)
        return;
    // Draws frame 0 whatever the sprite's frame count. The unscaled size selects the part and the
    // scales are passed on their own, so x1 and y1 serve only the view test.
    sprite->DrawPart(0, float(t->xo), float(t->yo), float(t->width), float(t->height), x0, y0, t->image_xscale,
                     t->image_yscale, t->image_blend, t->image_alpha);
}

const BuiltinFunction* LayerTile_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    // Points at static storage, so the caller may keep it and must not free it.
    return kRows;
}
