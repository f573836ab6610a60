// The sprite built-ins as scripts call them: quiet getters and checked ones, texture coordinates and handles, the
// collision mask's box order, pages made resident through arrays, strips saved, the convex hull, the description
// struct, deletion, sprites from surfaces, the draw built-ins from an instance and the registration order.
#include "SpriteFixtures.h"

#include "AssetTestSupport.h"
#include "ImageFixtures.h"

#include "assets/Graphics_Bitmap32.h"
#include "assets/PNG_Decode.h"
#include "assets/Sprite_Builtins.h"
#include "assets/Texture_Builtins.h"
#include "core/RValue_Local.h"
#include "objects/CInstance.h"
#include "render/GR_Surface.h"
#include "render/Graphics_Builtins.h"
#include "support/BuiltinCaller.h"
#include "support/TestValues.h"

#include "datafile/VectorShapes.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string_view>

namespace {

// The top byte is the alpha, here FF: fully opaque pixels, which count for masks and hulls.
constexpr uint32_t kOpaque = 0xFF00FF00;

// Calls the rows of the built-in table directly, with arguments and results that the fixture owns.
// A test can therefore keep the pointer a call returned and pass it on to a later call.
class SpriteBuiltinsTest : public SpriteTest, public BuiltinCaller {
protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        // The table is emptied before the rows go in, and the sprite handlers are provided before
        // Graphics_RegisterBuiltins runs. The resource rows follow the graphics ones.
        Function_Free();
        Sprite_ProvideGraphicsHandlers();
        Graphics_RegisterBuiltins();
        Graphics_ForgetProvidedHandlers();
        Resource_RegisterBuiltins();
        GR_SetViewArea(0, 0, 64, 64, 0);
    }
    void TearDown() override
    {
        Function_Free();
        SpriteTest::TearDown();
    }

    // Arguments as compiled code lends them; each value lives until the test ends.
    RValue* Ref(int32_t index)
    {
        RValue* v = Keep();
        // The index is not checked here, so a test can also make a reference to a deleted sprite
        // or to one that was never there.
        Sprite_SetRefResult(v, index);
        return v;
    }
    RValue* Num(double number)
    {
        RValue* v = Keep();
        RValue_InitReal(v, number);
        return v;
    }
    RValue* Str(const char* text)
    {
        RValue* v = Keep();
        RValue_SetString(v, text);
        return v;
    }
    // Finds the row by name and runs its handler as a script would, with `self` as both instances.
    // The result lives until the test ends, and `error` holds the script error or is empty.
    RValue* Call(const char* name, std::initializer_list<RValue*> values, ZZObjectBase* self = nullptr)
    {
        std::vector<RValue> args(values.size());
        size_t i = 0;
        // The bits are copied without taking a reference: the array only lends the values, which
        // m_values still owns. Freeing `args` as well would release them twice.
        for (RValue* value : values)
            std::memcpy(static_cast<void*>(&args[i++]), value, sizeof(RValue));
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        const BuiltinFunction* row = Function_GetRow(id);
        RValue* result = Keep();
        // A handler that sets nothing thus leaves undefined, which a test can tell from a 0.
        result->kind = VALUE_UNDEFINED;
        // The row is the current one only while its handler runs, and it is taken back after a
        // script error too, as ScriptErrorOf returns in both cases.
        Function_SetCurrentRow(row);
        error = ScriptErrorOf([&] { row->handler(*result, self, self, int(args.size()), args.data()); });
        Function_SetCurrentRow(nullptr);
        return result;
    }
    double Number(const char* name, std::initializer_list<RValue*> values)
    {
        // Reads the number field whatever the kind is, so it suits only built-ins that answer with
        // a real.
        return Call(name, values)->val;
    }

    // A run-time sprite of frames side by side (alpha kept).
    int32_t Made(const std::vector<uint32_t>& pixels, int32_t width, int32_t height, int32_t frames = 1)
    {
        // `width` is that of the whole strip, not of a frame: 48 with 3 frames gives frames of 16.
        const int32_t index = Sprite_Create(nullptr);
        Sprite_Data(index)->LoadFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), width, height, frames,
                                           true, false, false, 0, 0, true);
        return index;
    }

private:
    RValue* Keep()
    {
        // A deque leaves its elements where they are when it grows at the end. With a vector, the
        // pointers given out earlier would dangle.
        m_values.emplace_back();
        return &m_values.back().v;
    }
    // Released with the fixture object, which googletest destroys after TearDown.
    std::deque<RValueLocal> m_values;
};

TEST_F(SpriteBuiltinsTest, QuietGettersAnswerTheirDefaultsOthersReport)
{
    const int32_t index = Made(std::vector<uint32_t>(4 * 4, kOpaque), 4, 4);
    // Deleting leaves the row in the table without a sprite: the reference below still has an
    // index in range, and the error names a maximum of 1.
    Sprite_Delete(index);
    EXPECT_EQ(Number("sprite_get_width", {Ref(index)}), -1);
    EXPECT_EQ(error, "");
    EXPECT_EQ(Number("sprite_get_number", {Ref(index)}), -1);
    EXPECT_EQ(Text(*Call("sprite_get_name", {Ref(index)})), "<undefined>");
    // Num only supplies a kept value here; its kind is then overwritten, as undefined has no
    // helper of its own.
    RValue* undefined = Num(0);
    undefined->kind = VALUE_UNDEFINED;
    EXPECT_EQ(Number("sprite_exists", {undefined}), 0);
    EXPECT_EQ(error, "");
    // Unlike the width, the height is a checked getter: the same dead reference raises a script
    // error instead of answering -1.
    Call("sprite_get_height", {Ref(index)});
    EXPECT_EQ(error, "sprite_get_height argument 1 invalid reference to (sprite) - requested 0 max is 1");
}

TEST_F(SpriteBuiltinsTest, UvsOfAFrameOnItsPage)
{
    SpriteDataFile data;
    data.records = {ImageRecord(SolidPng(256, 64, kOpaque))};
    // A 32 x 16 rectangle at (64, 0) on a page of 256 x 64, trimmed by 2 and 3 from an original of
    // 40 x 32.
    data.entries = {{64, 0, 32, 16, 2, 3, 32, 16, 40, 32, 0}};
    data.sprites = {PlainSprite("spr_page", 40, 32, {1})};
    m_file = data.Write();
    ASSERT_TRUE(ReadSpriteChunks(m_file));
    // The edges are divided by the page's size: 64 / 256 = 0.25, 0, 96 / 256 = 0.375 and 16 / 64 =
    // 0.25. Then come the trim in pixels, 2 and 3, and the share of the original that was kept: 32
    // / 40 = 0.8 and 16 / 32 = 0.5.
    EXPECT_EQ(ArrayNumbers(*Call("sprite_get_uvs", {Ref(0), Num(0)})),
              (std::vector<double>{0.25, 0, 0.375, 0.25, 2, 3, 0.8, 0.5}));
    // A negative frame stands for the calling instance's own image, and this call has no instance.
    Call("sprite_get_uvs", {Ref(0), Num(-1)});
    EXPECT_EQ(error, "sprite_get_uvs() can only be called with a negative index from an instance\n");
    Call("sprite_get_uvs", {Ref(7), Num(0)});
    EXPECT_EQ(error, "Trying to get texture from non-existing sprite.");
    EXPECT_EQ(Number("sprite_get_tpe", {Ref(0), Num(0)}), 0);
    // A string of digits is not converted. The message counts arguments from 0, so its "argument
    // 1" is the second, whereas sprite_get_height's "argument 1" above is the first.
    Call("sprite_get_tpe", {Ref(0), Str("0")});
    EXPECT_EQ(error, "sprite_get_tpe argument 1 should be a Real!");
    // A texture value is the frame's registered entry.
    RValue* texture = Call("sprite_get_texture", {Ref(0), Num(-3)});
    ASSERT_EQ(texture->Kind(), VALUE_PTR);
    const TexturePageEntry* entry = nullptr;
    EXPECT_EQ(Texture_PageOfValue(texture->ptr, &entry), TexturePages_PageOfRecord(0));
    EXPECT_EQ(entry, Sprite_Data(0)->FrameEntry(0));
}

TEST_F(SpriteBuiltinsTest, ACollisionMaskBoxTakesItsEdgesInOrder)
{
    const int32_t index = Made(std::vector<uint32_t>(16 * 16, kOpaque), 16, 16);
    // The edges come as left 10, top 12, right 2 and bottom 4. Each pair is put in order by
    // itself, giving 2 to 10 across and 4 to 12 down.
    Call("sprite_collision_mask", {Ref(index), Num(0), Num(BBOX_MANUAL), Num(10), Num(12), Num(2), Num(4),
                                   Num(MASK_PRECISE), Num(0)});
    EXPECT_EQ(error, "");
    const CSprite* sprite = Sprite_Data(index);
    EXPECT_EQ(sprite->bbox.left, 2);
    EXPECT_EQ(sprite->bbox.right, 10);
    EXPECT_EQ(sprite->bbox.top, 4);
    EXPECT_EQ(sprite->bbox.bottom, 12);
    // The script's kind and the sprite's are separate sets of constants, so the value is
    // translated and not stored as it came.
    EXPECT_EQ(sprite->collisionKind, COLLISION_PRECISE);
    // The skeleton kind is refused with a script error, since this sprite is made of bitmaps.
    Call("sprite_collision_mask", {Ref(index), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(MASK_SKELETON),
                                   Num(0)});
    EXPECT_EQ(error, "sprite_collision_mask: kind cannot be bboxkind_spine for bitmap sprites");
}

TEST_F(SpriteBuiltinsTest, AVectorSpriteInAnArrayEndsTheCall)
{
    SpriteDataFile data;
    data.records = {ImageRecord(SolidPng(8, 8, kOpaque))};
    data.entries = {datafile::WholeImageEntry(8, 8, 0)};
    // The vector sprite stands between two bitmap ones, so the call has work before it and would
    // have more after it.
    datafile::SpriteEntry vector = PlainSprite("spr_vector", 8, 8, {});
    vector.form = datafile::SpriteEntry::Form::Extended;
    vector.kind = SPRITE_SWF;
    vector.vectorData = datafile::WriteVectorShapes(datafile::SWFShapes{});
    data.sprites = {PlainSprite("spr_a", 8, 8, {1}), vector, PlainSprite("spr_b", 8, 8, {1})};
    m_file = data.Write();
    ASSERT_TRUE(ReadSpriteChunks(m_file));
    RValue* sprites = Num(0);
    Array_FromReals(sprites, 3, 0.0, 1.0, 2.0);
    DebugConsoleCapture console;
    // The call goes through the array in order and stops with -1 at sprite 1. This is a console
    // line and not a script error.
    EXPECT_EQ(Number("sprite_prefetch_multi", {sprites}), -1);
    EXPECT_EQ(console.Text(), "sprite_prefetch_multi: not supported for vector sprites (sprite id 1)\n");
    EXPECT_NE(GR_Texture_GetRow(TexturePages_PageOfRecord(0))->texture->d3d, nullptr); // spr_a went first
    EXPECT_EQ(Number("sprite_flush", {Ref(0)}), 0);
    // Flushing takes the page's device texture away again, but the page keeps its row and its
    // texture record.
    EXPECT_EQ(GR_Texture_GetRow(TexturePages_PageOfRecord(0))->texture->d3d, nullptr);
    // An index without a sprite answers 0 here, not the -1 that a vector sprite gives.
    EXPECT_EQ(Number("sprite_prefetch", {Num(9)}), 0);
    Call("sprite_get_texture", {Ref(1), Num(0)});
    EXPECT_EQ(error, "sprite_get_texture: not supported for vector sprites");
}

TEST_F(SpriteBuiltinsTest, AStripIsSavedAsOnePng)
{
    GameFolders folders("sprite_strips");
    const int32_t index = Made(ColouredFrames(16, 16, {kOpaque, 0xFF0000FF, 0xFFFF0000}), 48, 16, 3);
    // Both built-ins write to the save folder: the strip as one picture of all frames, sprite_save
    // as frame 1 alone.
    Call("sprite_save_strip", {Ref(index), Str("strip.png")});
    Call("sprite_save", {Ref(index), Num(1), Str("frame.png")});
    int32_t width = 0, height = 0;
    std::vector<uint8_t> strip = GameFolders::Read(folders.SaveFile("strip.png"));
    ASSERT_TRUE(PNG_ReadHeader(strip.data(), uint32_t(strip.size()), &width, &height));
    // Width and height are checked as one number, 48 * 100 + 16 = 4816, which is clear as long as
    // the height is below 100.
    EXPECT_EQ(width * 100 + height, 4816);
    std::vector<uint8_t> frame = GameFolders::Read(folders.SaveFile("frame.png"));
    ASSERT_TRUE(PNG_ReadHeader(frame.data(), uint32_t(frame.size()), &width, &height));
    EXPECT_EQ(width * 100 + height, 1616);
    DebugConsoleCapture console;
    // Frames run from 0 to 2, so 3 has no bitmap. That is reported on the console.
    Call("sprite_save", {Ref(index), Num(3), Str("none.png")});
    EXPECT_EQ(console.Text(), "sprite_save() failed - no bitmap data available\n");
}

TEST_F(SpriteBuiltinsTest, TheConvexHullOfASquareAndItsReduction)
{
    // The opaque square covers only 0 to 9 of the 12 pixels each way, so the hull has to follow
    // the pixels and not the picture's border.
    std::vector<uint32_t> pixels(12 * 12, 0);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x)
            pixels[y * 12 + x] = kOpaque;
    }
    const int32_t index = Made(pixels, 12, 12);
    EXPECT_EQ(ArrayNumbers(*Call("sprite_get_convex_hull", {Ref(index)})),
              (std::vector<double>{9, 9, 9, 0, 0, 0, 0, 9}));
    // With at most 3 points, the edge from (9, 9) to (9, 0) shrinks to its middle, (9, 4.5), and
    // the other two corners stay.
    EXPECT_EQ(ArrayNumbers(*Call("sprite_get_convex_hull", {Ref(index), Num(3)})),
              (std::vector<double>{9, 4.5, 0, 0, 0, 9}));
    EXPECT_TRUE(ArrayNumbers(*Call("sprite_get_convex_hull", {Ref(index), Num(-1), Num(4)})).empty());
    // Without an opaque pixel there is no hull: the answer is an empty array.
    const int32_t empty = Made(std::vector<uint32_t>(4 * 4, 0), 4, 4);
    EXPECT_TRUE(ArrayNumbers(*Call("sprite_get_convex_hull", {Ref(empty)})).empty());
    Call("sprite_get_convex_hull", {});
    EXPECT_EQ(error, "sprite_get_convex_hull takes 1,2 or 3 parameters, called with 0\n");
}

TEST_F(SpriteBuiltinsTest, InfoDescribesTheSpriteAndItsFrames)
{
    SpriteDataFile data;
    // Each frame lies on a page of its own, so the page number in a frame's struct shows which
    // frame it describes.
    data.records = {ImageRecord(SolidPng(8, 8, kOpaque)), ImageRecord(SolidPng(8, 8, kOpaque))};
    data.entries = {datafile::WholeImageEntry(8, 8, 0), datafile::WholeImageEntry(8, 8, 1)};
    data.sprites = {PlainSprite("spr_info", 8, 8, {1, 2})};
    m_file = data.Write();
    ASSERT_TRUE(ReadSpriteChunks(m_file));
    RValue* info = Call("sprite_get_info", {Ref(0)});
    ASSERT_EQ(info->Kind(), VALUE_OBJECT);
    auto member = [&](ZZObjectBase* object, const char* name) { return object->FindVarSlotByName(name); };
    EXPECT_EQ(Text(*member(info->obj, "name")), "spr_info");
    EXPECT_EQ(member(info->obj, "num_subimages")->val, 2);
    // The kind is checked because a script can tell a bool from a real 0 or 1.
    EXPECT_EQ(member(info->obj, "use_mask")->Kind(), VALUE_BOOL);
    // The member is there even for a sprite without a nine slice, with undefined as its value.
    EXPECT_EQ(member(info->obj, "nineslice")->Kind(), VALUE_UNDEFINED);
    const RValue* frames = member(info->obj, "frames");
    ASSERT_EQ(frames->Kind(), VALUE_ARRAY);
    ASSERT_EQ(frames->arr->length, 2);
    EXPECT_EQ(member(frames->arr->items[1].obj, "texture")->val, TexturePages_PageOfRecord(1));
    EXPECT_EQ(member(frames->arr->items[1].obj, "original_width")->val, 8);
}

TEST_F(SpriteBuiltinsTest, DeletingDataFileSpritesAndSurfacesOfNoSize)
{
    SpriteDataFile data;
    data.records = {ImageRecord(SolidPng(8, 8, kOpaque))};
    data.entries = {datafile::WholeImageEntry(8, 8, 0)};
    data.sprites = {PlainSprite("spr_kept", 8, 8, {1})};
    m_file = data.Write();
    ASSERT_TRUE(ReadSpriteChunks(m_file));
    // A sprite from the data file cannot be deleted: the answer is -1 and the sprite stays. The
    // one made at run time further down answers 1.
    EXPECT_EQ(Number("sprite_delete", {Ref(0)}), -1);
    EXPECT_TRUE(Sprite_Exists(0));
    const int32_t surface = GR_Surface_Create(16, 8, -1, 6);
    RValue* surfaceRef = Num(0);
    // Turned by hand into a surface reference, with the type in the upper 32 bits and the
    // surface's index in the lower.
    surfaceRef->kind = VALUE_REF;
    surfaceRef->v64 = (int64_t(kRefSurface) << 32) | uint32_t(surface);
    RValue* none = Call("sprite_create_from_surface",
                        {surfaceRef, Num(0), Num(0), Num(0), Num(8), Num(0), Num(0), Num(0), Num(0)});
    // A width of 0 gives -1 and adds no row to the sprite table.
    EXPECT_EQ(none->v32, -1);
    EXPECT_EQ(Sprite_Count(), 1);
    RValue* made = Call("sprite_create_from_surface",
                        {surfaceRef, Num(0), Num(0), Num(16), Num(8), Num(0), Num(0), Num(3), Num(4)});
    ASSERT_EQ(made->Kind(), VALUE_REF);
    const CSprite* sprite = Sprite_Data(made->v32);
    EXPECT_EQ(sprite->width * 100 + sprite->height, 1608);
    // The last two arguments, 3 and 4, are the origin of the new sprite.
    EXPECT_EQ(sprite->xoffset, 3);
    // Only a 4 x 4 part is taken, while every frame has to have the sprite's 16 x 8.
    Call("sprite_add_from_surface", {made, surfaceRef, Num(0), Num(0), Num(4), Num(4), Num(0), Num(0)});
    EXPECT_EQ(sprite->numFrames, 2);
    EXPECT_EQ(sprite->bitmaps[1]->GetWidth(), 16); // resized to the sprite's size
    // `sprite` points to what this call deletes, so it must not be read from here on.
    EXPECT_EQ(Number("sprite_delete", {made}), 1);
    // `made` still holds index 1 after the deletion. The row is there but empty, so the reference
    // is refused although 1 is below the maximum of 2.
    Call("sprite_duplicate", {made});
    EXPECT_EQ(error, "sprite_duplicate argument 1 invalid reference to (sprite) - requested 1 max is 2");
    GR_Surface_Free(surface, true);
}

TEST_F(SpriteBuiltinsTest, DrawBuiltinsTakeAnInstancesOwnImageAndValues)
{
    const int32_t index = Made(ColouredFrames(8, 8, {kOpaque, 0xFF0000FF, 0xFFFF0000}), 24, 8, 3);
    auto* instance = new CInstance(20, 30, 100001, 0, false);
    instance->SetSprite(index);
    // Image 2 is the last of the three frames, so a fall back to frame 0 would show up in the
    // texture checked below.
    instance->i_imageindex = 2;
    instance->SetImageXScale(2);
    // Pending shows everything since the last flush, so the batch is emptied before each draw that
    // is looked at.
    GR_Batch_Flush();
    Call("draw_self", {}, instance);
    std::vector<VertexTCP> quad = Pending<VertexTCP>();
    ASSERT_EQ(quad.size(), 4u);
    EXPECT_EQ(quad[0].x, 20);
    EXPECT_EQ(quad[1].x, 36); // 8 pixels at scale 2
    EXPECT_EQ(quad[0].y, 30);
    GR_Batch_Flush();
    // The frame of -1 takes the instance's image_index, 2, while position and scale come from the
    // arguments.
    Call("draw_sprite_ext", {Ref(index), Num(-1), Num(0), Num(0), Num(1), Num(1), Num(0), Num(0xFFFFFF), Num(1)},
         instance);
    int32_t type = -1;
    uint32_t format = 0;
    GPUTexture* texture = nullptr;
    // Only the texture matters here: each frame of a run-time sprite has its own, so it tells
    // which frame was drawn.
    GR_Batch_PendingVertices(&type, &format, &texture);
    EXPECT_EQ(texture, GR_Texture_GetRow(Sprite_Data(index)->textures[2])->texture);
    GR_Batch_Flush();
    // Without an instance there is no sprite, position or scale to draw from, so the call is an
    // error.
    Call("draw_self", {});
    EXPECT_EQ(error, "draw_self() can only be called from an instance\n");
    Call("draw_sprite_tiled", {Ref(index), Num(0), Num(0), Num(0)});
    EXPECT_EQ(GR_Batch_PendingCount(), 0); // no room: nothing at all
    Call("draw_sprite", {Ref(index), Num(0), Num(10), Num(10)});
    EXPECT_EQ(GR_Batch_PendingCount(), 4);
}

// A megabyte of deflated zeros, or of one-bit Huffman codes, claims a picture of 16000 x 16000 and more: refused
// from its header, where decoding and making the sprite took a minute and gigabytes.
TEST_F(SpriteBuiltinsTest, DepartureAnImageOfMorePixelsThanTheBudgetIsRefusedBeforeItDecodes)
{
    GameFolders folders{"sprite_budget"};
    // The PNG claims 16384 x 16384 = 268435456 pixels, 16 times the budget of 16777216; the JPEG
    // claims 256000000.
    const struct {
        const char* file;
        std::vector<uint8_t> bytes;
        const char* line;
    } cases[] = {
        {"zeros.png", ZeroPng(16384, 16384),
         "ReadPNG :: 16384 x 16384 pixels refused: more than the budget of 16777216 pixels"},
        {"filler.jpg", FillerJpeg(16000, 16000, size_t(1) << 20),
         "JPEG_Decode :: 16000 x 16000 pixels refused: more than the budget of 16777216 pixels"},
    };
    for (const auto& c : cases) {
        // The file itself stays small, which shows that its length says nothing about the size of
        // the picture it claims.
        ASSERT_LT(c.bytes.size(), size_t(1100000)) << c.file;
        GameFolders::Write(folders.BundleFile(c.file), c.bytes);
        // A new capture for each case, so that the PNG's line cannot answer for the JPEG.
        DebugConsoleCapture console;
        const int32_t before = Sprite_Count();
        RValue* added = Call("sprite_add", {Str(c.file), Num(1), Num(0), Num(0), Num(0), Num(0)});
        EXPECT_EQ(added->v32, -1) << c.file;
        // A refused image leaves no empty row behind in the sprite table.
        EXPECT_EQ(Sprite_Count(), before) << c.file;
        EXPECT_TRUE(console.Heard(c.line)) << c.file << ": " << console.Text();
    }
}

TEST_F(SpriteBuiltinsTest, TheResourceGroupRegistersItsTableInOrderEachNameOnce)
{
    size_t count = 0;
    const BuiltinFunction* order = Resource_OrderTable(&count);
    std::set<std::string_view> names;
    int32_t last = -1;
    for (size_t i = 0; i < count; ++i) {
        // insert gives false as its second value for a name that is already in the set, so a name
        // listed twice fails here.
        EXPECT_TRUE(names.insert(order[i].name).second) << order[i].name;
        int32_t id = -1;
        if (!Function_Find(order[i].name, &id))
            continue; // a family this runner does not have yet
        // The ids have to rise along the table but may have gaps. `last` starts at -1 so that id 0
        // can come first.
        EXPECT_GT(id, last) << order[i].name;
        last = id;
        EXPECT_EQ(Function_GetRow(id)->argc, order[i].argc) << order[i].name;
    }
    int32_t id = -1;
    // The loop above passes over names that are not registered, so it would also pass if whole
    // families were absent. These names have to be there.
    for (const char* name : {"sprite_exists", "sprite_get_speed", "sprite_nineslice_create", "texture_is_ready",
                             "asset_get_ids", "asset_clear_tags", "script_execute_ext", "object_set_mask"})
        EXPECT_TRUE(Function_Find(name, &id)) << name;
    // Rows a family offers beyond the table follow it.
    int32_t tileset = -1;
    // Asserted, since without the row there is no id to compare with the last one of the table.
    ASSERT_TRUE(Function_Find("tileset_get_uvs", &tileset));
    EXPECT_GT(tileset, last);
}

} // namespace
