// A stand-in for the device, its context and swap chain that draws nothing and records every call
// as one line of text, for unit tests of code that only issues calls.
//
// Each call is recorded as "Name(arguments)" with handles as their ids, formats and results by
// name, descriptions field by field, and " -> id" after calls that make an object, e.g.
//   "CreateBlendState(enable=1 src=5 dest=6 op=1 srcAlpha=5 destAlpha=6 opAlpha=1 mask=15) -> 1"
//   "SetConstantBuffer(0, 4)", "Draw(6, 0)", "Present(1, 0x0)".
// Calls succeed unless a result was scripted for them; buffer contents are kept, so uploaded bytes
// can be compared; mapped staging textures hold zeros. GetDeviceRemovedReason gives the result
// scripted for it (without using it up). CreateInputLayout applies the layer's matching rule (Gfx_MatchInputs) to the
// inputs of the program's info, and CreateTexture2D refuses sizes above MaxTextureSize().
#pragma once

#include "platform/gpu/GfxDevice.h"

#include <map>
#include <string>
#include <vector>

class GfxRecorder final : public GfxDevice, public GfxContext {
public:
    GfxRecorder() = default;

    // --- What tests read and set
    const std::vector<std::string>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    // The next `times` calls of the method (by its name, e.g. "Present") give result, with error as
    // LastError() when it is a failure; times -1 means every later call.
    void ScriptResult(const std::string& method, GfxResult result, int times = 1, std::string error = {});
    // The info the next CreateProgram reports (and that its input layouts are matched against).
    void SetNextProgramInfo(GfxProgramInfo info) { m_nextProgramInfo = std::move(info); }
    // The bytes a buffer holds after initial data, uploads and maps; empty for an unknown buffer.
    const std::vector<uint8_t>& BufferContents(GfxBuffer buffer) const;
    // Returned by a swap chain's GetFrameStatistics once a result of kGfxOk is scripted for it.
    void SetFrameStatistics(const GfxFrameStatistics& statistics) { m_frameStatistics = statistics; }
    void SetFeatureLevel(GfxFeatureLevel level) { m_featureLevel = level; }
    void SetMaxTextureSize(int32_t size) { m_maxTextureSize = size; }
    // Sample counts up to this are supported for every texture format.
    void SetMaxSamples(uint32_t samples) { m_maxSamples = samples; }

    // --- GfxDevice
    GfxContext& ImmediateContext() override { return *this; }
    GfxFeatureLevel FeatureLevel() const override { return m_featureLevel; }
    GfxDriverType DriverType() const override { return GfxDriverType::Hardware; }
    std::string AdapterDescription() const override { return "recording device"; }
    int32_t MaxTextureSize() const override { return m_maxTextureSize; }
    uint32_t CheckMultisampleQualityLevels(GfxFormat format, uint32_t sampleCount) const override;
    uint32_t CheckFormatSupport(GfxFormat format) const override;
    bool TearingSupported() const override { return true; }
    GfxResult GetDeviceRemovedReason() const override;
    GfxResult CreateTexture2D(const GfxTexture2DDesc& desc, GfxTexture* texture) override;
    GfxResult CreateShaderResourceView(GfxTexture texture, GfxShaderResourceView* view) override;
    GfxResult CreateRenderTargetView(GfxTexture texture, GfxRenderTargetView* view) override;
    GfxResult CreateDepthStencilView(GfxTexture texture, GfxDepthStencilView* view) override;
    GfxResult CreateBuffer(const GfxBufferDesc& desc, const void* initialData, GfxBuffer* buffer) override;
    GfxResult CreateBlendState(const GfxBlendDesc& desc, GfxBlendState* state) override;
    GfxResult CreateDepthStencilState(const GfxDepthStencilDesc& desc, GfxDepthStencilState* state) override;
    GfxResult CreateRasterizerState(const GfxRasterizerDesc& desc, GfxRasterizerState* state) override;
    GfxResult CreateSamplerState(const GfxSamplerDesc& desc, GfxSamplerState* state) override;
    GfxResult CreateProgram(const GfxProgramDesc& desc, GfxProgram* program, GfxProgramInfo* info) override;
    GfxResult CreateInputLayout(const GfxInputElement* elements, uint32_t count, GfxProgram program,
                                GfxInputLayout* layout) override;
    GfxResult CreateSwapChain(const GfxSwapChainDesc& desc, std::unique_ptr<GfxSwapChain>* swapChain) override;
    void ReleaseObject(GfxObjectKind kind, uint32_t id) override;

    // --- GfxContext
    void SetInputLayout(GfxInputLayout layout) override;
    void SetVertexBuffer(GfxBuffer buffer, uint32_t stride, uint32_t offset) override;
    void SetPrimitiveTopology(GfxTopology topology) override;
    void SetIndexBuffer(GfxBuffer buffer, uint32_t offset) override;
    void SetProgram(GfxProgram program) override;
    GfxResult SetConstantBuffer(uint32_t slot, GfxBuffer buffer) override;
    GfxResult SetShaderResource(uint32_t stage, GfxShaderResourceView view) override;
    GfxResult SetSampler(uint32_t stage, GfxSamplerState sampler) override;
    void SetRasterizerState(GfxRasterizerState state) override;
    void SetViewport(const GfxViewport& viewport) override;
    void SetScissorRect(const GfxRect& rect) override;
    void SetBlendState(GfxBlendState state, const float blendFactor[4]) override;
    void SetDepthStencilState(GfxDepthStencilState state, uint32_t stencilRef) override;
    GfxResult SetRenderTargets(uint32_t count, const GfxRenderTargetView* views, GfxDepthStencilView depth) override;
    GfxResult ClearRenderTargetView(GfxRenderTargetView view, const float rgba[4]) override;
    GfxResult ClearDepthStencilView(GfxDepthStencilView view, uint32_t flags, float depth, uint8_t stencil) override;
    GfxResult Draw(uint32_t vertexCount, uint32_t startVertex) override;
    GfxResult DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override;
    GfxResult Map(GfxBuffer buffer, GfxMap mode, void** data) override;
    void Unmap(GfxBuffer buffer) override;
    GfxResult Map(GfxTexture staging, GfxMap mode, GfxMapped* mapped) override;
    void Unmap(GfxTexture staging) override;
    GfxResult UpdateSubresource(GfxBuffer buffer, const GfxBox* box, const void* data) override;
    GfxResult UpdateSubresource(GfxTexture texture, uint32_t level, const GfxBox* box, const void* data,
                                uint32_t rowPitch) override;
    GfxResult CopySubresourceRegion(GfxTexture dst, uint32_t dstX, uint32_t dstY, GfxTexture src, uint32_t srcLevel,
                                    const GfxBox* srcBox) override;
    GfxResult CopyResource(GfxTexture dst, GfxTexture src) override;
    GfxResult ResolveSubresource(GfxTexture dst, GfxTexture src) override;
    GfxResult CopyColours(GfxTexture dst, GfxTexture src) override;
    void Flush() override;

    const std::string& LastError() const override { return m_error; }

    // For the recording swap chain: records a call and gives its scripted result (kGfxOk when none,
    // or fallback for the calls that fail on this platform's displays).
    GfxResult Record(const std::string& method, const std::string& arguments, GfxResult fallback = kGfxOk);
    const GfxFrameStatistics& FrameStatistics() const { return m_frameStatistics; }

private:
    struct Script {
        GfxResult result;
        int times;
        std::string error;
    };

    uint32_t NextId(GfxObjectKind kind) { return ++m_nextIds[kind]; }
    // Records a Create call; on success the object's id is appended and stored in *id.
    GfxResult RecordCreate(GfxObjectKind kind, const std::string& method, const std::string& arguments, uint32_t* id);

    std::vector<std::string> m_calls;
    std::map<std::string, Script> m_scripts;
    std::string m_error;
    uint32_t m_nextIds[kGfxObjectKindCount] = {};
    GfxFeatureLevel m_featureLevel = GfxFeatureLevel::Level11_0;
    int32_t m_maxTextureSize = 16384;
    uint32_t m_maxSamples = 4;
    GfxProgramInfo m_nextProgramInfo;
    std::map<uint32_t, GfxProgramInfo> m_programs;
    std::map<uint32_t, std::vector<uint8_t>> m_buffers;
    struct Staging {
        std::vector<uint8_t> bytes;  // zeros: nothing is ever drawn
        uint32_t rowPitch = 0;
    };
    std::map<uint32_t, Staging> m_staging;
    GfxFrameStatistics m_frameStatistics;
};
