/*
 * Fades gains linearly, one step per tick. SetTarget records the start, the difference and the end
 * time and links the ramp into a shared list; AdvanceAll walks that list with one clock reading
 * and unlinks what has finished.
 */
#include "zzal/GainRamp.h"

#include "zzal/Audio_Host.h"

namespace {

// The active ramps, newest first, linked through the ramps themselves.
GainRamp* g_activeRamps = nullptr;

} // namespace

GainRamp::GainRamp(float value) : m_current(value), m_start(value), m_target(value) {}

GainRamp::~GainRamp()
{
    Unlist();
}

void GainRamp::Unlist()
{
    if (!m_listed)
        return;
    for (GainRamp** link = &g_activeRamps; *link; link = &(*link)->m_nextActive) {
        if (*link == this) {
            *link = m_nextActive;
            break;
        }
    }
    m_nextActive = nullptr;
    m_listed = false;
}

void GainRamp::SetTarget(float value, int32_t milliseconds)
{
    // Leaving the list first keeps a ramp that is retargeted in mid-fade from being linked twice.
    Unlist();
    m_target = value;
    int64_t now = ZZAL_ClockNanos();
    if (milliseconds > 0) {
        m_start = m_current;
        m_delta = value - m_current;
        m_startTime = now;
        int64_t duration = int64_t(milliseconds) * 1000000;
        m_endTime = m_startTime + duration;
        m_inverseDuration = float(1.0 / double(duration));
        m_nextActive = g_activeRamps;
        g_activeRamps = this;
        m_listed = true;
    } else {
        m_current = value;
        m_endTime = now;
    }
}

bool GainRamp::Advance(int64_t now)
{
    if (now >= m_endTime) {
        m_current = m_target;
        return false;
    }
    // Fading from 0.2 to 1.0 over 500 ms, the tick at 250 ms has t = 0.5 and gives 0.6.
    float t = float(now - m_startTime) * m_inverseDuration;
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    m_current = t * m_delta + m_start;
    return true;
}

void GainRamp::AdvanceAll()
{
    int64_t now = ZZAL_ClockNanos();
    GainRamp** link = &g_activeRamps;
    while (GainRamp* ramp = *link) {
        if (ramp->Advance(now)) {
            link = &ramp->m_nextActive;
            continue;
        }
        *link = ramp->m_nextActive;
        // The link already points at the next ramp, so it is not moved on.
        ramp->m_nextActive = nullptr;
        ramp->m_listed = false;
    }
}
