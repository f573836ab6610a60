/*
 * Answers questions about formats from one constant table, and turns result codes into text for
 * messages. The size functions take block size and block bytes from Gfx_FormatInfo, so plain
 * texels (blocks of 1) and compressed 4 x 4 blocks share the same arithmetic. Nothing here keeps
 * state or reports failure: odd input falls back to the UNKNOWN row, a zero size or a generic
 * name.
 */
#include "platform/gpu/GfxFormat.h"

#include <algorithm>
#include <bit>

namespace {

using K = GfxFormatKind;

// Rows stand in the order of the GfxFormat values, since Gfx_FormatInfo uses the value as the
// index. UNKNOWN has block size 1 and 0 bytes, so dividing by it works and its sizes come out as
// 0.
constexpr GfxFormatInfo kFormats[] = {
    {GfxFormat::UNKNOWN, "UNKNOWN", K::None, 0, 1, 0, false},
    {GfxFormat::R8G8B8A8_UNORM, "R8G8B8A8_UNORM", K::Colour, 4, 1, 4, false},
    {GfxFormat::B8G8R8A8_UNORM, "B8G8R8A8_UNORM", K::Colour, 4, 1, 0, false},
    {GfxFormat::B4G4R4A4_UNORM, "B4G4R4A4_UNORM", K::Colour, 2, 1, 0, false},
    {GfxFormat::R8_UNORM, "R8_UNORM", K::Colour, 1, 1, 0, false},
    {GfxFormat::R8G8_UNORM, "R8G8_UNORM", K::Colour, 2, 1, 0, false},
    {GfxFormat::R16_FLOAT, "R16_FLOAT", K::Colour, 2, 1, 0, false},
    {GfxFormat::R32_FLOAT, "R32_FLOAT", K::Colour, 4, 1, 1, false},
    {GfxFormat::R16G16B16A16_FLOAT, "R16G16B16A16_FLOAT", K::Colour, 8, 1, 0, false},
    {GfxFormat::R32G32B32A32_FLOAT, "R32G32B32A32_FLOAT", K::Colour, 16, 1, 4, false},
    {GfxFormat::BC1_UNORM, "BC1_UNORM", K::Compressed, 8, 4, 0, false},
    {GfxFormat::BC2_UNORM, "BC2_UNORM", K::Compressed, 16, 4, 0, false},
    {GfxFormat::BC3_UNORM, "BC3_UNORM", K::Compressed, 16, 4, 0, false},
    {GfxFormat::BC7_UNORM, "BC7_UNORM", K::Compressed, 16, 4, 0, false},
    {GfxFormat::R24G8_TYPELESS, "R24G8_TYPELESS", K::DepthStencil, 4, 1, 0, false},
    {GfxFormat::D24_UNORM_S8_UINT, "D24_UNORM_S8_UINT", K::DepthStencil, 4, 1, 0, false},
    {GfxFormat::R32G32_FLOAT, "R32G32_FLOAT", K::VertexOnly, 8, 1, 2, false},
    {GfxFormat::R32G32B32_FLOAT, "R32G32B32_FLOAT", K::VertexOnly, 12, 1, 3, false},
    {GfxFormat::R8G8B8A8_UINT, "R8G8B8A8_UINT", K::VertexOnly, 4, 1, 4, true},
};
// Checks the number of rows only; their order has to be kept by hand.
static_assert(std::size(kFormats) == static_cast<size_t>(GfxFormat::Count));

struct ResultName {
    GfxResult result;
    const char* name;
};

constexpr ResultName kResultNames[] = {
    {kGfxOk, "S_OK"},
    {kGfxFail, "E_FAIL"},
    {kGfxInvalidArg, "E_INVALIDARG"},
    {kGfxOutOfMemory, "E_OUTOFMEMORY"},
    {kGfxInvalidCall, "DXGI_ERROR_INVALID_CALL"},
    {kGfxNotFound, "DXGI_ERROR_NOT_FOUND"},
    {kGfxUnsupported, "DXGI_ERROR_UNSUPPORTED"},
    {kGfxDeviceRemoved, "DXGI_ERROR_DEVICE_REMOVED"},
    {kGfxWasStillDrawing, "DXGI_ERROR_WAS_STILL_DRAWING"},
    {kGfxNotCurrentlyAvailable, "DXGI_ERROR_NOT_CURRENTLY_AVAILABLE"},
};

} // namespace

const GfxFormatInfo& Gfx_FormatInfo(GfxFormat format)
{
    size_t index = static_cast<size_t>(format);
    return index < std::size(kFormats) ? kFormats[index] : kFormats[0];
}

const char* Gfx_FormatName(GfxFormat format)
{
    return Gfx_FormatInfo(format).name;
}

bool Gfx_IsTextureFormat(GfxFormat format)
{
    GfxFormatKind kind = Gfx_FormatInfo(format).kind;
    return kind == K::Colour || kind == K::Compressed || kind == K::DepthStencil;
}

uint32_t Gfx_RowPitch(GfxFormat format, int32_t width)
{
    const GfxFormatInfo& info = Gfx_FormatInfo(format);
    // Rounds up to whole blocks: a BC1 row 10 wide is (10 + 3) / 4 = 3 blocks, 24 bytes. A
    // negative width counts as 0.
    uint32_t blocks = (static_cast<uint32_t>(std::max(width, 0)) + info.blockSize - 1) / info.blockSize;
    return blocks * info.blockBytes;
}

uint32_t Gfx_RowCount(GfxFormat format, int32_t height)
{
    const GfxFormatInfo& info = Gfx_FormatInfo(format);
    return (static_cast<uint32_t>(std::max(height, 0)) + info.blockSize - 1) / info.blockSize;
}

uint64_t Gfx_LevelBytes(GfxFormat format, int32_t width, int32_t height)
{
    // Widened before multiplying: 16384 x 16384 texels of 16 bytes make 2^32 bytes, which would
    // wrap to 0 in 32 bits.
    return static_cast<uint64_t>(Gfx_RowPitch(format, width)) * Gfx_RowCount(format, height);
}

int32_t Gfx_FullMipCount(int32_t width, int32_t height)
{
    uint32_t largest = static_cast<uint32_t>(std::max({width, height, 1}));
    // The bit width equals floor(log2) + 1: 300 needs 9 bits, so 9 levels. The 1 in the maximum
    // gives empty sizes one level.
    return static_cast<int32_t>(std::bit_width(largest));
}

int32_t Gfx_LevelSize(int32_t size, int32_t level)
{
    return std::max(size >> level, 1);
}

const char* Gfx_ResultName(GfxResult result)
{
    for (const ResultName& entry : kResultNames) {
        if (entry.result == result) {
            return entry.name;
        }
    }
    // Codes without a table entry are told apart by sign alone, negative meaning failure.
    return result < 0 ? "unknown failure" : "success";
}
