/*
 * Creates, changes, places and draws text elements. Drawing finds the anchor inside the text box,
 * builds one world matrix from the anchor, scale, angle and position, and lays the text out under
 * it. The element owns its string: creation and LayerText_SetText both store a copy.
 * LayerText_Place sends a placement to the UI hook when the element belongs to a UI item.
 */
#include "rooms/Layer_Text.h"

#include "assets/GR_Text.h"
#include "core/MemoryManager.h"
#include "render/GR_WorldScope.h"
#include "render/Matrix4.h"
#include "render/StateManagerM.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_BuiltinFrame.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Layer_Pools.h"
#include "rooms/TextFrame.h"

namespace {

// Null until installed; LayerText_Place then always writes the element's own field.
LayerTextUIPlace g_uiPlace = nullptr;

// The product of the transforms appended so far (row vectors: the first appended applies first).
struct Transform {
    Matrix4 product = Matrix_Identity();
    // False while nothing has been appended, when product is still the identity.
    bool any = false;

    void Append(const Matrix4& m)
    {
        // The new matrix goes on the right, so it acts after those already in the product.
        if (any)
            Matrix_MultiplyInto(&product, product, m);
        else
            product = m;
        any = true;
    }
    void Translate(float x, float y)
    {
        Matrix4 m = Matrix_Identity();
        // With row vectors the translation sits in the fourth row, elements 12 and 13.
        m.m[12] = x;
        m.m[13] = y;
        Append(m);
    }
    void Scale(float x, float y)
    {
        Matrix4 m = Matrix_Identity();
        m.m[0] = x;
        m.m[5] = y;
        Append(m);
    }
    void Rotate(float degrees)
    {
        Matrix4 m;
        Matrix_BuildRotationZ(&m, degrees);
        Append(m);
    }
};

// The anchor of the element's origin code inside its box, plus xorigin and yorigin.
void OriginOffset(const CLayerTextElement* e, int32_t frameWidth, int32_t frameHeight, float* ox, float* oy)
{
    *ox = e->xorigin;
    *oy = e->yorigin;
    // Code 0 is the top left corner, so no box size is needed and the measuring is skipped.
    if (e->origin == 0)
        return;
    // Unwrapped text replaces the frame size with its measured one. Code 5 in a 100 by 40 box is
    // column 2, row 1, which adds 100 and 20 to the offsets.
    float width = float(frameWidth), height = float(frameHeight);
    if (!e->wrap)
        GR_Text_MeasureBox(e->text, e->font_index, e->char_spacing, e->line_spacing, e->paragraph_spacing, &width,
                           &height);
    *ox += float(e->origin % 3) * width * 0.5f;
    *oy += float(e->origin / 3) * height * 0.5f;
}

} // namespace

void Layer_DrawTextElement(const GR_CullRectangle&, CLayer*, CLayerTextElement* e)
{
    if (!e->text)
        return;
    // Cut to whole units once, so the anchor and the layout use the same frame: 100.7 counts as
    // 100.
    const auto frameWidth = int32_t(e->frame_width), frameHeight = int32_t(e->frame_height);
    float ox = 0, oy = 0;
    OriginOffset(e, frameWidth, frameHeight, &ox, &oy);
    // The order matters: the anchor goes to zero first, so scale and angle turn about it, and the
    // position comes last. With ox 10, xscale 2, no angle and x 100, a point at 15 lands at (15 -
    // 10) * 2 + 100 = 110. Steps that would change nothing are left out.
    Transform transform;
    if (ox != 0 || oy != 0)
        transform.Translate(-ox, -oy);
    if (e->xscale != 1 || e->yscale != 1)
        transform.Scale(e->xscale, e->yscale);
    if (e->angle != 0)
        transform.Rotate(e->angle);
    if (e->x != 0 || e->y != 0)
        transform.Translate(e->x, e->y);
    // Must outlive the draw call below, since its end puts the earlier world matrix back.
    GR_WorldScope world(transform.product, false, transform.any);
    TextFrame_Draw(e->text, e->font_index, e->blend, e->alpha, float(frameWidth), float(frameHeight),
                   LayerText_Alignment(e), e->wrap != 0, e->wrap_mode, e->char_spacing, e->line_spacing,
                   e->paragraph_spacing, nullptr, false);
}

CLayerTextElement* LayerText_Find(CRoom* room, int32_t elementId)
{
    return layerframe::FindKind<CLayerTextElement, ELEMENT_TEXT>(room, elementId);
}

int32_t LayerText_Create(CRoom* room, CLayer* layer, float x, float y, int32_t font, const char* text)
{
    if (!room || !layer)
        return -1;
    auto* element = static_cast<CLayerTextElement*>(LayerElementPool_NewText());
    element->font_index = font;
    element->x = x;
    element->y = y;
    // A null text is stored as an empty string, so the element still has a text of its own.
    element->text = MemoryManager::StrDup(text ? text : "");
    return Layer_AddElement(room, layer, element, room == Room_GetCurrent());
}

void LayerText_SetText(CLayerTextElement* element, const char* text)
{
    // Copied before the old text is freed, because the argument may point into that very text.
    const char* copy = MemoryManager::StrDup(text ? text : "");
    LayerPool_FreeOwnedText(element->text);
    element->text = copy;
}

void LayerText_SetUIHook(LayerTextUIPlace place)
{
    g_uiPlace = place;
}

void LayerText_Place(CLayerTextElement* element, LayerTextPlacement field, float value)
{
    if (g_uiPlace && element->uiItem && element->layer && element->layer->space != LAYER_SPACE_ROOM) {
        // Passes the new value itself, where the sprite hook takes a difference.
        g_uiPlace(element, field, value);
        return;
    }
    // The order must match LayerTextPlacement: kPlaceXScale is 2 and picks xscale.
    float* const fields[] = {&element->x, &element->y, &element->xscale, &element->yscale};
    *fields[field] = value;
}
