/*
 * Draws the debug overlay's frame timing window: a bar with the current frame's sections laid out
 * in time, and a scrolling plot of their durations. Each draw past the first few samples the
 * timing sections into one scrolling buffer per section, then draws the bar and, unless the window
 * is collapsed, the plot. Section 0 is treated as the whole frame and the others as its parts.
 */
#include "debug/DebugOverlay.h"
#include "debug/DebugOverlay_Plot.h"
#include "debug/DebugOverlay_State.h"
#include "debug/DebugOverlay_Timing.h"
#include "debug/DebugOverlay_Windows.h"
#include "render/GR_Batch.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The first five calls of Draw show nothing and take no sample, so those frames stay out of the
// history.
constexpr int32_t kSkipDraws = 5;
constexpr float kBarStep = 75.0f;
constexpr uint32_t kWhite = 0xFFFFFFFF;

uint32_t ColourOf(float r, float g, float b, float a)
{
    return ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, a));
}

void ReadBuffer(const void* data, int32_t i, double* x, double* y)
{
    const float* p = static_cast<const ScrollingBuffer*>(data)->At(i);
    *x = p[0];
    *y = p[1];
}

class TQFPSWindow final : public TQDebugWindowBase {
public:
    TQFPSWindow() : TQDebugWindowBase("FPS", kDebugWindowFPS) {}
    void Draw() override;

private:
    void Sample(const TimingSection* sections, int32_t n);
    void DrawBar(const TimingSection* sections, int32_t n, const char* title);
    void DrawPlot(const TimingSection* sections, int32_t n);

    std::vector<std::unique_ptr<ScrollingBuffer>> m_buffers;
    double m_yMaximum = 0;
    float m_time = 0;
    float m_history = 10;
    bool m_stacked = false;
    int32_t m_skip = kSkipDraws;
    int32_t m_bufferCount = 0;
    // The "FPS" colour map: white, the sections' colours at the time it was made, white; never updated.
    std::vector<uint32_t> m_colourMap;
};

void TQFPSWindow::Sample(const TimingSection* sections, int32_t n)
{
    // Buffers belong to sections by index, so a changed section count drops the whole history and
    // starts afresh.
    if (m_buffers.empty() || n != m_bufferCount) {
        m_buffers.clear();
        for (int32_t i = 0; i < n; ++i)
            m_buffers.push_back(std::make_unique<ScrollingBuffer>());
        m_bufferCount = n;
        if (m_colourMap.empty()) {
            m_colourMap.push_back(kWhite);
            for (int32_t i = 1; i < n; ++i)
                m_colourMap.push_back(sections[i].colour);
            m_colourMap.push_back(kWhite);
        }
    }
    m_time += ImGui::GetIO().DeltaTime;
    if (n > 0)
        m_buffers[0]->Add(m_time, float(double(sections[0].end - sections[0].start) / 1000000.0));
    // Running sums, so that the plot's lines come out stacked: sections of 2000, 3000 and 1000
    // microseconds are stored as 0.002, 0.005 and 0.006 seconds.
    double sum = 0;
    for (int32_t i = 1; i < n; ++i) {
        sum += double(sections[i].end - sections[i].start) / 1000000.0;
        m_buffers[size_t(i)]->Add(m_time, float(sum));
    }
    // The axis top is the next power of ten and only grows: a sum of 0.006 gives 0.01, one of 0.02
    // gives 0.1. Sums of 1/30 or more are passed over, so one slow frame does not stretch the
    // axis. A sum of 0 gives 0 and changes nothing.
    if (sum < 1.0 / 30)
        m_yMaximum = std::max(m_yMaximum, std::pow(10.0, std::ceil(std::log10(sum))));
}

void TQFPSWindow::DrawBar(const TimingSection* sections, int32_t n, const char* title)
{
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 a = ImGui::GetContentRegionAvail();
    const float titleWidth = ImGui::CalcTextSize(title).x;
    // Rounded up to a multiple of 75, so that the bar does not shift with each small change of the
    // title's width: 310 gives 375, and an exact 300 also gives 375.
    const float labelWidth = float((int32_t(titleWidth) + int32_t(kBarStep)) / int32_t(kBarStep) * int32_t(kBarStep));
    const int32_t barWidth = int32_t(a.x - kBarStep - labelWidth);
    const float x0 = float(int32_t(labelWidth + p.x));
    const float y = p.y + ImGui::GetStyle().FramePadding.y;
    const float h = ImGui::CalcTextSize(title).y;
    const double frameStart = double(DebugOverlay_FrameStartTime());
    draw->PushClipRect(p, ImVec2(p.x + a.x, p.y + a.y), true);
    for (int32_t i = 1; i < n; ++i) {
        // Time since the frame's start is scaled so that kTimingBarSpan fills barWidth. A later
        // section lands beyond the bar and is cut only by the clip rectangle.
        const float left = x0 + float((double(sections[i].start) - frameStart) / kTimingBarSpan * barWidth);
        const float right = x0 + float((double(sections[i].end) - frameStart) / kTimingBarSpan * barWidth);
        draw->AddRectFilled(ImVec2(left, y), ImVec2(right, y + float(int32_t(h))), sections[i].colour);
    }
    // Five marks at quarter steps in whole pixels: a width of 750 puts them at 0, 187, 374, 561
    // and 748.
    for (int32_t k = 0; k <= 4; ++k) {
        const float x = x0 + float(k * (barWidth / 4));
        draw->AddLine(ImVec2(x, y), ImVec2(x, y + h), kWhite, 1.0f);
    }
    draw->PopClipRect();
}

void TQFPSWindow::DrawPlot(const TimingSection* sections, int32_t n)
{
    ImGui::BeginGroup();
    ImGui::Checkbox("Stacked", &m_stacked);
    ImGui::SameLine();
    ImGui::TextUnformatted("       ");
    ImGui::SameLine();
    ImGui::SliderFloat("History", &m_history, 1, 30, "%.1f s");
    ImGui::EndGroup();
    const uint32_t background = ColourOf(0.2f, 0.2f, 0.2f, g_DebugOverlay.alpha);
    const PlotStyle style{background, background};
    if (!PlotBegin("##Scrolling", 200, style))
        return;
    // The window of time slides along with m_time, showing the last m_history seconds.
    PlotSetLimits(m_time - m_history, m_time, 0, m_yMaximum);
    if (m_stacked) {
        for (int32_t i = 1; i < n && i < int32_t(m_buffers.size()); ++i) {
            // The colour map keeps its first size while sections may be added. Made for 4 sections
            // it has 5 entries, so section 6 is clamped to index 4, the closing white.
            const uint32_t colour = m_colourMap[size_t(std::min<int32_t>(i, int32_t(m_colourMap.size()) - 1))];
            PlotLine(sections[i].name, colour, m_buffers[size_t(i)].get(), m_buffers[size_t(i)]->count, ReadBuffer);
        }
    }
    if (!m_buffers.empty())
        PlotLine("FrameTime", PlotDefaultColour(0), m_buffers[0].get(), m_buffers[0]->count, ReadBuffer);
    PlotEnd();
}

void TQFPSWindow::Draw()
{
    if (m_skip > 0) {
        --m_skip;
        return;
    }
    const int32_t n = DebugOverlay_TimingCount();
    const TimingSection* sections = DebugOverlay_TimingSections();
    // Sampled before the window is begun, so that the history goes on while it is collapsed.
    Sample(sections, n);
    // A height of 0 lets ImGui fit the window to its contents.
    ImGui::SetNextWindowSize(ImVec2(ImGui::GetIO().DisplaySize.x * 0.8f, 0), ImGuiCond_FirstUseEver);
    const GR_BatchCounters& counters = GR_Batch_Counters();
    char title[256];
    // ImGui takes the window's identity from the part after "###", so the changing numbers do not
    // make a new window each frame.
    std::snprintf(title, sizeof title, "FPS - tswaps=%d, vbatches=%d, %dfps###%s", counters.textureBinds,
                  counters.draws, int32_t(DebugOverlay_LastFrameRate()), name);
    ImGui::Begin(title, &open);
    DrawBar(sections, n, title);
    if (!ImGui::IsWindowCollapsed())
        DrawPlot(sections, n);
    SaveCollapsed();
    ImGui::End();
}

} // namespace

TQDebugWindowBase* TQFPSWindow_Create()
{
    return new TQFPSWindow();
}
