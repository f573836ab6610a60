// The sequence object model: change stamps, track ids and the registry, links, track lists, and what a collected
// track takes with it.
#include "SequenceTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using SequenceModel = SequenceTest;

TEST_F(SequenceModel, ANewObjectTakesTheCounterAndATouchIsSeenOnce)
{
    const int32_t before = SequenceChangeCounter();
    auto* point = new CCurvePoint();
    EXPECT_EQ(point->m_changeStamp, before);
    EXPECT_EQ(point->m_rebuildStamp, before);
    EXPECT_EQ(SequenceChangeCounter(), before + 1);
    EXPECT_FALSE(point->HasChangedSince(before));
    EXPECT_TRUE(point->HasChangedSince(before - 1));
    point->Touch();
    point->Touch();
    EXPECT_TRUE(point->HasChangedSince(before));
    EXPECT_FALSE(point->HasChangedSince(point->m_changeStamp));
}

TEST_F(SequenceModel, TracksAddedAtTheFrontListInReverseAndMoveBetweenSequencesWhole)
{
    auto* a = new CSequence();
    auto* b = new CSequence();
    GC_KeepAlive(a);
    GC_KeepAlive(b);
    CSequenceBaseTrack* t[3];
    for (CSequenceBaseTrack*& track : t) {
        track = SequenceTrack_Create(TRACK_GROUP);
        a->AddTrack(track, false);
    }
    EXPECT_EQ(TracksOf(a->m_tracks), (std::vector<CSequenceBaseTrack*>{t[2], t[1], t[0]}));
    EXPECT_LT(t[0]->m_trackId, t[1]->m_trackId);
    EXPECT_LT(t[1]->m_trackId, t[2]->m_trackId);

    b->AddTrack(t[1], true);
    EXPECT_EQ(TracksOf(a->m_tracks), (std::vector<CSequenceBaseTrack*>{t[2], t[0]}));
    EXPECT_EQ(TracksOf(b->m_tracks), (std::vector<CSequenceBaseTrack*>{t[1]}));
    EXPECT_EQ(t[1]->m_parent, b);
    EXPECT_EQ(t[0]->m_previous, t[2]);

    t[2]->AddSubTrack(t[0], true);
    EXPECT_EQ(TracksOf(a->m_tracks), (std::vector<CSequenceBaseTrack*>{t[2]}));
    EXPECT_EQ(a->m_tracks.last, t[2]);
    EXPECT_EQ(TracksOf(t[2]->m_subTracks), (std::vector<CSequenceBaseTrack*>{t[0]}));
}

TEST_F(SequenceModel, LinksReadTheKeysOfTheChainsLastTrackAndACycleEnds)
{
    auto* holder = new CSequence();
    GC_KeepAlive(holder);
    CSequenceBaseTrack* target = SequenceTrack_Create(TRACK_REAL);
    CSequenceBaseTrack* middle = SequenceTrack_Create(TRACK_REAL);
    CSequenceBaseTrack* first = SequenceTrack_Create(TRACK_REAL);
    for (CSequenceBaseTrack* t : {target, middle, first})
        holder->AddTrack(t, true);
    first->AddTag(TAG_LINK, middle->m_trackId);
    middle->AddTag(TAG_LINK, target->m_trackId);
    EXPECT_EQ(first->GetKeyframeStore(), target->m_store);
    EXPECT_EQ(first->GetLinkedTrack(), middle);

    target->AddTag(TAG_LINK, first->m_trackId);
    EXPECT_EQ(first->GetKeyframeStore(), target->m_store) << "the chain ends at the first track it would repeat";
    EXPECT_EQ(target->GetKeyframeStore(), middle->m_store);

    CSequenceBaseTrack* loose = SequenceTrack_Create(TRACK_REAL);
    loose->AddTag(TAG_LINK, 0x7FFFFFF0);
    EXPECT_EQ(loose->GetLinkedTrack(), nullptr) << "an id no track has reads as no link";
    EXPECT_EQ(loose->GetKeyframeStore(), loose->m_store);
}

// Automatic collector steps until the pass they start has ended: the budgeted sweep hands dead objects to the
// collector thread when it runs.
void RunPassToEnd()
{
    GC_CollectGenerations(-1);
    for (int i = 0; i < 100000 && GC_PassInProgress(); ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        GC_CollectGenerations(-1);
    }
    ASSERT_FALSE(GC_PassInProgress());
}

// The collector may free tracks on its own thread: they leave the registry and the curve table on the main thread
// first, so that no later link finds a freed track and the table keeps no curve for a track that is gone.
TEST(SequenceCollection, ACollectedTrackLeavesTheRegistryAndTakesItsCurvesOutOfTheTable)
{
    for (bool thread : {false, true}) {
        SCOPED_TRACE(thread ? "collector thread" : "main thread");
        GCTestGame game(thread);
        GC_SetTargetFrameTime(1000000);
        CSequenceBaseTrack* track = SequenceTrack_Create(TRACK_REAL);
        const int32_t id = track->m_trackId;
        track->AddOwnCurve(CAnimCurveManager::Create());
        ASSERT_EQ(SequenceTrackRegistry_Find(id), track);
        ASSERT_EQ(CAnimCurveManager::Count(), 1);
        RunPassToEnd();
        EXPECT_EQ(SequenceTrackRegistry_Find(id), nullptr);
        EXPECT_EQ(CAnimCurveManager::Count(), 0);
        CSequenceBaseTrack* linker = SequenceTrack_Create(TRACK_REAL);
        linker->AddTag(TAG_LINK, id);
        EXPECT_EQ(linker->GetLinkedTrack(), nullptr);
        Sequence_Shutdown();
    }
}

} // namespace
