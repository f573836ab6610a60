/*
 * A debug window that turns an editable JSON text into a tree of layout nodes and paints the
 * result beside it. Draw runs the steps in order: it drops a root whose nodes are gone, shows the
 * editor, calls Rebuild when the text has changed, calculates the layout, and then measures and
 * paints the boxes. Rebuild feeds the text to the root; Extent and DrawBoxes just read the
 * positions that the calculation left in the tree. The text buffer outlives the tree, so a lost
 * tree can be made again from it.
 */
#include "core/RValue.h"
#include "data/Json_Value.h"
#include "debug/DebugOverlay_State.h"
#include "debug/DebugOverlay_Windows.h"
#include "ui/FlexNode.h"
#include "ui/flex/FlexBox.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The size includes the terminating zero, so the editor accepts at most 16383 bytes.
constexpr size_t kSourceBytes = 16384;

const char kDefaultLayout[] =
    "{\r\n"
    "  \"width\": 250, \"height\": 475, \"padding\": 10,\r\n"
    "  \"nodes\": [\r\n"
    "    { \"flex\": 1, \"rowGap\": 10,\r\n"
    "      \"nodes\": [\r\n"
    "        { \"height\": 60 },\r\n"
    "        { \"flex\": 1, \"marginInline\": 10 },\r\n"
    "        { \"flex\": 2, \"marginInline\": 10 },\r\n"
    "        { \"position\": \"absolute\", \"width\": \"100%\", \"bottom\": 0, \"height\": 64,\r\n"
    "          \"flexDirection\": \"row\", \"alignItems\": \"center\", \"justifyContent\": \"space-around\",\r\n"
    "          \"nodes\": [\r\n"
    "            { \"width\": 40, \"height\": 40 }, { \"width\": 40, \"height\": 40 },\r\n"
    "            { \"width\": 40, \"height\": 40 }, { \"width\": 40, \"height\": 40 }\r\n"
    "          ]\r\n"
    "        }\r\n"
    "      ]\r\n"
    "    }\r\n"
    "  ]\r\n"
    "}\r\n";

const uint32_t kPalette[] = {0xff808080, 0xff000080, 0xff008000, 0xff800000, 0xff008080, 0xff808000, 0xff800080,
                             0xffc0c0c0, 0xff0000c0, 0xff00c000, 0xffc00000, 0xff00c0c0, 0xffc0c000, 0xffc000c0};

// A NaN position would spread through the accumulated sums to the coordinates of every descendant.
float Or0(float v)
{
    return std::isnan(v) ? 0.0f : v;
}

// The largest right and bottom edges of the nodes below the box, positions accumulated from their parents.
void Extent(const FlexBox* box, float x, float y, float* width, float* height)
{
    // The box's own size is not counted, just those below it: a child at 10 that is 230 wide
    // raises the width to 240.
    for (int32_t i = 0; i < FlexBox_ChildCount(box); ++i) {
        const FlexBox* child = FlexBox_GetChild(box, i);
        const float left = x + Or0(child->layout.position[0]), top = y + Or0(child->layout.position[1]);
        *width = std::max(*width, left + Or0(child->layout.dimensions[0]));
        *height = std::max(*height, top + Or0(child->layout.dimensions[1]));
        Extent(child, left, top, width, height);
    }
}

// The counter is shared by the whole recursion, so boxes take colours in the order parent, then
// children. There are 14 colours, and the fifteenth box gets the first one again. Children come
// after their parent and so cover it.
void DrawBoxes(ImDrawList* draw, const FlexBox* box, ImVec2 origin, float scale, int32_t* counter)
{
    const float x = origin.x + Or0(box->layout.position[0]) * scale;
    const float y = origin.y + Or0(box->layout.position[1]) * scale;
    const ImVec2 end(x + Or0(box->layout.dimensions[0]) * scale, y + Or0(box->layout.dimensions[1]) * scale);
    draw->AddRectFilled(ImVec2(x, y), end, kPalette[*counter % int32_t(std::size(kPalette))]);
    draw->AddRect(ImVec2(x, y), end, 0xff000000, 0.0f, 0, 1.0f);
    ++*counter;
    for (int32_t i = 0; i < FlexBox_ChildCount(box); ++i)
        DrawBoxes(draw, FlexBox_GetChild(box, i), ImVec2(x, y), scale, counter);
}

class TQFlexPanelView final : public TQDebugWindowBase {
public:
    TQFlexPanelView() : TQDebugWindowBase("FlexPanel", kDebugWindowFlexPanel)
    {
        std::snprintf(m_source, sizeof m_source, "%s", kDefaultLayout);
    }
    void Draw() override;

private:
    void Rebuild();

    char m_source[kSourceBytes];
    bool m_rebuild = true;
    FlexBox* m_root = nullptr;
    uint32_t m_generation = 0; // the node table's, when the root was made
    std::string m_error;
};

// A parse failure keeps the last good layout: nothing is applied to the root then.
void TQFlexPanelView::Rebuild()
{
    m_error.clear();
    // The generation is stored together with the new root; Draw compares the two later to tell
    // whether the pointer still refers to a live node.
    if (!m_root) {
        m_root = FlexNode_Create(nullptr);
        m_generation = FlexNode_Generation();
    }
    // Set before parsing, so that the RValue_Free below has a defined value to work on whichever
    // branch was taken.
    RValue description;
    RValue_InitUnset(&description);
    if (!Json_Parse(m_source, &description))
        m_error = Json_LastError();
    else if (!FlexNode_ApplyStruct(m_root, &description))
        m_error = FlexLastError();
    RValue_Free(&description);
    // Cleared after a failure too: a faulty text is tried once and its error stays up until the
    // next edit.
    m_rebuild = false;
}

void TQFlexPanelView::Draw()
{
    // A game's end frees every node, the window's tree with them: the next game's window makes it again.
    if (m_root && m_generation != FlexNode_Generation()) {
        // The pointer is dropped without a free because the node is already gone.
        m_root = nullptr;
        m_rebuild = true;
    }
    ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
    ImGui::Begin("FlexPanel", &open);
    if (!ImGui::IsWindowCollapsed()) {
        ImGui::Columns(2);
        ImGui::BeginGroup();
        // The editor is left out on a draw that begins with a rebuild pending. An edit made here
        // sets the flag and is handled just below, within the same draw.
        if (!m_rebuild) {
            // A width of -1 fills the column; the height leaves one line free for the status text.
            const ImVec2 size(-1, ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing());
            if (ImGui::InputTextMultiline("##flexpanelsource", m_source, sizeof m_source, size,
                                          ImGuiInputTextFlags_AllowTabInput))
                m_rebuild = true;
        }
        if (m_rebuild)
            Rebuild();
        ImGui::Text("%s", m_error.empty() ? "ok" : m_error.c_str());
        ImGui::EndGroup();
        ImGui::NextColumn();
        if (m_root) {
            FlexNode_CalculateLayout(m_root, NAN, NAN, FLEX_DIRECTION_LTR);
            float width = 0, height = 0;
            Extent(m_root, 0, 0, &width, &height);
            const ImVec2 a = ImGui::GetContentRegionAvail();
            // Content that fits is drawn at full size. With 250 available for a width of 500, and
            // enough height, the scale is 0.5.
            const float scale = (a.x < width ? a.x / width : 1.0f) * (a.y < height ? a.y / height : 1.0f);
            int32_t counter = 0;
            DrawBoxes(ImGui::GetWindowDrawList(), m_root, ImGui::GetCursorScreenPos(), scale, &counter);
        }
        ImGui::Columns(1);
    }
    SaveCollapsed();
    // ImGui needs End after each Begin, collapsed or not.
    ImGui::End();
}

} // namespace

TQDebugWindowBase* TQFlexPanelView_Create()
{
    return new TQFlexPanelView();
}
