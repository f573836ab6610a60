// Signed-distance-field text: the uniforms of each mode, the shader state a pass sets and gives back, the spread
// FreeType renders with, effect settings read from a struct, the cache emptied when SDF rendering changes, and an
// outlined glyph drawn with the project's SDF shaders and read back.
#include "FontFixtures.h"

#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "datafile/gen/font/SdfShaders.h"
#include "render/GR_Primitives.h"
#include "render/RenderStateManager.h"
#include "render/Shader.h"
#include "render/ShaderM.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The value a uniform holds in its program's shadow.
std::vector<float> UniformOf(Shader* shader, const char* name, int32_t count)
{
    // Both lookups can fail, and the empty vector returned then differs from the expected floats,
    // so a missing uniform fails the comparison and is never indexed.
    const int32_t handle = Shader_FindUniform(shader, name);
    const ShaderProgram* program = ShaderM_Get(shader->program);
    if (handle < 0 || !program)
        return {};
    const ShaderUniform& u = program->uniforms[size_t(handle)];
    std::vector<float> values(static_cast<size_t>(count), 0.0f);
    // The shadow is addressed in bytes: u.offset is a byte offset into the uniform's own buffer,
    // and each float takes 4. The count is not checked against the uniform's size, so callers must
    // pass its real number of components.
    std::memcpy(values.data(), program->constantBuffers[size_t(u.buffer)].shadow.data() + u.offset, 4 * size_t(count));
    return values;
}

float UniformValue(const std::vector<FontSDFUniform>& uniforms, const char* name, int i)
{
    for (const FontSDFUniform& u : uniforms) {
        if (std::strcmp(u.name, name) == 0)
            return u.values[i];
    }
    // NaN equals nothing, so a uniform that the mode does not supply fails the EXPECT_FLOAT_EQ
    // that asked for it.
    return std::nanf("");
}

TEST(FontSDFUniforms, ThresholdsOfTheCoreGlowAndShadow)
{
    CFontTQ font;
    FontEffectParams p;
    // The expected core is 0.5 - thickness / (2 * spread): spread 8 and thickness 2 give 0.5 - 2 /
    // 16 = 0.375. The last two rows would give -7.5 and 2.5, and are held at 0.001 and 0.9999.
    const struct {
        int32_t spread;
        float thickness;
        float core;
    } cores[] = {{8, 0, 0.5f}, {8, 2, 0.375f}, {2, 32, 0.001f}, {8, -32, 0.9999f}};
    for (const auto& c : cores) {
        font.sdfSpread = c.spread;
        p.thickness = c.thickness;
        EXPECT_FLOAT_EQ(UniformValue(Font_SDF_Uniforms(1, &font, p, 64, 32), "tq_SDF_Core_Thresh", 0), c.core)
            << c.spread << " " << c.thickness;
    }
    font.sdfSpread = 8;
    p.thickness = 0;
    p.glowStart = 0;
    p.glowEnd = 32;
    // The glow's limits follow the same scale: an end of 32 would give 0.5 - 32 / 16 = -1.5, held
    // at 0.001, while a start of 0 stays at the glyph's edge, 0.5.
    const std::vector<FontSDFUniform> effect = Font_SDF_Uniforms(1, &font, p, 64, 32);
    EXPECT_FLOAT_EQ(UniformValue(effect, "tq_SDF_Glow_MinMax", 0), 0.001f);
    EXPECT_FLOAT_EQ(UniformValue(effect, "tq_SDF_Glow_MinMax", 1), 0.5f);
    EXPECT_FLOAT_EQ(UniformValue(effect, "tq_SDF_Dist_UV", 0), 64 * 0.4f / 8);
    EXPECT_FLOAT_EQ(UniformValue(effect, "tq_SDF_Dist_UV", 1), 32 * 0.4f / 8);
    p.dropShadowSoftness = 4;
    const std::vector<FontSDFUniform> blur = Font_SDF_Uniforms(2, &font, p, 64, 32);
    // A softness of 4 is spread evenly about 0.5: half of it, 2, over 16 is 0.125 each way.
    EXPECT_FLOAT_EQ(UniformValue(blur, "tq_SDF_Blur_MinMax", 0), 0.375f);
    EXPECT_FLOAT_EQ(UniformValue(blur, "tq_SDF_Blur_MinMax", 1), 0.625f);
    p.dropShadowColour = 0x336699;
    p.dropShadowAlpha = 0.25f;
    const std::vector<FontSDFUniform> tinted = Font_SDF_Uniforms(2, &font, p, 64, 32);
    // Colours keep red in the low byte, so 0x336699 puts 0x99 in the first component and 0x33 in
    // the third; alpha comes from its own field.
    EXPECT_FLOAT_EQ(UniformValue(tinted, "tq_SDF_Blur_Col", 0), 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(UniformValue(tinted, "tq_SDF_Blur_Col", 2), 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(UniformValue(tinted, "tq_SDF_Blur_Col", 3), 0.25f);
}

class FontSDFTest : public FontDrawingTest {
protected:
    FontSDFTest() : FontDrawingTest(128, 96) {}
    void SetUp() override
    {
        // A fatal failure in the base only returns from the base, so without this wrapper the
        // set-up would carry on with no working session.
        ASSERT_NO_FATAL_FAILURE(FontDrawingTest::SetUp());
        datafile::Writer w;
        std::vector<std::optional<datafile::ShaderEntry>> entries;
        for (const datafile::ShaderEntry& entry : datafile::gen::SdfShaderEntries())
            entries.push_back(entry);
        datafile::WriteSHDR(w, entries);
        datafile::WriteSTRG(w);
        m_shaders = w.Finish();
        std::string error;
        // Shader_Load gets the body of the first chunk, at byte 16 with its length at byte 12, so
        // SHDR has to be written before STRG.
        ASSERT_TRUE(Shader_Load(m_shaders.data(), uint32_t(m_shaders.size()), 16, datafile::ReadU32(m_shaders, 12),
                                &error))
            << error;
        for (int32_t i = 0; i < 3; ++i)
            ASSERT_TRUE(Shader_Data(i)->error.empty()) << Shader_Data(i)->error;
        // The base set-up already ran this through ResetFonts, but before the shaders were loaded;
        // it has to run again now that they exist.
        Font_InitSDFShaders();
        m_font = Font_Data(Font_AddFile("DejaVuSans.ttf", 36, false, false, 0, 255));
        ASSERT_NE(m_font, nullptr);
    }
    void TearDown() override
    {
        // The pass is closed and the shader deselected while the shaders still exist; freeing them
        // first would leave the selection pointing at freed ones. The base comes last because it
        // resets the fonts.
        Font_SDF_EndDraw();
        Shader_Select(nullptr);
        Shader_Apply();
        Shader_FreeAll();
        RenderStateManager::SetDefaults();
        FontDrawingTest::TearDown();
    }

    uint32_t Filter(SamplerStateKind kind) { return RenderStateManager::GetSamplerState(0, kind); }

    std::vector<uint8_t> m_shaders;
    CFontTQ* m_font = nullptr;
};

TEST_F(FontSDFTest, APassSelectsItsShaderAndLinearFiltersThenGivesThemBack)
{
    m_font->SetSDF(true);
    // Both filters start at 0 so that the change to 1, and the return to 0, can be seen.
    RenderStateManager::SetSamplerState(0, kSS_MagFilter, 0);
    RenderStateManager::SetSamplerState(0, kSS_MinFilter, 0);
    Font_SDF_BeginDraw(m_font, false, nullptr);
    EXPECT_EQ(Font_SDF_ActiveMode(), 0);
    ASSERT_EQ(Shader_Current(), Shader_Data(0));
    EXPECT_EQ(Filter(kSS_MagFilter), 1u);
    EXPECT_EQ(Filter(kSS_MinFilter), 1u);
    const float side = float(m_font->cache.textureWidth) * 0.4f / float(m_font->sdfSpread);
    EXPECT_EQ(UniformOf(Shader_Current(), "tq_SDF_Dist_UV", 2), (std::vector<float>{side, side}));
    // A second begin changes nothing.
    m_font->effects.effectsEnabled = 1;
    // Effects are on by now, so a begin that took effect would switch to mode 1; the open pass
    // keeps mode 0 until it is ended.
    Font_SDF_BeginDraw(m_font, false, nullptr);
    EXPECT_EQ(Font_SDF_ActiveMode(), 0);
    Font_SDF_EndDraw();
    EXPECT_EQ(Font_SDF_ActiveMode(), -1);
    EXPECT_EQ(Shader_Selected(), nullptr);
    EXPECT_EQ(Filter(kSS_MagFilter), 0u);
    EXPECT_EQ(Filter(kSS_MinFilter), 0u);
    // Effects, and a shadow pass of a font with a drop shadow.
    m_font->effects.dropShadowEnable = 1;
    const int32_t modes[2][2] = {{1, 1}, {2, 1}};
    for (const auto& mode : modes) {
        // effectsEnabled is still 1 from above, so a begin without the shadow flag picks mode 1.
        // Each turn must end its pass, or the next begin would be ignored.
        Font_SDF_BeginDraw(m_font, mode[0] == 2, nullptr);
        EXPECT_EQ(Font_SDF_ActiveMode(), mode[0]);
        EXPECT_EQ(Shader_Current(), Shader_Data(mode[0]));
        Font_SDF_EndDraw();
    }
}

TEST_F(FontSDFTest, AScriptShaderKeepsTheStateButTheSpreadIsStillSet)
{
    m_font->SetSDF(true);
    m_font->SetSDFSpread(12);
    // Any shader selected through Shader_Select counts as the script's own, even this one, which
    // mode 0 itself uses.
    Shader* script = Shader_Data(0);
    Shader_Select(script);
    Shader_Apply();
    EXPECT_FALSE(Font_EffectsActive(m_font, nullptr));
    Font_SDF_BeginDraw(m_font, false, nullptr);
    EXPECT_EQ(Font_SDF_ActiveMode(), -1);
    EXPECT_EQ(Font_CurrentSpread(), 12);
    EXPECT_EQ(Filter(kSS_MagFilter), 0u);
    Font_SDF_EndDraw();
    EXPECT_EQ(Shader_Selected(), script);
}

TEST_F(FontSDFTest, SwitchingSDFEmptiesTheCacheAndTheSameSpreadKeepsIt)
{
    const FontGlyph* glyph = m_font->GetGlyph('A', true);
    // An x of -1 marks a glyph that is not in the cache. The glyph record itself survives the
    // emptying, so one pointer serves the whole test.
    ASSERT_NE(glyph->x, -1);
    const int16_t plainWidth = glyph->w;
    m_font->SetSDF(true);
    EXPECT_EQ(glyph->x, -1);
    m_font->GetGlyph('A', true);
    // The distance field needs a margin of one spread on each side: a spread of 8 would make the
    // glyph 16 wider.
    EXPECT_EQ(glyph->w, plainWidth + 2 * m_font->sdfSpread);
    m_font->SetSDFSpread(m_font->sdfSpread);
    EXPECT_NE(glyph->x, -1);
    m_font->SetSDFSpread(m_font->sdfSpread + 2);
    EXPECT_EQ(glyph->x, -1);
}

TEST(FontEffectStruct, MembersAreReadLimitedAndEitherColourSpelling)
{
    ZZObjectBase* settings = ZZObjectBase_Alloc(8);
    Struct_InitObject(settings);
    settings->AddReal("outlineColor", 0x123456, 7);
    settings->AddReal("coreColour", 0x0000FF, 7);
    settings->AddReal("coreColor", 0x00FF00, 7);
    settings->AddReal("coreAlpha", 2.5, 7);
    settings->AddReal("glowEnd", -3, 7);
    settings->AddReal("dropShadowOffsetX", -3, 7);
    settings->AddReal("thickness", std::numeric_limits<double>::quiet_NaN(), 7);
    settings->AddBool("glowEnable", 1, 7);
    settings->AddBool("effectsEnabled", 1, 7);
    settings->AddReal("unknown", 5, 7);
    FontEffectParams p;
    Font_ApplyEffectStruct(&p, settings);
    EXPECT_EQ(p.outlineColour, 0x123456u);
    // With both spellings present, the value of coreColour is the one kept.
    EXPECT_EQ(p.coreColour, 0x0000FFu);
    EXPECT_FLOAT_EQ(p.coreAlpha, 1.0f);
    EXPECT_FLOAT_EQ(p.glowEnd, 0.0f);
    EXPECT_FLOAT_EQ(p.dropShadowOffsetX, -3.0f);
    // NaN must not get through to the thresholds; it comes out as 32.
    EXPECT_FLOAT_EQ(p.thickness, 32.0f);
    EXPECT_EQ(p.glowEnable, 1);
    // The struct's effectsEnabled is not applied, so the member keeps its initial 0.
    EXPECT_EQ(p.effectsEnabled, 0);
    EXPECT_FLOAT_EQ(p.glowStart, 0.0f);
    EXPECT_EQ(p.dropShadowColour, 0xFF000000u);
}

// "I" at 36 points with a red outline 3 pixels wide about a white core: across its middle row the pixels run from
// black through red into white and back.
TEST_F(FontSDFTest, AnOutlineIsDrawnInItsColour)
{
    m_font->SetSDF(true);
    m_font->effects.effectsEnabled = 1;
    m_font->effects.outlineEnable = 1;
    m_font->effects.outlineDistance = 3;
    m_font->effects.outlineColour = 0x0000FF;
    GR_Draw_Clear(0xFF000000);
    GR_Text_SetFont(Font_Find("__newfont0"));
    GR_Draw_SetColour(0xFFFFFF);
    GR_Text_Draw(40, 10, "I", -1, -1);
    // The text is still queued in the batch; without the flush the frame would be read before it
    // is drawn.
    GR_Batch_Flush();
    const std::vector<uint32_t> row = ReadFrame(0, 40, 128, 1);
    int32_t red = 0, white = 0, lastKind = 0, changes = 0;
    for (uint32_t pixel : row) {
        const int32_t r = int32_t(pixel & 0xFF), g = int32_t((pixel >> 8) & 0xFF), b = int32_t((pixel >> 16) & 0xFF);
        // Blended edge pixels, such as (128, 0, 0), match no kind and get -1, so they neither
        // count nor break a run.
        const int32_t kind = r > 200 && g > 200 && b > 200 ? 2 : r > 200 && g < 60 && b < 60 ? 1 : r < 30 ? 0 : -1;
        red += kind == 1;
        white += kind == 2;
        // lastKind starts as black, so the background left of the letter is no change.
        if (kind >= 0 && kind != lastKind) {
            ++changes;
            lastKind = kind;
        }
    }
    EXPECT_GE(red, 4);
    EXPECT_GE(white, 2);
    EXPECT_EQ(changes, 4); // red, white, red, black
}

} // namespace
