// Facts about the layer's formats: sizes, block layout and what each may be used for.
#pragma once

#include "platform/gpu/GfxTypes.h"

#include <cstdint>

enum class GfxFormatKind : uint8_t {
    None,          // UNKNOWN
    Colour,        // texture and render-target texels
    Compressed,    // 4 x 4 blocks, textures only
    DepthStencil,  // 24-bit depth and 8-bit stencil
    VertexOnly,    // vertex elements only
};

struct GfxFormatInfo {
    GfxFormat format;
    const char* name;
    GfxFormatKind kind;
    uint8_t blockBytes;  // bytes of one texel, of one 4 x 4 block, or of one vertex element
    uint8_t blockSize;   // 4 for block-compressed formats, else 1
    uint8_t components;  // vertex components when the format serves as a vertex element, else 0
    bool integer;        // read as integers by a shader (vertex elements)
};

const GfxFormatInfo& Gfx_FormatInfo(GfxFormat format);
const char* Gfx_FormatName(GfxFormat format);
bool Gfx_IsTextureFormat(GfxFormat format);

// Bytes of one row of texels (of blocks for compressed formats) of a level width wide.
uint32_t Gfx_RowPitch(GfxFormat format, int32_t width);
// Rows of texels (of blocks) of a level height high.
uint32_t Gfx_RowCount(GfxFormat format, int32_t height);
// Bytes of a tightly packed level.
uint64_t Gfx_LevelBytes(GfxFormat format, int32_t width, int32_t height);

// Levels of a full mip chain: 1 + floor(log2(max(width, height))).
int32_t Gfx_FullMipCount(int32_t width, int32_t height);
// Size of a level: size halved per level, at least 1.
int32_t Gfx_LevelSize(int32_t size, int32_t level);

// Name of a result for messages ("E_INVALIDARG", "DXGI_ERROR_DEVICE_REMOVED", ...).
const char* Gfx_ResultName(GfxResult result);
