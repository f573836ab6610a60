// The flex layout of generated trees (rows, columns, wrap, percentages, grow and shrink, padding and margins) of 200,
// 2 000 and 20 000 boxes, beside the floor: a plain walk that only visits every box and copies its box out, in the
// same run. Prints ms per layout, how the time grows with the boxes (linear: 10x the boxes in at most 11x the time)
// beside the walk's own growth, and, last, two ratios: the 20 000-box layout / the 2 000-box one, and layout /
// floor for the 2 000-box tree (medians of 7 interleaved repetitions).
#include "BenchRatios.h"

#include "ui/FlexNode.h"
#include "ui/flex/FlexBox.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <tuple>
#include <vector>

namespace {

struct Box4 {
    float left, top, width, height;
    bool operator==(const Box4&) const = default;
};

// A tree of `count` boxes: a wrapping row of panels, each a row or a column of leaves styled in turn. As a game's
// nodes, each box is made with its record beside it.
class Tree {
public:
    explicit Tree(int count)
    {
        m_root = Add(nullptr);
        FlexStyle& s = m_root->EditStyle();
        s.flexDirection = FLEX_ROW;
        s.flexWrap = FLEX_WRAP;
        s.dimensions[0] = FlexValue_Points(1280);
        s.padding[FLEX_EDGE_ALL] = FlexValue_Points(8);
        s.gap[FLEX_GUTTER_ALL] = 4;
        FlexBox* panel = nullptr;
        for (int i = 1; i < count; ++i) {
            if (i % 10 == 1) {
                panel = Add(m_root);
                StylePanel(panel->EditStyle(), i / 10);
            } else {
                StyleLeaf(Add(panel)->EditStyle(), i);
            }
        }
    }
    ~Tree()
    {
        for (FlexBox* box : m_boxes)
            FlexBox_Free(box);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    void Layout() { FlexBox_CalculateLayout(m_root, 1280, NAN, FLEX_DIRECTION_LTR); }
    const std::vector<FlexBox*>& Boxes() const { return m_boxes; }
    FlexBox* Root() const { return m_root; }

private:
    FlexBox* Add(FlexBox* parent)
    {
        FlexBox* box = FlexBox_New(&m_config);
        m_records.push_back(std::make_unique<FlexNodeRecord>());
        m_records.back()->id = int32_t(m_boxes.size());
        box->context = m_records.back().get();
        m_boxes.push_back(box);
        if (parent)
            FlexBox_InsertChild(parent, box, FlexBox_ChildCount(parent));
        return box;
    }
    static void StylePanel(FlexStyle& s, int n)
    {
        s.flexDirection = n % 2 ? FLEX_COLUMN : FLEX_ROW;
        s.dimensions[0] = FlexValue_Percent(n % 3 ? 24 : 48);
        s.padding[FLEX_EDGE_ALL] = FlexValue_Points(3);
        s.margin[FLEX_EDGE_VERTICAL] = FlexValue_Points(2);
        s.justifyContent = n % 4 == 0 ? FLEX_JUSTIFY_SPACE_BETWEEN : FLEX_JUSTIFY_FLEX_START;
        s.alignItems = n % 5 == 0 ? FLEX_ALIGN_CENTER : FLEX_ALIGN_STRETCH;
    }
    static void StyleLeaf(FlexStyle& s, int n)
    {
        switch (n % 4) {
        case 0: s.flexGrow = 1; break;
        case 1: s.flexBasis = FlexValue_Percent(30); s.flexShrink = 1; break;
        case 2: s.dimensions[0] = FlexValue_Points(20); s.dimensions[1] = FlexValue_Points(12); break;
        default: s.minDimensions[1] = FlexValue_Points(8); s.flexGrow = 2; break;
        }
        s.margin[FLEX_EDGE_ALL] = FlexValue_Points(1);
        s.padding[FLEX_EDGE_LEFT] = FlexValue_Percent(2);
    }

    FlexBoxConfig m_config;
    FlexBox* m_root;
    std::vector<FlexBox*> m_boxes;
    std::vector<std::unique_ptr<FlexNodeRecord>> m_records;
};

// The floor: every box visited through the tree and its box copied out.
void Walk(const FlexBox* box, std::vector<Box4>& out)
{
    const FlexLayout& l = box->layout;
    out.push_back({l.position[0], l.position[1], l.dimensions[0], l.dimensions[1]});
    for (const FlexBox* child : box->children)
        Walk(child, out);
}

std::vector<Box4> LaidOutBoxes(Tree& tree)
{
    std::vector<Box4> boxes;
    for (const FlexBox* box : tree.Boxes()) {
        const FlexLayout& l = box->layout;
        boxes.push_back({l.position[0], l.position[1], l.dimensions[0], l.dimensions[1]});
    }
    return boxes;
}

void BM_Layout(benchmark::State& state)
{
    Tree tree(int(state.range(0)));
    for (auto _ : state) {
        tree.Layout();
        benchmark::DoNotOptimize(tree.Root()->layout.dimensions[1]);
    }
}

void BM_Floor(benchmark::State& state)
{
    Tree tree(int(state.range(0)));
    tree.Layout();
    std::vector<Box4> out;
    out.reserve(tree.Boxes().size());
    for (auto _ : state) {
        out.clear();
        Walk(tree.Root(), out);
        benchmark::DoNotOptimize(out.data());
    }
}

// Both sides give the same boxes, and the layout placed every box (no NaN, nothing outside the root's width).
bool Checked()
{
    Tree tree(2000);
    tree.Layout();
    std::vector<Box4> walked;
    Walk(tree.Root(), walked);
    std::vector<Box4> laid = LaidOutBoxes(tree);
    if (walked.size() != laid.size())
        return false;
    for (const Box4& b : laid) {
        if (b.width != b.width || b.height != b.height || b.width > 1280)
            return false;
    }
    // The walk runs depth first, the tree's list in creation order: both hold every box once.
    auto key = [](const Box4& b) { return std::tuple(b.left, b.top, b.width, b.height); };
    std::vector<std::tuple<float, float, float, float>> a, c;
    for (const Box4& b : walked)
        a.push_back(key(b));
    for (const Box4& b : laid)
        c.push_back(key(b));
    std::sort(a.begin(), a.end());
    std::sort(c.begin(), c.end());
    return a == c;
}

BENCHMARK(BM_Layout)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Layout)->Arg(2000)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Floor)->Arg(2000)->Arg(20000)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!Checked()) {
        std::fprintf(stderr, "bench_flex: the layout and the walk disagree\n");
        return 1;
    }
    if (!Bench_InitComparing(argc, argv))
        return 1;
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double small = reporter.TimeOf("BM_Layout/200/real_time");
    const BenchTimes mid = reporter.TimesOf("BM_Layout/2000/iterations:200/real_time");
    const BenchTimes large = reporter.TimesOf("BM_Layout/20000/real_time");
    const BenchTimes floor = reporter.TimesOf("BM_Floor/2000/real_time");
    if (small <= 0 || mid.real <= 0 || large.real <= 0 || floor.real <= 0) {
        std::fprintf(stderr, "bench_flex: a side did not run\n");
        return 1;
    }
    std::printf("\nmedian ms a layout: 200 boxes %.4f, 2000 boxes %.4f, 20000 boxes %.4f; floor walk of 2000 %.4f\n",
                small, mid.real, large.real, floor.real);
    std::printf("growth for 10x the boxes: 200 -> 2000 %.2fx, 2000 -> 20000 %.2fx (linear: at most 11x)\n",
                mid.real / small, large.real / mid.real);
    // The walk does nothing but read the boxes: its growth is what the memory alone costs as the tree outgrows
    // the caches.
    const double floorSmall = reporter.TimeOf("BM_Floor/200/real_time");
    const double floorLarge = reporter.TimeOf("BM_Floor/20000/real_time");
    if (floorSmall > 0 && floorLarge > 0)
        std::printf("the walk's growth: 200 -> 2000 %.2fx, 2000 -> 20000 %.2fx\n", floor.real / floorSmall,
                    floorLarge / floor.real);
    Bench_PrintRatio("flex layout of 20000 boxes / of 2000 boxes (linear: 10)", large / mid);
    Bench_PrintRatio("flex layout of 2000 boxes / box walk", mid / floor);
    return 0;
}
