// The CPU bitmap of 32-bit pixels: CPU copies of sprite frames, strips being cut, masks and bounding boxes, saved
// sprites, and texture pages made from CPU pixels.
//
// Invariant: valid means pixels holds width x height words, rows from the top, no padding, and byte size is
// width x height x 4; an invalid bitmap has no pixels, and every operation on it does nothing or answers null or 0.
// Pixel words keep the byte order of their source, alpha in the top byte: a pixel is opaque when its alpha is not 0.
// Main thread only.
#pragma once

#include <cstdint>

class IBitmap;
class TBitmap;

class CBitmap32 {
public:
    // A bitmap of the size (each side at least 1) filled with the script colour (red in its low byte), opaque:
    // 0xFF000000 | red << 16 | green << 8 | blue.
    CBitmap32(int32_t width, int32_t height, uint32_t colour);
    // An opaque copy of a 24-bit (kind 6) or 32-bit (kind 7) source, then the clean-up; invalid for a null source
    // or another kind.
    CBitmap32(IBitmap* source, bool removeBackground, bool smooth);
    CBitmap32(TBitmap* source, bool removeBackground, bool smooth);
    // With keepAlpha: the pixels of a 32-bit source as they are (another kind gives an invalid bitmap), then the
    // clean-up; otherwise the opaque copy.
    CBitmap32(TBitmap* source, bool removeBackground, bool smooth, bool keepAlpha);
    // Takes over a memory manager block of width x height 32-bit pixels (a decoder's) and converts it in place as
    // the form above does, without a copy; a size that cannot be held frees the block and gives an invalid bitmap.
    CBitmap32(uint32_t* pixels, int32_t width, int32_t height, bool removeBackground, bool smooth, bool keepAlpha);
    CBitmap32(const CBitmap32& other);
    // The rectangle of the source; invalid when the source is, or the rectangle is empty, starts left of or above
    // the source, or reaches past its right or bottom edge.
    CBitmap32(const CBitmap32* source, int32_t x, int32_t y, int32_t width, int32_t height);
    CBitmap32& operator=(const CBitmap32&) = delete;
    virtual ~CBitmap32();

    bool IsValid() const { return m_valid; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    struct PixelBlock {
        int32_t byteSize;
        uint32_t* pixels;
    };
    PixelBlock GetPixelBlock() const { return {m_byteSize, m_pixels}; }
    // The smallest rectangle, in inclusive pixel coordinates, holding every opaque pixel; all 0 when there is none.
    void GetOpaqueBounds(float* left, float* top, float* right, float* bottom) const;
    // A new 32-bit TBitmap of the pixels byte for byte; null when invalid.
    TBitmap* ToTBitmap() const;
    // Over the area both share (top-left aligned): each alpha := min(alpha, the other pixel's (r + g + b) / 3).
    void SetAlphaFrom(const CBitmap32* other);
    // Nearest sample: pixel (x, y) takes the source's (old width x x / new width, old height x y / new height).
    // Nothing when invalid, unchanged, or a side below 1.
    void Resize(int32_t width, int32_t height);

private:
    // Whether width x height pixels can be held (their bytes count in 31 bits).
    static bool Holds(int32_t width, int32_t height);
    bool Allocate(int32_t width, int32_t height);
    void Adopt(uint32_t* pixels, int32_t width, int32_t height);
    void ConvertOpaque(IBitmap* source);
    void ConvertKeepingAlpha(IBitmap* source);
    // With removeBackground: the bottom-left colour made transparent, transparent pixels coloured by a neighbour,
    // and with smooth the edges softened.
    void CleanUp(bool removeBackground, bool smooth);

    bool m_valid = false;
    int32_t m_width = 0, m_height = 0;
    int32_t m_byteSize = 0;
    uint32_t* m_pixels = nullptr;
};
