/*
 * Builds a room's layers with their elements from two sources, the room chunk of the data file and
 * the layer record of a saved game, and copies a loaded room's layers into the running one. The
 * chunk loader follows stored positions, checks them before reading, hands each layer to the room
 * and then picks a reader by layer type. The copy picks a function by element kind and gives the
 * new element storage of its own where the old one owned some. After that, PrepareLayers ties
 * instance elements and instances together. Layers outside room space outlive a room:
 * DetachUILayers and FreeLayers park them on the pending list, and AttachPendingLayers puts them
 * into a room again.
 */
#include "rooms/Layer_Build.h"

#include "core/GameData_Chunk.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "data/IBuffer.h"
#include "objects/CInstance.h"
#include "rooms/CLayer.h"
#include "rooms/CRoom.h"
#include "rooms/EffectsManager.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Layer_Pools.h"
#include "rooms/Room_ChunkReader.h"
#include "data/SavedValues.h"
#include "rooms/Tilemap_Cells.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A layer is a fixed record, then its effect properties, then the data of its type, with no gaps.
// With two properties the type data starts at 48 + 2 * 12 = 72 bytes from the start of the record.
constexpr uint32_t kLayerRecordBytes = 48;
constexpr uint32_t kPropertyBytes = 12;
constexpr uint32_t kBackgroundDataBytes = 40;
// Cells of one tilemap read from a data file: beyond this a size is taken as damage, not a map.

enum LayerType : int32_t {
    // The values come from the data file. One without a row in kLayerTypes, such as 5, still
    // loads, as a layer without elements.
    LAYER_TYPE_BACKGROUND = 1,
    LAYER_TYPE_INSTANCES = 2,
    LAYER_TYPE_ASSETS = 3,
    LAYER_TYPE_TILEMAP = 4,
    LAYER_TYPE_EFFECT = 6,
};

enum PropertyType : int32_t { PROPERTY_NUMBER = 0, PROPERTY_COLOUR = 1, PROPERTY_TEXTURE = 2 };

// Splits a packed colour word: the low 24 bits go to *blend, the top byte comes back as alpha from
// 0 to 1. 0x80FFFFFF gives colour 0xFFFFFF and alpha 128 / 255, about 0.502.
float Blend(uint32_t colour, uint32_t* blend)
{
    *blend = colour & 0xFFFFFF;
    return float(colour >> 24) / 255.0f;
}

// T and kind must belong together: the pool goes by kind alone and the static_cast checks nothing.
template <typename T>
T* NewElement(uint32_t kind)
{
    return static_cast<T*>(LayerElementPool_New(kind));
}

// The records carry no element ids, so each element takes the next one here, before the room
// enters it. Once inserted it belongs to the room, even if the load fails later.
void AddLoaded(CRoom* room, CLayer* layer, CLayerElement* element)
{
    element->id = Layer_NextElementId();
    room->InsertElement(layer, element, false);
}

// --- effect descriptions

struct Property {
    // One property as read, before grouping. nameRef is the raw reference word of the name: runs
    // are found by comparing it, so two equal names stored at different places count as different.
    int32_t type;
    uint32_t nameRef;
    const char* name;
    const char* value;
};

// Matches anywhere in the text, not just at its end, and in lower case only. ReadEffect leaves
// such properties out.
bool NamesAnImage(const char* value)
{
    return std::strstr(value, ".png") || std::strstr(value, ".jpg");
}

float ParseNumber(const char* text)
{
    // The 0 is the result when String_ParseReal stores nothing.
    double value = 0;
    String_ParseReal(text, &value);
    return float(value);
}

// "#RRGGBBAA"-style text read as "0x..." (an unsigned 32-bit number); its bytes from the least significant on.
void ParseColour(const char* text, float out[4])
{
    // Text without a leading '#' leaves four zeros, so that a colour still adds exactly four
    // floats to its parameter.
    out[0] = out[1] = out[2] = out[3] = 0;
    if (text[0] != '#')
        return;
    std::string hex = std::string("0x") + (text + 1);
    double value = 0;
    String_ParseReal(hex.c_str(), &value);
    // Going through 64 bits keeps values from 0x80000000 up intact. "#FF000080" becomes
    // 0xFF000080, so out[0] is 128 / 255, out[1] and out[2] are 0 and out[3] is 1.
    auto word = uint32_t(uint64_t(value));
    for (int i = 0; i < 4; ++i)
        out[i] = float((word >> (8 * i)) & 0xFF) / 255.0f;
}

// One parameter per run of consecutive properties of one name: sized by the runs, so that a name met again in a
// later run makes a parameter of its own rather than writing past the array.
LayerEffectInfo* MakeEffectInfo(const char* effectType, const std::vector<Property>& properties)
{
    auto* info = new LayerEffectInfo;
    info->effectType = MemoryManager::StrDup(effectType);
    std::vector<LayerEffectParam> params;
    // The step is i = end at the bottom, and end passes i at least once, so the loop moves on.
    // Name references 10, 10, 30, 10 give the runs 0-1, 2 and 3, thus three parameters.
    for (size_t i = 0; i < properties.size();) {
        size_t end = i;
        while (end < properties.size() && properties[end].nameRef == properties[i].nameRef)
            ++end;
        LayerEffectParam param;
        param.name = properties[i].name ? MemoryManager::StrDup(properties[i].name) : nullptr;
        // The first property of a run fixes the kind of the parameter, since values is one array
        // of either floats or text pointers. Later properties of the other kind are skipped below;
        // the first one fits, so a parameter has at least one value.
        bool texture = properties[i].type == PROPERTY_TEXTURE;
        param.kind = texture ? EFFECT_PARAM_TEXTURE : EFFECT_PARAM_FLOAT;
        std::vector<float> floats;
        std::vector<char*> texts;
        for (size_t k = i; k < end; ++k) {
            const Property& p = properties[k];
            if ((p.type == PROPERTY_TEXTURE) != texture)
                continue;
            if (p.type == PROPERTY_TEXTURE) {
                texts.push_back(MemoryManager::StrDup(p.value));
            } else if (p.type == PROPERTY_COLOUR) {
                // A colour takes four places and a number one: a run of a colour and a number has
                // a count of 5.
                float rgba[4];
                ParseColour(p.value, rgba);
                floats.insert(floats.end(), rgba, rgba + 4);
            } else {
                floats.push_back(ParseNumber(p.value));
            }
        }
        // The count is in floats or in pointers, not in bytes or properties.
        param.count = int32_t(texture ? texts.size() : floats.size());
        size_t bytes = texture ? texts.size() * sizeof(char*) : floats.size() * sizeof(float);
        if (bytes) {
            // For textures the array holds the pointers made by StrDup above, so the parameter
            // takes over the texts along with it.
            param.values = MemoryManager::Alloc(bytes, __FILE__, __LINE__, true);
            std::memcpy(param.values, texture ? static_cast<const void*>(texts.data()) : floats.data(), bytes);
        }
        params.push_back(param);
        i = end;
    }
    info->paramCount = int32_t(params.size());
    if (!params.empty()) {
        info->params = new LayerEffectParam[params.size()];
        for (size_t i = 0; i < params.size(); ++i)
            info->params[i] = params[i];
    }
    return info;
}

bool ReadEffect(const RoomChunkReader& r, CLayer* layer, uint32_t at, uint32_t count)
{
    // The properties are read and checked even when the layer names no effect type, so a bad
    // reference fails the load either way; effectInfo is made only with a type.
    const char* effectType = nullptr;
    if (!r.String(at + 40, &effectType))
        return false;
    std::vector<Property> properties;
    for (uint32_t i = 0; i < count; ++i) {
        // Type, name reference and value reference, four bytes each. ReadLayer has already checked
        // that the whole block lies in the chunk, which is why the words are read here without a
        // check.
        uint32_t p = at + kLayerRecordBytes + kPropertyBytes * i;
        Property property{r.I32(p), r.U32(p + 4), nullptr, nullptr};
        if (!r.String(p + 4, &property.name) || !r.String(p + 8, &property.value))
            return false;
        // Properties of unknown type, without a value or naming an image are dropped before
        // grouping. Two properties of one name with a dropped one between them therefore become
        // neighbours and form a single run.
        bool known = property.type >= PROPERTY_NUMBER && property.type <= PROPERTY_TEXTURE;
        if (known && property.value && !NamesAnImage(property.value))
            properties.push_back(property);
    }
    if (effectType)
        layer->effectInfo = MakeEffectInfo(effectType, properties);
    return true;
}

// --- type data

bool ReadBackground(const RoomChunkReader& r, CRoom* room, CLayer* layer, uint32_t at)
{
    // Checked before anything is taken from the pool, so a failure here leaves nothing to give
    // back.
    if (!r.Holds(at, kBackgroundDataBytes, "a background layer's ten words"))
        return false;
    auto* element = NewElement<CLayerBackgroundElement>(ELEMENT_BACKGROUND);
    auto* d = new CLayerBackgroundData;
    d->visible = r.I32(at) != 0;
    d->foreground = r.I32(at + 4) != 0;
    d->sprite_index = r.I32(at + 8);
    d->htiled = r.I32(at + 12) != 0;
    d->vtiled = r.I32(at + 16) != 0;
    d->stretch = r.I32(at + 20) != 0;
    // One word fills two fields: Blend stores the colour through the pointer and returns the
    // alpha.
    d->blendAlpha = Blend(r.U32(at + 24), &d->blendColour);
    d->image_index = r.F32(at + 28);
    d->image_speed = r.F32(at + 32);
    d->speed_type = r.I32(at + 36);
    element->data = d;
    // Shares the layer's name pointer instead of copying the text.
    element->name = layer->name;
    AddLoaded(room, layer, element);
    return true;
}

bool ReadInstances(const RoomChunkReader& r, CRoom* room, CLayer* layer, uint32_t at)
{
    uint32_t count = 0;
    // The list is a count followed by that many ids. Just the ids are stored: the elements have no
    // instance until the running room is prepared.
    if (!r.Count(at, 4, "an instances layer's list of instance ids", &count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        auto* element = NewElement<CLayerInstanceElement>(ELEMENT_INSTANCE);
        element->inst_id = r.I32(at + 4 + 4 * i);
        AddLoaded(room, layer, element);
    }
    return true;
}

// --- asset records

CLayerElement* ReadTile(const RoomChunkReader& r, uint32_t at)
{
    // Like the other record readers, relies on ReadAssetList having checked the record's full
    // size. The words at 28 and 32 are not used.
    auto* e = NewElement<CLayerTileElement>(ELEMENT_TILE);
    e->visible = 1;
    e->x = float(r.I32(at));
    e->y = float(r.I32(at + 4));
    e->sprite_index = r.I32(at + 8);
    e->xo = r.I32(at + 12);
    e->yo = r.I32(at + 16);
    e->width = r.I32(at + 20);
    e->height = r.I32(at + 24);
    e->image_xscale = r.F32(at + 36);
    e->image_yscale = r.F32(at + 40);
    e->image_alpha = Blend(r.U32(at + 44), &e->image_blend);
    return e;
}

CLayerElement* ReadSprite(const RoomChunkReader& r, uint32_t at)
{
    auto* e = NewElement<CLayerSpriteElement>(ELEMENT_SPRITE);
    // The result can be ignored, since ReadAssetList has already checked this same reference.
    r.String(at, &e->name);
    e->sprite_index = r.I32(at + 4);
    e->x = float(r.I32(at + 8));
    e->y = float(r.I32(at + 12));
    e->image_xscale = r.F32(at + 16);
    e->image_yscale = r.F32(at + 20);
    e->image_alpha = Blend(r.U32(at + 24), &e->image_blend);
    e->image_speed = r.F32(at + 28);
    e->speed_type = r.I32(at + 32);
    // The animation starts at the stored frame, so both fields take the same word.
    e->image_index = e->head_position = r.F32(at + 36);
    e->image_angle = r.F32(at + 40);
    return e;
}

CLayerElement* ReadSequence(const RoomChunkReader& r, uint32_t at)
{
    auto* e = NewElement<CLayerSequenceElement>(ELEMENT_SEQUENCE);
    r.String(at, &e->name);
    e->seq_id = r.I32(at + 4);
    e->x = float(r.I32(at + 8));
    e->y = float(r.I32(at + 12));
    e->image_xscale = r.F32(at + 16);
    e->image_yscale = r.F32(at + 20);
    // image_blend is signed in this kind, while Blend writes an unsigned word, hence the local.
    uint32_t blend = 0;
    e->image_alpha = Blend(r.U32(at + 24), &blend);
    e->image_blend = int32_t(blend);
    e->image_speed = r.F32(at + 28);
    e->speedType = r.I32(at + 32);
    e->head_position = r.F32(at + 36);
    e->image_angle = r.F32(at + 40);
    return e;
}

CLayerElement* ReadParticle(const RoomChunkReader& r, uint32_t at)
{
    auto* e = NewElement<CLayerParticleElement>(ELEMENT_PARTICLE);
    r.String(at, &e->name);
    // The four words from here on sit one place later than in the sprite and sequence records,
    // because this record names two indices instead of one.
    e->ps_instance = r.I32(at + 4);
    e->ps = r.I32(at + 8);
    e->x = float(r.I32(at + 12));
    e->y = float(r.I32(at + 16));
    e->xscale = r.F32(at + 20);
    e->yscale = r.F32(at + 24);
    e->alpha = Blend(r.U32(at + 28), &e->blend);
    e->angle = r.F32(at + 32);
    return e;
}

CLayerElement* ReadText(const RoomChunkReader& r, uint32_t at)
{
    auto* e = NewElement<CLayerTextElement>(ELEMENT_TEXT);
    r.String(at, &e->name);
    e->x = float(r.I32(at + 4));
    e->y = float(r.I32(at + 8));
    e->font_index = r.I32(at + 12);
    e->xscale = r.F32(at + 16);
    e->yscale = r.F32(at + 20);
    e->angle = r.F32(at + 24);
    e->alpha = Blend(r.U32(at + 28), &e->blend);
    e->xorigin = r.F32(at + 32);
    e->yorigin = r.F32(at + 36);
    r.String(at + 40, &e->text);
    // Both alignments share one word, horizontal in the lowest byte and vertical in the next:
    // 0x0201 gives h_align 1 and v_align 2. The upper half is ignored.
    uint32_t align = r.U32(at + 44);
    e->h_align = uint8_t(align & 0xFF);
    e->v_align = uint8_t((align >> 8) & 0xFF);
    e->char_spacing = r.F32(at + 48);
    e->line_spacing = r.F32(at + 52);
    e->paragraph_spacing = r.F32(at + 56);
    e->frame_width = r.F32(at + 60);
    e->frame_height = r.F32(at + 64);
    e->wrap = r.I32(at + 68) != 0;
    e->wrap_mode = r.I32(at + 72);
    e->origin = r.I32(at + 76);
    return e;
}

// The record texts (element names, a text's text) of a record: each checked before the record is read.
struct AssetList {
    const char* what;
    // Must cover the last word that the read function takes: ReadText ends with the word at 76,
    // hence 80.
    uint32_t bytes;
    CLayerElement* (*read)(const RoomChunkReader&, uint32_t);
    uint32_t textsAt[2]; // body offsets of its string references inside the record; 0 past the first: none
    // Needed because 0 is also the real offset of a name, so textsAt alone cannot tell an unused
    // place from a used one.
    int32_t textCount;
};

// In the order the assets layer lists them.
const AssetList kAssetLists[] = {
    {"a tile record", 48, ReadTile, {0, 0}, 0},
    {"a sprite record", 44, ReadSprite, {0, 0}, 1},
    {"a sequence record", 44, ReadSequence, {0, 0}, 1},
    {"a particle-system record", 36, ReadParticle, {0, 0}, 1},
    {"a text record", 80, ReadText, {0, 40}, 2},
};

bool ReadAssetList(const RoomChunkReader& r, CRoom* room, CLayer* layer, uint32_t refAt, const AssetList& kind)
{
    // A zero reference means that the room has no list of this kind, which is not an error; a
    // count of 0 or less is taken the same way.
    if (r.U32(refAt) == 0)
        return true;
    uint32_t list = 0;
    if (!r.Refers(refAt, 4, "an assets layer's list", &list))
        return false;
    int32_t count = r.I32(list);
    if (count <= 0)
        return true;
    // Widened before the multiplication: the largest count times 4 does not fit in 32 bits and
    // could wrap to a small size that passes.
    if (!r.Holds(list + 4, uint64_t(count) * 4, "an assets layer's record positions"))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        if (!r.Refers(list + 4 + 4 * uint32_t(i), kind.bytes, kind.what, &at))
            return false;
        // The texts are checked before kind.read takes an element from the pool, so a bad
        // reference leaves no loose element. Elements from earlier records stay with the room.
        for (int32_t t = 0; t < kind.textCount; ++t) {
            const char* text = nullptr;
            if (!r.String(at + kind.textsAt[t], &text))
                return false;
        }
        AddLoaded(room, layer, kind.read(r, at));
    }
    return true;
}

bool ReadAssets(const RoomChunkReader& r, CRoom* room, CLayer* layer, uint32_t at)
{
    if (!r.Holds(at, 4 * std::size(kAssetLists), "an assets layer's five list positions"))
        return false;
    // The table order ties each list position to its reader: the third word, at + 8, leads to the
    // sequences.
    for (size_t k = 0; k < std::size(kAssetLists); ++k) {
        if (!ReadAssetList(r, room, layer, at + 4 * uint32_t(k), kAssetLists[k]))
            return false;
    }
    return true;
}

bool ReadTilemap(const RoomChunkReader& r, CRoom* room, CLayer* layer, uint32_t at)
{
    if (!r.Holds(at, 12, "a tilemap layer's tile set, width and height"))
        return false;
    int32_t tileset = r.I32(at);
    // No tile set: the layer loads without a tilemap element.
    if (tileset < 0)
        return true;
    int32_t width = r.I32(at + 4);
    int32_t height = r.I32(at + 8);
    // Multiplied in 64 bits, since 65536 x 65536 would come out as 0 in 32. The limit below also
    // makes the later casts to int32_t lossless.
    int64_t cells = int64_t(width) * height;
    if (width < 0 || height < 0 || cells > TILEMAP_MAX_CELLS) {
        r.Error(at + 4, "a tilemap of 0 to 16777216 cells (width and height 0 or more)", cells);
        return false;
    }
    // A run without an output buffer, made for the number of cells the stored form yields. The map
    // is accepted only if that equals width times height, because CopyTilemap later expands it
    // relying on that count.
    size_t produced = Tilemap_DecompressCells(r.chunk.body + at + 12, r.chunk.length - (at + 12), nullptr,
                                              int32_t(cells), nullptr, true);
    if (int64_t(produced) != cells) {
        r.Error(at + 12, "tilemap cells holding width x height words, words in the chunk", int64_t(produced));
        return false;
    }
    // The element does not own its cells: they stay in the chunk, which has to outlive it.
    // CopyTilemap recognises this by the address and expands them into separate storage.
    auto* e = NewElement<CLayerTilemapElement>(ELEMENT_TILEMAP);
    e->tileset_index = tileset;
    e->width = width;
    e->height = height;
    // In place, in the run-length form: only Tilemap_DecompressCells reads it, byte by byte.
    e->tiles = reinterpret_cast<uint32_t*>(r.chunk.body + at + 12);
    e->name = layer->name;
    AddLoaded(room, layer, e);
    return true;
}

bool ReadEffectLayer(const RoomChunkReader&, CRoom*, CLayer* layer, uint32_t)
{
    // An effect layer has no type data to read. This works on the effectInfo made by ReadEffect,
    // which therefore has to run first; without an effect type there is none to mark.
    if (layer->effectInfo)
        layer->effectInfo->singleLayerOnly = 0;
    return true;
}

// All readers share this signature so that one table can hold them; at is the start of the type
// data, after the properties.
struct TypeRow {
    int32_t type;
    bool (*read)(const RoomChunkReader&, CRoom*, CLayer*, uint32_t at);
};

const TypeRow kLayerTypes[] = {
    {LAYER_TYPE_BACKGROUND, ReadBackground}, {LAYER_TYPE_INSTANCES, ReadInstances}, {LAYER_TYPE_ASSETS, ReadAssets},
    {LAYER_TYPE_TILEMAP, ReadTilemap},       {LAYER_TYPE_EFFECT, ReadEffectLayer},
};

bool ReadLayer(const RoomChunkReader& r, CRoom* room, uint32_t at)
{
    // The count is checked for sign before it is turned into an unsigned size, and the property
    // block for length before a layer is taken from the pool.
    int32_t properties = r.I32(at + 44);
    if (properties < 0) {
        r.Error(at + 44, "an effect property count of 0 or more", properties);
        return false;
    }
    if (!r.Holds(at + kLayerRecordBytes, uint64_t(properties) * kPropertyBytes, "a layer's effect properties"))
        return false;
    CLayer* layer = LayerPool_New();
    if (!r.String(at, &layer->name)) {
        // The room does not know the layer yet, so it has to go back to the pool here.
        LayerPool_Give(layer);
        return false;
    }
    layer->id = r.I32(at + 4);
    layer->depth = r.I32(at + 12);
    layer->xoffset = r.F32(at + 16);
    layer->yoffset = r.F32(at + 20);
    layer->hspeed = r.F32(at + 24);
    layer->vspeed = r.F32(at + 28);
    layer->visible = r.I32(at + 32) != 0;
    layer->effectEnabled = layer->effectToBeEnabled = r.I32(at + 36) != 0;
    // From here on the room owns the layer, also when a later record fails the load.
    room->InsertLayer(layer);
    Layer_NoteDataFileLayerId(layer->id);
    // A failure from here on leaves a partly filled layer in the room; nothing is undone.
    if (!ReadEffect(r, layer, at, uint32_t(properties)))
        return false;
    uint32_t typeData = at + kLayerRecordBytes + kPropertyBytes * uint32_t(properties);
    int32_t type = r.I32(at + 8);
    // A type not in the table falls through to success and leaves the layer empty.
    for (const TypeRow& row : kLayerTypes) {
        if (row.type == type)
            return row.read(r, room, layer, typeData);
    }
    return true;
}

} // namespace

// Returns false at the first bad record, with the layers read before it still in the room. A null
// room counts as nothing to load and gives true.
bool Layer_LoadRoomLayers(CRoom* room, const GameDataChunk& chunk, uint32_t listAt)
{
    if (!room)
        return true;
    if (!Layer_SystemStarted())
        Layer_InitSystem();
    RoomChunkReader r{{chunk}};
    uint32_t count = 0;
    if (!r.Count(listAt, 4, "a room's layer list", &count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        if (!r.Refers(listAt + 4 + 4 * i, kLayerRecordBytes, "a layer record", &at) || !ReadLayer(r, room, at))
            return false;
    }
    return true;
}

// --- the copy into the running room

namespace {

// Text inside the data image is shared, as is a null; other text is duplicated, so that source and
// copy do not both hold the same allocation.
const char* CopyText(const char* text)
{
    return text && !GameData_ContainsPointer(text) ? MemoryManager::StrDup(text) : text;
}

// A shallow copy that keeps the id but none of the ties to the source's list, layer and runtime
// state. Other pointers still lead to the source's storage, so a kind that owns some must replace
// them afterwards.
template <typename T>
T* CopyAs(const CLayerElement* source)
{
    auto* copy = NewElement<T>(source->type);
    *copy = *static_cast<const T*>(source);
    copy->next = copy->prev = nullptr;
    copy->layer = nullptr;
    copy->runtimeReady = 0;
    copy->uiItem = nullptr;
    copy->clipRect = nullptr;
    return copy;
}

CLayerElement* CopyBackground(const CLayerElement* source)
{
    const auto* s = static_cast<const CLayerBackgroundElement*>(source);
    // Tested before the pool is asked. A null result tells CopyLayersFrom to skip the element.
    if (!s->data)
        return nullptr;
    auto* copy = CopyAs<CLayerBackgroundElement>(source);
    copy->data = new CLayerBackgroundData(*s->data);
    return copy;
}

CLayerElement* CopyInstance(const CLayerElement* source)
{
    // inst_id is kept and the pointer cleared: the copy has to be bound to an instance of the
    // running room, not to the source's.
    auto* copy = CopyAs<CLayerInstanceElement>(source);
    copy->instance = nullptr;
    return copy;
}

CLayerElement* CopyTileGrid(const CLayerElement* source)
{
    const auto* s = static_cast<const CLayerTileGridElement*>(source);
    if (!s->source && !s->firstBlock)
        return nullptr;
    auto* copy = CopyAs<CLayerTileGridElement>(source);
    // Must come before the blocks are appended: the assignment in CopyAs left the source's chain
    // and records in the copy, and appending would work on those.
    copy->source = nullptr;
    copy->firstBlock = copy->lastBlock = nullptr;
    copy->blockCount = 0;
    if (s->source) {
        copy->source = new TileGridSource{s->source->count, nullptr};
        // An empty source keeps its TileGridSource with null records, so nothing of size zero is
        // allocated.
        if (s->source->count > 0) {
            size_t bytes = sizeof(TileRecord) * size_t(s->source->count);
            copy->source->records =
                static_cast<TileRecord*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, false));
            std::memcpy(copy->source->records, s->source->records, bytes);
        }
    }
    for (const TileGridBlock* block = s->firstBlock; block; block = block->next) {
        TileGridBlock* b = TileGridBlockPool_Append(copy);
        std::memcpy(b->entries, block->entries, sizeof b->entries);
        b->used = block->used;
    }
    // CopyAs cleared this; it is set again because the blocks have been copied complete.
    copy->runtimeReady = 1;
    return copy;
}

CLayerElement* CopySprite(const CLayerElement* source)
{
    auto* copy = CopyAs<CLayerSpriteElement>(source);
    // A default-built element supplies the starting values of the playback direction and tiling,
    // so the copy does not take over what the source holds there. Playback starts from
    // image_index.
    const CLayerSpriteElement fresh;
    copy->head_position = copy->image_index;
    copy->head_direction = fresh.head_direction;
    copy->htiled = fresh.htiled;
    copy->vtiled = fresh.vtiled;
    std::memcpy(copy->tiling_area, fresh.tiling_area, sizeof copy->tiling_area);
    return copy;
}

CLayerElement* CopyTilemap(const CLayerElement* source)
{
    const auto* s = static_cast<const CLayerTilemapElement*>(source);
    // Takes a new element and carries over the listed fields one by one, so links, layer and the
    // rest stay as the pool delivers them.
    auto* copy = NewElement<CLayerTilemapElement>(ELEMENT_TILEMAP);
    copy->id = s->id;
    copy->name = s->name;
    copy->order = s->order;
    copy->shown = s->shown;
    copy->tileset_index = s->tileset_index;
    copy->x = s->x;
    copy->y = s->y;
    copy->width = s->width;
    copy->height = s->height;
    copy->frame = s->frame;
    int64_t cells = int64_t(s->width) * s->height;
    // A map without cells is still copied, with its size and tile set but no cell storage.
    if (!s->tiles || cells <= 0)
        return copy;
    // Cells come in two forms: run-length inside the data image, which must be expanded, and plain
    // 32-bit words elsewhere, which a memcpy can take.
    if (GameData_ContainsPointer(s->tiles)) {
        copy->tiles = Tilemap_ExpandFromImage(s->tiles, int32_t(cells));
        return copy;
    }
    copy->tiles = static_cast<uint32_t*>(MemoryManager::Alloc(uint64_t(cells) * 4, __FILE__, __LINE__, false));
    std::memcpy(copy->tiles, s->tiles, size_t(cells) * 4);
    return copy;
}

// For kinds where the shallow copy is enough; it gives CopyAs the return type that the table
// needs.
template <typename T>
CLayerElement* CopyPlain(const CLayerElement* source)
{
    return CopyAs<T>(source);
}

CLayerElement* CopyTextElement(const CLayerElement* source)
{
    auto* copy = CopyAs<CLayerTextElement>(source);
    // After CopyAs both elements point to one text, so the copy gets its own unless the text lies
    // in the data image.
    copy->text = CopyText(copy->text);
    return copy;
}

using ElementCopy = CLayerElement* (*)(const CLayerElement*);
// By kind - 1.
const ElementCopy kCopies[ELEMENT_KIND_COUNT] = {
    CopyBackground, CopyInstance, CopyTileGrid,
    CopySprite,     CopyTilemap,  CopyPlain<CLayerParticleElement>,
    CopyPlain<CLayerTileElement>, CopyPlain<CLayerSequenceElement>, CopyTextElement,
};

// The layer's own values; the scripts through their setters (which may raise), once the room owns the layer.
CLayer* CopyLayer(CRoom* room, const CLayer* source)
{
    // The name and effectInfo are copied rather than shared, because each layer releases its own.
    CLayer* layer = LayerPool_New();
    layer->id = source->id;
    layer->depth = source->depth;
    layer->space = source->space;
    layer->xoffset = source->xoffset;
    layer->yoffset = source->yoffset;
    layer->hspeed = source->hspeed;
    layer->vspeed = source->vspeed;
    layer->visible = source->visible;
    layer->effectEnabled = source->effectEnabled;
    layer->effectToBeEnabled = source->effectToBeEnabled;
    layer->shaderID = source->shaderID;
    layer->effectInfo = LayerEffectInfo_Copy(source->effectInfo);
    layer->name = CopyText(source->name);
    room->AppendLayer(layer);
    layer->SetBeginScript(&source->beginScript);
    layer->SetEndScript(&source->endScript);
    layer->SetEffect(&source->effect);
    // Asked after the setters, since the answer depends on what they stored.
    if (layer->HasBeginScript() || layer->HasEndScript())
        Layer_EnsureScriptInstance();
    return layer;
}

} // namespace

// Replaces the layers of this room by copies of the asset's. A null asset changes nothing: the
// test comes before the old layers are freed. Layers outside room space are parked by FreeLayers,
// not destroyed.
void CRoomLayers::CopyLayersFrom(const CRoom* asset)
{
    if (!asset)
        return;
    FreeLayers();
    ClearEffectLayers();
    for (const CLayer* source = asset->m_pFirstLayer; source; source = source->next) {
        CLayer* layer = CopyLayer(AsRoom(), source);
        if (Effect_GetInstance(&layer->effect))
            AddEffectLayer(layer->id);
        for (const CLayerElement* e = source->firstElement; e; e = e->next) {
            // Kind 0 marks an element of no known kind, which is skipped; it would index before
            // the table. Kind 5 takes kCopies[4], the tilemap copy.
            uint32_t kind = LayerElement_Kind(e);
            CLayerElement* copy = kind ? kCopies[kind - 1](e) : nullptr;
            if (copy)
                InsertElement(layer, copy, false);
        }
    }
}

// Empties the pending list into this room. The elements are still linked to their layers, so they
// are not inserted again but just entered in the lookup maps, which FreeLayers clears.
void CRoomLayers::AttachPendingLayers()
{
    while (CLayer* layer = PendingLayerList_TakeLast()) {
        InsertLayer(layer);
        for (CLayerElement* e = layer->firstElement; e; e = e->next) {
            m_elementMap.Insert(e->id, e);
            Layer_ElementMapChanged();
            if (e->type == ELEMENT_INSTANCE) {
                auto* ie = static_cast<CLayerInstanceElement*>(e);
                m_instanceElementMap.Insert(ie->inst_id, ie);
            } else if (e->type == ELEMENT_SEQUENCE) {
                AddSequenceElementId(e->id);
            }
        }
    }
}

// The order of the passes matters: elements are set up first, then instances without a layer get
// one, and only then are instance elements that still have no instance deleted. The last pass
// moves the elements of deactivated instances within their layers.
void CRoomLayers::PrepareLayers()
{
    CRoom* room = AsRoom();
    // By id: binding an instance element may give another element back to its pool.
    std::vector<int32_t> ids;
    for (CLayer* layer = m_pFirstLayer; layer; layer = layer->next) {
        for (CLayerElement* e = layer->firstElement; e; e = e->next)
            ids.push_back(e->id);
    }
    for (int32_t id : ids) {
        CLayer* layer = nullptr;
        // An element given back by an earlier step is no longer found and is passed over.
        if (CLayerElement* e = Layer_GetElement(room, id, &layer))
            Layer_InitElementRuntime(room, layer, e);
    }
    for (CInstanceList* list : {&room->m_Active, &room->m_Deactive}) {
        for (CInstance* instance = list->m_pFirst; instance; instance = instance->m_pNext) {
            if (instance->m_Instflags & INSTANCE_ON_LAYER)
                continue;
            // The layer is chosen in three steps: the one the instance names, else one at its
            // depth, else a new dynamic layer at that depth.
            CLayer* layer = Layer_FindById(room, instance->m_layerId);
            if (!layer) {
                int32_t depth = int32_t(instance->i_depth);
                layer = Layer_FindAtDepth(room, depth, true);
                if (!layer)
                    layer = Layer_CreateDynamic(room, depth);
            }
            Layer_AddInstanceToLayer(room, layer, instance, 0);
        }
    }
    // Ids are collected first because deleting would change the lists while they are walked.
    std::vector<int32_t> unbound;
    for (CLayer* layer = m_pFirstLayer; layer; layer = layer->next) {
        for (CLayerElement* e = layer->firstElement; e; e = e->next) {
            if (e->type == ELEMENT_INSTANCE && !static_cast<CLayerInstanceElement*>(e)->instance)
                unbound.push_back(e->id);
        }
    }
    for (int32_t id : unbound)
        Layer_DeleteElement(room, id, true, false, true);
    for (CLayer* layer = m_pFirstLayer; layer; layer = layer->next) {
        if (layer->space != LAYER_SPACE_ROOM)
            continue;
        for (CLayerElement* e = layer->lastElement; e;) {
            // Noted before the move, which changes the links of e.
            CLayerElement* previous = e->prev;
            auto* ie = e->type == ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(e) : nullptr;
            if (ie && ie->instance && (ie->instance->m_Instflags & INSTANCE_DEACTIVATED)) {
                layer->UnlinkElement(e);
                layer->LinkElementBefore(e, nullptr);
            }
            e = previous;
        }
    }
}

// Takes the layers outside room space out of this room, with their elements still linked, and
// leaves them on the pending list.
void CRoomLayers::DetachUILayers()
{
    for (CLayer* layer = m_pFirstLayer; layer;) {
        CLayer* next = layer->next;
        if (layer->space != LAYER_SPACE_ROOM) {
            UnlinkLayer(layer);
            PendingLayerList_Add(layer);
        }
        layer = next;
    }
}

// Ends the runtime side of the elements in room space and releases no layer. The loop reads
// e->next after the call, so the teardown must leave the element linked.
void CRoomLayers::TeardownLayers()
{
    for (CLayer* layer = m_pFirstLayer; layer; layer = layer->next) {
        if (layer->space != LAYER_SPACE_ROOM)
            continue;
        for (CLayerElement* e = layer->firstElement; e; e = e->next)
            Layer_TeardownElementRuntime(AsRoom(), e);
    }
    Layer_ForgetScriptInstance();
}

void CRoomLayers::FreeLayers()
{
    for (CLayer* layer = m_pFirstLayer; layer;) {
        // Noted first, because unlinking or giving back the layer makes layer->next unusable.
        CLayer* next = layer->next;
        UnlinkLayer(layer);
        if (layer->space != LAYER_SPACE_ROOM) {
            PendingLayerList_Add(layer);
            layer = next;
            continue;
        }
        // Takes the head until the list is empty. If the head is still there after RemoveElement,
        // the break prevents an endless loop.
        while (CLayerElement* element = layer->firstElement) {
            RemoveElement(layer, element, false, true);
            if (layer->firstElement == element)
                break; // an element of no kind: the layer's own release takes it
        }
        layer->Free();
        LayerPool_Give(layer);
        layer = next;
    }
    // The maps also held the elements of the parked layers, which is why AttachPendingLayers
    // enters those again. The cache is reset because it may point to an element that has just been
    // released.
    m_layerMap.Clear();
    m_elementMap.Clear();
    Layer_ElementMapChanged();
    m_instanceElementMap.Clear();
    m_pElementCache = nullptr;
}

// --- the layer record of a saved game

namespace {

// Saved values are read one after another with no offsets, so the order of these lines is the
// format: moving or leaving out one shifts everything after it.
CLayerElement* ReadSavedBackground(SavedReader& r)
{
    auto* e = NewElement<CLayerBackgroundElement>(ELEMENT_BACKGROUND);
    auto* d = new CLayerBackgroundData{};
    d->visible = r.Flag();
    d->foreground = r.Flag();
    d->sprite_index = r.S32();
    d->htiled = r.Flag();
    d->vtiled = r.Flag();
    d->xscale = r.F32();
    d->yscale = r.F32();
    d->stretch = r.Flag();
    d->blendColour = uint32_t(r.S32());
    d->blendAlpha = r.F32();
    d->image_index = r.F32();
    d->image_speed = r.F32();
    d->speed_type = r.S32();
    e->data = d;
    return e;
}

CLayerElement* ReadSavedTilemap(SavedReader& r)
{
    auto* e = NewElement<CLayerTilemapElement>(ELEMENT_TILEMAP);
    e->tileset_index = r.S32();
    // The element's name is never owned: the saved name only has to be read past.
    MemoryManager::Free(r.String());
    e->x = r.F32();
    e->y = r.F32();
    e->width = r.S32();
    e->height = r.S32();
    e->frame = r.F32();
    int64_t cells = int64_t(e->width) * e->height;
    // The size is tested against the bytes left before anything is allocated: a 1000 x 1000 map
    // needs 4000000. On failure the element is returned with an empty size rather than null, so
    // that DropSaved can give it back with the others.
    if (!r.ok || e->width < 0 || e->height < 0 || cells > TILEMAP_MAX_CELLS || cells * 4 > r.buffer->BytesLeft()) {
        r.ok = false;
        e->width = e->height = 0;
        return e;
    }
    if (cells > 0) {
        e->tiles = static_cast<uint32_t*>(MemoryManager::Alloc(uint64_t(cells) * 4, __FILE__, __LINE__, true));
        // Saved cells are plain words, unlike the run-length form in the data file.
        for (int64_t i = 0; i < cells; ++i)
            e->tiles[i] = r.U32();
    }
    e->data_mask = r.U32();
    return e;
}

CLayerElement* ReadSavedSprite(SavedReader& r)
{
    auto* e = NewElement<CLayerSpriteElement>(ELEMENT_SPRITE);
    e->sprite_index = r.S32();
    e->image_speed = r.F32();
    e->speed_type = r.S32();
    e->image_xscale = r.F32();
    e->image_yscale = r.F32();
    e->image_angle = r.F32();
    // Colour and alpha are saved as separate values, so Blend is not used here.
    e->image_blend = r.U32();
    e->image_alpha = r.F32();
    e->x = r.F32();
    e->y = r.F32();
    return e;
}

CLayerElement* ReadSavedTile(SavedReader& r)
{
    auto* e = NewElement<CLayerTileElement>(ELEMENT_TILE);
    e->visible = r.Flag();
    e->sprite_index = r.S32();
    e->x = r.F32();
    e->y = r.F32();
    e->width = r.S32();
    e->height = r.S32();
    e->image_xscale = r.F32();
    e->image_yscale = r.F32();
    e->image_angle = r.F32();
    e->image_blend = r.U32();
    e->image_alpha = r.F32();
    e->xo = r.S32();
    e->yo = r.S32();
    return e;
}

// In the saved record's order.
CLayerElement* (*const kSavedKinds[])(SavedReader&) = {ReadSavedBackground, ReadSavedTilemap, ReadSavedSprite,
                                                       ReadSavedTile};

// For a record that is not kept: no room owns the layer or the elements yet, so each goes back to
// its pool from here.
void DropSaved(CLayer* layer, std::vector<CLayerElement*>& elements)
{
    for (CLayerElement* e : elements)
        LayerElementPool_Give(e);
    layer->Free();
    LayerPool_Give(layer);
}

} // namespace

// Reads the whole record before the room is touched, so a damaged one adds nothing. A null buffer
// gives false.
bool Layer_ReadSaved(CRoom* room, IBuffer* buffer)
{
    if (!buffer)
        return false;
    if (!Layer_SystemStarted())
        Layer_InitSystem();
    SavedReader r{buffer};
    CLayer* layer = LayerPool_New();
    layer->id = r.S32();
    layer->name = r.String();
    layer->depth = r.S32();
    layer->xoffset = r.F32();
    layer->yoffset = r.F32();
    layer->hspeed = r.F32();
    layer->vspeed = r.F32();
    layer->visible = r.Flag();
    layer->dynamic = r.Flag();
    RValue value;
    // The scripts are saved as whole numbers and handed to the setters as reals; the effect goes
    // in as a 32-bit integer.
    RValue_InitReal(&value, r.S32());
    layer->SetBeginScript(&value);
    RValue_InitReal(&value, r.S32());
    layer->SetEndScript(&value);
    RValue_InitInt32(&value, r.S32());
    layer->SetEffect(&value);
    layer->shaderID = r.S32();
    std::vector<CLayerElement*> elements;
    for (auto read : kSavedKinds) {
        // Each kind starts with its own count, also when it has no elements. The first failed read
        // ends the loop, and the element being read then is still in the list to be released.
        int32_t count = r.Count(4);
        for (int32_t i = 0; i < count && r.ok; ++i)
            elements.push_back(read(r));
    }
    // Without a room the record is still read to its end, which leaves the buffer positioned
    // behind it, and then dropped. The result is true if the reading itself went well.
    if (!r.ok || !room) {
        DropSaved(layer, elements);
        return r.ok;
    }
    if (layer->HasBeginScript() || layer->HasEndScript())
        Layer_EnsureScriptInstance();
    room->InsertLayer(layer);
    bool current = room == Room_GetCurrent();
    // The layer has to be in the room before its elements are added. The last argument is true
    // only when that room is the current one.
    for (CLayerElement* e : elements)
        Layer_AddElement(room, layer, e, current);
    return true;
}
