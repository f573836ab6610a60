/*
 * Takes audio groups through loading, playing, gain and unloading. Group_Load only starts the work
 * on another thread, and ZZAL_Tick is what turns a finished load or a finished unload into a new
 * group state. Finished loads and released data are then popped one at a time. The tests therefore
 * alternate between waiting or rendering, ticking, and looking at the group.
 */
#include "AudioTestSupport.h"
#include "zzal/AudioFileAccess.h"

#include <chrono>
#include <thread>

using namespace audiotest;

namespace {

class GroupTest : public AudioLibraryTest {
protected:
    void SetUp() override
    {
        AudioLibraryTest::SetUp();
        // 4800 samples at 48000 Hz last 0.1 s, the length given with the sound. It stays in group
        // 0, while the song below names group 1 in its last argument.
        AddSound("default", 101, WavBytes(Sine(300.0, 48000, 4800), 1, 48000), 0.1f);
        m_group = Group_Create("music", "music.dat");
        ASSERT_EQ(m_group->id, 1);
        m_empty = Group_Create("empty", "empty.dat");
        m_sound = AddSound("song", 101, WavBytes(Sine(300.0, 48000, 48000), 1, 48000), 1.0f, 1);
    }

    // The loader runs on a thread of its own; the tick sees it finish.
    void LoadAndWait()
    {
        // A failed assertion here leaves only this helper; the calling test runs on.
        ASSERT_TRUE(Group_Load(1, m_image));
        // The wait is bounded: 10000 sleeps of at least 2 ms give the loader some 20 s before the
        // checks go on without it.
        for (int i = 0; i < 10000 && !m_group->loadFinished.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ZZAL_Tick();
    }

    AudioGroup* m_group = nullptr;
    AudioGroup* m_empty = nullptr;
    int32_t m_sound = -1;
    // Group_PopReleasedData has to give back this very address, so the array lives as long as the
    // fixture.
    const uint8_t m_image[4] = {1, 2, 3, 4};
};

TEST_F(GroupTest, TheDefaultGroupIsLoadedByTheStartAndReportedFirst)
{
    Start();
    EXPECT_TRUE(Group_IsLoaded(0));
    EXPECT_EQ(Group_Find(0)->state, kGroupLoaded);
    EXPECT_EQ(Log::Count(ZZAL_LOG_DETAIL, "Audio group 0 -> Loaded\n"), 1);
    int32_t id = -1;
    ASSERT_TRUE(Group_PopLoaded(&id));
    EXPECT_EQ(id, 0);
    EXPECT_FALSE(Group_PopLoaded(&id));
    EXPECT_FALSE(Group_Unload(0));
    EXPECT_GT(Audio_FindAsset(0)->alBuffer, 0);
}

TEST_F(GroupTest, AGroupLoadsOnItsThreadAndItsSoundsPlayOnceTheTickSawIt)
{
    Start();
    EXPECT_EQ(Play(m_sound), -1);
    EXPECT_FALSE(Group_Load(m_empty->id, m_image)); // nothing to load
    EXPECT_FALSE(Group_Load(99, m_image));
    ASSERT_TRUE(Group_Load(1, m_image));
    EXPECT_EQ(m_group->state, kGroupLoading);
    EXPECT_FALSE(Group_Unload(1)); // not loaded yet
    // A second load is refused while the first is still under way.
    EXPECT_FALSE(Group_Load(1, m_image));
    for (int i = 0; i < 10000 && !m_group->loadFinished.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ZZAL_Tick();
    EXPECT_EQ(m_group->state, kGroupLoaded);
    EXPECT_EQ(Log::Count(ZZAL_LOG_DETAIL, "Audio group 1 -> Loading...\n"), 1);
    EXPECT_EQ(Log::Count(ZZAL_LOG_DETAIL, "Audio group 1 -> Loaded\n"), 1);
    int32_t id = -1;
    // Takes out the report of group 0, loaded by Start, so that the next pop gives group 1.
    Group_PopLoaded(&id);
    ASSERT_TRUE(Group_PopLoaded(&id));
    EXPECT_EQ(id, 1);
    EXPECT_NE(Play(m_sound), -1);
}

TEST_F(GroupTest, AnUnloadWaitsForTheFadesOfItsSoundsAndHandsTheDataBackOnce)
{
    Start();
    const uint8_t* data = nullptr;
    while (Group_PopReleasedData(&data)) // what the end of an earlier game let go of
        ;
    LoadAndWait();
    int32_t handle = Play(m_sound, true);
    Render(100);
    ASSERT_TRUE(Group_Unload(1));
    // The handle is dead as soon as the unload is asked for, though its source still has a fade to
    // play.
    EXPECT_EQ(Audio_FindVoice(uint32_t(handle)), nullptr);
    ZZAL_Tick();
    EXPECT_EQ(m_group->state, kGroupUnloading); // the fade has not ended
    // Fades advance with rendered frames, so only a tick after this render can finish the unload.
    Render(100);
    ZZAL_Tick();
    EXPECT_EQ(m_group->state, kGroupUnloaded);
    EXPECT_EQ(Audio_FindAsset(m_sound)->alBuffer, -1);
    ASSERT_TRUE(Group_PopReleasedData(&data));
    EXPECT_EQ(data, m_image);
    EXPECT_FALSE(Group_PopReleasedData(&data));
}

TEST_F(GroupTest, ASoundMadeForALoadedGroupIsPreparedAtOnce)
{
    Start();
    LoadAndWait();
    int32_t late = AddSound("late", 101, WavBytes(Sine(300.0, 48000, 480), 1, 48000), 0.01f, 1);
    // Its bytes came after it joined the group; loaded groups prepare what joins them.
    Prepare(Audio_FindAsset(late));
    EXPECT_GT(Audio_FindAsset(late)->alBuffer, 0);
    ZZAL_SoundDescription description{"joined", nullptr, 101, 1.0f, 1, 77, 0.01f};
    int32_t id = -1;
    ZZAL_AudioCreate(&description, &id);
    EXPECT_EQ(m_group->assets.back(), Audio_FindAsset(id));
}

TEST_F(GroupTest, AGroupsGainIsAFactorOfItsVoices)
{
    Start();
    LoadAndWait();
    int32_t handle = Play(m_sound, true);
    Group_SetGain(m_group, 0.5f, 0);
    ZZAL_AudioSetGain(handle, 0.5f, 0);
    ZZAL_Tick();
    // Group gain 0.5 times voice gain 0.5 gives 0.25; the tick carries the product to the source.
    EXPECT_EQ(SourceOf(handle)->targetGain, 0.25f);
    Group_SetGain(m_group, -1.0f, 0);
    EXPECT_EQ(m_group->gain.Current(), 0.0f);
}

// Uses no fixture, so nothing here starts the library. The flag is read right after the call, so
// the failure callback has to run before the open returns.
TEST(FileAccess, AnOpenBeforeTheLibraryStartedFailsAtOnce)
{
    bool failed = false;
    AudioFileAccess_Open("/etc/hostname", &failed, [](FileRecord* file, void*) { AudioFileAccess_Close(file); },
                         [](void* raw) { *static_cast<bool*>(raw) = true; });
    EXPECT_TRUE(failed);
}

} // namespace
