// Layout and placement of a GUI UI layer of 1000 sprite elements in nested panels (a wrapping row of 100 panels of 10
// leaf panels each), headless, beside the floor: the same tree of boxes laid out by the flex layout alone, its
// leaves measuring the same sizes, in the same run. Both sides' boxes are checked equal first. Prints ms per frame and,
// last, "ratio R": UI layer / flex layout (medians of 7 interleaved repetitions).
#include "BenchGame.h"
#include "BenchRatios.h"

#include "UILayerGame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace uigame;

constexpr int32_t kPanels = 100, kLeaves = 10;

// Each of the 100 outer panels gets 10 inner panels, and each inner panel holds one sprite, so the
// layer carries 100 * 10 * 1 = 1000 elements. CountElements checks that figure once the game has
// loaded the data.
std::vector<uint8_t> ThousandElements()
{
    std::vector<datafile::UILRNode> panels;
    for (int32_t p = 0; p < kPanels; ++p) {
        std::vector<datafile::UILRNode> leaves;
        for (int32_t l = 0; l < kLeaves; ++l) {
            // Odd leaves use the wide sprite and even ones the square. The last argument runs 0 to
            // 8, so leaf 9 gets 0 again, as leaf 0 did.
            datafile::UILRNode sprite = Sprite(l % 2 ? kSpriteWide : kSpriteSquare, l % 9);
            // Leaves 0, 3, 6 and 9 stretch, four of the ten in each panel.
            sprite.graphic.flex.stretchWidth = l % 3 == 0;
            leaves.push_back(datafile::UILR_Panel(datafile::UILRPanel{}, {sprite}));
        }
        datafile::UILRPanel panel;
        panel.container.flexDirection = p % 2 ? FLEX_ROW : FLEX_COLUMN;
        panel.container.padding[0] = panel.container.padding[2] = Points(2);
        panel.container.gapRow = panel.container.gapColumn = 1;
        panels.push_back(datafile::UILR_Panel(panel, std::move(leaves)));
    }
    datafile::UILRLayer layer = Layer("HUD", std::move(panels));
    layer.container.flexDirection = FLEX_ROW;
    layer.container.flexWrap = FLEX_WRAP;
    Game game;
    game.layers = {layer};
    return Build(game);
}

// The floor's tree: a copy of the UI layer's boxes and styles, each leaf answering the size its sprite gave.
struct Floor {
    // Every box is created with this config's address, so the Floor has to stay in place while its
    // boxes live.
    FlexBoxConfig config;
    std::vector<FlexBox*> boxes;

    // Copies the subtree depth first and returns its root; a null parent marks the top. Each box
    // is appended after its earlier siblings, which keeps the child order that SameBoxes compares
    // by index.
    FlexBox* Copy(const FlexBox* from, FlexBox* parent)
    {
        FlexBox* box = FlexBox_New(&config);
        boxes.push_back(box);
        box->EditStyle() = from->Style();
        if (parent)
            FlexBox_InsertChild(parent, box, FlexBox_ChildCount(parent));
        if (from->children.empty()) {
            // The sprite is measured once, here, so the timed layout pays only for reading a
            // stored size.
            const FlexSize size = UILayerContainer_Measure(const_cast<FlexBox*>(from), NAN, 0, NAN, 0);
            box->context = new FlexSize(size);
            // The lambda captures nothing, so the stored size reaches it through the box's
            // context.
            box->measure = [](FlexBox* b, float w, int32_t wm, float h, int32_t hm) {
                const FlexSize s = *static_cast<FlexSize*>(b->context);
                // With a natural size of 40, an undefined mode gives 40, an exact 100 gives 100,
                // and any other mode gives the smaller: 30 when 30 is offered, 40 when 100 is.
                auto resolve = [](int32_t mode, float given, float natural) {
                    return mode == FLEX_MEASURE_UNDEFINED ? natural
                           : mode == FLEX_MEASURE_EXACTLY ? given
                                                          : std::min(given, natural);
                };
                return FlexSize{resolve(wm, w, s.width), resolve(hm, h, s.height)};
            };
        }
        for (const FlexBox* child : from->children)
            Copy(child, box);
        return box;
    }
    ~Floor()
    {
        // Copy allocates a context for leaves only. These go first, while every box still exists.
        for (FlexBox* box : boxes) {
            delete static_cast<FlexSize*>(box->context);
            box->context = nullptr;
        }
        for (FlexBox* box : boxes)
            FlexBox_Free(box);
    }
};

// Points into the Floor local to main, so it is valid only until main returns.
FlexBox* g_floorRoot = nullptr;
UIRect g_rect;

// Compares the floats exactly, with no tolerance, and stops at the first difference. Child counts
// are compared before the loop so that indexing b stays in range.
bool SameBoxes(const FlexBox* a, const FlexBox* b)
{
    for (int i = 0; i < 2; ++i) {
        if (a->layout.position[i] != b->layout.position[i] || a->layout.dimensions[i] != b->layout.dimensions[i])
            return false;
    }
    if (a->children.size() != b->children.size())
        return false;
    for (size_t i = 0; i < a->children.size(); ++i) {
        if (!SameBoxes(a->children[i], b->children[i]))
            return false;
    }
    return true;
}

int32_t CountElements(const UILayerContainer* container)
{
    int32_t count = int32_t(container->elements.size());
    container->ForEachChildContainer([&](UILayerContainer* child) { count += CountElements(child); });
    return count;
}

void BM_UILayer(benchmark::State& state)
{
    for (auto _ : state) {
        UILayer_LayoutAll(g_rect, LAYER_SPACE_GUI);
        benchmark::DoNotOptimize(Find("HUD")->GetRootNode()->layout.dimensions[1]);
    }
}

void BM_FlexLayout(benchmark::State& state)
{
    for (auto _ : state) {
        FlexBox_CalculateLayout(g_floorRoot, g_rect.right - g_rect.left, g_rect.bottom - g_rect.top,
                                FLEX_DIRECTION_INHERIT);
        benchmark::DoNotOptimize(g_floorRoot->layout.dimensions[1]);
    }
}

// UseRealTime adds "/real_time" to the reported name, and main looks the results up by that full
// name.
BENCHMARK(BM_UILayer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlexLayout)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    BenchGame game("bench_uilayer", ThousandElements());
    if (!game.Ready()) {
        std::fprintf(stderr, "bench_uilayer: the game did not start\n");
        return 1;
    }
    // A frame runs before the layer's elements, last rectangle and root node are read.
    game.Frame();
    UILayer* hud = Find("HUD");
    if (!hud || CountElements(hud) != kPanels * kLeaves) {
        std::fprintf(stderr, "bench_uilayer: the UI layer does not hold %d elements\n", kPanels * kLeaves);
        return 1;
    }
    g_rect = hud->lastRect;
    Floor floor;
    // Set before Copy creates any box, so both trees work with the same point scale and can match
    // exactly.
    floor.config.pointScaleFactor = FlexLayoutConfig()->pointScaleFactor;
    g_floorRoot = floor.Copy(hud->GetRootNode(), nullptr);
    // Both trees are laid out from the same rectangle just before the comparison; the copied one
    // has had no layout until now.
    UILayer_LayoutAll(g_rect, LAYER_SPACE_GUI);
    FlexBox_CalculateLayout(g_floorRoot, g_rect.right - g_rect.left, g_rect.bottom - g_rect.top,
                            FLEX_DIRECTION_INHERIT);
    if (!SameBoxes(hud->GetRootNode(), g_floorRoot)) {
        std::fprintf(stderr, "bench_uilayer: the UI layer and the flex layout disagree\n");
        return 1;
    }
    if (!Bench_InitComparing(argc, argv))
        return 1;
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const BenchTimes ours = reporter.TimesOf("BM_UILayer/real_time");
    const BenchTimes peer = reporter.TimesOf("BM_FlexLayout/real_time");
    if (ours.real <= 0 || peer.real <= 0) {
        std::fprintf(stderr, "bench_uilayer: a side did not run\n");
        return 1;
    }
    std::printf("\nmedian ms a frame: UI layer of 1000 elements %.4f, flex layout alone %.4f\n", ours.real,
                peer.real);
    Bench_PrintRatio("UI layer layout and placement / flex layout", ours / peer);
    return 0;
}
