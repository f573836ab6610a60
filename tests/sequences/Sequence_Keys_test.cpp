// Keyframe stores: sorted insertion, the key under a head (spans, stretched keys, the end rule) and the keys a
// head's move crossed in each play mode.
#include "SequenceTestSupport.h"

#include "assets/Sprite_Sequence.h"
#include "core/GC.h"
#include "sequences/Sequence_Startup.h"

#include <gtest/gtest.h>

namespace {

using KeyframeStore = SequenceTest;

TEST_F(KeyframeStore, KeepsFrameOrderRefusesARepeatedFrameAndDoublesItsCapacity)
{
    // The store starts empty and the frames arrive as 10, 5, 20, so the second key has to be
    // inserted ahead of the first while the third goes to the end.
    CKeyFrameStore* store = StoreOf({});
    std::vector<int32_t> capacities;
    for (float frame : {10.0f, 5.0f, 20.0f}) {
        EXPECT_TRUE(AddKey(store, frame, 1));
        capacities.push_back(store->m_capacity);
    }
    // Capacity as noted after each key: 1 for the first, 2 for the second; the third finds both
    // places taken, so the room doubles to 4.
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4}));
    // The refused key has length 3 where the stored one has 1, so the length check below can tell
    // a refusal from an overwrite.
    EXPECT_FALSE(AddKey(store, 10, 3));
    ASSERT_EQ(store->GetKeyframeCount(), 3);
    EXPECT_EQ(store->At(0)->m_frame, 5);
    EXPECT_EQ(store->At(1)->m_frame, 10);
    EXPECT_EQ(store->At(1)->m_length, 1) << "the refused keyframe changed nothing";
    EXPECT_EQ(store->At(2)->m_frame, 20);
}

TEST_F(KeyframeStore, AddingTouchesTheKeyframeThenTheStore)
{
    CKeyFrameStore* store = StoreOf({});
    const int32_t before = SequenceChangeCounter();
    AddKey(store, 1, 1);
    EXPECT_TRUE(store->HasChangedSince(before));
    // The keyframe is stamped first and the store after it. In the other order the keyframe would
    // hold the newer stamp, and a reader that remembered the store's stamp would be told of the
    // same change twice.
    EXPECT_GT(store->m_changeStamp, store->At(0)->m_changeStamp);
    const int32_t seen = store->m_changeStamp;
    // The comparison is strict: a stamp equal to the remembered one is no change.
    EXPECT_FALSE(store->HasChangedSince(seen));
    store->At(0)->Touch();
    EXPECT_TRUE(store->HasChangedSince(seen)) << "the store refreshes from its keyframe";
    // Asking is what moved the stamp. HasChangedSince took over the keyframe's newer stamp, so
    // this equality relies on the question asked just before.
    EXPECT_EQ(store->m_changeStamp, store->At(0)->m_changeStamp);
}

TEST_F(KeyframeStore, FindsTheKeyframeWhoseSpanHoldsTheTime)
{
    // A key is written as frame, length and stretched flag; end is where the sequence ends, and
    // found is the key's index, or -1 when no span holds the time.
    struct Case {
        const char* what;
        std::initializer_list<KeySpan> keys;
        float time, end;
        int32_t found;
    };
    // A span includes its start and leaves out its end: key {0, 5} holds 4.9 but not 5. The
    // exception is a last key that ends exactly on the sequence's end: {0, 10} holds 10 when the
    // end is 10, but not when it is 12. A stretched key ignores its own length, so {10, 0} reaches
    // 20.
    const Case cases[] = {
        {"inside the first", {{0, 5}, {10, 5}}, 4.9f, 100, 0},
        {"at the first's end", {{0, 5}, {10, 5}}, 5, 100, -1},
        {"at the second's start", {{0, 5}, {10, 5}}, 10, 100, 1},
        {"a stretched key lasts until the next", {{0, 5, true}, {10, 5}}, 7, 100, 0},
        {"the last key ending on the end", {{0, 10}}, 10, 10, 0},
        {"the last key ending before the end", {{0, 10}}, 10, 12, -1},
        {"a stretched key between two", {{0, 1}, {10, 0, true}, {20, 1}}, 15, 100, 1},
        {"past the last", {{0, 1}, {10, 0, true}, {20, 1}}, 25, 100, -1},
        {"an empty store", {}, 0, 100, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StoreOf(c.keys)->FindKeyframeAt(c.time, c.end), c.found) << c.what;
}

TEST_F(KeyframeStore, TheRangeOfAMoveIncludesItsStartAndItsEndOnlyWhenAsked)
{
    // Both keys have length 0, so just their frames decide whether a move meets them.
    CKeyFrameStore* store = StoreOf({{4, 0}, {10, 0}});
    int32_t first = -1, last = -1;
    ASSERT_TRUE(store->GetKeyframeIndexRange(4, 10, &first, &last, 1, false, 100));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0) << "the key at 10 is met by the next step";
    ASSERT_TRUE(store->GetKeyframeIndexRange(4, 10, &first, &last, 1, true, 10));
    EXPECT_EQ(last, 1);
    // Backwards the same rule is mirrored: the move from 10 to 4 meets the key it starts on and
    // leaves the one at 4 to the next step.
    ASSERT_TRUE(store->GetKeyframeIndexRange(10, 4, &first, &last, -1, false, 100));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 1);
    CKeyFrameStore* atZero = StoreOf({{0, 0}, {5, 0}});
    // The key at 0 is the excluded end and the key at 5 lies outside the move, so nothing is met
    // and the call returns false.
    EXPECT_FALSE(atZero->GetKeyframeIndexRange(3, 0, &first, &last, -1, false, 100));
    ASSERT_TRUE(atZero->GetKeyframeIndexRange(3, 0, &first, &last, -1, true, 100));
    EXPECT_EQ(first, 0);
}

TEST_F(KeyframeStore, CrossedKeysByPlayMode)
{
    CKeyFrameStore* store = StoreOf({{1, 0}, {9, 0}, {29, 0}});
    // Two entries each, because a move that wraps or bounces is split in two stretches. An unused
    // second stretch holds -1.
    int32_t first[2], last[2];
    // Looping forward from 28 over the end of 30 to 2: the stretch to the end, then the one from 0.
    ASSERT_TRUE(store->GetKeyframesCrossed(1, 1, 30, 28, 2, 1, first, last, false, true));
    EXPECT_EQ(first[0], 2);
    EXPECT_EQ(last[0], 2);
    EXPECT_EQ(first[1], 0);
    EXPECT_EQ(last[1], 0);
    // Ping-pong: a move shorter than 99 % of a step is a bounce at 0, split in two.
    ASSERT_TRUE(store->GetKeyframesCrossed(2, 1.0f / 2.0f, 30, 1.5f, 2.5f, 1, first, last, false, false));
    // The second argument is one over the step: 1/2 means a step of 2, and the move from 1.5 to
    // 2.5 covers 1, less than 1.98.
    EXPECT_EQ(first[0], 0) << "from 1.5 back to 0 meets the key at 1";
    EXPECT_EQ(first[1], 0) << "and again on the way to 2.5";
    // Here 1/0.5 means a step of 0.5, so the same distance of 1 is no bounce. The single stretch
    // meets the key at 9.
    ASSERT_TRUE(store->GetKeyframesCrossed(2, 1.0f / 0.5f, 30, 8.5f, 9.5f, 1, first, last, false, false));
    EXPECT_EQ(first[0], 1) << "a full step is a plain move";
    EXPECT_EQ(first[1], -1);
    // One-shot backwards.
    ASSERT_TRUE(store->GetKeyframesCrossed(0, 1, 30, 10, 8, -1, first, last, false, false));
    EXPECT_EQ(first[0], 1);
    EXPECT_FALSE(StoreOf({})->GetKeyframesCrossed(1, 1, 30, 28, 2, 1, first, last, false, true));
    // -1 has every bit set, so the AND is -1 only if all four values are. first[0] was 1 before
    // this call, which shows that an empty store still resets the results.
    EXPECT_EQ(first[0] & first[1] & last[0] & last[1], -1);
}

TEST_F(KeyframeStore, KeyLengthOfAStretchedKeyReachesTheNextLessOne)
{
    // An unstretched key returns its own length. For a stretched one the result is next frame
    // minus own frame minus 1: 10 - 4 - 1 = 5, and for the last key the end stands in for the next
    // frame: 20 - 10 - 1 = 9. An index past the last key gives 0.
    CKeyFrameStore* store = StoreOf({{0, 3}, {4, 0, true}, {10, 0, true}});
    EXPECT_EQ(store->GetKeyLength(0, 20), 3);
    EXPECT_EQ(store->GetKeyLength(1, 20), 5);
    EXPECT_EQ(store->GetKeyLength(2, 20), 9);
    EXPECT_EQ(store->GetKeyLength(3, 20), 0);
}

} // namespace

namespace {

using SpriteDefinedSequence = SequenceTest;

// The messages of a sprite defined at run time: runs of equal frames share a key; a run at a frame already keyed is
// dropped. Without frame timings the definition brings one key per frame.
TEST_F(SpriteDefinedSequence, MessageRunsBecomeOneKeyEachAndARepeatedFrameIsDropped)
{
    Sequence_InstallHooks();
    // In {2, 2, 5} the two neighbours at 2 form one run and share a key with two texts. In {2, 5,
    // 2} the second 2 starts a new run on a frame already taken, so its text is lost and the first
    // key keeps one.
    const struct {
        std::vector<double> frames;
        std::vector<std::pair<float, size_t>> keys; // frame, texts
    } cases[] = {
        {{2, 2, 5}, {{2.0f, 2}, {5.0f, 1}}},
        {{2, 5, 2}, {{2.0f, 1}, {5.0f, 1}}},
    };
    for (const auto& c : cases) {
        SpriteSequenceDef def{15, 1, 3, 1, 2, 8, 8, {}, {{0, 1, 0}, {1, 1, 1}, {2, 1, 2}}};
        for (double frame : c.frames)
            def.messages.push_back({frame, "hello"});
        auto* sequence = static_cast<CSequence*>(Sprite_SequenceHooks().build(def));
        ASSERT_NE(sequence, nullptr);
        EXPECT_EQ(sequence->m_loopmode, SEQUENCE_LOOP);
        EXPECT_EQ(sequence->m_playbackSpeed, 15);
        const CKeyFrameStore* messages = sequence->m_messageEventKeyframes;
        ASSERT_EQ(size_t(messages->GetKeyframeCount()), c.keys.size());
        for (size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(messages->At(int32_t(i))->m_frame, c.keys[i].first);
            // The cast is unchecked; it holds because the keys of a message store carry message
            // channels.
            const auto* key = static_cast<const CMessageEventKey*>(messages->At(int32_t(i))->GetFirstChannel());
            EXPECT_EQ(key->messages.size(), c.keys[i].second);
        }
        ASSERT_NE(sequence->m_tracks.first, nullptr);
        EXPECT_EQ(sequence->m_tracks.first->m_type, TRACK_SPRITE_FRAMES);
        EXPECT_EQ(sequence->m_tracks.first->GetKeyframeStore()->GetKeyframeCount(), 3);
        ObjectContainer_Remove(sequence);
    }
}

} // namespace
