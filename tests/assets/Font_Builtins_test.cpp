// The font and text built-ins as scripts call them: queries of a font, of an empty slot and of no font, fonts made
// and deleted with their references and messages, textures as checked handles, font_get_info, the SDF and effect
// switches with their messages, measuring, and the draw_text family.
#include "FontFixtures.h"
#include "TrueTypeFixture.h"

#include "assets/Font_Builtins.h"
#include "assets/Function_Resource.h"
#include "assets/Text_Builtins.h"
#include "core/Struct.h"
#include "core/ZZObjectBase.h"
#include "render/Graphics_Builtins.h"
#include "support/BuiltinCaller.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Calls the font and text built-ins by name, as a script would, and checks the value returned, the
// error text and the fonts behind it. Before each test the fixture registers the built-ins and
// loads a font file whose slot 0 is empty and whose slot 1 holds the block font, so a font added
// by a test lands in slot 2. Arguments are built on the heap with N and S, handed to Args, and
// released when the call is over. Results are read through LastResult(), which the next call
// replaces.
constexpr int32_t kRefFont = 0x1000006;

// Arguments that release what they hold.
class Args {
public:
    // Takes over pointers that must come from new: each value is moved into the vector and its
    // heap shell deleted, so a pointer may appear in one list only and must not be used
    // afterwards.
    Args(std::initializer_list<RValue*> values)
    {
        m_values.reserve(values.size());
        for (RValue* value : values) {
            m_values.emplace_back(std::move(*value));
            delete value;
        }
    }
    ~Args()
    {
        for (RValue& value : m_values)
            RValue_Free(&value);
    }
    RValue* Data() { return m_values.data(); }
    int Count() const { return int(m_values.size()); }

private:
    std::vector<RValue> m_values;
};

// The caller does not delete the result; putting it in an Args list hands it over.
RValue* N(double d)
{
    return new RValue(Number(d));
}

RValue* S(const char* text)
{
    return new RValue(String(text));
}

class FontBuiltinsTest : public FontDrawingTest, public BuiltinCaller {
protected:
    void SetUp() override
    {
        // A fatal failure in the base set-up ends this one too, so nothing is registered or loaded
        // on a fixture that is only half ready.
        ASSERT_NO_FATAL_FAILURE(FontDrawingTest::SetUp());
        Function_Free();
        // The font and text handlers are handed over before the graphics built-ins are registered,
        // and forgotten only once both registrations are done.
        Font_ProvideGraphicsHandlers();
        Text_ProvideGraphicsHandlers();
        Graphics_RegisterBuiltins();
        Resource_RegisterBuiltins();
        Graphics_ForgetProvidedHandlers();
        // Slot 0 empty, slot 1 the block font on the top-left quarter of its page.
        FontDataFile data = BlockFont();
        // The entry is 16 x 8 at the page's origin, half the page each way, which is why
        // font_get_uvs later answers 0, 0, 0.5, 0.5.
        data.entries[0] = {0, 0, 16, 8, 0, 0, 16, 8, 16, 8, 0};
        // The empty slot in front moves the block font from slot 0 to slot 1. entryOfFont needs
        // one element per slot, so it grows too: -1 for the empty slot, entry 0 for the block
        // font.
        data.fonts.insert(data.fonts.begin(), std::nullopt);
        data.entryOfFont = {-1, 0};
        m_file = data.Write();
        ASSERT_TRUE(LoadFontFile(m_file));
    }
    void TearDown() override
    {
        // A drawing test can end with vertices still pending; they are flushed while the fonts and
        // the fixture still exist.
        GR_Batch_Flush();
        Function_Free();
        FontDrawingTest::TearDown();
    }

    // Args is taken by value, so the arguments stay alive until CallWith has returned and are
    // freed right after it.
    double CallArgs(const char* name, Args args) { return CallWith(name, args.Data(), args.Count()); }

    // A member of a struct result.
    const RValue* Member(const RValue& object, const char* name)
    {
        // Gives nullptr both for a value that is no struct and for a name the struct lacks; the
        // info test uses the latter to see that a glyph has no kerning list.
        return object.Kind() == VALUE_OBJECT ? object.obj->FindVarSlotByName(name) : nullptr;
    }

    // Adds a 12 point font, neither bold nor italic, for codes 32 to 127. Returns the low half of
    // the reference, which is the slot; LastResult() still holds the whole reference.
    int32_t AddSans()
    {
        CallArgs("font_add", {S("DejaVuSans"), N(12), N(0), N(0), N(32), N(127)});
        return LastResult().v32;
    }

    std::vector<uint8_t> m_file;
};

TEST_F(FontBuiltinsTest, QueriesOfAFontAnEmptySlotAndNoFont)
{
    EXPECT_EQ(Call("font_exists", {1}), 1);
    // The empty slot, the first slot past the end and a negative one all count as no font, without
    // an error.
    for (double none : {0.0, 2.0, -1.0})
        EXPECT_EQ(Call("font_exists", {none}), 0);
    EXPECT_EQ(CallArgs("font_exists", {S("words")}), 0);
    EXPECT_EQ(error, "");
    CallArgs("font_get_name", {N(1)});
    EXPECT_EQ(Text(LastResult()), "fnt_blocks");
    // An unknown slot gives a placeholder name and no error, unlike font_get_size below.
    CallArgs("font_get_name", {N(7)});
    EXPECT_EQ(Text(LastResult()), "<undefined>");
    EXPECT_EQ(error, "");
    CallArgs("font_get_fontname", {N(1)});
    EXPECT_EQ(Text(LastResult()), "Blocks");
    CallArgs("font_get_fontname", {N(0)});
    EXPECT_EQ(Text(LastResult()), "");
    // The empty slot is queried without an error: size and style are 0, but the first and last
    // code are -1.
    const struct {
        const char* name;
        double font1, empty;
    } rows[] = {{"font_get_size", 10, 0},   {"font_get_bold", 0, 0},       {"font_get_italic", 0, 0},
                {"font_get_first", 32, -1}, {"font_get_last", 0x25AF, -1}};
    for (const auto& row : rows) {
        EXPECT_EQ(Call(row.name, {1}), row.font1) << row.name;
        EXPECT_EQ(Call(row.name, {0}), row.empty) << row.name;
    }
    // The maximum in the message is the number of slots, 2, not the highest valid slot, 1.
    Call("font_get_size", {5});
    EXPECT_EQ(error, "font_get_size argument 1 invalid reference to (font) - requested 5 max is 2");
    EXPECT_EQ(Call("font_set_cache_size", {1, 100}), 0);
}

TEST_F(FontBuiltinsTest, FontsMadeAndDeleted)
{
    const int32_t added = AddSans();
    EXPECT_EQ(LastResult().Kind(), uint32_t(VALUE_REF));
    // A reference keeps its type in the upper 32 bits and the slot in the lower ones.
    EXPECT_EQ(int32_t(LastResult().v64 >> 32), kRefFont);
    // The empty slot 0 is not reused; the new font goes behind the two of the file.
    EXPECT_EQ(added, 2);
    EXPECT_EQ(Font_Data(2)->antialias, 3);
    CallArgs("font_add", {S("NoSuchFontFile"), N(12), N(0), N(0), N(32), N(127)});
    EXPECT_EQ(LastResult().v32, -1);
    // The switch acts on fonts added from now on: the first one was made with antialias 3, the
    // next gets 0.
    Call("font_add_enable_aa", {0});
    EXPECT_EQ(Call("font_add_get_enable_aa", {}), 0);
    EXPECT_EQ(Font_Data(AddSans())->antialias, 0);
    EXPECT_EQ(Call("font_delete", {2}), 1);
    EXPECT_EQ(Call("font_delete", {2}), 0);
    EXPECT_EQ(error, "Trying to delete non-existing font.");
    EXPECT_EQ(Call("font_exists", {2}), 0);
}

TEST_F(FontBuiltinsTest, TexturesAreEntriesOrPagesAndGlyphsTheirPlaces)
{
    CallArgs("font_get_uvs", {N(1), N(0)});
    EXPECT_EQ(ArrayNumbers(LastResult()), (std::vector<double>{0, 0, 0.5, 0.5}));
    CallArgs("font_get_texture", {N(1)});
    ASSERT_EQ(LastResult().Kind(), uint32_t(VALUE_PTR));
    // For a font from the file the pointer leads back to its page entry; for an added font, below,
    // the pointer's own value is the texture page number.
    EXPECT_EQ(GR_TPE_Find(LastResult().ptr), Font_Data(1)->pageEntry);
    const int32_t sans = AddSans();
    CallArgs("font_get_uvs", {N(sans), N(0)});
    // An added font fills a page of its own, so its coordinates span the whole texture.
    EXPECT_EQ(ArrayNumbers(LastResult()), (std::vector<double>{0, 0, 1, 1}));
    CallArgs("font_get_texture", {N(sans)});
    EXPECT_EQ(reinterpret_cast<intptr_t>(LastResult().ptr), Font_Data(sans)->texturePage);
    CallArgs("font_cache_glyph", {N(sans), N('A')});
    const FontGlyph* glyph = Font_Data(sans)->GetGlyph('A', false);
    // Caching has given the glyph a place on the page, and the struct returned repeats that place.
    ASSERT_NE(glyph->x, -1);
    EXPECT_EQ(Member(LastResult(), "x")->val, glyph->x);
    EXPECT_EQ(Member(LastResult(), "y")->val, glyph->y);
    CallArgs("font_cache_glyph", {N(0), N('A')});
    EXPECT_EQ(error, "trying to get texture from non-existing font");
}

TEST_F(FontBuiltinsTest, InfoDescribesTheFontAndEachGlyph)
{
    CallArgs("font_get_info", {N(1)});
    // This refers to the last result itself, so no other built-in may be called before the final
    // check.
    const RValue& info = LastResult();
    ASSERT_EQ(info.Kind(), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(Member(info, "size")->val, 10);
    EXPECT_EQ(Text(Member(info, "name")), "Blocks");
    EXPECT_EQ(Member(info, "freetype")->Kind(), uint32_t(VALUE_BOOL));
    EXPECT_EQ(Member(info, "freetype")->val, 0);
    EXPECT_EQ(Member(info, "spriteIndex")->v32, -1);
    EXPECT_EQ(Member(info, "texture")->val, Font_Data(1)->TexturePageId());
    EXPECT_EQ(Member(*Member(info, "effectParams"), "glowEnd")->val, 32);
    const RValue* glyphs = Member(info, "glyphs");
    ASSERT_NE(glyphs, nullptr);
    const RValue* a = Member(*glyphs, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Member(*a, "char")->val, 'A');
    EXPECT_EQ(Member(*a, "w")->val, 4);
    EXPECT_EQ(Member(*a, "yoffset")->val, 2);
    // The list is flat, a code followed by its amount: here one pair, 'V' with -2.
    EXPECT_EQ(ArrayNumbers(*Member(*a, "kerning")), (std::vector<double>{'V', -2}));
    EXPECT_EQ(Member(*Member(*glyphs, "B"), "kerning"), nullptr);
    EXPECT_NE(Member(*glyphs, " "), nullptr);
}

// 520 codes that share one glyph kerning after itself would list 520 x 520 pairs.
TEST_F(FontBuiltinsTest, InfoListsAtMost262144KerningPairsAndSaysSo)
{
    GameFolders folders{"FontBuiltinsTest"};
    TrueTypeSpec spec;
    // 520 x 520 is 270400 pairs, 8256 more than the limit of 262144.
    spec.groups = {{0x100, 0x100 + 519, 1}};
    spec.pairs = {{1, 1, -125}};
    GameFolders::Write(folders.BundleFile("shared.ttf"), MakeTrueType(spec));
    // The range asked for ends at 255, yet the codes from 0x100 on are expected among the glyphs.
    CallArgs("font_add", {S("shared.ttf"), N(12), N(0), N(0), N(0), N(255)});
    const double font = LastResult().v32;
    ASSERT_GE(font, 0);
    DebugConsoleCapture console;
    CallArgs("font_get_info", {N(font)});
    const RValue* glyphs = Member(LastResult(), "glyphs");
    ASSERT_NE(glyphs, nullptr);
    size_t listed = 0;
    for (uint32_t code = 0x100; code < 0x100 + 520; ++code) {
        // Glyphs are keyed by their character in UTF-8, so 0x100 becomes the two bytes C4 80; the
        // zeroed array supplies the terminator.
        char key[8] = {};
        UTF8_EncodeChar(key, code);
        const RValue* kerning = Member(*Member(*glyphs, key), "kerning");
        // Each pair takes two elements. A glyph without a list adds nothing, so the sum holds
        // wherever the cut falls.
        listed += kerning ? ArrayNumbers(*kerning).size() / 2 : 0;
    }
    EXPECT_EQ(listed, size_t(1) << 18);
    EXPECT_TRUE(console.Heard("font_get_info :: only the first 262144 kerning pairs of font shared.ttf are listed"))
        << console.Text();
}

TEST_F(FontBuiltinsTest, SDFAndEffectSwitches)
{
    Call("font_enable_sdf", {1, 1});
    EXPECT_EQ(error, "font_enable_sdf() - SDF rendering mode can only be dynamically enabled\\disabled for freetype "
                     "fonts added using font_add()");
    Call("font_sdf_spread", {1, 4});
    EXPECT_EQ(error, "font_sdf_spread() - SDF spread value can only be changed for freetype fonts added using "
                     "font_add()");
    Call("font_get_sdf_spread", {0});
    EXPECT_EQ(error, "font_get_sdf_spread() - font not found");
    const double sans = AddSans();
    Call("font_enable_sdf", {sans, 1});
    EXPECT_EQ(Call("font_get_sdf_enabled", {sans}), 1);
    // Remembered so that the refused 33 can be shown to leave the spread alone; 32, the upper
    // bound, is accepted.
    const double spread = Call("font_get_sdf_spread", {sans});
    {
        DebugConsoleCapture console;
        Call("font_sdf_spread", {sans, 33});
        EXPECT_TRUE(console.Heard("font_sdf_spread() - specified spread value 33 out of range (must be between 2 and "
                                  "32)\n"));
    }
    EXPECT_EQ(Call("font_get_sdf_spread", {sans}), spread);
    Call("font_sdf_spread", {sans, 32});
    EXPECT_EQ(Call("font_get_sdf_spread", {sans}), 32);

    CFontTQ* font = Font_Data(int32_t(sans));
    Call("font_enable_effects", {sans, 1});
    EXPECT_EQ(font->effects.effectsEnabled, 1);
    EXPECT_EQ(font->effects.outlineEnable, 0);
    // A third argument that is no struct is passed over without an error.
    CallArgs("font_enable_effects", {N(sans), N(1), N(5)});
    EXPECT_EQ(error, "");
    ZZObjectBase* settings = ZZObjectBase_Alloc(2);
    Struct_InitObject(settings);
    settings->AddBool("outlineEnable", 1, 7);
    // The settings are stored even though the same call turns the effects off.
    CallArgs("font_enable_effects", {N(sans), N(0), new RValue(Object(settings))});
    EXPECT_EQ(font->effects.effectsEnabled, 0);
    EXPECT_EQ(font->effects.outlineEnable, 1);
    Call("font_enable_effects", {9, 1});
    EXPECT_EQ(error, "font_enable_effects() - font not found");
}

TEST_F(FontBuiltinsTest, MeasuringAndDrawingText)
{
    Call("draw_set_font", {1});
    CallWith("draw_get_font", nullptr, 0);
    EXPECT_EQ(LastResult().v64, int64_t(kRefFont) << 32 | 1);
    EXPECT_EQ(CallArgs("string_width", {S("AB")}), 12);
    EXPECT_EQ(CallArgs("string_height", {S("A\nB")}), 16);
    // "AA" is 10 wide, so a width of 12 breaks the text at the space and the wider line counts.
    EXPECT_EQ(CallArgs("string_width_ext", {S("AA AA"), N(-1), N(12)}), 10);
    // The first line advances by the separation of 20 and the last adds its own height of 8.
    // Below, a width far beyond the integer range means no wrapping, hence one line of 8.
    EXPECT_EQ(CallArgs("string_height_ext", {S("AA AA"), N(20), N(12)}), 8 + 20);
    EXPECT_EQ(CallArgs("string_height_ext", {S("AA AA"), N(-1), N(1e300)}), 8);
    CallArgs("draw_text", {N(10), N(20), S("AB")});
    EXPECT_EQ(PendingVertices().size(), 8u);
    // Empties the batch so that the next count covers the second draw alone: two glyphs of four
    // vertices each, the line break adding none.
    GR_Batch_Flush();
    CallArgs("draw_text_ext_transformed_colour", {N(10), N(20), S("A\nB"), N(-1), N(-1), N(1), N(1), N(0), N(255),
                                                  N(255), N(255), N(255), N(1)});
    EXPECT_EQ(PendingVertices().size(), 8u);
    EXPECT_EQ(error, "");
    Call("draw_set_font", {-1});
    EXPECT_EQ(error, "draw_set_font argument 1 invalid reference to (font) - requested -1 max is 2");
    // A script cannot select -1, so the font is unset directly; the reference then carries -1 in
    // its low half.
    GR_Text_SetFont(-1);
    CallWith("draw_get_font", nullptr, 0);
    EXPECT_EQ(uint32_t(LastResult().v64), 0xFFFFFFFFu);
}

} // namespace
