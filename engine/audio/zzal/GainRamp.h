// A gain that fades linearly from a start to a target over a time on the library clock. Assets, voices,
// emitters and audio groups carry one each. A fading ramp is on the one library-wide list of active ramps,
// once, until the tick sees it reach its end; its value changes only when the tick advances it, so a fade is
// heard as one step per frame. A ramp leaves the list when it is destroyed.
#pragma once

#include <cstdint>

class GainRamp {
public:
    explicit GainRamp(float value = 1.0f);
    ~GainRamp();
    GainRamp(const GainRamp&) = delete;
    GainRamp& operator=(const GainRamp&) = delete;

    // The value as the last tick left it.
    float Current() const { return m_current; }
    float Target() const { return m_target; }
    // Above 0 ms the value fades from where it is to the target and the ramp goes to the front of the list;
    // otherwise the value is the target at once and the ramp is off the list.
    void SetTarget(float value, int32_t milliseconds);
    // True while the fade runs; at or past its end the value is the target.
    bool Advance(int64_t now);
    bool Active() const { return m_listed; }

    // The tick's step: every active ramp advances; a finished one leaves the list.
    static void AdvanceAll();

private:
    void Unlist();

    float m_current;
    float m_start;
    float m_target;
    float m_delta = 0.0f;
    int64_t m_startTime = 0;
    int64_t m_endTime = 0;
    float m_inverseDuration = 0.0f;
    GainRamp* m_nextActive = nullptr;
    bool m_listed = false;
};
