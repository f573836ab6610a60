// The render state: the dirty rule, defaults, the state stack and its limits, the key tables that gpu_get_state
// and gpu_set_state exchange, and the serialised form.
#include "support/ConsoleCapture.h"
#include "support/RenderFrame.h"

#include "data/IBuffer.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>

namespace {

// Exercises the cached render and sampler states: which changes count as dirty, what a push saves
// and a pop restores, and how states travel as named keys or as raw words. The manager is static
// and shared by all tests, so the fixture brings it to flushed defaults with an empty stack before
// a test and resets it again afterwards. Most tests set a state and then read back the masks, the
// stack depth or the value. The console capture serves the tests that expect a stack message.
class StateConsoleCapture : public ConsoleCapture {
public:
    StateConsoleCapture() { Console_SetDebugOutputLog(nullptr); }
    // This body runs before the base destructor, so the console is reset while the capture still
    // exists.
    ~StateConsoleCapture() { Console_Reset(); }
};

class RenderStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetDefaults marks everything dirty, so a flush has to follow it; the tests count on a
        // summary word of 0 at their start.
        RenderStateManager::SetDefaults();
        RenderStateManager::FlushDirty();
        // Testing the depth first matters, because a pop on an empty stack prints a message.
        while (RenderStateManager::StackDepth() > 0)
            RenderStateManager::PopStates(false);
    }
    void TearDown() override { SetUp(); }

    static std::map<std::string, double> Capture()
    {
        std::map<std::string, double> entries;
        // A lambda without captures converts to a plain function pointer, so the map has to travel
        // through the context pointer. emplace keeps the first value of a repeated key, so the
        // map's size counts distinct keys.
        GpuState_Capture([](void* context, const char* key, double value) {
            static_cast<std::map<std::string, double>*>(context)->emplace(key, value);
        }, &entries);
        return entries;
    }
};

TEST_F(RenderStateTest, SettingAStateAndBackBeforeAFlushLeavesNothingDirty)
{
    // 5 is the default, and writing the value already held marks nothing.
    RenderStateManager::SetRenderState(kRS_SrcBlend, 5);
    EXPECT_EQ(RenderStateManager::SummaryWord(), 0u);
    RenderStateManager::SetRenderState(kRS_SrcBlend, 1);
    RenderStateManager::SetSamplerState(3, kSS_AddressU, 0);
    EXPECT_EQ(RenderStateManager::RenderDirtyMask(), 1ull << kRS_SrcBlend);
    // Bit 0 of the summary stands for sampler changes, whatever the stage; the other bits match
    // the render kinds.
    EXPECT_EQ(RenderStateManager::SummaryWord(), (1ull << kRS_SrcBlend) | 1);
    // Dirty means different from the last flushed value, not merely written: going back to 5 and 1
    // clears both marks.
    RenderStateManager::SetRenderState(kRS_SrcBlend, 5);
    RenderStateManager::SetSamplerState(3, kSS_AddressU, 1);
    EXPECT_EQ(RenderStateManager::SummaryWord(), 0u);
    EXPECT_EQ(RenderStateManager::SamplerDirtyMask(0), 0u);

    // Stage 8 and sampler kind 10 are out of range, and such writes are ignored.
    RenderStateManager::SetSamplerState(8, kSS_AddressU, 0);
    RenderStateManager::SetSamplerState(0, 10, 0);
    EXPECT_EQ(RenderStateManager::SummaryWord(), 0u);
}

TEST_F(RenderStateTest, DefaultsMarkEverythingDirtyThoughNothingDiffers)
{
    RenderStateManager::SetDefaults();
    EXPECT_EQ(RenderStateManager::SummaryWord(), ~0ull);
    EXPECT_EQ(RenderStateManager::GetRenderState(kRS_StencilReadMask), 0xFFFFFFFFu);
    // Float states are kept as their bit patterns in 32-bit words, hence the bit_cast.
    EXPECT_EQ(std::bit_cast<float>(RenderStateManager::GetSamplerState(7, kSS_MaxMip)), 16.0f);
    EXPECT_EQ(RenderStateManager::GetRenderState(40), 0u);
}

TEST_F(RenderStateTest, ThirtyOnePushesAreKeptAndTheThirtySecondIsLost)
{
    StateConsoleCapture console;
    // The reference value equals the number of the push, so a saved value tells which push stored
    // it. The 32nd is refused, which leaves 31 on top while the current value is 32.
    for (uint32_t i = 1; i <= 32; ++i) {
        RenderStateManager::SetRenderState(kRS_StencilRef, i);
        RenderStateManager::PushStates();
    }
    EXPECT_EQ(console.Text(), "GPU state stack has run out of space\n");
    EXPECT_EQ(RenderStateManager::StackDepth(), 31);
    EXPECT_EQ(RenderStateManager::PeekPrevState(kRS_StencilRef), 31u);
    RenderStateManager::PopStates(false);
    EXPECT_EQ(RenderStateManager::GetRenderState(kRS_StencilRef), 31u);
}

TEST_F(RenderStateTest, APopWithNothingSavedChangesNothingDepartingFromZeroingEveryState)
{
    StateConsoleCapture console;
    RenderStateManager::PopStates(false);
    EXPECT_EQ(console.Text(), "Attempting to drop below bottom of GPU state stack\n");
    // The current states keep their defaults, while peeking at an empty stack gives 0.
    EXPECT_EQ(RenderStateManager::GetRenderState(kRS_ColourWriteEnable), 15u);
    EXPECT_EQ(RenderStateManager::GetRenderState(kRS_AlphaBlendEnable), 1u);
    EXPECT_EQ(RenderStateManager::PeekPrevState(kRS_ColourWriteEnable), 0u);
}

TEST_F(RenderStateTest, StateKeysRoundTripEveryTableStateButNotTheEquations)
{
    std::map<std::string, double> saved = Capture();
    ASSERT_EQ(saved.size(), 106u);
    EXPECT_EQ(saved.count("magfilter7"), 1u);
    EXPECT_EQ(saved["fogend"], 1.0);

    // Floats go in as bit patterns but leave through the keys as ordinary numbers, as the -1.5
    // below shows.
    RenderStateManager::SetRenderState(kRS_FogEnd, std::bit_cast<uint32_t>(250.5f));
    RenderStateManager::SetRenderState(kRS_StencilReadMask, 0x0F);
    RenderStateManager::SetSamplerState(7, kSS_MagFilter, 0);
    RenderStateManager::SetSamplerState(2, kSS_MipBias, std::bit_cast<uint32_t>(-1.5f));
    // The blend operation has no key, so applying the saved table can't bring it back and the 3
    // survives.
    RenderStateManager::SetRenderState(kRS_BlendOp, 3);
    EXPECT_EQ(Capture()["mipbias2"], -1.5);
    for (const auto& [key, value] : saved)
        GpuState_Apply(key.c_str(), value);
    // Exact comparison works because a double holds any 32-bit integer or finite float without
    // rounding.
    EXPECT_EQ(Capture(), saved);
    EXPECT_EQ(RenderStateManager::GetRenderState(kRS_BlendOp), 3u);
}

TEST_F(RenderStateTest, StateKeysBySamplerPrefixAndStage)
{
    // A sampler key without a digit means stage 0.
    GpuState_Apply("addressu", 0);
    EXPECT_EQ(RenderStateManager::GetSamplerState(0, kSS_AddressU), 0u);
    GpuState_Apply("addressv9", 0);
    GpuState_Apply("nosuchkey", 0);
    // Only bit 0, from addressu, is set: stage 9 and the unknown key changed nothing.
    EXPECT_EQ(RenderStateManager::SummaryWord(), 1u);
    GpuState_Apply("addressv3", 0);
    EXPECT_EQ(RenderStateManager::GetSamplerState(3, kSS_AddressV), 0u);
}

TEST_F(RenderStateTest, SerialiseWritesRenderKindsOneToThirtySeven)
{
    RenderStateManager::SetRenderState(kRS_ZEnable, 1);
    // The buffer starts at size 0 and grows with alignment 1, so its used size is exactly what was
    // written: 37 words of 4 bytes, 148.
    Buffer_Standard buffer(0, BUFFER_GROW, 1);
    EXPECT_EQ(RenderStateManager::Serialise(&buffer), 37);
    ASSERT_EQ(buffer.m_usedSize, 148);
    uint32_t first;
    std::memcpy(&first, buffer.m_data, 4);
    EXPECT_EQ(first, 1u);
}

TEST_F(RenderStateTest, APopWithTexturesBindsTheSavedOnesAgain)
{
    RenderSession session(RenderSession::Device::Recorder, 8, 8);
    GPUTexture* texture = GR_D3D_CreateTexture(2, 2, 0, 0, kFormatRGBA8);
    GR_D3D_SetTexture(1, texture);
    RenderStateManager::PushStates();
    GR_D3D_SetTexture(1, nullptr);
    // With false, the pop restores states but leaves the textures alone, so stage 1 stays empty.
    RenderStateManager::PopStates(false);
    EXPECT_FALSE(GR_D3D_StageHasTexture(1));
    // The push now saves an empty stage, and a pop with true must not bring back the older
    // texture.
    RenderStateManager::PushStates();
    RenderStateManager::PopStates(true);
    EXPECT_FALSE(GR_D3D_StageHasTexture(1));
    GR_D3D_SetTexture(1, texture);
    RenderStateManager::PushStates();
    GR_D3D_SetTexture(1, nullptr);
    RenderStateManager::PopStates(true);
    EXPECT_TRUE(GR_D3D_StageHasTexture(1));
    GR_D3D_FreeTexture(texture);
}

} // namespace
