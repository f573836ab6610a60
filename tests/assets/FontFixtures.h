// Fonts of the font tests: data files of a FONT chunk over a glyph atlas on a texture page (an atlas drawn by hand
// or rasterised from DejaVu by tools/datafile's rasteriser), read by the readers as the chunk walk reads them, and
// the state every font test leaves behind; the fixture of the tests that draw text.
#pragma once

#include "TextureFixtures.h"

#include "assets/CFontTQ.h"
#include "assets/Font_Main.h"
#include "assets/Font_SDF.h"
#include "assets/GR_Text.h"
#include "core/GameHeader.h"
#include "core/UTF8.h"
#include "datafile/Chunk_FONT.h"
#include "datafile/Chunk_GEN8.h"
#include "datafile/gen/font/FontRaster.h"
#include "render/GR_Batch.h"
#include "render/GR_DrawState.h"
#include "support/RenderFrame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

inline const std::string kDejaVuFolder = "/usr/share/fonts/truetype/dejavu/";

// A data file of fonts: the header (for the format version), the atlas pages and their entries, and the fonts,
// each naming the TPAG slot of its atlas (-1 none).
struct FontDataFile {
    uint8_t version = 17;
    std::vector<datafile::PageEntry> entries;
    std::vector<datafile::TextureRecord> textures;
    std::vector<std::optional<datafile::FontRecord>> fonts;
    std::vector<int32_t> entryOfFont;
    std::vector<datafile::FontPositions> positions; // where Write put the fonts

    std::vector<uint8_t> Write()
    {
        datafile::Writer w;
        datafile::Gen8 header;
        header.version = version;
        datafile::WriteGEN8(w, header);
        const std::vector<uint32_t> at = datafile::WriteTPAG(w, entries);
        datafile::WriteTXTR(w, textures);
        std::vector<std::optional<datafile::FontRecord>> placed = fonts;
        for (size_t i = 0; i < placed.size(); ++i) {
            if (placed[i] && i < entryOfFont.size() && entryOfFont[i] >= 0)
                placed[i]->pageEntry = at[size_t(entryOfFont[i])];
        }
        positions = datafile::WriteFONT(w, placed, version);
        datafile::WriteSTRG(w);
        return w.Finish();
    }
};

// The header, the texture chunks and the FONT chunk of the file, read in the walk's order.
inline bool LoadFontFile(std::vector<uint8_t>& file)
{
    if (!GameHeader_Read(FindChunk(file, "GEN8"), false) || !ReadTextureChunks(file))
        return false;
    const GameDataChunk chunk = FindChunk(file, "FONT");
    return chunk.body && Font_Load(chunk);
}

// A glyph record.
inline datafile::FontGlyphRecord Glyph(uint16_t character, int16_t x, int16_t y, int16_t w, int16_t h, int16_t shift,
                                       int16_t offset = 0, int16_t yoffset = 0,
                                       std::vector<std::pair<int16_t, int16_t>> kerning = {})
{
    datafile::FontGlyphRecord g;
    g.character = character;
    g.x = x;
    g.y = y;
    g.w = w;
    g.h = h;
    g.shift = shift;
    g.offset = offset;
    g.yoffset = yoffset;
    g.kerning = std::move(kerning);
    return g;
}

// A font on a 32 x 16 atlas of white blocks, each with a clear texel round it: "A" 4 x 6 at (1, 1), "B" 6 x 6 at
// (7, 1), "V" 5 x 8 at (15, 1) after which "A" kerns by -2, and the space; U+25AF is "B" again.
inline FontDataFile BlockFont()
{
    std::vector<uint32_t> atlas(32 * 16, 0x00FFFFFF);
    auto block = [&](int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x)
                atlas[size_t(y) * 32 + size_t(x)] = 0xFFFFFFFF;
        }
    };
    block(1, 1, 4, 6);
    block(7, 1, 6, 6);
    block(15, 1, 5, 8);
    FontDataFile data;
    data.entries = {datafile::WholeImageEntry(32, 16, 0)};
    data.textures = {ImageRecord(MakePngRGBA(32, 16, atlas))};
    datafile::FontRecord font;
    font.name = "fnt_blocks";
    font.faceName = "Blocks";
    font.size = 10;
    font.rangeWord = 32;
    font.last = 0x25AF;
    font.glyphs = {Glyph(32, 0, 0, 0, 0, 3), Glyph('A', 1, 1, 4, 6, 5, 0, 2, {{'V', -2}}), Glyph('B', 7, 1, 6, 6, 7),
                   Glyph('V', 15, 1, 5, 8, 6), Glyph(0x25AF, 7, 1, 6, 6, 8)};
    data.fonts = {font};
    data.entryOfFont = {0};
    return data;
}

// What the rasteriser makes of a font file, as a data-file font on its atlas.
inline FontDataFile RasterisedFont(const std::string& file, int32_t pixelSize,
                                   std::vector<std::pair<uint32_t, uint32_t>> ranges)
{
    datafile::gen::FontRasterSpec spec{file, pixelSize, std::move(ranges)};
    const datafile::gen::FontRaster raster = datafile::gen::RasteriseFont(spec);
    FontDataFile data;
    data.entries = {datafile::WholeImageEntry(int16_t(raster.width), int16_t(raster.height), 0)};
    data.textures = {ImageRecord(datafile::gen::EncodePng(raster.pixels, raster.width, raster.height))};
    data.fonts = {datafile::gen::FontRecordOf(raster, "fnt_raster", float(pixelSize), 0)};
    data.entryOfFont = {0};
    return data;
}

// A line of code points (zero-terminated) from UTF-8.
inline std::vector<uint32_t> Line(const char* text)
{
    std::vector<uint32_t> line;
    while (*text)
        line.push_back(UTF8_ReadChar(&text));
    line.push_back(0);
    return line;
}

// The batch's staging area grows when a request overflows it (and flushes): made large at once, the quads of a
// test stay pending together.
inline void MakeBatchRoom()
{
    GR_Batch_Flush();
    GR_Batch_Alloc(kBatchQuads, nullptr, kFormatTCP, 4096);
    GR_Batch_Unreserve(4096);
    GR_Batch_Flush();
}

// The quads the batch holds, as four corners each (top-left, top-right, bottom-right, bottom-left).
inline std::vector<VertexTCP> PendingVertices()
{
    int32_t type = 0;
    uint32_t format = 0;
    GPUTexture* texture = nullptr;
    const auto* v = static_cast<const VertexTCP*>(GR_Batch_PendingVertices(&type, &format, &texture));
    return v ? std::vector<VertexTCP>(v, v + GR_Batch_PendingCount()) : std::vector<VertexTCP>();
}

// Every font test starts and ends with no fonts, FreeType started, the text state at its start, no header, and the
// page table empty but for the white page that untextured drawing samples.
inline void ResetFonts()
{
    GR_Batch_Flush();
    Font_FreeAll();
    GR_Text_Shutdown();
    Font_SetTexturePageSize(1024);
    Font_SetAddAntialias(true);
    Font_InitFreeType();
    Font_InitSDFShaders();
    ResetTextures();
    GameHeader_Free();
    const uint32_t white = 0xFFFFFFFF;
    g_Display.whitePage = GR_Texture_Create(1, 1, &white, sizeof white, 6, 0);
    g_Display.whiteTexture = GR_Texture_GetRow(g_Display.whitePage)->texture;
}

// A test that draws text: a headless device of the size, the fonts and the draw state reset round each test, a frame
// begun and the batch made large. A fixture that adds to the start calls
// ASSERT_NO_FATAL_FAILURE(FontDrawingTest::SetUp()) first.
class FontDrawingTest : public ::testing::Test {
protected:
    explicit FontDrawingTest(int32_t width = 64, int32_t height = 64)
        : m_session{RenderSession::Device::Headless, width, height}
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_session.Started());
        ResetFonts();
        GR_DrawState_Reset();
        Start_Frame();
        MakeBatchRoom();
    }
    void TearDown() override
    {
        ResetFonts();
        GR_DrawState_Reset();
    }

    RenderSession m_session;
};
