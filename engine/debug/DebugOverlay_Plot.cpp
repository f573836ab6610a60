/*
 * Draws simple line plots straight onto the current ImGui window and fills the fixed ring of
 * points declared beside them. PlotBegin lays out the frame and stores the plot area in one shared
 * state, PlotSetLimits replaces the default 0 to 1 ranges, PlotLine maps its points through them,
 * and PlotEnd undoes what PlotBegin pushed. One plot must therefore be ended before the next
 * begins, and limits must be set before the lines they apply to.
 */
#include "debug/DebugOverlay_Plot.h"

#include <imgui.h>

#include <cmath>

namespace {

constexpr float kPadding = 6.0f;
constexpr float kSwatch = 8.0f;
constexpr uint32_t kWhite = 0xFFFFFFFF;

struct PlotState {
    ImVec2 min, max; // the plot area in screen pixels
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
    float legendX = 0;
    const PlotStyle* style = nullptr;
};
PlotState g_plot;

ImVec2 ToScreen(double x, double y)
{
    const PlotState& p = g_plot;
    const double w = p.xMax - p.xMin, h = p.yMax - p.yMin;
    // A range of zero width puts the point on the left or bottom edge instead of dividing by zero.
    const float fx = w != 0 ? float((x - p.xMin) / w) : 0.0f;
    const float fy = h != 0 ? float((y - p.yMin) / h) : 0.0f;
    // Screen y grows downward, so the fraction is taken off the bottom edge: with limits 0 to 10
    // and an area from y 100 to 200, the value 2.5 lands at 175.
    return ImVec2(p.min.x + fx * (p.max.x - p.min.x), p.max.y - fy * (p.max.y - p.min.y));
}

} // namespace

void ScrollingBuffer::Add(float x, float y)
{
    if (count < kMaxSize) {
        points[count][0] = x;
        points[count][1] = y;
        ++count;
        return;
    }
    points[offset][0] = x;
    points[offset][1] = y;
    offset = (offset + 1) % kMaxSize;
}

bool PlotBegin(const char* id, float height, const PlotStyle& style)
{
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // Tested before anything is pushed, so a false return leaves no ID or clip rectangle behind.
    if (width <= 2 * kPadding || height <= 2 * kPadding)
        return false;
    ImGui::PushID(id);
    const ImVec2 end(origin.x + width, origin.y + height);
    draw->AddRectFilled(origin, end, style.frameColour);
    const float labelHeight = ImGui::GetTextLineHeight();
    const float left = origin.x + kPadding + (style.yLabel ? labelHeight + kPadding : 0.0f);
    const float bottom = end.y - kPadding - labelHeight - (style.xLabel ? labelHeight : 0.0f);
    g_plot = {};
    g_plot.style = &style;
    g_plot.min = ImVec2(left, origin.y + kPadding);
    g_plot.max = ImVec2(end.x - kPadding, bottom);
    g_plot.legendX = left;
    draw->AddRectFilled(g_plot.min, g_plot.max, style.plotColour);
    if (style.xLabel)
        draw->AddText(ImVec2(left, bottom + labelHeight), kWhite, style.xLabel);
    if (style.yLabel)
        draw->AddText(ImVec2(origin.x + kPadding, origin.y + kPadding), kWhite, style.yLabel);
    draw->PushClipRect(origin, end, true);
    // Reserves the plot's space in the layout, since draw list calls do not move the cursor.
    ImGui::Dummy(ImVec2(width, height));
    return true;
}

void PlotSetLimits(double xMin, double xMax, double yMin, double yMax)
{
    g_plot.xMin = xMin;
    g_plot.xMax = xMax;
    g_plot.yMin = yMin;
    g_plot.yMax = yMax;
}

void PlotLine(const char* label, uint32_t colour, const void* data, int32_t n, PlotPointReader read)
{
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PushClipRect(g_plot.min, g_plot.max, true);
    ImVec2 previous;
    for (int32_t i = 0; i < n; ++i) {
        double x = 0, y = 0;
        read(data, i, &x, &y);
        const ImVec2 point = ToScreen(x, y);
        // The first point has no predecessor, so a series of one point shows only its legend
        // entry.
        if (i > 0)
            draw->AddLine(previous, point, colour);
        previous = point;
    }
    draw->PopClipRect();
    // The legend: one swatch and label per series along the bottom-left edge.
    const float y = g_plot.max.y + kPadding * 0.5f;
    const float lineHeight = ImGui::GetTextLineHeight();
    draw->AddRectFilled(ImVec2(g_plot.legendX, y + (lineHeight - kSwatch) / 2),
                       ImVec2(g_plot.legendX + kSwatch, y + (lineHeight + kSwatch) / 2), colour);
    g_plot.legendX += kSwatch + 3;
    draw->AddText(ImVec2(g_plot.legendX, y), kWhite, label);
    g_plot.legendX += ImGui::CalcTextSize(label).x + kPadding * 2;
}

void PlotEnd()
{
    ImGui::GetWindowDrawList()->PopClipRect();
    ImGui::PopID();
}

uint32_t PlotDefaultColour(int32_t i)
{
    static const uint32_t kColours[] = {0xFFB47734, 0xFF0E7FFF, 0xFF2CA02C, 0xFF2827D6, 0xFFBD6794,
                                        0xFF4B568C, 0xFFC277E3, 0xFF7F7F7F, 0xFF22BDBC, 0xFFCFBE17};
    // The second remainder keeps negative numbers inside the table: -1 gives entry 9, 12 gives
    // entry 2.
    return kColours[((i % 10) + 10) % 10];
}
