// GPU textures: the GPUTexture record behind every texture page, surface and built-in texture, made resident on
// the device when first needed; the backend's render-target stack; binding to the 8 pixel-shader stages; pixels in
// and out (CPU copy, read-back, depth read and write).
//
// A record keeps its size, format and CPU copy (or encoded image) for its whole life; its device objects exist from
// the first use (binding, prefetch, target application, read-back) until a flush, a release of all GPU memory or
// device loss, after which the next use makes them again. A texture without pixels is a render or depth target.
//
// Encoded images (texture pages of the data file, the built-in images, images added at run time) are read only as
// far as their header when the record is made, and decoded each time the device objects are made, through the
// decoders the graphic assets install (GR_SetTextureImageHooks); the decoded pixels are freed once uploaded. A
// record sized from its header keeps that size even when the image decodes smaller (the global texture scale): the
// device texture takes the decoded size, and texture coordinates stay normalised. An image that fails to decode
// leaves the texture without device objects, and its page is told so.
//
// Format codes: 1, 2 BC1; 3, 4 BC2; 5 BC3; 6 R8G8B8A8; 8 depth and stencil (24 + 8 bits); 9 R16F; 10 R32F;
// 11 B4G4R4A4; 12 R8; 13 R8G8; 14 R16G16B16A16F; 15 R32G32B32A32F; 16 BC7; anything else unknown (1 byte).
// Main thread only.
#pragma once

#include "platform/gpu/GfxTypes.h"

#include <cstdint>

enum GPUTextureFlags : uint32_t {
    kTexNoScale = 0x2,
    kTexWantsMips = 0x10,
    kTexHasMips = 0x20,
    kTexRGBA8Pixels = 0x40,
    kTexGPUMemory = 0x80,
    kTexKeep = 0x100,
    kTexDepth = 0x200,
    kTexPremadeMips = 0x400,
    kTexNeedsClear = 0x800,
};

// Create flags of GR_D3D_CreateTexture and GR_D3D_CreateTextureFromPixels.
enum GPUTextureCreateFlags : uint32_t {
    kCreateRenderTarget = 0x2,
    kCreateDepth = 0x4,
    kCreateMips = 0x20,
    kCreateKeep = 0x40,
    kCreateRawCopy = 0x80,
};

constexpr uint32_t kFormatRGBA8 = 6;
constexpr uint32_t kFormatDepth = 8;

// The device objects of a resident texture.
struct GPUTextureD3D {
    GfxTexture2DDesc desc;
    GfxTexture texture;
    GfxShaderResourceView view;
    GfxTexture multisampled;
    GfxRenderTargetView targetView;
    GfxDepthStencilView depthView;
    uint32_t flags; // 0x2 multisampled, 0x1 rendered since the last resolve
};

struct GPUTexture {
    uint32_t format;
    int32_t width, height;
    int32_t mipCount;
    int32_t pageId;
    int32_t sampleCount;
    uint32_t flags;
    GPUTextureD3D* d3d;
    uint8_t* cpuCopy;
    const uint8_t* image; // encoded, decoded when the device objects are made; null for pixel textures
    uint32_t imageSize;
    GPUTexture* next;
};

// What the page table receives from a texture made from pixels.
struct GR_PageInfo {
    int32_t width, height;
    int32_t bitsPerPixel;
    uint32_t format;
};

// --- What the backend asks of the graphic assets above it: the image decoders and the texture pages.
struct GR_ImageHeader {
    bool known;        // the first bytes name a kind the decoders take
    bool read;         // the header could be read
    int32_t width, height;
    uint32_t format;
    int32_t mipCount;  // pre-made levels stored one after another, else 1
};
struct GR_DecodedImage {
    const uint8_t* pixels; // null when decoding failed
    int32_t width, height;
    bool owned;            // a memory manager block the backend frees once uploaded; else inside the image
};
struct GR_TextureImageHooks {
    GR_ImageHeader (*readHeader)(const uint8_t* image, uint32_t size) = nullptr;
    // scale: the global texture scale may halve the image.
    GR_DecodedImage (*decode)(const uint8_t* image, uint32_t size, bool scale) = nullptr;
    // Whether the image lies in memory the record does not own (the data file, the built-in images).
    bool (*isShared)(const uint8_t* image) = nullptr;
    void (*logUnpacked)(GPUTexture* texture) = nullptr; // after GPU memory was made
    void (*logFlushed)(GPUTexture* texture) = nullptr;  // after it was released
    void (*pageMemoryChanged)(int32_t page) = nullptr;  // either way
    void (*decodeFailed)(int32_t page) = nullptr;
    // The largest texture side of the device (GR_D3D_MaxTextureSize), 0 without one: told when the hooks are set
    // and whenever a device is made or released, so that decoders on any thread refuse larger images first.
    void (*largestTexture)(int32_t side) = nullptr;
};
void GR_SetTextureImageHooks(const GR_TextureImageHooks& hooks);
// Tells the image hooks the largest texture side of the current device (the device's start and end call it).
void GR_D3D_ReportLargestTexture();

// --- Formats
// Bytes of one texel, or of one 4 x 4 block for the block formats.
uint32_t GR_D3D_BytesPerPixel(uint32_t format);
// The device can make, render to, blend and sample textures of the format (without a device: 6, 9, 10 and 12-15).
bool GR_D3D_FormatSupport(uint32_t format);

// --- Records
GPUTexture* GR_D3D_CreateTexture(int32_t width, int32_t height, int32_t mipCount, uint32_t createFlags,
                                 uint32_t format);
GPUTexture* GR_D3D_CreateTextureFromPixels(const void* pixels, uint32_t byteLength, int32_t width, int32_t height,
                                           GR_PageInfo* info, uint32_t format, uint32_t createFlags);
// A record of the encoded image sized from its header (1 x 1 after "an error occured" on the debug console when the
// header cannot be read); without `scale` it is marked never to be scaled (0x2); more than one pre-made level marks
// 0x400 with the level count. Null, with nothing made, for data of no known kind. The record takes the image: it is
// freed with the record unless it lies in the data file or the built-in images.
GPUTexture* GR_D3D_CreateTextureFromImage(const uint8_t* image, uint32_t size, GR_PageInfo* info, bool scale);
// Copies a source image of w x h into the CPU copy (uploading it when resident); an image narrower or shorter
// than the texture repeats its last column and row once so that linear filtering at its edge reads its own texels.
bool Graphics_CopySurface(GPUTexture* texture, int32_t width, int32_t height, const void* data, uint32_t byteLength,
                          uint32_t format);
// Makes the device objects: mip mode -1 and 0 no generated levels, 1 levels, 2 levels for textures that want them.
// Given pixels (with their size) win; else the encoded image is decoded, else the CPU copy is used.
void SetupD3DTexture(GPUTexture* texture, int32_t mipMode, const void* pixels, int32_t width, int32_t height);
void GR_D3D_EnsureTexture(GPUTexture* texture, bool resolve, int32_t mipMode, const void* pixels, int32_t width,
                          int32_t height);
void GR_D3D_PrefetchTexture(GPUTexture* texture);
// The same from pixels decoded ahead of time (of that size); nothing without pixels.
void GR_D3D_PrefetchTextureWithPixels(GPUTexture* texture, const void* pixels, int32_t width, int32_t height);
// Releases the device objects and forgets the texture as a target; the record and its CPU copy stay.
void GR_D3D_FlushTexture(GPUTexture* texture);
// False, with the runtime error, while the texture is a colour target of the render-target stack.
bool GR_D3D_FreeTexture(GPUTexture* texture);
// Every texture's device objects (device loss, flushes): all, or only those not kept.
void GR_Texture_ReleaseAll(bool all);

// --- Stages
void GR_D3D_SetTexture(uint32_t stage, GPUTexture* texture);
void GR_D3D_UnbindAllTextures();
bool GR_D3D_StageHasTexture(uint32_t stage);
// The stage the batch binds its pending texture to: 0, or the current game shader's base-texture sampler slot
// (a shader without one gives -1, and nothing is bound).
uint32_t GR_D3D_BaseTextureStage();
void GR_D3D_SetBaseTextureStage(uint32_t stage);

// --- Render-target stack (8 rows of 4 colour textures and a depth texture; row 0 is the frame's own)
bool GR_D3D_PushRenderTarget();
bool RestoreRenderTarget();
// Slot 0 sets colour 0 and the depth item (the colour texture itself when no depth is given: no depth buffer).
bool SetRenderTarget(int32_t slot, GPUTexture* colour, GPUTexture* depth);
GPUTexture* GR_D3D_GetRenderTarget(int32_t slot);
GPUTexture* GR_D3D_GetDepthTarget();

// --- Pixels in and out
bool GR_D3D_UpdateTextureRect(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
// A block of width x height texels of the texture's format, zero where the rectangle leaves the texture; null when
// nothing of it lies inside. Freed with MemoryManager::Free.
uint8_t* GR_D3D_ReadPixels(GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
bool GR_D3D_WritePixels(const void* pixels, GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
// Depth of every texel in 0..1 (width x height floats), null for a multisampled texture. Freed with
// MemoryManager::Free.
float* GR_D3D_ReadDepth(GPUTexture* texture);
// Writes trunc(clamp(f, 0, 1) x 16777215) into each texel's depth, keeping its stencil byte.
bool GR_D3D_WriteDepth(const float* depths, GPUTexture* texture);

// --- Built-in textures (device start-up and loss)
void GR_D3D_CreateBuiltinTextures();
void GR_D3D_FreeBuiltinTextures();
// The FrameTexture again at the display's client size.
void GR_D3D_RemakeFrameTexture();
