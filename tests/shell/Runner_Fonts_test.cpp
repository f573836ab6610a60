// Fonts in a running game: the chunk walk reads the FONT chunk of a file packed like the game's (its two fonts
// rasterised from DejaVu Sans Bold over Latin and Cyrillic), font_add and text drawing work in it, and the end of a
// game gives back every font, glyph cache and the built-in font.
#include "ShellFixtures.h"

#include "assets/CFontTQ.h"
#include "assets/Font_Main.h"
#include "assets/GR_Text.h"
#include "core/MemoryManager.h"
#include "core/UTF8.h"
#include "core/Variable_BuiltIn.h"
#include "datafile/Chunk_FONT.h"
#include "datafile/Chunk_TPAG.h"
#include "datafile/Chunk_TXTR.h"
#include "datafile/Chunk_SHDR.h"
#include "datafile/gen/font/FontRaster.h"
#include "datafile/gen/font/SdfShaders.h"
#include "render/GR_Batch.h"
#include "render/Shader.h"
#include "script/Code_Function.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::vector<std::pair<uint32_t, uint32_t>> kGameRanges = {{32, 126}, {1025, 1025}, {1040, 1103}, {1105, 1105}};

// The game's two fonts as its packer makes them: DejaVu Sans Bold at 32 and 20 pixels, each on its own page.
std::vector<uint8_t> FontGame(bool sdfShaders = false)
{
    datafile::Writer w;
    datafile::Gen8 header;
    header.projectName = "FontGame";
    datafile::WriteGEN8(w, header);
    if (sdfShaders) {
        std::vector<std::optional<datafile::ShaderEntry>> entries;
        for (const datafile::ShaderEntry& entry : datafile::gen::SdfShaderEntries())
            entries.push_back(entry);
        datafile::WriteSHDR(w, entries);
    }
    std::vector<datafile::gen::FontRaster> rasters;
    std::vector<datafile::PageEntry> entries;
    std::vector<datafile::TextureRecord> pages;
    for (int32_t size : {32, 20}) {
        rasters.push_back(datafile::gen::RasteriseFont(
            {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", size, kGameRanges}));
        const datafile::gen::FontRaster& r = rasters.back();
        entries.push_back(datafile::WholeImageEntry(int16_t(r.width), int16_t(r.height), int16_t(pages.size())));
        datafile::TextureRecord page;
        page.image = datafile::gen::EncodePng(r.pixels, r.width, r.height);
        pages.push_back(page);
    }
    const std::vector<uint32_t> at = datafile::WriteTPAG(w, entries);
    datafile::WriteTXTR(w, pages);
    datafile::WriteFONT(w, {datafile::gen::FontRecordOf(rasters[0], "fnt_main", 32, at[0]),
                            datafile::gen::FontRecordOf(rasters[1], "fnt_hud", 20, at[1])});
    datafile::WriteSTRG(w);
    return w.Finish();
}

void CallWithText(const char* name, const char* text, std::vector<double> numbers)
{
    int32_t id = -1;
    ASSERT_TRUE(Function_Find(name, &id)) << name;
    std::vector<RValue> values(numbers.size() + 1);
    RValue_InitString(&values[0], text);
    for (size_t i = 0; i < numbers.size(); ++i)
        RValue_InitReal(&values[i + 1], numbers[i]);
    RValue result;
    RValue_InitUnset(&result);
    Function_GetRow(id)->handler(result, nullptr, nullptr, int(values.size()), values.data());
    for (RValue& value : values)
        RValue_Free(&value);
    RValue_Free(&result);
}

TEST(RunnerFonts, TheGamesFontsHaveEveryCyrillicCharacterOfItsTexts)
{
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(FontGame())) << engine.Log();
    ASSERT_EQ(Font_Count(), 2);
    EXPECT_STREQ(Font_GetName(1), "fnt_hud");
    for (int32_t index : {0, 1}) {
        CFontTQ* font = Font_Data(index);
        for (const char* text : {"ПАУЗА", "[E] - Пропустить", "Ёё"}) {
            for (const char* c = text; *c;) {
                const uint32_t code = UTF8_ReadChar(&c);
                EXPECT_NE(font->GetGlyph(code, false), nullptr) << index << " U+" << std::hex << code;
            }
        }
        EXPECT_GT(font->lineHeight, index == 0 ? 32 : 20);
    }
    GR_Text_SetFont(0);
    EXPECT_GT(GR_Text_Width("ПАУЗА", -1, -1, 0), 5 * 16);
}

// font_add, a glyph cache and the built-in font in every game; from the second game on the memory in use comes
// back to the same figure.
TEST(RunnerFonts, TheEndOfAGameGivesBackEveryFont)
{
    auto inUse = [] { return MemoryManager::HeapBytes() + int64_t(MemoryManager::PoolBytesInUse()); };
    int64_t settled = 0;
    for (int cycle = 0; cycle < 4; ++cycle) {
        {
            EngineHarness engine;
            ASSERT_TRUE(engine.Start(FontGame())) << engine.Log();
            CallWithText("font_add", "DejaVuSans", {16, 0, 0, 32, 127});
            ASSERT_EQ(Font_Count(), 3) << engine.Log();
            GR_Text_SetFont(2);
            GR_Text_Draw(0, 0, "Glyphs", -1, -1);
            GR_Text_SetFont(-1);
            GR_Text_Draw(0, 0, "builtin", -1, -1);
            GR_Batch_Flush();
            engine.Shutdown();
            EXPECT_EQ(Font_Count(), 0);
            EXPECT_EQ(GR_Text_GetFont(), -1);
        }
        if (cycle == 1)
            settled = inUse();
    }
    EXPECT_EQ(inUse(), settled);
}

// The SDF shaders live in the data file: a game's end forgets them, and a game after it without them has none.
TEST(RunnerFonts, TheSDFShadersGoWithTheirGame)
{
    for (bool shaders : {true, false}) {
        EngineHarness engine;
        ASSERT_TRUE(engine.Start(FontGame(shaders))) << engine.Log();
        EXPECT_EQ(Shader_Find("__zz_sdf_effect_shader") >= 0, shaders);
        GR_Text_SetFont(0);
        GR_Text_Draw(0, 0, "SDF", -1, -1);
        engine.Shutdown();
        EXPECT_EQ(Shader_Count(), 0);
    }
}

} // namespace
