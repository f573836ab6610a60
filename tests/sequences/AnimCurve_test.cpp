// Animation curves: sampling by channel type, evaluation, the ACRV chunk, the script properties and built-ins.
#include "SequenceTestSupport.h"

#include "core/Property.h"
#include "core/RValue_Local.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>

namespace {

// The outcome of one built-in call: the value it returned and the text of the script error it
// raised, empty when it raised none.
struct Called {
    RValueLocal result;
    std::string error;
};
// The calls of a test; their results may hold the objects the test reads.
std::deque<Called> g_calls;

class AnimCurves : public SequenceTest {
protected:
    void TearDown() override
    {
        // The held results go first, while the fixture's game still exists; left to static
        // destruction they would outlive it.
        g_calls.clear();
        SequenceTest::TearDown();
    }
};

// Builds a channel from (x, value) pairs. The default of 16 iterations is what the expected sample
// counts below are worked out from.
CAnimCurveChannel* Channel(int32_t type, std::initializer_list<std::pair<float, float>> points, int32_t iterations = 16)
{
    auto* channel = new CAnimCurveChannel();
    GC_KeepAlive(channel);
    channel->m_type = type;
    channel->m_iterations = iterations;
    for (auto [x, y] : points) {
        auto* p = new CCurvePoint();
        p->posx = x;
        p->value = y;
        channel->m_points.push_back(p);
    }
    return channel;
}

TEST_F(AnimCurves, SampleCountsByType)
{
    const std::initializer_list<std::pair<float, float>> three = {{0, 0}, {0.5f, 4}, {1, 1}};
    struct Case {
        int32_t type;
        size_t samples;
    };
    // Three points make two segments. Type 1 gives 2 * 16 + 1 = 33 samples and type 2 gives 2 * 2
    // * 16 + 1 = 65, the extra one being the last point. Type 0 keeps the three points as they
    // are, and so does 5.
    for (const Case c : {Case{2, 65}, Case{1, 33}, Case{0, 3}, Case{5, 3}}) {
        CAnimCurveChannel* channel = Channel(c.type, three);
        channel->BuildSamples();
        EXPECT_EQ(channel->m_samples.size(), c.samples) << "type " << c.type;
        EXPECT_EQ(channel->m_samples.back().y, 1) << "every type ends on the last point";
    }
}

TEST_F(AnimCurves, EvaluationInterpolatesBetweenSamplesWithinZeroToOne)
{
    CAnimCurveChannel* linear = Channel(0, {{0, 0}, {1, 10}});
    EXPECT_FLOAT_EQ(linear->Evaluate(0.25f), 2.5f);
    // Positions outside 0..1 give the value at the nearer end: -3 gives the 0 of the first point,
    // 7 the 10 of the last.
    EXPECT_FLOAT_EQ(linear->Evaluate(-3), 0);
    EXPECT_FLOAT_EQ(linear->Evaluate(7), 10);
    EXPECT_FLOAT_EQ(Channel(0, {{0.5f, 4}})->Evaluate(0.9f), 4) << "one sample gives its value";
    EXPECT_FLOAT_EQ(Channel(0, {})->Evaluate(0.5f), 0) << "no samples give 0";
}

TEST_F(AnimCurves, CatmullRomStaysFiniteOnCoincidentPointsAndScalesValuesBack)
{
    // The first two points coincide, so the distance between their knots is zero, and all three
    // values are equal, so the value range is zero too. Dividing by either would put infinities or
    // NaN into the samples.
    CAnimCurveChannel* same = Channel(1, {{0.5f, 3}, {0.5f, 3}, {1, 3}});
    same->BuildSamples();
    for (const CurveSample& s : same->m_samples)
        EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.y));
    CAnimCurveChannel* wide = Channel(1, {{0, 0}, {1, 100}});
    EXPECT_NEAR(wide->Evaluate(0.5f), 50, 0.5) << "values normalised to 0..1 for the knots come back as 0..100";
    float previous = -1;
    for (const CurveSample& s : wide->m_samples) {
        EXPECT_GE(s.x, previous) << "x never falls back";
        previous = s.x;
    }
}

TEST_F(AnimCurves, ChannelsThatCannotBeSampledSayWhyAndEvaluateToZero)
{
    DebugConsoleCapture console;
    // One point is enough for a type 0 channel, but type 2 needs a segment, so here the result is
    // 0 with a message.
    EXPECT_EQ(Channel(2, {{0, 1}})->Evaluate(0.5f), 0);
    EXPECT_TRUE(console.Heard("Cannot evaluate bezier animation curve, a minimum of 2 points is required"));
    // Two segments of 1048576 iterations plus the last point ask for 2 * 1048576 + 1 = 2097153
    // samples, the number in the message. The channel is then left without samples, which
    // evaluates to 0.
    CAnimCurveChannel* huge = Channel(1, {{0, 0}, {1, 1}, {2, 2}}, 1 << 20);
    EXPECT_EQ(huge->Evaluate(0.5f), 0);
    EXPECT_TRUE(huge->m_samples.empty());
    EXPECT_TRUE(console.Heard("Animation curve channel not sampled: 2097153 samples asked"));
    // One segment of 0 iterations leaves 1 * 0 + 1 = 1 sample, the point (1, 1), whose value holds
    // at every position.
    CAnimCurveChannel* none = Channel(1, {{0, 0}, {1, 1}}, 0);
    EXPECT_EQ(none->Evaluate(0.5f), 1) << "no iterations keep only the last point";
}

TEST_F(AnimCurves, EditedPointsAreSampledAgainAtTheNextEvaluation)
{
    CAnimCurveChannel* channel = Channel(0, {{0, 0}, {1, 10}});
    EXPECT_FLOAT_EQ(channel->Evaluate(1), 10);
    channel->m_points[1]->value = 20;
    // The plain assignment to value tells nobody about the change; Touch is what makes the samples
    // built by the first evaluation count as outdated.
    channel->m_points[1]->Touch();
    EXPECT_FLOAT_EQ(channel->Evaluate(1), 20);
}

// A file with three curve slots: "ease" in 0, nothing in 1 and "flat" in 2. The gap matters, as
// the tests expect slot 1 not to exist after loading and to be the first one a new curve takes.
std::vector<uint8_t> CurveFile()
{
    datafile::CurveRecord ease;
    ease.name = "ease";
    datafile::CurveChannelRecord x;
    x.name = "x";
    x.type = 2;
    x.iterations = 4;
    // Of the six floats of a point, the load test reads the third back as inX and the fifth as
    // outX.
    x.points = {{0, 0, 0, 0, 0.25f, 0}, {1, 1, -0.25f, 0, 0, 0}};
    ease.channels = {x};
    datafile::CurveRecord flat;
    flat.name = "flat";
    return SequenceFile([&](datafile::Writer& w) { datafile::WriteACRV(w, {ease, std::nullopt, flat}); });
}

TEST_F(AnimCurves, TheACRVChunkFillsItsSlotsAndRefusesAnEntryPastItsEnd)
{
    std::vector<uint8_t> file = CurveFile();
    ASSERT_TRUE(LoadAcrv(file));
    EXPECT_EQ(CAnimCurveManager::Capacity(), 3);
    EXPECT_EQ(AnimCurve_FindByName("flat"), 2);
    EXPECT_FALSE(AnimCurve_Exists(1));
    const CAnimCurve* ease = CAnimCurveManager::GetFromID(0);
    ASSERT_NE(ease, nullptr);
    EXPECT_EQ(ease->m_fromDataFile, 1);
    ASSERT_EQ(ease->m_channels.size(), 1u);
    const CAnimCurveChannel* x = ease->m_channels[0];
    EXPECT_STREQ(x->m_name, "x");
    EXPECT_EQ(x->m_type, 2);
    EXPECT_EQ(x->m_iterations, 4);
    ASSERT_EQ(x->m_points.size(), 2u);
    EXPECT_EQ(x->m_points[0]->outX, 0.25f);
    EXPECT_EQ(x->m_points[1]->inX, -0.25f);

    const GameDataChunk chunk = ChunkOf(file, "ACRV");
    // The first entry's position sits 8 bytes into the chunk body, after a word and the count. It
    // is moved to 6 bytes before the chunk's end, where the 4-byte name still fits but the word
    // after it does not.
    datafile::WriteU32(file, chunk.offset + 8, chunk.offset + chunk.length - 6);
    ConsoleCapture console;
    EXPECT_FALSE(LoadAcrv(file));
    EXPECT_NE(console.Text().find("chunk \"ACRV\" at offset"), std::string::npos) << console.Text();
}

// --- the script view

const BuiltinFunction* Row(const char* name)
{
    size_t count = 0;
    const BuiltinFunction* rows = AnimCurve_ResourceRows(&count);
    for (size_t i = 0; i < count; ++i) {
        if (std::strcmp(rows[i].name, name) == 0)
            return &rows[i];
    }
    return nullptr;
}

// Runs a built-in straight from its table row, so the name must be one that Row finds. The
// returned reference stays valid through later calls, because a deque does not move its elements
// when it grows at the end.
Called& Call(const char* name, std::vector<RValue*> args)
{
    Called& c = g_calls.emplace_back();
    std::vector<RValue> lent(args.size());
    // A bitwise copy lends the argument without counting a reference, so the caller still owns the
    // value and must keep it alive during the call.
    for (size_t i = 0; i < args.size(); ++i)
        std::memcpy(static_cast<void*>(&lent[i]), args[i], sizeof(RValue));
    const BuiltinFunction* row = Row(name);
    Function_SetCurrentRow(row);
    c.result.v.kind = VALUE_UNDEFINED;
    // The error comes back as text instead of leaving this function, so the current row is reset
    // even when the handler fails.
    c.error = ScriptErrorOf([&] { row->handler(c.result.v, nullptr, nullptr, int(lent.size()), lent.data()); });
    Function_SetCurrentRow(nullptr);
    return c;
}

TEST_F(AnimCurves, OnlyCurvesMadeByScriptsOrEmbeddedCanBeDestroyed)
{
    std::vector<uint8_t> file = CurveFile();
    ASSERT_TRUE(LoadAcrv(file));
    RValueLocal loaded;
    RValue_InitReal(&loaded.v, 0);
    EXPECT_EQ(Call("animcurve_destroy", {&loaded.v}).error,
              "animcurve_destroy() - can't delete a curve created in the IDE");

    Called& created = Call("animcurve_create", {});
    ASSERT_EQ(created.result.v.Kind(), VALUE_OBJECT);
    const int32_t id = static_cast<CAnimCurve*>(created.result.v.obj)->m_id;
    EXPECT_EQ(id, 1) << "the first empty slot";
    EXPECT_EQ(Call("animcurve_exists", {&created.result.v}).result.v.val, 1);
    EXPECT_EQ(Call("animcurve_destroy", {&created.result.v}).error, "");
    // The result in g_calls still holds the object, so it can be passed again after the curve is
    // destroyed.
    EXPECT_EQ(Call("animcurve_exists", {&created.result.v}).result.v.val, 0);
    EXPECT_EQ(CAnimCurveManager::Create()->m_id, id) << "its id is free for the next curve";
    EXPECT_EQ(Call("animcurve_destroy", {}).error, "animcurve_destroy() - requires a curve ID or object");
}

TEST_F(AnimCurves, PointsAreWrittenAtAnExistingIndexOrJustPastTheEnd)
{
    Called& channel = Call("animcurve_channel_new", {});
    Called& point = Call("animcurve_point_new", {});
    auto* c = static_cast<CAnimCurveChannel*>(channel.result.v.obj);
    RValue* points = c->FindVarSlotByName("points");
    ASSERT_NE(points, nullptr);
    // Index 0 equals the size of the empty list, so this write appends.
    std::string error = ScriptErrorOf([&] { RValue_SetSlotValue(points, &point.result.v, c, 0); });
    EXPECT_EQ(error, "");
    EXPECT_EQ(c->m_points.size(), 1u);
    // With one point stored, index 1 would append, but 2 would leave a gap and is refused without
    // changing the list.
    error = ScriptErrorOf([&] { RValue_SetSlotValue(points, &point.result.v, c, 2); });
    EXPECT_NE(error.find("Array index 2 passed to points property is invalid"), std::string::npos) << error;
    EXPECT_EQ(c->m_points.size(), 1u);
    RValueLocal number;
    RValue_InitReal(&number.v, 3);
    // Index 1 is acceptable here, so the error can only be about the number given in place of a
    // point.
    error = ScriptErrorOf([&] { RValue_SetSlotValue(points, &number.v, c, 1); });
    EXPECT_EQ(error, "Parameter passed to points property is not a point");
    // The channel holds this same point object, not a copy, so the new value shows in the
    // evaluation. As the only point, it gives 7 at position 0.5.
    static_cast<CCurvePoint*>(point.result.v.obj)->value = 7;
    RValueLocal x;
    RValue_InitReal(&x.v, 0.5);
    EXPECT_EQ(Call("animcurve_channel_evaluate", {&channel.result.v, &x.v}).result.v.val, 7);
}

} // namespace
