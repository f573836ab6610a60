// The sprite table and the SPRT chunk: empty slots, the entry forms (plain, count after, extended versions 1 to 3,
// skeletons), masks per frame or shared, positions checked against the file, names found by text, slots made and
// deleted at run time; the SPRT and TAGS writers against bytes laid out by hand.
#include "SpriteFixtures.h"

#include "assets/NineSlice.h"
#include "objects/Instance_Hooks.h"
#include "datafile/Writer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using datafile::SpriteEntry;

// The absolute position of sprite entry i of the file's SPRT chunk.
uint32_t EntryAt(std::vector<uint8_t>& file, size_t i)
{
    // The chunk body is a count followed by one position per slot, so the first 4 bytes are
    // skipped. The positions count from the start of the file, and an empty slot holds 0, which is
    // no entry.
    return GameData_U32(FindChunk(file, "SPRT").body + 4 + 4 * i);
}

class SpriteTableTest : public SpriteTest {
protected:
    // Three page entries on one 8 x 8 page.
    SpriteDataFile Pages()
    {
        SpriteDataFile data;
        data.records = {ImageRecord(SolidPng(8, 8, 0xFF0000FF))};
        // The three entries are equal in content, so a test can tell which one a frame got only by
        // its address. Frame lists name them from 1, and 0 stands for a frame without an entry.
        data.entries = {datafile::WholeImageEntry(8, 8, 0), datafile::WholeImageEntry(8, 8, 0),
                        datafile::WholeImageEntry(8, 8, 0)};
        return data;
    }
};

TEST_F(SpriteTableTest, AnEmptySlotIsNoSpriteAndHasNoName)
{
    SpriteDataFile data = Pages();
    data.sprites = {PlainSprite("spr_player", 8, 8, {1}), std::nullopt, PlainSprite("spr_door", 8, 8, {2})};
    m_file = data.Write();
    ASSERT_TRUE(ReadSpriteChunks(m_file));
    // Both counts include the empty slot, so a loop over them has to ask Sprite_Exists for each
    // index.
    EXPECT_EQ(Sprite_Count(), 3);
    EXPECT_EQ(Sprite_DataFileCount(), 3);
    EXPECT_FALSE(Sprite_Exists(1));
    EXPECT_STREQ(Sprite_GetName(1), "<undefined>");
    EXPECT_EQ(Sprite_Find("spr_player"), 0);
    EXPECT_EQ(Sprite_Find("spr_door"), 2);
    EXPECT_EQ(Sprite_Find(""), -1);
    const CSprite* door = Sprite_Data(2);
    ASSERT_NE(door, nullptr);
    // The empty slot keeps its number, so the sprite after it is 2 and not 1.
    EXPECT_EQ(door->index, 2);
    EXPECT_TRUE(door->fromDataFile);
    EXPECT_EQ(door->cullRadius, 12); // ceil(sqrt(8^2 + 8^2))
    std::vector<int32_t> ids;
    // Unlike the counts, the list of ids leaves the empty slot out.
    Sprite_GetIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 2}));
}

// Instances advance image_index by the speed the sprites hand them: before, every sprite played one frame per game
// frame, whatever its own speed.
TEST_F(SpriteTableTest, InstancesAreHandedEachSpritesOwnPlaybackSpeed)
{
    SpriteDataFile data = Pages();
    // The speed is part of the extended form, so these entries use it, in its first version.
    auto timed = [](const char* name, float speed, int32_t type) {
        SpriteEntry s = PlainSprite(name, 8, 8, {1, 2});
        s.form = SpriteEntry::Form::Extended;
        s.version = 1;
        s.playbackSpeed = speed;
        s.playbackSpeedType = type;
        return s;
    };
    data.sprites = {timed("spr_zombie", 6, 0), std::nullopt, timed("spr_blink", 2, 1)};
    m_file = data.Write();
    ASSERT_TRUE(ReadSpriteChunks(m_file));
    const InstanceSpriteHooks& hooks = Instance_SpriteHooks();
    // Loading sprites must leave the hook set, as instances reach the speeds through it; a null
    // one would crash the calls below.
    ASSERT_NE(hooks.playback, nullptr);
    struct Case {
        int32_t sprite;
        bool found;
        float speed;
        int32_t type;
    };
    // Slot 1 is empty and 7 is past the end of the table; both must be refused in the same way.
    for (const Case& c : {Case{0, true, 6, 0}, Case{2, true, 2, 1}, Case{1, false, -1, -1}, Case{7, false, -1, -1}}) {
        // Starting from -1 shows that a refused call leaves both outputs as they were.
        float speed = -1;
        int32_t type = -1;
        EXPECT_EQ(hooks.playback(c.sprite, &speed, &type), c.found) << "sprite " << c.sprite;
        EXPECT_EQ(speed, c.speed) << "sprite " << c.sprite;
        EXPECT_EQ(type, c.type) << "sprite " << c.sprite;
    }
}

TEST_F(SpriteTableTest, EveryEntryFormFindsItsFramesAndMasks)
{
    SpriteDataFile data = Pages();
    SpriteEntry countAfter = PlainSprite("count_after", 8, 8, {1, 2});
    countAfter.form = SpriteEntry::Form::CountAfter;
    // A 10 x 4 box: masks of 4 rows of 2 bytes.
    SpriteEntry shared = PlainSprite("shared", 10, 4, {1, 2, 3});
    // The edges are inclusive, so 9 means 10 columns, which take 2 bytes a row, and a bottom of 3
    // means 4 rows: 8 bytes for a mask.
    shared.bboxRight = 9;
    shared.bboxBottom = 3;
    shared.maskCount = 1;
    shared.masks.assign(8, 0xAA);
    SpriteEntry perFrame = shared;
    perFrame.name = "per_frame";
    // One mask for each of the 3 frames makes the masks per frame, while the single mask of the
    // sprite above is shared by its 3 frames. The bytes grow to 3 * 8 = 24.
    perFrame.maskCount = 3;
    perFrame.masks.assign(24, 0);
    perFrame.masks[8] = 0x5A; // frame 1's first byte
    auto extended = [](const char* name, int32_t version) {
        // The first frame uses the third page entry and the second has none, so a reader that
        // starts the list one word off would show.
        SpriteEntry s = PlainSprite(name, 8, 8, {3, 0});
        s.form = SpriteEntry::Form::Extended;
        s.version = version;
        s.playbackSpeed = 12.5f;
        s.playbackSpeedType = 1;
        return s;
    };
    SpriteEntry v2 = extended("v2", 2);
    v2.sequence = datafile::SequenceRecord{};
    SpriteEntry v3 = extended("v3", 3);
    // In order: left, top, right, bottom, the enabled flag and five tile modes. The modes all
    // differ, so reading the last one as 4 shows that none was skipped.
    v3.nineSlice = std::array<int32_t, 10>{2, 3, 4, 5, 1, 0, 1, 2, 3, 4};
    data.sprites = {countAfter, shared, perFrame, extended("v1", 1), v2, v3};
    m_file = data.Write();
    ASSERT_TRUE(ReadSpriteChunks(m_file));

    // Skips the count and two positions to read the third entry's position. The sprites point
    // straight into m_file instead of copying entries, so the buffer must stay in place, neither
    // resized nor replaced, while they are in use.
    const TexturePageEntry* third = reinterpret_cast<const TexturePageEntry*>(&m_file[GameData_U32(
        FindChunk(m_file, "TPAG").body + 4 + 8)]);
    const CSprite* s = Sprite_Data(0);
    EXPECT_EQ(s->numFrames, 2);
    EXPECT_NE(s->FrameEntry(1), nullptr);
    EXPECT_EQ(s->maskPerFrame, 1);
    // An entry with a mask count of 0 leaves this null, and maskPerFrame stays at 1.
    EXPECT_EQ(s->dataMasks, nullptr);

    s = Sprite_Data(1);
    EXPECT_EQ(s->maskPerFrame, 0);
    EXPECT_EQ(s->MaskRows(), 4);
    EXPECT_EQ(s->MaskRowBytes(), 2);
    // The pointers themselves are equal: frame 2 is given the first mask, not a copy of it.
    EXPECT_EQ(s->GetMask(2), s->GetMask(0));

    s = Sprite_Data(2);
    EXPECT_EQ(s->maskPerFrame, 1);
    EXPECT_EQ(s->dataMaskCount, 3);
    ASSERT_NE(s->GetMask(1), nullptr);
    EXPECT_EQ(s->GetMask(1)[0], 0x5A);
    EXPECT_EQ(s->GetMask(-2), s->GetMask(1)); // frames wrap

    // The three versions place their fields differently, yet all must give the same frames and
    // speed.
    for (int32_t i = 3; i <= 5; ++i) {
        s = Sprite_Data(i);
        SCOPED_TRACE(Sprite_GetName(i));
        EXPECT_EQ(s->numFrames, 2);
        EXPECT_EQ(s->FrameEntry(0), third);
        EXPECT_EQ(s->FrameEntry(1), nullptr);
        EXPECT_FLOAT_EQ(s->playbackSpeed, 12.5f);
        EXPECT_EQ(s->playbackSpeedType, 1);
        EXPECT_EQ(s->sequence, nullptr); // the sequences, which read embedded sequences, are not part of this test
    }
    ASSERT_NE(Sprite_Data(5)->nineSlice, nullptr);
    const CNineSliceData* nine = Sprite_Data(5)->nineSlice;
    EXPECT_EQ(nine->left * 1000 + nine->top * 100 + nine->right * 10 + nine->bottom, 2345);
    EXPECT_TRUE(nine->enabled);
    EXPECT_EQ(nine->tilemode[4], 4);
}

TEST_F(SpriteTableTest, ASkeletonSpriteHasEveryFrameAndNoSkeletonHere)
{
    SpriteDataFile data = Pages();
    SpriteEntry skeleton = PlainSprite("spr_boss", 64, 64, {1});
    skeleton.form = SpriteEntry::Form::Extended;
    skeleton.version = 3;
    skeleton.kind = SPRITE_SKELETON;
    skeleton.skeleton.json = "{}";
    skeleton.skeleton.atlas = "page";
    skeleton.skeleton.pages = {{64, 64, 0}};
    data.sprites = {skeleton};
    m_file = data.Write();
    // Made before the load, as the message is printed while the chunk is read.
    ConsoleCapture console;
    // A skeleton that cannot be built is reported but does not fail the load: the sprite stays in
    // the table with a null skeleton.
    ASSERT_TRUE(ReadSpriteChunks(m_file));
    const CSprite* s = Sprite_Data(0);
    // The frame count is the largest 32-bit integer, so no loop should run over the frames of such
    // a sprite, nor any array be sized by it.
    EXPECT_EQ(s->numFrames, 2147483647);
    EXPECT_EQ(s->kind, SPRITE_SKELETON);
    EXPECT_EQ(s->skeleton, nullptr);
    EXPECT_NE(console.Text().find("Spine Error Detected: spr_boss - "), std::string::npos);
    EXPECT_NE(console.Text().find(std::string(77, '!')), std::string::npos);
    // Its frame index never names one of its few atlas pages.
    EXPECT_EQ(s->GetTPE(5), reinterpret_cast<const void*>(intptr_t(-1)));
    // The all-ones pointer marks an index without a page. Index 0 names the single atlas page and
    // must not give that mark, nor may the mark ever be read through.
    EXPECT_NE(s->GetTPE(0), reinterpret_cast<const void*>(intptr_t(-1)));
}

TEST_F(SpriteTableTest, PositionsOutsideTheFileFailTheLoadNamingTheChunk)
{
    SpriteDataFile data = Pages();
    SpriteEntry masked = PlainSprite("masked", 8, 8, {1});
    masked.maskCount = 1;
    masked.masks.assign(8, 0xFF);
    data.sprites = {masked};
    // In this plain entry byte 0 holds the name's position, 56 the frame count, 60 the first
    // frame's position and 64 the mask count. The value 7 lies inside the file, so only the check
    // for even positions can refuse it; 0xFFFFFFF0 reads as -16 when signed.
    const struct {
        const char* name;
        bool inList; // the spoiled word is in the chunk's list, else in the entry
        uint32_t at;
        uint32_t value;
        const char* message;
    } cases[] = {
        {"an entry past the end", true, 0, 0xFFFFFF00, "a sprite entry of 60 bytes"},
        {"a frame count past the end", false, 56, 0x7FFFFFFF, "texture page entry positions"},
        {"a frame entry at an odd position", false, 60, 7, "a texture page entry of 22 bytes at an even position"},
        {"a frame entry past the end", false, 60, 0xFFFFFF00, "a texture page entry of 22 bytes"},
        {"more masks than the file holds", false, 64, 1000000, "the masks of a sprite"},
        {"a negative frame count", false, 56, 0xFFFFFFF0, "a frame count of 0 or more"},
        {"a name that is no string", false, 0, 0xFFFFFF00, "the name of sprite 0"},
    };
    for (const auto& c : cases) {
        // Written afresh for each case, so exactly one word is spoiled at a time.
        m_file = data.Write();
        const GameDataChunk chunk = FindChunk(m_file, "SPRT");
        // In the list the 4 skips the sprite count; for the entry the position is looked up first,
        // in the file still intact.
        datafile::WriteU32(m_file, c.inList ? chunk.offset + 4 + c.at : EntryAt(m_file, 0) + c.at, c.value);
        ConsoleCapture console;
        EXPECT_FALSE(ReadSpriteChunks(m_file)) << c.name;
        EXPECT_NE(console.Text().find("chunk \"SPRT\" at offset"), std::string::npos) << c.name;
        EXPECT_NE(console.Text().find(c.message), std::string::npos) << c.name << ": " << console.Text();
        // Drops whatever the refused load left behind, so the next case starts from an empty
        // table.
        Reset();
    }
}

// 128 masks of 2^30 rows of 2^27 bytes are 2^64 bytes: a size that wraps to 0 must not pass for one that fits.
TEST_F(SpriteTableTest, AMaskSizeBeyondSixtyFourBitsFailsTheLoad)
{
    SpriteDataFile data = Pages();
    SpriteEntry huge = PlainSprite("huge", 8, 8, {1});
    huge.bboxLeft = 1;
    huge.bboxTop = 1;
    // From 1 to 2^30 with both edges included is 2^30 pixels, which at 8 to a byte gives the 2^27
    // bytes a row.
    huge.bboxRight = 1 << 30;
    huge.bboxBottom = 1 << 30;
    // No mask bytes are supplied, so the load can only be right to refuse; a product wrapped to 0
    // would seem to fit in any file.
    huge.maskCount = 128;
    data.sprites = {huge};
    m_file = data.Write();
    ConsoleCapture console;
    EXPECT_FALSE(ReadSpriteChunks(m_file));
    EXPECT_NE(console.Text().find("the masks of a sprite"), std::string::npos) << console.Text();
}

TEST_F(SpriteTableTest, SpritesMadeAtRunTimeTakeNewSlotsThatAreNeverTakenAgain)
{
    SpriteDataFile data = Pages();
    for (int i = 0; i < 12; ++i)
        data.sprites.push_back(PlainSprite(("spr_" + std::to_string(i)).c_str(), 8, 8, {1}));
    m_file = data.Write();
    ASSERT_TRUE(ReadSpriteChunks(m_file));
    // The file's sprites fill slots 0 to 11, so the first one made at run time gets 12, and its
    // default name is built from that index.
    EXPECT_EQ(Sprite_Create(nullptr), 12);
    EXPECT_STREQ(Sprite_GetName(12), "__newsprite12");
    EXPECT_EQ(Sprite_Find("__newsprite12"), 12);
    EXPECT_TRUE(Sprite_Delete(12));
    EXPECT_FALSE(Sprite_Delete(12));
    EXPECT_EQ(Sprite_Find("__newsprite12"), -1);
    // The freed slot 12 is not used again, so an index kept from a deleted sprite can never come
    // to mean another one.
    EXPECT_EQ(Sprite_Create(nullptr), 13);
    // The 12 sprites of the file and slot 13; the deleted slot is not counted, although it still
    // takes up a number.
    EXPECT_EQ(Sprite_CountInUse(), 13);
}

TEST_F(SpriteTableTest, NamesAreFoundByTheirWholeText)
{
    const int32_t first = Sprite_Create("shared_name");
    // One letter shorter than the first name, so a search that compared only a common beginning
    // would mix the two up.
    const int32_t other = Sprite_Create("shared_nam");
    EXPECT_EQ(Sprite_Find("shared_name"), first);
    EXPECT_EQ(Sprite_Find("shared_nam"), other);
    EXPECT_EQ(Sprite_Find("shared_nameX"), -1);
    // A sprite deleted after another took its name leaves the other's entry alone.
    const int32_t second = Sprite_Create("shared_name");
    EXPECT_TRUE(Sprite_Delete(first));
    EXPECT_EQ(Sprite_Find("shared_name"), second);
}

TEST(SpriteChunkWriters, SpriteEntriesLieAsTheLayoutSays)
{
    datafile::Writer w;
    // Here the frame values are written out as they stand, as positions, and are not looked up as
    // numbers of page entries.
    SpriteEntry plain = PlainSprite("a", 2, 3, {0x100});
    plain.maskCount = 1;
    plain.masks = {0xC0, 0xC0, 0xC0};
    SpriteEntry extended = PlainSprite("b", 4, 4, {0x200, 0});
    extended.form = SpriteEntry::Form::Extended;
    extended.version = 3;
    extended.nineSlice = std::array<int32_t, 10>{1, 2, 3, 4, 1, 0, 0, 0, 0, 0};
    datafile::WriteSPRT(w, {plain, std::nullopt, extended});
    // The entries refer to their names by position in the file, so the string chunk has to be
    // written before a name can be read back.
    datafile::WriteSTRG(w);
    const std::vector<uint8_t> file = w.Finish();
    auto u32 = [&](size_t at) { return datafile::ReadU32(file, at); };
    const size_t body = 8 + 8; // FORM header, chunk header
    ASSERT_EQ(std::memcmp(&file[8], "SPRT", 4), 0);
    EXPECT_EQ(u32(body), 3u);
    EXPECT_EQ(u32(body + 8), 0u); // the empty slot
    // The count and three positions fill the first 16 bytes of the body, so the first entry starts
    // at body + 16.
    const size_t a = u32(body + 4), b = u32(body + 12);
    EXPECT_EQ(a, body + 16);
    // The words after the name. For a 2 x 3 sprite the inclusive box gives right 1 and bottom 2;
    // the last three are the frame count, the frame's position and the mask count.
    const uint32_t expectedA[] = {2, 3, 0, 1, 2, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0x100, 1};
    for (size_t i = 0; i < std::size(expectedA); ++i)
        EXPECT_EQ(u32(a + 4 + 4 * i), expectedA[i]) << "word " << i + 1;
    // One word for the name and 16 checked above make 17 * 4 = 68 bytes, and the mask bytes follow
    // directly.
    EXPECT_EQ(file[a + 68], 0xC0);
    // The 3 mask bytes are not padded, so the next entry begins at an odd distance from this one.
    EXPECT_EQ(b, a + 68 + 3);
    // The extended form puts -1 where the plain form has its frame count; since a count is never
    // negative, a reader can tell the two apart by this word.
    EXPECT_EQ(u32(b + 56), 0xFFFFFFFFu);
    EXPECT_EQ(u32(b + 60), 3u);          // version
    EXPECT_EQ(u32(b + 76), 0u);          // no sequence
    EXPECT_EQ(u32(b + 84), 2u);          // the kind's data: the frame count
    EXPECT_EQ(u32(b + 88), 0x200u);
    // The entry holds only a position at byte 80; the ten nine-slice words lie elsewhere, with the
    // enabled flag fifth, at 4 * 4 = 16.
    EXPECT_EQ(u32(u32(b + 80)), 1u);      // the nine-slice block
    EXPECT_EQ(u32(u32(b + 80) + 16), 1u); // enabled
    // The position leads to the first character of the name, so it can be read as a C string as it
    // is.
    EXPECT_STREQ(reinterpret_cast<const char*>(&file[u32(a)]), "a");
}

TEST(SpriteChunkWriters, TagRecordsNameTheirTagsByTheTagListsStrings)
{
    datafile::Writer w;
    datafile::WriteTAGS(w, {"enemy", "boss"}, {{1, 5, {"boss"}}, {0, 0x1234567, {"enemy", "boss"}}});
    datafile::WriteSTRG(w);
    const std::vector<uint8_t> file = w.Finish();
    auto u32 = [&](size_t at) { return datafile::ReadU32(file, at); };
    const size_t body = 16;
    ASSERT_EQ(std::memcmp(&file[8], "TAGS", 4), 0);
    EXPECT_EQ(u32(body), 1u);
    EXPECT_EQ(u32(body + 4), 2u);
    // The second word of the tag list. The records must repeat this same position, so a tag's text
    // is stored once and tags can be compared by position.
    const uint32_t boss = u32(body + 12);
    EXPECT_EQ(u32(body + 16), 2u);
    const size_t first = u32(body + 20), second = u32(body + 24);
    // The first number of the record goes into the top 8 bits and the index into the low 24: 1 <<
    // 24 | 5.
    EXPECT_EQ(u32(first), 0x01000005u);
    EXPECT_EQ(u32(first + 4), 1u);
    EXPECT_EQ(u32(first + 8), boss);
    EXPECT_EQ(u32(second), 0x00234567u); // the index keeps its low 24 bits
    // After the packed word and the tag count come the tags in the order given: enemy at 8, boss
    // at 12.
    EXPECT_EQ(u32(second + 12), boss);
    EXPECT_STREQ(reinterpret_cast<const char*>(&file[boss]), "boss");
}

} // namespace
