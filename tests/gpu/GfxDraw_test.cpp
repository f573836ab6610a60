// Drawing headless: clears, quads in pixels, top-left origin, exact pixel centres.
#include "GfxTestSupport.h"

namespace {

// Clears a 16 by 8 target to blue, draws one red quad over it and reads the pixels back, so one
// pixel too many or too few at an edge fails.
class GfxDraw : public GfxDrawTest {};

constexpr uint32_t kBlue = Rgba(0, 0, 255);
constexpr uint32_t kRed = Rgba(255, 0, 0);

TEST_F(GfxDraw, ColouredQuadCoversExactlyItsPixelsFromTheTopLeft)
{
    TestTarget target = MakeTarget(16, 8);
    Bind(target, 16, 8);
    Clear(target, kBlue);
    Context().SetRasterizerState(m_noCull);
    Context().SetDepthStencilState(m_noDepth, 0);
    DrawQuad(2, 1, 6, 3, kRed, 16, 8);
    std::vector<uint32_t> pixels = Pixels(target.texture, 16, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The left and top edges belong to the quad, the right and bottom do not: x 2..5 and y
            // 1..2 give 8 red pixels.
            bool inside = x >= 2 && x < 6 && y >= 1 && y < 3;
            EXPECT_EQ(pixels[y * 16 + x], inside ? kRed : kBlue) << "pixel " << x << ", " << y;
        }
    }
    Release(target);
}

} // namespace
