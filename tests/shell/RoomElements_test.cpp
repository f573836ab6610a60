// A room of the data file holding a tiled background, a tilemap over a tile set of the BGND chunk and a sprite on an
// asset layer, drawn by the running game and read back from the window: the layers in depth order, the tiles at the
// layer's offset (a mirrored one and an empty cell among them) and the sprite at its place.
#include "datafile/Chunk_BGND.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_SPRT.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Chunk_TPAG.h"
#include "datafile/Chunk_TXTR.h"
#include "datafile/gen/font/FontRaster.h"
#include "support/EngineHarness.h"
#include "support/RenderFrame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int32_t kWidth = 160, kHeight = 96;
constexpr uint32_t kRed = RenderRgba(255, 0, 0), kBlue = RenderRgba(0, 0, 255), kGreen = RenderRgba(0, 255, 0),
                   kYellow = RenderRgba(255, 255, 0);

// One page of 32 x 8: the tile set (an empty tile, then a tile red on the left and yellow on the right), a blue and
// a green square.
std::vector<uint32_t> Page()
{
    std::vector<uint32_t> pixels(32 * 8);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
            const uint32_t colours[4] = {RenderRgba(0, 0, 0, 0), x % 8 < 4 ? kRed : kYellow, kBlue, kGreen};
            pixels[size_t(y * 32 + x)] = colours[x / 8];
        }
    }
    return pixels;
}

datafile::SpriteEntry Square(const char* name, uint32_t entry)
{
    datafile::SpriteEntry s;
    s.name = name;
    s.width = s.height = 8;
    s.bboxRight = s.bboxBottom = 7;
    s.frames = {entry};
    return s;
}

std::vector<uint8_t> ElementsGame()
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = "RoomElements";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    datafile::PageEntry tiles{0, 0, 16, 8, 0, 0, 16, 8, 16, 8, 0};
    datafile::PageEntry blue{16, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0};
    datafile::PageEntry green{24, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0};
    const std::vector<uint32_t> at = datafile::WriteTPAG(w, {tiles, blue, green});
    datafile::TextureRecord page;
    page.image = datafile::gen::EncodePng(Page(), 32, 8);
    datafile::WriteTXTR(w, {page});
    datafile::WriteSPRT(w, {Square("spr_blue", at[1]), Square("spr_green", at[2])});
    datafile::BackgroundRecord tileset;
    tileset.name = "ts_ground";
    tileset.pageEntry = at[0];
    tileset.tileWidth = tileset.tileHeight = 8;
    tileset.columns = 2;
    tileset.framesPerTile = 1;
    tileset.tileCount = 2;
    tileset.frames = {0, 1};
    datafile::WriteBGND(w, {tileset});

    datafile::RoomLayerRecord background;
    background.name = "Background";
    background.id = 1;
    background.type = datafile::ROOM_LAYER_BACKGROUND;
    background.depth = 100;
    background.background.sprite = 0;
    background.background.htiled = background.background.vtiled = true;
    datafile::RoomLayerRecord tilemap;
    tilemap.name = "Tiles";
    tilemap.id = 2;
    tilemap.type = datafile::ROOM_LAYER_TILEMAP;
    tilemap.depth = 50;
    tilemap.xoffset = 16;
    tilemap.yoffset = 24;
    tilemap.tilemap = {0, 3, 1, datafile::TilemapCells_Encode({1, 0, 1 | 0x10000000})};
    datafile::RoomLayerRecord assets;
    assets.name = "Assets";
    assets.id = 3;
    assets.type = datafile::ROOM_LAYER_ASSETS;
    datafile::SpriteRecordData sprite;
    sprite.sprite = 1;
    sprite.x = 100;
    sprite.y = 50;
    assets.assets.sprites = std::vector<datafile::SpriteRecordData>{sprite};
    datafile::RoomRecord room;
    room.name = "rm_elements";
    room.width = kWidth;
    room.height = kHeight;
    room.layers = {background, tilemap, assets};
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    return w.Finish();
}

uint32_t At(const std::vector<uint32_t>& frame, int32_t x, int32_t y)
{
    return frame[size_t(y * kWidth + x)] & 0xFFFFFF;
}

TEST(RoomElements, ABackgroundATilemapAndASpriteOfTheRoomDataAreDrawnInDepthOrder)
{
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(ElementsGame())) << engine.Log();
    EngineHarness::StepFrames(2);
    const std::vector<uint32_t> frame = ReadFrame(0, 0, kWidth, kHeight);
    EXPECT_EQ(At(frame, 2, 2), kBlue & 0xFFFFFF) << "the background tiled over the window";
    EXPECT_EQ(At(frame, 150, 90), kBlue & 0xFFFFFF);
    EXPECT_EQ(At(frame, 17, 25), kRed & 0xFFFFFF) << "tile 1 at the layer's offset";
    EXPECT_EQ(At(frame, 22, 25), kYellow & 0xFFFFFF);
    EXPECT_EQ(At(frame, 26, 25), kBlue & 0xFFFFFF) << "an empty cell shows what lies below";
    EXPECT_EQ(At(frame, 33, 25), kYellow & 0xFFFFFF) << "the mirrored tile starts with its right half";
    EXPECT_EQ(At(frame, 38, 25), kRed & 0xFFFFFF);
    EXPECT_EQ(At(frame, 101, 51), kGreen & 0xFFFFFF) << "the sprite over the background";
}

} // namespace
