// Text elements: their built-ins (defaults, fixed answers for a missing element, the alignment word, fonts as
// references, texts of the data file left alone, the counts and messages, deferred destruction, UI items) and their
// drawing into a surface with a stencil, read back headless: the layer offset ignored, the 3 x 3 origin with and
// without wrapping, scaling about the origin, the stencil clip of an overflowing frame (none within 2 pixels, all of
// it for the default frame) and the nine render states it sets back, however the clip ends.
#include "rooms/Layer_Text.h"

#include "DrawGame.h"

#include "assets/Assets_Startup.h"
#include "assets/CSprite.h"
#include "assets/Font_Main.h"
#include "assets/GR_Text.h"
#include "assets/Sprite_Table.h"
#include "assets/TexturePages.h"
#include "core/GameData_Chunk.h"
#include "core/MemoryManager.h"
#include "render/GR_DrawState.h"
#include "render/GR_Primitives.h"
#include "render/GR_Surface.h"
#include "render/Matrix4.h"
#include "render/RenderStateManager.h"
#include "render/StateManagerM.h"
#include "rooms/Layer_Builtins.h"
#include "rooms/Layer_Pools.h"
#include "rooms/TextFrame.h"
#include "support/RenderFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// The surface is square, and the readback finds a pixel at y * 64 + x, so target, view and
// readback must share this size.
constexpr int32_t kTextSize = 64;
constexpr GR_CullRectangle kTextView{0, 0, kTextSize, kTextSize};

// Font 0: "B" is a white block of 6 x 6 at the pen, advancing 7, as is the space; lines are 8 high. A sprite font
// over one frame of 6 x 8 whose last two rows are clear.
int32_t MakeBlockFont()
{
    // Opaque white everywhere, then the last 12 of the 48 pixels are cleared. The line height
    // stays 8 while the visible block is 6 high, which lets the tests tell measured size from lit
    // size.
    std::vector<uint32_t> pixels(6 * 8, 0xFFFFFFFF);
    std::fill(pixels.begin() + 6 * 6, pixels.end(), 0u);
    const int32_t sprite = Sprite_Create("spr_block");
    Sprite_Data(sprite)->LoadFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), 6, 8, 1, false, false, false,
                                        0, 0, false);
    // The final 1 is the gap between characters, which turns the frame width of 6 into an advance
    // of 7.
    return Font_AddSpriteExt(sprite, "B", false, 1);
}

// The pixels a draw left in the surface, and the box of those that are not black.
struct Readback {
    std::vector<uint32_t> colour;
    std::vector<uint32_t> depth; // stencil in the top byte

    // Alpha is masked off, so the opaque black of the clear counts as unlit.
    bool Lit(int32_t x, int32_t y) const { return (colour[size_t(y * kTextSize + x)] & 0xFFFFFF) != 0; }
    uint32_t Stencil(int32_t x, int32_t y) const { return depth[size_t(y * kTextSize + x)] >> 24; }

    // left, top, right, bottom (exclusive) of the lit pixels; all -1 when none.
    std::array<int32_t, 4> Box() const
    {
        std::array<int32_t, 4> box{-1, -1, -1, -1};
        for (int32_t y = 0; y < kTextSize; ++y) {
            for (int32_t x = 0; x < kTextSize; ++x) {
                if (!Lit(x, y))
                    continue;
                // The first lit pixel sets the box, as growing from -1 would keep the left and top
                // edges at -1. A first pixel at 10, 12 gives 10, 12, 11, 13, and later ones widen
                // it.
                if (box[0] < 0)
                    box = {x, y, x + 1, y + 1};
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
            }
        }
        return box;
    }
    bool StencilClear() const
    {
        // The lower 24 bits belong to depth and are not zero after a clear, so the top byte is
        // tested alone.
        for (uint32_t texel : depth) {
            if (texel >> 24)
                return false;
        }
        return true;
    }
};

using Box = std::array<int32_t, 4>;

// Every test starts with the block font as font 0, an empty room with one room layer, and a
// headless device. Built-in tests use just the elements, while drawing tests go through
// DrawLayers, which opens a target, draws the room layers and reads the pixels back.
class LayerText : public DrawGameTest {
protected:
    void SetUp() override
    {
        DrawGameTest::SetUp();
        ASSERT_TRUE(m_session.Started());
        // Leftover fonts would move the block font away from index 0, which the tests pass as a
        // literal, so the text state is emptied first and the index asserted below.
        GR_Text_Shutdown();
        GR_DrawState_Reset();
        Start_Frame();
        ASSERT_EQ(MakeBlockFont(), 0);
        Load({});
        Layer_RegisterBuiltins();
        // The layer belongs to m_room, so it can only be made once Load has set the room up.
        m_layer = Layer_Create(&m_room, 0, "texts", LAYER_SPACE_ROOM);
    }
    void TearDown() override
    {
        // The surface is freed while the render session is still alive; the session is a member
        // and goes after this function.
        if (m_surface >= 0)
            GR_Surface_Free(m_surface, true);
        LayerText_SetUIHook(nullptr);
        DrawGameTest::TearDown();
        // The font draws from a sprite's frames, so fonts are freed before the sprites.
        Font_FreeAll();
        Sprite_FreeAll();
        GR_Text_Shutdown();
        GR_DrawState_Reset();
    }

    CLayerTextElement* Make(const char* text, float x, float y)
    {
        // The pointer stays usable until the element is deleted or its removal is applied. Font 0
        // is the block font.
        return LayerText_Find(&m_room, LayerText_Create(&m_room, m_layer, x, y, 0, text));
    }

    // A 64 x 64 surface with a depth and stencil page becomes the target, cleared to black.
    void BeginTarget()
    {
        m_surface = GR_Surface_Create(kTextSize, kTextSize, -1, 6);
        // An ASSERT leaves just this helper and not the test that called it, so a failure here is
        // followed by further ones from the drawing.
        ASSERT_TRUE(GR_Surface_HasDepth(m_surface));
        ASSERT_TRUE(GR_Surface_SetTarget(0, m_surface, -1));
        // The stencil has to start at 0, since the tests read its values as the number of marks a
        // clip left behind.
        GR_Draw_ClearExt(0xFF000000, 1, 0, kClearColour | kClearDepth | kClearStencil);
    }

    Readback EndTarget()
    {
        // Batched text may not have been drawn yet. It must be flushed while the surface is still
        // the target, or it would be missing from the readback.
        GR_Batch_Flush();
        GR_Surface_ResetTarget();
        Readback read;
        read.colour = Texels(GR_Surface_GetTexture(m_surface));
        read.depth = Texels(GR_Surface_GetDepthTexture(m_surface));
        return read;
    }

    // The layers drawn into the surface.
    Readback DrawLayers()
    {
        // A new surface replaces the handle in m_surface, and TearDown frees just the last one. A
        // test that draws more than once must free the earlier surface itself.
        BeginTarget();
        Layer_DrawAll(kTextView, LAYER_SPACE_ROOM);
        return EndTarget();
    }

    static std::vector<uint32_t> Texels(int32_t page)
    {
        auto* texels = reinterpret_cast<uint32_t*>(
            GR_D3D_ReadPixels(GR_Texture_GetRow(page)->texture, 0, 0, kTextSize, kTextSize));
        std::vector<uint32_t> out(texels, texels + kTextSize * kTextSize);
        // The pixels arrive in a buffer the caller owns, so they are copied out and the buffer
        // goes back to the memory manager.
        MemoryManager::Free(texels);
        return out;
    }

    double Number(const RValue& value) { return RValue_ToReal(&value); }

    // As a member the session exists before SetUp runs and outlasts TearDown, so the surfaces made
    // and freed there have a device.
    RenderSession m_session{RenderSession::Device::Headless, kTextSize, kTextSize};
    CLayer* m_layer = nullptr;
    // -1 stands for no surface and keeps TearDown from freeing one that was already released.
    int32_t m_surface = -1;
};

// --- built-ins

TEST_F(LayerText, GettersGiveTheFieldsOfAFoundElementAndFixedAnswersOtherwise)
{
    const int32_t id = LayerText_Create(&m_room, m_layer, 5, 6, 0, "hello");
    struct Case {
        const char* getter;
        double found;
        double missing;
    };
    // The missing answers mostly equal the defaults of a new element, so a script cannot tell the
    // two apart by these getters. The positions 5 and 6 differ from their missing answer of 0 and
    // show that the element was really found.
    const Case cases[] = {
        {"layer_text_get_x", 5, 0},           {"layer_text_get_y", 6, 0},
        {"layer_text_get_xscale", 1, 1},      {"layer_text_get_yscale", 1, 1},
        {"layer_text_get_angle", 0, 0},       {"layer_text_get_blend", 16777215, 16777215},
        {"layer_text_get_alpha", 1, 1},       {"layer_text_get_xorigin", 0, 0},
        {"layer_text_get_yorigin", 0, 0},     {"layer_text_get_origin", 0, 0},
        {"layer_text_get_halign", 0, 0},      {"layer_text_get_valign", 0, 0},
        {"layer_text_get_charspacing", 0, 0}, {"layer_text_get_linespacing", 0, 0},
        {"layer_text_get_framew", -1, -1},    {"layer_text_get_frameh", -1, -1},
        {"layer_text_get_wrap", 0, 0},        {"layer_text_get_wrapmode", 0, 0},
        {"layer_text_get_paragraphspacing", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Number(Call(c.getter, {Num(id)})), c.found) << c.getter;
        // No element has been made since, so the next id is still free.
        EXPECT_EQ(Number(Call(c.getter, {Num(id + 1)})), c.missing) << c.getter;
    }

    const RValue& font = Call("layer_text_get_font", {Num(id)});
    EXPECT_EQ(font.Kind(), VALUE_REF);
    // The upper half of the reference says what kind of asset it names; the lower half is the font
    // index.
    EXPECT_EQ(uint32_t(font.v64 >> 32), 0x1000006u);
    const RValue& noFont = Call("layer_text_get_font", {Num(id + 1)});
    EXPECT_EQ(noFont.Kind(), VALUE_NUMBER) << "a missing element answers the number 0, not a font";
    EXPECT_EQ(Call("layer_text_get_halign", {Num(id)}).Kind(), VALUE_INT32);
    const RValue& text = Call("layer_text_get_text", {Num(id)});
    ASSERT_EQ(text.Kind(), VALUE_STRING);
    EXPECT_STREQ(text.str->text, "hello");
    EXPECT_EQ(Call("layer_text_get_text", {Num(id + 1)}).Kind(), VALUE_NUMBER);
}

TEST_F(LayerText, SettersStoreTheirFieldsAndGiveTheirFixedResults)
{
    // The font starts as -1, so the change to 0 at the end of the test is visible.
    const int32_t id = LayerText_Create(&m_room, m_layer, 0, 0, -1, "t");
    CLayerTextElement* e = LayerText_Find(&m_room, id);
    struct Case {
        const char* setter;
        double value;
        double result;
        const char* getter;
        double read;
    };
    // Position and scale answer 0, the other setters -1. The frame width is kept as a float, so
    // 40.7 reads back as 40.7f widened to double, which is not equal to the double 40.7. The other
    // fractions are exact in both types.
    const Case cases[] = {
        {"layer_text_x", 12.5, 0, "layer_text_get_x", 12.5},
        {"layer_text_y", -3, 0, "layer_text_get_y", -3},
        {"layer_text_xscale", 2, 0, "layer_text_get_xscale", 2},
        {"layer_text_yscale", 0.5, 0, "layer_text_get_yscale", 0.5},
        {"layer_text_angle", 90, -1, "layer_text_get_angle", 90},
        {"layer_text_blend", 0x7F0000FF, -1, "layer_text_get_blend", 0x7F0000FF},
        {"layer_text_alpha", 0.25, -1, "layer_text_get_alpha", 0.25},
        {"layer_text_xorigin", 4, -1, "layer_text_get_xorigin", 4},
        {"layer_text_yorigin", 5, -1, "layer_text_get_yorigin", 5},
        {"layer_text_origin", 8, -1, "layer_text_get_origin", 8},
        {"layer_text_charspacing", 1.5, -1, "layer_text_get_charspacing", 1.5},
        {"layer_text_linespacing", 2, -1, "layer_text_get_linespacing", 2},
        {"layer_text_paragraphspacing", 3, -1, "layer_text_get_paragraphspacing", 3},
        {"layer_text_framew", 40.7, -1, "layer_text_get_framew", 40.7f},
        {"layer_text_frameh", 20, -1, "layer_text_get_frameh", 20},
        {"layer_text_wrap", 1, -1, "layer_text_get_wrap", 1},
        {"layer_text_wrapmode", 1, -1, "layer_text_get_wrapmode", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Number(Call(c.setter, {Num(id), Num(c.value)})), c.result) << c.setter;
        EXPECT_EQ(Number(Call(c.getter, {Num(id)})), c.read) << c.setter;
        // A missing element gives the same result as a found one, so a setter's answer never tells
        // whether anything was stored.
        EXPECT_EQ(Number(Call(c.setter, {Num(id + 1), Num(c.value)})), c.result) << c.setter << " on no element";
    }
    EXPECT_EQ(Number(Call("layer_text_text", {Num(id), Str("new")})), 0);
    EXPECT_STREQ(e->text, "new");
    EXPECT_EQ(Number(Call("layer_text_font", {Num(id), Num(0)})), 0);
    EXPECT_EQ(e->font_index, 0);
}

TEST_F(LayerText, EachAlignmentKeepsTheOtherInTheAlignmentWord)
{
    const int32_t id = LayerText_Create(&m_room, m_layer, 0, 0, 0, "t");
    CLayerTextElement* e = LayerText_Find(&m_room, id);
    Call("layer_text_valign", {Num(id), Num(2)});
    Call("layer_text_halign", {Num(id), Num(0x301)}); // only the low byte counts
    // The vertical value sits in the second byte and the horizontal one in the first. Vertical 2
    // and the 1 left of 0x301 make 0x201.
    EXPECT_EQ(LayerText_Alignment(e), 0x201u);
    Call("layer_text_valign", {Num(id), Num(0x101)});
    // From 0x101 the vertical setter also keeps just the 1, and the horizontal 1 from before
    // survives.
    EXPECT_EQ(LayerText_Alignment(e), 0x101u);
}

TEST_F(LayerText, ATextOfTheDataFileIsReplacedWithoutBeingFreed)
{
    static char image[] = "from the room data";
    // The array plays the loaded data file. A text pointer inside this range belongs to the file
    // and must not be freed with the element's text.
    GameData_SetImage(reinterpret_cast<uint8_t*>(image), sizeof image);
    CLayerTextElement* e = Make("t", 0, 0);
    // The element's own copy is freed by hand, because overwriting the pointer would lose it.
    LayerPool_FreeOwnedText(e->text);
    e->text = image;
    // A number is accepted as text and converted, giving 42 as a string the element owns.
    Call("layer_text_text", {Num(e->id), Num(42)});
    EXPECT_STREQ(e->text, "42");
    EXPECT_STREQ(image, "from the room data");
    // The range is withdrawn before the fixture comes down, so later pointers are no longer
    // compared with it.
    GameData_SetImage(nullptr, 0);
}

TEST_F(LayerText, CountsLayersFontsAndKindsAreChecked)
{
    const int32_t id = LayerText_Create(&m_room, m_layer, 0, 0, 0, "t");
    Call("layer_text_get_wrapmode", {});
    EXPECT_EQ(error, "layer_text_get_wrapmode() - wrong number of arguments");
    Call("layer_text_angle", {Num(id)});
    EXPECT_EQ(error, "layer_text_angle() - wrong number of arguments");
    Call("layer_text_create", {Str("texts"), Num(0), Num(0), Num(0)});
    // The message names layer_textitem_create although the script calls layer_text_create, and
    // scripts see exactly this wording.
    EXPECT_EQ(error, "layer_textitem_create() - wrong number of arguments");
    EXPECT_EQ(Number(Call("layer_text_create", {Str("nowhere"), Num(0), Num(0), Num(0), Str("t")})), -1);
    EXPECT_EQ(error, "layer_textitem_create() - could not find specified layer in current room\n");
    Call("layer_text_create", {Str("TEXTS"), Num(0), Num(0), Num(1), Str("t")});
    // One font exists, so index 1 is the first invalid one, and the maximum in the message is the
    // count and not the last index.
    EXPECT_EQ(error, "layer_text_create argument 4 invalid reference to (font) - requested 1 max is 1");
    Call("layer_text_font", {Num(id), Num(-1)});
    // The built-in refuses -1, although the C++ function LayerText_Create accepts it in another
    // test.
    EXPECT_EQ(error, "layer_text_font argument 2 invalid reference to (font) - requested -1 max is 1");

    const double made = Number(Call("layer_text_create", {Str("TEXTS"), Num(3), Num(4), Num(0), Str("made")}));
    // The errors of the calls above must be gone by now, so a message left at this point comes
    // from this creation.
    ASSERT_TRUE(error.empty()) << error;
    CLayerTextElement* e = LayerText_Find(&m_room, int32_t(made));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->layer, m_layer);
    EXPECT_EQ(e->x, 3);
    EXPECT_STREQ(e->text, "made");

    // An element of another kind is no text element.
    auto* sprite = LayerElementPool_NewSprite();
    const int32_t spriteId = Layer_AddElement(&m_room, m_layer, sprite, false);
    // The id exists but names a sprite, so the getter falls back to its missing answer of -1.
    EXPECT_EQ(Number(Call("layer_text_get_frameh", {Num(spriteId)})), -1);
    EXPECT_EQ(Number(Call("layer_text_exists", {Str("texts"), Num(spriteId)})), 0);
    EXPECT_EQ(Number(Call("layer_text_exists", {Num(m_layer->id), Num(made)})), 1);
}

TEST_F(LayerText, MendedUncheckedBuiltinsReadAMissingArgumentAsUndefinedNotPastTheArguments)
{
    const int32_t id = LayerText_Create(&m_room, m_layer, 7, 0, 0, "t");
    EXPECT_EQ(Number(Call("layer_text_x", {Num(id)})), 0);
    // The absent value is treated as undefined and reported as a wrong type, not as a wrong count.
    EXPECT_NE(error.find("layer_text_x argument 2 incorrect type (undefined)"), std::string::npos) << error;
    // Without an id no element is found, so the answer is 0 and not the 7 of the existing text.
    EXPECT_EQ(Number(Call("layer_text_get_x", {})), 0);
}

TEST_F(LayerText, FoundByNameAndDestroyedAfterTheEventPass)
{
    CLayerTextElement* e = Make("t", 0, 0);
    e->name = "Title";
    auto* sprite = LayerElementPool_NewSprite();
    sprite->name = "Sprite";
    Layer_AddElement(&m_room, m_layer, sprite, false);
    EXPECT_EQ(Number(Call("layer_text_get_id", {Str("texts"), Str("TITLE")})), e->id);
    // The name search ignores case and ends at the first element of that name, whatever its kind.
    // The kind is checked afterwards, so a sprite found this way answers -1.
    EXPECT_EQ(Number(Call("layer_text_get_id", {Str("texts"), Str("sprite")})), -1) << "the first match is a sprite";
    EXPECT_EQ(Number(Call("layer_text_get_id", {Str("none"), Str("Title")})), -1);

    const int32_t id = e->id;
    EXPECT_EQ(Number(Call("layer_text_destroy", {Num(id)})), -1);
    EXPECT_EQ(LayerText_Find(&m_room, id), nullptr) << "waiting for removal";
    EXPECT_EQ(Number(Call("layer_text_get_x", {Num(id)})), 0);
    // The element still holds its place beside the sprite, although lookups no longer find it. The
    // count falls once the queue is applied.
    EXPECT_EQ(m_layer->elementCount, 2);
    Layer_ApplyPendingRemovals();
    EXPECT_EQ(m_layer->elementCount, 1);
}

// The UI layers place position and scale of the texts they own; room layers never ask them.
TEST_F(LayerText, TheUIItemOfATextOnAUILayerTakesItsPositionAndScale)
{
    // The hook has no captures, so it writes to static storage, which must be cleared before use.
    static std::vector<std::string> placed;
    placed.clear();
    LayerText_SetUIHook([](CLayerTextElement*, LayerTextPlacement field, float value) {
        placed.push_back(std::to_string(field) + "=" + std::to_string(int(value)));
    });
    CLayer* ui = Layer_Create(&m_room, 0, "ui", LAYER_SPACE_GUI);
    CLayerTextElement* onUI = LayerText_Find(&m_room, LayerText_Create(&m_room, ui, 1, 2, 0, "t"));
    CLayerTextElement* inRoom = Make("t", 1, 2);
    int item = 0;
    onUI->uiItem = &item;
    inRoom->uiItem = &item;
    // The hook gets the new value itself, not a difference. Only the text on the GUI layer reaches
    // it, as field 0 for x and field 3 for the y scale; the one in the room stores both values in
    // its own fields.
    for (CLayerTextElement* e : {onUI, inRoom}) {
        Call("layer_text_x", {Num(e->id), Num(10)});
        Call("layer_text_yscale", {Num(e->id), Num(3)});
    }
    EXPECT_EQ(placed, (std::vector<std::string>{"0=10", "3=3"}));
    // This hook just records, so the element's x stays at 1 and shows that the setter left it
    // alone.
    EXPECT_EQ(onUI->x, 1);
    EXPECT_EQ(inRoom->x, 10);
    EXPECT_EQ(inRoom->yscale, 3);
    // Both elements outlive the local item, so their pointers to it are dropped.
    onUI->uiItem = inRoom->uiItem = nullptr;
}

// --- drawing

TEST_F(LayerText, ATextDrawsAtItsOwnPositionWhateverTheLayerOffset)
{
    m_layer->xoffset = 30;
    m_layer->yoffset = 20;
    Make("B", 10, 12);
    // Adding the offset would put the block at 40, 32. The box is instead the 6 x 6 block with its
    // corner at the element's position.
    EXPECT_EQ(DrawLayers().Box(), (Box{10, 12, 16, 18}));
}

TEST_F(LayerText, ANullTextDrawsNothing)
{
    CLayerTextElement* e = Make("B", 10, 12);
    // The element owns this copy, so it is freed before the pointer is cleared.
    LayerPool_FreeOwnedText(e->text);
    e->text = nullptr;
    EXPECT_EQ(DrawLayers().Box(), (Box{-1, -1, -1, -1}));
}

// Origin 4 centres the measured text ("BB": 14 x 8) unwrapped, the frame (20 x 10) wrapped, however small the text;
// scale 2 with origin 8 keeps the bottom-right corner of the 10 x 10 frame at the position.
TEST_F(LayerText, TheOriginAnchorsTheMeasuredBoxOrTheFrame)
{
    struct Case {
        const char* text;
        int32_t origin;
        bool wrap;
        float scale;
        Box box;
    };
    // Unwrapped, half of 14 x 8 moves the text by 7 and 4; wrapped, half of 20 x 10 moves it by 10
    // and 5. Two blocks light 7 + 6 = 13 columns. In the last row the 10 x 10 frame doubles to 20,
    // so the text starts at 40 - 20 = 20, and its 6 x 6 block doubles to 12 x 12.
    const Case cases[] = {
        {"BB", 4, false, 1, {32 - 7, 32 - 4, 32 - 7 + 13, 32 - 4 + 6}},
        {"BB", 4, true, 1, {32 - 10, 32 - 5, 32 - 10 + 13, 32 - 5 + 6}},
        {"B", 8, true, 2, {40 - 20, 40 - 20, 40 - 20 + 12, 40 - 20 + 12}},
    };
    for (const Case& c : cases) {
        CLayerTextElement* e = Make(c.text, c.origin == 8 ? 40 : 32, c.origin == 8 ? 40 : 32);
        e->origin = c.origin;
        e->wrap = c.wrap;
        // With 20.9 used as 20 the half is exactly 10, which keeps the expected box on whole
        // pixels.
        e->frame_width = c.origin == 8 ? 10 : 20.9f; // used truncated
        e->frame_height = 10;
        e->xscale = e->yscale = c.scale;
        EXPECT_EQ(DrawLayers().Box(), c.box) << c.text << " origin " << c.origin << " wrap " << c.wrap;
        GR_Surface_Free(m_surface, true);
        m_surface = -1;
        // The element is deleted at once, or the next case would draw it as well and widen the
        // box.
        Layer_DeleteElement(&m_room, e->id, false, false, true);
    }
}

// The frame (40 x fh at 4, 4) clips a wrapped text that overflows it by more than 2 pixels: "B" is laid out 8 high.
TEST_F(LayerText, OnlyAnOverflowOfMoreThanTwoPixelsIsClipped)
{
    CLayerTextElement* e = Make("B", 4, 4);
    e->wrap = 1;
    e->frame_width = 40;
    // The text is 8 high, so a frame of 6 is overflowed by exactly 2, which is still allowed. The
    // frame of 2 further down is overflowed by 6 and brings the clip in.
    e->frame_height = 6;
    Readback within = DrawLayers();
    EXPECT_EQ(within.Box(), (Box{4, 4, 10, 10}));
    EXPECT_TRUE(within.StencilClear()) << "no clip: the stencil is not touched";
    // The next draw makes its own surface and takes over m_surface, so the handle needs no reset
    // here.
    GR_Surface_Free(m_surface, true);

    e->frame_height = 2;
    Readback clipped = DrawLayers();
    // The frame of 2 gives three visible rows, 4 to 6, because of the extra pixel.
    EXPECT_EQ(clipped.Box(), (Box{4, 4, 10, 4 + 3})) << "the frame quad reaches one pixel past the frame";
    // The frame marks its pixels with 1 and the text drawn over them raises that to 2. Ending the
    // clip takes away the marks still at 1, so the 2 stays under the text while the empty part of
    // the frame returns to 0.
    EXPECT_EQ(clipped.Stencil(6, 5), 2u) << "text drawn inside the frame raised the mark";
    EXPECT_EQ(clipped.Stencil(30, 5), 0u) << "the frame's unused mark is taken away";
    EXPECT_EQ(clipped.Stencil(6, 8), 0u) << "text outside the frame left nothing";
    EXPECT_EQ(TextFrame_ClipDepth(), 0);
}

TEST_F(LayerText, TheDefaultFrameClipsAWrappedTextAway)
{
    // The frame size is left at its default of -1 by -1. Any wrapped text overflows that, and
    // nothing lies inside it, so neither colour nor stencil is left.
    CLayerTextElement* e = Make("B", 4, 4);
    e->wrap = 1;
    const Readback read = DrawLayers();
    EXPECT_EQ(read.Box(), (Box{-1, -1, -1, -1}));
    EXPECT_TRUE(read.StencilClear());
}

// The nine states the clip changes, with the alpha test off and on (the clip turns it on for its quads when off).
TEST_F(LayerText, TheNineRenderStatesAreSetBackAfterAClipHoweverItEnds)
{
    const std::array<uint32_t, 9> states = {kRS_StencilRef,        kRS_StencilEnable,   kRS_StencilFunc,
                                            kRS_StencilPass,       kRS_ColourWriteEnable, kRS_ZWriteEnable,
                                            kRS_AlphaTestEnable,   kRS_AlphaRef,        kRS_AlphaFunc};
    for (uint32_t alphaTest : {0u, 1u}) {
        // The values belong to the states by position, with the alpha test as the seventh. The
        // stencil starts disabled, whereas the clip enables it, so a state that was not set back
        // would show.
        const std::array<uint32_t, 9> before = {9, 0, 8, 1, 0xE, 1, alphaTest, 0x40, 6};
        for (size_t i = 0; i < states.size(); ++i)
            RenderStateManager::SetRenderState(states[i], before[i]);
        auto current = [&] {
            std::array<uint32_t, 9> now{};
            for (size_t i = 0; i < states.size(); ++i)
                now[i] = RenderStateManager::GetRenderState(states[i]);
            return now;
        };
        BeginTarget();
        // Drawn directly, without an element, in a frame of 8 x 2. The width holds one block of
        // advance 7, so the text wraps onto further lines and overflows the height by far more
        // than 2.
        TextFrame_Draw("B B B", 0, 0xFFFFFF, 1, 8, 2, 0, true, 0, 0, 0, 0, nullptr, false);
        EXPECT_EQ(current(), before) << "after a clipped draw, alpha test " << alphaTest;
        const std::string message = ScriptErrorOf([] {
            // The clip lives as long as this object. The error leaves the scope before its normal
            // end, so the depth and states checked below show that the cleanup also happens on
            // that way out.
            TextFrameClip clip(8, 2);
            EXPECT_EQ(TextFrame_ClipDepth(), 1);
            EXPECT_EQ(RenderStateManager::GetRenderState(kRS_StencilEnable), 1u);
            Runtime_Error("inside the clip");
        });
        EXPECT_EQ(message, "inside the clip");
        EXPECT_EQ(TextFrame_ClipDepth(), 0);
        EXPECT_EQ(current(), before) << "after an error inside the clip, alpha test " << alphaTest;
        // Without this check the test could pass with no clip at all, as states that were never
        // changed also compare equal.
        EXPECT_FALSE(EndTarget().StencilClear()) << "the draw was clipped";
        GR_Surface_Free(m_surface, true);
        m_surface = -1;
    }
}

TEST_F(LayerText, TheFontColourAlphaAndWorldMatrixOfTheGameAreKept)
{
    // The game's settings are chosen to differ from what the element draws with, so a value that
    // leaks out of the draw is noticed.
    GR_Text_SetFont(-1);
    GR_Draw_SetColour(0x123456);
    GR_Draw_SetAlpha(0.5f);
    Matrix4 world = Matrix_Identity();
    world.m[12] = 3;
    GR_Matrix_Set(kMatrixWorld, world);
    CLayerTextElement* e = Make("B", 10, 10);
    // A turned text needs a world matrix of its own. If it stayed set, m[0] would be about 0.87,
    // the cosine of 30 degrees, and not 1.
    e->angle = 30;
    e->blend = 0xFF00;
    e->alpha = 0.25f;
    DrawLayers();
    EXPECT_EQ(GR_Text_GetFont(), -1);
    // The alpha sits in the top byte: 0.5 of 255 is 127.5, cut to 0x7F.
    EXPECT_EQ(GR_Draw_GetColour(), 0x7F123456u);
    Matrix4 after;
    GR_Matrix_Get(kMatrixWorld, &after);
    EXPECT_EQ(after.m[12], 3);
    EXPECT_EQ(after.m[0], 1);
}

} // namespace
