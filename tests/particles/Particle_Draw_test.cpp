// Particle drawing read from the vertex batch on the headless device: a built-in shape as six vertices around the
// whole-pixel position, the rotation threshold, the draw order, what draws nothing (an unknown shape, a disabled
// emitter, a system that does not draw automatically), and the blend states as they were after additive particles.
#include "ParticleFixture.h"

#include "assets/BuiltinImages.h"
#include "particles/Particle_Draw.h"
#include "render/GPU_Builtins.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/GR_DrawState.h"
#include "render/GR_Primitives.h"
#include "render/RenderStateManager.h"
#include "support/RenderFrame.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Add puts particles into one emitter, a draw call turns them into vertices in the batch, and
// Pending reads those back before they reach the device. Vertices pile up until a flush, so a test
// that draws twice has to call GR_Batch_Flush in between, or it would count the first draw again.
class ParticleDraw : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        ASSERT_TRUE(m_session.Started());
        GR_BuiltinImage_Register();
        GR_DrawState_Reset();
        Start_Frame();
        GR_Draw_Clear(0xFF000000);
        Particle_CreateShapeTextures();
        // Room in the staging area, so that a few particles' vertices stay pending together.
        GR_Batch_Alloc(kPrimTriangleList, nullptr, kFormatTCP, 600);
        // The 600 reserved vertices are all given back unwritten, so nothing counts as pending
        // when a test begins.
        GR_Batch_Unreserve(600);
        GR_Batch_Flush();
        m_system = SystemWithEmitter(&m_emitter);
    }
    void TearDown() override
    {
        // Vertices left over from the test are sent off while the frame and the particle records
        // still exist, before the base class frees the records.
        GR_Batch_Flush();
        ParticleTest::TearDown();
    }

    // A particle of a new type at (x, y) with the angle; its emitter's pool holds it last.
    CParticle& Add(float x, float y, float angle = 0, bool additive = false, int32_t shape = 1)
    {
        // Each particle gets a type of its own, so shape, blend and angle can differ between
        // particles of one emitter.
        const int32_t type = Type();
        ParticleType_SetShape(type, shape);
        ParticleType_SetBlend(type, additive);
        // Equal bounds with no increment or wiggle give exactly this angle, with nothing random.
        ParticleType_SetOrientation(type, angle, angle, 0, 0, false);
        ParticleEmitter_CreateParticles(ParticleSystem_Get(m_system), Emitter(m_system, m_emitter), x, y, type, 1,
                                        false, 0);
        CParticleEmitter* e = Emitter(m_system, m_emitter);
        // The newest particle is the last of the pool. Use the reference before the next Add,
        // which may move the pool.
        return e->particles[e->count - 1];
    }

    // Returns a copy, so the vertices can still be checked after a flush. The result is empty when
    // nothing is pending or when the pending vertices have another format.
    static std::vector<VertexTCP> Pending()
    {
        int32_t type = 0;
        uint32_t format = 0;
        GPUTexture* texture = nullptr;
        const auto* v = static_cast<const VertexTCP*>(GR_Batch_PendingVertices(&type, &format, &texture));
        return v && format == kFormatTCP ? std::vector<VertexTCP>(v, v + GR_Batch_PendingCount())
                                         : std::vector<VertexTCP>();
    }

    static std::array<uint32_t, 4> BlendStates()
    {
        std::array<uint32_t, 4> states{};
        const uint32_t kinds[4] = {kRS_SrcBlend, kRS_DestBlend, kRS_SrcBlendAlpha, kRS_DestBlendAlpha};
        for (int i = 0; i < 4; ++i)
            states[size_t(i)] = RenderStateManager::GetRenderState(kinds[i]);
        return states;
    }

    RenderSession m_session{RenderSession::Device::Headless, 64, 64};
    int32_t m_system = -1;
    int32_t m_emitter = -1;
};

TEST_F(ParticleDraw, ABuiltinShapeIsSixVerticesAroundTheWholePixel)
{
    Add(10.7f, 20.2f);
    GR_SetDrawDepth(7);
    ParticleSystem_Draw(m_system, 0xFFFFFF, 1);
    const std::vector<VertexTCP> v = Pending();
    ASSERT_EQ(v.size(), 6u);
    // The position 10.7, 20.2 is cut to 10, 20 and the shape is 64 pixels wide, 32 to each side:
    // 10 - 32 = -22 and 10 + 32 = 42, 20 - 32 = -12 and 20 + 32 = 52. Two triangles share the
    // corners, so the third vertex is repeated as the fourth and the first as the last.
    const float corners[6][4] = {{-22, -12, 0, 0}, {42, -12, 1, 0}, {42, 52, 1, 1},
                                 {42, 52, 1, 1},   {-22, 52, 0, 1}, {-22, -12, 0, 0}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, corners[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, corners[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].u, corners[i][2]) << i;
        EXPECT_FLOAT_EQ(v[i].v, corners[i][3]) << i;
        EXPECT_FLOAT_EQ(v[i].z, 7) << i;
    }
}

TEST_F(ParticleDraw, AnglesUnderTheThresholdAreDrawnAxisAligned)
{
    Add(0, 0, 0.00005f);
    ParticleSystem_Draw(m_system, 0xFFFFFF, 1);
    std::vector<VertexTCP> v = Pending();
    ASSERT_EQ(v.size(), 6u);
    // Compared exactly: under the threshold no sine or cosine may touch the corner.
    EXPECT_EQ(v[0].x, -32);
    EXPECT_EQ(v[0].y, -32);
    // Both the batch and the emitter are emptied, or the next draw would show the first particle
    // as well.
    GR_Batch_Flush();
    ParticleSystem_ClearParticles(m_system);
    Add(0, 0, 0.001f);
    ParticleSystem_Draw(m_system, 0xFFFFFF, 1);
    v = Pending();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NE(v[0].x, -32);
    // At 0.001 degrees the corner moves by about 32 x 0.0000175 = 0.0006, enough to differ from
    // -32 but far below the 0.01 allowed.
    EXPECT_NEAR(v[0].x, -32, 0.01);
}

TEST_F(ParticleDraw, NewestOnTopUnlessTheSystemDrawsNewToOld)
{
    // The x positions 1 and 100 tell the two particles apart in the batch. What comes first there
    // is drawn first and ends up underneath.
    Add(1, 0);
    Add(100, 0);
    ParticleSystem_Draw(m_system, 0xFFFFFF, 1);
    std::vector<VertexTCP> v = Pending();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[0].x, 1 - 32) << "oldest first";
    GR_Batch_Flush();
    ParticleSystem_SetDrawOrder(m_system, false);
    ParticleSystem_Draw(m_system, 0xFFFFFF, 1);
    v = Pending();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[0].x, 100 - 32) << "newest first";
}

TEST_F(ParticleDraw, UnknownShapesDisabledEmittersAndManualSystemsDrawNothing)
{
    Add(5, 5, 0, false, 14);
    ParticleSystem_Draw(m_system, 0xFFFFFF, 1);
    EXPECT_TRUE(Pending().empty()) << "shape 14";

    ParticleSystem_ClearParticles(m_system);
    Add(5, 5);
    ParticleEmitter_Enable(m_system, m_emitter, false);
    ParticleSystem_Draw(m_system, 0xFFFFFF, 1);
    EXPECT_TRUE(Pending().empty()) << "disabled";

    // Enabled again before it is destroyed, so that this step tests destruction alone; a disabled
    // emitter would draw nothing anyway.
    ParticleEmitter_Enable(m_system, m_emitter, true);
    ParticleEmitter_Destroy(m_system, m_emitter);
    ParticleSystem_Draw(m_system, 0xFFFFFF, 1);
    EXPECT_EQ(Pending().size(), 6u) << "destroyed but enabled: drawn until its last particle dies";
    GR_Batch_Flush();

    ParticleSystem_SetAutomaticDraw(m_system, false);
    // Goes through the element, as the layer does when it draws. The draws above called
    // ParticleSystem_Draw directly.
    CLayerParticleElement* element = ParticleSystem_Element(ParticleSystem_Get(m_system));
    ASSERT_NE(element, nullptr);
    ParticleSystem_DrawElement(element);
    EXPECT_TRUE(Pending().empty()) << "automatic draw off: its layer draws nothing";
}

TEST_F(ParticleDraw, BlendStatesAreAsTheyWereAfterAdditiveParticles)
{
    const std::array<uint32_t, 4> before = BlendStates();
    // The order switches additive blending on, off and on again, then keeps it on for the last
    // particle, so nothing but the end of the draw itself can restore the states.
    Add(1, 1, 0, true);
    Add(2, 2, 0, false);
    Add(3, 3, 0, true);
    Add(4, 4, 0, true);
    ParticleSystem_Draw(m_system, 0xFFFFFF, 1);
    EXPECT_EQ(BlendStates(), before) << "mixed, ending additive";
}

TEST_F(ParticleDraw, TheElementTintsAndTheSystemColourAndAlphaMultiply)
{
    CParticle& p = Add(32, 32, 0, false, 2);
    // A quarter of 64 pixels is 16, which covers x from 24 to 40 around 32; pixel 41 below is just
    // outside.
    p.xsize = p.ysize = 0.25f;
    ParticleSystem_SetColour(m_system, 0x00FF80, 1);
    CLayerParticleElement* element = ParticleSystem_Element(ParticleSystem_Get(m_system));
    // The colours multiply per channel: FF x 00 = 00, 00 x FF = 00 and FF x 80 = 80, which gives
    // 0x000080.
    element->blend = 0xFF00FF;
    ParticleSystem_DrawElement(element);
    // ReadFrame sees only what has been drawn, so the pending vertices must be flushed before the
    // pixels are read.
    GR_Batch_Flush();
    EXPECT_EQ(ReadFrame(32, 32, 1, 1).at(0) & 0xFFFFFF, 0x000080u) << "white particle x element x system";
    EXPECT_EQ(ReadFrame(41, 32, 1, 1).at(0) & 0xFFFFFF, 0u) << "16 pixels wide";

    ParticleSystem_SetColour(m_system, 0xFFFFFF, 0.5f);
    ParticleEmitter_DrawParticles(ParticleSystem_Get(m_system), Emitter(m_system, m_emitter), 0, 1, 1, 0xFFFFFF,
                                  0.5f);
    const std::vector<VertexTCP> v = Pending();
    ASSERT_EQ(v.size(), 6u);
    // 0.5 from the system times 0.5 from the call is 0.25, and 0.25 x 255 = 63.75 is cut to 63.
    EXPECT_EQ(v[0].colour >> 24, 63u) << "alpha 0.5 x 0.5";
}

} // namespace
