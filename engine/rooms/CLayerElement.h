// Layer elements: the common header every element of a layer carries, and the records of the nine kinds.
//
// Every test of an element's kind compares the whole `type` word, so an element that waits for its deferred removal
// (bit 0x10000 set) matches no kind: it is neither drawn nor found by the element built-ins until the deferred
// changes take it out. An element's `name` is never owned: it points into the data file image, into its layer's
// name or into a UI item. Records come from the pools of Layer_Pools.h and go back to them reset to the defaults
// below, which are the defaults of a fresh element of each kind. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CLayer;

enum LayerElementType : uint32_t {
    ELEMENT_BACKGROUND = 1,
    ELEMENT_INSTANCE = 2,
    ELEMENT_TILEGRID = 3,
    ELEMENT_SPRITE = 4,
    ELEMENT_TILEMAP = 5,
    ELEMENT_PARTICLE = 6,
    ELEMENT_TILE = 7,
    ELEMENT_SEQUENCE = 8,
    ELEMENT_TEXT = 9,
};
constexpr uint32_t ELEMENT_KIND_COUNT = 9;
// Set in `type` while the element waits in PendingElementRemovals.
constexpr uint32_t ELEMENT_PENDING_REMOVAL = 0x10000;

struct CLayerElement {
    explicit CLayerElement(uint32_t kind) : type(kind) {}

    uint32_t type;
    int32_t id = -1;          // -1 while in a pool
    uint8_t shown = 1;        // 0: the layer draw skips it (UI containers switch it)
    uint8_t runtimeReady = 0; // its run-time part exists
    int32_t order = 0;        // ordering key inside non-room layers
    const char* name = nullptr;
    CLayer* layer = nullptr;
    void* uiItem = nullptr;
    float* clipRect = nullptr; // left, top, right, bottom; owned
    CLayerElement* next = nullptr;
    CLayerElement* prev = nullptr;
};

// --- kind 1: one sprite filling the layer (or a colour fill without a sprite)
struct CLayerBackgroundData {
    uint8_t visible = 1;
    uint8_t foreground = 0;
    int32_t sprite_index = -1;
    uint8_t htiled = 0;
    uint8_t vtiled = 0;
    float xscale = 1;
    float yscale = 1;
    uint8_t stretch = 0;
    uint32_t blendColour = 0xFFFFFFFF;
    float blendAlpha = 1;
    float image_index = 0;
    float image_speed = 1;
    int32_t speed_type = 0; // 0 frames per second, 1 frames per game frame
};

struct CLayerBackgroundElement : CLayerElement {
    CLayerBackgroundElement() : CLayerElement(ELEMENT_BACKGROUND) {}
    CLayerBackgroundData* data = nullptr; // owned
};

// --- kind 2: an instance; also in the room's instance map under inst_id
struct CLayerInstanceElement : CLayerElement {
    CLayerInstanceElement() : CLayerElement(ELEMENT_INSTANCE) {}
    int32_t inst_id = -1;
    CInstance* instance = nullptr; // null until bound
};

// --- kind 3: a grid of tiles in blocks of 32. Nothing makes one from scratch: it is only copied, drawn, reported
// and removed.
// The data file's tile record (48 bytes), the grid's source record.
struct TileRecord {
    int32_t x, y;
    int32_t sprite;
    int32_t left, top, width, height; // the sprite region
    int32_t depth;
    int32_t tileId;
    float xscale, yscale;
    uint32_t colour; // blend in the low 24 bits, alpha in the top byte
};
static_assert(sizeof(TileRecord) == 48);

struct TileGridSource {
    int32_t count = 0;
    TileRecord* records = nullptr; // owned
};

struct TileGridEntry {
    float x, y;
    int32_t sprite;
    int32_t left, top, width, height;
    float depth;
    int32_t tileId;
    float xscale, yscale;
    uint32_t blend; // low 24 bits of the record's colour
    float alpha;    // the record colour's top byte / 255
    uint8_t visible;
};

constexpr int32_t TILEGRID_BLOCK_ENTRIES = 32;

struct TileGridBlock {
    TileGridEntry entries[TILEGRID_BLOCK_ENTRIES] = {};
    int32_t used = 0;
    TileGridBlock* next = nullptr;
    TileGridBlock* prev = nullptr;
};

struct CLayerTileGridElement : CLayerElement {
    CLayerTileGridElement() : CLayerElement(ELEMENT_TILEGRID) {}
    TileGridSource* source = nullptr; // owned
    int32_t tileCount = 0;
    TileGridBlock* firstBlock = nullptr;
    TileGridBlock* lastBlock = nullptr;
    int32_t blockCount = 0;
};

// --- kind 4: a sprite
struct CLayerSpriteElement : CLayerElement {
    CLayerSpriteElement() : CLayerElement(ELEMENT_SPRITE) {}
    int32_t sprite_index = -1;
    float head_position = 0;
    float head_direction = 1;
    float image_index = 0;
    float image_speed = 1;
    int32_t speed_type = 0;
    float image_xscale = 1;
    float image_yscale = 1;
    float image_angle = 0;
    uint32_t image_blend = 0xFFFFFFFF;
    float image_alpha = 1;
    float x = 0, y = 0; // relative to the layer's offset
    uint8_t htiled = 0, vtiled = 0;
    float tiling_area[4] = {0, 0, 0, 0};
};

// --- kind 5: a tilemap
constexpr uint32_t TILEMAP_DEFAULT_MASK = 0x7FFFFFFF;

struct CLayerTilemapElement : CLayerElement {
    CLayerTilemapElement() : CLayerElement(ELEMENT_TILEMAP) {}
    int32_t tileset_index = -1;
    int32_t colmask = -1;
    float x = 0, y = 0;
    int32_t width = 0, height = 0; // in cells
    float frame = 0;
    // width x height words, row-major; owned, or the run-length cells in the data file image
    uint32_t* tiles = nullptr;
    uint32_t data_mask = TILEMAP_DEFAULT_MASK;
};

// --- kind 6: a particle system
struct CLayerParticleElement : CLayerElement {
    CLayerParticleElement() : CLayerElement(ELEMENT_PARTICLE) {}
    int32_t ps_instance = -1;
    int32_t ps = -1; // the asset it was placed from
    float xscale = 1, yscale = 1;
    float angle = 0;
    uint32_t blend = 0x00FFFFFF;
    float alpha = 1;
    float x = 0, y = 0;
};

// --- kind 7: a tile (a region of a sprite's first frame)
struct CLayerTileElement : CLayerElement {
    CLayerTileElement() : CLayerElement(ELEMENT_TILE) {}
    uint8_t visible = 0;
    int32_t sprite_index = -1;
    float x = 0, y = 0;
    int32_t width = 0, height = 0;
    float image_xscale = 1, image_yscale = 1;
    float image_angle = 0;
    uint32_t image_blend = 0xFFFFFFFF;
    float image_alpha = 1;
    int32_t xo = 0, yo = 0; // left and top of the region
};

// --- kind 8: a sequence
struct CLayerSequenceElement : CLayerElement {
    CLayerSequenceElement() : CLayerElement(ELEMENT_SEQUENCE) {}
    int32_t seq_id = -1;
    int32_t seq_instance_id = -1;
    float image_speed = 1;
    int32_t speedType = 0;
    float image_xscale = 1, image_yscale = 1;
    float image_angle = 0;
    int32_t image_blend = -1;
    float image_alpha = 1;
    float x = 0, y = 0;
    float head_position = 0;
    uint64_t dirty = 0;
};

// --- kind 9: a text
struct CLayerTextElement : CLayerElement {
    CLayerTextElement() : CLayerElement(ELEMENT_TEXT) {}
    float x = 0, y = 0;
    int32_t font_index = -1;
    float xscale = 1, yscale = 1;
    float angle = 0;
    uint32_t blend = 0x00FFFFFF;
    float alpha = 1;
    float xorigin = 0, yorigin = 0;
    int32_t origin = 0;
    const char* text = nullptr; // owned unless it lies in the data file image
    uint8_t h_align = 0, v_align = 0;
    float char_spacing = 0, line_spacing = 0, paragraph_spacing = 0;
    float frame_width = -1, frame_height = -1;
    uint8_t wrap = 0;
    int32_t wrap_mode = 0;
};

// The element's kind when its whole type word is one (1..9); 0 for an element waiting for removal or of no kind.
inline uint32_t LayerElement_Kind(const CLayerElement* element)
{
    return element && element->type >= ELEMENT_BACKGROUND && element->type <= ELEMENT_TEXT ? element->type : 0;
}
