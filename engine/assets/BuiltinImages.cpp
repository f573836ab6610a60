#include "assets/BuiltinImages.h"

#include "assets/ImageWrite.h"
#include "render/GR_D3D_Texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kShapeSide = 64;
constexpr int32_t kOverlayWidth = 256, kOverlayHeight = 128;
constexpr uint32_t kAlignment = 128;
constexpr float kPi = 3.14159265f;

struct Pack {
    bool registered = false;
    std::vector<uint8_t> block; // kept for the whole process
    const uint8_t* start = nullptr;
    uint64_t extent = 0; // bytes from the start to the end of the last image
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

std::vector<uint8_t> Raw(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> image(16 + pixels.size() * 4);
    const uint32_t header[4] = {0x20574152, width, height, 0}; // "RAW ", 32 bits per pixel
    std::memcpy(image.data(), header, 16);
    std::memcpy(image.data() + 16, pixels.data(), pixels.size() * 4);
    return image;
}

std::vector<std::vector<uint8_t>> PaintImages()
{
    std::vector<std::vector<uint8_t>> images;
    for (Shape shape : kShapes)
        images.push_back(Raw(Paint(shape), kShapeSide, kShapeSide));
    images.push_back(Raw(PaintOverlay(), kOverlayWidth, kOverlayHeight));
    std::vector<uint8_t> png;
    PNG_Encode(Paint(Glow).data(), kShapeSide, kShapeSide, &png);
    images.push_back(std::move(png));
    return images;
}

uint32_t Align(uint64_t at)
{
    return uint32_t((at + kAlignment - 1) / kAlignment * kAlignment);
}

uint32_t U32(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

// The registered pack, painted on first use.
void PaintPack()
{
    if (g_pack.start || !g_pack.registered)
        return;
    const std::vector<std::vector<uint8_t>> images = PaintImages();
    uint64_t end = Align(4 + 8 * images.size());
    std::vector<uint32_t> offsets;
    for (const std::vector<uint8_t>& image : images) {
        offsets.push_back(uint32_t(end));
        end = Align(end + image.size());
    }
    // The block's own start is aligned by the allocator (16 bytes); the images keep the pack's 128-byte grid.
    g_pack.block.assign(end, 0);
    uint8_t* pack = g_pack.block.data();
    const uint32_t count = uint32_t(images.size());
    std::memcpy(pack, &count, 4);
    for (size_t i = 0; i < images.size(); ++i) {
        const uint32_t pair[2] = {uint32_t(images[i].size()), offsets[i]};
        std::memcpy(pack + 4 + 8 * i, pair, 8);
        std::memcpy(pack + offsets[i], images[i].data(), images[i].size());
    }
    GR_BuiltinImage_Init(pack);
}

} // namespace

void GR_BuiltinImage_Register()
{
    g_pack.registered = true;
}

void GR_BuiltinImage_Init(const uint8_t* pack)
{
    g_pack.start = pack;
    g_pack.extent = 0;
    for (uint32_t i = 0; i < U32(pack); ++i)
        g_pack.extent = std::max<uint64_t>(g_pack.extent, uint64_t(U32(pack + 8 + 8 * i)) + U32(pack + 4 + 8 * i));
}

const uint8_t* GR_BuiltinImage_Data(int32_t index, uint32_t* length)
{
    PaintPack();
    if (!g_pack.start || index < 0 || uint32_t(index) >= U32(g_pack.start))
        return nullptr;
    *length = U32(g_pack.start + 4 + 8 * index);
    return g_pack.start + U32(g_pack.start + 8 + 8 * index);
}

GPUTexture* GR_BuiltinImage_Texture(int32_t index)
{
    uint32_t length = 0;
    const uint8_t* image = GR_BuiltinImage_Data(index, &length);
    return image ? GR_D3D_CreateTextureFromImage(image, length, nullptr, true) : nullptr;
}

bool GR_BuiltinImage_Contains(const void* pointer)
{
    const auto* p = static_cast<const uint8_t*>(pointer);
    return g_pack.start && p >= g_pack.start && p < g_pack.start + g_pack.extent;
}
