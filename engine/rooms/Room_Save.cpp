/*
 * Writes a running room into a byte buffer as a flat run of typed values and reads it back in the
 * same order. CRoom::Serialise turns away a physics room, then passes its views, layers and two
 * instance lists to helpers that share the one buffer; CRoom::Deserialise mirrors it, with
 * Layer_ReadSaved taking the layers. Nothing in the stream labels a value, so a change to the
 * order or width of a write needs the same change on the reading side. A failed read is kept in
 * SavedReader::ok and ends the loops that follow.
 */
#include "rooms/Room_Save.h"

#include "core/GC.h"
#include "core/Runtime_Error.h"
#include "data/IBuffer.h"
#include "data/SavedValues.h"
#include "objects/CInstance.h"
#include "objects/CObject.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_Build.h"
#include "script/Code_Main.h"

#include <cmath>

namespace {

void BackgroundElement_Serialise(const CLayerBackgroundData& background, IBuffer* buffer);

// The four kinds a layer record carries, in the record's order (Layer_ReadSaved reads them in the same order).
constexpr uint32_t kSavedKinds[] = {ELEMENT_BACKGROUND, ELEMENT_TILEMAP, ELEMENT_SPRITE, ELEMENT_TILE};

// A view's float written as a whole number, as the buffer's s32 write truncates it; what no s32 holds saturates.
int32_t Truncated(float value)
{
    // NaN and both infinities give 0. Finite values lose their fraction and are then clamped: 10.9
    // gives 10, -10.9 gives -10 and 3e9 gives 2147483647.
    if (!std::isfinite(value))
        return 0;
    double whole = std::trunc(double(value));
    // The range is tested before the cast because converting a double that int32_t cannot hold is
    // undefined in C++.
    return whole >= 2147483647.0 ? INT32_MAX : whole <= -2147483648.0 ? INT32_MIN : int32_t(whole);
}

void WriteTilemap(SavedWriter& w, const CLayerTilemapElement& e)
{
    w.S32(e.tileset_index);
    w.Text(e.name);
    w.F32(e.x);
    w.F32(e.y);
    // A negative size is written as 0, so the size in the record agrees with the number of cells
    // that follow it.
    int32_t width = e.width > 0 ? e.width : 0, height = e.height > 0 ? e.height : 0;
    w.S32(width);
    w.S32(height);
    w.F32(e.frame);
    // Multiplied in 64 bits, so a large width and height cannot overflow the count.
    int64_t cells = int64_t(width) * height;
    // A tilemap without cells still writes width * height zero words: a 4 x 3 map takes 12 words
    // either way, and the mask after them stays where a reader expects it.
    for (int64_t i = 0; i < cells; ++i)
        w.U32(e.tiles ? e.tiles[i] : 0);
    w.U32(e.data_mask);
}

void WriteSprite(SavedWriter& w, const CLayerSpriteElement& e)
{
    w.S32(e.sprite_index);
    w.F32(e.image_speed);
    w.S32(e.speed_type);
    w.F32(e.image_xscale);
    w.F32(e.image_yscale);
    w.F32(e.image_angle);
    w.U32(e.image_blend);
    for (float f : {e.image_alpha, e.x, e.y})
        w.F32(f);
}

void WriteTile(SavedWriter& w, const CLayerTileElement& e)
{
    w.Flag(e.visible);
    w.S32(e.sprite_index);
    w.F32(e.x);
    w.F32(e.y);
    w.S32(e.width);
    w.S32(e.height);
    for (float f : {e.image_xscale, e.image_yscale, e.image_angle})
        w.F32(f);
    w.U32(e.image_blend);
    w.F32(e.image_alpha);
    w.S32(e.xo);
    w.S32(e.yo);
}

void WriteElement(SavedWriter& w, const CLayerElement* e)
{
    switch (e->type) {
    case ELEMENT_BACKGROUND: {
        const CLayerBackgroundData* data = static_cast<const CLayerBackgroundElement*>(e)->data;
        // An element without data is written with the default values, since the group's count
        // already includes it and a skipped record would shift all that follows.
        BackgroundElement_Serialise(data ? *data : CLayerBackgroundData{}, w.buffer);
        break;
    }
    case ELEMENT_TILEMAP:
        WriteTilemap(w, *static_cast<const CLayerTilemapElement*>(e));
        break;
    case ELEMENT_SPRITE:
        WriteSprite(w, *static_cast<const CLayerSpriteElement*>(e));
        break;
    case ELEMENT_TILE:
        WriteTile(w, *static_cast<const CLayerTileElement*>(e));
        break;
    }
}

void WriteInstances(SavedWriter& w, const CInstanceList& list)
{
    // m_count has to equal the number of instances linked through m_pNext, because ReadInstances
    // takes exactly that many records.
    w.S32(list.m_count);
    for (CInstance* instance = list.m_pFirst; instance; instance = instance->m_pNext)
        instance->SaveState(w.buffer);
}

// Each record into a fresh instance of the internal object, kept alive in the list before it is read, so that the
// room's Reset takes it back whether or not the record was whole.
bool ReadInstances(SavedReader& r, CInstanceList& list, uint32_t listFlag)
{
    // Count refuses a number the rest of the buffer cannot hold at 188 bytes a record, so a
    // damaged count creates no instances.
    int32_t count = r.Count(ROOM_SAVED_INSTANCE_BYTES);
    for (int32_t i = 0; i < count && r.ok; ++i) {
        auto* instance = new CInstance(0, 0, 0, Object_InternalIndex(), false);
        GC_KeepAlive(instance);
        list.Append(instance);
        r.ok = instance->LoadState(r.buffer, false);
        // Set after LoadState and also when it failed, so the instance carries the flag of the
        // list it already stands in.
        instance->m_Instflags |= listFlag;
    }
    return r.ok;
}

void RoomView_Serialise(const CView& view, IBuffer* buffer)
{
    SavedWriter w{buffer};
    w.Flag(view.visible);
    // The fraction is lost over a save: a view x of 10.7 is written as 10 and comes back as 10.0.
    // The angle below keeps its fraction.
    for (float f : {view.xview, view.yview, view.wview, view.hview})
        w.S32(Truncated(f));
    for (int32_t i : {view.xport, view.yport, view.wport, view.hport})
        w.S32(i);
    w.F32(view.angle);
    for (int32_t i : {view.hborder, view.vborder, view.hspeed, view.vspeed, view.object, view.surfaceId, view.cameraId})
        w.S32(i);
}

// False when the buffer ends inside the record.
bool RoomView_Deserialise(CView* view, IBuffer* buffer)
{
    // This reader starts with ok true and knows nothing of the caller's, so the caller has to take
    // over the returned result.
    SavedReader r{buffer};
    view->visible = r.Flag();
    for (float* f : {&view->xview, &view->yview, &view->wview, &view->hview})
        *f = float(r.S32());
    for (int32_t* i : {&view->xport, &view->yport, &view->wport, &view->hport})
        *i = r.S32();
    view->angle = r.F32();
    for (int32_t* i : {&view->hborder, &view->vborder, &view->hspeed, &view->vspeed, &view->object, &view->surfaceId,
                       &view->cameraId})
        *i = r.S32();
    return r.ok;
}

// With an empty name and no elements the record is 65 bytes, which is ROOM_SAVED_LAYER_BYTES: 4
// for the id, 1 for the name's NUL, 4 depth, 16 floats, 8 flags, 8 scripts, 8 effect and shader,
// 16 for four counts. A field added here changes that bound.
void Layer_Serialise(const CLayer& layer, IBuffer* buffer)
{
    SavedWriter w{buffer};
    w.S32(layer.id);
    w.Text(layer.name);
    w.S32(layer.depth);
    for (float f : {layer.xoffset, layer.yoffset, layer.hspeed, layer.vspeed})
        w.F32(f);
    w.Flag(layer.visible);
    w.Flag(layer.dynamic);
    w.Script(layer.beginScript);
    w.Script(layer.endScript);
    w.S32(layer.effect.Kind() == VALUE_UNDEFINED || layer.effect.Kind() == VALUE_OBJECT ? -1
                                                                                          : RValue_ToInt32(&layer.effect));
    w.S32(layer.shaderID);
    // The list is walked twice for each kind, first to count and then to write, because the count
    // goes in front of its records. A kind with no elements still writes its 0.
    for (uint32_t kind : kSavedKinds) {
        int32_t count = 0;
        for (const CLayerElement* e = layer.firstElement; e; e = e->next)
            count += LayerElement_Kind(e) == kind;
        w.S32(count);
        for (const CLayerElement* e = layer.firstElement; e; e = e->next) {
            if (LayerElement_Kind(e) == kind)
                WriteElement(w, e);
        }
    }
}

void BackgroundElement_Serialise(const CLayerBackgroundData& d, IBuffer* buffer)
{
    SavedWriter w{buffer};
    w.Flag(d.visible);
    w.Flag(d.foreground);
    w.S32(d.sprite_index);
    w.Flag(d.htiled);
    w.Flag(d.vtiled);
    w.F32(d.xscale);
    w.F32(d.yscale);
    w.Flag(d.stretch);
    // The cast keeps all 32 bits of the colour; 0xFFFFFFFF is written as -1.
    w.S32(int32_t(d.blendColour));
    for (float f : {d.blendAlpha, d.image_index, d.image_speed})
        w.F32(f);
    w.S32(d.speed_type);
}

} // namespace

bool Room_CanSave(const CRoom& room)
{
    if (!room.m_physicsWorld)
        return true;
    Runtime_Error("ERROR: game_save unavailable for rooms using physics");
    return false;
}

bool CRoom::Serialise(IBuffer* buffer)
{
    // Tested before the first write, so a refused room adds nothing to the buffer.
    if (!Room_CanSave(*this))
        return false;
    SavedWriter w{buffer};
    w.Text(m_caption.c_str());
    w.S32(m_width);
    w.S32(m_height);
    w.S32(m_speed);
    w.Flag(m_persistent);
    w.Text(m_pCreationCode ? m_pCreationCode->m_pName : nullptr);
    w.Flag(m_viewsEnabled);
    for (const CView& view : m_views)
        RoomView_Serialise(view, buffer);
    // m_layerCount must match the linked list below, as the reader loops by this number.
    w.S32(m_layerCount);
    for (const CLayer* layer = m_pFirstLayer; layer; layer = layer->next)
        Layer_Serialise(*layer, buffer);
    WriteInstances(w, m_Active);
    WriteInstances(w, m_Deactive);
    return true;
}

// Fields are stored as they are read, so a false result leaves the room partly overwritten.
bool CRoom::Deserialise(IBuffer* buffer)
{
    SavedReader r{buffer};
    m_caption = r.Text();
    m_width = r.S32();
    m_height = r.S32();
    m_speed = r.S32();
    m_persistent = r.Flag();
    // The creation code name is read only to move past it; m_pCreationCode stays as it was.
    r.Text();
    m_viewsEnabled = r.Flag();
    // Once a view has failed, the short circuit leaves the remaining views untouched.
    for (CView& view : m_views)
        r.ok = r.ok && RoomView_Deserialise(&view, buffer);
    int32_t layers = r.Count(ROOM_SAVED_LAYER_BYTES);
    for (int32_t i = 0; i < layers && r.ok; ++i)
        r.ok = Layer_ReadSaved(this, buffer);
    // The active list must be read first, as it was written first, and only the second list's
    // instances get the deactivated flag.
    return r.ok && ReadInstances(r, m_Active, 0) && ReadInstances(r, m_Deactive, INSTANCE_IN_DEACTIVATED_LIST);
}
