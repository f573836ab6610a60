// Skeleton data of skeletal sprites in the running engine: the data file's kind-2 block (pages paired with the
// sprite's frame entries, unreadable blocks reported, a block cut short refused), ".json" and ".atlas" files read
// beside each other (the save area's copy first, page names kept inside the folder), page textures freed with file
// sprites only, sprite_add and sprite_add_ext of a ".json" file.
#include "SkeletonGame.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "assets/TexturePages.h"
#include "render/GR_D3D_Texture.h"
#include "data/DS_Ids.h"
#include "data/LoadSave.h"
#include "data/Async_Requests.h"
#include "data/CDS_Map.h"
#include "kit/SkeletonKit.h"
#include "skeleton/CSkeletonSprite.h"
#include "support/BuiltinCaller.h"
#include "support/EngineHarness.h"
#include "support/TempFolder.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using skeletongame::RawImage;
using skeletongame::Text;

class SkeletonData : public testing::Test, public BuiltinCaller {
protected:
    void SetUp() override
    {
        framegame::Reset();
        const char* home = std::getenv("XDG_DATA_HOME");
        // Copied, because the pointer getenv gives may not outlive the setenv below. Null stands
        // for a variable that was not set, which TearDown must tell from one set to an empty text.
        m_savedHome = home ? std::make_unique<std::string>(home) : nullptr;
        // The base folder for a user's data is turned to a temporary one before the engine starts,
        // so files written to the save area stay apart from the user's own.
        setenv("XDG_DATA_HOME", m_home.Path().c_str(), 1);
    }
    void TearDown() override
    {
        // The engine ends while the variable still names the temporary folder. A test whose start
        // failed, or which has shut the engine down itself, leaves m_started false and is skipped
        // here.
        if (m_started)
            m_engine.Shutdown();
        if (m_savedHome)
            setenv("XDG_DATA_HOME", m_savedHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    // The outcome is kept in m_started, so tests must start the engine through here for TearDown
    // to shut it down.
    bool Start(const skeletongame::Game& game = {})
    {
        m_started = m_engine.Start(skeletongame::Build(game));
        return m_started;
    }

    // A file of the program's folder (or, with save, of the save area).
    void Write(const std::string& name, const std::vector<uint8_t>& bytes, bool save = false)
    {
        const std::filesystem::path path = save ? GetSavePrePend() + name : m_engine.File(name);
        std::filesystem::create_directories(path.parent_path());
        FILE* file = std::fopen(path.c_str(), "wb");
        // With no bytes the file is still created, empty; the test of a ".json" that holds nothing
        // relies on that.
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    // The hero beside its atlas and page image in the folder.
    void WriteHero(const std::string& folder, const std::string& base, const char* atlas = skeletongame::kFileAtlas)
    {
        Write(folder + base + ".json", Text(skeletongame::kHero));
        Write(folder + base + ".atlas", Text(atlas));
        // The image keeps this name whatever the base is, because the atlas text names its page
        // "hero.raw".
        Write(folder + "hero.raw", RawImage(4));
    }

    // Returns the object even when loading failed, so callers have to ask IsLoaded before they use
    // the data or the atlas.
    static std::unique_ptr<CSkeletonSprite> Load(const char* path)
    {
        auto skeleton = std::make_unique<CSkeletonSprite>();
        skeleton->LoadFromFile(path, -1);
        return skeleton;
    }

    // The value of a key of a struct.
    static const RValue* Field(const RValue& value, const char* key)
    {
        // Anything that is not a struct gives null instead of being read as an object.
        return value.Kind() == VALUE_OBJECT ? value.obj->FindVarSlotByName(key) : nullptr;
    }

    // Declared before the engine, so it is destroyed after it: members go in reverse order.
    TempFolder m_home;
    std::unique_ptr<std::string> m_savedHome;
    EngineHarness m_engine{framegame::Link};
    bool m_started = false;
};

TEST_F(SkeletonData, ABlockOfThreePagesGivesThemTheFramesEntriesAndAFourthTheLastAgain)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    const CSprite* hero = Sprite_Data(0);
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->numFrames, kSkeletonFrames);
    ASSERT_NE(hero->skeleton, nullptr) << m_engine.Log();
    const CSkeletonSprite* skeleton = hero->skeleton;
    EXPECT_TRUE(skeleton->IsLoaded());
    ASSERT_EQ(skeleton->GetAtlasPageCount(), 4);
    ASSERT_EQ(hero->framesLength, 3);
    // Two entries on one page would let a wrong pairing pass the loop below.
    EXPECT_NE(hero->frames[0]->page, hero->frames[1]->page);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(skeleton->GetAtlasPageTexture(i), hero->frames[i]->page) << "page " << i;
    // The atlas text names four pages but the block brought three entries, so page 3 falls back on
    // entry 2.
    EXPECT_EQ(skeleton->GetAtlasPageTexture(3), hero->frames[2]->page);
    EXPECT_EQ(skeleton->atlas->pages[3]->width, 16) << "the last record's size, not the atlas text's 32";
    // An index outside 0 to 3 answers with the first page's texture instead of failing; 4 is the
    // nearest one past the end.
    for (int32_t outside : {-5, 4})
        EXPECT_EQ(skeleton->GetAtlasPageTexture(outside), hero->frames[0]->page) << outside;
    EXPECT_NE(spSkeletonData_findAnimation(skeleton->data, "walk"), nullptr);
}

TEST_F(SkeletonData, ABlockCutShortFailsTheLoadNamingTheChunkAndTheOffset)
{
    skeletongame::Game game;
    uint32_t entry = 0;
    // Called with the finished file's bytes and the offset of the sprite's entry. The offset is
    // kept because the expected message is worked out from it.
    game.spoil = [&](std::vector<uint8_t>& file, uint32_t at) {
        entry = at;
        // The extended entry's block at @76: count, three entries, version, unused, then the JSON length.
        datafile::WriteU32(file, at + 76 + 16 + 8, 0x7FFFFF00);
    };
    EXPECT_FALSE(Start(game));
    // The length overwritten lies at 76 + 16 + 8 = 100 past the entry, the offset reported at 112:
    // the message points to where reading ran out, not to the damaged field.
    const std::string expected = "chunk \"SPRT\" at offset " + std::to_string(entry + 76 + 16 + 20);
    EXPECT_NE(m_engine.Log().find(expected), std::string::npos) << m_engine.Log();
    EXPECT_NE(m_engine.Log().find("skeleton texts"), std::string::npos);
}

TEST_F(SkeletonData, UnreadableBlocksAreReportedAndTheSpriteStaysWithoutSkeleton)
{
    const struct {
        const char* name;
        uint32_t version;
        std::string json;
        size_t records;
        const char* fault;
    } cases[] = {
        {"version above 3", 4, skeletongame::kHero, 3, "Spine Error Detected: spr_hero - "},
        {"broken JSON", 2, R"({"bones": [{"name": "root", "parent": "root"}]})", 3, "parents itself"},
        {"records without entries", 3, skeletongame::kHero, 4, "4 atlas page records for 3 page entries"},
    };
    for (const auto& c : cases) {
        skeletongame::Game game;
        game.block.version = c.version;
        game.block.json = c.json;
        // Cuts or pads the records to the case's count. The fourth record of the last case has no
        // page entry to pair with, which is the fault wanted.
        game.block.pages.resize(c.records, {4, 4, 0});
        // The game must start all the same: a block that is whole but unreadable costs the sprite
        // its skeleton, while one cut short, as in the test above, stops the load.
        ASSERT_TRUE(Start(game)) << c.name << m_engine.Log();
        const CSprite* hero = Sprite_Data(0);
        EXPECT_EQ(hero->skeleton, nullptr) << c.name;
        EXPECT_EQ(hero->numFrames, kSkeletonFrames) << c.name;
        EXPECT_NE(m_engine.Log().find("Spine Error Detected: spr_hero - "), std::string::npos) << c.name;
        EXPECT_NE(m_engine.Log().find(c.fault), std::string::npos) << c.name << "\n" << m_engine.Log();
        m_engine.Shutdown();
        // The engine is down already, so TearDown must not shut it down again unless the next case
        // starts it.
        m_started = false;
    }
}

TEST_F(SkeletonData, AJsonPathReadsTheAtlasBesideItWithOrWithoutExtension)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    // The dot in "level.one" must not be taken for the start of an extension, a backslash counts
    // as a folder separator, and "lonely" fails because the files beside it are named "nothing".
    const struct {
        const char* path;
        const char* folder;
        const char* base;
        bool loads;
    } cases[] = {
        {"maps/level.one/hero.json", "maps/level.one/", "hero", true},
        {"maps/hero", "maps/", "hero", true},
        {"maps\\other.json", "maps/", "other", true},
        {"solo.json", "", "solo", true},
        {"maps/level.one/lonely.json", "maps/level.one/", "nothing", false},
    };
    for (const auto& c : cases) {
        WriteHero(c.folder, c.base);
        const std::unique_ptr<CSkeletonSprite> skeleton = Load(c.path);
        EXPECT_EQ(skeleton->IsLoaded(), c.loads) << c.path << ": " << Skeleton_LastError();
        // The checks below read the atlas, which a skeleton that failed to load cannot be expected
        // to have.
        if (!c.loads)
            continue;
        EXPECT_GE(skeleton->GetAtlasPageTexture(0), 0) << c.path << ": the page image beside the atlas";
        EXPECT_EQ(skeleton->atlas->pages[0]->width, 4);
    }
}

// A skeleton added from files that do not load reports the file the fault lies in beside the fault.
TEST_F(SkeletonData, AFileThatFailsToLoadIsNamedWithItsFault)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    // In each case one file is broken and the other sound, so the report has to name the right one
    // of the two.
    const struct {
        const char* json;
        const char* atlas;
        const char* file;
        const char* fault;
    } cases[] = {
        {R"({"bones": [{"name": "root", "parent": "root"}]})", skeletongame::kFileAtlas, "maps/bad.json",
         "parents itself"},
        {skeletongame::kHero, "hero.raw\nsize: 4,4\nhead\n  bounds: 0,0,four,4\n", "maps/bad.atlas",
         "not a whole number in \"bounds\""},
    };
    for (const auto& c : cases) {
        Write("maps/bad.json", Text(c.json));
        Write("maps/bad.atlas", Text(c.atlas));
        Write("maps/hero.raw", RawImage(4));
        RValue args[] = {String("maps/bad.json"), Number(0), Number(0), Number(0), Number(0), Number(0)};
        // Only the text logged after this point is searched, so the report of the first case
        // cannot satisfy the second.
        const size_t before = m_engine.Log().size();
        CallWith("sprite_add", args, 6);
        for (RValue& arg : args)
            RValue_Free(&arg);
        const std::string report = m_engine.Log().substr(before);
        const size_t named = report.find(std::string("Error: ") + c.file + ": ");
        EXPECT_NE(named, std::string::npos) << c.file << "\n" << report;
        // The search begins at the file's name, so the fault must come after it. If the name was
        // not found, this search starts past the end and fails as well.
        EXPECT_NE(report.find(c.fault, named), std::string::npos) << c.file << "\n" << report;
    }
}

TEST_F(SkeletonData, TheSaveAreaCopyWinsOverTheProgramFolders)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    WriteHero("", "hero");
    std::string renamed = skeletongame::kHero;
    // Every use of the bone's name is changed, so the JSON stays consistent. The quotes are part
    // of the match, which leaves longer names such as "armour" alone, and "limb" holds no further
    // match, so the loop ends.
    for (size_t at; (at = renamed.find("\"arm\"")) != std::string::npos;)
        renamed.replace(at, 5, "\"limb\"");
    // Only the JSON goes to the save area; the atlas and the image are in the program's folder
    // alone, so each file is looked for by itself.
    Write("hero.json", Text(renamed), true);
    const std::unique_ptr<CSkeletonSprite> skeleton = Load("hero.json");
    ASSERT_TRUE(skeleton->IsLoaded()) << Skeleton_LastError();
    EXPECT_NE(spSkeletonData_findBone(skeleton->data, "limb"), nullptr);
    EXPECT_EQ(spSkeletonData_findBone(skeleton->data, "arm"), nullptr);
}

TEST_F(SkeletonData, AnAtlasPageOutsideTheFolderFailsTheLoad)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    // The atlas text without its leading page name, so that each case can put its own name in
    // front of the same size and regions.
    const std::string regions = std::string(skeletongame::kFileAtlas).substr(std::strlen("hero.raw"));
    // A step up, an absolute path, one folder down and two up, and a step up written with a
    // backslash: each ends outside "maps/".
    for (const char* page : {"../x.png", "/etc/x.png", "art/../../x.png", "..\\x.png"}) {
        WriteHero("maps/", "hero", (page + regions).c_str());
        const std::unique_ptr<CSkeletonSprite> skeleton = Load("maps/hero.json");
        EXPECT_FALSE(skeleton->IsLoaded()) << page;
        EXPECT_NE(std::string(Skeleton_LastError()).find("outside the skeleton's folder"), std::string::npos)
            << page << ": " << Skeleton_LastError();
    }
    WriteHero("maps/", "hero", ("art/hero.raw" + regions).c_str());
    Write("maps/art/hero.raw", RawImage(4));
    EXPECT_GE(Load("maps/hero.json")->GetAtlasPageTexture(0), 0) << "a page in a folder below stays inside";
}

TEST_F(SkeletonData, FreeingAFileSkeletonUnloadsItsPagesAndADataFileOneLeavesThem)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    WriteHero("", "hero");
    std::unique_ptr<CSkeletonSprite> file = Load("hero.json");
    // Kept as a number, since the skeleton that knows it is gone when the page is looked up again.
    const int32_t page = file->GetAtlasPageTexture(0);
    ASSERT_NE(GR_Texture_GetRow(page), nullptr);
    file.reset();
    EXPECT_EQ(GR_Texture_GetRow(page), nullptr);

    CSprite* hero = Sprite_Data(0);
    const int32_t dataPage = hero->skeleton->GetAtlasPageTexture(0);
    hero->Clear();
    // These pages came with the data file and not with the skeleton, so clearing the sprite must
    // leave them loaded.
    EXPECT_NE(GR_Texture_GetRow(dataPage), nullptr);
}

TEST_F(SkeletonData, FlushAndPrefetchReleaseAndRemakeTheAtlasPages)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    const CSprite* hero = Sprite_Data(0);
    // The row is fetched once and looked at after each call: flush and prefetch act on the device
    // texture under it, while the row and its texture object stay.
    const TexturePage* row = GR_Texture_GetRow(hero->skeleton->GetAtlasPageTexture(1));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->texture, nullptr);
    EXPECT_EQ(Call("sprite_flush", {0}), -1) << "kind 2 answers -1";
    EXPECT_EQ(row->texture->d3d, nullptr) << "the device texture is released";
    EXPECT_EQ(Call("sprite_prefetch", {0}), -1);
    EXPECT_NE(row->texture->d3d, nullptr) << "and made again";
    // An answer of -1 alone could hide a call that gave up early, so the log must also be free of
    // both complaints.
    EXPECT_EQ(m_engine.Log().find("spine sprite does not have skeleton"), std::string::npos);
    EXPECT_EQ(m_engine.Log().find("atlas texture not valid"), std::string::npos);
}

TEST_F(SkeletonData, SpriteAddOfAJsonFileGivesASkeletonSpriteThatDescribesItself)
{
    ASSERT_TRUE(Start()) << m_engine.Log();
    WriteHero("maps/", "hero");
    RValue args[] = {String("maps/hero.json"), Number(0), Number(0), Number(0), Number(0), Number(0)};
    CallWith("sprite_add", args, 6);
    for (RValue& arg : args)
        RValue_Free(&arg);
    // The low 32 bits of the returned value are the sprite's index; the bits above them are masked
    // away.
    const int32_t index = int32_t(LastResult().v64 & 0xFFFFFFFF);
    const CSprite* sprite = Sprite_Data(index);
    ASSERT_NE(sprite, nullptr) << m_engine.Log();
    EXPECT_EQ(sprite->kind, SPRITE_SKELETON);
    EXPECT_EQ(Call("sprite_get_number", {double(index)}), kSkeletonFrames);
    // The setup pose: the 4 x 4 head round the origin and the 2 x 2 fist round (10, 0).
    EXPECT_EQ(sprite->width, 13);
    // The head spans -2 to 2 in x and the fist 9 to 11, together 13 wide; in y the head's -2 to 2
    // covers the fist's -1 to 1, so the height is 4.
    EXPECT_EQ(sprite->height, 4);

    Call("sprite_get_info", {double(index)});
    const RValue& info = LastResult();
    EXPECT_EQ(Field(info, "num_atlas")->val, 1);
    const RValue* names = Field(info, "animation_names");
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->arr->length, 3);
    EXPECT_EQ(Text(names->arr->items[0]), "walk");
    const RValue* bones = Field(info, "bones");
    ASSERT_EQ(bones->arr->length, 2);
    EXPECT_EQ(Text(Field(bones->arr->items[1], "name")), "arm");
    EXPECT_EQ(Text(Field(bones->arr->items[1], "parent")), "root");
    // The root has the key with an undefined value, so a script can read "parent" of any bone
    // listed here.
    EXPECT_EQ(Field(bones->arr->items[0], "parent")->Kind(), VALUE_UNDEFINED);
    const RValue* slots = Field(info, "slots");
    ASSERT_EQ(slots->arr->length, 2);
    const RValue* attachments = Field(slots->arr->items[0], "attachments");
    ASSERT_EQ(attachments->arr->length, 2) << "every skin's attachments of the slot, once, in byte order";
    EXPECT_EQ(Text(attachments->arr->items[0]), "head");
    EXPECT_EQ(Text(attachments->arr->items[1]), "helm");
}

// The image-loaded events of sprite_add_ext, as the object's asynchronous event saw them: "status" each.
class SkeletonLoads : public SkeletonData {
protected:
    bool StartWithListener()
    {
        const int32_t row = framegame::Row("loaded", [this](ZZObjectBase*) {
            const CDS_Map* map = DsMap_Get(Async_GetLoadMap());
            RValue key = String("status");
            const CDS_Map::Node* status = map ? map->Find(&key) : nullptr;
            RValue_Free(&key);
            // A missing map or key is recorded as -100, which no test expects, so an event without
            // a status cannot pass for a success.
            m_statuses.push_back(status ? int32_t(status->value.val) : -100);
        });
        skeletongame::Game game;
        game.objects = {framegame::Object("obj_listener", {{EVENT_OTHER, ASYNC_IMAGE_LOADED, row}})};
        game.rooms = {framegame::Room("rm_skeleton", {framegame::At(0, 100001, 0, 0)})};
        return Start(game);
    }

    // Frames until an event arrived (at most a generous bound).
    void WaitForEvent()
    {
        // A load that never reports ends the wait after 2000 frames with m_statuses empty, so the
        // test fails on its comparison instead of hanging.
        for (int i = 0; i < 2000 && m_statuses.empty(); ++i)
            EngineHarness::StepFrames(1);
    }

    // Gives the index the call returns at once; the sprite there is to be examined only after
    // WaitForEvent.
    int32_t AddExt(const char* name)
    {
        RValue args[] = {String(name), Number(0), Number(0), Number(0), Number(1)};
        CallWith("sprite_add_ext", args, 5);
        for (RValue& arg : args)
            RValue_Free(&arg);
        return int32_t(LastResult().v64 & 0xFFFFFFFF);
    }

    std::vector<int32_t> m_statuses;
};

TEST_F(SkeletonLoads, AnAsynchronousLoadBuildsTheSkeletonAndItsPages)
{
    ASSERT_TRUE(StartWithListener()) << m_engine.Log();
    WriteHero("maps/", "hero");
    const int32_t index = AddExt("maps/hero.json");
    WaitForEvent();
    // Comparing the whole list also checks that a single event had arrived by then, with status 0
    // for success.
    ASSERT_EQ(m_statuses, std::vector<int32_t>{0}) << m_engine.Log();
    const CSprite* sprite = Sprite_Data(index);
    ASSERT_NE(sprite->skeleton, nullptr);
    EXPECT_EQ(sprite->numFrames, kSkeletonFrames);
    EXPECT_TRUE(sprite->skeleton->IsLoaded());
    EXPECT_GE(sprite->skeleton->GetAtlasPageTexture(0), 0);
}

TEST_F(SkeletonLoads, AnAsynchronousLoadWithoutItsJsonEndsAsAFailedRead)
{
    ASSERT_TRUE(StartWithListener()) << m_engine.Log();
    // The name is found, but its ".json" holds nothing: the read counts as missing.
    Write("maps/alone.json", {});
    // The atlas is sound, so the empty JSON is the one thing that can make this load fail.
    Write("maps/alone.atlas", Text(skeletongame::kFileAtlas));
    AddExt("maps/alone.json");
    WaitForEvent();
    // The failure still reaches the listener as an event, with status -4, so a script waiting for
    // the load is not left without an answer.
    EXPECT_EQ(m_statuses, std::vector<int32_t>{-4}) << m_engine.Log();
}

} // namespace
