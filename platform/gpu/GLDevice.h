// The OpenGL 3.3 core implementation of the device and its immediate context. Private to
// platform/gpu: callers see GfxDevice and GfxContext only.
//
// Invariants:
// - glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE) holds for the context's life, so memory row 0 of
//   every texture is the top row and viewport, scissor and read-back rectangles pass unchanged.
// - One vertex array object is bound for the context's life.
// - GL_READ_FRAMEBUFFER is the scratch read framebuffer except inside a copy; GL_DRAW_FRAMEBUFFER
//   is the framebuffer of the current render targets except inside a clear, resolve or present.
// - Texture uploads bind on unit kGfxTextureStages, past every stage; buffer uploads and maps use
//   GL_COPY_WRITE_BUFFER, so neither disturbs what draws read.
// - The GL state always equals the descriptions held in m_state.
#pragma once

#include "platform/gpu/GLBackend.h"
#include "platform/gpu/GfxDevice.h"
#include "platform/gpu/GfxInputLayout.h"

#include <epoxy/gl.h>

#include <array>
#include <deque>
#include <cstdint>
#include <vector>

constexpr uint32_t kGfxTextureStages = 16;
constexpr uint32_t kGfxConstantBufferSlots = 24;
constexpr uint32_t kGfxRenderTargets = 4;

// Objects by handle id: the low 20 bits are the slot index + 1, the high 12 bits a generation that
// changes whenever a slot is reused, so a stale handle finds nothing.
template <typename T>
class GLPool {
public:
    // 0, a handle every call refuses, once all 2^20 - 1 slots hold live objects.
    uint32_t Add(T value)
    {
        uint32_t index;
        if (m_free.empty() && m_slots.size() >= 0xFFFFF) {
            return 0;
        }
        if (m_free.empty()) {
            index = static_cast<uint32_t>(m_slots.size());
            m_slots.push_back({});
        } else {
            index = m_free.back();
            m_free.pop_back();
        }
        Slot& slot = m_slots[index];
        slot.value = std::move(value);
        slot.live = true;
        return (slot.generation << 20) | (index + 1);
    }

    T* Get(uint32_t id)
    {
        uint32_t index = (id & 0xFFFFF) - 1;
        if (id == 0 || index >= m_slots.size()) {
            return nullptr;
        }
        Slot& slot = m_slots[index];
        return slot.live && slot.generation == (id >> 20) ? &slot.value : nullptr;
    }

    void Remove(uint32_t id)
    {
        if (Get(id) == nullptr) {
            return;
        }
        uint32_t index = (id & 0xFFFFF) - 1;
        Slot& slot = m_slots[index];
        slot.value = T{};
        slot.live = false;
        slot.generation = slot.generation == 0xFFF ? 1 : slot.generation + 1;
        m_free.push_back(index);
    }

private:
    struct Slot {
        T value{};
        uint32_t generation = 1;
        bool live = false;
    };
    std::vector<Slot> m_slots;
    std::vector<uint32_t> m_free;
};

struct GLTextureRecord {
    GfxTexture2DDesc desc;  // mipLevels resolved to the real count
    // None for staging textures, and none yet for a target nothing has drawn into, read, copied or sampled: a
    // software driver clears a texture's whole storage when it makes it, a fault every 4 KiB, and the targets a
    // start makes may never be drawn into before the process ends (MakeStorage).
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    std::vector<uint8_t> staging;  // a staging texture's texels, tightly packed
    uint32_t references = 1;       // the creator's and one per view
    bool released = false;         // the creator has released it
    bool mapped = false;
    bool backBuffer = false;  // owned by the swap chain
    // A depth-stencil clear asked for and not yet made. A clear through a framebuffer that does not hold the texture
    // costs the software rasterizer two scenes, and most depth clears of a frame are followed by no draw that tests
    // depth: the clear is made when a draw tests the texture or anything reads or writes it, and a later clear
    // replaces what it covers.
    bool clearDepth = false;
    bool clearStencil = false;
    float clearDepthValue = 1.0f;
    uint8_t clearStencilValue = 0;
    // A colour clear asked for and not yet made: made through the framebuffer of the next draw into the texture, so
    // that the software rasterizer's scene holds the clear with the draws (the texture may be cleared while another
    // target is bound, or before the depth target joins), or when anything reads or writes it (MakeStorage).
    bool clearColour = false;
    std::array<float, 4> clearColourValue{};
    // Times it joined the framebuffer since it was last cleared, in the frame attachesFrame (GLLimits::lazyDepth).
    uint32_t attaches = 0;
    uint64_t attachesFrame = 0;
    // A colour copy asked for and not yet made (CopyColours): this texture is due the colours the texture copyOf
    // holds, and copiedTo names the texture due this one's; a texture is never both. A copy costs a software driver
    // a wait for the rasterizer and a pass over every texel, and a frame copied out of a target is mostly read once
    // and the target then cleared whole: reads of the due texture read the source instead, the source's whole clear
    // hands its storage to the due texture (MoveCopyOnClear), and anything else that would see the difference makes
    // the copy first.
    uint32_t copyOf = 0;
    uint32_t copiedTo = 0;
};

struct GLViewRecord {
    uint32_t texture = 0;
};

// A dynamic buffer renames: a discard moves it to another storage the GPU has finished with
// (reused rather than orphaned, since fresh storage costs a software rasterizer dearly). The GPU's progress is
// known from one fence per presented frame: a fence at every discard would end the rasterizer's batch there,
// cutting a frame's clear off from its draws.
constexpr uint32_t kGLBufferStorages = 4;

constexpr uint32_t kGLIndexBlock = 256;

// The largest index of indices first..first + count - 1 of an index buffer.
struct GLBufferRecord;
uint32_t GL_MaxIndex(const GLBufferRecord& buffer, uint64_t first, uint64_t count);

struct GLBufferRecord {
    GfxBufferDesc desc;
    GLuint name = 0;  // the storage draws, maps and uploads use now
    std::array<GLuint, kGLBufferStorages> storages{};
    std::array<uint64_t, kGLBufferStorages> drawnIn{};  // the submission that last drew from a storage (0: none)
    uint32_t storageCount = 0;
    uint32_t current = 0;
    bool drawnFrom = false;  // a draw read the current storage since it became current
    bool mapped = false;
    // Index buffers: their indices, and the largest of each block of kGLIndexBlock, so that a draw bounds the
    // vertices it names without reading every index.
    std::vector<uint16_t> indices;
    std::vector<uint16_t> blockMax;
};

struct GLSamplerRecord {
    GfxSamplerDesc desc;
    GLuint name = 0;
    bool owned = false;  // deleted with the state; else one of the device's kept samplers
};

// Distinct sampler descriptions the device keeps a GL sampler for, for its whole life.
constexpr size_t kGLKeptSamplers = 64;

struct GLProgramRecord {
    GLuint name = 0;
    GfxProgramInfo info;
};

// A layout keeps its elements and matches them again when used with another program.
struct GLLayoutRecord {
    std::vector<GfxInputElement> elements;
    uint32_t vertexBytes = 0;  // end of the furthest element within a vertex
    uint32_t program = 0;      // the program the attributes were matched for
    std::vector<GfxLayoutAttribute> attributes;
};

struct GLFramebuffer {
    std::array<GLuint, kGfxRenderTargets> colour{};
    GLuint depth = 0;
    GLuint name = 0;
};

// What the context has bound; the GL state mirrors it.
struct GLContextState {
    GfxProgram program;
    GfxInputLayout layout;
    GfxBuffer vertexBuffer;
    uint32_t stride = 0;
    uint32_t offset = 0;
    GfxBuffer indexBuffer;
    uint32_t indexOffset = 0;
    GfxTopology topology = GfxTopology::Undefined;
    std::array<GfxBuffer, kGfxConstantBufferSlots> constantBuffers{};
    std::array<GfxShaderResourceView, kGfxTextureStages> views{};
    std::array<GfxSamplerState, kGfxTextureStages> samplers{};
    GfxRasterizerState rasterizer;
    GfxRasterizerDesc rasterizerDesc;
    GfxBlendState blend;
    GfxBlendDesc blendDesc;
    std::array<float, 4> blendFactor{};
    GfxDepthStencilState depthStencil;
    GfxDepthStencilDesc depthStencilDesc;
    uint32_t stencilRef = 0;
    std::array<GfxRenderTargetView, kGfxRenderTargets> targets{};
    uint32_t targetCount = 0;
    GfxDepthStencilView depthTarget;
    bool depthAttached = false;  // the framebuffer holds depthTarget (GLLimits::lazyDepth)
    GLuint framebuffer = 0;  // 0: no targets, or targets without storage yet (targetsUnmade); draws go nowhere
    bool targetsUnmade = false;  // a target lacks its storage: the next draw makes it and the framebuffer
    bool clearsPending = false;  // a bound colour target has a colour clear to make before the next draw
    bool copiesPending = false;  // a bound colour target is due a copy, or another texture is due its colours
};

// The vertex attribute pointers last given to GL, so that draws from the same buffer and layout
// respecify nothing.
struct GLAttributeState {
    uint32_t layout = 0;
    uint32_t program = 0;
    GLuint buffer = 0;
    uint32_t stride = 0;
    uint32_t base = 0;
    uint32_t enabled = 0;
};

// A multiple of 6: whole triangles and whole quads of the quad index pattern. Shorter pieces cost more calls,
// longer ones more re-walking; llvmpipe is fastest around this size.
constexpr uint32_t kGLSoftwareDrawPiece = 1020;

constexpr uint32_t kGLDepthAttaches = 8;

struct GLLimits {
    int32_t maxTextureSize = 0;
    int32_t maxColourSamples = 1;
    int32_t maxDepthSamples = 1;
    float maxAnisotropy = 1.0f;
    bool s3tc = false;
    bool bptc = false;
    // The most vertices (or indices) of one triangle-list draw call: 0 for no limit. A software rasteriser whose
    // draws of clipped primitives re-walk every vertex of the call each time its small output buffer fills, so
    // that a call costs it the square of its size, gets its long lists in pieces of kGLSoftwareDrawPiece.
    uint32_t drawPiece = 0;
    // A software rasteriser draws into, blits between and samples from 8-bit colour buffers fast only when they
    // keep B, G, R, A order (llvmpipe's linear paths). With this set, single-sampled 8-bit RGBA colour textures are
    // made with an unsized internal format and BGRA data, which lets the driver keep them in that order; uploads,
    // read-backs and colours are the same either way.
    bool bgraColour = false;
    // A software rasteriser also leaves its fast paths for any framebuffer with a depth-stencil buffer, used or
    // not. With this set, the depth target joins the framebuffer only while the depth or stencil test is on (with
    // both off no draw reads or writes it), until it has joined kGLDepthAttaches times in a frame since its last
    // clear. A count kept for the whole frame would, in a frame of many passes or in drawing that presents nothing,
    // keep every depth target in every framebuffer.
    bool lazyDepth = false;
    std::array<uint32_t, static_cast<size_t>(GfxFormat::Count)> formatSupport{};
};

class GLSwapChain;
struct GLFormat;

class GLDevice final : public GfxDevice, public GfxContext {
public:
    explicit GLDevice(std::unique_ptr<GLBackend> backend);
    ~GLDevice() override;

    // Sets up the context; false and LastError() when the driver lacks what the layer needs.
    bool Init();

    // --- GfxDevice
    GfxContext& ImmediateContext() override { return *this; }
    GfxFeatureLevel FeatureLevel() const override;
    GfxDriverType DriverType() const override;
    std::string AdapterDescription() const override;
    int32_t MaxTextureSize() const override { return m_limits.maxTextureSize; }
    uint32_t CheckMultisampleQualityLevels(GfxFormat format, uint32_t sampleCount) const override;
    uint32_t CheckFormatSupport(GfxFormat format) const override;
    bool TearingSupported() const override { return m_backend->Window() != nullptr; }
    GfxResult GetDeviceRemovedReason() const override { return kGfxOk; }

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
    void SetPrimitiveTopology(GfxTopology topology) override { m_state.topology = topology; }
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
    void Flush() override { glFlush(); }

    const std::string& LastError() const override { return m_error; }

    // --- For the swap chain
    GLBackend& Backend() { return *m_backend; }
    // A back-buffer texture record owned by the swap chain; its handle never reaches Release.
    GfxResult CreateBackBuffer(int32_t width, int32_t height, GfxFormat format, GfxTexture* texture);
    // Re-makes the back buffer's storage at a new size; refused while views of it live.
    GfxResult ResizeBackBuffer(GfxTexture texture, int32_t width, int32_t height, GfxFormat format);
    void DestroyBackBuffer(GfxTexture texture);
    // Copies a texture to the window's default framebuffer, flipped to its bottom-up rows, the
    // rest of the window black.
    void BlitToWindow(GfxTexture texture);
    // kGfxOk when Present may show the texture instead of the back buffer (GfxSwapChain::ShowTexture), else the
    // failure, said.
    GfxResult CheckPresentSource(GfxTexture texture, GfxTexture backBuffer);
    // The texture is alive and not released: a present source still to be shown.
    bool LiveTexture(GfxTexture texture);
    void SwapChainGone() { m_swapChain = nullptr; }
    // A frame is presented: the commands recorded since the last fence become a submission of their own.
    void FenceSubmission();
    // A frame is presented: the counts of depth-target joins start again.
    void FrameEnded() { ++m_framesPresented; }

    GfxResult Fail(GfxResult result, std::string text);

private:
    // GLDevice.cpp
    void QueryLimits();
    void ProbeFormatSupport();
    GfxResult CheckTextureDesc(const GfxTexture2DDesc& desc);
    GfxResult CreateView(GfxObjectKind kind, GfxTexture texture, uint32_t* view);
    GLuint MakeSampler(const GfxSamplerDesc& desc);
    const GLSamplerRecord* KeptSampler(const GfxSamplerDesc& desc) const;
    GfxResult AllocateTexture(GLTextureRecord* record);
    // Whether the driver would make storage of this description, asked without making it.
    bool StorageFits(const GfxTexture2DDesc& desc) const;
    // Makes a target's deferred storage, then its pending colour clear.
    GfxResult MakeStorage(GLTextureRecord& texture);
    void MakeTargetClears();
    GfxResult CheckGLError(const char* call);
    GLTextureRecord* ViewTexture(GfxObjectKind kind, uint32_t view);
    void ReleaseTextureReference(uint32_t texture);
    void DestroyTexture(GLTextureRecord* record);
    void ReleaseView(GfxObjectKind kind, uint32_t id);
    void ReleaseBuffer(uint32_t id);

    // GLContext.cpp
    void ApplyDefaults();
    void ApplyBlend(const GfxBlendDesc& desc);
    // Whether the framebuffer is to hold the depth target now (GLLimits::lazyDepth).
    bool DepthTargetWanted();
    uint32_t AttachesOf(const GLTextureRecord& depth) const;
    // The internal and transfer formats a texture's storage is made with (GLLimits::bgraColour).
    GLFormat StorageFormat(const GfxTexture2DDesc& desc) const;
    // The vertices or indices of each draw call a draw of count of them is made of (GLLimits::drawPiece).
    uint32_t PieceOf(uint32_t count) const;
    void ApplyDepthStencil(const GfxDepthStencilDesc& desc, uint32_t stencilRef);
    void ApplyRasterizer(const GfxRasterizerDesc& desc);
    void BindStage(uint32_t stage, GLTextureRecord* texture);
    void UnbindTargetsFromStages();
    bool IsCurrentTarget(uint32_t texture);
    bool IsSampled(uint32_t texture);
    // Makes the texture's pending depth-stencil clear, if any.
    void MakePendingClear(GLTextureRecord* texture);
    void ClearDepthStencilNow(GLTextureRecord& texture, bool depth, bool stencil, float depthValue, uint8_t stencilValue);
    GLuint FramebufferFor(const std::array<GLTextureRecord*, kGfxRenderTargets>& colour, GLTextureRecord* depth,
                          uint32_t count);
    void ForgetFramebuffers(GLuint texture);
    void RebindTargets();
    // The bound colour targets and the depth target the framebuffer is to hold now.
    GLTextureRecord* BoundTargets(std::array<GLTextureRecord*, kGfxRenderTargets>* colour);
    // Before a draw: the storage of the bound targets and their framebuffer.
    GfxResult MakeTargets();
    void ClearColourNow(GLTextureRecord& texture, int32_t drawBuffer, const float rgba[4]);
    GfxResult CheckDrawable(const GLProgramRecord** program);
    // The vertex inputs of a draw that reads vertices first..last (offset by the buffer's offset, which moves
    // first); refused when they lie past the buffer's end.
    GfxResult PrepareVertices(const GLProgramRecord& program, uint64_t* first, uint64_t last);
    void ApplyAttributes(const GLLayoutRecord& layout, uint32_t layoutId, const GLBufferRecord& buffer, uint32_t base);
    int32_t BoundColourIndex(const GLTextureRecord& texture);
    void AttachScratch(GLenum binding, GLTextureRecord& texture, uint32_t level);
    void DetachScratch(GLenum binding);

    // GLProgram.cpp
    GfxResult MatchLayout(GLLayoutRecord* layout, uint32_t programId, const GLProgramRecord& program);

    // GLTransfer.cpp
    void DiscardStorage(GLBufferRecord* buffer);
    // Submissions: the commands between two fences (FenceSubmission). A storage is free again once the
    // submission that last drew from it has finished.
    void RefreshCompleted();
    void WaitForSubmission(uint64_t serial);
    GfxResult ReadTexels(GLTextureRecord& src, uint32_t level, const GfxBox& box, uint8_t* out,
                         uint32_t outPitch);
    GfxResult WriteTexels(GLTextureRecord& dst, uint32_t level, const GfxBox& box, const uint8_t* data,
                          uint32_t rowPitch);
    GfxResult CopyToStaging(GLTextureRecord& dst, uint32_t dstX, uint32_t dstY, GLTextureRecord& src,
                            uint32_t srcLevel, const GfxBox& box);
    GfxResult CopyFromStaging(GLTextureRecord& dst, uint32_t dstX, uint32_t dstY, const GLTextureRecord& src,
                              const GfxBox& box);
    // Deferred colour copies (GLTextureRecord::copyOf).
    void BlitColours(GLTextureRecord& to, GLTextureRecord& from);
    // Makes the copy the texture is due, now.
    void MakeCopy(GLTextureRecord& to);
    // Before the texture is read where it is: the copy it is due.
    void MakeCopyBeforeRead(GLTextureRecord& texture);
    // Before the texture is written: the copy it is due, and the copy another texture is due of it.
    void MakeCopiesBeforeWrite(GLTextureRecord& texture);
    // Before a draw: the copies that concern the bound colour targets.
    void MakeTargetCopies();
    // The texture whose storage holds the colours this one's level 0 shows: its source while it is due a copy.
    GLTextureRecord& ColoursHolder(GLTextureRecord& texture);
    // A whole colour clear of the texture (id) comes next: a copy it is due is dropped, and a texture due its colours
    // takes its storage in exchange for its own where the two storages are alike, else is copied now.
    void MoveCopyOnClear(uint32_t id, GLTextureRecord& texture);
    // The copy the texture is due is dropped (its source no longer owes it one).
    void DropDueCopy(GLTextureRecord& texture);
    // The texture's colours go (its storage dropped, or all of it overwritten): the copy it is due is dropped, one
    // due of it is made.
    void ForgetCopies(GLTextureRecord& texture);

    std::unique_ptr<GLBackend> m_backend;
    std::string m_error;
    GLLimits m_limits;
    GLuint m_vertexArray = 0;
    GLuint m_readFramebuffer = 0;
    GLuint m_drawFramebuffer = 0;
    GLuint m_defaultSampler = 0;
    // One GL sampler per distinct description, as a D3D device shares its state objects: a renderer that
    // releases and makes a sampler state at each change of it binds the sampler the driver holds already,
    // instead of a new one whose state the driver validates again at the next draw.
    std::vector<GLSamplerRecord> m_keptSamplers;

    GLPool<GLTextureRecord> m_textures;
    GLPool<GLViewRecord> m_views[3];  // shader-resource, render-target, depth-stencil
    GLPool<GLBufferRecord> m_buffers;
    GLPool<GfxBlendDesc> m_blendStates;
    GLPool<GfxDepthStencilDesc> m_depthStencilStates;
    GLPool<GfxRasterizerDesc> m_rasterizerStates;
    GLPool<GLSamplerRecord> m_samplers;
    GLPool<GLProgramRecord> m_programs;
    GLPool<GLLayoutRecord> m_layouts;
    std::vector<GLFramebuffer> m_framebuffers;

    GLContextState m_state;
    GLAttributeState m_attributes;
    GLSwapChain* m_swapChain = nullptr;

    struct GLSubmission {
        uint64_t serial;
        GLsync fence;
    };
    std::deque<GLSubmission> m_submissions; // fenced and not known finished, oldest first
    uint64_t m_serial = 1;                  // the submission being recorded
    uint64_t m_completed = 0;               // every submission up to this one has finished
    uint64_t m_framesPresented = 0;         // GLLimits::lazyDepth: frames of the depth targets' join counts
};

// Index of a view kind in GLDevice's view pools.
constexpr int GL_ViewPool(GfxObjectKind kind)
{
    return kind - kGfxObjectShaderResourceView;
}

// Internal formats and pixel-transfer formats of the texture formats.
struct GLFormat {
    GLenum internalFormat;
    GLenum transferFormat;
    GLenum transferType;
};
const GLFormat& GL_Format(GfxFormat format);

// Whether a colour copy (or a present in the back buffer's place) can take the texture for the other: a
// single-sampled default colour texture of the other's size and storage.
bool GL_ColoursFit(const GLTextureRecord& texture, const GLTextureRecord& other);
