/*
 * Presents the back buffer and holds each frame back until its deadline, by sleeping or by waiting
 * for vertical blanks. GR_D3D_Present picks the path by timing method; the paced path waits first
 * and presents after, and the wait's result can drop the sync interval to zero. All state lives in
 * g_FramePacing, where drift carries one frame's lateness into the next deadline. Repeated slow or
 * failed blank waits set vblankTimingFailed, which sends later presents down the plain path until
 * Timing_AfterPresent sees a different output.
 */
#include "render/FramePacing.h"

#include "core/Console.h"
#include "core/JobManager.h"
#include "core/Timing.h"
#include "render/GR_D3D.h"
#include "render/SharedRunnerBlock.h"

#include <algorithm>
#include <cstring>

FramePacing g_FramePacing;
bool g_Sync = true;
// Above zero, it turns on the phase correction in Timing_WaitFrameVBlank and lets
// Timing_ReadFrameStatistics return its measurement. At zero, a frame with no time left to wait is
// presented with interval 0 even when g_Sync is on.
int32_t g_SyncInterval = 0;

namespace {

int64_t Now()
{
    return Timing_GetTimeMicros();
}

bool ResetDue()
{
    // A countdown of exactly 1 means the display reset is next, so presents and waits are skipped
    // rather than run on a swap chain about to change.
    return g_DisplayRequests.resetCountdown == 1;
}

uint32_t TearingFlags()
{
    // All three must hold: the setting, support by the display, and no exclusive fullscreen.
    bool allowed = g_FramePacing.tearing && g_Display.tearingSupported && !g_SharedRunnerBlock.fullscreenActive;
    return allowed ? kGfxPresentAllowTearing : 0u;
}

uint32_t PresentFlags()
{
    return (g_FramePacing.presentRestart ? kGfxPresentRestart : 0u) |
           (g_FramePacing.presentDoNotWait ? kGfxPresentDoNotWait : 0u);
}

// Method 2: no frame limiting; with vsync the vertical blank of the output is waited for first.
void PresentUnlimited(GfxSwapChain& swapChain)
{
    if (g_Sync) {
        GfxOutputDesc output;
        if (swapChain.GetContainingOutput(&output) == kGfxOk) {
            // The blank has just been waited for here, so the present uses interval 0 and no
            // tearing flag.
            swapChain.WaitForVBlank();
            HandleDeviceLost(swapChain.Present(0, 0));
            return;
        }
        g_DebugConsole.Output("Failed to get containing output\n");
    }
    HandleDeviceLost(swapChain.Present(0, TearingFlags()));
}

// Method 1's wait: sleep to a deadline one frame period after the previous frame's, corrected by the drift.
bool WaitFramePeriod()
{
    FramePacing& pacing = g_FramePacing;
    pacing.previousFrameTime = pacing.lastFrameTime;
    if (pacing.lastFrameTime == -1)
        pacing.lastFrameTime = Now();
    // A target within 1 of the compose rate uses the compose rate itself: with a target of 60 and
    // a compose rate of 59.94, the period is about 16683.35 microseconds instead of 16666.67.
    const bool nearCompose = std::abs(float(pacing.targetFrameRate) - pacing.composeRate) < 1.0f;
    const double rate = nearCompose ? double(pacing.composeRate) : double(pacing.targetFrameRate);
    const double period = 1000000.0 / rate;
    const int64_t whole = int64_t(period);
    const int64_t refresh = int64_t(1000000.0f / pacing.refreshRate);
    bool result = true;
    if (ResetDue()) {
        result = false;
    } else if (pacing.frameLimited) {
        const int64_t deadline = pacing.drift + pacing.previousFrameTime + whole;
        const int64_t now = Now();
        if (now < deadline) {
            Graphics_Sleep(deadline - now, true);
            // False means the frame was early and had to sleep; true means the deadline had passed
            // or no limit applies.
            result = false;
        }
        ++pacing.waitCount;
    }
    // The deadline uses whole microseconds, so the lost fraction is saved up. At 60 per second
    // each frame leaves about 0.667; the second frame reaches 1.333, adds 1 to drift and keeps
    // 0.333.
    pacing.fraction += period - double(whole);
    if (pacing.fraction >= 1.0) {
        pacing.drift += 1;
        pacing.fraction -= 1.0;
    }
    const int64_t t = Now();
    pacing.lastFrameTime = t;
    // The first call has no earlier frame to measure lateness against, so drift stays as it is.
    if (pacing.previousFrameTime == -1)
        return result;
    // The deadline minus the actual time: waking 300 microseconds late gives -300, which shortens
    // the next wait by as much. The clamp to one refresh keeps a long stall from causing a burst
    // of short frames.
    pacing.drift = std::clamp(pacing.previousFrameTime + pacing.drift + whole - t, -refresh, refresh);
    return result;
}

// Methods 1 and 3 while vertical-blank timing works.
GfxResult PresentPaced(GfxSwapChain& swapChain)
{
    FramePacing& pacing = g_FramePacing;
    const int64_t t0 = Now();
    const bool withSync = pacing.timingMethod == 3 ? Timing_WaitFrameVBlank() : WaitFramePeriod();
    pacing.presentWait = Now() - t0;
    uint32_t interval = g_Sync ? 1 : 0;
    // Two cases present without sync: the wait reported no time left while g_SyncInterval is 0, or
    // sync is off and soft vsync is allowed.
    if ((withSync && g_SyncInterval == 0) || (pacing.allowSoftVSync && !g_Sync)) {
        interval = 0;
        // overrideCount starts at 4094, so the first override is logged and after that one in
        // every 4096.
        if (g_Sync && (++pacing.overrideCount & 0xFFF) == 0xFFF)
            g_DebugConsole.Output("Sync overridden g_SyncInterval %d overflow %d g_AllowSoftVSync %d g_Sync %d\n",
                                  g_SyncInterval, int(withSync), int(pacing.allowSoftVSync), int(g_Sync));
    }
    uint32_t flags = PresentFlags() | (interval == 0 ? TearingFlags() : 0u);
    return swapChain.Present(interval, flags);
}

GfxResult PresentPlain(GfxSwapChain& swapChain)
{
    uint32_t flags = PresentFlags() | (g_Sync ? 0u : TearingFlags());
    return swapChain.Present(g_Sync ? 1 : 0, flags);
}

void ResetVBlankRing()
{
    g_FramePacing.ringWrite = g_FramePacing.ringRead = g_FramePacing.slowCount = 0;
}

} // namespace

void GR_D3D_Present()
{
    FramePacing& pacing = g_FramePacing;
    // Cleared first, so that skipped, unlimited and plain presents report no wait.
    pacing.presentWait = 0;
    if (ResetDue() || !g_Display.swapChain)
        return;
    GfxSwapChain& swapChain = *g_Display.swapChain;
    if (pacing.timingMethod == 2) {
        PresentUnlimited(swapChain);
        return;
    }
    // Method 0 and failed vertical-blank timing both take the plain present, which does not wait
    // here.
    const bool paced = (pacing.timingMethod == 1 || pacing.timingMethod == 3) && !pacing.vblankTimingFailed;
    GfxResult result = paced ? PresentPaced(swapChain) : PresentPlain(swapChain);
    ++pacing.presentCount;
    HandleDeviceLost(result);
}

bool Timing_WaitFrame()
{
    if (g_FramePacing.timingMethod == 2)
        return true;
    if (g_FramePacing.timingMethod == 3)
        return Timing_WaitFrameVBlank();
    return WaitFramePeriod();
}

bool Timing_WaitFrameVBlank()
{
    FramePacing& pacing = g_FramePacing;
    const float refresh = 1000000.0f / pacing.refreshRate;
    if (pacing.lastFrameTime == -1)
        pacing.lastFrameTime = Now();
    // Taken after the first-call initialisation, so unlike WaitFramePeriod the first deadline lies
    // one period after now.
    pacing.previousFrameTime = pacing.lastFrameTime;
    const int64_t period = int64_t(1000000.0f / float(pacing.targetFrameRate));
    int64_t deadline = pacing.drift + pacing.lastFrameTime + period;
    int64_t correction = 0;
    int64_t phase = 0;
    if (g_SyncInterval > 0 && pacing.lastVBlank != -1) {
        // The deadline moves an eighth of the way towards the middle between two vertical blanks.
        const double e = double(deadline - pacing.lastVBlank);
        const int64_t k = int64_t(e / refresh);
        // The estimated vertical blank at or before the deadline. With a refresh of 16667, the
        // last blank at 0 and a deadline of 20000, phase is 16666, the remainder 3333 and the
        // correction 625, so the deadline becomes 20625.
        phase = int64_t(double(pacing.lastVBlank) + double(k) * refresh);
        const int64_t remainder = int64_t(e - double(k) * refresh);
        correction = int64_t((0.5 * refresh - double(remainder)) * 0.125);
        deadline += correction;
    }
    bool result;
    if (ResetDue()) {
        result = false;
    } else if (!pacing.frameLimited) {
        result = true;
    } else {
        const int64_t margin = int64_t(0.1 * refresh);
        // Only blanks that end at least a tenth of a refresh before the deadline are waited for.
        // At 60 Hz with 33333 microseconds left, 31667 / 16667 gives one blank, and the rest is
        // slept. A negative count waits for none.
        int64_t blanks = int64_t(double(deadline - margin - Now()) / refresh);
        if (blanks == 0 && phase > 0 && Now() < phase - margin)
            blanks = 1;
        Timing_WaitVBlanks(int32_t(blanks));
        const int64_t t = Now();
        result = t >= deadline;
        if (!result) {
            // At most one second is spent here, however far off the deadline is.
            int64_t left = std::clamp<int64_t>(deadline - t, 0, 1000000);
            JobManager* jobs = JobManager_Get();
            if (left > 0 && jobs)
                left = jobs->RunMainThreadJobs(left);
            if (left > 0)
                Graphics_Sleep(left, true);
        }
        ++pacing.waitCount;
    }
    const int64_t t2 = Now();
    pacing.lastFrameTime = t2;
    // The phase correction is part of the deadline, so it is included here; otherwise the next
    // frame would undo it as drift.
    pacing.drift = std::clamp(pacing.previousFrameTime + pacing.drift - t2 + correction + period, -period, period);
    return result;
}

void Timing_WaitVBlanks(int32_t count)
{
    if (count <= 0)
        return;
    FramePacing& pacing = g_FramePacing;
    // A wait longer than 1.1 refresh periods counts as slow: about 18333 microseconds at 60 Hz.
    const double threshold = 1.1 * 1000000.0 / double(pacing.refreshRate);
    GfxOutputDesc output;
    if (!g_Display.swapChain || g_Display.swapChain->GetContainingOutput(&output) != kGfxOk) {
        g_DebugConsole.Output("Vsync timing not supported in this output configuration - reverting to sleep-based "
                              "timing\n");
        ResetVBlankRing();
        pacing.vblankTimingFailed = true;
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int64_t t0 = Now();
        GfxResult result = g_Display.swapChain->WaitForVBlank();
        const int64_t duration = Now() - t0;
        if (result < 0) {
            g_DebugConsole.Output("Error 0x%08x waiting for vblank\n", uint32_t(result));
            // A failed wait counts even when it returns at once, so ten quick failures in a row
            // end vertical-blank timing.
            ++pacing.slowCount;
        }
        const int32_t next = (pacing.ringWrite + 1) % 60;
        // Equal indices mean empty, so the ring holds at most 59 durations. When full, the oldest
        // is dropped and its slow mark taken back before the new one is stored.
        if (next == pacing.ringRead) {
            if (double(pacing.vblankRing[pacing.ringRead]) > threshold)
                --pacing.slowCount;
            pacing.ringRead = (pacing.ringRead + 1) % 60;
        }
        pacing.vblankRing[pacing.ringWrite] = duration;
        if (double(duration) > threshold)
            ++pacing.slowCount;
        pacing.ringWrite = next;
        if (pacing.slowCount >= 10) {
            g_DebugConsole.Output("Vsync wait times out of bounds - reverting to sleep based timing\n");
            pacing.vblankTimingFailed = true;
            ResetVBlankRing();
            return;
        }
    }
}

int64_t Timing_ReadFrameStatistics()
{
    FramePacing& pacing = g_FramePacing;
    if (pacing.timingMethod != 3 || pacing.vblankTimingFailed || !g_Display.swapChain)
        return -1;
    GfxFrameStatistics statistics;
    if (g_Display.swapChain->GetFrameStatistics(&statistics) < 0)
        return -1;
    const int64_t sync = statistics.syncMicros;
    const int32_t presents = int32_t(statistics.presentCount);
    // Both values must have moved on; this also keeps the division below from dividing by zero
    // presents.
    if (presents != pacing.lastPresentCount && pacing.lastSyncCount < sync) {
        if (pacing.lastSyncCount == -1) {
            // One reading gives no interval yet, so the target frame time stands in, 16666 at 60
            // per second.
            pacing.measuredInterval = 1000000 / pacing.targetFrameRate;
        } else {
            if (sync < 1)
                return -1;
            if (pacing.lastSyncCount > 0) {
                pacing.measuredInterval = (sync - pacing.lastSyncCount) / (presents - pacing.lastPresentCount);
                // Subtracting the start value brings the reading onto the runner's clock, which
                // the deadlines use. lastSyncCount itself keeps the raw microseconds.
                pacing.lastVBlank = sync - Timing_GetStartValue();
            }
        }
        pacing.lastSyncCount = sync;
        pacing.lastPresentCount = presents;
    }
    return g_SyncInterval > 0 ? pacing.measuredInterval : -1;
}

void Timing_AfterPresent()
{
    FramePacing& pacing = g_FramePacing;
    GfxOutputDesc output;
    if (!g_Display.swapChain || g_Display.swapChain->GetContainingOutput(&output) != kGfxOk)
        return;
    if (output.refreshRate > 0)
        pacing.refreshRate = pacing.composeRate = float(output.refreshRate);
    char name[sizeof pacing.lastMonitor];
    // A long name is cut to fit lastMonitor; the stored name was cut the same way, so the
    // comparison still matches.
    std::snprintf(name, sizeof name, "%s", output.name.c_str());
    if (!pacing.haveMonitor) {
        // The first output seen is only remembered, with no display reset.
        std::memcpy(pacing.lastMonitor, name, sizeof name);
        pacing.haveMonitor = true;
        return;
    }
    if (std::strcmp(name, pacing.lastMonitor) == 0)
        return;
    // The window moved to another output: vertical-blank timing gets another chance after a display reset.
    std::memcpy(pacing.lastMonitor, name, sizeof name);
    pacing.vblankTimingFailed = false;
    ResetVBlankRing();
    g_DisplayRequests.resetCountdown = 1;
}

void Timing_ResetFrameStatistics()
{
    g_FramePacing.lastSyncCount = -1;
    g_FramePacing.lastPresentCount = -1;
    g_FramePacing.measuredInterval = 0;
}

void FramePacing_Reset()
{
    g_FramePacing = FramePacing{};
    g_Sync = true;
    g_SyncInterval = 0;
}

void FramePacing_ResetTiming()
{
    // The copy must be made before the assignment below wipes the struct. Fields not copied back
    // take their defaults, including the remembered monitor, so the next present records it
    // without a reset.
    const FramePacing settings = g_FramePacing;
    FramePacing& pacing = g_FramePacing = FramePacing{};
    pacing.timingMethod = settings.timingMethod;
    pacing.frameLimited = settings.frameLimited;
    pacing.targetFrameRate = settings.targetFrameRate;
    pacing.composeRate = settings.composeRate;
    pacing.refreshRate = settings.refreshRate;
    pacing.allowSoftVSync = settings.allowSoftVSync;
    pacing.tearing = settings.tearing;
    pacing.presentRestart = settings.presentRestart;
    pacing.presentDoNotWait = settings.presentDoNotWait;
    pacing.vblankTimingFailed = settings.vblankTimingFailed;
}

