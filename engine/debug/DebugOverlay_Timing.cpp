/*
 * Records bracketed time sections in one fixed array, with a second array of pointers as the stack
 * of those still open. Beginning a section takes the next slot and pushes it; ending one pops the
 * innermost and stamps its end. A reset rewinds both counters but leaves the stored sections as
 * they are.
 */
#include "debug/DebugOverlay_Timing.h"

#include "core/Timing.h"
#include "debug/DebugOverlay.h"

namespace {

struct TimingState {
    TimingSection sections[kMaxTimingSections];
    TimingSection* open[kMaxTimingSections];
    int32_t count = 0;
    int32_t depth = 0;
};
TimingState g_timing;

} // namespace

void DebugOverlay_BeginTiming(uint32_t colour, const char* name)
{
    if (!DebugOverlay_FrameBegun())
        DebugOverlay_BeginFrame();
    TimingState& t = g_timing;
    if (t.count >= kMaxTimingSections)
        return;
    TimingSection& s = t.sections[t.count++];
    s.start = Timing_GetTimeMicros();
    s.colour = colour;
    s.name = name;
    // Depth never passes count, so the check on count bounds this array too.
    t.open[t.depth++] = &s;
}

void DebugOverlay_EndTiming()
{
    TimingState& t = g_timing;
    if (t.depth > 0)
        t.open[--t.depth]->end = Timing_GetTimeMicros();
}

void DebugOverlay_ResetTiming()
{
    g_timing.count = 0;
    g_timing.depth = 0;
}

void DebugOverlay_CloseTotal(int64_t now)
{
    TimingState& t = g_timing;
    if (t.depth > 0)
        t.open[t.depth - 1]->end = now;
    t.depth = 0;
}

int32_t DebugOverlay_TimingCount()
{
    return g_timing.count;
}

int32_t DebugOverlay_TimingDepth()
{
    return g_timing.depth;
}

const TimingSection* DebugOverlay_TimingSections()
{
    return g_timing.sections;
}
