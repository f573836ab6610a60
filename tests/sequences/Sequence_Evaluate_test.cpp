// Track evaluation: parameter tracks into their parent's node (interpolation, colours, script overrides), the node
// tree and its reuse at an unmoved head, inheritance, and the origins graphic and text tracks add.
#include "SequenceTestSupport.h"

#include "core/Property.h"
#include "core/RValue_Local.h"
#include "sequences/Sequence_Evaluate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Builds small sequences in memory, evaluates them at chosen head positions and compares the
// resulting nodes with values worked out by hand. Parameter makes a track from literal keyframes,
// Animated hangs such tracks under a graphic track on the fixture's sequence, and Evaluate runs
// the evaluator and returns the first root node. The node tree lives in the instance and is
// carried from one Evaluate call to the next within a test, so the order of heads matters: a
// repeated head leaves the nodes as they are, and a moved one updates them. The Write overloads
// change properties by name as a script would, to check that values kept between frames still give
// way to such changes.
struct KeyValues {
    float frame, length;
    std::vector<double> channels; // values, or colour words for colour tracks
};

// A value's place in the channels list becomes its channel number, so {0, 3} for a position puts 0
// in channel 0 (x) and 3 in channel 1 (y). The returned track has no parent yet; a test passes it
// to Animated or AddSubTrack, or links another track to it. Interpolation 1 blends between keys
// and 0 holds the earlier key.
CSequenceParameterTrack* Parameter(int32_t type, int32_t subType, std::initializer_list<KeyValues> keys,
                                   int32_t interpolation = 1)
{
    auto* track = static_cast<CSequenceParameterTrack*>(SequenceTrack_Create(type));
    track->m_subType = subType;
    track->m_interpolation = interpolation;
    for (const KeyValues& k : keys) {
        auto* channels = new KeyChannelMap(1);
        for (size_t c = 0; c < k.channels.size(); ++c) {
            auto* key = static_cast<CCurveTrackKey*>(TrackKey_Create(track->m_store->m_keyType));
            key->m_channel = int32_t(c);
            // Colours travel through the same list of doubles as real values. A double holds a
            // 32-bit word exactly, so the conversion back to uint32_t loses no bits.
            if (type == TRACK_COLOUR)
                key->colour = uint32_t(k.channels[c]);
            else
                key->value = float(k.channels[c]);
            channels->Insert(int32_t(c), key);
        }
        track->m_store->AddKeyframe(k.frame, k.length, false, false, channels);
    }
    return track;
}

// Gives each test its own sequence of length 30 and an instance bound to it by index. Tests add
// tracks after SetUp and before their first Evaluate.
class Evaluation : public SequenceTest {
protected:
    void SetUp() override
    {
        SequenceTest::SetUp();
        m_sequence = CSequenceManager::CreateSequence();
        m_sequence->m_length = 30;
        m_instance = CSequenceManager::CreateInstance();
        m_instance->m_sequence = m_sequence->m_index;
    }

    // A graphic track of no keys with the parameter tracks under it, on the sequence.
    CSequenceBaseTrack* Animated(std::initializer_list<CSequenceBaseTrack*> parameters)
    {
        CSequenceBaseTrack* graphic = SequenceTrack_Create(TRACK_GRAPHIC);
        for (CSequenceBaseTrack* p : parameters)
            graphic->AddSubTrack(p, true);
        m_sequence->AddTrack(graphic, true);
        return graphic;
    }

    // Hands the evaluator the address of the instance's node list, so the first call fills it and
    // later calls work on the same nodes. Pointers to nodes taken from an earlier call can
    // therefore see the values of a later one, which several tests rely on.
    TrackEvalNode* Evaluate(float head)
    {
        Matrix4 matrix = Matrix_Identity();
        const SequenceEvaluation e{m_instance, m_sequence, nullptr, head, head, 1};
        Sequence_EvaluateTrackList(e, &m_instance->m_activeTracks, m_instance, m_instance, matrix, nullptr,
                                   m_sequence->m_tracks.first, false);
        return m_instance->m_activeTracks;
    }

    CSequence* m_sequence = nullptr;
    CSequenceInstance* m_instance = nullptr;
};

TEST_F(Evaluation, ARealTrackInterpolatesBetweenItsKeysAndHoldsItsEnds)
{
    Animated({Parameter(TRACK_REAL, PARAM_POSITION, {{0, 1, {0, 3}}, {10, 1, {10, 3}}})});
    struct Case {
        float head, x;
    };
    // Head 5 lies halfway between the keys and gives x = 5, and 2.5 gives 2.5. Head -1 lies before
    // the first key and 20 after the last, so they hold 0 and 10. y is 3 in both keys and must not
    // move.
    for (const Case c : {Case{5, 5}, Case{-1, 0}, Case{20, 10}, Case{2.5f, 2.5f}}) {
        const TrackEvalNode* node = Evaluate(c.head);
        EXPECT_FLOAT_EQ(node->posx, c.x) << c.head;
        EXPECT_FLOAT_EQ(node->posy, 3) << c.head;
        EXPECT_EQ(node->valueMask, Parameter_Bit(PARAM_POSITION));
        EXPECT_FLOAT_EQ(node->matrix.m[12], c.x) << "the node's transform follows its position";
    }
    // The mode is changed on the track already in use. The head then moves from 2.5 to 5, so the
    // node is evaluated again and x drops to the first key's 0 instead of 5.
    static_cast<CSequenceParameterTrack*>(m_sequence->m_tracks.first->m_subTracks.first)->m_interpolation = 0;
    EXPECT_FLOAT_EQ(Evaluate(5)->posx, 0) << "step interpolation holds the earlier key";
}

TEST_F(Evaluation, AChannelWhoseKeysHoldOneValueGivesItAtEveryTimeUntilItsKeysChange)
{
    // Channel 0 holds 4 in both keys; channel 1 moves from 0 to 10.
    CSequenceParameterTrack* track =
        Parameter(TRACK_REAL, PARAM_POSITION, {{0, 5, {4, 0}}, {10, 5, {4, 10}}}, /*interpolation=*/0);
    Animated({track});
    // The keys cover frames 0 to 5 and 10 to 15, so these heads fall inside the first key, before
    // it, in the gap, inside the second and after both. With steps, channel 1 stays 0 through the
    // gap at 7 and becomes 10 from the second key on.
    for (float head : {3.0f, -2.0f, 7.0f, 12.0f, 40.0f}) {
        const TrackEvalNode* node = Evaluate(head);
        EXPECT_EQ(node->posx, 4) << head;
        EXPECT_EQ(node->posy, head < 10 ? 0 : 10) << head;
    }
    auto* channels = new KeyChannelMap(1);
    auto* key = static_cast<CCurveTrackKey*>(TrackKey_Create(track->m_store->m_keyType));
    key->value = 9;
    channels->Insert(0, key);
    // The new key has channel 0 alone. Its 9 breaks the rule that the channel holds 4 everywhere,
    // so a value remembered from the earlier heads must be dropped: head 25 gives 9, while head 3
    // still gives 4.
    track->m_store->AddKeyframe(20, 5, false, false, channels);
    EXPECT_EQ(Evaluate(25)->posx, 9) << "a key added later is seen";
    EXPECT_EQ(Evaluate(3)->posx, 4);
}

// A script's write of a property, as the script view takes it.
void Write(ZZObjectBase* object, const char* property, double number, int32_t index = INDEX_WHOLE_VALUE)
{
    // The write goes through the property's slot instead of the C++ field, so it takes the path by
    // which the engine can notice a change. Tests that assign a field directly bypass that path.
    RValueLocal value;
    RValue_InitReal(&value.v, number);
    RValue_SetSlotValue(object->FindVarSlotByName(property), &value.v, object, index);
}

// The index picks an element of an array property: index 1 of "tracks" follows the one sub-track
// already there, and index 0 of "keyframes" replaces the first.
void Write(ZZObjectBase* object, const char* property, ZZObjectBase* held, int32_t index = INDEX_WHOLE_VALUE)
{
    RValueLocal value;
    RValue_InitObject(&value.v, held);
    RValue_SetSlotValue(object->FindVarSlotByName(property), &value.v, object, index);
}

// The argument's type picks the overload. A zero has to be written 0.0, because a literal 0
// converts equally well to double and to either pointer type, and the call would be ambiguous.
void Write(ZZObjectBase* object, const char* property, const char* text)
{
    RValueLocal value;
    RValue_InitString(&value.v, text);
    RValue_SetSlotValue(object->FindVarSlotByName(property), &value.v, object, INDEX_WHOLE_VALUE);
}

// A node whose parameters hold one value at every head keeps its values from frame to frame; a script's write
// between two frames still shows in the next ones.
TEST_F(Evaluation, AScriptWriteBetweenFramesShowsInTheNextFramesOfANodeThatKeepsItsValues)
{
    // What one case may touch. The detached objects are made before the first evaluation, so that
    // the write under test is the one change between frames.
    struct Scene {
        CSequenceBaseTrack* graphic;
        CSequenceParameterTrack* position; // (4, 6) at every head
        CSequenceParameterTrack* scale;    // (2, 3), under no track yet
        CKeyframe* moved;                  // a position keyframe of (9, 9), in no store yet
        CSequenceBaseTrack* child;         // a graphic track, under no track yet
        TrackEvalNode* node;
    };
    // One kind of script write: its name for failure messages, the write itself, and a test of
    // whether the node shows its effect.
    struct Case {
        const char* write;
        std::function<void(Scene&)> make;
        std::function<bool(const TrackEvalNode&)> shows;
    };
    // The expected values come from the Scene's keys. A posx of 50 written on the node gives way
    // to the track's 4; a position track renamed to rotation puts its channel 0, again 4, into
    // rotation; and adding the scale track must give scalex 2 without disturbing posx.
    const Case cases[] = {
        {"node posx", [](Scene& s) { Write(s.node, "posx", 50); }, [](const TrackEvalNode& n) { return n.posx == 4; }},
        {"track name", [](Scene& s) { Write(s.position, "name", "rotation"); },
         [](const TrackEvalNode& n) { return n.rotation == 4; }},
        {"sub-track added", [](Scene& s) { Write(s.graphic, "tracks", s.scale, 1); },
         [](const TrackEvalNode& n) { return n.scalex == 2 && n.posx == 4; }},
        {"track disabled", [](Scene& s) { Write(s.position, "enabled", 0.0); },
         [](const TrackEvalNode& n) { return !(n.valueMask & Parameter_Bit(PARAM_POSITION)); }},
        {"keyframe replaced", [](Scene& s) { Write(s.position, "keyframes", s.moved, 0); },
         [](const TrackEvalNode& n) { return n.posx == 9; }},
        {"graphic sub-track added", [](Scene& s) { Write(s.graphic, "tracks", s.child, 1); },
         [](const TrackEvalNode& n) { return n.firstChild && n.firstChild->track->m_type == TRACK_GRAPHIC; }},
    };
    for (const Case& c : cases) {
        m_sequence->RemoveTrack(m_sequence->m_tracks.first);
        // Without this the next case would start from nodes made for the graphic track just
        // removed, and could inherit their kept values.
        m_instance->m_activeTracks = nullptr;
        Scene s{};
        s.position = Parameter(TRACK_REAL, PARAM_POSITION, {{0, 30, {4, 6}}}, 0);
        s.scale = Parameter(TRACK_REAL, PARAM_SCALE, {{0, 30, {2, 3}}}, 0);
        s.moved = Parameter(TRACK_REAL, PARAM_POSITION, {{0, 30, {9, 9}}}, 0)->m_store->At(0);
        s.child = SequenceTrack_Create(TRACK_GRAPHIC);
        s.graphic = Animated({s.position});
        s.node = Evaluate(1);
        ASSERT_NE(s.node, nullptr);
        // The head has to move for a node to be evaluated again, so these further frames let it
        // find that its values hold. The assertion on valuesKept then proves that the write meets
        // a node that is skipping work; otherwise the case could pass without testing anything.
        Evaluate(2);
        Evaluate(3);
        ASSERT_TRUE(s.node->valuesKept) << c.write << ": nothing changed, and the values hold at every head";
        ASSERT_EQ(s.node->posx, 4) << c.write;
        c.make(s);
        // Two frames are checked because a change might show once and then be replaced by the
        // older kept value, or be noticed a frame late.
        for (float head : {4.0f, 5.0f})
            EXPECT_TRUE(c.shows(*Evaluate(head))) << c.write << " at " << head;
    }
}

// A child's matrix takes its parent's origin unless the parent's traits say not: a script's write of the traits
// between frames shows in the next frame, though parent and child keep their values.
TEST_F(Evaluation, AParentsTraitsWrittenBetweenFramesShowInTheMatrixOfAChildThatKeepsItsValues)
{
    // The parent's origin is (6, 8) and the child's position (1, 1), so the child's matrix has 1 +
    // 6 = 7 in x. With traits 1 the origin no longer counts and 1 remains. The child's own values
    // are the same in both cases, so it is the matrix that has to be made again.
    CSequenceBaseTrack* parent = Animated({Parameter(TRACK_REAL, PARAM_ORIGIN, {{0, 30, {6, 8}}}, 0)});
    CSequenceBaseTrack* child = SequenceTrack_Create(TRACK_GRAPHIC);
    child->AddSubTrack(Parameter(TRACK_REAL, PARAM_POSITION, {{0, 30, {1, 1}}}, 0), true);
    parent->AddSubTrack(child, true);
    for (float head : {1.0f, 2.0f, 3.0f})
        Evaluate(head);
    const TrackEvalNode* node = Evaluate(4)->firstChild;
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->valuesKept);
    EXPECT_EQ(node->matrix.m[12], 7) << "its position and the parent's origin";
    Write(parent, "traits", 1.0);
    EXPECT_EQ(Evaluate(5)->firstChild->matrix.m[12], 1);
}

// Another track's reading of a shared channel makes its point lists anew from keys a script wrote; the node that
// reads them first sees the new value in the frame after.
TEST_F(Evaluation, AListMadeAnewByAnotherReaderShowsInTheNextFrameOfTheNodeThatReadItFirst)
{
    CSequenceParameterTrack* position = Parameter(TRACK_REAL, PARAM_POSITION, {{0, 30, {4, 6}}}, 0);
    // Falloff reads three channels through the link: the third has no points, so each of its reads makes the
    // lists anew.
    CSequenceParameterTrack* falloff = Parameter(TRACK_REAL, PARAM_FALLOFF, {}, 0);
    // The link makes falloff read the position track's keys, so two nodes share one set of point
    // lists. Position fills two channels, which leaves falloff's third without points.
    falloff->AddTag(TAG_LINK, position->m_trackId);
    // The order of these two calls matters: position's graphic comes first on the sequence, so its
    // node reads the lists before falloff's reading remakes them.
    Animated({position});
    Animated({falloff});
    EXPECT_EQ(Evaluate(1)->posx, 4) << "the position's node is evaluated first";
    Evaluate(2);
    Write(position->m_store->At(0)->GetChannel(0), "value", 9);
    // The value at head 3 is deliberately not checked: position's node is visited before falloff
    // remakes the lists, so the 9 is promised only from head 4. A node that merely asked whether
    // the lists were remade during its own read would miss it and keep 4.
    Evaluate(3);
    EXPECT_EQ(Evaluate(4)->posx, 9);
    EXPECT_EQ(Evaluate(5)->posx, 9);
}

TEST_F(Evaluation, AnUnmovedHeadEvaluatesNothingAgain)
{
    Animated({Parameter(TRACK_REAL, PARAM_ROTATION, {{0, 1, {0}}, {10, 1, {90}}})});
    TrackEvalNode* node = Evaluate(5);
    const Matrix4 matrix = node->matrix;
    // A marker the evaluator would not produce: at head 5 the track gives 45, so a 7 that survives
    // shows that nothing was written. Moving to head 6 evaluates again and replaces it with 90 * 6
    // / 10 = 54.
    node->rotation = 7;
    EXPECT_EQ(Evaluate(5), node) << "the node keeps its place";
    EXPECT_EQ(node->rotation, 7);
    EXPECT_EQ(0, std::memcmp(&node->matrix, &matrix, sizeof matrix));
    EXPECT_FLOAT_EQ(Evaluate(6)->rotation, 54);
}

TEST_F(Evaluation, KeyPointsOfRealAndColourTracks)
{
    // A key of one value yields two points, at its start and its end: frame 2 and 2 + 4 = 6. The
    // colour key below has the same frame and length, but its second point is at 2 + 4 - 1 = 5.
    CSequenceParameterTrack* real = Parameter(TRACK_REAL, PARAM_GAIN, {{2, 4, {7}}});
    real->BuildPointList(0, 30);
    ASSERT_EQ(real->m_pointLists[0].points.size(), 2u);
    EXPECT_EQ(real->m_pointLists[0].points[1].time, 6);
    CSequenceParameterTrack* colour = Parameter(TRACK_COLOUR, PARAM_COLOUR_MULTIPLY, {{2, 4, {0xFF0000FF}}});
    colour->BuildPointList(1, 30);
    ASSERT_EQ(colour->m_pointLists[1].points.size(), 2u);
    EXPECT_EQ(colour->m_pointLists[1].points[1].time, 5) << "a colour key's span ends a frame sooner";
    EXPECT_EQ(colour->m_pointLists[1].points[1].value, 1) << "channel 1 is red";
}

TEST_F(Evaluation, ColoursPackByteByByteAndHoldOutOfRangeChannelsAt255)
{
    // The node's four colour values are read from the lowest byte up, so 0x80FF0033 gives 0x33,
    // 0x00, 0xFF and 0x80, each divided by 255.
    CSequenceParameterTrack* multiply =
        Parameter(TRACK_COLOUR, PARAM_COLOUR_MULTIPLY, {{0, 10, {double(0x80FF0033)}}});
    CSequenceParameterTrack* add = Parameter(TRACK_COLOUR, PARAM_COLOUR_ADD, {{0, 10, {0}}});
    auto* curved = static_cast<CCurveTrackKey*>(add->m_store->At(0)->GetFirstChannel());
    // From here on the key's colour comes from the curve and not from its own word, which is 0.
    // The curve runs over x from 0 to 1 across the key, and its single channel feeds all four
    // colour values.
    curved->hasEmbeddedCurve = 1;
    curved->embeddedCurve = new CAnimCurve();
    auto* channel = new CAnimCurveChannel();
    for (float x : {0.0f, 1.0f}) {
        auto* point = new CCurvePoint();
        point->posx = x;
        point->value = x == 0 ? -51 : 306; // -0.2 and 1.2 of a colour channel
        channel->m_points.push_back(point);
    }
    curved->embeddedCurve->m_channels = {channel};
    Animated({multiply, add});
    const TrackEvalNode* node = Evaluate(1);
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->colourMultiply[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(node->colourMultiply[1], 0);
    EXPECT_FLOAT_EQ(node->colourMultiply[2], 1);
    EXPECT_FLOAT_EQ(node->colourMultiply[3], 0x80 / 255.0f);
    // Head 1 is early in the ten-frame key, where the curve is still negative, and 9.5 is near its
    // end, where it is above 255. A negative value gives 1 as well, not 0, so this must not be
    // turned into an ordinary clamp.
    for (float head : {1.0f, 9.5f}) {
        node = Evaluate(head);
        for (float value : node->colourAdd)
            EXPECT_EQ(value, 1) << "below 0 and above 1 both pack as 255, at " << head;
    }
}

TEST_F(Evaluation, AScriptOverridableTrackWritesOnceAndThenLeavesTheNodeToScripts)
{
    CSequenceParameterTrack* position = Parameter(TRACK_REAL, PARAM_POSITION, {{0, 1, {4, 4}}, {10, 1, {14, 4}}});
    // The track moves x from 4 to 14 over ten frames, so it writes 5 at head 1 and would write 6
    // at head 2. The 99 put in between must survive, and the cleared mask bit says that the track
    // supplied no position this time.
    position->m_allowScriptOverride = 1;
    Animated({position});
    TrackEvalNode* node = Evaluate(1);
    EXPECT_FLOAT_EQ(node->posx, 5);
    EXPECT_TRUE(node->valueMask & Parameter_Bit(PARAM_POSITION));
    node->posx = 99;
    node = Evaluate(2);
    EXPECT_EQ(node->posx, 99);
    EXPECT_FALSE(node->valueMask & Parameter_Bit(PARAM_POSITION));
}

TEST_F(Evaluation, ADisabledTrackHasNoNodeAndNeitherHaveItsSubTracks)
{
    CSequenceBaseTrack* disabled = SequenceTrack_Create(TRACK_GROUP);
    disabled->AddTag(TAG_DISABLE);
    disabled->AddSubTrack(SequenceTrack_Create(TRACK_GRAPHIC), true);
    m_sequence->AddTrack(disabled, true);
    // Added after the disabled group, yet expected as the first node with none after it. That
    // shows that neither the group nor the graphic track inside it left a node in the list.
    CSequenceBaseTrack* shown = Animated({});
    const TrackEvalNode* node = Evaluate(0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->track, shown);
    EXPECT_EQ(node->next, nullptr);
}

TEST_F(Evaluation, ChildrenInheritGainAndColourAndMoveByTheParentsOriginUnlessItsTraitsSayNot)
{
    CSequenceBaseTrack* group = SequenceTrack_Create(TRACK_GROUP);
    group->AddSubTrack(Parameter(TRACK_REAL, PARAM_GAIN, {{0, 10, {0.5f}}}), true);
    group->AddSubTrack(Parameter(TRACK_REAL, PARAM_ORIGIN, {{0, 10, {6, 8}}}), true);
    CSequenceBaseTrack* child = SequenceTrack_Create(TRACK_GRAPHIC);
    child->AddSubTrack(Parameter(TRACK_REAL, PARAM_GAIN, {{0, 10, {0.5f}}}), true);
    group->AddSubTrack(child, true);
    m_sequence->AddTrack(group, true);
    // Gains multiply down the tree, 0.5 * 0.5 = 0.25. The child has no position of its own, so its
    // translation is just the group's origin, (6, 8), and falls to 0 once the traits switch that
    // off.
    const TrackEvalNode* node = Evaluate(1)->firstChild;
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->gain, 0.25f);
    EXPECT_FLOAT_EQ(node->matrix.m[12], 6);
    EXPECT_FLOAT_EQ(node->matrix.m[13], 8);
    group->m_traits = 1;
    node = Evaluate(2)->firstChild;
    EXPECT_FLOAT_EQ(node->matrix.m[12], 0);
}

// The image position integrates the image speed from the frame of the graphic key under the head: here the speed
// holds 1 before its first point, rises to 3 between its points and holds 3 after them.
TEST_F(Evaluation, AnImageSpeedIntegratesFromTheCurrentKeysFrame)
{
    CSequenceBaseTrack* graphic = Animated({Parameter(TRACK_REAL, PARAM_IMAGE_SPEED, {{4, 1, {1}}, {6, 1, {3}}})});
    // This key starts at frame 2 and covers head 8, so the integral runs from 2 and not from the
    // start of the sequence.
    AddKey(graphic->m_store, 2, 20);
    const TrackEvalNode* node = Evaluate(8);
    EXPECT_TRUE(node->flags & EVALNODE_IMAGE_SPEED);
    EXPECT_FLOAT_EQ(node->imagespeed, 3);
    // From 2 to 4 the speed is 1, which adds 2; from 4 to 6 it averages 2, which adds 4; from 6 to
    // 8 it is 3, which adds 6. As steps, the middle part stays at 1 and adds 2, so the area is 10.
    EXPECT_FLOAT_EQ(node->imagePosition, 2 + 4 + 6);
    auto* speed = static_cast<CSequenceParameterTrack*>(graphic->m_subTracks.first);
    speed->m_interpolation = 0;
    float area = 0;
    ASSERT_TRUE(speed->Integrate(0, 2, 8, &area));
    EXPECT_FLOAT_EQ(area, 2 + 2 + 6) << "as steps";
    // The call still succeeds and sets area to 0; the 10 left by the call before shows that it
    // really is written.
    ASSERT_TRUE(speed->Integrate(0, 8, 2, &area));
    EXPECT_EQ(area, 0) << "a reversed range has no area";
}

// The origin a step adds is added when the node is evaluated again, not at every visit: a paused sequence keeps it.
TEST_F(Evaluation, ATextKeysAlignmentMovesTheOriginByHalvesOfItsBoxOnce)
{
    CSequenceBaseTrack* text = SequenceTrack_Create(TRACK_TEXT);
    auto* channels = new KeyChannelMap(1);
    auto* key = static_cast<CTextTrackKey*>(TrackKey_Create(KEY_TEXT));
    key->m_channel = 0;
    key->origin = 4;
    key->wrap = 1;
    channels->Insert(0, key);
    text->m_store->AddKeyframe(0, 10, false, false, channels);
    text->AddSubTrack(Parameter(TRACK_REAL, PARAM_FRAME_SIZE, {{0, 10, {100, 40}}}), true);
    m_sequence->AddTrack(text, true);
    // The frame size is 100 by 40, so half of it is (50, 20). The head stays at 1, and if the
    // halves were added at each visit the second would already read (100, 40).
    for (int visit = 0; visit < 3; ++visit) {
        const TrackEvalNode* node = Evaluate(1);
        EXPECT_FLOAT_EQ(node->xorigin, 50) << visit;
        EXPECT_FLOAT_EQ(node->yorigin, 20) << visit;
    }
}

} // namespace
