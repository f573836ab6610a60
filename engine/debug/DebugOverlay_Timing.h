// Timing sections: the frame code brackets its phases ("Total", "TimingWait", "IO&Zavok", "Update", "Draw",
// "Garbage Collector") so that the frame-time window can show them as a bar and a plot. At most 1024 sections are
// recorded per frame into a fixed array (a clock read and three stores each, nothing allocated); the open ones form
// a stack. Sections are recorded every frame whether or not the overlay is shown. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kMaxTimingSections = 1024;
// Microseconds across the frame-time bar (1/15 s).
constexpr double kTimingBarSpan = 66666.664;

struct TimingSection {
    int64_t start;    // microseconds
    int64_t end;      // kept from an earlier frame until the section is ended
    uint32_t colour;  // ColourWord, alpha in the top byte
    const char* name; // a constant text, not copied
};

// Begins the overlay frame first when it was not begun; does nothing once the frame holds 1024 sections.
void DebugOverlay_BeginTiming(uint32_t colour, const char* name);
// Ends the innermost open section; nothing when none is open.
void DebugOverlay_EndTiming();

// --- for the overlay's own frame and window
// Count and depth to 0.
void DebugOverlay_ResetTiming();
// Ends every open section at once: the depth goes to 0 (the innermost one gets the time).
void DebugOverlay_CloseTotal(int64_t now);
int32_t DebugOverlay_TimingCount();
int32_t DebugOverlay_TimingDepth();
const TimingSection* DebugOverlay_TimingSections();
