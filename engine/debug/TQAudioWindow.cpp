/*
 * Draws the debug overlay's audio window: a plot of the main mix with one line per channel, and
 * below it a table of the engine's sources. Each draw borrows the engine's debug signal, widens
 * the shared value range, plots and gives the signal back, then fetches the source rows afresh.
 * The signal is switched on only when the plot section is first seen open.
 */
#include "audio/Audio_Interface.h"
#include "debug/DebugOverlay_Plot.h"
#include "debug/DebugOverlay_State.h"
#include "debug/DebugOverlay_Windows.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <iterator>
#include <vector>

namespace {

// The whole process shares these: the signal switched on once, and the value range seen so far (only widens).
struct AudioWindowState {
    bool signalOn = false;
    double low = DBL_MAX;
    double high = DBL_MIN;
};
AudioWindowState g_audioWindow;

// Row colours by source state (ColourWord); transparent states get no row.
uint32_t StateColour(uint32_t state)
{
    static const uint32_t kColours[] = {0, 0xFFFF00FF, 0xFFFFFFFF, 0xFF00FFFF, 0xFFFFFF00, 0xFF0000FF};
    return state < std::size(kColours) ? kColours[state] : 0;
}

// What ReadChannel needs for one line. The signal is borrowed and must not be used after its
// release at the end of DrawMainMix.
struct Channel {
    const ZZAL_DebugSignal* signal;
    int32_t channel;
};

// Samples are interleaved by channel: in a stereo signal, frame 3 of channel 1 is sample 3 * 2 + 1
// = 7.
void ReadChannel(const void* data, int32_t i, double* x, double* y)
{
    const auto* c = static_cast<const Channel*>(data);
    *x = i;
    *y = c->signal->samples[size_t(i) * size_t(c->signal->channels) + size_t(c->channel)];
}

void DrawMainMix()
{
    if (!ImGui::CollapsingHeader("Main Mix", ImGuiTreeNodeFlags_DefaultOpen))
        return;
    if (!g_audioWindow.signalOn) {
        Audio_EngineSwitchOnDebugSignal();
        g_audioWindow.signalOn = true;
    }
    const ZZAL_DebugSignal signal = Audio_EngineAcquireDebugSignal();
    // Without samples the channel count is taken as 0, so neither the range scan nor the line loop
    // touches the null pointer.
    const int32_t channels = signal.samples ? signal.channels : 0;
    for (int64_t i = 0; i < int64_t(signal.frames) * channels; ++i) {
        g_audioWindow.low = std::min(g_audioWindow.low, double(signal.samples[i]));
        g_audioWindow.high = std::max(g_audioWindow.high, double(signal.samples[i]));
    }
    const double range = g_audioWindow.high - g_audioWindow.low;
    // Half the range is left free above and below: -0.4 to 0.6 gives an axis from -0.9 to 1.1. A
    // nearly flat signal gets 0.5, so that the axis does not collapse.
    const double margin = range > 0.000001 ? range / 2 : 0.5;
    const uint32_t frame = ImGui::GetColorU32(ImGuiCol_FrameBg), plot = ImGui::GetColorU32(ImGuiCol_WindowBg);
    if (PlotBegin("##MainMix", 200, PlotStyle{frame, plot})) {
        PlotSetLimits(0, signal.frames, g_audioWindow.low - margin, g_audioWindow.high + margin);
        for (int32_t c = 0; c < channels; ++c) {
            char label[16];
            std::snprintf(label, sizeof label, "ch%d", c);
            const Channel channel{&signal, c};
            PlotLine(label, PlotDefaultColour(c), &channel, signal.frames, ReadChannel);
        }
        PlotEnd();
    }
    // Pairs with the acquire above and runs whether or not the plot was opened; a return added in
    // between would skip it.
    Audio_EngineReleaseDebugSignal();
}

void DrawSources()
{
    const std::vector<ZZAL_DebugSourceRow> rows = Audio_EngineGetDebugInfo();
    if (!ImGui::BeginTable("Sources", 8))
        return;
    static const struct { const char* name; float width; } kColumns[] = {
        {"source", 45}, {"buffer", 45}, {"syncSource", 70}, {"numQueued", 65}, {"gain", 40}, {"name", 100},
        {"pos", 80}};
    for (const auto& c : kColumns)
        ImGui::TableSetupColumn(c.name, ImGuiTableColumnFlags_WidthFixed, c.width);
    ImGui::TableHeadersRow();
    for (const ZZAL_DebugSourceRow& r : rows) {
        const uint32_t colour = StateColour(r.state);
        // The top byte is alpha. The row is left out before the colour is pushed, so push and pop
        // stay in balance.
        if ((colour >> 24) == 0)
            continue;
        ImGui::TableNextRow();
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        ImGui::TableNextColumn();
        ImGui::Text("%d", int32_t(r.sourceId));
        ImGui::TableNextColumn();
        ImGui::Text("%d", int32_t(r.bufferId));
        ImGui::TableNextColumn();
        ImGui::Text("%d", int32_t(r.syncSourceId));
        ImGui::TableNextColumn();
        ImGui::Text("%d", int32_t(r.buffersQueued));
        ImGui::TableNextColumn();
        ImGui::Text("%d", int32_t(r.gain));
        ImGui::TableNextColumn();
        ImGui::Text("%-10s", r.bufferName ? r.bufferName : "");
        ImGui::TableNextColumn();
        ImGui::Text("%08x", r.positionFrames);
        ImGui::PopStyleColor();
    }
    ImGui::EndTable();
}

class TQAudioWindow final : public TQDebugWindowBase {
public:
    TQAudioWindow() : TQDebugWindowBase("Audio", kDebugWindowAudio) {}
    void Draw() override
    {
        // Applied once per run, so that the user can then move and resize the window.
        ImGui::SetNextWindowPos(ImVec2(20, 40), ImGuiCond_Once);
        ImGui::SetNextWindowSize(ImVec2(520, 400), ImGuiCond_Once);
        ImGui::Begin("Audio", &open);
        if (!ImGui::IsWindowCollapsed()) {
            ImGui::BeginChild("##Audio");
            DrawMainMix();
            DrawSources();
            ImGui::EndChild();
        }
        SaveCollapsed();
        // ImGui wants End after each Begin, also for a collapsed window.
        ImGui::End();
    }
};

} // namespace

TQDebugWindowBase* TQAudioWindow_Create()
{
    // The pointer is not kept here; the window belongs to the caller.
    return new TQAudioWindow();
}
