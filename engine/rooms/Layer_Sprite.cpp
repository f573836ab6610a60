/*
 * Implements the layer_sprite_* built-ins and the drawing of sprite elements. Most rows of kRows
 * are shared templates that read or write one field of the element; creation, the frame and the
 * position have functions of their own. The position built-ins may hand the change to the hook
 * kept in g_uiMove instead of writing the field. Drawing then reads those same fields and adds the
 * layer's offset.
 */
#include "rooms/Layer_Sprite.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Sequence.h"
#include "assets/Sprite_Table.h"
#include "core/Math_Util.h"
#include "core/Runtime_Error.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_BuiltinFrame.h"
#include "rooms/Layer_Pools.h"

#include <cmath>
#include <iterator>

namespace {

using Sprite = CLayerSpriteElement;

// Null until the UI layers install it; F_Place writes the element's own fields while it is.
LayerSpriteUIMove g_uiMove = nullptr;

using Frame = layerframe::Family<Sprite, layerframe::FindKind<Sprite, ELEMENT_SPRITE>>;
using layerframe::Colour;
using layerframe::Int;
using layerframe::Real;

void F_Create(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // Set first, so that each early return below leaves -1 as the id.
    BuiltinResult_Number(&result, -1);
    if (argc != 4) {
        Layer_WrongCount();
        return;
    }
    // The target room need not be the current one, which is why the two are compared when the
    // element is added.
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = room ? Layer_ArgLayer(room, args, 0) : nullptr;
    if (!layer) {
        Runtime_Error("layer_sprite_create() - could not find specified layer in current room\n");
        return;
    }
    auto* element = static_cast<Sprite*>(LayerElementPool_NewSprite());
    element->sprite_index = ZZGI32(args, 3);
    element->x = ZZGF(args, 1);
    element->y = ZZGF(args, 2);
    // The last argument is true only for the current room, where the element's run-time part has
    // to be made at once.
    BuiltinResult_Number(&result, Layer_AddElement(room, layer, element, room == Room_GetCurrent()));
}

// A sequence-backed sprite wraps the frame by its key count and puts the head that far into the frame's key; any
// other sprite takes the frame as given.
void F_Index(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Sprite* e = Frame::Element(result, 0, argc, 2, true, args);
    if (!e)
        return;
    float frame = ZZGF(args, 1);
    const CSprite* sprite = Sprite_Data(e->sprite_index);
    const SpriteSequenceHooks& hooks = Sprite_SequenceHooks();
    // Stays 0 when the sprite is missing, has no sequence or the hook is not installed; the frame
    // is then stored unwrapped.
    const int32_t keys = sprite && sprite->sequence && hooks.frameKeyCount ? hooks.frameKeyCount(sprite->sequence) : 0;
    // An infinite or NaN frame has no remainder, and converting it to an integer key would be
    // undefined, so it skips the wrap.
    if (keys > 0 && std::isfinite(frame)) {
        // With 4 keys, frame 5.5 becomes 1.5: key 1, half way through. If that key starts at 10
        // and is 4 long, the head goes to 10 + 0.5 * 4 = 12.
        frame = Math_PositiveFmod(frame, float(keys));
        const float whole = std::trunc(frame);
        float position = 0, length = 0;
        // When the key can't be read the head stays where it was, but the wrapped frame is still
        // stored.
        if (hooks.frameKey(sprite->sequence, int32_t(whole), &position, &length))
            e->head_position = position + (frame - whole) * length;
    }
    e->image_index = frame;
}

// layer_sprite_x and layer_sprite_y: no count check; the UI item of an element of a UI layer moves instead.
template <int32_t Axis>
void F_Place(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // As the count is not checked, the values are read through this two-argument view and not from
    // args directly.
    Arg_Leading<2> lent(argc, args);
    Sprite* e = Frame::Element(result, 0, argc, 2, false, lent.Values());
    if (!e)
        return;
    const float value = ZZGF(lent.Values(), 1);
    // A reference, so the code below both reads the old value and writes the new one on the chosen
    // axis.
    float& field = Axis == 0 ? e->x : e->y;
    // The hook takes a difference, not a position: moving from 100 to 130 passes 30. The field is
    // not written here in that case; the UI side does the placing. With any of the four conditions
    // unmet, the field is set directly.
    if (e->uiItem && e->layer && e->layer->space != LAYER_SPACE_ROOM && g_uiMove)
        g_uiMove(e, Axis, value - field);
    else
        field = value;
}

// Each row gives the script name, the function and its argument count. A setter and its getter
// must name the same member.
const BuiltinFunction kRows[] = {
    {"layer_sprite_get_id", layerframe::GetIdByName<ELEMENT_SPRITE>, 2},
    {"layer_sprite_exists", layerframe::Exists<ELEMENT_SPRITE>, 2},
    {"layer_sprite_create", F_Create, 4},
    {"layer_sprite_destroy", layerframe::Destroy<>, 1},
    {"layer_sprite_change", Frame::Set<Int, &Sprite::sprite_index, -1>, 2},
    {"layer_sprite_index", F_Index, 2},
    {"layer_sprite_speed", Frame::Set<Real, &Sprite::image_speed, -1>, 2},
    {"layer_sprite_xscale", Frame::Set<Real, &Sprite::image_xscale, -1>, 2},
    {"layer_sprite_yscale", Frame::Set<Real, &Sprite::image_yscale, -1>, 2},
    {"layer_sprite_angle", Frame::Set<Real, &Sprite::image_angle, -1>, 2},
    {"layer_sprite_blend", Frame::Set<Colour, &Sprite::image_blend, -1>, 2},
    {"layer_sprite_alpha", Frame::Set<Real, &Sprite::image_alpha, -1>, 2},
    {"layer_sprite_x", F_Place<0>, 2},
    {"layer_sprite_y", F_Place<1>, 2},
    {"layer_sprite_get_sprite", Frame::Get<Int, &Sprite::sprite_index, -1>, 1},
    {"layer_sprite_get_index", Frame::Get<Real, &Sprite::image_index, -1>, 1},
    {"layer_sprite_get_speed", Frame::Get<Real, &Sprite::image_speed, 0>, 1},
    {"layer_sprite_get_xscale", Frame::Get<Real, &Sprite::image_xscale, 1>, 1},
    {"layer_sprite_get_yscale", Frame::Get<Real, &Sprite::image_yscale, 1>, 1},
    {"layer_sprite_get_angle", Frame::Get<Real, &Sprite::image_angle, 0>, 1},
    {"layer_sprite_get_blend", Frame::Get<Colour, &Sprite::image_blend, 0>, 1},
    {"layer_sprite_get_alpha", Frame::Get<Real, &Sprite::image_alpha, 0>, 1},
    {"layer_sprite_get_x", Frame::Get<Real, &Sprite::x, 0>, 1},
    {"layer_sprite_get_y", Frame::Get<Real, &Sprite::y, 0>, 1},
};
// Adding or removing a row means changing this number too.
static_assert(std::size(kRows) == 24);

} // namespace

void Layer_DrawSpriteElement(CLayer* layer, CLayerSpriteElement* e)
{
    const CSprite* sprite = Sprite_Data(e->sprite_index);
    if (!sprite)
        return;
    // The element's position is relative to its layer: 10 on a layer offset by 5 draws at 15.
    const float x = e->x + layer->xoffset, y = e->y + layer->yoffset;
    // One tiled axis is enough to take this path; the two flags go on separately so that the other
    // axis can stay untiled.
    if (e->htiled || e->vtiled) {
        const float* area = e->tiling_area;
        sprite->DrawTiled(e->image_index, x, y, e->image_xscale, e->image_yscale, e->htiled != 0, e->vtiled != 0,
                          area[0], area[1], area[2], area[3], e->image_blend, e->image_alpha);
        return;
    }
    sprite->Draw(e->image_index, x, y, e->image_xscale, e->image_yscale, e->image_angle, e->image_blend,
                 e->image_alpha);
}

// Passing null sends later moves back to the element's own fields.
void LayerSprite_SetUIHook(LayerSpriteUIMove move)
{
    g_uiMove = move;
}

const BuiltinFunction* LayerSprite_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    // The table is static, so the pointer stays valid for the life of the process.
    return kRows;
}
