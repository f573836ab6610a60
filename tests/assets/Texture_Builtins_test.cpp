// The texture and texture-group built-ins as scripts call them: texture values as checked handles, coordinates and
// sizes, the global scale, GPU memory made, asked for and released, the groups' names, lists, status, loads and
// modes, and the lines and errors of unknown names.
#include "TextureFixtures.h"

#include "assets/Function_Resource.h"
#include "assets/Texture_Builtins.h"
#include "core/RValue_Local.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D_Texture.h"
#include "render/Graphics_Builtins.h"
#include "support/BuiltinCaller.h"
#include "support/RenderFrame.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// Runs each test against freshly reset textures and newly registered built-ins. Tests call the
// built-ins by script name through BuiltinCaller and read the outcome in three places: the
// returned number, LastResult() for arrays and references, and error for raised messages.
class TextureBuiltinsTest : public ::testing::Test, public BuiltinCaller {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, though TearDown still runs.
        // The clearing calls below come before the registrations, so that they cannot undo them.
        ASSERT_TRUE(m_session.Started());
        ResetTextures();
        Function_Free();
        Texture_ProvideGraphicsHandlers();
        Graphics_RegisterBuiltins();
        Resource_RegisterBuiltins();
        Graphics_ForgetProvidedHandlers();
    }
    void TearDown() override
    {
        // Pending draws go out while the textures they may use still exist; the textures are reset
        // last.
        GR_Batch_Flush();
        Function_Free();
        ResetTextures();
    }

    // A data file of two groups: "Level" (default, page 0, sprite 7, font 2) and "Castle" (dynamic, page 1).
    void LoadGroups()
    {
        TextureDataFile data;
        // Groups name their pages by position in this list, so Castle's {1} is the 2 x 2 image.
        data.records = {ImageRecord(SolidPng(4, 4, 0xFF0000FF)), ImageRecord(SolidPng(2, 2, 0xFF00FF00))};
        datafile::TextureGroupRecord level, castle;
        level.name = "Level";
        level.textures = {0};
        level.sprites = {7};
        level.fonts = {2};
        castle.name = "Castle";
        // Level keeps the record's default type. The load test depends on this difference: Castle
        // can be loaded and unloaded, Level cannot be unloaded.
        castle.type = 1;
        castle.textures = {1};
        data.groups = {level, castle};
        // Held in the fixture rather than in a local, so the bytes outlive this call and are still
        // there during TearDown.
        m_file = data.Write();
        // A failure here leaves only this helper; the calling test carries on with the failure
        // recorded.
        ASSERT_TRUE(ReadTextureChunks(m_file));
    }

    // Builds the argument array that CallWith takes. m_args holds the copied values, and m_flat
    // repeats their payload, flags and kind side by side in plain RValues. Both are cleared on
    // entry, so the returned pointer is good only until the next call.
    RValue* Args(std::initializer_list<RValue*> values)
    {
        m_args.clear();
        for (RValue* value : values) {
            m_args.emplace_back();
            RValue_Copy(&m_args.back().v, value);
        }
        m_flat.clear();
        for (RValueLocal& local : m_args) {
            m_flat.emplace_back();
            m_flat.back().v64 = local.v.v64;
            m_flat.back().flags = local.v.flags;
            m_flat.back().kind = local.v.kind;
        }
        // Taken after the loop, because the vector may move its storage while it grows.
        return m_flat.data();
    }

    // Calls a built-in with one string argument. Args makes its own copy of the value, and the
    // local stays alive until the call has returned. Where the built-in gives an array, read
    // LastResult() instead of the returned number.
    double CallText(const char* name, const char* text)
    {
        RValueLocal value;
        RValue_InitString(&value.v, text);
        return CallWith(name, Args({&value.v}), 1);
    }

    // Calls a built-in with one VALUE_PTR argument. The pointer may be a real address or a page id
    // cast to a pointer, since texture values come in both forms. The const_cast only satisfies
    // the type of the field.
    double CallPointer(const char* name, const void* pointer)
    {
        RValueLocal value;
        value.v.kind = VALUE_PTR;
        value.v.ptr = const_cast<void*>(pointer);
        return CallWith(name, Args({&value.v}), 1);
    }

    // Declared first, so it is destroyed after the argument values and file bytes below.
    RenderSession m_session{RenderSession::Device::Headless, 32, 32};
    std::vector<uint8_t> m_file;
    // A deque adds elements at its end without moving the earlier ones, so the RValueLocal objects
    // stay where they were built.
    std::deque<RValueLocal> m_args;
    std::vector<RValue> m_flat;
};

TEST_F(TextureBuiltinsTest, TextureValuesAreLiveEntriesOrPageIdsNeverRawAddresses)
{
    const uint32_t pixels[16] = {};
    const int32_t page = GR_Texture_Create(4, 4, pixels, sizeof pixels, 6, 0);
    TexturePageEntry entry{1, 2, 2, 1, 3, 4, 2, 1, 4, 2, int16_t(page)};
    // A page id stands for the full page: corners 0,0 to 1,1, no trim offset, and the full size in
    // both directions.
    const std::vector<double> whole = {0, 0, 1, 1, 0, 0, 1, 1};

    CallPointer("texture_get_uvs", reinterpret_cast<void*>(intptr_t(page)));
    EXPECT_EQ(ArrayNumbers(LastResult()), whole);
    // An unregistered address names no entry, whatever lies there.
    CallPointer("texture_get_uvs", &entry);
    EXPECT_EQ(ArrayNumbers(LastResult()), whole);
    GR_TPE_Register(&entry);
    CallPointer("texture_get_uvs", &entry);
    // On the 4 x 4 page the entry at (1, 2) of size 2 x 1 spans 1/4 to 3/4 across and 2/4 to 3/4
    // down. The offsets 3 and 4 pass through unchanged, and the trimmed 2 x 1 is half of the
    // original 4 x 2 each way.
    EXPECT_EQ(ArrayNumbers(LastResult()), (std::vector<double>{0.25, 0.5, 0.75, 0.75, 3, 4, 0.5, 0.5}));
    // The entry lives on the stack, so it has to leave the registry before the test returns.
    GR_TPE_Unregister(&entry);

    // The page is 4 pixels wide, yet the answer is 1: the size is a fraction of the page, not a
    // pixel count. The invalid id -1 gives 1 as well.
    EXPECT_EQ(CallPointer("texture_get_width", reinterpret_cast<void*>(intptr_t(page))), 1);
    EXPECT_EQ(Call("texture_get_height", {-1}), 1);
    EXPECT_EQ(Call("texture_get_width", {double(page)}), 1);
}

TEST_F(TextureBuiltinsTest, TheGlobalScaleTakesOnlyPowersOfTwo)
{
    for (double bad : {3.0, 0.0, -2.0}) {
        Call("texture_global_scale", {bad});
        EXPECT_EQ(error, "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)")
            << bad;
    }
    Call("texture_global_scale", {4});
    // Relies on error being cleared for each call, since the three refused values above had set
    // it.
    EXPECT_EQ(error, "");
    EXPECT_EQ(Image_GlobalScale(), 4);
}

TEST_F(TextureBuiltinsTest, GPUMemoryIsReadyAfterAPrefetchAndGoneAfterAFlush)
{
    LoadGroups();
    // The built-ins take the page id, which is looked up here from the record's position in the
    // file.
    const int32_t page = TexturePages_PageOfRecord(1);
    EXPECT_EQ(Call("texture_is_ready", {double(page)}), 0);
    // Prefetch and flush return -1 even when they work, so success shows only through
    // texture_is_ready.
    EXPECT_EQ(Call("texture_prefetch", {double(page)}), -1);
    EXPECT_EQ(Call("texture_is_ready", {double(page)}), 1);
    EXPECT_EQ(Call("texture_flush", {double(page)}), -1);
    EXPECT_EQ(Call("texture_is_ready", {double(page)}), 0);

    // Only Castle's page has been touched so far, so Level is not ready. The varied spellings show
    // that group names match without regard to case.
    EXPECT_EQ(CallText("texture_is_ready", "level"), 0);
    CallText("texture_prefetch", "LEVEL");
    EXPECT_EQ(CallText("texture_is_ready", "Level"), 1);
    EXPECT_EQ(TextureGroup_GetStatus(0), 3);
    CallText("texture_flush", "Level");
    EXPECT_EQ(CallText("texture_is_ready", "Level"), 0);

    DebugConsoleCapture console;
    // An unknown group answers 0, just like a known one that is not ready; the console line is
    // what tells them apart.
    EXPECT_EQ(CallText("texture_is_ready", "nope"), 0);
    CallText("texture_prefetch", "nope");
    CallText("texture_flush", "nope");
    EXPECT_TRUE(console.Heard("texture_is_ready(): Texture group nope not found\n"));
    EXPECT_TRUE(console.Heard("texture_prefetch(): Texture group nope not found\n"));
    EXPECT_TRUE(console.Heard("texture_flush(): Texture group nope not found\n"));
}

TEST_F(TextureBuiltinsTest, GroupListsAreArraysOfPagesAndAssetReferences)
{
    LoadGroups();
    CallText("texturegroup_get_sprites", "level");
    ASSERT_EQ(LastResult().Kind(), VALUE_ARRAY);
    ASSERT_EQ(LastResult().arr->length, 1);
    EXPECT_EQ(LastResult().arr->items[0].Kind(), VALUE_REF);
    // A reference packs the asset type into the upper 32 bits and the index into the lower, here
    // 0x0100000100000007. The cast to 64 bits must come before the shift, or the type would be
    // lost.
    EXPECT_EQ(LastResult().arr->items[0].v64, int64_t(0x1000001) << 32 | 7);
    CallText("texturegroup_get_fonts", "level");
    EXPECT_EQ(LastResult().arr->items[0].v64, int64_t(0x1000006) << 32 | 2);
    CallText("texturegroup_get_tilesets", "level");
    EXPECT_EQ(LastResult().arr->length, 0);
    CallText("texturegroup_get_textures", "castle");
    ASSERT_EQ(LastResult().arr->length, 1);
    EXPECT_EQ(LastResult().arr->items[0].Kind(), VALUE_PTR);
    // The pointer's value is the page id itself, the same form CallPointer passes in.
    EXPECT_EQ(LastResult().arr->items[0].ptr, reinterpret_cast<void*>(intptr_t(TexturePages_PageOfRecord(1))));
    CallText("texturegroup_get_sprites", "unknown");
    EXPECT_EQ(LastResult().Kind(), VALUE_ARRAY);
    EXPECT_EQ(LastResult().arr->length, 0);
    // A missing argument raises an error, unlike the unknown name above, which gives an empty
    // array.
    CallWith("texturegroup_get_textures", nullptr, 0);
    EXPECT_EQ(error, "texturegroup_get_textures() - needs the name of the texture group");

    CallWith("texturegroup_get_names", nullptr, 0);
    ASSERT_EQ(LastResult().arr->length, 2);
    EXPECT_EQ(Text(LastResult().arr->items[0]), "Level");
    EXPECT_EQ(Text(LastResult().arr->items[1]), "Castle");
    EXPECT_EQ(CallText("texturegroup_exists", "CASTLE"), 1);
    EXPECT_EQ(CallText("texturegroup_exists", "tower"), 0);
    // A number is not taken as a group index: group 1 exists, yet the answer is 0.
    EXPECT_EQ(Call("texturegroup_exists", {1}), 0);
    EXPECT_EQ(CallText("texturegroup_delete", "Castle"), 0); // only groups added at run time
    EXPECT_NE(TextureGroup_Get(1), nullptr);
}

TEST_F(TextureBuiltinsTest, LoadsStatusAndUnloadsByName)
{
    LoadGroups();
    DebugConsoleCapture console;
    // Loading a Default group returns 0 and only logs a line, while unloading it returns -1, the
    // same as for an unknown name.
    EXPECT_EQ(CallText("texturegroup_load", "Level"), 0);
    EXPECT_TRUE(console.Heard("is of type Default"));
    EXPECT_EQ(CallText("texturegroup_unload", "Level"), -1);
    EXPECT_EQ(CallText("texturegroup_load", "tower"), -1);
    EXPECT_TRUE(console.Heard("texturegroup_load(): Texture group \"tower\" not found\n"));
    EXPECT_EQ(CallText("texturegroup_get_status", "tower"), -1);
    EXPECT_TRUE(console.Heard("texturegroup_get_status(): Texture group \"tower\" not found\n"));
    EXPECT_EQ(CallText("texturegroup_unload", "tower"), -1);
    EXPECT_TRUE(console.Heard("texturegroup_unload(): Texture group \"tower\" not found\n"));
    EXPECT_EQ(Call("texturegroup_load", {3}), -1);

    // The castle's page lies in the data file, so a load made at once finds it resident.
    TextureLoadManager_Get()->async = false;
    // With async off, the status goes from 0 to 3 within the load call and back to 0 on unload, so
    // no waiting is needed between the checks.
    EXPECT_EQ(CallText("texturegroup_get_status", "Castle"), 0);
    EXPECT_EQ(CallText("texturegroup_load", "Castle"), 0);
    EXPECT_EQ(CallText("texturegroup_get_status", "Castle"), 3);
    EXPECT_EQ(CallText("texturegroup_unload", "Castle"), 0);
    EXPECT_EQ(CallText("texturegroup_get_status", "Castle"), 0);
}

TEST_F(TextureBuiltinsTest, SetModeWithASpriteThatDoesNotExistSwitchesBack)
{
    TextureSpriteHooks hooks;
    // Makes sprite 3 the only one that exists, so 99 is refused and 3 accepted without loading any
    // sprites.
    hooks.exists = [](int32_t sprite) { return sprite == 3; };
    Texture_SetSpriteHooks(hooks);
    DebugConsoleCapture console;
    EXPECT_EQ(Call("texturegroup_set_mode", {1, 0, 99}), -1);
    EXPECT_TRUE(console.Heard("texturegroup_mode: Specified sprite 99 does not exist, switching back to default\n"));
    // The first argument runs opposite to autoload: 1 leaves it false, and 0 below makes it true.
    EXPECT_FALSE(TextureLoadManager_Get()->autoload);
    EXPECT_EQ(TextureLoadManager_Get()->defaultSprite, -1);
    Call("texturegroup_set_mode", {0, 0, 3});
    EXPECT_TRUE(TextureLoadManager_Get()->autoload);
    EXPECT_EQ(TextureLoadManager_Get()->defaultSprite, 3);
}

TEST_F(TextureBuiltinsTest, TileSetsWithoutATableRaiseTheirError)
{
    // The fixture loads no tile sets, so even index 0 is missing. Both built-ins raise the same
    // text.
    Call("tileset_get_uvs", {0});
    EXPECT_EQ(error, "Trying to get texture from non-existing tileset.");
    Call("tileset_get_texture", {0});
    EXPECT_EQ(error, "Trying to get texture from non-existing tileset.");
    EXPECT_EQ(Call("texture_debug_messages", {2}), -1);
    EXPECT_EQ(Texture_DebugLevel(), 2);
}

} // namespace
