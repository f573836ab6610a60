// Asset tags: the TAGS chunk and its version, the tag built-ins with their argument forms and messages, interned
// case-sensitive tags, removal by swapping, clearing, the "has" tests, and the assets listed by tag.
#include "SpriteFixtures.h"

#include "core/RValue_Local.h"
#include "script/Script_Main.h"
#include "support/BuiltinCaller.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace {

// Fixture with three named sprites and no tags. The sprites are created in order, so spr_a, spr_b
// and spr_c have the indices 0, 1 and 2, which several tests use as plain numbers.
class TagTest : public SpriteTest, public BuiltinCaller {
protected:
    void SetUp() override
    {
        SpriteTest::SetUp();
        // The function table is emptied before the built-ins are registered; the other way round
        // would throw away the entries the calls need.
        Function_Free();
        Resource_RegisterBuiltins();
        Tags_FreeAll();
        for (const char* name : {"spr_a", "spr_b", "spr_c"})
            Sprite_Create(name);
    }
    void TearDown() override
    {
        Tags_FreeAll();
        Function_Free();
        SpriteTest::TearDown();
    }

    // Makes an argument that lives as long as the fixture, so the pointer can be kept in a case
    // table and used in several calls.
    RValue* Value()
    {
        m_values.emplace_back();
        return &m_values.back().v;
    }
    RValue* Str(const char* text)
    {
        RValue* v = Value();
        RValue_SetString(v, text);
        return v;
    }
    RValue* Num(double number)
    {
        RValue* v = Value();
        RValue_InitReal(v, number);
        return v;
    }
    RValue* Strings(std::initializer_list<const char*> texts)
    {
        RValue* v = Value();
        Array_FromReals(v, 0);
        for (const char* text : texts) {
            RValueLocal element;
            RValue_SetString(&element.v, text);
            Array_AppendValue(v, &element.v);
        }
        return v;
    }
    // Runs a built-in by name and returns the caller's last result by reference. Read or copy what
    // you need from it before making the next call.
    const RValue& Call(const char* name, std::initializer_list<RValue*> values)
    {
        std::vector<RValue> args(values.size());
        size_t i = 0;
        // The values are copied bit for bit, which takes no reference on a string or an array.
        // They stay owned by m_values, and so one value can be passed to more than one call.
        for (RValue* value : values)
            std::memcpy(static_cast<void*>(&args[i++]), value, sizeof(RValue));
        CallWith(name, args.data(), int(args.size()));
        return LastResult();
    }
    // Gives the sprite's tags in stored order. The kind is tested before the array is touched, so
    // a result that is no array yields an empty list.
    std::vector<std::string> Tags(const char* sprite)
    {
        std::vector<std::string> texts;
        const RValue& tags = Call("asset_get_tags", {Str(sprite)});
        for (int32_t i = 0; tags.Kind() == VALUE_ARRAY && i < tags.arr->length; ++i)
            texts.push_back(Text(tags.arr->items[i]));
        return texts;
    }

    // A deque, because adding at its end leaves the earlier elements where they are. A vector
    // could move them and spoil the pointers already handed out by Value.
    std::deque<RValueLocal> m_values;
};

TEST_F(TagTest, TagsAreAddedOnceKeepTheirOrderAndDifferByCase)
{
    // The result tells whether anything was added, not how much: a repeat gives 0, and the later
    // call that adds both "Enemy" and "fast" still gives 1.
    EXPECT_EQ(Call("asset_add_tags", {Str("spr_a"), Str("enemy")}).val, 1);
    EXPECT_EQ(Call("asset_add_tags", {Str("spr_a"), Str("enemy")}).val, 0);
    // The duplicate sits within a single call, so each tag has to be checked against those added
    // just before it.
    EXPECT_EQ(Call("asset_add_tags", {Str("spr_b"), Strings({"boss", "boss"})}).val, 1);
    EXPECT_EQ(Tags("spr_b"), (std::vector<std::string>{"boss"}));
    EXPECT_EQ(Call("asset_add_tags", {Str("spr_a"), Strings({"Enemy", "fast"})}).val, 1);
    EXPECT_EQ(Tags("spr_a"), (std::vector<std::string>{"enemy", "Enemy", "fast"}));
    // Only the empty text: no tag, but the asset has a list now.
    EXPECT_EQ(Call("asset_add_tags", {Str("spr_c"), Str("")}).val, 0);
    // Clearing reports whether the asset had a list, even an empty one.
    EXPECT_EQ(Call("asset_clear_tags", {Str("spr_c")}).val, 1);
    EXPECT_EQ(Call("asset_clear_tags", {Num(5), Num(ASSET_SPRITE)}).val, 0); // never tagged
}

// Removal fills the gap with the last tag instead of shifting the rest, so callers may not rely on
// tag order after it.
TEST_F(TagTest, RemovingATagMovesTheLastIntoItsPlace)
{
    Call("asset_add_tags", {Str("spr_a"), Strings({"one", "two", "three"})});
    Call("asset_add_tags", {Str("spr_b"), Strings({"one", "two", "three"})});
    EXPECT_EQ(Call("asset_remove_tags", {Str("spr_a"), Str("two")}).val, 1);
    // Taking "two" out of the middle of three looks the same with shifting or swapping. The next
    // case tells them apart: without "one", shifting would leave two, three, but swapping gives
    // three, two.
    EXPECT_EQ(Tags("spr_a"), (std::vector<std::string>{"one", "three"}));
    Call("asset_remove_tags", {Str("spr_b"), Str("one")});
    EXPECT_EQ(Tags("spr_b"), (std::vector<std::string>{"three", "two"}));
    EXPECT_EQ(Call("asset_remove_tags", {Str("spr_b"), Str("never")}).val, 0);
}

TEST_F(TagTest, HasTagsWantsEveryTagHasAnyTagOne)
{
    Call("asset_add_tags", {Str("spr_a"), Strings({"enemy", "boss"})});
    Call("asset_add_tags", {Str("spr_b"), Str("enemy")}); // known to the table, not to spr_c
    const struct {
        const char* sprite;
        // Each array is used for both built-ins, so the two answers are about exactly the same
        // tags. The tag "unheard_of" is on no asset: it must fail the "every" test without
        // spoiling the "any" test.
        RValue* tags;
        double all, any;
    } cases[] = {
        {"spr_a", Strings({"enemy", "boss"}), 1, 1},
        {"spr_b", Strings({"enemy", "boss"}), 0, 1},
        {"spr_a", Strings({"enemy", "unheard_of"}), 0, 1},
        {"spr_c", Strings({"enemy"}), 0, 0}, // no list at all
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Call("asset_has_tags", {Str(c.sprite), c.tags}).val, c.all) << c.sprite;
        EXPECT_EQ(Call("asset_has_any_tag", {Str(c.sprite), c.tags}).val, c.any) << c.sprite;
    }
    // An array without strings: "has all" of nothing is true for an asset with a list, "has any" false.
    RValue* numbers = Value();
    Array_FromReals(numbers, 2, 1.0, 2.0);
    EXPECT_EQ(Call("asset_has_tags", {Str("spr_a"), numbers}).val, 1);
    EXPECT_EQ(Call("asset_has_any_tag", {Str("spr_a"), numbers}).val, 0);
    EXPECT_EQ(Call("asset_has_tags", {Str("spr_c"), numbers}).val, 0);
    DebugConsoleCapture console;
    // A number in place of the tags raises no script error: the answer is 0 and a line goes to the
    // debug console.
    EXPECT_EQ(Call("asset_has_tags", {Str("spr_a"), Num(3)}).val, 0);
    EXPECT_EQ(console.Text(), "asset_has_tag: parameter 2 should be string or array of strings\n");
}

TEST_F(TagTest, AssetsAreNamedByNameReferenceOrIndexWithItsType)
{
    RValue* ref = Value();
    // A reference to sprite 1, which is spr_b. It carries its type with it, so no type argument is
    // needed, whereas the bare number 1 in the next call needs one.
    Sprite_SetRefResult(ref, 1);
    EXPECT_EQ(Call("asset_add_tags", {ref, Str("via_ref")}).val, 1);
    EXPECT_EQ(Call("asset_add_tags", {Num(1), Str("via_index"), Num(ASSET_SPRITE)}).val, 1);
    EXPECT_EQ(Tags("spr_b"), (std::vector<std::string>{"via_ref", "via_index"}));
    // An index with another type is taken as given; an index of 2^24 or more aliases its low 24 bits.
    EXPECT_EQ(Call("asset_add_tags", {Num(1), Str("a_font"), Num(ASSET_FONT)}).val, 1);
    // 16777216 is 2^24, so the low 24 bits of this index are 1 and the call finds the tags of
    // spr_b.
    EXPECT_EQ(Call("asset_has_tags", {Num(16777216 + 1), Str("via_ref"), Num(ASSET_SPRITE)}).val, 1);
    // Three ways to fail: a number without a type, a name whose real type contradicts the one
    // given, and a missing tag argument.
    const struct {
        std::initializer_list<RValue*> args;
        const char* error;
    } cases[] = {
        {{Num(1), Str("x")}, "asset_add_tags() - asset type argument is required for numeric asset indexes"},
        {{Str("spr_a"), Str("x"), Num(ASSET_FONT)},
         "asset_add_tags() - asset 'spr_a' is a sprite, but optional asset type argument specified a font"},
        {{Str("spr_a")}, "asset_add_tags() - wrong number of arguments"},
    };
    for (const auto& c : cases) {
        Call("asset_add_tags", c.args);
        EXPECT_EQ(error, c.error);
    }
    // A query makes the same demand as the call that adds tags, with its own name in the message.
    Call("asset_has_any_tag", {Num(1), Str("x")});
    EXPECT_EQ(error, "asset_has_any_tag() - asset type argument is required for numeric asset indexes");
    Call("tag_get_assets", {Str("x"), Num(1)});
    EXPECT_EQ(error, "tag_get_assets() - wrong number of arguments");
}

TEST_F(TagTest, AssetsAreListedByAnyOfTheirTags)
{
    const char* const names[] = {"scr_boss_ai"};
    const int32_t codes[] = {-1};
    // The script has to be loaded before it is tagged, since the tag call finds it by name.
    Script_Load(1, names, codes);
    Call("asset_add_tags", {Str("spr_a"), Str("boss")});
    Call("asset_add_tags", {Str("spr_c"), Strings({"enemy", "boss"})});
    Call("asset_add_tags", {Str("scr_boss_ai"), Str("boss")});
    // An index given with its type is not checked for existence, so the tag is stored under sprite
    // 77. The list of names leaves it out, having no name to give, but the list of ids includes
    // it.
    Call("asset_add_tags", {Num(77), Str("boss"), Num(ASSET_SPRITE)}); // no such sprite
    std::vector<std::string> names_;
    // One matching tag is enough, and "never" matches nothing without emptying the result.
    const RValue& listed = Call("tag_get_assets", {Strings({"boss", "never"})});
    for (int32_t i = 0; i < listed.arr->length; ++i)
        names_.push_back(Text(listed.arr->items[i]));
    // The order of the listing is not part of what is tested, so both sides are compared sorted.
    std::sort(names_.begin(), names_.end());
    EXPECT_EQ(names_, (std::vector<std::string>{"scr_boss_ai", "spr_a", "spr_c"}));
    auto ids = [&](double type) {
        std::vector<std::pair<uint32_t, int32_t>> found;
        const RValue& refs = Call("tag_get_asset_ids", {Str("boss"), Num(type)});
        for (int32_t i = 0; i < refs.arr->length; ++i)
            found.emplace_back(uint32_t(uint64_t(refs.arr->items[i].v64) >> 32), refs.arr->items[i].v32);
        std::sort(found.begin(), found.end());
        return found;
    };
    EXPECT_EQ(ids(ASSET_SPRITE),
              (std::vector<std::pair<uint32_t, int32_t>>{{kRefSprite, 0}, {kRefSprite, 2}, {kRefSprite, 77}}));
    // Type -1 means no filter by type: the three sprite entries and the script make four. The
    // script's pair sorts last, and the first script's id is FUNCTION_ID_SCRIPT itself.
    const auto all = ids(-1);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all.back(), (std::pair<uint32_t, int32_t>{REFTYPE_SCRIPT, FUNCTION_ID_SCRIPT}));
    Script_Free();
}

TEST_F(TagTest, TheTagsChunkTagsItsAssetsAndAnUnknownVersionNone)
{
    SpriteDataFile data;
    data.records = {ImageRecord(SolidPng(4, 4, 0xFF0000FF))};
    data.sprites = {PlainSprite("spr_door", 4, 4, {}), PlainSprite("spr_key", 4, 4, {})};
    data.withTags = true;
    data.tags = {"door", "pickup"};
    // The tags of spr_key are listed in the opposite order to the tag table above. The check on
    // them shows that an asset's own order is kept.
    data.tagged = {{ASSET_SPRITE, 0, {"door"}}, {ASSET_SPRITE, 1, {"pickup", "door"}}};
    m_file = data.Write();
    ASSERT_TRUE(ReadSpriteChunks(m_file));
    EXPECT_EQ(Tags("spr_key"), (std::vector<std::string>{"pickup", "door"}));
    EXPECT_EQ(Call("asset_has_tags", {Str("spr_door"), Str("door")}).val, 1);
    // The chunk's tags are the tags met at run time.
    Call("asset_add_tags", {Str("spr_door"), Str("pickup")});
    EXPECT_EQ(Tags("spr_door"), (std::vector<std::string>{"door", "pickup"}));

    // An unknown version is no failure: the file still loads, the console gets a message and the
    // assets stay untagged.
    data.tagsVersion = 2;
    Reset();
    m_file = data.Write();
    ConsoleCapture console;
    ASSERT_TRUE(ReadSpriteChunks(m_file));
    EXPECT_NE(console.Text().find("unknown TAGS_VERSION:2 expected:1\n"), std::string::npos);
    EXPECT_TRUE(Tags("spr_key").empty());
    // A record whose tag lies outside the file fails the load, naming the chunk.
    data.tagsVersion = 1;
    Reset();
    m_file = data.Write();
    // The version is back at 1 for this step, because with an unknown one the records would be
    // passed over and the bad offset never met.
    const GameDataChunk tags = FindChunk(m_file, "TAGS");
    // Puts an offset far beyond the end of this small file into the chunk, after it was written
    // correctly.
    datafile::WriteU32(m_file, tags.offset + 8, 0xFFFFFF00);
    ConsoleCapture bad;
    EXPECT_FALSE(ReadSpriteChunks(m_file));
    EXPECT_NE(bad.Text().find("chunk \"TAGS\" at offset"), std::string::npos);
}

} // namespace
