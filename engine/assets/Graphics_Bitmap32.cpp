/*
 * Builds and edits a tightly packed block of 32-bit pixels owned by the object. Constructors get
 * their block through Allocate or, for a block handed in, through Adopt; the ones that convert a
 * source then run CleanUp, which works on the finished pixels in place. When a step fails before
 * Adopt, the members keep their defaults and the bitmap stays invalid, so later operations test
 * that one flag. Pixel loops index with size_t, and sizes are checked in 64 bits before any 32-bit
 * product is formed.
 */
#include "assets/Graphics_Bitmap32.h"

#include "assets/TBitmap.h"
#include "core/MemoryManager.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kAlphaMask = 0xFF000000u;
constexpr uint32_t kColourMask = 0x00FFFFFFu;
constexpr uint32_t kSoftenStep = 0x20;

uint32_t AlphaOf(uint32_t pixel)
{
    return pixel >> 24;
}

} // namespace

// The product is taken in 64 bits, where even two INT32_MAX sides times 4 still fit. 23170 x 23170
// needs 2147395600 bytes and passes; 23171 x 23171 needs 2147580964 and is refused.
bool CBitmap32::Holds(int32_t width, int32_t height)
{
    return width > 0 && height > 0 && uint64_t(width) * uint64_t(height) * 4 <= uint64_t(INT32_MAX);
}

// Takes ownership without freeing an earlier block, so call it only on a bitmap that has none. The
// size must have passed Holds, or the int32_t byte size would overflow.
void CBitmap32::Adopt(uint32_t* pixels, int32_t width, int32_t height)
{
    m_pixels = pixels;
    m_valid = true;
    m_width = width;
    m_height = height;
    m_byteSize = width * height * 4;
}

// On success the caller still has to fill the pixels; on failure no member has changed.
bool CBitmap32::Allocate(int32_t width, int32_t height)
{
    if (!Holds(width, height))
        return false;
    auto* pixels =
        static_cast<uint32_t*>(MemoryManager::Alloc(uint64_t(width) * uint64_t(height) * 4, __FILE__, __LINE__, false));
    if (!pixels)
        return false;
    Adopt(pixels, width, height);
    return true;
}

CBitmap32::CBitmap32(int32_t width, int32_t height, uint32_t colour)
{
    if (!Allocate(std::max(width, 1), std::max(height, 1)))
        return;
    // Swaps red and blue and keeps green in place: colour 0x804020 (red 0x20, green 0x40, blue
    // 0x80) becomes 0xFF204080.
    const uint32_t word = kAlphaMask | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
    std::fill(m_pixels, m_pixels + size_t(m_width) * m_height, word);
}

CBitmap32::CBitmap32(IBitmap* source, bool removeBackground, bool smooth)
{
    ConvertOpaque(source);
    CleanUp(removeBackground, smooth);
}

CBitmap32::CBitmap32(TBitmap* source, bool removeBackground, bool smooth)
    : CBitmap32(static_cast<IBitmap*>(source), removeBackground, smooth)
{
}

CBitmap32::CBitmap32(TBitmap* source, bool removeBackground, bool smooth, bool keepAlpha)
{
    if (keepAlpha)
        ConvertKeepingAlpha(source);
    else
        ConvertOpaque(source);
    CleanUp(removeBackground, smooth);
}

CBitmap32::CBitmap32(uint32_t* pixels, int32_t width, int32_t height, bool removeBackground, bool smooth,
                     bool keepAlpha)
{
    // The block belongs to this object from the call on, so a refused size must free it here; the
    // caller must not.
    if (!pixels || !Holds(width, height)) {
        MemoryManager::Free(pixels);
        return;
    }
    Adopt(pixels, width, height);
    if (!keepAlpha) {
        for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
            m_pixels[i] |= kAlphaMask;
    }
    CleanUp(removeBackground, smooth);
}

CBitmap32::CBitmap32(const CBitmap32& other)
{
    if (other.m_valid && Allocate(other.m_width, other.m_height))
        std::memcpy(m_pixels, other.m_pixels, size_t(m_byteSize));
}

CBitmap32::CBitmap32(const CBitmap32* source, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // The sums are made in 64 bits so that a large x plus width cannot wrap past the check.
    // Allocate stands last: it refuses an empty or negative size, and nothing is allocated for a
    // rectangle already rejected.
    if (!source || !source->m_valid || x < 0 || y < 0 || int64_t(x) + width > source->m_width ||
        int64_t(y) + height > source->m_height || !Allocate(width, height))
        return;
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(m_pixels + size_t(row) * width, source->m_pixels + size_t(y + row) * source->m_width + x,
                    size_t(width) * 4);
}

CBitmap32::~CBitmap32()
{
    MemoryManager::Free(m_pixels);
    m_pixels = nullptr;
    m_valid = false;
}

void CBitmap32::ConvertOpaque(IBitmap* source)
{
    if (!source)
        return;
    const int32_t kind = source->GetFormat();
    if ((kind != kBitmapKind24 && kind != kBitmapKind32) || !Allocate(source->GetWidth(), source->GetHeight()))
        return;
    const int32_t step = kind == kBitmapKind24 ? 3 : 4;
    uint8_t* row = nullptr;
    int32_t rowSize = 0;
    uint8_t* locked = source->Lock(0, &row, &rowSize);
    // The source advances by its own row size, which may include padding, while the destination
    // rows are packed.
    for (int32_t y = 0; row && y < m_height; ++y, row += rowSize) {
        uint8_t* out = reinterpret_cast<uint8_t*>(m_pixels + size_t(y) * m_width);
        for (int32_t x = 0; x < m_width; ++x, out += 4) {
            // The three colour bytes keep their order; the fourth is the word's top byte on a
            // little-endian machine, hence the alpha.
            std::memcpy(out, row + size_t(x) * step, 3);
            out[3] = 0xFF;
        }
    }
    source->Unlock(locked);
}

void CBitmap32::ConvertKeepingAlpha(IBitmap* source)
{
    if (!source || source->GetFormat() != kBitmapKind32 || !Allocate(source->GetWidth(), source->GetHeight()))
        return;
    uint8_t* row = nullptr;
    int32_t rowSize = 0;
    uint8_t* locked = source->Lock(0, &row, &rowSize);
    for (int32_t y = 0; row && y < m_height; ++y, row += rowSize)
        std::memcpy(m_pixels + size_t(y) * m_width, row, size_t(m_width) * 4);
    source->Unlock(locked);
}

void CBitmap32::CleanUp(bool removeBackground, bool smooth)
{
    if (!removeBackground || !m_valid)
        return;
    const int32_t w = m_width, h = m_height;
    uint32_t* p = m_pixels;
    // Only the colour is compared, so alpha plays no part in the match. Matching pixels are
    // cleared wherever they lie, not just those connected to the corner.
    const uint32_t background = p[size_t(h - 1) * w] & kColourMask;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        if ((p[i] & kColourMask) == background)
            p[i] &= kColourMask;
    }
    // Each transparent pixel takes the colour of its first opaque neighbour: left, right, above, below.
    const int32_t dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
    // A filled pixel keeps alpha 0, so it never serves as a source for the next one: colour
    // spreads exactly one pixel outwards from the opaque area, whatever the scan order.
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& pixel = p[size_t(y) * w + x];
            for (int n = 0; AlphaOf(pixel) == 0 && n < 4; ++n) {
                const int32_t nx = x + dx[n], ny = y + dy[n];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                    continue;
                const uint32_t neighbour = p[size_t(ny) * w + nx];
                if (AlphaOf(neighbour) != 0) {
                    pixel = neighbour & kColourMask;
                    break;
                }
            }
        }
    }
    if (!smooth)
        return;
    // Every transparent pixel takes 0x20 of alpha from each neighbour that has it; a pixel brought to 0 counts as
    // transparent for those after it.
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (AlphaOf(p[size_t(y) * w + x]) != 0)
                continue;
            // The window is clipped at the borders and includes the pixel itself, which has alpha
            // 0 and so fails the test. An opaque pixel with three transparent neighbours drops
            // from 0xFF to 0x9F; with eight it stops at 0x1F, since less than a full step is never
            // taken. The test also keeps the subtraction from borrowing, so the colour bits stay
            // intact.
            for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny) {
                for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx) {
                    uint32_t& near = p[size_t(ny) * w + nx];
                    if (AlphaOf(near) >= kSoftenStep)
                        near -= kSoftenStep << 24;
                }
            }
        }
    }
}

void CBitmap32::GetOpaqueBounds(float* left, float* top, float* right, float* bottom) const
{
    // The starting values lose to any real coordinate, and r still at -1 afterwards means no
    // opaque pixel was found. A single opaque pixel at (5, 2) gives 5, 2, 5, 2, so a width is
    // right - left + 1.
    int32_t l = INT32_MAX, t = INT32_MAX, r = -1, b = -1;
    for (int32_t y = 0; m_valid && y < m_height; ++y) {
        for (int32_t x = 0; x < m_width; ++x) {
            if (AlphaOf(m_pixels[size_t(y) * m_width + x]) == 0)
                continue;
            l = std::min(l, x);
            t = std::min(t, y);
            r = std::max(r, x);
            b = std::max(b, y);
        }
    }
    const bool any = r >= 0;
    *left = any ? float(l) : 0;
    *top = any ? float(t) : 0;
    *right = any ? float(r) : 0;
    *bottom = any ? float(b) : 0;
}

// The caller owns the result. The pixels go over in one copy, which relies on the 32-bit TBitmap
// having unpadded rows of width x 4 bytes.
TBitmap* CBitmap32::ToTBitmap() const
{
    if (!m_valid)
        return nullptr;
    auto* bitmap = new TBitmap();
    bitmap->SetFormat(kBitmapKind32);
    bitmap->SetWidth(m_width);
    bitmap->SetHeight(m_height);
    uint8_t* pixels = bitmap->Lock(0, nullptr, nullptr);
    if (pixels)
        std::memcpy(pixels, m_pixels, size_t(m_byteSize));
    bitmap->Unlock(pixels);
    return bitmap;
}

void CBitmap32::SetAlphaFrom(const CBitmap32* other)
{
    if (!m_valid || !other || !other->m_valid)
        return;
    const int32_t w = std::min(m_width, other->m_width), h = std::min(m_height, other->m_height);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& pixel = m_pixels[size_t(y) * m_width + x];
            const uint32_t from = other->m_pixels[size_t(y) * other->m_width + x];
            // The integer mean of the three colour bytes: 0xFF204080 gives (128 + 64 + 32) / 3 =
            // 74, so an alpha of 255 falls to 74. White leaves the alpha alone, black clears it,
            // and the minimum means it can never rise.
            const uint32_t grey = ((from & 0xFF) + (from >> 8 & 0xFF) + (from >> 16 & 0xFF)) / 3;
            pixel = (pixel & kColourMask) | std::min(AlphaOf(pixel), grey) << 24;
        }
    }
}

void CBitmap32::Resize(int32_t width, int32_t height)
{
    if (!m_valid || (width == m_width && height == m_height) || width < 1 || height < 1)
        return;
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    // The new block is filled before the old one is freed, so a size too large or a failed
    // allocation leaves the bitmap as it was.
    auto* resized = bytes <= uint64_t(INT32_MAX)
                        ? static_cast<uint32_t*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, true))
                        : nullptr;
    if (!resized)
        return;
    for (int32_t y = 0; y < height; ++y) {
        // Rounds down, so the index stays below the old height. Going from 3 to 5 samples 0, 0, 1,
        // 1, 2; from 4 to 2 samples 0, 2.
        const int64_t sy = int64_t(m_height) * y / height;
        for (int32_t x = 0; x < width; ++x) {
            const int64_t sx = int64_t(m_width) * x / width;
            resized[size_t(y) * width + x] = m_pixels[size_t(sy) * m_width + size_t(sx)];
        }
    }
    MemoryManager::Free(m_pixels);
    m_pixels = resized;
    m_width = width;
    m_height = height;
    m_byteSize = int32_t(bytes);
}
