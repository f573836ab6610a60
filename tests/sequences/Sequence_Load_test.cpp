// Reading the SEQN chunk: sequence records with their events, track records with tags, curves, sub-tracks and the
// keyframe blocks of every track type; and refusing what does not fit the chunk.
#include "SequenceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using SequenceLoad = SequenceTest;
using datafile::SequenceEventKeyframe;
using datafile::SequenceRecord;
using datafile::SequenceTrackRecord;

// The index is the record's position in the chunk, counting empty positions. The result is null
// where the chunk has no record, and the sequence stays the manager's.
CSequence* Loaded(int32_t index)
{
    return CSequenceManager::GetSequenceFromID(index);
}

TEST_F(SequenceLoad, TheRecordsFieldsTracksInReverseAndEventsOfLengthZero)
{
    SequenceRecord s;
    s.name = "seq_intro";
    s.loopmode = 2;
    s.playbackSpeed = 12;
    s.playbackSpeedType = 1;
    s.length = 60;
    s.xorigin = -3;
    s.yorigin = 7;
    s.volume = 0.5f;
    // Tracks are nested here to show the order of reading: the reversal must hold inside a track
    // as well as at the top.
    SequenceTrackRecord a = TrackRecord(11, "A");
    a.subTracks = {TrackRecord(11, "A1"), TrackRecord(11, "A2")};
    s.tracks = {a, TrackRecord(11, "B"), TrackRecord(11, "C")};
    // The frames are out of order on purpose. 59.9999 lies 0.0001 below 60 and loads as 60, while
    // 59.999 is 0.001 away and stays as it is; 61 is kept although the sequence ends at 60.
    for (float frame : {59.9999f, 59.999f, 61.0f, 10.0f}) {
        SequenceEventKeyframe k;
        k.frame = frame;
        // Length and the disabled flag are set to values other than 0, so the zeros checked after
        // loading show that the loader does not carry them over for event keys.
        k.length = 5;
        k.disabled = true;
        k.messages = {{0, {"first", "", "third"}}};
        s.messageKeyframes.push_back(k);
    }
    // Three ways to end up without a bound function: an event number of -1, an empty name, and a
    // name that no function has. The empty name is left out of the count, which makes it 2, and
    // the table of bound functions stays empty.
    s.functions = {{-1, "unbound"}, {3, ""}, {0, "no_such_function"}};
    // The empty first position takes index 0, so the record loads as sequence 1 and the two
    // lookups below tell a gap from a sequence.
    std::vector<uint8_t> file = SeqnFile({std::nullopt, s});
    ASSERT_TRUE(LoadSeqn(file));

    EXPECT_EQ(Loaded(0), nullptr);
    CSequence* q = Loaded(1);
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q->m_name, "seq_intro");
    EXPECT_EQ(q->m_index, 1);
    EXPECT_EQ(q->m_fromDataFile, 1);
    EXPECT_EQ(q->m_loopmode, 2);
    EXPECT_EQ(q->m_playbackSpeed, 12);
    EXPECT_EQ(q->m_playbackSpeedType, 1);
    EXPECT_EQ(q->m_xorigin, -3);
    EXPECT_EQ(q->m_yorigin, 7);
    EXPECT_EQ(q->m_volume, 0.5f);
    std::vector<std::string> names;
    for (CSequenceBaseTrack* t : TracksOf(q->m_tracks))
        names.push_back(t->m_name);
    // Reading puts a track at the front of its list, so the last record comes first and A, the
    // first record, is m_tracks.last.
    EXPECT_EQ(names, (std::vector<std::string>{"C", "B", "A"}));
    const std::vector<CSequenceBaseTrack*> subs = TracksOf(q->m_tracks.last->m_subTracks);
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_STREQ(subs[0]->m_name, "A2");
    // Ids are handed out as tracks are made, depth first: A, then A1, and C only after A's
    // sub-tracks. subs[1] is A1 because the sub-track list is reversed too.
    EXPECT_LT(q->m_tracks.last->m_trackId, subs[1]->m_trackId) << "a track is made before its sub-tracks";
    EXPECT_LT(subs[1]->m_trackId, q->m_tracks.first->m_trackId);

    const CKeyFrameStore* messages = q->m_messageEventKeyframes;
    ASSERT_EQ(messages->GetKeyframeCount(), 4);
    // The expected frames are in store order, not file order: sorted insertion puts 10 first,
    // although it was the last one written.
    const float frames[] = {10, 59.999f, 60, 61};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(messages->At(i)->m_frame, frames[i]) << i;
        EXPECT_EQ(messages->At(i)->m_length, 0);
        EXPECT_EQ(messages->At(i)->m_disabled, 0);
    }
    const auto* key = static_cast<const CMessageEventKey*>(messages->At(0)->GetFirstChannel());
    ASSERT_EQ(key->messages.size(), 3u);
    EXPECT_STREQ(key->messages[2], "third");
    // An empty text keeps its place in the list but is stored as null, so code that walks the
    // messages has to test each pointer.
    EXPECT_EQ(key->messages[1], nullptr);
    EXPECT_EQ(q->m_eventFunctionCount, 2) << "named entries count, bound or not";
    EXPECT_EQ(q->m_eventFunctions.Count(), 0);
}

TEST_F(SequenceLoad, TagsOfUnknownKindsTakeAWordAndLinkedKeysGoToTheLinkedStore)
{
    CSequenceBaseTrack* earlier = SequenceTrack_Create(TRACK_GRAPHIC);
    // No sequence holds this track, so it is kept alive by hand; the load below has to find it by
    // id.
    GC_KeepAlive(earlier);
    SequenceRecord s;
    SequenceTrackRecord linked = TrackRecord(1, "linked", {KeyframeRecord(0, 5, {IndexKey(0, 4)})});
    // Kind 0 is the link and carries the id of the track made above. Kind 5 is unknown, and its
    // word must still be stepped over, or kind 1 after it, which hides the track, would be read
    // from the wrong place.
    linked.tags = {{0, earlier->m_trackId}, {5}, {1}};
    SequenceTrackRecord after = TrackRecord(1, "after", {KeyframeRecord(2, 3, {IndexKey(0, 9)})});
    s.tracks = {linked, after};
    std::vector<uint8_t> file = SeqnFile({s});
    ASSERT_TRUE(LoadSeqn(file));
    // The list is in reverse, so tracks[1] is the linked record and tracks[0] the one written
    // after it.
    const std::vector<CSequenceBaseTrack*> tracks = TracksOf(Loaded(0)->m_tracks);
    ASSERT_EQ(tracks.size(), 2u);
    CSequenceBaseTrack* l = tracks[1];
    EXPECT_TRUE(l->HasTag(TAG_LINK));
    EXPECT_FALSE(l->IsVisible());
    EXPECT_TRUE(l->IsEnabled());
    // The linked track's own store stays empty: its key with index 4 was added to the store of the
    // track it links to.
    EXPECT_EQ(l->m_store->GetKeyframeCount(), 0);
    ASSERT_EQ(earlier->m_store->GetKeyframeCount(), 1);
    EXPECT_EQ(static_cast<CIndexTrackKey*>(earlier->m_store->At(0)->GetFirstChannel())->index, 4);
    ASSERT_EQ(tracks[0]->m_store->GetKeyframeCount(), 1) << "the record after the tags read where it starts";
    EXPECT_EQ(static_cast<CIndexTrackKey*>(tracks[0]->m_store->At(0)->GetFirstChannel())->index, 9);
}

// A chunk body that starts at 4n + 1 puts every keyframe block 3 bytes short of a multiple of 4.
TEST_F(SequenceLoad, KeyframeBlocksAlignFromTheFilesStartAndCurvesEmbedInTracksAndKeys)
{
    datafile::CurveRecord curve;
    datafile::CurveChannelRecord channel;
    channel.points = {{0, 1}, {1, 3}};
    curve.channels = {channel, channel};
    datafile::SequenceKeyRecord embedded = ValueKey(0, 0);
    // The key with a curve comes first in the block, so the second key is found at the right place
    // only if the whole curve body, two channels of two points, has been read.
    embedded.curve = curve;
    datafile::SequenceKeyRecord plain = ValueKey(1, 2.5f);
    plain.curveIndex = 3;
    SequenceTrackRecord real = TrackRecord(3, "position", {KeyframeRecord(1, 4, {embedded, plain})});
    real.interpolation = 1;
    datafile::CurveRecord own;
    own.channels = {channel};
    // A list with one curve and one empty place. The empty place adds nothing, which is why the
    // track ends up with a single curve of its own.
    real.ownCurves = {own, std::nullopt};
    SequenceTrackRecord graphic = TrackRecord(1, "graphic");
    // The keyed track sits inside another one, so alignment is also tested for a block reached
    // through a sub-track.
    graphic.subTracks = {real};
    SequenceRecord s;
    s.tracks = {graphic};
    // One byte in a chunk ahead of SEQN moves its body off a multiple of 4. Alignment counted from
    // the chunk and alignment counted from the file then give different places, and only the
    // second one reads the keys.
    std::vector<uint8_t> file = SequenceFile([&](datafile::Writer& w) {
        w.BeginChunk("PADS");
        w.U8(0);
        w.EndChunk();
        datafile::WriteSEQN(w, {s});
    });
    // This guards the setup: if the body happened to start on a multiple of 4, the test would pass
    // without showing anything about alignment.
    ASSERT_EQ(ChunkOf(file, "SEQN").offset % 4, 1u);
    ASSERT_TRUE(LoadSeqn(file));
    CSequenceBaseTrack* t = Loaded(0)->m_tracks.first->m_subTracks.first;
    ASSERT_EQ(t->m_type, TRACK_REAL);
    EXPECT_EQ(static_cast<CSequenceParameterTrack*>(t)->m_interpolation, 1);
    ASSERT_EQ(t->m_ownCurves.size(), 1u);
    EXPECT_TRUE(CAnimCurveManager::Contains(t->m_ownCurves[0])) << "a track's own curve enters the table";
    ASSERT_EQ(t->m_store->GetKeyframeCount(), 1);
    CKeyframe* k = t->m_store->At(0);
    auto* first = static_cast<CCurveTrackKey*>(k->GetChannel(0));
    auto* second = static_cast<CCurveTrackKey*>(k->GetChannel(1));
    // Both channels must exist before the checks below read through them; an EXPECT would carry on
    // with a null pointer.
    ASSERT_TRUE(first && second);
    ASSERT_NE(first->embeddedCurve, nullptr);
    EXPECT_EQ(first->hasEmbeddedCurve, 1);
    EXPECT_EQ(first->embeddedCurve->m_id, -1) << "a key's curve stays out of the table";
    EXPECT_EQ(first->embeddedCurve->m_channels.size(), 2u);
    EXPECT_EQ(second->value, 2.5f) << "the next record starts after the curve body";
    EXPECT_EQ(second->curveIndex, 3);
}

TEST_F(SequenceLoad, KeyRecordsOfEveryTrackType)
{
    datafile::SequenceKeyRecord audio = IndexKey(0, 0);
    audio.sound = 4;
    audio.emitter = 5;
    audio.playbackMode = 2;
    datafile::SequenceKeyRecord colour = IndexKey(0, 0);
    colour.colour = 0x80FF0000;
    // The two words differ in their lowest byte: 1 has a 1 there, while 256 is 0x100 and has a 0.
    // A reader that tested the whole word would load both as true.
    datafile::SequenceKeyRecord yes = IndexKey(0, 0), no = IndexKey(1, 0);
    yes.word = 1;
    no.word = 256;
    datafile::SequenceKeyRecord text = IndexKey(0, 0);
    text.text = "Hello";
    // Values that separate the rules for text keys: wrap is 2, which must not count as wrapping,
    // and alignment uses two bytes, 0x102, which must come through whole.
    text.wrap = 2;
    text.alignment = 0x102;
    text.font = 3;
    text.origin = 4;
    datafile::SequenceKeyRecord string = IndexKey(0, 0);
    string.text = "tune";
    SequenceRecord s;
    s.tracks = {TrackRecord(2, "audio", {KeyframeRecord(0, 1, {audio})}),
                TrackRecord(4, "colour", {KeyframeRecord(0, 1, {colour})}),
                TrackRecord(5, "bool", {KeyframeRecord(0, 1, {yes, no})}),
                TrackRecord(6, "string", {KeyframeRecord(0, 1, {string})}),
                TrackRecord(17, "text", {KeyframeRecord(0, 1, {text})}),
                TrackRecord(18, "particles", {KeyframeRecord(0, 1, {IndexKey(0, 6)})}),
                TrackRecord(13, "frames", {KeyframeRecord(0, 1, {IndexKey(0, 2)})})};
    std::vector<uint8_t> file = SeqnFile({s});
    ASSERT_TRUE(LoadSeqn(file));
    // One key per track, taken from channel 0 of its first keyframe. The list is in reverse of the
    // records, so keys[0] belongs to the frames track and keys[6] to the audio track.
    std::vector<CTrackKeyBase*> keys;
    for (CSequenceBaseTrack* t : TracksOf(Loaded(0)->m_tracks))
        keys.push_back(t->m_store->At(0)->GetChannel(0));
    // Reverse order: frames, particles, text, string, bool, colour, audio.
    EXPECT_EQ(static_cast<CIndexTrackKey*>(keys[0])->index, 2);
    EXPECT_EQ(static_cast<CIndexTrackKey*>(keys[1])->index, 6);
    auto* t = static_cast<CTextTrackKey*>(keys[2]);
    EXPECT_STREQ(t->text, "Hello");
    EXPECT_EQ(t->wrap, 0) << "only 1 wraps";
    EXPECT_EQ(t->alignment, 0x102);
    EXPECT_EQ(t->fontIndex, 3);
    EXPECT_EQ(t->origin, 4);
    EXPECT_STREQ(static_cast<CStringTrackKey*>(keys[3])->value, "tune");
    EXPECT_EQ(static_cast<CBoolTrackKey*>(keys[4])->value, 1);
    // Place 4 in the reversed list is the bool track again; its second channel holds the word 256.
    EXPECT_EQ(static_cast<CBoolTrackKey*>(TracksOf(Loaded(0)->m_tracks)[4]->m_store->At(0)->GetChannel(1))->value, 0)
        << "only the low byte counts";
    EXPECT_EQ(static_cast<CCurveTrackKey*>(keys[5])->colour, 0x80FF0000u);
    auto* a = static_cast<CAudioTrackKey*>(keys[6]);
    // Three fields in one number, one digit each: 4 * 100 + 5 * 10 + 2 = 452, so swapped fields
    // change the result.
    EXPECT_EQ(a->soundIndex * 100 + a->emitterIndex * 10 + a->playbackMode, 452);
}

TEST_F(SequenceLoad, MomentChannelsNameAFunctionOnlyWithACount)
{
    SequenceRecord s;
    SequenceEventKeyframe none, three;
    none.frame = 1;
    // The count is 0 here and 3 in the next keyframe. With 0 the channel loads without a function
    // name, and the pointer is null, not an empty string.
    none.moments = {{0, "", 0}};
    three.frame = 2;
    three.moments = {{0, "on_moment", 3}};
    s.momentKeyframes = {none, three};
    s.functions = {{1, "after_moments"}};
    std::vector<uint8_t> file = SeqnFile({s});
    ASSERT_TRUE(LoadSeqn(file));
    const CKeyFrameStore* moments = Loaded(0)->m_momentKeyframes;
    ASSERT_EQ(moments->GetKeyframeCount(), 2);
    EXPECT_EQ(static_cast<CMomentEventKey*>(moments->At(0)->GetFirstChannel())->functionName, nullptr);
    EXPECT_STREQ(static_cast<CMomentEventKey*>(moments->At(1)->GetFirstChannel())->functionName, "on_moment");
}

TEST_F(SequenceLoad, WhatDoesNotFitTheChunkFailsTheLoadNamingIt)
{
    SequenceRecord s;
    // A small record with one track and one key, which must itself be sound, since the spoiled
    // files differ from it by one word.
    s.tracks = {TrackRecord(1, "graphic", {KeyframeRecord(0, 1, {IndexKey(0, 1)})})};
    SequenceRecord unknown;
    unknown.tracks = {TrackRecord(12, "twelve")};
    const std::vector<uint8_t> good = SeqnFile({s});
    // ChunkOf takes a vector that is not const, hence the cast; good itself stays const because
    // every spoiled copy starts from it.
    const uint32_t body = ChunkOf(const_cast<std::vector<uint8_t>&>(good), "SEQN").offset;
    // After the count at body + 4 comes the table of record positions. They are measured from the
    // start of the file, so record can be used directly as an offset into it.
    const uint32_t record = datafile::ReadU32(good, body + 8);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* expected;
    };
    // Works on a copy and overwrites a single 32-bit word at an offset from the file's start.
    auto spoiled = [&](uint32_t at, uint32_t value) {
        std::vector<uint8_t> file = good;
        datafile::WriteU32(file, at, value);
        return file;
    };
    // The counts are chosen to upset size sums: 0x40000000 entries of 4 bytes make 2^32, which is
    // 0 in 32 bits, so a check done in 32 bits would let the count pass. The track type 12 fits
    // the chunk but is refused by its type name.
    const Case cases[] = {
        {"a huge track count", spoiled(record + 44, 0x7FFFFFFF), "chunk \"SEQN\" at offset"},
        {"a record past the end", spoiled(body + 8, body + 0x10000), "chunk \"SEQN\" at offset"},
        {"a huge message count", spoiled(record + 40, 0x40000000), "chunk \"SEQN\" at offset"},
        {"a huge sequence count", spoiled(body + 4, 0x40000000), "the sequence positions"},
        {"a type no track has", SeqnFile({unknown}), "a track type name of the track-type table, found \"TQUnknown\""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = c.file;
        // A new capture for each case, so a message from an earlier case cannot satisfy the
        // search.
        ConsoleCapture console;
        EXPECT_FALSE(LoadSeqn(file)) << c.what;
        EXPECT_NE(console.Text().find(c.expected), std::string::npos) << c.what << ": " << console.Text();
        // A failed load may leave something behind, so the sequence state is dropped before the
        // next case loads.
        Sequence_Shutdown();
    }
}

} // namespace
