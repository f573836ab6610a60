/*
 * A console window that shows the log, reads a command line and offers completions in a second
 * window under the input field. ImGui reports completion, history and per-frame events to the
 * static Callback, which passes them to the window given as user data. The handlers and the list
 * share the candidates, the highlighted row and the chosen row. A choice made by Enter or by a
 * click is only recorded in m_chosen; OnAlways puts it into the text later, while the field is
 * active. The list is drawn after the console window has ended, from the field rectangle stored
 * during that draw.
 */
#include "core/Console.h"
#include "debug/DebugOverlay_Log.h"
#include "debug/DebugOverlay_State.h"
#include "debug/DebugOverlay_Windows.h"

#include <imgui.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kInputBytes = 1024;

class TQLogWindow final : public TQDebugWindowBase {
public:
    TQLogWindow() : TQDebugWindowBase("Log", kDebugWindowLog) {}
    void Draw() override;

private:
    static int Callback(ImGuiInputTextCallbackData* data);
    int OnCompletion(ImGuiInputTextCallbackData* data);
    int OnHistory(ImGuiInputTextCallbackData* data);
    int OnAlways(ImGuiInputTextCallbackData* data);
    void Submit();
    void DrawCompletionList();

    bool m_scrollToEnd = true;
    bool m_refocus = true;
    char m_input[kInputBytes] = {};
    bool m_scrollHighlight = false;
    bool m_completionShown = false;
    // Candidate waiting to be inserted, -1 for none. Submit or a click in the list sets it and
    // OnAlways consumes it.
    int32_t m_chosen = -1;
    int32_t m_highlighted = -1;
    // Length of the word at the last lookup; -1 forces a new one.
    int32_t m_lastWordLength = -1;
    // Just pointers: this window neither copies nor frees the strings.
    std::vector<const char*> m_candidates;
    int32_t m_historyCursor = -1; // index into the history; -1 none
    // Written near the end of Draw and read by DrawCompletionList in the same frame.
    bool m_focused = false;
    bool m_drewContent = false;
    ImVec2 m_listPos, m_listSize;
};

// The word before the cursor: from the nearest white space at or before it (that character included) or the start.
int32_t WordStart(const char* buffer, int32_t cursor)
{
    // For "foo bar" with the cursor at 7 this gives 3, the space itself; with the cursor at 3 it
    // gives 0.
    for (int32_t i = cursor - 1; i >= 0; --i) {
        const char c = buffer[i];
        if (c == ' ' || c == '\t')
            return i;
    }
    return 0;
}

int TQLogWindow::Callback(ImGuiInputTextCallbackData* data)
{
    auto* window = static_cast<TQLogWindow*>(data->UserData);
    switch (data->EventFlag) {
    case ImGuiInputTextFlags_CallbackCompletion: return window->OnCompletion(data);
    case ImGuiInputTextFlags_CallbackHistory: return window->OnHistory(data);
    case ImGuiInputTextFlags_CallbackAlways: return window->OnAlways(data);
    default: return 0;
    }
}

int TQLogWindow::OnCompletion(ImGuiInputTextCallbackData* data)
{
    const int32_t start = WordStart(data->Buf, data->CursorPos);
    const int32_t length = data->CursorPos - start;
    // Pressing the key again on a word of the same length does not repeat the lookup.
    if (length < 2 || length == m_lastWordLength)
        return 0;
    m_lastWordLength = length;
    const std::string word(data->Buf + start, size_t(length));
    m_candidates = DebugOverlay_Candidates(word.c_str());
    if (!m_candidates.empty()) {
        m_completionShown = true;
        m_highlighted = 0;
        m_refocus = true;
    }
    return 0;
}

int TQLogWindow::OnHistory(ImGuiInputTextCallbackData* data)
{
    const bool up = data->EventKey == ImGuiKey_UpArrow;
    if (m_completionShown) {
        const int32_t n = int32_t(m_candidates.size());
        // The test avoids a remainder by zero. Adding n before the second remainder makes a
        // negative index wrap: going up from 0 with five candidates gives (-1 % 5 + 5) % 5 = 4.
        if (n > 0)
            m_highlighted = ((up ? m_highlighted - 1 : m_highlighted + 1) % n + n) % n;
        m_scrollHighlight = true;
        return 0;
    }
    const auto& history = DebugOverlay_History();
    const int32_t n = int32_t(history.size());
    if (n == 0)
        return 0;
    // The first press of either arrow picks the last entry. After that the index wraps at both
    // ends: with three entries, going up visits 2, 1, 0 and then 2 again.
    if (m_historyCursor < 0)
        m_historyCursor = n - 1;
    else
        m_historyCursor = up ? (m_historyCursor + n - 1) % n : (m_historyCursor + 1) % n;
    // The text is changed through the callback data because ImGui edits its own copy while the
    // field is active; a direct write to m_input would be lost.
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, history[size_t(m_historyCursor)].c_str());
    return 0;
}

int TQLogWindow::OnAlways(ImGuiInputTextCallbackData* data)
{
    if (!m_completionShown)
        return 0;
    if (m_chosen < 0) {
        // Resetting the length gets past the equal-length test in OnCompletion, so the candidates
        // follow the text while the list is open.
        m_lastWordLength = -1;
        return OnCompletion(data);
    }
    // The lookup may have left fewer candidates than the chosen index needs; then nothing is
    // inserted and the list just closes.
    if (m_chosen < int32_t(m_candidates.size())) {
        const int32_t start = WordStart(data->Buf, data->CursorPos);
        data->DeleteChars(start, data->CursorPos - start);
        data->InsertChars(start, m_candidates[size_t(m_chosen)]);
    }
    m_completionShown = false;
    m_chosen = m_highlighted = -1;
    return 0;
}

// Called when Enter is pressed in the field. With the list open, Enter picks the highlighted
// candidate and leaves the text alone; otherwise it runs the line.
void TQLogWindow::Submit()
{
    if (m_completionShown) {
        m_chosen = m_highlighted;
        return;
    }
    m_scrollToEnd = true;
    // A line of white space is neither recorded nor run, but it is still cleared below.
    bool anyWord = false;
    for (const char* p = m_input; *p && !anyWord; ++p)
        anyWord = !(*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n');
    if (anyWord) {
        DebugOverlay_AddHistory(m_input);
        // Echoed before the command runs, so that its output follows the line that caused it. The
        // input is an argument and not the format, so a percent sign in it prints as typed.
        g_ReleaseConsole.Output(">%s\n", m_input);
        DebugOverlay_RunCommand(m_input);
    }
    // Enter has ended the field's editing, so the buffer can be written directly here; m_refocus
    // gives the field the keyboard again on the next draw.
    m_input[0] = 0;
    m_refocus = true;
    m_historyCursor = -1;
    m_completionShown = false;
    m_highlighted = -1;
}

void TQLogWindow::DrawCompletionList()
{
    ImGui::SetNextWindowPos(m_listPos);
    ImGui::SetNextWindowSize(m_listSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_HorizontalScrollbar |
                                   ImGuiWindowFlags_NoNav;
    ImGui::Begin("input_popup", nullptr, flags);
    ImGui::PushAllowKeyboardFocus(false);
    for (size_t i = 0; i < m_candidates.size(); ++i) {
        const bool highlighted = int32_t(i) == m_highlighted;
        // The index as id keeps rows with equal text apart.
        ImGui::PushID(int(i));
        if (ImGui::Selectable(m_candidates[i], highlighted))
            m_chosen = int32_t(i);
        if (highlighted && m_scrollHighlight) {
            ImGui::SetScrollHereY();
            m_scrollHighlight = false;
        }
        ImGui::PopID();
    }
    ImGui::PopAllowKeyboardFocus();
    // A click on a row moves the focus from the console to this window. The list therefore closes
    // only when neither has it; testing the console alone would close it on the click.
    const bool listFocused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    ImGui::End();
    ImGui::PopStyleVar();
    if (!m_focused && !listFocused)
        m_completionShown = false;
}

void TQLogWindow::Draw()
{
    ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_FirstUseEver);
    m_drewContent = false;
    if (ImGui::Begin("console", &open) && !ImGui::IsWindowCollapsed()) {
        m_drewContent = true;
        // The height kept free under the log for the input row; a negative child height means "all
        // but this much".
        const float footer = ImGui::GetStyle().ItemSpacing.y + ImGui::GetFrameHeightWithSpacing();
        ImGui::BeginChild("scrolling", ImVec2(0, -footer), false, ImGuiWindowFlags_HorizontalScrollbar);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 1));
        // Kept in a local so that both pointers passed to ImGui stay valid during the call.
        const std::string text = DebugOverlay_LogText();
        ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
        if (m_scrollToEnd)
            ImGui::SetScrollHereY(1.0f);
        ImGui::PopStyleVar();
        ImGui::EndChild();
        ImGui::Separator();
        if (ImGui::IsWindowAppearing() || m_refocus) {
            // Without an argument this aims at the next item, the input field; the calls with -1
            // further down aim at the item just drawn.
            ImGui::SetKeyboardFocusHere();
            m_refocus = false;
        }
        ImGui::PushItemWidth(-(12 * ImGui::GetStyle().ItemSpacing.x));
        const ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCompletion |
                                          ImGuiInputTextFlags_CallbackHistory | ImGuiInputTextFlags_CallbackAlways;
        if (ImGui::InputText("##Console", m_input, sizeof m_input, flags, Callback, this))
            Submit();
        ImGui::PopItemWidth();
        // A click in the list takes the keyboard from the field, and OnAlways runs only while the
        // field is active, so a pending choice needs the focus back.
        if (m_chosen >= 0)
            ImGui::SetKeyboardFocusHere(-1);
        // The field takes the keyboard back whenever the console has focus and no item is active.
        // The frame of a mouse press is left out so that another item can receive the click.
        if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !ImGui::IsAnyItemActive() &&
            !ImGui::IsMouseClicked(0)) {
            if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
                m_completionShown = false;
                m_chosen = m_highlighted = -1;
                m_input[0] = 0;
            }
            ImGui::SetKeyboardFocusHere(-1);
        }
        // Must stay ahead of the buttons: the last item is still the input field here, and its
        // rectangle places the list.
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        m_listPos = ImVec2(min.x, max.y);
        m_listSize = ImVec2(max.x - min.x - 60, ImGui::GetTextLineHeightWithSpacing() * 4);
        ImGui::SameLine();
        if (ImGui::Button("Clear"))
            DebugOverlay_ClearLog();
        ImGui::SameLine();
        if (ImGui::Button("Copy"))
            ImGui::LogToClipboard();
    }
    SaveCollapsed();
    // Has to be read before End, while the console is still the current window.
    m_focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    ImGui::End();
    if (m_completionShown && m_drewContent)
        DrawCompletionList();
}

} // namespace

TQDebugWindowBase* TQLogWindow_Create()
{
    return new TQLogWindow();
}
