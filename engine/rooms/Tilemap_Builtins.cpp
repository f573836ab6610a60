// The tilemap_*, tile_* and layer_tilemap_* built-ins, draw_tilemap and draw_tile. Cells are read and stored whole
// (unmasked); the index checks of the setters use the effective word (the cell ANDed with both masks). A tilemap
// created or resized by a script has its size checked before its cells are allocated: a negative size is taken as 0,
// one of more than 2^24 cells is refused with an error.
#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "core/MemoryManager.h"
#include "core/Runtime_Error.h"
#include "objects/CInstance.h"
#include "render/GPU_Builtins.h"
#include "rooms/CBackground.h"
#include "rooms/CRoom.h"
#include "rooms/Layer_BuiltinFrame.h"
#include "rooms/Layer_Pools.h"
#include "rooms/Tilemap.h"
#include "rooms/Tilemap_Cells.h"
#include "script/Code_Function.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

namespace {

using Tilemap = CLayerTilemapElement;

// These kinds go to Ref together with an id or index; a failed call still hands back a reference
// of the same kind, with -1 in place of the id.
constexpr int32_t kRefTilemap = 0x100000C;
constexpr int32_t kRefTileSet = 0x100000D;
constexpr float kDepthLimit = 16000;

using layerframe::Ref;

// The name comes from the row of the built-in now running, because one template body serves
// several script names. It is only meaningful while that built-in is executing.
const char* Name()
{
    return Function_GetName(Function_CurrentRow());
}

Tilemap* Find(CRoom* room, int32_t id)
{
    return layerframe::FindKind<Tilemap, ELEMENT_TILEMAP>(room, id);
}

// Silent leaves a missing tilemap to the caller, which either stays quiet or words its own
// warning; Warn has Lookup print one.
enum class Missing { Silent, Warn };

// The result set, the count checked, then the tilemap of argument 0 (warned about when asked).
Tilemap* Lookup(RValue& result, double initial, int argc, int wanted, Missing missing, RValue* args)
{
    // The result is written before any check, so a caller can simply return on null and the script
    // still gets the initial value. The arguments are read only once their count is known to be
    // right.
    BuiltinResult_Number(&result, initial);
    if (argc != wanted) {
        Layer_WrongCount();
        return nullptr;
    }
    Tilemap* m = Find(Layer_GetTargetRoom(), ZZGI32(args, 0));
    if (!m && missing == Missing::Warn)
        Runtime_Warning("%s() - couldn't find specified tilemap\n", Name());
    return m;
}

bool HasCells(const Tilemap* m)
{
    // A tilemap created with a width or height of 0 has no array, so this test stops the cell
    // built-ins on an empty map as well.
    if (m->tiles)
        return true;
    Runtime_Error("%s() - tilemap element corrupted", Name());
    return false;
}

// The effective index of a word: ANDed with both masks.
uint32_t EffectiveIndex(const Tilemap* m, uint32_t word)
{
    // With a data mask of 0xFF a cell word of 0x100001F4 (index 500, mirrored) has the effective
    // index 0xF4, that is 244, provided the global mask keeps those bits.
    return word & m->data_mask & Layer_GetGlobalTileMask() & TILE_INDEX_MASK;
}

// The word may go in: no tile set to check against, or an index below its tile count.
bool IndexFits(const Tilemap* m, uint32_t word, const char* warning)
{
    // The check is on the masked index while callers store the whole word. With a data mask of
    // 0xFF and 300 tiles, index 500 passes as 244, and a wider mask set later brings 500 back; the
    // collision tests then take the cell as empty.
    const CBackground* t = Background_Get(m->tileset_index);
    if (!t || EffectiveIndex(m, word) < uint32_t(t->tile_count))
        return true;
    Runtime_Warning("%s", warning);
    return false;
}

// --- pixels to cells

struct PixelCell {
    // A pixel off the map is a normal outcome: CellAt returns true and leaves inside false. Only a
    // missing tile set makes it return false, so callers have to look at both.
    bool inside = false;
    int32_t column = -1, row = -1;
};

// The cell under (px, py); false (reported) when the tile set is missing.
bool CellAt(const Tilemap* m, float px, float py, PixelCell* cell, const char* tilesetError)
{
    const CBackground* t = Background_Get(m->tileset_index);
    if (!t) {
        Runtime_Error("%s", tilesetError);
        return false;
    }
    // The map's position is relative to its layer, so the layer's offset is added; a tilemap
    // without a layer stands at its own x and y.
    const float left = m->x + (m->layer ? m->layer->xoffset : 0), top = m->y + (m->layer ? m->layer->yoffset : 0);
    const float dx = px - left, dy = py - top;
    const float tw = float(t->tile_width), th = float(t->tile_height);
    // The left and top edges belong to the map, the right and bottom edges do not. A tile size or
    // map size of 0 leaves the pixel outside, so the reciprocals below are not taken of zero.
    if (dx < 0 || dx >= tw * float(m->width) || dy < 0 || dy >= th * float(m->height))
        return true;
    cell->inside = true;
    // For a map at x 100 with tiles 16 wide, pixel 140 gives dx 40 and 40 * 0.0625 = 2.5, so
    // column 2.
    cell->column = int32_t(std::floor(dx * (1.0f / tw)));
    cell->row = int32_t(std::floor(dy * (1.0f / th)));
    return true;
}

// Multiplying by a rounded reciprocal can give exactly width for a pixel just inside the right
// edge, which would index past the row, so column and row are clamped first. Call it only when
// inside is set: that implies a width and height of at least 1, which std::clamp needs for a valid
// range.
size_t ClampedCell(const Tilemap* m, const PixelCell& c)
{
    return size_t(std::clamp(c.column, 0, m->width - 1)) + size_t(std::clamp(c.row, 0, m->height - 1)) * size_t(m->width);
}

std::string TilesetError()
{
    return std::string(Name()) + "() - could not find tileset for this map";
}

template <bool Column>
void F_CellAtPixel(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Tilemap* m = Lookup(result, -1, argc, 3, Missing::Warn, args);
    PixelCell cell;
    // The order matters: the map must exist and have cells before CellAt looks at it, and inside
    // is meaningful only after CellAt returned true. The string made by TilesetError lives until
    // the whole condition is evaluated, so its c_str() stays valid during the call. Any early
    // return leaves -1 as the result.
    if (!m || !HasCells(m) || !CellAt(m, ZZGF(args, 1), ZZGF(args, 2), &cell, TilesetError().c_str()) || !cell.inside)
        return;
    BuiltinResult_Number(&result, Column ? cell.column : cell.row);
}

void F_GetAtPixel(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Tilemap* m = Lookup(result, -1, argc, 3, Missing::Warn, args);
    PixelCell cell;
    if (!m || !HasCells(m) || !CellAt(m, ZZGF(args, 1), ZZGF(args, 2), &cell, TilesetError().c_str()) || !cell.inside)
        return;
    BuiltinResult_Number(&result, m->tiles[ClampedCell(m, cell)]);
}

void F_SetAtPixel(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // The result stays false until a word has really been stored, so a script can tell a refused
    // call from a successful one.
    RValue_Free(&result);
    RValue_InitBool(&result, false);
    if (argc != 4) {
        Layer_WrongCount();
        return;
    }
    Tilemap* m = Find(Layer_GetTargetRoom(), ZZGI32(args, 0));
    if (!m) {
        Runtime_Warning("tilemap_set_at_pixel() - couldn't find specified tilemap\n");
        return;
    }
    if (!m->tiles) {
        Runtime_Error("tilemap_set_at_pixel() - tilemap element corrupted\n");
        return;
    }
    PixelCell cell;
    // The word is argument 1 and the pixel follows as arguments 2 and 3, while the getter takes
    // the pixel straight after the tilemap. A pixel off the map returns before the index is
    // checked, so it gives no warning.
    if (!CellAt(m, ZZGF(args, 2), ZZGF(args, 3), &cell, "tilemap_set_at_pixel() - could not find tileset for this map\n") ||
        !cell.inside)
        return;
    const auto word = uint32_t(ZZGI32(args, 1));
    if (!IndexFits(m, word, "tilemap_set_at_pixel() - tile index outside tile set count\n"))
        return;
    m->tiles[ClampedCell(m, cell)] = word;
    RValue_Free(&result);
    RValue_InitBool(&result, true);
}

// --- cells

void F_Get(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Tilemap* m = Lookup(result, -1, argc, 3, Missing::Warn, args);
    if (!m)
        return;
    // Expansion has to come before the array is tested and indexed: the lookup below needs one
    // word per cell, which run-length data does not have.
    Tilemap_OwnCells(m);
    if (!HasCells(m))
        return;
    const int32_t cx = ZZGI32(args, 1), cy = ZZGI32(args, 2);
    // Cells lie row after row: in a map 20 wide, cell (3, 2) is word 3 + 2 * 20 = 43. The product
    // is formed in size_t, and a cell outside the map leaves the result at -1.
    if (cx >= 0 && cx < m->width && cy >= 0 && cy < m->height)
        BuiltinResult_Number(&result, m->tiles[size_t(cx) + size_t(cy) * size_t(m->width)]);
}

void F_Set(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    RValue_Free(&result);
    RValue_InitBool(&result, false);
    if (argc != 4) {
        Runtime_Error("tilemap_set() - wrong number of arguments\n");
        return;
    }
    Tilemap* m = Find(Layer_GetTargetRoom(), ZZGI32(args, 0));
    if (!m) {
        Runtime_Warning("tilemap_set() - couldn't find specified tilemap\n");
        return;
    }
    // A map without cells is only warned about here, where the other cell built-ins raise an error
    // through HasCells.
    if (!m->tiles) {
        Runtime_Warning("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    // The word comes before the cell in the arguments, unlike in tilemap_get. A cell outside the
    // map yields false without a message.
    const int32_t cx = ZZGI32(args, 2), cy = ZZGI32(args, 3);
    if (cx < 0 || cx >= m->width || cy < 0 || cy >= m->height)
        return;
    const auto word = uint32_t(ZZGI32(args, 1));
    if (!IndexFits(m, word, "tilemap_set() - tile index outside tile set size\n"))
        return;
    m->tiles[size_t(cx) + size_t(cy) * size_t(m->width)] = word;
    RValue_Free(&result);
    RValue_InitBool(&result, true);
}

void F_Clear(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Tilemap* m = Lookup(result, -1, argc, 2, Missing::Silent, args);
    if (!m || !HasCells(m))
        return;
    // The fill word is stored as given, with no check against the tile count, and the result stays
    // -1 even after a successful fill.
    std::fill(m->tiles, m->tiles + size_t(m->width) * size_t(m->height), uint32_t(ZZGI32(args, 1)));
}

template <bool Width>
void F_Resize(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    if (Tilemap* m = Lookup(result, -1, argc, 2, Missing::Silent, args)) {
        const int32_t size = ZZGI32(args, 1);
        // Only one side changes; the other is passed on as it is, so the limit applies to the
        // resulting product. With a height of 4096, a width of 4096 gives exactly 2^24 cells and
        // is accepted, while 4097 is refused and the map keeps its size.
        if (!Tilemap_Resize(m, Width ? size : m->width, Width ? m->height : size))
            Runtime_Error("%s() - a tilemap holds at most 16777216 cells, asked for %d", Name(), size);
    }
}

// --- fields

template <auto Field, Missing M>
void F_GetField(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // The stored member is returned as it is, so x and y come without the layer's offset. A
    // missing tilemap leaves -1, which a script cannot tell apart from a map whose x is -1.
    if (Tilemap* m = Lookup(result, -1, argc, 1, M, args))
        BuiltinResult_Number(&result, double(m->*Field));
}

template <bool Width>
void F_TileSize(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Tilemap* m = Lookup(result, -1, argc, 1, Missing::Silent, args);
    if (!m)
        return;
    // The tile size belongs to the tile set, not to the tilemap, so it follows a change of tile
    // set at once; -1 remains when either of the two is missing.
    const CBackground* t = Background_Get(m->tileset_index);
    if (!t) {
        Runtime_Error("%s() - could not find tileset for this map", Name());
        return;
    }
    BuiltinResult_Number(&result, Width ? t->tile_width : t->tile_height);
}

void F_GetTileset(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Tilemap* m = Lookup(result, -1, argc, 1, Missing::Silent, args);
    // With the right argument count the -1 from Lookup is replaced by a tile set reference, itself
    // holding -1 when the tilemap is missing. After a wrong count the plain number stays.
    if (argc == 1)
        Ref(result, kRefTileSet, m ? m->tileset_index : -1);
}

template <typename V, auto Field, Missing M>
void F_SetField(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // V chooses how the argument is converted before it goes into the member. The result is -1 on
    // success too. A tile set index is not checked here; it is looked up afresh whenever the tile
    // set is needed.
    if (Tilemap* m = Lookup(result, -1, argc, 2, M, args))
        m->*Field = V::Read(args, 1);
}

// A reader for F_SetField, with the same static Read(args, n) form as the layerframe readers used
// in the table, so that masks are taken as unsigned words.
struct Mask {
    static uint32_t Read(RValue* args, int n) { return ZZGU32(args, n); }
};

void F_SetGlobalMask(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 1) {
        Layer_WrongCount();
        return;
    }
    // The mask is applied when cells are used, not when they are stored, so it affects every
    // tilemap at once and setting the old mask again brings back what it hid.
    Layer_SetGlobalTileMask(ZZGU32(args, 0));
}

void F_GetGlobalMask(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    BuiltinResult_Number(&result, Layer_GetGlobalTileMask());
}

// --- tile data words

// The word with the flag set or cleared (set above 0.5).
template <uint32_t Bit>
void F_SetFlag(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // This works on a plain number and touches no tilemap; the script has to store the new word
    // itself. Data 5 with the mirror flag at 1 becomes 0x10000005, and a flag of exactly 0.5
    // counts as cleared.
    BuiltinResult_Number(&result, -1);
    if (argc != 2) {
        Layer_WrongCount();
        return;
    }
    const auto data = uint32_t(ZZGI32(args, 0));
    BuiltinResult_Number(&result, int32_t(ZZGF(args, 1) > 0.5f ? data | Bit : data & ~Bit));
}

void F_SetEmpty(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 1) {
        Layer_WrongCount();
        return;
    }
    // Only the index bits are dropped, so the orientation flags survive: 0x10000005 becomes
    // 0x10000000.
    BuiltinResult_Number(&result, int32_t(uint32_t(ZZGI32(args, 0)) & ~TILE_INDEX_MASK));
}

void F_SetIndex(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 2) {
        Layer_WrongCount();
        return;
    }
    // The old index must be cleared before the new one is ORed in, as OR can only add bits: index
    // 2 over an old 5 would otherwise give 7.
    const auto data = uint32_t(ZZGI32(args, 0)) & ~TILE_INDEX_MASK;
    BuiltinResult_Number(&result, int32_t(data | uint32_t(ZZGI32(args, 1))));
}

// tile_get_*: the getters report under the tilemap_tile_ name.
template <uint32_t Mask_, int Shift, bool Empty = false>
void F_GetBits(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 1) {
        Runtime_Error("tilemap_%s() - wrong number of arguments", Name());
        return;
    }
    // The shift brings a flag down to 0 or 1: 0x40000005 read for rotation is 0x40000000 >> 30 =
    // 1. With Empty the answer is turned round, so index 0 gives 1 and other indexes give 0.
    const uint32_t bits = (uint32_t(ZZGI32(args, 0)) & Mask_) >> Shift;
    BuiltinResult_Number(&result, Empty ? (bits == 0 ? 1 : 0) : bits);
}

// --- tilemaps on layers

void F_Create(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Ref(result, kRefTilemap, -1);
    if (argc != 6) {
        Layer_WrongCount();
        return;
    }
    CRoom* room = Layer_GetTargetRoom();
    // A missing room and a missing layer both end as a null layer and share one error.
    CLayer* layer = room ? Layer_ArgLayer(room, args, 0) : nullptr;
    if (!layer) {
        Runtime_Error("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    const int32_t width = std::max(0, ZZGI32(args, 4)), height = std::max(0, ZZGI32(args, 5));
    // The product is widened before multiplying, since 65536 by 65536 would wrap to 0 in 32 bits
    // and slip under the limit.
    const int64_t cells = int64_t(width) * height;
    if (cells > TILEMAP_MAX_CELLS) {
        Runtime_Error("layer_tilemap_create() - a tilemap holds at most 16777216 cells, asked for %d by %d", width,
                      height);
        return;
    }
    // The element is taken from the pool only after the checks have passed, so a refused call
    // leaves nothing behind.
    auto* m = static_cast<Tilemap*>(LayerElementPool_New(ELEMENT_TILEMAP));
    m->x = ZZGF(args, 1);
    m->y = ZZGF(args, 2);
    // The index is stored without a lookup; built-ins that need the tile set report a missing one
    // when they are called.
    m->tileset_index = ZZGI32(args, 3);
    m->width = width;
    m->height = height;
    // The array starts zeroed, which makes its cells empty tiles. A map with no cells keeps a null
    // pointer.
    m->tiles = cells ? static_cast<uint32_t*>(MemoryManager::Alloc(uint64_t(cells) * 4, __FILE__, __LINE__, true))
                     : nullptr;
    // The fields are filled in before the element joins the layer, so it is complete once it can
    // be found there.
    Ref(result, kRefTilemap, Layer_AddElement(room, layer, m, room == Room_GetCurrent()));
}

void F_Exists(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, 0);
    if (argc != 2) {
        Layer_WrongCount();
        return;
    }
    // The layer is tested first because it has its own warning; the shared Exists then replaces
    // the 0 with its answer from the same arguments.
    if (!Layer_ArgLayer(Layer_GetTargetRoom(), args, 0)) {
        Runtime_Warning("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    layerframe::Exists<ELEMENT_TILEMAP>(result, nullptr, nullptr, argc, args);
}

void F_GetId(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Ref(result, kRefTilemap, -1);
    if (argc != 1) {
        Layer_WrongCount();
        return;
    }
    const CLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0);
    if (!layer) {
        Runtime_Warning("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    CLayerElement* found = nullptr;
    // An element carrying the layer's own name is preferred. The search ends at the first such
    // element even if it is not a tilemap, in which case found stays null and the fallback below
    // decides. A layer without a name skips this loop.
    for (CLayerElement* e = layer->firstElement; layer->name && e; e = e->next) {
        if (e->name && Layer_NameEquals(e->name, layer->name)) {
            found = e->type == ELEMENT_TILEMAP ? e : nullptr;
            break;
        }
    }
    // The fallback walks from the end of the list, so among several tilemaps the last one is
    // returned.
    for (CLayerElement* e = layer->lastElement; !found && e; e = e->prev) {
        if (e->type == ELEMENT_TILEMAP)
            found = e;
    }
    if (!found)
        return;
    // The cells are expanded before the script receives the id, so later calls through it work on
    // an array with one word per cell.
    Tilemap_OwnCells(static_cast<Tilemap*>(found));
    Ref(result, kRefTilemap, found->id);
}

// The tile set of a tilemap that has a layer and cells; null otherwise.
const CBackground* ColmaskTileset(const Tilemap* m)
{
    return m && m->layer && m->tiles ? Background_Get(m->tileset_index) : nullptr;
}

void F_GetColmask(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    // The colmask built-ins do no count check of their own; they read their arguments through
    // Arg_Leading instead of args.
    Arg_Leading<1> lent(argc, args);
    const Tilemap* m = Find(Layer_GetTargetRoom(), int32_t(Arg_GetInt64(lent.Values(), 0)));
    const CBackground* t = ColmaskTileset(m);
    // A negative colmask stands for the tile set's own sprite, the same fallback the collision
    // set-up uses. Without a layer, cells or a tile set the answer is -1.
    Sprite_SetRefResult(&result, t ? (m->colmask < 0 ? t->sprite_index : m->colmask) : -1);
}

void F_SetColmask(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Arg_Leading<2> lent(argc, args);
    BuiltinResult_Number(&result, -1);
    Tilemap* m = Find(Layer_GetTargetRoom(), ZZGI32(lent.Values(), 0));
    const int32_t index = Sprite_ArgIndex(lent.Values(), 1);
    const CSprite* sprite = Sprite_Data(index);
    const CBackground* t = ColmaskTileset(m);
    const CSprite* own = t ? Sprite_Data(t->sprite_index) : nullptr;
    // A non-null own also proves that m is not null, because it comes from a tile set that
    // ColmaskTileset gives only for an existing tilemap.
    if (!sprite || !own)
        return;
    if (sprite->width != own->width || sprite->height != own->height)
        Runtime_Error("layer_tilemap_set_colmask size mismatch, expecting %d by %d and received %d by %d\n",
                      own->width, own->height, sprite->width, sprite->height);
    m->colmask = index;
    BuiltinResult_Number(&result, 0);
}

// --- drawing by script

float ScriptDepth(float depth)
{
    // A forced depth wins and is used unclamped. Otherwise the depth is held within the limit, so
    // 20000 is drawn at 16000.
    return Layer_IsDrawDepthForced() ? Layer_GetForcedDrawDepth() : std::clamp(depth, -kDepthLimit, kDepthLimit);
}

void F_DrawTilemap(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    Tilemap* m = Lookup(result, -1, argc, 3, Missing::Silent, args);
    if (!m) {
        // Lookup also returns null after a wrong argument count, which it has already reported, so
        // the second message is given only when the count was right.
        if (argc == 3)
            Runtime_Warning("draw_tilemap() - couldn't find specified tilemap\n");
        return;
    }
    Tilemap_OwnCells(m);
    // A null layer makes Tilemap_Draw use the script's x and y in place of the map's own position
    // and layer offset.
    if (HasCells(m))
        Tilemap_Draw(GR_GetCullRect(), nullptr, m, ZZGF(args, 1), ZZGF(args, 2), ScriptDepth(GR_GetDrawDepth()));
}

void F_DrawTile(RValue& result, ZZObjectBase* self, ZZObjectBase*, int argc, RValue* args)
{
    BuiltinResult_Number(&result, -1);
    if (argc != 5) {
        Layer_WrongCount();
        return;
    }
    const CBackground* t = Background_Get(ZZGI32(args, 0));
    if (!t) {
        Runtime_Warning("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const auto data = uint32_t(ZZGI32(args, 1));
    // The index is checked before the global mask is applied, so a word can be refused here even
    // if the mask would bring its index into range. With 64 tiles, 63 is the highest index
    // accepted.
    if ((data & TILE_INDEX_MASK) >= uint32_t(t->tile_count)) {
        Runtime_Warning("draw_tile() - tile index outside tile set count\n");
        return;
    }
    // An instance draws at its own depth; a call without self, or from another kind of object,
    // uses the current draw depth.
    const auto* instance = self && self->m_kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(self) : nullptr;
    const float depth = ScriptDepth(instance ? instance->GetDepth() : GR_GetDrawDepth());
    Tilemap_DrawTile(t, data, ZZGI32(args, 2), ZZGF(args, 3), ZZGF(args, 4), depth);
}

using layerframe::Real;

// Name() takes its text from these rows, but several handlers also spell their name out in
// messages, so a renamed row needs both changed. Handlers compare argc with a number of their own,
// so an argument count has to be kept the same in both places.
const BuiltinFunction kRows[] = {
    {"tilemap_get", F_Get, 3},
    {"tilemap_get_at_pixel", F_GetAtPixel, 3},
    {"tilemap_get_cell_x_at_pixel", F_CellAtPixel<true>, 3},
    {"tilemap_get_cell_y_at_pixel", F_CellAtPixel<false>, 3},
    {"tilemap_get_frame", F_GetField<&Tilemap::frame, Missing::Warn>, 1},
    {"tilemap_get_mask", F_GetField<&Tilemap::data_mask, Missing::Warn>, 1},
    {"tilemap_get_width", F_GetField<&Tilemap::width, Missing::Silent>, 1},
    {"tilemap_get_height", F_GetField<&Tilemap::height, Missing::Silent>, 1},
    {"tilemap_get_x", F_GetField<&Tilemap::x, Missing::Silent>, 1},
    {"tilemap_get_y", F_GetField<&Tilemap::y, Missing::Silent>, 1},
    {"tilemap_get_tile_width", F_TileSize<true>, 1},
    {"tilemap_get_tile_height", F_TileSize<false>, 1},
    {"tilemap_get_tileset", F_GetTileset, 1},
    {"tilemap_set", F_Set, 4},
    {"tilemap_set_at_pixel", F_SetAtPixel, 4},
    {"tilemap_clear", F_Clear, 2},
    {"tilemap_set_width", F_Resize<true>, 2},
    {"tilemap_set_height", F_Resize<false>, 2},
    {"tilemap_set_mask", F_SetField<Mask, &Tilemap::data_mask, Missing::Warn>, 2},
    {"tilemap_tileset", F_SetField<layerframe::Int, &Tilemap::tileset_index, Missing::Silent>, 2},
    {"tilemap_x", F_SetField<Real, &Tilemap::x, Missing::Silent>, 2},
    {"tilemap_y", F_SetField<Real, &Tilemap::y, Missing::Silent>, 2},
    {"tilemap_set_global_mask", F_SetGlobalMask, 1},
    {"tilemap_get_global_mask", F_GetGlobalMask, 0},
    {"tile_set_empty", F_SetEmpty, 1},
    {"tile_set_index", F_SetIndex, 2},
    {"tile_set_mirror", F_SetFlag<TILE_MIRROR>, 2},
    {"tile_set_flip", F_SetFlag<TILE_FLIP>, 2},
    {"tile_set_rotate", F_SetFlag<TILE_ROTATE>, 2},
    {"tile_get_empty", F_GetBits<TILE_INDEX_MASK, 0, true>, 1},
    {"tile_get_index", F_GetBits<TILE_INDEX_MASK, 0>, 1},
    {"tile_get_mirror", F_GetBits<TILE_MIRROR, 28>, 1},
    {"tile_get_flip", F_GetBits<TILE_FLIP, 29>, 1},
    {"tile_get_rotate", F_GetBits<TILE_ROTATE, 30>, 1},
    {"layer_tilemap_create", F_Create, 6},
    {"layer_tilemap_destroy", layerframe::Destroy<>, 1},
    {"layer_tilemap_exists", F_Exists, 2},
    {"layer_tilemap_get_id", F_GetId, 1},
    {"layer_tilemap_get_colmask", F_GetColmask, 1},
    {"layer_tilemap_set_colmask", F_SetColmask, 2},
    {"draw_tilemap", F_DrawTilemap, 3},
    {"draw_tile", F_DrawTile, 5},
};

} // namespace

// The table is static, so the pointer stays valid for the whole run, and the count follows the
// rows by itself.
const BuiltinFunction* Tilemap_BuiltinRows(size_t* count)
{
    *count = std::size(kRows);
    return kRows;
}
