// The recording fake: calls as comparable text, scripted results, kept buffer bytes, and the same
// input-layout rule as the real device.
#include "platform/gpu/GfxRecorder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Code under test can be checked by comparing its whole call list with expected strings. The list
// is shared by the device, its context calls and the swap chain, in the order they were made.
TEST(GfxRecorder, RecordsEachCallAsComparableText)
{
    GfxRecorder recorder;
    GfxBlendState blend;
    GfxBuffer buffer;
    const float factor[4] = {0, 0, 0, 0};
    const uint8_t initial[16] = {1, 2, 3, 4};
    const uint32_t update = 0xAABBCCDD;
    ASSERT_EQ(recorder.CreateBlendState({true, GfxBlend::SrcAlpha, GfxBlend::InvSrcAlpha, GfxBlendOp::Add, GfxBlend::SrcAlpha,
                                         GfxBlend::InvSrcAlpha, GfxBlendOp::Add, 15},
                                        &blend),
              kGfxOk);
    ASSERT_EQ(recorder.CreateBuffer({16, GfxUsage::Default, kGfxBindConstantBuffer, 0}, initial, &buffer), kGfxOk);
    recorder.SetBlendState(blend, factor);
    // For a buffer the box counts bytes from left to right, with the right end excluded: 4 to 8
    // covers exactly the four bytes of update.
    GfxBox box{4, 0, 8, 1};
    recorder.UpdateSubresource(buffer, &box, &update);
    recorder.SetConstantBuffer(1, buffer);
    recorder.Draw(6, 0);
    std::unique_ptr<GfxSwapChain> swapChain;
    ASSERT_EQ(recorder.CreateSwapChain({640, 480}, &swapChain), kGfxOk);
    // The swap chain is a separate object, yet its Present lands in the recorder's list between
    // the device calls.
    swapChain->Present(1, kGfxPresentRestart);
    recorder.Release(buffer);

    // Enumerators and flags are written as numbers, so renumbering one changes these strings.
    // Handles are counted per kind, which is why both the blend state and the buffer get 1.
    // Initial data shows only as the word "data", and the bytes of an update are not shown at all.
    const std::vector<std::string> expected = {
        "CreateBlendState(enable=1 src=5 dest=6 op=1 srcAlpha=5 destAlpha=6 opAlpha=1 mask=15) -> 1",
        "CreateBuffer(16 usage=0 bind=0x4 cpu=0x0 data) -> 1",
        "SetBlendState(1, (0 0 0 0))",
        "UpdateSubresource(1, (4 0 8 1))",
        "SetConstantBuffer(1, 1)",
        "Draw(6, 0)",
        "CreateSwapChain(640x480 B8G8R8A8_UNORM buffers=2 fullscreen=0 flags=0x2)",
        "Present(1, 0x4)",
        "Release(Buffer 1)",
    };
    // Comparing the full vectors also catches calls that are extra, missing or out of order.
    EXPECT_EQ(recorder.Calls(), expected);
}

TEST(GfxRecorder, KeepsTheBytesABufferReceives)
{
    GfxRecorder recorder;
    GfxBuffer buffer;
    ASSERT_EQ(recorder.CreateBuffer({8, GfxUsage::Dynamic, kGfxBindVertexBuffer, kGfxCpuAccessWrite}, nullptr, &buffer),
              kGfxOk);
    void* data = nullptr;
    ASSERT_EQ(recorder.Map(buffer, GfxMap::WriteDiscard, &data), kGfxOk);
    // Map must hand out storage for the full 8 bytes of the buffer, since all of them are written
    // here.
    std::memset(data, 0x11, 8);
    recorder.Unmap(buffer);
    const uint16_t word = 0x2233;
    GfxBox box{2, 0, 4, 1};
    ASSERT_EQ(recorder.UpdateSubresource(buffer, &box, &word), kGfxOk);
    // The box 2 to 4 replaces two bytes. On a little-endian machine 0x2233 is stored as 0x33,
    // 0x22, and the bytes around it keep the 0x11 written through Map.
    EXPECT_EQ(recorder.BufferContents(buffer), (std::vector<uint8_t>{0x11, 0x11, 0x33, 0x22, 0x11, 0x11, 0x11, 0x11}));
    GfxBox outside{6, 0, 10, 1};
    // The box ends at 10 in an 8-byte buffer. It must be refused before copying, as word holds
    // only two of the four bytes the box asks for.
    EXPECT_EQ(recorder.UpdateSubresource(buffer, &outside, &word), kGfxInvalidArg);
}

TEST(GfxRecorder, ScriptedResultsAnswerTheNamedCalls)
{
    GfxRecorder recorder;
    std::unique_ptr<GfxSwapChain> swapChain;
    ASSERT_EQ(recorder.CreateSwapChain({64, 64}, &swapChain), kGfxOk);
    // Without a count the script answers one call: the first Present fails and the second is back
    // to normal.
    recorder.ScriptResult("Present", kGfxDeviceRemoved);
    EXPECT_EQ(swapChain->Present(0, 0), kGfxDeviceRemoved);
    EXPECT_EQ(recorder.LastError(), "Present: DXGI_ERROR_DEVICE_REMOVED");
    EXPECT_EQ(swapChain->Present(0, 0), kGfxOk);

    EXPECT_EQ(swapChain->WaitForVBlank(), kGfxUnsupported);
    // A count of -1 does not run out after the first call, so both waits succeed where the
    // unscripted one was unsupported.
    recorder.ScriptResult("WaitForVBlank", kGfxOk, -1);
    EXPECT_EQ(swapChain->WaitForVBlank(), kGfxOk);
    EXPECT_EQ(swapChain->WaitForVBlank(), kGfxOk);
    // The result and the numbers are scripted separately; the call needs both to return useful
    // statistics.
    recorder.ScriptResult("GetFrameStatistics", kGfxOk);
    recorder.SetFrameStatistics({12, 345678});
    GfxFrameStatistics statistics;
    EXPECT_EQ(swapChain->GetFrameStatistics(&statistics), kGfxOk);
    EXPECT_EQ(statistics.presentCount, 12u);
    EXPECT_EQ(statistics.syncMicros, 345678);

    // The fourth argument replaces the default error text, which is otherwise the call's name and
    // the result, as seen for Present above.
    recorder.ScriptResult("CreateTexture2D", kGfxOutOfMemory, 1, "no memory for the page");
    GfxTexture texture;
    EXPECT_EQ(recorder.CreateTexture2D({4, 4}, &texture), kGfxOutOfMemory);
    EXPECT_FALSE(texture);
    EXPECT_EQ(recorder.LastError(), "no memory for the page");
    // The limit is inclusive: a width of 2048 passes and 4096 is refused.
    recorder.SetMaxTextureSize(2048);
    EXPECT_EQ(recorder.CreateTexture2D({4096, 4}, &texture), kGfxInvalidArg);
    EXPECT_EQ(recorder.CreateTexture2D({2048, 4}, &texture), kGfxOk);
}

TEST(GfxRecorder, InputLayoutsFollowTheMatchingRuleOfTheDevice)
{
    GfxRecorder recorder;
    GfxProgramInfo info;
    info.inputs = {{"in_Position", "POSITION", 0, 0, 3, false}, {"in_Normal", "NORMAL", 0, 1, 3, false}};
    // This has to come before CreateProgram. The recorder does not compile "vs" and "ps", so the
    // inputs that layouts are matched against come from this info.
    recorder.SetNextProgramInfo(info);
    GfxProgram program;
    GfxProgramInfo reported;
    ASSERT_EQ(recorder.CreateProgram({"vs", "ps", {}, {}, {}}, &program, &reported), kGfxOk);
    EXPECT_EQ(reported.inputs.size(), 2u);
    const GfxInputElement withoutNormal[] = {{"POSITION", 0, GfxFormat::R32G32B32_FLOAT, 0}};
    const GfxInputElement withNormal[] = {{"POSITION", 0, GfxFormat::R32G32B32_FLOAT, 0},
                                          {"NORMAL", 0, GfxFormat::R32G32B32_FLOAT, 12}};
    GfxInputLayout layout;
    EXPECT_EQ(recorder.CreateInputLayout(withoutNormal, 1, program, &layout), kGfxInvalidArg);
    // The message names the input and its semantic in the same form the real device uses.
    EXPECT_NE(recorder.LastError().find("'in_Normal' (NORMAL0)"), std::string::npos) << recorder.LastError();
    EXPECT_EQ(recorder.CreateInputLayout(withNormal, 2, program, &layout), kGfxOk);
    // The first layout that succeeds gets id 1, so the refused attempt did not use one up.
    EXPECT_EQ(layout.id, 1u);
}

} // namespace
