// texturegroup_add as scripts call it: pages from files and buffers, sprites from JSON text and from the equal
// struct, the defaults and swaps of a definition, frames on the group's pages, nine slices, masks from arrays and
// shapes, the embedded sequence's keys, and the reports and errors of a faulty document.
#include "SpriteFixtures.h"

#include "assets/NineSlice.h"
#include "assets/SpriteDef.h"
#include "assets/Sprite_Sequence.h"
#include "assets/Texture_Builtins.h"
#include "assets/TextureGroups.h"
#include "core/RValue_Local.h"
#include "data/Buffer_Manager.h"
#include "data/Json_Value.h"
#include "render/Graphics_Builtins.h"
#include "script/Code_Function.h"
#include "support/BuiltinCaller.h"
#include "support/GameFolders.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace spritedef_test {

// In the order the group met its sprites: its struct's order, which the names' ids decide, not the text's.
std::vector<SpriteSequenceDef> g_sequences;

// Takes the place of the hook that builds a sequence. It keeps a copy of the definition, so a test
// can still read it after texturegroup_add has returned, and hands back null, so the sprite gets
// no sequence object from it.
ZZObjectBase* CaptureSequence(const SpriteSequenceDef& def)
{
    g_sequences.push_back(def);
    return nullptr;
}

// Runs texturegroup_add through the built-in table against real files in a test folder. The
// groups, the function table and the sequence hooks are global, so SetUp and TearDown both have to
// put them in order, or one test's names and hooks would reach the next.
class SpriteDefTest : public SpriteTest, public BuiltinCaller {
protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        // A group left by an earlier test would make its name count as in use, and adding it again
        // is an error.
        TextureGroups_FreeAll();
        Function_Free();
        Texture_ProvideGraphicsHandlers();
        Graphics_RegisterBuiltins();
        Graphics_ForgetProvidedHandlers();
        // Two pages of 4 x 4 in different colours. They have to be on disk before a test calls
        // Add, since a file that is not found ends the call with an error.
        GameFolders::Write(m_folders.BundleFile("a.png"), SolidPng(4, 4, 0xFF0000FF));
        GameFolders::Write(m_folders.BundleFile("b.png"), SolidPng(4, 4, 0xFF00FF00));
        m_savedHooks = Sprite_SequenceHooks();
        // The new set starts as a copy of the saved one, so only `build` changes and the other
        // hooks keep working.
        SpriteSequenceHooks hooks = m_savedHooks;
        hooks.build = CaptureSequence;
        Sprite_SetSequenceHooks(hooks);
        g_sequences.clear();
    }
    void TearDown() override
    {
        // The real hooks come back first, then the groups go, and only then does the base class
        // empty the sprite and texture tables that the groups' lists refer to.
        Sprite_SetSequenceHooks(m_savedHooks);
        TextureGroups_FreeAll();
        Function_Free();
        SpriteTest::TearDown();
    }

    // texturegroup_add(name, images, definitions); the script error, if any, in `error`.
    void Add(const char* name, RValue&& images, RValue&& definitions)
    {
        // Add takes over both values: all three arguments are freed below once the call is done. A
        // caller must not free what it passed, and one that still needs its value has to pass a
        // copy.
        RValue args[3] = {String(name), std::move(images), std::move(definitions)};
        CallWith("texturegroup_add", args, 3);
        for (RValue& arg : args)
            RValue_Free(&arg);
    }
    void AddJson(const char* name, const std::string& json)
    {
        // The order of the files sets the page numbers: a "tp" of 0, or none, means a.png, and 1
        // means b.png.
        Add(name, Images({"a.png", "b.png"}), String(json.c_str()));
    }
    static RValue Images(std::initializer_list<const char*> names)
    {
        RValue array;
        RValue_InitUnset(&array);
        Array_FromRealsOrStrings(&array, 0);
        for (const char* name : names) {
            RValue text = String(name);
            Array_AppendValue(&array, &text);
            RValue_Free(&text);
        }
        // The caller owns the array; in these tests it goes straight to Add, which frees it.
        return array;
    }
    // The group's sprites by their index in its list.
    static CSprite* SpriteOf(const char* group, size_t i)
    {
        // Null for an unknown group as well as for an index past the end of its list, which is
        // what lets Named stop.
        int32_t id = -1;
        const TextureGroup* g = TextureGroup_FindByName(group, &id);
        return g && i < g->sprites.size() ? Sprite_Data(g->sprites[i]) : nullptr;
    }

    // The group's sprite of that name.
    static const CSprite* Named(const char* group, const char* name)
    {
        // The loop has no bound of its own. It ends when SpriteOf gives null past the last sprite,
        // so a name that is not in the group gives null too.
        for (size_t i = 0;; ++i) {
            const CSprite* sprite = SpriteOf(group, i);
            if (!sprite || std::string(sprite->name) == name)
                return sprite;
        }
    }

    GameFolders m_folders{"spritedef_tests"};
    SpriteSequenceHooks m_savedHooks;
};

// Each part takes another path: a box with left 10 greater than right 4, a first frame that leans
// on the sprite's size, a second with its own page and width, a 7 where a struct belongs, a nine
// slice with one edge, and a sprite with next to nothing.
const char* const kDocument = R"({"sprites": {
    "spr_door": {"width": 8, "height": 4, "xoffset": 1, "yoffset": 2, "bbox_left": 10, "bbox_right": 4,
                 "frame_speed": 15, "frame_type": 1, "rotated_bounds": true,
                 "frames": [{"x": 4, "y": 0}, {"tp": 1, "w": 2, "crop_width": 3}, 7],
                 "nineslice": {"left": 4}},
    "spr_blank": {"frames": [{}]}
}})";

TEST_F(SpriteDefTest, JsonTextAndTheEqualStructGiveTheSameSprites)
{
    AddJson("from_text", kDocument);
    ASSERT_EQ(error, "");
    RValueLocal document;
    ASSERT_TRUE(Json_ParseTextOrRaise(kDocument, &document.v));
    // `document` releases its value at the end of the test and Add releases what it is given, so
    // the struct is passed as a copy with a reference of its own. Passing document.v itself would
    // release it twice.
    RValue copy;
    RValue_InitUnset(&copy);
    RValue_Copy(&copy, &document.v);
    Add("from_struct", Images({"a.png", "b.png"}), std::move(copy));
    ASSERT_EQ(error, "");
    int32_t id = -1;
    const TextureGroup* text = TextureGroup_FindByName("from_text", &id);
    const TextureGroup* structure = TextureGroup_FindByName("from_struct", &id);
    ASSERT_TRUE(text && structure);
    EXPECT_EQ(text->type, TEXTUREGROUP_ADDED);
    ASSERT_EQ(text->sprites.size(), 2u);
    ASSERT_EQ(structure->sprites.size(), 2u);
    // Comparing by index works because both documents have the same names, and so the same order
    // in their structs.
    for (size_t i = 0; i < 2; ++i) {
        const CSprite* a = SpriteOf("from_text", i);
        const CSprite* b = SpriteOf("from_struct", i);
        ASSERT_TRUE(a && b);
        EXPECT_STREQ(a->name, b->name);
        EXPECT_EQ(a->width, b->width);
        EXPECT_EQ(a->numFrames, b->numFrames);
        EXPECT_EQ(a->bbox.left, b->bbox.left);
        EXPECT_EQ(a->bbox.right, b->bbox.right);
        for (int32_t f = 0; f < a->numFrames; ++f) {
            EXPECT_EQ(a->frames[f]->x, b->frames[f]->x);
            EXPECT_EQ(a->frames[f]->width, b->frames[f]->width);
        }
    }

    const CSprite* door = Named("from_text", "spr_door");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->numFrames, 2); // the element that is no struct makes no frame
    // The box was given as left 10 and right 4; the two are swapped, so that left is never past
    // right.
    EXPECT_EQ(door->bbox.left, 4);
    EXPECT_EQ(door->bbox.right, 10);
    // Top and bottom are not in the document: they default to 0 and height - 1, here 4 - 1 = 3.
    EXPECT_EQ(door->bbox.top, 0);
    EXPECT_EQ(door->bbox.bottom, 3);
    EXPECT_EQ(door->playbackSpeed, 15);
    EXPECT_EQ(door->playbackSpeedType, 1);
    EXPECT_EQ(door->collisionKind, COLLISION_ROTATED);
    EXPECT_EQ(door->xoffset, 1);
    // A frame without "tp" lies on page 0, and without "w" it takes the sprite's width of 8.
    EXPECT_EQ(door->frames[0]->page, text->textures[0]);
    EXPECT_EQ(door->frames[0]->x, 4);
    EXPECT_EQ(door->frames[0]->width, 8);
    EXPECT_EQ(door->frames[1]->page, text->textures[1]);
    // "w" and "crop_width" are separate values: 2 and 3 both arrive as given. The original height
    // is not given and comes from the sprite's height of 4.
    EXPECT_EQ(door->frames[1]->width, 2);
    EXPECT_EQ(door->frames[1]->cropWidth, 3);
    EXPECT_EQ(door->frames[1]->originalHeight, 4);
    // The struct has no key that switches it on; being there is enough. Edges left out are -1, not
    // 0, and the tile modes start at 0.
    ASSERT_TRUE(door->NineSliceEnabled());
    EXPECT_EQ(door->nineSlice->left, 4);
    EXPECT_EQ(door->nineSlice->top, -1);
    EXPECT_EQ(door->nineSlice->right, -1);
    EXPECT_EQ(door->nineSlice->bottom, -1);
    EXPECT_EQ(door->nineSlice->tilemode[4], 0);
    // Neither sprite has "messages" or "frame_info", so the build hook is not called at all.
    EXPECT_EQ(door->sequence, nullptr);
    EXPECT_TRUE(g_sequences.empty());

    // Without width and height: -1 sizes, frames of -1 and the box's right and bottom of -2 swapped with 0.
    const CSprite* blank = Named("from_text", "spr_blank");
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->width, -1);
    EXPECT_EQ(blank->frames[0]->width, -1);
    EXPECT_EQ(blank->bbox.left, -2);
    EXPECT_EQ(blank->bbox.right, 0);
    EXPECT_EQ(blank->bbox.top, -2);
    EXPECT_FALSE(blank->NineSliceEnabled());
    // A page read later from the group's files.
    const TexturePage* page = GR_Texture_GetRow(text->textures[1]);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->dataFileIndex, -2);
    EXPECT_NE(text->fileNames[1].find("b.png"), std::string::npos);
}

TEST_F(SpriteDefTest, FaultyDocumentsAreReportedAndOnlyAnUnknownTopLevelKeyFails)
{
    // Faults inside a sprite or a frame go to the console and leave `error` empty, so the capture
    // has to be in place before the first call.
    DebugConsoleCapture console;
    AddJson("g1", R"({"sprites": {"spr_a": {"width": 2, "wobble": 1, "frames": [{"tp": 5, "spin": 1}]},
                      "spr_b": 3}})");
    EXPECT_EQ(error, "");
    EXPECT_TRUE(console.Heard("unknown sprite definition key \"wobble\" for sprite \"spr_a\"\n"));
    EXPECT_TRUE(console.Heard("unknown frame definition key \"spin\" for sprite \"spr_a\"\n"));
    EXPECT_TRUE(console.Heard("sprite definition for \"spr_b\" must be a struct\n"));
    // A "tp" past the group's pages names no page.
    EXPECT_TRUE(console.Heard("sprite \"spr_a\" frame tp 5 is outside")) << console.Text();
    // The frame is made all the same, with -1 as its page.
    EXPECT_EQ(Sprite_Data(Sprite_Find("spr_a"))->frames[0]->page, -1);

    // Counted just before the call, because the sprites of g1 are still in the table.
    const int32_t before = Sprite_Count();
    AddJson("g2", R"({"extra": 1, "sprites": {"spr_c": {"width": 3}}})");
    EXPECT_EQ(Sprite_Count(), before + 1); // the sprite is made all the same
    EXPECT_EQ(error, "unknown texture group style key extra");
    AddJson("g2b", R"({"sprites": {"spr_d": {"frames": 4}}})");
    EXPECT_TRUE(console.Heard("sprite \"spr_d\" frames entry should be an array\n"));

    // Each call here ends with a script error. The first relies on the group g1 made at the top of
    // the test: "G1" differs from it only in case and still clashes.
    const struct {
        const char* name;
        std::function<void()> call;
        const char* error;
    } errors[] = {
        {"a name in use (any case)", [&] { AddJson("G1", "{}"); },
         "texturegroup_add(): error - texture group with name \"G1\" already exists\n"},
        {"a missing file", [&] { Add("g3", String("nowhere.png"), String("{}")); },
         "unable to find texture nowhere.png\n"},
        {"JSON cut short", [&] { AddJson("g4", R"({"sprites": {"a": )"); }, "json parsing error - "},
    };
    for (const auto& e : errors) {
        // Cleared so that the message of the row before cannot pass for this one's.
        error.clear();
        e.call();
        // rfind from position 0 gives 0 only if the message starts with the expected text. A
        // prefix is enough because the JSON row's message goes on with the parser's own words.
        EXPECT_EQ(error.rfind(e.error, 0), 0u) << e.name << ": " << error;
    }
}

TEST_F(SpriteDefTest, BuffersServeAsImagesAndAreHeldWhileTheGroupLives)
{
    const int32_t buffer = Buffer_Create(16, 1, 1);
    // Builds a buffer reference by hand: the type in the upper 32 bits, the index in the lower 32.
    // The index passes through uint32_t first, since a negative one would otherwise spread its
    // sign over the type.
    auto ref = [](int32_t id) {
        RValue value;
        RValue_InitUnset(&value);
        value.kind = VALUE_REF;
        value.v64 = int64_t(uint64_t(uint32_t(REFTYPE_BUFFER)) << 32 | uint32_t(id));
        return value;
    };
    Add("from_buffer", ref(buffer), String(R"({"sprites": {"s": {"width": 4, "height": 4, "frames": [{}]}}})"));
    EXPECT_EQ(error, "");
    // The group counts as one user of the buffer from the moment it is added.
    EXPECT_EQ(Buffer_Get(buffer)->m_inUseCount, 1);
    int32_t id = -1;
    const TextureGroup* group = TextureGroup_FindByName("from_buffer", &id);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->buffers[0], buffer);
    Add("bad_buffer", ref(buffer + 50), String("{}"));
    EXPECT_EQ(error, "invalid buffer reference");
    // `id` is still the group found above, as the failed call does not touch it. Deleting the
    // group gives the use back, and the buffer itself is deleted only after its count is 0.
    TextureGroup_Delete(id);
    EXPECT_EQ(Buffer_Get(buffer)->m_inUseCount, 0);
    Buffer_Delete(buffer);
}

TEST_F(SpriteDefTest, MasksComeFromArraysOrShapes)
{
    DebugConsoleCapture console;
    AddJson("masks", R"({"sprites": {
        "spr_ellipse": {"width": 10, "height": 10, "bbox_kind": 2, "frames": [{}]},
        "spr_spine": {"width": 8, "height": 1, "bbox_kind": 4},
        "spr_three": {"width": 8, "height": 2, "frames": [{}, {}, {}], "collision_masks": [[1, 2], [3, 4, 5], 9]},
        "spr_one": {"width": 8, "height": 1, "collision_mask": [255, 7]}
    }})");
    ASSERT_EQ(error, "");
    const CSprite* ellipse = Sprite_Data(Sprite_Find("spr_ellipse"));
    ASSERT_EQ(ellipse->maskCount, 1);
    const uint8_t* bits = ellipse->masks[0].bits; // 10 rows of 2 bytes
    // The highest bit of a byte is its leftmost pixel. For (9, 9) that is byte 9 * 2 + 1 = 19 and
    // bit 0x80 >> 1 = 0x40.
    auto set = [&](int x, int y) { return (bits[y * 2 + x / 8] & (0x80 >> (x % 8))) != 0; };
    // The centre and the middle of the left edge lie inside the ellipse, while two opposite
    // corners of the box stay clear.
    EXPECT_TRUE(set(5, 5));
    EXPECT_TRUE(set(0, 5));
    EXPECT_FALSE(set(0, 0));
    EXPECT_FALSE(set(9, 9));

    const CSprite* spine = Sprite_Data(Sprite_Find("spr_spine"));
    // The sprite still gets its one mask, but an empty one, next to the report.
    ASSERT_EQ(spine->maskCount, 1);
    EXPECT_EQ(spine->masks[0].bits[0], 0);
    EXPECT_TRUE(console.Heard("error unable to set a spine collision for sprite \"spr_spine\"\n"));

    // Three frames, two arrays (the element that is no array is passed over): three masks, the third empty.
    const CSprite* three = Sprite_Data(Sprite_Find("spr_three"));
    ASSERT_EQ(three->maskCount, 3);
    EXPECT_EQ(three->maskPerFrame, 1);
    // Rows of 8 pixels take one byte, so bits[1] is the second row. The second array is one byte
    // too long: its first two are used and the surplus is reported, with masks numbered from 0.
    EXPECT_EQ(three->masks[0].bits[1], 2);
    EXPECT_EQ(three->masks[1].bits[1], 4);
    EXPECT_EQ(three->masks[2].bits[0], 0);
    EXPECT_TRUE(console.Heard("error unexpected number of masks for sprite \"spr_three\" expected 3 got 2\n"));
    EXPECT_TRUE(console.Heard("error unexpected size of mask 1 for sprite \"spr_three\" expected 2 got 3\n"));

    const CSprite* one = Sprite_Data(Sprite_Find("spr_one"));
    // The singular key takes the bytes directly, without an outer array, and gives one mask even
    // to a sprite without frames. A mask of 8 x 1 needs one byte, the 255.
    ASSERT_EQ(one->maskCount, 1);
    EXPECT_EQ(one->masks[0].bits[0], 255);
}

TEST_F(SpriteDefTest, MessagesAndFrameTimingsMakeTheEmbeddedSequence)
{
    AddJson("seq", R"({"sprites": {
        "spr_timed": {"width": 4, "height": 4, "frames": [{}, {}],
                      "frame_info": [{"frame": 0, "duration": 2, "image_index": 1}, {"frame": 2, "duration": 1}]},
        "spr_told": {"width": 4, "height": 4, "frame_speed": 12, "frames": [{}, {}, {}],
                     "messages": [{"frame": 2, "message": "hi"}, {"frame": 2.5}]}
    }})");
    ASSERT_EQ(error, "");
    // Either key is enough for a sequence: spr_timed has only "frame_info" and spr_told only
    // "messages".
    ASSERT_EQ(g_sequences.size(), 2u);
    // spr_told's, the one with messages: its message records in order and, without timings, one key per frame.
    const SpriteSequenceDef& told = g_sequences[0].messages.empty() ? g_sequences[1] : g_sequences[0];
    ASSERT_EQ(told.messages.size(), 2u);
    EXPECT_EQ(told.messages[0].frame, 2);
    EXPECT_STREQ(told.messages[0].text, "hi");
    // A record without "message" is kept, with a null text.
    EXPECT_EQ(told.messages[1].text, nullptr);
    EXPECT_EQ(told.playbackSpeed, 12);
    // Three frames of length 1 each make a length of 3, and key k shows image k from frame k on.
    EXPECT_EQ(told.length, 3);
    ASSERT_EQ(told.frames.size(), 3u);
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(told.frames[size_t(k)].frame, k);
        EXPECT_EQ(told.frames[size_t(k)].length, 1);
        EXPECT_EQ(told.frames[size_t(k)].image, k);
    }
}

} // namespace spritedef_test
