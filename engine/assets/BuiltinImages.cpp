#include "assets/BuiltinImages.h"

#include "assets/ImageWrite.h"
#include "core/MemoryManager.h"
#include "render/GR_D3D_Texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

void GR_BuiltinImage_Init(const uint8_t* pack);

constexpr int32_t kShapeSide = 64;
constexpr int32_t kOverlayWidth = 256, kOverlayHeight = 128;
constexpr uint32_t kAlignment = 128;
constexpr float kPi = 3.14159265f;

struct Pack {
    bool registered = false;
    uint8_t* block = nullptr; // kept for the whole process
    const uint8_t* start = nullptr;
    uint64_t extent = 0; // bytes from the start to the end of the last image
    bool painted[kBuiltinImageCount] = {};
};

Pack g_pack;

// --- the shapes: alpha 0 .. 1 at (x, y) in -1 .. 1

float Soft(float edge, float value)
{
    return std::clamp((edge - value) * 16.0f, 0.0f, 1.0f);
}

// A repeatable value noise of the position.
float Noise(float x, float y)
{
    const float s = std::sin(x * 12.9898f + y * 78.233f) * 43758.5453f;
    return s - std::floor(s);
}

float Blob(float x, float y, float roughness)
{
    const float r = std::hypot(x, y) + (Noise(std::floor(x * 8), std::floor(y * 8)) - 0.5f) * roughness;
    return std::clamp(1.0f - r, 0.0f, 1.0f);
}

float Square(float, float) { return 1.0f; }
float Disk(float x, float y) { return Soft(0.95f, std::hypot(x, y)); }
float Line(float, float y) { return Soft(0.12f, std::fabs(y)); }
float Circle(float x, float y) { return Soft(0.08f, std::fabs(std::hypot(x, y) - 0.85f)); }
float Ring(float x, float y) { return std::clamp(1.0f - std::fabs(std::hypot(x, y) - 0.6f) * 4.0f, 0.0f, 1.0f); }
float Sphere(float x, float y) { return std::clamp(1.0f - (x * x + y * y), 0.0f, 1.0f); }
float Flare(float x, float y) { return std::clamp(1.0f / (1.0f + 40.0f * (x * x + y * y)) - 0.03f, 0.0f, 1.0f); }
float Spark(float x, float y) { return std::clamp(1.0f - 12.0f * std::fabs(x * y) - std::hypot(x, y) * 0.8f, 0.0f, 1.0f); }
float Explosion(float x, float y) { return Blob(x, y, 0.6f); }
float Cloud(float x, float y) { return Blob(x, y, 0.3f) * 0.8f; }
float Smoke(float x, float y) { return Blob(x, y, 0.9f) * 0.6f; }
float Pixel(float x, float y) { return std::fabs(x) < 0.1f && std::fabs(y) < 0.1f ? 1.0f : 0.0f; }

float Star(float x, float y)
{
    const float r = std::hypot(x, y), angle = std::atan2(y, x);
    return Soft(0.3f + 0.65f * std::pow(std::fabs(std::cos(2.5f * angle)), 3.0f), r);
}

float Snow(float x, float y)
{
    const float r = std::hypot(x, y), angle = std::atan2(y, x);
    const float arm = std::fabs(std::sin(3.0f * angle)) * r; // distance to the nearest of six arms
    return r < 0.95f ? Soft(0.07f, arm) : 0.0f;
}

float Glow(float x, float y) { return std::pow(std::clamp(1.0f - std::hypot(x, y), 0.0f, 1.0f), 2.0f); }

using Shape = float (*)(float x, float y);
// Image 1 + s is particle shape s: pixel, disk, square, line, star, circle, ring, sphere, flare, spark, explosion,
// cloud, smoke, snow.
const Shape kShapes[15] = {Square, Pixel, Disk,  Square, Line,      Star,  Circle, Ring,
                           Sphere, Flare, Spark, Explosion, Cloud, Smoke, Snow};

constexpr int32_t kOverlayIndex = 15;
constexpr int32_t kPngIndex = 16;
constexpr uint32_t kRawHeader = 16;
// A PNG of the glow's pixels at the encoder's default settings: at worst it holds the raw rows in stored blocks,
// the rows' filter bytes and its chunks' framing, which stay well inside 1 KiB beside the pixels.
constexpr uint32_t kPngCapacity = kShapeSide * kShapeSide * 4 + 1024;

uint32_t ImageCapacity(int32_t index)
{
    if (index == kPngIndex)
        return kPngCapacity;
    const uint32_t pixels = index == kOverlayIndex ? kOverlayWidth * kOverlayHeight : kShapeSide * kShapeSide;
    return kRawHeader + pixels * 4;
}

void Store32(uint8_t* at, uint32_t value)
{
    std::memcpy(at, &value, 4);
}

uint32_t U32(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

uint32_t Align(uint64_t at)
{
    return uint32_t((at + kAlignment - 1) / kAlignment * kAlignment);
}

std::vector<uint32_t> Paint(Shape shape)
{
    std::vector<uint32_t> pixels(size_t(kShapeSide) * kShapeSide);
    for (int32_t y = 0; y < kShapeSide; ++y) {
        for (int32_t x = 0; x < kShapeSide; ++x) {
            const float fx = (x + 0.5f) / (kShapeSide / 2.0f) - 1.0f, fy = (y + 0.5f) / (kShapeSide / 2.0f) - 1.0f;
            const uint32_t alpha = uint32_t(std::lround(std::clamp(shape(fx, fy), 0.0f, 1.0f) * 255.0f));
            pixels[size_t(y) * kShapeSide + x] = 0x00FFFFFFu | alpha << 24;
        }
    }
    return pixels;
}

// The overlay's image: a grey ramp framed in white.
std::vector<uint32_t> PaintOverlay()
{
    std::vector<uint32_t> pixels(size_t(kOverlayWidth) * kOverlayHeight);
    for (int32_t y = 0; y < kOverlayHeight; ++y) {
        for (int32_t x = 0; x < kOverlayWidth; ++x) {
            const bool frame = x == 0 || y == 0 || x == kOverlayWidth - 1 || y == kOverlayHeight - 1;
            const uint32_t grey = frame ? 255 : uint32_t(x * 255 / (kOverlayWidth - 1));
            pixels[size_t(y) * kOverlayWidth + x] = 0xFF000000u | grey << 16 | grey << 8 | grey;
        }
    }
    return pixels;
}

uint8_t* ImageAt(int32_t index)
{
    return g_pack.block + U32(g_pack.block + 8 + 8 * index);
}

// The glow as a PNG in its slot; a failed encoding leaves the image empty.
void EncodePng()
{
    std::vector<uint8_t> png;
    if (!PNG_Encode(Paint(Glow).data(), kShapeSide, kShapeSide, &png) || png.size() > kPngCapacity)
        png.clear();
    std::memcpy(ImageAt(kPngIndex), png.data(), png.size());
    Store32(g_pack.block + 4 + 8 * kPngIndex, uint32_t(png.size()));
}

void PaintImage(int32_t index)
{
    if (g_pack.painted[index])
        return;
    g_pack.painted[index] = true;
    if (index == kPngIndex) {
        EncodePng();
        return;
    }
    const std::vector<uint32_t> pixels = index == kOverlayIndex ? PaintOverlay() : Paint(kShapes[index]);
    std::memcpy(ImageAt(index) + kRawHeader, pixels.data(), pixels.size() * 4);
}

// The registered pack laid out on first use: its table, every RAW image's header, and the PNG's slot. Nothing is
// painted yet: an image is painted when its bytes are first read or decoded, since a run asks for few of them.
bool LayOut()
{
    if (g_pack.start || !g_pack.registered)
        return g_pack.start != nullptr;
    uint32_t offsets[kBuiltinImageCount];
    uint64_t end = Align(4 + 8 * kBuiltinImageCount);
    for (int32_t i = 0; i < kBuiltinImageCount; ++i) {
        offsets[i] = uint32_t(end);
        end = Align(end + ImageCapacity(i));
    }
    // Not cleared: the pixels are painted into it, and pages no image is painted on are never touched. The block's
    // own start is aligned by the allocator (16 bytes); the images keep the pack's 128-byte grid.
    uint8_t* pack = static_cast<uint8_t*>(MemoryManager::Alloc(end, __FILE__, __LINE__, false));
    if (!pack)
        return false;
    g_pack.block = pack;
    Store32(pack, kBuiltinImageCount);
    for (int32_t i = 0; i < kBuiltinImageCount; ++i) {
        Store32(pack + 4 + 8 * i, ImageCapacity(i));
        Store32(pack + 8 + 8 * i, offsets[i]);
        if (i == kPngIndex)
            continue;
        const bool overlay = i == kOverlayIndex;
        const uint32_t header[4] = {0x20574152, uint32_t(overlay ? kOverlayWidth : kShapeSide),
                                    uint32_t(overlay ? kOverlayHeight : kShapeSide), 0}; // "RAW ", 32 bits a pixel
        std::memcpy(pack + offsets[i], header, sizeof header);
    }
    GR_BuiltinImage_Init(pack);
    return true;
}

// Image i's bytes: painted whole, or (headerOnly) as far as a texture record reads at its creation, the RAW
// header; the PNG's header is known only once it is encoded.
const uint8_t* Locate(int32_t index, uint32_t* length, bool headerOnly)
{
    if (index < 0 || index >= kBuiltinImageCount || !LayOut())
        return nullptr;
    if (!headerOnly || index == kPngIndex)
        PaintImage(index);
    *length = U32(g_pack.start + 4 + 8 * index);
    return g_pack.start + U32(g_pack.start + 8 + 8 * index);
}

} // namespace

void GR_BuiltinImage_Register()
{
    g_pack.registered = true;
}

namespace {

// Keeps the pack and finds where its last image ends.
void GR_BuiltinImage_Init(const uint8_t* pack)
{
    g_pack.start = pack;
    g_pack.extent = 0;
    for (uint32_t i = 0; i < U32(pack); ++i)
        g_pack.extent = std::max<uint64_t>(g_pack.extent, uint64_t(U32(pack + 8 + 8 * i)) + U32(pack + 4 + 8 * i));
}

} // namespace

const uint8_t* GR_BuiltinImage_Data(int32_t index, uint32_t* length)
{
    return Locate(index, length, false);
}

GPUTexture* GR_BuiltinImage_Texture(int32_t index)
{
    uint32_t length = 0;
    const uint8_t* image = Locate(index, &length, true);
    return image ? GR_D3D_CreateTextureFromImage(image, length, nullptr, true) : nullptr;
}

void GR_BuiltinImage_Prepare(const uint8_t* image)
{
    if (!GR_BuiltinImage_Contains(image))
        return;
    for (int32_t i = 0; i < kBuiltinImageCount; ++i) {
        if (ImageAt(i) == image)
            PaintImage(i);
    }
}

bool GR_BuiltinImage_Contains(const void* pointer)
{
    const auto* p = static_cast<const uint8_t*>(pointer);
    return g_pack.start && p >= g_pack.start && p < g_pack.start + g_pack.extent;
}
