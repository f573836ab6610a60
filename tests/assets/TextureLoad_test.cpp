// Texture groups and the load manager: a dynamic group's files read and decoded on workers a state per frame, its
// status from unloaded to fetched; the group directory, the save area before the bundle, "texture_%d.zztex" for
// pages of no group; default groups, a second load while queued, empty groups, loads run at once, pages whose
// files are missing or hold no image marked failed; groups added at run time, their ids and their deletion.
#include "TextureFixtures.h"

#include "core/JobManager.h"
#include "data/Buffer_Manager.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D_Texture.h"
#include "support/RenderFrame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

namespace {

// Drives group loads through the load manager, from a data file built in memory and image files
// written to temporary folders. LoadGroupFile describes the group and reads it in, Write supplies
// the images, and LoadGroup starts the work. With async on, the load moves forward through
// TextureLoadManager_Update, which Frames calls until a condition holds; with async off, the
// result can be checked as soon as LoadGroup returns. Image sizes differ from the 4 x 4 of the
// records, so a page's width tells which file was read. The tables are shared by the whole
// process, so SetUp and TearDown both reset them.
constexpr uint32_t kTexelRed = 0xFF0000FF, kTexelGreen = 0xFF00FF00;

// The cut must not exceed the size, or the unsigned subtraction wraps. Cutting 30 bytes from a PNG
// removes its 12-byte end chunk and part of what stands before it, while the signature at the
// front stays, so the kind is still recognised and the failure comes in decoding.
std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t cut)
{
    bytes.resize(bytes.size() - cut);
    return bytes;
}

class TextureLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here leaves SetUp and skips the test's body, so neither the workers
        // nor the tables are touched without a session.
        ASSERT_TRUE(m_session.Started());
        JobManager_Start();
        ResetTextures();
    }
    void TearDown() override
    {
        // Draws still in the batch may refer to textures that the reset frees, so they are flushed
        // first. The session is a member and outlives this call.
        GR_Batch_Flush();
        ResetTextures();
    }

    // A file of the bundle, or of the save area with save.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes, bool save = false)
    {
        GameFolders::Write(save ? m_folders.SaveFile(name) : m_folders.BundleFile(name), bytes);
    }

    // A data file of one group with its pages in files of that directory.
    void LoadGroupFile(const char* name, const char* directory, uint32_t type, uint32_t pages)
    {
        // Record i is file number i of the group, so the images are expected as
        // directory/name_i.png, for example gfx/castle_1.png for record 1.
        TextureDataFile data;
        datafile::TextureGroupRecord group;
        group.name = name;
        group.directory = directory;
        group.extension = ".png";
        group.type = type;
        for (uint32_t i = 0; i < pages; ++i) {
            data.records.push_back(FileRecord(4, 4, i));
            group.textures.push_back(i);
        }
        data.groups = {group};
        // The bytes are kept in a member because GameData_SetImage is handed a pointer to them. A
        // test that loads a second file calls ResetTextures before this assignment replaces the
        // first.
        m_file = data.Write();
        ASSERT_TRUE(ReadTextureChunks(m_file));
    }

    TextureLoadManager& Manager() { return *TextureLoadManager_Get(); }

    // Frames (updates) until the condition holds, with the workers given time; -1 when it never does.
    template <typename Condition>
    int Frames(Condition done, std::set<int32_t>* statuses = nullptr)
    {
        // The condition is tested before the update, so 0 means it held at once and the answer is
        // the number of updates run. The status is noted before the test, which puts the final one
        // in the set as well. With a sleep of 1 ms per round, giving up takes at least 20 seconds.
        for (int frame = 0; frame < 20000; ++frame) {
            if (statuses)
                statuses->insert(TextureGroup_GetStatus(0));
            if (done())
                return frame;
            TextureLoadManager_Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }

    int32_t Width(int32_t record) { return GR_Texture_GetRow(TexturePages_PageOfRecord(record))->width; }
    bool Resident(int32_t record)
    {
        const TexturePage* row = GR_Texture_GetRow(TexturePages_PageOfRecord(record));
        // A row that shows a substitute has a texture too, so the texture alone does not prove
        // that the page's own image is loaded.
        return row->texture && !row->borrowed;
    }

    RenderSession m_session{RenderSession::Device::Headless, 32, 32};
    GameFolders m_folders{"TextureLoadTest"};
    std::vector<uint8_t> m_file;
};

TEST_F(TextureLoadTest, CastleLoadsItsFilesAStepPerFrameFromUnloadedToFetched)
{
    LoadGroupFile("castle", "gfx", 1, 2);
    Write("gfx/castle_0.png", SolidPng(8, 4, kTexelRed));
    Write("gfx/castle_1.png", SolidPng(2, 2, kTexelGreen));
    EXPECT_EQ(TextureGroup_GetStatus(0), 0);
    ASSERT_TRUE(Manager().LoadGroup(0, true, true));
    EXPECT_EQ(TextureGroup_GetStatus(0), 1);
    EXPECT_EQ(Manager().PageRequestCount(), 2);
    std::set<int32_t> statuses;
    const int frames = Frames([] { return TextureGroup_GetStatus(0) == 3; }, &statuses);
    ASSERT_GE(frames, 3); // read, decode and create each take a frame of their own
    // Status 0 is missing because LoadGroup had already moved the group to 1. With prefetch on, no
    // frame shows the loaded but unfetched status 2.
    EXPECT_EQ(statuses, (std::set<int32_t>{1, 3}));
    EXPECT_EQ(Width(0), 8);
    EXPECT_EQ(Width(1), 2);
    EXPECT_TRUE(GR_Texture_GetRow(TexturePages_PageOfRecord(0))->texture->flags & kTexGPUMemory);
    // The group can report 3 while its request is still queued, so more updates run before the
    // count is checked.
    Frames([this] { return Manager().GroupRequestCount() == 0 && Manager().PageRequestCount() == 0; });
    EXPECT_EQ(Manager().GroupRequestCount(), 0);
}

TEST_F(TextureLoadTest, WithoutPrefetchTheGroupIsLoadedNotFetched)
{
    LoadGroupFile("castle", "gfx", 1, 1);
    Write("gfx/castle_0.png", SolidPng(8, 4, kTexelRed));
    ASSERT_TRUE(Manager().LoadGroup(0, false, true));
    ASSERT_GE(Frames([this] { return Resident(0); }), 0);
    EXPECT_EQ(TextureGroup_GetStatus(0), 2);
    // A group whose pages are resident answers true, unlike one whose load is still queued, which
    // answers false.
    EXPECT_TRUE(Manager().LoadGroup(0, false, true)); // usable at once
}

TEST_F(TextureLoadTest, AnEmptyDirectoryReadsFromTheBundleAndAsyncOffReturnsLoaded)
{
    LoadGroupFile("castle", "", 1, 1);
    Write("castle_0.png", SolidPng(6, 2, kTexelRed));
    ASSERT_TRUE(Manager().LoadGroup(0, true, false));
    EXPECT_TRUE(Resident(0));
    EXPECT_EQ(Width(0), 6);
    EXPECT_EQ(TextureGroup_GetStatus(0), 3);
    // Both counts are at zero without a single update, so the whole load ran inside LoadGroup.
    EXPECT_EQ(Manager().PageRequestCount() + Manager().GroupRequestCount(), 0);
}

TEST_F(TextureLoadTest, ASaveAreaFileWinsOverTheBundles)
{
    LoadGroupFile("castle", "gfx", 1, 1);
    Write("gfx/castle_0.png", SolidPng(8, 4, kTexelRed));
    // The same relative name is written to both places; a width of 16 rather than 8 shows that the
    // save area's file was read.
    Write("gfx/castle_0.png", SolidPng(16, 2, kTexelGreen), true);
    ASSERT_TRUE(Manager().LoadGroup(0, false, false));
    EXPECT_EQ(Width(0), 16);
}

TEST_F(TextureLoadTest, DefaultGroupsAnswerWithTheirLinesAndQueuedLoadsAreNotRepeated)
{
    LoadGroupFile("level", "", 0, 0);
    DebugConsoleCapture console;
    // The request counts as met, since a default group needs no loading, but it still prints its
    // line.
    EXPECT_TRUE(Manager().LoadGroup(0, true, true));
    EXPECT_TRUE(console.Heard("TextureLoadManager::LoadGroup(): Only dynamic groups can be loaded with "
                              "texturegroup_load() - \"level\" is of type Default\n"));
    EXPECT_FALSE(Manager().UnloadGroup(0));
    EXPECT_TRUE(console.Heard("TextureLoadManager::UnloadGroup(): Texture group level is in WAD and can't be "
                              "unloaded\n"));
    EXPECT_FALSE(Manager().LoadGroup(5, true, true));
    EXPECT_TRUE(console.Heard("TextureLoadManager::LoadGroup(): Texture group with index 5 not found\n"));

    ResetTextures();
    LoadGroupFile("castle", "gfx", 1, 1);
    Write("gfx/castle_0.png", SolidPng(8, 4, kTexelRed));
    ASSERT_TRUE(Manager().LoadGroup(0, true, true));
    // No update runs between the two calls, so the first request is still pending. The second is
    // turned down and adds neither a group request nor a page request.
    EXPECT_FALSE(Manager().LoadGroup(0, true, true));
    EXPECT_EQ(Manager().GroupRequestCount(), 1);
    EXPECT_EQ(Manager().PageRequestCount(), 1);
}

TEST_F(TextureLoadTest, AGroupWithoutPagesIsLoadedAndFetched)
{
    LoadGroupFile("empty", "", 1, 0);
    // Having no pages does not make the group loaded by itself; it stays at 0 until a load is
    // asked for.
    EXPECT_EQ(TextureGroup_GetStatus(0), 0);
    ASSERT_TRUE(Manager().LoadGroup(0, true, true));
    ASSERT_GE(Frames([] { return TextureGroup_GetStatus(0) == 3; }), 0);
}

TEST_F(TextureLoadTest, UnloadingCancelsTheLoadAndReleasesThePages)
{
    LoadGroupFile("castle", "gfx", 1, 1);
    Write("gfx/castle_0.png", SolidPng(8, 4, kTexelRed));
    ASSERT_TRUE(Manager().LoadGroup(0, true, false));
    ASSERT_TRUE(Resident(0));
    ASSERT_TRUE(Manager().LoadGroup(0, true, true)); // already usable
    EXPECT_TRUE(Manager().UnloadGroup(0));
    // The row is still there to be asked after unloading; it has just lost its texture.
    EXPECT_FALSE(Resident(0));
    EXPECT_EQ(TextureGroup_GetStatus(0), 0);
}

TEST_F(TextureLoadTest, APageOfNoGroupIsReadFromItsRecordsZztexFile)
{
    TextureDataFile data;
    // Seven records with images come first, so that the record's index, 7, differs from its
    // indexInGroup, 0. The name texture_7.zztex therefore has to come from the index. The content
    // is a PNG in spite of the extension.
    for (uint32_t i = 0; i < 8; ++i)
        data.records.push_back(i == 7 ? FileRecord(4, 4, 0) : ImageRecord(SolidPng(1, 1, kTexelRed)));
    m_file = data.Write();
    ASSERT_TRUE(ReadTextureChunks(m_file));
    Write("texture_7.zztex", SolidPng(5, 3, kTexelGreen));
    EXPECT_TRUE(GR_Texture_Fetch(TexturePages_PageOfRecord(7), false, false, true, true));
    EXPECT_EQ(Width(7), 5);
}

TEST_F(TextureLoadTest, MissingOrUnreadablePagesAreMarkedFailedAndEndTheirGroupsLoad)
{
    const struct {
        const char* name;
        std::vector<uint8_t> file; // empty: none
        bool async;
    } cases[] = {
        {"a missing file, read on a worker", {}, true},
        {"a missing file, read at once", {}, false},
        {"bytes of no image kind", {'n', 'o', 'p', 'e', '!', '!'}, false},
        {"a PNG that will not decode on a worker", Truncated(SolidPng(4, 4, kTexelRed), 30), true},
    };
    for (const auto& c : cases) {
        ResetTextures();
        LoadGroupFile("castle", "gfx", 1, 1);
        // An image left by an earlier case would turn a missing file into a present one, so the
        // cases stay independent of their order.
        std::filesystem::remove_all(m_folders.BundleFile("gfx"));
        if (!c.file.empty())
            Write("gfx/castle_0.png", c.file);
        // On a worker the answer only says that the load was queued, so it is true even for a
        // missing file, and the failure shows once the group's request has gone. Run at once, the
        // same failure is the answer itself.
        const bool answer = Manager().LoadGroup(0, true, c.async);
        if (c.async) {
            EXPECT_TRUE(answer) << c.name;
            EXPECT_GE(Frames([this] { return Manager().GroupRequestCount() == 0; }), 0) << c.name;
        } else {
            EXPECT_FALSE(answer) << c.name;
        }
        const TexturePage* row = GR_Texture_GetRow(TexturePages_PageOfRecord(0));
        EXPECT_TRUE(row->failed) << c.name;
        EXPECT_FALSE(Resident(0)) << c.name;
        EXPECT_TRUE(TextureGroup_Get(0)->failed) << c.name;
        EXPECT_EQ(Manager().PageRequestCount(), 0) << c.name;
    }
}

// Kept outside the test because the hook is a lambda without captures. It outlives a run, so the
// test clears it before use.
std::vector<int32_t> g_restoredSprites;

TEST_F(TextureLoadTest, AddedGroupsLoadFromFilesAndBuffersTakeFreeIdsAndGiveTheirAssetsBack)
{
    LoadGroupFile("castle", "gfx", 1, 1);
    TextureSpriteHooks hooks;
    hooks.restore = [](int32_t sprite) { g_restoredSprites.push_back(sprite); };
    Texture_SetSpriteHooks(hooks);
    g_restoredSprites.clear();

    // The table grows by five rows; the lowest new id is taken first.
    int32_t id = -1;
    TextureGroup* group = TextureGroup_Alloc(&id);
    ASSERT_EQ(id, 1);
    EXPECT_EQ(TextureGroup_Count(), 6);
    const std::vector<uint8_t> png = SolidPng(3, 5, kTexelGreen);
    const int32_t buffer = Buffer_Create(int32_t(png.size()), BUFFER_GROW, 1);
    ASSERT_EQ(Buffer_WriteBytesById(buffer, png.data(), int32_t(png.size())), 0);
    Buffer_Get(buffer)->m_inUseCount = 1;
    Write("added/first.png", SolidPng(7, 2, kTexelRed));
    group->type = TEXTUREGROUP_ADDED;
    group->name = "added";
    // The names and buffers run parallel to the group's pages: page 0 has a file and buffer -1,
    // page 1 has an empty name and a buffer. The widths 7 and 3 then tell the two sources apart.
    group->fileNames = {"added/first.png", ""};
    group->buffers = {-1, buffer};
    group->sprites = {3, 40};
    for (int i = 0; i < 2; ++i) {
        const int32_t page = GR_Texture_CreateFromData(nullptr, 0, false);
        GR_Texture_GetRow(page)->group = id;
        GR_Texture_GetRow(page)->dataFileIndex = -2;
        group->textures.push_back(page);
    }
    // Copied now because the group is gone after TextureGroup_Delete, while its pages are still
    // checked.
    const std::vector<int32_t> pages = group->textures;
    ASSERT_TRUE(Manager().LoadGroup(id, false, false));
    EXPECT_EQ(GR_Texture_GetRow(pages[0])->width, 7);
    EXPECT_EQ(GR_Texture_GetRow(pages[1])->width, 3);

    int32_t next = -1;
    TextureGroup_Alloc(&next);
    // Id 1 is taken, so the next free row of the six is 2. Once id 1 is deleted, it is handed out
    // again before 3.
    EXPECT_EQ(next, 2);
    EXPECT_FALSE(TextureGroup_Delete(0)); // a group of the data file
    ASSERT_TRUE(TextureGroup_Delete(id));
    EXPECT_EQ(TextureGroup_Get(id), nullptr);
    EXPECT_EQ(g_restoredSprites, (std::vector<int32_t>{3, 40}));
    // The test set this count to 1 by hand; deleting the group takes its hold on the buffer back.
    EXPECT_EQ(Buffer_Get(buffer)->m_inUseCount, 0);
    ASSERT_NE(GR_Texture_GetRow(pages[0]), nullptr); // rows of added groups stay, without their textures
    EXPECT_EQ(GR_Texture_GetRow(pages[0])->texture, nullptr);
    TextureGroup_Alloc(&next);
    EXPECT_EQ(next, id);
    Buffer_FreeAll();
}

} // namespace
