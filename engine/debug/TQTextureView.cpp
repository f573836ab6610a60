/*
 * Two debug windows: one shows a texture page with its properties, a checkerboard, an alpha view
 * and a magnifying tooltip; the other lists the texture groups and loads or unloads them. Drawing
 * a page only records commands that ImGui's renderer executes later, so changes of render state
 * are recorded as callbacks among them and take effect in that order. The callbacks keep the
 * previous state in one shared global between saving and restoring. The functions at the end hold
 * the size, zoom and status text rules that the windows use.
 */
#include "assets/TextureGroups.h"
#include "assets/TextureLoadManager.h"
#include "assets/TexturePages.h"
#include "debug/DebugOverlay_State.h"
#include "debug/DebugOverlay_Texture.h"
#include "debug/DebugOverlay_Windows.h"
#include "render/RenderStateManager.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <strings.h>
#include <vector>

namespace {

constexpr float kCheckSquare = 32.0f;
constexpr float kZoomCheckSquare = 16.0f;
constexpr float kZoomRegion = 128.0f;
constexpr float kZoomMaxSide = 256.0f;

// What the draw callbacks save and put back around a page image.
struct SavedDrawState {
    uint32_t minFilter = 0, magFilter = 0;
    uint32_t blend[4] = {};
};
// There is a single slot, so a save must be followed by its restore before the next save.
// DrawImage records the whole sequence each time, which keeps the page image and the tooltip image
// from mixing.
SavedDrawState g_saved;

// The saving, alpha and restoring callbacks all index this table, so the factors in AlphaBlend and
// the saved values follow its order.
const RenderStateKind kBlendKinds[4] = {kRS_SrcBlend, kRS_DestBlend, kRS_SrcBlendAlpha, kRS_DestBlendAlpha};

void SavePointFilter(const ImDrawList*, const ImDrawCmd*)
{
    // Both old values are read before either is set; otherwise RestoreFilter would put back the
    // override.
    g_saved.minFilter = RenderStateManager::GetSamplerState(0, kSS_MinFilter);
    g_saved.magFilter = RenderStateManager::GetSamplerState(0, kSS_MagFilter);
    RenderStateManager::SetSamplerState(0, kSS_MinFilter, 1);
    RenderStateManager::SetSamplerState(0, kSS_MagFilter, 1);
}

void SaveBlend(const ImDrawList*, const ImDrawCmd*)
{
    for (int i = 0; i < 4; ++i)
        g_saved.blend[i] = RenderStateManager::GetRenderState(kBlendKinds[i]);
}

// The image's alpha channel shown as grey over a white backing.
void AlphaBlend(const ImDrawList*, const ImDrawCmd*)
{
    const uint32_t factors[4] = {1, 5, 1, 2};
    for (int i = 0; i < 4; ++i)
        RenderStateManager::SetRenderState(kBlendKinds[i], factors[i]);
}

void RestoreBlend(const ImDrawList*, const ImDrawCmd*)
{
    for (int i = 0; i < 4; ++i)
        RenderStateManager::SetRenderState(kBlendKinds[i], g_saved.blend[i]);
}

void RestoreFilter(const ImDrawList*, const ImDrawCmd*)
{
    RenderStateManager::SetSamplerState(0, kSS_MinFilter, g_saved.minFilter);
    RenderStateManager::SetSamplerState(0, kSS_MagFilter, g_saved.magFilter);
}

// The colour editors change three components only, so alpha is fixed at 1 here.
uint32_t Opaque(const float rgb[3])
{
    return ImGui::ColorConvertFloat4ToU32(ImVec4(rgb[0], rgb[1], rgb[2], 1.0f));
}

class TQTextureView final : public TQDebugWindowBase {
public:
    TQTextureView() : TQDebugWindowBase("Texture", kDebugWindowTexture) {}
    void Draw() override;

private:
    void DrawChecks(ImDrawList* draw, ImVec2 p, float w, float h, float square);
    void DrawImage(ImDrawList* draw, GPUTexture* texture, ImVec2 p, ImVec2 size, ImVec2 uv0, ImVec2 uv1,
                   float square);
    void DrawPage(TexturePage* page);

    int32_t m_index = 0;
    bool m_grid = true;
    bool m_alpha = false;
    bool m_tooltipZoom = true;
    float m_dark[3] = {0.125f, 0.125f, 0.125f};
    float m_light[3] = {0.5f, 0.5f, 0.5f};
    // An exponent: 1 to 5 on the slider stand for factors of 2 to 32.
    int32_t m_zoom = 1;
};

// Fills the area with squares and cuts the last row and column at its edge: a height of 100 with
// squares of 32 gives rows at 0, 32, 64 and 96, the last one 4 high. The square size must be above
// 0 or the loops would not end.
void TQTextureView::DrawChecks(ImDrawList* draw, ImVec2 p, float w, float h, float square)
{
    const uint32_t light = Opaque(m_light), dark = Opaque(m_dark);
    int32_t row = 0;
    for (float y = 0; y < h; y += square, ++row) {
        // Starting at the row number shifts the colours by one square per row: row 0 begins light,
        // row 1 dark.
        int32_t column = row;
        for (float x = 0; x < w; x += square, ++column) {
            draw->AddRectFilled(ImVec2(p.x + x, p.y + y),
                                ImVec2(p.x + std::min(x + square, w), p.y + std::min(y + square, h)),
                                column % 2 ? dark : light);
        }
    }
}

// Records one image between a save and a restore of filter and blend state. The restores are
// recorded whatever the options are, so the saves must be as well.
void TQTextureView::DrawImage(ImDrawList* draw, GPUTexture* texture, ImVec2 p, ImVec2 size, ImVec2 uv0, ImVec2 uv1,
                              float square)
{
    draw->AddCallback(SavePointFilter, nullptr);
    draw->AddCallback(SaveBlend, nullptr);
    if (m_grid)
        DrawChecks(draw, p, size.x, size.y, square);
    // The white backing covers the checks and is recorded ahead of the blend change, so it is
    // still drawn with the normal blending.
    if (m_alpha) {
        draw->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), 0xFFFFFFFF);
        draw->AddCallback(AlphaBlend, nullptr);
    }
    draw->AddImage(texture, p, ImVec2(p.x + size.x, p.y + size.y), uv0, uv1, 0xFFFFFFFF);
    draw->AddCallback(RestoreBlend, nullptr);
    draw->AddCallback(RestoreFilter, nullptr);
}

void TQTextureView::DrawPage(TexturePage* page)
{
    const int32_t d = TextureView_ImageWidth(ImGui::GetContentRegionAvail().x);
    // Keeps the page's proportions: a 1024 by 512 page shown 256 wide is 128 high. A page without
    // width gets height 0 instead of a division by zero.
    const float e = page->width > 0 ? float(page->height) * float(d) / float(page->width) : 0.0f;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    DrawImage(draw, page->texture, p, ImVec2(float(d), e), ImVec2(0, 0), ImVec2(1, 1), kCheckSquare);
    // Draw list calls take up no layout space. The dummy item reserves it and is also what the
    // hover test below refers to.
    ImGui::Dummy(ImVec2(float(d), e));
    if (!m_tooltipZoom || !ImGui::IsItemHovered() || d <= 0)
        return;
    // The region is measured in screen units of the shown image, not in texels. Zoom 1 gives z =
    // 2, a region of 64 and a tooltip side of 128; zoom 3 gives 8, 16 and 256, where the side has
    // reached its limit.
    const float z = std::pow(2.0f, float(m_zoom));
    const float r = kZoomRegion / z;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const float left = TextureView_ZoomEdge(mouse.x, p.x, float(d), r);
    const float top = TextureView_ZoomEdge(mouse.y, p.y, e, r);
    const float side = std::min(z * 64.0f, kZoomMaxSide);
    ImGui::BeginTooltip();
    const ImVec2 q = ImGui::GetCursorScreenPos();
    // Dividing by the shown size turns the region's edges into texture coordinates from 0 to 1.
    DrawImage(ImGui::GetWindowDrawList(), page->texture, q, ImVec2(side, side), ImVec2(left / float(d), top / e),
              ImVec2((left + r) / float(d), (top + r) / e), kZoomCheckSquare);
    ImGui::Dummy(ImVec2(side, side));
    ImGui::EndTooltip();
}

void TQTextureView::Draw()
{
    TextureLoadManager* manager = TextureLoadManager_Get();
    // Autoload is off while the window draws and is put back at the end. A return added in between
    // would leave it off.
    const bool autoload = manager ? manager->autoload : false;
    if (manager)
        manager->autoload = false;
    ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
    ImGui::Begin("Textures", &open);
    if (!ImGui::IsWindowCollapsed()) {
        ImGui::Columns(2);
        // Fetched before the slider runs, so a new index shows its page on the next draw.
        TexturePage* page = GR_Texture_Get(m_index, false, false, true, false);
        ImGui::TextUnformatted("Texture Index");
        ImGui::NextColumn();
        // With no textures the range becomes 0 to 0 instead of ending at -1.
        ImGui::SliderInt("##1", &m_index, 0, std::max(0, GR_Texture_Count() - 1), "%d");
        ImGui::NextColumn();
        if (page) {
            // A negative group number means there is no group to look up; such a page, like one
            // whose group is not in use, shows "<unknown>".
            const TextureGroup* group = page->group >= 0 ? TextureGroup_Get(page->group) : nullptr;
            const auto row = [](const char* label, auto print) {
                ImGui::TextUnformatted(label);
                ImGui::NextColumn();
                print();
                ImGui::NextColumn();
            };
            row("width", [&] { ImGui::Text("%d", int32_t(page->width)); });
            row("height", [&] { ImGui::Text("%d", int32_t(page->height)); });
            row("group", [&] { ImGui::TextUnformatted(group && group->inUse ? group->name.c_str() : "<unknown>"); });
            row("index in group", [&] { ImGui::Text("%d", int32_t(page->indexInGroup)); });
            row("num mips", [&] { ImGui::Text("%d", int32_t(page->mipLevels)); });
            // DrawPage sizes the image from the available width, so the two columns must end
            // first.
            ImGui::Columns(1);
            ImGui::Checkbox("Grid Enable", &m_grid);
            ImGui::SameLine();
            ImGui::ColorEdit3("dark", m_dark, ImGuiColorEditFlags_NoInputs);
            ImGui::SameLine();
            ImGui::ColorEdit3("light", m_light, ImGuiColorEditFlags_NoInputs);
            ImGui::Checkbox("Draw Alpha Enable", &m_alpha);
            ImGui::Checkbox("Tooltip Zoom Enable", &m_tooltipZoom);
            ImGui::TextUnformatted("zoom");
            ImGui::SameLine();
            ImGui::SliderInt("##2", &m_zoom, 1, 5);
            DrawPage(page);
        } else {
            ImGui::Columns(1);
            ImGui::TextUnformatted("texture is NULL");
        }
    }
    SaveCollapsed();
    ImGui::End();
    if (manager)
        manager->autoload = autoload;
}

class TQTextureGroupView final : public TQDebugWindowBase {
public:
    TQTextureGroupView() : TQDebugWindowBase("Texture Groups", kDebugWindowTextureGroups) {}
    void Draw() override;

private:
    // One flag per group id, nonzero when the group is to be prefetched on loading.
    std::vector<uint8_t> m_prefetch;
};

void TQTextureGroupView::Draw()
{
    ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
    ImGui::Begin("TextureGroup", &open);
    TextureLoadManager* manager = TextureLoadManager_Get();
    // Without a manager the window stays empty, since the code below uses it unchecked.
    if (!ImGui::IsWindowCollapsed() && manager) {
        ImGui::Checkbox("Autoload textures", &manager->autoload);
        ImGui::Checkbox("Async textures", &manager->async);
        ImGui::Text("Default Sprite : %d", manager->defaultSprite);
        const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable |
                                      ImGuiTableFlags_Hideable | ImGuiTableFlags_SizingFixedFit |
                                      ImGuiTableFlags_BordersOuterV | ImGuiTableFlags_BordersInnerV |
                                      ImGuiTableFlags_BordersOuterH;
        if (ImGui::BeginTable("Texture Groups", 4, flags)) {
            ImGui::TableSetupColumn("Name  ");
            ImGui::TableSetupColumn("Status");
            ImGui::TableHeadersRow();
            const int32_t count = TextureGroup_Count();
            // Resizing keeps the choices already made and ticks the new entries. Skipped groups
            // have an entry too, so the id can serve as the index.
            if (int32_t(m_prefetch.size()) != count)
                m_prefetch.resize(size_t(std::max(0, count)), 1);
            for (int32_t id = 0; id < count; ++id) {
                const TextureGroup* group = TextureGroup_Get(id);
                if (!group || !group->inUse || strncasecmp(group->name.c_str(), "__ZZ__", 6) == 0)
                    continue;
                // The rows repeat the same labels, so the group id is needed to tell their widgets
                // apart.
                ImGui::PushID(id);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(group->name.c_str());
                const int32_t status = TextureGroup_GetStatus(id);
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(TextureGroupView_StatusText(status));
                ImGui::TableNextColumn();
                bool prefetch = m_prefetch[size_t(id)] != 0;
                if (ImGui::Checkbox("prefetch", &prefetch))
                    m_prefetch[size_t(id)] = prefetch;
                ImGui::TableNextColumn();
                // Status 0 offers loading, 2 and 3 offer unloading, and 1, still loading, offers
                // no button. Loading uses the tick as it stands after this frame's checkbox.
                if (status == 0 && ImGui::Button("Load"))
                    manager->LoadGroup(id, prefetch, manager->async);
                else if ((status == 2 || status == 3) && ImGui::Button("Unload"))
                    manager->UnloadGroup(id);
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
    }
    SaveCollapsed();
    ImGui::End();
}

} // namespace

// Gives the largest power of two below the content width: 500 gives 256, 512 also gives 256, and
// 513 gives 512. A width of 1 or less gives 0, which DrawPage tests before it divides.
int32_t TextureView_ImageWidth(float contentWidth)
{
    int32_t width = 1;
    while (float(width) < contentWidth)
        width *= 2;
    return width / 2;
}

// Centres the region on the mouse, then holds it inside the image. With side 256 and region 64, a
// mouse 100 from the origin gives 68, one at 10 gives 0 and one at 250 gives 192. For a region
// larger than the side the upper limit is raised to 0, since std::clamp needs its limits in order.
float TextureView_ZoomEdge(float mouse, float origin, float side, float region)
{
    return std::clamp(mouse - origin - region / 2, 0.0f, std::max(0.0f, side - region));
}

// The order of the texts matches the status numbers that the group window tests for its buttons.
// Values outside 0 to 3 give "Unknown" instead of reading past the table.
const char* TextureGroupView_StatusText(int32_t status)
{
    static const char* const kTexts[] = {"Unloaded", "Loading", "Loaded", "Fetched"};
    return status >= 0 && status < 4 ? kTexts[status] : "Unknown";
}

TQDebugWindowBase* TQTextureView_Create()
{
    return new TQTextureView();
}

TQDebugWindowBase* TQTextureGroupView_Create()
{
    return new TQTextureGroupView();
}
