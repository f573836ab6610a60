/*
 * Draws the background elements of a layer and supplies the built-ins by which scripts find, make
 * and change them. Both halves meet in the element's data block: FindData turns an id into that
 * block for the setters and getters, and the drawing reads the same fields later. An element whose
 * sprite exists is drawn tiled from the layer's scroll offset; without a sprite its blend colour
 * fills the whole target. The fill replaces matrices and render states for one quad, so its
 * saving, flushing and restoring must keep their order.
 */
#include "rooms/Layer_Background.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "core/Math_Util.h"
#include "core/Runtime_Error.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/Matrix4.h"
#include "render/RenderStateManager.h"
#include "render/Shader.h"
#include "render/StateManagerM.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Animation.h"
#include "rooms/Layer_BuiltinFrame.h"
#include "rooms/Layer_Pools.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

using Data = CLayerBackgroundData;

// --- drawing

// The sprite drawn as if its origin were (0, 0), the stored origin put back afterwards.
struct OriginAtZero {
    CSprite* sprite;
    int32_t x, y;
    // The sprite itself is changed, not a copy, so anything else that reads its origin while this
    // object lives sees (0, 0). The pointer must not be null.
    explicit OriginAtZero(CSprite* s) : sprite(s), x(s->xoffset), y(s->yoffset) { s->xoffset = s->yoffset = 0; }
    // Restoring in the destructor covers every way out of the scope that holds the object.
    ~OriginAtZero()
    {
        sprite->xoffset = x;
        sprite->yoffset = y;
    }
    // A copy would write the stored origin back a second time, at the end of its own life, so
    // copying is ruled out.
    OriginAtZero(const OriginAtZero&) = delete;
    OriginAtZero& operator=(const OriginAtZero&) = delete;
};

void DrawSprite(const GR_CullRectangle& rect, const CLayer* layer, const Data& d, CSprite* sprite)
{
    float xScale = d.xscale, yScale = d.yscale;
    // Stretching replaces the element's own scales with the ones that make a single image cover
    // the current room: a 320 wide sprite in a 1280 wide room gets an xScale of 4. With no current
    // room the element's scales stay in use.
    if (CRoom* room = d.stretch ? Room_GetCurrent() : nullptr) {
        xScale = float(room->m_width) / float(sprite->width);
        yScale = float(room->m_height) / float(sprite->height);
    }
    // Tested before the origin is touched; such a sprite draws nothing at all.
    if (sprite->NineSliceEnabled()) {
        Runtime_Error("Background can't draw sprites that have nine-slice drawing enabled\n");
        return;
    }
    OriginAtZero origin(sprite);
    // The index keeps a fraction between steps, so it is cut to a whole frame here: 2.75 draws
    // frame 2. The rectangle is handed over as left, top, width and height.
    sprite->DrawTiled(std::trunc(d.image_index), layer->xoffset, layer->yoffset, xScale, yScale, d.htiled != 0,
                      d.vtiled != 0, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                      d.blendColour & 0xFFFFFF, d.blendAlpha);
}

// Two triangles over clip space, whatever the matrices, culling and fog.
void FillTarget(const Data& d)
{
    // An alpha of 0.5 gives 127.5 and is cut to 127. The clamp keeps the value within one byte, so
    // the cast and the shift by 24 below can't spill or go negative.
    const float alpha = std::clamp(std::trunc(d.blendAlpha * 255.0f), 0.0f, 255.0f);
    const uint32_t colour = uint32_t(alpha) << 24 | (d.blendColour & 0xFFFFFF);
    // A clear costs a software rasteriser next to nothing; the drawn quad runs a shader over every pixel.
    if (GR_FillTargetByClear(colour))
        return;
    // All three matrices are saved before any is replaced, since they are put back together at the
    // end.
    Matrix4 world, view, projection;
    GR_Matrix_Get(2, &world);
    GR_Matrix_Get(0, &view);
    GR_Matrix_Get(1, &projection);
    const Matrix4 identity = Matrix_Identity();
    // With identity matrices the corner values of -1 and 1 are already clip space positions, so
    // the quad covers the target whatever the camera shows.
    GR_Matrix_SetAll(&identity, &identity, &identity);
    // Must be matched by the PopStates at the end, or the culling and fog settings would leak into
    // later drawing.
    RenderStateManager::PushStates();
    RenderStateManager::SetRenderState(kRS_CullMode, 0);
    RenderStateManager::SetRenderState(kRS_FogEnable, 0);
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    // When a shader is set the quad carries the white texture and texture coordinates, so a shader
    // that samples still gets plain white to multiply with the colour. Corner -1 maps to
    // coordinate 0 and corner 1 to 1.
    if (Shader_Current() && g_Display.whiteTexture) {
        auto* v = static_cast<VertexTCP*>(GR_Batch_Alloc(5, g_Display.whiteTexture, kFormatTCP, 4));
        // If the batch gives no room the loop is skipped, and the matrices and states are still
        // restored below.
        for (int i = 0; v && i < 4; ++i)
            v[i] = {(corners[i][0] + 1) / 2, (corners[i][1] + 1) / 2, colour, corners[i][0], corners[i][1], 1};
    } else {
        auto* v = static_cast<VertexPC*>(GR_Batch_Alloc(5, nullptr, kFormatPC, 4));
        for (int i = 0; v && i < 4; ++i)
            v[i] = {corners[i][0], corners[i][1], 1, colour};
    }
    // The quad has to leave the batch while the identity matrices and changed states are still in
    // force; flushed after the restore, it would be drawn with the room's matrices.
    GR_Batch_Flush();
    GR_Matrix_SetAll(&world, &view, &projection);
    RenderStateManager::PopStates(false);
}

// --- built-ins

Data* FindData(CRoom* room, int32_t id)
{
    // Null covers both an id with no background element and an element that has no data block, so
    // callers need only one test.
    auto* e = layerframe::FindKind<CLayerBackgroundElement, ELEMENT_BACKGROUND>(room, id);
    return e ? e->data : nullptr;
}

using Frame = layerframe::Family<Data, FindData>;
using layerframe::Colour;
using layerframe::Flag;
using layerframe::Int;
using layerframe::Real;


int32_t SpriteArg(RValue* args, int n)
{
    return Arg_GetRefChecked(args, n, kRefSprite, nullptr, true, false);
}

void F_GetId(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 1) {
        Layer_WrongCount();
        return;
    }
    const CLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0);
    if (!layer)
        return;
    // First choice is the element that bears the layer's own name. If the first one so named is of
    // another kind, the search by name ends and the fallback below decides.
    if (layer->name) {
        for (const CLayerElement* e = layer->firstElement; e; e = e->next) {
            if (e->name && Layer_NameEquals(e->name, layer->name)) {
                if (e->type == ELEMENT_BACKGROUND) {
                    BuiltinResult_Number(&result, e->id);
                    return;
                }
                break;
            }
        }
    }
    // The fallback walks from the end, so with several backgrounds on the layer the last one is
    // given.
    for (const CLayerElement* e = layer->lastElement; e; e = e->prev) {
        if (e->type == ELEMENT_BACKGROUND) {
            BuiltinResult_Number(&result, e->id);
            return;
        }
    }
}

void F_Create(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 2) {
        Layer_WrongCount();
        return;
    }
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = room ? Layer_ArgLayer(room, args, 0) : nullptr;
    if (!layer) {
        Runtime_Error("layer_background_create() - could not find specified layer in current room");
        return;
    }
    auto* element = static_cast<CLayerBackgroundElement*>(LayerElementPool_New(ELEMENT_BACKGROUND));
    // The pool supplies only the element; its data block is allocated separately and must be
    // attached before the element joins the layer.
    element->data = new Data{};
    // An index for which there is no sprite makes a background that fills the target with its
    // blend colour.
    element->data->sprite_index = ZZGI32(args, 1);
    BuiltinResult_Number(&result, Layer_AddElement(room, layer, element, room == Room_GetCurrent()));
}

// layer_background_sprite and layer_background_change: one handler, named layer_background_sprite.
void F_Sprite(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 2) {
        Runtime_Error("layer_background_sprite() - wrong number of arguments");
        return;
    }
    // Only the sprite changes: image_index, speed and scales carry over from the old one. The
    // result is -1 on success as well.
    if (Data* d = FindData(Layer_GetTargetRoom(), ZZGI32(args, 0)))
        d->sprite_index = SpriteArg(args, 1);
}

// Always a sprite reference: to -1 when the element is missing.
void F_GetSprite(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    const Data* d = Frame::Element(result, -1, argc, 1, true, args);
    // With a wrong count the result stays as Frame::Element left it and is not turned into a
    // reference.
    if (argc == 1)
        Sprite_SetRefResult(&result, d ? d->sprite_index : -1);
}

void F_Index(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // The index is wrapped by the frame count of the sprite the element has now: 5.5 on a sprite
    // of 4 frames is stored as 1.5. A script that changes both should therefore set the sprite
    // first.
    if (Data* d = Frame::Element(result, -1, argc, 2, true, args))
        d->image_index = Math_PositiveFmod(ZZGF(args, 1), float(Sprite_GetFrameCount(d->sprite_index)));
}

// Getter fallbacks are not all zero: a missing element reads as visible, with scale 1 and image
// index -1. The field setters shown here give -1 whatever happens.
const BuiltinFunction kRows[] = {
    {"layer_background_get_id", F_GetId, 1},
    {"layer_background_exists", layerframe::Exists<ELEMENT_BACKGROUND>, 2},
    {"layer_background_create", F_Create, 2},
    {"layer_background_destroy", layerframe::Destroy<>, 1},
    {"layer_background_visible", Frame::Set<Flag, &Data::visible, -1>, 2},
    {"layer_background_htiled", Frame::Set<Flag, &Data::htiled, -1>, 2},
    {"layer_background_vtiled", Frame::Set<Flag, &Data::vtiled, -1>, 2},
    {"layer_background_xscale", Frame::Set<Real, &Data::xscale, -1>, 2},
    {"layer_background_yscale", Frame::Set<Real, &Data::yscale, -1>, 2},
    {"layer_background_stretch", Frame::Set<Flag, &Data::stretch, -1>, 2},
    {"layer_background_blend", Frame::Set<Colour, &Data::blendColour, -1>, 2},
    {"layer_background_alpha", Frame::Set<Real, &Data::blendAlpha, -1>, 2},
    {"layer_background_index", F_Index, 2},
    {"layer_background_speed", Frame::Set<Real, &Data::image_speed, -1>, 2},
    {"layer_background_sprite", F_Sprite, 2},
    {"layer_background_change", F_Sprite, 2},
    {"layer_background_get_visible", Frame::Get<Flag, &Data::visible, 1>, 1},
    {"layer_background_get_sprite", F_GetSprite, 1},
    {"layer_background_get_htiled", Frame::Get<Flag, &Data::htiled, 0>, 1},
    {"layer_background_get_vtiled", Frame::Get<Flag, &Data::vtiled, 0>, 1},
    {"layer_background_get_xscale", Frame::Get<Real, &Data::xscale, 1>, 1},
    {"layer_background_get_yscale", Frame::Get<Real, &Data::yscale, 1>, 1},
    {"layer_background_get_stretch", Frame::Get<Flag, &Data::stretch, 0>, 1},
    {"layer_background_get_blend", Frame::Get<Colour, &Data::blendColour, 0>, 1},
    {"layer_background_get_alpha", Frame::Get<Real, &Data::blendAlpha, 0>, 1},
    {"layer_background_get_index", Frame::Get<Real, &Data::image_index, -1>, 1},
    {"layer_background_get_speed", Frame::Get<Real, &Data::image_speed, 0>, 1},
};
// Keeps the row count deliberate: a row added or lost fails the build.
static_assert(std::size(kRows) == 27);

} // namespace

void Layer_DrawBackgroundElement(const GR_CullRectangle& rect, CLayer* layer, CLayerBackgroundElement* element)
{
    // Hidden elements and those without a data block draw nothing, not even the colour fill.
    const Data* d = element->data;
    if (!d || !d->visible)
        return;
    // The fill takes neither the rectangle nor the layer, so scrolling and the cull area have no
    // effect on it.
    if (CSprite* sprite = Sprite_Data(d->sprite_index))
        DrawSprite(rect, layer, *d, sprite);
    else
        FillTarget(*d);
}

const BuiltinFunction* LayerBackground_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
