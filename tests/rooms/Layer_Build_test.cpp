/*
 * Follows room layers from file bytes to live elements. Records are written into a "ROOM" chunk,
 * loaded into m_room as the asset and copied into m_live as the running room, with the element
 * lists compared at each stage. The bytes have to outlive the load, so the fixture keeps them, and
 * a copy makes sense only after a load. Other tests check the tilemap cell encoding, damaged
 * records, layers that move between rooms through a pending list shared by all rooms, and a layer
 * read back from a save buffer.
 */
#include "rooms/Layer_Build.h"

#include "data/IBuffer.h"
#include "datafile/Chunk_ROOM_Layers.h"
#include "datafile/Chunk_STRG.h"
#include "rooms/Layer_Manager.h"
#include "rooms/Layer_Pools.h"
#include "rooms/Tilemap_Cells.h"
#include "support/ChunkFixture.h"
#include "support/ConsoleCapture.h"
#include "support/RoomTest.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace datafile;
using enum testroom::ObjectIndex;

// Copies the bits of the word into a float with memcpy, because reading them through a cast
// pointer would break the aliasing rules.
float F32At(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t word = ReadU32(bytes, at);
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

// A "ROOM" chunk holding only a layer list, with its strings; the list's position is kept.
struct LayerFile {
    std::vector<uint8_t> bytes;
    // Counted from the start of the file, not of the chunk. The loader wants it relative to the
    // chunk, so callers subtract the chunk's offset.
    uint32_t list = 0;

    explicit LayerFile(const std::vector<RoomLayerRecord>& layers)
    {
        Writer w;
        w.BeginChunk("ROOM");
        list = WriteRoomLayers(w, layers);
        w.EndChunk();
        // Adds the strings that the layer records point at for names, effect types and property
        // values.
        WriteSTRG(w);
        bytes = w.Finish();
    }
};

// Fills in just the common fields; offsets, properties and contents keep the record's defaults. An
// empty name is written as 0 instead of a string position.
RoomLayerRecord Layer(int32_t id, int32_t type, int32_t depth, const std::string& name = "")
{
    RoomLayerRecord layer;
    layer.id = id;
    layer.type = type;
    layer.depth = depth;
    layer.name = name;
    return layer;
}

TEST(RoomLayerWriter, LaysOutALayerRecordItsPropertiesAndItsInstanceList)
{
    RoomLayerRecord layer = Layer(7, ROOM_LAYER_INSTANCES, -30);
    layer.xoffset = 1.5f;
    layer.visible = false;
    // The second property has no value at all, which is different from an empty string: its value
    // word is written as 0.
    layer.properties = {{1, "tint", std::string("#FFFFFFFF")}, {0, "gone", std::nullopt}};
    layer.instances = {100001, 100002};
    LayerFile file({layer});
    const std::vector<uint8_t>& b = file.bytes;
    // The chunk body starts at 16: the list (count, one position), then the record at 24.
    EXPECT_EQ(file.list, 16u);
    EXPECT_EQ(ReadU32(b, 16), 1u);
    EXPECT_EQ(ReadU32(b, 20), 24u);
    EXPECT_EQ(ReadU32(b, 24), 0u) << "no name";
    EXPECT_EQ(ReadU32(b, 28), 7u);
    EXPECT_EQ(ReadU32(b, 32), 2u) << "type";
    // The depth is signed in the file, so the expected word is -30 in two's complement.
    EXPECT_EQ(ReadU32(b, 36), uint32_t(-30));
    EXPECT_EQ(F32At(b, 40), 1.5f);
    EXPECT_EQ(ReadU32(b, 56), 0u) << "visible";
    EXPECT_EQ(ReadU32(b, 60), 1u) << "effect enabled";
    EXPECT_EQ(ReadU32(b, 64), 0u) << "no effect type";
    // The count at 68 is followed by the properties at 72 and 84, each made of a type, a name and
    // a value. The missing value of the second is therefore at 84 + 8 = 92, and the layer's own
    // data starts at 96.
    EXPECT_EQ(ReadU32(b, 68), 2u) << "properties";
    EXPECT_EQ(ReadU32(b, 72), 1u) << "colour";
    EXPECT_NE(ReadU32(b, 76), 0u);
    EXPECT_NE(ReadU32(b, 80), 0u);
    EXPECT_EQ(ReadU32(b, 92), 0u) << "no value";
    EXPECT_EQ(ReadU32(b, 96), 2u) << "the instance count after the 12-byte properties";
    EXPECT_EQ(ReadU32(b, 100), 100001u);
    EXPECT_EQ(ReadU32(b, 104), 100002u);
}

TEST(TilemapCells, TheWriterAndTheReaderAgreeOnRunsAndLiterals)
{
    // Gives 1, 2, then 298 fives, then 9: a literal stretch, a run too long for one header, and a
    // single word at the end.
    std::vector<uint32_t> words(300, 5);
    words[0] = 1;
    words[1] = 2;
    words.push_back(9);
    std::vector<uint8_t> cells = TilemapCells_Encode(words);
    EXPECT_EQ(cells[0], 2) << "two literal words";
    // The literal header and its two words take bytes 0 to 8, so the run header is byte 9. The top
    // bit marks a run and the low seven bits hold its length less one, which limits a run to 128
    // words; a literal header holds its count as it is.
    EXPECT_EQ(cells[9], 0x80 | 127) << "a run of 128";
    std::vector<uint32_t> out(words.size());
    EXPECT_EQ(Tilemap_DecompressCells(cells.data(), cells.size(), out.data(), int32_t(out.size())),
              int32_t(words.size()));
    EXPECT_EQ(out, words);
}

TEST(TilemapCells, AStreamThatProducesTooMuchStopsAtTheCountAndACutOneStopsAtItsEnd)
{
    // Ten equal words become one header byte and one 4-byte word. Dropping the last byte leaves
    // three bytes of that word, so the reader cannot produce even one cell.
    std::vector<uint8_t> cells = TilemapCells_Encode(std::vector<uint32_t>(10, 7));
    std::vector<uint32_t> out(6, 0);
    EXPECT_EQ(Tilemap_DecompressCells(cells.data(), cells.size(), out.data(), 4), 4);
    EXPECT_EQ(out, (std::vector<uint32_t>{7, 7, 7, 7, 0, 0})) << "nothing written past the count";
    EXPECT_EQ(Tilemap_DecompressCells(cells.data(), cells.size() - 1, out.data(), 6), 0) << "a word cut short";
}

// m_room, from the base fixture, plays the room asset and m_live the room made from it.
class LayerBuild : public RoomTest {
protected:
    void SetUp() override
    {
        RoomTest::SetUp();
        Layer_InitSystem();
    }
    void TearDown() override
    {
        m_live.FreeLayers();
        m_room.FreeLayers();
        // The pending list belongs to no room, so freeing the two rooms does not empty it. Layers
        // left there would turn up in the next test.
        PendingLayerList_FreeAll();
        RoomTest::TearDown();
    }

    // Loads the layers into m_room (the asset); the file stays the image.
    bool Load(const std::vector<RoomLayerRecord>& layers)
    {
        // Replaces the bytes of an earlier call, so a test should load once: m_room may still
        // refer to the first file.
        m_file = std::make_unique<LayerFile>(layers);
        GameDataChunk chunk = ChunkOf(m_file->bytes, "ROOM");
        return Layer_LoadRoomLayers(&m_room, chunk, m_file->list - chunk.offset);
    }

    static std::vector<uint32_t> Kinds(const CLayer* layer)
    {
        std::vector<uint32_t> kinds;
        for (CLayerElement* e = layer->firstElement; e; e = e->next)
            kinds.push_back(e->type);
        return kinds;
    }
    // Collects sprite and tile elements in list order and skips the other kinds, so the result can
    // be shorter than the layer's element count.
    static std::vector<int32_t> Sprites(const CLayer* layer)
    {
        std::vector<int32_t> sprites;
        for (CLayerElement* e = layer->firstElement; e; e = e->next) {
            if (e->type == ELEMENT_SPRITE)
                sprites.push_back(static_cast<CLayerSpriteElement*>(e)->sprite_index);
            else if (e->type == ELEMENT_TILE)
                sprites.push_back(static_cast<CLayerTileElement*>(e)->sprite_index);
        }
        return sprites;
    }

    std::unique_ptr<LayerFile> m_file;
    CRoom m_live{"rm_live"};
};

TEST_F(LayerBuild, AnAssetsLayerStandsReversedInTheAssetAndInFileOrderInTheLiveRoom)
{
    RoomLayerRecord layer = Layer(3, ROOM_LAYER_ASSETS, 0, "assets");
    TileRecordData t1, t2;
    t1.sprite = 1;
    t2.sprite = 2;
    SpriteRecordData s1, s2;
    s1.sprite = 11;
    s1.name = "s1";
    s2.sprite = 12;
    layer.assets.tiles = std::vector{t1, t2};
    layer.assets.sprites = std::vector{s1, s2};
    ASSERT_TRUE(Load({layer}));
    CLayer* asset = Layer_FindById(&m_room, 3);
    ASSERT_NE(asset, nullptr);
    // Tiles are read before sprites and each new element goes in front, so 1, 2, 11, 12 ends up as
    // 12, 11, 2, 1. Copying reverses the list once more, which restores the file order.
    EXPECT_EQ(Sprites(asset), (std::vector<int32_t>{12, 11, 2, 1}));
    m_live.CopyLayersFrom(&m_room);
    CLayer* live = Layer_FindById(&m_live, 3);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(Sprites(live), (std::vector<int32_t>{1, 2, 11, 12}));
    EXPECT_EQ(Kinds(live), (std::vector<uint32_t>{ELEMENT_TILE, ELEMENT_TILE, ELEMENT_SPRITE, ELEMENT_SPRITE}));
    // The last element is sprite 12, so the one before it is 11, named "s1". The count is tested
    // first because an empty layer has no last element to follow.
    auto* sprite = static_cast<CLayerSpriteElement*>(live->elementCount ? live->lastElement->prev : nullptr);
    ASSERT_NE(sprite, nullptr);
    EXPECT_STREQ(sprite->name, "s1");
    EXPECT_EQ(Layer_GetElement(&m_live, sprite->id), sprite) << "copies keep the asset element's id";
    EXPECT_STREQ(live->name, "assets");
}

TEST_F(LayerBuild, PlacedInstancesTakeTheirElementsAndUnboundElementsGoWhenTheRoomIsPrepared)
{
    RoomLayerRecord layer = Layer(4, ROOM_LAYER_INSTANCES, 10, "Instances");
    layer.instances = {100001, 100002, 100009};
    ASSERT_TRUE(Load({layer}));
    m_live.CopyLayersFrom(&m_room);
    Room_SetCurrent(&m_live);
    auto* a = new CInstance(0, 0, 100001, OBJ_PLAYER, true);
    auto* b = new CInstance(0, 0, 100002, OBJ_ENEMY, true);
    for (CInstance* i : {a, b}) {
        // The layer is found through the element that was loaded with this instance's id.
        i->m_layerId = Layer_GetInstanceLayerId(&m_live, i->m_id);
        m_live.AddInstance(i);
    }
    // Has to come after the instances are added: an element that has no instance by now is
    // deleted.
    m_live.PrepareLayers();
    CLayer* live = Layer_FindById(&m_live, 4);
    ASSERT_EQ(live->elementCount, 2) << "the element of 100009, which no instance has, is deleted";
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(live->firstElement)->instance, a);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(live->lastElement)->instance, b);
    EXPECT_EQ(a->m_layerId, 4);
    EXPECT_EQ(a->i_depth, 10) << "the instance takes its layer's depth";
    // Takes the instances off their layers but leaves them alive, so they still have to be deleted
    // below, while m_live is the current room.
    m_live.TeardownLayers();
    EXPECT_EQ(a->m_layerId, -1);
    EXPECT_FALSE(b->m_Instflags & INSTANCE_ON_LAYER);
    for (CInstance* i : {a, b})
        m_live.DeleteInstance(i, true);
    Room_SetCurrent(&m_room);
}

TEST_F(LayerBuild, EffectPropertiesBecomeParametersByRunsOfOneName)
{
    RoomLayerRecord layer = Layer(5, ROOM_LAYER_BACKGROUND, 0, "bg");
    layer.effectType = "_filter_tint";
    // Covers each outcome: a colour, two neighbours with the same name, a type 2 entry and an
    // entry without a value. The last two make no parameter, which leaves two.
    layer.properties = {{1, "tint", std::string("#FF0000FF")},
                        {0, "strength", std::string("0.5")},
                        {0, "strength", std::string("0.25")},
                        {2, "texture", std::string("sprites/glow.png")},
                        {0, "unset", std::nullopt}};
    RoomLayerRecord effect = Layer(6, ROOM_LAYER_EFFECT, 0, "fx");
    effect.effectType = "_effect_glow";
    ASSERT_TRUE(Load({layer, effect}));
    const LayerEffectInfo* info = Layer_FindById(&m_room, 5)->effectInfo;
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->effectType, "_filter_tint");
    EXPECT_EQ(info->singleLayerOnly, 1);
    ASSERT_EQ(info->paramCount, 2);
    EXPECT_STREQ(info->params[0].name, "tint");
    EXPECT_EQ(info->params[0].kind, EFFECT_PARAM_FLOAT);
    const auto* tint = static_cast<const float*>(info->params[0].values);
    // One colour string becomes four floats, with each pair of hex digits divided by 255: FF gives
    // 1 and 00 gives 0.
    EXPECT_EQ(std::vector<float>(tint, tint + info->params[0].count), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_STREQ(info->params[1].name, "strength");
    const auto* strength = static_cast<const float*>(info->params[1].values);
    // The two neighbouring "strength" entries are joined into one parameter whose values keep the
    // file order.
    EXPECT_EQ(std::vector<float>(strength, strength + info->params[1].count), (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(Layer_FindById(&m_room, 6)->effectInfo->singleLayerOnly, 0);

    m_live.CopyLayersFrom(&m_room);
    const LayerEffectInfo* copy = Layer_FindById(&m_live, 5)->effectInfo;
    // The live layer has an effect block of its own, not the asset's pointer, so the two rooms can
    // be freed separately.
    ASSERT_NE(copy, info);
    EXPECT_STREQ(copy->params[1].name, "strength");
    EXPECT_EQ(static_cast<const float*>(copy->params[1].values)[1], 0.25f);
}

TEST_F(LayerBuild, TheTypeDataFollowsTheSkippedPropertiesOfALayerWithoutAnEffect)
{
    RoomLayerRecord layer = Layer(8, ROOM_LAYER_BACKGROUND, 0, "bg");
    // These take 3 x 12 = 36 bytes ahead of the background data. Without an effect nobody needs
    // them, but the loader must still step over them or it would read the sprite from a property.
    layer.properties = {{0, "a", std::string("1")}, {0, "b", std::string("2")}, {0, "c", std::string("3")}};
    layer.background.sprite = 42;
    // The top byte 0x80 becomes the alpha, 128 / 255 or about 0.5, and the low 24 bits stay as the
    // blend colour.
    layer.background.colour = 0x80112233;
    ASSERT_TRUE(Load({layer}));
    CLayer* bg = Layer_FindById(&m_room, 8);
    EXPECT_EQ(bg->effectInfo, nullptr);
    ASSERT_EQ(bg->elementCount, 1);
    auto* element = static_cast<CLayerBackgroundElement*>(bg->firstElement);
    EXPECT_EQ(element->data->sprite_index, 42);
    EXPECT_EQ(element->data->blendColour, 0x112233u);
    EXPECT_FLOAT_EQ(element->data->blendAlpha, 128.0f / 255.0f);
    EXPECT_EQ(element->data->xscale, 1);
    EXPECT_STREQ(element->name, "bg");
}

TEST_F(LayerBuild, ACopiedTilemapIsExpandedAndTakesTheDefaultMasks)
{
    RoomLayerRecord layer = Layer(9, ROOM_LAYER_TILEMAP, 0, "tiles");
    // Tile set 2, 3 cells wide and 2 high, so the cells must expand to exactly 6 words.
    layer.tilemap = {2, 3, 2, TilemapCells_Encode(std::vector<uint32_t>(6, 0x10000003))};
    RoomLayerRecord none = Layer(10, ROOM_LAYER_TILEMAP, 0, "none");
    none.tilemap = {-1, 3, 2, {}};
    ASSERT_TRUE(Load({layer, none}));
    EXPECT_EQ(Layer_FindById(&m_room, 10)->elementCount, 0) << "a negative tile set makes no tilemap";
    auto* asset = static_cast<CLayerTilemapElement*>(Layer_FindById(&m_room, 9)->firstElement);
    // Changed on the asset before copying, so that the checks below can tell a default mask from a
    // copied one.
    asset->data_mask = 0xFF;
    asset->colmask = 4;
    m_live.CopyLayersFrom(&m_room);
    auto* copy = static_cast<CLayerTilemapElement*>(Layer_FindById(&m_live, 9)->firstElement);
    EXPECT_EQ(copy->width, 3);
    EXPECT_EQ(std::vector<uint32_t>(copy->tiles, copy->tiles + 6), std::vector<uint32_t>(6, 0x10000003));
    EXPECT_EQ(copy->data_mask, TILEMAP_DEFAULT_MASK);
    EXPECT_EQ(copy->colmask, -1);
    EXPECT_EQ(copy->tileset_index, 2);
}

// A spoiler of a file whose layer list holds one assets layer with one sprite: what it changes, what the load says.
struct Spoiler {
    const char* what;
    // Edits the file in place. The word at `list` is the layer count, list + 4 holds the position
    // of the first record and list + 8 that of the second.
    std::function<void(std::vector<uint8_t>&, uint32_t list)> spoil;
};

TEST_F(LayerBuild, TruncatedOrMisplacedRecordsFailTheLoadNamingTheChunk)
{
    RoomLayerRecord layer = Layer(3, ROOM_LAYER_ASSETS, 0, "assets");
    layer.assets.sprites = std::vector{SpriteRecordData{}};
    RoomLayerRecord tilemap = Layer(4, ROOM_LAYER_TILEMAP, 0, "map");
    // Four words for 2 x 2 cells. Raising the height to 3 asks for 6 words that the stream does
    // not have, while a width of -2 has to be refused before it is used as a size.
    tilemap.tilemap = {0, 2, 2, TilemapCells_Encode({1, 2, 3, 4})};
    // In a record the property count is at 44. With no properties the type's own data follows at
    // 48; for a tilemap that is the tile set, then the width at 4 and the height at 8 from there.
    const Spoiler spoilers[] = {
        {"a layer count past the chunk", [](auto& b, uint32_t list) { WriteU32(b, list, 1000); }},
        {"a layer position outside the chunk", [](auto& b, uint32_t list) { WriteU32(b, list + 4, 4); }},
        {"a negative property count", [](auto& b, uint32_t list) { WriteU32(b, ReadU32(b, list + 4) + 44, -1); }},
        {"a sprite record position past the end",
         [](auto& b, uint32_t list) {
             uint32_t assets = ReadU32(b, list + 4) + 48;
             // The second word of the assets data leads to the sprite list, which is a count
             // followed by record positions.
             uint32_t sprites = ReadU32(b, assets + 4);
             // The position is still inside the file, but the 8 bytes left there are too few for a
             // sprite record, so checking the start alone would not catch it.
             WriteU32(b, sprites + 4, uint32_t(b.size()) - 8);
         }},
        {"tilemap cells that do not hold width x height words",
         [](auto& b, uint32_t list) { WriteU32(b, ReadU32(b, list + 8) + 48 + 8, 3); }},
        {"a negative tilemap width", [](auto& b, uint32_t list) { WriteU32(b, ReadU32(b, list + 8) + 48 + 4, -2); }},
    };
    for (const Spoiler& s : spoilers) {
        // Built anew for each case, because a spoiler leaves its damage in the bytes. The room is
        // new as well, so layers read before a failure do not reach the next case.
        LayerFile file({layer, tilemap});
        s.spoil(file.bytes, file.list);
        GameDataChunk chunk = ChunkOf(file.bytes, "ROOM");
        ConsoleCapture console;
        CRoom room("rm_spoiled");
        EXPECT_FALSE(Layer_LoadRoomLayers(&room, chunk, file.list - chunk.offset)) << s.what;
        EXPECT_NE(console.Text().find("Data file error: chunk \"ROOM\" at offset"), std::string::npos) << s.what;
    }
}

TEST_F(LayerBuild, NonRoomLayersTravelToTheNextRoomThroughThePendingList)
{
    CLayer* ui = Layer_Create(&m_room, 5, "hud", LAYER_SPACE_GUI);
    int32_t text = Layer_AddElement(&m_room, ui, LayerElementPool_NewText(), false);
    Layer_Create(&m_room, 5, "world", LAYER_SPACE_ROOM);
    // Moves every layer outside room space to the pending list. "world" is in room space and
    // stays, which is why the count is 1.
    m_room.DetachUILayers();
    EXPECT_EQ(Layer_FindById(&m_room, ui->id), nullptr);
    EXPECT_EQ(PendingLayerList_Count(), 1);
    m_live.AttachPendingLayers();
    // The very same layer object arrives, not a copy, and its text element can be found in the new
    // room under its old id.
    EXPECT_EQ(m_live.m_pFirstLayer, ui);
    EXPECT_EQ(Layer_GetElement(&m_live, text), ui->firstElement);
    EXPECT_EQ(PendingLayerList_Count(), 0);
}

TEST_F(LayerBuild, ASavedLayerComesBackWithItsDynamicFlagAndNewElementIds)
{
    Buffer_Standard buffer(64, BUFFER_GROW, 1);
    // Wraps a number in an RValue, the form the buffer takes, and writes it as the given type. The
    // order of the writes below is the saved format itself: leaving one out would shift everything
    // that follows.
    auto number = [&](int32_t type, double value) {
        RValue v;
        RValue_InitReal(&v, value);
        buffer.Write(type, &v);
    };
    number(BUFFER_S32, 12);
    buffer.WriteString("saved");
    number(BUFFER_S32, -7);
    for (int i = 0; i < 4; ++i)
        number(BUFFER_F32, i);
    number(BUFFER_S32, 1); // visible
    number(BUFFER_S32, 1); // dynamic
    number(BUFFER_S32, -1);
    number(BUFFER_S32, -1);
    number(BUFFER_S32, -1);
    number(BUFFER_S32, -1); // shader
    number(BUFFER_S32, 0);  // backgrounds
    number(BUFFER_S32, 0);  // tilemaps
    number(BUFFER_S32, 1);  // sprites
    number(BUFFER_S32, 21);
    // The 0.0 stands for a whole-number field and is written as S32; its neighbours are F32. The
    // final 45 comes back as the image angle.
    for (double v : {1.0, 0.0, 2.0, 2.0, 45.0})
        number(v == 0.0 ? BUFFER_S32 : BUFFER_F32, v);
    number(BUFFER_U32, 0xFF00FF);
    for (double v : {0.5, 10.0, 20.0})
        number(BUFFER_F32, v);
    number(BUFFER_S32, 0); // tiles
    // Writing leaves the position at the end, so the reader needs it moved back to the start.
    buffer.Seek(BUFFER_SEEK_START, 0);
    // Taken before the load, so an id above it must have been given out during the load.
    int32_t nextId = Layer_NextElementId();
    ASSERT_TRUE(Layer_ReadSaved(&m_room, &buffer));
    CLayer* layer = Layer_FindById(&m_room, 12);
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->name, "saved");
    EXPECT_TRUE(layer->dynamic);
    EXPECT_EQ(layer->depth, -7);
    EXPECT_EQ(layer->effect.Kind(), uint32_t(VALUE_INT32));
    ASSERT_EQ(layer->elementCount, 1);
    auto* sprite = static_cast<CLayerSpriteElement*>(layer->firstElement);
    EXPECT_EQ(sprite->sprite_index, 21);
    EXPECT_EQ(sprite->image_angle, 45);
    EXPECT_EQ(sprite->image_blend, 0xFF00FFu);
    EXPECT_EQ(sprite->y, 20);
    EXPECT_GT(sprite->id, nextId);

    buffer.Seek(BUFFER_SEEK_START, 0);
    // 40 bytes reach past the name, depth and floats but end before the sprite count.
    buffer.Resize(40);
    EXPECT_FALSE(Layer_ReadSaved(&m_room, &buffer)) << "a record cut short";
    // Still just the layer from the first read: the failed one leaves no half-built layer in the
    // room.
    EXPECT_EQ(m_room.m_layerCount, 1);
}

} // namespace
