/*
 * A debug window that records memory use and garbage collector statistics and shows them as tables
 * and graphs. Each draw takes one snapshot of both, adds it to the sample series and, unless the
 * window is collapsed, draws from the snapshot and the series. The draw count goes up last and
 * sets where the graphs begin on the x axis. The plot code knows nothing of the series type: it
 * gets an untyped pointer and a reader function, and the two have to match.
 */
#include "core/Debug_Memory.h"
#include "core/GC.h"
#include "debug/DebugOverlay_Plot.h"
#include "debug/DebugOverlay_State.h"
#include "debug/DebugOverlay_Windows.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double kMegabyte = 1048576.0;

// The memory window's samples: one per draw of the window, each series keeping its newest 999 values (the oldest
// dropped before a new one is added once it holds 999), plotted against the window's draw count.
constexpr int32_t kMemorySeriesCapacity = 1000;

// A run of samples whose value i is plotted at x = start + i.
template <typename T>
struct MemorySeries {
    std::vector<T> values;
    int32_t start = 0; // x of the first value: max(0, draw count - 1000) when it was sampled

    void Add(T value, int32_t first)
    {
        if (int32_t(values.size()) >= kMemorySeriesCapacity - 1)
            values.erase(values.begin());
        values.push_back(value);
        start = first;
    }
};

struct MemoryWindowSamples {
    MemorySeries<double> used;       // megabytes in use
    MemorySeries<double> pooled;     // megabytes held by the pools
    MemorySeries<uint32_t> touched;  // objects the last collection touched
    MemorySeries<uint32_t> collected;
    int32_t drawCount = 0;
};

// Whether the collector's statistics name a generation collected last (0 to 4).
bool MemoryWindow_StatsValid(const GCStats& stats)
{
    return stats.generationCollected >= 0 && stats.generationCollected < GC_GENERATION_COUNT;
}

// One sample of every series; zeros for the collector when its statistics are not valid.
void MemoryWindow_Sample(MemoryWindowSamples* samples, const DebugMemoryUsage& usage, const GCStats& stats)
{
    // All series get the same start and one value per call, so they stay equal in length and share
    // one x axis. Up to draw count 1000 the start is 0; at 1500 it is 500.
    const int32_t start = std::max(0, samples->drawCount - kMemorySeriesCapacity);
    samples->used.Add(double(usage.used) / kMegabyte, start);
    samples->pooled.Add(double(usage.free) / kMegabyte, start);
    // Zeros are stored instead of skipping the sample, which would leave the collector's series
    // shorter than the others.
    const bool valid = MemoryWindow_StatsValid(stats);
    samples->touched.Add(valid ? uint32_t(stats.objectsTouched) : 0, start);
    samples->collected.Add(valid ? uint32_t(stats.objectsCollected) : 0, start);
}

void ReadReals(const void* data, int32_t i, double* x, double* y)
{
    // The cast is unchecked: this reader is only for series of double, and ReadCounts below only
    // for series of uint32_t. The index is not checked either; the callers pass the series' size
    // as the number of points.
    const auto* series = static_cast<const MemorySeries<double>*>(data);
    *x = series->start + i;
    *y = series->values[size_t(i)];
}

void ReadCounts(const void* data, int32_t i, double* x, double* y)
{
    const auto* series = static_cast<const MemorySeries<uint32_t>*>(data);
    *x = series->start + i;
    *y = series->values[size_t(i)];
}

// Fills two cells and so needs two columns set up by the caller; the second NextColumn moves on to
// the next row. 1572864 bytes print as "1572864 (0x00180000) bytes 1.50MB".
void MemoryRow(const char* label, int64_t bytes)
{
    ImGui::TextUnformatted(label);
    ImGui::NextColumn();
    ImGui::Text("%lld (0x%08llx) bytes %.2fMB", (long long)bytes, (unsigned long long)bytes, double(bytes) / kMegabyte);
    ImGui::NextColumn();
}

class TQMemoryView final : public TQDebugWindowBase {
public:
    TQMemoryView() : TQDebugWindowBase("Memory", kDebugWindowMemory) {}
    void Draw() override;

private:
    MemoryWindowSamples m_samples;
};

void DrawGarbageCollector(const GCStats& stats, MemoryWindowSamples& samples)
{
    // Folding this section hides the graph but does not stop the sampling, which Draw has already
    // done.
    if (!ImGui::CollapsingHeader("Garbage Collector##header", ImGuiTreeNodeFlags_DefaultOpen))
        return;
    if (ImGui::Button("Force Collection"))
        GC_RequestCollection();
    ImGui::SameLine();
    if (ImGui::Button("Toggle GC"))
        GC_SetAutomatic(!GC_IsAutomatic());
    const bool valid = MemoryWindow_StatsValid(stats);
    ImGui::Columns(2);
    // The value goes through a variable argument list, so its type must agree with the format;
    // hence the casts in some of the calls.
    const auto row = [](const char* label, const char* format, auto value) {
        ImGui::TextUnformatted(label);
        ImGui::NextColumn();
        ImGui::Text(format, value);
        ImGui::NextColumn();
    };
    // Asked anew here, after the toggle button, while the other rows show the snapshot from the
    // start of the draw.
    row("GC Enabled", "%s", GC_IsAutomatic() ? "true" : "false");
    row("Objects Touched", "%d", stats.objectsTouched);
    row("Objects Collected", "%d", stats.objectsCollected);
    // Only this row falls back to 0 when the statistics are not valid; the others print the
    // snapshot as it is.
    row("Traversal Time", "%lld", (long long)(valid ? stats.traversalTime : 0));
    row("Collection Time", "%d", int32_t(stats.collectionTime));
    row("GC Frame", "%d", stats.gcFrame);
    row("Generation Collected", "%d", stats.generationCollected);
    for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g) {
        char label[32];
        std::snprintf(label, sizeof label, "Generation %d", g);
        row(label, "%d", stats.objectsInGeneration[g]);
    }
    ImGui::Columns(1);
    const PlotStyle style{ImGui::GetColorU32(ImGuiCol_FrameBg), ImGui::GetColorU32(ImGuiCol_WindowBg), "frames",
                          "num objects"};
    if (PlotBegin("GC graph", 200, style)) {
        const double s = samples.touched.start;
        // Starting at 1 keeps the y range from being empty while every sample is 0. The factor 1.1
        // leaves room above the peak: 200 gives an axis up to 220.
        double high = 1;
        for (uint32_t v : samples.touched.values)
            high = std::max(high, double(v));
        PlotSetLimits(s, s + kMemorySeriesCapacity, 0, high * 1.1);
        PlotLine("touched", PlotDefaultColour(0), &samples.touched, int32_t(samples.touched.values.size()), ReadCounts);
        PlotLine("collected", PlotDefaultColour(1), &samples.collected, int32_t(samples.collected.values.size()),
                 ReadCounts);
        // Reached only when PlotBegin returned true.
        PlotEnd();
    }
}

void TQMemoryView::Draw()
{
    // Sampled before the collapsed test, so the graphs have no gap for the time the window was
    // collapsed.
    const DebugMemoryUsage usage = Debug_GetMemoryUsage();
    const GCStats stats = GC_GetStats();
    MemoryWindow_Sample(&m_samples, usage, stats);
    ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
    ImGui::Begin("Memory", &open);
    if (!ImGui::IsWindowCollapsed()) {
        ImGui::Columns(1);
        if (ImGui::CollapsingHeader("Memory##header", ImGuiTreeNodeFlags_DefaultOpen)) {
            ImGui::Columns(2);
            MemoryRow("Allocated memory", usage.used);
            MemoryRow("Free memory", usage.free);
            // Back to one column, so that the graph gets the full width and not one cell.
            ImGui::Columns(1);
            const PlotStyle style{ImGui::GetColorU32(ImGuiCol_FrameBg), ImGui::GetColorU32(ImGuiCol_WindowBg),
                                  "frames", "MB"};
            if (PlotBegin("Memory Graph", 200, style)) {
                // The start of one series serves for both lines, since they are always sampled
                // together.
                const double s = m_samples.used.start;
                double high = 1;
                // Both series are searched, so that the higher of the two lines sets the axis.
                for (double v : m_samples.used.values)
                    high = std::max(high, v);
                for (double v : m_samples.pooled.values)
                    high = std::max(high, v);
                PlotSetLimits(s, s + kMemorySeriesCapacity, 0, high * 1.1);
                PlotLine("alloc", PlotDefaultColour(0), &m_samples.used, int32_t(m_samples.used.values.size()),
                         ReadReals);
                PlotLine("free", PlotDefaultColour(1), &m_samples.pooled, int32_t(m_samples.pooled.values.size()),
                         ReadReals);
                PlotEnd();
            }
        }
        DrawGarbageCollector(stats, m_samples);
    }
    SaveCollapsed();
    ImGui::End();
    // Raised after sampling, so the first sample is taken at count 0, and raised for collapsed
    // draws as well because they add samples too.
    ++m_samples.drawCount;
}

} // namespace

TQDebugWindowBase* TQMemoryView_Create()
{
    return new TQMemoryView();
}
