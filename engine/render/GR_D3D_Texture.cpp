/*
 * Keeps the engine's textures: a GPUTexture record that outlives its device objects, and the
 * GPUTextureD3D made from it when it is first needed. Creation calls fill a record with a CPU
 * copy, an undecoded image or neither (a target); GR_D3D_EnsureTexture later turns that source
 * into device objects through SetupD3DTexture, or remakes them when the wanted mip mode differs.
 * Shared state in g_textures holds the list of records, the texture recorded on each stage and a
 * stack of render target rows. Target changes, pixel transfers and depth transfers flush the batch
 * before touching the device, because queued draws belong to the state before them.
 */
#include "render/GR_D3D_Texture.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "platform/gpu/GfxFormat.h"
#include "render/GR_Batch.h"
#include "render/GR_D3D.h"
#include "render/RenderStateManager.h"
#include "render/SharedRunnerBlock.h"
#include "render/StateManagerM.h"
#include "script/Script_Error.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

void GR_D3D_ReleaseTexture(GPUTexture* texture);
int32_t GR_D3D_MaxTextureSize();
void GR_D3D_BindTexture(uint32_t stage, GPUTexture* texture, bool force);
void GR_D3D_ApplyRenderTargets();

// A fixed limit that SetupD3DTexture tests besides GR_D3D_MaxTextureSize; it also stops oversized
// targets, which GR_D3D_CreateTexture does not clamp.
constexpr int32_t kLargestTexture = 16384;
constexpr int32_t kTargetRows = 8;
constexpr int32_t kColourSlots = 4;
// Bits of the device object's flags, apart from the record's kTex flags: this one says that a
// multisampled twin exists, the next that the twin was bound as a target and still waits for a
// resolve.
constexpr uint32_t kD3DMultisampled = 0x2;
constexpr uint32_t kD3DRendered = 0x1;

// The bytes count one texel, or one 4x4 block when block is set, so sizes have to go through
// CpuBytes and RowPitch and not through a plain width times bytes.
struct FormatRow {
    GfxFormat format;
    uint8_t bytes;
    bool block;
};

// Indexed by the engine's format code, so the order of the rows is part of the format numbering: a
// row inserted in the middle would change the meaning of every code after it.
const FormatRow kFormats[17] = {
    {GfxFormat::UNKNOWN, 1, false},           {GfxFormat::BC1_UNORM, 8, true},
    {GfxFormat::BC1_UNORM, 8, true},          {GfxFormat::BC2_UNORM, 16, true},
    {GfxFormat::BC2_UNORM, 16, true},         {GfxFormat::BC3_UNORM, 16, true},
    {GfxFormat::R8G8B8A8_UNORM, 4, false},    {GfxFormat::UNKNOWN, 1, false},
    {GfxFormat::R24G8_TYPELESS, 4, false},    {GfxFormat::R16_FLOAT, 2, false},
    {GfxFormat::R32_FLOAT, 4, false},         {GfxFormat::B4G4R4A4_UNORM, 2, false},
    {GfxFormat::R8_UNORM, 1, false},          {GfxFormat::R8G8_UNORM, 2, false},
    {GfxFormat::R16G16B16A16_FLOAT, 8, false}, {GfxFormat::R32G32B32A32_FLOAT, 16, false},
    {GfxFormat::BC7_UNORM, 16, true},
};

const FormatRow& Format(uint32_t format)
{
    // A code past the table falls back to row 0, UNKNOWN with one byte, so size calculations still
    // work while GR_D3D_FormatSupport refuses the format.
    return format < std::size(kFormats) ? kFormats[format] : kFormats[0];
}

// One level of the target stack. The depth entry may hold a colour texture, since SetRenderTarget
// stores the colour there when no depth is given; kTexDepth tells the two apart.
struct TargetRow {
    GPUTexture* colour[kColourSlots];
    GPUTexture* depth;
};

// All bookkeeping of this module. The stages, rows and list hold plain pointers, so a texture must
// be taken out of all three before it is deleted, as GR_D3D_FreeTexture does.
struct TextureState {
    GPUTexture* list = nullptr;
    // Null means that BindEmpty put the built-in white texture there, not that the device stage is
    // bare.
    GPUTexture* stages[kTextureStageCount] = {};
    TargetRow rows[kTargetRows] = {};
    // Index of the row in use; 0 is the base row, and rows above the level may still hold entries
    // from earlier pushes.
    int32_t level = 0;
    GPUTexture* emptyStage = nullptr;
    uint32_t baseStage = 0;
    GR_TextureImageHooks imageHooks;
};

TextureState g_textures;

uint64_t CpuBytes(uint32_t format, int32_t width, int32_t height)
{
    const FormatRow& row = Format(format);
    // Block sizes round up to whole blocks: a 10 x 10 BC1 image takes 3 x 3 blocks of 8 bytes, 72
    // in all. The products are 64-bit so that large textures do not overflow.
    if (row.block)
        return uint64_t((width + 3) / 4) * uint64_t((height + 3) / 4) * row.bytes;
    return uint64_t(width) * uint64_t(height) * row.bytes;
}

uint32_t RowPitch(uint32_t format, int32_t width)
{
    const FormatRow& row = Format(format);
    // For block formats a row is a row of blocks: width 10 in BC1 gives 3 * 8 = 24 bytes for four
    // texel rows.
    return row.block ? uint32_t((width + 3) / 4) * row.bytes : uint32_t(width) * row.bytes;
}

void Unlink(GPUTexture* texture)
{
    // Walks the links and not the records, so removing the head needs no case of its own; a
    // texture that is not in the list changes nothing.
    for (GPUTexture** link = &g_textures.list; *link; link = &(*link)->next) {
        if (*link == texture) {
            *link = texture->next;
            return;
        }
    }
}

bool IsColourTarget(const TargetRow& row, const GPUTexture* texture)
{
    return std::find(std::begin(row.colour), std::end(row.colour), texture) != std::end(row.colour);
}

// Clears the records on all rows, but the device keeps its current targets until
// GR_D3D_ApplyRenderTargets runs again.
void ForgetAsTarget(GPUTexture* texture)
{
    for (TargetRow& row : g_textures.rows) {
        for (GPUTexture*& colour : row.colour) {
            if (colour == texture)
                colour = nullptr;
        }
        if (row.depth == texture)
            row.depth = nullptr;
    }
}

// The next level of a mip chain of 8-bit RGBA: each texel the per-channel average of the texels above it, rounded
// down (two texels where the level above is one texel wide or high).
void HalveLevel(const uint8_t* source, int32_t width, int32_t height, uint8_t* out, int32_t outWidth,
                int32_t outHeight)
{
    for (int32_t y = 0; y < outHeight; ++y) {
        for (int32_t x = 0; x < outWidth; ++x) {
            // The clamps keep a level one texel wide or high inside its source. With an odd width
            // the last column has no part in the result: 5 texels halve to 2, made from columns
            // 0-1 and 2-3.
            int32_t x0 = std::min(2 * x, width - 1), x1 = std::min(2 * x + 1, width - 1);
            int32_t y0 = std::min(2 * y, height - 1), y1 = std::min(2 * y + 1, height - 1);
            bool wide = width > 1, high = height > 1;
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = source[(y0 * width + x0) * 4 + c];
                uint32_t count = 1;
                if (wide) {
                    sum += source[(y0 * width + x1) * 4 + c];
                    ++count;
                }
                if (high) {
                    sum += source[(y1 * width + x0) * 4 + c];
                    ++count;
                }
                if (wide && high) {
                    sum += source[(y1 * width + x1) * 4 + c];
                    ++count;
                }
                // The count is 4, or 2 when the level above is one texel wide or high. Integer
                // division rounds down: 10, 11, 11 and 11 add up to 43 and give 10.
                out[(y * outWidth + x) * 4 + c] = uint8_t(sum / count);
            }
        }
    }
}

// Makes levels 1 and up on the CPU, each from the one before; level 0 must be uploaded by the
// caller. The pixels have to be tightly packed RGBA8.
void UploadGeneratedMips(GfxTexture texture, const uint8_t* pixels, int32_t width, int32_t height, int32_t levels)
{
    uint8_t* previous = nullptr;
    const uint8_t* source = pixels;
    for (int32_t level = 1; level < levels; ++level) {
        int32_t w = std::max(width / 2, 1), h = std::max(height / 2, 1);
        auto* next = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(w) * h * 4, __FILE__, __LINE__, false));
        HalveLevel(source, width, height, next, w, h);
        GR_D3D_Context->UpdateSubresource(texture, uint32_t(level), nullptr, next, uint32_t(w) * 4);
        // The level above may go only now, since HalveLevel read it through source; the caller's
        // own pixels are never in previous and so are not freed here.
        MemoryManager::Free(previous);
        previous = next;
        source = next;
        width = w;
        height = h;
    }
    MemoryManager::Free(previous);
}

GfxTexture MakeTexture(const GfxTexture2DDesc& desc)
{
    GfxTexture texture;
    // A failure is reported here and leaves the handle empty, which is what callers test.
    GR_CHECK(GR_D3D_Device->CreateTexture2D(desc, &texture), "GR_D3D_Device->CreateTexture2D");
    return texture;
}

// A twin with the multisample level for a target, when the device supports the level for the format.
void MakeMultisampled(GPUTexture* texture, GPUTextureD3D* d3d, GfxFormat format, uint32_t bind)
{
    int32_t level = g_Display.multisampleLevel;
    // Without support the target stays single-sampled and sampleCount keeps its value, so drawing
    // goes straight into the plain texture.
    if (level < 1 || GR_D3D_Device->CheckMultisampleQualityLevels(format, uint32_t(level)) == 0)
        return;
    // The twin shares the size and format of the plain texture but takes only the given bind
    // flags: it is drawn to, while shaders read the plain texture after a resolve.
    GfxTexture2DDesc desc = d3d->desc;
    desc.mipLevels = 1;
    desc.sampleCount = level;
    desc.bindFlags = bind;
    d3d->multisampled = MakeTexture(desc);
    if (!d3d->multisampled)
        return;
    d3d->flags |= kD3DMultisampled;
    texture->sampleCount = level;
}

bool SetupDepth(GPUTexture* texture, GPUTextureD3D* d3d)
{
    // A typeless format lets the same memory be seen through a depth view and a shader view, which
    // a typed depth format would not allow.
    d3d->desc.format = GfxFormat::R24G8_TYPELESS;
    d3d->desc.bindFlags = kGfxBindDepthStencil | kGfxBindShaderResource;
    d3d->texture = MakeTexture(d3d->desc);
    if (!d3d->texture)
        return false;
    MakeMultisampled(texture, d3d, GfxFormat::R24G8_TYPELESS, kGfxBindDepthStencil);
    // Depth is written to the twin when there is one, while the shader view below stays on the
    // plain texture.
    GfxTexture depthTexture = d3d->multisampled ? d3d->multisampled : d3d->texture;
    GR_CHECK(GR_D3D_Device->CreateDepthStencilView(depthTexture, &d3d->depthView),
             "GR_D3D_Device->CreateDepthStencilView");
    GR_CHECK(GR_D3D_Device->CreateShaderResourceView(d3d->texture, &d3d->view),
             "GR_D3D_Device->CreateShaderResourceView");
    return true;
}

// The pixels a texture's device objects are made from: given ones, a decoded image, or the CPU copy (none for a
// target). Decoded pixels that the decoder owns are freed after the upload.
struct Source {
    const uint8_t* data = nullptr;
    int32_t width = 0, height = 0;
    bool owned = false;
};

// Expects the levels back to back, largest first. An 8 x 8 BC1 chain has 32 bytes for level 0,
// then 8 each for 4 x 4, 2 x 2 and 1 x 1, because a block is the smallest unit.
void UploadPremadeLevels(GfxTexture texture, const GPUTexture* record, const Source& source, int32_t levels)
{
    const uint8_t* level = source.data;
    int32_t width = source.width, height = source.height;
    for (int32_t i = 0; i < levels; ++i) {
        GR_D3D_Context->UpdateSubresource(texture, uint32_t(i), nullptr, level, RowPitch(record->format, width));
        level += CpuBytes(record->format, width, height);
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
}

// Null pixels are the mark of a render target, so the caller must have sorted out failed decodes
// before. Only a failed texture returns false; a failed view is reported and the texture is kept.
bool SetupColour(GPUTexture* texture, GPUTextureD3D* d3d, const Source& source, int32_t mipMode)
{
    const uint8_t* pixels = source.data;
    const bool target = pixels == nullptr;
    const bool premade = (texture->flags & kTexPremadeMips) != 0;
    if (pixels && texture->format == kFormatRGBA8)
        texture->flags |= kTexRGBA8Pixels;
    // Mip mode 1 builds a chain for any RGBA8 pixels, mode 2 only where kTexWantsMips is set, and
    // other modes build none. Images that bring their own levels are left out.
    bool generate = !premade && (((texture->flags & kTexRGBA8Pixels) && mipMode == 1) ||
                                 (mipMode == 2 && (texture->flags & kTexWantsMips) && (texture->flags & kTexRGBA8Pixels)));
    if (generate) {
        int32_t levels = Gfx_FullMipCount(source.width, source.height);
        // Here a positive mipCount counts the levels below the base: 3 allows four levels, cut to
        // the full chain if that is shorter. For premade levels further down it is the total.
        d3d->desc.mipLevels = texture->mipCount > 0 ? std::min(levels, texture->mipCount + 1) : levels;
    }
    if (premade && pixels)
        d3d->desc.mipLevels = std::max(texture->mipCount, 1);
    if (target)
        d3d->desc.bindFlags |= kGfxBindRenderTarget;
    d3d->texture = MakeTexture(d3d->desc);
    if (!d3d->texture)
        return false;
    if (target)
        MakeMultisampled(texture, d3d, d3d->desc.format, kGfxBindRenderTarget);
    if (premade && pixels) {
        UploadPremadeLevels(d3d->texture, texture, source, d3d->desc.mipLevels);
        texture->flags |= kTexHasMips;
    } else if (pixels) {
        GR_D3D_Context->UpdateSubresource(d3d->texture, 0, nullptr, pixels, RowPitch(texture->format, source.width));
        if (d3d->desc.mipLevels > 1) {
            UploadGeneratedMips(d3d->texture, pixels, source.width, source.height, d3d->desc.mipLevels);
            texture->flags |= kTexHasMips;
        }
    }
    GR_CHECK(GR_D3D_Device->CreateShaderResourceView(d3d->texture, &d3d->view),
             "GR_D3D_Device->CreateShaderResourceView");
    if (target) {
        // Drawing goes to the twin when it exists; what shaders see follows at the resolve in
        // GR_D3D_EnsureTexture.
        GfxTexture rendered = d3d->multisampled ? d3d->multisampled : d3d->texture;
        GR_CHECK(GR_D3D_Device->CreateRenderTargetView(rendered, &d3d->targetView),
                 "GR_D3D_Device->CreateRenderTargetView");
    }
    return true;
}

void ReleaseD3D(GPUTextureD3D* d3d)
{
    // Without a device there is nothing to release through, so a caller that takes the device down
    // must release the textures first.
    if (!GR_D3D_Device)
        return;
    GR_D3D_Device->Release(d3d->targetView);
    GR_D3D_Device->Release(d3d->view);
    GR_D3D_Device->Release(d3d->texture);
    GR_D3D_Device->Release(d3d->depthView);
    GR_D3D_Device->Release(d3d->multisampled);
}

void CountBind()
{
    ++GR_Batch_Counters().textureBinds;
}

void BindEmpty(uint32_t stage)
{
    GPUTexture* empty = g_textures.emptyStage;
    // Mip mode 0, so the white texture is made without a chain. Its device objects are made again
    // here if a device loss released them.
    if (empty)
        GR_D3D_EnsureTexture(empty, false, 0, nullptr, 0, 0);
    GR_D3D_Context->SetShaderResource(stage, empty && empty->d3d ? empty->d3d->view : GfxShaderResourceView{});
    // The stage counts as empty although white is bound, so GR_D3D_StageHasTexture answers false
    // and the next real texture marks the sampler dirty.
    g_textures.stages[stage] = nullptr;
    CountBind();
}

// The part of a rectangle that lies on the texture.
struct Clip {
    int32_t x0, y0, x1, y1;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

// The far edges are added in 64 bits: x = 2147483000 with width 1000 would overflow 32 bits. A
// rectangle beside the texture comes out with x1 <= x0 or y1 <= y0, so Empty() must be asked
// before the sizes are used.
Clip ClipTo(const GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height)
{
    int64_t right = std::min<int64_t>(int64_t(x) + width, texture->width);
    int64_t bottom = std::min<int64_t>(int64_t(y) + height, texture->height);
    return {std::max(x, 0), std::max(y, 0), int32_t(right), int32_t(bottom)};
}

// One level of the same format as the original, as copies between the two need, with no bind
// flags; the caller releases it.
GfxTexture MakeStaging(const GfxTexture2DDesc& like, int32_t width, int32_t height, uint32_t access)
{
    GfxTexture2DDesc desc{width, height, 1, like.format, 1, GfxUsage::Staging, 0, access};
    return MakeTexture(desc);
}

// Pixels passed by the caller win over the image, and the image over the CPU copy. The size comes
// with the source, because a decoded image need not have the size that the record holds.
Source SourceOf(const GPUTexture* texture, const uint8_t* pixels, int32_t width, int32_t height)
{
    if (pixels && width > 0 && height > 0)
        return {pixels, width, height, false};
    const GR_TextureImageHooks& hooks = g_textures.imageHooks;
    if (texture->image) {
        if (!hooks.decode)
            return {};
        const GR_DecodedImage decoded = hooks.decode(texture->image, texture->imageSize, !(texture->flags & kTexNoScale));
        if (!decoded.pixels || decoded.width <= 0 || decoded.height <= 0)
            return {};
        return {decoded.pixels, decoded.width, decoded.height, decoded.owned};
    }
    // A target has no cpuCopy, so data is null here, which SetupColour takes as the order to make
    // a render target.
    return {texture->cpuCopy, texture->width, texture->height, false};
}

void DecodeFailed(const GPUTexture* texture)
{
    if (g_textures.imageHooks.decodeFailed)
        g_textures.imageHooks.decodeFailed(texture->pageId);
}

} // namespace

void GR_SetTextureImageHooks(const GR_TextureImageHooks& hooks)
{
    g_textures.imageHooks = hooks;
    // The shell of hooks may arrive after the device was made, so the size is reported at once;
    // without a device the hook receives 0.
    GR_D3D_ReportLargestTexture();
}

void GR_D3D_ReportLargestTexture()
{
    if (g_textures.imageHooks.largestTexture)
        g_textures.imageHooks.largestTexture(GR_D3D_Device ? GR_D3D_MaxTextureSize() : 0);
}

namespace {

GfxFormat GR_D3D_FormatOf(uint32_t format)
{
    return Format(format).format;
}

} // namespace

uint32_t GR_D3D_BytesPerPixel(uint32_t format)
{
    return Format(format).bytes;
}

namespace {

bool GR_D3D_IsBlockFormat(uint32_t format)
{
    return Format(format).block;
}

int32_t GR_D3D_MaxTextureSize()
{
    switch (g_Display.featureLevel) {
    case GfxFeatureLevel::Level11_0:
        // Before the device exists the answer is 2048, and GR_D3D_CreateTexture clamps to it, so
        // textures created that early stay smaller even if the device could hold more.
        return GR_D3D_Device ? 16384 : 2048;
    case GfxFeatureLevel::Level10_0:
    case GfxFeatureLevel::Level10_1:
        return 8192;
    default:
        return 4096;
    }
}

} // namespace

bool GR_D3D_FormatSupport(uint32_t format)
{
    // Without a ready device the answer is a fixed list of format codes; with one, the format must
    // be usable as texture, target, blend target and sampled texture all at once.
    if (!GR_D3D_Device || !g_Display.deviceReady)
        return format == 6 || format == 9 || format == 10 || (format >= 12 && format <= 15);
    constexpr uint32_t kNeeded = kGfxSupportTexture2D | kGfxSupportRenderTarget | kGfxSupportBlendable |
                                 kGfxSupportShaderSample;
    GfxFormat gfx = GR_D3D_FormatOf(format);
    return gfx != GfxFormat::UNKNOWN && (GR_D3D_Device->CheckFormatSupport(gfx) & kNeeded) == kNeeded;
}

// Makes only the record and its CPU memory; device objects follow at the first use. Without a
// positive size the record stays bare and createFlags are not looked at, which
// GR_D3D_CreateTextureFromImage relies on.
GPUTexture* GR_D3D_CreateTexture(int32_t width, int32_t height, int32_t mipCount, uint32_t createFlags,
                                 uint32_t format)
{
    auto* texture = new GPUTexture{};
    texture->format = format;
    texture->pageId = -1;
    texture->sampleCount = 1;
    if (width > 0 && height > 0) {
        bool target = (createFlags & (kCreateRenderTarget | kCreateDepth)) != 0;
        int32_t maximum = GR_D3D_MaxTextureSize();
        // Textures with CPU pixels shrink to the device limit, while targets keep the size asked
        // for.
        texture->width = target ? width : std::min(width, maximum);
        texture->height = target ? height : std::min(height, maximum);
        texture->mipCount = target ? 0 : mipCount;
        // Neither kind of target gets a cpuCopy, and that absence later makes SetupColour build a
        // target. If both flags are given, the colour target wins.
        if (createFlags & kCreateRenderTarget) {
        } else if (createFlags & kCreateDepth) {
            texture->flags |= kTexDepth;
        } else {
            texture->cpuCopy = static_cast<uint8_t*>(MemoryManager::Alloc(
                CpuBytes(format, texture->width, texture->height), __FILE__, __LINE__, true));
        }
        if (createFlags & kCreateMips)
            texture->flags |= kTexWantsMips;
        if (createFlags & kCreateKeep)
            texture->flags |= kTexKeep;
    }
    texture->next = g_textures.list;
    g_textures.list = texture;
    return texture;
}

GPUTexture* GR_D3D_CreateTextureFromPixels(const void* pixels, uint32_t byteLength, int32_t width, int32_t height,
                                           GR_PageInfo* info, uint32_t format, uint32_t createFlags)
{
    int32_t maximum = GR_D3D_MaxTextureSize();
    // The caller is told the clamped size, the same that the record gets.
    if (info)
        *info = {std::min(width, maximum), std::min(height, maximum), int32_t(GR_D3D_BytesPerPixel(format) * 8), format};
    GPUTexture* texture = GR_D3D_CreateTexture(width, height, 0, createFlags, format);
    if (!(createFlags & kCreateRawCopy)) {
        // The checked path: a mismatch in format or length is logged and leaves the copy unfilled,
        // but the texture is still returned. The raw path below copies bytes as they come, up to
        // the shorter length.
        Graphics_CopySurface(texture, width, height, pixels, byteLength, format);
    } else if (texture->cpuCopy && pixels) {
        uint64_t size = CpuBytes(format, texture->width, texture->height);
        std::memcpy(texture->cpuCopy, pixels, std::min<uint64_t>(size, byteLength));
    }
    return texture;
}

// Reads the header only; decoding waits until SetupD3DTexture. The image must therefore stay valid
// as long as the texture, and GR_D3D_FreeTexture frees it through MemoryManager unless the
// isShared hook claims it. When null is returned the caller still holds the image.
GPUTexture* GR_D3D_CreateTextureFromImage(const uint8_t* image, uint32_t size, GR_PageInfo* info, bool scale)
{
    const GR_TextureImageHooks& hooks = g_textures.imageHooks;
    const GR_ImageHeader header = hooks.readHeader && image ? hooks.readHeader(image, size) : GR_ImageHeader{};
    if (!header.known)
        return nullptr;
    GPUTexture* texture = GR_D3D_CreateTexture(0, 0, 0, 0, kFormatRGBA8);
    texture->image = image;
    texture->imageSize = size;
    texture->width = texture->height = 1;
    if (!scale)
        texture->flags |= kTexNoScale;
    if (header.read) {
        texture->width = header.width;
        texture->height = header.height;
        texture->format = header.format;
        if (header.mipCount > 1) {
            texture->flags |= kTexPremadeMips;
            texture->mipCount = header.mipCount;
        }
    } else {
        g_DebugConsole.Output("an error occured\n");
    }
    if (info)
        *info = {texture->width, texture->height, texture->format == kFormatRGBA8 ? 32 : 16, texture->format};
    return texture;
}

bool Graphics_CopySurface(GPUTexture* texture, int32_t width, int32_t height, const void* data, uint32_t byteLength,
                          uint32_t format)
{
    // Nothing to copy counts as success; false is kept for a wrong format or too little data.
    if (!texture || texture->width <= 0 || texture->height <= 0 || width <= 0 || height <= 0)
        return true;
    if (format != texture->format) {
        g_DebugConsole.Output("Graphics::CopySurface - source buffer does not match format of destination texture\n");
        return false;
    }
    const uint32_t bpp = GR_D3D_BytesPerPixel(format);
    const int32_t rows = std::min(texture->height, height);
    // Only the rows that will be used must be there: 100 x 50 RGBA8 into a 64 x 64 texture needs 4
    // * 50 * 100 = 20000 bytes. The source pitch is the full source width even where columns are
    // cut off.
    if (uint64_t(byteLength) < uint64_t(bpp) * rows * width) {
        g_DebugConsole.Output(
            "Graphics::CopySurface - source buffer does not have enough data for specified width/height\n");
        return false;
    }
    if (!texture->cpuCopy)
        return true;
    const auto* source = static_cast<const uint8_t*>(data);
    if (GR_D3D_IsBlockFormat(format)) {
        // Block images arrive in their own block layout: their bytes are the copy.
        uint64_t size = CpuBytes(format, texture->width, texture->height);
        std::memcpy(texture->cpuCopy, source, std::min<uint64_t>(size, byteLength));
    } else {
        const uint32_t destPitch = uint32_t(texture->width) * bpp;
        const int32_t columns = std::min(texture->width, width);
        for (int32_t y = 0; y < rows; ++y) {
            uint8_t* row = texture->cpuCopy + uint64_t(y) * destPitch;
            std::memcpy(row, source + uint64_t(y) * width * bpp, uint64_t(columns) * bpp);
            // An image smaller than its texture gets its last column repeated once, so that linear
            // filtering at the edge blends with the same colour. A 30 x 20 image in a 32 x 32
            // texture fills column 30 from column 29.
            if (width < texture->width)
                std::memcpy(row + uint64_t(width) * bpp, row + uint64_t(width - 1) * bpp, bpp);
        }
        if (height < texture->height) {
            // The row below repeats the last row with one more texel for the corner: in the same
            // example 31 texels of row 19 go to row 20.
            int32_t repeated = std::min(texture->width, width + 1);
            std::memcpy(texture->cpuCopy + uint64_t(height) * destPitch,
                        texture->cpuCopy + uint64_t(height - 1) * destPitch, uint64_t(repeated) * bpp);
        }
    }
    // A texture without device objects needs no upload here, since SetupD3DTexture will start from
    // the cpuCopy.
    if (texture->d3d && GR_D3D_Context)
        GR_D3D_Context->UpdateSubresource(texture->d3d->texture, 0, nullptr, texture->cpuCopy,
                                          RowPitch(format, texture->width));
    return true;
}

// Expects a record without device objects, because d3d is overwritten; GR_D3D_EnsureTexture
// releases the old ones first. On failure d3d stays null, and callers test for that.
void SetupD3DTexture(GPUTexture* texture, int32_t mipMode, const void* pixels, int32_t width, int32_t height)
{
    if (!GR_D3D_Device)
        return;
    // Describes the device texture about to be made; SetupColour sets it again when levels are
    // uploaded.
    texture->flags &= ~kTexHasMips;
    if (texture->width > kLargestTexture || texture->height > kLargestTexture) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the "
                      "maximum allowable dimension (%d)\n",
                      texture->width, texture->height, kLargestTexture);
        GR_MessageBox(text);
        if (texture->image)
            DecodeFailed(texture);
        return;
    }
    if (texture->width <= 0 || texture->height <= 0)
        return;
    Source source = SourceOf(texture, static_cast<const uint8_t*>(pixels), width, height);
    // A failed decode must end here: null data would otherwise make SetupColour build a render
    // target in place of the image.
    if (texture->image && !source.data) {
        DecodeFailed(texture);
        return;
    }
    auto* d3d = new GPUTextureD3D{};
    d3d->desc = {source.width, source.height, 1, GR_D3D_FormatOf(texture->format), 1, GfxUsage::Default,
                 kGfxBindShaderResource, 0};
    bool made = (texture->flags & kTexDepth) ? SetupDepth(texture, d3d) : SetupColour(texture, d3d, source, mipMode);
    // The upload is over by now, so decoded pixels go whether or not the texture was made.
    if (source.owned)
        MemoryManager::Free(const_cast<uint8_t*>(source.data));
    if (!made) {
        ReleaseD3D(d3d);
        delete d3d;
        return;
    }
    texture->d3d = d3d;
    // Set before the hooks run and cleared by GR_D3D_ReleaseTexture, so that the log and the page
    // accounting see one flush for one unpack.
    texture->flags |= kTexGPUMemory;
    const GR_TextureImageHooks& hooks = g_textures.imageHooks;
    if (hooks.logUnpacked)
        hooks.logUnpacked(texture);
    if (hooks.pageMemoryChanged)
        hooks.pageMemoryChanged(texture->pageId);
}

// Makes missing device objects, or remakes them when their mip levels do not fit mipMode; -1
// accepts them as they are. With resolve set, the multisampled twin is also brought into the
// texture that shaders read. The texture may still have no d3d afterwards, so callers check it.
void GR_D3D_EnsureTexture(GPUTexture* texture, bool resolve, int32_t mipMode, const void* pixels, int32_t width,
                          int32_t height)
{
    if (!texture)
        return;
    const uint32_t flags = texture->flags;
    const bool has = flags & kTexHasMips;
    bool remake = !texture->d3d;
    if (!remake) {
        switch (mipMode) {
        case 0:
            remake = has;
            break;
        case 1:
            remake = !has && (flags & kTexRGBA8Pixels);
            break;
        case 2:
            // Mode 2 follows the texture's own wish: levels are added where kTexWantsMips asks for
            // them and dropped where it does not, except for levels that came with the image.
            // SetupColour sets neither flag tested here for a target, so its drawn content is not
            // lost to a remake.
            remake = ((flags & kTexWantsMips) && !has && (flags & kTexRGBA8Pixels)) ||
                     (has && !(flags & kTexWantsMips) && !(flags & kTexPremadeMips));
            break;
        default:
            break;
        }
    }
    if (remake) {
        GR_D3D_ReleaseTexture(texture);
        SetupD3DTexture(texture, mipMode, pixels, width, height);
        return;
    }
    GPUTextureD3D* d3d = texture->d3d;
    if (resolve && (d3d->flags & kD3DMultisampled) && (d3d->flags & kD3DRendered)) {
        // Draws went to the twin, so the plain texture is stale until this copy. Clearing the flag
        // spares further resolves until the target is applied again.
        GR_D3D_Context->ResolveSubresource(d3d->texture, d3d->multisampled);
        d3d->flags &= ~kD3DRendered;
    }
}

void GR_D3D_PrefetchTexture(GPUTexture* texture)
{
    // Takes the mip mode of stage 0, whichever stage the texture is bound to later;
    // GR_D3D_BindTexture checks again with its own stage's mode.
    GR_D3D_EnsureTexture(texture, true, int32_t(RenderStateManager::GetSamplerState(0, kSS_MipEnable)), nullptr, 0,
                         0);
}

void GR_D3D_PrefetchTextureWithPixels(GPUTexture* texture, const void* pixels, int32_t width, int32_t height)
{
    if (!pixels)
        return;
    GR_D3D_EnsureTexture(texture, true, int32_t(RenderStateManager::GetSamplerState(0, kSS_MipEnable)), pixels, width,
                         height);
}

// Gives back GPU memory but keeps the record with its CPU copy or image, from which the next use
// remakes it. A target has neither, so its content is gone.
void GR_D3D_FlushTexture(GPUTexture* texture)
{
    GR_Batch_ForgetTexture(texture);
    ForgetAsTarget(texture);
    GR_D3D_ReleaseTexture(texture);
}

namespace {

void GR_D3D_ReleaseTexture(GPUTexture* texture)
{
    if (!texture || !texture->d3d)
        return;
    if (texture->flags & kTexGPUMemory) {
        texture->flags &= ~kTexGPUMemory;
        const GR_TextureImageHooks& hooks = g_textures.imageHooks;
        if (hooks.logFlushed)
            hooks.logFlushed(texture);
        if (hooks.pageMemoryChanged)
            hooks.pageMemoryChanged(texture->pageId);
    }
    // A stale entry would make GR_D3D_BindTexture take the texture for already bound after a
    // remake and leave the released view on the stage.
    for (uint32_t stage = 0; stage < kTextureStageCount; ++stage) {
        if (g_textures.stages[stage] == texture)
            g_textures.stages[stage] = nullptr;
    }
    ReleaseD3D(texture->d3d);
    delete texture->d3d;
    texture->d3d = nullptr;
}

} // namespace

// Destroys the record as well as its device objects. Returns false and changes no target or stage
// record while the texture is a colour target on the current or a pushed level; null counts as
// freed.
bool GR_D3D_FreeTexture(GPUTexture* texture)
{
    if (!texture)
        return true;
    RenderStateManager::ForgetTexture(texture);
    GR_Batch_ForgetTexture(texture);
    // The frame texture may be freed while it is a target, since GR_D3D_RemakeFrameTexture and
    // GR_D3D_FreeBuiltinTextures replace or drop it on purpose.
    if (texture != g_Display.frameTexture) {
        for (int32_t level = 0; level <= g_textures.level; ++level) {
            if (IsColourTarget(g_textures.rows[level], texture)) {
                Runtime_Error("Cannot free this surface - call surface_reset_target before calling surface_free\n");
                return false;
            }
        }
    }
    // Also clears rows above the current level, which the check did not look at, and depth
    // entries, so no row is left pointing at freed memory.
    ForgetAsTarget(texture);
    for (uint32_t stage = 0; stage < kTextureStageCount; ++stage) {
        if (g_textures.stages[stage] == texture) {
            RenderStateManager::SetTexture(stage, nullptr);
            GR_D3D_BindTexture(stage, nullptr, true);
        }
    }
    GR_D3D_ReleaseTexture(texture);
    // The white page goes with the page table (a game's end): untextured drawing must not take a texture made later
    // at the same address for it and draw that white.
    if (texture == g_Display.whiteTexture) {
        g_Display.whiteTexture = nullptr;
        g_Display.whitePage = -1;
    }
    const GR_TextureImageHooks& hooks = g_textures.imageHooks;
    // Without an isShared hook the image counts as owned by the texture.
    if (texture->image && !(hooks.isShared && hooks.isShared(texture->image)))
        MemoryManager::Free(const_cast<uint8_t*>(texture->image));
    MemoryManager::Free(texture->cpuCopy);
    Unlink(texture);
    delete texture;
    return true;
}

void GR_Texture_ReleaseAll(bool all)
{
    // Records stay in the list, so walking on through next after a release is valid; all also
    // takes the textures marked kTexKeep.
    for (GPUTexture* texture = g_textures.list; texture; texture = texture->next) {
        if (all || !(texture->flags & kTexKeep))
            GR_D3D_ReleaseTexture(texture);
    }
}

void GR_D3D_SetTexture(uint32_t stage, GPUTexture* texture)
{
    // The state manager records the wish even if the bind below refuses the texture or finds it
    // already there.
    RenderStateManager::SetTexture(stage, texture);
    GR_D3D_BindTexture(stage, texture, false);
}

namespace {

void GR_D3D_BindTexture(uint32_t stage, GPUTexture* texture, bool force)
{
    if (stage >= kTextureStageCount)
        return;
    // With force, both the check for an unchanged texture and the tests against the current
    // targets are skipped.
    if (!force) {
        if (g_textures.stages[stage] == texture)
            return;
        const TargetRow& row = g_textures.rows[g_textures.level];
        // The depth entry can be the colour texture itself when no depth was given, so the colour
        // test here decides which message fits. At level 0 neither test applies.
        if (texture && g_textures.level > 0 && row.depth == texture && !IsColourTarget(row, texture)) {
            g_DebugConsole.Output("Trying to set texture that is also bound as depth buffer - bailing...\n");
            return;
        }
        if (texture && g_textures.level > 0 && IsColourTarget(row, texture)) {
            g_DebugConsole.Output("Trying to set texture that is also bound as surface - bailing...\n");
            return;
        }
    }
    if (!GR_D3D_Device)
        return;
    // Read before GR_D3D_EnsureTexture, because a remake inside it releases the texture and can
    // empty this entry.
    const bool hadNone = g_textures.stages[stage] == nullptr;
    if (!texture) {
        BindEmpty(stage);
        return;
    }
    GR_D3D_EnsureTexture(texture, true, int32_t(RenderStateManager::GetAppliedSamplerState(stage, kSS_MipEnable)),
                         nullptr, 0, 0);
    if (!texture->d3d) {
        BindEmpty(stage);
        return;
    }
    GR_D3D_Context->SetShaderResource(stage, texture->d3d->view);
    g_textures.stages[stage] = texture;
    // A stage that had no texture needs its sampler applied again; swapping one texture for
    // another leaves it alone.
    if (hadNone)
        GR_D3D_MarkDirty(kDirtySampler0 << stage);
    CountBind();
}

} // namespace

void GR_D3D_UnbindAllTextures()
{
    if (!GR_D3D_Device)
        return;
    for (uint32_t stage = 0; stage < kTextureStageCount; ++stage)
        BindEmpty(stage);
}

bool GR_D3D_StageHasTexture(uint32_t stage)
{
    return stage < kTextureStageCount && g_textures.stages[stage] != nullptr;
}

uint32_t GR_D3D_BaseTextureStage()
{
    return g_textures.baseStage;
}

void GR_D3D_SetBaseTextureStage(uint32_t stage)
{
    g_textures.baseStage = stage;
}

bool GR_D3D_PushRenderTarget()
{
    // With eight rows and row 0 as the base, seven pushes fit; the eighth returns false and
    // changes nothing.
    if (g_textures.level >= kTargetRows - 1)
        return false;
    // The new row starts as a copy, so the device targets are still right and nothing has to be
    // applied.
    g_textures.rows[g_textures.level + 1] = g_textures.rows[g_textures.level];
    ++g_textures.level;
    return true;
}

bool RestoreRenderTarget()
{
    // Queued draws belong to the targets being left, so they go out before the level drops. At
    // level 0 there is nothing to pop and the base row is just applied again.
    GR_Batch_Flush();
    if (g_textures.level > 0)
        --g_textures.level;
    GR_D3D_ApplyRenderTargets();
    return true;
}

bool SetRenderTarget(int32_t slot, GPUTexture* colour, GPUTexture* depth)
{
    GR_Batch_Flush();
    if (slot < 0 || slot >= kColourSlots)
        return false;
    TargetRow& row = g_textures.rows[g_textures.level];
    row.colour[slot] = colour;
    // Only slot 0 decides the depth entry; a depth passed with another slot is ignored. The colour
    // stands in when none is given, and GR_D3D_ApplyRenderTargets skips it for lack of kTexDepth.
    if (slot == 0)
        row.depth = depth ? depth : colour;
    GR_D3D_ApplyRenderTargets();
    return true;
}

namespace {

void GR_D3D_ApplyRenderTargets()
{
    if (!GR_D3D_Device)
        return;
    // Views are packed in slot order: with slots 0 and 2 filled, the texture of slot 2 becomes the
    // second view.
    const TargetRow& row = g_textures.rows[g_textures.level];
    GfxRenderTargetView views[kColourSlots];
    uint32_t count = 0;
    for (GPUTexture* colour : row.colour) {
        if (!colour)
            continue;
        if (!colour->d3d)
            SetupD3DTexture(colour, -1, nullptr, 0, 0);
        // A target whose creation failed is left out and drawing goes on with the others.
        if (!colour->d3d || !colour->d3d->targetView)
            continue;
        // Marked when bound and not when drawn to, so a resolve may follow even if no draw came in
        // between.
        if (colour->d3d->flags & kD3DMultisampled)
            colour->d3d->flags |= kD3DRendered;
        views[count++] = colour->d3d->targetView;
        // The device does not allow a texture to be read and drawn to at once, so stages holding
        // this target switch to the white texture before the targets are set.
        for (uint32_t stage = 0; stage < kTextureStageCount; ++stage) {
            if (g_textures.stages[stage] == colour)
                GR_D3D_BindTexture(stage, nullptr, true);
        }
    }
    GfxDepthStencilView depthView;
    if (GPUTexture* depth = row.depth; depth && (depth->flags & kTexDepth)) {
        GR_D3D_EnsureTexture(depth, false, -1, nullptr, 0, 0);
        if (depth->d3d)
            depthView = depth->d3d->depthView;
    }
    // With neither colour nor depth the back buffer is the target; a depth texture alone is bound
    // without any colour view.
    if (count == 0 && !depthView) {
        views[0] = g_Display.backBufferView;
        count = g_Display.backBufferView ? 1 : 0;
    }
    GR_D3D_Context->SetRenderTargets(count, views, depthView);
}

} // namespace

GPUTexture* GR_D3D_GetRenderTarget(int32_t slot)
{
    return slot >= 0 && slot < kColourSlots ? g_textures.rows[g_textures.level].colour[slot] : nullptr;
}

GPUTexture* GR_D3D_GetDepthTarget()
{
    // Can be the colour texture of slot 0, so a caller that wants real depth has to test
    // kTexDepth.
    return g_textures.rows[g_textures.level].depth;
}

// Brings a changed part of the cpuCopy to the GPU. Without device objects there is nothing to do,
// as their creation uploads the whole copy; false means that the texture has no copy.
bool GR_D3D_UpdateTextureRect(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!texture || !texture->cpuCopy)
        return false;
    if (!texture->d3d || GR_D3D_IsBlockFormat(texture->format))
        return true;
    Clip clip = ClipTo(texture, x, y, width, height);
    if (clip.Empty())
        return true;
    const uint32_t bpp = GR_D3D_BytesPerPixel(texture->format);
    const uint32_t pitch = uint32_t(clip.x1 - clip.x0) * bpp;
    auto* block = static_cast<uint8_t*>(
        MemoryManager::Alloc(uint64_t(pitch) * (clip.y1 - clip.y0), __FILE__, __LINE__, false));
    // Packs the rows tightly: a clip 10 texels wide in RGBA8 has a pitch of 40 bytes, whatever the
    // width of the texture.
    for (int32_t row = clip.y0; row < clip.y1; ++row)
        std::memcpy(block + uint64_t(row - clip.y0) * pitch,
                    texture->cpuCopy + (uint64_t(row) * texture->width + clip.x0) * bpp, pitch);
    GfxBox box{uint32_t(clip.x0), uint32_t(clip.y0), uint32_t(clip.x1), uint32_t(clip.y1)};
    GR_D3D_Context->UpdateSubresource(texture->d3d->texture, 0, &box, block, pitch);
    MemoryManager::Free(block);
    return true;
}

// Returns a block of the full size asked for, with the texture's part at its place in it; the
// caller frees it. Null when the rectangle misses the texture, the format is a block format or no
// staging texture can be made.
uint8_t* GR_D3D_ReadPixels(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Draws still in the batch have to reach the texture before it is copied.
    GR_Batch_Flush();
    if (!texture || !GR_D3D_Device || width <= 0 || height <= 0 || GR_D3D_IsBlockFormat(texture->format))
        return nullptr;
    Clip clip = ClipTo(texture, x, y, width, height);
    if (clip.Empty())
        return nullptr;
    GR_D3D_EnsureTexture(texture, true, -1, nullptr, 0, 0);
    if (!texture->d3d)
        return nullptr;
    const int32_t clipWidth = clip.x1 - clip.x0, clipHeight = clip.y1 - clip.y0;
    GfxTexture staging = MakeStaging(texture->d3d->desc, clipWidth, clipHeight, kGfxCpuAccessRead);
    if (!staging)
        return nullptr;
    GfxBox box{uint32_t(clip.x0), uint32_t(clip.y0), uint32_t(clip.x1), uint32_t(clip.y1)};
    GR_D3D_Context->CopySubresourceRegion(staging, 0, 0, texture->d3d->texture, 0, &box);
    GfxMapped mapped;
    GfxResult result = GR_D3D_Context->Map(staging, GfxMap::Read, &mapped);
    GR_CHECK(result, "GR_D3D_Context->Map");
    const uint32_t bpp = GR_D3D_BytesPerPixel(texture->format);
    auto* pixels =
        static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(width) * height * bpp, __FILE__, __LINE__, true));
    if (result == kGfxOk && mapped.data) {
        for (int32_t row = 0; row < clipHeight; ++row) {
            // Shifts by the part cut off: with x = -2 the clip starts at 0, so texels land from
            // column 2 on and the first two columns are not written.
            uint8_t* out = pixels + (uint64_t(row + clip.y0 - y) * width + (clip.x0 - x)) * bpp;
            // The mapped pitch can be larger than a row of texels, so rows are copied one by one.
            std::memcpy(out, static_cast<const uint8_t*>(mapped.data) + uint64_t(row) * mapped.rowPitch,
                        uint64_t(clipWidth) * bpp);
        }
        GR_D3D_Context->Unmap(staging);
    }
    GR_D3D_Device->Release(staging);
    return pixels;
}

// Writes into the GPU texture only and leaves a cpuCopy as it was. The pixels are packed at the
// full width given, also where part of the rectangle lies off the texture.
bool GR_D3D_WritePixels(const void* pixels, GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height)
{
    GR_Batch_Flush();
    if (!texture || !pixels || !GR_D3D_Device || GR_D3D_IsBlockFormat(texture->format))
        return false;
    Clip clip = ClipTo(texture, x, y, width, height);
    if (clip.Empty())
        return false;
    // A waiting twin is resolved before the write; resolved afterwards, it would cover the new
    // pixels.
    GR_D3D_EnsureTexture(texture, true, -1, nullptr, 0, 0);
    if (!texture->d3d)
        return false;
    const uint32_t bpp = GR_D3D_BytesPerPixel(texture->format);
    const uint32_t pitch = uint32_t(width) * bpp;
    const auto* source = static_cast<const uint8_t*>(pixels);
    if (clip.x0 != x || clip.y0 != y || clip.x1 != x + width || clip.y1 != y + height) {
        for (int32_t row = clip.y0; row < clip.y1; ++row) {
            GfxBox box{uint32_t(clip.x0), uint32_t(row), uint32_t(clip.x1), uint32_t(row + 1)};
            // Skips what was cut off: x = -3 in RGBA8 starts 12 bytes into the source row, and y =
            // -1 starts at the second row.
            const uint8_t* from = source + uint64_t(row - y) * pitch + uint64_t(clip.x0 - x) * bpp;
            GR_D3D_Context->UpdateSubresource(texture->d3d->texture, 0, &box, from, pitch);
        }
        return true;
    }
    GfxBox box{uint32_t(x), uint32_t(y), uint32_t(x + width), uint32_t(y + height)};
    GR_D3D_Context->UpdateSubresource(texture->d3d->texture, 0, &box, source, pitch);
    return true;
}

float* GR_D3D_ReadDepth(GPUTexture* texture)
{
    // Multisampled depth is refused, because the draws are in the twin and this reads the plain
    // texture.
    if (!texture || !GR_D3D_Device || texture->sampleCount > 1)
        return nullptr;
    GR_Batch_Flush();
    GR_D3D_EnsureTexture(texture, false, -1, nullptr, 0, 0);
    if (!texture->d3d || !(texture->flags & kTexDepth))
        return nullptr;
    GfxTexture staging = MakeStaging(texture->d3d->desc, texture->width, texture->height, kGfxCpuAccessRead);
    if (!staging)
        return nullptr;
    GR_D3D_Context->CopyResource(staging, texture->d3d->texture);
    GfxMapped mapped;
    GfxResult result = GR_D3D_Context->Map(staging, GfxMap::Read, &mapped);
    GR_CHECK(result, "GR_D3D_Context->Map");
    auto* depths = static_cast<float*>(
        MemoryManager::Alloc(uint64_t(texture->width) * texture->height * sizeof(float), __FILE__, __LINE__, true));
    if (result == kGfxOk && mapped.data) {
        for (int32_t y = 0; y < texture->height; ++y) {
            const auto* row = reinterpret_cast<const uint8_t*>(mapped.data) + uint64_t(y) * mapped.rowPitch;
            for (int32_t x = 0; x < texture->width; ++x) {
                uint32_t texel;
                std::memcpy(&texel, row + x * 4, 4);
                // The low 24 bits are the depth and the high 8 the stencil. A texel of 0xFF800000
                // gives 8388608 / 16777215, just over 0.5.
                depths[uint64_t(y) * texture->width + x] = float((texel & 0xFFFFFF) / 16777215.0);
            }
        }
        GR_D3D_Context->Unmap(staging);
    }
    GR_D3D_Device->Release(staging);
    return depths;
}

// Takes one float for each texel, rows packed at the texture's width. False when the texture is
// not single-sampled depth, the feature level is below 10_1 or the map fails.
bool GR_D3D_WriteDepth(const float* depths, GPUTexture* texture)
{
    if (!texture || !GR_D3D_Device || uint32_t(g_Display.featureLevel) < uint32_t(GfxFeatureLevel::Level10_1) ||
        texture->sampleCount > 1)
        return false;
    GR_Batch_Flush();
    GR_D3D_EnsureTexture(texture, false, -1, nullptr, 0, 0);
    if (!texture->d3d || !(texture->flags & kTexDepth))
        return false;
    GfxTexture staging = MakeStaging(texture->d3d->desc, texture->width, texture->height,
                                     kGfxCpuAccessRead | kGfxCpuAccessWrite);
    if (!staging)
        return false;
    // The stencil bytes are kept: the staging texture starts as a copy of the texture.
    GR_D3D_Context->CopyResource(staging, texture->d3d->texture);
    GfxMapped mapped;
    GfxResult result = GR_D3D_Context->Map(staging, GfxMap::ReadWrite, &mapped);
    GR_CHECK(result, "GR_D3D_Context->Map");
    if (result == kGfxOk && mapped.data) {
        for (int32_t y = 0; y < texture->height; ++y) {
            auto* row = static_cast<uint8_t*>(mapped.data) + uint64_t(y) * mapped.rowPitch;
            for (int32_t x = 0; x < texture->width; ++x) {
                // Values outside 0 to 1 would spill over 24 bits into the stencil byte. The
                // product is cut, not rounded: 0.5 becomes 8388607.
                float depth = std::clamp(depths[uint64_t(y) * texture->width + x], 0.0f, 1.0f);
                uint32_t texel;
                std::memcpy(&texel, row + x * 4, 4);
                texel = (texel & 0xFF000000u) | uint32_t(double(depth) * 16777215.0);
                std::memcpy(row + x * 4, &texel, 4);
            }
        }
        GR_D3D_Context->Unmap(staging);
        // Copied back only after the unmap, since a mapped resource cannot take part in a copy.
        GR_D3D_Context->CopyResource(texture->d3d->texture, staging);
    }
    GR_D3D_Device->Release(staging);
    return result == kGfxOk;
}

void GR_D3D_CreateBuiltinTextures()
{
    // Both textures are made only when absent, so a second call keeps the existing ones. The white
    // fill goes into the cpuCopy and reaches the GPU at the first BindEmpty.
    if (!g_textures.emptyStage) {
        g_textures.emptyStage = GR_D3D_CreateTexture(16, 16, 0, 0, kFormatRGBA8);
        std::memset(g_textures.emptyStage->cpuCopy, 0xFF, 16 * 16 * 4);
    }
    if (!g_Display.frameTexture)
        GR_D3D_RemakeFrameTexture();
}

void GR_D3D_FreeBuiltinTextures()
{
    // The frame goes first, while the white texture can still take over stages that held it.
    GR_D3D_FreeTexture(g_Display.frameTexture);
    g_Display.frameTexture = nullptr;
    GPUTexture* empty = g_textures.emptyStage;
    // Cleared before the free, so that BindEmpty cannot pick up the texture while it is being
    // destroyed.
    g_textures.emptyStage = nullptr;
    GR_D3D_FreeTexture(empty);
}

void GR_D3D_RemakeFrameTexture()
{
    GR_D3D_FreeTexture(g_Display.frameTexture);
    // At least 1 x 1: with a size of 0 GR_D3D_CreateTexture would return a bare record that is no
    // target.
    int32_t width = std::max(g_SharedRunnerBlock.canvasWidth, 1);
    int32_t height = std::max(g_SharedRunnerBlock.canvasHeight, 1);
    // kCreateKeep lets the frame survive GR_Texture_ReleaseAll(false), which would otherwise drop
    // what has been drawn. The device objects follow at its first use.
    g_Display.frameTexture = GR_D3D_CreateTexture(width, height, 0, kCreateRenderTarget | kCreateKeep, kFormatRGBA8);
}
