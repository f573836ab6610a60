// Tile sets: the BGND chunk read (versions 1 and 2, every bad position or count refused naming the chunk), the table
// (names, deletion and the data file's tile sets given back), tileset_get_info's struct, and what the texture built-ins
// and texture groups reach of the tile sets.
#include "rooms/CBackground.h"

#include "assets/Function_Resource.h"
#include "assets/TexturePages.h"
#include "datafile/Chunk_BGND.h"
#include "datafile/Chunk_STRG.h"
#include "datafile/Chunk_TPAG.h"
#include "rooms/Layer_Builtins.h"
#include "support/BuiltinCall.h"
#include "support/ChunkFixture.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using datafile::BackgroundRecord;

// Tile 7 is static (7, 7, 7, 0), tile 8 animated (7, 8, 9, 0), tile 9's row starts with 0; the others hold 0.
BackgroundRecord Animated(const char* name)
{
    // The frame table has one row of framesPerTile entries per tile, so 10 tiles of 4 need 40
    // entries. Tile 7's row starts at 7 * 4 = 28, tile 8's at 32 and tile 9's at 36; entry 37 is
    // therefore tile 9's second, behind a leading 0.
    BackgroundRecord b;
    b.name = name;
    b.tileWidth = 16;
    b.tileHeight = 8;
    b.borderX = 2;
    b.borderY = 1;
    b.columns = 4;
    b.framesPerTile = 4;
    b.tileCount = 10;
    b.sprite = 3;
    b.frameLength = 100000;
    b.frames.assign(40, 0);
    const uint32_t rows[2][4] = {{7, 7, 7, 0}, {7, 8, 9, 0}};
    std::copy(rows[0], rows[0] + 4, b.frames.begin() + 28);
    std::copy(rows[1], rows[1] + 4, b.frames.begin() + 32);
    b.frames[37] = 5;
    return b;
}

class Backgrounds : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        Layer_RegisterBuiltins();
    }
    // The hooks and the tile set table are global, so both are emptied here to keep one test's
    // tile sets from reaching the next.
    void TearDown() override
    {
        Texture_SetTilesetHooks({});
        Background_Reset();
        BuiltinTest::TearDown();
    }

    // The file with one page entry of 64 x 32 and the records (a record's pageEntry 1 names that entry).
    bool Load(std::vector<std::optional<BackgroundRecord>> records)
    {
        // The bytes are kept in the fixture, so the file outlives this call for as long as the
        // test uses what was loaded from it.
        m_file = Write(std::move(records));
        return Background_LoadChunk(ChunkOf(m_file, "BGND"));
    }

    // The place of the page entry is known only once TPAG has been written, so that chunk comes
    // first and the 1 in a record is then replaced by the real position. An empty optional leaves
    // a gap in the table at that index.
    static std::vector<uint8_t> Write(std::vector<std::optional<BackgroundRecord>> records)
    {
        datafile::Writer w;
        const std::vector<uint32_t> at = datafile::WriteTPAG(w, {datafile::WholeImageEntry(64, 32, 0)});
        for (auto& record : records) {
            if (record && record->pageEntry == 1)
                record->pageEntry = at[0];
        }
        datafile::WriteBGND(w, records);
        datafile::WriteSTRG(w);
        return w.Finish();
    }

    // Gives null both for a value that is not a struct and for a missing key, so callers check the
    // pointer before reading through it.
    const RValue* Member(const RValue& value, const char* key)
    {
        return value.Kind() == VALUE_OBJECT ? value.obj->FindVarSlotByName(key) : nullptr;
    }

    std::vector<uint8_t> m_file;
};

TEST_F(Backgrounds, AVersion2RecordGivesItsGridItsImageSizeAndItsAnimatedTiles)
{
    BackgroundRecord b = Animated("ts_ground");
    b.pageEntry = 1;
    // The gap at index 0 still counts, so the table holds two entries and the tile set is number
    // 1.
    ASSERT_TRUE(Load({std::nullopt, b}));
    EXPECT_EQ(Background_Count(), 2);
    EXPECT_FALSE(Background_Exists(0));
    const CBackground* t = Background_Get(1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 64);
    EXPECT_EQ(t->height, 32);
    // Row 8 starts at entry 32, and its frame 2 is entry 34, which holds 9.
    EXPECT_EQ(t->FrameEntry(8, 2), 9u);
    EXPECT_EQ(Background_FindByName("ts_ground"), 1);
    EXPECT_EQ(Background_FindByName("TS_GROUND"), -1) << "names compare exactly";

    const RValue& info = Call("tileset_get_info", {Num(1)});
    ASSERT_EQ(info.Kind(), VALUE_OBJECT);
    // The frame length of 100000 in the record is reported as 100 milliseconds. The texture is 0
    // here because the record has a page entry.
    const std::pair<const char*, double> numbers[] = {
        {"width", 64},        {"height", 32},       {"texture", 0},         {"tile_width", 16},
        {"tile_height", 8},   {"tile_border_x", 2}, {"tile_border_y", 1},   {"tile_columns", 4},
        {"tile_count", 10},   {"frame_count", 4},   {"frame_length_ms", 100}, {"sprite_index", 3},
    };
    for (const auto& [key, value] : numbers) {
        const RValue* v = Member(info, key);
        ASSERT_NE(v, nullptr) << key;
        EXPECT_EQ(RValue_ToReal(v), value) << key;
    }
    const RValue* frames = Member(info, "frames");
    ASSERT_NE(frames, nullptr);
    EXPECT_EQ(Member(*frames, "7"), nullptr) << "a row of the tile itself is static";
    EXPECT_EQ(Member(*frames, "9"), nullptr) << "a row starting with 0 is never listed";
    const RValue* eight = Member(*frames, "8");
    ASSERT_NE(eight, nullptr);
    ASSERT_EQ(eight->Kind(), VALUE_ARRAY);
    // Row 8 is 7, 8, 9, 0, so the list ends before the last entry and holds three tiles.
    ASSERT_EQ(eight->arr->length, 3) << "up to the first 0";
    EXPECT_EQ(RValue_ToReal(&eight->arr->items[2]), 9);

    EXPECT_STREQ(Call("tileset_get_name", {Num(1)}).str->text, "ts_ground");
    EXPECT_STREQ(Call("tileset_get_name", {Num(0)}).str->text, "<undefined>");
    // Index 2 is the first one past the table, and it gives undefined instead of a struct.
    EXPECT_EQ(Call("tileset_get_info", {Num(2)}).Kind(), VALUE_UNDEFINED);
}

TEST_F(Backgrounds, AVersion1RecordHasNoTiles)
{
    BackgroundRecord b = Animated("ts_old");
    // The record still carries the grid and frames of a version 2 one, but a version 1 record is
    // read without them, so they come out as 0 and as an empty list.
    b.version = 1;
    ASSERT_TRUE(Load({b}));
    const RValue& info = Call("tileset_get_info", {Num(0)});
    EXPECT_EQ(RValue_ToReal(Member(info, "tile_width")), 0);
    EXPECT_EQ(RValue_ToReal(Member(info, "width")), 0) << "no page entry, no image size";
    EXPECT_EQ(RValue_ToReal(Member(info, "texture")), -1);
    const RValue* frames = Member(info, "frames");
    ASSERT_NE(frames, nullptr);
    EXPECT_EQ(Member(*frames, "8"), nullptr);
}

TEST_F(Backgrounds, ABadPositionOrCountFailsTheLoadNamingTheChunk)
{
    // spoil gets the chunk's body, with the count at its start and the first record's position 4
    // bytes on, and that record's position in the file.
    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>& file, uint32_t body, uint32_t record);
    };
    // Each case overwrites one number of a sound file. A record at 3 lies before the chunk, and 9
    // is not an aligned position. The overflowing count 0x80000000 times 4 or 10 is 0 in 32 bits,
    // so a product taken at that width would look like no frames at all.
    const Case cases[] = {
        {"count past the chunk", [](auto& f, uint32_t body, uint32_t) { datafile::WriteU32(f, body, 1000); }},
        {"record outside the chunk", [](auto& f, uint32_t body, uint32_t) { datafile::WriteU32(f, body + 4, 3); }},
        {"odd page entry", [](auto& f, uint32_t, uint32_t r) { datafile::WriteU32(f, r + 0x10, 9); }},
        {"page entry past the file", [](auto& f, uint32_t, uint32_t r) { datafile::WriteU32(f, r + 0x10, 0x7FFFFFF0); }},
        {"frames past the chunk", [](auto& f, uint32_t, uint32_t r) { datafile::WriteU32(f, r + 0x38, 1000000); }},
        {"frame count overflowing", [](auto& f, uint32_t, uint32_t r) { datafile::WriteU32(f, r + 0x34, 0x80000000); }},
        {"name outside the file", [](auto& f, uint32_t, uint32_t r) { datafile::WriteU32(f, r, 0x7FFFFFF0); }},
    };
    for (const Case& c : cases) {
        BackgroundRecord b = Animated("ts");
        b.pageEntry = 1;
        std::vector<uint8_t> file = Write({b});
        const GameDataChunk chunk = ChunkOf(file, "BGND");
        // The word after the count is the record's position from the start of the file, so the
        // cases can add field offsets to it directly.
        c.spoil(file, chunk.offset, datafile::ReadU32(file, chunk.offset + 4));
        // A new capture in each round keeps an earlier case's message from satisfying this one's
        // check.
        ConsoleCapture console;
        EXPECT_FALSE(Background_LoadChunk(ChunkOf(file, "BGND"))) << c.what;
        EXPECT_NE(console.Text().find("\"BGND\""), std::string::npos) << c.what << ": " << console.Text();
        // Clears what the failed load may have left before the next case starts.
        Background_Reset();
    }
}

TEST_F(Backgrounds, ADeletedDataFileTileSetCanBeGivenBack)
{
    ASSERT_TRUE(Load({Animated("a"), Animated("b")}));
    // Kept across the deletion to show that the same object returns, not a copy read again from
    // the file.
    const CBackground* b = Background_Get(1);
    EXPECT_TRUE(Background_Delete(1));
    // A second deletion finds nothing at the index and says so by returning false.
    EXPECT_FALSE(Background_Delete(1));
    EXPECT_FALSE(Background_Exists(1));
    EXPECT_STREQ(Background_GetName(1), "<undefined>");
    Background_Restore(1);
    EXPECT_EQ(Background_Get(1), b) << "the data file's tile set outlives its deletion from the current table";
    EXPECT_STREQ(Background_GetName(1), "b");
    // The data file has tile sets 0 and 1, so index 2 has nothing to restore and the table does
    // not grow.
    Background_Restore(2);
    EXPECT_EQ(Background_Count(), 2) << "past the data file's count nothing is restored";
    std::vector<int32_t> existing;
    Background_ListExisting(existing);
    EXPECT_EQ(existing, (std::vector<int32_t>{0, 1}));
}

TEST_F(Backgrounds, TheTextureBuiltinsReachTheTileSetsTexture)
{
    BackgroundRecord b = Animated("ts_ground");
    b.pageEntry = 1;
    ASSERT_TRUE(Load({std::nullopt, b}));
    // The built-ins reach tile sets through these hooks, so they are installed before any call is
    // made.
    Background_InstallHooks();
    Resource_RegisterBuiltins();
    const RValue& texture = Call("tileset_get_texture", {Num(1)});
    EXPECT_EQ(error, "");
    ASSERT_EQ(texture.Kind(), VALUE_PTR);
    // The built-in hands out the tile set's own page entry as a pointer, so the addresses must be
    // equal.
    EXPECT_EQ(texture.ptr, Background_Get(1)->pageEntry);
    EXPECT_EQ(Call("tileset_get_uvs", {Num(1)}).Kind(), VALUE_ARRAY);
    // Index 0 is a gap in the table and index 2 lies past its end; both give the same error.
    for (double missing : {0.0, 2.0}) {
        Call("tileset_get_texture", {Num(missing)});
        EXPECT_EQ(error, "Trying to get texture from non-existing tileset.") << "tile set " << missing;
    }
}

TEST_F(Backgrounds, ADeletedTextureGroupGivesItsDataFileTileSetsBack)
{
    ASSERT_TRUE(Load({Animated("a"), Animated("b")}));
    const CBackground* b = Background_Get(1);
    Background_InstallHooks();
    ASSERT_TRUE(Background_Delete(1));
    // Calls the hook directly, as the release of a texture group would, without setting up a
    // group.
    Texture_TilesetHooks().restore(1);
    EXPECT_EQ(Background_Get(1), b);
    EXPECT_STREQ(Background_GetName(1), "b");
}

} // namespace
