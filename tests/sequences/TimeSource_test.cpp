// Time sources: firing by frames and seconds, carry, repetitions, state over subtrees, destruction from callbacks,
// call_later and call_cancel, and the built-ins' refusals. Frames are driven by hand: real time to the two real-time
// roots, then the step's pass with the game's delta time.
#include "SequenceTestSupport.h"

#include "script/Code_Function.h"
#include "sequences/Function_Time.h"
#include "sequences/Sequence_Startup.h"
#include "sequences/TimeSource.h"
#include "support/BuiltinCall.h"
#include "support/ScriptErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// What the callback under test leaves behind: one entry in calls for each firing, and an optional
// action for tests that change time sources while one is firing.
struct Probe {
    std::vector<std::vector<double>> calls; // the numeric arguments of every call
    std::function<void()> action;           // run inside the callback
};
// Global because the built-in's fixed signature has no room for a test's own data. The fixture
// resets it before and after each test, so an action that captured a test's locals can't run in a
// later one.
Probe g_probe;

void F_Probe(RValue&, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
{
    std::vector<double> seen;
    for (int i = 0; i < argc; ++i)
        seen.push_back(RValue_ToReal(&args[i]));
    // The call is recorded before the action runs, so Fired() read inside an action already
    // includes the current firing.
    g_probe.calls.push_back(seen);
    if (g_probe.action)
        g_probe.action();
}

// One frame at 60 per second, in microseconds, rounded up from 16666.67.
constexpr int64_t kFrame = 16667;

// Registers the built-ins and a recording callback, makes the root sources, and lets each test
// drive time through Frames(). Tests then compare the number of firings with the number of frames
// passed.
class TimeSources : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        TimeSource_RegisterBuiltins();
        // Registered under a name so that it gets a function index, the form in which
        // time_source_create is handed its callback here.
        Function_Add("ts_probe", F_Probe, -1, 0);
        int32_t id = -1;
        Function_Find("ts_probe", &id);
        m_probe = Num(id);
        // The roots have to exist before a test creates anything, since sources are attached under
        // parent 0 or 1 or under a descendant of theirs.
        TimeSource_CreateRoots();
        g_probe = {};
    }
    void TearDown() override
    {
        TimeSource_Shutdown();
        g_probe = {};
        BuiltinTest::TearDown();
    }

    // One frame: real time to the real-time roots, then the step with the game's delta time.
    static void Frames(int n, int64_t micros = kFrame)
    {
        for (int i = 0; i < n; ++i) {
            TimeSource_AdvanceRealTime(micros);
            TimeSource_StepAll(micros);
        }
    }
    // A source under the parent (0 global, 1 game) with the probe as callback.
    const RValue& Create(double parent, double period, double units, double reps = 1)
    {
        // Units 1 counts frames and 0 counts seconds; a repetition count of -1 never runs out.
        // Tests hold the returned reference across many later calls, so Call must keep earlier
        // results in place.
        return Call("time_source_create", {Num(parent), Num(period), Num(units), m_probe, Arr({}), Num(reps)});
    }
    double Get(const char* getter, const RValue& source) { return RValue_ToReal(&Call(getter, {&source})); }
    size_t Fired() const { return g_probe.calls.size(); }

    const RValue* m_probe = nullptr;
    // Collects what the built-ins print to the console. Refusals about an existing source are
    // looked for here, while bad arguments to time_source_create show up in the fixture's error
    // text.
    DebugConsoleCapture m_console;
};

TEST_F(TimeSources, FrameBasedPeriodsAreTruncatedAndClippedWithTheirWarnings)
{
    struct Case {
        double period;
        const char* warning;
        size_t firedInSix;
    };
    // A period of 2.5 becomes 2, which fires in frames 2, 4 and 6; a period of 0 becomes 1, which
    // fires in all six.
    const Case cases[] = {
        {2.5, "Warning: Non-integral period for a frame-based time source will be converted to an integer.\n", 3},
        {0, "Warning: Frame-based time source period was too low and will be clipped (min: 1).\n", 6},
    };
    for (const Case& c : cases) {
        g_probe.calls.clear();
        const RValue& source = Create(0, c.period, 1, -1);
        Call("time_source_start", {&source});
        Frames(6);
        EXPECT_EQ(Fired(), c.firedInSix) << c.period;
        EXPECT_TRUE(m_console.Heard(c.warning)) << c.period;
        // These sources repeat for ever, so the first one has to go before the next case or its
        // firings would be counted there too.
        Call("time_source_destroy", {&source});
    }
}

TEST_F(TimeSources, ALongFrameFiresOnceAndCarriesTheRemainder)
{
    const RValue& source = Create(0, 1, 0, -1);
    Call("time_source_start", {&source});
    // A frame of 2.5 s covers the 1 s period twice but fires it once. The half second left over
    // counts towards the next period, so 0.5 s remains.
    Frames(1, 2500000);
    EXPECT_EQ(Fired(), 1u);
    EXPECT_NEAR(Get("time_source_get_time_remaining", source), 0.5, 1e-9);
    Frames(1, 500000);
    EXPECT_EQ(Fired(), 2u) << "the carried half second and this one make the next period";
}

// Expiry type 0 could let a source of seconds fire on the frame nearest its expiry; here it waits for the whole
// period, as type 1 does: 40 ms is 6.7 ms short after two frames of 16.7 ms, and fires in the third.
TEST_F(TimeSources, DepartureExpiryTypeZeroWaitsForTheWholePeriodAsTypeOneDoes)
{
    for (double expiry : {0, 1}) {
        g_probe.calls.clear();
        const RValue& source =
            Call("time_source_create", {Num(0), Num(0.04), Num(0), m_probe, Arr({}), Num(1), Num(expiry)});
        Call("time_source_start", {&source});
        // Two frames make 33.334 ms, which is nearer to 40 than the 50.001 ms of three. Firing on
        // the nearest frame would therefore already show here.
        Frames(2);
        EXPECT_EQ(Fired(), 0u) << "expiry type " << expiry;
        Frames(1);
        EXPECT_EQ(Fired(), 1u) << "expiry type " << expiry;
        Call("time_source_destroy", {&source});
    }
}

TEST_F(TimeSources, RepetitionsStopTheSourceAndStartGivesThemBack)
{
    const RValue& source = Create(1, 1, 1, 3);
    EXPECT_EQ(Get("time_source_get_state", source), TIMESOURCE_INITIAL);
    Frames(2);
    EXPECT_EQ(Fired(), 0u) << "a new source waits for its start";
    Call("time_source_start", {&source});
    // Five frames for three repetitions: the two spare frames show that the source really stops.
    Frames(5);
    EXPECT_EQ(Fired(), 3u);
    EXPECT_EQ(Get("time_source_get_state", source), TIMESOURCE_STOPPED);
    EXPECT_EQ(Get("time_source_get_reps_completed", source), 3);
    EXPECT_EQ(Get("time_source_get_reps_remaining", source), 0);
    // Starting a stopped source resets its completed repetitions, so it fires three more times, 6
    // in all.
    Call("time_source_start", {&source});
    Frames(5);
    EXPECT_EQ(Fired(), 6u);
}

TEST_F(TimeSources, PausingTheGameRootSparesTheGlobalRoot)
{
    const RValue& game = Create(1, 1, 1, -1);
    const RValue& global = Create(0, 1, 1, -1);
    Call("time_source_start", {&game});
    Call("time_source_start", {&global});
    Call("time_source_pause", {Num(kTimeSourceGame)});
    Frames(3);
    // Only the source under the global root fires, once in each of the three frames.
    EXPECT_EQ(Fired(), 3u);
    // The pause was given to the root, yet the child reports it as its own state: a change of
    // state is passed down the subtree.
    EXPECT_EQ(Get("time_source_get_state", game), TIMESOURCE_PAUSED);
    Call("time_source_resume", {Num(kTimeSourceGame)});
    Frames(1);
    // Both sources fire in this frame, 3 + 2 = 5. The game source doesn't catch up on the frames
    // it missed.
    EXPECT_EQ(Fired(), 5u);
}

TEST_F(TimeSources, StartingAParentStartsEveryDescendant)
{
    // A period of 100 frames keeps the parent silent during the test, so the one firing counted
    // below must be the child's.
    const RValue& parent = Create(0, 100, 1, -1);
    const RValue& child = Call("time_source_create", {&parent, Num(1), Num(1), m_probe});
    Call("time_source_start", {&parent});
    EXPECT_EQ(Get("time_source_get_state", child), TIMESOURCE_ACTIVE);
    Frames(1);
    EXPECT_EQ(Fired(), 1u);
    EXPECT_EQ(Get("time_source_get_parent", child), RValue_ToReal(&parent));
    const RValue& children = Call("time_source_get_children", {&parent});
    ASSERT_EQ(children.Kind(), VALUE_ARRAY);
    ASSERT_EQ(children.arr->length, 1);
    EXPECT_EQ(children.arr->items[0].Kind(), VALUE_NUMBER) << "children are plain numbers, not references";
    EXPECT_EQ(children.arr->items[0].val, RValue_ToReal(&child));
}

TEST_F(TimeSources, ASourceDestroyedInItsOwnCallbackGoesAfterIt)
{
    const RValue& source = Create(0, 1, 1, -1);
    const RValue& sibling = Create(0, 1, 1, -1);
    Call("time_source_start", {&source});
    Call("time_source_start", {&sibling});
    // The source created first fires first. During that firing it destroys itself and then its
    // sibling, which is active and due in the same frame but hasn't had its turn.
    g_probe.action = [&] {
        if (Fired() == 1) {
            Call("time_source_destroy", {&source});
            EXPECT_TRUE(IsFalse(Call("time_source_exists", {&source}))) << "out of the map at once";
            Call("time_source_destroy", {&sibling});
        }
    };
    Frames(1);
    EXPECT_EQ(Fired(), 1u) << "the sibling destroyed by the first callback is skipped";
    // The id goes at once, but the source has to outlast its running callback. By the end of the
    // frame both are detached from the root.
    EXPECT_TRUE(TimeSource_Root(kTimeSourceGlobal)->m_children.empty());
    Frames(2);
    EXPECT_EQ(Fired(), 1u);
    EXPECT_EQ(TimeSource_Count(), 0);
}

TEST_F(TimeSources, CallLaterFiresOnceWithoutTheMapAndCancelPreventsIt)
{
    // No start call is needed: call_later sources run from the moment they are made.
    const RValue& once = Call("call_later", {Num(2), Num(1), m_probe});
    ASSERT_EQ(once.Kind(), VALUE_REF);
    EXPECT_TRUE(IsFalse(Call("time_source_exists", {&once}))) << "call_later sources are not in the id map";
    // The count includes sources that the id map doesn't hold, so it can't be replaced by the size
    // of the map.
    EXPECT_EQ(TimeSource_Count(), 1);
    const RValue& cancelled = Call("call_later", {Num(1), Num(1), m_probe});
    Call("call_cancel", {&cancelled});
    // The first source fires in frame 2 and is then removed; the cancelled one would have fired in
    // frame 1.
    Frames(4);
    EXPECT_EQ(Fired(), 1u);
    EXPECT_EQ(TimeSource_Count(), 0);
    // The fourth argument makes the call repeat. It fires in each of the three frames, 1 + 3 = 4.
    const RValue& looping = Call("call_later", {Num(1), Num(1), m_probe, Num(1)});
    Frames(3);
    EXPECT_EQ(Fired(), 4u);
    g_probe.action = [&] { Call("call_cancel", {&looping}); };
    Frames(3);
    EXPECT_EQ(Fired(), 5u) << "cancelled from its own callback, removed after it";
}

TEST_F(TimeSources, ArgumentsAreAPrivateCopy)
{
    const RValue& args = *Arr({Num(7), Num(8)});
    const RValue& source =
        Call("time_source_create", {Num(0), Num(1), Num(1), m_probe, &args, Num(1)});
    RValue nine;
    RValue_InitReal(&nine, 9);
    // Written straight into the script's array after creation but before the start. The probe
    // still sees 7 and 8, so the copy is taken when the source is created.
    args.arr->items[0] = nine;
    Call("time_source_start", {&source});
    Frames(1);
    ASSERT_EQ(Fired(), 1u);
    EXPECT_EQ(g_probe.calls[0], (std::vector<double>{7, 8}));
}

TEST_F(TimeSources, BuiltInRootsAndBadConfigurationsAreRefused)
{
    const RValue& child = Create(0, 1, 1);
    Call("time_source_destroy", {Num(0)});
    EXPECT_TRUE(m_console.Heard("Error: Cannot destroy a built-in time source\n"));
    Call("time_source_stop", {Num(1)});
    EXPECT_TRUE(m_console.Heard("Error: Cannot stop a built-in time source\n"));
    // The global root has no state to change, unlike the game root, which may be paused and
    // resumed but not stopped.
    Call("time_source_pause", {Num(0)});
    EXPECT_TRUE(m_console.Heard("Error: Cannot change the state of a stateless built-in time source\n"));
    Call("time_source_get_state", {Num(999)});
    EXPECT_TRUE(m_console.Heard("Error: Index 999 does not correspond to an existing time source\n"));
    const RValue& parent = Create(0, 1, 1);
    Call("time_source_create", {&parent, Num(1), Num(1), m_probe});
    // Without the tree flag a source that still has children is refused, so no child loses its
    // parent by accident.
    Call("time_source_destroy", {&parent});
    EXPECT_TRUE(m_console.Heard("until its children have been destroyed"));

    struct Case {
        std::vector<const RValue*> args;
        const char* error;
    };
    // Each row but the last spoils a single argument of an otherwise valid call; the last leaves
    // out the callback. These raise a script error instead of printing to the console.
    const Case cases[] = {
        {{Num(0), Num(1), Num(2), m_probe}, "Illegal time source unit type: 2"},
        {{Num(0), Num(1), Num(1), Str("no")}, "Time source callback must be a method or function"},
        {{Num(0), Num(1), Num(1), m_probe, Num(3)}, "Time source callback arguments must be an array"},
        {{Num(0), Num(1), Num(1), m_probe, Arr({}), Num(0)}, "Illegal time source repetition value: 0"},
        {{Num(0), Num(1), Num(1), m_probe, Arr({}), Num(1), Num(2)}, "Illegal time source expiry type: 2"},
        {{Num(0), Num(1), Num(1)}, "time_source_create: 4-7 arguments are required"},
    };
    for (const Case& c : cases) {
        CallWith("time_source_create", c.args);
        EXPECT_EQ(error, c.error);
    }

    // With the tree flag the same call on a root is accepted: its descendants are destroyed and
    // the root itself stays.
    Call("time_source_destroy", {Num(0), Num(1)});
    EXPECT_TRUE(TimeSource_Root(kTimeSourceGlobal)->m_children.empty()) << "the tree flag clears the root";
    EXPECT_TRUE(IsTrue(Call("time_source_exists", {Num(0)})));
    EXPECT_TRUE(IsFalse(Call("time_source_exists", {&child})));
}

} // namespace
