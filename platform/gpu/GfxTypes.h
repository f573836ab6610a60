// The graphics layer's vocabulary: results, formats, object handles and the descriptions objects
// are made from. Values the renderer hands straight through (blend factors, comparisons, stencil
// operations, cull and fill modes, topologies, sampler filters, result codes) keep Direct3D 11's
// numbering, so that the renderer's own mapping tables produce them directly.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

// Results: 0 succeeds, negative values fail. The values are the HRESULTs the renderer reports.
enum GfxResult : int32_t {
    kGfxOk = 0,
    kGfxFail = static_cast<int32_t>(0x80004005),
    kGfxInvalidArg = static_cast<int32_t>(0x80070057),
    kGfxOutOfMemory = static_cast<int32_t>(0x8007000E),
    kGfxInvalidCall = static_cast<int32_t>(0x887A0001),
    kGfxNotFound = static_cast<int32_t>(0x887A0002),
    kGfxUnsupported = static_cast<int32_t>(0x887A0004),
    kGfxDeviceRemoved = static_cast<int32_t>(0x887A0005),
    kGfxWasStillDrawing = static_cast<int32_t>(0x887A000A),
    kGfxNotCurrentlyAvailable = static_cast<int32_t>(0x887A0022),
};

// Texel and vertex-element formats. Textures use the first group (B8G8R8A8_UNORM only as the swap
// chain's back buffer), vertex elements the second; R24G8_TYPELESS is the depth-stencil texture
// format (24-bit depth in the low bits of each 32-bit texel, stencil in the top byte) and
// D24_UNORM_S8_UINT names the same storage in capability queries.
enum class GfxFormat : uint8_t {
    UNKNOWN,
    R8G8B8A8_UNORM,
    B8G8R8A8_UNORM,
    B4G4R4A4_UNORM,
    R8_UNORM,
    R8G8_UNORM,
    R16_FLOAT,
    R32_FLOAT,
    R16G16B16A16_FLOAT,
    R32G32B32A32_FLOAT,
    BC1_UNORM,
    BC2_UNORM,
    BC3_UNORM,
    BC7_UNORM,
    R24G8_TYPELESS,
    D24_UNORM_S8_UINT,
    R32G32_FLOAT,
    R32G32B32_FLOAT,
    R8G8B8A8_UINT,
    Count,
};

// Handles to device objects; 0 is none. A handle is only valid on the device that made it.
enum GfxObjectKind : uint8_t {
    kGfxObjectTexture,
    kGfxObjectShaderResourceView,
    kGfxObjectRenderTargetView,
    kGfxObjectDepthStencilView,
    kGfxObjectBuffer,
    kGfxObjectBlendState,
    kGfxObjectDepthStencilState,
    kGfxObjectRasterizerState,
    kGfxObjectSamplerState,
    kGfxObjectProgram,
    kGfxObjectInputLayout,
    kGfxObjectKindCount,
};

template <GfxObjectKind Kind>
struct GfxHandle {
    static constexpr GfxObjectKind kKind = Kind;
    uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(GfxHandle, GfxHandle) = default;
};

using GfxTexture = GfxHandle<kGfxObjectTexture>;
using GfxShaderResourceView = GfxHandle<kGfxObjectShaderResourceView>;
using GfxRenderTargetView = GfxHandle<kGfxObjectRenderTargetView>;
using GfxDepthStencilView = GfxHandle<kGfxObjectDepthStencilView>;
using GfxBuffer = GfxHandle<kGfxObjectBuffer>;
using GfxBlendState = GfxHandle<kGfxObjectBlendState>;
using GfxDepthStencilState = GfxHandle<kGfxObjectDepthStencilState>;
using GfxRasterizerState = GfxHandle<kGfxObjectRasterizerState>;
using GfxSamplerState = GfxHandle<kGfxObjectSamplerState>;
using GfxProgram = GfxHandle<kGfxObjectProgram>;
using GfxInputLayout = GfxHandle<kGfxObjectInputLayout>;

// --- Resources

enum class GfxUsage : uint8_t { Default, Dynamic, Staging };

enum GfxBindFlags : uint32_t {
    kGfxBindVertexBuffer = 0x1,
    kGfxBindIndexBuffer = 0x2, // 16-bit indices; made with its data, never changed
    kGfxBindConstantBuffer = 0x4,
    kGfxBindShaderResource = 0x8,
    kGfxBindRenderTarget = 0x20,
    kGfxBindDepthStencil = 0x40,
};

enum GfxCpuAccess : uint32_t {
    kGfxCpuAccessWrite = 0x1,
    kGfxCpuAccessRead = 0x2,
};

// A 2D texture. mipLevels 0 asks for the full chain. Multisampled textures (sampleCount above 1)
// have one level. Staging textures live in CPU memory: they take no bind flags, are filled and
// emptied by CopyResource / CopySubresourceRegion and read or written through Map.
struct GfxTexture2DDesc {
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipLevels = 1;
    GfxFormat format = GfxFormat::R8G8B8A8_UNORM;
    int32_t sampleCount = 1;
    GfxUsage usage = GfxUsage::Default;
    uint32_t bindFlags = kGfxBindShaderResource;
    uint32_t cpuAccess = 0;
};

// A buffer. Dynamic buffers need kGfxCpuAccessWrite and are filled through Map; constant buffers
// are a multiple of 16 bytes and bound to nothing else.
struct GfxBufferDesc {
    uint32_t byteWidth = 0;
    GfxUsage usage = GfxUsage::Default;
    uint32_t bindFlags = kGfxBindVertexBuffer;
    uint32_t cpuAccess = 0;
};

// The quad index pattern: a quad's four vertices in corner order (top-left, top-right, bottom-right, bottom-left)
// make the triangles (0, 1, 2) and (2, 3, 0). Gfx_CreateQuadIndexBuffer holds it for this many quads, vertex 4q
// onwards for quad q, so that a batch of quads costs 4 vertices each instead of 6.
constexpr uint16_t kGfxQuadPattern[6] = {0, 1, 2, 2, 3, 0};
constexpr uint32_t kGfxQuadIndexQuads = 16384; // 65536 vertices: the whole range of 16-bit indices

enum class GfxMap : uint8_t { Read = 1, Write = 2, ReadWrite = 3, WriteDiscard = 4, WriteNoOverwrite = 5 };

struct GfxMapped {
    void* data = nullptr;
    uint32_t rowPitch = 0;
};

// Rectangles in texels (or bytes for buffers) from the top-left, right and bottom exclusive.
struct GfxBox {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 1;
};

struct GfxRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// --- Fixed-function state

enum class GfxBlend : uint8_t {
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
    SrcAlphaSat = 11,
    BlendFactor = 14,
    InvBlendFactor = 15,
};

enum class GfxBlendOp : uint8_t { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 };

enum GfxColourWrite : uint8_t {
    kGfxColourWriteRed = 1,
    kGfxColourWriteGreen = 2,
    kGfxColourWriteBlue = 4,
    kGfxColourWriteAlpha = 8,
    kGfxColourWriteAll = 15,
};

// One blend for every render target (no independent blend, no alpha-to-coverage).
struct GfxBlendDesc {
    bool enable = false;
    GfxBlend src = GfxBlend::One;
    GfxBlend dest = GfxBlend::Zero;
    GfxBlendOp op = GfxBlendOp::Add;
    GfxBlend srcAlpha = GfxBlend::One;
    GfxBlend destAlpha = GfxBlend::Zero;
    GfxBlendOp opAlpha = GfxBlendOp::Add;
    uint8_t writeMask = kGfxColourWriteAll;
};

enum class GfxComparison : uint8_t {
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

enum class GfxStencilOp : uint8_t {
    Keep = 1,
    Zero = 2,
    Replace = 3,
    IncrSat = 4,
    DecrSat = 5,
    Invert = 6,
    Incr = 7,
    Decr = 8,
};

struct GfxStencilFace {
    GfxStencilOp fail = GfxStencilOp::Keep;
    GfxStencilOp depthFail = GfxStencilOp::Keep;
    GfxStencilOp pass = GfxStencilOp::Keep;
    GfxComparison func = GfxComparison::Always;
};

// The stencil test is (reference & readMask) func (stored & readMask).
struct GfxDepthStencilDesc {
    bool depthEnable = true;
    bool depthWrite = true;
    GfxComparison depthFunc = GfxComparison::Less;
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0xFF;
    uint8_t stencilWriteMask = 0xFF;
    GfxStencilFace front;
    GfxStencilFace back;
};

enum class GfxFill : uint8_t { Wireframe = 2, Solid = 3 };
enum class GfxCull : uint8_t { None = 1, Front = 2, Back = 3 };

// Front faces are those whose vertices run clockwise as seen on the target (top-down), unless
// frontCounterClockwise is set.
struct GfxRasterizerDesc {
    GfxFill fill = GfxFill::Solid;
    GfxCull cull = GfxCull::Back;
    bool frontCounterClockwise = false;
    bool depthClipEnable = true;
    bool scissorEnable = false;
};

// Sampler filters: a sum of the linear bits, or anisotropic.
enum GfxFilter : uint32_t {
    kGfxFilterPoint = 0x0,
    kGfxFilterMipLinear = 0x1,
    kGfxFilterMagLinear = 0x4,
    kGfxFilterMinLinear = 0x10,
    kGfxFilterLinear = 0x15,
    kGfxFilterAnisotropic = 0x55,
};

enum class GfxAddress : uint8_t { Wrap = 1, Clamp = 3 };

struct GfxSamplerDesc {
    uint32_t filter = kGfxFilterLinear;
    GfxAddress addressU = GfxAddress::Clamp;
    GfxAddress addressV = GfxAddress::Clamp;
    GfxAddress addressW = GfxAddress::Clamp;
    float mipLODBias = 0.0f;
    uint32_t maxAnisotropy = 1;
    float minLOD = -FLT_MAX;
    float maxLOD = FLT_MAX;

    friend bool operator==(const GfxSamplerDesc&, const GfxSamplerDesc&) = default;
};

// Viewport in pixels from the top-left of the target; depth maps clip z 0..1 to minDepth..maxDepth.
struct GfxViewport {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;
};

enum GfxClearFlags : uint32_t {
    kGfxClearDepth = 0x1,
    kGfxClearStencil = 0x2,
};

enum class GfxTopology : uint8_t {
    Undefined = 0,
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
};

// --- Programs

// A vertex input of the program's GLSL, named by its attribute name, and the semantic that input
// layouts match it by (compared case-insensitively, e.g. "POSITION", 0).
struct GfxProgramInput {
    std::string name;
    std::string semantic;
    uint32_t semanticIndex = 0;
};

// A fixed slot for a uniform block or a sampler, by its GLSL name.
struct GfxSlotBinding {
    std::string name;
    int32_t slot = 0;
};

// A vertex and a pixel shader in GLSL 330 core (each source carries its own #version line).
// Every vertex input the vertex shader reads must be listed in inputs. Uniform blocks are the
// program's constant buffers and sampler uniforms its texture stages; both take the slots given
// here and the lowest free slots otherwise. Uniforms outside a block are refused.
struct GfxProgramDesc {
    std::string vertexSource;
    std::string pixelSource;
    std::vector<GfxProgramInput> inputs;
    std::vector<GfxSlotBinding> constantBuffers;
    std::vector<GfxSlotBinding> samplers;
};

enum class GfxShaderStage : uint8_t { None, Vertex, Pixel, Link };

enum GfxStageBits : uint32_t {
    kGfxStageVertex = 1,
    kGfxStagePixel = 2,
};

struct GfxConstantBufferInfo {
    std::string name;
    int32_t slot = 0;
    int32_t size = 0;     // bytes the bound buffer must hold at least
    uint32_t stages = 0;  // GfxStageBits of the shaders that read it
};

enum class GfxUniformClass : uint8_t { Scalar, Vector, Matrix };
enum class GfxBaseType : uint8_t { Float, Int, Uint, Bool };

// A uniform inside a constant buffer. Vectors have rows 1; arrays have elements > 0 (their names
// without "[0]"). size spans from offset to the end of the last element's data.
struct GfxUniformInfo {
    std::string name;
    int32_t buffer = 0;  // index into GfxProgramInfo::constantBuffers
    int32_t offset = 0;
    int32_t size = 0;
    GfxUniformClass typeClass = GfxUniformClass::Scalar;
    GfxBaseType baseType = GfxBaseType::Float;
    int32_t columns = 1;
    int32_t rows = 1;
    int32_t elements = 0;
    int32_t arrayStride = 0;
    int32_t matrixStride = 0;
    bool rowMajor = false;
};

struct GfxSamplerInfo {
    std::string name;
    int32_t slot = 0;
};

struct GfxInputInfo {
    std::string name;
    std::string semantic;
    uint32_t semanticIndex = 0;
    int32_t location = 0;
    int32_t components = 4;
    bool integer = false;  // read as int/uint: needs an integer element format
};

// What a program reads, in the order of the GLSL reflection: constant buffers read by the vertex
// shader come before those read only by the pixel shader.
struct GfxProgramInfo {
    std::vector<GfxConstantBufferInfo> constantBuffers;
    std::vector<GfxUniformInfo> uniforms;
    std::vector<GfxSamplerInfo> samplers;
    std::vector<GfxInputInfo> inputs;
    GfxShaderStage failedStage = GfxShaderStage::None;  // set when creation fails
};

// One element of a vertex in slot 0's buffer.
struct GfxInputElement {
    std::string semantic;
    uint32_t semanticIndex = 0;
    GfxFormat format = GfxFormat::R32G32B32_FLOAT;
    uint32_t offset = 0;
};

// --- Device, swap chain

enum class GfxFeatureLevel : uint32_t {
    Level9_3 = 0x9300,
    Level10_0 = 0xA000,
    Level10_1 = 0xA100,
    Level11_0 = 0xB000,
};

enum class GfxDriverType : uint8_t { Hardware, Warp };

enum GfxFormatSupport : uint32_t {
    kGfxSupportTexture2D = 0x20,
    kGfxSupportShaderSample = 0x100,
    kGfxSupportRenderTarget = 0x4000,
    kGfxSupportBlendable = 0x8000,
    kGfxSupportDepthStencil = 0x10000,
};

enum GfxPresentFlags : uint32_t {
    kGfxPresentRestart = 0x4,
    kGfxPresentDoNotWait = 0x8,
    kGfxPresentAllowTearing = 0x200,
};

enum GfxSwapChainFlags : uint32_t {
    kGfxSwapChainAllowModeSwitch = 0x2,
    kGfxSwapChainAllowTearing = 0x800,
};

struct GfxSwapChainDesc {
    int32_t width = 0;
    int32_t height = 0;
    GfxFormat format = GfxFormat::B8G8R8A8_UNORM;
    int32_t bufferCount = 2;
    bool fullscreen = false;  // tries exclusive full screen at creation; GetFullscreenState tells
    uint32_t flags = kGfxSwapChainAllowModeSwitch;
};

// The display that holds the window (the primary headless monitor when headless).
struct GfxOutputDesc {
    std::string name;
    GfxRect desktop;
    int32_t refreshRate = 0;  // Hz, 0 when unknown
};

struct GfxFrameStatistics {
    uint32_t presentCount = 0;
    int64_t syncMicros = 0;  // time of the last vertical blank on the monotonic clock
};
