// The frame a GUI UI layer draws, headless, against a golden image (tests/ui/golden/uilayer_row.png): a row panel
// with a sprite, a text and an instance, each in a panel of its own, centred on the row's height. The image is
// written anew only on purpose: run with TOVRICK_REGENERATE_GOLDEN=1.
#include "UILayerGame.h"

#include "assets/ImageWrite.h"
#include "assets/PNG_Decode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using namespace uigame;

constexpr int32_t kTolerance = 24;   // per channel
constexpr double kMostDiffering = 0.002; // of the pixels

const std::string kGolden = std::string(TOVRICK_UI_TESTS) + "/golden/uilayer_row.png";

datafile::UILRNode Leaf(datafile::UILRNode element)
{
    return datafile::UILR_Panel(datafile::UILRPanel{}, {std::move(element)});
}

Game RowGame()
{
    datafile::UILRPanel row;
    row.width = Points(300);
    row.height = Points(60);
    row.top = Points(20);
    row.left = Points(10);
    row.container.flexDirection = FLEX_ROW;
    row.container.gapColumn = 12;
    row.container.padding[0] = Points(6);
    datafile::UILRNode sprite = Sprite(kSpriteBar, MiddleLeft);
    datafile::UILRNode text = Text("UI layer");
    text.text.flex.anchor = MiddleLeft;
    text.text.colour = 0xFFFFFFFF;
    datafile::UILRNode instance = Instance();
    instance.instance.flex.anchor = MiddleLeft;
    Game game;
    game.layers = {Layer("HUD", {datafile::UILR_Panel(row, {Leaf(sprite), Leaf(text), Leaf(instance)})})};
    return game;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(UILayerGolden, AGUILayerRowDrawsAsTheGoldenImage)
{
    EngineHarness engine;
    ASSERT_TRUE(engine.Start(Build(RowGame()))) << engine.Log();
    EngineHarness::StepFrames(2);
    const std::vector<uint32_t> frame = ReadFrame(0, 0, kWidth, kHeight);
    ASSERT_EQ(frame.size(), size_t(kWidth * kHeight));

    if (const char* regenerate = std::getenv("TOVRICK_REGENERATE_GOLDEN"); regenerate && *regenerate == '1') {
        std::vector<uint8_t> png;
        ASSERT_TRUE(PNG_Encode(frame.data(), kWidth, kHeight, &png));
        std::ofstream(kGolden, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    }
    const std::vector<uint8_t> golden = ReadFile(kGolden);
    ASSERT_FALSE(golden.empty()) << kGolden;
    int32_t w = 0, h = 0;
    uint8_t* pixels = PNG_Decode(golden.data(), uint32_t(golden.size()), &w, &h, false);
    ASSERT_TRUE(pixels && w == kWidth && h == kHeight);
    std::vector<uint32_t> expected(size_t(w) * size_t(h));
    std::memcpy(expected.data(), pixels, expected.size() * 4);
    PNG_DecodeFree(pixels);

    int32_t differing = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            if (std::abs(int32_t((frame[i] >> shift) & 0xFF) - int32_t((expected[i] >> shift) & 0xFF)) > kTolerance) {
                ++differing;
                break;
            }
        }
    }
    EXPECT_LE(differing, int32_t(kMostDiffering * double(frame.size())));
    // What the image shows, said plainly: the bar at the row's left, centred on its 60 pixels; the instance's square.
    auto colourAt = [&](int32_t x, int32_t y) { return frame[size_t(y * kWidth + x)] & 0xFFFFFF; };
    EXPECT_EQ(colourAt(10 + 6 + 40, 20 + 30), kBlue & 0xFFFFFF);
    EXPECT_EQ(colourAt(10 + 6 + 40, 20 + 15), 0u) << "above the centred bar";
}

} // namespace
