// The script view of sequences and playing sequences: properties read and written as scripts reach them (through
// their accessors), and the sequence_* built-ins' results and refusals.
#include "SequenceTestSupport.h"

#include "core/Property.h"
#include "core/RValue_Local.h"
#include "sequences/Sequence_Evaluate.h"
#include "sequences/Sequence_Script.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace {

// A value with the error text of the call that made it, empty when the call was accepted.
struct Called {
    RValueLocal result;
    std::string error;
};
// Holds the values a test makes, since the helpers hand out references to them. A deque leaves
// references to its elements valid when more are added at the end; a vector would move them.
std::deque<Called> g_calls;

class SequenceScript : public SequenceTest {
protected:
    void SetUp() override
    {
        SequenceTest::SetUp();
        Error_SetVariableNamesLoaded(true);
    }
    void TearDown() override
    {
        // The values go first, while everything the base fixture set up is still there to release
        // them.
        g_calls.clear();
        SequenceTest::TearDown();
    }

    // Runs a built-in the way a script call does, looked up by name in the row table. The name
    // must be in the table, because the row found is used without a test.
    static Called& Call(const char* name, std::vector<const RValue*> args)
    {
        size_t count = 0;
        const BuiltinFunction* rows = Sequence_ResourceRows(&count);
        const BuiltinFunction* row = nullptr;
        for (size_t i = 0; i < count; ++i) {
            if (std::strcmp(rows[i].name, name) == 0)
                row = &rows[i];
        }
        Called& c = g_calls.emplace_back();
        // The handler expects its arguments side by side, so their bytes are copied into one
        // array. The copies are only lent: the callers' values remain the owners and have to
        // outlive the call.
        std::vector<RValue> lent(args.size());
        for (size_t i = 0; i < args.size(); ++i)
            std::memcpy(static_cast<void*>(&lent[i]), args[i], sizeof(RValue));
        // The row is current only while its handler runs. ScriptErrorOf turns a script error into
        // text, so the reset below is also reached after a refusal.
        Function_SetCurrentRow(row);
        // Starts as undefined, so a handler that refuses leaves no object behind in the result.
        c.result.v.kind = VALUE_UNDEFINED;
        c.error = ScriptErrorOf([&] { row->handler(c.result.v, nullptr, nullptr, int(lent.size()), lent.data()); });
        Function_SetCurrentRow(nullptr);
        return c;
    }

    // Writes through the property's setter and returns the error text, empty when the write was
    // taken. Without an index the whole value is written.
    static std::string Set(ZZObjectBase* object, const char* property, const RValue& value,
                           int32_t index = INDEX_WHOLE_VALUE)
    {
        RValue* slot = object->FindVarSlotByName(property);
        EXPECT_NE(slot, nullptr) << property;
        return ScriptErrorOf([&] { RValue_SetSlotValue(slot, &value, object, index); });
    }
    // Reads the whole value and does not collect errors; tests that expect a refused read call
    // RValue_GetSlotValue themselves. The reference lasts until TearDown.
    static RValueLocal& Get(ZZObjectBase* object, const char* property)
    {
        Called& c = g_calls.emplace_back();
        RValue_GetSlotValue(&c.result.v, object->FindVarSlotByName(property), object, INDEX_WHOLE_VALUE);
        return c.result;
    }
    static RValueLocal& Number(double d)
    {
        Called& c = g_calls.emplace_back();
        RValue_InitReal(&c.result.v, d);
        return c.result;
    }
    static RValueLocal& Object(ZZObjectBase* object)
    {
        Called& c = g_calls.emplace_back();
        RValue_InitObject(&c.result.v, object);
        return c.result;
    }
};

TEST_F(SequenceScript, ConstructorsRefuseTypesWithoutTheirClass)
{
    struct Case {
        const char* builtin;
        double type;
        const char* error;
    };
    // Track types and key types are numbered apart: 19 makes a track but no keyframe data.
    const Case cases[] = {
        {"sequence_track_new", 12, "Unsupported track type"},
        {"sequence_track_new", 1, ""},
        {"sequence_track_new", 19, ""},
        {"sequence_keyframedata_new", 19, "Unsupported keyframe type"},
        {"sequence_keyframedata_new", 15, ""},
        {"sequence_keyframe_new", 9, "Unsupported keyframe type"},
        {"sequence_keyframe_new", 16, ""},
    };
    for (const Case& c : cases) {
        Called& called = Call(c.builtin, {&Number(c.type).v});
        EXPECT_EQ(called.error, c.error) << c.builtin << " " << c.type;
        // The two sides must agree: an object comes back exactly when the expected error is empty,
        // which is what testing its first character for 0 means.
        EXPECT_EQ(called.result.v.Kind() == VALUE_OBJECT, *c.error == 0) << c.builtin << " " << c.type;
    }
    EXPECT_EQ(Call("sequence_track_new", {}).error, "sequencetrack_new() - requires a type parameter");
}

TEST_F(SequenceScript, InstanceHeadAndDirectionWritesAreBounded)
{
    CSequence* sequence = CSequenceManager::CreateSequence();
    sequence->m_length = 60;
    CSequenceInstance* instance = CSequenceManager::CreateInstance();
    // The instance has no length of its own; the upper bound for the head comes from the sequence
    // it names.
    instance->m_sequence = sequence->m_index;
    struct Case {
        double written, head;
    };
    for (const Case c : {Case{1000, 60}, Case{-5, 0}, Case{12.5, 12.5}}) {
        EXPECT_EQ(Set(instance, "headPosition", Number(c.written).v), "");
        EXPECT_EQ(instance->m_headPosition, c.head) << c.written;
        // The previous head position is written along with the new one. If it stayed behind, the
        // next update would treat the keys between the two as crossed.
        EXPECT_EQ(instance->m_lastHeadPosition, c.head) << "no key counts as passed";
    }
    instance->m_headDirection = -1;
    Set(instance, "headDirection", Number(0).v);
    EXPECT_EQ(instance->m_headDirection, -1) << "0 keeps the direction";
    Set(instance, "headDirection", Number(3).v);
    // Only the sign of the written number is kept, so 3 becomes 1.
    EXPECT_EQ(instance->m_headDirection, 1);
    EXPECT_EQ(Get(instance, "elementID").v.val, -1) << "no element plays it";
    EXPECT_EQ(Get(instance, "sequence").v.obj, sequence);
}

TEST_F(SequenceScript, LoopmodeOutOfBoundsIsReportedAndKept)
{
    DebugConsoleCapture console;
    CSequence* sequence = CSequenceManager::CreateSequence();
    // Play modes run from 0 to 2. A write of 3 is reported on the console and the old mode stays;
    // it raises no script error.
    Set(sequence, "loopmode", Number(3).v);
    EXPECT_EQ(sequence->m_loopmode, 0);
    EXPECT_TRUE(console.Heard("Trying to set loopmode property of sequence to out-of-bounds value 3.000000\n"));
    Set(sequence, "loopmode", Number(2).v);
    EXPECT_EQ(sequence->m_loopmode, 2);
    // Volume is treated differently from the play mode: a negative value is raised to 0.
    Set(sequence, "volume", Number(-1).v);
    EXPECT_EQ(sequence->m_volume, 0);
    EXPECT_EQ(Set(sequence, "length", Number(5).v, 0), "trying to index a property which is not an array");
}

TEST_F(SequenceScript, TracksWrittenWholeReadBackReversedAndIndexedWritesAppendOnlyJustPastTheEnd)
{
    CSequence* sequence = CSequenceManager::CreateSequence();
    CSequenceBaseTrack* t[4];
    for (CSequenceBaseTrack*& track : t) {
        track = SequenceTrack_Create(TRACK_GRAPHIC);
        // The tracks move in and out of the sequence during the test, and one that is in no list
        // would have nothing else to hold it.
        GC_KeepAlive(track);
    }
    Called& array = g_calls.emplace_back();
    array.result.v.kind = VALUE_ARRAY;
    array.result.v.arr = Array_Create();
    for (int i = 0; i < 3; ++i)
        array.result.v.arr->Append(&Object(t[i]).v);
    // Writing the array adds its tracks at the front one after another, as loading does, so the
    // list becomes t[2], t[1], t[0].
    Set(sequence, "tracks", array.result.v);
    RValueLocal& read = Get(sequence, "tracks");
    ASSERT_EQ(read.v.arr->length, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read.v.arr->items[i].obj, t[2 - i]) << i;

    // The list has three tracks, at 0 to 2. Index 3 appends; index 4 would leave a gap and is
    // refused.
    EXPECT_NE(Set(sequence, "tracks", Object(t[3]).v, 4).find("Array index 4 passed to tracks property is invalid"),
              std::string::npos);
    EXPECT_EQ(Set(sequence, "tracks", Object(t[3]).v, 3), "");
    EXPECT_EQ(sequence->m_tracks.last, t[3]);
    // The list was t[2], t[1], t[0], t[3]. The track t[0] leaves its old place and takes that of
    // t[2], which gives t[0], t[1], t[3].
    EXPECT_EQ(Set(sequence, "tracks", Object(t[0]).v, 0), "") << "the track from the end takes the first place";
    EXPECT_EQ(sequence->m_tracks.first, t[0]);
    EXPECT_EQ(t[2]->m_parent, nullptr) << "the replaced track leaves the sequence";
}

TEST_F(SequenceScript, LookupsByNameAndExistenceAfterDestruction)
{
    Called& created = Call("sequence_create", {});
    ASSERT_EQ(created.result.v.Kind(), VALUE_OBJECT);
    auto* sequence = static_cast<CSequence*>(created.result.v.obj);
    sequence->SetName("seq_made");
    Called& name = g_calls.emplace_back();
    RValue_SetString(&name.result.v, "seq_made");
    EXPECT_EQ(Call("sequence_get", {&name.result.v}).result.v.obj, sequence);
    RValue_SetString(&name.result.v, "seq_missing");
    EXPECT_EQ(Call("sequence_get", {&name.result.v}).error, "sequence_get() - specified sequence not valid");
    EXPECT_EQ(Call("sequence_exists", {&created.result.v}).result.v.val, 1);
    EXPECT_EQ(Call("sequence_destroy", {&created.result.v}).error, "");
    // The value still refers to the same sequence object, but that sequence has left the manager's
    // table, and the table is what decides.
    EXPECT_EQ(Call("sequence_exists", {&created.result.v}).result.v.val, 0);
}

// --- tracks

CSequenceBaseTrack* NewTrack(int32_t type)
{
    // These tracks belong to no sequence, so a test would otherwise risk losing them to the
    // collector.
    CSequenceBaseTrack* track = SequenceTrack_Create(type);
    GC_KeepAlive(track);
    return track;
}

TEST_F(SequenceScript, SubTracksAppendOnlyJustPastTheEndAndNeverTakeTheirOwnAncestor)
{
    CSequenceBaseTrack* group = NewTrack(TRACK_GROUP);
    CSequenceBaseTrack* a = NewTrack(TRACK_GRAPHIC);
    CSequenceBaseTrack* b = NewTrack(TRACK_GRAPHIC);
    EXPECT_EQ(Set(group, "tracks", Object(a).v, 0), "");
    // The group has one sub-track, at 0, so 1 is the place just past the end and 2 is refused.
    EXPECT_NE(Set(group, "tracks", Object(b).v, 2).find("Array index 2 passed to tracks property is invalid"),
              std::string::npos);
    EXPECT_EQ(Set(group, "tracks", Object(b).v, 1), "");
    EXPECT_EQ(group->m_subTracks.last, b);

    Called& array = g_calls.emplace_back();
    array.result.v.kind = VALUE_ARRAY;
    array.result.v.arr = Array_Create();
    array.result.v.arr->Append(&Object(b).v);
    array.result.v.arr->Append(&Object(a).v);
    // Both tracks are already sub-tracks of this group, so the write reorders them. Unlike the
    // property of a sequence, it does not reverse the array.
    Set(group, "tracks", array.result.v);
    EXPECT_EQ(group->m_subTracks.first, b) << "a track's list keeps the array's order";
    EXPECT_EQ(group->m_subTracks.last, a);

    // A track inside its own sub-track would make the tree a ring, and a walk through the
    // sub-tracks would not end.
    EXPECT_NE(Set(a, "tracks", Object(group).v, 0), "") << "the parent cannot become its child's child";
    EXPECT_EQ(group->m_parent, nullptr);
    EXPECT_NE(Set(a, "tracks", Object(a).v, 0), "");
    EXPECT_EQ(a->m_subTracks.first, nullptr);
}

TEST_F(SequenceScript, TrackPropertiesKeepTheirRules)
{
    DebugConsoleCapture console;
    CSequenceBaseTrack* real = NewTrack(TRACK_REAL);
    Set(real, "interpolation", Number(2).v);
    EXPECT_EQ(static_cast<CSequenceParameterTrack*>(real)->m_interpolation, 0);
    EXPECT_TRUE(console.Heard("Trying to set interpolation property of track to out-of-bounds value 2.000000\n"));
    // The name needs a string value that outlives this expression, so the lambda makes it in
    // g_calls and returns its address.
    Set(real, "name", *[&] {
        Called& name = g_calls.emplace_back();
        RValue_SetString(&name.result.v, "gain");
        return &name.result.v;
    }());
    // The subtype is not stored by a write of its own but follows from the name, which is why
    // setting it directly is refused.
    EXPECT_EQ(Get(real, "subType").v.val, 5) << "renamed gain";
    EXPECT_EQ(Set(real, "subType", Number(3).v), "Unable to set property");

    Set(real, "visible", Number(0).v);
    // Hidden twice on purpose: the single write of 1 below must be enough to show the track again,
    // so hiding may not pile up.
    Set(real, "visible", Number(0).v);
    EXPECT_EQ(Get(real, "visible").v.val, 0);
    Set(real, "visible", Number(1).v);
    EXPECT_TRUE(real->IsVisible());

    CSequenceBaseTrack* group = NewTrack(TRACK_GROUP);
    EXPECT_EQ(Get(group, "keyframes").v.val, -1) << "no store";
    EXPECT_EQ(Set(group, "keyframes", Object(group).v, 0), "Track data is corrupted");
    CSequenceBaseTrack* clip = NewTrack(TRACK_CLIPMASK);
    EXPECT_EQ(Get(clip, "mask").v.val, -1);
    // A mask has to be of the right track type; the subject track of a clip mask is refused.
    EXPECT_EQ(Set(clip, "mask", Object(NewTrack(TRACK_CLIPMASK_SUBJECT)).v),
              "Attempting to set mask track to an invalid value");
}

// --- keyframes and keyframe data

TEST_F(SequenceScript, ChannelsAreFoundByChannelNumberNotPosition)
{
    auto* keyframe = new CKeyframe(KEY_GRAPHIC);
    GC_KeepAlive(keyframe);
    CTrackKeyBase* key = TrackKey_Create(KEY_GRAPHIC);
    // The index is the channel number. The keyframe is empty, yet writing to 3 is accepted and
    // stamps that number on the key.
    EXPECT_EQ(Set(keyframe, "channels", Object(key).v, 3), "");
    EXPECT_EQ(key->m_channel, 3);
    RValue* slot = keyframe->FindVarSlotByName("channels");
    Called& read = g_calls.emplace_back();
    EXPECT_EQ(ScriptErrorOf([&] { RValue_GetSlotValue(&read.result.v, slot, keyframe, 3); }), "");
    EXPECT_EQ(read.result.v.obj, key);
    // One key is stored, in the first position, but it answers to channel 3 and not to 0.
    EXPECT_EQ(ScriptErrorOf([&] { RValue_GetSlotValue(&read.result.v, slot, keyframe, 0); }),
              "Channel with index 0 not found in keyframe");
}

TEST_F(SequenceScript, ColourKeyChannelsAreBytesOfTheWord)
{
    CTrackKeyBase* key = TrackKey_Create(KEY_COLOUR);
    GC_KeepAlive(key);
    auto* colour = static_cast<CCurveTrackKey*>(key);
    Called& array = g_calls.emplace_back();
    array.result.v.kind = VALUE_ARRAY;
    array.result.v.arr = Array_Create();
    for (double v : {1.0, 2.0, 0.0, 0.0})
        array.result.v.arr->Append(&Number(v).v);
    // The array runs alpha, red, green, blue, and the word has alpha in its top byte and red in
    // its lowest. 2.0 * 255 is 510, or 0x1FE, of which 0xFE remains.
    Set(key, "colour", array.result.v);
    EXPECT_EQ(colour->colour, 0xFF0000FEu) << "red 510 keeps its low byte";
    struct Case {
        double written;
        uint32_t red;
    };
    // A write to one channel behaves differently from the array: 2.0 now gives 255 and not 0xFE,
    // and -1 ends at 255 as well. 0.5 * 255 is 127.5, cut to 127.
    for (const Case c : {Case{2.0, 255}, Case{-1, 255}, Case{0.5, 127}}) {
        Set(key, "colour", Number(c.written).v, 1);
        EXPECT_EQ(colour->colour & 0xFF, c.red) << c.written;
    }
    // A plain number is taken as the finished word, so 255 sets the red byte and leaves alpha at
    // 0.
    Set(key, "colour", Number(255).v);
    RValueLocal& read = Get(key, "colour");
    ASSERT_EQ(read.v.Kind(), VALUE_ARRAY);
    EXPECT_EQ(read.v.arr->items[0].val, 0);
    EXPECT_EQ(read.v.arr->items[1].val, 1) << "255 is the red byte";

    CTrackKeyBase* text = TrackKey_Create(KEY_TEXT);
    GC_KeepAlive(text);
    Set(text, "alignmentH", Number(2).v);
    Set(text, "alignmentV", Number(0x1FF).v);
    // Horizontal alignment is the low byte and vertical the next one. 0x1FF keeps only its low
    // byte, 0xFF, so it cannot spill into the bits above.
    EXPECT_EQ(static_cast<CTextTrackKey*>(text)->alignment, 0xFF02);
    Set(text, "wrapMode", Number(2).v);
    // A write of 2 reads back as 1, whereas a key loaded from the chunk with 2 does not wrap.
    EXPECT_EQ(Get(text, "wrapMode").v.val, 1);
}

// --- evaluated nodes

TEST_F(SequenceScript, NodeWritesSetTheirBitsAndTextValuesStayWithTextNodes)
{
    auto* node = new TrackEvalNode();
    GC_KeepAlive(node);
    // The track has to be set first: its type decides which properties the node accepts.
    node->track = NewTrack(TRACK_GRAPHIC);
    Set(node, "posx", Number(12).v);
    EXPECT_EQ(node->matrix.m[12], 12) << "the matrix follows at once";
    // Equality, not a bit test: writing the position may mark nothing else as set.
    EXPECT_EQ(node->valueMask, Parameter_Bit(PARAM_POSITION));

    // In a node's multiply colour the low byte is blue, so 255 sets component 2. In a colour key
    // the same number means red.
    Set(node, "colourmultiply", Number(255).v);
    EXPECT_EQ(node->colourMultiply[2], 1) << "blue";
    EXPECT_EQ(node->colourMultiply[0], 0);
    // 16711680 is 0xFF0000, the third byte, which is red here.
    Set(node, "colourmultiply", Number(16711680).v);
    EXPECT_EQ(node->colourMultiply[0], 1) << "red";
    EXPECT_TRUE(node->valueMask & Parameter_Bit(PARAM_COLOUR_MULTIPLY));
    // Writing and reading past the end are refused with texts that differ in the first letter, so
    // both are checked.
    EXPECT_EQ(Set(node, "colourmultiply", Number(1).v, 4), "Trying to access index 4 from an array with 4 elements");
    RValue* slot = node->FindVarSlotByName("colourmultiply");
    Called& read = g_calls.emplace_back();
    EXPECT_EQ(ScriptErrorOf([&] { RValue_GetSlotValue(&read.result.v, slot, node, 4); }),
              "trying to access index 4 from an array with 4 elements");

    // The write is dropped: the value reads back as -1 and the bit for the frame size stays off.
    Set(node, "frameSizeX", Number(50).v);
    EXPECT_EQ(Get(node, "frameSizeX").v.val, -1) << "a graphic node has no frame";
    EXPECT_FALSE(node->valueMask & Parameter_Bit(PARAM_FRAME_SIZE));
    RValueLocal& id = Get(node, "instanceID");
    EXPECT_EQ(id.v.Kind(), VALUE_REF);
    EXPECT_EQ(id.v.v32, -4);
}

} // namespace
