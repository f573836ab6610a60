// Texts placed on an asset layer of a room in the data file, drawn by the running game in a font of its FONT chunk
// (DejaVu Sans Bold rasterised at 20 pixels over Latin and Cyrillic): at their own position whatever the layer's
// offset, and, wrapped in a frame they overflow, clipped to it in the frame the window shows.
#include "datafile/Chunk_FONT.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/Chunk_ROOM.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Chunk_TPAG.h"
#include "datafile/Chunk_TXTR.h"
#include "datafile/gen/font/FontRaster.h"
#include "support/EngineHarness.h"
#include "support/RenderFrame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int32_t kTextWidth = 320, kTextHeight = 160;

std::vector<uint8_t> TextRoomGame(std::vector<datafile::TextRecordData> texts, float layerOffset)
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = "TextRoom";
    header.windowWidth = kTextWidth;
    header.windowHeight = kTextHeight;
    header.roomOrder = {0};
    datafile::WriteGEN8(w, header);
    const datafile::gen::FontRaster raster = datafile::gen::RasteriseFont(
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 20, {{32, 126}, {1040, 1103}}});
    const std::vector<uint32_t> at = datafile::WriteTPAG(
        w, {datafile::WholeImageEntry(int16_t(raster.width), int16_t(raster.height), 0)});
    datafile::TextureRecord page;
    page.image = datafile::gen::EncodePng(raster.pixels, raster.width, raster.height);
    datafile::WriteTXTR(w, {page});
    datafile::WriteFONT(w, {datafile::gen::FontRecordOf(raster, "fnt_hud", 20, at[0])});
    datafile::RoomLayerRecord layer;
    layer.name = "Texts";
    layer.id = 1;
    layer.type = datafile::ROOM_LAYER_ASSETS;
    layer.xoffset = layerOffset;
    layer.assets.texts = std::move(texts);
    datafile::RoomRecord room;
    room.name = "rm_text";
    room.width = kTextWidth;
    room.height = kTextHeight;
    room.layers = {layer};
    datafile::WriteROOM(w, {room});
    datafile::WriteSTRG(w);
    return w.Finish();
}

datafile::TextRecordData TextAt(const char* text, int32_t x, int32_t y)
{
    datafile::TextRecordData record;
    record.text = text;
    record.x = x;
    record.y = y;
    record.font = 0;
    return record;
}

// Rows top .. bottom - 1 of the window, and whether any of their pixels is lit.
bool AnyLit(int32_t top, int32_t bottom)
{
    const std::vector<uint32_t> pixels = ReadFrame(0, top, kTextWidth, bottom - top);
    for (uint32_t pixel : pixels) {
        if (pixel & 0xFFFFFF)
            return true;
    }
    return false;
}

// The leftmost lit column of the rows, -1 when none.
int32_t LeftmostLit(int32_t top, int32_t bottom)
{
    const std::vector<uint32_t> pixels = ReadFrame(0, top, kTextWidth, bottom - top);
    int32_t left = -1;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const auto x = int32_t(i % size_t(kTextWidth));
        if ((pixels[i] & 0xFFFFFF) && (left < 0 || x < left))
            left = x;
    }
    return left;
}

TEST(RoomText, ATextOfTheRoomDataDrawsAtItsOwnPositionAndAWrappedOneStaysInItsFrame)
{
    datafile::TextRecordData clipped = TextAt("ПАУЗА ПАУЗА ПАУЗА", 20, 100);
    clipped.wrap = true;
    clipped.frameWidth = 300;
    clipped.frameHeight = 6;
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(TextRoomGame({TextAt("ПАУЗА", 20, 20), clipped}, 100))) << engine.Log();
    EngineHarness::StepFrames(2);

    const int32_t left = LeftmostLit(0, 60);
    EXPECT_GE(left, 20) << "the glyphs begin at the text's x";
    EXPECT_LT(left, 26) << "not shifted by the layer's offset of 100";
    EXPECT_TRUE(AnyLit(20, 45));

    EXPECT_TRUE(AnyLit(100, 107)) << "the frame shows the top of the first line";
    EXPECT_FALSE(AnyLit(108, kTextHeight)) << "nothing below the frame's last row";
}

} // namespace
