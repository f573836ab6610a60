// The sequence manager: its tables, the play modes, one element's update, sprite-frame positions and the objects a
// sequence's instance tracks name.
#include "SequenceTestSupport.h"

#include "rooms/CLayerElement.h"
#include "rooms/Room_Hooks.h"
#include "sequences/Sequence_Evaluate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using SequenceManager = SequenceTest;

TEST_F(SequenceManager, WrapHeadPositionByPlayMode)
{
    struct Case {
        const char* what;
        int32_t mode;
        float length, head, direction;
        float wantHead, wantDirection;
        bool finished, wrapped;
    };
    // A one-shot stops at the bound it passes. A loop adds or takes off a length: -0.5 + 10 = 9.5.
    // Ping-pong mirrors: 10.3 becomes 20 - 10.3 = 9.7 and turns round, while 20.3 is a full way
    // there and back, so 0.3 with the direction kept. With length 0 the head is left alone but
    // still counts as wrapped.
    const Case cases[] = {
        {"one-shot past the end", 0, 10, 10.4f, 1, 10, 1, true, true},
        {"one-shot back to 0", 0, 10, -0.2f, -1, 0, -1, true, true},
        {"one-shot at 0 not moving back", 0, 10, -0.2f, 0, 0, 0, false, false},
        {"one-shot inside", 0, 10, 4, 1, 4, 1, false, false},
        {"loop backwards", 1, 10, -0.5f, -1, 9.5f, -1, false, true},
        {"loop forwards", 1, 10, 12.5f, 1, 2.5f, 1, false, true},
        {"loop of length 0", 1, 0, 3, 1, 3, 1, false, true},
        {"ping-pong over the end", 2, 10, 10.3f, 1, 9.7f, -1, false, true},
        {"ping-pong below 0", 2, 10, -0.3f, -1, 0.3f, 1, false, true},
        {"ping-pong two lengths on", 2, 10, 20.3f, 1, 0.3f, 1, false, true},
        {"ping-pong of length 0 keeps the head", 2, 0, 3, 1, 3, 1, false, true},
    };
    auto* sequence = new CSequence();
    // The sequence is made with new and stands in no table of the manager, so it needs this to
    // outlive a collection.
    GC_KeepAlive(sequence);
    for (const Case& c : cases) {
        sequence->m_loopmode = c.mode;
        sequence->m_length = c.length;
        float head = c.head, direction = c.direction;
        bool finished = false, wrapped = false;
        sequence->WrapHeadPosition(&head, &direction, &finished, &wrapped);
        // The head is compared with a tolerance because values such as 10.3 have no exact float;
        // the direction is 1, 0 or -1 and compared exactly.
        EXPECT_NEAR(head, c.wantHead, 1e-5) << c.what;
        EXPECT_EQ(direction, c.wantDirection) << c.what;
        EXPECT_EQ(finished, c.finished) << c.what;
        EXPECT_EQ(wrapped, c.wrapped) << c.what;
    }
    float head = std::nanf("");
    float direction = 1;
    // Both flags start as true, so the check shows that the call clears them even when it has
    // nothing to wrap. Comparisons with NaN are false, which means no bound counts as passed.
    bool finished = true, wrapped = true;
    sequence->WrapHeadPosition(&head, &direction, &finished, &wrapped);
    EXPECT_FALSE(finished || wrapped) << "a head that is no number changes nothing";
}

TEST_F(SequenceManager, TablesTakeTheFirstFreeSlotAndLeaveOtherSequencesAlone)
{
    CSequence* a = CSequenceManager::CreateSequence();
    CSequence* b = CSequenceManager::CreateSequence();
    EXPECT_EQ(a->m_index, 0);
    EXPECT_EQ(b->m_index, 1);
    CSequenceManager::DestroySequence(a);
    EXPECT_EQ(CSequenceManager::GetSequenceFromID(0), nullptr);
    // The freed slot 0 is used again before the table grows to a third one, so an index can come
    // to mean another sequence after a destruction.
    EXPECT_EQ(CSequenceManager::CreateSequence()->m_index, 0);
    // Made without the manager, it has no slot. Destroying it must not empty a slot that belongs
    // to another sequence.
    auto* own = new CSequence();
    CSequenceManager::DestroySequence(own);
    EXPECT_EQ(CSequenceManager::SequenceCount(), 2) << "a sequence of no slot changes nothing";
    EXPECT_EQ(CSequenceManager::GetSequenceFromID(-1), nullptr);
    EXPECT_EQ(CSequenceManager::GetSequenceFromID(2), nullptr);
}

TEST_F(SequenceManager, AnImageIndexRunsFromAKeysFrameTowardsTheNextOnes)
{
    auto* track = static_cast<CSequenceSpriteFramesTrack*>(SequenceTrack_Create(TRACK_SPRITE_FRAMES));
    GC_KeepAlive(track);
    // Arguments after the store are frame, length, stretched flag and image index. The spans are 0
    // to 4 and 4 to 8, which leaves a gap before the key at 10.
    AddKey(track->m_store, 0, 4, false, 0);
    AddKey(track->m_store, 4, 4, false, 2);
    AddKey(track->m_store, 10, 0, false, 5);
    // Halfway through a span of 4 the index has gone half the way from 0 to 2: 0 + 2/4 * 2 = 1.
    EXPECT_FLOAT_EQ(track->GetImageIndexAt(2), 1) << "halfway from frame 0 to frame 2";
    EXPECT_FLOAT_EQ(track->GetImageIndexAt(8.5f), -1) << "a gap between keys";
    EXPECT_FLOAT_EQ(track->GetImageIndexAt(-1), -1);
}

// Gives each index a key of length 1, on frames 0, 1, 2 and so on. The track is not kept alive
// here, so the caller has to add it to a sequence or track that is.
CSequenceBaseTrack* KeyedTrack(int32_t type, std::initializer_list<int32_t> indices)
{
    CSequenceBaseTrack* track = SequenceTrack_Create(type);
    float frame = 0;
    for (int32_t index : indices)
        AddKey(track->m_store, frame++, 1, false, float(index));
    return track;
}

TEST_F(SequenceManager, ObjectsOfInstanceTracksAreListedOnceAlsoInsideNestedSequences)
{
    CSequence* outer = CSequenceManager::CreateSequence();
    CSequence* inner = CSequenceManager::CreateSequence();
    CSequenceBaseTrack* group = SequenceTrack_Create(TRACK_GROUP);
    // The repeated 3 tests that an object is listed once, and -1 is an index that names no object.
    group->AddSubTrack(KeyedTrack(TRACK_INSTANCE, {3, 5, 3, -1}), true);
    outer->AddTrack(group, true);
    // The outer sequence names itself here, and the inner one names the outer one below. Without a
    // record of what is already entered, the search would never end.
    outer->AddTrack(KeyedTrack(TRACK_SEQUENCE, {inner->m_index, outer->m_index}), true);
    inner->AddTrack(KeyedTrack(TRACK_INSTANCE, {8, 5}), true);
    inner->AddTrack(KeyedTrack(TRACK_SEQUENCE, {outer->m_index}), true);
    std::vector<int32_t> objects;
    Sequence_GetObjects(outer, objects);
    // The order is that of discovery: 3 and 5 from the group, then 8 from the inner sequence,
    // whose 5 is already known.
    EXPECT_EQ(objects, (std::vector<int32_t>{3, 5, 8})) << "a sequence inside itself is not entered again";
}

// One element update on an element of no layer: the game runs at 30 frames per second without a frame clock.
class ElementUpdate : public SequenceTest {
protected:
    void SetUp() override
    {
        SequenceTest::SetUp();
        Room_SetShellHooks(RoomShellHooks{});
        m_sequence = CSequenceManager::CreateSequence();
        m_sequence->m_length = 10;
        m_instance = CSequenceManager::CreateInstance();
        m_instance->m_sequence = m_sequence->m_index;
        // An update gets only the element and finds the rest by number: the element names the
        // instance by id, and the instance names the sequence by index.
        m_element.seq_instance_id = m_instance->m_id;
    }

    CSequence* m_sequence = nullptr;
    CSequenceInstance* m_instance = nullptr;
    CLayerSequenceElement m_element;
};

TEST_F(ElementUpdate, TheHeadMovesBySpeedTypeAndAOneShotFinishes)
{
    CSequenceManager::UpdateElement(&m_element, false);
    EXPECT_FLOAT_EQ(m_instance->m_headPosition, 1) << "30 per second at 30 frames per second";
    m_sequence->m_playbackSpeedType = 1;
    m_sequence->m_playbackSpeed = 4;
    // A speed of 4 per game frame times 0.5 is 2, so the head goes from 1 to 3.
    m_instance->m_speedScale = 0.5f;
    CSequenceManager::UpdateElement(&m_element, false);
    EXPECT_FLOAT_EQ(m_instance->m_headPosition, 3) << "per game frame, times the speed scale";
    // The head goes 5, 7, 9 and would reach 11 on the fourth update, where it is held at 10 and
    // the sequence finishes. The fifth update finds it finished and does nothing.
    for (int i = 0; i < 5; ++i)
        CSequenceManager::UpdateElement(&m_element, false);
    EXPECT_FLOAT_EQ(m_instance->m_headPosition, 10);
    EXPECT_TRUE(m_instance->m_finished);
    m_instance->m_headPosition = 4;
    CSequenceManager::UpdateElement(&m_element, false);
    EXPECT_FLOAT_EQ(m_instance->m_headPosition, 4) << "a finished sequence is not updated";
    // A dirty word other than 0 lets the update through despite the finished flag. The update also
    // resets the word, so the next one is not forced.
    m_element.dirty = 0x1000000000000ull;
    CSequenceManager::UpdateElement(&m_element, true);
    EXPECT_FALSE(m_instance->m_finished) << "a changed element is updated, from drawing too, without moving";
    EXPECT_FLOAT_EQ(m_instance->m_headPosition, 4);
    EXPECT_EQ(m_element.dirty, 0u);
}

TEST_F(ElementUpdate, APausedSequenceStartsWithoutMovingAndDrawingUpdatesOnlyAChangedElement)
{
    // A paused sequence still gets its start on the first update; only the movement is held back.
    m_instance->m_paused = 1;
    CSequenceManager::UpdateElement(&m_element, false);
    EXPECT_TRUE(m_instance->m_started);
    EXPECT_EQ(m_instance->m_headPosition, 0);
    m_instance->m_paused = 0;
    // No longer paused, but the call comes from drawing and the element is unchanged, so the head
    // stays where it is.
    CSequenceManager::UpdateElement(&m_element, true);
    EXPECT_EQ(m_instance->m_headPosition, 0);
    // Set to null so that a pointer found here later can only come from the update below, which
    // needs a track to evaluate.
    m_instance->m_activeTracks = nullptr;
    m_sequence->AddTrack(SequenceTrack_Create(TRACK_GROUP), true);
    m_element.dirty = 0x4000;
    CSequenceManager::UpdateElement(&m_element, true);
    EXPECT_NE(m_instance->m_activeTracks, nullptr) << "evaluated";
    EXPECT_EQ(m_instance->m_headPosition, 0);
}

} // namespace
