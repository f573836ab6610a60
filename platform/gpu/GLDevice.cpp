// The GL device: set-up of the context, capabilities, and the making and release of objects.
#include "platform/gpu/GLDevice.h"

#include "platform/gpu/GfxFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The two anisotropy enums are spelled out as numbers so the code does not depend on a GL header
// defining them. The EXT and ARB extensions share these values, which lets QueryLimits accept
// either.
constexpr GLenum kTextureMaxAnisotropy = 0x84FE;     // GL_TEXTURE_MAX_ANISOTROPY(_EXT)
constexpr GLenum kMaxTextureMaxAnisotropy = 0x84FF;  // GL_MAX_TEXTURE_MAX_ANISOTROPY(_EXT)
// Largest constant buffer that CreateBuffer accepts. The error text there spells the number out,
// so a change here needs the same change in that message.
constexpr uint32_t kMaxConstantBufferBytes = 65536;

// Indexed by the numeric value of GfxFormat, so the rows must stay in the order of that enum. Each
// row holds internal format, transfer format and transfer type. Compressed rows have no transfer
// pair because their data goes through glCompressedTexImage2D, and the rows with internal format 0
// have no texture storage and describe just a component layout and type.
constexpr GLFormat kGLFormats[] = {
    {0, 0, 0},                                                           // UNKNOWN
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},                               // R8G8B8A8_UNORM
    {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},                               // B8G8R8A8_UNORM
    {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV},                  // B4G4R4A4_UNORM: B in bits 0-3
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE},                                   // R8_UNORM
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE},                                   // R8G8_UNORM
    {GL_R16F, GL_RED, GL_HALF_FLOAT},                                    // R16_FLOAT
    {GL_R32F, GL_RED, GL_FLOAT},                                         // R32_FLOAT
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT},                                // R16G16B16A16_FLOAT
    {GL_RGBA32F, GL_RGBA, GL_FLOAT},                                     // R32G32B32A32_FLOAT
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0},                            // BC1_UNORM
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0},                            // BC2_UNORM
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0},                            // BC3_UNORM
    {GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0},                               // BC7_UNORM
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},       // R24G8_TYPELESS
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},       // D24_UNORM_S8_UINT
    {0, GL_RG, GL_FLOAT},                                                // R32G32_FLOAT
    {0, GL_RGB, GL_FLOAT},                                               // R32G32B32_FLOAT
    {0, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE},                              // R8G8B8A8_UINT
};
// This catches a format added to the enum without a row here. It compares the counts alone, so two
// swapped rows would still compile.
static_assert(std::size(kGLFormats) == static_cast<size_t>(GfxFormat::Count));

// One device per thread: GL calls go to the thread's current context, which is the device's.
thread_local bool t_deviceExists = false;

// Accepts the values 1 to 11, 14 and 15. The values 12 and 13 are a gap in the numbering, and 0 is
// refused too, so a factor left zeroed is reported at creation and not at the first draw.
bool ValidBlend(GfxBlend blend)
{
    int value = static_cast<int>(blend);
    return (value >= 1 && value <= 11) || value == 14 || value == 15;
}

bool ValidBlendOp(GfxBlendOp op)
{
    return static_cast<int>(op) >= 1 && static_cast<int>(op) <= 5;
}

bool ValidComparison(GfxComparison comparison)
{
    return static_cast<int>(comparison) >= 1 && static_cast<int>(comparison) <= 8;
}

// The three operations and the comparison must each lie in 1 to 8. CreateDepthStencilState runs
// this on both faces whatever the rest of the description says, so a caller has to fill in valid
// stencil values even for a state that does not use them.
bool ValidStencilFace(const GfxStencilFace& face)
{
    auto valid = [](GfxStencilOp op) { return static_cast<int>(op) >= 1 && static_cast<int>(op) <= 8; };
    return valid(face.fail) && valid(face.depthFail) && valid(face.pass) && ValidComparison(face.func);
}

// The anisotropic filter is matched as one whole value. Any other filter must be a combination of
// the three linear bits, where a missing bit means nearest, so 0 is valid and means nearest
// throughout.
bool ValidFilter(uint32_t filter)
{
    return filter == kGfxFilterAnisotropic ||
           (filter & ~uint32_t(kGfxFilterMipLinear | kGfxFilterMagLinear | kGfxFilterMinLinear)) == 0;
}

bool ValidAddress(GfxAddress address)
{
    return address == GfxAddress::Wrap || address == GfxAddress::Clamp;
}

// Anything but Wrap turns into clamp-to-edge. CreateSamplerState has refused other modes through
// ValidAddress before a description gets here.
GLenum GLAddress(GfxAddress address)
{
    return address == GfxAddress::Wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
}

// Both branches give a mipmapped filter, even for textures with a single level. That works because
// AllocateTexture caps GL_TEXTURE_MAX_LEVEL at the last real level, which keeps such a texture
// complete.
GLenum GLMinFilter(bool minLinear, bool mipLinear)
{
    if (minLinear) {
        return mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    }
    return mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

std::string SizeText(int32_t width, int32_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string HexText(uint32_t value)
{
    // The longest result is "0x" with eight digits and the terminator, 11 bytes, so 16 are enough
    // for any 32-bit value.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Finds out by trial whether the driver can draw to a format: it attaches a small texture to a
// temporary framebuffer and asks for completeness. It leaves texture 0 and draw framebuffer 0
// bound, so it belongs in set-up, before anything relies on those bindings.
bool IsRenderable(GfxFormat format)
{
    const GLFormat& gl = GL_Format(format);
    GLuint texture = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, gl.internalFormat, 4, 4, 0, gl.transferFormat, gl.transferType, nullptr);
    // The texture has level 0 alone, while the default maximum level expects a longer chain.
    // Capping it keeps an incomplete mip chain from influencing the framebuffer check.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
    return complete;
}

} // namespace

// A value outside the table gets the all-zero UNKNOWN row and not a read past the end, so callers
// can take the reference without testing it.
const GLFormat& GL_Format(GfxFormat format)
{
    size_t index = static_cast<size_t>(format);
    return index < std::size(kGLFormats) ? kGLFormats[index] : kGLFormats[0];
}

// The flag goes up here and not after Init, so it also covers a device whose set-up fails. The
// destructor of that device takes it down again, and the thread can make another attempt.
GLDevice::GLDevice(std::unique_ptr<GLBackend> backend) : m_backend(std::move(backend))
{
    t_deviceExists = true;
}

// The flag is thread-local, so the device has to be destroyed on the thread that made it.
// Destroyed elsewhere, it would leave its own thread marked as having a device.
GLDevice::~GLDevice()
{
    // The context takes every GL object with it.
    t_deviceExists = false;
}

// Stores the message and hands the result back, so an error path can be a single return statement.
// The text stays until the next failure replaces it; a successful call does not clear it.
GfxResult GLDevice::Fail(GfxResult result, std::string text)
{
    m_error = std::move(text);
    return result;
}

// Turns the GL error state into a result and a message. An error 0x0502 after buffer creation
// reads "CreateBuffer: OpenGL error 0x0502". Errors stay pending in GL until they are read, so
// what this reports may have been raised by any GL call since the last check, not just by the one
// named.
GfxResult GLDevice::CheckGLError(const char* call)
{
    GLenum error = glGetError();
    if (error == GL_NO_ERROR) {
        return kGfxOk;
    }
    // GL can hold several error flags and returns one per call. Emptying them here keeps a
    // leftover from being blamed on the next operation that checks.
    while (glGetError() != GL_NO_ERROR) {
    }
    char text[128];
    std::snprintf(text, sizeof text, "%s: OpenGL error 0x%04x", call, error);
    return Fail(error == GL_OUT_OF_MEMORY ? kGfxOutOfMemory : kGfxFail, text);
}

// Needs the backend's context to be current on this thread. The order matters: QueryLimits fills
// in the compression flags that ProbeFormatSupport reads and the anisotropy limit that MakeSampler
// reads. On failure the reason is left for LastError, and Gfx_CreateDevice drops the device.
bool GLDevice::Init()
{
    // The version comes as major times ten plus minor, so 3.3 is 33. A driver that reports 31 is
    // turned down with the text "3.1".
    int version = epoxy_gl_version();
    if (version < 33) {
        Fail(kGfxUnsupported, "OpenGL 3.3 is needed; the driver offers " + std::to_string(version / 10) + "." +
                                  std::to_string(version % 10));
        return false;
    }
    // Clip control is core from 4.5 on, so the extension matters for older contexts only. Without
    // it the call below would not be available.
    if (version < 45 && !epoxy_has_gl_extension("GL_ARB_clip_control")) {
        Fail(kGfxUnsupported, "the OpenGL driver lacks GL_ARB_clip_control (top-left origin, depth 0..1)");
        return false;
    }
    // Moves the clip-space origin to the upper left and the depth range to 0..1. It is context
    // state that holds for every later draw, which is why it is set once here.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // A core profile refuses to draw without a vertex array object. One is bound for the device,
    // and attribute set-up goes into it.
    glGenVertexArrays(1, &m_vertexArray);
    glBindVertexArray(m_vertexArray);
    glGenFramebuffers(1, &m_readFramebuffer);
    glGenFramebuffers(1, &m_drawFramebuffer);
    // The default alignment of 4 would pad each row. With 1, rows are tightly packed, so a
    // three-pixel-wide R8 row takes 3 bytes and not 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    QueryLimits();
    ProbeFormatSupport();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    m_defaultSampler = MakeSampler(GfxSamplerDesc{});
    ApplyDefaults();
    // This is the one error check of the whole set-up, so an error raised by any of the calls
    // above, the format probes included, makes Init fail here.
    return CheckGLError("device set-up") == kGfxOk;
}

// Reads the driver's limits once, so later checks need no GL query. The sample counts start at 1
// so that a query that writes nothing still leaves single sampling usable.
void GLDevice::QueryLimits()
{
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_limits.maxTextureSize);
    GLint samples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &samples);
    GLint colourSamples = 1;
    GLint depthSamples = 1;
    glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &colourSamples);
    glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &depthSamples);
    // A multisample texture has to satisfy both the general limit and the one for its kind. With a
    // general limit of 8 and a depth limit of 4, colour goes up to 8 and depth stops at 4.
    m_limits.maxColourSamples = std::min(samples, colourSamples);
    m_limits.maxDepthSamples = std::min(samples, depthSamples);
    if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic")) {
        glGetFloatv(kMaxTextureMaxAnisotropy, &m_limits.maxAnisotropy);
    }
    // A software rasteriser gets its own settings: a limit on the draw piece, BGRA colour storage
    // (see StorageFormat) and lazy depth. On hardware the piece is 0 and the other two are off.
    const bool software = DriverType() == GfxDriverType::Warp;
    m_limits.drawPiece = software ? kGLSoftwareDrawPiece : 0;
    m_limits.bgraColour = software;
    m_limits.lazyDepth = software;
    m_limits.s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    // BPTC compression is core from OpenGL 4.2, so the extension string is looked for on older
    // contexts.
    m_limits.bptc = epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_texture_compression_bptc");
}

// Fills the table behind CheckFormatSupport, one entry per format. Colour formats are tested on
// the driver, compressed ones follow the extension flags from QueryLimits, and depth formats are
// taken as given. Kinds without a case get 0, which makes CreateTexture2D refuse them.
void GLDevice::ProbeFormatSupport()
{
    constexpr uint32_t kSampled = kGfxSupportTexture2D | kGfxSupportShaderSample;
    for (size_t i = 0; i < m_limits.formatSupport.size(); ++i) {
        GfxFormat format = static_cast<GfxFormat>(i);
        uint32_t& support = m_limits.formatSupport[i];
        switch (Gfx_FormatInfo(format).kind) {
        case GfxFormatKind::Colour:
            support = kSampled;
            if (IsRenderable(format)) {
                support |= kGfxSupportRenderTarget | kGfxSupportBlendable;
            }
            break;
        case GfxFormatKind::Compressed: {
            bool bc7 = format == GfxFormat::BC7_UNORM;
            support = (bc7 ? m_limits.bptc : m_limits.s3tc) ? kSampled : 0;
            break;
        }
        case GfxFormatKind::DepthStencil:
            support = kSampled | kGfxSupportDepthStencil;
            break;
        default:
            support = 0;
            break;
        }
    }
}

// Derived from the largest texture size alone: 16384 or more gives 11_0, 8192 gives 10_0, and 4096
// gives 9_3. No other capability is looked at.
GfxFeatureLevel GLDevice::FeatureLevel() const
{
    if (m_limits.maxTextureSize >= 16384) {
        return GfxFeatureLevel::Level11_0;
    }
    return m_limits.maxTextureSize >= 8192 ? GfxFeatureLevel::Level10_0 : GfxFeatureLevel::Level9_3;
}

// Recognises software rasterisers by a case-sensitive search for their names anywhere in the
// renderer string. An empty or unfamiliar string counts as hardware.
GfxDriverType GLDevice::DriverType() const
{
    std::string renderer = AdapterDescription();
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "SWR"}) {
        if (renderer.find(software) != std::string::npos) {
            return GfxDriverType::Warp;
        }
    }
    return GfxDriverType::Hardware;
}

std::string GLDevice::AdapterDescription() const
{
    const GLubyte* renderer = glGetString(GL_RENDERER);
    return renderer != nullptr ? reinterpret_cast<const char*>(renderer) : "";
}

// Returns 1 when the combination can be made and 0 when it cannot; there are no further quality
// levels. One sample works for any supported format, while more need a depth or render-target
// format, since a format that can merely be sampled falls through to 0.
uint32_t GLDevice::CheckMultisampleQualityLevels(GfxFormat format, uint32_t sampleCount) const
{
    uint32_t support = CheckFormatSupport(format);
    if (sampleCount == 1) {
        return support != 0 ? 1 : 0;
    }
    // A power of two has one bit set, so clearing its lowest bit leaves 0: 4 & 3 is 0, while 6 & 5
    // is 4 and is refused. The test for 0 is separate because 0 would pass as a power of two.
    if (sampleCount == 0 || (sampleCount & (sampleCount - 1)) != 0) {
        return 0;
    }
    if (support & kGfxSupportDepthStencil) {
        return sampleCount <= static_cast<uint32_t>(m_limits.maxDepthSamples) ? 1 : 0;
    }
    if (support & kGfxSupportRenderTarget) {
        return sampleCount <= static_cast<uint32_t>(m_limits.maxColourSamples) ? 1 : 0;
    }
    return 0;
}

uint32_t GLDevice::CheckFormatSupport(GfxFormat format) const
{
    size_t index = static_cast<size_t>(format);
    return index < m_limits.formatSupport.size() ? m_limits.formatSupport[index] : 0;
}

// --- Textures

GfxResult GLDevice::CheckTextureDesc(const GfxTexture2DDesc& desc)
{
    const char* format = Gfx_FormatName(desc.format);
    if (desc.width < 1 || desc.height < 1) {
        return Fail(kGfxInvalidArg, "CreateTexture2D: size " + SizeText(desc.width, desc.height) + " is not positive");
    }
    if (desc.width > m_limits.maxTextureSize || desc.height > m_limits.maxTextureSize) {
        return Fail(kGfxInvalidArg, "CreateTexture2D: size " + SizeText(desc.width, desc.height) +
                                        " is larger than the maximum texture size (" +
                                        std::to_string(m_limits.maxTextureSize) + ")");
    }
    uint32_t support = CheckFormatSupport(desc.format);
    if (!(support & kGfxSupportTexture2D)) {
        return Fail(kGfxInvalidArg, std::string("CreateTexture2D: ") + format +
                                        " is not a texture format this driver supports");
    }
    // 0 is allowed and asks for the full chain, which CreateTexture2D works out afterwards.
    // Multisampled and staging textures must say 1 outright, since the checks below compare with
    // 1.
    if (desc.mipLevels < 0 || desc.mipLevels > Gfx_FullMipCount(desc.width, desc.height)) {
        return Fail(kGfxInvalidArg, "CreateTexture2D: " + std::to_string(desc.mipLevels) +
                                        " mip levels for a texture of " + SizeText(desc.width, desc.height));
    }
    bool multisampled = desc.sampleCount != 1;
    // The test for a count below 1 comes first, so a negative count is refused before it is passed
    // on as an unsigned number. Because usage must be Default, multisampled staging textures are
    // ruled out here as well.
    if (multisampled && (desc.sampleCount < 1 || desc.mipLevels != 1 || desc.usage != GfxUsage::Default ||
                         CheckMultisampleQualityLevels(desc.format, desc.sampleCount) == 0)) {
        return Fail(kGfxInvalidArg, "CreateTexture2D: " + std::to_string(desc.sampleCount) + " samples of " + format +
                                        " are not supported (a power of two up to " +
                                        std::to_string(m_limits.maxColourSamples) + ", one level)");
    }
    if (desc.usage == GfxUsage::Staging) {
        if (desc.bindFlags != 0 || desc.cpuAccess == 0 || desc.mipLevels != 1) {
            return Fail(kGfxInvalidArg, "CreateTexture2D: a staging texture has one level, CPU access and no bind flags");
        }
        return kGfxOk;
    }
    if (desc.usage != GfxUsage::Default || desc.cpuAccess != 0) {
        return Fail(kGfxInvalidArg, "CreateTexture2D: textures are staging, or default usage without CPU access");
    }
    constexpr uint32_t kTextureBinds = kGfxBindShaderResource | kGfxBindRenderTarget | kGfxBindDepthStencil;
    bool renderTarget = desc.bindFlags & kGfxBindRenderTarget;
    bool depthStencil = desc.bindFlags & kGfxBindDepthStencil;
    if ((desc.bindFlags & ~kTextureBinds) != 0 || (renderTarget && !(support & kGfxSupportRenderTarget)) ||
        (depthStencil && !(support & kGfxSupportDepthStencil))) {
        return Fail(kGfxInvalidArg, "CreateTexture2D: bind flags " + HexText(desc.bindFlags) + " do not suit " + format);
    }
    return kGfxOk;
}

// Gives the GL formats for a texture's storage. Both AllocateTexture and StorageFits use it, so
// the proxy test asks about the same storage that is made later. On a software device,
// single-sampled 8-bit RGBA and BGRA textures share one BGRA transfer layout, whichever order
// their own format names.
GLFormat GLDevice::StorageFormat(const GfxTexture2DDesc& desc) const
{
    const bool rgba8 = desc.format == GfxFormat::R8G8B8A8_UNORM || desc.format == GfxFormat::B8G8R8A8_UNORM;
    if (m_limits.bgraColour && rgba8 && desc.sampleCount == 1) {
        return {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE};
    }
    return GL_Format(desc.format);
}

// Makes the GL texture with undefined contents for every level in the description. The level count
// must already be resolved: a count of 0 would define no level at all. On failure the name goes
// back to 0, so the record still reads as having no storage and MakeStorage can try again.
GfxResult GLDevice::AllocateTexture(GLTextureRecord* record)
{
    const GfxTexture2DDesc& desc = record->desc;
    const GLFormat gl = StorageFormat(desc);
    record->target = desc.sampleCount > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    glGenTextures(1, &record->name);
    // The unit just past the shader stages serves as a work unit, so binding and unbinding here
    // leaves the textures of the stages alone.
    glActiveTexture(GL_TEXTURE0 + kGfxTextureStages);
    glBindTexture(record->target, record->name);
    if (desc.sampleCount > 1) {
        glTexImage2DMultisample(record->target, desc.sampleCount, gl.internalFormat, desc.width, desc.height, GL_TRUE);
    } else {
        bool compressed = Gfx_FormatInfo(desc.format).kind == GfxFormatKind::Compressed;
        for (int32_t level = 0; level < desc.mipLevels; ++level) {
            int32_t width = Gfx_LevelSize(desc.width, level);
            int32_t height = Gfx_LevelSize(desc.height, level);
            if (compressed) {
                auto bytes = static_cast<GLsizei>(Gfx_LevelBytes(desc.format, width, height));
                glCompressedTexImage2D(GL_TEXTURE_2D, level, gl.internalFormat, width, height, 0, bytes, nullptr);
            } else {
                glTexImage2D(GL_TEXTURE_2D, level, gl.internalFormat, width, height, 0, gl.transferFormat,
                             gl.transferType, nullptr);
            }
        }
        // Without this a texture with fewer levels than a full chain is incomplete and samples black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, desc.mipLevels - 1);
    }
    glBindTexture(record->target, 0);
    GfxResult result = CheckGLError("CreateTexture2D");
    if (result != kGfxOk) {
        glDeleteTextures(1, &record->name);
        record->name = 0;
    }
    return result;
}

GfxResult GLDevice::CreateTexture2D(const GfxTexture2DDesc& desc, GfxTexture* texture)
{
    *texture = {};
    // The handle was cleared before this, so a caller that ignores the result holds an empty
    // handle and not an old one.
    GfxResult result = CheckTextureDesc(desc);
    if (result != kGfxOk) {
        return result;
    }
    GLTextureRecord record;
    record.desc = desc;
    // The count is resolved in the record's copy before any storage is considered, since
    // allocation loops over it. A 256 x 64 texture asked for with 0 levels gets the chain down to
    // 1 x 1, which is 9 levels.
    if (record.desc.mipLevels == 0) {
        record.desc.mipLevels = Gfx_FullMipCount(desc.width, desc.height);
    }
    // There are three kinds of storage. Staging textures live in CPU memory and have no GL object.
    // Render and depth targets are just tested for fit here and get their storage from
    // MakeStorage. Everything else is allocated at once, so that a failure shows up at creation.
    if (desc.usage == GfxUsage::Staging) {
        try {
            record.staging.resize(Gfx_LevelBytes(desc.format, desc.width, desc.height));
        } catch (const std::bad_alloc&) {
            return Fail(kGfxOutOfMemory, "CreateTexture2D: no memory for a staging texture of " +
                                             SizeText(desc.width, desc.height));
        }
    } else if (desc.bindFlags & (kGfxBindRenderTarget | kGfxBindDepthStencil)) {
        if (!StorageFits(record.desc)) {
            return Fail(kGfxOutOfMemory, "CreateTexture2D: the driver cannot make a " +
                                             std::string(Gfx_FormatName(desc.format)) + " target of " +
                                             SizeText(desc.width, desc.height));
        }
    } else {
        result = AllocateTexture(&record);
        if (result != kGfxOk) {
            return result;
        }
    }
    texture->id = m_textures.Add(std::move(record));
    return kGfxOk;
}

// Asks through a proxy target, which allocates nothing and binds nothing. A driver that cannot
// take the size and format reports a width of 0. This is a test of the request and not a
// reservation, so AllocateTexture can still run out of memory later.
bool GLDevice::StorageFits(const GfxTexture2DDesc& desc) const
{
    const GLFormat gl = StorageFormat(desc);
    GLint width = 0;
    if (desc.sampleCount > 1) {
        glTexImage2DMultisample(GL_PROXY_TEXTURE_2D_MULTISAMPLE, desc.sampleCount, gl.internalFormat, desc.width,
                                desc.height, GL_TRUE);
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_WIDTH, &width);
    } else {
        glTexImage2D(GL_PROXY_TEXTURE_2D, 0, gl.internalFormat, desc.width, desc.height, 0, gl.transferFormat,
                     gl.transferType, nullptr);
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    }
    return width != 0;
}

// Gives a target its storage on first need and then carries out a clear that was recorded
// beforehand. With storage present and no clear pending it does nothing, so it can be called
// repeatedly. If allocation fails, the clear stays pending for the next attempt.
GfxResult GLDevice::MakeStorage(GLTextureRecord& texture)
{
    if (texture.desc.usage == GfxUsage::Staging) {
        return kGfxOk;
    }
    GfxResult result = texture.name == 0 ? AllocateTexture(&texture) : kGfxOk;
    if (result == kGfxOk && texture.clearColour) {
        texture.clearColour = false;
        ClearColourNow(texture, -1, texture.clearColourValue.data());
    }
    return result;
}

// A back buffer is an ordinary single-level, single-sampled target whose storage is put off like
// that of other targets. The backBuffer mark makes ReleaseObject ignore it; DestroyBackBuffer is
// what takes it away. On failure the caller's handle is left as it was.
GfxResult GLDevice::CreateBackBuffer(int32_t width, int32_t height, GfxFormat format, GfxTexture* texture)
{
    GLTextureRecord record;
    record.desc = {width, height, 1, format, 1, GfxUsage::Default, kGfxBindRenderTarget | kGfxBindShaderResource, 0};
    record.backBuffer = true;
    GfxResult result = CheckTextureDesc(record.desc);
    if (result == kGfxOk && !StorageFits(record.desc)) {
        result = Fail(kGfxOutOfMemory, "CreateSwapChain: the driver cannot make a back buffer of " +
                                           SizeText(width, height));
    }
    if (result == kGfxOk) {
        texture->id = m_textures.Add(std::move(record));
    }
    return result;
}

GfxResult GLDevice::CheckPresentSource(GfxTexture texture, GfxTexture backBuffer)
{
    const GLTextureRecord* source = m_textures.Get(texture.id);
    const GLTextureRecord* buffer = m_textures.Get(backBuffer.id);
    if (source == nullptr || source->released || buffer == nullptr) {
        return Fail(kGfxInvalidArg, "ShowTexture: no live texture " + std::to_string(texture.id));
    }
    if (!GL_ColoursFit(*source, *buffer)) {
        return Fail(kGfxInvalidArg, std::string("ShowTexture: ") + Gfx_FormatName(source->desc.format) + " " +
                                        SizeText(source->desc.width, source->desc.height) +
                                        " in the place of a back buffer of " +
                                        Gfx_FormatName(buffer->desc.format) + " " +
                                        SizeText(buffer->desc.width, buffer->desc.height) +
                                        ": a single-sampled default colour texture of its size and storage is shown");
    }
    return kGfxOk;
}

// A texture that the application has released but that views still hold has a record and yet is
// not live.
bool GLDevice::LiveTexture(GfxTexture texture)
{
    const GLTextureRecord* record = m_textures.Get(texture.id);
    return record != nullptr && !record->released;
}

// Keeps the handle and swaps the record behind it. The new description is checked in full before
// the old storage is touched, so a failed resize leaves the old buffer working. The id must belong
// to an existing back buffer, as the lookup is used without a test.
GfxResult GLDevice::ResizeBackBuffer(GfxTexture texture, int32_t width, int32_t height, GfxFormat format)
{
    GLTextureRecord* record = m_textures.Get(texture.id);
    // The buffer itself accounts for one reference and each view adds another, so 3 references
    // mean 2 views are still alive.
    if (record->references > 1) {
        return Fail(kGfxInvalidCall, "ResizeBuffers: " + std::to_string(record->references - 1) +
                                         " view(s) of the back buffer are still alive");
    }
    // The same size and format keep the buffer: its contents are undefined after a resize anyway, and a new one
    // costs a whole allocation on a software device.
    if (record->desc.width == width && record->desc.height == height && record->desc.format == format) {
        return kGfxOk;
    }
    GLTextureRecord resized = *record;
    resized.desc.width = width;
    resized.desc.height = height;
    resized.desc.format = format;
    // With no name the resized buffer has no storage, and MakeStorage allocates it at the new
    // size. A clear pending for the old contents is dropped as well.
    resized.name = 0;
    resized.clearColour = false;
    GfxResult result = CheckTextureDesc(resized.desc);
    if (result == kGfxOk && !StorageFits(resized.desc)) {
        result = Fail(kGfxOutOfMemory, "ResizeBuffers: the driver cannot make a back buffer of " +
                                           SizeText(width, height));
    }
    if (result != kGfxOk) {
        return result;
    }
    ForgetCopies(*record);
    if (record->name != 0) {
        ForgetFramebuffers(record->name);
        glDeleteTextures(1, &record->name);
    }
    // The new record was copied before ForgetCopies ran on the old one, so it may still carry the
    // old copy links. They have to be cleared before it replaces the record.
    resized.copyOf = resized.copiedTo = 0;
    *record = resized;
    return kGfxOk;
}

void GLDevice::DestroyBackBuffer(GfxTexture texture)
{
    if (GLTextureRecord* record = m_textures.Get(texture.id)) {
        DestroyTexture(record);
        m_textures.Remove(texture.id);
    }
}

GLTextureRecord* GLDevice::ViewTexture(GfxObjectKind kind, uint32_t view)
{
    GLViewRecord* record = m_views[GL_ViewPool(kind)].Get(view);
    return record != nullptr ? m_textures.Get(record->texture) : nullptr;
}

namespace {

struct ViewKind {
    uint32_t bindFlag;
    const char* call;
};

// By view pool: shader-resource, render-target, depth-stencil.
constexpr ViewKind kViewKinds[] = {
    {kGfxBindShaderResource, "CreateShaderResourceView"},
    {kGfxBindRenderTarget, "CreateRenderTargetView"},
    {kGfxBindDepthStencil, "CreateDepthStencilView"},
};

} // namespace

// Shared by the three kinds of view; the kind picks the pool, the required bind flag and the name
// used in errors. A view stores the texture's id and takes a reference, which ReleaseView gives
// back. A released texture takes no new views, even while older ones keep it alive.
GfxResult GLDevice::CreateView(GfxObjectKind kind, GfxTexture texture, uint32_t* view)
{
    const ViewKind& viewKind = kViewKinds[GL_ViewPool(kind)];
    *view = 0;
    GLTextureRecord* record = m_textures.Get(texture.id);
    if (record == nullptr || record->released) {
        return Fail(kGfxInvalidArg, std::string(viewKind.call) + ": no such texture");
    }
    if (!(record->desc.bindFlags & viewKind.bindFlag)) {
        return Fail(kGfxInvalidArg, std::string(viewKind.call) + ": the texture was not made with the bind flag for it");
    }
    ++record->references;
    *view = m_views[GL_ViewPool(kind)].Add({texture.id});
    return kGfxOk;
}

GfxResult GLDevice::CreateShaderResourceView(GfxTexture texture, GfxShaderResourceView* view)
{
    return CreateView(kGfxObjectShaderResourceView, texture, &view->id);
}

GfxResult GLDevice::CreateRenderTargetView(GfxTexture texture, GfxRenderTargetView* view)
{
    return CreateView(kGfxObjectRenderTargetView, texture, &view->id);
}

GfxResult GLDevice::CreateDepthStencilView(GfxTexture texture, GfxDepthStencilView* view)
{
    return CreateView(kGfxObjectDepthStencilView, texture, &view->id);
}

// Drops one reference and destroys the texture with the last. A texture with two views has 3
// references: releasing the texture leaves 2, and the storage goes with the second view.
void GLDevice::ReleaseTextureReference(uint32_t texture)
{
    GLTextureRecord* record = m_textures.Get(texture);
    if (record != nullptr && --record->references == 0) {
        DestroyTexture(record);
        m_textures.Remove(texture);
    }
}

// Frees the GL side and leaves removing the record to the caller. The caches are told first, while
// the name still means this texture, because GL may give a deleted name to the next texture made.
void GLDevice::DestroyTexture(GLTextureRecord* record)
{
    ForgetCopies(*record);
    if (record->name != 0) {
        ForgetFramebuffers(record->name);
        glDeleteTextures(1, &record->name);
    }
}

void GLDevice::ReleaseView(GfxObjectKind kind, uint32_t id)
{
    GLViewRecord* view = m_views[GL_ViewPool(kind)].Get(id);
    if (view == nullptr) {
        return;
    }
    // Copied out now because the view's record is removed before the reference is dropped. The
    // texture has to go last, after the view is unbound, or a binding could refer to a texture
    // that is already gone.
    uint32_t texture = view->texture;
    if (kind == kGfxObjectShaderResourceView) {
        for (uint32_t stage = 0; stage < kGfxTextureStages; ++stage) {
            if (m_state.views[stage].id == id) {
                SetShaderResource(stage, {});
            }
        }
    } else if (kind == kGfxObjectRenderTargetView) {
        // The same view can sit in several target slots. All of them are emptied first and the
        // targets are bound again once, and not at all if the view was not in use.
        bool bound = false;
        for (GfxRenderTargetView& target : m_state.targets) {
            bound |= target.id == id;
            target = target.id == id ? GfxRenderTargetView{} : target;
        }
        if (bound) {
            RebindTargets();
        }
    } else if (m_state.depthTarget.id == id) {
        m_state.depthTarget = {};
        RebindTargets();
    }
    m_views[GL_ViewPool(kind)].Remove(id);
    ReleaseTextureReference(texture);
}

// --- Buffers

namespace {

// Dynamic buffers are refilled every frame and constant buffers rewritten between draws. A buffer hinted as
// written once costs a formatted driver warning on every later update.
GLenum UsageHint(const GfxBufferDesc& desc)
{
    if (desc.usage == GfxUsage::Dynamic) {
        return GL_STREAM_DRAW;
    }
    return desc.bindFlags == kGfxBindConstantBuffer ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
}

} // namespace

GfxResult GLDevice::CreateBuffer(const GfxBufferDesc& desc, const void* initialData, GfxBuffer* buffer)
{
    *buffer = {};
    std::string size = std::to_string(desc.byteWidth);
    if (desc.byteWidth == 0) {
        return Fail(kGfxInvalidArg, "CreateBuffer: size 0");
    }
    // The flags are compared as whole values, so a buffer has exactly one purpose; vertex and
    // index combined, for instance, is refused.
    if (desc.bindFlags != kGfxBindVertexBuffer && desc.bindFlags != kGfxBindConstantBuffer &&
        desc.bindFlags != kGfxBindIndexBuffer) {
        return Fail(kGfxInvalidArg, "CreateBuffer: a buffer is bound as vertex, index or constant buffer");
    }
    bool index = desc.bindFlags == kGfxBindIndexBuffer;
    // Index data must be present at creation and cannot be rewritten by the CPU, because the copy
    // and the block maxima made below have to keep matching the buffer. The even size follows from
    // 16-bit indices.
    if (index && (initialData == nullptr || desc.usage != GfxUsage::Default || desc.byteWidth % 2 != 0)) {
        return Fail(kGfxInvalidArg, "CreateBuffer: an index buffer of " + size +
                                        " bytes (default usage, made with its 16-bit indices)");
    }
    if (desc.bindFlags == kGfxBindConstantBuffer && (desc.byteWidth % 16 != 0 || desc.byteWidth > kMaxConstantBufferBytes)) {
        return Fail(kGfxInvalidArg, "CreateBuffer: a constant buffer of " + size +
                                        " bytes (a multiple of 16, at most 65536)");
    }
    bool dynamic = desc.usage == GfxUsage::Dynamic;
    if ((dynamic && desc.cpuAccess != kGfxCpuAccessWrite) || (desc.usage == GfxUsage::Default && desc.cpuAccess != 0) ||
        desc.usage == GfxUsage::Staging) {
        return Fail(kGfxInvalidArg, "CreateBuffer: buffers are default usage, or dynamic with CPU write access");
    }
    GLBufferRecord record;
    record.desc = desc;
    // Keeps a CPU copy of the indices and the largest index of each block, which lets GL_MaxIndex
    // answer for long ranges without reading every index. The last block may be shorter than the
    // others, hence the std::min.
    if (index) {
        const auto* indices = static_cast<const uint16_t*>(initialData);
        record.indices.assign(indices, indices + desc.byteWidth / 2);
        for (size_t block = 0; block < record.indices.size(); block += kGLIndexBlock) {
            auto end = record.indices.begin() + std::min(record.indices.size(), block + kGLIndexBlock);
            record.blockMax.push_back(*std::max_element(record.indices.begin() + block, end));
        }
    }
    glGenBuffers(1, &record.name);
    record.storages[0] = record.name;
    record.storageCount = 1;
    // The copy-write target is used because binding an index buffer to its own target would change
    // the vertex array object that is bound for drawing.
    glBindBuffer(GL_COPY_WRITE_BUFFER, record.name);
    glBufferData(GL_COPY_WRITE_BUFFER, desc.byteWidth, initialData, UsageHint(desc));
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    GfxResult result = CheckGLError("CreateBuffer");
    if (result != kGfxOk) {
        glDeleteBuffers(1, &record.name);
        return result;
    }
    buffer->id = m_buffers.Add(record);
    return kGfxOk;
}

// Unbinds the buffer wherever the device state still refers to it, then deletes all its GL
// storages, since a record can hold more than one.
void GLDevice::ReleaseBuffer(uint32_t id)
{
    GLBufferRecord* record = m_buffers.Get(id);
    if (record == nullptr) {
        return;
    }
    if (m_state.vertexBuffer.id == id) {
        SetVertexBuffer({}, 0, 0);
    }
    if (m_state.indexBuffer.id == id) {
        SetIndexBuffer({}, 0);
    }
    for (uint32_t slot = 0; slot < kGfxConstantBufferSlots; ++slot) {
        if (m_state.constantBuffers[slot].id == id) {
            SetConstantBuffer(slot, {});
        }
    }
    for (uint32_t i = 0; i < record->storageCount; ++i) {
        // The remembered attribute set-up is keyed by GL name. GL may reuse a deleted name, and a
        // new buffer with that name would then look as if its attributes were already set.
        if (m_attributes.buffer == record->storages[i]) {
            m_attributes = {};
        }
    }
    glDeleteBuffers(static_cast<GLsizei>(record->storageCount), record->storages.data());
    m_buffers.Remove(id);
}

// --- Fixed-function state objects

GfxResult GLDevice::CreateBlendState(const GfxBlendDesc& desc, GfxBlendState* state)
{
    *state = {};
    if (!ValidBlend(desc.src) || !ValidBlend(desc.dest) || !ValidBlend(desc.srcAlpha) || !ValidBlend(desc.destAlpha) ||
        !ValidBlendOp(desc.op) || !ValidBlendOp(desc.opAlpha) || desc.writeMask > kGfxColourWriteAll) {
        return Fail(kGfxInvalidArg, "CreateBlendState: a blend factor, operation or write mask is out of range");
    }
    state->id = m_blendStates.Add(desc);
    return kGfxOk;
}

GfxResult GLDevice::CreateDepthStencilState(const GfxDepthStencilDesc& desc, GfxDepthStencilState* state)
{
    *state = {};
    if (!ValidComparison(desc.depthFunc) || !ValidStencilFace(desc.front) || !ValidStencilFace(desc.back)) {
        return Fail(kGfxInvalidArg, "CreateDepthStencilState: a comparison or stencil operation is out of range");
    }
    state->id = m_depthStencilStates.Add(desc);
    return kGfxOk;
}

GfxResult GLDevice::CreateRasterizerState(const GfxRasterizerDesc& desc, GfxRasterizerState* state)
{
    *state = {};
    bool fill = desc.fill == GfxFill::Solid || desc.fill == GfxFill::Wireframe;
    bool cull = static_cast<int>(desc.cull) >= 1 && static_cast<int>(desc.cull) <= 3;
    if (!fill || !cull) {
        return Fail(kGfxInvalidArg, "CreateRasterizerState: fill or cull mode out of range");
    }
    state->id = m_rasterizerStates.Add(desc);
    return kGfxOk;
}

// Translates a description into a GL sampler without checking for errors, which is left to the
// caller. It relies on maxAnisotropy, so QueryLimits must have run.
GLuint GLDevice::MakeSampler(const GfxSamplerDesc& desc)
{
    bool anisotropic = desc.filter == kGfxFilterAnisotropic;
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, (desc.filter & kGfxFilterMagLinear) ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER,
                        GLMinFilter(desc.filter & kGfxFilterMinLinear, desc.filter & kGfxFilterMipLinear));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLAddress(desc.addressU));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLAddress(desc.addressV));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLAddress(desc.addressW));
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, desc.mipLODBias);
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, desc.minLOD);
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, desc.maxLOD);
    // Without the extension this parameter is itself a GL error, so it is skipped unless the
    // driver offers more than 1. The request is clamped to the driver's range: 16 on a driver that
    // stops at 8 becomes 8, and 0 becomes 1.
    if (m_limits.maxAnisotropy > 1.0f) {
        float anisotropy = anisotropic ? std::clamp(float(desc.maxAnisotropy), 1.0f, m_limits.maxAnisotropy) : 1.0f;
        glSamplerParameterf(sampler, kTextureMaxAnisotropy, anisotropy);
    }
    return sampler;
}

GfxResult GLDevice::CreateSamplerState(const GfxSamplerDesc& desc, GfxSamplerState* state)
{
    *state = {};
    if (!ValidFilter(desc.filter) || !ValidAddress(desc.addressU) || !ValidAddress(desc.addressV) ||
        !ValidAddress(desc.addressW) || desc.maxAnisotropy > 16) {
        return Fail(kGfxInvalidArg, "CreateSamplerState: filter " + HexText(desc.filter) +
                                        ", an address mode or the anisotropy is out of range");
    }
    // Equal descriptions share one GL sampler. The kept record is copied into the pool with owned
    // false, so each handle can be released separately without deleting the sampler under the
    // others.
    if (const GLSamplerRecord* kept = KeptSampler(desc)) {
        state->id = m_samplers.Add(*kept);
        return kGfxOk;
    }
    // The first kGLKeptSamplers distinct samplers are kept for the life of the device and are not
    // owned by their handles. Once that list is full, a new sampler belongs to its handle and is
    // deleted with it.
    GLSamplerRecord record{desc, MakeSampler(desc), m_keptSamplers.size() >= kGLKeptSamplers};
    GfxResult result = CheckGLError("CreateSamplerState");
    if (result != kGfxOk) {
        glDeleteSamplers(1, &record.name);
        return result;
    }
    if (!record.owned) {
        m_keptSamplers.push_back(record);
    }
    state->id = m_samplers.Add(record);
    return kGfxOk;
}

// The pointer refers into the vector and is good until the next push_back, so it should be used at
// once, as CreateSamplerState does.
const GLSamplerRecord* GLDevice::KeptSampler(const GfxSamplerDesc& desc) const
{
    auto kept = std::find_if(m_keptSamplers.begin(), m_keptSamplers.end(),
                             [&](const GLSamplerRecord& record) { return record.desc == desc; });
    return kept == m_keptSamplers.end() ? nullptr : &*kept;
}

// --- Release

void GLDevice::ReleaseObject(GfxObjectKind kind, uint32_t id)
{
    switch (kind) {
    case kGfxObjectTexture:
        // Marking the texture as released makes a second release do nothing, so the application's
        // one reference cannot be dropped twice. The record itself lives on while views refer to
        // it.
        if (GLTextureRecord* record = m_textures.Get(id); record != nullptr && !record->released && !record->backBuffer) {
            record->released = true;
            ReleaseTextureReference(id);
        }
        break;
    case kGfxObjectShaderResourceView:
    case kGfxObjectRenderTargetView:
    case kGfxObjectDepthStencilView:
        ReleaseView(kind, id);
        break;
    case kGfxObjectBuffer:
        ReleaseBuffer(id);
        break;
    case kGfxObjectBlendState:
        // An id of 0 stands for no state object. The extra test keeps a release of 0 from matching
        // an empty binding and setting the default again for nothing.
        if (m_state.blend.id == id && id != 0) {
            SetBlendState({}, m_state.blendFactor.data());
        }
        m_blendStates.Remove(id);
        break;
    case kGfxObjectDepthStencilState:
        if (m_state.depthStencil.id == id && id != 0) {
            SetDepthStencilState({}, m_state.stencilRef);
        }
        m_depthStencilStates.Remove(id);
        break;
    case kGfxObjectRasterizerState:
        if (m_state.rasterizer.id == id && id != 0) {
            SetRasterizerState({});
        }
        m_rasterizerStates.Remove(id);
        break;
    case kGfxObjectSamplerState:
        if (GLSamplerRecord* record = m_samplers.Get(id)) {
            for (uint32_t stage = 0; stage < kGfxTextureStages; ++stage) {
                if (m_state.samplers[stage].id == id) {
                    SetSampler(stage, {});
                }
            }
            // A kept sampler may be shared with other handles, so only its pool entry is removed
            // here.
            if (record->owned) {
                glDeleteSamplers(1, &record->name);
            }
            m_samplers.Remove(id);
        }
        break;
    case kGfxObjectProgram:
        if (GLProgramRecord* record = m_programs.Get(id)) {
            if (m_state.program.id == id) {
                SetProgram({});
            }
            glDeleteProgram(record->name);
            m_programs.Remove(id);
        }
        break;
    case kGfxObjectInputLayout:
        if (m_state.layout.id == id && id != 0) {
            SetInputLayout({});
        }
        // The remembered attributes were set up from this layout. They are forgotten so that a
        // later layout given the same id does not match them.
        if (m_attributes.layout == id) {
            m_attributes = {};
        }
        m_layouts.Remove(id);
        break;
    case kGfxObjectKindCount:
        break;
    }
}

// Finds the largest index in a range, using a stored maximum for each block that lies wholly
// inside it and reading the rest singly. If a block were 4 indices, first 3 and count 10 would
// read index 3, take blocks 1 and 2, then read index 12. The range must lie within the buffer, and
// an empty one gives 0.
uint32_t GL_MaxIndex(const GLBufferRecord& buffer, uint64_t first, uint64_t count)
{
    uint32_t largest = 0;
    uint64_t end = first + count;
    for (uint64_t i = first; i < end;) {
        if (i % kGLIndexBlock == 0 && i + kGLIndexBlock <= end) {
            largest = std::max<uint32_t>(largest, buffer.blockMax[i / kGLIndexBlock]);
            i += kGLIndexBlock;
        } else {
            largest = std::max<uint32_t>(largest, buffer.indices[i]);
            ++i;
        }
    }
    return largest;
}

// Builds the shared index list for drawing quads as two triangles each: six indices over four
// vertices. Quad 2 fills entries 12 to 17 and refers to vertices from 8 on. With 16-bit indices,
// kGfxQuadIndexQuads must not exceed 16384. CreateBuffer copies the data, so the vector can go
// when this returns.
GfxResult Gfx_CreateQuadIndexBuffer(GfxDevice& device, GfxBuffer* buffer)
{
    std::vector<uint16_t> indices(size_t(kGfxQuadIndexQuads) * 6);
    for (uint32_t quad = 0; quad < kGfxQuadIndexQuads; ++quad) {
        for (uint32_t i = 0; i < 6; ++i)
            indices[quad * 6 + i] = uint16_t(quad * 4 + kGfxQuadPattern[i]);
    }
    GfxBufferDesc desc{uint32_t(indices.size() * sizeof(uint16_t)), GfxUsage::Default, kGfxBindIndexBuffer, 0};
    return device.CreateBuffer(desc, indices.data(), buffer);
}

GfxResult Gfx_CreateDevice(const GfxDeviceConfig& config, std::unique_ptr<GfxDevice>* device, std::string* error)
{
    // Resetting first destroys a device the caller still holds there, which also clears the
    // thread's flag. Passing the same pointer again therefore replaces the device and is not
    // refused.
    device->reset();
    if (t_deviceExists) {
        *error = "Gfx_CreateDevice: this thread already has a device";
        return kGfxInvalidCall;
    }
    // With a window the context comes from SDL, and without one from EGL. Either fills in the
    // error text itself when it fails.
    std::unique_ptr<GLBackend> backend =
        config.window != nullptr ? GLBackend_CreateSDL(config.window, error) : GLBackend_CreateEGL(error);
    if (backend == nullptr) {
        return kGfxUnsupported;
    }
    auto gl = std::make_unique<GLDevice>(std::move(backend));
    // The message is copied out before the return, since the failed device and its text are
    // destroyed on leaving the function. That destruction also clears the flag for another
    // attempt.
    if (!gl->Init()) {
        *error = gl->LastError();
        return kGfxUnsupported;
    }
    *device = std::move(gl);
    return kGfxOk;
}
