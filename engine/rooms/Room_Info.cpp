/*
 * Builds a script struct that describes one room: its own settings, then optional arrays of views,
 * layers with their elements, and placed instances. F_RoomGetInfo reads the switches, picks the
 * room and calls one helper per nested level, each returning an Info it has filled key by key.
 * Lists grow in an InfoArray and go into their parent through Info::Take once complete. Element
 * keys are chosen through a table indexed by element kind. The room itself is only read.
 */
#include "rooms/Room_Info.h"

#include "core/GameData_Chunk.h"
#include "core/RValue.h"
#include "core/RefArray.h"
#include "core/ScriptRef.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "objects/CObject.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/Room_Assets.h"
#include "rooms/Tilemap_Cells.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Code_Main.h"
#include "script/Type_Builtins.h"
#include "script/Variable_RunState.h"

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kKeyAttributes = 7;
constexpr int32_t kRefObject = 0x1000000;
constexpr int32_t kRefSprite = 0x1000001;
constexpr int32_t kRefRoom = 0x1000003;
constexpr int32_t kRefFont = 0x1000006;
constexpr int32_t kRefShader = 0x1000008;
constexpr int32_t kRefSequence = 0x1000009;
constexpr int32_t kRefParticleSystem = 0x100000B;
constexpr int32_t kRefTileSet = 0x100000D;

// Packs the type into the high 32 bits and the index into the low 32. The casts through uint32_t
// stop a negative index from sign-extending over the type: type 0x1000001 with index -1 gives
// 0x01000001FFFFFFFF.
int64_t RefCode(int32_t type, int32_t index)
{
    return int64_t((uint64_t(uint32_t(type)) << 32) | uint32_t(index));
}

// A new plain struct being filled.
struct Info {
    // A plain pointer with no release here: copies of an Info name the same struct, so returning
    // one by value costs no second object.
    ZZObjectBase* object;

    Info() : object(ZZObjectBase_Alloc(4)) { Struct_InitObject(object); }
    void Int(const char* key, int32_t value) const
    {
        RValue v;
        RValue_InitInt32(&v, value);
        object->AddValue(key, &v, kKeyAttributes);
    }
    void Real(const char* key, double value) const { object->AddReal(key, value, kKeyAttributes); }
    void Bool(const char* key, bool value) const { object->AddBool(key, value, kKeyAttributes); }
    // A null text is stored as an empty string, so the key exists either way.
    void Text(const char* key, const char* value) const { object->AddString(key, value ? value : "", kKeyAttributes); }
    void Ref(const char* key, int32_t type, int32_t index) const
    {
        object->AddRef(key, RefCode(type, index), kKeyAttributes);
    }
    void Int64(const char* key, int64_t value) const { object->AddInt64(key, value, kKeyAttributes); }
    // Stores the value (an array built whole) and releases the caller's reference to it.
    void Take(const char* key, RValue* value) const
    {
        // The store has to come first: freed earlier, the array could lose its last reference
        // before the key holds it. The caller must not use the value afterwards.
        object->AddValue(key, value, kKeyAttributes);
        RValue_Free(value);
    }
};

// An array of structs (or numbers) built whole before it is stored.
struct InfoArray {
    // No destructor releases this, so each InfoArray has to end in exactly one Info::Take.
    RValue value;

    InfoArray()
    {
        // Gives the value a defined kind before Array_FromReals replaces it. The count of 0 makes
        // an empty array, so a list without items is stored empty rather than left out.
        RValue_InitUndefined(&value);
        Array_FromReals(&value, 0);
    }
    void Append(const Info& item)
    {
        RValue v;
        RValue_InitObject(&v, item.object);
        Array_AppendValue(&value, &v);
    }
};

// Code index 5 becomes FUNCTION_ID_SCRIPT + 5, while a null block, meaning no code, gives -1.
int32_t CodeFunctionId(const CCode* code)
{
    return code ? code->m_codeIndex + FUNCTION_ID_SCRIPT : -1;
}

// The kind and null tests come first because obj may be read only when the value holds an object.
// Anything that is not callable gives -1.
int32_t CallableIndex(const RValue& value)
{
    if (value.Kind() != VALUE_OBJECT || !value.obj || !JS_IsCallable(&value))
        return -1;
    return Method_GetFunctionIndex(value.obj);
}

// Converting NaN or an infinity to an integer is undefined in C++, so those give 0. Finite values
// are cut toward zero: 7.6 gives 7 and -2.9 gives -2.
int32_t Truncated(float value)
{
    return std::isfinite(value) ? int32_t(value) : 0;
}

// --- views

Info ViewInfo(const CView& v)
{
    Info info;
    info.Bool("visible", v.visible);
    info.Real("xview", v.xview);
    info.Real("yview", v.yview);
    info.Real("wview", v.wview);
    info.Real("hview", v.hview);
    info.Int("xport", v.xport);
    info.Int("yport", v.yport);
    info.Int("wport", v.wport);
    info.Int("hport", v.hport);
    info.Int("hborder", v.hborder);
    info.Int("vborder", v.vborder);
    info.Int("hspeed", v.hspeed);
    info.Int("vspeed", v.vspeed);
    // The number's range picks the reference type: 99999 is still tagged kRefObject, 100000 gets
    // the other tag. A negative number such as -1 also falls on the kRefObject side.
    int32_t type = v.object < 100000 ? kRefObject : 0x4000001;
    // Stored as a plain 64-bit integer, unlike the keys written with Ref. Object 5 gives
    // 0x0100000000000005.
    info.Int64("object", RefCode(type, v.object));
    info.Int("cameraID", v.cameraId);
    return info;
}

// --- elements by kind

void BackgroundKeys(const Info& info, const CLayerElement* e, bool)
{
    const CLayerBackgroundData* d = static_cast<const CLayerBackgroundElement*>(e)->data;
    // Without data the struct keeps just the common keys that ElementInfo added before the call.
    if (!d)
        return;
    info.Bool("visible", d->visible);
    info.Ref("sprite_index", kRefSprite, d->sprite_index);
    info.Bool("htiled", d->htiled);
    info.Bool("vtiled", d->vtiled);
    info.Real("xscale", d->xscale);
    info.Real("yscale", d->yscale);
    info.Bool("stretch", d->stretch);
    // The cast keeps the 32 bits, so a word with its top bit set comes out negative: 0xFFFFFFFF is
    // stored as -1. The other blend keys and data_mask behave alike.
    info.Int("blendColour", int32_t(d->blendColour));
    info.Real("blendAlpha", d->blendAlpha);
    info.Real("image_index", d->image_index);
    info.Real("image_speed", d->image_speed);
    info.Int("speed_type", d->speed_type);
}

void InstanceKeys(const Info& info, const CLayerElement* e, bool)
{
    info.Ref("inst_id", REFTYPE_INSTANCE, static_cast<const CLayerInstanceElement*>(e)->inst_id);
}

// Fills the slot of kind 3 in kElementKeys, so ElementInfo can call through the table without a
// null test.
void NoKeys(const Info&, const CLayerElement*, bool) {}

void SpriteKeys(const Info& info, const CLayerElement* e, bool)
{
    const auto* s = static_cast<const CLayerSpriteElement*>(e);
    info.Ref("sprite_index", kRefSprite, s->sprite_index);
    info.Real("image_index", s->image_index);
    info.Real("image_speed", s->image_speed);
    info.Int("speed_type", s->speed_type);
    info.Real("image_xscale", s->image_xscale);
    info.Real("image_yscale", s->image_yscale);
    info.Real("image_angle", s->image_angle);
    info.Int("image_blend", int32_t(s->image_blend));
    info.Real("image_alpha", s->image_alpha);
    info.Real("x", s->x);
    info.Real("y", s->y);
}

// The cells as words: expanded from the run-length form when they lie in the data file image, else read as they are.
std::vector<uint32_t> TilemapCells(const CLayerTilemapElement* t)
{
    // Widened to 64 bits before multiplying. A 20 by 15 map gives 300 cells; a zero or negative
    // product gives an empty vector.
    int64_t count = int64_t(t->width) * t->height;
    std::vector<uint32_t> cells(size_t(count > 0 ? count : 0), 0);
    // A map without a cell pointer is still reported at its full size, with every cell 0.
    if (!t->tiles || cells.empty())
        return cells;
    // The address alone tells the two forms apart. For the packed form, available is the number of
    // bytes from the source to the end of the image, which bounds the reading: an image of 500
    // bytes with the cells at byte 400 leaves 100.
    if (GameData_ContainsPointer(t->tiles)) {
        auto* source = reinterpret_cast<const uint8_t*>(t->tiles);
        size_t available = size_t(GameData_Image() + GameData_ImageSize() - source);
        Tilemap_DecompressCells(source, available, cells.data(), int32_t(count));
    } else {
        cells.assign(t->tiles, t->tiles + count);
    }
    return cells;
}

void TilemapKeys(const Info& info, const CLayerElement* e, bool tilemapData)
{
    const auto* t = static_cast<const CLayerTilemapElement*>(e);
    info.Real("x", t->x);
    info.Real("y", t->y);
    info.Int("width", t->width);
    info.Int("height", t->height);
    info.Int("data_mask", int32_t(t->data_mask));
    info.Ref("tileset_index", kRefTileSet, t->tileset_index);
    // With the switch off the "tiles" key is absent, not an empty array.
    if (!tilemapData)
        return;
    std::vector<uint32_t> cells = TilemapCells(t);
    RValue tiles;
    RValue_InitUndefined(&tiles);
    Array_FromReals(&tiles, 0);
    // The array is sized once and its items are then written in place, which avoids an append per
    // cell. If the length cannot be set, the cells are skipped and the array is stored without
    // them.
    if (!cells.empty() && Array_SetLength(tiles.arr, int32_t(cells.size()))) {
        // Cells are unsigned words, so they go out as 64-bit integers: 0x80000000 stays 2147483648
        // instead of turning negative.
        for (size_t i = 0; i < cells.size(); ++i)
            RValue_InitInt64(&tiles.arr->items[i], int64_t(cells[i]));
    }
    info.Take("tiles", &tiles);
}

void ParticleKeys(const Info& info, const CLayerElement* e, bool)
{
    const auto* p = static_cast<const CLayerParticleElement*>(e);
    info.Real("x", p->x);
    info.Real("y", p->y);
    info.Ref("ps", kRefParticleSystem, p->ps);
    info.Real("xscale", p->xscale);
    info.Real("yscale", p->yscale);
    info.Real("angle", p->angle);
    info.Int("blend", int32_t(p->blend));
    info.Real("alpha", p->alpha);
}

void TileKeys(const Info& info, const CLayerElement* e, bool)
{
    const auto* t = static_cast<const CLayerTileElement*>(e);
    info.Bool("visible", t->visible);
    info.Ref("sprite_index", kRefSprite, t->sprite_index);
    info.Real("x", t->x);
    info.Real("y", t->y);
    info.Int("width", t->width);
    info.Int("height", t->height);
    info.Real("image_xscale", t->image_xscale);
    info.Real("image_yscale", t->image_yscale);
    info.Real("image_angle", t->image_angle);
    info.Int("image_blend", int32_t(t->image_blend));
    info.Int("image_alpha", Truncated(t->image_alpha));
    info.Int("xo", t->xo);
    info.Int("yo", t->yo);
}

void SequenceKeys(const Info& info, const CLayerElement* e, bool)
{
    const auto* s = static_cast<const CLayerSequenceElement*>(e);
    info.Ref("seq_id", kRefSequence, s->seq_id);
    info.Real("image_speed", s->image_speed);
    info.Int("speedType", s->speedType);
    info.Real("image_xscale", s->image_xscale);
    info.Real("image_yscale", s->image_yscale);
    info.Real("image_angle", s->image_angle);
    info.Int("image_blend", s->image_blend);
    info.Int("image_alpha", Truncated(s->image_alpha));
    // Position goes out as whole numbers here, while the other element kinds that have x and y
    // store them as reals: 12.75 becomes 12.
    info.Int("x", Truncated(s->x));
    info.Int("y", Truncated(s->y));
    info.Int("head_position", Truncated(s->head_position));
}

void TextKeys(const Info& info, const CLayerElement* e, bool)
{
    const auto* t = static_cast<const CLayerTextElement*>(e);
    info.Real("x", t->x);
    info.Real("y", t->y);
    info.Ref("font_index", kRefFont, t->font_index);
    info.Real("xscale", t->xscale);
    info.Real("yscale", t->yscale);
    info.Real("angle", t->angle);
    info.Int("blend", int32_t(t->blend));
    info.Real("alpha", t->alpha);
    info.Real("xorigin", t->xorigin);
    info.Real("yorigin", t->yorigin);
    info.Int("origin", t->origin);
    info.Text("text", t->text);
    info.Int("h_align", t->h_align);
    info.Int("v_align", t->v_align);
    info.Real("char_spacing", t->char_spacing);
    info.Real("line_spacing", t->line_spacing);
    info.Real("paragraph_spacing", t->paragraph_spacing);
    info.Real("frame_width", t->frame_width);
    info.Real("frame_height", t->frame_height);
    info.Bool("wrap", t->wrap);
    info.Int("wrap_mode", t->wrap_mode);
}

using ElementKeys = void (*)(const Info&, const CLayerElement*, bool tilemapData);
// By kind - 1.
const ElementKeys kElementKeys[ELEMENT_KIND_COUNT] = {BackgroundKeys, InstanceKeys, NoKeys,       SpriteKeys, TilemapKeys,
                                                      ParticleKeys,   TileKeys,     SequenceKeys, TextKeys};

Info ElementInfo(const CLayerElement* e, bool tilemapData)
{
    Info info;
    // A nameless element has no "name" key at all, whereas LayerInfo writes an empty string for a
    // nameless layer.
    if (e->name)
        info.Text("name", e->name);
    info.Int("id", e->id);
    info.Int("type", int32_t(e->type));
    // Kind 0 has no table entry and leaves the struct with its common keys. Other kinds index at
    // kind - 1, so kind 5 reaches entry 4, TilemapKeys. A new kind needs its entry at the matching
    // place in the table.
    if (uint32_t kind = LayerElement_Kind(e))
        kElementKeys[kind - 1](info, e, tilemapData);
    return info;
}

// --- layers

void ParamValues(const Info& info, const LayerEffectParam& param)
{
    RValue values;
    RValue_InitUndefined(&values);
    Array_FromReals(&values, 0);
    for (int32_t i = 0; i < param.count; ++i) {
        RValue v;
        switch (param.kind) {
        case EFFECT_PARAM_FLOAT:
            RValue_InitReal(&v, static_cast<const float*>(param.values)[i]);
            break;
        case EFFECT_PARAM_INT:
            RValue_InitInt32(&v, static_cast<const int32_t*>(param.values)[i]);
            break;
        case EFFECT_PARAM_BOOL:
            RValue_InitBool(&v, static_cast<const uint8_t*>(param.values)[i]);
            break;
        case EFFECT_PARAM_TEXTURE:
            RValue_InitString(&v, static_cast<char* const*>(param.values)[i]);
            break;
        default:
            // An unknown kind adds a 0 for each value, which keeps the array as long as
            // param.count.
            RValue_InitReal(&v, 0);
            break;
        }
        Array_AppendValue(&values, &v);
        // A texture value makes v own a string, so v is released on each round, after the append.
        RValue_Free(&v);
    }
    info.Take("values", &values);
}

// Works from the inside out: each parameter's values are stored in it before it joins the list,
// and the list is stored last. An effect with no parameters gets an empty "effectParams" array.
Info EffectInfo(const LayerEffectInfo& effect)
{
    Info info;
    info.Text("name", effect.effectType);
    info.Bool("singleLayerOnly", effect.singleLayerOnly);
    InfoArray params;
    for (int32_t i = 0; i < effect.paramCount; ++i) {
        Info param;
        param.Text("name", effect.params[i].name);
        ParamValues(param, effect.params[i]);
        params.Append(param);
    }
    info.Take("effectParams", &params.value);
    return info;
}

Info LayerInfo(const CLayer* layer, bool elements, bool tilemapData)
{
    Info info;
    info.Int("id", layer->id);
    info.Text("name", layer->name);
    info.Int("depth", layer->depth);
    info.Real("xoffset", layer->xoffset);
    info.Real("yoffset", layer->yoffset);
    info.Real("hspeed", layer->hspeed);
    info.Real("vspeed", layer->vspeed);
    info.Bool("visible", layer->visible);
    info.Int("beginScript", CallableIndex(layer->beginScript));
    info.Int("endScript", CallableIndex(layer->endScript));
    info.Int("effect", CallableIndex(layer->effect));
    info.Bool("effectEnabled", layer->effectEnabled);
    info.Bool("effectToBeEnabled", layer->effectToBeEnabled);
    info.Ref("shaderID", kRefShader, layer->shaderID);
    // The "effectInfo" key exists only for a layer that has effect information, so a reader has to
    // check for it first.
    if (layer->effectInfo) {
        Info effect = EffectInfo(*layer->effectInfo);
        RValue v;
        RValue_InitObject(&v, effect.object);
        info.Take("effectInfo", &v);
    }
    if (elements) {
        InfoArray list;
        // The array follows the order of the layer's linked list.
        for (const CLayerElement* e = layer->firstElement; e; e = e->next)
            list.Append(ElementInfo(e, tilemapData));
        info.Take("elements", &list.value);
    }
    return info;
}

// --- placed instances

Info InstanceInfo(const uint8_t* record)
{
    auto i32 = [record](uint32_t at) { return int32_t(GameData_U32(record + at)); };
    auto f32 = [record](uint32_t at) { return GameData_F32(record + at); };
    // Goes from the recorded code index to its block and then to a function id, so an index for
    // which Code_GetBlock returns null is reported as -1.
    auto codeId = [&](uint32_t at) { return CodeFunctionId(Code_GetBlock(i32(at))); };
    Info info;
    info.Int("x", i32(0x00));
    info.Int("y", i32(0x04));
    info.Text("object_index", Object_GetName(i32(0x08)));
    info.Int("creation_code", codeId(0x10));
    info.Int("pre_creation_code", codeId(0x2C));
    info.Real("xscale", f32(0x14));
    info.Real("yscale", f32(0x18));
    info.Real("image_speed", f32(0x1C));
    info.Int("image_index", i32(0x20));
    info.Int("colour", i32(0x24));
    info.Real("angle", f32(0x28));
    info.Ref("id", REFTYPE_INSTANCE, i32(0x0C));
    return info;
}

// --- the built-in

// An optional boolean argument: absent and undefined give the fallback.
bool Flag(int argc, RValue* args, int n, bool fallback)
{
    // The count is tested first so that args is not read past its end: with argc 2, switch 3 takes
    // its fallback.
    if (argc <= n || args[n].Kind() == VALUE_UNDEFINED)
        return fallback;
    return ZZGB(args, n);
}

// With live set, the current room is preferred, then a running room with this index, and last the
// asset. Without it even the current room is described from its asset. The result is null when
// Room_GetAsset finds nothing.
const CRoom* ChosenRoom(int32_t index, bool live)
{
    if (live && index == g_VariableRunState.currentRoom && Room_GetCurrent())
        return Room_GetCurrent();
    if (live && Room_GetRunning(index))
        return Room_GetRunning(index);
    return Room_GetAsset(index);
}

} // namespace

void F_RoomGetInfo(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    int32_t index = Arg_GetRef(args, 0, kRefRoom, Room_GetAssetCount(), nullptr, false, false);
    bool views = Flag(argc, args, 1, true);
    bool instances = Flag(argc, args, 2, true);
    bool layers = Flag(argc, args, 3, true);
    bool elements = Flag(argc, args, 4, true);
    bool tilemapData = Flag(argc, args, 5, true);
    const CRoom* room = ChosenRoom(index, Flag(argc, args, 6, false));
    // No room was found: result is left as the caller set it.
    if (!room)
        return;
    Info info;
    // The result and info name the same struct from here on, so the keys added below appear in the
    // result without another store.
    RValue_InitObject(&result, info.object);
    info.Int("width", room->m_width);
    info.Int("height", room->m_height);
    info.Bool("persistent", room->m_persistent);
    info.Int("creationCode", CodeFunctionId(room->m_pCreationCode));
    info.Bool("physicsWorld", room->m_physicsWorld);
    info.Int("physicsGravityX", room->m_physicsGravityX);
    info.Int("physicsGravityY", room->m_physicsGravityY);
    info.Real("physicsPixToMeters", room->m_physicsPixToMeters);
    info.Bool("enableViews", room->m_viewsEnabled);
    info.Bool("clearViewportBackground", room->m_clearViewportBackground);
    // A switch that is off leaves its key out. The elements switch matters only with layers on,
    // and tilemapData only with both on.
    if (views) {
        InfoArray list;
        for (const CView& view : room->m_views)
            list.Append(ViewInfo(view));
        info.Take("views", &list.value);
    }
    if (layers) {
        InfoArray list;
        for (const CLayer* layer = room->m_pFirstLayer; layer; layer = layer->next)
            list.Append(LayerInfo(layer, elements, tilemapData));
        info.Take("layers", &list.value);
    }
    if (instances) {
        InfoArray list;
        for (const uint8_t* record : room->m_instanceRecords)
            list.Append(InstanceInfo(record));
        info.Take("instances", &list.value);
    }
}

