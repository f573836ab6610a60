// The graphics device the renderer draws through: a device that makes objects, its immediate
// context that draws, copies and maps, and the swap chain of the window.
//
// Conventions at this boundary:
// - Every target is addressed from its top-left: viewports, scissor rectangles, texture rows
//   (row 0 is the top row of uploads and read-backs), and clip-space y = +1 is the top.
// - Clip-space z 0..1 maps to the viewport's depth range; window depth equals clip z.
// - Matrices are bytes the renderer hands through: row-major 4 x 4 floats for row vectors read by
//   a GLSL mat4 give its transpose, so shaders write `matrix * vec4(position, 1.0)`.
// - Clears fill the whole view, whatever the viewport, scissor and write masks.
// - A texture bound as a render target is unbound from every texture stage, and binding a
//   current target to a stage binds nothing there, so no texture is read and written at once.
// - Objects live from their Create call to Release; a view keeps its texture alive, though the
//   texture's own handle is spent once released. Releasing an object that is still bound unbinds
//   it. Handles are checked: a stale or unknown one is refused, never followed.
//
// Everything runs on the thread that made the device; the device's context is current there, and a
// thread has one device at a time.
#pragma once

#include "platform/gpu/GfxTypes.h"

#include <memory>

struct SDL_Window;

class GfxSwapChain;

// The immediate context.
class GfxContext {
public:
    virtual ~GfxContext() = default;

    // Input assembly: one vertex buffer (slot 0), its layout and the primitive topology.
    virtual void SetInputLayout(GfxInputLayout layout) = 0;
    virtual void SetVertexBuffer(GfxBuffer buffer, uint32_t stride, uint32_t offset) = 0;
    virtual void SetPrimitiveTopology(GfxTopology topology) = 0;
    // The index buffer (16-bit indices) that DrawIndexed reads, from a byte offset.
    virtual void SetIndexBuffer(GfxBuffer buffer, uint32_t offset) = 0;

    // The vertex and pixel shader pair, its constant buffers and its texture stages.
    virtual void SetProgram(GfxProgram program) = 0;
    virtual GfxResult SetConstantBuffer(uint32_t slot, GfxBuffer buffer) = 0;
    virtual GfxResult SetShaderResource(uint32_t stage, GfxShaderResourceView view) = 0;
    // A null sampler means the default sampler (linear, clamped).
    virtual GfxResult SetSampler(uint32_t stage, GfxSamplerState sampler) = 0;

    // Rasterizer and output merger; a null state means the state of a default description.
    virtual void SetRasterizerState(GfxRasterizerState state) = 0;
    virtual void SetViewport(const GfxViewport& viewport) = 0;
    virtual void SetScissorRect(const GfxRect& rect) = 0;
    virtual void SetBlendState(GfxBlendState state, const float blendFactor[4]) = 0;
    virtual void SetDepthStencilState(GfxDepthStencilState state, uint32_t stencilRef) = 0;
    // Up to 4 colour targets and an optional depth target, all of one size. With none of either,
    // draws go nowhere.
    virtual GfxResult SetRenderTargets(uint32_t count, const GfxRenderTargetView* views,
                                       GfxDepthStencilView depth) = 0;

    virtual GfxResult ClearRenderTargetView(GfxRenderTargetView view, const float rgba[4]) = 0;
    // flags: kGfxClearDepth and/or kGfxClearStencil.
    virtual GfxResult ClearDepthStencilView(GfxDepthStencilView view, uint32_t flags, float depth,
                                            uint8_t stencil) = 0;

    // Draws vertexCount vertices from startVertex. Refused (nothing drawn) without a program, with
    // a layout that lacks an input the program reads, with a vertex buffer that is mapped, or with
    // a constant buffer slot the program reads that holds no buffer or too small a one.
    virtual GfxResult Draw(uint32_t vertexCount, uint32_t startVertex) = 0;
    // Draws indexCount vertices named by the index buffer from startIndex, each index plus baseVertex. Refused as
    // Draw is, and also without an index buffer, or when the indices or the vertices they name lie past the ends of
    // their buffers.
    virtual GfxResult DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) = 0;

    // Dynamic buffers: WriteDiscard gives fresh contents, WriteNoOverwrite keeps what is there
    // and promises not to touch bytes a pending draw reads. The pointer is valid until Unmap.
    virtual GfxResult Map(GfxBuffer buffer, GfxMap mode, void** data) = 0;
    virtual void Unmap(GfxBuffer buffer) = 0;
    // Staging textures: Read, Write or ReadWrite; rows top to bottom, rowPitch bytes apart.
    virtual GfxResult Map(GfxTexture staging, GfxMap mode, GfxMapped* mapped) = 0;
    virtual void Unmap(GfxTexture staging) = 0;

    // Writes bytes box.left..box.right of a buffer (the whole buffer for a null box).
    virtual GfxResult UpdateSubresource(GfxBuffer buffer, const GfxBox* box, const void* data) = 0;
    // Writes a rectangle of a texture level (the whole level for a null box) from rows rowPitch
    // bytes apart. Boxes of block-compressed formats are block-aligned.
    virtual GfxResult UpdateSubresource(GfxTexture texture, uint32_t level, const GfxBox* box,
                                        const void* data, uint32_t rowPitch) = 0;

    // Copies between a staging texture and a default texture of the same format, either way:
    // a rectangle of srcLevel (all of it for a null box) to (dstX, dstY) of the destination's
    // level 0, or level 0 whole. Depth-stencil texels arrive in the staging texture as 32-bit
    // words with depth in the low 24 bits and stencil in the top byte, and leave it the same way.
    virtual GfxResult CopySubresourceRegion(GfxTexture dst, uint32_t dstX, uint32_t dstY,
                                            GfxTexture src, uint32_t srcLevel, const GfxBox* srcBox) = 0;
    virtual GfxResult CopyResource(GfxTexture dst, GfxTexture src) = 0;
    // Resolves a multisampled colour texture into a single-sampled one of the same size and format.
    virtual GfxResult ResolveSubresource(GfxTexture dst, GfxTexture src) = 0;
    // Copies the colours of a single-sampled default colour texture's level 0 into another of the same size,
    // texel for texel; the two may order their channels differently (R8G8B8A8 into B8G8R8A8), as the colours
    // are copied and not the bytes. What a draw of the source over the whole destination gives with no blending,
    // no fog and every channel written, at the cost of a copy.
    virtual GfxResult CopyColours(GfxTexture dst, GfxTexture src) = 0;

    virtual void Flush() = 0;

    // Text of the last failure of any call of the device or this context.
    virtual const std::string& LastError() const = 0;
};

// The device: capabilities and the creation and release of objects.
class GfxDevice {
public:
    virtual ~GfxDevice() = default;

    virtual GfxContext& ImmediateContext() = 0;

    virtual GfxFeatureLevel FeatureLevel() const = 0;
    virtual GfxDriverType DriverType() const = 0;
    // The adapter's description (the renderer's name).
    virtual std::string AdapterDescription() const = 0;
    virtual int32_t MaxTextureSize() const = 0;
    // 1 when textures of the format can have sampleCount samples, else 0.
    virtual uint32_t CheckMultisampleQualityLevels(GfxFormat format, uint32_t sampleCount) const = 0;
    // GfxFormatSupport bits of the format.
    virtual uint32_t CheckFormatSupport(GfxFormat format) const = 0;
    // Whether presenting without sync may tear (shows frames at once).
    virtual bool TearingSupported() const = 0;
    // kGfxOk while the device works; a removal reason after it stopped.
    virtual GfxResult GetDeviceRemovedReason() const = 0;

    // Each Create call gives kGfxOk and the object, or a failure, no object and LastError().
    // A texture larger than MaxTextureSize() is refused with kGfxInvalidArg.
    virtual GfxResult CreateTexture2D(const GfxTexture2DDesc& desc, GfxTexture* texture) = 0;
    // Views over the whole texture (all levels) in the texture's format.
    virtual GfxResult CreateShaderResourceView(GfxTexture texture, GfxShaderResourceView* view) = 0;
    virtual GfxResult CreateRenderTargetView(GfxTexture texture, GfxRenderTargetView* view) = 0;
    virtual GfxResult CreateDepthStencilView(GfxTexture texture, GfxDepthStencilView* view) = 0;
    // initialData (byteWidth bytes) may be null, except for an index buffer: that is made with its indices
    // (default usage, an even size) and never changes.
    virtual GfxResult CreateBuffer(const GfxBufferDesc& desc, const void* initialData, GfxBuffer* buffer) = 0;
    virtual GfxResult CreateBlendState(const GfxBlendDesc& desc, GfxBlendState* state) = 0;
    virtual GfxResult CreateDepthStencilState(const GfxDepthStencilDesc& desc, GfxDepthStencilState* state) = 0;
    virtual GfxResult CreateRasterizerState(const GfxRasterizerDesc& desc, GfxRasterizerState* state) = 0;
    virtual GfxResult CreateSamplerState(const GfxSamplerDesc& desc, GfxSamplerState* state) = 0;
    // Compiles and links the pair. On success info describes what the program reads; on failure
    // LastError() is the compiler's or linker's log behind the stage ("vertex shader: ...",
    // "pixel shader: ...", "link: ...") and info->failedStage names it.
    virtual GfxResult CreateProgram(const GfxProgramDesc& desc, GfxProgram* program, GfxProgramInfo* info) = 0;
    // A layout of vertex elements for the program's inputs. Elements it does not read are left
    // out; an input it reads that no element supplies (or one of the wrong kind, integer against
    // float) refuses the layout with kGfxInvalidArg. The layout serves every program with the
    // same inputs.
    virtual GfxResult CreateInputLayout(const GfxInputElement* elements, uint32_t count, GfxProgram program,
                                        GfxInputLayout* layout) = 0;

    // The swap chain of the device's window, or of an off-screen back buffer when headless.
    // One at a time; it must be destroyed before the device.
    virtual GfxResult CreateSwapChain(const GfxSwapChainDesc& desc, std::unique_ptr<GfxSwapChain>* swapChain) = 0;

    template <GfxObjectKind Kind>
    void Release(GfxHandle<Kind> handle)
    {
        ReleaseObject(Kind, handle.id);
    }
    // Ignores 0 and ids that name no live object of the kind.
    virtual void ReleaseObject(GfxObjectKind kind, uint32_t id) = 0;

    virtual const std::string& LastError() const = 0;
};

class GfxSwapChain {
public:
    virtual ~GfxSwapChain() = default;

    virtual GfxSwapChainDesc GetDesc() const = 0;
    // The back buffer: a texture owned by the swap chain (Release does not apply to it). Draw into
    // it through a render-target view; its contents are kept after Present.
    virtual GfxTexture GetBuffer() = 0;
    // Shows the back buffer. syncInterval 0 presents at once, n waits for n vertical blanks where
    // the display allows. The flags are accepted and have no further effect here.
    virtual GfxResult Present(uint32_t syncInterval, uint32_t flags) = 0;
    // Later Presents show this texture in the back buffer's place, leaving the back buffer as it is: a frame kept in
    // a texture of its own is shown without being copied into the back buffer first. It must be a single-sampled
    // default colour texture of the back buffer's size and storage (kGfxInvalidArg otherwise); the empty handle shows
    // the back buffer again, as does a resize of the buffers or the texture's release.
    virtual GfxResult ShowTexture(GfxTexture texture) = 0;
    // Re-makes the back buffer at a new size (bufferCount and format 0 / UNKNOWN keep theirs).
    // Refused with kGfxInvalidCall while a view of the back buffer is alive.
    virtual GfxResult ResizeBuffers(int32_t bufferCount, int32_t width, int32_t height, GfxFormat format,
                                    uint32_t flags) = 0;
    // Exclusive full screen on or off.
    virtual GfxResult SetFullscreenState(bool fullscreen) = 0;
    virtual bool GetFullscreenState() const = 0;
    virtual GfxResult GetContainingOutput(GfxOutputDesc* output) = 0;
    // Neither exists on this platform's displays: both give kGfxUnsupported.
    virtual GfxResult WaitForVBlank() = 0;
    virtual GfxResult GetFrameStatistics(GfxFrameStatistics* statistics) = 0;
};

// Where the device draws: into an SDL window (made with SDL_WINDOW_OPENGL), or headless into
// off-screen targets on an EGL surfaceless context when window is null.
struct GfxDeviceConfig {
    SDL_Window* window = nullptr;
};

// The device's index buffer of the quad pattern (kGfxQuadPattern) for kGfxQuadIndexQuads quads; the caller
// releases it with the device's other objects.
GfxResult Gfx_CreateQuadIndexBuffer(GfxDevice& device, GfxBuffer* buffer);

// Makes the device and its OpenGL 3.3 core context (the driver needs clip control: GL 4.5 or
// GL_ARB_clip_control). On failure error receives the reason; a thread that already has a device
// gets kGfxInvalidCall.
GfxResult Gfx_CreateDevice(const GfxDeviceConfig& config, std::unique_ptr<GfxDevice>* device, std::string* error);
