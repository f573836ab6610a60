// Drawing headless: clears, quads in pixels, top-left origin, exact pixel centres, and the
// fixed-function states (blend, write masks, scissor, depth, stencil, culling).
#include "GfxTestSupport.h"

#include <cstdlib>
#include <functional>

namespace {

// Draws small scenes into a 16 x 8 off-screen target and compares the pixels read back with
// colours worked out by hand. The fixture binds the target with culling and depth testing off, so
// a case sets just the state it is about, clears, draws and then takes a frame. Coordinates are in
// pixels from the top left, which makes pixel (x, y) element y * 16 + x of a frame. Later cases
// follow a resource from one use to the next: vertices across maps, clears across binds, and
// textures that change between target and source. States and views made inside a case are mostly
// released there, while the fixture keeps blend states and the depth texture until the end.
constexpr uint32_t kBlue = Rgba(0, 0, 255);
constexpr uint32_t kRed = Rgba(255, 0, 0);
constexpr uint32_t kGreen = Rgba(0, 255, 0);
constexpr uint32_t kBlack = Rgba(0, 0, 0);

class GfxDraw : public GfxDrawTest {
protected:
    // The base runs first, because the device, m_noCull and m_noDepth used below have to exist
    // before they are bound.
    void SetUp() override
    {
        GfxDrawTest::SetUp();
        m_target = MakeTarget(16, 8);
        Bind(m_target, 16, 8);
        Context().SetRasterizerState(m_noCull);
        Context().SetDepthStencilState(m_noDepth, 0);
    }

    // Handles are given back while the device still exists, so the base teardown comes last. In a
    // case that makes no depth texture, m_depthTexture is still an empty handle here.
    void TearDown() override
    {
        Release(m_target);
        Device().Release(m_depthTexture);
        for (GfxBlendState state : m_blendStates) {
            Device().Release(state);
        }
        GfxDrawTest::TearDown();
    }

    // Each call reads the target again and returns a copy, so a frame taken before a draw does not
    // show that draw.
    std::vector<uint32_t> Frame() { return Pixels(m_target.texture, 16, 8); }

    // A depth-stencil texture of the target's size and its view.
    GfxDepthStencilView MakeDepth()
    {
        // One 32-bit word holds both values, depth in the low 24 bits and stencil in the high 8,
        // which is how the cases below take it apart after a readback.
        GfxTexture2DDesc desc{16, 8, 1, GfxFormat::R24G8_TYPELESS, 1, GfxUsage::Default, kGfxBindDepthStencil, 0};
        EXPECT_EQ(Device().CreateTexture2D(desc, &m_depthTexture), kGfxOk) << Device().LastError();
        GfxDepthStencilView view;
        EXPECT_EQ(Device().CreateDepthStencilView(m_depthTexture, &view), kGfxOk);
        // The view belongs to the caller, while the texture stays in m_depthTexture. A second call
        // overwrites that handle, so a case that calls this repeatedly has to release the texture
        // in between.
        return view;
    }

    // The state belongs to the caller, which releases it at the end of its case.
    GfxDepthStencilState MakeDepthState(const GfxDepthStencilDesc& desc)
    {
        GfxDepthStencilState state;
        EXPECT_EQ(Device().CreateDepthStencilState(desc, &state), kGfxOk) << Device().LastError();
        return state;
    }

    // Creates a blend state, binds it and keeps it for TearDown, so a case may call this in a loop
    // without releasing anything. A failed ASSERT_EQ returns from this helper only: the case goes
    // on with the blend state that was bound before.
    void SetBlend(const GfxBlendDesc& desc, const float* factor = nullptr)
    {
        GfxBlendState state;
        ASSERT_EQ(Device().CreateBlendState(desc, &state), kGfxOk) << Device().LastError();
        Context().SetBlendState(state, factor);
        m_blendStates.push_back(state);
    }

    TestTarget m_target;
    GfxTexture m_depthTexture;
    std::vector<GfxBlendState> m_blendStates;
};

// Compares two packed colours byte by byte. Taken as whole words, a rounding difference of 1 in
// the highest byte would look like a difference of 16777216. The bytes are widened to int so that
// the subtraction can go below zero.
void ExpectNear(uint32_t actual, uint32_t expected, int tolerance, const std::string& what)
{
    for (int channel = 0; channel < 4; ++channel) {
        int a = (actual >> (8 * channel)) & 0xFF;
        int e = (expected >> (8 * channel)) & 0xFF;
        EXPECT_LE(std::abs(a - e), tolerance) << what << ": channel " << channel << " is " << a << ", expected " << e;
    }
}

TEST_F(GfxDraw, ColouredQuadCoversExactlyItsPixelsFromTheTopLeft)
{
    Clear(m_target, kBlue);
    // Covers columns 2 to 5 and rows 1 to 2. With the origin at the bottom left the same quad
    // would light rows 5 and 6, so checking the whole frame catches a flip as well as a shift.
    DrawQuad(2, 1, 6, 3, kRed, 16, 8);
    std::vector<uint32_t> pixels = Frame();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            bool inside = x >= 2 && x < 6 && y >= 1 && y < 3;
            EXPECT_EQ(pixels[y * 16 + x], inside ? kRed : kBlue) << "pixel " << x << ", " << y;
        }
    }
}

TEST_F(GfxDraw, PointLightsThePixelWhoseCentreItHits)
{
    Clear(m_target, kBlack);
    // Pixel (3, 2) has its centre at (3.5, 2.5), and it is element 2 * 16 + 3 = 35 of the frame.
    DrawVertices({{3.5f, 2.5f, 0, kGreen, 0, 0}}, 16, 8, false, GfxTopology::PointList);
    std::vector<uint32_t> pixels = Frame();
    for (int i = 0; i < 16 * 8; ++i) {
        EXPECT_EQ(pixels[i], i == 2 * 16 + 3 ? kGreen : kBlack) << "pixel " << i % 16 << ", " << i / 16;
    }
}

TEST_F(GfxDraw, TopologiesDrawWhatTheyName)
{
    struct Case {
        GfxTopology topology;
        std::vector<TestVertex> vertices;
        GfxRect lit;  // the pixels drawn, right and bottom exclusive
    };
    auto at = [](float x, float y) { return TestVertex{x, y, 0, kGreen, 0, 0}; };
    // The line from x = 1 to x = 6 passes the centres 1.5 to 5.5 and so lights five pixels, with
    // column 6 left dark. The strip bends at nothing but still has a joint at x = 3, where a gap
    // would show. The triangle strip makes two triangles of four vertices and fills 6 x 5 pixels.
    const Case cases[] = {
        {GfxTopology::PointList, {at(3.5f, 2.5f)}, {3, 2, 4, 3}},
        {GfxTopology::LineList, {at(1, 5.5f), at(6, 5.5f)}, {1, 5, 6, 6}},
        {GfxTopology::LineStrip, {at(1, 1.5f), at(3, 1.5f), at(7, 1.5f)}, {1, 1, 7, 2}},
        {GfxTopology::TriangleList, {at(8, 0), at(12, 0), at(8, 4), at(8, 4), at(12, 0), at(12, 4)}, {8, 0, 12, 4}},
        {GfxTopology::TriangleStrip, {at(8, 2), at(14, 2), at(8, 7), at(14, 7)}, {8, 2, 14, 7}},
    };
    for (const Case& test : cases) {
        Clear(m_target, kBlack);
        DrawVertices(test.vertices, 16, 8, false, test.topology);
        std::vector<uint32_t> pixels = Frame();
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x) {
                // The whole frame is compared, so a topology that draws too much fails just as one
                // that draws too little.
                bool lit = x >= test.lit.left && x < test.lit.right && y >= test.lit.top && y < test.lit.bottom;
                EXPECT_EQ(pixels[y * 16 + x], lit ? kGreen : kBlack)
                    << "topology " << int(test.topology) << ", pixel " << x << ", " << y;
            }
        }
    }
}

TEST_F(GfxDraw, WireframeDrawsTheEdgesOnly)
{
    GfxRasterizerState wireframe;
    ASSERT_EQ(Device().CreateRasterizerState({GfxFill::Wireframe, GfxCull::None, false, true, false}, &wireframe), kGfxOk);
    Context().SetRasterizerState(wireframe);
    Clear(m_target, kBlack);
    // Edges through pixel centres: the outline of 2..12 x 2..6 and the diagonal light; inside the
    // two triangles, away from every edge, nothing does.
    DrawQuad(2.5f, 2.5f, 12.5f, 6.5f, kRed, 16, 8);
    std::vector<uint32_t> pixels = Frame();
    // Pixels (6, 2) and (2, 4) lie on the top and left edges.
    EXPECT_EQ(pixels[2 * 16 + 6], kRed);
    EXPECT_EQ(pixels[4 * 16 + 2], kRed);
    // A diagonal from the top right to the bottom left passes column 4 at about row 5.2 and column
    // 10 at about row 2.8, well away from both samples. The opposite diagonal would run within a
    // pixel of each, so these two depend on how the quad is split.
    EXPECT_EQ(pixels[3 * 16 + 4], kBlack);
    EXPECT_EQ(pixels[5 * 16 + 10], kBlack);
    EXPECT_EQ(pixels[0 * 16 + 6], kBlack);
    // Another state is bound before the wireframe state is released.
    Context().SetRasterizerState(m_noCull);
    Device().Release(wireframe);
}

TEST_F(GfxDraw, TexturedQuadShowsTheTextureRowsTopDown)
{
    // 4 x 3 and distinct texels, so that a flip, a transposition or an offset shows.
    std::vector<uint32_t> texels;
    // The largest step is 20 * 11 = 220, so red ends at 220 and green at 35, and no byte wraps.
    // Blue carries the index itself.
    for (uint32_t i = 0; i < 12; ++i) {
        texels.push_back(Rgba(uint8_t(20 * i), uint8_t(255 - 20 * i), uint8_t(i), 255));
    }
    GfxShaderResourceView view;
    GfxTexture texture = MakeTexture(4, 3, texels, &view);
    ASSERT_EQ(Context().SetShaderResource(0, view), kGfxOk);
    // Four by three texels on four by three pixels puts each pixel centre on a texel centre, so
    // the values can be compared exactly. White vertices leave the texels unchanged.
    DrawQuad(0, 0, 4, 3, Rgba(255, 255, 255), 16, 8, true);
    std::vector<uint32_t> pixels = Frame();
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            // The two images have different row lengths, 16 pixels in the frame and 4 in the
            // texture.
            EXPECT_EQ(pixels[y * 16 + x], texels[y * 4 + x]) << "pixel " << x << ", " << y;
        }
    }
    Device().Release(view);
    Device().Release(texture);
}

TEST_F(GfxDraw, TextureAlphaBlendsOverTheTarget)
{
    GfxShaderResourceView view;
    // The texel is white with alpha 64 and the quad is opaque red, so their product is red with
    // alpha 64 and the blend weight comes from the texture alone.
    GfxTexture texture = MakeTexture(1, 1, {Rgba(255, 255, 255, 64)}, &view);
    Context().SetShaderResource(0, view);
    Clear(m_target, kBlue);
    // The alpha factors One and Zero store the source alpha as it is, which is why the result has
    // alpha 64 and not a mixture with the target's 255.
    SetBlend({true, GfxBlend::SrcAlpha, GfxBlend::InvSrcAlpha, GfxBlendOp::Add, GfxBlend::One, GfxBlend::Zero,
              GfxBlendOp::Add, kGfxColourWriteAll});
    DrawQuad(0, 0, 16, 8, kRed, 16, 8, true);
    // 64/255 of red over 191/255 of blue.
    ExpectNear(Frame()[0], Rgba(64, 0, 191, 64), 1, "texture alpha");
    Device().Release(view);
    Device().Release(texture);
}

// One row of the blend table: the equation, the colour it should leave, and a name that labels a
// failure.
struct BlendCase {
    const char* name;
    GfxBlendDesc desc;
    uint32_t expected;
};

TEST_F(GfxDraw, BlendModesCombineSourceAndDestination)
{
    using B = GfxBlend;
    using O = GfxBlendOp;
    // The channels differ from one another in both colours, and neither alpha is 0 or 255, so a
    // factor taken from the wrong channel or the wrong side changes the result.
    constexpr uint32_t kSource = Rgba(200, 100, 50, 128);
    constexpr uint32_t kDestination = Rgba(40, 80, 160, 200);
    // One weight for each channel, so a mix-up of channels shows. Red becomes 200 * 0.25 + 40 *
    // 0.75 = 80 and blue 50 * 0.75 + 160 * 0.25 = 77.5, expected as 78.
    const float factor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // In "normal" the source weighs 128/255, so red is 200 * 0.502 + 40 * 0.498, about 120.
    // Results are clamped to a byte: "subtract" gives 50 - 160 in blue and stores 0, and
    // "additive" gives about 264 in alpha and stores 255. "Saturated source alpha" weighs colour
    // by the smaller of the source alpha and one minus the destination alpha, here 55/255, so red
    // is 200 * 0.216 + 40, about 83, while its alpha factor is 1.
    const BlendCase cases[] = {
        {"off", {false, B::One, B::One, O::Add, B::One, B::One, O::Add, 15}, kSource},
        {"normal", {true, B::SrcAlpha, B::InvSrcAlpha, O::Add, B::SrcAlpha, B::InvSrcAlpha, O::Add, 15}, Rgba(120, 90, 105, 164)},
        {"additive", {true, B::SrcAlpha, B::One, O::Add, B::SrcAlpha, B::One, O::Add, 15}, Rgba(140, 130, 185, 255)},
        {"subtract", {true, B::One, B::One, O::Subtract, B::One, B::One, O::Subtract, 15}, Rgba(160, 20, 0, 0)},
        {"reverse subtract", {true, B::One, B::One, O::RevSubtract, B::One, B::One, O::RevSubtract, 15}, Rgba(0, 0, 110, 72)},
        {"min", {true, B::One, B::One, O::Min, B::One, B::One, O::Min, 15}, Rgba(40, 80, 50, 128)},
        {"max", {true, B::One, B::One, O::Max, B::One, B::One, O::Max, 15}, Rgba(200, 100, 160, 200)},
        {"multiply", {true, B::DestColor, B::Zero, O::Add, B::DestAlpha, B::Zero, O::Add, 15}, Rgba(31, 31, 31, 100)},
        {"inverse colours", {true, B::InvDestColor, B::InvSrcColor, O::Add, B::InvDestAlpha, B::InvSrcAlpha, O::Add, 15},
         Rgba(177, 117, 147, 127)},
        {"destination alpha", {true, B::DestAlpha, B::InvDestAlpha, O::Add, B::DestAlpha, B::InvDestAlpha, O::Add, 15},
         Rgba(165, 96, 74, 144)},
        {"inverse destination alpha", {true, B::InvDestAlpha, B::DestAlpha, O::Add, B::InvDestAlpha, B::DestAlpha, O::Add, 15},
         Rgba(75, 84, 136, 184)},
        {"source colour", {true, B::SrcColor, B::Zero, O::Add, B::SrcAlpha, B::Zero, O::Add, 15}, Rgba(157, 39, 10, 64)},
        {"saturated source alpha", {true, B::SrcAlphaSat, B::One, O::Add, B::SrcAlphaSat, B::One, O::Add, 15},
         Rgba(83, 102, 171, 255)},
        {"blend factor", {true, B::BlendFactor, B::InvBlendFactor, O::Add, B::BlendFactor, B::InvBlendFactor, O::Add, 15},
         Rgba(80, 90, 78, 128)},
        {"separate alpha", {true, B::SrcAlpha, B::InvSrcAlpha, O::Add, B::One, B::Zero, O::Add, 15}, Rgba(120, 90, 105, 128)},
        {"darken", {true, B::Zero, B::InvSrcColor, O::Add, B::Zero, B::InvSrcAlpha, O::Add, 15}, Rgba(9, 49, 129, 100)},
        {"lighten", {true, B::SrcAlpha, B::InvSrcColor, O::Add, B::SrcAlpha, B::InvSrcAlpha, O::Add, 15},
         Rgba(109, 99, 154, 164)},
    };
    for (const BlendCase& blend : cases) {
        // The state of the previous case is unbound, so each round starts from the same default
        // blending.
        Context().SetBlendState({}, nullptr);
        Clear(m_target, kDestination);
        SetBlend(blend.desc, factor);
        DrawQuad(0, 0, 16, 8, kSource, 16, 8);
        // The quad covers the whole target, so one pixel speaks for all. The tolerance of 1 allows
        // for rounding, as with the 77.5 above.
        ExpectNear(Frame()[5 * 16 + 7], blend.expected, 1, blend.name);
    }
}

TEST_F(GfxDraw, ColourWriteMaskKeepsTheChannelsItLeavesOut)
{
    constexpr uint32_t kSource = Rgba(11, 22, 33, 44);
    constexpr uint32_t kDestination = Rgba(200, 201, 202, 203);
    // Green and alpha together take 22 and 44 from the source, while 200 and 202 stay from the
    // destination. A mask of 0 leaves the whole pixel as it was cleared.
    const std::pair<uint8_t, uint32_t> cases[] = {
        {0, kDestination},
        {kGfxColourWriteRed, Rgba(11, 201, 202, 203)},
        {kGfxColourWriteGreen | kGfxColourWriteAlpha, Rgba(200, 22, 202, 44)},
        {kGfxColourWriteAll & ~kGfxColourWriteAlpha, Rgba(11, 22, 33, 203)},
        {kGfxColourWriteAll, kSource},
    };
    for (auto [mask, expected] : cases) {
        // The description is left at its defaults apart from the mask. Those do not blend, so the
        // channels written hold the source exactly and need no tolerance.
        GfxBlendDesc desc;
        desc.writeMask = mask;
        SetBlend(desc);
        Clear(m_target, kDestination);  // clears write every channel whatever the mask
        DrawQuad(0, 0, 16, 8, kSource, 16, 8);
        EXPECT_EQ(Frame()[0], expected) << "mask " << int(mask);
    }
}

TEST_F(GfxDraw, ScissorLimitsDrawsAndClearsIgnoreIt)
{
    GfxRasterizerDesc desc;
    desc.cull = GfxCull::None;
    desc.scissorEnable = true;
    GfxRasterizerState scissored;
    ASSERT_EQ(Device().CreateRasterizerState(desc, &scissored), kGfxOk);
    Context().SetRasterizerState(scissored);
    // The right and bottom edges are exclusive, so this leaves columns 4 to 6 and rows 2 to 4
    // open, nine pixels in all.
    Context().SetScissorRect({4, 2, 7, 5});
    // The scissor is already on here, so the blue found outside the rectangle shows that this
    // clear went past it.
    Clear(m_target, kBlue);
    DrawQuad(0, 0, 16, 8, kRed, 16, 8);
    std::vector<uint32_t> pixels = Frame();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            bool inside = x >= 4 && x < 7 && y >= 2 && y < 5;
            EXPECT_EQ(pixels[y * 16 + x], inside ? kRed : kBlue) << "pixel " << x << ", " << y;
        }
    }
    // The second clear has to replace the red inside the rectangle and the blue outside it alike.
    Clear(m_target, kGreen);
    for (uint32_t pixel : Frame()) {
        EXPECT_EQ(pixel, kGreen);
    }
    Device().Release(scissored);
}

TEST_F(GfxDraw, DepthTestsLessOrEqualOverClipDepthZeroToOne)
{
    GfxDepthStencilView depth = MakeDepth();
    Bind(m_target, 16, 8, depth);
    Clear(m_target, kBlack);
    // A stencil value of 7 serves as a marker: no draw below uses the stencil, so it has to come
    // back unchanged.
    ASSERT_EQ(Context().ClearDepthStencilView(depth, kGfxClearDepth | kGfxClearStencil, 1.0f, 7), kGfxOk);
    GfxDepthStencilDesc desc;
    // LessEqual is what lets the second quad win at the same depth; a plain Less would leave the
    // red one.
    desc.depthFunc = GfxComparison::LessEqual;
    GfxDepthStencilState lessEqual = MakeDepthState(desc);
    Context().SetDepthStencilState(lessEqual, 0);
    std::vector<TestVertex> vertices;
    AppendQuad(&vertices, 0, 0, 8, 8, kRed, 0.5f);
    AppendQuad(&vertices, 0, 0, 8, 8, kGreen, 0.5f);  // equal depth passes
    AppendQuad(&vertices, 0, 0, 8, 8, kBlue, 0.75f);  // behind: rejected
    AppendQuad(&vertices, 8, 0, 12, 8, kRed, -0.25f);  // in front of the near plane: clipped
    AppendQuad(&vertices, 12, 0, 16, 8, kRed, 0.0f);   // on the near plane: drawn
    // All five quads go out in one draw, so the result also relies on triangles being tested in
    // the order of their vertices.
    DrawVertices(vertices, 16, 8, false);
    std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(pixels[3 * 16 + 4], kGreen);
    EXPECT_EQ(pixels[3 * 16 + 9], kBlack);
    EXPECT_EQ(pixels[3 * 16 + 13], kRed);

    // Window depth equals clip z; the stencil byte stays as cleared.
    std::vector<uint8_t> word = ReadBack(m_depthTexture, GfxFormat::R24G8_TYPELESS, {4, 3, 5, 4});
    // Puts the word together with its lowest byte first. The top byte is widened to unsigned
    // before the shift, since a value of 128 or more shifted by 24 does not fit a signed int.
    uint32_t texel = word[0] | (word[1] << 8) | (word[2] << 16) | (uint32_t(word[3]) << 24);
    // Half of 16777215 is 8388607.5, which no integer matches, so a couple of steps either way are
    // accepted.
    EXPECT_NEAR(double(texel & 0xFFFFFF), 0.5 * 0xFFFFFF, 2.0);
    EXPECT_EQ(texel >> 24, 7u);

    // Clears write depth and stencil whatever the write masks of the bound state.
    GfxDepthStencilDesc noWrites;
    // Both masks are shut, yet the clear that follows still has to store depth 0 and stencil 3.
    noWrites.depthWrite = false;
    noWrites.stencilWriteMask = 0;
    GfxDepthStencilState masked = MakeDepthState(noWrites);
    Context().SetDepthStencilState(masked, 0);
    ASSERT_EQ(Context().ClearDepthStencilView(depth, kGfxClearDepth | kGfxClearStencil, 0.0f, 3), kGfxOk);
    EXPECT_EQ(ReadBack(m_depthTexture, GfxFormat::R24G8_TYPELESS, {4, 3, 5, 4}), (std::vector<uint8_t>{0, 0, 0, 3}));
    // Goes back to the default state before the one that is bound is released.
    Context().SetDepthStencilState({}, 0);
    Device().Release(masked);
    Device().Release(lessEqual);
    Device().Release(depth);
}

// A depth target bound while the depth test is off still takes clears, and the test turned on afterwards reads
// and writes it; turned off again, draws pass whatever their depth, however often the test comes and goes.
TEST_F(GfxDraw, DepthTargetBoundWithTheTestOffServesTheTestTurnedOnLater)
{
    GfxDepthStencilView depth = MakeDepth();
    Context().SetDepthStencilState(m_noDepth, 0);
    // The depth view joins the target while the test is off and is not bound again in this case,
    // so the later state changes alone have to bring it into use.
    Bind(m_target, 16, 8, depth);
    Clear(m_target, kBlack);
    ASSERT_EQ(Context().ClearDepthStencilView(depth, kGfxClearDepth, 0.5f, 0), kGfxOk);
    GfxDepthStencilDesc desc;
    desc.depthFunc = GfxComparison::LessEqual;
    GfxDepthStencilState lessEqual = MakeDepthState(desc);
    Context().SetDepthStencilState(lessEqual, 0);
    std::vector<TestVertex> vertices;
    AppendQuad(&vertices, 0, 0, 8, 8, kRed, 0.75f);   // behind the cleared depth: rejected
    AppendQuad(&vertices, 8, 0, 16, 8, kRed, 0.25f);  // in front: drawn, writes 0.25
    AppendQuad(&vertices, 8, 0, 16, 8, kGreen, 0.5f); // behind what was written: rejected
    DrawVertices(vertices, 16, 8, false);
    Context().SetDepthStencilState(m_noDepth, 0);
    vertices.clear();
    // Depth 0.9 lies behind both the cleared 0.5 and the written 0.25, so blue can appear in the
    // lower half just because the test is off.
    AppendQuad(&vertices, 0, 4, 16, 8, kBlue, 0.9f);
    DrawVertices(vertices, 16, 8, false);
    std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(pixels[1 * 16 + 4], kBlack);
    // Red here and not green shows that the first quad wrote its 0.25, since green at 0.5 would
    // have passed against the cleared depth.
    EXPECT_EQ(pixels[1 * 16 + 12], kRed);
    EXPECT_EQ(pixels[5 * 16 + 4], kBlue);
    EXPECT_EQ(pixels[5 * 16 + 12], kBlue);
    // Pixel (12, 1) is in the upper half, which the blue quad did not touch, so it still holds the
    // 0.25 of the red one.
    std::vector<uint8_t> word = ReadBack(m_depthTexture, GfxFormat::R24G8_TYPELESS, {12, 1, 13, 2});
    EXPECT_NEAR(double(word[0] | (word[1] << 8) | (word[2] << 16)), 0.25 * 0xFFFFFF, 2.0);

    // Turned on and off a dozen times in a frame, the test holds each time it is on and never when it is off.
    Clear(m_target, kBlack);
    // The depth left in the upper rows is 0.5 on the left and 0.25 on the right, so red at 0.75 is
    // rejected in each column. Green at the same 0.75 fills the lower rows, drawn with the test
    // off.
    for (int column = 0; column < 12; ++column) {
        Context().SetDepthStencilState(lessEqual, 0);
        vertices.clear();
        AppendQuad(&vertices, float(column), 0, float(column + 1), 4, kRed, 0.75f);
        DrawVertices(vertices, 16, 8, false);
        Context().SetDepthStencilState(m_noDepth, 0);
        vertices.clear();
        AppendQuad(&vertices, float(column), 4, float(column + 1), 8, kGreen, 0.75f);
        DrawVertices(vertices, 16, 8, false);
    }
    pixels = Frame();
    for (int column = 0; column < 12; ++column) {
        EXPECT_EQ(pixels[2 * 16 + column], kBlack) << column;
        EXPECT_EQ(pixels[6 * 16 + column], kGreen) << column;
    }
    Device().Release(lessEqual);
    Device().Release(depth);
}

// Depth-stencil clears reach every later use of the texture, however its framebuffers come and go: a copy out,
// partial clears over one another, the test of a draw into it bound later, and the test turned on while it is bound.
TEST_F(GfxDraw, DepthClearsHoldForEveryLaterReadAndTest)
{
    GfxDepthStencilView depth = MakeDepth();
    const GfxBox texel{4, 3, 5, 4};
    // Binds the colour target alone, so the clears below reach a depth texture that is not bound.
    Bind(m_target, 16, 8);
    ASSERT_EQ(Context().ClearDepthStencilView(depth, kGfxClearDepth | kGfxClearStencil, 0.0f, 5), kGfxOk);
    // Just the stencil flag is given, so the 1.0 has to be ignored: the readback expects depth 0
    // from the clear before and stencil 9 from this one.
    ASSERT_EQ(Context().ClearDepthStencilView(depth, kGfxClearStencil, 1.0f, 9), kGfxOk);
    EXPECT_EQ(ReadBack(m_depthTexture, GfxFormat::R24G8_TYPELESS, texel), (std::vector<uint8_t>{0, 0, 0, 9}));
    ASSERT_EQ(Context().ClearDepthStencilView(depth, kGfxClearDepth, 1.0f, 0), kGfxOk);
    // The second of two depth clears holds, and the stencil clear after it must not disturb it, so
    // the word reads depth 0 and stencil 2.
    ASSERT_EQ(Context().ClearDepthStencilView(depth, kGfxClearDepth, 0.0f, 0), kGfxOk);
    ASSERT_EQ(Context().ClearDepthStencilView(depth, kGfxClearStencil, 1.0f, 2), kGfxOk);
    EXPECT_EQ(ReadBack(m_depthTexture, GfxFormat::R24G8_TYPELESS, texel), (std::vector<uint8_t>{0, 0, 0, 2}));

    GfxDepthStencilDesc desc;
    desc.depthFunc = GfxComparison::LessEqual;
    GfxDepthStencilState lessEqual = MakeDepthState(desc);
    // Made while the depth texture is unbound; the draw after the bind has to be tested against
    // this 0.5.
    ASSERT_EQ(Context().ClearDepthStencilView(depth, kGfxClearDepth, 0.5f, 0), kGfxOk);
    Bind(m_target, 16, 8, depth);
    Clear(m_target, kBlack);
    Context().SetDepthStencilState(lessEqual, 0);
    std::vector<TestVertex> vertices;
    AppendQuad(&vertices, 0, 0, 8, 8, kRed, 0.75f);  // behind the clear: rejected
    AppendQuad(&vertices, 8, 0, 16, 8, kRed, 0.25f); // in front: drawn
    DrawVertices(vertices, 16, 8, false);
    std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(pixels[3 * 16 + 4], kBlack);
    EXPECT_EQ(pixels[3 * 16 + 12], kRed);

    Context().SetDepthStencilState(m_noDepth, 0);
    // This time the clear is made with the texture bound and the test off, and the test is turned
    // on only afterwards.
    ASSERT_EQ(Context().ClearDepthStencilView(depth, kGfxClearDepth, 1.0f, 0), kGfxOk);
    Context().SetDepthStencilState(lessEqual, 0);
    vertices.clear();
    // At 0.75 the quad is behind both the earlier 0.5 and the 0.25 written on the right, so it
    // passes only if the clear to 1.0 has arrived.
    AppendQuad(&vertices, 0, 0, 16, 8, kGreen, 0.75f); // in front of the second clear everywhere
    DrawVertices(vertices, 16, 8, false);
    pixels = Frame();
    EXPECT_EQ(pixels[3 * 16 + 4], kGreen);
    EXPECT_EQ(pixels[3 * 16 + 12], kGreen);
    Context().SetDepthStencilState(m_noDepth, 0);
    Device().Release(lessEqual);
    Device().Release(depth);
}

TEST_F(GfxDraw, StencilWrittenByOneDrawMasksTheNext)
{
    GfxDepthStencilView depth = MakeDepth();
    Bind(m_target, 16, 8, depth);
    Clear(m_target, kBlack);
    // Clears the stencil alone to 0. The depth buffer is left out of this case, as both states
    // have the depth test off.
    ASSERT_EQ(Context().ClearDepthStencilView(depth, kGfxClearStencil, 1.0f, 0), kGfxOk);
    GfxDepthStencilDesc write;
    write.depthEnable = false;
    write.stencilEnable = true;
    // A passing pixel takes the reference value. Front and back are set alike, so the winding of
    // the quad does not matter.
    write.front = write.back = {GfxStencilOp::Keep, GfxStencilOp::Keep, GfxStencilOp::Replace, GfxComparison::Always};
    GfxDepthStencilDesc test = write;
    // With a read mask of 1 only the lowest bit is compared, which lets a reference of 3 match a
    // stored 1.
    test.stencilReadMask = 0x01;
    test.front = test.back = {GfxStencilOp::Keep, GfxStencilOp::Keep, GfxStencilOp::Keep, GfxComparison::Equal};
    GfxDepthStencilState writeState = MakeDepthState(write);
    GfxDepthStencilState testState = MakeDepthState(test);
    GfxBlendDesc noColour;
    // No channel is written, so the first quad marks the stencil and its red does not appear in
    // the frame.
    noColour.writeMask = 0;
    SetBlend(noColour);
    // The reference 1 is what Replace stores inside the rectangle; outside it the cleared 0
    // remains.
    Context().SetDepthStencilState(writeState, 1);
    DrawQuad(2, 2, 6, 5, kRed, 16, 8);
    // Colour writes have to come back before the second draw, or the masked green would stay
    // invisible too.
    Context().SetBlendState({}, nullptr);
    // (3 & 1) == (1 & 1) inside the written area, (3 & 1) != (0 & 1) outside it.
    Context().SetDepthStencilState(testState, 3);
    DrawQuad(0, 0, 16, 8, kGreen, 16, 8);
    std::vector<uint32_t> pixels = Frame();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            bool inside = x >= 2 && x < 6 && y >= 2 && y < 5;
            EXPECT_EQ(pixels[y * 16 + x], inside ? kGreen : kBlack) << "pixel " << x << ", " << y;
        }
    }
    // Unbinds the test state before both states are released.
    Context().SetDepthStencilState({}, 0);
    Device().Release(writeState);
    Device().Release(testState);
    Device().Release(depth);
}

TEST_F(GfxDraw, CullingTakesClockwiseAsSeenTopDownAsFront)
{
    // One combination of culling mode, front-face rule and vertex order, with whether the triangle
    // should appear.
    struct Case {
        GfxCull cull;
        bool frontCounterClockwise;
        bool clockwise;
        bool drawn;
    };
    // By default a clockwise triangle is the front, so Back keeps it and Front drops it. With
    // frontCounterClockwise set the same mode gives the opposite answer, and None draws either
    // way.
    const Case cases[] = {
        {GfxCull::Back, false, true, true},   {GfxCull::Back, false, false, false},
        {GfxCull::Front, false, true, false}, {GfxCull::Front, false, false, true},
        {GfxCull::Back, true, true, false},   {GfxCull::Back, true, false, true},
        {GfxCull::None, false, false, true},
    };
    for (const Case& test : cases) {
        GfxRasterizerDesc desc;
        desc.cull = test.cull;
        desc.frontCounterClockwise = test.frontCounterClockwise;
        GfxRasterizerState state;
        ASSERT_EQ(Device().CreateRasterizerState(desc, &state), kGfxOk);
        Context().SetRasterizerState(state);
        Clear(m_target, kBlack);
        // Top-left, top-right, bottom-left runs clockwise on a target whose y grows downwards.
        TestVertex a{0, 0, 0, kRed, 0, 0}, b{8, 0, 0, kRed, 0, 0}, c{0, 8, 0, kRed, 0, 0};
        // Swapping the last two corners reverses the winding without moving the triangle, so both
        // orders can be judged at the same pixel.
        DrawVertices(test.clockwise ? std::vector<TestVertex>{a, b, c} : std::vector<TestVertex>{a, c, b}, 16, 8, false);
        // The centre of pixel (1, 1) is at (1.5, 1.5), and 1.5 + 1.5 is less than 8, so it is well
        // inside the triangle's slanted edge.
        EXPECT_EQ(Frame()[1 * 16 + 1], test.drawn ? kRed : kBlack)
            << "cull " << int(test.cull) << " frontCCW " << test.frontCounterClockwise << " clockwise " << test.clockwise;
        Device().Release(state);
    }
}

TEST_F(GfxDraw, NoOverwriteMapKeepsTheVerticesAlreadyDrawn)
{
    Clear(m_target, kBlack);
    // This case maps and draws by hand, so it sets the transform, program, layout and topology
    // itself.
    SetPixelTransform(16, 8);
    std::vector<TestVertex> first;
    std::vector<TestVertex> second;
    AppendQuad(&first, 0, 0, 4, 4, kRed);
    AppendQuad(&second, 8, 0, 12, 4, kGreen);
    void* data = nullptr;
    // Discarding gives fresh storage, so the first quad can be written without regard to what
    // earlier draws left.
    ASSERT_EQ(Context().Map(m_vertices, GfxMap::WriteDiscard, &data), kGfxOk);
    std::memcpy(data, first.data(), 6 * sizeof(TestVertex));
    Context().Unmap(m_vertices);
    Context().SetProgram(m_colourProgram);
    Context().SetInputLayout(m_layout);
    Context().SetPrimitiveTopology(GfxTopology::TriangleList);
    Context().SetVertexBuffer(m_vertices, sizeof(TestVertex), 0);
    ASSERT_EQ(Context().Draw(6, 0), kGfxOk);
    // WriteNoOverwrite promises not to touch vertices a draw may still read. The pointer is taken
    // to start at vertex 0, so the second quad goes six vertices further on.
    ASSERT_EQ(Context().Map(m_vertices, GfxMap::WriteNoOverwrite, &data), kGfxOk);
    std::memcpy(static_cast<TestVertex*>(data) + 6, second.data(), 6 * sizeof(TestVertex));
    Context().Unmap(m_vertices);
    // The offset is in bytes, so a draw that begins at vertex 0 now begins at the second quad.
    Context().SetVertexBuffer(m_vertices, sizeof(TestVertex), 6 * sizeof(TestVertex));
    ASSERT_EQ(Context().Draw(6, 0), kGfxOk);
    // The first quad's vertices are still in the buffer: drawing them again changes nothing.
    Context().SetVertexBuffer(m_vertices, sizeof(TestVertex), 0);
    ASSERT_EQ(Context().Draw(12, 0), kGfxOk);
    std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(pixels[1 * 16 + 1], kRed);
    EXPECT_EQ(pixels[1 * 16 + 9], kGreen);
    // The gap between the quads stays clear, which would fail if a draw had joined vertices of
    // both.
    EXPECT_EQ(pixels[1 * 16 + 5], kBlack);
}

TEST_F(GfxDraw, EachDiscardGivesTheNextDrawTheVerticesJustWritten)
{
    Clear(m_target, kBlack);
    // More discards than a buffer has storages, each followed by a draw of a quad of its own.
    for (uint8_t round = 0; round < 10; ++round) {
        std::vector<TestVertex> vertices;
        // Each round has a column and a shade of its own, from 10 up to 10 + 20 * 9 = 190. A draw
        // that read the vertices of another round would leave its column black or in the wrong
        // shade.
        AppendQuad(&vertices, float(round), 0, float(round + 1), 8, Rgba(uint8_t(10 + 20 * round), 0, 0));
        DrawVertices(vertices, 16, 8, false);
    }
    std::vector<uint32_t> pixels = Frame();
    for (uint8_t round = 0; round < 10; ++round) {
        EXPECT_EQ(pixels[3 * 16 + round], Rgba(uint8_t(10 + 20 * round), 0, 0)) << "round " << int(round);
    }
    // Column 12 is beyond the ten rounds and has to keep the clear.
    EXPECT_EQ(pixels[3 * 16 + 12], kBlack);
}

TEST_F(GfxDraw, TextureDrawnIntoIsSampledByTheNextDraw)
{
    TestTarget first = MakeTarget(16, 8);
    Bind(first, 16, 8);
    Clear(first, kBlue);
    // The left half is red and the right half keeps the blue clear, so sampling has to carry over
    // both what was drawn and what was cleared.
    DrawQuad(0, 0, 8, 8, kRed, 16, 8);
    // While it is the target its view cannot be bound; once it is not, sampling shows what was drawn.
    ASSERT_EQ(Context().SetShaderResource(0, first.resource), kGfxOk);
    Bind(m_target, 16, 8);
    Clear(m_target, kGreen);
    DrawQuad(0, 0, 16, 8, Rgba(255, 255, 255), 16, 8, true);
    // The call to show the texture succeeds, but the stage samples as black. Alpha is masked off
    // because just the colour is of interest.
    EXPECT_EQ(Frame()[0] & 0xFFFFFF, 0u) << "a stage showed a texture while it was a render target";

    // The same call has to be made again: the one made while the texture was a target left nothing
    // bound.
    ASSERT_EQ(Context().SetShaderResource(0, first.resource), kGfxOk);
    DrawQuad(0, 0, 16, 8, Rgba(255, 255, 255), 16, 8, true);
    std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(pixels[4 * 16 + 3], kRed);
    EXPECT_EQ(pixels[4 * 16 + 12], kBlue);

    // Making it a target again empties the stage that shows it.
    Bind(first, 16, 8);
    Bind(m_target, 16, 8);
    DrawQuad(0, 0, 16, 8, Rgba(255, 255, 255), 16, 8, true);
    // The stage had been showing the texture, and binding it as a target for a moment was enough
    // to empty it, so the quad samples black again.
    EXPECT_EQ(Frame()[0] & 0xFFFFFF, 0u);
    Release(first);
}

// A clear is made by the target's next use, whatever that use is, before or after the target has storage: the use
// finds the target's last clear, and drawing over part of it keeps the clear around what was drawn.
TEST_F(GfxDraw, ATargetClearedShowsTheClearToItsNextUse)
{
    // Each of these helpers puts the cleared target to one use and returns pixel (12, 4), which
    // lies in the right half, outside the quad some of them draw.
    auto readBack = [this](const TestTarget& target) { return Pixels(target.texture, 16, 8)[4 * 16 + 12]; };
    // Puts the target on a stage, draws it over the whole of m_target and reads the result there.
    // The stage is emptied afterwards so that the next case does not inherit it.
    auto sampled = [this](const TestTarget& target) {
        EXPECT_EQ(Context().SetShaderResource(0, target.resource), kGfxOk);
        Bind(m_target, 16, 8);
        DrawQuad(0, 0, 16, 8, Rgba(255, 255, 255), 16, 8, true);
        Context().SetShaderResource(0, {});
        return Frame()[4 * 16 + 12];
    };
    // Ignores its argument, because the target was put on the stage before it was cleared. Setting
    // it again here would hide a stage that missed the clear.
    auto sampledAsBound = [this](const TestTarget&) {
        DrawQuad(0, 0, 16, 8, Rgba(255, 255, 255), 16, 8, true);
        Context().SetShaderResource(0, {});
        return Frame()[4 * 16 + 12];
    };
    // The destination comes first, so the pixel is read from m_target after the copy.
    auto copied = [this](const TestTarget& target) {
        EXPECT_EQ(Context().CopyColours(m_target.texture, target.texture), kGfxOk) << Context().LastError();
        return Frame()[4 * 16 + 12];
    };
    // Needs the target to be bound already. It checks for itself that the quad arrived on the left
    // and returns a pixel from the right, where the clear has to remain.
    auto drawnOverOnTheLeft = [this](const TestTarget& target) {
        DrawQuad(0, 0, 8, 8, kRed, 16, 8);
        std::vector<uint32_t> pixels = Pixels(target.texture, 16, 8);
        EXPECT_EQ(pixels[4 * 16 + 3], kRed);
        return pixels[4 * 16 + 12];
    };
    // Bound only after the clear, with a depth target joining for a depth-tested draw.
    auto boundWithDepthAndDrawnOver = [this, &drawnOverOnTheLeft](const TestTarget& target) {
        GfxDepthStencilView depth = MakeDepth();
        GfxDepthStencilDesc desc;
        desc.depthFunc = GfxComparison::LessEqual;
        GfxDepthStencilState tested = MakeDepthState(desc);
        Bind(target, 16, 8, depth);
        EXPECT_EQ(Context().ClearDepthStencilView(depth, kGfxClearDepth, 1.0f, 0), kGfxOk);
        Context().SetDepthStencilState(tested, 0);
        uint32_t pixel = drawnOverOnTheLeft(target);
        // The later cases share this context, so depth testing is turned off and the target and
        // depth view are unbound before they are released.
        Context().SetDepthStencilState(m_noDepth, 0);
        Bind(m_target, 16, 8);
        Device().Release(tested);
        Device().Release(depth);
        // This runs once in each pass of the outer loop, and the next MakeDepth would overwrite
        // the handle, so the texture goes here instead of waiting for TearDown.
        Device().Release(m_depthTexture);
        return pixel;
    };
    // Describes how the target is held while it is cleared and which use follows.
    struct Case {
        const char* nextUse;
        bool boundWhenCleared;
        bool sampledWhenCleared; // a stage of the current target holds it
        std::function<uint32_t(const TestTarget&)> pixel; // pixel (12, 4) of the target, as the use sees it
    };
    const Case cases[] = {
        {"read back", false, false, readBack},
        {"read back while bound", true, false, readBack},
        {"sampled", false, false, sampled},
        {"sampled by a stage bound before the clear", false, true, sampledAsBound},
        {"copied", false, false, copied},
        {"drawn over on the left", true, false, drawnOverOnTheLeft},
        {"bound with a depth target and drawn over", false, false, boundWithDepthAndDrawnOver},
    };
    // The first pass clears a target that has not been used yet. The second fills it with red
    // beforehand, so a clear that got lost would show as red.
    for (bool used : {false, true}) {
        for (const Case& test : cases) {
            TestTarget target = MakeTarget(16, 8);
            if (used) {
                Bind(target, 16, 8);
                Clear(target, kRed);
                DrawQuad(0, 0, 16, 8, kRed, 16, 8);
                // Leaves the target unbound again, so both passes reach the flags below in the
                // same situation.
                Bind(m_target, 16, 8);
            }
            if (test.boundWhenCleared) {
                Bind(target, 16, 8);
            }
            if (test.sampledWhenCleared) {
                // At this point m_target is the bound target, so the stage may show the other
                // texture.
                ASSERT_EQ(Context().SetShaderResource(0, target.resource), kGfxOk);
            }
            Clear(target, kGreen);
            Clear(target, kBlue); // the later clear is the one that holds
            EXPECT_EQ(test.pixel(target), kBlue) << test.nextUse << (used ? ", after a first use" : "");
            // The target has to be unbound before it is released, and m_target has to be current
            // for the next case.
            Bind(m_target, 16, 8);
            Release(target);
        }
    }
}

TEST_F(GfxDraw, ATargetTheDriverCannotHoldIsRefusedWhenMade)
{
    int32_t side = Device().MaxTextureSize();
    // At a side of 16384 this is 16384 * 16384 texels of 16 bytes, 4 GiB in all.
    GfxTexture2DDesc desc{side, side, 1, GfxFormat::R32G32B32A32_FLOAT, 1, GfxUsage::Default, kGfxBindShaderResource, 0};
    GfxTexture texture;
    // Tries the size as a plain texture first. A driver that can hold it offers nothing to refuse,
    // so the case is skipped there.
    if (Device().CreateTexture2D(desc, &texture) == kGfxOk) {
        Device().Release(texture);
        GTEST_SKIP() << "this driver holds a " << side << " x " << side << " float texture";
    }
    // As a render target the same size has to fail at creation and leave an empty handle, so the
    // caller learns of it before the first bind or clear.
    desc.bindFlags = kGfxBindRenderTarget;
    EXPECT_EQ(Device().CreateTexture2D(desc, &texture), kGfxOutOfMemory);
    EXPECT_EQ(texture.id, 0u);
    EXPECT_NE(Device().LastError().find("CreateTexture2D"), std::string::npos) << Device().LastError();
}

} // namespace

// Quads of four corners each, drawn through the quad index pattern, cover the same pixels as the same quads drawn
// as six-vertex triangle lists.
TEST_F(GfxDraw, QuadIndexPatternDrawsFourCornerQuadsAsTheirTwoTriangles)
{
    struct Rect {
        float x0, y0, x1, y1;
        uint32_t colour;
    };
    // The second rectangle overlaps the first in column 4, rows 2 and 3, so the frames match only
    // if the quads are also drawn in the same order.
    const Rect rects[] = {{1, 1, 5, 4, kRed}, {4, 2, 12, 7, kGreen}, {13, 0, 16, 8, kRed}};
    std::vector<TestVertex> lists;
    for (const Rect& r : rects)
        AppendQuad(&lists, r.x0, r.y0, r.x1, r.y1, r.colour);
    Clear(m_target, kBlue);
    DrawVertices(lists, 16, 8, false);
    std::vector<uint32_t> expected = Frame();

    // Four vertices a quad, clockwise from the top left; the index pattern relies on this order to
    // form the two triangles.
    std::vector<TestVertex> corners;
    for (const Rect& r : rects) {
        corners.insert(corners.end(), {{r.x0, r.y0, 0, r.colour, 0, 0},
                                       {r.x1, r.y0, 0, r.colour, 1, 0},
                                       {r.x1, r.y1, 0, r.colour, 1, 1},
                                       {r.x0, r.y1, 0, r.colour, 0, 1}});
    }
    GfxBuffer quadIndices;
    ASSERT_EQ(Gfx_CreateQuadIndexBuffer(Device(), &quadIndices), kGfxOk) << Device().LastError();
    Clear(m_target, kBlue);
    SetPixelTransform(16, 8);
    void* data = nullptr;
    ASSERT_EQ(Context().Map(m_vertices, GfxMap::WriteDiscard, &data), kGfxOk);
    std::memcpy(data, corners.data(), corners.size() * sizeof(TestVertex));
    Context().Unmap(m_vertices);
    Context().SetProgram(m_colourProgram);
    Context().SetInputLayout(m_layout);
    // The second and third quads from a vertex offset, as a batch writes behind earlier draws.
    Context().SetVertexBuffer(m_vertices, sizeof(TestVertex), 0);
    Context().SetPrimitiveTopology(GfxTopology::TriangleList);
    Context().SetIndexBuffer(quadIndices, 0);
    ASSERT_EQ(Context().DrawIndexed(6, 0, 0), kGfxOk) << Context().LastError();
    // Skips the four corners of the first quad. The indices start at 0 again and now address the
    // second, and twelve of them cover two quads.
    Context().SetVertexBuffer(m_vertices, sizeof(TestVertex), 4 * sizeof(TestVertex));
    ASSERT_EQ(Context().DrawIndexed(12, 0, 0), kGfxOk) << Context().LastError();
    EXPECT_EQ(Frame(), expected);

    // Refusals: indices past the buffer's end, vertices past the vertex buffer's, an index buffer changed.
    EXPECT_EQ(Context().DrawIndexed(6, kGfxQuadIndexQuads * 6, 0), kGfxInvalidArg);
    // The start index was kGfxQuadIndexQuads * 6, just behind the last index, so even the first
    // one read would be outside.
    EXPECT_NE(Context().LastError().find("past the end of the"), std::string::npos) << Context().LastError();
    // Leaves room for two vertices where a quad needs four.
    Context().SetVertexBuffer(m_vertices, sizeof(TestVertex), kVertexBytes - 2 * sizeof(TestVertex));
    EXPECT_EQ(Context().DrawIndexed(6, 0, 0), kGfxInvalidArg) << "the quad's last corners lie past the buffer";
    uint16_t zero = 0;
    GfxBox first{0, 0, 2, 1};
    // The box spans two bytes, the size of one index, and is well formed; the update is refused
    // because an index buffer may not change after it is made.
    EXPECT_EQ(Context().UpdateSubresource(quadIndices, &first, &zero), kGfxInvalidCall);
    GfxBuffer unfilled;
    // For the same reason an index buffer has to get its contents when it is created, and a null
    // pointer is refused.
    EXPECT_EQ(Device().CreateBuffer({12, GfxUsage::Default, kGfxBindIndexBuffer, 0}, nullptr, &unfilled),
              kGfxInvalidArg);
    Device().Release(quadIndices);
    EXPECT_EQ(Context().DrawIndexed(6, 0, 0), kGfxInvalidCall) << "a released index buffer is unbound";
}

// Long triangle lists, plain and through the quad index pattern, draw every one of their triangles, however the
// device cuts them into calls: 400 one-pixel quads each way over a 40 x 20 target.
TEST_F(GfxDraw, LongTriangleListsDrawEveryTriangle)
{
    // The target has 800 pixels, so the two batches of 400 quads fill it exactly.
    constexpr int kWidth = 40, kHeight = 20, kQuads = 400;
    TestTarget target = MakeTarget(kWidth, kHeight);
    Bind(target, kWidth, kHeight);
    Context().SetRasterizerState(m_noCull);
    Context().SetDepthStencilState(m_noDepth, 0);
    Clear(target, kBlue);
    std::vector<TestVertex> lists;
    // Quad i covers the pixel at column i % 40 and row i / 40: number 45 lands on (5, 1). The 400
    // quads fill rows 0 to 9 with 2400 vertices.
    for (int i = 0; i < kQuads; ++i)
        AppendQuad(&lists, float(i % kWidth), float(i / kWidth), float(i % kWidth + 1), float(i / kWidth + 1), kRed);
    DrawVertices(lists, kWidth, kHeight, false);

    std::vector<TestVertex> corners;
    // Counting on from 400 to 799 puts the second batch in rows 10 to 19, below the first.
    for (int i = kQuads; i < 2 * kQuads; ++i) {
        const float x = float(i % kWidth), y = float(i / kWidth);
        corners.insert(corners.end(), {{x, y, 0, kGreen, 0, 0},
                                       {x + 1, y, 0, kGreen, 1, 0},
                                       {x + 1, y + 1, 0, kGreen, 1, 1},
                                       {x, y + 1, 0, kGreen, 0, 1}});
    }
    GfxBuffer quadIndices;
    ASSERT_EQ(Gfx_CreateQuadIndexBuffer(Device(), &quadIndices), kGfxOk) << Device().LastError();
    void* data = nullptr;
    ASSERT_EQ(Context().Map(m_vertices, GfxMap::WriteDiscard, &data), kGfxOk);
    std::memcpy(data, corners.data(), corners.size() * sizeof(TestVertex));
    Context().Unmap(m_vertices);
    // No program, layout or vertex buffer is set here, so the indexed draw runs on what
    // DrawVertices left bound and adds only the indices.
    Context().SetIndexBuffer(quadIndices, 0);
    ASSERT_EQ(Context().DrawIndexed(kQuads * 6, 0, 0), kGfxOk) << Context().LastError();

    std::vector<uint32_t> pixels = Pixels(target.texture, kWidth, kHeight);
    // Each count has to equal the number of pixels in its half, so a single missing or misplaced
    // triangle that leaves a pixel uncovered fails the case.
    EXPECT_EQ(std::count(pixels.begin(), pixels.begin() + kQuads, kRed), kQuads);
    EXPECT_EQ(std::count(pixels.begin() + kQuads, pixels.end(), kGreen), kQuads);
    Device().Release(quadIndices);
    Release(target);
}
