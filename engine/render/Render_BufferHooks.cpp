/*
 * Gives the buffer code access to surface pixels and vertex buffers through callbacks that
 * Render_InstallBufferHooks registers. Reading, sizing and writing all resolve the surface id to
 * its colour or depth texture on every call, so no texture pointer is held between calls, and each
 * reports failure in its return value when there is no texture.
 */
#include "render/Render_BufferHooks.h"

#include "core/MemoryManager.h"
#include "data/Buffer_Builtins.h"
#include "data/IBuffer.h"
#include "render/GR_D3D_Texture.h"
#include "render/GR_Surface.h"
#include "render/GR_TexturePage.h"
#include "render/VertexBuffer.h"
#include "render/VertexFormat.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kNoFormat = 0xFFFFFFFF;
// Depth texels travel as 32-bit floats (0..1).
constexpr int32_t kDepthTexelBytes = 4;

GPUTexture* SurfaceTexture(int32_t surface, bool depth)
{
    const int32_t page = depth ? GR_Surface_GetDepthTexture(surface) : GR_Surface_GetTexture(surface);
    const GR_PageRecord* record = page >= 0 ? GR_Page_Record(page) : nullptr;
    return record ? record->texture : nullptr;
}

int32_t TexelBytes(const GPUTexture* texture, bool depth)
{
    // Depth ignores the texture's own format, since its texels are exchanged as floats.
    return depth ? kDepthTexelBytes : int32_t(GR_D3D_BytesPerPixel(texture->format));
}

uint8_t* ReadSurface(int32_t surface, bool depth, int32_t* width, int32_t* height, int32_t* bytesPerPixel)
{
    GPUTexture* texture = SurfaceTexture(surface, depth);
    // The three outputs are left unwritten in this case, so the caller must test the result before
    // using them.
    if (!texture)
        return nullptr;
    *width = texture->width;
    *height = texture->height;
    *bytesPerPixel = TexelBytes(texture, depth);
    if (depth)
        return reinterpret_cast<uint8_t*>(GR_D3D_ReadDepth(texture));
    return GR_D3D_ReadPixels(texture, 0, 0, texture->width, texture->height);
}

int64_t SurfaceBytes(int32_t surface, bool depth)
{
    const GPUTexture* texture = SurfaceTexture(surface, depth);
    // Widened before multiplying: 32768 by 32768 texels at 4 bytes is 4294967296, too large for 32
    // bits. A missing texture gives -1, which no real size can equal.
    return texture ? int64_t(texture->width) * texture->height * TexelBytes(texture, depth) : -1;
}

// The bytes must cover the whole texture, as SurfaceBytes counts it, because no length is passed
// in.
bool WriteSurface(int32_t surface, bool depth, const uint8_t* bytes)
{
    GPUTexture* texture = SurfaceTexture(surface, depth);
    if (!texture)
        return false;
    bool written;
    if (depth) {
        // The buffer's bytes need not lie on a float boundary.
        std::vector<float> depths(size_t(texture->width) * size_t(texture->height));
        std::memcpy(depths.data(), bytes, depths.size() * sizeof(float));
        written = GR_D3D_WriteDepth(depths.data(), texture);
    } else {
        written = GR_D3D_WritePixels(bytes, texture, 0, 0, texture->width, texture->height);
    }
    // A failed write leaves the flag as it was.
    if (written)
        texture->flags &= ~uint32_t(kTexNeedsClear);
    return written;
}

bool FindVertexBuffer(int32_t id, BufferVertexSource* out)
{
    const VertexBuffer* buffer = VertexBuffer_Get(id);
    if (!buffer)
        return false;
    // An unknown format gives stride 0, even when lastFormat is set and the flag below is true.
    const VertexFormat* format = VertexFormat_Find(buffer->lastFormat);
    *out = BufferVertexSource{buffer->data,        int64_t(buffer->capacity),        buffer->vertexCount,
                              buffer->frozen,      buffer->lastFormat != kNoFormat, format ? int32_t(format->stride) : 0};
    return true;
}

} // namespace

void Render_InstallBufferHooks()
{
    BufferSurfaceHooks surfaces;
    surfaces.exists = GR_Surface_Exists;
    surfaces.read = ReadSurface;
    surfaces.byteCount = SurfaceBytes;
    surfaces.write = WriteSurface;
    Buffer_SetSurfaceHooks(surfaces);
    Buffer_SetVertexLookup(FindVertexBuffer);
}
